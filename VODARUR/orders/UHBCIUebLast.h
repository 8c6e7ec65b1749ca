// The single domestic orders: transfer (HKUEB), debit (HKLAS), rebooking
// between own accounts (HKUMB), urgent transfer (HKEIL), rebooking to the
// reference account (DKURK) and return of a debit (HKLSW), each with its
// bank parameter segment; their registration and the kernel entries that
// add them to a job and read their parameters.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "CHBCIBPDTransfer.h"
#include "CHBCIDEGs.h"
#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "KernelEntry.h"
#include "CHBCIJob.h"


// The HBCI versions the order families register for.
inline constexpr int32_t kHBCI201 = 201;
inline constexpr int32_t kHBCI210 = 210;
inline constexpr int32_t kHBCI220 = 220;
inline constexpr int32_t kHBCI300 = 300;

// Whether a segment code is `wanted` (both C strings).
inline bool IsSegmentCode(const char* code, const char* wanted)
{
    return std::string_view(code) == wanted;
}

// The transfer-data form of a single order code in a segment version; the
// date and the long text come and go together.
HBCITransferForm TransferFormOf(const char* segmentCode, int32_t segmentVersion);

// One order class per code, all carrying the transfer data.
#define HBCI_DECLARE_TRANSFER_ORDER(Class, Code)                                                                 \
    class Class : public CHBCITransfer {                                                                        \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
        void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;                                              \
    }

HBCI_DECLARE_TRANSFER_ORDER(CHBCIEinzelUeberweisung, "HKUEB");
HBCI_DECLARE_TRANSFER_ORDER(CHBCIEinzelLastschrift, "HKLAS");
HBCI_DECLARE_TRANSFER_ORDER(CHBCIUmbuchung, "HKUMB");
HBCI_DECLARE_TRANSFER_ORDER(CHBCIEilUeberweisung, "HKEIL");
HBCI_DECLARE_TRANSFER_ORDER(CHBCIUmbuchungReferenzKonto, "DKURK");

// One parameter class per code: maximum purpose lines and text keys.
#define HBCI_DECLARE_TRANSFER_PARAMETER(Class, Code)                                                             \
    class Class : public CHBCIBPDEinzelTransfer {                                                               \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_TRANSFER_PARAMETER(CHBCIBPDEinzelUeberweisung, "HIUEBS");
HBCI_DECLARE_TRANSFER_PARAMETER(CHBCIBPDEinzelLastschrift, "HILASS");
HBCI_DECLARE_TRANSFER_PARAMETER(CHBCIBPDUmbuchung, "HIUMBS");
HBCI_DECLARE_TRANSFER_PARAMETER(CHBCIBPDEilUeberweisung, "HIEILS");
HBCI_DECLARE_TRANSFER_PARAMETER(CHBCIBPDUmbuchungReferenzKonto, "DIURKS");

// HKLSW: the return of a debit, with its own layout; purpose lines and long
// text exist in both versions but are written only in version 2.
class CHBCILastschriftRueckgabe : public CHBCIAuftragsSegment, public CHBCIAuftragsSegmentEigenkontoNational {
public:
    static constexpr const char* kSegmentCode = "HKLSW";

    CHBCILastschriftRueckgabe(int32_t segmentVersion, CHBCIElement* parent);
    CHBCILastschriftRueckgabe(const CHBCILastschriftRueckgabe& other);
    ~CHBCILastschriftRueckgabe() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCITimeStamp fZeitstempel;
    CHBCIBetragElement fBetrag;
    CHBCIKontoVerbindungElement fGegenKonto;
    CHBCIString fName1;
    CHBCIString fName2;
    CHBCIString fKurztext;
    CHBCIDTAVerwendungszweck fVerwendungszweck;
    CHBCIString fLangtext;

private:
    void AddMembers();
};

// HILSWS: an optional amount and the list of two-digit reasons.
class CHBCIBPDLastschriftRueckgabe : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HILSWS";

    CHBCIBPDLastschriftRueckgabe(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDLastschriftRueckgabe(const CHBCIBPDLastschriftRueckgabe& other);
    ~CHBCIBPDLastschriftRueckgabe() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCIBetragElement fBetrag;
    CHBCIElementList<CHBCINumber> fGruende;

private:
    void AddParameterMembers();
};

// What the entries of transfer orders receive besides job and reference.
struct HBCITransferArgs {
    const unsigned char* ownAccountNumber;
    int32_t ownCountry;
    const unsigned char* ownBankCode;
    const unsigned char* ownSubAccount;
    const unsigned char* payeeAccountNumber;
    int32_t payeeCountry;
    const unsigned char* payeeBankCode;
    const unsigned char* payeeName;
    double amount;
    const unsigned char* currency;
    const unsigned char* textKey;
    const unsigned char* textKeySupplement;
    const unsigned char* purposeText;
};

// Fills the transfer data as the entries do: accounts normalised, name
// split, amount, text key and supplement, purpose with the bank's line
// limit. With `rule67` a text key 67 gets no supplement when the ordering
// bank's data centre is 11.
void FillTransfer(CHBCITransfer& order, const HBCITransferArgs& args, bool rule67);

// A comparison answer for the stock answers of held orders, filled as the
// answers carry the data: the name joined and split again, the purpose cut
// to the bank's lines for `orderCode` in the answer's version (2 without
// parameters). From an order's transfer data (its date and identification
// too), or from an entry's arguments.
void FillAntwortFromTransfer(CHBCIAntwortTransfer& antwort, const CHBCITransferElement& order,
                             const char* orderCode);
void FillAntwortFromArgs(CHBCIAntwortTransfer& antwort, const HBCITransferArgs& args, const char* orderCode);

// Runs an entry's body: -32516 while the kernel is not started, else the
// kernel guard's answer.
template <class Body>
int32_t RunOrderEntry(const char* name, Body&& body)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(name, std::forward<Body>(body));
}

