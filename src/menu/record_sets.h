#pragma once
// The open job's record sets, read afresh before every send.
// GetRecordSets reports a failure through the session's trap and returns; the caller sees it
// only in the log's count.
#include <string>

#include "entry/session.h"

namespace doz::menu {

// Opens rsQuote1, rsQuote2, rsQuote3, rsDebtor, rsDebtorApply and rsInsurer for the
// current job; nothing when no job is open.
void GetRecordSets(Session& s);

// The debtor key of a job's invoice: "~~~" (no row) without an invoice number.
std::string InvoiceKey(const Value& invno);

}  // namespace doz::menu
