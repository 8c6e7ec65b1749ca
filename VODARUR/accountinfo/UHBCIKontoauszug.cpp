#include "UHBCIKontoauszug.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCIKontoinformationVisitor.h"
#include "CHBCIUser.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"
#include "HBCIKontoinformationSegments.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUmsatzAbfrage.h"

using namespace HBCIElementArgs;

namespace {

// Without the host's IBAN and BIC a statement query goes out in at most
// this version, the last with the national account alone.
constexpr int32_t kMaxNationalVersion = 3;
constexpr int32_t kPdfFormat = 3;
constexpr int32_t kMaxReportedFormats = 3;

void TextOfKontoauszug(const CHBCIText& element, const unsigned char*& text, int32_t& length)
{
    text = element.GetLength() > 0 ? element.GetData() : nullptr;
    length = element.GetLength();
}

} // namespace

// ---- report period

CHBCIBerichtszeitraum::CHBCIBerichtszeitraum(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2), fVon(this, kGE, kMandatory), fBis(this, kGE, kOptional)
{
    AddElement(&fVon);
    AddElement(&fBis);
}

CHBCIBerichtszeitraum::CHBCIBerichtszeitraum(const CHBCIBerichtszeitraum& other)
    : CHBCIMVEElement(other), fVon(other.fVon), fBis(other.fBis)
{
    AdoptMembers(*this, {&fVon, &fBis});
    AddElement(&fVon);
    AddElement(&fBis);
}

CHBCIBerichtszeitraum::~CHBCIBerichtszeitraum() = default;

// ---- queries

CHBCIBaseKontoauszugsAbfrage::CHBCIBaseKontoauszugsAbfrage(CHBCIElement* parent, const char* segmentCode,
                                                           int32_t segmentVersion, bool international,
                                                           int32_t memberCapacity)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                          memberCapacity + 3),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory,
                                                  {.withUnterkonto = true,
                                                   .nationalOnly = !international,
                                                   .international = international,
                                                   .national = true}),
      fNummer(this, kDE, kOptional, 1, 5),
      fJahr(this, kDE, kOptional, 1, 4)
{
}

CHBCIBaseKontoauszugsAbfrage::CHBCIBaseKontoauszugsAbfrage(const CHBCIBaseKontoauszugsAbfrage& other)
    : CHBCIAufsetzSegment(other),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      fNummer(other.fNummer),
      fJahr(other.fJahr)
{
    AdoptMembers(*this, {&fNummer, &fJahr});
}

CHBCIBaseKontoauszugsAbfrage::~CHBCIBaseKontoauszugsAbfrage() = default;

CHBCIKontoauszugsAbfrage::CHBCIKontoauszugsAbfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseKontoauszugsAbfrage(parent, kSegmentCode, segmentVersion, segmentVersion >= 4, 1),
      fFormat(this, kDE, kOptional, 1, 1)
{
    AddMembers();
}

CHBCIKontoauszugsAbfrage::CHBCIKontoauszugsAbfrage(const CHBCIKontoauszugsAbfrage& other)
    : CHBCIBaseKontoauszugsAbfrage(other), fFormat(other.fFormat)
{
    fFormat.SetParent(this);
    AddMembers();
}

void CHBCIKontoauszugsAbfrage::AddMembers()
{
    AddMembersInOrder(*this, {&fEigenkonto, &fFormat, &fNummer});
    if (GetSegmentVersion() >= 3)
        AddElement(&fJahr);
    AddAufsetzElements();
}

void CHBCIKontoauszugsAbfrage::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitKontoauszugsAbfrage);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIKontoauszugsAbfrage)

CHBCIKontoauszugsAbfragePdf::CHBCIKontoauszugsAbfragePdf(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseKontoauszugsAbfrage(parent, kSegmentCode, segmentVersion, true, 0)
{
    AddMembers();
}

CHBCIKontoauszugsAbfragePdf::CHBCIKontoauszugsAbfragePdf(const CHBCIKontoauszugsAbfragePdf& other)
    : CHBCIBaseKontoauszugsAbfrage(other)
{
    AddMembers();
}

void CHBCIKontoauszugsAbfragePdf::AddMembers()
{
    AddMembersInOrder(*this, {&fEigenkonto, &fNummer, &fJahr});
    AddAufsetzElements();
}

void CHBCIKontoauszugsAbfragePdf::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitKontoauszugsAbfragePdf);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIKontoauszugsAbfragePdf)

