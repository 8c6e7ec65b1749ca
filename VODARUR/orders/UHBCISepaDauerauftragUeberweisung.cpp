/*
 * Builds the SEPA credit-transfer standing-order segments (set-up, stock query, deletion, with
 * their answers and bank parameters) and offers them through plain entry functions. Each entry
 * runs its work inside RunOrderEntry. The add entries hand account, schedule and a transfer-making
 * callback to shared templates, which also take the segment class to create, while the reading
 * entry goes the other way and fills the caller's buffers from a listed answer. The segment
 * classes mostly fix code, version and element order. That order has to be the same in a class's
 * constructor and copy constructor, because elements are listed by address. The segments must be
 * registered through the table below before jobs can use them.
 */
#include "UHBCISepaDauerauftragUeberweisung.h"

#include <initializer_list>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "HBCIOrderEntryTools.h"
#include "HBCISepaDauerauftragTools.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UHBCIUebLast.h"
#include "CHBCIUser.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

namespace {

// First part of the name under which each entry runs; SepaDauerauftragEntryName adds a blank and
// the entry's own name.
constexpr const char* kUnitSepaDauerauftragUeberweisung = "VODARUR/UHBCISepaDauerauftragUeberweisung";

} // namespace

// Explicit instantiation compiles the template's members into this object file, including those
// not called here, so units that only declare the template extern can link against them.
template class TemplateSepaDauerauftragBase<CHBCISepaEinzelAuftragUeberweisung>;
// The deletion template depends on the set-up base and on the family type, which names the query,
// answer and parameter classes it works with, so these types have to fit together at this point.
template class TemplateLoeschungSepaDauerauftrag<CHBCISepaDauerauftragBaseUeberweisung,
                                                 HBCISepaDauerauftragUeberweisungFamily>;

// ---- HKCDE, HICDE, HICDES

CHBCISepaDauerauftragUeberweisung::CHBCISepaDauerauftragUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaDauerauftragBaseUeberweisung(parent, kSegmentCode, segmentVersion, 0)
{
    // Listed after the base constructor has run, so the details come behind everything the base
    // has added. HBCI elements are recognised by position, so moving this call changes the
    // segment's format.
    AddElement(&fDetails);
}

// Copying the base does not enter the details of this class, so the body has to repeat the step of
// the constructor above.
CHBCISepaDauerauftragUeberweisung::CHBCISepaDauerauftragUeberweisung(const CHBCISepaDauerauftragUeberweisung& other)
    : CHBCISepaDauerauftragBaseUeberweisung(other)
{
    // The address is that of the copy's own fDetails. An entry pointing at the source's member
    // would show foreign values and dangle once the source is destroyed.
    AddElement(&fDetails);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCISepaDauerauftragUeberweisung)

void CHBCISepaDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    // The type of *this selects the operation. Here it belongs to the general visitor and is
    // called directly, whereas the direct-debit orders have their operations in a separate visitor
    // class that Accept must first find.
    visitor.VisitSepaDauerauftragUeberweisung(*this);
}

// Adds no elements of its own: the order id and its handling come from the base, and only segment
// code and version are settled here.
CHBCIAntwortSepaDauerauftragUeberweisung::CHBCIAntwortSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                   CHBCIElement* parent)
    : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion)
{
}

// The default is enough because this class lists no member by address; a new element here would
// need a written copy constructor like that of the set-up.
CHBCIAntwortSepaDauerauftragUeberweisung::CHBCIAntwortSepaDauerauftragUeberweisung(
    const CHBCIAntwortSepaDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortSepaDauerauftragUeberweisung)

CHBCIBPDSepaDauerauftragUeberweisung::CHBCIBPDSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIBPDSepaEinzelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 7,
                                 true),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4),
      CHBCIBPDDauerauftragTurnus(&fParameter, kGE, kMandatory)
{
    // Runs in the body because the elements to be listed belong to base classes, which are
    // complete only now.
    AddParameterMembers();
}

