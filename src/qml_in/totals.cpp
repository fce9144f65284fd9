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

constexpr long kOverflow = 6;
constexpr long kInvalidUseOfNull = 94;

// Column positions of an item record set, looked up once per pass. A column the
// record set lacks is asked for by name when it is read, which fails as a missing
// field does.
enum Col { kItemId, kSeqNo, kCategory, kReportOn, kDelItem, kDeletedItem, kToSend, kMesgNo,
           kRrHour, kQty, kRaHour, kPtHour, kRrRate2, kOpgRate, kUnitCost, kColCount };
constexpr const char* kColNames[kColCount] = {"itemid", "seq_no", "category", "report_on", "delitem",
                                              "deleteditem", "tosend", "mesgno", "rrhour", "qty",
                                              "rahour", "pthour", "rr_rate2", "opg_rate", "unitcost"};

class Columns {
public:
    explicit Columns(const db::Recordset& rs) : rs_(rs) {
        for (int c = 0; c < kColCount; ++c) index_[c] = rs.FieldIndex(kColNames[c]);
    }
    const Value& operator[](Col c) const { return index_[c] >= 0 ? rs_.Get(index_[c]) : rs_[kColNames[c]]; }

private:
    const db::Recordset& rs_;
    int index_[kColCount];
};

double Number(const Columns& row, Col c) {
    const Value& v = row[c];
    if (v.IsNull()) throw Failure(kInvalidUseOfNull, "Invalid use of Null");
    return v.AsDouble();
}

struct Category {
    const char* name;
    Col first;
    Col second;  // kColCount: the first is the amount itself, not rounded
    double CategoryTotals::*total;
};
constexpr Category kCategories[] = {
    {"PRT", kRrHour, kQty, &CategoryTotals::parts},
    {"R&R", kRrRate2, kRrHour, &CategoryTotals::removeReplace},
    {"RA", kRrRate2, kRaHour, &CategoryTotals::repair},
    {"PAINT", kRrRate2, kPtHour, &CategoryTotals::paint},
    {"OPG", kOpgRate, kPtHour, &CategoryTotals::paint},
    {"MIS", kUnitCost, kColCount, &CategoryTotals::misc},
};

const Category* CategoryOf(const Columns& row) {
    const std::string name = row[kCategory].AsText();
    for (const Category& c : kCategories)
        if (name == c.name) return &c;
    return nullptr;
}

double ValueIn(const Category& c, const Columns& row) {
    if (row[kReportOn].AsBool()) return 0;
    const double a = Number(row, c.first);
    if (c.second == kColCount) return a;
    const double b = Number(row, c.second);
    return a != 0 && b != 0 ? RoundTo(a * b, 2) : 0;
}

// A row's value taken in the pass over the record set and added in a pass over this
// short list, once replacements are known. A value that could not be taken fails only
// when it would have been added; such failures are rare and kept aside by position.
struct Pending {
    long long itemid = 0;
    double value = 0;
    double* total = nullptr;  // its category total, when the caller sums by category
};

class PendingList {
public:
    explicit PendingList(long rows) { items_.reserve(static_cast<std::size_t>(rows)); }

    void Take(const Columns& row, long long itemid, CategoryTotals* totals) {
        Pending p;
        p.itemid = itemid;
        try {
            if (const Category* c = CategoryOf(row)) {
                p.value = ValueIn(*c, row);
                if (totals) p.total = &(totals->*c->total);
            }
        } catch (...) {
            failures_.emplace_back(items_.size(), std::current_exception());
        }
        items_.push_back(p);
    }

    // Calls add for every row that is not hidden, in order; a row whose value failed
    // ends it with that failure.
    template <class Hidden, class Add>
    void Sum(Hidden&& hidden, Add&& add) const {
        std::size_t nextFailure = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const bool failed = nextFailure < failures_.size() && failures_[nextFailure].first == i;
            if (failed) ++nextFailure;
            if (hidden(items_[i].itemid)) continue;
            if (failed) std::rethrow_exception(failures_[nextFailure - 1].second);
            add(items_[i]);
        }
    }

