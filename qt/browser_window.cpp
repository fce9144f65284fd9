/*
 * Presents the message browser logic as a modal dialog with folder options, a quote-number filter,
 * a list of message rows and a column of command buttons. Folder, filter and command actions run a
 * MessageBrowser call through Run or RunListing, which rebuild the rows from Rows() and then
 * reapply the folder, widget visibility, enabled states, the Process All caption and the selection
 * from the logic. The logic's progress callback updates a loading notice and repaints during long
 * work. busy_ holds off closing, and syncing_ stops the list's own signals from sending
 * programmatic changes back into Select. A half-second timer updates the Process All caption for
 * as long as the logic reports its timer running.
 */
#include "qt/browser_window.h"

#include <string_view>

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qt/placement.h"
#include "qt/widgets.h"
#include "qt/windows.h"

namespace doz::qt {

namespace {

// Shown alone before a listing starts; the progress callback appends counts to it as the listing
// proceeds.
constexpr const char* kLoading = "Loading. Please wait ...";

using browser::Command;
using browser::Folder;

QString Text(const std::string& text) { return QString::fromStdString(text); }

struct Column {
    const char* header;
    int twips;
};
// Widths are in twips, 1440 to the inch, and are converted to pixels with the screen's DPI. The
// Sort column keeps the logic's key, so its width is zero and it is hidden.
constexpr Column kColumns[] = {
    {"Sort", 0}, {"Message Type", 3000}, {"Quote No.", 1000}, {"Msg No", 800}, {"File Name", 2500}};

struct CommandButton {
    Command command;
    const char* name;
    const char* caption;
};
// Entries map one-to-one to buttons_ by casting Command to int, so every Command used here must
// fall inside that six-slot array. Process All starts with an empty caption because
// BuildCommandColumn and ShowCaption set its text.
constexpr CommandButton kButtons[] = {
    {Command::LoadPrint, "cmdLoadPrint", "&Load/Print"}, {Command::ProcessAll, "cmdProcessAll", ""},
    {Command::Delete, "cmdMove", "&Delete"},             {Command::Reprint, "cmdReprint", "Re-pr&int"},
    {Command::Resend, "cmdResend", "R&e-Send"},          {Command::View, "cmdView", "&View"},
};
// Stands in for the accelerator that the blinking Process All caption cannot keep.
constexpr QKeyCombination kProcessAllKey = Qt::ALT | Qt::Key_P;

// Enter in the quote filter lists; it must not press a button as well.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    return NamedButton(parent, name, caption, nullptr, false);
}

// Clears a flag however the scope is left.
struct Flag {
    // Sets the flag to false on exit rather than restoring its earlier value.
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
    bool& flag;
};

}  // namespace

// Widgets are built before Connect wires them. ShowRows runs before ShowState because ShowState
// ends in ShowSelection, which looks up the selected row by index in the list that ShowRows fills.
BrowserWindow::BrowserWindow(Session& s, QWidget* parent) : QDialog(parent), browser_(s) {
    setObjectName("frmEcomView");
    setWindowTitle("DOZ Messages");
    BuildLayout();
    Connect();
    ShowRows();
    ShowState();
    lvMsg_->setFocus();
    Place(this, QSize(900, 480));
}

void BrowserWindow::BuildLayout() {
    QGroupBox* folders = BuildFolderRow();
    QHBoxLayout* filterRow = BuildFilterRow();
    BuildLoadingFrame();
    BuildMessageList();
    QVBoxLayout* commands = BuildCommandColumn();

    auto* body = new QHBoxLayout;
    auto* listColumn = new QVBoxLayout;
    // The loading frame sits above the list in the same column and stays hidden except while work
    // is running.
    listColumn->addWidget(framLoading_);
    listColumn->addWidget(lvMsg_);
    body->addLayout(listColumn, 1);
    body->addLayout(commands);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folders);
    layout->addLayout(filterRow);
    layout->addLayout(body, 1);

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    // Fires every 500 ms once started; ShowState starts it and ShowCaption stops it, both
    // following the logic's TimerRunning.
    timer1_->setInterval(500);
}

