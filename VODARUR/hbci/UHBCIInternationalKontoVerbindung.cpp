/*
 * Holds the account group of SEPA orders and answers, and moves its data between the message
 * elements and the flat record TKontoverbindungRec. Three flags steer it: one decides which
 * members the group has, the other two whether the international and the national data are read
 * and set. The order variant doubles each national setter onto a second account, so its record can
 * still name the account after the written one has been cleared. A query installed from outside
 * switches the national data on or off per job, and a callback supplies IBAN and BIC from the
 * record. The two segment helpers at the end own such a group and hang it under the segment passed
 * to them.
 */
#include "UHBCIInternationalKontoVerbindung.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CKreditinstitutsCode.h"

using namespace HBCIElementArgs;

// The records are copied byte by byte, so a field changed in one must be changed in the other at
// the same place. Equal size alone does not prove equal field order.
static_assert(sizeof(TKontoverbindungRec) == sizeof(HBCISepaKontoverbindungRecord));
// memcpy between two types is only defined when both are trivially copyable; a string member with
// its own constructor would break this.
static_assert(std::is_trivially_copyable_v<TKontoverbindungRec>);
static_assert(std::is_trivially_copyable_v<HBCISepaKontoverbindungRecord>);

void CopyKontoverbindungRecord(HBCISepaKontoverbindungRecord& target, const TKontoverbindungRec& source)
{
    std::memcpy(static_cast<void*>(&target), &source, sizeof target);
}

void CopyKontoverbindungRecord(TKontoverbindungRec& target, const HBCISepaKontoverbindungRecord& source)
{
    std::memcpy(static_cast<void*>(&target), &source, sizeof target);
}

namespace {

// Null means that no query is installed. The atomic covers the pointer alone: a call begun with
// the old query may still run after another has been installed.
std::atomic<HBCISepaKontoParameterQuery> gKontoParameterQuery{nullptr};

void ClearNational(CHBCIKontoVerbindungElement& konto)
{
    konto.fKontonummer.SetNotAvailable();
    konto.fUnterkontomerkmal.SetNotAvailable();
    konto.fKreditInstitut.fCountryCode.SetNotAvailable();
    konto.fKreditInstitut.fBankCode.SetNotAvailable();
}

// Both the written account and the order's own copy are set through these helpers, so the two hold
// the same normalised form. None of them looks at the flags; that is up to the caller.
void SetKontonummerOf(CHBCIKontoVerbindungElement& konto, const unsigned char* kontonummer)
{
    konto.fKontonummer.SetValue(CKontonummer(kontonummer).AsStr255());
}

// A code of 0 stands for a missing country and becomes "not available", the reverse of
// FillNational: 280 is stored and read back as 280, 0 is stored as nothing and read back as 0.
void SetCountryOf(CHBCIKontoVerbindungElement& konto, int32_t countryCode)
{
    if (countryCode == 0)
        konto.fKreditInstitut.fCountryCode.SetNotAvailable();
    else
        konto.fKreditInstitut.fCountryCode.SetValue(countryCode);
}

void SetBankCodeOf(CHBCIKontoVerbindungElement& konto, const unsigned char* bankCode)
{
    konto.fKreditInstitut.fBankCode.SetValue(CKreditinstitutsCode(bankCode).AsStr255());
}

// An account built without the sub-account feature ignores the value silently.
void SetUnterkontoOf(CHBCIKontoVerbindungElement& konto, const unsigned char* unterkontomerkmal)
{
    if (konto.HasUnterkonto())
        konto.fUnterkontomerkmal.SetValue(unterkontomerkmal);
}

} // namespace

// Returns the query installed before, so that a caller can put it back later.
HBCISepaKontoParameterQuery SetSepaKontoParameterQuery(HBCISepaKontoParameterQuery query)
{
    return gKontoParameterQuery.exchange(query);
}

CHBCIInternationalKontoVerbindung::CHBCIInternationalKontoVerbindung(CHBCIElement* parent, int32_t elementType,
                                                                     int32_t status, const HBCIKontoForm& form)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fIBAN(this, kGE, kOptional, 0, 34)
    , fBIC(this, kGE, kOptional, 0, 11)
    , fKonto(this, kNested, kOptional, form.withUnterkonto)
    , fNationalOnly(form.nationalOnly)
    , fInternational(form.international)
    , fNational(form.national)
{
    AddMembers();
}

