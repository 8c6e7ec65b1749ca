/*
 * Serves an RDH access whose customer keys sit on a card with a signature application and a
 * notepad. AssertBankverbindung searches the notepad for the record of the access and keeps its
 * number and contents; key names and states come from that copy, while public keys and
 * certificates are read on first use and cached per slot. Signing and deciphering go through
 * AssertAccessibleAndVerified first, which binds the card and checks that it offers the
 * procedure's signature algorithm. The bank's keys live in this object and start as placeholders.
 * A hook lets the kernel complete key numbers in the record after a synchronisation.
 */
#include "UHBCIInternRDHSECCOSChipkarte.h"

#include <array>

#include "CException_AC.h"
#include "CHBCISignature.h"
#include "KernelEntry.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCICryptRDH.h"
#include "UHBCIKernel.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCardAppSign.h"

using namespace HBCIElementArgs;

namespace {

constexpr const char* kUnitRDHSECCOSChipkarte = "VODARUR/UHBCIInternRDHSECCOSChipkarte";
// Raised when the notepad has no usable record for the access.
constexpr int32_t kWrongCardRDHSECCOSChipkarte = -32593;
// Ends the record search in AssertBankverbindung instead of failing it.
constexpr int32_t kRecordBeyondLast = -32561;
// Marks an absent key number or version. Both absent means no key; an absent number with a known
// version is a key still to be completed by AfterSynchronisation.
constexpr int32_t kNoKeyRDHSECCOSChipkarte = CSchluesselInfo::kNone;
// The certificate type of the key-certificate group: X.509.
constexpr int32_t kX509 = 3;
// The algorithm references of template A1: PKCS #1 v1.5 and PSS signatures.
constexpr uint8_t kAlgorithmPKCS1 = 0x05;
constexpr uint8_t kAlgorithmPSS = 0x46;
// The codes GetSecurityProfiles tries, in this order. Each one still has to pass
// AddSecurityProfileChecked, so the list is an upper bound on what a card is offered for.
constexpr std::array<int16_t, 8> kSECCOSCodes = {203, 205, 206, 207, 208, 209, 227, 229};

// The signature key's public part. The decipher key is read from here too, unless the card uses
// the variant file below.
constexpr uint16_t kSignierFile = 0x0E02;
constexpr uint16_t kChiffrierVariantFile = 0x0E03;
constexpr uint16_t kDFile = 0x0E04;

// Indexed by KeySlot, so its order must follow that of the slots, just like kTemplateOfSlot in
// Certificate.
constexpr unsigned char kKindOfSlot[] = {'S', 'V', 'D'};

// A code not named here is tested against PKCS #1 v1.5 by CardSupportsProcedure, so a further PSS
// procedure has to be added here as well as to kSECCOSCodes.
bool UsesPSS(int16_t procedure)
{
    return procedure == 207 || procedure == 209 || procedure == 227 || procedure == 229;
}

bool HasAlgorithm(CHBCISmartCardAppSign& app, uint8_t algorithm)
{
    try {
        return HasTemplateWithAlgorithm(app, "A1__", algorithm);
    } catch (const CException_AC& failure) {
        // A template A1 without its algorithm offers none.
        if (failure.GetError() == ACErr::kMemFull)
            return false;
        // Other failures go on to the caller, so a failed read is not taken for a card that lacks
        // the algorithm.
        throw;
    }
}

// Eight random bytes of the card.
HBCISecByteBlock CardRandom(CHBCISmartCardAppSign& app)
{
    const std::unique_ptr<HBCISecByteBlock> challenge = app.GetCardChallenge();
    // The length must be exact: CreateSessionKey joins these blocks without checking the total,
    // and a short one would give a short message key.
    if (!challenge || challenge->size() != 8)
        ThrowACError(-32563);
    return *challenge;
}

} // namespace

CHBCIInternRDHSECCOSChipkarte::CHBCIInternRDHSECCOSChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                             const CStr255_AC& userID, int16_t procedure)
    : CHBCIInternRDHMedium(countryCode, bankCode, userID, procedure),
      CHBCIInternSmartCardHelperNotepad(countryCode, bankCode, userID),
      fBankNamen{{nullptr, kDEG, kMandatory}, {nullptr, kDEG, kMandatory}},
      fBankSchluessel{{nullptr, HBCISyntax::kTypeNestedGroup, kOptional},
                      {nullptr, HBCISyntax::kTypeNestedGroup, kOptional}}
{
    // With both placeholders set, the bank key names can be asked for at once, while the key
    // getters raise kBankSchluesselMissing until SetBankPublicKeys has delivered a key.
    SetBankPlaceholder(false);
    SetBankPlaceholder(true);
}

