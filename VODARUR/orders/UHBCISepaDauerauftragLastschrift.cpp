#include "UHBCISepaDauerauftragLastschrift.h"

#include <initializer_list>
#include <string>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIUser.h"
#include "HBCIOrderEntryTools.h"
#include "HBCISepaDauerauftragTools.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UHBCISepaPainDocumentCreator.h"
#include "UHBCIUebLast.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

namespace {

constexpr const char* kUnit = "VODARUR/UHBCISepaDauerauftragLastschrift";

} // namespace

// ---- set-up and deletion

CHBCISepaDauerauftragBaseLastschrift::CHBCISepaDauerauftragBaseLastschrift(CHBCIElement* parent,
                                                                           const char* segmentCode,
                                                                           int32_t segmentVersion,
                                                                           int32_t memberCapacity)
    : CHBCISepaEinzelAuftragLastschrift(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                                        memberCapacity + 4),
      fDetails(this, kDEG, kMandatory)
{
}

CHBCISepaDauerauftragBaseLastschrift::CHBCISepaDauerauftragBaseLastschrift(
    const CHBCISepaDauerauftragBaseLastschrift& other)
    : CHBCISepaEinzelAuftragLastschrift(other), fDetails(other.fDetails)
{
    fDetails.SetParent(this);
}

CHBCISepaDauerauftragBaseLastschrift::~CHBCISepaDauerauftragBaseLastschrift() = default;

CHBCISepaDauerauftragLastschrift::CHBCISepaDauerauftragLastschrift(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaDauerauftragBaseLastschrift(parent, kSegmentCode, segmentVersion, 0)
{
    AddElement(&fDetails);
}

CHBCISepaDauerauftragLastschrift::CHBCISepaDauerauftragLastschrift(const CHBCISepaDauerauftragLastschrift& other)
    : CHBCISepaDauerauftragBaseLastschrift(other)
{
    AddElement(&fDetails);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCISepaDauerauftragLastschrift)

void CHBCISepaDauerauftragLastschrift::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    if (auto* own = dynamic_cast<CHBCISepaDauerauftragLastschriftVisitor*>(&visitor))
        own->VisitSepaDauerauftragLastschrift(*this);
}

CHBCIAntwortSepaDauerauftragLastschrift::CHBCIAntwortSepaDauerauftragLastschrift(int32_t segmentVersion,
                                                                                 CHBCIElement* parent)
    : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion)
{
}

CHBCIAntwortSepaDauerauftragLastschrift::CHBCIAntwortSepaDauerauftragLastschrift(
    const CHBCIAntwortSepaDauerauftragLastschrift& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortSepaDauerauftragLastschrift)

CHBCIBPDSepaDauerauftragLastschrift::CHBCIBPDSepaDauerauftragLastschrift(int32_t segmentVersion,
                                                                         CHBCIElement* parent)
    : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(parent, HBCISyntax::kSegmentEnd, kOptional,
                                                              kSegmentCode, segmentVersion, true, false),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4),
      CHBCIBPDDauerauftragTurnus(&fParameter, kGE, kMandatory),
      fLastschriftArten(&fParameter, 0, 999, new CHBCIString(nullptr, kGE, kOptional, 0, 99), 0)
{
    AddParameterMembers();
}

CHBCIBPDSepaDauerauftragLastschrift::CHBCIBPDSepaDauerauftragLastschrift(
    const CHBCIBPDSepaDauerauftragLastschrift& other)
    : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      CHBCIBPDDauerauftragTurnus(other, &fParameter),
      fLastschriftArten(other.fLastschriftArten)
{
    fLastschriftArten.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaDauerauftragLastschrift)

void CHBCIBPDSepaDauerauftragLastschrift::AddParameterMembers()
{
    fParameter.AddElement(&fLastschriftArten);
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    AddTo(fParameter);
    AddPurposeCodesAndPainFormate();
}

int16_t CHBCIBPDSepaDauerauftragLastschrift::GetMaxVerwendungszweckzeilen() const
{
    return 1;
}

