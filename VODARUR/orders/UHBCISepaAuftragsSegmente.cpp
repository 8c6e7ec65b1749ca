/*
 * Implements the order segments that carry a pain message, in one family for a single transaction
 * and one for several. PrepareFromBPD takes the descriptor and the structured-reference flag from
 * a parameter segment; the message itself is built in Prepare for single orders and in
 * BuildSammlerData for collective ones, and both then clear the pending flag of fPainMessage. A
 * collective order takes account, currency and booking wish from its first item and compares later
 * candidates with that item. The two bases do not register their elements: the variant
 * constructors do so through AddSepaMembers.
 */
#include "UHBCISepaAuftragsSegmente.h"

#include "CHBCIBPDListElementList.h"
#include "CHBCIUser.h"
#include "CException_AC.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

namespace {

// No usable bank parameters, or no pain format of the order's kind.
constexpr int32_t kKeineSepaParameter = -32503;

// Null when the store knows no parameter code for the order; both callers test for that before
// they create a segment.
const char* ParameterCodeOf(const CStr255_AC& orderCode)
{
    return CHBCIBPDListElementList::GetInstance().GetParameterCode(orderCode);
}

// The structured-reference flag and the descriptor from the parameters.
void TakeFromBPD(CHBCIJob* job, const CHBCISegment& segment, CHBCISepaData& data)
{
    // A missing job is an error, while a job without bank parameters is a normal case that leaves
    // `data` as it was.
    if (job == nullptr)
        ThrowACMemFullError();
    if (!job->UsesBankParameters())
        return;
    // This reference must live to the end of the function, because `format` is a plain pointer
    // obtained from the parameter segment.
    const CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> parameter =
        HBCIFindOrMakeSepaParameter(*job, segment.GetSegmentCode(), segment.GetSegmentVersion());
    const CHBCIText* format = parameter->GetPainFormat();
    // Tested before the first write to `data`, so a parameter without a fitting format changes
    // neither the descriptor nor the flag.
    if (format == nullptr)
        ThrowACError(kKeineSepaParameter);
    data.SetPainDescriptor(*format);
    data.fStructuredReferenceAllowed = parameter->IsStrukturierterVerwendungszweckErlaubt();
}

// The fit check and the takeover both read the currency here, so an item is compared by the same
// field that the control sum later shows.
CStr255_AC CurrencyOf(const CHBCIInternSepaTransfer& item)
{
    return item.fBetrag.fWaehrung.GetValue();
}

} // namespace

CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> HBCIFindOrMakeSepaParameter(CHBCIJob& job, const CStr255_AC& orderCode,
                                                                          int32_t segmentVersion)
{
    // Without a user the search still runs, with country 0 and bank code "0".
    int32_t country = 0;
    CKreditinstitutsCode bankCode("0");
    if (const CHBCIUser* user = job.GetUser()) {
        country = user->GetCountryCode();
        bankCode = user->GetBankCode();
    }
    auto& store = CHBCIBPDListElementList::GetInstance();
    CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> parameter(
        store.FindGeschaeftsVorfallForJobVersion(country, bankCode, job.GetHBCIVersion(), orderCode, segmentVersion));
    // The bank's own parameters win; a segment is made from the registry only when this search
    // finds nothing.
    if (parameter)
        return parameter;
    const char* parameterCode = ParameterCodeOf(orderCode);
    CRefCountingPtr_AC<CHBCISegment> made(
        parameterCode != nullptr ? CreateRegisteredSegment(parameterCode, segmentVersion, &job) : nullptr);
    // One test covers three cases: no parameter code, no segment made, or a segment of a class
    // that is no parameter segment. Each leaves `vorfall` null and ends in the same error.
    auto* vorfall = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(made.Get());
    if (vorfall == nullptr)
        ThrowACError(kKeineSepaParameter);
    // Only to reach the bank's HISPAS: the entry does not hold the segment.
    vorfall->SetOwner(store.FindBank(country, bankCode, job.GetHBCIVersion()));
    return CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall>(vorfall);
}

