/*
 * Writes the estimate's lines and totals. WriteItems walks rsQuote2 once and writes a QuoteItem
 * for each numbered row, with its number, code and description. It then hands the row to the
 * writer for its category, which writes the value and the kind's element and returns the amount to
 * count. WriteTags then adds the send-state flag, and the amount is added to s.writer.QuoteTotal.
 * Every kind writer reads the current row of rsQuote2, and rates from rsQuote1's current row, so
 * they only make sense at the cursor WriteItems sets. WriteTotals reads the total that WriteItems
 * built, so it must come after it.
 */
#include "qml_out/quote_items.h"

#include "core/picture.h"
#include "core/round.h"
#include "core/text.h"
#include "xml/qml_text.h"

namespace doz::qml_out {

using xml::XMLEscape;

namespace {

// Two decimal places with at least one whole digit, as 12.5 gives "12.50".
std::string Amount(double v) { return FormatNumber(v, "###0.00"); }
// A null hour, rate or quantity counts as zero, so the value works out as 0 instead of failing.
double Number(const Value& v) { return v.IsNull() ? 0.0 : v.AsDouble(); }

// The send state with a blank in place of none.
std::string SendState(const db::Recordset& row) {
    // NotCharged searches for this text inside "K.D", and an empty text would be found there at
    // position 0, so an empty state is given as a blank, which does not match.
    const std::string t = row["tosend"].AsText();
    return t.empty() ? " " : t;
}

// An empty mark is an OEM part and carries the part number. "R" (reconditioned) is sent as used
// and "C" as exchange. Any mark not listed gives an empty line inside PartSource.
std::string PartSourceLine(const std::string& mark, const std::string& partNumber) {
    if (mark.empty()) return xml::AttributeLine("OEM", partNumber, "PartNumber");
    if (mark == "U" || mark == "R") return "<Used/>";
    if (mark == "X" || mark == "C") return "<Exchange/>";
    if (mark == "A") return "<Aftermarket/>";
    return "";
}

// Any side but "L" or "R", an empty one included, is "Other".
std::string Orientation(const std::string& side) {
    if (side == "L") return "Left";
    if (side == "R") return "Right";
    return "Other";
}

// The value a kind writer gives the total: nothing for a row that is not charged.
double Charged(const db::Recordset& row, double value) { return NotCharged(row) ? 0.0 : value; }

}  // namespace

// Leaves q2 at its end, so a caller must move back to the row it wants. For example, if row 7
// holds deleteditem 3, the set is {3}, and the row whose itemid is 3 counts as replaced.
std::unordered_set<long long> ReplacedItems(db::Recordset& q2) {
    std::unordered_set<long long> replaced;
    for (q2.MoveFirst(); !q2.Eof(); q2.MoveNext())
        if (!q2["deleteditem"].IsNull()) replaced.insert(q2["deleteditem"].AsInteger());
    return replaced;
}

// A reported-only row is not charged whatever its send state.
bool NotCharged(const db::Recordset& row) {
    return std::string_view("K.D").find(SendState(row)) != std::string_view::npos || row["report_on"].AsBool();
}

void WriteItems(Session& s) {
    s.Trap("orbEcom.modQuote.WriteItems", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        db::Recordset& q2 = *s.job.rsQuote2;
        db::Recordset& q1 = *s.job.rsQuote1;
        f.OpenElement(0, "QuoteItems");
        // Reset so that writing the items a second time does not add to an earlier total.
        s.writer.QuoteTotal = 0;
        // Built before the loop because it runs the cursor to the end; the loop then starts again
        // from the first row.
        const std::unordered_set<long long> replaced = ReplacedItems(q2);
        for (q2.MoveFirst(); !q2.Eof(); q2.MoveNext()) {
            // Rows with seq_no 0 are neither written nor counted.
            if (q2["seq_no"].AsInteger() == 0) continue;
            bool superseded = false;
            // An acknowledged delete keeps "K". Any other replaced row is set to "D" before its
            // kind writer runs, so NotCharged makes that writer return 0 and WriteTags flags it
            // Deleted.
            if (q2["tosend"].AsText() != "K") {
                superseded = replaced.count(q2["itemid"].AsInteger()) > 0;
                // Saved with the send bookkeeping.
                if (superseded) q2.Set("tosend", "D");
            }
            f.OpenElement(1, "QuoteItem");
            f.Value(2, "ItemNo", q2["seq_no"].AsText());
            f.Value(2, "Code", XMLEscape(q2["ItemNo"]));
            const std::string category = q2["category"].AsText();
            const Value& script = q2["script"];
            std::string description = script.AsText();
            // For example, a 35-character description becomes "Reconditioned " plus the
            // description, 49 characters, and is cut to the first 40. A null script is sent as the
            // fixed refer-repairer text instead.
            if (category == "PRT" && Trim(q2["mark"].AsText()) == "R" && !script.IsNull())
                description = std::string(Trim(LeftChars("Reconditioned " + description, 40)));
            f.Value(2, "Description", script.IsNull() ? "NO DESCRIPTION, REFER REPAIRER" : XMLEscape(description));

            double value = 0;
            const std::string partno(Trim(q2["partno"].AsText()));
            if (category == "PRT") {
                value = WritePart(s);
            } else if (category == "R&R") {
                // An R&R row is mechanical only when its partno is "M" and it has its own rate.
                // Otherwise it is RemoveReplace at the job's rr_rate, although WriteLabour still
                // prefers the row's own rate when it has one.
                const bool mechanical = partno == "M" && Number(q2["rr_rate2"]) > 0;
                value = WriteLabour(s, Number(q2["rrhour"]), mechanical ? "Mechanical" : "RemoveReplace",
                                    mechanical ? Number(q2["rr_rate2"]) : Number(q1["rr_rate"]));
            } else if (category == "RA") {
                value = WriteLabour(s, Number(q2["rahour"]), "Repair", Number(q1["ra_rate"]));
            } else if (category == "PAINT") {
                value = WriteLabour(s, Number(q2["pthour"]), "PaintLabour", Number(q1["paint_rate"]));
            } else if (category == "OPG") {
                value = WriteOPG(s);
            } else if (category == "MIS") {
                // A category that matches none of these writes an item with no kind element and
                // counts 0.
                value = partno == "S" ? WriteSundry(s) : WriteMisc(s);
            }
            WriteTags(s);
            f.CloseElement(1, "QuoteItem");
            // A superseded row is still written, with its tags, but adds nothing.
            if (!superseded) s.writer.QuoteTotal += value;
        }
        f.CloseElement(0, "QuoteItems");
    });
}

