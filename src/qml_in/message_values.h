#pragma once
// Values read from a received message the way the loaders take them. Every number
// of a message goes through one of the Message* conversions, given the element it
// stood in: a text that is no number, or a number beyond what its place can hold, is a
// Refusal of the message naming the element and the text. The texts never fail.
#include <optional>
#include <string>
#include <string_view>

namespace doz::qml_in {

// The largest amount, rate or count of hours taken: what the host's money type holds.
inline constexpr double kLargestAmount = 922337203685477.0;

// The text as a number within the largest amount either way.
double MessageNumber(std::string_view element, std::string_view text);
// The same, with an empty (or blank) text read as 0.
double MessageNumberOrZero(std::string_view element, std::string_view text);
// The text as a 16-bit whole number, halves to even.
int MessageInt16(std::string_view element, std::string_view text);
// The text as a number whose whole part, halves to even, fits 32 bits (a job's
// integer column); the number itself is returned.
double MessageWhole32(std::string_view element, std::string_view text);
// A message's sequence number: a whole number from 0 to 32767, or none.
std::optional<int> MessageSequenceNumber(std::string_view text);
// The text of the refusal of a number.
std::string NumberRefusalText(std::string_view element, std::string_view text);

// A stored text as a 16-bit whole number, halves to even: not a number is a type
// mismatch, out of range an overflow (thrown as Failure).
int WholeNumber16(std::string_view text);
// A number already read, as a 32-bit whole number, halves to even; beyond the range,
// or not finite, an overflow.
int WholeNumber32(double value);
// Eight characters (after trimming) are year, month and day, rewritten dd/MM/yyyy;
// any other text stays as it came.
std::string MessageDateText(const std::string& text);

// The job's quote type from the markup of a QuoteType or RequestType element: "" for
// none, "P" partnered, "A" assessed, "C" anything else.
std::string QuoteTypeCode(const std::string& markup);

}  // namespace doz::qml_in
