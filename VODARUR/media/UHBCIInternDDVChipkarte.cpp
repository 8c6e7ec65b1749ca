/*
 * Drives a DDV bank card as a security medium and keeps a small use record for cards that are run
 * as DDV cards by choice. The secret keys stay on the card: message keys go to it in 8-byte
 * halves, signatures are MACs it computes, and signature ids come from its sequence counter. Most
 * operations first assert that the card is accessible or verified, then reach it through the smart
 * card helper. Key names are read from the card once and kept. The use record lives in the alias
 * list under the card number and is updated whenever the medium makes the card accessible.
 */
#include "UHBCIInternDDVChipkarte.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternRDHMedium.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCISignature.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCIText.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

using namespace HBCIElementArgs;

namespace {
constexpr const char* kUnitDDVChipkarte = "VODARUR/UHBCIInternDDVChipkarte";
// The counter is handed to the card as a uint16_t, so this is the largest value that survives the
// casts in NextSequenceCounter and SetSequenceCounter.
constexpr int32_t kCounterLimit = 65535;
constexpr int32_t kCounterPassed = -32522;
constexpr int32_t kCounterOutOfRange = -32521;
constexpr int32_t kBufferGrowStepDDVChipkarte = 1024;
constexpr const char* kRolleErfasserDDVChipkarte = "1";

// Failures of the command itself are checked before the status word the card returned. Callers
// pass their own __LINE__, so the error points at the card command and not at this helper.
void CheckAnswer(int32_t code, bool ok, uint16_t sw, int line)
{
    CheckCardExecutionError(code, kUnitDDVChipkarte, line);
    CheckCardStatusWord(ok, sw, false, kUnitDDVChipkarte, line);
}

// Country 0 and an empty bank code make the lookup depend on card number and alias kind alone.
// WriteDefaultToDDV has to create its entry with the same two values, or it would never be found
// again. The result is null when the card has no record.
CHBCIInternSchluesselAliasSegment* FindDefaultToDDV(const CStr255_AC& cardNumber)
{
    return CHBCIInternSchluesselAliasList::GetInstance().FindAlias(0, CKreditinstitutsCode(), cardNumber,
                                                                   kDefaultToDDVAliasKind);
}

// The alias is looked up by this text, so checking, counting and removing must all use the same
// cut to 30 characters. A longer number used uncut in one place would miss the record made in
// another.
CStr255_AC CardNumberOf(CHBCISmartCardApp& app)
{
    CStr255_AC number = app.GetCardNumberString();
    if (number.Length() > 30)
        number.SetLength(30);
    return number;
}
} // namespace

// ---------------------------------------------------------------------------
// "ISDDV"

CHBCIInternDefaultToDDV::CHBCIInternDefaultToDDV(int32_t counter)
    : CHBCISegment(nullptr, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, 1, 2),
      fZaehler(this, kDE, kMandatory, 0, 8)
{
    AddMembers();
    fZaehler.SetValue(counter);
}

CHBCIInternDefaultToDDV::CHBCIInternDefaultToDDV(const CHBCIInternDefaultToDDV& other)
    : CHBCISegment(other), fZaehler(other.fZaehler)
{
    // The element list works with member addresses, so the copy registers its own fZaehler instead
    // of relying on what the base class copied.
    AddMembers();
}

CHBCIInternDefaultToDDV::~CHBCIInternDefaultToDDV() = default;

void CHBCIInternDefaultToDDV::AddMembers()
{
    AddElement(&fZaehler);
}

CHBCISegment* CHBCIInternDefaultToDDV::Clone() const
{
    return new CHBCIInternDefaultToDDV(*this);
}

// The return value only tells whether a record exists; the counter is meaningful only when it is
// true.
bool ReadDefaultToDDV(const CStr255_AC& cardNumber, int32_t& counter)
{
    counter = 0;
    const CHBCIInternSchluesselAliasSegment* entry = FindDefaultToDDV(cardNumber);
    if (entry == nullptr)
        return false;
    try {
        // An entry without identity bytes still counts as existing, with the counter left at 0.
        if (entry->GetIdentity() == nullptr)
            return true;
        CHBCIInternDefaultToDDV segment;
        HBCIReadStream stream(*entry->GetIdentity());
        segment.Read(stream);
        // The value is taken over only when the whole segment parsed without error and really
        // carries the ISDDV code; foreign content leaves the counter at 0.
        if (!HBCIElementTreeHasReadError(segment) &&
            CStr255_AC::CompareCString(segment.GetSegmentCode(), CHBCIInternDefaultToDDV::kSegmentCode) == 0)
            counter = segment.fZaehler.GetValue();
    } catch (...) {
        // A record that makes the parser throw is treated like a fresh one, so damaged alias data
        // does not keep the card from being used.
        counter = 0;
    }
    return true;
}

