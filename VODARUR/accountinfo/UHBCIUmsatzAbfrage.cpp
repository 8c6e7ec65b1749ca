/*
 * Builds the account queries for turnovers, new turnovers, balances and credit card turnovers,
 * models the bank parameters and answers that go with them, and offers the plain functions through
 * which a host uses them. A query starts in one of the HBCIAdd functions, is filled from the
 * caller's account data and then goes to the job; the answers are later found again in that job by
 * the refCon given with the query. Which elements a segment holds depends on its version, so
 * constructors and copy constructors run an AddMembers step that lists the elements in
 * transmission order. Turnover answers stay raw SWIFT bytes until a parser turns them into a tree
 * known by a handle, while balances and card entries are copied into flat records. The
 * registration function must have run before segments can be created by code and version.
 */
#include "UHBCIUmsatzAbfrage.h"

#include "CHBCIUPD2SchrittTANVerfahren.h"
#include "UHBCISepaKontoabfrage.h"
#include "UHBCIVordruckBestellung.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "CGObject.h"
#include "CHBCIBPDKommunikation.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCISWIFTParser.h"
#include "CHBCIUser.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIKernel.h"
#include "UHBCIKontoauszug.h"
#include "UHBCIQuittung.h"
#include "UHBCISepaLastschriftWiderspruch.h"
#include "HBCIKontoinformationSegments.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

namespace {

// HBCI protocol versions as plain integers: 201 stands for 2.0.1, 300 for 3.0. They are the second
// half of the version pairs registered further down, not segment versions.
constexpr int32_t kHBCI201 = 201;
constexpr int32_t kHBCI210 = 210;
constexpr int32_t kHBCI220 = 220;
constexpr int32_t kHBCI300 = 300;

// Queries the host cannot name IBAN and BIC for go out in at most this
// version, which carries the national account alone.
constexpr int32_t kMaxNationalVersionUmsatzAbfrage = 6;

// A Pascal string starts with its length byte, so this one byte is a complete string without
// characters. It is static because ShortOrEmpty hands out its address.
constexpr unsigned char kEmptyShortString[1] = {0};

// The account-connection form of a query or balance answer by version; the
// national account is always in use.
constexpr HBCIKontoForm KontoFormOf(int32_t segmentVersion)
{
    // Version 4 gives a national account without subaccount, version 5 or 6 adds the subaccount,
    // and version 7 switches from national only to the international form. Queries and balance
    // answers both use this rule, so a change here alters how both are read and written.
    return {.withUnterkonto = segmentVersion > 4,
            .nationalOnly = segmentVersion < 7,
            .international = segmentVersion > 6,
            .national = true};
}

// An absent date becomes 0 in the records, the same mark that SetDateIfGiven takes for no date on
// the way in.
int32_t DateOf(const CHBCIVirtualDate& date)
{
    return date.IsAvailable() ? date.GetDate().GetLong() : 0;
}

// An absent time is -1 and not 0, so that a time whose number is 0 stays distinct from no time at
// all.
int32_t TimeOf(const CHBCITime& time)
{
    return time.IsAvailable() ? time.GetTime().GetLong() : -1;
}

// The target pointer carries no size, so maxChars has to be chosen to fit the record field it is
// used with.
void CopyTextUmsatzAbfrage(const CStr255_AC& text, unsigned char* field, int32_t maxChars)
{
    CPascalStr_AC::CopyToMax(text.Pascal(), field, maxChars);
}

} // namespace

// Hands back the caller's own pointer without copying, so the result lives only as long as the
// argument does. The entries below pass optional strings through here and thereby accept null for
// them.
const unsigned char* ShortOrEmpty(const unsigned char* text)
{
    return text != nullptr ? text : kEmptyShortString;
}

// The national account data are the key for asking the host. The answer decides in NewKontoabfrage
// whether a query may use an international segment version.
bool HostKnowsIBANBIC(const HBCIKontoArgs& konto)
{
    return CHBCICallback::GetInstance().HasInternationaleKontoverbindung(
        ShortOrEmpty(konto.kontonummer), ShortOrEmpty(konto.unterkonto), konto.country, ShortOrEmpty(konto.bankCode));
}

// Order matters here: the job's rule for account numbers is applied before the number is set, and
// CompleteIBANBIC comes last, when all national fields it can start from are in place.
void FillEigenkonto(CHBCIJob& job, CHBCIInternationalKontoVerbindungAuftrag& konto, const HBCIKontoArgs& args,
                    bool tolerate)
{
    konto.ApplyKontonummerErlaubt(&job);
    konto.SetKontonummer(ShortOrEmpty(args.kontonummer));
    konto.SetCountryCode(args.country);
    konto.SetKreditinstitutsCode(ShortOrEmpty(args.bankCode));
    konto.SetKontountermerkmal(ShortOrEmpty(args.unterkonto));
    konto.CompleteIBANBIC(tolerate);
}

// With 0 the element is not touched, so an optional date stays absent in the query instead of
// being sent as an invalid day.
void SetDateIfGiven(CHBCIDate& element, int32_t date)
{
    if (date != 0)
        element.SetDate(DMYLong(date));
}

// ---- choosing the version

CHBCIAuftragsSegment* NewAuftragsSegmentMaxVersion(CHBCIJob& job, const char* segmentCode, int32_t maxVersion)
{
    // Looks for a version in three steps, each tried only while version is still 0: what the
    // bank's parameters offer, what is registered for the job's HBCI version, and finally what is
    // registered at all. No step accepts more than maxVersion. Returns null if none fits or if the
    // segment is not an order.
    int32_t version = 0;
    // A job without a user has no bank whose parameters could be searched, so the choice then
    // rests on the registrations alone.
    if (const CHBCIUser* user = job.GetUser(); user != nullptr) {
        const CHBCIBPDGeschaeftsVorfall* parameters =
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJobUpToVersion(
                user->GetCountryCode(), user->GetBankCode(), job.GetHBCIVersion(), CStr255_AC(segmentCode),
                maxVersion);
        if (parameters != nullptr)
            version = parameters->GetSegmentVersion();
    }
    // This lookup yields one registration and drops it if it is too new. With maxVersion 6, a
    // registration of version 7 is refused here and the search goes on below, although version 6
    // may be registered as well.
    if (version == 0) {
        const CHBCISegmentRegistration* registration = FindSegmentRegistration(segmentCode, job.GetHBCIVersion());
        if (registration != nullptr && registration->segmentVersion <= maxVersion)
            version = registration->segmentVersion;
    }
    if (version == 0) {
        // Takes the first registration that is not too new and does not compare further, so the
        // order in which the iterator delivers the versions decides which one wins. The job's HBCI
        // version no longer plays a part.
        CHBCISegmentRegistration::Iterator versions(segmentCode, false);
        while (const CHBCISegmentRegistration* registration = versions.Next()) {
            if (registration->segmentVersion <= maxVersion) {
                version = registration->segmentVersion;
                break;
            }
        }
    }
    if (version == 0)
        return nullptr;
    CHBCISegment* segment = CreateRegisteredSegment(segmentCode, version, &job);
    // The cast also covers a null segment: it yields null, and deleting null does nothing.
    auto* order = dynamic_cast<CHBCIAuftragsSegment*>(segment);
    if (order == nullptr) {
        delete segment; // unadopted: nobody else holds it
        return nullptr;
    }
    // The parent link alone does not put the order into the job. Until it is passed to
    // AddAuftragsSegment the caller has to delete it on failure.
    order->SetParent(&job);
    order->SetStatus(0);
    return order;
}

