/*
 * Connects a non-blocking socket, sends bytes straight to it and keeps what it receives in a
 * growing buffer that reads are served from. Connect closes the old connection, empties the
 * buffer, then runs CreateStreams and WaitForConnect. SendBytes and ReceiveBytes loop over RawSend
 * and RawReceive, and whenever the socket is not ready they spend one slice in WaitSocket and try
 * again. Those two raw calls, WaitForConnect and CloseHook are virtual, so a derived stream can
 * put its own layer on the same loops. The sent flag records whether a request may have left,
 * which decides whether it can be repeated.
 */
#include "CTCPEndpointStream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "CHBCIProtokollHandler.h"

namespace {

// Both the initial buffer size and the most that ReadBytes asks for in one round.
constexpr int32_t kReceiveStart = 32768;
constexpr int32_t kReceiveGrowth = 16384;
// The least room ReadBytes offers the socket, so that a short read can also collect bytes that
// have already arrived.
constexpr int32_t kReceivePiece = 16384;
constexpr int kSliceMilliseconds = 100;

// The result of a name lookup, shared with the helper thread that makes it,
// so that a cancelled wait can leave the thread to finish on its own.
struct NameLookup {
    // Guards the fields below until finished is true; the helper thread writes nothing after that.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int result = 0;
    addrinfo* addresses = nullptr;
    // Runs when the last owner lets go, which is the helper thread if the stream gave up waiting,
    // so the address list is freed either way.
    ~NameLookup()
    {
        if (addresses != nullptr)
            freeaddrinfo(addresses);
    }
};

// Closes a socket on every way out of a connection attempt unless Release has handed it over; -1
// means there is nothing to close.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : fFd(fd) {}
    ~SocketGuard()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    int Release() { return std::exchange(fFd, -1); }
    int Get() const { return fFd; }

private:
    int fFd;
};

} // namespace

CTCPEndpointStream::CTCPEndpointStreamRep::CTCPEndpointStreamRep(InternetIdleFunction idle)
    : CInternetStreamRep(std::move(idle)), fReceiveBuffer(kReceiveStart, kReceiveGrowth)
{
}

CTCPEndpointStream::CTCPEndpointStreamRep::~CTCPEndpointStreamRep()
{
    // Closes the socket directly, because a virtual call from a destructor would no longer reach
    // the CloseHook of a derived class.
    if (fSocket >= 0)
        ::close(fSocket);
}

int32_t CTCPEndpointStream::CTCPEndpointStreamRep::GetPosition() { return fPosition; }

// Moves the read position only, with no effect on the connection. The buffer's own position is
// kept equal to fPosition here, in SetSize and in Skip.
void CTCPEndpointStream::CTCPEndpointStreamRep::SetPosition(int32_t position)
{
    if (position < 0)
        THROW_AC_ERROR(StreamErr::kPositionBeforeStart);
    fReceiveBuffer.SetPosition(position);
    fPosition = position;
}

int32_t CTCPEndpointStream::CTCPEndpointStreamRep::GetSize() { return fReceiveBuffer.GetSize(); }

void CTCPEndpointStream::CTCPEndpointStreamRep::SetSize(int32_t size)
{
    if (size < 0)
        THROW_AC_ERROR(StreamErr::kBadLength);
    // A position behind the new end is pulled back to it: position 500 with a new size of 200
    // becomes 200. SetSize(0) therefore drops all received bytes, read or not, and starts again at
    // 0.
    fPosition = std::min(fPosition, size);
    fReceiveBuffer.SetSize(size);
    fReceiveBuffer.SetPosition(fPosition);
}

void CTCPEndpointStream::CTCPEndpointStreamRep::WriteBytes(const void* buffer, int32_t length)
{
    if (length < 0)
        THROW_AC_ERROR(StreamErr::kBadLength);
    SendBytes(static_cast<const unsigned char*>(buffer), length);
}

void CTCPEndpointStream::CTCPEndpointStreamRep::Skip(int32_t n)
{
    fPosition += n;
    fReceiveBuffer.SetPosition(fPosition);
}

