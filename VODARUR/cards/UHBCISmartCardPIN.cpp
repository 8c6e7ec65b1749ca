/*
 * Verifies and changes a card PIN over two routes: typed on the computer and sent to the card, or
 * typed on the reader's keypad. VerifyPIN and ChangePIN take the route from the class the reader
 * chooses, class 1 meaning the computer. Each route runs its steps inside CodeOfFailure, so a
 * failure comes back as a code and the clean-up of the saved PIN or the keypad notice still runs
 * before the caller raises it. The builders at the end only assemble the bytes of the keypad
 * commands and touch neither card nor host.
 */
#include "UHBCISmartCardPIN.h"

#include "CException_AC.h"
#include "KernelEntry.h"
#include "CHBCICallback.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardApp.h"
#include "UHBCIText.h"

namespace {
constexpr const char* kUnitPIN = "VODARUR/UHBCISmartCardPIN";
// An empty entry on the computer is given this code too; it is the one failure VerifyPIN can turn
// into a plain false.
constexpr int32_t kUserCancelPIN = 400;
constexpr int32_t kWrongPIN = -32551;
constexpr int32_t kPINBlocked = -32558;

// The status words that count as a success of a PIN entered on the reader;
// 63 Cx is a wrong PIN even though it lies in the warning range.
bool IsVerifiedStatusWord(uint16_t sw)
{
    // Example: 0x63C2 passes the range test here, but masked with 0xFFF0 it gives 0x63C0 and is
    // refused in the next step.
    const bool success = sw == 0x9000 || sw == 0x9100 || (sw >= 0x6100 && sw <= 0x63FF);
    return success && (sw & 0xFFF0) != 0x63C0;
}

// Host calls answer with a code; raising it lets them leave a CodeOfFailure block in the same way
// as a card error.
void RaiseIfFailed(int32_t code)
{
    if (code != 0)
        THROW_AC_ERROR(code);
}

// The code of a kernel failure, 0 when `action` succeeds.
template <class Action>
int32_t CodeOfFailure(Action action)
{
    // Only CException_AC becomes a code; an exception of another type passes on through the
    // caller.
    try {
        action();
        return 0;
    } catch (const CException_AC& failure) {
        return KernelFailureCode(failure);
    }
}

// BER-TLV with a one- or two-byte length; the values here stay below 256.
void AppendTLV(HBCISecByteBlock& target, uint8_t tag, const HBCISecByteBlock& value)
{
    const uint8_t length = static_cast<uint8_t>(value.size());
    // 0x81 announces one length byte to follow, so a value of 200 bytes starts with the tag, 81
    // C8. Up to 127 the length byte stands alone.
    const uint8_t longHead[3] = {tag, 0x81, length};
    const uint8_t shortHead[2] = {tag, length};
    if (value.size() > 127)
        target.AppendBytes(longHead, 3);
    else
        target.AppendBytes(shortHead, 2);
    target.AppendBlock(value);
}

// Display text and time-out, the objects in front of the command.
HBCISecByteBlock BuildPromptObjects(const CStr255_AC& displayText, uint8_t timeout)
{
    HBCISecByteBlock objects;
    if (!displayText.IsEmpty()) {
        // The text is cut at 127 characters, which also keeps its length in the short form.
        const uint8_t length = displayText.Length() > 127 ? 127 : displayText.Length();
        AppendTLV(objects, 0x50, HBCISecByteBlock(reinterpret_cast<const unsigned char*>(displayText.Chars()), length));
    }
    // A time-out of 30 becomes 80 01 1E. It is written even when there is no display text.
    AppendTLV(objects, 0x80, HBCISecByteBlock(&timeout, 1));
    return objects;
}

// The host's notice that the PIN is typed on the reader: mode 3 for a
// reader with its own display, else 1, and 2 to end it.
struct KeypadNotice {
    // Holds references to the bank access and the reader, so it must not outlive the request it
    // was built from; both users keep it as a local.
    const PINAccess& access;
    CHBCISCReader& reader;
    int16_t group;
    int16_t oldIndex;
    int16_t newIndex;
    int16_t repeatIndex;
    bool mustEnter;
    int16_t option;

