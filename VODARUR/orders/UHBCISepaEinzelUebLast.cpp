/*
 * Defines the undated SEPA single orders with their parameter segments, registers them, and offers
 * the entries that add such an order to a job. An entry, generated by macro, bundles its arguments
 * into an account, a payment and, for debits, a mandate part, then calls HBCIAddSepaEinzelOrder.
 * That function creates the order segment through the maker it is given, fills in the account,
 * builds the payment item and hands the finished order to the job. The dated orders use the same
 * function with their own makers and a date. Registration also installs the query that reports
 * whether a bank permits national account data.
 */
#include "UHBCISepaEinzelUebLast.h"

#include "CHBCIBPDListElementList.h"
#include "CHBCIUser.h"
#include "CException_AC.h"
#include "KernelEntry.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

// ---- order segments

HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelUeberweisung, CHBCISepaEinzelAuftragUeberweisung,
                              VisitSepaEinzelUeberweisung)
HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelEilUeberweisung, CHBCISepaEinzelAuftragUeberweisung,
                              VisitSepaEinzelEilUeberweisung)
HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelUmbuchung, CHBCISepaEinzelAuftragUeberweisung, VisitSepaEinzelUmbuchung)
HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelLastschrift, CHBCISepaEinzelAuftragLastschrift,
                              VisitSepaEinzelLastschrift)
HBCI_DEFINE_SEPA_ORDER(CHBCISepaEinzelFirmenLastschrift, CHBCISepaEinzelAuftragLastschrift,
                              VisitSepaEinzelFirmenLastschrift)

// ---- parameter segments

#define HBCI_DEFINE_SEPA_EINZEL_PARAMETER(Class, Ueberweisung)                                                   \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaEinzelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion,   \
                                     true, 0, Ueberweisung)                                                      \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelUeberweisung, true)
HBCI_DEFINE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelLastschrift, false)
HBCI_DEFINE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelFirmenLastschrift, false)

#define HBCI_DEFINE_SEPA_EINZEL_PARAMETER_WITH_CODES(Class)                                                      \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(parent, HBCISyntax::kSegmentEnd, kOptional,    \
                                                                  kSegmentCode, segmentVersion, true, true)      \
    {                                                                                                            \
        AddPurposeCodesAndPainFormate();                                                                         \
    }                                                                                                            \
    Class::Class(const Class& other) : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(other)           \
    {                                                                                                            \
        AddPurposeCodesAndPainFormate();                                                                         \
    }                                                                                                            \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_SEPA_EINZEL_PARAMETER_WITH_CODES(CHBCIBPDSepaEinzelEilUeberweisung)
HBCI_DEFINE_SEPA_EINZEL_PARAMETER_WITH_CODES(CHBCIBPDSepaEinzelUmbuchung)

// ---- registration

namespace {

// The HBCI version, 300 for FinTS 3.0, under which the segments of this unit are registered.
constexpr int32_t kHBCIVersion300 = 300;

// Works for classes that have a static kSegmentCode and Create; a class lacking either fails to
// compile. It registers the factories alone, with no answer segment and no link between order and
// parameter code.
template <class Order, class Parameter>
void RegisterSepaPair()
{
    RegisterSegment(Order::kSegmentCode, 1, kHBCIVersion300, &Order::Create);
    RegisterSegment(Parameter::kSegmentCode, 1, kHBCIVersion300, &Parameter::Create);
}

// What the bank's HISPAS says about national account data in SEPA orders.
HBCINationalKontoErlaubnis NationalKontoErlaubnisOf(CHBCIJob& job)
{
    // The bank is found through the job's user, so without a user there is nothing to look up. The
    // answer is then the same as for a bank that sent no HISPAS.
    const CHBCIUser* user = job.GetUser();
    if (user == nullptr)
        return HBCINationalKontoErlaubnis::kNoParameters;
    // The lookup needs the job's HBCI version besides country and bank code, so the answer holds
    // for this version of the bank's parameters.
    const CHBCIBPDSepaKontoverbindungAnfordern* hispas = FindSepaKontoverbindungParameter(
        CHBCIBPDListElementList::GetInstance().FindBank(user->GetCountryCode(), user->GetBankCode(),
                                                        job.GetHBCIVersion()));
    // A missing HISPAS is reported apart from a refusal: kNoParameters means that the bank has
    // said nothing, kNotAllowed that it has said no. Merging the two would hide this from whoever
    // asks.
    if (hispas == nullptr)
        return HBCINationalKontoErlaubnis::kNoParameters;
    return hispas->IsNationaleKontoverbindungErlaubt() ? HBCINationalKontoErlaubnis::kAllowed
                                                       : HBCINationalKontoErlaubnis::kNotAllowed;
}

// The table of the dated orders repeats these three steps and adds its own, so a step added here
// for the shared code is needed there too.
constexpr HBCIKernelRegistration kSepaEinzelRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
};

} // namespace

