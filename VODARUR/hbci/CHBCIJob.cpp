/*
 * Creates order segments, groups them into messages within the bank's limits and files return
 * messages for the job itself. Segment versions and limits come from bank parameters looked up
 * through the job's user, so SetUser has to come before NewAuftragsSegment and BuildNachrichten
 * for them to count; without a user the code falls back to registered versions and default limits.
 * BuildNachrichten first lets CollectAuftragsSegmente distribute the stored orders over
 * collectors, then turns each collector into one message. Lists are walked with indexes starting
 * at 1, and failures and cancels travel as exceptions.
 */
#include "CHBCIJob.h"

#include <memory>
#include <string>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCICallback.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

namespace {

// Deletes a segment that nobody holds yet.
void DiscardUnadopted(CHBCISegment* segment)
{
    if (segment == nullptr)
        return;
    // The holder takes the first reference and drops it at the end of the scope, which deletes the
    // segment; one that somebody else already holds would survive.
    CRefCountingPtr_AC<CHBCISegment> holder(segment);
}

// Turns a nonzero answer from the host into an exception with that same code, so the callers'
// loops need no cancel result of their own.
void ThrowWhenCancelled()
{
    if (const int32_t code = CHBCICallback::GetInstance().CheckCancel(); code != 0)
        ThrowACError(code);
}

// The registry hands out the general segment type; a code registered with an unsuitable class ends
// here in a bad-class error instead of a wrong cast.
CHBCIRueckmeldungBaseSegment& AsRueckmeldungSegment(CHBCISegment* segment)
{
    auto* base = dynamic_cast<CHBCIRueckmeldungBaseSegment*>(segment);
    if (base == nullptr)
        ThrowACBadClassError();
    return *base;
}

} // namespace

int32_t HBCIMessageSizeLimitFromKB(int32_t maxKilobytes)
{
    if (maxKilobytes <= 0)
        return kHBCINoMessageSizeLimit;
    // Computed in 64 bits because the product can exceed int32_t. 100 kB give 102400 - 3072 =
    // 99328; 2097151 kB give exactly kHBCINoMessageSizeLimit, and from 2097152 kB on the cap
    // applies.
    const int64_t budget = int64_t{maxKilobytes} * 1024 - 3072;
    return budget > kHBCINoMessageSizeLimit ? kHBCINoMessageSizeLimit : static_cast<int32_t>(budget);
}

int32_t HBCIMaxAuftraegeFromBank(int32_t bankValue)
{
    // The default is also the upper bound: 1 to 995 pass unchanged, 996 comes back as 995.
    if (bankValue <= 0 || bankValue > kHBCIDefaultMaxAuftraege)
        return kHBCIDefaultMaxAuftraege;
    return bankValue;
}

CHBCIJob::CHBCIJob(int32_t hbciVersion, const CStr255_AC& bankAddress)
    : CHBCIElement(nullptr, HBCISyntax::kTypeNone, 0), fHBCIVersion(hbciVersion), fBankAddress(bankAddress)
{
}

// The release order follows from the declaration order of the fields, reversed: return messages go
// before the orders, the orders before the user. Moving a field in the class changes it.
CHBCIJob::~CHBCIJob() = default;

bool CHBCIJob::IsAvailable() const
{
    return true;
}

CStr255_AC CHBCIJob::AsString() const
{
    return CStr255_AC();
}

void CHBCIJob::Read(CRandomAccessStream_AC&) {}

void CHBCIJob::Write(CRandomAccessStream_AC&, int32_t&) const {}

int32_t CHBCIJob::GetApproxDataSize() const
{
    return 0;
}

bool CHBCIJob::IsValid(bool /*checkFlag*/)
{
    return fUser.Get() != nullptr;
}

CHBCIJob* CHBCIJob::GetJob()
{
    return this;
}

const CHBCIJob* CHBCIJob::GetJob() const
{
    return this;
}

int32_t CHBCIJob::GetHBCIVersion() const
{
    return fHBCIVersion;
}

bool CHBCIJob::UsesPINTAN() const
{
    return IsPINTANJob();
}

