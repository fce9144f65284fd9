/*
 * Works out item numbers, totals and message bookkeeping on a job's header and item recordsets.
 * ItemNumbers walks the item rows once, collecting the item codes in use and, for each seq_no, the
 * 1-based positions of its rows. NextItem then gives out codes from fixed per-category pools, and
 * NextSeqNo gives one past the largest seq_no seen. GetNextItem and GetNextSeqNo build a fresh
 * ItemNumbers for one answer, then find the row with the saved seq_no again, since the scan leaves
 * the recordset at its end. Each public function runs inside the session's trap and returns its
 * default when that fails.
 */
#include "qml_in/totals.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/picture.h"
#include "core/round.h"
#include "core/text.h"
#include "db/db_access.h"

namespace doz::qml_in {

namespace {


// Free item codes by category, three digits each, in the order they are given out.
constexpr std::string_view kLabourPool =
    "137138139140141142143144145146147148149150151"
    "287288289290291292293294295296297298299300301302303"
    "447448449450451452453454455456457458459";
constexpr std::string_view kOpgPool = "153154155304305306462463464";
constexpr std::string_view kPartPool = "780781782783784785786787788789790791792793794795796797798799800";
constexpr std::string_view kMiscPool = "990991992993994997998";

// R&R, RA and PAINT draw on one shared pool; any other category gets an empty pool, and NextItem
// then returns "999".
std::string_view PoolOf(const std::string& category) {
    if (category == "R&R" || category == "RA" || category == "PAINT") return kLabourPool;
    if (category == "OPG") return kOpgPool;
    if (category == "PRT") return kPartPool;
    if (category == "MIS") return kMiscPool;
    return {};
}

// Back on the first row with that seq_no, where the caller was.
void ReturnToSeqNo(db::Recordset& items, const Value& seqNo) {
    // The search starts from the first row, so with duplicate seq_no values the cursor lands on
    // the earliest of them.
    items.MoveFirst();
    items.FindValue("seq_no", seqNo);
}
}  // namespace

void Quote1CatTotals(Session& s, db::Recordset& header, db::Recordset& items) {
    s.Trap("orbEcom.modLoadMsg.Quote1CatTotals", [&] {
        const CategoryTotals t = CurrentTotals(items)[""];
        header.Set("Total", t.Labour());
        header.Set("prttotal", t.parts);
        header.Set("mistotal", t.misc);
        header.Set("quotechanged", true);
    });
}

ItemNumbers::ItemNumbers(db::Recordset& items) {
    // Field indexes are looked up once, outside the row loop.
    const int seqNo = items.FieldIndex("seq_no");
    const int code = items.FieldIndex("itemno");
    long position = 0;
    for (items.MoveFirst(); !items.Eof(); items.MoveNext()) {
        ++position;
        // A row with a null code reserves no code.
        if (const Value& c = items.Get(code); !c.IsNull()) used_.insert(c.AsText());
        // Positions count rows in recordset order from 1, and nothing is moved yet, so `from` is
        // empty.
        Renumber(position, std::nullopt, items.Get(seqNo).AsInteger());
    }
}

std::string ItemNumbers::NextItem(const std::string& category) const {
    const std::string_view pool = PoolOf(category);
    // Steps three characters at a time; with kOpgPool, and 153 and 154 in use, the result is
    // "155".
    for (std::size_t i = 0; i + 3 <= pool.size(); i += 3) {
        std::string code(pool.substr(i, 3));
        if (!used_.count(code)) return code;
    }
    return "999";
}

std::int16_t ItemNumbers::NextSeqNo() const {
    // With no rows the answer is 1; a largest seq_no of 32767 gives 32768, which is an overflow
    // failure.
    const std::int64_t next = largest_.value_or(0) + 1;
    if (next > 32767 || next < -32768) throw failure::Overflow();
    return static_cast<std::int16_t>(next);
}

long ItemNumbers::PositionOf(std::int64_t seqNo) const {
    const auto it = positions_.find(seqNo);
    // The vectors are kept ascending, so front() is the earliest row; an emptied vector counts as
    // none.
    return it == positions_.end() || it->second.empty() ? 0 : it->second.front();
}

void ItemNumbers::Renumber(long position, std::optional<std::int64_t> from, std::int64_t to) {
    if (from) {
        auto& at = positions_[*from];
        // The old seq_no entry may be left empty, and largest_ never shrinks, so NextSeqNo stays
        // above every number seen.
        at.erase(std::remove(at.begin(), at.end(), position), at.end());
    }
    auto& now = positions_[to];
    // upper_bound keeps each vector ascending and lets one position sit among equal ones.
    now.insert(std::upper_bound(now.begin(), now.end(), position), position);
    largest_ = largest_ ? std::max(*largest_, to) : to;
}

std::string GetNextItem(Session& s, db::Recordset& items) {
    std::string result = "999";
    s.Trap("orbEcom.modLoadMsg.GetNextItem", [&] {
        // The current row's seq_no is saved first, because the scan moves the cursor to the end.
        const Value seqNo = items["seq_no"];
        const std::string category = items["category"].AsText();
        // Each call builds a new ItemNumbers, so a code given out earlier counts as used only once
        // it is stored in a row.
        result = ItemNumbers(items).NextItem(category);
        ReturnToSeqNo(items, seqNo);
    });
    return result;
}

std::int16_t GetNextSeqNo(Session& s, db::Recordset& items) {
    std::int16_t result = 0;
    s.Trap("orbEcom.modLoadMsg.GetNextSeqNo", [&] {
        const Value seqNo = items["seq_no"];
        result = ItemNumbers(items).NextSeqNo();
        ReturnToSeqNo(items, seqNo);
    });
    return result;
}

void UpdateQuote1and3(Session& s, const std::string& label, const std::string& messageDate, db::Recordset& header,
                      db::Recordset& detail) {
    s.Trap("orbEcom.modLoadMsg.UpdateQuote1and3", [&] {
        header.Set("qsent", "N");
        const std::string& messageNo = s.message.MsgMessageNo;
        std::string note = "  (" + messageDate + " " + label;
        if (!messageNo.empty()) {
            // The message number is read as a number and padded to three digits, e.g. "12" becomes
            // "012"; label and number are joined with no blank between them.
            const std::string number = FormatNumber(Value(messageNo).AsDouble(), "000");
            header.Set("msgno", number);
            note += number;
        }
        note += ")";
        // The header is written before the detail, so a later failure leaves the header already
        // written.
        header.Update();
        header.UpdateBatch();
        // A job without its detail row still records the message in its header.
        if (detail.RecordCount() == 0) return;
        detail.MoveFirst();
        const std::string old(Trim(detail["remarks"].AsText()));
        // With remarks "Checked", the result reads "Checked  (dd/MM/yyyy " followed by the label,
        // the number and ")"; both ends are trimmed.
        detail.Set("remarks", std::string(Trim(old + note)));
        detail.Update();
        detail.UpdateBatch();
    });
}

void ReinstateItem(Session& s, std::int32_t itemID) {
    s.Trap("orbEcom.modLoadMsg.ReinstateItem", [&] {
        db::DbAccess& db = s.module.Db();
        // Only the first replacing row in seq_no order is deleted on each call.
        auto replacement = s.DBGetRS("select itemid from quote2 where qtnno = ? and deleteditem = ? order by seq_no",
                                      {s.message.MsgQuoteNo, itemID});
        if (!replacement || replacement->RecordCount() == 0) return;
        replacement->MoveFirst();
        db.DBExecute("delete from quote2 where itemid = ?", {(*replacement)["itemid"]});
    });
}

std::string GetQuoteType(Session& s) {
    std::string result = kUnknownMessageType;
    s.Trap("orbEcom.modLoadMsg.GetQuoteType", [&] {
        // The tests below search the element's XML text for substrings.
        const std::string status = s.message.XmlDoc.GetNodeXML("QuoteStatus");
        if (status.empty()) return;
        // Independent tests; the last that holds wins.
        const auto has = [&](std::string_view word) { return status.find(word) != std::string::npos; };
        // A status holding both Authorised and CashSettlement ends as Cash Settlement; each result
        // carries its own trailing blanks.
        if (has("Authorised")) result = "Quote Authorisation ";
        if (has("Quoted")) result = "Quotation" + std::string(18, ' ');
        if (has("AuthorityWithheld")) result = "Authority Withheld" + std::string(4, ' ');
        if (has("CashSettlement")) result = "Cash Settlement" + std::string(7, ' ');
    });
    return result;
}

}  // namespace doz::qml_in
