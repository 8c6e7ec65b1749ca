/*
 * Provides the segments of the two-step TAN procedure: the bank's parameters (HITANS), the order
 * that goes with a job (HKTAN) and the bank's answer (HITAN). The layout depends on the segment
 * version, so each class lists its elements in a table of version ranges, and one helper puts the
 * matching ones on the wire. A caller finds the parameter segment for a security function, fills
 * an HKTAN from the order message (hash, account, challenge class) and compares the hash in the
 * HITAN with its own. RegisterTAN2SchrittSegments has to run before the segment registry can
 * create these segments.
 */
#include "CHBCITAN2SchrittSegment.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

// Equals the number of rows in AddParameterMembers, all of which are registered in version 1.
constexpr int32_t kParameterCapacityTAN2SchrittSegment = 5;
constexpr int32_t kMaxVerfahren = 98;
// Codes the formats give no length: the longest value in use ("00").
constexpr int32_t kCodeLength = 2;
constexpr int32_t kMaxChallengeLength = 2048;
constexpr int32_t kHashBufferGrowth = 1024;
constexpr std::string_view kMussAngegebenWerden = "2"; // the bank's "must be given"

// A member that exists only in some versions of its segment or group.
struct VersionedMember {
    // Points to a member of the group being built; the table owns nothing.
    CHBCIElement* element;
    // Both bounds are included: {4, 6} means versions 4, 5 and 6.
    int32_t from;
    int32_t to;
};

// Adds the members of `version` in wire order; the others stay children of
// the group without going on the wire.
void AddVersionedMembers(CHBCIMVEElement& group, int32_t version, std::initializer_list<VersionedMember> members)
{
    // Table order becomes wire order, so a new row belongs where its element stands in the format,
    // not at the end.
    for (const VersionedMember& member : members) {
        // A version beyond the last range matches no row and would leave the group without wire
        // elements. Supporting a new version therefore means extending the ranges of the elements
        // it keeps.
        if (version >= member.from && version <= member.to)
            group.AddElement(member.element);
        else
            member.element->SetParent(&group);
    }
}

// Reads the whole text as a decimal number and gives 0 if that fails. "07" gives 7; an empty text,
// "1a", " 1" and a number too large for 32 bits give 0. A caller cannot tell these from a real
// "0".
int32_t NumberOf(const CHBCIString& element)
{
    // Kept in a local variable because the view below points into it.
    const CStr255_AC text = element.GetValue();
    const std::string_view view = text.View();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The comparison with the end of the text refuses trailing characters, which from_chars alone
    // would accept: for "1a" it stops after the 1 and reports no error.
    return error == std::errc() && end == view.data() + view.size() && !view.empty() ? value : 0;
}

// An absent element matches no value.
bool Is(const CHBCIString& element, std::string_view value)
{
    return element.IsAvailable() && element.GetValue().View() == value;
}

// An absent flag counts as no.
bool IsYesTAN2SchrittSegment(const CHBCIYesNoChar& element)
{
    return element.IsAvailable() && element.GetValue() == 'J';
}

// An absent count is read as 0.
int32_t CountOf(const CHBCINumber& element)
{
    return element.IsAvailable() ? element.GetValue() : 0;
}

void SetTextTAN2SchrittSegment(CHBCIString& element, const CStr255_AC& value)
{
    element.SetValue(value.Pascal());
}

constexpr int32_t kHITANSVersion1 = 1;

} // namespace

// ---------------------------------------------------------------------------
// One procedure of HITANS

CHBCITAN2SchrittVerfahrensParameter::CHBCITAN2SchrittVerfahrensParameter(CHBCIElement* parent, int32_t elementType,
                                                                         int32_t status, int32_t parameterVersion)
    : CHBCIMVEElement(parent, elementType, status, 22),
      fSicherheitsfunktion(this, kGE, kMandatory, 0, 3),
      fTANProzess(this, kGE, kMandatory, 0, 1),
      fTechnischeKennung(this, kGE, kMandatory),
      fDKVerfahren(this, kGE, kOptional, 0, 32),
      fDKVerfahrensversion(this, kGE, kOptional, 0, 10),
      fName(this, kGE, kMandatory, 0, 30),
      fMaxLaengeTAN(this, kGE, kMandatory, 0, 2),
      fTANFormat(this, kGE, kMandatory, 0, 1),
      fTextRueckgabewert(this, kGE, kMandatory, 0, 30),
      fMaxLaengeRueckgabewert(this, kGE, kMandatory, 0, parameterVersion >= 5 ? 4 : 3),
      fAnzahlTANListen(this, kGE, kOptional, 0, 1),
      fMehrfachTAN(this, kGE, kMandatory),
      fZeitversetztJN(this, kGE, kMandatory),
      fZeitversetzt(this, kGE, kMandatory, 0, 1),
      fTANListennummerErforderlich(this, kGE, kMandatory, 0, 1),
      fAuftragsstorno(this, kGE, kMandatory),
      fSMSAbbuchungskontoJN(this, kGE, kMandatory),
      fSMSAbbuchungskonto(this, kGE, kMandatory, 0, 1),
      fAuftraggeberkonto(this, kGE, kMandatory, 0, 1),
      fChallengeKlasse(this, kGE, kMandatory),
      fChallengeBetrag(this, kGE, kMandatory),
      fChallengeStrukturiert(this, kGE, kMandatory),
      fInitialisierungsmodus(this, kGE, kMandatory, 0, kCodeLength),
      fTANMedium(this, kGE, kMandatory, 0, kCodeLength),
      fHHDUCAntwort(this, kGE, kMandatory),
      fAnzahlTANMedien(this, kGE, kOptional, 0, 1),
      fParameterVersion(parameterVersion)
{
    // Done in the body because it needs fParameterVersion and the addresses of finished members.
    // The version comes in as an argument, since this group is no segment and has no segment
    // version of its own.
    AddMembers();
}

