/*
 * Puts one security medium in front of another. The slave class passes nearly every call unchanged
 * to a single master and runs only the certificate additions for message heads on itself. The copy
 * class uses that master as the old medium, adds a new one, and routes calls by flags for signing,
 * decryption and profile change. Generating a key works on the new medium and keeps a snapshot of
 * the result. Activation then sets each key's status once and, outside a profile change, moves
 * that side to the new medium; decrypting a message addressed to the new key can trigger the same
 * step.
 */
#include "CHBCIInternSlaveMedium.h"

#include "CException_AC.h"
#include "CHBCISignature.h"
#include "UHBCICryptEnvelope.h"

using Group = CHBCIInternSchluesselSegment::Group;

// The base gets country, bank, user and procedure from the caller, and nothing is read from the
// master or compared with it here. A null master is accepted at this point and only shows at the
// first forwarded call.
CHBCIInternSlaveMedium::CHBCIInternSlaveMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                               const CStr255_AC& userID, int16_t procedure,
                                               CHBCIInternSicherheitsMedium* master)
    : CHBCIInternSicherheitsMedium(countryCode, bankCode, userID, procedure), fMaster(master)
{
}

CHBCIInternSlaveMedium::~CHBCIInternSlaveMedium() = default;

// The forwarding methods all reach the master through here, so the null check sits in one place
// and none of them repeats it. Constness covers only the slave itself: a const slave still yields
// a master that can be changed.
CHBCIInternSicherheitsMedium& CHBCIInternSlaveMedium::Master() const
{
    if (!fMaster)
        ThrowACMemFullError();
    return *fMaster;
}

// The comparison runs between the master and the other medium. The argument is passed on as it is,
// so if it is itself a slave, the master receives that slave and not the medium behind it.
bool CHBCIInternSlaveMedium::IsSamePhysicalMedium(CHBCIInternSicherheitsMedium& other)
{
    return Master().IsSamePhysicalMedium(other);
}
// The raw pointer is the master's result, handed on untouched; whatever ownership rule the
// master's method has applies to the caller unchanged.
HBCISecByteBlock* CHBCIInternSlaveMedium::CreatePhysicalOfflineIdent() { return Master().CreatePhysicalOfflineIdent(); }
const HBCISecByteBlock* CHBCIInternSlaveMedium::GetPhysicalOfflineIdent() { return Master().GetPhysicalOfflineIdent(); }
CStr255_AC CHBCIInternSlaveMedium::GetKartenText1() { return Master().GetKartenText1(); }
CStr255_AC CHBCIInternSlaveMedium::GetKartenText2() { return Master().GetKartenText2(); }
void CHBCIInternSlaveMedium::SetKartenText1(const CStr255_AC& text) { Master().SetKartenText1(text); }
void CHBCIInternSlaveMedium::SetKartenText2(const CStr255_AC& text) { Master().SetKartenText2(text); }
CStr255_AC CHBCIInternSlaveMedium::GetKundenSystemID() { return Master().GetKundenSystemID(); }
void CHBCIInternSlaveMedium::SetKundenSystemID(const CStr255_AC& id) { Master().SetKundenSystemID(id); }
void CHBCIInternSlaveMedium::ResetKundenSystemID() { Master().ResetKundenSystemID(); }
void CHBCIInternSlaveMedium::FillVerschluesselungsKopf(CHBCISegment& header) { Master().FillVerschluesselungsKopf(header); }

void CHBCIInternSlaveMedium::FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t reference)
{
    Master().FillSignaturKopf(header, user, reference);
}

// The slave keeps no signature ID of its own, so slaves that share one master read, advance and
// overwrite the same one.
CStr255_AC CHBCIInternSlaveMedium::NextSignaturID() { return Master().NextSignaturID(); }
CStr255_AC CHBCIInternSlaveMedium::GetSignaturID() { return Master().GetSignaturID(); }
void CHBCIInternSlaveMedium::SetSignaturID(const CStr255_AC& id) { Master().SetSignaturID(id); }

void CHBCIInternSlaveMedium::EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                                              CRandomAccessStream_AC& output)
{
    Master().EncryptNachricht(header, parts, output);
}

