#pragma once
// The insurer's pass over an exchange: every package the shops have put in the outbox,
// oldest first, is unpacked, checked against our DTDs and answered into the inbox; only
// then is it taken out of the outbox. A package that cannot be answered (not a zip, a
// name that would land outside its folder, a message its DTD refuses) is logged with
// the reason and left where it is, unanswered, for someone to look at: each pass
// reports it again.
// Failures: ExchangeError from the exchange, FileError from the state folder, and a
// std::runtime_error for an answer of ours that our DTDs refuse, are thrown and end the
// pass; what was answered before stays answered.
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "insurer/answer.h"
#include "insurer/messages.h"
#include "insurer/package.h"
#include "insurer/state.h"
#include "transfer/exchange.h"
#include "xml/dtd_cache.h"

namespace doz::insurer {

struct PeerOptions {
    std::string outbox = "outbox";
    std::string inbox = "inbox";
    std::string dtdFolder;  // holding QML_*_2.03.dtd
    Policy policy = Policy::Adjusted;
    Clock clock = LocalNow;
};

enum class Fate {
    Answered,
    AlreadyAnswered,  // answered by an earlier pass: only taken out of the outbox
    NoAnswerNeeded,
    Refused,          // left in the outbox
    NotAPackage,      // left in the outbox
};

struct PackageOutcome {
    std::string name;
    Fate fate = Fate::Refused;
    std::vector<std::string> answers;  // "file name: what it says"
    std::string reason;                // why refused, or why no answer
};

struct PassOutcome {
    std::vector<PackageOutcome> packages;
    // Every package was answered (or needed none): nothing refused or left.
    bool AllTaken() const;
};

class Peer {
public:
    Peer(transfer::Exchange& exchange, PeerState& state, PeerOptions options);

    PassOutcome Pass();
    // Writes a request for quote into the inbox; the name of the file.
    std::string Request(RequestFields fields);

private:
    PackageOutcome Take(const std::string& name, std::uint64_t size);
    std::optional<std::string> AnswerAll(const std::vector<PackageEntry>& messages, std::vector<Reply>& replies);
    // Puts the text in the inbox under its name, whole: hidden name first, then renamed.
    void Publish(const std::string& name, const std::string& text);
    void Log(const std::string& line);
    std::string WorkFolder() const;

    transfer::Exchange& exchange_;
    PeerState& state_;
    PeerOptions options_;
    xml::DtdCache dtds_;
};

// Our DTDs, compiled into the program, written into the folder unless it already holds
// them as they are; returns the folder.
std::string WriteOwnDtds(const std::string& folder);

// The order the shop sent its packages in: by job, then by message number, from names
// such as R77_12345_003.zip; names of another form come last, by name.
void SortOldestFirst(std::vector<transfer::RemoteFile>& files);

}  // namespace doz::insurer
