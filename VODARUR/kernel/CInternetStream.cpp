/*
 * Splits and compares server addresses, and supplies what a network stream needs whatever its
 * transport: position, timer, pending code and idle check. The stream object forwards to its
 * implementation object, which InternetRep fetches and checks. CheckIdleAndTimeout turns a pending
 * code, a non-zero idle answer or too much time since StartTimer into an exception. ReadLine and
 * ReadToProtocol build on the inherited Read.
 */
#include "CInternetStream.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>

#include "CHBCIProtokollHandler.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Changes a to z alone, so the result does not depend on the locale and bytes above 127 stay as
// they are.
std::string UpperCInternetStream(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return upper;
}

// A port: one to five decimal digits naming 1..65535.
bool ReadPort(std::string_view digits, int32_t& port)
{
    // Five digits keep the number at 99999 or less, so the conversion below cannot overflow and
    // its result needs no check. `port` is written on success alone: "00443" gives 443, while "0"
    // and "70000" leave the caller's value.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

bool IsAddressChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
}

} // namespace

double InternetNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int32_t ParseURL(const CStr255_AC& address, bool schemeAndPathAllowed, CStr255_AC& hostOut, CStr255_AC& pathOut,
                 int32_t& port, bool& numericHost)
{
    pathOut = CStr255_AC();
    numericHost = false;
    std::string_view text = address.View();
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    std::string host(text);
    hostOut = CStr255_AC(host);

    if (const std::size_t scheme = UpperCInternetStream(host).find("://"); scheme != std::string::npos) {
        if (!schemeAndPathAllowed || UpperCInternetStream(host.substr(0, scheme)) != "HTTPS")
            return InternetErr::kBadAddress;
        host.erase(0, scheme + 3);
        port = 443;
    }
    // Refuses also a host whose name begins with these letters.
    if (UpperCInternetStream(host).starts_with("HTTPS"))
        return InternetErr::kBadAddress;
    // The path is cut off first, so that a colon inside it is not taken for the start of a port.
    if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
        if (!schemeAndPathAllowed)
            return InternetErr::kBadAddress;
        pathOut = CStr255_AC(std::string_view(host).substr(slash));
        host.erase(slash);
    }
    // With "[::1]:3000" the scan stops at index 4; the host becomes "::1" and the rest ":3000" is
    // read as the port.
    if (host.starts_with('[')) {
        std::size_t i = 1;
        while (i < host.size() && IsAddressChar(host[i]))
            ++i;
        if (i < host.size() && host[i] == ']' && i > 1) {
            const std::string inner = host.substr(1, i - 1);
            const std::string_view rest = std::string_view(host).substr(i + 1);
            int32_t bracketPort = port;
            const bool valid = rest.empty() || (rest.front() == ':' && rest.size() > 1 && ReadPort(rest.substr(1), bracketPort));
            if (valid) {
                hostOut = CStr255_AC(inner);
                port = bracketPort;
                numericHost = true;
                return 0;
            }
        }
    }
    // Exactly one colon separates host and port. An IPv6 address without brackets has more, so it
    // stays whole as the host and keeps the preset port.
    if (std::count(host.begin(), host.end(), ':') == 1) {
        const std::size_t colon = host.find(':');
        if (!ReadPort(std::string_view(host).substr(colon + 1), port))
            return InternetErr::kBadAddress;
        host.erase(colon);
    }
    numericHost = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    hostOut = CStr255_AC(host);
    // An address such as ":3000" fails only here, after its port has been stored.
    return host.empty() ? InternetErr::kBadAddress : 0;
}

bool IsSameServerURL(const CStr255_AC& first, const CStr255_AC& second, bool https)
{
    if (first == second)
        return true;
    CStr255_AC host1, host2, path1, path2;
    int32_t port1 = https ? 443 : 3000;
    int32_t port2 = port1;
    bool numeric = false;
    if (ParseURL(first, https, host1, path1, port1, numeric) != 0 || ParseURL(second, https, host2, path2, port2, numeric) != 0)
        return false;
    if (port1 != port2)
        return false;
    const bool samePath = path1 == path2 || (path1.IsEmpty() && path2.View() == "/") || (path2.IsEmpty() && path1.View() == "/");
    return samePath && UpperCInternetStream(host1.View()) == UpperCInternetStream(host2.View());
}

// --- CInternetStreamRep ---

CInternetStream::CInternetStreamRep::CInternetStreamRep(InternetIdleFunction idle) : fIdle(std::move(idle)) {}
CInternetStream::CInternetStreamRep::~CInternetStreamRep() = default;

