#pragma once
// Reading a received zip: every entry's name is checked before anything is unpacked,
// and no more is unpacked than the size limit allows.
// Failures: a zip that cannot be used is returned as its reason; our own copy that cannot
// be read is thrown as std::runtime_error.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace doz::transfer {

struct ZipEntry {
    std::string name;
    std::string bytes;
};

// The entries, or why the zip is refused.
std::variant<std::vector<ZipEntry>, std::string> ReadZip(const std::string& path, std::uint64_t limit);

// Whether the bytes start as a zip does.
bool LooksLikeZip(std::string_view bytes);

}  // namespace doz::transfer
