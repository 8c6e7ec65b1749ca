#include "UHBCIDauerauftragTransfer.h"

#include <string>

#include "CHBCIBPDListElementList.h"
#include "HBCIOrderEntryTools.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

namespace {

constexpr const char* kUnitDauerauftragTransfer = "VODARUR/UHBCIDauerauftragTransfer";
constexpr const char* kGreaterZero = ">0";

// Files 9210 with ">0" on `element`.
void ReportNotAboveZero(CHBCIElement& element)
{
    element.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(kGreaterZero),
                               HBCISegmentText::kMaxEntriesBelowOne);
}

bool SameDate(const CHBCIVirtualDate& a, const CHBCIVirtualDate& b)
{
    return a.IsAvailable() == b.IsAvailable() && (!a.IsAvailable() || a.GetLong() == b.GetLong());
}

bool SameNumber(const CHBCINumber& a, const CHBCINumber& b)
{
    return a.IsAvailable() == b.IsAvailable() && a.GetValue() == b.GetValue();
}

void CopyDate(CHBCIVirtualDate& target, const CHBCIVirtualDate& source)
{
    if (source.IsAvailable())
        target.SetDate(source.GetDate());
    else
        target.SetNotAvailable();
}

} // namespace

// ---- groups

CHBCIDauerauftragZeiteinheit::~CHBCIDauerauftragZeiteinheit() = default;

bool CHBCIDauerauftragZeiteinheit::IsValid(bool checkFlag)
{
    bool ok = CHBCIChar::IsValid(checkFlag);
    ok = CheckOneOf("MW", "M, W") && ok;
    return ok;
}

void CHBCIDauerauftragZeiteinheit::SetDefaultValue()
{
    fValue = 'M';
}

CHBCIDauerauftragDetails::CHBCIDauerauftragDetails(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 5),
      fErsteAusfuehrung(this, kGE, kMandatory),
      fZeiteinheit(this, kGE, kMandatory),
      fTurnus(this, kGE, kMandatory, 0, 2),
      fAusfuehrungstag(this, kGE, kMandatory, 0, 2),
      fLetzteAusfuehrung(this, kGE, kOptional)
{
    AddMembers();
}

CHBCIDauerauftragDetails::CHBCIDauerauftragDetails(const CHBCIDauerauftragDetails& other)
    : CHBCIMVEElement(other),
      fErsteAusfuehrung(other.fErsteAusfuehrung),
      fZeiteinheit(other.fZeiteinheit),
      fTurnus(other.fTurnus),
      fAusfuehrungstag(other.fAusfuehrungstag),
      fLetzteAusfuehrung(other.fLetzteAusfuehrung)
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{&fErsteAusfuehrung, &fZeiteinheit, &fTurnus,
                                                                    &fAusfuehrungstag, &fLetzteAusfuehrung})
        member->SetParent(this);
    AddMembers();
}

CHBCIDauerauftragDetails& CHBCIDauerauftragDetails::operator=(const CHBCIDauerauftragDetails& other)
{
    CopyDate(fErsteAusfuehrung, other.fErsteAusfuehrung);
    fZeiteinheit.SetValue(other.fZeiteinheit.GetValue());
    fTurnus.SetValue(other.fTurnus.GetValue());
    fAusfuehrungstag.SetValue(other.fAusfuehrungstag.GetValue());
    CopyDate(fLetzteAusfuehrung, other.fLetzteAusfuehrung);
    return *this;
}

CHBCIDauerauftragDetails::~CHBCIDauerauftragDetails() = default;

void CHBCIDauerauftragDetails::AddMembers()
{
    AddElement(&fErsteAusfuehrung);
    AddElement(&fZeiteinheit);
    AddElement(&fTurnus);
    AddElement(&fAusfuehrungstag);
    AddElement(&fLetzteAusfuehrung);
}

