#pragma once
// One change of the job database and the mailbox made in one transaction: the
// sequence every send, resend and load follows around its Publication.
// Failures: told to the caller's ChangeFailure when given, else thrown; false when nothing was committed.
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace doz::db {
class Connection;
}  // namespace doz::db

namespace doz::mailbox {

class Publication;

// The database side of a change, run inside its transaction; it may stage files and
// set the claim's target. It returns the job whose rows tell afterwards whether the
// commit happened, or nothing when the change is not to be made.
using ChangeWork = std::function<std::optional<std::string>()>;

// Told of a failed change once its transaction is rolled back and before its files
// are taken back; `committed` when the commit happened but its files could not all be
// put in place (the next run finishes them).
using ChangeFailure = std::function<void(std::exception_ptr failure, bool committed)>;

// Begins a transaction, reads the job `quoteNo` as it stands, runs `work`, then
// prepares `publication` with what tells the commit, commits and publishes; without a
// publication the change is only committed. True when it was committed and published.
// Work that declines rolls back and takes the publication's files back: false. A
// failure rolls back, is told to `failed` when given (false) or else thrown, and the
// publication's files are taken back unless the commit happened.
bool PublishChange(db::Connection& connection, Publication* publication, const std::string& quoteNo,
                   const ChangeWork& work, const ChangeFailure& failed = {});

}  // namespace doz::mailbox
