/*
 * Wraps the POSIX file and process calls the program needs, turning errno into FileErrors and
 * writing files so that a crash leaves either the old or the whole new content. Every system call
 * goes through Sys(); kRealCalls holds the real ones, detail::systemCalls starts out pointing at
 * it, and tests can point it at another table. AtomicFile writes into a hidden temporary beside
 * the target, and Commit renames it into place after fsync and then syncs the folder; MoveFile and
 * WriteFileAtomically build on it. Programs start through posix_spawn and are either waited for or
 * reaped on a detached thread.
 */
#include "core/file_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace doz {

namespace {

// Lambdas fix the shapes the table needs: open always takes a mode, realpath allocates its result,
// and renameNoReplace is renameat2 with RENAME_NOREPLACE, relative to the working directory.
const SystemCalls kRealCalls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .close = ::close,
    .fchmod = ::fchmod,
    .stat = [](const char* path, struct stat* st) { return ::stat(path, st); },
    .lstat = [](const char* path, struct stat* st) { return ::lstat(path, st); },
    .access = ::access,
    .realpath = [](const char* path) { return ::realpath(path, nullptr); },
    .rename = ::rename,
    .renameNoReplace = [](const char* from,
                          const char* to) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); },
    .link = ::link,
    .unlink = ::unlink,
    .mkdir = ::mkdir,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .spawn = [](pid_t* pid, const char* path, char* const argv[], char* const envp[]) {
        // No file actions or attributes are given; the descriptors opened in this file all carry
        // O_CLOEXEC and so close in the child.
        return ::posix_spawn(pid, path, nullptr, nullptr, argv, envp);
    },
    .waitpid = ::waitpid,
    .syncfs = ::syncfs,
};

// Ends in its separator; "./" for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // "a/b.txt" gives "a/"; a bare "b.txt" gives "./", so the temporary's stem becomes
    // "./.b.txt.".
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside the final one, under a hidden name no other run uses (mkstemp's way).
int CreateTemporary(const std::string& finalPath, std::string& temp) {
    // Shared by all threads, so two threads that draw the same seed still get different suffixes.
    static std::atomic<unsigned long> counter{0};
    static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = FolderOf(finalPath) + "." + NameOf(finalPath) + ".";
    // Mixes the monotonic clock with the process id shifted into the high half, so two processes
    // started in the same instant start from different seeds.
    unsigned long long seed = static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              (static_cast<unsigned long long>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL + ++counter;
        std::string suffix;
        // Six letters, each taken from a different 6-bit window of the seed modulo 62, give 62^6
        // (about 5.7e10) possible suffixes.
        for (int i = 0; i < 6; ++i) suffix += letters[(seed >> (10 + 6 * i)) % 62];
        temp = stem + suffix;
        const int fd = Sys().open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a taken name (EEXIST) tries again; any other error returns -1 with errno intact.
        // After 100 taken names it gives up with EEXIST.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

const SystemCalls& RealSystemCalls() { return kRealCalls; }

namespace detail {
const SystemCalls* systemCalls = &kRealCalls;
}

// Besides the host's number and text, FileError keeps the raw errno and the name of the call that
// failed.
void ThrowFileError(int error, const std::string& path, const char* call) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: throw FileError(failure::kPathNotFound, "Path not found: " + path, error, call);
        case EACCES:
        case EPERM:
        case EROFS: throw FileError(failure::kPermissionDenied, "Permission denied: " + path, error, call);
        default:
            throw FileError(failure::kFileIo, "Path/File access error: " + path + " (" + std::strerror(error) + ")",
                            error, call);
    }
}

void SyncFolder(const std::string& folder) {
    const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) ThrowFileError(errno, folder, "open");
    const bool synced = Sys().fsync(fd) == 0;
    const int error = errno;
    Sys().close(fd);
    // Some file systems cannot sync a folder at all; there is nothing more to wait for.
    if (!synced && error != EINVAL && error != EROFS) ThrowFileError(error, folder, "fsync");
}

// syncfs flushes the whole file system that holds the folder, not only the folder's entry; here
// every error counts.
void SyncFileSystem(const std::string& folder) {
    const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) ThrowFileError(errno, folder, "open");
    const bool synced = Sys().syncfs(fd) == 0;
    const int error = errno;
    Sys().close(fd);
    if (!synced) ThrowFileError(error, folder, "syncfs");
}

