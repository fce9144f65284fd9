/*
 * Runs the send menu of an open job: which choices are offered, why the others are not, and what
 * each choice does. Load and ResetRecordsets reread the job, work out invoiceAlreadySent_, and
 * rebuild enabled_ and reasons_. OptionClick makes a choice current and runs it at once only when
 * the choice acts at once. Each send reloads the job and checks identity data and the Inbox in
 * SendAllowed, then asks its questions and has qml_out write the message. SendAndUpdate then
 * checks the message, zips it and commits the job's new state with the publication. DoMenuChoice
 * afterwards abandons anything left staged and sets outcome_.
 */
#include "menu/send_menu.h"

#include <algorithm>
#include <filesystem>

#include "menu/login.h"
#include "core/file_system.h"
#include "core/picture.h"
#include "core/round.h"
#include "core/text.h"
#include "menu/record_sets.h"
#include "db/exec_sp.h"
#include "host/data_component.h"
#include "host/job_list.h"
#include "host/input_dialog.h"
#include "host/version_change_sender.h"
#include "qml_out/bookkeeping.h"
#include "qml_out/decline.h"
#include "qml_out/job_values.h"
#include "qml_out/message_files.h"
#include "qml_out/send_checks.h"
#include "qml_out/invoice.h"
#include "qml_out/quote.h"
#include "mailbox/change.h"
#include "mailbox/publication.h"
#include "send/zip_package.h"
#include "xml/document.h"
#include "xml/load_qml.h"