bool CHBCIBPDSepaDauerauftragLastschrift::IsLastschriftArtOffered(int32_t lastschriftArt) const
{
    const CStr255_AC wanted = GetLocalInstrumentCode(static_cast<int16_t>(lastschriftArt));
    for (int32_t index = 1; index <= fLastschriftArten.GetCount(); ++index) {
        const CHBCIString* entry = fLastschriftArten.At(index);
        if (entry != nullptr && entry->GetValue() == wanted)
            return true;
    }
    return false;
}

// ---- HKDDB, HIDDB, HIDDBS

CHBCIBestandAbfrageSepaDauerauftragLastschrift::CHBCIBestandAbfrageSepaDauerauftragLastschrift(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaBestandsAbfrageSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 2),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, true, false, true, true),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    AddMembers();
}

CHBCIBestandAbfrageSepaDauerauftragLastschrift::CHBCIBestandAbfrageSepaDauerauftragLastschrift(
    const CHBCIBestandAbfrageSepaDauerauftragLastschrift& other)
    : CHBCISepaBestandsAbfrageSegment(other),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    fAuftragsIdentifikation.SetParent(this);
    AddMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBestandAbfrageSepaDauerauftragLastschrift)

void CHBCIBestandAbfrageSepaDauerauftragLastschrift::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fSepaDescriptors);
    AddElement(&fAuftragsIdentifikation);
    AddAufsetzElements();
}

void CHBCIBestandAbfrageSepaDauerauftragLastschrift::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    if (auto* own = dynamic_cast<CHBCISepaDauerauftragLastschriftVisitor*>(&visitor))
        own->VisitBestandAbfrageSepaDauerauftragLastschrift(*this);
}

bool CHBCIBestandAbfrageSepaDauerauftragLastschrift::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    const auto* same = dynamic_cast<const CHBCIBestandAbfrageSepaDauerauftragLastschrift*>(&other);
    return same != nullptr && IsSameEigenkonto(*same);
}

void CHBCIBestandAbfrageSepaDauerauftragLastschrift::MergeDateRange(const CHBCIBestandsAbfrageSegment& /*other*/) {}

CHBCIAntwortBestandSepaDauerauftragLastschrift::CHBCIAntwortBestandSepaDauerauftragLastschrift(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 9),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99),
      fDetails(this, kDEG, kMandatory),
      fAussetzung(this, kDEG, kOptional, true),
      fAenderbar(this, kDE, kOptional),
      fAussetzbar(this, kDE, kOptional),
      fLoeschbar(this, kDE, kOptional)
{
    AddMembers();
}

CHBCIAntwortBestandSepaDauerauftragLastschrift::CHBCIAntwortBestandSepaDauerauftragLastschrift(
    const CHBCIAntwortBestandSepaDauerauftragLastschrift& other)
    : CHBCISepaAntwortSegment(other),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation),
      fDetails(other.fDetails),
      fAussetzung(other.fAussetzung),
      fAenderbar(other.fAenderbar),
      fAussetzbar(other.fAussetzbar),
      fLoeschbar(other.fLoeschbar)
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fAuftragsIdentifikation, &fDetails, &fAussetzung, &fAenderbar, &fAussetzbar, &fLoeschbar})
        member->SetParent(this);
    AddMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortBestandSepaDauerauftragLastschrift)

void CHBCIAntwortBestandSepaDauerauftragLastschrift::AddMembers()
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fEigenkonto, &fPainDescriptor, &fPainMessage, &fAuftragsIdentifikation, &fDetails, &fAussetzung,
             &fAenderbar, &fAussetzbar, &fLoeschbar})
        AddElement(member);
}

void CHBCIAntwortBestandSepaDauerauftragLastschrift::ReadPainDocument()
{
    CHBCISepaAntwortSegment::ReadPainDocument();
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i) {
        CHBCIInternSepaTransfer* item = GetSepaAuftragAt(i);
        if (item == nullptr)
            continue;
        auto* debit = dynamic_cast<CHBCIInternSepaLastschrift*>(item);
        if (debit != nullptr && debit->fLastschriftArt == 0)
            debit->fLastschriftArt = static_cast<int16_t>(HBCISepaLastschriftArt::kCORE);
        item->fIgnoreExecutionDate = 1;
    }
}