bool CHBCIJob::IsPINTANJob() const
{
    return fUser.Get() != nullptr && IsPINTANProcedureCode(fUser->GetSecurityProcedure());
}

// The decision lies with the link object; a job without one treats the message as not to be
// signed. MustEncrypt follows the same pattern.
bool CHBCIJob::MustSign(const CHBCINachricht& message) const
{
    const CHBCISegmentNachrichtLink* link = GetSegmentNachrichtLink();
    return link != nullptr && link->IsToBeSigned(message);
}

bool CHBCIJob::MustEncrypt(const CHBCINachricht& message) const
{
    const CHBCISegmentNachrichtLink* link = GetSegmentNachrichtLink();
    return link != nullptr && link->IsToBeEncrypted(message);
}

void CHBCIJob::AddGlobalRueckmeldung(CHBCIRueckmeldung* rm)
{
    if (rm == nullptr)
        return;
    // Owns rm while the segment is created and checked, so an exception on the way frees it. In
    // the last statement the class check runs before release(), because the object expression is
    // evaluated before the arguments.
    std::unique_ptr<CHBCIRueckmeldung> owned(rm);
    if (!fJobHIRMG) {
        CHBCISegment* created = CreateSegmentForHBCIVersion(CHBCIRueckmeldungNachricht::kSegmentCode, fHBCIVersion, this);
        if (created == nullptr)
            ThrowACMemFullError();
        fJobHIRMG = created;
    }
    AsRueckmeldungSegment(fJobHIRMG.Get()).AdoptRueckmeldung(owned.release());
}

void CHBCIJob::AddSegmentRueckmeldung(CHBCIRueckmeldung* rm, int32_t segmentNumber)
{
    if (rm == nullptr)
        return;
    // This branch has to stay ahead of the unique_ptr below: AddGlobalRueckmeldung takes ownership
    // itself, and two owners would delete rm twice.
    if (segmentNumber == kHBCISegmentNumberNotAvailable) {
        AddGlobalRueckmeldung(rm);
        return;
    }
    std::unique_ptr<CHBCIRueckmeldung> owned(rm);
    CHBCISegment* hirms = GetJobHIRMS(segmentNumber);
    if (hirms == nullptr) {
        CRefCountingPtr_AC<CHBCISegment> created(
            CreateSegmentForHBCIVersion(CHBCIRueckmeldungSegment::kSegmentCode, fHBCIVersion, this));
        if (!created)
            ThrowACMemFullError();
        // Called for its check alone. A segment of the wrong class throws before it reaches the
        // list, and the counting pointer then deletes it.
        AsRueckmeldungSegment(created.Get());
        // This number is the key GetJobHIRMS searches by. Two return messages for segment 3
        // therefore share one HIRMS: the first call creates it, the second finds it.
        created->SetBezugsSegmentNumber(segmentNumber);
        fJobHIRMSList.Add(created.Get());
        // The plain pointer stays valid after the block because the list now holds a reference of
        // its own.
        hirms = created.Get();
    }
    AsRueckmeldungSegment(hirms).AdoptRueckmeldung(owned.release());
}

CHBCISegment* CHBCIJob::GetJobHIRMS(int32_t segmentNumber) const
{
    for (int32_t index = 1; index <= fJobHIRMSList.GetCount(); ++index) {
        CHBCISegment* hirms = fJobHIRMSList.At(index);
        if (hirms->GetBezugsSegmentNumber() == segmentNumber)
            return hirms;
    }
    return nullptr;
}

