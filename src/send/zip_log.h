#pragma once
// "zip.log": one entry per packing run, beside the error log in the DefaultPath
// folder. Only ever appended to.
// Failures: an open that fails is trapped in the session's error log; a failed write is dropped.
#include <string>
#include <string_view>

namespace doz {
class Session;
}

namespace doz::send {

// The log of one packing run, open from OpenZipLog to CloseZipLog. A log that
// could not be opened takes every write and keeps nothing.
class ZipLog {
public:
    ZipLog() = default;
    explicit ZipLog(int fd) : fd_(fd) {}
    ~ZipLog();
    ZipLog(ZipLog&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ZipLog& operator=(ZipLog&& other) noexcept;
    ZipLog(const ZipLog&) = delete;
    ZipLog& operator=(const ZipLog&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Appends the bytes; a write that fails is dropped.
    void Append(std::string_view bytes);
    void Close();

private:
    int fd_ = -1;
};

// The folder text as it stands, then the file name, as for the error log.
std::string ZipLogFileIn(std::string_view folder);

// Opens "zip.log" for appending and writes the date and time line ("dd/MM/yyyy HH:mm:ss").
// A log that cannot be opened is reported through the trap and the run goes on without it.
ZipLog OpenZipLog(Session& s);
// Appends text as one line.
void WriteZipLog(ZipLog& log, std::string_view text);
// Appends the closing line of asterisks and closes the log.
void CloseZipLog(ZipLog& log);

}  // namespace doz::send
