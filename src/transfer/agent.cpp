#include "transfer/agent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

#include "core/digest.h"
#include "core/file_system.h"
#include "transfer/names.h"
#include "transfer/zip_reader.h"
#include "xml/load_qml.h"

namespace doz::transfer {

namespace {

constexpr const char* kHiddenPrefix = ".ravirora-";

struct Stopped {
    std::string why;
    bool unreachable = false;
};

std::string RandomHex() {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint64_t r = random(); hex.size() < 16; r >>= 4) hex += kHex[r & 0xF];
    return hex;
}

struct LocalFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
};

LocalFile Describe(const std::string& folder, const std::string& name) {
    Sha256 digest;
    LocalFile file{name, 0, {}};
    file.size = ReadFileInPieces(folder + name, [&](std::string_view piece) { digest.Add(piece); });
    file.sha256 = digest.Hex();
    return file;
}

std::string HashOfFile(const std::string& path) { return Describe("", path).sha256; }

// Holds the home's lock for the pass: two workstations never carry the same files at once.
class PassLock {
public:
    explicit PassLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) ThrowFileError(errno, path, "open");
        held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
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

class Pass {
public:
    Pass(const AgentSettings& settings, Journal& journal, PassObserver& observer, PassSummary& summary,
         const std::atomic<bool>* stop)
        : s_(settings), journal_(journal), observer_(observer), summary_(summary), stop_(stop) {}

    void RecoverLocally();
    void Connect(Exchange& exchange) {
        exchange_ = &exchange;
        observer_.Connected(exchange.Where());
    }
    void RemoveWhatWasDelivered();
    void SendAll();
    void ReceiveAll();

private:
    bool StopAsked() const {
        if (stop_ && stop_->load()) summary_.interrupted = true;
        return summary_.interrupted;
    }
    void Report(FileReport report);
    void Log(const std::string& line);

    // Going out.
    bool CountsAsSent(const LocalFile& file, const std::map<std::string, std::uint64_t>& there);
    void Send(const LocalFile& file, bool alreadyThere);
    std::string MoveToTransferred(const std::string& name);

    // Coming in.
    void Receive(const RemoteFile& remote);
    std::string Download(const RemoteFile& remote, std::string& sha256);
    void DeliverXml(const RemoteFile& remote, const std::string& hidden, const std::string& sha256);
    void DeliverZip(const RemoteFile& remote, const std::string& hidden, const std::string& sha256);
    void KeepAside(const RemoteFile& remote, const std::string& hidden, const std::string& sha256,
                   const std::string& why);
    std::string Rename(long long id, const std::string& hidden, const std::string& name, const std::string& sha256);
    void RemoveRemote(const std::string& remote, const std::string& sha256);

    std::string Home(const std::string& relative) const { return s_.home + relative; }

    const AgentSettings& s_;
    Journal& journal_;
    PassObserver& observer_;
    PassSummary& summary_;
    const std::atomic<bool>* stop_;
    Exchange* exchange_ = nullptr;
};

void Pass::Log(const std::string& line) { AppendToFile(Home("transfer.log"), Now() + " " + line + "\n"); }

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
    std::vector<std::string> keep;
    for (const JournalEntry& e : journal_.Unfinished()) {
        if (e.direction == Direction::Out && e.state == State::Sent) {
            const std::string path = Home("unsent/") + e.remote;
            if (Exists(path) && HashOfFile(path) == e.sha256) {
                const std::string moved = MoveToTransferred(e.remote);
                journal_.SetState(e.id, State::Done, moved);
                observer_.Recovered("moved " + e.remote + " to " + moved);
            } else {
                journal_.SetState(e.id, State::Done, {}, "no longer in unsent/");
            }
            ++summary_.recovered;
        } else if (e.state == State::Arriving) {
            if (Exists(Home(e.hidden))) {
                const std::string name = e.local.substr(e.local.find('/') + 1);
                const std::string local = Rename(e.id, Home(e.hidden), name, e.sha256);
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
        if (!e.hidden.empty()) keep.push_back(e.hidden.substr(e.hidden.find('/') + 1));
    }
    // Downloads that a cut-off pass never recorded: the exchange still has them.
    for (const std::string& name : ListAllNames(Home("unread"))) {
        if (name.rfind(kHiddenPrefix, 0) == 0 && std::find(keep.begin(), keep.end(), name) == keep.end())
            RemoveFile(Home("unread/") + name);
    }
}

void Pass::RemoveWhatWasDelivered() {
    std::map<std::pair<std::string, std::string>, std::uint64_t> pending;
    for (const JournalEntry& e : journal_.Unfinished())
        if (e.direction == Direction::In && !e.remoteRemoved && e.state != State::Arriving)
            pending[{e.remote, e.remoteSha256}] = e.entry.empty() ? e.size : 0;
    for (const auto& [key, size] : pending) {
        // A file of that name with another size is a new one: it is received anew.
        const auto there = exchange_->SizeOf(s_.exchange.inbox, key.first);
        if (there && (size == 0 || *there == size)) exchange_->Remove(s_.exchange.inbox, {key.first});
        journal_.MarkRemoteRemoved(key.first, key.second);
        observer_.Recovered("removed " + key.first + " from the exchange");
        ++summary_.recovered;
    }
}

// ---- Going out ----------------------------------------------------------------------------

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
    observer_.Sending(static_cast<int>(files.size()), bytes);
    if (files.empty()) return;
    std::map<std::string, std::uint64_t> there;
    for (const RemoteFile& r : exchange_->List(s_.exchange.outbox)) there[r.name] = r.size;
    for (const LocalFile& file : files) {
        if (StopAsked()) return;
        Send(file, CountsAsSent(file, there));
    }
}

