/*
 * Gathers domestic transfers, direct debits and urgent transfers into collective orders whose data
 * is a DTAUS file. The application adds items to a job one by one; a collector takes its account,
 * name and date from a first item and then accepts items that match them. Header, item records and
 * trailer all draw on the same conversion of an item into DTAUS fields. Items, collectors and bank
 * parameters of a family are registered together, so that a protocol version finds matching
 * classes.
 */
#include "UHBCISammelUebLast.h"

#include <algorithm>
#include <cstring>

#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "CKreditinstitutsCode.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUebLast.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kHeaderSize = kDTAUSRecordSize;
constexpr int32_t kTrailerSize = kDTAUSRecordSize;
// Request kind of callback 13 for a domestic collective order.
constexpr int32_t kReferenzArtDTAUS = 2;


// TrimRight works on its argument in place, so a copy is trimmed and the item's own value keeps
// its blanks.
CStr255_AC TrimmedRightSammelUebLast(const CStr255_AC& text)
{
    CStr255_AC copy = text;
    CPascalStr_AC::TrimRight(copy);
    return copy;
}

// The collector's code of an item code.
const char* SammlerCodeOfSammelUebLast(const char* itemCode)
{
    // Any code other than the two named ends up as HKSUB. The results are literals, which live as
    // long as the program, so an item can keep the bare pointer.
    if (IsSegmentCode(itemCode, "IKSLS"))
        return "HKSLA";
    if (IsSegmentCode(itemCode, "IKDTE"))
        return "HKDTE";
    return "HKSUB";
}

} // namespace

// ---- items

CHBCISammelTransfer::CHBCISammelTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                         const char* sammlerCode)
    : CHBCITemplateSammelTransfer<CHBCITransfer>(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode,
                                                 segmentVersion,
                                                 HBCITransferForm{
                                                     .withUnterkonto = true, .withDatum = true, .withLangtext = true}),
      fAuftraggeberName1(this, kDE, kMandatory, 0, 27),
      fAuftraggeberName2(this, kDE, kMandatory, 0, 27),
      fSammlerCode(sammlerCode)
{
}

CHBCISammelTransfer::CHBCISammelTransfer(const CHBCISammelTransfer& other)
    : CHBCITemplateSammelTransfer<CHBCITransfer>(other),
      CHBCIDTAWriter(other),
      fAuftraggeberName1(other.fAuftraggeberName1),
      fAuftraggeberName2(other.fAuftraggeberName2),
      fSammlerCode(other.fSammlerCode)
{
    // The name elements belong to this class and not to the transfer template, so the copy makes
    // itself their parent here.
    fAuftraggeberName1.SetParent(this);
    fAuftraggeberName2.SetParent(this);
}

CHBCISammelTransfer::~CHBCISammelTransfer() = default;

CStr255_AC CHBCISammelTransfer::GetGeschaeftsvorfallKennung() const
{
    // Answers the collector's code, not the item's own: an IKSLS item counts as HKSLA, the order
    // it will travel in.
    return CStr255_AC(fSammlerCode);
}

void CHBCISammelTransfer::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitSammelTransfer(*this);
}

void CHBCISammelTransfer::SetAuftraggeberName(const unsigned char* name)
{
    // The first part goes into the file header and decides whether an item fits a collector; the
    // second goes into the item record.
    SplitDTAName(name, fAuftraggeberName1, fAuftraggeberName2);
}

DMYLong CHBCISammelTransfer::GetAusfuehrungsDatum() const
{
    // A missing date gives the empty DMYLong, the value a new collector starts with, so undated
    // items compare equal and can share a collector.
    return fTransfer.fDatum.IsAvailable() ? DMYLong(fTransfer.fDatum.GetLong()) : DMYLong();
}

