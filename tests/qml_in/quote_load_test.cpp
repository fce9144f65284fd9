// An insurer's answer to a quote taken into the job, and the adjustment report
// that shows what it changed.
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/picture.h"
#include "menu/record_sets.h"
#include "qml_in/dispatch.h"
#include "qml_in/quote_load.h"
#include "qml_out/job_values.h"
#include "qml_out/message_files.h"
#include "qml_out/send_checks.h"
#include "qml_out/quote.h"
#include "support/qml_messages.h"
#include "reports/print_preview.h"
#include "support/job_fixture.h"
#include "support/qml_check.h"
#include "support/test_database.h"

namespace doz::qml_in {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;

// The header of an authorisation; an empty value leaves its element out.
struct Header {
    // Each field is written through Tag, so "" drops its element, while a blank " " still writes
    // one with a space inside.
    std::string messageNo = "3";
    std::string quoteNo = "12345";
    // The status and type fields hold raw element markup, not plain text.
    std::string status = "<Authorised Value=\"Authorised\"/>";
    std::string quoteType = "<Assessed/>";
    std::string excess = "500";
    std::string contribution = "110";
    std::string start = "20261214";
    std::string finish = "20261218";
    std::string removeReplace = "82";
    std::string repair = "84";
    std::string paint = "92";
    std::string mechanical = "90";
    std::string assessor = "Jonathan Citizen-Smith";
    std::string total = "0.00";
    // When true and every rate is "", the message still carries an empty HourlyRates element.
    bool hourlyRates = true;  // false leaves the whole block out
};

// This is what lets an empty header field leave its element out of the message entirely.
std::string Tag(const std::string& name, const std::string& text) {
    return text.empty() ? "" : "<" + name + ">" + text + "</" + name + ">";
}

// Builds a whole authorisation with CRLF line ends and a DOCTYPE. The repairer, claim, assessment
// date and assessor contact are fixed; everything else comes from the Header. With no items, the
// QuoteItems element is left out rather than written empty.
std::string Authorisation(const Header& h, const std::string& items = "") {
    return "<!DOCTYPE QML_Quote SYSTEM \"../DTD/QML_Quote_2.03.dtd\">\r\n<QML_Quote>\r\n"
           "<Version><DTDVersion Value=\"2.03\"/><TimeStamp>20261210 09:30</TimeStamp></Version>\r\n" +
           Tag("MessageNo", h.messageNo) +
           "\r\n<Header><RepairerID>R77</RepairerID><InsuranceClaimNo>CMI-2026-448812</InsuranceClaimNo>" +
           Tag("QuoteNo", h.quoteNo) +
           "<AssessmentDate>20261209</AssessmentDate>" + Tag("AssessorName", h.assessor) +
           "<AssessorPhone>02 9999 0000</AssessorPhone><AssessorEmail>jc@coastal.example</AssessorEmail></Header>\r\n" +
           Tag("QuoteStatus", h.status) + "\r\n<QuoteDetails>" + Tag("EstimatedStartDate", h.start) +
           Tag("EstimatedEndDate", h.finish) + Tag("ExcessToCollect", h.excess) +
           Tag("OwnersContributionToCollect", h.contribution) +
           "<OpenText>Repair as quoted &amp; blend</OpenText></QuoteDetails>\r\n" + Tag("QuoteType", h.quoteType) +
           (h.hourlyRates ? "\r\n<HourlyRates>" + Tag("RemoveReplaceHourlyRate", h.removeReplace) +
                                Tag("RepairHourlyRate", h.repair) + Tag("PaintHourlyRate", h.paint) +
                                Tag("MechanicalHourlyRate", h.mechanical) + "</HourlyRates>"
                          : std::string()) +
           "\r\n" +
           Tag("QuoteItems", items) + "\r\n<Totals>" + Tag("GrandTotalExGST", h.total) +
           "</Totals>\r\n</QML_Quote>\r\n";
}

// One QuoteItem: its flags, number and body (a flag text of "" adds none).
std::string Item(const std::string& flags, int seqNo, const std::string& body, const std::string& more = "") {
    // ItemNo is always written first and the action flags last, after body and more. An empty
    // flags string gives an item with no action.
    return "<QuoteItem><ItemNo>" + std::to_string(seqNo) + "</ItemNo>" + body + more + flags + "</QuoteItem>";
}
std::string Labour(const std::string& kind, const std::string& hours, const std::string& rate = "",
                   const std::string& more = "") {
    // An empty rate drops HourlyRate; more is inserted inside the labour element, after the rate.
    return "<" + kind + ">" + Tag("Hours", hours) + Tag("HourlyRate", rate) + more + "</" + kind + ">";
}


// Fixture with one job row, whose repair rate 83.996 rounds to 84. A subclass or test may add
// items before the session is opened.
class QuoteLoadTest : public ::testing::Test {
protected:
    explicit QuoteLoadTest(const test::Row& job = {{"ra_rate", 83.996}, {"secondpc", 10.0}, {"afterpc", 10.0}}) {
        // Rows are added at construction, before any session exists.
        j.AddJob(job);
    }
    Session& S() {
        // The first call opens the session and later calls reuse it, so rows added before the
        // first use are seen by it.
        if (!session_) session_ = &j.Open();
        return *session_;
    }
    std::string Unread() { return j.Inst().Home() + "unread/"; }
    std::string Read() { return j.Inst().Home() + "read/"; }
    // Writes the message into the unread folder and loads it on its own; the default name is
    // in.xml.
    LoadOutcome Load(const std::string& text, const std::string& name = "in.xml") {
        test::WriteFile(Unread() + name, text);
        return LoadMessage(S(), Unread(), name, LoadMode::Alone);
    }
    // Reads a single value from quote1, which holds one job row per fixture.
    Value Job(const std::string& column) { return j.Conn().Scalar("SELECT " + column + " FROM quote1"); }
    Value ItemValue(int seqNo, const std::string& column) {
        // Looks an item up by seq_no through a bound parameter, not by itemid.
        return j.Conn().Scalar("SELECT " + column + " FROM quote2 WHERE seq_no = ?", {seqNo});
    }
    // Dereferences the session's report recordset, so it is meaningful only after a load or
    // reprint has built it.
    db::Recordset& Report() { return *S().rsAdjustReport; }
    // The dialogs in order, each as its title (or its kind) and first line.
    std::vector<std::string> Shown() {
        // A report dialog is shown as "report " plus its text; any other dialog is its title plus
        // the text up to the first '\r'. When the text has no '\r', find returns npos and substr
        // keeps the whole text.
        std::vector<std::string> shown;
        for (const ui::Dialog& d : j.User().Transcript())
            shown.push_back(d.kind == ui::DialogKind::Report ? "report " + d.text
                                                             : d.title + ": " + d.text.substr(0, d.text.find('\r')));
        return shown;
    }

