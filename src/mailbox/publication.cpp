/*
 * Makes mailbox file changes take effect together with a database commit, and settles them after a
 * crash. A Publication stages new files under hidden names and may claim an existing file by
 * renaming it aside. Before each step it rewrites an intent file in ".publish/" naming every path
 * involved. Prepare records a Witness, the row change that later shows whether the commit
 * happened. Commit commits and renames the hidden files into place, while Abandon removes them and
 * returns the claimed file. Recover finishes or undoes intents left by dead runs of the same
 * workstation. liveTokens, guarded by liveMutex, marks this process's own publications as still
 * running.
 */
#include "mailbox/publication.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "core/file_system.h"
#include "db/connection.h"
#include "db/recordset.h"

namespace doz::mailbox {

namespace {

constexpr const char* kIntentFolder = ".publish/";
constexpr const char* kIntentHeader = "doz-intent 1";

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // The folder keeps its trailing slash, so FolderOf plus NameOf rebuilds the path; a bare
    // "a.xml" gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name safe on one line of the intent: blanks, controls and '%' as %XX.
std::string Encode(const std::string& text) {
    // Bytes up to space, '%' and DEL become %XX in capital hex, so "a b" gives "a%20b". Empty text
    // becomes a lone "%" so the field still counts when a line is split on blanks.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? "%" : out;
}

std::string Decode(const std::string& text) {
    // A lone "%" turns back into empty text, which is how an empty claim target survives a round
    // trip.
    if (text == "%") return "";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string BootId() {
    // An unreadable id gives "-", which keeps the owner line at four fields.
    std::string id = FirstLine("/proc/sys/kernel/random/boot_id");
    return id.empty() ? "-" : id;
}

// The process's start time since boot: with the boot and the pid it names one process.
std::string StartTime(long pid) {
    const std::string stat = FirstLine("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold blanks or ')', so fields are counted from after the
    // last ')'. The first field there is field 3, and the loop returns field 22, the start time
    // since boot.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return "";
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return field;
    return "";
}

// Publications of this process still in hand: their intents are not for recovery.
std::mutex liveMutex;
std::set<std::string> liveTokens;

bool Live(const std::string& token) {
    std::lock_guard lock(liveMutex);
    return liveTokens.count(token) > 0;
}

std::string Sanitised(const std::string& name) {
    std::string out;
    // Letters, digits and '-' are kept and anything else becomes '_', so "Host 1" gives "Host_1".
    // The result is cut to 40 characters, and empty text gives "_".
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    return out.empty() ? "_" : out.substr(0, 40);
}

// An intent still being written when its run was cut off: never valid, so removed
// once its process is gone. Its name holds the token: workstation, pid, random part.
void RemoveUnfinishedIntents(const std::string& folder, const std::string& workstation) {
    // An unfinished intent is named "." + token + ".intent." + more, and its token reads
    // workstation-pid-random. The pid is taken from between the last two hyphens, so a workstation
    // holding hyphens still parses; "WS-4242-r" gives pid 4242.
    std::vector<std::string> names;
    try {
        names = ListAllNames(folder);
    } catch (const FileError&) {
        return;  // nothing to tidy that can be seen
    }
    std::vector<std::string> gone;
    const std::string ours = Sanitised(workstation) + "-";
    for (const std::string& name : names) {
        const auto mark = name.find(".intent.");
        if (name.size() < 2 || name[0] != '.' || mark == std::string::npos) continue;
        const std::string token = name.substr(1, mark - 1);
        if (!token.starts_with(ours)) continue;
        const auto last = token.rfind('-');
        const auto before = last == std::string::npos ? last : token.rfind('-', last - 1);
        if (before == std::string::npos || before + 1 >= last) continue;
        const long pid = std::strtol(token.substr(before + 1, last - before - 1).c_str(), nullptr, 10);
        // Signal 0 only probes the pid, and EPERM means the process exists under another user.
        // This process's own pid counts as running only while the token is still live.
        const bool running = pid == ::getpid() ? Live(token) : (::kill(pid, 0) == 0 || errno == EPERM);
        if (pid > 0 && !running) gone.push_back(folder + name);
    }
    for (const std::string& path : gone) RemoveFile(path);
}

std::string NewToken(const std::string& workstation) {
    std::random_device random;
    char suffix[17];
    // Two 8-digit hex words and the terminating NUL fill the 17 bytes exactly.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    return Sanitised(workstation) + "-" + std::to_string(::getpid()) + "-" + suffix;
}

void SyncFolders(const std::set<std::string>& folders) {
    for (const std::string& folder : folders) SyncFolder(folder);
}

// Files a cut-off library left beside a hidden file ("name.XXXXXX" while it wrote).
void RemoveWithLeftovers(const std::string& hidden) {
    RemoveFile(hidden);
    // The prefix ends in '.', so "a.part" matches "a.part.x1" but not "a.partial".
    const std::string folder = FolderOf(hidden), prefix = NameOf(hidden) + ".";
    std::vector<std::string> names;
    try {
        names = ListAllNames(folder);
    } catch (const FileError&) {
        return;  // the file itself is gone; leftovers wait for the next tidy
    }
    std::vector<std::string> leftovers;
    for (const std::string& name : names)
        if (name.starts_with(prefix)) leftovers.push_back(folder + name);
    for (const std::string& path : leftovers) RemoveFile(path);
}

// What an intent file says, as read back.
struct Intent {
    std::string workstation, boot, pid, start, state;
    Witness witness;
    std::vector<std::pair<std::string, std::string>> files;  // hidden, final
    std::string original, claimed, target;
    // Set only when the "end" line is read; Recover ignores intents without it.
    bool complete = false;
};

std::string Relative(const std::string& home, const std::string& path) {
    return path.starts_with(home) ? path.substr(home.size()) : path;
}

// Only names inside the home, and no way out of it.
std::string Absolute(const std::string& home, const std::string& relative) {
    // Any "..", even inside a name such as "a..b", is rejected. The Failure leaves ReadIntent and
    // ends Recover.
    if (relative.empty() || relative.front() == '/' || relative.find("..") != std::string::npos)
        throw Failure(failure::kFileIo, "A pending mailbox change names a file outside the mailbox: " + relative);
    return home + relative;
}

Intent ReadIntent(const std::string& home, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) ThrowFileError(errno, path);
    Intent intent;
    std::string line;
    std::getline(in, line);
    // A file with another header comes back incomplete, and Recover passes over it.
    if (line != kIntentHeader) return intent;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        std::vector<std::string> v;
        // Fields are decoded after splitting, so encoded blanks never split a field.
        for (std::string f; fields >> f;) v.push_back(Decode(f));
        if (kind == "owner" && v.size() == 4) {
            intent.workstation = v[0], intent.boot = v[1], intent.pid = v[2], intent.start = v[3];
        } else if (kind == "state" && v.size() == 1) {
            intent.state = v[0];
        } else if (kind == "witness" && v.size() == 3) {
            intent.witness.kind = static_cast<Witness::Kind>(std::stoi(v[0]));
            intent.witness.quoteNo = v[1];
            intent.witness.text = v[2];
        } else if (kind == "file" && v.size() == 2) {
            intent.files.emplace_back(Absolute(home, v[0]), Absolute(home, v[1]));
        } else if (kind == "claim" && v.size() == 3) {
            intent.original = Absolute(home, v[0]);
            intent.claimed = Absolute(home, v[1]);
            // An empty target stays empty instead of going through Absolute, which would reject
            // it.
            intent.target = v[2].empty() ? "" : Absolute(home, v[2]);
        } else if (kind == "end") {
            intent.complete = true;
        }
    }
    return intent;
}

bool OwnerAlive(const Intent& intent, const std::string& token) {
    // A different boot id means the run predates a reboot. A pid that is not a plain positive
    // number means no owner.
    if (intent.boot != BootId()) return false;
    char* end = nullptr;
    const long pid = std::strtol(intent.pid.c_str(), &end, 10);
    if (pid <= 0 || *end) return false;
    if (pid == ::getpid()) return Live(token);
    const std::string start = StartTime(pid);
    // A reused pid whose start time differs counts as dead.
    return !start.empty() && start == intent.start;
}

// Puts a claimed file back under its own name; a new file of that name keeps its place.
void ReturnClaimed(const std::string& claimed, const std::string& original) {
    if (!Exists(claimed)) return;
    if (!RenameNoReplace(claimed, original))
        throw NameTaken(original);
}

// The renames that follow a commit; each done at most once, so running it again is safe.
void Finish(const std::vector<std::pair<std::string, std::string>>& files, const std::string& original,
            const std::string& claimed, const std::string& target, std::set<std::string>& folders) {
    // A hidden file that is already gone was renamed by an earlier run, so it is skipped; this
    // lets Recover repeat Finish.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [hidden, final] = files[i];
        if (!Exists(hidden)) continue;
        folders.insert(FolderOf(final));
        if (!RenameNoReplace(hidden, final)) {
            // Someone else's file holds the name: ours must not go out beside it.
            for (std::size_t j = i; j < files.size(); ++j) RemoveWithLeftovers(files[j].first);
            SyncFolders(folders);
            throw NameTaken(final);
        }
    }
    if (!claimed.empty() && Exists(claimed)) {
        folders.insert(FolderOf(claimed));
        if (target.empty() || target == original) {
            ReturnClaimed(claimed, original);
        } else {
            folders.insert(FolderOf(target));
            // A received message's archive copy of that name is replaced, as loading always did.
            Rename(claimed, target);
        }
    }
}

void Undo(const std::vector<std::pair<std::string, std::string>>& files, const std::string& original,
          const std::string& claimed, std::set<std::string>& folders) {
    for (const auto& file : files) {
        folders.insert(FolderOf(file.first));
        RemoveWithLeftovers(file.first);
    }
    if (!claimed.empty()) {
        folders.insert(FolderOf(claimed));
        ReturnClaimed(claimed, original);
    }
}

}  // namespace

