/*
 * Builds orders for printed forms as HBCI segments and reads which form kinds a bank offers. Both
 * segment classes hang their element members into the element tree in the constructor and again in
 * the copy constructor, so that a clone links to its own fields. Registration ties the segment
 * codes and versions to their Create functions. One kernel entry looks up the bank's parameters
 * and flattens the form kinds into records; the other has a job make an order segment, fills it
 * and adds it to the job.
 */
#include "UHBCIVordruckBestellung.h"

#include <cstring>

#include "CHBCIBPDListElementList.h"
#include "CHBCIKontoinformationVisitor.h"
#include "CHBCIJob.h"
#include "CKreditinstitutsCode.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUmsatzAbfrage.h"

using namespace HBCIElementArgs;

namespace {

constexpr const char* kUnitVordruckBestellung = "VODARUR/UHBCIVordruckBestellung";
// Used twice: as the length limit of the name element and as the copy limit into the host record,
// where 35 characters plus the length byte fill the 36 bytes of name exactly.
constexpr int32_t kMaxFormNameLength = 35;

// The HBCI version each segment version is registered for.
constexpr struct {
    int32_t segmentVersion;
    int32_t hbciVersion;
} kVersions[] = {{1, 201}, {2, 220}, {3, 300}};

} // namespace

// ---- HKVDB

CHBCIVordruckBestellung::CHBCIVordruckBestellung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 6),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, segmentVersion >= 2),
      fVersandart(this, kDE, kMandatory, 1, 1),
      fFormularArt(this, kDE, kMandatory, 0, 2),
      fAnzahl(this, kDE, kOptional, 0, 3),
      fKennzeichen(this, kDE, kOptional),
      fAdresse(this, kDEG, kOptional, segmentVersion >= 2)
{
    AddMembers();
}

CHBCIVordruckBestellung::CHBCIVordruckBestellung(const CHBCIVordruckBestellung& other)
    : CHBCIAuftragsSegment(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      fVersandart(other.fVersandart),
      fFormularArt(other.fFormularArt),
      fAnzahl(other.fAnzahl),
      fKennzeichen(other.fKennzeichen),
      fAdresse(other.fAdresse)
{
    // The own-account element is not in this list because its mix-in already received this segment
    // in the initializer list. The casts give the braced list a single element type, which the
    // loop needs.
    for (CHBCIElement* member : {static_cast<CHBCIElement*>(&fVersandart), static_cast<CHBCIElement*>(&fFormularArt),
                                 static_cast<CHBCIElement*>(&fAnzahl), static_cast<CHBCIElement*>(&fKennzeichen),
                                 static_cast<CHBCIElement*>(&fAdresse)})
        member->SetParent(this);
    // The element list has to refer to the fields of this object, not to those of the segment
    // copied from, so it is built anew here.
    AddMembers();
}

CHBCIVordruckBestellung::~CHBCIVordruckBestellung() = default;

// Shared by both constructors. HBCI tells data elements apart by position, so the order of these
// calls must stay the field order of the segment.
void CHBCIVordruckBestellung::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fVersandart);
    AddElement(&fFormularArt);
    AddElement(&fAnzahl);
    AddElement(&fKennzeichen);
    AddElement(&fAdresse);
}

CHBCISegment* CHBCIVordruckBestellung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIVordruckBestellung(segmentVersion, parent);
}

CHBCISegment* CHBCIVordruckBestellung::Clone() const
{
    return new CHBCIVordruckBestellung(*this);
}

void CHBCIVordruckBestellung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitVordruckBestellung);
}

bool CHBCIVordruckBestellung::IsValid(bool checkFlag)
{
    bool valid = true;
    // The check is skipped for a segment that is not available. A delivery kind of 3, for example,
    // is reported here and makes the result false.
    if (IsAvailable() && fVersandart.GetValue() != 1 && fVersandart.GetValue() != 2) {
        fVersandart.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC("1, 2"),
                                       HBCIElementErr::kTextValueNotAllowed);
        valid = false;
    }
    // The base check stands on the left of the && so that it runs even after the delivery kind has
    // failed, and its own errors are reported as well.
    return CHBCIAuftragsSegment::IsValid(checkFlag) && valid;
}

// ---- HIVDBS

