/*
 * Provides the database engines the tests run on: SQLite always, and PostgreSQL when DOZ_TEST_PG
 * names a server. PostgresAdmin connects as the postgres role through settings written into its
 * own temporary folder, then creates or drops roles and databases. TestDatabase makes either a
 * SQLite file or a fresh PostgreSQL role and database named after the process and a counter. It
 * writes settings that reach that database and drops both on destruction. Server connections go
 * through DbAccess and the registry, as the module's do.
 */
#include "support/test_database.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/failure.h"
#include "core/path_style.h"
#include "db/db_access.h"
#include "hosting/job_database.h"
#include "settings/registry.h"

namespace doz::test {

namespace {

constexpr const char* kSplashKey = "SOFTWARE\\orbit32\\frmsplash";

std::string PgAddress() {
    const char* s = std::getenv("DOZ_TEST_PG");
    return s ? s : "";
}

// A text as an SQL string literal.
std::string Literal(const std::string& text) {
    std::string out = "'";
    // Single quotes are doubled, so O'Neil becomes 'O''Neil'.
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<std::string> TestEngines() {
    std::vector<std::string> engines{"sqlite"};
    // Without a server the list holds only sqlite, unless DOZ_REQUIRE_PG is set, which turns the
    // missing server into an error.
    if (!PgAddress().empty()) engines.emplace_back("postgresql");
    else if (std::getenv("DOZ_REQUIRE_PG"))
        throw std::runtime_error("DOZ_REQUIRE_PG is set but DOZ_TEST_PG names no PostgreSQL test server");
    return engines;
}

bool HasPostgres() {
    const std::vector<std::string> engines = TestEngines();
    return std::find(engines.begin(), engines.end(), "postgresql") != engines.end();
}

void WriteSettings(const std::string& folder, const Settings& settings) {
    std::filesystem::create_directories(folder);
    // The earlier machine file is removed so values from a previous call into the same folder do
    // not carry over.
    std::filesystem::remove(folder + "/machine.reg");
    settings::Registry registry(folder + "/machine.reg", folder + "/user.reg");
    registry.CreateKey(settings::RootKey::LocalMachine, kSplashKey);
    for (const auto& [name, value] : settings)
        registry.SetKeyValue(settings::RootKey::LocalMachine, kSplashKey, name, value);
}

std::shared_ptr<db::Connection> OpenFromSettings(const std::string& folder) {
    settings::Registry registry(folder + "/machine.reg", folder + "/user.reg");
    db::DbAccess access(registry, [] { return std::string("TESTPC"); }, PathStyle::Posix);
    // A failed connect throws the failure that DbAccess recorded.
    if (!access.DBConnect()) throw *access.LastFailure();
    return access.GetConnection();
}

PostgresAdmin::PostgresAdmin() {
    // The admin logs in as the postgres role with an empty password, to the postgres database.
    WriteSettings(dir_.Path().string(), SettingsFor("postgres", "postgres", ""));
    connection_ = OpenFromSettings(dir_.Path().string());
}

Settings PostgresAdmin::SettingsFor(const std::string& database, const std::string& role,
                                    const std::string& password) {
    const std::string address = PgAddress();
    // Splitting at the last colon means "db.local:5432" gives server db.local and port 5432.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("DOZ_TEST_PG holds no HOST:PORT");
    return {{"DatabaseEngine", "postgresql"}, {"PgServer", address.substr(0, colon)},
            {"PgPort", address.substr(colon + 1)}, {"PgDatabase", database},
            {"PgUser", role},                     {"PgPassword", password}};
}

void PostgresAdmin::CreateRole(const std::string& role, const std::string& password) {
    connection_->Execute("CREATE ROLE " + role + " LOGIN PASSWORD " + Literal(password));
}

void PostgresAdmin::SetPassword(const std::string& role, const std::string& password) {
    connection_->Execute("ALTER ROLE " + role + " PASSWORD " + Literal(password));
}

void PostgresAdmin::Drop(const std::string& database, const std::string& role) {
    // An empty database name drops only the role. WITH (FORCE) ends other sessions on the database
    // so the drop can go ahead while one is still open.
    if (!database.empty()) connection_->Execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    connection_->Execute("DROP ROLE IF EXISTS " + role);
}

TestDatabase::TestDatabase(const std::string& engine) : engine_(engine) {
    if (engine == "sqlite") {
        sqlitePath_ = (dir_.Path() / "job.db").string();
        connection_ = db::Connection::OpenSqlite(sqlitePath_, true);
        return;
    }
    static std::atomic<int> counter{0};
    // The process ID keeps parallel test processes apart and the counter keeps databases within
    // one process apart, e.g. doz_t4711_0 then doz_t4711_1.
    pgName_ = "doz_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // Every character the connection string must keep as text.
    password_ = "pw; {" + pgName_ + "}} = }{ x";
    PostgresAdmin admin;
    // Dropping first clears any database and role already holding this name.
    admin.Drop(pgName_, pgName_);
    admin.CreateRole(pgName_, password_);
    // The new role owns its database, and the test's connections log in as that role.
    admin.Conn().Execute("CREATE DATABASE " + pgName_ + " OWNER " + pgName_);
    settings_ = PostgresAdmin::SettingsFor(pgName_, pgName_, password_);
    WriteSettings((dir_.Path() / "settings").string(), settings_);
    // The main connection is opened the same way as any later OpenAnother connection.
    connection_ = OpenAnother();
}

TestDatabase::~TestDatabase() {
    // This fixture's own connection is released before the database is dropped.
    connection_.reset();
    if (!pgName_.empty()) {
        try {
            // A fresh admin connection is opened here, because the constructor's admin no longer
            // exists.
            PostgresAdmin().Drop(pgName_, pgName_);
        } catch (...) {
            // The server is thrown away after the run anyway.
        }
    }
}

std::shared_ptr<db::Connection> TestDatabase::OpenAnother() const {
    // SQLite reopens the same file without the flag the constructor passed; PostgreSQL opens a new
    // connection from the written settings.
    if (engine_ == "sqlite") return db::Connection::OpenSqlite(sqlitePath_);
    return OpenFromSettings((dir_.Path() / "settings").string());
}

void TestDatabase::LoadSchema() { hosting::CreateJobTables(*connection_); }

void TestDatabase::LoadDemoData() { hosting::LoadDemoRows(*connection_); }

}  // namespace doz::test
