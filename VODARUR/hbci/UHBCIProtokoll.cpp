/*
 * Builds, sends and reads back the bank's status-protocol request. Registration binds a factory
 * for the order, the answer entry and the bank parameters to each protocol version. A host then
 * calls one entry that drives the installed runner through a fixed series of steps and hands out
 * the finished job, and a second entry that picks single answers out of that job. Both entries
 * rely on the same reference constant: the first tags the order with it, the second searches by
 * it. Inside the guarded bodies failures travel as exceptions, and the guard turns them into
 * result codes.
 */
#include "UHBCIProtokoll.h"

#include <atomic>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "DMYLong.h"
#include "KernelEntry.h"
#include "MRefCountable_AC.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;

namespace {

using namespace HBCIElementArgs;
// HKPRO carries the date range from this segment version on, HIPROS the
// security class from this one on.
constexpr int32_t kFirstVersionWithDateRange = 3;
constexpr int32_t kFirstVersionWithSicherheitsklasse = 4;

struct Registration {
    int32_t segmentVersion;
    int32_t hbciVersion;
};
// Pairs of segment version and HBCI version. An order for HBCI 210 is built as version 3, so it
// has the date range but its parameter segment has no security class; 300 gives version 4 with
// both.
constexpr Registration kRegistrationsProtokoll[] = {{2, 201}, {3, 210}, {4, 300}};

// Shared by all runs and not owned: whoever replaces the runner must keep the old one alive until
// runs that already loaded it have ended.
std::atomic<CHBCIKernelJobRunner*> gRunner{nullptr};


void ThrowIfFailed(int32_t code)
{
    if (code != 0)
        ThrowACError(code);
}

// The value is only a tag to compare, never an address to dereference.
void* ProtokollRefCon()
{
    return reinterpret_cast<void*>(kHBCIProtokollRefCon);
}

} // namespace

CHBCIProtokollAnforderung::CHBCIProtokollAnforderung(CHBCIElement* parent, int32_t segmentVersion)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 2),
      fVonDatum(this, HBCISyntax::kElementEnd, kOptional),
      fBisDatum(this, HBCISyntax::kElementEnd, kOptional),
      fHasDateRange(segmentVersion >= kFirstVersionWithDateRange)
{
    // Must come after fHasDateRange is set, since AddMembers reads it to decide whether the dates
    // take part.
    AddMembers();
}

CHBCIProtokollAnforderung::CHBCIProtokollAnforderung(const CHBCIProtokollAnforderung& other)
    : CHBCIAufsetzSegment(other),
      fVonDatum(other.fVonDatum),
      fBisDatum(other.fBisDatum),
      fHasDateRange(other.fHasDateRange)
{
    // The copy, not the source, has to be the parent of its own date elements.
    fVonDatum.SetParent(this);
    fBisDatum.SetParent(this);
    // Elements are added by address, so the copy has to enter its own fields instead of sharing
    // those of the source.
    AddMembers();
}

CHBCIProtokollAnforderung::~CHBCIProtokollAnforderung() = default;

void CHBCIProtokollAnforderung::AddMembers()
{
    // Version 2 has no dates on the wire: they are simply not members, so
    // dates set on such an order are never written.
    if (fHasDateRange) {
        AddElement(&fVonDatum);
        AddElement(&fBisDatum);
    }
    // Comes last because HBCI elements are recognised by position: the continuation fields follow
    // the dates where there are any.
    AddAufsetzElements();
}

CHBCISegment* CHBCIProtokollAnforderung::Clone() const
{
    return new CHBCIProtokollAnforderung(*this);
}

void CHBCIProtokollAnforderung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    // A cast sideways between two unrelated bases; it succeeds only if the visitor's class derives
    // from both. Other visitors pass over the order without an error.
    if (auto* protokollVisitor = dynamic_cast<CHBCIProtokollAnforderungVisitor*>(&visitor))
        protokollVisitor->VisitProtokollAnforderung(*this);
}

CHBCISegment* CHBCIProtokollAnforderung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIProtokollAnforderung(parent, segmentVersion);
}