// A new order of class Order through the job (the version its bank's
// parameters offer); 100 without job or when the job makes none of that
// class.
template <class Order>
Order* NewOrderOfJob(CHBCIJob* job)
{
    if (job == nullptr)
        ThrowACMemFullError();
    CHBCIAuftragsSegment* segment = job->NewAuftragsSegment(CStr255_AC(Order::kSegmentCode));
    auto* order = dynamic_cast<Order*>(segment);
    if (order == nullptr) {
        delete segment; // unadopted: nobody else holds it
        ThrowACMemFullError();
    }
    return order;
}

// Fills a new order through `fill` and hands it to the job; a failure
// deletes the partly filled order, which no one else holds yet.
template <class Order, class Fill>
void AddFilledOrder(CHBCIJob* job, void* refCon, Fill&& fill)
{
    Order* order = NewOrderOfJob<Order>(job);
    try {
        order->SetRefCon(refCon, true);
        fill(*order);
    } catch (...) {
        delete order;
        throw;
    }
    job->AddAuftragsSegment(order);
}

// Registers the six orders and their parameter segments and maps each order
// code to its parameter code. Called once by the kernel's registration.
void RegisterUebLastSegments();
// The registration steps of this layer, for HBCIKernelHooks::upperRegistrations.
std::span<const HBCIKernelRegistration> OrdersKernelRegistrations();

// Kernel entries. Each answers 0, -32516 while the kernel is not started,
// 100 without job or when the job makes no segment of the order's class,
// the code of another kernel failure, or -32000. Texts are short strings;
// the order is not validated here but when the job runs.
extern "C" {
int32_t HBCIAddEinzelUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                  int32_t ownCountry, const unsigned char* ownBankCode,
                                  const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                  int32_t payeeCountry, const unsigned char* payeeBankCode,
                                  const unsigned char* payeeName, double amount, const unsigned char* currency,
                                  const unsigned char* textKey, const unsigned char* textKeySupplement,
                                  const unsigned char* purposeText);
int32_t HBCIAddEinzelLastschrift(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                 int32_t ownCountry, const unsigned char* ownBankCode,
                                 const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                 int32_t payeeCountry, const unsigned char* payeeBankCode,
                                 const unsigned char* payeeName, double amount, const unsigned char* currency,
                                 const unsigned char* textKey, const unsigned char* textKeySupplement,
                                 const unsigned char* purposeText);
int32_t HBCIAddUmbuchung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
                         const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                         const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                         const unsigned char* payeeBankCode, const unsigned char* payeeName, double amount,
                         const unsigned char* currency, const unsigned char* textKey,
                         const unsigned char* textKeySupplement, const unsigned char* purposeText);
int32_t HBCIAddEilUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                               int32_t ownCountry, const unsigned char* ownBankCode,
                               const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                               int32_t payeeCountry, const unsigned char* payeeBankCode,
                               const unsigned char* payeeName, double amount, const unsigned char* currency,
                               const unsigned char* textKey, const unsigned char* textKeySupplement,
                               const unsigned char* purposeText);
int32_t HBCIAddUmbuchungReferenzKonto(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                      int32_t ownCountry, const unsigned char* ownBankCode,
                                      const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                      int32_t payeeCountry, const unsigned char* payeeBankCode,
                                      const unsigned char* payeeName, double amount, const unsigned char* currency,
                                      const unsigned char* textKey, const unsigned char* textKeySupplement,
                                      const unsigned char* purposeText);
int32_t HBCIAddLastschriftRueckgabe(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                    int32_t ownCountry, const unsigned char* ownBankCode,
                                    const unsigned char* ownSubAccount, const unsigned char* counterAccountNumber,
                                    int32_t counterCountry, const unsigned char* counterBankCode,
                                    const unsigned char* counterName, double amount, const unsigned char* currency,
                                    int32_t date, int32_t time, const unsigned char* shortText,
                                    const unsigned char* purposeText, const unsigned char* longText);
// The bank's purpose-line limits and text keys ("%.2ld" each, joined) for
// an order code; 0, 0 and "" without a transfer parameter segment.
int32_t HBCIBPDGetTransferParameter(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                                    const unsigned char* orderCode, int16_t* maxLines, int16_t* maxCharsPerLine,
                                    unsigned char* textKeys);
// The bank's lead times in days for an order code; 0 and 2147483647 when
// its parameters carry none.
int32_t HBCIBPDGetVorlaufzeit(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                              const unsigned char* orderCode, int32_t* minDays, int32_t* maxDays);
}