// ---- answers

CHBCIBaseKontoauszugsAntwort::CHBCIBaseKontoauszugsAntwort(CHBCIElement* parent, const char* segmentCode,
                                                           int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIQuittierbarAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                                     memberCapacity + 10),
      fDaten(this, kDE, kMandatory, 0, INT32_MAX),
      fZeitraum(this, kDEG, kMandatory),
      fErstellungsDatum(this, kDE, kOptional),
      fJahr(this, kDE, kOptional, 1, 4),
      fNummer(this, kDE, kOptional, 1, 5),
      fIBAN(this, kDE, kOptional, 0, 34),
      fBIC(this, kDE, kOptional, 0, 11),
      fName1(this, kDE, kOptional, 0, 35),
      fName2(this, kDE, kOptional, 0, 35),
      fKontobezeichnung(this, kDE, kOptional, 0, 35)
{
}

CHBCIBaseKontoauszugsAntwort::CHBCIBaseKontoauszugsAntwort(const CHBCIBaseKontoauszugsAntwort& other)
    : CHBCIQuittierbarAntwortSegment(other),
      fDaten(other.fDaten),
      fZeitraum(other.fZeitraum),
      fErstellungsDatum(other.fErstellungsDatum),
      fJahr(other.fJahr),
      fNummer(other.fNummer),
      fIBAN(other.fIBAN),
      fBIC(other.fBIC),
      fName1(other.fName1),
      fName2(other.fName2),
      fKontobezeichnung(other.fKontobezeichnung)
{
    AdoptMembers(*this, {&fDaten, &fZeitraum, &fErstellungsDatum, &fJahr, &fNummer, &fIBAN, &fBIC, &fName1, &fName2,
                         &fKontobezeichnung});
}

CHBCIBaseKontoauszugsAntwort::~CHBCIBaseKontoauszugsAntwort() = default;

void CHBCIBaseKontoauszugsAntwort::FillRecord(HBCIKontoauszugRecord& record) const
{
    record.format = GetKontoauszugsformat();
    record.vonDatum = fZeitraum.fVon.IsAvailable() ? fZeitraum.fVon.GetDate().GetLong() : 0;
    record.bisDatum = fZeitraum.fBis.IsAvailable() ? fZeitraum.fBis.GetDate().GetLong() : 0;
    const HBCISecByteBlock* daten = fDaten.GetBlock();
    if (daten == nullptr)
        ThrowACMemFullError();
    record.daten = daten->data();
    record.datenLaenge = static_cast<int32_t>(daten->size());
    // Through locals: the record's pointers sit at 4-byte offsets.
    const unsigned char* text = nullptr;
    int32_t length = 0;
    GetInfoRechnungsabschluss(text, length);
    record.rechnungsabschlussLaenge = length;
    record.rechnungsabschluss = text;
    GetInfoKundenbedingungen(text, length);
    record.kundenbedingungenLaenge = length;
    record.kundenbedingungen = text;
    GetWerbetext(text, length);
    record.werbetextLaenge = length;
    record.werbetext = text;
    CStr255_AC::Assign(record.iban, fIBAN.GetValue());
    CStr255_AC::Assign(record.bic, fBIC.GetValue());
    CStr255_AC::Assign(record.name1, fName1.GetValue());
    CStr255_AC::Assign(record.name2, fName2.GetValue());
    CStr255_AC::Assign(record.kontobezeichnung, fKontobezeichnung.GetValue());
}

