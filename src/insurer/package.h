#pragma once
// A shop's package as it arrives: a zip of the message and the job's photographs.
// Failures: ReadPackage throws PackageError saying why the package cannot be taken.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace doz::insurer {

class PackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PackageEntry {
    std::string name;
    std::string bytes;
};

// The largest message we unpack; a shop's quote is a few tens of kilobytes.
inline constexpr std::uint64_t kMaxMessageBytes = 4u << 20;

// Whether a name stays inside the folder it is unpacked into: a bare file name, not
// hidden, no separators of either kind, no drive.
bool IsSafeEntryName(std::string_view name);

// The QML messages (entries named *.xml) of the zip, in the zip's order. The photographs
// are not unpacked. A package with a name that would land outside the folder, an
// unreadable or oversized message, or no message at all is refused whole.
std::vector<PackageEntry> ReadPackage(std::string_view zipBytes);

}  // namespace doz::insurer
