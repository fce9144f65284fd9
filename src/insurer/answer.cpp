/*
 * Builds the insurer's reply to a shop's validated message. AnswerMessage reads the header fields
 * and decides whether the message needs an answer. It hands quotes to Authorisation, and tax
 * invoices and reactivated invoices to Payment. Under the Adjusted policy, Authorisation calls
 * Adjust, which changes at most one labour item and one part, adds a sundry and raises the excess,
 * keeping the ex-GST total and the operator's line in step. Each answer carries the shop's message
 * number plus one, both inside the envelope and in a file name built from the quote number.
 */
#include "insurer/answer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/round.h"
#include "core/value.h"
#include "insurer/messages.h"

namespace doz::insurer {

namespace {

// The three labour kinds that carry hours and a rate; Adjust changes the first live item of any of
// them.
const char* const kLabourBodies[] = {"RemoveReplace", "Repair", "Mechanical"};
// What an assessor adds to nearly every job, so an added sundry is a fair trial of the shop.
constexpr double kSundryValue = 25.00;
constexpr const char* kSundryText = "Disposal of damaged parts";
// The amount added to the excess, and the hours taken off the changed labour item, or added to it
// when it is under one hour.
constexpr double kExcessRise = 100.00;
constexpr double kHoursChange = 0.5;

// Rounds to cents before formatting, e.g. 7.5 gives "7.50".
std::string Money(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", RoundTo(value, 2));
    return buffer;
}

// A finite number, or none.
std::optional<double> Number(const std::string& text) { return ParseNumber(text); }

// Whitespace-only text gives an empty string; otherwise spaces, tabs, CR and LF are cut from both
// ends.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The shop's message number, plain digits; the answer carries the next one.
int MessageNumber(const xml::Document& doc) {
    // Only one to five digits pass, so the value is at most 99999 and atoi cannot overflow; empty
    // text, a sign or an inner space is refused.
    const std::string text = Trim(doc.GetNodeText("MessageNo"));
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        throw Refusal("its message number is not a number: '" + text + "'");
    return std::atoi(text.c_str());
}

// Pads to three digits for the file name, e.g. 7 gives "007"; numbers above 999 print in full.
std::string ThreeDigits(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", n);
    return buffer;
}

// Searches direct children only, and the first child with the name wins; when there is none, the
// empty text makes Number give none.
std::string Child(const xml::Node& node, const char* name) {
    for (const xml::Node& c : node.Children())
        if (c.BaseName() == name) return Trim(c.Text());
    return "";
}

bool HasChild(const xml::Node& node, const char* name) {
    for (const xml::Node& c : node.Children())
        if (c.BaseName() == name) return true;
    return false;
}

// The body stays empty when the item holds none of the known body elements, so such an item counts
// as neither labour nor part.
struct QuotedItem {
    int itemNo = 0;
    std::string body;  // the element name of its body
    xml::Node bodyNode;
    std::string description;
    double value = 0;
    bool live = true;  // charged: not deleted and not report-on
};

std::vector<QuotedItem> Items(const xml::Document& doc) {
    std::vector<QuotedItem> items;
    for (const xml::Node& item : doc.Elements("QuoteItem")) {
        QuotedItem q;
        const std::string itemNo = Child(item, "ItemNo");
        const auto number = Number(itemNo);
        // The item number must be a whole number from 0 to 32767, so "3.5" or "-1" is refused.
        if (!number || *number < 0 || *number > 32767 || *number != std::floor(*number))
            throw Refusal("its item number is not a number: '" + itemNo + "'");
        q.itemNo = static_cast<int>(*number);
        // A missing or non-numeric value counts as 0.
        q.value = Number(Child(item, "QuoteItemValue")).value_or(0);
        q.description = Child(item, "Description");
        q.live = !HasChild(item, "Deleted") && !HasChild(item, "AcknowledgedDelete") && !HasChild(item, "ReportOn");
        // When an item holds more than one body element, the last one read is kept.
        for (const xml::Node& c : item.Children()) {
            const std::string n = c.BaseName();
            if (n == "Part" || n == "RemoveReplace" || n == "Repair" || n == "Mechanical" || n == "PaintLabour" ||
                n == "Sundry" || n == "Miscellaneous") {
                q.body = n;
                q.bodyNode = c;
            }
        }
        items.push_back(q);
    }
    return items;
}

// The rate the shop charged an item at: its own, or the job's rate of its kind.
double LabourRate(const xml::Document& doc, const QuotedItem& item, double hours) {
    // Takes the item's own HourlyRate, then the job's positive rate for its kind, then the value
    // divided by the quoted hours, e.g. 150 over 2 hours gives 75. Any kind other than
    // RemoveReplace or Repair uses the mechanical rate.
    if (auto own = Number(Child(item.bodyNode, "HourlyRate"))) return *own;
    const char* jobRate = item.body == "RemoveReplace" ? "RemoveReplaceHourlyRate"
                          : item.body == "Repair"      ? "RepairHourlyRate"
                                                       : "MechanicalHourlyRate";
    if (auto rate = Number(Trim(doc.GetNodeText(jobRate))); rate && *rate > 0) return *rate;
    return hours > 0 ? item.value / hours : 0;
}

// Each item is indented by a tab and ends in CRLF, like the other lines of the message.
std::string QuoteItemXml(int itemNo, const std::string& inside) {
    return "\t<QuoteItem><ItemNo>" + std::to_string(itemNo) + "</ItemNo>" + inside + "</QuoteItem>\r\n";
}

// The adjusted policy: one labour item's hours changed, the first part deleted, a sundry
// added and the excess raised; the total follows each change.
void Adjust(const xml::Document& doc, double& total, double& excess, std::string& items, std::string& what) {
    // The highest item number counts deleted and report-on items too, so the added sundry never
    // reuses a number.
    const std::vector<QuotedItem> quoted = Items(doc);
    int lastItemNo = 0;
    for (const QuotedItem& q : quoted) lastItemNo = std::max(lastItemNo, q.itemNo);
    bool labourDone = false, partDone = false;
    for (const QuotedItem& q : quoted) {
        // Deleted and report-on items, and items numbered 0, are left alone.
        if (!q.live || q.itemNo <= 0) continue;
        const bool labour = q.body == kLabourBodies[0] || q.body == kLabourBodies[1] || q.body == kLabourBodies[2];
        if (labour && !labourDone) {
            const double hours = Number(Child(q.bodyNode, "Hours")).value_or(0);
            // An item without positive hours is passed over, so a later labour item may be
            // adjusted instead.
            if (hours <= 0) continue;
            // One hour or more loses half an hour and less gains it, so 3.0 becomes 2.5 and 0.5
            // becomes 1.0; the hours never reach zero.
            const double newHours = hours >= 1 ? hours - kHoursChange : hours + kHoursChange;
            const double rate = LabourRate(doc, q, hours);
            // The item's quoted value is replaced by rate times new hours: at rate 80 with 2.5
            // hours, a quoted 240 changes the total by 200 - 240 = -40.
            total += RoundTo(rate * newHours, 2) - q.value;
            items += QuoteItemXml(q.itemNo, Tag("Description", XmlText(q.description)) + "<" + q.body +
                                                "><Hours>" + Money(newHours) + "</Hours></" + q.body +
                                                "><Comment>Hours as assessed</Comment><Changed/>");
            what += " item " + std::to_string(q.itemNo) + " hours " + Money(hours) + " -> " + Money(newHours) + ";";
            labourDone = true;
        } else if (q.body == "Part" && !partDone) {
            total -= q.value;
            // The part as quoted goes with its deletion, so the shop's report shows what went.
            items += QuoteItemXml(q.itemNo, Tag("Description", XmlText(q.description)) + "<Part>" +
                                                Tag("PartValue", XmlText(Child(q.bodyNode, "PartValue"))) +
                                                Tag("PartQuantity", XmlText(Child(q.bodyNode, "PartQuantity"))) +
                                                "</Part><Comment>Part not covered</Comment><Deleted/>");
            what += " item " + std::to_string(q.itemNo) + " part deleted;";
            partDone = true;
        }
    }
    // The sundry is added even when no labour item or part qualified; if the highest item number
    // is 7 it becomes item 8, and a total of 1000 becomes 1025.
    const int added = lastItemNo + 1;
    items += QuoteItemXml(added, std::string("<Description>") + kSundryText +
                                     "</Description><Sundry><Quantity>1</Quantity><SundryValue>" +
                                     Money(kSundryValue) + "</SundryValue></Sundry><Added/>");
    total += kSundryValue;
    what += " item " + std::to_string(added) + " sundry " + Money(kSundryValue) + " added;";
    // The summary is written before the excess rises, so it shows both the old and the new value,
    // e.g. 500.00 -> 600.00.
    what += " excess " + Money(excess) + " -> " + Money(excess + kExcessRise);
    excess += kExcessRise;
}

Answer Authorisation(const xml::Document& doc, const Reply& reply, int messageNo, const AnswerContext& c,
                     const std::string& repairerMarkup, const std::string& claimMarkup) {
    // Missing or unreadable amounts count as 0; the owner's contribution is passed back as the
    // same text.
    double excess = Number(Trim(doc.GetNodeText("ExcessToCollect"))).value_or(0);
    const std::string contribution = Trim(doc.GetNodeText("OwnersContributionToCollect"));
    double total = Number(Trim(doc.GetNodeText("GrandTotalExGST"))).value_or(0);
    std::string items;
    std::string what = c.policy == Policy::AsQuoted ? "authorised as quoted" : "authorised with adjustments:";

    if (c.policy == Policy::Adjusted) Adjust(doc, total, excess, items, what);

    // Tag drops empty elements, so absent dates or an absent contribution are left out, while the
    // excess is always written.
    std::string details = "<QuoteDetails>" + Tag("EstimatedStartDate", XmlText(Trim(doc.GetNodeText("EstimatedStartDate")))) +
                          Tag("EstimatedEndDate", XmlText(Trim(doc.GetNodeText("EstimatedEndDate")))) +
                          "<ExcessToCollect>" + Money(excess) + "</ExcessToCollect>" +
                          Tag("OwnersContributionToCollect", XmlText(contribution)) + "</QuoteDetails>\r\n";
    std::string quoteType;
    // Each flag of the quote type is copied as an empty element, without its text or attributes;
    // with no QuoteType in the message, none is written.
    if (xml::Node type = doc.First("QuoteType")) {
        for (const xml::Node& flag : type.Children()) quoteType += "<" + flag.BaseName() + "/>";
        quoteType = "<QuoteType>" + quoteType + "</QuoteType>\r\n";
    }
    std::string rates;
    for (const char* rate : {"RemoveReplaceHourlyRate", "RepairHourlyRate", "PaintHourlyRate", "MechanicalHourlyRate"})
        rates += Tag(rate, XmlText(Trim(doc.GetNodeText(rate))));
    // QuoteItems appears only when Adjust wrote items, so an authorisation as quoted has none.
    const std::string body = "<QuoteStatus><Authorised Value=\"Authorised\"/></QuoteStatus>\r\n" + details +
                             quoteType + "<HourlyRates>" + rates + "</HourlyRates>\r\n" +
                             (items.empty() ? "" : "<QuoteItems>\r\n" + items + "</QuoteItems>\r\n") +
                             "<Totals><GrandTotalExGST>" + Money(total) + "</GrandTotalExGST></Totals>\r\n";
    const int answerNo = messageNo + 1;
    // For example, quote "Q 12/3" with message number 4 gives "Q-12-3_005_authorisation.xml".
    return {SafeNamePart(reply.quoteNo) + "_" + ThreeDigits(answerNo) + "_authorisation.xml",
            InsurerMessage("QML_Quote", XmlText(reply.quoteNo), std::to_string(answerNo), body, repairerMarkup,
                           claimMarkup, c.timeStamp),
            what + "; total " + Money(total)};
}

Answer Payment(const xml::Document& doc, const Reply& reply, int messageNo, const AnswerContext& c,
               const std::string& repairerMarkup, const std::string& claimMarkup) {
    const std::string amount = Trim(doc.GetNodeText("TotalPayableAmount"));
    // Only the amount is checked; it is written back as the shop wrote it, and the payment date is
    // the context's today.
    if (!Number(amount)) throw Refusal("its payable amount is not a number: '" + amount + "'");
    const int answerNo = messageNo + 1;
    const std::string body = Tag("RepairerTaxInvoiceNo", XmlText(Trim(doc.GetNodeText("RepairerTaxInvoiceNo")))) +
                             "\r\n<PaymentDate>" + c.today + "</PaymentDate>\r\n<PaymentAmount>" + XmlText(amount) +
                             "</PaymentAmount>\r\n";
    return {SafeNamePart(reply.quoteNo) + "_" + ThreeDigits(answerNo) + "_payment.xml",
            InsurerMessage("QML_PaymentAuthorised", XmlText(reply.quoteNo), std::to_string(answerNo), body,
                           repairerMarkup, claimMarkup, c.timeStamp),
            "payment of " + amount + " authorised"};
}

}  // namespace

// Works byte by byte, so each byte of a multibyte character becomes its own '-'. Empty text gives
// "-", so the file name never starts with '_'.
std::string SafeNamePart(const std::string& text) {
    std::string out;
    for (char c : text)
        out += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ? c : '-';
    return out.empty() ? "-" : out;
}

Reply AnswerMessage(const xml::Document& message, const AnswerContext& c) {
    Reply reply;
    reply.type = message.Root().BaseName();
    reply.repairer = Trim(message.GetNodeText("RepairerID"));
    reply.quoteNo = Trim(message.GetNodeText("QuoteNo"));
    reply.claim = Trim(message.GetNodeText("InsuranceClaimNo"));

    const bool quote = reply.type == "QML_Quote";
    const bool invoice = reply.type == "QML_TaxInvoice" || reply.type == "QML_ReActivateInvoice";
    // An inspection request is checked first, so it needs no repairer, quote number or message
    // number.
    if (quote && message.First("InspectionRequested")) {
        reply.note = "an inspection request: the assessor calls; no message";
        return reply;
    }
    if (!quote && !invoice) {
        reply.note = "needs no answer";
        return reply;
    }
    // These fields are required only of the messages that get an answer.
    if (reply.repairer.empty()) throw Refusal("it names no repairer");
    if (reply.quoteNo.empty()) throw Refusal("it names no job (QuoteNo)");
    const int messageNo = MessageNumber(message);
    // The lookup is used only when the message carries no claim and a lookup was given; if it
    // returns "", InsuranceClaimNo goes out empty.
    if (reply.claim.empty() && c.claimOf) reply.claim = c.claimOf(reply.repairer, reply.quoteNo);

    // Escaped once here, because InsurerMessage puts repairer and claim in as they are.
    const std::string repairer = XmlText(reply.repairer), claim = XmlText(reply.claim);
    // An answered message gets exactly one answer.
    reply.answers.push_back(quote ? Authorisation(message, reply, messageNo, c, repairer, claim)
                                  : Payment(message, reply, messageNo, c, repairer, claim));
    return reply;
}

}  // namespace doz::insurer
