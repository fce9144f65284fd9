#pragma once
// The checks made before a quote or a decline is written (an invoice's are in invoice.h).
// Failures: each returns false once the user is told why.
#include "entry/session.h"

namespace doz::qml_out {

bool CheckQuoteDates(Session& s);
bool QuoteSendChecks(Session& s);
bool DeclineSendChecks(Session& s);

}  // namespace doz::qml_out
