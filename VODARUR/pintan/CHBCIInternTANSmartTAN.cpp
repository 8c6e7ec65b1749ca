/*
 * Connects the PIN/TAN medium with a smartTAN card: it binds the card, changes its PIN and waits
 * for it to be inserted. The helper base finds the card and supplies its PIN object, which both
 * PIN methods use once AssertCardAccessible has bound it. PollForCard repeats the card check until
 * the card is there or the polling is cancelled. The exported functions look up the medium for an
 * access and run one PIN method on it, with errors returned as codes.
 */
#include "CHBCIInternTANSmartTAN.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "CException_AC.h"
#include "KernelEntry.h"
#include "UHBCIPINTAN.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardAppTAN.h"
#include "UHBCISmartCardPINSmartTAN.h"
#include "UHBCIText.h"

namespace {

// A round of polling waits this many ticks (1/60 s) for the card.
constexpr uint64_t kPollTicks = 6;
constexpr uint8_t kPINPadTimeout = 30;
// The transport PIN is the card number's last four digits: bytes 7 and 8 of
// the card identity, as the card's default old PIN holds them.
constexpr size_t kTransportPINOffset = 6;
constexpr size_t kTransportPINBytes = 2;

// At most 255 bytes are taken, the most that the length byte of a Pascal string can express.
CStr255_AC IdentityAsText(const HBCISecByteBlock& cid)
{
    CStr255_AC text;
    CStr255_AC::AssignBytes(text.Pascal(), cid.data(), static_cast<int32_t>(std::min<size_t>(cid.size(), 255)));
    return text;
}

CSecureStr255_AC TransportPIN(const HBCISecByteBlock& cid)
{
    // Eight bytes are needed, since the two used here are at offsets 6 and 7. A shorter identity
    // is refused rather than read past its end.
    if (cid.size() < kTransportPINOffset + kTransportPINBytes)
        THROW_AC_ERROR(-32563);
    static constexpr char kHex[] = "0123456789ABCDEF";
    HBCISecByteBlock digits(static_cast<uint32_t>(2 * kTransportPINBytes));
    for (size_t i = 0; i < kTransportPINBytes; ++i) {
        // Each byte gives two characters, high half first: 0x12 and 0x34 become "1234".
        const uint8_t byte = cid[kTransportPINOffset + i];
        digits[2 * i] = static_cast<uint8_t>(kHex[byte >> 4]);
        digits[2 * i + 1] = static_cast<uint8_t>(kHex[byte & 0x0F]);
    }
    // A nibble that is no digit is refused when the PIN block is built.
    return CSecureStr255_AC(digits);
}

// The access's smartTAN medium; 521 for another PIN/TAN medium.
template <class Body>
int32_t RunSmartTANEntry(const char* name, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, int32_t procedure, Body&& body)
{
    // This check stands before the guard, so nothing of the kernel is used before it is started.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(name, [&] {
        const auto medium = PINTANMediumOf(countryCode, bankCode, userID, procedure, 0);
        // The cast also gives null for a null medium, so both a missing medium and one of another
        // type end with kNotSupported.
        auto* smartTAN = dynamic_cast<CHBCIInternTANSmartTAN*>(medium.Get());
        if (smartTAN == nullptr)
            ThrowACError(HBCIMediumErr::kNotSupported);
        body(*smartTAN);
    });
}

} // namespace

// Both bases receive the same access. The PIN methods later read it back through the helper's
// getters.
CHBCIInternTANSmartTAN::CHBCIInternTANSmartTAN(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                               const CStr255_AC& userID, int16_t procedure)
    : CHBCIInternTANManuell(countryCode, bankCode, userID, procedure),
      CHBCIInternSmartCardHelperSmartTAN(countryCode, bankCode, userID)
{
}

CHBCIInternTANSmartTAN::~CHBCIInternTANSmartTAN() = default;

CHBCIInternSicherheitsMedium* CHBCIInternTANSmartTAN::Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                             const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternTANSmartTAN(countryCode, bankCode, userID, procedure);
}

void CHBCIInternTANSmartTAN::MakeNotVerified()
{
    // The two bases keep separate states, the online PIN and the card's verification, so both have
    // to be reset.
    CHBCIInternTANManuell::MakeNotVerified();
    _MakeNotVerified();
}

void CHBCIInternTANSmartTAN::ResetSessionState()
{
    CHBCIInternTANManuell::ResetSessionState();
    SetDialogOwner(nullptr);
    SetPollingCancelled(false);
}

