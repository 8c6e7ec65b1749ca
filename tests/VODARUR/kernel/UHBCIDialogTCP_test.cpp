// The dialog connection over raw TCP against a loopback bank: a message
// goes out as its bytes and the answer is read back; a cancel from the
// host's idle check ends a receive that waits for a bank that never
// answers; the HTTPS body buffer is sized from the message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "CException_AC.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "CTCPEndpointStream.h"
#include "HBCIFakeHost.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCIScriptedDialog.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIDialogTCP.h"
#include "UHBCINachricht.h"

namespace UHBCIDialogTCP_test {

namespace {

// One connection on a port the system chooses: reads one message (framed by
// the size in its head) and answers it, or answers nothing.
class LoopbackBank {
public:
    // Binds and listens on the calling thread, so Address() is valid and a client can connect as
    // soon as the constructor returns, even if Serve has not reached accept yet.
    explicit LoopbackBank(bool answer) : fAnswer(answer)
    {
        fListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The port was left at 0 for the bind, so the chosen one has to be read back from the
        // socket.
        socklen_t length = sizeof address;
        ::getsockname(fListen, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(address.sin_port);
        ::listen(fListen, 1);
        fThread = std::thread([this] { Serve(); });
    }
    // Sets fStop first, then shuts the listening socket down to wake a thread still waiting in
    // accept. The join also waits for an open connection to end, so a test disconnects its dialog
    // before the bank is destroyed.
    ~LoopbackBank()
    {
        fStop = true;
        ::shutdown(fListen, SHUT_RDWR);
        ::close(fListen);
        fThread.join();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(fPort); }
    // Written by the server thread before it answers. A test may read it once the answer has
    // arrived.
    std::string request;

private:
    void Serve()
    {
        const int connection = ::accept(fListen, nullptr, nullptr);
        if (connection < 0)
            return;
        std::string received;
        char buffer[1024];
        // Zero means that the size is not known yet, so the loop reads on whatever has come in.
        size_t expected = 0;
        while (expected == 0 || received.size() < expected) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
            // The head starts with "HNHBK:1:3+", 10 characters, followed by the message size in 12
            // digits, hence the 22. "000000000180" makes the loop read until 180 bytes are there,
            // the head included.
            if (expected == 0 && received.size() >= 22)
                expected = std::stoul(received.substr(10, 12));
        }
        request = received;
        if (fAnswer) {
            const std::string answer = scripted_bank::Accepted(received, "TCP1");
            ::send(connection, answer.data(), answer.size(), 0);
        }
        // Holds the connection open until the client closes it. A bank that does not answer thus
        // stays silent, where a closed connection would end the client's wait by itself.
        while (!fStop && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(connection);
    }

    bool fAnswer;
    int fListen = -1;
    int fPort = 0;
    // Atomic because the destructor sets it while Serve reads it on its own thread.
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

// An anonymous job with procedure 10. Nothing is signed or encrypted, so the bank can take the
// size and head straight from the bytes.
class PlainJob : public CHBCIJob {
public:
    PlainJob() : CHBCIJob(300)
    {
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUserAnonym(280, CKreditinstitutsCode("12030000"), 10));
        SetUser(user.Get());
    }
    bool MustSign(const CHBCINachricht&) const override { return false; }
    bool MustEncrypt(const CHBCINachricht&) const override { return false; }
};

class CancellingHost : public FakeHBCIHost {
public:
    CancellingHost() { fPrevious = Install(this); }
    ~CancellingHost() override { Install(fPrevious); }
    HBCICancelAnswer CheckCancel() override
    {
        // With cancelAfter at 3 the first three checks pass and the fourth cancels with 400. While
        // it is negative, calls does not count, so checks made earlier do not use up the
        // allowance.
        if (cancelAfter >= 0 && ++calls > cancelAfter)
            return {true, 400};
        return {};
    }
    int cancelAfter = -1;
    int calls = 0;

private:
    FakeHBCIHost* fPrevious = nullptr;
};

class TCPDialogTest : public ::testing::Test {
protected:
    void SetUp() override { AllocateElementReadBuffer(kElementReadBufferCapacity); }
    void TearDown() override { FreeElementReadBuffer(); }

