// Invoices, declines and total losses written from a fixture job.
#include <gtest/gtest.h>

#include "menu/record_sets.h"
#include "qml_out/decline.h"
#include "qml_out/message_files.h"
#include "qml_out/send_checks.h"
#include "qml_out/invoice.h"
#include "support/job_fixture.h"
#include "support/qml_check.h"

namespace doz::qml_out {
namespace {

using test::JobFixture;

// The worked example: amount 1000.00, GST 100.00, excess 200, contribution 50 (55.00 with GST).
void AddInvoicedJob(JobFixture& j) {
    // The job has excess 200, contribution 50 and invoice 2041. DEBTOR holds invoice 2041/1 for
    // 1000 + 100 GST, and credit 2041/2 of −120 − 12 applied to it.
    j.AddJob({{"excess", 200.0}, {"contri", 50.0}, {"invno", "2041"}});
    j.Insert("DEBTOR", {{"invno", "2041/1"}, {"invdate", Value(DateTime{2026, 7, 12, 0, 0, 0})}, {"amount", 1000.0},
                        {"gst_amt", 100.0}, {"totalamt", 1100.0}});
    j.Insert("DEBTOR", {{"invno", "2041/2"}, {"invdate", Value(DateTime{2026, 7, 20, 0, 0, 0})}, {"amount", -120.0},
                        {"gst_amt", -12.0}, {"totalamt", -132.0}, {"APPLY_TO", "2041/1"}});
}

Session& OpenInvoice(JobFixture& j) { return j.Open(); }

// Each type must pass InvoiceSendChecks before SendInvoice. The written file must match its golden
// file, be valid QML and leave the user's transcript empty.
TEST(Invoice, EachTypeMatchesItsGoldenFile) {
    const struct {
        InvoiceType type;
        const char* golden;
        const char* statement;
    } cases[] = {
        {InvoiceType::TaxInvoice, "tax_invoice.xml", ""},
        {InvoiceType::ReActivated, "reactivated_invoice.xml", ""},
        {InvoiceType::AdjustmentNote, "adjustment_note.xml", "Price of parts reduced by supplier & credited"},
    };
    for (const auto& c : cases) {
        JobFixture j;
        AddInvoicedJob(j);
        Session& s = OpenInvoice(j);
        ASSERT_TRUE(InvoiceSendChecks(s, c.type)) << c.golden;
        ASSERT_TRUE(SendInvoice(s, DateTime{2026, 7, 11, 0, 0, 0}, c.type, c.statement));
        const std::string text = test::ReadFile(s.writer.XMLWorkingPath);
        EXPECT_EQ(text, test::Golden(c.golden, text)) << c.golden;
        test::ExpectValidQml(s.writer.XMLWorkingPath);
        EXPECT_TRUE(j.User().Transcript().empty()) << j.User().TranscriptText();
    }
}

// Tax invoice: ExGST 1255 = 1000 + 200 excess + 55 contribution, IncGST 1355 = 1255 + 100, and
// Payable 1100 = 1355 − 200 − 55. Adjustment note: GST 88 = 100 − 12, ExGST 1135 = 1255 − 120, and
// SupplyDifference is the credit's total of −132.
TEST(Invoice, AmountsOfTheWorkedExampleAndNullGst) {
    JobFixture j;
    AddInvoicedJob(j);
    Session& s = OpenInvoice(j);
    InvoiceAmounts a = ComputeInvoiceAmounts(s, InvoiceType::TaxInvoice);
    EXPECT_DOUBLE_EQ(a.ExGST, 1255.0);
    EXPECT_DOUBLE_EQ(a.GST, 100.0);
    EXPECT_DOUBLE_EQ(a.IncGST, 1355.0);
    EXPECT_DOUBLE_EQ(a.Payable, 1100.0);

    a = ComputeInvoiceAmounts(s, InvoiceType::AdjustmentNote);
    EXPECT_DOUBLE_EQ(a.GST, 88.0);
    EXPECT_DOUBLE_EQ(a.ExGST, 1135.0);
    EXPECT_DOUBLE_EQ(a.SupplyDifference, -132.0);

    j.Conn().Execute("UPDATE DEBTOR SET gst_amt = NULL");
    // The record sets are reloaded so the session sees the nulled GST.
    menu::GetRecordSets(s);
    // A null GST counts as 0 on an invoice, but an adjustment cannot be summed.
    EXPECT_DOUBLE_EQ(ComputeInvoiceAmounts(s, InvoiceType::TaxInvoice).GST, 0.0);
    EXPECT_THROW(ComputeInvoiceAmounts(s, InvoiceType::AdjustmentNote), Failure);
}

// With the excess null, the PaymentDetails block is left out but the file still ends with its
// closing tag and CRLF. Exactly one entry is shown, naming WritePaymentDetails.
TEST(Invoice, MissingAmountLeavesOutThePaymentBlockAndIsLogged) {
    JobFixture j;
    AddInvoicedJob(j);
    j.Conn().Execute("UPDATE quote1 SET excess = NULL");
    Session& s = OpenInvoice(j);
    ASSERT_TRUE(InvoiceSendChecks(s, InvoiceType::TaxInvoice));
    ASSERT_TRUE(SendInvoice(s, DateTime{2026, 7, 11, 0, 0, 0}, InvoiceType::TaxInvoice, ""));
    const std::string text = test::ReadFile(s.writer.XMLWorkingPath);
    EXPECT_EQ(text.find("PaymentDetails"), std::string::npos);
    EXPECT_NE(text.find("</QML_TaxInvoice>\r\n"), std::string::npos);
    ASSERT_EQ(j.User().Transcript().size(), 1u);
    EXPECT_NE(j.User().Transcript()[0].text.find("orbEcom.modInvoice.WritePaymentDetails"), std::string::npos);
}

TEST(Decline, ReasonAndTotalLossMatchTheirGoldenFiles) {
    JobFixture j;
    j.AddJob();
    Session& s = j.Open();
    ASSERT_TRUE(DeclineSendChecks(s));
    // The reason contains &, ' and <, so the golden file also fixes how the reason is written out.
    ASSERT_TRUE(SendDecline(s, "Vehicle needs specialist chassis work & we can't take it <now>"));
    std::string text = test::ReadFile(s.writer.XMLWorkingPath);
    EXPECT_EQ(text, test::Golden("decline.xml", text));
    test::ExpectValidQml(s.writer.XMLWorkingPath);

    s.writer.ImageCount = 2;
    // The total loss needs a new file name and an opened file before CreateTotalLoss writes to it.
    ASSERT_TRUE(SetXMLName(s) && OpenXMLFile(s));
    CreateTotalLoss(s);
    text = test::ReadFile(s.writer.XMLWorkingPath);
    EXPECT_EQ(text, test::Golden("total_loss.xml", text));
    test::ExpectValidQml(s.writer.XMLWorkingPath);

    // No images: no Attachments block; an empty reason: an empty Reason element.
    s.writer.ImageCount = 0;
    // The file is reopened under the same name, so this total loss and the empty decline after it
    // overwrite the earlier output.
    ASSERT_TRUE(OpenXMLFile(s));
    CreateTotalLoss(s);
    EXPECT_EQ(test::ReadFile(s.writer.XMLWorkingPath).find("Attachments"), std::string::npos);
    ASSERT_TRUE(SendDecline(s, ""));
    EXPECT_NE(test::ReadFile(s.writer.XMLWorkingPath).find("\r\n<Reason></Reason>\r\n"), std::string::npos);
    test::ExpectValidQml(s.writer.XMLWorkingPath);
}

}  // namespace
}  // namespace doz::qml_out
