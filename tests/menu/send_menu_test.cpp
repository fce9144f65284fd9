// The send menu end to end on fixture jobs: what each choice asks, writes, packs and
// records, and that a send is recorded whole or not at all.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include "menu/send_menu.h"
#include "qml_out/message_files.h"
#include "qml_out/send_checks.h"
#include "qml_out/quote.h"
#include "support/job_fixture.h"

namespace doz::menu {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;
using test::Row;
using C = SendChoice;

// One archive member as the tests check it: its stored name and the compression method libzip
// reports.
struct ZipEntry {
    std::string name;
    int method;
};

// Lists the members of the archive at path in index order. An archive that cannot be opened gives
// an empty list, so a missing zip fails a size check rather than the test run.
std::vector<ZipEntry> ZipEntries(const std::string& path) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) return {};
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        entries.push_back({st.name, st.comp_method});
    }
    zip_close(z);
    return entries;
}

// Sorted file names in folder, so comparisons do not depend on directory order. The folder must
// exist, because std::filesystem::directory_iterator throws otherwise.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Snapshot of every item row, used to show that a send left the items as they were.
constexpr const char* kItems = "SELECT * FROM quote2 ORDER BY itemid";

using test::JobRows;

class SendMenuTest : public ::testing::Test {
protected:
    // Builds job 12345 with one item of each send state: itemid 1 marked A, itemid 2 marked C,
    // itemid 3 marked D and deleted, and itemid 4 unmarked. Three photos of the job and one of job
    // 99999 go into the photos folder, and only the job's own may be packed.
    void AddJob(const Row& quote1 = {}) {
        j.AddJob(quote1);
        j.Conn().Execute("UPDATE quote3 SET remarks = 'Towed in'");
        j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "P01"}, {"category", "PRT"}, {"script", "Bumper"},
                   {"partno", "52119"}, {"qty", 1}, {"rrhour", 300.0}, {"tosend", "A"}});
        j.AddItem({{"itemid", 2}, {"seq_no", 2}, {"ItemNo", "L01"}, {"category", "RA"}, {"script", "Repair guard"},
                   {"rahour", 2.0}, {"tosend", "C"}});
        j.AddItem({{"itemid", 3}, {"seq_no", 3}, {"ItemNo", "L02"}, {"category", "RA"}, {"script", "Old item"},
                   {"rahour", 1.0}, {"tosend", "D"}, {"delitem", true}});
        j.AddItem({{"itemid", 4}, {"seq_no", 4}, {"ItemNo", "L03"}, {"category", "RA"}, {"script", "Unchanged"},
                   {"rahour", 1.0}});
        for (const char* photo : {"12345_front.jpg", "12345_REAR.JPG", "12345_side.jpg", "99999_other.jpg"})
            test::WriteFile(j.Inst().Folder() + "orbimg/" + photo, std::string("jpeg ") + photo);
    }

    // Makes and loads a fresh menu on every call, so each Run sees the job as the database now
    // holds it. The session from j.Open() is reused.
    SendMenu& Menu() {
        Session& s = j.Open();
        menu_ = std::make_unique<SendMenu>(s);
        menu_->Load();
        return *menu_;
    }

    // A choice that acts at once runs on the click, and every other choice also needs OK. Answers
    // must be queued on j.User() before the call.
    Outcome Run(SendChoice choice) {
        SendMenu& m = Menu();
        m.OptionClick(choice);
        if (!Choice(choice).actsAtOnce) m.OK();
        return m.LastOutcome();
    }

    std::string Home() { return j.Inst().Home(); }

    JobFixture j;
    std::unique_ptr<SendMenu> menu_;
};

