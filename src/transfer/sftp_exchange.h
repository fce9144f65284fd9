#pragma once
// An exchange on an SFTP server, through libcurl. The server's host key must be in the
// known-hosts file; the login is by key (or by the password of the user's own settings).
// Failures: thrown as ExchangeError.
#include <memory>

#include "transfer/exchange.h"

namespace doz::transfer {

class SftpExchange : public Exchange {
public:
    // Connects and checks the host key and the login now.
    explicit SftpExchange(const ExchangeSettings& settings);
    ~SftpExchange() override;
    std::string Where() const override;
    std::vector<RemoteFile> List(const std::string& folder) override;
    std::optional<std::uint64_t> SizeOf(const std::string& folder, const std::string& name) override;
    void Put(const std::string& localPath, const std::string& folder, const std::string& name) override;
    void Rename(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& renames) override;
    std::uint64_t Get(const std::string& folder, const std::string& name, std::uint64_t limit,
                      const Sink& sink) override;
    void Remove(const std::string& folder, const std::vector<std::string>& names) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The server's host key as the known-hosts file would hold it.
struct HostKey {
    std::string line;         // "[host]:port ssh-ed25519 AAAA..." (plain "host ..." on port 22)
    std::string fingerprint;  // "SHA256:..." as ssh-keygen -l prints it
};

// Asks the server for its host key without logging in.
HostKey FetchHostKey(const ExchangeSettings& settings);
// Adds the key to the known-hosts file (made 0600 when new), replacing other keys of that host.
void TrustHostKey(const ExchangeSettings& settings, const HostKey& key);

}  // namespace doz::transfer