// An interval or day of 0 would make a standing order that never runs;
// the bank refuses it, so it is caught before sending.
bool CHBCIDauerauftragDetails::IsValid(bool checkFlag)
{
    bool valid = CHBCIMVEElement::IsValid(checkFlag);
    if (fTurnus.IsAvailable() && fTurnus.GetValue() < 1) {
        ReportNotAboveZero(fTurnus);
        valid = false;
    }
    if (fAusfuehrungstag.IsAvailable() && fAusfuehrungstag.GetValue() < 1) {
        ReportNotAboveZero(fAusfuehrungstag);
        valid = false;
    }
    return valid;
}

bool CHBCIDauerauftragDetails::IsSame(const CHBCIDauerauftragDetails& other, bool& exact) const
{
    exact = SameDate(fErsteAusfuehrung, other.fErsteAusfuehrung) &&
            SameDate(fLetzteAusfuehrung, other.fLetzteAusfuehrung) &&
            fZeiteinheit.GetValue() == other.fZeiteinheit.GetValue() && SameNumber(fTurnus, other.fTurnus) &&
            SameNumber(fAusfuehrungstag, other.fAusfuehrungstag);
    return exact;
}

CHBCIDauerauftragAussetzung::CHBCIDauerauftragAussetzung(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                         bool withBetrag)
    : CHBCIMVEElement(parent, elementType, status, 5),
      fAussetzen(this, kGE, kMandatory),
      fDatum1(this, kGE, kOptional),
      fDatum2(this, kGE, kOptional),
      fAnzahl(this, kGE, kOptional, 0, 2),
      fBetrag(this, kNested, kOptional),
      fWithBetrag(withBetrag)
{
    AddMembers();
}

CHBCIDauerauftragAussetzung::CHBCIDauerauftragAussetzung(const CHBCIDauerauftragAussetzung& other)
    : CHBCIMVEElement(other),
      fAussetzen(other.fAussetzen),
      fDatum1(other.fDatum1),
      fDatum2(other.fDatum2),
      fAnzahl(other.fAnzahl),
      fBetrag(other.fBetrag),
      fWithBetrag(other.fWithBetrag)
{
    for (CHBCIElement* member :
         std::initializer_list<CHBCIElement*>{&fAussetzen, &fDatum1, &fDatum2, &fAnzahl, &fBetrag})
        member->SetParent(this);
    AddMembers();
}

CHBCIDauerauftragAussetzung::~CHBCIDauerauftragAussetzung() = default;

void CHBCIDauerauftragAussetzung::AddMembers()
{
    AddElement(&fAussetzen);
    AddElement(&fDatum1);
    AddElement(&fDatum2);
    AddElement(&fAnzahl);
    if (fWithBetrag)
        AddElement(&fBetrag);
}

bool CHBCIDauerauftragAussetzung::IsValid(bool checkFlag)
{
    bool valid = CHBCIMVEElement::IsValid(checkFlag);
    if (fWithBetrag && fBetrag.fWert.IsAvailable() && !(fBetrag.fWert.GetValue() > 0)) {
        ReportNotAboveZero(fBetrag.fWert);
        valid = false;
    }
    return valid;
}

bool CHBCIDauerauftragAussetzung::IsSame(const CHBCIDauerauftragAussetzung& /*other*/, bool& exact) const
{
    exact = true;
    return true;
}

CHBCIBPDDauerauftragTurnus::CHBCIBPDDauerauftragTurnus(CHBCIElement* parent, int32_t elementType, int32_t status)
    : fTurnusMonatlich(parent, elementType, status, 0, 24),
      fAusfuehrungstageMonatlich(parent, elementType, status, 0, 64),
      fTurnusWoechentlich(parent, elementType, kOptional, 0, 104),
      fAusfuehrungstageWoechentlich(parent, elementType, kOptional, 0, 7)
{
}