    JobFixture j;
    Session* session_ = nullptr;
};

// An excess left out is taken as 0. A contribution of 110 is compared as 100, the job's own value,
// so it is kept. The repair rate 84 matches the job's 83.996 once rounded.
TEST_F(QuoteLoadTest, HeaderTakenIntoTheJobAndReported) {
    Header h;
    h.excess = "";             // none: the job's 500 becomes 0
    h.contribution = "110";    // with tax: 100 without, as the job has it
    h.removeReplace = "85";    // changed
    h.repair = "84";           // the job's 83.996 rounded: unchanged
    h.paint = "95.5";          // changed
    h.quoteType = "<Partnered/>";

    ASSERT_EQ(Load(Authorisation(h)), LoadOutcome::Loaded);

    // The assessor name is cut to its first 15 characters, and the message number "3" is padded to
    // "003". The job is marked changed and not yet sent. The authorisation date, car-in date and
    // target date are taken from AssessmentDate, EstimatedStartDate and EstimatedEndDate.
    const std::vector<std::pair<const char*, Value>> job = {
        {"rr_rate", 85.0},       {"ra_rate", 84.0},     {"paint_rate", 95.5},  {"excess", 0.0},
        {"contri", 100.0},       {"quotetype", "P"},    {"assess", "Jonathan Citize"},
        {"msgno", "003"},        {"qsent", "N"},        {"rovi_auth", 0.0},    {"quotechanged", true},
        {"authdate", Value(DateTime{2026, 12, 9, 0, 0, 0})},
        {"car_in", Value(DateTime{2026, 12, 14, 0, 0, 0})},
        {"targetdate", Value(DateTime{2026, 12, 18, 0, 0, 0})},
    };
    // The column name and its actual text are printed on a mismatch.
    for (const auto& [column, expected] : job) EXPECT_TRUE(Job(column).SameAs(expected)) << column << " " << Job(column).AsText();
    // The remark joins the day of the message's TimeStamp with the status label and the padded
    // message number.
    EXPECT_EQ(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(), "(10/12/2026 Authorisation:003)");

    // One report row with the header: a marker where the insurer kept the job's value.
    db::Recordset& r = Report();
    // A message with no items still gives exactly one report row, to carry the header.
    ASSERT_EQ(r.RecordCount(), 1);
    r.MoveFirst();
    // 9999.99 marks a kept amount (the contribution, equal to the job's) and 0 marks a kept rate
    // (repair, 84 against 83.996 rounded). The excess went from 500 to 0, so it shows 0 as a real
    // change.
    const std::vector<std::pair<const char*, Value>> report = {
        {"Excess", 0.0},           {"Contri", 9999.99},         {"Start_date", "14/12/2026"},
        {"Fin_date", "18/12/2026"}, {"rr_rate", 85.0},          {"ra_rate", 0.0},
        {"pnt_rate", 95.5},        {"Authority", "Authorised"}, {"ass_name", "Jonathan Citize"},
        {"ass_date", "09/12/2026"}, {"ass_ph", "02 9999 0000"}, {"ass_email", "jc@coastal.example"},
        {"open_text", "Repair as quoted & blend"}, {"total_in", 0.0}, {"total_fq", 0.0}, {"Qtnno", "12345"},
    };
    for (const auto& [field, expected] : report) EXPECT_TRUE(r[field].SameAs(expected)) << field << " " << r[field].AsText();

    // The report is shown before the success box.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"report r250", "orbEcom: Message Loaded Successfully"}));
    // The message is filed under the read folder as quote number, underscore, padded message
    // number, and it leaves unread.
    EXPECT_TRUE(fs::exists(Read() + "12345_003.xml"));
    EXPECT_FALSE(fs::exists(Unread() + "in.xml"));
}

// Each case uses its own fresh job. The authority text is the status element's Value, or "Cash
// Settlement" when only CashSettlement is given; with Authorised plus CashSettlement, Authorised
// wins. The quotetype letter follows QuoteType and is empty when that is absent. A plain Quoted
// status takes nothing.
TEST(QuoteDecision, StatusAndTypeOfTheMessage) {
    const struct {
        const char* status;
        const char* type;
        const char* authority;  // nullptr: nothing is taken
        const char* remark;
        const char* code;
    } cases[] = {
        {"<Authorised Value=\"Authorised\"/><CashSettlement/>", "", "Authorised", "Authorisation:003", ""},
        {"<AuthorityWithheld Value=\"Awaiting inspection\"/>", "<ComparisonOnly/>", "Awaiting inspection",
         "Authority WithHeld:003", "C"},
        {"<CashSettlement/>", "<Assessed/>", "Cash Settlement", "Cash Settlement:003", "A"},
        {"<Quoted/>", "<Partnered/>", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob();
        Session& s = j.Open();
        Header h;
        h.status = c.status;
        h.quoteType = c.type;
        // A text snapshot of every job row, compared whole after the load.
        const std::string before = test::JobRows(j.Conn());
        test::WriteFile(j.Inst().Home() + "unread/in.xml", Authorisation(h));
        // Filed as loaded either way: a message without a decision has nothing to take.
        EXPECT_EQ(LoadMessage(s, j.Inst().Home() + "unread/", "in.xml", LoadMode::Alone), LoadOutcome::Loaded) << c.status;
        EXPECT_TRUE(fs::exists(j.Inst().Home() + "read/12345_003.xml")) << c.status;
        if (!c.authority) {
            // With no decision, not a single row changes, even though the message is still filed.
            EXPECT_EQ(test::JobRows(j.Conn()), before);
            continue;
        }
        // Only a message that was taken builds the report.
        ASSERT_TRUE(s.rsAdjustReport) << c.status;
        s.rsAdjustReport->MoveFirst();
        EXPECT_EQ((*s.rsAdjustReport)["Authority"].AsText(), c.authority);
        EXPECT_EQ(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(), std::string("(10/12/2026 ") + c.remark + ")");
        EXPECT_EQ(j.Conn().Scalar("SELECT quotetype FROM quote1").AsText(), c.code);
    }
}

// A job with an item of every kind, and a message that adds, changes, deletes and
// reinstates them.
class ItemAdjustmentTest : public QuoteLoadTest {
protected:
    // Items 1–3 are labour at the job's rates, 4 is a part priced in rrhour, and 5 is
    // miscellaneous. Item 6 is deleted and waiting to be sent, and item 7 names 6 in deleteditem.
    // Items 8 and 9 are repair labour; the insurer adds its own item at seq 9, where item 9
    // already sits.
    ItemAdjustmentTest() {
        auto item = [&](int id, int seq, test::Row row) {
            // The shared columns go first, so a row given to item may still override them.
            row.insert(row.begin(), {{"itemid", id}, {"seq_no", seq}, {"sent", "A"}, {"mesgno", "002"}});
            j.AddItem(row);
        };
        item(1, 1, {{"category", "R&R"}, {"ItemNo", "137"}, {"rrhour", 1.0}, {"rr_rate2", 82.0}, {"allow_tick", 7}});
        item(2, 2, {{"category", "RA"}, {"ItemNo", "287"}, {"rahour", 2.0}, {"rr_rate2", 84.0}, {"allow_tick", 7}});
        item(3, 3, {{"category", "PAINT"}, {"ItemNo", "447"}, {"pthour", 3.0}, {"rr_rate2", 92.0}, {"allow_tick", 7}});
        item(4, 4, {{"category", "PRT"}, {"ItemNo", "780"}, {"rrhour", 110.0}, {"qty", 1}, {"partqty", 1},
                    {"mark", " "}, {"partno", "OEM-1"}, {"unitcost", 100.0}});
        item(5, 5, {{"category", "MIS"}, {"ItemNo", "990"}, {"unitcost", 25.0}});
        item(6, 6, {{"category", "R&R"}, {"ItemNo", "138"}, {"rrhour", 0.5}, {"rr_rate2", 82.0}, {"delitem", true},
                    {"tosend", "K"}});
        item(7, 7, {{"category", "R&R"}, {"ItemNo", "139"}, {"rrhour", 0.7}, {"rr_rate2", 82.0}, {"deleteditem", 6}});
        item(8, 8, {{"category", "RA"}, {"ItemNo", "288"}, {"rahour", 1.5}, {"rr_rate2", 84.0}});
        item(9, 9, {{"category", "RA"}, {"ItemNo", "289"}, {"rahour", 0.25}, {"rr_rate2", 84.0}});
    }
};

// Covers changed labour, part, miscellaneous and reinstated items, deleted and added items of
// every kind, and a final item with no action, which gets no report row. The message total differs
// from the job's, so a warning is expected.
TEST_F(ItemAdjustmentTest, EveryKindOfItemAndItsReportRow) {
    Header h;
    h.removeReplace = "85";
    h.paint = "95";
    h.total = "2000.00";  // not the job's: warned below
    const std::string items =
        Item("<Changed/>", 1, Labour("RemoveReplace", "1.5")) +
        Item("<Changed/>", 2, Labour("Repair", "2", "90")) +
        Item("<Changed/><ReportOn/>", 3, Labour("PaintLabour", "3.5", "110")) +
        Item("<Changed/>", 4,
             "<Part><PartValue>121</PartValue><PartQuantity>2</PartQuantity><PartOrientation Value=\"Left\"/>"
             "<PartSource><Exchange/></PartSource></Part>",
             "<Description>Guard LH</Description><Comment>Exchange part</Comment>") +
        Item("<Changed/>", 5, "<Miscellaneous><MiscellaneousValue>30</MiscellaneousValue></Miscellaneous>") +
        Item("<Changed/>", 6, Labour("RemoveReplace", "0.5")) +
        Item("<Deleted/>", 8, Labour("Repair", "1.5"), "<Code>288</Code>") +
        Item("<Added/>", 9, Labour("RemoveReplace", "2"), "<Code>X1</Code><Description>Bumper bar</Description>") +
        Item("<Added/>", 11, Labour("Mechanical", "1")) +
        Item("<Added/>", 12,
             "<Part><PartValue>55</PartValue><PartQuantity>1</PartQuantity>"
             "<PartSource><AfterMarket/></PartSource></Part>") +
        Item("<Added/>", 13, "<Sundry><SundryValue>7.5</SundryValue><Quantity>2</Quantity></Sundry>") +
        Item("<Added/>", 14, Labour("PaintLabour", "1", "120", "<OtherPaintGroup Value=\"M3\"/>")) +
        Item("<Added/>", 15, Labour("PaintLabour", "0.8"), "<Description>Blend door</Description>") +
        Item("", 1, Labour("RemoveReplace", "9"));  // no action: ignored

    ASSERT_EQ(Load(Authorisation(h, items)), LoadOutcome::Loaded);

    // The report: one row per adjusted item, the insurer's value beside the job's.
    const Value _;
    // Rows follow the message's item order. Hours and rates are filled only where the insurer's
    // value differs from the job's (item 2 keeps its 2 hours, so only its rate is shown). Codes
    // are filled for deleted and added items. The sundry's miscval is 7.5 × 2 = 15.
    const struct Row {
        int seq;
        const char* action;
        const char* desc;
        Value code, hours, ohours, hrate, ohrate, partval, opartval, miscval, omiscval;
    } expected[] = {
        // seq act   desc            code    hours ohours hrate  ohrate partval opartval miscval omiscval
        {1, "C", "R&R",           _,      1.5,  1.0,   85.0,  82.0,  _,      _,       _,      _},
        {2, "C", "Repair",        _,      _,    _,     90.0,  84.0,  _,      _,       _,      _},
        {3, "C", "OPG",           _,      0.0,  3.0,   110.0, 92.0,  _,      _,       _,      _},
        {4, "C", "Part",          _,      _,    _,     _,     _,     121.0,  110.0,   _,      _},
        {5, "C", "Miscellaneous", _,      _,    _,     _,     _,     _,      _,       30.0,   25.0},
        {6, "C", "R&R",           _,      _,    _,     85.0,  82.0,  _,      _,       _,      _},
        {8, "D", "Repair",        "288",  1.5,  _,     _,     _,     _,      _,       _,      _},
        {9, "A", "R&R",           "140",  2.0,  _,     _,     _,     _,      _,       _,      _},
        {11, "A", "Mechanical",   "141",  1.0,  _,     90.0,  _,     _,      _,       _,      _},
        {12, "A", "Part",         "781",  _,    _,     _,     _,     55.0,   _,       _,      _},
        {13, "A", "Sundry",       "991",  _,    _,     _,     _,     _,      _,       15.0,   _},
        {14, "A", "OPG",          "153",  1.0,  _,     120.0, _,     _,      _,       _,      _},
        {15, "A", "Paint",        "142",  0.8,  _,     _,     _,     _,      _,       _,      _},
    };
    db::Recordset& r = Report();
    // 13 items have an action, so 13 rows; the no-action item at the end adds none.
    ASSERT_EQ(r.RecordCount(), static_cast<long>(std::size(expected)));
    r.MoveFirst();
    for (const Row& e : expected) {
        SCOPED_TRACE("seq " + std::to_string(e.seq));
        EXPECT_EQ(r["Seq_no"].AsInteger(), e.seq);
        EXPECT_EQ(r["Action"].AsText(), e.action);
        EXPECT_EQ(r["itemdesc"].AsText(), e.desc);
        EXPECT_EQ(r["Mesgno"].AsText(), "003");
        const std::pair<const char*, const Value*> values[] = {
            {"Code", &e.code},       {"Hours", &e.hours},       {"ohours", &e.ohours},   {"Hrate", &e.hrate},
            {"ohrate", &e.ohrate},   {"Partval", &e.partval},   {"opartval", &e.opartval}, {"miscval", &e.miscval},
            {"omiscval", &e.omiscval},
        };
        for (const auto& [field, value] : values)
            EXPECT_TRUE(r[field].SameAs(*value)) << field << " is " << r[field].AsText();
        // Every row repeats the header, and the excess is unchanged here, so it shows the 9999.99
        // marker.
        EXPECT_DOUBLE_EQ(r["Excess"].AsDouble(), 9999.99);  // the header is on every row
        r.MoveNext();
    }
    // FindValue is run from the first row each time.
    r.MoveFirst();
    r.FindValue("Seq_no", 4);
    EXPECT_EQ(r["Partno"].AsText(), "OEM-1");
    // The insurer's quantity sits beside the job's original quantity of 1.
    EXPECT_EQ(r["Partqty"].AsDouble(), 2);
    EXPECT_EQ(r["opartqty"].AsInteger(), 1);
    EXPECT_EQ(r["Script"].AsText(), "Guard LH");
    EXPECT_EQ(r["rcomment"].AsText(), "Exchange part");
    r.MoveFirst();
    r.FindValue("Seq_no", 3);
    // ReportOn sets Report on the insurer's side, while oReport holds the job's value, which was
    // off.
    EXPECT_TRUE(r["Report"].AsBool());
    EXPECT_FALSE(r["oReport"].AsBool());

    // The job's items.
    const std::vector<std::tuple<int, const char*, Value>> job = {
        {1, "rrhour", 1.5},        {1, "rr_rate2", 85.0},      // followed the job's new rate
        {2, "rahour", 2.0},        {2, "rr_rate2", 90.0},
        {3, "category", "OPG"},    {3, "opg_rate", 110.0},     {3, "rr_rate2", 0.0},  {3, "allow_tick", 0},
        {3, "pthour", 3.5},        {3, "report_on", true},
        {4, "rrhour", 121.0},      {4, "partqty", 2},          {4, "mark", "X"},      {4, "partno", ""},
        {4, "unitcost", 110.0},    {4, "side", "L"},           {4, "script", "Guard LH"},
        {5, "unitcost", 30.0},
        {6, "delitem", false},     {6, "tosend", ""},
        {8, "delitem", true},      {8, "tosend", "K"},         {8, "rahour", 1.5},
        {10, "itemid", 9},         {10, "rahour", 0.25},       // moved out of the insurer's way
        {9, "category", "R&R"},    {9, "rr_rate2", 85.0},      {9, "rrhour", 2.0},    {9, "allow_tick", 7},
        {9, "ItemNo", "140"},      {9, "mesgno", "003"},       {9, "Tag", "1"},       {9, "script", "Bumper bar"},
        {11, "rr_rate2", 90.0},    {11, "partno", "M"},        {11, "ItemNo", "141"},
        {12, "category", "PRT"},   {12, "mark", "A"},          {12, "unitcost", 50.0},  {12, "ItemNo", "781"},
        {13, "category", "MIS"},   {13, "partno", "S"},        {13, "unitcost", 15.0},
        {14, "category", "OPG"},   {14, "opg", "M3"},          {14, "opg_rate", 120.0}, {14, "rr_rate2", 0.0},
        {14, "blend", false},
        {15, "category", "PAINT"}, {15, "rr_rate2", 95.0},     {15, "blend", true},   {15, "allow_tick", 7},
    };
    // The column is read again only to print the actual value on failure.
    for (const auto& [seq, column, value] : job)
        EXPECT_TRUE(ItemValue(seq, column).SameAs(value))
            << "seq " << seq << " " << column << " is " << ItemValue(seq, column).AsText();
    // The row that stood in for the reinstated item is gone.
    EXPECT_EQ(j.Conn().Scalar("SELECT COUNT(*) FROM quote2 WHERE itemid = 7").AsInteger(), 0);

    // The totals disagree with the insurer's: warned before the report, both after the load.
    const auto shown = Shown();
    // Exactly three dialogs: the warning, then the report, then the success box.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "WARNING: The revised Grand Totals in this quote and from the insurer are not the same value.");
    EXPECT_EQ(shown[1], "report r250");
    EXPECT_EQ(shown[2], "orbEcom: Message Loaded Successfully");
}

// The job total is 100, from its single miscellaneous item. Totals within 0.02 of it are not
// warned, and 0.03 either way is.
TEST_F(QuoteLoadTest, TotalsWarningBeyondTwoCents) {
    j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"category", "MIS"}, {"ItemNo", "990"}, {"unitcost", 100.0}});
    const struct {
        const char* total;
        bool warned;
    } cases[] = {{"100.02", false}, {"99.98", false}, {"100.03", true}, {"99.97", true}};
    // Each load uses the next message number, since the job expects a new one after each load.
    int messageNo = 3;
    for (const auto& c : cases) {
        Header h;
        h.messageNo = std::to_string(messageNo++);
        h.total = c.total;
        const std::size_t before = j.User().Transcript().size();
        ASSERT_EQ(Load(Authorisation(h)), LoadOutcome::Loaded);
        // The first dialog this load showed, indexed past everything shown before it.
        const ui::Dialog& first = j.User().Transcript()[before];
        EXPECT_EQ(first.title == "WARNING", c.warned) << c.total;
        if (c.warned && std::string(c.total) == "100.03") {
            // The full text lists both totals with two decimals.
            EXPECT_EQ(first.text,
                      "The revised Grand Totals in this quote and from the insurer are not the same value.\r\n\r\n"
                      "Your Quote Total:      100.00\r\nInsurer Quote Total:  100.03");
        }
    }
}

