#pragma once
// The insurer's short notices about a job: authority withdrawn, job cancelled, an
// error in an earlier message, payment authorised or declined. Each is shown as a
// one-page report; the dispatcher records it on the job.
// The loaders report failures through the session's trap and return true even then;
// PaymentDeclinedRecord throws Failure.
#include <string>
#include <vector>

#include "core/value.h"
#include "db/recordset.h"
#include "qml_in/dispatch.h"

namespace doz::qml_in {

inline constexpr long kWithdrawnReport = 260;
inline constexpr long kCancelledReport = 270;
inline constexpr long kErrorReport = 280;
inline constexpr long kPaymentReport = 290;
inline constexpr long kPaymentDeclinedReport = 300;

// The values each notice's report is given, position 0 the insurer's name.
std::vector<Value> WithdrawnValues(const Session& s);
std::vector<Value> CancelledValues(const Session& s);
std::vector<Value> ErrorValues(const Session& s);
std::vector<Value> PaymentValues(const Session& s);
// The one row of the payment-declined report.
db::Recordset PaymentDeclinedRecord(const Session& s);

// The loaders: each queues its report in ctx.afterwards; a value that cannot be read
// is reported under the loader's name.
bool LoadWithDrawn(Session& s, LoadContext& ctx);
bool LoadCancelled(Session& s, LoadContext& ctx);
bool LoadError(Session& s, LoadContext& ctx);
bool LoadPayment(Session& s, LoadContext& ctx);
bool LoadPaymentDec(Session& s, LoadContext& ctx);

}  // namespace doz::qml_in