CHBCIBPDDauerauftragTurnus::CHBCIBPDDauerauftragTurnus(const CHBCIBPDDauerauftragTurnus& other,
                                                       CHBCIElement* parent)
    : fTurnusMonatlich(other.fTurnusMonatlich),
      fAusfuehrungstageMonatlich(other.fAusfuehrungstageMonatlich),
      fTurnusWoechentlich(other.fTurnusWoechentlich),
      fAusfuehrungstageWoechentlich(other.fAusfuehrungstageWoechentlich)
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fTurnusMonatlich, &fAusfuehrungstageMonatlich, &fTurnusWoechentlich, &fAusfuehrungstageWoechentlich})
        member->SetParent(parent);
}

CHBCIBPDDauerauftragTurnus::~CHBCIBPDDauerauftragTurnus() = default;

void CHBCIBPDDauerauftragTurnus::AddTo(CHBCIMVEElement& group)
{
    group.AddElement(&fTurnusMonatlich);
    group.AddElement(&fAusfuehrungstageMonatlich);
    group.AddElement(&fTurnusWoechentlich);
    group.AddElement(&fAusfuehrungstageWoechentlich);
}

void SetDauerauftragZeiteinheit(CHBCIDauerauftragDetails& details, const unsigned char* unit)
{
    if (unit != nullptr && unit[0] == 1)
        details.fZeiteinheit.SetValue(unit[1]);
}

// ---- HKDAE, HIDAE, HIDAES

CHBCIDauerauftragTransfer::CHBCIDauerauftragTransfer(CHBCIElement* parent, const char* segmentCode,
                                                     int32_t segmentVersion, const Layout& layout)
    : CHBCITransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                    {.withUnterkonto = layout.withUnterkonto,
                     .withDatum = layout.withDatum,
                     .withLangtext = layout.withLangtext}),
      fDetails(this, kDEG, kMandatory),
      fAussetzung(this, kDEG, kOptional, layout.withAussetzungBetrag),
      fWithAussetzung(layout.withAussetzung)
{
    AddMembers();
}

CHBCIDauerauftragTransfer::CHBCIDauerauftragTransfer(const CHBCIDauerauftragTransfer& other)
    : CHBCITransfer(other),
      fDetails(other.fDetails),
      fAussetzung(other.fAussetzung),
      fWithAussetzung(other.fWithAussetzung)
{
    fDetails.SetParent(this);
    fAussetzung.SetParent(this);
    AddMembers();
}

CHBCIDauerauftragTransfer::~CHBCIDauerauftragTransfer() = default;

void CHBCIDauerauftragTransfer::AddMembers()
{
    AddElement(&fDetails);
    if (fWithAussetzung)
        AddElement(&fAussetzung);
}

CHBCIDauerauftragUeberweisung::CHBCIDauerauftragUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIDauerauftragTransfer(parent, kSegmentCode, segmentVersion,
                                {.withUnterkonto = segmentVersion >= 4,
                                 .withDatum = segmentVersion <= 4,
                                 .withLangtext = segmentVersion <= 4,
                                 .withAussetzungBetrag = segmentVersion >= 3,
                                 .withAussetzung = segmentVersion <= 4})
{
}

CHBCIDauerauftragUeberweisung::CHBCIDauerauftragUeberweisung(const CHBCIDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIDauerauftragUeberweisung)

void CHBCIDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitDauerauftragUeberweisung(*this);
}

CHBCIAntwortDauerauftragUeberweisung::CHBCIAntwortDauerauftragUeberweisung(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion)
{
}

CHBCIAntwortDauerauftragUeberweisung::CHBCIAntwortDauerauftragUeberweisung(
    const CHBCIAntwortDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortDauerauftragUeberweisung)

