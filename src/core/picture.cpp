/*
 * Formats numbers and dates by picture and reads date texts back. FormatNumber splits its picture
 * into prefix, placeholders and suffix, turns the magnitude into 15 significant decimal digits,
 * rounds that text, then pads, groups and adds the sign. FormatDate cuts its picture into letter
 * runs and literal text, turns some m runs into minutes and pads each field. ParseDate picks a
 * reader by the text's shape and keeps only results IsValid accepts.
 */
#include "core/picture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/failure.h"
#include "core/text.h"

namespace doz {

namespace {

// What a number picture asks for: "$###,##0.00" gives prefix "$", one minimum integer digit,
// grouping, and two minimum and two maximum decimals.
struct NumberPicture {
    std::string prefix;
    std::string suffix;
    int minIntDigits = 0;
    bool grouping = false;
    int minDecimals = 0;
    int maxDecimals = 0;
};

bool IsPlaceholder(char c) { return c == '#' || c == '0' || c == ',' || c == '.'; }

NumberPicture ReadNumberPicture(std::string_view picture) {
    NumberPicture p;
    std::size_t i = 0;
    while (i < picture.size() && !IsPlaceholder(picture[i])) p.prefix += picture[i++];
    bool afterPoint = false;
    for (; i < picture.size() && IsPlaceholder(picture[i]); ++i) {
        const char c = picture[i];
        if (c == '.') {
            afterPoint = true;
        } else if (afterPoint) {
            if (c == '0') ++p.minDecimals;
            // After the point '0' is a required decimal and '#' an optional one; a ',' there
            // counts for neither.
            if (c != ',') ++p.maxDecimals;
        } else if (c == '0') {
            ++p.minIntDigits;
        } else if (c == ',') {
            p.grouping = true;
        }
    }
    p.suffix = std::string(picture.substr(i));
    return p;
}

// The magnitude of a value as decimal digits, to 15 significant digits.
struct DecimalText {
    std::string whole;     // may have leading zeros
    std::string fraction;  // may have trailing zeros
};

DecimalText ToDecimalText(double magnitude) {
    char buf[48];
    // "%.14e" gives one digit, a point and fourteen more, so the two pieces taken make 15
    // significant digits and the exponent plus one is where the point falls: 2.675 prints as
    // 2.67500000000000e+00, giving whole "2" and fraction "67500000000000".
    std::snprintf(buf, sizeof buf, "%.14e", magnitude);
    std::string digits(1, buf[0]);
    digits.append(buf + 2, 14);
    const int pointPos = std::atoi(std::strchr(buf, 'e') + 1) + 1;
    DecimalText t;
    const int n = static_cast<int>(digits.size());
    // A magnitude below one gets zeros before its digits: 0.0123 has exponent -2, pointPos -1,
    // fraction "0123000000000000".
    if (pointPos <= 0) {
        t.whole = "0";
        t.fraction = std::string(static_cast<std::size_t>(-pointPos), '0') + digits;
    } else if (pointPos >= n) {
        // For 1e20 pointPos is 21, so six zeros follow the 15 digits.
        t.whole = digits + std::string(static_cast<std::size_t>(pointPos - n), '0');
    } else {
        t.whole = digits.substr(0, static_cast<std::size_t>(pointPos));
        t.fraction = digits.substr(static_cast<std::size_t>(pointPos));
    }
    return t;
}

// Cuts the fraction to `decimals` digits, a dropped first digit of 5 or more
// carrying up: half away from zero, as the text is the magnitude.
void RoundDecimalText(DecimalText& t, int decimals) {
    const auto keep = static_cast<std::size_t>(decimals);
    if (t.fraction.size() <= keep) {
        t.fraction.resize(keep, '0');
        return;
    }
    const bool up = t.fraction[keep] >= '5';
    t.fraction.resize(keep);
    if (!up) return;
    // The carry runs through both parts: whole "9" with fraction "996" cut to two makes "999",
    // which becomes "1000", giving whole "10" and fraction "00".
    std::string all = t.whole + t.fraction;
    std::size_t i = all.size();
    while (i > 0 && all[i - 1] == '9') all[--i] = '0';
    if (i == 0)
        all.insert(all.begin(), '1');
    else
        ++all[i - 1];
    t.whole = all.substr(0, all.size() - keep);
    t.fraction = all.substr(all.size() - keep);
}

std::string Group(const std::string& digits) {
    std::string r;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: "1234567"
        // becomes "1,234,567".
        if (i > 0 && (n - i) % 3 == 0) r += ',';
        r += digits[i];
    }
    return r;
}

std::string Pad(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDateToken(char c) {
    const char l = Lower(c);
    return l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 'n' || l == 's';
}

struct DateToken {
    char kind = 0;  // 'd', 'm', 'y', 'h', 'n' (minute), 's'; 0 for literal text
    int count = 0;
    std::string literal;
};

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int ToInt(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// "H:mm" or "H:mm:ss" after a day-first date.
bool ReadTime(std::string_view s, DateTime& d) {
    const std::vector<std::string> parts = Split(s, ':');
    if (parts.size() < 2 || parts.size() > 3) return false;
    for (const std::string& p : parts)
        if (!AllDigits(p) || p.size() > 2) return false;
    // The hour may have one digit but minutes and seconds need two, so "9:05" reads and "9:5" does
    // not.
    if (parts[1].size() != 2 || (parts.size() == 3 && parts[2].size() != 2)) return false;
    d.hour = ToInt(parts[0]);
    d.minute = ToInt(parts[1]);
    d.second = parts.size() == 3 ? ToInt(parts[2]) : 0;
    return true;
}

std::optional<DateTime> ReadDayFirst(std::string_view s) {
    std::string_view datePart = s, timePart;
    if (const auto blank = s.find(' '); blank != std::string_view::npos) {
        datePart = s.substr(0, blank);
        timePart = Trim(s.substr(blank + 1));
    }
    const std::vector<std::string> parts = Split(datePart, '/');
    if (parts.size() != 3) return std::nullopt;
    const std::string &day = parts[0], &month = parts[1], &year = parts[2];
    if (!AllDigits(day) || !AllDigits(month) || !AllDigits(year) || day.size() > 2 || month.size() > 2 ||
        (year.size() != 2 && year.size() != 4))
        return std::nullopt;
    DateTime d;
    d.day = ToInt(day);
    d.month = ToInt(month);
    d.year = ToInt(year);
    if (year.size() == 2) d.year += d.year < 30 ? 2000 : 1900;
    d.hour = d.minute = d.second = 0;
    // Day, month and hour ranges are not checked here; ParseDate's IsValid call rejects
    // out-of-range results.
    if (!timePart.empty() && !ReadTime(timePart, d)) return std::nullopt;
    return d;
}

}  // namespace

std::string FormatNumber(double value, std::string_view picture) {
    if (!std::isfinite(value)) throw failure::InvalidProcedureCall();
    const NumberPicture p = ReadNumberPicture(picture);
    DecimalText t = ToDecimalText(std::fabs(value));
    // Rounds to the maximum decimals, then drops trailing zeros down to the minimum: under "0.##"
    // 1.5 gives "1.5" and 2 gives "2" with no point.
    RoundDecimalText(t, p.maxDecimals);
    while (static_cast<int>(t.fraction.size()) > p.minDecimals && t.fraction.back() == '0') t.fraction.pop_back();

    // Zero is judged after rounding, so -0.001 under "0.00" prints "0.00" without a minus.
    const bool zero = t.whole.find_first_not_of('0') == std::string::npos &&
                      t.fraction.find_first_not_of('0') == std::string::npos;
    // An all-zero whole becomes empty here, so "#.##" shows 0.5 as ".5" while "0.##" pads it back
    // to "0.5".
    std::string whole = t.whole.substr(std::min(t.whole.find_first_not_of('0'), t.whole.size()));
    if (static_cast<int>(whole.size()) < p.minIntDigits)
        whole.insert(0, static_cast<std::size_t>(p.minIntDigits) - whole.size(), '0');
    if (p.grouping) whole = Group(whole);

    std::string r;
    // The minus goes before the prefix: -1234.5 under "$###,##0.00" gives "-$1,234.50".
    if (value < 0 && !zero) r += '-';
    r += p.prefix;
    r += whole;
    if (!t.fraction.empty()) r += '.' + t.fraction;
    r += p.suffix;
    return r;
}

std::string FormatDate(const DateTime& date, std::string_view picture) {
    std::vector<DateToken> tokens;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (IsDateToken(c)) {
            std::size_t j = i;
            while (j < picture.size() && Lower(picture[j]) == Lower(c)) ++j;
            tokens.push_back({Lower(c), static_cast<int>(j - i), {}});
            i = j;
        } else {
            if (tokens.empty() || tokens.back().kind != 0) tokens.push_back({});
            tokens.back().literal += c;
            ++i;
        }
    }
    // An m right after an hour, or right before seconds, is the minute.
    char previous = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == 0) continue;
        if (tokens[i].kind == 'm') {
            char next = 0;
            for (std::size_t j = i + 1; j < tokens.size() && !next; ++j) next = tokens[j].kind;
            // next is the next letter token's kind, literals skipped: in "HH:mm:ss" the m follows
            // an hour; in "dd/MM/yyyy" it stays the month, as M and m are one letter here.
            if (previous == 'h' || next == 's') tokens[i].kind = 'n';
        }
        previous = tokens[i].kind;
    }

    std::string r;
    for (const DateToken& t : tokens) {
        const int width = t.count >= 2 ? 2 : 1;
        switch (t.kind) {
            case 0: r += t.literal; break;
            case 'd': r += Pad(date.day, width); break;
            case 'm': r += Pad(date.month, width); break;
            // One or two y's give the year's last two digits, three or more give four.
            case 'y': r += t.count <= 2 ? Pad(date.year % 100, 2) : Pad(date.year, 4); break;
            case 'h': r += Pad(date.hour, width); break;
            case 'n': r += Pad(date.minute, width); break;
            case 's': r += Pad(date.second, width); break;
        }
    }
    return r;
}

std::string FormatQMLDate(const DateTime& date) { return FormatDate(date, "yyyyMMdd"); }

std::optional<DateTime> ParseDate(std::string_view text) {
    const std::string_view s = Trim(text);
    std::optional<DateTime> d;
    // Eight digits are read as year, month and day before any other form; a '/' means day first,
    // and anything else goes to DateTime::ParseIso.
    if (s.size() == 8 && AllDigits(s)) {
        d = DateTime{};
        d->year = ToInt(s.substr(0, 4));
        d->month = ToInt(s.substr(4, 2));
        d->day = ToInt(s.substr(6, 2));
        d->hour = d->minute = d->second = 0;
    } else if (s.find('/') != std::string_view::npos) {
        d = ReadDayFirst(s);
    } else {
        d = DateTime::ParseIso(s);
    }
    if (!d || !d->IsValid()) return std::nullopt;
    return d;
}

}  // namespace doz
