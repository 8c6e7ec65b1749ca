#include "CHTTPSStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CHBCIProtokollHandler.h"
#include "CHTTPSRequest.h"
#include "NetTestSupport.h"

namespace CHTTPSStream_test {

namespace {

using nettest::Chains;
using nettest::ChildServer;
using nettest::ReadWholeFile;
using nettest::RecordingHost;

int32_t CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CException_AC& failure) {
        return failure.GetError();
    }
    return 0;
}

class HTTPSTest : public nettest::WiredNetTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Chains::Get().Ready()) << "openssl could not make the test chains";
        WiredNetTest::SetUp();
        // The kernel's start put its own host procedure in place.
        FakeHBCIHost::Install(&fHost);
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
        // A kernel started earlier in the process named its product.
        SetHTTPUserAgent(CStr255_AC(), CStr255_AC());
        fHost.acceptCertificates = true;
        fPreviousWriter = CHBCIProtokollHandler::GetInstance().SetWriter(&fLines);
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(true);
    }
    void TearDown() override
    {
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(false);
        CHBCIProtokollHandler::GetInstance().SetWriter(fPreviousWriter);
        ::unsetenv("https_proxy");
        ::unsetenv("no_proxy");
        SetHTTPUserAgent(CStr255_AC(), CStr255_AC());
        WiredNetTest::TearDown();
    }
    // Our scripted server answering every request with `response`.
    std::unique_ptr<ChildServer> Serve(const std::string& response)
    {
        {
            std::ofstream out(fData.File("response"), std::ios::binary);
            out << response;
        }
        auto server = std::make_unique<ChildServer>(
            std::vector<std::string>{"/usr/bin/python3", nettest::SourceFolder() + "/net_test_server.py", "https", "--cert",
                                     Chains::Get().Pem("good"), "--key", Chains::Get().Key("good"), "--response",
                                     fData.File("response"), "--record", fData.File("requests")},
            "PORT ");
        EXPECT_GT(server->Port(), 0);
        return server;
    }
    std::unique_ptr<ChildServer> Proxy(const std::string& auth, int rejectBody)
    {
        std::vector<std::string> args{"/usr/bin/python3", nettest::SourceFolder() + "/net_test_server.py", "proxy",
                                      "--record", fData.File("proxied"), "--reject-body", std::to_string(rejectBody)};
        if (!auth.empty())
            args.insert(args.end(), {"--auth", auth});
        auto proxy = std::make_unique<ChildServer>(args, "PORT ");
        EXPECT_GT(proxy->Port(), 0);
        return proxy;
    }
    static CStr255_AC URL(int port, const std::string& path = "/fints")
    {
        return CStr255_AC("https://localhost:" + std::to_string(port) + path);
    }
    std::string Requests() { return ReadWholeFile(fData.File("requests")); }
    std::string Proxied() { return ReadWholeFile(fData.File("proxied")); }

    RecordingHost fHost;
    hbcitest::ProtokollLineCollector fLines;
    CHBCIProtokollWriter* fPreviousWriter = nullptr;
};

struct ResponseCase {
    const char* name;
    const char* response;
    int32_t code;
    int32_t contentLength;
    bool http11;
    bool close;
    bool chunked;
    const char* statusText;
};