void CHBCIInternSlaveMedium::DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                                              CRandomAccessStream_AC& encryptedData)
{
    Master().DecryptNachricht(header, output, encryptedData);
}

void CHBCIInternSlaveMedium::SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                                           int32_t length)
{
    Master().SignNachricht(signature, body, start, length);
}

void CHBCIInternSlaveMedium::FillPINTAN(CHBCISignature& signature) { Master().FillPINTAN(signature); }

bool CHBCIInternSlaveMedium::CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                                           int32_t end)
{
    return Master().CheckSignatur(signature, stream, start, end);
}

bool CHBCIInternSlaveMedium::CheckSignaturWithKey(CHBCISignature& signature, CRandomAccessStream_AC& stream,
                                                  int32_t start, int32_t end, const CHBCIPublicKey& publicKey)
{
    return Master().CheckSignaturWithKey(signature, stream, start, end, publicKey);
}

void CHBCIInternSlaveMedium::SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                                               const HBCIBankSchluesselDaten* signatureKey, bool resetSignature)
{
    Master().SetBankPublicKeys(encryptionKey, resetEncryption, signatureKey, resetSignature);
}

CSecureStr255_AC CHBCIInternSlaveMedium::AskPassword(int32_t minLength, int32_t maxLength, int32_t flag,
                                                     int32_t retryCounter)
{
    return Master().AskPassword(minLength, maxLength, flag, retryCounter);
}

void CHBCIInternSlaveMedium::AssertAccessible() { Master().AssertAccessible(); }
void CHBCIInternSlaveMedium::AssertAccessibleAndVerified() { Master().AssertAccessibleAndVerified(); }
bool CHBCIInternSlaveMedium::IsAccessible() { return Master().IsAccessible(); }
void CHBCIInternSlaveMedium::MakeAccessible() { Master().MakeAccessible(); }
bool CHBCIInternSlaveMedium::IsVerified() { return Master().IsVerified(); }
void CHBCIInternSlaveMedium::MakeVerified() { Master().MakeVerified(); }
void CHBCIInternSlaveMedium::MakeNotVerified() { Master().MakeNotVerified(); }
// Acts on the master's medium, not on this wrapper. The slave keeps its pointer afterwards, so
// later calls still go to the same master object.
void CHBCIInternSlaveMedium::DeleteMedium() { Master().DeleteMedium(); }

