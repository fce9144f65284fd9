// The send menu window driven as a shop user drives it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "driver.h"
#include "entry/ecom.h"
#include "qt/qt_ui.h"
#include "qt/send_menu_window.h"
#include "qt/windows.h"
#include "support/job_fixture.h"

namespace doz::qt {
namespace {

namespace fs = std::filesystem;

class SendMenuWindowTest : public ::testing::Test {
protected:
    SendMenuWindowTest() {
        j.AddJob({{"vlocation", Value()}});
        j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "P01"}, {"category", "PRT"}, {"script", "Bumper"},
                   {"partno", "52119"}, {"qty", 1}, {"rrhour", 300.0}, {"tosend", "A"}});
        session = std::make_unique<Session>(j.Inst().MakeModule(), ui, ui);
        // Fatal assertions cannot be used in a constructor, so a failure is recorded with
        // ADD_FAILURE and the test goes on.
        if (!PrepareSession(*session, doz::test::JobFixture::DefaultArguments())) ADD_FAILURE() << "no session";
    }

    doz::test::JobFixture j;
    QtUi ui;
    std::unique_ptr<Session> session;
};

TEST_F(SendMenuWindowTest, SendQuoteAsksWhereTheCarIsAndPacksTheMessage) {
    QStringList captions, seen;
    bool okEnabledAtStart = false;
    test::WhenModal("frmEcom", [&](QWidget* w) {
        captions << w->windowTitle();
        // Find gives nullptr for a missing name, so `seen` counts only options that exist, and
        // eleven are required.
        for (int i = 1; i <= 11; ++i)
            if (auto* option = test::Find<QRadioButton>(w, QString("optEcom_%1").arg(i).toLatin1()))
                seen << QString("%1%2").arg(option->text().remove('&'), option->isEnabled() ? "" : " (off)");
        okEnabledAtStart = test::Find<QPushButton>(w, "cmdOK")->isEnabled();
        test::Find<QRadioButton>(w, "optEcom_3")->click();
        test::Find<QPushButton>(w, "cmdOK")->click();  // the location and the zip's box come up inside
        // This runs only after the location window and the message box, both driven by the steps
        // queued below, have closed inside the OK click.
        test::Find<QPushButton>(w, "cmdExit")->click();
    });
    // The steps are queued in the order the windows nest: the menu, then the location window
    // opened by OK, then the box that comes after it.
    test::WhenModal("frmLocation", [&](QWidget* w) {
        captions << w->windowTitle();
        test::Find<QRadioButton>(w, "optDOZ")->click();
        test::Find<QPushButton>(w, "cmdClose")->click();
    });
    test::WhenModal("QMessageBox", [&](QWidget* w) {
        captions << w->windowTitle();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });

    ShowSendMenuWindow(*session, nullptr);

    // Drain(1000) checks that all three steps ran.
    EXPECT_TRUE(test::Drain(1000));
    EXPECT_EQ(captions.value(0), "Vavore Zarezo Dizadareve");
    EXPECT_EQ(captions.value(1), "Vehicle Location");
    ASSERT_EQ(seen.size(), 11);
    EXPECT_EQ(seen[2], "Send Quote");
    EXPECT_EQ(seen[10], "DOV Version Change (off)");  // only while Shift is held
    EXPECT_TRUE(okEnabledAtStart);
    EXPECT_TRUE(fs::exists(j.Inst().Home() + "unsent/R77_12345_003.zip"));
    // Picking optDOZ in the location window stores "C", the same answer LocationAnswers gets from
    // that option.
    EXPECT_EQ(j.Conn().Scalar("SELECT vlocation FROM quote1").AsText(), "C");
    EXPECT_EQ(j.Conn().Scalar("SELECT qsent FROM quote1").AsText(), "Q");
}

