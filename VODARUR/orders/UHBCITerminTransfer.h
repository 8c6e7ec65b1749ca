// Dated domestic orders, which the bank holds until their execution date:
// single transfers (HKTUE), their stock (HKTUB) and deletion (HKTUL); dated
// collective transfers and debits, added as items (IKTSE, IKSLE) that the
// job gathers into DTAUS collectors (HKTSE, HKSLE), their stocks (HKTSB,
// HKSLB) and deletions (HKTSL, HKSLL). A deletion without the bank's order
// identification finds it in the answers of a stock query run first.
#pragma once

#include <cstdint>

#include "CHBCIAntwortAuftragIdentifikation.h"
#include "CHBCIBPDTransfer.h"
#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCISammlerAuftragDTA.h"
#include "CHBCITransfer.h"
#include "UHBCISammelUebLast.h"

class CHBCIJob;

// Whether two execution dates allow the same payment: they differ only
// when both are present. Two held transfers that differ in nothing but
// their date are two payments.
bool SameAusfuehrungsDatum(const CHBCIVirtualDate& a, const CHBCIVirtualDate& b);

// ---- dated single transfers

// HKTUE: sub-account feature from version 3, the execution date always, the
// (never filled) order identification up to version 3.
class CHBCIEinzelTerminUeberweisung : public CHBCITransfer {
public:
    static constexpr const char* kSegmentCode = "HKTUE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIEinzelTerminUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

// HITUE: the bank's identification of the new dated transfer.
class CHBCIAntwortEinzelTerminUeberweisung : public CHBCIAntwortAuftragIdentifikation {
public:
    static constexpr const char* kSegmentCode = "HITUE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortEinzelTerminUeberweisung);
};

// HITUES: lead times, purpose lines and text keys (up to 32767 in version
// 2, 99 later); the security class in version 4.
class CHBCIBPDEinzelTerminUeberweisung : public CHBCIBPDTransfer, public CHBCIMinMaxVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HITUES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDEinzelTerminUeberweisung);

private:
    void AddParameterMembers();
};

// A stock query of one ordering account with an optional date range, the
// shape of HKTUB, HKTSB and HKSLB. After the run, answers without bank code
// get the queried account's (ReportExecutionStatus of each query).
class CHBCITerminBestandAbfrage : public CHBCIBestandsAbfrageWithDateRangeSegment,
                                  public CHBCIAuftragsSegmentEigenkontoNational {
public:
    CHBCITerminBestandAbfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCITerminBestandAbfrage(const CHBCITerminBestandAbfrage& other);
    ~CHBCITerminBestandAbfrage() override;

    // A query of the same code for the same ordering account; transfers and
    // debits therefore never share one.
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const override;

private:
    void AddMembers();
};

class CHBCIBestandAbfrageEinzelTerminUeberweisung : public CHBCITerminBestandAbfrage {
public:
    static constexpr const char* kSegmentCode = "HKTUB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBestandAbfrageEinzelTerminUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    void ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode) override;
};

// HITUB: one held transfer; its purpose takes up to 99 lines.
class CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung : public CHBCIAntwortTransfer {
public:
    static constexpr const char* kSegmentCode = "HITUB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung);

    CStr255_AC GetAuftragsIdentifikation() const { return fTransfer.fLangtext.GetValue(); }
};

// Parameters of the three stock queries: whether a date range is allowed.
class CHBCIBPDBestandAbfrageTerminTransfer : public CHBCIBPDGeschaeftsVorfall {
public:
    CHBCIBPDBestandAbfrageTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                         bool withSicherheitsklasse);
    CHBCIBPDBestandAbfrageTerminTransfer(const CHBCIBPDBestandAbfrageTerminTransfer& other);
    ~CHBCIBPDBestandAbfrageTerminTransfer() override;

    bool IsZeitraumErlaubt() const { return fZeitraumErlaubt.GetValue() == 'J'; }

    CHBCIYesNoChar fZeitraumErlaubt;
};

class CHBCIBPDBestandAbfrageEinzelTerminUeberweisung : public CHBCIBPDBestandAbfrageTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HITUBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDBestandAbfrageEinzelTerminUeberweisung);
};