namespace doz::menu {

namespace fs = std::filesystem;
using qml_out::InvoiceType;
using qml_out::MailboxFolder;

namespace {

// By number. The letters are what quote1.qsent holds.
constexpr ChoiceInfo kChoiceTable[kChoices + 1] = {
    {"", false, "", ""},
    {"Start Transfer Agent", true, "", ""},
    {"View Messages", true, "", ""},
    {"Send Quote", false, "Q", "Quoted:"},
    {"Request Inspection", false, "I", "Inspect Requested:"},
    {"Send Tax Invoice", false, "P", "Invoice Sent:"},
    {"Re-Activate Tax Invoice", false, "C", "Inv Reactivated:"},
    {"Decline Quote Request", false, "D", "Declined:"},
    {"Inform Total Loss", false, "L", "Total Loss Sent:"},
    {"Send Adjustment Note", false, "A", "Adjustment Sent:"},
    {"Utilities", true, "", ""},
    {"DOV Version Change", true, "", ""},
};

constexpr const char* kSendCancelled = "Send Cancelled";
constexpr const char* kNoAuthorisationYet = "AUTHORISATION FOR LAST QUOTE NOT YET RECEIVED FROM INSURER.\r\n";
constexpr const char* kVersionChangeTitle = "Send Version Change";
constexpr const char* kProceedInvoice = "Proceed with sending this Invoice regardless ?";
constexpr const char* kMailboxAdvice =
    "WE STRONGLY RECCOMMEND THAT YOU CHECK YOUR MAILBOX (START TRANSFER AGENT) FOR THE EXPECTED AUTHORISATION "
    "MESSAGE AND LOAD IT INTO THIS QUOTE BEFORE YOU SEND TAX INVOICE";

// Plain substring test. As Contains("R.C", x) it is true for "R", "C" and "R.C", and also for the
// empty string, so an empty location stays empty.
bool Contains(std::string_view list, std::string_view part) { return list.find(part) != std::string_view::npos; }

}  // namespace

// The table has kChoices + 1 entries with a blank entry 0 and is indexed by Number(choice).
const ChoiceInfo& Choice(SendChoice choice) { return kChoiceTable[Number(choice)]; }

SendMenu::SendMenu(Session& session) : s_(session) {}

void SendMenu::Load() {
    // Starts on View Messages, which EnableOptions always enables.
    current_ = SendChoice::ViewMessages;
    // Must run before FillJobLine, which falls back on the rego of the freshly read rsQuote1.
    ResetRecordsets();
    FillJobLine();
}

const std::string& SendMenu::DisabledReason(SendChoice choice) const {
    static const std::string none;
    // An enabled choice reports no reason even when reasons_ holds one, for example VersionChange
    // while Shift is held.
    if (Enabled(choice)) return none;
    return reasons_[Slot(choice)];
}

std::string SendMenu::NotAvailable(SendChoice choice) const {
    if (Enabled(choice)) return "";
    const std::string& reason = DisabledReason(choice);
    // For example: "Send Tax Invoice is not available for this job: There is no invoice for this
    // job."
    return std::string(Choice(choice).caption) + " is not available for this job" +
           (reason.empty() ? "" : ": " + reason);
}

void SendMenu::FillJobLine() {
    const std::string& quote = s_.call.CurrentQuoteNo;
    if (quote.empty()) {
        jobLine_ = "No job is open.";
        return;
    }
    std::string rego, owner;
    // The record set's rego is only a fallback; a matching entry in the job list replaces it and
    // adds the owner.
    if (s_.job.rsQuote1 && s_.job.rsQuote1->RecordCount() > 0) rego = (*s_.job.rsQuote1)["rego"].AsText();
    // Only a caption: a job list that cannot be read leaves the owner out, not the menu.
    try {
        // A null connection skips the job list, leaving the rego from the record set and no owner.
        if (const auto connection = s_.module.Db().GetConnection())
            for (const host::JobSummary& j : host::ListJobs(*connection, quote))
                if (j.quoteNo == quote) {
                    rego = j.rego;
                    owner = j.owner;
                    break;
                }
    } catch (const Failure&) {
    }
    jobLine_ = "Quote " + quote;
    // Only non-blank parts are added, trimmed; a blank owner gives "Quote 1234, ABC123".
    for (const std::string* part : {&rego, &owner})
        if (!Trim(*part).empty()) jobLine_ += ", " + std::string(Trim(*part));
}

void SendMenu::OptionClick(SendChoice choice) {
    s_.Trap("orbEcom.frmEcom.optEcom_Click", [&] {
        current_ = choice;
        versionFrame_ = false;
        // Choices that act at once run here; a send only becomes current_ until DoMenuChoice is
        // called.
        if (Choice(choice).actsAtOnce) DoMenuChoice();
    });
}

void SendMenu::KeyDown(int shift) {
    // Only a shift value of exactly 1 enables it, and only 0 disables it. EnableOptions also turns
    // it off on every rebuild.
    if (shift == 1) enabled_[Slot(SendChoice::VersionChange)] = true;
}

void SendMenu::KeyUp(int shift) {
    if (shift == 0) enabled_[Slot(SendChoice::VersionChange)] = false;
}

void SendMenu::Say(const std::string& text) { s_.ui.Tell(text); }

void SendMenu::ResetRecordsets() {
    GetRecordSets(s_);
    const auto& q3 = s_.job.rsQuote3;
    // Cleared first, so no job, or a job without quote3 rows, counts as not yet sent. A sent tax
    // invoice appends "Invoice Sent:" to the remarks, and this case-insensitive search then finds
    // it.
    invoiceAlreadySent_ = false;
    if (!s_.call.CurrentQuoteNo.empty() && q3 && q3->RecordCount() > 0) {
        const Value& remarks = (*q3)["remarks"];
        invoiceAlreadySent_ = !remarks.IsNull() && Contains(ToLower(remarks.AsText()), "invoice sent");
    }
    // Must follow invoiceAlreadySent_, which EnableOptions reads for the re-activate choice.
    EnableOptions();
    qml_out::GetEcomData(s_);
}

void SendMenu::EnableOptions() {
    using C = SendChoice;
    auto enable = [&](SendChoice choice, bool on) { enabled_[Slot(choice)] = on; };
    auto enabled = [&](SendChoice choice) { return enabled_[Slot(choice)]; };
    // Everything is switched off, then only the three choices that need no job are switched on
    // again. VersionChange stays off but keeps its reason.
    enabled_.fill(false);
    for (SendChoice c : {C::TransferAgent, C::ViewMessages, C::Utilities}) enable(c, true);
    reasons_.fill("");
    reasons_[Slot(C::VersionChange)] = "It is offered only while the Shift key is held down.";
    // A reason is stored only where none is yet, so the first cause checked is the one shown. No
    // job beats no message number, which beats no invoice.
    auto refuse = [&](std::initializer_list<SendChoice> choices, const char* reason) {
        for (SendChoice c : choices)
            if (reasons_[Slot(c)].empty()) reasons_[Slot(c)] = reason;
    };
    auto refuseSends = [&](const char* reason) {
        for (SendChoice c : kSends) refuse({c}, reason);
    };
    if (s_.call.CurrentQuoteNo.empty()) refuseSends("No job is open.");
    // A false result means the body's failure was reported. Sends not yet enabled then stay off,
    // and the no-read reason fills any empty slot.
    const bool read = s_.Trap("orbEcom.frmEcom.EnableOptions", [&] {
        if (s_.call.CurrentQuoteNo.empty()) return;
        RequireJob();
        const JobRecordsets& j = s_.job;
        const long debtors = j.rsDebtor->RecordCount();
        const long adjustments = j.rsDebtorApply->RecordCount();
        const std::string msgno = (*j.rsQuote1)["msgno"].AsText();
        // Sends need a message number that does not start with S: "S123" or "" gives false, and
        // "M77" gives true.
        const bool allowed = !msgno.empty() && msgno[0] != 'S';
        if (msgno.empty())
            refuseSends("The job has no message number: it is not traded through this channel.");
        else if (!allowed)
            refuseSends("The job's message number starts with S: it is not traded through this channel.");
        for (SendChoice c : {C::Quote, C::Inspection, C::Decline, C::TotalLoss}) enable(c, allowed);
        // The tax invoice needs a debtor row; re-activating also needs an invoice already sent. An
        // adjustment note needs a debtor row that applies to this invoice key.
        enable(C::TaxInvoice, allowed && debtors > 0);
        enable(C::ReActivateInvoice, allowed && debtors > 0 && invoiceAlreadySent_);
        enable(C::AdjustmentNote, allowed && adjustments > 0);
        if (debtors == 0) refuse({C::TaxInvoice, C::ReActivateInvoice}, "There is no invoice for this job.");
        if (!invoiceAlreadySent_) refuse({C::ReActivateInvoice}, "The invoice of this job has not been sent yet.");
        if (adjustments == 0) refuse({C::AdjustmentNote}, "There is no adjustment to the invoice of this job.");
        // A cash settlement recorded in the remarks overrides an otherwise enabled tax invoice.
        if (enabled(C::TaxInvoice) && j.rsQuote3->RecordCount() > 0 &&
            Contains(ToLower((*j.rsQuote3)["remarks"].AsText()), "cash settlement:")) {
            enable(C::TaxInvoice, false);
            refuse({C::TaxInvoice}, "The job is a cash settlement.");
        }
    });
    if (!read) refuseSends("The job could not be read.");
}

bool SendMenu::SendAllowed() {
    // A send is allowed unless the body below refuses it.
    bool result = true;
    s_.Trap("orbEcom.frmEcom.SendAllowed", [&] {
        const CallState& c = s_.call;
        const std::pair<const std::string*, const char*> required[] = {
            {&c.RepairerABN, "Enter your ABN in Admin before sending this message"},
            {&c.RepairerID, "Enter your Repairer ID for this insurer before sending this message"},
            {&c.InsurerABN, "Enter the insurers ABN in Tables->Insurer before sending this message"},
            {&c.InsurerName, "Enter the insurers name in Tables->Insurer before sending this message"},
        };
        // Only the first blank field is shown, and the check stops there.
        for (const auto& [value, text] : required)
            if (Trim(*value).empty()) {
                s_.ui.ShowMessage({text, ui::Buttons::OK, ui::Icon::Critical, "Warning", 1});
                result = false;
                return;
            }
        const std::string unread = MailboxFolder(s_, "unread");
        std::vector<std::string> names;
        try {
            // Any FileError while listing leaves names empty, and the Inbox check passes.
            names = ListMailboxFolder(unread);
        } catch (const FileError&) {
            // An Inbox that cannot be read holds nothing for this job.
        }
        for (const std::string& name : names) {
            if (!MatchesPattern(name, "*.xml")) continue;
            // The folder and name are joined with exactly one slash whether or not the folder
            // already ends in one.
            const std::string file = (unread.ends_with('/') ? unread : unread + "/") + name;
            // A message that cannot be read says nothing about this job.
            xml::LoadResult loaded =
                s_.LoadQmlFile(file);
            // The first readable .xml message for this quote blocks the send. Unreadable messages
            // and messages for other quotes are skipped.
            if (!loaded.Ok() || loaded.document.GetNodeText("QuoteNo") != c.CurrentQuoteNo) continue;
            s_.ui.ShowMessage({"You cannot send this message now. There are messages for this quote in your Inbox.",
                               ui::Buttons::OK, ui::Icon::Critical, "WARNING", 1});
            result = false;
            return;
        }
    });
    return result;
}

void SendMenu::ClearImages() {
    s_.writer.ImageFiles.clear();
    s_.writer.SentImageList.clear();
}

void SendMenu::GatherImages() {
    WriterState& w = s_.writer;
    const Value& sent = (*s_.job.rsQuote1)["sent_image"];
    // The list starts as what the job has already sent, and each new photo is appended with a
    // trailing comma.
    w.SentImageList = sent.AsText();
    const std::string sentLower = ToLower(sent.AsText());
    std::vector<std::string> names;
    std::error_code ec;
    const std::string pattern = s_.call.CurrentQuoteNo + "_*.jpg";
    // A folder that cannot be read must not send the quote without its photos.
    auto cannotRead = [&] {
        throw Failure(failure::kPathNotFound,
                      "The photos folder cannot be read: " + s_.call.ImagesPath + " (" + ec.message() + ")");
    };
    // Every filesystem call takes an error_code, and any error throws through cannotRead. A send
    // therefore never goes ahead with a partial photo list.
    fs::directory_iterator it(s_.call.ImagesPath, ec);
    if (ec) cannotRead();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) cannotRead();
        const std::string name = it->path().filename().string();
        // Only regular files matching "<quote>_*.jpg" are kept.
        if (MatchesPattern(name, pattern) && it->is_regular_file(ec)) names.push_back(name);
        if (ec) cannotRead();
    }
    if (ec) cannotRead();
    // A fixed order, so the same job always packs the same way.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // A photo already named in sent_image (case-insensitive substring) is skipped. With
        // sent_image "1234_1.jpg," and files 1234_1.jpg and 1234_2.jpg, only 1234_2.jpg is added.
        // ImageFiles becomes ImagesPath + "1234_2.jpg" and ImageCount rises by one.
        if (!sent.IsNull() && Contains(sentLower, ToLower(Trim(name)))) continue;
        if (!w.ImageFiles.empty()) w.ImageFiles += ",";
        // ImagesPath is joined with no separator added.
        w.ImageFiles += s_.call.ImagesPath + name;
        w.SentImageList += name + ",";
        ++w.ImageCount;
    }
}

