/*
 * Keeps the one job-database connection and opens it from registry settings on demand.
 * OpenConnection reads the engine choice and then either builds a SQLite file path or builds an
 * ODBC connection string; it records any failure in lastFailure_ rather than throwing. DBConnect,
 * GetConnection and RequireConnection reopen only when the connection is missing or closed, and
 * Query and DBExecute go through DBConnect before each call. The passwords read from settings are
 * wiped after every open attempt, whether it succeeded or not.
 */
#include "db/db_access.h"

#include <algorithm>

#include "core/text.h"
#include "settings/registry.h"

namespace doz::db {

DbAccess::DbAccess(settings::Registry& registry, std::function<std::string()> computerName, PathStyle style)
    : registry_(registry), computerName_(std::move(computerName)), style_(style) {}

// On Posix only a leading '/' makes a name absolute. Otherwise a name of two or more characters
// counts when it has a drive colon at index 1 or starts with a backslash. For example, "jobs.db"
// with DefaultPath "/data" is joined, while "/srv/jobs.db" is kept as is.
std::string SqliteFileFor(PathStyle style, const std::string& databaseName, const std::string& defaultPath) {
    const bool absolute = style == PathStyle::Posix
                              ? StartsWithIgnoreCase(databaseName, "/")
                              : (databaseName.size() > 1 && (databaseName[1] == ':' || databaseName[0] == '\\'));
    return absolute ? databaseName : JoinPath(style, defaultPath, databaseName);
}

namespace {
// Zeroing the characters before clear matters because clear alone leaves the old bytes in the
// string's buffer.
void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// Opens through ODBC and wipes the connection string, which holds the password, either way.
std::shared_ptr<Connection> OpenOdbcWiping(std::string& connectionString) {
    // Both paths wipe the text: the success path once the connection exists, and the failure path
    // before the exception is rethrown unchanged.
    try {
        auto connection = Connection::OpenOdbc(connectionString);
        Wipe(connectionString);
        return connection;
    } catch (...) {
        Wipe(connectionString);
        throw;
    }
}
}  // namespace

bool DbAccess::OpenConnection() {
    // Resetting first means a failed open leaves no connection behind, and clearing lastFailure_
    // makes LastFailure describe this attempt only.
    DBConn.reset();
    lastFailure_.reset();
    try {
        values_ = settings::ReadConnectionValues(registry_);
        // The value is trimmed and lowered, so " ODBC " selects odbc; an empty or missing setting
        // falls to SQLite below.
        engine_ = ToLower(Trim(settings::GetSplashSetting(registry_, "DatabaseEngine", "", true)));
        if (engine_.empty() || engine_ == "sqlite") {
            engine_ = "sqlite";
            const std::string defaultPath =
                settings::GetSplashSetting(registry_, "DefaultPath", DefaultPathDefault(style_), false);
            databaseFile_ = SqliteFileFor(style_, values_.databaseName, defaultPath);
            DBConn = Connection::OpenSqlite(databaseFile_, false);
        } else if (engine_ == "odbc") {
            const auto driver = settings::ChooseDriver(settings::ReadCurrentVersion(registry_),
                                                       settings::ReadUseNativeClient(registry_));
            // The computer name is asked for at every open, not once at construction.
            std::string cs = settings::BuildConnectionString(values_, driver, computerName_());
            DBConn = OpenOdbcWiping(cs);
        } else if (engine_ == "postgresql") {
            postgres_ = settings::ReadPostgresValues(registry_);
            std::string cs = settings::BuildPostgresConnectionString(postgres_);
            DBConn = OpenOdbcWiping(cs);
        } else {
            // The throw lands in the Failure handler below, so an unknown engine is reported
            // through LastFailure like any other open failure.
            throw Failure(failure::kDatabase, "The DatabaseEngine setting \"" + engine_ +
                                                  "\" names no engine this module knows (sqlite, odbc, postgresql).");
        }
    } catch (const Failure& f) {
        lastFailure_ = f;
        DBConn.reset();
    } catch (const std::exception& e) {
        // Any other standard exception becomes a database Failure carrying its own text, so
        // LastFailure always holds one type.
        lastFailure_ = Failure(failure::kDatabase, e.what());
        DBConn.reset();
    }
    // The passwords stay only in the connection.
    Wipe(values_.password);
    Wipe(postgres_.password);
    // IsOpen checks the connection's own state too, not only that a connection object was made.
    return IsOpen();
}

bool DbAccess::DBConnect() {
    // An open connection is reused untouched; only a missing or closed one triggers a fresh
    // OpenConnection.
    if (!IsOpen()) OpenConnection();
    return IsOpen();
}

std::shared_ptr<Connection> DbAccess::GetConnection() { return DBConnect() ? DBConn : nullptr; }

std::optional<Recordset> DbAccess::Query(const std::string& sql, const Params& params, CursorType cursor,
                                        LockType lock, bool disconnect, bool reconnect) {
    // reconnect drops the current connection, so DBConnect below opens a new one from the settings
    // as they are now.
    if (reconnect) Drop();
    if (!DBConnect()) return std::nullopt;
    // Failures of the query itself are not caught here; they reach the caller.
    Recordset rs = DBConn->Query(sql, params, cursor, lock);
    if (disconnect) rs.Disconnect();
    return rs;
}

Failure DbAccess::Unavailable() const {
    return lastFailure_ ? *lastFailure_ : Failure(failure::kDatabase, "The job database cannot be opened.");
}

std::shared_ptr<Connection> DbAccess::RequireConnection() {
    auto connection = GetConnection();
    if (!connection) throw Unavailable();
    return connection;
}

std::optional<Recordset> DbAccess::DBExecute(const std::string& sql, const Params& params,
                                             long long* recordsAffected) {
    // This layer runs no transaction statements: each statement commits by itself.
    // Transactions belong to the connection object (BeginTrans, CommitTrans).
    if (sql == "COMMIT TRANSACTION" || sql == "BEGIN TRANSACTION" || sql == "ROLLBACK TRANSACTION" || sql == "COMMIT")
        return std::nullopt;
    // The four texts above are compared exactly, so a lower-case or differently spaced transaction
    // statement is not passed over and runs on the connection.
    if (!DBConnect()) return std::nullopt;
    long long affected = 0;
    // Run fills affected, which is copied out only when the caller passed a place for it.
    Recordset rs = DBConn->Run(sql, params, &affected);
    if (recordsAffected) *recordsAffected = affected;
    return rs;
}

}  // namespace doz::db
