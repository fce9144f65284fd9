/*
 * Converts a message's text values into the numbers and texts the loaders store. Every Message*
 * number parse throws a Refusal carrying NumberRefusalText when the text is not a number or does
 * not fit. WholeNumber16 and WholeNumber32 throw Failures instead, for values that are not from a
 * message. Date and quote-type rewriting never throws.
 */
#include "qml_in/message_values.h"

#include <cmath>

#include "core/failure.h"
#include "core/text.h"
#include "core/value.h"

namespace doz::qml_in {

namespace {

// Thrown as a Refusal, so the load is refused rather than failed.
[[noreturn]] void RefuseNumber(std::string_view element, std::string_view text) {
    throw Refusal(NumberRefusalText(element, text));
}

// nearbyint uses the current rounding mode, by default halves to even. So 32766.5 becomes 32766
// and fits, while 32767.5 becomes 32768 and does not.
bool FitsWhole(double value, double low, double high) {
    const double r = std::nearbyint(value);
    return r >= low && r <= high;
}

}  // namespace

std::string NumberRefusalText(std::string_view element, std::string_view text) {
    // A value of any length is shown by its start.
    constexpr std::size_t kShown = 60;
    // The text is trimmed before it is cut. A 100-character value shows its first 60 characters
    // followed by an ellipsis.
    const std::string_view shown = Trim(text);
    return "Cannot load this message. Its " + std::string(element) + " is not a number it can take: \"" +
           std::string(shown.substr(0, kShown)) + (shown.size() > kShown ? "...\"" : "\"");
}

double MessageNumber(std::string_view element, std::string_view text) {
    const auto n = ParseNumber(text);
    // The bound is inclusive, so exactly kLargestAmount is taken.
    if (!n || std::fabs(*n) > kLargestAmount) RefuseNumber(element, text);
    return *n;
}

double MessageNumberOrZero(std::string_view element, std::string_view text) {
    // A blank text is 0 without being parsed; any other text must pass MessageNumber.
    return Trim(text).empty() ? 0 : MessageNumber(element, text);
}

int MessageInt16(std::string_view element, std::string_view text) {
    const auto n = ParseNumber(text);
    if (!n || !FitsWhole(*n, -32768, 32767)) RefuseNumber(element, text);
    // The rounded value is returned, so "2.5" gives 2.
    return static_cast<int>(std::nearbyint(*n));
}

double MessageWhole32(std::string_view element, std::string_view text) {
    const auto n = ParseNumber(text);
    if (!n || !FitsWhole(*n, -2147483648.0, 2147483647.0)) RefuseNumber(element, text);
    // The range is checked on the rounded value, but the number as parsed is returned: "2.6" is
    // checked as 3 and returned as 2.6.
    return *n;
}

std::optional<int> MessageSequenceNumber(std::string_view text) {
    const auto n = ParseNumber(text);
    // Unlike the others, this one does not round and does not throw. A fraction such as 3.5, a
    // negative number or a text that is no number gives none.
    if (!n || *n != std::floor(*n) || *n < 0 || *n > 32767) return std::nullopt;
    return static_cast<int>(*n);
}

int WholeNumber16(std::string_view text) {
    const auto n = ParseNumber(text);
    // Not a number and out of range are told apart as type mismatch and overflow.
    if (!n) throw Failure(failure::kTypeMismatch, "Type mismatch");
    if (!FitsWhole(*n, -32768, 32767)) throw failure::Overflow();
    return static_cast<int>(std::nearbyint(*n));
}

int WholeNumber32(double value) {
    const double r = std::nearbyint(value);
    // An infinite value fails isfinite and is an overflow, like one beyond the range.
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) throw failure::Overflow();
    return static_cast<int>(r);
}

std::string MessageDateText(const std::string& text) {
    const std::string_view t = Trim(text);
    // The length check uses the trimmed text, but any other text is returned untrimmed. The
    // characters are not checked to be digits: "12345678" becomes "78/56/1234".
    if (t.size() != 8) return text;
    return std::string(t.substr(6, 2)) + "/" + std::string(t.substr(4, 2)) + "/" + std::string(t.substr(0, 4));
}

std::string QuoteTypeCode(const std::string& markup) {
    // Partnered is tested before Assessed, so markup naming both gives "P".
    if (markup.empty()) return "";
    if (markup.find("Partnered") != std::string::npos) return "P";
    if (markup.find("Assessed") != std::string::npos) return "A";
    return "C";
}

}  // namespace doz::qml_in
