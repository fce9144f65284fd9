#pragma once
// One change of the mailbox decided by one database commit. Until the commit the
// new files stand under hidden names and a received file is taken out of sight; the
// renames that follow the commit are written down first, in a small synced intent
// in the mailbox, so that a run cut off at any instant is finished or undone by the
// next run of this workstation. A workstation only ever removes what it created.
// Failures: thrown as doz::Failure (NameTaken for a taken name); Claim is false when it is gone.
#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/file_system.h"

namespace doz::db {
class Connection;
class Transaction;
}  // namespace doz::db

namespace doz::mailbox {

// A file of the final name is already there: publishing never replaces one.
class NameTaken : public Failure {
public:
    explicit NameTaken(const std::string& path);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// What the job database looks like around a change, as far as the decision goes.
struct JobSnapshot {
    std::string quoteNo;
    bool exists = false;
    std::string msgno;
    bool hasRemarks = false;
    std::string remarks;
};
JobSnapshot ReadJob(db::Connection& connection, const std::string& quoteNo);

// What tells afterwards, from the job's own rows, whether the commit happened.
struct Witness {
    enum class Kind { None, JobExists, RemarksStartWith, MessageNumberIs };
    Kind kind = Kind::None;
    std::string quoteNo;
    std::string text;

    // What the transaction made different: a new job, a note appended to the remarks
    // (remarks only grow, so later notes keep it), or else the message number.
    static Witness Between(const JobSnapshot& before, const JobSnapshot& after);
    bool Holds(db::Connection& connection) const;
};

class Publication {
public:
    // home: the mailbox home folder, ending in its separator.
    Publication(std::string home, std::string workstation);
    ~Publication();
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // A new file that appears as finalPath once the change is committed; the caller
    // writes it whole at the hidden path returned. A taken final name is refused now.
    std::string Stage(const std::string& finalPath);
    // Takes a received file out of sight so no other workstation loads it meanwhile;
    // false when it is no longer there (taken by another).
    bool Claim(const std::string& path);
    // Where the claimed file goes once committed; without it, it goes back.
    void ClaimTarget(const std::string& finalPath) { claimTarget_ = finalPath; }
    // The claimed file as it now stands.
    const std::string& ClaimedPath() const { return claimed_; }

    // Inside the transaction, just before its commit: checks the final names once more
    // and writes the decision down.
    void Prepare(const Witness& witness);
    // Commits; then the renames. A failure of the commit itself is decided from the
    // job's rows where they can be read, else left to the next run.
    void Commit(db::Transaction& transaction, db::Connection& connection);
    // Takes back everything staged and returns the claimed file.
    void Abandon();
    // The commit happened (its files may still wait for their renames).
    bool Committed() const { return committed_; }

private:
    enum class State { Open, Prepared, Committed, Done };
    void WriteIntent();
    void RemoveIntent();
    void Publish();

    std::string home_;
    std::string workstation_;
    std::string token_;
    std::string intentPath_;
    State state_ = State::Open;
    bool committed_ = false;
    Witness witness_;
    struct Staged {
        std::string hidden, final;
    };
    std::vector<Staged> staged_;
    std::string original_, claimed_, claimTarget_;
    int counter_ = 0;
};

// Finishes or undoes what cut-off runs of this workstation left in the mailbox, each
// decided from the job's rows. Returns one line for each change it settled.
std::vector<std::string> Recover(const std::string& home, const std::string& workstation,
                                 db::Connection& connection);

// Kept under these names for the mailbox's callers; they live with the file handling.
using doz::Exists;
using doz::RenameNoReplace;

}  // namespace doz::mailbox
