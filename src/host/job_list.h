#pragma once
// The host's job list, as the send menu and the hosts show it. A database failure
// is thrown as Failure.
#include <string>
#include <vector>

#include "db/connection.h"

namespace doz::host {

// A job as the host's job list shows it.
struct JobSummary {
    std::string quoteNo;
    std::string rego;
    std::string owner;    // first name and name of the car's owner
    std::string insurer;  // the job's insurer
    std::string claim;
};

// Every job, newest number first; `search` (when not empty) keeps the jobs whose quote
// number, registration, owner, insurer or claim contains it, ignoring case.
std::vector<JobSummary> ListJobs(db::Connection& connection, const std::string& search = "");

}  // namespace doz::host
