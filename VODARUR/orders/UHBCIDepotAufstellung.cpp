/*
 * Fetches securities account statements: it defines and registers the query, answer and parameter
 * segments, places the query in a job and turns the executed job's answers into a statement
 * object. An answer carries raw bytes, and its segment version decides which SWIFT type is tried
 * first. Reading joins the bytes of all answers to one reference, parses them as that type and, if
 * the parser aborts, once more as the other. The caller receives a handle to the parsed object. An
 * order must have been added and its job executed before there is anything to read.
 */
#include "UHBCIDepotAufstellung.h"

#include <cstring>
#include <memory>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCISWIFTParser.h"
#include "HBCIOrderEntryTools.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIKernel.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUebLast.h"

using namespace HBCIElementArgs;

namespace {

constexpr const char* kUnitDepotAufstellung = "VODARUR/UHBCIDepotAufstellung";

} // namespace

// ---- HKWPD

// Sub-account feature, currency and the one-digit number from version 4.
CHBCIDepotAufstellungAbfrage::CHBCIDepotAufstellungAbfrage(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 3),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, segmentVersion >= 4),
      fWaehrung(this, kDE, kOptional),
      fZiffer(this, kDE, kOptional, 0, 1)
{
    AddMembers();
}

CHBCIDepotAufstellungAbfrage::CHBCIDepotAufstellungAbfrage(const CHBCIDepotAufstellungAbfrage& other)
    : CHBCIAufsetzSegment(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      fWaehrung(other.fWaehrung),
      fZiffer(other.fZiffer)
{
    // The element list works with addresses of members, so the copy enters its own members instead
    // of relying on those of the source.
    AddMembers();
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIDepotAufstellungAbfrage)

void CHBCIDepotAufstellungAbfrage::AddMembers()
{
    // HBCI elements are identified by position, so the order of these calls is the segment's
    // layout. Versions 2 and 3 go straight from the account to the continuation elements, which
    // stay last.
    AddElement(&fEigenkonto);
    if (GetSegmentVersion() >= 4) {
        AddElement(&fWaehrung);
        AddElement(&fZiffer);
    }
    AddAufsetzElements();
}

void CHBCIDepotAufstellungAbfrage::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitDepotAufstellungAbfrage(*this);
}

// ---- HIWPD

CHBCIDepotAufstellung::CHBCIDepotAufstellung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 1),
      fDaten(this, kDE, kMandatory, 0, INT32_MAX, true)
{
    AddElement(&fDaten);
}

CHBCIDepotAufstellung::CHBCIDepotAufstellung(const CHBCIDepotAufstellung& other)
    : CHBCIAntwortSegment(other), fDaten(other.fDaten)
{
    AddElement(&fDaten);
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIDepotAufstellung)

bool CHBCIDepotAufstellung::IsMT535First() const
{
    // Versions 3, 5 and 6 start with MT535, versions 2 and 4 with MT571. This is only the first
    // attempt, as the parsing step can fall back to the other type.
    const int32_t version = GetSegmentVersion();
    return version == 3 || version == 5 || version == 6;
}

// ---- HIWPDS

