/*
 * Drives an RDH chip card as a security medium: it finds the bank record of an access, manages the
 * customer and bank keys, and has the card sign, check, encipher and decipher. FindBankverbindung
 * must succeed first, because it sets fRecordIndex, from which later calls derive record numbers
 * and key references. Reading needs the card PIN, writing also the update PIN, which
 * AssertUpdateAllowed obtains. Bank record changes read the whole record, alter it and write it
 * back. Nearly every key operation has two branches, since the VR-NetWorld card keeps key states
 * in the bank record where the GD cards use a key-information file.
 */
#include "UHBCIInternRDHChipkarte.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISignature.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCICryptRDH.h"
#include "UHBCINachricht.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCardPINGD.h"

using namespace HBCIElementArgs;

namespace {
constexpr const char* kUnitRDHChipkarte = "VODARUR/UHBCIInternRDHChipkarte";
constexpr int32_t kWrongCard = -32593;
constexpr int32_t kRecordLimit = -32561;
constexpr int32_t kKeyStateTooLow = -32577;
constexpr int32_t kKeyMissing = -32562;
constexpr int32_t kMalformedRDHChipkarte = -32563;
constexpr int32_t kWrongClass = -32587;
constexpr int32_t kUpdatePINBlocked = -32590;
constexpr int32_t kNoPINChange = -32591;
constexpr int32_t kBadActivationState = -32550;
constexpr uint16_t kConditionsNotSatisfied = 0x6985;
// The counter is read as a signed 32-bit number on the way to the host.
constexpr uint32_t kCounterLimitRDHChipkarte = 0x7FFFFFFF;
constexpr uint8_t kCounterSFI = 0x10;
constexpr uint16_t kMasterFile = 0x3F00;
constexpr uint16_t kPublicKeyFile = 0xB300;
constexpr uint16_t kCertificateFile = 0xC001;
// These values are stored on the card as key status bytes. Status 0, kNewKey and kKeyInUse count
// as a present key in IsValidCustomerKeyStatus; kNoKey and kCustomerKeyReset do not.
constexpr uint8_t kNoKey = 0x08;
constexpr uint8_t kNewKey = 0x02;
constexpr uint8_t kKeyInUse = 0x10;
constexpr uint8_t kCustomerKeyReset = 6;
// Used as key number and version together to mark a name without a key. The bank key getters test
// for the pair before they read a public key.
constexpr int32_t kNoNumber = 999;
// Cards of this issuer sign HBCI 2.01 messages without algorithm reference.
constexpr uint64_t kPlainSignatureIssuer = 37221;
constexpr uint8_t kSessionKeyLength = 16;
constexpr uint8_t kCryptogramLength = 96;

// The command's own failure is checked before the card's status word, and the caller's line is
// passed on so the error names the right command.
void CheckAnswerRDHChipkarte(int32_t code, bool ok, uint16_t sw, int line)
{
    CheckCardExecutionError(code, kUnitRDHChipkarte, line);
    CheckCardStatusWord(ok, sw, false, kUnitRDHChipkarte, line);
}

using KeyUse = CHBCIInternRDHChipkarte::KeyUse;
using KeyGeneration = CHBCIInternRDHChipkarte::KeyGeneration;

// The same letters stand in the type byte of the card's key information, so they serve both to
// build entries and to check that an entry belongs to the expected use.
char KindChar(KeyUse use)
{
    return use == KeyUse::kEncryption ? 'V' : 'S';
}

// The key kind GetKeyInfoRef takes.
uint8_t KindCodeOf(KeyUse use)
{
    return use == KeyUse::kEncryption ? CHBCIInternRDHChipkarte::kEncryptionKey
                                      : CHBCIInternRDHChipkarte::kSignatureKey;
}

// The kind goes into the high byte and the status into the low one: 'S' is 0x53, so a signature
// key in use gives 0x5310.
uint16_t StatusAndType(uint8_t status, char kind)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(kind) << 8) | status);
}

bool IsValidCustomerKeyStatus(uint8_t status)
{
    return status == 0 || status == kNewKey || status == kKeyInUse;
}

void SetNumberAndVersion(CHBCISchluesselName& name, int32_t number, int32_t version)
{
    name.fSchluesselNummer.SetValue(number);
    name.fSchluesselVersion.SetValue(version);
}

// A decimal signature id as the card's counter can reach it; -32001 for
// anything else, before the card is touched.
uint32_t ParseSignaturID(const CStr255_AC& text)
{
    const std::string_view digits = text.View();
    // At most ten digits are let through, so stoull cannot overflow its 64 bits; the real limit is
    // tested afterwards.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        THROW_AC_ERROR(ACErr::kBadLength);
    const uint64_t value = std::stoull(std::string(digits));
    // The limit itself is excluded, so 2147483646 is the largest id accepted. GetSignaturID
    // refuses the same value when it comes from the card.
    if (value >= kCounterLimitRDHChipkarte)
        THROW_AC_ERROR(ACErr::kBadLength);
    return static_cast<uint32_t>(value);
}

// The last `count` bytes of `bytes`, or all of them when fewer.
HBCISecByteBlock LastBytes(const HBCISecByteBlock& bytes, uint32_t count)
{
    // Numbers are stored most significant byte first, so cutting at the front drops leading bytes:
    // of a 97-byte modulus with a leading zero the last 96 bytes remain.
    const uint32_t taken = std::min<uint32_t>(count, bytes.size());
    return HBCISecByteBlock(bytes.data() + (bytes.size() - taken), taken);
}
} // namespace

// The bound record with what the card keeps beside it.
struct CHBCIInternRDHChipkarte::BoundRecord {
    // Counted from 1 as on the card, while fRecordIndex counts from 0. WriteRecord uses it to put
    // the record back where it came from.
    uint8_t number = 0;
    CardBankVerbindung record;
    CStr255_AC systemID;
    CardKeyInfo bankSignature;
    CardKeyInfo bankEncryption;
    uint8_t customerSignatureStatus = kNoKey;
    uint8_t customerEncryptionStatus = kNoKey;
    bool empty = true;
};

// Bank key names start with the user id 999; FindBankverbindung replaces it with the one from the
// matching bank record. New keys have names and key objects of their own, so reading one does not
// disturb the current key.
CHBCIInternRDHChipkarte::CHBCIInternRDHChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                 const CStr255_AC& userID, int16_t procedure)
    : CHBCIInternRDHMedium(countryCode, bankCode, userID, procedure),
      CHBCIInternSmartCardHelperRDH(countryCode, bankCode, userID),
      fKundenChiffrierName(nullptr, kDEG, kMandatory, countryCode, bankCode.Pascal(), userID.Pascal(), 'V'),
      fKundenSignierName(nullptr, kDEG, kMandatory, countryCode, bankCode.Pascal(), userID.Pascal(), 'S'),
      fNeuerKundenChiffrierName(nullptr, kDEG, kMandatory, countryCode, bankCode.Pascal(), userID.Pascal(), 'V'),
      fNeuerKundenSignierName(nullptr, kDEG, kMandatory, countryCode, bankCode.Pascal(), userID.Pascal(), 'S'),
      fBankChiffrierName(nullptr, kDEG, kMandatory, countryCode, bankCode.Pascal(), CStr255_AC("999").Pascal(), 'V'),
      fBankSignierName(nullptr, kDEG, kMandatory, countryCode, bankCode.Pascal(), CStr255_AC("999").Pascal(), 'S'),
      fKundenSignierKey(nullptr, kDEG, kOptional), fKundenChiffrierKey(nullptr, kDEG, kOptional),
      fNeuerKundenSignierKey(nullptr, kDEG, kOptional), fNeuerKundenChiffrierKey(nullptr, kDEG, kOptional),
      fBankSignierKey(nullptr, kDEG, kOptional), fBankChiffrierKey(nullptr, kDEG, kOptional),
      fZertifikat(nullptr, kDEG, kOptional)
{
    // Signature keys get usage 6 and encryption keys usage 5, before any key is read from the
    // card.
    for (CHBCIPublicKey* key : {&fKundenSignierKey, &fNeuerKundenSignierKey, &fBankSignierKey})
        key->fVerwendung.SetValue(CStr255_AC("6"));
    for (CHBCIPublicKey* key : {&fKundenChiffrierKey, &fNeuerKundenChiffrierKey, &fBankChiffrierKey})
        key->fVerwendung.SetValue(CStr255_AC("5"));
}

CHBCIInternRDHChipkarte::~CHBCIInternRDHChipkarte() = default;

CHBCIInternSicherheitsMedium* CHBCIInternRDHChipkarte::Create(int32_t countryCode,
                                                              const CKreditinstitutsCode& bankCode,
                                                              const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternRDHChipkarte(countryCode, bankCode, userID, procedure);
}

// ---- card variants and card access -----------------------------------------------

