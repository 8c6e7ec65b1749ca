/*
 * Verifies the signature password of a SECCOS card and guides the user through what may have to
 * happen first: replacing the transport PIN, or unblocking with the PUK. RunVerification is a loop
 * over two steps, change and verify, and its error handling decides which step comes next, whether
 * to unblock, or whether to give up. CheckTransportPINState picks the starting step from the card
 * and from a remembered marker per card number. The verified state is set once the loop has ended
 * successfully.
 */
#include "UHBCISmartCardPIN_CSA_PW.h"

#include <string>
#include <vector>

#include "CException_AC.h"
#include "KernelEntry.h"
#include "CHBCICallback.h"
#include "CHBCIKeyAliasAccess.h"
#include "CHBCIProtokollHandler.h"
#include "CTLVObject.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardAppSECCOS_MF.h"
#include "UHBCISmartCardPINDDV.h"
#include "UHBCIText.h"

namespace {
constexpr const char* kUnitPINCSAPW = "VODARUR/UHBCISmartCardPIN_CSA_PW";
constexpr int32_t kWrongPINPINCSAPW = -32551;
constexpr int32_t kBlocked = -32558;
constexpr int32_t kNotAllowedPINCSAPW = -32559;
constexpr int32_t kWrongState = -32548;
constexpr int32_t kBadPIN = -32549;
constexpr int32_t kTransportState = -32555;
constexpr int32_t kKeypadTimeOut = -32592;
constexpr int32_t kKeypadWantedPINCSAPW = -32547;

void Alert(const PINAccess& access, int16_t group, int16_t index, int16_t kind)
{
    const CStr255_AC text = GetHBCIText(group, index);
    const int32_t answer = CHBCICallback::GetInstance().AlertText(access.countryCode, access.bankCode, access.userID,
                                                                  kind, text.Pascal(), false);
    // A nonzero answer is raised as an error, so a notice can stop the operation it belongs to.
    if (answer != 0)
        THROW_AC_ERROR(answer);
}

bool IsWrongPINStatusPINCSAPW(uint16_t sw)
{
    return (sw & 0xFFF0) == 0x63C0;
}

// A card number is remembered under its text, at most 30 characters.
CStr255_AC AliasName(const CStr255_AC& cardNumber)
{
    CStr255_AC name = cardNumber;
    if (name.Length() > 30)
        name.SetLength(30);
    return name;
}

std::string HexText(const HBCISecByteBlock& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    // Each byte gives two digits, 3F becoming "3F". From 128 bytes on the text would exceed 255
    // characters and is cut there, in the middle of a byte's pair.
    return text.size() > 255 ? text.substr(0, 255) : text;
}
} // namespace

CHBCISmartCardPIN_CSA_PW::CHBCISmartCardPIN_CSA_PW(CHBCISmartCard& card) : CHBCISmartCardPIN(card, kType) {}

CHBCISmartCardAppSECCOS_MF& CHBCISmartCardPIN_CSA_PW::MasterFile() const
{
    auto* mf = dynamic_cast<CHBCISmartCardAppSECCOS_MF*>(GetCard().GetApplication(CStr255_AC()));
    // The cast gives null for an application of another type too, so either case ends in -32587
    // and callers can use the reference unchecked.
    if (mf == nullptr)
        THROW_AC_ERROR(-32587);
    return *mf;
}

PINParameters CHBCISmartCardPIN_CSA_PW::GetPINParameters(PINSelector selector) const
{
    if (selector.transportPIN && selector.newPIN)
        THROW_AC_ERROR(ACErr::kBadLength);
    // The order of the tests sets the precedence: transport PIN before PUK before new PIN. The
    // first two have fixed lengths, 5 and 8 digits; the remaining passwords may contain other
    // characters and have up to 8.
    if (selector.transportPIN)
        return {true, 4, 5, 5};
    if (selector.puk)
        return {true, 4, 8, 8};
    if (selector.newPIN)
        return {false, 4, 6, 8};
    return {false, 4, 5, 8};
}

PINParameters CHBCISmartCardPIN_CSA_PW::GetNewPINParameters() const
{
    // Stricter than the newPIN selector above, which takes 6 to 8 characters of any kind: a newly
    // chosen password is exactly six digits.
    return {true, 4, 6, 6};
}

