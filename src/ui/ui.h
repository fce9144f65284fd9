#pragma once
// The Ui port: every question the module asks a person goes through here, so
// every path of the logic runs headless with a scripted user.
// Failures: none; a cancel is an answer, and a scripted answer that does not fit throws ScriptError.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

    // A report the host's windows were asked to show; a Ui that keeps a transcript keeps it.
    virtual void NoteReport(const std::string& title, const std::string& name, const std::string& html) {
        (void)title;
        (void)name;
        (void)html;
    }

    // Shorthands for the common boxes.
    void Tell(const std::string& prompt, const std::string& title = kDefaultTitle, Icon icon = Icon::None);
    bool AskYesNo(const std::string& prompt, const std::string& title, Icon icon = Icon::Question,
                  int defaultButton = 1);
};

// Told when a date typed or picked is no date, by every host alike.
inline constexpr const char* kInvalidDate = "Invalid date entered.";
// The vehicle-location question, on the console and at the desktop.
inline constexpr const char* kLocationPrompt = "Where is the car currently located ?";

// Which of the port's dialogs was put.
enum class DialogKind { Message, Input, Location, InvoiceDate, Login, Report };

// What a scripted or recorded dialog looked like; tests assert on these.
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