// Runs in two passes, first the factories and then the code mapping. A new order needs a line in
// both, since RegisterSepaPair does not touch the store.
void RegisterSepaEinzelSegments()
{
    RegisterSepaPair<CHBCISepaEinzelUeberweisung, CHBCIBPDSepaEinzelUeberweisung>();
    RegisterSepaPair<CHBCISepaEinzelEilUeberweisung, CHBCIBPDSepaEinzelEilUeberweisung>();
    RegisterSepaPair<CHBCISepaEinzelUmbuchung, CHBCIBPDSepaEinzelUmbuchung>();
    RegisterSepaPair<CHBCISepaEinzelLastschrift, CHBCIBPDSepaEinzelLastschrift>();
    RegisterSepaPair<CHBCISepaEinzelFirmenLastschrift, CHBCIBPDSepaEinzelFirmenLastschrift>();
    auto& store = CHBCIBPDListElementList::GetInstance();
    // Links the order code to the code of the segment that holds its parameters. The order code is
    // written out here, so it has to agree with the kSegmentCode of the order class registered
    // above.
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCCS"), CHBCIBPDSepaEinzelUeberweisung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCSU"), CHBCIBPDSepaEinzelEilUeberweisung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCUM"), CHBCIBPDSepaEinzelUmbuchung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCDS"), CHBCIBPDSepaEinzelLastschrift::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKBDS"), CHBCIBPDSepaEinzelFirmenLastschrift::kSegmentCode);
    // The function is local to this file and reaches other units only as this pointer, so the
    // query is available only once this registration has run.
    SetSepaKontoParameterQuery(&NationalKontoErlaubnisOf);
}

std::span<const HBCIKernelRegistration> SepaEinzelKernelRegistrations()
{
    return kSepaEinzelRegistrations;
}

// ---- entries

CRefCountingPtr_AC<CHBCIInternSepaTransfer> HBCICreateSepaItem(CHBCIJob* job, const HBCISepaEigenkontoArgs& konto,
                                                               const HBCISepaZahlungArgs& zahlung, uint8_t urgent,
                                                               const HBCISepaLastschriftArgs* lastschrift)
{
    // A null text becomes an empty string, so that Pascal() has an object to point into. The three
    // locals have to live until Create returns, as it receives pointers to their contents. The
    // payment texts are passed on just as they came.
    const CStr255_AC number(konto.kontonummer != nullptr ? CStr255_AC(konto.kontonummer) : CStr255_AC());
    const CStr255_AC bankCode(konto.bankCode != nullptr ? konto.bankCode : "");
    const CStr255_AC unterkonto(konto.unterkonto != nullptr ? CStr255_AC(konto.unterkonto) : CStr255_AC());
    const HBCISepaZahlungArgs& z = zahlung;
    // The missing debit part is what marks a credit transfer; there is no separate flag. Only this
    // branch uses urgent, and a debit drops the value.
    if (lastschrift == nullptr) {
        return CRefCountingPtr_AC<CHBCIInternSepaTransfer>(CHBCIInternSepaUeberweisung::Create(
            job, number.Pascal(), konto.countryCode, bankCode.Pascal(), unterkonto.Pascal(), z.ownName, z.iban, z.bic,
            z.name, z.amount, z.currency, z.purpose, z.endToEndId, z.purposeCode, urgent));
    }
    const HBCISepaLastschriftArgs& l = *lastschrift;
    // The debit kind is read here, so a maker that changes lastschriftArt must have run before
    // this function is called.
    return CRefCountingPtr_AC<CHBCIInternSepaTransfer>(CHBCIInternSepaLastschrift::Create(
        job, number.Pascal(), konto.countryCode, bankCode.Pascal(), unterkonto.Pascal(), z.ownName, z.iban, z.bic,
        z.name, z.amount, z.currency, z.purpose, z.endToEndId, z.purposeCode, l.lastschriftArt, l.mandatsId,
        l.mandatsDatum, l.sequenceType, l.glaeubigerId, l.adresse1, l.adresse2, l.adresseLand));
}

