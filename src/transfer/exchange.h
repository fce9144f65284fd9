#pragma once
// The far side of the transfer: the exchange the shop and its insurers share. It has an
// outbox folder, where the shop's packages go for the insurers, and an inbox folder,
// where the insurers' messages wait for the shop. A file there is only ever taken to be
// whole under its own name: writers put it under a hidden name first and rename it.
// Failures: thrown as ExchangeError, whose kind says whether trying later can help.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace doz::transfer {

struct ExchangeSettings {
    // "sftp://host[:port]" for an SFTP server; anything else is a folder (a mounted share).
    std::string address;
    std::string user;
    // Only ever from the user's own settings file; never printed, logged or kept elsewhere.
    std::string password;
    // The private key; refused when its group or others may read it.
    std::string keyFile;
    // OpenSSH's known-hosts format; a host not in it, or with another key, is refused.
    std::string knownHosts;
    // Relative to the login's home folder (or to the folder address) unless absolute.
    std::string outbox = "outbox";
    std::string inbox = "inbox";
    int connectSeconds = 20;
};

class ExchangeError : public std::runtime_error {
public:
    enum class Kind {
        // No answer, or the connection was lost: a later pass may well succeed.
        Unreachable,
        // The server would not let us in.
        LoginRefused,
        // We will not use it: an unknown or changed host key, a key file others may read.
        Untrusted,
        // A file was larger than the limit it was read with.
        TooLarge,
        // An operation on a file failed.
        Failed,
    };
    ExchangeError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

struct RemoteFile {
    // Exactly as the exchange gave it: not yet checked, it may hold anything.
    std::string name;
    std::uint64_t size = 0;
};

using Sink = std::function<void(std::string_view bytes)>;

class Exchange {
public:
    virtual ~Exchange() = default;
    // Where the exchange is, for progress and the log; never a password.
    virtual std::string Where() const = 0;
    // The regular files of a folder, hidden names included, in no particular order.
    virtual std::vector<RemoteFile> List(const std::string& folder) = 0;
    // The size of a file; none when there is no file of that name.
    virtual std::optional<std::uint64_t> SizeOf(const std::string& folder, const std::string& name) = 0;
    // Writes a local file into the folder under exactly this name, replacing a file there.
    virtual void Put(const std::string& localPath, const std::string& folder, const std::string& name) = 0;
    // Renames within the folder, in order, each replacing a file at its target.
    virtual void Rename(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& renames) = 0;
    // Hands the file's bytes to the sink as they come; more than `limit` bytes is TooLarge.
    // Returns the number of bytes.
    virtual std::uint64_t Get(const std::string& folder, const std::string& name, std::uint64_t limit,
                              const Sink& sink) = 0;
    // Removes files; one already gone is no failure.
    virtual void Remove(const std::string& folder, const std::vector<std::string>& names) = 0;
};

bool IsSftpAddress(std::string_view address);

// Opens the exchange the settings name: the SFTP connection is made and checked now.
std::unique_ptr<Exchange> OpenExchange(const ExchangeSettings& settings);

}  // namespace doz::transfer
