/*
 * Shorthand message boxes built on ShowMessage, and the text names of the button sets, icons and
 * answers used in renderings and transcripts.
 */
#include "ui/ui.h"

namespace doz::ui {

void Ui::Tell(const std::string& prompt, const std::string& title, Icon icon) {
    // Default button 1 is the box's only button, OK.
    ShowMessage(MessageBox{prompt, Buttons::OK, icon, title, 1});
}

bool Ui::AskYesNo(const std::string& prompt, const std::string& title, Icon icon, int defaultButton) {
    // Any answer but Yes gives false, including the No that is taken as the safe answer.
    return ShowMessage(MessageBox{prompt, Buttons::YesNo, icon, title, defaultButton}) == Answer::Yes;
}

std::string ButtonsText(Buttons b) {
    switch (b) {
        case Buttons::OK: return "OK";
        case Buttons::YesNo: return "Yes/No";
        case Buttons::YesNoCancel: return "Yes/No/Cancel";
    }
    // Reached only for a value outside the enum, which falls back to the OK text.
    return "OK";
}

std::string IconText(Icon i) {
    switch (i) {
        case Icon::None: return "";
        case Icon::Critical: return "Critical";
        case Icon::Question: return "Question";
        case Icon::Exclamation: return "Exclamation";
        case Icon::Information: return "Information";
    }
    return "";
}

std::string AnswerText(Answer a) {
    switch (a) {
        case Answer::OK: return "OK";
        case Answer::Yes: return "Yes";
        case Answer::No: return "No";
        case Answer::Cancel: return "Cancel";
    }
    return "OK";
}

}  // namespace doz::ui