// This and the following getters return references obtained from the master, not to anything
// stored in the slave. A write through such a reference therefore changes what the master handed
// out.
CHBCISchluesselName& CHBCIInternSlaveMedium::GetKundenChiffrierSchluesselName()
{
    return Master().GetKundenChiffrierSchluesselName();
}
CHBCISchluesselName& CHBCIInternSlaveMedium::GetKundenSignierSchluesselName()
{
    return Master().GetKundenSignierSchluesselName();
}
CHBCISchluesselName& CHBCIInternSlaveMedium::GetNeuerKundenChiffrierSchluesselName()
{
    return Master().GetNeuerKundenChiffrierSchluesselName();
}
CHBCISchluesselName& CHBCIInternSlaveMedium::GetNeuerKundenSignierSchluesselName()
{
    return Master().GetNeuerKundenSignierSchluesselName();
}
CHBCISchluesselName& CHBCIInternSlaveMedium::GetBankChiffrierSchluesselName()
{
    return Master().GetBankChiffrierSchluesselName();
}
CHBCISchluesselName& CHBCIInternSlaveMedium::GetBankSignierSchluesselName()
{
    return Master().GetBankSignierSchluesselName();
}
CHBCIPublicKey& CHBCIInternSlaveMedium::GetKundenSignierSchluessel() { return Master().GetKundenSignierSchluessel(); }
CHBCIPublicKey& CHBCIInternSlaveMedium::GetKundenChiffrierSchluessel() { return Master().GetKundenChiffrierSchluessel(); }
CHBCIPublicKey& CHBCIInternSlaveMedium::GetNeuerKundenSignierSchluessel()
{
    return Master().GetNeuerKundenSignierSchluessel();
}
CHBCIPublicKey& CHBCIInternSlaveMedium::GetNeuerKundenChiffrierSchluessel()
{
    return Master().GetNeuerKundenChiffrierSchluessel();
}
CHBCIPublicKey& CHBCIInternSlaveMedium::GetKundenSignierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return Master().GetKundenSignierSchluesselWithModus(purpose, version);
}
CHBCIPublicKey& CHBCIInternSlaveMedium::GetKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return Master().GetKundenChiffrierSchluesselWithModus(purpose, version);
}
CHBCIPublicKey& CHBCIInternSlaveMedium::GetNeuerKundenSignierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return Master().GetNeuerKundenSignierSchluesselWithModus(purpose, version);
}
CHBCIPublicKey& CHBCIInternSlaveMedium::GetNeuerKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return Master().GetNeuerKundenChiffrierSchluesselWithModus(purpose, version);
}
CHBCIPublicKey& CHBCIInternSlaveMedium::GetBankSignierSchluessel() { return Master().GetBankSignierSchluessel(); }
CHBCIPublicKey& CHBCIInternSlaveMedium::GetBankChiffrierSchluessel() { return Master().GetBankChiffrierSchluessel(); }
CHBCISchluesselZertifikat& CHBCIInternSlaveMedium::GetSignierZertifikat() { return Master().GetSignierZertifikat(); }
CHBCISchluesselZertifikat& CHBCIInternSlaveMedium::GetChiffrierZertifikat() { return Master().GetChiffrierZertifikat(); }
bool CHBCIInternSlaveMedium::HasNeuerKundenSignierSchluessel() { return Master().HasNeuerKundenSignierSchluessel(); }
bool CHBCIInternSlaveMedium::HasNeuerKundenChiffrierSchluessel() { return Master().HasNeuerKundenChiffrierSchluessel(); }
void CHBCIInternSlaveMedium::GenerateKundenSignierSchluessel(int32_t version)
{
    Master().GenerateKundenSignierSchluessel(version);
}
void CHBCIInternSlaveMedium::GenerateKundenChiffrierSchluessel(int32_t version)
{
    Master().GenerateKundenChiffrierSchluessel(version);
}
void CHBCIInternSlaveMedium::ResetNeuerKundenSignierSchluessel() { Master().ResetNeuerKundenSignierSchluessel(); }
void CHBCIInternSlaveMedium::ResetNeuerKundenChiffrierSchluessel() { Master().ResetNeuerKundenChiffrierSchluessel(); }
void CHBCIInternSlaveMedium::ResetKundenSignierSchluessel() { Master().ResetKundenSignierSchluessel(); }
void CHBCIInternSlaveMedium::ResetKundenChiffrierSchluessel() { Master().ResetKundenChiffrierSchluessel(); }
void CHBCIInternSlaveMedium::ResetBankSignierSchluessel() { Master().ResetBankSignierSchluessel(); }
void CHBCIInternSlaveMedium::ResetBankChiffrierSchluessel() { Master().ResetBankChiffrierSchluessel(); }
void CHBCIInternSlaveMedium::ActivateNeuerKundenSignierSchluessel(int32_t status)
{
    Master().ActivateNeuerKundenSignierSchluessel(status);
}
void CHBCIInternSlaveMedium::ActivateNeuerKundenChiffrierSchluessel(int32_t status)
{
    Master().ActivateNeuerKundenChiffrierSchluessel(status);
}
void CHBCIInternSlaveMedium::FinishSchluesselAenderung() { Master().FinishSchluesselAenderung(); }
HBCISecByteBlock* CHBCIInternSlaveMedium::GetKundenSignierSchluesselHash(int32_t version)
{
    return Master().GetKundenSignierSchluesselHash(version);
}
HBCISecByteBlock* CHBCIInternSlaveMedium::GetNeuerKundenSignierSchluesselHash(int32_t version)
{
    return Master().GetNeuerKundenSignierSchluesselHash(version);
}
HBCISecByteBlock* CHBCIInternSlaveMedium::GetBankSchluesselHash(int32_t version)
{
    return Master().GetBankSchluesselHash(version);
}
bool CHBCIInternSlaveMedium::VerifyBankSchluesselHash(const HBCIBankSchluesselDaten* keyData, int32_t version,
                                                      bool flag)
{
    return Master().VerifyBankSchluesselHash(keyData, version, flag);
}
bool CHBCIInternSlaveMedium::AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t version)
{
    return Master().AcceptBankSchluessel(keyData, version);
}
CStr255_AC CHBCIInternSlaveMedium::GetVerfahrenText(int32_t purpose, int32_t version)
{
    return Master().GetVerfahrenText(purpose, version);
}
int32_t CHBCIInternSlaveMedium::GetVerfahrenVersion(int32_t purpose, int32_t version)
{
    return Master().GetVerfahrenVersion(purpose, version);
}
int32_t CHBCIInternSlaveMedium::GetOperationsmodus(int32_t purpose, unsigned char kind, int32_t version)
{
    return Master().GetOperationsmodus(purpose, kind, version);
}
int32_t CHBCIInternSlaveMedium::GetHashAlgorithmus(int32_t purpose, unsigned char kind, int32_t version)
{
    return Master().GetHashAlgorithmus(purpose, kind, version);
}

