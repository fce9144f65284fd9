#pragma once
// The envelope every outgoing message opens with: the Version block, the message
// number and the repairer's Header block, and the message's time stamp.
// Failures: the block writers throw doz::Failure to the writer that traps it.
#include <string>

#include "core/value.h"
#include "entry/session.h"

namespace doz::qml_out {

// The Version block and MessageNo line.
void WriteVersion(Session& s);
// The opening of the repairer Header block and its seven elements.
void WriteHeader(Session& s);
// Year, month and day, hour and minute: "20260707 14:05".
std::string GetTimeStamp(const DateTime& now);

}  // namespace doz::qml_out
