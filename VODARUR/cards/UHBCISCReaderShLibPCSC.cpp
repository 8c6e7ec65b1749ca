/*
 * Drives one reader through the PC/SC service and watches all readers for card changes. Service
 * calls on a connection are marshalled to the reader's worker thread, mapped to the program's
 * codes and, on the calling thread, used to repair the connection state. One shared watch thread
 * waits for status changes and posts them as events to the readers. Attaching asks the reader for
 * its features, properties and Secoder data, turns them into class flags and registers its names.
 * Keypad PIN entry then tries the ways found there in a fixed order until one is usable. A zero
 * context or card handle means there is none.
 */
#include "UHBCISCReaderShLibPCSC.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "KernelEntry.h"
#include "CHBCICallback.h"
#include "CHBCIProtokollHandler.h"
#include "CTLVObject.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardPIN.h"
#include "UHBCIText.h"

namespace {
constexpr const char* kUnitSCReaderShLibPCSC = "VODARUR/UHBCISCReaderShLibPCSC";
constexpr int32_t kNoContextCodeSCReaderShLibPCSC = -32630;
constexpr int32_t kServiceStoppedCodeSCReaderShLibPCSC = -32631;
constexpr int32_t kCancelledCode = -32596;
constexpr int32_t kTimeoutCode = -32610;
constexpr uint32_t kControlBufferSize = 65535;

// Silent during teardown, when the protocol singleton must not be called any more.
void LogLineSCReaderShLibPCSC(const std::string& line)
{
    if (!IsCardTeardown())
        CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), 1, false);
}

bool IsLoggingOn()
{
    return CHBCIProtokollHandler::GetInstance().IsLoggingOn();
}

std::string TextOfSCReaderShLibPCSC(const CStr255_AC& text)
{
    return std::string(text.View());
}

std::string Hex(uint32_t value)
{
    // Eight digits and the terminator are the most a 32-bit value needs.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

// Two digits per byte, high half first: 01 AF becomes "01AF". It stops at 254 characters, that is
// 127 bytes, so the text still fits a CStr255_AC.
std::string HexBytes(const uint8_t* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count && text.size() < 254; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

void LogFailure(int32_t code, int line)
{
    LogLineSCReaderShLibPCSC(std::string("SmartCard execution error: type: ") + std::to_string(code) + " thrown at:" + kUnitSCReaderShLibPCSC +
            ", Line:" + std::to_string(line));
}

bool IsServiceGoneSCReaderShLibPCSC(int32_t code)
{
    return code == kServiceStoppedCodeSCReaderShLibPCSC || code == kNoContextCodeSCReaderShLibPCSC;
}

// The first byte is the highest: 42 00 0D 48 gives 0x42000D48. Fewer than four bytes give 0, which
// users of control codes take as "not offered"; bytes after the fourth are ignored.
uint32_t BigEndian32(const HBCISecByteBlock& value)
{
    if (value.size() < 4)
        return 0;
    return (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) | (uint32_t{value[2]} << 8) | value[3];
}

// The value of the first direct child with the tag, or null.
const CPrimitiveTLVObject* ChildWithTag(const CPrimitiveTLVObject* tree, uint16_t tag)
{
    if (tree == nullptr)
        return nullptr;
    // Children are numbered from 1, so the count itself is the last valid index.
    for (uint32_t i = 1; i <= tree->CountChildren(); ++i) {
        const CPrimitiveTLVObject* child = tree->GetChild(i);
        if (child != nullptr && TLVLookup::GetTag(*child) == tag)
            return child;
    }
    return nullptr;
}

// Clears the pointer after the release, so releasing the same variable again does nothing.
void ReleaseTree(CTLVObject*& tree)
{
    if (tree != nullptr)
        tree->Release();
    tree = nullptr;
}

// Frees the tree on each way out of the scope, exceptions included.
struct TreeOwner {
    CTLVObject* tree = nullptr;
    ~TreeOwner() { ReleaseTree(tree); }
};

// The extended-length command: header, 00, Lc in two bytes, the data and,
// when an answer is expected, Le in two bytes.
HBCISecByteBlock ExtendedCommand(const uint8_t header[4], const uint8_t* data, uint32_t length,
                                 const HBCISecByteBlock* response)
{
    // Lc has two bytes, so a longer block could not be expressed.
    if (length > 0xFFFF)
        THROW_AC_ERROR(ACErr::kInvalidArgument);
    std::vector<uint8_t> bytes(header, header + 4);
    bytes.push_back(0x00);
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), data, data + length);
    if (response != nullptr) {
        // The present size of the response block is the length asked for. An empty block, or one
        // above 0xFFFF, asks with 00 00 for as much as the reader has. One data byte with an empty
        // response block makes a command of 4 + 3 + 1 + 2 = 10 bytes.
        const size_t le = response->size() > 0xFFFF ? 0 : response->size();
        bytes.push_back(static_cast<uint8_t>(le >> 8));
        bytes.push_back(static_cast<uint8_t>(le));
    }
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Guards creating the watch and withdrawing it. Peeking reads the atomic pointer without this
// mutex.
std::mutex gWatchCreation;
std::atomic<CHBCISCReaderShLibPCSC::CSCardThreadPollChanges*> gWatch{nullptr};
} // namespace

CHBCISCReaderShLibPCSC::CHBCISCReaderShLibPCSC(const CStr255_AC& readerName) : CHBCISCReaderShLib(readerName) {}

// The worker is stopped here and not left to a base destructor: PostRun, which it runs as it ends,
// belongs to this class and uses its members.
CHBCISCReaderShLibPCSC::~CHBCISCReaderShLibPCSC()
{
    ReleaseTree(fFeatures);
    ReleaseTree(fProperties);
    StopObjectThread();
}

// Success stays 0 and codes not listed become -32632. Logging is switched off by the status watch,
// where timeouts and cancelled waits are part of normal operation.
int32_t CHBCISCReaderShLibPCSC::MapPCSCError(pcsc::Result result, const char* call, bool log)
{
    if (result == 0)
        return 0;
    if (log && !IsCardTeardown())
        LogLineSCReaderShLibPCSC("PC/SC ERROR " + Hex(result) + " returned from " + (call != nullptr ? call : ""));
    switch (result) {
    case 0x80100001: return -32606;
    case 0x80100002: return -32596;
    case 0x80100003: return -32600;
    case 0x80100004: return -32601;
    case 0x80100005: return -32602;
    case 0x80100006: return -32604;
    case 0x80100007: return -32608;
    case 0x80100008: return -32598;
    case 0x80100009: return -32609;
    case 0x8010000A: return -32610;
    case 0x8010000B: return -32611;
    case 0x8010000C: return -32564;
    case 0x8010000D: return -32613;
    case 0x8010000E: return -32597;
    case 0x8010000F: return -32614;
    case 0x80100010: return -32615;
    case 0x80100011: return -32603;
    case 0x80100012: return -32616;
    case 0x80100013: return -32605;
    case 0x80100014: return -32607;
    case 0x80100015: return -32599;
    case 0x80100016: return -32617;
    case 0x80100017: return -32618;
    case 0x80100019: return -32626;
    case 0x8010001A: return -32627;
    case 0x8010001B: return -32628;
    case 0x8010001C: return -32629;
    case 0x8010001D: return -32630;
    case 0x8010001E: return -32631;
    case 0x8010001F: return -32625;
    case 0x80100065: return -32619;
    case 0x80100066: return -32620;
    case 0x80100067: return -32621;
    case 0x80100068: return -32622;
    case 0x80100069: return -32623;
    case 0x8010006A: return -32624;
    default: return -32632;
    }
}

std::string CHBCISCReaderShLibPCSC::GetThreadName()
{
    return "zv.SCReader";
}

// The local pointer holds a reference to the call data for the length of the call, so callers pass
// a new object and do not delete it. It must also work when called on the worker itself, because
// ThreadConnect calls EstablishContext.
int32_t CHBCISCReaderShLibPCSC::Marshal(int32_t (CHBCISCReaderShLibPCSC::*operation)(CACSCallData*),
                                        CACSCallData* data)
{
    CRefCountingPtr_AC<CACSCallData> keep(data);
    return CallMember(static_cast<CACSMemberFunction>(operation), data);
}

// For status, transmission, control and attributes. Connecting uses Marshal alone, since SCConnect
// decides for itself when to recover and retry.
int32_t CHBCISCReaderShLibPCSC::MarshalAndRecover(int32_t (CHBCISCReaderShLibPCSC::*operation)(CACSCallData*),
                                                  CACSCallData* data)
{
    // Recovery runs here on the calling thread: it takes the reader's lock,
    // which the worker never does.
    const int32_t code = Marshal(operation, data);
    OnError(code);
    return code;
}

// ---- context and connection ------------------------------------------------

int32_t CHBCISCReaderShLibPCSC::EstablishContext()
{
    return Marshal(&CHBCISCReaderShLibPCSC::ThreadEstablishContext, new CACSCallData());
}

// Does nothing when a context exists, so each connect can call it first. A failed attempt leaves
// fContext at 0.
int32_t CHBCISCReaderShLibPCSC::ThreadEstablishContext(CACSCallData*)
{
    if (fContext.load() != 0)
        return 0;
    pcsc::Context context = 0;
    const int32_t code =
        MapPCSCError(pcsc::GetService().EstablishContext(pcsc::kScopeSystem, &context), "SCardEstablishContext", true);
    if (code == 0)
        fContext.store(context);
    return code;
}

int32_t CHBCISCReaderShLibPCSC::ReleaseContext()
{
    // Without a context there is no need to bother the worker thread.
    if (fContext.load() == 0)
        return 0;
    return Marshal(&CHBCISCReaderShLibPCSC::ThreadReleaseContext, new CACSCallData());
}

int32_t CHBCISCReaderShLibPCSC::ThreadReleaseContext(CACSCallData*)
{
    // Taken out before it is released, so no other thread can pick up a context that is going
    // away.
    const pcsc::Context context = fContext.exchange(0);
    if (context != 0)
        pcsc::GetService().ReleaseContext(context);
    return 0;
}

// Any disposition other than kLeaveCard resets or powers down the card when the old handle is
// closed. What was set up on the card is lost with that, so the reader stops counting as
// connected.
int32_t CHBCISCReaderShLibPCSC::MarshalConnect(uint32_t shareMode, uint32_t disposition, uint32_t third)
{
    // The worker never takes the reader's lock (its callers may hold it
    // while they wait): the connection state is changed here.
    if (fCardHandle.load() != 0 && disposition != pcsc::kLeaveCard)
        SetConnected(false);
    return Marshal(&CHBCISCReaderShLibPCSC::ThreadConnect, new CSCConnectCallData(shareMode, disposition, third));
}

// Brings up a context if needed, closes an old handle and opens a new one. It runs on the worker,
// so it calls ThreadDisconnect directly with data on its own stack.
int32_t CHBCISCReaderShLibPCSC::ThreadConnect(CACSCallData* data)
{
    auto& call = static_cast<CSCConnectCallData&>(*data);
    const int32_t established = EstablishContext();
    if (established != 0)
        return established;
    if (fCardHandle.load() != 0) {
        CSCDisconnectCallData disconnect(call.fDisposition);
        ThreadDisconnect(&disconnect);
    }
    const std::string name(GetReaderName().View());
    pcsc::Handle handle = 0;
    uint32_t active = 0;
    const pcsc::Result result = pcsc::GetService().Connect(fContext.load(), name.c_str(), call.fShareMode,
                                                           pcsc::kProtocolT1, &handle, &active);
    // A failed connect leaves 0, so later calls see at once that there is no card handle.
    fCardHandle.store(result == 0 ? handle : 0);
    // Remembers the share mode, because a direct connection cannot serve a caller that needs the
    // card for itself; see EnsureConnected.
    fDirect = fCardHandle.load() != 0 && call.fShareMode == pcsc::kShareDirect;
    return MapPCSCError(result, "SCardConnect", true);
}