CHBCIBPDDauerauftragUeberweisung::CHBCIBPDDauerauftragUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                       segmentVersion >= 5, segmentVersion <= 3 ? 32767 : 99, 8),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4),
      CHBCIBPDDauerauftragTurnus(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDDauerauftragUeberweisung::CHBCIBPDDauerauftragUeberweisung(const CHBCIBPDDauerauftragUeberweisung& other)
    : CHBCIBPDTransfer(other), CHBCIMinMaxVorlaufzeit(other, &fParameter), CHBCIBPDDauerauftragTurnus(other, &fParameter)
{
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDDauerauftragUeberweisung)

void CHBCIBPDDauerauftragUeberweisung::AddParameterMembers()
{
    fParameter.AddElement(&fMaxVerwendungszweckzeilen);
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    AddTo(fParameter);
    fParameter.AddElement(&fTextschluessel);
}

// ---- HKDAB, HIDAB, HIDABS

CHBCIBestandAbfrageDauerauftragUeberweisung::CHBCIBestandAbfrageDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                         CHBCIElement* parent)
    : CHBCIBestandsAbfrageSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 2),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, segmentVersion >= 3),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    AddMembers();
}

CHBCIBestandAbfrageDauerauftragUeberweisung::CHBCIBestandAbfrageDauerauftragUeberweisung(
    const CHBCIBestandAbfrageDauerauftragUeberweisung& other)
    : CHBCIBestandsAbfrageSegment(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    fAuftragsIdentifikation.SetParent(this);
    AddMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBestandAbfrageDauerauftragUeberweisung)

void CHBCIBestandAbfrageDauerauftragUeberweisung::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fAuftragsIdentifikation);
    AddAufsetzElements();
}

void CHBCIBestandAbfrageDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitBestandAbfrageDauerauftragUeberweisung(*this);
}

void CHBCIBestandAbfrageDauerauftragUeberweisung::ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode)
{
    CHBCIBestandsAbfrageSegment::ReportExecutionStatus(job, errorCode);
    CompleteBankCodes<CHBCIAntwortBestandDauerauftragUeberweisung>(
        *this, fEigenkonto, [](CHBCIAntwortBestandDauerauftragUeberweisung& answer) -> CHBCIKontoVerbindungElement& {
            return answer.fTransfer.GetEigenkonto();
        });
}

bool CHBCIBestandAbfrageDauerauftragUeberweisung::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    const auto* same = dynamic_cast<const CHBCIBestandAbfrageDauerauftragUeberweisung*>(&other);
    return same != nullptr && IsSameEigenkonto(*same);
}

void CHBCIBestandAbfrageDauerauftragUeberweisung::MergeDateRange(const CHBCIBestandsAbfrageSegment& /*other*/) {}

CHBCIAntwortBestandDauerauftragUeberweisung::CHBCIAntwortBestandDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                         CHBCIElement* parent)
    : CHBCIAntwortTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                           {.withUnterkonto = segmentVersion >= 3, .withDatum = true, .withLangtext = true}),
      fDetails(this, kDEG, kMandatory),
      fAussetzung(this, kDEG, kOptional, segmentVersion >= 2),
      fFlag1(this, kDE, kOptional),
      fFlag2(this, kDE, kOptional),
      fFlag3(this, kDE, kOptional)
{
    fTransfer.fVerwendungszweck.GetList().SetMaximumCount(99);
    AddMembers();
}

CHBCIAntwortBestandDauerauftragUeberweisung::CHBCIAntwortBestandDauerauftragUeberweisung(
    const CHBCIAntwortBestandDauerauftragUeberweisung& other)
    : CHBCIAntwortTransfer(other),
      fDetails(other.fDetails),
      fAussetzung(other.fAussetzung),
      fFlag1(other.fFlag1),
      fFlag2(other.fFlag2),
      fFlag3(other.fFlag3)
{
    for (CHBCIElement* member :
         std::initializer_list<CHBCIElement*>{&fDetails, &fAussetzung, &fFlag1, &fFlag2, &fFlag3})
        member->SetParent(this);
    AddMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortBestandDauerauftragUeberweisung)

void CHBCIAntwortBestandDauerauftragUeberweisung::AddMembers()
{
    AddElement(&fDetails);
    AddElement(&fAussetzung);
    if (GetSegmentVersion() >= 5) {
        AddElement(&fFlag1);
        AddElement(&fFlag2);
        AddElement(&fFlag3);
    }
}

