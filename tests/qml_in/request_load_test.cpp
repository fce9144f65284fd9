// An insurer's request for a quote made into a new job.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>
#include <vector>

#include "qml_in/dispatch.h"
#include "qml_in/request_load.h"
#include "support/job_fixture.h"
#include "support/qml_messages.h"
#include "support/test_database.h"

namespace doz::qml_in {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;

using Request = test::RequestFields;

// The module called with no job open, as the browser is.
EcomArguments NoJob() {
    // Clearing quoteNo opens the session with no current job, so each load has to choose its own
    // job number.
    EcomArguments none = JobFixture::DefaultArguments();
    none.quoteNo = "";
    return none;
}
const auto RequestMessage = test::RequestForQuote;

// A shop whose counter stands at 500 and whose jobs 500 and 501 exist already.
class RequestTest : public ::testing::TestWithParam<std::string> {
protected:
    // Each instance runs against the engine named by the suite parameter. The counter stands at
    // 500, but jobs 500 and 501 already exist, so a load must skip the taken numbers: the first
    // new job is 502 and the counter ends at 503. The markups and insurer rates set here are the
    // values that the expected job rows below copy.
    RequestTest() : j(GetParam()) {
        j.Conn().Execute(
            "UPDATE CINFO SET quote_val = 500, second_mu = 10, recore_mu = 15, after_mu = 20");
        j.Conn().Execute(
            "UPDATE Insurer SET labourtype = 'TAR', rr_rate = 82, ra_rate = 84, m1_rate = 90, m2_rate = 92, "
            "new_mu = 25");
        for (const char* taken : {"500", "501"}) j.Insert("quote1", {{"qtnno", taken}, {"msgno", "000"}});
    }
    Session& S() {
        // The session opens on the first call and is reused after that, so every Load in one test
        // goes through the same session. The concurrency tests call S() before opening sessions of
        // their own.
        if (!session_) {
            session_ = &j.Open(NoJob());
        }
        return *session_;
    }
    // Both folders end in a slash because callers join them to a bare file name.
    std::string Unread() { return j.Inst().Home() + "unread/"; }
    std::string Read() { return j.Inst().Home() + "read/"; }
    LoadOutcome Load(const Request& r, const std::string& name = "rfq.xml") {
        // The message is written into the unread folder first, since LoadMessage reads it from
        // there by folder and name.
        test::WriteFile(Unread() + name, RequestMessage(r));
        return LoadMessage(S(), Unread(), name, LoadMode::Alone);
    }
    // The table name is joined into the SQL text; in this file it is only ever a literal.
    long long Count(const std::string& table) {
        return j.Conn().Scalar("SELECT COUNT(*) FROM " + table).AsInteger();
    }
    Value Job(const std::string& qtnno, const std::string& column) {
        // The job number is bound as a parameter, while the column name is joined into the text.
        return j.Conn().Scalar("SELECT " + column + " FROM quote1 WHERE qtnno = ?", {qtnno});
    }

