/*
 * Holds a single national transfer, checks it against the parameters of the bank and the user, and
 * compares two transfers for sameness. The transfer's fields live in one element without a type of
 * its own, which both the order segment and the stock answer segment embed as their one member.
 * The order segment finds its limits through the job it belongs to: the job's user gives the bank
 * access, and that access selects the bank's parameters and the user's account data. Without a job
 * or user, line limits fall back to a default, and the account check passes. Free functions split
 * names, fill accounts and trim text.
 */
#include "CHBCITransfer.h"

#include <algorithm>
#include <cmath>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDTransfer.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIUPDStore.h"
#include "CHBCIUser.h"
#include "CKreditinstitutsCode.h"
#include "UHBCIText.h"

using namespace HBCIElementArgs;

namespace {

// The capacity for the element list, equal to the number of AddElement calls in AddMembers when
// date and long text are both present.
constexpr int32_t kTransferMembers = 10;
constexpr int16_t kNameLengthTransfer = 27;

// Amounts are compared in whole cents: sums such as 0.1 + 0.2 must not
// exceed a limit of 0.30 by a rounding residue.
int64_t Cents(double amount)
{
    return std::llround(amount * 100.0);
}

// TrimRight changes its argument in place, so the work is done on a copy.
CStr255_AC TrimmedRightTransfer(const CStr255_AC& text)
{
    CStr255_AC copy = text;
    CPascalStr_AC::TrimRight(copy);
    return copy;
}

// The supplement as compared: an empty one counts as "000".
CStr255_AC ErgaenzungOf(const CHBCINumberString& supplement)
{
    const CStr255_AC value = supplement.GetValue();
    return value.IsEmpty() ? CStr255_AC("000") : value;
}

CStr255_AC DTAComparable(const CStr255_AC& text)
{
    return MakeDTAComparableStr255(text);
}

// The first two lines joined, trailing blanks of each removed.
CStr255_AC FirstTwoLines(const CHBCIDTAVerwendungszweck& lines)
{
    // No blank is put between the lines: "RECHNUNG 12  " and "VOM MAI" give "RECHNUNG 12VOM MAI".
    // With one line or none the result is that line or empty.
    const auto& list = lines.GetList();
    CStr255_AC joined;
    for (int32_t i = 1; i <= list.GetCount() && i <= 2; ++i)
        joined = CStr255_AC::Concat(joined, TrimmedRightTransfer(list.At(i)->GetValue()));
    return joined;
}

// Two steps: equal line counts with each line equal in comparable form is an exact match, and two
// empty lists count as such. Otherwise the joined first two lines need only be similar, and
// `exact` stays false. Differences from the third line on therefore do not prevent a match, they
// only make it inexact.
bool PurposeLinesMatch(const CHBCIDTAVerwendungszweck& mine, const CHBCIDTAVerwendungszweck& theirs, bool& exact)
{
    exact = false;
    const auto& a = mine.GetList();
    const auto& b = theirs.GetList();
    if (a.GetCount() == b.GetCount()) {
        bool equal = true;
        for (int32_t i = 1; i <= a.GetCount() && equal; ++i)
            equal = DTAComparable(a.At(i)->GetValue()) == DTAComparable(b.At(i)->GetValue());
        if (equal) {
            exact = true;
            return true;
        }
    }
    // The similarity test has its own idea of exact, which is dropped here: texts that agree only
    // once joined were broken into lines differently or differ further down.
    bool ignored = false;
    return IsSimilarDTAText(DTAComparable(FirstTwoLines(mine)), DTAComparable(FirstTwoLines(theirs)), ignored);
}

// The bank access of a job: country, bank code and user id ("0" standing
// for a missing bank code or user id).
bool ZugangOfJob(const CHBCIJob* job, CHBCIUPDZugang& zugang)
{
    // Without a job or user the function returns false and leaves `zugang` as it was, so callers
    // must not use it then.
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    if (user == nullptr)
        return false;
    zugang.countryCode = user->GetCountryCode();
    zugang.bankCode = user->GetBankCode().IsEmpty() ? CKreditinstitutsCode("0") : user->GetBankCode();
    zugang.userID = user->GetUserID().IsEmpty() ? CStr255_AC("0") : user->GetUserID();
    zugang.hbciVersion = job->GetHBCIVersion();
    return true;
}

} // namespace