private:
    std::vector<Pending> items_;
    std::vector<std::pair<std::size_t, std::exception_ptr>> failures_;
};

// Free item codes by category, three digits each, in the order they are given out.
constexpr std::string_view kLabourPool =
    "137138139140141142143144145146147148149150151"
    "287288289290291292293294295296297298299300301302303"
    "447448449450451452453454455456457458459";
constexpr std::string_view kOpgPool = "153154155304305306462463464";
constexpr std::string_view kPartPool = "780781782783784785786787788789790791792793794795796797798799800";
constexpr std::string_view kMiscPool = "990991992993994997998";

std::string_view PoolOf(const std::string& category) {
    if (category == "R&R" || category == "RA" || category == "PAINT") return kLabourPool;
    if (category == "OPG") return kOpgPool;
    if (category == "PRT") return kPartPool;
    if (category == "MIS") return kMiscPool;
    return {};
}

// Back on the first row with that seq_no, where the caller was.
void ReturnToSeqNo(db::Recordset& items, const Value& seqNo) {
    items.MoveFirst();
    items.FindValue("seq_no", seqNo);
}

bool HasText(const Value& v) { return !v.IsNull() && !v.AsText().empty(); }

}  // namespace

double ItemValue(const db::Recordset& item) {
    const Columns row(item);
    const Category* c = CategoryOf(row);
    return c ? ValueIn(*c, row) : 0;
}

std::map<std::string, CategoryTotals> CurrentTotals(
    db::Recordset& items, const std::function<std::string(const db::Recordset&)>& groupOf) {
    std::map<std::string, CategoryTotals> totals;
    std::unordered_set<long long> replaced;
    PendingList pending(items.RecordCount());
    const Columns row(items);
    for (items.MoveFirst(); !items.Eof(); items.MoveNext()) {
        CategoryTotals& t = totals[groupOf ? groupOf(items) : std::string()];
        // Any row that names an item as the one it replaces hides that item.
        if (const Value& r = row[kDeletedItem]; !r.IsNull()) replaced.insert(r.AsInteger());
        if (row[kSeqNo].AsInteger() == 0 || row[kDelItem].AsBool()) continue;
        pending.Take(row, row[kItemId].AsInteger(), &t);
    }
    pending.Sum([&](long long itemid) { return replaced.count(itemid) > 0; },
                [](const Pending& p) {
                    if (p.total) *p.total += p.value;
                });
    return totals;
}

double FQTotal(Session& s, db::Recordset& items) {
    double total = 0;
    s.Trap("orbEcom.modLoadMsg.FQTotal", [&] {
        // Per replaced itemid: whether its first replacement row carries a message number.
        std::unordered_map<long long, bool> sentReplacement;
        PendingList pending(items.RecordCount());
        std::exception_ptr unreadable;
        const Columns row(items);
        try {
            for (items.MoveFirst(); !items.Eof(); items.MoveNext()) {
                if (const Value& r = row[kDeletedItem]; !r.IsNull())
                    sentReplacement.try_emplace(r.AsInteger(), HasText(row[kMesgNo]));
                if (row[kSeqNo].AsInteger() == 0) continue;
                const Value& tosend = row[kToSend];
                // Additions the insurer has not seen yet are out, pending deletions still in.
                if (!tosend.IsNull() && tosend.AsText() == "A") continue;
                if (row[kDelItem].AsBool() && tosend.AsText() != "D") continue;
                pending.Take(row, row[kItemId].AsInteger(), nullptr);
            }
        } catch (...) {
            unreadable = std::current_exception();  // the rows before it still count
        }
        pending.Sum(
            [&](long long itemid) {
                const auto r = sentReplacement.find(itemid);
                return r != sentReplacement.end() && r->second;
            },
            [&](const Pending& p) { total += p.value; });
        if (unreadable) std::rethrow_exception(unreadable);
    });
    return total;
}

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
    const int seqNo = items.FieldIndex("seq_no");
    const int code = items.FieldIndex("itemno");
    long position = 0;
    for (items.MoveFirst(); !items.Eof(); items.MoveNext()) {
        ++position;
        if (const Value& c = items.Get(code); !c.IsNull()) used_.insert(c.AsText());
        Renumber(position, std::nullopt, items.Get(seqNo).AsInteger());
    }
}