CHBCITAN2SchrittVerfahrensParameter::CHBCITAN2SchrittVerfahrensParameter(
    const CHBCITAN2SchrittVerfahrensParameter& other)
    : CHBCIMVEElement(other),
      fSicherheitsfunktion(other.fSicherheitsfunktion),
      fTANProzess(other.fTANProzess),
      fTechnischeKennung(other.fTechnischeKennung),
      fDKVerfahren(other.fDKVerfahren),
      fDKVerfahrensversion(other.fDKVerfahrensversion),
      fName(other.fName),
      fMaxLaengeTAN(other.fMaxLaengeTAN),
      fTANFormat(other.fTANFormat),
      fTextRueckgabewert(other.fTextRueckgabewert),
      fMaxLaengeRueckgabewert(other.fMaxLaengeRueckgabewert),
      fAnzahlTANListen(other.fAnzahlTANListen),
      fMehrfachTAN(other.fMehrfachTAN),
      fZeitversetztJN(other.fZeitversetztJN),
      fZeitversetzt(other.fZeitversetzt),
      fTANListennummerErforderlich(other.fTANListennummerErforderlich),
      fAuftragsstorno(other.fAuftragsstorno),
      fSMSAbbuchungskontoJN(other.fSMSAbbuchungskontoJN),
      fSMSAbbuchungskonto(other.fSMSAbbuchungskonto),
      fAuftraggeberkonto(other.fAuftraggeberkonto),
      fChallengeKlasse(other.fChallengeKlasse),
      fChallengeBetrag(other.fChallengeBetrag),
      fChallengeStrukturiert(other.fChallengeStrukturiert),
      fInitialisierungsmodus(other.fInitialisierungsmodus),
      fTANMedium(other.fTANMedium),
      fHHDUCAntwort(other.fHHDUCAntwort),
      fAnzahlTANMedien(other.fAnzahlTANMedien),
      fParameterVersion(other.fParameterVersion)
{
    // fParameterVersion was copied above, so the copy registers the same selection of elements as
    // the original.
    AddMembers();
}

CHBCITAN2SchrittVerfahrensParameter::~CHBCITAN2SchrittVerfahrensParameter() = default;

void CHBCITAN2SchrittVerfahrensParameter::AddMembers()
{
    // Version 1 puts eleven of these elements on the wire, version 6 twenty-one. Versions 4 and 5
    // have the most with twenty-two, the number given to the base class. Some settings change
    // their form between versions: fZeitversetztJN is a yes/no flag in version 1 and gives way to
    // the code fZeitversetzt from version 2, and fSMSAbbuchungskontoJN in version 4 gives way to
    // fSMSAbbuchungskonto from version 5.
    AddVersionedMembers(*this, fParameterVersion,
                        {
                            {&fSicherheitsfunktion, 1, 6},
                            {&fTANProzess, 1, 6},
                            {&fTechnischeKennung, 1, 6},
                            {&fDKVerfahren, 4, 6},
                            {&fDKVerfahrensversion, 4, 6},
                            {&fName, 1, 6},
                            {&fMaxLaengeTAN, 1, 6},
                            {&fTANFormat, 1, 6},
                            {&fTextRueckgabewert, 1, 6},
                            {&fMaxLaengeRueckgabewert, 1, 6},
                            {&fAnzahlTANListen, 1, 5},
                            {&fMehrfachTAN, 1, 6},
                            {&fZeitversetztJN, 1, 1},
                            {&fZeitversetzt, 2, 6},
                            {&fTANListennummerErforderlich, 2, 5},
                            {&fAuftragsstorno, 2, 6},
                            {&fSMSAbbuchungskontoJN, 4, 4},
                            {&fSMSAbbuchungskonto, 5, 6},
                            {&fAuftraggeberkonto, 5, 6},
                            {&fChallengeKlasse, 2, 6},
                            {&fChallengeBetrag, 2, 4},
                            {&fChallengeStrukturiert, 4, 6},
                            {&fInitialisierungsmodus, 3, 6},
                            {&fTANMedium, 3, 6},
                            {&fHHDUCAntwort, 6, 6},
                            {&fAnzahlTANMedien, 3, 6},
                        });
}