CHBCIFormularArt::CHBCIFormularArt(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3),
      fCode(this, kGE, kMandatory, 0, 2),
      fName(this, kGE, kMandatory, 0, kMaxFormNameLength),
      fKennzeichen(this, kGE, kMandatory)
{
    // Code, name and flag are positional within the group, so the copy constructor has to add them
    // in the same order.
    AddElement(&fCode);
    AddElement(&fName);
    AddElement(&fKennzeichen);
}

CHBCIFormularArt::CHBCIFormularArt(const CHBCIFormularArt& other)
    : CHBCIMVEElement(other), fCode(other.fCode), fName(other.fName), fKennzeichen(other.fKennzeichen)
{
    // The copied elements are attached to this group before they are added to its list, so nothing
    // in the copy leads back to the source group.
    fCode.SetParent(this);
    fName.SetParent(this);
    fKennzeichen.SetParent(this);
    AddElement(&fCode);
    AddElement(&fName);
    AddElement(&fKennzeichen);
}

CHBCIFormularArt::~CHBCIFormularArt() = default;

CHBCIBPDVordruckBestellung::CHBCIBPDVordruckBestellung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                                segmentVersion >= 3, 1),
      fFormularArten(&fParameter, 1, kHBCIMaxVordruckFormularArten,
                     new CHBCIFormularArt(nullptr, kNested, kOptional), 0)
{
    // The list hangs below the parameter group, not directly below the segment, which is why both
    // the list's parent and this call name fParameter. It is set up for 1 to 99 form kinds.
    fParameter.AddElement(&fFormularArten);
}

CHBCIBPDVordruckBestellung::CHBCIBPDVordruckBestellung(const CHBCIBPDVordruckBestellung& other)
    : CHBCIBPDGeschaeftsVorfall(other), fFormularArten(other.fFormularArten)
{
    // The parent must be the parameter group of this copy; the one in the source segment may be
    // gone before the copy is.
    fFormularArten.SetParent(&fParameter);
    fParameter.AddElement(&fFormularArten);
}

CHBCIBPDVordruckBestellung::~CHBCIBPDVordruckBestellung() = default;

CHBCISegment* CHBCIBPDVordruckBestellung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDVordruckBestellung(segmentVersion, parent);
}

CHBCISegment* CHBCIBPDVordruckBestellung::Clone() const
{
    return new CHBCIBPDVordruckBestellung(*this);
}

// ---- registration

void RegisterVordruckBestellungSegments()
{
    // Three versions times two segment codes give six registrations; order and parameter segment
    // of a version share the HBCI version, such as 3 with 300.
    for (const auto& v : kVersions) {
        RegisterSegment(CHBCIVordruckBestellung::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIVordruckBestellung::Create);
        RegisterSegment(CHBCIBPDVordruckBestellung::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIBPDVordruckBestellung::Create);
    }
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(
        CStr255_AC(std::string_view(CHBCIVordruckBestellung::kSegmentCode)), CHBCIBPDVordruckBestellung::kSegmentCode);
}

namespace {

constexpr HBCIKernelRegistration kVordruckRegistrations[] = {
    {"RegisterVordruckBestellungSegments", &RegisterVordruckBestellungSegments},
};

} // namespace

std::span<const HBCIKernelRegistration> VordruckBestellungKernelRegistrations()
{
    // The span refers to a constant array with static storage duration, so callers may keep it for
    // the whole run of the program.
    return kVordruckRegistrations;
}

// ---- kernel entries