void CHBCISmartCardPIN_CSA_PW::MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access)
{
    RunVerification(readerClass, access, {.allowTransportChange = true}, CSecureStr255_AC());
}

void CHBCISmartCardPIN_CSA_PW::ChangePIN(uint16_t& sw, const PINChangeRequest& request)
{
    // The flags contradict each other: first means the transport PIN is being replaced, second
    // that this has already happened.
    if (request.first && request.second)
        THROW_AC_ERROR(ACErr::kBadLength);
    CHBCISmartCardPIN::ChangePIN(sw, request);
    // The card's new password is verified next.
    if (request.first)
        MakeNotVerified();
}

int32_t CHBCISmartCardPIN_CSA_PW::ResetRetryCounter(uint8_t p1, uint8_t p2, const CSecureStr255_AC& puk,
                                                    const CSecureStr255_AC& newPIN, uint16_t& sw, bool& ok)
{
    // The PUK must come first and the new PIN directly after it, as one data field.
    HBCISecByteBlock data = MakePlainPINBlock(puk);
    data.AppendBlock(MakePlainPINBlock(newPIN));
    CHBCISmartCard& card = GetCard();
    const int32_t code = card.SendCommand(card.GetCLA(), 0x2C, p1, p2, data.data(), static_cast<uint32_t>(data.size()),
                                          nullptr, sw, ok, false);
    // A wrong PUK answers 63Cx. Forcing ok to false makes the caller's status check treat it as a
    // failure, while the returned code still describes the transmission alone.
    if (IsWrongPINStatusPINCSAPW(sw))
        ok = false;
    return code;
}

int32_t CHBCISmartCardPIN_CSA_PW::ResetRetryCounterOnReader(uint8_t p1, uint8_t p2, uint8_t pukMin, uint8_t pukMax,
                                                            uint8_t newMin, uint8_t newMax,
                                                            const CStr255_AC& displayText, uint8_t timeout,
                                                            uint16_t& sw, bool& ok)
{
    // Returns with sw and ok untouched, so the caller has to initialise them.
    if (!GetCard().HasReader())
        return -32609;
    const int32_t code =
        GetSCReader().ResetRetryCounterClass2(p1, p2, pukMin, pukMax, newMin, newMax, displayText, timeout, sw);
    ok = IsStatusOK(sw) && !IsWrongPINStatusPINCSAPW(sw);
    return code;
}

void CHBCISmartCardPIN_CSA_PW::MigrateSavedPIN(const PINAccess& access)
{
    CHBCICallback& host = CHBCICallback::GetInstance();
    // Older entries are filed under the hex text of the card identity, newer ones under the card
    // number. This moves an entry from one key to the other. With the old entry gone, later calls
    // find nothing and return early.
    const CStr255_AC key = GetHBCIText(9004, 4);
    const CStr255_AC oldIdentity(HexText(GetCard().GetCID()).c_str());
    const CStr255_AC newIdentity = MasterFile().GetCardNumberString();
    CSecureStr255_AC saved;
    if (host.GetSavedSecureText(saved, key.Pascal(), oldIdentity.Pascal()) != 0 || saved.IsEmpty())
        return;
    host.DeleteSavedSecureText(access.countryCode, access.bankCode, access.userID, key.Pascal(),
                               oldIdentity.Pascal());
    host.InsertSavedSecureText(saved, key.Pascal(), newIdentity.Pascal());
}

bool CHBCISmartCardPIN_CSA_PW::IsPINChangedRemembered(const CStr255_AC& cardNumber)
{
    CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess();
    std::vector<uint8_t> payload;
    // The existence of the entry is the whole information; its payload is not looked at. Without
    // an alias store the answer is false, and the state has to come from the card.
    return aliases != nullptr &&
           aliases->FindPayload(0, CKreditinstitutsCode(), AliasName(cardNumber), kChangedAliasKind, payload);
}