std::string ItemNumbers::NextItem(const std::string& category) const {
    const std::string_view pool = PoolOf(category);
    for (std::size_t i = 0; i + 3 <= pool.size(); i += 3) {
        std::string code(pool.substr(i, 3));
        if (!used_.count(code)) return code;
    }
    return "999";
}

std::int16_t ItemNumbers::NextSeqNo() const {
    const std::int64_t next = largest_.value_or(0) + 1;
    if (next > 32767 || next < -32768) throw Failure(kOverflow, "Overflow");
    return static_cast<std::int16_t>(next);
}

long ItemNumbers::PositionOf(std::int64_t seqNo) const {
    const auto it = positions_.find(seqNo);
    return it == positions_.end() || it->second.empty() ? 0 : it->second.front();
}

void ItemNumbers::Renumber(long position, std::optional<std::int64_t> from, std::int64_t to) {
    if (from) {
        auto& at = positions_[*from];
        at.erase(std::remove(at.begin(), at.end(), position), at.end());
    }
    auto& now = positions_[to];
    now.insert(std::upper_bound(now.begin(), now.end(), position), position);
    largest_ = largest_ ? std::max(*largest_, to) : to;
}

std::string GetNextItem(Session& s, db::Recordset& items) {
    std::string result = "999";
    s.Trap("orbEcom.modLoadMsg.GetNextItem", [&] {
        const Value seqNo = items["seq_no"];
        const std::string category = items["category"].AsText();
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
            const std::string number = FormatNumber(Value(messageNo).AsDouble(), "000");
            header.Set("msgno", number);
            note += number;
        }
        note += ")";
        header.Update();
        header.UpdateBatch();
        // A job without its detail row still records the message in its header.
        if (detail.RecordCount() == 0) return;
        detail.MoveFirst();
        const std::string old(Trim(detail["remarks"].AsText()));
        detail.Set("remarks", std::string(Trim(old + note)));
        detail.Update();
        detail.UpdateBatch();
    });
}

void ReinstateItem(Session& s, std::int32_t itemID) {
    s.Trap("orbEcom.modLoadMsg.ReinstateItem", [&] {
        db::DbAccess& db = s.module.Db();
        auto replacement = db.DBGetRS(s.ui, "select itemid from quote2 where qtnno = ? and deleteditem = ? order by seq_no",
                                      {s.message.MsgQuoteNo, itemID});
        if (!replacement || replacement->RecordCount() == 0) return;
        replacement->MoveFirst();
        db.DBExecute("delete from quote2 where itemid = ?", {(*replacement)["itemid"]});
    });
}

std::string GetQuoteType(Session& s) {
    std::string result = "Message Type Unknown";
    s.Trap("orbEcom.modLoadMsg.GetQuoteType", [&] {
        const std::string status = s.message.XmlDoc.GetNodeXML("QuoteStatus");
        if (status.empty()) return;
        // Independent tests; the last that holds wins.
        const auto has = [&](std::string_view word) { return status.find(word) != std::string::npos; };
        if (has("Authorised")) result = "Quote Authorisation ";
        if (has("Quoted")) result = "Quotation" + std::string(18, ' ');
        if (has("AuthorityWithheld")) result = "Authority Withheld" + std::string(4, ' ');
        if (has("CashSettlement")) result = "Cash Settlement" + std::string(7, ' ');
    });
    return result;
}

}  // namespace doz::qml_in