// ---- orders

CHBCIBaseAbfrage::CHBCIBaseAbfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                   int32_t memberCapacity)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                          memberCapacity + 2),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, KontoFormOf(segmentVersion)),
      fWaehrung(this, kDE, kOptional)
{
}

// The copied currency element is given the new object as parent, so that it does not remain tied
// to the source. The account element is dealt with by the base constructor, which receives this
// for that purpose.
CHBCIBaseAbfrage::CHBCIBaseAbfrage(const CHBCIBaseAbfrage& other)
    : CHBCIAufsetzSegment(other), CHBCIAuftragsSegmentEigenkontoInternational(other, this), fWaehrung(other.fWaehrung)
{
    fWaehrung.SetParent(this);
}

CHBCIBaseAbfrage::~CHBCIBaseAbfrage() = default;

// Holds for the turnover, new turnover and balance queries. The credit card query derives from
// CHBCIAufsetzSegment directly and does not inherit this override.
bool CHBCIBaseAbfrage::NeedsAntwortSegment() const
{
    return true;
}

// The flag for all accounts starts as 'N', so a query covers just the given account until
// SetCurrencyAndAll says otherwise.
CHBCIBaseKontoabfrage::CHBCIBaseKontoabfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                             int32_t memberCapacity)
    : CHBCIBaseAbfrage(parent, segmentCode, segmentVersion, memberCapacity), fAlleKonten(this, kDE, kMandatory, 'N')
{
}

CHBCIBaseKontoabfrage::CHBCIBaseKontoabfrage(const CHBCIBaseKontoabfrage& other)
    : CHBCIBaseAbfrage(other), fAlleKonten(other.fAlleKonten)
{
    fAlleKonten.SetParent(this);
}

CHBCIBaseKontoabfrage::~CHBCIBaseKontoabfrage() = default;

CHBCIDatumsKontoabfrage::CHBCIDatumsKontoabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseKontoabfrage(parent, kSegmentCode, segmentVersion, 4),
      fVonDatum(this, kDE, kOptional),
      fBisDatum(this, kDE, kOptional)
{
    // The capacity of 4 passed above counts what AddMembers adds in its own lines: account,
    // currency or flag, and two dates. The call belongs in this body because the date elements
    // exist only after the base constructors have finished.
    AddMembers();
}

// The element list works with the addresses of members, so a copy must enter its own members
// rather than rely on those of the source. That is why AddMembers runs again after the members
// have been adopted.
CHBCIDatumsKontoabfrage::CHBCIDatumsKontoabfrage(const CHBCIDatumsKontoabfrage& other)
    : CHBCIBaseKontoabfrage(other), fVonDatum(other.fVonDatum), fBisDatum(other.fBisDatum)
{
    AdoptMembers(*this, {&fVonDatum, &fBisDatum});
    AddMembers();
}

// HBCI identifies elements by position, so the order of these calls is the transmission format.
// Version 4 gives account, currency, from, to; version 5 gives account, all-accounts flag, from,
// to. The continuation elements must stay at the end.
void CHBCIDatumsKontoabfrage::AddMembers()
{
    AddElement(&fEigenkonto);
    // Version 4 asks for one currency; later versions may ask for all accounts.
    if (GetSegmentVersion() <= 4)
        AddElement(&fWaehrung);
    else
        AddElement(&fAlleKonten);
    AddElement(&fVonDatum);
    AddElement(&fBisDatum);
    AddAufsetzElements();
}

// Double dispatch: a visitor that only knows the order base class reaches the overload for this
// concrete query.
void CHBCIDatumsKontoabfrage::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitDatumsKontoabfrage(*this);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIDatumsKontoabfrage)

CHBCINeueKontoabfrage::CHBCINeueKontoabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseKontoabfrage(parent, kSegmentCode, segmentVersion, 2)
{
    AddMembers();
}

CHBCINeueKontoabfrage::CHBCINeueKontoabfrage(const CHBCINeueKontoabfrage& other) : CHBCIBaseKontoabfrage(other)
{
    AddMembers();
}

// The same layout as the dated query but without a date range; which turnovers count as new is
// left to the bank. In place two there is either the currency, up to version 4, or the
// all-accounts flag, never both.
void CHBCINeueKontoabfrage::AddMembers()
{
    AddElement(&fEigenkonto);
    if (GetSegmentVersion() <= 4)
        AddElement(&fWaehrung);
    else
        AddElement(&fAlleKonten);
    AddAufsetzElements();
}

void CHBCINeueKontoabfrage::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitNeueKontoabfrage(*this);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCINeueKontoabfrage)

CHBCISaldenabfrage::CHBCISaldenabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseAbfrage(parent, kSegmentCode, segmentVersion, 3), fAlleKonten(this, kDE, kMandatory)
{
    // The flag for all accounts is a member of this class itself, since the balance query derives
    // from CHBCIBaseAbfrage. Unlike the turnover queries, it is not preset to 'N', so it has to be
    // set before sending.
    AddMembers();
}

CHBCISaldenabfrage::CHBCISaldenabfrage(const CHBCISaldenabfrage& other)
    : CHBCIBaseAbfrage(other), fAlleKonten(other.fAlleKonten)
{
    fAlleKonten.SetParent(this);
    AddMembers();
}

// Here the flag is sent in every version and comes before the currency, which is added only up to
// version 4. In the turnover queries the flag replaces the currency instead, so the two layouts
// must not be merged.
void CHBCISaldenabfrage::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fAlleKonten);
    if (GetSegmentVersion() <= 4)
        AddElement(&fWaehrung);
    AddAufsetzElements();
}

void CHBCISaldenabfrage::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitSaldenabfrage(*this);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCISaldenabfrage)

CHBCIKreditkartenKontoabfrage::CHBCIKreditkartenKontoabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 5),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, true),
      fKartennummer(this, kDE, kMandatory, 0, 30),
      fIdentifikation(this, kDE, kOptional),
      fVonDatum(this, kDE, kOptional),
      fBisDatum(this, kDE, kOptional)
{
    AddMembers();
}

// Four members are adopted here, while the national account element is tied to the copy by its own
// base constructor. Only then is the element list built anew.
CHBCIKreditkartenKontoabfrage::CHBCIKreditkartenKontoabfrage(const CHBCIKreditkartenKontoabfrage& other)
    : CHBCIAufsetzSegment(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      fKartennummer(other.fKartennummer),
      fIdentifikation(other.fIdentifikation),
      fVonDatum(other.fVonDatum),
      fBisDatum(other.fBisDatum)
{
    AdoptMembers(*this, {&fKartennummer, &fIdentifikation, &fVonDatum, &fBisDatum});
    AddMembers();
}

// The layout does not depend on the segment version. A further registered version with other
// elements would need a distinction here, as the turnover queries have.
void CHBCIKreditkartenKontoabfrage::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fKartennummer);
    AddElement(&fIdentifikation);
    AddElement(&fVonDatum);
    AddElement(&fBisDatum);
    AddAufsetzElements();
}

void CHBCIKreditkartenKontoabfrage::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitKreditkartenKontoabfrage(*this);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIKreditkartenKontoabfrage)

// ---- bank parameters

