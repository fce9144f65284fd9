#pragma once
// The items and totals of a quote: every line of the estimate in its kind, with
// the flag of its send state, and the total before GST with the GST.
// The writers report failures through the session's trap (a Write... that failed gives 0);
// ReplacedItems and NotCharged throw Failure for a value they cannot read.
#include <string>
#include <unordered_set>

#include "entry/session.h"

namespace doz::qml_out {

void WriteItems(Session& s);
double WritePart(Session& s);
double WriteLabour(Session& s, double hours, const std::string& elementName, double rate);
double WriteOPG(Session& s);
double WriteMisc(Session& s);
double WriteSundry(Session& s);
void WriteTags(Session& s);
void WriteTotals(Session& s);

// Every itemid that some row names as the one it replaces. Built once per pass over
// the items, so finding whether a row is replaced does not search the rows again.
std::unordered_set<long long> ReplacedItems(db::Recordset& rsQuote2);

// A row is not charged when its send state is "K" or "D", or it is reported on only.
bool NotCharged(const db::Recordset& row);

}  // namespace doz::qml_out