void SyncFile(const std::string& path) {
    const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) ThrowFileError(errno, path, "open");
    const bool synced = Sys().fsync(fd) == 0;
    const int error = errno;
    Sys().close(fd);
    if (!synced) ThrowFileError(error, path, "fsync");
}

void MoveFile(const std::string& from, const std::string& to) {
    if (Sys().rename(from.c_str(), to.c_str()) == 0) {
        // A same-device rename is already atomic; syncing the destination folder records it on
        // disk.
        SyncFolder(FolderOf(to));
        return;
    }
    // EXDEV means the paths lie on different file systems; only then is the file copied through an
    // AtomicFile and the source removed afterwards.
    if (errno != EXDEV) ThrowFileError(errno, from, "rename");
    const int in = Sys().open(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) ThrowFileError(errno, from, "open");
    AtomicFile out;
    try {
        out.Open(to);
        char buffer[65536];
        for (ssize_t n; (n = Sys().read(in, buffer, sizeof buffer)) != 0;) {
            if (n < 0) ThrowFileError(errno, from, "read");
            out.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        out.Commit();
    } catch (...) {
        Sys().close(in);
        throw;
    }
    Sys().close(in);
    if (Sys().unlink(from.c_str()) != 0) ThrowFileError(errno, from, "unlink");
}

void RemoveFile(const std::string& path) {
    // A file that is already gone counts as removed.
    if (Sys().unlink(path.c_str()) != 0 && errno != ENOENT) ThrowFileError(errno, path, "unlink");
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at a symbolic link itself, so a dangling link still exists; only ENOENT or
    // ENOTDIR mean absent, and other errors throw.
    if (Sys().lstat(path.c_str(), &st) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) ThrowFileError(errno, path, "lstat");
    return false;
}

void Rename(const std::string& from, const std::string& to) {
    if (Sys().rename(from.c_str(), to.c_str()) != 0) ThrowFileError(errno, from, "rename");
}

bool MakeFolder(const std::string& path, mode_t mode) {
    if (Sys().mkdir(path.c_str(), mode) == 0) return true;
    // false when something already has that name, whether or not it is a folder.
    if (errno != EEXIST) ThrowFileError(errno, path, "mkdir");
    return false;
}

bool CreateExclusive(const std::string& path, std::string_view bytes) {
    const int fd = Sys().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // false means the name was taken and nothing was written.
        if (errno == EEXIST) return false;
        ThrowFileError(errno, path, "open");
    }
    const ssize_t n = Sys().write(fd, bytes.data(), bytes.size());
    const int error = errno;
    Sys().fsync(fd);
    Sys().close(fd);
    // A single write that comes up short counts as a failure: the partial file is removed, and EIO
    // is reported when write itself set no error.
    if (n != static_cast<ssize_t>(bytes.size())) {
        Sys().unlink(path.c_str());
        ThrowFileError(n < 0 ? error : EIO, path, "write");
    }
    return true;
}

std::string ReadFileStart(const std::string& path, std::size_t most) {
    const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) ThrowFileError(errno, path, "open");
    // At most `most` bytes from one read call; on a 100-byte file, 512 gives back 100 bytes.
    std::string bytes(most, '\0');
    const ssize_t n = Sys().read(fd, bytes.data(), most);
    const int error = errno;
    Sys().close(fd);
    if (n < 0) ThrowFileError(error, path, "read");
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

std::uint64_t ReadFileInPieces(const std::string& path, const std::function<void(std::string_view)>& piece) {
    const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) ThrowFileError(errno, path, "open");
    // A 64 KiB buffer is reused for every piece, so the view handed to `piece` is valid only
    // during that call.
    std::string buffer(1u << 16, '\0');
    std::uint64_t total = 0;
    try {
        for (;;) {
            const ssize_t n = Sys().read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ThrowFileError(errno, path, "read");
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
    } catch (...) {
        // The descriptor is also closed when `piece` itself throws.
        Sys().close(fd);
        throw;
    }
    Sys().close(fd);
    return total;
}

int OpenForAppending(const std::string& path) {
    const int fd = Sys().open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowFileError(errno, path, "open");
    return fd;
}