void WriteDefaultToDDV(const CStr255_AC& cardNumber, int32_t counter)
{
    const CHBCIInternDefaultToDDV segment(counter);
    // The 64 spare bytes are headroom over the size estimate, and the stream can still grow in
    // steps of 1024 if that is not enough.
    TempHBCISecByteBlockStream stream(segment.GetApproxDataSize() + 64, kBufferGrowStepDDVChipkarte);
    int32_t lastDataPosition = 0;
    segment.Write(stream, lastDataPosition);
    const std::unique_ptr<HBCISecByteBlock> written(stream.DetachSecByteBlock());
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    if (CHBCIInternSchluesselAliasSegment* entry = FindDefaultToDDV(cardNumber)) {
        entry->SetIdentity(written.get());
        // The entry was changed in place, behind the list's back, so the list has to be told. The
        // path below goes through AddAlias instead.
        aliases.SetChanged();
        return;
    }
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(new CHBCIInternSchluesselAliasSegment(
        0, CKreditinstitutsCode(), cardNumber, kDefaultToDDVAliasKind, written.get()));
    aliases.AddAlias(entry.Get());
}

void RemoveDefaultToDDV(const CStr255_AC& cardNumber)
{
    if (CHBCIInternSchluesselAliasSegment* entry = FindDefaultToDDV(cardNumber))
        CHBCIInternSchluesselAliasList::GetInstance().RemoveAlias(entry);
}

void InstallDefaultToDDVServices()
{
    // The current services are fetched, two hooks are replaced and the whole set is put back, so
    // hooks installed by others are kept.
    CardTypeServices services = GetCardTypeServices();
    services.ddvAliasCheck = [](CHBCISmartCardApp& ddv) {
        // Only the existence of the record matters to the check; the counter is read because the
        // function needs a place for it.
        int32_t counter = 0;
        return ReadDefaultToDDV(CardNumberOf(ddv), counter);
    };
    services.ddvAliasRemove = [](CHBCISmartCardApp& ddv) { RemoveDefaultToDDV(CardNumberOf(ddv)); };
    SetCardTypeServices(services);
}

// ---------------------------------------------------------------------------
// The medium

CHBCIInternDDVChipkarte::CHBCIInternDDVChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                 const CStr255_AC& userID, int16_t procedure)
    : CHBCIInternSicherheitsMedium(countryCode, bankCode, userID, procedure),
      CHBCIInternSmartCardHelperDDV(countryCode, bankCode, userID)
{
}

CHBCIInternDDVChipkarte::~CHBCIInternDDVChipkarte() = default;

CHBCIInternSicherheitsMedium* CHBCIInternDDVChipkarte::Create(int32_t countryCode,
                                                              const CKreditinstitutsCode& bankCode,
                                                              const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternDDVChipkarte(countryCode, bankCode, userID, procedure);
}

HBCISecByteBlock* CHBCIInternDDVChipkarte::CreatePhysicalOfflineIdent()
{
    return _CreatePhysicalOfflineIdent();
}

// The indexes must stay in step with GetAID: index 3, for example, is type 6 here and shares its
// application name with index 2 there. An index outside 1 to 3 gives 0, and GetAID then gives an
// empty name.
ChipkartenTyp CHBCIInternDDVChipkarte::GetChipkartenTyp(int16_t index) const
{
    switch (index) {
    case 1:
        return Chipkarte::kDDVTyp1;
    case 2:
        return Chipkarte::kDDVTyp0;
    case 3:
        return 6;
    default:
        return 0;
    }
}

