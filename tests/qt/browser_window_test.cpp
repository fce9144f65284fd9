// "DOZ Messages" over mailboxes of our own messages, driven as a user drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <ostream>

#include "driver.h"
#include "entry/ecom.h"
#include "qt/qt_ui.h"
#include "qt/windows.h"
#include "support/job_fixture.h"
#include "support/qml_messages.h"

// Failures show the texts, not their bytes.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace doz::qt {
namespace {

namespace fs = std::filesystem;
using test::Find;

// The object name and class name, plus the text when the window is a message box, so a wrong
// window can be identified in the failure message.
QString Describe(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    return w->objectName() + " " + w->metaObject()->className() + (box ? " " + box->text() : QString());
}

// Does `act` to the next window that opens, after checking it is the one expected;
// another one, or this one left open by a failed check, is closed so that the run
// cannot hang on it.
void Next(const QString& name, std::function<void(QWidget*)> act) {
    // A handler is registered for the next modal window. Tests register them before
    // ShowBrowserWindow, in the order the windows are expected to open.
    test::WhenModal("", [name, act = std::move(act)](QWidget* w) {
        // QPointer becomes null if `act` deletes the window, so the close that follows does not
        // touch a destroyed widget.
        const QPointer<QWidget> window(w);
        // The name is matched against either the object name or the class name, so forms are given
        // by name and standard dialogs such as QMessageBox and QFileDialog by class.
        if (w->objectName() != name && QString::fromLatin1(w->metaObject()->className()) != name) {
            ADD_FAILURE() << "expected " << name.toStdString() << ", got " << Describe(w).toStdString();
            w->close();
            return;
        }
        act(w);
        if (window && window->isVisible()) window->close();
    });
}

// The next message box must show exactly this text, and then the given button is clicked.
void Answer(const QString& text, QMessageBox::StandardButton button) {
    Next("QMessageBox", [text, button](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        EXPECT_EQ(box->text(), text);
        box->button(button)->click();
    });
}

// The files listed, top to bottom, and the hidden keys they are listed by.
QStringList Files(QWidget* window) {
    QStringList files;
    auto* list = Find<QTreeWidget>(window, "lvMsg");
    // Column 4 holds the file name and column 0 the hidden sort key.
    for (int i = 0; i < list->topLevelItemCount(); ++i) files << list->topLevelItem(i)->text(4);
    return files;
}
QStringList Keys(QWidget* window) {
    QStringList keys;
    auto* list = Find<QTreeWidget>(window, "lvMsg");
    for (int i = 0; i < list->topLevelItemCount(); ++i) keys << list->topLevelItem(i)->text(0);
    return keys;
}

// The command buttons shown, "(off)" after a disabled one.
QString Commands(QWidget* window) {
    QStringList shown;
    // Buttons are listed in this fixed order, and hidden ones are left out, so the string shows
    // both visibility and enabled state.
    for (const char* name : {"cmdLoadPrint", "cmdProcessAll", "cmdMove", "cmdReprint", "cmdResend", "cmdView"}) {
        auto* b = Find<QPushButton>(window, name);
        if (b->isVisible()) shown << QString(name) + (b->isEnabled() ? "" : "(off)");
    }
    return shown.join(' ');
}

class BrowserWindowTest : public ::testing::Test {
protected:
    // The fixture job must exist before the session is prepared, because PrepareSession loads it.
    BrowserWindowTest() {
        j.AddJob();  // 12345, last message 002
        session = std::make_unique<Session>(j.Inst().MakeModule(), user, user);
        EXPECT_TRUE(PrepareSession(*session, doz::test::JobFixture::DefaultArguments()));
    }
    std::string Folder(const char* name) { return j.Inst().Home() + name + "/"; }
    void Put(const char* folder, const std::string& name, const std::string& text) {
        doz::test::WriteFile(Folder(folder) + name, text);
    }
    static std::string TotalLoss(const std::string& quote, const std::string& number) {
        return doz::test::InsurerMessage("QML_TotalLoss", quote, number);
    }