bool AppendTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = Sys().write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes is reported as EIO, so a caller finds a reason in errno on
            // every false.
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void CloseFile(int fd) { Sys().close(fd); }

void AppendToFile(const std::string& path, std::string_view bytes) {
    const int fd = OpenForAppending(path);
    const bool written = AppendTo(fd, bytes);
    // errno is saved before CloseFile, which may change it.
    const int error = errno;
    CloseFile(fd);
    if (!written) ThrowFileError(error, path, "write");
}

// true when moved; false when `to` already exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (Sys().renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    // EINVAL, ENOSYS or ENOTSUP mean renameat2 or its flag is not supported here, so the fallbacks
    // are tried.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) ThrowFileError(errno, from, "renameat2");
    // File systems without it (some shares): a hard link cannot replace either.
    if (Sys().link(from.c_str(), to.c_str()) == 0) {
        // Until the old name is removed, the file is reachable under both names.
        RemoveFile(from);
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) ThrowFileError(errno, from, "link");
    // Neither: look, then rename.
    if (Exists(to)) return false;
    if (Sys().rename(from.c_str(), to.c_str()) != 0) ThrowFileError(errno, from, "rename");
    return true;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, Replacing how) {
    AtomicFile file;
    // The whole sequence in one call: Open, then a single Write, then Commit.
    file.Open(path, how);
    file.Write(bytes);
    file.Commit();
}

namespace {

// The names of a folder's entries that `keep` takes, in the folder's own order; a
// folder that cannot be read, even partway, is a failure.
template <class Keep>
std::vector<std::string> ReadFolder(const std::string& folder, Keep&& keep) {
    DIR* dir = Sys().opendir(folder.c_str());
    if (!dir) ThrowFileError(errno, folder, "opendir");
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error; clearing errno first is what tells
        // the two apart.
        errno = 0;
        const dirent* e = Sys().readdir(dir);
        if (!e) break;
        if (keep(*e)) names.emplace_back(e->d_name);
    }
    const int error = errno;
    Sys().closedir(dir);
    if (error != 0) ThrowFileError(error, folder, "readdir");
    return names;
}

}  // namespace

std::vector<std::string> ListMailboxFolder(const std::string& folder) {
    // A slash is added only when missing, so the prefix joins names for stat.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names = ReadFolder(folder, [&prefix](const dirent& e) {
        // Hidden names are skipped, among them the dot-named temporaries of AtomicFile.
        if (e.d_name[0] == '.') return false;
        // d_type settles most entries; links and file systems that report DT_UNKNOWN need stat,
        // which follows links, so a link to a regular file is listed.
        if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return e.d_type == DT_REG;
        struct stat st {};
        return Sys().stat((prefix + e.d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    });
    // Sorted by byte value, so the order does not depend on the folder's own order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListAllNames(const std::string& folder) {
    return ReadFolder(folder, [](const dirent& e) {
        const std::string_view name = e.d_name;
        return name != "." && name != "..";
    });
}

namespace {

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments) {
    // argv[0] is the program path; the const_cast only fits posix_spawn's parameter type, and the
    // strings outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = Sys().spawn(&pid, program.c_str(), argv.data(), environ);
    // posix_spawn returns its error instead of setting errno; every failure is reported as file
    // not found (53), with that error kept.
    if (rc != 0) throw FileError(failure::kFileNotFound, "File not found: " + program, rc, "posix_spawn");
    return pid;
}

}  // namespace

void StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    const pid_t pid = Spawn(program, arguments);
    // Not waited for; reaped when it ends so no zombie is left behind. The wait is the
    // one of the calls that started it, whatever a test puts in place meanwhile.
    std::thread([pid, wait = Sys().waitpid] { wait(pid, nullptr, 0); }).detach();
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    const pid_t pid = Spawn(program, arguments);
    int status = 0;
    // Retries when interrupted by a signal; any other wait failure gives -1.
    while (Sys().waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child killed by a signal gives 128 plus its number, as shells report: signal 9 gives 137.
    // Otherwise the exit status is returned.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void AtomicFile::OpenAt(const std::string& path) {
    Abandon();
    const int fd = Sys().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) ThrowFileError(errno, path, "open");
    fd_ = fd;
    tempPath_ = path;
    finalPath_.clear();
    pending_.clear();
    // With no final name, Commit only finishes, and there is no folder sync to tolerate.
    folderSyncMayFail_ = false;
}