void CHBCISmartCardPIN_CSA_PW::RememberPINChanged(const CStr255_AC& cardNumber)
{
    CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess();
    // Does nothing when the marker exists, so it can be called after each successful change or
    // verification.
    if (aliases == nullptr || IsPINChangedRemembered(cardNumber))
        return;
    aliases->StorePayload(0, CKreditinstitutsCode(), AliasName(cardNumber), kChangedAliasKind, {});
}

void CHBCISmartCardPIN_CSA_PW::CheckTransportPINState(const CStr255_AC& cardNumber, bool& transportActive,
                                                      bool& changed)
{
    changed = IsPINChangedRemembered(cardNumber);
    transportActive = false;
    try {
        CHBCISmartCardAppSECCOS_MF& mf = MasterFile();
        // The card is read only when no marker is known and its version is 6 or higher. For older
        // cards both outputs stay false, meaning "unknown", and RunVerification finds out from the
        // error of the first verification.
        if (!changed && mf.GetCardVersion() > 5) {
            const auto keyRecord = mf.GetKeyRecordTLV(3);
            const std::unique_ptr<HBCISecByteBlock> record = mf.ReadRecordOfEF0037(KeyNumberFromTLV(*keyRecord));
            // Two equal leading bytes mean the password was already changed, and this is
            // remembered to spare the next read. For example 03 03 counts as changed and 01 03 as
            // transport PIN still active. A record shorter than two bytes also counts as active.
            if (record->size() >= 2 && (*record)[0] == (*record)[1]) {
                changed = true;
                RememberPINChanged(cardNumber);
            } else {
                transportActive = true;
            }
        }
    } catch (const CException_AC& failure) {
        // Without the answer the card is taken as it was known.
        const std::string line = std::string("SmartCard execution error: type: ") + std::to_string(failure.GetError()) +
                                 " thrown at:" + kUnitPINCSAPW;
        CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), 1, false);
    }
    // The outputs must not both be true, because RunVerification passes them on as the first and
    // second flags that ChangePIN refuses together.
    if (transportActive && changed)
        THROW_AC_ERROR(ACErr::kBadLength);
}

void CHBCISmartCardPIN_CSA_PW::UnblockPIN(uint16_t& sw, uint16_t readerClass, const PINAccess& access,
                                          uint8_t reference, uint8_t triesLeft, const CStr255_AC& cardNumber,
                                          const CStr255_AC& title)
{
    // The saved password belongs to the blocked state, so it goes before the PUK is asked for; a
    // successful unblocking on the computer saves the new one.
    CHBCICallback::GetInstance().DeleteSavedSecureText(access.countryCode, access.bankCode, access.userID,
                                                       title.Pascal(), cardNumber.Pascal());
    const uint16_t chosen = GetSCReader().ChooseClass(kSignatureApplication, readerClass);
    // Class 1 means entry on the computer; other classes use the reader's keypad. Both ways report
    // failure as a return code, which is raised here, while sw keeps the card's answer so that the
    // caller can show the tries left.
    const int32_t code = chosen == CHBCISCReader::kClass1
                             ? UnblockPINOnHost(sw, access, reference, triesLeft, cardNumber, title)
                             : UnblockPINOnReader(sw, access, reference, triesLeft);
    if (code != 0)
        THROW_AC_ERROR(code);
    Alert(access, 9003, 50, 1);
}

int32_t CHBCISmartCardPIN_CSA_PW::UnblockPINOnHost(uint16_t& sw, const PINAccess& access, uint8_t reference,
                                                   uint8_t triesLeft, const CStr255_AC& cardNumber,
                                                   const CStr255_AC& title)
{
    sw = 0;
    try {
        CHBCICallback& host = CHBCICallback::GetInstance();
        const PINParameters pukRules = GetPINParameters({.puk = true});
        const CStr255_AC description = PromptDescription();
        const CStr255_AC none;
        CSecureStr255_AC puk;
        // The PUK is never saved.
        const int32_t asked = host.GetSecureText(access.countryCode, access.bankCode, access.userID,
                                                 description.Pascal(), 9003, 27, puk, true, pukRules.digitsOnly,
                                                 pukRules.minLength, pukRules.maxLength, triesLeft, none.Pascal(),
                                                 none.Pascal());
        if (asked != 0)
            THROW_AC_ERROR(asked);
        PINChangeRequest request;
        request.access = access;
        request.textGroup = 9003;
        request.newIndex = 46;
        request.repeatIndex = 24;
        request.savedKey1 = title;
        request.savedKey2 = cardNumber;
        CSecureStr255_AC newPIN;
        AskNewPINTwice(request, newPIN);
        bool ok = false;
        CheckCardExecutionError(ResetRetryCounter(0x00, reference, puk, newPIN, sw, ok), kUnitPINCSAPW, __LINE__);
        CheckCardStatusWord(ok, sw, false, kUnitPINCSAPW, __LINE__);
        // Runs only after the card has accepted the new PIN, so a refused one is not saved.
        host.UpdateSavedSecureText(access.countryCode, access.bankCode, access.userID, newPIN, title.Pascal(),
                                   cardNumber.Pascal());
        return 0;
    } catch (const CException_AC& failure) {
        // Exceptions become return codes here, while sw still holds the card's last answer for the
        // caller.
        return KernelFailureCode(failure);
    }
}