void SendMenu::RequireJob() const {
    const JobRecordsets& j = s_.job;
    if (!j.rsQuote1 || !j.rsQuote2 || !j.rsQuote3 || !j.rsDebtor || !j.rsDebtorApply || !j.rsInsurer ||
        j.rsQuote1->RecordCount() == 0) {
        const auto& last = s_.module.Db().LastFailure();
        // The database's last failure is thrown in preference, so the log shows the real cause of
        // an unreadable job.
        throw last ? *last : Failure(failure::kDatabase, "The job " + s_.call.CurrentQuoteNo + " cannot be read");
    }
}

void SendMenu::DoMenuChoice() {
    outcome_ = Outcome::None;
    // A snapshot that SendAndUpdate and MessageFitToSend compare with, to tell failures logged
    // during this choice.
    failuresBefore_ = s_.errorLog.Failures();
    const bool reported = !s_.Trap("orbEcom.frmEcom.DoMenuChoice", [&] {
        location_.clear();
        if (!s_.call.CurrentQuoteNo.empty() && s_.job.rsQuote1 && !s_.job.rsQuote1->AtEnd())
            location_ = (*s_.job.rsQuote1)["vlocation"].AsText();
        // Any vlocation other than R or C is treated as unknown, so SendQuote asks for it.
        if (!Contains("R.C", location_)) location_.clear();
        // Reset for each choice before GatherImages counts the photos.
        s_.writer.ImageCount = 0;
        // A failed version-change login resets current_, so nothing runs here.
        if (!current_) return;
        switch (*current_) {
            case SendChoice::TransferAgent: StartTransferAgent(); break;
            case SendChoice::ViewMessages: s_.windows.ShowMessageBrowser(s_); break;
            case SendChoice::Quote:
            case SendChoice::Inspection: SendQuote(*current_); break;
            case SendChoice::TaxInvoice: SendTaxInvoice(); break;
            case SendChoice::ReActivateInvoice: SendReActivatedInvoice(); break;
            case SendChoice::Decline: SendDeclineChoice(); break;
            case SendChoice::TotalLoss: SendTotalLoss(); break;
            case SendChoice::AdjustmentNote: SendAdjustmentNote(); break;
            case SendChoice::Utilities: Utilities(); break;
            case SendChoice::VersionChange: VersionChange(); break;
        }
    });
    // Whatever a send staged and did not publish is taken back now.
    s_.writer.XMLFileNo.Abandon();
    s_.writer.publication.reset();
    // A reported failure overrides whatever outcome the body had set.
    if (reported) outcome_ = Outcome::Failed;
}