// The insurer's part quantity reaches the quantity that the totals and the next quote
// read, on a job whose part 1 costs 12.50 a piece, 8 of them.
class PartQuantityTest : public ::testing::TestWithParam<std::string> {};

// An added pair at 55 gives 110, and the job's total becomes 100 (12.5 × 8) + 110 = 210. The
// changed quantity 10 at 12.5 gives 125, which replaces the 100.
TEST_P(PartQuantityTest, ReachesTheJobTotalsAndTheNextQuote) {
    const struct {
        std::string item;
        int seq;
        int quantity;
        const char* itemValue;
        const char* total;
    } cases[] = {
        {Item("<Added/>", 2,
              "<Part><PartValue>55</PartValue><PartQuantity>2</PartQuantity>"
              "<PartSource><AfterMarket/></PartSource></Part>"),
         2, 2, "110.00", "210.00"},
        {Item("<Changed/>", 1, "<Part><PartValue>12.5</PartValue><PartQuantity>10</PartQuantity></Part>"), 1, 10,
         "125.00", "125.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // A new job on the engine under test, for each case.
        JobFixture j(GetParam());
        j.AddJob();
        j.AddItem({{"seq_no", 1}, {"category", "PRT"}, {"ItemNo", "780"}, {"script", "Clip"},
                   {"partno", "OEM-1"}, {"mark", " "}, {"rrhour", 12.5}, {"qty", 8}, {"partqty", 8}});
        Session& s = j.Open();
        Header h;
        h.total = c.total;
        test::WriteFile(j.Inst().Home() + "unread/in.xml", Authorisation(h, c.item));

        ASSERT_EQ(LoadMessage(s, j.Inst().Home() + "unread/", "in.xml", LoadMode::Alone), LoadOutcome::Loaded);

        // Both quantity columns must hold the insurer's quantity.
        for (const char* column : {"qty", "partqty"})
            EXPECT_EQ(j.Conn().Scalar("SELECT " + std::string(column) + " FROM quote2 WHERE seq_no = ?", {c.seq})
                          .AsInteger(),
                      c.quantity)
                << column;
        const double total = std::stod(c.total);
        // The message total is set to the expected sum, so the job's part total, the report and
        // the message all agree, and no warning appears.
        EXPECT_DOUBLE_EQ(j.Conn().Scalar("SELECT prttotal FROM quote1").AsDouble(), total);
        s.rsAdjustReport->MoveFirst();
        EXPECT_DOUBLE_EQ((*s.rsAdjustReport)["total_fq"].AsDouble(), total);
        for (const ui::Dialog& d : j.User().Transcript()) EXPECT_NE(d.title, "WARNING") << d.text;

        // The shop's next quote, from the job as it now stands.
        menu::GetRecordSets(s);
        ASSERT_TRUE(qml_out::GetEcomData(s));
        ASSERT_TRUE(qml_out::QuoteSendChecks(s));
        ASSERT_TRUE(qml_out::OpenXMLFile(s));
        qml_out::CreateQuote(s, "");
        test::ExpectValidQml(s.writer.XMLWorkingPath);
        const std::string quote = test::ReadFile(s.writer.XMLWorkingPath);
        // Finds the item by its ItemNo, then takes the text up to its closing tag, so the checks
        // look only inside that item.
        const auto from = quote.find("<ItemNo>" + std::to_string(c.seq) + "</ItemNo>");
        ASSERT_NE(from, std::string::npos);
        const std::string item = quote.substr(from, quote.find("</QuoteItem>", from) - from);
        EXPECT_NE(item.find("<PartQuantity>" + std::to_string(c.quantity) + "</PartQuantity>"), std::string::npos)
            << item;
        EXPECT_NE(item.find(std::string("<QuoteItemValue>") + c.itemValue + "</QuoteItemValue>"), std::string::npos)
            << item;
        // The grand total is searched across the whole quote, not just the item.
        EXPECT_NE(quote.find(std::string("<GrandTotalExGST>") + c.total + "</GrandTotalExGST>"), std::string::npos);
    }
}

// Runs every case once on each engine that test::TestEngines reports.
INSTANTIATE_TEST_SUITE_P(Engines, PartQuantityTest, ::testing::ValuesIn(test::TestEngines()));

// Header values an authorisation may leave out, on each engine. The job has one labour
// item at each of its rates (82, 84, 92) for 1, 2 and 3 hours; the message changes
// each item without new hours, so an item follows its kind's rate only when the
// insurer changed that rate.
class OmittedHeaderTest : public ::testing::TestWithParam<std::string> {
protected:
    // The job's remove/replace, repair and paint rates, in the same order as the items and the
    // report columns.
    static constexpr double kRates[] = {82, 84, 92};

    // The job total is 82 × 1 + 84 × 2 + 92 × 3 = 526.
    OmittedHeaderTest() : j(GetParam()) {
        j.AddJob({{"Total", LabourTotal(kRates)}});
        const struct {
            const char* category;
            const char* hours;
            const char* itemNo;
        } items[] = {{"R&R", "rrhour", "137"}, {"RA", "rahour", "287"}, {"PAINT", "pthour", "447"}};
        // Items 1–3 get 1, 2 and 3 hours at the matching rate.
        for (int i = 0; i < 3; ++i)
            j.AddItem({{"itemid", i + 1}, {"seq_no", i + 1}, {"category", items[i].category},
                       {"ItemNo", items[i].itemNo}, {items[i].hours, i + 1.0}, {"rr_rate2", kRates[i]},
                       {"allow_tick", 7}});
    }
    // The job's labour at the given remove/replace, repair and paint rates.
    static double LabourTotal(const double (&rates)[3]) { return rates[0] * 1 + rates[1] * 2 + rates[2] * 3; }
    // The hours repeat the job's, so only a rate change can alter an item or the total.
    static std::string ChangedItems() {
        return Item("<Changed/>", 1, Labour("RemoveReplace", "1")) +
               Item("<Changed/>", 2, Labour("Repair", "2")) +
               Item("<Changed/>", 3, Labour("PaintLabour", "3"));
    }
    Session& S() {
        if (!session_) session_ = &j.Open();
        return *session_;
    }
    std::string Unread() { return j.Inst().Home() + "unread/"; }
    LoadOutcome Load(const std::string& text) {
        test::WriteFile(Unread() + "in.xml", text);
        return LoadMessage(S(), Unread(), "in.xml", LoadMode::Alone);
    }
    Value Job(const std::string& column) { return j.Conn().Scalar("SELECT " + column + " FROM quote1"); }
    // The text of the adjustment report's header cell labelled `label`, as printed.
    std::string ReportCell(const std::string& label) {
        // Renders the report to HTML, finds the th with the label, skips to the text after the
        // next td's opening '>', and keeps only the characters outside tags up to </td>. The
        // labels must match the HTML source, entities included.
        const auto report = reports::RenderReport(S(), kAdjustmentReport, std::string("12345"), &*S().rsAdjustReport);
        // The marker texts make a missing report or label show in the failed comparison, instead
        // of throwing.
        if (!report) return "(no report)";
        const std::string& html = report->html;
        const auto th = html.find("<th>" + label + "</th>");
        if (th == std::string::npos) return "(no " + label + ")";
        const auto open = html.find('>', html.find("<td", th)) + 1;
        std::string text;
        bool inTag = false;
        for (char c : html.substr(open, html.find("</td>", open) - open)) {
            // Each '<' starts a tag and each '>' ends one; neither character is kept.
            if (c == '<' || c == '>') inTag = c == '<';
            else if (!inTag) text += c;
        }
        return text;
    }
    // The shop's next quote, from the job as it now stands.
    std::string NextQuote() {
        // Uses EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT;
        // a failed step is reported and the quote is still read.
        menu::GetRecordSets(S());
        EXPECT_TRUE(qml_out::GetEcomData(S()));
        EXPECT_TRUE(qml_out::QuoteSendChecks(S()));
        EXPECT_TRUE(qml_out::OpenXMLFile(S()));
        qml_out::CreateQuote(S(), "");
        test::ExpectValidQml(S().writer.XMLWorkingPath);
        return test::ReadFile(S().writer.XMLWorkingPath);
    }

    JobFixture j;
    Session* session_ = nullptr;
};

// A missing HourlyRates block, an empty one, and blank rates all leave every rate as it was. Only
// a rate actually given changes, and items of that kind follow it. The total with only the repair
// rate changed is 82 + 90 × 2 + 276 = 538.
TEST_P(OmittedHeaderTest, RatesTheMessageDoesNotGiveStayAsTheJobHasThem) {
    const struct {
        const char* name;
        bool block;
        const char *removeReplace, *repair, *paint;  // "" leaves the element out
        double rates[3];                              // the job's afterwards
    } cases[] = {
        {"no HourlyRates", false, "", "", "", {82, 84, 92}},
        {"an empty HourlyRates", true, "", "", "", {82, 84, 92}},
        {"blank rates", true, " ", " ", " ", {82, 84, 92}},
        {"only a repair rate", true, "", "90", "", {82, 90, 92}},
    };
    const char* columns[] = {"rr_rate", "ra_rate", "paint_rate"};
    const char* reportFields[] = {"rr_rate", "ra_rate", "pnt_rate"};
    const char* reportLabels[] = {"R&amp;R rate", "Repair rate", "Paint rate"};
    const char* quoteElements[] = {"RemoveReplaceHourlyRate", "RepairHourlyRate", "PaintHourlyRate"};
    int messageNo = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the job's rates and total as the fixture made them.
        j.Conn().Execute("UPDATE quote1 SET rr_rate = 82, ra_rate = 84, paint_rate = 92, Total = ?",
                         {LabourTotal(kRates)});
        j.Conn().Execute("UPDATE quote2 SET rr_rate2 = CASE seq_no WHEN 1 THEN 82 WHEN 2 THEN 84 ELSE 92 END");
        const double total = LabourTotal(c.rates);
        Header h;
        h.messageNo = std::to_string(messageNo++);
        h.hourlyRates = c.block;
        h.removeReplace = c.removeReplace;
        h.repair = c.repair;
        h.paint = c.paint;
        // The message total is the expected total, so no warning is raised.
        h.total = FormatNumber(total, "###0.00");
        const std::size_t shownBefore = j.User().Transcript().size();

        ASSERT_EQ(Load(Authorisation(h, ChangedItems())), LoadOutcome::Loaded);

        EXPECT_DOUBLE_EQ(Job("Total").AsDouble(), total);
        for (std::size_t d = shownBefore; d < j.User().Transcript().size(); ++d)
            EXPECT_NE(j.User().Transcript()[d].title, "WARNING") << j.User().Transcript()[d].text;
        db::Recordset& report = *S().rsAdjustReport;
        report.MoveFirst();
        EXPECT_DOUBLE_EQ(report["total_fq"].AsDouble(), total);
        const std::string quote = NextQuote();
        EXPECT_NE(quote.find("<GrandTotalExGST>" + FormatNumber(total, "###0.00") + "</GrandTotalExGST>"),
                  std::string::npos);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(columns[i]);
            // A rate counts as changed only when it differs from the fixture's rate.
            const bool changed = c.rates[i] != kRates[i];
            EXPECT_DOUBLE_EQ(Job(columns[i]).AsDouble(), c.rates[i]);
            EXPECT_DOUBLE_EQ(j.Conn().Scalar("SELECT rr_rate2 FROM quote2 WHERE seq_no = ?", {i + 1}).AsDouble(),
                             c.rates[i]);
            // 0 on the report means the insurer left the rate as it was.
            EXPECT_DOUBLE_EQ(report[reportFields[i]].AsDouble(), changed ? c.rates[i] : 0);
            const std::string cell = ReportCell(reportLabels[i]);
            if (changed) EXPECT_NE(cell.find(FormatNumber(c.rates[i], "###0")), std::string::npos) << cell;
            else EXPECT_EQ(cell, "unchanged");
            const std::string element = quoteElements[i];
            // The next quote always carries the job's rate, whether or not the insurer changed it.
            EXPECT_NE(quote.find("<" + element + ">" + FormatNumber(c.rates[i], "###0.00") + "</" + element + ">"),
                      std::string::npos)
                << quote.substr(quote.find("<HourlyRates>"), 200);
        }
    }
}