// Works without job and bank: a parameter segment is made with no parent, asked for its default
// and released on return. The text is handed over as a separate owned object, so it outlives that
// segment. A registered class that is no parameter segment also gives null.
std::unique_ptr<CHBCIText> HBCIGetSepaPainSchemaFile(const CStr255_AC& orderCode, int32_t segmentVersion)
{
    const char* parameterCode = ParameterCodeOf(orderCode);
    if (parameterCode == nullptr)
        return nullptr;
    CRefCountingPtr_AC<CHBCISegment> made(CreateRegisteredSegment(parameterCode, segmentVersion, nullptr));
    const auto* vorfall = dynamic_cast<const CHBCIBPDGeschaeftsVorfall*>(made.Get());
    return vorfall != nullptr ? vorfall->GetDefaultSchemaFile() : nullptr;
}

// ---- single orders

CHBCISepaEinzelAuftrag::CHBCISepaEinzelAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status,
                                               const char* segmentCode, int32_t segmentVersion,
                                               int32_t memberCapacity)
    : CHBCIAuftragsSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity),
      CHBCISepaDataWithList(this, kHBCISepaKontoForm)
{
}

// The data block is copied with `this` as its owner, so that it belongs to the new segment and not
// to the source. Elements are not registered here; the copy constructor of the variant does that.
CHBCISepaEinzelAuftrag::CHBCISepaEinzelAuftrag(const CHBCISepaEinzelAuftrag& other)
    : CHBCIAuftragsSegment(other), CHBCISepaDataWithList(other, this)
{
}

CHBCISepaEinzelAuftrag::~CHBCISepaEinzelAuftrag() = default;

// The order of these calls is the order of the elements in the segment. Each call passes the
// address of a member of this object, which is why a copy has to run it again for itself.
void CHBCISepaEinzelAuftrag::AddSepaMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fPainDescriptor);
    AddElement(&fPainMessage);
}

int32_t CHBCISepaEinzelAuftrag::GetApproxDataSize() const
{
    // Once prepared, the message is part of the elements and must not be counted a second time as
    // an estimate. With 100 for the elements, 800 for the SEPA estimate and two orders of 150
    // each, the result is 1200 before preparation; afterwards the inherited size stands alone.
    const int32_t own = CHBCIAuftragsSegment::GetApproxDataSize();
    if (IsPrepared())
        return own;
    int32_t size = GetSepaDataSize() + own;
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i)
        size += GetAuftragsList().At(i)->GetApproxDataSize();
    return size;
}

bool CHBCISepaEinzelAuftrag::IsValid(bool checkFlag)
{
    bool valid = CheckPainDocument();
    // The call stands to the left of `&&` so that it runs even after an earlier failure; with the
    // operands swapped, the first invalid order would keep the later ones from being checked. The
    // inherited check below is placed first for the same reason.
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i)
        valid = GetAuftragsList().At(i)->IsValid(checkFlag) && valid;
    return CHBCIAuftragsSegment::IsValid(checkFlag) && valid;
}

void CHBCISepaEinzelAuftrag::Prepare()
{
    // The message has to exist before the inherited preparation runs. The flag is cleared only
    // after a successful build, so an exception leaves it set and the next call tries again, while
    // a repeated call after success keeps the message already built.
    if (fPainMessage.IsPending()) {
        CreatePainDocument();
        fPainMessage.SetPending(false);
    }
    CHBCIAuftragsSegment::Prepare();
}

std::unique_ptr<CHBCIText> CHBCISepaEinzelAuftrag::GetPainSchemaFile() const
{
    return HBCIGetSepaPainSchemaFile(GetSegmentCode(), GetSegmentVersion());
}

void CHBCISepaEinzelAuftrag::PrepareFromBPD(CHBCIJob* job)
{
    TakeFromBPD(job, *this, *this);
}

void CHBCISepaEinzelAuftrag::SetSepaTransfer(CHBCIInternSepaTransfer* item)
{
    // Held while the list lets go, in case the item is already the one.
    const CRefCountingPtr_AC<CHBCIAuftragsSegment> keep(item);
    GetAuftragsList().FreeAll();
    if (item != nullptr)
        GetAuftragsList().Add(item);
}

