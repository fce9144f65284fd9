// The item send-state editor: tags changed in the grid reach the job only on Close.
#include "browser/item_editor.h"

#include <gtest/gtest.h>

#include "support/job_fixture.h"

namespace doz::browser {
namespace {

using test::JobFixture;

// Items of job 12345 in seq_no order, as last sent and as they stand now.
struct Item {
    // The item's text, which SortButtonsOrderByTheirColumn also sorts by.
    const char* script;
    // The current tag; Value() stands for null.
    Value tosend;
    // The tag last sent; a null or blank value means the item was never sent.
    Value sent;
};
// Listed in seq_no order, 1 to 5, so a position in an expected vector is seq_no minus 1.
const Item kItems[] = {
    {"Rear bumper", Value(), "A"},
    {"Boot lid", Value(), "C"},
    {"Tail lamp", "N", "D"},
    {"Aerial", "A", Value()},      // never sent
    {"Quarter panel", "C", "  "},  // never sent
};

// A column of the editor's grid, top to bottom.
std::vector<std::string> Column(const db::Recordset& items, const char* field) {
    std::vector<std::string> r;
    // MoveFirst and MoveNext need a non-const recordset, so the walk uses a copy of items.
    db::Recordset rs = items;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) r.push_back(rs[field].AsText());
    return r;
}

class ItemEditorTest : public ::testing::Test {
protected:
    ItemEditorTest() {
        j.AddJob();
        int seq = 0;
        for (const Item& i : kItems) {
            ++seq;
            j.AddItem({{"seq_no", seq}, {"script", i.script}, {"tosend", i.tosend}, {"sent", i.sent}});
        }
        // Another job with seq_no 1, used to show that the editor reads and writes only job 12345.
        j.Insert("quote2", {{"qtnno", "67890"}, {"subquote", "0"}, {"seq_no", 1}, {"script", "Other job"},
                            {"sent", "A"}});
    }

    // tosend of a job's items in seq_no order; "-" for null.
    std::vector<std::string> ToSend(const char* qtnno) {
        std::vector<std::string> r;
        // Sorting by seq_no keeps the vector in the same order as kItems.
        db::Recordset rs = j.Conn().Query("SELECT tosend FROM quote2 WHERE qtnno = ? ORDER BY seq_no", {qtnno});
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
            r.push_back(rs["tosend"].IsNull() ? "-" : rs["tosend"].AsText());
        return r;
    }

    JobFixture j;
};

TEST_F(ItemEditorTest, TagButtonsReachTheJobOnlyOnClose) {
    const struct {
        const char* button;
        std::vector<std::string> expected;
    } cases[] = {
        {"Rewind Tags", {"A", "C", "D", "A", "C"}},
        {"All Added Tags", {"A", "A", "A", "A", "A"}},
    };
    for (const auto& c : cases) {
        j.Conn().Execute("UPDATE quote2 SET tosend = NULL WHERE seq_no IN (1, 2)");
        j.Conn().Execute("UPDATE quote2 SET tosend = 'N' WHERE seq_no = 3");
        j.Conn().Execute("UPDATE quote2 SET tosend = 'A' WHERE seq_no = 4");
        j.Conn().Execute("UPDATE quote2 SET tosend = 'C' WHERE seq_no = 5");
        j.Conn().Execute("UPDATE quote2 SET tosend = NULL WHERE qtnno = '67890'");
        // A snapshot taken before any button, to prove that nothing reaches the tables until
        // Close.
        const std::string before = test::JobRows(j.Conn());
        ItemEditor editor(j.Open());

        const db::Recordset& items = editor.Items();
        ASSERT_EQ(items.RecordCount(), 5) << c.button;
        EXPECT_EQ(Column(items, "qtnno"), std::vector<std::string>(5, "12345")) << c.button;

        if (std::string(c.button) == "Rewind Tags") editor.RewindTags();
        else editor.AddAllTags();
        // The grid shows the new tags at once. For Rewind Tags, items 1 to 3 take their sent tags
        // (A, C, D), and items 4 and 5, never sent, keep A and C.
        EXPECT_EQ(Column(items, "tosend"), c.expected) << c.button;
        EXPECT_EQ(test::JobRows(j.Conn()), before) << c.button;

        // Close returns false on failure; the transcript is printed then to show why.
        EXPECT_TRUE(editor.Close()) << j.User().TranscriptText();
        EXPECT_EQ(ToSend("12345"), c.expected) << c.button;
        EXPECT_EQ(ToSend("67890"), std::vector<std::string>{"-"}) << c.button;
    }
    // No dialog was raised in either pass.
    EXPECT_TRUE(j.User().Transcript().empty()) << j.User().TranscriptText();
}

TEST_F(ItemEditorTest, CloseWritesAllOrNothing) {
    ItemEditor editor(j.Open());
    editor.AddAllTags();
    // Someone else changes the third item meanwhile: the batch stops there, and the
    // two items before it are not left written either.
    j.Conn().Execute("UPDATE quote2 SET tosend = 'X' WHERE qtnno = '12345' AND seq_no = 3");
    EXPECT_FALSE(editor.Close());
    // Items 1 and 2 are still null, item 3 keeps the other user's X, and items 4 and 5 keep their
    // old tags.
    EXPECT_EQ(ToSend("12345"), (std::vector<std::string>{"-", "-", "X", "A", "C"}));
    EXPECT_NE(j.Inst().LogText().find("orbEcom.frmItems.cmdExit_Click"), std::string::npos) << j.Inst().LogText();
    ASSERT_EQ(j.User().Transcript().size(), 1u);
    // rfind with position 0 tests whether the text starts with the given prefix.
    EXPECT_EQ(j.User().Transcript()[0].text.rfind("Source: orbEcom.frmItems.cmdExit_Click\r\n", 0), 0u)
        << j.User().Transcript()[0].text;
}

TEST_F(ItemEditorTest, SortButtonsOrderByTheirColumn) {
    ItemEditor editor(j.Open());
    const struct {
        int index;
        const char* caption;
        std::vector<std::string> seq;
    } cases[] = {
        {6, "Description", {"4", "2", "5", "1", "3"}},
        {2, "Tosend", {"1", "2", "4", "5", "3"}},
        {1, "Seqno", {"1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        // SortCaption maps each column index to its button's caption.
        EXPECT_STREQ(ItemEditor::SortCaption(c.index), c.caption);
        editor.SetOrder(c.index);
        EXPECT_EQ(Column(editor.Items(), "seq_no"), c.seq) << c.caption;
    }
}

}  // namespace
}  // namespace doz::browser
