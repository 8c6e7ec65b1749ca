// The PayPal API credentials of a bank access (API user name, API password
// and API signature), kept like the keys of a key file: in a medium whose
// file is encrypted with the medium password. The file holds one
// "IPAYPALM" record; the record starts with 40 fresh random bytes at every
// write, so two saves of unchanged credentials never give the same file.
//
// The credentials live nowhere else: not in the preferences, not in the
// protocol in the clear. The entries wipe the short strings they are given
// (length byte included) before they return, whatever the outcome.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIInternFile.h"
#include "CHBCISegment.h"

// The bank access of PayPal: country 0, this bank code.
inline constexpr const char* kPayPalBankCode = "PayPal";
inline constexpr int32_t kPayPalCountryCode = 0;
inline constexpr int16_t kPayPalSignatureProcedure = 5000;
inline constexpr int16_t kPayPalCertificateProcedure = 5001;
// The key-alias kind under which the file's place is kept.
inline constexpr int32_t kPayPalAliasKind = 90;

constexpr bool IsPayPalProcedure(int32_t procedure)
{
    return procedure == kPayPalSignatureProcedure || procedure == kPayPalCertificateProcedure;
}

// "IPAYPALM" version 1: filler, API user name, API signature, API password,
// each a binary element of at most 255 bytes (the filler 40).
class CHBCIInternPayPalApiCredentialSegment : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "IPAYPALM";
    static constexpr int32_t kFillerLength = 40;
    static constexpr int32_t kMaxValueLength = 255;

    explicit CHBCIInternPayPalApiCredentialSegment(int32_t segmentVersion = 1);
    CHBCIInternPayPalApiCredentialSegment(const CHBCIInternPayPalApiCredentialSegment& other);
    ~CHBCIInternPayPalApiCredentialSegment() override;

    CHBCISegment* Clone() const override;

    CHBCIBinaryElement fFiller;
    CHBCIBinaryElement fUserName;
    CHBCIBinaryElement fSignature;
    CHBCIBinaryElement fPassword;
};

// The credentials read from decrypted file contents: a new segment (owned by
// the caller), or -32509 for bytes that are not one whole "IPAYPALM" record
// of version 1 whose user name is there and whose values fit. The reader the
// medium and its fuzz target share.
CHBCIInternPayPalApiCredentialSegment* ReadPayPalCredentialContents(const HBCISecByteBlock& contents);

class CPayPalSicherheitsMedium : public CHBCIInternFile {
public:
    CPayPalSicherheitsMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                             int16_t procedure);
    ~CPayPalSicherheitsMedium() override;

    // The medium factory of the registry (procedures 5000 and 5001).
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // Copies of the stored values; the medium is opened first (asking for
    // the medium password when it is not cached).
    CSecureStr255_AC GetSignature();
    CSecureStr255_AC GetPassword();
    const CStr255_AC& GetApiUserName() const { return fApiUserName; }

    // Replaces the credentials by a new file under `mediumPassword`: the
    // password is checked first (under 8 characters: alert 9000:11 and
    // -32509), the new file is written beside the old one, and the file's
    // place is switched only once the new file is whole. After a failure the
    // medium holds what it held before and the old file still opens.
    void ReplaceCredentials(const CSecureStr255_AC& signature, const CSecureStr255_AC& password,
                            const CSecureStr255_AC& mediumPassword, const char* path);

    CStr255_AC GetKundenSystemID() override;
    void SetKundenSystemID(const CStr255_AC& systemID) override;
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override;
    void FillVerschluesselungsKopf(CHBCISegment& header) override;
    CStr255_AC NextSignaturID() override;
    CStr255_AC GetSignaturID() override;
    void SetSignaturID(const CStr255_AC& signaturID) override;
    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override;
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& input) override;
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
    bool HasBankChiffrierSchluessel() override;
    void SetNewAlias() override;

protected:
    void WriteContents(CRandomAccessStream_AC& stream) override;
    void ReadContents(CRandomAccessStream_AC& stream) override;
    bool GetStoredFileAlias(HBCISecByteBlock& alias) override;
    bool IsFileOfZugang() override;
    std::string KnownContentsStart() override;
    bool AreContentsWhole(const HBCISecByteBlock& contents) override;

private:
    CStr255_AC fApiUserName;
    CSecureStr255_AC fSignature;
    CSecureStr255_AC fPassword;
};

// Kernel entries. Each answers 0, -32516 when the kernel is not open, the
// code of a kernel failure or -32000.
extern "C" {
// Creates or replaces the medium of (0, "PayPal", userID, procedure) and its
// file (`filePath` null: the host chooses the place). The signature, the
// API password and the medium password are wiped afterwards.
int32_t HBCIPayPalMediumCreate(const unsigned char* userID, unsigned char* signature, unsigned char* password,
                               int32_t procedure, unsigned char* mediumPassword, const char* filePath);
// 0 when the stored signature and password are the given ones, -32508 when
// not; the medium leaves the registry in every case. Both given strings are
// wiped afterwards.
int32_t HBCIPayPalMediumVerify(const unsigned char* userID, unsigned char* signature, unsigned char* password,
                               int32_t procedure);
// Opens the medium (the file is read, asking for its password).
int32_t HBCIPayPalMediumOpen(const unsigned char* userID, int32_t procedure);
// Forgets the file's place (the key-alias entry).
int32_t HBCIPayPalMediumDelete(const unsigned char* userID, int32_t procedure);
}

// Installs the medium factory of procedures 5000 and 5001.
void InstallPayPalMediumFactory();