    // The text is handed over by reference, and the callers pass the same object on to the reader,
    // so what the host leaves in it is what the reader is given.
    int32_t Send(int16_t mode, CStr255_AC& displayText) const
    {
        const CStr255_AC readerName = reader.GetDisplayName();
        return CHBCICallback::GetInstance().VerifyClass2(access.countryCode, access.bankCode, access.userID,
                                                         readerName.Pascal(), group, oldIndex, newIndex,
                                                         repeatIndex, false, mustEnter, option, mode, displayText,
                                                         nullptr);
    }
    void End() const
    {
        // The host's answer is dropped here, so that ending the notice cannot replace the result
        // of the PIN command.
        CStr255_AC unused;
        Send(2, unused);
    }
};

// The host's answer is ignored: a copy that cannot be deleted does not change the outcome of the
// card operation.
void ForgetSavedPIN(const PINAccess& access, const CStr255_AC& key1, const CStr255_AC& key2)
{
    CHBCICallback::GetInstance().DeleteSavedSecureText(access.countryCode, access.bankCode, access.userID,
                                                       key1.Pascal(), key2.Pascal());
}

HBCISecByteBlock Template(uint8_t fill)
{
    HBCISecByteBlock block(8);
    block.FillBytes(fill, 0, 8);
    return block;
}
} // namespace

PINVerifyRequest MakeCardPINRequest(uint16_t readerClass, const PINAccess& access, uint8_t reference,
                                    const CStr255_AC& title, const CStr255_AC& cardNumber, uint8_t timeout)
{
    // Selector and save option keep their defaults, false and 0; a caller may set the option
    // afterwards, as the DDV PIN does between tries.
    PINVerifyRequest request;
    request.wantedClass = readerClass;
    request.access = access;
    request.reference = reference;
    request.mustEnter = true;
    request.textGroup = 9003;
    request.textIndex = 39;
    request.savedKey1 = title;
    request.savedKey2 = cardNumber;
    request.timeout = timeout;
    return request;
}

CHBCISmartCardPIN::CHBCISmartCardPIN(CHBCISmartCard& card, uint8_t key) : fCard(card)
{
    // The derived part does not exist yet at this point, so SetPIN may keep the pointer but must
    // not call a virtual method that a derived class supplies.
    card.SetPIN(this, key);
}

CHBCISCReader& CHBCISmartCardPIN::GetSCReader() const
{
    return fCard.GetReader();
}

void CHBCISmartCardPIN::MakeVerified()
{
    MakeVerified(CHBCISCReader::kClass2);
}

void CHBCISmartCardPIN::MakeVerified(uint16_t readerClass)
{
    // The default access has country code 0 and default-constructed bank code and user ID.
    MakeVerifiedForAccess(readerClass, PINAccess{});
}

PINAccess PINAccessOf(const CardBankVerbindung& record)
{
    PINAccess access;
    access.countryCode = record.countryCode;
    // The number is turned into plain decimal text without padding, so leading zeros do not
    // appear.
    access.bankCode = CKreditinstitutsCode(std::to_string(record.bankCode).c_str());
    access.userID = record.userID;
    return access;
}

void CHBCISmartCardPIN::MakeVerified(uint16_t readerClass, const CardBankVerbindung& record)
{
    MakeVerifiedForAccess(readerClass, PINAccessOf(record));
}

void CHBCISmartCardPIN::ResetIfVerified()
{
    // The flag itself is not cleared here; that is the job of MakeNotVerified.
    if (IsVerified())
        fCard.ReconnectCard();
}

PINParameters CHBCISmartCardPIN::GetNewPINParameters() const
{
    // A PIN kind that can be changed must override this: the reader route asks for these rules on
    // every change, the computer route only when the request brings no new PIN.
    THROW_AC_ERROR(-32591);
}

CStr255_AC CHBCISmartCardPIN::PromptDescription() const
{
    // A card without an application gives an empty description rather than a failure.
    CHBCISmartCardApp* app = fCard.GetFirstApplication();
    return app != nullptr ? app->GetCardNumberString() : CStr255_AC();
}