double WritePart(Session& s) {
    double result = 0;
    s.Trap("orbEcom.modQuote.WritePart", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const db::Recordset& q2 = *s.job.rsQuote2;
        const Value& partno = q2["partno"];
        const std::string partNumber =
            partno.IsNull() || Trim(partno.AsText()).empty() ? "Not Available" : XMLEscape(partno);
        // The part's unit price is kept in rrhour. For example, qty 2 at 10.5 gives 21.00.
        const double qty = Number(q2["qty"]), price = Number(q2["rrhour"]);
        const double value = qty == 0 || price == 0 ? 0.0 : RoundTo(price * qty, 2);
        f.Value(2, "QuoteItemValue", Amount(value));
        f.OpenElement(2, "Part");
        f.Value(3, "PartValue", Amount(price));
        f.Value(3, "PartQuantity", q2["qty"].IsNull() ? "0" : q2["qty"].AsText());
        f.Attribute(3, "PartOrientation", Orientation(q2["side"].AsText()));
        f.OpenElement(3, "PartSource");
        // The mark is compared without blanks: a loaded OEM part may hold a single blank.
        f.Line(4, PartSourceLine(std::string(Trim(q2["mark"].AsText())), partNumber));
        f.CloseElement(3, "PartSource");
        f.CloseElement(2, "Part");
        // The written QuoteItemValue is the full value even for a row that is not charged; only
        // the amount returned for the total is zeroed.
        result = Charged(q2, value);
    });
    return result;
}

double WriteLabour(Session& s, double hours, const std::string& elementName, double rate) {
    double result = 0;
    s.Trap("orbEcom.modQuote.WriteLabour", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const db::Recordset& q2 = *s.job.rsQuote2;
        // The row's own rate overrides the rate passed in for every labour category, not only R&R.
        // For example, 1.5 hours with no own rate at a job rate of 80 gives 120.00.
        const double ownRate = Number(q2["rr_rate2"]);
        const double effective = ownRate > 0 ? ownRate : rate;
        const double value = effective == 0 || hours == 0 ? 0.0 : RoundTo(effective * hours, 2);
        f.Value(2, "QuoteItemValue", Amount(value));
        f.OpenElement(2, elementName);
        f.Value(3, "Hours", Amount(hours));
        // For a mechanical row the rate passed in is the row's own rate, so ownRate != rate is
        // false; the "M" test is what still writes its HourlyRate.
        if (q2["category"].AsText() == "R&R" && ownRate > 0 && !q2["report_on"].AsBool()) {
            if (Trim(q2["partno"].AsText()) == "M" || ownRate != rate) f.Value(3, "HourlyRate", Amount(effective));
        }
        f.CloseElement(2, elementName);
        // The blend comment goes after the labour element, still inside the item.
        if (q2["blend"].AsBool()) f.Line(2, "<Comment>Blend</Comment>");
        result = Charged(q2, value);
    });
    return result;
}