ChipkartenTyp CHBCIInternRDHChipkarte::GetChipkartenTyp(int16_t index) const
{
    switch (index) {
    case 1:
        return Chipkarte::kGD23;
    case 2:
        return Chipkarte::kGD22;
    case 3:
        return Chipkarte::kVRNetWorld;
    default:
        return 0;
    }
}

CStr255_AC CHBCIInternRDHChipkarte::GetAID(int16_t index) const
{
    // Both GD versions answer to one application name, so indexes 1 and 2 can only be told apart
    // by the type from GetChipkartenTyp. The order must match there.
    switch (index) {
    case 1:
    case 2:
        return MakeAIDName(CardAID::kGD);
    case 3:
        return MakeAIDName(CardAID::kVRNetWorld);
    default:
        return CStr255_AC();
    }
}

CHBCISmartCardAppGD23& CHBCIInternRDHChipkarte::App()
{
    return GetSmartCardApp();
}

CHBCISmartCardPINGD23& CHBCIInternRDHChipkarte::GDPIN()
{
    // Update PIN and PIN change exist only in this PIN class, so a card with another kind of PIN
    // is refused here instead of at each caller.
    auto* pin = dynamic_cast<CHBCISmartCardPINGD23*>(&GetSmartCardPIN());
    if (pin == nullptr)
        THROW_AC_ERROR(kWrongClass);
    return *pin;
}

// This test selects the branch in most key operations. The VR-NetWorld card has customer key
// references that do not depend on the record, no separate entries for new keys, and its bank key
// information inside the bank record.
bool CHBCIInternRDHChipkarte::IsVRNetWorld()
{
    return App().GetType() == Chipkarte::kVRNetWorld;
}

// Works from the stored identity block, so no card has to be inserted. A missing block or one that
// holds no card number gives an empty text instead of an error.
CStr255_AC CHBCIInternRDHChipkarte::GetIdentityCardNumber() const
{
    const HBCISecByteBlock* identity = GetIdentityBlock();
    if (identity == nullptr)
        return CStr255_AC();
    try {
        return FormatCardNumber(CardNumberFromBlock(*identity));
    } catch (const CException_AC&) {
        return CStr255_AC();
    }
}

HBCISecByteBlock* CHBCIInternRDHChipkarte::CreatePhysicalOfflineIdent()
{
    return _CreatePhysicalOfflineIdent();
}

void CHBCIInternRDHChipkarte::_MakeNotVerified()
{
    // The card texts are a cache of verified reads. Dropping them makes KartenText ask again after
    // the next PIN entry, perhaps with another card.
    fKartenText1 = CStr255_AC();
    fKartenText2 = CStr255_AC();
    CHBCIInternSmartCardHelperRDH::_MakeNotVerified();
}

void CHBCIInternRDHChipkarte::SetRDHVersion(int16_t version)
{
    // The helper keeps its own medium change state, which has to follow the version set in the
    // base class.
    CHBCIInternRDHMedium::SetRDHVersion(version);
    _SetMediumChangeState(version);
}

// Gate for all changes to the card. It comes before the record is read in the changing methods, so
// a refused PIN stops them with the card untouched.
void CHBCIInternRDHChipkarte::AssertUpdateAllowed()
{
    AssertAccessibleAndVerified();
    CHBCISmartCardPINGD23& pin = GDPIN();
    // The PIN object remembers the verification, so methods that call each other, such as
    // SetBankPublicKeys and StoreBankKey, do not ask the user again.
    if (pin.IsUpdatePINVerified())
        return;
    PINAccess access;
    access.countryCode = GetCountryCode();
    access.bankCode = GetBankCode();
    access.userID = GetUserID();
    pin.VerifyUpdatePIN(GetReaderClass(), access);
}

// For commands where any bad status word is an error. Commands whose failure has a meaning of its
// own go through SendUnchecked.
void CHBCIInternRDHChipkarte::SendChecked(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                                          std::span<const uint8_t> data, HBCISecByteBlock* response, int line)
{
    uint16_t sw = 0;
    const bool ok = SendUnchecked(cla, ins, p1, p2, data, response, sw, line);
    CheckCardStatusWord(ok, sw, false, kUnitRDHChipkarte, line);
}

// Returns whether the card accepted the command and leaves the status word to the caller. A
// command that could not be carried out at all still throws.
bool CHBCIInternRDHChipkarte::SendUnchecked(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                                            std::span<const uint8_t> data, HBCISecByteBlock* response,
                                            uint16_t& statusWord, int line)
{
    bool ok = false;
    // An empty span is passed as a null pointer with length 0, so the command is sent without
    // data.
    CheckCardExecutionError(GetSmartCard().SendCommand(cla, ins, p1, p2, data.empty() ? nullptr : data.data(),
                                                       static_cast<uint32_t>(data.size()), response, statusWord,
                                                       ok, false),
                            kUnitRDHChipkarte, line);
    return ok;
}

// ---- the bank record ----------------------------------------------------------------

void CHBCIInternRDHChipkarte::AssertBankverbindung(CHBCISmartCardApp& app)
{
    // The search does more than assert: it verifies the PIN if needed and binds the medium to the
    // record it finds.
    FindBankverbindung(app, GetCountryCode(), GetBankCode(), GetUserID(), 2);
}

CHBCIInternRDHChipkarte::BoundRecord CHBCIInternRDHChipkarte::ReadRecordAt(CHBCISmartCardAppGD23& app, uint8_t number)
{
    // An unused record is no error here; it comes back with empty set, which the search loop
    // skips.
    BoundRecord bound;
    bound.number = number;
    app.ReadBankverbindung(static_cast<int16_t>(GetReaderClass()), number, bound.record, bound.systemID,
                           bound.bankSignature, bound.bankEncryption, bound.customerSignatureStatus,
                           bound.customerEncryptionStatus, bound.empty);
    return bound;
}

CHBCIInternRDHChipkarte::BoundRecord CHBCIInternRDHChipkarte::ReadBoundRecord()
{
    // Turns the 0-based index into the card's record number: index 2 reads record 3.
    return ReadRecordAt(App(), static_cast<uint8_t>(fRecordIndex + 1));
}

// Every part of the record is written, not just what changed. Callers therefore start from a
// record that was read; a freshly built one would reset system id, key information and statuses.
void CHBCIInternRDHChipkarte::WriteRecord(const BoundRecord& bound)
{
    // The medium never refuses a duplicate: the record is its own.
    App().WriteBankverbindung(static_cast<int16_t>(GetReaderClass()), bound.number, bound.record, bound.systemID,
                              bound.bankSignature, bound.bankEncryption, bound.customerSignatureStatus,
                              bound.customerEncryptionStatus, false);
}

void CHBCIInternRDHChipkarte::FindBankverbindung(CHBCISmartCardApp& app, int32_t countryCode,
                                                 const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                                 int16_t commService)
{
    auto* gd = dynamic_cast<CHBCISmartCardAppGD23*>(&app);
    // The PIN object is fetched from the card of the given application, because the medium itself
    // may not be bound to a card yet at this point.
    CHBCISmartCardPIN* anyPIN = app.GetCard().GetPIN(CHBCISmartCardPINGD23::kType);
    if (anyPIN == nullptr)
        ThrowACMemFullError();
    auto* pin = dynamic_cast<CHBCISmartCardPINGD23*>(anyPIN);
    if (gd == nullptr || pin == nullptr)
        THROW_AC_ERROR(kWrongClass);
    // The state at entry decides when a new card is confirmed: before the PIN is asked for if it
    // is still needed, otherwise only once a matching record has been found.
    const bool verifiedBefore = pin->IsVerified();
    if (!verifiedBefore) {
        ConfirmNewCardWithParams(app, countryCode, bankCode, userID);
        PINAccess access;
        access.countryCode = countryCode;
        access.bankCode = bankCode;
        access.userID = userID;
        // kVerify only checks the present PIN, so the new PIN stays empty; SetPassword uses the
        // same call with kChange.
        const CSecureStr255_AC noNewPIN;
        pin->VerifyPINForZugang(GetReaderClass(), access, CHBCISmartCardPINGD23::kVerify, noNewPIN);
    }
    // Records are tried from 1 up to the card's maximum and the first match wins. Running past the
    // maximum means the card does not hold this access.
    for (uint8_t number = 1;; ++number) {
        if (number > gd->GetMaxBVIndex())
            THROW_AC_ERROR(kWrongCard);
        BoundRecord bound;
        try {
            bound = ReadRecordAt(*gd, number);
        } catch (const CException_AC& failure) {
            // A card of an older version ends its records early.
            if (failure.GetError() == kRecordLimit)
                THROW_AC_ERROR(kWrongCard);
            throw;
        }
        // Emptiness is tested first, so the fields of an unused record are never compared with the
        // access.
        if (bound.empty || !TestBankverbindung(countryCode, bankCode, userID, commService, bound.record))
            continue;
        fKartenText1 = bound.record.productName;
        fKartenText2 = bound.record.productVersion;
        if (verifiedBefore)
            ConfirmNewCardWithParams(app, countryCode, bankCode, userID);
        // The key references follow from this index: a match in record 3 gives index 2 and, on a
        // GD card, signature key 0x83.
        fRecordIndex = static_cast<uint8_t>(number - 1);
        // "0" is no id: the host is asked for one later.
        fKundenSystemID = bound.systemID.View() == "0" ? CStr255_AC() : bound.systemID;
        // The record holds a single user id for both bank keys, so both names get the same one.
        fBankChiffrierName.fUserID.SetValue(bound.record.bankText);
        fBankSignierName.fUserID.SetValue(bound.record.bankText);
        // The application is bound last, so a refused confirmation or a failed read leaves the
        // medium without this card.
        SetSmartCard(app);
        return;
    }
}

