/*
 * Plays a card by running it as a separate process and talking to it over a loopback TCP
 * connection. The constructor opens the listener and learns its port; inserting a card starts the
 * program with that port and accepts its connection; connecting the reader then powers the card on
 * and fetches the ATR, after which commands can be exchanged. Pulling the card closes the
 * connection and collects the process. The log written by the process is the source for the list
 * of commands sent.
 */
#include "TestCardReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

extern char** environ;

namespace {
std::string CardProgram()
{
    return std::string(ZENTAVO_TEST_DATA_DIR) + "/../cards/testcard.py";
}

// Joined with the process id in the log path, so that two readers of one run, or two runs side by
// side, do not share a log.
int gLogCounter = 0;
} // namespace

TestCardReader::TestCardReader(const char* name, uint16_t classFlags) : CHBCISCReaderShLib(CStr255_AC(name))
{
    SetClassFlags(classFlags);
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads back which.
    address.sin_port = 0;
    if (fListener >= 0 && bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fListener, 1) == 0) {
        socklen_t length = sizeof address;
        getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(address.sin_port);
    }
    fLogPath = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/testcard-" + std::to_string(getpid()) + "-" +
               std::to_string(++gLogCounter) + ".log";
}

TestCardReader::~TestCardReader()
{
    ReleaseCard();
    PullCard();
    if (fListener >= 0)
        close(fListener);
    std::remove(fLogPath.c_str());
}

bool TestCardReader::InsertCard(const std::string& profile)
{
    // The old process is gone before its log is removed, so it cannot write into the log of the
    // new card.
    PullCard();
    std::remove(fLogPath.c_str());
    const std::string program = CardProgram();
    const std::string port = std::to_string(fPort);
    const std::string profilePath = std::string(ZENTAVO_TEST_DATA_DIR) + "/cards/" + profile + ".json";
    const char* argv[] = {"/usr/bin/python3", program.c_str(), "--port", port.c_str(), "--profile",
                          profilePath.c_str(), "--log", fLogPath.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    fPid = pid;
    // Waits up to 20 seconds for a pending connection, so accept4 below does not block on a
    // program that failed to start.
    pollfd waiting{fListener, POLLIN, 0};
    if (poll(&waiting, 1, 20000) != 1) {
        PullCard();
        return false;
    }
    fCard = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
    SetConnected(false);
    return fCard >= 0;
}

// The socket has to be closed before the wait, because the card ends on the closed connection and
// waitpid would otherwise block. Without a card it only clears the ATR.
void TestCardReader::PullCard()
{
    const bool connected = fCard >= 0;
    if (connected) {
        close(fCard);
        fCard = -1;
    }
    if (fPid > 0) {
        int status = 0;
        // A result of 0 means still running. A process that has already ended is collected here
        // and gets no signal; the second waitpid then fails at once.
        if (!connected && waitpid(fPid, &status, WNOHANG) == 0)
            kill(fPid, SIGTERM); // never connected: nothing else ends it
        // The card ends when its connection closes.
        waitpid(fPid, &status, 0);
        fPid = -1;
    }
    fATR.clear();
}

std::vector<std::string> TestCardReader::CommandsSent() const
{
    std::vector<std::string> commands;
    std::ifstream log(fLogPath);
    std::string line;
    while (std::getline(log, line)) {
        if (line.rfind("> ", 0) == 0)
            commands.push_back(line.substr(2));
    }
    return commands;
}

bool TestCardReader::SendMessage(const uint8_t* bytes, uint32_t length)
{
    // The length must fit the two-byte prefix, high byte first: 258 bytes go out behind 01 02.
    if (fCard < 0 || length > 0xFFFF)
        return false;
    std::vector<uint8_t> message{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
    message.insert(message.end(), bytes, bytes + length);
    size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a vanished card into a failed send instead of a SIGPIPE that would
        // kill the test run.
        const ssize_t n = send(fCard, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool TestCardReader::ReceiveMessage(std::vector<uint8_t>& message)
{
    // One recv may bring only part of a message, so it repeats until all bytes are in; 0 means the
    // card closed the connection.
    const auto receiveAll = [this](uint8_t* into, size_t count) {
        size_t got = 0;
        while (got < count) {
            const ssize_t n = recv(fCard, into + got, count - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    };
    uint8_t head[2];
    if (!receiveAll(head, 2))
        return false;
    message.resize((head[0] << 8) | head[1]);
    return receiveAll(message.data(), message.size());
}

int32_t TestCardReader::ConnectReader()
{
    // Counted before the check, so attempts without a card count too.
    ++fConnects;
    if (fCard < 0)
        return -32564;
    const uint8_t powerOn = 1;
    const uint8_t askATR = 4;
    // Only the ATR request is answered; reading after the power-on as well would wait for a
    // message that does not come.
    if (!SendMessage(&powerOn, 1) || !SendMessage(&askATR, 1) || !ReceiveMessage(fATR))
        return -32550;
    SetConnected(true);
    return 0;
}

std::unique_ptr<CATR> TestCardReader::GetATR()
{
    if (fATR.empty())
        return nullptr;
    return std::make_unique<CATR>(fATR);
}

int32_t TestCardReader::TransmitBytes(const uint8_t* command, uint32_t commandLength, uint8_t* receive,
                                      uint32_t& receiveLength, int32_t /*protocol*/, bool /*retry*/)
{
    if (fCard < 0)
        return -32564;
    std::vector<uint8_t> answer;
    if (!SendMessage(command, commandLength) || !ReceiveMessage(answer))
        return -32550;
    // On entry receiveLength is the room in the buffer, on success the length of the answer. An
    // answer that does not fit fails before anything is copied.
    if (answer.size() > receiveLength)
        return -32550;
    std::copy(answer.begin(), answer.end(), receive);
    receiveLength = static_cast<uint32_t>(answer.size());
    return 0;
}
