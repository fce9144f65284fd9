/*
 * Writes tax invoices, re-activated invoices and adjustment notes, and works out their amounts.
 * InvoiceSendChecks runs first. SendInvoice then opens the message file, CreateInvoice writes the
 * envelope, the invoice header and one of two payment blocks chosen by type, and the file is
 * closed. Both payment blocks get their figures from ComputeInvoiceAmounts, which reads the
 * debtor, debtor-apply and quote1 rows, and both write the shared totals through WriteAmounts.
 * Each writer runs inside the session's trap under its own name.
 */
#include "qml_out/invoice.h"

#include "core/failure.h"
#include "core/picture.h"
#include "core/text.h"
#include "qml_out/message_files.h"
#include "qml_out/envelope.h"
#include "qml_out/quote.h"
#include "xml/qml_text.h"

namespace doz::qml_out {

using xml::CutEscaped;
using xml::XMLEscape;

namespace {

// Always two decimals and no thousands separator: 1234.5 gives "1234.50".
std::string Amount(double v) { return FormatNumber(v, "###0.00"); }

// A sum with a missing amount has no value: it fails as the host's arithmetic on Null did.
double Required(const Value& v) {
    // A null amount throws instead of counting as 0, so a sum that needs it stops the whole
    // payment block.
    if (v.IsNull()) throw failure::InvalidUseOfNull();
    return v.AsDouble();
}

// The amounts both payment blocks carry, in their order.
void WriteAmounts(Session& s, const InvoiceAmounts& a) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    f.Value(1, "TotalExcludingGST", Amount(a.ExGST));
    f.Value(1, "TotalGSTAmount", Amount(a.GST));
    f.Value(1, "TotalIncludingGST", Amount(a.IncGST));
    // Excess and contribution are written as the text GetEcomData prepared, not as the figures
    // computed here; the contribution text already includes its 1.1 factor.
    f.Value(1, "ExcessToCollect", s.ecomData.Excess);
    f.Value(1, "OwnersContributionToCollect", s.ecomData.Contribution);
    f.Value(1, "TotalPayableAmount", Amount(a.Payable));
}

// AdjustmentNote breaks out to the final return, and that return also catches any value outside
// the listed cases.
OutgoingType MessageTypeOf(InvoiceType type) {
    switch (type) {
        case InvoiceType::TaxInvoice: return OutgoingType::TaxInvoice;
        case InvoiceType::ReActivated: return OutgoingType::ReActivateInvoice;
        case InvoiceType::AdjustmentNote: break;
    }
    return OutgoingType::AdjustmentNote;
}

}  // namespace

InvoiceAmounts ComputeInvoiceAmounts(Session& s, InvoiceType type) {
    const db::Recordset& debtor = *s.job.rsDebtor;
    const db::Recordset& q1 = *s.job.rsQuote1;
    // Every invoice type needs an excess. The contribution is parsed back from the EcomData text,
    // and text that does not parse counts as 0.
    const double excess = Required(q1["excess"]);
    const double contribution = ParseNumber(s.ecomData.Contribution).value_or(0);
    InvoiceAmounts a;
    // An adjustment note adds the apply row's GST and amount to the debtor's and takes its supply
    // difference from the apply total. Every one of these must be present.
    if (type == InvoiceType::AdjustmentNote) {
        const db::Recordset& apply = *s.job.rsDebtorApply;
        a.GST = Required(debtor["gst_amt"]) + Required(apply["gst_amt"]);
        a.ExGST = Required(debtor["amount"]) + Required(apply["amount"]) + excess + contribution;
        a.SupplyDifference = Required(apply["totalamt"]);
    } else {
        // For the other types a missing GST counts as 0, but a missing amount still fails.
        a.GST = debtor["gst_amt"].IsNull() ? 0.0 : debtor["gst_amt"].AsDouble();
        a.ExGST = Required(debtor["amount"]) + excess + contribution;
    }
    // Example: amount 1000, GST 100, excess 200, contribution 110 gives ExGST 1310, IncGST 1410
    // and Payable 1410 - 200 - 110 = 1100. Excess and contribution are added in and then taken off
    // again.
    a.IncGST = a.GST + a.ExGST;
    a.Payable = a.IncGST - excess - contribution;
    return a;
}

bool InvoiceSendChecks(Session& s, InvoiceType type) {
    // SetXMLName numbers and names the message first. Only a tax invoice then checks the car, and
    // that check also loads the car values through GetCarData.
    if (!SetXMLName(s)) return false;
    return type == InvoiceType::TaxInvoice ? ValidCar(s) : true;
}

bool SendInvoice(Session& s, const DateTime& date, InvoiceType type, const std::string& statement) {
    if (!OpenXMLFile(s)) return false;
    CreateInvoice(s, date, type, statement);
    // CreateInvoice leaves the file open, so the close happens here, as it does for the decline.
    s.writer.XMLFileNo.CloseFile();
    return true;
}

