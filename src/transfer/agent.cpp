/*
 * Runs one transfer pass for a mailbox home folder. Under an exclusive lock, it first finishes
 * what a cut-off pass left, using the journal. It then connects to the exchange, removes inbox
 * files already delivered, and uploads the files in unsent/ to the outbox, moving each to
 * transferred/. Last, it downloads inbox files into unread/, unpacking zips and setting aside
 * files that fail their check. Each change on disk is written to the journal before and after it
 * is made, so a later pass can finish it. Work goes in batches of 64 that share journal commits
 * and folder syncs. Agent::Pass drives the private Pass class, turns exceptions into the summary's
 * stopped reason, and appends one line to transfer.log.
 */
#include "transfer/agent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "core/digest.h"
#include "core/file_system.h"
#include "transfer/names.h"
#include "transfer/zip_reader.h"
#include "xml/load_qml.h"

namespace doz::transfer {

namespace {

// Prefix of the names that downloads and unpacked messages have in unread/ until they are renamed;
// RecoverLocally removes every such file the journal no longer names.
constexpr const char* kHiddenPrefix = ".ravirora-";

struct Stopped {
    std::string why;
    bool unreachable = false;
};

// Sixteen lowercase hex digits taken from one 64-bit draw, four bits per digit, lowest bits first;
// the generator is seeded once per process. Gives each hidden file a distinct name.
std::string RandomHex() {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Sixteen shifts of four bits use up exactly the 64 bits of r, so one draw fills the whole
    // string.
    for (std::uint64_t r = random(); hex.size() < 16; r >>= 4) hex += kHex[r & 0xF];
    return hex;
}

// A file waiting in unsent/, with its size and SHA-256 taken from a single read.
struct LocalFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
};

// Reads the file once in pieces, hashing as it goes; the size is the byte count ReadFileInPieces
// returns. The path is folder and name joined as they are, so folder must end with a separator or
// be empty.
LocalFile Describe(const std::string& folder, const std::string& name) {
    Sha256 digest;
    LocalFile file{name, 0, {}};
    file.size = ReadFileInPieces(folder + name, [&](std::string_view piece) { digest.Add(piece); });
    file.sha256 = digest.Hex();
    return file;
}

// The empty folder makes Describe read the path exactly as given.
std::string HashOfFile(const std::string& path) { return Describe("", path).sha256; }

// Holds the home's lock for the pass: two workstations never carry the same files at once.
class PassLock {
public:
    // Creates the lock file if it is missing; failing to open it throws. LOCK_NB means it never
    // waits: a lock held by another process leaves Held() false instead of blocking.
    explicit PassLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) ThrowFileError(errno, path, "open");
        held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    // Closing the descriptor also releases the flock.
    ~PassLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    PassLock(const PassLock&) = delete;
    PassLock& operator=(const PassLock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// One pass's work. It holds references, so the settings, journal, observer and summary must
// outlive it. Connect must come before RemoveWhatWasDelivered, SendAll and ReceiveAll, which go
// through exchange_; RecoverLocally works only on the local disk.
class Pass {
public:
    Pass(const AgentSettings& settings, Journal& journal, PassObserver& observer, PassSummary& summary,
         const std::atomic<bool>* stop)
        : s_(settings), journal_(journal), observer_(observer), summary_(summary), stop_(stop) {}
    // Closes transfer.log if Log opened it during the pass.
    ~Pass() {
        if (log_ >= 0) CloseFile(log_);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void RecoverLocally();
    void Connect(Exchange& exchange) {
        exchange_ = &exchange;
        observer_.Connected(exchange.Where());
    }
    void RemoveWhatWasDelivered();
    void SendAll();
    void ReceiveAll();

private:
    // Once a stop is seen, summary_.interrupted stays true even if the flag is later cleared; a
    // null stop pointer means no stop can be asked.
    bool StopAsked() const {
        if (stop_ && stop_->load()) summary_.interrupted = true;
        return summary_.interrupted;
    }
    void Report(FileReport report);
    void Log(const std::string& line);

    // Going out, a batch at a time: the exchange's renames, the journal's commits and the
    // folders' syncs are shared by the batch, each file's steps stay in their order.
    struct Going {
        // Points into the batch vector handed to Upload, so that vector must outlive the Going
        // values.
        const LocalFile* file;
        bool alreadyThere;
        // The journal row written by RecordAndMove; 0 until then.
        long long id;
        std::string moved;  // where it went in the mailbox
    };
    bool CountsAsSent(const LocalFile& file, const std::map<std::string, std::uint64_t>& there);
    void SendBatch(const std::vector<LocalFile>& batch, const std::map<std::string, std::uint64_t>& there);
    // Up under hidden names, sizes checked, renamed: the files of the batch now on the exchange.
    std::vector<Going> Upload(const std::vector<LocalFile>& batch, const std::map<std::string, std::uint64_t>& there);
    void RecordAndMove(std::vector<Going>& going);
    std::string MoveToTransferred(const std::string& name);

    // Coming in, likewise. A message on its way into unread/, alone or from a zip.
    struct Coming {
        // remote is the name on the exchange; entry is the zip entry's name, empty for a file that
        // came alone.
        std::string remote, entry;
        std::uint64_t size = 0;
        // hidden is the full path of the .part file, cleared for a duplicate found by hash. sha256
        // is the message's own hash, while remoteSha256 is the remote file's (the zip's, for an
        // entry). local is relative to the home.
        std::string hidden, sha256, remoteSha256, local;
        long long id = 0;
        State state = State::Arriving;
    };
    void ReceiveBatch(const std::vector<RemoteFile>& batch);
    bool Receivable(const RemoteFile& remote);
    // The file whole under a hidden name in unread/; its bytes and hash as they came.
    std::string Download(const RemoteFile& remote, std::string& bytes, std::string& sha256);
    std::optional<Coming> Sort(const RemoteFile& remote, const std::string& hidden, const std::string& bytes,
                               const std::string& sha256);
    // Each written down as arriving (with `also`), renamed, unread/ synced once, written
    // down as delivered (or a duplicate).
    void Deliver(std::vector<Coming>& coming, const std::vector<JournalEntry>& also = {});
    void DeliverZip(const RemoteFile& remote, const std::string& hidden, const std::string& sha256);
    // The zip's entries: the messages hidden in unread/, the other files under attachments/.
    std::vector<Coming> Unpack(const RemoteFile& remote, const std::string& sha256,
                               const std::vector<ZipEntry>& entries, int& attachments);
    void KeepAside(const RemoteFile& remote, const std::string& hidden, const std::string& sha256,
                   const std::string& why);
    // Renames without syncing unread/: the caller syncs it once for all.
    std::pair<std::string, State> GiveName(const std::string& hidden, const std::string& name,
                                           const std::string& sha256);
    void RemoveRemote(const std::vector<std::pair<std::string, std::string>>& files);

    // Plain concatenation: s_.home is expected to end with a separator, as ".transfer.lock" and
    // "transfer.log" are also appended to it directly.
    std::string Home(const std::string& relative) const { return s_.home + relative; }

    const AgentSettings& s_;
    Journal& journal_;
    PassObserver& observer_;
    PassSummary& summary_;
    const std::atomic<bool>* stop_;
    Exchange* exchange_ = nullptr;
    // Opened lazily by the first Log call.
    int log_ = -1;
};

// Appends one timestamped line. A failed write throws with errno instead of losing the record.
void Pass::Log(const std::string& line) {
    if (log_ < 0) log_ = OpenForAppending(Home("transfer.log"));
    if (!AppendTo(log_, Now() + " " + line + "\n")) ThrowFileError(errno, Home("transfer.log"), "write");
}

// Sent and AlreadyThere both count as sent with their bytes. The count is taken first, then the
// line is logged, then the observer is told.
void Pass::Report(FileReport report) {
    using O = FileReport::Outcome;
    switch (report.outcome) {
        case O::Sent:
        case O::AlreadyThere:
            ++summary_.sent;
            summary_.bytesSent += report.size;
            break;
        case O::Delivered:
            ++summary_.received;
            summary_.bytesReceived += report.size;
            break;
        case O::Duplicate: ++summary_.duplicates; break;
        case O::KeptAside: ++summary_.keptAside; break;
        case O::Refused: ++summary_.refused; break;
        case O::Left: ++summary_.left; break;
    }
    Log(std::string(OutcomeWord(report.outcome)) + " " + report.name + " " +
        std::to_string(report.size) + " bytes" + (report.detail.empty() ? "" : ": " + report.detail));
    observer_.Finished(report);
}

// ---- What a cut-off pass left ---------------------------------------------------------

void Pass::RecoverLocally() {
    // File names of hidden files the journal still refers to, so the sweep below leaves them for
    // their entries.
    std::set<std::string> keep;
    for (const JournalEntry& e : journal_.Unfinished()) {
        // Sent but not Done: the commit happened, the move to transferred/ may not have. The same
        // bytes still in unsent/ are moved now. Otherwise the move already happened (or the file
        // changed), and the entry is just closed.
        if (e.direction == Direction::Out && e.state == State::Sent) {
            const std::string path = Home("unsent/") + e.remote;
            if (Exists(path) && HashOfFile(path) == e.sha256) {
                const std::string moved = MoveToTransferred(e.remote);
                SyncFolder(Home("transferred"));
                SyncFolder(Home("unsent"));
                journal_.SetState(e.id, State::Done, moved);
                observer_.Recovered("moved " + e.remote + " to " + moved);
            } else {
                journal_.SetState(e.id, State::Done, {}, "no longer in unsent/");
            }
            ++summary_.recovered;
        } else if (e.state == State::Arriving) {
            // Still arriving: a hidden file that is still there gets its name now. A file already
            // at its local name means the rename was made before the cut. Neither means the
            // message is lost.
            if (Exists(Home(e.hidden))) {
                // e.local is "unread/<name>"; taking the text after the first '/' turns
                // "unread/a.xml" into "a.xml".
                const std::string name = e.local.substr(e.local.find('/') + 1);
                const auto [local, state] = GiveName(Home(e.hidden), name, e.sha256);
                SyncFolder(Home("unread"));
                journal_.SetState(e.id, state, local);
                observer_.Recovered("delivered " + local);
            } else if (Exists(Home(e.local))) {
                journal_.SetState(e.id, State::Delivered);
                observer_.Recovered("found " + e.local + " delivered");
            } else {
                journal_.SetState(e.id, State::Lost, {}, "gone before it was delivered");
                observer_.Recovered("lost track of " + e.local);
            }
            ++summary_.recovered;
        }
        // hidden is stored relative to the home, as "unread/.ravirora-….part"; the part after the
        // first '/' is the bare name that ListAllNames returns.
        if (!e.hidden.empty()) keep.insert(e.hidden.substr(e.hidden.find('/') + 1));
    }
    // Downloads that a cut-off pass never recorded: the exchange still has them.
    for (const std::string& name : ListAllNames(Home("unread"))) {
        // rfind at position 0 is a starts-with test for the hidden prefix.
        if (name.rfind(kHiddenPrefix, 0) == 0 && !keep.count(name))
            RemoveFile(Home("unread/") + name);
    }
}

// Incoming files that were delivered (past Arriving) but never removed from the exchange. The key
// is name and whole-file hash, so every entry of one zip collapses into one removal.
void Pass::RemoveWhatWasDelivered() {
    std::map<std::pair<std::string, std::string>, std::uint64_t> pending;
    for (const JournalEntry& e : journal_.Unfinished())
        if (e.direction == Direction::In && !e.remoteRemoved && e.state != State::Arriving)
            pending[{e.remote, e.remoteSha256}] = e.entry.empty() ? e.size : 0;
    for (const auto& [key, size] : pending) {
        // A file of that name with another size is a new one: it is received anew.
        const auto there = exchange_->SizeOf(s_.exchange.inbox, key.first);
        // The entry is marked removed even when the name is gone or has another size; a same-named
        // file of another size is left to be received as a new one.
        if (there && (size == 0 || *there == size)) exchange_->Remove(s_.exchange.inbox, {key.first});
        journal_.MarkRemoteRemoved(key.first, key.second);
        observer_.Recovered("removed " + key.first + " from the exchange");
        ++summary_.recovered;
    }
}

// ---- Going out ----------------------------------------------------------------------------

constexpr std::size_t kBatch = 64;

// Regular files in unsent/ go oldest-modified first. Each is hashed before anything is sent, and
// the total is announced. The outbox is listed once, and its listing feeds CountsAsSent for every
// batch.
void Pass::SendAll() {
    struct Waiting {
        std::string name;
        struct timespec modified;
    };
    std::vector<Waiting> waiting;
    for (const std::string& name : ListMailboxFolder(Home("unsent"))) {
        struct stat st {};
        if (Sys().stat((Home("unsent/") + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            waiting.push_back({name, st.st_mtim});
    }
    // Compares seconds, then nanoseconds; stable_sort keeps the listing's order for equal times.
    std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                       : a.modified.tv_nsec < b.modified.tv_nsec;
    });
    std::vector<LocalFile> files;
    std::uint64_t bytes = 0;
    for (const Waiting& w : waiting) {
        files.push_back(Describe(Home("unsent/"), w.name));
        bytes += files.back().size;
    }
    // The observer hears the count even when it is zero.
    observer_.Sending(static_cast<int>(files.size()), bytes);
    if (files.empty()) return;
    std::map<std::string, std::uint64_t> there;
    for (const RemoteFile& r : exchange_->List(s_.exchange.outbox)) there[r.name] = r.size;
    // Batches start at multiples of 64: 130 files go as 0–63, 64–127 and 128–129. A stop is
    // checked before each batch.
    for (std::size_t i = 0; i < files.size() && !StopAsked(); i += kBatch) {
        const auto from = files.begin() + static_cast<std::ptrdiff_t>(i);
        const auto to = files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), i + kBatch));
        SendBatch(std::vector<LocalFile>(from, to), there);
    }
}

// A package already on the exchange under its name with its size was sent by a pass cut
// off before it could move it, unless the journal shows another package sent under that
// name since which this one has not been.
bool Pass::CountsAsSent(const LocalFile& file, const std::map<std::string, std::uint64_t>& there) {
    // Trace: if the journal shows a.xml sent with this hash, the answer is true, whatever the
    // exchange holds. If it shows a.xml sent with another hash, the answer is false, even when the
    // sizes match. If there is no journal entry, a same-size a.xml on the outbox counts as sent.
    const std::vector<JournalEntry> before = journal_.SentAs(file.name);
    const bool thisOne = std::any_of(before.begin(), before.end(), [&](const JournalEntry& e) {
        return e.sha256 == file.sha256;
    });
    if (thisOne) return true;
    const auto found = there.find(file.name);
    return found != there.end() && found->second == file.size && before.empty();
}

// The journal and the move come only after every upload in the batch is published; the reports
// come last.
void Pass::SendBatch(const std::vector<LocalFile>& batch, const std::map<std::string, std::uint64_t>& there) {
    std::vector<Going> going = Upload(batch, there);
    RecordAndMove(going);
    for (const Going& g : going)
        Report({Direction::Out, g.file->name, g.file->size,
                g.alreadyThere ? FileReport::Outcome::AlreadyThere : FileReport::Outcome::Sent,
                "to " + g.moved});
}

std::vector<Pass::Going> Pass::Upload(const std::vector<LocalFile>& batch,
                                      const std::map<std::string, std::uint64_t>& there) {
    const std::string& outbox = s_.exchange.outbox;
    std::vector<Going> going;
    std::vector<std::pair<std::string, std::string>> renames;
    for (const LocalFile& file : batch) {
        // Asked to stop: the files already up are finished, no more are started.
        if (!going.empty() && StopAsked()) break;
        const bool alreadyThere = CountsAsSent(file, there);
        if (!alreadyThere) {
            // Uploaded under ".<name>.part", a hidden name that Receivable never takes, then
            // published by the shared rename below.
            renames.emplace_back("." + file.name + ".part", file.name);
            exchange_->Put(Home("unsent/") + file.name, outbox, renames.back().first);
            observer_.Reached(Step::Uploaded, file.name);
        }
        // Files already on the exchange join the batch without an upload, so they are still
        // written down and moved.
        going.push_back({&file, alreadyThere, 0, {}});
    }
    // Nothing was uploaded, so there is nothing to verify or rename.
    if (renames.empty()) return going;
    // A fresh listing checks that every part arrived whole before any is renamed; one short file
    // throws, and no file of the batch is published.
    std::map<std::string, std::uint64_t> listed;
    for (const RemoteFile& r : exchange_->List(outbox)) listed[r.name] = r.size;
    for (const Going& g : going) {
        const auto found = listed.find("." + g.file->name + ".part");
        if (!g.alreadyThere && (found == listed.end() || found->second != g.file->size))
            throw ExchangeError(ExchangeError::Kind::Failed,
                                g.file->name + " arrived on the exchange with " +
                                    (found == listed.end() ? std::string("no") : std::to_string(found->second)) +
                                    " bytes of " + std::to_string(g.file->size));
    }
    // One rename call publishes the whole batch under the real names.
    exchange_->Rename(outbox, renames);
    for (const auto& [temporary, name] : renames) observer_.Reached(Step::Published, name);
    return going;
}

// Written down as sent, moved to transferred/ (both folders synced once), written down as
// done. A package a cut-off pass had written down as sent was moved before this pass began.
void Pass::RecordAndMove(std::vector<Going>& going) {
    // First transaction: each file is written down as Sent with its hash. A cut after this commit
    // is finished by RecoverLocally, which finds the same bytes still in unsent/.
    journal_.Begin();
    for (Going& g : going) {
        JournalEntry e;
        e.direction = Direction::Out;
        e.remote = g.file->name;
        e.size = g.file->size;
        e.sha256 = e.remoteSha256 = g.file->sha256;
        e.state = State::Sent;
        g.id = journal_.Add(e);
    }
    journal_.Commit();
    for (const Going& g : going) observer_.Reached(Step::Recorded, g.file->name);
    // The moves are not synced one by one; the two folder syncs below cover the batch.
    for (Going& g : going) g.moved = MoveToTransferred(g.file->name);
    SyncFolder(Home("transferred"));
    SyncFolder(Home("unsent"));
    for (const Going& g : going) observer_.Reached(Step::Moved, g.file->name);
    // Second transaction: Done, with the path each file got in transferred/.
    journal_.Begin();
    for (const Going& g : going) journal_.SetState(g.id, State::Done, g.moved);
    journal_.Commit();
}

// Moves without syncing: the caller syncs both folders once the batch is moved.
std::string Pass::MoveToTransferred(const std::string& name) {
    // Tries the name, then OtherName(name, 2), 3 and so on, until RenameNoReplace finds a free
    // one; an existing file in transferred/ is never overwritten.
    MakeFolder(Home("transferred"));
    for (int n = 1;; ++n) {
        const std::string target = n == 1 ? name : OtherName(name, n);
        if (RenameNoReplace(Home("unsent/") + name, Home("transferred/") + target)) return "transferred/" + target;
    }
}

// ---- Coming in ----------------------------------------------------------------------------

void Pass::ReceiveAll() {
    // Sorted by name, so files are received in the same order on every pass. The announced total
    // includes files that will be refused or left.
    std::vector<RemoteFile> files = exchange_->List(s_.exchange.inbox);
    std::sort(files.begin(), files.end(), [](const RemoteFile& a, const RemoteFile& b) { return a.name < b.name; });
    std::uint64_t bytes = 0;
    for (const RemoteFile& f : files) bytes += f.size;
    observer_.Receiving(static_cast<int>(files.size()), bytes);
    std::vector<RemoteFile> batch;
    for (const RemoteFile& remote : files) {
        if (!Receivable(remote)) continue;
        batch.push_back(remote);
        // Full batches are sent as they fill, with a stop checked after each one; a partial last
        // batch is sent at the end.
        if (batch.size() == kBatch) {
            ReceiveBatch(batch);
            batch.clear();
            if (StopAsked()) return;
        }
    }
    if (!batch.empty()) ReceiveBatch(batch);
}

// Hidden names are files the exchange's writer has not finished; the rest must make
// plain names here and keep within the limit. What fails stays on the exchange.
bool Pass::Receivable(const RemoteFile& remote) {
    // A leading dot marks a name the writer has not finished, except "." and "..", which go on to
    // the name check.
    if (!remote.name.empty() && remote.name.front() == '.' && remote.name != "." && remote.name != "..") {
        Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Left,
                "a hidden name: a file still being written, never taken"});
        return false;
    }
    if (const auto problem = NameProblem(remote.name)) {
        Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Refused,
                *problem + "; left on the exchange"});
        return false;
    }
    // The limit is also passed to Get in Download; this check refuses the file before any bytes
    // come.
    if (remote.size > s_.maxFileBytes) {
        Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Refused,
                "larger than the limit of " + std::to_string(s_.maxFileBytes) +
                    " bytes (ExchangeMaxFileBytes); left on the exchange"});
        return false;
    }
    return true;
}