const ResponseCase kResponses[] = {
    {"ContinueThenOk", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, 5, true,
     false, false, "200 OK"},
    {"Http10", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, 2, false, true, false, "200 OK"},
    {"ConnectionClose", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", 0, 2, true, true, false,
     "200 OK"},
    {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", -32740, 0, true, false, false, "404 NOT FOUND"},
    {"MultiStatus", "HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n\r\n", -32721, 0, true, false, false,
     "207 MULTI-STATUS"},
    {"LengthWithoutBlank", "HTTP/1.1 200 OK\r\nContent-Length:123\r\n\r\n", 0, 123, true, false, false, "200 OK"},
    {"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", -32721, 0, true, false, false, "200 OK"},
    {"HugeLength", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296000\r\n\r\n", -32721, 0, true, false, false, "200 OK"},
    {"LengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n", -32721, 0, true, false, false, "200 OK"},
    {"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;ext=x\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
     0, 0, true, false, true, "200 OK"},
    {"NotHttp", "SSH-2.0-whatever\r\n\r\n", -32721, 0, false, true, false, ""},
};

class HTTPSResponseTest : public HTTPSTest, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(HTTPSResponseTest, TheHeaderIsReadAsTheServerSentIt)
{
    const ResponseCase& c = GetParam();
    const auto server = Serve(c.response);
    std::unique_ptr<CHTTPSStream> stream(CHTTPSStream::Create(nullptr));
    stream->Connect(URL(server->Port()), 443);
    TempHBCISecByteBlockStream body(0, 16);
    stream->SendRequest(URL(server->Port()), "GET", "", false, body);
    stream->SetSize(0);
    HTTPResponseHeader header;
    EXPECT_EQ(stream->ReadFinalResponseHeader(header), c.code);
    EXPECT_EQ(stream->GetStatusText().View(), c.statusText);
    if (c.code == 0) {
        EXPECT_EQ(header.contentLength, c.contentLength);
        EXPECT_EQ(header.http11, c.http11);
        EXPECT_EQ(header.close, c.close);
        EXPECT_EQ(header.chunked, c.chunked);
        if (c.chunked) {
            EXPECT_EQ(stream->ReadChunkSize(), 26);
        }
    }
    stream->Close();
}

INSTANTIATE_TEST_SUITE_P(Answers, HTTPSResponseTest, ::testing::ValuesIn(kResponses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HTTPSTest, RequestHeadersAreWrittenByteForByte)
{
    const auto server = Serve("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    std::unique_ptr<CHTTPSStream> stream(CHTTPSStream::Create(nullptr));
    stream->Connect(URL(server->Port()), 443);
    TempHBCISecByteBlockStream empty(0, 16);
    stream->SendRequest(URL(server->Port(), ""), "GET", "text/plain", false, empty);
    HTTPResponseHeader header;
    stream->SetSize(0);
    ASSERT_EQ(stream->ReadFinalResponseHeader(header), 0);
    SetHTTPUserAgent("Zentavo", "2.5");
    TempHBCISecByteBlockStream body("SGFsbG8=", 8, 16);
    stream->SendRequest(URL(server->Port(), "/fints/x"), "POST", "application/octet-stream", true, body);
    stream->SetSize(0);
    ASSERT_EQ(stream->ReadFinalResponseHeader(header), 0);
    stream->Close();
    EXPECT_EQ(Requests(), "GET / HTTP/1.1\r\nHost: localhost\r\nUser-Agent: \r\n\r\n"
                          "POST /fints/x HTTP/1.1\r\nHost: localhost\r\nUser-Agent: Zentavo/2.5\r\n"
                          "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Encoding: base64\r\nContent-Length: 8\r\n\r\nSGFsbG8=");
}

TEST_F(HTTPSTest, ATunnelThroughTheProxyCarriesTheHostsCredentials)
{
    const auto server = Serve("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const auto proxy = Proxy("proxyuser:geheim", 0);
    ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy->Port())).c_str(), 1);
    fHost.proxyUser = "proxyuser";
    fHost.proxyPassword = "geheim";
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), 0);
    EXPECT_EQ(fHost.document, "ok");
    ASSERT_EQ(fHost.passwordQuestions.size(), 1u);
    EXPECT_EQ(fHost.passwordQuestions[0], "127.0.0.1/" + std::to_string(kHTTPSProxyProtocolCode));
    EXPECT_EQ(Proxied(), "CONNECT localhost:" + std::to_string(server->Port()) +
                             " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: \r\n"
                             "Proxy-Authorization: Basic cHJveHl1c2VyOmdlaGVpbQ==\r\n\r\n");
    // The proxy's credentials never reach the protocol.
    for (const std::string& line : fLines.lines)
        EXPECT_EQ(line.find("cHJveHl1c2VyOmdlaGVpbQ"), std::string::npos) << line;
}