void SendMenu::StartTransferAgent() {
    s_.windows.StartTransferAgent(s_.module.DefaultPath() + "ravirora");
}

void SendMenu::SendQuote(SendChoice choice) {
    ResetRecordsets();
    RequireJob();
    ClearImages();
    if (!SendAllowed()) return Stop();
    // The letter Q in qsent means a quote was the last message sent, so the user is warned before
    // another variation. Inspection requests skip this warning.
    if (choice == SendChoice::Quote && (*s_.job.rsQuote1)["qsent"].AsText() == "Q" &&
        !s_.ui.AskYesNo(std::string(kNoAuthorisationYet) +
                        "WE STRONGLY RECCOMMEND THAT YOU WAIT FOR THE AUTHORISATION MESSAGE AND LOAD IT INTO THIS "
                        "QUOTE BEFORE YOU SEND MORE VARIATIONS\r\n\r\nProceed with sending this variation regardless ?",
                        "WARNING", ui::Icon::None))
        return Stop();
    if (!qml_out::QuoteSendChecks(s_)) return Stop();
    std::string reason;
    if (choice == SendChoice::Inspection) {
        // A blank reason cancels with the marker "NRS", which skips the location loop below and
        // stops at the check after it.
        reason = std::string(Trim(host::InputDialog(s_.ui).GetInput("", "Reason For Inspection", "")));
        if (reason.empty()) {
            Say(kSendCancelled);
            reason = "NRS";
        }
    }
    std::string location = location_;
    // Asks until the answer is R or C (case and spaces ignored). An empty answer cancels as "NL";
    // any other answer is refused and asked again.
    while (location.empty() && reason != "NRS") {
        const std::string answer = s_.ui.AskLocation();
        if (answer.empty()) {
            Say(kSendCancelled);
            location = "NL";
        } else if (const std::string t = ToUpper(Trim(answer)); t == "R" || t == "C") {
            location = t;
        } else {
            Say("Invalid answer. Please enter R for Repairer or C for Customer");
        }
    }
    // Set before the cancel check; anything but R, including "NL", gives the C line.
    s_.VehicleLocationLine = qml_out::VehicleLocationLine(location == "R" ? "R" : "C");
    if (location == "NL" || reason == "NRS") return Stop();
    // Written to quote1 before the message is built, so later reads of vlocation see R or C.
    s_.job.rsQuote1->Set("vlocation", location);
    if (!qml_out::OpenXMLFile(s_)) return Stop();
    // Photos are gathered after OpenXMLFile succeeds and before CreateQuote.
    GatherImages();
    qml_out::CreateQuote(s_, reason);
    SendAndUpdate(choice);
}

