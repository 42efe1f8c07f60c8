/*
 * Draws random tokens as text and computes keyed digests with libsodium, over a token's characters
 * rather than the bytes they encode.
 */
#include "session_tokens.h"

#include <sodium.h>

namespace pitchwell {

std::string new_session_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length includes the closing NUL that the return relies on: 32 bytes make 43 characters,
    // so 44.
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, kVariant)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, kVariant);
    // Unlike a plain memset, this wipe is not optimised away.
    sodium_memzero(bytes, sizeof bytes);
    return text;
}

TokenDigest token_digest(std::string_view secret, std::string_view token) {
    // The multi-part form takes a key of any length; the secret is whatever text was configured.
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                                secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(token.data()),
                                  token.size());
    TokenDigest digest;
    // Writes exactly 32 bytes, the size of TokenDigest.
    crypto_auth_hmacsha256_final(&state, digest.data());
    return digest;
}

}  // namespace pitchwell
