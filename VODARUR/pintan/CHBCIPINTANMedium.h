// What every PIN/TAN medium does, on either base: the manual media stand on
// the RSA medium's message operations, the file media on the key file. The
// PIN goes with every signature; a TAN only with messages that need one.
//
// Heads: profile "PIN" with the procedure's version, security function 999
// (or the two-step function), the customer system id as identification and
// the key names "S" and "V" with number and version 0. The envelope is
// plain: HNVSK carries the agreed dummy key of eight zero bytes, HNVSD the
// message body unchanged; answers carry no signature to check.
//
// The PIN is asked once per medium and kept until the medium forgets it;
// the host may answer from its saved copy (9004:5 under the bank access's
// name). It is never logged.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "CHBCIInternFile.h"
#include "CHBCIInternRDHMedium.h"
#include "CHBCIPINTANHelper.h"
#include "CHBCITAN2SchrittSegment.h"
#include "CHBCITAN2SchrittParameter.h"
#include "UHBCIInternRDHChipkarte.h"

class CHBCIPINTANBPD;

// Texts of "HBCIText".
namespace HBCIPINTANText {
inline constexpr int16_t kSavedSecretGroup = 9004;
inline constexpr int16_t kSavedPIN = 5;          // 9004:5
inline constexpr int16_t kPromptGroup = 9003;
inline constexpr int16_t kPINPrompt = 39;        // 9003:39
inline constexpr int16_t kTANListPrompt = 44;    // 9003:44
} // namespace HBCIPINTANText

// Two-step TAN (procedures 40 to 43) is active when the user chose a
// two-step procedure (its security function) and the bank's parameters,
// read through the installed CHBCITAN2SchrittLeser, offer it; the heads
// then carry profile version 2 and that function, and the TAN of the TAN
// step is asked with the bank's challenge (kind 27, the HHD data as second
// data), or for an index of a TAN list (kind 34, or the file's list).
//
// One-step PIN/TAN: security function 999.
inline constexpr int32_t kHBCIPINTANEinschritt = 999;
// PIN lengths when the bank gives none.
inline constexpr int32_t kHBCIPINDefaultMinLength = 1;
inline constexpr int32_t kHBCIPINDefaultMaxLength = 99;

// The label under which the PIN of an access is saved: bank code, ":" and
// user id.
CStr255_AC PINTANSavedPINName(const CKreditinstitutsCode& bankCode, const CStr255_AC& userID);
// Whether `message` holds a segment that needs a TAN by the bank's
// parameters (HKTAN always does).
bool PINTANMessageNeedsTAN(const CHBCINachricht& message, int32_t countryCode, const CKreditinstitutsCode& bankCode);
// Whether the bank's parameters ask a TAN for `segmentCode` (HKTAN always).
bool PINTANSegmentNeedsTAN(const CStr255_AC& segmentCode, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                           int32_t hbciVersion);

template <class MediumBase>
class CHBCIPINTANMedium : public MediumBase, public CHBCIPINTANHelper {
public:
    template <class... Args>
    explicit CHBCIPINTANMedium(Args&&... args) : MediumBase(std::forward<Args>(args)...)
    {
    }
    ~CHBCIPINTANMedium() override;

