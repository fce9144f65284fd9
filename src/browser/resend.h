#pragma once
// Sending a quotation from the sent folder again: a new time stamp and the job's
// next message number, zipped into the outbox, and the job told of it.
// Failures: as the outcome: Refused once the user is told why, Failed once told or logged.
#include <string>

#include "entry/session.h"

namespace doz::browser {

enum class ResendOutcome { Resent, Refused, Failed };

struct ResendResult {
    ResendOutcome outcome = ResendOutcome::Refused;
    // The file's new name in the sent folder when it was resent.
    std::string newFileName;
};

// Resends `fileName` of `folder` (the sent folder shown, ending in its separator);
// `typeText` is the message type text of its row. Asks for the supervisor login first.
// Either the job has its new number and remark, the package waits in the outbox and
// the message stands under its new name, or nothing of that happened.
ResendResult Resend(Session& s, const std::string& folder, const std::string& fileName, const std::string& typeText);

}  // namespace doz::browser
