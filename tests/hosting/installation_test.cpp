// doz init and doz migrate, run as the real program on real job databases: a shop's
// own installation that loads a request for quote and sends its quote, on SQLite and
// on PostgreSQL; the refusals; and a demo's database moved to PostgreSQL whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/embedded_data.h"
#include "core/text.h"
#include "db/recordset.h"
#include "hosting/job_database.h"
#include "settings/registry.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace doz::hosting {
namespace {

namespace fs = std::filesystem;

// Wraps s for a POSIX shell: each embedded quote closes the string, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// status stays -1 when the pipe cannot be opened or the program does not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
};

// The program with the installation's settings; stderr goes to the test's own log.
Outcome Doz(const std::string& home, const std::string& arguments) {
    // Overwrite is 1, so each call points the program at this home's registry files. The variables
    // stay set in the test process for later calls.
    setenv("DOZ_MACHINE_REGISTRY", (home + "machine.reg").c_str(), 1);
    setenv("DOZ_USER_REGISTRY", (home + "user.reg").c_str(), 1);
    Outcome o;
    // stdin comes from /dev/null, so a prompt reads end of file instead of waiting. Only stdout is
    // captured.
    FILE* pipe = popen((std::string(DOZ_BINARY_DIR) + "/doz " + arguments + " </dev/null").c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    // Reads until fread gives 0, at end of output or on error.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.out.append(buffer, n);
    const int raw = pclose(pipe);
    // A program killed by a signal reports -1, which no expected status matches.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

// Gives the first value with that name, or "" when the name is absent.
std::string Setting(const test::Settings& settings, const std::string& name) {
    for (const auto& [n, v] : settings)
        if (n == name) return v;
    return "";
}

// The options that name the test database; its password goes by the environment.
std::string PgOptions(const test::TestDatabase& db) {
    const auto& s = db.PostgresSettings();
    // The password goes by the environment instead of a command-line option. It is set again on
    // every call, before the options are built.
    setenv("DOZ_PG_PASSWORD", db.Password().c_str(), 1);
    return "--pg-server " + Setting(s, "PgServer") + " --pg-port " + Setting(s, "PgPort") + " --pg-database " +
           Setting(s, "PgDatabase") + " --pg-user " + Setting(s, "PgUser");
}

// The insurer's repairer R77 is the id that the sent zip's name takes later.
void AddTradingInsurer(db::Connection& c) {
    c.Execute("insert into Insurer (insurer_id, Name, abn, ecom, repairer, labourtype, rr_rate, ra_rate) "
              "values (1, 'Coastal Mutual Insurance Ltd', '21 533 645 048', 1, 'R77', 'TAR', 82, 82)");
}

void PutInUnread(const std::string& home, const std::string& name, const std::string& text) {
    test::WriteFile(home + "orbdoc/unread/" + name, text);
}

// The demo request for quote, read from the program's embedded data.
std::string DemoRequest() { return std::string(*data::Find("data/demo/inbox/request_CMI-2026-510077.xml")); }

// Every row of a table as text, sorted, with the field names in lower case: the two
// engines differ only in the case of names and the order rows come in.
std::vector<std::string> RowsOf(db::Connection& c, const std::string& table) {
    db::Recordset rows = c.Query("select * from " + table);
    std::vector<std::string> lines;
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
        std::map<std::string, std::string> row;
        // The map keys are lower-cased names, so each line lists columns in name order whatever
        // order the engine gives them. Sorting the lines then removes row order from the
        // comparison.
        for (int i = 0; i < rows.FieldCount(); ++i) row[ToLower(rows.FieldAt(i).name)] = rows.Get(i).AsText();
        std::string line;
        for (const auto& [name, value] : row) line += name + "=" + value + "|";
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class InitTest : public ::testing::TestWithParam<std::string> {};

// GetParam is the engine name; only "postgresql" adds a test database and its options.
TEST_P(InitTest, AShopsOwnInstallationLoadsARequestAndSendsItsQuote) {
    test::TempDir dir;
    const std::string home = dir.Folder() + "shop/";
    std::unique_ptr<test::TestDatabase> pg;
    std::string options = "--shop-name 'Riverside Panel Works' --shop-abn '33 102 417 032'";
    if (GetParam() == "postgresql") {
        pg = std::make_unique<test::TestDatabase>("postgresql");
        options += " " + PgOptions(*pg);
    }
    // On success init prints one export line for each of the two registry variables, with the
    // paths quoted.
    const Outcome made = Doz(home, "init " + Quoted(home) + " " + options);
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(made.out, "export DOZ_MACHINE_REGISTRY=" + Quoted(home + "machine.reg") +
                            "\nexport DOZ_USER_REGISTRY=" + Quoted(home + "user.reg") + "\n");
    // machine.reg is readable and writable by its owner alone.
    EXPECT_EQ(fs::status(home + "machine.reg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (const char* folder : {"orbdoc/unread", "orbdoc/read", "orbdoc/sent", "orbdoc/unsent", "orbzip", "orbimg"})
        EXPECT_TRUE(fs::is_directory(home + folder)) << folder;
    EXPECT_TRUE(fs::exists(home + "orbdoc/DTD/QML_Quote_2.03.dtd"));
    EXPECT_TRUE(fs::exists(home + "orbit32/report/r240.mustache"));

    // With PostgreSQL this is a second connection to the test database; otherwise it is the SQLite
    // file that init created.
    auto job = pg ? pg->OpenAnother() : db::Connection::OpenSqlite(home + "orbit32/job.db");
    EXPECT_EQ(job->Scalar("select name from CINFO where cinfo_id = 1").AsText(), "Riverside Panel Works");
    EXPECT_EQ(job->Scalar("select count(*) from quote1").AsInteger(), 0);
    // The new database holds the shop's CINFO row and seven report definitions but no quotes.
    EXPECT_EQ(job->Scalar("select count(*) from ReportDefinition").AsInteger(), 7);
    // The shop's job system sets up the insurers it trades with.
    AddTradingInsurer(*job);

    PutInUnread(home, "request.xml", DemoRequest());
    // Loading takes the file from orbdoc/unread and files it in orbdoc/read under the new quote's
    // number with message 000.
    const Outcome load = Doz(home, "--report-dir " + Quoted(dir.Folder() + "reports") + " load request.xml");
    ASSERT_EQ(load.status, 0) << load.out;
    const std::string quote = job->Scalar("select qtnno from quote1").AsText();
    ASSERT_FALSE(quote.empty());
    EXPECT_TRUE(fs::exists(home + "orbdoc/read/" + quote + "_000.xml"));
    // What the shop's quoter enters in its job system: the repair dates and an item.
    job->Execute("insert into quote2 (qtnno, subquote, seq_no, ItemNo, script, category, partno, side, qty, "
                 "partqty, rrhour, allow_tick, report_on, delitem, blend, tosend) values (?, '0', 1, '780', "
                 "'REAR BUMPER BAR COVER', 'PRT', '86611-S0000', 'O', 1, 1, 462.0, 0, FALSE, FALSE, FALSE, 'A')",
                 {quote});
    // The dates are set on the job that the load created, matched by its number.
    job->Execute("update quote1 set car_in = '2026-12-21 08:00:00', targetdate = '2026-12-24 17:00:00' "
                 "where qtnno = ?",
                 {quote});

    // The vehicle's model is the job system's to pass, as the host does.
    const Outcome send =
        Doz(home, "--quote " + quote + " --model 'I30 PD ACTIVE' --body Hatchback --answer R send quote");
    ASSERT_EQ(send.status, 0) << send.out;
    EXPECT_TRUE(fs::exists(home + "orbdoc/sent/" + quote + "_001.xml"));
    EXPECT_TRUE(fs::exists(home + "orbdoc/unsent/R77_" + quote + "_001.zip"));
    EXPECT_EQ(job->Scalar("select msgno from quote1 where qtnno = ?", {quote}).AsText(), "001");
    // The workstation check needs a database reachable from a second home, so it runs only on
    // PostgreSQL.
    if (!pg) return;

    // A workstation given only the database, on Linux: told what to set, and refused.
    const std::string bare = dir.Folder() + "bare/";
    // The bare home gets only the database settings. info exits 1 and names the two settings that
    // are missing.
    test::WriteSettings(bare, pg->PostgresSettings());
    const Outcome told = Doz(bare, "info");
    EXPECT_EQ(told.status, 1) << told.out;
    EXPECT_NE(told.out.find("Set EcomHome and ImagesPath in the settings"), std::string::npos) << told.out;
}

// One instance for each engine that TestEngines gives.
INSTANTIATE_TEST_SUITE_P(Engines, InitTest, ::testing::ValuesIn(test::TestEngines()));

// A database with rows in it, whatever they are, is left exactly as it is.
TEST(Init, ADatabaseThatHoldsRowsIsRefusedAndLeftAsItIs) {
    test::TempDir dir;
    const std::string demo = dir.Folder() + "demo/";
    // demo builds an installation with rows. init over it exits 1 and leaves CINFO's demo name in
    // place.
    ASSERT_EQ(Doz(demo, "demo " + Quoted(demo)).status, 0);
    const Outcome again = Doz(demo, "init " + Quoted(demo) + " --shop-name A --shop-abn 1");
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_EQ(db::Connection::OpenSqlite(demo + "orbit32/job.db")->Scalar("select name from CINFO").AsText(),
              "Southside Smash Repairs Pty Ltd");

    // The SQLite half has already run when the skip happens.
    if (!test::HasPostgres()) GTEST_SKIP() << "no PostgreSQL test server";
    struct Case {
        const char* what;
        bool demoRows;
    };
    // Full demo data and a single insurer row are both refused: any row at all is enough.
    for (const Case& c : {Case{"the demo's jobs", true}, Case{"one insurer", false}}) {
        SCOPED_TRACE(c.what);
        test::TestDatabase pg("postgresql");
        pg.LoadSchema();
        if (c.demoRows) pg.LoadDemoData();
        else AddTradingInsurer(pg.Conn());
        // TablesWithRows is taken before and after init to show that the refused init wrote
        // nothing.
        const auto before = TablesWithRows(pg.Conn());
        const std::string home = dir.Folder() + (c.demoRows ? "a/" : "b/");
        const Outcome refused = Doz(home, "init " + Quoted(home) + " --shop-name A --shop-abn 1 " + PgOptions(pg));
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_EQ(TablesWithRows(pg.Conn()), before);
        // The refusal comes before init writes any file: no registry and no orbdoc folder.
        EXPECT_FALSE(fs::exists(home + "machine.reg"));
        EXPECT_FALSE(fs::exists(home + "orbdoc"));
    }
}

// A demo home is filled with a sent quote and three loaded messages, then moved to an empty
// PostgreSQL database.
TEST(Migrate, EveryRowMovesAndTheTargetGoesOnNumbering) {
    if (!test::HasPostgres()) GTEST_SKIP() << "no PostgreSQL test server";
    test::TempDir dir;
    const std::string home = dir.Folder() + "demo/";
    ASSERT_EQ(Doz(home, "demo " + Quoted(home)).status, 0);
    const std::string reports = " --report-dir " + Quoted(dir.Folder() + "reports") + " ";
    // Sending first means the database being moved holds a sent message.
    ASSERT_EQ(Doz(home, "--quote 10051 --answer R send quote").status, 0);
    for (const char* message : {"request_CMI-2026-510077.xml", "authorisation_10051.xml", "payment_10052.xml"}) {
        // Each message is copied from the demo's inbox into unread/, because load takes its file
        // from there.
        fs::copy_file(home + "inbox/" + message, home + "orbdoc/unread/" + message);
        const Outcome load = Doz(home, reports + "load " + message);
        ASSERT_EQ(load.status, 0) << message << "\n" << load.out;
    }

    test::TestDatabase pg("postgresql");
    // migrate writes to the empty test database.
    const Outcome moved = Doz(home, "migrate " + PgOptions(pg));
    ASSERT_EQ(moved.status, 0) << moved.out;
    auto sqlite = db::Connection::OpenSqlite(home + "orbit32/job.db");
    for (const std::string& table : JobTables()) {
        SCOPED_TRACE(table);
        const auto rows = RowsOf(*sqlite, table);
        EXPECT_EQ(RowsOf(pg.Conn(), table), rows);
        // migrate's output lists each table as two spaces, the name and the row count, then a
        // newline.
        EXPECT_NE(moved.out.find("  " + table + " " + std::to_string(rows.size()) + "\n"), std::string::npos)
            << moved.out;
    }
    // doz_report must be copied too, and must not be empty there.
    EXPECT_FALSE(RowsOf(pg.Conn(), "doz_report").empty());

    // A target that holds rows is refused and keeps them.
    const auto before = TablesWithRows(pg.Conn());
    // A second migrate into a target that now holds rows exits 1.
    EXPECT_EQ(Doz(home, "migrate " + PgOptions(pg)).status, 1);
    EXPECT_EQ(TablesWithRows(pg.Conn()), before);

    // The installation now on PostgreSQL: a new owner with a new car takes fresh ids.
    settings::Registry registry(home + "machine.reg", home + "user.reg");
    // Writing the database settings into the machine registry makes later runs of this home use
    // PostgreSQL.
    for (const auto& [name, value] : pg.PostgresSettings())
        ASSERT_TRUE(registry.SetKeyValue(settings::RootKey::LocalMachine, "SOFTWARE\\orbit32\\frmsplash", name,
                                         value));
    // A new claim, registration and owner make the load create a customer, car and job instead of
    // matching the demo's.
    std::string request = ReplaceAll(DemoRequest(), "CMI-2026-510077", "CMI-2026-600001");
    request = ReplaceAll(request, "EXJ42Q", "NEW77Z");
    request = ReplaceAll(request, "Ms Nguyen Thi Lan", "Mr Aaron Blake");
    PutInUnread(home, "request_new.xml", request);
    // The highest car id before the load. The new car's id is one above it, so numbering goes on
    // past the migrated ids.
    const long long cars = pg.Conn().Scalar("select max(carid) from car").AsInteger();
    const Outcome load = Doz(home, reports + "load request_new.xml");
    ASSERT_EQ(load.status, 0) << load.out;
    EXPECT_EQ(pg.Conn().Scalar("select carid from car where rego = 'NEW77Z'").AsInteger(), cars + 1);
    EXPECT_EQ(pg.Conn().Scalar("select count(*) from quote1 where claim = 'CMI-2026-600001'").AsInteger(), 1);
}

}  // namespace
}  // namespace doz::hosting
