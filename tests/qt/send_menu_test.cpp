// The send menu window driven as a shop user drives it.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "driver.h"
#include "entry/ecom.h"
#include "qt/qt_ui.h"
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
        session = std::make_unique<Session>(j.Inst().MakeModule(), ui);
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
        for (int i = 1; i <= 11; ++i)
            if (auto* option = test::Find<QRadioButton>(w, QString("optEcom_%1").arg(i).toLatin1()))
                seen << QString("%1%2").arg(option->text(), option->isEnabled() ? "" : " (off)");
        okEnabledAtStart = test::Find<QPushButton>(w, "cmdOK")->isEnabled();
        test::Find<QRadioButton>(w, "optEcom_3")->click();
        test::Find<QPushButton>(w, "cmdOK")->click();  // the location and the zip's box come up inside
        test::Find<QPushButton>(w, "cmdExit")->click();
    });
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

    EXPECT_TRUE(test::Drain(1000));
    EXPECT_EQ(captions.value(0), "Vavore Zarezo Dizadareve");
    EXPECT_EQ(captions.value(1), "Vehicle Location");
    ASSERT_EQ(seen.size(), 11);
    EXPECT_EQ(seen[2], "Send Quote");
    EXPECT_EQ(seen[10], "DOV Version Change (off)");  // only while Shift is held
    EXPECT_TRUE(okEnabledAtStart);
    EXPECT_TRUE(fs::exists(j.Inst().Home() + "unsent/R77_12345_003.zip"));
    EXPECT_EQ(j.Conn().Scalar("SELECT vlocation FROM quote1").AsText(), "C");
    EXPECT_EQ(j.Conn().Scalar("SELECT qsent FROM quote1").AsText(), "Q");
}

}  // namespace
}  // namespace doz::qt