bool CHBCIAntwortBestandSepaDauerauftragLastschrift::MeansSameSepaData(
    const CHBCIAntwortBestandSepaDauerauftragLastschrift& other, bool& exact) const
{
    return HBCIMeansSameSepaData(GetAuftragsIdentifikation(), *this, other.GetAuftragsIdentifikation(), other, exact);
}

CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift::CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 2,
                                    false),
      CHBCISepaPainFormate(&fParameter),
      fFlag(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift::CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift(
    const CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift& other)
    : CHBCIBPDSepaGeschaeftsVorfall(other), CHBCISepaPainFormate(other, &fParameter), fFlag(other.fFlag)
{
    fFlag.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift)

// The parameter rules take the segment's own pain.008 formats while it
// lists any, HISPAS's otherwise.
void CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift::AddParameterMembers()
{
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fPainFormate);
}

CHBCIBestandAbfrageSepaDauerauftragLastschrift* NewSepaDauerauftragLastschriftBestandAbfrage(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, const CStr255_AC& auftragsIdentifikation)
{
    return hbcisepadauerauftrag::NewBestandAbfrage<CHBCIBestandAbfrageSepaDauerauftragLastschrift>(
        job, konto, auftragsIdentifikation);
}

// ---- HKDDL, HIDDLS

CHBCILoeschungSepaDauerauftragLastschrift::CHBCILoeschungSepaDauerauftragLastschrift(int32_t segmentVersion,
                                                                                     CHBCIElement* parent)
    : CHBCISepaDauerauftragBaseLastschrift(parent, kSegmentCode, segmentVersion, 2),
      fDatum(this, kDE, kOptional),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    fPainDescriptor.SetStatus(kOptional);
    fPainMessage.SetStatus(kOptional);
    AddElement(&fDatum);
    AddElement(&fAuftragsIdentifikation);
    AddElement(&fDetails);
}

CHBCILoeschungSepaDauerauftragLastschrift::CHBCILoeschungSepaDauerauftragLastschrift(
    const CHBCILoeschungSepaDauerauftragLastschrift& other)
    : CHBCISepaDauerauftragBaseLastschrift(other),
      CHBCIDeletionWithBestandAbfrageAuftrag(other),
      fDatum(other.fDatum),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    fDatum.SetParent(this);
    fAuftragsIdentifikation.SetParent(this);
    AddElement(&fDatum);
    AddElement(&fAuftragsIdentifikation);
    AddElement(&fDetails);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCILoeschungSepaDauerauftragLastschrift)

void CHBCILoeschungSepaDauerauftragLastschrift::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    if (auto* own = dynamic_cast<CHBCISepaDauerauftragLastschriftVisitor*>(&visitor))
        own->VisitLoeschungSepaDauerauftragLastschrift(*this);
}

void CHBCILoeschungSepaDauerauftragLastschrift::Prepare()
{
    hbcisepadauerauftrag::DropOwnPainDataUnlessWanted<CHBCIBPDLoeschungSepaDauerauftragLastschrift>(*this);
    CHBCISepaDauerauftragBaseLastschrift::Prepare();
}

bool CHBCILoeschungSepaDauerauftragLastschrift::NeedsBestandAbfrage() const
{
    return GetAuftragsIdentifikation().IsEmpty();
}

CHBCIBestandsAbfrageSegment* CHBCILoeschungSepaDauerauftragLastschrift::CreateBestandAbfrage()
{
    CHBCIJob& job = RequireJobOf(*this);
    CHBCIBestandAbfrageSepaDauerauftragLastschrift* query =
        NewSepaDauerauftragLastschriftBestandAbfrage(&job, fEigenkonto, GetAuftragsIdentifikation());
    query->SetRefCon(query, false);
    return query;
}

