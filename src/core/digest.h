#pragma once
// The SHA-256 of some bytes, as 64 lower-case hexadecimal digits: what names a received
// file by its content, whatever it is called or wherever it lies.
// Fails only when OpenSSL has no SHA-256, as a std::runtime_error rather than a Failure.
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace doz {

std::string Sha256Hex(std::string_view bytes);

// The same digest over bytes that arrive in pieces (a file as it is downloaded).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(std::string_view bytes);
    // The digest of everything added; the object starts again empty.
    std::string Hex();

private:
    evp_md_ctx_st* context_;
};

}  // namespace doz
