/*
 * Builds single payment orders and their bank parameter segments, and offers the entries through
 * which callers add such orders to a job or read what the bank allows. Five order classes come
 * from one macro and differ in segment code, version-dependent form and visitor method; the return
 * of a debit is written out because its layout is its own. RegisterUebLastSegments has to run
 * before the kernel can create these segments or find a parameter segment from an order code. An
 * add entry packs its arguments, passes the kernel guard, has the job create the order, fills it
 * and hands it back to the job. The FillAntwort functions put the same data into an answer, either
 * from an existing order or from raw arguments.
 */
#include "UHBCIUebLast.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CKreditinstitutsCode.h"
#include "HBCIChallengeAuftragsWerte.h"
#include "HBCIOrderEntryTools.h"
#include "KernelEntry.h"
#include "UHBCIAuslandszahlungen.h"
#include "UHBCIDepotAufstellung.h"
#include "UHBCIFreitextMeldung.h"
#include "UHBCIKernel.h"
#include "UHBCISammelUebLast.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCITerminTransfer.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

using namespace HBCIElementArgs;
using hbciorderentry::CText;
using hbciorderentry::Text;

namespace {


// The text key whose supplement one data centre does not take.
constexpr const char* kTextschluesselOhneErgaenzung = "67";
// Compared with the number HBCIGetBankDataCentre reports for the ordering bank; text key and data
// centre must both match before the supplement is left out.
constexpr int32_t kRechenzentrumOhneErgaenzung = 11;


// Text keys a parameter segment may list: version 2 of HIUEBS and HILASS
// (HBCI 2.01) allowed up to 32767, later ones 99.
int32_t MaxTextschluesselOf(const char* code, int32_t version)
{
    // The parentheses tie the version test to both codes, so HILASS in version 2 gives 32767,
    // while HIUMBS in version 2 stays at 99.
    return (IsSegmentCode(code, "HIUEBS") || IsSegmentCode(code, "HILASS")) && version == 2 ? 32767 : 99;
}

// The answer goes straight into the base constructor of the parameter classes. The thresholds are
// the versions registered for HBCI 3.0: 5 for HIUEBS and HILASS, 2 for HIUMBS. Changing the
// version lists in RegisterUebLastSegments means checking them here too.
bool ParameterHasSicherheitsklasse(const char* code, int32_t version)
{
    if (IsSegmentCode(code, "HIUEBS") || IsSegmentCode(code, "HILASS"))
        return version >= 5;
    if (IsSegmentCode(code, "HIUMBS"))
        return version >= 2;
    // Reached by HIEILS and DIURKS, which are registered for HBCI 3.0 only and so need no version
    // test.
    return true;
}

} // namespace

// Evaluated while the base class of an order is being constructed, so it may depend only on its
// two arguments and not on the order object.
HBCITransferForm TransferFormOf(const char* segmentCode, int32_t segmentVersion)
{
    // One flag sets both withDatum and withLangtext, so a form with just one of the two cannot
    // arise here.
    const auto form = [](bool withUnterkonto, bool withDatumUndLangtext) {
        return HBCITransferForm{
            .withUnterkonto = withUnterkonto, .withDatum = withDatumUndLangtext, .withLangtext = withDatumUndLangtext};
    };
    // The two ranges overlap at version 4. Version 3 has date and long text but no sub-account,
    // version 4 has all three, version 5 has only the sub-account.
    if (IsSegmentCode(segmentCode, "HKUEB") || IsSegmentCode(segmentCode, "HKLAS"))
        return form(segmentVersion >= 4, segmentVersion <= 4);
    // Version 1 carries date and long text besides the sub-account; version 2 drops them.
    if (IsSegmentCode(segmentCode, "HKUMB"))
        return form(true, segmentVersion == 1);
    // HKEIL and DKURK end here, as would a code not named above: sub-account, but neither date nor
    // long text.
    return form(true, false);
}

// Accept has to be generated in each class, because only there does *this have the concrete type
// the visitor method expects. The defaulted copy constructor suffices as long as these classes add
// no elements of their own; a new member element would need its parent set again, as in
// CHBCILastschriftRueckgabe.
#define HBCI_DEFINE_TRANSFER_ORDER(Class, VisitOperation)                                                        \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCITransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,               \
                        TransferFormOf(kSegmentCode, segmentVersion))                                            \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)                                                                                                            \
    void Class::Accept(CHBCIAuftragsSegmentVisitor& visitor)                                                     \
    {                                                                                                            \
        visitor.VisitOperation(*this);                                                                           \
    }

