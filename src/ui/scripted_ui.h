#pragma once
// A user that answers from a list, for tests: every dialog is recorded, an
// answer that does not fit its question fails at once, and when the list runs
// out the safe answer is taken.
// That failure is a ScriptError, which traps let through.
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_ui.h"

namespace doz::ui {

class ScriptedUi : public DialogUi {
public:
    // "Yes", "No", "Cancel", or the text for a prompt; std::nullopt (or
    // "<cancel>") cancels an input box or the password prompt. Boxes with only
    // an OK button take no answer.
    explicit ScriptedUi(std::vector<std::optional<std::string>> answers = {});

    void AddAnswer(std::optional<std::string> answer) { answers_.Add(std::move(answer)); }
    std::size_t Remaining() const { return answers_.Remaining(); }

protected:
    std::optional<std::string> NextAnswer(const Question& question) override;
    bool AskAgain(const Question& question, std::string_view given, int attempts) override;

private:
    AnswerQueue answers_;
};

}  // namespace doz::ui
