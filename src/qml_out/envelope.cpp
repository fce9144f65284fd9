#include "qml_out/envelope.h"

#include <unordered_set>

#include "core/picture.h"
#include "core/text.h"
#include "mailbox/publication.h"
#include "qml_out/bookkeeping.h"
#include "qml_out/quote.h"
#include "qml_out/quote_items.h"
#include "xml/qml_text.h"

namespace doz::qml_out {

using xml::CutEscaped;
using xml::XMLEscape;

namespace {

std::string Amount(const Value& v) { return FormatNumber(v.IsNull() ? 0.0 : v.AsDouble(), "###0.00"); }

// The first live mechanical item's own rate: replaced items are passed over.
std::string MechRateOf(db::Recordset& q2) {
    const std::unordered_set<long long> replaced = ReplacedItems(q2);
    for (q2.MoveFirst(); !q2.Eof(); q2.MoveNext()) {
        if (q2["seq_no"].AsInteger() == 0 || q2["partno"].AsText() != "M" || q2["delitem"].AsBool()) continue;
        if (!replaced.count(q2["itemid"].AsInteger())) return Amount(q2["rr_rate2"]);
    }
    return Amount(Value(0));
}

}  // namespace

double Val(std::string_view text) {
    std::string_view t = Trim(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) ++i;
    const auto n = ParseNumber(t.substr(0, i));
    return n ? *n : 0.0;
}

std::string MailboxFolder(const Session& s, std::string_view name) {
    return s.call.EcomHome + std::string(name) + Separator(s.module.Host().style);
}

std::string QmlDateOrZeros(const Value& v) { return v.IsNull() ? "0000" : FormatQMLDate(v.AsDateTime()); }

std::string GetTimeStamp(const DateTime& now) { return FormatDate(now, "yyyyMMdd HH:mm"); }

bool GetEcomData(Session& s) {
    if (s.call.CurrentQuoteNo.empty()) return false;
    bool result = false;
    s.Trap("orbEcom.modEcom.GetEcomData", [&] {
        if (!s.job.rsQuote1 || s.job.rsQuote1->RecordCount() == 0)
            throw Failure(failure::kDatabase, "The job " + s.call.CurrentQuoteNo + " cannot be read");
        db::Recordset& q1 = *s.job.rsQuote1;
        EcomData& d = s.ecomData;
        d.Rego = q1["rego"];
        d.ClaimNo = q1["claim"].AsText();
        d.StartDate = QmlDateOrZeros(q1["car_in"]);
        d.EndDate = QmlDateOrZeros(q1["targetdate"]);
        d.QuoteNo = q1["qtnno"].AsText();
        d.QuoteDate = FormatQMLDate(q1["qtndate"].AsDateTime());
        d.ReinstatementNo = q1["reinstat"].AsText();
        d.Contribution = FormatNumber(q1["contri"].IsNull() ? 0.0 : q1["contri"].AsDouble() * 1.1, "###0.00");
        d.Excess = Amount(q1["excess"]);
        d.Odometer = q1["kms"];
        d.MechRate = s.job.rsQuote2 && s.job.rsQuote2->RecordCount() > 0 ? MechRateOf(*s.job.rsQuote2)
                                                                          : Amount(Value(0));
        d.RRRate = Amount(q1["rr_rate"]);
        d.RARate = Amount(q1["ra_rate"]);
        d.PaintRate = Amount(q1["paint_rate"]);
        db::Recordset* q3 = s.job.rsQuote3 ? &*s.job.rsQuote3 : nullptr;
        d.OpenText = q3 && q3->RecordCount() > 0 ? (q3->MoveFirst(), (*q3)["p_remarks"]) : Value("");
        d.QuoterName = q1["quoter"];
        d.QuoteType = q1["quotetype"].AsText();
        result = true;
    });
    return result;
}

bool FileNamePartsSafe(Session& s, std::initializer_list<const std::string*> parts) {
    for (const std::string* part : parts)
        if (!IsSafeFileNamePart(*part)) {
            s.ui.ShowMessage({"The text \"" + *part + "\" cannot be used in a message file name.", ui::Buttons::OK,
                              ui::Icon::Critical, "WARNING", 1});
            return false;
        }
    return true;
}

void NameMessageFiles(Session& s, const std::string& repairer, const std::string& quoteNo) {
    const std::string base = repairer + "_" + quoteNo + "_" + s.writer.MessageNo;
    s.writer.XMLFileName = MailboxFolder(s, "sent") + base + ".xml";
    s.writer.ZipFileName = MailboxFolder(s, "unsent") + base + ".zip";
}

bool SetXMLName(Session& s) {
    bool result = false;
    s.Trap("orbEcom.modEcom.SetXMLName", [&] {
        db::Recordset& q1 = *s.job.rsQuote1;
        WriterState& w = s.writer;
        w.MessageNo = FormatNumber(Val(q1["msgno"].AsText()) + 1, "000");
        const std::string repairer = (*s.job.rsInsurer)["repairer"].AsText();
        // These become file names: nothing in them may lead out of the mailbox folder.
        if (!FileNamePartsSafe(s, {&repairer, &s.call.CurrentQuoteNo})) return;
        NameMessageFiles(s, repairer, s.call.CurrentQuoteNo);
        result = true;
    });
    return result;
}

std::string ChangedMeanwhile(const std::string& quoteNo) {
    return "This message was not sent: job " + std::string(Trim(quoteNo)) +
           " was changed from another workstation meanwhile (a message was sent or loaded there). Nothing was "
           "recorded; open the job again to see its last message.";
}

std::string NameTakenText(Session& s, const std::string& path) {
    const WriterState& w = s.writer;
    // Another workstation's send of the same number, since this one read the job, is the
    // everyday reason; a number set back by hand is the other.
    bool changed = false;
    try {
        if (const auto connection = s.module.Db().GetConnection())
            changed = connection->Scalar("select msgno from quote1 where qtnno = ?", {w.QuoteNo}).AsText() !=
                      w.MessageNoRead;
    } catch (const Failure&) {
    }
    if (changed) return ChangedMeanwhile(w.QuoteNo);
    return "This message cannot be sent: message " + w.MessageNo + " of this job is already in the mailbox as " +
           path + ", and it is never replaced. Check the job's last message number in Utilities.";
}

bool RefuseOrLog(Session& s, std::exception_ptr failure, bool committed, const std::string& quoteNo,
                 const std::string& source, const std::function<void(const std::string&)>& tell) {
    if (!committed) {
        try {
            std::rethrow_exception(failure);
        } catch (const mailbox::NameTaken& taken) {
            tell(NameTakenText(s, taken.Path()));
            return true;
        } catch (const Failure& f) {
            if (f.Number() == failure::kRowConflict) {
                tell(ChangedMeanwhile(quoteNo));
                return true;
            }
        } catch (...) {
        }
    }
    const auto [number, description] = log::ErrorLog::Describe(failure);
    s.LogError(source, number, description);
    if (committed)
        tell("The job recorded this send, but its files could not all be put in the mailbox yet. They are put in "
             "place the next time the module starts.");
    return false;
}

bool BeginPublication(Session& s, const std::string& finalMessage, const std::string& quoteNo,
                      const std::string& messageNoRead) {
    WriterState& w = s.writer;
    w.XMLWorkingPath.clear();
    w.ZipWorkingPath.clear();
    w.QuoteNo = quoteNo;
    w.MessageNoRead = messageNoRead;
    try {
        w.publication = std::make_shared<mailbox::Publication>(s.call.EcomHome, s.module.Host().computerName());
        // A number already waiting or sent stops the send before anything is written.
        w.XMLWorkingPath = w.publication->Stage(finalMessage);
        w.ZipWorkingPath = w.publication->Stage(w.ZipFileName);
        return true;
    } catch (const mailbox::NameTaken& taken) {
        w.publication.reset();
        s.ui.ShowMessage({NameTakenText(s, taken.Path()), ui::Buttons::OK, ui::Icon::Critical, "WARNING", 1});
    } catch (const Failure& f) {
        w.publication.reset();
        s.ui.Tell(f.Description());
    }
    return false;
}

bool OpenXMLFile(Session& s) {
    const db::Recordset& q1 = *s.job.rsQuote1;
    if (!BeginPublication(s, FinalMessageName(s), q1["qtnno"].AsText(), q1["msgno"].AsText())) return false;
    try {
        s.writer.XMLFileNo.OpenFileAt(s.writer.XMLWorkingPath);
        return true;
    } catch (const Failure& f) {
        s.writer.publication.reset();
        s.ui.Tell(f.Description());
        return false;
    }
}

void WriteVersion(Session& s) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    const CallState& c = s.call;
    f.OpenElement(0, "Version");
    f.Line(1, s.DTDVersionLine);
    f.OpenElement(1, "Source");
    f.Value(2, "ABN", XMLEscape(c.RepairerABN));
    f.Value(2, "OrgName", CutEscaped(XMLEscape(c.RepairerName), 45));
    f.Line(2, "<AppVersion>VB2.0</AppVersion>");
    f.Line(2, "<AppName>Quovalto</AppName>");
    f.CloseElement(1, "Source");
    f.OpenElement(1, "Destination");
    f.Value(2, "ABN", XMLEscape(c.InsurerABN));
    f.Value(2, "OrgName", XMLEscape(c.InsurerName));
    f.CloseElement(1, "Destination");
    f.Value(1, "TimeStamp", GetTimeStamp(s.module.Host().clock()));
    f.CloseElement(0, "Version");
    f.Value(0, "MessageNo", std::to_string(static_cast<long long>(Val(s.writer.MessageNo))));
}