TEST_F(SendMenuTest, QuoteIsWrittenPackedAndRecorded) {
    // The fixture job starts at msgno 002, so this send takes number 003. The front photo is
    // recorded with other capitals than the file on disk.
    AddJob({{"sent_image", "12345_Front.JPG,"}});
    j.User().AddAnswer("R");  // the vehicle location
    ASSERT_EQ(Run(C::Quote), Outcome::Sent) << j.User().TranscriptText();

    // The copy kept in sent is named job_number.xml, while the zip in unsent and the xml inside it
    // carry the repairer R77 in front.
    EXPECT_EQ(Files(Home() + "sent"), std::vector<std::string>{"12345_003.xml"});
    EXPECT_EQ(Files(Home() + "unsent"), std::vector<std::string>{"R77_12345_003.zip"});
    const auto entries = ZipEntries(Home() + "unsent/R77_12345_003.zip");
    ASSERT_EQ(entries.size(), 3u);  // the photo already sent, in another case, is not sent again
    EXPECT_EQ(entries[0].name, "12345_REAR.JPG");
    EXPECT_EQ(entries[1].name, "12345_side.jpg");
    EXPECT_EQ(entries[2].name, "R77_12345_003.xml");
    // Photos and message alike are deflated.
    for (const auto& e : entries) EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;

    db::Recordset q1 = j.Conn().Query("SELECT * FROM quote1");
    EXPECT_EQ(q1["msgno"].AsText(), "003");
    EXPECT_EQ(q1["qsent"].AsText(), "Q");
    EXPECT_EQ(q1["vlocation"].AsText(), "R");
    // The newly packed names are appended after the ones already recorded, each ended by a comma.
    EXPECT_EQ(q1["sent_image"].AsText(), "12345_Front.JPG,12345_REAR.JPG,12345_side.jpg,");
    // Remarks gain two spaces, today's date as dd/mm/yy, and the label with the message number.
    EXPECT_EQ(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(), "Towed in  (13/12/26 Quoted:003)");
    db::Recordset q2 = j.Conn().Query("SELECT itemid, sent, tosend, mesgno FROM quote2 ORDER BY itemid");
    // Each row is sent, tosend and mesgno, in itemid order. A and C move from tosend to sent, the
    // deleted item keeps D in sent and gets K in tosend, and the unmarked item gets no number.
    const char* expected[][3] = {{"A", "", "003"}, {"C", "", "003"}, {"D", "K", "003"}, {"", "", ""}};
    for (const auto& e : expected) {
        EXPECT_EQ(q2["sent"].AsText(), e[0]);
        EXPECT_EQ(q2["tosend"].AsText(), e[1]);
        EXPECT_EQ(q2["mesgno"].AsText(), e[2]);
        q2.MoveNext();
    }
    const auto& t = j.User().Transcript();
    // A first quote shows only the location prompt and the closing notice, with no variation
    // question.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, ui::DialogKind::Location);
    EXPECT_EQ(t[1].text, "File created and ready to be sent via transfer agent");

    // The next quote: the deletion is acknowledged, nothing else is pending.
    j.Conn().Execute("DELETE FROM quote2 WHERE itemid <> 3");
    j.User().AddAnswer("Yes");  // the variation question: no authorisation has come back
    // With only the deleted item left, the second quote is 004. That item keeps K, and the message
    // acknowledges the deletion.
    ASSERT_EQ(Run(C::Quote), Outcome::Sent) << j.User().TranscriptText();
    EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1").AsText(), "004");
    EXPECT_EQ(j.Conn().Scalar("SELECT tosend FROM quote2").AsText(), "K");
    EXPECT_NE(test::ReadFile(Home() + "sent/12345_004.xml").find("<AcknowledgedDelete/>"), std::string::npos);
}

TEST_F(SendMenuTest, UnchangedItemsStayUntouchedWhileTheNumberAdvances) {
    // A location already on the job means no location prompt, so no answer is queued.
    AddJob({{"vlocation", "C"}});
    // With no item marked or deleted, the quote still takes number 003, yet no item row changes.
    j.Conn().Execute("UPDATE quote2 SET tosend = NULL, delitem = FALSE");
    const std::string items = JobRows(j.Conn(), {kItems});
    ASSERT_EQ(Run(C::Quote), Outcome::Sent);
    EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1").AsText(), "003");
    EXPECT_EQ(JobRows(j.Conn(), {kItems}), items);
}

