#pragma once
// The host's data component, as far as the module uses it: the item totals of a
// job per sub-quote, and claiming a job for editing so that two users do not
// change the same job's bookkeeping at once.
// Failures are thrown as Failure (database, claim file, a bad argument); a job someone else
// holds is a claim not held, not a failure.
#include <string>

#include "db/recordset.h"

namespace doz {
class Session;
}
namespace doz::db {
class DbAccess;
}

namespace doz::host {

// A job held for editing; let go when it is destroyed (or released). Claims are
// files in a folder that every workstation shares, made with O_EXCL and holding
// the holder's computer, process and user.
class JobClaim {
public:
    JobClaim() = default;
    ~JobClaim() { Release(); }
    JobClaim(JobClaim&& other) noexcept;
    JobClaim& operator=(JobClaim&& other) noexcept;
    JobClaim(const JobClaim&) = delete;
    JobClaim& operator=(const JobClaim&) = delete;

    bool Held() const { return !path_.empty(); }
    explicit operator bool() const { return Held(); }
    void Release();

private:
    friend class DataComponent;
    JobClaim(std::string path, std::string content) : path_(std::move(path)), content_(std::move(content)) {}

    std::string path_;
    std::string content_;  // what this claim wrote: it removes only its own file
};

class DataComponent {
public:
    // lockFolder ends with its separator; computerName identifies this workstation in claims.
    DataComponent(db::DbAccess& db, std::string lockFolder, std::string computerName);
    // Over the module's database, with claims kept in the home's "locks" folder,
    // which the workstations of a shop share.
    explicit DataComponent(Session& session);

    // The job's item totals, one row per sub-quote from `fromSubquote` to `toSubquote`
    // (as text): subquote, laboverride, rrover, raover, ptover (the job's labour
    // overrides, on sub-quote "0"), prttotal (parts), mistotal (miscellaneous and
    // sundries), rrtotal, ratotal, pttotal (remove and replace, repair, paint
    // labour with other paint groups). Items count as in the job's own category
    // totals: the job as it stands now, which is the only `basis` (0) there is.
    // No rows for a job that does not exist.
    db::Recordset ItemTotals(const std::string& qtnno, const std::string& fromSubquote, const std::string& toSubquote,
                             int basis);

    // Claims the job for editing (mode 1) for `user`. Not held while someone else
    // holds it; a claim left by a process of this computer that has ended is taken over.
    JobClaim ClaimJob(const std::string& user, int mode, const std::string& qtnno);

private:
    db::DbAccess& db_;
    std::string lockFolder_;
    std::string computerName_;
};

}  // namespace doz::host
