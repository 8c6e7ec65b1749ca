/*
 * Drives CTCPEndpointStream over real loopback sockets: connecting, reading by position and by
 * line, ending waits early and deciding whether a send may be repeated. A LoopbackServer runs each
 * test's script on its own thread while the stream works on the test thread, and CodeOf turns a
 * thrown failure into a number. The scripts use the test's locals by reference, so those are
 * declared before the server, whose destructor joins the thread. Where a script waits for a done
 * flag, the test must set it before leaving, or that join never returns.
 */
#include "CTCPEndpointStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace CTCPEndpointStream_test {

namespace {

// A one-connection loopback server: accepts, runs `serve` on the socket,
// then closes it.
class LoopbackServer {
public:
    // Listens before the thread starts, so a client can connect as soon as the constructor
    // returns, even if accept has not been reached yet.
    explicit LoopbackServer(std::function<void(int)> serve)
    {
        fListener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname reads it back
        // below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fListener, 4);
        socklen_t size = sizeof address;
        ::getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &size);
        fPort = ntohs(address.sin_port);
        // The thread keeps a copy of serve but uses the object through this, so the server must
        // stay in place until the join.
        fThread = std::thread([this, serve] {
            const int connection = ::accept(fListener, nullptr, nullptr);
            if (connection >= 0) {
                serve(connection);
                ::close(connection);
            }
        });
    }
    // Shutting the listener down wakes an accept that no client ever reached; without that the
    // join would hang. A script still running is waited for.
    ~LoopbackServer()
    {
        ::shutdown(fListener, SHUT_RDWR);
        ::close(fListener);
        fThread.join();
    }
    int32_t Port() const { return fPort; }
    CStr255_AC Address() const { return CStr255_AC("127.0.0.1:" + std::to_string(fPort)); }

private:
    int fListener = -1;
    int32_t fPort = 0;
    std::thread fThread;
};

// Loops because send may take only part of the bytes. An error ends it silently, and the reading
// side notices the missing data.
void SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// 0 means that nothing was thrown, so no tested failure may have the code 0. Exceptions other than
// CException_AC pass through.
int32_t CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CException_AC& failure) {
        return failure.GetError();
    }
    return 0;
}

// Repeats 'a' to 'w' with a period of 23, so that most shifted or repeated blocks show up in a
// comparison. Index 22 is 'w', 23 is 'a' again, and 20000 is 'n', since 20000 % 23 is 13.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

