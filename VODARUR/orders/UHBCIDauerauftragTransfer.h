// National standing orders: set up (HKDAE), the stock of one account
// (HKDAB, one HIDAB per standing order) and deletion (HKDAL), with their
// bank parameters. The details, suspension and interval-parameter groups
// are shared with the SEPA standing orders. A deletion without the bank's
// order identification finds it in the answers of a stock query run first.
#pragma once

#include <cstdint>

#include "CHBCIAntwortAuftragIdentifikation.h"
#include "CHBCIBPDTransfer.h"
#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCITransfer.h"
#include "UHBCIUebLast.h"

class CHBCIJob;

// Interval unit: "M" monthly or "W" weekly; "M" by default.
class CHBCIDauerauftragZeiteinheit : public CHBCIChar {
public:
    using CHBCIChar::CHBCIChar;
    CHBCIDauerauftragZeiteinheit(const CHBCIDauerauftragZeiteinheit& other) = default;
    CHBCIDauerauftragZeiteinheit& operator=(const CHBCIDauerauftragZeiteinheit& other) = default;
    ~CHBCIDauerauftragZeiteinheit() override;

    // A present unit other than "M" and "W": 9210 ("M, W").
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
};

// First execution, interval unit, interval, execution day, last execution.
class CHBCIDauerauftragDetails : public CHBCIMVEElement {
public:
    CHBCIDauerauftragDetails(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIDauerauftragDetails(const CHBCIDauerauftragDetails& other);
    // Copies the five members' values.
    CHBCIDauerauftragDetails& operator=(const CHBCIDauerauftragDetails& other);
    ~CHBCIDauerauftragDetails() override;

    // The member checks, then a present interval or execution day below 1:
    // 9210 (">0") on that member; both are reported when both fail.
    bool IsValid(bool checkFlag) override;
    // All five equal (two absent dates are equal); `exact` the same.
    bool IsSame(const CHBCIDauerauftragDetails& other, bool& exact) const;

    CHBCIVirtualDate fErsteAusfuehrung;
    CHBCIDauerauftragZeiteinheit fZeiteinheit;
    CHBCINumber fTurnus;
    CHBCINumber fAusfuehrungstag;
    CHBCIVirtualDate fLetzteAusfuehrung;

private:
    void AddMembers();
};

// Suspension: flag, two dates, a number and, with the amount flag, an
// amount. The kernel only carries it.
class CHBCIDauerauftragAussetzung : public CHBCIMVEElement {
public:
    CHBCIDauerauftragAussetzung(CHBCIElement* parent, int32_t elementType, int32_t status, bool withBetrag);
    CHBCIDauerauftragAussetzung(const CHBCIDauerauftragAussetzung& other);
    CHBCIDauerauftragAussetzung& operator=(const CHBCIDauerauftragAussetzung&) = delete;
    ~CHBCIDauerauftragAussetzung() override;

    // The member checks, then a present amount not above 0: 9210 (">0").
    bool IsValid(bool checkFlag) override;
    // Suspensions never keep two standing orders apart: true, exact set.
    bool IsSame(const CHBCIDauerauftragAussetzung& other, bool& exact) const;

    bool HasBetrag() const { return fWithBetrag; }

    CHBCIYesNoChar fAussetzen;
    CHBCIVirtualDate fDatum1;
    CHBCIVirtualDate fDatum2;
    CHBCINumber fAnzahl;
    CHBCIBetragElement fBetrag;

private:
    void AddMembers();

