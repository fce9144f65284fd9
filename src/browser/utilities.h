#pragma once
// "Untilities": repairs the open job's send bookkeeping, the last message number
// and the record of the images already sent. The job is held for editing while
// the window is open; when someone else holds it, it is shown only.
// Failures are reported through the session's trap (Save then returns false); a refused
// number or a view-only job is false too. LastMessageNumber gives none.
#include <optional>
#include <string>
#include <string_view>

#include "entry/session.h"
#include "host/data_component.h"

namespace doz::browser {

inline constexpr const char* kNotAMessageNumber =
    "Last Message must be a whole number from 0 to 999. Nothing was saved.";

class Utilities {
public:
    // Reads the job of s.job.rsQuote1 afresh (the record set is replaced) and claims
    // it for editing.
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
    // "Save": writes both boxes, trimmed, to the job, the message number as three
    // digits; true when written. A changed message number that is not a whole number
    // from 0 to 999 is refused with a message box and nothing is written.
    bool Save();

private:
    Session& s_;
    std::string messageNoRead_;
    std::string authorised_;
    bool viewOnly_ = true;
    host::JobClaim claim_;
};

// The job's last message number as it is stored ("007" for " 7 "); none unless the
// text is a whole number from 0 to 999.
std::optional<std::string> LastMessageNumber(std::string_view text);

// The login name of this process, for the claim; "user" when there is none.
std::string ProcessUser();

}  // namespace doz::browser
