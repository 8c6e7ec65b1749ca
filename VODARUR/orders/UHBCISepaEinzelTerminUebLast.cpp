/*
 * Builds the dated SEPA single orders and puts them into a job. Macros define the order, answer
 * and parameter segments, and registration makes them known by code and version, which must happen
 * before a segment can be created from its code. Each entry packs its arguments and passes them to
 * HBCIAddSepaEinzelOrder, shared with the undated orders, along with a maker function that creates
 * the order segment. The COR1 maker also consults the bank's parameters: it picks the segment from
 * them and writes the debit kind back into the arguments, from which the payment item is built
 * afterwards.
 */
#include "UHBCISepaEinzelTerminUebLast.h"

#include <string_view>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "HBCISepaSegmentRegistration.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

using namespace HBCIElementArgs;

// ---- order and answer segments

HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelTerminUeberweisung, CHBCISepaEinzelAuftragUeberweisung,
                       VisitSepaEinzelTerminUeberweisung)
HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelTerminLastschrift, CHBCISepaEinzelAuftragLastschrift,
                       VisitSepaEinzelTerminLastschrift)
HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelTerminCor1Lastschrift, CHBCISepaEinzelAuftragLastschrift,
                       VisitSepaEinzelTerminCor1Lastschrift)
HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelTerminFirmenLastschrift, CHBCISepaEinzelAuftragLastschrift,
                       VisitSepaEinzelTerminFirmenLastschrift)

HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminUeberweisung)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminLastschrift)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminCor1Lastschrift)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminFirmenLastschrift)

// ---- parameter segments

CHBCIBPDSepaEinzelTerminUeberweisung::CHBCIBPDSepaEinzelTerminUeberweisung(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIBPDSepaEinzelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 2,
                                 true),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4)
{
    // HBCI tells the elements of a group apart by position, so the minimum has to go in before the
    // maximum, here and in the copy constructor.
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
}

// fParameter belongs to the first base class, so it is already built when its address goes to the
// lead-time base. Swapping the two bases in the class declaration would break that.
CHBCIBPDSepaEinzelTerminUeberweisung::CHBCIBPDSepaEinzelTerminUeberweisung(
    const CHBCIBPDSepaEinzelTerminUeberweisung& other)
    : CHBCIBPDSepaEinzelTransfer(other), CHBCIMinMaxVorlaufzeit(other, &fParameter)
{
    // These are the addresses of the copy's own members. The copied group has to refer to them and
    // not to the members of the source, which may be destroyed earlier.
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaEinzelTerminUeberweisung)

// The debits' parameter segments: the common base with purpose codes and
// formats, and the lead-time part `Vorlaufzeiten` built on the group.
#define HBCI_DEFINE_SEPA_TERMIN_LASTSCHRIFT_PARAMETER(Class, Vorlaufzeiten, ...)                                 \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(parent, HBCISyntax::kSegmentEnd, kOptional,    \
                                                                  kSegmentCode, segmentVersion, true, false),    \
          Vorlaufzeiten(&fParameter __VA_OPT__(, ) __VA_ARGS__)                                                   \
    {                                                                                                            \
        AddParameterMembers();                                                                                   \
    }                                                                                                            \
    Class::Class(const Class& other)                                                                             \
        : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(other), Vorlaufzeiten(other, &fParameter)      \
    {                                                                                                            \
        AddParameterMembers();                                                                                   \
    }                                                                                                            \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_SEPA_TERMIN_LASTSCHRIFT_PARAMETER(CHBCIBPDSepaEinzelTerminLastschrift,
                                              CHBCICalculateSepaLastschriftVorlaufzeiten, segmentVersion)
HBCI_DEFINE_SEPA_TERMIN_LASTSCHRIFT_PARAMETER(CHBCIBPDSepaEinzelTerminCor1Lastschrift,
                                              CHBCIMinMaxSepaLastschriftVorlaufzeit)
HBCI_DEFINE_SEPA_TERMIN_LASTSCHRIFT_PARAMETER(CHBCIBPDSepaEinzelTerminFirmenLastschrift,
                                              CHBCICalculateSepaFirmenLastschriftVorlaufzeiten, segmentVersion)

// Version 1 knows only the four lead times.
void CHBCIBPDSepaEinzelTerminLastschrift::AddParameterMembers()
{
    // The lead times open the group and the purpose codes and formats follow; the position of the
    // fields depends on this order of calls.
    AddVorlaufzeitenTo(fParameter);
    // The form is settled by the segmentVersion given to the lead-time base, which is complete
    // before a constructor body calls this method. A version 2 segment gets the further elements;
    // in version 1 they would stand for fields the bank does not send.
    if (!IsAlteForm())
        AddPurposeCodesAndPainFormate();
}

// Same steps as for the core debit, but AddVorlaufzeitenTo and IsAlteForm come from the business
// debits' lead-time base, so the two bodies work on different members.
void CHBCIBPDSepaEinzelTerminFirmenLastschrift::AddParameterMembers()
{
    AddVorlaufzeitenTo(fParameter);
    if (!IsAlteForm())
        AddPurposeCodesAndPainFormate();
}