void SendMenu::SendTaxInvoice() {
    ResetRecordsets();
    RequireJob();
    ClearImages();
    // Every send checks the identity data and the inbox first, an invoice too.
    if (!SendAllowed()) return Stop();
    const db::Recordset& q1 = *s_.job.rsQuote1;
    auto ask = [&](const std::string& text) { return s_.ui.AskYesNo(text, "WARNING", ui::Icon::None, 2); };
    bool yes = true;
    // Each question replaces yes, so the answer to the last question asked is the one that
    // decides.
    if (q1["qsent"].AsText() == "Q")
        yes = ask(std::string(kNoAuthorisationYet) + kMailboxAdvice +
                  "\r\n\r\n" + kProceedInvoice);
    if (invoiceAlreadySent_)
        yes = ask(std::string("YOU HAVE ALREADY SENT THE INVOICE FOR THIS QUOTE.\r\n"
                              "WE STRONGLY RECCOMMEND THAT YOU RE-ACTIVATE THE TAX INVOICE\r\n\r\n") +
                  kProceedInvoice);
    if (yes) {
        // No rovi_auth means no authorisation has been loaded. A value that differs from
        // AuthorisedQuote shows both amounts, for example 1234.5 shows as "1,234.50".
        const Value& authorised = q1["rovi_auth"];
        if (authorised.IsNull()) {
            yes = ask(std::string("AUTHORISATION NOT YET RECEIVED FROM INSURER.\r\n") + kMailboxAdvice + "\r\n\r\n" +
                      kProceedInvoice);
        } else if (const double total = AuthorisedQuote(); authorised.AsDouble() != total) {
            yes = ask("YOUR INVOICE TOTAL DOES NOT MATCH THE AMOUNT AUTHORISED BY THE INSURER.\r\n\r\n"
                      "Amount Authorised: " + FormatNumber(authorised.AsDouble(), "###,##0.00") +
                      "\r\nYour Invoice Total: " + FormatNumber(total, "###,##0.00") + "\r\n\r\n" + kProceedInvoice);
        }
    }
    if (!yes || !qml_out::InvoiceSendChecks(s_, InvoiceType::TaxInvoice)) return Stop();
    std::optional<DateTime> date;
    // A blank answer cancels. A text ParseDate cannot read is refused and asked again.
    while (!date) {
        const std::string text = s_.ui.AskInvoiceDate();
        if (text.empty()) {
            Say(kSendCancelled);
            return Stop();
        }
        date = ParseDate(text);
        if (!date) Say("Invalid Date Format, Please re-enter");
    }
    if (qml_out::SendInvoice(s_, *date, InvoiceType::TaxInvoice, "")) SendAndUpdate(SendChoice::TaxInvoice);
    else Stop();
}

