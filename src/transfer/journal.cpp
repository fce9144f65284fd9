/*
 * Keeps the transfer journal in an SQLite table, transfers, with one row per file carried and its
 * state stored as a word. A small Statement wrapper prepares each query, binds values in order and
 * steps it, turning any SQLite error into JournalError. Read maps the fixed kColumns order into a
 * JournalEntry. Add and SetState fill in the timestamps: a row gets its finished time on reaching
 * a final state, meaning any state except Sent or Arriving. Every lookup goes through Select,
 * which returns rows oldest first.
 */
#include "transfer/journal.h"

#include <sqlite3.h>

#include <array>
#include <ctime>

namespace doz::transfer {

namespace {

// Must follow the order of the State enum, because StateName and StateFrom convert by index:
// State::KeptAside, at index 5, is "kept aside". Reordering either list changes what every stored
// row means.
constexpr std::array<const char*, 8> kStates = {"sent",      "done",       "arriving", "delivered",
                                                "duplicate", "kept aside", "attachment", "lost"};

// An unknown word throws rather than being mapped to some state.
State StateFrom(const std::string& name) {
    for (std::size_t i = 0; i < kStates.size(); ++i)
        if (name == kStates[i]) return static_cast<State>(i);
    throw JournalError("Unknown state in the transfer journal: " + name);
}

// Read takes columns by position in this order, so any change here must be matched there.
constexpr const char* kColumns =
    "id, direction, remote, entry, local, hidden, size, sha256, remote_sha256, state, remote_removed, started, "
    "finished, note";

// One statement, bound and stepped to its end; rows handed to `row`.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) Fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(const std::string& text) {
        // Parameters are numbered from 1 in call order, so Bind calls must follow the ?
        // placeholders. SQLITE_TRANSIENT makes SQLite copy the text, so temporary strings may be
        // passed.
        if (sqlite3_bind_text(statement_, ++bound_, text.c_str(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            Fail();
        return *this;
    }
    Statement& Bind(long long number) {
        if (sqlite3_bind_int64(statement_, ++bound_, number) != SQLITE_OK) Fail();
        return *this;
    }
    // Returns true for each row and false once done. Any other result throws, including a busy
    // database after the busy timeout runs out.
    bool Step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail();
        return false;
    }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(statement_, column);
        // A NULL column reads as "".
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    long long Number(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    [[noreturn]] void Fail() const { throw JournalError(std::string("Transfer journal: ") + sqlite3_errmsg(db_)); }
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    int bound_ = 0;
};

JournalEntry Read(const Statement& s) {
    JournalEntry e;
    e.id = s.Number(0);
    // Any word other than "out" reads as In; the table's CHECK admits only 'out' and 'in'.
    e.direction = s.Text(1) == "out" ? Direction::Out : Direction::In;
    e.remote = s.Text(2);
    e.entry = s.Text(3);
    e.local = s.Text(4);
    e.hidden = s.Text(5);
    e.size = static_cast<std::uint64_t>(s.Number(6));
    e.sha256 = s.Text(7);
    e.remoteSha256 = s.Text(8);
    e.state = StateFrom(s.Text(9));
    e.remoteRemoved = s.Number(10) != 0;
    e.started = s.Text(11);
    e.finished = s.Text(12);
    e.note = s.Text(13);
    return e;
}

bool Final(State state) { return state != State::Sent && state != State::Arriving; }

}  // namespace

const char* StateName(State state) { return kStates[static_cast<std::size_t>(state)]; }

std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

Journal::Journal(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // On failure sqlite3_open_v2 may still return a handle that holds the message and must be
        // closed; a null handle means none could be allocated.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw JournalError("Cannot open the transfer journal " + path + ": " + why);
    }
    // Waits up to 10 seconds for another holder's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    // The journal may sit on a share: no write-ahead log, and every commit synced.
    Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
         "CREATE TABLE IF NOT EXISTS transfers ("
         " id INTEGER PRIMARY KEY, direction TEXT NOT NULL CHECK (direction IN ('out', 'in')),"
         " remote TEXT NOT NULL, entry TEXT NOT NULL DEFAULT '', local TEXT NOT NULL DEFAULT '',"
         " hidden TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL, sha256 TEXT NOT NULL,"
         " remote_sha256 TEXT NOT NULL, state TEXT NOT NULL, remote_removed INTEGER NOT NULL DEFAULT 0,"
         " started TEXT NOT NULL, finished TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '');"
         "CREATE INDEX IF NOT EXISTS transfers_sha256 ON transfers (direction, sha256);"
         "CREATE INDEX IF NOT EXISTS transfers_remote ON transfers (direction, remote);"
         // A received file is looked up by its own hash or its zip's, once for every file.
         "CREATE INDEX IF NOT EXISTS transfers_remote_sha256 ON transfers (direction, remote_sha256);");
}

