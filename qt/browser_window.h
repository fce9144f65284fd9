#pragma once
// "DOZ Messages": binds the message browser's state and forwards the user's clicks.
// Failures: none reported here; the browser's commands trap theirs and tell the user.
#include <QDialog>

#include "browser/message_browser.h"

class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QVBoxLayout;

namespace doz::qt {

class BrowserWindow : public QDialog {
    Q_OBJECT

public:
    BrowserWindow(Session& s, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    // The widgets, in the order the focus takes them, and their layout.
    void BuildLayout();
    QGroupBox* BuildFolderRow();
    QHBoxLayout* BuildFilterRow();
    void BuildLoadingFrame();
    void BuildMessageList();
    QVBoxLayout* BuildCommandColumn();
    // What the user's clicks and keys, the timer and the logic's progress do.
    void Connect();
    void FollowProgress();
    void ConnectFolders();
    void ConnectList();
    void ConnectCommands();

    // Runs a command of the logic, then shows its state again.
    template <class Body>
    void Run(Body&& command);
    // The same for the commands that list the folder, with the loading notice up meanwhile.
    template <class Body>
    void RunListing(Body&& command);
    void ShowRows();
    void ShowState();
    void ShowSelection();
    // The Process All caption as the logic has it; the timer stops with the logic's.
    void ShowCaption();
    void Tick();

    browser::MessageBrowser browser_;
    QRadioButton* optUnread_;
    QRadioButton* optRead_;
    QRadioButton* optSent_;
    QLabel* lblQuote_;
    QLineEdit* txtQuote_;
    QLabel* lblOR_;
    QPushButton* cmdShowAll_;
    QTreeWidget* lvMsg_;
    QFrame* framLoading_;
    QLabel* loadingText_ = nullptr;
    QPushButton* buttons_[6] = {};  // by browser::Command
    QPushButton* cmdExit_;
    QTimer* timer1_;
    bool busy_ = false;     // a command is running: closing waits for it
    bool syncing_ = false;  // the list is being set from the logic, not clicked
};

}  // namespace doz::qt
