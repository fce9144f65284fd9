/*
 * Builds a job row by row in a fresh database and opens module sessions on it. The constructor
 * picks the engine. For SQLite it uses the installation's job.db; for any other name it starts a
 * TestDatabase, loads its schema and copies its connection settings into the machine key. It then
 * writes the embedded DTDs and report layouts into the installation and seeds the company, insurer
 * and vendors. AddJob and AddItem add quote rows through Insert before Open runs the module entry
 * and loads the record sets. The destructor tears down sessions in a fixed order.
 */
#include "support/job_fixture.h"

#include <cstdlib>

#include "core/embedded_data.h"
#include "core/path_style.h"
#include "db/connection.h"
#include "menu/record_sets.h"
#include "qml_out/job_values.h"
#include "support/test_database.h"

namespace doz::test {

// The installation gets its tables without demo rows, so the job data is only what this fixture
// and the test insert.
JobFixture::JobFixture(const std::string& engine) : inst_({.demoRows = false}) {
    if (engine == "sqlite") {
        // The installation's constructor has already made the job tables in this file.
        conn_ = db::Connection::OpenSqlite(inst_.DefaultPath() + "job.db");
    } else {
        server_ = std::make_unique<TestDatabase>(engine);
        server_->LoadSchema();
        conn_ = server_->Shared();
        // The module reaches the server database through these registry values, so they are set
        // before any module is built.
        for (const auto& [name, value] : server_->PostgresSettings()) inst_.SetMachine(name, value);
    }
    for (std::string_view dtd : data::List("data/dtd/"))
        WriteFile(inst_.Home() + "DTD/" + FileName(dtd), std::string(*data::Find(dtd)));
    // The shipped report layouts, as an installation has them.
    for (std::string_view layout : data::List("data/reports/")) {
        const std::string name = FileName(layout);
        WriteFile(inst_.DefaultPath() + "report/" + name, std::string(*data::Find(layout)));
        // The report ID is the file name after its first character. For example, a layout named
        // R12.xml gives 12, because stoi stops at the dot. stoi throws when no digit follows the
        // first character.
        Insert("ReportDefinition", {{"ReportID", std::stoi(name.substr(1))}, {"ReportName", name}});
    }
    inst_.SetMachine("EcomHome", inst_.Home());
    inst_.SetMachine("ImagesPath", inst_.Folder() + "orbimg/");
    Insert("CINFO", {{"cinfo_id", 1}, {"name", "Southside Smash Repairs"}, {"abn", "74 077 011 037"}});
    Insert("Insurer", {{"insurer_id", 1}, {"Name", "Coastal Mutual Insurance Ltd"}, {"abn", "21 533 645 048"},
                       {"ecom", 1}, {"repairer", "R77"}});
    Insert("Vendor", {{"vendor_id", 1}, {"name", "Metro Windscreens"}, {"vendor_abn", "51 824 753 556 001"}});
    Insert("Vendor", {{"vendor_id", 2}, {"name", "Cash Towing"}});
}

void JobFixture::Insert(const std::string& table, const Row& row) {
    std::string cols, marks;
    db::Params params;
    for (const auto& [name, value] : row) {
        // Column and table names go into the SQL text, while values go as positional parameters in
        // row order. For example, {{a,1},{b,2}} gives (a, b) VALUES (?, ?) with params 1, 2.
        cols += (cols.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(value);
    }
    conn_->Execute("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", params);
}

namespace {
// The defaults with the given columns in their place.
Row Merge(Row defaults, const Row& given) {
    // A given column replaces the default of that name wherever it appears. A column not among the
    // defaults is appended, so the defaults come first and new columns follow.
    for (const auto& [name, value] : given) {
        bool found = false;
        for (auto& d : defaults)
            if (d.first == name) d.second = value, found = true;
        if (!found) defaults.emplace_back(name, value);
    }
    return defaults;
}
}  // namespace

void JobFixture::AddJob(const Row& quote1, const Row& car) {
    // Test values override these defaults. For example, passing {{"qtnno","99"}} changes the
    // quote1 job number, while quote3 and AddItem rows stay keyed to 12345.
    Insert("quote1", Merge({{"qtnno", "12345"},
                            {"subquote", "0"},
                            {"qtndate", Value(DateTime{2026, 7, 1, 10, 40, 0})},
                            {"quoter", "Dave Mitchell"},
                            {"claim", "CMI-2026-448812"},
                            {"insurer_id", 1},
                            {"rego", "DFT27K"},
                            {"rr_rate", 82.0},
                            {"ra_rate", 84.0},
                            {"paint_rate", 92.0},
                            {"excess", 500.0},
                            {"contri", 100.0},
                            {"msgno", "002"},
                            {"reinstat", "1"},
                            {"quotetype", "A"},
                            {"car_in", Value(DateTime{2026, 7, 7, 8, 0, 0})},
                            {"targetdate", Value(DateTime{2026, 7, 10, 17, 0, 0})},
                            {"kms", 45000}},
                           quote1));
    // quote3 takes no overrides, so it always belongs to job 12345, subquote 0.
    Insert("quote3", {{"qtnno", "12345"}, {"subquote", "0"}, {"p_remarks", "Rear quarter & boot lid"}});
    // The make, model and body style defaults repeat those in DefaultArguments, so Open's default
    // call matches this row.
    Insert("car", Merge({{"rego", "DFT27K"},
                         {"make", "TOYOTA"},
                         {"model", "COROLLA ZRE182R ASCENT SPORT"},
                         {"body_style", "Hatchback"},
                         {"Year", "06/2016"},
                         {"engine", "2ZR3318842"},
                         {"vin", "JTNKU3JE60J514873"},
                         {"eng_size", 1798},
                         {"cylinders", 4},
                         {"xmission", "A"},
                         {"colour", "GLACIER WHITE"},
                         {"paint_gp", "M2"},
                         {"trim_code", "FB20"},
                         {"paint_code", "040"}},
                        car));
}

// By default an item carries only the job key; the test supplies every other column.
void JobFixture::AddItem(const Row& item) { Insert("quote2", Merge({{"qtnno", "12345"}, {"subquote", "0"}}, item)); }

EcomArguments JobFixture::DefaultArguments() {
    // In order: the job number, the insurer's repairer code, the company ABN and name, the car's
    // make, model and body style, then the insurer ABN and name. Each matches a row the
    // constructor or AddJob inserts.
    return {"12345", "R77", "74 077 011 037", "Southside Smash Repairs", "TOYOTA", "COROLLA ZRE182R ASCENT SPORT",
            "Hatchback", "21 533 645 048", "Coastal Mutual Insurance Ltd"};
}

JobFixture::~JobFixture() {
    // The other workstations' sessions and modules are cleared before the main session. The main
    // session is then reset explicitly, while inst_, which holds its module, is still alive.
    otherSessions_.clear();
    otherModules_.clear();
    session_.reset();
}

Session& JobFixture::OpenAnother(ui::ScriptedUi& ui, EcomArguments arguments, const std::string& computerName) {
    return OpenAnother(ui, Windows::None(), std::move(arguments), computerName);
}

Session& JobFixture::OpenAnother(ui::ScriptedUi& ui, Windows& windows, EcomArguments arguments,
                                 const std::string& computerName) {
    Platform p;
    p.moduleFolder = "/opt/orbit32/";
    p.computerName = [computerName] { return computerName; };
    // The clock is shared with the main module so both workstations see the same time. Open must
    // have run first, because GetModule dereferences the module that MakeModule sets.
    p.clock = inst_.GetModule().Host().clock;
    // This module is built over the same registry object as the main one, with its own computer
    // name.
    otherModules_.push_back(std::make_unique<Module>(inst_.Registry(), std::move(p)));
    otherSessions_.push_back(std::make_unique<Session>(*otherModules_.back(), ui, windows));
    Session& s = *otherSessions_.back();
    // The session stays in otherSessions_ even when the entry fails, so it still lives until the
    // fixture ends.
    if (!PrepareSession(s, arguments)) throw std::runtime_error("the module entry failed");
    return s;
}

Session& JobFixture::Open(EcomArguments arguments) {
    Module& m = inst_.MakeModule();
    session_ = std::make_unique<Session>(m, ui_);
    if (!PrepareSession(*session_, arguments)) throw std::runtime_error("the module entry failed");
    // The record sets are loaded first, then the ecom data, on the session just prepared.
    menu::GetRecordSets(*session_);
    qml_out::GetEcomData(*session_);
    return *session_;
}

// Every field is followed by | and every row by a newline, so a row (1, a) gives "1|a|" plus a
// newline, and an empty result adds nothing.
std::string JobRows(db::Connection& c, std::initializer_list<const char*> queries) {
    std::string out;
    for (const char* sql : queries) {
        db::Recordset rs = c.Query(sql);
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
            for (int f = 0; f < rs.FieldCount(); ++f) out += rs.Get(f).AsText() + "|";
            out += "\n";
        }
    }
    return out;
}

std::string Golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(DOZ_SOURCE_DIR) + "/tests/golden/" + name;
    // Any value of the variable, even an empty one, rewrites the file. The file is then read back,
    // so in update mode the comparison always matches.
    if (std::getenv("DOZ_UPDATE_GOLDEN")) WriteFile(path, actual);
    return ReadFile(path);
}

}  // namespace doz::test
