// Windows open inside the screen, over the window that opened them, where they were left.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <memory>

#include "qt/placement.h"

namespace doz::qt {
namespace {

TEST(PlacementTest, InsideMovesAndShrinksTheLeast) {
    const QRect area(0, 0, 800, 600);
    struct Case {
        QRect frame, expected;
    } cases[] = {
        {{100, 100, 300, 200}, {100, 100, 300, 200}},  // already inside
        {{700, 500, 300, 200}, {500, 400, 300, 200}},  // past the bottom right
        {{-50, -20, 300, 200}, {0, 0, 300, 200}},      // past the top left
        {{10, 10, 900, 200}, {0, 10, 800, 200}},       // wider than the screen
        {{10, 10, 1640, 1040}, {0, 0, 800, 600}},      // larger every way
    };
    // Inside moves the frame just enough and shrinks it only where it is too large. For example,
    // 700+300 runs past 800, so x becomes 800-300=500, and 500+200 runs past 600, so y becomes
    // 400.
    for (const Case& c : cases) EXPECT_EQ(Inside(c.frame, area), c.expected) << c.frame.x() << "," << c.frame.y();
    // The area does not start at the origin, so the frame is moved to the area's top-left corner,
    // (200, 300).
    EXPECT_EQ(Inside({0, 0, 100, 100}, {200, 300, 640, 512}), QRect(200, 300, 100, 100));
}

class PlacedWindow : public ::testing::Test {
protected:
    // Removing the saved placement both before and after each test means none starts with a
    // placement saved and none leaves one behind.
    void SetUp() override { QSettings("orbit32", "doz").remove("windows/frmPlaced"); }
    void TearDown() override { QSettings("orbit32", "doz").remove("windows/frmPlaced"); }

    static std::unique_ptr<QDialog> Window(QWidget* parent = nullptr) {
        auto w = std::make_unique<QDialog>(parent);
        w->setObjectName("frmPlaced");
        w->setWindowTitle("Placed");
        auto* layout = new QVBoxLayout(w.get());
        layout->addWidget(new QPushButton("Exit", w.get()));
        return w;
    }
    static QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(PlacedWindow, AWishLargerThanTheScreenIsCutToIt) {
    auto w = Window();
    // A wish of 5000x4000 must be cut down to the screen, but never below the window's minimum
    // size hint.
    Place(w.get(), QSize(5000, 4000));
    EXPECT_TRUE(Area().contains(QRect(w->pos(), w->size()))) << w->width() << "x" << w->height();
    EXPECT_GE(w->width(), w->minimumSizeHint().width());
}

TEST_F(PlacedWindow, OpensCentredOverItsParent) {
    QWidget parent;
    parent.setGeometry(Area().left() + 40, Area().top() + 30, 500, 400);
    parent.show();
    auto w = Window(&parent);
    Place(w.get());
    const QPoint centre = QRect(w->pos(), w->size()).center();
    // The centres may differ by at most 60 pixels, counting x and y together.
    EXPECT_LE((centre - parent.geometry().center()).manhattanLength(), 60);
}

TEST_F(PlacedWindow, ComesBackWhereItWasLeftAndInsideTheScreen) {
    const QPoint left = Area().topLeft() + QPoint(60, 50);
    {
        auto w = Window();
        Place(w.get());
        w->show();
        w->move(left);
        w->resize(320, 210);
        w->hide();
    }
    auto again = Window();
    Place(again.get());
    // The position and size set in the closed-off block above are what a new window with the same
    // object name is given.
    EXPECT_EQ(again->pos(), left);
    EXPECT_EQ(again->size(), QSize(320, 210));

    // Saved on a larger screen than this one.
    QSettings("orbit32", "doz").setValue("windows/frmPlaced/pos", Area().bottomRight() + QPoint(200, 100));
    QSettings("orbit32", "doz").setValue("windows/frmPlaced/size", Area().size() * 2);
    auto pulled = Window();
    Place(pulled.get());
    EXPECT_TRUE(Area().contains(QRect(pulled->pos(), pulled->size())));
}

}  // namespace
}  // namespace doz::qt