CHBCIBPDBaseKontoabfrage::CHBCIBPDBaseKontoabfrage(CHBCIElement* parent, const char* segmentCode,
                                                   int32_t segmentVersion, const Layout& layout,
                                                   int32_t parameterCapacity)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                                layout.withSicherheitsklasse, parameterCapacity + 3),
      fSpeicherzeitraum(&fParameter, kGE, kMandatory, 1, 4),
      fEintragszahlErlaubt(&fParameter, kGE, kMandatory),
      fAlleKontenErlaubt(&fParameter, kGE, kMandatory),
      fWithAlleKonten(layout.withAlleKonten)
{
    // Reads fWithAlleKonten, so that field must already be set by the initializer list. The
    // capacity of 3 added above is for the elements entered here; derived classes pass the number
    // of their own in parameterCapacity.
    AddParameterMembers();
}

CHBCIBPDBaseKontoabfrage::CHBCIBPDBaseKontoabfrage(const CHBCIBPDBaseKontoabfrage& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fSpeicherzeitraum(other.fSpeicherzeitraum),
      fEintragszahlErlaubt(other.fEintragszahlErlaubt),
      fAlleKontenErlaubt(other.fAlleKontenErlaubt),
      fWithAlleKonten(other.fWithAlleKonten)
{
    // These elements belong to the parameter group and not to the segment, so fParameter is their
    // parent, in the copy as in the ordinary constructor.
    AdoptMembers(fParameter, {&fSpeicherzeitraum, &fEintragszahlErlaubt, &fAlleKontenErlaubt});
    AddParameterMembers();
}

CHBCIBPDBaseKontoabfrage::~CHBCIBPDBaseKontoabfrage() = default;

// The flag element always exists as a member but is read and written only if it is entered in the
// group. Without that condition an older parameter segment would be expected to hold one element
// more than the bank sends.
void CHBCIBPDBaseKontoabfrage::AddParameterMembers()
{
    fParameter.AddElement(&fSpeicherzeitraum);
    fParameter.AddElement(&fEintragszahlErlaubt);
    if (fWithAlleKonten)
        fParameter.AddElement(&fAlleKontenErlaubt);
}

// The two limits differ: version 4 has neither security class nor all-accounts flag, version 5 has
// the flag alone, and version 6 has both.
CHBCIBPDDatumsKontoabfrage::CHBCIBPDDatumsKontoabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDBaseKontoabfrage(parent, kSegmentCode, segmentVersion,
                               {.withSicherheitsklasse = segmentVersion > 5, .withAlleKonten = segmentVersion > 4}, 0)
{
}

CHBCIBPDDatumsKontoabfrage::CHBCIBPDDatumsKontoabfrage(const CHBCIBPDDatumsKontoabfrage& other) = default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDDatumsKontoabfrage)

CHBCIBPDNeueKontoabfrage::CHBCIBPDNeueKontoabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDBaseKontoabfrage(parent, kSegmentCode, segmentVersion,
                               {.withSicherheitsklasse = segmentVersion > 5, .withAlleKonten = segmentVersion > 4}, 0)
{
}

CHBCIBPDNeueKontoabfrage::CHBCIBPDNeueKontoabfrage(const CHBCIBPDNeueKontoabfrage& other) = default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDNeueKontoabfrage)

CHBCIBPDSaldenabfrage::CHBCIBPDSaldenabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                                segmentVersion > 5, 0)
{
}

// The constructor brings no parameter elements of its own, only the version rule for the security
// class, so nothing has to be adopted after copying.
CHBCIBPDSaldenabfrage::CHBCIBPDSaldenabfrage(const CHBCIBPDSaldenabfrage& other) = default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDSaldenabfrage)

CHBCIBPDKreditkartenKontoabfrage::CHBCIBPDKreditkartenKontoabfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDBaseKontoabfrage(parent, kSegmentCode, segmentVersion,
                               {.withSicherheitsklasse = true, .withAlleKonten = false}, 1),
      fWeiteresKennzeichen(&fParameter, kGE, kMandatory)
{
    AddKreditkartenMembers();
}

CHBCIBPDKreditkartenKontoabfrage::CHBCIBPDKreditkartenKontoabfrage(const CHBCIBPDKreditkartenKontoabfrage& other)
    : CHBCIBPDBaseKontoabfrage(other), fWeiteresKennzeichen(other.fWeiteresKennzeichen)
{
    // The base copy constructor cannot know this member, so its parent is set here before it is
    // entered into the group.
    fWeiteresKennzeichen.SetParent(&fParameter);
    AddKreditkartenMembers();
}

// Runs after the base constructor has entered its elements. The group therefore reads storage
// period, entry count flag and then this one, as the all-accounts flag is switched off for credit
// cards.
void CHBCIBPDKreditkartenKontoabfrage::AddKreditkartenMembers()
{
    fParameter.AddElement(&fWeiteresKennzeichen);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDKreditkartenKontoabfrage)

// ---- turnover and balance answers

CHBCIBaseUmsaetze::CHBCIBaseUmsaetze(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 2),
      fGebucht(this, kDE, kMandatory, 0, INT32_MAX, true),
      fNichtGebucht(this, kDE, kOptional, 0, INT32_MAX, true)
{
    // Both elements are binary and may be as long as INT32_MAX. Their content is not interpreted
    // here; ParseUmsatzDaten does that on request.
    AddMembers();
}

CHBCIBaseUmsaetze::CHBCIBaseUmsaetze(const CHBCIBaseUmsaetze& other)
    : CHBCIAntwortSegment(other), fGebucht(other.fGebucht), fNichtGebucht(other.fNichtGebucht)
{
    AdoptMembers(*this, {&fGebucht, &fNichtGebucht});
    AddMembers();
}

CHBCIBaseUmsaetze::~CHBCIBaseUmsaetze() = default;

void CHBCIBaseUmsaetze::AddMembers()
{
    AddElement(&fGebucht);
    AddElement(&fNichtGebucht);
}

// Adds nothing but its segment code to the base class. HBCIGetUmsatzDaten searches by that base
// class, so answers to dated and to new turnover queries are read the same way.
CHBCIDatumsUmsaetze::CHBCIDatumsUmsaetze(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseUmsaetze(parent, kSegmentCode, segmentVersion)
{
}

CHBCIDatumsUmsaetze::CHBCIDatumsUmsaetze(const CHBCIDatumsUmsaetze& other) = default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIDatumsUmsaetze)

CHBCINeueUmsaetze::CHBCINeueUmsaetze(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseUmsaetze(parent, kSegmentCode, segmentVersion)
{
}

CHBCINeueUmsaetze::CHBCINeueUmsaetze(const CHBCINeueUmsaetze& other) = default;

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCINeueUmsaetze)

CHBCISalden::CHBCISalden(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 11),
      fKonto(this, kDEG, kMandatory, KontoFormOf(segmentVersion)),
      fProduktName(this, kDE, kMandatory, 0, 30),
      fWaehrung(this, kDE, kMandatory),
      fGebucht(this, kDEG, kMandatory),
      fVorgemerkt(this, kDEG, kOptional),
      fKreditlinie(this, kDEG, kOptional),
      fVerfuegbar(this, kDEG, kOptional),
      fGenutzt(this, kDEG, kOptional),
      fUeberziehung(this, kDEG, kOptional),
      fBuchungsDatum(this, kDE, kOptional),
      fBuchungsZeit(this, kDE, kOptional),
      fBuchungsZeitpunkt(this, kDEG, kOptional, kMandatory, kOptional),
      fFaelligkeit(this, kDE, kOptional)
{
    // The capacity of 11 is the largest count AddMembers reaches: eight common elements, plus two
    // for the booking time and one for the due date. Version 3 uses 8 of them and version 4 uses
    // 10.
    AddMembers();
}