CHBCIBPDBestandAbfrageDauerauftragUeberweisung::CHBCIBPDBestandAbfrageDauerauftragUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                                segmentVersion >= 4, 0)
{
}

CHBCIBPDBestandAbfrageDauerauftragUeberweisung::CHBCIBPDBestandAbfrageDauerauftragUeberweisung(
    const CHBCIBPDBestandAbfrageDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDBestandAbfrageDauerauftragUeberweisung)

CHBCIBestandAbfrageDauerauftragUeberweisung* NewDauerauftragBestandAbfrage(
    CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* auftragsIdentifikation)
{
    auto* query = NewOrderOfJob<CHBCIBestandAbfrageDauerauftragUeberweisung>(job);
    try {
        SetKontoVerbindung(query->GetEigenkonto(), kontonummer, countryCode, bankCode, unterkonto);
        query->fAuftragsIdentifikation.SetValue(Text(auftragsIdentifikation));
    } catch (...) {
        delete query;
        throw;
    }
    return query;
}

CHBCIAntwortBestandDauerauftragUeberweisung* FindAntwortSegment(
    const CHBCIAuftragsSegment& abfrage, const CHBCIAntwortBestandDauerauftragUeberweisung& prototype, bool& exact)
{
    return HBCIFindBestandAntwort(
        abfrage, prototype,
        [](CHBCIAntwortBestandDauerauftragUeberweisung& answer,
           const CHBCIAntwortBestandDauerauftragUeberweisung& own, bool& answerExact) {
            bool detailsExact = false;
            return answer.fDetails.IsSame(own.fDetails, detailsExact) && answer.IsSameTransfer(own, answerExact);
        },
        exact);
}

// ---- HKDAL, HIDALS

CHBCILoeschungDauerauftragUeberweisung::CHBCILoeschungDauerauftragUeberweisung(int32_t segmentVersion,
                                                                               CHBCIElement* parent)
    : CHBCIDauerauftragTransfer(parent, kSegmentCode, segmentVersion,
                                {.withUnterkonto = segmentVersion >= 3, .withDatum = true, .withLangtext = true})
{
}

CHBCILoeschungDauerauftragUeberweisung::CHBCILoeschungDauerauftragUeberweisung(
    const CHBCILoeschungDauerauftragUeberweisung& other)
    : CHBCIDauerauftragTransfer(other), CHBCIDeletionWithBestandAbfrageAuftrag(other)
{
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCILoeschungDauerauftragUeberweisung)

void CHBCILoeschungDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitLoeschungDauerauftragUeberweisung(*this);
}

bool CHBCILoeschungDauerauftragUeberweisung::ChecksTextschluessel() const
{
    return false;
}

bool CHBCILoeschungDauerauftragUeberweisung::NeedsBestandAbfrage() const
{
    return GetAuftragsIdentifikation().IsEmpty();
}

CHBCIBestandsAbfrageSegment* CHBCILoeschungDauerauftragUeberweisung::CreateBestandAbfrage()
{
    CHBCIJob& job = RequireJobOf(*this);
    const CHBCIKontoVerbindungElement& konto = fTransfer.GetEigenkonto();
    const CStr255_AC unterkonto = konto.fUnterkontomerkmal.GetValue();
    return HBCIHandOverDeletionQuery(NewDauerauftragBestandAbfrage(
        &job, konto.fKontonummer.GetValue().Pascal(), konto.fKreditInstitut.fCountryCode.GetValue(),
        konto.fKreditInstitut.fBankCode.GetValue().Pascal(), unterkonto.Pascal(), GetAuftragsIdentifikation().Pascal()));
}