// Gives 0 when the text is absent or no number, so 0 is not a useful search value for
// FindVerfahren.
int32_t CHBCITAN2SchrittVerfahrensParameter::GetSicherheitsfunktion() const
{
    return NumberOf(fSicherheitsfunktion);
}

int32_t CHBCITAN2SchrittVerfahrensParameter::GetTANProzess() const
{
    return NumberOf(fTANProzess);
}

// The question is answered by a different element depending on the version: the flag 'J' in
// version 4, the code "2" from version 5 on. Below version 4 the bank has no way to ask for the
// account and the answer is false. Another code, such as "1", also gives false.
bool CHBCITAN2SchrittVerfahrensParameter::IsSMSAbbuchungskontoRequired() const
{
    if (fParameterVersion == 4)
        return IsYesTAN2SchrittSegment(fSMSAbbuchungskontoJN);
    return fParameterVersion >= 5 && Is(fSMSAbbuchungskonto, kMussAngegebenWerden);
}

bool CHBCITAN2SchrittVerfahrensParameter::IsAuftraggeberkontoRequired() const
{
    return fParameterVersion >= 5 && Is(fAuftraggeberkonto, kMussAngegebenWerden);
}

// The version test follows the table in AddMembers. The element exists as an object in version 1
// as well, but is not read from the wire there.
bool CHBCITAN2SchrittVerfahrensParameter::IsChallengeKlasseRequired() const
{
    return fParameterVersion >= 2 && IsYesTAN2SchrittSegment(fChallengeKlasse);
}

// Version 1 has no element for this and counts as requiring the number. Versions 2 to 5 go by the
// code, and version 6, which has no such element, gives false.
bool CHBCITAN2SchrittVerfahrensParameter::IsTANListennummerRequired() const
{
    if (fParameterVersion == kHITANSVersion1)
        return true;
    return fParameterVersion <= 5 && Is(fTANListennummerErforderlich, kMussAngegebenWerden);
}

bool CHBCITAN2SchrittVerfahrensParameter::IsTANMediumRequired() const
{
    return fParameterVersion >= 3 && Is(fTANMedium, kMussAngegebenWerden);
}

// Lists are counted up to version 5 and media from version 3, so versions 3 to 5 can have both
// counts. Outside its range a count is 0.
int32_t CHBCITAN2SchrittVerfahrensParameter::GetAnzahlAktiveTANListen() const
{
    return fParameterVersion <= 5 ? CountOf(fAnzahlTANListen) : 0;
}

int32_t CHBCITAN2SchrittVerfahrensParameter::GetAnzahlAktiveTANMedien() const
{
    return fParameterVersion >= 3 ? CountOf(fAnzahlTANMedien) : 0;
}

// ---------------------------------------------------------------------------
// HITANS

CHBCIBPDTAN2SchrittSegment::CHBCIBPDTAN2SchrittSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true,
                                kParameterCapacityTAN2SchrittSegment),
      fEinschrittErlaubt(&fParameter, kGE, kMandatory),
      fMehrereTANs(&fParameter, kGE, kMandatory),
      fHashverfahren(&fParameter, kGE, kMandatory, 0, 1),
      fBankSignaturProfil(&fParameter, kGE, kMandatory, 0, 1),
      fVerfahren(&fParameter, 1, kMaxVerfahren,
                 new CHBCITAN2SchrittVerfahrensParameter(nullptr, kNested, kMandatory, segmentVersion), 0)
{
    // These elements hang below fParameter rather than directly below the segment. The procedure
    // object given to fVerfahren was built with this segment's version, so its layout follows the
    // segment.
    AddParameterMembers();
}

CHBCIBPDTAN2SchrittSegment::CHBCIBPDTAN2SchrittSegment(const CHBCIBPDTAN2SchrittSegment& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fEinschrittErlaubt(other.fEinschrittErlaubt),
      fMehrereTANs(other.fMehrereTANs),
      fHashverfahren(other.fHashverfahren),
      fBankSignaturProfil(other.fBankSignaturProfil),
      fVerfahren(other.fVerfahren)
{
    // fParameter belongs to the base class but its elements are members of this class, so the copy
    // has to register its own.
    AddParameterMembers();
}

CHBCIBPDTAN2SchrittSegment::~CHBCIBPDTAN2SchrittSegment() = default;

void CHBCIBPDTAN2SchrittSegment::AddParameterMembers()
{
    // Without its procedures the segment says nothing: the group must be there.
    fParameter.SetStatus(kMandatory);
    // The versions differ in fBankSignaturProfil alone: version 1 has five elements, versions 2 to
    // 6 have four. Differences inside a procedure are settled by the procedure's own table.
    AddVersionedMembers(fParameter, GetSegmentVersion(),
                        {
                            {&fEinschrittErlaubt, 1, 6},
                            {&fMehrereTANs, 1, 6},
                            {&fHashverfahren, 1, 6},
                            {&fBankSignaturProfil, 1, 1},
                            {&fVerfahren, 1, 6},
                        });
}

CHBCISegment* CHBCIBPDTAN2SchrittSegment::Clone() const
{
    return new CHBCIBPDTAN2SchrittSegment(*this);
}

// Static, so that its address can be given to RegisterSegment as the creator.
CHBCISegment* CHBCIBPDTAN2SchrittSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDTAN2SchrittSegment(segmentVersion, parent);
}

