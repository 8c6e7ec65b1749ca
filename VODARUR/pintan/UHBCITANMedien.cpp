/*
 * Builds the segments that ask a bank for a user's TAN media, carry its answer and hold its
 * parameters, and keeps the received media with the access. Each segment class serves several
 * segment versions: its constructors register with the base class just those members that the
 * version puts on the wire. A received answer goes through StoreTANMedien into the list that the
 * installed finder returns for the access. The two reading functions take their media from that
 * same list and turn to the UPD store only when the finder yields no list. The finder is shared
 * state of the whole module and has to be set before a list can be found.
 */
#include "UHBCITANMedien.h"

#include <cstring>

#include <initializer_list>

#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kFinTS300 = 300;
// The answer lists at most this many media.
constexpr int32_t kMaxMedien = 999;
// Equals the number of rows in the table in CHBCITANMediumInfo::AddMembers, which is also the
// number of members a version 5 medium has. A new member needs a row there and a higher count
// here.
constexpr int32_t kMediumMembers = 25;

// A member that only some versions of its group put on the wire.
struct VersionedMember {
    CHBCIElement* element;
    // First version that has the member. There is no upper bound, so a member once introduced
    // stays in all later versions.
    int32_t from;
};

// Appends the members in list order, so the order of the list is the order of the elements in the
// group. A member too new for `version` is left out of the group's elements but still gets the
// group as its parent, so it remains a properly owned part of the tree that code may read in any
// version.
void AddVersionedMembers(CHBCIMVEElement& group, int32_t version, std::initializer_list<VersionedMember> members)
{
    for (const VersionedMember& member : members) {
        if (version >= member.from)
            group.AddElement(member.element);
        else
            member.element->SetParent(&group);
    }
}

// Null until SetUPD2SchrittTANFinder installs one; until then no access has a list here.
HBCIUPD2SchrittTANFinder gFinder = nullptr;

} // namespace

// ---------------------------------------------------------------------------
// One TAN medium

CHBCITANMediumInfo::CHBCITANMediumInfo(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t version)
    : CHBCIMVEElement(parent, elementType, status, kMediumMembers),
      fTANMediumKlasse(this, kGE, kMandatory),
      fStatus(this, kGE, kMandatory, 0, 1),
      fSicherheitsfunktion(this, kGE, kOptional, 0, 3),
      fKartennummer(this, kGE, kOptional),
      fKartenfolgenummer(this, kGE, kOptional),
      fKartenart(this, kGE, kOptional, 0, 2),
      fKontonummer(this, kGE, kOptional),
      fUnterkontomerkmal(this, kGE, kOptional),
      fKontoLand(this, kGE, kOptional),
      fKontoBankleitzahl(this, kGE, kOptional, 0, 30),
      fGueltigAb(this, kGE, kOptional),
      fGueltigBis(this, kGE, kOptional),
      fTANListennummer(this, kGE, kOptional, 0, 20),
      fBezeichnung(this, kGE, kOptional, 0, kHBCITANMediumNameMaxLength),
      fMobiltelefonMaskiert(this, kGE, kOptional, 0, 35),
      fMobiltelefon(this, kGE, kOptional, 0, 35),
      fSMSIBAN(this, kGE, kOptional, 0, 34),
      fSMSBIC(this, kGE, kOptional, 0, 11),
      fSMSKontonummer(this, kGE, kOptional),
      fSMSUnterkontomerkmal(this, kGE, kOptional),
      fSMSKontoLand(this, kGE, kOptional),
      fSMSBankleitzahl(this, kGE, kOptional, 0, 30),
      fFreieTANs(this, kGE, kOptional, 0, 3),
      fLetzteBenutzung(this, kGE, kOptional),
      fFreigeschaltetAm(this, kGE, kOptional),
      fVersion(version)
{
    // Needs fVersion, which the initialiser list has set by now.
    AddMembers();
}

