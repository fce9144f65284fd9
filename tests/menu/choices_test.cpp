// The choices that send other messages or open other windows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>

#include "menu/send_menu.h"
#include "support/job_fixture.h"

namespace doz::menu {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;

// A user who also records the windows the menu opens.
class WindowsUi : public ui::ScriptedUi, public Windows {
public:
    // Counts the windows opened, so a test can tell whether a choice opened one without any window
    // being shown.
    int browsers = 0, utilities = 0;
    void ShowMessageBrowser(Session&) override { ++browsers; }
    void ShowUtilities(Session&) override { ++utilities; }
};

class ChoicesTest : public ::testing::Test {
protected:
    // Every test starts with one job that has an invoice and two debtor rows, the second an
    // adjustment applied to the first. It also has four qdeversion reference rows, two job photos
    // and the utilities login settings.
    ChoicesTest() {
        j.AddJob({{"invno", "2041"}, {"vlocation", "R"}});
        j.Conn().Execute("UPDATE quote3 SET remarks = 'Towed in  (01/07/26 Invoice Sent:002)'");
        j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"category", "RA"}, {"script", "Repair"}, {"rahour", 1.0}});
        j.Insert("DEBTOR", {{"invno", "2041/1"}, {"invdate", Value(DateTime{2026, 7, 12, 0, 0, 0})}, {"amount", 100.0},
                            {"gst_amt", 10.0}, {"totalamt", 110.0}});
        j.Insert("DEBTOR", {{"invno", "2041/2"}, {"invdate", Value(DateTime{2026, 7, 20, 0, 0, 0})}, {"amount", -10.0},
                            {"gst_amt", -1.0}, {"totalamt", -11.0}, {"APPLY_TO", "2041/1"}});
        // The current row's description names the version in use; the other rows are possible
        // targets.
        for (const char* code : {"current", "2.03", "2.10", "tt"})
            j.Insert("reference", {{"codetype", "qdeversion"}, {"Code", code},
                                   {"Description", std::string(code) == "current" ? "2.03" : "QML " + std::string(code)}});
        for (const char* photo : {"12345_a.jpg", "12345_b.jpg"})
            test::WriteFile(j.Inst().Folder() + "orbimg/" + photo, photo);
        j.Inst().SetMachine("UtilitiesLoginBaseDate", "2000-01-01");
        j.Inst().SetMachine("UtilitiesLoginOffset", "1357913");
    }

    // Each call opens a fresh session and menu in place of the previous one, so every case starts
    // from the job rows as they stand.
    SendMenu& Menu() {
        menu_ = std::make_unique<SendMenu>(j.Open());
        menu_->Load();
        return *menu_;
    }

    // Each case resets msgno to 002, so the message written is always 003 of job 12345.
    std::string Sent() { return test::ReadFile(j.Inst().Home() + "sent/12345_003.xml"); }
    std::string Remarks() { return j.Conn().Scalar("SELECT remarks FROM quote3").AsText(); }
    // 9843 days from the login's base date to today, plus its offset.
    std::string Password() { return "1367756"; }

    JobFixture j;
    std::unique_ptr<SendMenu> menu_;
};

TEST_F(ChoicesTest, EachMessageChoiceSendsAndRecords) {
    const struct {
        SendChoice choice;
        std::vector<std::string> answers;
        const char* letter;
        const char* remark;
        const char* content;
        // Total loss expects three entries: the message plus the two job photos, which also gives
        // ImageCount 2.
        std::size_t zipEntries;
    } cases[] = {
        {SendChoice::ReActivateInvoice, {}, "C", "Inv Reactivated:003)",
         "<ReActivateInvoiceDate>20261213</ReActivateInvoiceDate>", 1},
        {SendChoice::Decline, {"Parts unobtainable & car unsafe"}, "D", "Declined:003)",
         "<Reason>Parts unobtainable &amp; car unsafe", 1},
        {SendChoice::TotalLoss, {}, "L", "Total Loss Sent:003)", "<ImageCount>2</ImageCount>", 3},
        {SendChoice::AdjustmentNote, {}, "A", "Adjustment Sent:003)",
         "<StatutoryStatement>Adjustment for Invoice Number &apos;2041/1&apos;</StatutoryStatement>", 1},
    };
    for (const auto& c : cases) {
        JobFixture& f = j;
        // Clearing qsent and both folders before each choice means that only that choice's letter
        // and files are checked.
        f.Conn().Execute("UPDATE quote1 SET msgno = '002', qsent = NULL");
        for (const char* folder : {"unsent", "sent"})
            for (const auto& e : fs::directory_iterator(f.Inst().Home() + folder)) fs::remove(e.path());
        // Queued answers feed the questions a choice asks, such as the decline reason; the
        // ampersand in that reason must come out escaped in the XML.
        for (const std::string& a : c.answers) f.User().AddAnswer(a);
        SendMenu& m = Menu();
        m.OptionClick(c.choice);
        m.OK();
        ASSERT_EQ(m.LastOutcome(), Outcome::Sent) << Number(c.choice) << f.User().TranscriptText();
        EXPECT_EQ(f.Conn().Scalar("SELECT qsent FROM quote1").AsText(), c.letter);
        EXPECT_NE(Remarks().find(std::string("(13/12/26 ") + c.remark), std::string::npos) << Remarks();
        EXPECT_NE(Sent().find(c.content), std::string::npos) << Sent();
        int error = 0;
        // Opens the package read-only with libzip just to count its entries.
        zip_t* z = zip_open((f.Inst().Home() + "unsent/R77_12345_003.zip").c_str(), ZIP_RDONLY, &error);
        ASSERT_NE(z, nullptr) << Number(c.choice);
        EXPECT_EQ(static_cast<std::size_t>(zip_get_num_entries(z, 0)), c.zipEntries) << Number(c.choice);
        zip_close(z);
        EXPECT_EQ(f.User().Transcript().back().text, "File created and ready to be sent via transfer agent");
    }
    // An empty decline reason cancels.
    j.User().AddAnswer("");
    SendMenu& m = Menu();
    m.OptionClick(SendChoice::Decline);
    m.OK();
    EXPECT_EQ(m.LastOutcome(), Outcome::Stopped);
    EXPECT_EQ(j.User().Transcript().back().text, "Send Cancelled");
}