CHBCIProtokollSegment::CHBCIProtokollSegment(CHBCIElement* parent, int32_t segmentVersion)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 5),
      fBezugsnachricht(this, HBCISyntax::kTypeGroupAsElement, kMandatory),
      fBezugsSegment(this, HBCISyntax::kElementEnd, kOptional, 0, 3),
      fDatum(this, HBCISyntax::kElementEnd, kMandatory),
      fZeit(this, HBCISyntax::kElementEnd, kMandatory),
      fRueckmeldung(this, HBCISyntax::kTypeGroupAsElement, kMandatory)
{
    AddMembers();
}

CHBCIProtokollSegment::CHBCIProtokollSegment(const CHBCIProtokollSegment& other)
    : CHBCIAntwortSegment(other),
      fBezugsnachricht(other.fBezugsnachricht),
      fBezugsSegment(other.fBezugsSegment),
      fDatum(other.fDatum),
      fZeit(other.fZeit),
      fRueckmeldung(other.fRueckmeldung)
{
    AddMembers();
}

CHBCIProtokollSegment::~CHBCIProtokollSegment() = default;

void CHBCIProtokollSegment::AddMembers()
{
    // The order of these calls is the order of the elements on the wire, so it must not change.
    AddElement(&fBezugsnachricht);
    AddElement(&fBezugsSegment);
    AddElement(&fDatum);
    AddElement(&fZeit);
    AddElement(&fRueckmeldung);
}

CHBCISegment* CHBCIProtokollSegment::Clone() const
{
    return new CHBCIProtokollSegment(*this);
}

CHBCISegment* CHBCIProtokollSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIProtokollSegment(parent, segmentVersion);
}

CStr255_AC CHBCIProtokollSegment::GetEintragText() const
{
    // Each step is limited to 255 characters, so an overlong text loses its end while date and
    // time stay. With a 10-character date and an 8-character time, 20 characters are used and 235
    // remain for the text.
    CStr255_AC text = CStr255_AC::ConcatChar(fDatum.AsUserDisplayString(), ' ');
    text = CStr255_AC::Concat(text, fZeit.AsUserDisplayString());
    text = CStr255_AC::ConcatChar(text, ' ');
    return CStr255_AC::Concat(text, fRueckmeldung.GetText());
}

CHBCIBPDProtokollAnforderung::CHBCIBPDProtokollAnforderung(CHBCIElement* parent, int32_t segmentVersion)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion,
                                segmentVersion >= kFirstVersionWithSicherheitsklasse, 0)
{
}

CHBCIBPDProtokollAnforderung::CHBCIBPDProtokollAnforderung(const CHBCIBPDProtokollAnforderung& other) = default;

CHBCIBPDProtokollAnforderung::~CHBCIBPDProtokollAnforderung() = default;

CHBCISegment* CHBCIBPDProtokollAnforderung::Clone() const
{
    return new CHBCIBPDProtokollAnforderung(*this);
}

CHBCISegment* CHBCIBPDProtokollAnforderung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDProtokollAnforderung(parent, segmentVersion);
}

void RegisterHBCIProtokollSegments()
{
    for (const Registration& r : kRegistrationsProtokoll) {
        RegisterSegment(CHBCIProtokollAnforderung::kSegmentCode, r.segmentVersion, r.hbciVersion,
                        &CHBCIProtokollAnforderung::Create);
        RegisterSegment(CHBCIProtokollSegment::kSegmentCode, r.segmentVersion, r.hbciVersion,
                        &CHBCIProtokollSegment::Create);
        RegisterSegment(CHBCIBPDProtokollAnforderung::kSegmentCode, r.segmentVersion, r.hbciVersion,
                        &CHBCIBPDProtokollAnforderung::Create);
    }
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(
        CStr255_AC(CHBCIProtokollAnforderung::kSegmentCode), CHBCIBPDProtokollAnforderung::kSegmentCode);
}

CHBCIKernelJobRunner* SetKernelJobRunner(CHBCIKernelJobRunner* runner)
{
    // The exchange is atomic, so of two simultaneous callers each gets back a different
    // predecessor.
    return gRunner.exchange(runner);
}

