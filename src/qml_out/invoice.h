#pragma once
// Tax invoices, re-activated invoices and adjustment notes: one writer chosen by a
// one-letter type, with amounts from the job's debtor rows.
#include <string>

#include "core/value.h"
#include "entry/session.h"

namespace doz::qml_out {

// type: "I" tax invoice, "R" re-activated invoice, "A" adjustment note. The date is the
// completion, re-activation or adjustment note date; the statement is the adjustment
// note's statutory statement.
bool SendInvoice(Session& s, const DateTime& date, const std::string& type, const std::string& statement);
void CreateInvoice(Session& s, const DateTime& date, const std::string& type, const std::string& statement);
void WriteInvHeader(Session& s, const std::string& type);
void WritePaymentDetails(Session& s, const DateTime& date, const std::string& type);
void WritePaymentDetails2(Session& s, const DateTime& date, const std::string& type, const std::string& statement);

struct InvoiceAmounts {
    double GST = 0, ExGST = 0, IncGST = 0, Payable = 0, SupplyDifference = 0;
};
// The amounts of the payment block; a missing amount the sum needs is a failure.
InvoiceAmounts ComputeInvoiceAmounts(Session& s, const std::string& type);

}  // namespace doz::qml_out