CHBCISalden::CHBCISalden(const CHBCISalden& other)
    : CHBCIAntwortSegment(other),
      fKonto(other.fKonto),
      fProduktName(other.fProduktName),
      fWaehrung(other.fWaehrung),
      fGebucht(other.fGebucht),
      fVorgemerkt(other.fVorgemerkt),
      fKreditlinie(other.fKreditlinie),
      fVerfuegbar(other.fVerfuegbar),
      fGenutzt(other.fGenutzt),
      fUeberziehung(other.fUeberziehung),
      fBuchungsDatum(other.fBuchungsDatum),
      fBuchungsZeit(other.fBuchungsZeit),
      fBuchungsZeitpunkt(other.fBuchungsZeitpunkt),
      fFaelligkeit(other.fFaelligkeit)
{
    // A new element has to appear in the copy list above, in this list and in AddMembers; if it
    // can raise the count beyond 11, the capacity changes too.
    AdoptMembers(*this, {&fKonto, &fProduktName, &fWaehrung, &fGebucht, &fVorgemerkt, &fKreditlinie, &fVerfuegbar,
                         &fGenutzt, &fUeberziehung, &fBuchungsDatum, &fBuchungsZeit, &fBuchungsZeitpunkt,
                         &fFaelligkeit});
    AddMembers();
}

void CHBCISalden::AddMembers()
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fKonto, &fProduktName, &fWaehrung, &fGebucht, &fVorgemerkt, &fKreditlinie, &fVerfuegbar, &fGenutzt})
        AddElement(member);
    // Versions 4 and 5 carry the booking date and time as two separate elements. From version 6
    // they form one group, with the overdraft amount before it. Version 3 has neither, and the due
    // date starts with version 5.
    const int32_t version = GetSegmentVersion();
    if (version == 4 || version == 5) {
        AddElement(&fBuchungsDatum);
        AddElement(&fBuchungsZeit);
    } else if (version >= 6) {
        AddElement(&fUeberziehung);
        AddElement(&fBuchungsZeitpunkt);
    }
    if (version >= 5)
        AddElement(&fFaelligkeit);
}

namespace {

// The record's doubles sit at 4-byte offsets: values are assigned, never
// bound by reference.
double FillBetrag(const CHBCIBetragElement& betrag, unsigned char* waehrung)
{
    // There is no check for availability, unlike for the foreign amount of a card entry. An absent
    // amount passes on whatever value its element yields.
    CopyTextUmsatzAbfrage(betrag.fWaehrung.GetValue(), waehrung, 3);
    return betrag.fWert.GetValue();
}

// The date and time come back through references, so the caller has to pass ordinary local
// variables and copy them into the packed record afterwards.
double FillSaldo(const CHBCISaldoElement& saldo, unsigned char* waehrung, int32_t& datum, int32_t& zeit)
{
    CopyTextUmsatzAbfrage(saldo.fBetrag.fWaehrung.GetValue(), waehrung, 3);
    datum = DateOf(saldo.fDatum);
    zeit = TimeOf(saldo.fZeit);
    return saldo.GetSignedValue();
}

} // namespace

void CHBCISalden::FillRecord(HBCISaldoRecord& record) const
{
    // Clears the whole record first, so that padding and unused tails of the text fields do not
    // keep old contents of the caller's memory.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    CopyKontoverbindungRecord(record.konto, fKonto.GetKontoData());
    CopyTextUmsatzAbfrage(fProduktName.GetValue(), record.produktName, 31);
    CopyTextUmsatzAbfrage(fWaehrung.GetValue(), record.kontoWaehrung, 3);
    // One pair of locals serves both balances. FillSaldo overwrites both of them on each call, so
    // nothing of the booked balance reaches the pending one.
    int32_t datum = 0;
    int32_t zeit = 0;
    record.gebuchtSaldo = FillSaldo(fGebucht, record.gebuchtWaehrung, datum, zeit);
    record.gebuchtDatum = datum;
    record.gebuchtZeit = zeit;
    record.vorgemerktSaldo = FillSaldo(fVorgemerkt, record.vorgemerktWaehrung, datum, zeit);
    record.vorgemerktDatum = datum;
    record.vorgemerktZeit = zeit;
    record.kreditlinie = FillBetrag(fKreditlinie, record.kreditlinieWaehrung);
    record.verfuegbar = FillBetrag(fVerfuegbar, record.verfuegbarWaehrung);
    record.genutzt = FillBetrag(fGenutzt, record.genutztWaehrung);
    // Must follow the same version limit as AddMembers, because only the entered form is filled
    // from the answer. A version 3 segment carries neither form and gives date 0 and time -1.
    if (GetSegmentVersion() >= 6) {
        record.buchungsDatum = DateOf(fBuchungsZeitpunkt.fDatum);
        record.buchungsZeit = TimeOf(fBuchungsZeitpunkt.fZeit);
    } else {
        record.buchungsDatum = DateOf(fBuchungsDatum);
        record.buchungsZeit = TimeOf(fBuchungsZeit);
    }
    // Entered from version 5 on; an older balance therefore reports 0, meaning no due date.
    record.faelligkeitsDatum = DateOf(fFaelligkeit);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCISalden)

// ---- credit-card answers

CHBCITransaktionsbeschreibung::CHBCITransaktionsbeschreibung(CHBCIElement* parent, int32_t elementType,
                                                             int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2),
      fZeile1(this, kGE, kOptional, 0, 50),
      fZeile2(this, kGE, kOptional, 0, 50)
{
    AddMembers();
}

CHBCITransaktionsbeschreibung::CHBCITransaktionsbeschreibung(const CHBCITransaktionsbeschreibung& other)
    : CHBCIMVEElement(other), fZeile1(other.fZeile1), fZeile2(other.fZeile2)
{
    // Ties both lines to this copy. Without it they would not belong to the description block in
    // which they now lie, and four such blocks are copied with each card entry.
    AdoptMembers(*this, {&fZeile1, &fZeile2});
    AddMembers();
}

CHBCITransaktionsbeschreibung::~CHBCITransaktionsbeschreibung() = default;

void CHBCITransaktionsbeschreibung::AddMembers()
{
    AddElement(&fZeile1);
    AddElement(&fZeile2);
}

// Only the card number, the first two dates and the amount are mandatory. The capacity of 18
// equals the number of members, so an added element needs a higher value as well.
CHBCIUmsatzKreditkartenkonto::CHBCIUmsatzKreditkartenkonto(CHBCIElement* parent, int32_t elementType,
                                                           int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 18),
      fKartennummer(this, kGE, kMandatory, 1, 16),
      fDatum1(this, kGE, kMandatory),
      fDatum2(this, kGE, kMandatory),
      fDatum3(this, kGE, kOptional),
      fFremdBetrag(this, kNested, kOptional),
      fKurs(this, kGE, kOptional),
      fBetrag(this, kNested, kMandatory),
      fBeschreibung1(this, kNested, kOptional),
      fBeschreibung2(this, kNested, kOptional),
      fBeschreibung3(this, kNested, kOptional),
      fBeschreibung4(this, kNested, kOptional),
      fLand(this, kGE, kOptional),
      fJaNein(this, kGE, kOptional),
      fIdentifikation(this, kGE, kOptional),
      fCode(this, kGE, kOptional, 4, 4),
      fText30(this, kGE, kOptional, 0, 30),
      fText40a(this, kGE, kOptional, 0, 40),
      fText40b(this, kGE, kOptional, 0, 40)
{
    AddMembers();
}