// An empty cache entry means not read yet, so a text that really is empty on the card is read
// again on each call.
CStr255_AC CHBCIInternRDHChipkarte::KartenText(KartenTextNummer nummer)
{
    const bool first = nummer == KartenTextNummer::kText1;
    AssertAccessibleAndVerified();
    CStr255_AC& cache = first ? fKartenText1 : fKartenText2;
    if (cache.IsEmpty()) {
        CardBankVerbindung texts;
        App().ReadProductStamp(static_cast<uint8_t>(fRecordIndex + 1), texts);
        cache = first ? texts.productName : texts.productVersion;
    }
    return cache;
}

CStr255_AC CHBCIInternRDHChipkarte::GetKartenText1()
{
    return KartenText(KartenTextNummer::kText1);
}

CStr255_AC CHBCIInternRDHChipkarte::GetKartenText2()
{
    return KartenText(KartenTextNummer::kText2);
}

void CHBCIInternRDHChipkarte::SetKartenText1(const CStr255_AC& text)
{
    SetKartenText(KartenTextNummer::kText1, text);
}

void CHBCIInternRDHChipkarte::SetKartenText2(const CStr255_AC& text)
{
    SetKartenText(KartenTextNummer::kText2, text);
}

void CHBCIInternRDHChipkarte::SetKartenText(KartenTextNummer nummer, const CStr255_AC& text)
{
    const bool first = nummer == KartenTextNummer::kText1;
    AssertUpdateAllowed();
    CardBankVerbindung texts;
    // The card stores both texts as one stamp, so the other text is fetched first and written back
    // unchanged. The cache is updated after the write, so a failed write leaves the old text in
    // it.
    texts.productName = first ? text : GetKartenText1();
    texts.productVersion = first ? GetKartenText2() : text;
    App().WriteProductStamp(static_cast<uint8_t>(fRecordIndex + 1), texts);
    (first ? fKartenText1 : fKartenText2) = text;
}

void CHBCIInternRDHChipkarte::ChangeZugang(int32_t, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                           const CStr255_AC& userID, const CStr255_AC& kundenID)
{
    AssertUpdateAllowed();
    // Kept apart from the general change, because only another bank makes the stored bank keys
    // useless; a new user id at the same bank leaves them valid.
    const bool otherBank = bankCode.View() != GetBankCode().View();
    const bool changed = countryCode != GetCountryCode() || otherBank || userID.View() != GetUserID().View();
    CHBCISmartCardAppGD23& app = App();
    BoundRecord bound = ReadBoundRecord();
    if (changed) {
        CardBankVerbindung scratch;
        const uint8_t other = app.FindBankverbindung(static_cast<int16_t>(GetReaderClass()), countryCode,
                                                     CStr255_AC(bankCode.Pascal()), userID, 2, bound.number, scratch);
        if (other != 0) {
            // A record that already carries the new access takes over only
            // with keys in use.
            BoundRecord existing = ReadRecordAt(app, other);
            if (existing.record.securityProfile < 4)
                THROW_AC_ERROR(kKeyStateTooLow);
            // From here on the other record is the one rewritten, with its own number, system id
            // and key information. If no other record has the new access, the present one is
            // overwritten.
            bound = existing;
        }
    }
    bound.record.countryCode = countryCode;
    bound.record.bankCode = static_cast<int32_t>(std::strtoll(std::string(bankCode.View()).c_str(), nullptr, 10));
    bound.record.userID = userID;
    bound.record.customerID = kundenID;
    // Set whatever status was read, so the written record always names the customer's encryption
    // key as in use.
    bound.customerEncryptionStatus = kKeyInUse;
    WriteRecord(bound);
    const CStr255_AC readerName = HasSCReader() ? GetSCReader().GetClassDisplayName(GetReaderClass()) : CStr255_AC();
    // Stored after the card took the record, so the alias list does not name an access the card
    // refused.
    StoreSmartCardAlias(countryCode, bankCode, userID, GetSicherheitsVerfahrenForAlias(), readerName,
                        GetIdentityBlock());
    // Keys of another bank are not kept.
    if (otherBank) {
        ResetBankSignierSchluessel();
        ResetBankChiffrierSchluessel();
    }
}

CStr255_AC CHBCIInternRDHChipkarte::GetKundenSystemID()
{
    AssertAccessibleAndVerified();
    // The id from the bank record comes first. It is empty when the record holds "0" or nothing,
    // and then the base class is asked.
    if (!fKundenSystemID.IsEmpty())
        return fKundenSystemID;
    return CHBCIInternRDHMedium::GetKundenSystemID();
}

void CHBCIInternRDHChipkarte::SetKundenSystemID(const CStr255_AC& systemID)
{
    try {
        AssertUpdateAllowed();
        BoundRecord bound = ReadBoundRecord();
        // Only the id is changed in the record just read; the cached copy follows after the write,
        // so both stay equal if the write fails.
        bound.systemID = systemID;
        WriteRecord(bound);
        fKundenSystemID = systemID;
    } catch (const CException_AC& failure) {
        // A blocked update PIN makes the card unwritable for good, so the id is kept by the base
        // class instead. Any other error goes on to the caller.
        if (failure.GetError() != kUpdatePINBlocked)
            throw;
        CHBCIInternRDHMedium::SetKundenSystemID(systemID);
    }
}

void CHBCIInternRDHChipkarte::MarkBankverbindungOld()
{
    AssertUpdateAllowed();
    BoundRecord bound = ReadBoundRecord();
    // User 12345 becomes 12345[alt], so the record no longer carries the user id of the access
    // while its other data stays readable.
    bound.record.userID = CStr255_AC::ConcatCString(bound.record.userID.Pascal(), "[alt]");
    WriteRecord(bound);
}

// One record field serves both bank keys, so setting it for one changes the other too. The names
// in memory are adjusted only after the write succeeded.
void CHBCIInternRDHChipkarte::SetBankKeyUserID(const CStr255_AC& userID)
{
    AssertUpdateAllowed();
    BoundRecord bound = ReadBoundRecord();
    bound.record.bankText = userID;
    WriteRecord(bound);
    fBankChiffrierName.fUserID.SetValue(userID);
    fBankSignierName.fUserID.SetValue(userID);
}

// ---- key references and key information ------------------------------------------

uint8_t CHBCIInternRDHChipkarte::CustomerKeyRef(KeyUse use)
{
    // On a GD card each record has its own pair: index 2 gives 0x83 for signing and 0x88 for
    // encryption. The two ranges stay apart for indexes 0 to 4, as 0x81 plus 5 would already be
    // 0x86.
    const bool encryption = use == KeyUse::kEncryption;
    if (IsVRNetWorld())
        return encryption ? 0x06 : 0x01;
    return static_cast<uint8_t>((encryption ? 0x86 : 0x81) + fRecordIndex);
}

// These references do not contain the record index, so all bank records share one place per use
// for a new key.
uint8_t CHBCIInternRDHChipkarte::NewCustomerKeyRef(KeyUse use)
{
    const bool encryption = use == KeyUse::kEncryption;
    if (IsVRNetWorld())
        return encryption ? 0x0E : 0x0F;
    return encryption ? 0x8E : 0x8F;
}

uint8_t CHBCIInternRDHChipkarte::BankKeyRef(KeyUse use) const
{
    const bool encryption = use == KeyUse::kEncryption;
    // Laid out like the customer keys, sixteen higher: index 2 gives 0x93 for signing and 0x98 for
    // encryption. This holds for both card families.
    return static_cast<uint8_t>((encryption ? 0x96 : 0x91) + fRecordIndex);
}

// Gives the reference of an entry in the key information, which is not the reference of the key
// itself from CustomerKeyRef or BankKeyRef. The call also selects the key-information file, which
// ReadKeyInfo and WriteKeyInfo make use of.
uint8_t CHBCIInternRDHChipkarte::GetKeyInfoRef(uint8_t kind, uint8_t owner, KeyGeneration generation)
{
    return App().GetKeyID(fRecordIndex, kind, owner, generation == KeyGeneration::kNew);
}

void CHBCIInternRDHChipkarte::ReadKeyInfo(uint8_t reference, CardKeyInfo& info)
{
    AssertAccessibleAndVerified();
    // The key-information file is selected again: commands in between may
    // have left another file selected.
    App().GetKeyID(fRecordIndex, kSignatureKey, kCustomer, false);
    App().ReadKeyInfo(reference, info);
}