void CHBCILoeschungSepaDauerauftragLastschrift::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)
{
    // This deletion as the bank would list it, its debits shared.
    CHBCIAntwortBestandSepaDauerauftragLastschrift self(abfrage.GetSegmentVersion(), nullptr);
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i)
        self.GetAuftragsList().Add(GetSepaAuftragAt(i));
    self.fDetails = fDetails;
    self.fAuftragsIdentifikation.SetValue(GetAuftragsIdentifikation());
    // Without the account no listed order could match by its data.
    self.fEigenkonto.Assign(fEigenkonto);
    hbcisepadauerauftrag::TakeListedOrder(*this, abfrage, self);
}

CHBCIBPDLoeschungSepaDauerauftragLastschrift::CHBCIBPDLoeschungSepaDauerauftragLastschrift(int32_t segmentVersion,
                                                                                           CHBCIElement* parent)
    : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(parent, HBCISyntax::kSegmentEnd, kOptional,
                                                              kSegmentCode, segmentVersion, true, false),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 5),
      fFlag(&fParameter, kGE, kMandatory),
      fAuftragsdatenErforderlich(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDLoeschungSepaDauerauftragLastschrift::CHBCIBPDLoeschungSepaDauerauftragLastschrift(
    const CHBCIBPDLoeschungSepaDauerauftragLastschrift& other)
    : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      fFlag(other.fFlag),
      fAuftragsdatenErforderlich(other.fAuftragsdatenErforderlich)
{
    fFlag.SetParent(&fParameter);
    fAuftragsdatenErforderlich.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDLoeschungSepaDauerauftragLastschrift)

void CHBCIBPDLoeschungSepaDauerauftragLastschrift::AddParameterMembers()
{
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fAuftragsdatenErforderlich);
    fParameter.AddElement(&fPainFormate);
}

// ---- registration

namespace {

// With the single orders' steps, which register what the items and the
// parameter rules rely on.
constexpr HBCIKernelRegistration kSepaDauerauftragLastschriftRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaDauerauftragLastschriftSegments", &RegisterSepaDauerauftragLastschriftSegments},
};

} // namespace

void RegisterSepaDauerauftragLastschriftSegments()
{
    hbcisepadauerauftrag::RegisterFamily<
        CHBCISepaDauerauftragLastschrift, CHBCIAntwortSepaDauerauftragLastschrift, CHBCIBPDSepaDauerauftragLastschrift,
        CHBCIBestandAbfrageSepaDauerauftragLastschrift, CHBCIAntwortBestandSepaDauerauftragLastschrift,
        CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift, CHBCILoeschungSepaDauerauftragLastschrift,
        CHBCIBPDLoeschungSepaDauerauftragLastschrift>();
}

std::span<const HBCIKernelRegistration> SepaDauerauftragLastschriftKernelRegistrations()
{
    return kSepaDauerauftragLastschriftRegistrations;
}

// ---- entries

namespace {

std::string EntryName(const char* entry)
{
    return std::string(kUnit) + " " + entry;
}

// The standing order's data as the set-up and deletion entries get them.
struct SepaDauerauftragLastschriftArgs {
    const unsigned char* kontonummer;
    int32_t countryCode;
    const unsigned char* bankCode;
    const unsigned char* unterkonto;
    const unsigned char* ownName;
    const unsigned char* iban;
    const unsigned char* bic;
    const unsigned char* name;
    double amount;
    const unsigned char* currency;
    const unsigned char* purpose;
    const unsigned char* endToEndId;
    const unsigned char* purposeCode;
    int16_t lastschriftArt;
    const unsigned char* mandatsId;
    int32_t mandatsDatum;
    int16_t sequenceType;
    const unsigned char* glaeubigerId;
    int32_t firstDate;
    int32_t lastDate;
    const unsigned char* unit;
    int32_t interval;
    int32_t executionDay;
    const unsigned char* adresse1;
    const unsigned char* adresse2;
    const unsigned char* adresseLand;
};

// The segment of the job's version with the bank's descriptor, the
// reference, the ordering account completed by the host, its one stored
// direct debit and the details; `finish` runs before it joins the job.
template <class Order, class Finish>
void AddSepaDauerauftragLastschrift(CHBCIJob* job, void* refCon, const SepaDauerauftragLastschriftArgs& a,
                                    Finish finish)
{
    RequireJob(job);
    CRefCountingPtr_AC<Order> order(NewOrderOfJob<Order>(job));
    order->PrepareFromBPD(job);
    order->SetRefCon(refCon, true);
    hbcisepadauerauftrag::FillEigenkonto(order->fEigenkonto, job, a.kontonummer, a.countryCode, a.bankCode,
                                         a.unterkonto);
    const CStr255_AC number = Text(a.kontonummer);
    const CStr255_AC bankCode = Text(a.bankCode);
    const CStr255_AC unterkonto = Text(a.unterkonto);
    CRefCountingPtr_AC<CHBCIInternSepaLastschrift> item(CHBCIInternSepaLastschrift::Create(
        job, number.Pascal(), a.countryCode, bankCode.Pascal(), unterkonto.Pascal(), a.ownName, a.iban, a.bic,
        a.name, a.amount, a.currency, a.purpose, a.endToEndId, a.purposeCode, a.lastschriftArt, a.mandatsId,
        a.mandatsDatum, a.sequenceType, a.glaeubigerId, a.adresse1, a.adresse2, a.adresseLand));
    if (!item)
        ThrowACMemFullError();
    order->SetSepaTransfer(item.Get());
    hbcisepadauerauftrag::SetDetails(order->fDetails, a.firstDate, a.lastDate, a.unit, a.interval, a.executionDay);
    finish(*order);
    job->AddAuftragsSegment(order.Get());
}

} // namespace

