#include "transfer/exchange.h"

#include "transfer/folder_exchange.h"
#include "transfer/sftp_exchange.h"

namespace doz::transfer {

// rfind at position 0 checks only the prefix, and the match is case-sensitive.
bool IsSftpAddress(std::string_view address) { return address.rfind("sftp://", 0) == 0; }

std::unique_ptr<Exchange> OpenExchange(const ExchangeSettings& settings) {
    if (settings.address.empty())
        throw ExchangeError(ExchangeError::Kind::Failed, "No exchange is set (ExchangeAddress)");
    if (IsSftpAddress(settings.address)) return std::make_unique<SftpExchange>(settings);
    return std::make_unique<FolderExchange>(settings.address);
}

}  // namespace doz::transfer
