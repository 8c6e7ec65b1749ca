// HTTP/1.1 over the TLS stream: the bank dialog sends its messages as POST
// bodies and the application's GET requests use it too. The stream opens a
// tunnel through an HTTPS proxy with CONNECT where the environment names
// one, writes request headers byte for byte, parses response headers, maps
// the status to a kernel code and reads chunk sizes and trailers.
//
// Lengths that the peer sends (Content-Length, chunk sizes) never size a
// buffer on their own: they must be non-negative numbers below
// kHTTPMaxLength, else the answer is -32721.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "CSSLStream.h"

namespace HTTPErr {
inline constexpr int32_t kUnexpectedAnswer = -32721;
inline constexpr int32_t kNotFound = -32740;
inline constexpr int32_t kProxyAuthenticationRequired = -32743;
} // namespace HTTPErr

// The protocol code of an HTTPS proxy in credential questions ("htsx").
inline constexpr int32_t kHTTPSProxyProtocolCode = 0x68747378;

// The largest body or chunk the kernel accepts: far above any bank answer
// or program download.
inline constexpr int32_t kHTTPMaxLength = 64 * 1024 * 1024;
// Header lines of one response beyond the status line.
inline constexpr int32_t kHTTPMaxHeaderLines = 256;

// The kernel code of an HTTP status (0 for 100 and 200).
int32_t MapHTTPStatus(int32_t status);

// The User-Agent value: name + "/" + version, at most 255 characters; empty
// until the kernel sets it, and again when both are empty.
void SetHTTPUserAgent(const CStr255_AC& productName, const CStr255_AC& productVersion);
CStr255_AC GetHTTPUserAgent();

// The header of one response.
struct HTTPResponseHeader {
    bool base64 = false;
    bool chunked = false;
    int32_t contentLength = 0;
    bool http11 = false;
    bool close = true;
    bool isContinue = false;
    CStr255_AC contentType;
};

// Parses one header line (upper-cased, without line end) into `header`;
// answers 0 or -32721 for a value that is not acceptable (a Content-Length
// that is not a decimal number from 0 to kHTTPMaxLength).
int32_t ParseHTTPHeaderLine(std::string_view line, HTTPResponseHeader& header);
// Parses a status line: the mapped status code, and the status text
// (upper-cased, from the status code on); nothing when the line does not
// begin with "HTTP/" or carries no three-digit status.
std::optional<int32_t> ParseHTTPStatusLine(std::string_view line, HTTPResponseHeader& header, CStr255_AC& statusText);
// The size of a chunk-size line: hexadecimal digits up to an optional ";"
// and extensions, blanks around them allowed; -1 for anything else or a
// size above kHTTPMaxLength.
int32_t ParseHTTPChunkSize(std::string_view line);

class CHTTPSStream : public CSSLStream {
public:
    class CHTTPSStreamRep : public CSSLStream::CSSLStreamRep {
    public:
        using CSSLStreamRep::CSSLStreamRep;
    };

    static CHTTPSStream* Create(InternetIdleFunction idle);
    ~CHTTPSStream() override;

    // The URL may carry "https://" and a path; `port` is the default.
    void Connect(const CStr255_AC& url, int32_t port) override;

    // Whether requests to `host` go through the proxy of `https_proxy`
    // (or HTTPS_PROXY); an exact entry of `no_proxy` (or NO_PROXY) exempts
    // the host, wildcards do not.
    virtual bool GetHTTPSProxy(const CStr255_AC& host, CStr255_AC& proxyHost, int32_t& proxyPort);
    virtual void WriteRequestHeader(CStream_AC& out, const CStr255_AC& method, const CStr255_AC& contentType,
                                    bool base64, const CStr255_AC& host, const CStr255_AC& path,
                                    bool proxyAuthorization, const CSecureStr255_AC& proxyUser,
                                    const CSecureStr255_AC& proxyPassword, int32_t contentLength);
    virtual void SendRequest(const CStr255_AC& url, const CStr255_AC& method, const CStr255_AC& contentType,
                             bool base64, CRandomAccessStream_AC& body);
    virtual int32_t ReadResponseHeader(HTTPResponseHeader& header);
    // Reads headers while they say continue (100); the last one's code.
    virtual int32_t ReadFinalResponseHeader(HTTPResponseHeader& header);
    // Throws -32721 for a line that is not a chunk size.
    virtual int32_t ReadChunkSize();
    virtual void SkipChunkTrailer();

    const CStr255_AC& GetStatusText() const { return fStatusText; }

protected:
    explicit CHTTPSStream(CHTTPSStreamRep* rep);
    CHTTPSStreamRep& HTTPSRep() const;

private:
    CStr255_AC fStatusText;
};