CHBCIInternRDHSECCOSChipkarte::~CHBCIInternRDHSECCOSChipkarte() = default;

// The caller takes ownership of the new medium.
CHBCIInternSicherheitsMedium* CHBCIInternRDHSECCOSChipkarte::Create(int32_t countryCode,
                                                                    const CKreditinstitutsCode& bankCode,
                                                                    const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternRDHSECCOSChipkarte(countryCode, bankCode, userID, procedure);
}

// ---- binding -----------------------------------------------------------------

void CHBCIInternRDHSECCOSChipkarte::AssertBankverbindung(CHBCISmartCardApp& app)
{
    auto* notepad = dynamic_cast<CHBCISmartCardAppNotepad*>(&app);
    if (notepad == nullptr)
        THROW_AC_ERROR(-32587);
    const auto readerClass = static_cast<int16_t>(GetReaderClass());
    CardBankVerbindung access;
    access.countryCode = GetCountryCode();
    // The notepad access holds the bank code as a number. Base 10 is given explicitly, so a
    // leading zero is dropped and not read as octal: "07050000" becomes 7050000.
    access.bankCode = static_cast<int32_t>(std::strtol(std::string(GetBankCode().View()).c_str(), nullptr, 10));
    access.userID = GetUserID();
    PrepareNotepadPIN(*notepad, readerClass, &access);
    // Records count from 1, which leaves 0 free to mean "not bound" in fRecord.
    for (int record = 1; record <= CHBCISmartCardAppNotepad::kLastRecord; ++record) {
        CardBankVerbindung verbindung;
        NotepadRecordValues values;
        bool empty = false;
        bool invalid = false;
        try {
            ReadBankverbindung(*notepad, readerClass, static_cast<uint8_t>(record), verbindung, values, empty,
                               invalid);
        } catch (const CException_AC& failure) {
            // A notepad may end before kLastRecord. The search then stops and the access counts as
            // not found; any other error is passed on.
            if (failure.GetError() == kRecordBeyondLast)
                break;
            throw;
        }
        // The first matching record wins; a later duplicate of the access is not looked at.
        if (empty || invalid || !TestBankverbindung(verbindung))
            continue;
        // Number and contents are set together because ChangeZugang and AfterSynchronisation write
        // a changed copy of these contents back to this record number.
        fRecord = static_cast<uint8_t>(record);
        fVerbindung = verbindung;
        fValues = values;
        // The cached objects may stem from a card bound earlier, so they are dropped and read
        // again on demand.
        for (int slot = 0; slot < kSlotCount; ++slot) {
            fKundenNamen[slot].reset();
            fKundenSchluessel[slot].reset();
            fZertifikate[slot].reset();
        }
        return;
    }
    KernelLogLine("CHBCIInternRDHSECCOSChipkarte::AssertBankverbindung: no record of the access");
    THROW_AC_ERROR(kWrongCardRDHSECCOSChipkarte);
}

void CHBCIInternRDHSECCOSChipkarte::BindCard()
{
    // A card whose binding was dropped is bound again through the helper.
    if (fRecord == 0)
        RemoveSmartCard();
    // BindCard stops here without testing the procedure, which AddSecurityProfileChecked relies on
    // when it asks about codes other than the medium's own.
    _AssertAccessibleAndVerified();
}

void CHBCIInternRDHSECCOSChipkarte::AssertAccessibleAndVerified()
{
    // Binding comes first, since the algorithm test reads template A1 from the card's signature
    // application.
    BindCard();
    if (!CardSupportsProcedure(GetSicherheitsverfahren()))
        THROW_AC_ERROR(HBCIMediumErr::kProcedureNotAllowed);
}

void CHBCIInternRDHSECCOSChipkarte::MakeNotVerified()
{
    // With the number at 0 the next BindCard removes the card and starts over. fVerbindung and
    // fValues keep their old contents until then, so they must be read only after a successful
    // bind.
    fRecord = 0;
    _MakeNotVerified();
    RemoveSmartCard();
}

