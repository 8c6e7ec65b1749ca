/*
 * Builds the SEPA account queries, reads the camt documents in their answers and evaluates the
 * bank parameters that list the accepted formats. An entry function has the job make an order,
 * fills in its fields and account, copies the bank's camt format names into it with FillFormate
 * and hands it to the job. On the way back, AddBookedItems and AddPendingItems pass the documents
 * of an answer to a reader chosen by the answer's format name. That reader comes from a factory
 * shared by the whole program, which has to be installed before answers are read. The segments and
 * the mapping from query to parameter code must be registered before an order is built.
 */
#include "UHBCISepaKontoabfrage.h"

#include <utility>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCIKontoinformationVisitor.h"
#include "CHBCIUser.h"
#include "HBCIKontoinformationSegments.h"
#include "UHBCIKernel.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

constexpr const char* kUnit = "VODARUR/UHBCISepaKontoabfrage";
constexpr int32_t kHBCIVersion300SepaKontoabfrage = 300;
constexpr int32_t kMaxFormate = 99;
constexpr int32_t kMaxFormatLength = 256;
// Thrown by FillFormate when the order code has no parameter code, or when the parameter segment
// is missing from the registry or is not a SEPA query segment.
constexpr int32_t kErrNotOffered = -32503;

// Null until SetHBCICamtDocumentReaderFactory installs one. While it is null,
// NewCamtDocumentReader returns null for every format and ReadDocuments throws.
HBCICamtDocumentReaderFactory gReaderFactory = nullptr;

std::string_view TextOfSepaKontoabfrage(const CHBCIText& text)
{
    // The view does not own the bytes, so it is valid only while the text element lives and keeps
    // its value.
    return {reinterpret_cast<const char*>(text.GetData()), static_cast<std::size_t>(text.GetLength())};
}

bool IsCamtFormat(std::string_view format)
{
    // This is a substring test: a name with further text before or after the version part matches
    // too, and an empty name fails unless the version part is itself empty.
    return format.find(kHBCICamtFormatVersion) != std::string_view::npos;
}

} // namespace

HBCICamtDocumentReaderFactory SetHBCICamtDocumentReaderFactory(HBCICamtDocumentReaderFactory factory)
{
    // Returns the factory that was installed before, so a caller can put it back later. Passing
    // null removes the current one.
    return std::exchange(gReaderFactory, factory);
}

std::unique_ptr<CHBCICamtDocumentReader> NewCamtDocumentReader(std::string_view formatName,
                                                               CHBCIBookingDaysCreator& creator)
{
    // The format is checked before the factory is called, so a factory sees only names that pass
    // IsCamtFormat. Callers must expect null.
    if (!IsCamtFormat(formatName) || gReaderFactory == nullptr)
        return nullptr;
    return gReaderFactory(formatName, creator);
}

// ---- queries

CHBCIBaseSepaKontoabfrage::CHBCIBaseSepaKontoabfrage(CHBCIElement* parent, const char* segmentCode,
                                                     int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                          memberCapacity + 3),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm),
      fFormate(this, kDEG, kOptional, 0, kMaxFormate, new CHBCIText(nullptr, kGE, kOptional, 1, kMaxFormatLength), 0),
      fAlleKonten(this, kDE, kMandatory, 'N')
{
}

CHBCIBaseSepaKontoabfrage::CHBCIBaseSepaKontoabfrage(const CHBCIBaseSepaKontoabfrage& other)
    : CHBCIAufsetzSegment(other),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      fFormate(other.fFormate),
      fAlleKonten(other.fAlleKonten)
{
    // Ordering the members is left to the subclass, because one query has date fields after these
    // and the other has none. The account element is handled by its own base class, which gets
    // this copy as its second argument.
    AdoptMembers(*this, {&fFormate, &fAlleKonten});
}

CHBCIBaseSepaKontoabfrage::~CHBCIBaseSepaKontoabfrage() = default;