CStr255_AC CHBCIInternDDVChipkarte::GetAID(int16_t index) const
{
    switch (index) {
    case 1:
        return MakeAIDName(CardAID::kDDVTyp1);
    case 2:
    case 3:
        return MakeAIDName(CardAID::kDDVTyp0);
    default:
        return CStr255_AC();
    }
}

// The presence test is needed because NoteUseAsDDVCard works on the card directly.
void CHBCIInternDDVChipkarte::MakeAccessibleDDV()
{
    _MakeAccessible();
    if (HasSmartCard())
        NoteUseAsDDVCard();
}

void CHBCIInternDDVChipkarte::NoteUseAsDDVCard()
{
    CHBCISmartCard& card = GetSmartCard();
    // A card that could also sign with its signature application is used as
    // a DDV card by choice; the user is reminded of it now and then.
    if (card.GetApplication(MakeAIDName(CardAID::kSignature)) == nullptr)
        return;
    const CStr255_AC cardNumber = CardNumberOf(GetSmartCardApp());
    int32_t counter = 0;
    const bool exists = ReadDefaultToDDV(cardNumber, counter);
    // With a limit of 26 the counter runs from 0 to 25. The first use finds no record, reminds and
    // stores 0; the next 25 uses raise it to 25 in silence; the use after that finds 25, reminds
    // and starts again at 0. Reminders thus come at uses 1, 27, 53 and so on.
    if (exists && counter < kDefaultToDDVReminderEvery - 1) {
        ++counter;
    } else {
        const CStr255_AC none;
        CHBCICallback::GetInstance().Rueckmeldung(GetCountryCode(), GetBankCode(), GetUserID(),
                                                  kHBCIEigeneRueckmeldung, 5000, GetHBCIText(9001, 19), none, none,
                                                  none);
        counter = 0;
    }
    // Written on both paths, so the first use also creates the record that later makes the card
    // type detection find this card.
    WriteDefaultToDDV(cardNumber, counter);
}

// Throws the same error for an application of another class as for a missing bank record. The
// record found is thrown away, since only its existence counts here; record number 0 means not
// found.
void CHBCIInternDDVChipkarte::AssertBankverbindung(CHBCISmartCardApp& app)
{
    auto* ddv = dynamic_cast<CHBCISmartCardAppDDVTyp1*>(&app);
    CardBankVerbindung scratch;
    if (ddv == nullptr || FindBankverbindungAll(*ddv, GetCountryCode(), CStr255_AC(GetBankCode().Pascal()),
                                                GetUserID(), 2, scratch) == 0) {
        KernelLogLine("CHBCIInternDDVChipkarte::AssertBankverbindung: not found i: 0");
        THROW_AC_ERROR(-32593);
    }
}

CStr255_AC CHBCIInternDDVChipkarte::NextSequenceCounter(int32_t delta)
{
    CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified();
    CHBCISmartCardAppDDVTyp1& app = GetSmartCardApp();
    const int32_t counter = app.GetSeqCounter();
    // A block of ids that no longer fits shrinks to a single one. With the counter at 65530 and a
    // delta of 10 the sum 65540 is too high, so the result is 65531.
    if (delta >= 2 && counter + delta > kCounterLimit)
        delta = 1;
    // Reached with an exhausted counter, such as 65535 plus 1, and also with a delta of 0 or less,
    // which would repeat or lower an id.
    if (delta < 1 || counter + delta > kCounterLimit)
        THROW_AC_ERROR(kCounterPassed);
    // The card is updated before the id is handed out, so an id is used up even when the caller
    // later fails to send its message.
    app.SetSeqCounter(static_cast<uint16_t>(counter + delta), false);
    return CStr255_AC::FromLong(counter + delta);
}

CStr255_AC CHBCIInternDDVChipkarte::NextSignaturID()
{
    return NextSequenceCounter(1);
}

void CHBCIInternDDVChipkarte::SetSequenceCounter(const CStr255_AC& text)
{
    CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified();
    const std::string digits(text.View());
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    // The whole text has to be a number: a trailing letter stops strtoll early and leaves end
    // short of the terminator. Values too large for strtoll come back as its maximum and fail the
    // range test as well.
    if (digits.empty() || *end != '\0' || value < 1 || value > kCounterLimit)
        THROW_AC_ERROR(kCounterOutOfRange);
    GetSmartCardApp().SetSeqCounter(static_cast<uint16_t>(value), true);
}