// Downloads and sorts each file. Zips and files that fail their check are finished inside Sort, so
// coming holds only plain messages and duplicates.
void Pass::ReceiveBatch(const std::vector<RemoteFile>& batch) {
    std::vector<Coming> coming;
    for (const RemoteFile& remote : batch) {
        // As in Upload, only a stop seen after the first file ends the batch early.
        if (!coming.empty() && StopAsked()) break;
        std::string bytes, sha256;
        const std::string hidden = Download(remote, bytes, sha256);
        observer_.Reached(Step::Downloaded, remote.name);
        if (auto c = Sort(remote, hidden, bytes, sha256)) coming.push_back(std::move(*c));
    }
    if (coming.empty()) return;
    // The batch's downloads reach the disk together, before the journal names any of them.
    SyncFileSystem(Home("unread"));
    Deliver(coming);
    for (const Coming& c : coming) observer_.Reached(Step::Delivered, c.remote);
    std::vector<std::pair<std::string, std::string>> done;
    for (const Coming& c : coming) done.emplace_back(c.remote, c.remoteSha256);
    // The remote copies go only after Deliver's commits; a cut before that is finished by
    // RemoveWhatWasDelivered.
    RemoveRemote(done);
    for (const Coming& c : coming) {
        if (c.state == State::Delivered)
            Report({Direction::In, c.remote, c.size, FileReport::Outcome::Delivered, "to " + c.local});
        else
            Report({Direction::In, c.remote, c.size, FileReport::Outcome::Duplicate,
                    "the same file is already " + c.local});
    }
}