// The second argument is pasted in as a method name, so CHBCIAuftragsSegmentVisitor must offer a
// method of exactly that name. A further order class needs its declaration in the header, a line
// here and a RegisterPair call.
HBCI_DEFINE_TRANSFER_ORDER(CHBCIEinzelUeberweisung, VisitEinzelUeberweisung)
HBCI_DEFINE_TRANSFER_ORDER(CHBCIEinzelLastschrift, VisitEinzelLastschrift)
HBCI_DEFINE_TRANSFER_ORDER(CHBCIUmbuchung, VisitUmbuchung)
HBCI_DEFINE_TRANSFER_ORDER(CHBCIEilUeberweisung, VisitEilUeberweisung)
HBCI_DEFINE_TRANSFER_ORDER(CHBCIUmbuchungReferenzKonto, VisitUmbuchungReferenzKonto)

#define HBCI_DEFINE_TRANSFER_PARAMETER(Class)                                                                    \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDEinzelTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,      \
                                 ParameterHasSicherheitsklasse(kSegmentCode, segmentVersion),                              \
                                 MaxTextschluesselOf(kSegmentCode, segmentVersion))                               \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_TRANSFER_PARAMETER(CHBCIBPDEinzelUeberweisung)
HBCI_DEFINE_TRANSFER_PARAMETER(CHBCIBPDEinzelLastschrift)
HBCI_DEFINE_TRANSFER_PARAMETER(CHBCIBPDUmbuchung)
HBCI_DEFINE_TRANSFER_PARAMETER(CHBCIBPDEilUeberweisung)
HBCI_DEFINE_TRANSFER_PARAMETER(CHBCIBPDUmbuchungReferenzKonto)

// ---- HKLSW

CHBCILastschriftRueckgabe::CHBCILastschriftRueckgabe(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 9),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, true),
      fZeitstempel(this, kDEG, kMandatory, kMandatory, kOptional),
      fBetrag(this, kDEG, kMandatory),
      fGegenKonto(this, kDEG, kMandatory, true),
      fName1(this, kDE, kMandatory, 0, 27),
      fName2(this, kDE, kOptional, 0, 27),
      fKurztext(this, kDE, kOptional, 0, 10),
      fVerwendungszweck(this, kDEG, kOptional, 0, 99, new CHBCIDTAString(nullptr, kGE, kOptional, 0, 27), 0),
      fLangtext(this, kDE, kOptional, 0, 99)
{
    // Runs in the body because the segment version and the member elements must exist before
    // AddMembers uses them.
    AddMembers();
}

// Copies the values, then ties the copied elements to this object. Kept by hand because a plain
// member copy would not make this segment the parent of its own elements.
CHBCILastschriftRueckgabe::CHBCILastschriftRueckgabe(const CHBCILastschriftRueckgabe& other)
    : CHBCIAuftragsSegment(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      fZeitstempel(other.fZeitstempel),
      fBetrag(other.fBetrag),
      fGegenKonto(other.fGegenKonto),
      fName1(other.fName1),
      fName2(other.fName2),
      fKurztext(other.fKurztext),
      fVerwendungszweck(other.fVerwendungszweck),
      fLangtext(other.fLangtext)
{
    // The own account is not in this list, since its base class constructor already receives this
    // segment. A new member element has to be added here, in the initialiser list above and in
    // AddMembers.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fZeitstempel, &fBetrag, &fGegenKonto, &fName1, &fName2, &fKurztext, &fVerwendungszweck, &fLangtext})
        member->SetParent(this);
    // AddMembers hands over the addresses of this object's members, so the copy works on its own
    // elements and not on those of the source.
    AddMembers();
}

CHBCILastschriftRueckgabe::~CHBCILastschriftRueckgabe() = default;

// Shared by both constructors so that a new segment and a copy have the same layout. HBCI
// identifies elements by position, so the order of these calls is the order in the message and
// must not change.
void CHBCILastschriftRueckgabe::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fZeitstempel);
    AddElement(&fBetrag);
    AddElement(&fGegenKonto);
    AddElement(&fName1);
    AddElement(&fName2);
    AddElement(&fKurztext);
    // Version 1 ends after the short text with seven elements, version 2 has nine. The two extra
    // members exist in either version, so HBCIAddLastschriftRueckgabe can fill them without asking
    // for the version.
    if (GetSegmentVersion() >= 2) {
        AddElement(&fVerwendungszweck);
        AddElement(&fLangtext);
    }
}

