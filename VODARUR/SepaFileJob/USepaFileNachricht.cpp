/*
 * Carries a job's SEPA orders into a file and supplies the answer that the run's evaluation needs.
 * PrepareBody builds the pain payloads one after the other into fSepaBody, in the format
 * SepaFileFormatDescriptor finds; WriteMessage takes that buffer over, building it first if need
 * be, and copies it to the output. NewAntwortNachricht then ties an answer to the order message,
 * and the answer's Read files result codes against the order's first segment without touching its
 * stream. The message states guard the sequence: a message is written only while it is new.
 */
#include "USepaFileNachricht.h"

#include <algorithm>
#include <string_view>

#include "CException_AC.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISegment.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISepaAuftrag.h"
#include "UHBCISepaAuftragsSegmente.h"
#include "UHBCIText.h"

namespace {

constexpr const char* kNachrichtSource = "VODARUR/SepaFileJob/USepaFileNachricht";
constexpr int32_t kKeineSepaParameter = -32503;
constexpr int32_t kBodyGrowth = 1024;
constexpr int32_t kCopyChunk = 1024;
constexpr int32_t kCodeSuccess = 10;       // HIRMG: the message was taken
constexpr int32_t kCodeExecuted = 20;      // HIRMS: the order was executed
constexpr int32_t kCodeNotWritten = 9010;  // HIRMS: the order's file is missing
// Splits the codes given to Fabricate: 20 lies below it and counts as success, 9010 lies above it
// and counts as failure.
constexpr int32_t kFirstFailureCode = 1000;
constexpr int16_t kErrorGroup = 9002;
constexpr int16_t kTextPartlyFailed = 30;
// The namespace prefix of the pain schemas a descriptor names.
constexpr std::string_view kPainURN = "urn:iso:std:iso:20022:tech:xsd:";
constexpr std::string_view kSchemaSuffix = ".xsd";

// Every segment is asked, also after one that is not valid, so that each
// files its findings.
bool AllSegmentsValid(const CHBCINachricht& message, bool checkFlag)
{
    // Starts at true, so a message without segments is valid.
    bool valid = true;
    for (int32_t i = 1; i <= message.GetSegmentCount(); ++i)
        valid = message.GetSegmentAt(i)->IsValid(checkFlag) && valid;
    return valid;
}

} // namespace

CStr255_AC SepaFileFormatDescriptor(CHBCIJob& job, const CHBCIAuftragsSegment& order)
{
    // The lookup goes by segment code and version, so two versions of the same order can end up
    // with different formats.
    const CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> parameter =
        HBCIFindOrMakeSepaParameter(job, order.GetSegmentCode(), order.GetSegmentVersion());
    if (const CHBCIText* format = parameter->GetPainFormat(); format != nullptr && format->IsAvailable())
        return format->GetValue();
    // No bank stands behind a SEPA file: the parameter class's own schema
    // names the format.
    const std::unique_ptr<CHBCIText> schema = parameter->GetDefaultSchemaFile();
    if (schema == nullptr || !schema->IsAvailable())
        ThrowACError(kKeineSepaParameter);
    std::string name(schema->GetValue().View());
    // The strict size comparison leaves a name that is nothing but the suffix as it is. Otherwise
    // "pain.001.001.03.xsd" loses its last four characters and the result is
    // "urn:iso:std:iso:20022:tech:xsd:pain.001.001.03".
    if (name.size() > kSchemaSuffix.size() && name.ends_with(kSchemaSuffix))
        name.resize(name.size() - kSchemaSuffix.size());
    return CStr255_AC(std::string(kPainURN) + name);
}

// ---------------------------------------------------------------------------

CSepaFileAuftragsNachricht::CSepaFileAuftragsNachricht(int32_t hbciVersion, CHBCIElement* parent)
    : CHBCIAuftragsNachricht(hbciVersion, parent)
{
}

CSepaFileAuftragsNachricht::~CSepaFileAuftragsNachricht() = default;

bool CSepaFileAuftragsNachricht::IsValid(bool checkFlag)
{
    // The base class's check is not called, so the segments alone decide.
    return AllSegmentsValid(*this, checkFlag);
}

void CSepaFileAuftragsNachricht::PrepareBody(int32_t /*signatureCount*/)
{
    CHBCIJob* job = GetJob();
    if (job == nullptr)
        ThrowACMemFullError();
    // The approximate size is only a starting size; max keeps a negative estimate from reaching
    // the stream.
    auto body = std::make_unique<TempHBCISecByteBlockStream>(std::max<int32_t>(GetApproxDataSize(), 0), kBodyGrowth);
    for (int32_t i = 1; i <= GetSegmentCount(); ++i) {
        CHBCISegment* segment = GetSegmentAt(i);
        // A segment takes part only if it is both an order and a carrier of SEPA data; the two
        // casts look at the same object from two sides, and other segments are passed over.
        auto* order = dynamic_cast<CHBCIAuftragsSegment*>(segment);
        auto* data = dynamic_cast<CHBCISepaData*>(segment);
        if (order == nullptr || data == nullptr)
            continue;
        // Must come before PrepareOnce, which builds the pain message in the format named here.
        data->fPainDescriptor.SetValue(SepaFileFormatDescriptor(*job, *order));
        segment->PrepareOnce();
        if (const HBCISecByteBlock* pain = data->fPainMessage.GetBlock(); pain != nullptr && !pain->empty())
            body->Write(pain->data(), static_cast<int32_t>(pain->size()));
    }
    // Handed over only when the loop is through, so an exception on the way leaves fSepaBody as it
    // was.
    fSepaBody = std::move(body);
}