// Needs an accessible card but no verified PIN.
HBCISecByteBlock CHBCIInternDDVChipkarte::GetCardIdentity()
{
    CHBCIInternSicherheitsMedium::AssertAccessible();
    return GetSmartCard().GetCID();
}

void CHBCIInternDDVChipkarte::GetKeyInfo(unsigned char kind, int32_t& number, int32_t& version)
{
    CHBCIInternSicherheitsMedium::AssertAccessible();
    CHBCISmartCardAppDDVTyp1& app = GetSmartCardApp();
    CHBCISmartCard& card = GetSmartCard();
    uint16_t sw = 0;
    bool ok = false;
    HBCISecByteBlock answer;
    switch (app.GetType()) {
    case Chipkarte::kDDVTyp1: {
        // On this card type the key number is the reference itself, 2 for signing and 3 for
        // encryption, and only the version comes from the card, as the first byte of the answer.
        const uint8_t reference = kind == 'S' ? 0x02 : 0x03;
        const int32_t code = card.SendCommand(0xB0, 0xEE, 0x80, reference, nullptr, 0, &answer, sw, ok, true);
        CheckAnswer(code, ok, sw, __LINE__);
        number = reference;
        version = answer.GetByte(0);
        return;
    }
    case Chipkarte::kDDVTyp0:
    case 6: {
        // The file has to be selected first, because the record read below passes 0 as file
        // identifier and so addresses the current file.
        int32_t code = card.SelectFileByID(0x02, 0x0C, kind == 'S' ? 0x0013 : 0x0014, nullptr, sw, ok, false);
        CheckAnswer(code, ok, sw, __LINE__);
        code = card.ReadRecord(1, 0, answer, sw, ok);
        CheckAnswer(code, ok, sw, __LINE__);
        number = answer.GetByte(0);
        // The two key files place the version differently: byte 4 for the signature key, byte 3
        // for the encryption key.
        version = answer.GetByte(kind == 'S' ? 4 : 3);
        return;
    }
    default:
        THROW_AC_ERROR(HBCIMediumErr::kNotAKeyFile);
    }
}

// Signing and checking both go through this one call, because a MAC is checked by computing it
// again with the same key.
std::unique_ptr<HBCISecByteBlock> CHBCIInternDDVChipkarte::ComputeMAC(const HBCISecByteBlock& hash)
{
    return GetSmartCardApp().ComputeMAC(hash);
}

CHBCISchluesselName& CHBCIInternDDVChipkarte::KeyName(unsigned char kind, std::unique_ptr<CHBCISchluesselName>& name)
{
    // The name is built on first use and then kept as long as the medium lives. If reading the key
    // information throws, the pointer stays empty and the next call tries again.
    if (!name) {
        int32_t number = 0;
        int32_t version = 0;
        GetKeyInfo(kind, number, version);
        name = std::make_unique<CHBCISchluesselName>(nullptr, kDEG, kMandatory, GetCountryCode(), GetBankCode().Pascal(),
                                                     GetUserID().Pascal(), kind, number, version);
    }
    return *name;
}

CHBCISchluesselName& CHBCIInternDDVChipkarte::GetKundenChiffrierSchluesselName()
{
    return KeyName('V', fChiffrierName);
}

CHBCISchluesselName& CHBCIInternDDVChipkarte::GetKundenSignierSchluesselName()
{
    return KeyName('S', fSignierName);
}

void CHBCIInternDDVChipkarte::FillVerschluesselungsKopf(CHBCISegment& segment)
{
    CHBCIInternSicherheitsMedium::FillVerschluesselungsKopf(segment);
    CHBCICryptHeader& header = CryptHeaderOf(segment);
    header.SetCardIdentification(new HBCISecByteBlock(GetCardIdentity()), true);
    header.SetSicherheitsdatum(DMYLong::Today(), TimeLong::Now());
    // Customer and bank share one encryption key in this procedure, so the bank's key name is the
    // customer's.
    header.fSchluesselName = GetBankChiffrierSchluesselName();
}