double WriteOPG(Session& s) {
    double result = 0;
    s.Trap("orbEcom.modQuote.WriteOPG", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const db::Recordset& q2 = *s.job.rsQuote2;
        // Paint group rows carry their own rate, so unlike WriteLabour no job rate is used, and
        // HourlyRate is always written.
        const double rate = Number(q2["opg_rate"]), hours = Number(q2["pthour"]);
        const double value = rate == 0 || hours == 0 ? 0.0 : RoundTo(rate * hours, 2);
        f.Value(2, "QuoteItemValue", Amount(value));
        f.OpenElement(2, "PaintLabour");
        f.Value(3, "Hours", Amount(hours));
        f.Value(3, "HourlyRate", Amount(rate));
        f.Attribute(3, "OtherPaintGroup", XMLEscape(q2["opg"]));
        f.CloseElement(2, "PaintLabour");
        result = Charged(q2, value);
    });
    return result;
}

namespace {

// Miscellaneous and sundry rows differ only in their element names and the sublet lines.
double WriteCharge(Session& s, bool sublet, std::string_view element, std::string_view valueElement) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    const db::Recordset& q2 = *s.job.rsQuote2;
    const double cost = Number(q2["unitcost"]);
    // Quantity is always 1, so the value is the unit cost rounded to cents.
    const double value = cost == 0 ? 0.0 : RoundTo(cost, 2);
    const Value& vendor = q2["Vendor"];
    // Sublet lines are written only for miscellaneous rows with a nonzero vendor, ahead of
    // QuoteItemValue.
    if (sublet && !vendor.IsNull() && vendor.AsDouble() != 0) {
        std::string abn = "NO ABN";
        auto rsVendor = s.DBGetRS("select * from Vendor where vendor_id = ?", {vendor},
                                              db::CursorType::Static, db::LockType::ReadOnly, true);
        // With no vendor row or a null ABN, "NO ABN" is sent. Otherwise spaces are removed and the
        // first 11 characters kept, as "12 345 678 901" gives "12345678901".
        if (rsVendor && !rsVendor->Eof() && !(*rsVendor)["vendor_abn"].IsNull())
            abn = Left(RemoveAll((*rsVendor)["vendor_abn"].AsText(), ' '), 11);
        f.Flag(2, "Sublet");
        f.Value(2, "SubletABN", XMLEscape(abn));
    }
    f.Value(2, "QuoteItemValue", Amount(value));
    f.OpenElement(2, element);
    f.Value(3, "Quantity", "1");
    f.Value(3, valueElement, Amount(cost));
    f.CloseElement(2, element);
    return Charged(q2, value);
}

}  // namespace

double WriteMisc(Session& s) {
    double result = 0;
    s.Trap("orbEcom.modQuote.WriteMisc", [&] { result = WriteCharge(s, true, "Miscellaneous", "MiscellaneousValue"); });
    return result;
}

double WriteSundry(Session& s) {
    double result = 0;
    s.Trap("orbEcom.modQuote.WriteSundry", [&] { result = WriteCharge(s, false, "Sundry", "SundryValue"); });
    return result;
}

// Runs after the kind writer, so it sees the "D" WriteItems set on a replaced row. Any other send
// state writes no flag.
void WriteTags(Session& s) {
    s.Trap("orbEcom.modQuote.WriteTags", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const db::Recordset& q2 = *s.job.rsQuote2;
        const std::string t = q2["tosend"].AsText();
        if (t == "A") f.Flag(2, "Added");
        else if (t == "C") f.Flag(2, "Changed");
        else if (t == "D") f.Flag(2, "Deleted");
        else if (t == "K") f.Flag(2, "AcknowledgedDelete");
        if (q2["report_on"].AsBool()) f.Flag(2, "ReportOn");
    });
}

// GST is a fixed 10% of the summed amounts, as 250.00 gives 25.00.
void WriteTotals(Session& s) {
    s.Trap("orbEcom.modQuote.WriteTotals", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const double total = s.writer.QuoteTotal;
        f.OpenElement(0, "Totals");
        f.Value(1, "GrandTotalExGST", Amount(total));
        f.Value(1, "GSTRate", Amount(10));
        f.Value(1, "GSTAmount", Amount(total * 0.1));
        f.CloseElement(0, "Totals");
    });
}

}  // namespace doz::qml_out
