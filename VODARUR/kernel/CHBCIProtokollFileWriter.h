// The protocol file: where the protocol handler's records go while the
// kernel runs with protocolling on. Each top-level kernel operation opens a
// new file in the protocol folder, named "<base name> YYYYMMDD" and made
// unique with a counter, created with mode 0600 (only the installation's
// owner reads it).
//
// Layout (CR is byte 13):
// - the host's system information, CR;
// - the "ICKE" key record: CR "<BEGIN ICKE:1>" CR, the file's 32-byte
//   protocol key RSA-encrypted (PKCS #1 v1.5) under the protocol public key,
//   256 bytes, CR "<END>" CR;
// - lines: the text, CR;
// - sections: CR "<BEGIN name:number>" CR, everything written into the
//   section AES-256-CBC-encrypted under the protocol key (zero IV, padding
//   80 00 .. 00), CR "<END>" CR;
// - key records of session keys ("OSKE", "ISKE") like the "ICKE" record.
//
// The protocol public key is a setting of the installation
// (kProtocolPublicKeyFileName in the kernel's configuration folder). When it
// is absent a 2048-bit key pair is made once: the private key goes beside it
// (kProtocolPrivateKeyFileName, DER PKCS #8, mode 0600), so the installation's
// owner reads its own protocols; whoever reads them elsewhere replaces the
// public key with their own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "CFile_AC.h"
#include "CHBCIProtokollHandler.h"
#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"

class CCBC_AES256_EncryptStream;

inline constexpr const char* kProtocolPrivateKeyFileName = "protocol-private-key";

// Makes the installation's protocol key pair when the public key is absent.
// True when a public key is there afterwards; never throws.
bool EnsureProtocolKeyPair();

class CHBCIProtokollFileWriter : public CHBCIProtokollWriter {
public:
    CHBCIProtokollFileWriter();
    ~CHBCIProtokollFileWriter() override;
    CHBCIProtokollFileWriter(const CHBCIProtokollFileWriter&) = delete;
    CHBCIProtokollFileWriter& operator=(const CHBCIProtokollFileWriter&) = delete;

    // The folder and the base name of the files opened from now on.
    void SetProtocolFile(const std::string& folder, const CStr255_AC& baseName);
    // The path of the open file; empty while none is open.
    std::string GetOpenPath() const;

    // Opening failures leave no file open and are not reported: the
    // protocol never makes a kernel operation fail.
    void Open() override;
    void Close() override;
    void WriteLine(std::string_view line, int32_t level, bool systemLog) override;
    void WriteCryptedBytes(std::span<const unsigned char> bytes) override;
    void BeginSection(const char* name, int32_t number) override;
    void EndSection() override;
    void WriteKeyRecord(const char* name, int32_t number, std::span<const unsigned char> cryptogram) override;
    void WritePlainBytes(std::span<const unsigned char> bytes) override;

private:
    void WriteRaw(std::span<const unsigned char> bytes);
    void WriteRaw(std::string_view text);
    void WriteHead(const char* name, int32_t number);
    void FinishSection();
    void WriteProtocolKey();

    std::string fFolder;
    CStr255_AC fBaseName;
    std::unique_ptr<CFile_AC> fFile;
    std::unique_ptr<CFileStream_AC> fStream;
    HBCISecByteBlock fProtocolKey;
    std::unique_ptr<CCBC_AES256_EncryptStream> fSection;
};
