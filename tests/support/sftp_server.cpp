/*
 * Reads the SFTP test server's connection details from files in the folder that DOZ_TEST_SFTP
 * names and turns them into exchange settings. It returns none when no server is configured.
 */
#include "support/sftp_server.h"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace doz::test {

namespace {

std::string Line(const std::string& file) {
    std::string text = ReadFile(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> SftpServerFolder() {
    const char* dir = std::getenv("DOZ_TEST_SFTP");
    // An empty variable counts as unset.
    if (dir && *dir) return std::string(dir);
    if (std::getenv("DOZ_REQUIRE_SFTP"))
        throw std::runtime_error("DOZ_REQUIRE_SFTP is set but DOZ_TEST_SFTP names no SFTP test server");
    return std::nullopt;
}

std::optional<transfer::ExchangeSettings> SftpServerSettings() {
    const auto dir = SftpServerFolder();
    if (!dir) return std::nullopt;
    transfer::ExchangeSettings s;
    s.address = Line(*dir + "/address");
    s.user = Line(*dir + "/user");
    s.keyFile = *dir + "/client_key";
    s.knownHosts = *dir + "/known_hosts";
    // Ten seconds is the connect timeout for every test reaching the server.
    s.connectSeconds = 10;
    return s;
}

}  // namespace doz::test
