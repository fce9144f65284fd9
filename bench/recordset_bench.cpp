// The record set against the plain SQLite C API doing the same work on the same file.
// Each "/ours" benchmark has a "/floor" twin; bench/run prints their ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/recordset.h"

namespace {

namespace fs = std::filesystem;
using doz::Value;
using doz::db::Connection;
using doz::db::Recordset;

// The update twins rewrite all of these rows in every iteration, and the load twins read the
// larger table each time, so each pair works on one table size.
constexpr int kUpdateRows = 10'000;
constexpr int kLoadRows = 100'000;

// Prints which step failed and SQLite's message for the connection, or "?" when no connection is
// given (the record-set checks pass nullptr), then aborts so a failed step never yields a timing.
[[noreturn]] void Die(sqlite3* db, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "?");
    std::abort();
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(db, sql);
}

sqlite3* OpenRaw(const std::string& path) {
    sqlite3* db = nullptr;
    // Opened as ours is: one thread per connection, no SQLite locking.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        Die(db, "open");
    sqlite3_busy_timeout(db, 10000);
    return db;
}

// A length of -1 makes SQLite read the statement up to its terminating NUL; a failed prepare
// aborts and names the SQL.
sqlite3_stmt* PrepareRaw(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Die(db, sql);
    return st;
}

