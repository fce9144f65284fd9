/*
 * Provides the small modal dialogs that collect answers: a password, a repairer-or-customer
 * choice, and a completion date. The completion date is typed into, or picked from, a frameless
 * calendar that a date combo box drops down in place of its list. Each dialog stores its answer,
 * and callers read it through an accessor once exec returns. InvoiceDateDialog checks its text
 * with ParseDate when the box loses focus or Close is pressed, and refuses text that is not a date
 * through the Ui port's message box.
 */
#include "qt/dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDate>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/date_picker.h"
#include "core/clock.h"
#include "core/picture.h"
#include "ui/ui.h"
#include "qt/placement.h"
#include "qt/widgets.h"

namespace doz::qt {

namespace {

QPushButton* AddButton(QHBoxLayout* row, QWidget* owner, const char* name, const char* caption) {
    return NamedButton(owner, name, caption, row);
}

}  // namespace

LoginDialog::LoginDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName("frmLogin");
    setWindowTitle("Utilities Login");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    password_ = new QLineEdit(this);
    password_->setObjectName("txtPassword");
    password_->setEchoMode(QLineEdit::Password);
    form->addRow("&Password:", password_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* ok = AddButton(buttons, this, "cmdOK", "OK");
    // The default button means Enter in the password box accepts the dialog.
    ok->setDefault(true);
    QPushButton* cancel = AddButton(buttons, this, "cmdCancel", "Cancel");
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    password_->setText(text);
    // The text is fully selected, so typing replaces a refused password instead of appending to
    // it.
    password_->selectAll();
    password_->setFocus();
    Place(this);
}

std::string LoginDialog::Password() const { return password_->text().toStdString(); }

LocationDialog::LocationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmLocation");
    setWindowTitle("Vehicle Location");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ui::kLocationPrompt, this));
    auto* repairer = new QRadioButton("&Repairer", this);
    repairer->setObjectName("OptNormal");
    // Checked before the toggled signals are connected, so the initial "R" comes from answer_'s
    // initializer rather than a signal.
    repairer->setChecked(true);
    auto* customer = new QRadioButton("&Customer", this);
    customer->setObjectName("optDOZ");
    auto* group = new QButtonGroup(this);
    group->addButton(repairer);
    group->addButton(customer);
    layout->addWidget(repairer);
    layout->addWidget(customer);
    connect(repairer, &QRadioButton::toggled, this, [this](bool on) {
        if (on) answer_ = "R";
    });
    connect(customer, &QRadioButton::toggled, this, [this](bool on) {
        if (on) answer_ = "C";
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* close = AddButton(buttons, this, "cmdClose", "Cl&ose");
    close->setDefault(true);
    QPushButton* undo = AddButton(buttons, this, "cmdUndo", "&Undo");
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Closing the window any other way undoes too: no answer is safer than a guessed one.
    connect(this, &QDialog::rejected, this, [this] { answer_.clear(); });
    connect(undo, &QPushButton::clicked, this, &QDialog::reject);
    Place(this);
}

DatePickerDialog::DatePickerDialog(const std::string& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("frmDatePicker");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog takes exactly the calendar's size, since the layout has no margins.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName("mv1");
    const DateTime date = browser::PickerDate(text, LocalNow());
    calendar_->setSelectedDate(QDate(date.year, date.month, date.day));
    layout->addWidget(calendar_);
    const auto pick = [this](QDate d) {
        // The time fields are zero because only the day is picked; PickedText turns it into the
        // box's text.
        picked_ = browser::PickedText(DateTime{d.year(), d.month(), d.day(), 0, 0, 0});
        accept();
    };
    connect(calendar_, &QCalendarWidget::clicked, this, pick);
    // A single click and activation (Enter or double-click) both pick a date and close the
    // calendar.
    connect(calendar_, &QCalendarWidget::activated, this, pick);
    calendar_->setFocus();
}

DateBox::DateBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Typed dates are not added to the combo's list, which stays empty because the calendar
    // replaces it.
    setInsertPolicy(QComboBox::NoInsert);
}

void DateBox::showPopup() {
    DatePickerDialog picker(currentText().toStdString(), this);
    // Placed just under the box's bottom-left corner, then KeepInside keeps it on screen.
    picker.move(mapToGlobal(QPoint(0, height())));
    KeepInside(&picker);
    // Escaping or closing the calendar without a pick leaves the typed text unchanged.
    if (picker.exec() == QDialog::Accepted) setEditText(QString::fromStdString(picker.Picked()));
}

InvoiceDateDialog::InvoiceDateDialog(ui::Ui& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    setObjectName("frmInvDate");
    setWindowTitle("Completion Date");
    auto* layout = new QVBoxLayout(this);
    box_ = new DateBox(this);
    box_->setObjectName("cbCompDate");
    // The line edit hands its focus to the box, so the box is the one that gets and loses it.
    box_->installEventFilter(this);
    // The window's caption alone is easily missed: say what the date is.
    auto* label = new QLabel("&Date the repairs were completed (dd/mm/yyyy):", this);
    label->setBuddy(box_);
    layout->addWidget(label);
    layout->addWidget(box_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* close = AddButton(buttons, this, "cmdClose", "&Close");
    close->setDefault(true);
    undo_ = AddButton(buttons, this, "cmdUndo", "&Undo");
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] {
        // Close accepts only when the text is empty or a date. Otherwise LeaveBox has already
        // shown the refusal and kept the focus in the box.
        if (LeaveBox()) accept();
    });
    // Undo, Escape and closing the window all reject, and each of them empties the answer.
    connect(this, &QDialog::rejected, this, [this] { answer_.clear(); });
    connect(undo_, &QPushButton::clicked, this, &QDialog::reject);
    box_->setFocus();
    Place(this);
}

bool InvoiceDateDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_) {
        if (event->type() == QEvent::FocusIn) {
            // After the click that brought the focus, which would place the cursor.
            QTimer::singleShot(0, box_->lineEdit(), &QLineEdit::selectAll);
        } else if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Another window coming up (the calendar, a message) is not leaving the box;
            // Undo throws the text away, so it is not checked on the way there. The check
            // waits for the focus to settle: a message box cannot come up halfway through.
            const bool leaving = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
            // A check is queued only when the focus is leaving to something other than Undo.
            if (leaving && QApplication::focusWidget() != undo_)
                QTimer::singleShot(0, this, &InvoiceDateDialog::CheckAfterLeaving);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void InvoiceDateDialog::CheckAfterLeaving() {
    // The dialog may have closed before the queued check runs; a hidden dialog is not checked.
    if (isVisible()) LeaveBox();
}

bool InvoiceDateDialog::LeaveBox() {
    // While a refusal is showing, any other path into LeaveBox returns false without a second
    // message.
    if (checking_) return false;
    const std::string text = box_->currentText().toStdString();
    // Empty text is accepted and becomes an empty answer, the same as undoing. Only non-empty text
    // that ParseDate rejects is refused.
    if (!text.empty() && !ParseDate(text)) {
        checking_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{checking_};
        ui_.ShowMessage({ui::kInvalidDate, ui::Buttons::OK, ui::Icon::Information, "", 1});
        box_->setFocus();
        // Reselects the bad text so the next keystroke replaces it.
        box_->lineEdit()->selectAll();
        return false;
    }
    answer_ = text;
    return true;
}

}  // namespace doz::qt
