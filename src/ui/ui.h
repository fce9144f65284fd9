#pragma once
// The Ui port: every question the module asks a person goes through here, so
// every path of the logic runs headless with a scripted user.
// Failures: the port reports none; a scripted answer that does not fit throws ScriptError.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace doz {
class Session;
}

namespace doz::ui {

enum class Buttons { OK, YesNo, YesNoCancel };
enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Answer { OK, Yes, No, Cancel };

struct MessageBox {
    std::string prompt;
    Buttons buttons = Buttons::OK;
    Icon icon = Icon::None;
    std::string title;
    int defaultButton = 1;  // 1-based, as the host's message box counts its buttons
};

// A scripted answer that does not fit its question. It is not a failure of the
// module: traps let it through so a run that lost its script stops instead of going on.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host's message box takes the application's title when none is given.
inline constexpr const char* kDefaultTitle = "orbEcom";

class Ui {
public:
    virtual ~Ui() = default;

    virtual Answer ShowMessage(const MessageBox& box) = 0;

    // An input box: nullopt when cancelled.
    virtual std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultText) = 0;

    // "Vehicle Location": "R" (at the repairer's), "C" (with the customer) or "" when undone.
    virtual std::string AskLocation() = 0;

    // "Completion Date": a date text in dd/MM/yyyy, or "" when undone. The caller checks it.
    virtual std::string AskInvoiceDate() = 0;

    // "Utilities Login": the text typed, nullopt when cancelled. The caller checks it
    // and, on a wrong password, shows its message and asks again.
    virtual std::optional<std::string> AskPassword() = 0;

    // Shows the send menu for the call and returns when the user closes it.
    virtual void ShowSendMenu(Session& session) { (void)session; }
    // The message browser and the utilities window, each modal over the send menu.
    virtual void ShowMessageBrowser(Session& session) { (void)session; }
    virtual void ShowUtilities(Session& session) { (void)session; }
    // The item send-state editor of the job ("Quote Items"), opened from the utilities.
    virtual void ShowItemEditor(Session& session) { (void)session; }
    // A message's text, read-only, under the caption (the file name).
    virtual void ShowXml(Session& session, const std::string& caption, const std::string& text) {
        (void)session;
        (void)caption;
        (void)text;
    }
    // The print preview of a rendered report (HTML) under the window title; `name` is
    // the layout's file name without extension ("r250"). Returns when the user closes it.
    virtual void ShowReport(Session& session, const std::string& title, const std::string& name,
                            const std::string& html) {
        (void)session;
        (void)title;
        (void)name;
        (void)html;
    }

    // Shorthands for the common boxes.
    void Tell(const std::string& prompt, const std::string& title = kDefaultTitle, Icon icon = Icon::None);
    bool AskYesNo(const std::string& prompt, const std::string& title, Icon icon = Icon::Question,
                  int defaultButton = 1);
};

// What a scripted or recorded dialog looked like; tests assert on these.
// Told when a date typed or picked is no date, by every host alike.
inline constexpr const char* kInvalidDate = "Invalid date entered.";

// Which of the port's dialogs was put.
enum class DialogKind { Message, Input, Location, InvoiceDate, Login, Report };

struct Dialog {
    DialogKind kind = DialogKind::Message;
    std::string title;
    std::string text;
    std::string buttons;  // "OK", "Yes/No", "Yes/No/Cancel"
    std::string icon;     // "", "Critical", "Question", "Exclamation", "Information"
    std::string answer;   // "OK", "Yes", "No", "Cancel", or the text given; "" for undone
    std::string html;     // a report's, as shown
    bool cancelled = false;
};

std::string ButtonsText(Buttons b);
std::string IconText(Icon i);
std::string AnswerText(Answer a);

}  // namespace doz::ui
