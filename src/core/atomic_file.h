#pragma once
// A file that appears in its folder only whole: written under a temporary name
// that starts with a dot, flushed to disk, then renamed over the final name.
#include <string>
#include <string_view>

namespace doz {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { Abandon(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the file; a folder that is missing or not writable is a failure
    // (76 "Path not found", 70 "Permission denied", 75 otherwise).
    void Open(const std::string& finalPath);
    // Starts the file at exactly this path (a hidden name another part publishes);
    // an existing file there is a failure, never overwritten.
    void OpenAt(const std::string& path);
    // Writes what is pending and syncs, leaving the file under the name it was opened at.
    void Finish();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& FinalPath() const { return finalPath_; }

    void Write(std::string_view bytes);
    // Writes what is pending, syncs, and gives the file its final name (replacing one there).
    void Commit();
    // Removes the temporary file; the final name is untouched.
    void Abandon();

private:
    void Flush();
    int fd_ = -1;
    std::string finalPath_;
    std::string tempPath_;
    std::string pending_;
};

// Moves a file, replacing one at the target. Within a file system it is a rename;
// across file systems the target is written whole first and only then is the source
// removed, so the file is never lost on the way.
void MoveFile(const std::string& from, const std::string& to);

// Syncs a folder so a rename in it survives a crash; a failure is thrown.
void SyncFolder(const std::string& folder);
// The failure for an errno of a file operation, numbered as the host's run time numbers them.
[[noreturn]] void ThrowFileError(int error, const std::string& path);

}  // namespace doz