TEST_P(OmittedHeaderTest, DatesTheMessageDoesNotGiveStayAsTheJobHasThem) {
    // Captured once; every case resets the job to these values first.
    const Value carIn = Job("car_in"), target = Job("targetdate");
    const struct {
        const char *start, *finish;  // "" leaves the element out
        Value carIn, target;         // the job's afterwards
        const char *startCell, *finishCell;
    } cases[] = {
        {"", "", carIn, target, "unchanged", "unchanged"},
        {" ", "20261218", carIn, Value(DateTime{2026, 12, 18, 0, 0, 0}), "unchanged", "18/12/2026"},
        {"20261214", "", Value(DateTime{2026, 12, 14, 0, 0, 0}), target, "14/12/2026", "unchanged"},
    };
    int messageNo = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("start '") + c.start + "', end '" + c.finish + "'");
        // Each case starts from the same job dates.
        j.Conn().Execute("UPDATE quote1 SET car_in = ?, targetdate = ?", {carIn, target});
        Header h;
        h.messageNo = std::to_string(messageNo);
        h.start = c.start;
        h.finish = c.finish;
        h.total = FormatNumber(LabourTotal(kRates), "###0.00");

        ASSERT_EQ(Load(Authorisation(h, ChangedItems())), LoadOutcome::Loaded);

        // The file name pads with "00", which fits only single-digit message numbers.
        EXPECT_TRUE(fs::exists(j.Inst().Home() + "read/12345_00" + std::to_string(messageNo++) + ".xml"));
        EXPECT_TRUE(Job("car_in").SameAs(c.carIn)) << Job("car_in").AsText();
        EXPECT_TRUE(Job("targetdate").SameAs(c.target)) << Job("targetdate").AsText();
        // A blank or missing date prints as "unchanged"; a given date prints day first.
        EXPECT_EQ(ReportCell("Start date"), c.startCell);
        EXPECT_EQ(ReportCell("Finish date"), c.finishCell);
        // Nothing is logged, whether a date was left out or blank.
        EXPECT_TRUE(j.Inst().LogText().empty()) << j.Inst().LogText();
    }
}