// HKTUL: the held transfer as the stock answers describe it.
class CHBCILoeschungEinzelTerminUeberweisung : public CHBCITransfer, public CHBCIDeletionWithBestandAbfrageAuftrag {
public:
    static constexpr const char* kSegmentCode = "HKTUL";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCILoeschungEinzelTerminUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // An HKTUB for the ordering account, both dates the execution date;
    // 100 without job.
    CHBCIBestandsAbfrageSegment* CreateBestandAbfrage() override;
    // True while the order identification is empty.
    // The parameters of deletions list no text keys: false.
    bool ChecksTextschluessel() const override;
    bool NeedsBestandAbfrage() const override;
    // Takes the identification of the best matching answer while it has
    // none: the first exact one, else the first with the same payment.
    void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage) override;

    CStr255_AC GetAuftragsIdentifikation() const { return fTransfer.fLangtext.GetValue(); }
};

class CHBCIBPDLoeschungEinzelTerminUeberweisung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HITULS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDLoeschungEinzelTerminUeberweisung);
};

// A new HKTUB for the job's bank (100 when none can be made), unadopted.
// The dates go in only when the bank's HITUBS allow a range.
CHBCIBestandAbfrageEinzelTerminUeberweisung* NewTerminUeberweisungBestandAbfrage(
    CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum);

// The answer among the query's HITUB that describes the same payment as
// `vergleich`: the first exact one, else the first with the same payment
// (dates compared as SameAusfuehrungsDatum does); null when none.
CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung* FindAntwortSegment(
    const CHBCIAuftragsSegment& abfrage, const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung& vergleich,
    bool& exact);

// ---- dated collective orders

class CHBCITerminSammelUeberweisung : public CHBCISammelTransfer {
public:
    static constexpr const char* kSegmentCode = "IKTSE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCITerminSammelUeberweisung);
};

class CHBCITerminSammelLastschrift : public CHBCISammelTransfer {
public:
    static constexpr const char* kSegmentCode = "IKSLE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCITerminSammelLastschrift);
};

// The collectors ('G' and 'L'); the ordering account from version 2.
class CHBCITerminSammlerUeberweisung : public CHBCIDTAUSSammlerAuftrag {
public:
    static constexpr const char* kSegmentCode = "HKTSE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCITerminSammlerUeberweisung);
};

class CHBCITerminSammlerLastschrift : public CHBCIDTAUSSammlerAuftrag {
public:
    static constexpr const char* kSegmentCode = "HKSLE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCITerminSammlerLastschrift);
};

class CHBCIAntwortSammelTerminUeberweisung : public CHBCIAntwortAuftragIdentifikation {
public:
    static constexpr const char* kSegmentCode = "HITSE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortSammelTerminUeberweisung);
};

class CHBCIAntwortSammelTerminLastschrift : public CHBCIAntwortAuftragIdentifikation {
public:
    static constexpr const char* kSegmentCode = "HISLE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortSammelTerminLastschrift);
};

// HITSES / HISLES: lead times, item maximum, purpose lines, up to 99 text
// keys; the security class in version 3.
class CHBCIBPDTerminSammelTransfer : public CHBCIBPDSammelTransfer, public CHBCIMinMaxVorlaufzeit {
public:
    CHBCIBPDTerminSammelTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCIBPDTerminSammelTransfer(const CHBCIBPDTerminSammelTransfer& other);
    ~CHBCIBPDTerminSammelTransfer() override;

private:
    void AddParameterMembers();
};

class CHBCIBPDTerminSammelUeberweisung : public CHBCIBPDTerminSammelTransfer {
public:
    static constexpr const char* kSegmentCode = "HITSES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDTerminSammelUeberweisung);
};

class CHBCIBPDTerminSammelLastschrift : public CHBCIBPDTerminSammelTransfer {
public:
    static constexpr const char* kSegmentCode = "HISLES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDTerminSammelLastschrift);
};

// HKTSB / HKSLB: as HKTUB.
class CHBCIBestandAbfrageSammelTerminTransfer : public CHBCITerminBestandAbfrage {
public:
    using CHBCITerminBestandAbfrage::CHBCITerminBestandAbfrage;
    CHBCIBestandAbfrageSammelTerminTransfer(const CHBCIBestandAbfrageSammelTerminTransfer& other) = default;
    ~CHBCIBestandAbfrageSammelTerminTransfer() override;

    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    void ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode) override;
};

class CHBCIBestandAbfrageSammelTerminUeberweisung : public CHBCIBestandAbfrageSammelTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HKTSB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBestandAbfrageSammelTerminUeberweisung);
};

class CHBCIBestandAbfrageSammelTerminLastschrift : public CHBCIBestandAbfrageSammelTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HKSLB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBestandAbfrageSammelTerminLastschrift);
};