// A duplicate or a plain message goes on with the batch; a zip or a file that fails its
// check is dealt with at once, on its own.
std::optional<Pass::Coming> Pass::Sort(const RemoteFile& remote, const std::string& hidden,
                                       const std::string& bytes, const std::string& sha256) {
    // A plain message starts out bound for "unread/<remote name>", with both hashes equal.
    Coming c{remote.name, "", remote.size, hidden, sha256, sha256, "unread/" + remote.name, 0, State::Arriving};
    // Bytes already received under any name: the new copy is dropped. Clearing hidden keeps
    // Deliver from renaming it or updating its row, and local names the earlier copy.
    if (const auto before = journal_.Received(sha256)) {
        RemoveFile(hidden);
        c.hidden.clear();
        c.local = before->local;
        c.state = State::Duplicate;
        return c;
    }
    // Decided by the bytes, not by the file name.
    if (LooksLikeZip(bytes)) {
        DeliverZip(remote, hidden, sha256);
        return std::nullopt;
    }
    if (const auto problem = xml::CheckWellFormed(bytes, remote.name)) {
        KeepAside(remote, hidden, sha256, "not well-formed XML: " + problem->Reason());
        return std::nullopt;
    }
    return c;
}

// First transaction: rows in their current state (Arriving or Duplicate) plus `also`, with hidden
// stored relative to the home. Then the renames, one sync of unread/, and a second transaction
// with the final state of each renamed file.
void Pass::Deliver(std::vector<Coming>& coming, const std::vector<JournalEntry>& also) {
    journal_.Begin();
    for (Coming& c : coming) {
        JournalEntry e;
        e.direction = Direction::In;
        e.remote = c.remote;
        e.entry = c.entry;
        e.local = c.local;
        e.hidden = c.hidden.empty() ? "" : c.hidden.substr(s_.home.size());
        e.size = c.size;
        e.sha256 = c.sha256;
        e.remoteSha256 = c.remoteSha256;
        e.state = c.state;
        c.id = journal_.Add(e);
    }
    // The extra rows share the first commit, so a zip's own row appears together with its entries.
    for (const JournalEntry& e : also) journal_.Add(e);
    journal_.Commit();
    for (const Coming& c : coming) observer_.Reached(Step::Recorded, c.entry.empty() ? c.remote : c.entry);
    for (Coming& c : coming)
        if (c.state == State::Arriving)
            std::tie(c.local, c.state) = GiveName(c.hidden, c.entry.empty() ? c.remote : c.entry, c.sha256);
    SyncFolder(Home("unread"));
    journal_.Begin();
    // Duplicates found by hash were final in the first commit; only files that went through
    // GiveName are updated, and "already in unread/" marks the ones it found as duplicates.
    for (const Coming& c : coming)
        if (!c.hidden.empty())
            journal_.SetState(c.id, c.state, c.local, c.state == State::Duplicate ? "already in unread/" : "");
    journal_.Commit();
}