// Each variant adds the members of its base; `extra` is how many members
// the base has besides those the caller asks room for.
#define HBCI_DEFINE_SEPA_VARIANT(Class, Base, extra)                                                             \
    Class::Class(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,             \
                 int32_t segmentVersion, int32_t memberCapacity)                                                 \
        : Base(parent, elementType, status, segmentCode, segmentVersion, memberCapacity + (extra))               \
    {                                                                                                            \
        AddSepaMembers();                                                                                        \
    }                                                                                                            \
    Class::Class(const Class& other) : Base(other)                                                               \
    {                                                                                                            \
        AddSepaMembers();                                                                                        \
    }                                                                                                            \
    Class::~Class() = default;

// The 3 equals the number of AddElement calls in CHBCISepaEinzelAuftrag::AddSepaMembers; an order
// class that passes capacity 0 thus gets room for 3. Change both together.
HBCI_DEFINE_SEPA_VARIANT(CHBCISepaEinzelAuftragUeberweisung, CHBCISepaEinzelAuftrag, 3)
HBCI_DEFINE_SEPA_VARIANT(CHBCISepaEinzelAuftragLastschrift, CHBCISepaEinzelAuftrag, 3)

// ---- collective orders

CHBCISepaSammelAuftrag::CHBCISepaSammelAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status,
                                               const char* segmentCode, int32_t segmentVersion,
                                               int32_t memberCapacity)
    : CHBCISammlerAuftrag(parent, elementType, status, segmentCode, segmentVersion, memberCapacity),
      CHBCISepaData(this, kHBCISepaKontoForm),
      fKontrollsumme(this, kDEG, kOptional),
      fEinzelbuchungGewuenscht(this, kDE, kOptional)
{
}

// The copied elements get the new segment as parent here and are registered afterwards by the copy
// constructor of the variant.
CHBCISepaSammelAuftrag::CHBCISepaSammelAuftrag(const CHBCISepaSammelAuftrag& other)
    : CHBCISammlerAuftrag(other),
      CHBCISepaData(other, this),
      fKontrollsumme(other.fKontrollsumme),
      fEinzelbuchungGewuenscht(other.fEinzelbuchungGewuenscht)
{
    fKontrollsumme.SetParent(this);
    fEinzelbuchungGewuenscht.SetParent(this);
}

CHBCISepaSammelAuftrag::~CHBCISepaSammelAuftrag() = default;

void CHBCISepaSammelAuftrag::AddSepaMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fKontrollsumme);
    AddElement(&fEinzelbuchungGewuenscht);
    AddElement(&fPainDescriptor);
    AddElement(&fPainMessage);
}

bool CHBCISepaSammelAuftrag::IsValid(bool checkFlag)
{
    // Stored first so that a failing collector check does not skip the check of the pain document.
    const bool collector = CHBCISammlerAuftrag::IsValid(checkFlag);
    return CheckPainDocument() && collector;
}

void CHBCISepaSammelAuftrag::BuildSammlerData()
{
    // Only the amount is written here; the currency of the control sum was set from the first item
    // in TakeOverFromSepaTransfer.
    fKontrollsumme.fWert.SetValue(GetKontrollsumme());
    CreatePainDocument();
    fPainMessage.SetPending(false);
}

int32_t CHBCISepaSammelAuftrag::GetHeaderTrailerSize() const
{
    return GetSepaDataSize();
}

CStr255_AC CHBCISepaSammelAuftrag::GetReferenzNummer()
{
    return GetMsgId();
}

void CHBCISepaSammelAuftrag::InitFromEinzelPosten(CHBCIJob* job, CHBCIAuftragsSegment* firstItem)
{
    TakeOverFromSepaTransfer(job, firstItem);
}

bool CHBCISepaSammelAuftrag::CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const
{
    return FitsSepaTransfer(item);
}

