/*
 * Runs one HTTPS request from connecting to delivery on the calling thread. The C entries at the
 * end build a CHTTPSRequest inside GuardKernelEntry and call Run, which wraps Exchange: connect,
 * send, receive into fResult, deliver, close. The body is collected in memory first, so a broken
 * transfer hands over no partial document or file. A non-zero answer to a notice is thrown as the
 * error code and ends the request, except for the finishing notice after a failure, whose answer
 * is ignored.
 */
#include "CHTTPSRequest.h"

#include <cerrno>
#include <cmath>

#include "CFile_AC.h"
#include "CHBCICallback.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "files/SafeFile.h"

namespace {

constexpr int32_t kPiece = 1024;
// Readers start small and grow with what arrives; a length from the peer is
// only a hint.
constexpr int32_t kResultStart = 65536;

int32_t Report(int32_t kind, const CStr255_AC& url, int32_t percent)
{
    return CHBCICallback::GetInstance().HTTPSRequestFeedback(kind, url, percent, 0, nullptr);
}

} // namespace

CHTTPSRequest::CHTTPSRequest(const CStr255_AC& url)
    : fURL(url), fConnection(CHTTPSStream::Create([] { return CHBCICallback::GetInstance().CheckCancel(); }))
{
}

CHTTPSRequest::~CHTTPSRequest() = default;

void CHTTPSRequest::SetDownloadPath(const std::string& path)
{
    fToFile = true;
    fFilePath = path;
}

void CHTTPSRequest::Run()
{
    try {
        Exchange();
    } catch (...) {
        // A failure while closing is swallowed so that the throw below still passes on the error
        // that ended the exchange.
        try {
            fConnection->Close();
        } catch (...) {
        }
        Report(HTTPSFeedbackKind::kFinished, fURL, 0);
        throw;
    }
    if (const int32_t answer = Report(HTTPSFeedbackKind::kFinished, fURL, 100); answer != 0)
        THROW_AC_ERROR(answer);
}

void CHTTPSRequest::Exchange()
{
    if (const int32_t answer = Report(HTTPSFeedbackKind::kConnecting, fURL, 0); answer != 0)
        THROW_AC_ERROR(answer);
    fConnection->Connect(fURL, 443);
    if (const int32_t answer = Report(HTTPSFeedbackKind::kConnected, fURL, 0); answer != 0)
        THROW_AC_ERROR(answer);
    fConnection->ClearSentFlag();
    try {
        fConnection->SendRequest(fURL, fMethod, fContentType, fBase64, fBody);
    } catch (const CException_AC& failure) {
        // Only a failed send is repeated, and only once: an error in the second attempt or in the
        // response goes straight to Run. SendRequest builds the request anew from fBody, so
        // nothing of the first attempt's buffer is reused.
        if (!fConnection->IsRetryableFailure(failure.GetError()))
            throw;
        fConnection->Connect(fURL, 443);
        fConnection->ClearSentFlag();
        fConnection->SendRequest(fURL, fMethod, fContentType, fBase64, fBody);
    }
    ReceiveResponse();
    fConnection->Close();
}

void CHTTPSRequest::ProgressStep(int32_t count)
{
    fReceivedTotal += count;
    // With 5000 bytes expected, the first 1024 give 20.48 and are reported as 20. When the
    // expected length is 0, the first piece already reports 100 and later pieces stay silent
    // because the percentage no longer changes. The factor 100.0 makes the product a double, so it
    // cannot overflow 32 bits.
    const int32_t percent =
        fExpectedLength > 0 ? static_cast<int32_t>(std::floor(fReceivedTotal * 100.0 / fExpectedLength)) : 100;
    if (percent == fLastPercent)
        return;
    fLastPercent = percent;
    if (const int32_t answer = Report(HTTPSFeedbackKind::kReceiving, fURL, percent); answer != 0)
        THROW_AC_ERROR(answer);
}

void CHTTPSRequest::CopyBody(int32_t count, CRandomAccessStream_AC& target)
{
    unsigned char piece[kPiece];
    while (count > 0) {
        const int32_t n = std::min(count, kPiece);
        fConnection->Read(piece, n);
        target.Write(piece, n);
        count -= n;
        ProgressStep(n);
    }
}

