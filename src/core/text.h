#pragma once
// Small text helpers with the host language's meanings (Trim removes blanks only,
// Left cuts to n characters, comparisons ignoring case are ASCII-only).
// None of these fail: a count past the end takes what there is.
#include <string>
#include <string_view>
#include <vector>

namespace doz {

std::string_view Trim(std::string_view s);
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);
// Every occurrence of `what` replaced, matching case exactly.
std::string ReplaceAll(std::string_view s, std::string_view what, std::string_view with);
// Every occurrence of `what` replaced, matching ignoring case; the rest keeps its case.
std::string ReplaceAllIgnoreCase(std::string_view s, std::string_view what, std::string_view with);
std::string RemoveAll(std::string_view s, char c);
std::string Left(std::string_view s, std::size_t n);
// The first n characters of a UTF-8 text (a character is never split).
std::string LeftChars(std::string_view utf8, std::size_t n);
std::vector<std::string> Split(std::string_view s, char sep);

}  // namespace doz