// HITSB / HISLB: identification, ordering account (sub-account feature from
// version 2), both dates, number of items and total amount.
class CHBCIAntwortBestandSammelTerminTransfer : public CHBCIAntwortAuftragIdentifikation,
                                                public CHBCIBestandSammelTerminElement,
                                                public CHBCIAuftragsSegmentEigenkontoNational {
public:
    CHBCIAntwortBestandSammelTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCIAntwortBestandSammelTerminTransfer(const CHBCIAntwortBestandSammelTerminTransfer& other);
    ~CHBCIAntwortBestandSammelTerminTransfer() override;
};

class CHBCIAntwortBestandSammelTerminUeberweisung : public CHBCIAntwortBestandSammelTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HITSB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortBestandSammelTerminUeberweisung);
};

class CHBCIAntwortBestandSammelTerminLastschrift : public CHBCIAntwortBestandSammelTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HISLB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortBestandSammelTerminLastschrift);
};

class CHBCIBPDBestandSammelTerminUeberweisung : public CHBCIBPDBestandAbfrageTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HITSBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDBestandSammelTerminUeberweisung);
};

class CHBCIBPDBestandSammelTerminLastschrift : public CHBCIBPDBestandAbfrageTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HISLBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDBestandSammelTerminLastschrift);
};

// HKTSL / HKSLL: the held collective order as its stock answer describes it.
class CHBCILoeschungTerminSammelTransfer : public CHBCIAuftragsSegment,
                                           public CHBCIBestandSammelTerminElement,
                                           public CHBCIAuftragsSegmentEigenkontoNational,
                                           public CHBCIDeletionWithBestandAbfrageAuftrag {
public:
    CHBCILoeschungTerminSammelTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCILoeschungTerminSammelTransfer(const CHBCILoeschungTerminSammelTransfer& other);
    ~CHBCILoeschungTerminSammelTransfer() override;

    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    // An HKTSB (HKTSL) or HKSLB (HKSLL) for the ordering account, both dates
    // the execution date; 100 without job.
    CHBCIBestandsAbfrageSegment* CreateBestandAbfrage() override;
    bool NeedsBestandAbfrage() const override;
    void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage) override;

    bool IsUeberweisung() const;
    CStr255_AC GetAuftragsIdentifikation() const { return fAuftragsIdentifikation.GetValue(); }

    CHBCIString fAuftragsIdentifikation;

private:
    void AddMembers();
};

class CHBCILoeschungTerminSammelUeberweisung : public CHBCILoeschungTerminSammelTransfer {
public:
    static constexpr const char* kSegmentCode = "HKTSL";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCILoeschungTerminSammelUeberweisung);
};

class CHBCILoeschungTerminSammelLastschrift : public CHBCILoeschungTerminSammelTransfer {
public:
    static constexpr const char* kSegmentCode = "HKSLL";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCILoeschungTerminSammelLastschrift);
};

class CHBCIBPDLoeschungSammelTerminUeberweisung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HITSLS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDLoeschungSammelTerminUeberweisung);
};

class CHBCIBPDLoeschungSammelTerminLastschrift : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HISLLS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDLoeschungSammelTerminLastschrift);
};

// A new HKTSB (`ueberweisung`) or HKSLB for the job's bank, unadopted; the
// dates only when the bank's parameters allow a range.
CHBCIBestandAbfrageSammelTerminTransfer* NewTerminSammlerBestandAbfrage(
    CHBCIJob* job, bool ueberweisung, const unsigned char* kontonummer, int32_t countryCode,
    const unsigned char* bankCode, const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum);

// The stock answer of class T (HITSB or HISLB) that matches `vergleich`:
// equal stock data and the same ordering account; an exactly equal account
// wins over an earlier one that is only the same.
template <class T>
T* FindAntwortSegment(const CHBCIAuftragsSegment& abfrage, const T& vergleich, bool& exact);

// Registers every dated-order segment and maps the order codes to their
// parameter codes. Called once by the kernel's registration.
void RegisterTerminTransferSegments();

// Kernel entries. Each answers 0, -32516 while the kernel is not started,
// 100 without job (or output where one is required) or when the job makes
// no segment of the order's class, -32511 for an answer or order that does
// not exist, the code of another kernel failure, or -32000. Dates are
// packed DMYLong values, 0 for none; a non-zero `ueberweisung` flag chooses
// transfers, zero debits.
extern "C" {
int32_t HBCIAddTerminUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                  int32_t ownCountry, const unsigned char* ownBankCode,
                                  const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                  int32_t payeeCountry, const unsigned char* payeeBankCode,
                                  const unsigned char* payeeName, double amount, const unsigned char* currency,
                                  const unsigned char* textKey, const unsigned char* textKeySupplement,
                                  const unsigned char* purposeText, int32_t executionDate);
