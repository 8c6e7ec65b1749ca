/*
 * Binds an access (country, bank code, user ID) to a physical chip card and reader, and gets the
 * card's PIN verified. The remembered alias supplies a card identity and a reader; with them an
 * already known card is picked up without a question, otherwise the user is asked for a reader. A
 * card becomes the bound one after its bank record and its identity have been checked, and PIN
 * work comes after that because the PIN object belongs to the bound card. The reader, its class,
 * the identity and the card pointer are shared by nearly all methods, and changes of reader or
 * identity are written back to the alias. The last functions draw DES session keys from random
 * numbers.
 */
#include "UHBCIInternSmartCardHelper.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "KernelEntry.h"
#include "UHBCISCReader.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardApp.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCISmartCardPIN.h"
#include "UHBCIText.h"
#include "UHBCICryptCommon.h"

namespace {
constexpr const char* kUnitSmartCardHelper = "VODARUR/UHBCIInternSmartCardHelper";
constexpr int32_t kUserCancel = 400;
// The retry loop in _AssertAccessibleAndVerified starts over on this code and on kRetryAccess;
// other errors leave it.
constexpr int32_t kWrongCardSmartCardHelper = -32593;
constexpr int32_t kRetryAccess = -32623;
constexpr int32_t kAnnounced = -32625;
constexpr int32_t kKeypadWanted = -32547;

// The sizes are compared first because std::equal reads as many bytes from b as a has.
bool SameBytes(const HBCISecByteBlock& a, const HBCISecByteBlock& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::string Upper(std::string_view text)
{
    std::string upper(text);
    // The parameter is unsigned char because toupper is undefined for negative values, which
    // umlauts can give where char is signed.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Shows text 9000:`index` with "^0" (and "^1") replaced; a non-zero answer
// is raised.
int32_t AlertWithCancel(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        int16_t index, const CStr255_AC& first, const CStr255_AC& second)
{
    CStr255_AC text = GetHBCIText(9000, index);
    ReplacePlaceholder(text.Pascal(), first.Pascal(), "^0");
    ReplacePlaceholder(text.Pascal(), second.Pascal(), "^1");
    // The answer is handed back unchanged; the callers turn a non-zero one into an exception, so
    // that each can choose its own code for a cancel (400).
    return CHBCICallback::GetInstance().AlertText(countryCode, bankCode, userID, 2, text.Pascal(), true);
}
} // namespace

// No card is bound here. The helper ID drawn for this object is what SetSmartCard later stamps on
// the card, so that _IsAccessible can tell its own binding from another helper's.
CHBCIInternSmartCardHelperBase::CHBCIInternSmartCardHelperBase(int32_t countryCode,
                                                               const CKreditinstitutsCode& bankCode,
                                                               const CStr255_AC& userID, int16_t aliasProcedure,
                                                               ChipkartenTyp cardType, uint8_t pinNumber,
                                                               std::span<const uint8_t> aid)
    : fCountryCode(countryCode), fBankCode(bankCode), fUserID(userID),
      fReaderClass(GetHelperReaderClass(aliasProcedure)), fHelperID(NextSmartCardHelperID()),
      fAliasProcedure(aliasProcedure), fCardType(cardType), fPINNumber(pinNumber), fAID(MakeAIDName(aid))
{
}

CHBCIInternSmartCardHelperBase::~CHBCIInternSmartCardHelperBase() = default;

bool CHBCIInternSmartCardHelperBase::HasSmartCard()
{
    return fCard != nullptr && fCard->HasReader() && fCard->GetReader().IsCardPresent();
}

// Separates two cases: no card was ever bound (kMemFull), or the bound one has lost its reader or
// been pulled out (-32609).
CHBCISmartCard& CHBCIInternSmartCardHelperBase::GetSmartCard()
{
    if (fCard == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    if (!HasSmartCard())
        THROW_AC_ERROR(-32609);
    return *fCard;
}

ChipkartenTyp CHBCIInternSmartCardHelperBase::GetChipkartenTyp(int16_t index) const
{
    return index == 1 ? fCardType : 0;
}

// Indexes start at 1. The empty AID for other indexes is the end mark of the search loop in
// FindSmartCardApp.
CStr255_AC CHBCIInternSmartCardHelperBase::GetAID(int16_t index) const
{
    return index == 1 ? fAID : CStr255_AC();
}

bool CHBCIInternSmartCardHelperBase::IsCardInitialized()
{
    return HasSmartCard() && fCard->IsConnected();
}

bool CHBCIInternSmartCardHelperBase::_IsAccessible()
{
    // The card carries one helper ID, so once another helper has bound the same card this object
    // no longer counts as its owner and has to go through the record and identity checks again.
    if (IsCardInitialized() && fCard->GetHelperID() == fHelperID)
        return true;
    // The query has a side effect: a binding that no longer holds is given up at once.
    RemoveSmartCard();
    return false;
}

bool CHBCIInternSmartCardHelperBase::IsSmartCardAccessible()
{
    // Also true for a card that is merely found. Such a card is not bound yet, but the search may
    // already have changed the reader and stored the alias.
    return _IsAccessible() || FindSmartCardApp() != nullptr;
}

CHBCISmartCardApp& CHBCIInternSmartCardHelperBase::GetSmartCardAppBase()
{
    CHBCISmartCardApp* app = GetSmartCard().FindApplicationOfType(GetChipkartenTyp(1));
    if (app == nullptr || !IsOfApplicationClass(*app))
        THROW_AC_ERROR(-32587);
    return *app;
}

CHBCISmartCardPIN& CHBCIInternSmartCardHelperBase::GetSmartCardPIN()
{
    CHBCISmartCardPIN* pin = GetSmartCard().GetPIN(fPINNumber);
    if (pin == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *pin;
}

bool CHBCIInternSmartCardHelperBase::_IsVerified()
{
    if (!HasSmartCard())
        return false;
    // Asks the card directly instead of through GetSmartCardPIN, because a missing PIN object
    // means "not verified" here and not an error.
    CHBCISmartCardPIN* pin = fCard->GetPIN(fPINNumber);
    return pin != nullptr && pin->IsVerified();
}

void CHBCIInternSmartCardHelperBase::_MakeNotVerified()
{
    try {
        if (fCard != nullptr)
            fCard->MakeNotVerified();
    } catch (...) {
        // The card may be gone already; nothing is left verified then.
    }
}

HBCISecByteBlock* CHBCIInternSmartCardHelperBase::_CreatePhysicalOfflineIdent()
{
    AssertAliasRetrieved();
    if (!fIdentity)
        THROW_AC_ERROR(ACErr::kMemFull);
    // The caller owns the returned copy. Without an identity, from the alias or from a card bound
    // earlier, the method raises kMemFull.
    return new HBCISecByteBlock(*fIdentity);
}

CStr255_AC CHBCIInternSmartCardHelperBase::_GetCardReaderName()
{
    // Making the card accessible can ask the user for a reader, so even this simple getter may
    // show a dialog or raise an error.
    if (!_IsAccessible())
        _MakeAccessible();
    return GetSCReader().GetClassDisplayName(fReaderClass);
}

ChipkartenTyp CHBCIInternSmartCardHelperBase::_GetCardType()
{
    if (!_IsAccessible())
        _MakeAccessible();
    return GetSmartCard().GetCardType(GetChipkartenTyp(1));
}

void CHBCIInternSmartCardHelperBase::_SetNewAlias()
{
    // Without a reader the alias gets an empty name, which RetrieveAliasData skips when reading it
    // back. The name depends on the reader class, so a change of class has to be stored as well.
    const CStr255_AC readerName = fReader != nullptr ? fReader->GetClassDisplayName(fReaderClass) : CStr255_AC();
    try {
        StoreSmartCardAlias(fCountryCode, fBankCode, fUserID, fAliasProcedure, readerName, fIdentity.get());
    } catch (const CException_AC& failure) {
        // The alias only saves asking again; the card stays usable.
        KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, kUnitSmartCardHelper, __LINE__);
    }
}

bool CHBCIInternSmartCardHelperBase::TestBankverbindung(const CardBankVerbindung& record)
{
    return TestBankverbindung(fCountryCode, fBankCode, fUserID, 2, record);
}

bool CHBCIInternSmartCardHelperBase::TestBankverbindung(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                        const CStr255_AC& userID, int16_t commService,
                                                        const CardBankVerbindung& record)
{
    const std::string bank(bankCode.View());
    char* end = nullptr;
    // The whole text must be a number: "12030000" matches the record value 12030000, while "12A"
    // stops at the 'A' and fails. An empty code would parse as 0 with nothing left over, hence the
    // separate empty test. User IDs match regardless of case.
    const long long number = std::strtoll(bank.c_str(), &end, 10);
    return record.countryCode == countryCode && !bank.empty() && *end == '\0' && record.bankCode == number &&
           record.commService == commService && Upper(record.userID.View()) == Upper(userID.View());
}

void CHBCIInternSmartCardHelperBase::ConfirmNewCard(CHBCISmartCardApp& app)
{
    ConfirmNewCardWithParams(app, fCountryCode, fBankCode, fUserID);
}

void CHBCIInternSmartCardHelperBase::ConfirmNewCardWithParams(CHBCISmartCardApp& app, int32_t countryCode,
                                                              const CKreditinstitutsCode& bankCode,
                                                              const CStr255_AC& userID)
{
    // With no remembered identity there is nothing to compare with, so the first card is accepted
    // without a question.
    if (!fIdentity)
        return;
    if (!app.HasCID())
        THROW_AC_ERROR(ACErr::kMemFull);
    if (SameBytes(app.GetCID(), *fIdentity))
        return;
    // During a medium change a different card is refused outright; the user is asked only in
    // normal use.
    if (fMediumChangeState != kNormalUse)
        THROW_AC_ERROR(kWrongCardSmartCardHelper);
    const int32_t answer =
        AlertWithCancel(countryCode, bankCode, userID, 22, CStr255_AC(std::string(bankCode.View()).c_str()), userID);
    // A cancel becomes -32593 on purpose of control flow: in _MakeAccessible 400 would end the
    // attempt, whereas this code leads back to the choice of a reader.
    if (answer == kUserCancel)
        THROW_AC_ERROR(kWrongCardSmartCardHelper);
    if (answer != 0)
        THROW_AC_ERROR(answer);
}

void CHBCIInternSmartCardHelperBase::AssertAliasRetrieved()
{
    if (fAliasRetrieved)
        return;
    RetrieveAlias();
    // Set only after the lookup has returned, so a lookup that throws is tried again next time.
    // Finding no alias also sets it, so the list is not searched again.
    fAliasRetrieved = true;
}

void CHBCIInternSmartCardHelperBase::RetrieveAlias()
{
    const CHBCIInternSchluesselAliasSegment* entry = CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(
        fCountryCode, fBankCode, fUserID, fAliasProcedure);
    // Null stands for "no alias" and leaves reader and identity as they are.
    RetrieveAliasData(entry != nullptr ? entry->GetIdentity() : nullptr);
}

void CHBCIInternSmartCardHelperBase::RetrieveAliasData(const HBCISecByteBlock* data)
{
    if (data == nullptr)
        return;
    const CardAliasData alias = ParseCardAliasBlock(*data);
    if (!alias.known)
        return;
    // Reader name and identity are taken independently; an alias may bring only one of them.
    if (!alias.readerName.IsEmpty())
        SetSCReader(alias.readerName);
    if (alias.hasIdentity)
        fIdentity = std::make_unique<HBCISecByteBlock>(alias.identity);
}

void CHBCIInternSmartCardHelperBase::SetSCReader(const CStr255_AC& readerName)
{
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    handler.RefreshReaders(false);
    // A remembered reader that is not known now is ignored, and the current reader stays.
    if (handler.IsKnownReader(readerName))
        SetSCReader(handler.GetReader(readerName), 0);
}

void CHBCIInternSmartCardHelperBase::SetSCReader(CHBCISCReader& reader)
{
    // The same reader keeps its class, so a class picked in SelectReader or set to kClass2 by
    // _MakeVerified is not overwritten by the best one.
    if (&reader != fReader)
        SetSCReader(reader, reader.GetBestClass(fAliasProcedure));
}

void CHBCIInternSmartCardHelperBase::SetSCReader(CHBCISCReader& reader, uint16_t readerClass)
{
    fReader = &reader;
    fReaderClass = readerClass;
}

CHBCISCReader& CHBCIInternSmartCardHelperBase::GetSCReader() const
{
    if (fReader == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *fReader;
}

void CHBCIInternSmartCardHelperBase::ResetSCReader()
{
    fReader = nullptr;
    fReaderClass = 0;
}

bool CHBCIInternSmartCardHelperBase::StrongCheckReaderClass(CHBCISCReader& reader)
{
    return reader.SupportsApplication(fAliasProcedure);
}

// Looks for the remembered card without asking the user. Null covers no identity, no match, an
// unsuitable reader and any CException_AC, and sends _MakeAccessible to the reader question. A hit
// is not bound yet; that is left to SetSmartCard.
CHBCISmartCardApp* CHBCIInternSmartCardHelperBase::FindSmartCardApp()
{
    try {
        AssertAliasRetrieved();
        CHBCISCReaderHandler::GetInstance().RefreshReaders(false);
        if (!fIdentity)
            return nullptr;
        CHBCISmartCardHandler& cards = CHBCISmartCardHandler::GetInstance();
        for (int16_t index = 1;; ++index) {
            const CStr255_AC aid = GetAID(index);
            if (aid.IsEmpty())
                return nullptr;
            if (!cards.HasNamedApplication(aid, *fIdentity))
                continue;
            CHBCISmartCardApp& app = cards.GetNamedApplication(aid, *fIdentity);
            CHBCISmartCard& card = app.GetCard();
            // An application that matches but fails these tests ends the search; further AIDs are
            // not tried.
            if (!IsOfApplicationClass(app) || !card.HasReader() || !card.GetReader().IsCardPresent() ||
                !StrongCheckReaderClass(card.GetReader()))
                return nullptr;
            SetSCReader(card.GetReader());
            _SetNewAlias();
            return &app;
        }
    } catch (const CException_AC&) {
        return nullptr;
    }
}

CStr255_AC CHBCIInternSmartCardHelperBase::GetIdentityCardNumber() const
{
    if (!fIdentity)
        return CStr255_AC();
    // The number is only passed along with the reader question, so an identity that yields none
    // gives an empty text instead of stopping the access.
    try {
        return FormatCardNumber(GetCardNumberFromEFID(*fIdentity));
    } catch (const CException_AC&) {
        return CStr255_AC();
    }
}

void CHBCIInternSmartCardHelperBase::SelectReader()
{
    const CStr255_AC cardNumber = GetIdentityCardNumber();
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    // Repeats the question until CheckReader accepts the choice. The only other way out is an
    // exception, which is how a cancelled question has to end it.
    for (;;) {
        uint16_t readerClass = 0;
        CHBCISCReader& reader =
            handler.ChooseReaderForCard(fCountryCode, fBankCode, fUserID, fAliasProcedure, GetChipkartenTyp(1),
                                        cardNumber, fReader, fReaderClass, fMediumChangeState, readerClass);
        if (CheckReader(reader, readerClass)) {
            SetSCReader(reader, readerClass);
            _SetNewAlias();
            return;
        }
    }
}

// Tries the remembered card first and otherwise asks for a reader, until a card passes all checks
// or an error leaves the loop. After a failed pass the remembered card is not tried again; each
// further pass begins with the reader question.
void CHBCIInternSmartCardHelperBase::_MakeAccessible()
{
    CHBCISmartCardApp* app = FindSmartCardApp();
    for (;;) {
        bool readerChosen = false;
        if (app == nullptr) {
            // A failed reader question (the host's answer, or no reader)
            // ends the attempt: asking again would only repeat it.
            SelectReader();
            readerChosen = true;
        }
        try {
            if (readerChosen) {
                // This return binds no card, so a normal return of the method does not prove that
                // fCard is set.
                if (fReader->GetBestClass(kSignatureApplication) < 1)
                    return;
                CHBCISmartCardApp* found = fReader->GetOrDetectCard().FindApplicationOfType(GetChipkartenTyp(1));
                if (found == nullptr || !IsOfApplicationClass(*found))
                    THROW_AC_ERROR(ACErr::kMemFull);
                app = found;
                // From here on the flag is false, so text 12 is shown only for failures in
                // detecting the card or its application. A failed record or identity check goes
                // straight to the next reader question.
                readerChosen = false;
            }
            // The order matters: the card is bound last, so one that lacks the access or is
            // rejected by the user never becomes fCard.
            AssertBankverbindung(*app);
            ConfirmNewCard(*app);
            SetSmartCard(*app);
            return;
        } catch (const CException_AC& failure) {
            int32_t code = failure.GetError();
            if (code == kUserCancel)
                throw;
            if (code == kAnnounced) {
                const int32_t answer =
                    AlertWithCancel(fCountryCode, fBankCode, fUserID, 36, GetHBCIErrorText(code), CStr255_AC());
                // Thrown inside the handler, the answer is not caught by the same try and so
                // leaves the loop; an answer of 0 goes on to the next pass.
                if (answer != 0)
                    THROW_AC_ERROR(answer);
            } else {
                if (code == ACErr::kMemFull)
                    code = kWrongCardSmartCardHelper;
                if (readerChosen) {
                    const int32_t answer =
                        AlertWithCancel(fCountryCode, fBankCode, fUserID, 12, GetHBCIErrorText(code), CStr255_AC());
                    if (answer != 0)
                        THROW_AC_ERROR(answer);
                }
            }
            app = nullptr;
        }
    }
}

void CHBCIInternSmartCardHelperBase::SetSmartCard(CHBCISmartCardApp& app)
{
    fCard = &app.GetCard();
    // Stamping the ID takes the card over from a helper that had bound it before.
    fCard->SetHelperID(fHelperID);
    // A card with the known identity needs no new alias. Otherwise its CID replaces the identity
    // first, so that the alias is stored with the new one.
    if (fIdentity && app.HasCID() && SameBytes(app.GetCID(), *fIdentity))
        return;
    if (app.HasCID())
        fIdentity = std::make_unique<HBCISecByteBlock>(app.GetCID());
    _SetNewAlias();
}

void CHBCIInternSmartCardHelperBase::_MakeVerified()
{
    PINAccess access;
    access.countryCode = fCountryCode;
    access.bankCode = fBankCode;
    access.userID = fUserID;
    try {
        GetSmartCardPIN().MakeVerifiedForAccess(fReaderClass, access);
    } catch (const CException_AC& failure) {
        if (failure.GetError() == kKeypadWanted && fReader != nullptr) {
            // A reader that wants the PIN on its keypad is switched to kClass2 and remembered that
            // way. The error is still passed on, so the new class takes effect at the next
            // attempt.
            SetSCReader(*fReader, CHBCISCReader::kClass2);
            _SetNewAlias();
        }
        throw;
    }
}

void CHBCIInternSmartCardHelperBase::_AssertAccessibleAndVerified()
{
    for (;;) {
        try {
            // Both states are tested anew in each pass, because a retry may follow the loss of the
            // card; accessibility comes first since the PIN is fetched from the bound card.
            if (!_IsAccessible())
                _MakeAccessible();
            if (!_IsVerified())
                _MakeVerified();
            return;
        } catch (const CException_AC& failure) {
            KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, kUnitSmartCardHelper, __LINE__);
            if (failure.GetError() != kRetryAccess && failure.GetError() != kWrongCardSmartCardHelper)
                throw;
        }
    }
}

namespace {
// An 8-byte half with odd parity that is no weak DES key.
HBCISecByteBlock DrawDESKeyHalf(const CardRandomSource& random)
{
    for (;;) {
        HBCISecByteBlock half = random();
        // The parity and weak-key functions get a bare pointer and work on a DES key's 8 bytes, so
        // a source that returns another length is refused before they run.
        if (half.size() != 8)
            THROW_AC_ERROR(-32563);
        // Parity is set before the test so that the half is judged in its final form. For example,
        // 0x03 has two bits set and becomes 0x02, while 0x02 stays.
        SetOddDESParity(half.data());
        if (!IsWeakDESKey(half.data()))
            return half;
    }
}
} // namespace

HBCISecByteBlock DrawDESSessionKey(const CardRandomSource& random)
{
    // Gives 16 bytes from two 8-byte halves. If they are equal both are thrown away and drawn
    // again, so the number of random requests is not fixed.
    for (;;) {
        HBCISecByteBlock key = DrawDESKeyHalf(random);
        const HBCISecByteBlock second = DrawDESKeyHalf(random);
        // Equal halves would make the triple DES a single DES.
        if (!std::equal(key.begin(), key.end(), second.begin())) {
            key.AppendBlock(second);
            return key;
        }
    }
}

// Feeds the key drawing from the card's random generator, 8 bytes per call. The card is captured
// by reference, which suffices because the source is used only during this call.
HBCISecByteBlock DrawDESSessionKey(CHBCISmartCard& card)
{
    return DrawDESSessionKey([&card] {
        HBCISecByteBlock half(8);
        uint16_t sw = 0;
        bool ok = false;
        const int32_t code = card.GetChallenge(half, sw, ok);
        // The execution code is checked before the status word, since the status word means
        // something only when the command got through to the card.
        CheckCardExecutionError(code, kUnitSmartCardHelper, __LINE__);
        CheckCardStatusWord(ok, sw, false, kUnitSmartCardHelper, __LINE__);
        return half;
    });
}
