/*
 * Holds the module's values and dates. DateTime checks, prints and parses ISO-style dates and
 * converts to and from a day count; Value holds null, bool, 64-bit integer, double, text or a
 * DateTime and converts between them by the host's rules, throwing Failure on a type mismatch or
 * overflow. CoercedTo uses these conversions to fit a value to a column type from
 * FieldTypeFromDeclared, and SameAs and Compare give equality and ordering across kinds.
 */
#include "core/value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/failure.h"
#include "core/text.h"

namespace doz {

namespace {

// Civil-date conversion (Howard Hinnant's algorithm).
long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // kDays is indexed by month, so callers must keep month within 1..12.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

[[noreturn]] void TypeMismatch() { throw Failure(failure::kTypeMismatch, "Type mismatch"); }

bool ReadInt(std::string_view s, std::size_t& pos, std::size_t digits, int& out) {
    // Reads exactly `digits` digits; pos moves only on success.
    if (pos + digits > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += digits;
    out = v;
    return true;
}

}  // namespace

long DateTime::DaysSinceEpoch() const { return DaysFromCivil(year, month, day); }

// Turns a day count back into year, month and day, leaving the time fields to the caller;
// AsDateTime pairs it with the same 25569 offset AsDouble adds.
DateTime DateTime::FromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    DateTime r;
    r.year = static_cast<int>(y + (m <= 2));
    r.month = static_cast<int>(m);
    r.day = static_cast<int>(d);
    return r;
}

bool DateTime::IsValid() const {
    // The && chain stops at a bad month before DaysInMonth indexes its table.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
           second >= 0 && second < 60;
}

std::string DateTime::Iso(bool dateOnly) const {
    char buf[32];
    if (dateOnly && !HasTime())
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

std::optional<DateTime> DateTime::ParseIso(std::string_view s) {
    s = Trim(s);
    DateTime d;
    std::size_t p = 0;
    if (!ReadInt(s, p, 4, d.year) || p >= s.size() || s[p++] != '-' || !ReadInt(s, p, 2, d.month) ||
        p >= s.size() || s[p++] != '-' || !ReadInt(s, p, 2, d.day))
        return std::nullopt;
    d.hour = d.minute = d.second = 0;
    if (p < s.size()) {
        // A 'T' or a blank separates date and time; hour and minute need two digits each, and
        // seconds are optional.
        if (s[p] != ' ' && s[p] != 'T') return std::nullopt;
        ++p;
        if (!ReadInt(s, p, 2, d.hour) || p >= s.size() || s[p++] != ':' || !ReadInt(s, p, 2, d.minute))
            return std::nullopt;
        if (p < s.size() && s[p] == ':') {
            ++p;
            if (!ReadInt(s, p, 2, d.second)) return std::nullopt;
            if (p < s.size() && s[p] == '.') {
                ++p;
                while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
            }
        }
        // A zone suffix (from a driver) is dropped: the job database holds local times.
        if (p < s.size() && (s[p] == '+' || s[p] == '-' || s[p] == 'Z')) p = s.size();
        if (p != s.size()) return std::nullopt;
    }
    if (!d.IsValid()) return std::nullopt;
    return d;
}

FieldType FieldTypeFromDeclared(std::string_view declared) {
    const std::string t = ToLower(declared);
    auto has = [&](std::string_view w) { return t.find(w) != std::string::npos; };
    // Tests run in this order, so a type naming both a date word and "int" is DateTime; "bigint"
    // is Integer, "double precision" Double, "varchar" Text.
    if (has("bool") || t == "bit") return FieldType::Boolean;
    if (has("date") || has("time")) return FieldType::DateTime;
    if (has("int") || has("serial")) return FieldType::Integer;
    if (has("real") || has("floa") || has("doub") || has("numeric") || has("decimal") || has("money"))
        return FieldType::Double;
    return FieldType::Text;
}

bool IsNumericText(std::string_view text) { return ParseNumber(text).has_value(); }

std::optional<double> ParseNumber(std::string_view text) {
    std::string_view s = Trim(text);
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    std::string_view body = s.substr(i);
    // One sign only: "+-5" and "--5" are rejected.
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    // from_chars does not take a leading '.', so read ".5" as "0.5".
    char buf[80];
    // A leading-point text is copied into buf after a '0'; one of 80 bytes or more is rejected.
    if (body[0] == '.') {
        if (body.size() + 1 > sizeof buf) return std::nullopt;
        buf[0] = '0';
        std::memcpy(buf + 1, body.data(), body.size());
        body = std::string_view(buf, body.size() + 1);
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    // The whole body must be read, so "1,000" or "12abc" is no number; exponents such as "1e3" are
    // read.
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    // Infinity and NaN texts that from_chars accepts are refused here.
    if (!std::isfinite(v)) return std::nullopt;
    return negative ? -v : v;
}

std::string Value::AsText() const {
    // Variant indices: 0 null, 1 bool, 2 integer, 3 double, 4 text, anything else DateTime.
    switch (v_.index()) {
        case 0: return {};
        case 1: return std::get<bool>(v_) ? "True" : "False";
        case 2: return std::to_string(std::get<std::int64_t>(v_));
        case 3: {
            const double d = std::get<double>(v_);
            char buf[32];
            // Shortest text that reads back as the same double.
            for (int prec = 1; prec <= 17; ++prec) {
                // The lowest precision whose text reads back equal is kept: 0.1 prints "0.1", not
                // its 17-digit form.
                std::snprintf(buf, sizeof buf, "%.*g", prec, d);
                if (std::strtod(buf, nullptr) == d) break;
            }
            return buf;
        }
        case 4: return std::get<std::string>(v_);
        default: return std::get<DateTime>(v_).Iso(true);
    }
}

double Value::AsDouble() const {
    switch (v_.index()) {
        case 0: return 0;
        case 1: return std::get<bool>(v_) ? -1 : 0;
        case 2: return static_cast<double>(std::get<std::int64_t>(v_));
        case 3: return std::get<double>(v_);
        case 4: {
            const auto n = ParseNumber(std::get<std::string>(v_));
            // Text ParseNumber refuses throws the type-mismatch failure.
            if (!n) TypeMismatch();
            return *n;
        }
        default: {
            const DateTime& d = std::get<DateTime>(v_);
            // Day serial with 30/12/1899 as day 0, as the host's dates count.
            return static_cast<double>(d.DaysSinceEpoch() + 25569) +
                   (d.hour * 3600 + d.minute * 60 + d.second) / 86400.0;
        }
    }
}

std::int64_t Value::AsInteger() const {
    if (IsInteger()) return std::get<std::int64_t>(v_);
    const double d = AsDouble();
    // The bound keeps the cast within int64 range, and NaN fails both comparisons so it throws
    // too; in the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    if (!(d >= -9.2e18 && d <= 9.2e18)) throw failure::Overflow();
    // Banker's rounding, as the host's integer conversion does.
    return static_cast<std::int64_t>(std::nearbyint(d));
}

bool Value::AsBool() const {
    switch (v_.index()) {
        case 0: return false;
        case 1: return std::get<bool>(v_);
        case 4: {
            const std::string t = ToLower(Trim(std::get<std::string>(v_)));
            if (t == "true" || t == "t" || t == "yes") return true;
            // Other text falls to AsDouble: "0" is false, "2" true, and non-numeric text throws a
            // type mismatch.
            if (t == "false" || t == "f" || t == "no" || t.empty()) return false;
            return AsDouble() != 0;
        }
        // Integers, doubles and DateTimes are true when their number is nonzero.
        default: return AsDouble() != 0;
    }
}

DateTime Value::AsDateTime() const {
    if (IsDateTime()) return std::get<DateTime>(v_);
    if (IsText()) {
        // Only ISO-style text converts here; day-first text throws.
        if (auto d = DateTime::ParseIso(std::get<std::string>(v_))) return *d;
        TypeMismatch();
    }
    if (IsNull()) TypeMismatch();
    const double serial = AsDouble();
    const long days = static_cast<long>(std::floor(serial));
    DateTime d = DateTime::FromDays(days - 25569);
    // A fraction that rounds to a whole day is held at 23:59:59 instead of rolling to the next
    // day.
    long secs = std::lround((serial - days) * 86400.0);
    if (secs >= 86400) secs = 86399;
    d.hour = static_cast<int>(secs / 3600);
    d.minute = static_cast<int>(secs / 60 % 60);
    d.second = static_cast<int>(secs % 60);
    return d;
}

Value Value::CoercedTo(FieldType type) const {
    if (IsNull()) return {};
    switch (type) {
        case FieldType::Text:
            return IsText() ? *this : Value(AsText());
        case FieldType::Integer:
            if (IsInteger()) return *this;
            // Text that is no number is kept as text instead of throwing, so a bad cell survives
            // coercion unchanged.
            if (IsText() && !IsNumericText(std::get<std::string>(v_))) return *this;
            return Value(static_cast<long long>(AsInteger()));
        case FieldType::Double:
            if (IsDouble()) return *this;
            if (IsText() && !IsNumericText(std::get<std::string>(v_))) return *this;
            return Value(AsDouble());
        case FieldType::Boolean:
            if (IsBool()) return *this;
            // AsBool still throws for non-numeric text other than the yes/no words.
            return Value(AsBool());
        case FieldType::DateTime:
            if (IsDateTime()) return *this;
            if (IsText()) {
                if (auto d = DateTime::ParseIso(std::get<std::string>(v_))) return Value(*d);
                // Text that is no ISO date is kept as it is.
                return *this;
            }
            return Value(AsDateTime());
    }
    return *this;
}

bool Value::SameAs(const Value& o) const {
    if (IsNull() || o.IsNull()) return IsNull() && o.IsNull();
    if ((IsInteger() || IsDouble()) && (o.IsInteger() || o.IsDouble())) {
        if (IsInteger() && o.IsInteger()) return std::get<std::int64_t>(v_) == std::get<std::int64_t>(o.v_);
        // An integer and a double compare by value, so 2 and 2.0 are the same; other pairs need
        // the same kind and equal content, so text "2" differs from integer 2.
        return AsDouble() == o.AsDouble();
    }
    return v_ == o.v_;
}

int Value::Compare(const Value& a, const Value& b) {
    // Null sorts before everything and equals only null.
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
    if (a.IsNumber() && b.IsNumber()) {
        if (a.IsInteger() && b.IsInteger()) {
            const auto x = std::get<std::int64_t>(a.v_), y = std::get<std::int64_t>(b.v_);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.AsDouble(), y = b.AsDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.IsDateTime() && b.IsDateTime()) {
        const auto& x = std::get<DateTime>(a.v_);
        const auto& y = std::get<DateTime>(b.v_);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.IsNumber() != b.IsNumber()) {
        // A number against numeric text compares as numbers; otherwise numbers sort first.
        const Value& t = a.IsNumber() ? b : a;
        if (t.IsText() && IsNumericText(*t.TextPtr())) {
            const double x = a.AsDouble(), y = b.AsDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // A number against anything but numeric text sorts first.
        return a.IsNumber() ? -1 : 1;
    }
    // Everything else, mixed kinds included, compares by AsText bytes, so a DateTime against text
    // uses its Iso text.
    const std::string x = a.AsText(), y = b.AsText();
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace doz