// Common source for the item's record, the collector's header and the trailer; a change here
// reaches all of them. The values are read at each call, nothing is cached.
DTAUSPosten CHBCISammelTransfer::GetDTAUSPosten() const
{
    const CHBCITransferElement& t = fTransfer;
    DTAUSPosten p;
    p.empfaengerBankleitzahl = t.fEmpfaengerKonto.fKreditInstitut.GetKreditinstitutsCode().AsStr255();
    p.empfaengerKontonummer = CKontonummer(t.fEmpfaengerKonto.fKontonummer.GetValue()).AsStr255();
    p.textschluessel = t.fTextschluessel.GetValue();
    p.ergaenzung = t.fTextschluesselErgaenzung.GetValue();
    // Amounts are carried as whole cents from here on, 12.34 becoming 1234, so that sums stay
    // exact.
    p.cents = DTAUSCents(t.fBetrag.fWert.GetValue());
    // DEM is the one currency told apart; any other, and an empty one, counts as euro in the
    // header.
    p.dem = t.fBetrag.fWaehrung.GetValue() == CStr255_AC("DEM");
    p.auftraggeberBankleitzahl = t.GetEigenkonto().fKreditInstitut.GetKreditinstitutsCode().AsStr255();
    p.auftraggeberKontonummer = CKontonummer(t.GetEigenkonto().fKontonummer.GetValue()).AsStr255();
    p.empfaengerName1 = t.fName1.GetValue();
    p.empfaengerName2 = t.fName2.GetValue();
    p.auftraggeberName1 = fAuftraggeberName1.GetValue();
    p.auftraggeberName2 = fAuftraggeberName2.GetValue();
    const auto& lines = t.fVerwendungszweck.GetList();
    // The smallest of three wins: the lines present, what DTAUS can hold and what
    // GetMaxVerwendungszweckzeilen allows. With 5 lines and 3 allowed, 3 are taken and the rest
    // dropped without an error. The cast gives std::min one common type.
    const int32_t n = std::min({lines.GetCount(), kDTAUSMaxVerwendungszweckzeilen,
                                static_cast<int32_t>(GetMaxVerwendungszweckzeilen())});
    for (int32_t i = 1; i <= n; ++i)
        p.verwendungszweck.push_back(lines.At(i)->GetValue());
    return p;
}

void CHBCISammelTransfer::Write(CRandomAccessStream_AC& stream, int32_t& /*lastDataPosition*/) const
{
    WriteDTAUSPosten(stream, GetDTAUSPosten());
}

int32_t CHBCISammelTransfer::GetApproxDataSize() const
{
    // Has to apply the same line limit as GetDTAUSPosten, or the size would not agree with the
    // record that Write produces.
    const auto& lines = fTransfer.fVerwendungszweck.GetList();
    const int32_t n = std::min({lines.GetCount(), kDTAUSMaxVerwendungszweckzeilen,
                                static_cast<int32_t>(GetMaxVerwendungszweckzeilen())});
    // A second payee name made of blanks counts as none. The purpose lines and the second names
    // are what makes the size vary.
    return DTAUSPostenSize(n, !TrimmedRightSammelUebLast(fTransfer.fName2.GetValue()).IsEmpty(),
                           fAuftraggeberName2.IsAvailable());
}

// kSegmentCode resolves to the constant of the class being defined, so each class looks up its own
// collector. The copy constructor can be defaulted because CHBCISammelTransfer already resets the
// parent of its names.
#define HBCI_DEFINE_SAMMEL_POSTEN(Class)                                                                         \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCISammelTransfer(parent, kSegmentCode, segmentVersion, SammlerCodeOfSammelUebLast(kSegmentCode))                 \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_SAMMEL_POSTEN(CHBCISammelUeberweisung)
HBCI_DEFINE_SAMMEL_POSTEN(CHBCISammelLastschrift)
HBCI_DEFINE_SAMMEL_POSTEN(CHBCISammelEilUeberweisung)

// ---- collectors

CHBCIDTAUSSammlerAuftrag::CHBCIDTAUSSammlerAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                   const char* segmentCode, int32_t segmentVersion,
                                                   bool writesKonto, char art, const DMYLong& ausfuehrungsDatum)
    : CHBCISammlerAuftragDTA(parent, elementType, status, segmentCode, segmentVersion, 1, writesKonto),
      fDaten(this, kDE, kMandatory, 0, INT32_MAX),
      fArt(art),
      fAusfuehrungsDatum(ausfuehrungsDatum)
{
    AddMembers();
}

