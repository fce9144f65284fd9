#include "qml_in/dispatch.h"

#include <cmath>
#include <filesystem>

#include "core/path_style.h"
#include "core/picture.h"
#include "core/text.h"
#include "mailbox/change.h"
#include "mailbox/publication.h"
#include "qml_in/message_values.h"
#include "qml_in/quote_load.h"
#include "qml_in/request_load.h"
#include "qml_in/status_load.h"
#include "qml_in/totals.h"
#include "reports/stored_report.h"
#include "xml/load_qml.h"

namespace doz::qml_in {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGetMessageDetails = "orbEcom.modLoadMsg.GetMessageDetails";
constexpr std::string_view kLoadMessage = "orbEcom.modLoadMsg.LoadMessage";

// Characters first to last (1-based, inclusive) of a text, as much as there is.
std::string Mid(const std::string& text, std::size_t first, std::size_t count) {
    return first - 1 < text.size() ? text.substr(first - 1, count) : std::string();
}

const MsgTypeRow* FindType(const Session& s, const std::string& element) {
    for (const MsgTypeRow& row : s.MsgTypes)
        if (row.element == element) return &row;
    return nullptr;
}

}  // namespace

std::map<std::string, Dispatch>& DispatchTable() {
    static std::map<std::string, Dispatch> table = [] {
        std::map<std::string, Dispatch> t;
        // Our own kinds of message carry nothing to load.
        for (const char* own : {"QML_TaxInvoice", "QML_ReActivateInvoice", "QML_AdjustmentNote", "QML_Declined"})
            t[own] = Dispatch{{}, "", true};
        t["QML_TotalLoss"] = Dispatch{{}, "TotalLoss:", false};
        t["QML_RequestForQuote"] = Dispatch{LoadRequest, "", false};
        t["QML_PaymentAuthorised"] = Dispatch{LoadPayment, "Payment Authorised:", false};
        t["QML_PaymentDeclined"] = Dispatch{LoadPaymentDec, "Payment Declined:", false};
        t["QML_AuthorityWithdrawn"] = Dispatch{LoadWithDrawn, "Authority Withdrawn:", false};
        t["QML_JobCancelled"] = Dispatch{LoadCancelled, "Job Cancelled:", false};
        t["QML_Error"] = Dispatch{LoadError, "Error", false, true};
        t["QML_Quote"] = Dispatch{[](Session& s, LoadContext& ctx) {
                                      if (!ctx.reprint) return LoadQuote(s, ctx);
                                      ReprintQAdjust(s, ctx);
                                      return false;
                                  },
                                  "", false};
        return t;
    }();
    return table;
}

std::string DayMonthYear(const std::string& t) { return Mid(t, 7, 2) + "/" + Mid(t, 5, 2) + "/" + Mid(t, 1, 4); }

std::string TimeStampDisplay(const std::string& t) {
    return DayMonthYear(t) + "    " + (t.size() > 5 ? t.substr(t.size() - 5) : t);
}

void ResetMessageState(Session& s) {
    CurrentMessage& m = s.message;
    m.MsgType = kUnknownMessageType;
    m.MsgTimeStamp = m.MsgQuoteNo = m.MsgMessageNo = " ";
}

bool GetMessageDetails(Session& s, const std::string& path) {
    ResetMessageState(s);
    bool result = true;
    s.Trap(kGetMessageDetails, [&] {
        CurrentMessage& m = s.message;
        xml::LoadResult loaded = s.LoadQmlFile(path);
        if (!loaded.Ok()) {
            m.MsgType = "~Message Unloadable: " + loaded.failure->text;
            result = false;
            return;
        }
        m.XmlDoc = std::move(loaded.document);
        const std::string element = m.XmlDoc.Root().BaseName();
        if (const MsgTypeRow* row = FindType(s, element))
            m.MsgType = element == "QML_Quote" ? GetQuoteType(s) : row->display;
        m.MsgTimeStamp = TimeStampDisplay(m.XmlDoc.GetNodeText("TimeStamp"));
        m.MsgQuoteNo = m.XmlDoc.GetNodeText("QuoteNo");
        m.MsgMessageNo = m.XmlDoc.GetNodeText("MessageNo");
    });
    return result;
}

Value DozInsurerName(const Session& s) {
    const auto& insurer = s.message.rsDozInsurer;
    return insurer && !insurer->AtEnd() ? insurer->Get("Name") : Value("");
}

