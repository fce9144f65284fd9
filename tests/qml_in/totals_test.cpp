// The job's totals and item numbering after an insurer's message.
#include "qml_in/totals.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "support/job_fixture.h"

namespace doz::qml_in {
namespace {

using test::JobFixture;
using test::Row;

// Tests whether part occurs anywhere in text. It is used to find a function name in the error
// transcript.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ItemValue, EachCategoryByItsOwnFactorsInCents) {
    const struct {
        Row row;
        double value;
    } cases[] = {
        {{{"category", "PRT"}, {"rrhour", 12.345}, {"qty", 2}}, 24.69},
        {{{"category", "PRT"}, {"rrhour", 0.005}, {"qty", 1}}, 0.01},  // halves go up
        {{{"category", "PRT"}, {"rrhour", 50.0}, {"qty", 0}}, 0},
        {{{"category", "R&R"}, {"rr_rate2", 65.0}, {"rrhour", 1.25}}, 81.25},
        {{{"category", "RA"}, {"rr_rate2", 84.0}, {"rahour", 0.333}}, 27.97},
        {{{"category", "PAINT"}, {"rr_rate2", 92.0}, {"pthour", 0.5}}, 46},
        {{{"category", "PAINT"}, {"rr_rate2", 0.0}, {"pthour", 3.0}}, 0},
        {{{"category", "OPG"}, {"opg_rate", 80.0}, {"pthour", 1.5}, {"rr_rate2", 999.0}}, 120},
        {{{"category", "MIS"}, {"unitcost", 10.004}}, 10.004},  // not rounded
        {{{"category", "MIS"}, {"unitcost", 10.0}, {"report_on", true}}, 0},
        {{{"category", "prt"}, {"rrhour", 10.0}, {"qty", 1}}, 0},  // categories match exactly
        {{{"category", "SUB"}, {"unitcost", 10.0}}, 0},
    };
    for (const auto& c : cases) {
        db::Recordset item({{"category", FieldType::Text},
                            {"rrhour", FieldType::Double},
                            {"qty", FieldType::Integer},
                            {"rahour", FieldType::Double},
                            {"pthour", FieldType::Double},
                            {"rr_rate2", FieldType::Double},
                            {"opg_rate", FieldType::Double},
                            {"unitcost", FieldType::Double},
                            {"report_on", FieldType::Boolean}});
        item.AddNew();
        // Every field after category starts at 0.0, and report_on, the last field, starts at
        // false. This way a case names only the fields it uses and nothing else is null.
        for (int f = 1; f < item.FieldCount(); ++f) item.Set(f, f == item.FieldCount() - 1 ? Value(false) : Value(0.0));
        for (const auto& [name, value] : c.row) item.Set(name, value);
        item.Update();
        EXPECT_DOUBLE_EQ(ItemValue(item), c.value) << c.row.front().second.AsText();
    }
}

// A part of 100, a repair of 100 and a miscellaneous 10.004, then the case's rows.
const Row kPart = {{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "780"}, {"category", "PRT"}, {"rrhour", 100.0}, {"qty", 1}};
// The repair is worth 100, which is rate 50 × 2 hours. The part is 100 × 1 and the misc row is
// 10.004, so the three together come to 210.004.
const Row kRepair = {{"itemid", 2}, {"seq_no", 2}, {"ItemNo", "137"}, {"category", "RA"}, {"rr_rate2", 50.0},
                     {"rahour", 2.0}};
const Row kMisc = {{"itemid", 3}, {"seq_no", 3}, {"ItemNo", "990"}, {"category", "MIS"}, {"unitcost", 10.004}};

// Works on a copy of the row. Each change overwrites a field of the same name where it stands, or
// is appended at the end if the row lacks that field, so the field order is kept.
Row With(Row row, const Row& changes) {
    for (const auto& [name, value] : changes) {
        bool found = false;
        for (auto& r : row)
            if (r.first == name) r.second = value, found = true;
        if (!found) row.emplace_back(name, value);
    }
    return row;
}

// A replacement of the part, worth 40.
Row Replacement(const Value& mesgno, const char* tosend) {
    // A deleteditem row worth 40 × 1 = 40. Its mesgno and tosend decide, per the cases below,
    // whether FQTotal counts it in place of the part.
    return {{"itemid", 5},      {"seq_no", 5},       {"ItemNo", "781"}, {"category", "PRT"},
            {"rrhour", 40.0},   {"qty", 1},          {"deleteditem", 1}, {"mesgno", mesgno},
            {"tosend", tosend}};
}

// FQ is the total expected from FQTotal. The other three are the labour, part and misc totals that
// Quote1CatTotals puts in the header. Addition: 30 is in parts (130) but not in FQ. Deletion:
// labour drops to 0, but FQ keeps the 100 until tosend is "K" (110.004). Replacement: parts is 40
// in each case. FQ keeps the part while mesgno is null (210.004), takes both when it is empty
// (250.004), and swaps 40 for 100 once sent (150.004). A seq_no 0 row adds nothing. OPG+R&R:
// 120+81.25=201.25.
TEST(Totals, TheInsurersViewAndTheJobAsItStands) {
    const struct {
        const char* name;
        std::vector<Row> items;
        double fq;
        double labour, parts, misc;
    } cases[] = {
        {"unchanged", {kPart, kRepair, kMisc}, 210.004, 100, 100, 10.004},
        {"pending addition",
         {kPart, kRepair, kMisc,
          {{"itemid", 4}, {"seq_no", 4}, {"category", "PRT"}, {"rrhour", 30.0}, {"qty", 1}, {"tosend", "A"}}},
         210.004, 100, 130, 10.004},
        {"pending deletion", {kPart, With(kRepair, {{"delitem", true}, {"tosend", "D"}}), kMisc}, 210.004, 0, 100, 10.004},
        {"acknowledged deletion", {kPart, With(kRepair, {{"delitem", true}, {"tosend", "K"}}), kMisc}, 110.004, 0, 100,
         10.004},
        {"replacement not yet sent", {kPart, kRepair, kMisc, Replacement(Value(), "A")}, 210.004, 100, 40, 10.004},
        {"replacement with empty message number", {kPart, kRepair, kMisc, Replacement("", "")}, 250.004, 100, 40,
         10.004},
        {"replacement sent", {kPart, kRepair, kMisc, Replacement("003", "")}, 150.004, 100, 40, 10.004},
        {"replacement on row 0", {kPart, kRepair, kMisc, With(Replacement("003", ""), {{"seq_no", 0}})}, 110.004, 100,
         0, 10.004},
        {"reported on", {With(kPart, {{"report_on", true}}), kRepair, kMisc}, 110.004, 100, 0, 10.004},
        {"row 0", {kPart, kRepair, kMisc, With(kPart, {{"itemid", 6}, {"seq_no", 0}})}, 210.004, 100, 100, 10.004},
        {"other paint group and remove and replace",
         {{{"itemid", 7}, {"seq_no", 1}, {"category", "OPG"}, {"opg_rate", 80.0}, {"pthour", 1.5}},
          {{"itemid", 8}, {"seq_no", 2}, {"category", "R&R"}, {"rr_rate2", 65.0}, {"rrhour", 1.25}}},
         201.25, 201.25, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture j;
        j.AddJob();
        // The items are added before Open, so the session's record sets load them.
        for (const Row& item : c.items) j.AddItem(item);
        Session& s = j.Open();
        db::Recordset& items = *s.job.rsQuote2;
        db::Recordset& header = *s.job.rsQuote1;

        EXPECT_NEAR(FQTotal(s, items), c.fq, 1e-9);
        // FQTotal walks the item recordset to its end and leaves it at Eof.
        EXPECT_TRUE(items.Eof());
        Quote1CatTotals(s, header, items);
        EXPECT_NEAR(header["Total"].AsDouble(), c.labour, 1e-9);
        EXPECT_NEAR(header["prttotal"].AsDouble(), c.parts, 1e-9);
        EXPECT_NEAR(header["mistotal"].AsDouble(), c.misc, 1e-9);
        // Quote1CatTotals sets quotechanged on the header it is given, and the next line shows
        // that it does not save that header.
        EXPECT_TRUE(header["quotechanged"].AsBool());
        EXPECT_FALSE(s.ErrorReported());
        // The caller writes the header.
        EXPECT_EQ(j.Conn().Scalar("SELECT prttotal FROM quote1 WHERE qtnno = '12345'").AsDouble(), 0.0);
    }
}

// Every row passed gets an entry under its group key, so the deleted misc row still creates group
// "2" with misc 0. kPart sets no subquote and its 100 is counted under "0". Group "1" adds repair
// 100 (50×2) and paint 46 (92×0.5), and Labour() is 146, their sum.
TEST(Totals, CurrentTotalsPerGroupGiveEveryVisitedRowItsGroup) {
    JobFixture j;
    j.AddJob();
    j.AddItem(kPart);
    j.AddItem(With(kRepair, {{"subquote", "1"}}));
    j.AddItem(With(kMisc, {{"subquote", "2"}, {"delitem", true}}));
    j.AddItem({{"itemid", 9}, {"seq_no", 4}, {"subquote", "1"}, {"category", "PAINT"}, {"rr_rate2", 92.0},
               {"pthour", 0.5}});
    Session& s = j.Open();
    const auto totals =
        CurrentTotals(*s.job.rsQuote2, [](const db::Recordset& row) { return row["subquote"].AsText(); });
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_DOUBLE_EQ(totals.at("0").parts, 100);
    EXPECT_DOUBLE_EQ(totals.at("1").repair, 100);
    EXPECT_DOUBLE_EQ(totals.at("1").paint, 46);
    EXPECT_DOUBLE_EQ(totals.at("1").Labour(), 146);
    EXPECT_DOUBLE_EQ(totals.at("2").misc, 0);
}

// The null rrhour on the fourth row stops FQTotal at 200, the part and repair summed before it. An
// error naming orbEcom.modLoadMsg.FQTotal is shown, and afterwards Quote1CatTotals leaves prttotal
// at 0 and quotechanged false.
TEST(Totals, AValueThatIsNoNumberEndsTheTotalAndIsReported) {
    JobFixture j;
    j.AddJob();
    j.AddItem(kPart);
    j.AddItem(kRepair);
    j.AddItem({{"itemid", 4}, {"seq_no", 4}, {"category", "PRT"}, {"rrhour", Value()}, {"qty", 1}});
    Session& s = j.Open();
    db::Recordset& header = *s.job.rsQuote1;

    EXPECT_NEAR(FQTotal(s, *s.job.rsQuote2), 200, 1e-9);  // what was summed before it
    EXPECT_TRUE(s.ErrorReported());
    EXPECT_TRUE(Has(j.User().TranscriptText(), "orbEcom.modLoadMsg.FQTotal")) << j.User().TranscriptText();

    Quote1CatTotals(s, header, *s.job.rsQuote2);
    EXPECT_EQ(header["prttotal"].AsDouble(), 0.0);
    EXPECT_FALSE(header["quotechanged"].AsBool());
}

// The part with the null rrhour is the item that the sent replacement hides, so its value is never
// read. FQ is 100 repair + 40 replacement = 140, prttotal is 40, and no error is shown.
TEST(Totals, AnUnreadableValueOfAHiddenItemIsNeverTaken) {
    JobFixture j;
    j.AddJob();
    j.AddItem(With(kPart, {{"rrhour", Value()}}));
    j.AddItem(kRepair);
    j.AddItem(Replacement("003", ""));
    Session& s = j.Open();
    db::Recordset& header = *s.job.rsQuote1;

    EXPECT_NEAR(FQTotal(s, *s.job.rsQuote2), 140, 1e-9);
    Quote1CatTotals(s, header, *s.job.rsQuote2);
    EXPECT_NEAR(header["prttotal"].AsDouble(), 40, 1e-9);
    EXPECT_FALSE(s.ErrorReported()) << j.User().TranscriptText();
}

// The labour pool is 137–151, 287–303 and 447–459, which is 15+17+13 codes. Used codes block a
// pool even though they sit on PRT rows. The lowest free code is taken (781 used gives 780), the
// next range is used once one fills (RA gives 287), and a full pool or SUB gives "999". OPG gives
// 305 after 153–155 and 304, and MIS gives 997 after 990–994.
TEST(Numbering, NextItemCodeComesFromTheCategorysPool) {
    std::vector<std::string> labourCodes;
    for (int n = 137; n <= 151; ++n) labourCodes.push_back(std::to_string(n));
    for (int n = 287; n <= 303; ++n) labourCodes.push_back(std::to_string(n));
    for (int n = 447; n <= 459; ++n) labourCodes.push_back(std::to_string(n));
    const std::vector<std::string> firstLabour(labourCodes.begin(), labourCodes.begin() + 15);

    const struct {
        const char* category;
        std::vector<std::string> used;
        const char* next;
    } cases[] = {
        {"PRT", {"780", "781"}, "782"},
        {"PRT", {"781"}, "780"},
        {"R&R", labourCodes, "999"},
        {"RA", firstLabour, "287"},
        {"PAINT", {"780", "153"}, "137"},
        {"OPG", {"153", "154", "155", "304"}, "305"},
        {"MIS", {"990", "991", "992", "993", "994"}, "997"},
        {"SUB", {}, "999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        JobFixture j;
        j.AddJob();
        int seq = 0;
        for (const std::string& code : c.used)
            j.AddItem({{"seq_no", ++seq}, {"ItemNo", code}, {"category", "PRT"}, {"rrhour", 1.0}, {"qty", 1}});
        // The row being numbered has no ItemNo of its own and sits between the used rows and a MIS
        // "001" row.
        const int current = ++seq;
        j.AddItem({{"seq_no", current}, {"category", c.category}});
        j.AddItem({{"seq_no", ++seq}, {"ItemNo", "001"}, {"category", "MIS"}});
        Session& s = j.Open();
        db::Recordset& items = *s.job.rsQuote2;
        items.MoveFirst();
        ASSERT_TRUE(items.FindValue("seq_no", current));

        EXPECT_EQ(GetNextItem(s, items), c.next);
        // GetNextItem has to leave the recordset on the row it was asked about.
        ASSERT_FALSE(items.Eof());
        EXPECT_EQ(items["seq_no"].AsInteger(), current);
        EXPECT_FALSE(s.ErrorReported());
    }
}

// Rows 1, 2 and 5 give 6, one past the last seq_no, not 4, one past the row count. The recordset
// stays on seq_no 2.
TEST(Numbering, NextSequenceNumberFollowsTheLastRowAndKeepsThePlace) {
    JobFixture j;
    j.AddJob();
    for (int seq : {1, 2, 5}) j.AddItem({{"seq_no", seq}, {"category", "MIS"}});
    Session& s = j.Open();
    db::Recordset& items = *s.job.rsQuote2;
    items.MoveFirst();
    items.MoveNext();

    EXPECT_EQ(GetNextSeqNo(s, items), 6);
    EXPECT_EQ(items["seq_no"].AsInteger(), 2);
}

// The old remark is trimmed on both sides, then two spaces and "(date label number)" are added: "
// Towed in  " gives "Towed in  (…)". An empty or null remark gives only the bracket. The number is
// padded to three digits ("4" becomes "004", "12" becomes "012"). An empty number leaves it out of
// the remark and keeps the fixture's msgno "002". qsent always goes from Y to N.
TEST(StatusUpdate, HeaderIsMarkedAndTheRemarkNotesTheMessage) {
    const struct {
        Value oldRemarks;
        const char* label;
        const char* messageNo;
        const char* remarks;
        const char* msgno;
    } cases[] = {
        {"", "Payment Authorised:", "4", "(03/08/2026 Payment Authorised:004)", "004"},
        {Value(), "Payment Declined:", "013", "(03/08/2026 Payment Declined:013)", "013"},
        {"  Towed in  ", "Job Cancelled:", "12", "Towed in  (03/08/2026 Job Cancelled:012)", "012"},
        {"Towed in", "Error", "", "Towed in  (03/08/2026 Error)", "002"},  // no number: msgno stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JobFixture j;
        j.AddJob({{"qsent", "Y"}});
        j.Conn().Execute("UPDATE quote3 SET remarks = ?", {c.oldRemarks});
        Session& s = j.Open();
        s.message.MsgMessageNo = c.messageNo;

        UpdateQuote1and3(s, c.label, "03/08/2026", *s.job.rsQuote1, *s.job.rsQuote3);
        EXPECT_FALSE(s.ErrorReported());
        EXPECT_EQ(j.Conn().Scalar("SELECT remarks FROM quote3 WHERE qtnno = '12345'").AsText(), c.remarks);
        EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1 WHERE qtnno = '12345'").AsText(), c.msgno);
        EXPECT_EQ(j.Conn().Scalar("SELECT qsent FROM quote1 WHERE qtnno = '12345'").AsText(), "N");
    }
}

// A message number of "x4" is not a number. An error naming UpdateQuote1and3 is shown, and neither
// table is written: qsent stays "Y" and remarks stay null.
TEST(StatusUpdate, AMessageNumberThatIsNoNumberWritesNothing) {
    JobFixture j;
    j.AddJob({{"qsent", "Y"}});
    Session& s = j.Open();
    s.message.MsgMessageNo = "x4";

    UpdateQuote1and3(s, "Error", "03/08/2026", *s.job.rsQuote1, *s.job.rsQuote3);
    EXPECT_TRUE(s.ErrorReported());
    EXPECT_TRUE(Has(j.User().TranscriptText(), "orbEcom.modLoadMsg.UpdateQuote1and3"));
    EXPECT_EQ(j.Conn().Scalar("SELECT qsent FROM quote1 WHERE qtnno = '12345'").AsText(), "Y");
    EXPECT_TRUE(j.Conn().Scalar("SELECT remarks FROM quote3 WHERE qtnno = '12345'").IsNull());
}

TEST(Reinstate, OnlyTheJobsReplacementRowIsDeleted) {
    JobFixture j;
    j.AddJob();
    j.AddItem(With(kPart, {{"delitem", true}, {"tosend", "K"}}));
    j.AddItem(kRepair);
    j.AddItem(Replacement("003", ""));
    // A deleteditem row on another job (99999) with seq_no 1. It must survive, which shows that
    // MsgQuoteNo confines the delete to job 12345.
    j.Insert("quote2", {{"itemid", 20}, {"qtnno", "99999"}, {"seq_no", 1}, {"deleteditem", 1}});
    Session& s = j.Open();
    s.message.MsgQuoteNo = "12345";
    const auto ids = [&] {
        std::string all;
        db::Recordset rs = j.Conn().Query("SELECT itemid FROM quote2 ORDER BY itemid");
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) all += rs["itemid"].AsText() + " ";
        return all;
    };

    // Reinstating item 2, which nothing replaces, deletes nothing. Reinstating item 1 deletes only
    // the replacement row 5.
    ReinstateItem(s, 2);  // nothing replaces it
    EXPECT_EQ(ids(), "1 2 5 20 ");
    ReinstateItem(s, 1);
    EXPECT_EQ(ids(), "1 2 20 ");
    EXPECT_FALSE(s.ErrorReported());
}

xml::Document Parse(const std::string& text) {
    // XML_PARSE_NONET stops libxml from fetching anything over the network while it parses.
    return xml::Document(xmlReadMemory(text.data(), static_cast<int>(text.size()), "quote.xml", nullptr, XML_PARSE_NONET));
}

// The type strings are compared with their trailing padding. When two status elements are present,
// the result does not follow document order: Authorised then CashSettlement gives Cash Settlement,
// but Quoted then Authorised gives Quotation. Element names are matched case by case, so
// "authorised", like a missing QuoteStatus, gives Message Type Unknown.
TEST(QuoteType, TheLastStatusWordThatHoldsNamesTheMessage) {
    const struct {
        const char* status;  // "" leaves the element out
        std::string type;
    } cases[] = {
        {"<Authorised/>", "Quote Authorisation "},
        {"<Quoted/>", "Quotation                  "},
        {"<AuthorityWithheld/>", "Authority Withheld    "},
        {"<CashSettlement/>", "Cash Settlement       "},
        {"<Authorised/><CashSettlement/>", "Cash Settlement       "},
        {"<Quoted/><Authorised/>", "Quotation                  "},
        {"<authorised/>", "Message Type Unknown"},
        {"", "Message Type Unknown"},
    };
    JobFixture j;
    j.AddJob();
    Session& s = j.Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // An empty status leaves out the QuoteStatus element entirely, not just its content.
        const std::string status = *c.status ? std::string("<QuoteStatus>") + c.status + "</QuoteStatus>" : "";
        s.message.XmlDoc = Parse("<QML_Quote><Header/>" + status + "</QML_Quote>");
        ASSERT_TRUE(s.message.XmlDoc.IsLoaded());
        EXPECT_EQ(GetQuoteType(s), c.type);
    }
}

}  // namespace
}  // namespace doz::qml_in
