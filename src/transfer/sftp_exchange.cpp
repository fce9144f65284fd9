#include "transfer/sftp_exchange.h"

// Being written; until then every use says so.
namespace doz::transfer {

struct SftpExchange::Impl {};

SftpExchange::SftpExchange(const ExchangeSettings&) {
    throw ExchangeError(ExchangeError::Kind::Failed, "SFTP is not built yet");
}
SftpExchange::~SftpExchange() = default;
std::string SftpExchange::Where() const { return {}; }
std::vector<RemoteFile> SftpExchange::List(const std::string&) { return {}; }
std::optional<std::uint64_t> SftpExchange::SizeOf(const std::string&, const std::string&) { return {}; }
void SftpExchange::Put(const std::string&, const std::string&, const std::string&) {}
void SftpExchange::Rename(const std::string&, const std::vector<std::pair<std::string, std::string>>&) {}
std::uint64_t SftpExchange::Get(const std::string&, const std::string&, std::uint64_t, const Sink&) { return 0; }
void SftpExchange::Remove(const std::string&, const std::vector<std::string>&) {}
HostKey FetchHostKey(const ExchangeSettings&) {
    throw ExchangeError(ExchangeError::Kind::Failed, "SFTP is not built yet");
}
void TrustHostKey(const ExchangeSettings&, const HostKey&) {}

}  // namespace doz::transfer