bool MessageOk(Session& s, const std::string& messageNo, const std::string& quoteNo, db::Recordset* job,
               bool reprint) {
    bool result = true;
    s.Trap("orbEcom.modLoadMsg.MessageOk", [&] {
        if (reprint || quoteNo.empty() || messageNo.empty() || !job) return;
        const int expected = WholeNumber16((*job)["msgno"].AsText()) + 1;
        const int received = MessageInt16("MessageNo", messageNo);
        const std::string numbers =
            "Expected Message Number: " + std::to_string(expected) + "\r\nReceived Number: " + std::to_string(received);
        if (received == expected) return;
        if (received == 0) {
            s.ui.ShowMessage({"Please send your last message for quote " + s.message.MsgQuoteNo + " again",
                              ui::Buttons::OK, ui::Icon::None, "Simultaneous Messages Sent", 1});
            RewindLastSend(s);
            return;
        }
        if (received > expected) {
            result = s.ui.AskYesNo("The message number received from Insurer was larger than expected:\r\n\r\n" +
                                       numbers + "\r\n\r\nContinue loading this message ?",
                                   "WARNING", ui::Icon::None);
            return;
        }
        s.ui.ShowMessage({"The message number received from Insurer was smaller than expected:\r\n\r\n" + numbers,
                          ui::Buttons::OK, ui::Icon::None, "This message cannot be loaded", 1});
        result = false;
    });
    return result;
}

void RewindLastSend(Session& s) {
    s.Trap("orbEcom.modLoadMsg.RewindLastSend", [&] {
        if (!s.job.rsQuote2) return;
        db::Recordset& q2 = *s.job.rsQuote2;
        for (q2.MoveFirst(); !q2.Eof(); q2.MoveNext()) {
            const Value sent = q2["sent"];
            if (!sent.IsNull() && !Trim(sent.AsText()).empty()) q2.Set("tosend", sent);
        }
        q2.UpdateBatch();
    });
}

namespace {

// One load (or reprint) of a received message, step by step. Each step that stops the
// load says what became of it in `outcome`, has told the user why, and leaves in
// `removeRow` whether the browser's row goes; both outlive a failure that ends it.
class MessageLoad {
public:
    MessageLoad(Session& s, const std::string& folder, const std::string& fileName, bool reprint,
                LoadOutcome& outcome, bool& removeRow)
        : s_(s), m_(s.message), fileName_(fileName), path_(folder + fileName), reprint_(reprint),
          outcome_(outcome), removeRow_(removeRow) {}

    void Run() {
        if (!ReadFile() || !FindLoader() || !Claim() || !ReadHeader() || !CheckRepairer() || !FindJob() ||
            !CheckMessageNumber())
            return;
        Record();
        Tell();
    }

private:
    void Say(const std::string& text) { s_.ui.ShowMessage({text, ui::Buttons::OK, ui::Icon::None, "", 1}); }
    bool Refuse(const std::string& text) {
        Say(text);
        outcome_ = LoadOutcome::Refused;
        return false;
    }

    // The message parsed and checked against its DTD.
    bool ReadFile() {
        xml::LoadResult loaded = s_.LoadQmlFile(path_, &sha256_);
        if (!loaded.Ok()) {
            // A file listed a moment ago and gone now was taken by another workstation.
            const bool gone = !mailbox::Exists(path_) && !fileName_.empty();
            removeRow_ = gone;
            return Refuse(gone ? "This message is no longer in its folder: " + fileName_ +
                                     ". It may have been loaded from another workstation meanwhile."
                               : xml::FailureMessage(*loaded.failure));
        }
        m_.XmlDoc = std::move(loaded.document);
        element_ = m_.XmlDoc.Root().BaseName();
        removeRow_ = true;
        return true;
    }

    // A message this module does not know, or has no loader for, is left as it is.
    bool FindLoader() {
        if (!FindType(s_, element_)) return false;
        const auto& table = DispatchTable();
        const auto entry = table.find(element_);
        if (entry == table.end()) return false;
        dispatch_ = &entry->second;
        return true;
    }

    // Another workstation may be loading the same file: whoever takes it out of sight
    // first loads it, and it stays out of sight until the load is decided.
    bool Claim() {
        if (reprint_ && !(dispatch_->loadedWithoutJob && m_.XmlDoc.GetNodeText("QuoteNo").empty())) return true;
        publication_.emplace(s_.call.EcomHome, s_.module.Host().computerName());
        if (publication_->Claim(path_)) return true;
        return Refuse("This message was loaded from another workstation meanwhile: " + fileName_);
    }

