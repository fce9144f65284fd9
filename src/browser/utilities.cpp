#include "browser/utilities.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "core/failure.h"
#include "core/picture.h"
#include "core/text.h"

namespace doz::browser {

namespace {

db::Recordset& JobRow(Session& s) {
    if (!s.job.rsQuote1 || s.job.rsQuote1->RecordCount() == 0)
        throw Failure(failure::kInvalidProcedureCall, "No job is open.");
    s.job.rsQuote1->MoveFirst();
    return *s.job.rsQuote1;
}

// The job's row as it stands now, in place of the one the send menu read when it
// opened: a load or another workstation may have changed the job since.
db::Recordset& ReadJob(Session& s) {
    const Value qtnno = JobRow(s)["qtnno"];
    db::Recordset fresh = s.RequireRS("select * from quote1 where qtnno = ?", {qtnno});
    if (fresh.RecordCount() == 0) throw Failure(failure::kDatabase, "There is no job " + qtnno.AsText());
    s.job.rsQuote1 = std::move(fresh);
    return JobRow(s);
}

}  // namespace

std::optional<std::string> LastMessageNumber(std::string_view text) {
    text = Trim(text);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto first = text.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
    if (digits.size() > 3) return std::nullopt;
    return std::string(3 - digits.size(), '0') + std::string(digits);
}

std::string ProcessUser() {
    char name[256] = {};
    if (::getlogin_r(name, sizeof name) == 0 && name[0]) return name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "user";
}

Utilities::Utilities(Session& s) : s_(s) {
    bool claimAnswered = false;
    s.Trap("orbEcom.frmUtilities.Form_Load", [&] {
        db::Recordset& q1 = ReadJob(s);
        messageNo = q1["msgno"].AsText();
        messageNoRead_ = messageNo;
        const Value& authorised = q1["rovi_auth"];
        if (!authorised.IsNull() && authorised.AsDouble() != 0)
            authorised_ = "Authorised Quote Amount: " + FormatNumber(authorised.AsDouble(), "$###,##0.00");
        imagesSent = q1["sent_image"].AsText();
        claim_ = host::DataComponent(s).ClaimJob(ProcessUser(), 1, q1["qtnno"].AsText());
        claimAnswered = true;
    });
    viewOnly_ = !claim_.Held();
    if (claimAnswered && viewOnly_)
        s.ui.ShowMessage({"You can view details only. Someone else is modifying the record", ui::Buttons::OK,
                          ui::Icon::Critical, "WARNING", 1});
}

void Utilities::ClearImages() {
    if (!viewOnly_) imagesSent.clear();
}

void Utilities::Items() {
    if (!viewOnly_) s_.windows.ShowItemEditor(s_);
}

bool Utilities::Save() {
    if (viewOnly_) return false;
    // Left as read, the box keeps what the job holds, a mark like "S" or no number yet
    // included; a number typed in must be one the next send can follow.
    const bool numberChanged = Trim(messageNo) != Trim(messageNoRead_);
    const auto number = LastMessageNumber(messageNo);
    if (numberChanged && !number) {
        s_.ui.ShowMessage({kNotAMessageNumber, ui::Buttons::OK, ui::Icon::Exclamation, "WARNING", 1});
        return false;
    }
    return s_.Trap("orbEcom.frmUtilities.cmdSave_Click", [&] {
        db::Recordset& q1 = JobRow(s_);
        try {
            if (numberChanged) q1.Set("msgno", *number);
            q1.Set("sent_image", std::string(Trim(imagesSent)));
            q1.Update();
            q1.UpdateBatch();
        } catch (...) {
            // The job's record set is shared with the send menu: an edit that was not
            // saved must not go out with its next batch.
            q1.CancelUpdate();
            throw;
        }
    });
}

}  // namespace doz::browser
