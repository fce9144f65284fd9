/*
 * Implements the exchange over a local or mounted folder with plain file-system calls, resolving
 * relative outbox and inbox names under the root. Every operation runs inside Guarded. It turns a
 * FileError into Unreachable when the root itself is gone (an unmounted share) and into Failed
 * otherwise. Put writes under the name the caller gives, and Rename later publishes the file;
 * Rename and Remove sync the folder afterwards so their changes last.
 */
#include "transfer/folder_exchange.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/file_system.h"

namespace doz::transfer {

namespace {

// A share that is not mounted looks like a missing folder: worth trying again later.
template <class F>
auto Guarded(const std::string& root, F&& work) -> decltype(work()) {
    // Only FileError is translated. Any other exception, such as the TooLarge ExchangeError thrown
    // inside Get's reader, passes through unchanged. The root is examined only after a failure.
    try {
        return work();
    } catch (const FileError& e) {
        struct stat st{};
        if (Sys().stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw ExchangeError(ExchangeError::Kind::Unreachable, "The exchange folder " + root + " is not there");
        throw ExchangeError(ExchangeError::Kind::Failed, e.Description());
    }
}

}  // namespace

FolderExchange::FolderExchange(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    struct stat st{};
    // Checked when the exchange is opened, so a missing share fails right away as Unreachable.
    if (Sys().stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ExchangeError(ExchangeError::Kind::Unreachable, "The exchange folder " + root_ + " is not there");
}

std::string FolderExchange::Folder(const std::string& folder) const {
    // An absolute folder name is used as it stands, ignoring the root.
    if (!folder.empty() && folder.front() == '/') return folder;
    return root_ + "/" + folder;
}

std::vector<RemoteFile> FolderExchange::List(const std::string& folder) {
    return Guarded(root_, [&] {
        const std::string path = Folder(folder);
        std::vector<RemoteFile> files;
        for (const std::string& name : ListAllNames(path)) {
            struct stat st{};
            // lstat rather than stat, so symbolic links, folders and other entries are left out.
            // An entry that vanishes between listing and lstat is skipped without error.
            if (Sys().lstat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back({name, static_cast<std::uint64_t>(st.st_size)});
        }
        return files;
    });
}

std::optional<std::uint64_t> FolderExchange::SizeOf(const std::string& folder, const std::string& name) {
    return Guarded(root_, [&]() -> std::optional<std::uint64_t> {
        struct stat st{};
        const std::string path = Folder(folder) + "/" + name;
        // A missing file gives none; any other lstat error is thrown and then classified by
        // Guarded.
        if (Sys().lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return std::nullopt;
            ThrowFileError(errno, path, "lstat");
        }
        // A folder or link at that name reports none, just like a missing file.
        if (!S_ISREG(st.st_mode)) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    });
}

void FolderExchange::Put(const std::string& localPath, const std::string& folder, const std::string& name) {
    // Written at exactly that name, which the caller chose hidden: a write cut off leaves
    // nothing but what the caller's next Put replaces.
    Guarded(root_, [&] {
        const std::string path = Folder(folder) + "/" + name;
        // Clears whatever an earlier cut-off Put left at this name before the new write opens it.
        RemoveFile(path);
        AtomicFile file;
        file.OpenAt(path);
        ReadFileInPieces(localPath, [&](std::string_view piece) { file.Write(piece); });
        file.Finish();
    });
}

void FolderExchange::Rename(const std::string& folder,
                            const std::vector<std::pair<std::string, std::string>>& renames) {
    if (renames.empty()) return;
    Guarded(root_, [&] {
        const std::string path = Folder(folder);
        // Applied in order, so each rename sees the results of the ones before it. The folder is
        // synced once, after all of them.
        for (const auto& [from, to] : renames) doz::Rename(path + "/" + from, path + "/" + to);
        SyncFolder(path);
    });
}

std::uint64_t FolderExchange::Get(const std::string& folder, const std::string& name, std::uint64_t limit,
                                  const Sink& sink) {
    const std::string path = Folder(folder) + "/" + name;
    // The running total is checked before each piece goes to the sink. Example: with limit 1024
    // and two 800-byte pieces, the first reaches the sink, and the second makes 1600 and throws
    // TooLarge.
    std::uint64_t total = 0;
    Guarded(root_, [&] {
        ReadFileInPieces(path, [&](std::string_view piece) {
            total += piece.size();
            if (total > limit)
                throw ExchangeError(ExchangeError::Kind::TooLarge,
                                    path + " is larger than " + std::to_string(limit) + " bytes");
            sink(piece);
        });
    });
    return total;
}

void FolderExchange::Remove(const std::string& folder, const std::vector<std::string>& names) {
    if (names.empty()) return;
    Guarded(root_, [&] {
        const std::string path = Folder(folder);
        // Removals are synced together once the loop ends.
        for (const std::string& name : names) RemoveFile(path + "/" + name);
        SyncFolder(path);
    });
}

}  // namespace doz::transfer