void CSepaFileAuftragsNachricht::WriteMessage(CRandomAccessStream_AC& output)
{
    // In any other state nothing is written and a prepared body stays in place.
    if (GetState() != HBCINachrichtState::kNew)
        return;
    if (fSepaBody == nullptr)
        PrepareBody(0);
    if (fSepaBody == nullptr)
        ThrowACMemFullError();
    // Moving the body into a local releases it on every way out, including an exception, and
    // HasSepaBody answers false from here on.
    const std::unique_ptr<TempHBCISecByteBlockStream> body = std::move(fSepaBody);
    const unsigned char* bytes = body->GetBuffer();
    const int32_t size = body->GetSize();
    bool wholeBody = false;
    try {
        // With a size of 2500 the writes are 1024, 1024 and 452 bytes. A size of 0 writes nothing,
        // yet the message still becomes kWritten.
        for (int32_t done = 0; done < size;) {
            const int32_t chunk = std::min(kCopyChunk, size - done);
            output.Write(bytes + done, chunk);
            done += chunk;
        }
        wholeBody = true;
        SetState(HBCINachrichtState::kWritten);
    } catch (...) {
        if (wholeBody)
            SetState(HBCINachrichtState::kWriteBroken);
        throw;
    }
}

CHBCIAntwortNachricht* CSepaFileAuftragsNachricht::NewAntwortNachricht()
{
    // Passing this message along is what lets Fabricate find the order segment that its codes
    // refer to.
    return new CSepaFileAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

// ---------------------------------------------------------------------------

CSepaFileAntwortNachricht::CSepaFileAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent,
                                                     CHBCINachricht* orderMessage)
    : CHBCIAntwortNachricht(hbciVersion, parent, orderMessage)
{
}

CSepaFileAntwortNachricht::~CSepaFileAntwortNachricht() = default;

bool CSepaFileAntwortNachricht::IsValid(bool checkFlag)
{
    return AllSegmentsValid(*this, checkFlag);
}

void CSepaFileAntwortNachricht::Read(CRandomAccessStream_AC& /*stream*/)
{
    try {
        SetState(HBCINachrichtState::kReading);
        // kRead is set only after both segments are filed; if Fabricate throws, that step is
        // skipped.
        Fabricate(kCodeExecuted, SepaFileText::kWritten);
        SetState(HBCINachrichtState::kRead);
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kNachrichtSource, __LINE__);
        Fabricate(kCodeNotWritten, SepaFileText::kFailed);
        throw;
    }
}

void CSepaFileAntwortNachricht::Fabricate(int32_t code, int16_t textIndex)
{
    CHBCINachricht* order = GetAuftragsNachricht();
    // The first segment is needed below for its number, so an empty order message is refused
    // before anything is added.
    if (order == nullptr || order->GetSegmentCount() == 0)
        ThrowACMemFullError();
    const CStr255_AC text = GetHBCIText(SepaFileText::kGroup, textIndex);

    CRefCountingPtr_AC<CHBCISegment> hirmg(CreateSegment("HIRMG", GetHBCIVersion()));
    auto* messageLevel = dynamic_cast<CHBCIRueckmeldungNachricht*>(hirmg.Get());
    if (messageLevel == nullptr)
        ThrowACMemFullError();
    AddSegment(messageLevel, true);
    // For 9010 the message level gets the partly-failed code with a text from the general error
    // group, and the order's own text appears at segment level only. For 20 both levels carry the
    // same text, under code 10 here and 20 below.
    if (code >= kFirstFailureCode)
        messageLevel->AddRueckmeldung(HBCIRueckmeldungCode::kPartlyFailed, GetHBCIText(kErrorGroup, kTextPartlyFailed));
    else
        messageLevel->AddRueckmeldung(kCodeSuccess, text);

    CRefCountingPtr_AC<CHBCISegment> hirms(CreateSegment("HIRMS", GetHBCIVersion()));
    auto* segmentLevel = dynamic_cast<CHBCIRueckmeldungSegment*>(hirms.Get());
    if (segmentLevel == nullptr)
        ThrowACMemFullError();
    AddSegment(segmentLevel, true);
    // Ties the result to the order by its segment number; without it the code would not say which
    // segment it judges.
    segmentLevel->SetBezugsSegmentNumber(order->GetSegmentAt(1)->GetSegmentNumber());
    segmentLevel->AddRueckmeldung(code, text);
}