// Fills the format list in three steps: find the parameter segment for this order's code and
// version, take the camt names from it, and append one list entry per name. If the bank lists
// three formats and two of them are camt, the query gets two entries. Entries are appended without
// clearing the list, so call it once per order.
void CHBCIBaseSepaKontoabfrage::FillFormate(CHBCIJob& job)
{
    const CHBCIUser* user = job.GetUser();
    // Without a user there is no bank to look up; bank stays null and the method continues with a
    // substitute segment instead of failing.
    const CHBCIBPDListElement* bank =
        user == nullptr ? nullptr
                        : CHBCIBPDListElementList::GetInstance().FindBank(user->GetCountryCode(), user->GetBankCode(),
                                                                         job.GetHBCIVersion());
    const char* parameterCode = CHBCIBPDListElementList::GetInstance().GetParameterCode(GetSegmentCode());
    if (parameterCode == nullptr)
        ThrowACError(kErrNotOffered);
    // The version must be that of the query itself, so that the formats come from the parameters
    // announced for this version of the order.
    const CHBCIBPDGeschaeftsVorfall* parameter =
        bank == nullptr ? nullptr
                        : bank->FindGeschaeftsVorfallVersion(CStr255_AC(std::string_view(parameterCode)),
                                                             GetSegmentVersion());
    // Without the bank's parameters a fresh one stands in: it offers no
    // format, so the query goes out with an empty list.
    CRefCountingPtr_AC<CHBCISegment> temporary;
    if (parameter == nullptr) {
        // The pointer is declared outside this block because parameter refers to the same object.
        // It has to keep the segment alive until the formats have been copied below.
        temporary = CRefCountingPtr_AC<CHBCISegment>(
            CreateRegisteredSegment(parameterCode, GetSegmentVersion(), nullptr));
        parameter = dynamic_cast<const CHBCIBPDGeschaeftsVorfall*>(temporary.Get());
        if (parameter == nullptr)
            ThrowACError(kErrNotOffered);
    }
    // The lookup returns only the general parameter type. A segment of another kind has no format
    // list and is refused here.
    const auto* camt = dynamic_cast<const CHBCIBPDBaseSepaKontoabfrage*>(parameter);
    if (camt == nullptr)
        ThrowACError(kErrNotOffered);
    std::vector<CStr255_AC> formats;
    camt->CopySupportedFormats(formats);
    for (const CStr255_AC& format : formats) {
        // The entry comes from the prototype given to fFormate in the constructor, so it has the
        // same limits of 1 to 256 characters.
        CHBCIText* entry = fFormate.GetList().NewFromPrototype();
        entry->SetValue(format.Pascal());
        fFormate.GetList().AddMember(entry);
    }
}

// The 2 stands for the two dates; the base class adds 3 for account, formats and the all-accounts
// flag, which makes 5, as many as are added below.
CHBCISepaKontoabfrageZeitraum::CHBCISepaKontoabfrageZeitraum(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseSepaKontoabfrage(parent, kSegmentCode, segmentVersion, 2),
      fVonDatum(this, kDE, kOptional),
      fBisDatum(this, kDE, kOptional)
{
    // The order in this list is the order of the fields in the segment, so the copy constructor
    // has to use the same one.
    AddMembersInOrder(*this, {&fEigenkonto, &fFormate, &fAlleKonten, &fVonDatum, &fBisDatum});
    // Comes last so that the continuation elements follow the query's own fields.
    AddAufsetzElements();
}

CHBCISepaKontoabfrageZeitraum::CHBCISepaKontoabfrageZeitraum(const CHBCISepaKontoabfrageZeitraum& other)
    : CHBCIBaseSepaKontoabfrage(other), fVonDatum(other.fVonDatum), fBisDatum(other.fBisDatum)
{
    // The dates are adopted here because the base copy constructor knows only its own members. The
    // whole list is then built anew with pointers to this copy's elements.
    AdoptMembers(*this, {&fVonDatum, &fBisDatum});
    AddMembersInOrder(*this, {&fEigenkonto, &fFormate, &fAlleKonten, &fVonDatum, &fBisDatum});
    AddAufsetzElements();
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCISepaKontoabfrageZeitraum)

void CHBCISepaKontoabfrageZeitraum::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitSepaKontoabfrageZeitraum(*this);
}

