/*
 * Runs the insurer's side of an exchange. Pass lists the outbox, drops hidden names, orders the
 * rest with SortOldestFirst and hands each to Take. Take downloads the package, skips it by
 * SHA-256 when PeerState already answered it, and unpacks it with ReadPackage. AnswerAll then
 * validates and answers every message before Publish puts any answer in the inbox. Only after all
 * answers are published is the package marked answered and removed, so an exception part-way
 * leaves it in the outbox. Both AnswerAll and Publish go through a work folder inside the state
 * folder and share one DtdCache.
 */
#include "insurer/peer.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "core/digest.h"
#include "core/embedded_data.h"
#include "core/file_system.h"
#include "core/picture.h"
#include "insurer/package.h"
#include "xml/load_qml.h"

namespace doz::insurer {

namespace fs = std::filesystem;

namespace {

// Larger than any package a shop makes (a message and up to 98 photographs).
constexpr std::uint64_t kMaxPackageBytes = 512u << 20;

// Needs at least one character before the four-character suffix, so ".zip" alone fails. Capitals
// are folded, so "A.ZIP" passes.
bool EndsWithZip(const std::string& name) {
    if (name.size() < 5) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ".zip";
}

// What a name from the exchange may print as: no control characters.
std::string Printable(const std::string& text) {
    std::string out;
    // Each byte below 32 becomes '?', so "a\nb" prints as "a?b". Bytes from 32 up pass unchanged.
    for (char c : text) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
    return out;
}

}  // namespace

bool PassOutcome::AllTaken() const {
    // AlreadyAnswered and NoAnswerNeeded count as taken, and a pass with no packages counts as all
    // taken.
    return std::none_of(packages.begin(), packages.end(),
                        [](const PackageOutcome& p) { return p.fate == Fate::Refused || p.fate == Fate::NotAPackage; });
}

void SortOldestFirst(std::vector<transfer::RemoteFile>& files) {
    // (parsed?, job, message number, name): "R77_12345_003.zip" gives (0, "12345", 3, ...).
    auto key = [](const transfer::RemoteFile& f) {
        const std::string& n = f.name;
        // Worked through for "R77_12345_003.zip": dot is 13, last is 9, digits is "003", before is
        // 3, and the job is "12345".
        const auto dot = n.rfind('.');
        const auto last = n.rfind('_', dot);
        // `last > 0` keeps `last - 1` from wrapping when the only underscore is the first
        // character.
        if (dot != std::string::npos && last != std::string::npos && last > 0) {
            const std::string digits = n.substr(last + 1, dot - last - 1);
            const auto before = n.rfind('_', last - 1);
            // At most eight digits, so std::stol cannot overflow. Names with no dot, no second
            // underscore or non-digit numbers fall to key 1 and sort after every parsed name, by
            // name alone.
            if (!digits.empty() && digits.size() < 9 && digits.find_first_not_of("0123456789") == std::string::npos &&
                before != std::string::npos)
                return std::make_tuple(0, n.substr(before + 1, last - before - 1), std::stol(digits), n);
        }
        return std::make_tuple(1, std::string(), 0L, n);
    };
    // Jobs compare as text, so job "9" sorts after job "12345", while message numbers compare as
    // numbers, so 10 follows 9. The whole name is part of the key, so only repeated names tie and
    // keep their listed order.
    std::stable_sort(files.begin(), files.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

std::string WriteOwnDtds(const std::string& folder) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    fs::create_directories(dir);
    for (std::string_view path : data::List("data/dtd/")) {
        // Only the part after the last '/' is kept, so the embedded folder's layout is flattened
        // into dir.
        const std::string target = dir + std::string(path.substr(path.rfind('/') + 1));
        const std::string_view bytes = *data::Find(path);
        // Reading one byte more than the embedded size makes a longer file on disk compare
        // unequal, so a file with extra bytes is rewritten.
        if (Exists(target) && ReadFileStart(target, bytes.size() + 1) == bytes) continue;
        WriteFileAtomically(target, bytes);
    }
    return dir;
}

Peer::Peer(transfer::Exchange& exchange, PeerState& state, PeerOptions options)
    : exchange_(exchange), state_(state), options_(std::move(options)) {
    // An empty folder stays empty. Any other folder gets a trailing '/' so file names can be
    // appended directly.
    if (!options_.dtdFolder.empty() && options_.dtdFolder.back() != '/') options_.dtdFolder += '/';
}

std::string Peer::WorkFolder() const {
    // PeerState's constructor gives the state folder a trailing '/', so "work/" lands inside it;
    // the folder is made again on every call.
    const std::string work = state_.Folder() + "work/";
    fs::create_directories(work);
    return work;
}

void Peer::Log(const std::string& line) {
    AppendToFile(state_.LogPath(), FormatDate(options_.clock(), "yyyy-MM-dd HH:mm:ss") + " " + line + "\n");
}

PassOutcome Peer::Pass() {
    std::vector<transfer::RemoteFile> files = exchange_.List(options_.outbox);
    // Hidden names are packages still being written.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const transfer::RemoteFile& f) { return f.name.empty() || f.name[0] == '.'; }),
                files.end());
    SortOldestFirst(files);
    PassOutcome outcome;
    // Each listed file yields one outcome, in sorted order. An exception from Take ends the pass
    // with earlier packages already handled.
    for (const transfer::RemoteFile& f : files) outcome.packages.push_back(Take(f.name, f.size));
    return outcome;
}

PackageOutcome Peer::Take(const std::string& name, std::uint64_t size) {
    PackageOutcome out;
    out.name = Printable(name);
    // Such names are reported but neither logged nor removed, so they stay in the outbox and show
    // again on every pass.
    if (!EndsWithZip(name) || name.find('/') != std::string::npos) {
        out.fate = Fate::NotAPackage;
        out.reason = "not a package";
        return out;
    }
    // The listed size is checked before downloading, and Get is also capped at kMaxPackageBytes,
    // 512 << 20 bytes.
    if (size > kMaxPackageBytes) {
        out.fate = Fate::Refused;
        out.reason = "larger than any package a shop sends";
        Log("package " + out.name + " refused: " + out.reason);
        return out;
    }
    std::string bytes;
    exchange_.Get(options_.outbox, name, kMaxPackageBytes, [&](std::string_view piece) { bytes.append(piece); });
    // The hash covers the package's bytes, not its name: the same content under another name
    // counts as already answered, and new content under an old name does not.
    const std::string sha = Sha256Hex(bytes);
    if (state_.Answered(sha)) {
        // Reached when an earlier pass answered and marked the package but did not get to remove
        // it; only the removal is repeated.
        exchange_.Remove(options_.outbox, {name});
        out.fate = Fate::AlreadyAnswered;
        return out;
    }

    // The lambda returns a copy of out. A refused package is neither marked nor removed.
    auto refuse = [&](const std::string& reason) {
        out.fate = Fate::Refused;
        out.reason = reason;
        Log("package " + out.name + " refused: " + reason);
        return out;
    };
    std::vector<PackageEntry> messages;
    try {
        messages = ReadPackage(bytes);
    } catch (const PackageError& e) {
        return refuse(e.what());
    }
    std::vector<Reply> replies;
    // Nothing is published unless every message of the package was answered.
    if (const auto why = AnswerAll(messages, replies)) return refuse(*why);
    for (const Reply& r : replies) {
        // Claims are noted after AnswerAll has run, so they help messages of later packages
        // through context.claimOf, not this package's own.
        if (r.type == "QML_Quote") state_.NoteClaim(r.repairer, r.quoteNo, r.claim);
        for (const Answer& a : r.answers) {
            Publish(a.fileName, a.text);
            out.answers.push_back(a.fileName + ": " + a.what);
        }
        // When several replies carry no answers, the last one's type and note is kept as the
        // reason.
        if (r.answers.empty()) out.reason = r.type + " " + r.note;
    }
    // Marking comes before removal, so if Remove throws, the next pass finds the hash and only
    // removes the package.
    state_.MarkAnswered(sha, Printable(name));
    exchange_.Remove(options_.outbox, {name});
    out.fate = out.answers.empty() ? Fate::NoAnswerNeeded : Fate::Answered;
    for (const std::string& a : out.answers) Log("package " + out.name + " answered: " + a);
    return out;
}

// Everything is checked and answered before anything is published, so a package is
// answered whole or not at all: the replies, or why the package is refused.
std::optional<std::string> Peer::AnswerAll(const std::vector<PackageEntry>& messages, std::vector<Reply>& replies) {
    // Each message is written under its entry name into the work folder, loaded and validated from
    // disk, and removed before it is answered. Entry names passed IsSafeEntryName, so path stays
    // inside work. The first failing message stops the loop; Take drops the replies gathered so
    // far.
    const std::string work = WorkFolder();
    // The clock is read once, so every reply of one package carries the same time stamp and date.
    const DateTime now = options_.clock();
    AnswerContext context;
    context.policy = options_.policy;
    context.timeStamp = FormatDate(now, "yyyyMMdd HH:mm");
    context.today = FormatQMLDate(now);
    // The callback captures this and reads state_ at the time each message is answered.
    context.claimOf = [this](const std::string& r, const std::string& q) { return state_.ClaimOf(r, q); };
    for (const PackageEntry& m : messages) {
        const std::string path = work + m.name;
        WriteFileAtomically(path, m.bytes);
        xml::LoadResult loaded = xml::LoadQml(path, options_.dtdFolder, dtds_);
        RemoveFile(path);
        if (!loaded.Ok()) return m.name + ": " + loaded.failure->text + ": " + Printable(loaded.failure->reason);
        try {
            replies.push_back(AnswerMessage(loaded.document, context));
        } catch (const Refusal& e) {
            return m.name + ": " + e.what();
        }
    }
    return std::nullopt;
}

void Peer::Publish(const std::string& name, const std::string& text) {
    const std::string local = WorkFolder() + name;
    WriteFileAtomically(local, text);
    // Our own answer is held to the DTDs the shop's loader holds it to.
    xml::LoadResult check = xml::LoadQml(local, options_.dtdFolder, dtds_);
    // An answer that fails validation is deleted locally and never reaches the exchange.
    if (!check.Ok()) {
        RemoveFile(local);
        throw std::runtime_error("our answer " + name + " does not validate: " + check.failure->reason);
    }
    // "a.xml" is uploaded as ".a.xml.part". Pass skips dotted names, and the rename makes the
    // finished file appear under its name at once.
    const std::string hidden = "." + name + ".part";
    try {
        exchange_.Put(local, options_.inbox, hidden);
        exchange_.Rename(options_.inbox, {{hidden, name}});
    } catch (...) {
        // The local copy is removed on every path, and the exchange's failure is rethrown
        // unchanged.
        RemoveFile(local);
        throw;
    }
    RemoveFile(local);
}

std::string Peer::Request(RequestFields fields) {
    const DateTime now = options_.clock();
    fields.timeStamp = FormatDate(now, "yyyyMMdd HH:mm");
    fields.requestDate = FormatQMLDate(now);
    // Due two calendar days after today, counted in whole days from the epoch.
    fields.quoteBy = FormatQMLDate(DateTime::FromDays(now.DaysSinceEpoch() + 2));
    // The name depends on the claim alone, not on the time.
    const std::string name = "request_" + SafeNamePart(fields.claim) + ".xml";
    Publish(name, RequestForQuote(fields));
    Log("request for quote " + name + " sent to repairer " + Printable(fields.repairer));
    return name;
}

}  // namespace doz::insurer