Journal::~Journal() { sqlite3_close_v2(db_); }

void Journal::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Prefers sqlite3_exec's own message, which must be freed with sqlite3_free.
        const std::string why = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw JournalError("Transfer journal " + path_ + ": " + why);
    }
}

// IMMEDIATE takes the write lock at once, so a competing writer waits or fails at Begin rather
// than partway through.
void Journal::Begin() { Exec("BEGIN IMMEDIATE"); }
void Journal::Commit() { Exec("COMMIT"); }

long long Journal::Add(JournalEntry e) {
    if (e.started.empty()) e.started = Now();
    // A row written straight into a final state, such as Duplicate, gets a finished time equal to
    // started.
    if (Final(e.state) && e.finished.empty()) e.finished = e.started;
    Statement s(db_,
                "INSERT INTO transfers (direction, remote, entry, local, hidden, size, sha256, remote_sha256, state,"
                " remote_removed, started, finished, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.Bind(e.direction == Direction::Out ? "out" : "in")
        .Bind(e.remote)
        .Bind(e.entry)
        .Bind(e.local)
        .Bind(e.hidden)
        .Bind(static_cast<long long>(e.size))
        .Bind(e.sha256)
        .Bind(e.remoteSha256)
        .Bind(StateName(e.state))
        .Bind(e.remoteRemoved ? 1LL : 0LL)
        .Bind(e.started)
        .Bind(e.finished)
        .Bind(e.note);
    s.Step();
    // The new row's id, which is what SetState takes.
    return sqlite3_last_insert_rowid(db_);
}

void Journal::SetState(long long id, State state, const std::string& local, const std::string& note) {
    // An empty local or note keeps the stored value. finished is set to Now only for a final
    // state, so a row set back to Sent or Arriving keeps its old finished time. Each CASE takes
    // its value twice, hence the doubled Binds.
    Statement s(db_,
                "UPDATE transfers SET state = ?, local = CASE WHEN ? = '' THEN local ELSE ? END,"
                " note = CASE WHEN ? = '' THEN note ELSE ? END,"
                " finished = CASE WHEN ? THEN ? ELSE finished END WHERE id = ?");
    s.Bind(StateName(state)).Bind(local).Bind(local).Bind(note).Bind(note);
    s.Bind(Final(state) ? 1LL : 0LL).Bind(Now()).Bind(id);
    s.Step();
}

// Matches on name and remote hash together, so a later file with the same name but different bytes
// stays unmarked.
void Journal::MarkRemoteRemoved(const std::string& remote, const std::string& remoteSha256) {
    Statement s(db_,
                "UPDATE transfers SET remote_removed = 1 WHERE direction = 'in' AND remote = ? AND remote_sha256 = ?");
    s.Bind(remote).Bind(remoteSha256);
    s.Step();
}

std::vector<JournalEntry> Journal::Select(const std::string& where, const std::vector<std::string>& values) {
    // `where` is pasted into the SQL text; only `values` go through binding.
    Statement s(db_, std::string("SELECT ") + kColumns + " FROM transfers WHERE " + where + " ORDER BY id");
    for (const std::string& v : values) s.Bind(v);
    std::vector<JournalEntry> rows;
    while (s.Step()) rows.push_back(Read(s));
    return rows;
}

std::optional<JournalEntry> Journal::Received(const std::string& sha256) {
    // One indexed look-up for each hash column: SQLite scans the table for the two as one OR.
    for (const char* column : {"sha256", "remote_sha256"}) {
        // Only arriving, delivered and kept-aside rows count. A hash seen only in Duplicate,
        // Attachment or Lost rows does not make a new file a duplicate.
        auto rows = Select(std::string("direction = 'in' AND ") + column +
                               " = ? AND state IN ('arriving', 'delivered', 'kept aside')",
                           {sha256});
        if (!rows.empty()) return rows.front();
    }
    return std::nullopt;
}

std::vector<JournalEntry> Journal::SentAs(const std::string& remote) {
    return Select("direction = 'out' AND remote = ?", {remote});
}

std::vector<JournalEntry> Journal::Unfinished() {
    // AND binds tighter than OR: this selects every Sent or Arriving row, plus received rows not
    // yet removed from the exchange.
    return Select("state IN ('sent', 'arriving') OR (direction = 'in' AND remote_removed = 0)", {});
}

std::vector<JournalEntry> Journal::History(std::optional<int> most) {
    if (!most) return Select("1", {});
    // Example: with a largest id of 120 and most 10, the bound text "10" is taken as a number,
    // giving ids 111 to 120. Gaps in the ids mean fewer rows.
    auto rows = Select("id > (SELECT COALESCE(MAX(id), 0) FROM transfers) - ?", {std::to_string(*most)});
    return rows;
}

}  // namespace doz::transfer