// No test of the form is needed: this segment is registered in version 1 only, its lead-time base
// takes no version, and the codes and formats belong to it from the start.
void CHBCIBPDSepaEinzelTerminCor1Lastschrift::AddParameterMembers()
{
    AddTo(fParameter);
    AddPurposeCodesAndPainFormate();
}

int32_t HBCISepaCor1LastschriftArt(const CHBCIBPDSepaTerminLastschriftQueries& parameter)
{
    // CORE comes out only when all three tests fail. A bank that admits CORE but not COR1 and
    // offers pain.008.001.02 gives 1; the same bank without that format gives 3, and so does one
    // that admits neither kind.
    return parameter.IsLastschriftArtAllowed(HBCISepaLastschriftArt::kCOR1) || !parameter.SupportsPain00800102() ||
                   !parameter.IsLastschriftArtAllowed(HBCISepaLastschriftArt::kCORE)
               ? HBCISepaLastschriftArt::kCOR1
               : HBCISepaLastschriftArt::kCORE;
}

// Answers by order code, not by segment class: a COR1 debit may travel inside HKDSE, so
// MakeCor1Order asks with HKDSC although it will send another code. Asking with the code to be
// sent would turn each such debit into CORE.
int32_t CHBCIBPDSepaEinzelTerminLastschrift::GetLastschriftType(const CStr255_AC& orderCode) const
{
    const std::string_view code = orderCode.View();
    if (code == "HKDSE")
        return HBCISepaLastschriftArt::kCORE;
    if (code != "HKDSC")
        ThrowACError(kHBCIUnservedLastschriftCode);
    // The object passes itself as CHBCIBPDSepaTerminLastschriftQueries, so the rule reads this
    // bank's lead times and formats through the overrides in the class.
    return HBCISepaCor1LastschriftArt(*this);
}

// ---- registration

namespace {

// Holds the steps this unit relies on before its own. The undated step is among them because it
// also installs the query about national account data.
constexpr HBCIKernelRegistration kSepaEinzelTerminRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaEinzelTerminSegments", &RegisterSepaEinzelTerminSegments},
};

} // namespace

void RegisterSepaEinzelTerminSegments()
{
    // The braces list the segment versions to register. The triple helper also maps the order code
    // to its parameter code, so no separate mapping call follows, unlike in the undated
    // registration.
    HBCIRegisterSepaTriple<CHBCISepaEinzelTerminUeberweisung, CHBCIAntwortSepaEinzelTerminUeberweisung,
                         CHBCIBPDSepaEinzelTerminUeberweisung>({1});
    // Both versions of HKDSE are needed: MakeCor1Order creates the order in the version of the
    // HIDSES it found, which can be 1 or 2.
    HBCIRegisterSepaTriple<CHBCISepaEinzelTerminLastschrift, CHBCIAntwortSepaEinzelTerminLastschrift,
                         CHBCIBPDSepaEinzelTerminLastschrift>({1, 2});
    // HKDSC stays registered beside HKDSE because MakeCor1Order falls back to it when the lookup
    // yields no HIDSES.
    HBCIRegisterSepaTriple<CHBCISepaEinzelTerminCor1Lastschrift, CHBCIAntwortSepaEinzelTerminCor1Lastschrift,
                         CHBCIBPDSepaEinzelTerminCor1Lastschrift>({1});
    HBCIRegisterSepaTriple<CHBCISepaEinzelTerminFirmenLastschrift, CHBCIAntwortSepaEinzelTerminFirmenLastschrift,
                         CHBCIBPDSepaEinzelTerminFirmenLastschrift>({1, 2});
}

std::span<const HBCIKernelRegistration> SepaEinzelTerminKernelRegistrations()
{
    // The table is a constant at namespace scope, so the span stays valid for the whole run and
    // the caller need not copy it.
    return kSepaEinzelTerminRegistrations;
}

// ---- entries

