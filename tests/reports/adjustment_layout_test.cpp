/*
 * Renders the quote adjustment layout r250 from a recordset shaped like a real adjustment report
 * and checks the HTML it produces. AddRow fills one row with a fixed set of header fields and then
 * any item fields, so a row with no item fields stands for the header alone. The fixture copies
 * the shipped layout into the test installation's layouts folder, points the ReportPath setting
 * there and opens a Session with a repairer name that needs escaping. Render then asks for report
 * 250, with the quote number as its argument and the recordset as its data.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "entry/session.h"
#include "qml_in/quote_load.h"
#include "reports/print_preview.h"
#include "support/installation.h"
#include "support/temp_dir.h"
#include "ui/scripted_ui.h"

namespace doz::reports {
namespace {

using Text = std::vector<std::pair<const char*, Value>>;

// Adds and stores one row: the header fields first, then the given item fields, so an item field
// sharing a header field's name overwrites it before Update.
void AddRow(db::Recordset& rs, const Text& values) {
    // The blank Start_date, the zero rr_rate and pnt_rate and the 9999.99 Excess are the four
    // header values the first test expects shown as unchanged; the rest are expected to appear on
    // the page.
    const Text header = {{"Qtnno", "12345"},        {"Mesgno", "004"},
                         {"Excess", 9999.99},       {"Contri", 250.0},
                         {"Start_date", ""},        {"Fin_date", "21/07/2026"},
                         {"rr_rate", 0.0},          {"ra_rate", 62.5},
                         {"pnt_rate", 0.0},         {"Authority", "Authorised <subject> to excess"},
                         {"ass_name", "J. Citizen"}, {"ass_date", "07/07/2026"},
                         {"ass_ph", "02 9999 0000"}, {"total_in", 1834.2},
                         {"total_fq", 1834.2}};
    rs.AddNew();
    for (const auto& [name, value] : header) rs.Set(name, value);
    for (const auto& [name, value] : values) rs.Set(name, value);
    rs.Update();
}

class AdjustmentLayout : public ::testing::Test {
protected:
    AdjustmentLayout() {
        const std::string layouts = inst.Folder() + "layouts/";
        std::filesystem::create_directories(layouts);
        // The layout comes from the source tree, so these checks run against the file that ships.
        std::filesystem::copy_file(std::string(DOZ_SOURCE_DIR) + "/data/reports/r250.mustache",
                                   layouts + "r250.mustache");
        inst.SetMachine("ReportPath", layouts);
        session = std::make_unique<Session>(inst.MakeModule(), user);
        // The ampersand in this name is expected back as &amp;, which shows that header text is
        // escaped.
        session->call.RepairerName = "Smith Panels & Paint";
    }
    std::string Render(const db::Recordset& rs) {
        auto report = RenderReport(*session, 250, std::string("12345"), &rs);
        // A failed render is recorded as a test failure and yields empty HTML, so the later finds
        // fail instead of crashing.
        EXPECT_TRUE(report);
        return report ? report->html : "";
    }
    static std::size_t Count(const std::string& s, const std::string& what) {
        std::size_t n = 0;
        // Each search resumes one character past the last hit, so overlapping matches are counted
        // too: "aa" in "aaa" counts 2.
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    }

    test::Installation inst;
    ui::ScriptedUi user;
    std::unique_ptr<Session> session;
};

TEST_F(AdjustmentLayout, ShowsHeaderChangesAssessorAndTotals) {
    db::Recordset rs = qml_in::NewAdjustReport();
    AddRow(rs, {});

    const std::string html = Render(rs);

    // Amounts are expected with two decimals and thousands separators (1834.2 as 1,834.20, 62.5 as
    // 62.50), and the < and > of Authority are expected escaped.
    for (const char* expected : {"Job 12345", "Smith Panels &amp; Paint", "Message 004", "J. Citizen",
                                 "Authorised &lt;subject&gt; to excess", "250.00", "21/07/2026", "62.50",
                                 "1,834.20"})
        EXPECT_NE(html.find(expected), std::string::npos) << expected;
    // Excess, start date, remove/replace and paint rates were left as they were.
    EXPECT_EQ(Count(html, "unchanged</span>"), 4u);
    // The header-only row is not an item.
    EXPECT_EQ(Count(html, "<tr>\n  <td class=\"num\">"), 0u);
}

TEST_F(AdjustmentLayout, ListsOneLinePerAdjustedItemWithOldAndNewValues) {
    db::Recordset rs = qml_in::NewAdjustReport();
    // Item 4 changes a repair's hours from 4.0 to 3.5; item 9 adds a part with a price, quantity,
    // part number and Report set.
    AddRow(rs, {{"Seq_no", 4}, {"Action", "C"}, {"Code", "B12"}, {"Script", "Bonnet & hinge"}, {"itemdesc", "Repair"},
                {"Hours", 3.5}, {"ohours", 4.0}});
    AddRow(rs, {{"Seq_no", 9}, {"Action", "A"}, {"Code", "17"}, {"Script", "Clip"}, {"itemdesc", "Part"},
                {"Partval", 12.0}, {"Partqty", 2.0}, {"Partno", "CL-1"}, {"Report", true}});

    const std::string html = Render(rs);

    // Each item row begins with this exact markup, so counting it counts the items: two rows with
    // item fields, two items.
    EXPECT_EQ(Count(html, "<tr>\n  <td class=\"num\">"), 2u);
    const std::size_t first = html.find("Bonnet &amp; hinge");
    const std::size_t second = html.find("Clip");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Items are listed in row order: the row added first appears first.
    EXPECT_LT(first, second);
    // A changed value shows the new figure with the old one after it in an "old" span.
    EXPECT_NE(html.find("3.50<br><span class=\"old\">4.00</span>"), std::string::npos);
    EXPECT_NE(html.find("Part no. CL-1"), std::string::npos);
    // Report-on: given for the added part, not given (so no) for the changed repair.
    EXPECT_EQ(Count(html, "<td>Yes<br>"), 1u);
    EXPECT_EQ(Count(html, "<td>No<br>"), 1u);
}

}  // namespace
}  // namespace doz::reports