// Common path of the dated and undated entries. The maker comes first, because it may alter the
// debit data that the item is built from, and the job receives the order last. Problems inside the
// lambda are raised as exceptions, and GuardKernelEntry supplies the result of the call.
int32_t HBCIAddSepaEinzelOrder(const char* entryName, CHBCIJob* job, void* refCon,
                               const HBCISepaEigenkontoArgs& konto, const HBCISepaZahlungArgs& zahlung,
                               uint8_t urgent, HBCISepaLastschriftArgs* lastschrift, int32_t ausfuehrungsDatum,
                               const HBCISepaEinzelOrderMaker& makeOrder)
{
    // Tested outside the guard, so a call before the kernel has started returns kNotStarted
    // without running the lambda or looking at the job.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(entryName, [&] {
        // A null job gives the same memory error as a maker or item that comes back null, so the
        // result alone does not tell these cases apart.
        if (job == nullptr)
            ThrowACMemFullError();
        // The maker gets the job by reference, which is why the null test has to come first. It
        // also gets lastschrift as a pointer it may write through; for credit transfers this is
        // null.
        CRefCountingPtr_AC<CHBCISepaEinzelAuftrag> order = makeOrder(*job, lastschrift);
        // Null arrives here, for example, when MakeCor1Order finds that the segment it created is
        // not a debit order.
        if (!order)
            ThrowACMemFullError();
        order->PrepareFromBPD(job);
        order->SetRefCon(refCon, true);
        // Absent texts count as empty ones.
        const CStr255_AC number(konto.kontonummer != nullptr ? CStr255_AC(konto.kontonummer) : CStr255_AC());
        const CStr255_AC bankCode(konto.bankCode != nullptr ? konto.bankCode : "");
        const CStr255_AC unterkonto(konto.unterkonto != nullptr ? CStr255_AC(konto.unterkonto) : CStr255_AC());
        // A reference to the order's own member, so the setters below write straight into the
        // order and nothing has to be stored back.
        CHBCIInternationalKontoVerbindungAuftrag& eigenkonto = order->fEigenkonto;
        eigenkonto.ApplyKontonummerErlaubt(job);
        eigenkonto.SetKontonummer(number.Pascal());
        eigenkonto.SetCountryCode(konto.countryCode);
        eigenkonto.SetKreditinstitutsCode(bankCode.Pascal());
        eigenkonto.SetKontountermerkmal(unterkonto.Pascal());
        // Comes after the four setters because it completes the IBAN and BIC of the account they
        // have just described.
        eigenkonto.CompleteIBANBIC(false);
        // The account goes in twice, into the order's own account field above and into the item
        // here, both from the same konto, so that the two agree.
        CRefCountingPtr_AC<CHBCIInternSepaTransfer> item = HBCICreateSepaItem(job, konto, zahlung, urgent, lastschrift);
        if (!item)
            ThrowACMemFullError();
        // Zero stands for an undated order, as the entries of this file pass it, and leaves the
        // item's date as it was created. Any other value is a packed date, which DMYLong takes
        // apart.
        if (ausfuehrungsDatum != 0)
            item->SetExecutionDate(DMYLong(ausfuehrungsDatum));
        // The date is already set at this point, so the order receives the item complete.
        order->SetSepaTransfer(item.Get());
        // Kept as the last step: if anything above throws, the job has not been given a
        // half-filled order.
        job->AddAuftragsSegment(order.Get());
    });
}

