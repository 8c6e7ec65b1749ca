// A TCP connection as a random-access stream: writes go out at once, reads
// return exactly what was asked for. Every received byte stays in the
// receive buffer at the offset of its stream position until the size is set
// back, so a caller may step back and read a range again.
//
// The socket is non-blocking; every wait (name lookup, connect, send,
// receive) runs in 0.1 s slices with the idle check in between, so a cancel
// or the idle function ends it within one slice. The name lookup runs on a
// helper thread that the stream abandons on a cancel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "CInternetStream.h"
#include "HBCISecByteBlockStream.h"

class CTCPEndpointStream : public CInternetStream {
public:
    class CTCPEndpointStreamRep : public CInternetStream::CInternetStreamRep {
    public:
        explicit CTCPEndpointStreamRep(InternetIdleFunction idle);
        ~CTCPEndpointStreamRep() override;

        int32_t GetPosition() override;
        void SetPosition(int32_t position) override;
        int32_t GetSize() override;
        void SetSize(int32_t size) override;
        void WriteBytes(const void* buffer, int32_t length) override;
        void ReadBytes(void* buffer, int32_t length) override;

        void Skip(int32_t n) override;
        // Copies what the receive buffer holds at the position, at most n
        // bytes; answers the count.
        virtual int32_t TakeBuffered(unsigned char* destination, int32_t n);
        // Resolves `host` and connects a socket to it (waiting in slices).
        virtual void CreateStreams(const CStr255_AC& host, int32_t port);
        void Connect(const CStr255_AC& address, int32_t port) override;
        void Close() override;
        bool IsReadOpen() override;
        bool IsWriteOpen() override;

        virtual void SendBytes(const unsigned char* bytes, int32_t length);
        virtual void CloseHook();
        virtual bool IsConnectionOpen();
        // Until the connection can carry data (the TLS handshake, where there
        // is one).
        virtual void WaitForConnect();
        virtual void ClearSentFlag();
        virtual bool WasSent();

        // Reads into `destination` until at least `minimum` and at most
        // `maximum` bytes are there; answers the count.
        int32_t ReceiveBytes(unsigned char* destination, int32_t minimum, int32_t maximum, int32_t timeout);

        int GetSocket() const { return fSocket; }

        enum class IoState { kDone, kWantRead, kWantWrite };

    protected:
        // One non-blocking transfer: kDone with `moved` > 0, or the direction
        // to wait for. The peer's close throws 301, errors their mapped code.
        virtual IoState RawSend(const unsigned char* bytes, std::size_t length, std::size_t& moved);
        virtual IoState RawReceive(unsigned char* bytes, std::size_t length, std::size_t& moved);
        // One slice of waiting for `events` (poll flags), then the idle check.
        void WaitSocket(short events, int32_t timeout);

        int fSocket = -1;
        TempHBCISecByteBlockStream fReceiveBuffer;
        bool fSent = false;
    };

    // A new stream that the caller owns.
    static CTCPEndpointStream* Create(InternetIdleFunction idle);
    ~CTCPEndpointStream() override;

    virtual void ClearSentFlag();
    virtual bool WasSent();
    // Whether a request may be sent again after failing with `code`: only
    // when nothing was written since ClearSentFlag, and only for a dropped
    // connection (517, -32589, 816, 817, 818, 822).
    virtual bool IsRetryableFailure(int32_t code);

protected:
    explicit CTCPEndpointStream(CTCPEndpointStreamRep* rep);
    CTCPEndpointStreamRep& TCPRep() const;
};
