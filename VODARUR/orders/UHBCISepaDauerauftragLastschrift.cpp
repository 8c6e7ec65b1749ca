/*
 * Implements standing SEPA direct debits: setting one up (HKDDE), listing those the bank holds
 * (HKDDB) and deleting one (HKDDL). The segment classes mostly bind a segment code to shared bases
 * and templates, and fix the order in which parameter members enter their group. The entries at
 * the end run inside a guard that yields a result code. The adding entries for set-up and deletion
 * pass the account, the schedule and a maker for the stored direct debit to the shared standing
 * order tools, while the reading entry takes a listed answer apart into the caller's variables.
 */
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

// Leads the names composed by SepaDauerauftragLastschriftEntryName, so that the name given to the
// guard shows the unit as well as the function.
constexpr const char* kUnitSepaDauerauftragLastschrift = "VODARUR/UHBCISepaDauerauftragLastschrift";

} // namespace

// Explicit instantiation: the members of the template are generated in this translation unit for
// the direct debit item, so their definitions have to be visible through the headers included
// above.
template class TemplateSepaDauerauftragBase<CHBCISepaEinzelAuftragLastschrift>;
template class TemplateLoeschungSepaDauerauftrag<CHBCISepaDauerauftragBaseLastschrift,
                                                 HBCISepaDauerauftragLastschriftFamily>;

// ---- HKDDE, HIDDE, HIDDES

CHBCISepaDauerauftragLastschrift::CHBCISepaDauerauftragLastschrift(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaDauerauftragBaseLastschrift(parent, kSegmentCode, segmentVersion, 0)
{
    // The base constructor has already run, so the details follow whatever members it has added.
    AddElement(&fDetails);
}

CHBCISepaDauerauftragLastschrift::CHBCISepaDauerauftragLastschrift(const CHBCISepaDauerauftragLastschrift& other)
    : CHBCISepaDauerauftragBaseLastschrift(other)
{
    // Members are entered by address, so a copy has to enter its own fDetails just as the first
    // constructor does.
    AddElement(&fDetails);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCISepaDauerauftragLastschrift)

void CHBCISepaDauerauftragLastschrift::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    // A visitor that does not implement the direct debit interface is passed over silently; the
    // segment does not report that nobody handled it.
    if (auto* own = dynamic_cast<CHBCISepaDauerauftragLastschriftVisitor*>(&visitor))
        own->VisitSepaDauerauftragLastschrift(*this);
}

CHBCIAntwortSepaDauerauftragLastschrift::CHBCIAntwortSepaDauerauftragLastschrift(int32_t segmentVersion,
                                                                                 CHBCIElement* parent)
    : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion)
{
}

// The defaulted copy is enough because the constructor adds no element of its own, unlike the
// order segment above, whose copy has to enter fDetails again.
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
    // Entered in the body, when the base, both mixins and the list of debit kinds are constructed.
    // The copy constructor calls the same method, so both ways of making the segment give the
    // group the same layout.
    AddParameterMembers();
}

CHBCIBPDSepaDauerauftragLastschrift::CHBCIBPDSepaDauerauftragLastschrift(
    const CHBCIBPDSepaDauerauftragLastschrift& other)
    : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      CHBCIBPDDauerauftragTurnus(other, &fParameter),
      fLastschriftArten(other.fLastschriftArten)
{
    // The copied list is tied to this object's parameter group before it is entered there. The two
    // mixins need no such step because their copy constructors receive the group directly.
    fLastschriftArten.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaDauerauftragLastschrift)

void CHBCIBPDSepaDauerauftragLastschrift::AddParameterMembers()
{
    // The sequence of these calls sets the position of the members in the parameter group: debit
    // kinds, shortest and longest lead time, the members of the interval mixin, then purpose codes
    // and pain formats. A changed sequence would assign the bank's values to the wrong members.
    fParameter.AddElement(&fLastschriftArten);
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    AddTo(fParameter);
    AddPurposeCodesAndPainFormate();
}

