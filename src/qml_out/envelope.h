#pragma once
// What every outgoing message shares: the job's values, the message's name and
// number, its file, the envelope and repairer header blocks, and the checks made
// before a quote or a decline is written (an invoice's are in invoice.h).
// Failures: the checks and openings return false once the user is told why; the
// block writers throw doz::Failure to the writer that traps it.
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/value.h"
#include "entry/session.h"

namespace doz::qml_out {

// Loads the job's values from the current record sets; nothing when no job is open.
bool GetEcomData(Session& s);
// Sets MessageNo, XMLFileName and ZipFileName for the job's next message.
bool SetXMLName(Session& s);
// False, after telling the user, when a text that names message files could lead out
// of the mailbox folder.
bool FileNamePartsSafe(Session& s, std::initializer_list<const std::string*> parts);
// XMLFileName in sent/ and ZipFileName in unsent/, named by repairer, quote and MessageNo.
void NameMessageFiles(Session& s, const std::string& repairer, const std::string& quoteNo);
// Starts the send's publication and stages its message under finalMessage (the name
// in sent/ once recorded) and its package under ZipFileName: XMLWorkingPath and
// ZipWorkingPath are where to write them. A number whose message or package is already
// in the mailbox is refused with a message box. messageNoRead: the job's last message
// number as this send read it.
bool BeginPublication(Session& s, const std::string& finalMessage, const std::string& quoteNo,
                      const std::string& messageNoRead);
// The refusal when a final name is taken: the job changed from elsewhere, or a number
// already used.
std::string NameTakenText(Session& s, const std::string& path);
std::string ChangedMeanwhile(const std::string& quoteNo);
// After a send's recording failed: another workstation's change or a number already used
// is told plainly (true); anything else is logged under `source`, and the user learns
// when the job did record the send and its files wait for the next start (false).
bool RefuseOrLog(Session& s, std::exception_ptr failure, bool committed, const std::string& quoteNo,
                 const std::string& source, const std::function<void(const std::string&)>& tell);
// Begins the publication and opens the message for writing at its hidden name; a
// message box tells why when it cannot.
bool OpenXMLFile(Session& s);
// The Version block and MessageNo line.
void WriteVersion(Session& s);
// The opening of the repairer Header block and its seven elements.
void WriteHeader(Session& s);

// Year, month and day, hour and minute: "20260707 14:05".
std::string GetTimeStamp(const DateTime& now);

bool CheckQuoteDates(Session& s);
bool QuoteSendChecks(Session& s);
bool DeclineSendChecks(Session& s);

// The leading number of a text, as the host's Val reads it ("041" is 41, "" is 0).
double Val(std::string_view text);
// The mailbox folder under the home ("sent", "unsent", ...), with its separator.
std::string MailboxFolder(const Session& s, std::string_view name);
// "0000" for null, else the eight-digit date.
std::string QmlDateOrZeros(const Value& value);

}  // namespace doz::qml_out
