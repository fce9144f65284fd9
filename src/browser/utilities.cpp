#include "browser/utilities.h"

#include <unistd.h>

#include <cstdlib>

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

}  // namespace

std::string ProcessUser() {
    char name[256] = {};
    if (::getlogin_r(name, sizeof name) == 0 && name[0]) return name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "user";
}

Utilities::Utilities(Session& s) : s_(s) {
    bool claimAnswered = false;
    s.Trap("orbEcom.frmUtilities.Form_Load", [&] {
        db::Recordset& q1 = JobRow(s);
        messageNo = q1["msgno"].AsText();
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
    if (!viewOnly_) s_.ui.ShowItemEditor(s_);
}

bool Utilities::Save() {
    if (viewOnly_) return false;
    return s_.Trap("orbEcom.frmUtilities.cmdSave_Click", [&] {
        db::Recordset& q1 = JobRow(s_);
        try {
            q1.Set("msgno", std::string(Trim(messageNo)));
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