CHBCISmartCardAppSign& CHBCIInternRDHSECCOSChipkarte::GetSignApp()
{
    // The cast of a null pointer is null as well, so a missing application and one of another type
    // both end in -32587.
    auto* app = dynamic_cast<CHBCISmartCardAppSign*>(GetSmartCard().GetApplication(MakeAIDName(CardAID::kSignature)));
    if (app == nullptr)
        THROW_AC_ERROR(-32587);
    return *app;
}

bool CHBCIInternRDHSECCOSChipkarte::CardSupportsProcedure(int16_t procedure)
{
    CHBCISmartCardAppSign& app = GetSignApp();
    // Procedure 20 is content with either signature algorithm; the other codes need exactly the
    // one UsesPSS assigns to them. A card with only PKCS #1 v1.5 thus passes for 20 and 203 but
    // not for 207.
    if (procedure == 20)
        return HasAlgorithm(app, kAlgorithmPKCS1) || HasAlgorithm(app, kAlgorithmPSS);
    return HasAlgorithm(app, UsesPSS(procedure) ? kAlgorithmPSS : kAlgorithmPKCS1);
}

void CHBCIInternRDHSECCOSChipkarte::SetRDHVersion(int16_t version)
{
    CHBCIInternSicherheitsMedium::SetRDHVersion(version);
    _SetMediumChangeState(version);
}

// ---- signing and message keys ----------------------------------------------------

void CHBCIInternRDHSECCOSChipkarte::SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body,
                                                  int32_t start, int32_t length)
{
    AssertAccessibleAndVerified();
    CHBCISignatureHeader* header = signature.GetSignatureHeader();
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    // Checked before anything is hashed or signed, as the result needs both segments.
    if (header == nullptr || footer == nullptr)
        ThrowACMemFullError();
    // The hash is computed on the host and the card signs only the hash. ComputeSignatureHash
    // takes an end position, not a length: start 100 and length 50 give the range 100 to 150.
    const std::unique_ptr<HBCISecByteBlock> hash(ComputeSignatureHash(signature, body, start, start + length));
    // Mode and hash code come from the signature header, so the signature made matches what the
    // message announces to its receiver.
    const int32_t mode = header->fSignaturalgorithmus.fOperationsmodus.GetValue();
    const int32_t hashCode = RSAHashCode(header->fHashalgorithmus.fAlgorithmus.GetValue());
    // The footer takes over the block released here.
    footer->fValidierungsresultat.SetBlock(GetSignApp().SignHash(*hash, mode, hashCode).release());
    // Footer and header must carry the same control reference, which ties the two together.
    footer->fSicherheitskontrollReferenz.SetValue(header->fSicherheitskontrollReferenz.GetValue());
}

void CHBCIInternRDHSECCOSChipkarte::DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                                                     CRandomAccessStream_AC& encryptedData)
{
    // A missing or unsuitable card fails here, before the base class touches the streams.
    AssertAccessibleAndVerified();
    CHBCIInternRDHMedium::DecryptNachricht(header, output, encryptedData);
}

HBCISecByteBlock* CHBCIInternRDHSECCOSChipkarte::CreateSessionKey(int32_t algorithm)
{
    // The algorithm is checked before the card is touched.
    if (algorithm != 13 && algorithm != 14)
        ThrowACError(ACErr::kBadLength);
    AssertAccessibleAndVerified();
    CHBCISmartCardAppSign& app = GetSignApp();
    if (algorithm == 14) {
        auto key = std::make_unique<HBCISecByteBlock>();
        // Four challenges of eight bytes give the 32-byte key of algorithm 14.
        for (int part = 0; part < 4; ++part)
            key->AppendBlock(CardRandom(app));
        return key.release();
    }
    // DrawDESSessionKey receives a source of random blocks, not one finished block, so it can draw
    // again whenever it needs more. The caller owns the returned key, as in the branch above.
    return new HBCISecByteBlock(DrawDESSessionKey([&app] { return CardRandom(app); }));
}