CHBCITANMediumInfo::CHBCITANMediumInfo(const CHBCITANMediumInfo& other)
    : CHBCIMVEElement(other),
      fTANMediumKlasse(other.fTANMediumKlasse),
      fStatus(other.fStatus),
      fSicherheitsfunktion(other.fSicherheitsfunktion),
      fKartennummer(other.fKartennummer),
      fKartenfolgenummer(other.fKartenfolgenummer),
      fKartenart(other.fKartenart),
      fKontonummer(other.fKontonummer),
      fUnterkontomerkmal(other.fUnterkontomerkmal),
      fKontoLand(other.fKontoLand),
      fKontoBankleitzahl(other.fKontoBankleitzahl),
      fGueltigAb(other.fGueltigAb),
      fGueltigBis(other.fGueltigBis),
      fTANListennummer(other.fTANListennummer),
      fBezeichnung(other.fBezeichnung),
      fMobiltelefonMaskiert(other.fMobiltelefonMaskiert),
      fMobiltelefon(other.fMobiltelefon),
      fSMSIBAN(other.fSMSIBAN),
      fSMSBIC(other.fSMSBIC),
      fSMSKontonummer(other.fSMSKontonummer),
      fSMSUnterkontomerkmal(other.fSMSUnterkontomerkmal),
      fSMSKontoLand(other.fSMSKontoLand),
      fSMSBankleitzahl(other.fSMSBankleitzahl),
      fFreieTANs(other.fFreieTANs),
      fLetzteBenutzung(other.fLetzteBenutzung),
      fFreigeschaltetAm(other.fFreigeschaltetAm),
      fVersion(other.fVersion)
{
    // The table takes the addresses of this object's own members, so a copy has to register them
    // itself instead of relying on those of `other`. fVersion is copied first and gives the copy
    // the same layout.
    AddMembers();
}

CHBCITANMediumInfo::~CHBCITANMediumInfo() = default;

// Registers the members that fVersion calls for; called once by each constructor.
void CHBCITANMediumInfo::AddMembers()
{
    // The row order is the wire order and must not be sorted by version. Version 1 takes 8
    // members, version 2 adds 14 to make 22, and versions 3, 4 and 5 add one each: the masked
    // mobile number, the full one and fSicherheitsfunktion. In version 1 fTANListennummer
    // therefore directly follows fKartenfolgenummer, while from version 2 on seven members stand
    // between them.
    AddVersionedMembers(*this, fVersion,
                        {
                            {&fTANMediumKlasse, 1},
                            {&fStatus, 1},
                            {&fSicherheitsfunktion, 5},
                            {&fKartennummer, 1},
                            {&fKartenfolgenummer, 1},
                            {&fKartenart, 2},
                            {&fKontonummer, 2},
                            {&fUnterkontomerkmal, 2},
                            {&fKontoLand, 2},
                            {&fKontoBankleitzahl, 2},
                            {&fGueltigAb, 2},
                            {&fGueltigBis, 2},
                            {&fTANListennummer, 1},
                            {&fBezeichnung, 2},
                            {&fMobiltelefonMaskiert, 3},
                            {&fMobiltelefon, 4},
                            {&fSMSIBAN, 2},
                            {&fSMSBIC, 2},
                            {&fSMSKontonummer, 2},
                            {&fSMSUnterkontomerkmal, 2},
                            {&fSMSKontoLand, 2},
                            {&fSMSBankleitzahl, 2},
                            {&fFreieTANs, 1},
                            {&fLetzteBenutzung, 1},
                            {&fFreigeschaltetAm, 1},
                        });
}

// Answers 0 when the class is absent, which callers can tell from the letter codes.
char CHBCITANMediumInfo::GetTANMediumKlasse() const
{
    return fTANMediumKlasse.IsAvailable() ? static_cast<char>(fTANMediumKlasse.GetValue()) : 0;
}

// An absent status also reads as 0, so the result alone does not tell it from a transmitted 0.
int32_t CHBCITANMediumInfo::GetStatus() const
{
    return fStatus.IsAvailable() ? fStatus.GetValue() : 0;
}

// Version 1 has no name element, so its media always answer an empty name. GetTANMediumNames and
// GetTANMediumEntries leave out media without a name and so list none of version 1.
CStr255_AC CHBCITANMediumInfo::GetName() const
{
    return fVersion >= 2 && fBezeichnung.IsAvailable() ? fBezeichnung.GetValue() : CStr255_AC();
}