// The lead-time and interval bases take the new parent as an argument, so their copied elements
// hang under this object's fParameter and not under that of the source.
CHBCIBPDSepaDauerauftragUeberweisung::CHBCIBPDSepaDauerauftragUeberweisung(
    const CHBCIBPDSepaDauerauftragUeberweisung& other)
    : CHBCIBPDSepaEinzelTransfer(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      CHBCIBPDDauerauftragTurnus(other, &fParameter)
{
    // The same helper as in the constructor, so an original and its copy cannot differ in element
    // order.
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaDauerauftragUeberweisung)

void CHBCIBPDSepaDauerauftragUeberweisung::AddParameterMembers()
{
    // The sequence of these calls is the sequence in which the bank's values are read: purpose
    // lines, shortest lead time, longest lead time, then the interval elements. Swapping two of
    // them would still compile but assign the values to the wrong fields.
    fParameter.AddElement(&fMaxVerwendungszweckzeilen);
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    // Appends the inherited interval elements as a group, so it has to stay last.
    AddTo(fParameter);
}

int16_t CHBCIBPDSepaDauerauftragUeberweisung::GetMaxVerwendungszweckzeilen() const
{
    // Fixed, and not taken from fMaxVerwendungszweckzeilen: if the bank sends 2 there, callers
    // still get 1. The element must stay listed all the same, as the lead times behind it would
    // otherwise move up one position.
    return 1;
}

// ---- HKCDB, HICDB, HICDBS

CHBCIBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBestandAbfrageSepaDauerauftragUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBestandAbfrageSepaDauerauftragTransfer(parent, kSegmentCode, segmentVersion)
{
}

// No elements are added by this class, so the base's copy does all the work.
CHBCIBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBestandAbfrageSepaDauerauftragUeberweisung(
    const CHBCIBestandAbfrageSepaDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBestandAbfrageSepaDauerauftragUeberweisung)

void CHBCIBestandAbfrageSepaDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitBestandAbfrageSepaDauerauftragUeberweisung(*this);
}

CHBCIAntwortBestandSepaDauerauftragUeberweisung::CHBCIAntwortBestandSepaDauerauftragUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortBestandSepaDauerauftragTransfer(parent, kSegmentCode, segmentVersion)
{
    // Overrides the status given by the base constructor, so that an answer in which the bank
    // leaves out the descriptor is still accepted.
    fPainDescriptor.SetStatus(kOptional);
}

// SetStatus is not repeated here; the copy relies on the descriptor being copied together with its
// status.
CHBCIAntwortBestandSepaDauerauftragUeberweisung::CHBCIAntwortBestandSepaDauerauftragUeberweisung(
    const CHBCIAntwortBestandSepaDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortBestandSepaDauerauftragUeberweisung)

CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 1,
                                    true),
      fFlag(&fParameter, kGE, kMandatory)
{
    fParameter.AddElement(&fFlag);
}

// Unlike the lead-time base, the flag is copied by a constructor that takes no parent, so the body
// has to attach it to this object.
CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung(
    const CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung& other)
    : CHBCIBPDSepaGeschaeftsVorfall(other), fFlag(other.fFlag)
{
    // Ties the copied flag to this object's parameter group, independent of what the source's flag
    // was attached to.
    fFlag.SetParent(&fParameter);
    fParameter.AddElement(&fFlag);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung)

CHBCIBestandAbfrageSepaDauerauftragUeberweisung* NewSepaDauerauftragBestandAbfrage(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, const CStr255_AC& auftragsIdentifikation)
{
    // The class given as template argument decides which query is made. The function's address is
    // also passed to AddBestandAbfrage further down, so a change to its parameters has to fit that
    // helper too.
    return hbcisepadauerauftrag::NewBestandAbfrage<CHBCIBestandAbfrageSepaDauerauftragUeberweisung>(
        job, konto, auftragsIdentifikation);
}

// ---- HKCDL, HICDLS

CHBCILoeschungSepaDauerauftragUeberweisung::CHBCILoeschungSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                       CHBCIElement* parent)
    : TemplateLoeschungSepaDauerauftrag(parent, kSegmentCode, segmentVersion)
{
}

// Account, order id and details are laid out by the deletion template, so there is nothing to list
// again here.
CHBCILoeschungSepaDauerauftragUeberweisung::CHBCILoeschungSepaDauerauftragUeberweisung(
    const CHBCILoeschungSepaDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCILoeschungSepaDauerauftragUeberweisung)

void CHBCILoeschungSepaDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitLoeschungSepaDauerauftragUeberweisung(*this);
}

