/*
 * Speaks HTTP/1.1 over the SSL stream: it writes requests, opens a tunnel when the environment
 * names a proxy, and turns response lines into an HTTPResponseHeader and a kernel code. A caller
 * connects, sends the request, reads the final header and then takes the body, by chunks if the
 * header says so. The parsers are free functions that work on one line and do not touch the
 * connection; the stream methods feed them from ReadLine and log the lines in the protocol. The
 * user agent is shared by the whole process and guarded by a mutex.
 */
#include "CHTTPSStream.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

#include "CHBCIProtokollHandler.h"
#include "CHBCICallback.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"

namespace {

std::mutex gUserAgentMutex;
CStr255_AC gUserAgent;

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string Upper(std::string_view text)
{
    // Only a to z are changed, so the result does not depend on the locale and other bytes stay as
    // they are.
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return upper;
}

void Protokoll(std::string_view line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(std::string(line).c_str(), 1, false);
}

void WriteText(CStream_AC& out, std::string_view text) { out.Write(text.data(), static_cast<int32_t>(text.size())); }

const char* EnvironmentValue(const char* lower, const char* upper)
{
    // An empty variable counts as unset, so an empty lower-case one still lets the upper-case one
    // through.
    const char* value = std::getenv(lower);
    if (value == nullptr || *value == '\0')
        value = std::getenv(upper);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

int32_t MapHTTPStatus(int32_t status)
{
    // The ranges below follow one another without gaps, from -32723 for 101 to -32755 for 503, so
    // each known status has its own code: 404 gives -32736 - 4 = -32740. A status outside them,
    // such as 418, ends at the general code. 100 counts as success because ReadFinalResponseHeader
    // reads on after it.
    if (status == 100 || status == 200)
        return 0;
    if (status == 101)
        return -32723;
    if (status >= 201 && status <= 206)
        return -32724 - (status - 201);
    if (status >= 300 && status <= 305)
        return -32730 - (status - 300);
    if (status >= 400 && status <= 415)
        return -32736 - (status - 400);
    if (status >= 500 && status <= 503)
        return -32752 - (status - 500);
    return HTTPErr::kUnexpectedAnswer;
}

void SetHTTPUserAgent(const CStr255_AC& productName, const CStr255_AC& productVersion)
{
    // With "A" and "1" the value is "A/1". If one part is empty the slash stays; only two empty
    // parts give an empty value.
    const bool none = productName.IsEmpty() && productVersion.IsEmpty();
    const std::string value = none ? std::string() : std::string(productName.View()) + "/" + std::string(productVersion.View());
    const std::lock_guard lock(gUserAgentMutex);
    gUserAgent = CStr255_AC(value);
}

CStr255_AC GetHTTPUserAgent()
{
    const std::lock_guard lock(gUserAgentMutex);
    return gUserAgent;
}

std::optional<int32_t> ParseHTTPStatusLine(std::string_view line, HTTPResponseHeader& header, CStr255_AC& statusText)
{
    const std::string upper = Upper(line);
    statusText = CStr255_AC();
    if (!upper.starts_with("HTTP/"))
        return std::nullopt;
    if (upper.compare(5, 3, "1.1") == 0) {
        header.http11 = true;
        header.close = false;
    }
    // "HTTP/1.1 200 OK" leaves "200 OK" from position 9 on as the status text and "200" as the
    // number. The number must be three characters, all of them consumed, so "20" and "2000" give
    // no result.
    const std::string rest = upper.size() > 9 ? upper.substr(9) : std::string();
    statusText = CStr255_AC(rest);
    const std::string number = rest.substr(0, rest.find(' '));
    int32_t status = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), status);
    if (number.size() != 3 || error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    header.isContinue = status == 100;
    return MapHTTPStatus(status);
}

int32_t ParseHTTPHeaderLine(std::string_view line, HTTPResponseHeader& header)
{
    // A line without a colon is skipped, not refused, and so is an unknown name. The names are
    // compared in capitals, so the caller must pass the line upper-cased; values such as the
    // content type are therefore stored in capitals too.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return 0;
    const std::string_view name = line.substr(0, colon);
    // The value is what follows the colon, optional whitespace trimmed.
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (name == "CONTENT-LENGTH") {
        int64_t length = 0;
        // At most ten digits fit easily into 64 bits, so the limit check below sees the true
        // value. The digit test is needed because from_chars alone would take a leading minus and
        // stop quietly at the first foreign character.
        if (value.empty() || value.size() > 10 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return HTTPErr::kUnexpectedAnswer;
        std::from_chars(value.data(), value.data() + value.size(), length);
        if (length > kHTTPMaxLength)
            return HTTPErr::kUnexpectedAnswer;
        header.contentLength = static_cast<int32_t>(length);
    } else if (name == "CONTENT-ENCODING") {
        header.base64 = value == "BASE64";
    } else if (name == "TRANSFER-ENCODING") {
        header.chunked = value == "CHUNKED";
    } else if (name == "CONNECTION") {
        header.close = value == "CLOSE";
    } else if (name == "CONTENT-TYPE") {
        header.contentType = CStr255_AC(value);
    }
    return 0;
}

int32_t ParseHTTPChunkSize(std::string_view line)
{
    // Extensions after a semicolon are dropped: "1A;x=1" is read as 1 * 16 + 10 = 26.
    const std::string_view digits = TrimBlanks(line.substr(0, line.find(';')));
    if (digits.empty())
        return -1;
    int64_t size = 0;
    for (char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        size = size * 16 + digit;
        // Checking after each digit stops a long run of digits before the 64-bit size can
        // overflow.
        if (size > kHTTPMaxLength)
            return -1;
    }
    return static_cast<int32_t>(size);
}

CHTTPSStream::CHTTPSStream(CHTTPSStreamRep* rep) : CSSLStream(rep) {}
CHTTPSStream::~CHTTPSStream() = default;

CHTTPSStream* CHTTPSStream::Create(InternetIdleFunction idle)
{
    return new CHTTPSStream(new CHTTPSStreamRep(std::move(idle)));
}

// Some methods ignore the returned reference and call this just for the check, so a stream with
// the wrong kind of rep throws before it reads or writes.
CHTTPSStream::CHTTPSStreamRep& CHTTPSStream::HTTPSRep() const
{
    auto* rep = dynamic_cast<CHTTPSStreamRep*>(GetStreamRep());
    if (rep == nullptr)
        THROW_AC_ERROR(InternetErr::kWrongRep);
    return *rep;
}

bool CHTTPSStream::GetHTTPSProxy(const CStr255_AC& host, CStr255_AC& proxyHost, int32_t& proxyPort)
{
    proxyHost = CStr255_AC();
    proxyPort = 443;
    const char* setting = EnvironmentValue("https_proxy", "HTTPS_PROXY");
    if (setting == nullptr)
        return false;
    std::string_view proxy = TrimBlanks(setting);
    // The scheme must go before the cut at the slash, or its own "//" would end the text. What
    // remains, such as "u:p@gate:8080/x", then shrinks to "gate:8080".
    if (const std::size_t scheme = proxy.find("://"); scheme != std::string_view::npos)
        proxy.remove_prefix(scheme + 3);
    proxy = proxy.substr(0, proxy.find('/'));
    // Credentials come from the host's store, never from the setting.
    if (const std::size_t at = proxy.rfind('@'); at != std::string_view::npos)
        proxy.remove_prefix(at + 1);
    CStr255_AC path;
    bool numeric = false;
    int32_t port = 443;
    if (ParseURL(CStr255_AC(proxy), false, proxyHost, path, port, numeric) != 0) {
        proxyHost = CStr255_AC();
        return false;
    }
    proxyPort = port;
    if (const char* exceptions = EnvironmentValue("no_proxy", "NO_PROXY")) {
        std::string_view list = exceptions;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view entry = TrimBlanks(list.substr(0, comma));
            // An entry must equal the host as a whole. proxyHost and proxyPort are already filled
            // at this point, so a caller must go by the return value alone.
            if (entry == host.View())
                return false;
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    return true;
}

void CHTTPSStream::WriteRequestHeader(CStream_AC& out, const CStr255_AC& method, const CStr255_AC& contentType,
                                      bool base64, const CStr255_AC& host, const CStr255_AC& path,
                                      bool proxyAuthorization, const CSecureStr255_AC& proxyUser,
                                      const CSecureStr255_AC& proxyPassword, int32_t contentLength)
{
    WriteText(out, method.View());
    WriteText(out, " ");
    WriteText(out, path.IsEmpty() ? std::string_view("/") : path.View());
    WriteText(out, " HTTP/1.1\r\nHost: ");
    WriteText(out, host.View());
    WriteText(out, "\r\nUser-Agent: ");
    WriteText(out, GetHTTPUserAgent().View());
    WriteText(out, "\r\n");
    if (proxyAuthorization) {
        CSecureStr255_AC credentials = proxyUser;
        // User, colon and password together are held to 255 bytes: a user of 20 leaves room for
        // 235, the colon and up to 234 bytes of password. A user of 255 leaves no room even for
        // the colon.
        const std::size_t room = 255 - credentials.Length();
        std::string_view passwordPart = proxyPassword.View();
        HBCISecByteBlock joined;
        joined.AppendBytes(credentials.Chars(), credentials.Length());
        if (room > 0) {
            joined.AppendByte(':');
            joined.AppendBytes(passwordPart.data(), static_cast<uint32_t>(std::min(room - 1, passwordPart.size())));
        }
        TempHBCISecByteBlockStream encoded(0, 512);
        {
            CBase64EncoderStream encoder(encoded);
            encoder.Write(joined.data(), static_cast<int32_t>(joined.size()));
            encoder.Finish();
        }
        WriteText(out, "Proxy-Authorization: Basic ");
        const unsigned char* text = encoded.GetBuffer();
        // Line breaks in the encoded text are left out, because the header value must stay on one
        // line.
        for (int32_t i = 0; i < encoded.GetSize(); ++i)
            if (text[i] != '\n' && text[i] != '\r')
                out.Write(text + i, 1);
        WriteText(out, "\r\n");
    }
    // For other methods, such as GET and CONNECT, contentType, base64 and contentLength have no
    // effect.
    if (method.View() == "POST") {
        WriteText(out, "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent-Type: ");
        WriteText(out, contentType.View());
        WriteText(out, "\r\n");
        if (base64)
            WriteText(out, "Content-Encoding: base64\r\n");
        WriteText(out, "Content-Length: " + std::to_string(contentLength) + "\r\n");
    }
    WriteText(out, "\r\n");
}

void CHTTPSStream::Connect(const CStr255_AC& url, int32_t port)
{
    CHTTPSStreamRep& rep = HTTPSRep();
    CStr255_AC host, path;
    bool numeric = false;
    if (const int32_t code = ParseURL(url, true, host, path, port, numeric); code != 0)
        THROW_AC_ERROR(code);
    CStr255_AC proxyHost;
    int32_t proxyPort = 443;
    if (!GetHTTPSProxy(host, proxyHost, proxyPort)) {
        rep.SetTunnel(false);
        rep.Connect(host, port);
        return;
    }
    // SSL and the trust check follow only after the proxy has accepted the CONNECT request. Both
    // are given the target host, not the proxy, since the certificate must belong to the server
    // behind the tunnel.
    rep.SetTunnel(true);
    CSecureStr255_AC user, password;
    const bool authorize = CHBCICallback::GetInstance().GetInternetPassword(
                               proxyHost, static_cast<int16_t>(proxyPort), kHTTPSProxyProtocolCode, 0, user, password) == 0;
    rep.Connect(proxyHost, proxyPort);
    try {
        {
            TempHBCISecByteBlockStream request(1024, 256);
            const CStr255_AC target(std::string(host.View()) + ":" + std::to_string(port));
            WriteRequestHeader(request, "CONNECT", CStr255_AC(), false, host, target, authorize, user, password, 0);
            // The credentials are wiped as soon as the header holds them, before the write, which
            // may throw.
            user.Wipe();
            password.Wipe();
            Write(request.GetBuffer(), request.GetSize());
        }
        HTTPResponseHeader header;
        if (const int32_t code = ReadFinalResponseHeader(header); code != 0) {
            if (header.contentLength > 0)
                ReadToProtocol(header.contentLength);
            THROW_AC_ERROR(code);
        }
        SetSize(0);
        rep.ConfigureSSL(host);
        rep.WaitForConnect();
        rep.EvaluateServerTrust(host);
    } catch (...) {
        // A stream whose tunnel did not come up must never carry a request
        // in the clear to the proxy.
        rep.Close();
        throw;
    }
}

void CHTTPSStream::SendRequest(const CStr255_AC& url, const CStr255_AC& method, const CStr255_AC& contentType,
                               bool base64, CRandomAccessStream_AC& body)
{
    HTTPSRep();
    CStr255_AC host, path;
    bool numeric = false;
    int32_t port = 443;
    if (const int32_t code = ParseURL(url, true, host, path, port, numeric); code != 0)
        THROW_AC_ERROR(code);
    const int32_t bodySize = body.GetSize();
    TempHBCISecByteBlockStream request(bodySize + 1024, 1024);
    WriteRequestHeader(request, method, contentType, base64, host, path, false, CSecureStr255_AC(), CSecureStr255_AC(),
                       bodySize);
    if (bodySize > 0)
        CopyStreamRange(body, request, 0, bodySize, 1024, nullptr, nullptr);
    // Header and body lie in one buffer and go out in pieces of at most 1024 bytes: 2500 bytes are
    // written as 1024, 1024 and 452.
    const unsigned char* bytes = request.GetBuffer();
    for (int32_t offset = 0; offset < request.GetSize(); offset += 1024)
        Write(bytes + offset, std::min<int32_t>(1024, request.GetSize() - offset));
}

int32_t CHTTPSStream::ReadResponseHeader(HTTPResponseHeader& header)
{
    HTTPSRep();
    // A fresh header keeps fields of an interim response, isContinue above all, out of the next
    // one.
    header = HTTPResponseHeader();
    fStatusText = CStr255_AC();
    CStr255_AC line = ReadLine();
    if (line.IsEmpty())
        return 0;
    Protokoll(line.View());
    const std::optional<int32_t> code = ParseHTTPStatusLine(line.View(), header, fStatusText);
    if (!code)
        return HTTPErr::kUnexpectedAnswer;
    // Every header byte stays in the receive buffer until the caller resets
    // it, so a header without end is cut off.
    for (int32_t lines = 0;; ++lines) {
        // The closing empty line must be among the first kHTTPMaxHeaderLines lines after the
        // status line.
        if (lines == kHTTPMaxHeaderLines)
            return HTTPErr::kUnexpectedAnswer;
        line = ReadLine();
        if (line.IsEmpty())
            break;
        Protokoll(line.View());
        if (const int32_t bad = ParseHTTPHeaderLine(Upper(line.View()), header); bad != 0)
            return bad;
    }
    // The status code is returned only once the header is read to its end, so even with an error
    // status the caller finds the content length filled in; Connect relies on this to log the
    // proxy's error text.
    return *code;
}

int32_t CHTTPSStream::ReadFinalResponseHeader(HTTPResponseHeader& header)
{
    int32_t code = 0;
    // A 100 answer is an interim one without a body, so the next header is read at once and
    // replaces it.
    do {
        code = ReadResponseHeader(header);
    } while (header.isContinue);
    return code;
}

int32_t CHTTPSStream::ReadChunkSize()
{
    HTTPSRep();
    const CStr255_AC line = ReadLine();
    Protokoll(line.View());
    const int32_t size = ParseHTTPChunkSize(line.View());
    if (size < 0)
        THROW_AC_ERROR(HTTPErr::kUnexpectedAnswer);
    return size;
}

void CHTTPSStream::SkipChunkTrailer()
{
    HTTPSRep();
    // Lines after the last chunk are logged but not parsed. The empty line ends the body; left
    // unread, it would stand in front of the next response.
    for (;;) {
        const CStr255_AC line = ReadLine();
        if (line.IsEmpty())
            break;
        Protokoll(line.View());
    }
}