void CHBCIInternRDHChipkarte::WriteKeyInfo(uint8_t reference, const CardKeyInfo& info)
{
    AssertUpdateAllowed();
    // Called for the file selection alone, as in ReadKeyInfo. AssertUpdateAllowed may have sent
    // PIN commands just before.
    App().GetKeyID(fRecordIndex, kSignatureKey, kCustomer, false);
    App().WriteKeyInfo(reference, StatusAndType(info.status, info.type), info.number, info.version);
}

// The entry is read from the card on every call, so a name never outlives a change of the key. The
// reference points to a member, and a later call for the same key overwrites its number and
// version.
CHBCISchluesselName& CHBCIInternRDHChipkarte::CustomerKeyName(KeyUse use, KeyGeneration generation)
{
    const bool encryption = use == KeyUse::kEncryption;
    const bool newKey = generation == KeyGeneration::kNew;
    AssertAccessibleAndVerified();
    CHBCISchluesselName& name = encryption ? (newKey ? fNeuerKundenChiffrierName : fKundenChiffrierName)
                                           : (newKey ? fNeuerKundenSignierName : fKundenSignierName);
    // The VR-NetWorld card has no entries of its own for new keys.
    const uint8_t reference = GetKeyInfoRef(KindCodeOf(use), kCustomer,
                                            newKey && !IsVRNetWorld() ? KeyGeneration::kNew : KeyGeneration::kCurrent);
    CardKeyInfo info;
    ReadKeyInfo(reference, info);
    // Both the status and the kind letter must fit. An entry of the other use would otherwise lend
    // its number to the wrong key.
    if (!IsValidCustomerKeyStatus(info.status) || info.type != KindChar(use))
        THROW_AC_ERROR(HBCIMediumErr::kKundenSchluesselMissing);
    SetNumberAndVersion(name, info.number, info.version);
    return name;
}

// A bank key that is absent is no error here as long as the entry has the right kind: its name
// then carries 999 for number and version. Callers that need the key itself have to test for that.
CHBCISchluesselName& CHBCIInternRDHChipkarte::BankKeyName(KeyUse use)
{
    const bool encryption = use == KeyUse::kEncryption;
    AssertAccessibleAndVerified();
    CHBCISchluesselName& name = encryption ? fBankChiffrierName : fBankSignierName;
    CardKeyInfo info;
    if (IsVRNetWorld()) {
        // This card keeps bank key information in the bank record, so the whole record is read for
        // it.
        const BoundRecord bound = ReadBoundRecord();
        info = encryption ? bound.bankEncryption : bound.bankSignature;
    } else {
        ReadKeyInfo(GetKeyInfoRef(KindCodeOf(use), kBank, KeyGeneration::kCurrent), info);
    }
    if (info.type != KindChar(use))
        THROW_AC_ERROR(HBCIMediumErr::kBankSchluesselMissing);
    // Statuses such as kNoKey lead to the 999 pair, even if the entry still shows older numbers.
    if (IsValidCustomerKeyStatus(info.status))
        SetNumberAndVersion(name, info.number, info.version);
    else
        SetNumberAndVersion(name, kNoNumber, kNoNumber);
    return name;
}

CHBCISchluesselName& CHBCIInternRDHChipkarte::GetKundenChiffrierSchluesselName()
{
    return CustomerKeyName(KeyUse::kEncryption, KeyGeneration::kCurrent);
}

CHBCISchluesselName& CHBCIInternRDHChipkarte::GetKundenSignierSchluesselName()
{
    return CustomerKeyName(KeyUse::kSignature, KeyGeneration::kCurrent);
}

CHBCISchluesselName& CHBCIInternRDHChipkarte::GetNeuerKundenChiffrierSchluesselName()
{
    return CustomerKeyName(KeyUse::kEncryption, KeyGeneration::kNew);
}

CHBCISchluesselName& CHBCIInternRDHChipkarte::GetNeuerKundenSignierSchluesselName()
{
    return CustomerKeyName(KeyUse::kSignature, KeyGeneration::kNew);
}

CHBCISchluesselName& CHBCIInternRDHChipkarte::GetBankChiffrierSchluesselName()
{
    return BankKeyName(KeyUse::kEncryption);
}

CHBCISchluesselName& CHBCIInternRDHChipkarte::GetBankSignierSchluesselName()
{
    return BankKeyName(KeyUse::kSignature);
}

int32_t CHBCIInternRDHChipkarte::GetKundenSignierSchluesselStatus()
{
    AssertAccessibleAndVerified();
    // The record's security profile, 0 to 5, is used as the state of both customer keys. This
    // table and the one for the encryption key differ only in state 3, where the signature key
    // gives 2 and the encryption key 1.
    static constexpr int32_t kStates[] = {0, 1, 2, 2, 2, 2};
    const int16_t state = ReadBoundRecord().record.securityProfile;
    if (state < 0 || state >= 6)
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    return kStates[state];
}

int32_t CHBCIInternRDHChipkarte::GetKundenChiffrierSchluesselStatus()
{
    AssertAccessibleAndVerified();
    static constexpr int32_t kStates[] = {0, 1, 2, 1, 2, 2};
    const int16_t state = ReadBoundRecord().record.securityProfile;
    // Checked before the value is used as an index, since it comes from the card and the table has
    // six entries.
    if (state < 0 || state >= 6)
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    return kStates[state];
}

// ---- public keys ----------------------------------------------------------------------

uint16_t CHBCIInternRDHChipkarte::ReadPublicKey(uint8_t keyReference, CHBCIPublicKey& key)
{
    AssertAccessibleAndVerified();
    HBCISecByteBlock file;
    bool found = false;
    bool valid = false;
    // The offset of the key's entry in the file is returned along with the key. A missing entry
    // and one with unusable content raise different errors.
    const uint16_t offset = App().GetPublicKey(keyReference, key, file, found, valid);
    if (!found)
        THROW_AC_ERROR(kKeyMissing);
    if (!valid)
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    return offset;
}

CHBCIPublicKey& CHBCIInternRDHChipkarte::FillPublicKey(CHBCIPublicKey& key, uint8_t keyReference)
{
    ReadPublicKey(keyReference, key);
    return key;
}

CHBCIPublicKey& CHBCIInternRDHChipkarte::GetKundenSignierSchluessel()
{
    AssertAccessibleAndVerified();
    // Called for its check, not for the name: it throws if the card has no current signature key,
    // before key bytes are read that mean nothing.
    GetKundenSignierSchluesselName();
    return FillPublicKey(fKundenSignierKey, CustomerKeyRef(KeyUse::kSignature));
}

CHBCIPublicKey& CHBCIInternRDHChipkarte::GetKundenChiffrierSchluessel()
{
    GetKundenChiffrierSchluesselName();
    return FillPublicKey(fKundenChiffrierKey, CustomerKeyRef(KeyUse::kEncryption));
}

CHBCIPublicKey& CHBCIInternRDHChipkarte::GetNeuerKundenSignierSchluessel()
{
    // Throws when no new key is entered. On the VR-NetWorld card this looks at the current key's
    // entry, while the key itself is read from the reference for new keys.
    GetNeuerKundenSignierSchluesselName();
    return FillPublicKey(fNeuerKundenSignierKey, NewCustomerKeyRef(KeyUse::kSignature));
}

CHBCIPublicKey& CHBCIInternRDHChipkarte::GetNeuerKundenChiffrierSchluessel()
{
    GetNeuerKundenChiffrierSchluesselName();
    return FillPublicKey(fNeuerKundenChiffrierKey, NewCustomerKeyRef(KeyUse::kEncryption));
}

CHBCIPublicKey& CHBCIInternRDHChipkarte::GetBankSignierSchluessel()
{
    const CHBCISchluesselName& name = GetBankSignierSchluesselName();
    // ResetBankKey only changes the key information and leaves the public key file alone. Without
    // this test the old key would still be read and returned after a reset.
    if (name.fSchluesselNummer.GetValue() == kNoNumber && name.fSchluesselVersion.GetValue() == kNoNumber)
        THROW_AC_ERROR(HBCIMediumErr::kBankSchluesselMissing);
    return FillPublicKey(fBankSignierKey, BankKeyRef(KeyUse::kSignature));
}

CHBCIPublicKey& CHBCIInternRDHChipkarte::GetBankChiffrierSchluessel()
{
    const CHBCISchluesselName& name = GetBankChiffrierSchluesselName();
    if (name.fSchluesselNummer.GetValue() == kNoNumber && name.fSchluesselVersion.GetValue() == kNoNumber)
        THROW_AC_ERROR(HBCIMediumErr::kBankSchluesselMissing);
    return FillPublicKey(fBankChiffrierKey, BankKeyRef(KeyUse::kEncryption));
}