// Searches from the first entry, counting from 1, and returns the first match if a function is
// listed twice. The result points into this segment and must not be used after the segment is
// gone; null means that the function is not listed.
const CHBCITAN2SchrittVerfahrensParameter* CHBCIBPDTAN2SchrittSegment::FindVerfahren(
    int32_t sicherheitsfunktion) const
{
    for (int32_t index = 1; index <= fVerfahren.GetCount(); ++index) {
        const CHBCITAN2SchrittVerfahrensParameter* entry = fVerfahren.At(index);
        if (entry != nullptr && entry->GetSicherheitsfunktion() == sicherheitsfunktion)
            return entry;
    }
    return nullptr;
}

int32_t CHBCIBPDTAN2SchrittSegment::GetHashverfahren() const
{
    return NumberOf(fHashverfahren);
}

// Translates the bank's code into the one the hashing uses: 1 gives RIPEMD-160, 2 gives SHA-1.
// Anything else, an unreadable text included, gives 0. Test for that before calling
// SetAuftragsHashFrom, which throws for algorithms other than these two.
int32_t CHBCIBPDTAN2SchrittSegment::GetHashAlgorithmus() const
{
    switch (GetHashverfahren()) {
    case 1:
        return HBCIHashCode::kRIPEMD160;
    case 2:
        return HBCIHashCode::kSHA1;
    default:
        return 0;
    }
}

// Does not return null: if no version lists the function, it throws. The result comes straight
// from the bank parameter list and is not a copy for the caller.
CHBCIBPDTAN2SchrittSegment* FindTAN2SchrittParameter(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                     int32_t hbciVersion, int32_t sicherheitsfunktion)
{
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    const CStr255_AC code{std::string_view(HBCITAN2SchrittCode::kParameter)};
    // A bank may list a procedure in several versions; the newest one we
    // can build an HKTAN for wins.
    for (int32_t version = kHBCITAN2SchrittMaxVersion; version >= kHBCITAN2SchrittMinVersion; --version) {
        // If function 912 is listed in versions 3 and 5, the search meets 5 first and returns it.
        // If version 5 exists but lists 912 only in 3, FindVerfahren gives null for 5 and the loop
        // goes on down to 3.
        auto* parameter = dynamic_cast<CHBCIBPDTAN2SchrittSegment*>(
            store.FindGeschaeftsVorfallVersion(countryCode, bankCode, hbciVersion, code, version));
        if (parameter != nullptr && parameter->FindVerfahren(sicherheitsfunktion) != nullptr)
            return parameter;
    }
    throw CException_AC(HBCITAN2SchrittErr::kKeineParameter, 0);
}

// Looks at exactly the given version and does not fall back to another, because the answer has to
// fit the HKTAN of that version. A bank without this HITANS leads to a throw, not to the answer
// false.
bool IsTAN2SchrittAuftragsHashRequired(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                                       int32_t segmentVersion)
{
    const CStr255_AC code{std::string_view(HBCITAN2SchrittCode::kParameter)};
    auto* parameter = dynamic_cast<CHBCIBPDTAN2SchrittSegment*>(
        CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallVersion(countryCode, bankCode, hbciVersion, code,
                                                                          segmentVersion));
    if (parameter == nullptr)
        throw CException_AC(HBCITAN2SchrittErr::kKeinHITANS, 0);
    return parameter->IsAuftragsHashRequired();
}

// ---------------------------------------------------------------------------
// Groups of HKTAN

CHBCIKontoverbindungInternational::CHBCIKontoverbindungInternational(CHBCIElement* parent, int32_t elementType,
                                                                     int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 6),
      fIBAN(this, kGE, kOptional, 0, 34),
      fBIC(this, kGE, kOptional, 0, 11),
      fKontonummer(this, kGE, kOptional),
      fUnterkontomerkmal(this, kGE, kOptional),
      fCountryCode(this, kGE, kOptional),
      fBankCode(this, kGE, kOptional)
{
    AddMembers();
}

CHBCIKontoverbindungInternational::CHBCIKontoverbindungInternational(const CHBCIKontoverbindungInternational& other)
    : CHBCIMVEElement(other),
      fIBAN(other.fIBAN),
      fBIC(other.fBIC),
      fKontonummer(other.fKontonummer),
      fUnterkontomerkmal(other.fUnterkontomerkmal),
      fCountryCode(other.fCountryCode),
      fBankCode(other.fBankCode)
{
    AddMembers();
}

CHBCIKontoverbindungInternational::~CHBCIKontoverbindungInternational() = default;

