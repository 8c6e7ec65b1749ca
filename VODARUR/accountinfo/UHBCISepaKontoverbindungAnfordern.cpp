/*
 * Asks the bank for the SEPA connections (IBAN and BIC) of a user's accounts, keeps them with the
 * user's access data and answers lookups from there. A request first checks that the bank's HISPAS
 * parameters exist, then runs a job with one HKSPA order, and copies the connections from the
 * HISPA answers into the stored list for the access. The must-request and lookup entries read only
 * that stored list, so they find nothing new until a request has gone through. The format list
 * inside HISPAS also serves other callers, which pick a credit transfer or direct debit format
 * from it.
 */
#include "UHBCISepaKontoverbindungAnfordern.h"

#include "CHBCIBPDListElementList.h"
#include "CHBCIKontoinformationVisitor.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUPDListElementList.h"
#include "UHBCIKernel.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUmsatzAbfrage.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kHBCIVersion300SepaKontoverbindungAnfordern = 300;
constexpr int32_t kMaxHISPASFormate = 99;
constexpr int32_t kMaxKontoverbindungen = 999;
constexpr const char* kUnitSepaKontoverbindungAnfordern = "VODARUR/UHBCISepaKontoverbindungAnfordern";
// Returned when the bank's entry is unknown or has no HISPAS; at that point no job has been
// created and the kernel has not been reset.
constexpr int32_t kErrNotOfferedSepaKontoverbindungAnfordern = -32503;
// Fallback for an order that was not executed although the job itself carries no error code.
constexpr int32_t kErrNotExecuted = -32003;

// The view borrows the text's bytes and takes its length from the element, so it must not outlive
// the text or a change to it.
std::string_view TextOfSepaKontoverbindungAnfordern(const CHBCIText& text)
{
    return {reinterpret_cast<const char*>(text.GetData()), static_cast<std::size_t>(text.GetLength())};
}

// The preference rank of a descriptor (0 best ... n-1), or n when it names
// none of the versions.
std::size_t RankOf(const CHBCIText& text, const std::vector<std::string_view>& versions)
{
    const std::string_view value = TextOfSepaKontoverbindungAnfordern(text);
    // The version lists run from least to most preferred, so the search starts at the end. With
    // five transfer versions, a descriptor containing "001.001.03" matches at rank 5 and yields 0,
    // while one containing "001.001.02" matches at rank 1 and yields 4. The match is a substring
    // search, so whatever surrounds the version in the descriptor does not matter.
    for (std::size_t rank = versions.size(); rank > 0; --rank) {
        if (value.find(versions[rank - 1]) != std::string_view::npos)
            return versions.size() - rank;
    }
    return versions.size();
}

} // namespace

// ---- format list

CHBCISepaDatenformatList::CHBCISepaDatenformatList(CHBCIElement* parent, int32_t maxCount)
    : CHBCIElementList<CHBCIText>(parent, 0, maxCount, new CHBCIText(nullptr, kGE, kOptional, 1, 256), 0)
{
}

CHBCISepaDatenformatList::CHBCISepaDatenformatList(const CHBCISepaDatenformatList& other) = default;

CHBCISepaDatenformatList::~CHBCISepaDatenformatList() = default;

// The order of the entries is the preference, with the last one best. A new version therefore has
// to be inserted at its place in the ranking, not simply appended. The list is built on the first
// call and lives until the program ends, so the returned reference and its views stay valid.
const std::vector<std::string_view>& CHBCISepaDatenformatList::UeberweisungsVersionen()
{
    static const std::vector<std::string_view> versions = {"001.001.02", "001.002.02", "001.002.03", "001.003.03",
                                                           "001.001.03"};
    return versions;
}

// Ordered like the transfer versions: "008.001.02" at the end is preferred over all the others,
// and "008.001.01" at the front is taken only if nothing else matches.
const std::vector<std::string_view>& CHBCISepaDatenformatList::LastschriftVersionen()
{
    static const std::vector<std::string_view> versions = {"008.001.01", "008.002.01", "008.002.02", "008.003.02",
                                                           "008.001.02"};
    return versions;
}