void CHBCIInternDDVChipkarte::FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user,
                                               int32_t controlReference)
{
    CHBCIInternSicherheitsMedium::FillSignaturKopf(header, user, controlReference);
    header.SetDDVSignatur(new HBCISecByteBlock(GetCardIdentity()), true);
    header.SetSicherheitsdatum(DMYLong::Today(), TimeLong::Now());
    header.fSicherheitskontrollReferenz.SetValue(CStr255_AC::FromLong(controlReference));
    // Each call raises the counter on the card, so filling a header twice uses up two signature
    // ids.
    header.fSicherheitsreferenzNummer.SetValue(NextSignaturID());
    header.fRolle.SetValue(CStr255_AC(kRolleErfasserDDVChipkarte).Pascal());
    header.fSchluesselName = GetKundenSignierSchluesselName();
}

void CHBCIInternDDVChipkarte::SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                                            int32_t length)
{
    CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified();
    // The hash routine takes an end position, while this method is given a length: start 100 and
    // length 50 cover the bytes up to 150.
    const std::unique_ptr<HBCISecByteBlock> hash(
        CHBCIInternRDHMedium::ComputeSignatureHash(signature, body, start, start + length));
    const std::unique_ptr<HBCISecByteBlock> mac = ComputeMAC(*hash);
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    if (footer == nullptr || !mac)
        ThrowACMemFullError();
    footer->fValidierungsresultat.SetBlockCopy(mac.get());
    // Header and footer must carry the same control reference, so it is copied from the header,
    // which has to be filled by now.
    footer->fSicherheitskontrollReferenz.SetValue(
        signature.GetSignatureHeader()->fSicherheitskontrollReferenz.GetValue());
}

// Unlike SignNachricht this takes an end position. A signature without header bytes, header or
// footer simply fails the check; a footer without a MAC block raises an error.
bool CHBCIInternDDVChipkarte::CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream,
                                            int32_t start, int32_t end)
{
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    if (!signature.HasHeaderBytes() || signature.GetSignatureHeader() == nullptr || footer == nullptr)
        return false;
    const HBCISecByteBlock* received = footer->fValidierungsresultat.GetBlock();
    if (received == nullptr)
        ThrowACMemFullError();
    CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified();
    const std::unique_ptr<HBCISecByteBlock> hash(
        CHBCIInternRDHMedium::ComputeSignatureHash(signature, stream, start, end));
    const std::unique_ptr<HBCISecByteBlock> mac = ComputeMAC(*hash);
    // The lengths are tested before memcmp so that neither block is read past its end. Only the
    // first 8 bytes of the received value take part.
    return mac && mac->size() == 8 && received->size() >= 8 && std::memcmp(mac->data(), received->data(), 8) == 0;
}

HBCISecByteBlock CHBCIInternDDVChipkarte::EncipherKeyHalf(const HBCISecByteBlock& half)
{
    CHBCISmartCardAppDDVTyp1& app = GetSmartCardApp();
    CHBCISmartCard& card = GetSmartCard();
    uint16_t sw = 0;
    bool ok = false;
    HBCISecByteBlock answer(8);
    // Type 6 takes two commands, first choosing the key and then enciphering; the other types do
    // it in one internal authentication with a key reference that depends on the type.
    if (app.GetType() == 6) {
        static constexpr uint8_t kEnvironment[] = {0x80, 0x01, 0x0C, 0x83, 0x01, 0x81};
        int32_t code = card.SendCommand(card.GetCLA(), 0x22, 0xC1, 0xB8, kEnvironment, sizeof kEnvironment, nullptr,
                                        sw, ok, true);
        CheckAnswer(code, ok, sw, __LINE__);
        code = card.SendCommand(card.GetCLA(), 0x2A, 0x84, 0x80, half.data(), 8, &answer, sw, ok, true);
        CheckAnswer(code, ok, sw, __LINE__);
    } else {
        const uint8_t reference = app.GetType() == Chipkarte::kDDVTyp1 ? 0x83 : 0x80;
        const int32_t code = card.InternalAuthenticate(reference, half.data(), 8, answer, sw, ok);
        CheckAnswer(code, ok, sw, __LINE__);
    }
    // Both callers join two answers into a 16-byte key, so any other length would shift the second
    // half.
    if (answer.size() != 8)
        THROW_AC_ERROR(-32563);
    return answer;
}