// Takes over the 25 data members but neither fVersion nor the registered elements: the target
// keeps its own layout. Copying a version 5 medium into a version 2 one fills fSicherheitsfunktion
// too, although the target's layout does not include it. A member added to the class must be added
// here as well, or its value is silently lost.
void CHBCITANMediumInfo::CopyDataFrom(const CHBCITANMediumInfo& other)
{
    fTANMediumKlasse = other.fTANMediumKlasse;
    fStatus = other.fStatus;
    fSicherheitsfunktion = other.fSicherheitsfunktion;
    fKartennummer = other.fKartennummer;
    fKartenfolgenummer = other.fKartenfolgenummer;
    fKartenart = other.fKartenart;
    fKontonummer = other.fKontonummer;
    fUnterkontomerkmal = other.fUnterkontomerkmal;
    fKontoLand = other.fKontoLand;
    fKontoBankleitzahl = other.fKontoBankleitzahl;
    fGueltigAb = other.fGueltigAb;
    fGueltigBis = other.fGueltigBis;
    fTANListennummer = other.fTANListennummer;
    fBezeichnung = other.fBezeichnung;
    fMobiltelefonMaskiert = other.fMobiltelefonMaskiert;
    fMobiltelefon = other.fMobiltelefon;
    fSMSIBAN = other.fSMSIBAN;
    fSMSBIC = other.fSMSBIC;
    fSMSKontonummer = other.fSMSKontonummer;
    fSMSUnterkontomerkmal = other.fSMSUnterkontomerkmal;
    fSMSKontoLand = other.fSMSKontoLand;
    fSMSBankleitzahl = other.fSMSBankleitzahl;
    fFreieTANs = other.fFreieTANs;
    fLetzteBenutzung = other.fLetzteBenutzung;
    fFreigeschaltetAm = other.fFreigeschaltetAm;
}

// ---------------------------------------------------------------------------
// HKTAB

CHBCITANMedienAnfrage::CHBCITANMedienAnfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 2),
      fTANMediumArt(this, kDE, kMandatory, 0, 1, HBCITANMediumArt::kAlle),
      fTANMediumKlasse(this, kDE, kMandatory, 'A')
{
    AddMembers();
}

CHBCITANMedienAnfrage::CHBCITANMedienAnfrage(const CHBCITANMedienAnfrage& other)
    : CHBCIAuftragsSegment(other), fTANMediumArt(other.fTANMediumArt), fTANMediumKlasse(other.fTANMediumKlasse)
{
    // As with the medium, the copy registers its own members.
    AddMembers();
}

CHBCITANMedienAnfrage::~CHBCITANMedienAnfrage() = default;

// Up to version 3 the order carries just the kind of media wanted; from version 4 the class
// follows it. Unless a caller changes them, these are kAlle and 'A'.
void CHBCITANMedienAnfrage::AddMembers()
{
    AddVersionedMembers(*this, GetSegmentVersion(), {{&fTANMediumArt, 1}, {&fTANMediumKlasse, 4}});
}

CHBCISegment* CHBCITANMedienAnfrage::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCITANMedienAnfrage(segmentVersion, parent);
}

CHBCISegment* CHBCITANMedienAnfrage::Clone() const
{
    return new CHBCITANMedienAnfrage(*this);
}

// Does nothing, so a visitor gets no call for this order.
void CHBCITANMedienAnfrage::Accept(CHBCIAuftragsSegmentVisitor&) {}

// ---------------------------------------------------------------------------
// HITAB

CHBCITANMedienAntwort::CHBCITANMedienAntwort(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 2),
      fTANEinsatzoption(this, kDE, kMandatory, 0, 1),
      fMedien(this, 0, kMaxMedien, new CHBCITANMediumInfo(nullptr, kDEG, kOptional, segmentVersion), 0)
{
    AddMembers();
}

