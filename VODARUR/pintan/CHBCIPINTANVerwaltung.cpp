/*
 * Builds the segments that administer PINs and TAN lists and registers a factory for each under a
 * FinTS and a DK code. InstallPINTANVerwaltungSegments fills the registry; a factory then calls a
 * constructor, which enters the object's member elements into an element list. That list works
 * with member addresses, so the copy constructors behind Clone enter the members of the new object
 * again, in the same order. Two free functions help with codes: one picks the order code a given
 * bank expects, the other derives the code of the parameter segment from an order code.
 */
#include "CHBCIPINTANVerwaltung.h"

#include <string>

#include "CHBCIPINTANBPD.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

// Lowest HBCI version under which RegisterBoth enters the DK codes; the FinTS codes start at
// kHBCI220.
constexpr int32_t kHBCI201 = 201;
constexpr int32_t kHBCI220 = 220;
constexpr int32_t kMaxPINLength = 99;
// Applies when the PIN change is built with a DK code; otherwise kMaxPINLength holds.
constexpr int32_t kMaxDKPINLength = 6;
constexpr int32_t kMaxTANLength = 99;
constexpr int32_t kTANListNumberLength = 20;
// Five digits let the counter run up to 99999.
constexpr int32_t kATCDigits = 5;
constexpr int32_t kMaxTANInfos = 999;

// Looks at the first letter alone, so "DKPAE" and "DITLFS" give true, while "HKPAE", an empty
// string and null give false.
bool IsDKCode(const char* segmentCode)
{
    return segmentCode != nullptr && segmentCode[0] == 'D';
}

} // namespace

// The DK code is returned only if the bank lists it and does not list the FinTS code. Both listed,
// neither listed or no parameters found all end at the FinTS code. The result is a pointer taken
// from the code pair, so the caller must not free it.
const char* PINTANVerwaltungsCodeForBank(const HBCIPINTANVerwaltungsCode& code, int32_t countryCode,
                                         const CKreditinstitutsCode& bankCode, int32_t hbciVersion)
{
    const CHBCIPINTANBPD* parameters = FindPINTANBPD(countryCode, bankCode, hbciVersion);
    if (parameters != nullptr && parameters->ListsOrder(CStr255_AC(code.dk)) &&
        !parameters->ListsOrder(CStr255_AC(code.fints)))
        return code.dk;
    return code.fints;
}

// ---------------------------------------------------------------------------
// Orders

CHBCIPINTANVerwaltungsAuftrag::CHBCIPINTANVerwaltungsAuftrag(const char* segmentCode, int32_t segmentVersion,
                                                             CHBCIElement* parent, int32_t memberCapacity)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, memberCapacity)
{
}

// The default is enough here because this class has no elements of its own to enter again; the
// derived classes with fields need their own copy constructor.
CHBCIPINTANVerwaltungsAuftrag::CHBCIPINTANVerwaltungsAuftrag(const CHBCIPINTANVerwaltungsAuftrag& other) = default;
CHBCIPINTANVerwaltungsAuftrag::~CHBCIPINTANVerwaltungsAuftrag() = default;

// The caller owns the new object. Each derived class has to override this, since otherwise a copy
// would be cut down to this base class and lose its fields.
CHBCISegment* CHBCIPINTANVerwaltungsAuftrag::Clone() const
{
    return new CHBCIPINTANVerwaltungsAuftrag(*this);
}

// Does not call the visitor, so visiting one of these orders has no effect. The derived orders
// here inherit this.
void CHBCIPINTANVerwaltungsAuftrag::Accept(CHBCIAuftragsSegmentVisitor&) {}

