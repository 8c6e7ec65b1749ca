#include "UHBCISepaEinzelUebLast.h"

#include "CHBCIBPDListElementList.h"
#include "CHBCIUser.h"
#include "CException_AC.h"
#include "KernelEntry.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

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

constexpr int32_t kHBCIVersion300 = 300;

template <class Order, class Parameter>
void RegisterSepaPair()
{
    RegisterSegment(Order::kSegmentCode, 1, kHBCIVersion300, &Order::Create);
    RegisterSegment(Parameter::kSegmentCode, 1, kHBCIVersion300, &Parameter::Create);
}

// What the bank's HISPAS says about national account data in SEPA orders.
HBCINationalKontoErlaubnis NationalKontoErlaubnisOf(CHBCIJob& job)
{
    const CHBCIUser* user = job.GetUser();
    if (user == nullptr)
        return HBCINationalKontoErlaubnis::kNoParameters;
    const CHBCIBPDSepaKontoverbindungAnfordern* hispas = FindSepaKontoverbindungParameter(
        CHBCIBPDListElementList::GetInstance().FindBank(user->GetCountryCode(), user->GetBankCode(),
                                                        job.GetHBCIVersion()));
    if (hispas == nullptr)
        return HBCINationalKontoErlaubnis::kNoParameters;
    return hispas->IsNationaleKontoverbindungErlaubt() ? HBCINationalKontoErlaubnis::kAllowed
                                                       : HBCINationalKontoErlaubnis::kNotAllowed;
}

constexpr HBCIKernelRegistration kSepaEinzelRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
};

} // namespace

void RegisterSepaEinzelSegments()
{
    RegisterSepaPair<CHBCISepaEinzelUeberweisung, CHBCIBPDSepaEinzelUeberweisung>();
    RegisterSepaPair<CHBCISepaEinzelEilUeberweisung, CHBCIBPDSepaEinzelEilUeberweisung>();
    RegisterSepaPair<CHBCISepaEinzelUmbuchung, CHBCIBPDSepaEinzelUmbuchung>();
    RegisterSepaPair<CHBCISepaEinzelLastschrift, CHBCIBPDSepaEinzelLastschrift>();
    RegisterSepaPair<CHBCISepaEinzelFirmenLastschrift, CHBCIBPDSepaEinzelFirmenLastschrift>();
    auto& store = CHBCIBPDListElementList::GetInstance();
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCCS"), CHBCIBPDSepaEinzelUeberweisung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCSU"), CHBCIBPDSepaEinzelEilUeberweisung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCUM"), CHBCIBPDSepaEinzelUmbuchung::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKCDS"), CHBCIBPDSepaEinzelLastschrift::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKBDS"), CHBCIBPDSepaEinzelFirmenLastschrift::kSegmentCode);
    SetSepaKontoParameterQuery(&NationalKontoErlaubnisOf);
}

std::span<const HBCIKernelRegistration> SepaEinzelKernelRegistrations()
{
    return kSepaEinzelRegistrations;
}

// ---- entries

