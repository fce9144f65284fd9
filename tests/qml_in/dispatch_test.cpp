// Received messages identified, sequenced and filed.
#include <gtest/gtest.h>

#include <filesystem>

#include "qml_in/dispatch.h"
#include "support/job_fixture.h"
#include "support/qml_messages.h"

namespace doz::qml_in {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;

// A message as an insurer sends it; an empty quote number leaves the element out.
std::string Message(const std::string& type, const std::string& quoteNo, const std::string& messageNo,
                    const std::string& repairer = "R77", const std::string& claim = "CMI-2026-448812") {
    // R77 is the repairer the fixture accepts, as the R99 refusal below shows. The fourth argument
    // to InsurerMessage is passed empty.
    return test::InsurerMessage(type, quoteNo, messageNo, "", repairer, claim);
}

class DispatchTest : public ::testing::Test {
protected:
    // Item 1 was sent as A, and item 2 carries a blank sent mark. A message numbered 0 treats the
    // two differently.
    DispatchTest() {
        j.AddJob();  // job 12345, msgno "002"
        j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"category", "RA"}, {"rahour", 1.0}, {"sent", "A"}});
        j.AddItem({{"itemid", 2}, {"seq_no", 2}, {"category", "RA"}, {"rahour", 1.0}, {"sent", " "}});
    }
    // Opens the session on first use and keeps it, so every load in a test shares one session and
    // its message fields.
    Session& S() {
        if (!session_) session_ = &j.Open();
        return *session_;
    }
    std::string Unread() { return j.Inst().Home() + "unread/"; }
    std::string Read() { return j.Inst().Home() + "read/"; }
    // Writes text into the unread folder under name and loads it as the selected row. When removed
    // is given, it counts each call of the removal callback.
    LoadOutcome Load(const std::string& name, const std::string& text, int* removed = nullptr) {
        test::WriteFile(Unread() + name, text);
        return LoadMessage(S(), Unread(), name, LoadMode::SelectedRow, [removed] {
            if (removed) ++*removed;
        });
    }
    // The last dialog shown, used to check a load's closing notice.
    const ui::Dialog& Last() { return j.User().Transcript().back(); }

    JobFixture j;
    Session* session_ = nullptr;
};

TEST_F(DispatchTest, HeaderReadForTheList) {
    // Message types are padded to a fixed width, and the padding is part of the expected value. A
    // file with errors, with or without a DOCTYPE, reads as unloadable.
    const struct {
        std::string text;
        bool ok;
        const char* type;
    } cases[] = {
        {Message("QML_PaymentAuthorised", "12345", "4"), true, "Payment Authorised  "},
        {Message("QML_JobCancelled", "12345", "4"), true, "Job Cancelled         "},
        {"<!DOCTYPE Other SYSTEM \"../DTD/QML_Quote_2.03.dtd\">\r\n<Other/>\r\n", false,
         "~Message Unloadable: XML file has errors"},
        {"<Thing>plain</Thing>", false, "~Message Unloadable: XML file has errors"},
    };
    for (const auto& c : cases) {
        test::WriteFile(Unread() + "m.xml", c.text);
        EXPECT_EQ(GetMessageDetails(S(), Unread() + "m.xml"), c.ok) << c.type;
        EXPECT_EQ(S().message.MsgType, c.type);
    }
    // A failed read leaves the timestamp as a single space, while a good one gives the date and
    // the time separated by four spaces.
    EXPECT_EQ(S().message.MsgTimeStamp, " ");
    test::WriteFile(Unread() + "m.xml", Message("QML_TotalLoss", "12345", "4"));
    ASSERT_TRUE(GetMessageDetails(S(), Unread() + "m.xml"));
    EXPECT_EQ(S().message.MsgTimeStamp, "10/12/2026    09:30");
    EXPECT_EQ(S().message.MsgQuoteNo, "12345");
    EXPECT_EQ(S().message.MsgMessageNo, "4");

    // With the DTD folder gone, reading the header fails and a load is refused with the error code
    // shown. The file stays in place and the removal callback is never called.
    fs::rename(j.Inst().Home() + "DTD", j.Inst().Home() + "DTD.gone");
    EXPECT_FALSE(GetMessageDetails(S(), Unread() + "m.xml"));
    EXPECT_EQ(S().message.MsgType, "~Message Unloadable: DTD DIRECTORY does not exist");
    int removed = 0;
    EXPECT_EQ(Load("m.xml", Message("QML_TotalLoss", "12345", "3"), &removed), LoadOutcome::Refused);
    EXPECT_EQ(Last().text.rfind("DTD DIRECTORY does not exist\r\n\r\nError Code: -2147024893\r\n", 0), 0u)
        << Last().text;
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(fs::exists(Unread() + "m.xml"));
}