// Answers a pointer to an entry of this list, not a copy, so it is valid only as long as that
// entry is. For an offer of "001.001.02" (rank 4) followed by "001.003.03" (rank 1), the second
// entry wins. Null when the list is empty or no entry names one of the versions.
const CHBCIText* CHBCISepaDatenformatList::GetBestFormat(const std::vector<std::string_view>& versions) const
{
    const CHBCIText* best = nullptr;
    // Starting at the rank that means "no match" keeps unknown formats from being chosen, because
    // the comparison below is strict.
    std::size_t bestRank = versions.size();
    for (int32_t index = 1; index <= GetCount(); ++index) {
        const CHBCIText* entry = At(index);
        if (entry == nullptr)
            continue;
        const std::size_t rank = RankOf(*entry, versions);
        // Strictly better only: among equal versions the first one stays.
        if (rank < bestRank) {
            best = entry;
            bestRank = rank;
        }
    }
    return best;
}

// Keeps the bank's order instead of sorting by preference, and appends without clearing `target`
// or dropping duplicates. The full descriptor is copied, not just the version found in it.
void CHBCISepaDatenformatList::CopyFormate(const std::vector<std::string_view>& versions,
                                           std::vector<CStr255_AC>& target) const
{
    for (int32_t index = 1; index <= GetCount(); ++index) {
        const CHBCIText* entry = At(index);
        if (entry != nullptr && RankOf(*entry, versions) < versions.size())
            target.push_back(CStr255_AC(TextOfSepaKontoverbindungAnfordern(*entry)));
    }
}

const CHBCIText* CHBCISepaDatenformatList::GetBestUeberweisungsFormat() const
{
    return GetBestFormat(UeberweisungsVersionen());
}

const CHBCIText* CHBCISepaDatenformatList::GetBestLastschriftFormat() const
{
    return GetBestFormat(LastschriftVersionen());
}

void CHBCISepaDatenformatList::CopyUeberweisungsFormate(std::vector<CStr255_AC>& target) const
{
    CopyFormate(UeberweisungsVersionen(), target);
}

void CHBCISepaDatenformatList::CopyLastschriftFormate(std::vector<CStr255_AC>& target) const
{
    CopyFormate(LastschriftVersionen(), target);
}

// Asks for this one version on its own, whereas GetBestLastschriftFormat would also be satisfied
// by an older one.
bool CHBCISepaDatenformatList::HasLastschrift00800102() const
{
    for (int32_t index = 1; index <= GetCount(); ++index) {
        const CHBCIText* entry = At(index);
        if (entry != nullptr && TextOfSepaKontoverbindungAnfordern(*entry).find("008.001.02") != std::string_view::npos)
            return true;
    }
    return false;
}

// ---- HISPAS

CHBCIBPDSepaKontoverbindungAnfordern::CHBCIBPDSepaKontoverbindungAnfordern(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 6),
      fEinzelkontoabrufErlaubt(&fParameter, kGE, kMandatory),
      fNationaleKontoverbindungErlaubt(&fParameter, kGE, kMandatory),
      fStrukturierterVerwendungszweckErlaubt(&fParameter, kGE, kMandatory),
      fMaxAnzahlEintraegeErlaubt(&fParameter, kGE, kMandatory),
      fReservierteZeichen(&fParameter, kGE, kMandatory, 0, 2),
      fFormate(&fParameter, kMaxHISPASFormate)
{
    // The members are built with fParameter as parent, which works because the base class is
    // constructed before them. Being a child does not yet make them part of the group; that takes
    // the AddElement calls made here.
    AddParameterMembers();
}