// Connects with patience. A dead service gets one immediate second try on a new context, then the
// two groups of passing faults get timed retries. Other codes end the loop at once.
int32_t CHBCISCReaderShLibPCSC::SCConnect(uint32_t shareMode, uint32_t disposition, uint32_t third)
{
    int32_t code = MarshalConnect(shareMode, disposition, third);
    if (IsServiceGoneSCReaderShLibPCSC(code)) {
        LogLineSCReaderShLibPCSC("Retry CHBCISCReaderShLibPCSC::SCConnect bad context " + TextOfSCReaderShLibPCSC(GetKeyName()));
        // Forgets the dead context; without this the second try would use it again and fail the
        // same way.
        OnError(code);
        code = MarshalConnect(shareMode, disposition, third);
    }
    // Each group has its own budget and neither is refilled when the codes alternate. At most 6 +
    // 10 = 16 retries with 2 seconds before each make about 32 seconds of waiting.
    int unavailableBudget = 6;
    int busyBudget = 10;
    for (;;) {
        int* budget = nullptr;
        if (code == -32618 || code == -32609 || code == -32603)
            budget = &unavailableBudget;
        else if (code == -32620 || code == -32614 || code == -32611)
            budget = &busyBudget;
        if (budget == nullptr || *budget <= 0)
            break;
        --*budget;
        // A wait that does not end normally stops the retries and its code is returned, not that
        // of the connect.
        const int32_t waited = WaitSeconds(2);
        if (waited != 0)
            return waited;
        LogLineSCReaderShLibPCSC("Retry CHBCISCReaderShLibPCSC::SCConnect " + TextOfSCReaderShLibPCSC(GetKeyName()));
        code = MarshalConnect(shareMode, disposition, third);
    }
    if (code != 0)
        OnError(code);
    return code;
}

// An exclusive connection also serves direct requests, but not the other way round: an exclusive
// request while fDirect is set connects anew.
int32_t CHBCISCReaderShLibPCSC::EnsureConnected(uint32_t shareMode, uint32_t disposition, uint32_t third)
{
    if (fContext.load() != 0 && fCardHandle.load() != 0 && (shareMode == pcsc::kShareDirect || !fDirect))
        return 0;
    return SCConnect(shareMode, disposition, third);
}

// The result updates what is known about the card: -32564 records that none is in, success asks
// the reader for its status. Other failures say nothing about the card and leave the record alone.
int32_t CHBCISCReaderShLibPCSC::ConnectReader()
{
    const int32_t code = SCConnect(pcsc::kShareExclusive, pcsc::kResetCard, 2);
    if (code == -32564)
        SetCardPresent(false);
    else if (code == 0)
        IsCardPresent();
    return code;
}

// With call false the handle is just forgotten, for cases where the service no longer knows it.
// The handle is cleared even when the disconnect fails, so it cannot be used again.
int32_t CHBCISCReaderShLibPCSC::SCDisconnect(bool call, uint32_t disposition)
{
    if (disposition != pcsc::kLeaveCard)
        SetConnected(false);
    int32_t code = 0;
    if (call && fCardHandle.load() != 0)
        code = Marshal(&CHBCISCReaderShLibPCSC::ThreadDisconnect, new CSCDisconnectCallData(disposition));
    fCardHandle.store(0);
    fDirect = false;
    return code;
}

int32_t CHBCISCReaderShLibPCSC::ThreadDisconnect(CACSCallData* data)
{
    // Given up before the service is called, so a failure does not leave a half-closed handle
    // behind.
    const pcsc::Handle handle = fCardHandle.exchange(0);
    if (handle == 0)
        return 0;
    return MapPCSCError(
        pcsc::GetService().Disconnect(handle, static_cast<CSCDisconnectCallData&>(*data).fDisposition),
        "SCardDisconnect", true);
}

void CHBCISCReaderShLibPCSC::ForgetCardHandle()
{
    // No service call is made. The disposition matters merely because anything but kLeaveCard also
    // clears the connected state.
    SCDisconnect(false, pcsc::kUnpowerCard);
}

// ---- status, transmission, control, attributes ----------------------------

int32_t CHBCISCReaderShLibPCSC::SCStatus(bool& present, HBCISecByteBlock* atr)
{
    return MarshalAndRecover(&CHBCISCReaderShLibPCSC::ThreadStatus, new CSCStatusCallData(&present, atr));
}

// Needs a card handle and gives kBadLength without one. The outputs are written on success alone,
// so the caller's preset values survive a failure.
int32_t CHBCISCReaderShLibPCSC::ThreadStatus(CACSCallData* data)
{
    auto& call = static_cast<CSCStatusCallData&>(*data);
    const pcsc::Handle handle = fCardHandle.load();
    if (handle == 0)
        return ACErr::kBadLength;
    // No name buffer: a long reader name would not fit any fixed one, and
    // the service then refuses the whole answer.
    unsigned long nameLength = 0;
    uint32_t state = 0;
    uint32_t protocol = 0;
    uint8_t atr[pcsc::kMaxATRSize] = {};
    unsigned long atrLength = sizeof atr;
    const int32_t code = MapPCSCError(
        pcsc::GetService().Status(handle, nullptr, &nameLength, &state, &protocol, atr, &atrLength), "SCardStatus",
        true);
    if (code == 0) {
        *call.fPresent = state != pcsc::kAbsent;
        if (call.fATR != nullptr) {
            // The service reports the length it would need, so it is limited to the local buffer
            // before copying.
            const uint32_t count = static_cast<uint32_t>(std::min<unsigned long>(atrLength, sizeof atr));
            call.fATR->CleanNew(count);
            if (count > 0)
                call.fATR->SetBytes(atr, count, 0);
        }
    }
    return code;
}

// Asks the service and falls back to the last known state when it does not answer.
bool CHBCISCReaderShLibPCSC::IsCardPresent()
{
    bool present = CHBCISCReaderShLib::IsCardPresent();
    if (SCStatus(present, nullptr) == 0)
        SetCardPresent(present);
    // Read from the base again instead of returning the local value: recovery inside SCStatus may
    // have recorded a removed card.
    return CHBCISCReaderShLib::IsCardPresent();
}

// Failures are logged and give null, so callers have to check the pointer.
std::unique_ptr<CATR> CHBCISCReaderShLibPCSC::GetATR()
{
    try {
        bool present = false;
        HBCISecByteBlock atr;
        const int32_t code = SCStatus(present, &atr);
        if (code != 0)
            THROW_AC_ERROR(code);
        return std::make_unique<CATR>(std::span<const uint8_t>(atr.data(), atr.size()));
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return nullptr;
    }
}

int32_t CHBCISCReaderShLibPCSC::TransmitBytes(const uint8_t* command, uint32_t commandLength, uint8_t* receive,
                                              uint32_t& receiveLength, int32_t protocol, bool retry)
{
    return MarshalTransmit(command, commandLength, receive, receiveLength, protocol, retry);
}

// receiveLength goes in as the capacity of the buffer and comes back as the number of bytes
// received.
int32_t CHBCISCReaderShLibPCSC::MarshalTransmit(const uint8_t* send, uint32_t sendLength, uint8_t* receive,
                                                uint32_t& receiveLength, int32_t protocol, bool retry)
{
    return MarshalAndRecover(&CHBCISCReaderShLibPCSC::SCTransmit,
                             new CSCTransmitCallData(send, sendLength, receive, &receiveLength, protocol, retry));
}

// Sends the command and repeats it after faults that can pass. It stays on the worker during the
// repeats, so no other call for this reader gets in between.
int32_t CHBCISCReaderShLibPCSC::SCTransmit(CACSCallData* data)
{
    auto& call = static_cast<CSCTransmitCallData&>(*data);
    const pcsc::Handle handle = fCardHandle.load();
    if (handle == 0)
        return ACErr::kBadLength;
    pcsc::Service& service = pcsc::GetService();
    // Kept apart because each attempt overwrites the caller's length. A repeat has to offer the
    // whole buffer again and not the length left by the failed try.
    const uint32_t given = *call.fReceiveLength;
    const uint32_t protocol = static_cast<uint32_t>(call.fProtocol);
    auto transmit = [&]() {
        unsigned long length = given;
        const int32_t code = MapPCSCError(
            service.Transmit(fCardHandle.load(), protocol, call.fSend, call.fSendLength, call.fReceive, &length),
            "SCardTransmit", true);
        *call.fReceiveLength = static_cast<uint32_t>(std::min<unsigned long>(length, given));
        return code;
    };
    int32_t code = transmit();
    // Up to six repeats, so at most seven transmissions in this stage. -32622 needs a reconnect
    // first, -32614 is simply tried again.
    for (int retries = 0; retries < 6 && (code == -32622 || code == -32614); ++retries) {
        if (code == -32622) {
            LogLineSCReaderShLibPCSC("Retry SCReconnect " + TextOfSCReaderShLibPCSC(GetKeyName()));
            uint32_t active = 0;
            // The outcome is logged but not acted on: if the reconnect failed, the transmission
            // that follows fails too and its code decides.
            const pcsc::Result reconnected =
                service.Reconnect(fCardHandle.load(), fDirect ? pcsc::kShareDirect : pcsc::kShareExclusive,
                                  pcsc::kProtocolT1, pcsc::kResetCard, &active);
            MapPCSCError(reconnected, "SCardReconnect", true);
        }
        LogLineSCReaderShLibPCSC("Retry SCTransmit " + TextOfSCReaderShLibPCSC(GetKeyName()));
        code = transmit();
    }
    // Up to four more tries, for callers that allow it. They must be able to bear the card
    // receiving the same command more than once.
    if (call.fRetry) {
        for (int retries = 0; retries < 4 && (code == -32617 || code == -32605); ++retries) {
            LogLineSCReaderShLibPCSC("Retry SCTransmit " + TextOfSCReaderShLibPCSC(GetKeyName()));
            code = transmit();
        }
    }
    return code;
}

// For commands to the reader itself. Output beyond outputSize is not reported: returned is at most
// the size given.
int32_t CHBCISCReaderShLibPCSC::SCControl(uint32_t code, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                                          uint32_t outputSize, uint32_t& returned)
{
    return MarshalAndRecover(&CHBCISCReaderShLibPCSC::ThreadControl,
                             new CSCControlCallData(code, input, inputLength, output, outputSize, &returned));
}

// The returned length is limited to the buffer size, because callers use it as an index, as
// ExchangeControl does for the status word.
int32_t CHBCISCReaderShLibPCSC::ThreadControl(CACSCallData* data)
{
    auto& call = static_cast<CSCControlCallData&>(*data);
    const pcsc::Handle handle = fCardHandle.load();
    if (handle == 0)
        return ACErr::kBadLength;
    unsigned long returned = 0;
    const int32_t code = MapPCSCError(pcsc::GetService().Control(handle, call.fCode, call.fInput, call.fInputLength,
                                                                 call.fOutput, call.fOutputSize, &returned),
                                      "SCardControl", true);
    *call.fReturned = static_cast<uint32_t>(std::min<unsigned long>(returned, call.fOutputSize));
    return code;
}

// length goes in as the size of the buffer and comes back as the bytes delivered, never more than
// were offered.
int32_t CHBCISCReaderShLibPCSC::SCGetAttrib(uint32_t attribute, uint8_t* buffer, uint32_t& length)
{
    return MarshalAndRecover(&CHBCISCReaderShLibPCSC::ThreadGetAttrib,
                             new CSCGetAttribCallData(attribute, buffer, &length));
}

int32_t CHBCISCReaderShLibPCSC::ThreadGetAttrib(CACSCallData* data)
{
    auto& call = static_cast<CSCGetAttribCallData&>(*data);
    const pcsc::Handle handle = fCardHandle.load();
    if (handle == 0)
        return ACErr::kBadLength;
    const unsigned long size = *call.fLength;
    unsigned long length = size;
    const int32_t code = MapPCSCError(pcsc::GetService().GetAttrib(handle, call.fAttribute, call.fBuffer, &length),
                                      "SCardGetAttrib", true);
    *call.fLength = static_cast<uint32_t>(std::min(length, size));
    return code;
}

// Sends one command as a control call and splits the status word off the end of the answer.
// Failures are thrown, so the two callers below turn them into codes. With a null response the
// data bytes are dropped.
int32_t CHBCISCReaderShLibPCSC::ExchangeControl(uint32_t code, const uint8_t* command, uint32_t commandLength,
                                                HBCISecByteBlock* response, uint16_t& sw)
{
    if (commandLength > kMaxCommandLength)
        THROW_AC_ERROR(ACErr::kMemFull);
    HBCISecByteBlock buffer(kControlBufferSize);
    uint32_t returned = 0;
    const int32_t result = SCControl(code, command, commandLength, buffer.data(), kControlBufferSize, returned);
    if (result != 0)
        THROW_AC_ERROR(result);
    // Without two bytes there is no status word, and the subtractions below would wrap.
    if (returned < 2)
        THROW_AC_ERROR(ACErr::kEndOfData);
    if (response != nullptr) {
        response->CleanNew(returned - 2);
        if (returned > 2)
            response->SetBytes(buffer.data(), returned - 2, 0);
    }
    // The last two bytes, high byte first: 01 02 90 00 leaves 01 02 as the response and gives
    // 0x9000.
    sw = static_cast<uint16_t>((buffer[returned - 2] << 8) | buffer[returned - 1]);
    return 0;
}