CHBCITransferElement::CHBCITransferElement(CHBCIElement* parent, const HBCITransferForm& form)
    : CHBCIMVEElement(parent, HBCISyntax::kTypeNone, kMandatory, kTransferMembers),
      CHBCIAuftragsSegmentEigenkontoNational(nullptr, kDEG, kMandatory, form.withUnterkonto),
      fEmpfaengerKonto(this, kDEG, kMandatory, form.withUnterkonto),
      fName1(this, kDE, kMandatory, 0, kNameLengthTransfer),
      fName2(this, kDE, kOptional, 0, kNameLengthTransfer),
      fBetrag(this, kDEG, kMandatory),
      fTextschluessel(this, kDE, kMandatory, 2, 2),
      fTextschluesselErgaenzung(this, kDE, kOptional, 3, 3),
      fVerwendungszweck(this, kDEG, kOptional, 0, kHBCIDefaultVerwendungszweckzeilen,
                        new CHBCIDTAString(nullptr, kGE, kOptional, 0, kNameLengthTransfer), 0),
      fDatum(this, kDE, kOptional),
      fLangtext(this, kDE, kOptional, 0, 99),
      fWithDatum(form.withDatum ? 1 : 0),
      fWithLangtext(form.withLangtext ? 1 : 0)
{
    // The ordering account comes from a base class that was built with no parent, so it is
    // attached here, before it joins the list.
    fEigenkonto.SetParent(this);
    AddMembers();
}

CHBCITransferElement::CHBCITransferElement(const CHBCITransferElement& other)
    : CHBCIMVEElement(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, nullptr),
      fEmpfaengerKonto(other.fEmpfaengerKonto),
      fName1(other.fName1),
      fName2(other.fName2),
      fBetrag(other.fBetrag),
      fTextschluessel(other.fTextschluessel),
      fTextschluesselErgaenzung(other.fTextschluesselErgaenzung),
      fVerwendungszweck(other.fVerwendungszweck),
      fDatum(other.fDatum),
      fLangtext(other.fLangtext),
      fWithDatum(other.fWithDatum),
      fWithLangtext(other.fWithLangtext)
{
    // Date and long text are attached even if the form leaves them out of the list, since they
    // exist as members either way.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fEigenkonto, &fEmpfaengerKonto, &fName1, &fName2, &fBetrag, &fTextschluessel,
             &fTextschluesselErgaenzung, &fVerwendungszweck, &fDatum, &fLangtext})
        member->SetParent(this);
    AddMembers();
}

CHBCITransferElement::~CHBCITransferElement() = default;

// Both constructors call this once, after the two form flags are set, because the flags decide
// about date and long text. The order of the calls is the order of the fields in the list. A field
// left out here can still hold a value, but it is not part of the element's list.
void CHBCITransferElement::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fEmpfaengerKonto);
    AddElement(&fName1);
    AddElement(&fName2);
    AddElement(&fBetrag);
    AddElement(&fTextschluessel);
    AddElement(&fTextschluesselErgaenzung);
    AddElement(&fVerwendungszweck);
    if (fWithDatum != 0)
        AddElement(&fDatum);
    if (fWithLangtext != 0)
        AddElement(&fLangtext);
}