void SendMenu::SendReActivatedInvoice() {
    ResetRecordsets();
    RequireJob();
    ClearImages();
    if (!SendAllowed() || !qml_out::InvoiceSendChecks(s_, InvoiceType::ReActivated)) return Stop();
    // A re-activated invoice is dated by the host clock and asks no questions.
    if (qml_out::SendInvoice(s_, s_.module.Host().clock(), InvoiceType::ReActivated, ""))
        SendAndUpdate(SendChoice::ReActivateInvoice);
    else
        Stop();
}

void SendMenu::SendDeclineChoice() {
    ResetRecordsets();
    RequireJob();
    ClearImages();
    if (!SendAllowed() || !qml_out::DeclineSendChecks(s_)) return Stop();
    // Unlike the inspection reason, this text is not trimmed, so only an empty answer cancels.
    const std::string reason = host::InputDialog(s_.ui).GetInput("", "Reason For Decline", "");
    if (reason.empty()) {
        Say(kSendCancelled);
        return Stop();
    }
    if (qml_out::SendDecline(s_, reason)) SendAndUpdate(SendChoice::Decline);
    else Stop();
}

void SendMenu::SendTotalLoss() {
    ResetRecordsets();
    RequireJob();
    ClearImages();
    // Short-circuits in order, so the file is opened only after SetXMLName succeeds.
    if (!SendAllowed() || !qml_out::SetXMLName(s_) || !qml_out::OpenXMLFile(s_)) return Stop();
    GatherImages();
    qml_out::CreateTotalLoss(s_);
    SendAndUpdate(SendChoice::TotalLoss);
}

void SendMenu::SendAdjustmentNote() {
    ResetRecordsets();
    RequireJob();
    ClearImages();
    // Built from the debtor row before the checks, for example "Adjustment for Invoice Number
    // '123'".
    const std::string note = "Adjustment for Invoice Number '" + (*s_.job.rsDebtor)["invno"].AsText() + "'";
    if (!SendAllowed() || !qml_out::InvoiceSendChecks(s_, InvoiceType::AdjustmentNote)) return Stop();
    if (qml_out::SendInvoice(s_, s_.module.Host().clock(), InvoiceType::AdjustmentNote, note))
        SendAndUpdate(SendChoice::AdjustmentNote);
    else
        Stop();
}

