/*
 * Keeps the PIN of a DDV application verified: it makes the application active, moves an older
 * saved PIN to its present key and repeats the verification of the base class until the card
 * accepts the PIN or another failure ends it. The verified state is tied to the application, whose
 * cached sequence counter is dropped along with it.
 */
#include "UHBCISmartCardPINDDV.h"

#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCIText.h"

namespace {
constexpr int32_t kWrongPINPINDDV = -32551;
constexpr int32_t kNotAllowedPINDDV = -32559;
constexpr int32_t kKeypadWanted = -32547;
} // namespace

void ShowTriesLeft(const PINAccess& access, int16_t textIndex, uint8_t tries)
{
    const CStr255_AC text = GetHBCIText(9000, textIndex);
    const CStr255_AC count(std::to_string(tries).c_str());
    const int32_t answer = CHBCICallback::GetInstance().AlertWithParam(access.countryCode, access.bankCode,
                                                                       access.userID, 2, count.Pascal(),
                                                                       text.Pascal(), false);
    // Raised out of the retry loop in MakeVerifiedForAccess, so a non-zero answer to the message
    // stops further tries.
    if (answer != 0)
        THROW_AC_ERROR(answer);
}

CHBCISmartCardPINDDV::CHBCISmartCardPINDDV(CHBCISmartCard& card, CHBCISmartCardAppDDVTyp1& app)
    : CHBCISmartCardPIN(card, kType), fApp(app)
{
    app.SetPIN(this);
}

void CHBCISmartCardPINDDV::SetVerified(bool verified)
{
    CHBCISmartCardPIN::SetVerified(verified);
    // The counter may change behind a PIN that is no longer verified.
    if (!verified)
        fApp.SetSeqCounterCached(false);
}

void CHBCISmartCardPINDDV::ActiveAppChanged(CHBCISmartCardApp* app)
{
    // Activating its own application again keeps the PIN verified.
    if (app != &fApp)
        MakeNotVerified();
}

PINParameters CHBCISmartCardPINDDV::GetPINParameters(PINSelector selector) const
{
    if (selector.transportPIN || selector.puk)
        THROW_AC_ERROR(ACErr::kBadLength);
    return PINParameters{true, 1, 5, 12};
}

void CHBCISmartCardPINDDV::MigrateSavedPIN(const PINAccess& access)
{
    CHBCICallback& host = CHBCICallback::GetInstance();
    const CStr255_AC key = GetHBCIText(9004, 3);
    const HBCISecByteBlock& cid = GetCard().GetCID();
    CStr255_AC oldIdentity;
    // A Pascal string holds at most 255 bytes, so a longer CID is cut.
    CStr255_AC::AssignBytes(oldIdentity.Pascal(), cid.data(), static_cast<int32_t>(std::min<size_t>(cid.size(), 255)));
    CStr255_AC newIdentity = fApp.GetCardNumberString();
    // The last character goes, as in MakeVerifiedForAccess, so that the moved PIN is found under
    // the shortened number.
    if (!newIdentity.IsEmpty())
        newIdentity.SetLength(newIdentity.Length() - 1u);
    CSecureStr255_AC saved;
    // Nothing saved under the old key is the normal case after the first move, not a failure.
    if (host.GetSavedSecureText(saved, key.Pascal(), oldIdentity.Pascal()) != 0 || saved.IsEmpty())
        return;
    host.DeleteSavedSecureText(access.countryCode, access.bankCode, access.userID, key.Pascal(),
                               oldIdentity.Pascal());
    host.InsertSavedSecureText(saved, key.Pascal(), newIdentity.Pascal());
}

void CHBCISmartCardPINDDV::MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access)
{
    fApp.CheckSameCard();
    fApp.MakeActive();
    // Done before the prompt, which may then answer from the moved copy.
    if (readerClass == CHBCISCReader::kClass1)
        MigrateSavedPIN(access);
    CStr255_AC cardNumber = GetCard().GetCardNumberString();
    if (!cardNumber.IsEmpty())
        cardNumber.SetLength(cardNumber.Length() - 1u); // without the check digit
    PINVerifyRequest request =
        MakeCardPINRequest(readerClass, access, kReference, GetHBCIText(9004, 3), cardNumber, 30);
    for (;;) {
        uint16_t sw = 0;
        try {
            VerifyPIN(sw, request);
            SetVerified(true);
            return;
        } catch (const CException_AC& failure) {
            const int32_t code = failure.GetError();
            // The card refused a PIN from the computer with 6985 and the reader can do class 2, so
            // the caller gets a code of its own to switch to the keypad.
            if (code == kNotAllowedPINDDV && sw == 0x6985 && readerClass == CHBCISCReader::kClass1 &&
                (GetSCReader().GetClassFlags() & CHBCISCReader::kClass2) != 0) {
                SetVerified(false);
                THROW_AC_ERROR(kKeypadWanted);
            }
            if (code != kWrongPINPINDDV) {
                SetVerified(false);
                throw;
            }
            // Example: 63C2 shows 2 tries left, and the next prompt receives the same 2 as its
            // option.
            ShowTriesLeft(access, 34, TriesLeft(sw));
            request.option = TriesLeft(sw);
        }
    }
}