CHBCISchluesselZertifikat& CHBCIInternRDHChipkarte::GetSignierZertifikat()
{
    AssertAccessibleAndVerified();
    // Only the VR-NetWorld card is read for a certificate; for other cards the member is returned
    // as it stands.
    if (!IsVRNetWorld())
        return fZertifikat;
    CHBCISmartCard& card = GetSmartCard();
    uint16_t sw = 0;
    bool ok = false;
    int32_t code = card.SelectFileByID(0x00, 0x0C, kCertificateFile, nullptr, sw, ok, false);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    HBCISecByteBlock head(4);
    // The first four bytes are read alone to learn the length before a block of the right size is
    // made.
    code = card.ReadBinary(0, 0, head, sw, ok);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    if (head.size() != 4)
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    // Bytes 2 and 3 hold the length after the 4-byte head, high byte first: 0x05 and 0x10 give
    // 1296, so 1300 bytes are read from the start of the file.
    HBCISecByteBlock certificate(4u + ((uint32_t{head.GetByte(2)} << 8) | head.GetByte(3)));
    uint32_t position = 0;
    code = card.ReadBinaryAll(0, 0, position, certificate, sw, ok);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    // The read reports in position how far it got, so a file that ends early leaves no unused
    // bytes behind the certificate.
    certificate.resize(position);
    fZertifikat.fTyp.SetValue(3);
    fZertifikat.fInhalt.SetBlockCopy(&certificate);
    return fZertifikat;
}

// Any error of the name lookup counts as no, also a failed card access or PIN entry and not just
// an absent key.
bool CHBCIInternRDHChipkarte::HasNeuerKundenSignierSchluessel()
{
    try {
        GetNeuerKundenSignierSchluesselName();
        return true;
    } catch (const CException_AC&) {
        return false;
    }
}

bool CHBCIInternRDHChipkarte::HasNeuerKundenChiffrierSchluessel()
{
    try {
        GetNeuerKundenChiffrierSchluesselName();
        return true;
    } catch (const CException_AC&) {
        return false;
    }
}

// ---- key life cycle ---------------------------------------------------------------------

void CHBCIInternRDHChipkarte::CreateCustomerKey(KeyUse use, int32_t version, int32_t number)
{
    const bool encryption = use == KeyUse::kEncryption;
    AssertUpdateAllowed();
    // This card has no key-information entries for new keys, so there is nothing to generate into.
    if (IsVRNetWorld())
        THROW_AC_ERROR(ACErr::kBadLength);
    // Two references are needed: this one for the information entry and NewCustomerKeyRef for the
    // key pair. The masks passed below, 0xF7 and 0x7F, clear exactly the bits 0x08 and 0x80 that
    // ActivateNewCustomerKey sets again.
    const uint8_t reference = GetKeyInfoRef(KindCodeOf(use), kCustomer, KeyGeneration::kNew);
    // Generating clears the activation bit of the key's kind in the flags byte.
    App().GenerateKeyPair(version, number, reference, NewCustomerKeyRef(use), true,
                          encryption ? 0xF7 : 0x7F, KindChar(use), kNewKey);
    // Follows the generation, so the name keeps its old numbers when the card refuses.
    SetNumberAndVersion(encryption ? fNeuerKundenChiffrierName : fNeuerKundenSignierName, number, version);
}

void CHBCIInternRDHChipkarte::CreateKundenSignierSchluessel(int32_t version, int32_t number)
{
    CreateCustomerKey(KeyUse::kSignature, version, number);
}

void CHBCIInternRDHChipkarte::CreateKundenChiffrierSchluessel(int32_t version, int32_t number)
{
    CreateCustomerKey(KeyUse::kEncryption, version, number);
}

void CHBCIInternRDHChipkarte::ResetNewCustomerKey(KeyUse use)
{
    const bool encryption = use == KeyUse::kEncryption;
    AssertAccessibleAndVerified();
    // Without entries for new keys there is nothing to reset, so the call succeeds without
    // touching the card.
    if (IsVRNetWorld())
        return;
    const char kind = KindChar(use);
    // Only the information entry is marked as empty; the key pair stays until the next generation
    // replaces it.
    WriteKeyInfo(GetKeyInfoRef(KindCodeOf(use), kCustomer, KeyGeneration::kNew),
                 CardKeyInfo{kNoKey, kind, kNoNumber, kNoNumber});
    SetNumberAndVersion(encryption ? fNeuerKundenChiffrierName : fNeuerKundenSignierName, kNoNumber, kNoNumber);
}

void CHBCIInternRDHChipkarte::ResetNeuerKundenSignierSchluessel()
{
    ResetNewCustomerKey(KeyUse::kSignature);
}

void CHBCIInternRDHChipkarte::ResetNeuerKundenChiffrierSchluessel()
{
    ResetNewCustomerKey(KeyUse::kEncryption);
}

void CHBCIInternRDHChipkarte::ResetCustomerKey(KeyUse use)
{
    const bool encryption = use == KeyUse::kEncryption;
    AssertUpdateAllowed();
    const char kind = KindChar(use);
    if (IsVRNetWorld()) {
        BoundRecord bound = ReadBoundRecord();
        (encryption ? bound.customerEncryptionStatus : bound.customerSignatureStatus) = kCustomerKeyReset;
        WriteRecord(bound);
    } else {
        const uint8_t reference = GetKeyInfoRef(KindCodeOf(use), kCustomer, KeyGeneration::kCurrent);
        CardKeyInfo info;
        ReadKeyInfo(reference, info);
        // Status 0 is what activation with state 2 leaves behind, so it counts as a live key just
        // like kKeyInUse.
        if (info.status == 0 || info.status == kKeyInUse) {
            // A live key is overwritten by a fresh pair that nobody knows.
            App().GenerateKeyPair(kNoNumber, kNoNumber, reference, CustomerKeyRef(use), false, 0xFF, kind,
                                  kNoKey);
        } else {
            // With any other status there is no live key to destroy, and marking the entry is
            // enough. It also saves the slow key generation.
            WriteKeyInfo(reference, CardKeyInfo{kNoKey, kind, kNoNumber, kNoNumber});
        }
    }
    SetNumberAndVersion(encryption ? fKundenChiffrierName : fKundenSignierName, kNoNumber, kNoNumber);
}

void CHBCIInternRDHChipkarte::ResetKundenSignierSchluessel()
{
    ResetCustomerKey(KeyUse::kSignature);
}

void CHBCIInternRDHChipkarte::ResetKundenChiffrierSchluessel()
{
    ResetCustomerKey(KeyUse::kEncryption);
}

void CHBCIInternRDHChipkarte::ResetBankKey(KeyUse use)
{
    const bool encryption = use == KeyUse::kEncryption;
    AssertAccessibleAndVerified();
    // The kind letter is kept even without a key, because BankKeyName checks it first and would
    // otherwise throw instead of answering with the 999 pair.
    const CardKeyInfo none{kNoKey, KindChar(use), kNoNumber, kNoNumber};
    if (IsVRNetWorld()) {
        BoundRecord bound = ReadBoundRecord();
        (encryption ? bound.bankEncryption : bound.bankSignature) = none;
        WriteRecord(bound);
    } else {
        WriteKeyInfo(GetKeyInfoRef(KindCodeOf(use), kBank, KeyGeneration::kCurrent), none);
    }
    SetNumberAndVersion(encryption ? fBankChiffrierName : fBankSignierName, kNoNumber, kNoNumber);
}

void CHBCIInternRDHChipkarte::ResetBankSignierSchluessel()
{
    ResetBankKey(KeyUse::kSignature);
}

void CHBCIInternRDHChipkarte::ResetBankChiffrierSchluessel()
{
    ResetBankKey(KeyUse::kEncryption);
}

