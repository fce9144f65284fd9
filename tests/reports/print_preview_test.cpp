/*
 * Tests the print preview in three areas. ShowForm is checked for unknown report numbers, missing
 * layouts and failing windows. RenderReport is checked for which parameters each report number is
 * given and for how recordset rows reach a layout, and ReportPath for its default on each
 * platform. PreviewUser is both the scripted user that takes message boxes and the window set
 * whose ShowReport records what would be shown, or throws a set Failure. The fixture writes
 * layouts into the installation's layouts folder on demand through Layout, so a report with no
 * written layout is missing.
 */
#include "reports/print_preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/failure.h"
#include "entry/session.h"
#include "support/installation.h"
#include "support/temp_dir.h"
#include "ui/scripted_ui.h"

namespace doz::reports {
namespace {

struct ShownReport {
    std::string title;
    std::string name;
    std::string html;
};

// The scripted user, also keeping what the print preview was asked to show.
class PreviewUser : public ui::ScriptedUi, public Windows {
public:
    // Throws the set failure before recording anything, so a failing preview leaves shown empty.
    void ShowReport(Session&, const std::string& title, const std::string& name, const std::string& html) override {
        if (failWith) throw *failWith;
        shown.push_back({title, name, html});
    }
    std::vector<ShownReport> shown;
    std::optional<Failure> failWith;
};

class PrintPreview : public ::testing::Test {
protected:
    PrintPreview() {
        std::filesystem::create_directories(Layouts());
        inst.SetMachine("ReportPath", Layouts());
        // The same object is passed as both user and windows, so dialogs and previews land in one
        // place.
        session = std::make_unique<Session>(inst.MakeModule(), user, user);
        session->call.RepairerName = "Smith Panels & Paint";
    }
    std::string Layouts() const { return inst.Folder() + "layouts/"; }
    // Names the file r<reportID>.mustache, the name the tests expect the preview to look up.
    void Layout(int reportID, const std::string& text) {
        test::WriteFile(Layouts() + "r" + std::to_string(reportID) + ".mustache", text);
    }

    // The HTML, or "(none)" when the report could not be made.
    std::string Html(int reportID, const ReportArgument& argument, const db::Recordset* data = nullptr) {
        auto report = RenderReport(*session, reportID, argument, data);
        return report ? report->html : "(none)";
    }

    test::Installation inst;
    PreviewUser user;
    std::unique_ptr<Session> session;
};

TEST_F(PrintPreview, UnknownReportNumberIsToldAndNothingIsShown) {
    // 999 is not a known report: the user is told in a titled box, and this is not treated as an
    // error.
    ShowForm(*session, 999, std::string("12345"), nullptr);

    ASSERT_EQ(user.Transcript().size(), 1u);
    EXPECT_EQ(user.Transcript()[0].text, "Report ID 999 does not exist");
    EXPECT_EQ(user.Transcript()[0].title, "orbEcom");
    EXPECT_TRUE(user.shown.empty());
    EXPECT_FALSE(session->ErrorReported());
}

TEST_F(PrintPreview, MissingLayoutIsLoggedUnderThePreviewAndNothingIsShown) {
    // No r260 layout was written, so rendering fails; the failure is logged under the preview's
    // source name and names the missing file.
    ShowForm(*session, 260, std::vector<Value>{"NRMA", "12345", "Repaired"}, nullptr);

    EXPECT_TRUE(session->ErrorReported());
    EXPECT_NE(inst.LogText().find("orbEcom.PrintPreview.Showform"), std::string::npos);
    EXPECT_NE(inst.LogText().find("r260.mustache"), std::string::npos);
    EXPECT_TRUE(user.shown.empty());
}

TEST_F(PrintPreview, ShownReportCarriesTheTitleAndTheRenderedLayout) {
    Layout(250, "<p>Job {{QTNNO}}</p>");

    ShowForm(*session, 250, std::string("12345"), nullptr);

    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].title, "Print Preview");
    EXPECT_EQ(user.shown[0].name, "r250");
    EXPECT_EQ(user.shown[0].html, "<p>Job 12345</p>");
    // A successful preview shows no dialog.
    EXPECT_TRUE(user.Transcript().empty());
}