// RegisterPair registers the address of this function, so its signature has to match that of the
// other segment factories. The new object belongs to the caller.
CHBCISegment* CHBCILastschriftRueckgabe::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCILastschriftRueckgabe(segmentVersion, parent);
}

// Goes through the copy constructor, so a caller holding only a base pointer gets a full
// CHBCILastschriftRueckgabe with its own elements.
CHBCISegment* CHBCILastschriftRueckgabe::Clone() const
{
    return new CHBCILastschriftRueckgabe(*this);
}

void CHBCILastschriftRueckgabe::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitLastschriftRueckgabe(*this);
}

// Amount and reasons hang below fParameter, a member of the base class, and not directly below the
// segment. The base is constructed first, so its address can be passed on here.
CHBCIBPDLastschriftRueckgabe::CHBCIBPDLastschriftRueckgabe(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 2),
      fBetrag(&fParameter, kNested, kOptional),
      fGruende(&fParameter, 1, 99, new CHBCINumber(nullptr, kGE, kMandatory, 2, 2), 0)
{
    AddParameterMembers();
}

CHBCIBPDLastschriftRueckgabe::CHBCIBPDLastschriftRueckgabe(const CHBCIBPDLastschriftRueckgabe& other)
    : CHBCIBPDGeschaeftsVorfall(other), fBetrag(other.fBetrag), fGruende(other.fGruende)
{
    // The copied elements must belong to the fParameter of this object; the one in the source may
    // be gone before the copy is.
    fBetrag.SetParent(&fParameter);
    fGruende.SetParent(&fParameter);
    AddParameterMembers();
}

CHBCIBPDLastschriftRueckgabe::~CHBCIBPDLastschriftRueckgabe() = default;

// The amount comes before the reasons; as in other HBCI groups, the position tells the elements
// apart.
void CHBCIBPDLastschriftRueckgabe::AddParameterMembers()
{
    fParameter.AddElement(&fBetrag);
    fParameter.AddElement(&fGruende);
}

CHBCISegment* CHBCIBPDLastschriftRueckgabe::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDLastschriftRueckgabe(segmentVersion, parent);
}

CHBCISegment* CHBCIBPDLastschriftRueckgabe::Clone() const
{
    return new CHBCIBPDLastschriftRueckgabe(*this);
}

// ---- registration

namespace {

// One row of a version list: the segment version and the HBCI version it is registered under.
struct VersionOfUebLast {
    int32_t segmentVersion;
    int32_t hbciVersion;
};

// Order and parameter segment share one version list, so neither can be registered in a version
// the other lacks. A list of four rows leads to eight RegisterSegment calls and one code mapping.
template <class Order, class Parameter>
void RegisterPair(std::initializer_list<VersionOfUebLast> versions)
{
    for (const VersionOfUebLast& v : versions) {
        RegisterSegment(Order::kSegmentCode, v.segmentVersion, v.hbciVersion, &Order::Create);
        RegisterSegment(Parameter::kSegmentCode, v.segmentVersion, v.hbciVersion, &Parameter::Create);
    }
    // Stands outside the loop because the mapping does not depend on the version. The parameter
    // entries below search with an order code such as HKUEB and rely on it to reach HIUEBS.
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(Order::kSegmentCode),
                                                                         Parameter::kSegmentCode);
}

// Each row pairs a step's name with its function. A new order family has to be listed here to
// become part of what OrdersKernelRegistrations returns.
constexpr HBCIKernelRegistration kOrdersRegistrations[] = {
    {"RegisterUebLastSegments", &RegisterUebLastSegments},
    {"RegisterSammelUebLastSegments", &RegisterSammelUebLastSegments},
    {"RegisterTerminTransferSegments", &RegisterTerminTransferSegments},
    {"RegisterDauerauftragSegments", &RegisterDauerauftragSegments},
    {"RegisterAuslandszahlungenSegments", &RegisterAuslandszahlungenSegments},
    {"RegisterDepotAufstellungSegments", &RegisterDepotAufstellungSegments},
    {"RegisterFreitextMeldungSegments", &RegisterFreitextMeldungSegments},
    {"InstallChallengeAuftragsWerte", &InstallChallengeAuftragsWerte},
};

} // namespace