// Returns whether the two orders may be taken for the same one; `exact` tells whether they also
// agree closely. Accounts, amount, currency, text key and supplement must agree, while purpose and
// payee name need only be similar. Name 2, date and long text take no part. `exact` is cleared
// first, so each early return leaves it false.
bool CHBCITransferElement::IsSameTransfer(const CHBCITransferElement& other, bool& exact) const
{
    exact = false;
    bool sameKonto = false;
    // IsSameKonto reports through its return value and through `sameKonto`; both must be true.
    if (!fEigenkonto.IsSameKonto(other.fEigenkonto, sameKonto) || !sameKonto)
        return false;
    // Whole cents keep a binary residue from separating equal amounts.
    if (Cents(fBetrag.fWert.GetValue()) != Cents(other.fBetrag.fWert.GetValue()))
        return false;
    if (fBetrag.fWaehrung.GetValue() != other.fBetrag.fWaehrung.GetValue())
        return false;
    // Compared as CKontonummer, so two spellings of one number that differ in leading zeros or
    // separators still match.
    if (CKontonummer(fEmpfaengerKonto.fKontonummer.GetValue()) !=
        CKontonummer(other.fEmpfaengerKonto.fKontonummer.GetValue()))
        return false;
    if (fEmpfaengerKonto.fUnterkontomerkmal.GetValue() != other.fEmpfaengerKonto.fUnterkontomerkmal.GetValue() ||
        fEmpfaengerKonto.fKreditInstitut.fCountryCode.GetValue() !=
            other.fEmpfaengerKonto.fKreditInstitut.fCountryCode.GetValue() ||
        !(fEmpfaengerKonto.fKreditInstitut.GetKreditinstitutsCode() ==
          other.fEmpfaengerKonto.fKreditInstitut.GetKreditinstitutsCode()))
        return false;
    if (fTextschluessel.GetValue() != other.fTextschluessel.GetValue())
        return false;
    // An order without a supplement matches one that states "000".
    if (ErgaenzungOf(fTextschluesselErgaenzung) != ErgaenzungOf(other.fTextschluesselErgaenzung))
        return false;
    bool linesExact = false;
    if (!PurposeLinesMatch(fVerwendungszweck, other.fVerwendungszweck, linesExact))
        return false;
    bool nameExact = false;
    if (!IsSimilarDTAText(DTAComparable(fName1.GetValue()), DTAComparable(other.fName1.GetValue()), nameExact))
        return false;
    // Three conditions on top of the match: all purpose lines equal, payee name 1 exactly matched,
    // and the ordering account stored in the same spelling on both sides.
    exact = linesExact && nameExact && IsLiterallySameKonto(fEigenkonto, other.fEigenkonto);
    return true;
}

// Cuts at the width of the first field, not at a word boundary. With fields of 27 characters a
// name of 30 gives 27 and 3.
void SplitDTAName(const unsigned char* name, CHBCIDTAString& name1, CHBCIDTAString& name2)
{
    const CStr255_AC whole(name);
    if (whole.Length() <= name1.GetMaxLength()) {
        name1.SetValue(whole);
        return;
    }
    const auto first = static_cast<std::size_t>(name1.GetMaxLength());
    name1.SetValue(CStr255_AC(whole.View().substr(0, first)));
    // Takes at most the second field's width, so with two fields of 27 anything after character 54
    // is lost.
    const std::string_view rest = whole.View().substr(first, static_cast<std::size_t>(name2.GetMaxLength()));
    // A remainder of blanks alone is not stored as a second name.
    if (rest.find_first_not_of(' ') != std::string_view::npos)
        name2.SetValue(CStr255_AC(rest));
}

// Account number and bank code pass through their own classes, so the element holds the form those
// classes produce rather than the caller's spelling. The sub-account is set only where the account
// element has that field.
void SetKontoVerbindung(CHBCIKontoVerbindungElement& konto, const unsigned char* kontonummer, int32_t countryCode,
                        const unsigned char* bankCode, const unsigned char* unterkonto)
{
    konto.fKontonummer.SetValue(CKontonummer(kontonummer).AsStr255());
    konto.fKreditInstitut.fCountryCode.SetValue(countryCode);
    konto.fKreditInstitut.fBankCode.SetValue(CKreditinstitutsCode(bankCode).AsStr255());
    if (konto.HasUnterkonto())
        konto.fUnterkontomerkmal.SetValue(unterkonto);
}

// Compares the stored strings without normalising them, so "0012345" and "12345" differ.
// IsSameTransfer uses this to tell an exact match from a mere match.
bool IsLiterallySameKonto(const CHBCIKontoVerbindungElement& a, const CHBCIKontoVerbindungElement& b)
{
    return a.fKontonummer.GetValue() == b.fKontonummer.GetValue() &&
           a.fUnterkontomerkmal.GetValue() == b.fUnterkontomerkmal.GetValue() &&
           a.fKreditInstitut.fCountryCode.GetValue() == b.fKreditInstitut.fCountryCode.GetValue() &&
           a.fKreditInstitut.fBankCode.GetValue() == b.fKreditInstitut.fBankCode.GetValue();
}