    JobFixture j;
    Session* session_ = nullptr;
};

TEST_P(RequestTest, NewOwnerAndCarMakeTheNextFreeJob) {
    ASSERT_EQ(Load(Request{}), LoadOutcome::Loaded);

    // A loaded message is moved to the read folder and renamed to its job number and message
    // number, here 502 and 000.
    EXPECT_TRUE(fs::exists(Read() + "502_000.xml"));
    EXPECT_FALSE(fs::exists(Unread() + "rfq.xml"));
    // The counter ends one past the number used: 502 is taken and 503 is stored.
    EXPECT_EQ(j.Conn().Scalar("SELECT quote_val FROM CINFO").AsInteger(), 503);
    // The labour type and the remove/replace and remove/align rates come from the insurer.
    // paint_rate comes from m1_rate because the car's paint group is M1, and newpc from the
    // insurer's new_mu. The other three markups come from CINFO.
    const std::vector<std::pair<const char*, Value>> job = {
        {"subquote", "0"},   {"qtndate", Value(DateTime{2026, 12, 13, 0, 0, 0})},
        {"claim", "CLM-2026-1"}, {"type", "TAR"},  {"insurer_id", 1},        {"rego", "ABC123"},
        {"rr_rate", 82.0},   {"ra_rate", 84.0},    {"paint_rate", 90.0},     {"newpc", 25.0},
        {"secondpc", 10.0},  {"recorepc", 15.0},   {"afterpc", 20.0},        {"qsent", "R"},
        {"excess", 500.0},   {"contri", 110.0},    {"claim_th", 600.0},      {"excess_gst", 1},
        {"Total", 0.0},      {"msgno", "000"},     {"reinstat", "1"},        {"quotetype", "A"},
        {"quotechanged", true}, {"invoiced", false},
    };
    for (const auto& [column, value] : job)
        EXPECT_TRUE(Job("502", column).SameAs(value)) << column << " is " << Job("502", column).AsText();

    db::Recordset owner = j.Conn().Query("SELECT * FROM Customer");
    ASSERT_EQ(owner.RecordCount(), 1);
    owner.MoveFirst();
    // The owner's full name is split into salutation, first name and surname, as the OwnerName
    // test below shows.
    for (const auto& [column, value] : std::vector<std::pair<const char*, const char*>>{
             {"salutation", "Mr"}, {"firstname", "John"}, {"name", "Smith"}, {"phone_p", "02 9555 1234"},
             {"phone_b", "02 9555 9999"}, {"mobile", "0412 345 678"}, {"fax", "02 9555 0000"}, {"account", "190"}})
        EXPECT_EQ(owner[column].AsText(), value) << column;
    db::Recordset car = j.Conn().Query("SELECT * FROM car");
    ASSERT_EQ(car.RecordCount(), 1);
    car.MoveFirst();
    EXPECT_EQ(car["rego"].AsText(), "ABC123");
    EXPECT_EQ(car["Year"].AsText(), "06/2016");
    // The car is tied to the owner row just created.
    EXPECT_EQ(car["cust_id"].AsInteger(), owner["cust_id"].AsInteger());
    EXPECT_EQ(car["paint_gp"].AsText(), "M1");
    EXPECT_EQ(car["xmission"].AsText(), "Automatic");
    db::Recordset detail = j.Conn().Query("SELECT * FROM quote3");
    ASSERT_EQ(detail.RecordCount(), 1);
    detail.MoveFirst();
    EXPECT_EQ(detail["remarks"].AsText(), "(13/12/26:Quote Request)");
    EXPECT_EQ(detail["incident_notes"].AsText(), Request{}.incident);

    // Exactly two messages, in order: the r240 report, then the success text.
    const auto& shown = j.User().Transcript();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "r240");
    EXPECT_EQ(shown[1].text, "Message Loaded Successfully");

    // The same owner and car again: nothing duplicated, the car as it is now.
    j.Conn().Execute("UPDATE car SET paint_gp = 'M2'");
    // Only the claim changes, so the owner and car match existing rows. Because the paint group
    // was set to M2 just before, the load must keep the stored car and price paint from it, 92
    // being m2_rate.
    Request again;
    again.claim = "CLM-2026-2";
    ASSERT_EQ(Load(again), LoadOutcome::Loaded);
    EXPECT_EQ(Count("Customer"), 1);
    EXPECT_EQ(Count("car"), 1);
    EXPECT_EQ(j.Conn().Scalar("SELECT paint_gp FROM car").AsText(), "M2");
    EXPECT_DOUBLE_EQ(Job("503", "paint_rate").AsDouble(), 92.0);
    // Two loads have now taken 502 and 503, which leaves the counter at 504.
    EXPECT_EQ(j.Conn().Scalar("SELECT quote_val FROM CINFO").AsInteger(), 504);

    // A reprint shows the report under the file's job number and changes nothing.
    const long long jobs = Count("quote1");
    const std::size_t before = shown.size();
    // A reprint reports NotLoaded even though the report is shown, and the file stays in the read
    // folder.
    EXPECT_EQ(ReprintMessage(S(), Read(), "503_000.xml"), LoadOutcome::NotLoaded);
    EXPECT_EQ(Count("quote1"), jobs);
    EXPECT_EQ(j.Conn().Scalar("SELECT quote_val FROM CINFO").AsInteger(), 504);
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().text, "r240");
    EXPECT_TRUE(fs::exists(Read() + "503_000.xml"));
}