// Leaves the position where it is; ReadBytes moves it once at the end, when the whole request has
// been met.
int32_t CTCPEndpointStream::CTCPEndpointStreamRep::TakeBuffered(unsigned char* destination, int32_t n)
{
    const int32_t available = std::max(0, fReceiveBuffer.GetSize() - fPosition);
    const int32_t count = std::min(n, available);
    if (count > 0)
        std::memcpy(destination, fReceiveBuffer.GetBuffer() + fPosition, static_cast<std::size_t>(count));
    return count;
}

// Serves the request from the buffer first and receives only what is missing. If receiving throws,
// the position has not moved, since Skip comes last.
void CTCPEndpointStream::CTCPEndpointStreamRep::ReadBytes(void* buffer, int32_t length)
{
    if (length < 0)
        THROW_AC_ERROR(StreamErr::kBadLength);
    auto* destination = static_cast<unsigned char*>(buffer);
    int32_t taken = TakeBuffered(destination, length);
    // A length the peer announced never sizes the buffer on its own: it
    // grows by what arrives, at most kReceiveStart bytes ahead at a time.
    while (taken < length) {
        // The buffer ends at the position here: everything before it was read.
        const int32_t end = fReceiveBuffer.GetSize();
        const int32_t missing = length - taken;
        // A request for 100 bytes on an empty buffer gives wanted 100 and reserved 16384. If 500
        // bytes arrive, 100 are copied out and 400 stay buffered. A request for 100000 bytes takes
        // at least four rounds of up to 32768.
        const int32_t wanted = std::min(missing, kReceiveStart);
        const int32_t reserved = std::max(wanted, kReceivePiece);
        unsigned char* space = fReceiveBuffer.ReserveAt(end, reserved);
        const int32_t received = ReceiveBytes(space, wanted, reserved, kInternetNoTimeout);
        fReceiveBuffer.CommitRange(end, received);
        // Bytes beyond the request stay in the buffer for the next read.
        const int32_t used = std::min(received, missing);
        // The buffer address is fetched again after the commit instead of reusing the pointer from
        // ReserveAt.
        std::memcpy(destination + taken, fReceiveBuffer.GetBuffer() + end, static_cast<std::size_t>(used));
        taken += used;
    }
    Skip(length);
}

// Does not report whether the socket became ready or the slice ran out; the callers simply try
// their transfer again. A signal that interrupts poll counts as an ended slice.
void CTCPEndpointStream::CTCPEndpointStreamRep::WaitSocket(short events, int32_t timeout)
{
    pollfd p{fSocket, events, 0};
    if (::poll(&p, 1, kSliceMilliseconds) < 0 && errno != EINTR)
        THROW_AC_ERROR(MapErrnoToError(errno));
    CheckIdleAndTimeout(timeout);
}

namespace {
// One socket call until it is not interrupted: done with bytes, or the
// direction to wait for; a close by the peer throws 301, errors their code.
template <class Call>
CTCPEndpointStream::CTCPEndpointStreamRep::IoState SocketTransfer(Call call, std::size_t& moved, bool sending)
{
    using IoState = CTCPEndpointStream::CTCPEndpointStreamRep::IoState;
    for (;;) {
        const ssize_t n = call();
        if (n > 0) {
            moved = static_cast<std::size_t>(n);
            return IoState::kDone;
        }
        // For a receive with room left, zero bytes mean that the peer has closed its side in an
        // orderly way.
        if (n == 0)
            THROW_AC_ERROR(InternetErr::kPeerClosed);
        if (errno == EINTR)
            continue;
        // Not an error on a non-blocking socket: the kernel's buffer is full when sending or empty
        // when receiving, so the caller has to wait.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return sending ? IoState::kWantWrite : IoState::kWantRead;
        THROW_AC_ERROR(MapErrnoToError(errno));
    }
}
} // namespace

CTCPEndpointStream::CTCPEndpointStreamRep::IoState
CTCPEndpointStream::CTCPEndpointStreamRep::RawSend(const unsigned char* bytes, std::size_t length, std::size_t& moved)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error code; without it the SIGPIPE
    // signal could end the process.
    return SocketTransfer([&] { return ::send(fSocket, bytes, length, MSG_NOSIGNAL); }, moved, true);
}