void WriteHeader(Session& s) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    const EcomData& d = s.ecomData;
    f.OpenElement(0, "Header");
    f.Value(1, "RepairerABN", XMLEscape(s.call.RepairerABN));
    f.Value(1, "RepairerID", XMLEscape(s.call.RepairerID));
    f.Value(1, "RepairerName", CutEscaped(XMLEscape(s.call.RepairerName), 45));
    f.Value(1, "RegistrationNo", XMLEscape(d.Rego));
    f.Value(1, "InsuranceClaimNo", XMLEscape(d.ClaimNo));
    f.Value(1, "ReinstatementNo", XMLEscape(d.ReinstatementNo));
    f.Value(1, "QuoteNo", XMLEscape(d.QuoteNo));
}

bool CheckQuoteDates(Session& s) {
    const EcomData& d = s.ecomData;
    if (d.StartDate == "0000" || d.EndDate == "0000" || d.ClaimNo.empty()) {
        s.ui.ShowMessage({"Please complete Estimated Start & End dates, & Claim No before sending this quote",
                          ui::Buttons::OK, ui::Icon::Critical, "Unable to Send", 1});
        return false;
    }
    return true;
}

bool QuoteSendChecks(Session& s) {
    if (!SetXMLName(s) || !CheckQuoteDates(s) || !ValidQuote2(s) || !ValidCar(s)) return false;
    s.job.rsQuote1->MoveFirst();
    return true;
}

bool DeclineSendChecks(Session& s) { return SetXMLName(s); }

}  // namespace doz::qml_out
