#pragma once
// A written message and the job's images, packed into one zip in the unsent
// folder, where the transfer agent takes it.
#include <cstddef>
#include <string>
#include <vector>

namespace doz {
class Session;
}

namespace doz::send {

// The most images one message can carry.
inline constexpr std::size_t kMaxZipImages = 98;

// Packs the images of ImageFiles and then XMLFileName into ZipFileName, telling the
// user how it went; true when the zip was made. A missing image or a failed zip
// leaves no zip of that name behind.
bool CreateZipFile(Session& s);

// Writes the files, in order, into a new zip named zipFileName: each under its bare
// file name, deflated at the highest level, no directory entries. Two files whose bare
// names match ignoring case are refused. The zip is built under a hidden name beside
// it and appears only when complete. 0 when it was made, else a libzip error code;
// every message of the library is appended to zipMessages with CR LF after it.
int ZipFiles(const std::vector<std::string>& files, const std::string& zipFileName, std::string& zipMessages);

}  // namespace doz::send
