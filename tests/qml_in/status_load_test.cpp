// The insurer's notices: read, shown as their reports, and recorded on the job.
#include <gtest/gtest.h>

#include <filesystem>

#include "qml_in/dispatch.h"
#include "qml_in/status_load.h"
#include "support/job_fixture.h"
#include "support/qml_messages.h"

namespace doz::qml_in {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;

// Both constants appear in the expected report values, but no case body contains them, so they
// reach those values from the message that test::InsurerMessage builds or from the fixture job.
const char* const kInsurer = "Coastal Mutual Insurance Ltd";
const char* const kClaim = "CMI-2026-448812";


// Each case loads one notice into a fresh job and checks four things: the values its report shows,
// the report name shown first, the msgno, qsent and remark written to the job, and that a reprint
// from the read folder shows the report again without touching the job's rows.
TEST(Notices, ReadShownAndRecordedOnTheJob) {
    const struct {
        const char* type;
        std::string body;
        // This is null for QML_PaymentDeclined, so that case expects no values here; its record is
        // checked in PaymentDeclinedRecord below.
        std::vector<Value> (*values)(const Session&);
        std::vector<Value> expected;
        // This is the report name expected as the first transcript entry on the load and as the
        // last one after the reprint.
        const char* report;
        // This text goes into the remark between the date and the three-digit message number, for
        // example "(10/12/2026 Job Cancelled:003)". The Error label has no colon, so its remark
        // reads "Error003".
        const char* label;
    } cases[] = {
        {"QML_AuthorityWithdrawn", "<Reason>Claim withdrawn by the insured</Reason>", WithdrawnValues,
         {kInsurer, "12345", "Claim withdrawn by the insured"}, "r260", "Authority Withdrawn:"},
        {"QML_JobCancelled", "<Reason>Vehicle stolen</Reason><RegistrationNo>DFT27K</RegistrationNo>",
         CancelledValues, {kInsurer, "Vehicle stolen", "DFT27K", kClaim}, "r270", "Job Cancelled:"},
        // Line feeds go, carriage returns stay; descriptions are joined by commas.
        {"QML_Error",
         "<RelatesToMessageNo>12</RelatesToMessageNo><Severity Value=\"Fatal\"/>"
         "<Description>Line one&#13;&#10;Line two</Description><Description>Second</Description>",
         ErrorValues, {kInsurer, "12345", "", kClaim, "012", "Fatal", "Line one\rLine two,Second"}, "r280",
         "Error"},
        // A related number that cannot be a message number is shown as it came.
        {"QML_Error", "<RelatesToMessageNo>1e19</RelatesToMessageNo><Severity Value=\"Minor\"/>", ErrorValues,
         {kInsurer, "12345", "", kClaim, "1e19", "Minor", ""}, "r280", "Error"},
        {"QML_PaymentAuthorised", "<PaymentDate>20261211</PaymentDate><PaymentAmount>2468.10</PaymentAmount>",
         PaymentValues, {kInsurer, "12345", "11/12/2026", "2468.10"}, "r290", "Payment Authorised:"},
        {"QML_PaymentDeclined", "<ExpectedPaymentDetails><Reason>Over quote</Reason></ExpectedPaymentDetails>",
         nullptr, {}, "r300", "Payment Declined:"},  // its record: below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A new fixture for each case means the remark, msgno and transcript hold only this
        // notice.
        JobFixture j;
        j.AddJob();
        Session& s = j.Open();
        const std::string unread = j.Inst().Home() + "unread/", read = j.Inst().Home() + "read/";
        // The message carries quote number "12345" and message number "3". The "3" is expected
        // back as "003" in msgno, in the remark and in the read file's name 12345_003.xml.
        test::WriteFile(unread + "in.xml", test::InsurerMessage(c.type, "12345", "3", c.body));

        ASSERT_EQ(LoadMessage(s, unread, "in.xml", LoadMode::Alone), LoadOutcome::Loaded);
        // A case with no value function expects an empty list, so the size check below still
        // holds.
        const std::vector<Value> values = c.values ? c.values(s) : std::vector<Value>{};
        ASSERT_EQ(values.size(), c.expected.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(values[i].SameAs(c.expected[i])) << i << ": " << values[i].AsText();
        const auto& shown = j.User().Transcript();
        // The load must show exactly two entries, and the report name is the first of them.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].text, c.report);
        EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1").AsText(), "003");
        // After the notice is recorded, the job's qsent is expected to be "N".
        EXPECT_EQ(j.Conn().Scalar("SELECT qsent FROM quote1").AsText(), "N");
        EXPECT_EQ(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(),
                  std::string("(10/12/2026 ") + c.label + "003)");

        // A reprint shows the notice again and records nothing.
        const std::string before = test::JobRows(j.Conn());
        // The reprint reads the copy that the load filed under read/ as 12345_003.xml. It reports
        // NotLoaded even though it shows the report again, and it leaves the file in place.
        EXPECT_EQ(ReprintMessage(s, read, "12345_003.xml"), LoadOutcome::NotLoaded);
        EXPECT_EQ(test::JobRows(j.Conn()), before);
        EXPECT_EQ(shown.back().text, c.report);
        EXPECT_TRUE(fs::exists(read + "12345_003.xml"));
    }
    // A worked date: "20261211" gives "11/12/2026". With the day digits missing, "202612" gives an
    // empty day but keeps both slashes: "/12/2026".
    EXPECT_EQ(DayMonthYear("202612"), "/12/2026");  // a short date keeps both separators
}

// The error carries an empty quote number. Reprinting it from unread/ still counts as Loaded,
// moves the file to read/err.xml, shows the r280 report and leaves every job row as it was.
TEST(Notices, ErrorWithoutAJobIsFiledEvenOnAReprint) {
    JobFixture j;
    j.AddJob();
    Session& s = j.Open();
    const std::string unread = j.Inst().Home() + "unread/";
    const std::string before = test::JobRows(j.Conn());
    test::WriteFile(unread + "err.xml", test::InsurerMessage("QML_Error", "", "5", "<Description>Bad</Description>"));
    EXPECT_EQ(ReprintMessage(s, unread, "err.xml"), LoadOutcome::Loaded);
    EXPECT_TRUE(fs::exists(j.Inst().Home() + "read/err.xml"));
    EXPECT_EQ(test::JobRows(j.Conn()), before);
    EXPECT_EQ(j.User().Transcript().front().text, "r280");
}

TEST(Notices, PaymentDeclinedRecord) {
    JobFixture j;
    j.AddJob();
    Session& s = j.Open();
    const std::string path = j.Inst().Home() + "unread/pd.xml";
    // One set of amounts is reused for both blocks. The payable total is 550, which is 500 excess
    // plus 50 contribution.
    const std::string amounts =
        "<TotalExcludingGST>1000</TotalExcludingGST><TotalGSTAmount>100</TotalGSTAmount>"
        "<TotalIncludingGST>1100</TotalIncludingGST><ExcessToCollect>500</ExcessToCollect>"
        "<OwnersContributionToCollect>50</OwnersContributionToCollect><TotalPayableAmount>550</TotalPayableAmount>";
    // Case one adds a second TotalPayableAmount of 560 after the shared 550, and the expected
    // Invtotal of 560 shows that the later element is the one kept. Expgst is empty because
    // ExpectedPaymentDetails has no GST element.
    const struct {
        std::string body;
        std::vector<std::pair<const char*, Value>> fields;
    } cases[] = {
        {"<LastInvoiceDetails>" + amounts + "<TotalPayableAmount>560</TotalPayableAmount></LastInvoiceDetails>"
         "<ExpectedPaymentDetails><TotalExcludingGST>900</TotalExcludingGST><Reason>Labour over the agreed rate"
         "</Reason></ExpectedPaymentDetails>",
         {{"Quote", "12345"}, {"Invex", 1000.0}, {"Invgst", 100.0}, {"Invinc", 1100.0}, {"invExcess", 500.0},
          {"Invowner", 50.0}, {"Invtotal", 560.0}, {"Expex", 900.0}, {"Expgst", Value()},
          {"reason", "Labour over the agreed rate"}}},
        // A missing block leaves its fields empty, and so does a missing reason.
        {"<ExpectedPaymentDetails>" + amounts + "</ExpectedPaymentDetails>",
         {{"Invex", Value()}, {"Invtotal", Value()}, {"Expinc", 1100.0}, {"Exptotal", 550.0}, {"reason", Value()}}},
    };
    // The same file and session are reused for each case, so GetMessageDetails must re-read the
    // file each time for the fields to change.
    for (const auto& c : cases) {
        test::WriteFile(path, test::InsurerMessage("QML_PaymentDeclined", "12345", "3", c.body));
        ASSERT_TRUE(GetMessageDetails(s, path));
        db::Recordset rs = PaymentDeclinedRecord(s);
        // Exactly one record is expected for the declined payment.
        ASSERT_EQ(rs.RecordCount(), 1);
        rs.MoveFirst();
        for (const auto& [field, value] : c.fields)
            EXPECT_TRUE(rs[field].SameAs(value)) << field << " is " << rs[field].AsText();
    }
}

}  // namespace
}  // namespace doz::qml_in