NameTaken::NameTaken(const std::string& path)
    : Failure(failure::kFileIo, "A file of this name is already in the mailbox and is not replaced: " + path),
      path_(path) {}

JobSnapshot ReadJob(db::Connection& connection, const std::string& quoteNo) {
    JobSnapshot job;
    job.quoteNo = quoteNo;
    if (quoteNo.empty()) return job;
    // A job without a quote1 row stays "not existing", and its remarks are not read.
    db::Recordset header = connection.Query("select msgno from quote1 where qtnno = ?", {quoteNo});
    if (header.RecordCount() == 0) return job;
    header.MoveFirst();
    job.exists = true;
    job.msgno = header["msgno"].AsText();
    db::Recordset detail =
        connection.Query("select remarks from quote3 where qtnno = ? and subquote = '0'", {quoteNo});
    if (detail.RecordCount() > 0) {
        detail.MoveFirst();
        job.hasRemarks = true;
        job.remarks = detail["remarks"].AsText();
    }
    return job;
}

// When the job is new or the quote number changed, its existence is the witness. Otherwise
// changed, non-empty remarks come first, then a changed message number. With none of these, w
// keeps its default kind, and Holds for None returns true without reading the database.
Witness Witness::Between(const JobSnapshot& before, const JobSnapshot& after) {
    Witness w;
    w.quoteNo = after.quoteNo;
    if (!after.exists) return w;
    if (!before.exists || before.quoteNo != after.quoteNo) {
        w.kind = Kind::JobExists;
    } else if (after.hasRemarks && after.remarks != before.remarks && !after.remarks.empty()) {
        // Holds tests only a prefix, so text appended to the remarks later still matches.
        w.kind = Kind::RemarksStartWith;
        w.text = after.remarks;
    } else if (after.msgno != before.msgno) {
        w.kind = Kind::MessageNumberIs;
        w.text = after.msgno;
    }
    return w;
}