// For commands that go to the card by way of the reader. It connects the card if necessary, and an
// exchange that works proves the card is present and active.
int32_t CHBCISCReaderShLibPCSC::ControlTransmit(uint32_t code, const uint8_t* command, uint32_t commandLength,
                                                HBCISecByteBlock* response, uint16_t& sw)
{
    CLockedSection section(*this);
    sw = 0;
    try {
        if (!IsConnected()) {
            const int32_t connected = ConnectCard();
            if (connected != 0)
                THROW_AC_ERROR(connected);
        }
        ExchangeControl(code, command, commandLength, response, sw);
        SetCardPresent(true);
        SetCardActive(true);
        return 0;
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        // -32617 leaves the connection as it is. After other failures the next command has to
        // connect again, and -32564 also records that the card is gone.
        if (failure.GetError() != -32617) {
            SetConnected(false);
            if (failure.GetError() == -32564)
                SetCardPresent(false);
        }
        return KernelFailureCode(failure);
    } catch (...) {
        return -32550;
    }
}

// Holds the reader's lock like ControlTransmit. What it leaves out is the card: it neither
// connects it nor changes the connected, present and active states, so it suits commands to the
// reader over a direct connection.
int32_t CHBCISCReaderShLibPCSC::ControlTransmitUnlocked(uint32_t code, const uint8_t* command,
                                                        uint32_t commandLength, HBCISecByteBlock* response,
                                                        uint16_t& sw)
{
    CLockedSection section(*this);
    sw = 0;
    try {
        return ExchangeControl(code, command, commandLength, response, sw);
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    } catch (...) {
        return -32550;
    }
}

// ---- lifecycle and recovery ------------------------------------------------

void CHBCISCReaderShLibPCSC::CloseConnection()
{
    // The card handle lives inside the context, so it has to be closed first.
    SCDisconnect(true, pcsc::kUnpowerCard);
    ReleaseContext();
}

void CHBCISCReaderShLibPCSC::PostRun()
{
    // On the worker as it ends: power the card down and give the context
    // back without the reader's lock, which the stopping thread may hold.
    const pcsc::Handle handle = fCardHandle.exchange(0);
    // The handle was just taken, so no connection is left that the mode could describe.
    fDirect = false;
    if (handle != 0)
        MapPCSCError(pcsc::GetService().Disconnect(handle, pcsc::kUnpowerCard), "SCardDisconnect", true);
    // Called directly, because this already runs on the worker. The argument is not used there.
    ThreadReleaseContext(nullptr);
}

// The worker may still hang in the call that was given up. It is therefore detached, and the rest
// is done without it: the handle is forgotten and the context released on this thread. A
// marshalled disconnect would wait for the same stuck worker.
void CHBCISCReaderShLibPCSC::HandleCanceledCall()
{
    DetachObjectThread();
    ForgetCardHandle();
    const pcsc::Context context = fContext.exchange(0);
    if (context != 0)
        pcsc::GetService().ReleaseContext(context);
}

// Disconnecting and releasing the context run on the worker, so both come before the worker is
// stopped.
void CHBCISCReaderShLibPCSC::StopEvents()
{
    SCDisconnect(true, pcsc::kUnpowerCard);
    ReleaseContext();
    StopObjectThread();
    ClearEventsActive();
    // The base version is named explicitly: this class's own override calls StopEvents, and the
    // two would call each other without end.
    CHBCISCReaderShLib::ClearStateFlagIfSet();
}

void CHBCISCReaderShLibPCSC::ClearStateFlagIfSet()
{
    StopEvents();
}

int32_t CHBCISCReaderShLibPCSC::StartEvents()
{
    // The flag goes up first: a watch that starts now must find the reader
    // in its first list, or it would end at once for want of readers.
    fEventsActive.SetValue(true);
    // Creates the watch if there is none. Watch starts its thread or asks a running one for a new
    // list. If that fails the flag comes down again, so that a later SetStateFlagIfClear makes
    // another attempt.
    CSCardThreadPollChanges* watch = CSCardThreadPollChanges::GetInstance();
    const int32_t code = watch != nullptr ? watch->Watch(this) : ACErr::kThreadStart;
    if (code == 0)
        CHBCISCReaderShLib::SetStateFlagIfClear();
    else
        fEventsActive.SetValue(false);
    return code;
}

// Safe to repeat: nothing happens while the reader is flagged and the watch runs.
void CHBCISCReaderShLibPCSC::SetStateFlagIfClear()
{
    if (!AreEventsActive())
        StartEvents();
}

void CHBCISCReaderShLibPCSC::ClearEventsActive()
{
    fEventsActive.SetValue(false);
}

// The flag alone is not enough, since the watch ends by itself after a service error or when it
// finds no readers. The reader then counts as inactive, and SetStateFlagIfClear starts the watch
// again.
bool CHBCISCReaderShLibPCSC::AreEventsActive() const
{
    if (!fEventsActive.GetValue())
        return false;
    CSCardThreadPollChanges* watch = CSCardThreadPollChanges::PeekInstance();
    return watch != nullptr && watch->IsRunning();
}

bool CHBCISCReaderShLibPCSC::GetStateFlag() const
{
    return AreEventsActive();
}

// Reached through OnError when the service reports the removal. The base class updates its state
// first, then the useless connection is closed.
void CHBCISCReaderShLibPCSC::CardRemoved()
{
    CHBCISCReaderShLib::CardRemoved();
    SCDisconnect(true, pcsc::kUnpowerCard);
}

void CHBCISCReaderShLibPCSC::MakeCardNotVerified()
{
    CLockedSection section(*this);
    // Without a verified card there is nothing to take back, and powering down would only cost a
    // new connection.
    if (!HasCard() || !GetCard().IsVerified())
        return;
    // With a flagged PIN the base class does the work and the card keeps its power.
    if (GetCard().IsAnyPINFlagged()) {
        CHBCISCReaderShLib::MakeCardNotVerified();
        return;
    }
    // Powering the card down ends every verification inside it.
    const int32_t code = SCDisconnect(true, pcsc::kUnpowerCard);
    if (code != 0)
        THROW_AC_ERROR(code);
}

// Turns a code into the repair it calls for. A removed card also closes the connection. -32622
// clears just the connected state and keeps the handle, over which SCTransmit can reconnect. With
// -32618 and -32600 the handle itself is of no use any more. Other codes, 0 included, change
// nothing.
void CHBCISCReaderShLibPCSC::OnError(int32_t code)
{
    switch (code) {
    case kServiceStoppedCodeSCReaderShLibPCSC:
    case kNoContextCodeSCReaderShLibPCSC: {
        // Our own context is dead with the service; the next connection
        // establishes a new one. Stopping every reader is left to the
        // registry's event handler, so that no worker thread joins another.
        ForgetCardHandle();
        fContext.store(0);
        // Tells the registry, which drops the listing context and the watch's context and queues
        // the code for the polling thread.
        if (CHBCISCReaderRegistry* registry = GetSCReaderRegistry())
            registry->OnServiceLost(code);
        break;
    }
    case -32623:
        CardRemoved();
        break;
    case -32622:
        SetConnected(false);
        break;
    case -32618:
    case -32600:
        ForgetCardHandle();
        break;
    default:
        break;
    }
}

// ---- the card status watch -------------------------------------------------

CHBCISCReaderShLibPCSC::CSCardThread::~CSCardThread() = default;

// The watch has a context of its own because cancelling acts on the whole context. Sharing one
// would let CancelWait disturb other users of it.
int32_t CHBCISCReaderShLibPCSC::CSCardThread::EstablishWatchContext()
{
    if (fContext.load() != 0)
        return 0;
    pcsc::Context context = 0;
    const int32_t code =
        MapPCSCError(pcsc::GetService().EstablishContext(pcsc::kScopeSystem, &context), "SCardEstablishContext", true);
    if (code == 0)
        fContext.store(context);
    return code;
}

// The watch is stopped first, since its thread may still be waiting on the context. Without a
// context there is nothing to stop or release.
void CHBCISCReaderShLibPCSC::CSCardThread::ReleaseWatchContext()
{
    if (fContext.load() == 0)
        return;
    // An abandoned watch has released its context and may be gone already.
    if (StopWatchTellingAbandon())
        return;
    const pcsc::Context context = fContext.exchange(0);
    if (context != 0)
        pcsc::GetService().ReleaseContext(context);
}

// Does nothing while the watch runs. A context is needed before the thread starts, because the
// loop ends at once when it finds none.
int32_t CHBCISCReaderShLibPCSC::CSCardThread::StartWatch()
{
    CLockedSection section(*this);
    if (IsRunning())
        return 0;
    const int32_t code = EstablishWatchContext();
    if (code != 0)
        return code;
    // Set before the thread starts. A short run could otherwise clear the flag before it is set,
    // and a later stop would wait for an end that has already happened.
    fLoopActive.store(true);
    const int32_t started = Start();
    if (started != 0)
        fLoopActive.store(false);
    return started;
}

void CHBCISCReaderShLibPCSC::CSCardThread::StopWatch()
{
    StopWatchTellingAbandon();
}

// Stops the thread and tells the caller whether the object was abandoned. After true the object
// may already be deleted, so the caller must not touch it again. The decision is made under the
// watch's own lock, the waiting is done after that lock is released.
bool CHBCISCReaderShLibPCSC::CSCardThread::StopWatchTellingAbandon()
{
    bool abandon = false;
    bool join = false;
    {
        CLockedSection section(*this);
        if (!IsRunning()) {
            // A run that ended by itself is reaped here; its thread is gone.
            if (!fLoopActive.load())
                Join();
        } else {
            // Stop comes before the cancel: the loop that wakes up must already see that it has to
            // end, or it would go back to waiting.
            Stop();
            if (CancelWait() != 0) {
                Detach();
                abandon = true;
            } else {
                join = true;
            }
        }
    }
    if (abandon) {
        // The object now belongs to its thread, which may delete it at once
        // (OnWatchStopped of the status watch): its context goes first,
        // which also ends a wait that would not be cancelled.
        const pcsc::Context context = fContext.exchange(0);
        if (context != 0)
            pcsc::GetService().ReleaseContext(context);
        OnWatchStopped();
        return true;
    }
    if (!join)
        return false;
    // The watch needs the registry's lock to rebuild its list: give up every
    // level of it that this thread holds until the watch has ended.
    CHBCISCReaderRegistry* registry = GetSCReaderRegistry();
    CRecursiveMutex* registryLock = registry != nullptr ? registry->GetReaderSetLock() : nullptr;
    int32_t levels = 0;
    // The lock is recursive, so one Unlock would not let the watch in. With three levels held,
    // three are given up here and three are taken back after the join.
    if (registryLock != nullptr && registryLock->IsLockedByCurrentThread()) {
        levels = registryLock->GetLockCount();
        for (int32_t i = 0; i < levels; ++i)
            registryLock->Unlock();
    }
    {
        // LoopEnd clears the flag under the same lock, so the end cannot slip in between the test
        // and the wait. The short wait limits the cost of a wake-up that is missed all the same.
        CLockedSection ended(fLoopEnded);
        while (fLoopActive.load())
            fLoopEnded.WaitTicks(6);
    }
    // The loop has ended, so the thread is merely on its way out and this does not wait long.
    Join();
    // Taken back only now, because the watch may have been blocked on this lock while rebuilding
    // its list.
    for (int32_t i = 0; i < levels; ++i)
        registryLock->Lock();
    return false;
}

// Wakes the thread from its wait and confirms that it has left. The loop holds fInCallLock during
// the wait and raises fWaitsLeft after it, so a changed count or a free lock means it is out, and
// 0 is returned. Any other result tells the caller that the thread may still be stuck.
int32_t CHBCISCReaderShLibPCSC::CSCardThread::CancelWait()
{
    // Read before the first cancel, so a wait that ends between the steps is noticed by the
    // changed count even if the next wait has begun.
    const uint32_t waitsLeftBefore = fWaitsLeft.load();
    // A cancel that arrives just before the wait begins has no effect, so it is repeated, up to
    // 100 times with up to 15 ticks in between.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (fWaitsLeft.load() != waitsLeftBefore)
            return 0;
        if (fInCallLock.TryLock()) {
            fInCallLock.Unlock();
            return 0;
        }
        const pcsc::Context context = fContext.load();
        if (context == 0)
            return kNoContextCodeSCReaderShLibPCSC;
        const int32_t code = MapPCSCError(pcsc::GetService().Cancel(context), "SCardCancel", true);
        if (code != 0)
            return code;
        // The loop broadcasts here each time it leaves the wait, which cuts the pause short.
        CLockedSection section(fLeftCall);
        fLeftCall.WaitTicks(15);
    }
    return kCancelledCode;
}

CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::CSCardThreadPollChanges()
{
    SetName("zv.SCardPoll");
}