void CreateInvoice(Session& s, const DateTime& date, InvoiceType type, const std::string& statement) {
    s.Trap("orbEcom.modInvoice.CreateInvoice", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const std::string element(DocumentElement(MessageTypeOf(type)));
        f.Line(0, s.DocTypeLines.at(MessageTypeOf(type)));
        f.OpenElement(0, element);
        WriteVersion(s);
        WriteInvHeader(s, type);
        if (type == InvoiceType::AdjustmentNote) WritePaymentDetails2(s, date, type, statement);
        else WritePaymentDetails(s, date, type);
        f.CloseElement(0, element);
    });
}

void WriteInvHeader(Session& s, InvoiceType type) {
    s.Trap("orbEcom.modInvoice.WriteInvHeader", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const CallState& c = s.call;
        f.OpenElement(0, "Header");
        // A re-activated invoice carries no type flag in its header.
        if (type == InvoiceType::TaxInvoice) f.Flag(1, "TaxInvoice");
        else if (type == InvoiceType::AdjustmentNote) f.Flag(1, "AdjustmentNote");
        f.Value(1, "RepairerABN", XMLEscape(c.RepairerABN));
        f.Value(1, "RepairerID", XMLEscape(c.RepairerID));
        f.Value(1, "RepairerName", CutEscaped(XMLEscape(c.RepairerName), 45));
        f.Value(1, "InsurerABN", XMLEscape(c.InsurerABN));
        f.Value(1, "InsurerName", XMLEscape(c.InsurerName));
        f.Value(1, "QuoteNo", XMLEscape(s.ecomData.QuoteNo));
        f.Value(1, "RepairerTaxInvoiceNo", XMLEscape((*s.job.rsDebtor)["invno"]));
        f.CloseElement(0, "Header");
    });
}

void WritePaymentDetails(Session& s, const DateTime& date, InvoiceType type) {
    s.Trap("orbEcom.modInvoice.WritePaymentDetails", [&] {
        // The amounts are computed first, so a missing amount fails before PaymentDetails is
        // opened.
        const InvoiceAmounts a = ComputeInvoiceAmounts(s, type);
        // FormatMakeModel fills s.model for the Description below, which only a tax invoice
        // writes.
        if (type == InvoiceType::TaxInvoice) FormatMakeModel(s);
        xml::QmlFile& f = s.writer.XMLFileNo;
        const std::string invoiceDate = FormatQMLDate((*s.job.rsDebtor)["invdate"].AsDateTime());
        f.OpenElement(0, "PaymentDetails");
        // The passed date is the completion date on a tax invoice and the re-activation date
        // otherwise. The debtor's invoice date goes under a different element name in each case.
        if (type == InvoiceType::TaxInvoice) {
            f.Value(1, "CompletionDate", FormatQMLDate(date));
            f.Value(1, "InvoiceDate", invoiceDate);
        } else {
            f.Value(1, "ReActivateInvoiceDate", FormatQMLDate(date));
            f.Value(1, "TaxInvoiceDate", invoiceDate);
        }
        WriteAmounts(s, a);
        if (type == InvoiceType::TaxInvoice) {
            const ModelValues& m = s.model;
            const std::string description = "Repair " + m.ModelMake + " " + m.ModelID + " " + m.ModelSeries;
            // Trim drops the trailing blank when the series is empty: "Repair HOLDEN RODEO TF "
            // becomes "Repair HOLDEN RODEO TF".
            f.Value(1, "Description", std::string(Trim(description)));
        }
        // The GST rate is always written as the fixed text "10.00".
        f.Value(1, "GSTRate", Amount(10));
        f.CloseElement(0, "PaymentDetails");
    });
}

void WritePaymentDetails2(Session& s, const DateTime& date, InvoiceType type, const std::string& statement) {
    s.Trap("orbEcom.modInvoice.WritePaymentDetails2", [&] {
        const InvoiceAmounts a = ComputeInvoiceAmounts(s, type);
        xml::QmlFile& f = s.writer.XMLFileNo;
        f.OpenElement(0, "PaymentDetails");
        f.Value(1, "AdjustmentNoteDate", FormatQMLDate(date));
        f.Value(1, "TaxInvoiceDate", FormatQMLDate((*s.job.rsDebtor)["invdate"].AsDateTime()));
        // The adjustment note writes its own dates, supply difference and statement before the
        // totals it shares with the other payment block.
        f.Value(1, "SupplyDifferenceAmount", Amount(a.SupplyDifference));
        f.Value(1, "StatutoryStatement", XMLEscape(statement));
        WriteAmounts(s, a);
        f.Value(1, "GSTRate", Amount(10));
        f.CloseElement(0, "PaymentDetails");
    });
}

}  // namespace doz::qml_out
