/*
 * Gets a smartTAN card verified, if possible without a prompt. VerifyOrChange first offers the
 * card a PIN1 block computed from its own identity and turns to the user's PIN when PIN1 is
 * refused; a change skips PIN1 altogether. The PIN1 flags say which way succeeded and whether PIN1
 * was unblocked for a while. EnsureVerified sets up that temporary state, and ResetIfVerified runs
 * CheckTransportPIN before giving it up. The application must be active before a command goes to
 * the card, so the entry points call MakeActive first.
 */
#include "UHBCISmartCardPINSmartTAN.h"

#include <algorithm>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardAppTAN.h"
#include "UHBCIText.h"

namespace {
constexpr const char* kUnitPINSmartTAN = "VODARUR/UHBCISmartCardPINSmartTAN";
constexpr int32_t kWrongPINPINSmartTAN = -32551;
constexpr int32_t kPINBlockedPINSmartTAN = -32558;
constexpr uint8_t kPINPadTimeout = 30;

// The answers after which PIN1 (or the transport PIN) is of no use: blocked,
// unusable, or no tries left.
bool IsPIN1Unusable(uint16_t sw)
{
    // 63C0 is both a wrong-PIN answer and an unusable one, so callers that want "wrong, but may
    // try again" have to test both helpers.
    return sw == 0x6983 || sw == 0x6984 || sw == 0x63C0;
}

bool IsWrongPINAnswer(uint16_t sw)
{
    // The low four bits carry the tries left and are masked out: 63C2 gives 63C0 and counts as a
    // wrong PIN, 6983 gives 6980 and does not.
    return (sw & 0xFFF0) == 0x63C0;
}

HBCISecByteBlock IdentityBytes(const CHBCISmartCard& card, size_t first, size_t count)
{
    const HBCISecByteBlock& cid = card.GetCID();
    // The whole range must lie inside the identity. Asking for 2 bytes from offset 6 needs at
    // least 8 bytes; with 7 the call raises -32563 instead of reading past the end.
    if (cid.size() < first + count)
        THROW_AC_ERROR(-32563);
    return HBCISecByteBlock(cid.data() + first, static_cast<uint32_t>(count));
}
} // namespace

CHBCISmartCardPINSmartTAN::CHBCISmartCardPINSmartTAN(CHBCISmartCard& card, CHBCISmartCardAppTAN& app)
    : CHBCISmartCardPIN(card, kType), fApp(app)
{
    app.SetPIN(this);
}

void CHBCISmartCardPINSmartTAN::SetVerified(bool verified)
{
    CHBCISmartCardPIN::SetVerified(verified);
    if (!verified)
        SetPIN1VerifiedState(false);
}

void CHBCISmartCardPINSmartTAN::MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access)
{
    VerifyForAccess(readerClass, access, false, CSecureStr255_AC());
}

void CHBCISmartCardPINSmartTAN::VerifyForAccess(uint16_t readerClass, const PINAccess& access, bool change,
                                               const CSecureStr255_AC& newPIN)
{
    // PIN1 is checked only for a verification. A change has to present the PIN itself, and its
    // branch returns or throws before PIN1 would be looked at.
    VerifyOrChange(readerClass, access, change, newPIN, !change);
}

void CHBCISmartCardPINSmartTAN::ResetIfVerified()
{
    // The check must come before the base reset. If it throws, the base reset does not run.
    if (IsPIN1TempUnblocked())
        CheckTransportPIN();
    CHBCISmartCardPIN::ResetIfVerified();
}

PINParameters CHBCISmartCardPINSmartTAN::GetPINParameters(PINSelector selector) const
{
    if (selector.transportPIN && selector.newPIN)
        THROW_AC_ERROR(ACErr::kBadLength);
    return PINParameters{true, 5, 5, 12};
}

PINParameters CHBCISmartCardPINSmartTAN::GetNewPINParameters() const
{
    // Minimum and maximum are equal, so a new PIN is narrower than the 5 to 12 digits accepted for
    // an existing one.
    return PINParameters{true, 0, 5, 5};
}

CStr255_AC CHBCISmartCardPINSmartTAN::IdentityText() const
{
    const HBCISecByteBlock& cid = GetCard().GetCID();
    CStr255_AC text;
    // The raw identity bytes serve as a lookup key for saved PINs, not as readable text. The cap
    // is the most a Pascal string's length byte can express.
    CStr255_AC::AssignBytes(text.Pascal(), cid.data(), static_cast<int32_t>(std::min<size_t>(cid.size(), 255)));
    return text;
}

