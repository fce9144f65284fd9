// The rules of the outgoing messages, a table of cases each.
#include <gtest/gtest.h>

#include "core/path_style.h"
#include "qml_out/message_files.h"
#include "qml_out/send_checks.h"
#include "qml_out/quote.h"
#include "qml_out/quote_items.h"
#include "support/job_fixture.h"
#include "support/qml_check.h"
#include "xml/qml_text.h"

namespace doz::qml_out {
namespace {

using test::JobFixture;
using test::Row;

// A single live labour row that passes every send check, for cases where the items are not what is
// under test.
const Row kLabourItem = {{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "L01"}, {"category", "RA"}, {"script", "Repair"},
                         {"rahour", 1.0}};

// Writes the quote of a fixture job and returns its text ("" when the checks refused it).
std::string QuoteOf(JobFixture& j, const EcomArguments& args = JobFixture::DefaultArguments()) {
    // The && stops at the first refusal, so when the checks fail OpenXMLFile is never called and
    // no message file is made.
    Session& s = j.Open(args);
    if (!QuoteSendChecks(s) || !OpenXMLFile(s)) return "";
    CreateQuote(s, "");
    return test::ReadFile(s.writer.XMLWorkingPath);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(QmlText, EscapingAndCutsThatNeverSplitAReference) {
    // The five markup characters become entities, and an existing entity is escaped again, so
    // "&amp;" becomes "&amp;amp;". Non-ASCII characters become numeric references whether they
    // arrive as UTF-8 or as single-byte code page bytes; the euro comes out as 8364 both ways.
    const std::pair<const char*, const char*> escapes[] = {
        {"Tom & Jerry's <\"Panel\">", "Tom &amp; Jerry&apos;s &lt;&quot;Panel&quot;&gt;"},
        {"&amp;", "&amp;amp;"},
        {"Zo\xC3\xAB", "Zo&#235;"},                 // UTF-8
        {"Zo\xEB", "Zo&#235;"},                     // the single-byte code page
        {"\xE2\x82\xAC" "5 \x80", "&#8364;5 &#8364;"},  // the euro both ways
        {"plain ABC-123", "plain ABC-123"},
    };
    for (const auto& [in, out] : escapes) EXPECT_EQ(xml::XMLEscape(in), out) << in;
    // A null Value escapes to an empty string, not to any text standing for null.
    EXPECT_EQ(xml::XMLEscape(Value()), "");

    // CutEscaped keeps at most n characters of already escaped text, and a reference the cut would
    // split is dropped whole. "&amp;" occupies positions 6 to 10 of "Smith &amp; Sons", so n=9
    // gives "Smith " and n=11 keeps it; text shorter than n is returned unchanged.
    const std::tuple<std::string, std::size_t, std::string> cuts[] = {
        {"Smith &amp; Sons", 9, "Smith "},
        {"Smith &amp; Sons", 11, "Smith &amp;"},
        {"Zo&#235;", 5, "Zo"},
        {"abcdef", 4, "abcd"},
        {"abc", 45, "abc"},
    };
    for (const auto& [in, n, out] : cuts) EXPECT_EQ(xml::CutEscaped(in, n), out) << in << " " << n;
}

TEST(Envelope, NamesAreEscapedAndCutAndTheMessageNumberFollowsTheJob) {
    const struct {
        const char* repairerName;
        const char* insurerName;
        const char* msgno;
        const char* orgName;  // as written in Source and Header
        const char* messageNo;
        const char* file;
    } cases[] = {
        {"O'Brien Panels", "Smith & Co", "0", "O&apos;Brien Panels", "1", "R77_12345_001.xml"},
        {"Southside", "Plain", "", "Southside", "1", "R77_12345_001.xml"},
        {"Southside", "Plain", "41", "Southside", "42", "R77_12345_042.xml"},
        {"A & B Smash Repairs and Paint Specialists Pty Limited", "Plain", "999",
         "A &amp; B Smash Repairs and Paint Specialists", "1000", "R77_12345_1000.xml"},
        {"Repairs of Northern Beaches & Hills District & Co", "Plain", "7",
         "Repairs of Northern Beaches &amp; Hills Distr", "8", "R77_12345_008.xml"},
        {"Panel Works Parramatta and Granville Region &&", "Plain", "7",
         "Panel Works Parramatta and Granville Region ", "8", "R77_12345_008.xml"},
    };
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob({{"msgno", c.msgno}});
        j.AddItem(kLabourItem);
        EcomArguments args = JobFixture::DefaultArguments();
        args.repairerName = c.repairerName;
        args.insurerName = c.insurerName;
        const std::string text = QuoteOf(j, args);
        // This is the same session that QuoteOf opened, so it holds the file name chosen for this
        // case.
        Session& s = j.GetSession();
        EXPECT_EQ(FileName(s.writer.XMLFileName), c.file);
        // The repairer name appears in both places with one cut: OrgName indented two tabs and
        // RepairerName one tab.
        EXPECT_TRUE(Has(text, std::string("\t\t<OrgName>") + c.orgName + "</OrgName>")) << c.repairerName;
        EXPECT_TRUE(Has(text, std::string("\t<RepairerName>") + c.orgName + "</RepairerName>")) << c.repairerName;
        // The insurer names here are short, so only their escaping is checked and not the cut.
        EXPECT_TRUE(Has(text, "<OrgName>" + xml::XMLEscape(c.insurerName) + "</OrgName>"));
        EXPECT_TRUE(Has(text, std::string("\r\n<MessageNo>") + c.messageNo + "</MessageNo>\r\n"));
        test::ExpectValidQml(s.writer.XMLWorkingPath);
    }
}

// Contribution is contri plus 10 percent GST, shown to two places: 100 gives 110.00 and 33.33 ×
// 1.1 = 36.663 gives 36.66; a null gives 0.00. MechRate stays 0.00 because the only item is RA
// labour and not mechanical.
TEST(Envelope, JobValuesForTheMessage) {
    const struct {
        Row quote1;
        const char* contribution;
        const char* mechRate;
    } cases[] = {
        {{{"contri", Value()}}, "0.00", "0.00"},
        {{{"contri", 100.0}}, "110.00", "0.00"},
        {{{"contri", 33.33}}, "36.66", "0.00"},
    };
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob(c.quote1);
        j.AddItem(kLabourItem);
        Session& s = j.Open();
        EXPECT_EQ(s.ecomData.Contribution, c.contribution);
        EXPECT_EQ(s.ecomData.MechRate, c.mechRate);
    }
    // The first mechanical item that is live: deleted and replaced ones are passed over.
    JobFixture j;
    j.AddJob();
    j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"category", "R&R"}, {"partno", "M"}, {"rr_rate2", 70.0},
               {"delitem", true}});
    j.AddItem({{"itemid", 2}, {"seq_no", 2}, {"category", "R&R"}, {"partno", "M"}, {"rr_rate2", 80.0}});
    j.AddItem({{"itemid", 3}, {"seq_no", 3}, {"category", "R&R"}, {"partno", "M"}, {"rr_rate2", 99.5},
               {"deleteditem", 2}});
    // Item 1 is deleted and item 2 is replaced by item 3, so the rate of 99.5 from item 3 is used
    // and shown as 99.50.
    EXPECT_EQ(j.Open().ecomData.MechRate, "99.50");
}

