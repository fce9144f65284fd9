#pragma once
// The agent's own record of every file it carried, kept in a small SQLite file in the
// mailbox home (never the job database). A row is written before the step it makes
// final, so after a crash the next pass sees what was half done and finishes it; the
// content hashes are what keep a received file from reaching unread/ twice.
// Failures: thrown as JournalError.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace doz::transfer {

class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Direction { Out, In };

// out: Sent (on the exchange under its name, still in unsent/), Done (moved to transferred/).
// in:  Arriving (whole under a hidden name in unread/), Delivered (under its own name),
//      Duplicate (the same bytes were delivered before), KeptAside (in quarantine/),
//      Attachment (a zip's other file, under attachments/), Lost (gone before delivery).
enum class State { Sent, Done, Arriving, Delivered, Duplicate, KeptAside, Attachment, Lost };

const char* StateName(State state);

struct JournalEntry {
    long long id = 0;
    Direction direction = Direction::Out;
    // The file's name on the exchange (the package's own name going out).
    std::string remote;
    // For a file from a received zip: its name inside the zip.
    std::string entry;
    // Where it is here, relative to the mailbox home ("transferred/x.zip", "unread/x.xml").
    std::string local;
    // While Arriving: the hidden file, relative to the home, that becomes `local`.
    std::string hidden;
    std::uint64_t size = 0;
    std::string sha256;
    // The remote file's own hash: a zip's, for its entries; the file's otherwise.
    std::string remoteSha256;
    State state = State::Sent;
    // Received: whether the file is gone from the exchange.
    bool remoteRemoved = false;
    std::string started, finished;
    std::string note;
};

class Journal {
public:
    // Opens the journal, making it when it is not there.
    explicit Journal(const std::string& path);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Rows written between these commit together (and are synced) or not at all.
    void Begin();
    void Commit();

    long long Add(JournalEntry entry);
    void SetState(long long id, State state, const std::string& local = {}, const std::string& note = {});
    // Every received row of that remote file: gone from the exchange now.
    void MarkRemoteRemoved(const std::string& remote, const std::string& remoteSha256);

    // A received file with these bytes that reached unread/ or quarantine/ before.
    std::optional<JournalEntry> Received(const std::string& sha256);
    // The rows of packages sent under that name.
    std::vector<JournalEntry> SentAs(const std::string& remote);
    // What a crash may have left: out rows still Sent, in rows Arriving, and received rows
    // still on the exchange.
    std::vector<JournalEntry> Unfinished();
    // Every row, oldest first; the last `most` when given.
    std::vector<JournalEntry> History(std::optional<int> most = std::nullopt);

private:
    std::vector<JournalEntry> Select(const std::string& where, const std::vector<std::string>& values);
    void Exec(const std::string& sql);
    sqlite3* db_ = nullptr;
    std::string path_;
};

// The local time now as the journal and the log write it: "2026-12-13 17:40:02".
std::string Now();

}  // namespace doz::transfer