    doz::test::JobFixture j;
    QtUi user;
    std::unique_ptr<Session> session;
};

// The unread list is ordered by key and not by file name: job 12000 comes before job 12345, and
// message 3 before 4. The read and sent folders list nothing until a job number is entered, and
// the timer runs only while the unread folder is shown.
TEST_F(BrowserWindowTest, FoldersListInKeyOrderWithTheirCommands) {
    Put("unread", "zz.xml", TotalLoss("12345", "4"));
    Put("unread", "aa.xml", TotalLoss("12345", "3"));
    Put("unread", "mm.xml", TotalLoss("12000", "7"));
    Put("read", "12345_002.xml", TotalLoss("12345", "2"));
    Put("read", "123_001.xml", TotalLoss("123", "1"));
    Put("sent", "12345_002.xml", TotalLoss("12345", "2"));

    using Action = std::function<void(QWidget*)>;
    // Each action runs against the open browser window, so the case table can be written before
    // the window exists.
    auto click = [](const char* name) -> Action { return [name](QWidget* w) { Find<QAbstractButton>(w, name)->click(); }; };
    // The job number is typed into the filter box, and the key that follows (Return or Tab)
    // applies it.
    auto type = [](const char* text, Qt::Key key) -> Action {
        return [text, key](QWidget* w) {
            auto* quote = Find<QLineEdit>(w, "txtQuote");
            quote->setFocus();
            QTest::keyClicks(quote, text);
            QTest::keyClick(quote, key);
        };
    };
    const struct {
        const char* what;
        Action action;  // none: as the window opens
        QStringList files;
        QString commands;
        bool filter;
        bool blinking;
    } cases[] = {
        {"opening", nullptr, {"mm.xml", "aa.xml", "zz.xml"}, "cmdLoadPrint cmdProcessAll cmdMove cmdView", false, true},
        {"read", click("optRead"), {}, "cmdView(off)", true, false},
        {"read 12345 Enter", type("12345", Qt::Key_Return), {"12345_002.xml"}, "cmdReprint cmdView", true, false},
        {"read Show All", click("cmdShowAll"), {"123_001.xml", "12345_002.xml"}, "cmdReprint cmdView", true, false},
        {"sent", click("optSent"), {}, "cmdView(off)", true, false},
        {"sent 12345 Tab", type("12345", Qt::Key_Tab), {"12345_002.xml"}, "cmdResend cmdView", true, false},
        {"unread", click("optUnread"), {"mm.xml", "aa.xml", "zz.xml"}, "cmdLoadPrint cmdProcessAll cmdMove cmdView",
         false, true},
    };

    Next("frmEcomView", [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "DOZ Messages");
        auto* list = Find<QTreeWidget>(w, "lvMsg");
        // Five columns are expected, with the sort key hidden in column 0.
        ASSERT_EQ(list->columnCount(), 5);
        EXPECT_EQ(list->headerItem()->text(0), "Sort");
        EXPECT_EQ(list->headerItem()->text(3), "Msg No");
        EXPECT_TRUE(list->isColumnHidden(0));
        auto* timer = Find<QTimer>(w, "Timer1");
        EXPECT_EQ(timer->interval(), 500);
        for (const auto& c : cases) {
            if (c.action) c.action(w);
            EXPECT_EQ(Files(w), c.files) << c.what;
            // The keys are compared with a sorted copy, which confirms the list is in ascending
            // key order.
            QStringList sorted = Keys(w);
            sorted.sort();
            EXPECT_EQ(Keys(w), sorted) << c.what;
            EXPECT_EQ(Commands(w), c.commands) << c.what;
            EXPECT_EQ(Find<QLineEdit>(w, "txtQuote")->isVisible(), c.filter) << c.what;
            EXPECT_EQ(Find<QPushButton>(w, "cmdShowAll")->isVisible(), c.filter) << c.what;
            EXPECT_EQ(timer->isActive(), c.blinking) << c.what;
            EXPECT_FALSE(Find<QWidget>(w, "framLoading")->isVisible()) << c.what;
        }
        EXPECT_EQ(Find<QPushButton>(w, "cmdProcessAll")->text(), "PROCESS ALL MESSAGES");
        Find<QPushButton>(w, "cmdExit")->click();
    });
    // Every handler is already registered, and Drain must report that all of them ran.
    ShowBrowserWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
}

// The first row selected is message 3. After loading, the file leaves unread and is filed in read
// under the job and message number, quote1's msgno becomes 003, and the selection moves to the row
// that remains.
TEST_F(BrowserWindowTest, LoadPrintLoadsTheSelectedMessage) {
    Put("unread", "pay.xml",
        doz::test::InsurerMessage("QML_PaymentAuthorised", "12345", "3", "<PaymentDate>20261211</PaymentDate>"));
    Put("unread", "loss.xml", TotalLoss("12345", "4"));

    Next("frmEcomView", [&](QWidget* w) {
        auto* list = Find<QTreeWidget>(w, "lvMsg");
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(4), "pay.xml");
        Find<QPushButton>(w, "cmdLoadPrint")->click();
        // The loaded message has left the list and the folder.
        EXPECT_EQ(Files(w), QStringList{"loss.xml"});
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(4), "loss.xml");
        EXPECT_EQ(Commands(w), "cmdLoadPrint cmdProcessAll cmdMove cmdView");
        Find<QPushButton>(w, "cmdExit")->click();
    });
    // The handlers that follow must match in order: the confirmation, the print preview, then the
    // success message.
    Answer("OK to load this message now ?", QMessageBox::Yes);
    Next("frmPrintPreview", [](QWidget* w) { Find<QPushButton>(w, "cmdExit")->click(); });
    Answer("Message Loaded Successfully", QMessageBox::Ok);

    ShowBrowserWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
    EXPECT_FALSE(fs::exists(Folder("unread") + "pay.xml"));
    EXPECT_TRUE(fs::exists(Folder("read") + "12345_003.xml"));
    EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1 WHERE qtnno = '12345'").AsText(), "003");
}

