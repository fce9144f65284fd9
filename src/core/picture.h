#pragma once
// Number and date pictures as the host language's Format writes them, and the
// date texts the module reads back. Dates are always day first with a
// four-digit year, whatever the machine's locale.
// ParseDate returns nullopt for a text that is no date; FormatNumber throws failure 5 for
// infinity or NaN; FormatDate never fails.
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace doz {

// Number pictures built from '#', '0', ',' and '.', with literal text before or
// after ("###0.00", "###,##0.00", "$###,##0.00", "000", "00", "0.00").
// Rounds half away from zero on the value's 15-significant-digit decimal text,
// so 2.675 gives "2.68" although the double lies just below it.
std::string FormatNumber(double value, std::string_view picture);

// Date pictures with d, M, y, H (or h), m, s; m after an hour or before seconds
// is the minute ("dd/MM/yyyy", "dd/MM/yy", "yyyyMMdd", "HH:mm:ss", "DD/MM/YYYY").
// Hours are on the 24-hour clock.
std::string FormatDate(const DateTime& date, std::string_view picture);

// Eight digits: year, month, day with nothing between.
std::string FormatQMLDate(const DateTime& date);

// Reads "d/M/yyyy" and "dd/MM/yy" (optionally followed by " H:mm[:ss]"),
// "yyyy-MM-dd[ HH:mm[:ss]]" and "yyyyMMdd". Two-digit years 00-29 are 2000-2029,
// 30-99 are 1930-1999. nullopt when the text is not a possible date.
std::optional<DateTime> ParseDate(std::string_view text);

}  // namespace doz