bool Witness::Holds(db::Connection& connection) const {
    if (kind == Kind::None) return true;
    const JobSnapshot job = ReadJob(connection, quoteNo);
    switch (kind) {
        case Kind::JobExists: return job.exists;
        case Kind::RemarksStartWith: return job.hasRemarks && job.remarks.starts_with(text);
        case Kind::MessageNumberIs: return job.exists && job.msgno == text;
        case Kind::None: break;
    }
    return true;
}

Publication::Publication(std::string home, std::string workstation)
    : home_(std::move(home)), workstation_(std::move(workstation)), token_(NewToken(workstation_)) {
    if (!home_.empty() && home_.back() != '/') home_ += '/';
    intentPath_ = home_ + kIntentFolder + token_ + ".intent";
    std::lock_guard lock(liveMutex);
    // While this token is in the set, RemoveUnfinishedIntents and OwnerAlive treat its intents as
    // belonging to a running publication.
    liveTokens.insert(token_);
}

Publication::~Publication() {
    // An open or prepared publication is abandoned, and failures are swallowed because a
    // destructor must not throw.
    if (state_ == State::Open || state_ == State::Prepared) {
        try {
            Abandon();
        } catch (...) {
            // Left for recovery, which the intent still names.
        }
    }
    std::lock_guard lock(liveMutex);
    liveTokens.erase(token_);
}