#define HBCI_SEPA_DAUERAUFTRAG_LASTSCHRIFT_ARGS                                                                  \
    SepaDauerauftragLastschriftArgs{kontonummer,  countryCode, bankCode,     unterkonto, ownName,              \
                                    iban,         bic,         name,         amount,     currency,             \
                                    purpose,      endToEndId,  purposeCode,  lastschriftArt, mandatsId,        \
                                    mandatsDatum, sequenceType, glaeubigerId, firstDate, lastDate,             \
                                    unit,         interval,    executionDay, adresse1,   adresse2,             \
                                    adresseLand}

int32_t HBCIBPDSupportsSepaDauerauftragLastschriftArt(int32_t hbciVersion, int32_t countryCode,
                                                      const unsigned char* bankCode, int16_t lastschriftArt)
{
    int32_t supported = 0;
    const int32_t result = GuardKernelEntry(EntryName("HBCIBPDSupportsSepaDauerauftragLastschriftArt").c_str(), [&] {
        if (!IsKernelStarted())
            ThrowACError(ACErr::kNotStarted);
        auto& store = CHBCIBPDListElementList::GetInstance();
        const CKreditinstitutsCode bank = bankCode != nullptr ? CKreditinstitutsCode(bankCode) : CKreditinstitutsCode();
        CStr255_AC sendCode;
        const CHBCIBPDGeschaeftsVorfall* found = store.FindGeschaeftsVorfallMapped(
            countryCode, bank, hbciVersion, CStr255_AC(CHBCISepaDauerauftragLastschrift::kSegmentCode), sendCode);
        if (found == nullptr) {
            supported = store.FindBank(countryCode, bank, hbciVersion) == nullptr ? 1 : 0;
            return;
        }
        const auto* parameter = dynamic_cast<const CHBCIBPDSepaDauerauftragLastschrift*>(found);
        supported = parameter != nullptr && parameter->IsLastschriftArtOffered(lastschriftArt) ? 1 : 0;
    });
    return result == 0 ? supported : 0;
}

int32_t HBCIAddSepaDauerauftragLastschrift(
    CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban,
    const unsigned char* bic, const unsigned char* name, double amount, const unsigned char* currency,
    const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode,
    int16_t lastschriftArt, const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
    const unsigned char* glaeubigerId, int32_t firstDate, int32_t lastDate, const unsigned char* unit,
    int32_t interval, int32_t executionDay, const unsigned char* adresse1, const unsigned char* adresse2,
    const unsigned char* adresseLand)
{
    return RunOrderEntry(EntryName("HBCIAddSepaDauerauftragLastschrift").c_str(), [&] {
        AddSepaDauerauftragLastschrift<CHBCISepaDauerauftragLastschrift>(
            job, refCon, HBCI_SEPA_DAUERAUFTRAG_LASTSCHRIFT_ARGS, [](CHBCISepaDauerauftragLastschrift&) {});
    });
}

