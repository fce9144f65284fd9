/*
 * Opens the current job's record sets inside the session's trap, so any failure is reported there
 * rather than returned. Every record set is keyed by the quote number or by values read from the
 * job's quote1 row.
 */
#include "menu/record_sets.h"

#include "core/failure.h"
#include "core/text.h"

namespace doz::menu {

std::string InvoiceKey(const Value& invno) {
    // For example, invno " 123 " gives "123/1". A null invoice number gives "~~~".
    return invno.IsNull() ? "~~~" : std::string(Trim(invno.AsText())) + "/1";
}

void GetRecordSets(Session& s) {
    const std::string& quote = s.call.CurrentQuoteNo;
    // Without an open job the record sets are left as they were.
    if (quote.empty()) return;
    s.Trap("orbEcom.frmEcom.GetRecordSets", [&] {
        JobRecordsets& j = s.job;
        // A record set that cannot be opened ends here, as a failure, before anything reads it.
        auto open = [&](const std::string& sql, const db::Params& params) { return s.RequireRS(sql, params); };
        j.rsQuote1 = open("select * from quote1 where qtnno = ?", {quote});
        j.rsQuote2 = open("select * from quote2 where qtnno = ? order by seq_no", {quote});
        j.rsQuote3 = open("select * from quote3 where qtnno = ? and subquote = '0'", {quote});
        // Checked before MoveFirst and before the invno and insurer_id reads, which need a current
        // row.
        if (j.rsQuote1->RecordCount() == 0) throw Failure(failure::kDatabase, "There is no job " + quote);
        j.rsQuote1->MoveFirst();
        const std::string key = InvoiceKey((*j.rsQuote1)["invno"]);
        j.rsDebtor = open("SELECT * FROM DEBTOR where invno = ?", {key});
        j.rsDebtorApply = open("SELECT * FROM DEBTOR WHERE APPLY_TO = ?", {key});
        // Leaves the last adjustment as the current row for readers of rsDebtorApply.
        if (j.rsDebtorApply->RecordCount() > 0) j.rsDebtorApply->MoveLast();
        j.rsInsurer = open("select * from Insurer where insurer_id = ?", {(*j.rsQuote1)["insurer_id"]});
    });
}

}  // namespace doz::menu
