/*
 * Builds the groups that name, carry, date, identify and certify keys out of smaller elements,
 * checks their values and hashes a public key. A group constructs its member elements with itself
 * as parent and then registers their addresses through AddElement, which is how the inherited
 * group code reaches them. Copy constructors therefore register the new object's own members
 * again, while the assignment operators written here copy values and leave the registration as it
 * is. The IsValid overrides share one pattern: value checks while the element is available, then
 * the inherited check in any case, with the results combined so that one failure hides no other.
 * ComputePublicKeyHashRDH takes the raw modulus and exponent blocks out of a key group and passes
 * them to the RDH hash routine.
 */
#include "CHBCIKeyDEGs.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "CException_AC.h"
#include "UHBCICryptRDH.h"

namespace {

using namespace HBCIElementArgs;

// Turns the element's text into a CKreditinstitutsCode, so that IsSameBank and IsEqual compare
// normalised bank codes rather than the characters as received.
CKreditinstitutsCode BankCodeOfKeyDEGs(const CHBCIText& element)
{
    // The constructor takes an 8-bit length. Without the cap a text of 300 characters would wrap
    // to 44 in the cast; with it the first 255 are used.
    const int32_t length = std::min(element.GetLength(), int32_t{255});
    return CKreditinstitutsCode(element.GetData(), static_cast<uint8_t>(length));
}

// 65537 with the most significant byte first: 1 * 65536 + 0 * 256 + 1. It serves both as the
// default of a new key and as the pattern HasStandardExponent looks for.
const unsigned char kStandardExponent[] = {0x01, 0x00, 0x01};

} // namespace

CHBCISchluesselArt::~CHBCISchluesselArt() = default;

bool CHBCISchluesselArt::IsValid(bool checkFlag)
{
    bool valid = true;
    // An element that is not available has no value to judge, so it skips this check and is left
    // to the inherited one below.
    if (IsAvailable() && fValue != 'D' && fValue != 'S' && fValue != 'V') {
        ReportValueNotAllowed(*this, "D, S, V");
        valid = false;
    }
    // Called even after a failure above, so that its own findings are reported as well; it can
    // lower the result but never raise it.
    if (!CHBCIChar::IsValid(checkFlag))
        valid = false;
    return valid;
}

void CHBCISchluesselArt::SetDefaultValue()
{
    fValue = 'S';
}

// The 5 handed to the base equals the number of AddElement calls in AddMembers. Whoever adds a
// member has to change both, in all three of these constructors, and extend the copy constructor,
// the assignment and IsEqual too.
CHBCISchluesselName::CHBCISchluesselName(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 5)
    , fBank(this, kNested, kMandatory)
    , fUserID(this, kGE, kMandatory)
    , fSchluesselArt(this, kGE, kMandatory)
    , fSchluesselNummer(this, kGE, kMandatory, 0, 3)
    , fSchluesselVersion(this, kGE, kMandatory, 0, 3)
{
    AddMembers();
}

CHBCISchluesselName::CHBCISchluesselName(CHBCIElement* parent, int32_t elementType, int32_t status,
                                         int32_t countryCode, const unsigned char* bankCode,
                                         const unsigned char* userID, unsigned char keyKind)
    : CHBCIMVEElement(parent, elementType, status, 5)
    , fBank(this, kNested, kMandatory, countryCode, bankCode)
    , fUserID(this, kGE, kMandatory, userID)
    , fSchluesselArt(this, kGE, kMandatory, keyKind)
    , fSchluesselNummer(this, kGE, kMandatory, 0, 3)
    , fSchluesselVersion(this, kGE, kMandatory, 0, 3)
{
    AddMembers();
}

// Differs from the constructor above in giving key number and key version a value from the start.
CHBCISchluesselName::CHBCISchluesselName(CHBCIElement* parent, int32_t elementType, int32_t status,
                                         int32_t countryCode, const unsigned char* bankCode,
                                         const unsigned char* userID, unsigned char keyKind, int32_t keyNumber,
                                         int32_t keyVersion)
    : CHBCIMVEElement(parent, elementType, status, 5)
    , fBank(this, kNested, kMandatory, countryCode, bankCode)
    , fUserID(this, kGE, kMandatory, userID)
    , fSchluesselArt(this, kGE, kMandatory, keyKind)
    , fSchluesselNummer(this, kGE, kMandatory, 0, 3, keyNumber)
    , fSchluesselVersion(this, kGE, kMandatory, 0, 3, keyVersion)
{
    AddMembers();
}