// Each case breaks one rule and must give exactly one dialog with its title and text, produce no
// quote text, and leave the sent folder empty.
TEST(SendChecks, EachRefusalWithItsMessage) {
    const struct {
        Row quote1;
        Row car;
        std::vector<Row> items;
        EcomArguments args;
        // The positional arguments in the cases below are job, repairer code, a blank, shop, make,
        // model, body and two blanks; a nullopt model or body triggers the matching refusal.
        const char* title;
        const char* text;
    } cases[] = {
        {{{"car_in", Value()}}, {}, {kLabourItem}, JobFixture::DefaultArguments(), "Unable to Send",
         "Please complete Estimated Start & End dates, & Claim No before sending this quote"},
        {{{"targetdate", Value()}}, {}, {kLabourItem}, JobFixture::DefaultArguments(), "Unable to Send",
         "Please complete Estimated Start & End dates, & Claim No before sending this quote"},
        {{{"claim", Value()}}, {}, {kLabourItem}, JobFixture::DefaultArguments(), "Unable to Send",
         "Please complete Estimated Start & End dates, & Claim No before sending this quote"},
        {{}, {}, {}, JobFixture::DefaultArguments(), "orbEcom", "There are no items on this quote"},
        {{}, {}, {{{"itemid", 1}, {"seq_no", 1}, {"category", "OPG"}, {"opg", "X1"}}},
         JobFixture::DefaultArguments(), "Error", "Invalid OPG Paint Group"},
        {{{"rego", Value()}}, {}, {kLabourItem}, JobFixture::DefaultArguments(), "Error",
         "Please complete Car Registration details"},
        {{{"rego", "NOCAR1"}}, {}, {kLabourItem}, JobFixture::DefaultArguments(), "Error",
         "This car is not in the Master Files"},
        {{}, {}, {kLabourItem}, {"12345", "R77", "", "S", "TOYOTA", std::nullopt, "Sedan", "", ""}, "Error",
         "No Model ID specified for this car"},
        {{}, {}, {kLabourItem}, {"12345", "R77", "", "S", "TOYOTA", "COROLLA", std::nullopt, "", ""}, "Error",
         "There is no Detailed Body Style specified for this car"},
        {{}, {{"paint_gp", Value()}}, {kLabourItem}, JobFixture::DefaultArguments(), "Error",
         "There is no Paint Group specified for this car"},
        {{}, {{"paint_gp", "Q7"}}, {kLabourItem}, JobFixture::DefaultArguments(), "Error",
         "Invalid Paint Group selected for this car"},
        {{}, {}, {kLabourItem}, {"12345", "R77", "", "S", "Universal", "X", "Sedan", "", ""}, "Error",
         "Please Select a Make and Model for this car"},
    };
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob(c.quote1, c.car);
        for (const Row& item : c.items) j.AddItem(item);
        EXPECT_EQ(QuoteOf(j, c.args), "") << c.text;
        ASSERT_EQ(j.User().Transcript().size(), 1u) << c.text;
        EXPECT_EQ(j.User().Transcript()[0].title, c.title);
        EXPECT_EQ(j.User().Transcript()[0].text, c.text);
        // The checks fail before OpenXMLFile runs, so nothing is written, not even an empty file.
        EXPECT_TRUE(std::filesystem::is_empty(j.Inst().Home() + "sent")) << c.text;
    }
    // The membership tests are substring tests, and a replaced OPG item is not checked.
    JobFixture j;
    // The car's paint group is set to "M", and the OPG value "X1", refused on its own in the case
    // above, is on a row that item 2 replaces.
    j.AddJob({}, {{"paint_gp", "M"}});
    j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"category", "OPG"}, {"opg", "X1"}});
    j.AddItem({{"itemid", 2}, {"seq_no", 2}, {"category", "OPG"}, {"opg", "s2"}, {"deleteditem", 1}});
    EXPECT_NE(QuoteOf(j), "");
}

