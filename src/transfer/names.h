#pragma once
// What a name from outside must be before it is used as a file name here.
// Failures: none; a problem is returned as its reason.
#include <optional>
#include <string>
#include <string_view>

namespace doz::transfer {

// Why a name from the exchange (or inside a received zip) cannot become a file name in
// one of our folders: it must be a plain name that stays in its folder and is not hidden.
std::optional<std::string> NameProblem(std::string_view name);

// "stem-2.ext", "stem-3.ext", ...: the n-th other name for a file whose name is taken.
std::string OtherName(std::string_view name, int n);

// Whether the name's last dot is followed by this extension, in any case.
bool HasExtension(std::string_view name, std::string_view extension);

}  // namespace doz::transfer