int32_t CHBCISmartCardPIN_CSA_PW::UnblockPINOnReader(uint16_t& sw, const PINAccess& access, uint8_t reference,
                                                     uint8_t triesLeft)
{
    sw = 0;
    CHBCICallback& host = CHBCICallback::GetInstance();
    CHBCISCReader& reader = GetSCReader();
    const bool display = reader.IsClass3();
    const CStr255_AC readerName = reader.GetDisplayName();
    const auto notice = [&](int16_t mode) {
        CStr255_AC displayText;
        return host.VerifyClass2(access.countryCode, access.bankCode, access.userID, readerName.Pascal(), 9003, 27,
                                 46, 24, false, true, triesLeft, mode, displayText, nullptr);
    };
    bool announced = false;
    int32_t code = 0;
    try {
        // A reader with its own display gets mode 3, one without gets mode 1. An error answer
        // stops the process before the reader is used.
        const int32_t answered = notice(display ? 3 : 1);
        if (answered != 0)
            THROW_AC_ERROR(answered);
        announced = true;
        bool ok = false;
        // The lengths repeat the rules for entry on the computer: a PUK of exactly 8 and a new PIN
        // of exactly 6 digits.
        CheckCardExecutionError(ResetRetryCounterOnReader(0x00, reference, 8, 8, 6, 6, CStr255_AC(), 60, sw, ok),
                                kUnitPINCSAPW, __LINE__);
        CheckCardStatusWord(ok, sw, true, kUnitPINCSAPW, __LINE__);
    } catch (const CException_AC& failure) {
        code = KernelFailureCode(failure);
    }
    // Mode 2 follows an accepted mode 1 notice, after failure as well as success; this is why the
    // error is held in code instead of leaving the method. The answer to this second call does not
    // affect the result.
    if (announced && !display)
        notice(2);
    return code;
}