CHBCIDTAUSSammlerAuftrag::CHBCIDTAUSSammlerAuftrag(const CHBCIDTAUSSammlerAuftrag& other)
    : CHBCISammlerAuftragDTA(other),
      CHBCIDTAWriter(other),
      fDaten(other.fDaten),
      fArt(other.fArt),
      fAusfuehrungsDatum(other.fAusfuehrungsDatum),
      fAuftraggeberName1(other.fAuftraggeberName1)
{
    // The data element gets this copy as its parent and is then entered again by AddMembers, since
    // the element list must refer to the copy's own members.
    fDaten.SetParent(this);
    AddMembers();
}

CHBCIDTAUSSammlerAuftrag::~CHBCIDTAUSSammlerAuftrag() = default;

void CHBCIDTAUSSammlerAuftrag::AddMembers()
{
    // Some versions send the data alone. The collector still holds the account then, because
    // CanAddEinzelPosten compares against it.
    if (fWritesKonto)
        AddElement(&fEigenkonto);
    AddElement(&fDaten);
}

void CHBCIDTAUSSammlerAuftrag::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitDTAUSSammlerAuftrag(*this);
}

const CHBCISammelTransfer& CHBCIDTAUSSammlerAuftrag::PostenAt(int32_t index) const
{
    // The cast yields null for a null item as well as for one of another class, so both end in the
    // same exception.
    const auto* item = dynamic_cast<const CHBCISammelTransfer*>(GetEinzelPostenAt(index));
    if (item == nullptr)
        ThrowACMemFullError();
    return *item;
}

std::vector<DTAUSPosten> CHBCIDTAUSSammlerAuftrag::AllPosten() const
{
    std::vector<DTAUSPosten> all;
    for (int32_t index = 1; index <= GetEinzelPostenCount(); ++index)
        all.push_back(PostenAt(index).GetDTAUSPosten());
    return all;
}

CStr255_AC CHBCIDTAUSSammlerAuftrag::GetReferenzNummer()
{
    // A number once obtained is kept, so writing the header again gives the same reference and
    // does not ask the application twice.
    if (!fReferenz.IsEmpty() || GetEinzelPostenCount() == 0)
        return fReferenz;
    const CHBCIKontoVerbindungElement& konto = PostenAt(1).GetAuftraggeberKonto();
    const CHBCIJob* job = GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    const CStr255_AC kontonummer = CKontonummer(konto.fKontonummer.GetValue()).AsStr255();
    CStr255_AC answer;
    const int32_t result = CHBCICallback::GetInstance().GetReferenzNummer(
        konto.fKreditInstitut.fCountryCode.GetValue(), konto.fKreditInstitut.GetKreditinstitutsCode(),
        user != nullptr ? user->GetUserID() : CStr255_AC(), kontonummer, kReferenzArtDTAUS, answer);
    // A result other than 0 leaves the reference empty instead of failing the order, and the next
    // call asks again.
    fReferenz = result == 0 ? answer : CStr255_AC();
    return fReferenz;
}

// Compares with what InitFromEinzelPosten took over, so it is meaningful after that call. An item
// must agree in date, first name line, account number, sub-account, country and bank code; a
// single difference makes the answer false.
bool CHBCIDTAUSSammlerAuftrag::CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const
{
    const auto* posten = dynamic_cast<const CHBCISammelTransfer*>(item);
    if (posten == nullptr)
        return false;
    if (posten->GetAusfuehrungsDatum().GetLong() != fAusfuehrungsDatum.GetLong())
        return false;
    if (posten->fAuftraggeberName1.GetValue() != fAuftraggeberName1)
        return false;
    const TKontoverbindungRec mine = GetEigenkontoData();
    const CHBCIKontoVerbindungElement& theirs = posten->GetAuftraggeberKonto();
    // The numbers are compared as CKontonummer and CKreditinstitutsCode objects, not as raw
    // strings. An absent country counts as 0, just as when the collector's record was filled.
    return CKontonummer(theirs.fKontonummer.GetValue()) == CKontonummer(mine.kontonummer) &&
           theirs.fUnterkontomerkmal.GetValue() == mine.unterkontomerkmal &&
           (theirs.fKreditInstitut.fCountryCode.IsAvailable() ? theirs.fKreditInstitut.fCountryCode.GetValue() : 0) ==
               mine.laenderkennzeichen &&
           theirs.fKreditInstitut.GetKreditinstitutsCode() == CKreditinstitutsCode(mine.bankleitzahl);
}