    // An empty first message of a dialog, written to the bank.
    static void ConnectAndSend(CTCPHBCIDialog& dialog, CHBCIAuftragsNachricht& message)
    {
        message.GetKopf()->SetDialogID(CStr255_AC("0"));
        message.SetNachrichtennummer(1);
        message.PrepareBody(0);
        dialog.Connect();
        dialog.SendNachricht(message);
    }

    // The members are destroyed in reverse order, so the job goes before the host and the host
    // before the wiring.
    hbcitest::KernelWiringScope wiring{hbcitest::HooksWithErrorLog()};
    CancellingHost host;
    PlainJob job;
};

TEST_F(TCPDialogTest, KeyMediumJobWritesRawBytesAndReadsTheAnswer)
{
    LoopbackBank bank(true);
    CTCPHBCIDialog dialog(&job, CStr255_AC(bank.Address().c_str()));
    // The stream type is settled when the dialog is made, so it can be checked before connecting.
    ASSERT_NE(dynamic_cast<CTCPEndpointStream*>(dialog.GetStream()), nullptr);
    CHBCIAuftragsNachricht message(300, &job);
    ConnectAndSend(dialog, message);
    CHBCIAntwortNachricht* answer = message.CreateAntwortNachricht();
    dialog.ReceiveNachricht(*answer);
    dialog.Disconnect();

    EXPECT_EQ(bank.request.substr(0, 5), "HNHBK");
    EXPECT_EQ(answer->GetState(), HBCINachrichtState::kRead);
    EXPECT_EQ(std::string(answer->GetKopf()->GetDialogID().View()), "TCP1");
}

TEST_F(TCPDialogTest, CancelByTheHostEndsAReceiveThatWaits)
{
    LoopbackBank bank(false);
    CTCPHBCIDialog dialog(&job, CStr255_AC(bank.Address().c_str()));
    CHBCIAuftragsNachricht message(300, &job);
    ConnectAndSend(dialog, message);
    // Set only after the send, so that the checks of connecting and sending are not counted and
    // the cancel falls into the receive.
    host.cancelAfter = 3;
    CHBCIAntwortNachricht* answer = message.CreateAntwortNachricht();
    try {
        dialog.ReceiveNachricht(*answer);
        ADD_FAILURE() << "the receive returned";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), 400);
    }
    // Cancelling is switched off again so that the disconnect is not cancelled as well.
    host.cancelAfter = -1;
    dialog.Disconnect();
}

TEST_F(TCPDialogTest, CancelFromAnotherThreadFailsTheNextStepWith400)
{
    // No bank is started for this address. The 400 must come from the earlier Cancel, as a failed
    // connection with another error would not meet the expectation.
    CTCPHBCIDialog dialog(&job, CStr255_AC("127.0.0.1:1"));
    dialog.Cancel();
    try {
        dialog.Connect();
        ADD_FAILURE() << "the connect went on";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), 400);
    }
}

TEST(TCPDialogBuffer, HTTPSBodyIsSizedFromTheMessage)
{
    // Both sizes add 256 bytes of room. For HTTPS the message counts with its base64 length: 1000
    // bytes make 334 groups of 4, so 1336 + 256 = 1592, against 1000 + 256 = 1256 without it. An
    // empty message leaves the 256.
    EXPECT_EQ(CTCPHBCIDialog::InitialBodyCapacity(1000, true), 1592);
    EXPECT_EQ(CTCPHBCIDialog::InitialBodyCapacity(1000, false), 1256);
    EXPECT_EQ(CTCPHBCIDialog::InitialBodyCapacity(0, true), 256);
}

} // namespace

}  // namespace UHBCIDialogTCP_test