bool CHBCISmartCardPIN::VerifyPIN(uint16_t& sw, const PINVerifyRequest& request)
{
    // The wanted class is only a wish; the class answered here decides the route.
    const uint16_t readerClass = GetSCReader().ChooseClass(kSignatureApplication, request.wantedClass);
    const int32_t code =
        readerClass == CHBCISCReader::kClass1 ? VerifyPINOnHost(sw, request) : VerifyPINOnReader(sw, request);
    if (code == 0)
        return true;
    // With mustEnter set, a cancel falls through and is raised as 400 like any other failure. The
    // routes have set sw by then, so a caller that catches the exception can still read it.
    if (code == kUserCancelPIN && !request.mustEnter)
        return false;
    THROW_AC_ERROR(code);
}

int32_t CHBCISmartCardPIN::VerifyPINOnHost(uint16_t& sw, const PINVerifyRequest& request)
{
    // Cleared first, so that a failure before the card has answered leaves 0 and not the status
    // word of an earlier command.
    sw = 0;
    const PINAccess& access = request.access;
    CHBCICallback& host = CHBCICallback::GetInstance();
    const int32_t code = CodeOfFailure([&] {
        // The request's single selector goes in as the newPIN flag; the other two stay false.
        const PINParameters rules = GetPINParameters({.newPIN = request.selector});
        const CStr255_AC description = PromptDescription();
        CSecureStr255_AC pin;
        RaiseIfFailed(host.GetSecureText(access.countryCode, access.bankCode, access.userID, description.Pascal(),
                                         request.textGroup, request.textIndex, pin, request.mustEnter,
                                         rules.digitsOnly, rules.minLength, rules.maxLength, request.option,
                                         request.savedKey1.Pascal(), request.savedKey2.Pascal()));
        // The host can report success and still deliver an empty entry; that counts as a cancel,
        // and nothing is sent to the card, so no try is used up.
        if (pin.IsEmpty())
            THROW_AC_ERROR(kUserCancelPIN);
        bool ok = false;
        // A failure to run the command is raised first; ok and sw are looked at only after that.
        CheckCardExecutionError(fCard.Verify(request.reference, rules.format, pin, sw, ok), kUnitPIN, __LINE__);
        if (ok)
            SetVerified(true);
        CheckCardStatusWord(ok, sw, false, kUnitPIN, __LINE__);
    });
    // A refused PIN must not answer the next prompt from the saved copy, or a caller that asks
    // again would send the same wrong PIN until the card blocks it. Other failures, such as a
    // cancel, leave the copy alone.
    if (code == kPINBlocked || code == kWrongPIN)
        ForgetSavedPIN(access, request.savedKey1, request.savedKey2);
    return code;
}

int32_t CHBCISmartCardPIN::VerifyPINOnReader(uint16_t& sw, const PINVerifyRequest& request)
{
    sw = 0;
    CHBCISCReader& reader = GetSCReader();
    const bool display = reader.IsClass3();
    // The two zeros are the indexes for a new PIN and its repetition, which a verification does
    // not have.
    const KeypadNotice notice{request.access, reader, request.textGroup, request.textIndex, 0, 0,
                              request.mustEnter, request.option};
    // Set only once the host has accepted the notice, so a notice it refused is not ended below.
    bool announced = false;
    const int32_t code = CodeOfFailure([&] {
        CStr255_AC displayText;
        RaiseIfFailed(notice.Send(display ? 3 : 1, displayText));
        announced = true;
        const PINParameters rules = GetPINParameters({.newPIN = request.selector});
        CheckCardExecutionError(reader.VerifyClass2(request.reference, rules.format, rules.minLength,
                                                    rules.maxLength, displayText, request.timeout, sw),
                                kUnitPIN, __LINE__);
        // The keypad call delivers no ok flag as fCard.Verify does, so success is read from the
        // status word.
        const bool ok = IsVerifiedStatusWord(sw);
        if (ok)
            SetVerified(true);
        CheckCardStatusWord(ok, sw, true, kUnitPIN, __LINE__);
    });
    // A reader without display shows the host's notice until it is ended,
    // also after a failure.
    if (announced && !display)
        notice.End();
    return code;
}