CHBCIKontoauszugsAntwort::CHBCIKontoauszugsAntwort(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseKontoauszugsAntwort(parent, kSegmentCode, segmentVersion, 4),
      fFormat(this, kDE, kMandatory, 1, 1),
      fRechnungsabschluss(this, kDE, kOptional, 0, 65536),
      fKundenbedingungen(this, kDE, kOptional, 0, 65536),
      fWerbetext(this, kDE, kOptional, 0, 65536)
{
    AddMembers();
}

CHBCIKontoauszugsAntwort::CHBCIKontoauszugsAntwort(const CHBCIKontoauszugsAntwort& other)
    : CHBCIBaseKontoauszugsAntwort(other),
      fFormat(other.fFormat),
      fRechnungsabschluss(other.fRechnungsabschluss),
      fKundenbedingungen(other.fKundenbedingungen),
      fWerbetext(other.fWerbetext)
{
    AdoptMembers(*this, {&fFormat, &fRechnungsabschluss, &fKundenbedingungen, &fWerbetext});
    AddMembers();
}

void CHBCIKontoauszugsAntwort::AddMembers()
{
    const int32_t version = GetSegmentVersion();
    AddMembersInOrder(*this, {&fFormat, &fZeitraum});
    if (version >= 5)
        AddMembersInOrder(*this, {&fErstellungsDatum, &fJahr, &fNummer});
    AddMembersInOrder(*this, {&fDaten, &fRechnungsabschluss, &fKundenbedingungen, &fWerbetext});
    if (version >= 2)
        AddMembersInOrder(*this, {&fIBAN, &fBIC, &fName1, &fName2, &fKontobezeichnung});
    AddElement(&fQuittungsCode);
}

int32_t CHBCIKontoauszugsAntwort::GetKontoauszugsformat() const
{
    return fFormat.GetValue();
}

void CHBCIKontoauszugsAntwort::GetInfoRechnungsabschluss(const unsigned char*& text, int32_t& length) const
{
    TextOfKontoauszug(fRechnungsabschluss, text, length);
}

void CHBCIKontoauszugsAntwort::GetInfoKundenbedingungen(const unsigned char*& text, int32_t& length) const
{
    TextOfKontoauszug(fKundenbedingungen, text, length);
}

void CHBCIKontoauszugsAntwort::GetWerbetext(const unsigned char*& text, int32_t& length) const
{
    TextOfKontoauszug(fWerbetext, text, length);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIKontoauszugsAntwort)

CHBCIKontoauszugsPdfAntwort::CHBCIKontoauszugsPdfAntwort(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseKontoauszugsAntwort(parent, kSegmentCode, segmentVersion, 1), fText256(this, kDE, kOptional, 0, 256)
{
    AddMembers();
}

CHBCIKontoauszugsPdfAntwort::CHBCIKontoauszugsPdfAntwort(const CHBCIKontoauszugsPdfAntwort& other)
    : CHBCIBaseKontoauszugsAntwort(other), fText256(other.fText256)
{
    fText256.SetParent(this);
    AddMembers();
}

void CHBCIKontoauszugsPdfAntwort::AddMembers()
{
    AddElement(&fDaten);
    if (GetSegmentVersion() >= 2)
        AddMembersInOrder(*this, {&fZeitraum, &fErstellungsDatum, &fJahr, &fNummer, &fIBAN, &fBIC, &fName1, &fName2,
                                  &fKontobezeichnung, &fText256});
    AddElement(&fQuittungsCode);
}

int32_t CHBCIKontoauszugsPdfAntwort::GetKontoauszugsformat() const
{
    return kPdfFormat;
}

void CHBCIKontoauszugsPdfAntwort::GetInfoRechnungsabschluss(const unsigned char*& text, int32_t& length) const
{
    text = nullptr;
    length = 0;
}

void CHBCIKontoauszugsPdfAntwort::GetInfoKundenbedingungen(const unsigned char*& text, int32_t& length) const
{
    text = nullptr;
    length = 0;
}

void CHBCIKontoauszugsPdfAntwort::GetWerbetext(const unsigned char*& text, int32_t& length) const
{
    text = nullptr;
    length = 0;
}

void CHBCIKontoauszugsPdfAntwort::Finish(CHBCIJob* job)
{
    CHBCIBaseKontoauszugsAntwort::Finish(job);
    const HBCISecByteBlock* daten = fDaten.GetBlock();
    if (job == nullptr || daten == nullptr || daten->empty())
        return;
    const auto* parameters = dynamic_cast<const CHBCIBPDKontoauszugsAbfragePdf*>(
        FindBPDParameter(*job, CStr255_AC(CHBCIKontoauszugsAbfragePdf::kSegmentCode)));
    if (parameters == nullptr || parameters->GetSegmentVersion() < GetSegmentVersion() || !parameters->IsBase64())
        return;
    TempHBCISecByteBlockStream decoded(static_cast<int32_t>(daten->size()), 1024);
    {
        CBase64DecoderStream decoder(decoded);
        decoder.Write(daten->data(), static_cast<int32_t>(daten->size()));
        decoder.Finish();
    }
    std::unique_ptr<HBCISecByteBlock> block(decoded.DetachSecByteBlock());
    if (block)
        fDaten.SetBlock(block.release());
    else
        fDaten.SetNotAvailable();
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIKontoauszugsPdfAntwort)

// ---- job parameters

CHBCIBPDBaseKontoauszugsAbfrage::CHBCIBPDBaseKontoauszugsAbfrage(CHBCIElement* parent, const char* segmentCode,
                                                                 int32_t segmentVersion, int32_t parameterCapacity)
    : CHBCIBPDDQuittierbarerAuftrag(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, true,
                                    parameterCapacity + 2),
      fNummerErlaubt(&fParameter, kGE, kMandatory),
      fDrittesKennzeichen(&fParameter, kGE, kMandatory)
{
    AddBaseParameterMembers();
}

CHBCIBPDBaseKontoauszugsAbfrage::CHBCIBPDBaseKontoauszugsAbfrage(const CHBCIBPDBaseKontoauszugsAbfrage& other)
    : CHBCIBPDDQuittierbarerAuftrag(other),
      fNummerErlaubt(other.fNummerErlaubt),
      fDrittesKennzeichen(other.fDrittesKennzeichen)
{
    fNummerErlaubt.SetParent(&fParameter);
    fDrittesKennzeichen.SetParent(&fParameter);
    AddBaseParameterMembers();
}

CHBCIBPDBaseKontoauszugsAbfrage::~CHBCIBPDBaseKontoauszugsAbfrage() = default;

void CHBCIBPDBaseKontoauszugsAbfrage::AddBaseParameterMembers()
{
    fParameter.AddElement(&fNummerErlaubt);
    fParameter.AddElement(&fQuittungErforderlich);
    fParameter.AddElement(&fDrittesKennzeichen);
}

bool CHBCIBPDBaseKontoauszugsAbfrage::IsNummerErlaubt() const
{
    return fNummerErlaubt.IsAvailable() && fNummerErlaubt.GetValue() == 'J';
}

CHBCIBPDKontoauszugsAbfrage::CHBCIBPDKontoauszugsAbfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDBaseKontoauszugsAbfrage(parent, kSegmentCode, segmentVersion, 1),
      fFormate(&fParameter, 1, 9, new CHBCINumber(nullptr, kGE, kOptional, 1, 1), 0)
{
    AddParameterMembers();
}

CHBCIBPDKontoauszugsAbfrage::CHBCIBPDKontoauszugsAbfrage(const CHBCIBPDKontoauszugsAbfrage& other)
    : CHBCIBPDBaseKontoauszugsAbfrage(other), fFormate(other.fFormate)
{
    fFormate.SetParent(&fParameter);
    AddParameterMembers();
}

void CHBCIBPDKontoauszugsAbfrage::AddParameterMembers()
{
    fParameter.AddElement(&fFormate);
}

int32_t CHBCIBPDKontoauszugsAbfrage::GetAnzahlKontoauszugsformate() const
{
    return fFormate.GetCount();
}

int32_t CHBCIBPDKontoauszugsAbfrage::GetKontoauszugsformatByIndex(int32_t index) const
{
    if (index < 1 || index > fFormate.GetCount())
        return CHBCINumber::kNotAvailable;
    return fFormate.At(index)->GetValue();
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDKontoauszugsAbfrage)

CHBCIBPDKontoauszugsAbfragePdf::CHBCIBPDKontoauszugsAbfragePdf(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDBaseKontoauszugsAbfrage(parent, kSegmentCode, segmentVersion, 1), fBase64(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDKontoauszugsAbfragePdf::CHBCIBPDKontoauszugsAbfragePdf(const CHBCIBPDKontoauszugsAbfragePdf& other)
    : CHBCIBPDBaseKontoauszugsAbfrage(other), fBase64(other.fBase64)
{
    fBase64.SetParent(&fParameter);
    AddParameterMembers();
}

void CHBCIBPDKontoauszugsAbfragePdf::AddParameterMembers()
{
    if (GetSegmentVersion() >= 2)
        fParameter.AddElement(&fBase64);
}

int32_t CHBCIBPDKontoauszugsAbfragePdf::GetAnzahlKontoauszugsformate() const
{
    return 1;
}

int32_t CHBCIBPDKontoauszugsAbfragePdf::GetKontoauszugsformatByIndex(int32_t index) const
{
    return index == 1 ? kPdfFormat : CHBCINumber::kNotAvailable;
}

bool CHBCIBPDKontoauszugsAbfragePdf::IsBase64() const
{
    return !fBase64.IsAvailable() || fBase64.GetValue() == 'J';
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDKontoauszugsAbfragePdf)

// ---- registration

void RegisterKontoauszugSegments()
{
    for (int32_t version : {5, 1, 2, 3, 4}) {
        RegisterSegment(CHBCIKontoauszugsAbfrage::kSegmentCode, version, 300, &CHBCIKontoauszugsAbfrage::Create);
        RegisterSegment(CHBCIKontoauszugsAntwort::kSegmentCode, version, 300, &CHBCIKontoauszugsAntwort::Create);
        RegisterSegment(CHBCIBPDKontoauszugsAbfrage::kSegmentCode, version, 300,
                        &CHBCIBPDKontoauszugsAbfrage::Create);
    }
    for (int32_t version : {2, 1}) {
        RegisterSegment(CHBCIKontoauszugsAbfragePdf::kSegmentCode, version, 300,
                        &CHBCIKontoauszugsAbfragePdf::Create);
        RegisterSegment(CHBCIKontoauszugsPdfAntwort::kSegmentCode, version, 300,
                        &CHBCIKontoauszugsPdfAntwort::Create);
        RegisterSegment(CHBCIBPDKontoauszugsAbfragePdf::kSegmentCode, version, 300,
                        &CHBCIBPDKontoauszugsAbfragePdf::Create);
    }
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCIKontoauszugsAbfrage::kSegmentCode),
                                        CHBCIBPDKontoauszugsAbfrage::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCIKontoauszugsAbfragePdf::kSegmentCode),
                                        CHBCIBPDKontoauszugsAbfragePdf::kSegmentCode);
}

// ---- entries

namespace {

template <class Order, class Fill>
void AddKontoauszugsAbfrage(CHBCIJob* job, void* refCon, const HBCIKontoArgs& konto, CHBCIAuftragsSegment* segment,
                            Fill&& fill)
{
    auto* order = AsOrderOfClass<Order>(segment);
    try {
        order->SetRefCon(refCon, true);
        FillEigenkonto(*job, order->fEigenkonto, konto, true);
        fill(*order);
    } catch (...) {
        delete order;
        throw;
    }
    job->AddAuftragsSegment(order);
}

void SetIfGiven(CHBCINumber& element, int32_t value)
{
    if (value != 0)
        element.SetValue(value);
}

// The outputs cleared first, then filled from the bank's parameter segment
// of `code` when it has one.
template <class Fill>
int32_t GetParameter(const char* name, int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                     const char* code, uint8_t* numberAllowed, uint8_t* yearAllowed, int16_t* formatCount,
                     Fill&& fill)
{
    if (numberAllowed != nullptr)
        *numberAllowed = 0;
    if (yearAllowed != nullptr)
        *yearAllowed = 0;
    if (formatCount != nullptr)
        *formatCount = 0;
    return RunKontoinformationEntry(name, [&] {
        const auto* parameters = dynamic_cast<const CHBCIBPDBaseKontoauszugsAbfrage*>(
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfall(
                country, CKreditinstitutsCode(ShortOrEmpty(bankCode)), hbciVersion, CStr255_AC(code)));
        if (parameters != nullptr)
            fill(*parameters);
    });
}

} // namespace

int32_t HBCIAddKontoauszugsAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                                   const unsigned char* bankCode, const unsigned char* subAccount, int32_t format,
                                   int32_t number, int32_t year)
{
    return RunKontoinformationEntry("VODARUR/UHBCIKontoauszug HBCIAddKontoauszugsAbfrage", [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        const HBCIKontoArgs konto{accountNumber, country, bankCode, subAccount};
        CHBCIAuftragsSegment* segment =
            HostKnowsIBANBIC(konto)
                ? job->NewAuftragsSegment(CStr255_AC(CHBCIKontoauszugsAbfrage::kSegmentCode))
                : NewAuftragsSegmentMaxVersion(*job, CHBCIKontoauszugsAbfrage::kSegmentCode, kMaxNationalVersion);
        AddKontoauszugsAbfrage<CHBCIKontoauszugsAbfrage>(job, refCon, konto, segment,
                                                         [&](CHBCIKontoauszugsAbfrage& order) {
                                                             SetIfGiven(order.fFormat, format);
                                                             SetIfGiven(order.fNummer, number);
                                                             SetIfGiven(order.fJahr, year);
                                                         });
    });
}