CTCPEndpointStream::CTCPEndpointStreamRep::IoState
CTCPEndpointStream::CTCPEndpointStreamRep::RawReceive(unsigned char* bytes, std::size_t length, std::size_t& moved)
{
    return SocketTransfer([&] { return ::recv(fSocket, bytes, length, 0); }, moved, false);
}

void CTCPEndpointStream::CTCPEndpointStreamRep::SendBytes(const unsigned char* bytes, int32_t length)
{
    // A stream that was never connected or is already closed reports the same code as a close by
    // the peer.
    if (fSocket < 0)
        THROW_AC_ERROR(InternetErr::kPeerClosed);
    StartTimer();
    CheckIdleAndTimeout(kInternetNoTimeout);
    int32_t written = 0;
    while (written < length) {
        std::size_t moved = 0;
        const IoState state = RawSend(bytes + written, static_cast<std::size_t>(length - written), moved);
        if (state == IoState::kDone) {
            // Once a byte is out the request may have reached the server.
            fSent = true;
            written += static_cast<int32_t>(moved);
        } else {
            // The wait follows the direction RawSend reports, not the direction of the call,
            // because an overriding layer may have to read before it can go on sending.
            WaitSocket(state == IoState::kWantRead ? POLLIN : POLLOUT, kInternetNoTimeout);
        }
    }
    // Also sets the flag for a length of zero, where the loop never runs.
    fSent = true;
}

// Needs room for `maximum` bytes and a minimum no larger than that. With 100 and 16384, a first
// piece of 60 bytes leads to another receive of up to 16324, and the loop stops as soon as the
// count reaches 100.
int32_t CTCPEndpointStream::CTCPEndpointStreamRep::ReceiveBytes(unsigned char* destination, int32_t minimum,
                                                                int32_t maximum, int32_t timeout)
{
    if (fSocket < 0)
        THROW_AC_ERROR(InternetErr::kPeerClosed);
    StartTimer();
    CheckIdleAndTimeout(timeout);
    int32_t count = 0;
    while (count < minimum) {
        std::size_t moved = 0;
        const IoState state = RawReceive(destination + count, static_cast<std::size_t>(maximum - count), moved);
        if (state == IoState::kDone)
            count += static_cast<int32_t>(moved);
        else
            WaitSocket(state == IoState::kWantWrite ? POLLOUT : POLLIN, timeout);
    }
    return count;
}