TEST_F(SendMenuTest, AnUnreadMessageForTheJobRefusesEverySend) {
    AddJob({{"invno", "2041"}});
    j.Insert("DEBTOR", {{"invno", "2041/1"}, {"invdate", Value(DateTime{2026, 7, 12, 0, 0, 0})}, {"amount", 100.0}});
    // An unread message whose file name and header both name job 12345.
    test::WriteFile(Home() + "unread/R77_12345_004.xml",
                    "<!DOCTYPE QML_JobCancelled SYSTEM \"../DTD/QML_JobCancelled_2.03.dtd\">\r\n<QML_JobCancelled>\r\n"
                    "<Header><QuoteNo>12345</QuoteNo></Header>\r\n</QML_JobCancelled>\r\n");
    const std::string before = JobRows(j.Conn());
    // Every send choice stops at the same inbox notice, and no zip or row change follows.
    for (SendChoice choice : kSends) {
        EXPECT_EQ(Run(choice), Outcome::Stopped) << Number(choice);
        const auto& t = j.User().Transcript();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back().text, "You cannot send this message now. There are messages for this quote in your Inbox.")
            << Number(choice);
    }
    EXPECT_TRUE(Files(Home() + "unsent").empty());
    EXPECT_EQ(JobRows(j.Conn()), before);

    // A message for another job does not.
    fs::rename(Home() + "unread/R77_12345_004.xml", Home() + "unread/R77_55555_004.xml");
    // After the rename, the quote number inside the file is changed too, so both name job 55555
    // and job 12345 is no longer blocked.
    const std::string other = test::ReadFile(Home() + "unread/R77_55555_004.xml");
    test::WriteFile(Home() + "unread/R77_55555_004.xml", test::ReadFile(Home() + "unread/R77_55555_004.xml")
                                                             .replace(other.find("12345"), 5, "55555"));
    j.User().AddAnswer("R");
    EXPECT_EQ(Run(C::Quote), Outcome::Sent) << j.User().TranscriptText();
}

TEST_F(SendMenuTest, VariationQuestionOnlyForAQuoteAfterAQuote) {
    // A job already marked Q shows the variation warning first, and answering No stops the quote
    // with that single box.
    AddJob({{"qsent", "Q"}, {"vlocation", "R"}});
    j.User().AddAnswer("No");
    EXPECT_EQ(Run(C::Quote), Outcome::Stopped);
    ASSERT_EQ(j.User().Transcript().size(), 1u);
    EXPECT_EQ(j.User().Transcript()[0].title, "WARNING");
    EXPECT_EQ(j.User().Transcript()[0].text.rfind("AUTHORISATION FOR LAST QUOTE NOT YET RECEIVED FROM INSURER.\r\n", 0),
              0u);
    // An inspection request asks only for its reason.
    j.User().AddAnswer("Hidden damage");
    EXPECT_EQ(Run(C::Inspection), Outcome::Sent) << j.User().TranscriptText();
    EXPECT_EQ(j.User().Transcript()[1].kind, ui::DialogKind::Input);
    EXPECT_EQ(j.Conn().Scalar("SELECT qsent FROM quote1").AsText(), "I");
    EXPECT_NE(test::ReadFile(Home() + "sent/12345_003.xml").find("InspectionReason = \"Hidden damage\""),
              std::string::npos);
    // An empty reason cancels before the location is asked.
    j.Conn().Execute("UPDATE quote1 SET vlocation = NULL");
    j.User().AddAnswer("");
    EXPECT_EQ(Run(C::Inspection), Outcome::Stopped);
    EXPECT_EQ(j.User().Transcript().back().text, "Send Cancelled");
}