namespace {

// Values for lastschriftArt, 1 for core and 2 for business debits. The undated orders have no COR1
// entry, so these stay fixed through the whole call.
constexpr int16_t kLastschriftCORESepaEinzelUebLast = 1;
constexpr int16_t kLastschriftB2BSepaEinzelUebLast = 2;

} // namespace

// This macro and the next two pick up the parameters of the surrounding function by name, so they
// work only in functions that use exactly these names.
#define HBCI_SEPA_KONTO_ARGS HBCISepaEigenkontoArgs{kontonummer, countryCode, bankCode, unterkonto}
#define HBCI_SEPA_ZAHLUNG_ARGS                                                                                    \
    HBCISepaZahlungArgs{ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}
// The values are matched to the fields by position. Most are text pointers of the same type, so a
// swapped pair would compile and put, say, the creditor id into an address line.
#define HBCI_SEPA_LASTSCHRIFT_ARGS(kind)                                                                          \
    HBCISepaLastschriftArgs{kind, mandatsId, mandatsDatum, sequenceType, glaeubigerId, adresse1, adresse2, adresseLand}

// Passes null for the debit part and 0 for the date, which together make an undated credit
// transfer. The entry name is built from #Name, so it follows a renaming of the function.
#define HBCI_SEPA_EINZEL_UEBERWEISUNG_ENTRY(Name, Order, urgent)                                                  \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode)                                                               \
    {                                                                                                            \
        return HBCIAddSepaEinzelOrder("VODARUR/UHBCISepaEinzelUebLast " #Name, job, refCon, HBCI_SEPA_KONTO_ARGS, \
                                      HBCI_SEPA_ZAHLUNG_ARGS, urgent, nullptr, 0,                                \
                                      &HBCINewSepaEinzelOrder<Order>);                                           \
    }

// The debit data need a named variable, since their address is passed and must stay valid until
// the order has been added. The urgency is fixed at 0 and has no effect on a debit.
#define HBCI_SEPA_EINZEL_LASTSCHRIFT_ENTRY(Name, Order, kind)                                                     \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, const unsigned char* mandatsId, int32_t mandatsDatum,         \
                 int16_t sequenceType, const unsigned char* glaeubigerId, const unsigned char* adresse1,         \
                 const unsigned char* adresse2, const unsigned char* adresseLand)                                \
    {                                                                                                            \
        HBCISepaLastschriftArgs lastschrift = HBCI_SEPA_LASTSCHRIFT_ARGS(kind);                                  \
        return HBCIAddSepaEinzelOrder("VODARUR/UHBCISepaEinzelUebLast " #Name, job, refCon, HBCI_SEPA_KONTO_ARGS, \
                                      HBCI_SEPA_ZAHLUNG_ARGS, 0, &lastschrift, 0,                                \
                                      &HBCINewSepaEinzelOrder<Order>);                                           \
    }

// Only the Eil transfer passes urgent as 1. The Umbuchung passes 0 like the plain transfer and
// differs from it by its order class, hence by segment code and parameters, not by the item that
// is built.
HBCI_SEPA_EINZEL_UEBERWEISUNG_ENTRY(HBCIAddSepaEinzelUeberweisung, CHBCISepaEinzelUeberweisung, 0)
HBCI_SEPA_EINZEL_UEBERWEISUNG_ENTRY(HBCIAddSepaEinzelEilUeberweisung, CHBCISepaEinzelEilUeberweisung, 1)
HBCI_SEPA_EINZEL_UEBERWEISUNG_ENTRY(HBCIAddSepaEinzelUmbuchung, CHBCISepaEinzelUmbuchung, 0)
HBCI_SEPA_EINZEL_LASTSCHRIFT_ENTRY(HBCIAddSepaEinzelLastschrift, CHBCISepaEinzelLastschrift, kLastschriftCORESepaEinzelUebLast)
HBCI_SEPA_EINZEL_LASTSCHRIFT_ENTRY(HBCIAddSepaEinzelFirmenLastschrift, CHBCISepaEinzelFirmenLastschrift,
                                   kLastschriftB2BSepaEinzelUebLast)