std::string Pass::Download(const RemoteFile& remote, std::string& bytes, std::string& sha256) {
    // A fresh random name in unread/, so concurrent or cut-off downloads never share a file.
    const std::string hidden = Home("unread/") + kHiddenPrefix + RandomHex() + ".part";
    AtomicFile file;
    file.OpenAt(hidden);
    Sha256 digest;
    bytes.clear();
    // Safe to reserve: Receivable already held remote.size within maxFileBytes.
    bytes.reserve(remote.size);
    try {
        const std::uint64_t got =
            exchange_->Get(s_.exchange.inbox, remote.name, s_.maxFileBytes, [&](std::string_view piece) {
                digest.Add(piece);
                file.Write(piece);
                bytes.append(piece);
            });
        // A count that differs from the listing throws; catch(...) then removes the partial file,
        // and the file stays on the exchange.
        if (got != remote.size)
            throw ExchangeError(ExchangeError::Kind::Failed, remote.name + " came with " + std::to_string(got) +
                                                                 " bytes, the exchange listed " +
                                                                 std::to_string(remote.size));
        // Synced with the rest of its batch (or on its own before it is kept aside).
        file.FinishUnsynced();
    } catch (...) {
        // Any failure, including the size check above, discards the file before the error goes on.
        file.Abandon();
        RemoveFile(hidden);
        throw;
    }
    sha256 = digest.Hex();
    return hidden;
}

