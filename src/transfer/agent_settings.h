#pragma once
// The transfer agent's settings, from the host's settings files: the mailbox home from
// the module's own section, the exchange from the section "ravirora", machine-wide first
// and then the user's; the password only ever from the user's own file.
// Failures: a settings file that cannot be read is thrown as doz::Failure; a value that
// is missing or wrong as SettingsError.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "transfer/exchange.h"

namespace doz::settings {
class Registry;
}

namespace doz::transfer {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AgentSettings {
    // The mailbox home, ending in '/'.
    std::string home;
    ExchangeSettings exchange;
    // A received file larger than this is refused and left on the exchange.
    std::uint64_t maxFileBytes = 20u * 1024 * 1024;
    // Between passes with --watch.
    int pollSeconds = 300;
};

AgentSettings ReadAgentSettings(settings::Registry& registry);

}  // namespace doz::transfer
