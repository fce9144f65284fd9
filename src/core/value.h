#pragma once
// Value: one database or message value. Null, boolean, integer, double, text or
// a local date-time without zone, as the job database holds them.
// The As... conversions (and CoercedTo through them) throw Failure: type mismatch 13, or
// overflow 6 from AsInteger; ParseIso and ParseNumber give nullopt instead.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace doz {

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;

    auto operator<=>(const DateTime&) const = default;

    // Days since 1970-01-01 of the date part; used for date arithmetic.
    long DaysSinceEpoch() const;
    static DateTime FromDays(long days);
    bool HasTime() const { return hour || minute || second; }
    bool IsValid() const;
    // "yyyy-MM-dd HH:mm:ss" (time left out when midnight and dateOnly is set).
    std::string Iso(bool dateOnly = false) const;
    // Reads "yyyy-MM-dd[ HH:mm[:ss[.fff]]]" and "yyyy-MM-ddTHH:mm:ss"; nullopt when not a date.
    static std::optional<DateTime> ParseIso(std::string_view text);
};

// The declared kind of a column; values read from a column are coerced to it.
enum class FieldType { Text, Integer, Double, Boolean, DateTime };

// Maps a declared SQL type name (as SQLite or a driver reports it) to a kind.
FieldType FieldTypeFromDeclared(std::string_view declared);

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(DateTime d) : v_(d) {}

    bool IsNull() const { return v_.index() == 0; }
    bool IsBool() const { return v_.index() == 1; }
    bool IsInteger() const { return v_.index() == 2; }
    bool IsDouble() const { return v_.index() == 3; }
    bool IsText() const { return v_.index() == 4; }
    bool IsDateTime() const { return v_.index() == 5; }
    bool IsNumber() const { return IsInteger() || IsDouble() || IsBool(); }

    // Conversions follow the host language's rules: null reads as empty text,
    // 0, false; text converts when it holds a number; otherwise a type mismatch
    // (failure 13) is thrown.
    std::string AsText() const;
    double AsDouble() const;
    std::int64_t AsInteger() const;
    bool AsBool() const;
    DateTime AsDateTime() const;

    // Text for display and logs: null gives "".
    std::string ToString() const { return AsText(); }

    // Coerces this value to a column's kind: how one engine's reading (text
    // "1" for a boolean, text for a timestamp) becomes the same value as another's.
    Value CoercedTo(FieldType type) const;

    // Same kind and same content; null equals null. Integer and double compare by number.
    bool SameAs(const Value& other) const;
    friend bool operator==(const Value& a, const Value& b) { return a.SameAs(b); }

    // Ordering for sorting: nulls first, numbers by value, text by bytes, dates by time.
    static int Compare(const Value& a, const Value& b);

    const std::string* TextPtr() const { return std::get_if<std::string>(&v_); }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, DateTime> v_;
};

// True when the text reads as a number the way the host's IsNumeric does
// (blanks around, one sign, digits with one decimal point, optional exponent).
bool IsNumericText(std::string_view text);
// The number in the text; nullopt when it is not numeric.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace doz
