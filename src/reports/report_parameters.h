#pragma once
// The parameters a report is filled with, by report number. The caller hands over
// either one text (the insurer's name or the job number) or a list of values.
// Failures: a value list too short throws doz::Failure (subscript out of range).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/value.h"

namespace doz::reports {

using ReportArgument = std::variant<std::monostate, std::string, std::vector<Value>>;

// A value as a report prints it: dates "dd/MM/yyyy", amounts "###,##0.00".
std::string ReportText(const Value& value);

// The value of the report's parameter `name` (compared in upper case), or nullopt when
// the report number's table does not name it, so the parameter is left as it is.
// A list too short for the position asked is a failure, as the host's array read was.
std::optional<std::string> ReportParameterValue(long reportID, std::string_view name,
                                                const std::string& repairerName,
                                                const ReportArgument& argument);

}  // namespace doz::reports