// Makes the new key the current one. On a GD card the old entry is cleared, the card moves the
// key, the activation bit is set and the new entry takes the old numbers; the names in memory are
// swapped last. On the VR-NetWorld card only the status in the bank record changes.
void CHBCIInternRDHChipkarte::ActivateNewCustomerKey(KeyUse use, int32_t state)
{
    const bool encryption = use == KeyUse::kEncryption;
    AssertUpdateAllowed();
    if (IsVRNetWorld()) {
        BoundRecord bound = ReadBoundRecord();
        (encryption ? bound.customerEncryptionStatus : bound.customerSignatureStatus) = kKeyInUse;
        WriteRecord(bound);
        return;
    }
    // Checked before the card is written: a bad state leaves the card as it was.
    if (state != 2 && state != 5)
        THROW_AC_ERROR(kBadActivationState);
    const char kind = KindChar(use);
    const uint8_t kindCode = KindCodeOf(use);
    // These defaults apply only when there is no current key. Otherwise its number and version are
    // saved now, because the steps below overwrite its entry.
    int32_t oldNumber = 1;
    int32_t oldVersion = 1;
    try {
        const CHBCISchluesselName& current = CustomerKeyName(use, KeyGeneration::kCurrent);
        oldNumber = current.fSchluesselNummer.GetValue();
        oldVersion = current.fSchluesselVersion.GetValue();
    } catch (const CException_AC&) {
        // No current key: the new entry keeps the first numbers.
    }
    // Throws if no new key was generated, which still happens before anything is written to the
    // card.
    const CHBCISchluesselName& next = CustomerKeyName(use, KeyGeneration::kNew);
    uint8_t data[8];
    // State 5 enters the key as in use, state 2 with status 0, which FinishSchluesselAenderung
    // later raises. A signature key with state 5 thus starts with type and status 0x5310.
    BuildKeyInfo(StatusAndType(state == 5 ? kKeyInUse : 0, kind), next.fSchluesselNummer.GetValue(),
                 next.fSchluesselVersion.GetValue(), data);

    CHBCISmartCard& card = GetSmartCard();
    uint16_t sw = 0;
    bool ok = false;
    // The current key's status byte first: no key.
    App().GetKeyID(fRecordIndex, kindCode, kCustomer, false);
    const uint8_t noKey = kNoKey;
    // Each record takes 32 bytes, with the encryption status at 1 and the signature status at 9.
    // For index 2 and a signature key this is 64 + 9 = 73, or 0x49.
    const uint16_t statusOffset = static_cast<uint16_t>(32 * fRecordIndex + (encryption ? 1 : 9));
    // If the card is pulled out after this write, the entry says no key; it cannot go on naming a
    // key that is half replaced.
    int32_t code = card.UpdateBinary(static_cast<uint8_t>(statusOffset >> 8), static_cast<uint8_t>(statusOffset),
                                     &noKey, 1, sw, ok);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    // The card moves the new key into the current key's place.
    SendChecked(0xF0, 0x47, NewCustomerKeyRef(use), CustomerKeyRef(use), data, nullptr, __LINE__);
    // The flags byte stands at offset 0 of the selected file and is shared by both uses, so it is
    // read first and only one bit is added.
    HBCISecByteBlock flags(1);
    code = card.ReadBinary(0, 0, flags, sw, ok);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    if (flags.size() != 1)
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    // 0x08 stands for the encryption key and 0x80 for the signature key. With 0x80 already set,
    // activating the encryption key gives 0x88.
    const uint8_t activated = static_cast<uint8_t>(flags.GetByte(0) | (encryption ? 0x08 : 0x80));
    code = card.UpdateBinary(0, 0, &activated, 1, sw, ok);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);

    const uint8_t reference = GetKeyInfoRef(kindCode, kCustomer, KeyGeneration::kNew);
    CardKeyInfo info;
    ReadKeyInfo(reference, info);
    // The old key's numbers go into the new key's entry with status kNewKey, so a later lookup of
    // the new key still finds a valid entry.
    WriteKeyInfo(reference, CardKeyInfo{kNewKey, kind, oldNumber, oldVersion});

    CHBCISchluesselName& current = encryption ? fKundenChiffrierName : fKundenSignierName;
    CHBCISchluesselName& renewed = encryption ? fNeuerKundenChiffrierName : fNeuerKundenSignierName;
    // A copy is needed for the swap, because current is overwritten before its old value reaches
    // renewed.
    const CHBCISchluesselName previous(current);
    current.SetSchluesselName(renewed);
    renewed.SetSchluesselName(previous);
}

void CHBCIInternRDHChipkarte::ActivateNeuerKundenSignierSchluessel(int32_t state)
{
    ActivateNewCustomerKey(KeyUse::kSignature, state);
}

void CHBCIInternRDHChipkarte::ActivateNeuerKundenChiffrierSchluessel(int32_t state)
{
    ActivateNewCustomerKey(KeyUse::kEncryption, state);
}

void CHBCIInternRDHChipkarte::FinishSchluesselAenderung()
{
    AssertUpdateAllowed();
    if (IsVRNetWorld()) {
        BoundRecord bound = ReadBoundRecord();
        // Skips the write when both statuses are already final, so calling this again does no
        // harm.
        if (bound.customerSignatureStatus == kKeyInUse && bound.customerEncryptionStatus == kKeyInUse)
            return;
        bound.customerSignatureStatus = kKeyInUse;
        bound.customerEncryptionStatus = kKeyInUse;
        WriteRecord(bound);
        return;
    }
    for (const uint8_t kind : {kSignatureKey, kEncryptionKey}) {
        const uint8_t reference = GetKeyInfoRef(kind, kCustomer, KeyGeneration::kCurrent);
        CardKeyInfo info;
        ReadKeyInfo(reference, info);
        // Turns the status 0 that activation with state 2 leaves into kKeyInUse; number, version
        // and type stay as read. Entries already in use are not written again.
        if (info.status != kKeyInUse) {
            info.status = kKeyInUse;
            WriteKeyInfo(reference, info);
        }
    }
}

// ---- key hashes and bank keys ---------------------------------------------------------------

namespace {
// The caller owns the returned block. A failed computation becomes an exception, so the hash
// getters never return null.
HBCISecByteBlock* KeyLetterHash(const CHBCIPublicKey& key, int32_t hbciVersion)
{
    HBCISecByteBlock* hash = ComputePublicKeyHashRDH(key, hbciVersion, 1, false);
    if (hash == nullptr)
        ThrowACMemFullError();
    return hash;
}
} // namespace

HBCISecByteBlock* CHBCIInternRDHChipkarte::GetKundenSignierSchluesselHash(int32_t hbciVersion)
{
    return KeyLetterHash(GetKundenSignierSchluessel(), hbciVersion);
}

HBCISecByteBlock* CHBCIInternRDHChipkarte::GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion)
{
    return KeyLetterHash(GetNeuerKundenSignierSchluessel(), hbciVersion);
}

HBCISecByteBlock* CHBCIInternRDHChipkarte::GetBankSchluesselHash(int32_t hbciVersion)
{
    // The signature key is preferred; any error in reading or hashing it leads to the encryption
    // key. If that is missing too, its error reaches the caller.
    try {
        return KeyLetterHash(GetBankSignierSchluessel(), hbciVersion);
    } catch (const CException_AC&) {
        return KeyLetterHash(GetBankChiffrierSchluessel(), hbciVersion);
    }
}

bool CHBCIInternRDHChipkarte::AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion)
{
    return VerifyBankSchluesselHash(keyData, hbciVersion, false);
}

// Replaces one entry in the public key file. The file is read to find the entry, a copy is patched
// in memory and the copy is written back at the same offset.
void CHBCIInternRDHChipkarte::WritePublicKeyData(KeyUse use, uint8_t keyReference, const HBCISecByteBlock& modulus,
                                                 const HBCISecByteBlock& exponent)
{
    AssertUpdateAllowed();
    CHBCISmartCardAppGD23& app = App();
    CHBCIPublicKey scratch(nullptr, kDEG, kOptional);
    HBCISecByteBlock file;
    bool found = false;
    bool valid = false;
    const uint16_t offset = app.GetPublicKey(keyReference, scratch, file, found, valid);
    if (!found)
        THROW_AC_ERROR(kKeyMissing);
    // Damaged content is no obstacle here, since the entry is about to be rewritten; it is only
    // logged. ReadPublicKey throws in the same case.
    if (!valid) {
        char line[128];
        std::snprintf(line, sizeof line, "CHBCIInternRDHChipkarte::WritePublicKeyData fixing IPF entry KID:%X offset:%d",
                      keyReference, offset);
        CHBCIProtokollHandler::GetInstance().WriteCString(line, 1, false);
    }
    const bool vr = app.GetType() == Chipkarte::kVRNetWorld;
    const uint32_t entryLength = vr ? 154 : 121;
    const uint32_t modulusField = vr ? 128 : 96;
    // The end of the entry must lie inside the file, or the copy below would read past the block.
    // Offset 0 is not accepted as the place of an entry.
    if (offset == 0 || offset + entryLength > file.size())
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    // Starts from the present bytes, so whatever is not set below stays as it was. This matters
    // for the VR-NetWorld card, whose head is not rebuilt.
    HBCISecByteBlock entry(file.data() + offset, entryLength);
    const HBCISecByteBlock keyPart = LastBytes(modulus, modulusField);
    const uint8_t length = static_cast<uint8_t>(keyPart.size());
    // On GD cards the fixed parts are written too, so together with the lines below all of bytes 0
    // to 19 are set and a damaged head is repaired.
    if (!vr) {
        static constexpr uint8_t kHead[] = {0x00, 0x6D, 0x9A, 0x0F, 0x80};
        static constexpr uint8_t kKeyTag[] = {0x80, 0x6D, 0x08, 0x01, 0x01, 0x10};
        static constexpr uint8_t kExponentTag[] = {0x13, 0x03, 0x00};
        entry.SetByte(keyReference, 0);
        std::copy(std::begin(kHead), std::end(kHead), entry.data() + 1);
        entry.SetByte(use == KeyUse::kEncryption ? 0x02 : 0x08, 7);
        std::copy(std::begin(kKeyTag), std::end(kKeyTag), entry.data() + 8);
        std::copy(std::begin(kExponentTag), std::end(kExponentTag), entry.data() + 15);
    }
    entry.SetByte(0x01, 6);
    // Byte 14 holds the modulus length and byte 18 what is missing to the full field. On a GD card
    // a 95-byte modulus gives 95 and 1, a full one 96 and 0.
    entry.SetByte(length, 14);
    entry.SetByte(static_cast<uint8_t>(modulusField - length), 18);
    entry.SetByte(keyReference, 19);
    std::copy(keyPart.begin(), keyPart.end(), entry.data() + 20);
    // GD: the three least significant exponent bytes, least significant
    // first; VR-NetWorld: four bytes, most significant first.
    const uint32_t exponentField = vr ? 4 : 3;
    const HBCISecByteBlock exponentPart = LastBytes(exponent, exponentField);
    HBCISecByteBlock field(exponentField);
    // Shorter exponents are aligned to the right end before any reversal. The exponent 01 00 03
    // fills a GD field and becomes 03 00 01 after reversing; in the 4-byte field it starts at
    // position 1.
    std::copy(exponentPart.begin(), exponentPart.end(), field.data() + (exponentField - exponentPart.size()));
    if (!vr)
        std::reverse(field.begin(), field.end());
    // The exponent follows the modulus directly, so its place moves with the length: byte 116
    // after 96 bytes. The longest layouts end at 119 and 152 and so fit the entries of 121 and 154
    // bytes.
    std::copy(field.begin(), field.end(), entry.data() + 20 + length);

    CHBCISmartCard& card = GetSmartCard();
    uint16_t sw = 0;
    bool ok = false;
    // References up to 0x81 on this card lie in the file below the master file. Bank keys start at
    // 0x91 and so use the file of the selected application.
    const bool fromMasterFile = vr && keyReference <= 0x81;
    int32_t code = 0;
    if (fromMasterFile) {
        code = card.SelectFileByID(0x00, 0x0C, kMasterFile, nullptr, sw, ok, false);
        CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    }
    code = card.SelectFileByID(0x00, 0x0C, kPublicKeyFile, nullptr, sw, ok, false);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    code = card.UpdateBinaryAll(0, offset, entry.data(), entryLength, sw, ok);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    if (fromMasterFile) {
        // Selecting the master file left the application, so it is selected again for the commands
        // that follow.
        code = card.SelectByName(0x0C, CardAID::kVRNetWorld, sizeof CardAID::kVRNetWorld, nullptr, sw, ok);
        CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    }
}

