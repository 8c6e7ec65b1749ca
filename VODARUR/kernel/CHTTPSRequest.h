// The application's HTTPS GET requests (the check for a newer program and
// its download): one request on the calling thread over the HTTPS stream,
// with its proxy and trust handling, progress reported through the
// transport callback and the document handed over before the entry returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CHTTPSStream.h"
#include "CStr255_AC.h"
#include "HBCISecByteBlockStream.h"

// Progress kinds of a request.
namespace HTTPSFeedbackKind {
inline constexpr int32_t kConnecting = 1;
inline constexpr int32_t kConnected = 2;
inline constexpr int32_t kReceiving = 3;
inline constexpr int32_t kDocument = 4;
inline constexpr int32_t kFinished = 5;
} // namespace HTTPSFeedbackKind

class CHTTPSRequest {
public:
    explicit CHTTPSRequest(const CStr255_AC& url);
    virtual ~CHTTPSRequest();
    CHTTPSRequest(const CHTTPSRequest&) = delete;
    CHTTPSRequest& operator=(const CHTTPSRequest&) = delete;

    // With a path the body goes to a new file there (a unique name when the
    // path is taken), written only once the whole body has arrived.
    void SetDownloadPath(const std::string& path);
    // The whole request; throws the failure's code after reporting kind 5
    // with 0. Always reports kind 5.
    void Run();

private:
    void Exchange();
    void ReceiveResponse();
    void CopyBody(int32_t count, CRandomAccessStream_AC& target);
    void ProgressStep(int32_t count);
    void Deliver();

    CStr255_AC fURL;
    CStr255_AC fMethod{"GET"};
    bool fBase64 = false;
    CStr255_AC fContentType{"application/x-www-form-urlencoded"};
    TempHBCISecByteBlockStream fBody{0, 512};
    std::unique_ptr<CHTTPSStream> fConnection;
    std::unique_ptr<TempHBCISecByteBlockStream> fResult;
    bool fToFile = false;
    std::string fFilePath;
    int32_t fExpectedLength = 0;
    int32_t fReceivedTotal = 0;
    int32_t fLastPercent = 0;
};

extern "C" {
// 0 or a kernel code; the document reaches the host through the transport
// callback's document notice before the call returns.
int32_t HBCIHTTPSGet(const unsigned char* url);
// As HBCIHTTPSGet; the body goes to a new file at `filePath` (made unique
// when taken) and the notice carries the final path. A failed download
// leaves no file behind.
int32_t HBCIHTTPSDownload(const unsigned char* url, const char* filePath);
}