TEST_F(HTTPSTest, AProxyRefusalPutsItsBodyIntoTheProtocol)
{
    const auto server = Serve("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const auto proxy = Proxy("proxyuser:geheim", 120);
    ::setenv("https_proxy", ("127.0.0.1:" + std::to_string(proxy->Port())).c_str(), 1);
    std::unique_ptr<CHTTPSStream> stream(CHTTPSStream::Create(nullptr));
    EXPECT_EQ(CodeOf([&] { stream->Connect(URL(server->Port()), 443); }), -32743);
    // Nothing can go to the proxy in the clear afterwards.
    EXPECT_FALSE(stream->IsConnected());
    TempHBCISecByteBlockStream body(0, 16);
    EXPECT_NE(CodeOf([&] { stream->SendRequest(URL(server->Port()), "GET", "", false, body); }), 0);
    std::size_t bodyBytes = 0;
    for (const std::string& line : fLines.lines)
        if (!line.empty() && line.find_first_not_of('x') == std::string::npos)
            bodyBytes += line.size();
    EXPECT_EQ(bodyBytes, 120u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(HTTPSTest, OnlyAnExactExceptionBypassesTheProxy)
{
    const auto server = Serve("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const auto proxy = Proxy("", 0);
    ::setenv("https_proxy", ("127.0.0.1:" + std::to_string(proxy->Port())).c_str(), 1);
    ::setenv("no_proxy", "*.localhost, *, other.example", 1);
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), 0);
    EXPECT_NE(Proxied().find("CONNECT localhost:"), std::string::npos);
    std::filesystem::remove(fData.File("proxied"));
    ::setenv("no_proxy", "other.example, localhost", 1);
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), 0);
    EXPECT_TRUE(Proxied().empty());
    EXPECT_EQ(fHost.document, "ok");
}

TEST_F(HTTPSTest, AGetReportsProgressAndHandsOverTheDocument)
{
    const std::string document(3000, 'd');
    const auto server = Serve("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + document);
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), 0);
    EXPECT_EQ(fHost.document, document);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 0},  {2, 0}, {3, 0},   {3, 34},
                                                               {3, 68}, {3, 100}, {3, 100}, {4, 100}, {5, 100}};
    EXPECT_EQ(fHost.feedback, expected);
}

TEST_F(HTTPSTest, AChunkedGetReportsAllAfterTheFirstPiece)
{
    const auto server = Serve("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), 0);
    EXPECT_EQ(fHost.document, "hello world");
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 0}, {2, 0}, {3, 0}, {3, 100}, {3, 100}, {4, 100}, {5, 100}};
    EXPECT_EQ(fHost.feedback, expected);
}

TEST_F(HTTPSTest, AFailedGetEndsWithKindFiveAtZero)
{
    const auto server = Serve("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), -32740);
    ASSERT_FALSE(fHost.feedback.empty());
    EXPECT_EQ(fHost.feedback.back(), std::make_pair(HTTPSFeedbackKind::kFinished, 0));
}

TEST_F(HTTPSTest, AHugeChunkSizeIsRefusedWithoutALargeAllocation)
{
    const auto server = Serve("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffff\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), -32721);
}

TEST_F(HTTPSTest, AHeaderWithoutEndIsCutOff)
{
    std::string response = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 300; ++i)
        response += "X-Filler: " + std::to_string(i) + "\r\n";
    const auto server = Serve(response + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(HBCIHTTPSGet(URL(server->Port())), -32721);
}

TEST_F(HTTPSTest, ADownloadGoesToAUniquePathAndAFailedOneLeavesNoFile)
{
    const auto good = Serve("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\ncontent");
    const std::string path = fData.File("update.zip");
    testfiles::WriteFile(path, {'o', 'l', 'd'});
    EXPECT_EQ(HBCIHTTPSDownload(URL(good->Port()), path.c_str()), 0);
    ASSERT_NE(fHost.document, path);
    EXPECT_EQ(ReadWholeFile(fHost.document), "content");
    EXPECT_EQ(ReadWholeFile(path), "old");

    const std::string second = fData.File("second.zip");
    fHost.feedbackFailKind = HTTPSFeedbackKind::kDocument;
    fHost.feedbackFailAnswer = 128;
    EXPECT_EQ(HBCIHTTPSDownload(URL(good->Port()), second.c_str()), 128);
    EXPECT_FALSE(std::filesystem::exists(second));
    fHost.feedbackFailKind = 0;

    const auto truncated = Serve("HTTP/1.1 200 OK\r\nContent-Length: 70\r\nConnection: close\r\n\r\nshort");
    EXPECT_EQ(HBCIHTTPSDownload(URL(truncated->Port()), second.c_str()), 301);
    EXPECT_FALSE(std::filesystem::exists(second));
}

} // namespace

}  // namespace CHTTPSStream_test
