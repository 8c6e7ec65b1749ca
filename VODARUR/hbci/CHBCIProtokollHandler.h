// The protocol log of the kernel: plain lines, traced failures and sections
// in which the bytes of sent and received messages are recorded.
//
// The handler decides what is logged and keeps secrets out of it; where the
// bytes go is the business of a CHBCIProtokollWriter (the protocol file with
// its encryption, or a test's capture). Logging is off until protocolling is
// switched on and a writer is installed; while it is off every operation does
// nothing.
//
// Message records are written between "<BEGIN name:number>" and "<END>"; the
// writer receives the record bytes through WriteCryptedBytes so that it can
// encrypt them. Before bytes of an outgoing message reach the writer, the
// masked copy replaces a PIN in a signature end (HNSHA) by "xxxxx" and a TAN
// by "xxxxxx"; the unmasked bytes only ever live in wiped buffers.
//
// Session keys of encrypted messages are recorded as key records
// ("<BEGIN OSKE:n>" or "<BEGIN ISKE:n>", the key RSA-encrypted, "<END>") so
// that whoever holds the protocol reader's private key can decrypt the
// recorded messages later. The matching public key is a setting of the
// installation (kProtocolPublicKeyFileName in the kernel's configuration
// folder); without it no key record is written, so a key never reaches the
// protocol in the clear.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "CException_AC.h"
#include "CStream_AC.h"
#include "HBCISecByteBlock.h"

// Where protocol output goes. All calls arrive under the handler's mutex.
class CHBCIProtokollWriter {
public:
    virtual ~CHBCIProtokollWriter() = default;
    // The protocol file is opened when the first scope opens and closed when
    // the last one closes.
    virtual void Open() = 0;
    virtual void Close() = 0;
    // One line without its line end, which the writer adds. The bytes are
    // written as they stand: a key record passes its binary cryptogram as a
    // line of its own, which may hold any byte value including CR and NUL.
    virtual void WriteLine(std::string_view line, int32_t level, bool systemLog) = 0;
    // Bytes of a record inside a section; the writer encrypts them.
    virtual void WriteCryptedBytes(std::span<const unsigned char> bytes) = 0;
    // A section's head ("<BEGIN name:number>") and end ("<END>"); by
    // default each is written as a line.
    virtual void BeginSection(const char* name, int32_t number);
    virtual void EndSection();
    // A key record: the head, the key's cryptogram (256 bytes) and the end;
    // by default three lines.
    virtual void WriteKeyRecord(const char* name, int32_t number, std::span<const unsigned char> cryptogram);
    // Bytes written as they are, outside any section; by default a line.
    virtual void WritePlainBytes(std::span<const unsigned char> bytes);
};

// The file in the kernel's configuration folder (HBCICryptGetConfigurationFolder)
// that holds the public key under which keys are recorded: the DER
// SubjectPublicKeyInfo of a 2048-bit RSA key with exponent 65537, as
// `openssl pkey -pubout -outform DER` writes it. The private key stays with
// whoever reads protocols; the installation only ever holds the public half.
inline constexpr const char* kProtocolPublicKeyFileName = "protocol-public-key";
inline constexpr uint32_t kProtocolPublicKeyBits = 2048;

// Decodes a protocol public key. In: DER bytes of a SubjectPublicKeyInfo.
// Out: true with the modulus in 256 bytes and the exponent as 01 00 01.
// Bad input (another encoding or algorithm, trailing bytes, a modulus that
// is not an odd 2048-bit number, an exponent other than 65537) answers
// false and leaves both blocks unchanged; never throws.
bool DecodeProtocolPublicKey(std::span<const unsigned char> der, HBCISecByteBlock& modulus,
                             HBCISecByteBlock& exponent);
// Reads and decodes kProtocolPublicKeyFileName from the configuration folder.
// False when the file is absent, unreadable, larger than 4096 bytes or not
// a valid key (DecodeProtocolPublicKey); never throws.
bool ReadProtocolPublicKey(HBCISecByteBlock& modulus, HBCISecByteBlock& exponent);

// A copy of `message` (HBCI wire bytes) in which every signature end (HNSHA)
// has a non-empty PIN replaced by "xxxxx" and a non-empty TAN by "xxxxxx";
// so has the new PIN of a PIN change (HKPAE, DKPAE) and the TAN of a
// generator synchronisation (HKTSY, DKTSY).
// Escapes and binary data are honoured, so a "HNSHA" inside data is never
// taken for a segment; bytes outside PIN and TAN are copied unchanged, and
// bytes that are not well-formed HBCI are copied as they are. Fails only
// when memory runs out or the copy would pass the largest block (-32001).
// The copy may hold secrets outside signature ends, so it is a wiping block.
HBCISecByteBlock MaskPINTANInSignatureEnds(std::span<const unsigned char> message);

// A copy of a payment-service request in which the user, password and
// signature credentials are overwritten with "x", byte for byte: in the XML
// form the contents of Username, Password and Signature inside the
// Credentials of RequesterCredentials, otherwise the values of the
// name-value fields USER, PWD and SIGNATURE. Everything else is copied
// unchanged; the copy is a wiping block.
HBCISecByteBlock MaskPayPalCredentials(std::span<const unsigned char> request);