void CHBCILoeschungDauerauftragUeberweisung::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)
{
    const int32_t version = abfrage.GetSegmentVersion();
    CHBCIAntwortBestandDauerauftragUeberweisung prototype(version, GetJob());
    FillAntwortFromTransfer(prototype, fTransfer, CHBCIDauerauftragUeberweisung::kSegmentCode);
    prototype.fDetails = fDetails;
    bool exact = false;
    const CHBCIAntwortBestandDauerauftragUeberweisung* answer = ::FindAntwortSegment(abfrage, prototype, exact);
    if (answer != nullptr && NeedsBestandAbfrage())
        fTransfer.fLangtext.SetValue(answer->GetAuftragsIdentifikation());
}

CHBCIBPDLoeschungDauerauftragUeberweisung::CHBCIBPDLoeschungDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                     CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                                segmentVersion >= 4, 3),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4),
      fFlag(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDLoeschungDauerauftragUeberweisung::CHBCIBPDLoeschungDauerauftragUeberweisung(
    const CHBCIBPDLoeschungDauerauftragUeberweisung& other)
    : CHBCIBPDGeschaeftsVorfall(other), CHBCIMinMaxVorlaufzeit(other, &fParameter), fFlag(other.fFlag)
{
    fFlag.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDLoeschungDauerauftragUeberweisung)

void CHBCIBPDLoeschungDauerauftragUeberweisung::AddParameterMembers()
{
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    fParameter.AddElement(&fFlag);
}

// ---- registration

namespace {

struct DauerVersion {
    int32_t segmentVersion;
    int32_t hbciVersion;
};

template <class... Classes>
void RegisterDauerClasses(std::initializer_list<DauerVersion> versions)
{
    for (const DauerVersion& v : versions)
        (RegisterSegment(Classes::kSegmentCode, v.segmentVersion, v.hbciVersion, &Classes::Create), ...);
}

} // namespace

void RegisterDauerauftragSegments()
{
    RegisterDauerClasses<CHBCIDauerauftragUeberweisung, CHBCIAntwortDauerauftragUeberweisung,
                         CHBCIBPDDauerauftragUeberweisung>({{2, kHBCI201}, {3, kHBCI210}, {4, kHBCI220}, {5, kHBCI300}});
    RegisterDauerClasses<CHBCIBestandAbfrageDauerauftragUeberweisung, CHBCIAntwortBestandDauerauftragUeberweisung,
                         CHBCIBPDBestandAbfrageDauerauftragUeberweisung>(
        {{1, kHBCI201}, {2, kHBCI210}, {3, kHBCI220}, {4, kHBCI300}, {5, kHBCI300}});
    RegisterDauerClasses<CHBCILoeschungDauerauftragUeberweisung, CHBCIBPDLoeschungDauerauftragUeberweisung>(
        {{1, kHBCI201}, {2, kHBCI210}, {3, kHBCI220}, {4, kHBCI300}});
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCIDauerauftragUeberweisung::kSegmentCode),
                                        CHBCIBPDDauerauftragUeberweisung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCIBestandAbfrageDauerauftragUeberweisung::kSegmentCode),
                                        CHBCIBPDBestandAbfrageDauerauftragUeberweisung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCILoeschungDauerauftragUeberweisung::kSegmentCode),
                                        CHBCIBPDLoeschungDauerauftragUeberweisung::kSegmentCode);
}

// ---- entries

namespace {

// The standing-order data of the set-up, deletion and lookup entries.
struct DauerauftragArgs {
    HBCITransferArgs transfer;
    int32_t firstDate;
    int32_t lastDate;
    const unsigned char* unit;
    int32_t interval;
    int32_t executionDay;
};

std::string EntryName(const char* entry)
{
    return std::string(kUnitDauerauftragTransfer) + " " + entry;
}

void FillDetails(CHBCIDauerauftragDetails& details, const DauerauftragArgs& a)
{
    SetDate(details.fErsteAusfuehrung, a.firstDate);
    SetDate(details.fLetzteAusfuehrung, a.lastDate);
    SetDauerauftragZeiteinheit(details, a.unit);
    details.fTurnus.SetValue(a.interval);
    details.fAusfuehrungstag.SetValue(a.executionDay);
}

void FillDauerauftrag(CHBCIDauerauftragTransfer& order, const DauerauftragArgs& a)
{
    FillTransfer(order, a.transfer, false);
    FillDetails(order.fDetails, a);
}

} // namespace