CHBCISCReaderShLibPCSC::CSCardThreadPollChanges* CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::GetInstance()
{
    // Without the mutex two threads could each create a watch, and one of them would be lost.
    std::lock_guard creation(gWatchCreation);
    CSCardThreadPollChanges* watch = gWatch.load();
    if (watch == nullptr) {
        watch = new CSCardThreadPollChanges();
        gWatch.store(watch);
    }
    return watch;
}

// Null before the first use and after a watch was abandoned. Callers that merely stop or query use
// this, so that they do not create one.
CHBCISCReaderShLibPCSC::CSCardThreadPollChanges* CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::PeekInstance()
{
    return gWatch.load();
}

// Withdraws an abandoned watch so that the next GetInstance creates a fresh one, while the old
// object deletes itself once its thread has finished.
void CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::OnWatchStopped()
{
    {
        std::lock_guard creation(gWatchCreation);
        CSCardThreadPollChanges* self = this;
        // Clears the pointer only if it still names this object, so a newer watch is not thrown
        // out. The exchange overwrites its expected value on a mismatch, which is why a local copy
        // is passed.
        gWatch.compare_exchange_strong(self, nullptr);
    }
    const pcsc::Context context = fContext.exchange(0);
    if (context != 0)
        pcsc::GetService().ReleaseContext(context);
    // Must stay last, since the object may be gone as soon as its thread ends.
    DetachAndDeleteWhenFinished();
}

// The reader itself is not needed: the list is built from the registry, which finds it by its
// raised flag. StartEvents must therefore raise the flag before it calls this.
int32_t CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::Watch(CHBCISCReader*)
{
    CLockedSection section(*this);
    if (IsRunning())
        return RequestRebuild();
    return StartWatch();
}

int32_t CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::RequestRebuild()
{
    CLockedSection section(*this);
    // Set before the cancel, so the thread finds the request when it wakes up.
    fRebuildNeeded.SetValue(true);
    return CancelWait();
}

pcsc::ReaderState* CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::GetStateArray()
{
    return fStates;
}

// Fills fStates from the registry's readers and returns false when a stop came in between. Without
// a registry the list is empty, which ends the loop in Run.
bool CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::BuildStateArray()
{
    CHBCISCReaderRegistry* registry = GetSCReaderRegistry();
    if (registry == nullptr || IsStopped()) {
        fCount.store(0);
        return !IsStopped();
    }
    CRecursiveMutex* lock = registry->GetReaderSetLock();
    if (lock != nullptr)
        lock->Lock();
    // Releases the registry's lock on each return below.
    struct Unlock {
        CRecursiveMutex* lock;
        ~Unlock()
        {
            if (lock != nullptr)
                lock->Unlock();
        }
    } unlock{lock};
    // Tested again because a stop may have been requested while this waited for the lock.
    if (IsStopped())
        return false;
    uint16_t count = 0;
    for (CHBCISCReader* reader : registry->GetReaders()) {
        auto* pcscReader = dynamic_cast<CHBCISCReaderShLibPCSC*>(reader);
        // Readers without raised events, and those not driven by PC/SC, stay out of the list.
        if (pcscReader == nullptr || !pcscReader->IsWatched())
            continue;
        // The arrays have a fixed size, so readers beyond kMaxWatched are not watched.
        if (count == kMaxWatched)
            break;
        const CStr255_AC name = pcscReader->GetKeyName();
        // Copied into the watch's own storage because the service reads the name during the wait,
        // long after the local string here is gone.
        std::memcpy(fNames[count], name.Chars(), name.Length());
        fNames[count][name.Length()] = '\0';
        pcsc::ReaderState& state = fStates[count];
        state = pcsc::ReaderState();
        state.reader = fNames[count];
        state.userData = pcscReader;
        // Starts from the presence known so far, without asking the service. If the card has come
        // or gone since, the first wait returns at once with the change and no event is missed.
        // The base class is named explicitly to avoid the status call in the override.
        state.currentState = pcscReader->CHBCISCReaderShLib::IsCardPresent() ? pcsc::kStatePresent : pcsc::kStateEmpty;
        ++count;
    }
    fCount.store(count);
    return true;
}

// Waits for status changes and turns them into reader events until it is told to stop, the context
// is gone or no reader is left. Each round rebuilds the list if asked, waits, announces that it
// has left the wait and then evaluates the states.
void CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::Run()
{
    // Reports the end on each way out of Run. StopWatchTellingAbandon waits for exactly this
    // before it joins.
    struct LoopEnd {
        CSCardThreadPollChanges& thread;
        ~LoopEnd()
        {
            CLockedSection section(thread.fLoopEnded);
            thread.fLoopActive.store(false);
            thread.fLoopEnded.Broadcast();
        }
    } loopEnd{*this};
    fRebuildNeeded.SetValue(true);
    if (IsCardTeardown())
        return;
    pcsc::Service& service = pcsc::GetService();
    // Looked at again after each step that can take time, since any of these conditions may arise
    // meanwhile.
    auto mustEnd = [this]() { return IsCardTeardown() || IsStopped() || !IsRunning() || fContext.load() == 0; };
    while (!mustEnd()) {
        // Cleared before the list is read: a reader added while it is read
        // asks again and is not lost.
        if (fRebuildNeeded.GetValue()) {
            fRebuildNeeded.SetValue(false);
            if (!BuildStateArray())
                fRebuildNeeded.SetValue(true);
        }
        const uint16_t count = fCount.load();
        // No readers to watch, so the thread ends. StartEvents starts it again when a reader wants
        // events.
        if (count == 0)
            break;
        int32_t result = 0;
        bool valid = false;
        bool rebuildAsked = false;
        {
            // Held for the whole wait. CancelWait tries this lock to find out whether the thread
            // is still inside.
            CLockedSection inCall(fInCallLock);
            // A request that came after the list was read found the lock free and did not cancel
            // anything. It must be seen here, or the thread would wait with an old list.
            if (fRebuildNeeded.GetValue()) {
                rebuildAsked = true;
            } else if (!mustEnd()) {
                result = MapPCSCError(service.GetStatusChange(fContext.load(), kWaitMilliseconds, fStates, count),
                                      "SCardGetStatusChange", false);
                valid = !mustEnd() && result != kCancelledCode;
                // A wait cut short without a stop (a new reader list, or a
                // cancel that came late) goes on, with a new list if asked.
                rebuildAsked = !mustEnd() && result == kCancelledCode;
            }
        }
        {
            // The count goes up under the same lock that CancelWait sleeps on, so a waiting thread
            // learns of it without delay.
            CLockedSection left(fLeftCall);
            fWaitsLeft.fetch_add(1);
            fLeftCall.Broadcast();
        }
        if (rebuildAsked)
            continue;
        if (!valid)
            break;
        // When a new list was asked for, the states are not evaluated. Nothing is lost, because
        // the rebuilt list starts from the stored card presence and the wait reports the
        // difference again.
        if (result != kTimeoutCode && !fRebuildNeeded.GetValue()) {
            if (result != 0) {
                // Only posted here: the registry stops the readers later on the polling thread,
                // and the watch ends itself in the meantime.
                if (CHBCISCReaderRegistry* registry = GetSCReaderRegistry())
                    registry->PostRegistryError(result);
                break;
            }
            for (uint16_t i = 0; i < count; ++i) {
                pcsc::ReaderState& state = fStates[i];
                const unsigned long current = state.currentState;
                const unsigned long event = state.eventState;
                // A state below 2 holds none of the bits compared below, so it gives no earlier
                // situation to compare with.
                if (current < 2 || (event & pcsc::kStateChanged) == 0)
                    continue;
                auto* reader = static_cast<CHBCISCReaderShLibPCSC*>(state.userData);
                // Each test wants the bit in one state and its opposite in the other, so an event
                // marks a transition. A card that merely stays in the reader posts nothing. One
                // change can pass more than one of the tests.
                if ((current & pcsc::kStateEmpty) != 0 && (event & pcsc::kStatePresent) != 0)
                    reader->PostEvent(kEventCardInserted, 10);
                if ((current & pcsc::kStatePresent) != 0 && (event & pcsc::kStateEmpty) != 0)
                    reader->PostEvent(kEventCardRemoved, 10);
                if ((current & pcsc::kStateUnavailable) == 0 && (event & pcsc::kStateUnavailable) != 0)
                    reader->PostEvent(kEventReaderDisappeared, 10);
                if ((current & pcsc::kStateUnavailable) != 0 && (event & pcsc::kStateUnavailable) == 0)
                    reader->PostEvent(kEventReaderReappeared, 10);
            }
            // In this notation 0x109F covers 10.9 with any last digit.
            const bool oldSystem = GetSystemVersionBCD() <= 0x109F;
            for (uint16_t i = 0; i < count; ++i) {
                pcsc::ReaderState& state = fStates[i];
                // The reported state becomes the one the next wait compares against. With
                // kStateChanged left in, or with the old state kept, the same change would be
                // reported again and again. Up to the version above, the exclusive and in-use bits
                // are left out of the comparison too.
                unsigned long current = state.eventState & ~static_cast<unsigned long>(pcsc::kStateChanged);
                if (oldSystem)
                    current &= ~static_cast<unsigned long>(pcsc::kStateExclusive | pcsc::kStateInUse);
                state.currentState = current;
                state.eventState = 0;
            }
        }
        if (IsCardTeardown())
            break;
    }
}

// ---- capabilities ----------------------------------------------------------

namespace {
// Feature tags of the reader's part 10 answer and property tags.
constexpr uint16_t kFeatureVerifyStart = 0x01;
constexpr uint16_t kFeatureVerifyFinish = 0x02;
constexpr uint16_t kFeatureModifyStart = 0x03;
constexpr uint16_t kFeatureModifyFinish = 0x04;
constexpr uint16_t kFeatureGetKeyPressed = 0x05;
constexpr uint16_t kFeatureVerifyDirect = 0x06;
constexpr uint16_t kFeatureModifyDirect = 0x07;
constexpr uint16_t kFeatureMCTReaderDirect = 0x08;
constexpr uint16_t kFeatureMCTUniversal = 0x09;
constexpr uint16_t kFeatureGetTLVProperties = 0x12;
constexpr uint16_t kFeatureCCIDEscCommand = 0x13;

// The lowest byte comes first, unlike in BigEndian32: 34 12 is read from the back as 0x12 and then
// 0x1234. An empty value gives 0, and of more than four bytes the first four remain.
uint32_t SmallNumber(const HBCISecByteBlock& value)
{
    uint32_t number = 0;
    for (size_t i = value.size(); i > 0; --i)
        number = (number << 8) | value[i - 1];
    return number;
}
} // namespace

// Recognizes reader families by texts from the text table. An empty text is ruled out because each
// name begins with it.
bool CHBCISCReaderShLibPCSC::NameBeginsWithText(int16_t group, int16_t index) const
{
    const CStr255_AC prefix = GetHBCIText(group, index);
    // The key has the form "9007:1".
    const std::string key = std::to_string(group) + ":" + std::to_string(index);
    // A missing text comes back as its key; no reader is named so.
    if (prefix.IsEmpty() || prefix.View() == key)
        return false;
    return GetReaderName().View().starts_with(prefix.View());
}

// Connects in direct mode, which needs no card in the reader. A failed connection throws, while a
// reader that refuses the request or answers nothing gives null, meaning it offers no such
// features.
std::unique_ptr<HBCISecByteBlock> CHBCISCReaderShLibPCSC::RequestFeatures()
{
    const int32_t connected = EnsureConnected(pcsc::kShareDirect, pcsc::kResetCard, 4);
    if (connected != 0)
        THROW_AC_ERROR(connected);
    HBCISecByteBlock buffer(kControlBufferSize);
    uint32_t returned = 0;
    if (SCControl(pcsc::kFeatureRequest, nullptr, 0, buffer.data(), kControlBufferSize, returned) != 0 ||
        returned == 0)
        return nullptr;
    return std::make_unique<HBCISecByteBlock>(buffer.data(), returned);
}

// Asks the reader once and keeps the tree, which the destructor releases. Callers must not release
// it.
const CTLVObject* CHBCISCReaderShLibPCSC::GetFeatures()
{
    if (!fFeaturesAsked) {
        // Set before the request, so a failure is not repeated for each feature looked up. The
        // first call throws, later ones return null.
        fFeaturesAsked = true;
        std::unique_ptr<HBCISecByteBlock> answer = RequestFeatures();
        if (answer) {
            fFeatures = answer->NewTLVObject(false);
            if (fFeatures == nullptr)
                THROW_AC_ERROR(ACErr::kMemFull);
        }
    }
    return fFeatures;
}