CHBCITANMedienAntwort::CHBCITANMedienAntwort(const CHBCITANMedienAntwort& other)
    : CHBCIAntwortSegment(other), fTANEinsatzoption(other.fTANEinsatzoption), fMedien(other.fMedien)
{
    AddMembers();
}

CHBCITANMedienAntwort::~CHBCITANMedienAntwort() = default;

// Both elements exist in every version, so no version table is needed. What differs is the layout
// of the media: the sample medium given to fMedien in the constructor is built with the segment's
// own version.
void CHBCITANMedienAntwort::AddMembers()
{
    AddElement(&fTANEinsatzoption);
    AddElement(&fMedien);
}

CHBCISegment* CHBCITANMedienAntwort::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCITANMedienAntwort(segmentVersion, parent);
}

CHBCISegment* CHBCITANMedienAntwort::Clone() const
{
    return new CHBCITANMedienAntwort(*this);
}

CHBCIBPDTANMedien::CHBCIBPDTANMedien(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 0)
{
}

// The class registers no members of its own, so the default copy is enough here, unlike in the two
// segments above.
CHBCIBPDTANMedien::CHBCIBPDTANMedien(const CHBCIBPDTANMedien& other) = default;
CHBCIBPDTANMedien::~CHBCIBPDTANMedien() = default;

CHBCISegment* CHBCIBPDTANMedien::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDTANMedien(segmentVersion, parent);
}

CHBCISegment* CHBCIBPDTANMedien::Clone() const
{
    return new CHBCIBPDTANMedien(*this);
}

// One creator per segment serves the whole version range, both ends included, because the
// constructors adapt the layout to the version passed in.
void InstallTANMedienSegments()
{
    for (int32_t version = kHBCITANMediumInfoMinVersion; version <= kHBCITANMediumInfoMaxVersion; ++version) {
        RegisterSegment(HBCITANMedienCode::kAnfrage, version, kFinTS300, &CHBCITANMedienAnfrage::Create);
        RegisterSegment(HBCITANMedienCode::kAntwort, version, kFinTS300, &CHBCITANMedienAntwort::Create);
        RegisterSegment(HBCITANMedienCode::kParameter, version, kFinTS300, &CHBCIBPDTANMedien::Create);
    }
}

// ---------------------------------------------------------------------------
// The access's TAN media

HBCIUPD2SchrittTANFinder SetUPD2SchrittTANFinder(HBCIUPD2SchrittTANFinder finder)
{
    // The previous finder is returned so that a caller can put it back later; null removes the
    // current one.
    const HBCIUPD2SchrittTANFinder previous = gFinder;
    gFinder = finder;
    return previous;
}

// Null means either that no finder is installed or that the finder has no list for this access.
// Callers treat both alike.
CHBCIUPD2SchrittTANMedien* FindUPD2SchrittTANMedien(const CHBCIUPDZugang& zugang)
{
    return gFinder != nullptr ? gFinder(zugang) : nullptr;
}

// False means that there is no list to take the media, and nothing has been changed. An answer
// without media still counts as stored.
bool StoreTANMedien(const CHBCIUPDZugang& zugang, const CHBCITANMedienAntwort& hitab)
{
    CHBCIUPD2SchrittTANMedien* medien = FindUPD2SchrittTANMedien(zugang);
    if (medien == nullptr)
        return false;
    // The list learns the version of the answer before it receives the first medium in that
    // layout.
    medien->SetTANMediaVersion(hitab.GetSegmentVersion());
    // The media are counted from 1, so the last index is the count itself.
    for (int32_t i = 1; i <= hitab.fMedien.GetCount(); ++i)
        medien->AppendTANMedium(*hitab.fMedien.At(i));
    // Marks the store as changed. Having no store is no failure, since the media are already in
    // the list.
    if (CHBCIUPDStore* store = GetHBCIUPDStore())
        store->SetChanged();
    return true;
}

