#pragma once
// Tax invoices, re-activated invoices and adjustment notes: one writer chosen by the
// invoice's type, with amounts from the job's debtor rows.
// Failures: the writers trap and log theirs; a false return means the message was not
// written (the user was told why); ComputeInvoiceAmounts throws doz::Failure.
#include <string>

#include "core/value.h"
#include "entry/session.h"

namespace doz::qml_out {

enum class InvoiceType { TaxInvoice, ReActivated, AdjustmentNote };

// The checks before an invoice is written: its name, and the car on a tax invoice.
bool InvoiceSendChecks(Session& s, InvoiceType type);
// The date is the completion, re-activation or adjustment note date; the statement is
// the adjustment note's statutory statement.
bool SendInvoice(Session& s, const DateTime& date, InvoiceType type, const std::string& statement);
void CreateInvoice(Session& s, const DateTime& date, InvoiceType type, const std::string& statement);
void WriteInvHeader(Session& s, InvoiceType type);
void WritePaymentDetails(Session& s, const DateTime& date, InvoiceType type);
void WritePaymentDetails2(Session& s, const DateTime& date, InvoiceType type, const std::string& statement);

struct InvoiceAmounts {
    double GST = 0, ExGST = 0, IncGST = 0, Payable = 0, SupplyDifference = 0;
};
// The amounts of the payment block; a missing amount the sum needs is a failure.
InvoiceAmounts ComputeInvoiceAmounts(Session& s, InvoiceType type);

}  // namespace doz::qml_out