void Pass::DeliverZip(const RemoteFile& remote, const std::string& hidden, const std::string& sha256) {
    // ReadZip gives either a reason string or the entries; a reason sets the whole zip aside
    // untouched.
    auto read = ReadZip(hidden, s_.maxFileBytes);
    if (auto* why = std::get_if<std::string>(&read)) return KeepAside(remote, hidden, sha256, *why);
    const auto& entries = std::get<std::vector<ZipEntry>>(read);
    // Every XML entry is checked before anything is unpacked, so one bad entry sets the whole zip
    // aside with nothing delivered.
    for (const ZipEntry& entry : entries) {
        if (!HasExtension(entry.name, "xml")) continue;
        if (const auto problem = xml::CheckWellFormed(entry.bytes, entry.name))
            return KeepAside(remote, hidden, sha256, entry.name + " is not well-formed XML: " + problem->Reason());
    }
    int attachments = 0;
    std::vector<Coming> coming = Unpack(remote, sha256, entries, attachments);
    // The name up to its last dot: "batch.zip" gives "batch". With no dot, rfind returns npos and
    // the whole name is kept.
    const std::string stem = remote.name.substr(0, remote.name.rfind('.'));
    // The zip itself is written down with its entries, so it counts as received and
    // leaves the exchange with them.
    JournalEntry whole;
    whole.direction = Direction::In;
    whole.remote = remote.name;
    // With no attachments, the zip's row names no local path.
    whole.local = attachments ? "attachments/" + stem : "";
    whole.size = remote.size;
    whole.sha256 = whole.remoteSha256 = sha256;
    whole.state = State::Attachment;
    whole.note = std::to_string(coming.size()) + " message(s), " + std::to_string(attachments) + " other file(s)";
    Deliver(coming, {whole});
    // The zip's hidden copy goes once its entries are delivered and recorded; only its entries and
    // attachments stay.
    RemoveFile(hidden);
    observer_.Reached(Step::Delivered, remote.name);
    RemoveRemote({{remote.name, sha256}});
    // Only entries delivered now are counted in the report; duplicates dropped by hash or name are
    // not.
    const auto delivered = std::count_if(coming.begin(), coming.end(),
                                         [](const Coming& c) { return c.state == State::Delivered; });
    Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Delivered,
            std::to_string(delivered) + " message(s) to unread/" +
                (attachments ? ", other files to attachments/" + stem + "/" : "")});
}