std::unique_ptr<CHBCIText> CHBCISepaSammelAuftrag::GetPainSchemaFile() const
{
    return HBCIGetSepaPainSchemaFile(GetSegmentCode(), GetSegmentVersion());
}

bool CHBCISepaSammelAuftrag::FitsSepaTransfer(const CHBCIAuftragsSegment* item) const
{
    // The item is not even looked at here, so its class does not matter yet;
    // TakeOverFromSepaTransfer is where an unsuitable first item fails.
    if (GetEinzelPostenCount() == 0)
        return true;
    const auto* candidate = dynamic_cast<const CHBCIInternSepaTransfer*>(item);
    // Comparing with item 1 is enough: the tests are equalities, so items that each match the
    // first also match one another.
    const auto* first = dynamic_cast<const CHBCIInternSepaTransfer*>(GetEinzelPostenAt(1));
    if (candidate == nullptr || first == nullptr)
        return false;
    // A missing wish is a state of its own: missing against 'N' is refused, although neither asks
    // for single booking. When both are present, only 'J' or not 'J' counts.
    const bool candidateWish = candidate->fEinzelbuchung.IsAvailable();
    if (candidateWish != first->fEinzelbuchung.IsAvailable())
        return false;
    if (candidateWish &&
        (candidate->fEinzelbuchung.GetValue() == 'J') != (first->fEinzelbuchung.GetValue() == 'J'))
        return false;
    if (candidate->fAusfuehrungsDatum.GetLong() != first->fAusfuehrungsDatum.GetLong() ||
        CurrencyOf(*candidate) != CurrencyOf(*first))
        return false;
    // All six fields must agree. An account with an IBAN therefore does not match the same
    // national account given without one.
    const TKontoverbindungRec a = candidate->fEigenkonto.GetKontoData();
    const TKontoverbindungRec b = first->fEigenkonto.GetKontoData();
    return a.iban == b.iban && a.bic == b.bic && a.kontonummer == b.kontonummer &&
           a.unterkontomerkmal == b.unterkontomerkmal && a.laenderkennzeichen == b.laenderkennzeichen &&
           a.bankleitzahl == b.bankleitzahl;
}

void CHBCISepaSammelAuftrag::TakeOverFromSepaTransfer(CHBCIJob* job, CHBCIAuftragsSegment* item)
{
    // A null item fails here as well, and before anything in this segment has been changed.
    const auto* first = dynamic_cast<const CHBCIInternSepaTransfer*>(item);
    if (first == nullptr)
        ThrowACMemFullError();
    SetRefCon(this, false);
    fEigenkonto.ApplyKontonummerErlaubt(job);
    fEigenkonto.SetKontoData(first->fEigenkonto.GetKontoData());
    fKontrollsumme.fWaehrung.SetValue(CurrencyOf(*first).Pascal());
    // A missing wish leaves the element untouched; a present one is reduced to 'J' or 'N', so any
    // value other than 'J' becomes 'N'.
    if (first->fEinzelbuchung.IsAvailable())
        fEinzelbuchungGewuenscht.SetValue(first->fEinzelbuchung.GetValue() == 'J' ? 'J' : 'N');
}

DMYLong CHBCISepaSammelAuftrag::GetAusfuehrungsdatum() const
{
    const auto* first = dynamic_cast<const CHBCIInternSepaTransfer*>(GetEinzelPostenAt(1));
    return first != nullptr ? DMYLong(first->fAusfuehrungsDatum.GetLong()) : DMYLong(0);
}

void CHBCISepaSammelAuftrag::PrepareFromBPD(CHBCIJob* job)
{
    // The segment is passed twice in two roles: as the source of code and version, and as the data
    // block that receives the result.
    TakeFromBPD(job, *this, *this);
}

// Five elements are registered by the collective AddSepaMembers, hence 5 here instead of 3.
HBCI_DEFINE_SEPA_VARIANT(CHBCISepaSammelAuftragUeberweisung, CHBCISepaSammelAuftrag, 5)
HBCI_DEFINE_SEPA_VARIANT(CHBCISepaSammelAuftragLastschrift, CHBCISepaSammelAuftrag, 5)
