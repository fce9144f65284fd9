#pragma once
// A record set's rows as one text and back, each value keeping its own kind (null,
// yes/no, whole number, number, text, date), so that what is read back prints exactly
// as what was written. The first line names the fields; reading matches them by name
// into the fields of the record set given, and leaves out those it does not have.
// RowsFromText throws the type mismatch (13) for a text it cannot read; RowsToText never fails.
#include <string>
#include <string_view>

#include "db/recordset.h"

namespace doz::db {

std::string RowsToText(const Recordset& rows);

// Appends the rows of `text` to `into`; a text that is not of this form is a failure.
void RowsFromText(std::string_view text, Recordset& into);

}  // namespace doz::db