HBCISecByteBlock CHBCISmartCardPINSmartTAN::MakePIN1Block() const
{
    HBCISecByteBlock block;
    // 2 is the format and C the digit count, 12. The six identity bytes from offset 2 hold these
    // digits two to a byte, so the block is 1 + 6 + 1 = 8 bytes long.
    const uint8_t head = 0x2C;
    const uint8_t tail = 0xFF;
    block.AppendBytes(&head, 1);
    block.AppendBlock(IdentityBytes(GetCard(), 2, 6));
    block.AppendBytes(&tail, 1);
    return block;
}

void CHBCISmartCardPINSmartTAN::SetupOldPIN(CSecureStr255_AC& oldPIN)
{
    HBCISecByteBlock block;
    if (oldPIN.IsEmpty()) {
        // Built like the PIN1 block but for 4 digits: 1 head byte, 2 identity bytes from offset 6
        // and 5 fill bytes make 8 again.
        const uint8_t head = 0x24;
        block.AppendBytes(&head, 1);
        block.AppendBlock(IdentityBytes(GetCard(), 6, 2));
        const uint8_t fill[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        block.AppendBytes(fill, sizeof fill);
    } else {
        block = BuildFormat2PINBlock(oldPIN);
    }
    // The argument is both input and output: the caller's PIN text is replaced by the finished
    // block.
    oldPIN = CSecureStr255_AC(block);
}

void CHBCISmartCardPINSmartTAN::VerifyOrChange(uint16_t readerClass, const PINAccess& access, bool change,
                                              const CSecureStr255_AC& newPIN, bool checkPIN1)
{
    CHBCICallback& host = CHBCICallback::GetInstance();
    int16_t triesLeft = 0;
    for (;;) {
        fApp.MakeActive();
        const CStr255_AC savedKey1 = GetHBCIText(9004, 8);
        const CStr255_AC savedKey2 = IdentityText();
        uint16_t sw = 0;
        try {
            if (change) {
                PINChangeRequest request;
                request.wantedClass = readerClass;
                request.access = access;
                request.reference = kPINReference;
                request.newPIN = newPIN;
                request.textGroup = 9003;
                request.newIndex = 23;
                request.repeatIndex = 24;
                request.oldIndex = 26;
                request.option = triesLeft;
                request.savedKey1 = savedKey1;
                request.savedKey2 = savedKey2;
                request.timeout = kPINPadTimeout;
                ChangePIN(sw, request);
                SetPIN1VerifiedState(false);
                SetVerified(true);
                return;
            }
            if (checkPIN1) {
                const HBCISecByteBlock pin1 = MakePIN1Block();
                bool ok = false;
                CheckCardExecutionError(GetCard().Verify(kPIN1Reference, 4, CSecureStr255_AC(pin1), sw, ok), kUnitPINSmartTAN,
                                        __LINE__);
                // PIN1 has three outcomes. A wrong answer with tries left, such as 63C2, switches
                // PIN1 off for later rounds and goes on to the user's PIN. An unusable PIN1, such
                // as 6983, goes on as well. Otherwise the status is checked and success returns
                // without a prompt.
                if (IsWrongPINAnswer(sw) && !IsPIN1Unusable(sw)) {
                    // Asking PIN1 again would only use up its tries: the
                    // user's PIN decides from here on.
                    checkPIN1 = false;
                } else if (!IsPIN1Unusable(sw)) {
                    CheckCardStatusWord(ok, sw, false, kUnitPINSmartTAN, __LINE__);
                    SetPIN1VerifiedState(true);
                    CHBCISmartCardPIN::SetVerified(true);
                    return;
                }
            }
            PINVerifyRequest request =
                MakeCardPINRequest(readerClass, access, kPINReference, savedKey1, savedKey2, kPINPadTimeout);
            request.option = triesLeft;
            VerifyPIN(sw, request);
            // The user's PIN was used, not PIN1, so the PIN1 flag is cleared explicitly;
            // SetVerified(true) would leave it alone.
            SetPIN1VerifiedState(false);
            SetVerified(true);
            return;
        } catch (const CException_AC& failure) {
            const int32_t code = failure.GetError();
            // The refused PIN may have come from the saved texts. Unless it is deleted, the next
            // attempt could present it again and use up another try. Other failures, such as a
            // cancel, keep the saved entry.
            if (code == kWrongPINPINSmartTAN || code == kPINBlockedPINSmartTAN)
                host.DeleteSavedSecureText(access.countryCode, access.bankCode, access.userID, savedKey1.Pascal(),
                                           savedKey2.Pascal());
            if (code != kWrongPINPINSmartTAN) {
                SetVerified(false);
                throw;
            }
            // 63C2 gives 2, which the next request passes on as its option.
            triesLeft = static_cast<int16_t>(sw & 0x0F);
        }
    }
}

int32_t CHBCISmartCardPINSmartTAN::ChangePINOnHost(uint16_t& sw, const PINChangeRequest& request)
{
    const int32_t code = CHBCISmartCardPIN::ChangePINOnHost(sw, request);
    // The transport check follows only a change that returned 0. It can throw, so a caller may see
    // an exception although the card already has the new PIN.
    if (code == 0)
        CheckTransportPIN();
    return code;
}

int32_t CHBCISmartCardPINSmartTAN::ChangePINOnReader(uint16_t& sw, const PINChangeRequest& request)
{
    // The request is const, so the old PIN asked for here goes into a copy, which is then given to
    // the base class.
    PINChangeRequest withOld = request;
    if (withOld.oldPIN.IsEmpty()) {
        // The request's first and second flags become the transport and new PIN selectors; with
        // both set, GetPINParameters raises an error before the user is asked.
        const PINParameters rules = GetPINParameters({.transportPIN = request.first, .newPIN = request.second});
        const CStr255_AC description = fApp.GetCardNumberString();
        const CStr255_AC none;
        const PINAccess& access = request.access;
        const int32_t answer = CHBCICallback::GetInstance().GetSecureText(
            access.countryCode, access.bankCode, access.userID, description.Pascal(), request.textGroup,
            request.oldIndex, withOld.oldPIN, false, rules.digitsOnly, rules.minLength, rules.maxLength,
            request.option, none.Pascal(), none.Pascal());
        if (answer != 0)
            THROW_AC_ERROR(answer);
    }
    const int32_t code = CHBCISmartCardPIN::ChangePINOnReader(sw, withOld);
    if (code == 0)
        CheckTransportPIN();
    return code;
}

void CHBCISmartCardPINSmartTAN::CheckTransportPIN()
{
    fApp.MakeActive();
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(GetCard().Verify(kPIN1Reference, 1, CSecureStr255_AC("31415"), sw, ok), kUnitPINSmartTAN,
                            __LINE__);
    // An unusable PIN1 is an accepted result here, not an error: both PIN1 flags are cleared and
    // the method returns normally.
    if (IsPIN1Unusable(sw)) {
        SetPIN1VerifiedState(false);
        SetPIN1TempUnblockedState(false);
        return;
    }
    CheckCardStatusWord(ok, sw, false, kUnitPINSmartTAN, __LINE__);
}

void CHBCISmartCardPINSmartTAN::UnblockPIN1()
{
    fApp.MakeActive();
    // The PIN has to be verified before the card is asked to reset PIN1's counter. The command
    // itself carries no data.
    if (!IsVerified())
        MakeVerified();
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(
        GetCard().SendCommand(GetCard().GetCLA(), 0x2C, 0x03, kPIN1Reference, nullptr, 0, nullptr, sw, ok, false),
        kUnitPINSmartTAN, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitPINSmartTAN, __LINE__);
}

void CHBCISmartCardPINSmartTAN::EnsureVerified()
{
    if (IsPIN1Verified())
        return;
    if (!IsPIN1TempUnblocked()) {
        UnblockPIN1();
        // Set only after UnblockPIN1 has returned, so a failed unblocking is tried again on the
        // next call. The flag also makes ResetIfVerified run the transport check later.
        SetPIN1TempUnblockedState(true);
    }
    MakeVerified();
}

bool MakeSmartTANApplication(CHBCISmartCard& card)
{
    auto* app = new CHBCISmartCardAppTAN(card);
    // The pointer is not kept because the constructor registers the PIN with the card and the
    // application. This happens before Init, so the application already has its PIN when it is
    // initialised.
    new CHBCISmartCardPINSmartTAN(card, *app);
    card.SetActiveApplication(app);
    app->Init();
    return true;
}
