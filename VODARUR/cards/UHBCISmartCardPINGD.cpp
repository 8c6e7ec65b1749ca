/*
 * Verifies and changes the single PIN of the GD cards and keeps a separate confirmation for
 * updates. Both verification paths build their request with MakeRequest and hand an attempt to
 * RetryWhileTriesLeft, which repeats it after a wrong PIN and lets other errors out. The callers
 * record the outcome: VerifyPINForZugang through SetVerified, VerifyUpdatePIN in fUpdateVerified.
 * Losing the first state also drops the second, while gaining it grants nothing for updates.
 */
#include "UHBCISmartCardPINGD.h"

#include "CException_AC.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardPINDDV.h"
#include "UHBCIText.h"

namespace {
constexpr int32_t kWrongPINPINGD = -32551;
constexpr int32_t kPINBlockedPINGD = -32558;
constexpr int32_t kUpdatePINBlocked = -32590;

int32_t ErrorOf(const CException_AC& failure)
{
    return failure.GetError();
}
} // namespace

CHBCISmartCardPINGD23::CHBCISmartCardPINGD23(CHBCISmartCard& card, CHBCISmartCardAppGD23& app)
    : CHBCISmartCardPIN(card, kType), fApp(app)
{
    app.SetPIN(this);
}

void CHBCISmartCardPINGD23::SetVerified(bool verified)
{
    CHBCISmartCardPIN::SetVerified(verified);
    // SetVerified(true) leaves fUpdateVerified as it was, so an ordinary verification does not
    // open the update step.
    if (!verified)
        fUpdateVerified = false;
}

PINParameters CHBCISmartCardPINGD23::GetPINParameters(PINSelector selector) const
{
    if (selector.transportPIN || selector.puk)
        THROW_AC_ERROR(ACErr::kBadLength);
    return PINParameters{true, 1, 4, 12};
}

PINParameters CHBCISmartCardPINGD23::GetNewPINParameters() const
{
    // GetPINParameters does not test newPIN, so a new PIN gets the same limits as the current one:
    // 4 to 12 digits.
    return GetPINParameters({.newPIN = true});
}

PINVerifyRequest CHBCISmartCardPINGD23::MakeRequest(uint16_t readerClass, const PINAccess& access) const
{
    CStr255_AC cardNumber = GetCard().GetCardNumberString();
    return MakeCardPINRequest(readerClass, access, kReference, GetHBCIText(9004, 3), cardNumber, 30);
}

template <class Attempt>
void CHBCISmartCardPINGD23::RetryWhileTriesLeft(const PINAccess& access, Attempt attempt)
{
    // The first prompt gets 0, later ones the tries left after the preceding wrong PIN. The status
    // word starts at 0 in each round, so it cannot carry over an old answer.
    int16_t option = 0;
    for (;;) {
        uint16_t sw = 0;
        try {
            attempt(sw, option);
            return;
        } catch (const CException_AC& failure) {
            if (ErrorOf(failure) != kWrongPINPINGD)
                throw;
        }
        ShowTriesLeft(access, 34, TriesLeft(sw));
        option = TriesLeft(sw);
    }
}

void CHBCISmartCardPINGD23::MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access)
{
    VerifyPINForZugang(readerClass, access, kVerify, CSecureStr255_AC());
}

void CHBCISmartCardPINGD23::VerifyPINForZugang(uint16_t readerClass, const PINAccess& access, int16_t mode,
                                               const CSecureStr255_AC& newPIN)
{
    // Checked ahead of the try block, so a bad mode is raised without touching the verified state.
    if (mode != kVerify && mode != kChange)
        THROW_AC_ERROR(ACErr::kBadLength);
    try {
        RetryWhileTriesLeft(access, [&](uint16_t& sw, int16_t option) {
            PINVerifyRequest verify = MakeRequest(readerClass, access);
            verify.option = option;
            if (mode == kVerify) {
                VerifyPIN(sw, verify);
                SetVerified(true);
                // Leaves the lambda only; RetryWhileTriesLeft takes the normal return as success
                // and ends its loop.
                return;
            }
            PINChangeRequest change;
            change.wantedClass = readerClass;
            change.access = access;
            change.reference = kReference;
            change.newPIN = newPIN;
            change.textGroup = 9003;
            change.newIndex = 46;
            change.repeatIndex = 24;
            change.option = option;
            change.oldMustEnter = true;
            change.oldIndex = 26;
            change.savedKey1 = verify.savedKey1;
            change.savedKey2 = verify.savedKey2;
            change.timeout = verify.timeout;
            ChangePIN(sw, change);
        });
    } catch (const CException_AC&) {
        SetVerified(false);
        throw;
    }
}

void CHBCISmartCardPINGD23::VerifyUpdatePIN(uint16_t readerClass, const PINAccess& access)
{
    try {
        RetryWhileTriesLeft(access, [&](uint16_t& sw, int16_t option) {
            PINVerifyRequest verify = MakeRequest(readerClass, access);
            verify.option = option;
            VerifyPIN(sw, verify);
        });
    } catch (const CException_AC& failure) {
        // A failed second entry ends the update verification but does not itself clear the
        // ordinary verified state.
        fUpdateVerified = false;
        if (ErrorOf(failure) == kPINBlockedPINGD)
            THROW_AC_ERROR(kUpdatePINBlocked);
        throw;
    }
    fUpdateVerified = true;
}

void CHBCISmartCardPINGD23::VerifyUpdatePIN(uint16_t readerClass, const CardBankVerbindung& record)
{
    VerifyUpdatePIN(readerClass, PINAccessOf(record));
}
