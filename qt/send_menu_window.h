#pragma once
// frmEcom, "Vavore Zarezo Dizadareve": the eleven choices of the send menu, OK and
// Close, the Shift rule for the version change and its frame.
// Failures: none reported here; the menu traps its own and tells the user.
#include <QDialog>
#include <array>
#include <memory>
#include <optional>

#include "menu/send_menu.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace doz::qt {

class SendMenuWindow : public QDialog {
    Q_OBJECT
public:
    SendMenuWindow(Session& s, QWidget* parent);
    menu::SendMenu& Logic() { return menu_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OptionClicked(menu::SendChoice choice);
    void Ok();
    // Binds the logic's state: which choices are enabled and chosen, the version frame.
    void Refresh();
    // The status line: why the greyed choice under the pointer is greyed, else why all
    // the sends are when they share one reason.
    void ShowStatus(std::optional<menu::SendChoice> pointedAt = std::nullopt);

    menu::SendMenu menu_;
    std::array<QRadioButton*, menu::kChoices + 1> options_{};  // by the choice's number
    QGroupBox* versionFrame_ = nullptr;
    QComboBox* versions_ = nullptr;
    QPushButton* ok_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace doz::qt