namespace {

// A dated COR1 debit: inside HKDSE, in the version of the bank's HIDSES
// that the store's choice took, when that admits it; as HKDSC otherwise.
// The debit kind follows the HIDSES (see GetLastschriftType).
CRefCountingPtr_AC<CHBCISepaEinzelAuftrag> MakeCor1Order(CHBCIJob& job, HBCISepaLastschriftArgs* lastschrift)
{
    // Receives from the lookup the order code to send, which can differ from the HKDSC asked for.
    CStr255_AC sendCode;
    const CStr255_AC cor1Code(CHBCISepaEinzelTerminCor1Lastschrift::kSegmentCode);
    // The cast gives null both when the lookup finds nothing and when it finds a parameter segment
    // of another class, such as HIDSCS. Both cases take the HKDSC path.
    const auto* hidses = dynamic_cast<const CHBCIBPDSepaEinzelTerminLastschrift*>(
        FindMappedBPDParameterForJob(&job, cor1Code, sendCode));
    if (hidses == nullptr) {
        // The entry starts with kind 1 (CORE). Without this line the item inside HKDSC would be
        // built as a core debit.
        lastschrift->lastschriftArt = static_cast<int16_t>(HBCISepaLastschriftArt::kCOR1);
        return HBCINewSepaEinzelOrder<CHBCISepaEinzelTerminCor1Lastschrift>(job);
    }
    // Has to be written before the item is created, which reads this field. A bank that admits
    // COR1 yields 3; one that has dropped it but takes CORE with pain.008.001.02 yields 1.
    lastschrift->lastschriftArt = static_cast<int16_t>(hidses->GetLastschriftType(cor1Code));
    // A view need not end in a null character, so the code is copied into a string before c_str is
    // taken.
    const std::string code(sendCode.View());
    // Taking the version from the HIDSES keeps the order in step with the parameters that were
    // just consulted.
    CHBCISegment* created = CreateRegisteredSegment(code.c_str(), hidses->GetSegmentVersion(), &job);
    // Holds the segment while its class is checked, so that the null return below does not leave
    // it behind.
    CRefCountingPtr_AC<CHBCISegment> holder(created);
    auto* order = dynamic_cast<CHBCISepaEinzelAuftragLastschrift*>(created);
    // Reached when no segment was created, as a cast of null gives null, or when it is no debit
    // order. The caller, HBCIAddSepaEinzelOrder, then raises its memory error and adds nothing to
    // the job.
    if (order == nullptr)
        return nullptr;
    order->SetParent(&job);
    order->SetStatus(0);
    return CRefCountingPtr_AC<CHBCISepaEinzelAuftrag>(order);
}

// Start values of lastschriftArt for the entries below. COR1 has no constant here because its kind
// is decided at run time in MakeCor1Order.
constexpr int16_t kLastschriftCORESepaEinzelTerminUebLast = 1;
constexpr int16_t kLastschriftB2BSepaEinzelTerminUebLast = 2;

} // namespace

// The arguments are a local variable that outlives the call and is passed by address, so that
// makeOrder can change the kind. The urgency is 0, as debits have none.
#define HBCI_SEPA_TERMIN_LASTSCHRIFT_ENTRY(Name, makeOrder, kind)                                                 \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, int32_t ausfuehrungsDatum, const unsigned char* mandatsId,    \
                 int32_t mandatsDatum, int16_t sequenceType, const unsigned char* glaeubigerId,                  \
                 const unsigned char* adresse1, const unsigned char* adresse2, const unsigned char* adresseLand) \
    {                                                                                                            \
        HBCISepaLastschriftArgs lastschrift{kind,         mandatsId, mandatsDatum, sequenceType,                 \
                                            glaeubigerId, adresse1,  adresse2,     adresseLand};                 \
        return HBCIAddSepaEinzelOrder(                                                                           \
            "VODARUR/UHBCISepaEinzelTerminUebLast " #Name, job, refCon,                                          \
            {kontonummer, countryCode, bankCode, unterkonto},                                                    \
            {ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}, 0, &lastschrift,     \
            ausfuehrungsDatum, makeOrder);                                                                       \
    }

// Passes null in place of debit data, which makes HBCICreateSepaItem build a credit transfer. The
// maker ignores the bank's debit parameters, so the order is HKCSE in each case.
int32_t HBCIAddSepaTerminUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                      int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                      const unsigned char* ownName, const unsigned char* iban,
                                      const unsigned char* bic, const unsigned char* name, double amount,
                                      const unsigned char* currency, const unsigned char* purpose,
                                      const unsigned char* endToEndId, const unsigned char* purposeCode,
                                      int32_t ausfuehrungsDatum)
{
    return HBCIAddSepaEinzelOrder("VODARUR/UHBCISepaEinzelTerminUebLast HBCIAddSepaTerminUeberweisung", job, refCon,
                                  {kontonummer, countryCode, bankCode, unterkonto},
                                  {ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}, 0,
                                  nullptr, ausfuehrungsDatum,
                                  &HBCINewSepaEinzelOrder<CHBCISepaEinzelTerminUeberweisung>);
}

// The three debits differ only in maker and kind. The kind CORE given for the COR1 entry is
// provisional: MakeCor1Order replaces it with 3 or confirms 1 before the item is built.
HBCI_SEPA_TERMIN_LASTSCHRIFT_ENTRY(HBCIAddSepaTerminLastschrift,
                                   &HBCINewSepaEinzelOrder<CHBCISepaEinzelTerminLastschrift>, kLastschriftCORESepaEinzelTerminUebLast)
HBCI_SEPA_TERMIN_LASTSCHRIFT_ENTRY(HBCIAddSepaTerminCor1Lastschrift, &MakeCor1Order, kLastschriftCORESepaEinzelTerminUebLast)
HBCI_SEPA_TERMIN_LASTSCHRIFT_ENTRY(HBCIAddSepaTerminFirmenLastschrift,
                                   &HBCINewSepaEinzelOrder<CHBCISepaEinzelTerminFirmenLastschrift>, kLastschriftB2BSepaEinzelTerminUebLast)
