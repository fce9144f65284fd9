#pragma once
// Criteria of Find and Filter: "field op literal" joined by AND and OR, with
// parentheses. Text compares ignoring case; LIKE takes % or * and _ or ?.
// Parse throws failure 3001; Matches throws the type mismatch when a date meets text that is no date.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace doz::db {

class Criteria {
public:
    // Parses the text; a malformed criterion is failure 3001, as the host reports it.
    // fieldIndex maps a field name to its index, or -1 when there is none (also a failure).
    static Criteria Parse(std::string_view text, const std::function<int(std::string_view)>& fieldIndex);

    bool Matches(const Value* row) const;

    struct Node;

private:
    std::shared_ptr<const Node> root_;
};

// Compares a field's value with a criterion's literal the way Find and Filter do.
int CompareForCriteria(const Value& field, const Value& literal);
bool LikeMatch(std::string_view text, std::string_view pattern);

}  // namespace doz::db