CHBCIBPDSepaKontoverbindungAnfordern::CHBCIBPDSepaKontoverbindungAnfordern(
    const CHBCIBPDSepaKontoverbindungAnfordern& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fEinzelkontoabrufErlaubt(other.fEinzelkontoabrufErlaubt),
      fNationaleKontoverbindungErlaubt(other.fNationaleKontoverbindungErlaubt),
      fStrukturierterVerwendungszweckErlaubt(other.fStrukturierterVerwendungszweckErlaubt),
      fMaxAnzahlEintraegeErlaubt(other.fMaxAnzahlEintraegeErlaubt),
      fReservierteZeichen(other.fReservierteZeichen),
      fFormate(other.fFormate)
{
    // The copied members must hang under this object's fParameter, not under that of `other`,
    // before they are added to it. A member added to the class later has to be entered in the
    // initialiser list, in this loop and in AddParameterMembers.
    for (CHBCIElement* member : {static_cast<CHBCIElement*>(&fEinzelkontoabrufErlaubt),
                                 static_cast<CHBCIElement*>(&fNationaleKontoverbindungErlaubt),
                                 static_cast<CHBCIElement*>(&fStrukturierterVerwendungszweckErlaubt),
                                 static_cast<CHBCIElement*>(&fMaxAnzahlEintraegeErlaubt),
                                 static_cast<CHBCIElement*>(&fReservierteZeichen),
                                 static_cast<CHBCIElement*>(&fFormate)})
        member->SetParent(&fParameter);
    AddParameterMembers();
}

CHBCIBPDSepaKontoverbindungAnfordern::~CHBCIBPDSepaKontoverbindungAnfordern() = default;

// Has the signature RegisterSegment takes, so that the kernel can build the segment from its code
// and version alone. The new object passes to the caller.
CHBCISegment* CHBCIBPDSepaKontoverbindungAnfordern::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDSepaKontoverbindungAnfordern(segmentVersion, parent);
}

CHBCISegment* CHBCIBPDSepaKontoverbindungAnfordern::Clone() const
{
    return new CHBCIBPDSepaKontoverbindungAnfordern(*this);
}

// The order of the calls is the order of the elements in the segment, which HBCI identifies by
// position. Version 1 has the three permissions and then the formats; version 2 puts the entry
// limit before the formats, and version 3 adds the reserved characters after that limit. The
// formats must stay last, since their number varies.
void CHBCIBPDSepaKontoverbindungAnfordern::AddParameterMembers()
{
    fParameter.AddElement(&fEinzelkontoabrufErlaubt);
    fParameter.AddElement(&fNationaleKontoverbindungErlaubt);
    fParameter.AddElement(&fStrukturierterVerwendungszweckErlaubt);
    // In lower versions the member still exists in the object but is not part of the group, so
    // code reading it has to consider the segment version.
    if (GetSegmentVersion() >= 2)
        fParameter.AddElement(&fMaxAnzahlEintraegeErlaubt);
    if (GetSegmentVersion() >= 3)
        fParameter.AddElement(&fReservierteZeichen);
    fParameter.AddElement(&fFormate);
}

// Only an element that is present and holds 'J' counts as permission; a missing one means no.
bool CHBCIBPDSepaKontoverbindungAnfordern::IsNationaleKontoverbindungErlaubt() const
{
    return fNationaleKontoverbindungErlaubt.IsAvailable() && fNationaleKontoverbindungErlaubt.GetValue() == 'J';
}

bool CHBCIBPDSepaKontoverbindungAnfordern::IsStrukturierterVerwendungszweckErlaubt() const
{
    return fStrukturierterVerwendungszweckErlaubt.IsAvailable() &&
           fStrukturierterVerwendungszweckErlaubt.GetValue() == 'J';
}

// Null covers three cases alike: no bank entry, no HISPAS in it, and a segment found under the
// code that is of another type. Callers can therefore pass the result of a bank search on without
// testing it first.
const CHBCIBPDSepaKontoverbindungAnfordern* FindSepaKontoverbindungParameter(const CHBCIBPDListElement* entry)
{
    if (entry == nullptr)
        return nullptr;
    return dynamic_cast<const CHBCIBPDSepaKontoverbindungAnfordern*>(
        entry->FindGeschaeftsVorfall(CStr255_AC(std::string_view(CHBCIBPDSepaKontoverbindungAnfordern::kSegmentCode))));
}

// ---- HKSPA and HISPA