void CHBCIKontoverbindungInternational::AddMembers()
{
    AddElement(&fIBAN);
    AddElement(&fBIC);
    AddElement(&fKontonummer);
    AddElement(&fUnterkontomerkmal);
    AddElement(&fCountryCode);
    AddElement(&fBankCode);
}

// Copies both the international and the national details, without checking that they belong to the
// same account.
void CHBCIKontoverbindungInternational::SetKonto(const TKontoverbindungRec& konto)
{
    SetTextTAN2SchrittSegment(fIBAN, konto.iban);
    SetTextTAN2SchrittSegment(fBIC, konto.bic);
    SetTextTAN2SchrittSegment(fKontonummer, konto.kontonummer);
    SetTextTAN2SchrittSegment(fUnterkontomerkmal, konto.unterkontomerkmal);
    // A country code of 0 means that none is known. The element then keeps what it had, and in a
    // new group it stays unset instead of carrying a 0.
    if (konto.laenderkennzeichen != 0)
        fCountryCode.SetValue(konto.laenderkennzeichen);
    SetTextTAN2SchrittSegment(fBankCode, konto.bankleitzahl);
}

CHBCIChallengeKlasseParameter::CHBCIChallengeKlasseParameter(CHBCIElement* parent, int32_t elementType,
                                                             int32_t status)
    : CHBCIMVEElement(parent, elementType, status, kCount)
{
    // The elements have to exist before AddMembers runs, because it takes their addresses out of
    // the array.
    for (auto& parameter : fParameter)
        parameter = std::make_unique<CHBCIString>(this, kGE, kOptional, 0, 999);
    AddMembers();
}

CHBCIChallengeKlasseParameter::CHBCIChallengeKlasseParameter(const CHBCIChallengeKlasseParameter& other)
    : CHBCIMVEElement(other)
{
    // Copies the elements themselves, so original and copy can be changed and destroyed
    // independently.
    for (int32_t i = 0; i < kCount; ++i)
        fParameter[i] = std::make_unique<CHBCIString>(*other.fParameter[i]);
    AddMembers();
}

CHBCIChallengeKlasseParameter::~CHBCIChallengeKlasseParameter() = default;

// Plain pointers are registered while the array keeps the ownership, so an entry must not be
// replaced after this.
void CHBCIChallengeKlasseParameter::AddMembers()
{
    for (auto& parameter : fParameter)
        AddElement(parameter.get());
}

// Counts from 1: index 1 gives fParameter[0] and index kCount the last entry. For 0 or kCount + 1
// the result is null, so callers must test it. The element stays the property of the group.
CHBCIString* CHBCIChallengeKlasseParameter::GetParameter(int32_t index)
{
    return index >= 1 && index <= kCount ? fParameter[index - 1].get() : nullptr;
}

// Its five elements are mandatory within the group, while HKTAN holds the group as optional and
// puts it on the wire from version 6.
CHBCIHHDUCAntwort::CHBCIHHDUCAntwort(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 5),
      fATC(this, kGE, kMandatory, 0, 5),
      fApplicationCryptogram(this, kGE, kMandatory, 0, 256),
      fEFIDDaten(this, kGE, kMandatory, 0, 256),
      fCVR(this, kGE, kMandatory, 0, 256),
      fVersionsinfo(this, kGE, kMandatory, 0, 256)
{
    AddMembers();
}

CHBCIHHDUCAntwort::CHBCIHHDUCAntwort(const CHBCIHHDUCAntwort& other)
    : CHBCIMVEElement(other),
      fATC(other.fATC),
      fApplicationCryptogram(other.fApplicationCryptogram),
      fEFIDDaten(other.fEFIDDaten),
      fCVR(other.fCVR),
      fVersionsinfo(other.fVersionsinfo)
{
    AddMembers();
}

CHBCIHHDUCAntwort::~CHBCIHHDUCAntwort() = default;

void CHBCIHHDUCAntwort::AddMembers()
{
    AddElement(&fATC);
    AddElement(&fApplicationCryptogram);
    AddElement(&fEFIDDaten);
    AddElement(&fCVR);
    AddElement(&fVersionsinfo);
}

// ---------------------------------------------------------------------------
// HKTAN

namespace {
// Shared by all HKTAN segments of the program. While it is null, FillChallengeKlasse does nothing.
HBCIChallengeKlasseFillerMaker gChallengeKlasseFillerMaker = nullptr;
} // namespace

// Returns the former maker so that a caller can put it back later. Passing null switches the
// filling off.
HBCIChallengeKlasseFillerMaker SetChallengeKlasseFillerMaker(HBCIChallengeKlasseFillerMaker maker)
{
    HBCIChallengeKlasseFillerMaker previous = gChallengeKlasseFillerMaker;
    gChallengeKlasseFillerMaker = maker;
    return previous;
}

