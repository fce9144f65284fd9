// doz-insurer: an insurer for a shop to trade with on trial. One pass answers every
// package waiting in the exchange's outbox; "request" sends a request for quote.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "insurer/peer.h"
#include "transfer/exchange.h"

namespace {

using namespace doz;

// Printed for --help, and after the error message when --exchange is missing.
constexpr const char* kUsage = R"(usage: doz-insurer [options]
       doz-insurer request --repairer ID --claim NO [--rego REGO] [--name NAME] [options]

Without a command: one pass over the exchange. Every package in the outbox, in the
order the shop sent it (by job, then message number), is unpacked, checked against the QML DTDs and answered into the inbox: a quote
gets an authorisation, a tax invoice a payment authorisation. A package that cannot be
answered is logged and left in the outbox.

request: puts a request for quote for a new claim into the inbox.

Options:
  --exchange ADDRESS    a folder, or sftp://host[:port]          (required)
  --user NAME           the SFTP login
  --key FILE            the SFTP private key
  --known-hosts FILE    the SFTP server's known host keys
  --outbox NAME         the exchange's outbox folder             (outbox)
  --inbox NAME          the exchange's inbox folder              (inbox)
  --policy POLICY       as-quoted, or adjusted: one labour item's hours changed,
                        one part deleted, one sundry added, the excess raised (adjusted)
  --state DIR           what the insurer remembers, and its log
                        ($XDG_STATE_HOME/doz-insurer or ~/.local/state/doz-insurer)
  --dtd DIR             the QML DTDs (default: the program's own, written into the state folder)
  --help                this text

Exit status: 0 everything answered, 1 something refused or left, 2 a failure.
)";

// `command` is empty for a pass, "request" or "help". `values` is keyed by option name without the
// dashes, and a repeated option keeps its last value.
struct Arguments {
    std::string command;
    std::map<std::string, std::string> values;
};

// The only option names Parse accepts. The request fields are accepted on a pass too; Run reads
// them only under "request".
const std::vector<std::string> kOptions = {"exchange", "user",  "key",   "known-hosts", "outbox", "inbox", "policy",
                                           "state",    "dtd",   "repairer", "claim",    "rego",   "name"};

// "--help" or "-h" ends parsing at once, so errors after it are never seen, but errors before it
// still fail. An option takes "--name=value" or the next argument whatever it is, so "--user
// --key" sets user to "--key". The name is checked only after its value is taken, so a trailing
// "--bogus" is reported as needing a value. One bare "request" is allowed; any other bare word is
// an error.
bool Parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            a.command = "help";
            return true;
        }
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2), value;
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                std::cerr << "doz-insurer: " << arg << " needs a value\n";
                return false;
            }
            if (std::find(kOptions.begin(), kOptions.end(), name) == kOptions.end()) {
                std::cerr << "doz-insurer: unknown option --" << name << "\n";
                return false;
            }
            a.values[name] = value;
        } else if (a.command.empty() && arg == "request") {
            a.command = arg;
        } else {
            std::cerr << "doz-insurer: unexpected argument " << arg << "\n";
            return false;
        }
    }
    return true;
}

std::string DefaultState() {
    // XDG_STATE_HOME is used when set and non-empty, then HOME's .local/state. Failing both, a
    // relative folder in the current directory is used.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::string(xdg) + "/doz-insurer";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/doz-insurer";
    return "doz-insurer-state";
}

const char* FateText(insurer::Fate fate) {
    switch (fate) {
        case insurer::Fate::Answered: return "answered";
        case insurer::Fate::AlreadyAnswered: return "answered before; taken out of the outbox";
        case insurer::Fate::NoAnswerNeeded: return "taken, no answer";
        case insurer::Fate::Refused: return "REFUSED, left in the outbox";
        case insurer::Fate::NotAPackage: return "not a package, left";
    }
    // Reached only for a value outside the listed fates, which prints nothing.
    return "";
}