    // The loader's context and the session's current message from the header.
    bool ReadHeader() {
        ctx_.fileName = fileName_;
        ctx_.reprint = reprint_;
        ctx_.messageSha256 = sha256_;
        ctx_.messageDate = DayMonthYear(m_.XmlDoc.GetNodeText("TimeStamp"));
        const auto date = ParseDate(ctx_.messageDate);
        if (!date) throw Failure(failure::kTypeMismatch, "Type mismatch");
        ctx_.date = *date;
        m_.MsgQuoteNo = m_.XmlDoc.GetNodeText("QuoteNo");
        m_.MsgMessageNo = m_.XmlDoc.GetNodeText("MessageNo");
        repairer_ = Trim(m_.XmlDoc.GetNodeText("RepairerID"));
        claim_ = m_.XmlDoc.GetNodeText("InsuranceClaimNo");
        // It becomes part of a file name and the sequence check: a number, or nothing at all.
        const auto number = MessageSequenceNumber(m_.MsgMessageNo);
        if (!m_.MsgMessageNo.empty() && !number) {
            removeRow_ = false;
            return Refuse(NumberRefusalText("MessageNo", m_.MsgMessageNo));
        }
        s_.writer.MessageNo = FormatNumber(number.value_or(0), "000");
        return true;
    }

    // The message must be for this shop as the trading insurer knows it.
    bool CheckRepairer() {
        removeRow_ = false;
        m_.rsDozInsurer = OpenRows("select * from Insurer where ecom = 1", {});
        if (!m_.rsDozInsurer) return false;
        if (m_.rsDozInsurer->RecordCount() == 0)
            return Refuse("Cannot load this message. Please allocate an DOZ Insurer");
        m_.rsDozInsurer->MoveFirst();
        if ((*m_.rsDozInsurer)["repairer"].AsText() != repairer_)
            return Refuse("Cannot load this message. Invalid Repairer ID received: " + repairer_);
        return true;
    }

    // The job the message names, by its quote number or, for a cancellation, by claim.
    bool FindJob() {
        if (!m_.MsgQuoteNo.empty()) {
            job_ = OpenRows("select * from quote1 where qtnno = ?", {m_.MsgQuoteNo});
            if (!job_ || job_->RecordCount() == 0)
                return Refuse("Cannot load this message. There is no such Quote: " + m_.MsgQuoteNo);
            OpenJob(m_.MsgQuoteNo);
        } else if (element_ == "QML_JobCancelled" && !claim_.empty()) {
            job_ = OpenRows("select * from quote1 where claim = ?", {claim_});
            if (!job_ || job_->RecordCount() == 0)
                return Refuse("Cannot load this message. There is no such Claim Number (Request not loaded yet): " +
                              claim_);
            if (!FindTradedJob())
                return Refuse("Cannot load this message. There is no DOZ job with this Claim Number: " + claim_);
            m_.MsgQuoteNo = (*job_)["qtnno"].AsText();
            OpenJob(m_.MsgQuoteNo);
        }
        removeRow_ = true;
        ctx_.job = job_ ? &*job_ : nullptr;
        ctx_.items = jobFound_ && s_.job.rsQuote2 ? &*s_.job.rsQuote2 : nullptr;
        ctx_.detail = detail_ ? &*detail_ : nullptr;
        return true;
    }

    // Positions the jobs of a claim on the first one traded through this channel.
    bool FindTradedJob() {
        for (job_->MoveFirst(); !job_->Eof(); job_->MoveNext()) {
            const Value& msgno = (*job_)["msgno"];
            if (!msgno.IsNull() && msgno.AsText().rfind("S", 0) != 0) return true;
        }
        return false;
    }

    // The items become the job's items record set, which the rewind and the writers use.
    void OpenJob(const std::string& quote) {
        s_.job.rsQuote2 = OpenRows("select * from quote2 where qtnno = ? order by seq_no", {quote});
        detail_ = OpenRows("select * from quote3 where qtnno = ? and subquote = '0'", {quote});
        jobFound_ = true;
    }

    bool CheckMessageNumber() {
        if (MessageOk(s_, m_.MsgMessageNo, m_.MsgQuoteNo, ctx_.job, reprint_)) return true;
        outcome_ = LoadOutcome::Refused;
        return false;
    }

    // The whole load is one change, committed only when the message counts as loaded
    // and nothing failed on the way; reports wait until then. The file is filed in
    // read/ by the commit's publication, never before it.
    void Record() {
        const std::shared_ptr<db::Connection> shared = s_.module.Db().RequireConnection();
        db::Connection& connection = *shared;
        if (element_ == "QML_Quote" && reports::CanKeepReports(connection)) ctx_.reportStore = &connection;
        const int failuresBefore = s_.errorLog.Failures();
        mailbox::PublishChange(connection, publication_ ? &*publication_ : nullptr, m_.MsgQuoteNo,
                               [&]() -> std::optional<std::string> {
                                   const bool loaded = RunLoader();
                                   if (s_.errorLog.Failures() != failuresBefore) {
                                       outcome_ = LoadOutcome::Failed;
                                   } else if (!loaded) {
                                       outcome_ = ctx_.refusal.empty() ? LoadOutcome::NotLoaded
                                                                       : LoadOutcome::Refused;
                                   } else {
                                       return FileInRead();
                                   }
                                   return std::nullopt;
                               });
        // A message not loaded is back in unread/ before anything is shown.
        publication_.reset();
    }