TEST_P(RequestTest, OutsideTextIsStoredExactlyAsSent) {
    // Each field carries quotes, semicolons and SQL keywords; a load that built SQL text from them
    // would fail or change other rows.
    Request r;
    r.name = "Mr O'Neil'); DROP TABLE Customer;--";
    r.rego = "O'1 OR '1'='1";
    r.claim = "X'; DELETE FROM quote1;--";
    r.incident = "It's \"fine\" -- really; ' OR 1=1";
    ASSERT_EQ(Load(r), LoadOutcome::Loaded);
    // The name splits at its first and last words: "Mr" is the salutation, "Customer;--" the
    // surname, and everything between is the first name.
    EXPECT_EQ(j.Conn().Scalar("SELECT name FROM Customer").AsText(), "Customer;--");
    EXPECT_EQ(j.Conn().Scalar("SELECT firstname FROM Customer").AsText(), "O'Neil'); DROP TABLE");
    EXPECT_EQ(j.Conn().Scalar("SELECT rego FROM car").AsText(), r.rego);
    EXPECT_EQ(Job("502", "claim").AsText(), r.claim);
    EXPECT_EQ(j.Conn().Scalar("SELECT incident_notes FROM quote3").AsText(), r.incident);
    // Three jobs remain: 500, 501 and the new one, so no row was deleted.
    EXPECT_EQ(Count("quote1"), 3);
}

TEST_P(RequestTest, TwoWorkstationsLoadingAtOnceNeverShareAJobNumber) {
    // The fixture's own session is opened first; the two threads then use sessions of their own,
    // each with its own scripted user.
    S();
    ui::ScriptedUi firstUser, secondUser;
    Session& first = j.OpenAnother(firstUser, NoJob());
    Session& second = j.OpenAnother(secondUser, NoJob());
    Request a, b;
    // Different regos let the check below tell the two jobs apart.
    b.rego = "XYZ789";
    test::WriteFile(Unread() + "a.xml", RequestMessage(a));
    test::WriteFile(Unread() + "b.xml", RequestMessage(b));

    // Both outcomes start as Failed, so a thread that never assigns its result still leaves a
    // failing outcome.
    LoadOutcome outA = LoadOutcome::Failed, outB = LoadOutcome::Failed;
    std::thread ta([&] { outA = LoadMessage(first, Unread(), "a.xml", LoadMode::Alone); });
    std::thread tb([&] { outB = LoadMessage(second, Unread(), "b.xml", LoadMode::Alone); });
    ta.join();
    tb.join();

    EXPECT_EQ(outA, LoadOutcome::Loaded);
    EXPECT_EQ(outB, LoadOutcome::Loaded);
    EXPECT_TRUE(fs::exists(Read() + "502_000.xml"));
    EXPECT_TRUE(fs::exists(Read() + "503_000.xml"));
    // Two distinct regos across 502 and 503 show that each file became its own job rather than one
    // overwriting the other.
    EXPECT_EQ(j.Conn().Scalar("SELECT COUNT(DISTINCT rego) FROM quote1 WHERE qtnno IN ('502', '503')").AsInteger(), 2);
    EXPECT_EQ(j.Conn().Scalar("SELECT quote_val FROM CINFO").AsInteger(), 504);
}

