#pragma once
// What the console and the scripted user share: each dialog becomes a question
// with a console rendering, an answer text is read against it in one place,
// and an exhausted source takes the safe answer. The two Ui classes only say
// where answer texts come from and where the rendering goes.
// A scripted answer that does not fit is thrown as ScriptError; a source out of answers gives the
// safe answer.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace doz::ui {

// The marker for a cancelled input box or password prompt in a list of answers.
inline constexpr const char* kCancelAnswer = "<cancel>";

// A dialog as it is put to someone who answers in text.
struct Question {
    Dialog dialog;                   // kind, title, text, buttons, icon; no answer yet
    Buttons buttons = Buttons::OK;   // message boxes only
    std::string choices;             // the choices line, without its parentheses
    std::string defaultText;         // input boxes only
    bool secret = false;             // the answer is never shown
};

// One answer as the dialog would hand it back.
struct Reply {
    Answer button = Answer::OK;  // message boxes
    std::string text;            // prompts
    bool cancelled = false;      // input box or password prompt cancelled
};

Question MessageQuestion(const MessageBox& box);
Question InputQuestion(const std::string& prompt, const std::string& title, const std::string& defaultText);
Question LocationQuestion();
Question InvoiceDateQuestion();
Question LoginQuestion();

// Reads an answer text (ignoring case; y, n and c will do): nullopt when it does not fit.
std::optional<Reply> ReadReply(const Question& question, std::string_view text);
// No for Yes/No, Cancel for Yes/No/Cancel, undone or cancelled for prompts.
Reply SafeReply(const Question& question);

// The console rendering: "[TITLE]", the text lines, the choices line.
std::string RenderQuestion(const Question& question);
std::string RenderChoices(const Question& question);
// "> ANSWER", with " (no answer given)" when the safe answer was taken.
std::string RenderAnswer(const Question& question, const Reply& reply, bool noAnswerGiven);

// Answers given in advance, taken in the order the questions come.
class AnswerQueue {
public:
    AnswerQueue() = default;
    explicit AnswerQueue(std::vector<std::optional<std::string>> answers);
    void Add(std::optional<std::string> answer);
    // nullopt when none is left; a cancelled answer comes back as kCancelAnswer.
    std::optional<std::string> Next();
    std::size_t Remaining() const { return answers_.size(); }

private:
    std::deque<std::optional<std::string>> answers_;
};

class DialogUi : public Ui {
public:
    Answer ShowMessage(const MessageBox& box) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::string AskLocation() override;
    std::string AskInvoiceDate() override;
    std::optional<std::string> AskPassword() override;
    // Kept in the transcript by its layout's name.
    void ShowReport(Session& session, const std::string& title, const std::string& name,
                    const std::string& html) override;

    // Every dialog so far; a password shows as asterisks.
    const std::vector<Dialog>& Transcript() const { return transcript_; }
    // The same in the console format.
    const std::string& TranscriptText() const { return text_; }

protected:
    // The next answer text; nullopt when there is none left.
    virtual std::optional<std::string> NextAnswer(const Question& question) = 0;
    // An answer that does not fit the question: true to ask again, false to
    // take the safe answer. May throw instead.
    virtual bool AskAgain(const Question& question, std::string_view given, int attempts) = 0;
    // Rendered text as the dialog goes along.
    virtual void Emit(const std::string& text) { (void)text; }

    // A scripted answer that does not fit its question stops the run.
    [[noreturn]] static void FailScriptedAnswer(const Question& question, std::string_view given);

private:
    Reply Put(const Question& question);

    std::vector<Dialog> transcript_;
    std::string text_;
};

}  // namespace doz::ui