CHBCIUmsatzKreditkartenkonto::CHBCIUmsatzKreditkartenkonto(const CHBCIUmsatzKreditkartenkonto& other)
    : CHBCIMVEElement(other),
      fKartennummer(other.fKartennummer),
      fDatum1(other.fDatum1),
      fDatum2(other.fDatum2),
      fDatum3(other.fDatum3),
      fFremdBetrag(other.fFremdBetrag),
      fKurs(other.fKurs),
      fBetrag(other.fBetrag),
      fBeschreibung1(other.fBeschreibung1),
      fBeschreibung2(other.fBeschreibung2),
      fBeschreibung3(other.fBeschreibung3),
      fBeschreibung4(other.fBeschreibung4),
      fLand(other.fLand),
      fJaNein(other.fJaNein),
      fIdentifikation(other.fIdentifikation),
      fCode(other.fCode),
      fText30(other.fText30),
      fText40a(other.fText40a),
      fText40b(other.fText40b)
{
    // Has to name the same 18 members as the initializer list and AddMembers. One left out here
    // would not be adopted by the copy.
    AdoptMembers(*this, {&fKartennummer, &fDatum1, &fDatum2, &fDatum3, &fFremdBetrag, &fKurs, &fBetrag,
                         &fBeschreibung1, &fBeschreibung2, &fBeschreibung3, &fBeschreibung4, &fLand, &fJaNein,
                         &fIdentifikation, &fCode, &fText30, &fText40a, &fText40b});
    AddMembers();
}

CHBCIUmsatzKreditkartenkonto::~CHBCIUmsatzKreditkartenkonto() = default;

void CHBCIUmsatzKreditkartenkonto::AddMembers()
{
    // The order of this list is the order in the bank's message. Swapping two entries would make
    // later values land in the wrong members without an error being certain.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fKartennummer, &fDatum1, &fDatum2, &fDatum3, &fFremdBetrag, &fKurs, &fBetrag, &fBeschreibung1,
             &fBeschreibung2, &fBeschreibung3, &fBeschreibung4, &fLand, &fJaNein, &fIdentifikation, &fCode,
             &fText30, &fText40a, &fText40b})
        AddElement(member);
}

// Zeroes the record and then copies the entry, so optional fields skipped below remain 0. Dates
// use the mark 0 for absent as well.
void CHBCIUmsatzKreditkartenkonto::FillRecord(HBCIKreditkartenUmsatzRecord& record) const
{
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    CopyTextUmsatzAbfrage(fKartennummer.GetValue(), record.kartennummer, 17);
    record.datum1 = DateOf(fDatum1);
    record.datum2 = DateOf(fDatum2);
    record.datum3 = DateOf(fDatum3);
    // Absent foreign amounts and rates are 0 here, not the not-available mark.
    if (fFremdBetrag.IsAvailable()) {
        record.fremdBetrag = fFremdBetrag.GetSignedValue();
        CopyTextUmsatzAbfrage(fFremdBetrag.fWaehrung.GetValue(), record.fremdWaehrung, 3);
    }
    if (fKurs.IsAvailable())
        record.kurs = fKurs.GetValue();
    // The amount is mandatory in the constructor and is read without the check that guards the
    // optional foreign amount.
    record.betrag = fBetrag.GetSignedValue();
    CopyTextUmsatzAbfrage(fBetrag.fWaehrung.GetValue(), record.waehrung, 3);
    // The four description blocks are separate members, so this table of pointers lets one loop
    // copy them. Block n fills beschreibung[n], with its two lines at [0] and [1].
    const CHBCITransaktionsbeschreibung* beschreibungen[4] = {&fBeschreibung1, &fBeschreibung2, &fBeschreibung3,
                                                              &fBeschreibung4};
    for (int n = 0; n < 4; ++n) {
        CopyTextUmsatzAbfrage(beschreibungen[n]->fZeile1.GetValue(), record.beschreibung[n][0], 63);
        CopyTextUmsatzAbfrage(beschreibungen[n]->fZeile2.GetValue(), record.beschreibung[n][1], 63);
    }
    record.laenderkennzeichen = fLand.IsAvailable() ? fLand.GetValue() : 0;
    // The comparison binds tighter than the logical and, which binds tighter than the conditional.
    // The result is 1 only for a present 'J'; an absent flag and any other value give 0 alike.
    record.jaNein = fJaNein.IsAvailable() && fJaNein.GetValue() == 'J' ? 1 : 0;
    CopyTextUmsatzAbfrage(fIdentifikation.GetValue(), record.identifikation, 31);
    CopyTextUmsatzAbfrage(fCode.GetValue(), record.code, 5);
    CopyTextUmsatzAbfrage(fText30.GetValue(), record.text30, 31);
    CopyTextUmsatzAbfrage(fText40a.GetValue(), record.text40a, 63);
    CopyTextUmsatzAbfrage(fText40b.GetValue(), record.text40b, 63);
}

// The last member is a repeating group with a minimum of 0 and no practical upper limit, so an
// answer without entries is valid. The element passed to it has no parent yet and shows the group
// what one entry looks like.
CHBCIAntwortKreditkartenKontoabfrage::CHBCIAntwortKreditkartenKontoabfrage(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 6),
      fKartennummer(this, kDE, kMandatory, 0, 30),
      fIdentifikation(this, kDE, kOptional),
      fSaldo(this, kDEG, kMandatory),
      fVonDatum(this, kDE, kOptional),
      fBisDatum(this, kDE, kOptional),
      fUmsaetze(this, 0, kHBCIUnboundedCount, new CHBCIUmsatzKreditkartenkonto(nullptr, kDEG, kOptional), 0)
{
    AddMembers();
}

CHBCIAntwortKreditkartenKontoabfrage::CHBCIAntwortKreditkartenKontoabfrage(
    const CHBCIAntwortKreditkartenKontoabfrage& other)
    : CHBCIAntwortSegment(other),
      fKartennummer(other.fKartennummer),
      fIdentifikation(other.fIdentifikation),
      fSaldo(other.fSaldo),
      fVonDatum(other.fVonDatum),
      fBisDatum(other.fBisDatum),
      fUmsaetze(other.fUmsaetze)
{
    AdoptMembers(*this, {&fKartennummer, &fIdentifikation, &fSaldo, &fVonDatum, &fBisDatum, &fUmsaetze});
    AddMembers();
}

void CHBCIAntwortKreditkartenKontoabfrage::AddMembers()
{
    // The unbounded group has to stay last, since an element after it could not be told apart from
    // a further entry.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{&fKartennummer, &fIdentifikation, &fSaldo,
                                                                     &fVonDatum, &fBisDatum, &fUmsaetze})
        AddElement(member);
}