void CTCPEndpointStream::CTCPEndpointStreamRep::CreateStreams(const CStr255_AC& host, int32_t port)
{
    fPendingCode.store(0);
    auto lookup = std::make_shared<NameLookup>();
    // The thread captures copies of the name and port and shares ownership of the result, so it
    // touches nothing of the stream and may outlive it.
    std::thread([lookup, name = std::string(host.View()), service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* addresses = nullptr;
        const int result = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &addresses);
        const std::lock_guard lock(lookup->mutex);
        lookup->result = result;
        lookup->addresses = addresses;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    StartTimer();
    for (;;) {
        {
            std::unique_lock lock(lookup->mutex);
            // The predicate covers a lookup that finished before the wait began, and wake-ups
            // without a result.
            if (lookup->done.wait_for(lock, std::chrono::milliseconds(kSliceMilliseconds), [&] { return lookup->finished; }))
                break;
        }
        // Runs after the lock is released, so the idle check never holds up the helper thread.
        CheckIdleAndTimeout(kInternetNoTimeout);
    }
    if (lookup->result != 0 || lookup->addresses == nullptr)
        THROW_AC_ERROR(InternetErr::kNoConnection);

    // The addresses are tried in the order of the lookup until one connects. If all fail, the code
    // of the last failure is thrown; an exception from the idle check ends the whole attempt at
    // once.
    int32_t lastCode = InternetErr::kNoConnection;
    for (const addrinfo* a = lookup->addresses; a != nullptr; a = a->ai_next) {
        SocketGuard socket(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (socket.Get() < 0) {
            lastCode = MapErrnoToError(errno);
            continue;
        }
        // Sends small writes without waiting to gather them into larger packets.
        const int one = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int error = 0;
        if (::connect(socket.Get(), a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastCode = MapErrnoToError(errno);
                continue;
            }
            // The member borrows the descriptor during the wait while the guard still owns it. It
            // has to be back at -1 before the guard can close the socket, or Close would later
            // close the same number a second time.
            fSocket = socket.Get();
            try {
                for (;;) {
                    pollfd p{fSocket, POLLOUT, 0};
                    const int ready = ::poll(&p, 1, kSliceMilliseconds);
                    if (ready < 0 && errno != EINTR)
                        THROW_AC_ERROR(MapErrnoToError(errno));
                    CheckIdleAndTimeout(kInternetNoTimeout);
                    if (ready > 0)
                        break;
                }
            } catch (...) {
                fSocket = -1;
                throw;
            }
            fSocket = -1;
            // A socket becomes writable after a failed connect too, so only SO_ERROR tells whether
            // the connection stands.
            socklen_t size = sizeof error;
            ::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
        }
        if (error != 0) {
            lastCode = MapErrnoToError(error);
            continue;
        }
        fSocket = socket.Release();
        return;
    }
    THROW_AC_ERROR(lastCode);
}

// After a failure at any step the stream is closed again, so a caller never keeps a half-made
// connection. The old connection goes first, and its buffered bytes with it.
void CTCPEndpointStream::CTCPEndpointStreamRep::Connect(const CStr255_AC& address, int32_t port)
{
    Close();
    SetSize(0);
    StartTimer();
    try {
        CStr255_AC host, path;
        bool numeric = false;
        if (const int32_t code = ParseURL(address, false, host, path, port, numeric); code != 0)
            THROW_AC_ERROR(code);
        CreateStreams(host, port);
        CHBCIProtokollHandler::GetInstance().WriteCString("CTCPEndpointStreamRep::Connect Connect", 1, false);
        WaitForConnect();
    } catch (...) {
        Close();
        throw;
    }
}

void CTCPEndpointStream::CTCPEndpointStreamRep::WaitForConnect() {}

void CTCPEndpointStream::CTCPEndpointStreamRep::CloseHook() {}

void CTCPEndpointStream::CTCPEndpointStreamRep::Close()
{
    // Makes repeated calls harmless and keeps CloseHook from running without a socket.
    if (fSocket < 0)
        return;
    // Comes before the close so that a derived stream can still use the socket. The receive buffer
    // is not touched, so bytes already received stay readable.
    CloseHook();
    ::close(fSocket);
    fSocket = -1;
}

bool CTCPEndpointStream::CTCPEndpointStreamRep::IsReadOpen() { return fSocket >= 0; }
bool CTCPEndpointStream::CTCPEndpointStreamRep::IsWriteOpen() { return fSocket >= 0; }
bool CTCPEndpointStream::CTCPEndpointStreamRep::IsConnectionOpen() { return fSocket >= 0; }
void CTCPEndpointStream::CTCPEndpointStreamRep::ClearSentFlag() { fSent = false; }
bool CTCPEndpointStream::CTCPEndpointStreamRep::WasSent() { return fSent; }

// --- CTCPEndpointStream ---

CTCPEndpointStream::CTCPEndpointStream(CTCPEndpointStreamRep* rep) : CInternetStream(rep) {}
CTCPEndpointStream::~CTCPEndpointStream() = default;

CTCPEndpointStream* CTCPEndpointStream::Create(InternetIdleFunction idle)
{
    return new CTCPEndpointStream(new CTCPEndpointStreamRep(std::move(idle)));
}

CTCPEndpointStream::CTCPEndpointStreamRep& CTCPEndpointStream::TCPRep() const
{
    auto* rep = dynamic_cast<CTCPEndpointStreamRep*>(GetStreamRep());
    if (rep == nullptr)
        THROW_AC_ERROR(InternetErr::kWrongRep);
    return *rep;
}

void CTCPEndpointStream::ClearSentFlag() { TCPRep().ClearSentFlag(); }
bool CTCPEndpointStream::WasSent() { return TCPRep().WasSent(); }

bool CTCPEndpointStream::IsRetryableFailure(int32_t code)
{
    // Checked before the code, because a request that may have reached the server must not be sent
    // twice, whatever the failure was.
    if (TCPRep().WasSent())
        return false;
    switch (code) {
    case 517:
    case -32589:
    case 816:
    case 817:
    case 818:
    case 822:
        return true;
    default:
        return false;
    }
}
