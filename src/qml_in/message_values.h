#pragma once
// Values read from a received message the way the loaders take them: numbers that
// must be numbers, whole numbers of 16 bits, and the message's eight-digit dates.
// A number that cannot be read is thrown as Failure (type mismatch 13, overflow 6); the
// texts never fail.
#include <string>
#include <string_view>

namespace doz::qml_in {

// The text as a number; a text that is not one is a type-mismatch failure.
double MessageNumber(std::string_view text);
// The same, with an empty (or blank) text read as 0.
double MessageNumberOrZero(std::string_view text);
// The text as a 16-bit whole number, halves to even; not a number is a type mismatch,
// out of range an overflow.
int MessageInt16(std::string_view text);
// A number already read, as a 32-bit whole number (a job's integer column), halves to
// even; beyond the range, or not finite, an overflow.
int WholeNumber32(double value);
// Eight characters (after trimming) are year, month and day, rewritten dd/MM/yyyy;
// any other text stays as it came.
std::string MessageDateText(const std::string& text);

// The job's quote type from the markup of a QuoteType or RequestType element: "" for
// none, "P" partnered, "A" assessed, "C" anything else.
std::string QuoteTypeCode(const std::string& markup);

}  // namespace doz::qml_in