CHBCISepaKontoverbindungAnfordern::CHBCISepaKontoverbindungAnfordern(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 1),
      fKontoverbindungen(this, 0, kMaxKontoverbindungen,
                         new CHBCIKontoVerbindungElement(nullptr, kDEG, kOptional, true), 0)
{
    AddElement(&fKontoverbindungen);
    // From version 2 the order also carries the elements for resuming a split answer. They follow
    // the account list, so the list must be added first.
    if (segmentVersion >= 2)
        AddAufsetzElements();
}

CHBCISepaKontoverbindungAnfordern::CHBCISepaKontoverbindungAnfordern(const CHBCISepaKontoverbindungAnfordern& other)
    : CHBCIAufsetzSegment(other), fKontoverbindungen(other.fKontoverbindungen)
{
    // The copied list is attached to this segment before it is added, and the elements are then
    // added in the same order and by the same version test as in the other constructor. If the two
    // constructors differed, a clone would be laid out differently from its source.
    fKontoverbindungen.SetParent(this);
    AddElement(&fKontoverbindungen);
    if (GetSegmentVersion() >= 2)
        AddAufsetzElements();
}

CHBCISepaKontoverbindungAnfordern::~CHBCISepaKontoverbindungAnfordern() = default;

CHBCISegment* CHBCISepaKontoverbindungAnfordern::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCISepaKontoverbindungAnfordern(segmentVersion, parent);
}

CHBCISegment* CHBCISepaKontoverbindungAnfordern::Clone() const
{
    return new CHBCISepaKontoverbindungAnfordern(*this);
}

// The visitor arrives as the general order visitor, while the visit method belongs to
// CHBCIKontoinformationVisitor; AcceptKontoinformation is given both and joins them.
void CHBCISepaKontoverbindungAnfordern::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitSepaKontoverbindungAnfordern);
}

// The answer takes 0 to 999 connections, so an answer without any account is valid and simply has
// a count of 0.
CHBCISepaKontoverbindungAntwort::CHBCISepaKontoverbindungAntwort(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 1),
      fKontoverbindungen(this, 0, kMaxKontoverbindungen, new CHBCISepaKontoVerbindung(nullptr, kDEG, kOptional), 0)
{
    AddElement(&fKontoverbindungen);
}

CHBCISepaKontoverbindungAntwort::CHBCISepaKontoverbindungAntwort(const CHBCISepaKontoverbindungAntwort& other)
    : CHBCIAntwortSegment(other), fKontoverbindungen(other.fKontoverbindungen)
{
    fKontoverbindungen.SetParent(this);
    AddElement(&fKontoverbindungen);
}

CHBCISepaKontoverbindungAntwort::~CHBCISepaKontoverbindungAntwort() = default;

CHBCISegment* CHBCISepaKontoverbindungAntwort::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCISepaKontoverbindungAntwort(segmentVersion, parent);
}

CHBCISegment* CHBCISepaKontoverbindungAntwort::Clone() const
{
    return new CHBCISepaKontoverbindungAntwort(*this);
}

// Covers versions 1 to 3, the ones the version tests in the constructors tell apart. A further
// version needs both a wider loop here and a look at those tests.
void RegisterSepaKontoverbindungSegments()
{
    for (int32_t version = 1; version <= 3; ++version) {
        RegisterSegment(CHBCISepaKontoverbindungAnfordern::kSegmentCode, version, kHBCIVersion300SepaKontoverbindungAnfordern,
                        &CHBCISepaKontoverbindungAnfordern::Create);
        RegisterSegment(CHBCISepaKontoverbindungAntwort::kSegmentCode, version, kHBCIVersion300SepaKontoverbindungAnfordern,
                        &CHBCISepaKontoverbindungAntwort::Create);
        RegisterSegment(CHBCIBPDSepaKontoverbindungAnfordern::kSegmentCode, version, kHBCIVersion300SepaKontoverbindungAnfordern,
                        &CHBCIBPDSepaKontoverbindungAnfordern::Create);
    }
    // Ties the order code to its parameter segment, so that a search by HKSPA leads to HISPAS.
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(std::string_view("HKSPA")),
                                                                         CHBCIBPDSepaKontoverbindungAnfordern::kSegmentCode);
}

namespace {

constexpr HBCIKernelRegistration kSepaKontoverbindungRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
};

} // namespace

