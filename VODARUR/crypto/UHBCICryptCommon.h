// Cryptographic primitives of the kernel fitted to its streams, secure byte
// blocks and HBCI codes: hash, cipher and Base64 streams, random numbers and
// DES/AES keys, whole-buffer two-key triple DES, password key derivation and
// helpers keyed by the HBCI hash-algorithm code.
//
// Failures of the cryptographic library are logged and thrown as
// CException_AC with the code of CryptoExceptionToCode (-32523 .. -32529,
// -32766); a bad padding or ciphertext length is -32527. Unknown hash codes
// give -32001.
#pragma once

#include <cstdint>
#include <exception>

#include "CStream_AC.h"
#include "HBCISecByteBlock.h"

namespace CryptoPP {
class Exception;
class RandomNumberGenerator;
} // namespace CryptoPP

// HBCI hash-algorithm codes.
namespace HBCIHashCode {
inline constexpr int32_t kSHA1 = 1;
inline constexpr int32_t kSHA256 = 3;
inline constexpr int32_t kSHA384 = 4;
inline constexpr int32_t kSHA512 = 5;
inline constexpr int32_t kRIPEMD160 = 999;
} // namespace HBCIHashCode

namespace HBCICryptErr {
inline constexpr int32_t kNotImplemented = -32523;
inline constexpr int32_t kInvalidArgument = -32524;
inline constexpr int32_t kCannotFlush = -32525;
inline constexpr int32_t kIntegrityCheckFailed = -32526;
inline constexpr int32_t kInvalidDataFormat = -32527; // bad padding or ciphertext length
inline constexpr int32_t kIOError = -32528;
inline constexpr int32_t kOtherError = -32529;
inline constexpr int32_t kUnknown = -32766;
inline constexpr int32_t kRandomDeviceShort = 502;
} // namespace HBCICryptErr

// Kernel code of a cryptographic-library failure, by its error type.
int32_t CryptoExceptionToCode(const CryptoPP::Exception& exception);
// The same for any failure, as the kernel's entry guard asks it
// (KernelFailureMapper): 0 for a failure that is not the library's.
int32_t HBCICryptFailureCode(const std::exception& failure);

// A write-only stream that hashes what is written to it.
class CHashStream : public CRandomAccessStream_AC {
public:
    explicit CHashStream(CRandomAccessStreamRep_AC* rep);
    // A new block (owned by the caller) with the digest of everything written
    // since construction or the previous GetHash; the hash then starts afresh.
    virtual HBCISecByteBlock* GetHash();
};

class CRIPEMD160Stream : public CHashStream {
public:
    CRIPEMD160Stream();
};
class CSHA1Stream : public CHashStream {
public:
    CSHA1Stream();
};
class CSHA256Stream : public CHashStream {
public:
    CSHA256Stream();
};
class CSHA384Stream : public CHashStream {
public:
    CSHA384Stream();
};
class CSHA512Stream : public CHashStream {
public:
    CSHA512Stream();
};

// Write-only transforming streams: what is written is transformed and written
// to the target stream, which is not owned and must outlive this stream.
// Whole blocks (or Base64 groups) go out at once; Finish ends the message,
// writes the last padded block or Base64 characters and line end, and throws
// the mapped code when the ending fails (-32527 for a bad padding or a
// ciphertext length that is not a multiple of the block size). A decrypting
// caller must call Finish and discard the output when it throws. Destroying a
// stream that was not finished finishes it quietly (the failure is logged
// only), because a destructor cannot report it.
class CTransformStream : public CRandomAccessStream_AC {
public:
    explicit CTransformStream(CRandomAccessStreamRep_AC* rep);
    ~CTransformStream() override;
    void Finish();
};

// Two-key triple DES (K1 = first 8 key bytes, K2 = last 8), CBC with a zero
// IV; the last block is padded with zeros and a final count byte (1..8).
// A key that is not 16 bytes long is refused with -32001.
class CCBC_DES_EncryptStream : public CTransformStream {
public:
    CCBC_DES_EncryptStream(CStream_AC& target, const HBCISecByteBlock& key16);
};
// Decrypting the same rejects a final count byte of 0 or above 8.
class CCBC_DES_DecryptStream : public CTransformStream {
public:
    CCBC_DES_DecryptStream(CStream_AC& target, const HBCISecByteBlock& key16);
};
// AES with a 32-byte key, CBC with a zero IV, padding 80 00 .. 00; other key
// lengths are refused with -32001.
class CCBC_AES256_EncryptStream : public CTransformStream {
public:
    CCBC_AES256_EncryptStream(CStream_AC& target, const HBCISecByteBlock& key32);
};
class CCBC_AES256_DecryptStream : public CTransformStream {
public:
    CCBC_AES256_DecryptStream(CStream_AC& target, const HBCISecByteBlock& key32);
};
// Standard alphabet with "=" padding, a line feed after every 72 characters
// when more follow and one at the end.
class CBase64EncoderStream : public CTransformStream {
public:
    explicit CBase64EncoderStream(CStream_AC& target);
};
// Skips every character outside the alphabet, line ends included.
class CBase64DecoderStream : public CTransformStream {
public:
    explicit CBase64DecoderStream(CStream_AC& target);
};

// Random numbers and keys; every block is new and owned by the caller.
// The system generator reads the operating system's random device; opening it
// fails with the mapped errno, a short read or write with 502.
HBCISecByteBlock* GenerateDESKey(CryptoPP::RandomNumberGenerator& generator);
HBCISecByteBlock* NewDESKey();
HBCISecByteBlock* GenerateRandomKeyBlock(CryptoPP::RandomNumberGenerator& generator);
HBCISecByteBlock* NewRandomKeyBlock();
HBCISecByteBlock* NewRandomBlock(uint32_t count);
void SetOddDESParity(unsigned char* key8);
bool IsWeakDESKey(const unsigned char* key8);
// 16-byte two-key triple-DES key that depends only on the bytes and counter.
HBCISecByteBlock* DeriveKeyFromPassword(const unsigned char* bytes, uint32_t length, uint32_t counter);

// Whole-buffer two-key triple DES as CCBC_DES_EncryptStream/DecryptStream:
// the ciphertext is the next multiple of 8 above the input length; a bad
// ciphertext length or padding throws -32527.
HBCISecByteBlock* EncryptDESEDE2(const unsigned char* bytes, uint32_t length, const HBCISecByteBlock& key16);
HBCISecByteBlock* DecryptDESEDE2(const unsigned char* bytes, uint32_t length, const HBCISecByteBlock& key16);

// Helpers keyed by the HBCI hash code (1, 3, 4, 5, 999); other codes: -32001.
uint32_t GetHashLength(int32_t hashCode);
HBCISecByteBlock* GetDigestInfoPrefix(int32_t hashCode);
CHashStream* CreateHashStream(int32_t hashCode);
HBCISecByteBlock* HashBlock(const HBCISecByteBlock& block, int32_t hashCode);
