/*
 * Runs the checks that must all pass before a quote is written, stopping at the first that fails
 * so the user is told one reason at a time; a decline only needs its file name set.
 */
#include "qml_out/send_checks.h"

#include "qml_out/message_files.h"
#include "qml_out/quote.h"

namespace doz::qml_out {

bool CheckQuoteDates(Session& s) {
    const EcomData& d = s.ecomData;
    if (d.StartDate == "0000" || d.EndDate == "0000" || d.ClaimNo.empty()) {
        s.ui.ShowMessage({"Please complete Estimated Start & End dates, & Claim No before sending this quote",
                          ui::Buttons::OK, ui::Icon::Critical, "Unable to Send", 1});
        return false;
    }
    return true;
}

bool QuoteSendChecks(Session& s) {
    if (!SetXMLName(s) || !CheckQuoteDates(s) || !ValidQuote2(s) || !ValidCar(s)) return false;
    // Leaves rsQuote1 at its first row for the writers that follow.
    s.job.rsQuote1->MoveFirst();
    return true;
}

bool DeclineSendChecks(Session& s) { return SetXMLName(s); }

}  // namespace doz::qml_out
