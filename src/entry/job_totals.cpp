#include "entry/job_totals.h"

#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/round.h"

namespace doz {

namespace {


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
    if (v.IsNull()) throw failure::InvalidUseOfNull();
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

}  // namespace doz