std::string Publication::Stage(const std::string& finalPath) {
    // Staging "in/a.xml" gives "in/.a.xml." + token + "-1.part", and the counter keeps names of
    // one publication apart.
    if (Exists(finalPath)) throw NameTaken(finalPath);
    const std::string hidden =
        FolderOf(finalPath) + "." + NameOf(finalPath) + "." + token_ + "-" + std::to_string(++counter_) + ".part";
    staged_.push_back({hidden, finalPath});
    // Named before it exists, so a run cut off while writing it leaves nothing unknown.
    WriteIntent();
    return hidden;
}

// The intent names the claim before the rename, so a run cut off between the two finds nothing to
// return; ReturnClaimed skips a missing file.
bool Publication::Claim(const std::string& path) {
    original_ = path;
    claimed_ = FolderOf(path) + "." + NameOf(path) + "." + token_ + ".claim";
    WriteIntent();
    try {
        Rename(path, claimed_);
    } catch (const FileError& e) {
        original_.clear();
        claimed_.clear();
        // A file that is already gone only clears the claim and rewrites the intent without it.
        // Other errors are rethrown with the claim already cleared.
        if (e.Error() != ENOENT) throw;
        WriteIntent();
        return false;
    }
    // The rename is made durable before the caller goes on.
    SyncFolder(FolderOf(path));
    return true;
}

void Publication::Prepare(const Witness& witness) {
    for (const Staged& s : staged_)
        if (Exists(s.final)) throw NameTaken(s.final);
    witness_ = witness;
    state_ = State::Prepared;
    // The intent now says "prepared", which Recover needs before it consults the witness.
    WriteIntent();
}

void Publication::Commit(db::Transaction& transaction, db::Connection& connection) {
    if (state_ != State::Prepared) throw Failure(failure::kInvalidProcedureCall, "A change was committed unprepared");
    try {
        transaction.Commit();
    } catch (...) {
        // A commit that reports failure may still have happened (a connection lost on the
        // way): the rows decide, once our side of the transaction is closed.
        bool committed = false;
        try {
            connection.RollbackTrans();
            // The witness decides afterwards: rows showing the change mean the commit went
            // through, so the files are published anyway.
            committed = witness_.Holds(connection);
        } catch (...) {
            // With the outcome unknown, the files are neither published nor taken back; the
            // destructor leaves them and Recover settles them from the intent.
            state_ = State::Done;  // undecidable now: the intent stays for the next run
            throw;
        }
        if (!committed) {
            Abandon();
            throw;
        }
    }
    state_ = State::Committed;
    committed_ = true;
    try {
        Publish();
    } catch (...) {
        // Done keeps the destructor from abandoning committed files; the intent stays for the next
        // run.
        state_ = State::Done;  // committed: the intent lets the next run finish the renames
        throw;
    }
    state_ = State::Done;
}

void Publication::Publish() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const Staged& s : staged_) files.emplace_back(s.hidden, s.final);
    std::set<std::string> folders;
    try {
        // NameTaken means Finish already removed the remaining hidden files, so only the intent is
        // left to remove.
        Finish(files, original_, claimed_, claimTarget_, folders);
    } catch (const NameTaken&) {
        RemoveIntent();
        throw;
    }
    SyncFolders(folders);
    RemoveIntent();
}

