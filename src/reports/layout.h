#pragma once
// A report layout is a mustache HTML file. It sees the report's parameters under
// whatever spelling it uses for them, every row of the data as an item of the list
// "rows", and the first row as "first" (the header values the rows all carry).
// In a row, each field is its value as text, and "has_" + the field name is true
// when the value is given (see ValueGiven). Every value is HTML-escaped.
// Failures: a layout mustache cannot read is thrown as doz::Failure; the rest has none.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/value.h"
#include "db/recordset.h"

namespace doz::reports {

// The value a parameter of the layout takes, nullopt to leave it out.
using ParameterLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The names the layout's tags use, as written.
std::set<std::string> LayoutTagNames(std::string_view layout);

// False for null, empty text, zero, false, and 9999.99: the amount an insurer's
// adjustment uses for "not changed".
bool ValueGiven(const Value& value);

// The HTML; a layout mustache cannot read is a failure naming what is wrong.
// The rows are read from a copy, so the caller's current row stays where it was.
std::string RenderLayout(const std::string& layout, const ParameterLookup& parameter, const db::Recordset* data);

}  // namespace doz::reports
