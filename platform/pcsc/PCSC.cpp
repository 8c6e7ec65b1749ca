// The binding to the system's PC/SC daemon; the only unit that includes its header.
#include "PCSC.h"

#include <winscard.h>
#include <reader.h>

#include <atomic>
#include <cstddef>

namespace pcsc {
namespace {

// GetStatusChange passes a ReaderState array to the daemon's library by cast, without copying, so
// both records must agree in size and in the offset of each field set or read; a mismatch stops
// the build here.
static_assert(sizeof(ReaderState) == sizeof(SCARD_READERSTATE));
static_assert(offsetof(ReaderState, userData) == offsetof(SCARD_READERSTATE, pvUserData));
static_assert(offsetof(ReaderState, currentState) == offsetof(SCARD_READERSTATE, dwCurrentState));
static_assert(offsetof(ReaderState, eventState) == offsetof(SCARD_READERSTATE, dwEventState));
static_assert(offsetof(ReaderState, atrLength) == offsetof(SCARD_READERSTATE, cbAtr));
static_assert(offsetof(ReaderState, atr) == offsetof(SCARD_READERSTATE, rgbAtr));
// Five 8-byte fields and 33 ATR bytes make 73, which 8-byte alignment rounds up to 80.
static_assert(sizeof(SCARD_READERSTATE) == 80);
static_assert(ControlCode(3400) == SCARD_CTL_CODE(3400));
static_assert(kStatePresent == SCARD_STATE_PRESENT && kStateEmpty == SCARD_STATE_EMPTY);
static_assert(kStateUnavailable == SCARD_STATE_UNAVAILABLE && kStateChanged == SCARD_STATE_CHANGED);

// LONG is wider than 32 bits on x86-64; the cast keeps the low 32 bits, so a failure compares
// equal to constants such as kTimeout whether or not the value was sign-extended.
Result ResultOf(LONG value)
{
    return static_cast<Result>(value);
}

// Forwards each call to the daemon's library. Outputs pass through locals of the library's own
// types, because a DWORD can be wider than the caller's uint32_t and writing through the caller's
// pointer would overrun it.
class SystemService final : public Service {
public:
    Result EstablishContext(uint32_t scope, Context* context) override
    {
        SCARDCONTEXT value = 0;
        const LONG result = SCardEstablishContext(scope, nullptr, nullptr, &value);
        *context = result == SCARD_S_SUCCESS ? static_cast<Context>(value) : 0;
        return ResultOf(result);
    }
    Result ReleaseContext(Context context) override { return ResultOf(SCardReleaseContext(context)); }
    Result ListReaders(Context context, char* names, unsigned long* size) override
    {
        // Goes in as the buffer's capacity and comes back as the size used or needed. It is copied
        // out on failure too, so a caller with too small a buffer learns what to allocate.
        DWORD length = *size;
        const LONG result = SCardListReaders(context, nullptr, names, &length);
        *size = length;
        return ResultOf(result);
    }
    Result Connect(Context context, const char* reader, uint32_t shareMode, uint32_t protocols, Handle* handle,
                   uint32_t* activeProtocol) override
    {
        SCARDHANDLE value = 0;
        DWORD active = 0;
        // The handle is set to 0 unless the connection succeeds, so a failed call leaves no stale
        // value with the caller.
        const LONG result = SCardConnect(context, reader, shareMode, protocols, &value, &active);
        *handle = result == SCARD_S_SUCCESS ? static_cast<Handle>(value) : 0;
        *activeProtocol = static_cast<uint32_t>(active);
        return ResultOf(result);
    }
    Result Reconnect(Handle handle, uint32_t shareMode, uint32_t protocols, uint32_t initialization,
                     uint32_t* activeProtocol) override
    {
        DWORD active = 0;
        const LONG result = SCardReconnect(handle, shareMode, protocols, initialization, &active);
        *activeProtocol = static_cast<uint32_t>(active);
        return ResultOf(result);
    }
    Result Disconnect(Handle handle, uint32_t disposition) override
    {
        return ResultOf(SCardDisconnect(handle, disposition));
    }
    Result Status(Handle handle, char* name, unsigned long* nameLength, uint32_t* state, uint32_t* protocol,
                  uint8_t* atr, unsigned long* atrLength) override
    {
        // The caller may leave out the name length, but the library still gets the address of a
        // real variable, holding 0.
        DWORD nameSize = nameLength != nullptr ? *nameLength : 0;
        DWORD stateValue = 0;
        DWORD protocolValue = 0;
        DWORD atrSize = *atrLength;
        const LONG result = SCardStatus(handle, name, &nameSize, &stateValue, &protocolValue, atr, &atrSize);
        if (nameLength != nullptr)
            *nameLength = nameSize;
        *state = static_cast<uint32_t>(stateValue);
        *protocol = static_cast<uint32_t>(protocolValue);
        *atrLength = atrSize;
        return ResultOf(result);
    }
    Result Transmit(Handle handle, uint32_t protocol, const uint8_t* send, unsigned long sendLength, uint8_t* receive,
                    unsigned long* receiveLength) override
    {
        // The length field counts the header structure alone, as no protocol-specific data follows
        // it. The protocol should be the one Connect or Reconnect reported as active.
        const SCARD_IO_REQUEST sendPci{protocol, sizeof(SCARD_IO_REQUEST)};
        SCARD_IO_REQUEST receivePci{protocol, sizeof(SCARD_IO_REQUEST)};
        // Capacity of the receive buffer on entry, length of the card's answer afterwards.
        DWORD length = *receiveLength;
        const LONG result = SCardTransmit(handle, &sendPci, send, sendLength, &receivePci, receive, &length);
        *receiveLength = length;
        return ResultOf(result);
    }
    Result Control(Handle handle, uint32_t code, const uint8_t* input, unsigned long inputLength, uint8_t* output,
                   unsigned long outputSize, unsigned long* returned) override
    {
        DWORD count = 0;
        const LONG result = SCardControl(handle, code, input, inputLength, output, outputSize, &count);
        *returned = count;
        return ResultOf(result);
    }
    Result GetAttrib(Handle handle, uint32_t attribute, uint8_t* buffer, unsigned long* length) override
    {
        DWORD size = *length;
        const LONG result = SCardGetAttrib(handle, attribute, buffer, &size);
        *length = size;
        return ResultOf(result);
    }
    Result GetStatusChange(Context context, uint32_t timeoutMs, ReaderState* states, uint32_t count) override
    {
        // The library writes eventState and the ATR straight into the caller's array, which must
        // stay alive while the call waits.
        return ResultOf(SCardGetStatusChange(context, timeoutMs, reinterpret_cast<SCARD_READERSTATE*>(states), count));
    }
    // Ends a GetStatusChange that is blocked on the same context, so it has to come from another
    // thread.
    Result Cancel(Context context) override { return ResultOf(SCardCancel(context)); }
};

// Null stands for the system service. The pointer is not owned: whoever installs an object keeps
// it alive until it is replaced and no caller still uses it.
std::atomic<Service*> gInstalled{nullptr};

} // namespace

Service& GetSystemService()
{
    static SystemService service;
    return service;
}

Service& GetService()
{
    // Read once, so that a SetService(nullptr) on another thread cannot slip in between the test
    // and the dereference.
    Service* installed = gInstalled.load();
    return installed != nullptr ? *installed : GetSystemService();
}

Service* SetService(Service* service)
{
    // The answer is null when the system service was in use; passing it back to SetService
    // restores the earlier state in either case.
    return gInstalled.exchange(service);
}

} // namespace pcsc