void AtomicFile::Finish() {
    if (fd_ < 0) return;
    Flush();
    // fsync before close, so the data is on disk before the file is handed on.
    if (Sys().fsync(fd_) != 0) ThrowFileError(errno, tempPath_, "fsync");
    const int fd = fd_;
    fd_ = -1;
    if (Sys().close(fd) != 0) ThrowFileError(errno, tempPath_, "close");
    // The file is whole; from here it belongs to whoever publishes it.
    tempPath_.clear();
}

// Like Finish but without fsync: the bytes are written and the descriptor closed, and durability
// is left to the caller.
void AtomicFile::FinishUnsynced() {
    if (fd_ < 0) return;
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (Sys().close(fd) != 0) ThrowFileError(errno, tempPath_, "close");
    tempPath_.clear();
}

void AtomicFile::Open(const std::string& path, Replacing how) {
    Abandon();
    if (path.empty() || path.back() == '/') ThrowFileError(ENOENT, path, "open");
    std::string finalPath = path;
    mode_t mode = 0644;
    // KeepingTarget replaces what a symbolic link points at, leaving the link in place, and keeps
    // the existing file's permissions.
    if (how == Replacing::KeepingTarget) {
        struct stat st {};
        if (Sys().lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // realpath resolves every link in the chain; its allocated result is freed once it is
            // copied.
            char* resolved = Sys().realpath(path.c_str());
            if (!resolved) ThrowFileError(errno, path, "realpath");
            finalPath = resolved;
            std::free(resolved);
        }
        if (Sys().stat(finalPath.c_str(), &st) == 0) {
            // A file the user may not change is not replaced behind its back.
            if (Sys().access(finalPath.c_str(), W_OK) != 0) ThrowFileError(errno, finalPath, "access");
            // Keeps the special bits too (07777), so a 0750 file is replaced by a 0750 file.
            mode = st.st_mode & 07777;
        }
    }
    std::string temp;
    const int fd = CreateTemporary(finalPath, temp);
    if (fd < 0) ThrowFileError(errno, finalPath, "open");
    fd_ = fd;
    tempPath_ = temp;
    finalPath_ = finalPath;
    pending_.clear();
    // Remembered for Commit: when a target is kept, a folder that cannot be synced does not fail
    // the save.
    folderSyncMayFail_ = how == Replacing::KeepingTarget;
    // In the other modes a failing fchmod is ignored, and the file keeps the mode it was created
    // with.
    if (Sys().fchmod(fd, mode) != 0 && how == Replacing::KeepingTarget) ThrowFileError(errno, finalPath, "fchmod");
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
        const ssize_t n = Sys().write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0) {
            // Interrupted writes are retried, and short writes loop until every buffered byte is
            // out.
            if (errno == EINTR) continue;
            ThrowFileError(errno, finalPath_, "write");
        }
        done += static_cast<std::size_t>(n);
    }
    pending_.clear();
}

void AtomicFile::Commit() {
    // With no final name (OpenAt) committing is only Finish; with nothing open it does nothing.
    if (fd_ < 0 || finalPath_.empty()) return Finish();
    Flush();
    if (Sys().fsync(fd_) != 0) ThrowFileError(errno, finalPath_, "fsync");
    const int fd = fd_;
    // fd_ is cleared before close, so a failing close is not repeated by Abandon.
    fd_ = -1;
    if (Sys().close(fd) != 0) ThrowFileError(errno, finalPath_, "close");
    if (Sys().rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        const int e = errno;
        Sys().unlink(tempPath_.c_str());
        // Cleared after the unlink, so a later Abandon does not try to remove the name again.
        tempPath_.clear();
        ThrowFileError(e, finalPath_, "rename");
    }
    tempPath_.clear();
    if (!folderSyncMayFail_) return SyncFolder(FolderOf(finalPath_));
    try {
        SyncFolder(FolderOf(finalPath_));
    } catch (const FileError&) {
        // Renamed: the file is saved, however the folder fared.
    }
}

// Closes without checking and unlinks any unfinished temporary, so its bytes never reach the final
// name; with nothing open it only drops the buffer.
void AtomicFile::Abandon() {
    if (fd_ >= 0) {
        Sys().close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        Sys().unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    pending_.clear();
}

}  // namespace doz