int16_t CHBCIBPDSepaDauerauftragLastschrift::GetMaxVerwendungszweckzeilen() const
{
    // A fixed limit that does not depend on what the bank's parameters contain.
    return 1;
}

// Translates the numeric debit kind into its local instrument code and looks for that text among
// the kinds the bank lists. If the bank lists two kinds and the wanted one is the second, index 1
// fails and index 2 returns true. An empty list offers nothing, so the answer is then false.
bool CHBCIBPDSepaDauerauftragLastschrift::IsLastschriftArtOffered(int32_t lastschriftArt) const
{
    const CStr255_AC wanted = GetLocalInstrumentCode(static_cast<int16_t>(lastschriftArt));
    // List positions are 1-based, so the count itself is the last valid index.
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
    : CHBCIBestandAbfrageSepaDauerauftragTransfer(parent, kSegmentCode, segmentVersion)
{
}

CHBCIBestandAbfrageSepaDauerauftragLastschrift::CHBCIBestandAbfrageSepaDauerauftragLastschrift(
    const CHBCIBestandAbfrageSepaDauerauftragLastschrift& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBestandAbfrageSepaDauerauftragLastschrift)

void CHBCIBestandAbfrageSepaDauerauftragLastschrift::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    if (auto* own = dynamic_cast<CHBCISepaDauerauftragLastschriftVisitor*>(&visitor))
        own->VisitBestandAbfrageSepaDauerauftragLastschrift(*this);
}

// Listed standing order as the bank returns it. The constructor only supplies the segment code;
// what this class adds is the follow-up on the debit kind in ReadPainDocument.
CHBCIAntwortBestandSepaDauerauftragLastschrift::CHBCIAntwortBestandSepaDauerauftragLastschrift(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortBestandSepaDauerauftragTransfer(parent, kSegmentCode, segmentVersion)
{
}

CHBCIAntwortBestandSepaDauerauftragLastschrift::CHBCIAntwortBestandSepaDauerauftragLastschrift(
    const CHBCIAntwortBestandSepaDauerauftragLastschrift& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortBestandSepaDauerauftragLastschrift)

void CHBCIAntwortBestandSepaDauerauftragLastschrift::ReadPainDocument()
{
    // Has to come first, since it creates the stored orders that the loop below goes through.
    CHBCIAntwortBestandSepaDauerauftragTransfer::ReadPainDocument();
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i) {
        // The list is typed for SEPA orders in general, so an item that is not a direct debit
        // gives null here and is left as it was read.
        auto* debit = dynamic_cast<CHBCIInternSepaLastschrift*>(GetSepaAuftragAt(i));
        // A kind of 0 is treated as not set and becomes kCORE, so the reading entry reports a
        // usable kind. A kind that the message did supply is kept.
        if (debit != nullptr && debit->fLastschriftArt == 0)
            debit->fLastschriftArt = static_cast<int16_t>(HBCISepaLastschriftArt::kCORE);
    }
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
    // Only the flag needs a new parent here; the pain format mixin was given this object's group
    // in the initializer list.
    fFlag.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift)

// The parameter rules take the segment's own pain.008 formats while it
// lists any, HISPAS's otherwise.
void CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift::AddParameterMembers()
{
    // The flag is entered ahead of the formats, because the number of formats varies and a single
    // element is found reliably only in front of them.
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fPainFormate);
}

// Binds the shared query maker to the direct debit query class.
// HBCIAddSepaDauerauftragLastschriftBestand passes this function on as a pointer, so its signature
// has to stay the one AddBestandAbfrage expects.
CHBCIBestandAbfrageSepaDauerauftragLastschrift* NewSepaDauerauftragLastschriftBestandAbfrage(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, const CStr255_AC& auftragsIdentifikation)
{
    return hbcisepadauerauftrag::NewBestandAbfrage<CHBCIBestandAbfrageSepaDauerauftragLastschrift>(
        job, konto, auftragsIdentifikation);
}

// ---- HKDDL, HIDDLS