// Only fTANProzess is mandatory. What else a given process needs is not expressed in these
// statuses, so the caller has to fill the right elements.
CHBCITAN2SchrittSegment::CHBCITAN2SchrittSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 14),
      fTANProzess(this, kDE, kMandatory, 0, 1),
      fSegmentkennung(this, kDE, kOptional, 0, 6),
      fAuftraggeberkonto(this, kDEG, kOptional),
      fAuftragsHash(this, kDE, kOptional, 0, 256),
      fAuftragsreferenz(this, kDE, kOptional, 0, 35),
      fTANListennummer(this, kDE, kOptional, 0, 20),
      fWeitereTANFolgt(this, kDE, kOptional),
      fInfo(this, kDE, kOptional, 0, 99),
      fAuftragsstorno(this, kDE, kOptional),
      fSMSAbbuchungskonto(this, kDEG, kOptional, true),
      fChallengeKlasse(this, kDE, kOptional, 0, 2),
      fChallengeParameter(this, kDEG, kOptional),
      fTANMedium(this, kDE, kOptional, 0, 32),
      fHHDUCAntwort(this, kDEG, kOptional)
{
    AddMembers();
}

CHBCITAN2SchrittSegment::CHBCITAN2SchrittSegment(const CHBCITAN2SchrittSegment& other)
    : CHBCIAuftragsSegment(other),
      fTANProzess(other.fTANProzess),
      fSegmentkennung(other.fSegmentkennung),
      fAuftraggeberkonto(other.fAuftraggeberkonto),
      fAuftragsHash(other.fAuftragsHash),
      fAuftragsreferenz(other.fAuftragsreferenz),
      fTANListennummer(other.fTANListennummer),
      fWeitereTANFolgt(other.fWeitereTANFolgt),
      fInfo(other.fInfo),
      fAuftragsstorno(other.fAuftragsstorno),
      fSMSAbbuchungskonto(other.fSMSAbbuchungskonto),
      fChallengeKlasse(other.fChallengeKlasse),
      fChallengeParameter(other.fChallengeParameter),
      fTANMedium(other.fTANMedium),
      fHHDUCAntwort(other.fHHDUCAntwort)
{
    AddMembers();
}

CHBCITAN2SchrittSegment::~CHBCITAN2SchrittSegment() = default;

void CHBCITAN2SchrittSegment::AddMembers()
{
    // Version 1 has six of these elements, versions 5 and 6 have twelve. The setters below do not
    // look at the version: a value given to an element outside its range is stored but not sent.
    AddVersionedMembers(*this, GetSegmentVersion(),
                        {
                            {&fTANProzess, 1, 6},
                            {&fSegmentkennung, 5, 6},
                            {&fAuftraggeberkonto, 5, 6},
                            {&fAuftragsHash, 1, 6},
                            {&fAuftragsreferenz, 1, 6},
                            {&fTANListennummer, 1, 5},
                            {&fWeitereTANFolgt, 1, 6},
                            {&fInfo, 1, 1},
                            {&fAuftragsstorno, 2, 6},
                            {&fSMSAbbuchungskonto, 4, 6},
                            {&fChallengeKlasse, 2, 6},
                            {&fChallengeParameter, 2, 6},
                            {&fTANMedium, 3, 6},
                            {&fHHDUCAntwort, 6, 6},
                        });
}

CHBCISegment* CHBCITAN2SchrittSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCITAN2SchrittSegment(segmentVersion, parent);
}

CHBCISegment* CHBCITAN2SchrittSegment::Clone() const
{
    return new CHBCITAN2SchrittSegment(*this);
}

// Leaves the visitor untouched, so code that walks the orders of a message with a visitor passes
// over HKTAN.
void CHBCITAN2SchrittSegment::Accept(CHBCIAuftragsSegmentVisitor&) {}

bool CHBCITAN2SchrittSegment::IsValid(bool checkFlag)
{
    bool valid = true;
    const int32_t prozess = GetTANProzess();
    // A missing or unreadable process is read as 0 and is therefore reported here too, along with
    // numbers such as 5.
    if (prozess < 1 || prozess > 4) {
        fTANProzess.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(std::string_view("1, 2, 3, 4")),
                                       HBCIElementErr::kTextValueNotAllowed);
        valid = false;
    }
    // The base check stands first in the expression so that it also runs when the process has
    // already been refused.
    return CHBCIAuftragsSegment::IsValid(checkFlag) && valid;
}

int32_t CHBCITAN2SchrittSegment::GetTANProzess() const
{
    return NumberOf(fTANProzess);
}

// Does not check the range; a number outside 1 to 4 is reported later by IsValid.
void CHBCITAN2SchrittSegment::SetTANProzess(int32_t prozess)
{
    SetTextTAN2SchrittSegment(fTANProzess, CStr255_AC(std::string_view(std::to_string(prozess))));
}

void CHBCITAN2SchrittSegment::SetAuftragsreferenz(const CStr255_AC& referenz)
{
    SetTextTAN2SchrittSegment(fAuftragsreferenz, referenz);
}

