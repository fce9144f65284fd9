/*
 * Builds the values or the row behind each of the insurer's short notices and queues the report
 * that shows them. Four loaders hand a value-reading function to ShowNotice, which reads the
 * values at once inside the session's trap and pushes a closure into ctx.afterwards that shows the
 * form with that list. The payment-declined loader instead builds a one-row recordset and shares
 * it with its closure. Every queued closure holds the session by reference, so the session must
 * outlive ctx.afterwards.
 */
#include "qml_in/status_load.h"

#include <algorithm>
#include <memory>

#include "core/picture.h"
#include "qml_in/message_values.h"
#include "reports/print_preview.h"
#include "xml/document.h"

namespace doz::qml_in {

namespace {

std::string Text(const Session& s, std::string_view element) { return s.message.XmlDoc.GetNodeText(element); }

// A value-list notice: its values are read now, its report shown once the load is done.
bool ShowNotice(Session& s, LoadContext& ctx, std::string_view source, long reportID,
                std::vector<Value> (*values)(const Session&)) {
    // The values are read inside the trap, so a read that fails is logged under `source` and
    // nothing is queued; the loader still returns true.
    s.Trap(source, [&] {
        // The list is built here, not when the report is shown, so a later change to the message
        // does not reach the report.
        ctx.afterwards.push_back([&s, reportID, list = values(s)] { reports::ShowForm(s, reportID, list, nullptr); });
    });
    return true;
}

}  // namespace

std::vector<Value> WithdrawnValues(const Session& s) {
    return {DozInsurerName(s), s.message.MsgQuoteNo, Text(s, "Reason")};
}

std::vector<Value> CancelledValues(const Session& s) {
    return {DozInsurerName(s), Text(s, "Reason"), Text(s, "RegistrationNo"), Text(s, "InsuranceClaimNo")};
}

std::vector<Value> ErrorValues(const Session& s) {
    const xml::Document& doc = s.message.XmlDoc;
    const std::string related = Text(s, "RelatesToMessageNo");
    // When the related message number yields no sequence number, the raw text is shown instead; a
    // number 7 is shown as 007.
    const auto number = MessageSequenceNumber(related);
    std::string description = doc.GetNodeList("Description");
    // Every newline is dropped from the description before it goes to the report.
    description.erase(std::remove(description.begin(), description.end(), '\n'), description.end());
    return {DozInsurerName(s),
            s.message.MsgQuoteNo,
            Text(s, "RegistrationNo"),
            Text(s, "InsuranceClaimNo"),
            number ? FormatNumber(*number, "000") : related,
            doc.GetNodeValue("Severity"),
            description};
}

std::vector<Value> PaymentValues(const Session& s) {
    return {DozInsurerName(s), s.message.MsgQuoteNo, DayMonthYear(Text(s, "PaymentDate")), Text(s, "PaymentAmount")};
}

db::Recordset PaymentDeclinedRecord(const Session& s) {
    using T = FieldType;
    // Each amount column's name is a block prefix joined with a suffix from kAmounts at the set
    // below, so a renamed column must change both.
    db::Recordset rs({{"Quote", T::Text},     {"Invex", T::Double},    {"Invgst", T::Double},
                      {"Invinc", T::Double},  {"invExcess", T::Double}, {"Invowner", T::Double},
                      {"Invtotal", T::Double}, {"Expex", T::Double},   {"Expgst", T::Double},
                      {"Expinc", T::Double},  {"Expexcess", T::Double}, {"Expowner", T::Double},
                      {"Exptotal", T::Double}, {"reason", T::Text}});
    // The one row starts empty; an amount the message leaves out stays unset.
    rs.AddNew();
    rs.Set("Quote", s.message.MsgQuoteNo);
    // The amounts of a block by element name; a name given twice takes the later one.
    auto block = [&](std::string_view element, std::string_view prefix, bool withReason) {
        static const std::pair<const char*, const char*> kAmounts[] = {
            {"TotalExcludingGST", "ex"},        {"TotalGSTAmount", "gst"},  {"TotalIncludingGST", "inc"},
            {"ExcessToCollect", "excess"},      {"OwnersContributionToCollect", "owner"},
            {"TotalPayableAmount", "total"}};
        // Only the direct children of the first element with that name are read, and Reason is
        // taken only from the expected-payment block.
        for (const xml::Node& child : s.message.XmlDoc.First(element).Children()) {
            const std::string name = child.Name();
            if (withReason && name == "Reason") {
                rs.Set("reason", child.Text());
                continue;
            }
            for (const auto& [amount, suffix] : kAmounts)
                if (name == amount) rs.Set(std::string(prefix) + suffix, MessageNumber(name, child.Text()));
        }
    };
    block("LastInvoiceDetails", "Inv", false);
    block("ExpectedPaymentDetails", "Exp", true);
    rs.Update();
    return rs;
}

bool LoadWithDrawn(Session& s, LoadContext& ctx) {
    return ShowNotice(s, ctx, "orbEcom.modLoadMsg.LoadWithDrawn", kWithdrawnReport, WithdrawnValues);
}
bool LoadCancelled(Session& s, LoadContext& ctx) {
    return ShowNotice(s, ctx, "orbEcom.modLoadMsg.LoadCancelled", kCancelledReport, CancelledValues);
}
bool LoadError(Session& s, LoadContext& ctx) {
    return ShowNotice(s, ctx, "orbEcom.modLoadMsg.LoadError", kErrorReport, ErrorValues);
}
bool LoadPayment(Session& s, LoadContext& ctx) {
    return ShowNotice(s, ctx, "orbEcom.modLoadMsg.LoadPayment", kPaymentReport, PaymentValues);
}

bool LoadPaymentDec(Session& s, LoadContext& ctx) {
    s.Trap("orbEcom.modLoadMsg.LoadPaymentDec", [&] {
        // The row is held by a shared pointer so that it lives as long as the queued closure that
        // shows it.
        auto record = std::make_shared<db::Recordset>(PaymentDeclinedRecord(s));
        // The insurer's name is read as text now, inside the trap, like the row.
        ctx.afterwards.push_back([&s, record, insurer = DozInsurerName(s).AsText()] {
            reports::ShowForm(s, kPaymentDeclinedReport, insurer, record.get());
        });
    });
    return true;
}

}  // namespace doz::qml_in
