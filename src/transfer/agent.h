#pragma once
// One pass of the transfer agent: every package in unsent/ goes to the exchange's outbox,
// every file in its inbox comes into unread/, each step written in the journal first so
// that a pass cut off anywhere is finished by the next. Packages reach the insurer at
// least once; a received file reaches unread/ exactly once.
// Failures: none thrown; what stopped a pass is in its PassSummary.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transfer/agent_settings.h"
#include "transfer/exchange.h"
#include "transfer/journal.h"

namespace doz::transfer {

// The points of a pass where a file's state changes, in the order they come.
enum class Step {
    Uploaded,       // the package is whole on the exchange under a hidden name
    Published,      // ... and renamed to its own name there
    Recorded,       // a package written down as sent, or a download as arriving: not yet moved or renamed
    Moved,          // ... and moved from unsent/ to transferred/
    Downloaded,     // a received file is whole under a hidden name in unread/
    Delivered,      // ... and renamed to its own name there
    RemovedRemote,  // ... and removed from the exchange
};

struct FileReport {
    // Left: a hidden name on the exchange, a file still being written there; not refused.
    enum class Outcome { Sent, AlreadyThere, Delivered, Duplicate, KeptAside, Refused, Left };
    Direction direction = Direction::Out;
    std::string name;
    std::uint64_t size = 0;
    Outcome outcome = Outcome::Sent;
    // Where it went, or why it was refused.
    std::string detail;
};

// "sent", "received", "kept aside", ...: the outcome in the words of the log.
const char* OutcomeWord(FileReport::Outcome outcome);

class PassObserver {
public:
    virtual ~PassObserver() = default;
    virtual void Connected(const std::string& /*where*/) {}
    virtual void Sending(int /*files*/, std::uint64_t /*bytes*/) {}
    virtual void Receiving(int /*files*/, std::uint64_t /*bytes*/) {}
    virtual void Reached(Step /*step*/, const std::string& /*name*/) {}
    virtual void Finished(const FileReport& /*report*/) {}
    // A step a cut-off pass had left, now done.
    virtual void Recovered(const std::string& /*what*/) {}
};

struct PassSummary {
    int sent = 0, received = 0, duplicates = 0, keptAside = 0, refused = 0, left = 0, recovered = 0;
    std::uint64_t bytesSent = 0, bytesReceived = 0;
    // Why the pass stopped before its end, if it did.
    std::string stopped;
    // Stopped by the exchange being away or refusing the login: a later pass may succeed.
    bool unreachable = false;
    // Stopped because it was asked to.
    bool interrupted = false;

    // 0 when everything went, 1 when files were left (exchange away or refusing, a
    // file refused), 2 on a failure.
    int ExitStatus() const;
    // What went and came, and (unless left out) why the pass stopped.
    std::string Text(bool withReason = true) const;
};

class Agent {
public:
    using Connect = std::function<std::unique_ptr<Exchange>(const ExchangeSettings&)>;
    explicit Agent(AgentSettings settings, Connect connect = OpenExchange);

    // `stop`, when set during the pass, ends it after the file in hand.
    PassSummary Pass(PassObserver& observer, const std::atomic<bool>* stop = nullptr);

    const AgentSettings& Settings() const { return settings_; }
    std::string JournalPath() const { return settings_.home + "transfer.journal"; }
    std::string LogPath() const { return settings_.home + "transfer.log"; }

private:
    AgentSettings settings_;
    Connect connect_;
};

}  // namespace doz::transfer
