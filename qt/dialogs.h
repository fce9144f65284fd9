#pragma once
// The small modal dialogs behind the Ui port's questions: the utilities login, the
// vehicle location, the completion date and the calendar it drops down.
// Failures: none; a completion date that is no date is refused in a message box.
#include <QComboBox>
#include <QDialog>
#include <string>

class QCalendarWidget;
class QLineEdit;
class QPushButton;

namespace doz::ui {
class Ui;
}

namespace doz::qt {

// "Utilities Login" (frmLogin). Only collects the text; the caller checks it.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // `text` fills the box wholly selected: a refused password is shown again that way.
    explicit LoginDialog(const QString& text, QWidget* parent = nullptr);
    std::string Password() const;

private:
    QLineEdit* password_;
};

// "Vehicle Location" (frmLocation): "R", "C", or "" when undone.
class LocationDialog : public QDialog {
    Q_OBJECT
public:
    explicit LocationDialog(QWidget* parent = nullptr);
    std::string Answer() const { return answer_; }

private:
    std::string answer_ = "R";
};

// The calendar the completion-date box drops down (frmDatePicker).
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    // Opens on the date in `text`, today's when it is not one.
    explicit DatePickerDialog(const std::string& text, QWidget* parent = nullptr);
    // The date clicked as the box writes it; "" until one is.
    std::string Picked() const { return picked_; }

private:
    QCalendarWidget* calendar_;
    std::string picked_;
};

// An editable date box whose drop-down opens the calendar instead of a list.
class DateBox : public QComboBox {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);
    void showPopup() override;
};

// "Completion Date" (frmInvDate): a date text as typed or picked, or "" when undone.
class InvoiceDateDialog : public QDialog {
    Q_OBJECT
public:
    // `ui` shows the refusal of a text that is not a date.
    explicit InvoiceDateDialog(ui::Ui& ui, QWidget* parent = nullptr);
    std::string Answer() const { return answer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the box's text as the answer; a text that is not a date is refused, the
    // focus staying in the box.
    bool LeaveBox();
    void CheckAfterLeaving();

    ui::Ui& ui_;
    DateBox* box_;
    QPushButton* undo_;
    std::string answer_;
    bool checking_ = false;  // one refusal at a time, whichever way the box was left
};

}  // namespace doz::qt