int32_t HBCIAddKontoauszugsAbfragePdf(CHBCIJob* job, void* refCon, const unsigned char* accountNumber,
                                      int32_t country, const unsigned char* bankCode,
                                      const unsigned char* subAccount, int32_t number, int32_t year)
{
    return RunKontoinformationEntry("VODARUR/UHBCIKontoauszug HBCIAddKontoauszugsAbfragePdf", [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        CHBCIAuftragsSegment* segment =
            job->NewAuftragsSegment(CStr255_AC(CHBCIKontoauszugsAbfragePdf::kSegmentCode));
        AddKontoauszugsAbfrage<CHBCIKontoauszugsAbfragePdf>(job, refCon,
                                                            {accountNumber, country, bankCode, subAccount}, segment,
                                                            [&](CHBCIKontoauszugsAbfragePdf& order) {
                                                                SetIfGiven(order.fNummer, number);
                                                                SetIfGiven(order.fJahr, year);
                                                            });
    });
}

int32_t HBCIGetKontoauszug(CHBCIJob* job, void* refCon, uint8_t external, int32_t index,
                           HBCIKontoauszugRecord* record)
{
    return RunKontoinformationEntry("VODARUR/UHBCIKontoauszug HBCIGetKontoauszug", [&]() -> int32_t {
        if (job == nullptr)
            ThrowACMemFullError();
        const auto* antwort =
            dynamic_cast<const CHBCIBaseKontoauszugsAntwort*>(job->FindAntwortForRefCon(refCon, external != 0, index));
        if (antwort == nullptr ||
            dynamic_cast<const CHBCIBaseKontoauszugsAbfrage*>(antwort->GetAuftragsSegment()) == nullptr)
            return kHBCIErrNoSuchAntwort;
        if (record == nullptr)
            ThrowACMemFullError();
        antwort->FillRecord(*record);
        return 0;
    });
}