CHBCISepaKontoabfrageNeue::CHBCISepaKontoabfrageNeue(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseSepaKontoabfrage(parent, kSegmentCode, segmentVersion, 0)
{
    // With no date fields the list ends after the all-accounts flag: 0 own members plus the 3 of
    // the base class.
    AddMembersInOrder(*this, {&fEigenkonto, &fFormate, &fAlleKonten});
    AddAufsetzElements();
}

CHBCISepaKontoabfrageNeue::CHBCISepaKontoabfrageNeue(const CHBCISepaKontoabfrageNeue& other)
    : CHBCIBaseSepaKontoabfrage(other)
{
    // No AdoptMembers call is needed, as this class adds no elements of its own and the base
    // classes have dealt with theirs.
    AddMembersInOrder(*this, {&fEigenkonto, &fFormate, &fAlleKonten});
    AddAufsetzElements();
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCISepaKontoabfrageNeue)

void CHBCISepaKontoabfrageNeue::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitSepaKontoabfrageNeue(*this);
}

// ---- answers

CHBCIBaseAntwortSepaKontoabfrage::CHBCIBaseAntwortSepaKontoabfrage(CHBCIElement* parent, const char* segmentCode,
                                                                   int32_t segmentVersion)
    : CHBCIAntwortBookingItemKontoabfrage(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 4),
      CHBCISegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm),
      fFormat(this, kDE, kMandatory, 1, kMaxFormatLength),
      fGebucht(this, kDEG, kMandatory, 0, kHBCIUnboundedCount,
               new CHBCIBinaryElement(nullptr, kGE, kOptional, 0, kHBCIUnboundedCount), 0),
      fNichtGebucht(this, kDE, kOptional, 0, kHBCIUnboundedCount)
{
    // These four members match the capacity of 4 passed to the base class; adding a field means
    // raising that number as well.
    AddMembersInOrder(*this, {&fKonto, &fFormat, &fGebucht, &fNichtGebucht});
}

// Copies the data centre code along with the elements, so a copy of an answer that has already
// looked it up does not repeat the lookup.
CHBCIBaseAntwortSepaKontoabfrage::CHBCIBaseAntwortSepaKontoabfrage(const CHBCIBaseAntwortSepaKontoabfrage& other)
    : CHBCIAntwortBookingItemKontoabfrage(other),
      CHBCISegmentEigenkontoInternational(other, this),
      fFormat(other.fFormat),
      fGebucht(other.fGebucht),
      fNichtGebucht(other.fNichtGebucht),
      fDataCentre(other.fDataCentre)
{
    AdoptMembers(*this, {&fFormat, &fGebucht, &fNichtGebucht});
    AddMembersInOrder(*this, {&fKonto, &fFormat, &fGebucht, &fNichtGebucht});
}

CHBCIBaseAntwortSepaKontoabfrage::~CHBCIBaseAntwortSepaKontoabfrage() = default;

// Reads the documents in the given order with a single reader, which adds its results to accounts.
// The reader is chosen by the format name in the answer, not by the formats the query asked for.
void CHBCIBaseAntwortSepaKontoabfrage::ReadDocuments(std::span<const CHBCIBinaryElement* const> documents,
                                                     CHBCIBookingItemsList& accounts,
                                                     CHBCIBookingDaysCreator& creator)
{
    const std::unique_ptr<CHBCICamtDocumentReader> reader = NewCamtDocumentReader(TextOfSepaKontoabfrage(fFormat), creator);
    // Reached for a format that is not camt, for a missing factory and for a factory that returns
    // null. The check comes before the loop, so it throws even when there are no documents.
    if (!reader)
        ThrowACMemFullError();
    for (const CHBCIBinaryElement* document : documents) {
        const HBCISecByteBlock* block = document->GetBlock();
        // An element without a block is passed on as an empty span, not skipped, so the reader has
        // to cope with zero bytes.
        const std::span<const uint8_t> bytes =
            block != nullptr ? std::span<const uint8_t>(block->data(), block->size()) : std::span<const uint8_t>();
        reader->ReadDocument(*this, bytes, accounts);
    }
}

