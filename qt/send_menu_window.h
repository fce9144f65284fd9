#pragma once
// frmEcom, "Vavore Zarezo Dizadareve": the eleven choices of the send menu, OK and
// Close, the Shift rule for choice 11 and its version frame.
#include <QDialog>
#include <array>
#include <memory>

#include "menu/send_menu.h"

class QComboBox;
class QGroupBox;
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

private:
    void OptionClicked(int index);
    void Ok();
    // Binds the logic's state: which choices are enabled and chosen, the version frame.
    void Refresh();

    menu::SendMenu menu_;
    std::array<QRadioButton*, menu::kChoices + 1> options_{};
    QGroupBox* versionFrame_ = nullptr;
    QComboBox* versions_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace doz::qt