TEST_F(PrintPreview, APreviewThatFailsIsLoggedUnderThePreview) {
    Layout(250, "<p>Job {{QTNNO}}</p>");
    // The window raises this failure when it is asked to show the report.
    user.failWith = Failure(failure::kPathNotFound, "Path not found: /nowhere/");

    ShowForm(*session, 250, std::string("12345"), nullptr);

    EXPECT_TRUE(session->ErrorReported());
    EXPECT_NE(inst.LogText().find("orbEcom.PrintPreview.Showform"), std::string::npos);
    EXPECT_NE(inst.LogText().find("/nowhere/"), std::string::npos);
}

// Every parameter name the table knows, spelled as a layout might.
constexpr const char* kAllParameters =
    "{{comp}}|{{Insurer}}|{{QTNNO}}|{{reason}}|{{REGO}}|{{Claim}}|{{MesgNo}}|{{severity}}|{{Description}}|"
    "{{PayDate}}|{{amount}}";

// One report number, its argument, and the text expected after the repairer name when the layout
// is kAllParameters.
struct ParameterCase {
    int reportID;
    ReportArgument argument;
    const char* expected;
};

TEST_F(PrintPreview, ParametersFollowTheReportNumber) {
    // Registers 310 as a report that exists and has a layout name but is given no parameters, not
    // even comp.
    inst.GetModule().Db().DBExecute("insert into ReportDefinition (ReportID, ReportName) values (?, ?)",
                                    {Value(310), Value("r310.mustache")});
    // comp is the repairer name, escaped; it comes from the session, not from the argument.
    const std::string comp = "Smith Panels &amp; Paint";
    // Each expected text lists the eleven parameters in kAllParameters order, joined by |. A
    // single string fills one parameter: the insurer for 240 and 300, the quote number for 250. A
    // list fills the report's parameters in its own order; for 270 that is Insurer, reason, REGO
    // and Claim, with no quote number. For 290 the date 2026-03-04 is shown as 04/03/2026 and
    // 1234.5 as 1,234.50. Names match whatever their case.
    const ParameterCase cases[] = {
        {240, std::string("NRMA"), "|NRMA|||||||||"},
        {250, std::string("12345"), "||12345||||||||"},
        {260, std::vector<Value>{"NRMA", "12345", "Repaired"}, "|NRMA|12345|Repaired|||||||"},
        {270, std::vector<Value>{"AAMI", "Dup", "DFT27K", "C-9"}, "|AAMI||Dup|DFT27K|C-9|||||"},
        {280, std::vector<Value>{"GIO", "777", "ABC1", "C1", "004", "Fatal", "Bad <tag>"},
         "|GIO|777||ABC1|C1|004|Fatal|Bad &lt;tag&gt;||"},
        {290, std::vector<Value>{"NRMA", "12345", Value(DateTime{2026, 3, 4}), Value(1234.5)},
         "|NRMA|12345|||||||04/03/2026|1,234.50"},
        {300, std::string("CGU"), "|CGU|||||||||"},
    };
    for (const ParameterCase& c : cases) {
        Layout(c.reportID, kAllParameters);
        auto report = RenderReport(*session, c.reportID, c.argument, nullptr);
        ASSERT_TRUE(report) << c.reportID;
        EXPECT_EQ(report->html, comp + c.expected) << c.reportID;
    }
    Layout(310, kAllParameters);
    // Report 310 gets nothing, so all eleven tags render empty and only the ten separators remain.
    EXPECT_EQ(Html(310, std::string("NRMA")), "||||||||||");
}

