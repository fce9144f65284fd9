/*
 * Returns the UI input box's text, or "" when the box gives no value.
 */
#include "host/input_dialog.h"

#include "ui/ui.h"

namespace doz::host {

std::string InputDialog::GetInput(const std::string& title, const std::string& prompt, const std::string& defaultText) {
    return ui_.InputBox(prompt, title, defaultText).value_or("");
}

}  // namespace doz::host
