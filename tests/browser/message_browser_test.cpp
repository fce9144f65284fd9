// The message browser over mailboxes of our own messages.
#include "browser/message_browser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/job_fixture.h"
#include "support/qml_messages.h"

namespace doz::browser {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;

// The scripted user, also keeping what the XML viewer was asked to show.
class ViewingUser : public ui::ScriptedUi, public Windows {
public:
    void ShowXml(Session&, const std::string& caption, const std::string& text) override {
        viewed.emplace_back(caption, text);
    }
    std::vector<std::pair<std::string, std::string>> viewed;
};

class BrowserTest : public ::testing::Test {
protected:
    BrowserTest() {
        j.AddJob();  // 12345, msgno "002"
        j.Open();
        s = &j.OpenAnother(user, user);
    }
    std::string Folder(const char* name) { return j.Inst().Home() + name + "/"; }
    void Put(const char* folder, const std::string& name, const std::string& text) {
        test::WriteFile(Folder(folder) + name, text);
    }
    static std::string TotalLoss(const std::string& quote, const std::string& number) {
        return test::InsurerMessage("QML_TotalLoss", quote, number);
    }
    std::vector<std::string> Files(const MessageBrowser& b) {
        std::vector<std::string> names;
        for (const MessageRow& r : b.Rows()) names.push_back(r.fileName);
        return names;
    }
    const ui::Dialog& Last() { return user.Transcript().back(); }