HBCISecByteBlock* CHBCIInternRDHSECCOSChipkarte::DecipherSessionKey(int32_t algorithm, int32_t mode,
                                                                    const HBCISecByteBlock& cryptogram)
{
    AssertAccessibleAndVerified();
    // This stays outside the try block, so an error of the card itself keeps its own code and only
    // an unusable plain text becomes -32001.
    const std::unique_ptr<HBCISecByteBlock> plain = GetSignApp().Decrypt(cryptogram);
    if (!plain)
        ThrowACMemFullError();
    try {
        return SessionKeyFromPlainRDH(algorithm, mode, *plain);
    } catch (const CException_AC&) {
        // A block that holds no message key of the mode: deciphered with
        // another key, or damaged.
        THROW_AC_ERROR(-32001);
    }
}

// ---- keys ----------------------------------------------------------------------

int32_t CHBCIInternRDHSECCOSChipkarte::KeyState(KeySlot slot)
{
    AssertAccessibleAndVerified();
    const CSchluesselInfo& info = fValues.keys[slot];
    // 0 is no key, 1 a key whose version is known but whose number is absent, 2 a key with a
    // number, even if its version is absent.
    if (info.fNummer == kNoKeyRDHSECCOSChipkarte && info.fVersion == kNoKeyRDHSECCOSChipkarte)
        return 0;
    return info.fNummer == kNoKeyRDHSECCOSChipkarte ? 1 : 2;
}

CHBCISchluesselName& CHBCIInternRDHSECCOSChipkarte::CustomerKeyName(KeySlot slot)
{
    AssertAccessibleAndVerified();
    const CSchluesselInfo& info = fValues.keys[slot];
    // Only a wholly absent key is refused. A key in state 1 still gets a name, with kNone as its
    // number.
    if (info.fNummer == kNoKeyRDHSECCOSChipkarte && info.fVersion == kNoKeyRDHSECCOSChipkarte)
        THROW_AC_ERROR(HBCIMediumErr::kKundenSchluesselMissing);
    // Built once from the record copy and then kept. The returned reference ends when the slot is
    // reset, on a new binding, by ResetCustomerKey or by AfterSynchronisation.
    if (!fKundenNamen[slot])
        fKundenNamen[slot] = std::make_unique<CHBCISchluesselName>(
            nullptr, kDEG, kMandatory, GetCountryCode(), GetBankCode().Pascal(), GetUserID().Pascal(),
            kKindOfSlot[slot], info.fNummer, info.fVersion);
    return *fKundenNamen[slot];
}

CHBCISchluesselName& CHBCIInternRDHSECCOSChipkarte::GetKundenSignierSchluesselName()
{
    return CustomerKeyName(kSignier);
}

CHBCISchluesselName& CHBCIInternRDHSECCOSChipkarte::GetKundenChiffrierSchluesselName()
{
    return CustomerKeyName(kChiffrier);
}

CHBCISchluesselName& CHBCIInternRDHSECCOSChipkarte::GetKundenDSchluesselName()
{
    return CustomerKeyName(kD);
}

CHBCIPublicKey& CHBCIInternRDHSECCOSChipkarte::CustomerKey(KeySlot slot)
{
    AssertAccessibleAndVerified();
    if (!fKundenSchluessel[slot]) {
        CHBCISmartCardAppSign& app = GetSignApp();
        // Signature and decipher key share one file by default; only the decipher key can move to
        // the variant file, and the D key has its own.
        uint16_t file = slot == kD ? kDFile : kSignierFile;
        if (slot == kChiffrier && UsesDecipherKeyVariant(app))
            file = kChiffrierVariantFile;
        auto key = std::make_unique<CHBCIPublicKey>(nullptr, HBCISyntax::kTypeNestedGroup, kOptional);
        app.ReadPublicKey(file, *key);
        // The usage is set by slot: "5" for the decipher key, "6" for the signature and the D key.
        // IsSameBankSchluessel tells bank keys apart by the same field.
        key->fVerwendung.SetValue(CStr255_AC(slot == kChiffrier ? "5" : "6"));
        // Stored only after a complete read, so a failed one leaves the slot empty and the next
        // call tries again.
        fKundenSchluessel[slot] = std::move(key);
    }
    return *fKundenSchluessel[slot];
}

CHBCIPublicKey& CHBCIInternRDHSECCOSChipkarte::GetKundenSignierSchluessel()
{
    return CustomerKey(kSignier);
}

CHBCIPublicKey& CHBCIInternRDHSECCOSChipkarte::GetKundenChiffrierSchluessel()
{
    return CustomerKey(kChiffrier);
}