// One folder of database files for the whole run, removed at exit.
class Scratch {
public:
    // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the folder, so the
    // pattern must be a writable string and dir_ is taken from it afterwards.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "doz-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir_ = pattern;
    }
    ~Scratch() {
        // The error_code overload reports a failed removal instead of throwing from the destructor
        // at exit.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A job-items table of `rows` rows in its own file, made once per name.
    std::string Database(const std::string& name, int rows) {
        const fs::path path = dir_ / name;
        // An existing file is returned without checking its row count, so a name must always be
        // asked for with the same count; load.db serves both load twins with kLoadRows.
        if (fs::exists(path)) return path.string();
        sqlite3* db = OpenRaw(path.string());
        Exec(db,
             "CREATE TABLE quote2 (itemid INTEGER PRIMARY KEY, qtnno TEXT, seq_no INTEGER, descr TEXT, "
             "price DOUBLE, qty INTEGER, tosend TEXT, delitem BOOLEAN)");
        // One transaction for all inserts, so the rows reach the file once at COMMIT rather than
        // one commit per row.
        Exec(db, "BEGIN");
        sqlite3_stmt* ins = PrepareRaw(db, "INSERT INTO quote2 VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= rows; ++i) {
            char qtnno[32], descr[64];
            // Forty consecutive ids share a quote number and seq_no counts within it: i = 39 gives
            // Q100000 with seq_no 40, and i = 40 gives Q100001 with seq_no 1.
            std::snprintf(qtnno, sizeof qtnno, "Q%d", 100000 + i / 40);
            std::snprintf(descr, sizeof descr, "Front bumper bar cover, left hand side %d", i);
            sqlite3_bind_int64(ins, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the buffers, which are overwritten on the next
            // row; the literal "N" lives for the whole program and can be bound as static.
            sqlite3_bind_text(ins, 2, qtnno, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 3, i % 40 + 1);
            sqlite3_bind_text(ins, 4, descr, -1, SQLITE_TRANSIENT);
            // Prices run from 12.5 to 1008.5, for example i = 1000 gives 12.5 + 3 = 15.5;
            // quantities run from 1 to 4.
            sqlite3_bind_double(ins, 5, 12.5 + i % 997);
            sqlite3_bind_int64(ins, 6, i % 4 + 1);
            sqlite3_bind_text(ins, 7, "N", -1, SQLITE_STATIC);
            sqlite3_bind_int(ins, 8, 0);
            if (sqlite3_step(ins) != SQLITE_DONE) Die(db, "insert");
            // Reset readies the statement for the next row; the old bindings stay but are all
            // replaced before the next step.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        Exec(db, "COMMIT");
        sqlite3_close_v2(db);
        return path.string();
    }

private:
    fs::path dir_;
};

Scratch& TheScratch() {
    // Built on the first call, whichever benchmark runs first, and destroyed at program exit,
    // which removes every database file.
    static Scratch scratch;
    return scratch;
}

// Every round writes values the rows do not hold yet, in both twins alike.
long NextRound() {
    // One counter serves every benchmark in the process, so a later round never repeats an earlier
    // round's price: each round adds 0.25, so itemid 1000 in round 3 gets 3 + 0.75 = 3.75.
    static long round = 0;
    return ++round;
}
double PriceOf(long long itemid, long round) { return static_cast<double>(itemid % 997) + 0.25 * static_cast<double>(round); }
// Odd rounds write "Y" and even rounds "N"; the rows start as "N".
const char* FlagOf(long round) { return round % 2 ? "Y" : "N"; }

void UpdateBatchOurs(benchmark::State& state) {
    const auto conn = Connection::OpenSqlite(TheScratch().Database("update_ours.db", kUpdateRows));
    Recordset rs;
    for (auto _ : state) {
        // The query and the edits run with the timer paused, so only UpdateBatch, the writing of
        // the pending rows, is measured against the floor's updates.
        state.PauseTiming();
        rs = conn->Query("SELECT * FROM quote2");
        const int itemid = rs.FieldIndex("itemid"), price = rs.FieldIndex("price"), tosend = rs.FieldIndex("tosend");
        const long round = NextRound();
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
            rs.Set(price, Value(PriceOf(rs.Get(itemid).AsInteger(), round)));
            rs.Set(tosend, Value(FlagOf(round)));
        }
        // Every row must be pending before timing resumes, or the timed write would cover fewer
        // rows than the floor twin.
        if (rs.PendingCount() != kUpdateRows) Die(nullptr, "not every row was changed");
        state.ResumeTiming();

        rs.UpdateBatch();
    }
    // After the last round, UpdateBatch must have left no row pending.
    if (rs.PendingCount() != 0) Die(nullptr, "rows left pending");
    state.SetLabel(std::to_string(kUpdateRows) + " rows");
}

void UpdateBatchFloor(benchmark::State& state) {
    sqlite3* db = OpenRaw(TheScratch().Database("update_floor.db", kUpdateRows));
    // The ids are read once, outside the timed loop, just as the ours twin reads its rows with the
    // timer paused.
    std::vector<long long> ids;
    sqlite3_stmt* sel = PrepareRaw(db, "SELECT itemid FROM quote2");
    while (sqlite3_step(sel) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(sel, 0));
    sqlite3_finalize(sel);
    sqlite3_stmt* upd = PrepareRaw(db, "UPDATE quote2 SET price = ?, tosend = ? WHERE itemid = ?");
    for (auto _ : state) {
        const long round = NextRound();
        const char* flag = FlagOf(round);
        // IMMEDIATE takes the write lock at BEGIN, so every update in the round runs in one
        // transaction.
        Exec(db, "BEGIN IMMEDIATE");
        for (long long id : ids) {
            sqlite3_bind_double(upd, 1, PriceOf(id, round));
            sqlite3_bind_text(upd, 2, flag, 1, SQLITE_STATIC);
            sqlite3_bind_int64(upd, 3, id);
            // Each id must match exactly one row; the length 1 fits both one-character flags.
            if (sqlite3_step(upd) != SQLITE_DONE || sqlite3_changes(db) != 1) Die(db, "update");
            sqlite3_reset(upd);
        }
        Exec(db, "COMMIT");
    }
    sqlite3_finalize(upd);
    sqlite3_close_v2(db);
    state.SetLabel(std::to_string(kUpdateRows) + " rows");
}

void LoadOurs(benchmark::State& state) {
    const auto conn = Connection::OpenSqlite(TheScratch().Database("load.db", kLoadRows));
    for (auto _ : state) {
        // The whole query is timed: reading the rows and building the record set.
        Recordset rs = conn->Query("SELECT * FROM quote2");
        if (rs.RecordCount() != kLoadRows) Die(nullptr, "short read");
        benchmark::DoNotOptimize(rs);
    }
    state.SetLabel(std::to_string(kLoadRows) + " rows");
}

// What any consumer of the rows needs at the least: typed columns, text copied out.
struct ItemRow {
    // The fields follow the column order of quote2 as Scratch::Database creates it, which
    // LoadFloor reads by position 0 to 7.
    long long itemid;
    std::string qtnno;
    long long seqNo;
    std::string descr;
    double price;
    long long qty;
    std::string tosend;
    bool delitem;
};

std::string TextAt(sqlite3_stmt* st, int i) {
    // A SQL NULL gives a null pointer and an empty string; the byte count taken after the text
    // keeps any embedded NUL bytes.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

void LoadFloor(benchmark::State& state) {
    sqlite3* db = OpenRaw(TheScratch().Database("load.db", kLoadRows));
    sqlite3_stmt* st = PrepareRaw(db, "SELECT * FROM quote2");
    for (auto _ : state) {
        // A new vector every iteration, so allocation is counted as it is for the record set.
        std::vector<ItemRow> rows;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            rows.push_back(ItemRow{sqlite3_column_int64(st, 0), TextAt(st, 1), sqlite3_column_int64(st, 2),
                                   TextAt(st, 3), sqlite3_column_double(st, 4), sqlite3_column_int64(st, 5),
                                   TextAt(st, 6), sqlite3_column_int(st, 7) != 0});
        }
        // The loop stops at the first result that is not a row; anything but SQLITE_DONE is a
        // failure.
        if (rc != SQLITE_DONE) Die(db, "select");
        sqlite3_reset(st);
        if (rows.size() != kLoadRows) Die(nullptr, "short read");
        // Together these keep the compiler from dropping the rows as unused.
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    state.SetLabel(std::to_string(kLoadRows) + " rows");
}

// Real time: the commit waits for the disk, and that wait is part of the cost.
BENCHMARK(UpdateBatchOurs)->Name("UpdateBatch/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(UpdateBatchFloor)->Name("UpdateBatch/floor")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Both load twins read the same load.db, made by whichever of them runs first.
BENCHMARK(LoadOurs)->Name("Load/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LoadFloor)->Name("Load/floor")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