// Copying the members does not register them: the group needs the addresses inside this new
// object, not those inside `other`, hence the AddMembers call in the body.
CHBCISchluesselName::CHBCISchluesselName(const CHBCISchluesselName& other)
    : CHBCIMVEElement(other)
    , fBank(other.fBank)
    , fUserID(other.fUserID)
    , fSchluesselArt(other.fSchluesselArt)
    , fSchluesselNummer(other.fSchluesselNummer)
    , fSchluesselVersion(other.fSchluesselVersion)
{
    AddMembers();
}

// Registers the members in the order in which the class declares them, which is also the order of
// the parts in the key name. It runs from the constructor bodies, when the members already exist.
void CHBCISchluesselName::AddMembers()
{
    AddElement(&fBank);
    AddElement(&fUserID);
    AddElement(&fSchluesselArt);
    AddElement(&fSchluesselNummer);
    AddElement(&fSchluesselVersion);
}

CHBCISchluesselName& CHBCISchluesselName::operator=(const CHBCISchluesselName& other)
{
    if (this != &other) {
        // Copies the general element part; the members follow one by one. AddMembers is not called
        // again, because assignment leaves the members at the addresses already registered.
        CHBCIElement::operator=(other);
        fBank = other.fBank;
        fUserID = other.fUserID;
        fSchluesselArt = other.fSchluesselArt;
        fSchluesselNummer = other.fSchluesselNummer;
        fSchluesselVersion = other.fSchluesselVersion;
    }
    return *this;
}

CHBCISchluesselName::~CHBCISchluesselName() = default;

// Passes the values on to the virtual overload, so a subclass that overrides that one also governs
// this path. The string pointers need to last only for the call, and temporaries in the argument
// list live until it ends.
void CHBCISchluesselName::SetSchluesselName(const CHBCISchluesselName& other)
{
    SetSchluesselName(other.fBank.fCountryCode.GetValue(), other.fBank.GetKreditinstitutsCode().Pascal(),
                      other.fUserID.GetValue().Pascal(), other.fSchluesselArt.GetValue(),
                      other.fSchluesselNummer.GetValue(), other.fSchluesselVersion.GetValue());
}

void CHBCISchluesselName::SetSchluesselName(int32_t countryCode, const unsigned char* bankCode,
                                            const unsigned char* userID, unsigned char keyKind, int32_t keyNumber,
                                            int32_t keyVersion)
{
    fBank.fCountryCode.SetValue(countryCode);
    fBank.fBankCode.SetValue(bankCode);
    fUserID.SetValue(userID);
    fSchluesselArt.SetValue(keyKind);
    fSchluesselNummer.SetValue(keyNumber);
    fSchluesselVersion.SetValue(keyVersion);
}

// The country is compared as a number and the bank code in normalised form; the bank code is
// converted only when the countries agree.
bool CHBCISchluesselName::IsSameBank(int32_t countryCode, const CKreditinstitutsCode& bankCode) const
{
    return fBank.fCountryCode.GetValue() == countryCode && BankCodeOfKeyDEGs(fBank.fBankCode) == bankCode;
}

// Compares values alone: parent, element type and status play no part, so key names from different
// segments can be equal.
bool CHBCISchluesselName::IsEqual(const CHBCISchluesselName& other) const
{
    return fBank.fCountryCode.GetValue() == other.fBank.fCountryCode.GetValue() &&
           BankCodeOfKeyDEGs(fBank.fBankCode) == BankCodeOfKeyDEGs(other.fBank.fBankCode) &&
           fUserID.GetValue() == other.fUserID.GetValue() &&
           fSchluesselArt.GetValue() == other.fSchluesselArt.GetValue() &&
           fSchluesselNummer.GetValue() == other.fSchluesselNummer.GetValue() &&
           fSchluesselVersion.GetValue() == other.fSchluesselVersion.GetValue();
}

// Usage and modulus get no default and must be filled in by the caller; the mode, the cipher and
// both markers start with values that IsValid accepts.
CHBCIPublicKey::CHBCIPublicKey(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 7)
    , fVerwendung(this, kGE, kMandatory, 0, 3)
    , fOperationsmodus(this, kGE, kMandatory, 0, 3, 16)
    , fCipher(this, kGE, kMandatory, 0, 3, "10")
    , fModulus(this, kGE, kMandatory, 0, 512, false)
    , fModulusMarker(this, kGE, kMandatory, 0, 3, "12")
    , fExponent(this, kGE, kMandatory, 0, 512, false)
    , fExponentMarker(this, kGE, kMandatory, 0, 3, "13")
{
    // The exponent's default is set here as bytes, since its initialiser carries none. The copy
    // constructor leaves this out and keeps the exponent of `other`.
    fExponent.SetData(kStandardExponent, sizeof kStandardExponent);
    AddMembers();
}