CHBCIInternationalKontoVerbindung::CHBCIInternationalKontoVerbindung(const CHBCIInternationalKontoVerbindung& other)
    : CHBCIMVEElement(other)
    , fIBAN(other.fIBAN)
    , fBIC(other.fBIC)
    , fKonto(other.fKonto)
    , fNationalOnly(other.fNationalOnly)
    , fInternational(other.fInternational)
    , fNational(other.fNational)
{
    // The copied members still belong to the source's tree until they are given this object as
    // parent.
    fIBAN.SetParent(this);
    fBIC.SetParent(this);
    fKonto.SetParent(this);
    AddMembers();
}

CHBCIInternationalKontoVerbindung::~CHBCIInternationalKontoVerbindung() = default;

// The order of the calls is the order of the group's members: IBAN, BIC, then the national
// account. Relies on fNationalOnly being set already, which the initialiser lists see to.
void CHBCIInternationalKontoVerbindung::AddMembers()
{
    if (!fNationalOnly) {
        AddElement(&fIBAN);
        AddElement(&fBIC);
    }
    AddElement(&fKonto);
}

// Leaves IBAN and BIC in the record alone. Static and free of flags, so that the order variant can
// read either of its two accounts with it.
void CHBCIInternationalKontoVerbindung::FillNational(TKontoverbindungRec& record,
                                                     const CHBCIKontoVerbindungElement& konto)
{
    record.kontonummer = CKontonummer(konto.fKontonummer.GetValue().Pascal()).AsStr255();
    const CHBCICountryCode& country = konto.fKreditInstitut.fCountryCode;
    record.laenderkennzeichen = country.IsAvailable() ? country.GetValue() : 0;
    record.bankleitzahl = konto.fKreditInstitut.GetKreditinstitutsCode().AsStr255();
    record.unterkontomerkmal = konto.fUnterkontomerkmal.GetValue();
}

// Bypasses the virtual setters and thus fNational. An empty sub-account is skipped, not stored, so
// an account that is reused has to be cleared first.
void CHBCIInternationalKontoVerbindung::SetNational(CHBCIKontoVerbindungElement& konto,
                                                    const TKontoverbindungRec& record)
{
    SetKontonummerOf(konto, record.kontonummer);
    SetCountryOf(konto, record.laenderkennzeichen);
    SetBankCodeOf(konto, record.bankleitzahl);
    if (!record.unterkontomerkmal.IsEmpty())
        SetUnterkontoOf(konto, record.unterkontomerkmal);
}

TKontoverbindungRec CHBCIInternationalKontoVerbindung::GetKontoData() const
{
    // Zeroed at the start, so fields that are not in use reach the caller as empty strings and 0.
    TKontoverbindungRec record{};
    if (fNational)
        FillNational(record, fKonto);
    record.iban = GetIBAN();
    record.bic = GetBIC();
    return record;
}

void CHBCIInternationalKontoVerbindung::SetKontonummer(const unsigned char* kontonummer)
{
    if (fNational)
        SetKontonummerOf(fKonto, kontonummer);
}

void CHBCIInternationalKontoVerbindung::SetCountryCode(int32_t countryCode)
{
    if (fNational)
        SetCountryOf(fKonto, countryCode);
}

void CHBCIInternationalKontoVerbindung::SetKreditinstitutsCode(const unsigned char* bankCode)
{
    if (fNational)
        SetBankCodeOf(fKonto, bankCode);
}

void CHBCIInternationalKontoVerbindung::SetKontountermerkmal(const unsigned char* unterkontomerkmal)
{
    if (fNational)
        SetUnterkontoOf(fKonto, unterkontomerkmal);
}

void CHBCIInternationalKontoVerbindung::SetKontoData(const TKontoverbindungRec& record)
{
    // The BIC follows the IBAN: a record with a BIC but no IBAN changes neither, one with an IBAN
    // but no BIC stores the empty BIC too.
    if (!record.iban.IsEmpty())
        SetIBANBIC(record.iban, record.bic);
    if (!record.kontonummer.IsEmpty()) {
        // These calls are virtual; in the order variant they also update its own copy, even when
        // national data is not in use.
        SetKontonummer(record.kontonummer);
        SetCountryCode(record.laenderkennzeichen);
        SetKreditinstitutsCode(record.bankleitzahl);
        if (!record.unterkontomerkmal.IsEmpty())
            SetKontountermerkmal(record.unterkontomerkmal);
    }
}

