// The ordering account of a SEPA order: IBAN and BIC and, where the bank
// allows it, the national account data (account number, sub-account
// feature, country code, bank code). The order variant keeps its own copy of
// the national data even when they may not be sent, so that the program can
// still name the account to the host. Accounts cross the kernel interface
// as HBCISepaKontoverbindungRecord (HBCICallbackRecord.h), inside the kernel
// as the same layout TKontoverbindungRec.
#pragma once

#include <cstdint>

#include "CHBCIDEGs.h"
#include "CHBCISegment.h"
#include "HBCICallbackRecord.h"

class CHBCIJob;

// Result of the callback of kind 41 that named no IBAN or BIC.
inline constexpr int32_t kHBCIErrNoIBANBIC = -32532;

// TKontoverbindungRec and the host record share their layout; these copy
// one into the other.
void CopyKontoverbindungRecord(HBCISepaKontoverbindungRecord& target, const TKontoverbindungRec& source);
void CopyKontoverbindungRecord(TKontoverbindungRec& target, const HBCISepaKontoverbindungRecord& source);

// The shape of an account group and which of its data are in use.
struct HBCIKontoForm {
    bool withUnterkonto = false; // the national account carries a sub-account feature
    bool nationalOnly = false;   // IBAN and BIC are not members: a national account alone
    bool international = false;  // IBAN and BIC are in use
    bool national = false;       // the national account is in use
};

// The account form of SEPA orders: IBAN and BIC, and beside them the
// national account with its sub-account feature.
inline constexpr HBCIKontoForm kHBCISepaKontoForm{
    .withUnterkonto = true, .nationalOnly = false, .international = true, .national = true};

class CHBCIInternationalKontoVerbindung : public CHBCIMVEElement {
public:
    CHBCIInternationalKontoVerbindung(CHBCIElement* parent, int32_t elementType, int32_t status,
                                      const HBCIKontoForm& form);
    CHBCIInternationalKontoVerbindung(const CHBCIInternationalKontoVerbindung& other);
    CHBCIInternationalKontoVerbindung& operator=(const CHBCIInternationalKontoVerbindung&) = delete;
    ~CHBCIInternationalKontoVerbindung() override;

    // National fields only with national data in use, IBAN and BIC only
    // with international data in use; a missing country code is 0.
    virtual TKontoverbindungRec GetKontoData() const;
    // Each sets the written national account, only with national data in
    // use (the sub-account only when the account has that feature). The
    // account number is cleaned of separators, the bank code normalised.
    virtual void SetKontonummer(const unsigned char* kontonummer);
    virtual void SetCountryCode(int32_t countryCode);
    virtual void SetKreditinstitutsCode(const unsigned char* bankCode);
    virtual void SetKontountermerkmal(const unsigned char* unterkontomerkmal);

    // IBAN and BIC when the record's IBAN is not empty (with international
    // data in use); the national fields through the setters when its
    // account number is not empty (the sub-account only when given).
    void SetKontoData(const TKontoverbindungRec& record);
    // The other's flags, IBAN, BIC and national account, then its record's
    // national fields through this object's setters.
    void Assign(const CHBCIInternationalKontoVerbindung& other);
    // Whether both name the same account; `exact` when IBAN, BIC and the
    // national accounts all agree. Equal non-empty IBAN and BIC are enough;
    // otherwise equal national accounts with an account number or bank code.
    bool MeansSameKonto(const CHBCIInternationalKontoVerbindung& other, bool& exact) const;

    // The IBAN / BIC as the record gives them (empty without international
    // data in use).
    CStr255_AC GetIBAN() const;
    CStr255_AC GetBIC() const;
    void SetIBANBIC(const unsigned char* iban, const unsigned char* bic);

    bool IsInternationalInUse() const { return fInternational; }
    bool IsNationalInUse() const { return fNational; }
    bool IsNationalOnly() const { return fNationalOnly; }