// Entries not ending in .xml are written to attachments/<stem>/<entry> and counted. XML entries
// become Coming records carrying the zip's hash as remoteSha256. An entry whose hash was received
// before is marked Duplicate and not written. The others are written, synced by Finish, to hidden
// files of their own.
std::vector<Pass::Coming> Pass::Unpack(const RemoteFile& remote, const std::string& sha256,
                                       const std::vector<ZipEntry>& entries, int& attachments) {
    const std::string stem = remote.name.substr(0, remote.name.rfind('.'));
    std::vector<Coming> coming;
    for (const ZipEntry& entry : entries) {
        if (!HasExtension(entry.name, "xml")) {
            MakeFolder(Home("attachments"));
            MakeFolder(Home("attachments/") + stem);
            WriteFileAtomically(Home("attachments/" + stem + "/" + entry.name), entry.bytes);
            ++attachments;
            continue;
        }
        Coming c{remote.name, entry.name, entry.bytes.size(), "", Sha256Hex(entry.bytes), sha256,
                 "unread/" + entry.name, 0, State::Arriving};
        if (const auto before = journal_.Received(c.sha256)) {
            c.local = before->local;
            c.state = State::Duplicate;
        } else {
            c.hidden = Home("unread/") + kHiddenPrefix + RandomHex() + ".part";
            AtomicFile file;
            file.OpenAt(c.hidden);
            file.Write(entry.bytes);
            file.Finish();
        }
        coming.push_back(std::move(c));
    }
    return coming;
}