void CHBCISmartCardPIN::ChangePIN(uint16_t& sw, const PINChangeRequest& request)
{
    const uint16_t readerClass = GetSCReader().ChooseClass(kSignatureApplication, request.wantedClass);
    // A failure is raised here, before the success message can be shown.
    RaiseIfFailed(readerClass == CHBCISCReader::kClass1 ? ChangePINOnHost(sw, request)
                                                        : ChangePINOnReader(sw, request));
    const PINAccess& access = request.access;
    const CStr255_AC changed = GetHBCIText(9003, 50);
    // The answer is not checked: the card already holds the new PIN, and a failed message must not
    // look like a failed change.
    CHBCICallback::GetInstance().AlertText(access.countryCode, access.bankCode, access.userID, 1, changed.Pascal(),
                                           false);
}

void CHBCISmartCardPIN::AskNewPINTwice(const PINChangeRequest& request, CSecureStr255_AC& newPIN)
{
    const PINAccess& access = request.access;
    CHBCICallback& host = CHBCICallback::GetInstance();
    const PINParameters rules = GetNewPINParameters();
    const CStr255_AC description = PromptDescription();
    const CStr255_AC none;
    // Ends only when both entries agree or when a host call fails, for instance by a cancel; the
    // number of rounds is not limited.
    for (;;) {
        // The saved copy still holds the old PIN; it must not answer for
        // the new one.
        ForgetSavedPIN(access, request.savedKey1, request.savedKey2);
        CSecureStr255_AC repeated;
        RaiseIfFailed(host.GetSecureText(access.countryCode, access.bankCode, access.userID, description.Pascal(),
                                         request.textGroup, request.newIndex, newPIN, true, rules.digitsOnly,
                                         rules.minLength, rules.maxLength, request.option,
                                         request.savedKey1.Pascal(), request.savedKey2.Pascal()));
        // The repetition is asked without the saved keys, so that it is a second entry and not an
        // echo of what the first prompt may have stored.
        RaiseIfFailed(host.GetSecureText(access.countryCode, access.bankCode, access.userID, description.Pascal(),
                                         request.textGroup, request.repeatIndex, repeated, true, rules.digitsOnly,
                                         rules.minLength, rules.maxLength, request.option, none.Pascal(),
                                         none.Pascal()));
        if (newPIN.View() == repeated.View())
            return;
        const CStr255_AC differ = GetHBCIText(9003, 33);
        // A non-zero answer to the message leaves the loop as a failure, which gives the user a
        // way out between rounds.
        RaiseIfFailed(
            host.AlertText(access.countryCode, access.bankCode, access.userID, 2, differ.Pascal(), false));
    }
}

int32_t CHBCISmartCardPIN::ChangePINOnHost(uint16_t& sw, const PINChangeRequest& request)
{
    sw = 0;
    const PINAccess& access = request.access;
    CHBCICallback& host = CHBCICallback::GetInstance();
    // Both live outside the block below because the restore after a failed change needs them.
    CSecureStr255_AC saved;
    bool hadSaved = false;
    const int32_t code = CodeOfFailure([&] {
        const PINParameters rules = GetPINParameters({.transportPIN = request.first, .newPIN = request.second});
        // Worked on as a copy, since SetupOldPIN may rewrite it and the request is const.
        CSecureStr255_AC oldPIN = request.oldPIN;
        if (oldPIN.IsEmpty()) {
            const CStr255_AC description = PromptDescription();
            RaiseIfFailed(host.GetSecureText(access.countryCode, access.bankCode, access.userID,
                                             description.Pascal(), request.textGroup, request.oldIndex, oldPIN,
                                             request.oldMustEnter, rules.digitsOnly, rules.minLength,
                                             rules.maxLength, request.option, request.savedKey1.Pascal(),
                                             request.savedKey2.Pascal()));
        }
        // Must be read before AskNewPINTwice, which deletes the saved copy; afterwards there would
        // be nothing left to restore.
        hadSaved = host.GetSavedSecureText(saved, request.savedKey1.Pascal(), request.savedKey2.Pascal()) == 0 &&
                   !saved.IsEmpty();
        CSecureStr255_AC newPIN = request.newPIN;
        if (newPIN.IsEmpty())
            AskNewPINTwice(request, newPIN);
        SetupOldPIN(oldPIN);
        bool ok = false;
        CheckCardExecutionError(fCard.ChangeReferenceData(request.reference, rules.format, oldPIN, newPIN, sw, ok),
                                kUnitPIN, __LINE__);
        if (ok)
            SetVerified(true);
        CheckCardStatusWord(ok, sw, false, kUnitPIN, __LINE__);
        // The saved copy follows only after the status check, so a refused change does not get
        // here. The host's answer is ignored because the card has already changed.
        host.UpdateSavedSecureText(access.countryCode, access.bankCode, access.userID, newPIN,
                                   request.savedKey1.Pascal(), request.savedKey2.Pascal());
    });
    if (code == 0)
        return 0;
    // Without an earlier copy, anything stored now could only come from this failed change. After
    // a wrong or blocked PIN the earlier copy is of no use either.
    if (!hadSaved || code == kPINBlocked || code == kWrongPIN) {
        ForgetSavedPIN(access, request.savedKey1, request.savedKey2);
    } else if (host.UpdateSavedSecureText(access.countryCode, access.bankCode, access.userID, saved,
                                          request.savedKey1.Pascal(), request.savedKey2.Pascal()) != 0) {
        // Reached when the update fails, as it may after AskNewPINTwice has deleted the entry; the
        // old PIN is then inserted anew.
        host.InsertSavedSecureText(saved, request.savedKey1.Pascal(), request.savedKey2.Pascal());
    }
    return code;
}