TEST_F(SendMenuTest, TaxInvoiceNoThenYesStillSends) {
    // The job was already quoted and, by its remarks, already invoiced with message 002. The
    // debtor row 2041/1 carries the invoice amounts.
    AddJob({{"qsent", "Q"}, {"invno", "2041"}, {"rovi_auth", 0.0}});
    j.Conn().Execute("UPDATE quote3 SET remarks = 'Towed in (01/07/26 Invoice Sent:002)'");
    j.Insert("DEBTOR", {{"invno", "2041/1"}, {"invdate", Value(DateTime{2026, 7, 12, 0, 0, 0})}, {"amount", 1000.0},
                        {"gst_amt", 100.0}, {"totalamt", 1100.0}});
    const double total = Menu().AuthorisedQuote();
    j.Conn().Execute("UPDATE quote1 SET rovi_auth = ?", {total});
    // Answers in order: No to the first question, Yes to the already-sent warning, then
    // 31/02/2026, which is refused because February has no 31st, and then a real date.
    for (const char* answer : {"No", "Yes", "31/02/2026", "11/07/2026"}) j.User().AddAnswer(answer);
    ASSERT_EQ(Run(C::TaxInvoice), Outcome::Sent) << j.User().TranscriptText();
    const auto& t = j.User().Transcript();
    ASSERT_EQ(t.size(), 6u) << j.User().TranscriptText();
    EXPECT_EQ(t[1].text.rfind("YOU HAVE ALREADY SENT THE INVOICE FOR THIS QUOTE.", 0), 0u);
    EXPECT_EQ(t[1].answer, "Yes");
    EXPECT_EQ(t[3].text, "Invalid date entered.");  // the date box itself refuses it
    // The invoice marks the job P and writes the accepted date as yyyyMMdd. Its zip holds the
    // message alone, without the job's photos.
    EXPECT_EQ(j.Conn().Scalar("SELECT qsent FROM quote1").AsText(), "P");
    EXPECT_NE(test::ReadFile(Home() + "sent/12345_003.xml").find("<CompletionDate>20260711</CompletionDate>"),
              std::string::npos);
    EXPECT_EQ(ZipEntries(Home() + "unsent/R77_12345_003.zip").size(), 1u);
}

// The numbers the console lists and the window's option names carry.
TEST(SendChoice, NumbersAreTheOnesShown) {
    // Pairs each choice with the caption its option shows. numbers holds the numbers listed for
    // them, in the same order.
    const std::pair<SendChoice, const char*> shown[] = {
        {C::TransferAgent, "Start Transfer Agent"}, {C::Quote, "Send Quote"},
        {C::TaxInvoice, "Send Tax Invoice"},        {C::AdjustmentNote, "Send Adjustment Note"},
        {C::VersionChange, "DOV Version Change"}};
    const int numbers[] = {1, 3, 5, 9, 11};
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        EXPECT_EQ(Number(shown[i].first), numbers[i]);
        EXPECT_STREQ(Choice(shown[i].first).caption, shown[i].second);
    }
    // Sweeps one past each end. Only 1 to kChoices map to a choice, and number n is entry n - 1 of
    // kAllChoices.
    for (int n = -1; n <= kChoices + 1; ++n) {
        const std::optional<SendChoice> c = ChoiceNumbered(n);
        ASSERT_EQ(c.has_value(), n >= 1 && n <= kChoices) << n;
        if (c) {
            EXPECT_EQ(Number(*c), n);
            EXPECT_EQ(kAllChoices[static_cast<std::size_t>(n - 1)], *c) << n;
        }
    }
}

TEST_F(SendMenuTest, ChoicesFollowTheJob) {
    const struct {
        Row quote1;
        const char* debtor;   // invno of a debtor row, or null
        const char* remarks;
        std::vector<int> enabled;  // by the numbers the user sees
    } cases[] = {
        {{{"invno", "1234"}}, "1234/1", "", {1, 2, 3, 4, 5, 7, 8, 10}},
        {{{"invno", "1234"}}, "1234", "", {1, 2, 3, 4, 7, 8, 10}},
        {{{"invno", Value()}}, "1234/1", "", {1, 2, 3, 4, 7, 8, 10}},
        {{{"invno", "1234"}}, "1234/1", "invoice sent: 003", {1, 2, 3, 4, 5, 6, 7, 8, 10}},
        {{{"invno", "1234"}}, "1234/1", "Cash Settlement: agreed", {1, 2, 3, 4, 7, 8, 10}},
        {{{"msgno", "S01"}}, nullptr, "", {1, 2, 10}},
        {{{"msgno", ""}}, nullptr, "", {1, 2, 10}},
    };
    // Choice 5 needs an invoice number on the job and a debtor row for it ending /1. Choice 6 also
    // needs remarks saying the invoice was sent, matched whatever the capitals. A cash settlement
    // turns 5 off, and a message number that is empty or starts with S leaves only 1, 2 and 10.
    for (const auto& c : cases) {
        JobFixture fixture;
        fixture.AddJob(c.quote1);
        fixture.Conn().Execute("UPDATE quote3 SET remarks = ?", {c.remarks});
        if (c.debtor) fixture.Insert("DEBTOR", {{"invno", c.debtor}});
        SendMenu m(fixture.Open());
        m.Load();
        std::vector<int> enabled;
        for (SendChoice choice : kAllChoices)
            if (m.Enabled(choice)) enabled.push_back(Number(choice));
        EXPECT_EQ(enabled, c.enabled) << (c.debtor ? c.debtor : "") << " " << c.remarks;
        // KeyDown(1) turns on the version change choice, and KeyUp(0) turns it off again, whatever
        // the job.
        m.KeyDown(1);
        EXPECT_TRUE(m.Enabled(C::VersionChange));
        m.KeyUp(0);
        EXPECT_FALSE(m.Enabled(C::VersionChange));
    }
    JobFixture none;
    none.AddJob();
    // The default arguments with the quote number cleared leave no job open, so only the transfer
    // agent, the messages and the utilities stay enabled.
    EcomArguments noJob = JobFixture::DefaultArguments();
    noJob.quoteNo.clear();
    SendMenu m(none.Open(noJob));
    m.Load();
    for (SendChoice choice : kAllChoices)
        EXPECT_EQ(m.Enabled(choice), choice == C::TransferAgent || choice == C::ViewMessages || choice == C::Utilities)
            << Number(choice);
}

