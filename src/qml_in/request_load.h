#pragma once
// An insurer's request for a quote becomes a new job: the owner and the vehicle
// matched or added, the next free job number taken from the shop's counter, the job
// header with the insurer's rates and the claim's excesses, the incident noted, and
// the quote request report shown. A reprint shows that report again and changes nothing.
// LoadRequest and GetNextQuoteNo report failures through the session's trap (LoadRequest
// returns as if none happened); QuoteRequestRecord throws Failure.
#include <cstdint>
#include <string>

#include "db/recordset.h"
#include "qml_in/dispatch.h"

namespace doz::qml_in {

inline constexpr long kQuoteRequestReport = 240;

// The owner's salutation at the start of the name ("Mr", "MRS", "MR & MRS", ...), or "".
std::string GetSalutation(const std::string& name);
// The parts of a name before and after its last blank.
std::string GetFirstName(const std::string& name);
std::string GetLastName(const std::string& name);

// An owner's name as the customer row takes it.
struct OwnerName {
    std::string salutation;
    std::string firstName;  // empty unless a salutation led the name
    std::string lastName;
    std::string rest;  // the name without its salutation
};
// Dots are dropped, the salutation found and taken out where it stands as a word, and
// what is left split at its last blank.
OwnerName SplitOwnerName(const std::string& name);

// The first number from `start` up whose job number (prefix, number, suffix) no job
// uses yet.
std::int32_t GetNextQuoteNo(Session& s, std::int32_t start, const std::string& prefix = "",
                            const std::string& suffix = "");

// The report row of the request in the session's message, under the job number given.
db::Recordset QuoteRequestRecord(const Session& s, const std::string& quoteNo);

// Makes the job (normal mode: true, the new job number in ctx.newQuoteNo) or takes
// the job number from the file name (reprint: false); the report waits in
// ctx.afterwards. False also when the job cannot be given an insurer (after its box).
bool LoadRequest(Session& s, LoadContext& ctx);

}  // namespace doz::qml_in