    JobFixture j;
    ViewingUser user;
    Session* s = nullptr;
};

TEST_F(BrowserTest, ListingsFiltersAndCommandsPerFolder) {
    Put("unread", "b.xml", TotalLoss("12345", "4"));
    Put("unread", "a.xml", TotalLoss("12345", "3"));
    Put("unread", "c.xml", "<not xml");
    Put("unread", "long.xml", TotalLoss("ABCDEFGHIJKLMNOP", "1"));
    Put("unread", ".partial.xml", TotalLoss("12345", "9"));  // still being written
    Put("read", "123_004.xml", TotalLoss("123", "4"));
    Put("read", "1234_001.xml", TotalLoss("1234", "1"));
    Put("read", "10060_000.xml", test::RequestForQuote());

    MessageBrowser b(*s);
    // Job then message order; an unreadable file first (no job), a long job number kept whole.
    EXPECT_EQ(Files(b), (std::vector<std::string>{"c.xml", "a.xml", "b.xml", "long.xml"}));
    const MessageRow& a = b.Rows()[1];
    EXPECT_EQ(a.type, "Total Loss                  ");
    EXPECT_EQ(a.quoteNo, "12345");
    EXPECT_EQ(a.messageNo, "  3");
    EXPECT_EQ(a.sortKey, "12345         3Total Loss                  a.xml");
    EXPECT_EQ(b.Rows()[0].type, "~Message Unloadable: XML file has errors");
    EXPECT_EQ(b.Rows()[3].quoteNo, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(b.Selected(), 0);
    for (Command c : {Command::LoadPrint, Command::Delete, Command::ProcessAll, Command::View})
        EXPECT_TRUE(b.Enabled(c));
    EXPECT_FALSE(b.Visible(Command::Reprint));
    EXPECT_FALSE(b.FilterVisible());
    // The Process All caption blinks while the timer runs.
    b.TimerTick();
    EXPECT_EQ(b.ProcessAllCaption(), "");
    b.TimerTick();
    EXPECT_EQ(b.ProcessAllCaption(), kProcessAllCaption);

    // Read: nothing until a filter or Show All; the filter is the job number and "_".
    b.ShowFolder(Folder::Read);
    EXPECT_TRUE(b.Rows().empty());
    EXPECT_TRUE(b.FilterVisible());
    EXPECT_FALSE(b.TimerRunning());
    b.EnterFilter("123");
    EXPECT_EQ(Files(b), std::vector<std::string>{"123_004.xml"});
    EXPECT_TRUE(b.Enabled(Command::Reprint));
    EXPECT_FALSE(b.Visible(Command::LoadPrint));
    b.ShowAll();
    EXPECT_EQ(b.Rows().size(), 3u);
    // A request's job number is the one it was filed under.
    EXPECT_EQ(b.Rows()[b.Find("10060_000.xml")].quoteNo, "10060");

    b.ShowFolder(Folder::Sent);
    EXPECT_TRUE(b.Rows().empty());
    b.ShowAll();
    EXPECT_TRUE(b.Rows().empty());
    EXPECT_FALSE(b.Enabled(Command::Resend));

    // An empty unread folder offers nothing to load.
    for (const char* name : {"a.xml", "b.xml", "c.xml", "long.xml"}) fs::remove(Folder("unread") + name);
    b.ShowFolder(Folder::Unread);
    EXPECT_TRUE(b.Rows().empty());
    for (Command c : {Command::LoadPrint, Command::Delete, Command::ProcessAll}) EXPECT_FALSE(b.Enabled(c));
}

TEST_F(BrowserTest, MessagesLoadInTheirOrder) {
    j.Conn().Execute("UPDATE quote1 SET msgno = '003'");
    Put("unread", "m4.xml", TotalLoss("12345", "4"));
    Put("unread", "m5.xml", TotalLoss("12345", "5"));
    Put("unread", "free.xml", TotalLoss("", ""));  // no job, no number: always in order
    MessageBrowser b(*s);

    // Message 5 waits for message 4.
    b.Select(b.Find("m5.xml"));
    user.AddAnswer("Yes");
    b.LoadPrint();
    EXPECT_EQ(Last().text, "Please load message number 4 first.");
    EXPECT_EQ(Last().title, "WARNING - Messages loaded out of order");
    EXPECT_TRUE(fs::exists(Folder("unread") + "m5.xml"));
    EXPECT_TRUE(b.okToLoad("free.xml", true));
    {
        // A message number that cannot be one is refused by its element's name, quiet or not,
        // and the file stays; it never orders the others.
        const std::string before = test::JobRows(j.Conn());
        for (const std::string number : {"1e19", "-1e19", "NaN", "12abc", "9999999999999999999999999999999999999999"}) {
            SCOPED_TRACE(number);
            Put("unread", "bad.xml", TotalLoss("12345", number));
            MessageBrowser again(*s);
            for (bool quiet : {true, false}) {
                EXPECT_FALSE(again.okToLoad("bad.xml", quiet));
                EXPECT_EQ(Last().text.rfind("Cannot load this message. Its MessageNo is not a number it can take", 0),
                          0u);
            }
            user.AddAnswer("Yes");
            again.Select(again.Find("bad.xml"));
            again.LoadPrint();
            EXPECT_TRUE(fs::exists(Folder("unread") + "bad.xml"));
            EXPECT_FALSE(again.okToLoad("m5.xml", true));
            EXPECT_EQ(test::JobRows(j.Conn()), before);
        }
        fs::remove(Folder("unread") + "bad.xml");
    }

    // Unloadable files are refused before any question, under their first error.
    const struct {
        const char* text;
        const char* error;
    } unloadable[] = {
        {"<QML_TotalLoss/>", "The document has no document type (line 1)"},
        {"\n\n<QML_TotalLoss/>", "The document has no document type (line 3)"},
    };
    for (const auto& u : unloadable) {
        Put("unread", "bad.xml", u.text);
        b.GetMessages();
        b.Select(b.Find("bad.xml"));
        const std::size_t asked = user.Transcript().size();
        b.LoadPrint();
        EXPECT_EQ(user.Transcript().size(), asked + 1);
        EXPECT_EQ(Last().text, std::string("This message has errors and cannot be loaded.\r\n\r\n") + u.error);
        EXPECT_TRUE(fs::exists(Folder("unread") + "bad.xml"));
    }
    fs::remove(Folder("unread") + "bad.xml");
    b.GetMessages();

    // Process All: message 4 then 5 (5 passes the check once 4 is loaded); the message
    // without a job is declined and stays.
    for (const char* a : {"Yes", "No", "Yes", "Yes"}) user.AddAnswer(a);
    b.ProcessAll();
    EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1").AsText(), "005") << user.TranscriptText();
    EXPECT_EQ(Files(b), std::vector<std::string>{"free.xml"});
    std::vector<std::string> questions;
    for (const ui::Dialog& d : user.Transcript())
        if (d.title == "Processing Message:") questions.push_back(d.text);
    ASSERT_EQ(questions.size(), 3u);
    const std::string type = "\r\nTotal Loss" + std::string(18, ' ');
    EXPECT_EQ(questions[0], type + "\r\n\r\nOK to continue ?");
    EXPECT_EQ(questions[1], type + " for quote 12345 Msg: 4\r\n\r\nOK to continue ?");
    EXPECT_EQ(questions[2], type + " for quote 12345 Msg: 5\r\n\r\nOK to continue ?");
}

TEST_F(BrowserTest, ProcessAllPassesOverOutOfOrderFilesSilently) {
    Put("unread", "m5.xml", TotalLoss("12345", "5"));
    Put("unread", "m4.xml", TotalLoss("12345", "4"));
    MessageBrowser b(*s);
    // No to message 4: message 5 is then passed over without a question.
    for (const char* a : {"Yes", "No"}) user.AddAnswer(a);
    b.ProcessAll();
    EXPECT_EQ(user.Remaining(), 0u);
    int questions = 0;
    for (const ui::Dialog& d : user.Transcript()) questions += d.title == "Processing Message:";
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(b.Rows().size(), 2u);
}

TEST_F(BrowserTest, DeleteViewAndReprint) {
    Put("unread", "m4.xml", TotalLoss("12345", "4"));
    Put("unread", "junk.xml", "<not xml");
    MessageBrowser b(*s);
    const std::string zip = s->call.ZipPath;
    fs::create_directories(zip);

    // View shows the message's markup under its file name.
    b.Select(b.Find("m4.xml"));
    b.View();
    ASSERT_EQ(user.viewed.size(), 1u);
    EXPECT_EQ(user.viewed[0].first, "m4.xml");
    EXPECT_EQ(user.viewed[0].second.rfind("<QML_TotalLoss>", 0), 0u);

    // Delete moves the file aside under its job and number; No keeps it.
    user.AddAnswer("No");
    b.Delete();
    EXPECT_TRUE(fs::exists(Folder("unread") + "m4.xml"));
    EXPECT_EQ(Last().icon, "Critical");
    user.AddAnswer("Yes");
    b.Delete();
    EXPECT_TRUE(fs::exists(zip + "12345_004.xml"));
    EXPECT_FALSE(fs::exists(Folder("unread") + "m4.xml"));
    EXPECT_EQ(Files(b), std::vector<std::string>{"junk.xml"});
    EXPECT_EQ(b.Selected(), -1);  // no row stands where the deleted one stood
    // A file whose header cannot be read keeps its own name.
    b.Select(b.Find("junk.xml"));
    user.AddAnswer("Yes");
    b.Delete();
    EXPECT_TRUE(fs::exists(zip + "junk.xml"));
    EXPECT_TRUE(b.Rows().empty());

    // Reprint of a read notice shows its report and keeps the file and the row.
    Put("read", "12345_004.xml", test::InsurerMessage("QML_PaymentAuthorised", "12345", "4",
                                                      "<PaymentDate>20261211</PaymentDate>"));
    Put("read", "12345_005.xml", "<broken");
    b.ShowFolder(Folder::Read);
    b.EnterFilter("12345");
    b.Select(b.Find("12345_004.xml"));
    b.Reprint();
    EXPECT_EQ(Last().text, "r290");
    EXPECT_EQ(b.Rows().size(), 2u);
    b.Select(b.Find("12345_005.xml"));
    b.Reprint();
    EXPECT_EQ(Last().text, "This message has errors and cannot be reprinted.");
}

TEST_F(BrowserTest, ViewShowsTheFileItsOwnTextEvenWhenItCannotBeParsed) {
    const std::string payment = test::InsurerMessage("QML_PaymentAuthorised", "10051", "3", "", "R77", "CLAIM-BROKEN");
    // Viewed in this order: a broken file first (the listing has read good ones), then
    // good after broken and broken after good.
    const struct {
        const char* name;
        std::string bytes;
        const char* root;    // null: cannot be parsed
        const char* marker;  // in this file only
    } files[] = {
        {"broken_10051.xml", payment.substr(0, payment.find("\t<QuoteNo>")), nullptr, "CLAIM-BROKEN"},
        {"jobcancelled_99999.xml", test::InsurerMessage("QML_JobCancelled", "99999", "7", "", "R77", "CLAIM-CANCEL"),
         "QML_JobCancelled", "CLAIM-CANCEL"},
        {"notes.xml", "Call the assessor back on Monday.\r\n", nullptr, "assessor"},
        {"loss.xml", test::InsurerMessage("QML_TotalLoss", "12345", "4", "", "R77", "CLAIM-LOSS"), "QML_TotalLoss",
         "CLAIM-LOSS"},
        {"undeclared.xml", "<QML_Error><MessageNo>8</MessageNo><Reason>CLAIM-UNDECLARED</Reason></QML_Error>",
         nullptr, "CLAIM-UNDECLARED"},
    };
    for (const auto& f : files) Put("unread", f.name, f.bytes);
    MessageBrowser b(*s);

    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        user.viewed.clear();
        b.Select(b.Find(f.name));
        b.View();
        ASSERT_EQ(user.viewed.size(), 1u);
        const auto& [caption, text] = user.viewed[0];
        EXPECT_EQ(caption, f.name);
        if (f.root) {
            EXPECT_EQ(text.rfind("<" + std::string(f.root) + ">", 0), 0u) << text;
        } else {
            ASSERT_GE(text.size(), f.bytes.size()) << text;
            EXPECT_EQ(text.substr(text.size() - f.bytes.size()), f.bytes);
            // Above the text, the first error of this file's parse.
            const std::string error = text.substr(0, text.size() - f.bytes.size());
            EXPECT_EQ(error.rfind("XML file has errors", 0), 0u) << error;
            EXPECT_NE(error.find("Error Message: "), std::string::npos) << error;
            EXPECT_NE(error.find("/unread/" + std::string(f.name)), std::string::npos) << error;
        }
        EXPECT_NE(text.find(f.marker), std::string::npos) << text;
        for (const auto& other : files) {
            if (&other == &f) continue;
            EXPECT_EQ(text.find(other.marker), std::string::npos) << other.name;
        }
    }
}

TEST(BrowserProcessAll, ThousandMessagesOfAHundredJobsLoadInOrder) {
    JobFixture j;
    ui::ScriptedUi user;
    j.AddJob();
    j.Open();
    for (int job = 1; job <= 100; ++job) {
        const std::string q = "J" + std::to_string(1000 + job);
        j.Insert("quote1", {{"qtnno", q}, {"msgno", "000"}, {"insurer_id", 1}});
        j.Insert("quote3", {{"qtnno", q}, {"subquote", "0"}, {"remarks", ""}});
        // File names that list in no useful order.
        for (int n = 1; n <= 10; ++n)
            test::WriteFile(j.Inst().Home() + "unread/" + std::to_string((job * 10 + n) * 7919 % 1000003) + ".xml",
                            test::InsurerMessage(n % 2 ? "QML_TotalLoss" : "QML_PaymentAuthorised", q,
                                                 std::to_string(n)));
    }
    Session& s = j.OpenAnother(user);
    MessageBrowser b(s);
    ASSERT_EQ(b.Rows().size(), 1000u);
    for (int i = 0; i <= 1000; ++i) user.AddAnswer("Yes");

    b.ProcessAll();

    EXPECT_TRUE(b.Rows().empty());
    EXPECT_EQ(user.Remaining(), 0u);
    EXPECT_TRUE(fs::is_empty(j.Inst().Home() + "unread/"));
    EXPECT_EQ(j.Conn().Scalar("SELECT COUNT(*) FROM quote1 WHERE qtnno LIKE 'J%' AND msgno = '010'").AsInteger(), 100);
    // No message was refused on the way.
    for (const ui::Dialog& d : user.Transcript()) ASSERT_EQ(d.text.find("cannot be loaded"), std::string::npos);
}

}  // namespace
}  // namespace doz::browser