// A date that cannot be read refuses the whole message, with the element name and the text as
// given. The message also changes a rate and adds an item, and neither is taken.
TEST_P(OmittedHeaderTest, DateThatIsNoDateIsRefusedAndChangesNothing) {
    const struct {
        const char *start, *finish;
        const char* told;
    } cases[] = {
        {"20261340", "20261218", "Cannot load this message. EstimatedStartDate is not a valid date: 20261340"},
        {"", "soon", "Cannot load this message. EstimatedEndDate is not a valid date: soon"},
    };
    // The session is opened first, so anything opening it writes is already in the snapshot.
    S();
    const std::string before = test::JobRows(j.Conn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        Header h;
        h.start = c.start;
        h.finish = c.finish;
        h.removeReplace = "85";
        const std::size_t shownBefore = j.User().Transcript().size();

        EXPECT_EQ(Load(Authorisation(h, ChangedItems() + Item("<Added/>", 4, Labour("Repair", "1")))),
                  LoadOutcome::Refused);

        // The refusal shows exactly one box.
        ASSERT_EQ(j.User().Transcript().size(), shownBefore + 1);
        EXPECT_EQ(j.User().Transcript().back().text, c.told);
        EXPECT_EQ(test::JobRows(j.Conn()), before);
        EXPECT_TRUE(fs::exists(Unread() + "in.xml"));
        // The message stays in unread and nothing is filed.
        EXPECT_TRUE(fs::is_empty(j.Inst().Home() + "read/"));
        // A refusal is not counted as a failure.
        EXPECT_EQ(S().errorLog.Failures(), 0);
        EXPECT_TRUE(j.Inst().LogText().empty()) << j.Inst().LogText();
    }
    // The job still expects the same message number: the insurer's corrected message loads.
    EXPECT_EQ(Load(Authorisation(Header{}, ChangedItems())), LoadOutcome::Loaded);
    EXPECT_TRUE(fs::exists(j.Inst().Home() + "read/12345_003.xml"));
}