void CHBCIInternRDHChipkarte::StoreBankKey(KeyUse use, const HBCIBankSchluesselDaten& key)
{
    const bool encryption = use == KeyUse::kEncryption;
    // All parts are checked before the first write, so an incomplete key leaves the card
    // unchanged.
    if (key.name == nullptr || key.publicKey == nullptr || key.publicKey->fModulus.GetBlock() == nullptr ||
        key.publicKey->fExponent.GetBlock() == nullptr)
        ThrowACMemFullError();
    // The key goes first and its information after it, so a failed key write does not enter the
    // new number and version as in use.
    WritePublicKeyData(use, BankKeyRef(use), *key.publicKey->fModulus.GetBlock(),
                       *key.publicKey->fExponent.GetBlock());
    const int32_t number = key.name->fSchluesselNummer.GetValue();
    const int32_t version = key.name->fSchluesselVersion.GetValue();
    const CardKeyInfo info{kKeyInUse, KindChar(use), number, version};
    if (IsVRNetWorld()) {
        BoundRecord bound = ReadBoundRecord();
        (encryption ? bound.bankEncryption : bound.bankSignature) = info;
        WriteRecord(bound);
    } else {
        WriteKeyInfo(GetKeyInfoRef(KindCodeOf(use), kBank, KeyGeneration::kCurrent), info);
    }
}

// A given key wins over its reset flag, and with neither the card's key stays. The encryption key
// is handled first because its user id takes precedence.
void CHBCIInternRDHChipkarte::SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                                                const HBCIBankSchluesselDaten* signatureKey, bool resetSignature)
{
    AssertUpdateAllowed();
    bool encryptionReset = false;
    if (encryptionKey != nullptr) {
        StoreBankKey(KeyUse::kEncryption, *encryptionKey);
        SetBankKeyUserID(encryptionKey->name->fUserID.GetValue());
        SetNumberAndVersion(fBankChiffrierName, encryptionKey->name->fSchluesselNummer.GetValue(),
                            encryptionKey->name->fSchluesselVersion.GetValue());
    } else if (resetEncryption) {
        ResetBankChiffrierSchluessel();
        encryptionReset = true;
    }
    if (signatureKey != nullptr) {
        StoreBankKey(KeyUse::kSignature, *signatureKey);
        // With two keys the user id of the encryption key is already in the record and stays; the
        // signature key supplies it only when it comes alone.
        if (encryptionKey == nullptr)
            SetBankKeyUserID(signatureKey->name->fUserID.GetValue());
        SetNumberAndVersion(fBankSignierName, signatureKey->name->fSchluesselNummer.GetValue(),
                            signatureKey->name->fSchluesselVersion.GetValue());
    } else if (resetSignature) {
        ResetBankSignierSchluessel();
        // Without any bank key the record names no bank-key user.
        if (encryptionReset)
            SetBankKeyUserID(CStr255_AC());
    }
}

void CHBCIInternRDHChipkarte::SetPassword(const CSecureStr255_AC& password)
{
    // The PIN dialogue needs the card, but the PIN must not be verified here: the change asks for
    // it itself.
    if (!_IsAccessible())
        _MakeAccessible();
    if (IsVRNetWorld())
        THROW_AC_ERROR(kNoPINChange);
    // Drops an earlier verification, so the change starts with a fresh PIN entry. This also clears
    // the cached card texts.
    MakeNotVerified();
    PINAccess access;
    access.countryCode = GetCountryCode();
    access.bankCode = GetBankCode();
    access.userID = GetUserID();
    GDPIN().VerifyPINForZugang(GetReaderClass(), access, CHBCISmartCardPINGD23::kChange, password);
}

// ---- signature counter ------------------------------------------------------------------------

uint32_t CHBCIInternRDHChipkarte::ReadSignatureCounter()
{
    CHBCISmartCard& card = GetSmartCard();
    HBCISecByteBlock counter(4);
    uint16_t sw = 0;
    bool ok = false;
    // A GD card keeps one counter per bank record, so index 2 reads record 3; the VR-NetWorld card
    // has a single one in record 1.
    const uint8_t record = IsVRNetWorld() ? 1 : static_cast<uint8_t>(fRecordIndex + 1);
    const int32_t code = card.ReadRecord(record, kCounterSFI, counter, sw, ok);
    CheckAnswerRDHChipkarte(code, ok, sw, __LINE__);
    if (counter.size() != 4)
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    // The high byte comes first: 00 00 01 02 is 258.
    return counter.GetULongBE(0);
}

CStr255_AC CHBCIInternRDHChipkarte::GetSignaturID()
{
    // With a fixed id neither card nor PIN is needed.
    if (fFixedSignaturID)
        return CStr255_AC(kFixedSignaturID);
    AssertAccessibleAndVerified();
    const uint32_t counter = ReadSignatureCounter();
    // Keeps the cast below from turning a large counter into a negative number.
    if (counter >= kCounterLimitRDHChipkarte)
        THROW_AC_ERROR(ACErr::kBadLength);
    return CStr255_AC::FromLong(static_cast<int32_t>(counter));
}

// Only predicts the id and changes nothing on the card, so two calls without a signature in
// between give the same value.
CStr255_AC CHBCIInternRDHChipkarte::NextSignaturID()
{
    if (fFixedSignaturID)
        return CStr255_AC(kFixedSignaturID);
    // The card raises its counter with every signature it makes.
    const int64_t current = CStr255_AC::ToLongLong(GetSignaturID().Pascal());
    return CStr255_AC::FromLongLong(current + 1);
}

void CHBCIInternRDHChipkarte::SetSignaturID(const CStr255_AC& signaturID)
{
    if (signaturID.View() == kFixedSignaturID) {
        fFixedSignaturID = true;
        return;
    }
    // Cleared before the counter is read below, because GetSignaturID would otherwise return the
    // fixed id.
    fFixedSignaturID = false;
    const uint32_t wanted = ParseSignaturID(signaturID);
    const uint32_t current = static_cast<uint32_t>(CStr255_AC::ToLongLong(GetSignaturID().Pascal()));
    // The counter can only go up, so a lower or equal id is accepted without any effect.
    if (current >= wanted)
        return;
    AssertAccessibleAndVerified();
    CHBCISmartCardAppGD23& app = App();
    // The hash is set once and signed repeatedly. With the counter at 10 and 13 wanted, three
    // signatures are made and dropped, and NextSignaturID then answers 14. A large gap takes
    // correspondingly long.
    app.SetSignatureHash(fRecordIndex, HBCISecByteBlock(20), false);
    // Only throw-away signatures move the counter.
    for (uint32_t step = current; step < wanted; ++step)
        app.ComputeSignature();
}