// Not forwarded: the inherited helper runs on this object, so virtual methods it calls resolve to
// the overrides of the slave or of the copy medium. The level flag is turned into a number, so
// level1 set gives 1 and otherwise 0.
void CHBCIInternSlaveMedium::CompleteSignaturKopf(CHBCISignatureHeader& header, int32_t hbciVersion,
                                                  const HBCIKopfZertifikat& zertifikat)
{
    AddSignaturZertifikat(header, hbciVersion, zertifikat.level1 ? 1 : 0, zertifikat.force);
}

void CHBCIInternSlaveMedium::CompleteVerschluesselungsKopf(CHBCISegment& cryptHeader, int32_t hbciVersion,
                                                           const HBCIKopfZertifikat& zertifikat)
{
    // The interface passes a general segment, but the helper needs the encryption header type. The
    // pointer form of the cast yields null on a mismatch, which lets the code raise its own error
    // instead of std::bad_cast.
    auto* header = dynamic_cast<CHBCICryptHeader*>(&cryptHeader);
    if (header == nullptr)
        ThrowACMemFullError();
    AddVerschluesselungsZertifikat(*header, hbciVersion, zertifikat.level1 ? 1 : 0, zertifikat.force);
}

// Turns the master's answer into a plain yes or no for callers that only want to know whether
// encryption to the bank is possible.
bool CHBCIInternSlaveMedium::HasBankChiffrierSchluesselDaten()
{
    // The master lookup is inside the try block as well, so a CException_AC raised while fetching
    // the master is handled like one raised by the query.
    try {
        return Master().HasBankChiffrierSchluessel();
    } catch (const CException_AC&) {
        // A failed query counts as "no key". Exceptions of other types are not caught here and
        // reach the caller.
        return false;
    }
}

// ---------------------------------------------------------------------------

CHBCIInternCopyRDHMedium::CHBCIInternCopyRDHMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                   const CStr255_AC& userID, int16_t procedure,
                                                   CHBCIInternSicherheitsMedium* oldMedium,
                                                   CHBCIInternSicherheitsMedium* newMedium, bool profileChange,
                                                   const CHBCISchluesselName& oldSignierName,
                                                   const CHBCISchluesselName& oldChiffrierName)
    : CHBCIInternSlaveMedium(countryCode, bankCode, userID, procedure, oldMedium),
      fNew(newMedium),
      fProfileChange(profileChange),
      fOldKeys(new CHBCIInternSchluesselSegment(1)),
      fNewKeys(new CHBCIInternSchluesselSegment(1))
{
    // Checked once here so that later code can dereference the new medium without testing it. The
    // base and the members are already built at this point, so the throw destroys them again in
    // the normal way.
    if (oldMedium == nullptr || newMedium == nullptr)
        ThrowACMemFullError();
    // Only the names are stored in this segment; its public keys are not filled. The name getters
    // answer from here while their side is still on the old medium, whatever names that medium
    // itself would report.
    fOldKeys->GetKey(CHBCIInternSchluesselSegment::kKundenSignier).fName = oldSignierName;
    fOldKeys->GetKey(CHBCIInternSchluesselSegment::kKundenChiffrier).fName = oldChiffrierName;
}

CHBCIInternCopyRDHMedium::~CHBCIInternCopyRDHMedium() = default;

