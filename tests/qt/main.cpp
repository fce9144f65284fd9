// The window tests run in one QApplication on the off-screen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QtGlobal>
#include <cstdlib>

// The off-screen platform says at every window that it cannot size it to its hints.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("propagateSizeHints")) return;
    qt_message_output(type, context, message);
}

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietOffscreen);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The windows remember their places in the settings: not in the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