void RegisterUebLastSegments()
{
    // A named list keeps its backing array alive for both calls below. Transfer and debit use the
    // same versions, so version 4 means HBCI 2.20 for HKUEB and HKLAS alike.
    const std::initializer_list<VersionOfUebLast> uebLas = {{2, kHBCI201}, {3, kHBCI210}, {4, kHBCI220}, {5, kHBCI300}};
    RegisterPair<CHBCIEinzelUeberweisung, CHBCIBPDEinzelUeberweisung>(uebLas);
    RegisterPair<CHBCIEinzelLastschrift, CHBCIBPDEinzelLastschrift>(uebLas);
    RegisterPair<CHBCIUmbuchung, CHBCIBPDUmbuchung>({{1, kHBCI220}, {2, kHBCI300}});
    RegisterPair<CHBCIEilUeberweisung, CHBCIBPDEilUeberweisung>({{1, kHBCI300}});
    RegisterPair<CHBCIUmbuchungReferenzKonto, CHBCIBPDUmbuchungReferenzKonto>({{1, kHBCI300}});
    // Both versions belong to HBCI 3.0, which shows that the segment version cannot be derived
    // from the HBCI version and has to be listed with it.
    RegisterPair<CHBCILastschriftRueckgabe, CHBCIBPDLastschriftRueckgabe>({{2, kHBCI300}, {1, kHBCI300}});
}

// The span refers to a constant array with static lifetime, so it stays valid for the whole run
// and nothing has to be released.
std::span<const HBCIKernelRegistration> OrdersKernelRegistrations()
{
    return kOrdersRegistrations;
}

// ---- entries

namespace {

// Whether the ordering bank's data centre takes no supplement with text
// key 67.
bool DropsErgaenzungFor67(int32_t country, const unsigned char* bankCode)
{
    // A failed lookup makes the whole test false, so the supplement is kept for a bank whose data
    // centre cannot be determined.
    int32_t dataCentre = 0;
    return HBCIGetBankDataCentre(country, bankCode, dataCentre) == 0 && dataCentre == kRechenzentrumOhneErgaenzung;
}

} // namespace

// Expects a freshly created order: elements skipped here keep the state the constructor gave them.
// The payee account is set without a sub-account, which the arguments do not carry.
void FillTransfer(CHBCITransfer& order, const HBCITransferArgs& a, bool rule67)
{
    CHBCITransferElement& t = order.fTransfer;
    SetKontoVerbindung(t.GetEigenkonto(), a.ownAccountNumber, a.ownCountry, a.ownBankCode, a.ownSubAccount);
    SetKontoVerbindung(t.fEmpfaengerKonto, a.payeeAccountNumber, a.payeeCountry, a.payeeBankCode, nullptr);
    order.SetEmpfaengerName(a.payeeName);
    t.fBetrag.fWert.SetValue(a.amount);
    t.fBetrag.fWaehrung.SetValue(Text(a.currency));
    t.fTextschluessel.SetValue(Text(a.textKey));
    // The cheap tests come first, so the data centre is looked up only for key 67 in an entry that
    // uses the rule. The comparison is textual: "67" matches, "067" does not.
    const bool dropErgaenzung = rule67 && Text(a.textKey).View() == kTextschluesselOhneErgaenzung &&
                                DropsErgaenzungFor67(a.ownCountry, a.ownBankCode);
    // When the rule applies, the element is left unset instead of being given an empty text.
    if (!dropErgaenzung)
        t.fTextschluesselErgaenzung.SetValue(Text(a.textKeySupplement));
    // The temporary CText lives until the end of this statement, so the pointer is valid during
    // the call but must not be kept.
    order.SetVerwendungszweck(CText(a.purposeText).c_str());
}

namespace {

// The line limit is that of the order, hence the separate order code, while job and segment
// version are taken from the answer itself.
void SetAntwortVerwendungszweck(CHBCIAntwortTransfer& antwort, const std::string& text, const char* orderCode)
{
    antwort.SetVerwendungszweck(text.c_str(), GetMaxVerwendungszweckzeilenForJob(antwort.GetJob(), CStr255_AC(orderCode),
                                                                                 antwort.GetSegmentVersion()));
}

} // namespace

