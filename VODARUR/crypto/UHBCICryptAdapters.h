// Adapters between the cryptographic library and the kernel's objects, for
// the cryptographic units only: the padding filters, the sinks that deliver
// into kernel objects, the reader that offers a kernel stream to decoders and
// the system random generator.
#pragma once

#include <cstdint>
#include <string>

#include <cryptopp/cryptlib.h>
#include <cryptopp/filters.h>
#include <cryptopp/simple.h>

#include "CStr255_AC.h"
#include "CStream_AC.h"
#include "HBCISecByteBlock.h"

// Zero bytes and a final count byte (1..block size). Decryption refuses a
// held-back block that is not exactly one block and a count byte of 0 or
// above the block size with InvalidCiphertext; the other padding bytes are
// not checked (they may be random).
class CBCISO10126PaddedStreamTransformationFilter : public CryptoPP::StreamTransformationFilter {
public:
    CBCISO10126PaddedStreamTransformationFilter(CryptoPP::StreamTransformation& cipher,
                                                CryptoPP::BufferedTransformation* attachment);

protected:
    void LastPut(const CryptoPP::byte* inString, size_t length) override;
};

// One-and-zeros padding (80 00 .. 00), the library's own handling.
class CBCZKAPaddedStreamTransformationFilter : public CryptoPP::StreamTransformationFilter {
public:
    CBCZKAPaddedStreamTransformationFilter(CryptoPP::StreamTransformation& cipher,
                                           CryptoPP::BufferedTransformation* attachment);
};

// Appends what is put to a secure block (not owned).
class CHBCISecByteBlock_Sink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    explicit CHBCISecByteBlock_Sink(HBCISecByteBlock& target) : fTarget(&target) {}
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;
    bool IsolatedFlush(bool, bool) override { return false; }

private:
    HBCISecByteBlock* fTarget;
};

// Writes what is put to a kernel stream (not owned; none: nothing happens).
class CStream_AC_Sink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    explicit CStream_AC_Sink(CStream_AC* target) : fTarget(target) {}
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;
    bool IsolatedFlush(bool, bool) override { return false; }

private:
    CStream_AC* fTarget;
};

// Appends what is put to a short string (not owned); a put that would make
// it 256 characters or more throws 100 and leaves the string as it was.
class CStr255_AC_Sink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    explicit CStr255_AC_Sink(CStr255_AC& target) : fTarget(&target) {}
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;
    bool IsolatedFlush(bool, bool) override { return false; }

private:
    CStr255_AC* fTarget;
};

// Offers the bytes of a kernel stream (not owned) from its current position
// to the library's decoders. Input put into it is accepted and dropped.
class CRandomAccessStream_AC_Reader : public CryptoPP::Bufferless<CryptoPP::BufferedTransformation> {
public:
    explicit CRandomAccessStream_AC_Reader(CRandomAccessStream_AC& stream) : fStream(&stream) {}

    size_t Put2(const CryptoPP::byte*, size_t, int, bool) override { return 0; }
    bool IsolatedFlush(bool, bool) override { return false; }
    void IsolatedInitialize(const CryptoPP::NameValuePairs&) override {}
    // Moves up to transferBytes bytes to the target; the stream advances.
    size_t TransferTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& transferBytes,
                       const std::string& channel, bool blocking) override;
    // Copies [begin, end) past the position without moving the stream.
    size_t CopyRangeTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& begin, CryptoPP::lword end,
                        const std::string& channel, bool blocking) const override;

private:
    CRandomAccessStream_AC* fStream;
};

// Every call goes to the operating system's random device; no state.
class SystemRandomNumberGenerator : public CryptoPP::RandomNumberGenerator {
public:
    std::string AlgorithmName() const override { return "SystemRandomNumberGenerator"; }
    bool CanIncorporateEntropy() const override { return true; }
    // Writes the bytes into the device, which mixes them into its pool.
    void IncorporateEntropy(const CryptoPP::byte* input, size_t length) override;
    void GenerateBlock(CryptoPP::byte* output, size_t size) override;
};

// The one process-wide generator, made on first use.
SystemRandomNumberGenerator& GetSystemRandomGenerator();

// Logs a library failure under the given source and line and throws its
// mapped code as CException_AC.
[[noreturn]] void ThrowCryptoException(const CryptoPP::Exception& exception, const char* source, int line);