    bool fWithBetrag;
};

// The intervals and execution days a bank offers, as digit strings; the
// owning parameter segment places them into its group.
class CHBCIBPDDauerauftragTurnus {
public:
    CHBCIBPDDauerauftragTurnus(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIBPDDauerauftragTurnus(const CHBCIBPDDauerauftragTurnus& other, CHBCIElement* parent);
    CHBCIBPDDauerauftragTurnus(const CHBCIBPDDauerauftragTurnus&) = delete;
    CHBCIBPDDauerauftragTurnus& operator=(const CHBCIBPDDauerauftragTurnus&) = delete;
    virtual ~CHBCIBPDDauerauftragTurnus();

    void AddTo(CHBCIMVEElement& group);

    CHBCINumberString fTurnusMonatlich;
    CHBCINumberString fAusfuehrungstageMonatlich;
    CHBCINumberString fTurnusWoechentlich;
    CHBCINumberString fAusfuehrungstageWoechentlich;
};

// Sets the unit when `unit` (a short string) has exactly one character.
void SetDauerauftragZeiteinheit(CHBCIDauerauftragDetails& details, const unsigned char* unit);

// A transfer followed by the details and, where the segment has one, the
// suspension: the common base of set-up and deletion.
class CHBCIDauerauftragTransfer : public CHBCITransfer {
public:
    // Which elements the segment version carries.
    struct Layout {
        bool withUnterkonto = false;
        bool withDatum = false;
        bool withLangtext = false;
        bool withAussetzungBetrag = false;
        bool withAussetzung = false;
    };
    CHBCIDauerauftragTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                              const Layout& layout);
    CHBCIDauerauftragTransfer(const CHBCIDauerauftragTransfer& other);
    ~CHBCIDauerauftragTransfer() override;

    bool HasAussetzung() const { return fWithAussetzung; }

    CHBCIDauerauftragDetails fDetails;
    CHBCIDauerauftragAussetzung fAussetzung;

private:
    void AddMembers();

    bool fWithAussetzung;
};

// HKDAE: sub-account feature from version 4; date, order identification
// and suspension up to version 4 (its amount from version 3).
class CHBCIDauerauftragUeberweisung : public CHBCIDauerauftragTransfer {
public:
    static constexpr const char* kSegmentCode = "HKDAE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIDauerauftragUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

class CHBCIAntwortDauerauftragUeberweisung : public CHBCIAntwortAuftragIdentifikation {
public:
    static constexpr const char* kSegmentCode = "HIDAE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortDauerauftragUeberweisung);
};

// HIDAES: purpose lines, lead times, the offered intervals and days, text
// keys (up to 32767 in versions 2 and 3, 99 later); the security class in
// version 5.
class CHBCIBPDDauerauftragUeberweisung : public CHBCIBPDTransfer,
                                         public CHBCIMinMaxVorlaufzeit,
                                         public CHBCIBPDDauerauftragTurnus {
public:
    static constexpr const char* kSegmentCode = "HIDAES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDDauerauftragUeberweisung);

private:
    void AddParameterMembers();
};

// HKDAB: the standing orders of one ordering account (sub-account feature
// from version 3), optionally of one identification. After the run,
// answers without bank code get the queried account's.
class CHBCIBestandAbfrageDauerauftragUeberweisung : public CHBCIBestandsAbfrageSegment,
                                                    public CHBCIAuftragsSegmentEigenkontoNational {
public:
    static constexpr const char* kSegmentCode = "HKDAB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBestandAbfrageDauerauftragUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    void ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode) override;
    // Another HKDAB for the same ordering account; the identification is
    // not compared.
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const override;
    // The query has no range to merge: nothing.
    void MergeDateRange(const CHBCIBestandsAbfrageSegment& other) override;

    CHBCIString fAuftragsIdentifikation;

private:
    void AddMembers();
};

// HIDAB: one standing order; the purpose takes up to 99 lines, the
// suspension's amount exists from version 2, three flags in version 5.
class CHBCIAntwortBestandDauerauftragUeberweisung : public CHBCIAntwortTransfer {
public:
    static constexpr const char* kSegmentCode = "HIDAB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortBestandDauerauftragUeberweisung);

    CStr255_AC GetAuftragsIdentifikation() const { return fTransfer.fLangtext.GetValue(); }

    CHBCIDauerauftragDetails fDetails;
    CHBCIDauerauftragAussetzung fAussetzung;
    CHBCIYesNoChar fFlag1;
    CHBCIYesNoChar fFlag2;
    CHBCIYesNoChar fFlag3;

private:
    void AddMembers();
};

class CHBCIBPDBestandAbfrageDauerauftragUeberweisung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIDABS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDBestandAbfrageDauerauftragUeberweisung);
};

