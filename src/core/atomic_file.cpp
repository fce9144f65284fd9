/*
 * Writes files so a reader sees either the old content or the whole new one, and moves files
 * between folders or devices. AtomicFile::Open makes a hidden temporary beside the destination,
 * Write buffers bytes, Flush writes them out, and Commit syncs, closes and renames the temporary
 * over the destination before syncing the folder. OpenAt and Finish write a named file in place
 * and hand it on whole, with no rename. Every open first calls Abandon, so one object can be
 * reused, and errno values become Failures through ThrowFileError.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/failure.h"

namespace doz {

namespace {
// Keeps the trailing slash so a name can follow directly: "a/b.txt" gives "a/", a bare name gives
// ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}
}  // namespace

// Missing paths become 76, refused access 70, and anything else 75 with the system's text
// appended.
void ThrowFileError(int error, const std::string& path) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: throw Failure(failure::kPathNotFound, "Path not found: " + path);
        case EACCES:
        case EPERM:
        case EROFS: throw Failure(failure::kPermissionDenied, "Permission denied: " + path);
        default: throw Failure(failure::kFileIo, "Path/File access error: " + path + " (" + std::strerror(error) + ")");
    }
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowFileError(errno, folder);
    const bool synced = ::fsync(fd) == 0;
    // errno is copied before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; there is nothing more to wait for.
    if (!synced && error != EINVAL && error != EROFS) ThrowFileError(error, folder);
}

void MoveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        SyncFolder(FolderOf(to));
        return;
    }
    // EXDEV means the paths lie on different file systems, where rename cannot work; any other
    // error is final.
    if (errno != EXDEV) ThrowFileError(errno, from);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) ThrowFileError(errno, from);
    // The copy goes through a temporary at the destination, so a partial copy never shows under
    // the final name.
    AtomicFile out;
    try {
        out.Open(to);
        char buffer[65536];
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;) {
            if (n < 0) ThrowFileError(errno, from);
            out.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        out.Commit();
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    // The source goes only after the copy is renamed into place and its folder synced; if
    // unlinking fails, both copies remain.
    if (::unlink(from.c_str()) != 0) ThrowFileError(errno, from);
}

void AtomicFile::OpenAt(const std::string& path) {
    Abandon();
    // O_EXCL refuses an existing file, and finalPath_ stays empty, so Commit takes the Finish path
    // and nothing is renamed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) ThrowFileError(errno, path);
    fd_ = fd;
    tempPath_ = path;
    finalPath_.clear();
    pending_.clear();
}

void AtomicFile::Finish() {
    if (fd_ < 0) return;
    Flush();
    if (::fsync(fd_) != 0) ThrowFileError(errno, tempPath_);
    const int fd = fd_;
    // fd_ is cleared before close, so a failing close is not repeated by a later Abandon.
    fd_ = -1;
    if (::close(fd) != 0) ThrowFileError(errno, tempPath_);
    // The file is whole; from here it belongs to whoever publishes it.
    tempPath_.clear();
}

void AtomicFile::Open(const std::string& finalPath) {
    Abandon();
    if (finalPath.empty() || finalPath.back() == '/') ThrowFileError(ENOENT, finalPath);
    const std::string folder = FolderOf(finalPath);
    const auto slash = finalPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // mkstemp replaces the six X's with a unique suffix; the leading dot hides the temporary.
    std::string temp = folder + "." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) ThrowFileError(errno, finalPath);
    ::fchmod(fd, 0644);
    fd_ = fd;
    tempPath_ = temp;
    finalPath_ = finalPath;
    pending_.clear();
}

void AtomicFile::Write(std::string_view bytes) {
    pending_.append(bytes);
    // Bytes are written once 1 MiB (1,048,576) is buffered; smaller amounts wait for Commit or
    // Finish.
    if (pending_.size() >= (1u << 20)) Flush();
}

void AtomicFile::Flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError(errno, finalPath_);
        }
        done += static_cast<std::size_t>(n);
    }
    pending_.clear();
}

void AtomicFile::Commit() {
    if (fd_ < 0 || finalPath_.empty()) return Finish();
    Flush();
    if (::fsync(fd_) != 0) ThrowFileError(errno, finalPath_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowFileError(errno, finalPath_);
    // On failure the temporary is removed so no hidden file is left behind.
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        const int e = errno;
        ::unlink(tempPath_.c_str());
        ThrowFileError(e, finalPath_);
    }
    tempPath_.clear();
    SyncFolder(FolderOf(finalPath_));
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    pending_.clear();
}

}  // namespace doz