// Return on the list loads the selected row just as cmdLoadPrint does.
TEST_F(BrowserWindowTest, EnterLoadsTheSelectedRowAndSaveAsPdfProposesItsName) {
    Put("unread", "pay.xml",
        doz::test::InsurerMessage("QML_PaymentAuthorised", "12345", "3", "<PaymentDate>20261211</PaymentDate>"));
    QString proposed;
    Next("frmEcomView", [&](QWidget* w) {
        auto* list = Find<QTreeWidget>(w, "lvMsg");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(Files(w), QStringList());
        Find<QPushButton>(w, "cmdExit")->click();
    });
    Answer("OK to load this message now ?", QMessageBox::Yes);
    Next("frmPrintPreview", [](QWidget* w) {
        // cmdPdf opens a file dialog inside the preview, which is handled by the QFileDialog
        // handler below; the dialog is rejected, so no PDF is written.
        Find<QPushButton>(w, "cmdPdf")->click();
        Find<QPushButton>(w, "cmdExit")->click();
    });
    Next("QFileDialog", [&](QWidget* w) {
        proposed = static_cast<QFileDialog*>(w)->selectedFiles().value(0);
        static_cast<QFileDialog*>(w)->reject();
    });
    Answer("Message Loaded Successfully", QMessageBox::Ok);

    ShowBrowserWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
    EXPECT_TRUE(fs::exists(Folder("read") + "12345_003.xml"));
    // The proposed name is built from the job, the message number and the message kind, in the
    // reports folder.
    EXPECT_EQ(proposed, QString::fromStdString(j.Inst().Home() + "reports/12345 003 Payment Authorised.pdf"));
}

// A message that cannot be loaded stays in the list, and the dialog shows the first error with its
// line number.
TEST_F(BrowserWindowTest, AnUnloadableMessageShowsItsFirstError) {
    Put("unread", "bad.xml", "<QML_TotalLoss/>");
    Next("frmEcomView", [&](QWidget* w) {
        Find<QPushButton>(w, "cmdLoadPrint")->click();
        EXPECT_EQ(Files(w), QStringList{"bad.xml"});
        Find<QPushButton>(w, "cmdExit")->click();
    });
    Answer("This message has errors and cannot be loaded.\n\nThe document has no document type (line 1)",
           QMessageBox::Ok);
    ShowBrowserWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
}

// There are two unread messages, so there are two questions, one per message, both answered No.
// The entries collected show the caption held still during each question and blinking again once
// processing returns.
TEST_F(BrowserWindowTest, ProcessAllHoldsItsCaptionStillAndKeysDoNotClash) {
    Put("unread", "a.xml", TotalLoss("12000", "7"));
    Put("unread", "b.xml", TotalLoss("12001", "7"));
    QStringList seen;  // the caption and whether it blinks, at each question and after
    QWidget* browser = nullptr;
    auto note = [&] {
        seen.append(Find<QPushButton>(browser, "cmdProcessAll")->text() +
                       (Find<QTimer>(browser, "Timer1")->isActive() ? " blinking" : " still"));
    };
    Next("frmEcomView", [&](QWidget* w) {
        browser = w;
        // Every accelerator must be unique; cmdProcessAll alone has none in its caption and is
        // reached by Alt+P through keyProcessAll.
        const test::Accelerators keys = test::AcceleratorsOf(w);
        EXPECT_EQ(keys.Clashes(), QStringList()) << keys.keys.join(", ").toStdString();
        EXPECT_EQ(keys.without, QStringList{"cmdProcessAll"});
        EXPECT_TRUE(keys.keys.contains("Alt+P keyProcessAll"));
        EXPECT_EQ(keys.keys.size(), 12) << keys.keys.join(", ").toStdString();
        // The window must be the active one, or the Alt+P shortcut would not reach it.
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, Qt::Key_P, Qt::AltModifier);
        // This runs after the key click returns, when processing has finished, so it records the
        // last entry in the list.
        note();
        Find<QPushButton>(w, "cmdExit")->click();
    });
    Answer("OK to process ALL messages now ?", QMessageBox::Yes);
    for (int i = 0; i < 2; ++i)
        Next("QMessageBox", [&](QWidget* w) {
            note();
            static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
        });
    ShowBrowserWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain());
    EXPECT_EQ(seen, QStringList({"PROCESS ALL MESSAGES still", "PROCESS ALL MESSAGES still",
                                    "PROCESS ALL MESSAGES blinking"}));
}

}  // namespace
}  // namespace doz::qt