CHBCIPublicKey& CHBCIInternRDHSECCOSChipkarte::GetKundenDSchluessel()
{
    return CustomerKey(kD);
}

void CHBCIInternRDHSECCOSChipkarte::ResetCustomerKey(KeySlot slot)
{
    // Only the cached objects go. The card, the record copy and thus KeyState stay as they are,
    // and the next access builds the name and key anew.
    fKundenNamen[slot].reset();
    fKundenSchluessel[slot].reset();
}

void CHBCIInternRDHSECCOSChipkarte::ResetKundenSignierSchluessel()
{
    ResetCustomerKey(kSignier);
}

void CHBCIInternRDHSECCOSChipkarte::ResetKundenChiffrierSchluessel()
{
    ResetCustomerKey(kChiffrier);
}

CHBCISchluesselZertifikat& CHBCIInternRDHSECCOSChipkarte::Certificate(KeySlot slot)
{
    AssertAccessibleAndVerified();
    // An empty certificate is cached too, so a card without one is not asked again until the next
    // binding.
    if (!fZertifikate[slot]) {
        static constexpr CHBCISmartCardAppSign::Template kTemplateOfSlot[] = {
            CHBCISmartCardAppSign::kA1, CHBCISmartCardAppSign::kAA, CHBCISmartCardAppSign::kA4};
        auto certificate = std::make_unique<CHBCISchluesselZertifikat>(nullptr, kDEG, kOptional);
        if (const HBCISecByteBlock* bytes = GetCertificate(GetSignApp(), kTemplateOfSlot[slot])) {
            certificate->fTyp.SetValue(kX509);
            // The bytes are copied, so the cached certificate does not depend on the block
            // GetCertificate points to.
            certificate->fInhalt.SetBlock(new HBCISecByteBlock(*bytes));
        }
        fZertifikate[slot] = std::move(certificate);
    }
    return *fZertifikate[slot];
}

CHBCISchluesselZertifikat& CHBCIInternRDHSECCOSChipkarte::GetSignierZertifikat()
{
    return Certificate(kSignier);
}

CHBCISchluesselZertifikat& CHBCIInternRDHSECCOSChipkarte::GetChiffrierZertifikat()
{
    return Certificate(kChiffrier);
}

CHBCISchluesselZertifikat& CHBCIInternRDHSECCOSChipkarte::GetDZertifikat()
{
    return Certificate(kD);
}

HBCISecByteBlock* CHBCIInternRDHSECCOSChipkarte::GetKundenSignierSchluesselHash(int32_t hbciVersion)
{
    return ComputePublicKeyHashRDH(GetKundenSignierSchluessel(), hbciVersion,
                                   GetVerfahrenVersion(HBCIVerfahrenZweck::kSchluesselHash, hbciVersion), true);
}

HBCISecByteBlock* CHBCIInternRDHSECCOSChipkarte::GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion)
{
    // No separate new key is kept here, so the hash of the current signature key answers for it.
    return GetKundenSignierSchluesselHash(hbciVersion);
}

// ---- the bank's keys ----------------------------------------------------------------

void CHBCIInternRDHSECCOSChipkarte::SetBankPlaceholder(bool encryption)
{
    // Index 0 is the signature key and 1 the encryption key, in all three bank arrays.
    const int index = encryption ? 1 : 0;
    fBankNamen[index].SetSchluesselName(GetCountryCode(), GetBankCode().Pascal(), CStr255_AC("999").Pascal(),
                                        encryption ? 'V' : 'S', kNoKeyRDHSECCOSChipkarte, kNoKeyRDHSECCOSChipkarte);
    fBankSchluessel[index] = CHBCIPublicKey(nullptr, HBCISyntax::kTypeNestedGroup, kOptional);
    // The flag alone tells a placeholder from a real key, so it must change together with name and
    // key.
    fBankSchluesselDa[index] = false;
}

CHBCISchluesselName& CHBCIInternRDHSECCOSChipkarte::GetBankSignierSchluesselName()
{
    // Answers with the placeholder name too, whereas GetBankSignierSchluessel raises an error
    // while no key is stored.
    return fBankNamen[0];
}

CHBCISchluesselName& CHBCIInternRDHSECCOSChipkarte::GetBankChiffrierSchluesselName()
{
    return fBankNamen[1];
}