// The span refers to a constant table with static lifetime, so it can be kept by the caller.
std::span<const HBCIKernelRegistration> SepaKontoverbindungKernelRegistrations()
{
    return kSepaKontoverbindungRegistrations;
}

// ---- kernel entries

namespace {

// Builds the key under which the connections are stored and found. Storing, the must-request query
// and the lookup all go through here, so they reach the same entry for the same arguments. The
// HBCI version is the last field of the key although it is the first parameter.
CHBCIUPDZugang ZugangFromHost(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                              const unsigned char* userID)
{
    return {countryCode, CKreditinstitutsCode(ShortOrEmpty(bankCode)), CStr255_AC(ShortOrEmpty(userID)),
            hbciVersion};
}

std::string_view ViewOf(const CHBCIText& text)
{
    return {reinterpret_cast<const char*>(text.GetData()), static_cast<std::size_t>(text.GetLength())};
}

void CopyText(const CHBCIText& text, HBCICallbackInlineText& target)
{
    CStr255_AC::Assign(target, text.GetValue().Pascal());
}

// Treats all answers to one order as a single list numbered from 1, so callers need not know how
// the bank split them. With answers of 3 and 2 connections, index 4 passes the first answer
// (before becomes 3) and gives member 1 of the second; index 6 runs out of answers and gives null.
// An empty answer is passed over, and an index below 1 gives null.
const CHBCISepaKontoVerbindung* FindAntwortKontoverbindung(const CHBCIJob& job, void* refCon, bool isExtern,
                                                           int32_t index)
{
    if (index < 1)
        return nullptr;
    int32_t before = 0;
    for (int32_t antwortIndex = 1;; ++antwortIndex) {
        // The cast gives null both when there are no more answers and when the next one is of
        // another type; either ends the search.
        const auto* antwort =
            dynamic_cast<const CHBCISepaKontoverbindungAntwort*>(job.FindAntwortForRefCon(refCon, isExtern, antwortIndex));
        if (antwort == nullptr)
            return nullptr;
        const int32_t count = antwort->fKontoverbindungen.GetCount();
        if (index <= before + count)
            return antwort->fKontoverbindungen.At(index - before);
        before += count;
    }
}

} // namespace

int32_t StoreSepaKontoverbindungen(const CHBCIJob& job, void* refCon, bool isExtern, const CHBCIUPDZugang& zugang)
{
    CHBCIUPDListElementList& store = CHBCIUPDListElementList::GetInstance();
    CHBCIInternUPDSepaKontoverbindungen* stored = store.FindSepaKontoverbindungen(zugang);
    // Without UPD there is nowhere to keep them: the caller must not take
    // the connections as stored.
    if (stored == nullptr)
        return kHBCIErrNoSuchAntwort;
    // The received list replaces the old one completely, so accounts the bank no longer reports
    // disappear. This comes after the test for an entry, and a bank that reports no connections
    // leaves an empty list and still counts as success.
    stored->fKontoverbindungen.Reset();
    for (int32_t index = 1;; ++index) {
        const CHBCISepaKontoVerbindung* received = FindAntwortKontoverbindung(job, refCon, isExtern, index);
        if (received == nullptr)
            break;
        // Each connection is copied into an element of the stored list's own, because the received
        // one belongs to the job's answer and the stored list is to outlast the job.
        CHBCISepaKontoVerbindung* copy = stored->fKontoverbindungen.NewFromPrototype();
        CopySepaKontoVerbindungData(*copy, *received);
        stored->fKontoverbindungen.AddMember(copy);
    }
    // The flag is cleared only once all connections are in place. SetChanged then marks the store
    // as modified, which it has to be told because the entry was altered directly through its
    // pointer.
    stored->SetMustRequest(false);
    store.SetChanged();
    return 0;
}