CHBCILoeschungSepaDauerauftragLastschrift::CHBCILoeschungSepaDauerauftragLastschrift(int32_t segmentVersion,
                                                                                     CHBCIElement* parent)
    : TemplateLoeschungSepaDauerauftrag(parent, kSegmentCode, segmentVersion)
{
}

// Defaulted, as the constructor enters no members beyond those of the template base.
CHBCILoeschungSepaDauerauftragLastschrift::CHBCILoeschungSepaDauerauftragLastschrift(
    const CHBCILoeschungSepaDauerauftragLastschrift& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCILoeschungSepaDauerauftragLastschrift)

void CHBCILoeschungSepaDauerauftragLastschrift::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    if (auto* own = dynamic_cast<CHBCISepaDauerauftragLastschriftVisitor*>(&visitor))
        own->VisitLoeschungSepaDauerauftragLastschrift(*this);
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
    // Both flags are plain members copied from the other segment, so they are tied to this
    // object's group before AddParameterMembers enters them.
    fFlag.SetParent(&fParameter);
    fAuftragsdatenErforderlich.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDLoeschungSepaDauerauftragLastschrift)

void CHBCIBPDLoeschungSepaDauerauftragLastschrift::AddParameterMembers()
{
    // The layout differs from the set-up parameters: the lead times come first, followed by two
    // single flags, and there are no debit kinds and no interval members.
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fAuftragsdatenErforderlich);
    // Entered directly instead of through AddPurposeCodesAndPainFormate, which the set-up
    // parameters use, so this method enters no purpose codes even though the base class is the
    // same.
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

// Names the eight classes in the order set-up, its answer, its parameters, then the same three for
// the stock query, then deletion and its parameters. The deletion has no answer class of its own
// in this list. The template tells the roles apart by position, so a new or moved type has to keep
// to that order.
void RegisterSepaDauerauftragLastschriftSegments()
{
    hbcisepadauerauftrag::RegisterFamily<
        CHBCISepaDauerauftragLastschrift, CHBCIAntwortSepaDauerauftragLastschrift, CHBCIBPDSepaDauerauftragLastschrift,
        CHBCIBestandAbfrageSepaDauerauftragLastschrift, CHBCIAntwortBestandSepaDauerauftragLastschrift,
        CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift, CHBCILoeschungSepaDauerauftragLastschrift,
        CHBCIBPDLoeschungSepaDauerauftragLastschrift>();
}

// The span refers to a constant array with static storage, so it stays valid for the whole run and
// the caller has nothing to release.
std::span<const HBCIKernelRegistration> SepaDauerauftragLastschriftKernelRegistrations()
{
    return kSepaDauerauftragLastschriftRegistrations;
}

// ---- entries

namespace {

// Joins unit and function with a blank, giving for example
// "VODARUR/UHBCISepaDauerauftragLastschrift HBCIAddSepaDauerauftragLastschrift". The string is
// returned by value; callers take c_str() within the guard call itself, and the temporary lives
// until that full expression ends. Storing the pointer for later use would leave it dangling.
std::string SepaDauerauftragLastschriftEntryName(const char* entry)
{
    return std::string(kUnitSepaDauerauftragLastschrift) + " " + entry;
}

// The stored direct debit of a set-up or deletion.
auto MakeSepaLastschrift(const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                         const unsigned char* name, double amount, const unsigned char* currency,
                         const unsigned char* purpose, const unsigned char* endToEndId,
                         const unsigned char* purposeCode, int16_t lastschriftArt, const unsigned char* mandatsId,
                         int32_t mandatsDatum, int16_t sequenceType, const unsigned char* glaeubigerId,
                         const unsigned char* adresse1, const unsigned char* adresse2,
                         const unsigned char* adresseLand, int32_t countryCode)
{
    // Captures by value, but for the texts that means the pointers and not the characters. The
    // maker may therefore be used only while the caller's buffers exist, which holds inside the
    // entry that creates it. The account parts arrive as arguments, except for the country code,
    // which is captured.
    return [=](CHBCIJob* job, const unsigned char* number, const unsigned char* bankCode,
               const unsigned char* unterkonto) {
        // Many neighbouring arguments share the type const unsigned char*, so two of them swapped
        // would still compile; keep them in the sequence Create declares. The new item goes
        // straight into a counting pointer.
        return CRefCountingPtr_AC<CHBCIInternSepaLastschrift>(CHBCIInternSepaLastschrift::Create(
            job, number, countryCode, bankCode, unterkonto, ownName, iban, bic, name, amount, currency, purpose,
            endToEndId, purposeCode, lastschriftArt, mandatsId, mandatsDatum, sequenceType, glaeubigerId, adresse1,
            adresse2, adresseLand));
    };
}

} // namespace

