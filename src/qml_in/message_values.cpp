#include "qml_in/message_values.h"

#include <cmath>

#include "core/failure.h"
#include "core/text.h"
#include "core/value.h"

namespace doz::qml_in {

double MessageNumber(std::string_view text) {
    const auto n = ParseNumber(text);
    if (!n) throw Failure(failure::kTypeMismatch, "Type mismatch");
    return *n;
}

double MessageNumberOrZero(std::string_view text) { return Trim(text).empty() ? 0 : MessageNumber(text); }

int MessageInt16(std::string_view text) {
    const double r = std::nearbyint(MessageNumber(text));
    if (r < -32768 || r > 32767) throw failure::Overflow();
    return static_cast<int>(r);
}

int WholeNumber32(double value) {
    const double r = std::nearbyint(value);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) throw failure::Overflow();
    return static_cast<int>(r);
}

std::string MessageDateText(const std::string& text) {
    const std::string_view t = Trim(text);
    if (t.size() != 8) return text;
    return std::string(t.substr(6, 2)) + "/" + std::string(t.substr(4, 2)) + "/" + std::string(t.substr(0, 4));
}

std::string QuoteTypeCode(const std::string& markup) {
    if (markup.empty()) return "";
    if (markup.find("Partnered") != std::string::npos) return "P";
    if (markup.find("Assessed") != std::string::npos) return "A";
    return "C";
}

}  // namespace doz::qml_in