    // Base operations.
    void FillVerschluesselungsKopf(CHBCISegment& header) override;
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override;
    void CompleteSignaturKopf(CHBCISignatureHeader& header, int32_t hbciVersion,
                              const HBCIKopfZertifikat& zertifikat) override;
    void CompleteVerschluesselungsKopf(CHBCISegment& cryptHeader, int32_t hbciVersion,
                                       const HBCIKopfZertifikat& zertifikat) override;
    bool HasBankChiffrierSchluesselDaten() override;
    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override;
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override;
    // The PIN (and TAN) into the signature's end.
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    void FillPINTAN(CHBCISignature& signature) override;
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
    bool AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion) override;
    int32_t GetVerfahrenVersion(int32_t purpose, int32_t hbciVersion) override;
    void MakeNotVerified() override;
    void ResetSessionState() override;
    void DiscardSignature(CHBCISignature& signature) override;

    // CHBCIPINTANMediumQueries
    bool NeedsTANForSegment(const CStr255_AC& segmentCode, int32_t hbciVersion) const override;
    int32_t GetAvailableTANCount(int32_t hbciVersion) const override;
    void AddUsedTANs(int32_t count) override;

    // CHBCIPINTANHelper
    bool NeedsTAN(const CHBCINachricht& message) override;
    bool IsTwoStepActive(int32_t hbciVersion) override;
    bool IsTANProzess1(int32_t hbciVersion) override;
    bool IsTANProzess2(int32_t hbciVersion) override;
    int32_t GetSicherheitsfunktion(int32_t hbciVersion) override;
    CStr255_AC GetTANListennummer(int32_t hbciVersion, bool required) override;
    CStr255_AC GetTANMediumName(int32_t hbciVersion, bool required) override;
    CStr255_AC GetAuftragsreferenz() override;
    bool SetTANSegment(CHBCITAN2SchrittSegment* hktan, bool tanNeeded) override;
    CHBCITAN2SchrittSegment* GetTANSegment() override;
    bool IsLimitedToHKTANBelow5() const override;
    void SetPIN(const CSecureStr255_AC& pin) override;
    void ForgetPIN() override;

    // The user's two-step procedure (its security function; 0: none) and
    // TAN medium. Both are kept with the access's PIN/TAN alias in the
    // key-alias list, so that a medium made in a later run knows them
    // without asking again.
    void SetZweiSchrittSicherheitsfunktion(int32_t function);
    int32_t GetZweiSchrittSicherheitsfunktion() const;
    void SetTANMediumName(const CStr255_AC& name);

    bool HasPIN() const { return fPINKnown; }
    int32_t GetUsedTANCount() const { return fUsedTANs; }

protected:
    // The TAN for a message that needs one: asked, or taken from a list.
    // Throws the host's or the list's failure.
    virtual CSecureStr255_AC ObtainTAN(CHBCINachricht& message) = 0;
    // The TAN of the two-step answer's list index: asked by index (kind 34)
    // by default.
    virtual CSecureStr255_AC ObtainIndexedTAN(CHBCINachricht& message, const HBCITAN2SchrittVerfahren& verfahren,
                                              const HBCITAN2SchrittAntwort& antwort);
    // The number of the TAN list in use; none by default.
    virtual CStr255_AC GetOwnTANListennummer();
    // The TAN of a signature that will not be sent goes back where it came
    // from; nothing by default.
    virtual void ReturnTAN(const CSecureStr255_AC& tan);
    // How many TANs the medium holds; unbounded (asked each time) by default.
    virtual int32_t CountOwnTANs() const;
    // The PIN: the remembered one, else asked from the host.
    CSecureStr255_AC RequirePIN();

private:
    // The parameters of the chosen two-step procedure; false when two-step
    // is not active for the version.
    bool FindZweiSchritt(int32_t hbciVersion, HBCITAN2SchrittVerfahren& verfahren) const;
    // The bank's answer to the current TAN step; false without one.
    bool FindAntwort(HBCITAN2SchrittAntwort& antwort) const;
    CSecureStr255_AC ObtainTwoStepTAN(CHBCINachricht& message, const HBCITAN2SchrittVerfahren& verfahren);
    // Whether the message's signature carries a TAN: in the two-step process
    // only the TAN step's message does, whatever its orders need.
    bool CarriesTAN(const CHBCINachricht& message);

    CSecureStr255_AC fPIN;
    bool fPINKnown = false;
    int32_t fUsedTANs = 0;
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> fTANSegment;
    bool fTANNeeded = false;
    // Reads the stored choice once, before the fields are first used.
    void RestoreChoice() const;
    void StoreChoice() const;

    mutable int32_t fZweiSchrittFunktion = 0;
    mutable CStr255_AC fTANMediumName;
    mutable bool fChoiceRestored = false;
};

// The stored choice of two-step procedure and TAN medium of an access, as
// payload of its PIN/TAN alias (kind 40): the function as four bytes, most
// significant first, then the medium name as a short string. False when
// none is stored or the payload does not read as one.
bool ParsePINTANChoice(std::span<const uint8_t> payload, int32_t& function, CStr255_AC& mediumName);
std::vector<uint8_t> MakePINTANChoice(int32_t function, const CStr255_AC& mediumName);
bool LoadPINTANChoice(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                      int32_t& function, CStr255_AC& mediumName);
void StorePINTANChoice(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                       int32_t function, const CStr255_AC& mediumName);

extern template class CHBCIPINTANMedium<CHBCIInternRDHMedium>;
extern template class CHBCIPINTANMedium<CHBCIInternFile>;
extern template class CHBCIPINTANMedium<CHBCIInternRDHChipkarte>;