CHBCIPublicKey& CHBCIInternRDHSECCOSChipkarte::GetBankSignierSchluessel()
{
    if (!fBankSchluesselDa[0])
        THROW_AC_ERROR(HBCIMediumErr::kBankSchluesselMissing);
    return fBankSchluessel[0];
}

CHBCIPublicKey& CHBCIInternRDHSECCOSChipkarte::GetBankChiffrierSchluessel()
{
    if (!fBankSchluesselDa[1])
        THROW_AC_ERROR(HBCIMediumErr::kBankSchluesselMissing);
    return fBankSchluessel[1];
}

bool CHBCIInternRDHSECCOSChipkarte::StoreBankKey(bool encryption, const HBCIBankSchluesselDaten* key, bool reset)
{
    const int index = encryption ? 1 : 0;
    // Name and key are taken only as a pair, so a stored key never carries another key's name. A
    // complete pair wins even when reset is set.
    if (key != nullptr && key->name != nullptr && key->publicKey != nullptr) {
        fBankNamen[index].SetSchluesselName(*key->name);
        fBankSchluessel[index] = *key->publicKey;
        fBankSchluesselDa[index] = true;
        return true;
    }
    if (reset)
        SetBankPlaceholder(encryption);
    // True when the stored key was replaced or reset, false when it was left alone.
    return reset;
}

void CHBCIInternRDHSECCOSChipkarte::SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey,
                                                      bool resetEncryption, const HBCIBankSchluesselDaten* signatureKey,
                                                      bool resetSignature)
{
    // The two keys are handled independently: a null key without its reset flag leaves that key
    // unchanged.
    StoreBankKey(true, encryptionKey, resetEncryption);
    StoreBankKey(false, signatureKey, resetSignature);
}

void CHBCIInternRDHSECCOSChipkarte::ResetBankSignierSchluessel()
{
    SetBankPlaceholder(false);
}

void CHBCIInternRDHSECCOSChipkarte::ResetBankChiffrierSchluessel()
{
    SetBankPlaceholder(true);
}

HBCISecByteBlock* CHBCIInternRDHSECCOSChipkarte::GetBankSchluesselHash(int32_t hbciVersion)
{
    return BankKeyHash(hbciVersion);
}

bool CHBCIInternRDHSECCOSChipkarte::IsSameBankSchluessel(const HBCIBankSchluesselDaten& keyData)
{
    // Any usage other than "5" is compared with the signature key. Name and public key are
    // dereferenced unchecked, so the caller must have tested both, as AcceptBankSchluessel does.
    const bool encryption = CStr255_AC::CompareCString(keyData.publicKey->fVerwendung.GetValue(), "5") == 0;
    const int index = encryption ? 1 : 0;
    // The flag is tested first, so a placeholder never counts as a match.
    return fBankSchluesselDa[index] && fBankNamen[index].IsEqual(*keyData.name) &&
           fBankSchluessel[index].IsEqual(*keyData.publicKey);
}

bool CHBCIInternRDHSECCOSChipkarte::AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion)
{
    if (keyData == nullptr || keyData->name == nullptr || keyData->publicKey == nullptr)
        return false;
    // A key identical to the stored one is accepted without asking for its hash again. Accepting
    // does not store a key; that is left to SetBankPublicKeys.
    if (IsSameBankSchluessel(*keyData))
        return true;
    return VerifyBankSchluesselHash(keyData, hbciVersion, true);
}

// ---- procedures and profiles ------------------------------------------------------------

void CHBCIInternRDHSECCOSChipkarte::GetSecurityProfiles(int32_t hbciVersion, HBCISecurityProfileList& list, bool,
                                                        bool all)
{
    // The caller's list is replaced, so earlier entries do not remain.
    list = HBCISecurityProfileList{};
    // Checking needs bank parameter data for this bank; without it, or when all profiles are
    // wanted, the codes are added unchecked. The card's own limits still apply in both cases.
    const bool check = !all && HasBPDForBank(hbciVersion, GetCountryCode(), GetBankCode());
    for (const int16_t code : kSECCOSCodes)
        AddSecurityProfileChecked(check, hbciVersion, code, list);
}