void Pass::KeepAside(const RemoteFile& remote, const std::string& hidden, const std::string& sha256,
                     const std::string& why) {
    // The downloaded bytes are synced first, since Download left them unsynced.
    SyncFile(hidden);
    MakeFolder(Home("quarantine"));
    std::string target;
    // quarantine/<remote name>, else OtherName(remote name, 2), 3 and so on: nothing already set
    // aside is overwritten.
    for (int n = 1;; ++n) {
        target = "quarantine/" + (n == 1 ? remote.name : OtherName(remote.name, n));
        if (RenameNoReplace(hidden, Home(target))) break;
    }
    SyncFolder(Home("quarantine"));
    JournalEntry e;
    e.direction = Direction::In;
    e.remote = remote.name;
    e.local = target;
    e.size = remote.size;
    e.sha256 = e.remoteSha256 = sha256;
    e.state = State::KeptAside;
    e.note = why;
    journal_.Add(e);
    // The file leaves the exchange once it is kept here, so it is not fetched again.
    RemoveRemote({{remote.name, sha256}});
    Report({Direction::In, remote.name, remote.size, FileReport::Outcome::KeptAside,
            why + "; kept aside as " + target});
}

// Gives the hidden file its own name in unread/, never over another file: the same bytes
// under that name are a duplicate, other bytes get another name.
std::pair<std::string, State> Pass::GiveName(const std::string& hidden, const std::string& name,
                                             const std::string& sha256) {
    // Trace: "a.xml" is taken by different bytes, so the next try is OtherName("a.xml", 2). If
    // unread/a.xml holds the same hash instead, the hidden file is removed and the result is a
    // Duplicate pointing at it.
    for (int n = 1;; ++n) {
        const std::string local = "unread/" + (n == 1 ? name : OtherName(name, n));
        if (RenameNoReplace(hidden, Home(local))) return {local, State::Delivered};
        if (HashOfFile(Home(local)) == sha256) {
            RemoveFile(hidden);
            return {local, State::Duplicate};
        }
    }
}