// A package already on the exchange under its name with its size was sent by a pass cut
// off before it could move it, unless the journal shows another package sent under that
// name since which this one has not been.
bool Pass::CountsAsSent(const LocalFile& file, const std::map<std::string, std::uint64_t>& there) {
    const std::vector<JournalEntry> before = journal_.SentAs(file.name);
    const bool thisOne = std::any_of(before.begin(), before.end(), [&](const JournalEntry& e) {
        return e.sha256 == file.sha256;
    });
    if (thisOne) return true;
    const auto found = there.find(file.name);
    return found != there.end() && found->second == file.size && before.empty();
}

void Pass::Send(const LocalFile& file, bool alreadyThere) {
    const std::string& outbox = s_.exchange.outbox;
    std::vector<JournalEntry> before = journal_.SentAs(file.name);
    const auto recorded = std::find_if(before.begin(), before.end(), [&](const JournalEntry& e) {
        return e.sha256 == file.sha256 && e.state == State::Sent;
    });
    if (!alreadyThere) {
        const std::string temporary = "." + file.name + ".part";
        exchange_->Put(Home("unsent/") + file.name, outbox, temporary);
        const auto size = exchange_->SizeOf(outbox, temporary);
        if (!size || *size != file.size)
            throw ExchangeError(ExchangeError::Kind::Failed,
                                file.name + " arrived on the exchange with " +
                                    (size ? std::to_string(*size) : std::string("no")) + " bytes of " +
                                    std::to_string(file.size));
        observer_.Reached(Step::Uploaded, file.name);
        exchange_->Rename(outbox, {{temporary, file.name}});
        observer_.Reached(Step::Published, file.name);
    }
    long long id = 0;
    if (recorded != before.end()) {
        id = recorded->id;
    } else {
        JournalEntry e;
        e.direction = Direction::Out;
        e.remote = file.name;
        e.size = file.size;
        e.sha256 = e.remoteSha256 = file.sha256;
        e.state = State::Sent;
        id = journal_.Add(e);
    }
    const std::string moved = MoveToTransferred(file.name);
    observer_.Reached(Step::Moved, file.name);
    journal_.SetState(id, State::Done, moved);
    Report({Direction::Out, file.name, file.size,
            alreadyThere ? FileReport::Outcome::AlreadyThere : FileReport::Outcome::Sent, "to " + moved});
}

std::string Pass::MoveToTransferred(const std::string& name) {
    MakeFolder(Home("transferred"));
    for (int n = 1;; ++n) {
        const std::string target = n == 1 ? name : OtherName(name, n);
        if (RenameNoReplace(Home("unsent/") + name, Home("transferred/") + target)) {
            SyncFolder(Home("transferred"));
            SyncFolder(Home("unsent"));
            return "transferred/" + target;
        }
    }
}

// ---- Coming in ----------------------------------------------------------------------------

void Pass::ReceiveAll() {
    std::vector<RemoteFile> files = exchange_->List(s_.exchange.inbox);
    std::sort(files.begin(), files.end(), [](const RemoteFile& a, const RemoteFile& b) { return a.name < b.name; });
    std::uint64_t bytes = 0;
    for (const RemoteFile& f : files) bytes += f.size;
    observer_.Receiving(static_cast<int>(files.size()), bytes);
    for (const RemoteFile& remote : files) {
        if (StopAsked()) return;
        Receive(remote);
    }
}

