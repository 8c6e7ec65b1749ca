#include "CInternetStream.h"

#include <gtest/gtest.h>

#include <string>

#include "CHTTPSStream.h"

namespace CInternetStream_test {

namespace {

struct ParseCase {
    const char* name;
    const char* address;
    bool allowed;
    int32_t result;
    const char* host;
    const char* path;
    int32_t port;
    bool numeric;
};

// The caller's default port is 3000 in every case.
const ParseCase kParseCases[] = {
    {"HostAndPort", "bank.example:3001", false, 0, "bank.example", "", 3001, false},
    {"PlainHost", "bank.example", false, 0, "bank.example", "", 3000, false},
    {"UnbracketedIPv6StaysWhole", "fe80::1", false, 0, "fe80::1", "", 3000, false},
    {"BracketedIPv6WithPort", "[fe80::1]:3001", false, 0, "fe80::1", "", 3001, true},
    {"BracketedIPv6KeepsDefault", "[fe80::1]", false, 0, "fe80::1", "", 3000, true},
    {"BracketWithLoneColonFallsBack", "[fe80::1]:", false, 0, "[fe80::1]:", "", 3000, false},
    {"HttpsWithPath", "https://bank.example/fints/x", true, 0, "bank.example", "/fints/x", 443, false},
    {"HttpsWithPortAndPath", "HTTPS://bank.example:8443/p", true, 0, "bank.example", "/p", 8443, false},
    {"HttpsNotAllowed", "https://bank.example/fints", false, 801, "", "", 3000, false},
    {"PathNotAllowed", "bank.example/fints", false, 801, "", "", 3000, false},
    {"OtherScheme", "http://bank.example/", true, 801, "", "", 3000, false},
    {"HostBeginningWithHttps", "httpsbank.example", true, 801, "", "", 3000, false},
    {"IPv4WithBlanks", "  192.168.1.2  ", false, 0, "192.168.1.2", "", 3000, true},
    {"OnlyBlanks", "   ", false, 801, "", "", 3000, false},
    {"Empty", "", false, 801, "", "", 3000, false},
    {"PortNotANumber", "bank.example:abc", false, 801, "", "", 3000, false},
    {"PortOutOfRange", "bank.example:70000", false, 801, "", "", 3000, false},
    {"EmptyPort", "bank.example:", false, 801, "", "", 3000, false},
};

class ParseURLTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseURLTest, SplitsAsDocumented)
{
    const ParseCase& c = GetParam();
    CStr255_AC host, path;
    int32_t port = 3000;
    bool numeric = false;
    ASSERT_EQ(ParseURL(CStr255_AC(c.address), c.allowed, host, path, port, numeric), c.result);
    if (c.result != 0)
        return;
    EXPECT_EQ(host.View(), c.host);
    EXPECT_EQ(path.View(), c.path);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(numeric, c.numeric);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ParseURLTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SameCase {
    const char* name;
    const char* first;
    const char* second;
    bool https;
    bool same;
};

const SameCase kSameCases[] = {
    {"CaseAndRootPath", "https://Bank.Example", "https://bank.example/", true, true},
    {"DifferentPorts", "https://bank.example:8443/", "https://bank.example/", true, false},
    {"DifferentPaths", "https://bank.example/a", "https://bank.example/b", true, false},
    {"EqualTexts", "anything at all", "anything at all", false, true},
    {"TcpDefaultPort", "bank.example:3000", "BANK.example", false, true},
    {"TcpRefusesScheme", "https://bank.example", "bank.example:443", false, false},
};

class IsSameServerURLTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(IsSameServerURLTest, ComparesAddresses)
{
    const SameCase& c = GetParam();
    EXPECT_EQ(IsSameServerURL(CStr255_AC(c.first), CStr255_AC(c.second), c.https), c.same);
}

INSTANTIATE_TEST_SUITE_P(Addresses, IsSameServerURLTest, ::testing::ValuesIn(kSameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- HTTP answers ---

TEST(HTTPStatusTest, MapsTheTable)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {100, 0},       {101, -32723},  {102, -32721},  {200, 0},       {201, -32724}, {206, -32729},
        {207, -32721},  {300, -32730},  {305, -32735},  {306, -32721},  {400, -32736}, {404, -32740},
        {407, -32743},  {415, -32751},  {416, -32721},  {500, -32752},  {503, -32755}, {504, -32721},
    };
    for (const auto& [status, code] : cases)
        EXPECT_EQ(MapHTTPStatus(status), code) << status;
}

struct StatusLineCase {
    const char* name;
    const char* line;
    bool wellFormed;
    int32_t code;
    bool http11;
    bool close;
    const char* statusText;
};

const StatusLineCase kStatusLines[] = {
    {"Ok11", "HTTP/1.1 200 OK", true, 0, true, false, "200 OK"},
    {"Http10Closes", "HTTP/1.0 200 OK", true, 0, false, true, "200 OK"},
    {"NotFound", "HTTP/1.1 404 Not Found", true, -32740, true, false, "404 NOT FOUND"},
    {"MultiStatus", "HTTP/1.1 207 Multi", true, -32721, true, false, "207 MULTI"},
    {"NotHttp", "ICY 200 OK", false, 0, false, true, ""},
    {"NoStatus", "HTTP/1.1 ", false, 0, true, false, ""},
    {"StatusNotANumber", "HTTP/1.1 2x0 OK", false, 0, true, false, "2X0 OK"},
};

class StatusLineTest : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLineTest, ParsesTheFirstLine)
{
    const StatusLineCase& c = GetParam();
    HTTPResponseHeader header;
    CStr255_AC statusText;
    const auto code = ParseHTTPStatusLine(c.line, header, statusText);
    ASSERT_EQ(code.has_value(), c.wellFormed);
    if (c.wellFormed) {
        EXPECT_EQ(*code, c.code);
    }
    EXPECT_EQ(header.http11, c.http11);
    EXPECT_EQ(header.close, c.close);
    EXPECT_EQ(statusText.View(), c.statusText);
}

INSTANTIATE_TEST_SUITE_P(Lines, StatusLineTest, ::testing::ValuesIn(kStatusLines),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeaderLineCase {
    const char* name;
    const char* line; // upper-cased, as the stream hands it over
    int32_t result;
    int32_t contentLength;
    bool chunked;
    bool close;
    bool base64;
};

const HeaderLineCase kHeaderLines[] = {
    {"LengthWithBlank", "CONTENT-LENGTH: 123", 0, 123, false, true, false},
    {"LengthWithoutBlank", "CONTENT-LENGTH:123", 0, 123, false, true, false},
    {"LengthWithTabs", "CONTENT-LENGTH:\t 77 \t", 0, 77, false, true, false},
    {"NegativeLength", "CONTENT-LENGTH: -5", -32721, 0, false, true, false},
    {"HugeLength", "CONTENT-LENGTH: 99999999999", -32721, 0, false, true, false},
    {"AboveKernelMaximum", "CONTENT-LENGTH: 67108865", -32721, 0, false, true, false},
    {"AtKernelMaximum", "CONTENT-LENGTH: 67108864", 0, 67108864, false, true, false},
    {"LengthNotANumber", "CONTENT-LENGTH: 12AB", -32721, 0, false, true, false},
    {"EmptyLength", "CONTENT-LENGTH:", -32721, 0, false, true, false},
    {"Chunked", "TRANSFER-ENCODING: CHUNKED", 0, 0, true, true, false},
    {"OtherEncoding", "TRANSFER-ENCODING: GZIP, CHUNKED", 0, 0, false, true, false},
    {"Base64", "CONTENT-ENCODING:BASE64", 0, 0, false, true, true},
    {"KeepAlive", "CONNECTION: KEEP-ALIVE", 0, 0, false, false, false},
    {"Close", "CONNECTION: CLOSE", 0, 0, false, true, false},
    {"Unknown", "X-SOMETHING: 1", 0, 0, false, true, false},
};

class HeaderLineTest : public ::testing::TestWithParam<HeaderLineCase> {};

TEST_P(HeaderLineTest, TakesTheTrimmedValue)
{
    const HeaderLineCase& c = GetParam();
    HTTPResponseHeader header;
    ASSERT_EQ(ParseHTTPHeaderLine(c.line, header), c.result);
    if (c.result != 0)
        return;
    EXPECT_EQ(header.contentLength, c.contentLength);
    EXPECT_EQ(header.chunked, c.chunked);
    EXPECT_EQ(header.close, c.close);
    EXPECT_EQ(header.base64, c.base64);
}

INSTANTIATE_TEST_SUITE_P(Lines, HeaderLineTest, ::testing::ValuesIn(kHeaderLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkSizeTest, ReadsHexadecimalSizes)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"1a;ext=1", 26}, {"1A", 26}, {"0", 0}, {" ff ", 255}, {"4000000", 67108864},
        {"4000001", -1},  {"ffffffffffffffffffff", -1}, {"", -1}, {";ext", -1}, {"-1", -1}, {"zz", -1},
    };
    for (const auto& [line, size] : cases)
        EXPECT_EQ(ParseHTTPChunkSize(line), size) << line;
}

} // namespace

}  // namespace CInternetStream_test