int32_t HBCIAddSepaDauerauftragLastschriftLoeschung(
    CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban,
    const unsigned char* bic, const unsigned char* name, double amount, const unsigned char* currency,
    const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode,
    int16_t lastschriftArt, const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
    const unsigned char* glaeubigerId, int32_t firstDate, int32_t lastDate, const unsigned char* unit,
    int32_t interval, int32_t executionDay, const unsigned char* orderId, const unsigned char* adresse1,
    const unsigned char* adresse2, const unsigned char* adresseLand)
{
    return RunOrderEntry(EntryName("HBCIAddSepaDauerauftragLastschriftLoeschung").c_str(), [&] {
        AddSepaDauerauftragLastschrift<CHBCILoeschungSepaDauerauftragLastschrift>(
            job, refCon, HBCI_SEPA_DAUERAUFTRAG_LASTSCHRIFT_ARGS,
            [&](CHBCILoeschungSepaDauerauftragLastschrift& order) {
                order.fAuftragsIdentifikation.SetValue(Text(orderId));
            });
    });
}

int32_t HBCIAddSepaDauerauftragLastschriftBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                  int32_t countryCode, const unsigned char* bankCode,
                                                  const unsigned char* unterkonto, const unsigned char* orderId)
{
    return RunOrderEntry(EntryName("HBCIAddSepaDauerauftragLastschriftBestand").c_str(), [&] {
        RequireJob(job);
        CHBCIInternationalKontoVerbindungAuftrag konto(nullptr, kDEG, kMandatory, true, false, true, true);
        hbcisepadauerauftrag::FillEigenkonto(konto, job, kontonummer, countryCode, bankCode, unterkonto);
        CRefCountingPtr_AC<CHBCIBestandAbfrageSepaDauerauftragLastschrift> query(
            NewSepaDauerauftragLastschriftBestandAbfrage(job, konto, Text(orderId)));
        query->SetRefCon(refCon, true);
        job->AddAuftragsSegment(query.Get());
    });
}

int32_t HBCIGetSepaDauerauftragLastschriftBestandAntwort(
    CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
    unsigned char* iban, unsigned char* bic, unsigned char* name, double* amount, unsigned char* currency,
    unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode, unsigned char* mandatsId,
    int32_t* mandatsDatum, int16_t* lastschriftArt, int16_t* sequenceType, unsigned char* glaeubigerId,
    int32_t* collectionDate, int32_t* firstDate, int32_t* lastDate, unsigned char* unit, int32_t* interval,
    int32_t* executionDay, unsigned char* orderId, unsigned char* adresse1, unsigned char* adresse2,
    unsigned char* adresseLand)
{
    return RunOrderEntry(EntryName("HBCIGetSepaDauerauftragLastschriftBestandAntwort").c_str(), [&] {
        RequireJob(job);
        RequireOutputs(konto, amount, mandatsDatum, lastschriftArt, sequenceType, collectionDate, firstDate, lastDate,
                       interval, executionDay);
        const auto& answer = RequireAnswer<CHBCIAntwortBestandSepaDauerauftragLastschrift>(job, refCon, index);
        if (answer.GetAuftragsList().GetCount() != 1)
            ThrowACError(kNoSuchAnswer);
        const auto* item = dynamic_cast<const CHBCIInternSepaLastschrift*>(answer.GetAuftragsList().At(1));
        if (item == nullptr)
            ThrowACMemFullError();
        item->GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode,
                       collectionDate, mandatsId, mandatsDatum, lastschriftArt, sequenceType, glaeubigerId, adresse1,
                       adresse2, adresseLand);
        CopyKontoverbindungRecord(*konto, answer.fEigenkonto.GetKontoData());
        hbcisepadauerauftrag::CopyDetailsOut(answer.fDetails, answer.GetAuftragsIdentifikation(), firstDate, lastDate,
                                             unit, interval, executionDay, orderId);
    });
}