CHBCIPublicKey::CHBCIPublicKey(const CHBCIPublicKey& other)
    : CHBCIMVEElement(other)
    , fVerwendung(other.fVerwendung)
    , fOperationsmodus(other.fOperationsmodus)
    , fCipher(other.fCipher)
    , fModulus(other.fModulus)
    , fModulusMarker(other.fModulusMarker)
    , fExponent(other.fExponent)
    , fExponentMarker(other.fExponentMarker)
{
    AddMembers();
}

void CHBCIPublicKey::AddMembers()
{
    AddElement(&fVerwendung);
    AddElement(&fOperationsmodus);
    AddElement(&fCipher);
    AddElement(&fModulus);
    AddElement(&fModulusMarker);
    AddElement(&fExponent);
    AddElement(&fExponentMarker);
}

CHBCIPublicKey& CHBCIPublicKey::operator=(const CHBCIPublicKey& other)
{
    if (this != &other) {
        CHBCIElement::operator=(other);
        fVerwendung = other.fVerwendung;
        fOperationsmodus = other.fOperationsmodus;
        fCipher = other.fCipher;
        fModulus = other.fModulus;
        fModulusMarker = other.fModulusMarker;
        fExponent = other.fExponent;
        fExponentMarker = other.fExponentMarker;
    }
    return *this;
}

CHBCIPublicKey::~CHBCIPublicKey() = default;

// Leading zeros do not change a number stored with its most significant byte first, so they are
// skipped. For 00 01 00 01 the length is 4: the loop checks byte 0, and the last three bytes are
// compared with the pattern.
bool CHBCIPublicKey::HasStandardExponent() const
{
    const HBCISecByteBlock* block = fExponent.GetBlock();
    const int32_t length = fExponent.GetLength();
    // Covers an exponent without data and keeps `length - 3` from going negative, which would put
    // the comparison before the start of the block.
    if (block == nullptr || length < 3)
        return false;
    const unsigned char* bytes = block->data();
    // Any other byte in front makes a different number: 01 01 00 01 ends in the pattern but is
    // refused here.
    for (int32_t i = 0; i < length - 3; ++i)
        if (bytes[i] != 0)
            return false;
    return std::equal(bytes + length - 3, bytes + length, kStandardExponent);
}

