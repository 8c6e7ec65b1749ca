// RSA operations of the RDH security procedures: key-pair generation,
// encipherment of message keys (operation modes 2 and 18), signatures and
// their checks (16 ISO/IEC 9796-1, 17 ISO/IEC 9796-2 with the minimum rule,
// 18 PKCS #1 v1.5, 19 PSS) and the hash of a public key for the paper
// comparison. Numbers are unsigned big-endian byte strings. Private keys
// arrive as streams holding their DER encoding (PKCS #8 or bare PKCS #1).
//
// Failures are thrown as CException_AC: -32001 bad mode for keys, sizes that
// do not fit the modulus, a bad PKCS #1 type 2 block, unknown HBCI version or
// profile; -32501 unknown signature mode; -32502 unknown mode when checking;
// 101 key generation without result; -32524 a private key that is not valid
// DER of the expected form or not a consistent RSA key; library failures as
// mapped by CryptoExceptionToCode. A signature that does not match is false.
#pragma once

#include <cstdint>

#include "CStream_AC.h"
#include "HBCISecByteBlock.h"

namespace HBCIRDHErr {
inline constexpr int32_t kBadSize = -32001;
inline constexpr int32_t kUnknownSignatureMode = -32501;
inline constexpr int32_t kUnknownCheckMode = -32502;
inline constexpr int32_t kNoKeyPair = 101;
inline constexpr int32_t kBadPrivateKey = -32524;
inline constexpr int32_t kMissingKeyPart = 100;
} // namespace HBCIRDHErr

// Writes the private key's PKCS #8 DER into `output` and returns the modulus
// in ceil(bits / 8) bytes.
HBCISecByteBlock* GenerateKeyRDH(const HBCISecByteBlock& exponent, CStream_AC& output, uint32_t bits, bool exact);

// A new RSA key pair of `bits` bits with exponent 65537 in the encodings
// other tools read: the public key as a DER SubjectPublicKeyInfo, the private
// key as a DER PKCS #8 PrivateKeyInfo (a wiping block).
void GenerateRSAKeyPairDER(uint32_t bits, HBCISecByteBlock& publicDER, HBCISecByteBlock& privateDER);
HBCISecByteBlock* EncryptKeyRDH(int32_t algorithm, int32_t mode, const HBCISecByteBlock& key,
                                const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent);
// Algorithm 14 expects a 32-byte key, any other a 16-byte key.
HBCISecByteBlock* DecryptKeyRDH(int32_t algorithm, int32_t mode, const HBCISecByteBlock& cryptogram,
                                CRandomAccessStream_AC& privateKey);
// The message key in a deciphered block (the RSA plain text, as a card
// answers it): by operation mode 2 the last bytes after zero bytes, by 18 the
// PKCS #1 v1.5 block's content; 16 or 32 bytes as for DecryptKeyRDH.
HBCISecByteBlock* SessionKeyFromPlainRDH(int32_t algorithm, int32_t mode, const HBCISecByteBlock& plain);

HBCISecByteBlock* CreateSignatureRDH(int32_t mode, const HBCISecByteBlock& hash, CRandomAccessStream_AC& privateKey,
                                     int32_t hashCode);
bool CheckSignatureRDH(int32_t mode, const HBCISecByteBlock& signature, const HBCISecByteBlock& hash,
                       const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent, int32_t hashCode);

HBCISecByteBlock* ComputeKeyHashRDH(const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent,
                                    int32_t hbciVersion, int32_t profileVersion, bool sha256);
uint32_t GetKeyBitsRDH(const HBCISecByteBlock& modulus);

// The message encodings, exposed for checking their layout.
HBCISecByteBlock EncodeISO9796_1(const HBCISecByteBlock& message, uint32_t bits);
HBCISecByteBlock EncodeISO9796_2(const HBCISecByteBlock& hash, uint32_t bits, int32_t hashCode);
HBCISecByteBlock EncodePKCS1Signature(const HBCISecByteBlock& hash, uint32_t length, int32_t hashCode);
HBCISecByteBlock EncodePSS(const HBCISecByteBlock& hash, uint32_t emBits, int32_t hashCode);
bool CheckPSSEncoding(const HBCISecByteBlock& hash, const HBCISecByteBlock& em, uint32_t emBits, int32_t hashCode);