// Make, model and body come from the arguments; xmission comes from the car row. ModelID and
// Series are each cut to 20 characters, as the long case shows. Truck and Bus map to Commercial
// and MiniBus to Van, and "auto", "A", "Automatic" and an empty value all give Automatic.
TEST(Quote, VehicleAndModelRules) {
    const struct {
        std::string make, model, body, xmission;
        const char* expected[4];  // Make, ModelID, Series ("" for none), BodyStyle
        const char* transmission;
    } cases[] = {
        {"HOLDEN RODEO", "TF 4X2 LX", "Utility", "auto", {"HOLDEN", "RODEO TF", "4X2 LX", "Utility"}, "Automatic"},
        {"HOLDEN RODEO", "R9", "Truck", "", {"HOLDEN", "RODEO R9", "", "Commercial"}, "Automatic"},
        {"ISUZU", "1 TONNER", "Bus", "m", {"ISUZU", "1 TON", "ER", "Commercial"}, "Manual"},
        {"HOLDEN", "COMMODORE VT EXECUTIVE", "MiniBus", "MANUAL", {"HOLDEN", "COMMODORE", "VT EXECUTIVE", "Van"},
         "Manual"},
        {" MERCEDES-BENZ ", "SPRINTERVANLONGWHEELBASE 316 CDI HIGH ROOF EXTRA", "Sedan", "A",
         {"MERCEDES-BENZ", "SPRINTERVANLONGWHEEL", "316 CDI HIGH ROOF EX", "Sedan"}, "Automatic"},
        {"A&B", "X&Y Z", "Coupe & Cab", "Automatic", {"A&amp;B", "X&amp;Y", "Z", "Coupe &amp; Cab"}, "Automatic"},
    };
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob({}, {{"xmission", c.xmission}});
        j.AddItem(kLabourItem);
        const std::string text =
            QuoteOf(j, {"12345", "R77", "", "Shop", c.make, c.model, c.body, "", "Insurer"});
        EXPECT_TRUE(Has(text, std::string("\t<Make>") + c.expected[0] + "</Make>")) << c.model;
        EXPECT_TRUE(Has(text, std::string("\t<ModelID>") + c.expected[1] + "</ModelID>")) << c.model;
        // Where no series is expected, the Series element must be absent, not merely empty.
        EXPECT_EQ(Has(text, "<Series>"), *c.expected[2] != 0) << c.model;
        if (*c.expected[2]) {
            EXPECT_TRUE(Has(text, std::string("<Series>") + c.expected[2] + "</Series>")) << c.model;
        }
        EXPECT_TRUE(Has(text, std::string("<BodyStyle Value = \"") + c.expected[3] + "\"/>")) << c.body;
        EXPECT_TRUE(Has(text, std::string("<Transmission Value = \"") + c.transmission + "\"/>")) << c.xmission;
        test::ExpectValidQml(j.GetSession().writer.XMLWorkingPath);
    }
}

