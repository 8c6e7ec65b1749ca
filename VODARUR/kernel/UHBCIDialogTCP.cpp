/*
 * Carries the messages of a bank dialog over one stream, either as raw TCP or as HTTPS POST
 * requests, a choice made once in the constructor. On TCP, messages are written to the stream and
 * answers read from it directly. On HTTPS a message is first built completely in memory,
 * base64-encoded where needed, and an answer is collected and decoded in memory before it is
 * parsed. Connect, Disconnect, SendNachricht and ReceiveNachricht also check for a cancel, so one
 * that arrives during the transfer still surfaces as an exception.
 */
#include "UHBCIDialogTCP.h"

#include <algorithm>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CHTTPSStream.h"
#include "CTCPEndpointStream.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCICryptCommon.h"
#include "UHBCINachricht.h"

namespace {

constexpr const char* kSourceNameDialogTCP = "VODARUR/UHBCIDialogTCP";
constexpr int32_t kHTTPSPort = 443;
constexpr int32_t kTCPPort = 3000;
constexpr int32_t kGrowthStep = 1024;
constexpr int32_t kPieceSize = 1024;
// What a declared length may reserve before anything arrived; the buffer
// grows with what really comes.
constexpr int32_t kMaxReservedBody = 64 * 1024;

// Given to the stream as its idle function, so a cancel by the user is noticed while the stream
// waits.
int32_t IdleCheck()
{
    return CHBCICallback::GetInstance().CheckCancel();
}

void Log(const char* line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line, 0, false);
}

// Copies `length` bytes of the stream to `target` in pieces.
void CopyPieces(CInternetStream& stream, CStream_AC& target, int32_t length)
{
    unsigned char piece[kPieceSize];
    while (length > 0) {
        const int32_t n = std::min(length, kPieceSize);
        stream.Read(piece, n);
        target.Write(piece, n);
        length -= n;
    }
    std::fill(std::begin(piece), std::end(piece), 0);
}

} // namespace

// A job with PIN/TAN selects HTTPS on port 443; any other job, or none, selects plain TCP on port
// 3000.
CTCPHBCIDialog::CTCPHBCIDialog(CHBCIJob* job, const CStr255_AC& bankAddress)
    : CHBCIDialog(job), fBankAddress(bankAddress), fHTTPS(job != nullptr && job->UsesPINTAN())
{
    if (fHTTPS)
        fStream.reset(CHTTPSStream::Create(&IdleCheck));
    else
        fStream.reset(CTCPEndpointStream::Create(&IdleCheck));
    if (!fStream)
        ThrowACMemFullError();
}

CTCPHBCIDialog::~CTCPHBCIDialog()
{
    fStream.reset();
}

bool CTCPHBCIDialog::UsesHTTPS() const
{
    return fHTTPS;
}

CStr255_AC CTCPHBCIDialog::GetConnectionString() const
{
    return fBankAddress;
}

// Estimates the body size so that the buffer seldom has to grow. For 1000 bytes, base64 gives 1002
// / 3 * 4 + 256 = 1592 and plain data 1256. A negative estimate counts as 0, and the 64-bit
// arithmetic keeps large sizes from overflowing before the cap.
int32_t CTCPHBCIDialog::InitialBodyCapacity(int32_t approxSize, bool base64)
{
    const int64_t n = std::max(approxSize, 0);
    const int64_t capacity = base64 ? (n + 2) / 3 * 4 + 256 : n + 256;
    return static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX));
}

void CTCPHBCIDialog::Connect()
{
    ThrowIfCancelled();
    if (!fStream)
        ThrowACMemFullError();
    fStream->Connect(fBankAddress, UsesHTTPS() ? kHTTPSPort : kTCPPort);
    ThrowIfCancelled();
}

void CTCPHBCIDialog::Disconnect()
{
    // Closes first and checks for the cancel afterwards, so a cancelled dialog still gives up its
    // connection.
    if (fStream)
        fStream->Close();
    ThrowIfCancelled();
}

void CTCPHBCIDialog::Cancel()
{
    CHBCIDialog::Cancel();
    // The dialog's own cancel state is only looked at between steps; the pending code is for a
    // stream that is in the middle of one.
    if (fStream)
        fStream->SetPendingCode(ACErr::kCancelled);
}

void CTCPHBCIDialog::SendNachricht(CHBCINachricht& message)
{
    ThrowIfCancelled();
    if (!fStream)
        ThrowACMemFullError();
    if (UsesHTTPS())
        SendHTTPS(message);
    else
        message.WriteMessage(*fStream);
    ThrowIfCancelled();
}