// No blank goes between the parts, because SplitDTAName may have cut in the middle of a word.
CStr255_AC JoinedDTAName(const CHBCIDTAString& name1, const CHBCIDTAString& name2)
{
    return CStr255_AC::Concat(name1.GetValue(), name2.GetValue());
}

// Null when the job is null or has no user, as there is then no bank access to look under.
CHBCIBPDGeschaeftsVorfall* FindBPDParameterForJob(const CHBCIJob* job, const CStr255_AC& orderCode)
{
    CHBCIUPDZugang zugang;
    if (!ZugangOfJob(job, zugang))
        return nullptr;
    return CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJob(zugang.countryCode, zugang.bankCode,
                                                                             zugang.hbciVersion, orderCode);
}

CHBCIBPDGeschaeftsVorfall* FindMappedBPDParameterForJob(const CHBCIJob* job, const CStr255_AC& orderCode,
                                                        CStr255_AC& sendCode)
{
    // Set before anything can fail, so the caller has a usable code even when null comes back; the
    // mapped lookup can put another code in its place.
    sendCode = orderCode;
    CHBCIUPDZugang zugang;
    if (!ZugangOfJob(job, zugang))
        return nullptr;
    return CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallMapped(zugang.countryCode, zugang.bankCode,
                                                                             zugang.hbciVersion, orderCode, sendCode);
}

// Unlike FindBPDParameterForJob, this asks for one given segment version, so the parameters match
// the segment being built.
CHBCIBPDGeschaeftsVorfall* FindBPDParameterForJobVersion(const CHBCIJob* job, const CStr255_AC& orderCode,
                                                         int32_t version)
{
    CHBCIUPDZugang zugang;
    if (!ZugangOfJob(job, zugang))
        return nullptr;
    return CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJobVersion(
        zugang.countryCode, zugang.bankCode, zugang.hbciVersion, orderCode, version);
}

const CHBCIBPDTransfer* FindTransferParameter(const CHBCIJob* job, const CStr255_AC& code, int32_t version)
{
    // The cast gives null for a missing entry and also for an entry that is not a transfer
    // parameter, so callers have one case to handle.
    return dynamic_cast<const CHBCIBPDTransfer*>(FindBPDParameterForJobVersion(job, code, version));
}

int16_t GetMaxVerwendungszweckzeilenForJob(const CHBCIJob* job, const CStr255_AC& code, int32_t version)
{
    const CHBCIBPDTransfer* parameters = FindTransferParameter(job, code, version);
    // Without parameters the default applies, so purpose lines can be entered before the bank's
    // data are at hand.
    return parameters != nullptr ? parameters->GetMaxVerwendungszweckzeilen() : kHBCIDefaultVerwendungszweckzeilen;
}

CHBCITransfer::CHBCITransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                             int32_t segmentVersion, const HBCITransferForm& form)
    : CHBCIAuftragsSegment(parent, elementType, status, segmentCode, segmentVersion, 1),
      fTransfer(this, form)
{
    AddElement(&fTransfer);
}

// The copied transfer still has to be attached to this segment and entered in its list.
CHBCITransfer::CHBCITransfer(const CHBCITransfer& other)
    : CHBCIAuftragsSegment(other), CHBCIAuftragsSegmentEigenkontoNationalBase(other), fTransfer(other.fTransfer)
{
    fTransfer.SetParent(this);
    AddElement(&fTransfer);
}

CHBCITransfer::~CHBCITransfer() = default;

void CHBCITransfer::SetEmpfaengerName(const unsigned char* name)
{
    SplitDTAName(name, fTransfer.fName1, fTransfer.fName2);
}

// Earlier lines are removed first, so the new text replaces the old instead of following it. The
// line limit is looked up at this moment; called before the segment can reach its job, it is the
// default and not the bank's.
void CHBCITransfer::SetVerwendungszweck(const char* text)
{
    fTransfer.fVerwendungszweck.GetList().Reset();
    fTransfer.fVerwendungszweck.Insert(text, GetMaxVerwendungszweckzeilen());
}

int16_t CHBCITransfer::GetMaxVerwendungszweckzeilen() const
{
    return GetMaxVerwendungszweckzeilenForJob(GetJob(), GetGeschaeftsvorfallKennung(), GetSegmentVersion());
}