// Each type letter selects its own child of QuoteType, and an empty type leaves the block empty.
// The Odometer block appears only in the first and last cases, and Attachments only when the image
// count is above zero.
TEST(Quote, QuoteTypeOdometerAndAttachments) {
    const struct {
        const char* type;
        Value kms;
        int images;
        const char* typeBlock;
        bool odometer;
    } cases[] = {
        {"A", 45000, 0, "<QuoteType>\r\n\t<Assessed/>\r\n</QuoteType>", true},
        {"P", 0, 3, "<QuoteType>\r\n\t<Partnered/>\r\n</QuoteType>", false},
        {"C", Value(), 1, "<QuoteType>\r\n\t<ComparisonOnly/>\r\n</QuoteType>", false},
        {"", 12, 0, "<QuoteType>\r\n</QuoteType>", true},
    };
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob({{"quotetype", c.type}, {"kms", c.kms}});
        j.AddItem(kLabourItem);
        Session& s = j.Open();
        s.writer.ImageCount = c.images;
        // The image count has to be set between Open and CreateQuote, so this test does not use
        // QuoteOf.
        ASSERT_TRUE(QuoteSendChecks(s) && OpenXMLFile(s));
        CreateQuote(s, "");
        const std::string text = test::ReadFile(s.writer.XMLWorkingPath);
        EXPECT_TRUE(Has(text, c.typeBlock)) << c.type;
        EXPECT_EQ(Has(text, "\t<Odometer>\r\n\t\t<OdometerReading>" + c.kms.AsText() +
                                "</OdometerReading>\r\n\t\t<OdometerUnitKm/>\r\n\t</Odometer>"),
                  c.odometer)
            << c.type;
        EXPECT_EQ(Has(text, "<Attachments>\r\n\t<ImageCount>" + std::to_string(c.images) + "</ImageCount>"),
                  c.images > 0);
        test::ExpectValidQml(s.writer.XMLWorkingPath);
    }
}