void CHBCIBaseAntwortSepaKontoabfrage::AddBookedItems(CHBCIBookingItemsList& accounts,
                                                      CHBCIBookingDaysCreator& creator)
{
    std::vector<const CHBCIBinaryElement*> documents;
    // The list counts from 1, so the loop includes GetCount(): with two documents it takes At(1)
    // and At(2).
    for (int32_t index = 1; index <= fGebucht.GetList().GetCount(); ++index)
        documents.push_back(fGebucht.GetList().At(index));
    // All booked documents go into one call, so that the same reader sees them one after the
    // other.
    ReadDocuments(documents, accounts, creator);
}

void CHBCIBaseAntwortSepaKontoabfrage::AddPendingItems(CHBCIBookingItemsList& accounts,
                                                       CHBCIBookingDaysCreator& creator)
{
    // Pending items are optional. Returning here, before a reader is requested, means that an
    // answer without them does not fail over its format.
    if (!fNichtGebucht.IsAvailable())
        return;
    const CHBCIBinaryElement* document = &fNichtGebucht;
    // The span covers just the local pointer, a list of length 1, and is used only during this
    // call.
    ReadDocuments(std::span<const CHBCIBinaryElement* const>(&document, 1), accounts, creator);
}

// Looks up the code on the first call and keeps it in fDataCentre, where a negative value means
// not yet looked up.
int16_t CHBCIBaseAntwortSepaKontoabfrage::GetDataCentreCode()
{
    if (fDataCentre >= 0)
        return static_cast<int16_t>(fDataCentre);
    // Set to 0 before anything is tried, so a missing user, generic items or a failed lookup also
    // count as settled. Later calls then return 0 without asking again.
    fDataCentre = 0;
    const CHBCIJob* job = GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    if (!UsesGenericItems() && user != nullptr) {
        int32_t code = 0;
        // A return value of 0 means success; only then is the code taken over.
        if (HBCIGetBankDataCentre(user->GetCountryCode(), user->GetBankCode().Pascal(), code) == 0)
            fDataCentre = code;
    }
    return static_cast<int16_t>(fDataCentre);
}

CHBCIAntwortSepaKontoabfrageZeitraum::CHBCIAntwortSepaKontoabfrageZeitraum(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIBaseAntwortSepaKontoabfrage(parent, kSegmentCode, segmentVersion)
{
}

CHBCIAntwortSepaKontoabfrageZeitraum::CHBCIAntwortSepaKontoabfrageZeitraum(
    const CHBCIAntwortSepaKontoabfrageZeitraum& other) = default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIAntwortSepaKontoabfrageZeitraum)

CHBCIAntwortSepaKontoabfrageNeue::CHBCIAntwortSepaKontoabfrageNeue(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseAntwortSepaKontoabfrage(parent, kSegmentCode, segmentVersion)
{
}

CHBCIAntwortSepaKontoabfrageNeue::CHBCIAntwortSepaKontoabfrageNeue(const CHBCIAntwortSepaKontoabfrageNeue& other) =
    default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIAntwortSepaKontoabfrageNeue)

// ---- bank parameters

CHBCIBPDBaseSepaKontoabfrage::CHBCIBPDBaseSepaKontoabfrage(CHBCIElement* parent, const char* segmentCode,
                                                           int32_t segmentVersion)
    : CHBCIBPDBaseKontoabfrage(parent, segmentCode, segmentVersion,
                               {.withSicherheitsklasse = true, .withAlleKonten = true}, 1),
      fFormate(&fParameter, kMaxFormate)
{
    fParameter.AddElement(&fFormate);
}

