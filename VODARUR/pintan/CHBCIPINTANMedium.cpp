/*
 * Secures bank messages with a PIN and, where needed, a TAN instead of keys. SignNachricht puts
 * both into the signature footer through FillPINTAN, while the envelope passes the body on
 * unchanged. Which TAN path is taken depends on the user's two-step choice, restored from the
 * key-alias list on first use, and on the TAN step given to SetTANSegment, which must be set
 * before that message is signed. Questions to the user go through CHBCICallback, and a nonzero
 * result of a PIN, TAN, list or medium question is thrown, so signing stops there.
 */
#include "CHBCIPINTANMedium.h"

#include <climits>
#include <memory>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIKeyAliasAccess.h"
#include "CHBCIPINTANBPD.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "CStream_AC.h"
#include "DMYLong.h"
#include "HBCIFlickerCode.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCINachricht.h"
#include "UHBCITANMedien.h"
#include "UHBCIText.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

constexpr int32_t kCopyChunk = 4096;
// The agreed key of the plain envelope.
constexpr uint32_t kDummyKeyLength = 8;
constexpr const char* kTANSegmentCode = "HKTAN";
constexpr int32_t kHBCIVersion300 = 300;
// The kind text of the optical challenge; other texts name a picture type.
constexpr const char* kHHDOptText = "HBCI/HHDOpt";

// The PIN lengths the bank asks for; defaults where it names none.
void PINLengths(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t& minLength, int32_t& maxLength)
{
    // The defaults are set first, so that the early return below leaves a usable range.
    minLength = kHBCIPINDefaultMinLength;
    maxLength = kHBCIPINDefaultMaxLength;
    // RequirePIN has no message version at hand, so the lengths are looked up for version 300,
    // whose HIPINS form carries them. If only DIPINS is found, its lengths read as 0 and the
    // defaults stay.
    const CHBCIPINTANBPD* bpd = FindPINTANBPD(countryCode, bankCode, kHBCIVersion300);
    if (bpd == nullptr)
        return;
    if (bpd->GetMinPINLength() > 0)
        minLength = bpd->GetMinPINLength();
    // The maximum is compared with the minimum just settled, so a missing one (0) or one below the
    // minimum is ignored. A bank giving 5 and 4 ends up with 5 to 99, one giving 5 and 20 with 5
    // to 20.
    if (bpd->GetMaxPINLength() >= minLength)
        maxLength = bpd->GetMaxPINLength();
}

void CopyWhole(CRandomAccessStream_AC& from, CRandomAccessStream_AC& to)
{
    // The copy takes the source from offset 0 to its end; an empty source writes nothing.
    const int32_t size = from.GetSize();
    if (size > 0)
        CopyStreamRange(from, to, 0, size, kCopyChunk, nullptr, nullptr);
}

} // namespace

// SetPIN and RequirePIN must both build the label here, or a saved PIN would not be found again.
// Bank code 12345678 and user id max give 12345678:max.
CStr255_AC PINTANSavedPINName(const CKreditinstitutsCode& bankCode, const CStr255_AC& userID)
{
    std::string name(bankCode.AsStr255().View());
    name += ':';
    name += userID.View();
    return CStr255_AC(std::string_view(name));
}

bool PINTANSegmentNeedsTAN(const CStr255_AC& segmentCode, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                           int32_t hbciVersion)
{
    // This test comes before the lookup, so HKTAN needs a TAN even when the bank has no stored
    // parameters. Any other segment then counts as needing none.
    if (segmentCode.View() == kTANSegmentCode)
        return true;
    const CHBCIPINTANBPD* bpd = FindPINTANBPD(countryCode, bankCode, hbciVersion);
    return bpd != nullptr && bpd->NeedsTAN(segmentCode);
}

// Segments are counted from 1 and null entries are skipped. The first segment that needs a TAN
// decides for the whole message; an empty message needs none.
bool PINTANMessageNeedsTAN(const CHBCINachricht& message, int32_t countryCode, const CKreditinstitutsCode& bankCode)
{
    for (int32_t i = 1; i <= message.GetSegmentCount(); ++i) {
        const CHBCISegment* segment = message.GetSegmentAt(i);
        if (segment != nullptr &&
            PINTANSegmentNeedsTAN(segment->GetSegmentCode(), countryCode, bankCode, message.GetHBCIVersion()))
            return true;
    }
    return false;
}