TEST_F(SendMenuTest, AGreyedChoiceSaysWhy) {
    // The texts DisabledReason may give, one per rule a job can break.
    const std::string none = "No job is open.", unused = "The job has no message number: it is not traded through this channel.",
                      blocked = "The job's message number starts with S: it is not traded through this channel.",
                      noInvoice = "There is no invoice for this job.",
                      unsent = "The invoice of this job has not been sent yet.",
                      noAdjustment = "There is no adjustment to the invoice of this job.",
                      cash = "The job is a cash settlement.";
    const struct {
        Row quote1;
        bool invoice;     // a debtor row for the job's invoice
        bool adjustment;  // a debtor row applied to it
        const char* remarks;
        std::vector<std::string> reasons;  // of the sends, in their order; empty where enabled
    } cases[] = {
        {{{"invno", "1234"}}, true, false, "", {"", "", "", unsent, "", "", noAdjustment}},
        {{{"invno", Value()}}, true, true, "", {"", "", noInvoice, noInvoice, "", "", noAdjustment}},
        {{{"invno", "1234"}}, true, true, "Invoice Sent: 003", {"", "", "", "", "", "", ""}},
        {{{"invno", "1234"}}, true, false, "Cash Settlement: agreed", {"", "", cash, unsent, "", "", noAdjustment}},
        {{{"msgno", "S01"}, {"invno", "1234"}}, true, true, "", std::vector<std::string>(7, blocked)},
        {{{"msgno", ""}}, false, false, "", std::vector<std::string>(7, unused)},
        {{{"msgno", Value()}}, false, false, "", std::vector<std::string>(7, unused)},
    };
    // Each send's reason is empty exactly when Enabled is true. With no invoice number on the job,
    // both invoice sends say noInvoice, even though debtor rows exist. A message number that is
    // empty, null or starts with S gives one reason to all seven sends.
    for (const auto& c : cases) {
        JobFixture fixture;
        fixture.AddJob(c.quote1);
        fixture.Conn().Execute("UPDATE quote3 SET remarks = ?", {c.remarks});
        if (c.invoice) fixture.Insert("DEBTOR", {{"invno", "1234/1"}});
        // An adjustment is a second debtor row whose APPLY_TO names the invoice row.
        if (c.adjustment) fixture.Insert("DEBTOR", {{"invno", "1234/2"}, {"APPLY_TO", "1234/1"}});
        SendMenu m(fixture.Open());
        m.Load();
        std::vector<std::string> reasons;
        for (SendChoice choice : kSends) {
            reasons.push_back(m.DisabledReason(choice));
            EXPECT_EQ(m.Enabled(choice), reasons.back().empty()) << Number(choice);
        }
        EXPECT_EQ(reasons, c.reasons) << c.remarks;
        for (SendChoice choice : {C::TransferAgent, C::ViewMessages, C::Utilities})
            EXPECT_EQ(m.DisabledReason(choice), "") << Number(choice);
        // Version change is greyed with a reason until KeyDown(1).
        EXPECT_NE(m.DisabledReason(C::VersionChange), "");
        m.KeyDown(1);
        EXPECT_EQ(m.DisabledReason(C::VersionChange), "");
    }
    JobFixture noJob;
    noJob.AddJob();
    EcomArguments arguments = JobFixture::DefaultArguments();
    arguments.quoteNo.clear();
    SendMenu m(noJob.Open(arguments));
    m.Load();
    for (SendChoice choice : kSends) EXPECT_EQ(m.DisabledReason(choice), none) << Number(choice);
    // NotAvailable joins the caption and the reason, and gives an empty text for an enabled
    // choice.
    EXPECT_EQ(m.NotAvailable(C::Quote), "Send Quote is not available for this job: No job is open.");
    EXPECT_EQ(m.NotAvailable(C::ViewMessages), "");
    EXPECT_EQ(m.JobLine(), "No job is open.");
}