    // Whether the message counts as loaded.
    bool RunLoader() {
        const Dispatch& d = *dispatch_;
        bool loaded = d.load ? d.load(s_, ctx_) : true;
        if (reprint_ && !d.loadedWhenReprint && !(d.loadedWithoutJob && m_.MsgQuoteNo.empty())) loaded = false;
        if (loaded && !reprint_ && !d.statusLabel.empty() && ctx_.job)
            UpdateQuote1and3(s_, d.statusLabel, ctx_.messageDate, *ctx_.job, *ctx_.detail);
        return loaded;
    }

    // Where the loaded message goes in read/; the job that witnesses the commit, or
    // nothing when its name cannot be made.
    std::optional<std::string> FileInRead() {
        const bool request = element_ == "QML_RequestForQuote";
        const std::string quote(Trim(request ? ctx_.newQuoteNo : m_.MsgQuoteNo));
        std::string newName = fileName_;
        if (request) {
            newName = quote + "_000.xml";
        } else if (!m_.MsgQuoteNo.empty() && !m_.MsgMessageNo.empty()) {
            newName = quote + "_" + s_.writer.MessageNo + ".xml";
        } else if (!m_.MsgQuoteNo.empty()) {
            const std::string time = FormatDate(s_.module.Host().clock(), "HH:mm:ss");
            newName = quote + "_" + RemoveAll(RemoveAll(time, ':'), ' ') + ".xml";
        }
        // Names made from message content must stay in the read folder.
        if ((!quote.empty() && !IsSafeFileNamePart(quote)) || !IsSafeFileNamePart(s_.writer.MessageNo)) {
            Refuse("Cannot load this message. Its quote number or message number cannot be used in a file name: " +
                   quote + " " + m_.MsgMessageNo);
            return std::nullopt;
        }
        // A reprint files nothing: the message is already in read/.
        if (publication_)
            publication_->ClaimTarget(s_.call.EcomHome + "read" + Separator(s_.module.Host().style) + newName);
        outcome_ = LoadOutcome::Loaded;
        return quote;
    }

    // What the load has to show, now that its transaction has ended.
    void Tell() {
        if (outcome_ == LoadOutcome::Refused && !ctx_.refusal.empty()) Say(ctx_.refusal);
        if (outcome_ == LoadOutcome::Failed || outcome_ == LoadOutcome::Refused) return;
        for (auto& show : ctx_.afterwards) show();
        if (outcome_ == LoadOutcome::Loaded) Say("Message Loaded Successfully");
    }

    std::optional<db::Recordset> OpenRows(const std::string& sql, const db::Params& params) {
        return s_.DBGetRS(sql, params, db::CursorType::Keyset, db::LockType::BatchOptimistic);
    }

    Session& s_;
    CurrentMessage& m_;
    const std::string fileName_, path_;
    const bool reprint_;
    LoadOutcome& outcome_;
    bool& removeRow_;
    // Whatever this load took out of sight goes back when it ends without the commit.
    std::optional<mailbox::Publication> publication_;
    std::string sha256_, element_, repairer_, claim_;
    const Dispatch* dispatch_ = nullptr;
    LoadContext ctx_;
    std::optional<db::Recordset> job_, detail_;
    bool jobFound_ = false;
};

LoadOutcome Load(Session& s, const std::string& folder, const std::string& fileName, bool reprint,
                 const std::function<void()>& removeSelectedRow) {
    ResetMessageState(s);
    LoadOutcome outcome = LoadOutcome::NotLoaded;
    bool removeRow = false;
    // What the load took out of sight goes back before a failure is reported.
    const bool ran = s.Trap(kLoadMessage, [&] {
        try {
            MessageLoad(s, folder, fileName, reprint, outcome, removeRow).Run();
        } catch (const Refusal& refusal) {
            // Whatever the load had changed has been taken back by now.
            s.ui.ShowMessage({refusal.what(), ui::Buttons::OK, ui::Icon::None, "", 1});
            outcome = LoadOutcome::Refused;
            removeRow = false;
        }
    });
    if (removeSelectedRow && removeRow) removeSelectedRow();
    return ran ? outcome : LoadOutcome::Failed;
}

}  // namespace

LoadOutcome LoadMessage(Session& s, const std::string& folder, const std::string& fileName, LoadMode mode,
                        const std::function<void()>& removeSelectedRow) {
    return Load(s, folder, fileName, false, mode == LoadMode::SelectedRow ? removeSelectedRow : nullptr);
}

LoadOutcome ReprintMessage(Session& s, const std::string& folder, const std::string& fileName) {
    return Load(s, folder, fileName, true, nullptr);
}

}  // namespace doz::qml_in
