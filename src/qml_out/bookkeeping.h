#pragma once
// What the job records after a message has gone into the outbox: the message
// number and images, each item's send state, a note in the remarks, and the final
// name of the message file.
// UpdateQ1-3 report a failure through the session's trap and return false; the other steps throw.
#include <string>

#include "core/value.h"
#include "entry/session.h"

namespace doz::qml_out {

// Each reports its own failure and returns false.
bool UpdateQ1(Session& s);
bool UpdateQ2(Session& s);
bool UpdateQ3(Session& s, const std::string& label, const DateTime& when);

// The same steps, failing by throwing: the send runs them inside its transaction and
// reports a failure only once the transaction is rolled back.
void RecordMessageNumber(Session& s);
void AdvanceItemStates(Session& s);
void AppendRemark(Session& s, const std::string& label, const DateTime& when);
// The message file's name in the sent folder once the send is recorded.
std::string FinalMessageName(const Session& s);

// The remarks with the note of a send appended: "  (dd/MM/yy Label003)".
std::string RemarksWithNote(const std::string& remarks, const std::string& label, const DateTime& when,
                            const std::string& messageNo);

}  // namespace doz::qml_out