// The bank's version first; then the version for the job's HBCI version;
// then whatever is registered, newest first, so that a bank that names no
// version still gets the most capable one the kernel knows.
CHBCIAuftragsSegment* CHBCIJob::NewAuftragsSegment(const CStr255_AC& segmentCode)
{
    // An owned string keeps the code null-terminated and alive for the lookups below, including
    // the iterator.
    const std::string code(segmentCode.View());
    CHBCISegment* segment = nullptr;
    // The bank may name a version that is not registered here; the result is then null and the
    // search goes on with the next step.
    if (const int32_t bankVersion = BankSegmentVersion(segmentCode); bankVersion > 0)
        segment = CreateRegisteredSegment(code.c_str(), bankVersion, this);
    if (segment == nullptr) {
        try {
            segment = CreateSegmentForHBCIVersion(code.c_str(), fHBCIVersion, this);
        } catch (const CException_AC& e) {
            // A code with no version for this HBCI version is an expected outcome and leads to the
            // fallback; other errors are passed on.
            if (e.GetError() != kHBCIErrSegmentNotRegistered)
                throw;
        }
    }
    if (segment == nullptr) {
        CHBCISegmentRegistration::Iterator versions(code.c_str(), false);
        while (const CHBCISegmentRegistration* registration = versions.Next()) {
            segment = CreateRegisteredSegment(code.c_str(), registration->segmentVersion, this);
            if (segment != nullptr)
                break;
        }
    }
    // A null segment and one that is no order segment both give null here and share the branch,
    // since DiscardUnadopted accepts null.
    auto* order = dynamic_cast<CHBCIAuftragsSegment*>(segment);
    if (order == nullptr) {
        DiscardUnadopted(segment);
        return nullptr;
    }
    order->SetParent(this);
    order->SetStatus(0);
    return order;
}

void CHBCIJob::AddAuftragsSegment(CHBCIAuftragsSegment* segment)
{
    if (segment == nullptr)
        return;
    fAuftragsSegmente.Add(segment);
    segment->SetParent(this);
}

CHBCIAuftragsSegment* CHBCIJob::FindAuftragsSegment(void* refCon, bool isExtern, int32_t antwortIndex) const
{
    for (int32_t index = 1; index <= fAuftragsSegmente.GetCount(); ++index) {
        CHBCIAuftragsSegment* order = fAuftragsSegmente.At(index);
        if (order->GetRefCon() != refCon || order->IsExternRefCon() != isExtern)
            continue;
        // Index 1 also accepts an order that has no answer yet. With index 2, an order with one
        // answer is passed over and the search continues with later orders of the same reference
        // object.
        if (antwortIndex == 1 || order->GetAntwortCounter() >= antwortIndex)
            return order;
    }
    return nullptr;
}

CHBCISegment* CHBCIJob::FindAntwortForRefCon(void* refCon, bool isExtern, int32_t antwortIndex) const
{
    const CHBCIAuftragsSegment* order = FindAuftragsSegment(refCon, isExtern, antwortIndex);
    return order != nullptr ? order->FindAntwortSegmentByIndex(antwortIndex) : nullptr;
}

int32_t CHBCIJob::BankSegmentVersion(const CStr255_AC&) const
{
    // 0 makes NewAuftragsSegment skip its first step and go straight to the version for the HBCI
    // version.
    return 0;
}

void CHBCIJob::SetUser(CHBCIUser* user)
{
    fUser = user;
}

CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> CHBCIJob::GetSicherheitsMedium() const
{
    if (fUser.Get() == nullptr)
        return nullptr;
    try {
        return CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>(fUser->GetSicherheitsMedium());
    } catch (const CException_AC& e) {
        // The user signals a missing medium by an exception; it becomes null here so that callers
        // can simply test the pointer. Other errors still pass through.
        if (e.GetError() == kHBCIErrNoSicherheitsMedium)
            return nullptr;
        throw;
    }
}

CHBCIAuftragsSegment* CHBCIJob::GetAuftragsSegmentAt(int32_t index) const
{
    if (index < 1 || index > fAuftragsSegmente.GetCount())
        return nullptr;
    return fAuftragsSegmente.At(index);
}

CHBCIAuftragsJob::CHBCIAuftragsJob(int32_t hbciVersion, const CStr255_AC& bankAddress)
    : CHBCIJob(hbciVersion, bankAddress)
{
}

CHBCIAuftragsJob::~CHBCIAuftragsJob() = default;

