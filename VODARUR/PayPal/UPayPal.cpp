/*
 * Fits PayPal calls into the HBCI kernel's model of jobs, messages and segments. A job picks the
 * service address when its user is added, wraps each order segment in a message of its own and, in
 * Run, presents a client certificate if needed, connects, sends and disconnects. A message
 * serialises its segment into a buffer, logs it and copies it to the connection. The answer
 * message asks the request segment for the matching answer segment, which reads the reply. Helpers
 * turn acknowledgements and service errors into HBCI return codes. The endpoint table is shared
 * and guarded by a mutex.
 */
#include "UPayPal.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIDialog.h"
#include "CHBCIProtokollHandler.h"
#include "CSSLStream.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"
#include "UPayPalSicherheitsMedium.h"
#include "security/PasswordStore.h"

using namespace HBCIElementArgs;

namespace {

constexpr const char* kPayPalSource = "VODARUR/PayPal/UPayPal";
constexpr int32_t kGrowthStep = 1024;
constexpr int32_t kChunkSize = 1024;
// Size assumed for a request segment whose content is not yet prepared.
constexpr int32_t kUnpreparedSize = 512;
constexpr int16_t kPayPalTextGroup = 9014;
constexpr int16_t kTextError = 7;
constexpr int16_t kTextWarning = 8;
constexpr int16_t kAcceptedGroup = 9002;
constexpr int16_t kAcceptedIndex = 30;
constexpr int32_t kCodeAccepted = 10;
constexpr int32_t kCodeAcceptedWithErrors = 9050;
constexpr int32_t kCodeWarning = 3900;
constexpr int32_t kCodeError = 9900;
constexpr int32_t kCodeContinuation = 3040;
constexpr std::string_view kContinuationErrorCode = "11002";
constexpr size_t kPieceLength = 80;
// Limits each inserted value, not the finished text, which can hold an error code, a message and
// the template around them.
constexpr size_t kMaxFieldLength = 255;

// Live, sandbox; each signature, certificate.
const std::array<const char*, 4> kDefaultEndpoints = {
    "https://api-3t.paypal.com/2.0/",
    "https://api.paypal.com/2.0/",
    "https://api-3t.sandbox.paypal.com/2.0/",
    "https://api.sandbox.paypal.com/2.0/",
};

std::mutex gEndpointMutex;
// Overrides of the default addresses in the same order. An empty entry means that the default
// applies.
std::array<std::string, 4> gEndpoints;

// Must match the order of kDefaultEndpoints. Sandbox with a certificate gives 2 + 1 = 3, the last
// entry; live with a signature gives 0.
size_t EndpointIndex(bool live, bool signatureCredentials)
{
    return (live ? 0 : 2) + (signatureCredentials ? 0 : 1);
}

void LogFailure(const CException_AC& failure, int line)
{
    CHBCIProtokollHandler::GetInstance().LogCException(failure, kPayPalSource, line);
}

std::string Cut(std::string_view text, size_t length)
{
    return std::string(text.substr(0, std::min(text.size(), length)));
}

// Replaces the first occurrence only and leaves the text as it is when the placeholder is missing,
// so a template need not contain both.
void Replace(std::string& text, std::string_view placeholder, const std::string& value)
{
    const size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

// Checks the job as well as the type, because AddReturnSegment takes the HBCI version from the job
// without asking again.
CHBCIAntwortNachricht& AnswerOf(CPayPalAntwortSegment& segment)
{
    auto* answer = dynamic_cast<CHBCIAntwortNachricht*>(segment.GetNachricht());
    if (answer == nullptr || answer->GetJob() == nullptr)
        ThrowACMemFullError();
    return *answer;
}

// A return-message segment of the answer's HBCI version, added numbered.
template <class Segment>
Segment& AddReturnSegment(CHBCIAntwortNachricht& answer, const char* code)
{
    // The factory chooses the class by code and version, so the result still has to be checked
    // against the type the caller expects.
    const CRefCountingPtr_AC<CHBCISegment> made(
        CreateSegmentForHBCIVersion(code, answer.GetJob()->GetHBCIVersion(), &answer));
    auto* segment = dynamic_cast<Segment*>(made.Get());
    if (segment == nullptr)
        ThrowACMemFullError();
    answer.AddSegment(segment, true);
    return *segment;
}

// The body of a request: its own writer, into a new stream.
std::unique_ptr<TempHBCISecByteBlockStream> WriteSegments(CHBCINachricht& message)
{
    // A negative estimate is raised to 0 before it becomes the initial size.
    auto body = std::make_unique<TempHBCISecByteBlockStream>(std::max(message.GetApproxDataSize(), 0), kGrowthStep);
    for (int32_t i = 1; i <= message.GetSegmentCount(); ++i) {
        CHBCISegment* segment = message.GetSegmentAt(i);
        // Preparation has to come before Write, because a segment's Prepare is the step that fills
        // in the credentials.
        segment->PrepareOnce();
        int32_t lastDataPosition = 0;
        segment->Write(*body, lastDataPosition);
    }
    return body;
}

// Opens a section in the log and closes it in the destructor, so the section also ends when
// writing the log or the message throws.
class ProtokollSection {
public:
    ProtokollSection(const char* name, int32_t number)
    {
        CHBCIProtokollHandler::GetInstance().BeginCryptedSection(name, number);
    }
    ~ProtokollSection() { CHBCIProtokollHandler::GetInstance().EndCryptedSection(); }
    ProtokollSection(const ProtokollSection&) = delete;
    ProtokollSection& operator=(const ProtokollSection&) = delete;
};

} // namespace

CStr255_AC GetPayPalEndpoint(bool live, bool signatureCredentials)
{
    const size_t index = EndpointIndex(live, signatureCredentials);
    // The lock covers both the test and the copy, so a concurrent SetPayPalEndpoint cannot change
    // the string in between.
    const std::lock_guard lock(gEndpointMutex);
    return CStr255_AC(gEndpoints[index].empty() ? std::string(kDefaultEndpoints[index]) : gEndpoints[index]);
}

// An empty address brings the default back. A job reads the address in AddUser, so a change does
// not reach a job whose user has already been added.
void SetPayPalEndpoint(bool live, bool signatureCredentials, const CStr255_AC& url)
{
    const std::lock_guard lock(gEndpointMutex);
    gEndpoints[EndpointIndex(live, signatureCredentials)] = std::string(url.View());
}

// ---------------------------------------------------------------------------

CPayPalUser::CPayPalUser(const CStr255_AC& userID, int16_t procedure)
    : CHBCIUser(kPayPalCountryCode, CKreditinstitutsCode(kPayPalBankCode), userID, CStr255_AC(kPayPalBankCode),
                static_cast<uint16_t>(procedure)),
      fApiUserName(userID)
{
}

CPayPalUser::~CPayPalUser() = default;

namespace {

// The credentials live in the medium, not in the user, so both getters below depend on a PayPal
// medium being attached. Without one, or with a medium of another kind, they throw.
CPayPalSicherheitsMedium& AttachedPayPalMedium(const CHBCIUser& user)
{
    auto* medium = dynamic_cast<CPayPalSicherheitsMedium*>(user.GetSicherheitsMedium());
    if (medium == nullptr)
        ThrowACMemFullError();
    return *medium;
}

} // namespace

CSecureStr255_AC CPayPalUser::GetSignature() const
{
    return AttachedPayPalMedium(*this).GetSignature();
}

CSecureStr255_AC CPayPalUser::GetPassword() const
{
    return AttachedPayPalMedium(*this).GetPassword();
}

// ---------------------------------------------------------------------------

CPayPalAuftragsSegment::CPayPalAuftragsSegment(CHBCIElement* parent, const char* segmentCode)
    : CHBCIAuftragsSegment(parent, 0, kOptional, segmentCode, kSegmentVersion, 0)
{
}

CPayPalAuftragsSegment::~CPayPalAuftragsSegment() = default;

int32_t CPayPalAuftragsSegment::GetApproxDataSize() const
{
    return IsPrepared() ? 0 : kUnpreparedSize;
}

bool CPayPalAuftragsSegment::IsValid(bool)
{
    return true;
}

// Fills in the credentials at the last stage before writing. A derived segment takes part by
// overriding both NeedsCredentials and SetCredentials: with the first alone, the empty default
// would run and add nothing. A missing job and a user of another kind end in the same error.
void CPayPalAuftragsSegment::Prepare()
{
    CHBCIAuftragsSegment::Prepare();
    if (!NeedsCredentials())
        return;
    const CHBCIJob* job = GetJob();
    const auto* user = job != nullptr ? dynamic_cast<const CPayPalUser*>(job->GetUser()) : nullptr;
    if (user == nullptr)
        ThrowACError(PayPalErr::kNoPayPalUser);
    SetCredentials(*user);
}

// Requests cannot be copied; a caller of Clone has to expect null.
CHBCISegment* CPayPalAuftragsSegment::Clone() const
{
    return nullptr;
}

void CPayPalAuftragsSegment::Accept(CHBCIAuftragsSegmentVisitor&) {}

bool CPayPalAuftragsSegment::NeedsCredentials() const
{
    return false;
}

void CPayPalAuftragsSegment::SetCredentials(const CPayPalUser&) {}

// ---------------------------------------------------------------------------

CPayPalAntwortSegment::CPayPalAntwortSegment(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion)
    : CHBCIAntwortSegment(parent, 0, kOptional, segmentCode, segmentVersion, 0)
{
}

CPayPalAntwortSegment::~CPayPalAntwortSegment() = default;

int32_t CPayPalAntwortSegment::GetApproxDataSize() const
{
    return 0;
}

bool CPayPalAntwortSegment::IsValid(bool)
{
    return true;
}

CHBCISegment* CPayPalAntwortSegment::Clone() const
{
    return nullptr;
}

// Hook for derived answers, called last by AddStatusRueckmeldungen, so what they add follows the
// general status.
void CPayPalAntwortSegment::AddServiceErrors(CHBCIRueckmeldungSegment&, int32_t) {}

// Empty means that there is nothing to add to the log when reading fails; a derived answer can
// supply a text here.
std::string CPayPalAntwortSegment::GetReadFailureText() const
{
    return {};
}

// Reports one result at two levels: a coarse code for the whole message and the exact code for the
// segment. Code 20 becomes 10 for the message and stays 20 for the segment; 9010 becomes 9050 with
// a general text and stays 9010 for the segment.
void CPayPalAntwortSegment::AddStatusRueckmeldungen(int32_t code, int16_t textIndex)
{
    CHBCIAntwortNachricht& answer = AnswerOf(*this);
    const CStr255_AC statusText = GetHBCIText(kPayPalTextGroup, textIndex);
    auto& hirmg = AddReturnSegment<CHBCIRueckmeldungNachricht>(answer, CHBCIRueckmeldungNachricht::kSegmentCode);
    if (code > 999)
        hirmg.AddRueckmeldung(kCodeAcceptedWithErrors, GetHBCIText(kAcceptedGroup, kAcceptedIndex));
    else
        hirmg.AddRueckmeldung(kCodeAccepted, statusText);
    auto& hirms = AddReturnSegment<CHBCIRueckmeldungSegment>(answer, CHBCIRueckmeldungSegment::kSegmentCode);
    // Ties the return codes to the order: the answer got this number from the request segment in
    // CPayPalAntwortNachricht::Read.
    hirms.SetBezugsSegmentNumber(GetBezugsSegmentNumber());
    hirms.AddRueckmeldung(code, statusText);
    AddServiceErrors(hirms, code);
}

// Yields a return code and a text number in the form AddStatusRueckmeldungen takes. Without an
// acknowledgement, a fault counts as a failure and anything else as 9000. The comparison is exact,
// so "success" in small letters falls through to the unknown case, 9000 with text 5.
PayPalAckStatus PayPalStatusOfAck(bool hasAck, std::string_view ack, bool hasFault)
{
    if (!hasAck)
        return hasFault ? PayPalAckStatus{9010, 1} : PayPalAckStatus{9000, 6};
    if (ack == "Failure")
        return {9010, 1};
    if (ack == "FailureWithWarning")
        return {9010, 2};
    if (ack == "Success")
        return {20, 3};
    if (ack == "SuccessWithWarning")
        return {20, 4};
    return {9000, 5};
}

// Adds one service error as one or more return codes. The overall status decides the kind: below
// 9000, as with 20 for a success with warnings, the pieces carry 3900, otherwise 9900. An error
// with neither code nor message adds nothing.
void AddPayPalErrorRueckmeldungen(CPayPalAntwortSegment& answer, CHBCIRueckmeldungSegment& hirms, int32_t code,
                                  std::string_view errorCode, std::string_view longMessage)
{
    if (errorCode.empty() && longMessage.empty())
        return;
    const bool warning = code < 9000;
    std::string text(GetHBCIText(kPayPalTextGroup, warning ? kTextWarning : kTextError).View());
    Replace(text, "^0", Cut(errorCode, kMaxFieldLength));
    Replace(text, "^1", Cut(longMessage, kMaxFieldLength));
    const int32_t pieceCode = warning ? kCodeWarning : kCodeError;
    bool first = true;
    // Splits the text into pieces of at most 80 bytes: 200 bytes give 80, 80 and 40. A piece is a
    // return code of its own, and their order is the order of the text.
    for (size_t at = 0; at < text.size(); at += kPieceLength) {
        const CStr255_AC piece(std::string_view(text).substr(at, kPieceLength));
        // Only the first piece can carry the continuation, so the follow-up is requested once per
        // error; the remaining pieces use the ordinary code. The point is the segment code
        // followed by the reference constant in decimal, so a constant of 0x1000 appends 4096.
        if (first && errorCode == kContinuationErrorCode) {
            // The kernel's continuation asks the request for its follow-up
            // at this point.
            const std::string point = std::string(answer.GetSegmentCode().View()) +
                                      std::to_string(reinterpret_cast<uintptr_t>(answer.GetRefCon()));
            hirms.AddRueckmeldungWithParameter(kCodeContinuation, piece, CStr255_AC(point));
        } else {
            hirms.AddRueckmeldung(pieceCode, piece);
        }
        first = false;
    }
}

// ---------------------------------------------------------------------------

CPayPalAuftragsNachricht::CPayPalAuftragsNachricht(int32_t hbciVersion, CHBCIElement* parent)
    : CHBCIAuftragsNachricht(hbciVersion, parent)
{
}

CPayPalAuftragsNachricht::~CPayPalAuftragsNachricht() = default;

bool CPayPalAuftragsNachricht::IsValid(bool checkFlag)
{
    bool valid = true;
    for (int32_t i = 1; i <= GetSegmentCount(); ++i)
        valid = GetSegmentAt(i)->IsValid(checkFlag) && valid;
    return valid;
}

// Ignores the argument and replaces a body built earlier.
void CPayPalAuftragsNachricht::PrepareBody(int32_t)
{
    fBody = WriteSegments(*this);
}

// Writes a message once: in a state other than new, the call returns without output. The body may
// have been prepared beforehand, otherwise it is built here.
void CPayPalAuftragsNachricht::WriteMessage(CRandomAccessStream_AC& output)
{
    if (GetState() != HBCINachrichtState::kNew)
        return;
    if (!fBody)
        PrepareBody(0);
    if (!fBody)
        ThrowACMemFullError();
    // Becomes true after the last byte has been handed to the output. A failure before that leaves
    // the state untouched and drops the body, so another attempt builds a new one; a failure
    // afterwards marks the message as broken.
    bool consumed = false;
    try {
        const ProtokollSection section("OHBC", GetKopf()->GetNachrichtenNummer());
        // Writing left the position at the end, and logging moves it again, so the body is rewound
        // before each of the two passes.
        fBody->SetPosition(0);
        CHBCIProtokollHandler::GetInstance().WriteCryptedPayPalRequest(*fBody, true);
        fBody->SetPosition(0);
        unsigned char chunk[kChunkSize];
        // Copies in blocks of up to 1024 bytes: 2500 bytes go out as 1024, 1024 and 452.
        for (int32_t left = fBody->GetSize(); left > 0;) {
            const int32_t n = std::min(left, kChunkSize);
            fBody->Read(chunk, n);
            output.Write(chunk, n);
            left -= n;
        }
        std::fill(std::begin(chunk), std::end(chunk), 0);
        consumed = true;
        SetState(HBCINachrichtState::kWritten);
        fBody.reset();
    } catch (const CException_AC&) {
        if (consumed)
            SetState(HBCINachrichtState::kWriteBroken);
        fBody.reset();
        throw;
    }
}

bool CPayPalAuftragsNachricht::MustBeSigned() const
{
    return false;
}

bool CPayPalAuftragsNachricht::MustBeEncrypted() const
{
    return false;
}

// Passes itself along as the order message, since the answer later finds its request segment
// through it.
CHBCIAntwortNachricht* CPayPalAuftragsNachricht::NewAntwortNachricht()
{
    return new CPayPalAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

// ---------------------------------------------------------------------------

CPayPalAntwortNachricht::CPayPalAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent,
                                                 CHBCINachricht* orderMessage)
    : CHBCIAntwortNachricht(hbciVersion, parent, orderMessage)
{
}

CPayPalAntwortNachricht::~CPayPalAntwortNachricht() = default;

void CPayPalAntwortNachricht::Read(CRandomAccessStream_AC& stream)
{
    // Remembered because both the success and the failure path rewind to it and log the reply in
    // full, however far the segment had read.
    const int32_t start = stream.GetPosition();
    auto logBody = [&] {
        const ProtokollSection section("IHBC", GetKopf()->GetNachrichtenNummer());
        CHBCIProtokollHandler::GetInstance().WriteCryptedStream(stream);
    };
    CRefCountingPtr_AC<CPayPalAntwortSegment> segment;
    try {
        SetState(HBCINachrichtState::kReading);
        // Looks at the first segment alone, which suffices because BuildNachrichten puts a single
        // order segment into a message.
        auto* order = dynamic_cast<CPayPalAuftragsNachricht*>(GetAuftragsNachricht());
        auto* request = order != nullptr && order->GetSegmentCount() >= 1
                            ? dynamic_cast<CPayPalAuftragsSegment*>(order->GetSegmentAt(1))
                            : nullptr;
        if (request == nullptr)
            ThrowACMemFullError();
        // The request decides the type of its answer, so this class needs no list of the calls
        // that exist.
        segment = request->NewAntwortSegment(*this);
        if (!segment)
            ThrowACMemFullError();
        segment->SetParent(this);
        // The answer takes the request's number and also refers to it; AddStatusRueckmeldungen
        // copies that reference later.
        segment->SetSegmentNumber(request->GetSegmentNumber());
        segment->SetBezugsSegmentNumber(request->GetSegmentNumber());
        segment->Read(stream);
        AddSegment(segment.Get(), true);
        SetState(HBCINachrichtState::kRead);
        IsValid(true);
    } catch (const CException_AC& failure) {
        // The reply first, then why it was not taken.
        stream.SetPosition(start);
        logBody();
        if (segment && !segment->GetReadFailureText().empty())
            CHBCIProtokollHandler::GetInstance().LogException(segment->GetReadFailureText().c_str(),
                                                              failure.GetError(), 0, kPayPalSource, __LINE__);
        LogFailure(failure, __LINE__);
        throw;
    }
    stream.SetPosition(start);
    logBody();
}

bool CPayPalAntwortNachricht::IsValid(bool checkFlag)
{
    bool valid = true;
    for (int32_t i = 1; i <= GetSegmentCount(); ++i)
        valid = GetSegmentAt(i)->IsValid(checkFlag) && valid;
    return valid;
}

// A SOAP fault arrives with an HTTP error status, so an error reply with an XML body must still be
// read. "text/xml; charset=utf-8" is accepted in either case of letters, "text/html" is not.
bool CPayPalAntwortNachricht::AcceptsHTTPError(const CStr255_AC& contentType) const
{
    std::string upper(contentType.View());
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper.find("XML") != std::string::npos;
}

// ---------------------------------------------------------------------------

CPaypalAuftragsJob::CPaypalAuftragsJob(bool live) : CHBCIAuftragsJob(kHBCIVersion, CStr255_AC()), fLive(live) {}

CPaypalAuftragsJob::~CPaypalAuftragsJob() = default;

bool CPaypalAuftragsJob::NeedsSignatures()
{
    return false;
}

bool CPaypalAuftragsJob::NeedsEncryption()
{
    return false;
}

// Gives each order segment its own message, so three segments become three requests with three
// answers. The check for a cancel by the user comes after the loop, when the messages are already
// in the list.
void CPaypalAuftragsJob::BuildNachrichten()
{
    for (int32_t i = 1; i <= GetAuftragsSegmentCount(); ++i) {
        std::unique_ptr<CHBCINachricht> message(NewAuftragsNachricht());
        if (!message)
            ThrowACMemFullError();
        message->SetParent(this);
        // Taken before release() empties the smart pointer, as the message is still needed for
        // adding the segment.
        CHBCINachricht& added = *message;
        fNachrichten.Add(message.release());
        added.AddSegment(GetAuftragsSegmentAt(i), true);
    }
    if (const int32_t cancel = CHBCICallback::GetInstance().CheckCancel())
        ThrowACError(cancel);
}

CHBCINachricht* CPaypalAuftragsJob::NewAuftragsNachricht()
{
    return new CPayPalAuftragsNachricht(GetHBCIVersion(), this);
}

bool CPaypalAuftragsJob::UsesPINTAN() const
{
    return true;
}

bool CPaypalAuftragsJob::UsesBase64() const
{
    return false;
}

CStr255_AC CPaypalAuftragsJob::GetContentType() const
{
    return CStr255_AC("application/x-www-form-urlencoded");
}

// The address depends on the user's security procedure, so it cannot be set before the user is
// known. A procedure other than the signature one gets the certificate address.
void CPaypalAuftragsJob::AddUser(CHBCIUser* user)
{
    if (user == nullptr)
        ThrowACMemFullError();
    const bool signature = user->GetSecurityProcedure() == kPayPalSignatureProcedure;
    SetBankAddress(GetPayPalEndpoint(fLive, signature));
    CHBCIAuftragsJob::AddUser(user);
}

// Finds the answer to a request by its reference constant together with the flag for its origin,
// because the same value may occur with either flag. If a matching request has no answer at the
// given index, the search goes on with the next one.
CHBCISegment* CPaypalAuftragsJob::FindAntwortForRefCon(void* refCon, bool isExtern, int32_t antwortIndex) const
{
    for (int32_t i = 1; i <= GetNachrichtenCount(); ++i) {
        const CHBCINachricht* message = GetNachrichtAt(i);
        for (int32_t k = 1; message != nullptr && k <= message->GetSegmentCount(); ++k) {
            const auto* request = dynamic_cast<const CHBCIAuftragsSegment*>(message->GetSegmentAt(k));
            if (request == nullptr || request->GetRefCon() != refCon || request->IsExternRefCon() != isExtern)
                continue;
            if (CHBCISegment* answer = request->FindAntwortSegmentByIndex(antwortIndex))
                return answer;
        }
    }
    return nullptr;
}

int32_t CPaypalAuftragsJob::SyncNachrichtennummer(CHBCIJobDialogData&)
{
    return 0;
}

bool CPaypalAuftragsJob::MustSign(const CHBCINachricht&) const
{
    return false;
}

bool CPaypalAuftragsJob::MustEncrypt(const CHBCINachricht&) const
{
    return false;
}

// Does nothing unless the user works with a certificate. The certificate is looked up under the
// API user name; a missing and an empty entry both count as wrong credentials. It must be set
// before Connect, because the TLS handshake uses it.
void CPaypalAuftragsJob::PresentClientCertificate(CHBCIDialog& dialog)
{
    const auto* user = dynamic_cast<const CPayPalUser*>(GetUser());
    if (user == nullptr || user->GetSecurityProcedure() != kPayPalCertificateProcedure)
        return;
    security::SecretBytes pem;
    const std::string account(user->GetApiUserName().View());
    if (security::FindGenericPassword(kPayPalCertificateService, account, &pem, nullptr) != 0 || pem.empty())
        ThrowACError(PayPalErr::kCredentialsMismatch);
    auto* connection = dynamic_cast<CTCPHBCIDialog*>(&dialog);
    auto* tls = connection != nullptr ? dynamic_cast<CSSLStream*>(connection->GetStream()) : nullptr;
    if (tls == nullptr)
        ThrowACMemFullError();
    tls->SetClientCertificate(HBCISecByteBlock(pem.data(), uint32_t(pem.size())));
}

// Failures up to and including the connection end the run with an exception. Later ones are logged
// and swallowed, so that the media are reset and the connection is closed in any case where they
// surface as a CException_AC.
void CPaypalAuftragsJob::Run(CHBCIDialog& dialog)
{
    CHBCIJobDialogData data;
    data.dialog = &dialog;
    data.dialogID = CStr255_AC("1");
    data.counter = 0;

    try {
        try {
            PresentClientCertificate(dialog);
        } catch (const CException_AC& failure) {
            // Reported here in addition to the log entry below, since this failure happens before
            // any message is sent.
            ReportError(nullptr, failure);
            throw;
        }
        Connect(data);
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
        throw;
    }

    try {
        bool ok = true;
        SendNachrichten(data, ok);
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
    }

    // Has its own try block, so that a medium that fails to reset does not prevent the disconnect.
    try {
        if (fUser.Get() != nullptr)
            fUser->ResetMediumAfterJob();
        for (int32_t i = 1; i <= GetSignerCount(); ++i)
            GetSignerAt(i)->ResetMediumAfterJob();
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
    }

    dialog.Disconnect();
}

// ---------------------------------------------------------------------------

CHBCIJob* HBCINewPayPalJob(uint8_t live)
{
    // Stays null unless the guarded block runs to its end, so null tells the caller that no job
    // was made.
    CHBCIJob* created = nullptr;
    GuardKernelEntry("VODARUR/PayPal HBCINewPayPalJob", [&] {
        KernelState* state = GetKernelState();
        if (state == nullptr)
            ThrowACError(ACErr::kNotStarted);
        auto job = std::make_unique<CPaypalAuftragsJob>(live != 0);
        // The job is entered in the list before the smart pointer lets go of it, so it is freed if
        // the entry throws.
        AddJobToList(state->createdJobs, job.get());
        created = job.release();
    });
    return created;
}

// Returns a result code where the function above returns a pointer. A missing kernel state is
// answered directly, outside the guard; a job of another kind and a null user ID raise an error
// inside it.
int32_t HBCIAddPayPalUser(CHBCIJob* job, const unsigned char* userID, int32_t procedure)
{
    if (GetKernelState() == nullptr)
        return ACErr::kNotStarted;
    return GuardKernelEntry("VODARUR/PayPal HBCIAddPayPalUser", [&] {
        auto* paypal = dynamic_cast<CPaypalAuftragsJob*>(job);
        if (paypal == nullptr || userID == nullptr)
            ThrowACMemFullError();
        // Holds a counted reference to the new user for the length of the call, so it is released
        // even if AddUser throws.
        const CRefCountingPtr_AC<CPayPalUser> user(new CPayPalUser(CStr255_AC(userID), static_cast<int16_t>(procedure)));
        paypal->AddUser(user.Get());
    });
}

namespace {

// Has static storage, so the span handed out below stays valid for the life of the program.
constexpr HBCIKernelRegistration kPayPalRegistrations[] = {
    {"InstallPayPalMediumFactory", &InstallPayPalMediumFactory},
};

} // namespace

std::span<const HBCIKernelRegistration> PayPalKernelRegistrations()
{
    return kPayPalRegistrations;
}