namespace {

// Runs one HKSPA for the access and stores what the bank sent. The caller
// resets the kernel before and after.
int32_t RunKontoverbindungAnforderung(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                      const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                                      const unsigned char* bankAddress)
{
    // The reset before the run is made here, and a failure ends the request before a job exists.
    // The reset after the run is left to HBCIRequestSepaKontoverbindungen, which makes it on every
    // way out of this function.
    if (const int32_t reset = HBCIKernelReset(false); reset != 0)
        return reset;
    CHBCIJob* job = HBCIJobCreate(hbciVersion, ShortOrEmpty(bankAddress));
    if (job == nullptr)
        ThrowACMemFullError();
    if (const int32_t added = HBCIJobAddUser(job, countryCode, ShortOrEmpty(bankCode), ShortOrEmpty(userID),
                                             ShortOrEmpty(kundenID), procedure, true);
        added != 0)
        return added;
    if (const int32_t queued = HBCIJobQueue(job); queued != 0)
        return queued;
    // Any fixed tag will do, as the job holds a single order. It must be the same value, with
    // isExtern false, when the answers are looked up for storing.
    void* const refCon = reinterpret_cast<void*>(static_cast<std::intptr_t>(1));
    // The counted pointer keeps the order alive through execution, so that its status can still be
    // read afterwards.
    CRefCountingPtr_AC<CHBCIAuftragsSegment> order(
        job->NewAuftragsSegment(CStr255_AC(std::string_view(CHBCISepaKontoverbindungAnfordern::kSegmentCode))));
    if (dynamic_cast<CHBCISepaKontoverbindungAnfordern*>(order.Get()) == nullptr)
        ThrowACMemFullError();
    order->SetRefCon(refCon, false);
    job->AddAuftragsSegment(order.Get());
    if (const int32_t executed = HBCIKernelExecute(1); executed != 0)
        return executed;
    // A kernel run that returns 0 does not yet mean that the bank carried out this order, so its
    // own status is checked too. Without this, a refused order would go on to
    // StoreSepaKontoverbindungen, and the empty result would wipe the connections already stored.
    if (order->GetExecutionStatus() != HBCIExecutionStatus::kExecuted)
        return job->GetErrorCode() != 0 ? job->GetErrorCode() : kErrNotExecuted;

    // The connections have to be copied out now, while the job and its answers exist; the caller
    // resets the kernel next.
    return StoreSepaKontoverbindungen(*job, refCon, false, ZugangFromHost(hbciVersion, countryCode, bankCode, userID));
}

} // namespace

int32_t HBCIRequestSepaKontoverbindungen(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                         const unsigned char* userID, const unsigned char* kundenID,
                                         int16_t procedure, const unsigned char* bankAddress)
{
    return RunKontoinformationEntry(kUnitSepaKontoverbindungAnfordern, [&]() -> int32_t {
        // Held for the whole request, so it also encloses both kernel resets and ends on each
        // return or exception.
        const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
        // The bank's parameters are checked before anything is sent. An unknown bank gives a null
        // entry, which the next test reports as not offered.
        const CHBCIBPDListElement* bank = CHBCIBPDListElementList::GetInstance().FindBank(
            countryCode, CKreditinstitutsCode(ShortOrEmpty(bankCode)), hbciVersion);
        if (FindSepaKontoverbindungParameter(bank) == nullptr)
            return kErrNotOfferedSepaKontoverbindungAnfordern;
        int32_t result = 0;
        try {
            result = RunKontoverbindungAnforderung(hbciVersion, countryCode, bankCode, userID, kundenID, procedure,
                                                   bankAddress);
        } catch (...) {
            // Resets the kernel on the failure path as well, then passes the original exception on
            // unchanged.
            HBCIKernelReset(false);
            throw;
        }
        // The result of this reset is not looked at: `result` already holds the outcome of the
        // request, and that is what the caller gets.
        HBCIKernelReset(false);
        return result;
    });
}

// Answers 1 in `mustRequest` while the stored entry is marked as needing a request; a successful
// StoreSepaKontoverbindungen clears that mark. Without an entry for the access the call returns
// kHBCIErrNoSuchAntwort and the output stays 0.
int32_t HBCIMustRequestSepaKontoverbindungen(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                             const unsigned char* userID, uint8_t* mustRequest)
{
    return RunKontoinformationEntry(kUnitSepaKontoverbindungAnfordern, [&]() -> int32_t {
        if (mustRequest == nullptr)
            ThrowACMemFullError();
        *mustRequest = 0;
        const CHBCIInternUPDSepaKontoverbindungen* stored =
            CHBCIUPDListElementList::GetInstance().FindSepaKontoverbindungen(
                ZugangFromHost(hbciVersion, countryCode, bankCode, userID));
        if (stored == nullptr)
            return kHBCIErrNoSuchAntwort;
        *mustRequest = stored->MustRequest() ? 1 : 0;
        return 0;
    });
}