CHBCIBPDBaseSepaKontoabfrage::CHBCIBPDBaseSepaKontoabfrage(const CHBCIBPDBaseSepaKontoabfrage& other)
    : CHBCIBPDBaseKontoabfrage(other), fFormate(other.fFormate)
{
    // Both calls are needed: the list gets this copy's group as its parent, and the group gets
    // this copy's list as an element.
    fFormate.SetParent(&fParameter);
    fParameter.AddElement(&fFormate);
}

CHBCIBPDBaseSepaKontoabfrage::~CHBCIBPDBaseSepaKontoabfrage() = default;

// Appends the bank's camt formats to target in the order the bank lists them. Other formats are
// left out, and what target already holds is kept.
void CHBCIBPDBaseSepaKontoabfrage::CopySupportedFormats(std::vector<CStr255_AC>& target) const
{
    for (int32_t index = 1; index <= fFormate.GetCount(); ++index) {
        const CHBCIText* format = fFormate.At(index);
        if (format != nullptr && IsCamtFormat(TextOfSepaKontoabfrage(*format)))
            target.push_back(format->GetValue());
    }
}

// Returns the first camt format in the bank's list, or null if there is none. The element still
// belongs to this segment, so the pointer must not outlive it.
const CHBCIText* CHBCIBPDBaseSepaKontoabfrage::GetSupportedFormat() const
{
    for (int32_t index = 1; index <= fFormate.GetCount(); ++index) {
        const CHBCIText* format = fFormate.At(index);
        if (format != nullptr && IsCamtFormat(TextOfSepaKontoabfrage(*format)))
            return format;
    }
    return nullptr;
}

std::unique_ptr<CHBCIText> CHBCIBPDBaseSepaKontoabfrage::NewDefaultFormat()
{
    // The element has no parent yet and belongs to the caller.
    return std::make_unique<CHBCIText>(nullptr, kGE, kOptional, 1, kMaxFormatLength, "camt.052.001.02");
}

CHBCIBPDSepaKontoabfrageZeitraum::CHBCIBPDSepaKontoabfrageZeitraum(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDBaseSepaKontoabfrage(parent, kSegmentCode, segmentVersion)
{
}

CHBCIBPDSepaKontoabfrageZeitraum::CHBCIBPDSepaKontoabfrageZeitraum(const CHBCIBPDSepaKontoabfrageZeitraum& other) =
    default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDSepaKontoabfrageZeitraum)

CHBCIBPDSepaKontoabfrageNeue::CHBCIBPDSepaKontoabfrageNeue(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDBaseSepaKontoabfrage(parent, kSegmentCode, segmentVersion)
{
}

CHBCIBPDSepaKontoabfrageNeue::CHBCIBPDSepaKontoabfrageNeue(const CHBCIBPDSepaKontoabfrageNeue& other) = default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDSepaKontoabfrageNeue)

// ---- registration

