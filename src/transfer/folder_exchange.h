#pragma once
// An exchange that is a folder, typically a share mounted from the insurers' server.
// Failures: thrown as ExchangeError (Unreachable when the folder itself is not there).
#include "transfer/exchange.h"

namespace doz::transfer {

class FolderExchange : public Exchange {
public:
    explicit FolderExchange(std::string root);
    std::string Where() const override { return root_; }
    std::vector<RemoteFile> List(const std::string& folder) override;
    std::optional<std::uint64_t> SizeOf(const std::string& folder, const std::string& name) override;
    void Put(const std::string& localPath, const std::string& folder, const std::string& name) override;
    void Rename(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& renames) override;
    std::uint64_t Get(const std::string& folder, const std::string& name, std::uint64_t limit,
                      const Sink& sink) override;
    void Remove(const std::string& folder, const std::vector<std::string>& names) override;

private:
    std::string Folder(const std::string& folder) const;
    std::string root_;
};

}  // namespace doz::transfer