// Chosen afresh on each call from the accessibility of the media, not from the signing and
// decryption flags. The head and the data of one message are filled by separate calls, so
// accessibility must not change between them if both are to come from the same medium.
CHBCIInternSicherheitsMedium& CHBCIInternCopyRDHMedium::Encrypting() const
{
    // The new medium steps in only when the old one cannot be reached and the new one can. The new
    // one is not even asked while the old one is accessible or during a profile change.
    if (!fProfileChange && !Old().IsAccessible() && fNew->IsAccessible())
        return *fNew;
    // Also the result when neither medium is accessible, so the error then comes from the old
    // medium.
    return Old();
}

// Picks the medium whose procedure data fits the purpose. The two head purposes follow the current
// flags, so the same purpose can give a different medium before and after activation.
CHBCIInternSicherheitsMedium& CHBCIInternCopyRDHMedium::ByPurpose(int32_t purpose) const
{
    switch (purpose) {
    // A key change is described by the new medium from the start, even while messages are still
    // signed on the old one.
    case HBCIVerfahrenZweck::kSchluesselAenderung: return *fNew;
    case HBCIVerfahrenZweck::kSignaturKopf: return Signing();
    case HBCIVerfahrenZweck::kVerschluesselungsKopf: return Decrypting();
    default: return Old();
    }
}

void CHBCIInternCopyRDHMedium::FillVerschluesselungsKopf(CHBCISegment& header)
{
    Encrypting().FillVerschluesselungsKopf(header);
}

void CHBCIInternCopyRDHMedium::EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                                                CRandomAccessStream_AC& output)
{
    Encrypting().EncryptNachricht(header, parts, output);
}

// Follows the encryption choice and not the signing flag, so bank signatures are still checked on
// the old medium after signing has moved, as long as that medium is accessible.
bool CHBCIInternCopyRDHMedium::CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                                             int32_t end)
{
    return Encrypting().CheckSignatur(signature, stream, start, end);
}

CStr255_AC CHBCIInternCopyRDHMedium::NextSignaturID()
{
    if (fSignatureOnOld)
        return Old().NextSignaturID();
    // The count is about to move on from "0", so a later SetSignaturID("0") is a real change again
    // and must not be skipped as a repeat.
    fSignaturIDZero = false;
    return fNew->NextSignaturID();
}

// Drawing the signature ID, filling the head and signing each look at the signing flag on their
// own. Activating the new signing key between these calls would split one signature across two
// media.
void CHBCIInternCopyRDHMedium::FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user,
                                                int32_t controlReference)
{
    Signing().FillSignaturKopf(header, user, controlReference);
}

CStr255_AC CHBCIInternCopyRDHMedium::GetSignaturID()
{
    return Signing().GetSignaturID();
}

void CHBCIInternCopyRDHMedium::SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                                             int32_t length)
{
    Signing().SignNachricht(signature, body, start, length);
}

void CHBCIInternCopyRDHMedium::FillPINTAN(CHBCISignature& signature)
{
    Signing().FillPINTAN(signature);
}

// Can differ from the name getter in its source: before the switch the key comes from the old
// medium itself, while the name comes from the copy stored by the constructor.
CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetKundenSignierSchluessel()
{
    return Signing().GetKundenSignierSchluessel();
}

CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetKundenSignierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return Signing().GetKundenSignierSchluesselWithModus(purpose, version);
}

CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return Signing().GetKundenChiffrierSchluesselWithModus(purpose, version);
}

CHBCISchluesselZertifikat& CHBCIInternCopyRDHMedium::GetSignierZertifikat()
{
    return Signing().GetSignierZertifikat();
}

int32_t CHBCIInternCopyRDHMedium::GetHashAlgorithmus(int32_t purpose, unsigned char kind, int32_t version)
{
    return Signing().GetHashAlgorithmus(purpose, kind, version);
}

// While signing is on the old medium, values pass straight through and the zero flag is not
// touched. On the new medium, "0" is forwarded, a second "0" is dropped, and after "5" or a call
// of NextSignaturID a "0" is forwarded again.
void CHBCIInternCopyRDHMedium::SetSignaturID(const CStr255_AC& signaturID)
{
    if (fSignatureOnOld) {
        Old().SetSignaturID(signaturID);
        return;
    }
    // The new medium starts its count once; a repeated "0" would restart it.
    const bool zero = CStr255_AC::CompareCString(signaturID, "0") == 0;
    if (zero && fSignaturIDZero)
        return;
    fSignaturIDZero = zero;
    fNew->SetSignaturID(signaturID);
}

