#pragma once
// "Untilities": repairs the open job's send bookkeeping, the last message number
// and the record of the images already sent. The job is held for editing while
// the window is open; when someone else holds it, it is shown only.
#include <string>

#include "entry/session.h"
#include "host/data_component.h"

namespace doz::browser {

class Utilities {
public:
    // Reads the job in s.job.rsQuote1 and claims it for editing.
    explicit Utilities(Session& s);

    // The two text boxes, "Last Message:" and "Images Sent:".
    std::string messageNo;
    std::string imagesSent;

    // "Authorised Quote Amount: $1,234.50", or "" when the insurer authorised nothing.
    const std::string& AuthorisedText() const { return authorised_; }
    // Someone else is modifying the job: nothing can be changed here.
    bool ViewOnly() const { return viewOnly_; }

    // "Clear Image Memory": the next send sends every image again.
    void ClearImages();
    // "Quote Items": the item send-state editor of the job.
    void Items();
    // "Save": writes both boxes, trimmed, to the job; true when written.
    bool Save();

private:
    Session& s_;
    std::string authorised_;
    bool viewOnly_ = true;
    host::JobClaim claim_;
};

// The login name of this process, for the claim; "user" when there is none.
std::string ProcessUser();

}  // namespace doz::browser
