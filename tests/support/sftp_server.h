#pragma once
// The throwaway OpenSSH server scripts/sftp-test-server starts: DOZ_TEST_SFTP names its
// folder, which holds its address, user, client key, known-hosts file and host key, and
// exchange/, where the SFTP session starts (scripts/test starts one).
// Failures: throw std::runtime_error when DOZ_REQUIRE_SFTP is set and there is no server.
#include <optional>
#include <string>

#include "transfer/exchange.h"

namespace doz::test {

// The server's folder; none when no server is configured.
std::optional<std::string> SftpServerFolder();
// Settings that reach the server as its user with its key, trusting its host key.
std::optional<transfer::ExchangeSettings> SftpServerSettings();

}  // namespace doz::test

// In a test body or SetUp: the server's settings into `var`, or the test is skipped.
#define DOZ_SFTP_SERVER_OR_SKIP(var)                                                   \
    do {                                                                               \
        const auto found_ = ::doz::test::SftpServerSettings();                         \
        if (!found_) GTEST_SKIP() << "no SFTP test server (scripts/sftp-test-server)"; \
        var = *found_;                                                                 \
    } while (false)
