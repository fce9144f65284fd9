#pragma once
// Texts as an outgoing message carries them: escaped once, every character outside
// ASCII as a numeric character reference, and cuts that never split a reference.
// None of these fail.
#include <string>
#include <string_view>

#include "core/value.h"

namespace doz::xml {

// & < > ' " replaced by their entities (ampersands first); characters outside ASCII
// as &#N;. Text that is not UTF-8 is read as the Windows single-byte code page.
std::string XMLEscape(std::string_view text);
inline std::string XMLEscape(const std::string& text) { return XMLEscape(std::string_view(text)); }
inline std::string XMLEscape(const char* text) { return XMLEscape(std::string_view(text)); }
// A null value gives empty text.
std::string XMLEscape(const Value& value);

// The first n characters of escaped text, cut before an entity or reference that
// would not fit whole.
std::string CutEscaped(std::string_view escaped, std::size_t n);

}  // namespace doz::xml