TEST_F(SendMenuWindowTest, AGreyedChoiceSaysWhyAndTheJobIsNamed) {
    const QString noInvoice = "Send Tax Invoice is not available for this job: There is no invoice for this job.";
    test::WhenModal("frmEcom", [&](QWidget* w) {
        EXPECT_EQ(test::Find<QLabel>(w, "lblJob")->text(), "Quote 12345, DFT27K");
        auto* status = test::Find<QLabel>(w, "lblStatus");
        EXPECT_EQ(status->text(), "");
        const struct {
            int choice;
            QString tip;
        } cases[] = {{3, ""}, {5, noInvoice}, {6, "Re-Activate Tax Invoice is not available for this job: There is no "
                                                  "invoice for this job."},
                     {9, "Send Adjustment Note is not available for this job: There is no adjustment to the invoice "
                         "of this job."}};
        for (const auto& c : cases) {
            auto* option = test::Find<QRadioButton>(w, QString("optEcom_%1").arg(c.choice).toLatin1());
            EXPECT_EQ(option->isEnabled(), c.tip.isEmpty()) << c.choice;
            EXPECT_EQ(option->toolTip(), c.tip) << c.choice;
            // Sending Enter and Leave directly stands in for the mouse: hovering copies the
            // option's tip into the status label, and leaving clears it.
            QEvent enter(QEvent::Enter), leave(QEvent::Leave);
            QApplication::sendEvent(option, &enter);
            EXPECT_EQ(status->text(), c.tip) << c.choice;
            QApplication::sendEvent(option, &leave);
            EXPECT_EQ(status->text(), "") << c.choice;
        }
        const test::Accelerators keys = test::AcceleratorsOf(w);
        // Thirteen keys, no clashes, and every named button has one.
        EXPECT_EQ(keys.keys.size(), 13) << keys.keys.join(", ").toStdString();
        EXPECT_EQ(keys.Clashes(), QStringList()) << keys.keys.join(", ").toStdString();
        EXPECT_EQ(keys.without, QStringList());
        test::Find<QPushButton>(w, "cmdExit")->click();
    });
    ShowSendMenuWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain(1000));
}

TEST_F(SendMenuWindowTest, ArrowsChooseAndEnterActs) {
    QStringList order;
    std::optional<menu::SendChoice> afterDown, afterUp;
    test::WhenModal("frmEcom", [&](QWidget* w) {
        // Logic() exposes the menu's state, so the current choice can be read after each key.
        auto& menu = static_cast<SendMenuWindow*>(w)->Logic();
        // The window is made active so that focus and the key events that follow reach its
        // controls.
        QApplication::setActiveWindow(w);
        auto* quote = test::Find<QRadioButton>(w, "optEcom_3");
        quote->click();
        quote->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), quote);
        // Down moves from Send Quote to the next choice, Inspection. Focus moves too, so the next
        // key goes to whichever widget now has it.
        QTest::keyClick(quote, Qt::Key_Down);
        afterDown = menu.Current();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        afterUp = menu.Current();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // OK: the quote asks where the car is
        order << "closing";
        test::Find<QPushButton>(w, "cmdExit")->click();
    });
    test::WhenModal("frmLocation", [&](QWidget* w) {
        order << w->windowTitle();
        // Undo in the location window cancels the send. The message box then says "Send Cancelled"
        // and no zip is written.
        test::Find<QPushButton>(w, "cmdUndo")->click();
    });
    test::WhenModal("QMessageBox", [&](QWidget* w) {
        order << static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    ShowSendMenuWindow(*session, nullptr);
    EXPECT_TRUE(test::Drain(1000));
    EXPECT_EQ(afterDown, menu::SendChoice::Inspection);
    EXPECT_EQ(afterUp, menu::SendChoice::Quote);
    // The order proves the location window and the box both ran inside the Return, before the menu
    // step went on to close the window.
    EXPECT_EQ(order, QStringList({"Vehicle Location", "Send Cancelled", "closing"}));
    EXPECT_FALSE(fs::exists(j.Inst().Home() + "unsent/R77_12345_003.zip"));
}

}  // namespace
}  // namespace doz::qt