namespace {

// The ordering account as the entries receive it.
struct HBCISepaEigenkontoArgs {
    const unsigned char* kontonummer;
    int32_t countryCode;
    const char* bankCode;
    const unsigned char* unterkonto;
};

// Steps 2 to 7 of every entry: the order segment of the job's version, the
// bank's parameters, the reference, the ordering account completed by the
// host, the item made by `makeItem`, and the segment handed to the job.
template <class Order, class MakeItem>
int32_t AddSepaEinzelOrder(const char* entryName, CHBCIJob* job, void* refCon, const HBCISepaEigenkontoArgs& konto,
                           MakeItem makeItem)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(entryName, [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        CRefCountingPtr_AC<CHBCIAuftragsSegment> created(job->NewAuftragsSegment(CStr255_AC(Order::kSegmentCode)));
        auto* order = dynamic_cast<Order*>(created.Get());
        if (order == nullptr)
            ThrowACMemFullError();
        order->PrepareFromBPD(job);
        order->SetRefCon(refCon, true);
        // Absent texts count as empty ones.
        const CStr255_AC number(konto.kontonummer != nullptr ? CStr255_AC(konto.kontonummer) : CStr255_AC());
        const CStr255_AC bankCode(konto.bankCode != nullptr ? konto.bankCode : "");
        const CStr255_AC unterkonto(konto.unterkonto != nullptr ? CStr255_AC(konto.unterkonto) : CStr255_AC());
        CHBCIInternationalKontoVerbindungAuftrag& eigenkonto = order->fEigenkonto;
        eigenkonto.ApplyKontonummerErlaubt(job);
        eigenkonto.SetKontonummer(number.Pascal());
        eigenkonto.SetCountryCode(konto.countryCode);
        eigenkonto.SetKreditinstitutsCode(bankCode.Pascal());
        eigenkonto.SetKontountermerkmal(unterkonto.Pascal());
        eigenkonto.CompleteIBANBIC(false);
        CRefCountingPtr_AC<CHBCIAuftragsSegment> item(makeItem(number.Pascal(), bankCode.Pascal(), unterkonto.Pascal()));
        if (!item)
            ThrowACMemFullError();
        order->CHBCISepaEinzelAuftrag::SetSepaTransfer(static_cast<CHBCIInternSepaTransfer*>(item.Get()));
        job->AddAuftragsSegment(order);
    });
}

template <class Order>
int32_t AddSepaUeberweisung(const char* entryName, CHBCIJob* job, void* refCon, const HBCISepaEigenkontoArgs& konto,
                            const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                            const unsigned char* name, double amount, const unsigned char* currency,
                            const unsigned char* purpose, const unsigned char* endToEndId,
                            const unsigned char* purposeCode, uint8_t urgent)
{
    return AddSepaEinzelOrder<Order>(entryName, job, refCon, konto, [&](auto number, auto bankCode, auto unterkonto) {
        return CHBCIInternSepaUeberweisung::Create(job, number, konto.countryCode, bankCode, unterkonto, ownName, iban, bic, name, amount, currency,
                                                   purpose, endToEndId, purposeCode, urgent);
    });
}

template <class Order>
int32_t AddSepaLastschrift(const char* entryName, CHBCIJob* job, void* refCon, const HBCISepaEigenkontoArgs& konto,
                           const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                           const unsigned char* name, double amount, const unsigned char* currency,
                           const unsigned char* purpose, const unsigned char* endToEndId,
                           const unsigned char* purposeCode, int16_t lastschriftArt, const unsigned char* mandatsId,
                           int32_t mandatsDatum, int16_t sequenceType, const unsigned char* glaeubigerId,
                           const unsigned char* adresse1, const unsigned char* adresse2,
                           const unsigned char* adresseLand)
{
    return AddSepaEinzelOrder<Order>(entryName, job, refCon, konto, [&](auto number, auto bankCode, auto unterkonto) {
        return CHBCIInternSepaLastschrift::Create(job, number, konto.countryCode, bankCode, unterkonto, ownName, iban, bic, name, amount, currency,
                                                  purpose, endToEndId, purposeCode, lastschriftArt, mandatsId,
                                                  mandatsDatum, sequenceType, glaeubigerId, adresse1, adresse2,
                                                  adresseLand);
    });
}

constexpr int16_t kLastschriftCORE = 1;
constexpr int16_t kLastschriftB2B = 2;

} // namespace

#define HBCI_SEPA_KONTO_ARGS HBCISepaEigenkontoArgs{kontonummer, countryCode, bankCode, unterkonto}
#define HBCI_SEPA_UEBERWEISUNG_ARGS ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode
#define HBCI_SEPA_LASTSCHRIFT_ARGS                                                                                \
    mandatsId, mandatsDatum, sequenceType, glaeubigerId, adresse1, adresse2, adresseLand

int32_t HBCIAddSepaEinzelUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                      int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                      const unsigned char* ownName, const unsigned char* iban,
                                      const unsigned char* bic, const unsigned char* name, double amount,
                                      const unsigned char* currency, const unsigned char* purpose,
                                      const unsigned char* endToEndId, const unsigned char* purposeCode)
{
    return AddSepaUeberweisung<CHBCISepaEinzelUeberweisung>("VODARUR/UHBCISepaEinzelUebLast HBCIAddSepaEinzelUeberweisung",
                                                            job, refCon, HBCI_SEPA_KONTO_ARGS,
                                                            HBCI_SEPA_UEBERWEISUNG_ARGS, 0);
}

int32_t HBCIAddSepaEinzelEilUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                         int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                         const unsigned char* ownName, const unsigned char* iban,
                                         const unsigned char* bic, const unsigned char* name, double amount,
                                         const unsigned char* currency, const unsigned char* purpose,
                                         const unsigned char* endToEndId, const unsigned char* purposeCode)
{
    return AddSepaUeberweisung<CHBCISepaEinzelEilUeberweisung>(
        "VODARUR/UHBCISepaEinzelUebLast HBCIAddSepaEinzelEilUeberweisung", job, refCon, HBCI_SEPA_KONTO_ARGS,
        HBCI_SEPA_UEBERWEISUNG_ARGS, 1);
}

int32_t HBCIAddSepaEinzelUmbuchung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                   int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                   const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                                   const unsigned char* name, double amount, const unsigned char* currency,
                                   const unsigned char* purpose, const unsigned char* endToEndId,
                                   const unsigned char* purposeCode)
{
    return AddSepaUeberweisung<CHBCISepaEinzelUmbuchung>("VODARUR/UHBCISepaEinzelUebLast HBCIAddSepaEinzelUmbuchung",
                                                         job, refCon, HBCI_SEPA_KONTO_ARGS,
                                                         HBCI_SEPA_UEBERWEISUNG_ARGS, 0);
}

int32_t HBCIAddSepaEinzelLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                     int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                     const unsigned char* ownName, const unsigned char* iban,
                                     const unsigned char* bic, const unsigned char* name, double amount,
                                     const unsigned char* currency, const unsigned char* purpose,
                                     const unsigned char* endToEndId, const unsigned char* purposeCode,
                                     const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
                                     const unsigned char* glaeubigerId, const unsigned char* adresse1,
                                     const unsigned char* adresse2, const unsigned char* adresseLand)
{
    return AddSepaLastschrift<CHBCISepaEinzelLastschrift>("VODARUR/UHBCISepaEinzelUebLast HBCIAddSepaEinzelLastschrift",
                                                          job, refCon, HBCI_SEPA_KONTO_ARGS,
                                                          HBCI_SEPA_UEBERWEISUNG_ARGS, kLastschriftCORE,
                                                          HBCI_SEPA_LASTSCHRIFT_ARGS);
}

int32_t HBCIAddSepaEinzelFirmenLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                           int32_t countryCode, const char* bankCode,
                                           const unsigned char* unterkonto, const unsigned char* ownName,
                                           const unsigned char* iban, const unsigned char* bic,
                                           const unsigned char* name, double amount, const unsigned char* currency,
                                           const unsigned char* purpose, const unsigned char* endToEndId,
                                           const unsigned char* purposeCode, const unsigned char* mandatsId,
                                           int32_t mandatsDatum, int16_t sequenceType,
                                           const unsigned char* glaeubigerId, const unsigned char* adresse1,
                                           const unsigned char* adresse2, const unsigned char* adresseLand)
{
    return AddSepaLastschrift<CHBCISepaEinzelFirmenLastschrift>(
        "VODARUR/UHBCISepaEinzelUebLast HBCIAddSepaEinzelFirmenLastschrift", job, refCon, HBCI_SEPA_KONTO_ARGS,
        HBCI_SEPA_UEBERWEISUNG_ARGS, kLastschriftB2B, HBCI_SEPA_LASTSCHRIFT_ARGS);
}