// HKDAL: the standing order as the stock answers describe it, without
// suspension; sub-account feature from version 3.
class CHBCILoeschungDauerauftragUeberweisung : public CHBCIDauerauftragTransfer,
                                               public CHBCIDeletionWithBestandAbfrageAuftrag {
public:
    static constexpr const char* kSegmentCode = "HKDAL";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCILoeschungDauerauftragUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // An HKDAB for the ordering account with the deletion's
    // identification; 100 without job.
    CHBCIBestandsAbfrageSegment* CreateBestandAbfrage() override;
    // True while the order identification is empty.
    // The parameters of deletions list no text keys: false.
    bool ChecksTextschluessel() const override;
    bool NeedsBestandAbfrage() const override;
    // Takes the identification of the matching answer while it has none.
    void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage) override;

    CStr255_AC GetAuftragsIdentifikation() const { return fTransfer.fLangtext.GetValue(); }
};

// HIDALS: lead times and a flag the kernel does not read.
class CHBCIBPDLoeschungDauerauftragUeberweisung : public CHBCIBPDGeschaeftsVorfall, public CHBCIMinMaxVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HIDALS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDLoeschungDauerauftragUeberweisung);

    CHBCIYesNoChar fFlag;

private:
    void AddParameterMembers();
};

// A new HKDAB for the job's bank (100 when none can be made), unadopted.
CHBCIBestandAbfrageDauerauftragUeberweisung* NewDauerauftragBestandAbfrage(
    CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* auftragsIdentifikation);

// The stock answer of the query that describes the same standing order as
// `prototype`: only answers with the same details count; the first exact
// one wins, else the first that is the same; null when none.
CHBCIAntwortBestandDauerauftragUeberweisung* FindAntwortSegment(
    const CHBCIAuftragsSegment& abfrage, const CHBCIAntwortBestandDauerauftragUeberweisung& prototype, bool& exact);

// Registers the standing-order segments and maps the order codes to their
// parameter codes. Called once by the kernel's registration.
void RegisterDauerauftragSegments();

// Kernel entries, answering as those of the dated orders (unit
// VODARUR/UHBCIDauerauftragTransfer). Dates are packed DMYLong values, 0
// for none; the unit is taken only when it has exactly one character.
extern "C" {
int32_t HBCIAddDauerauftrag(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
                            const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                            const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                            const unsigned char* payeeBankCode, const unsigned char* payeeName, double amount,
                            const unsigned char* currency, const unsigned char* textKey,
                            const unsigned char* textKeySupplement, const unsigned char* purposeText,
                            int32_t firstDate, int32_t lastDate, const unsigned char* unit, int32_t interval,
                            int32_t executionDay);
int32_t HBCIAddDauerauftragBestand(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                   int32_t ownCountry, const unsigned char* ownBankCode,
                                   const unsigned char* ownSubAccount, const unsigned char* orderId);
int32_t HBCIGetDauerauftragBestandAntwort(
    CHBCIJob* job, void* refCon, int32_t index, unsigned char* ownAccountNumber, int32_t* ownCountry,
    unsigned char* ownBankCode, unsigned char* ownSubAccount, unsigned char* payeeAccountNumber,
    int32_t* payeeCountry, unsigned char* payeeBankCode, unsigned char* payeeName, double* amount,
    unsigned char* currency, unsigned char* textKey, unsigned char* textKeySupplement, unsigned char* purposeText,
    int32_t* date, int32_t* firstDate, int32_t* lastDate, unsigned char* unit, int32_t* interval,
    int32_t* executionDay, unsigned char* orderId);
int32_t HBCIAddDauerauftragLoeschung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                     int32_t ownCountry, const unsigned char* ownBankCode,
                                     const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                     int32_t payeeCountry, const unsigned char* payeeBankCode,
                                     const unsigned char* payeeName, double amount, const unsigned char* currency,
                                     const unsigned char* textKey, const unsigned char* textKeySupplement,
                                     const unsigned char* purposeText, int32_t firstDate, int32_t lastDate,
                                     const unsigned char* unit, int32_t interval, int32_t executionDay,
                                     const unsigned char* orderId);
// Empties `orderId` first, then finds the standing order among the answers
// of the stock query with the reference.
int32_t HBCIFindDauerauftragID(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                               int32_t ownCountry, const unsigned char* ownBankCode,
                               const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                               int32_t payeeCountry, const unsigned char* payeeBankCode,
                               const unsigned char* payeeName, double amount, const unsigned char* currency,
                               const unsigned char* textKey, const unsigned char* textKeySupplement,
                               const unsigned char* purposeText, int32_t firstDate, int32_t lastDate,
                               const unsigned char* unit, int32_t interval, int32_t executionDay,
                               unsigned char* orderId);
}
