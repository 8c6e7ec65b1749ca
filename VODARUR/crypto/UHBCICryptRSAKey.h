// The RSA key types of the RDH operations, apart from UHBCICryptRDH.h so
// that the message layer, which calls those operations with byte blocks and
// streams only, parses none of the crypto library's RSA headers. For the
// cryptographic units, their tests and the key fuzz target.
#pragma once

#include <cstdint>
#include <memory>

#include <cryptopp/rsa.h>

#include "CStream_AC.h"

class InvertibleHBCIRSAFunction : public CryptoPP::InvertibleRSAFunction {
public:
    // Generates a key pair whose modulus has exactly `bits` bits with the
    // exact flag; without it the length may drop by a bit per failed round.
    // Throws 101 after more than 10000 candidate primes q, -32001 for fewer
    // than 16 bits.
    void GenerateHBCI(CryptoPP::RandomNumberGenerator& rng, uint32_t bits, bool exact, const CryptoPP::Integer& e);
};

// Reads a private key from the stream's position: PKCS #8 PrivateKeyInfo
// (version 0, rsaEncryption with NULL parameters, no attributes) or a bare
// PKCS #1 RSAPrivateKey (version 0). Anything else, or numbers that do not
// form a consistent RSA key, throws -32524.
std::unique_ptr<InvertibleHBCIRSAFunction> ReadRSAPrivateKey(CRandomAccessStream_AC& stream);
