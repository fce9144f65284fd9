// "Untilities" and the "Quote Items" editor it opens, driven as a supervisor drives them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <memory>
#include <ostream>

#include "browser/utilities.h"
#include "driver.h"
#include "entry/ecom.h"
#include "host/data_component.h"
#include "menu/record_sets.h"
#include "qt/qt_ui.h"
#include "qt/windows.h"
#include "support/job_fixture.h"

// Failures show the texts, not their bytes.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace doz::qt {
namespace {

using test::Find;

// Does `act` to the next window that opens, after checking it is the one expected;
// another one, or this one left open by a failed check, is closed so that the run
// cannot hang on it.
void Next(const QString& name, std::function<void(QWidget*)> act) {
    // The empty name matches any modal window. A window other than the expected one is therefore
    // taken by this step and reported, instead of stalling the queue.
    test::WhenModal("", [name, act = std::move(act)](QWidget* w) {
        // The QPointer turns null if `act` deletes the window, so the final check never reads a
        // destroyed widget.
        const QPointer<QWidget> window(w);
        if (w->objectName() != name && QString::fromLatin1(w->metaObject()->className()) != name) {
            ADD_FAILURE() << "expected " << name.toStdString() << ", got " << w->objectName().toStdString();
            // Closing ends that window's modal loop. This step has been used up, so the steps
            // queued after it meet the windows that follow.
            w->close();
            return;
        }
        act(w);
        if (window && window->isVisible()) window->close();
    });
}

void Click(QWidget* window, const char* name) { Find<QPushButton>(window, name)->click(); }

// A column of the grid, top to bottom.
QStringList Column(QWidget* window, int column) {
    QStringList values;
    auto* grid = Find<QTableWidget>(window, "grdItems");
    for (int r = 0; r < grid->rowCount(); ++r) values << grid->item(r, column)->text();
    return values;
}

class SupervisorTest : public ::testing::Test {
protected:
    SupervisorTest() {
        // The job starts with msgno "002", one sent image and an authorised amount of 1234.5. The
        // later tests check how the window shows each of these.
        j.AddJob({{"msgno", "002"}, {"sent_image", "12345_a.jpg,"}, {"rovi_auth", 1234.5}});
        // seq_no, script, tosend now, as last sent
        j.AddItem({{"seq_no", 1}, {"script", "Rear bumper"}, {"tosend", Value()}, {"sent", "A"}});
        j.AddItem({{"seq_no", 2}, {"script", "Boot lid"}, {"tosend", "N"}, {"sent", "C"}});
        j.AddItem({{"seq_no", 3}, {"script", "Aerial"}, {"tosend", "N"}, {"sent", "D"}});
        j.AddItem({{"seq_no", 4}, {"script", "Tail lamp"}, {"tosend", "A"}, {"sent", Value()}});  // never sent
        // This item belongs to job 67890. It shows that the editor lists and rewinds only job
        // 12345's items.
        j.Insert("quote2", {{"qtnno", "67890"}, {"subquote", "0"}, {"seq_no", 1}, {"script", "Other job"},
                            {"tosend", "N"}, {"sent", "A"}});
        session = std::make_unique<Session>(j.Inst().MakeModule(), user, user);
        // PrepareSession and then GetRecordSets load job 12345 into the session before any window
        // opens.
        EXPECT_TRUE(PrepareSession(*session, doz::test::JobFixture::DefaultArguments()));
        menu::GetRecordSets(*session);
    }
    std::string Job(const char* sql) { return j.Conn().Scalar(sql).AsText(); }
    // tosend of a job's items in seq_no order.
    QStringList ToSend(const char* qtnno) {
        QStringList values;
        // Ordering by seq_no lines the values up with the order in which the items were added.
        db::Recordset rs = j.Conn().Query("SELECT tosend FROM quote2 WHERE qtnno = ? ORDER BY seq_no", {qtnno});
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) values << QString::fromStdString(rs["tosend"].AsText());
        return values;
    }

    doz::test::JobFixture j;
    QtUi user;
    std::unique_ptr<Session> session;
};

TEST_F(SupervisorTest, RewindTagsAndCloseLeaveTheStatesLastSent) {
    Next("frmUtilities", [](QWidget* w) {
        // cmdItems opens the items editor modally, so this click runs the frmItems step before it
        // returns. Undo then closes Utilities.
        Click(w, "cmdItems");
        Click(w, "cmdUndo");
    });
    Next("frmItems", [this](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Quote Items");
        QStringList captions;
        // All ten column heads share the object name cmdSort. Their captions, read in the order
        // findChildren gives, name the columns.
        for (QPushButton* b : w->findChildren<QPushButton*>("cmdSort")) captions << b->text();
        EXPECT_EQ(captions, (QStringList{"Quote", "Seqno", "Tosend", "Sent", "Msgno", "Itemno", "Description",
                                         "Category", "Report", "Deleted"}));
        const test::Accelerators keys = test::AcceleratorsOf(w);
        EXPECT_EQ(keys.Clashes(), QStringList()) << keys.keys.join(", ").toStdString();
        // The ten sort buttons are the only ones with no key.
        EXPECT_EQ(keys.without, QStringList(10, "cmdSort"));  // the column heads sort; the commands have keys
        auto* grid = Find<QTableWidget>(w, "grdItems");
        ASSERT_EQ(grid->columnCount(), 10);
        // The grid's header says "script", while the sort button above it reads "Description".
        EXPECT_EQ(grid->horizontalHeaderItem(6)->text(), "script");
        // Only this job's items, in sequence.
        EXPECT_EQ(Column(w, 6), (QStringList{"Rear bumper", "Boot lid", "Aerial", "Tail lamp"}));

        // "Description" sorts by the column under it.
        w->findChildren<QPushButton*>("cmdSort")[6]->click();
        EXPECT_EQ(Column(w, 6), (QStringList{"Aerial", "Boot lid", "Rear bumper", "Tail lamp"}));

        Click(w, "cmdREwind");
        // Rewind copies each item's last sent state into tosend. In Description order that is
        // Aerial D, Boot lid C and Rear bumper A, while Tail lamp, which was never sent, keeps its
        // A.
        EXPECT_EQ(Column(w, 2), (QStringList{"D", "C", "A", "A"}));
        EXPECT_EQ(ToSend("12345"), (QStringList{"", "N", "N", "A"}));  // nothing written before Close
        Click(w, "cmdExit");
    });
    ShowUtilitiesWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
    // In seq_no order: Rear bumper A, Boot lid C, Aerial D, Tail lamp A. The other job's N is
    // untouched.
    EXPECT_EQ(ToSend("12345"), (QStringList{"A", "C", "D", "A"}));
    EXPECT_EQ(ToSend("67890"), QStringList{"N"});
    EXPECT_EQ(Job("SELECT msgno FROM quote1"), "002");  // Undo saved nothing
}