// Each case is one item added after a fixed itemid, seq_no and ItemNo. A part's value is qty ×
// rrhour (3 × 12.5 = 37.50, with a PartValue of 12.50), and a mark of R adds "Reconditioned "
// before a description cut to 40 characters. Both R&R cases total 2.00 × 82 = 164.00, although one
// has rr_rate2 set to 0.
TEST(QuoteItems, PartsLabourAndTotals) {
    const struct {
        Row item;
        std::vector<std::string> lines;
        const char* total;
    } cases[] = {
        {{{"category", "PRT"}, {"script", "Mirror"}, {"partno", Value()}, {"qty", 1}, {"rrhour", 10.0}},
         {"<OEM PartNumber = \"Not Available\"/>", "<PartOrientation Value = \"Other\"/>"}, "10.00"},
        {{{"category", "PRT"}, {"script", "Mirror"}, {"partno", "  "}, {"mark", "C"}, {"side", "R"}, {"qty", 0},
          {"rrhour", 10.0}},
         {"<QuoteItemValue>0.00</QuoteItemValue>", "<Exchange/>", "<PartOrientation Value = \"Right\"/>"}, "0.00"},
        {{{"category", "PRT"}, {"script", "Quarter panel assembly with fittings LH"}, {"partno", "1"}, {"mark", "R"},
          {"qty", 3}, {"rrhour", 12.5}},
         {"<Description>Reconditioned Quarter panel assembly wit</Description>",
          "<QuoteItemValue>37.50</QuoteItemValue>", "<PartValue>12.50</PartValue>", "<PartQuantity>3</PartQuantity>"},
         "37.50"},
        {{{"category", "PRT"}, {"script", "Bracket"}, {"partno", "9"}, {"mark", "Z"}, {"qty", 1}, {"rrhour", 2.0}},
         {"\t\t\t<PartSource>\r\n\t\t\t\t\r\n\t\t\t</PartSource>"}, "2.00"},
        {{{"category", "R&R"}, {"partno", "M "}, {"rrhour", 2.0}, {"rr_rate2", 0.0}},
         {"<RemoveReplace>\r\n\t\t\t<Hours>2.00</Hours>\r\n\t\t</RemoveReplace>"}, "164.00"},
        {{{"category", "R&R"}, {"partno", "X"}, {"rrhour", 2.0}, {"rr_rate2", 82.0}},
         {"<RemoveReplace>\r\n\t\t\t<Hours>2.00</Hours>\r\n\t\t</RemoveReplace>"}, "164.00"},
        {{{"category", "R&R"}, {"partno", "M"}, {"rrhour", 1.25}, {"rr_rate2", 95.0}, {"report_on", true}},
         {"<Mechanical>\r\n\t\t\t<Hours>1.25</Hours>\r\n\t\t</Mechanical>", "<QuoteItemValue>118.75</QuoteItemValue>",
          "<ReportOn/>"},
         "0.00"},
        {{{"category", "RA"}, {"rahour", 1.005}, {"rr_rate2", 100.0}},
         {"<QuoteItemValue>100.50</QuoteItemValue>", "<Hours>1.01</Hours>"}, "100.50"},
        {{{"category", "OPG"}, {"opg", "S1"}, {"opg_rate", 0.0}, {"pthour", 2.0}, {"tosend", "D"}},
         {"<QuoteItemValue>0.00</QuoteItemValue>", "<OtherPaintGroup Value = \"S1\"/>", "<Deleted/>"}, "0.00"},
        {{{"category", "MIS"}, {"unitcost", 0.0}, {"Vendor", 0}},
         {"<MiscellaneousValue>0.00</MiscellaneousValue>"}, "0.00"},
        {{{"category", "XYZ"}, {"script", "Unknown kind"}}, {"<Description>Unknown kind</Description>"}, "0.00"},
    };
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob();
        Row item = {{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "X1"}};
        // The case's fields are appended after the fixed ones, so each case adds only what it
        // needs.
        item.insert(item.end(), c.item.begin(), c.item.end());
        j.AddItem(item);
        const std::string text = QuoteOf(j);
        for (const std::string& line : c.lines) EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
        EXPECT_TRUE(Has(text, std::string("<GrandTotalExGST>") + c.total + "</GrandTotalExGST>")) << c.lines[0];
        // The GST rate is written as 10.00 in every case.
        EXPECT_TRUE(Has(text, "<GSTRate>10.00</GSTRate>"));
        test::ExpectValidQml(j.GetSession().writer.XMLWorkingPath);
    }
}

// The next number is 003. A file with that number already in sent, without the repairer prefix, or
// in unsent as a zip blocks the opening.
TEST(QuoteItems, ANumberAlreadyInTheMailboxIsRefusedAndNeverReplaced) {
    const struct {
        const char* taken;
    } cases[] = {{"sent/12345_003.xml"}, {"unsent/R77_12345_003.zip"}};
    for (const auto& c : cases) {
        JobFixture j;
        j.AddJob();
        j.AddItem(kLabourItem);
        Session& s = j.Open();
        ASSERT_TRUE(QuoteSendChecks(s));
        const std::string taken = j.Inst().Home() + c.taken;
        test::WriteFile(taken, "a message of this number, already sent");
        EXPECT_FALSE(OpenXMLFile(s)) << c.taken;
        // The existing file must be left with its exact contents.
        EXPECT_EQ(test::ReadFile(taken), "a message of this number, already sent");
        ASSERT_EQ(j.User().Transcript().size(), 1u);
        EXPECT_EQ(j.User().Transcript()[0].text,
                  "This message cannot be sent: message 003 of this job is already in the mailbox as " + taken +
                      ", and it is never replaced. Check the job's last message number in Utilities.");
        // Nothing else was written, not even under a hidden name.
        int files = 0;
        // Only the planted file may exist across both folders; any temporary file left by
        // OpenXMLFile would raise the count.
        for (const char* folder : {"sent", "unsent"})
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(j.Inst().Home() + folder))
                ++files;
        EXPECT_EQ(files, 1) << c.taken;
    }
}

}  // namespace
}  // namespace doz::qml_out
