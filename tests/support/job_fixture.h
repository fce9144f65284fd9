#pragma once
// A job built row by row in a fresh job database (SQLite, or PostgreSQL on the test
// server), and a session of the module opened on it with the job's record sets, as the
// send menu opens them.
// Failures: throw (the database's Failure; std::runtime_error when the module entry fails).
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "entry/ecom.h"
#include "support/installation.h"
#include "ui/scripted_ui.h"

namespace doz::test {

using Row = std::vector<std::pair<std::string, Value>>;

class TestDatabase;

class JobFixture {
public:
    // "sqlite": the installation's own job database file; "postgresql": a fresh test
    // server database that the module reaches from the installation's settings
    // (DatabaseEngine postgresql), as a shop's workstations do.
    explicit JobFixture(const std::string& engine = "sqlite");
    ~JobFixture();

    // Inserts a row; columns not given take the schema's defaults.
    void Insert(const std::string& table, const Row& row);
    // The job 12345 of the trading insurer (R77) with its quote3 row and its car DFT27K;
    // the given columns replace the defaults.
    void AddJob(const Row& quote1 = {}, const Row& car = {});
    // An item of job 12345.
    void AddItem(const Row& item);

    // Runs the module entry for the job and opens its record sets; the vehicle values
    // of the call come from the car row unless given.
    Session& Open(EcomArguments arguments = DefaultArguments());
    // A further module and session of its own, with its own connection, as a second
    // workstation has; it lives as long as the fixture.
    Session& OpenAnother(ui::ScriptedUi& ui, EcomArguments arguments = DefaultArguments(),
                         const std::string& computerName = "SHOPPC2");
    // The same with the host's windows of its own (a test's recorder).
    Session& OpenAnother(ui::ScriptedUi& ui, Windows& windows, EcomArguments arguments = DefaultArguments(),
                         const std::string& computerName = "SHOPPC2");
    static EcomArguments DefaultArguments();

    Installation& Inst() { return inst_; }
    ui::ScriptedUi& User() { return ui_; }
    db::Connection& Conn() { return *conn_; }
    Session& GetSession() { return *session_; }

private:
    Installation inst_;
    std::unique_ptr<TestDatabase> server_;
    std::shared_ptr<db::Connection> conn_;
    std::vector<std::unique_ptr<Module>> otherModules_;
    std::vector<std::unique_ptr<Session>> otherSessions_;
    ui::ScriptedUi ui_;
    std::unique_ptr<Session> session_;
};

// Every row the queries read, as text, to show what an operation changed or did not;
// by default the job tables in a fixed order.
std::string JobRows(db::Connection& c, std::initializer_list<const char*> queries = {
                                           "SELECT * FROM quote1 ORDER BY qtnno",
                                           "SELECT * FROM quote2 ORDER BY itemid",
                                           "SELECT * FROM quote3 ORDER BY qtnno, subquote"});

// The exact bytes of a golden file under tests/golden; with DOZ_UPDATE_GOLDEN set the
// file is written from `actual` first.
std::string Golden(const std::string& name, const std::string& actual);

}  // namespace doz::test