TEST_F(SendMenuTest, TheMenuNamesItsJob) {
    const struct {
        Row car;
        bool customer;
        const char* line;
    } cases[] = {
        {{{"cust_id", 7}}, true, "Quote 12345, DFT27K, Jane Citizen"},
        {{}, false, "Quote 12345, DFT27K"},
    };
    for (const auto& c : cases) {
        JobFixture fixture;
        // The customer's first name and name join the line only when a Customer row matches the
        // car's cust_id.
        fixture.AddJob({}, c.car);
        if (c.customer) fixture.Insert("Customer", {{"cust_id", 7}, {"firstname", "Jane"}, {"name", "Citizen"}});
        SendMenu m(fixture.Open());
        m.Load();
        EXPECT_EQ(m.JobLine(), c.line);
    }
}

TEST_F(SendMenuTest, APhotosFolderThatCannotBeReadStopsTheSend) {
    // A quote without the photos it should carry is a wrong quote: nothing goes out.
    const struct {
        const char* name;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"missing", [](const std::string& folder) { fs::remove_all(folder); }},
        {"a file in its place",
         [](const std::string& folder) {
             fs::remove_all(folder);
             // The file takes the folder's own name, without its trailing slash.
             test::WriteFile(folder.substr(0, folder.size() - 1), "not a folder");
         }},
    };
    for (const auto& c : cases) {
        JobFixture fixture;
        fixture.AddJob({{"vlocation", "R"}});
        fixture.AddItem({{"itemid", 1}, {"seq_no", 1}, {"category", "RA"}, {"script", "Repair"}, {"rahour", 1.0}});
        // Spoils the photos folder before the menu is opened.
        c.spoil(fixture.Inst().Folder() + "orbimg/");
        const std::string before = JobRows(fixture.Conn());
        SendMenu m(fixture.Open());
        m.Load();
        m.OptionClick(C::Quote);
        m.OK();
        // The send fails, leaves the rows and the sent and unsent folders as they were, and logs
        // the folder error.
        EXPECT_EQ(m.LastOutcome(), Outcome::Failed) << c.name << fixture.User().TranscriptText();
        EXPECT_EQ(JobRows(fixture.Conn()), before) << c.name;
        EXPECT_TRUE(Files(fixture.Inst().Home() + "sent").empty()) << c.name;
        EXPECT_TRUE(Files(fixture.Inst().Home() + "unsent").empty()) << c.name;
        EXPECT_NE(fixture.Inst().LogText().find("The photos folder cannot be read: "), std::string::npos)
            << c.name << fixture.Inst().LogText();
    }
}

TEST_F(SendMenuTest, AMessageItsDtdRefusesIsNeitherPackedNorRecorded) {
    AddJob({{"vlocation", "R"}});
    // The message's document type is gone from the home: it cannot be checked, so it is not sent.
    fs::remove(Home() + "DTD/QML_Quote_2.03.dtd");
    const std::string before = JobRows(j.Conn());
    // A single box titled Unable to Send names the missing DTD, and nothing is written or
    // recorded.
    EXPECT_NE(Run(C::Quote), Outcome::Sent);
    ASSERT_EQ(j.User().Transcript().size(), 1u);
    EXPECT_EQ(j.User().Transcript()[0].title, "Unable to Send");
    EXPECT_NE(j.User().Transcript()[0].text.find("DTD FILE does not exist"), std::string::npos);
    EXPECT_TRUE(Files(Home() + "sent").empty());
    EXPECT_TRUE(Files(Home() + "unsent").empty());
    EXPECT_EQ(JobRows(j.Conn()), before);
}