QGroupBox* BrowserWindow::BuildFolderRow() {
    auto* folders = new QGroupBox(this);
    auto* folderRow = new QHBoxLayout(folders);
    optUnread_ = new QRadioButton("&Unread", folders);
    optUnread_->setObjectName("optUnread");
    optRead_ = new QRadioButton("&Read", folders);
    optRead_->setObjectName("optRead");
    optSent_ = new QRadioButton("&Sent", folders);
    optSent_->setObjectName("optSent");
    for (QRadioButton* o : {optUnread_, optRead_, optSent_}) folderRow->addWidget(o);
    folderRow->addStretch();
    return folders;
}

QHBoxLayout* BrowserWindow::BuildFilterRow() {
    lblQuote_ = new QLabel("&Quote No.", this);
    lblQuote_->setObjectName("lblQuote");
    txtQuote_ = new QLineEdit(this);
    txtQuote_->setObjectName("txtQuote");
    lblQuote_->setBuddy(txtQuote_);
    lblOR_ = new QLabel("OR", this);
    lblOR_->setObjectName("lblOR");
    cmdShowAll_ = Button(this, "cmdShowAll", "Show &All");
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(lblQuote_);
    filterRow->addWidget(txtQuote_);
    filterRow->addWidget(lblOR_);
    filterRow->addWidget(cmdShowAll_);
    filterRow->addStretch();
    return filterRow;
}

void BrowserWindow::BuildLoadingFrame() {
    framLoading_ = new QFrame(this);
    framLoading_->setObjectName("framLoading");
    framLoading_->setFrameShape(QFrame::Box);
    auto* loadingRow = new QHBoxLayout(framLoading_);
    loadingText_ = new QLabel(kLoading, framLoading_);
    loadingRow->addWidget(loadingText_);
    framLoading_->hide();
}

void BrowserWindow::BuildMessageList() {
    lvMsg_ = new QTreeWidget(this);
    lvMsg_->setObjectName("lvMsg");
    lvMsg_->setRootIsDecorated(false);
    lvMsg_->setUniformRowHeights(true);
    lvMsg_->setAllColumnsShowFocus(true);
    lvMsg_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMsg_->setColumnCount(std::size(kColumns));
    QStringList headers;
    for (const Column& c : kColumns) headers << c.header;
    lvMsg_->setHeaderLabels(headers);
    // Clicking a header to re-sort would break the link between row positions and the indexes
    // passed to Select.
    lvMsg_->header()->setSectionsClickable(false);  // the logic's key orders the rows
    const int dpi = logicalDpiX();
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        lvMsg_->setColumnWidth(i, kColumns[i].twips * dpi / 1440);
    lvMsg_->setColumnHidden(0, true);
}

QVBoxLayout* BrowserWindow::BuildCommandColumn() {
    auto* commands = new QVBoxLayout;
    for (const CommandButton& c : kButtons) {
        // The same slot is filled here and read back by ConnectCommands, ShowState and
        // ShowCaption.
        buttons_[static_cast<int>(c.command)] = Button(this, c.name, c.caption);
        commands->addWidget(buttons_[static_cast<int>(c.command)]);
    }
    // The caption blinks; the button keeps the width of its full text.
    QPushButton* processAll = buttons_[static_cast<int>(Command::ProcessAll)];
    processAll->setText(browser::kProcessAllCaption);
    // The size hint is measured while the full caption is shown, so the shorter blinking captions
    // cannot shrink the button.
    processAll->setMinimumSize(processAll->sizeHint());
    commands->addStretch();
    // Exit is not in kButtons; it sits below the stretch and its visibility is never changed by
    // ShowState.
    cmdExit_ = Button(this, "cmdExit", "E&xit");
    commands->addWidget(cmdExit_);
    return commands;
}

void BrowserWindow::Connect() {
    FollowProgress();
    connect(timer1_, &QTimer::timeout, this, [this] { Tick(); });
    ConnectFolders();
    ConnectList();
    ConnectCommands();
}