int32_t HBCIGetKontoauszugsParameter(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                                     uint8_t* numberAllowed, uint8_t* yearAllowed, int16_t* formatCount,
                                     int16_t* formats)
{
    return GetParameter("VODARUR/UHBCIKontoauszug HBCIGetKontoauszugsParameter", hbciVersion, country, bankCode,
                        CHBCIBPDKontoauszugsAbfrage::kSegmentCode, numberAllowed, yearAllowed, formatCount,
                        [&](const CHBCIBPDBaseKontoauszugsAbfrage& parameters) {
                            const bool nummer = parameters.IsNummerErlaubt();
                            if (numberAllowed != nullptr)
                                *numberAllowed = nummer ? 1 : 0;
                            if (yearAllowed != nullptr)
                                *yearAllowed = nummer && parameters.GetSegmentVersion() > 2 ? 1 : 0;
                            int32_t count = parameters.GetAnzahlKontoauszugsformate();
                            if (count > kMaxReportedFormats)
                                count = kMaxReportedFormats;
                            for (int32_t i = 1; i <= count && formats != nullptr; ++i)
                                formats[i - 1] = static_cast<int16_t>(parameters.GetKontoauszugsformatByIndex(i));
                            if (formatCount != nullptr)
                                *formatCount = static_cast<int16_t>(count);
                        });
}

int32_t HBCIGetKontoauszugsParameterPdf(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                                        uint8_t* numberAllowed, uint8_t* yearAllowed, int16_t* formatCount,
                                        int16_t* formats)
{
    return GetParameter("VODARUR/UHBCIKontoauszug HBCIGetKontoauszugsParameterPdf", hbciVersion, country, bankCode,
                        CHBCIBPDKontoauszugsAbfragePdf::kSegmentCode, numberAllowed, yearAllowed, formatCount,
                        [&](const CHBCIBPDBaseKontoauszugsAbfrage& parameters) {
                            const bool nummer = parameters.IsNummerErlaubt();
                            if (numberAllowed != nullptr)
                                *numberAllowed = nummer ? 1 : 0;
                            if (yearAllowed != nullptr)
                                *yearAllowed = nummer ? 1 : 0;
                            if (formats != nullptr)
                                formats[0] = kPdfFormat;
                            if (formatCount != nullptr)
                                *formatCount = 1;
                        });
}
