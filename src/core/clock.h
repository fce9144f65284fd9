#pragma once
// The local date and time. Procedures take a Clock so tests can fix the moment.
// LocalNow never fails.
#include <functional>

#include "core/value.h"

namespace doz {

using Clock = std::function<DateTime()>;

DateTime LocalNow();

}  // namespace doz