// Groups such as accounts and amount are assigned whole, simple elements by value. The long text
// is copied too, which FillAntwortFromArgs cannot do because its arguments have none.
void FillAntwortFromTransfer(CHBCIAntwortTransfer& antwort, const CHBCITransferElement& order, const char* orderCode)
{
    CHBCITransferElement& a = antwort.fTransfer;
    a.fLangtext.SetValue(order.fLangtext.GetValue());
    a.GetEigenkonto() = order.GetEigenkonto();
    a.fEmpfaengerKonto = order.fEmpfaengerKonto;
    // Joining first removes the order's own division of the name, so the break falls where
    // SplitDTAName puts it, as it does in FillAntwortFromArgs. Otherwise equal names could differ
    // in their two parts.
    SplitDTAName(JoinedDTAName(order.fName1, order.fName2).Pascal(), a.fName1, a.fName2);
    a.fBetrag = order.fBetrag;
    a.fTextschluessel.SetValue(order.fTextschluessel.GetValue());
    a.fTextschluesselErgaenzung.SetValue(order.fTextschluesselErgaenzung.GetValue());
    // The view is copied into a string because the setter needs a terminated text, which a view
    // does not promise.
    SetAntwortVerwendungszweck(antwort, std::string(order.fVerwendungszweck.Get().View()), orderCode);
    // Without a date in the order, the answer's date element is left untouched.
    if (order.fDatum.IsAvailable())
        a.fDatum.SetDate(order.fDatum.GetDate());
}

// Mirrors FillTransfer for an answer, but splits the name and looks up the line limit itself. Date
// and long text stay as they were, since HBCITransferArgs has no fields for them.
void FillAntwortFromArgs(CHBCIAntwortTransfer& antwort, const HBCITransferArgs& args, const char* orderCode)
{
    CHBCITransferElement& a = antwort.fTransfer;
    SetKontoVerbindung(a.GetEigenkonto(), args.ownAccountNumber, args.ownCountry, args.ownBankCode, args.ownSubAccount);
    SetKontoVerbindung(a.fEmpfaengerKonto, args.payeeAccountNumber, args.payeeCountry, args.payeeBankCode, nullptr);
    SplitDTAName(Text(args.payeeName).Pascal(), a.fName1, a.fName2);
    a.fBetrag.fWert.SetValue(args.amount);
    a.fBetrag.fWaehrung.SetValue(Text(args.currency));
    a.fTextschluessel.SetValue(Text(args.textKey));
    a.fTextschluesselErgaenzung.SetValue(Text(args.textKeySupplement));
    SetAntwortVerwendungszweck(antwort, CText(args.purposeText), orderCode);
}

namespace {

// The common path of the five transfer entries, which differ only in class, name and rule67. The
// lambdas capture by reference, which holds because both run before this function returns and the
// arguments outlive them.
template <class Order>
int32_t AddTransferEntry(const char* name, CHBCIJob* job, void* refCon, const HBCITransferArgs& args, bool rule67)
{
    return RunOrderEntry(name, [&] {
        AddFilledOrder<Order>(job, refCon, [&](Order& order) { FillTransfer(order, args, rule67); });
    });
}

} // namespace

// Uses the parameter names of the surrounding function, so each entry must spell them exactly like
// this. The values are matched to the fields of HBCITransferArgs by position; many neighbours have
// the same pointer type, so a swap would compile without complaint.
#define HBCI_TRANSFER_ARGS                                                                                       \
    HBCITransferArgs{ownAccountNumber, ownCountry,  ownBankCode, ownSubAccount, payeeAccountNumber,                   \
                 payeeCountry,     payeeBankCode, payeeName, amount,        currency,                             \
                 textKey,          textKeySupplement, purposeText}

// The one entry that passes true for rule67: with text key 67 and an ordering bank at data centre
// 11, the supplement given by the caller is not put into the order.
int32_t HBCIAddEinzelUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                  int32_t ownCountry, const unsigned char* ownBankCode,
                                  const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                  int32_t payeeCountry, const unsigned char* payeeBankCode,
                                  const unsigned char* payeeName, double amount, const unsigned char* currency,
                                  const unsigned char* textKey, const unsigned char* textKeySupplement,
                                  const unsigned char* purposeText)
{
    return AddTransferEntry<CHBCIEinzelUeberweisung>("VODARUR/UHBCIUebLast HBCIAddEinzelUeberweisung", job, refCon,
                                                     HBCI_TRANSFER_ARGS, true);
}

