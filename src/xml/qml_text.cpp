/*
 * Turns text into pure ASCII for a message. The five XML special characters become entities, and
 * every other byte sequence becomes a decimal numeric reference. A valid UTF-8 sequence gives its
 * code point. Any other byte is taken on its own: bytes below 0xA0 are looked up in the code-page
 * table, and bytes from 0xA0 up are used as their own value. Because the output is ASCII, its byte
 * count equals its character count, and CutEscaped relies on that.
 */
#include "xml/qml_text.h"

#include <cstdint>

namespace doz::xml {

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; 0 bytes used when it is not valid UTF-8.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length. 0xC0 and 0xC1 are refused because they could only start
    // overlong two-byte forms, and a stray continuation byte (0x80 to 0xBF) gives 0.
    std::size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    // Removes the length marker bits from the lead byte, leaving only the payload bits.
    cp = len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // A value that would fit a shorter form is refused, and so are UTF-16 surrogate values.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string XMLEscape(std::string_view text) {
    std::string out;
    // One eighth extra room is reserved as a guess for entity growth.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '\'': out += "&apos;"; break;
                case '"': out += "&quot;"; break;
                default: out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        std::size_t used = DecodeUtf8(text, i, cp);
        if (used == 0) {
            // For example, the bytes 0xC3 0xA9 decode to 233, but 0xE9 followed by 'a' fails to
            // decode. It falls back to its own value 233, and only this one byte is used.
            cp = c < 0xA0 ? kCp1252High[c - 0x80] : c;
            used = 1;
        }
        // The reference is decimal, so 233 is written as "&#233;".
        out += "&#" + std::to_string(cp) + ";";
        i += used;
    }
    return out;
}

std::string XMLEscape(const Value& value) { return value.IsNull() ? std::string() : XMLEscape(value.AsText()); }

std::string CutEscaped(std::string_view escaped, std::size_t n) {
    if (escaped.size() <= n) return std::string(escaped);
    std::string_view cut = escaped.substr(0, n);
    const auto amp = cut.rfind('&');
    // For example, "a&amp;b" with n 4 gives "a&am". That has an '&' with no ';' after it, so the
    // result is "a". With n 6, "a&amp;" ends in ';' and is kept whole.
    if (amp != std::string_view::npos && cut.find(';', amp) == std::string_view::npos) cut = cut.substr(0, amp);
    return std::string(cut);
}

}  // namespace doz::xml
