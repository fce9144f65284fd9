#pragma once
// Every function here reports failure by throwing FileError, numbered as ThrowFileError numbers it.
//
// The one place that writes, moves, lists and starts files. Every system call it makes
// goes through SystemCalls, so a test can make any one of them fail.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace doz {

// ---- The seam -----------------------------------------------------------------------

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* bytes, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*access)(const char* path, int how);
    // Resolves every link of the path; malloc'ed, or null with errno.
    char* (*realpath)(const char* path);
    int (*rename)(const char* from, const char* to);
    // renameat2 with RENAME_NOREPLACE.
    int (*renameNoReplace)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    // posix_spawn without file actions or attributes; returns the error number, 0 when started.
    int (*spawn)(pid_t* pid, const char* path, char* const argv[], char* const envp[]);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    int (*syncfs)(int fd);
};

// The real calls, as production always uses them.
const SystemCalls& RealSystemCalls();

namespace detail {
extern const SystemCalls* systemCalls;
}
inline const SystemCalls& Sys() { return *detail::systemCalls; }

// Replaces the calls for its own lifetime (a test's), then puts back what was there.
class SystemCallsOverride {
public:
    explicit SystemCallsOverride(const SystemCalls& calls) : previous_(detail::systemCalls), calls_(calls) {
        detail::systemCalls = &calls_;
    }
    ~SystemCallsOverride() { detail::systemCalls = previous_; }
    SystemCallsOverride(const SystemCallsOverride&) = delete;
    SystemCallsOverride& operator=(const SystemCallsOverride&) = delete;

private:
    const SystemCalls* previous_;
    SystemCalls calls_;
};

// ---- Failures ---------------------------------------------------------------------------

// A failed file operation: the Failure the host's run time would have raised, with the
// errno and the call behind it for callers that report in their own terms.
class FileError : public Failure {
public:
    FileError(long number, std::string description, int error, std::string call)
        : Failure(number, std::move(description)), error_(error), call_(std::move(call)) {}
    int Error() const noexcept { return error_; }
    const std::string& Call() const noexcept { return call_; }

private:
    int error_;
    std::string call_;
};

// The failure for an errno of a file operation: 76 "Path not found", 70 "Permission
// denied", 75 otherwise. `call` names the system call that failed.
[[noreturn]] void ThrowFileError(int error, const std::string& path, const char* call = "");

// ---- Writing ----------------------------------------------------------------------------

enum class Replacing {
    // A new file of mode 0644 takes the name, whatever had it.
    File,
    // The settings file: a symlink is written through to its target, an existing file
    // keeps its mode and is refused (EACCES) when we may not write it; once renamed the
    // file is saved, so the folder's sync is only tried.
    KeepingTarget,
};

// A file that appears in its folder only whole: written under a hidden temporary name in
// the same folder, synced, renamed over the final name, and the folder synced.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { Abandon(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the file; a folder that is missing or not writable is a failure.
    void Open(const std::string& finalPath, Replacing how = Replacing::File);
    // Starts the file at exactly this path (a hidden name another part publishes);
    // an existing file there is a failure, never overwritten.
    void OpenAt(const std::string& path);
    // Writes what is pending and syncs, leaving the file under the name it was opened at.
    void Finish();
    // The same without the sync, for a caller that syncs a batch of such files at once
    // (SyncFileSystem) before anything names them.
    void FinishUnsynced();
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
    bool folderSyncMayFail_ = false;
};

// The whole file at once, through AtomicFile.
void WriteFileAtomically(const std::string& path, std::string_view bytes, Replacing how = Replacing::File);

// ---- Moving and naming ---------------------------------------------------------------------

// Moves a file, replacing one at the target. Within a file system it is a rename;
// across file systems the target is written whole first and only then is the source
// removed, so the file is never lost on the way.
void MoveFile(const std::string& from, const std::string& to);

// Renames in one call, replacing a file at the target; never copies and syncs nothing,
// for callers that order each call and sync the folders themselves.
void Rename(const std::string& from, const std::string& to);

// Makes a folder; false when one of that name is already there.
bool MakeFolder(const std::string& path, mode_t mode = 0755);

// Gives `from` the name `to` unless a file of that name exists; false when one does.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Removes a file; one already gone is no failure.
void RemoveFile(const std::string& path);

// Whether a file of that name is there; a folder that cannot be searched is a failure.
bool Exists(const std::string& path);

// Syncs a file another library wrote, so it can be named.
void SyncFile(const std::string& path);
// Syncs a folder so a rename in it survives a crash.
void SyncFolder(const std::string& folder);
// Syncs everything written to the file system the folder is on: one wait for a batch of
// new files instead of one for each.
void SyncFileSystem(const std::string& folder);

// ---- Claims and logs -------------------------------------------------------------------------

// A new file holding the bytes, only if none of that name exists: false when one does.
// Its being there is a claim, so one not written whole is removed; a failed sync is not
// waited on, the claim stands either way.
bool CreateExclusive(const std::string& path, std::string_view bytes);

// Up to `most` bytes from the start of a file, in one read: small files that another
// process writes in one go.
std::string ReadFileStart(const std::string& path, std::size_t most);

// The whole file, handed over a piece at a time as it is read; the number of bytes.
std::uint64_t ReadFileInPieces(const std::string& path, const std::function<void(std::string_view)>& piece);

// A log only ever appended to (created 0644 when missing), held open while a run writes
// it: the descriptor, for AppendTo and CloseFile.
int OpenForAppending(const std::string& path);
// Writes all the bytes at the end; false when a write fails (what went before stays).
bool AppendTo(int fd, std::string_view bytes);
void CloseFile(int fd);
// Opens, appends and closes: an entry of a log nothing holds open.
void AppendToFile(const std::string& path, std::string_view bytes);

// ---- Listing and starting ------------------------------------------------------------------

// The names of the regular files of a mailbox folder (links followed), in byte order;
// hidden names, files still being written, are never among them.
std::vector<std::string> ListMailboxFolder(const std::string& folder);

// Every name in a folder but "." and "..", hidden ones too, in the folder's own order:
// for parts that keep hidden files of their own beside the mailbox's.
std::vector<std::string> ListAllNames(const std::string& folder);

// Starts a program with these arguments and does not wait for it (it is reaped when it
// ends); one that cannot be started is failure 53 "File not found".
void StartProgram(const std::string& program, const std::vector<std::string>& arguments = {});

// Runs a program with these arguments and waits for it: its exit status (128 + the
// signal when one ended it). One that cannot be started is failure 53 "File not found".
int RunProgram(const std::string& program, const std::vector<std::string>& arguments = {});

}  // namespace doz