TEST(CTCPEndpointStreamTest, ALargeArrivalIsReadInPiecesAndCanBeReadAgain)
{
    const std::string payload = Pattern(40000);
    std::atomic<bool> done{false};
    LoopbackServer server([&](int fd) {
        SendAll(fd, payload);
        // Holds the connection open, so the reads and the IsConnected check do not meet a closed
        // peer.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create(nullptr));
    stream->Connect(server.Address(), 3000);
    ASSERT_TRUE(stream->IsConnected());
    std::string first(10, '\0');
    stream->Read(first.data(), 10);
    EXPECT_EQ(first, payload.substr(0, 10));
    std::string rest(39990, '\0');
    stream->Read(rest.data(), 39990);
    EXPECT_EQ(rest, payload.substr(10));
    // Received bytes stay at their positions: a range can be read again.
    stream->SetPosition(20000);
    std::string again(100, '\0');
    stream->Read(again.data(), 100);
    EXPECT_EQ(again, payload.substr(20000, 100));
    // The position is now 20100, but the size still counts everything received.
    EXPECT_EQ(stream->GetSize(), 40000);
    done = true;
    stream->Close();
    EXPECT_FALSE(stream->IsConnected());
}

TEST(CTCPEndpointStreamTest, AReadLargerThanTheBufferStepIsFilledPieceByPiece)
{
    // Sent in uneven pieces, so reads end inside the data and beyond it.
    const std::string payload = Pattern(200000);
    LoopbackServer server([&](int fd) {
        // 200000 bytes make 28 pieces of 7001 and a last one of 3972, which substr shortens by
        // itself. The first read of 150000 ends 2979 bytes into the 22nd piece.
        for (std::size_t at = 0; at < payload.size(); at += 7001) {
            SendAll(fd, payload.substr(at, 7001));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create(nullptr));
    stream->Connect(server.Address(), 3000);
    std::string first(150000, '\0');
    stream->Read(first.data(), 150000);
    EXPECT_EQ(first, payload.substr(0, 150000));
    std::string rest(50000, '\0');
    stream->Read(rest.data(), 50000);
    EXPECT_EQ(rest, payload.substr(150000));
    EXPECT_EQ(stream->GetPosition(), 200000);
}

TEST(CTCPEndpointStreamTest, APeerThatClosesEndsAWaitingReadWith301)
{
    LoopbackServer server([](int fd) {
        SendAll(fd, "abc");
        // Keeps the connection open for a while, so the read has its three bytes and is waiting
        // for seven more when the close comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create(nullptr));
    stream->Connect(server.Address(), 3000);
    char buffer[10];
    // A read that cannot be filled throws instead of returning the three bytes it got.
    EXPECT_EQ(CodeOf([&] { stream->Read(buffer, 10); }), 301);
}

TEST(CTCPEndpointStreamTest, APendingCodeFromAnotherThreadEndsTheWaitOnceAndIsCleared)
{
    std::atomic<bool> done{false};
    LoopbackServer server([&](int fd) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SendAll(fd, "late");
    });
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create(nullptr));
    stream->Connect(server.Address(), 3000);
    std::thread canceller([&] {
        // Gives the read below time to start waiting, so the code arrives in the middle of the
        // wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stream->SetPendingCode(400);
    });
    char buffer[4];
    EXPECT_EQ(CodeOf([&] { stream->Read(buffer, 4); }), 400);
    canceller.join();
    // The next wait starts without the code and gets the bytes.
    done = true;
    // A code left standing would end this read with 400 as well.
    EXPECT_EQ(CodeOf([&] { stream->Read(buffer, 4); }), 0);
    EXPECT_EQ(std::string(buffer, 4), "late");
}

TEST(CTCPEndpointStreamTest, TheIdleFunctionsAnswerEndsAWait)
{
    std::atomic<bool> done{false};
    LoopbackServer server([&](int) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    int calls = 0;
    // The first two calls give 0 and the wait goes on; the third gives 4711, which becomes the
    // code of the failure. The server sends nothing, so no data can end the read first.
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create([&] { return ++calls >= 3 ? 4711 : 0; }));
    stream->Connect(server.Address(), 3000);
    char buffer[1];
    EXPECT_EQ(CodeOf([&] { stream->Read(buffer, 1); }), 4711);
    done = true;
}

TEST(CTCPEndpointStreamTest, AResendIsAllowedOnlyBeforeAnythingWasWritten)
{
    std::string received;
    LoopbackServer server([&](int fd) {
        char buffer[16];
        // Keeps the connection open until the stream writes or closes.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.assign(buffer, static_cast<std::size_t>(n));
    });
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create(nullptr));
    stream->Connect(server.Address(), 3000);
    stream->ClearSentFlag();
    EXPECT_TRUE(stream->IsRetryableFailure(818));
    EXPECT_TRUE(stream->IsRetryableFailure(517));
    // 301 is not retryable even with nothing sent, so both the code and the sent flag decide.
    EXPECT_FALSE(stream->IsRetryableFailure(301));
    stream->Write("hello", 5);
    EXPECT_TRUE(stream->WasSent());
    EXPECT_FALSE(stream->IsRetryableFailure(818));
    // Clearing the flag starts a new message: 818 may be retried again, although bytes went out
    // earlier on this connection.
    stream->ClearSentFlag();
    EXPECT_TRUE(stream->IsRetryableFailure(818));
    stream->Close();
}

TEST(CTCPEndpointStreamTest, LinesDropCarriageReturnsAndBytesBeyond255)
{
    const std::string longLine(300, 'x');
    LoopbackServer server([&](int fd) { SendAll(fd, "first\r\n" + longLine + "\nlast\n"); });
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create(nullptr));
    stream->Connect(server.Address(), 3000);
    EXPECT_EQ(stream->ReadLine().View(), "first");
    // The 45 bytes over the limit are dropped, not handed out as a line of their own, so the next
    // call gives "last".
    EXPECT_EQ(stream->ReadLine().View(), std::string(255, 'x'));
    EXPECT_EQ(stream->ReadLine().View(), "last");
}

TEST(CTCPEndpointStreamTest, ACancelEndsAConnectThatHangs)
{
    // A listener that never accepts, its queue filled: further connection
    // attempts get no answer and wait.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a blocking connect would hang the test itself once the queue is
        // full.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    int calls = 0;
    // Answers 0 four times and 400 on the fifth call, so the connect has to call it repeatedly
    // while it waits.
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create([&] { return ++calls >= 5 ? 400 : 0; }));
    EXPECT_EQ(CodeOf([&] { stream->Connect(CStr255_AC("127.0.0.1:" + std::to_string(ntohs(address.sin_port))), 3000); }),
              400);
    EXPECT_FALSE(stream->IsConnected());
    for (int filler : fillers)
        ::close(filler);
    ::close(listener);
}

TEST(CTCPEndpointStreamTest, ConnectFailuresHaveTheirCodes)
{
    // A port nobody listens on: bind one and close it again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    std::unique_ptr<CTCPEndpointStream> stream(CTCPEndpointStream::Create(nullptr));
    EXPECT_EQ(CodeOf([&] { stream->Connect(CStr255_AC("127.0.0.1:" + std::to_string(ntohs(address.sin_port))), 3000); }),
              825);
    // The same stream is used again after the refused attempt; an address text with a scheme in
    // front fails with a code of its own.
    EXPECT_EQ(CodeOf([&] { stream->Connect(CStr255_AC("https://127.0.0.1"), 3000); }), 801);
    EXPECT_FALSE(stream->IsConnected());
}

} // namespace

}  // namespace CTCPEndpointStream_test