void RegisterSepaKontoabfrageSegments()
{
    // Each of the two queries needs three registrations: order, answer and bank parameters.
    // FillFormate also relies on the last kind when it creates a substitute segment.
    RegisterSegment(CHBCISepaKontoabfrageZeitraum::kSegmentCode, 1, kHBCIVersion300SepaKontoabfrage,
                    &CHBCISepaKontoabfrageZeitraum::Create);
    RegisterSegment(CHBCIAntwortSepaKontoabfrageZeitraum::kSegmentCode, 1, kHBCIVersion300SepaKontoabfrage,
                    &CHBCIAntwortSepaKontoabfrageZeitraum::Create);
    RegisterSegment(CHBCIBPDSepaKontoabfrageZeitraum::kSegmentCode, 1, kHBCIVersion300SepaKontoabfrage,
                    &CHBCIBPDSepaKontoabfrageZeitraum::Create);
    RegisterSegment(CHBCISepaKontoabfrageNeue::kSegmentCode, 1, kHBCIVersion300SepaKontoabfrage, &CHBCISepaKontoabfrageNeue::Create);
    RegisterSegment(CHBCIAntwortSepaKontoabfrageNeue::kSegmentCode, 1, kHBCIVersion300SepaKontoabfrage,
                    &CHBCIAntwortSepaKontoabfrageNeue::Create);
    RegisterSegment(CHBCIBPDSepaKontoabfrageNeue::kSegmentCode, 1, kHBCIVersion300SepaKontoabfrage,
                    &CHBCIBPDSepaKontoabfrageNeue::Create);
    CHBCIBPDListElementList& bpd = CHBCIBPDListElementList::GetInstance();
    // FillFormate uses this mapping to get from its own segment code to the parameter code; when
    // it gets none, it throws kErrNotOffered.
    bpd.RegisterGeschaeftsVorfallCode(CStr255_AC(std::string_view(CHBCISepaKontoabfrageZeitraum::kSegmentCode)),
                                      CHBCIBPDSepaKontoabfrageZeitraum::kSegmentCode);
    bpd.RegisterGeschaeftsVorfallCode(CStr255_AC(std::string_view(CHBCISepaKontoabfrageNeue::kSegmentCode)),
                                      CHBCIBPDSepaKontoabfrageNeue::kSegmentCode);
}

// ---- entries

namespace {

// Common path of both entry functions: create the order, fill it and hand it to the job. The fill
// argument sets the fields that only one kind of query has, and it runs before account and formats
// are filled in.
template <class Order, class Fill>
void AddSepaKontoabfrage(CHBCIJob* job, void* refCon, const HBCIKontoArgs& konto, uint8_t alleKonten, Fill&& fill)
{
    if (job == nullptr)
        ThrowACMemFullError();
    Order* order = AsOrderOfClass<Order>(job->NewAuftragsSegment(CStr255_AC(std::string_view(Order::kSegmentCode))));
    try {
        // The value comes from the caller of the entry function, hence true for an external
        // reference.
        order->SetRefCon(refCon, true);
        // Any value other than 0 means all accounts, so both 1 and 2 give 'J'.
        order->fAlleKonten.SetValue(alleKonten != 0 ? 'J' : 'N');
        fill(*order);
        FillEigenkonto(*job, order->fEigenkonto, konto, true);
        order->FillFormate(*job);
    } catch (...) {
        // Until it is added to the job the order belongs to this function, so a failure while
        // filling it, such as a bank without a suitable parameter segment, must delete it here.
        delete order;
        throw;
    }
    // Stands outside the try block so that the handler cannot delete an order that has already
    // been handed to the job.
    job->AddAuftragsSegment(order);
}

} // namespace

int32_t HBCIAddSepaUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,
                                 const unsigned char* bankCode, const unsigned char* unterkonto, int32_t vonDatum,
                                 int32_t bisDatum, uint8_t alleKonten)
{
    return RunKontoinformationEntry(kUnit, [&] {
        AddSepaKontoabfrage<CHBCISepaKontoabfrageZeitraum>(
            job, refCon, {kontonummer, countryCode, bankCode, unterkonto}, alleKonten,
            [&](CHBCISepaKontoabfrageZeitraum& order) {
                // Both dates are optional elements of the query, and each is set separately, so a
                // period can be open at one end.
                SetDateIfGiven(order.fVonDatum, vonDatum);
                SetDateIfGiven(order.fBisDatum, bisDatum);
            });
    });
}

int32_t HBCIAddSepaNeueUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                     int32_t countryCode, const unsigned char* bankCode,
                                     const unsigned char* unterkonto, uint8_t alleKonten)
{
    return RunKontoinformationEntry(kUnit, [&] {
        // The fill step is empty because this query has no date fields; account, formats and the
        // all-accounts flag are set by the common path.
        AddSepaKontoabfrage<CHBCISepaKontoabfrageNeue>(job, refCon, {kontonummer, countryCode, bankCode, unterkonto},
                                                        alleKonten, [](CHBCISepaKontoabfrageNeue&) {});
    });
}