void Pass::Receive(const RemoteFile& remote) {
    if (!remote.name.empty() && remote.name.front() == '.' && remote.name != "." && remote.name != "..")
        return Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Left,
                       "a hidden name: a file still being written, never taken"});
    if (const auto problem = NameProblem(remote.name))
        return Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Refused,
                       *problem + "; left on the exchange"});
    if (remote.size > s_.maxFileBytes)
        return Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Refused,
                       "larger than the limit of " + std::to_string(s_.maxFileBytes) +
                           " bytes (ExchangeMaxFileBytes); left on the exchange"});
    std::string sha256;
    const std::string hidden = Download(remote, sha256);
    observer_.Reached(Step::Downloaded, remote.name);
    if (const auto before = journal_.Received(sha256)) {
        RemoveFile(hidden);
        JournalEntry e;
        e.direction = Direction::In;
        e.remote = remote.name;
        e.local = before->local;
        e.size = remote.size;
        e.sha256 = e.remoteSha256 = sha256;
        e.state = State::Duplicate;
        journal_.Add(e);
        RemoveRemote(remote.name, sha256);
        return Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Duplicate,
                       "the same file came on " + before->started + " as " + before->local});
    }
    if (LooksLikeZip(hidden)) return DeliverZip(remote, hidden, sha256);
    DeliverXml(remote, hidden, sha256);
}

std::string Pass::Download(const RemoteFile& remote, std::string& sha256) {
    const std::string hidden = Home("unread/") + kHiddenPrefix + RandomHex() + ".part";
    AtomicFile file;
    file.OpenAt(hidden);
    Sha256 digest;
    try {
        const std::uint64_t got =
            exchange_->Get(s_.exchange.inbox, remote.name, s_.maxFileBytes, [&](std::string_view piece) {
                digest.Add(piece);
                file.Write(piece);
            });
        if (got != remote.size)
            throw ExchangeError(ExchangeError::Kind::Failed, remote.name + " came with " + std::to_string(got) +
                                                                 " bytes, the exchange listed " +
                                                                 std::to_string(remote.size));
        file.Finish();
    } catch (...) {
        file.Abandon();
        RemoveFile(hidden);
        throw;
    }
    sha256 = digest.Hex();
    return hidden;
}

void Pass::DeliverXml(const RemoteFile& remote, const std::string& hidden, const std::string& sha256) {
    const std::string bytes = ReadFileStart(hidden, remote.size + 1);
    if (const auto problem = xml::CheckWellFormed(bytes, remote.name))
        return KeepAside(remote, hidden, sha256, "not well-formed XML: " + problem->Reason());
    JournalEntry e;
    e.direction = Direction::In;
    e.remote = remote.name;
    e.local = "unread/" + remote.name;
    e.hidden = hidden.substr(s_.home.size());
    e.size = remote.size;
    e.sha256 = e.remoteSha256 = sha256;
    e.state = State::Arriving;
    const long long id = journal_.Add(e);
    const std::string local = Rename(id, hidden, remote.name, sha256);
    observer_.Reached(Step::Delivered, remote.name);
    RemoveRemote(remote.name, sha256);
    Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Delivered, "to " + local});
}

void Pass::DeliverZip(const RemoteFile& remote, const std::string& hidden, const std::string& sha256) {
    auto read = ReadZip(hidden, s_.maxFileBytes);
    if (auto* why = std::get_if<std::string>(&read)) return KeepAside(remote, hidden, sha256, *why);
    auto& entries = std::get<std::vector<ZipEntry>>(read);
    for (const ZipEntry& entry : entries) {
        if (!HasExtension(entry.name, "xml")) continue;
        if (const auto problem = xml::CheckWellFormed(entry.bytes, entry.name))
            return KeepAside(remote, hidden, sha256, entry.name + " is not well-formed XML: " + problem->Reason());
    }
    // Everything is checked: the other files first, then the messages in one commit.
    const std::string stem = remote.name.substr(0, remote.name.rfind('.'));
    std::vector<std::pair<long long, std::string>> arriving;
    std::vector<std::string> names;
    journal_.Begin();
    try {
        for (const ZipEntry& entry : entries) {
            JournalEntry e;
            e.direction = Direction::In;
            e.remote = remote.name;
            e.entry = entry.name;
            e.size = entry.bytes.size();
            e.sha256 = Sha256Hex(entry.bytes);
            e.remoteSha256 = sha256;
            if (!HasExtension(entry.name, "xml")) {
                MakeFolder(Home("attachments"));
                MakeFolder(Home("attachments/") + stem);
                e.local = "attachments/" + stem + "/" + entry.name;
                WriteFileAtomically(Home(e.local), entry.bytes);
                e.state = State::Attachment;
                journal_.Add(e);
                continue;
            }
            if (const auto before = journal_.Received(e.sha256)) {
                e.local = before->local;
                e.state = State::Duplicate;
                journal_.Add(e);
                continue;
            }
            const std::string part = Home("unread/") + kHiddenPrefix + RandomHex() + ".part";
            AtomicFile file;
            file.OpenAt(part);
            file.Write(entry.bytes);
            file.Finish();
            e.local = "unread/" + entry.name;
            e.hidden = part.substr(s_.home.size());
            e.state = State::Arriving;
            arriving.emplace_back(journal_.Add(e), part);
            names.push_back(entry.name);
        }
        journal_.Commit();
    } catch (...) {
        // The hidden files written so far are no one's now; the next pass clears them.
        journal_.Rollback();
        throw;
    }
    RemoveFile(hidden);
    for (std::size_t i = 0; i < arriving.size(); ++i)
        Rename(arriving[i].first, arriving[i].second, names[i], HashOfFile(arriving[i].second));
    observer_.Reached(Step::Delivered, remote.name);
    RemoveRemote(remote.name, sha256);
    Report({Direction::In, remote.name, remote.size, FileReport::Outcome::Delivered,
            std::to_string(names.size()) + " message(s) to unread/" +
                (entries.size() > names.size() ? ", other files to attachments/" + stem + "/" : "")});
}