TEST_F(SendMenuTest, AnythingBetweenWritingAndRecordingLeavesNothing) {
    // Each case changes the database or the folder behind the send's back, after the
    // message is written and before it is recorded. A change from elsewhere is a plain
    // refusal; a failure is logged under the step that met it.
    const std::string changed =
        "This message was not sent: job 12345 was changed from another workstation meanwhile (a message was sent or "
        "loaded there). Nothing was recorded; open the job again to see its last message.";
    const struct {
        const char* name;
        std::function<void(JobFixture&)> sabotage;
        const char* title;
        std::string text;  // how the told text starts
    } cases[] = {
        {"number sent from elsewhere", [](JobFixture& f) { f.Conn().Execute("UPDATE quote1 SET msgno = '009'"); },
         "Unable to Send", changed},
        {"remarks edited elsewhere",
         [](JobFixture& f) { f.Conn().Execute("UPDATE quote3 SET remarks = 'edited'"); }, "Unable to Send", changed},
        {"items edited elsewhere",
         [](JobFixture& f) { f.Conn().Execute("UPDATE quote2 SET tosend = 'C' WHERE itemid = 2"); }, "Unable to Send",
         changed},
        {"message name taken",
         [](JobFixture& f) { test::WriteFile(f.Inst().Home() + "sent/12345_003.xml", "another message"); },
         "Unable to Send", "This message cannot be sent: message 003 of this job is already in the mailbox as "},
        {"remarks cannot be written",
         [](JobFixture& f) {
             f.Conn().Execute("CREATE TRIGGER q3 BEFORE UPDATE ON quote3 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
         },
         "ERROR", "Source: orbEcom.modEcom.UpdateQ3\r\n"},
    };
    for (const auto& c : cases) {
        JobFixture fixture;
        fixture.AddJob({{"vlocation", "R"}, {"sent_image", ""}});
        fixture.AddItem({{"itemid", 2}, {"seq_no", 1}, {"category", "RA"}, {"script", "Repair"}, {"rahour", 1.0},
                         {"tosend", "A"}});
        fixture.Conn().Execute("UPDATE quote3 SET remarks = 'Towed in'");
        // Runs the send's steps by hand up to a written message, so each sabotage lands between
        // writing and SendAndUpdate.
        Session& s = fixture.Open();
        SendMenu m(s);
        m.Load();
        // Both the send checks and opening the message file must pass before the quote is written.
        ASSERT_TRUE(qml_out::QuoteSendChecks(s) && qml_out::OpenXMLFile(s));
        s.VehicleLocationLine = qml_out::VehicleLocationLine("R");
        // Writes quote message 003 before anything is recorded.
        qml_out::CreateQuote(s, "");
        c.sabotage(fixture);
        // The snapshot is taken after the sabotage, so SendAndUpdate must add nothing to it.
        const std::string before = JobRows(fixture.Conn());
        EXPECT_FALSE(m.SendAndUpdate("Q", "Quoted:")) << c.name;
        EXPECT_EQ(JobRows(fixture.Conn()), before) << c.name;
        // Nothing of this send is left, not even under a hidden name.
        EXPECT_TRUE(Files(fixture.Inst().Home() + "unsent").empty()) << c.name;
        const std::vector<std::string> sent = Files(fixture.Inst().Home() + "sent");
        // The sent folder may keep at most the message named for 003, either the one just written
        // or the one planted by the name-taken case.
        EXPECT_TRUE(sent.empty() || sent == std::vector<std::string>{"12345_003.xml"}) << c.name;
        const auto& t = fixture.User().Transcript();
        ASSERT_EQ(t.size(), 1u) << c.name << fixture.User().TranscriptText();
        EXPECT_EQ(t[0].title, c.title) << c.name;
        EXPECT_EQ(t[0].text.rfind(c.text, 0), 0u) << t[0].text;
        // Only the failed write of the remarks, shown as ERROR, reaches the log, and the refusals
        // leave it empty.
        EXPECT_EQ(fixture.Inst().LogText().empty(), std::string(c.title) != "ERROR") << c.name;
    }
}

}  // namespace
}  // namespace doz::menu
