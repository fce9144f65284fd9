#include "host/data_component.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "core/failure.h"
#include "core/file_system.h"
#include "core/path_style.h"
#include "core/text.h"
#include "db/db_access.h"
#include "entry/job_totals.h"
#include "entry/session.h"

namespace doz::host {

namespace {


// ---- Item totals ---------------------------------------------------------------------

struct Overrides {
    double laboverride = 0, rrover = 0, raover = 0, ptover = 0;
};

std::string SubquoteOf(const Value& v) {
    const std::string s(Trim(v.AsText()));
    return s.empty() ? "0" : s;
}

// ---- Claims ----------------------------------------------------------------------------

// The file's text; empty when it cannot be read (gone, or still being written).
std::string ReadSmall(const std::string& path) {
    try {
        return ReadFileStart(path, 512);
    } catch (const FileError&) {
        return {};
    }
}

// A claim or guard that stays behind is judged stale by the next taker, so one that
// cannot be removed is no failure here (nor in a destructor).
void Discard(const std::string& path) noexcept {
    try {
        RemoveFile(path);
    } catch (const FileError&) {
    }
}

std::string HolderText(const std::string& computer, long pid, const std::string& user) {
    return "host=" + computer + "\npid=" + std::to_string(pid) + "\nuser=" + user + "\n";
}

std::string Line(const std::string& text, std::string_view key) {
    for (const std::string& line : Split(text, '\n'))
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    return {};
}

// A claim whose process, on this computer, has ended. Another computer's processes
// cannot be seen from here, and a claim not yet complete is not judged.
bool IsStale(const std::string& holder, const std::string& computer) {
    if (!EqualsIgnoreCase(Line(holder, "host"), computer)) return false;
    const auto pid = ParseNumber(Line(holder, "pid"));
    if (!pid || *pid < 1 || *pid != static_cast<long>(*pid)) return false;
    return ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
}

// Removes a stale claim. A guard file makes sure only one taker removes it, so a
// fresh claim that another taker has just made is never removed in its place.
bool RemoveStale(const std::string& path, const std::string& stale, const std::string& computer,
                 const std::string& guardText) {
    const std::string guard = path + ".takeover";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (CreateExclusive(guard, guardText)) {
            const bool same = ReadSmall(path) == stale;
            if (same) Discard(path);
            Discard(guard);
            return same;
        }
        // A taker that ended half way leaves its guard behind.
        if (!IsStale(ReadSmall(guard), computer)) return false;
        Discard(guard);
    }
    return false;
}

}  // namespace

JobClaim::JobClaim(JobClaim&& other) noexcept : path_(std::move(other.path_)), content_(std::move(other.content_)) {
    other.path_.clear();
}

JobClaim& JobClaim::operator=(JobClaim&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        content_ = std::move(other.content_);
        other.path_.clear();
    }
    return *this;
}

void JobClaim::Release() {
    if (path_.empty()) return;
    if (ReadSmall(path_) == content_) Discard(path_);
    path_.clear();
}

DataComponent::DataComponent(db::DbAccess& db, std::string lockFolder, std::string computerName)
    : db_(db), lockFolder_(std::move(lockFolder)), computerName_(std::move(computerName)) {}

DataComponent::DataComponent(Session& session)
    : DataComponent(session.module.Db(), session.call.EcomHome + "locks" + Separator(session.module.Host().style),
                    session.module.Host().computerName()) {}

db::Recordset DataComponent::ItemTotals(const std::string& qtnno, const std::string& fromSubquote,
                                        const std::string& toSubquote, int basis) {
    if (basis != 0) throw failure::InvalidProcedureCall();
    const auto connection = db_.RequireConnection();

    db::Recordset result({{"subquote", FieldType::Text},
                          {"laboverride", FieldType::Double},
                          {"rrover", FieldType::Double},
                          {"raover", FieldType::Double},
                          {"ptover", FieldType::Double},
                          {"prttotal", FieldType::Double},
                          {"mistotal", FieldType::Double},
                          {"rrtotal", FieldType::Double},
                          {"ratotal", FieldType::Double},
                          {"pttotal", FieldType::Double}});
    db::Recordset header = connection->Query(
        "SELECT override, rr_override, ra_override, paint_override FROM quote1 WHERE qtnno = ?", {qtnno});
    if (header.RecordCount() == 0) return result;

    Overrides main;
    main.laboverride = header["override"].AsDouble();
    main.rrover = header["rr_override"].AsDouble();
    main.raover = header["ra_override"].AsDouble();
    main.ptover = header["paint_override"].AsDouble();

    db::Recordset items = connection->Query(
        "SELECT itemid, subquote, seq_no, category, rrhour, qty, rahour, pthour, rr_rate2, opg_rate, unitcost, "
        "report_on, delitem, deleteditem FROM quote2 WHERE qtnno = ? ORDER BY seq_no",
        {qtnno});
    auto bySubquote =
        CurrentTotals(items, [](const db::Recordset& item) { return SubquoteOf(item["subquote"]); });
    bySubquote["0"];  // the job's own sub-quote has its row even without items

    for (const auto& [subquote, t] : bySubquote) {
        if (subquote < fromSubquote || subquote > toSubquote) continue;
        const Overrides o = subquote == "0" ? main : Overrides{};
        result.AddNew();
        result.Set("subquote", subquote);
        result.Set("laboverride", o.laboverride);
        result.Set("rrover", o.rrover);
        result.Set("raover", o.raover);
        result.Set("ptover", o.ptover);
        result.Set("prttotal", t.parts);
        result.Set("mistotal", t.misc);
        result.Set("rrtotal", t.removeReplace);
        result.Set("ratotal", t.repair);
        result.Set("pttotal", t.paint);
        result.Update();
    }
    result.MoveFirst();
    return result;
}

JobClaim DataComponent::ClaimJob(const std::string& user, int mode, const std::string& qtnno) {
    if (mode != 1) throw failure::InvalidProcedureCall();
    const std::string job(Trim(qtnno));
    if (!IsSafeFileNamePart(job))
        throw Failure(failure::kInvalidProcedureCall, "The quote number '" + job + "' cannot name a claim file.");
    std::error_code ec;
    std::filesystem::create_directories(lockFolder_, ec);
    if (ec) ThrowFileError(ec.value(), lockFolder_);

    const std::string path = lockFolder_ + "job_" + job + ".lock";
    const std::string mine = HolderText(computerName_, static_cast<long>(::getpid()), user);
    // Twice: once more after a stale claim has been removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (CreateExclusive(path, mine)) return JobClaim(path, mine);
        const std::string holder = ReadSmall(path);
        if (holder.empty() && ::access(path.c_str(), F_OK) != 0) continue;  // let go meanwhile
        if (!IsStale(holder, computerName_) || !RemoveStale(path, holder, computerName_, mine)) break;
    }
    return {};
}

}  // namespace doz::host