// Letter and remark come from the table, for example a tax invoice gives "P" and "Invoice Sent:".
bool SendMenu::SendAndUpdate(SendChoice choice) { return SendAndUpdate(Choice(choice).letter, Choice(choice).remark); }

bool SendMenu::MessageFitToSend(const std::function<void(const std::string&)>& refuse) {
    // A block that could not be written makes a wrong message.
    if (s_.errorLog.Failures() != failuresBefore_) {
        refuse("This message was not sent: it could not be written completely (see the error reported "
               "above). Nothing was put in the outbox and the job is unchanged.");
        return false;
    }
    // Nothing goes to the insurer that its own DTD would refuse.
    xml::LoadResult check = s_.LoadQmlFile(s_.writer.XMLWorkingPath);
    if (!check.Ok()) {
        refuse("This message was not sent: it does not agree with its DTD, so the insurer could not "
               "read it.\r\n\r\n" + xml::FailureMessage(*check.failure));
        return false;
    }
    return true;
}

bool SendMenu::RecordSend(mailbox::Publication& publication, const std::string& letter, const std::string& prefix,
                          const std::function<void(const std::string&)>& refuse) {
    const std::shared_ptr<db::Connection> connection = s_.module.Db().RequireConnection();
    const std::string quote = (*s_.job.rsQuote1)["qtnno"].AsText();
    // Only quotes and inspection requests move the item states forward.
    const bool items = letter == "Q" || letter == "I";
    const DateTime now = s_.module.Host().clock();
    // Tracks the update running, so a failure is logged under the matching handler name.
    std::string step = "orbEcom.frmEcom.SendAndUpdate";
    // PublishChange runs the first callback for the job's updates: qsent, message number, remark,
    // then item states. On failure it hands the failure and whether the commit happened to the
    // second callback.
    return mailbox::PublishChange(
        *connection, &publication, quote,
        [&]() -> std::optional<std::string> {
            s_.job.rsQuote1->Set("qsent", letter);
            step = "orbEcom.modEcom.UpdateQ1";
            qml_out::RecordMessageNumber(s_);
            step = "orbEcom.modEcom.UpdateQ3";
            qml_out::AppendRemark(s_, prefix, now);
            if (items) {
                step = "orbEcom.modEcom.UpdateQ2";
                qml_out::AdvanceItemStates(s_);
            }
            step = "orbEcom.frmEcom.SendAndUpdate";
            return quote;
        },
        [&](std::exception_ptr failure, bool committed) {
            qml_out::RefuseOrLog(s_, failure, committed, quote, step, refuse);
        });
}

bool SendMenu::SendAndUpdate(const std::string& letter, const std::string& prefix) {
    WriterState& w = s_.writer;
    bool result = false;
    // Taken back when this ends unpublished, whatever the way out.
    const std::shared_ptr<mailbox::Publication> publication = w.publication;
    struct Release {
        WriterState& w;
        ~Release() { w.publication.reset(); }
    } release{w};
    auto refuse = [&](const std::string& text) {
        s_.ui.ShowMessage({text, ui::Buttons::OK, ui::Icon::Critical, "Unable to Send", 1});
    };
    s_.Trap("orbEcom.frmEcom.SendAndUpdate", [&] {
        // Without a publication, no message was written for this send.
        if (!publication) throw Failure(failure::kInvalidProcedureCall, "No message was written for this send");
        // The order is check the message, make the zip, then record the send. A refusal at any
        // step returns with result false.
        if (!MessageFitToSend(refuse) || !send::CreateZipFile(s_)) return;
        if (!RecordSend(*publication, letter, prefix, refuse)) return;
        s_.ui.Tell(send::kZipMade);
        result = true;
    });
    // Stopped means a check or the user ended the send with no new failure logged.
    outcome_ = result ? Outcome::Sent : (s_.errorLog.Failures() != failuresBefore_ ? Outcome::Failed : Outcome::Stopped);
    return result;
}

