/*
 * Reads the agent's settings through a Registry. Each exchange value is looked up machine-wide
 * first, then in the user's app settings, then falls back to a default. Numbers are parsed and
 * checked against a range. ReadAgentSettings throws SettingsError when the mailbox home or the
 * exchange address is missing; every other value has a default.
 */
#include "transfer/agent_settings.h"

#include <cstdlib>

#include "settings/registry.h"

namespace doz::transfer {

namespace {

using settings::Registry;
using settings::RootKey;

constexpr const char* kMachineKey = "SOFTWARE\\orbit32\\ravirora";

// An empty value counts as unset in both places, so a machine-wide value of "" falls through to
// the user's setting and then to the fallback.
std::string Value(Registry& registry, const char* name, const std::string& fallback = {}) {
    std::string value = registry.GetKeyValue(RootKey::LocalMachine, kMachineKey, name);
    if (value.empty()) value = registry.GetAppSetting("orbit32", "ravirora", name, "");
    return value.empty() ? fallback : value;
}

// Example with ExchangeConnectSeconds (1 to 600): "30" gives 30, while "30s" stops at 's' and
// throws, as does "0". An unset value returns the fallback 20 without a range check.
long long Number(Registry& registry, const char* name, long long fallback, long long least, long long most) {
    const std::string text = Value(registry, name);
    if (text.empty()) return fallback;
    char* end = nullptr;
    // Cleared so that an ERANGE from strtoll on an overflowing number is not mistaken for a
    // leftover errno value.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || number < least || number > most)
        throw SettingsError("The setting " + std::string(name) + " must be a whole number from " +
                            std::to_string(least) + " to " + std::to_string(most) + ", not \"" + text + "\"");
    return number;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives "", so known-hosts then has no default rather than
    // "/.ssh/known_hosts".
    return home && *home ? home : "";
}

}  // namespace

AgentSettings ReadAgentSettings(Registry& registry) {
    AgentSettings s;
    s.home = settings::GetSplashSetting(registry, "EcomHome", "", true);
    if (s.home.empty()) throw SettingsError("The mailbox home (EcomHome) is not set");
    // Paths are made by appending names to home, for example home + "transfer.journal", so the
    // trailing slash is required.
    if (s.home.back() != '/') s.home += '/';

    ExchangeSettings& x = s.exchange;
    x.address = Value(registry, "ExchangeAddress");
    if (x.address.empty()) throw SettingsError("No exchange is set: ExchangeAddress names an SFTP server or a folder");
    x.user = Value(registry, "ExchangeUser");
    x.keyFile = Value(registry, "ExchangeKeyFile");
    const std::string home = HomeFolder();
    x.knownHosts = Value(registry, "ExchangeKnownHosts", home.empty() ? "" : home + "/.ssh/known_hosts");
    // Read without Value, so the password never comes from the machine-wide key.
    x.password = registry.GetAppSetting("orbit32", "ravirora", "ExchangePassword", "");
    x.outbox = Value(registry, "ExchangeOutbox", "outbox");
    x.inbox = Value(registry, "ExchangeInbox", "inbox");
    x.connectSeconds = static_cast<int>(Number(registry, "ExchangeConnectSeconds", 20, 1, 600));
    s.pollSeconds = static_cast<int>(Number(registry, "ExchangePollSeconds", 300, 5, 86400));
    // The default is 20 MiB, and the allowed range runs from 1 KiB to 2^34 bytes (16 GiB).
    s.maxFileBytes =
        static_cast<std::uint64_t>(Number(registry, "ExchangeMaxFileBytes", 20LL * 1024 * 1024, 1024, 1LL << 34));
    return s;
}

}  // namespace doz::transfer
