#pragma once
// The host's input dialog: one line of text from the user.
// Nothing is thrown: a cancelled dialog gives "".
#include <string>

namespace doz::ui {
class Ui;
}

namespace doz::host {

class InputDialog {
public:
    explicit InputDialog(ui::Ui& ui) : ui_(ui) {}

    // The text entered; "" when cancelled. An empty title takes the application's.
    std::string GetInput(const std::string& title, const std::string& prompt, const std::string& defaultText);

private:
    ui::Ui& ui_;
};

}  // namespace doz::host
