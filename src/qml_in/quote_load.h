#pragma once
// An insurer's answer to a quote taken into the job: its decision, rates, amounts,
// dates and assessor into the job row, its item adjustments into the items, the
// job's totals recomputed, and the adjustment report that shows what the insurer
// changed. The same report can be rebuilt from a stored message alone.
// Failures: trapped in the session's error log; LoadQuote and LoadQ2 still return true then.
#include "db/recordset.h"
#include "qml_in/dispatch.h"

namespace doz::qml_in {

// The adjustment report in the host's report table.
inline constexpr long kAdjustmentReport = 250;

// The adjustment report's fields, without rows.
db::Recordset NewAdjustReport();

struct JobRates {
    double removeReplace = 0;
    double repair = 0;
    double paint = 0;
};

// What the item adjustments need of the message's header.
struct RateChanges {
    // The insurer's rate differs from the job's, rounded.
    bool removeReplace = false;
    bool repair = false;
    bool paint = false;
    JobRates old;  // the job's rates, rounded, before the message
    double mechanical = 0;  // the message's mechanical rate
};

// Takes the message of the session into ctx's job. False when it is refused and
// nothing of it may be kept: the user has been told why, or ctx.refusal says it (an
// estimated date that is no date). Rates and dates the message does not give stay as
// the job has them. The totals warning and the report wait in ctx.afterwards.
bool LoadQuote(Session& s, LoadContext& ctx);

// Applies the message's item adjustments to `items`, writing each item as it goes,
// and builds the session's adjustment report. `job` is the job row as the header
// has just set it. False when a changed or deleted item is not on the job.
bool LoadQ2(Session& s, db::Recordset& items, const db::Recordset& job, const RateChanges& rates);

// The adjustment report of an already loaded message, rebuilt without reading the
// job's items; nothing is changed. The report waits in ctx.afterwards.
void ReprintQAdjust(Session& s, LoadContext& ctx);
// The report's item rows from the message alone; `job` gives the quote number.
void ReprintQ2(Session& s, double mechanicalRate, const db::Recordset& job);

}  // namespace doz::qml_in
