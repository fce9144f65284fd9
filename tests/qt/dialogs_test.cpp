// The small dialogs and viewers, driven as a user drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "menu/login.h"
#include "entry/session.h"
#include "qt/dialogs.h"
#include "qt/qt_ui.h"
#include "qt/report_page_view.h"
#include "qt/windows.h"
#include "report_pdf/pdf_text.h"
#include "support/installation.h"
#include "support/temp_dir.h"
#include "driver.h"

namespace doz::qt {
namespace {

using test::Find;

// Does `step` in the next window of that name, then closes the window if a failed
// assertion left it open, so a failure does not leave the test waiting in it.
void WhenModal(const QString& name, std::function<void(QWidget*)> step) {
    // The wrapper runs once `step` has returned, including when a fatal ASSERT inside `step` left
    // it early. A dialog that is still visible is then rejected, so its exec() in the code under
    // test returns and the test goes on instead of waiting in a modal loop that nothing drives.
    // Windows that are not a QDialog are left as they are.
    test::WhenModal(name, [step = std::move(step)](QWidget* w) {
        step(w);
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
}

void Click(QWidget* window, const char* button) {
    QPushButton* b = Find<QPushButton>(window, button);
    // ASSERT_NE returns only from Click, not from its caller. The button name is streamed so that
    // the failure says which button was missing.
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

// What a message box showed.
struct ShownBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Notes the next message box and clicks its button `click`.
void AnswerBox(ShownBox& shown, QMessageBox::StandardButton click) {
    // `shown` is captured by reference, so the caller's ShownBox must outlive the box. Each caller
    // keeps to this, because the box is shown and answered inside a call made later in the same
    // scope.
    WhenModal("QMessageBox", [&shown, click](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        // standardButton maps each QAbstractButton back to its enum value. The order follows the
        // box's own layout, which is why the test sorts the list before comparing it.
        for (QAbstractButton* b : box->buttons()) shown.buttons.push_back(box->standardButton(b));
        shown.defaultButton = box->standardButton(box->defaultButton());
        // The click closes the box and ends its exec(), so the call that showed the box returns
        // the answer tied to `click`.
        QTest::mouseClick(box->button(click), Qt::LeftButton);
    });
}

// The same question is asked once per answer. Every time, the box must show "\r\n" as "\n", carry
// the fixed title "orbEcom", show the Question icon, offer all three buttons and make No the
// default.
TEST(QtDialogs, MessageBoxShowsTheQuestionAsAsked) {
    QtUi user;
    const struct {
        QMessageBox::StandardButton click;
        ui::Answer expected;
    } cases[] = {{QMessageBox::Yes, ui::Answer::Yes}, {QMessageBox::No, ui::Answer::No},
                 {QMessageBox::Cancel, ui::Answer::Cancel}};
    for (const auto& c : cases) {
        ShownBox shown;
        AnswerBox(shown, c.click);
        // The step queued by AnswerBox runs inside this call, while the box's modal loop is
        // running. ShowMessage returns only after that click.
        const ui::Answer answer = user.ShowMessage(
            {"Save the quote?\r\nIt was changed.", ui::Buttons::YesNoCancel, ui::Icon::Question, "", 2});
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(shown.title, "orbEcom");
        EXPECT_EQ(shown.text, "Save the quote?\nIt was changed.");
        EXPECT_EQ(shown.icon, QMessageBox::Question);
        // Sorting orders the buttons by Qt's enum values (Yes 0x4000, No 0x10000, Cancel
        // 0x400000), so the expected list is already in sorted order.
        std::sort(shown.buttons.begin(), shown.buttons.end());
        EXPECT_EQ(shown.buttons, (std::vector{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}));
        EXPECT_EQ(shown.defaultButton, QMessageBox::No);
    }
    // A count of zero shows that every queued step was used, one box for each case.
    EXPECT_EQ(test::Pending(), 0);
}

TEST(QtDialogs, WrongPasswordIsShownAgainSelected) {
    doz::test::Installation inst;  // today is 13/12/2026: the password is 1367756
    inst.SetMachine("UtilitiesLoginBaseDate", "2000-01-01");
    inst.SetMachine("UtilitiesLoginOffset", "1357913");
    QtUi user;
    Session s(inst.MakeModule(), user, user);
    const struct {
        const char* retyped;  // over the selected text; nullptr: Cancel
        bool expected;
    } cases[] = {{nullptr, false}, {"1367756", true}};
    for (const auto& c : cases) {
        // Three steps are queued in order: the wrong password 1367755 in the first login window,
        // OK on the refusal, then a look at the login window shown again. Each window is driven
        // only once, so the second frmLogin step applies only to the window that reopens.
        WhenModal("frmLogin", [](QWidget* w) {
            auto* password = Find<QLineEdit>(w, "txtPassword");
            ASSERT_NE(password, nullptr);
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            // On its first showing the password box starts empty.
            EXPECT_EQ(password->text(), "");
            QTest::keyClicks(password, "1367755");
            Click(w, "cmdOK");
        });
        ShownBox refusal;
        AnswerBox(refusal, QMessageBox::Ok);
        QString shownAgain, selected;
        WhenModal("frmLogin", [&](QWidget* w) {
            auto* password = Find<QLineEdit>(w, "txtPassword");
            ASSERT_NE(password, nullptr);
            shownAgain = password->text();
            // Text and selection are read before anything is typed. Because the whole old text is
            // selected, keyClicks replaces it, giving "1367756" rather than "13677551367756".
            selected = password->selectedText();
            // Click returns void, so its call can be returned. Cancel leaves the login without an
            // OK.
            if (!c.retyped) return Click(w, "cmdCancel");
            QTest::keyClicks(password, c.retyped);
            Click(w, "cmdOK");
        });
        // Login runs the whole exchange and returns only once the last window has closed.
        EXPECT_EQ(menu::Login(s), c.expected);
        EXPECT_EQ(test::Pending(), 0);
        EXPECT_EQ(refusal.title, "Login");
        EXPECT_EQ(refusal.text, "Invalid Password, try again!");
        EXPECT_EQ(refusal.icon, QMessageBox::Warning);
        EXPECT_EQ(shownAgain, "1367755");
        EXPECT_EQ(selected, "1367755");
    }
}

TEST(QtDialogs, LocationAnswers) {
    QtUi user;
    const struct {
        const char* option;  // clicked before the button; nullptr: none
        const char* button;
        std::string expected;
    } cases[] = {{nullptr, "cmdClose", "R"}, {"optDOZ", "cmdClose", "C"}, {"optDOZ", "cmdUndo", ""}};
    for (const auto& c : cases) {
        QString caption;
        WhenModal("frmLocation", [&](QWidget* w) {
            caption = w->windowTitle();
            if (c.option) {
                // On the round mark: the button is wider than its mark and caption.
                auto* option = Find<QRadioButton>(w, c.option);
                ASSERT_NE(option, nullptr);
                QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(6, option->height() / 2));
            }
            Click(w, c.button);
        });
        // AskLocation returns once the step's button has closed the dialog. The button name is
        // streamed so a failure says which case failed.
        EXPECT_EQ(user.AskLocation(), c.expected) << c.button;
        EXPECT_EQ(caption, "Vehicle Location");
        EXPECT_EQ(test::Pending(), 0);
    }
}

TEST(QtDialogs, CompletionDateRefusesANonDateAndTakesAPickedOne) {
    QtUi user;
    ShownBox refusal;
    QDate openedOn;
    QString afterRefusal, selectedAfterRefusal, afterPick;
    bool stayed = false;
    WhenModal("frmInvDate", [&](QWidget* w) {
        auto* box = Find<QComboBox>(w, "cbCompDate");
        ASSERT_NE(box, nullptr);
        // Leaving the box is a change of focus, which only a window that has it sees.
        w->activateWindow();
        // On failure this ASSERT leaves only the lambda, and the wrapper then rejects the dialog.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // February has no 31st, so leaving the box with this text must be refused.
        QTest::keyClicks(box->lineEdit(), "31/02/2008");
        // This is queued before the Tab, because the refusal box opens modally while the key is
        // handled and keyClick does not return until the box is answered.
        AnswerBox(refusal, QMessageBox::Ok);
        QTest::keyClick(box, Qt::Key_Tab);
        // Drain runs events until the refusal step has been done. It fails if the box has not
        // appeared within the default 5000 ms.
        ASSERT_TRUE(test::Drain());
        stayed = w->focusWidget() == box;  // the window is given back its focus when the box closes
        afterRefusal = box->currentText();
        // The refused text is kept and fully selected, so the next keyClicks replace it:
        // "1/4/2008" stands alone instead of being added after "31/02/2008".
        selectedAfterRefusal = box->lineEdit()->selectedText();

        QTest::keyClicks(box->lineEdit(), "1/4/2008");
        // The picker step is queued before showPopup, because showPopup opens the picker and waits
        // in its modal loop.
        WhenModal("frmDatePicker", [&](QWidget* picker) {
            auto* calendar = Find<QCalendarWidget>(picker, "mv1");
            ASSERT_NE(calendar, nullptr);
            // The picker opens on the date typed in the box, 1/4/2008, which the test expects as
            // QDate(2008, 4, 1).
            openedOn = calendar->selectedDate();
            // The last day of the month, taken with Enter.
            auto* days = calendar->findChild<QTableView*>();
            QTest::keyClick(days, Qt::Key_End);
            QTest::keyClick(days, Qt::Key_Return);
        });
        // Here the drop-down opens the picker window, and returns only after the picker closes, so
        // currentText already holds the picked date.
        box->showPopup();
        afterPick = box->currentText();
        Click(w, "cmdClose");
    });
    // April 2008 has 30 days, so End then Return picks 30/04/2008, and Close hands that text back.
    EXPECT_EQ(user.AskInvoiceDate(), "30/04/2008");
    EXPECT_EQ(test::Pending(), 0);
    EXPECT_EQ(refusal.text, "Invalid date entered.");
    EXPECT_EQ(refusal.icon, QMessageBox::Information);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(afterRefusal, "31/02/2008");
    EXPECT_EQ(selectedAfterRefusal, "31/02/2008");
    EXPECT_EQ(openedOn, QDate(2008, 4, 1));
    EXPECT_EQ(afterPick, "30/04/2008");
}

TEST(QtDialogs, CompletionDateUndoneGivesNothing) {
    QtUi user;
    WhenModal("frmInvDate", [](QWidget* w) {
        QTest::keyClicks(Find<QComboBox>(w, "cbCompDate")->lineEdit(), "30/04/2008");
        Click(w, "cmdUndo");
    });
    // Undo gives nothing even though a valid date had been typed.
    EXPECT_EQ(user.AskInvoiceDate(), "");
    EXPECT_EQ(test::Pending(), 0);
}

TEST(QtDialogs, ViewersShowTheTextUnderTheCaption) {
    doz::test::Installation inst;
    QtUi user;
    Session s(inst.MakeModule(), user, user);

    QString caption, text;
    WhenModal("frmViewXML", [&](QWidget* w) {
        caption = w->windowTitle();
        auto* xml = Find<QPlainTextEdit>(w, "txtXML");
        ASSERT_NE(xml, nullptr);
        // The text is expected to equal the XML given, so this typing must leave the viewer
        // unchanged.
        QTest::keyClicks(xml, "typed");
        text = xml->toPlainText();
        Click(w, "cmdExit");
    });
    // ShowXml returns once cmdExit has closed the viewer. The file name becomes the window
    // caption.
    user.ShowXml(s, "Q0001234.xml", "<QML>\n  <Quote/>\n</QML>");
    EXPECT_EQ(caption, "Q0001234.xml");
    EXPECT_EQ(text, "<QML>\n  <Quote/>\n</QML>");

    WhenModal("frmPrintPreview", [&](QWidget* w) {
        caption = w->windowTitle();
        auto* preview = Find<ReportPageView>(w, "crvPreview");
        ASSERT_NE(preview, nullptr);
        text = preview->Report().PlainText();
        Click(w, "cmdExit");
    });
    user.ShowReport(s, "Print Preview", "r250", "<h1>Adjusted quote</h1><p>Job 12345</p>");
    EXPECT_EQ(caption, "Print Preview");
    // The heading and the paragraph come out one per line in the report's plain text.
    EXPECT_EQ(text, "Adjusted quote\nJob 12345");
    EXPECT_EQ(test::Pending(), 0);
}

// A report of many pages: the first shows at once, the rest come while the window
// waits, and Save as PDF writes every one of them.
TEST(QtDialogs, ThePreviewShowsPagesAsTheyAreLaidOutAndSavesThemAll) {
    std::string html = "<html><head><title>Long Report</title></head><body><table border=1>";
    // 10000 one-line rows are enough that layout runs to more than 100 pages and is still going on
    // when the window first appears.
    for (int i = 1; i <= 10000; ++i) html += "<tr><td>row " + std::to_string(i) + "</td><td>value</td></tr>";
    html += "</table></body></html>";
    doz::test::TempDir dir;
    const QString pdf = QString::fromStdString(dir.Folder() + "long.pdf");
    bool finishedAtOnce = true, barShown = false, barHidden = false;
    int first = 0, pages = 0;
    WhenModal("frmPrintPreview", [&](QWidget* w) {
        auto* preview = Find<ReportPageView>(w, "crvPreview");
        auto* bar = Find<QProgressBar>(w, "prgLayout");
        ASSERT_NE(preview, nullptr);
        ASSERT_NE(bar, nullptr);
        // These are read as soon as the window appears: at least one page is laid out, layout is
        // not finished, and the progress bar is shown.
        first = preview->Report().PagesLaidOut();
        finishedAtOnce = preview->Report().Finished();
        barShown = bar->isVisible();
        // qWaitFor keeps handling events, so layout goes on while the test waits, for at most
        // 60000 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview->Report().Finished(); }, 60000));
        // After Finished turns true, 50 ms of events let the window react to the finish before the
        // bar is checked.
        QTest::qWait(50);
        barHidden = !bar->isVisible();
        pages = preview->Report().PagesLaidOut();
        // cmdPdf opens the file dialog, and the QFileDialog step queued below answers it inside
        // this click. Exit comes only after the PDF has been written.
        Click(w, "cmdPdf");
        Click(w, "cmdExit");
    });
    test::WhenModal("QFileDialog", [&](QWidget* w) {
        // The static_cast relies on the step having matched on the class name QFileDialog.
        auto* files = static_cast<QFileDialog*>(w);
        files->selectFile(pdf);
        static_cast<QDialog*>(files)->accept();
    });
    // This call returns only once the step has pressed Exit, so every value the step recorded is
    // ready here.
    ShowPrintPreviewWindow(nullptr, "Print Preview", html);
    EXPECT_GE(first, 1);
    EXPECT_FALSE(finishedAtOnce);
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(barHidden);
    EXPECT_GT(pages, 100);
    const std::vector<std::string> written = doz::test::PdfPages(pdf.toStdString());
    // The PDF must have one page for each page laid out.
    EXPECT_EQ(written.size(), static_cast<std::size_t>(pages));
    ASSERT_FALSE(written.empty());
    // The trailing space keeps "row 10" or "row 1000" from matching, so the first page must hold
    // row 1 itself and the last page must hold row 10000.
    EXPECT_NE(written.front().find("row 1 "), std::string::npos);
    EXPECT_NE(written.back().find("row 10000 "), std::string::npos);
    // Drawn beside it under a hidden name, which is gone once the PDF has its own.
    EXPECT_EQ(QDir(QString::fromStdString(dir.Folder())).entryList(QDir::Files | QDir::Hidden), QStringList{"long.pdf"});
}

TEST(QtDialogs, EachWindowsAcceleratorsAreItsOwn) {
    QtUi user;
    const struct {
        const char* window;
        std::function<void()> open;
        QStringList with;  // controls that must have one
    } cases[] = {
        {"frmLocation", [] { LocationDialog().exec(); }, {"OptNormal", "optDOZ", "cmdClose", "cmdUndo"}},
        {"frmInvDate", [&] { InvoiceDateDialog(user).exec(); }, {"cmdClose", "cmdUndo"}},
        {"frmViewXML", [] { ShowXmlWindow(nullptr, "a.xml", "<a/>"); }, {"cmdExit"}},
        {"frmPrintPreview", [] { ShowPrintPreviewWindow(nullptr, "Print Preview", "<p>r</p>"); },
         {"cmdPrint", "cmdPdf", "cmdExit"}},
    };
    for (const auto& c : cases) {
        test::Accelerators keys;
        // The step only collects the keys. The wrapper then rejects the still-open dialog, which
        // is what lets c.open() return.
        WhenModal(c.window, [&](QWidget* w) { keys = test::AcceleratorsOf(w); });
        c.open();
        EXPECT_EQ(keys.Clashes(), QStringList()) << c.window;
        // `without` lists only buttons that have no mnemonic, so each listed control must be
        // absent from it.
        for (const QString& name : c.with) EXPECT_FALSE(keys.without.contains(name)) << c.window << " " << name.toStdString();
        // There must be at least one key for each control that needs one.
        EXPECT_GE(keys.keys.size(), c.with.size()) << c.window;
    }
}

}  // namespace
}  // namespace doz::qt