int32_t CHBCISmartCardPIN::ChangePINOnReader(uint16_t& sw, const PINChangeRequest& request)
{
    sw = 0;
    CHBCISCReader& reader = GetSCReader();
    const bool display = reader.IsClass3();
    // The index of the old-PIN prompt is 0 when the request already brings the old PIN, because
    // the user then types only the new one.
    const KeypadNotice notice{request.access,
                              reader,
                              request.textGroup,
                              static_cast<int16_t>(request.oldPIN.IsEmpty() ? request.oldIndex : 0),
                              request.newIndex,
                              request.repeatIndex,
                              request.oldMustEnter,
                              request.option};
    bool announced = false;
    const int32_t code = CodeOfFailure([&] {
        CStr255_AC displayText;
        RaiseIfFailed(notice.Send(display ? 3 : 1, displayText));
        announced = true;
        const PINParameters rules = GetPINParameters({.transportPIN = request.first, .newPIN = request.second});
        // Only the length limits are taken from the new rules; the format for both PINs comes from
        // the first set.
        const PINParameters newRules = GetNewPINParameters();
        CSecureStr255_AC oldPIN = request.oldPIN;
        // Also called when the old PIN is empty and will be typed on the keypad, so an override
        // must cope with an empty string.
        SetupOldPIN(oldPIN);
        CheckCardExecutionError(reader.ChangeReferenceDataClass2(request.reference, rules.format, rules.minLength,
                                                                 rules.maxLength, oldPIN, newRules.minLength,
                                                                 newRules.maxLength, displayText, request.timeout,
                                                                 sw),
                                kUnitPIN, __LINE__);
        const bool ok = IsVerifiedStatusWord(sw);
        if (ok)
            SetVerified(true);
        CheckCardStatusWord(ok, sw, true, kUnitPIN, __LINE__);
    });
    // The saved copy holds the old PIN, and a failed change leaves it unknown
    // which PIN the card holds: either way it goes.
    ForgetSavedPIN(request.access, request.savedKey1, request.savedKey2);
    if (announced && !display)
        notice.End();
    return code;
}

HBCISecByteBlock BuildFormat2PINBlock(const CSecureStr255_AC& pin)
{
    const uint8_t digits = pin.Length();
    // Twelve digits fill bytes 1 to 6, and the count stays within the low nibble of the first
    // byte: 0x20 + 12 = 0x2C.
    if (digits > 12)
        THROW_AC_ERROR(ACErr::kBadLength);
    HBCISecByteBlock block(8);
    block.FillBytes(0xFF, 0, 8);
    // Example: 12345 gives 25 12 34 5F FF FF FF FF.
    block[0] = static_cast<uint8_t>(0x20 + digits);
    for (uint8_t i = 0; i < digits; ++i) {
        // CharAt counts from 1, the loop from 0.
        const unsigned char c = pin.CharAt(i + 1u);
        // Only digits have a BCD nibble; anything else would make a block the
        // card reads as another PIN.
        if (c < '0' || c > '9')
            THROW_AC_ERROR(ACErr::kBadLength);
        uint8_t& byte = block[1 + i / 2];
        // The even step fills the high nibble and leaves F below it, which stays as padding if
        // this was the last digit; the odd step replaces that F.
        if (i % 2 == 0)
            byte = static_cast<uint8_t>(((c - '0') << 4) | 0x0F);
        else
            byte = static_cast<uint8_t>((byte & 0xF0) | (c - '0'));
    }
    return block;
}