int32_t HBCIGetVordruckFormularArten(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                     int32_t* count, HBCIVordruckFormularArtRecord* records)
{
    // Set before anything can fail, so an early return or an error leaves the caller with 0. The
    // null test is needed here because the parameter check comes only inside the entry.
    if (count != nullptr)
        *count = 0;
    return RunKontoinformationEntry(kUnitVordruckBestellung, [&] {
        // Thrown inside the lambda so that the surrounding entry function determines the result
        // code.
        if (count == nullptr || records == nullptr)
            ThrowACMemFullError();
        const CHBCIBPDListElement* bank = CHBCIBPDListElementList::GetInstance().FindBank(
            countryCode, CKreditinstitutsCode(ShortOrEmpty(bankCode)), hbciVersion);
        // An unknown bank, a missing segment and a segment of another class all end as a null
        // pointer, because dynamic_cast of null gives null.
        const auto* hivdbs =
            bank == nullptr ? nullptr
                            : dynamic_cast<const CHBCIBPDVordruckBestellung*>(bank->FindGeschaeftsVorfall(
                                  CStr255_AC(std::string_view(CHBCIBPDVordruckBestellung::kSegmentCode))));
        if (hivdbs == nullptr)
            return;
        // The host's array is taken to have 99 places, so a list of 120 kinds would yield the
        // first 99 and a count of 99.
        const int32_t total = std::min(hivdbs->fFormularArten.GetCount(), kHBCIMaxVordruckFormularArten);
        // List positions start at 1 and the host's array at 0, so list entry 1 goes to records[0].
        for (int32_t index = 1; index <= total; ++index) {
            HBCIVordruckFormularArtRecord& record = records[index - 1];
            // Clearing the whole record gives the unused end of the name and the reserved byte a
            // defined value.
            std::memset(&record, 0, sizeof(record));
            const CHBCIFormularArt* art = hivdbs->fFormularArten.At(index);
            // A missing entry stays in the array as a zeroed record and is still counted, so later
            // records keep their places.
            if (art == nullptr)
                continue;
            CPascalStr_AC::CopyToMax(art->fName.GetValue().Pascal(), record.name, kMaxFormNameLength);
            // A code that is not available is passed on as 0, which the host cannot tell from a
            // code of 0.
            record.formularArt = art->fCode.IsAvailable() ? art->fCode.GetValue() : 0;
            record.flag = art->fKennzeichen.GetValue() == 'J' ? 1 : 0;
        }
        *count = total;
    });
}

int32_t HBCIAddVordruckBestellung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int16_t countryCode,
                                  const unsigned char* bankCode, const unsigned char* unterkonto, int16_t versandart,
                                  int16_t formularArt, int16_t anzahl, uint8_t kennzeichen, const unsigned char* name1,
                                  const unsigned char* name2, const unsigned char* plz, const unsigned char* ort,
                                  const unsigned char* strasse, const unsigned char* telefon)
{
    return RunKontoinformationEntry(kUnitVordruckBestellung, [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        CRefCountingPtr_AC<CHBCIAuftragsSegment> made(
            job->NewAuftragsSegment(CStr255_AC(std::string_view(CHBCIVordruckBestellung::kSegmentCode))));
        // One test covers both failures: no segment was made, or the job made one of a different
        // class.
        auto* order = dynamic_cast<CHBCIVordruckBestellung*>(made.Get());
        if (order == nullptr)
            ThrowACMemFullError();
        order->SetRefCon(refCon, true);
        CHBCIKontoVerbindungElement& konto = order->GetEigenkonto();
        konto.fKontonummer.SetValue(CKontonummer(ShortOrEmpty(kontonummer)).Pascal());
        konto.fKreditInstitut.fCountryCode.SetValue(countryCode);
        konto.fKreditInstitut.fBankCode.SetValue(CKreditinstitutsCode(ShortOrEmpty(bankCode)).Pascal());
        // Without a sub-account field in this segment the argument is ignored, not reported.
        if (konto.HasUnterkonto())
            konto.fUnterkontomerkmal.SetValue(ShortOrEmpty(unterkonto));
        order->fVersandart.SetValue(versandart);
        order->fFormularArt.SetValue(formularArt);
        // Zero or a negative number leaves the optional count element unset instead of sending a
        // 0.
        if (anzahl > 0)
            order->fAnzahl.SetValue(anzahl);
        // The element is optional in the segment but is filled in every order made here; any
        // nonzero argument becomes 'J'.
        order->fKennzeichen.SetValue(kennzeichen != 0 ? 'J' : 'N');
        // The address belongs to delivery kind 2 only. For other kinds the name, address and
        // telephone arguments are ignored and the optional group stays untouched.
        if (versandart == 2) {
            CHBCIAdresseElement& adresse = order->fAdresse;
            adresse.fName1.SetValue(ShortOrEmpty(name1));
            adresse.fName2.SetValue(ShortOrEmpty(name2));
            adresse.fStrasse.SetValue(ShortOrEmpty(strasse));
            adresse.SetPLZUndOrt(ShortOrEmpty(plz), ShortOrEmpty(ort));
            adresse.fTelefon.SetValue(ShortOrEmpty(telefon));
        }
        // The delivery kind is not checked in this function; values other than 1 and 2 are caught
        // by the segment's IsValid.
        job->AddAuftragsSegment(order);
    });
}
