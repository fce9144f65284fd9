/*
 * Renders each notice layout, r240 through r300, with a full set of values and checks that every
 * value reaches the page as the whole text of an element. Notices holds, for each report number,
 * its heading and the values it is given. For a record notice those values become the single row
 * of a recordset built by OneRow, and the insurer's name is the argument. For the others the
 * values are passed in order as the argument list, with no recordset. The fixture copies every
 * listed layout into the installation's layouts folder and points ReportPath there before opening
 * the Session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entry/session.h"
#include "reports/print_preview.h"
#include "support/installation.h"
#include "ui/scripted_ui.h"

namespace doz::reports {
namespace {

// Expected on every notice: record notices get it as their argument, and the others get it as
// their INSURER value.
constexpr const char* kInsurer = "Coastal Mutual";

// A parameter or field, the value it is given, and how the page must show it.
struct Given {
    const char* name;
    Value value;
    std::string shown;
};

// One notice layout: report selects the file r<report>.mustache, and title is the expected text of
// its h1.
struct Notice {
    long report;
    const char* title;
    // A record notice gets the insurer's name and one row of these fields;
    // the others get these values as their list, in position order.
    bool record;
    std::vector<Given> given;
};

// Used for values that are shown exactly as given, such as text with nothing to escape.
Given Same(const char* name, const char* text) { return {name, text, text}; }

// Built once on the first call and shared by the fixture, which copies the layouts, and by the
// test, which renders them. Doubles are expected with two decimals and thousands separators, and
// text with &, < or > is expected escaped; the \r in the 280 description is expected to reach the
// page unchanged.
const std::vector<Notice>& Notices() {
    static const std::vector<Notice> notices = {
        {240, "Quote Request", true,
         {Same("Quote", "40512"), Same("Rego", "ABC123"), Same("CLaim", "CLM-778899"),
          Same("Fullname", "John Smith"), Same("qtn_type", "Partnered"), {"Insured", 18500.0, "18,500.00"},
          {"Excess", 650.0, "650.00"}, Same("Incident_date", "03/11/2026"), Same("damage", "Front,Left side"),
          Same("tow", "Yes"), {"sevent", "Reversed into a <pole>", "Reversed into a &lt;pole&gt;"},
          Same("make", "Toyota"), Same("model", "Corolla Ascent"), Same("body", "Hatchback"),
          Same("built", "05/2019"), Same("req_date", "01/11/2026"), Same("qtn_by", "10/11/2026"),
          Same("hire_car", "Hire Car Required"), Same("rovi_text", "Repair to the maker standard")}},
        {260, "Authority Withdrawn", false,
         {Same("INSURER", kInsurer), Same("QTNNO", "40513"),
          Same("REASON", "Owner took a cash settlement")}},
        {270, "Job Cancelled", false,
         {Same("INSURER", kInsurer), {"REASON", "Written off & sold", "Written off &amp; sold"},
          Same("REGO", "XYZ789"), Same("CLAIM", "CLM-5521")}},
        {280, "Error Message", false,
         {Same("INSURER", kInsurer), Same("QTNNO", "40514"), Same("REGO", "DEF456"), Same("CLAIM", "CLM-9001"),
          Same("MESGNO", "012"), Same("SEVERITY", "Fatal"),
          Same("DESCRIPTION", "Labour rate missing\rQuote total differs")}},
        {290, "Payment Authorised", false,
         {Same("INSURER", kInsurer), Same("QTNNO", "40515"), Same("PAYDATE", "24/12/2026"),
          Same("AMOUNT", "2468.10")}},
        {300, "Payment Declined", true,
         {Same("Quote", "40516"), {"Invex", 12345.6, "12,345.60"}, {"Invgst", 1234.56, "1,234.56"},
          {"Invinc", 13580.16, "13,580.16"}, {"invExcess", 400.0, "400.00"}, {"Invowner", 50.0, "50.00"},
          {"Invtotal", 13130.16, "13,130.16"}, {"Expex", 11000.0, "11,000.00"}, {"Expgst", 1100.0, "1,100.00"},
          {"Expinc", 12100.0, "12,100.00"}, {"Expexcess", 450.0, "450.00"}, {"Expowner", 55.0, "55.00"},
          {"Exptotal", 11595.0, "11,595.00"},
          {"reason", "Paint hours above the <assessed> limit", "Paint hours above the &lt;assessed&gt; limit"}}},
    };
    return notices;
}

db::Recordset OneRow(const std::vector<Given>& given) {
    std::vector<db::Field> fields;
    // A value holding a double gets a Double field and every other value gets a Text field, so
    // each column is typed from its own value.
    for (const Given& g : given) fields.push_back({g.name, g.value.IsDouble() ? FieldType::Double : FieldType::Text});
    db::Recordset rs(std::move(fields));
    rs.AddNew();
    // The values are set after the fields exist, in the same order, on the single new row.
    for (const Given& g : given) rs.Set(g.name, g.value);
    rs.Update();
    return rs;
}

class NoticeLayouts : public ::testing::Test {
protected:
    NoticeLayouts() {
        const std::string layouts = inst.Folder() + "layouts/";
        std::filesystem::create_directories(layouts);
        for (const Notice& n : Notices()) {
            const std::string file = "r" + std::to_string(n.report) + ".mustache";
            // The layouts come from the source tree, so the test checks the files that ship, and
            // only the listed reports get one.
            std::filesystem::copy_file(std::string(DOZ_SOURCE_DIR) + "/data/reports/" + file, layouts + file);
        }
        inst.SetMachine("ReportPath", layouts);
        session = std::make_unique<Session>(inst.MakeModule(), user);
        session->call.RepairerName = "Smith Panels & Paint";
    }

    std::string Render(const Notice& n) {
        std::optional<RenderedReport> report;
        if (n.record) {
            const db::Recordset rs = OneRow(n.given);
            // The recordset lives only for this call; the rendered HTML is kept, not the
            // recordset.
            report = RenderReport(*session, n.report, std::string(kInsurer), &rs);
        } else {
            std::vector<Value> list;
            // List position follows the order in given, which is why each non-record notice lists
            // its values in parameter order.
            for (const Given& g : n.given) list.push_back(g.value);
            report = RenderReport(*session, n.report, list, nullptr);
        }
        EXPECT_TRUE(report);
        // A failed render is recorded as a failure and yields empty HTML, so the finds below fail
        // for that report.
        return report ? report->html : "";
    }

    test::Installation inst;
    ui::ScriptedUi user;
    std::unique_ptr<Session> session;
};

// Each value is the whole text of some element, so a misspelt tag cannot hide
// behind a longer value or the layout's own words.
TEST_F(NoticeLayouts, ShowEveryParameterAndFieldTheyAreGiven) {
    for (const Notice& n : Notices()) {
        // Each failure below is labelled with the report number.
        SCOPED_TRACE(n.report);
        const std::string html = Render(n);

        EXPECT_NE(html.find(std::string("<h1>") + n.title + "</h1>"), std::string::npos);
        // The repairer name is expected escaped and as the whole text of an element.
        EXPECT_NE(html.find(">Smith Panels &amp; Paint<"), std::string::npos);
        EXPECT_NE(html.find(std::string(">") + kInsurer + "<"), std::string::npos);
        // Wrapping the shown text in > and < requires it to be the full content of an element.
        for (const Given& g : n.given)
            EXPECT_NE(html.find(">" + g.shown + "<"), std::string::npos) << g.name << ": " << g.shown;
    }
}

}  // namespace
}  // namespace doz::reports