TEST_F(DispatchTest, SequenceOfMessageNumbers) {
    db::Recordset job = j.Conn().Query("SELECT * FROM quote1");  // msgno "002": 3 is expected
    const struct {
        const char* received;
        const char* answer;
        bool ok;
        const char* title;
    } cases[] = {
        {"3", nullptr, true, nullptr},
        {"0", nullptr, true, "Simultaneous Messages Sent"},
        {"6", "Yes", true, "WARNING"},
        {"6", "No", false, "WARNING"},
        {"2", nullptr, false, "This message cannot be loaded"},
    };
    // Items are queried again before each case, so a case sees what earlier cases changed.
    for (const auto& c : cases) {
        S().job.rsQuote2 = j.Conn().Query("SELECT * FROM quote2 ORDER BY seq_no");
        const std::size_t before = j.User().Transcript().size();
        if (c.answer) j.User().AddAnswer(c.answer);
        // 3 passes silently, and 0 passes with a notice. A jump to 6 asks and follows the answer,
        // and 2, already loaded, is refused.
        EXPECT_EQ(MessageOk(S(), c.received, "12345", &job, false), c.ok) << c.received;
        EXPECT_EQ(j.User().Transcript().size(), before + (c.title ? 1 : 0)) << c.received;
        if (c.title) {
            EXPECT_EQ(Last().title, c.title);
        }
    }
    // Transcript[0] is the notice for message 0, so [1] is the first warning, naming expected 3
    // against received 6.
    EXPECT_EQ(j.User().Transcript()[1].text,
              "The message number received from Insurer was larger than expected:\r\n\r\nExpected Message Number: 3"
              "\r\nReceived Number: 6\r\n\r\nContinue loading this message ?");
    // Message 0 marked the sent items to be sent again.
    EXPECT_EQ(j.Conn().Scalar("SELECT tosend FROM quote2 WHERE itemid = 1").AsText(), "A");
    // Item 1 takes its sent A back as tosend, while the blank mark of item 2 leaves its tosend
    // null.
    EXPECT_TRUE(j.Conn().Scalar("SELECT tosend FROM quote2 WHERE itemid = 2").IsNull());
}

TEST_F(DispatchTest, LoadedMessagesAreFiledUnderTheJobAndNumber) {
    int removed = 0;
    // A stale copy under the target name is overwritten by the loaded message.
    test::WriteFile(Read() + "12345_003.xml", "an older copy");
    // The file is renamed to quote_number with the message number padded to three digits. The
    // removal callback runs once, msgno becomes 003, and a TotalLoss remark is added.
    EXPECT_EQ(Load("in1.xml", Message("QML_TotalLoss", "12345", "3"), &removed), LoadOutcome::Loaded);
    EXPECT_EQ(Last().text, "Message Loaded Successfully");
    EXPECT_FALSE(fs::exists(Unread() + "in1.xml"));
    EXPECT_EQ(test::ReadFile(Read() + "12345_003.xml"), Message("QML_TotalLoss", "12345", "3"));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1").AsText(), "003");
    EXPECT_NE(j.Conn().Scalar("SELECT remarks FROM quote3").AsText().find("TotalLoss:"), std::string::npos);

    // A file already in the read folder under its own new name stays as it is.
    test::WriteFile(Read() + "12345_004.xml", Message("QML_TotalLoss", "12345", "4"));
    // Alone mode, with no callback.
    EXPECT_EQ(LoadMessage(S(), Read(), "12345_004.xml", LoadMode::Alone), LoadOutcome::Loaded);
    EXPECT_TRUE(fs::exists(Read() + "12345_004.xml"));
}

// The limits of a received file are the settings', read before anything of the file;
// a setting that is not a whole number above 0 keeps its default.
TEST_F(DispatchTest, TheLimitsOfAReceivedFileAreSettings) {
    const std::string message = Message("QML_TotalLoss", "12345", "3");
    // One byte under the message's length, so the size check must refuse the file.
    j.Inst().SetMachine("MaxMessageBytes", std::to_string(message.size() - 1));
    // -5 is not above 0, so the element limit keeps its default.
    j.Inst().SetMachine("MaxMessageElements", "-5");
    const std::string before = test::JobRows(j.Conn());
    EXPECT_EQ(Load("in.xml", message), LoadOutcome::Refused);
    EXPECT_NE(Last().text.find("The file is larger than the limit of " + std::to_string(message.size() - 1) +
                               " bytes (setting MaxMessageBytes)"),
              std::string::npos)
        << Last().text;
    EXPECT_TRUE(fs::exists(Unread() + "in.xml"));
    EXPECT_EQ(test::JobRows(j.Conn()), before);
    EXPECT_EQ(S().module.ReceivedLimits().maxElements, xml::ReceivedLimits{}.maxElements);
}