// Ties the collector to the first item's account, date and name. The fields copied here are the
// ones CanAddEinzelPosten checks, so a new criterion has to be added in both places.
void CHBCIDTAUSSammlerAuftrag::InitFromEinzelPosten(CHBCIJob* /*job*/, CHBCIAuftragsSegment* firstItem)
{
    const auto* posten = dynamic_cast<const CHBCISammelTransfer*>(firstItem);
    if (posten == nullptr)
        ThrowACMemFullError();
    const CHBCIKontoVerbindungElement& konto = posten->GetAuftraggeberKonto();
    TKontoverbindungRec record{};
    record.kontonummer = konto.fKontonummer.GetValue();
    record.unterkontomerkmal = konto.fUnterkontomerkmal.GetValue();
    record.laenderkennzeichen =
        konto.fKreditInstitut.fCountryCode.IsAvailable() ? konto.fKreditInstitut.fCountryCode.GetValue() : 0;
    record.bankleitzahl = konto.fKreditInstitut.fBankCode.GetValue();
    SetEigenkonto(record);
    // The collector's own address serves as its reference, which keeps it distinct from every
    // other live object.
    SetRefCon(this, false);
    fAusfuehrungsDatum = posten->GetAusfuehrungsDatum();
    fAuftraggeberName1 = posten->fAuftraggeberName1.GetValue();
}

int32_t CHBCIDTAUSSammlerAuftrag::GetHeaderSize() const
{
    return kHeaderSize;
}

int32_t CHBCIDTAUSSammlerAuftrag::GetTrailerSize() const
{
    return kTrailerSize;
}

void CHBCIDTAUSSammlerAuftrag::WriteHeader(CRandomAccessStream_AC& stream)
{
    // The header describes the ordering party through the first item, so an empty collector cannot
    // have one.
    if (GetEinzelPostenCount() == 0)
        ThrowACMemFullError();
    const CHBCISammelTransfer& first = PostenAt(1);
    const DTAUSPosten posten = first.GetDTAUSPosten();
    DTAUSHeader header;
    header.art = fArt;
    header.bankleitzahl = posten.auftraggeberBankleitzahl;
    header.auftraggeberName = posten.auftraggeberName1;
    header.erstellungsDatum = fErstellungsDatum;
    header.kontonummer = posten.auftraggeberKontonummer;
    // May ask the application for a number on the first write; if none is given, the header gets
    // an empty reference.
    header.referenzNummer = GetReferenzNummer();
    header.ausfuehrungsDatum = fAusfuehrungsDatum;
    header.euro = !posten.dem;
    WriteDTAUSHeader(stream, header);
}

void CHBCIDTAUSSammlerAuftrag::WriteTrailer(CRandomAccessStream_AC& stream)
{
    // The trailer has to account for exactly the items in the file, so it gets the full list
    // instead of running totals.
    WriteDTAUSTrailer(stream, AllPosten());
}

int64_t CHBCIDTAUSSammlerAuftrag::GetKontonummernSumme() const
{
    // 64 bits are needed from the start: a ten-digit account number such as 9999999999 already
    // exceeds 32 bits.
    int64_t sum = 0;
    for (const DTAUSPosten& p : AllPosten())
        sum += DTAUSCheckNumber(p.empfaengerKontonummer);
    return sum;
}

double CHBCIDTAUSSammlerAuftrag::GetBetragsSumme() const
{
    // Adds whole cents and divides once at the end, which avoids piling up rounding errors: 10.10
    // and 2.25 give 1010 + 225 = 1235, so 12.35. DEM and other amounts are summed apart; a DEM
    // total other than 0 is the one returned.
    int64_t dem = 0;
    int64_t other = 0;
    for (const DTAUSPosten& p : AllPosten())
        (p.dem ? dem : other) += p.cents;
    return static_cast<double>(dem != 0 ? dem : other) / 100.0;
}

CStr255_AC CHBCIDTAUSSammlerAuftrag::GetWaehrung() const
{
    // Without items there is no currency to read, so EUR is the default; otherwise the first item
    // speaks for all.
    if (GetEinzelPostenCount() == 0)
        return CStr255_AC("EUR");
    return PostenAt(1).fTransfer.fBetrag.fWaehrung.GetValue();
}