// The bank's general parameters give the size in kilobytes; 3 kB of it are
// kept for head, signatures, envelope and end.
int32_t CHBCIAuftragsJob::GetMaxNachrichtenGroesse() const
{
    const CHBCIUser* user = GetUser();
    if (user == nullptr)
        return kHBCINoMessageSizeLimit;
    const CHBCIBPDAllgemein* hibpa =
        CHBCIBPDListElementList::GetInstance().GetBPDAllgemein(user->GetCountryCode(), user->GetBankCode(),
                                                               fHBCIVersion);
    if (hibpa == nullptr || !hibpa->fMaxNachrichtenGroesse.IsAvailable())
        return kHBCINoMessageSizeLimit;
    return HBCIMessageSizeLimitFromKB(hibpa->fMaxNachrichtenGroesse.GetValue());
}

// The bank's parameter segment for the segment's code and version; null
// without a user or such a segment.
const CHBCIBPDGeschaeftsVorfall* CHBCIAuftragsJob::FindParameterOf(const CHBCIAuftragsSegment& segment) const
{
    const CHBCIUser* user = GetUser();
    if (user == nullptr)
        return nullptr;
    return CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJobVersion(
        user->GetCountryCode(), user->GetBankCode(), fHBCIVersion, segment.GetSegmentCode(),
        segment.GetSegmentVersion());
}

// Searches without a segment version, since that is what is being asked for; FindParameterOf needs
// the exact version of an existing segment. NewAuftragsSegment calls this override, so a user set
// after an order was created no longer influences that order's version.
int32_t CHBCIAuftragsJob::BankSegmentVersion(const CStr255_AC& segmentCode) const
{
    const CHBCIUser* user = GetUser();
    if (user == nullptr)
        return 0;
    const CHBCIBPDGeschaeftsVorfall* parameters = CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJob(
        user->GetCountryCode(), user->GetBankCode(), fHBCIVersion, segmentCode);
    return parameters != nullptr ? parameters->GetSegmentVersion() : 0;
}

int32_t CHBCIAuftragsJob::GetMaxAuftraege(const CHBCIAuftragsSegment& segment) const
{
    // Looks up the parameters for the segment's own version, which differs from the bank's version
    // when NewAuftragsSegment had to fall back.
    const CHBCIBPDGeschaeftsVorfall* parameters = FindParameterOf(segment);
    if (parameters == nullptr || !parameters->fMaxAuftraege.IsAvailable())
        return kHBCIDefaultMaxAuftraege;
    return HBCIMaxAuftraegeFromBank(parameters->GetMaxAuftraege());
}

bool CHBCIAuftragsJob::IsEmpty() const
{
    return GetAuftragsSegmentCount() == 0;
}

void CHBCIAuftragsJob::BuildNachrichten()
{
    fNachrichten.FreeAll(); // a second preparation starts afresh
    CollectorList collectors;
    // Grouping and the TAN check are finished before the first message is made. As the old
    // messages are already freed, a failure in here leaves the job without order messages.
    CollectAuftragsSegmente(collectors);
    for (const auto& collector : collectors) {
        std::unique_ptr<CHBCINachricht> message(NewAuftragsNachricht());
        if (!message)
            ThrowACMemFullError();
        message->SetParent(this);
        const TemplateRefAutoList_AC<CHBCIAuftragsSegment>& segments = collector->GetSegmente();
        for (int32_t i = 1; i <= segments.GetCount(); ++i)
            message->AddSegment(segments.At(i), true);
        fNachrichten.Add(message.release());
        // Asked after the message was stored, so a cancel leaves the messages made so far in
        // fNachrichten; the next call frees them at its start.
        ThrowWhenCancelled();
    }
}

// The bank's parameters of the collective order's code and version name the
// item limit; without them, or for a code without items, the default holds.
int32_t CHBCIAuftragsJob::GetMaxSammlerPosten(const CHBCISammlerAuftrag& sammler) const
{
    const CHBCIBPDGeschaeftsVorfall* parameters = FindParameterOf(sammler);
    const int32_t limit = parameters != nullptr ? parameters->GetMaxAnzahlEinzelPosten() : 0;
    return limit > 0 ? limit : kHBCIDefaultMaxAuftraege;
}

namespace {

// Offers the segment to the collectors from the oldest on and stops at the first that takes it, so
// it lands in one collector at most. A later order can thus join an earlier message: if size alone
// decided, sizes 60, 50 and 30 with a budget of 100 would give 60 + 30 and 50. False tells the
// caller to open a new collector.
template <class Collector>
bool OfferToCollectors(std::vector<std::unique_ptr<Collector>>& collectors, CHBCIAuftragsSegment* segment,
                       int32_t size)
{
    for (auto& collector : collectors) {
        if (collector->Collect(segment, size))
            return true;
    }
    return false;
}

} // namespace