CHBCISmartCardPINSmartTAN& CHBCIInternTANSmartTAN::GetSmartTANPIN()
{
    // The helper returns a general PIN object. Callers bind the card first, because that object
    // comes with the card.
    auto* pin = dynamic_cast<CHBCISmartCardPINSmartTAN*>(&GetSmartCardPIN());
    if (pin == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *pin;
}

void CHBCIInternTANSmartTAN::AssertCardAccessible()
{
    // A card that is already bound is kept, so repeated calls do not search for it again.
    if (!_IsAccessible())
        _MakeAccessible();
    // A reader without PIN entry ends the binding without a card.
    (void)GetSmartCard();
}

void CHBCIInternTANSmartTAN::ChangePIN()
{
    AssertCardAccessible();
    PINAccess access;
    access.countryCode = GetHelperCountryCode();
    access.bankCode = GetHelperBankCode();
    access.userID = GetHelperUserID();
    GetSmartTANPIN().VerifyForAccess(GetReaderClass(), access, true, CSecureStr255_AC());
}

void CHBCIInternTANSmartTAN::ReplaceTransportPIN()
{
    // The order matters: the PIN object is fetched only after the card is bound, and the card's
    // application is made active before the PIN command goes out.
    AssertCardAccessible();
    CHBCISmartCardPINSmartTAN& pin = GetSmartTANPIN();
    GetSmartCardApp().MakeActive();
    const HBCISecByteBlock& cid = pin.GetCard().GetCID();
    PINChangeRequest request;
    request.wantedClass = GetReaderClass();
    request.access.countryCode = GetHelperCountryCode();
    request.access.bankCode = GetHelperBankCode();
    request.access.userID = GetHelperUserID();
    request.reference = CHBCISmartCardPINSmartTAN::kPINReference;
    request.newIndex = 23;
    request.repeatIndex = 24;
    request.oldIndex = 26;
    // The old PIN is worked out from the card identity, so the user is asked only for the new one.
    // An identity that is too short throws here, before the PIN change starts.
    request.oldPIN = TransportPIN(cid);
    request.savedKey1 = GetHBCIText(9004, 8);
    request.savedKey2 = IdentityAsText(cid);
    request.timeout = kPINPadTimeout;
    uint16_t sw = 0;
    try {
        pin.ChangePIN(sw, request);
    } catch (const CException_AC&) {
        // After a failed change the card PIN no longer counts as verified, and the caller gets the
        // original exception.
        pin.SetVerified(false);
        throw;
    }
    // As after any change: the card PIN is known, PIN1 not.
    pin.SetPIN1VerifiedState(false);
    pin.SetVerified(true);
}

CSecureStr255_AC CHBCIInternTANSmartTAN::ReadTANWithATC(int32_t& atc)
{
    // The counter is set before the throw, so a caller who catches the error does not find an old
    // value in it.
    atc = -1;
    THROW_AC_ERROR(HBCIMediumErr::kNotSupported);
}

CSecureStr255_AC CHBCIInternTANSmartTAN::ObtainTAN(CHBCINachricht&)
{
    int32_t atc = -1;
    return ReadTANWithATC(atc);
}

void CHBCIInternTANSmartTAN::PollForCard(void* owner)
{
    // A cancel meant for an earlier polling must not end this one; the flag
    // is cleared before the owner can match again.
    SetPollingCancelled(false);
    SetDialogOwner(owner);
    // The destructor runs on return, on cancel and on an exception from the card calls, so no
    // owner is left behind. It removes the owner first and then clears the flag, so that a late
    // cancel does not remain set.
    struct EndPolling {
        CHBCIInternTANSmartTAN& medium;
        ~EndPolling()
        {
            medium.SetDialogOwner(nullptr);
            medium.SetPollingCancelled(false);
        }
    } end{*this};
    // Six ticks of 1/60 second make a pause of about 100 ms.
    const auto round = std::chrono::nanoseconds(TicksToNanoseconds(kPollTicks));
    for (;;) {
        // The card is checked before the cancel, so a card found in the same round wins. There is
        // no time limit: the loop ends with the card, a cancel or an exception.
        if (IsSmartCardAccessible()) {
            if (!_IsAccessible())
                _MakeAccessible();
            return;
        }
        if (IsPollingCancelled())
            THROW_AC_ERROR(ACErr::kCancelled);
        // The calling thread sleeps here. A cancel set meanwhile takes effect in the next round,
        // after one more card check.
        std::this_thread::sleep_for(round);
    }
}

void InstallSmartTANFactory()
{
    // Both entries are needed: the first creates the medium, the second builds the card
    // application whose PIN object GetSmartTANPIN expects.
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kTANSmartTAN, &CHBCIInternTANSmartTAN::Create);
    SetCardAppMaker(CardAppRow::kTAN, &MakeSmartTANApplication);
}

int32_t HBCISmartTANChangePIN(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int32_t procedure)
{
    // The work runs inside the guard of RunSmartTANEntry, so a C caller gets a failure as a return
    // code.
    return RunSmartTANEntry("HBCISmartTANChangePIN", countryCode, bankCode, userID, procedure,
                            [](CHBCIInternTANSmartTAN& medium) { medium.ChangePIN(); });
}

int32_t HBCISmartTANReplaceTransportPIN(int32_t countryCode, const unsigned char* bankCode,
                                        const unsigned char* userID, int32_t procedure)
{
    // This takes the same path as HBCISmartTANChangePIN, but the old PIN comes from the card
    // identity.
    return RunSmartTANEntry("HBCISmartTANReplaceTransportPIN", countryCode, bankCode, userID, procedure,
                            [](CHBCIInternTANSmartTAN& medium) { medium.ReplaceTransportPIN(); });
}