void CHBCISmartCardPIN_CSA_PW::RunVerification(uint16_t readerClass, const PINAccess& access,
                                               const VerificationOptions& options, const CSecureStr255_AC& presetPIN)
{
    const bool changeRequested = options.changeRequested;
    const bool transportExpected = options.transportExpected;
    const bool allowTransportChange = options.allowTransportChange;
    CHBCISmartCardAppSECCOS_MF& mf = MasterFile();
    // The card must be the same one and the master file active before the state is read and a
    // password presented.
    mf.CheckSameCard();
    mf.MakeActive();
    MigrateSavedPIN(access);
    const CStr255_AC cardNumber = GetCard().GetCardNumberString();
    const CStr255_AC title = GetHBCIText(9004, 4);
    // Expecting a transport PIN makes sense only together with a requested change.
    if (!changeRequested && transportExpected)
        THROW_AC_ERROR(ACErr::kBadLength);
    bool transportActive = false;
    bool changed = false;
    CheckTransportPINState(cardNumber, transportActive, changed);
    // The caller's expectation has to fit the card: no transport PIN expected on a changed card,
    // and no active transport PIN unless the caller allows it to be replaced.
    if ((changed && transportExpected) || (transportActive && !allowTransportChange))
        THROW_AC_ERROR(ACErr::kBadLength);
    bool change = changeRequested;
    bool transportMode = false;
    if (transportActive) {
        Alert(access, 9003, 48, 1);
        change = true;
        transportMode = true;
    }
    uint8_t tries = 0;
    for (;;) {
        uint16_t sw = 0;
        // Notes which step this round runs, as some errors below are handled only for a
        // verification.
        const bool verifyStep = !change;
        try {
            if (change) {
                PINChangeRequest request;
                request.wantedClass = readerClass;
                request.access = access;
                request.reference = kReference;
                request.newPIN = presetPIN;
                request.textGroup = 9003;
                request.newIndex = 46;
                request.repeatIndex = 24;
                request.option = tries;
                request.oldMustEnter = true;
                request.oldIndex = transportMode ? 47 : 26;
                request.first = transportMode;
                request.second = changed;
                request.savedKey1 = title;
                request.savedKey2 = cardNumber;
                request.timeout = 30;
                ChangePIN(sw, request);
                RememberPINChanged(cardNumber);
                // A card whose password had been changed before is finished after this step.
                // Otherwise the flags are switched and the next round verifies the new password: a
                // transport change thus takes two rounds, one with first set and one that verifies
                // with selector true.
                if (changed)
                    break;
                // The new password is verified next.
                changed = true;
                transportMode = false;
                change = false;
                continue;
            }
            PINVerifyRequest request = MakeCardPINRequest(readerClass, access, kReference, title, cardNumber, 60);
            request.selector = changed;
            request.option = tries;
            VerifyPIN(sw, request);
            RememberPINChanged(cardNumber);
            break;
        } catch (const CException_AC& failure) {
            const int32_t code = failure.GetError();
            if (verifyStep) {
                // A class 1 request refused with 6985 on a reader that also offers class 2 gets
                // its own code, -32547, instead of the general -32549 further down, so a caller
                // can tell that the keypad is wanted.
                if (readerClass == CHBCISCReader::kClass1 && code == kNotAllowedPINCSAPW && sw == 0x6985 &&
                    (GetSCReader().GetClassFlags() & CHBCISCReader::kClass2) != 0) {
                    SetVerified(false);
                    THROW_AC_ERROR(kKeypadWantedPINCSAPW);
                }
                // A card that still wants its transport PIN changed.
                if (allowTransportChange && !changed &&
                    (code == kTransportState || (code == kKeypadTimeOut && readerClass == CHBCISCReader::kClass2))) {
                    Alert(access, 9003, code == kTransportState ? 48 : 49, 1);
                    change = true;
                    transportMode = true;
                    continue;
                }
            }
            if (code == kWrongPINPINCSAPW) {
                // A wrong password repeats the same step, change or verify, with the tries left in
                // the prompt. After 63C2, for instance, the next round's request carries the
                // number as its option.
                tries = TriesLeft(sw);
                ShowTriesLeft(access, 34, tries);
                continue;
            }
            // From here on the attempt has failed for another reason, so the state is cleared
            // before an error is raised or unblocking starts.
            SetVerified(false);
            if (code == kNotAllowedPINCSAPW || code == kWrongState)
                THROW_AC_ERROR(kBadPIN);
            // Unblocking is offered only for a blocked password on cards of version 6 or higher;
            // with version 5 the blocked error goes straight to the caller.
            if (code != kBlocked || mf.GetCardVersion() < 6)
                throw;
            Alert(access, 9003, 68, 1);
            for (;;) {
                uint16_t unblockSW = 0;
                try {
                    UnblockPIN(unblockSW, readerClass, access, kReference, tries, cardNumber, title);
                    break;
                } catch (const CException_AC& unblock) {
                    // A wrong PUK shows its tries left and asks again. Any other error, including
                    // a blocked PUK or a cancel, leaves the whole method with the state already
                    // cleared.
                    if (unblock.GetError() != kWrongPINPINCSAPW)
                        throw;
                    ShowTriesLeft(access, 35, TriesLeft(unblockSW));
                }
            }
            // The counter starts afresh after unblocking. The outer loop then repeats the
            // interrupted step, so unblocking alone does not count as verified.
            tries = 0;
        }
    }
    // Reached only through the two breaks of the outer loop: a completed change on an already
    // changed card, or a successful verification.
    SetVerified(true);
}