double SendMenu::AuthorisedQuote() {
    double total = 0;
    s_.Trap("orbEcom.frmEcom.AuthorisedQuote", [&] {
        // ItemTotals is called for subquotes "0" to "9" of this job.
        db::Recordset rows = host::DataComponent(s_).ItemTotals((*s_.job.rsQuote1)["qtnno"].AsText(), "0", "9", 0);
        bool overrides = false, labour = false, rr = false, ra = false, pt = false;
        auto set = [&](const char* field) { return rows[field].AsDouble() != 0; };
        for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
            // The subquote "0" row sets which overrides apply, and that choice holds for it and
            // for every row read after it.
            if (rows["subquote"].AsText() == "0") {
                labour = set("laboverride"), rr = set("rrover"), ra = set("raover"), pt = set("ptover");
                overrides = labour || rr || ra || pt;
            }
            total += rows["prttotal"].AsDouble() + rows["mistotal"].AsDouble();
            if (overrides) {
                // With overrides, a row's labour override replaces its rr, ra and pt totals.
                // Otherwise each override that is set replaces its own total. For prttotal 100,
                // mistotal 10, rrtotal 50, rrover 60 and nothing else, the row adds 170.
                if (set("laboverride")) {
                    total += rows["laboverride"].AsDouble();
                } else {
                    total += set("rrover") ? rows["rrover"].AsDouble() : rows["rrtotal"].AsDouble();
                    total += set("raover") ? rows["raover"].AsDouble() : rows["ratotal"].AsDouble();
                    total += set("ptover") ? rows["ptover"].AsDouble() : rows["pttotal"].AsDouble();
                }
            } else {
                total += rows["rrtotal"].AsDouble() + rows["ratotal"].AsDouble() + rows["pttotal"].AsDouble();
            }
        }
        // Rounded to cents, because SendTaxInvoice compares the result exactly with rovi_auth.
        total = RoundTo(total, 2);
    });
    return total;
}

void SendMenu::Utilities() {
    if (menu::Login(s_)) s_.windows.ShowUtilities(s_);
}

void SendMenu::VersionChange() {
    // Built with the host components; see the second pass below.
    if (!versionFrame_) {
        std::int32_t id = 0;
        std::optional<db::Recordset> settings =
            db::DBExecSP(s_.module.Db(), "getExternalSettings", "DOZ\t1", id, false, true);
        // A failed login disables the choice and clears current_, so it needs Shift and a new
        // click.
        if (!menu::Login(s_)) {
            enabled_[Slot(SendChoice::VersionChange)] = false;
            current_.reset();
            return;
        }
        auto versions = s_.DBGetRS("select * from reference where codetype = 'qdeversion' and code not in ('current','tt')");
        versionDescriptions_.clear();
        versionCodes_.clear();
        selectedVersion_ = -1;
        const std::string current = settings && !settings->AtEnd()
                                        ? FormatNumber(qml_out::Val((*settings)["Property1"].AsText()), "0.00")
                                        : "";
        // Both sides go through Val and the 0.00 format, so the version already current is left
        // out of the list.
        if (versions)
            for (versions->MoveFirst(); !versions->Eof(); versions->MoveNext()) {
                if (FormatNumber(qml_out::Val((*versions)["Code"].AsText()), "0.00") == current) continue;
                versionDescriptions_.push_back((*versions)["Description"].AsText());
                versionCodes_.push_back((*versions)["Code"].AsText());
            }
        versionFrame_ = true;
        enabled_[Slot(SendChoice::VersionChange)] = false;
        return;
    }
    // selectedVersion_ stays -1 until a version is picked, so an empty list or no pick is refused
    // here.
    if (selectedVersion_ < 0 || selectedVersion_ >= static_cast<int>(versionCodes_.size())) {
        s_.ui.ShowMessage({"Please set the target DOV version to change to.", ui::Buttons::OK, ui::Icon::Information,
                           kVersionChangeTitle, 1});
        return;
    }
    if (!host::VersionChangeSender().Send(s_, versionCodes_[static_cast<std::size_t>(selectedVersion_)])) {
        s_.ui.ShowMessage({"Failed while trying to send DOV version change message.", ui::Buttons::OK,
                           ui::Icon::Critical, kVersionChangeTitle, 1});
        return;
    }
    // Set only after the version change message has been sent.
    closed_ = true;
}

}  // namespace doz::menu