template <class MediumBase>
CHBCIPINTANMedium<MediumBase>::~CHBCIPINTANMedium()
{
    fPIN.Wipe();
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::FillVerschluesselungsKopf(CHBCISegment& segment)
{
    // The profile, mode and algorithm come from the procedure code; the RSA
    // medium's bank key has no place here.
    CHBCIInternSicherheitsMedium::FillVerschluesselungsKopf(segment);
    // The parameter is a general segment, but the fields below exist only in a crypt header, so
    // any other type ends in error 100.
    auto* header = dynamic_cast<CHBCICryptHeader*>(&segment);
    if (header == nullptr)
        ThrowACError(100);
    header->SetSymmetricKeyIdentification(this->GetKundenSystemID(), true);
    header->SetSicherheitsdatum(DMYLong::Today(), TimeLong::Now());
    header->fSchluesselName.SetSchluesselName(this->GetCountryCode(), this->GetBankCode().Pascal(),
                                              this->GetUserID().Pascal(), 'V', 0, 0);
    header->GetSchluessel().SetBlock(new HBCISecByteBlock(kDummyKeyLength));
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user,
                                                     int32_t controlReference)
{
    // The qualified call passes over the head filling of MediumBase, which would work with its
    // keys. It runs first, so that the PIN/TAN values set below have the last word.
    CHBCIInternSicherheitsMedium::FillSignaturKopf(header, user, controlReference);
    header.SetPINTANSignatur(this->GetKundenSystemID(), true);
    // The function depends on the version in the header itself: 999 for one step, else the
    // function of the chosen two-step procedure.
    header.fSicherheitsfunktion.SetValue(GetSicherheitsfunktion(header.GetHBCIVersion()));
    header.SetSicherheitsdatum(DMYLong::Today(), TimeLong::Now());
    header.fSicherheitskontrollReferenz.SetValue(CStr255_AC::FromLong(controlReference));
    // The signer is the one who entered the order (role 1); a head without
    // role is incomplete on the wire.
    header.fRolle.SetValue(CStr255_AC("1"));
    header.fSicherheitsreferenzNummer.SetValue(this->NextSignaturID());
    header.fSchluesselName.SetSchluesselName(this->GetCountryCode(), this->GetBankCode().Pascal(),
                                             this->GetUserID().Pascal(), 'S', 0, 0);
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::CompleteSignaturKopf(CHBCISignatureHeader&, int32_t, const HBCIKopfZertifikat&)
{
    // PIN/TAN heads carry no certificate.
}

// The crypt head is already finished by FillVerschluesselungsKopf, so the version and the
// certificate go unused.
template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::CompleteVerschluesselungsKopf(CHBCISegment&, int32_t, const HBCIKopfZertifikat&)
{
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::HasBankChiffrierSchluesselDaten()
{
    // The plain envelope needs no bank key.
    return true;
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const> parts,
                                                     CRandomAccessStream_AC& output)
{
    // The parts are written one after another in the order given, so that order is the order of
    // the message body. Null entries are left out.
    for (CRandomAccessStream_AC* part : parts)
        if (part != nullptr)
            CopyWhole(*part, output);
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC& output,
                                                     CRandomAccessStream_AC& encryptedData)
{
    // The counterpart of EncryptNachricht: the data are the plain body already.
    CopyWhole(encryptedData, output);
}

// The body and its range are ignored, because PIN and TAN do not depend on the bytes being signed.
template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC&, int32_t,
                                                  int32_t)
{
    FillPINTAN(signature);
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::FillPINTAN(CHBCISignature& signature)
{
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    if (footer == nullptr)
        ThrowACError(100);
    CHBCIPINTAN& pintan = footer->fBenutzerdefinierteSignatur;
    // The PIN comes before the TAN: if its question fails, the exception leaves before a TAN is
    // asked for or taken from a list.
    pintan.fPIN.SetValue(RequirePIN());
    // Clearing first keeps a TAN from an earlier filling out of a message that carries none.
    pintan.fTAN.Clear();
    CHBCINachricht* message = signature.GetNachricht();
    // A signature without a message gets the PIN alone, since neither the version nor the orders
    // can be read.
    if (message == nullptr || !CarriesTAN(*message))
        return;
    HBCITAN2SchrittVerfahren verfahren;
    // The condition is evaluated before either branch, so verfahren is filled by the time
    // ObtainTwoStepTAN reads it. Without an active two-step procedure the derived medium supplies
    // the TAN.
    pintan.fTAN.SetValue(FindZweiSchritt(message->GetHBCIVersion(), verfahren) ? ObtainTwoStepTAN(*message, verfahren)
                                                                              : ObtainTAN(*message));
}

template <class MediumBase>
CSecureStr255_AC CHBCIPINTANMedium<MediumBase>::ObtainTwoStepTAN(CHBCINachricht& message,
                                                                 const HBCITAN2SchrittVerfahren& verfahren)
{
    HBCITAN2SchrittAntwort antwort;
    // The result is not tested: without a bank answer the code goes on with the fields as they
    // stand.
    FindAntwort(antwort);
    // A positive index means the bank wants a certain entry of a TAN list, so no challenge is
    // shown.
    if (antwort.tanIndex > 0)
        return ObtainIndexedTAN(message, verfahren, antwort);
    HBCIGetTANRequest request;
    request.orderElement = &message;
    request.verfahren = verfahren.name;
    request.tanMedium = antwort.tanMedium;
    request.maxTANLength = verfahren.maxTANLaenge;
    request.digitsOnly = verfahren.numerisch;
    request.label = verfahren.rueckgabeText;
    request.tanListNumber = antwort.tanListennummer;
    // What this string holds after FlickerCodeOfAntwort is what the request shows. It must outlive
    // the GetTAN call, because request.challenge points into it.
    std::string challenge = antwort.challenge;
    if (const auto flicker = FlickerCodeOfAntwort(verfahren, antwort, challenge)) {
        // The generator reads the code off the screen before the TAN is typed.
        const int32_t shown = CHBCICallback::GetInstance().Show_HHD_Opt(
            this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), CStr255_AC(kHHDOptText).Pascal(),
            *flicker);
        if (shown != 0)
            ThrowACError(shown);
    }
    // With an empty challenge or empty HHD data the request keeps its initial pointer and length.
    // The HHD pointer leads into antwort, which therefore has to live until GetTAN returns as
    // well.
    if (!challenge.empty()) {
        request.challenge = reinterpret_cast<const uint8_t*>(challenge.data());
        request.challengeLength = static_cast<int32_t>(challenge.size());
    }
    if (!antwort.hhdDaten.empty()) {
        request.hhdData = antwort.hhdDaten.data();
        request.hhdDataLength = static_cast<int32_t>(antwort.hhdDaten.size());
    }
    // The user types the TAN into the application's dialog: a direct request
    // (mode 0) with its entry wanted. The application keeps mode 1 for a
    // challenge it only shows while a card reader is polled.
    request.flag1 = true;
    const int32_t result =
        CHBCICallback::GetInstance().GetTAN(this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), request);
    if (result != 0)
        ThrowACError(result);
    return request.tan;
}

// The request carries the list index in place of a challenge. A medium that holds its own list can
// override this and answer without the host.
template <class MediumBase>
CSecureStr255_AC CHBCIPINTANMedium<MediumBase>::ObtainIndexedTAN(CHBCINachricht&,
                                                                 const HBCITAN2SchrittVerfahren& verfahren,
                                                                 const HBCITAN2SchrittAntwort& antwort)
{
    HBCIGetTANRequest request;
    request.index = antwort.tanIndex;
    request.verfahren = verfahren.name;
    request.tanMedium = antwort.tanMedium;
    request.label = verfahren.rueckgabeText;
    const int32_t result = CHBCICallback::GetInstance().GetTANIndex(this->GetCountryCode(), this->GetBankCode(),
                                                                    this->GetUserID(), request);
    if (result != 0)
        ThrowACError(result);
    return request.tan;
}

// The empty result makes GetTANListennummer ask the user when a number is required.
template <class MediumBase>
CStr255_AC CHBCIPINTANMedium<MediumBase>::GetOwnTANListennummer()
{
    return {};
}

namespace {
// The PIN/TAN alias of an access, which the bank's rejection of the access
// removes, and with it the choice.
constexpr int32_t kPINTANChoiceAliasKind = 40;
constexpr size_t kChoiceFunctionBytes = 4;
} // namespace

// The length must match exactly, so a cut payload or one with extra bytes is refused. Both outputs
// are written only after these tests and keep their values on false. Function 921 with the name
// Handy takes 4 + 1 + 5 = 10 bytes.
bool ParsePINTANChoice(std::span<const uint8_t> payload, int32_t& function, CStr255_AC& mediumName)
{
    if (payload.size() < kChoiceFunctionBytes + 1)
        return false;
    const size_t nameLength = payload[kChoiceFunctionBytes];
    if (payload.size() != kChoiceFunctionBytes + 1 + nameLength)
        return false;
    // The bytes are folded in from the most significant one: 0, 0, 3, 153 give 0, 0, 3 and then 3
    // * 256 + 153 = 921. The unsigned type keeps the shifts well defined for any payload.
    uint32_t value = 0;
    for (size_t i = 0; i < kChoiceFunctionBytes; ++i)
        value = (value << 8) | payload[i];
    function = static_cast<int32_t>(value);
    mediumName = CStr255_AC(std::string_view(reinterpret_cast<const char*>(payload.data()) + kChoiceFunctionBytes + 1,
                                             nameLength));
    return true;
}

std::vector<uint8_t> MakePINTANChoice(int32_t function, const CStr255_AC& mediumName)
{
    const std::string_view name = mediumName.View();
    std::vector<uint8_t> payload;
    const auto value = static_cast<uint32_t>(function);
    // The shifts 24, 16, 8 and 0 write the highest byte first, as ParsePINTANChoice reads them;
    // 921 becomes 0, 0, 3, 153.
    for (int shift = 24; shift >= 0; shift -= 8)
        payload.push_back(static_cast<uint8_t>(value >> shift));
    // The name length has one byte, which is enough for the 255 characters of a short string.
    payload.push_back(static_cast<uint8_t>(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    return payload;
}

bool LoadPINTANChoice(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                      int32_t& function, CStr255_AC& mediumName)
{
    const CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess();
    std::vector<uint8_t> payload;
    // The order matters: the list must exist, then FindPayload fills payload, then it is parsed. A
    // failure at any step returns false and leaves function and mediumName as they were.
    return aliases != nullptr &&
           aliases->FindPayload(countryCode, bankCode, userID, kPINTANChoiceAliasKind, payload) &&
           ParsePINTANChoice(payload, function, mediumName);
}

void StorePINTANChoice(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                       int32_t function, const CStr255_AC& mediumName)
{
    // Without an alias list nothing is stored, and the choice lasts only as long as the medium.
    if (CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess())
        aliases->StorePayload(countryCode, bankCode, userID, kPINTANChoiceAliasKind,
                              MakePINTANChoice(function, mediumName));
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::RestoreChoice() const
{
    if (fChoiceRestored)
        return;
    // The mark is set before loading, so an access without a stored choice is looked up only once
    // per medium. The fields are mutable because const queries trigger this too.
    fChoiceRestored = true;
    int32_t function = 0;
    CStr255_AC name;
    if (LoadPINTANChoice(this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), function, name)) {
        fZweiSchrittFunktion = function;
        fTANMediumName = name;
    }
}

// Both fields go into one payload, so callers must have run RestoreChoice before, or the untouched
// field would replace its stored value.
template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::StoreChoice() const
{
    StorePINTANChoice(this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), fZweiSchrittFunktion,
                      fTANMediumName);
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::SetZweiSchrittSicherheitsfunktion(int32_t function)
{
    // Restoring first matters twice: the stored medium name is kept when the pair is written back,
    // and a later first restore cannot overwrite the new function.
    RestoreChoice();
    fZweiSchrittFunktion = function;
    StoreChoice();
}

template <class MediumBase>
int32_t CHBCIPINTANMedium<MediumBase>::GetZweiSchrittSicherheitsfunktion() const
{
    RestoreChoice();
    return fZweiSchrittFunktion;
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::SetTANMediumName(const CStr255_AC& name)
{
    // As with the function: the stored function must be loaded before the pair is written back.
    RestoreChoice();
    fTANMediumName = name;
    StoreChoice();
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::FindZweiSchritt(int32_t hbciVersion, HBCITAN2SchrittVerfahren& verfahren) const
{
    RestoreChoice();
    // Two-step needs both a procedure of that kind and a chosen function; 0 means none was chosen.
    // The bank's parameters are then searched anew on each call, so a changed choice takes effect
    // at once.
    if (!IsTwoStepTANProcedure(this->GetSicherheitsverfahren()) || fZweiSchrittFunktion == 0)
        return false;
    const CHBCITAN2SchrittLeser* leser = GetTAN2SchrittLeser();
    return leser != nullptr && leser->FindVerfahren(this->GetCountryCode(), this->GetBankCode(), hbciVersion,
                                                    fZweiSchrittFunktion, verfahren);
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::FindAntwort(HBCITAN2SchrittAntwort& antwort) const
{
    const CHBCITAN2SchrittLeser* leser = GetTAN2SchrittLeser();
    // An answer needs an installed reader and a current TAN step, so after ResetSessionState there
    // is none.
    return leser != nullptr && fTANSegment && leser->GetAntwort(*fTANSegment, antwort);
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t)
{
    // PIN/TAN answers are not signed; the TLS connection vouches for the bank.
    return true;
}

// Neither the envelope nor the signature check uses a bank key, so an offered one is not taken.
template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::AcceptBankSchluessel(const HBCIBankSchluesselDaten*, int32_t)
{
    return false;
}

// Dropping the PIN makes the next signature go back to the host for it.
template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::MakeNotVerified()
{
    ForgetPIN();
    MediumBase::MakeNotVerified();
}

// Ends the TAN step and the count of used TANs. The PIN and the two-step choice outlast the
// session.
template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::ResetSessionState()
{
    fTANSegment = nullptr;
    fTANNeeded = false;
    fUsedTANs = 0;
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::DiscardSignature(CHBCISignature& signature)
{
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    if (footer == nullptr)
        return;
    CHBCISecureString& tan = footer->fBenutzerdefinierteSignatur.fTAN;
    // The value is read before the field is cleared, so that ReturnTAN still gets it. An empty
    // value means the signature carried no TAN and nothing is given back.
    const CSecureStr255_AC value = tan.GetSecureValue();
    if (!value.IsEmpty())
        ReturnTAN(value);
    tan.Clear();
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::NeedsTANForSegment(const CStr255_AC& segmentCode, int32_t hbciVersion) const
{
    return PINTANSegmentNeedsTAN(segmentCode, this->GetCountryCode(), this->GetBankCode(), hbciVersion);
}

template <class MediumBase>
int32_t CHBCIPINTANMedium<MediumBase>::GetAvailableTANCount(int32_t) const
{
    const int32_t own = CountOwnTANs();
    // INT32_MAX stands for unbounded and is passed on as it is; subtracting would turn it into an
    // ordinary count. Otherwise 10 held and 3 used give 7, and 10 held and 12 used give 0.
    if (own == INT32_MAX)
        return own;
    return own > fUsedTANs ? own - fUsedTANs : 0;
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::AddUsedTANs(int32_t count)
{
    // The sum is made in 64 bits, so it cannot overflow before it is clamped to 0 through
    // INT32_MAX. A negative count gives TANs back: 2 used and -5 end at 0.
    const int64_t total = int64_t(fUsedTANs) + count;
    fUsedTANs = total < 0 ? 0 : (total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total));
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::NeedsTAN(const CHBCINachricht& message)
{
    // The job's loop asks this before any TAN step exists, to choose the
    // two-step path: it answers for the message's orders.
    return PINTANMessageNeedsTAN(message, this->GetCountryCode(), this->GetBankCode());
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::CarriesTAN(const CHBCINachricht& message)
{
    // With two-step active the listed orders do not decide: a message whose order is flagged J
    // still goes out without a TAN until a TAN step that needs one is set. In one-step the orders
    // decide alone.
    if (IsTwoStepActive(message.GetHBCIVersion()))
        return fTANSegment && fTANNeeded;
    return NeedsTAN(message);
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::IsTwoStepActive(int32_t hbciVersion)
{
    HBCITAN2SchrittVerfahren verfahren;
    return FindZweiSchritt(hbciVersion, verfahren);
}

// False also when two-step is not active, so a false here does not imply process 2; IsTANProzess2
// has to be asked as well.
template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::IsTANProzess1(int32_t hbciVersion)
{
    HBCITAN2SchrittVerfahren verfahren;
    return FindZweiSchritt(hbciVersion, verfahren) && verfahren.tanProzess == 1;
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::IsTANProzess2(int32_t hbciVersion)
{
    HBCITAN2SchrittVerfahren verfahren;
    return FindZweiSchritt(hbciVersion, verfahren) && verfahren.tanProzess == 2;
}

template <class MediumBase>
int32_t CHBCIPINTANMedium<MediumBase>::GetSicherheitsfunktion(int32_t hbciVersion)
{
    HBCITAN2SchrittVerfahren verfahren;
    return FindZweiSchritt(hbciVersion, verfahren) ? verfahren.sicherheitsfunktion : kHBCIPINTANEinschritt;
}

template <class MediumBase>
int32_t CHBCIPINTANMedium<MediumBase>::GetVerfahrenVersion(int32_t purpose, int32_t hbciVersion)
{
    // Two-step messages name profile version 2 whatever the code's own.
    if (IsTwoStepActive(hbciVersion))
        return 2;
    return MediumBase::GetVerfahrenVersion(purpose, hbciVersion);
}

template <class MediumBase>
CStr255_AC CHBCIPINTANMedium<MediumBase>::GetTANListennummer(int32_t, bool required)
{
    CStr255_AC number = GetOwnTANListennummer();
    // When the number is not required, an empty one is returned without a question. A typed number
    // is not kept, so each required call asks again unless the medium has its own.
    if (number.IsEmpty() && required) {
        const CStr255_AC prompt = GetHBCIText(HBCIPINTANText::kPromptGroup, HBCIPINTANText::kTANListPrompt);
        const int32_t result = CHBCICallback::GetInstance().GetText(
            this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), prompt.Pascal(), number, true, false);
        if (result != 0)
            ThrowACError(result);
    }
    return number;
}

template <class MediumBase>
CStr255_AC CHBCIPINTANMedium<MediumBase>::GetTANMediumName(int32_t hbciVersion, bool required)
{
    RestoreChoice();
    // A known name is returned without asking, and a missing one that is not required comes back
    // empty.
    if (fTANMediumName.IsEmpty() && required) {
        // The media the access's answers stored, so the question can show
        // them and take one without asking when only one is usable.
        CHBCIUPDZugang zugang;
        zugang.countryCode = this->GetCountryCode();
        zugang.bankCode = this->GetBankCode();
        zugang.userID = this->GetUserID();
        zugang.hbciVersion = hbciVersion;
        const std::vector<CStr255_AC> names = GetTANMediumNames(zugang);
        const std::vector<TANMediumEntry> media = GetTANMediumEntries(zugang);
        CStr255_AC chosen;
        const int32_t result = CHBCICallback::GetInstance().Get2SchrittBezeichnungenTANMedium(
            this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), fTANMediumName.Pascal(), names, chosen,
            media);
        if (result != 0)
            ThrowACError(result);
        // This is reached only after a successful question, so a cancelled one leaves the stored
        // choice alone. Storing the name spares the question in later calls and later runs.
        fTANMediumName = chosen;
        StoreChoice();
    }
    return fTANMediumName;
}

// Empty when there is no TAN step or no answer to it.
template <class MediumBase>
CStr255_AC CHBCIPINTANMedium<MediumBase>::GetAuftragsreferenz()
{
    HBCITAN2SchrittAntwort antwort;
    return FindAntwort(antwort) ? antwort.auftragsreferenz : CStr255_AC();
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::SetTANSegment(CHBCITAN2SchrittSegment* hktan, bool tanNeeded)
{
    fTANSegment = hktan;
    // The flag holds only together with a segment, so passing null ends the step whatever
    // tanNeeded says. The return value hands tanNeeded back unchanged.
    fTANNeeded = hktan != nullptr && tanNeeded;
    return tanNeeded;
}

template <class MediumBase>
CHBCITAN2SchrittSegment* CHBCIPINTANMedium<MediumBase>::GetTANSegment()
{
    return fTANSegment.Get();
}

template <class MediumBase>
bool CHBCIPINTANMedium<MediumBase>::IsLimitedToHKTANBelow5() const
{
    return false;
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::SetPIN(const CSecureStr255_AC& pin)
{
    fPIN = pin;
    // An empty PIN counts as none: the saved copy is deleted below and the next RequirePIN asks
    // the host.
    fPINKnown = !pin.IsEmpty();
    const CStr255_AC savedKey = GetHBCIText(HBCIPINTANText::kSavedSecretGroup, HBCIPINTANText::kSavedPIN);
    const CStr255_AC name = PINTANSavedPINName(this->GetBankCode(), this->GetUserID());
    CHBCICallback& host = CHBCICallback::GetInstance();
    // The saved copy follows the PIN; the host's answer changes nothing here.
    if (fPINKnown)
        (void)host.UpdateSavedSecureText(this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), pin,
                                         savedKey.Pascal(), name.Pascal());
    else
        (void)host.DeleteSavedSecureText(this->GetCountryCode(), this->GetBankCode(), this->GetUserID(),
                                         savedKey.Pascal(), name.Pascal());
}

// Only the copy in memory goes. The host's saved one stays, unlike after SetPIN with an empty PIN,
// so the host may answer the next question from it.
template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::ForgetPIN()
{
    fPIN.Wipe();
    fPINKnown = false;
}

template <class MediumBase>
void CHBCIPINTANMedium<MediumBase>::ReturnTAN(const CSecureStr255_AC&)
{
}

// GetAvailableTANCount tests for exactly this value, so an override must return it only for an
// unbounded supply.
template <class MediumBase>
int32_t CHBCIPINTANMedium<MediumBase>::CountOwnTANs() const
{
    return INT32_MAX;
}

template <class MediumBase>
CSecureStr255_AC CHBCIPINTANMedium<MediumBase>::RequirePIN()
{
    // The known mark decides, not the content of fPIN, so the host is asked only after a start,
    // ForgetPIN or an empty SetPIN.
    if (fPINKnown)
        return fPIN;
    int32_t minLength = 0;
    int32_t maxLength = 0;
    PINLengths(this->GetCountryCode(), this->GetBankCode(), minLength, maxLength);
    const CStr255_AC savedKey = GetHBCIText(HBCIPINTANText::kSavedSecretGroup, HBCIPINTANText::kSavedPIN);
    const CStr255_AC name = PINTANSavedPINName(this->GetBankCode(), this->GetUserID());
    CSecureStr255_AC pin;
    const int32_t result = CHBCICallback::GetInstance().GetSecureText(
        this->GetCountryCode(), this->GetBankCode(), this->GetUserID(), nullptr, HBCIPINTANText::kPromptGroup,
        HBCIPINTANText::kPINPrompt, pin, true, false, static_cast<int16_t>(minLength),
        static_cast<int16_t>(maxLength), 1, savedKey.Pascal(), name.Pascal());
    // A failed question throws before the fields are set, so nothing half entered is remembered
    // and the next signature asks again.
    if (result != 0)
        ThrowACError(result);
    // The fields are set directly and not through SetPIN, which would also tell the host to update
    // or delete its saved copy.
    fPIN = pin;
    fPINKnown = true;
    return fPIN;
}

// The member bodies are only in this source, so each base needs its instantiation here and the
// matching extern line in the header. A medium on a further base would otherwise fail to link.
template class CHBCIPINTANMedium<CHBCIInternRDHMedium>;
template class CHBCIPINTANMedium<CHBCIInternFile>;
template class CHBCIPINTANMedium<CHBCIInternRDHChipkarte>;
