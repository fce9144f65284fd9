#pragma once
// The job's values as an outgoing message carries them, and the host's reading of a
// number. Failures: GetEcomData reports through the session's trap and returns false;
// the rest do not fail.
#include <string>
#include <string_view>

#include "core/value.h"
#include "entry/session.h"

namespace doz::qml_out {

// Loads the job's values from the current record sets; nothing when no job is open.
bool GetEcomData(Session& s);
// The leading number of a text, as the host's Val reads it ("041" is 41, "" is 0).
double Val(std::string_view text);
// "0000" for null, else the eight-digit date.
std::string QmlDateOrZeros(const Value& value);

}  // namespace doz::qml_out
