/*
 * Reads a PEM public key and lets OpenSSL hash the data and check the signature in one call, with
 * false as the answer to every failure.
 */
#include "DetachedSignature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

namespace security {

bool VerifyDetachedSignature(std::string_view publicKeyPem, std::span<const unsigned char> data,
                             std::span<const unsigned char> signature)
{
    if (publicKeyPem.empty() || signature.empty() || publicKeyPem.size() > 1 << 16)
        return false;
    // A key typed or pasted into a text field may come back with CR line ends.
    std::string pem(publicKeyPem);
    for (char& c : pem)
        if (c == '\r')
            c = '\n';
    // The BIO reads pem's bytes in place, so pem must outlive it and stay unchanged.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            &EVP_PKEY_free);
    if (!key) {
        ERR_clear_error();
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // OpenSSL answers 0 or a negative number on failure, so only a comparison with 1 counts as
    // valid.
    bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                 EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    // The error queue belongs to the thread; entries left here would look like failures of a later
    // OpenSSL call.
    ERR_clear_error();
    return valid;
}

} // namespace security
