#pragma once
// What the job's items are worth: one item, the job as it now stands by category,
// and the job as the insurer last saw it. Failures (a null factor of a counted row)
// are thrown as Failure; FQTotal reports them through the session's trap instead and
// returns what it had summed.
#include <functional>
#include <map>
#include <string>

#include "db/recordset.h"
#include "entry/session.h"

namespace doz {

// Item values of the job as it now stands, by the category they go to.
struct CategoryTotals {
    double parts = 0;          // "PRT"
    double removeReplace = 0;  // "R&R"
    double repair = 0;         // "RA"
    double paint = 0;          // "PAINT" and "OPG"
    double misc = 0;           // "MIS"

    double Labour() const { return removeReplace + repair + paint; }
};

// What the current item row is worth: price times quantity or rate times hours in
// cents (halves up), a miscellaneous amount as it is; 0 for a row reported on only,
// a zero factor or another category. A null factor of a counted row is a failure.
double ItemValue(const db::Recordset& item);

// The job as it now stands: rows with seq_no 0, deleted rows and rows that another
// row replaces are left out. Sums per group, `groupOf` naming the group of the
// current row (every row visited gets its group, counted or not); no groupOf puts
// everything in group "". Leaves `items` at its end.
std::map<std::string, CategoryTotals> CurrentTotals(
    db::Recordset& items, const std::function<std::string(const db::Recordset&)>& groupOf = {});

// The job's total as the insurer last saw it; `items` is left at its end.
double FQTotal(Session& s, db::Recordset& items);

}  // namespace doz
