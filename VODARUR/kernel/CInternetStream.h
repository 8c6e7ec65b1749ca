// The base of the kernel's network streams (TCP for HBCI with security
// media, TLS and HTTPS for PIN/TAN), and the parsing and comparison of server
// addresses.
//
// A stream lives on the thread that uses it and never blocks for longer than
// a 0.1 s slice without running its idle check: the pending code that another
// thread may set (a user cancel, 400), the creator's idle function (at most
// every 0.02 s) and an optional time-out. Failures are thrown as
// CException_AC (100 wrong implementation object, 301 peer closed, 800 no
// connection, 801 bad address, 824 time-out, mapped errno values).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "CStr255_AC.h"
#include "CStream_AC.h"

// The idle function of a stream: 0 to go on, else the code to throw.
using InternetIdleFunction = std::function<int32_t()>;

namespace InternetErr {
inline constexpr int32_t kNoConnection = 800;
inline constexpr int32_t kBadAddress = 801;
inline constexpr int32_t kTimeout = 824;
inline constexpr int32_t kPeerClosed = 301;
inline constexpr int32_t kWrongRep = 100;
} // namespace InternetErr

// "No time limit" for the idle check.
inline constexpr int32_t kInternetNoTimeout = 2147483647;

// Splits a server address into host, path and port. The address is a host,
// a host and ":port", an IPv6 address in brackets optionally followed by
// ":port", and with `schemeAndPathAllowed` also "https://" and a path. The
// caller presets `port` with its default; a scheme makes it 443. Answers 0,
// or 801 when the address is not acceptable: empty, another scheme, a host
// that begins with "https", a scheme or path where none is allowed, or a
// port that is not a number from 1 to 65535.
int32_t ParseURL(const CStr255_AC& address, bool schemeAndPathAllowed, CStr255_AC& host, CStr255_AC& path,
                 int32_t& port, bool& numericHost);

// Whether both addresses lead to the same server: equal texts, or equal
// ports, paths ("" and "/" count as equal) and hosts ignoring case. With
// `https` the addresses may carry scheme and path and default to 443, else
// to 3000; an address that does not parse is never the same server.
bool IsSameServerURL(const CStr255_AC& first, const CStr255_AC& second, bool https);

class CInternetStream : public CRandomAccessStream_AC {
public:
    class CInternetStreamRep : public CRandomAccessStreamRep_AC {
    public:
        explicit CInternetStreamRep(InternetIdleFunction idle);
        ~CInternetStreamRep() override;

        // Only the position: the size is 0, and a smaller size limits it.
        int32_t GetPosition() override;
        void SetPosition(int32_t position) override;
        int32_t GetSize() override;
        void SetSize(int32_t size) override;

        virtual void Skip(int32_t n);
        virtual void Connect(const CStr255_AC& address, int32_t port) = 0;
        virtual void Close();
        virtual bool IsReadOpen();
        virtual bool IsWriteOpen();
        virtual bool IsOpen();
        virtual bool HasPendingCode();
        // Safe from any thread: the owner's next idle check throws the code.
        virtual void SetPendingCode(int32_t code);

        void StartTimer();
        // Throws the pending code (clearing it), then a non-zero answer of
        // the idle function (called at most every 0.02 s), then 824 when
        // more than `timeout` seconds passed since StartTimer.
        void CheckIdleAndTimeout(int32_t timeout);

    protected:
        int32_t fPosition = 0;
        std::atomic<int32_t> fPendingCode{0};
        double fStartTime = 0;
        double fLastIdleTime = 0;
        double fIdleInterval = 0.02;
        InternetIdleFunction fIdle;
    };

    ~CInternetStream() override;

    // Closes any previous connection first; throws on failure.
    virtual void Connect(const CStr255_AC& address, int32_t port);
    // Harmless when not connected.
    virtual void Close();
    // Reads `count` bytes and writes them to the protocol as lines of at
    // most 255 bytes.
    virtual void ReadToProtocol(int32_t count);

    bool IsConnected();
    void SetPendingCode(int32_t code);
    // One line: CR skipped, LF ends it, bytes beyond 255 dropped.
    CStr255_AC ReadLine();

protected:
    explicit CInternetStream(CInternetStreamRep* rep);
    // The implementation object; 100 when it is missing or of another class.
    CInternetStreamRep& InternetRep() const;
};

// Seconds of a monotonic clock.
double InternetNow();
