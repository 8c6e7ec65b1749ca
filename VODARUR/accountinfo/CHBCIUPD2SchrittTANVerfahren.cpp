/*
 * Implements the two segments that hold a user's TAN procedures with TAN media and the reported
 * SEPA connections, and registers them together with the account segment. An object has the
 * members of the latest segment version, but AddMembers attaches only those its own version knows.
 * Copies take over the values, point their members at the new parent and attach them again. The
 * TAN media follow a version number: reading it empties the list and has NewElement supply the
 * prototype for the entries after it.
 */
#include "CHBCIUPD2SchrittTANVerfahren.h"

#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kHBCIVersion201 = 201;
constexpr int32_t kHBCIVersion300 = 300;
constexpr int32_t kMaxTextLength = 255;

// In segment versions 1 and 2 the entries have the segment's version.
int32_t InitialMediumVersion(int32_t segmentVersion)
{
    // A version 2 segment starts with media entries of version 2. From version 3 on the segment
    // carries a separate number for them, which starts at 5.
    return segmentVersion >= 3 ? CHBCIUPD2SchrittTANVerfahren::kDefaultMediumVersion : segmentVersion;
}

} // namespace

// ---- IIUP2TAN

CHBCIUPD2SchrittTANVerfahren::CHBCIUPD2SchrittTANVerfahren(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIUPDSegment(parent, kOptional, kSegmentCode, segmentVersion, 6),
      CHBCIElementListAndVersion<CHBCITANMediumInfo>(
          this, kMaxTANMedien,
          new CHBCITANMediumInfo(nullptr, kDEG, kOptional, InitialMediumVersion(segmentVersion))),
      fRueckmeldung(this, kDEG, kOptional),
      fText1(this, kDE, kOptional, 0, kMaxTextLength),
      fText2(this, kDE, kOptional, 0, kMaxTextLength),
      fText3(this, kDE, kOptional, 0, kMaxTextLength)
{
    // The prototype passed above already has this version, so SetValue is enough; SetVersion would
    // also empty the list and build the prototype again.
    if (segmentVersion >= 3)
        fVersionNumber.SetValue(kDefaultMediumVersion);
    AddMembers();
}

// The list base cannot be copied. It is built anew around a prototype in the version of the
// source's entries, which may have left the default when a version number was read.
CHBCIUPD2SchrittTANVerfahren::CHBCIUPD2SchrittTANVerfahren(const CHBCIUPD2SchrittTANVerfahren& other)
    : CHBCIUPDSegment(other),
      CHBCIElementListAndVersion<CHBCITANMediumInfo>(
          this, kMaxTANMedien,
          new CHBCITANMediumInfo(nullptr, kDEG, kOptional, other.GetTANMedienVersion())),
      fRueckmeldung(other.fRueckmeldung),
      fText1(other.fText1),
      fText2(other.fText2),
      fText3(other.fText3)
{
    fRueckmeldung.SetParent(this);
    fText1.SetParent(this);
    fText2.SetParent(this);
    fText3.SetParent(this);
    // SetValue leaves the new prototype alone. SetVersion would rebuild it from this number, which
    // the constructor does not set in segment versions 1 and 2.
    fVersionNumber.SetValue(other.fVersionNumber.GetValue());
    for (int32_t index = 1; index <= other.fList.GetCount(); ++index)
        fList.AddMember(new CHBCITANMediumInfo(*other.fList.At(index)));
    AddMembers();
}

CHBCIUPD2SchrittTANVerfahren::~CHBCIUPD2SchrittTANVerfahren() = default;

void CHBCIUPD2SchrittTANVerfahren::AddMembers()
{
    const int32_t version = GetSegmentVersion();
    AddElement(&fRueckmeldung);
    AddElement(&fText1);
    AddElement(&fText2);
    if (version >= 2)
        AddElement(&fText3);
    // The number has to come before the list: reading it resets the list, so entries read earlier
    // would be lost and later ones would miss the prototype it selects.
    if (version >= 3)
        AddElement(&fVersionNumber);
    if (version >= 2)
        AddElement(&fList);
}

CHBCISegment* CHBCIUPD2SchrittTANVerfahren::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIUPD2SchrittTANVerfahren(segmentVersion, parent);
}

CHBCISegment* CHBCIUPD2SchrittTANVerfahren::Clone() const
{
    return new CHBCIUPD2SchrittTANVerfahren(*this);
}

// With the parameters 901 and 902 stored, 902 gives true and 903 false. A return message without
// parameters allows nothing.
bool CHBCIUPD2SchrittTANVerfahren::IsTANVerfahrenErlaubt(int32_t sicherheitsfunktion) const
{
    for (int32_t index = 1; index <= fRueckmeldung.GetParameterCount(); ++index)
        if (fRueckmeldung.GetParameterNumber(index) == sicherheitsfunktion)
            return true;
    return false;
}

