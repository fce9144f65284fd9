#pragma once
// The console user: each dialog is printed as "[TITLE]", its text lines, its
// choices and the answer line "> ANSWER". Answers come from a script given in
// advance (--answer, --answers-file) or, with no script, from the terminal.
// A scripted answer that does not fit is thrown as ScriptError, a missing answers file as Failure.
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_ui.h"

namespace doz::ui {

class ConsoleUi : public DialogUi {
public:
    // Standard input and output.
    ConsoleUi();
    ConsoleUi(std::istream& in, std::ostream& out);

    // Answers in the order the questions come. Once given, the terminal is
    // never read: with none left the safe answer is taken, and an answer that
    // does not fit its question fails.
    void SetAnswers(const std::vector<std::string>& answers);
    bool Scripted() const { return scripted_; }
    std::size_t Remaining() const { return answers_.Remaining(); }

    // One answer a line; a missing file is a failure.
    static std::vector<std::string> LoadAnswersFile(const std::string& path);

    // Unrecognised answers typed at the terminal before the safe answer is taken.
    static constexpr int kMaxAttempts = 3;

protected:
    std::optional<std::string> NextAnswer(const Question& question) override;
    bool AskAgain(const Question& question, std::string_view given, int attempts) override;
    void Emit(const std::string& text) override;

private:
    std::optional<std::string> ReadLine(bool hidden);

    std::istream& in_;
    std::ostream& out_;
    bool terminal_ = false;  // the input is a person at a terminal that echoes
    bool scripted_ = false;
    AnswerQueue answers_;
};

}  // namespace doz::ui