void CHBCIAuftragsJob::CollectAuftragsSegmente(CollectorList& collectors)
{
    const int32_t sizeLimit = GetMaxNachrichtenGroesse();
    std::vector<std::unique_ptr<CHBCIAuftragsSegmentCollector>> orderCollectors;
    std::vector<std::unique_ptr<CHBCISammlerCollector>> sammlerCollectors;

    // The job's list changes parents only (items move under their
    // collective order); it is not changed in length while walked.
    for (int32_t index = 1; index <= GetAuftragsSegmentCount(); ++index) {
        CHBCIAuftragsSegment* segment = GetAuftragsSegmentAt(index);
        const int32_t size = segment->GetApproxDataSize();
        if (segment->MustCreateSammler()) {
            if (!OfferToCollectors(sammlerCollectors, segment, size))
                sammlerCollectors.push_back(std::make_unique<CHBCISammlerCollector>(*this, sizeLimit, segment));
        } else if (!OfferToCollectors(orderCollectors, segment, size)) {
            // A new collector starts with the segment that no existing one took. The size is not
            // compared with the limit here, so an order that is too large for other messages still
            // gets a collector.
            orderCollectors.push_back(std::make_unique<CHBCIAuftragsSegmentCollector>(*this, sizeLimit, segment));
        }
        ThrowWhenCancelled();
    }
    // Runs after the loop over the orders because a collective order keeps growing until the last
    // item is placed; its size is meaningful only now. It also puts the collective orders behind
    // the single orders when they are offered.
    for (const auto& sammlerCollector : sammlerCollectors) {
        CHBCISammlerAuftrag* sammler = sammlerCollector->GetSammlerAuftrag();
        const int32_t size = sammler->GetApproxDataSize();
        if (!OfferToCollectors(orderCollectors, sammler, size))
            orderCollectors.push_back(std::make_unique<CHBCIAuftragsSegmentCollector>(*this, sizeLimit, sammler));
        ThrowWhenCancelled();
    }

    // Counted per collector, not per order: three collectors of which two answer true need two
    // TANs.
    int32_t tansNeeded = 0;
    for (const auto& collector : orderCollectors) {
        if (collector->IsTANPerAuftrag())
            ++tansNeeded;
    }
    if (tansNeeded > 0 && UsesPINTAN()) {
        // The medium pointer keeps its own reference, so the pintan pointer derived from it stays
        // valid through this block. A medium without the PIN/TAN queries skips the check.
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = GetSicherheitsMedium();
        if (auto* pintan = dynamic_cast<CHBCIPINTANMediumQueries*>(medium.Get())) {
            const int32_t available = pintan->GetAvailableTANCount(fHBCIVersion);
            // Having exactly as many TANs as needed is enough. With 3 needed and 2 available the
            // text gets 3 for "^0" and 2 for "^1".
            if (available < tansNeeded) {
                CStr255_AC text = GetHBCIText(HBCIElementErr::kTextGroup, kHBCITextNotEnoughTANs);
                ReplacePlaceholderNumber(text.Pascal(), tansNeeded, "^0");
                ReplacePlaceholderNumber(text.Pascal(), available, "^1");
                // Reported before the throw because the exception carries just the error code,
                // while the host should also get the text with the numbers.
                ReportError(kHBCIRueckmeldungNotEnoughTANs, CStr255_AC(), text);
                THROW_AC_ERROR(kHBCIErrNotEnoughTANs);
            }
            // Reached only when the TANs suffice, so a refused preparation does not count any as
            // used.
            pintan->AddUsedTANs(tansNeeded);
        }
    }
    // The caller's list is filled last: a cancel or a lack of TANs leaves it untouched, and the
    // local collectors are freed. Moving them hands over ownership, behind whatever the list
    // already held.
    for (auto& collector : orderCollectors)
        collectors.push_back(std::move(collector));
}