    CHBCIString fIBAN;
    CHBCIString fBIC;
    CHBCIKontoVerbindungElement fKonto;

protected:
    // The national fields of `konto` into the record.
    static void FillNational(TKontoverbindungRec& record, const CHBCIKontoVerbindungElement& konto);
    static void SetNational(CHBCIKontoVerbindungElement& konto, const TKontoverbindungRec& record);
    void AddMembers();

    bool fNationalOnly;
    bool fInternational;
    bool fNational;
};

// The variant every order uses: besides the written account it keeps the
// order's own copy of the national data, never written.
class CHBCIInternationalKontoVerbindungAuftrag : public CHBCIInternationalKontoVerbindung {
public:
    CHBCIInternationalKontoVerbindungAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status,
                                             const HBCIKontoForm& form);
    CHBCIInternationalKontoVerbindungAuftrag(const CHBCIInternationalKontoVerbindungAuftrag& other);
    ~CHBCIInternationalKontoVerbindungAuftrag() override;

    // Reads the group, then copies the national data read into the own copy.
    void Read(CRandomAccessStream_AC& stream) override;
    // National fields from the written account with national data in use,
    // else from the own copy.
    TKontoverbindungRec GetKontoData() const override;
    // The own copy always, the written account with national data in use.
    void SetKontonummer(const unsigned char* kontonummer) override;
    void SetCountryCode(int32_t countryCode) override;
    void SetKreditinstitutsCode(const unsigned char* bankCode) override;
    void SetKontountermerkmal(const unsigned char* unterkontomerkmal) override;

    // Whether the bank's SEPA account parameters let national data go out;
    // when they forbid them (or do not say), the written national account
    // is cleared and only IBAN and BIC are sent. Without parameters nothing
    // changes. Only with international data in use.
    void ApplyKontonummerErlaubt(CHBCIJob* job);
    // Asks the host (callback kind 41) for IBAN and BIC of the account.
    // Without both: the callback's code, or -32532 when it answered 0 —
    // unless `tolerate` is set and national data is in use. Only with
    // international data in use.
    void CompleteIBANBIC(bool tolerate);

    CHBCIKontoVerbindungElement fOwnKonto;
};

// What the bank's SEPA account parameters (HISPAS) say about national
// account data in SEPA orders.
enum class HBCINationalKontoErlaubnis { kNoParameters, kAllowed, kNotAllowed };
// Installed by the owner of the bank parameters; without one every bank
// counts as having no parameters.
using HBCISepaKontoParameterQuery = HBCINationalKontoErlaubnis (*)(CHBCIJob& job);
HBCISepaKontoParameterQuery SetSepaKontoParameterQuery(HBCISepaKontoParameterQuery query);

// Second base of order segments whose ordering account is international.
// The account is parented to the segment; the segment adds it as a member.
class CHBCIAuftragsSegmentEigenkontoInternational : public CHBCIAuftragsSegmentEigenkonto {
public:
    CHBCIAuftragsSegmentEigenkontoInternational(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                const HBCIKontoForm& form);
    // Copies the account; its parent becomes `parent` (the copy's segment).
    CHBCIAuftragsSegmentEigenkontoInternational(const CHBCIAuftragsSegmentEigenkontoInternational& other,
                                                CHBCIElement* parent);
    CHBCIAuftragsSegmentEigenkontoInternational(const CHBCIAuftragsSegmentEigenkontoInternational&) = delete;
    ~CHBCIAuftragsSegmentEigenkontoInternational() override;

    TKontoverbindungRec GetEigenkontoData() const override;

    CHBCIInternationalKontoVerbindungAuftrag fEigenkonto;
};

// Owner of an international account reported by an answer segment.
class CHBCISegmentEigenkontoInternational {
public:
    CHBCISegmentEigenkontoInternational(CHBCIElement* parent, int32_t elementType, int32_t status,
                                        const HBCIKontoForm& form);
    CHBCISegmentEigenkontoInternational(const CHBCISegmentEigenkontoInternational& other, CHBCIElement* parent);
    CHBCISegmentEigenkontoInternational(const CHBCISegmentEigenkontoInternational&) = delete;
    virtual ~CHBCISegmentEigenkontoInternational();

    CHBCIInternationalKontoVerbindung fKonto;
};