// Null on failure, so an attribute that a reader does not know is simply skipped by the caller.
std::unique_ptr<HBCISecByteBlock> CHBCISCReaderShLibPCSC::GetAttribute(uint32_t attribute)
{
    auto block = std::make_unique<HBCISecByteBlock>(256);
    uint32_t length = 256;
    if (SCGetAttrib(attribute, block->data(), length) != 0)
        return nullptr;
    block->resize(length);
    return block;
}

// Fetches the property list with the control code found among the features and stores the values
// it knows. The numbers in it have their lowest byte first, so SmallNumber reads them, while the
// control code itself came through BigEndian32.
void CHBCISCReaderShLibPCSC::ReadProperties(uint32_t code)
{
    HBCISecByteBlock buffer(kControlBufferSize);
    uint32_t returned = 0;
    const int32_t result = SCControl(code, nullptr, 0, buffer.data(), kControlBufferSize, returned);
    if (result != 0)
        THROW_AC_ERROR(result);
    buffer.resize(returned);
    // An earlier tree is released before the pointer is replaced.
    ReleaseTree(fProperties);
    fProperties = buffer.NewTLVObject(false);
    if (fProperties == nullptr)
        return;
    for (uint32_t i = 1; i <= fProperties->CountChildren(); ++i) {
        const CPrimitiveTLVObject* property = fProperties->GetChild(i);
        const HBCISecByteBlock& value = property->GetValue();
        switch (TLVLookup::GetTag(*property)) {
        case 0x06: fMinPINSize = static_cast<uint8_t>(SmallNumber(value)); break;
        case 0x07: fMaxPINSize = static_cast<uint8_t>(SmallNumber(value)); break;
        case 0x08: {
            // Limited to what a CStr255_AC can hold. The conversion takes a C string, so the text
            // also ends at the first zero byte.
            std::string text(reinterpret_cast<const char*>(value.data()), std::min<size_t>(value.size(), 255));
            fFirmwareID = CStr255_AC::FromUTF8CString(text.c_str());
            break;
        }
        case 0x09:
            // Two independent bits: a value of 3 sets both flags, 2 sets the transmit flag alone.
            fPPDUOverControl = (SmallNumber(value) & 0x01) != 0;
            fPPDUOverTransmit = (SmallNumber(value) & 0x02) != 0;
            break;
        case 0x0B: fVendorID = static_cast<uint16_t>(SmallNumber(value)); break;
        case 0x0C: fProductID = static_cast<uint16_t>(SmallNumber(value)); break;
        default: break;
        }
    }
}

