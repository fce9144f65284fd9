#pragma once
// The SHA-256 of some bytes, as 64 lower-case hexadecimal digits: what names a received
// file by its content, whatever it is called or wherever it lies.
// Fails only when OpenSSL has no SHA-256, as a std::runtime_error rather than a Failure.
#include <string>
#include <string_view>

namespace doz {

std::string Sha256Hex(std::string_view bytes);

}  // namespace doz