void BrowserWindow::FollowProgress() {
    // Long work says how far it has come and keeps the window painted; clicks wait.
    browser_.SetProgress([this](const char* work, std::size_t done, std::size_t total) {
        // Only the "Loading" work is treated as a listing; any other work name is reported as
        // message processing.
        const bool listing = std::string_view(work) == "Loading";
        // A listing repaints only every 50th row and on the last one. For example, with a total of
        // 130, done values of 50, 100 and 130 update the text, while 120 returns early.
        if (listing && done % 50 != 0 && done != total) return;
        loadingText_->setText(listing ? QString(kLoading) + QString(" %1 / %2").arg(done).arg(total)
                                      : QString("Processing message %1 of %2 ...").arg(done + 1).arg(total));
        framLoading_->show();
        // Process All set its caption and stopped the blink: shown once per message.
        if (!listing) ShowCaption();
        // Repaints without handling clicks or keys, so no second command can start in the middle
        // of this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void BrowserWindow::ConnectFolders() {
    connect(optUnread_, &QRadioButton::clicked, this, [this] {
        // Unread uses RunListing, so the loading notice is painted before the listing holds the
        // thread. Read and Sent go through plain Run and move the focus to the quote box instead
        // of the list.
        RunListing([this] { browser_.ShowFolder(Folder::Unread); });
        lvMsg_->setFocus();
    });
    for (auto [option, folder] : {std::pair{optRead_, Folder::Read}, std::pair{optSent_, Folder::Sent}}) {
        // The init-capture copies the folder into the outer lambda. The inner [&] lambda refers to
        // that copy, which is safe because Run calls it synchronously.
        connect(option, &QRadioButton::clicked, this, [this, folder = folder] {
            Run([&] { browser_.ShowFolder(folder); });
            txtQuote_->setFocus();
        });
    }
    // Routes Enter, Return and Tab in the quote box to eventFilter, which applies the filter.
    txtQuote_->installEventFilter(this);
    connect(cmdShowAll_, &QPushButton::clicked, this, [this] {
        // The text is cleared before the listing, so the filter box no longer shows a quote that
        // Show All has dropped.
        txtQuote_->clear();
        RunListing([this] { browser_.ShowAll(); });
        lvMsg_->setFocus();
    });
}

void BrowserWindow::ConnectList() {
    connect(lvMsg_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Signals raised while ShowRows or ShowSelection set the list are ignored, as is the null
        // item that clear() reports.
        if (syncing_ || !item) return;
        const int index = lvMsg_->indexOfTopLevelItem(item);
        // Holds off closing while Select runs. Only ShowState follows, not ShowRows, because a
        // selection change keeps the same rows.
        Flag busy(busy_);
        browser_.Select(index);
        ShowState();
    });
    // Enter on a row is Load/Print, where the folder offers it.
    OpenOnEnter(lvMsg_, [this] {
        QPushButton* load = buttons_[static_cast<int>(Command::LoadPrint)];
        if (load->isVisible() && load->isEnabled()) load->click();
    });
}

void BrowserWindow::ConnectCommands() {
    // Pairs each command with the MessageBrowser member it calls, so one loop can connect all six
    // buttons.
    const std::pair<Command, void (browser::MessageBrowser::*)()> actions[] = {
        {Command::LoadPrint, &browser::MessageBrowser::LoadPrint},
        {Command::ProcessAll, &browser::MessageBrowser::ProcessAll},
        {Command::Delete, &browser::MessageBrowser::Delete},
        {Command::Reprint, &browser::MessageBrowser::Reprint},
        {Command::Resend, &browser::MessageBrowser::Resend},
        {Command::View, &browser::MessageBrowser::View},
    };
    for (auto [command, action] : actions) {
        connect(buttons_[static_cast<int>(command)], &QPushButton::clicked, this, [this, command, action] {
            // Only Load/Print and View move the focus to the list, both before the command runs
            // and again after Run has redrawn the rows.
            if (command == Command::LoadPrint || command == Command::View) lvMsg_->setFocus();
            Run([&] { (browser_.*action)(); });
            if (command == Command::LoadPrint || command == Command::View) lvMsg_->setFocus();
        });
    }
    // The blinking caption cannot carry its accelerator: a shortcut of the window does.
    QPushButton* processAll = buttons_[static_cast<int>(Command::ProcessAll)];
    auto* processAllKey = new QShortcut(QKeySequence(kProcessAllKey), this);
    processAllKey->setObjectName("keyProcessAll");
    connect(processAllKey, &QShortcut::activated, this, [processAll] {
        // The same visibility and enabled checks a real click would need, so the key cannot run
        // Process All where the folder hides or disables it.
        if (processAll->isVisible() && processAll->isEnabled()) processAll->click();
    });
    // Goes through the overridden reject, so Exit does nothing while a command is running.
    connect(cmdExit_, &QPushButton::clicked, this, [this] { reject(); });
}

template <class Body>
void BrowserWindow::Run(Body&& command) {
    {
        Flag busy(busy_);
        command();
    }
    // Hides the notice that RunListing or the progress callback may have shown.
    framLoading_->hide();
    ShowRows();
    ShowState();
}

template <class Body>
void BrowserWindow::RunListing(Body&& command) {
    // Resets any counts left by an earlier progress report.
    loadingText_->setText(kLoading);
    framLoading_->show();
    // Painted before the listing holds the thread; clicks meanwhile are not taken.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Run(std::forward<Body>(command));
}

bool BrowserWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtQuote_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            // The text is copied before the listing runs. Returning true consumes Enter and Return
            // so they go no further, while Tab returns false and moves the focus on.
            const std::string text = txtQuote_->text().toStdString();
            RunListing([&] { browser_.EnterFilter(text); });
            // Tab goes on to the next control; Enter stays here.
            return key != Qt::Key_Tab;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BrowserWindow::reject() {
    // Escape, the Exit button and closing the window reach here. While busy_ is set, the request
    // is dropped rather than queued.
    if (!busy_) QDialog::reject();
}

void BrowserWindow::ShowRows() {
    // clear() and addTopLevelItems raise currentItemChanged, and syncing_ keeps those signals out
    // of Select.
    syncing_ = true;
    lvMsg_->clear();
    QList<QTreeWidgetItem*> items;
    // Rows are added in one batch rather than one at a time.
    items.reserve(static_cast<qsizetype>(browser_.Rows().size()));
    for (const browser::MessageRow& r : browser_.Rows()) {
        auto* item = new QTreeWidgetItem(
            QStringList{Text(r.sortKey), Text(r.type), Text(r.quoteNo), Text(r.messageNo), Text(r.fileName)});
        // A column narrower than its text cuts it short: the whole is a hover away.
        for (int c = 1; c < item->columnCount(); ++c) item->setToolTip(c, item->text(c));
        items.append(item);
    }
    lvMsg_->addTopLevelItems(items);
    syncing_ = false;
}

void BrowserWindow::ShowSelection() {
    syncing_ = true;
    const int selected = browser_.Selected();
    // A negative index, or one past the last row (for which topLevelItem returns null), clears the
    // current item and the selection.
    if (QTreeWidgetItem* item = selected >= 0 ? lvMsg_->topLevelItem(selected) : nullptr) {
        lvMsg_->setCurrentItem(item);
        lvMsg_->scrollToItem(item);
    } else {
        lvMsg_->setCurrentItem(nullptr);
        lvMsg_->clearSelection();
    }
    syncing_ = false;
}

void BrowserWindow::ShowState() {
    const Folder folder = browser_.CurrentFolder();
    optUnread_->setChecked(folder == Folder::Unread);
    optRead_->setChecked(folder == Folder::Read);
    optSent_->setChecked(folder == Folder::Sent);
    const bool filter = browser_.FilterVisible();
    // The label, box, OR and Show All appear or disappear together as the logic says.
    for (QWidget* w : std::initializer_list<QWidget*>{lblQuote_, txtQuote_, lblOR_, cmdShowAll_}) w->setVisible(filter);
    for (const CommandButton& c : kButtons) {
        QPushButton* b = buttons_[static_cast<int>(c.command)];
        b->setVisible(browser_.Visible(c.command));
        b->setEnabled(browser_.Enabled(c.command));
    }
    ShowCaption();
    // Starts the timer only when it is not already running, so each call does not restart the 500
    // ms interval.
    if (browser_.TimerRunning() && !timer1_->isActive()) timer1_->start();
    ShowSelection();
}

void BrowserWindow::ShowCaption() {
    buttons_[static_cast<int>(Command::ProcessAll)]->setText(Text(browser_.ProcessAllCaption()));
    // Stopping here, after each caption update, halts the blink as soon as the logic reports its
    // timer stopped.
    if (!browser_.TimerRunning()) timer1_->stop();
}

void BrowserWindow::Tick() {
    // The logic advances its caption state and the button shows the result.
    browser_.TimerTick();
    ShowCaption();
}

void ShowBrowserWindow(Session& s, QWidget* parent) {
    // The window lives on the stack, and exec blocks until it is closed.
    BrowserWindow window(s, parent);
    window.exec();
}

}  // namespace doz::qt