class CHBCIProtokollHandler {
public:
    // The size of the chunks in which a stream is copied into a section.
    static constexpr int32_t kCopyChunkSize = 10240;
    static constexpr const char* kMaskedPIN = "xxxxx";
    static constexpr const char* kMaskedTAN = "xxxxxx";

    static CHBCIProtokollHandler& GetInstance();

    // Protocolling on or off (off at start).
    void SetProtokollEnabled(bool enabled);
    bool IsProtokollEnabled() const;
    // Installs the writer (not owned; null removes it) and answers the one
    // it replaces. Removing a writer ends an open section without "<END>".
    CHBCIProtokollWriter* SetWriter(CHBCIProtokollWriter* writer);
    // Protocolling is on and a writer is installed.
    bool IsLoggingOn() const;

    // One line when logging is on.
    void WriteCString(const char* line, int32_t level, bool systemLog);
    // The error text, code and sub code of a caught failure with its source
    // position, as one line (LogException).
    void LogCException(const CException_AC& exception, const char* sourceFile, int32_t line);
    // "<text> Caught: type: <code>, msg:<message number> caught at:<source>,
    // Line:<line>", cut to 255 characters.
    void LogException(const char* text, int32_t code, int32_t messageNumber, const char* sourceFile, int32_t line);

    // "<BEGIN name:number>", then record bytes go to the writer until
    // EndCryptedSection. Nothing when logging is off.
    void BeginCryptedSection(const char* name, int32_t number);
    // The whole stream (position 0 to its size) into the open section; the
    // stream's position is restored. Nothing without an open section;
    // failures are swallowed.
    void WriteCryptedStream(CRandomAccessStream_AC& stream);
    // As WriteCryptedStream; with `mask`, PIN and TAN in signature ends are
    // masked (MaskPINTANInSignatureEnds).
    void WriteCryptedStreamMasked(CRandomAccessStream_AC& stream, bool mask);
    // As WriteCryptedStream; with `mask`, the request's credentials are
    // masked (MaskPayPalCredentials).
    void WriteCryptedPayPalRequest(CRandomAccessStream_AC& stream, bool mask);
    // "<END>" and the section is closed. Nothing when logging is off. A
    // section is kept together: the thread that began it holds the
    // handler's mutex until it ends it, so no other thread's lines or
    // sections come between.
    void EndCryptedSection();
    // The whole stream unencrypted (certificates); position restored,
    // failures swallowed; only while the protocol is open.
    void WritePlainStream(CRandomAccessStream_AC& stream);
    bool IsInCryptedSection() const;

    // Key records of the session keys of an encrypted message (outgoing
    // "OSKE", incoming "ISKE") under its message number: the section head,
    // the key RSA-encrypted with PKCS #1 v1.5 padding under the configured
    // protocol public key (256 bytes) as a line of its own, "<END>". Written
    // only when a non-empty key is given, logging is on, a scope holds the
    // protocol open and a valid public key is configured; otherwise, and on
    // any failure, nothing happens. The key is never written in the clear.
    void WriteOutgoingSessionKey(int32_t number, const HBCISecByteBlock* key);
    void WriteIncomingSessionKey(int32_t number, const HBCISecByteBlock* key);

    // Nesting of CHBCIProtokollScope: the writer is opened on the way from
    // 0 to 1 and closed on the way back to 0, both only while protocolling
    // is on.
    void OpenProtokoll();
    void CloseProtokoll();
    int32_t GetNestingLevel() const;

    CHBCIProtokollHandler(const CHBCIProtokollHandler&) = delete;
    CHBCIProtokollHandler& operator=(const CHBCIProtokollHandler&) = delete;

private:
    CHBCIProtokollHandler() = default;
    ~CHBCIProtokollHandler() = default;

    bool IsLoggingOnLocked() const { return fEnabled && fWriter != nullptr; }
    enum class Masking { kNone, kSignatureEnds, kPayPal };
    // Copies the stream's bytes into the open section, masked or not.
    void CopyStreamIntoSection(CRandomAccessStream_AC& stream, Masking masking);
    void WriteCryptedStreamWith(CRandomAccessStream_AC& stream, Masking masking);
    // Ends the section the calling thread holds and gives up its hold.
    void EndSectionLocked(bool writeEnd);
    void WriteSessionKeyRecord(const char* name, int32_t number, const HBCISecByteBlock* key);

    mutable std::recursive_mutex fMutex;
    bool fEnabled = false;
    CHBCIProtokollWriter* fWriter = nullptr;
    bool fInSection = false; // the mutex is held once more while true
    int32_t fNestingLevel = 0;
    bool fWriterOpen = false;
};

// Keeps the protocol open for the span of a dialog or kernel operation.
class CHBCIProtokollScope {
public:
    explicit CHBCIProtokollScope(CHBCIProtokollHandler& handler);
    ~CHBCIProtokollScope();
    CHBCIProtokollScope(const CHBCIProtokollScope&) = delete;
    CHBCIProtokollScope& operator=(const CHBCIProtokollScope&) = delete;

private:
    CHBCIProtokollHandler& fHandler;
};