void CHBCIInternRDHSECCOSChipkarte::AddSecurityProfileChecked(bool check, int32_t hbciVersion, int16_t code,
                                                              HBCISecurityProfileList& list)
{
    // Foreign codes are sorted out before the card is needed.
    if (!IsSECCOSProcedure(code))
        return;
    // AssertAccessibleAndVerified would raise an error here if the card lacked the medium's
    // current procedure, and the caller could then not learn which others it offers.
    BindCard();
    // Code 20 is passed on without asking the card for an algorithm.
    if (code != 20 && !CardSupportsProcedure(code))
        return;
    CHBCIInternSicherheitsMedium::AddSecurityProfileChecked(check, hbciVersion, code, list);
}

// ---- the record ---------------------------------------------------------------------

void CHBCIInternRDHSECCOSChipkarte::ChangeZugang(int32_t, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                 const CStr255_AC& userID, const CStr255_AC& kundenID)
{
    AssertAccessibleAndVerified();
    // The changes are made on copies and taken over only after the card has been written, so a
    // failed write leaves the bound record's data as it was.
    CardBankVerbindung changed = fVerbindung;
    changed.countryCode = countryCode;
    changed.bankCode = static_cast<int32_t>(std::strtol(std::string(bankCode.View()).c_str(), nullptr, 10));
    changed.userID = userID;
    changed.customerID = kundenID;
    NotepadRecordValues values = fValues;
    WriteBankverbindung(GetSmartCardApp(), static_cast<int16_t>(GetReaderClass()), fRecord, changed, values, true);
    fVerbindung = changed;
    fValues = values;
    const CHBCISCReader* reader = GetSCReaderPtr();
    // The card is filed under the new access data, so it can be found by them later. Without a
    // reader the reader name stays empty.
    StoreSmartCardAlias(countryCode, bankCode, userID, GetSicherheitsVerfahrenForAlias(),
                        reader != nullptr ? reader->GetDisplayName() : CStr255_AC(),
                        GetIdentityBlock());
    // Keys of another bank are not kept.
    if (bankCode.View() != GetBankCode().View()) {
        // Only the bank code decides: a new user or customer id at the same bank keeps the stored
        // bank keys.
        ResetBankSignierSchluessel();
        ResetBankChiffrierSchluessel();
    }
}

void CHBCIInternRDHSECCOSChipkarte::AfterSynchronisation()
{
    AssertAccessibleAndVerified();
    NotepadRecordValues values = fValues;
    bool completed = false;
    for (CSchluesselInfo& info : values.keys) {
        // Only keys in state 1 are completed, those with a version but no number. Absent keys and
        // keys with a number are skipped.
        if (info.fNummer != kNoKeyRDHSECCOSChipkarte || info.fVersion == kNoKeyRDHSECCOSChipkarte)
            continue;
        info.fNummer = GetVerfahrenVersion(HBCIVerfahrenZweck::kSignaturKopf, 300);
        completed = true;
    }
    // Without a completed key the card is not written, so a repeated call does nothing.
    if (!completed)
        return;
    WriteBankverbindung(GetSmartCardApp(), static_cast<int16_t>(GetReaderClass()), fRecord, fVerbindung, values,
                        false);
    // Taken over only after the write succeeded; until then KeyState goes on reporting 1 and a
    // later call can try again.
    fValues = values;
    // Cached names still carry the absent number and would go into messages that way. Public keys
    // and certificates stay, since only numbers changed.
    for (int slot = 0; slot < kSlotCount; ++slot)
        fKundenNamen[slot].reset();
}

int32_t SECCOSAfterSynchronisation(CHBCIInternSicherheitsMedium& medium)
{
    // Another kind of medium is answered with an error code instead of an exception, as the kernel
    // expects a return value from this hook.
    auto* card = dynamic_cast<CHBCIInternRDHSECCOSChipkarte*>(&medium);
    if (card == nullptr)
        return ACErr::kMemFull;
    return GuardKernelEntry(kUnitRDHSECCOSChipkarte, [&] { card->AfterSynchronisation(); });
}

void InstallSECCOSFollowUpHook()
{
    // The current set is read, one entry changed and the whole written back, so the other hooks
    // stay installed.
    HBCIKernelFollowUpHooks hooks = GetHBCIKernelFollowUpHooks();
    hooks.seccosAfterSynchronisation = &SECCOSAfterSynchronisation;
    SetHBCIKernelFollowUpHooks(hooks);
}