// Collects what the reader tells about itself: attributes, control codes, terminal data and
// properties. A failure is logged and ends the collection, but what was found before it stays, and
// attaching goes on.
void CHBCISCReaderShLibPCSC::ReadManufacturerData()
{
    LogLineSCReaderShLibPCSC("ReadManufacturerData READER: " + TextOfSCReaderShLibPCSC(GetReaderName()));
    try {
        const int32_t connected = EnsureConnected(pcsc::kShareDirect, pcsc::kResetCard, 4);
        if (connected != 0)
            THROW_AC_ERROR(connected);
        // Each attribute costs a call to the reader, so they are fetched only while logging is on.
        if (IsLoggingOn()) {
            struct Attribute {
                uint32_t id;
                AttributeText text;
            };
            static constexpr Attribute kAttributes[] = {
                {0x10100, kVendorName},     {0x10101, kIFDType},        {0x10102, kIFDVersion},
                {0x10103, kIFDSerialNo},    {0x7FFF0003, kFriendlyNameA}, {0x7FFF0004, kSystemNameA},
                {0x7FFF0005, kFriendlyNameW}, {0x7FFF0006, kSystemNameW}, {0x7FFF0003, kFriendlyName},
                {0x7FFF0004, kSystemName}};
            for (const Attribute& attribute : kAttributes) {
                std::unique_ptr<HBCISecByteBlock> value = GetAttribute(attribute.id);
                if (!value)
                    continue;
                fAttributeTexts[attribute.text] =
                    attribute.text == kIFDVersion
                        ? CStr255_AC(HexBytes(value->data(), value->size()).c_str())
                        : TrimmedCardText(value->data(), value->size());
            }
        }
        // Readers of these two families are not asked for features at all; DetermineReaderClass
        // leaves them at class 1 for the same names.
        if (NameBeginsWithText(9007, 1) || NameBeginsWithText(9007, 2))
            return;
        const CTLVObject* features = GetFeatures();
        if (features == nullptr)
            return;
        // Both the flag and the code are needed later: the flag selects this way for PIN entry and
        // Secoder commands, the code addresses it.
        if (const CPrimitiveTLVObject* mct = ChildWithTag(features, kFeatureMCTReaderDirect)) {
            fMCT = true;
            fMCTControlCode = BigEndian32(mct->GetValue());
        }
        if (const CPrimitiveTLVObject* universal = ChildWithTag(features, kFeatureMCTUniversal)) {
            fMCTUniversal = true;
            fMCTUniversalControlCode = BigEndian32(universal->GetValue());
        }
        if (IsLoggingOn() && fMCT) {
            // An empty block as the wanted response asks for an answer of whatever length the
            // reader has.
            const HBCISecByteBlock everything;
            std::unique_ptr<HBCISecByteBlock> command = BuildAPDU(0x20, 0x13, 0x00, 0x46, nullptr, 0, kAPDUAsNeeded,
                                                                  &everything);
            HBCISecByteBlock answer;
            uint16_t sw = 0;
            if (ControlTransmitUnlocked(fMCTControlCode, command->data(), static_cast<uint32_t>(command->size()),
                                        &answer, sw) == 0 &&
                IsStatusOK(sw) && answer.size() >= 17) {
                // The second byte is the length of what follows. Three fields of five characters
                // begin at 2, 7 and 12, so the fixed part ends at 17 and the size test above
                // covers it.
                const uint32_t length = answer[1];
                fAttributeTexts[kCTM] = TrimmedCardText(answer.data() + 2, 5);
                fAttributeTexts[kCTT] = TrimmedCardText(answer.data() + 7, 5);
                fAttributeTexts[kCTSV] = TrimmedCardText(answer.data() + 12, 5);
                // What exceeds the 15 fixed bytes is the last field. A length of 20 leaves 5 bytes
                // from 17 on and needs an answer of at least 22 bytes.
                if (length > 15 && 17 + (length - 15) <= answer.size())
                    fAttributeTexts[kDD] = TrimmedCardText(answer.data() + 17, length - 15);
                const CStr255_AC& ctsv = fAttributeTexts[kCTSV];
                const unsigned char tens = ctsv.CharAt(3);
                const unsigned char ones = ctsv.CharAt(5);
                // Characters '1' and '2' at the two places give 12. If either is no digit the
                // version stays as it was.
                if (tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9')
                    fCTVersion = (tens - '0') * 10 + (ones - '0');
            }
        }
        if (const CPrimitiveTLVObject* properties = ChildWithTag(features, kFeatureGetTLVProperties))
            ReadProperties(BigEndian32(properties->GetValue()));
        if (const CPrimitiveTLVObject* escape = ChildWithTag(features, kFeatureCCIDEscCommand))
            fCCIDEscapeControlCode = BigEndian32(escape->GetValue());
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
    }
}

// Derives the class flags from the features. It relies on ReadManufacturerData having run before,
// which sets fMCT and usually has the feature tree fetched already. It only adds flags;
// ReadSecoderInfo may take some away later.
void CHBCISCReaderShLibPCSC::DetermineReaderClass()
{
    SetClassFlags(static_cast<uint16_t>(GetClassFlags() | kClass1));
    if (NameBeginsWithText(9007, 1) || NameBeginsWithText(9007, 2))
        return;
    const CTLVObject* features = nullptr;
    try {
        features = GetFeatures();
    } catch (const CException_AC& failure) {
        // Without the features the reader stays at class 1 unless its name says more below.
        LogFailure(failure.GetError(), __LINE__);
    }
    if (features != nullptr) {
        auto has = [features](uint16_t tag) { return ChildWithTag(features, tag) != nullptr; };
        // Entry in separate steps needs all five: start and finish for both verifying and
        // modifying, and the key query that WaitForKeys polls. If one is missing this way cannot
        // be completed.
        if (has(kFeatureVerifyStart) && has(kFeatureVerifyFinish) && has(kFeatureModifyStart) &&
            has(kFeatureModifyFinish) && has(kFeatureGetKeyPressed)) {
            SetClassFlags(static_cast<uint16_t>(GetClassFlags() | kClass2));
            fPINEntry = true;
            fIndirectPINEntry = true;
            OnClassChanged();
        }
        // Entry in one command needs verify and modify alike, since both operations are offered
        // for a class 2 reader.
        if (has(kFeatureVerifyDirect) && has(kFeatureModifyDirect)) {
            SetClassFlags(static_cast<uint16_t>(GetClassFlags() | kClass2));
            fPINEntry = true;
            fDirectPINEntry = true;
            OnClassChanged();
        }
        if (fMCT) {
            SetClassFlags(static_cast<uint16_t>(GetClassFlags() | kClass2));
            fPINEntry = true;
            OnClassChanged();
        }
    }
    if (NameBeginsWithText(9005, 1) || NameBeginsWithText(9005, 2) || NameBeginsWithText(9005, 3)) {
        SetClassFlags(static_cast<uint16_t>(GetClassFlags() | kClass2));
        // fPINEntry is not set for this alone. RunPINEntry then goes straight to boxing or
        // passthrough without trying the part 10 and MCT ways.
        fCTBCSPassthrough = true;
    }
}

// Writes what was learned while attaching. Empty texts and zero numbers mean that the reader did
// not tell and are left out.
void CHBCISCReaderShLibPCSC::LogReaderProperties()
{
    // The labels are matched to fAttributeTexts by position up to kCTM, so both must keep the same
    // order.
    static constexpr const char* kTextLabels[] = {
        "SCARD_ATTR_VENDOR_NAME: ",           "SCARD_ATTR_VENDOR_IFD_TYPE: ",
        "SCARD_ATTR_VENDOR_IFD_VERSION: ",    "SCARD_ATTR_VENDOR_IFD_SERIAL_NO: ",
        "SCARD_ATTR_DEVICE_FRIENDLY_NAME_A: ", "SCARD_ATTR_DEVICE_SYSTEM_NAME_A: ",
        "SCARD_ATTR_DEVICE_FRIENDLY_NAME_W: ", "SCARD_ATTR_DEVICE_SYSTEM_NAME_W: ",
        "SCARD_ATTR_DEVICE_FRIENDLY_NAME: ",  "SCARD_ATTR_DEVICE_SYSTEM_NAME: "};
    for (int i = 0; i < kCTM; ++i) {
        if (!fAttributeTexts[i].IsEmpty())
            LogLineSCReaderShLibPCSC(kTextLabels[i] + TextOfSCReaderShLibPCSC(fAttributeTexts[i]));
    }
    auto flag = [](bool on, const char* text) {
        if (on)
            LogLineSCReaderShLibPCSC(text);
    };
    flag(fPINEntry, "SupportsPCSC_20_Part_10_PinEntry");
    flag(fMCT, "SupportsPCSC_20_Part_10_MCT_DIRECT");
    flag(fMCTUniversal, "SupportsPCSC_20_Part_10_MCT_UNIVERSAL");
    flag(fIndirectPINEntry, "SupportsPCSC_20_Part_10_Indirect");
    flag(fDirectPINEntry, "SupportsPCSC_20_Part_10_Direct");
    // Indexed from kCTM on, so the first label belongs to that slot.
    static constexpr const char* kCTLabels[] = {"CTM: ", "CTT: ", "CTSV: ", "DD: "};
    for (int i = kCTM; i <= kDD; ++i) {
        if (!fAttributeTexts[i].IsEmpty())
            LogLineSCReaderShLibPCSC(kCTLabels[i - kCTM] + TextOfSCReaderShLibPCSC(fAttributeTexts[i]));
    }
    if (fCTVersion != 0)
        LogLineSCReaderShLibPCSC("version: " + std::to_string(fCTVersion));
    if (fMinPINSize != 0)
        LogLineSCReaderShLibPCSC("PCSCv2_PART10_PROPERTY_bMinPINSize " + std::to_string(fMinPINSize));
    if (fMaxPINSize != 0)
        LogLineSCReaderShLibPCSC("kGO_PCSCv2_PART10_PROPERTY_bMaxPINSize " + std::to_string(fMaxPINSize));
    if (!fFirmwareID.IsEmpty())
        LogLineSCReaderShLibPCSC("sFirmwareID: " + TextOfSCReaderShLibPCSC(fFirmwareID));
    flag(fPPDUOverControl, "PPDUOverSCardControl");
    flag(fPPDUOverTransmit, "PPDUOverSCardTransmit");
    if (fVendorID != 0)
        LogLineSCReaderShLibPCSC("wIdVendor " + Hex(fVendorID));
    if (fProductID != 0)
        LogLineSCReaderShLibPCSC("wIdProduct " + Hex(fProductID));
    if (fCCIDEscapeControlCode != 0)
        LogLineSCReaderShLibPCSC("CCID_ESC_COMMAND " + Hex(fCCIDEscapeControlCode));
    if (fSecoderVersion != 0)
        LogLineSCReaderShLibPCSC("Secoder Interface Version " + std::to_string(fSecoderVersion));
    if (fChipTANVersion != 0)
        LogLineSCReaderShLibPCSC("ChipTANVersionIdentifier " + std::to_string(fChipTANVersion));
}

// Runs the steps in the order they depend on each other: reader data first, then the classes
// derived from it, then the Secoder answer that corrects them, and at last the registration under
// the resulting names.
int32_t CHBCISCReaderShLibPCSC::Attach(bool delayed)
{
    // Gives the reader 30 ticks before the first request. If the wait does not end normally,
    // nothing is asked and nothing registered.
    const int32_t waited = WaitTicks(30);
    if (waited != 0)
        return waited;
    ReadManufacturerData();
    DetermineReaderClass();
    ReadSecoderInfo();
    LogReaderProperties();
    // Comes after the flags are final, because the names registered here are what lookups in the
    // registry find. One reader is entered once for each class name.
    if (CHBCISCReaderRegistry* registry = GetSCReaderRegistry()) {
        const uint16_t flags = GetClassFlags();
        if ((flags & kClass1) != 0)
            registry->AddReader(GetClassName(kClass1), this);
        if ((flags & kClass2) != 0)
            registry->AddReader(GetClassName(kClass2), this);
        // Either of the two classes registers both names, so the reader is found whichever of them
        // was stored earlier.
        if ((flags & (kClass4 | kClass8)) != 0) {
            registry->AddReader(GetClassName(kClass4), this);
            registry->AddReader(GetClassName(kClass8), this);
        }
    }
    return CHBCISCReaderShLib::Attach(delayed);
}

// ---- PIN entry on the keypad -----------------------------------------------

namespace {
constexpr uint16_t kFeatureAbort = 0x0B;
// A marker within this file: the way tried does not suit the reader or the PIN. RunPINEntry
// answers it, like kNotTransacted, by trying the next one.
constexpr int32_t kWayUnusable = 512;
constexpr int32_t kNotTransacted = -32617;
// How SendCTBCS gets the same PIN objects to the reader: through the MCT control code, inside the
// reader's own extended command, or as an ordinary transmission.
enum CTBCSWay : int { kViaMCT = 0, kBoxed = 1, kPassthrough = 2 };

// The part 10 format bytes and PIN block template of a PIN type; type 4 has
// no template of its own.
struct PINTypeLayout {
    uint8_t format[3];
    HBCISecByteBlock pinTemplate;
};

// Types 1 and 5 start from the block 20 FF FF FF FF FF FF FF, type 2 from eight blanks and type 3
// from eight zeros, into which the reader puts the digits. Type 4 has an empty block and no block
// length in the second format byte. Other types throw kBadLength.
PINTypeLayout LayoutOf(uint8_t type)
{
    PINTypeLayout layout{{0x02, 0x08, 0x00}, HBCISecByteBlock(8)};
    switch (type) {
    case 1:
    case 5:
        layout.format[0] = 0x89;
        layout.format[1] = 0x47;
        layout.format[2] = 0x04;
        layout.pinTemplate.FillBytes(0xFF, 0, 8);
        layout.pinTemplate[0] = 0x20;
        break;
    case 2:
        layout.pinTemplate.FillBytes(0x20, 0, 8);
        break;
    case 3:
        layout.pinTemplate.FillBytes(0x00, 0, 8);
        break;
    case 4:
        layout.format[1] = 0x00;
        layout.pinTemplate = HBCISecByteBlock();
        break;
    default:
        THROW_AC_ERROR(ACErr::kBadLength);
    }
    return layout;
}

// Lowest byte first: 0x0407 with a count of 2 becomes 07 04.
void AppendLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The card command inside a structure: header, Lc and data (no Lc without
// data).
void AppendCommand(std::vector<uint8_t>& bytes, const uint8_t header[4], const HBCISecByteBlock& data)
{
    // The length stands in four bytes before the command and does not count itself. An eight-byte
    // block gives 4 + 1 + 8 = 13, written as 0D 00 00 00; without data it is 4.
    const uint32_t length = static_cast<uint32_t>(4 + (data.empty() ? 0 : 1 + data.size()));
    AppendLittleEndian(bytes, length, 4);
    bytes.insert(bytes.end(), header, header + 4);
    if (!data.empty()) {
        // Lc is a single byte here.
        if (data.size() > 255)
            THROW_AC_ERROR(ACErr::kBadLength);
        bytes.push_back(static_cast<uint8_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
}

HBCISecByteBlock ToBlock(const std::vector<uint8_t>& bytes)
{
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Shows a text through the application. A non-zero answer is thrown, so the user's refusal ends
// the operation that asked.
void ShowReaderText(int16_t index, int16_t alertKind)
{
    const CStr255_AC text = GetHBCIText(9003, index);
    const int32_t answer =
        CHBCICallback::GetInstance().AlertText(0, CKreditinstitutsCode(), CStr255_AC(), alertKind, text.Pascal(), false);
    if (answer != 0)
        THROW_AC_ERROR(answer);
}
} // namespace

// 0 means that the reader does not have the feature. Callers with no other way must test for it
// before they send.
uint32_t CHBCISCReaderShLibPCSC::FeatureControlCode(uint16_t tag)
{
    const CPrimitiveTLVObject* feature = ChildWithTag(GetFeatures(), tag);
    return feature != nullptr ? BigEndian32(feature->GetValue()) : 0;
}

// Other readers get an empty block and thus a command without data. For this family a range of 6
// to 6 gives six zero bytes, while 5 to 8 throws kWayUnusable.
HBCISecByteBlock CHBCISCReaderShLibPCSC::FixedLengthTemplate(uint8_t minLength, uint8_t maxLength) const
{
    if (!NameBeginsWithText(9010, 1))
        return {};
    // This family fills the PIN into a block of fixed size only.
    if (minLength < maxLength)
        THROW_AC_ERROR(kWayUnusable);
    HBCISecByteBlock block(maxLength);
    block.FillBytes(0x00, 0, maxLength);
    return block;
}

// Builds the block for entering one PIN: timeouts, format, length limits, display settings and at
// the end the card command with its empty PIN block. For type 1 this makes 15 + 4 + 13 = 32 bytes.
HBCISecByteBlock CHBCISCReaderShLibPCSC::BuildVerifyStructure(uint8_t reference, uint8_t type, uint8_t minLength,
                                                              uint8_t maxLength, uint8_t timeout) const
{
    PINTypeLayout layout = LayoutOf(type);
    if (type == 4)
        layout.pinTemplate = FixedLengthTemplate(minLength, maxLength);
    std::vector<uint8_t> bytes = {timeout, timeout, layout.format[0], layout.format[1], layout.format[2]};
    // The maximum is the low byte and goes out first: limits of 5 and 8 make 0x0508 and the bytes
    // 08 05.
    AppendLittleEndian(bytes, (uint32_t{minLength} << 8) | maxLength, 2);
    bytes.push_back(0x02); // the validation key ends the entry
    bytes.push_back(0x01);
    AppendLittleEndian(bytes, 0x0407, 2);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 0x00});
    const uint8_t header[4] = {0x00, 0x20, 0x00, reference};
    AppendCommand(bytes, header, layout.pinTemplate);
    return ToBlock(bytes);
}

// Builds the block for changing a PIN. If the old PIN is known it is put into the command and the
// user enters only the new one and its repetition. If it is empty, the old one is asked for on the
// keypad too.
HBCISecByteBlock CHBCISCReaderShLibPCSC::BuildModifyStructure(uint8_t ins, uint8_t p1, uint8_t p2, uint8_t type,
                                                              uint8_t oldMin, uint8_t oldMax, uint8_t newMin,
                                                              uint8_t newMax, const CSecureStr255_AC& oldPIN,
                                                              uint8_t messageIndex, uint8_t timeout) const
{
    const PINTypeLayout layout = LayoutOf(type);
    const bool withOld = !oldPIN.IsEmpty();
    HBCISecByteBlock oldPart;
    if (withOld) {
        // The old PIN must have the same block form as the template for the new one, since both go
        // to the card in one command.
        if (type == 1)
            oldPart = BuildFormat2PINBlock(oldPIN);
        else if (type == 2)
            oldPart = MakePINBlockBlankPadded(oldPIN);
        else if (type == 3)
            oldPart = MakePINBlockZeroPadded(oldPIN);
        else
            oldPart = MakePlainPINBlock(oldPIN);
    } else {
        oldPart = type == 4 ? FixedLengthTemplate(oldMin, oldMax) : layout.pinTemplate;
    }
    const HBCISecByteBlock newPart = type == 4 ? FixedLengthTemplate(newMin, newMax) : layout.pinTemplate;
    // Where the new PIN begins in the command data. The padded types have blocks of eight bytes.
    // Type 4 packs the PINs together, so a known old PIN of five digits puts the new one at 5, and
    // an unknown one at the fixed old length or at 0.
    uint8_t newOffset = 8;
    if (type == 4)
        newOffset = withOld ? oldPIN.Length() : (NameBeginsWithText(9010, 1) ? oldMax : 0);
    std::vector<uint8_t> bytes = {timeout, timeout, layout.format[0], layout.format[1], layout.format[2], 0x00,
                                  newOffset};
    // One range has to cover both PINs: 5 to 8 for the old and 6 to 12 for the new give 5 to 12,
    // written as 0C 05.
    AppendLittleEndian(bytes, (uint32_t{std::min(oldMin, newMin)} << 8) | std::max(oldMax, newMax), 2);
    // The confirmation and the message count depend on whether the old PIN is typed: two entries
    // with two messages, or three entries with three.
    bytes.push_back(withOld ? 0x01 : 0x03);
    bytes.push_back(0x02);
    bytes.push_back(withOld ? 0x02 : 0x03);
    AppendLittleEndian(bytes, 0x0407, 2);
    if (withOld)
        bytes.insert(bytes.end(), {0x01, 0x02, 0x00});
    else
        bytes.insert(bytes.end(), {messageIndex, 0x01, 0x02});
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00});
    // Old part first, new part right behind it; the offset above relies on this order.
    HBCISecByteBlock data = oldPart;
    data.AppendBlock(newPart);
    const uint8_t header[4] = {0x00, ins, p1, p2};
    AppendCommand(bytes, header, data);
    return ToBlock(bytes);
}

// Runs one PIN operation by the best way the reader has. The four ways share one signature, so
// verifying and modifying use the same order: part 10, MCT, boxing, passthrough. It requires class
// 2.
int32_t CHBCISCReaderShLibPCSC::RunPINEntry(const SecurePINEntry& entry, uint16_t& sw, const char* operation,
                                            EntryWay partTen, EntryWay mct, EntryWay boxing, EntryWay ctbcs)
{
    sw = 0;
    if ((GetClassFlags() & kClass2) == 0)
        return ACErr::kBadLength;
    // The application hears of the entry before the keypad is used, and its refusal is thrown
    // before anything was sent.
    const int32_t begun = CHBCICallback::GetInstance().Class2Begin();
    if (begun != 0)
        THROW_AC_ERROR(begun);
    const auto fallback = [&](const char* way) {
        if (!IsCardTeardown())
            LogLineSCReaderShLibPCSC(std::string(operation) + " fallback to " + way);
    };
    // Without part 10 and MCT there is one candidate, taken directly and with no fallback after
    // it.
    if (!fPINEntry) {
        if (fSecoderBoxing)
            return (this->*boxing)(entry, sw);
        if (fCTBCSPassthrough)
            return (this->*ctbcs)(entry, sw);
        return ACErr::kInvalidArgument;
    }
    // Just these two results lead to the next way. Success, a wrong PIN or a cancelled entry is
    // final; going on would make the user type the PIN again.
    const auto unusable = [](int32_t r) { return r == kNotTransacted || r == kWayUnusable; };
    // Starts as unusable, so a reader with MCT alone goes straight on to that step.
    int32_t r = kWayUnusable;
    if (fDirectPINEntry || fIndirectPINEntry)
        r = (this->*partTen)(entry, sw);
    if (unusable(r) && fMCT) {
        fallback("MCT");
        r = (this->*mct)(entry, sw);
    }
    if (unusable(r) && fSecoderBoxing) {
        fallback("Secoder boxing");
        r = (this->*boxing)(entry, sw);
    }
    if (unusable(r) && fCTBCSPassthrough) {
        fallback("CT-BCS passthrough");
        return (this->*ctbcs)(entry, sw);
    }
    return r;
}

int32_t CHBCISCReaderShLibPCSC::VerifyClass2(uint8_t reference, uint8_t type, uint8_t minLength, uint8_t maxLength,
                                             const CStr255_AC& displayText, uint8_t timeout, uint16_t& sw)
{
    SecurePINEntry entry;
    entry.reference = reference;
    entry.type = type;
    entry.minLength = minLength;
    entry.maxLength = maxLength;
    entry.displayText = displayText;
    entry.timeout = timeout;
    return RunPINEntry(entry, sw, "VerifyClass2", &CHBCISCReaderShLibPCSC::VerifyPartTen,
                       &CHBCISCReaderShLibPCSC::VerifyMCT, &CHBCISCReaderShLibPCSC::VerifyBoxing,
                       &CHBCISCReaderShLibPCSC::VerifyCTBCS);
}

int32_t CHBCISCReaderShLibPCSC::ChangeReferenceDataClass2(uint8_t reference, uint8_t type, uint8_t oldMin,
                                                          uint8_t oldMax, const CSecureStr255_AC& oldPin,
                                                          uint8_t newMin, uint8_t newMax,
                                                          const CStr255_AC& displayText, uint8_t timeout,
                                                          uint16_t& sw)
{
    SecurePINEntry entry;
    entry.reference = reference;
    entry.type = type;
    // When changing a PIN these two hold the limits of the old one; the new one has fields of its
    // own.
    entry.minLength = oldMin;
    entry.maxLength = oldMax;
    entry.oldPIN = oldPin;
    entry.newMin = newMin;
    entry.newMax = newMax;
    entry.displayText = displayText;
    entry.timeout = timeout;
    return RunPINEntry(entry, sw, "ChangeReferenceDataClass2", &CHBCISCReaderShLibPCSC::ModifyPartTen,
                       &CHBCISCReaderShLibPCSC::ModifyMCT, &CHBCISCReaderShLibPCSC::ModifyBoxing,
                       &CHBCISCReaderShLibPCSC::ModifyCTBCS);
}

// Knows no other way than part 10. A reader without it gets a text for the user and
// kInvalidArgument. The display text is not used.
int32_t CHBCISCReaderShLibPCSC::ResetRetryCounterClass2(uint8_t p1, uint8_t p2, uint8_t oldMin, uint8_t oldMax,
                                                        uint8_t newMin, uint8_t newMax, const CStr255_AC&,
                                                        uint8_t timeout, uint16_t& sw)
{
    sw = 0;
    if ((GetClassFlags() & kClass2) == 0)
        return ACErr::kBadLength;
    const int32_t begun = CHBCICallback::GetInstance().Class2Begin();
    if (begun != 0)
        THROW_AC_ERROR(begun);
    if (fPINEntry)
        return ResetRetryCounterPartTen(p1, p2, oldMin, oldMax, newMin, newMax, timeout, sw);
    ShowReaderText(70, 2);
    return ACErr::kInvalidArgument;
}

// Runs the prepared block through the reader. Entry in separate steps is preferred when both are
// offered, because polling the keys gives the application feedback. Failures are returned as codes
// so that RunPINEntry can judge them.
int32_t CHBCISCReaderShLibPCSC::PartTenEntry(const HBCISecByteBlock& structure, uint16_t startTag,
                                             uint16_t finishTag, uint16_t directTag, uint16_t validations,
                                             uint8_t timeout, uint16_t& sw)
{
    try {
        if (GetFeatures() == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        if (fIndirectPINEntry) {
            // The start step answers no status word of its own.
            HBCISecByteBlock ignored(kControlBufferSize);
            uint32_t returned = 0;
            CheckCardExecutionError(SCControl(FeatureControlCode(startTag), structure.data(),
                                              static_cast<uint32_t>(structure.size()), ignored.data(),
                                              kControlBufferSize, returned),
                                    kUnitSCReaderShLibPCSC, __LINE__);
            const int32_t keys = WaitForKeys(validations, timeout);
            if (keys != 0) {
                // The reader is still waiting for keys, so the entry is called off if it can be.
                // The outcome is ignored: what counts is why the wait ended, and that is thrown
                // next.
                if (const uint32_t abort = FeatureControlCode(kFeatureAbort); abort != 0) {
                    uint16_t abortSW = 0;
                    ControlTransmitUnlocked(abort, nullptr, 0, nullptr, abortSW);
                }
                THROW_AC_ERROR(keys);
            }
            // This step delivers the status word of the card command, so sw has no meaning before
            // it.
            CheckCardExecutionError(ControlTransmit(FeatureControlCode(finishTag), nullptr, 0, nullptr, sw), kUnitSCReaderShLibPCSC,
                                    __LINE__);
            return 0;
        }
        if (!fDirectPINEntry)
            return kWayUnusable;
        // One command covers the whole entry: it returns when the reader is done and brings the
        // card's status word.
        CheckCardExecutionError(ControlTransmit(FeatureControlCode(directTag), structure.data(),
                                                static_cast<uint32_t>(structure.size()), nullptr, sw),
                                kUnitSCReaderShLibPCSC, __LINE__);
        return 0;
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
}

// Building the block can already show that this way is out, for instance with a range of lengths
// on a reader for fixed ones. That is returned as a code, so the next way gets its turn.
int32_t CHBCISCReaderShLibPCSC::VerifyPartTen(const SecurePINEntry& entry, uint16_t& sw)
{
    HBCISecByteBlock structure;
    try {
        structure = BuildVerifyStructure(entry.reference, entry.type, entry.minLength, entry.maxLength,
                                         entry.timeout);
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
    return PartTenEntry(structure, 0x01, 0x02, 0x06, 1, entry.timeout, sw);
}

int32_t CHBCISCReaderShLibPCSC::ModifyPartTen(const SecurePINEntry& entry, uint16_t& sw)
{
    HBCISecByteBlock structure;
    try {
        structure = BuildModifyStructure(0x24, 0x00, entry.reference, entry.type, entry.minLength, entry.maxLength,
                                         entry.newMin, entry.newMax, entry.oldPIN, 0, entry.timeout);
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
    // The number of times the user confirms: old, new and repeated PIN make 3, with the old one
    // already known it is 2.
    return PartTenEntry(structure, 0x03, 0x04, 0x07, entry.oldPIN.IsEmpty() ? 3 : 2, entry.timeout, sw);
}

// Uses the direct modify command alone, with type 4 and no known code, so the user types both the
// reset code and the new PIN.
int32_t CHBCISCReaderShLibPCSC::ResetRetryCounterPartTen(uint8_t p1, uint8_t p2, uint8_t oldMin, uint8_t oldMax,
                                                         uint8_t newMin, uint8_t newMax, uint8_t timeout,
                                                         uint16_t& sw)
{
    // A Secoder reader is given message 3 for its own display. For others the text is shown by the
    // application and the index is 0.
    uint8_t messageIndex = 3;
    if (!fSecoderPresent) {
        ShowReaderText(69, 1);
        messageIndex = 0;
    }
    try {
        const HBCISecByteBlock structure = BuildModifyStructure(0x2C, p1, p2, 4, oldMin, oldMax, newMin, newMax,
                                                                CSecureStr255_AC(), messageIndex, timeout);
        const uint32_t code = FeatureControlCode(0x07);
        // No other way is tried here, so a reader without the command ends the operation.
        if (code == 0)
            THROW_AC_ERROR(ACErr::kMemFull);
        CheckCardExecutionError(ControlTransmit(code, structure.data(), static_cast<uint32_t>(structure.size()),
                                                nullptr, sw),
                                kUnitSCReaderShLibPCSC, __LINE__);
        return 0;
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
}

// Sends the PIN objects by one of three ways; only the wrapping differs between them. Failures are
// logged and returned as codes, which lets RunPINEntry fall back.
int32_t CHBCISCReaderShLibPCSC::SendCTBCS(const SecurePINEntry& entry, bool modify, int way, uint16_t& sw)
{
    try {
        // The reader can only carry out the PIN command with a card that is powered and answering.
        if (!IsCardActive())
            CheckCardExecutionError(WakeCard(), kUnitSCReaderShLibPCSC, __LINE__);
        const HBCISecByteBlock objects =
            modify ? BuildModifyCommandData(entry.reference, entry.type, entry.oldPIN, entry.displayText, entry.timeout)
                   : BuildVerifyCommandData(entry.reference, entry.type, entry.displayText, entry.timeout);
        if (way == kBoxed) {
            // The same objects in the reader's own extended command.
            const uint8_t header[4] = {0xFF, 0x91, static_cast<uint8_t>(modify ? 0x01 : 0x00), 0x01};
            const HBCISecByteBlock everything;
            const HBCISecByteBlock apdu =
                ExtendedCommand(header, objects.data(), static_cast<uint32_t>(objects.size()), &everything);
            HBCISecByteBlock answer;
            TransmitRaw(apdu, answer, sw, 2, false);
            return 0;
        }
        // The short form has one length byte. Longer objects fit only the extended command above.
        if (objects.size() > 255)
            THROW_AC_ERROR(ACErr::kBadLength);
        // Verifying gives 20 18 01 00 and the length, changing 20 19 01 00 and the length.
        std::vector<uint8_t> bytes = {0x20, static_cast<uint8_t>(modify ? 0x19 : 0x18), 0x01, 0x00,
                                      static_cast<uint8_t>(objects.size())};
        bytes.insert(bytes.end(), objects.begin(), objects.end());
        const HBCISecByteBlock apdu = ToBlock(bytes);
        HBCISecByteBlock answer;
        CheckCardExecutionError(way == kViaMCT ? ControlTransmit(fMCTControlCode, apdu.data(),
                                                                 static_cast<uint32_t>(apdu.size()), nullptr, sw)
                                               : Transmit(apdu, answer, sw, false),
                                kUnitSCReaderShLibPCSC, __LINE__);
        return 0;
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
}

// This and the five methods after it fix the operation and the way, so that RunPINEntry can take
// each as a member pointer with the same signature.
int32_t CHBCISCReaderShLibPCSC::VerifyMCT(const SecurePINEntry& entry, uint16_t& sw)
{
    return SendCTBCS(entry, false, kViaMCT, sw);
}

int32_t CHBCISCReaderShLibPCSC::VerifyBoxing(const SecurePINEntry& entry, uint16_t& sw)
{
    return SendCTBCS(entry, false, kBoxed, sw);
}

int32_t CHBCISCReaderShLibPCSC::VerifyCTBCS(const SecurePINEntry& entry, uint16_t& sw)
{
    return SendCTBCS(entry, false, kPassthrough, sw);
}

int32_t CHBCISCReaderShLibPCSC::ModifyMCT(const SecurePINEntry& entry, uint16_t& sw)
{
    return SendCTBCS(entry, true, kViaMCT, sw);
}

int32_t CHBCISCReaderShLibPCSC::ModifyBoxing(const SecurePINEntry& entry, uint16_t& sw)
{
    return SendCTBCS(entry, true, kBoxed, sw);
}

int32_t CHBCISCReaderShLibPCSC::ModifyCTBCS(const SecurePINEntry& entry, uint16_t& sw)
{
    return SendCTBCS(entry, true, kPassthrough, sw);
}

// Follows the entry by asking the reader for the last key every 10 ticks. 0 means that all
// confirmations were made, -32592 a timeout and 400 a cancelled entry. validations must be at
// least 1, because the count is lowered before it is tested.
int32_t CHBCISCReaderShLibPCSC::WaitForKeys(uint16_t validations, uint32_t seconds)
{
    const uint32_t code = FeatureControlCode(kFeatureGetKeyPressed);
    if (code == 0)
        return ACErr::kMemFull;
    CHBCICallback& host = CHBCICallback::GetInstance();
    CAsyncEventClock& clock = GetAsyncEventClock();
    // The clock runs in sixtieths of a second: 30 seconds make 1800 ticks. With 0 seconds the
    // first query that finds no key ends the wait.
    const uint32_t limit = seconds * 60;
    uint32_t lastKey = clock.Now();
    int16_t digits = 0;
    // Tells the application how many digits there are, never which ones, and restarts the timeout.
    const auto feedback = [&](int16_t count) {
        digits = count;
        host.Class2Feedback(digits);
        lastKey = clock.Now();
    };
    for (;;) {
        const int32_t waited = WaitTicks(10);
        if (waited != 0)
            THROW_AC_ERROR(waited);
        // Cleared in each round, so an answer without a byte counts as no key and not as the
        // previous one again.
        uint8_t key = 0;
        uint32_t returned = 0;
        const int32_t asked = SCControl(code, nullptr, 0, &key, 1, returned);
        if (asked != 0)
            THROW_AC_ERROR(asked);
        switch (key) {
        case 0x00:
            // The unsigned difference stays right when the clock wraps. The time runs from the
            // last counted key, not from the start.
            if (clock.Now() - lastKey >= limit)
                return -32592;
            break;
        // One digit more. The reader reports that a key was pressed and not its value.
        case 0x2B:
            feedback(static_cast<int16_t>(digits + 1));
            break;
        case 0x08:
            if (digits > 0)
                feedback(static_cast<int16_t>(digits - 1));
            break;
        case 0x0D:
            // One PIN is complete. With 3 to go, the first two confirmations fall through and set
            // the digit count back to 0 for the next PIN, and the third returns 0.
            if (--validations == 0)
                return 0;
            [[fallthrough]];
        case 0x0A:
            if (digits > 0)
                feedback(0);
            break;
        // The reader's own timeout is reported like the one measured here.
        case 0x0E:
            return -32592;
        case 0x1B:
            return 400;
        // An unknown answer ends the polling without an error; the finish step then shows the real
        // outcome.
        default:
            return 0;
        }
    }
}

// ---- Secoder readers -------------------------------------------------------

int32_t CHBCISCReaderShLibPCSC::SecoderCommand(uint8_t command, const uint8_t* data, uint32_t length,
                                               HBCISecByteBlock* response, uint16_t& sw, bool& good)
{
    if (fMCT)
        return SecoderCommand_MCT(command, data, length, response, sw, good);
    return SecoderCommand_Boxing(command, data, length, response, sw, good);
}

// The result tells whether the exchange worked, good whether the reader accepted the command.
// Callers need both, since a refused command still returns 0.
int32_t CHBCISCReaderShLibPCSC::SecoderCommand_MCT(uint8_t command, const uint8_t* data, uint32_t length,
                                                   HBCISecByteBlock* response, uint16_t& sw, bool& good)
{
    good = false;
    try {
        const uint8_t header[4] = {0x20, command, 0x00, 0x00};
        const HBCISecByteBlock apdu = ExtendedCommand(header, data, length, response);
        const int32_t code = ControlTransmitUnlocked(fMCTControlCode, apdu.data(),
                                                     static_cast<uint32_t>(apdu.size()), response, sw);
        good = IsStatusOK(sw);
        return code;
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
}

// The command is boxed with its low four bits in the third byte: 0x76 becomes 06, 0x70 becomes 00.
int32_t CHBCISCReaderShLibPCSC::SecoderCommand_Boxing(uint8_t command, const uint8_t* data, uint32_t length,
                                                      HBCISecByteBlock* response, uint16_t& sw, bool& good)
{
    good = false;
    try {
        const uint8_t header[4] = {0xFF, 0x91, static_cast<uint8_t>(command & 0x0F), 0x00};
        const HBCISecByteBlock apdu = ExtendedCommand(header, data, length, response);
        HBCISecByteBlock answer;
        // The answer goes straight into the caller's block, or into a local one when nobody wants
        // it.
        TransmitRaw(apdu, response != nullptr ? *response : answer, sw, 2, false);
        // The transmission went through, so boxing is available whatever the status word says.
        // RunPINEntry uses the flag to offer it for PIN entry.
        fSecoderBoxing = true;
        LogLineSCReaderShLibPCSC("SupportsBoxing");
        good = IsStatusOK(sw);
        return 0;
    } catch (const CException_AC& failure) {
        LogLineSCReaderShLibPCSC("catch SecoderCommand_Boxing");
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
}

// Puts eight bytes before the data, the last two being its length with the high byte first. Five
// bytes of data end the prefix with 00 05 and make 13 bytes in all.
int32_t CHBCISCReaderShLibPCSC::SecoderCommandWithData(const uint8_t* data, uint16_t length,
                                                       HBCISecByteBlock* response, uint16_t& sw, bool& good)
{
    std::vector<uint8_t> bytes = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length)};
    bytes.insert(bytes.end(), data, data + length);
    return SecoderCommand(0x76, bytes.data(), static_cast<uint32_t>(bytes.size()), response, sw, good);
}

int32_t CHBCISCReaderShLibPCSC::SecoderCommandWithFixedData(HBCISecByteBlock* response, uint16_t& sw, bool& good)
{
    static constexpr uint8_t kFixed[] = {0x04, 0x81, 0x01, 0x09, 0x95};
    return SecoderCommandWithData(kFixed, sizeof kFixed, response, sw, good);
}

// A false first gives 01 whatever the second says. 10 is used for first without second, and only
// on readers with a chipTAN version above 1; older ones get 00 in that case.
int32_t CHBCISCReaderShLibPCSC::SecoderCommandMode(bool first, bool second, HBCISecByteBlock* response, uint16_t& sw,
                                                   bool& good)
{
    uint8_t mode = 0x00;
    if (!first)
        mode = 0x01;
    else if (!second && fChipTANVersion > 1)
        mode = 0x10;
    const uint8_t data[] = {0x00, 0x00, 0x00, 0x00, mode, 0x00};
    return SecoderCommand(0x77, data, sizeof data, response, sw, good);
}

// Depends on ReadSecoderInfo, which sets the version text sent here. Each field is a tag, a length
// and the value. With "1.2.0" and "def" the data has 3 + 5 + 9 + 3 = 20 bytes.
int32_t CHBCISCReaderShLibPCSC::SecoderSelectApplication(const CStr255_AC& application, HBCISecByteBlock* response,
                                                         uint16_t& sw, bool& good)
{
    std::vector<uint8_t> data = {0x00, 0x80, fSecoderVersionText.Length()};
    data.insert(data.end(), fSecoderVersionText.View().begin(), fSecoderVersionText.View().end());
    data.insert(data.end(), {0x84, 0x02, 'd', 'e', 0x90, 0x01, 0x01, 0x85, application.Length()});
    data.insert(data.end(), application.View().begin(), application.View().end());
    return SecoderCommand(0x71, data.data(), static_cast<uint32_t>(data.size()), response, sw, good);
}

int32_t CHBCISCReaderShLibPCSC::SecoderSelectDefaultApplication(HBCISecByteBlock* response, uint16_t& sw, bool& good)
{
    return SecoderSelectApplication(CStr255_AC("def"), response, sw, good);
}

// Finds out whether this is a Secoder reader and corrects the class flags accordingly. Attach does
// not look at the result: a reader that fails here keeps the flags it had, or those set up to that
// point.
int32_t CHBCISCReaderShLibPCSC::ReadSecoderInfo()
{
    fSecoderPresent = false;
    try {
        if (!fMCT && NameBeginsWithText(9017, 1)) {
            // This family answers no Secoder command before a card is in;
            // it is known to be a Secoder reader of version 1.2.0.
            fSecoderPresent = true;
            fSecoderVersion = 120;
            fSecoderVersionText = CStr255_AC("1.2.0");
            fChipTANVersion = 3;
            // Clears classes 1, 2 and 8 and sets 8 again, so class 4 is the one flag that survives
            // from before.
            SetClassFlags(static_cast<uint16_t>((GetClassFlags() & ~(kClass1 | kClass2 | kClass8)) | kClass8));
            return 0;
        }
        // The query goes through a control code, so a direct connection without a card is enough.
        if (fMCT) {
            const int32_t connected = EnsureConnected(pcsc::kShareDirect, pcsc::kResetCard, 4);
            if (connected != 0)
                THROW_AC_ERROR(connected);
        } else {
            // Boxed commands need a card in the reader. The loop repeats while the user is asked
            // for one and ends when the connection stands or an error is thrown.
            for (;;) {
                const int32_t connected = EnsureConnected(pcsc::kShareExclusive, pcsc::kResetCard, 2);
                if (connected == 0)
                    break;
                // Only readers whose name marks them as possible Secoders bother the user. For
                // others a missing card just ends the query.
                if (connected == -32564 && !fSecoderPresent &&
                    (NameBeginsWithText(9017, 1) || NameBeginsWithText(9017, 2))) {
                    CStr255_AC text = GetHBCIText(9000, 38);
                    const CStr255_AC keyName = GetKeyName();
                    ReplacePlaceholder(text, keyName, "^0");
                    const int32_t answer =
                        CHBCICallback::GetInstance().AlertText(0, CKreditinstitutsCode(), CStr255_AC(), 2, text, true);
                    // The way out of the loop for a user who has no card at hand.
                    if (answer != 0)
                        THROW_AC_ERROR(answer);
                    continue;
                }
                THROW_AC_ERROR(connected);
            }
        }
        static constexpr uint8_t kInfoData[] = {0x00};
        HBCISecByteBlock answer;
        uint16_t sw = 0;
        bool good = false;
        const int32_t code = SecoderCommand(0x70, kInfoData, sizeof kInfoData, &answer, sw, good);
        if (code != 0)
            THROW_AC_ERROR(code);
        fSecoderPresent = good;
        // The reader answered but refused the command: it is no Secoder, which is not an error.
        if (!good)
            return 0;
        // Owned locally, so the early returns and throws below do not leak the tree.
        TreeOwner info{answer.NewTLVObject(true)};
        LogLineSCReaderShLibPCSC("SecoderInfo");
        const CPrimitiveTLVObject* family = ChildWithTag(info.tree, 0x40);
        const CStr255_AC familyText = family != nullptr ? TLVLookup::GetValueText(*family) : CStr255_AC();
        // Another device may accept the command too. Its answer must not be read as Secoder data,
        // so the flag set above is taken back.
        if (familyText.View() != "Secoder" && familyText.View() != "chipTAN") {
            fSecoderPresent = false;
            THROW_AC_ERROR(-32563);
        }
        const CPrimitiveTLVObject* version = ChildWithTag(info.tree, 0x80);
        if (version == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        // A reader can name several versions, and the highest one is kept as number and as text:
        // of "1.1.3" and "1.2.0" the second wins with 120 over 113. The text is sent back when an
        // application is selected.
        uint16_t best = 0;
        CStr255_AC bestText;
        // The versions stand next to each other, so the walk ends at the first sibling with
        // another tag.
        for (; version != nullptr && TLVLookup::GetTag(*version) == 0x80;
             version = TLVLookup::GetNextSibling(*version)) {
            const CStr255_AC text = TLVLookup::GetValueText(*version);
            const std::string_view v = text.View();
            // Skips what does not have the form of three single digits with dots. For a digit
            // place holding something else 0 is used.
            if (v.size() != 5 || v[1] != '.' || v[3] != '.')
                continue;
            const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
            const uint16_t number = static_cast<uint16_t>(digit(v[0]) * 100 + digit(v[2]) * 10 + digit(v[4]));
            if (number > best) {
                best = number;
                bestText = text;
            }
        }
        fSecoderVersion = best;
        fSecoderVersionText = bestText;
        // Below 1.1.3 the application list is not evaluated. The reader gets class 4 in addition
        // and keeps classes 1 and 2 if it had them.
        if (best < 113) {
            SetClassFlags(static_cast<uint16_t>(GetClassFlags() | kClass4));
            return 0;
        }
        bool authentication = false;
        for (const CPrimitiveTLVObject* application = ChildWithTag(info.tree, 0xA0);
             application != nullptr && TLVLookup::GetTag(*application) == 0xA0;
             application = TLVLookup::GetNextSibling(*application)) {
            const CPrimitiveTLVObject* name = ChildWithTag(application, 0x40);
            if (name == nullptr)
                THROW_AC_ERROR(ACErr::kMemFull);
            const CStr255_AC nameText = TLVLookup::GetValueText(*name);
            // Recorded for the decision after the loop, since it can stand anywhere in the list.
            if (nameText.View() == "aut")
                authentication = true;
            // This application brings class 8. Its version is a single character, so '3' gives 3;
            // anything else leaves fChipTANVersion alone.
            if (nameText.View() == "ctn") {
                SetClassFlags(static_cast<uint16_t>(GetClassFlags() | kClass8));
                const CPrimitiveTLVObject* tanVersion = ChildWithTag(application, 0x84);
                if (tanVersion != nullptr && tanVersion->GetValue().size() == 1) {
                    const uint8_t c = tanVersion->GetValue()[0];
                    if (c >= '0' && c <= '9')
                        fChipTANVersion = static_cast<uint16_t>(c - '0');
                }
            }
        }
        // Without the authentication application the classes 1 and 2 set by DetermineReaderClass
        // do not hold, and the reader is not offered under them.
        if (!authentication)
            SetClassFlags(static_cast<uint16_t>(GetClassFlags() & ~(kClass1 | kClass2)));
        return 0;
    } catch (const CException_AC& failure) {
        LogFailure(failure.GetError(), __LINE__);
        return KernelFailureCode(failure);
    }
}
