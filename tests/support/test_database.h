#pragma once
// A fresh, empty job database for one test on a real engine: SQLite in a temporary
// folder, or a new PostgreSQL database reached through ODBC when DOZ_TEST_PG holds
// the connection string of a test server (scripts/test starts one).
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "support/temp_dir.h"

namespace doz::test {

// "sqlite" always; "postgresql" when a test server is configured. With DOZ_REQUIRE_PG
// set and no server, the run fails instead of quietly testing one engine.
std::vector<std::string> TestEngines();

class TestDatabase {
public:
    explicit TestDatabase(const std::string& engine);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    db::Connection& Conn() { return *connection_; }
    std::shared_ptr<db::Connection> Shared() { return connection_; }
    // A second, independent connection to the same database.
    std::shared_ptr<db::Connection> OpenAnother() const;
    // The ODBC connection string of the PostgreSQL database ("" on SQLite).
    const std::string& ConnectionString() const { return pgConnection_; }
    const std::string& Engine() const { return engine_; }
    // Creates the host job tables from the schema file for this engine.
    void LoadSchema();
    // Loads the demo rows as well.
    void LoadDemoData();
    const std::string& SqlitePath() const { return sqlitePath_; }

private:
    std::string engine_;
    TempDir dir_;
    std::string sqlitePath_;
    std::string pgDatabase_;
    std::string pgConnection_;
    std::shared_ptr<db::Connection> connection_;
};

}  // namespace doz::test
