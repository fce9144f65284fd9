// The utilities window: the job's last message number and sent images, held for
// editing by one user at a time.
#include "browser/utilities.h"

#include <gtest/gtest.h>

#include "menu/record_sets.h"
#include "support/job_fixture.h"

namespace doz::browser {
namespace {

using test::JobFixture;

constexpr const char* kViewOnly = "You can view details only. Someone else is modifying the record";

// A user who also records the item editors opened.
class EditorUi : public ui::ScriptedUi, public Windows {
public:
    int editors = 0;
    void ShowItemEditor(Session&) override { ++editors; }
};

class UtilitiesTest : public ::testing::Test {
protected:
    UtilitiesTest() { j.AddJob({{"msgno", "002"}, {"sent_image", "12345_a.jpg,"}, {"rovi_auth", 1234.5}}); }

    // A further workstation with the job's record sets open.
    Session& Workstation(EditorUi& user) {
        Session& s = j.OpenAnother(user, user);
        menu::GetRecordSets(s);
        return s;
    }
    std::string Job(const char* column) {
        return j.Conn().Scalar(std::string("SELECT ") + column + " FROM quote1 WHERE qtnno = '12345'").AsText();
    }

    JobFixture j;
};

TEST_F(UtilitiesTest, OpeningShowsTheJob) {
    const struct {
        Value msgno, sentImage, roviAuth;
        const char* messageNo;
        const char* imagesSent;
        const char* authorised;
    } cases[] = {
        {"002", "12345_a.jpg,12345_b.jpg,", 1234.5, "002", "12345_a.jpg,12345_b.jpg,",
         "Authorised Quote Amount: $1,234.50"},
        {"017", Value(), 0.0, "017", "", ""},
        {Value(), "12345_a.jpg,", Value(), "", "12345_a.jpg,", ""},
        {"003", "", 1234567.891, "003", "", "Authorised Quote Amount: $1,234,567.89"},
    };
    for (const auto& c : cases) {
        j.Conn().Execute("UPDATE quote1 SET msgno = ?, sent_image = ?, rovi_auth = ?",
                         {c.msgno, c.sentImage, c.roviAuth});
        Utilities u(j.Open());
        EXPECT_EQ(u.messageNo, c.messageNo);
        EXPECT_EQ(u.imagesSent, c.imagesSent);
        EXPECT_EQ(u.AuthorisedText(), c.authorised) << c.messageNo;
        EXPECT_FALSE(u.ViewOnly()) << c.messageNo;  // the last one let go when it closed
    }
    EXPECT_TRUE(j.User().Transcript().empty()) << j.User().TranscriptText();
}

TEST_F(UtilitiesTest, SaveWritesTheBoxesTrimmed) {
    const struct {
        const char* messageNo;
        const char* imagesSent;  // null: "Clear Image Memory"
        bool changedMeanwhile;   // another user saves the message number first
        bool saved;
        const char* msgno;
        const char* sentImage;
    } cases[] = {
        {"  005 ", " 12345_a.jpg,12345_b.jpg, ", false, true, "005", "12345_a.jpg,12345_b.jpg,"},
        {"001", nullptr, false, true, "001", ""},
        {"009", "", true, false, "007", "12345_a.jpg,"},
    };
    for (const auto& c : cases) {
        j.Conn().Execute("UPDATE quote1 SET msgno = '002', sent_image = '12345_a.jpg,'");
        Session& s = j.Open();
        Utilities u(s);
        u.messageNo = c.messageNo;
        if (c.imagesSent) u.imagesSent = c.imagesSent;
        else u.ClearImages();
        EXPECT_EQ(u.imagesSent, c.imagesSent ? c.imagesSent : "");
        if (c.changedMeanwhile) j.Conn().Execute("UPDATE quote1 SET msgno = '007'");
        EXPECT_EQ(u.Save(), c.saved) << c.messageNo;
        EXPECT_EQ(Job("msgno"), c.msgno);
        EXPECT_EQ(Job("sent_image"), c.sentImage);
        EXPECT_FALSE(j.Conn().Scalar("SELECT sent_image FROM quote1").IsNull()) << c.messageNo;
        // Nothing unsaved is left for the send menu's next batch.
        EXPECT_EQ(s.job.rsQuote1->PendingCount(), 0) << c.messageNo;
    }
    EXPECT_NE(j.Inst().LogText().find("orbEcom.frmUtilities.cmdSave_Click"), std::string::npos);
}

TEST_F(UtilitiesTest, SaveTakesOnlyAWholeNumberFrom0To999) {
    const struct {
        Value held;            // quote1.msgno before
        const char* typed;     // null: the box left as it was read
        bool saved;
        Value msgno;           // quote1.msgno after
    } cases[] = {
        {"002", "abc", false, "002"},
        {"002", "-1", false, "002"},
        {"002", "1000", false, "002"},
        {"002", " ", false, "002"},
        {"002", "7.5", false, "002"},
        {"002", "+7", false, "002"},
        {"002", "7", true, "007"},
        {"002", "0", true, "000"},
        {"002", " 0999 ", true, "999"},
        {"002", "1", true, "001"},  // lowered, as a repair
        // A mark or no number at all stays when the box is left alone.
        {"S", nullptr, true, "S"},
        {Value(), nullptr, true, Value()},
    };
    for (const auto& c : cases) {
        const std::string label = c.typed ? c.typed : "(as read) " + c.held.AsText();
        j.Conn().Execute("UPDATE quote1 SET msgno = ?, sent_image = '12345_a.jpg,'", {c.held});
        Session& s = j.Open();
        const std::size_t boxes = j.User().Transcript().size();
        Utilities u(s);
        if (c.typed) u.messageNo = c.typed;
        u.ClearImages();
        EXPECT_EQ(u.Save(), c.saved) << label;
        EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1"), c.msgno) << label;
        EXPECT_EQ(Job("sent_image"), c.saved ? "" : "12345_a.jpg,") << label;
        EXPECT_EQ(s.job.rsQuote1->PendingCount(), 0) << label;
        if (c.saved) {
            EXPECT_EQ(j.User().Transcript().size(), boxes) << label << j.User().TranscriptText();
        } else {
            ASSERT_EQ(j.User().Transcript().size(), boxes + 1) << label;
            EXPECT_EQ(j.User().Transcript().back().text, kNotAMessageNumber);
            EXPECT_EQ(j.User().Transcript().back().title, "WARNING");
        }
    }
}

TEST_F(UtilitiesTest, EachOpeningReadsTheJobAsItIsNow) {
    j.Conn().Execute("UPDATE quote1 SET msgno = '001', rovi_auth = NULL");
    Session& s = j.Open();
    {
        Utilities u(s);
        EXPECT_EQ(u.messageNo, "001");
        EXPECT_EQ(u.AuthorisedText(), "");
    }
    // A load in the same session, or another workstation, changes the job behind it.
    j.Conn().Execute("UPDATE quote1 SET msgno = '002', rovi_auth = 750.25, sent_image = '12345_c.jpg,'");
    Utilities u(s);
    EXPECT_EQ(u.messageNo, "002");
    EXPECT_EQ(u.AuthorisedText(), "Authorised Quote Amount: $750.25");
    EXPECT_EQ(u.imagesSent, "12345_c.jpg,");
    // What it read is what it saves against: no conflict with the change it has seen.
    u.messageNo = "003";
    EXPECT_TRUE(u.Save()) << j.User().TranscriptText();
    EXPECT_EQ(Job("msgno"), "003");
    EXPECT_EQ(Job("sent_image"), "12345_c.jpg,");
    EXPECT_EQ((*s.job.rsQuote1)["msgno"].AsText(), "003");
}

TEST_F(UtilitiesTest, SecondUserOnlyViews) {
    j.Open();
    EditorUi first, second, third;
    auto editing = std::make_unique<Utilities>(Workstation(first));
    ASSERT_FALSE(editing->ViewOnly()) << first.TranscriptText();
    editing->Items();
    EXPECT_EQ(first.editors, 1);

    const std::string before = test::JobRows(j.Conn());
    Utilities viewing(Workstation(second));
    EXPECT_TRUE(viewing.ViewOnly());
    ASSERT_EQ(second.Transcript().size(), 1u);
    EXPECT_EQ(second.Transcript()[0].text, kViewOnly);
    EXPECT_EQ(second.Transcript()[0].title, "WARNING");
    EXPECT_EQ(second.Transcript()[0].icon, "Critical");
    EXPECT_EQ(viewing.messageNo, "002");  // the details are still shown
    EXPECT_EQ(viewing.AuthorisedText(), "Authorised Quote Amount: $1,234.50");
    viewing.messageNo = "999";
    viewing.ClearImages();
    viewing.Items();
    EXPECT_EQ(viewing.imagesSent, "12345_a.jpg,");
    EXPECT_FALSE(viewing.Save());
    EXPECT_EQ(second.editors, 0);
    EXPECT_EQ(test::JobRows(j.Conn()), before);

    // Once the first user closes the window, the job is free again.
    editing.reset();
    Utilities after(Workstation(third));
    EXPECT_FALSE(after.ViewOnly());
    EXPECT_TRUE(third.Transcript().empty()) << third.TranscriptText();
}

}  // namespace
}  // namespace doz::browser
