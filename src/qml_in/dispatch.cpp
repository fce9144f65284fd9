#include "qml_in/dispatch.h"

#include <cmath>
#include <filesystem>

#include "core/path_style.h"
#include "core/picture.h"
#include "core/text.h"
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

std::string DtdFolder(const Session& s) { return s.call.EcomHome + "DTD" + Separator(s.module.Host().style); }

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
        xml::LoadResult loaded = xml::LoadQml(path, DtdFolder(s), s.module.Dtds());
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
        const int expected = MessageInt16((*job)["msgno"].AsText()) + 1;
        const int received = MessageInt16(messageNo);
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

LoadOutcome LoadMessage(Session& s, const std::string& folder, const std::string& fileName, int mode, bool reprint,
                        const std::function<void()>& removeSelectedRow) {
    CurrentMessage& m = s.message;
    ResetMessageState(s);
    const std::string path = folder + fileName;
    LoadOutcome outcome = LoadOutcome::NotLoaded;
    bool removeRow = false;
    auto tell = [&](const std::string& text) { s.ui.ShowMessage({text, ui::Buttons::OK, ui::Icon::None, "", 1}); };

    const std::string takenElsewhere = "This message was loaded from another workstation meanwhile: " + fileName;
    const bool ran = s.Trap(kLoadMessage, [&] {
        // Whatever this load took out of sight goes back when it ends without the commit.
        std::optional<mailbox::Publication> publication;
        std::string sha256;
        xml::LoadResult loaded = xml::LoadQml(path, DtdFolder(s), s.module.Dtds(), &sha256);
        if (!loaded.Ok()) {
            // A file listed a moment ago and gone now was taken by another workstation.
            const bool gone = !mailbox::Exists(path) && !fileName.empty();
            tell(gone ? "This message is no longer in its folder: " + fileName +
                            ". It may have been loaded from another workstation meanwhile."
                      : xml::FailureMessage(*loaded.failure));
            outcome = LoadOutcome::Refused;
            removeRow = gone;
            return;
        }
        m.XmlDoc = std::move(loaded.document);
        const std::string element = m.XmlDoc.Root().BaseName();
        removeRow = true;
        if (!FindType(s, element)) return;  // not a message this module knows: nothing happens
        const auto& table = DispatchTable();
        const auto entry = table.find(element);
        if (entry == table.end()) return;
        const Dispatch& d = entry->second;

        // Another workstation may be loading the same file: whoever takes it out of sight
        // first loads it, and it stays out of sight until the load is decided.
        if (!reprint || (d.loadedWithoutJob && m.XmlDoc.GetNodeText("QuoteNo").empty())) {
            publication.emplace(s.call.EcomHome, s.module.Host().computerName());
            if (!publication->Claim(path)) {
                tell(takenElsewhere);
                outcome = LoadOutcome::Refused;
                return;
            }
        }

        LoadContext ctx;
        ctx.fileName = fileName;
        ctx.reprint = reprint;
        ctx.messageSha256 = sha256;
        const std::string stamp = m.XmlDoc.GetNodeText("TimeStamp");
        ctx.messageDate = DayMonthYear(stamp);
        const auto date = ParseDate(ctx.messageDate);
        if (!date) throw Failure(failure::kTypeMismatch, "Type mismatch");
        ctx.date = *date;
        m.MsgQuoteNo = m.XmlDoc.GetNodeText("QuoteNo");
        m.MsgMessageNo = m.XmlDoc.GetNodeText("MessageNo");
        const std::string repairer(Trim(m.XmlDoc.GetNodeText("RepairerID")));
        const std::string claim = m.XmlDoc.GetNodeText("InsuranceClaimNo");
        // It becomes part of a file name and the sequence check: a number, or nothing at all.
        const auto number = ParseNumber(Trim(m.MsgMessageNo));
        if (!m.MsgMessageNo.empty() &&
            (!number || *number != std::floor(*number) || *number < 0 || *number > 32767)) {
            tell("Cannot load this message. Its message number is not a number: " + m.MsgMessageNo);
            outcome = LoadOutcome::Refused;
            removeRow = false;
            return;
        }
        s.writer.MessageNo = FormatNumber(number.value_or(0), "000");

        db::DbAccess& db = s.module.Db();
        auto open = [&](const std::string& sql, const db::Params& params) {
            return s.DBGetRS(sql, params, db::CursorType::Keyset, db::LockType::BatchOptimistic);
        };
        removeRow = false;
        m.rsDozInsurer = open("select * from Insurer where ecom = 1", {});
        if (!m.rsDozInsurer) return;
        if (m.rsDozInsurer->RecordCount() == 0) {
            tell("Cannot load this message. Please allocate an DOZ Insurer");
            outcome = LoadOutcome::Refused;
            return;
        }
        m.rsDozInsurer->MoveFirst();
        if ((*m.rsDozInsurer)["repairer"].AsText() != repairer) {
            tell("Cannot load this message. Invalid Repairer ID received: " + repairer);
            outcome = LoadOutcome::Refused;
            return;
        }

        std::optional<db::Recordset> job, detail;
        bool jobFound = false;
        // The items become the job's items record set, which the rewind and the writers use.
        auto openJob = [&](const std::string& quote) {
            s.job.rsQuote2 = open("select * from quote2 where qtnno = ? order by seq_no", {quote});
            detail = open("select * from quote3 where qtnno = ? and subquote = '0'", {quote});
            jobFound = true;
        };
        if (!m.MsgQuoteNo.empty()) {
            job = open("select * from quote1 where qtnno = ?", {m.MsgQuoteNo});
            if (!job || job->RecordCount() == 0) {
                tell("Cannot load this message. There is no such Quote: " + m.MsgQuoteNo);
                outcome = LoadOutcome::Refused;
                return;
            }
            openJob(m.MsgQuoteNo);
        } else if (element == "QML_JobCancelled" && !claim.empty()) {
            job = open("select * from quote1 where claim = ?", {claim});
            if (!job || job->RecordCount() == 0) {
                tell("Cannot load this message. There is no such Claim Number (Request not loaded yet): " + claim);
                outcome = LoadOutcome::Refused;
                return;
            }
            bool found = false;
            for (job->MoveFirst(); !job->Eof(); job->MoveNext()) {
                const Value& msgno = (*job)["msgno"];
                if (!msgno.IsNull() && msgno.AsText().rfind("S", 0) != 0) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                tell("Cannot load this message. There is no DOZ job with this Claim Number: " + claim);
                outcome = LoadOutcome::Refused;
                return;
            }
            m.MsgQuoteNo = (*job)["qtnno"].AsText();
            openJob(m.MsgQuoteNo);
        }
        removeRow = true;
        ctx.job = job ? &*job : nullptr;
        ctx.items = jobFound && s.job.rsQuote2 ? &*s.job.rsQuote2 : nullptr;
        ctx.detail = detail ? &*detail : nullptr;

        if (!MessageOk(s, m.MsgMessageNo, m.MsgQuoteNo, ctx.job, reprint)) {
            outcome = LoadOutcome::Refused;
            return;
        }


        const std::shared_ptr<db::Connection> shared = db.RequireConnection();
        db::Connection& connection = *shared;
        if (element == "QML_Quote" && reports::CanKeepReports(connection)) ctx.reportStore = &connection;
        // The whole load is one transaction, committed only when the message counts as
        // loaded and nothing failed on the way; reports wait until then. The file is
        // filed in read/ by the commit's publication, never before it.
        const int failuresBefore = s.errorLog.Failures();
        outcome = [&] {
            db::Transaction transaction(connection);
            const mailbox::JobSnapshot before = mailbox::ReadJob(connection, m.MsgQuoteNo);
            bool loaded = d.load ? d.load(s, ctx) : true;
            if (reprint && !d.loadedWhenReprint && !(d.loadedWithoutJob && m.MsgQuoteNo.empty())) loaded = false;
            if (loaded && !reprint && !d.statusLabel.empty() && ctx.job)
                UpdateQuote1and3(s, d.statusLabel, ctx.messageDate, *ctx.job, *ctx.detail);
            if (s.errorLog.Failures() != failuresBefore) return LoadOutcome::Failed;
            if (!loaded) return ctx.refusal.empty() ? LoadOutcome::NotLoaded : LoadOutcome::Refused;
            const std::string quote(Trim(element == "QML_RequestForQuote" ? ctx.newQuoteNo : m.MsgQuoteNo));
            std::string newName = fileName;
            if (element == "QML_RequestForQuote") {
                newName = quote + "_000.xml";
            } else if (!m.MsgQuoteNo.empty() && !m.MsgMessageNo.empty()) {
                newName = quote + "_" + s.writer.MessageNo + ".xml";
            } else if (!m.MsgQuoteNo.empty()) {
                const std::string time = FormatDate(s.module.Host().clock(), "HH:mm:ss");
                newName = quote + "_" + RemoveAll(RemoveAll(time, ':'), ' ') + ".xml";
            }
            // Names made from message content must stay in the read folder.
            if ((!quote.empty() && !IsSafeFileNamePart(quote)) || !IsSafeFileNamePart(s.writer.MessageNo)) {
                tell("Cannot load this message. Its quote number or message number cannot be used in a file name: " +
                     quote + " " + m.MsgMessageNo);
                return LoadOutcome::Refused;
            }
            const std::string target = s.call.EcomHome + "read" + Separator(s.module.Host().style) + newName;
            if (!publication) {
                // A reprint files nothing: the message is already in read/.
                transaction.Commit();
                return LoadOutcome::Loaded;
            }
            publication->ClaimTarget(target);
            publication->Prepare(mailbox::Witness::Between(before, mailbox::ReadJob(connection, quote)));
            publication->Commit(transaction, connection);
            return LoadOutcome::Loaded;
        }();
        // A message not loaded goes back to unread/ before anything is shown.
        publication.reset();
        if (outcome == LoadOutcome::Refused && !ctx.refusal.empty()) tell(ctx.refusal);
        if (outcome == LoadOutcome::Failed || outcome == LoadOutcome::Refused) return;
        for (auto& show : ctx.afterwards) show();
        if (outcome == LoadOutcome::Loaded) tell("Message Loaded Successfully");
    });
    if (!ran) outcome = LoadOutcome::Failed;
    if (mode == 2 && !reprint && removeRow && removeSelectedRow) removeSelectedRow();
    return outcome;
}

}  // namespace doz::qml_in