TEST_F(ChoicesTest, TransferAgentBrowserAndUtilities) {
    // WindowsUi serves as both the question-answering UI and the window opener for this session.
    WindowsUi ui;
    Module& module = j.Inst().MakeModule();
    Session s(module, ui, ui);
    ASSERT_TRUE(PrepareSession(s, JobFixture::DefaultArguments()));
    SendMenu m(s);
    m.Load();

    // The transfer agent is not installed: an unexpected failure, reported once.
    m.OptionClick(SendChoice::TransferAgent);
    EXPECT_EQ(m.LastOutcome(), Outcome::Failed);
    ASSERT_EQ(ui.Transcript().size(), 1u);
    // The file-not-found report uses error number 53 and the full path of the agent under the
    // default path.
    EXPECT_EQ(ui.Transcript()[0].text, "Source: orbEcom.frmEcom.DoMenuChoice\r\nError Number 53: File not found: " +
                                           j.Inst().DefaultPath() + "ravirora");
    // Installed, it is started and not waited for.
    const std::string agent = j.Inst().DefaultPath() + "ravirora";
    // The script touches a marker file next to itself, which shows that it ran even though the
    // menu does not wait for it.
    test::WriteFile(agent, "#!/bin/sh\ntouch \"$0.ran\"\n");
    chmod(agent.c_str(), 0755);
    m.OptionClick(SendChoice::TransferAgent);
    // Polls up to 200 times at 10 ms intervals, about two seconds, for the marker to appear.
    for (int i = 0; i < 200 && !fs::exists(agent + ".ran"); ++i) usleep(10000);
    EXPECT_TRUE(fs::exists(agent + ".ran"));

    m.OptionClick(SendChoice::ViewMessages);
    EXPECT_EQ(ui.browsers, 1);

    // A wrong password is told and asked again; the right one opens the utilities; Cancel does not.
    ui.AddAnswer("12");
    ui.AddAnswer(Password());
    m.OptionClick(SendChoice::Utilities);
    EXPECT_EQ(ui.utilities, 1);
    // The rejection is checked on the dialog before the last one, under the Login title.
    EXPECT_EQ(ui.Transcript()[ui.Transcript().size() - 2].text, "Invalid Password, try again!");
    EXPECT_EQ(ui.Transcript()[ui.Transcript().size() - 2].title, "Login");
    // A nullopt answer cancels the login, so the utilities count stays at one.
    ui.AddAnswer(std::nullopt);
    m.OptionClick(SendChoice::Utilities);
    EXPECT_EQ(ui.utilities, 1);
}

TEST_F(ChoicesTest, VersionChangeInTwoPasses) {
    SendMenu& m = Menu();
    m.KeyDown(1);
    // The version change asks for the utilities password before it shows its frame.
    j.User().AddAnswer(Password());
    m.OptionClick(SendChoice::VersionChange);
    ASSERT_TRUE(m.VersionFrameVisible()) << j.User().TranscriptText();
    // Of the reference rows, only the one described as QML 2.10 is offered.
    EXPECT_EQ(m.VersionChoices(), std::vector<std::string>{"QML 2.10"});  // not the version in use
    // While the frame is shown the choice itself is disabled, so it cannot be started a second
    // time.
    EXPECT_FALSE(m.Enabled(SendChoice::VersionChange));

    m.OK();  // nothing chosen yet
    // OK with no selection only prompts, and the menu stays open.
    EXPECT_EQ(j.User().Transcript().back().text, "Please set the target DOV version to change to.");
    EXPECT_FALSE(m.Closed());
    m.SelectVersion(0);
    // With a selection, OK writes the change file and closes the menu; only the file name's
    // DOV_2.10_ prefix is checked.
    m.OK();
    EXPECT_TRUE(m.Closed());
    bool written = false;
    for (const auto& e : fs::directory_iterator(j.Inst().Home() + "unsent"))
        written |= e.path().filename().string().rfind("DOV_2.10_", 0) == 0;
    EXPECT_TRUE(written);
}

}  // namespace
}  // namespace doz::menu
