#pragma once
// The job's totals and item numbering after an insurer's message: the category
// totals of the job as it now stands, the total as the insurer last saw it, free
// item and sequence numbers for added items, reinstating a replaced item, the
// bookkeeping of a loaded status message, and the description of a received quote.
// Failures: trapped in the session's error log, returning what it had; ItemNumbers throws.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <optional>

#include "entry/job_totals.h"
#include "entry/session.h"

namespace doz::qml_in {

// Sets Total, prttotal, mistotal and quotechanged on the current header row; the
// caller writes it.
void Quote1CatTotals(Session& s, db::Recordset& header, db::Recordset& items);
// The item codes and sequence numbers of a job's items, read once, so that a message
// adding many items numbers them without reading the items again for each.
class ItemNumbers {
public:
    // Reads every row; leaves `items` at its end.
    explicit ItemNumbers(db::Recordset& items);

    // The first free code of the category's pool; "999" when there is none.
    std::string NextItem(const std::string& category) const;
    void UseItem(const std::string& code) { used_.insert(code); }
    // One more than the largest seq_no; a number beyond 16 bits is an overflow failure.
    std::int16_t NextSeqNo() const;

    // The 1-based position of the first row with that seq_no; 0 when there is none.
    long PositionOf(std::int64_t seqNo) const;
    // The row at `position` now has seq_no `to` (an added row: from is nullopt).
    void Renumber(long position, std::optional<std::int64_t> from, std::int64_t to);

private:
    std::unordered_set<std::string> used_;
    std::unordered_map<std::int64_t, std::vector<long>> positions_;  // ascending
    std::optional<std::int64_t> largest_;
};

// A free item code for the current row's category; "999" when there is none.
std::string GetNextItem(Session& s, db::Recordset& items);
// One more than the largest seq_no: with the rows in seq_no order, the last row's.
std::int16_t GetNextSeqNo(Session& s, db::Recordset& items);
// Marks the header with the received message and notes it in the detail's remarks;
// writes both. messageDate is dd/MM/yyyy.
void UpdateQuote1and3(Session& s, const std::string& label, const std::string& messageDate, db::Recordset& header,
                      db::Recordset& detail);
// Deletes the row that replaces item itemID in the received message's job, if any.
void ReinstateItem(Session& s, std::int32_t itemID);
// The list's description of the received quote message, trailing blanks included.
std::string GetQuoteType(Session& s);

}  // namespace doz::qml_in