INSTANTIATE_TEST_SUITE_P(Engines, OmittedHeaderTest, ::testing::ValuesIn(test::TestEngines()));

// The server ends the load's connection while the load waits to write the job header,
// after it has written the items: the clerk is told the connection was lost, and the
// job and the message stay as they were.
TEST(QuoteLoadOnAServer, LostConnectionIsToldAndLeavesTheJobAndTheMessage) {
    // Needs a PostgreSQL engine, because it relies on pg_backend_pid, pg_blocking_pids and
    // pg_terminate_backend.
    const std::vector<std::string> engines = test::TestEngines();
    if (std::find(engines.begin(), engines.end(), "postgresql") == engines.end()) GTEST_SKIP() << "no PostgreSQL";
    JobFixture j("postgresql");
    j.AddJob();
    j.AddItem({{"seq_no", 1}, {"category", "R&R"}, {"ItemNo", "137"}, {"rrhour", 1.0}, {"rr_rate2", 82.0}});
    Session& s = j.Open();
    // The server process behind the session's own connection, which is the one the test ends.
    const Value pid = s.module.Db().GetConnection()->Scalar("SELECT pg_backend_pid()");
    const std::string before = test::JobRows(j.Conn());
    const std::string unread = j.Inst().Home() + "unread/";
    test::WriteFile(unread + "in.xml", Authorisation(Header{}, Item("<Changed/>", 1, Labour("RemoveReplace", "2")) +
                                                                   Item("<Added/>", 2, Labour("Repair", "1"))));

    LoadOutcome outcome = LoadOutcome::Loaded;
    {
        // Another workstation holds the job header.
        db::Transaction hold(j.Conn());
        // A no-op update inside the open transaction locks the job row, so the load's header write
        // blocks on it.
        j.Conn().Execute("UPDATE quote1 SET claim = claim");
        std::atomic<bool> done{false};
        std::thread load([&] {
            // The load runs on its own thread while the main thread watches it.
            outcome = LoadMessage(s, unread, "in.xml", LoadMode::Alone);
            done = true;
        });
        // Polls every millisecond until the load finishes or the server shows it blocked by
        // another process.
        while (!done && j.Conn().Scalar("SELECT cardinality(pg_blocking_pids(?))", {pid}).AsInteger() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool waited = !done;
        // Ends the blocked backend, waiting up to 60000 ms for it to go.
        if (waited) j.Conn().Scalar("SELECT pg_terminate_backend(?, 60000)", {pid});
        load.join();
        // The assertion comes after join, so the thread is always joined before the test can
        // return.
        ASSERT_TRUE(waited) << "the load never waited for the job header";
    }

    // The lost connection is a failure, not a refusal.
    EXPECT_EQ(outcome, LoadOutcome::Failed);
    ASSERT_FALSE(j.User().Transcript().empty());
    const ui::Dialog& shown = j.User().Transcript().back();
    EXPECT_EQ(shown.title, "ERROR");
    // Both the error box and the log start with the same error number and wording, followed by the
    // server's own text.
    for (const std::string& text : {shown.text, j.Inst().LogText()}) {
        const auto lost = text.find("Error Number -2147467259: The connection to the job database was lost: ");
        EXPECT_NE(lost, std::string::npos) << text;
        // The server's own words follow.
        EXPECT_NE(text.find("terminating connection due to administrator command", lost), std::string::npos) << text;
    }
    // The items already written are not kept: the job is unchanged.
    EXPECT_EQ(test::JobRows(j.Conn()), before);
    EXPECT_TRUE(fs::exists(unread + "in.xml"));
    EXPECT_TRUE(fs::is_empty(j.Inst().Home() + "read/"));
}

// A missing sequence number gives NotLoaded, a bad date or total gives Refused, and an item with
// no number gives Failed. Each case adds and changes an item, and none of it is kept.
TEST_F(ItemAdjustmentTest, RefusedOrFailedLoadLeavesTheJobAsItWas) {
    const std::string before = test::JobRows(j.Conn());
    const std::string added = Item("<Added/>", 2, Labour("Repair", "1"));
    const std::string changed = Item("<Changed/>", 1, Labour("RemoveReplace", "4"));
    Header badDate;
    badDate.start = "20261399";
    Header badTotal;
    badTotal.total = "n/a";
    const struct {
        std::string message;
        LoadOutcome outcome;
        const char* shown;  // the last box's first line
    } cases[] = {
        {Authorisation(Header{}, added + changed + Item("<Changed/>", 42, Labour("Repair", "1"))),
         LoadOutcome::NotLoaded, "Cannot load this adjustment. Sequence number 42 is missing on the quote"},
        {Authorisation(badDate, added + changed), LoadOutcome::Refused,
         "Cannot load this message. EstimatedStartDate is not a valid date: 20261399"},
        {Authorisation(badTotal, added + changed), LoadOutcome::Refused,
         "Cannot load this message. Its GrandTotalExGST is not a number it can take: \"n/a\""},
        {Authorisation(Header{}, added + "<QuoteItem><Changed/><Description>no number</Description></QuoteItem>"),
         LoadOutcome::Failed, nullptr},
    };
    // Copies the fixed cases into a vector so the quantity cases can be appended. The listed
    // quantities are ±1e19, a 40-digit number, and 2147483648, which is one past the largest
    // 32-bit int.
    std::vector<std::remove_const_t<std::remove_reference_t<decltype(cases[0])>>> all(std::begin(cases),
                                                                                      std::end(cases));
    // A part quantity no job column can hold is refused, never a wrapped number.
    for (const char* quantity : {"1e19", "-1e19", "9999999999999999999999999999999999999999", "2147483648"})
        all.push_back({Authorisation(Header{}, added + Item("<Added/>", 3,
                                                             std::string("<Part><PartValue>5</PartValue><PartQuantity>") +
                                                                 quantity + "</PartQuantity></Part>")),
                       LoadOutcome::Refused, nullptr});
    for (const auto& c : all) {
        // The trace shows the message from its items on.
        SCOPED_TRACE(c.message.substr(c.message.find("<QuoteItems>")));
        // Loading it again gives the same result: nothing of the first attempt stayed.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Only a Failed outcome adds to the session's failure count; the second attempt must
            // match the first.
            const int failures = S().errorLog.Failures();
            EXPECT_EQ(Load(c.message), c.outcome);
            if (c.shown) {
                EXPECT_EQ(j.User().Transcript().back().text, c.shown);
            }
            EXPECT_EQ(S().errorLog.Failures() > failures, c.outcome == LoadOutcome::Failed);
            EXPECT_EQ(test::JobRows(j.Conn()), before);
            EXPECT_TRUE(fs::exists(Unread() + "in.xml"));
            // Neither attempt files the message.
            EXPECT_FALSE(fs::exists(Read() + "12345_003.xml"));
        }
        // No attempt ever showed the success box.
        for (const ui::Dialog& d : j.User().Transcript()) EXPECT_NE(d.text, "Message Loaded Successfully");
    }
}