int Run(const Arguments& a) {
    // The fallback applies only when an option is absent. "--outbox=" sets the outbox to an empty
    // name, not "outbox".
    auto value = [&](const char* name, const char* fallback = "") {
        const auto it = a.values.find(name);
        return it == a.values.end() ? std::string(fallback) : it->second;
    };
    transfer::ExchangeSettings settings;
    settings.address = value("exchange");
    // Checked before anything is opened or written.
    if (settings.address.empty()) {
        std::cerr << "doz-insurer: --exchange is required\n" << kUsage;
        return 2;
    }
    settings.user = value("user");
    settings.keyFile = value("key");
    settings.knownHosts = value("known-hosts");
    settings.outbox = value("outbox", "outbox");
    settings.inbox = value("inbox", "inbox");

    insurer::PeerOptions options;
    // The exchange and the peer are given the same folder names, so the peer reads and writes
    // where the exchange looks.
    options.outbox = settings.outbox;
    options.inbox = settings.inbox;
    const std::string policy = value("policy", "adjusted");
    // Only as-quoted is written. For "adjusted", options.policy keeps whatever PeerOptions starts
    // with.
    if (policy == "as-quoted") {
        options.policy = insurer::Policy::AsQuoted;
    } else if (policy != "adjusted") {
        std::cerr << "doz-insurer: --policy is as-quoted or adjusted, not " << policy << "\n";
        return 2;
    }
    insurer::PeerState state(value("state", DefaultState().c_str()));
    // Without --dtd, the program's own DTDs are written under the state folder on every run and
    // that folder is used. With --dtd, nothing is written.
    options.dtdFolder = a.values.count("dtd") ? value("dtd") : insurer::WriteOwnDtds(state.Folder() + "DTD");

    // Failures here and in the peer are thrown and caught in main, which exits with 2.
    std::unique_ptr<transfer::Exchange> exchange = transfer::OpenExchange(settings);
    insurer::Peer peer(*exchange, state, options);

    if (a.command == "request") {
        insurer::RequestFields fields;
        fields.repairer = value("repairer");
        fields.claim = value("claim");
        // Repairer and claim are checked only after the exchange is opened. Rego and name are set
        // only when given, so otherwise RequestFields keeps its own values.
        if (fields.repairer.empty() || fields.claim.empty()) {
            std::cerr << "doz-insurer: request needs --repairer and --claim\n";
            return 2;
        }
        if (a.values.count("rego")) fields.rego = value("rego");
        if (a.values.count("name")) fields.name = value("name");
        std::cout << "request for quote: " << peer.Request(fields) << "\n";
        return 0;
    }

    const insurer::PassOutcome outcome = peer.Pass();
    // One line per package with its fate and any reason in parentheses, followed by each answer on
    // its own indented arrow line.
    for (const insurer::PackageOutcome& p : outcome.packages) {
        std::cout << p.name << ": " << FateText(p.fate);
        if (!p.reason.empty()) std::cout << " (" << p.reason << ")";
        std::cout << "\n";
        for (const std::string& answer : p.answers) std::cout << "  -> " << answer << "\n";
    }
    if (outcome.packages.empty()) std::cout << "nothing in " << exchange->Where() << " " << options.outbox << "\n";
    // Exits with 0 only when AllTaken holds, and 1 otherwise, as the usage text promises.
    return outcome.AllTaken() ? 0 : 1;
}

}  // namespace

// Parse errors and exceptions exit with 2. Help exits with 0 before any exchange is opened.
int main(int argc, char** argv) {
    Arguments a;
    if (!Parse(argc, argv, a)) {
        std::cerr << "try doz-insurer --help\n";
        return 2;
    }
    if (a.command == "help") {
        std::cout << kUsage;
        return 0;
    }
    try {
        return Run(a);
    } catch (const std::exception& e) {
        std::cerr << "doz-insurer: " << e.what() << "\n";
        return 2;
    }
}