void CHBCIAntwortKreditkartenKontoabfrage::FillSaldoRecord(HBCIKreditkartenSaldoRecord& record) const
{
    // The balance and the queried period are taken from the answer segment itself, not from its
    // entries, so this works for an answer with no turnovers too.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.saldo = fSaldo.GetSignedValue();
    CopyTextUmsatzAbfrage(fSaldo.fBetrag.fWaehrung.GetValue(), record.waehrung, 3);
    record.datum = DateOf(fSaldo.fDatum);
    record.zeit = TimeOf(fSaldo.fZeit);
    record.vonDatum = DateOf(fVonDatum);
    record.bisDatum = DateOf(fBisDatum);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIAntwortKreditkartenKontoabfrage)

const CHBCIUmsatzKreditkartenkonto* FindKreditkartenUmsatz(const CHBCIJob& job, void* refCon, int32_t index)
{
    // Indexes count from 1 across all answers to one query, so 0 and negative values have no
    // match.
    if (index <= 0)
        return nullptr;
    // Walks the answers and subtracts the entries of each one passed. With answers of 3 and 2
    // entries, index 5 exceeds 3, becomes 2 and finds the second entry of the second answer. An
    // answer with no entries is simply passed over. The loop ends at the first missing answer or
    // one of another class.
    for (int32_t antwortIndex = 1;; ++antwortIndex) {
        const auto* antwort =
            dynamic_cast<const CHBCIAntwortKreditkartenKontoabfrage*>(job.FindAntwortForRefCon(refCon, true,
                                                                                               antwortIndex));
        if (antwort == nullptr)
            return nullptr;
        const int32_t count = antwort->fUmsaetze.GetCount();
        // The result points into the answer, so it is valid only while the job still holds that
        // answer.
        if (index <= count)
            return antwort->fUmsaetze.At(index);
        index -= count;
    }
}

// ---- registration

namespace {

// Pairs a segment version with the HBCI version it is registered for. Several segment versions may
// share one HBCI version.
struct VersionOf {
    int32_t segmentVersion;
    int32_t hbciVersion;
};

// Enters one class once for each pair, with the same creation function. Segment must provide a
// static kSegmentCode and Create, and the constructor then branches on the version it is given.
template <class Segment>
void RegisterVersions(std::initializer_list<VersionOf> versions)
{
    for (const VersionOf& v : versions)
        RegisterSegment(Segment::kSegmentCode, v.segmentVersion, v.hbciVersion, &Segment::Create);
}

// Each row pairs a name with its registration function. A new segment family of this area becomes
// known to the kernel through a row here.
constexpr HBCIKernelRegistration kAccountInfoRegistrations[] = {
    {"RegisterUmsatzAbfrageSegments", &RegisterUmsatzAbfrageSegments},
    {"RegisterKommunikationSegments", &RegisterKommunikationSegments},
    {"RegisterQuittungSegments", &RegisterQuittungSegments},
    {"RegisterKontoauszugSegments", &RegisterKontoauszugSegments},
    {"RegisterSepaLastschriftWiderspruchSegments", &RegisterSepaLastschriftWiderspruchSegments},
    {"RegisterUPDInternSegments", &RegisterUPDInternSegments},
    {"RegisterVordruckBestellungSegments", &RegisterVordruckBestellungSegments},
    {"RegisterSepaKontoabfrageSegments", &RegisterSepaKontoabfrageSegments},
};

} // namespace

void RegisterUmsatzAbfrageSegments()
{
    // Query, answer and bank parameters share this one list, which keeps their versions in step.
    // HBCI 300 appears twice, because version 6 is the national form and version 7 the
    // international one, and NewKontoabfrage chooses between them.
    const std::initializer_list<VersionOf> kaz = {{4, kHBCI201}, {5, kHBCI220}, {6, kHBCI300}, {7, kHBCI300}};
    RegisterVersions<CHBCIDatumsKontoabfrage>(kaz);
    RegisterVersions<CHBCIDatumsUmsaetze>(kaz);
    RegisterVersions<CHBCIBPDDatumsKontoabfrage>(kaz);
    RegisterVersions<CHBCINeueKontoabfrage>(kaz);
    RegisterVersions<CHBCINeueUmsaetze>(kaz);
    RegisterVersions<CHBCIBPDNeueKontoabfrage>(kaz);
    RegisterVersions<CHBCIKreditkartenKontoabfrage>({{2, kHBCI300}});
    RegisterVersions<CHBCIAntwortKreditkartenKontoabfrage>({{2, kHBCI300}});
    RegisterVersions<CHBCIBPDKreditkartenKontoabfrage>({{2, kHBCI300}});
    // Balances begin one version earlier than turnovers, and version 4 belongs to HBCI 210 here.
    // The lists can therefore not be shared.
    const std::initializer_list<VersionOf> sal = {
        {3, kHBCI201}, {4, kHBCI210}, {5, kHBCI220}, {6, kHBCI300}, {7, kHBCI300}};
    RegisterVersions<CHBCISaldenabfrage>(sal);
    RegisterVersions<CHBCISalden>(sal);
    RegisterVersions<CHBCIBPDSaldenabfrage>(sal);

    // Links each order code to the parameter segment in which the bank describes it. The version
    // search in NewAuftragsSegmentMaxVersion asks with the order code, such as HKKAZ, while the
    // bank's data carry HIKAZS.
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKSAL"), "HISALS");
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKKAN"), "HIKANS");
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("HKKAZ"), "HIKAZS");
    store.RegisterGeschaeftsVorfallCode(CStr255_AC("DKKKU"), "DIKKUS");
}

// The span refers to a table with static lifetime, so callers may keep it.
std::span<const HBCIKernelRegistration> AccountInfoKernelRegistrations()
{
    return kAccountInfoRegistrations;
}

// ---- entries