// Names keep the order of their source, and equal names are not merged.
std::vector<CStr255_AC> GetTANMediumNames(const CHBCIUPDZugang& zugang)
{
    std::vector<CStr255_AC> names;
    if (const CHBCIUPD2SchrittTANMedien* medien = FindUPD2SchrittTANMedien(zugang)) {
        for (int32_t i = 1; i <= medien->GetTANMediumCount(); ++i)
            if (const CHBCITANMediumInfo* medium = medien->GetTANMediumAt(i); medium != nullptr)
                if (CStr255_AC name = medium->GetName(); !name.IsEmpty())
                    names.push_back(name);
        // A list that was found is final even if it yields no names: the store is then not asked,
        // so older stored names cannot reappear beside an empty list.
        return names;
    }
    if (CHBCIUPDStore* store = GetHBCIUPDStore())
        if (const std::vector<CHBCIUPDTANMedium>* stored = store->FindUPD2SchrittTANMedien(zugang))
            for (const CHBCIUPDTANMedium& medium : *stored)
                if (!medium.name.IsEmpty())
                    names.push_back(medium.name);
    return names;
}

namespace {

// `target` must have room for kHBCICallbackInlineTextSize bytes. All of them are cleared first, so
// no bytes of an earlier text remain behind a shorter one.
void PutEntryText(uint8_t* target, const CStr255_AC& text)
{
    std::memset(target, 0, kHBCICallbackInlineTextSize);
    CStr255_AC::Assign(target, text);
}

} // namespace

// Uses the same sources, order and filter as GetTANMediumNames, so while the media stay unchanged,
// the entry and the name at the same position belong to the same medium. A change to the filter
// must be made in both.
std::vector<TANMediumEntry> GetTANMediumEntries(const CHBCIUPDZugang& zugang)
{
    std::vector<TANMediumEntry> entries;
    if (const CHBCIUPD2SchrittTANMedien* medien = FindUPD2SchrittTANMedien(zugang)) {
        for (int32_t i = 1; i <= medien->GetTANMediumCount(); ++i) {
            const CHBCITANMediumInfo* medium = medien->GetTANMediumAt(i);
            if (medium == nullptr)
                continue;
            const CStr255_AC name = medium->GetName();
            if (name.IsEmpty())
                continue;
            // Starts zeroed, so whatever the bank left out reads as 0 or as empty text.
            TANMediumEntry entry{};
            entry.klasse = static_cast<uint8_t>(medium->GetTANMediumKlasse());
            entry.status = medium->GetStatus();
            if (medium->fKartennummer.IsAvailable())
                PutEntryText(entry.kartennummer, medium->fKartennummer.GetValue());
            if (medium->fKartenfolgenummer.IsAvailable())
                PutEntryText(entry.kartenfolgenummer, medium->fKartenfolgenummer.GetValue());
            if (medium->fTANListennummer.IsAvailable())
                PutEntryText(entry.tanListennummer, medium->fTANListennummer.GetValue());
            // Without this element the count stays 0, the same as when the bank reports no TANs
            // left.
            if (medium->fFreieTANs.IsAvailable())
                entry.freieTANs = medium->fFreieTANs.GetValue();
            PutEntryText(entry.bezeichnung, name);
            // The full number wins over the masked one. A version 3 medium can only have the
            // masked number; from version 4 on either may be present, and with neither the text
            // stays empty.
            if (medium->fMobiltelefon.IsAvailable())
                PutEntryText(entry.mobiltelefon, medium->fMobiltelefon.GetValue());
            else if (medium->fMobiltelefonMaskiert.IsAvailable())
                PutEntryText(entry.mobiltelefon, medium->fMobiltelefonMaskiert.GetValue());
            entries.push_back(entry);
        }
        return entries;
    }
    // A stored record supplies only class, status and name here; card, list and telephone fields
    // and the TAN count stay zero.
    if (CHBCIUPDStore* store = GetHBCIUPDStore())
        if (const std::vector<CHBCIUPDTANMedium>* stored = store->FindUPD2SchrittTANMedien(zugang))
            for (const CHBCIUPDTANMedium& medium : *stored) {
                if (medium.name.IsEmpty())
                    continue;
                TANMediumEntry entry{};
                entry.klasse = static_cast<uint8_t>(medium.mediumClass);
                entry.status = medium.status;
                PutEntryText(entry.bezeichnung, medium.name);
                entries.push_back(entry);
            }
    return entries;
}
