#include "support/test_database.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "core/text.h"
#include "host/job_database.h"

namespace doz::test {

namespace {

std::string PgBase() {
    const char* s = std::getenv("DOZ_TEST_PG");
    return s ? s : "";
}

// Replaces the Database=...; part of a connection string.
std::string WithDatabase(const std::string& cs, const std::string& db) {
    std::string out;
    for (const std::string& part : Split(cs, ';')) {
        if (part.empty()) continue;
        if (StartsWithIgnoreCase(part, "Database=")) continue;
        out += part + ";";
    }
    return out + "Database=" + db + ";";
}

}  // namespace

std::vector<std::string> TestEngines() {
    std::vector<std::string> engines{"sqlite"};
    if (!PgBase().empty()) engines.emplace_back("postgresql");
    else if (std::getenv("DOZ_REQUIRE_PG"))
        throw std::runtime_error("DOZ_REQUIRE_PG is set but DOZ_TEST_PG names no PostgreSQL test server");
    return engines;
}

TestDatabase::TestDatabase(const std::string& engine) : engine_(engine) {
    if (engine == "sqlite") {
        sqlitePath_ = (dir_.Path() / "job.db").string();
        connection_ = db::Connection::OpenSqlite(sqlitePath_, true);
        return;
    }
    static std::atomic<int> counter{0};
    pgDatabase_ = "doz_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    {
        auto admin = db::Connection::OpenOdbc(PgBase());
        admin->Execute("DROP DATABASE IF EXISTS " + pgDatabase_);
        admin->Execute("CREATE DATABASE " + pgDatabase_);
    }
    pgConnection_ = WithDatabase(PgBase(), pgDatabase_);
    connection_ = db::Connection::OpenOdbc(pgConnection_);
}

TestDatabase::~TestDatabase() {
    connection_.reset();
    if (!pgDatabase_.empty()) {
        try {
            auto admin = db::Connection::OpenOdbc(PgBase());
            admin->Execute("DROP DATABASE IF EXISTS " + pgDatabase_ + " WITH (FORCE)");
        } catch (...) {
            // The server is thrown away after the run anyway.
        }
    }
}

std::shared_ptr<db::Connection> TestDatabase::OpenAnother() const {
    if (engine_ == "sqlite") return db::Connection::OpenSqlite(sqlitePath_);
    return db::Connection::OpenOdbc(pgConnection_);
}

void TestDatabase::LoadSchema() { host::CreateJobTables(*connection_); }

void TestDatabase::LoadDemoData() { host::LoadDemoRows(*connection_); }

}  // namespace doz::test