namespace {

// A new query of class Order: in the bank's newest version when the host
// knows IBAN and BIC of the account, else in a national version.
template <class Order>
Order* NewKontoabfrage(CHBCIJob& job, const HBCIKontoArgs& konto)
{
    // The cap for the other case is version 6, because KontoFormOf turns to the international form
    // at 7, and without IBAN and BIC that form could not be filled.
    const bool international = HostKnowsIBANBIC(konto);
    CHBCIAuftragsSegment* segment =
        international ? job.NewAuftragsSegment(CStr255_AC(Order::kSegmentCode))
                      : NewAuftragsSegmentMaxVersion(job, Order::kSegmentCode, kMaxNationalVersionUmsatzAbfrage);
    auto* order = AsOrderOfClass<Order>(segment);
    return order;
}

// Fills a new query through `fill` and hands it to the job; a failure
// deletes the query, which no one else holds yet.
template <class Order, class Fill>
void AddKontoabfrage(CHBCIJob* job, void* refCon, const HBCIKontoArgs& konto, Fill&& fill)
{
    // The memory-full error serves in these entries as the general report for an unusable
    // argument; here it means a null job.
    if (job == nullptr)
        ThrowACMemFullError();
    // Created before the try block, since a failure in this call leaves no order for the handler
    // to delete.
    Order* order = NewKontoabfrage<Order>(*job, konto);
    try {
        // The refCon is what later ties answers to this query: FindAntwort and
        // FindKreditkartenUmsatz search by it.
        order->SetRefCon(refCon, true);
        fill(*order);
        FillEigenkonto(*job, order->fEigenkonto, konto, true);
    } catch (...) {
        delete order;
        throw;
    }
    // Stands outside the try block on purpose. From here on the order is in the hands of the job,
    // and a delete in the handler could free it twice.
    job->AddAuftragsSegment(order);
}

// Sets both elements whatever the version. Only those entered by AddMembers are sent: a version 4
// turnover query sends the currency and ignores the flag, a version 5 one does the reverse.
void SetCurrencyAndAll(CHBCIBaseAbfrage& order, CHBCIYesNoChar& alleKonten, const unsigned char* currency,
                       uint8_t allAccounts)
{
    order.fWaehrung.SetValue(ShortOrEmpty(currency));
    alleKonten.SetValue(allAccounts != 0 ? 'J' : 'N');
}

template <class Answer>
const Answer* FindAntwort(CHBCIJob* job, void* refCon, int32_t index)
{
    if (job == nullptr)
        ThrowACMemFullError();
    // Yields null both when there is no answer at this index and when it is of another class.
    // Callers report the two cases with the same code, kHBCIErrNoSuchAntwort.
    return dynamic_cast<const Answer*>(job->FindAntwortForRefCon(refCon, true, index));
}

// The parse behind the three parsing entries. On failure only the parser
// made here is deleted: trees the application still holds stay readable.
int32_t ParseUmsatzDaten(CHBCIJob* job, void* refCon, unsigned char* bytes, int32_t length, bool convert,
                         bool mt942, bool miniStri, const unsigned char* lineBreak, bool mprz)
{
    // A length of 0 is accepted as long as the pointer is valid; only null or a negative length is
    // refused.
    if (bytes == nullptr || length < 0)
        ThrowACMemFullError();
    // Converts in place and so changes the caller's buffer. Passing the same bytes again with
    // convert set would convert them a second time.
    if (convert)
        for (int32_t i = 0; i < length; ++i)
            bytes[i] = CHBCIElement::CharFromHBCI(bytes[i]);
    // Has to come before CreateGObject, which needs the factories to make a parser from the code.
    HBCIRegisterSWIFTFactories();
    // The code selects the statement format, m942 for unbooked and m940 for booked turnovers.
    const tGOType code = mt942 ? GOType("m942") : GOType("m940");
    std::unique_ptr<CGObject> made(CreateGObject(code, code, nullptr));
    // A missing object and one of another class both end in null here, and the unique_ptr then
    // cleans up as the error is thrown.
    auto* parser = dynamic_cast<CHBCISWIFTParser*>(made.get());
    if (parser == nullptr)
        ThrowACMemFullError();
    // All options, the job and the refCon are set before Parse, as the run below reads the whole
    // input in one go. One flag of the caller drives two parser settings.
    parser->SetBool(GOType("mini"), miniStri);
    parser->SetBool(GOType("stri"), miniStri);
    parser->SetString(GOType("libr"), CStr255_AC(ShortOrEmpty(lineBreak)));
    parser->SetBool(GOType("mprz"), mprz);
    parser->SetJob(job);
    parser->SetOrderReference(refCon);
    HBCIReadStream input(bytes, length);
    parser->Parse(input);
    // After a successful parse the parser must outlive this function, because the application
    // reaches its result through the handle. Releasing it earlier would leak it if Parse or
    // GetHandle threw.
    const int32_t handle = parser->GetHandle();
    made.release();
    return handle;
}

} // namespace

int32_t HBCIAddSaldoAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                            const unsigned char* bankCode, const unsigned char* subAccount,
                            const unsigned char* currency, uint8_t allAccounts)
{
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIAddSaldoAbfrage", [&] {
        // The braces build an HBCIKontoArgs, so their order must follow that structure. The query
        // itself is filled by the lambda, which AddKontoabfrage calls before it sets the account.
        AddKontoabfrage<CHBCISaldenabfrage>(job, refCon, {accountNumber, country, bankCode, subAccount},
                                            [&](CHBCISaldenabfrage& order) {
                                                SetCurrencyAndAll(order, order.fAlleKonten, currency, allAccounts);
                                            });
    });
}

int32_t HBCIAddUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                             const unsigned char* bankCode, const unsigned char* subAccount,
                             const unsigned char* currency, int32_t fromDate, int32_t toDate, uint8_t allAccounts)
{
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIAddUmsatzAbfrage", [&] {
        AddKontoabfrage<CHBCIDatumsKontoabfrage>(job, refCon, {accountNumber, country, bankCode, subAccount},
                                                 [&](CHBCIDatumsKontoabfrage& order) {
                                                     SetCurrencyAndAll(order, order.fAlleKonten, currency,
                                                                       allAccounts);
                                                     // Either end may be left open with 0. A query with
                                                     // fromDate given and toDate 0 sends only the start
                                                     // of the period.
                                                     SetDateIfGiven(order.fVonDatum, fromDate);
                                                     SetDateIfGiven(order.fBisDatum, toDate);
                                                 });
    });
}

int32_t HBCIAddNeueUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                                 const unsigned char* bankCode, const unsigned char* subAccount,
                                 const unsigned char* currency, uint8_t allAccounts)
{
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIAddNeueUmsatzAbfrage", [&] {
        // Goes the same way as the dated query but has no dates to set, so the lambda is limited
        // to currency and flag.
        AddKontoabfrage<CHBCINeueKontoabfrage>(job, refCon, {accountNumber, country, bankCode, subAccount},
                                               [&](CHBCINeueKontoabfrage& order) {
                                                   SetCurrencyAndAll(order, order.fAlleKonten, currency, allAccounts);
                                               });
    });
}

int32_t HBCIGetUmsatzDaten(CHBCIJob* job, void* refCon, int32_t index, int16_t unbooked, const unsigned char** bytes,
                           int32_t* length)
{
    // Both outputs are cleared before anything can fail, so a caller that ignores the result still
    // finds null and 0. Either pointer may be null if that value is not wanted.
    if (bytes != nullptr)
        *bytes = nullptr;
    if (length != nullptr)
        *length = 0;
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIGetUmsatzDaten", [&]() -> int32_t {
        // Searches by the common base class, so the caller need not know whether the query asked
        // for dated or new turnovers.
        const auto* antwort = FindAntwort<CHBCIBaseUmsaetze>(job, refCon, index);
        if (antwort == nullptr)
            return kHBCIErrNoSuchAntwort;
        const CHBCIBinaryElement& element = unbooked != 0 ? antwort->fNichtGebucht : antwort->fGebucht;
        const HBCISecByteBlock* block = element.GetBlock();
        // An answer without data of the chosen kind still returns 0, with null bytes and length 0.
        // HBCIGetUmsaetze relies on this to tell an empty answer from the end of the answers.
        if (block != nullptr && !block->empty()) {
            if (bytes != nullptr)
                *bytes = block->data();
            if (length != nullptr)
                *length = static_cast<int32_t>(block->size());
        }
        return 0;
    });
}

