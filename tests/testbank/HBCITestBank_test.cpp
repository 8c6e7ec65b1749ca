// The C++ side of the test bank: scripts built with the step builder reach
// the bank as it reads them, its answers carry what the dialog fixes, and
// its deviations come back as test failures. Plain sockets stand in for the
// kernel.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HBCITestBank.h"

namespace {

using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

// A message with its HNHBK size filled in: `body` holds the segments
// between head and end.
std::string Message(const std::string& dialogId, int number, const std::string& body, int endNumber,
                    const std::string& version = "300")
{
    // Everything behind the size element. The message number stands in both the head and the end
    // segment, and endNumber must be one more than the number of the last segment in the body.
    const std::string tail = "+" + version + "+" + dialogId + "+" + std::to_string(number) + "'" + body + "HNHBS:" +
                             std::to_string(endNumber) + ":1+" + std::to_string(number) + "'";
    // The size counts the whole message including its own twelve digits. Their fixed width makes
    // it known beforehand: for DialogEnd("DIALOG-1", 2) the tail has 47 characters, so 10 + 12 +
    // 47 gives "000000000069".
    const std::size_t size = std::string("HNHBK:1:3+").size() + 12 + tail.size();
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012zu", size);
    return "HNHBK:1:3+" + std::string(digits) + tail;
}

// Dialog id "0" because the bank has not given one yet. The body holds segments 2 and 3, so the
// end segment is number 4.
std::string AnonymousInit() { return Message("0", 1, "HKIDN:2:2+280:12030000+9999999999+0+0'HKVVB:3:3+0+0+1+Zentavo+1.0'", 4); }

// The dialog id appears in the head and again in HKEND, and both must be the one the bank gave.
// HKEND alone is segment 2, which makes the end segment number 3.
std::string DialogEnd(const std::string& dialogId, int number, const std::string& version = "300")
{
    return Message(dialogId, number, "HKEND:2:1+" + dialogId + "'", 3, version);
}

// A raw TCP client with a time-out on every read.
class Client {
public:
    explicit Client(int port)
    {
        fFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A bank that stays silent makes Receive return empty after ten seconds instead of hanging
        // the test run.
        timeval timeout{10, 0};
        ::setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is only remembered, so that the test can assert on Connected().
        fConnected = ::connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fFd); }
    // The destructor closes the descriptor; a copy would close it a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fConnected; }
    // A partly sent message counts as failed. MSG_NOSIGNAL turns a connection closed by the bank
    // into a false result, where a SIGPIPE would end the whole test program.
    bool Send(const std::string& bytes) { return ::send(fFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
    // One answer framed by its HNHBK size; empty when the connection ends first.
    std::string Receive()
    {
        std::string data;
        std::size_t size = 0;
        char buffer[4096];
        // TCP may deliver an answer in pieces, so reading goes on until the declared size is known
        // and reached.
        while (size == 0 || data.size() < size) {
            const ssize_t got = ::recv(fFd, buffer, sizeof buffer, 0);
            // Closed, timed out or failed: a partial answer is dropped, so a test never compares
            // half a message.
            if (got <= 0)
                return {};
            data.append(buffer, static_cast<std::size_t>(got));
            // The ten characters "HNHBK:1:3+" and twelve digits must have arrived before the size
            // can be read.
            if (size == 0 && data.size() >= 22)
                size = std::stoul(data.substr(10, 12));
        }
        // Returns all that was read, so it relies on the tests fetching each answer before sending
        // the next request.
        return data;
    }

private:
    int fFd = -1;
    bool fConnected = false;
};

// The value of the first segment `code` of a message at data element `de`
// (no escapes in what these tests read).
std::string Field(const std::string& message, const std::string& code, int de)
{
    const std::size_t start = message.find(code + ":");
    // The marker text shows up in the failed comparison and names the segment that was missing.
    if (start == std::string::npos)
        return "<no " + code + ">";
    const std::string segment = message.substr(start, message.find('\'', start) - start);
    std::size_t at = 0;
    // Each round steps past one plus sign, so 0 is the segment head. In HNHBK, 1 is the size, 2
    // the version, 3 the dialog id, 4 the message number and 5 the reference to the request.
    // Colons do not split, so grouped values come back whole.
    for (int i = 0; i < de; ++i) {
        at = segment.find('+', at);
        if (at == std::string::npos)
            return "<no element>";
        ++at;
    }
    // For the last element find gives npos; the count is then larger than what is left, and substr
    // stops at the end of the segment.
    return segment.substr(at, segment.find('+', at) - at);
}

TEST(HBCITestBank, RunsABuiltScriptOverTCP)
{
    Script script(Transport::kTCP);
    // The HIRMS names the segment it refers to by code. HKVVB arrives as segment 3, so the answer
    // below must carry HIRMS:3:2:3. The colon in the parameter "PUNKT:1" must likewise come back
    // escaped.
    script.AddAnonymousInit("anonymous init", "12030000")
        .Matches("HKVVB:4", "Zen.*")
        .GiveDialogId("DIALOG-1")
        .AnswerSegment("HIRMS:3:2:HKVVB+3920::Zugelassene Verfahren:942")
        .AddReturnCode("3040", "HKVVB", {"PUNKT:1"});
    script.AddDialogEnd("dialog end", 2).OnSameConnection();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    Client client(bank.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(AnonymousInit()));
    const std::string answer = client.Receive();
    EXPECT_EQ(std::stoul(answer.substr(10, 12)), answer.size());
    EXPECT_EQ(Field(answer, "HNHBK", 3), "DIALOG-1");
    // The answer refers to the request by dialog id and message number, and already uses the new
    // id although the request was sent with "0".
    EXPECT_EQ(Field(answer, "HNHBK", 5), "DIALOG-1:1");
    // A HIRMG 0010 where the script gave none; the HIRMS refers to HKVVB.
    EXPECT_NE(answer.find("'HIRMG:2:2+0010::Nachricht entgegengenommen.'HIRMS:3:2:3+3920::Zugelassene Verfahren:942"
                          "+3040::Es liegen weitere Informationen vor.:PUNKT?:1'HNHBS:4:1+1'"),
              std::string::npos)
        << answer;
    ASSERT_TRUE(client.Send(DialogEnd("DIALOG-1", 2)));
    const std::string end = client.Receive();
    EXPECT_NE(end.find("HIRMG:2:2+0010::Nachricht entgegengenommen.+0100::Dialog beendet.'"), std::string::npos) << end;
    EXPECT_EQ(Field(end, "HNHBK", 4), "2");

    // Finish comes first, so that the bank is done before its record is compared byte for byte
    // with what the client sent and received.
    EXPECT_TRUE(bank.Finish().empty());
    EXPECT_EQ(bank.Requests(), (std::vector<std::string>{AnonymousInit(), DialogEnd("DIALOG-1", 2)}));
    EXPECT_EQ(bank.Answers(), (std::vector<std::string>{answer, end}));
}

TEST(HBCITestBank, RunsAScriptFileWithARecordedAnswer)
{
    // The script refers to recorded messages that need not be present in each checkout, so their
    // absence skips the test instead of failing it.
    if (!HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "no recorded messages in " << HBCITestBank::RecordedDataFolder();
    HBCITestBank bank(std::filesystem::path(ZENTAVO_TEST_DATA_DIR) / "testbank/anonymous-dialog-hbci22-tcp.json",
                      Transport::kTCP);
    ASSERT_TRUE(bank.Running());
    Client client(bank.Port());
    const std::string init =
        Message("0", 1, "HKIDN:2:2+280:76052080+9999999999+0+0'HKVVB:3:2+0+0+1+Zentavo+1.0'", 4, "220");
    ASSERT_TRUE(client.Send(init));
    const std::string answer = client.Receive();
    EXPECT_EQ(std::stoul(answer.substr(10, 12)), answer.size());
    EXPECT_EQ(Field(answer, "HNHBK", 2), "220");
    // The recording's text is UTF-8; the bank sends ISO-8859-1.
    EXPECT_NE(answer.find("Europa L\xe4nder"), std::string::npos);
    EXPECT_EQ(Field(answer, "HIBPA", 2), "280:76052080");
    // The dialog id is read from the answer, as the test does not fix it itself.
    ASSERT_TRUE(client.Send(DialogEnd(Field(answer, "HNHBK", 3), 2, "220")));
    EXPECT_FALSE(client.Receive().empty());
    EXPECT_TRUE(bank.Finish().empty()) << ::testing::PrintToString(bank.Finish());
}

TEST(HBCITestBank, ReportsEachDeviation)
{
    Script script(Transport::kTCP);
    // Wrong on purpose: AnonymousInit sends 9999999999 in this element, which produces the first
    // deviation.
    script.Add("init").Segments({"HKIDN", "HKVVB"}).Value("HKIDN:2", "1234567890");
    script.Add("end").Segments({"HKEND"});
    script.Add("never sent");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    Client client(bank.Port());
    ASSERT_TRUE(client.Send(AnonymousInit()));
    // A deviation does not stop the dialog. The bank still answers, and the next request needs the
    // dialog id from this answer.
    const std::string answer = client.Receive();
    ASSERT_FALSE(answer.empty());
    // The right dialog, but the number 3 after 1.
    ASSERT_TRUE(client.Send(DialogEnd(Field(answer, "HNHBK", 3), 3)));
    EXPECT_FALSE(client.Receive().empty());

    const std::vector<std::string> deviations = bank.Finish();
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(deviations.size(), 3u) << ::testing::PrintToString(deviations);
    EXPECT_EQ(deviations[0], "step 0 (init): HKIDN:2 is '9999999999', expected '1234567890'");
    EXPECT_EQ(deviations[1], "step 1 (end): message number 3 in dialog 'TESTBANK0001', expected 2");
    EXPECT_EQ(deviations[2], "step 2 (never sent): no request came for this step");
}

TEST(HBCITestBank, DeviationsLeftUnreadFailTheTest)
{
    // The bank is never asked for its deviations here, so the failure must come at the latest when
    // it is destroyed at the end of the block. The script is built inside the block because the
    // macro's statement cannot use local variables of the test.
    EXPECT_NONFATAL_FAILURE(
        {
            Script script(Transport::kTCP);
            script.Add("init");
            HBCITestBank bank(script);
        },
        "test bank: step 0 (init): no request came for this step");
}

TEST(HBCITestBank, ABankThatCannotStartIsAFailure)
{
    // Demands exactly one non-fatal failure over the bank's whole life, so a missing script must
    // neither abort the test nor be reported twice.
    EXPECT_NONFATAL_FAILURE(
        {
            HBCITestBank bank(std::filesystem::path(ZENTAVO_TEST_DATA_DIR) / "testbank/no-such-script.json",
                              Transport::kTCP);
        },
        "did not finish its report");
}

} // namespace