HBCISecByteBlock BuildVerifyCommandData(uint8_t reference, uint8_t format, const CStr255_AC& displayText,
                                        uint8_t timeout)
{
    // First byte of the command object: 2 for formats 1 and 5, 1 for formats 2 to 4. Only formats
    // 2 and 3 send a template, filled with their padding byte, for the reader to write the PIN
    // into.
    uint8_t control = 1;
    HBCISecByteBlock pinTemplate;
    switch (format) {
    case 1:
    case 5:
        control = 2;
        break;
    case 2:
        pinTemplate = Template(0x20);
        break;
    case 3:
        pinTemplate = Template(0x00);
        break;
    case 4:
        break;
    default:
        THROW_AC_ERROR(ACErr::kBadLength);
    }
    // After the control byte and the PIN's position come the four header bytes of VERIFY. Position
    // 6 counts from 1: header and length byte take the first five.
    const uint8_t command[6] = {control, 0x06, 0x00, 0x20, 0x00, reference};
    HBCISecByteBlock perform(command, sizeof command);
    // Without a template the length byte is left out as well, so the object has 6 bytes, otherwise
    // 6 + 1 + 8 = 15.
    if (!pinTemplate.empty()) {
        const uint8_t length = static_cast<uint8_t>(pinTemplate.size());
        perform.AppendBytes(&length, 1);
        perform.AppendBlock(pinTemplate);
    }
    HBCISecByteBlock objects = BuildPromptObjects(displayText, timeout);
    // Example: format 1, reference 81, no text and 30 seconds give 80 01 1E 52 06 02 06 00 20 00
    // 81.
    AppendTLV(objects, 0x52, perform);
    return objects;
}

HBCISecByteBlock BuildModifyCommandData(uint8_t reference, uint8_t format, const CSecureStr255_AC& oldPIN,
                                        const CStr255_AC& displayText, uint8_t timeout)
{
    uint8_t control = 1;
    HBCISecByteBlock oldData;
    HBCISecByteBlock pinTemplate;
    // Decides in every format whether an old-PIN block is sent; the template does not depend on
    // it.
    const bool withOld = !oldPIN.IsEmpty();
    switch (format) {
    case 1:
        control = 2;
        if (withOld)
            oldData = BuildFormat2PINBlock(oldPIN);
        break;
    case 2:
        if (withOld)
            oldData = MakePINBlockBlankPadded(oldPIN);
        pinTemplate = Template(0x20);
        break;
    case 3:
        if (withOld)
            oldData = MakePINBlockZeroPadded(oldPIN);
        pinTemplate = Template(0x00);
        break;
    case 4:
    case 5:
        control = format == 5 ? 2 : 1;
        if (withOld)
            oldData = MakePlainPINBlock(oldPIN);
        break;
    default:
        THROW_AC_ERROR(ACErr::kBadLength);
    }
    // Old data and template share the one-byte Lc of the command.
    if (oldData.size() + pinTemplate.size() > 255 - 8)
        THROW_AC_ERROR(ACErr::kBadLength);
    // The check above keeps these 8 bytes and the data within 255, so the one-byte length in
    // AppendTLV cannot wrap. With the 8-byte old block of format 1, the second byte is 14 and the
    // last one 8; without old data they are 6 and 0.
    const uint8_t command[8] = {control,
                                static_cast<uint8_t>(6 + oldData.size()),
                                0x06,
                                0x00,
                                0x24,
                                0x00,
                                reference,
                                static_cast<uint8_t>(oldData.size() + pinTemplate.size())};
    HBCISecByteBlock perform(command, sizeof command);
    // The old PIN must come before the template, since the offset in the second byte is computed
    // from its size.
    perform.AppendBlock(oldData);
    perform.AppendBlock(pinTemplate);
    HBCISecByteBlock objects = BuildPromptObjects(displayText, timeout);
    AppendTLV(objects, 0x52, perform);
    return objects;
}