void CHBCIInternDDVChipkarte::EncryptNachricht(CHBCISegment& segment, std::span<CRandomAccessStream_AC* const> parts,
                                               CRandomAccessStream_AC& output)
{
    CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified();
    CHBCICryptHeader& header = CryptHeaderOf(segment);
    CHBCISmartCard& card = GetSmartCard();
    const HBCISecByteBlock sessionKey = DrawDESSessionKey(card);
    // The card takes 8 bytes at a time, so the 16-byte key is sent in two halves. They are joined
    // in the same order, which DecryptNachricht depends on when it splits the field at byte 8.
    HBCISecByteBlock keyField = EncipherKeyHalf(HBCISecByteBlock(sessionKey.data(), 8));
    keyField.AppendBlock(EncipherKeyHalf(HBCISecByteBlock(sessionKey.data() + 8, 8)));
    header.GetSchluessel().SetBlockCopy(&keyField);
    EncryptNachrichtBody(header, sessionKey, parts, output);
}

void CHBCIInternDDVChipkarte::DecryptNachricht(CHBCISegment& segment, CRandomAccessStream_AC& output,
                                               CRandomAccessStream_AC& encryptedData)
{
    CHBCICryptHeader& header = CryptHeaderOf(segment);
    const HBCISecByteBlock* keyField = header.GetSchluessel().GetBlock();
    if (keyField == nullptr)
        ThrowACMemFullError();
    // The length is checked before the card is used and before the two halves are addressed at
    // offsets 0 and 8.
    if (keyField->size() != 16)
        THROW_AC_ERROR(ACErr::kBadLength);
    CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified();
    HBCISecByteBlock sessionKey = EncipherKeyHalf(HBCISecByteBlock(keyField->data(), 8));
    sessionKey.AppendBlock(EncipherKeyHalf(HBCISecByteBlock(keyField->data() + 8, 8)));
    DecryptNachrichtBody(header, sessionKey, encryptedData, output);
}

void CHBCIInternDDVChipkarte::GetSecurityProfiles(int32_t hbciVersion, HBCISecurityProfileList& list, bool, bool)
{
    // Emptied first, so profiles from an earlier call do not survive when the bank's check adds
    // nothing.
    list = HBCISecurityProfileList{};
    AddSecurityProfileChecked(HasBPDForBank(hbciVersion, GetCountryCode(), GetBankCode()), hbciVersion, 1, list);
}

void CHBCIInternDDVChipkarte::ChangeZugang(int32_t, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                           const CStr255_AC& userID, const CStr255_AC& kundenID)
{
    CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified();
    CHBCISmartCardAppDDVTyp1& app = GetSmartCardApp();
    const bool changed = countryCode != GetCountryCode() || !(bankCode.View() == GetBankCode().View()) ||
                         userID.View() != GetUserID().View();
    CardBankVerbindung record;
    // The record of the present access is the default target, and the card must hold it even when
    // another record ends up being written.
    uint8_t number =
        FindBankverbindungAll(app, GetCountryCode(), CStr255_AC(GetBankCode().Pascal()), GetUserID(), 2, record);
    if (number == 0)
        THROW_AC_ERROR(-32593);
    if (changed) {
        CardBankVerbindung other;
        if (const uint8_t found =
                FindBankverbindungAll(app, countryCode, CStr255_AC(bankCode.Pascal()), userID, 2, other)) {
            // If another record already carries the new access, that one is updated and the old
            // record stays untouched. Otherwise the present record is rewritten with the new
            // access, which avoids two records for one access.
            number = found;
            record = other;
        }
    }
    record.countryCode = countryCode;
    record.bankCode = static_cast<int32_t>(std::strtoll(std::string(bankCode.View()).c_str(), nullptr, 10));
    record.userID = userID;
    record.customerID = kundenID;
    app.WriteBankverbindung(static_cast<int16_t>(GetReaderClass()), number, record, false);
    const CStr255_AC readerName =
        HasSCReader() ? GetSCReader().GetClassDisplayName(GetReaderClass()) : CStr255_AC();
    // The alias is stored only after the card took the record, so a failed write leaves the alias
    // list as it was.
    StoreSmartCardAlias(countryCode, bankCode, userID, 100, readerName, GetIdentityBlock());
}