int32_t HBCIGetUmsaetze(CHBCIJob* job, void* refCon, int16_t unbooked, uint8_t miniStri,
                        const unsigned char* lineBreak, int32_t* handle)
{
    if (handle != nullptr)
        *handle = 0;
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIGetUmsaetze", [&]() -> int32_t {
        if (job == nullptr)
            ThrowACMemFullError();
        // Collects the data of all answers before parsing, so that a statement divided between two
        // answers reaches the parser as one run of bytes.
        HBCISecByteBlock joined;
        int32_t stop = 0;
        // Starts at 1, as answers are counted from 1. An answer without data is passed over, and
        // the loop ends at the first result other than 0.
        for (int32_t index = 1;; ++index) {
            const unsigned char* bytes = nullptr;
            int32_t length = 0;
            stop = HBCIGetUmsatzDaten(job, refCon, index, unbooked, &bytes, &length);
            if (stop != 0)
                break;
            if (bytes != nullptr && length > 0)
                joined.AppendBytes(bytes, static_cast<uint32_t>(length));
        }
        // Only the missing next answer is a normal end. Any other code is thrown again, since
        // parsing the part collected so far would present an incomplete list as complete.
        if (stop != kHBCIErrNoSuchAntwort)
            ThrowACError(stop);
        // Answers that exist but hold no data of the chosen kind are reported like missing ones,
        // so no parser is made for them.
        if (joined.empty())
            return kHBCIErrNoSuchAntwort;
        // Works on the joined copy, so the data inside the answers remain unchanged. Conversion is
        // switched off here and mprz is always on, whereas the two entries below leave both to the
        // caller.
        const int32_t parsed = ParseUmsatzDaten(job, refCon, joined.data(), static_cast<int32_t>(joined.size()),
                                                false, unbooked != 0, miniStri != 0, lineBreak, true);
        if (handle != nullptr)
            *handle = parsed;
        return 0;
    });
}

int32_t HBCIParseUmsatzDaten(CHBCIJob* job, void* refCon, unsigned char* bytes, int32_t length, uint8_t convert,
                             int16_t mt942, uint8_t miniStri, const unsigned char* lineBreak, uint8_t mprz,
                             int32_t* handle)
{
    if (handle != nullptr)
        *handle = 0;
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIParseUmsatzDaten", [&] {
        // With convert set, the caller's buffer is overwritten during this call. The handle is
        // written only after a successful parse; on failure it keeps the 0 set above.
        const int32_t parsed =
            ParseUmsatzDaten(job, refCon, bytes, length, convert != 0, mt942 != 0, miniStri != 0, lineBreak, mprz != 0);
        if (handle != nullptr)
            *handle = parsed;
    });
}

int32_t HBCIParseUmsatzDatei(CHBCIJob* job, void* refCon, const char* path, uint8_t convert, int16_t mt942,
                             uint8_t miniStri, const unsigned char* lineBreak, uint8_t mprz, int32_t* handle)
{
    if (handle != nullptr)
        *handle = 0;
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIParseUmsatzDatei", [&] {
        if (path == nullptr)
            ThrowACMemFullError();
        // The file is read whole into a block owned here. Any conversion happens in this block and
        // does not touch the file on disk.
        std::unique_ptr<HBCISecByteBlock> file(HBCISecByteBlock::NewFromFile(path));
        if (!file)
            ThrowACMemFullError();
        // An empty file still needs a valid pointer to parse from.
        unsigned char none = 0;
        unsigned char* bytes = file->empty() ? &none : file->data();
        const int32_t parsed = ParseUmsatzDaten(job, refCon, bytes, static_cast<int32_t>(file->size()), convert != 0,
                                                mt942 != 0, miniStri != 0, lineBreak, mprz != 0);
        if (handle != nullptr)
            *handle = parsed;
    });
}

int32_t HBCIGetSaldoAntwort(CHBCIJob* job, void* refCon, int32_t index, HBCISaldoRecord* record)
{
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIGetSaldoAntwort", [&]() -> int32_t {
        const auto* antwort = FindAntwort<CHBCISalden>(job, refCon, index);
        // The answer is looked up before the record is checked, so a null record counts as an
        // error only when there is an answer to copy.
        if (antwort == nullptr)
            return kHBCIErrNoSuchAntwort;
        if (record == nullptr)
            ThrowACMemFullError();
        antwort->FillRecord(*record);
        return 0;
    });
}

int32_t HBCIAddKreditkartenUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber,
                                         int32_t country, const unsigned char* bankCode,
                                         const unsigned char* subAccount, int32_t fromDate, int32_t toDate)
{
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIAddKreditkartenUmsatzAbfrage", [&] {
        // Does not go through AddKontoabfrage, because this query holds the national account
        // element, whose fields are set one by one and which needs no IBAN or BIC. The version is
        // therefore left to the job instead of being capped.
        if (job == nullptr)
            ThrowACMemFullError();
        CHBCIAuftragsSegment* segment = job->NewAuftragsSegment(CStr255_AC(CHBCIKreditkartenKontoabfrage::kSegmentCode));
        auto* order = AsOrderOfClass<CHBCIKreditkartenKontoabfrage>(segment);
        try {
            order->SetRefCon(refCon, true);
            CHBCIKontoVerbindungElement& konto = order->GetEigenkonto();
            konto.fKontonummer.SetValue(CKontonummer(ShortOrEmpty(accountNumber)));
            konto.fKreditInstitut.fCountryCode.SetValue(country);
            konto.fKreditInstitut.fBankCode.SetValue(CKreditinstitutsCode(ShortOrEmpty(bankCode)));
            // Whether the account form has a subaccount depends on the element itself, so the
            // field is touched only if it is there.
            if (konto.HasUnterkonto())
                konto.fUnterkontomerkmal.SetValue(ShortOrEmpty(subAccount));
            // The card number is the account number as given; its element takes digits only.
            order->fKartennummer.SetValue(ShortOrEmpty(accountNumber));
            // The subaccount serves twice: as part of the account above, where that form allows
            // it, and here as the identification sent next to the card number.
            order->fIdentifikation.SetValue(ShortOrEmpty(subAccount));
            SetDateIfGiven(order->fVonDatum, fromDate);
            SetDateIfGiven(order->fBisDatum, toDate);
        } catch (...) {
            // The order is still held only by this function, so it is deleted before the error
            // travels on. The hand-over to the job follows after the block for the same reason as
            // in AddKontoabfrage.
            delete order;
            throw;
        }
        job->AddAuftragsSegment(order);
    });
}

int32_t HBCIGetKreditkartenUmsatz(CHBCIJob* job, void* refCon, int32_t index, HBCIKreditkartenUmsatzRecord* record)
{
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIGetKreditkartenUmsatz", [&]() -> int32_t {
        if (job == nullptr)
            ThrowACMemFullError();
        // The index runs on through all answers to the query. Calling with 1, 2, 3 and so on until
        // kHBCIErrNoSuchAntwort visits each entry once.
        const CHBCIUmsatzKreditkartenkonto* umsatz = FindKreditkartenUmsatz(*job, refCon, index);
        if (umsatz == nullptr)
            return kHBCIErrNoSuchAntwort;
        // A null record is allowed and turns the call into a mere test of whether the entry
        // exists.
        if (record != nullptr)
            umsatz->FillRecord(*record);
        return 0;
    });
}

int32_t HBCIGetKreditkartenSaldo(CHBCIJob* job, void* refCon, HBCIKreditkartenSaldoRecord* record)
{
    return RunKontoinformationEntry("VODARUR/UHBCIUmsatzAbfrage HBCIGetKreditkartenSaldo", [&]() -> int32_t {
        // Reads the first answer only. If the turnovers are spread over several answers, the
        // balance and period reported are those of the first.
        const auto* antwort = FindAntwort<CHBCIAntwortKreditkartenKontoabfrage>(job, refCon, 1);
        // A null record gives the same code as a missing answer, unlike in HBCIGetSaldoAntwort,
        // where it raises an error.
        if (antwort == nullptr || record == nullptr)
            return kHBCIErrNoSuchAntwort;
        antwort->FillSaldoRecord(*record);
        return 0;
    });
}
