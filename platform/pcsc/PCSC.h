// The smart-card service: the twelve calls the card layer makes, behind one
// replaceable object. The real one talks to the system's PC/SC daemon; tests
// install a scripted one. Results are the service's 32-bit codes (0 success,
// 0x801000xx failures).
#pragma once

#include <cstdint>

namespace pcsc {

using Result = uint32_t;
// Contexts and card handles are the daemon's values, kept as `long`.
using Context = long;
using Handle = long;

inline constexpr uint32_t kScopeSystem = 2;
inline constexpr uint32_t kShareExclusive = 1;
inline constexpr uint32_t kShareDirect = 3;
inline constexpr uint32_t kProtocolT1 = 2;
inline constexpr uint32_t kLeaveCard = 0;
inline constexpr uint32_t kResetCard = 1;
inline constexpr uint32_t kUnpowerCard = 2;
inline constexpr uint32_t kAbsent = 2;
inline constexpr uint32_t kMaxATRSize = 33;

inline constexpr uint32_t kStateUnaware = 0x0;
inline constexpr uint32_t kStateChanged = 0x2;
// The daemon marks an unavailable reader with 0x8 (0x4 is its "unknown").
inline constexpr uint32_t kStateUnavailable = 0x8;
inline constexpr uint32_t kStateEmpty = 0x10;
inline constexpr uint32_t kStatePresent = 0x20;
inline constexpr uint32_t kStateExclusive = 0x80;
inline constexpr uint32_t kStateInUse = 0x100;

inline constexpr Result kCancelled = 0x80100002;
inline constexpr Result kInsufficientBuffer = 0x80100008;
inline constexpr Result kTimeout = 0x8010000A;
inline constexpr Result kNoService = 0x8010001D;
inline constexpr Result kUnexpected = 0x8010001F;

// The control code of a reader function (the daemon's own formula).
constexpr uint32_t ControlCode(uint32_t function)
{
    return 0x42000000u + function;
}
inline constexpr uint32_t kFeatureRequest = ControlCode(3400);

// One entry of a status-change wait, laid out as the daemon's own record
// (80 bytes on x86-64; checked where the daemon's header is included).
struct ReaderState {
    const char* reader = nullptr;
    void* userData = nullptr;
    unsigned long currentState = 0;
    unsigned long eventState = 0;
    unsigned long atrLength = 0;
    unsigned char atr[kMaxATRSize] = {};
};

class Service {
public:
    virtual ~Service() = default;
    virtual Result EstablishContext(uint32_t scope, Context* context) = 0;
    virtual Result ReleaseContext(Context context) = 0;
    // A multi-string of reader names; a null buffer asks only for the size.
    virtual Result ListReaders(Context context, char* names, unsigned long* size) = 0;
    virtual Result Connect(Context context, const char* reader, uint32_t shareMode, uint32_t protocols,
                           Handle* handle, uint32_t* activeProtocol) = 0;
    virtual Result Reconnect(Handle handle, uint32_t shareMode, uint32_t protocols, uint32_t initialization,
                             uint32_t* activeProtocol) = 0;
    virtual Result Disconnect(Handle handle, uint32_t disposition) = 0;
    // `name` may be null (then `nameLength` too, or 0): only the state and ATR are asked for.
    virtual Result Status(Handle handle, char* name, unsigned long* nameLength, uint32_t* state, uint32_t* protocol,
                          uint8_t* atr, unsigned long* atrLength) = 0;
    virtual Result Transmit(Handle handle, uint32_t protocol, const uint8_t* send, unsigned long sendLength,
                            uint8_t* receive, unsigned long* receiveLength) = 0;
    virtual Result Control(Handle handle, uint32_t code, const uint8_t* input, unsigned long inputLength,
                           uint8_t* output, unsigned long outputSize, unsigned long* returned) = 0;
    virtual Result GetAttrib(Handle handle, uint32_t attribute, uint8_t* buffer, unsigned long* length) = 0;
    virtual Result GetStatusChange(Context context, uint32_t timeoutMs, ReaderState* states, uint32_t count) = 0;
    virtual Result Cancel(Context context) = 0;
};

// The service in use: the system's unless a test installed another.
Service& GetService();
// Installs a service (null: the system's again) and answers the one replaced.
Service* SetService(Service* service);
// The system's service, whatever is installed.
Service& GetSystemService();

} // namespace pcsc