namespace {

// HKSUB and HKSLA write the ordering account from version 5 on; HKDTE always.
bool WritesKontoOf(const char* code, int32_t version)
{
    return IsSegmentCode(code, "HKDTE") || version >= 5;
}

char ArtOf(const char* code)
{
    // L marks a debit file and G a credit file; urgent transfers are credits and so share G.
    return IsSegmentCode(code, "HKSLA") ? 'L' : 'G';
}

bool SammelParameterHasSicherheitsklasse(const char* code, int32_t version)
{
    // HIDTES has the security class in each version, the other two from version 6, the one
    // registered for FinTS 3.0.
    return IsSegmentCode(code, "HIDTES") || version >= 6;
}

int32_t SammelMaxTextschluesselOf(const char* code, int32_t version)
{
    // The brackets make the version test apply to both codes: version 3 of HISUBS or HISLAS gets
    // 32767, everything else, HIDTES included, gets 99.
    return (IsSegmentCode(code, "HISUBS") || IsSegmentCode(code, "HISLAS")) && version == 3 ? 32767 : 99;
}

} // namespace

// Code and version settle what is written: HKSUB in version 4 leaves the account out, in version 5
// it includes it. The date starts empty and is filled by InitFromEinzelPosten.
#define HBCI_DEFINE_DTAUS_SAMMLER(Class)                                                                         \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIDTAUSSammlerAuftrag(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,    \
                                   WritesKontoOf(kSegmentCode, segmentVersion), ArtOf(kSegmentCode), DMYLong())  \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_DTAUS_SAMMLER(CHBCISammlerUeberweisung)
HBCI_DEFINE_DTAUS_SAMMLER(CHBCISammlerLastschrift)
HBCI_DEFINE_DTAUS_SAMMLER(CHBCISammlerEilUeberweisung)

#define HBCI_DEFINE_SAMMEL_PARAMETER(Class)                                                                      \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSammelTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,      \
                                 SammelParameterHasSicherheitsklasse(kSegmentCode, segmentVersion),               \
                                 SammelMaxTextschluesselOf(kSegmentCode, segmentVersion), 3)                      \
    {                                                                                                            \
        fParameter.AddElement(&fMaxAnzahlCSaetze);                                                               \
        fParameter.AddElement(&fMaxVerwendungszweckzeilen);                                                      \
        fParameter.AddElement(&fTextschluessel);                                                                 \
    }                                                                                                            \
    Class::Class(const Class& other) : CHBCIBPDSammelTransfer(other)                                             \
    {                                                                                                            \
        fParameter.AddElement(&fMaxAnzahlCSaetze);                                                               \
        fParameter.AddElement(&fMaxVerwendungszweckzeilen);                                                      \
        fParameter.AddElement(&fTextschluessel);                                                                 \
    }                                                                                                            \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_SAMMEL_PARAMETER(CHBCIBPDSammelUeberweisung)
HBCI_DEFINE_SAMMEL_PARAMETER(CHBCIBPDSammelLastschrift)
HBCI_DEFINE_SAMMEL_PARAMETER(CHBCIBPDSammelEilUeberweisung)

// ---- registration

namespace {

struct SammelVersion {
    int32_t segmentVersion;
    int32_t hbciVersion;
};

template <class Item, class Sammler, class Parameter>
void RegisterFamily(std::initializer_list<SammelVersion> versions)
{
    // The three classes share one segment version, so an item, its collector and the bank's limits
    // match in each protocol version.
    for (const SammelVersion& v : versions) {
        RegisterSegment(Item::kSegmentCode, v.segmentVersion, v.hbciVersion, &Item::Create);
        RegisterSegment(Sammler::kSegmentCode, v.segmentVersion, v.hbciVersion, &Sammler::Create);
        RegisterSegment(Parameter::kSegmentCode, v.segmentVersion, v.hbciVersion, &Parameter::Create);
    }
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    // Both codes lead to the same parameters, so the limits can be found from a single item as
    // well as from its collector.
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(Item::kSegmentCode), Parameter::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(Sammler::kSegmentCode), Parameter::kSegmentCode);
}