// Decides by the key name in the head which medium can open the message, and switches to the new
// medium on the first message encrypted for the new key. That way the switch happens even if no
// activation call came before.
void CHBCIInternCopyRDHMedium::DecryptNachricht(CHBCISegment& segment, CRandomAccessStream_AC& output,
                                                CRandomAccessStream_AC& encryptedData)
{
    // Once switched there is no way back: the key name is no longer compared and the old medium is
    // not tried.
    if (!fDecryptionOnOld) {
        fNew->DecryptNachricht(segment, output, encryptedData);
        return;
    }
    // A segment of another type gives null and is then treated as a message for the old key.
    auto* header = dynamic_cast<CHBCICryptHeader*>(&segment);
    bool forNewKey = false;
    try {
        // This comparison has to precede the activation below, because the reset there ends the
        // snapshot and the name getter would then ask the new medium instead.
        forNewKey = header != nullptr && header->fSchluesselName.IsEqual(GetNeuerKundenChiffrierSchluesselName());
    } catch (const CException_AC&) {
        // Failing to get or compare the new key's name does not fail the decryption; the message
        // simply goes to the old medium.
        forNewKey = false;
    }
    if (!forNewKey) {
        Old().DecryptNachricht(segment, output, encryptedData);
        return;
    }
    // Skipped when the status was already set, for example by the activation of the signing key,
    // which covers the encryption key too.
    if (!fEncryptionStatusSet) {
        // If the signing key's status is still open, this call also sets that one to 5 and resets
        // the new signing key. Signing itself stays on the old medium until
        // ActivateNeuerKundenSignierSchluessel is called.
        ActivateNeuerKundenChiffrierSchluessel(5);
        ResetNeuerKundenChiffrierSchluessel();
    }
    fNew->DecryptNachricht(segment, output, encryptedData);
    // Reached only if the new medium decrypted without an exception. In a profile change this is
    // the only place that moves decryption, because the activation leaves the flag alone there.
    fDecryptionOnOld = false;
}

CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetKundenChiffrierSchluessel()
{
    return Decrypting().GetKundenChiffrierSchluessel();
}

// The reference points into this object's own key segment before the switch and comes from the new
// medium after it, so a reference fetched earlier does not follow the change.
CHBCISchluesselName& CHBCIInternCopyRDHMedium::GetKundenSignierSchluesselName()
{
    if (fSignatureOnOld)
        return fOldKeys->GetKey(CHBCIInternSchluesselSegment::kKundenSignier).fName;
    return fNew->GetKundenSignierSchluesselName();
}

CHBCISchluesselName& CHBCIInternCopyRDHMedium::GetKundenChiffrierSchluesselName()
{
    if (fDecryptionOnOld)
        return fOldKeys->GetKey(CHBCIInternSchluesselSegment::kKundenChiffrier).fName;
    return fNew->GetKundenChiffrierSchluesselName();
}

// From generation until reset the name comes from the snapshot; outside that span the new medium
// is asked. Callers can so keep reading the key just generated without going back to the medium.
CHBCISchluesselName& CHBCIInternCopyRDHMedium::GetNeuerKundenSignierSchluesselName()
{
    if (fNewSignatureSnapshot)
        return fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier).fName;
    return fNew->GetNeuerKundenSignierSchluesselName();
}

CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetNeuerKundenSignierSchluessel()
{
    if (fNewSignatureSnapshot)
        return fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier).fPublicKey;
    return fNew->GetNeuerKundenSignierSchluessel();
}

CHBCISchluesselName& CHBCIInternCopyRDHMedium::GetNeuerKundenChiffrierSchluesselName()
{
    if (fNewEncryptionSnapshot)
        return fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier).fName;
    return fNew->GetNeuerKundenChiffrierSchluesselName();
}

CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetNeuerKundenChiffrierSchluessel()
{
    if (fNewEncryptionSnapshot)
        return fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier).fPublicKey;
    return fNew->GetNeuerKundenChiffrierSchluessel();
}

