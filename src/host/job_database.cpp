/*
 * Runs SQL scripts embedded in the module against a connection, to create the job tables and to
 * add the demo rows.
 */
#include "host/job_database.h"

#include "core/embedded_data.h"
#include "core/failure.h"

namespace doz::host {

namespace {
std::string_view Embedded(std::string_view path) {
    const auto bytes = data::Find(path);
    // A script that was not embedded throws kFileNotFound instead of yielding an empty view.
    if (!bytes) throw Failure(failure::kFileNotFound, "The module was built without " + std::string(path));
    return *bytes;
}
}  // namespace

void CreateJobTables(db::Connection& connection) {
    // Any engine name other than "sqlite" gets the PostgreSQL scripts.
    if (connection.EngineName() == "sqlite") {
        connection.ExecuteScript(Embedded("data/schema/sqlite.sql"));
        return;
    }
    connection.ExecuteScript(Embedded("data/schema/postgresql.sql"));
    // SQLite has no stored procedures: the module carries its own for that engine.
    connection.ExecuteScript(Embedded("data/schema/postgresql_procedures.sql"));
}

void LoadDemoRows(db::Connection& connection) {
    db::Transaction t(connection);
    connection.ExecuteScript(Embedded("data/demo/demo.sql"));
    t.Commit();
}

}  // namespace doz::host
