/*
 * Shared core of text-answered dialogs: each Ui call becomes a Question, and Put renders it and
 * pulls answer texts from the subclass's NextAnswer until ReadReply accepts one. When the source
 * gives none or AskAgain declines, Put falls back to SafeReply. Every question and its answer are
 * appended both to a console-format text and to a transcript of Dialog records, with secret
 * answers masked. AnswerQueue holds answers given in advance and hands back a nullopt entry as the
 * cancel marker.
 */
#include "ui/dialog_ui.h"

#include "core/failure.h"
#include "core/picture.h"
#include "core/text.h"

namespace doz::ui {

namespace {

// Stands in for any secret answer, both in the console text and in the transcript.
constexpr const char* kMasked = "********";

bool Is(const Question& q, DialogKind kind) { return q.dialog.kind == kind; }

bool IsCancelMarker(std::string_view text) { return EqualsIgnoreCase(Trim(text), kCancelAnswer); }

// A control caption without its access-key marker: "&Password:" reads "Password:".
std::string WithoutAccessKey(std::string_view caption) {
    std::string r;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // A trailing '&' with nothing after it is kept, and "&&" gives a single '&'.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        r += caption[i];
    }
    return r;
}

// Message texts break lines with CR LF, LF or CR.
std::vector<std::string> Lines(std::string_view text) {
    // Starts with one empty line, so empty text gives one empty line: "a\r\nb\n" gives "a", "b"
    // and "".
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break, while CR CR counts as two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

std::optional<Answer> ReadButton(Buttons buttons, std::string_view text) {
    const std::string t = ToLower(Trim(text));
    // An OK-only box accepts only "ok", so a y or n answer does not fit there.
    if (buttons == Buttons::OK) return t == "ok" ? std::optional(Answer::OK) : std::nullopt;
    if (t == "yes" || t == "y") return Answer::Yes;
    if (t == "no" || t == "n") return Answer::No;
    // The cancel marker is compared after lowering, so "<CANCEL>" is also taken as Cancel.
    if (buttons == Buttons::YesNoCancel && (t == "cancel" || t == "c" || t == kCancelAnswer)) return Answer::Cancel;
    return std::nullopt;
}

std::string ShownAnswer(const Question& q, const Reply& r) {
    // Message answers show as their button name and secret prompts as the mask; an empty prompt
    // answer shows as "(empty)" for an input box and as "Undo" for the location and date prompts.
    if (Is(q, DialogKind::Message)) return AnswerText(r.button);
    if (r.cancelled) return "Cancel";
    if (q.secret) return kMasked;
    if (r.text.empty()) return Is(q, DialogKind::Input) ? "(empty)" : "Undo";
    return r.text;
}

Question Prompt(DialogKind kind, std::string title, std::string text, std::string buttons,
                std::string choices) {
    Question q;
    q.dialog.kind = kind;
    q.dialog.title = std::move(title);
    q.dialog.text = std::move(text);
    q.dialog.buttons = std::move(buttons);
    q.choices = std::move(choices);
    return q;
}

}  // namespace

Question MessageQuestion(const MessageBox& box) {
    Question q = Prompt(DialogKind::Message, box.title.empty() ? kDefaultTitle : box.title, box.prompt,
                        ButtonsText(box.buttons), box.buttons == Buttons::OK ? "" : ButtonsText(box.buttons));
    q.dialog.icon = IconText(box.icon);
    q.buttons = box.buttons;
    return q;
}

Question InputQuestion(const std::string& prompt, const std::string& title, const std::string& defaultText) {
    Question q = Prompt(DialogKind::Input, title.empty() ? kDefaultTitle : title, prompt, "OK/Cancel",
                        std::string("text / ") + kCancelAnswer + " = Cancel");
    q.defaultText = defaultText;
    return q;
}

Question LocationQuestion() {
    return Prompt(DialogKind::Location, "Vehicle Location", kLocationPrompt, "Close/Undo",
                  "R = Repairer / C = Customer / empty = Undo");
}

Question InvoiceDateQuestion() {
    return Prompt(DialogKind::InvoiceDate, "Completion Date", "", "Close/Undo", "dd/MM/yyyy / empty = Undo");
}

Question LoginQuestion() {
    Question q = Prompt(DialogKind::Login, "Utilities Login", WithoutAccessKey("&Password:"), "OK/Cancel",
                        std::string("password / ") + kCancelAnswer + " = Cancel");
    q.secret = true;
    return q;
}

std::optional<Reply> ReadReply(const Question& q, std::string_view text) {
    Reply r;
    if (Is(q, DialogKind::Message)) {
        const auto button = ReadButton(q.buttons, text);
        if (!button) return std::nullopt;
        r.button = *button;
    } else if (Is(q, DialogKind::Location)) {
        // "r", "repairer", "c" and "customer" are accepted in any case, while empty, "undo" and
        // the cancel marker leave the text empty, which means undone.
        const std::string t = ToLower(Trim(text));
        if (t == "r" || t == "repairer")
            r.text = "R";
        else if (t == "c" || t == "customer")
            r.text = "C";
        else if (!t.empty() && t != "undo" && t != kCancelAnswer)
            return std::nullopt;
    } else if (IsCancelMarker(text)) {
        // The marker cancels only input and login prompts, so for the date prompt it leaves an
        // empty text, meaning undone.
        r.cancelled = Is(q, DialogKind::Input) || Is(q, DialogKind::Login);
    } else {
        // Only an empty answer takes the default, and the text is not trimmed: with the default
        // "5", "" gives "5" but " " stays " ".
        r.text = text.empty() ? q.defaultText : std::string(text);
    }
    return r;
}

Reply SafeReply(const Question& q) {
    Reply r;
    if (Is(q, DialogKind::Message))
        r.button = q.buttons == Buttons::YesNo ? Answer::No
                   : q.buttons == Buttons::YesNoCancel ? Answer::Cancel
                                                       : Answer::OK;
    else
        r.cancelled = Is(q, DialogKind::Input) || Is(q, DialogKind::Login);
    return r;
}

std::string RenderChoices(const Question& q) { return q.choices.empty() ? "" : "(" + q.choices + ")\n"; }

std::string RenderQuestion(const Question& q) {
    std::string s = "[" + q.dialog.title + "]\n";
    if (!q.dialog.text.empty())
        for (const std::string& line : Lines(q.dialog.text)) s += line + "\n";
    if (!q.defaultText.empty()) s += "(default: " + q.defaultText + ")\n";
    return s + RenderChoices(q);
}

std::string RenderAnswer(const Question& q, const Reply& r, bool noAnswerGiven) {
    // When the safe answer was taken, a message box still shows which button that was, while a
    // prompt shows only the note.
    if (!noAnswerGiven) return "> " + ShownAnswer(q, r) + "\n";
    if (Is(q, DialogKind::Message)) return "> " + AnswerText(r.button) + " (no answer given)\n";
    return "> (no answer given)\n";
}

AnswerQueue::AnswerQueue(std::vector<std::optional<std::string>> answers)
    : answers_(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end())) {}

