/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, over one buffer or piece by piece
 * through a Sha256 object that owns an EVP context, and renders them as lower-case hex. Any
 * failing OpenSSL call becomes a std::runtime_error.
 */
#include "core/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace doz {

namespace {

std::string ToHex(const unsigned char* digest, unsigned int length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte gives two digits, high nibble first: 0x3c gives "3c".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

[[noreturn]] void Unavailable() { throw std::runtime_error("SHA-256 is not available"); }

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) Unavailable();
    return ToHex(digest, length);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        Unavailable();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::Add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) Unavailable();
}

std::string Sha256::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Initialising again right after the final step lets the same object start a new digest.
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1 || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1)
        Unavailable();
    return ToHex(digest, length);
}

}  // namespace doz