void CHBCITAN2SchrittSegment::SetTANListennummer(const CStr255_AC& nummer)
{
    SetTextTAN2SchrittSegment(fTANListennummer, nummer);
}

void CHBCITAN2SchrittSegment::SetTANMedium(const CStr255_AC& name)
{
    SetTextTAN2SchrittSegment(fTANMedium, name);
}

// The element is on the wire from version 5 on.
void CHBCITAN2SchrittSegment::SetSegmentkennung(const CStr255_AC& code)
{
    SetTextTAN2SchrittSegment(fSegmentkennung, code);
}

void CHBCITAN2SchrittSegment::SetWeitereTANFolgt(bool weitere)
{
    fWeitereTANFolgt.SetValue(weitere ? 'J' : 'N');
}

// Takes the national details only; IBAN and BIC of the record are not used. Unlike SetKonto, it
// writes the country code even when it is 0, so the record should have one.
void CHBCITAN2SchrittSegment::SetSMSAbbuchungskonto(const TKontoverbindungRec& konto)
{
    SetTextTAN2SchrittSegment(fSMSAbbuchungskonto.fKontonummer, konto.kontonummer);
    SetTextTAN2SchrittSegment(fSMSAbbuchungskonto.fUnterkontomerkmal, konto.unterkontomerkmal);
    fSMSAbbuchungskonto.fKreditInstitut.fCountryCode.SetValue(konto.laenderkennzeichen);
    SetTextTAN2SchrittSegment(fSMSAbbuchungskonto.fKreditInstitut.fBankCode, konto.bankleitzahl);
}

void CHBCITAN2SchrittSegment::SetAuftragsHashFrom(CHBCINachricht& order, int32_t hashAlgorithmus)
{
    // Tested before the order is written, so an unknown algorithm leaves the stored hash as it
    // was.
    if (hashAlgorithmus != HBCIHashCode::kRIPEMD160 && hashAlgorithmus != HBCIHashCode::kSHA1)
        throw CException_AC(-32001, 0);
    // Writing a segment takes back trailing separators, which a hash stream
    // cannot: the bytes are written out first and hashed as they stand.
    TempHBCISecByteBlockStream written(order.GetApproxDataSize(), kHashBufferGrowth);
    // The order segments must be in their final state here. Any later change to them gives other
    // bytes, and the hash no longer fits the order.
    order.WriteAuftragsSegmente(written);
    // Takes the number of bytes written, not the capacity of the buffer, which may be larger and
    // would change the hash.
    const HBCISecByteBlock bytes(written.GetBuffer(), static_cast<uint32_t>(written.GetSize()));
    fAuftragsHash.SetBlock(HashBlock(bytes, hashAlgorithmus));
}

// Offers room for one record, so a single account is used even if the order names several. If it
// names none, fAuftraggeberkonto stays as it was.
void CHBCITAN2SchrittSegment::SetAuftraggeberkontoFrom(const CHBCINachricht& order)
{
    int32_t count = 0;
    TKontoverbindungRec konto{};
    order.GetEigenkontoDaten(count, 1, &konto);
    if (count > 0)
        fAuftraggeberkonto.SetKonto(konto);
}

void CHBCITAN2SchrittSegment::FillChallengeKlasse(CHBCINachricht& order)
{
    if (gChallengeKlasseFillerMaker == nullptr)
        return;
    // One filler serves the whole message, so it meets the order segments one after the other in
    // message order.
    std::unique_ptr<CHBCIChallengeKlasseFiller> filler = gChallengeKlasseFillerMaker(*this);
    // The maker may decline by returning null; the challenge class then stays as it was.
    if (!filler)
        return;
    for (int32_t index = 1; index <= order.GetSegmentCount(); ++index) {
        // Segments that are not orders give null here and are passed over.
        auto* auftrag = dynamic_cast<CHBCIAuftragsSegment*>(order.GetSegmentAt(index));
        // The comparison with this excludes the segment being filled, and the code test excludes
        // any other HKTAN in the message, so the challenge class comes from the real orders.
        if (auftrag != nullptr && auftrag != this && auftrag->GetSegmentCode().View() != kSegmentCode)
            filler->FillAuftrag(*auftrag);
    }
}

// ---------------------------------------------------------------------------
// HITAN

CHBCITAN2SchrittAntwortSegment::CHBCITAN2SchrittAntwortSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 9),
      fTANProzess(this, kDE, kMandatory, 0, 1),
      fAuftragsHash(this, kDE, kOptional, 0, 256),
      fAuftragsreferenz(this, kDE, kOptional, 0, 35),
      fChallenge(this, kDE, kOptional, 0, segmentVersion >= 4 ? kMaxChallengeLength : segmentVersion >= 2 ? 999 : 256),
      fChallengeHHDUC(this, kDE, kOptional, 0, kMaxChallengeLength),
      fGueltigkeit(this, kDEG, kOptional, kMandatory, kMandatory),
      fTANListennummer(this, kDE, kOptional, 0, 20),
      fBenachrichtigung(this, kDE, kOptional, 0, 99),
      fTANMedium(this, kDE, kOptional, 0, 32)
{
    // The limit of fChallenge chosen above follows the version: 256 in version 1, 999 in versions
    // 2 and 3, and 2048 from version 4 on. The text for the reader device, fChallengeHHDUC, has
    // one limit because it exists from version 4 only.
    AddMembers();
}