// The length limit follows from the code: "DKPAE" allows 1 to 6 characters, "HKPAE" 1 to 99. The
// PIN is mandatory, hence the minimum of 1.
CHBCIPINTANAenderung::CHBCIPINTANAenderung(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIPINTANVerwaltungsAuftrag(segmentCode, segmentVersion, parent, 1),
      fNeuePIN(this, kDE, kMandatory, 1, IsDKCode(segmentCode) ? kMaxDKPINLength : kMaxPINLength)
{
    AddElement(&fNeuePIN);
}

// The copy enters its own fNeuePIN; the element of the source belongs to another object, which may
// be destroyed first.
CHBCIPINTANAenderung::CHBCIPINTANAenderung(const CHBCIPINTANAenderung& other)
    : CHBCIPINTANVerwaltungsAuftrag(other), fNeuePIN(other.fNeuePIN)
{
    AddElement(&fNeuePIN);
}

CHBCIPINTANAenderung::~CHBCIPINTANAenderung() = default;

CHBCISegment* CHBCIPINTANAenderung::Clone() const
{
    return new CHBCIPINTANAenderung(*this);
}

// Lets code that holds only a base pointer recognise the PIN change without a cast.
bool CHBCIPINTANAenderung::IsPINAenderung() const
{
    return true;
}

// The number is optional with a minimum length of 0, so the order can also be built without naming
// a list.
CHBCITANListenSperre::CHBCITANListenSperre(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIPINTANVerwaltungsAuftrag(segmentCode, segmentVersion, parent, 1),
      fTANListennummer(this, kDE, kOptional, 0, kTANListNumberLength)
{
    AddElement(&fTANListennummer);
}

CHBCITANListenSperre::CHBCITANListenSperre(const CHBCITANListenSperre& other)
    : CHBCIPINTANVerwaltungsAuftrag(other), fTANListennummer(other.fTANListennummer)
{
    AddElement(&fTANListennummer);
}

CHBCITANListenSperre::~CHBCITANListenSperre() = default;

CHBCISegment* CHBCITANListenSperre::Clone() const
{
    return new CHBCITANListenSperre(*this);
}

CHBCIPINTANListenFreischaltungAuftrag::CHBCIPINTANListenFreischaltungAuftrag(const char* segmentCode,
                                                                             int32_t segmentVersion,
                                                                             CHBCIElement* parent)
    : CHBCIPINTANVerwaltungsAuftrag(segmentCode, segmentVersion, parent, 1),
      fTANListennummer(this, kDE, kOptional, 0, kTANListNumberLength)
{
    AddElement(&fTANListennummer);
}

// Both bases are named because a handwritten copy constructor would otherwise default-construct
// the one left out and drop its state.
CHBCIPINTANListenFreischaltungAuftrag::CHBCIPINTANListenFreischaltungAuftrag(
    const CHBCIPINTANListenFreischaltungAuftrag& other)
    : CHBCIPINTANVerwaltungsAuftrag(other), CHBCIPINTANListenFreischaltung(other),
      fTANListennummer(other.fTANListennummer)
{
    AddElement(&fTANListennummer);
}

CHBCIPINTANListenFreischaltungAuftrag::~CHBCIPINTANListenFreischaltungAuftrag() = default;

CHBCISegment* CHBCIPINTANListenFreischaltungAuftrag::Clone() const
{
    return new CHBCIPINTANListenFreischaltungAuftrag(*this);
}

// Answers through the CHBCIPINTANListenFreischaltung interface, so a caller can read the list
// number without knowing this segment class.
CStr255_AC CHBCIPINTANListenFreischaltungAuftrag::GetTANListennummer() const
{
    return fTANListennummer.GetValue();
}

// The capacity of 3 matches the three AddElement calls and has to grow with any new field. Only
// the medium name may be missing; counter and TAN need at least one character.
CHBCITANGeneratorSynchronisierung::CHBCITANGeneratorSynchronisierung(const char* segmentCode,
                                                                     int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIPINTANVerwaltungsAuftrag(segmentCode, segmentVersion, parent, 3),
      fTANMediumName(this, kDE, kOptional, 0, 32),
      fATC(this, kDE, kMandatory, 1, kATCDigits),
      fTAN(this, kDE, kMandatory, 1, kMaxTANLength)
{
    AddElement(&fTANMediumName);
    AddElement(&fATC);
    AddElement(&fTAN);
}

CHBCITANGeneratorSynchronisierung::CHBCITANGeneratorSynchronisierung(const CHBCITANGeneratorSynchronisierung& other)
    : CHBCIPINTANVerwaltungsAuftrag(other),
      fTANMediumName(other.fTANMediumName),
      fATC(other.fATC),
      fTAN(other.fTAN)
{
    // Same order as in the other constructor; if the two differed, a clone would hold its fields
    // in other positions than its source.
    AddElement(&fTANMediumName);
    AddElement(&fATC);
    AddElement(&fTAN);
}

CHBCITANGeneratorSynchronisierung::~CHBCITANGeneratorSynchronisierung() = default;

CHBCISegment* CHBCITANGeneratorSynchronisierung::Clone() const
{
    return new CHBCITANGeneratorSynchronisierung(*this);
}

// ---------------------------------------------------------------------------
// TAN information

CHBCITANInfo::CHBCITANInfo(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 5),
      fVerwendungscode(this, kGE, kMandatory, 0, 2),
      fVerwendungstext(this, kGE, kOptional, 0, 99),
      fTAN(this, kGE, kOptional, 0, kMaxTANLength),
      fDatum(this, kGE, kOptional),
      fUhrzeit(this, kGE, kOptional)
{
    AddMembers();
}

CHBCITANInfo::CHBCITANInfo(const CHBCITANInfo& other)
    : CHBCIMVEElement(other),
      fVerwendungscode(other.fVerwendungscode),
      fVerwendungstext(other.fVerwendungstext),
      fTAN(other.fTAN),
      fDatum(other.fDatum),
      fUhrzeit(other.fUhrzeit)
{
    AddMembers();
}

CHBCITANInfo::~CHBCITANInfo() = default;

// Shared by both constructors, so that an original and its copy hold the same fields in the same
// order. The five calls match the capacity of 5 given to the base.
void CHBCITANInfo::AddMembers()
{
    AddElement(&fVerwendungscode);
    AddElement(&fVerwendungstext);
    AddElement(&fTAN);
    AddElement(&fDatum);
    AddElement(&fUhrzeit);
}

// Status and list number are mandatory, the rest may be missing, and the TAN list takes 0 to 999
// entries. The CHBCITANInfo created here has no parent and goes straight to fTANs; this class
// keeps no pointer to it.
CHBCITANInformationAntwort::CHBCITANInformationAntwort(const char* segmentCode, int32_t segmentVersion,
                                                       CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, 6),
      fListenstatus(this, kDE, kMandatory, 0, 1),
      fTANListennummer(this, kDE, kMandatory, 0, kTANListNumberLength),
      fDatum(this, kDE, kOptional),
      fAnzahlTANs(this, kDE, kOptional, 0, 4),
      fAnzahlVerbrauchteTANs(this, kDE, kOptional, 0, 4),
      fTANs(this, 0, kMaxTANInfos, new CHBCITANInfo(nullptr, kDEG, kOptional), 0)
{
    AddMembers();
}

CHBCITANInformationAntwort::CHBCITANInformationAntwort(const CHBCITANInformationAntwort& other)
    : CHBCIAntwortSegment(other),
      fListenstatus(other.fListenstatus),
      fTANListennummer(other.fTANListennummer),
      fDatum(other.fDatum),
      fAnzahlTANs(other.fAnzahlTANs),
      fAnzahlVerbrauchteTANs(other.fAnzahlVerbrauchteTANs),
      fTANs(other.fTANs)
{
    AddMembers();
}

CHBCITANInformationAntwort::~CHBCITANInformationAntwort() = default;

// The TANs come last because their number varies; the five single fields before them thus keep
// fixed positions. With fTANs this makes the six members announced to the base.
void CHBCITANInformationAntwort::AddMembers()
{
    AddElement(&fListenstatus);
    AddElement(&fTANListennummer);
    AddElement(&fDatum);
    AddElement(&fAnzahlTANs);
    AddElement(&fAnzahlVerbrauchteTANs);
    AddElement(&fTANs);
}

CHBCISegment* CHBCITANInformationAntwort::Clone() const
{
    return new CHBCITANInformationAntwort(*this);
}

// ---------------------------------------------------------------------------
// Parameters of the list orders

CHBCIBPDTANListenParameter::CHBCIBPDTANListenParameter(const char* segmentCode, int32_t segmentVersion,
                                                       CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion,
                                !IsDKCode(segmentCode), 1),
      fTANListennummerErforderlich(&fParameter, kGE, kOptional, 0, 1)
{
    // The flag belongs to the parameter group, not to the segment itself, which is why both its
    // parent and its list are those of fParameter.
    fParameter.AddElement(&fTANListennummerErforderlich);
}

CHBCIBPDTANListenParameter::CHBCIBPDTANListenParameter(const CHBCIBPDTANListenParameter& other)
    : CHBCIBPDGeschaeftsVorfall(other), fTANListennummerErforderlich(other.fTANListennummerErforderlich)
{
    // Ties the copied element to the group of this object. A parent left at the group of the
    // source would dangle once the source is destroyed.
    fTANListennummerErforderlich.SetParent(&fParameter);
    fParameter.AddElement(&fTANListennummerErforderlich);
}

CHBCIBPDTANListenParameter::~CHBCIBPDTANListenParameter() = default;

CHBCISegment* CHBCIBPDTANListenParameter::Clone() const
{
    return new CHBCIBPDTANListenParameter(*this);
}

// A missing flag counts as "not required".
bool CHBCIBPDTANListenParameter::IsTANListennummerErforderlich() const
{
    if (!fTANListennummerErforderlich.IsAvailable())
        return false;
    const CStr255_AC value = fTANListennummerErforderlich.GetValue();
    // Accepts the DK and the FinTS spelling without asking which code the segment has. "N", "1",
    // an empty value and anything else give false.
    return value.View() == "J" || value.View() == "2";
}

// The base receives true for "HITSYS" and false for "DITSYS", so one class serves both forms.
CHBCIBPDTANGeneratorParameter::CHBCIBPDTANGeneratorParameter(const char* segmentCode, int32_t segmentVersion,
                                                             CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion,
                                !IsDKCode(segmentCode), 2),
      fErsteAngabe(&fParameter, kGE, kOptional, 0, 1),
      fZweiteAngabe(&fParameter, kGE, kOptional, 0, 1)
{
    fParameter.AddElement(&fErsteAngabe);
    fParameter.AddElement(&fZweiteAngabe);
}

CHBCIBPDTANGeneratorParameter::CHBCIBPDTANGeneratorParameter(const CHBCIBPDTANGeneratorParameter& other)
    : CHBCIBPDGeschaeftsVorfall(other), fErsteAngabe(other.fErsteAngabe), fZweiteAngabe(other.fZweiteAngabe)
{
    // Both elements need the new parent before they enter this object's group, for the same reason
    // as in CHBCIBPDTANListenParameter.
    fErsteAngabe.SetParent(&fParameter);
    fZweiteAngabe.SetParent(&fParameter);
    fParameter.AddElement(&fErsteAngabe);
    fParameter.AddElement(&fZweiteAngabe);
}

CHBCIBPDTANGeneratorParameter::~CHBCIBPDTANGeneratorParameter() = default;

CHBCISegment* CHBCIBPDTANGeneratorParameter::Clone() const
{
    return new CHBCIBPDTANGeneratorParameter(*this);
}

// Turns the second letter into 'I' and appends 'S': "HKTSY" becomes "HITSY" and then "HITSYS".
// Only the length is checked, so the caller must pass an order code; a code of any other length
// than five gives an empty result.
CStr255_AC PINTANVerwaltungsParameterCode(const CStr255_AC& orderCode)
{
    const std::string_view code = orderCode.View();
    if (code.size() != 5)
        return {};
    // Works on a copy because the view is read-only and refers to the caller's string.
    std::string parameter(code);
    parameter[1] = 'I';
    return CStr255_AC(parameter + "S");
}

// ---------------------------------------------------------------------------

namespace {

// Factories by class and code: the registry's factories take no code.
template <class Order, const HBCIPINTANVerwaltungsCode& Code, bool DK>
CHBCISegment* CreateOrder(int32_t segmentVersion, CHBCIElement* parent)
{
    // Code and DK are template arguments, so each instantiation is a plain function with its code
    // built in and its address fits the registry.
    return new Order(DK ? Code.dk : Code.fints, segmentVersion, parent);
}

// Code is a reference parameter of the template and therefore needs a constant with static
// storage, as the inline constexpr pairs of the header are.
template <class Order, const HBCIPINTANVerwaltungsCode& Code>
void RegisterBoth()
{
    // The 1 is the segment version; the number after it is the lowest HBCI version for the code.
    RegisterSegment(Code.fints, 1, kHBCI220, &CreateOrder<Order, Code, false>);
    RegisterSegment(Code.dk, 1, kHBCI201, &CreateOrder<Order, Code, true>);
}

} // namespace

// Each of the twelve lines enters two factories, 24 in all. A new order needs a code pair in the
// header and a line here.
void InstallPINTANVerwaltungSegments()
{
    using namespace HBCIPINTANVerwaltungsCodes;
    RegisterBoth<CHBCIPINTANAenderung, kPINAenderung>();
    // Four orders without fields share this class: list order, PIN lock, PIN unlock and TAN
    // information. Only their segment code tells the objects apart.
    RegisterBoth<CHBCIPINTANVerwaltungsAuftrag, kTANListeAnfordern>();
    RegisterBoth<CHBCIPINTANListenFreischaltungAuftrag, kTANListeFreischalten>();
    RegisterBoth<CHBCIPINTANVerwaltungsAuftrag, kPINSperren>();
    RegisterBoth<CHBCIPINTANVerwaltungsAuftrag, kPINSperreAufheben>();
    RegisterBoth<CHBCITANListenSperre, kTANListeSperren>();
    RegisterBoth<CHBCIPINTANVerwaltungsAuftrag, kTANInformation>();
    RegisterBoth<CHBCITANInformationAntwort, kTANInformationAntwort>();
    RegisterBoth<CHBCITANGeneratorSynchronisierung, kGeneratorSynchronisierung>();
    // Activation and lock carry the same single flag, so one parameter class is registered under
    // both code pairs.
    RegisterBoth<CHBCIBPDTANListenParameter, kTANListeFreischaltenParameter>();
    RegisterBoth<CHBCIBPDTANListenParameter, kTANListeSperrenParameter>();
    RegisterBoth<CHBCIBPDTANGeneratorParameter, kGeneratorSynchronisierungParameter>();
}
