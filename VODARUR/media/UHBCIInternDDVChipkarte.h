// The security medium of the DDV procedures (1, 100, 102): every key stays
// on the card. The card enciphers the halves of each message key, computes
// the signature (an 8-byte MAC over the hash), carries the bank access in its
// bank records and counts the signatures with its 16-bit sequence counter,
// which is the signature id.
//
// The same unit keeps the default-to-DDV record: per card number, a key
// alias entry of kind 65 holding an "ISDDV" segment with a use counter, so
// that a card with both a DDV and a signature application is used as a DDV
// card and the user is reminded of it now and then.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIBaseElements.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCISegment.h"
#include "UHBCIInternSmartCardHelper.h"
#include "UHBCIKernel.h"

// "ISDDV": the use counter of a card used as a DDV card.
class CHBCIInternDefaultToDDV : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "ISDDV";

    explicit CHBCIInternDefaultToDDV(int32_t counter = 0);
    CHBCIInternDefaultToDDV(const CHBCIInternDefaultToDDV& other);
    ~CHBCIInternDefaultToDDV() override;
    CHBCISegment* Clone() const override;

    CHBCINumber fZaehler;

private:
    void AddMembers();
};

// The alias kind of the default-to-DDV record.
inline constexpr int32_t kDefaultToDDVAliasKind = 65;
// Every 26th use of such a card reminds the user (text 9001:19).
inline constexpr int32_t kDefaultToDDVReminderEvery = 26;

// The counter of the card number's record; false when there is none. A
// record that cannot be read counts as one with counter 0.
bool ReadDefaultToDDV(const CStr255_AC& cardNumber, int32_t& counter);
// Writes the counter, making the record when missing.
void WriteDefaultToDDV(const CStr255_AC& cardNumber, int32_t counter);
void RemoveDefaultToDDV(const CStr255_AC& cardNumber);
// Lets the card-type detection ask for (and drop) the record of a card with
// both a DDV and a signature application.
void InstallDefaultToDDVServices();

class CHBCIInternDDVChipkarte : public CHBCIInternSicherheitsMedium,
                                public CHBCIInternSmartCardHelperDDV,
                                public CHBCIDDVSequenceCounter {
public:
    CHBCIInternDDVChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                            int16_t procedure);
    ~CHBCIInternDDVChipkarte() override;
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    HBCISecByteBlock* CreatePhysicalOfflineIdent() override;
    void FillVerschluesselungsKopf(CHBCISegment& header) override;
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override;
    CStr255_AC NextSignaturID() override;
    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override;
    // A key field of other than 16 bytes: -32001; none: 100.
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override;
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
    bool CheckSignaturWithKey(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t,
                              const CHBCIPublicKey&) override
    {
        return false;
    }
    void SetBankPublicKeys(const HBCIBankSchluesselDaten*, bool, const HBCIBankSchluesselDaten*, bool) override {}
    void AssertAccessibleAndVerified() override { _AssertAccessibleAndVerified(); }
    bool IsAccessible() override { return _IsAccessible(); }
    void MakeAccessible() override { MakeAccessibleDDV(); }
    bool IsVerified() override { return _IsVerified(); }
    void MakeVerified() override { _MakeVerified(); }
    void MakeNotVerified() override { _MakeNotVerified(); }
    CHBCISchluesselName& GetKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetBankChiffrierSchluesselName() override { return GetKundenChiffrierSchluesselName(); }
    CHBCISchluesselName& GetBankSignierSchluesselName() override { return GetKundenSignierSchluesselName(); }
    int32_t GetKundenSignierSchluesselStatus() override { return 2; }
    int32_t GetKundenChiffrierSchluesselStatus() override { return 2; }
    // At most procedure 1, checked against the bank's parameters where the
    // bank has them.
    void GetSecurityProfiles(int32_t hbciVersion, HBCISecurityProfileList& list, bool flag, bool all) override;
    void SetNewAlias() override { _SetNewAlias(); }
    CStr255_AC GetCardReaderName() override { return _GetCardReaderName(); }
    void ChangeZugang(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                      const CStr255_AC& userID, const CStr255_AC& kundenID) override;

    // The helper's accessibility, then the default-to-DDV reminder of a card
    // that also carries a readable signature application.
    virtual void MakeAccessibleDDV();
    // Counts the use of a card that also carries a signature application and
    // reminds the user (9001:19) at the first and then every 26th use.
    void NoteUseAsDDVCard();
    // Variants: 1 type 2, 2 type 1, 3 type 6 (the last two share an AID).
    ChipkartenTyp GetChipkartenTyp(int16_t index) const override;
    CStr255_AC GetAID(int16_t index) const override;
    // -32593 unless a bank record of the card holds the access.
    void AssertBankverbindung(CHBCISmartCardApp& app) override;
    // The counter raised by `delta` (1 when a larger delta would pass 65535);
    // -32522 past 65535.
    CStr255_AC NextSequenceCounter(int32_t delta) override;
    // 1 to 65535, else -32521.
    virtual void SetSequenceCounter(const CStr255_AC& text);
    virtual HBCISecByteBlock GetCardIdentity();
    // Number and version of the signature ('S') or encryption key; -32508
    // for an unknown application type.
    virtual void GetKeyInfo(unsigned char kind, int32_t& number, int32_t& version);
    virtual std::unique_ptr<HBCISecByteBlock> ComputeMAC(const HBCISecByteBlock& hash);

protected:
    // The card's encipherment of one 8-byte key half.
    HBCISecByteBlock EncipherKeyHalf(const HBCISecByteBlock& half);

private:
    // Built once from the card's key information.
    CHBCISchluesselName& KeyName(unsigned char kind, std::unique_ptr<CHBCISchluesselName>& name);

    std::unique_ptr<CHBCISchluesselName> fSignierName;
    std::unique_ptr<CHBCISchluesselName> fChiffrierName;
};

