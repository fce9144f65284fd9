#pragma once
// Files of the data folder compiled into the program (schema, demo data, DTDs, report layouts).
// Failures: none; a path not compiled in is nullopt.
#include <optional>
#include <string_view>
#include <vector>

namespace doz::data {

// The bytes of a file by its path under the source tree, such as "data/schema/sqlite.sql".
std::optional<std::string_view> Find(std::string_view path);
// Paths of the files under a folder prefix, such as "data/dtd/".
std::vector<std::string_view> List(std::string_view folder);

}  // namespace doz::data