// Both workstations get each of 20 requests for the same new owner and vehicle at the
// same moment: each owner and vehicle is added once, every request becomes a job of
// its own, and the job numbers follow one another.
TEST_P(RequestTest, TwoWorkstationsAddingTheSameNewOwnerAndCarAddThemOnce) {
    S();
    constexpr int kPairs = 20;
    struct Workstation {
        ui::ScriptedUi user;
        Session* session = nullptr;
        std::string name;
        // Attempts per request are kept so that a failure message can report how many tries were
        // made.
        std::vector<int> attempts = std::vector<int>(kPairs, 0);
        std::vector<LoadOutcome> outcomes = std::vector<LoadOutcome>(kPairs, LoadOutcome::Failed);
    } stations[2];
    for (int w = 0; w < 2; ++w) {
        stations[w].session = &j.OpenAnother(stations[w].user, NoJob());
        stations[w].name = w == 0 ? "A" : "B";
        for (int i = 0; i < kPairs; ++i) {
            Request r;
            // For each index, both workstations write a request with the same owner and rego but
            // their own claim (A0 and B0 for index 0, and so on), so the two files race to add the
            // same owner and car.
            r.name = "Mr Kim Owner" + std::to_string(i);
            r.rego = "PAIR" + std::to_string(i);
            r.claim = stations[w].name + std::to_string(i);
            test::WriteFile(Unread() + r.claim + ".xml", RequestMessage(r));
        }
    }

    std::barrier together(2);
    auto work = [&](Workstation& ws) {
        for (int i = 0; i < kPairs; ++i) {
            // Both threads meet here before each index, so the two loads for the same pair start
            // together.
            together.arrive_and_wait();
            // A load that lost a conflict with the other workstation changed nothing and
            // is loaded again, as a clerk would.
            LoadOutcome& out = ws.outcomes[i];
            // At most five tries are made; any outcome other than Failed ends the retries.
            while (out == LoadOutcome::Failed && ws.attempts[i] < 5) {
                ++ws.attempts[i];
                out = LoadMessage(*ws.session, Unread(), ws.name + std::to_string(i) + ".xml", LoadMode::Alone);
            }
        }
    };
    // stations is passed by reference, so the outcomes and attempts the threads write are visible
    // after join.
    std::thread ta(work, std::ref(stations[0]));
    std::thread tb(work, std::ref(stations[1]));
    ta.join();
    tb.join();

    for (const Workstation& ws : stations)
        for (int i = 0; i < kPairs; ++i)
            EXPECT_EQ(ws.outcomes[i], LoadOutcome::Loaded) << ws.name << i << " after " << ws.attempts[i];
    EXPECT_EQ(Count("Customer"), kPairs);
    // For the join below: "Mr Kim Owner3" stores the surname "Owner3", substr from position 6
    // gives "3", and 'PAIR' || '3' matches the car PAIR3.
    EXPECT_EQ(Count("car"), kPairs);
    // Each car belongs to the owner of its pair.
    EXPECT_EQ(j.Conn()
                  .Scalar("SELECT COUNT(*) FROM car JOIN Customer ON car.cust_id = Customer.cust_id "
                          "WHERE 'PAIR' || substr(Customer.name, 6) = car.rego")
                  .AsInteger(),
              kPairs);
    // Every request is one job of its own, numbered 502 on without a gap.
    EXPECT_EQ(Count("quote1"), 2 + 2 * kPairs);
    // Distinct claims across the PAIR jobs show that none of the 40 requests was merged into
    // another job.
    EXPECT_EQ(j.Conn().Scalar("SELECT COUNT(DISTINCT claim) FROM quote1 WHERE rego LIKE 'PAIR%'").AsInteger(),
              2 * kPairs);
    EXPECT_EQ(Count("quote3"), 2 * kPairs);
    // Forty jobs starting at 502 leave the counter at 542, and the files 502_000 to 541_000 must
    // all exist.
    EXPECT_EQ(j.Conn().Scalar("SELECT quote_val FROM CINFO").AsInteger(), 502 + 2 * kPairs);
    for (int n = 502; n < 502 + 2 * kPairs; ++n) EXPECT_TRUE(fs::exists(Read() + std::to_string(n) + "_000.xml")) << n;
    // Every message has left the unread folder, so none was skipped.
    EXPECT_TRUE(fs::is_empty(Unread()));
}

TEST_P(RequestTest, RefusedOrFailedRequestLeavesNoHalfMadeJob) {
    // A detail row already under the next job number makes the load fail after the
    // owner, the car and the job header were written.
    j.Insert("quote3", {{"qtnno", "502"}, {"subquote", "0"}, {"remarks", "stray"}});
    // The outcome is Failed rather than NotLoaded because the error comes after writing has begun.
    EXPECT_EQ(Load(Request{}), LoadOutcome::Failed);
    // Several trading insurers and none to stand for them all: refused.
    j.Conn().Execute("DELETE FROM quote3");
    // A second insurer with ecom set makes two trading insurers.
    j.Insert("Insurer", {{"insurer_id", 2}, {"Name", "Second Insurer"}, {"ecom", 1}, {"repairer", "R77"}});
    EXPECT_EQ(Load(Request{}), LoadOutcome::NotLoaded);
    // Without the universal insurer, the load stops with this message and leaves the file unread.
    EXPECT_EQ(j.User().Transcript().back().text, "Cannot load this message. 'DOZ Universal Insurer' does not exist.");
    // These checks come after both attempts: the failed load was undone, leaving no owner or car,
    // the counter at 500 and only the two existing jobs.
    for (const char* table : {"Customer", "car", "quote3"}) EXPECT_EQ(Count(table), 0) << table;
    EXPECT_EQ(Count("quote1"), 2);
    EXPECT_EQ(j.Conn().Scalar("SELECT quote_val FROM CINFO").AsInteger(), 500);
    EXPECT_TRUE(fs::exists(Unread() + "rfq.xml"));

    // With the universal insurer the job is its, at the first insurer's remove/replace rate.
    j.Insert("Insurer", {{"insurer_id", 9}, {"Name", "DOZ Universal Insurer"}, {"ecom", 0}});
    ASSERT_EQ(Load(Request{}), LoadOutcome::Loaded);
    // Under the universal insurer the labour type is NTAR rather than the first insurer's TAR, and
    // all three rates equal its rr_rate of 82.
    EXPECT_EQ(Job("502", "type").AsText(), "NTAR");
    EXPECT_EQ(Job("502", "insurer_id").AsInteger(), 9);
    for (const char* rate : {"rr_rate", "ra_rate", "paint_rate"}) EXPECT_DOUBLE_EQ(Job("502", rate).AsDouble(), 82.0);
}