#define HBCI_DAUERAUFTRAG_ARGS                                                                                   \
    DauerauftragArgs{HBCITransferArgs{ownAccountNumber, ownCountry, ownBankCode, ownSubAccount,                  \
                                      payeeAccountNumber, payeeCountry, payeeBankCode, payeeName, amount,        \
                                      currency, textKey, textKeySupplement, purposeText},                        \
                     firstDate, lastDate, unit, interval, executionDay}

int32_t HBCIAddDauerauftrag(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
                            const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                            const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                            const unsigned char* payeeBankCode, const unsigned char* payeeName, double amount,
                            const unsigned char* currency, const unsigned char* textKey,
                            const unsigned char* textKeySupplement, const unsigned char* purposeText,
                            int32_t firstDate, int32_t lastDate, const unsigned char* unit, int32_t interval,
                            int32_t executionDay)
{
    return RunOrderEntry(EntryName("HBCIAddDauerauftrag").c_str(), [&] {
        AddFilledOrder<CHBCIDauerauftragUeberweisung>(job, refCon, [&](CHBCIDauerauftragUeberweisung& order) {
            FillDauerauftrag(order, HBCI_DAUERAUFTRAG_ARGS);
        });
    });
}

int32_t HBCIAddDauerauftragBestand(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                   int32_t ownCountry, const unsigned char* ownBankCode,
                                   const unsigned char* ownSubAccount, const unsigned char* orderId)
{
    return RunOrderEntry(EntryName("HBCIAddDauerauftragBestand").c_str(), [&] {
        CHBCIBestandAbfrageDauerauftragUeberweisung* query =
            NewDauerauftragBestandAbfrage(job, ownAccountNumber, ownCountry, ownBankCode, ownSubAccount, orderId);
        query->SetRefCon(refCon, true);
        job->AddAuftragsSegment(query);
    });
}

int32_t HBCIGetDauerauftragBestandAntwort(
    CHBCIJob* job, void* refCon, int32_t index, unsigned char* ownAccountNumber, int32_t* ownCountry,
    unsigned char* ownBankCode, unsigned char* ownSubAccount, unsigned char* payeeAccountNumber,
    int32_t* payeeCountry, unsigned char* payeeBankCode, unsigned char* payeeName, double* amount,
    unsigned char* currency, unsigned char* textKey, unsigned char* textKeySupplement, unsigned char* purposeText,
    int32_t* date, int32_t* firstDate, int32_t* lastDate, unsigned char* unit, int32_t* interval,
    int32_t* executionDay, unsigned char* orderId)
{
    return RunOrderEntry(EntryName("HBCIGetDauerauftragBestandAntwort").c_str(), [&] {
        RequireJob(job);
        RequireOutputs(ownCountry, payeeCountry, amount, date, firstDate, lastDate, interval, executionDay);
        const auto& answer = RequireAnswer<CHBCIAntwortBestandDauerauftragUeberweisung>(job, refCon, index);
        const CHBCITransferElement& t = answer.fTransfer;
        CopyKontoOut(t.GetEigenkonto(), ownAccountNumber, ownCountry, ownBankCode, ownSubAccount);
        CopyKontoOut(t.fEmpfaengerKonto, payeeAccountNumber, payeeCountry, payeeBankCode, nullptr);
        CopyOut(payeeName, JoinedDTAName(t.fName1, t.fName2));
        *amount = t.fBetrag.fWert.GetValue();
        CopyOut(currency, t.fBetrag.fWaehrung.GetValue());
        CopyOut(textKey, t.fTextschluessel.GetValue());
        CopyOut(textKeySupplement, t.fTextschluesselErgaenzung.GetValue());
        CopyOut(purposeText, t.fVerwendungszweck.Get());
        *date = DateOf(t.fDatum);
        const CHBCIDauerauftragDetails& d = answer.fDetails;
        *firstDate = DateOf(d.fErsteAusfuehrung);
        *lastDate = DateOf(d.fLetzteAusfuehrung);
        const unsigned char unitText[2] = {1, d.fZeiteinheit.GetValue()};
        CopyOut(unit, CStr255_AC(unitText));
        *interval = d.fTurnus.IsAvailable() ? d.fTurnus.GetValue() : 0;
        *executionDay = d.fAusfuehrungstag.IsAvailable() ? d.fAusfuehrungstag.GetValue() : 0;
        CopyOut(orderId, answer.GetAuftragsIdentifikation());
    });
}

