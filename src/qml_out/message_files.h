#pragma once
// The files of an outgoing message: its number and names, the mailbox folders, the
// publication that stages them, and what the user is told when a name is taken.
// Failures: the checks and openings return false once the user is told why.
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "entry/session.h"

namespace doz::qml_out {

// The mailbox folder under the home ("sent", "unsent", ...), with its separator.
std::string MailboxFolder(const Session& s, std::string_view name);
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

}  // namespace doz::qml_out