// Names must match exactly. The result is the list's own entry, so it must not be kept across a
// change of the version number, which empties the list.
CHBCITANMediumInfo* CHBCIUPD2SchrittTANVerfahren::FindTANMedium(const CStr255_AC& name) const
{
    for (int32_t index = 1; index <= fList.GetCount(); ++index) {
        CHBCITANMediumInfo* medium = fList.At(index);
        if (medium != nullptr && medium->GetName().View() == name.View())
            return medium;
    }
    return nullptr;
}

// Trigger calls this for a new prototype. During construction of the list base a virtual call
// would not arrive here, so the constructors pass the first prototype themselves.
CHBCITANMediumInfo* CHBCIUPD2SchrittTANVerfahren::NewElement(int32_t version)
{
    return new CHBCITANMediumInfo(nullptr, kDEG, kOptional, version);
}

int32_t CHBCIUPD2SchrittTANVerfahren::GetTANMedienVersion() const
{
    const CHBCITANMediumInfo* prototype = fList.GetPrototype();
    return prototype != nullptr ? prototype->GetVersion() : InitialMediumVersion(GetSegmentVersion());
}

// ---- IIUPDSPA

CHBCIInternUPDSepaKontoverbindungen::CHBCIInternUPDSepaKontoverbindungen(int32_t segmentVersion,
                                                                         CHBCIElement* parent)
    : CHBCIUPDSegment(parent, kOptional, kSegmentCode, segmentVersion, 2),
      fMustRequest(this, kDE, kMandatory, 'N'),
      fKontoverbindungen(this, 0, kHBCIUnboundedCount, new CHBCISepaKontoVerbindung(nullptr, kDEG, kOptional), 0)
{
    AddMembers();
}

CHBCIInternUPDSepaKontoverbindungen::CHBCIInternUPDSepaKontoverbindungen(
    const CHBCIInternUPDSepaKontoverbindungen& other)
    : CHBCIUPDSegment(other), fMustRequest(other.fMustRequest), fKontoverbindungen(other.fKontoverbindungen)
{
    fMustRequest.SetParent(this);
    fKontoverbindungen.SetParent(this);
    AddMembers();
}

CHBCIInternUPDSepaKontoverbindungen::~CHBCIInternUPDSepaKontoverbindungen() = default;

void CHBCIInternUPDSepaKontoverbindungen::AddMembers()
{
    // In version 1 the flag stays unattached, yet MustRequest still answers from its value, which
    // starts as 'N'.
    if (GetSegmentVersion() >= 2)
        AddElement(&fMustRequest);
    AddElement(&fKontoverbindungen);
}

CHBCISegment* CHBCIInternUPDSepaKontoverbindungen::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIInternUPDSepaKontoverbindungen(segmentVersion, parent);
}

CHBCISegment* CHBCIInternUPDSepaKontoverbindungen::Clone() const
{
    return new CHBCIInternUPDSepaKontoverbindungen(*this);
}

void CHBCIInternUPDSepaKontoverbindungen::CopyDataFrom(const CHBCIInternUPDSepaKontoverbindungen& other)
{
    // A version 1 segment has no flag: the entry keeps its own.
    if (other.GetSegmentVersion() >= 2 && other.fMustRequest.IsAvailable())
        fMustRequest.SetValue(other.fMustRequest.GetValue());
    // `other` must be a different object, because this reset would otherwise empty the source
    // before its connections are copied.
    fKontoverbindungen.Reset();
    for (int32_t index = 1; index <= other.fKontoverbindungen.GetCount(); ++index) {
        CHBCISepaKontoVerbindung* copy = fKontoverbindungen.NewFromPrototype();
        CopySepaKontoVerbindungData(*copy, *other.fKontoverbindungen.At(index));
        fKontoverbindungen.AddMember(copy);
    }
}

void RegisterUPDInternSegments()
{
    RegisterSegment(CHBCIUPD2SchrittTANVerfahren::kSegmentCode, 1, kHBCIVersion201,
                    &CHBCIUPD2SchrittTANVerfahren::Create);
    for (int32_t version = 2; version <= 3; ++version)
        RegisterSegment(CHBCIUPD2SchrittTANVerfahren::kSegmentCode, version, kHBCIVersion300,
                        &CHBCIUPD2SchrittTANVerfahren::Create);
    for (int32_t version = 1; version <= 2; ++version)
        RegisterSegment(CHBCIInternUPDSepaKontoverbindungen::kSegmentCode, version, kHBCIVersion300,
                        &CHBCIInternUPDSepaKontoverbindungen::Create);
    // The account segment is registered here as well: version 3 for 201, version 4 for 220,
    // versions 5 and 6 for 300.
    for (int32_t version = 3; version <= 6; ++version)
        RegisterSegment(CHBCIUPDKonto::kSegmentCode, version,
                        version == 3 ? 201 : version == 4 ? 220 : kHBCIVersion300, &CHBCIUPDKonto::Create);
}