// Each RequestTest runs once for every engine that TestEngines returns.
INSTANTIATE_TEST_SUITE_P(Engines, RequestTest, ::testing::ValuesIn(test::TestEngines()));

TEST(OwnerName, SalutationFirstAndLastName) {
    // The last word is always the surname. A leading salutation is recognised only in the
    // capitalisations shown, and dots are dropped. With no salutation, the whole name is the
    // surname, and a salutation followed by one word leaves the first name empty.
    const struct {
        const char* name;
        const char* salutation;
        const char* first;
        const char* last;
    } cases[] = {
        {"Mr John Smith", "Mr", "John", "Smith"},
        {"Mr. J. R. Smith", "Mr", "J R", "Smith"},
        {"MR & MRS JONES", "MR & MRS", "", "JONES"},
        {"John Smith", "", "", "John Smith"},
        {"MRS SMITH", "MRS", "", "SMITH"},
        {"mrs smith", "", "", "mrs smith"},
        {"Dr Mary Anne Lee", "Dr", "Mary Anne", "Lee"},
        {"Mr Tom Mraz", "Mr", "Tom", "Mraz"},  // the salutation leaves the surname whole
    };
    for (const auto& c : cases) {
        const OwnerName n = SplitOwnerName(c.name);
        EXPECT_EQ(n.salutation, c.salutation) << c.name;
        EXPECT_EQ(n.firstName, c.first) << c.name;
        EXPECT_EQ(n.lastName, c.last) << c.name;
    }
}

TEST(QuoteRequestReport, BuildDateQuoteTypeAndTheRow) {
    JobFixture j;
    Session& s = j.Open(NoJob());
    // A build date of the form YYYYMM becomes MM/YYYY, a year alone gets month 01, an empty date
    // gives "01/", and a day after the month is ignored. Partnered wins over Assessed, and an
    // empty request type gives an empty quote type.
    const struct {
        const char* buildDate;
        const char* built;
        const char* requestType;
        const char* quoteType;
    } cases[] = {
        {"201606", "06/2016", "<Partnered/><Assessed/>", "Partnered"},
        {"2016", "01/2016", "<Assessed/>", "Assessed"},
        {"", "01/", "<ComparisonOnly/>", "Comparison"},
        {"20160615", "06/2016", "", ""},
    };
    for (const auto& c : cases) {
        Request r;
        r.buildDate = c.buildDate;
        r.requestType = c.requestType;
        // An empty sum insured gives a null Insured, and an empty basic excess gives an Excess of
        // 0.
        r.sumInsured = "";
        r.basicExcess = "";
        test::WriteFile(j.Inst().Home() + "unread/r.xml", RequestMessage(r));
        // GetMessageDetails reads the message into the session, and QuoteRequestRecord builds its
        // row from that.
        ASSERT_TRUE(GetMessageDetails(s, j.Inst().Home() + "unread/r.xml"));
        db::Recordset row = QuoteRequestRecord(s, "Q77");
        row.MoveFirst();
        EXPECT_EQ(row["built"].AsText(), c.built) << c.buildDate;
        EXPECT_EQ(row["qtn_type"].AsText(), c.quoteType) << c.requestType;
        EXPECT_TRUE(row["Insured"].IsNull());
        EXPECT_DOUBLE_EQ(row["Excess"].AsDouble(), 0);
    }
    // This row is built from the last message read in the loop; the fields checked below do not
    // depend on the build date or request type.
    db::Recordset row = QuoteRequestRecord(s, "Q77");
    row.MoveFirst();
    // damage lists the damaged areas joined by a comma, and hire_car comes out empty.
    const std::pair<const char*, const char*> fields[] = {
        {"Quote", "Q77"},           {"Rego", "ABC123"},         {"CLaim", "CLM-2026-1"},
        {"Fullname", "John Smith"}, {"Incident_date", "07/12/2026"}, {"damage", "Rear,Left side"},
        {"tow", "Yes"},             {"make", "MAZDA"},          {"model", "3 SP25"},
        {"body", "Sedan"},          {"req_date", "09/12/2026"}, {"qtn_by", "15/12/2026"},
        {"hire_car", ""},           {"rovi_text", "Repair to pre-accident condition"},
    };
    for (const auto& [field, value] : fields) EXPECT_EQ(row[field].AsText(), value) << field;
}

}  // namespace
}  // namespace doz::qml_in
