// Quote messages written from fixture jobs: the exact bytes of a full quote and an
// inspection request, and the rules of each block as tables of cases.
#include <gtest/gtest.h>

#include "core/failure.h"
#include "qml_out/message_files.h"
#include "qml_out/send_checks.h"
#include "qml_out/quote.h"
#include "qml_out/quote_items.h"
#include "support/job_fixture.h"
#include "support/qml_check.h"

namespace doz::qml_out {
namespace {

using test::JobFixture;
using test::Row;

// Every kind of item, every tag, and the rows that are not written or not charged.
void AddEveryKindOfItem(JobFixture& j) {
    // Each row is one item of the job. Fields left out of a row keep the fixture's defaults, so
    // each row names only what it exercises.
    j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "P01"}, {"category", "PRT"}, {"script", "Front bumper bar"},
               {"partno", "52119-0Z923"}, {"mark", ""}, {"side", "L"}, {"qty", 2}, {"rrhour", 125.5},
               {"tosend", "A"}});
    j.AddItem({{"itemid", 2}, {"seq_no", 2}, {"ItemNo", "P02"}, {"category", "PRT"}, {"script", "BONNET"},
               {"partno", "53301"}, {"mark", "R"}, {"side", "R"}, {"qty", 1}, {"rrhour", 310.0}, {"tosend", "C"}});
    j.AddItem({{"itemid", 3}, {"seq_no", 3}, {"ItemNo", "P03"}, {"category", "PRT"}, {"script", "Door mirror"},
               {"mark", "U"}, {"side", "O"}, {"qty", 1}, {"rrhour", 85.0}});
    j.AddItem({{"itemid", 4}, {"seq_no", 4}, {"ItemNo", "P04"}, {"category", "PRT"}, {"script", "Alternator"},
               {"partno", "27060"}, {"mark", "X"}, {"qty", 1}, {"rrhour", 240.0}});
    // A non-ASCII UTF-8 description and a part number containing "&" test escaping in the part
    // lines of the golden file.
    j.AddItem({{"itemid", 5}, {"seq_no", 5}, {"ItemNo", "P05"}, {"category", "PRT"}, {"script", "Headlamp Zo\xC3\xAB's"},
               {"partno", "81150 & 81170"}, {"mark", "A"}, {"side", "L"}, {"qty", 1}, {"rrhour", 12.5}});
    // A part loaded from the insurer keeps its mark as one blank: still an OEM part.
    j.AddItem({{"itemid", 6}, {"seq_no", 6}, {"ItemNo", "P06"}, {"category", "PRT"}, {"script", "Grille"},
               {"partno", "53111"}, {"mark", " "}, {"qty", 3}, {"rrhour", 12.5}});
    // The category name itself contains "&", so writing and matching by category must cope with a
    // character that needs escaping.
    j.AddItem({{"itemid", 7}, {"seq_no", 7}, {"ItemNo", "L01"}, {"category", "R&R"}, {"script", "R&R front bumper"},
               {"rrhour", 1.5}});
    // An R&R item with partno "M" and its own rate is the job's first live mechanical item.
    j.AddItem({{"itemid", 8}, {"seq_no", 8}, {"ItemNo", "L02"}, {"category", "R&R"}, {"script", "Align wheels"},
               {"partno", "M"}, {"rrhour", 1.0}, {"rr_rate2", 95.0}});
    j.AddItem({{"itemid", 9}, {"seq_no", 9}, {"ItemNo", "L03"}, {"category", "R&R"}, {"script", "R&R glass"},
               {"rrhour", 0.8}, {"rr_rate2", 90.0}});
    j.AddItem({{"itemid", 10}, {"seq_no", 10}, {"ItemNo", "L04"}, {"category", "RA"}, {"script", "Repair LH guard"},
               {"rahour", 2.25}, {"blend", true}});
    j.AddItem({{"itemid", 11}, {"seq_no", 11}, {"ItemNo", "L05"}, {"category", "PAINT"}, {"script", "Paint bonnet"},
               {"pthour", 3.0}});
    j.AddItem({{"itemid", 12}, {"seq_no", 12}, {"ItemNo", "O01"}, {"category", "OPG"}, {"script", "Paint stripe"},
               {"opg", "M2"}, {"opg_rate", 80.0}, {"pthour", 1.5}});
    j.AddItem({{"itemid", 13}, {"seq_no", 13}, {"ItemNo", "M01"}, {"category", "MIS"}, {"script", "Windscreen"},
               {"unitcost", 420.0}, {"Vendor", 1}});
    j.AddItem({{"itemid", 14}, {"seq_no", 14}, {"ItemNo", "M02"}, {"category", "MIS"}, {"script", "Towing"},
               {"unitcost", 165.0}, {"Vendor", 2}});
    // A unit cost with three decimals checks how money is rounded to two places in the golden
    // file.
    j.AddItem({{"itemid", 15}, {"seq_no", 15}, {"ItemNo", "S01"}, {"category", "MIS"}, {"script", "Consumables"},
               {"partno", "S"}, {"unitcost", 35.456}});
    j.AddItem({{"itemid", 16}, {"seq_no", 16}, {"ItemNo", "L06"}, {"category", "RA"}, {"script", "Check sensor"},
               {"rahour", 0.5}, {"report_on", true}});
    // A deleted part with a tosend value shows how a removed row is treated.
    j.AddItem({{"itemid", 17}, {"seq_no", 17}, {"ItemNo", "P07"}, {"category", "PRT"}, {"script", "Clip"},
               {"partno", "90467"}, {"qty", 4}, {"rrhour", 1.2}, {"tosend", "K"}, {"delitem", true}});
    // Item 18 is replaced by item 19.
    j.AddItem({{"itemid", 18}, {"seq_no", 18}, {"ItemNo", "P08"}, {"category", "PRT"}, {"script", "Tail lamp"},
               {"partno", "81551"}, {"qty", 1}, {"rrhour", 150.0}});
    // deleteditem names the row this one replaces; the test below checks that the writer marks row
    // 18 "D".
    j.AddItem({{"itemid", 19}, {"seq_no", 19}, {"ItemNo", "P08"}, {"category", "PRT"}, {"script", "Tail lamp LED"},
               {"partno", "81551B"}, {"qty", 1}, {"rrhour", 180.0}, {"deleteditem", 18}, {"tosend", "A"}});
    // A labour row with no script checks an item that has no description.
    j.AddItem({{"itemid", 20}, {"seq_no", 20}, {"ItemNo", "L07"}, {"category", "RA"}, {"rahour", 0.5}});
    // A row with seq_no 0 is included with the other kinds the golden file must account for.
    j.AddItem({{"itemid", 21}, {"seq_no", 0}, {"ItemNo", "HDR"}, {"category", "PRT"}, {"script", "Heading"}});
}

