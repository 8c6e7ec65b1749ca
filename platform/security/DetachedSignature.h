// Checks a detached signature over downloaded bytes: SHA-256 signed with the
// private half of a public key that the user configured (PEM, RSA or EC),
// as `openssl dgst -sha256 -sign` makes it. No key is built in; without a
// usable key nothing verifies.
#pragma once

#include <span>
#include <string_view>

namespace security {

// True only when `publicKeyPem` holds one public key and `signature` is its
// valid SHA-256 signature over `data`.
bool VerifyDetachedSignature(std::string_view publicKeyPem, std::span<const unsigned char> data,
                             std::span<const unsigned char> signature);

} // namespace security