// The bank must list the key: missing parameters count as not allowed too, and the refused key
// goes into the error. The key is compared as a number, so "05" is looked up as 5.
bool CHBCITransfer::IsTextschluesselAllowed()
{
    const CHBCIBPDTransfer* parameters = FindTransferParameter(GetJob(), GetGeschaeftsvorfallKennung(),
                                                               GetSegmentVersion());
    const CStr255_AC key = fTransfer.fTextschluessel.GetValue();
    if (parameters != nullptr && parameters->IsTextschluesselListed(CPascalStr_AC::ToLong(key)))
        return true;
    ReportError(HBCITransferErr::kNotAllowed, key,
                GetHBCIText(HBCISegmentText::kElementGroup, HBCITransferErr::kTextTextschluessel));
    return false;
}

// IsValid asks this first and leaves out the text key check when the answer is false.
bool CHBCITransfer::ChecksTextschluessel() const
{
    return true;
}

// Checks the order against what the user's data say about the ordering account: whether the
// transaction is listed, how many signatures it needs and which limit holds. Where nothing is
// known (no store, no user, no data for the access, account not listed) the answer is true, so an
// order is refused only on the strength of data that exist. Findings do not end the check early:
// one order can report both a signature and a limit error.
bool CHBCITransfer::CheckUPD()
{
    const CHBCIJob* job = GetJob();
    CHBCIUPDZugang zugang;
    const CHBCIUPDStore* store = GetHBCIUPDStore();
    if (store == nullptr || !ZugangOfJob(job, zugang))
        return true;
    CHBCIUPDDaten daten;
    if (!store->GetUPDDaten(zugang, daten))
        return true;
    // The order's own account as the UPD lists it; account numbers compare
    // without leading zeros and separators.
    const CHBCIKontoVerbindungElement& eigenkonto = GetEigenkonto();
    const CKontonummer kontonummer(eigenkonto.fKontonummer.GetValue());
    const CStr255_AC unterkontomerkmal = eigenkonto.fUnterkontomerkmal.GetValue();
    // An absent country code is compared as 0.
    const int32_t countryCode =
        eigenkonto.fKreditInstitut.fCountryCode.IsAvailable() ? eigenkonto.fKreditInstitut.fCountryCode.GetValue() : 0;
    const CKreditinstitutsCode bankCode = eigenkonto.fKreditInstitut.GetKreditinstitutsCode();
    // Country, bank code, account number and sub-account must all agree, so sub-accounts of one
    // number are told apart.
    const auto found = std::find_if(daten.konten.begin(), daten.konten.end(), [&](const CHBCIUPDKontoDaten& k) {
        return k.countryCode == countryCode && k.bankCode == bankCode &&
               CKontonummer(k.kontonummer.Pascal()).Compare(kontonummer) == 0 && k.unterkontomerkmal == unterkontomerkmal;
    });
    if (found == daten.konten.end())
        return true;
    // Points into `daten`, as do the entry and the limit taken from it below; `daten` must outlive
    // them.
    const CHBCIUPDKontoDaten* konto = &*found;

    bool valid = true;
    const CHBCIUPDErlaubterVorfall* entry = konto->FindErlaubterVorfall(GetGeschaeftsvorfallKennung().View());
    // A bank whose general UPD say they make no statement on transactions
    // they do not list (usage 1) leaves those to its BPD, which the text key
    // check has asked already; the kernel's allowed-job query answers the
    // same. The account limit applies all the same.
    const bool unlistedLeftToBPD = daten.hasAllgemein && daten.updUsage == 1;
    if (entry == nullptr && !unlistedLeftToBPD) {
        // Chooses the wording alone: general data with usage 0 give the plain text, while absent
        // general data or a usage other than 0 and 1 give the other one. The order is refused
        // either way.
        const int16_t text = (!daten.hasAllgemein || daten.updUsage != 0) ? HBCITransferErr::kTextNichtErlaubtGesperrt
                                                                          : HBCITransferErr::kTextNichtErlaubt;
        ReportError(HBCITransferErr::kNotAllowed, CStr255_AC(), GetHBCIText(HBCISegmentText::kElementGroup, text));
        valid = false;
    } else if (entry != nullptr && entry->minSignatures > 1) {
        ReportError(HBCITransferErr::kNotAllowed, CStr255_AC(),
                    GetHBCIText(HBCISegmentText::kElementGroup, HBCITransferErr::kTextZweiSignaturen));
        valid = false;
    }

    // The transaction's own limit goes before the account's, even when it is the higher one. The
    // account limit serves if the transaction is not listed or has no limit of its own.
    const CHBCIUPDLimit& limit = (entry != nullptr && entry->limit.present) ? entry->limit : konto->limit;
    if (limit.present) {
        double converted = 0;
        const CStr255_AC currency = fTransfer.fBetrag.fWaehrung.GetValue();
        // The limit is converted into the order's currency, not the amount into the limit's.
        CHBCICallback::GetInstance().ConvertCurrency(zugang.countryCode, zugang.bankCode, zugang.userID,
                                                     limit.currency, limit.amount, currency, converted);
        // An amount equal to the limit passes: with a limit of 1000.00, an order of 1000.00
        // compares 100000 with 100000 and is accepted, while 1000.01 gives 100001 and is reported.
        if (Cents(fTransfer.fBetrag.fWert.GetValue()) > Cents(converted)) {
            ReportError(HBCITransferErr::kNotAllowed, CStr255_AC(),
                        GetHBCIText(HBCISegmentText::kElementGroup, HBCITransferErr::kTextLimit));
            valid = false;
        }
    }
    return valid;
}