// The send checks and the file opening use EXPECT, so a failure is reported and the writing still
// goes on, which lets the golden comparison show what came out.
std::string WriteQuote(Session& s, const std::string& reason = "") {
    EXPECT_TRUE(QuoteSendChecks(s));
    EXPECT_TRUE(OpenXMLFile(s));
    CreateQuote(s, reason);
    return test::ReadFile(s.writer.XMLWorkingPath);
}

// One job with every kind of item is written as a whole quote, and the result must equal the
// stored golden file byte for byte and be valid QML.
TEST(Quote, EveryItemKindAndTagMatchesTheGoldenFile) {
    JobFixture j;
    j.AddJob();
    AddEveryKindOfItem(j);
    Session& s = j.Open();
    // The location line is set on the session before writing, so the golden file depends on the
    // value passed here.
    s.VehicleLocationLine = VehicleLocationLine("R");
    // A non-zero image count is what makes the writer add an Attachments block, so the golden file
    // includes one.
    s.writer.ImageCount = 3;
    const std::string text = WriteQuote(s);
    // The fixture job's last message is 002, so this quote takes number 003; the name is the
    // repairer code, the job number and the number padded to three digits.
    EXPECT_EQ(s.writer.XMLFileName, j.Inst().Home() + "sent/R77_12345_003.xml");
    EXPECT_EQ(text, test::Golden("quote.xml", text));
    test::ExpectValidQml(s.writer.XMLWorkingPath);
    // No dialog may have been raised while checking and writing the quote.
    EXPECT_TRUE(j.User().Transcript().empty()) << j.User().TranscriptText();
    // The replaced row is marked deleted for the send bookkeeping.
    db::Recordset& q2 = *s.job.rsQuote2;
    // The search starts at the first row; without MoveFirst it would start wherever writing left
    // the cursor.
    q2.MoveFirst();
    ASSERT_TRUE(q2.FindValue("itemid", 18));
    // The writer records the replacement of item 18 by item 19 (deleteditem 18) in the row's
    // tosend field.
    EXPECT_EQ(q2["tosend"].AsText(), "D");
}

TEST(Quote, InspectionRequestMatchesTheGoldenFile) {
    JobFixture j;
    // The second row goes into the car record. A "P" quote with zero kms and a null Year exercise
    // the Partnered type and the missing values in the second golden file.
    j.AddJob({{"quotetype", "P"}, {"kms", 0}}, {{"xmission", "MANUAL"}, {"Year", Value()}});
    j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "L01"}, {"category", "RA"}, {"script", "Repair door"},
               {"rahour", 2.0}});
    Session& s = j.Open();
    s.VehicleLocationLine = VehicleLocationLine("C");
    // The double quotes in the reason must come out escaped in the written message.
    const std::string text = WriteQuote(s, "Hidden damage \"behind\" the bumper");
    EXPECT_EQ(text, test::Golden("quote_reason.xml", text));
    test::ExpectValidQml(s.writer.XMLWorkingPath);
}

}  // namespace
}  // namespace doz::qml_out