void CTCPHBCIDialog::SendHTTPS(CHBCINachricht& message)
{
    auto* https = dynamic_cast<CHTTPSStream*>(fStream.get());
    if (https == nullptr)
        ThrowACMemFullError();
    CHBCIJob* job = GetHBCIJob();
    // Without a job the body goes out as base64, and ReceiveHTTPS assumes the same for the answer.
    const bool base64 = job == nullptr || job->UsesBase64();
    TempHBCISecByteBlockStream body(InitialBodyCapacity(message.GetApproxDataSize(), base64), kGrowthStep);
    if (base64) {
        CBase64EncoderStream encoder(body);
        message.WriteMessage(encoder);
        encoder.Finish();
    } else {
        message.WriteMessage(body);
    }

    Log("CTCPHBCIDialog::SendNachricht checking connection");
    // The connection may be gone since the last message, for instance because ReceiveHTTPS
    // disconnected after a header that announced the close.
    if (!https->IsConnected()) {
        Log("!IsConnected -> mustConnect");
        Log("CTCPHBCIDialog::SendNachricht Re-Connect");
        Connect();
    }
    Log("CTCPHBCIDialog::SendNachricht sending nachricht");
    const CStr255_AC contentType = job != nullptr ? job->GetContentType() : CStr255_AC("application/octet-stream");
    // Cleared after any connect, so that from here on the flag speaks only for this request.
    https->ClearSentFlag();
    try {
        body.SetPosition(0);
        https->SendRequest(fBankAddress, CStr255_AC("POST"), contentType, base64, body);
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceNameDialogTCP, __LINE__);
        // One repeat at most: a failure of the second SendRequest goes straight to the caller. The
        // finished body in memory makes the repeat possible, as it only has to be rewound.
        if (!https->IsRetryableFailure(failure.GetError()))
            throw;
        Log("CTCPHBCIDialog::SendNachrichd failed send, retrying");
        Connect();
        https->ClearSentFlag();
        body.SetPosition(0);
        https->SendRequest(fBankAddress, CStr255_AC("POST"), contentType, base64, body);
    }
}

void CTCPHBCIDialog::ReceiveNachricht(CHBCIAntwortNachricht& answer)
{
    ThrowIfCancelled();
    if (!fStream)
        ThrowACMemFullError();
    // Drops the bytes of the previous answer, which would otherwise stay in the receive buffer.
    fStream->SetSize(0);
    if (UsesHTTPS())
        ReceiveHTTPS(answer);
    else
        answer.Read(*fStream);
    ThrowIfCancelled();
}

void CTCPHBCIDialog::ReceiveHTTPS(CHBCIAntwortNachricht& answer)
{
    auto* https = dynamic_cast<CHTTPSStream*>(fStream.get());
    if (https == nullptr)
        ThrowACMemFullError();
    HTTPResponseHeader header;
    const int32_t status = https->ReadFinalResponseHeader(header);
    // An error status is fatal only if the answer does not accept this content type; otherwise the
    // body is read and parsed like any other. Before the throw, a body of known length goes to the
    // protocol and the status text to the user.
    if (status != 0 && !answer.AcceptsHTTPError(header.contentType)) {
        if (header.contentLength > 0)
            https->ReadToProtocol(header.contentLength);
        if (!https->GetStatusText().IsEmpty())
            CHBCICallback::GetInstance().MessageText(https->GetStatusText().Pascal(), true);
        ThrowACError(status);
    }
    CHBCIJob* job = GetHBCIJob();
    const bool base64 = header.base64 || job == nullptr || job->UsesBase64();

    // The declared lengths only limit what is read; what is reserved ahead
    // is capped and the buffer grows with what arrives.
    const int32_t firstChunk = header.chunked ? https->ReadChunkSize() : 0;
    const int32_t declared = header.chunked ? 2 * firstChunk : header.contentLength;
    // A first chunk of 500 bytes reserves 1000, a content length of 1000000 reserves 65536, and a
    // negative one reserves 0.
    TempHBCISecByteBlockStream buffer(std::clamp(declared, 0, kMaxReservedBody), kGrowthStep);
    {
        std::unique_ptr<CBase64DecoderStream> decoder;
        if (base64)
            decoder = std::make_unique<CBase64DecoderStream>(buffer);
        CStream_AC& target = decoder ? static_cast<CStream_AC&>(*decoder) : static_cast<CStream_AC&>(buffer);
        if (header.chunked) {
            // A chunk of size 0 ends the body. The line end behind each chunk's data has to be
            // consumed before the next size can be read.
            for (int32_t size = firstChunk; size > 0; size = https->ReadChunkSize()) {
                CopyPieces(*https, target, size);
                https->ReadLine();
            }
            https->SkipChunkTrailer();
        } else {
            CopyPieces(*https, target, header.contentLength);
        }
        // Has to come before the buffer is rewound and parsed, so that the decoder's last bytes
        // are in it.
        if (decoder)
            decoder->Finish();
    }
    buffer.SetPosition(0);
    answer.Read(buffer);
    if (header.close)
        Disconnect();
}

CHBCIDialog* NewTCPHBCIDialog(CHBCIJob& job, const CStr255_AC& bankAddress)
{
    return new CTCPHBCIDialog(&job, bankAddress);
}