// ---- message cryptography ------------------------------------------------------------------------

HBCISecByteBlock* CHBCIInternRDHChipkarte::CreateSessionKey(int32_t algorithm)
{
    // Algorithm 13 is the only one for which a key is drawn here, as in DecipherSessionKey. The
    // caller owns the returned block.
    if (algorithm != 13)
        THROW_AC_ERROR(HBCIMediumErr::kNotAKeyFile);
    return new HBCISecByteBlock(DrawDESSessionKey(GetSmartCard()));
}

void CHBCIInternRDHChipkarte::EncipherSessionKey(CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey)
{
    // The environment names the bank's encryption key for the encipherment that follows, so no
    // other command may come between the two.
    const uint8_t environment[] = {0x83, 0x01, BankKeyRef(KeyUse::kEncryption)};
    SendChecked(0x00, 0x22, 0x41, 0xB8, environment, nullptr, __LINE__);
    HBCISecByteBlock answer;
    uint16_t sw = 0;
    // Sent unchecked because status 0x6985 is reported as a missing bank key, which tells the user
    // more than a card error. All other bad statuses are handled as usual right after.
    const bool ok = SendUnchecked(0x00, 0x2A, 0x86, 0x80, sessionKey, &answer, sw, __LINE__);
    if (!ok && sw == kConditionsNotSatisfied)
        THROW_AC_ERROR(HBCIMediumErr::kBankSchluesselMissing);
    CheckCardStatusWord(ok, sw, false, kUnitRDHChipkarte, __LINE__);
    // Also keeps the subtraction below from reaching zero or wrapping round: an answer of 97 bytes
    // gives a 96-byte cryptogram.
    if (answer.size() < 2)
        THROW_AC_ERROR(kMalformedRDHChipkarte);
    // The first byte is the padding indicator.
    const HBCISecByteBlock cryptogram(answer.data() + 1, answer.size() - 1);
    header.GetSchluessel().SetBlockCopy(&cryptogram);
}

void CHBCIInternRDHChipkarte::EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                                               CRandomAccessStream_AC& output)
{
    // The PIN is asked for before any output is written, so a cancelled entry does not leave a
    // partly written stream.
    AssertAccessibleAndVerified();
    CHBCIInternRDHMedium::EncryptNachricht(header, parts, output);
}

void CHBCIInternRDHChipkarte::DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                                               CRandomAccessStream_AC& encryptedData)
{
    AssertAccessibleAndVerified();
    CHBCIInternRDHMedium::DecryptNachricht(header, output, encryptedData);
}

HBCISecByteBlock* CHBCIInternRDHChipkarte::DecipherSessionKey(int32_t algorithm, int32_t mode,
                                                             const HBCISecByteBlock& cryptogram)
{
    // The card deciphers two-key triple-DES keys only.
    if (algorithm != 13 || mode != 2)
        THROW_AC_ERROR(HBCIMediumErr::kNotAKeyFile);
    AssertAccessibleAndVerified();
    // One byte goes in front of the 96-byte cryptogram. Longer input loses bytes at the front,
    // shorter input is aligned to the right end.
    HBCISecByteBlock block(1 + kCryptogramLength);
    const HBCISecByteBlock taken = LastBytes(cryptogram, kCryptogramLength);
    std::copy(taken.begin(), taken.end(), block.data() + (block.size() - taken.size()));
    const uint8_t key = CustomerKeyRef(KeyUse::kEncryption);
    const uint8_t environment[] = {0x84, 0x01, key, 0x83, 0x01, key};
    SendChecked(0x00, 0x22, 0x41, 0xB8, environment, nullptr, __LINE__);
    HBCISecByteBlock answer;
    SendChecked(0x00, 0x2A, 0x80, 0x86, block, &answer, __LINE__);
    // The key stands in the last 16 bytes and all before it must be zero: in a 96-byte answer
    // these are the first 80. The length test comes first, because the range end would otherwise
    // lie before the start.
    if (answer.size() < kSessionKeyLength ||
        !std::all_of(answer.begin(), answer.end() - kSessionKeyLength, [](uint8_t b) { return b == 0; }))
        THROW_AC_ERROR(ACErr::kBadLength);
    return new HBCISecByteBlock(LastBytes(answer, kSessionKeyLength));
}

void CHBCIInternRDHChipkarte::SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                                            int32_t length)
{
    AssertAccessibleAndVerified();
    // The hash routine wants an end position, so the length is added to start here; CheckSignatur
    // is given the end directly.
    const std::unique_ptr<HBCISecByteBlock> hash(ComputeSignatureHash(signature, body, start, start + length));
    if (!hash)
        ThrowACMemFullError();
    CHBCISmartCardAppGD23& app = App();
    const bool withoutAlgorithm = app.GetCIDShortNumber() == kPlainSignatureIssuer && signature.GetHBCIVersion() == 201;
    // The hash must be on the card before ComputeSignature, which takes no data of its own. The
    // signing raises the card's counter.
    app.SetSignatureHash(fRecordIndex, *hash, withoutAlgorithm);
    const std::unique_ptr<HBCISecByteBlock> value = app.ComputeSignature();
    if (!value || value->empty())
        ThrowACMemFullError();
    // A signature may come without a footer; it is then made by the message that contains it, in
    // that message's HBCI version. Without such a message there is nothing to create it.
    if (signature.GetSignatureFooter() == nullptr) {
        auto* message = dynamic_cast<CHBCINachricht*>(signature.GetParent());
        if (message == nullptr)
            ThrowACMemFullError();
        CRefCountingPtr_AC<CHBCISegment> segment(
            message->CreateSegment(CHBCISignatureFooter::kSegmentCode, message->GetHBCIVersion()));
        // The cast gives null for a segment of another class, which the footer test below catches.
        signature.SetSignatureFooter(dynamic_cast<CHBCISignatureFooter*>(segment.Get()));
    }
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    if (footer == nullptr)
        ThrowACMemFullError();
    footer->fValidierungsresultat.SetBlockCopy(value.get());
    // The footer repeats the header's control reference, so the two can be matched on receipt.
    footer->fSicherheitskontrollReferenz.SetValue(
        signature.GetSignatureHeader()->fSicherheitskontrollReferenz.GetValue());
}

bool CHBCIInternRDHChipkarte::CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                                            int32_t end)
{
    AssertAccessibleAndVerified();
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    // A signature that lacks one of these parts fails the check without an error, while a footer
    // without a value further down throws.
    if (!signature.HasHeaderBytes() || signature.GetSignatureHeader() == nullptr || footer == nullptr)
        return false;
    const std::unique_ptr<HBCISecByteBlock> hash(
        HashSignedBytes(signature, stream, start, end, HBCIHashCode::kRIPEMD160));
    const HBCISecByteBlock* value = footer->fValidierungsresultat.GetBlock();
    if (value == nullptr)
        ThrowACMemFullError();
    CHBCISmartCardAppGD23& app = App();
    const uint8_t environment[] = {0x83, 0x01, BankKeyRef(KeyUse::kSignature), 0x80, 0x01, 0x25};
    // Cards from version 0x23 on get the whole environment, older ones only the first three bytes,
    // which name the bank's signature key.
    const size_t environmentLength = app.GetCardVersion() >= 0x23 ? 6 : 3;
    // The three commands build on each other: choose the key, hand over the hash, then have the
    // signature checked against both.
    SendChecked(0x00, 0x22, 0x41, 0xB6, std::span(environment, environmentLength), nullptr, __LINE__);
    SendChecked(0x00, 0x2A, 0x90, 0x81, *hash, nullptr, __LINE__);
    uint16_t sw = 0;
    // Only acceptance by the card ends the check. Any bad status, not just a mismatch, leads to a
    // second check in software, whose result then counts.
    if (SendUnchecked(0x00, 0x2A, 0x00, 0xA8, *value, nullptr, sw, __LINE__))
        return true;
    CHBCIProtokollHandler& log = CHBCIProtokollHandler::GetInstance();
    if (log.IsProtokollEnabled()) {
        char line[96];
        std::snprintf(line, sizeof line, "Fallback to software signature validation. SmartCard error: type: %X", sw);
        log.WriteCString(line, 1, false);
    }
    // Reads the key from the card again and throws if no bank signature key is entered, so a
    // missing key is not reported as a wrong signature.
    const CHBCIPublicKey& bankKey = GetBankSignierSchluessel();
    const HBCISecByteBlock* modulus = bankKey.fModulus.GetBlock();
    const HBCISecByteBlock* exponent = bankKey.fExponent.GetBlock();
    if (modulus == nullptr || exponent == nullptr)
        ThrowACMemFullError();
    return CheckSignatureRDH(16, *value, *hash, *modulus, *exponent, HBCIHashCode::kRIPEMD160);
}
