/*
 * Builds job databases from the schema and row scripts compiled into the module, and copies one
 * job database into another. JobTables works out the table list once, by scanning the embedded
 * SQLite schema. TableExists, RowCount and TablesWithRows check the live database against that
 * list. InitJobDatabase and CopyJobDatabase both refuse a target with rows before they open a
 * transaction on it. They then create the tables only when none exist, so a partly made schema is
 * refused rather than completed. Each writing function commits once, after its last step has
 * succeeded.
 */
#include "hosting/job_database.h"

#include <cctype>

#include "core/embedded_data.h"
#include "core/failure.h"
#include "core/text.h"
#include "db/recordset.h"

namespace doz::hosting {

namespace {
// Looks up a file compiled into the module; an absent path throws kFileNotFound rather than
// returning empty text, so callers can run the result directly.
std::string_view Embedded(std::string_view path) {
    const auto bytes = data::Find(path);
    if (!bytes) throw Failure(failure::kFileNotFound, "The module was built without " + std::string(path));
    return *bytes;
}

// Both sides are lowercased, so the name matches whatever case the schema used. On engines other
// than SQLite only the current schema is searched, so a table of that name in another schema does
// not count.
bool TableExists(db::Connection& connection, const std::string& table) {
    const std::string sql =
        connection.EngineName() == "sqlite"
            ? "select count(*) from sqlite_master where type = 'table' and lower(name) = ?"
            : "select count(*) from information_schema.tables where table_schema = current_schema() and "
              "lower(table_name) = ?";
    return connection.Scalar(sql, {Value(ToLower(table))}).AsInteger() > 0;
}

long long RowCount(db::Connection& connection, const std::string& table) {
    // Table names come from our own schema, never from outside input.
    return connection.Scalar("select count(*) from " + table).AsInteger();
}

// Leaves the tables as they are when every one is there (and empty, as checked before).
void EnsureJobTables(db::Connection& connection) {
    // Counts how many listed tables exist: all of them means the schema is reused, none means it
    // is created, and any count in between is refused, e.g. 3 present out of 10 throws
    // DatabaseNotEmpty.
    int present = 0;
    for (const std::string& table : JobTables()) present += TableExists(connection, table) ? 1 : 0;
    if (present == static_cast<int>(JobTables().size())) return;
    if (present > 0)
        throw DatabaseNotEmpty("The database holds some of the job tables but not all; give an empty database.");
    CreateJobTables(connection);
}

// Names every filled table with its count, comma separated, e.g. table A with 2 rows and B with 5
// give "A 2, B 5" in the message.
void RefuseRows(db::Connection& connection) {
    const auto filled = TablesWithRows(connection);
    if (filled.empty()) return;
    std::string list;
    for (const auto& [table, rows] : filled) list += (list.empty() ? "" : ", ") + table + " " + std::to_string(rows);
    throw DatabaseNotEmpty("The database already holds rows (" + list + "); it was left as it is.");
}
}  // namespace

// Built once, on the first call: after each "CREATE TABLE " the following letters, digits and
// underscores are read as the name. The schema must therefore write each statement in that exact
// case, with a bare name directly after it.
const std::vector<std::string>& JobTables() {
    static const std::vector<std::string> tables = [] {
        std::vector<std::string> names;
        const std::string_view schema = Embedded("data/schema/sqlite.sql");
        constexpr std::string_view kCreate = "CREATE TABLE ";
        // Searching again from at + 1 moves past the current match, so each statement is read
        // once.
        for (std::size_t at = schema.find(kCreate); at != std::string_view::npos;
             at = schema.find(kCreate, at + 1)) {
            std::size_t end = at + kCreate.size();
            while (end < schema.size() && (std::isalnum(static_cast<unsigned char>(schema[end])) || schema[end] == '_'))
                ++end;
            names.emplace_back(schema.substr(at + kCreate.size(), end - at - kCreate.size()));
        }
        return names;
    }();
    return tables;
}

// Any engine name other than "sqlite" gets the PostgreSQL schema, followed by its procedures
// script.
void CreateJobTables(db::Connection& connection) {
    if (connection.EngineName() == "sqlite") {
        connection.ExecuteScript(Embedded("data/schema/sqlite.sql"));
        return;
    }
    connection.ExecuteScript(Embedded("data/schema/postgresql.sql"));
    // SQLite has no stored procedures: the module carries its own for that engine.
    connection.ExecuteScript(Embedded("data/schema/postgresql_procedures.sql"));
}

// Both scripts run in one transaction: first the same shop script InitJobDatabase runs, then the
// demo rows; nothing is committed unless both succeed.
void LoadDemoRows(db::Connection& connection) {
    db::Transaction t(connection);
    connection.ExecuteScript(Embedded("data/schema/shop.sql"));
    connection.ExecuteScript(Embedded("data/demo/demo.sql"));
    t.Commit();
}

// Tables missing from the database are skipped rather than listed with 0, so an empty result means
// no listed table holds rows.
std::vector<std::pair<std::string, long long>> TablesWithRows(db::Connection& connection) {
    std::vector<std::pair<std::string, long long>> filled;
    for (const std::string& table : JobTables())
        if (TableExists(connection, table))
            if (const long long rows = RowCount(connection, table); rows > 0) filled.emplace_back(table, rows);
    return filled;
}

// The rows check runs before the transaction opens, so a refused database sees no writes at all;
// the shop's row always takes cinfo_id 1.
void InitJobDatabase(db::Connection& connection, const std::string& shopName, const std::string& shopAbn) {
    RefuseRows(connection);
    db::Transaction t(connection);
    EnsureJobTables(connection);
    connection.ExecuteScript(Embedded("data/schema/shop.sql"));
    connection.Execute("insert into CINFO (cinfo_id, name, abn) values (1, ?, ?)", {Value(shopName), Value(shopAbn)});
    t.Commit();
}

// The source is only read; each insert names exactly the columns the source recordset has, so the
// target must have every one of them.
std::vector<std::pair<std::string, long long>> CopyJobDatabase(db::Connection& from, db::Connection& to) {
    RefuseRows(to);
    std::vector<std::pair<std::string, long long>> copied;
    db::Transaction t(to);
    EnsureJobTables(to);
    for (const std::string& table : JobTables()) {
        if (!TableExists(from, table)) {
            // A database made before the module's own tables existed has none to copy.
            copied.emplace_back(table, 0);
            continue;
        }
        db::Recordset rows = from.Query("select * from " + table, {}, db::CursorType::ForwardOnly,
                                        db::LockType::ReadOnly);
        std::string columns, marks;
        // For fields a, b and c this builds "a, b, c" and "?, ?, ?".
        for (int i = 0; i < rows.FieldCount(); ++i) {
            columns += (i ? ", " : "") + rows.FieldAt(i).name;
            marks += i ? ", ?" : "?";
        }
        const std::string insert = "insert into " + table + " (" + columns + ") values (" + marks + ")";
        long long count = 0;
        // The count advances with each row, so it can be compared with the target's row count
        // afterwards.
        for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext(), ++count) {
            db::Params values;
            for (int i = 0; i < rows.FieldCount(); ++i) values.push_back(rows.Get(i));
            to.Execute(insert, values);
        }
        copied.emplace_back(table, count);
    }
    if (to.EngineName() != "sqlite") {
        // Rows keep their ids, so the next id each identity hands out must come after them.
        db::Recordset identities = to.Query(
            "select table_name, column_name from information_schema.columns where table_schema = current_schema() "
            "and is_identity = 'YES'",
            {}, db::CursorType::ForwardOnly, db::LockType::ReadOnly);
        for (identities.MoveFirst(); !identities.Eof(); identities.MoveNext())
            to.AdvanceIdentity(identities.Get(0).AsText(), identities.Get(1).AsText());
    }
    // Tables missing at the source were recorded as 0, so their newly created copies must be empty
    // too; any mismatch throws before Commit.
    for (const auto& [table, rows] : copied)
        if (const long long there = RowCount(to, table); there != rows)
            throw Failure(failure::kDatabase, "The copy of " + table + " holds " + std::to_string(there) +
                                                  " rows instead of " + std::to_string(rows) + "; nothing was kept.");
    t.Commit();
    return copied;
}

}  // namespace doz::hosting