TEST_F(PrintPreview, OnlyTheParametersTheLayoutHasAreRead) {
    Layout(280, "{{INSURER}} {{QTNNO}}");
    // Report 280 takes seven values, yet a list of two is enough while the layout reads only the
    // first two.
    EXPECT_EQ(Html(280, std::vector<Value>{"GIO", "777"}), "GIO 777");

    Layout(280, "{{REGO}}");
    // REGO is the third value of 280, which the two-value list lacks, so rendering throws.
    EXPECT_THROW(RenderReport(*session, 280, std::vector<Value>{"GIO", "777"}, nullptr), Failure);
}

TEST_F(PrintPreview, RowsAreListedInOrderEscapedWithTheFirstAsHeader) {
    db::Recordset rows({{"Seq_no", FieldType::Integer},
                        {"Script", FieldType::Text},
                        {"Partval", FieldType::Double},
                        {"Report", FieldType::Boolean},
                        {"Excess", FieldType::Double}});
    struct RowValues {
        int seq;
        const char* script;
        double partval;
        bool report;
        double excess;
    };
    for (const RowValues& r : {RowValues{3, "Bar & <clip>", 1250.5, true, 9999.99}, RowValues{1, "Lamp", 0, false, 9999.99},
                               RowValues{2, "\"Door\"", 80, false, 9999.99}}) {
        rows.AddNew();
        rows.Set("Seq_no", r.seq);
        rows.Set("Script", r.script);
        rows.Set("Partval", r.partval);
        rows.Set("Report", r.report);
        rows.Set("Excess", r.excess);
        rows.Update();
    }
    // The cursor is moved to a middle row. The layout still sees all rows from the first, and the
    // position is expected back after rendering.
    rows.SetAbsolutePosition(2);
    // first is the first row. has_<field> is false for a zero Partval and, as this case expects,
    // for the 9999.99 Excess. Fields are matched whatever the case of their names.
    Layout(250,
           "{{#first}}{{^has_excess}}excess unchanged{{/has_excess}}{{/first}}\n"
           "{{#rows}}[{{SEQ_NO}} {{script}} {{Partval}}{{#Report}} R{{/Report}}{{^has_Partval}} -{{/has_Partval}}]{{/rows}}");

    // Rows keep their stored order (3, 1, 2), not Seq_no order. The &, <, > and double quote are
    // escaped, and doubles get two decimals and thousands separators.
    EXPECT_EQ(Html(250, std::string("12345"), &rows),
              "excess unchanged\n"
              "[3 Bar &amp; &lt;clip&gt; 1,250.50 R][1 Lamp 0.00 -][2 &quot;Door&quot; 80.00]");
    EXPECT_EQ(rows.AbsolutePosition(), 2);
}

TEST_F(PrintPreview, NoRowsGiveAnEmptyList) {
    db::Recordset rows({{"Seq_no", FieldType::Integer}});
    Layout(250, "{{#rows}}row{{/rows}}{{^rows}}no items{{/rows}}{{#first}}first{{/first}}");
    // With no rows, rows is an empty list and first is absent, so only the inverted section
    // renders.
    EXPECT_EQ(Html(250, std::string("12345"), &rows), "no items");
}

struct PathCase {
    PathStyle style;
    const char* setting;  // nullptr: not set
    const char* expected;  // nullptr: the report folder under DefaultPath
};

// Windows defaults to a fixed folder and Posix to report/ under the installation's DefaultPath,
// while a set ReportPath is returned as it is.
TEST(ReportPathSetting, DefaultsPerPlatformAndTheSettingWins) {
    const PathCase cases[] = {
        {PathStyle::Windows, nullptr, "c:\\orbit32\\report\\"},
        {PathStyle::Posix, nullptr, nullptr},
        {PathStyle::Posix, "/srv/reports/", "/srv/reports/"},
    };
    for (const PathCase& c : cases) {
        // A fresh installation for each case, so a setting from one case cannot reach the next.
        test::Installation inst;
        if (c.setting) inst.SetMachine("ReportPath", c.setting);
        const std::string expected = c.expected ? c.expected : inst.DefaultPath() + "report/";
        EXPECT_EQ(ReportPath(inst.MakeModule(c.style)), expected);
    }
}

}  // namespace
}  // namespace doz::reports
