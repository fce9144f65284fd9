#pragma once
// The one shared job-database connection and the operations every procedure uses
// to reach it: open on first use, reopen when found closed, record sets, statements.
// A database that cannot be opened gives none or false (LastFailure says why); the
// Require* calls throw it as a Failure; a failing statement throws its Failure.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/path_style.h"
#include "db/connection.h"
#include "db/recordset.h"
#include "settings/connection_string.h"

namespace doz::settings {
class Registry;
}

namespace doz::db {

class DbAccess {
public:
    DbAccess(settings::Registry& registry, std::function<std::string()> computerName, PathStyle style);

    // Opens a new connection from the settings, replacing the old one. Failures are kept
    // (LastFailure) and make it return false.
    bool OpenConnection();
    bool DBConnect();
    // The open connection, or none when it cannot be opened.
    std::shared_ptr<Connection> GetConnection();
    // The same for work that cannot go on without it: a database that cannot be opened
    // is a failure (Unavailable), for the caller's trap.
    std::shared_ptr<Connection> RequireConnection();
    // Drops the connection; the next operation opens a new one.
    void Drop() { DBConn.reset(); }

    // A client-side record set, or none when the database cannot be opened (LastFailure
    // says why; telling the user is the caller's).
    std::optional<Recordset> Query(const std::string& sql, const Params& params = {},
                                   CursorType cursor = CursorType::Keyset,
                                   LockType lock = LockType::BatchOptimistic, bool disconnect = false,
                                   bool reconnect = false);

    // Executes one statement. The four transaction statements are passed over (none);
    // a database that cannot be opened gives none; otherwise the rows it returned
    // (a record set without fields when it returned none).
    std::optional<Recordset> DBExecute(const std::string& sql, const Params& params = {},
                                       long long* recordsAffected = nullptr);

    // The failure of the last attempt to open the database.
    const std::optional<Failure>& LastFailure() const { return lastFailure_; }
    // Why the database cannot be used: that failure, which tells the user what to mend,
    // or a plain one when there is none.
    Failure Unavailable() const;
    // The connection values as last read ("lpc:(local)" may have replaced the server).
    const settings::ConnectionValues& Values() const { return values_; }
    // The PostgreSQL values as last read, without the password.
    const settings::PostgresValues& Postgres() const { return postgres_; }
    // "sqlite", "odbc" or "postgresql", as the DatabaseEngine setting chose at the last open.
    const std::string& Engine() const { return engine_; }
    // Where the SQLite job database is, when that engine is used.
    const std::string& DatabaseFile() const { return databaseFile_; }

private:
    bool IsOpen() const { return DBConn && DBConn->IsOpen(); }

    settings::Registry& registry_;
    std::function<std::string()> computerName_;
    PathStyle style_;
    std::shared_ptr<Connection> DBConn;
    settings::ConnectionValues values_;
    settings::PostgresValues postgres_;
    std::string engine_;
    std::string databaseFile_;
    std::optional<Failure> lastFailure_;
};

// The SQLite file named by a DatabaseName setting: a relative name resolves against DefaultPath.
std::string SqliteFileFor(PathStyle style, const std::string& databaseName, const std::string& defaultPath);

}  // namespace doz::db