int32_t CInternetStream::CInternetStreamRep::GetPosition() { return fPosition; }

void CInternetStream::CInternetStreamRep::SetPosition(int32_t position)
{
    if (position < 0)
        THROW_AC_ERROR(StreamErr::kPositionBeforeStart);
    fPosition = position;
}

int32_t CInternetStream::CInternetStreamRep::GetSize() { return 0; }

void CInternetStream::CInternetStreamRep::SetSize(int32_t size)
{
    if (size < 0)
        THROW_AC_ERROR(StreamErr::kBadLength);
    // The size is not kept, it only pulls the position back: at position 500 a size of 200 gives
    // 200, and a size of 800 changes nothing.
    fPosition = std::min(fPosition, size);
}

void CInternetStream::CInternetStreamRep::Skip(int32_t n) { fPosition += n; }
void CInternetStream::CInternetStreamRep::Close() {}
bool CInternetStream::CInternetStreamRep::IsReadOpen() { return false; }
bool CInternetStream::CInternetStreamRep::IsWriteOpen() { return false; }
bool CInternetStream::CInternetStreamRep::IsOpen() { return IsReadOpen() && IsWriteOpen(); }
bool CInternetStream::CInternetStreamRep::HasPendingCode() { return fPendingCode.load() != 0; }
void CInternetStream::CInternetStreamRep::SetPendingCode(int32_t code) { fPendingCode.store(code); }

void CInternetStream::CInternetStreamRep::StartTimer() { fStartTime = InternetNow(); }

void CInternetStream::CInternetStreamRep::CheckIdleAndTimeout(int32_t timeout)
{
    // Reading and clearing in one atomic step throws a code once and loses none that another
    // thread sets at the same moment; that one waits for the next check.
    if (const int32_t pending = fPendingCode.exchange(0); pending != 0)
        THROW_AC_ERROR(pending);
    const double now = InternetNow();
    // The time is noted before the call, so the interval runs from the start of the idle function
    // even when its answer is thrown. `now` is not taken again, so time spent in the idle function
    // counts towards the time-out at the next check.
    if (fIdle && now - fLastIdleTime >= fIdleInterval) {
        fLastIdleTime = now;
        if (const int32_t code = fIdle(); code != 0)
            THROW_AC_ERROR(code);
    }
    if (timeout != kInternetNoTimeout && now - fStartTime > timeout)
        THROW_AC_ERROR(InternetErr::kTimeout);
}

// --- CInternetStream ---

CInternetStream::CInternetStream(CInternetStreamRep* rep) : CRandomAccessStream_AC(rep) {}
CInternetStream::~CInternetStream() = default;

CInternetStream::CInternetStreamRep& CInternetStream::InternetRep() const
{
    // The cast answers null for a missing object as well as for one of another class, so one test
    // covers both.
    auto* rep = dynamic_cast<CInternetStreamRep*>(GetStreamRep());
    if (rep == nullptr)
        THROW_AC_ERROR(InternetErr::kWrongRep);
    return *rep;
}

void CInternetStream::Connect(const CStr255_AC& address, int32_t port) { InternetRep().Connect(address, port); }
void CInternetStream::Close() { InternetRep().Close(); }
bool CInternetStream::IsConnected() { return InternetRep().IsOpen(); }
void CInternetStream::SetPendingCode(int32_t code) { InternetRep().SetPendingCode(code); }

CStr255_AC CInternetStream::ReadLine()
{
    InternetRep();
    std::string line;
    for (;;) {
        char c = 0;
        // One byte at a time, so nothing behind the line end is consumed and the caller can go on
        // reading there.
        Read(&c, 1);
        if (c == '\n')
            break;
        // Bytes beyond 255 are still read, though not kept, so the next call starts at the next
        // line.
        if (c != '\r' && line.size() < 255)
            line.push_back(c);
    }
    return CStr255_AC(line);
}

void CInternetStream::ReadToProtocol(int32_t count)
{
    InternetRep();
    CHBCIProtokollHandler& protokoll = CHBCIProtokollHandler::GetInstance();
    while (count > 0) {
        char piece[256] = {};
        // A count of 600 gives pieces of 255, 255 and 90 bytes; zero or a negative count reads
        // nothing.
        const int32_t n = std::min<int32_t>(255, count);
        Read(piece, n);
        protokoll.WriteCString(std::string(piece, static_cast<std::size_t>(n)).c_str(), 1, false);
        count -= n;
    }
}
