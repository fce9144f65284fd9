/*
 * ASCII-only case helpers and byte-wise text operations; Trim returns a view into its argument, so
 * the source text must outlive the result.
 */
#include "core/text.h"

#include <algorithm>

namespace doz {

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string_view Trim(std::string_view s) {
    // Only the space character is trimmed; tabs and line breaks stay.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string ToLower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), Lower);
    return r;
}

std::string ToUpper(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), Upper);
    return r;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string ReplaceAll(std::string_view s, std::string_view what, std::string_view with) {
    if (what.empty()) return std::string(s);
    std::string r;
    std::size_t pos = 0;
    // Matches are taken left to right without overlap: replacing "aa" in "aaa" makes one
    // replacement and leaves the last "a".
    for (std::size_t hit; (hit = s.find(what, pos)) != std::string_view::npos; pos = hit + what.size()) {
        r.append(s.substr(pos, hit - pos));
        r.append(with);
    }
    r.append(s.substr(pos));
    return r;
}

std::string ReplaceAllIgnoreCase(std::string_view s, std::string_view what, std::string_view with) {
    if (what.empty()) return std::string(s);
    // ASCII lowering keeps every byte in place, so a position found in the lowered copies indexes
    // the original too, whose unmatched slices keep their case.
    const std::string ls = ToLower(s), lw = ToLower(what);
    std::string r;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = ls.find(lw, pos)) != std::string::npos; pos = hit + what.size()) {
        r.append(s.substr(pos, hit - pos));
        r.append(with);
    }
    r.append(s.substr(pos));
    return r;
}

std::string RemoveAll(std::string_view s, char c) {
    std::string r;
    r.reserve(s.size());
    for (char x : s)
        if (x != c) r.push_back(x);
    return r;
}

// Left counts bytes; LeftChars below counts UTF-8 characters.
std::string Left(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

std::string LeftChars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        // Each counted character takes its lead byte and every continuation byte after it, so n of
        // 1 on a two-byte character returns both bytes.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;  // continuation bytes
    }
    return std::string(s.substr(0, i));
}

std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = s.find(sep, pos)) != std::string_view::npos; pos = hit + 1)
        parts.emplace_back(s.substr(pos, hit - pos));
    // The piece after the last separator is always added: an empty text gives one empty part, and
    // "a,,b," gives "a", "", "b", "".
    parts.emplace_back(s.substr(pos));
    return parts;
}

}  // namespace doz