// One Remove call for all the names, then one transaction marks them. If Remove throws, nothing is
// marked, and the next pass's RemoveWhatWasDelivered retries.
void Pass::RemoveRemote(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> names;
    for (const auto& [name, sha256] : files) names.push_back(name);
    exchange_->Remove(s_.exchange.inbox, names);
    for (const auto& [name, sha256] : files) observer_.Reached(Step::RemovedRemote, name);
    journal_.Begin();
    for (const auto& [name, sha256] : files) journal_.MarkRemoteRemoved(name, sha256);
    journal_.Commit();
}

// An address as it may be shown: without a password someone may have written into it.
std::string PublicAddress(const std::string& address) {
    const std::size_t scheme = address.find("://");
    const std::size_t at = address.find('@');
    // With no scheme, no '@', or an '@' before the scheme, the address is shown as given.
    if (scheme == std::string::npos || at == std::string::npos || at < scheme) return address;
    return address.substr(0, scheme + 3) + address.substr(at + 1);
}

}  // namespace

const char* OutcomeWord(FileReport::Outcome outcome) {
    static constexpr const char* kWords[] = {"sent", "sent (already there)", "received", "duplicate, dropped",
                                             "kept aside", "refused", "left"};
    // Indexed by the enumerator's value, so the words must stay in the order of Outcome's values.
    return kWords[static_cast<int>(outcome)];
}

int PassSummary::ExitStatus() const {
    // A pass stopped by something other than the exchange or a stop request, such as a file error,
    // gives 2. An unreachable exchange, a busy lock, or any refused or set-aside file gives 1.
    if (!stopped.empty() && !unreachable && !interrupted) return 2;
    if (unreachable || refused > 0 || keptAside > 0) return 1;
    return 0;
}

// Only nonzero counts are named; withReason adds the stop reason.
std::string PassSummary::Text(bool withReason) const {
    std::string text = std::to_string(sent) + " sent (" + std::to_string(bytesSent) + " bytes), " +
                       std::to_string(received) + " received (" + std::to_string(bytesReceived) + " bytes)";
    if (duplicates) text += ", " + std::to_string(duplicates) + " duplicate(s) dropped";
    if (keptAside) text += ", " + std::to_string(keptAside) + " kept aside";
    if (refused) text += ", " + std::to_string(refused) + " refused";
    if (left) text += ", " + std::to_string(left) + " hidden name(s) left";
    if (recovered) text += ", " + std::to_string(recovered) + " step(s) of an earlier pass finished";
    if (interrupted) text += "; stopped when asked";
    if (withReason && !stopped.empty()) text += "; stopped: " + stopped;
    return text;
}

Agent::Agent(AgentSettings settings, Connect connect) : settings_(std::move(settings)), connect_(std::move(connect)) {}

// Lock first, then the journal, local recovery, connection, delivered removals, sending and
// receiving, in that order. ExchangeError stops the pass with unreachable set for Unreachable or
// LoginRefused; any other exception stops it with unreachable false.
PassSummary Agent::Pass(PassObserver& observer, const std::atomic<bool>* stop) {
    PassSummary summary;
    const auto started = std::chrono::steady_clock::now();
    // Starts as the configured address without its password and is replaced by the exchange's own
    // Where once connected, for the log line.
    std::string where = PublicAddress(settings_.exchange.address);
    try {
        // A hidden lock file in the home; held until the end of this try block.
        PassLock lock(settings_.home + ".transfer.lock");
        // Another pass holds the lock: reported as unreachable, which gives exit status 1, and
        // nothing is touched.
        if (!lock.Held()) {
            summary.stopped = "another pass is running on this mailbox";
            summary.unreachable = true;
            return summary;
        }
        Journal journal(JournalPath());
        transfer::Pass pass(settings_, journal, observer, summary, stop);
        try {
            pass.RecoverLocally();
            std::unique_ptr<Exchange> exchange = connect_(settings_.exchange);
            where = exchange->Where();
            pass.Connect(*exchange);
            pass.RemoveWhatWasDelivered();
            pass.SendAll();
            pass.ReceiveAll();
        } catch (const ExchangeError& e) {
            summary.stopped = e.what();
            summary.unreachable =
                e.kind() == ExchangeError::Kind::Unreachable || e.kind() == ExchangeError::Kind::LoginRefused;
        }
    } catch (const std::exception& e) {
        summary.stopped = e.what();
        summary.unreachable = false;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The log line is written whatever stopped the pass. A failure to write it becomes the reason
    // only when nothing else stopped the pass.
    try {
        char elapsed[32];
        // One decimal place: 2.345 seconds is logged as "2.3".
        std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
        AppendToFile(settings_.home + "transfer.log",
                     Now() + " pass " + where + ": " + summary.Text() + " in " + elapsed + " s\n");
    } catch (const std::exception& e) {
        if (summary.stopped.empty()) summary.stopped = e.what();
    }
    return summary;
}

}  // namespace doz::transfer