// Without a snapshot the new medium does everything. With one, only the operation mode is taken
// from the medium and written into the stored key.
CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetNeuerKundenSignierSchluesselWithModus(int32_t purpose, int32_t version)
{
    if (!fNewSignatureSnapshot)
        return fNew->GetNeuerKundenSignierSchluesselWithModus(purpose, version);
    CHBCIPublicKey& key = fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier).fPublicKey;
    // This changes the shared snapshot, not a copy. Two calls with different purposes return the
    // same object, and the mode of the later call is then seen through both references.
    key.fOperationsmodus.SetValue(fNew->GetOperationsmodus(purpose, 'S', version));
    return key;
}

// Works as for the signing key but asks for the mode with the kind 'V' instead of 'S'.
CHBCIPublicKey& CHBCIInternCopyRDHMedium::GetNeuerKundenChiffrierSchluesselWithModus(int32_t purpose,
                                                                                     int32_t version)
{
    if (!fNewEncryptionSnapshot)
        return fNew->GetNeuerKundenChiffrierSchluesselWithModus(purpose, version);
    CHBCIPublicKey& key = fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier).fPublicKey;
    key.fOperationsmodus.SetValue(fNew->GetOperationsmodus(purpose, 'V', version));
    return key;
}

// Asks the medium and not the snapshot flag, since the flag only says where the getters read from,
// not whether the medium holds a new key.
bool CHBCIInternCopyRDHMedium::HasNeuerKundenSignierSchluessel()
{
    return fNew->HasNeuerKundenSignierSchluessel();
}

bool CHBCIInternCopyRDHMedium::HasNeuerKundenChiffrierSchluessel()
{
    return fNew->HasNeuerKundenChiffrierSchluessel();
}

CStr255_AC CHBCIInternCopyRDHMedium::GetVerfahrenText(int32_t purpose, int32_t version)
{
    return ByPurpose(purpose).GetVerfahrenText(purpose, version);
}

int32_t CHBCIInternCopyRDHMedium::GetVerfahrenVersion(int32_t purpose, int32_t version)
{
    return ByPurpose(purpose).GetVerfahrenVersion(purpose, version);
}

// Does not use ByPurpose: purpose 4 goes to the new medium and all other values follow the signing
// flag, so the head for encryption is not treated separately here.
int32_t CHBCIInternCopyRDHMedium::GetOperationsmodus(int32_t purpose, unsigned char kind, int32_t version)
{
    return (purpose == 4 ? *fNew : Signing()).GetOperationsmodus(purpose, kind, version);
}

// Deliberately empty overrides: the inherited versions would forward to the master and so reset
// the customer keys of the old medium, which still signs and decrypts until the switch.
void CHBCIInternCopyRDHMedium::ResetKundenSignierSchluessel() {}
void CHBCIInternCopyRDHMedium::ResetKundenChiffrierSchluessel() {}

void CHBCIInternCopyRDHMedium::GenerateKundenSignierSchluessel(int32_t hbciVersion)
{
    int32_t version = 0;
    int32_t number = 0;
    // In a profile change the new medium determines the next version and number by itself.
    // Otherwise the method inherited by this object does it, and its virtual calls go through the
    // overrides here.
    if (fProfileChange)
        fNew->GetNextKundenSignierSchluesselNummer(version, number, hbciVersion);
    else
        GetNextKundenSignierSchluesselNummer(version, number, hbciVersion);
    fNew->CreateKundenSignierSchluessel(version, number);
    // A freshly made key has not been reset yet. If the flag stayed set from an earlier round, the
    // next reset would return at once and leave the key and its snapshot in place.
    fSignatureResetDone = false;
    // Must follow the creation, since it reads the finished key back from the new medium.
    SnapshotNeuerSignierSchluessel();
}

// Same sequence as for the signing key: find the number, create, allow a reset again, take the
// snapshot. The two keys are independent here and can be generated in either order.
void CHBCIInternCopyRDHMedium::GenerateKundenChiffrierSchluessel(int32_t hbciVersion)
{
    int32_t version = 0;
    int32_t number = 0;
    if (fProfileChange)
        fNew->GetNextKundenChiffrierSchluesselNummer(version, number, hbciVersion);
    else
        GetNextKundenChiffrierSchluesselNummer(version, number, hbciVersion);
    fNew->CreateKundenChiffrierSchluessel(version, number);
    fEncryptionResetDone = false;
    SnapshotNeuerChiffrierSchluessel();
}

