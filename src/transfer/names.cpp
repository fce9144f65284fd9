/*
 * Checks a name from outside before it becomes a local file name, builds a numbered substitute for
 * a name already taken, and compares a name's last extension without regard to case.
 */
#include "transfer/names.h"

#include <strings.h>

namespace doz::transfer {

std::optional<std::string> NameProblem(std::string_view name) {
    if (name.empty()) return "an empty name";
    if (name.size() > 200) return "a name longer than 200 characters";
    if (name == "." || name == "..") return "\"" + std::string(name) + "\" would leave the folder";
    if (name.front() == '.') return "a hidden or temporary name (it starts with a dot)";
    for (const char c : name) {
        // Read as unsigned so bytes above 0x7f, as in UTF-8 names, are not taken for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return "a control character in the name";
        if (c == '/' || c == '\\') return "a folder in the name";
    }
    return std::nullopt;
}

std::string OtherName(std::string_view name, int n) {
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension. For example, ("report.tar.gz", 2)
    // gives "report.tar-2.gz", and (".profile", 3) gives ".profile-3".
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    // The extension is empty exactly when the stem took the whole name. Otherwise it starts at the
    // dot, so the dot itself is kept.
    const std::string_view extension = stem.size() == name.size() ? std::string_view() : name.substr(dot);
    return std::string(stem) + "-" + std::to_string(n) + std::string(extension);
}

bool HasExtension(std::string_view name, std::string_view extension) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view found = name.substr(dot + 1);
    // The sizes are compared first, so strncasecmp sees equal lengths. For example, "a.TXT"
    // matches "txt", while a name ending in a dot matches only an empty extension.
    return found.size() == extension.size() && strncasecmp(found.data(), extension.data(), found.size()) == 0;
}

}  // namespace doz::transfer
