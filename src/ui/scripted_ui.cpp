/*
 * A test user for DialogUi: answers come only from its queue, and any answer that does not fit
 * throws ScriptError.
 */
#include "ui/scripted_ui.h"

namespace doz::ui {

ScriptedUi::ScriptedUi(std::vector<std::optional<std::string>> answers) : answers_(std::move(answers)) {}

std::optional<std::string> ScriptedUi::NextAnswer(const Question& /*question*/) { return answers_.Next(); }

bool ScriptedUi::AskAgain(const Question& question, std::string_view given, int /*attempts*/) {
    FailScriptedAnswer(question, given);
}

}  // namespace doz::ui
