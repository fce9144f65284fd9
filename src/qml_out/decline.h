#pragma once
// The two short messages that tell the insurer the repairer will not quote: a
// decline with its reason, and a total loss with its images.
// SendDecline returns false after telling the user when the file cannot be made;
// CreateTotalLoss reports through the session's trap; the rest throw Failure.
#include <string>

#include "entry/session.h"

namespace doz::qml_out {

// Failures pass to the caller's own handler.
bool SendDecline(Session& s, const std::string& reason);
void CreateDeclined(Session& s, const std::string& reason);
void WriteDeclinedDate(Session& s);
void WriteReason(Session& s, const std::string& reason);
// Writes the total-loss document and closes the file.
void CreateTotalLoss(Session& s);

}  // namespace doz::qml_out