// Expands to a call that picks up its arguments by name, so it works only in a function whose
// parameters are spelled exactly like this. Set-up and deletion both use it; renaming a parameter
// in one of them breaks the build there.
#define HBCI_SEPA_DAUERAUFTRAG_LASTSCHRIFT_ITEM                                                                  \
    MakeSepaLastschrift(ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode,           \
                        lastschriftArt, mandatsId, mandatsDatum, sequenceType, glaeubigerId, adresse1, adresse2,  \
                        adresseLand, countryCode)

// Tells whether a bank takes standing direct debits of the given kind, as 1 or 0 and not as an
// error code. A bank that is not in the store gives 1, because nothing speaks against the kind; a
// known bank without the parameter segment gives 0. Any failure, including a kernel that is not
// started, gives 0 as well.
int32_t HBCIBPDSupportsSepaDauerauftragLastschriftArt(int32_t hbciVersion, int32_t countryCode,
                                                      const unsigned char* bankCode, int16_t lastschriftArt)
{
    int32_t supported = 0;
    const int32_t result = GuardKernelEntry(SepaDauerauftragLastschriftEntryName("HBCIBPDSupportsSepaDauerauftragLastschriftArt").c_str(), [&] {
        // Thrown inside the guard, which turns it into a nonzero result, so the caller sees 0.
        if (!IsKernelStarted())
            ThrowACError(ACErr::kNotStarted);
        auto& store = CHBCIBPDListElementList::GetInstance();
        // A null bank code is not an error here; the lookup then runs with a default constructed
        // code.
        const CKreditinstitutsCode bank = bankCode != nullptr ? CKreditinstitutsCode(bankCode) : CKreditinstitutsCode();
        CStr255_AC sendCode;
        // The search starts from the code of the order segment, and what comes back is the bank's
        // parameter segment for it.
        const CHBCIBPDGeschaeftsVorfall* found = store.FindGeschaeftsVorfallMapped(
            countryCode, bank, hbciVersion, CStr255_AC(CHBCISepaDauerauftragLastschrift::kSegmentCode), sendCode);
        if (found == nullptr) {
            // Separates a bank that does not offer the order from one the store knows nothing
            // about. The return below leaves only the lambda; the function still goes on to its
            // last line.
            supported = store.FindBank(countryCode, bank, hbciVersion) == nullptr ? 1 : 0;
            return;
        }
        // A parameter segment of another class gives null and so counts as not supported.
        const auto* parameter = dynamic_cast<const CHBCIBPDSepaDauerauftragLastschrift*>(found);
        supported = parameter != nullptr && parameter->IsLastschriftArtOffered(lastschriftArt) ? 1 : 0;
    });
    // The value set in the lambda counts only when the guard reports 0; after a failure the answer
    // is 0, whatever was stored before.
    return result == 0 ? supported : 0;
}

// Sets up a standing direct debit. The account and the schedule travel as two brace-enclosed
// groups, and the item maker lets the shared function create the debit once it has the account
// parts. The closing callback is empty because a new order has nothing further to fill in, whereas
// the deletion uses it for the order id.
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
    return RunOrderEntry(SepaDauerauftragLastschriftEntryName("HBCIAddSepaDauerauftragLastschrift").c_str(), [&] {
        hbcisepadauerauftrag::AddSepaDauerauftrag<CHBCISepaDauerauftragLastschrift>(
            job, refCon, {kontonummer, countryCode, bankCode, unterkonto},
            {firstDate, lastDate, unit, interval, executionDay}, HBCI_SEPA_DAUERAUFTRAG_LASTSCHRIFT_ITEM,
            [](CHBCISepaDauerauftragLastschrift&) {});
    });
}