// The members' own checks decide as much as the bank's and the user's
// parameters: an order with a missing payee name or an overlong value is
// as unsendable as one with a text key the bank refuses.
bool CHBCITransfer::IsValid(bool full)
{
    const bool elementsValid = CHBCIAuftragsSegment::IsValid(full);
    // The bank's and user's parameters are consulted only for a full check of an order that is
    // present.
    if (!IsAvailable() || !full)
        return elementsValid;
    // The text key result is kept in a variable instead of being joined with CheckUPD by &&, so
    // both checks run and the user sees the errors of both at once.
    bool valid = !ChecksTextschluessel() || IsTextschluesselAllowed();
    if (!CheckUPD())
        valid = false;
    return elementsValid && valid;
}

// Embeds the same transfer element as the order segment, which lets orders in a stock answer be
// compared field by field, but adds no check against bank or user parameters.
CHBCIAntwortTransfer::CHBCIAntwortTransfer(CHBCIElement* parent, int32_t elementType, int32_t status,
                                           const char* segmentCode, int32_t segmentVersion,
                                           const HBCITransferForm& form)
    : CHBCIAntwortSegment(parent, elementType, status, segmentCode, segmentVersion, 1),
      fTransfer(this, form)
{
    AddElement(&fTransfer);
}

CHBCIAntwortTransfer::CHBCIAntwortTransfer(const CHBCIAntwortTransfer& other)
    : CHBCIAntwortSegment(other), fTransfer(other.fTransfer)
{
    fTransfer.SetParent(this);
    AddElement(&fTransfer);
}

CHBCIAntwortTransfer::~CHBCIAntwortTransfer() = default;

// The line limit comes from the caller here, not from a lookup through the job; earlier lines are
// replaced as in the order segment.
void CHBCIAntwortTransfer::SetVerwendungszweck(const char* text, int16_t maxLines)
{
    fTransfer.fVerwendungszweck.GetList().Reset();
    fTransfer.fVerwendungszweck.Insert(text, maxLines);
}

bool CHBCIAntwortTransfer::IsSameTransfer(const CHBCIAntwortTransfer& other, bool& exact) const
{
    return fTransfer.IsSameTransfer(other.fTransfer, exact);
}

// A text made up of `c` alone ends up empty; an empty one is left as it is.
void TrimTrailing(std::string& text, char c)
{
    while (!text.empty() && text.back() == c)
        text.pop_back();
}

// Trailing blanks go first, so a text of blanks is already empty when the first non-blank is
// sought, and the erase then removes nothing. "  AB " becomes "AB"; blanks inside the text stay.
void TrimBlanks(std::string& text)
{
    TrimTrailing(text, ' ');
    const std::size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
}