int32_t HBCIAddDauerauftragLoeschung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                     int32_t ownCountry, const unsigned char* ownBankCode,
                                     const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                     int32_t payeeCountry, const unsigned char* payeeBankCode,
                                     const unsigned char* payeeName, double amount, const unsigned char* currency,
                                     const unsigned char* textKey, const unsigned char* textKeySupplement,
                                     const unsigned char* purposeText, int32_t firstDate, int32_t lastDate,
                                     const unsigned char* unit, int32_t interval, int32_t executionDay,
                                     const unsigned char* orderId)
{
    return RunOrderEntry(EntryName("HBCIAddDauerauftragLoeschung").c_str(), [&] {
        AddFilledOrder<CHBCILoeschungDauerauftragUeberweisung>(
            job, refCon, [&](CHBCILoeschungDauerauftragUeberweisung& order) {
                FillDauerauftrag(order, HBCI_DAUERAUFTRAG_ARGS);
                order.fTransfer.fLangtext.SetValue(Text(orderId));
            });
    });
}

int32_t HBCIFindDauerauftragID(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                               int32_t ownCountry, const unsigned char* ownBankCode,
                               const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                               int32_t payeeCountry, const unsigned char* payeeBankCode,
                               const unsigned char* payeeName, double amount, const unsigned char* currency,
                               const unsigned char* textKey, const unsigned char* textKeySupplement,
                               const unsigned char* purposeText, int32_t firstDate, int32_t lastDate,
                               const unsigned char* unit, int32_t interval, int32_t executionDay,
                               unsigned char* orderId)
{
    CopyOut(orderId, CStr255_AC());
    return RunOrderEntry(EntryName("HBCIFindDauerauftragID").c_str(), [&]() -> int32_t {
        RequireJob(job);
        const auto* first =
            dynamic_cast<const CHBCIAntwortBestandDauerauftragUeberweisung*>(job->FindAntwortForRefCon(refCon, true, 1));
        const CHBCIAuftragsSegment* abfrage = job->FindAuftragsSegment(refCon, true, 1);
        if (first == nullptr || abfrage == nullptr)
            return kNoSuchAnswer;
        const int32_t version = first->GetSegmentVersion();
        CRefCountingPtr_AC<CHBCISegment> made(CreateRegisteredSegment(CHBCIAntwortBestandDauerauftragUeberweisung::kSegmentCode, version, job));
        auto* prototype = dynamic_cast<CHBCIAntwortBestandDauerauftragUeberweisung*>(made.Get());
        if (prototype == nullptr)
            ThrowACMemFullError();
        const DauerauftragArgs a = HBCI_DAUERAUFTRAG_ARGS;
        FillAntwortFromArgs(*prototype, a.transfer, CHBCIDauerauftragUeberweisung::kSegmentCode);
        FillDetails(prototype->fDetails, a);
        bool exact = false;
        const CHBCIAntwortBestandDauerauftragUeberweisung* answer = FindAntwortSegment(*abfrage, *prototype, exact);
        if (answer == nullptr)
            return kNoSuchAnswer;
        CopyOut(orderId, answer->GetAuftragsIdentifikation());
        return 0;
    });
}
