#pragma once
// The send menu's logic, without a window: the eleven choices, which of them the
// job allows, and what each does. A window or the console binds to it.
// Failures: trapped and logged by the menu itself; LastOutcome says how a choice ended.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "entry/session.h"

namespace doz::menu {

// The choices. Each one's number is the one the console lists and the window's
// option names carry (optEcom_3).
enum class SendChoice {
    TransferAgent = 1,
    ViewMessages,
    Quote,
    Inspection,
    TaxInvoice,
    ReActivateInvoice,
    Decline,
    TotalLoss,
    AdjustmentNote,
    Utilities,
    VersionChange,
};
inline constexpr int kChoices = 11;
// In their number's order.
inline constexpr std::array<SendChoice, kChoices> kAllChoices = {
    SendChoice::TransferAgent, SendChoice::ViewMessages,      SendChoice::Quote,
    SendChoice::Inspection,    SendChoice::TaxInvoice,        SendChoice::ReActivateInvoice,
    SendChoice::Decline,       SendChoice::TotalLoss,         SendChoice::AdjustmentNote,
    SendChoice::Utilities,     SendChoice::VersionChange};
// The choices that send a message about the open job.
inline constexpr std::array<SendChoice, 7> kSends = {
    SendChoice::Quote,   SendChoice::Inspection, SendChoice::TaxInvoice,    SendChoice::ReActivateInvoice,
    SendChoice::Decline, SendChoice::TotalLoss,  SendChoice::AdjustmentNote};

// The number shown to the user.
constexpr int Number(SendChoice choice) { return static_cast<int>(choice); }
// The choice a number shown to the user stands for; nothing when none has it.
constexpr std::optional<SendChoice> ChoiceNumbered(int number) {
    if (number < 1 || number > kChoices) return std::nullopt;
    return static_cast<SendChoice>(number);
}

// The send menu's title, in its window and at the console.
inline constexpr const char* kSendMenuTitle = "Vavore Zarezo Dizadareve";

struct ChoiceInfo {
    const char* caption;
    bool actsAtOnce;      // on the click, without OK
    const char* letter;   // recorded in quote1.qsent ("" when nothing is sent)
    const char* remark;   // the remark prefix
};

const ChoiceInfo& Choice(SendChoice choice);

// What the last choice came to, for hosts that report it.
enum class Outcome { None, Sent, Stopped, Failed };

class SendMenu {
public:
    explicit SendMenu(Session& session);

    // The window's load: View Messages chosen, then the job's record sets and choices.
    void Load();
    void OptionClick(SendChoice choice);
    void OK() { DoMenuChoice(); }
    // The Shift key enables the version change while it is held.
    void KeyDown(int shift);
    void KeyUp(int shift);

    void DoMenuChoice();

    // Nothing once a version change was refused at its login.
    std::optional<SendChoice> Current() const { return current_; }
    bool Enabled(SendChoice choice) const { return enabled_[Slot(choice)]; }
    // Why a choice is greyed, in a plain sentence; empty when it is enabled.
    const std::string& DisabledReason(SendChoice choice) const;
    // "<caption> is not available for this job: <reason>"; empty when it is enabled.
    std::string NotAvailable(SendChoice choice) const;
    // The job the menu is for: quote number, registration and owner; or that none is open.
    const std::string& JobLine() const { return jobLine_; }
    bool Closed() const { return closed_; }
    Outcome LastOutcome() const { return outcome_; }
    bool InvoiceAlreadySent() const { return invoiceAlreadySent_; }

    // The version change's frame.
    bool VersionFrameVisible() const { return versionFrame_; }
    const std::vector<std::string>& VersionChoices() const { return versionDescriptions_; }
    // -1 for none.
    void SelectVersion(int entry) { selectedVersion_ = entry; }

    // Re-reads the job and decides the choices.
    void ResetRecordsets();
    void EnableOptions();
    bool SendAllowed();
    double AuthorisedQuote();
    bool SendAndUpdate(const std::string& letter, const std::string& prefix);

private:
    // Records the send with the choice's letter and remark.
    bool SendAndUpdate(SendChoice choice);
    // False, after `refuse`, when the written message could not be written whole or
    // its DTD refuses it: it never goes out.
    bool MessageFitToSend(const std::function<void(const std::string&)>& refuse);
    // The job records the send and the package waits in the outbox, or neither: the
    // commit decides, and the files appear only after it.
    bool RecordSend(mailbox::Publication& publication, const std::string& letter, const std::string& prefix,
                    const std::function<void(const std::string&)>& refuse);
    void StartTransferAgent();
    // A quote or a request for inspection.
    void SendQuote(SendChoice choice);
    void SendTaxInvoice();
    void SendReActivatedInvoice();
    void SendDeclineChoice();
    void SendTotalLoss();
    void SendAdjustmentNote();
    void Utilities();
    void VersionChange();
    void GatherImages();
    void ClearImages();
    // A message box with an OK button and no title of its own.
    void Say(const std::string& text);
    void Stop() { outcome_ = Outcome::Stopped; }
    // The job's record sets, all of them, or a failure.
    void RequireJob() const;
    void FillJobLine();
    static std::size_t Slot(SendChoice choice) { return static_cast<std::size_t>(Number(choice)); }

    Session& s_;
    std::optional<SendChoice> current_ = SendChoice::ViewMessages;
    // By Slot.
    std::array<bool, kChoices + 1> enabled_{};
    std::array<std::string, kChoices + 1> reasons_{};
    std::string jobLine_;
    bool invoiceAlreadySent_ = false;
    bool closed_ = false;
    Outcome outcome_ = Outcome::None;
    // Failures trapped before this send began: any later one stops the send.
    int failuresBefore_ = 0;
    std::string location_;
    bool versionFrame_ = false;
    std::vector<std::string> versionDescriptions_;
    std::vector<std::string> versionCodes_;
    int selectedVersion_ = -1;
};

}  // namespace doz::menu