void CHBCIInternationalKontoVerbindung::Assign(const CHBCIInternationalKontoVerbindung& other)
{
    // The flags must come first, because the setters below test fNational.
    fNationalOnly = other.fNationalOnly;
    fInternational = other.fInternational;
    fNational = other.fNational;
    fIBAN = other.fIBAN;
    fBIC = other.fBIC;
    fKonto = other.fKonto;
    // Taken through the virtual GetKontoData, so an order variant without national data in use
    // still hands over its own copy, which the setters then place in this object's own copy.
    const TKontoverbindungRec record = other.GetKontoData();
    SetKontonummer(record.kontonummer);
    SetCountryCode(record.laenderkennzeichen);
    SetKreditinstitutsCode(record.bankleitzahl);
    SetKontountermerkmal(record.unterkontomerkmal);
}

bool CHBCIInternationalKontoVerbindung::MeansSameKonto(const CHBCIInternationalKontoVerbindung& other,
                                                       bool& exact) const
{
    const CStr255_AC iban = GetIBAN();
    const CStr255_AC bic = GetBIC();
    // Two groups without international data both yield empty strings and so match here; that is
    // why emptiness is checked again below.
    const bool ibanBicMatch = iban == other.GetIBAN() && bic == other.GetBIC();
    bool sameNational = false;
    fKonto.IsSameKonto(other.fKonto, sameNational);
    exact = ibanBicMatch && sameNational;
    if (exact)
        return true;
    // With equal IBAN and BIC but differing national accounts the result is true while `exact`
    // stays false.
    if (ibanBicMatch && (!iban.IsEmpty() || !bic.IsEmpty()))
        return true;
    if (!sameNational)
        return false;
    // Two blank national accounts prove nothing, so an account number or a bank code has to be
    // present.
    return fNational && (fKonto.fKontonummer.IsAvailable() || fKonto.fKreditInstitut.fBankCode.IsAvailable());
}

CStr255_AC CHBCIInternationalKontoVerbindung::GetIBAN() const
{
    return fInternational ? fIBAN.GetValue() : CStr255_AC();
}

CStr255_AC CHBCIInternationalKontoVerbindung::GetBIC() const
{
    return fInternational ? fBIC.GetValue() : CStr255_AC();
}

void CHBCIInternationalKontoVerbindung::SetIBANBIC(const unsigned char* iban, const unsigned char* bic)
{
    if (!fInternational)
        return;
    fIBAN.SetValue(iban);
    fBIC.SetValue(bic);
}

CHBCIInternationalKontoVerbindungAuftrag::CHBCIInternationalKontoVerbindungAuftrag(CHBCIElement* parent,
                                                                                   int32_t elementType,
                                                                                   int32_t status,
                                                                                   const HBCIKontoForm& form)
    : CHBCIInternationalKontoVerbindung(parent, elementType, status, form)
    , fOwnKonto(this, kNested, kOptional, form.withUnterkonto)
{
}

CHBCIInternationalKontoVerbindungAuftrag::CHBCIInternationalKontoVerbindungAuftrag(
    const CHBCIInternationalKontoVerbindungAuftrag& other)
    : CHBCIInternationalKontoVerbindung(other)
    , fOwnKonto(other.fOwnKonto)
{
    fOwnKonto.SetParent(this);
}

CHBCIInternationalKontoVerbindungAuftrag::~CHBCIInternationalKontoVerbindungAuftrag() = default;

void CHBCIInternationalKontoVerbindungAuftrag::Read(CRandomAccessStream_AC& stream)
{
    CHBCIInternationalKontoVerbindung::Read(stream);
    TKontoverbindungRec record{};
    if (fNational)
        FillNational(record, fKonto);
    // Clearing comes first because SetNational skips an empty sub-account; one from an earlier
    // read would otherwise remain.
    ClearNational(fOwnKonto);
    SetNational(fOwnKonto, record);
}

TKontoverbindungRec CHBCIInternationalKontoVerbindungAuftrag::GetKontoData() const
{
    TKontoverbindungRec record{};
    FillNational(record, fNational ? fKonto : fOwnKonto);
    record.iban = GetIBAN();
    record.bic = GetBIC();
    return record;
}

void CHBCIInternationalKontoVerbindungAuftrag::SetKontonummer(const unsigned char* kontonummer)
{
    // The own copy is set without a condition, while the base method checks fNational before it
    // touches the written account. The three setters below work the same way.
    SetKontonummerOf(fOwnKonto, kontonummer);
    CHBCIInternationalKontoVerbindung::SetKontonummer(kontonummer);
}