CHBCIBPDLoeschungSepaDauerauftragUeberweisung::CHBCIBPDLoeschungSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                             CHBCIElement* parent)
    : CHBCIBPDSepaEinzelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 4,
                                 true),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4),
      fFlag(&fParameter, kGE, kMandatory),
      fAuftragsdatenErforderlich(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

// Two kinds of copying meet here: the lead times receive their parent in the initialiser, the two
// flags only in the body.
CHBCIBPDLoeschungSepaDauerauftragUeberweisung::CHBCIBPDLoeschungSepaDauerauftragUeberweisung(
    const CHBCIBPDLoeschungSepaDauerauftragUeberweisung& other)
    : CHBCIBPDSepaEinzelTransfer(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      fFlag(other.fFlag),
      fAuftragsdatenErforderlich(other.fAuftragsdatenErforderlich)
{
    // Both flags need their new parent, since their copy constructors were given only the source
    // elements.
    fFlag.SetParent(&fParameter);
    fAuftragsdatenErforderlich.SetParent(&fParameter);
    // Lists the copied elements under this object's fParameter in the same order as the
    // constructor does.
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDLoeschungSepaDauerauftragUeberweisung)

void CHBCIBPDLoeschungSepaDauerauftragUeberweisung::AddParameterMembers()
{
    // Positional again: the lead times come first, then the two flags. As both flags have the same
    // type, exchanging them would go unnoticed by the compiler and turn one answer into the other.
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fAuftragsdatenErforderlich);
}

// ---- registration

namespace {

// With the single orders' steps, which register what the items and the
// parameter rules rely on.
constexpr HBCIKernelRegistration kSepaDauerauftragRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaDauerauftragSegments", &RegisterSepaDauerauftragSegments},
};

} // namespace

void RegisterSepaDauerauftragSegments()
{
    // The template arguments are told apart by position: order, answer and parameters for the
    // set-up, the same three for the stock query, then order and parameters for the deletion,
    // which has no answer segment of its own.
    hbcisepadauerauftrag::RegisterFamily<
        CHBCISepaDauerauftragUeberweisung, CHBCIAntwortSepaDauerauftragUeberweisung,
        CHBCIBPDSepaDauerauftragUeberweisung, CHBCIBestandAbfrageSepaDauerauftragUeberweisung,
        CHBCIAntwortBestandSepaDauerauftragUeberweisung, CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung,
        CHBCILoeschungSepaDauerauftragUeberweisung, CHBCIBPDLoeschungSepaDauerauftragUeberweisung>();
}

std::span<const HBCIKernelRegistration> SepaDauerauftragKernelRegistrations()
{
    // The span refers to a constant array with static lifetime, so callers may keep it. This
    // unit's own step stands last in it, after the steps it builds on.
    return kSepaDauerauftragRegistrations;
}

// ---- entries

namespace {

// Returns the text by value. The entries pass c_str() of this temporary, which lives until the
// RunOrderEntry call has finished, so the pointer is good during the call but must not be stored
// beyond it.
std::string SepaDauerauftragEntryName(const char* entry)
{
    return std::string(kUnitSepaDauerauftragUeberweisung) + " " + entry;
}

// The stored credit transfer of a set-up or deletion (not urgent).
auto MakeSepaTransfer(const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                      const unsigned char* name, double amount, const unsigned char* currency,
                      const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode,
                      int32_t countryCode)
{
    // Captures by value because the parameters of MakeSepaTransfer are gone when the callback
    // runs. Only the pointers are copied, not the texts, so the caller's buffers have to stay
    // valid until the entry returns. The country code is captured as well, since the callback is
    // given just number, bank code and sub-account.
    return [=](CHBCIJob* job, const unsigned char* number, const unsigned char* bankCode,
               const unsigned char* unterkonto) {
        return CRefCountingPtr_AC<CHBCIInternSepaUeberweisung>(
            CHBCIInternSepaUeberweisung::Create(job, number, countryCode, bankCode, unterkonto, ownName, iban, bic,
                                                name, amount, currency, purpose, endToEndId, purposeCode, 0));
    };
}

} // namespace

int32_t HBCIAddSepaDauerauftrag(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,
                                const unsigned char* bankCode, const unsigned char* unterkonto,
                                const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                                const unsigned char* name, double amount, const unsigned char* currency,
                                const unsigned char* purpose, const unsigned char* endToEndId,
                                const unsigned char* purposeCode, int32_t firstDate, int32_t lastDate,
                                const unsigned char* unit, int32_t interval, int32_t executionDay)
{
    return RunOrderEntry(SepaDauerauftragEntryName("HBCIAddSepaDauerauftrag").c_str(), [&] {
        // The braced groups are filled by position: account data first, then first date, last
        // date, unit, interval and execution day. Several neighbours share a type, so a swap would
        // compile. The last callback is empty because a new standing order has no order id yet;
        // the bank assigns it in its answer.
        hbcisepadauerauftrag::AddSepaDauerauftrag<CHBCISepaDauerauftragUeberweisung>(
            job, refCon, {kontonummer, countryCode, bankCode, unterkonto},
            {firstDate, lastDate, unit, interval, executionDay},
            MakeSepaTransfer(ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode,
                             countryCode),
            [](CHBCISepaDauerauftragUeberweisung&) {});
    });
}

