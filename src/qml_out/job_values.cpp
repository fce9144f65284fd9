/*
 * Copies the open job's record sets into the session's EcomData as the ready-formatted text and
 * values that the message writers print. It also reads numbers the way the host's Val does, which
 * the message numbering uses. GetEcomData must run before the writers. It needs quote1 to have a
 * row, takes the mechanical rate from quote2 and the open text from quote3.
 */
#include "qml_out/job_values.h"

#include <unordered_set>

#include "core/picture.h"
#include "core/text.h"
#include "qml_out/quote_items.h"

namespace doz::qml_out {

namespace {

// A null amount is written as "0.00".
std::string Amount(const Value& v) { return FormatNumber(v.IsNull() ? 0.0 : v.AsDouble(), "###0.00"); }

// The first live mechanical item's own rate: replaced items are passed over.
std::string MechRateOf(db::Recordset& q2) {
    // Items listed by ReplacedItems are skipped, so a replaced item's rate is never used.
    const std::unordered_set<long long> replaced = ReplacedItems(q2);
    for (q2.MoveFirst(); !q2.Eof(); q2.MoveNext()) {
        // Rows with seq_no 0, a partno other than "M", or a delete flag are passed over. The loop
        // leaves q2's cursor at the returned row or at Eof.
        if (q2["seq_no"].AsInteger() == 0 || q2["partno"].AsText() != "M" || q2["delitem"].AsBool()) continue;
        if (!replaced.count(q2["itemid"].AsInteger())) return Amount(q2["rr_rate2"]);
    }
    // With no live mechanical item the rate is "0.00".
    return Amount(Value(0));
}

}  // namespace

// After trimming, reads an optional sign and then digits and dots only, so "12.5kg" gives 12.5 and
// "abc" gives 0. Any prefix that ParseNumber cannot read also gives 0.
double Val(std::string_view text) {
    std::string_view t = Trim(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) ++i;
    const auto n = ParseNumber(t.substr(0, i));
    return n ? *n : 0.0;
}

std::string QmlDateOrZeros(const Value& v) { return v.IsNull() ? "0000" : FormatQMLDate(v.AsDateTime()); }

bool GetEcomData(Session& s) {
    // With no current quote number it returns false at once, without entering the trap or showing
    // anything.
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
        // A contri of 100 is stored as "110.00", and a null contri as "0.00".
        d.Contribution = FormatNumber(q1["contri"].IsNull() ? 0.0 : q1["contri"].AsDouble() * 1.1, "###0.00");
        d.Excess = Amount(q1["excess"]);
        d.Odometer = q1["kms"];
        // With no quote2 rows the mechanical rate is "0.00".
        d.MechRate = s.job.rsQuote2 && s.job.rsQuote2->RecordCount() > 0 ? MechRateOf(*s.job.rsQuote2)
                                                                          : Amount(Value(0));
        d.RRRate = Amount(q1["rr_rate"]);
        d.RARate = Amount(q1["ra_rate"]);
        d.PaintRate = Amount(q1["paint_rate"]);
        db::Recordset* q3 = s.job.rsQuote3 ? &*s.job.rsQuote3 : nullptr;
        // The comma expression moves to the first quote3 row before reading p_remarks. With no
        // rows the value is empty text, which the quote writer treats as absent.
        d.OpenText = q3 && q3->RecordCount() > 0 ? (q3->MoveFirst(), (*q3)["p_remarks"]) : Value("");
        d.QuoterName = q1["quoter"];
        d.QuoteType = q1["quotetype"].AsText();
        result = true;
    });
    return result;
}

}  // namespace doz::qml_out