// Security class from version 6 (FinTS 3.0).
CHBCIBPDDepotAufstellung::CHBCIBPDDepotAufstellung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                                segmentVersion >= 6, 3),
      fFlag1(&fParameter, kGE, kMandatory),
      fFlag2(&fParameter, kGE, kMandatory),
      fFlag3(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDDepotAufstellung::CHBCIBPDDepotAufstellung(const CHBCIBPDDepotAufstellung& other)
    : CHBCIBPDGeschaeftsVorfall(other), fFlag1(other.fFlag1), fFlag2(other.fFlag2), fFlag3(other.fFlag3)
{
    AddParameterMembers();
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDDepotAufstellung)

void CHBCIBPDDepotAufstellung::AddParameterMembers()
{
    fParameter.AddElement(&fFlag1);
    // Versions 2 and 3 carry one flag, later ones three; the other two members exist in every
    // version but stay outside the group.
    if (GetSegmentVersion() >= 4) {
        fParameter.AddElement(&fFlag2);
        fParameter.AddElement(&fFlag3);
    }
}

void RegisterDepotAufstellungSegments()
{
    // Query, answer and parameters share their version numbers, so one row registers all three.
    // Segment versions 4 and 5 both belong to HBCI 2.2.
    const struct {
        int32_t segmentVersion;
        int32_t hbciVersion;
    } versions[] = {{2, kHBCI201}, {3, kHBCI210}, {4, kHBCI220}, {5, kHBCI220}, {6, kHBCI300}};
    for (const auto& v : versions) {
        RegisterSegment(CHBCIDepotAufstellungAbfrage::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIDepotAufstellungAbfrage::Create);
        RegisterSegment(CHBCIDepotAufstellung::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIDepotAufstellung::Create);
        RegisterSegment(CHBCIBPDDepotAufstellung::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIBPDDepotAufstellung::Create);
    }
    // Links the order code to the code of its parameter segment; it does not depend on the version
    // and is therefore done once, after the loop.
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(
        CStr255_AC(CHBCIDepotAufstellungAbfrage::kSegmentCode), CHBCIBPDDepotAufstellung::kSegmentCode);
}

// ---- reading the statement

int32_t GetDepotAufstellungDaten(CHBCIJob* job, void* refCon, int32_t index, const uint8_t*& data,
                                 int32_t& length, bool& mt535)
{
    // The outputs are reset before anything can throw or return, so a caller never sees values of
    // an earlier answer.
    data = nullptr;
    length = 0;
    mt535 = false;
    hbciorderentry::RequireJob(job);
    // The index counts from 1. A missing answer and one of another class both give null here and
    // end as "no such answer", which the reading loop uses as its stop signal.
    const auto* answer = dynamic_cast<const CHBCIDepotAufstellung*>(job->FindAntwortForRefCon(refCon, true, index));
    if (answer == nullptr)
        return hbciorderentry::kNoSuchAnswer;
    mt535 = answer->IsMT535First();
    const HBCISecByteBlock* block = answer->fDaten.GetBlock();
    if (block == nullptr)
        ThrowACMemFullError();
    // Points into the answer's own block without copying; it is usable only as long as the answer
    // segment exists.
    data = block->data();
    length = static_cast<int32_t>(block->size());
    return 0;
}

namespace {

// A statement object of the type, read from the bytes. A failed read
// deletes the object and passes the failure on.
std::unique_ptr<CGObject> ReadDepotAufstellungObject(CHBCIJob* job, const uint8_t* data, int32_t length,
                                                     bool mt535)
{
    const tGOType type = mt535 ? GOType("m535") : GOType("m571");
    std::unique_ptr<CGObject> made(CreateGObject(type, type, nullptr));
    auto* parser = dynamic_cast<CHBCISWIFTParser*>(made.get());
    if (parser == nullptr)
        ThrowACMemFullError();
    // The parser takes the HBCI version ("vers") from the job.
    parser->SetJob(job);
    // Each call builds a new object and a new stream, so a second attempt starts again at the
    // first byte.
    HBCIReadStream input(data, length);
    parser->Parse(input);
    return made;
}

} // namespace

// The version argument is not used, since the parser gets its version from the job. On success the
// object lives on behind the handle; on failure the handle stays 0.
int32_t ParseDepotAufstellung(CHBCIJob* job, const uint8_t* data, int32_t length, bool mt535,
                              int32_t /*hbciVersion*/, tGOHandle& handle)
{
    handle = 0;
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry((std::string(kUnitDepotAufstellung) + " ParseDepotAufstellung").c_str(), [&] {
        if (job == nullptr || data == nullptr)
            ThrowACMemFullError();
        // Has to run before the first object is created by its type code.
        HBCIRegisterSWIFTFactories();
        std::unique_ptr<CGObject> statement;
        try {
            statement = ReadDepotAufstellungObject(job, data, length, mt535);
        } catch (const CException_AC& failure) {
            // Only an aborted parse leads to the second attempt; other failures go straight to the
            // guard. An answer of version 4, for example, is read as MT571 and after an abort as
            // MT535. A failure of the second attempt is not caught here.
            if (failure.GetError() != SWIFTErr::kAbortParse)
                throw;
            // The text is of the other type: the failed object is gone, the
            // statements the application holds stay valid.
            KernelLogLine("VODARUR/UHBCIDepotAufstellung: statement read again as the other message type");
            statement = ReadDepotAufstellungObject(job, data, length, !mt535);
        }
        auto* object = dynamic_cast<CGObjectPublic*>(statement.get());
        if (object == nullptr)
            ThrowACMemFullError();
        handle = object->GetHandle();
        // Ownership is given up only after the handle has been obtained, so a failure before this
        // point still deletes the object.
        statement.release();
    });
}

int32_t HBCIGetDepotAufstellung(CHBCIJob* job, void* refCon, tGOHandle* handle)
{
    // Cleared even when the kernel is not started; a null handle is reported later, inside the
    // guard.
    if (handle != nullptr)
        *handle = 0;
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry((std::string(kUnitDepotAufstellung) + " HBCIGetDepotAufstellung").c_str(), [&] {
        hbciorderentry::RequireJob(job);
        if (handle == nullptr)
            ThrowACMemFullError();
        HBCISecByteBlock statement;
        bool mt535 = false;
        int32_t result = 0;
        // Has no upper bound of its own: it runs until the getter returns a code other than 0.
        for (int32_t index = 1;; ++index) {
            const uint8_t* data = nullptr;
            int32_t length = 0;
            bool answerMT535 = false;
            result = GetDepotAufstellungDaten(job, refCon, index, data, length, answerMT535);
            if (result != 0)
                break;
            if (data == nullptr)
                ThrowACMemFullError();
            // The last answer read decides for the whole statement.
            mt535 = answerMT535;
            // Appends to what is already there. With answers of 300 and 200 bytes, the second
            // round has 300 as its offset, grows the block to 500 and copies to position 300.
            const std::size_t before = statement.size();
            statement.resize(before + static_cast<std::size_t>(length));
            if (length > 0)
                std::memcpy(statement.data() + before, data, static_cast<std::size_t>(length));
        }
        // Running out of answers is the normal end of the loop; any other code is a real failure
        // and is passed on.
        if (result != hbciorderentry::kNoSuchAnswer)
            ThrowACError(result);
        // Covers both a reference without answers and answers that hold no bytes, so the parser is
        // never given an empty text.
        if (statement.empty())
            ThrowACError(hbciorderentry::kNoSuchAnswer);
        tGOHandle parsed = 0;
        const int32_t parseResult = ParseDepotAufstellung(job, statement.data(), static_cast<int32_t>(statement.size()),
                                                          mt535, job->GetHBCIVersion(), parsed);
        if (parseResult != 0)
            ThrowACError(parseResult);
        *handle = parsed;
    });
}

int32_t HBCIAddDepotAufstellung(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                                const unsigned char* bankCode, const unsigned char* subAccount)
{
    return RunOrderEntry((std::string(kUnitDepotAufstellung) + " HBCIAddDepotAufstellung").c_str(), [&] {
        // Only the account connection is filled in; currency and number, which exist from version
        // 4, are left as the new segment has them.
        AddFilledOrder<CHBCIDepotAufstellungAbfrage>(job, refCon, [&](CHBCIDepotAufstellungAbfrage& order) {
            SetKontoVerbindung(order.GetEigenkonto(), accountNumber, country, bankCode, subAccount);
        });
    });
}