template <class Item>
int32_t AddPostenEntry(const char* name, CHBCIJob* job, void* refCon, const unsigned char* ownName,
                       const HBCITransferArgs& args)
{
    return RunOrderEntry(name, [&] {
        AddFilledOrder<Item>(job, refCon, [&](Item& item) {
            FillTransfer(item, args, false);
            // The ordering party's name is not part of HBCITransferArgs and is therefore set
            // separately.
            item.SetAuftraggeberName(ownName);
        });
    });
}

} // namespace

void RegisterSammelUebLastSegments()
{
    // The named list keeps its array alive until the function ends, so both calls below can read
    // it.
    const std::initializer_list<SammelVersion> subSla = {{3, kHBCI201}, {4, kHBCI210}, {5, kHBCI220}, {6, kHBCI300}};
    RegisterFamily<CHBCISammelUeberweisung, CHBCISammlerUeberweisung, CHBCIBPDSammelUeberweisung>(subSla);
    RegisterFamily<CHBCISammelLastschrift, CHBCISammlerLastschrift, CHBCIBPDSammelLastschrift>(subSla);
    // Urgent transfers are registered for FinTS 3.0 alone, with segment version 1.
    RegisterFamily<CHBCISammelEilUeberweisung, CHBCISammlerEilUeberweisung, CHBCIBPDSammelEilUeberweisung>(
        {{1, kHBCI300}});
}

// Fills the struct by position from the entry's parameter names. An entry using it has to keep
// these names, and the order must follow the fields of HBCITransferArgs; two swapped strings would
// compile unnoticed.
#define HBCI_POSTEN_ARGS                                                                                         \
    HBCITransferArgs{ownAccountNumber, ownCountry,  ownBankCode, ownSubAccount, payeeAccountNumber,               \
                     payeeCountry,     payeeBankCode, payeeName, amount,        currency,                         \
                     textKey,          textKeySupplement, purposeText}

int32_t HBCIAddSammelUeberweisungPosten(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                        int32_t ownCountry, const unsigned char* ownBankCode,
                                        const unsigned char* ownName, const unsigned char* ownSubAccount,
                                        const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                                        const unsigned char* payeeBankCode, const unsigned char* payeeName,
                                        double amount, const unsigned char* currency, const unsigned char* textKey,
                                        const unsigned char* textKeySupplement, const unsigned char* purposeText)
{
    return AddPostenEntry<CHBCISammelUeberweisung>("VODARUR/UHBCISammelUebLast HBCIAddSammelUeberweisungPosten",
                                                   job, refCon, ownName, HBCI_POSTEN_ARGS);
}

// For a debit the payee parameters name the account to be charged, while the own account receives
// the money.
int32_t HBCIAddSammelLastschriftPosten(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                       int32_t ownCountry, const unsigned char* ownBankCode,
                                       const unsigned char* ownName, const unsigned char* ownSubAccount,
                                       const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                                       const unsigned char* payeeBankCode, const unsigned char* payeeName,
                                       double amount, const unsigned char* currency, const unsigned char* textKey,
                                       const unsigned char* textKeySupplement, const unsigned char* purposeText)
{
    return AddPostenEntry<CHBCISammelLastschrift>("VODARUR/UHBCISammelUebLast HBCIAddSammelLastschriftPosten", job,
                                                  refCon, ownName, HBCI_POSTEN_ARGS);
}

// Takes the same arguments as the other two entries; the urgency lies in the item class, whose
// collector is HKDTE.
int32_t HBCIAddSammelEilUeberweisungPosten(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                           int32_t ownCountry, const unsigned char* ownBankCode,
                                           const unsigned char* ownName, const unsigned char* ownSubAccount,
                                           const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                                           const unsigned char* payeeBankCode, const unsigned char* payeeName,
                                           double amount, const unsigned char* currency,
                                           const unsigned char* textKey, const unsigned char* textKeySupplement,
                                           const unsigned char* purposeText)
{
    return AddPostenEntry<CHBCISammelEilUeberweisung>(
        "VODARUR/UHBCISammelUebLast HBCIAddSammelEilUeberweisungPosten", job, refCon, ownName, HBCI_POSTEN_ARGS);
}