TEST_F(DispatchTest, RefusalsLeaveTheFileWhereItIs) {
    // Jobs for the refusal cases: one with an S message number, one whose quote number holds an
    // apostrophe, and one holding a slash.
    j.Insert("quote1", {{"qtnno", "77777"}, {"claim", "CLAIM-S"}, {"msgno", "S01"}, {"insurer_id", 1}});
    j.Insert("quote1", {{"qtnno", "O'Neil 1"}, {"claim", "CLAIM-Q"}, {"msgno", "000"}, {"insurer_id", 1}});
    j.Insert("quote3", {{"qtnno", "O'Neil 1"}, {"subquote", "0"}, {"remarks", ""}});
    j.Insert("quote1", {{"qtnno", "12/34"}, {"msgno", "000"}, {"insurer_id", 1}});
    j.Insert("quote3", {{"qtnno", "12/34"}, {"subquote", "0"}, {"remarks", ""}});
    const struct {
        std::string text;
        LoadOutcome outcome;
        const char* shown;
    } cases[] = {
        {Message("QML_TotalLoss", "12345", "3", "R99"), LoadOutcome::Refused,
         "Cannot load this message. Invalid Repairer ID received: R99"},
        {Message("QML_TotalLoss", "55555", "1"), LoadOutcome::Refused,
         "Cannot load this message. There is no such Quote: 55555"},
        {Message("QML_JobCancelled", "", "1", "R77", "NO-CLAIM"), LoadOutcome::Refused,
         "Cannot load this message. There is no such Claim Number (Request not loaded yet): NO-CLAIM"},
        {Message("QML_JobCancelled", "", "1", "R77", "CLAIM-S"), LoadOutcome::Refused,
         "Cannot load this message. There is no DOZ job with this Claim Number: CLAIM-S"},
        {Message("QML_TotalLoss", "12/34", "1"), LoadOutcome::Refused,
         "Cannot load this message. Its quote number or message number cannot be used in a file name: 12/34 1"},
        {Message("QML_TotalLoss", "12345", "5x"), LoadOutcome::Refused,
         "Cannot load this message. Its MessageNo is not a number it can take: \"5x\""},
        {Message("QML_TotalLoss", "12345", "../x"), LoadOutcome::Refused,
         "Cannot load this message. Its MessageNo is not a number it can take: \"../x\""},
        {Message("QML_TotalLoss", "12345", "3.5"), LoadOutcome::Refused,
         "Cannot load this message. Its MessageNo is not a number it can take: \"3.5\""},
    };
    const std::string before = test::JobRows(j.Conn());
    // Each refusal shows its text, keeps the file in unread and changes no row.
    for (const auto& c : cases) {
        EXPECT_EQ(Load("in.xml", c.text), c.outcome) << c.shown;
        EXPECT_EQ(Last().text, c.shown);
        EXPECT_TRUE(fs::exists(Unread() + "in.xml")) << c.shown;
        EXPECT_EQ(test::JobRows(j.Conn()), before) << c.shown;
    }
    // A refusal is not a failure: nothing goes to the error log.
    EXPECT_EQ(j.Inst().LogText(), "");
    // Message values reach SQL only as bound parameters: an apostrophe loads like any other text.
    EXPECT_EQ(Load("in.xml", Message("QML_TotalLoss", "O'Neil 1", "1")), LoadOutcome::Loaded);
    EXPECT_TRUE(fs::exists(Read() + "O'Neil 1_001.xml"));
    EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1 WHERE qtnno = ?", {"O'Neil 1"}).AsText(), "001");
    // A cancellation without a quote number finds its job by the claim number, passing
    // over a job whose message number marks it as not traded through this channel.
    j.Insert("quote1", {{"qtnno", "77778"}, {"claim", "CLAIM-R"}, {"msgno", "S02"}, {"insurer_id", 1}});
    j.Insert("quote1", {{"qtnno", "77779"}, {"claim", "CLAIM-R"}, {"msgno", "001"}, {"insurer_id", 1}});
    // Claim CLAIM-R matches jobs 77778 and 77779, and only 77779 may take the message.
    EXPECT_NE(Load("in.xml", Message("QML_JobCancelled", "", "2", "R77", "CLAIM-R")), LoadOutcome::Refused);
    EXPECT_EQ(S().message.MsgQuoteNo, "77779");
    // No DOZ insurer at all.
    j.Conn().Execute("UPDATE Insurer SET ecom = 0");
    EXPECT_EQ(Load("in.xml", Message("QML_TotalLoss", "12345", "3")), LoadOutcome::Refused);
    EXPECT_EQ(Last().text, "Cannot load this message. Please allocate an DOZ Insurer");
}

}  // namespace
}  // namespace doz::qml_in