void CHBCIInternationalKontoVerbindungAuftrag::SetCountryCode(int32_t countryCode)
{
    SetCountryOf(fOwnKonto, countryCode);
    CHBCIInternationalKontoVerbindung::SetCountryCode(countryCode);
}

void CHBCIInternationalKontoVerbindungAuftrag::SetKreditinstitutsCode(const unsigned char* bankCode)
{
    SetBankCodeOf(fOwnKonto, bankCode);
    CHBCIInternationalKontoVerbindung::SetKreditinstitutsCode(bankCode);
}

void CHBCIInternationalKontoVerbindungAuftrag::SetKontountermerkmal(const unsigned char* unterkontomerkmal)
{
    SetUnterkontoOf(fOwnKonto, unterkontomerkmal);
    CHBCIInternationalKontoVerbindung::SetKontountermerkmal(unterkontomerkmal);
}

void CHBCIInternationalKontoVerbindungAuftrag::ApplyKontonummerErlaubt(CHBCIJob* job)
{
    if (!fInternational || job == nullptr)
        return;
    const HBCISepaKontoParameterQuery query = gKontoParameterQuery.load();
    // No installed query has the same effect as a bank without parameters: flag and account stay
    // as they are.
    const HBCINationalKontoErlaubnis erlaubnis = query ? query(*job) : HBCINationalKontoErlaubnis::kNoParameters;
    switch (erlaubnis) {
    case HBCINationalKontoErlaubnis::kNoParameters:
        return;
    case HBCINationalKontoErlaubnis::kAllowed:
        fNational = true;
        return;
    case HBCINationalKontoErlaubnis::kNotAllowed:
        fNational = false;
        // Cleared directly and not through the setters, which would overwrite fOwnKonto as well;
        // GetKontoData now reads from there.
        ClearNational(fKonto);
        return;
    }
}

void CHBCIInternationalKontoVerbindungAuftrag::CompleteIBANBIC(bool tolerate)
{
    if (!fInternational)
        return;
    // Carries the national data even when they are not in use, so the host has an account to look
    // up.
    TKontoverbindungRec record = GetKontoData();
    const int32_t result = CHBCICallback::GetInstance().GetInternationaleKontoverbindung(record);
    // Both values are needed; an answer with only one of them is dropped and the group keeps what
    // it had.
    if (result == 0 && !record.iban.IsEmpty() && !record.bic.IsEmpty()) {
        SetIBANBIC(record.iban, record.bic);
        return;
    }
    // With national data in use the order can still name its account without IBAN and BIC.
    if (tolerate && fNational)
        return;
    // An answer of 0 with an empty BIC raises -32532, whereas a callback code such as 5 is raised
    // unchanged.
    ThrowACError(result != 0 ? result : kHBCIErrNoIBANBIC);
}

CHBCIAuftragsSegmentEigenkontoInternational::CHBCIAuftragsSegmentEigenkontoInternational(
    CHBCIElement* parent, int32_t elementType, int32_t status, const HBCIKontoForm& form)
    : fEigenkonto(parent, elementType, status, form)
{
}

CHBCIAuftragsSegmentEigenkontoInternational::CHBCIAuftragsSegmentEigenkontoInternational(
    const CHBCIAuftragsSegmentEigenkontoInternational& other, CHBCIElement* parent)
    : fEigenkonto(other.fEigenkonto)
{
    // The parent is the copy's segment, not this second base, which is no element itself.
    fEigenkonto.SetParent(parent);
}

CHBCIAuftragsSegmentEigenkontoInternational::~CHBCIAuftragsSegmentEigenkontoInternational() = default;

TKontoverbindungRec CHBCIAuftragsSegmentEigenkontoInternational::GetEigenkontoData() const
{
    return fEigenkonto.GetKontoData();
}

CHBCISegmentEigenkontoInternational::CHBCISegmentEigenkontoInternational(CHBCIElement* parent, int32_t elementType,
                                                                         int32_t status, const HBCIKontoForm& form)
    : fKonto(parent, elementType, status, form)
{
}

// Holds the plain variant without an own copy, so its record has no national fields when national
// data is not in use.
CHBCISegmentEigenkontoInternational::CHBCISegmentEigenkontoInternational(
    const CHBCISegmentEigenkontoInternational& other, CHBCIElement* parent)
    : fKonto(other.fKonto)
{
    fKonto.SetParent(parent);
}

CHBCISegmentEigenkontoInternational::~CHBCISegmentEigenkontoInternational() = default;