void Publication::Abandon() {
    // Done covers both a finished and an already abandoned publication, so a second call does
    // nothing.
    if (state_ == State::Done) return;
    std::vector<std::pair<std::string, std::string>> files;
    for (const Staged& s : staged_) files.emplace_back(s.hidden, s.final);
    std::set<std::string> folders;
    Undo(files, original_, claimed_, folders);
    SyncFolders(folders);
    RemoveIntent();
    state_ = State::Done;
}

void Publication::WriteIntent() {
    const std::string folder = home_ + kIntentFolder;
    // The home folder is synced only when ".publish/" was just made, so the new folder entry is
    // durable.
    if (MakeFolder(folder)) SyncFolder(home_);
    std::string text = std::string(kIntentHeader) + "\n";
    text += "owner " + Encode(workstation_) + " " + Encode(BootId()) + " " + std::to_string(::getpid()) + " " +
            Encode(StartTime(::getpid())) + "\n";
    // Only "open" or "prepared" is written, and the intent stops being rewritten once the state
    // moves on.
    text += std::string("state ") + (state_ == State::Open ? "open" : "prepared") + "\n";
    text += "witness " + std::to_string(static_cast<int>(witness_.kind)) + " " + Encode(witness_.quoteNo) + " " +
            Encode(witness_.text) + "\n";
    for (const Staged& s : staged_) text += "file " + Encode(Relative(home_, s.hidden)) + " " +
                                            Encode(Relative(home_, s.final)) + "\n";
    if (!claimed_.empty())
        text += "claim " + Encode(Relative(home_, original_)) + " " + Encode(Relative(home_, claimed_)) + " " +
                Encode(Relative(home_, claimTarget_)) + "\n";
    text += "end\n";
    AtomicFile file;
    file.Open(intentPath_);
    file.Write(text);
    file.Commit();
}

void Publication::RemoveIntent() {
    RemoveFile(intentPath_);
    SyncFolder(home_ + kIntentFolder);
}

std::vector<std::string> Recover(const std::string& homeFolder, const std::string& workstation,
                                 db::Connection& connection) {
    std::string home = homeFolder;
    if (!home.empty() && home.back() != '/') home += '/';
    const std::string folder = home + kIntentFolder;
    std::vector<std::string> names;
    try {
        for (const std::string& name : ListAllNames(folder))
            if (name.size() > 7 && name.front() != '.' && name.ends_with(".intent")) names.push_back(name);
    } catch (const FileError& e) {
        // A missing folder means nothing was ever cut off; any other listing failure ends Recover.
        if (e.Error() != ENOENT) throw;  // no folder yet: nothing was ever cut off
    }
    // Sorting settles intents in name order.
    std::sort(names.begin(), names.end());
    RemoveUnfinishedIntents(folder, workstation);
    std::vector<std::string> settled;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        const Intent intent = ReadIntent(home, path);
        // Another workstation's, or one whose run is still going: not ours to touch.
        if (!intent.complete || intent.workstation != workstation ||
            OwnerAlive(intent, name.substr(0, name.size() - std::string_view(".intent").size())))
            continue;
        std::set<std::string> folders;
        // Only a prepared intent whose witness holds is finished; open ones, and those whose rows
        // show no commit, are undone.
        const bool committed = intent.state == "prepared" && intent.witness.Holds(connection);
        std::string what;
        if (committed) {
            try {
                Finish(intent.files, intent.original, intent.claimed, intent.target, folders);
                what = "finished";
            } catch (const NameTaken& taken) {
                what = "taken back, because " + taken.Path() + " belongs to another change";
            }
        } else {
            Undo(intent.files, intent.original, intent.claimed, folders);
            what = "undone";
        }
        SyncFolders(folders);
        // The intent is removed only after its folders are synced, so a crash before this point
        // leaves it for another attempt.
        RemoveFile(path);
        SyncFolder(folder);
        std::string subject;
        for (const auto& file : intent.files) subject += (subject.empty() ? "" : ", ") + Relative(home, file.second);
        if (!intent.original.empty())
            subject += (subject.empty() ? "" : ", ") + Relative(home, intent.original);
        // One line per settled intent, naming the final paths and any claimed file relative to the
        // home folder.
        settled.push_back("A mailbox change that was cut off has been " + what + ": " + subject);
    }
    return settled;
}

}  // namespace doz::mailbox