void Pass::KeepAside(const RemoteFile& remote, const std::string& hidden, const std::string& sha256,
                     const std::string& why) {
    MakeFolder(Home("quarantine"));
    std::string target;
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
    RemoveRemote(remote.name, sha256);
    Report({Direction::In, remote.name, remote.size, FileReport::Outcome::KeptAside,
            why + "; kept aside as " + target});
}

// Gives the hidden file its own name in unread/, never over another file: the same bytes
// under that name are a duplicate, other bytes get another name.
std::string Pass::Rename(long long id, const std::string& hidden, const std::string& name,
                         const std::string& sha256) {
    for (int n = 1;; ++n) {
        const std::string local = "unread/" + (n == 1 ? name : OtherName(name, n));
        if (RenameNoReplace(hidden, Home(local))) {
            SyncFolder(Home("unread"));
            journal_.SetState(id, State::Delivered, local);
            return local;
        }
        if (HashOfFile(Home(local)) == sha256) {
            RemoveFile(hidden);
            journal_.SetState(id, State::Duplicate, local, "already in unread/");
            return local;
        }
    }
}

void Pass::RemoveRemote(const std::string& remote, const std::string& sha256) {
    exchange_->Remove(s_.exchange.inbox, {remote});
    observer_.Reached(Step::RemovedRemote, remote);
    journal_.MarkRemoteRemoved(remote, sha256);
}

// An address as it may be shown: without a password someone may have written into it.
std::string PublicAddress(const std::string& address) {
    const std::size_t scheme = address.find("://");
    const std::size_t at = address.find('@');
    if (scheme == std::string::npos || at == std::string::npos || at < scheme) return address;
    return address.substr(0, scheme + 3) + address.substr(at + 1);
}

}  // namespace

const char* OutcomeWord(FileReport::Outcome outcome) {
    static constexpr const char* kWords[] = {"sent", "sent (already there)", "received", "duplicate, dropped",
                                             "kept aside", "refused", "left"};
    return kWords[static_cast<int>(outcome)];
}

int PassSummary::ExitStatus() const {
    if (!stopped.empty() && !unreachable && !interrupted) return 2;
    if (unreachable || refused > 0 || keptAside > 0) return 1;
    return 0;
}

std::string PassSummary::Text() const {
    std::string text = std::to_string(sent) + " sent (" + std::to_string(bytesSent) + " bytes), " +
                       std::to_string(received) + " received (" + std::to_string(bytesReceived) + " bytes)";
    if (duplicates) text += ", " + std::to_string(duplicates) + " duplicate(s) dropped";
    if (keptAside) text += ", " + std::to_string(keptAside) + " kept aside";
    if (refused) text += ", " + std::to_string(refused) + " refused";
    if (left) text += ", " + std::to_string(left) + " hidden name(s) left";
    if (recovered) text += ", " + std::to_string(recovered) + " step(s) of an earlier pass finished";
    if (interrupted) text += "; stopped when asked";
    if (!stopped.empty()) text += "; stopped: " + stopped;
    return text;
}

Agent::Agent(AgentSettings settings, Connect connect) : settings_(std::move(settings)), connect_(std::move(connect)) {}

PassSummary Agent::Pass(PassObserver& observer, const std::atomic<bool>* stop) {
    PassSummary summary;
    const auto started = std::chrono::steady_clock::now();
    std::string where = PublicAddress(settings_.exchange.address);
    try {
        PassLock lock(settings_.home + ".transfer.lock");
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
    try {
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
        AppendToFile(settings_.home + "transfer.log",
                     Now() + " pass " + where + ": " + summary.Text() + " in " + elapsed + " s\n");
    } catch (const std::exception& e) {
        if (summary.stopped.empty()) summary.stopped = e.what();
    }
    return summary;
}

}  // namespace doz::transfer