TEST_F(SupervisorTest, UtilitiesOnlyShowAJobHeldElsewhere) {
    host::JobClaim elsewhere = host::DataComponent(*session).ClaimJob("someone", 1, "12345");
    ASSERT_TRUE(elsewhere.Held());
    // The warning comes before the window, so its step is queued first.
    Next("QMessageBox", [](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        EXPECT_EQ(box->text(), "You can view details only. Someone else is modifying the record");
        EXPECT_EQ(box->windowTitle(), "WARNING");
        box->button(QMessageBox::Ok)->click();
    });
    Next("frmUtilities", [](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Untilities");
        EXPECT_EQ(Find<QLineEdit>(w, "txtQMsgno")->text(), "002");
        EXPECT_EQ(Find<QLineEdit>(w, "txtQImages")->text(), "12345_a.jpg,");
        EXPECT_EQ(Find<QLabel>(w, "lblAuthorised")->text(), "Authorised Quote Amount: $1,234.50");
        // With the job held elsewhere, every control that edits is disabled, and only Undo is left
        // to leave by.
        for (const char* name : {"txtQMsgno", "txtQImages", "cmdClearImage", "cmdItems", "cmdSave"})
            EXPECT_FALSE(Find<QWidget>(w, name)->isEnabled()) << name;
        EXPECT_TRUE(Find<QWidget>(w, "cmdUndo")->isEnabled());
        Click(w, "cmdUndo");
    });
    ShowUtilitiesWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());

    // Let go there, the job can be changed here; Save writes the boxes and closes.
    elsewhere.Release();
    Next("frmUtilities", [](QWidget* w) {
        for (const char* name : {"txtQMsgno", "txtQImages", "cmdClearImage", "cmdItems", "cmdSave"})
            EXPECT_TRUE(Find<QWidget>(w, name)->isEnabled()) << name;
        Find<QLineEdit>(w, "txtQMsgno")->setText(" 005 ");
        Click(w, "cmdClearImage");
        EXPECT_EQ(Find<QLineEdit>(w, "txtQImages")->text(), "");
        Click(w, "cmdSave");
    });
    ShowUtilitiesWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
    EXPECT_EQ(Job("SELECT msgno FROM quote1"), "005");
    EXPECT_EQ(Job("SELECT sent_image FROM quote1"), "");
}

TEST_F(SupervisorTest, UtilitiesShowTheJobAsItIsNowAndRefuseANonNumber) {
    Next("frmUtilities", [](QWidget* w) {
        EXPECT_EQ(Find<QLineEdit>(w, "txtQMsgno")->text(), "002");
        const test::Accelerators keys = test::AcceleratorsOf(w);
        EXPECT_EQ(keys.Clashes(), QStringList()) << keys.keys.join(", ").toStdString();
        EXPECT_EQ(keys.without, QStringList());
        // Six keys, no clashes, and no named button without a key.
        EXPECT_EQ(keys.keys.size(), 6) << keys.keys.join(", ").toStdString();
        Click(w, "cmdUndo");
    });
    ShowUtilitiesWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());

    // Changed behind the session's record sets, as a load from the browser changes it.
    j.Conn().Execute("UPDATE quote1 SET msgno = '004', rovi_auth = NULL");
    Next("frmUtilities", [](QWidget* w) {
        auto* msgno = Find<QLineEdit>(w, "txtQMsgno");
        EXPECT_EQ(msgno->text(), "004");
        // With rovi_auth NULL the label is empty, whereas 1234.5 showed "$1,234.50".
        EXPECT_EQ(Find<QLabel>(w, "lblAuthorised")->text(), "");
        msgno->setText("abc");
        Click(w, "cmdSave");  // the refusal's box is answered by the next step
        // A refused number keeps the window open.
        EXPECT_TRUE(w->isVisible());
        msgno->setText("7");
        Click(w, "cmdSave");
        EXPECT_FALSE(w->isVisible());
    });
    Next("QMessageBox", [](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        EXPECT_EQ(box->text(), browser::kNotAMessageNumber);
        EXPECT_EQ(box->windowTitle(), "WARNING");
        box->button(QMessageBox::Ok)->click();
    });
    ShowUtilitiesWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
    EXPECT_EQ(Job("SELECT msgno FROM quote1"), "007");
}

}  // namespace
}  // namespace doz::qt