bool CHBCIPublicKey::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        // `&=` does not short-circuit, so a usage of 7 together with a mode of 3 yields two
        // reports. Writing `valid = valid && ...` would stop at the first.
        valid &= CheckValueOneOf(fVerwendung, {"5", "6"}, "5, 6");
        valid &= CheckValueOneOf(fOperationsmodus, {2, 16, 17, 18, 19}, "2, 16, 17, 18, 19");
        valid &= CheckValueOneOf(fCipher, {"10"}, "10");
        valid &= CheckValueOneOf(fModulusMarker, {"12"}, "12");
        valid &= CheckValueOneOf(fExponentMarker, {"13"}, "13");
        if (!HasStandardExponent()) {
            ReportValueNotAllowed(fExponent, "010001");
            valid = false;
        }
    }
    if (!CHBCIMVEElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

// The exponents are compared byte for byte, so 01 00 01 and 00 01 00 01 count as different
// although HasStandardExponent accepts both.
bool CHBCIPublicKey::IsEqual(const CHBCIPublicKey& other) const
{
    return fVerwendung.GetValue() == other.fVerwendung.GetValue() &&
           fOperationsmodus.GetValue() == other.fOperationsmodus.GetValue() &&
           fCipher.GetValue() == other.fCipher.GetValue() &&
           fModulusMarker.GetValue() == other.fModulusMarker.GetValue() &&
           fExponentMarker.GetValue() == other.fExponentMarker.GetValue() && fModulus.IsEqual(other.fModulus) &&
           fExponent.IsEqual(other.fExponent);
}

CHBCISicherheitsdatum::CHBCISicherheitsdatum(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fQualifier(this, kGE, kMandatory, 0, 3)
    , fDatum(this, kGE, kOptional)
    , fZeit(this, kGE, kOptional)
{
    AddElement(&fQualifier);
    AddElement(&fDatum);
    AddElement(&fZeit);
}

// The qualifier is stored as given; whether it is one of the permitted values shows only in
// IsValid.
CHBCISicherheitsdatum::CHBCISicherheitsdatum(CHBCIElement* parent, int32_t elementType, int32_t status,
                                             const char* qualifier)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fQualifier(this, kGE, kMandatory, 0, 3, qualifier)
    , fDatum(this, kGE, kOptional)
    , fZeit(this, kGE, kOptional)
{
    AddElement(&fQualifier);
    AddElement(&fDatum);
    AddElement(&fZeit);
}

CHBCISicherheitsdatum::CHBCISicherheitsdatum(const CHBCISicherheitsdatum& other)
    : CHBCIMVEElement(other)
    , fQualifier(other.fQualifier)
    , fDatum(other.fDatum)
    , fZeit(other.fZeit)
{
    AddElement(&fQualifier);
    AddElement(&fDatum);
    AddElement(&fZeit);
}

CHBCISicherheitsdatum::~CHBCISicherheitsdatum() = default;

// The value check concerns the qualifier alone. Date and time are optional members and are left to
// the group check.
bool CHBCISicherheitsdatum::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable())
        valid &= CheckValueOneOf(fQualifier, {"1", "6"}, "1, 6");
    if (!CHBCIMVEElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

CHBCISchluesselIdentifikation::CHBCISchluesselIdentifikation(CHBCIElement* parent, int32_t elementType,
                                                             int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fRolle(this, kGE, kMandatory, 0, 3)
    , fKartenID(this, kGE, kOptional, 0, 256, false)
    , fPartyID(this, kGE, kOptional)
{
    AddElement(&fRolle);
    AddElement(&fKartenID);
    AddElement(&fPartyID);
}

// Registers the copy's own three members in the same order as the constructor above.
CHBCISchluesselIdentifikation::CHBCISchluesselIdentifikation(const CHBCISchluesselIdentifikation& other)
    : CHBCIMVEElement(other)
    , fRolle(other.fRolle)
    , fKartenID(other.fKartenID)
    , fPartyID(other.fPartyID)
{
    AddElement(&fRolle);
    AddElement(&fKartenID);
    AddElement(&fPartyID);
}

CHBCISchluesselIdentifikation::~CHBCISchluesselIdentifikation() = default;

// Of the three members the role alone has a fixed set of values; the two identifications are
// optional and get no value check here.
bool CHBCISchluesselIdentifikation::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable())
        valid &= CheckValueOneOf(fRolle, {"1", "2"}, "1, 2");
    if (!CHBCIMVEElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

CHBCISchluesselZertifikat::CHBCISchluesselZertifikat(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2)
    , fTyp(this, kGE, kMandatory, 1, 1)
    , fInhalt(this, kGE, kMandatory, 0, 4096, false)
{
    AddElement(&fTyp);
    AddElement(&fInhalt);
}

CHBCISchluesselZertifikat::CHBCISchluesselZertifikat(const CHBCISchluesselZertifikat& other)
    : CHBCIMVEElement(other)
    , fTyp(other.fTyp)
    , fInhalt(other.fInhalt)
{
    AddElement(&fTyp);
    AddElement(&fInhalt);
}

// The same scheme as in the key name: element part first, then the members, with the registration
// untouched.
CHBCISchluesselZertifikat& CHBCISchluesselZertifikat::operator=(const CHBCISchluesselZertifikat& other)
{
    if (this != &other) {
        CHBCIElement::operator=(other);
        fTyp = other.fTyp;
        fInhalt = other.fInhalt;
    }
    return *this;
}

CHBCISchluesselZertifikat::~CHBCISchluesselZertifikat() = default;

// The type is compared as a number, unlike the text codes of the other groups; the content is left
// to the group check.
bool CHBCISchluesselZertifikat::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable())
        valid &= CheckValueOneOf(fTyp, {1, 2, 3}, "1, 2, 3");
    if (!CHBCIMVEElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

HBCISecByteBlock* ComputePublicKeyHashRDH(const CHBCIPublicKey& publicKey, int32_t hbciVersion,
                                          int32_t profileVersion, bool sha256)
{
    const HBCISecByteBlock* modulus = publicKey.fModulus.GetBlock();
    const HBCISecByteBlock* exponent = publicKey.fExponent.GetBlock();
    // A missing block and an empty one are treated alike. A newly constructed key has its exponent
    // but no modulus yet, so it ends here. The throw must come before the call below, which
    // dereferences both pointers.
    if (modulus == nullptr || modulus->empty() || exponent == nullptr || exponent->empty())
        ThrowACError(HBCIRDHErr::kMissingKeyPart);
    return ComputeKeyHashRDH(*modulus, *exponent, hbciVersion, profileVersion, sha256);
}
