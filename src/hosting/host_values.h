#pragma once
// The nine values a host passes to the module, filled the way the host fills them
// from its job database when a caller does not give them.
// A database failure is thrown as Failure; a value with no row to come from is empty or none.
#include <optional>
#include <string>

#include "db/connection.h"
#include "entry/session.h"

namespace doz::hosting {

struct GivenValues {
    std::optional<std::string> quoteNo, repairerId, repairerAbn, repairerName, carMake, carModel, carBodyStyle,
        insurerAbn, insurerName;
};

// Values not given come from the job database: the shop (CINFO name and abn), the
// job's insurer (quote1.insurer_id; with no job, the first insurer trading through
// this channel) for its repairer identifier, abn and name, and the job's vehicle
// (car by quote1.rego) for make, model and body style. No job: quote number "".
EcomArguments FillFromJobDatabase(db::Connection& connection, const GivenValues& given);

}  // namespace doz::hosting