// The first `element` of the text given `value` in place of its own.
std::string WithValue(std::string text, const std::string& element, const std::string& value) {
    // Replaces the text of the first such element; the element must be present in the text.
    const std::string open = "<" + element + ">", close = "</" + element + ">";
    const std::size_t start = text.find(open) + open.size();
    return text.replace(start, text.find(close, start) - start, value);
}

// Every number the loaders read, in every kind of received message that has it: a
// value that is no number, or too large for its place, refuses the message by the
// element's name, and nothing changes.
TEST_F(ItemAdjustmentTest, EveryNumberOfAMessageIsCheckedBeforeItIsTaken) {
    // One added item of each kind, so that every item number appears at least once.
    const std::string items =
        Item("<Added/>", 20, Labour("Repair", "1", "84")) +
        Item("<Added/>", 21, "<Part><PartValue>5</PartValue><PartQuantity>2</PartQuantity></Part>") +
        Item("<Added/>", 22, "<Sundry><SundryValue>5</SundryValue><Quantity>3</Quantity></Sundry>") +
        Item("<Added/>", 23, "<Miscellaneous><MiscellaneousValue>7</MiscellaneousValue></Miscellaneous>");
    Header h;
    h.total = "100.00";
    const std::string authorisation = Authorisation(h, items);
    const std::string amounts =
        "<TotalExcludingGST>100</TotalExcludingGST><TotalGSTAmount>10</TotalGSTAmount>"
        "<TotalIncludingGST>110</TotalIncludingGST><ExcessToCollect>0</ExcessToCollect>"
        "<OwnersContributionToCollect>0</OwnersContributionToCollect><TotalPayableAmount>110</TotalPayableAmount>";
    // A payment-declined message with the same amounts twice; only the first of each element is
    // altered.
    const std::string declined = test::InsurerMessage(
        "QML_PaymentDeclined", "12345", "3",
        "<LastInvoiceDetails>" + amounts + "</LastInvoiceDetails><ExpectedPaymentDetails>" + amounts +
            "<Reason>Over quote</Reason></ExpectedPaymentDetails>");
    const std::string request = test::RequestForQuote();
    // Each message is paired with the elements whose value is replaced, one at a time. The element
    // names are used exactly as spelled, ExcessToCOllect included.
    const std::pair<const std::string*, std::vector<const char*>> messages[] = {
        {&authorisation,
         {"MessageNo", "ItemNo", "Hours", "HourlyRate", "PartValue", "PartQuantity", "SundryValue", "Quantity",
          "MiscellaneousValue", "GrandTotalExGST", "ExcessToCollect", "OwnersContributionToCollect",
          "RemoveReplaceHourlyRate", "RepairHourlyRate", "PaintHourlyRate", "MechanicalHourlyRate"}},
        {&declined,
         {"TotalExcludingGST", "TotalGSTAmount", "TotalIncludingGST", "ExcessToCollect",
          "OwnersContributionToCollect", "TotalPayableAmount"}},
        {&request, {"SumInsured", "BasicExcess", "ExcessToCOllect", "OwnersContributionToCollect"}},
    };
    // A blank is a number only where the message must give one; elsewhere it reads as 0 or as not given.
    const std::set<std::string> blankAllowed = {
        "MessageNo",        "ExcessToCollect", "OwnersContributionToCollect", "RemoveReplaceHourlyRate",
        "RepairHourlyRate", "PaintHourlyRate", "MechanicalHourlyRate",        "SumInsured",
        "BasicExcess",      "ExcessToCOllect"};
    const std::string before = test::JobRows(j.Conn());
    for (const auto& [message, elements] : messages) {
        // Each element is replaced with each of ±1e19, NaN, 12abc, blank and 40 nines.
        for (const std::string element : elements) {
            for (const std::string& value : {std::string("1e19"), std::string("-1e19"), std::string("NaN"),
                                             std::string("12abc"), std::string(), std::string(40, '9')}) {
                // A blank is skipped only where it reads as 0 or as not given.
                if (value.empty() && blankAllowed.count(element)) continue;
                SCOPED_TRACE(element + " = \"" + value + "\"");
                EXPECT_EQ(Load(WithValue(*message, element, value)), LoadOutcome::Refused);
                // rfind from position 0 is a prefix check: the refusal must start with this text
                // and name the element.
                EXPECT_EQ(j.User().Transcript().back().text.rfind("Cannot load this message. Its " + element +
                                                                      " is not a number it can take: \"",
                                                                  0),
                          0u)
                    << j.User().Transcript().back().text;
                EXPECT_EQ(test::JobRows(j.Conn()), before);
                EXPECT_TRUE(fs::exists(Unread() + "in.xml"));
                // Nothing is filed for any refusal.
                EXPECT_TRUE(fs::is_empty(Read()));
            }
        }
    }
    // A refusal is no failure of ours: nothing is logged.
    EXPECT_EQ(j.Inst().LogText(), "");
    // The same messages as they came load.
    EXPECT_EQ(Load(authorisation), LoadOutcome::Loaded);
}