int32_t HBCIRunProtokollAnforderung(int32_t hbciVersion, int32_t countryCode, const char* bankCode,
                                    const char* userID, const char* customerID, uint16_t securityProcedure,
                                    const char* bankAddress, int32_t vonDatum, int32_t bisDatum, CHBCIJob** job)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    if (job == nullptr)
        return ACErr::kMemFull;
    *job = nullptr;
    // __func__ is evaluated here, outside the lambda, and so names the entry itself.
    return GuardKernelEntry(__func__, [&]() -> int32_t {
        const CHBCIProtokollScope protokoll(CHBCIProtokollHandler::GetInstance());
        CHBCIKernelJobRunner* runner = gRunner.load();
        // customerID is not checked because null is allowed and becomes an empty string below.
        if (runner == nullptr || bankCode == nullptr || userID == nullptr || bankAddress == nullptr)
            ThrowACMemFullError();

        const CKreditinstitutsCode bank(bankCode);
        // Looked up before ResetKernel, so a call with an unknown bank access leaves the previous
        // run untouched.
        if (!runner->FindSicherheitsMedium(hbciVersion, countryCode, bank, CStr255_AC(userID), securityProcedure))
            ThrowACMemFullError();

        ThrowIfFailed(runner->ResetKernel());
        CHBCIAuftragsJob* newJob = runner->NewAuftragsJob(hbciVersion, bankAddress);
        if (newJob == nullptr)
            ThrowACMemFullError();
        ThrowIfFailed(runner->AddUser(*newJob, countryCode, bankCode, userID,
                                      customerID != nullptr ? customerID : "", securityProcedure));
        ThrowIfFailed(runner->QueueJob(*newJob));

        // Holds a reference until the lambda ends, so the order's status can still be read after
        // the run.
        const CRefCountingPtr_AC<CHBCIAuftragsSegment> segment(
            newJob->NewAuftragsSegment(CStr255_AC(CHBCIProtokollAnforderung::kSegmentCode)));
        auto* order = dynamic_cast<CHBCIProtokollAnforderung*>(segment.Get());
        if (order == nullptr)
            ThrowACMemFullError();
        order->fVonDatum.SetDate(DMYLong(vonDatum));
        order->fBisDatum.SetDate(DMYLong(bisDatum));
        // Must be set before the run, as HBCIGetProtokollEintrag finds the answers only through
        // this tag.
        order->SetRefCon(ProtokollRefCon(), false);
        newJob->AddAuftragsSegment(order);
        ThrowIfFailed(runner->ExecuteQueued());

        // A result of 0 from ExecuteQueued does not yet mean that this order was carried out, so
        // its own status decides.
        if (order->GetExecutionStatus() == HBCIExecutionStatus::kExecuted) {
            *job = newJob;
            return 0;
        }
        const int32_t error = newJob->GetErrorCode();
        // Without an error code in the job a fixed one is returned, so the caller never sees 0
        // together with a null job.
        return error != 0 ? error : ACErr::kAssertion;
    });
}

int32_t HBCIGetProtokollEintrag(CHBCIJob* job, int32_t index, int16_t* code, unsigned char* text)
{
    // Cleared ahead of every check, so that even the early returns leave defined output. The first
    // byte of text is its length, and 0 makes it empty.
    if (code != nullptr)
        *code = 0;
    if (text != nullptr)
        text[0] = 0;
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(__func__, [&]() -> int32_t {
        if (job == nullptr || code == nullptr || text == nullptr)
            ThrowACMemFullError();
        const auto* entry =
            dynamic_cast<const CHBCIProtokollSegment*>(job->FindAntwortForRefCon(ProtokollRefCon(), false, index));
        // Null covers both an index without an answer and an answer of another segment type.
        if (entry == nullptr)
            return kHBCIErrNoProtokollEintrag;
        // Text and code are fetched before either output is written, so an exception while
        // fetching leaves both cleared.
        const CStr255_AC entryText = entry->GetEintragText();
        const int32_t entryCode = entry->fRueckmeldung.GetCode();
        CStr255_AC::Assign(text, entryText);
        *code = static_cast<int16_t>(entryCode);
        return 0;
    });
}
