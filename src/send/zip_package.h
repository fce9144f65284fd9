#pragma once
// A written message and the job's images, packed into one zip in the unsent
// folder, where the transfer agent takes it.
// Failures: CreateZipFile is false once told or logged; ZipFiles returns the library's error code.
#include <cstddef>
#include <string>
#include <vector>

namespace doz {
class Session;
}

namespace doz::send {

// The most images one message can carry.
inline constexpr std::size_t kMaxZipImages = 98;

// The text that tells the user a package waits in the outbox.
inline constexpr const char* kZipMade = "File created and ready to be sent via transfer agent";

// Packs the images of ImageFiles and then the message (written at XMLWorkingPath, or
// at XMLFileName) into ZipFileName, telling the user of a failure; true when the zip
// was made. The zip is staged in the send's publication and appears in the outbox only
// when the send is recorded. A missing image or a failed zip leaves no zip
// behind, and a zip of that name already there is never replaced.
bool CreateZipFile(Session& s);

// One file of a zip and the bare name it goes in under.
struct ZipEntry {
    std::string path;
    std::string name;
};

// Writes the files, in order, into a new zip named zipFileName, deflated at the highest
// level, no directory entries. Two entries whose names match ignoring case are refused.
// The zip is built under a hidden name beside it, synced, and appears only when complete,
// never over an existing file. 0 when it was made, else a libzip error code; every
// message of the library is appended to zipMessages with CR LF after it.
int ZipFiles(const std::vector<ZipEntry>& entries, const std::string& zipFileName, std::string& zipMessages);

}  // namespace doz::send