// The message is written straight into read. A reprint changes neither the job nor the file, and
// shows only the report.
TEST_F(ItemAdjustmentTest, ReprintRebuildsTheReportFromTheMessageAlone) {
    Header h;
    h.status = "<Authorised Value=\"Authorised to excess\"/><CashSettlement/>";
    h.total = "1234.50";
    const std::string items =
        Item("<Changed/><ReportOn/>", 1, Labour("RemoveReplace", "1.5")) +
        Item("<Added/>", 11, Labour("Mechanical", "1"), "<Code>X1</Code>") +
        Item("<Added/>", 13, "<Sundry><SundryValue>5</SundryValue><Quantity>3</Quantity></Sundry>") +
        Item("<Deleted/>", 8, "<Part><PartValue>40</PartValue><PartQuantity>2</PartQuantity></Part>");
    const std::string before = test::JobRows(j.Conn());
    test::WriteFile(Read() + "12345_003.xml", Authorisation(h, items));

    // A reprint reports NotLoaded, even though it built a report.
    EXPECT_EQ(ReprintMessage(S(), Read(), "12345_003.xml"), LoadOutcome::NotLoaded);

    EXPECT_EQ(test::JobRows(j.Conn()), before);
    EXPECT_TRUE(fs::exists(Read() + "12345_003.xml"));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"report r250"}));
    db::Recordset& r = Report();
    // One row for each item with an action, including the deleted part, in message order.
    ASSERT_EQ(r.RecordCount(), 4);
    // An added item has no code here, since a reprint assigns none. The mechanical rate 90 comes
    // from the header. The sundry gives 5 × 3 = 15.
    const struct {
        int seq;
        const char* desc;
        Value code, hours, hrate, partval, partqty, miscval;
        bool reportOn;
    } expected[] = {
        {1, "R&R", Value(), 0.0, Value(), Value(), Value(), Value(), true},
        {11, "Mechanical", Value(), 1.0, 90.0, Value(), Value(), Value(), false},
        {13, "Sundry", Value(), Value(), Value(), Value(), Value(), 15.0, false},
        {8, "Part", Value(), Value(), Value(), 40.0, 2.0, Value(), false},
    };
    r.MoveFirst();
    for (const auto& e : expected) {
        SCOPED_TRACE("seq " + std::to_string(e.seq));
        EXPECT_EQ(r["Seq_no"].AsInteger(), e.seq);
        EXPECT_EQ(r["itemdesc"].AsText(), e.desc);
        EXPECT_TRUE(r["Code"].SameAs(e.code)) << r["Code"].AsText();
        EXPECT_TRUE(r["Hours"].SameAs(e.hours)) << r["Hours"].AsText();
        EXPECT_TRUE(r["Hrate"].SameAs(e.hrate)) << r["Hrate"].AsText();
        EXPECT_TRUE(r["Partval"].SameAs(e.partval));
        EXPECT_TRUE(r["Partqty"].SameAs(e.partqty));
        EXPECT_TRUE(r["miscval"].SameAs(e.miscval));
        EXPECT_EQ(r["Report"].AsBool(), e.reportOn);
        // Nothing of the job is looked at, and the header shows no changes.
        EXPECT_TRUE(r["ohours"].IsNull());
        EXPECT_TRUE(r["Partno"].IsNull());
        EXPECT_DOUBLE_EQ(r["Excess"].AsDouble(), 9999.99);
        EXPECT_DOUBLE_EQ(r["Contri"].AsDouble(), 9999.99);
        EXPECT_EQ(r["Start_date"].AsText(), "");
        EXPECT_DOUBLE_EQ(r["rr_rate"].AsDouble(), 0);
        // The authority is the status element's Value, even with CashSettlement beside it.
        EXPECT_EQ(r["Authority"].AsText(), "Authorised to excess");
        EXPECT_DOUBLE_EQ(r["total_in"].AsDouble(), 1234.5);
        r.MoveNext();
    }

    // Without items: one row that carries the header.
    Header bare;
    // With no total and no items, one row still carries the header, with a total of 0.
    bare.total = "";
    test::WriteFile(Read() + "12345_004.xml", Authorisation(bare));
    // The outcome is not checked here; only the rebuilt report is.
    ReprintMessage(S(), Read(), "12345_004.xml");
    ASSERT_EQ(Report().RecordCount(), 1);
    Report().MoveFirst();
    EXPECT_EQ(Report()["Authority"].AsText(), "Authorised");
    EXPECT_DOUBLE_EQ(Report()["total_in"].AsDouble(), 0);
    EXPECT_EQ(Report()["Qtnno"].AsText(), "12345");
}

}  // namespace
}  // namespace doz::qml_in