void CHBCIInternCopyRDHMedium::SnapshotNeuerSignierSchluessel()
{
    CHBCIInternSchluessel& key = fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier);
    // Read directly from the new medium and not through this object's getter, which would return
    // the previous snapshot when a key is generated a second time.
    key.fPublicKey = fNew->GetNeuerKundenSignierSchluessel();
    key.fName = fNew->GetNeuerKundenSignierSchluesselName();
    // Set last, so that if one of the copies throws during a first snapshot, the getters keep
    // asking the new medium and never see a half-filled entry.
    fNewSignatureSnapshot = true;
}

void CHBCIInternCopyRDHMedium::SnapshotNeuerChiffrierSchluessel()
{
    CHBCIInternSchluessel& key = fNewKeys->GetKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier);
    key.fPublicKey = fNew->GetNeuerKundenChiffrierSchluessel();
    key.fName = fNew->GetNeuerKundenChiffrierSchluesselName();
    fNewEncryptionSnapshot = true;
}

// Runs once per generated key. Activating the encryption key may already have reset the signing
// key; a separate reset that follows then does nothing.
void CHBCIInternCopyRDHMedium::ResetNeuerKundenSignierSchluessel()
{
    if (fSignatureResetDone)
        return;
    fNew->ResetNeuerKundenSignierSchluessel();
    // From here the getters stop using the stored copy and ask the new medium again.
    fNewSignatureSnapshot = false;
    fSignatureResetDone = true;
}

void CHBCIInternCopyRDHMedium::ResetNeuerKundenChiffrierSchluessel()
{
    if (fEncryptionResetDone)
        return;
    fNew->ResetNeuerKundenChiffrierSchluessel();
    fNewEncryptionSnapshot = false;
    fEncryptionResetDone = true;
}

// The first status wins. After a successful call with 5, a later call with another value returns
// without reaching the medium, and nothing in this class clears the flag.
void CHBCIInternCopyRDHMedium::SetNeuerSignierStatusOnce(int32_t status)
{
    if (fSignatureStatusSet)
        return;
    fNew->ActivateNeuerKundenSignierSchluessel(status);
    // The flag is set only after the medium accepted the status, so a call that throws can be
    // repeated.
    fSignatureStatusSet = true;
}

void CHBCIInternCopyRDHMedium::SetNeuerChiffrierStatusOnce(int32_t status)
{
    if (fEncryptionStatusSet)
        return;
    fNew->ActivateNeuerKundenChiffrierSchluessel(status);
    fEncryptionStatusSet = true;
}

// Both keys end up with a status, whichever is activated first. Activating the signing key first
// gives the encryption key the same status and resets it; a later activation of the encryption key
// then only moves decryption.
void CHBCIInternCopyRDHMedium::ActivateNeuerKundenSignierSchluessel(int32_t status)
{
    SetNeuerSignierStatusOnce(status);
    // Stands outside the once-only check on purpose of the sequence: if the status was already set
    // from the encryption side, this call must still move signing. In a profile change signing
    // stays on the old medium.
    if (!fProfileChange)
        fSignatureOnOld = false;
    if (!fEncryptionStatusSet) {
        SetNeuerChiffrierStatusOnce(status);
        // Goes through this class's own reset so that the snapshot is dropped and the reset is
        // recorded, which a direct call on the new medium would not do.
        ResetNeuerKundenChiffrierSchluessel();
    }
}

void CHBCIInternCopyRDHMedium::ActivateNeuerKundenChiffrierSchluessel(int32_t status)
{
    SetNeuerChiffrierStatusOnce(status);
    // Comes after the status call, so if that throws, decryption remains on the old medium.
    if (!fProfileChange)
        fDecryptionOnOld = false;
    if (!fSignatureStatusSet) {
        // Calls the status helper and not the full activation of the signing key, so the signing
        // flag does not change here.
        SetNeuerSignierStatusOnce(status);
        ResetNeuerKundenSignierSchluessel();
        if (!fSignatureOnOld)
            SetSignaturID(CStr255_AC("1"));
    }
}