CHBCITAN2SchrittAntwortSegment::CHBCITAN2SchrittAntwortSegment(const CHBCITAN2SchrittAntwortSegment& other)
    : CHBCIAntwortSegment(other),
      fTANProzess(other.fTANProzess),
      fAuftragsHash(other.fAuftragsHash),
      fAuftragsreferenz(other.fAuftragsreferenz),
      fChallenge(other.fChallenge),
      fChallengeHHDUC(other.fChallengeHHDUC),
      fGueltigkeit(other.fGueltigkeit),
      fTANListennummer(other.fTANListennummer),
      fBenachrichtigung(other.fBenachrichtigung),
      fTANMedium(other.fTANMedium)
{
    // The length limits are not chosen again here, since the elements are copied from a segment of
    // the same version.
    AddMembers();
}

CHBCITAN2SchrittAntwortSegment::~CHBCITAN2SchrittAntwortSegment() = default;

void CHBCITAN2SchrittAntwortSegment::AddMembers()
{
    // Versions 4 and 5 have all nine elements. Version 1 has seven, and so does version 6, which
    // drops the list number and the notification.
    AddVersionedMembers(*this, GetSegmentVersion(),
                        {
                            {&fTANProzess, 1, 6},
                            {&fAuftragsHash, 1, 6},
                            {&fAuftragsreferenz, 1, 6},
                            {&fChallenge, 1, 6},
                            {&fChallengeHHDUC, 4, 6},
                            {&fGueltigkeit, 1, 6},
                            {&fTANListennummer, 1, 5},
                            {&fBenachrichtigung, 1, 5},
                            {&fTANMedium, 3, 6},
                        });
}

CHBCISegment* CHBCITAN2SchrittAntwortSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCITAN2SchrittAntwortSegment(segmentVersion, parent);
}

CHBCISegment* CHBCITAN2SchrittAntwortSegment::Clone() const
{
    return new CHBCITAN2SchrittAntwortSegment(*this);
}

// Gives 0 if the bank sent no readable process, so compare with the expected number rather than
// testing for a failure.
int32_t CHBCITAN2SchrittAntwortSegment::GetTANProzess() const
{
    return NumberOf(fTANProzess);
}

bool IsSameAuftragsHash(const CHBCITAN2SchrittSegment& hktan, const CHBCITAN2SchrittAntwortSegment& hitan)
{
    // If just one side carries a hash, the two do not belong together.
    if (hktan.HasAuftragsHash() != hitan.HasAuftragsHash())
        return false;
    // At this point both have a hash or neither has. Without hashes there is nothing to compare
    // and the answer is true, so a caller that needs proof of the match must also test
    // HasAuftragsHash.
    return !hktan.HasAuftragsHash() || hktan.fAuftragsHash.IsEqual(hitan.fAuftragsHash);
}

// ---------------------------------------------------------------------------
// The TAN message

CHBCITANNachricht::CHBCITANNachricht(int32_t hbciVersion, CHBCIElement* job, CHBCINachricht* auftragsNachricht)
    : CHBCIAuftragsNachricht(hbciVersion, job), fTANAuftragsNachricht(auftragsNachricht)
{
}

CHBCITANNachricht::~CHBCITANNachricht() = default;

void RegisterTAN2SchrittSegments()
{
    constexpr int32_t kHBCI22 = 220;
    constexpr int32_t kFinTS30 = 300;
    // Covers the same range of versions that FindTAN2SchrittParameter searches, so that a version
    // the search tries also has its HKTAN and HITAN registered.
    for (int32_t version = kHBCITAN2SchrittMinVersion; version <= kHBCITAN2SchrittMaxVersion; ++version) {
        // Versions up to 4 are registered for 220 and later ones for 300: version 4 gives 220,
        // version 5 gives 300. Order, answer and parameter segment of one version share the same
        // value.
        const int32_t hbciVersion = version <= 4 ? kHBCI22 : kFinTS30;
        RegisterSegment(HBCITAN2SchrittCode::kAuftrag, version, hbciVersion, &CHBCITAN2SchrittSegment::Create);
        RegisterSegment(HBCITAN2SchrittCode::kAntwort, version, hbciVersion, &CHBCITAN2SchrittAntwortSegment::Create);
        RegisterSegment(HBCITAN2SchrittCode::kParameter, version, hbciVersion, &CHBCIBPDTAN2SchrittSegment::Create);
    }
    // Ties the order code to its parameter code in the bank parameter list, in addition to the
    // creators registered above.
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(
        CStr255_AC(std::string_view(HBCITAN2SchrittCode::kAuftrag)), HBCITAN2SchrittCode::kParameter);
}