int32_t HBCIAddTerminSammelUeberweisungPosten(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payeeAccountNumber, int32_t payeeCountry, const unsigned char* payeeBankCode,
    const unsigned char* payeeName, double amount, const unsigned char* currency, const unsigned char* textKey,
    const unsigned char* textKeySupplement, const unsigned char* purposeText, int32_t executionDate);
int32_t HBCIAddTerminSammelLastschriftPosten(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payerAccountNumber, int32_t payerCountry, const unsigned char* payerBankCode,
    const unsigned char* payerName, double amount, const unsigned char* currency, const unsigned char* textKey,
    const unsigned char* textKeySupplement, const unsigned char* purposeText, int32_t executionDate);
int32_t HBCIAddTerminUeberweisungBestand(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                         int32_t ownCountry, const unsigned char* ownBankCode,
                                         const unsigned char* ownSubAccount, int32_t fromDate, int32_t toDate);
int32_t HBCIAddTerminUeberweisungLoeschung(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
    int32_t payeeCountry, const unsigned char* payeeBankCode, const unsigned char* payeeName, double amount,
    const unsigned char* currency, const unsigned char* textKey, const unsigned char* textKeySupplement,
    const unsigned char* purposeText, int32_t executionDate, const unsigned char* orderId);
int32_t HBCIAddTerminSammlerBestand(CHBCIJob* job, void* refCon, uint8_t ueberweisung,
                                    const unsigned char* ownAccountNumber, int32_t ownCountry,
                                    const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                                    int32_t fromDate, int32_t toDate);
int32_t HBCIAddTerminSammlerLoeschung(CHBCIJob* job, void* refCon, uint8_t ueberweisung,
                                      const unsigned char* ownAccountNumber, int32_t ownCountry,
                                      const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                                      double amount, const unsigned char* currency, int32_t itemCount,
                                      int32_t firstDate, int32_t executionDate, const unsigned char* orderId);
// The identification of answer `index` (HITUE, HITSE or HISLE).
int32_t HBCIGetTerminAuftragID(CHBCIJob* job, void* refCon, int32_t index, unsigned char* orderId);
int32_t HBCIGetTerminUeberweisungBestandAntwort(
    CHBCIJob* job, void* refCon, int32_t index, unsigned char* ownAccountNumber, int32_t* ownCountry,
    unsigned char* ownBankCode, unsigned char* ownSubAccount, unsigned char* payeeAccountNumber,
    int32_t* payeeCountry, unsigned char* payeeBankCode, unsigned char* payeeName, double* amount,
    unsigned char* currency, unsigned char* textKey, unsigned char* textKeySupplement, unsigned char* purposeText,
    int32_t* executionDate, unsigned char* orderId);
int32_t HBCIGetTerminSammlerBestandAntwort(CHBCIJob* job, void* refCon, int32_t index, uint8_t ueberweisung,
                                           unsigned char* ownAccountNumber, int32_t* ownCountry,
                                           unsigned char* ownBankCode, unsigned char* ownSubAccount,
                                           double* amount, unsigned char* currency, int32_t* itemCount,
                                           int32_t* firstDate, int32_t* executionDate, unsigned char* orderId);
// Empties `orderId` first, then finds the held order among the answers of
// the stock query with the reference.
int32_t HBCIFindTerminUeberweisungID(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                     int32_t ownCountry, const unsigned char* ownBankCode,
                                     const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                     int32_t payeeCountry, const unsigned char* payeeBankCode,
                                     const unsigned char* payeeName, double amount, const unsigned char* currency,
                                     const unsigned char* textKey, const unsigned char* textKeySupplement,
                                     const unsigned char* purposeText, int32_t executionDate,
                                     unsigned char* orderId);
int32_t HBCIFindTerminSammlerID(CHBCIJob* job, void* refCon, uint8_t ueberweisung,
                                const unsigned char* ownAccountNumber, int32_t ownCountry,
                                const unsigned char* ownBankCode, const unsigned char* ownSubAccount, double amount,
                                const unsigned char* currency, int32_t itemCount, int32_t firstDate,
                                int32_t executionDate, unsigned char* orderId);
}