void AnswerQueue::Add(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }

std::optional<std::string> AnswerQueue::Next() {
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> a = std::move(answers_.front());
    answers_.pop_front();
    // A nullopt entry comes back as the cancel marker, which ReadReply reads as Cancel for input
    // and login prompts.
    return a ? std::move(*a) : std::string(kCancelAnswer);
}

void DialogUi::FailScriptedAnswer(const Question& q, std::string_view given) {
    std::string question = "[" + q.dialog.title + "]";
    // Empty text lines are skipped, so the error message stays on one line.
    for (const std::string& line : Lines(q.dialog.text))
        if (!line.empty()) question += " " + line;
    if (!q.choices.empty()) question += " (" + q.choices + ")";
    throw ScriptError("The scripted answer \"" + std::string(given) + "\" does not fit the question " + question);
}

Reply DialogUi::Put(const Question& q) {
    const std::string asked = RenderQuestion(q);
    // The rendering is stored before it is emitted, so the console text and the subclass get the
    // same characters in the same order.
    text_ += asked;
    Emit(asked);

    Reply reply;
    bool noAnswerGiven = false;
    // OK-only message boxes take no answer: the reply keeps its default OK and shows as "> OK".
    if (!(Is(q, DialogKind::Message) && q.buttons == Buttons::OK)) {
        for (int attempts = 0;;) {
            // A fitting answer ends the loop; an unfit one adds an attempt and lets AskAgain
            // decide whether to read again. No answer, or a refusal from AskAgain, takes the safe
            // reply.
            const std::optional<std::string> given = NextAnswer(q);
            if (given) {
                if (const auto r = ReadReply(q, *given)) {
                    reply = *r;
                    break;
                }
                if (AskAgain(q, *given, ++attempts)) continue;
            }
            reply = SafeReply(q);
            noAnswerGiven = true;
            break;
        }
    }

    const std::string answered = RenderAnswer(q, reply, noAnswerGiven);
    text_ += answered;
    Emit(answered);

    // The recorded dialog copies the question's: a cancelled prompt keeps an empty answer, and a
    // secret one stores the mask, never the text.
    Dialog d = q.dialog;
    d.cancelled = reply.cancelled;
    if (Is(q, DialogKind::Message))
        d.answer = AnswerText(reply.button);
    else if (!reply.cancelled)
        d.answer = q.secret ? kMasked : reply.text;
    transcript_.push_back(std::move(d));
    return reply;
}

Answer DialogUi::ShowMessage(const MessageBox& box) { return Put(MessageQuestion(box)).button; }

// A report is recorded in both transcripts but is not emitted, and it takes no answer.
void DialogUi::NoteReport(const std::string& title, const std::string& name, const std::string& html) {
    text_ += "[" + title + "] " + name + "\n";
    Dialog d;
    d.kind = DialogKind::Report;
    d.title = title;
    d.text = name;
    d.html = html;
    transcript_.push_back(std::move(d));
}

std::optional<std::string> DialogUi::InputBox(const std::string& prompt, const std::string& title,
                                              const std::string& defaultText) {
    Reply r = Put(InputQuestion(prompt, title, defaultText));
    if (r.cancelled) return std::nullopt;
    return std::move(r.text);
}

std::string DialogUi::AskLocation() { return Put(LocationQuestion()).text; }

std::string DialogUi::AskInvoiceDate() {
    // The box keeps the focus until it holds a date or nothing (undone).
    for (;;) {
        // Asked again until the text is empty or parses as a date, and each bad text adds an
        // "Invalid date entered." box; a source that runs dry gives the empty safe reply, which
        // ends the loop.
        std::string text = Put(InvoiceDateQuestion()).text;
        if (text.empty() || ParseDate(text)) return text;
        // This box is OK-only and uses no answer, so a script lists the next date straight after a
        // bad one.
        ShowMessage({kInvalidDate, Buttons::OK, Icon::Information, "", 1});
    }
}

std::optional<std::string> DialogUi::AskPassword() {
    Reply r = Put(LoginQuestion());
    if (r.cancelled) return std::nullopt;
    return std::move(r.text);
}

}  // namespace doz::ui