// Passes false for rule67, so a supplement given with text key 67 reaches the order whatever the
// data centre.
int32_t HBCIAddEinzelLastschrift(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                 int32_t ownCountry, const unsigned char* ownBankCode,
                                 const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                 int32_t payeeCountry, const unsigned char* payeeBankCode,
                                 const unsigned char* payeeName, double amount, const unsigned char* currency,
                                 const unsigned char* textKey, const unsigned char* textKeySupplement,
                                 const unsigned char* purposeText)
{
    return AddTransferEntry<CHBCIEinzelLastschrift>("VODARUR/UHBCIUebLast HBCIAddEinzelLastschrift", job, refCon,
                                                    HBCI_TRANSFER_ARGS, false);
}

// The payee arguments name the account that receives the rebooked amount; they take the same path
// as those of a transfer.
int32_t HBCIAddUmbuchung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
                         const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                         const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                         const unsigned char* payeeBankCode, const unsigned char* payeeName, double amount,
                         const unsigned char* currency, const unsigned char* textKey,
                         const unsigned char* textKeySupplement, const unsigned char* purposeText)
{
    return AddTransferEntry<CHBCIUmbuchung>("VODARUR/UHBCIUebLast HBCIAddUmbuchung", job, refCon, HBCI_TRANSFER_ARGS,
                                            false);
}

// HKEIL is registered only in version 1 for HBCI 3.0, so the job has no other version of it to
// choose from.
int32_t HBCIAddEilUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                               int32_t ownCountry, const unsigned char* ownBankCode,
                               const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                               int32_t payeeCountry, const unsigned char* payeeBankCode,
                               const unsigned char* payeeName, double amount, const unsigned char* currency,
                               const unsigned char* textKey, const unsigned char* textKeySupplement,
                               const unsigned char* purposeText)
{
    return AddTransferEntry<CHBCIEilUeberweisung>("VODARUR/UHBCIUebLast HBCIAddEilUeberweisung", job, refCon,
                                                  HBCI_TRANSFER_ARGS, false);
}

// Like HKEIL, DKURK exists in a single registered version, which always has the sub-account and no
// date.
int32_t HBCIAddUmbuchungReferenzKonto(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                      int32_t ownCountry, const unsigned char* ownBankCode,
                                      const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                      int32_t payeeCountry, const unsigned char* payeeBankCode,
                                      const unsigned char* payeeName, double amount, const unsigned char* currency,
                                      const unsigned char* textKey, const unsigned char* textKeySupplement,
                                      const unsigned char* purposeText)
{
    return AddTransferEntry<CHBCIUmbuchungReferenzKonto>("VODARUR/UHBCIUebLast HBCIAddUmbuchungReferenzKonto", job,
                                                         refCon, HBCI_TRANSFER_ARGS, false);
}

// Fills the order itself instead of calling FillTransfer, because the return is not a
// CHBCITransfer and needs a time stamp, short text and long text.
int32_t HBCIAddLastschriftRueckgabe(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                    int32_t ownCountry, const unsigned char* ownBankCode,
                                    const unsigned char* ownSubAccount, const unsigned char* counterAccountNumber,
                                    int32_t counterCountry, const unsigned char* counterBankCode,
                                    const unsigned char* counterName, double amount, const unsigned char* currency,
                                    int32_t date, int32_t time, const unsigned char* shortText,
                                    const unsigned char* purposeText, const unsigned char* longText)
{
    return RunOrderEntry("VODARUR/UHBCIUebLast HBCIAddLastschriftRueckgabe", [&] {
        AddFilledOrder<CHBCILastschriftRueckgabe>(job, refCon, [&](CHBCILastschriftRueckgabe& order) {
            SetKontoVerbindung(order.GetEigenkonto(), ownAccountNumber, ownCountry, ownBankCode, ownSubAccount);
            SetKontoVerbindung(order.fGegenKonto, counterAccountNumber, counterCountry, counterBankCode, nullptr);
            // SplitDTAName is given two loose DTA strings, as the order's name fields are plain
            // CHBCIString elements. Their limit of 27 characters equals that of fName1 and fName2,
            // so each part fits its field.
            CHBCIDTAString name1(nullptr, kDE, kMandatory, 0, 27);
            CHBCIDTAString name2(nullptr, kDE, kOptional, 0, 27);
            SplitDTAName(counterName, name1, name2);
            order.fName1.SetValue(name1.GetValue());
            // A name that fits into the first part leaves the optional second field absent.
            if (name2.IsAvailable())
                order.fName2.SetValue(name2.GetValue());
            order.fBetrag.fWert.SetValue(amount);
            order.fBetrag.fWaehrung.SetValue(Text(currency));
            order.fZeitstempel.fDatum.SetDate(DMYLong(date));
            // -1 stands for no time and leaves the optional time element unset; 0 is passed on as
            // a time.
            if (time != -1)
                order.fZeitstempel.fZeit.SetTime(TimeLong(time));
            order.fKurztext.SetValue(Text(shortText));
            // Emptying the list first makes sure the purpose lines come from purposeText alone.
            order.fVerwendungszweck.GetList().Reset();
            // A fixed limit of 99 lines applies here, the same as in the constructor; the bank's
            // parameters are not consulted.
            order.fVerwendungszweck.Insert(CText(purposeText).c_str(), 99);
            order.fLangtext.SetValue(Text(longText));
        });
    });
}