// Takes the same values as the set-up plus the order id. When the id is missing, the deletion
// looks for the matching order in a stock query, and schedule and transfer then describe what to
// look for.
int32_t HBCIAddSepaDauerauftragLoeschung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                         int32_t countryCode, const unsigned char* bankCode,
                                         const unsigned char* unterkonto, const unsigned char* ownName,
                                         const unsigned char* iban, const unsigned char* bic,
                                         const unsigned char* name, double amount, const unsigned char* currency,
                                         const unsigned char* purpose, const unsigned char* endToEndId,
                                         const unsigned char* purposeCode, int32_t firstDate, int32_t lastDate,
                                         const unsigned char* unit, int32_t interval, int32_t executionDay,
                                         const unsigned char* orderId)
{
    return RunOrderEntry(SepaDauerauftragEntryName("HBCIAddSepaDauerauftragLoeschung").c_str(), [&] {
        hbcisepadauerauftrag::AddSepaDauerauftrag<CHBCILoeschungSepaDauerauftragUeberweisung>(
            job, refCon, {kontonummer, countryCode, bankCode, unterkonto},
            {firstDate, lastDate, unit, interval, executionDay},
            MakeSepaTransfer(ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode,
                             countryCode),
            [&](CHBCILoeschungSepaDauerauftragUeberweisung& order) {
                // Set through the callback because the order object is created inside the template
                // and the order id exists only in the deletion class, not in the set-up.
                order.fAuftragsIdentifikation.SetValue(Text(orderId));
            });
    });
}

int32_t HBCIAddSepaDauerauftragBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                       int32_t countryCode, const unsigned char* bankCode,
                                       const unsigned char* unterkonto, const unsigned char* orderId)
{
    return RunOrderEntry(SepaDauerauftragEntryName("HBCIAddSepaDauerauftragBestand").c_str(), [&] {
        // The helper gets the function that makes the query, so it needs no knowledge of the
        // segment class. The order id narrows the query to one standing order.
        hbcisepadauerauftrag::AddBestandAbfrage(job, refCon, kontonummer, countryCode, bankCode, unterkonto, orderId,
                                                &NewSepaDauerauftragBestandAbfrage);
    });
}

int32_t HBCIGetSepaDauerauftragBestand(CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto,
                                       unsigned char* ownName, unsigned char* iban, unsigned char* bic,
                                       unsigned char* name, double* amount, unsigned char* currency,
                                       unsigned char* purpose, unsigned char* endToEndId,
                                       unsigned char* purposeCode, int32_t* executionDate, int32_t* firstDate,
                                       int32_t* lastDate, unsigned char* unit, int32_t* interval,
                                       int32_t* executionDay, unsigned char* orderId)
{
    return RunOrderEntry(SepaDauerauftragEntryName("HBCIGetSepaDauerauftragBestand").c_str(), [&] {
        // Checked before anything is read from the job.
        RequireJob(job);
        // Covers the account record and the number outputs, before the first of them is written.
        // The text buffers are not part of this check.
        RequireOutputs(konto, amount, executionDate, firstDate, lastDate, interval, executionDay);
        // The first type is the answer segment to look for, the second the kind of transfer
        // expected in it. The schedule, unit and order id are filled by the reader itself; the
        // callback supplies what only the stored transfer knows.
        hbcisepadauerauftrag::ReadListedOrder<CHBCIAntwortBestandSepaDauerauftragUeberweisung,
                                              CHBCIInternSepaUeberweisung>(
            job, refCon, index, konto, firstDate, lastDate, unit, interval, executionDay, orderId,
            [&](const CHBCIInternSepaUeberweisung& item) {
                // The execution date comes from the transfer and is separate from the first and
                // last date of the schedule. The closing nullptr stands for an output that this
                // entry does not offer to its callers.
                item.GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode,
                              executionDate, nullptr);
            });
    });
}