// The first group of arguments names the access, the `konto` group the account looked for; its
// country and bank code are compared separately and may differ from those of the access. The
// record is emptied before the search, so after kHBCIErrNoSuchAntwort it holds no data from an
// earlier call.
int32_t HBCIGetSepaKontoverbindung(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int32_t kontoCountryCode,
                                   const unsigned char* kontoBankCode, const unsigned char* kontonummer,
                                   const unsigned char* unterkonto, HBCISepaKontoverbindungRecord* record)
{
    return RunKontoinformationEntry(kUnitSepaKontoverbindungAnfordern, [&]() -> int32_t {
        if (record == nullptr)
            ThrowACMemFullError();
        *record = HBCISepaKontoverbindungRecord{};
        const CHBCIInternUPDSepaKontoverbindungen* stored =
            CHBCIUPDListElementList::GetInstance().FindSepaKontoverbindungen(
                ZugangFromHost(hbciVersion, countryCode, bankCode, userID));
        if (stored == nullptr)
            return kHBCIErrNoSuchAntwort;
        const CKontonummer nummer(ShortOrEmpty(kontonummer));
        const CKreditinstitutsCode bank(ShortOrEmpty(kontoBankCode));
        const CStr255_AC unterkontoText(ShortOrEmpty(unterkonto));
        for (int32_t index = 1; index <= stored->fKontoverbindungen.GetCount(); ++index) {
            const CHBCISepaKontoVerbindung& kv = *stored->fKontoverbindungen.At(index);
            const CHBCIKontoVerbindungElement& national = kv.fKontoVerbindung;
            // All four parts of the national connection must agree, including the sub-account,
            // where an empty one matches only an empty one. An account that matches but is not
            // marked 'J' for SEPA is passed over, so it ends in the same code as an unknown
            // account.
            if (CKontonummer(national.fKontonummer.GetData(), national.fKontonummer.GetLength()) != nummer ||
                national.fKreditInstitut.fCountryCode.GetValue() != kontoCountryCode ||
                !(national.fKreditInstitut.GetKreditinstitutsCode() == bank) ||
                ViewOf(national.fUnterkontomerkmal) != unterkontoText.View() || kv.fIsSepa.GetValue() != 'J')
                continue;
            CopyText(national.fKontonummer, record->kontonummer);
            record->laenderkennzeichen = national.fKreditInstitut.fCountryCode.GetValue();
            CopyText(national.fKreditInstitut.fBankCode, record->bankleitzahl);
            CopyText(national.fUnterkontomerkmal, record->unterkontomerkmal);
            CopyText(kv.fIBAN, record->iban);
            CopyText(kv.fBIC, record->bic);
            // The first match in stored order ends the search.
            return 0;
        }
        return kHBCIErrNoSuchAntwort;
    });
}

// Gives access to the answers of a job the caller runs itself. Counting `index` up from 1 until
// kHBCIErrNoSuchAntwort visits every connection across all answers. The pointer refers into the
// job's answer, so it must not be freed or used after the job is gone; it is set to null when
// nothing is found.
int32_t HBCIGetSepaKontoverbindungAntwort(CHBCIJob* job, void* refCon, bool isExtern, int32_t index,
                                          const CHBCISepaKontoVerbindung** kontoverbindung)
{
    return RunKontoinformationEntry(kUnitSepaKontoverbindungAnfordern, [&]() -> int32_t {
        if (job == nullptr || kontoverbindung == nullptr)
            ThrowACMemFullError();
        *kontoverbindung = FindAntwortKontoverbindung(*job, refCon, isExtern, index);
        return *kontoverbindung != nullptr ? 0 : kHBCIErrNoSuchAntwort;
    });
}