void CHTTPSRequest::ReceiveResponse()
{
    fConnection->SetSize(0);
    HTTPResponseHeader header;
    // An error status throws here, before the body is read, so Deliver is not reached and no file
    // is created.
    if (const int32_t code = fConnection->ReadFinalResponseHeader(header); code != 0)
        THROW_AC_ERROR(code);
    fReceivedTotal = 0;
    fExpectedLength = header.contentLength;
    fLastPercent = 0;
    if (const int32_t answer = Report(HTTPSFeedbackKind::kReceiving, fURL, 0); answer != 0)
        THROW_AC_ERROR(answer);

    // The start size is held between kPiece and kResultStart: a length of 300 gives 1024, 5000
    // gives 5000 and 1000000 gives 65536.
    fResult = std::make_unique<TempHBCISecByteBlockStream>(
        std::min(kResultStart, std::max(header.contentLength, kPiece)), kPiece);
    std::unique_ptr<CBase64DecoderStream> decoder;
    if (header.base64)
        decoder = std::make_unique<CBase64DecoderStream>(*fResult);
    CRandomAccessStream_AC& target = decoder ? static_cast<CRandomAccessStream_AC&>(*decoder) : *fResult;
    if (header.chunked) {
        int64_t total = 0;
        for (int32_t size = fConnection->ReadChunkSize(); size != 0; size = fConnection->ReadChunkSize()) {
            // ReadChunkSize limits a single chunk, this sum the whole body. It is 64 bits wide, so
            // adding a chunk cannot wrap before the check.
            total += size;
            if (total > kHTTPMaxLength)
                THROW_AC_ERROR(HTTPErr::kUnexpectedAnswer);
            CopyBody(size, target);
            // Reads away the line break that closes the chunk's data; otherwise the next
            // ReadChunkSize would meet an empty line and throw.
            fConnection->ReadLine();
        }
        fConnection->SkipChunkTrailer();
    } else {
        CopyBody(header.contentLength, target);
    }
    // The decoder writes into fResult, so it is finished and destroyed before the result is
    // rewound and its size is used.
    if (decoder)
        decoder->Finish();
    decoder.reset();
    fResult->SetPosition(0);
    if (const int32_t answer = Report(HTTPSFeedbackKind::kReceiving, fURL, 100); answer != 0)
        THROW_AC_ERROR(answer);
    if (header.close)
        fConnection->Close();
    Deliver();
}

void CHTTPSRequest::Deliver()
{
    CHBCICallback& callback = CHBCICallback::GetInstance();
    if (!fToFile) {
        const int32_t size = fResult->GetSize();
        if (const int32_t answer = callback.HTTPSRequestFeedbackData(fURL, size, size > 0 ? fResult->GetBuffer() : nullptr);
            answer != 0)
            THROW_AC_ERROR(answer);
        return;
    }
    // The file appears whole or not at all; a name another writer takes
    // meanwhile sends us to the next unique one.
    std::string path = fFilePath;
    // Starting with EEXIST lets the first round run. Any other result ends the loop; after 100
    // taken names EEXIST itself is mapped and thrown.
    int result = EEXIST;
    for (int attempt = 0; attempt < 100 && result == EEXIST; ++attempt) {
        CFile_AC::MakeUniquePathName(path);
        result = files::CreateFileOnce(path, fResult->GetSize() > 0 ? fResult->GetBuffer() : nullptr,
                                       static_cast<size_t>(fResult->GetSize()));
    }
    if (result != 0)
        THROW_AC_ERROR(MapErrnoToError(result));
    const int32_t answer = callback.HTTPSRequestFeedbackData(fURL, static_cast<int32_t>(path.size()), path.c_str());
    if (answer != 0) {
        // The host refused the download: it leaves nothing behind either.
        CFile_AC(path).Delete();
        THROW_AC_ERROR(answer);
    }
}

extern "C" int32_t HBCIHTTPSGet(const unsigned char* url)
{
    return GuardKernelEntry("HBCIHTTPSGet", [&] {
        if (url == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        CHTTPSRequest request(url);
        request.Run();
    });
}

extern "C" int32_t HBCIHTTPSDownload(const unsigned char* url, const char* filePath)
{
    return GuardKernelEntry("HBCIHTTPSDownload", [&] {
        if (url == nullptr || filePath == nullptr || *filePath == '\0')
            THROW_AC_ERROR(ACErr::kMemFull);
        CHTTPSRequest request(url);
        request.SetDownloadPath(filePath);
        request.Run();
    });
}