// Each output pointer may be null if the caller does not need that value. Keys are joined without
// a separator and padded to two digits: 4 and 51 give "0451", while a longer key takes its full
// width.
int32_t HBCIBPDGetTransferParameter(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                                    const unsigned char* orderCode, int16_t* maxLines, int16_t* maxCharsPerLine,
                                    unsigned char* textKeys)
{
    // Returns before anything is written, so the outputs keep the caller's values in this case.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    // The outputs are preset before the search, so they hold defined values even if the guarded
    // part finds nothing or fails.
    if (maxLines != nullptr)
        *maxLines = 0;
    if (maxCharsPerLine != nullptr)
        *maxCharsPerLine = 0;
    // Declared outside the lambda because it is handed to the caller after the guard has returned.
    CStr255_AC keys;
    const int32_t result = GuardKernelEntry("VODARUR/UHBCIUebLast HBCIBPDGetTransferParameter", [&] {
        // The cast covers two cases at once: no parameter segment found, and one of another kind,
        // such as HILSWS, which has no transfer limits.
        const auto* parameters = dynamic_cast<const CHBCIBPDTransfer*>(
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJob(
                country, CKreditinstitutsCode(bankCode), hbciVersion, Text(orderCode)));
        // Leaving the lambda early is not a failure; the preset values simply stand.
        if (parameters == nullptr)
            return;
        if (maxLines != nullptr)
            *maxLines = parameters->GetMaxVerwendungszweckzeilen();
        if (maxCharsPerLine != nullptr)
            *maxCharsPerLine = parameters->GetMaxCharsPerVerwendungszweckzeile();
        // Text keys are counted from 1, so the last index equals the count.
        for (int32_t index = 1; index <= parameters->GetTextschluesselCount(); ++index) {
            // Room for any 32-bit number: at most ten digits, a sign and the terminator, twelve
            // characters in all. The cast to long matches the format.
            char two[16];
            std::snprintf(two, sizeof two, "%.2ld", static_cast<long>(parameters->GetTextschluessel(index)));
            keys = CStr255_AC::ConcatCString(keys, two);
        }
    });
    // Runs whatever the guard answered, so after a failure the caller gets the keys gathered up to
    // then, possibly none.
    if (textKeys != nullptr)
        CStr255_AC::Assign(textKeys, keys);
    return result;
}

// Follows the same pattern as HBCIBPDGetTransferParameter: check the kernel, preset the outputs,
// then search under the guard.
int32_t HBCIBPDGetVorlaufzeit(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                              const unsigned char* orderCode, int32_t* minDays, int32_t* maxDays)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    if (minDays != nullptr)
        *minDays = 0;
    // The largest int32_t value acts as no upper limit, so a caller can test a number of days
    // against minDays and maxDays without a special case.
    if (maxDays != nullptr)
        *maxDays = 2147483647;
    return GuardKernelEntry("VODARUR/UHBCIUebLast HBCIBPDGetVorlaufzeit", [&] {
        // Asks for the lead-time class and not for a particular segment, so any parameter segment
        // that derives from it can answer.
        const auto* lead = dynamic_cast<const CHBCIMinMaxVorlaufzeit*>(
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJob(
                country, CKreditinstitutsCode(bankCode), hbciVersion, Text(orderCode)));
        if (lead == nullptr)
            return;
        if (minDays != nullptr)
            *minDays = lead->GetMinVorlaufzeit();
        if (maxDays != nullptr)
            *maxDays = lead->GetMaxVorlaufzeit();
    });
}
