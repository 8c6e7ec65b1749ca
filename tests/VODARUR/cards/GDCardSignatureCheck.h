// The GD test card signs as an RDH-1 card does: an ISO/IEC 9796-1 signature
// of the hash. The tests check what it makes with the kernel's own RDH
// signature check and the public part of the pool key the card used; the
// card's encoding is the test bank's, so the two sides are written apart.
#pragma once

#include <string>

#include "CryptoTestTools.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRDH.h"

namespace gdcardtest {

// Why the card cannot use pool keys here; empty when it can.
inline std::string CardKeysSkipReason()
{
    if (!cryptotest::HaveOpenSSL())
        return "the openssl tool is not installed; the card's key pool cannot be made";
    if (cryptotest::RunTool("/usr/bin/python3 -c 'import cryptography'") != 0)
        return "python3-cryptography is not installed; the test card cannot use its keys";
    return {};
}

// The modulus of the PEM key in `keyFile` (openssl's hex), empty when openssl
// cannot read it.
inline std::string KeyModulus(const std::string& keyFile)
{
    std::string text = cryptotest::Output("openssl rsa -in " + keyFile + " -noout -modulus");
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return {};
    text = text.substr(equals + 1);
    return text.substr(0, text.find('\n'));
}

// Whether `signature` is the ISO 9796-1 signature of the RIPEMD-160 `hash`
// by the key in `keyFile` (public exponent 65537, as openssl genrsa makes).
inline bool IsCardSignature(const std::string& keyFile, const HBCISecByteBlock& hash,
                            const HBCISecByteBlock& signature)
{
    const std::string modulus = KeyModulus(keyFile);
    if (modulus.empty())
        return false;
    return CheckSignatureRDH(16, signature, hash, cryptotest::Block(cryptotest::FromHex(modulus)),
                             cryptotest::Block({0x01, 0x00, 0x01}), HBCIHashCode::kRIPEMD160);
}

} // namespace gdcardtest