// Takes the full order data as well as the order id, since the deletion segment is built from the
// same account, schedule and item as the set-up.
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
    return RunOrderEntry(SepaDauerauftragLastschriftEntryName("HBCIAddSepaDauerauftragLastschriftLoeschung").c_str(), [&] {
        hbcisepadauerauftrag::AddSepaDauerauftrag<CHBCILoeschungSepaDauerauftragLastschrift>(
            job, refCon, {kontonummer, countryCode, bankCode, unterkonto},
            {firstDate, lastDate, unit, interval, executionDay}, HBCI_SEPA_DAUERAUFTRAG_LASTSCHRIFT_ITEM,
            [&](CHBCILoeschungSepaDauerauftragLastschrift& order) {
                // The one value a deletion has beyond a set-up: the id that names the order held
                // by the bank.
                order.fAuftragsIdentifikation.SetValue(Text(orderId));
            });
    });
}

// Adds the stock query to the job. The work lies in the shared function, which receives the maker
// for the direct debit query; the order id goes into the query along with the account.
int32_t HBCIAddSepaDauerauftragLastschriftBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                  int32_t countryCode, const unsigned char* bankCode,
                                                  const unsigned char* unterkonto, const unsigned char* orderId)
{
    return RunOrderEntry(SepaDauerauftragLastschriftEntryName("HBCIAddSepaDauerauftragLastschriftBestand").c_str(), [&] {
        hbcisepadauerauftrag::AddBestandAbfrage(job, refCon, kontonummer, countryCode, bankCode, unterkonto, orderId,
                                                &NewSepaDauerauftragLastschriftBestandAbfrage);
    });
}

// Reads one listed order in two parts: the shared reader finds the answer and supplies schedule
// and order id, and the callback then takes the debit's own data from the stored item.
int32_t HBCIGetSepaDauerauftragLastschriftBestandAntwort(
    CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
    unsigned char* iban, unsigned char* bic, unsigned char* name, double* amount, unsigned char* currency,
    unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode, unsigned char* mandatsId,
    int32_t* mandatsDatum, int16_t* lastschriftArt, int16_t* sequenceType, unsigned char* glaeubigerId,
    int32_t* collectionDate, int32_t* firstDate, int32_t* lastDate, unsigned char* unit, int32_t* interval,
    int32_t* executionDay, unsigned char* orderId, unsigned char* adresse1, unsigned char* adresse2,
    unsigned char* adresseLand)
{
    return RunOrderEntry(SepaDauerauftragLastschriftEntryName("HBCIGetSepaDauerauftragLastschriftBestandAntwort").c_str(), [&] {
        RequireJob(job);
        // Checked before anything is read or written. Only the record and the numeric outputs are
        // listed here; the text buffers are not part of this check.
        RequireOutputs(konto, amount, mandatsDatum, lastschriftArt, sequenceType, collectionDate, firstDate, lastDate,
                       interval, executionDay);
        // The two template arguments select what counts as a match: the answer class of this
        // family, and the direct debit as the type of its stored item.
        hbcisepadauerauftrag::ReadListedOrder<CHBCIAntwortBestandSepaDauerauftragLastschrift,
                                              CHBCIInternSepaLastschrift>(
            job, refCon, index, konto, firstDate, lastDate, unit, interval, executionDay, orderId,
            [&](const CHBCIInternSepaLastschrift& item) {
                // The sequence differs from this entry's own parameter list: the collection date
                // comes right after the purpose code, ahead of the mandate. It has the same
                // pointer type as the mandate date, so mixing up the two would compile and return
                // swapped dates.
                item.GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode,
                              collectionDate, mandatsId, mandatsDatum, lastschriftArt, sequenceType, glaeubigerId,
                              adresse1, adresse2, adresseLand);
            });
    });
}
