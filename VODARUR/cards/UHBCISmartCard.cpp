/*
 * Models one inserted smart card: decodes its answer to reset, builds command APDUs, sends them
 * through the attached reader and judges the status words. DetectApplications probes the card and
 * runs the makers in a process-wide table, which create the application objects that the card
 * holds by name beside its PINs. Wrappers such as ReadRecord pass through SendCommand and
 * BuildAPDU to Transmit, which needs a reader. The result comes in two parts: the returned code is
 * the reader's, while sw and ok hold the card's answer, so callers must check both. A change of
 * reader or a card reset makes the unnamed application active again and informs applications and
 * PINs.
 */
#include "UHBCISmartCard.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCardApp.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardAppGeldkarte.h"
#include "UHBCISmartCardAppNotepad.h"
#include "UHBCISmartCardAppSign.h"
#include "UHBCISmartCardAppTAN.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCISmartCardPIN.h"

namespace {

void LogLineSmartCard(const char* line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line, 1, false);
}

// Stops after 127 bytes, which give 254 digits, because one more pair would not fit the 255
// characters of the result.
CStr255_AC HexOf(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[256];
    size_t n = 0;
    for (uint8_t b : bytes) {
        if (n + 2 > 255)
            break;
        text[n++] = kDigits[b >> 4];
        text[n++] = kDigits[b & 0x0F];
    }
    return CStr255_AC(std::string_view(text, n));
}

} // namespace

// The key under which an application is looked up is the raw AID bytes, not their hex text, cut at
// 255 bytes.
CStr255_AC MakeAIDName(std::span<const uint8_t> aid)
{
    return CStr255_AC(std::string_view(reinterpret_cast<const char*>(aid.data()), std::min<size_t>(aid.size(), 255)));
}

// ---------------------------------------------------------------------------
// Answer to reset

CATR::CATR(std::span<const uint8_t> atr)
{
    // An ATR that is too long or contradicts itself gives -32550; one that breaks off early gives
    // kEndOfData, either here or from next() below.
    if (atr.size() > kMaxLength)
        THROW_AC_ERROR(-32550);
    if (atr.size() < 2)
        THROW_AC_ERROR(ACErr::kEndOfData);
    fBytes = HBCISecByteBlock(atr.data(), static_cast<uint32_t>(atr.size()));

    size_t pos = 0;
    // T0 and the TDi bytes announce how many bytes follow. Taking them through this bounds check
    // keeps a wrong announcement from reading past the end.
    const auto next = [&]() -> uint8_t {
        if (pos >= atr.size())
            THROW_AC_ERROR(ACErr::kEndOfData);
        return atr[pos++];
    };
    fTS = next();
    fT0 = next();
    fK = fT0 & 0x0F;
    // The check byte is the XOR of the bytes from T0 to the last historical one. TS is not part of
    // it.
    uint8_t check = fT0;
    // A protocol other than T=0 anywhere in the TDi makes the TCK mandatory
    // (ISO/IEC 7816-3); a T=0-only ATR has none.
    bool otherThanT0 = false;

    // The high half of T0 tells which interface bytes follow, the low half how many historical
    // bytes. T0 = 0x95 gives y = 9, so TA1 and TD1 follow, and K = 5.
    uint8_t y = fT0 >> 4;
    for (int group = 0;; ++group) {
        // A TDi can announce another group without end, so the group index is limited before it is
        // used on the arrays.
        if (group >= kMaxGroups)
            THROW_AC_ERROR(-32550);
        fGroups = group + 1;
        if (y & 0x1) {
            fHasTA[group] = true;
            fTA[group] = next();
            check ^= fTA[group];
        }
        if (y & 0x2) {
            fHasTB[group] = true;
            fTB[group] = next();
            check ^= fTB[group];
        }
        if (y & 0x4) {
            fHasTC[group] = true;
            fTC[group] = next();
            check ^= fTC[group];
        }
        if ((y & 0x8) == 0)
            break;
        fHasTD[group] = true;
        fTD[group] = next();
        check ^= fTD[group];
        fProtocol[group] = fTD[group] & 0x0F;
        if (fProtocol[group] != 0)
            otherThanT0 = true;
        // The high half of TDi describes the next group just as T0 described the first. The loop
        // ends at the first group without a TD.
        y = fTD[group] >> 4;
    }
    for (uint8_t i = 0; i < fK; ++i) {
        fHistorical[i] = next();
        check ^= fHistorical[i];
    }
    // A byte left over after the historical ones is taken as TCK even when only T=0 was announced.
    // It must then match the XOR and be the last byte.
    if (otherThanT0 || pos < atr.size()) {
        fTCK = next();
        fHasTCK = true;
        if (fTCK != check || pos != atr.size())
            THROW_AC_ERROR(-32550);
    }

    // Arrays count from 0 and the standard from 1, so fTA[0] is TA1 and fTA[1] is TA2. A TB1 of
    // 0x25 gives fII = 1 and fPI1 = 5.
    fDI = fTA[0] & 0x0F;
    fII = (fTB[0] >> 5) & 0x03;
    fPI1 = fTB[0] & 0x1F;
    fN = fTC[0];
    fTA2 = fTA[1];
    fTB1 = fTB[0];
    // TDi (i >= 2) announcing T=1 makes group i+1 the T=1 group.
    for (int i = 2; i <= 7 && i < fGroups; ++i) {
        if (!fHasTD[i - 1] || fProtocol[i - 1] != 1)
            continue;
        // 0x00 and 0xFF are not valid block sizes, so fIFSC keeps the value it had.
        if (fHasTA[i] && fTA[i] != 0x00 && fTA[i] != 0xFF)
            fIFSC = fTA[i];
        // The low half is the character waiting index, the high half the block waiting index: 0x45
        // gives fCWI = 5 and fBWI = 4.
        if (fHasTB[i]) {
            fCWI = fTB[i] & 0x0F;
            fBWI = fTB[i] >> 4;
        }
        if (fHasTC[i])
            fEDC = fTC[i] & 0x01;
        // Only the first T=1 group counts; later ones must not overwrite its values.
        break;
    }
    const CStr255_AC line = CStr255_AC::ConcatFromCString("ATR: ", HexOf(atr));
    const std::string text(line.View());
    LogLineSmartCard(text.c_str());
}

// ---------------------------------------------------------------------------
// Command APDUs and status words

std::unique_ptr<HBCISecByteBlock> BuildAPDU(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                                            uint32_t lc, APDUForm form, const HBCISecByteBlock* response)
{
    // The response block is only measured here: its size is the number of bytes to ask for. An
    // empty block still gets a length field, written as zero, which asks for the maximum. A null
    // pointer leaves the field out.
    const size_t le = response != nullptr ? response->size() : 0;
    if (lc > 0xFFFF || le > 0x10000 || (lc != 0 && data == nullptr))
        THROW_AC_ERROR(ACErr::kBadLength);
    auto apdu = std::make_unique<HBCISecByteBlock>();
    const uint8_t header[] = {cla, ins, p1, p2};
    apdu->AppendBytes(header, 4);
    // Both length fields must have the same form, so one long length makes both extended. With 300
    // data bytes the header is followed by 00 01 2C, then the data.
    const bool extended = lc > 255 || form.forceExtended || (response != nullptr && le > 256);
    if (extended)
        apdu->AppendByte(0x00);
    // Without data the length field is normally absent; forceLc writes it as zero for commands
    // that need it.
    if (lc != 0 || form.forceLc) {
        if (extended)
            apdu->AppendUShortBE(static_cast<uint16_t>(lc));
        else
            apdu->AppendByte(static_cast<uint8_t>(lc));
    }
    if (lc != 0)
        apdu->AppendBytes(data, lc);
    if (response != nullptr) {
        // 256 (short) and 65536 (extended) are written as zeros.
        if (extended)
            apdu->AppendUShortBE(static_cast<uint16_t>(le & 0xFFFF));
        else
            apdu->AppendByte(static_cast<uint8_t>(le & 0xFF));
    }
    return apdu;
}

// Warnings (62xx, 63xx) and "more data" (61xx) count as success. This includes 63Cx, the answer to
// a wrong PIN, so Verify and ChangeReferenceData correct ok themselves.
bool IsStatusOK(uint16_t sw)
{
    const uint8_t sw1 = sw >> 8;
    return sw == 0x9000 || sw == 0x9100 || sw1 == 0x61 || sw1 == 0x62 || sw1 == 0x63;
}

// Turns a status word into the error code that is thrown. With pinPad set, 6400 to 6403 describe
// what happened at the reader's keypad, such as a cancelled entry for 6401; otherwise they are
// plain card errors.
int32_t MapCardStatusWord(uint16_t sw, bool pinPad)
{
    switch (sw) {
    case 0x63C0: return -32558;
    case 0x6400: return pinPad ? -32592 : -32555;
    case 0x6401: return pinPad ? ACErr::kCancelled : -32554;
    case 0x6402: return pinPad ? -32594 : -32554;
    case 0x6403: return pinPad ? -32549 : -32554;
    case 0x64A1: case 0x64A3: return -32564;
    case 0x64A2: return -32544;
    case 0x64A8: return -32553;
    case 0x6581: return -32556;
    case 0x6611: return -32562;
    case 0x6612: case 0x6613: case 0x6615: return -32557;
    case 0x6614: return -32558;
    case 0x6622: case 0x6681: case 0x6682: return -32557;
    case 0x6700: return -32548;
    case 0x6781: return -32559;
    case 0x6981: case 0x6985: case 0x6986: return -32559;
    case 0x6982: case 0x6987: case 0x6988: return -32557;
    case 0x6983: return -32558;
    case 0x6A80: case 0x6A81: case 0x6A86: return -32559;
    case 0x6A82: return -32560;
    case 0x6A83: return -32561;
    case 0x6A84: return -32556;
    case 0x6A88: return -32562;
    case 0x6B00: case 0x6B80: case 0x6D00: case 0x6E00: return -32559;
    case 0x6F00: return -32543;
    case 0x6F01: case 0x6F0A: return -32559;
    case 0x6F08: return -32557;
    case 0xFFFF: return -32552;
    default: break;
    }
    // 63C1 to 63CF mean a wrong PIN with 1 to 15 tries left. 63C0, with none left, was handled
    // above and gives the same code as the blocked state 6983.
    if (sw >= 0x63C1 && sw <= 0x63CF)
        return -32551;
    if (sw >= 0x6601 && sw <= 0x6605)
        return -32557;
    return -32554;
}

// For the code returned by the transport. Zero passes silently; another value is logged and thrown
// unchanged, with the caller's file and line.
void CheckCardExecutionError(int32_t code, const char* file, int32_t line)
{
    if (code == 0)
        return;
    char text[256];
    std::snprintf(text, sizeof text, "SmartCard execution error: type: %d thrown at:%s, Line:%d", code, file, line);
    LogLineSmartCard(text);
    ThrowACErrorAt(code, file, line);
}

// For the card's answer. The log shows the raw status word, the exception carries the mapped code,
// so the exact word can be found only in the log.
void CheckCardStatusWord(bool ok, uint16_t sw, bool pinPad, const char* file, int32_t line)
{
    if (ok)
        return;
    char text[256];
    std::snprintf(text, sizeof text, "SmartCard error: type: %X thrown at:%s, Line:%d", sw, file, line);
    LogLineSmartCard(text);
    ThrowACErrorAt(MapCardStatusWord(sw, pinPad), file, line);
}

namespace {
// The block has a fixed 8 bytes, and a longer PIN throws. "12345" with fill 0x20 becomes 31 32 33
// 34 35 20 20 20.
HBCISecByteBlock MakePaddedPINBlock(const CSecureStr255_AC& pin, uint8_t fill)
{
    if (pin.Length() > 8)
        THROW_AC_ERROR(ACErr::kBadLength);
    HBCISecByteBlock block(8);
    block.FillBytes(fill, 0, 8);
    block.SetBytes(pin.Chars(), pin.Length(), 0);
    return block;
}

} // namespace

HBCISecByteBlock MakePlainPINBlock(const CSecureStr255_AC& pin)
{
    return HBCISecByteBlock(reinterpret_cast<const unsigned char*>(pin.Chars()), pin.Length());
}

// Removes zero bytes, 0xFF and blanks from both ends, as card fields are padded with them. A field
// holding nothing else gives an empty text, since both loops stop where begin meets count.
CStr255_AC TrimmedCardText(const uint8_t* bytes, size_t count)
{
    auto trimmed = [](uint8_t b) { return b == 0 || b == 0xFF || b == ' '; };
    size_t begin = 0;
    while (begin < count && trimmed(bytes[begin]))
        ++begin;
    while (count > begin && trimmed(bytes[count - 1]))
        --count;
    std::string text(reinterpret_cast<const char*>(bytes + begin), count - begin);
    if (text.size() > 255)
        text.resize(255);
    return CStr255_AC(text.c_str());
}

HBCISecByteBlock MakePINBlockBlankPadded(const CSecureStr255_AC& pin)
{
    return MakePaddedPINBlock(pin, 0x20);
}

HBCISecByteBlock MakePINBlockZeroPadded(const CSecureStr255_AC& pin)
{
    return MakePaddedPINBlock(pin, 0x00);
}

namespace {
// Atomic, so that threads asking at the same time get different numbers. The first one is 1.
std::atomic<int32_t> gNextHelperID{1};
std::atomic<bool> gCardTeardown{false};

// Guards the table of makers and the services below. It is not recursive, so no maker or service
// may be called while it is held.
std::mutex gMakerLock;
CardAppMaker gMakers[static_cast<int>(CardAppRow::kCount)] = {};
CardTypeServices gCardTypeServices;

// The application becomes the active one before Init runs, so Init finds it active. The maker
// below keeps the same order.
bool MakeGeldKarteNeu(CHBCISmartCard& card)
{
    CHBCISmartCardApp* app = new CHBCISmartCardAppGeldkarteNeu(card);
    card.SetActiveApplication(app);
    app->Init();
    return true;
}

bool MakeGeldKarte(CHBCISmartCard& card)
{
    CHBCISmartCardApp* app = new CHBCISmartCardAppGeldkarte(card);
    card.SetActiveApplication(app);
    app->Init();
    return true;
}

// The constructor of the one global object fills the table during static initialisation. It is
// defined after the table and the services in the same file, so both exist by then.
struct DefaultMakers {
    DefaultMakers()
    {
        gMakers[static_cast<int>(CardAppRow::kGeldKarteNeu)] = MakeGeldKarteNeu;
        gMakers[static_cast<int>(CardAppRow::kGeldKarte)] = MakeGeldKarte;
        gMakers[static_cast<int>(CardAppRow::kDDVTyp1)] = MakeDDVTyp1Application;
        gMakers[static_cast<int>(CardAppRow::kDDVTyp0)] = MakeDDVTyp0Application;
        gMakers[static_cast<int>(CardAppRow::kTAN)] = MakeTANApplication;
        gMakers[static_cast<int>(CardAppRow::kNotepad)] = MakeNotepadApplications;
        // An application of another class gives false instead of an error, as the cast then yields
        // null.
        gCardTypeServices.signatureHasCertificate = [](CHBCISmartCardApp& app) {
            auto* sign = dynamic_cast<CHBCISmartCardAppSign*>(&app);
            return sign != nullptr && GetCertificateA1(*sign) != nullptr;
        };
        gMakers[static_cast<int>(CardAppRow::kGD23)] = MakeGD23Application;
        gMakers[static_cast<int>(CardAppRow::kGD22)] = MakeGD22Application;
        gMakers[static_cast<int>(CardAppRow::kVRNetWorld)] = MakeVRNetWorldApplication;
        gCardTypeServices.isDDVTyp1 = [](CHBCISmartCardApp& app) {
            return dynamic_cast<CHBCISmartCardAppDDVTyp1*>(&app) != nullptr;
        };
    }
} gDefaultMakers;
} // namespace

int32_t NextSmartCardHelperID()
{
    return gNextHelperID.fetch_add(1);
}

void SetCardTeardown()
{
    gCardTeardown.store(true);
}

bool IsCardTeardown()
{
    return gCardTeardown.load();
}

// Hands back the former maker so that the caller can restore it. A null maker switches the row off
// in DetectApplications.
CardAppMaker SetCardAppMaker(CardAppRow row, CardAppMaker maker)
{
    std::lock_guard lock(gMakerLock);
    return std::exchange(gMakers[static_cast<int>(row)], maker);
}

CardAppMaker GetCardAppMaker(CardAppRow row)
{
    std::lock_guard lock(gMakerLock);
    return gMakers[static_cast<int>(row)];
}

void SetCardTypeServices(const CardTypeServices& services)
{
    std::lock_guard lock(gMakerLock);
    gCardTypeServices = services;
}

CardTypeServices GetCardTypeServices()
{
    std::lock_guard lock(gMakerLock);
    return gCardTypeServices;
}

// ---------------------------------------------------------------------------
// The card

CHBCISmartCard::CHBCISmartCard() = default;

// Drops the reference to the active application first, then the applications, and the PINs last.
CHBCISmartCard::~CHBCISmartCard()
{
    fActiveApp.Reset();
    fApplications.clear();
    fPINs.clear();
}

// The reader has to forget the card before the handler removes it. RemoveCard comes last, and
// nothing of the object is touched after it.
void CHBCISmartCard::Close()
{
    DetachReader();
    CHBCISmartCardHandler::GetInstance().RemoveCard(this);
}

// Links both sides. SetReader first releases the former reader, and only then does the new one
// learn of this card. Null just detaches.
void CHBCISmartCard::AttachReader(CHBCISCReader* reader)
{
    SetReader(reader);
    if (reader != nullptr)
        reader->SetCard(this);
}

void CHBCISmartCard::SetReader(CHBCISCReader* reader)
{
    DetachReader();
    fReader = reader;
}

// Tells the reader to forget this card while the pointer is still set. ClearReader alone drops the
// pointer without informing the reader.
void CHBCISmartCard::DetachReader()
{
    if (fReader != nullptr)
        fReader->ForgetCard(this);
    ClearReader();
}

void CHBCISmartCard::ClearReader()
{
    fReader = nullptr;
    OnCardReset();
}

bool CHBCISmartCard::HasReader() const
{
    return fReader != nullptr;
}

CHBCISCReader& CHBCISmartCard::GetReader() const
{
    if (fReader == nullptr)
        THROW_AC_ERROR(-32609);
    return *fReader;
}

bool CHBCISmartCard::IsConnected() const
{
    return fReader != nullptr && fReader->IsConnected();
}

// The size of the response block on entry is the number of bytes asked for, so callers size it
// before the call; an empty one asks for up to 256 in the short form.
int32_t CHBCISmartCard::SendCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                                    uint32_t lc, HBCISecByteBlock* response, uint16_t& sw, bool& ok, bool repeatable)
{
    std::unique_ptr<HBCISecByteBlock> apdu = BuildCommand(cla, ins, p1, p2, data, lc, kAPDUAsNeeded, response);
    if (!apdu)
        THROW_AC_ERROR(ACErr::kMemFull);
    return Transmit(*apdu, response, sw, ok, repeatable);
}

// Throws -32564 without a reader. ok is judged from sw alone, even when the returned code reports
// a failure, so ok means nothing unless the code is 0.
int32_t CHBCISmartCard::Transmit(const HBCISecByteBlock& apdu, HBCISecByteBlock* response, uint16_t& sw, bool& ok,
                                 bool repeatable)
{
    if (fReader == nullptr)
        THROW_AC_ERROR(-32564);
    // The reader needs a block to write to, so an answer the caller did not ask for goes here and
    // is dropped.
    HBCISecByteBlock scratch;
    const int32_t code = fReader->Transmit(apdu, response != nullptr ? *response : scratch, sw, repeatable);
    ok = IsStatusOK(sw);
    return code;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCard::BuildCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                                                               const uint8_t* data, uint32_t lc, APDUForm form,
                                                               const HBCISecByteBlock* response)
{
    return BuildAPDU(cla, ins, p1, p2, data, lc, form, response);
}

bool CHBCISmartCard::HasATR() const
{
    return fATR != nullptr;
}

const CATR& CHBCISmartCard::GetATR() const
{
    if (!fATR)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *fATR;
}

void CHBCISmartCard::SetATR(std::unique_ptr<CATR> atr)
{
    fATR = std::move(atr);
}

// Reads the ATR once and keeps it until SetATR replaces it. Without a reader, ReconnectCard only
// resets the state and GetReader then throws -32609. If the reader delivers no ATR, none is stored
// and a later GetATR throws.
void CHBCISmartCard::ReadATR()
{
    if (fATR)
        return;
    if (!IsConnected())
        ReconnectCard();
    if (std::unique_ptr<CATR> atr = GetReader().GetATR())
        SetATR(std::move(atr));
}

const HBCISecByteBlock& CHBCISmartCard::GetCID() const
{
    if (!fCID)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *fCID;
}

bool CHBCISmartCard::HasCID() const
{
    return fCID != nullptr;
}

void CHBCISmartCard::SetCID(std::unique_ptr<HBCISecByteBlock> cid)
{
    fCID = std::move(cid);
}

uint64_t CHBCISmartCard::GetCardNumber()
{
    return GetMFApplication()->GetCardNumber();
}

CStr255_AC CHBCISmartCard::GetCardNumberString()
{
    return GetMFApplication()->GetCardNumberString();
}

bool CHBCISmartCard::HasApplication() const
{
    return GetFirstApplication() != nullptr;
}

// Without a reader there is nothing to connect, so only the card's state is reset. With one, a
// failed connection is thrown, not returned.
void CHBCISmartCard::ReconnectCard()
{
    if (fReader == nullptr) {
        OnCardReset();
        return;
    }
    const int32_t code = fReader->ConnectCard();
    if (code != 0)
        THROW_AC_ERROR(code);
}

// Changes only what the program remembers and sends nothing to the card. The active application is
// switched first, so applications and PINs are told of the reset when the unnamed application is
// already active, or none if it is not registered.
void CHBCISmartCard::OnCardReset()
{
    SetActiveApplication(GetApplication(CStr255_AC()));
    NotifyCardReset();
}

template <class Test>
CHBCISmartCardApp* CHBCISmartCard::FindFirstApplication(Test test) const
{
    for (const auto& [name, app] : fApplications) {
        if (app && test(*app))
            return app.Get();
    }
    return nullptr;
}

// The sizes are compared first, because std::equal reads as many bytes from cid as fCID holds. A
// card without a CID matches nothing.
bool CHBCISmartCard::HasCIDEqualTo(const HBCISecByteBlock& cid) const
{
    return fCID && fCID->size() == cid.size() && std::equal(fCID->begin(), fCID->end(), cid.begin());
}

CHBCISmartCardApp* CHBCISmartCard::GetApplication(const CStr255_AC& name) const
{
    // A lookup never inserts: cards in the list of open cards are searched by
    // other threads, which must see the map unchanged.
    const auto found = fApplications.find(name);
    return found != fApplications.end() ? found->second.Get() : nullptr;
}

// A second application under the same name replaces the first one.
void CHBCISmartCard::RegisterApplication(const CStr255_AC& name, CHBCISmartCardApp* app)
{
    fApplications[name] = app;
}

CHBCISmartCardApp* CHBCISmartCard::FindApplication(const CStr255_AC& name, const HBCISecByteBlock& cid) const
{
    CHBCISmartCardApp* app = GetApplication(name);
    return app != nullptr && HasCIDEqualTo(cid) ? app : nullptr;
}

// Falls back to the first application when none is registered without a name, and throws when the
// card has none at all. GetCardNumber and SelectMF therefore need DetectApplications to have found
// something.
CHBCISmartCardApp* CHBCISmartCard::GetMFApplication() const
{
    if (CHBCISmartCardApp* app = GetApplication(CStr255_AC()))
        return app;
    if (CHBCISmartCardApp* app = GetFirstApplication())
        return app;
    THROW_AC_ERROR(ACErr::kMemFull);
}

CHBCISmartCardApp* CHBCISmartCard::GetFirstApplication() const
{
    return FindFirstApplication([](CHBCISmartCardApp&) { return true; });
}

// Compares the exact type, while FindApplicationOfType lets the application itself decide through
// IsType and so may accept more than one type.
CHBCISmartCardApp* CHBCISmartCard::FindApplicationByType(ChipkartenTyp type) const
{
    return FindFirstApplication([type](CHBCISmartCardApp& app) { return app.GetType() == type; });
}

CHBCISmartCardApp* CHBCISmartCard::FindApplicationOfType(ChipkartenTyp type) const
{
    return FindFirstApplication([type](CHBCISmartCardApp& app) { return app.IsType(type); });
}

CHBCISmartCardApp* CHBCISmartCard::FindApplicationOfTypeAndCID(ChipkartenTyp type,
                                                               const HBCISecByteBlock& cid) const
{
    if (!HasCIDEqualTo(cid))
        return nullptr;
    return FindApplicationOfType(type);
}

// Files the PIN under its own type, so a second PIN of that type replaces the first. SetPIN allows
// a different key.
void CHBCISmartCard::AddPIN(CHBCISmartCardPIN* pin)
{
    SetPIN(pin, pin->GetPINType());
}

void CHBCISmartCard::SetPIN(CHBCISmartCardPIN* pin, uint8_t key)
{
    fPINs[key] = pin;
}

CHBCISmartCardPIN* CHBCISmartCard::GetPIN(uint8_t key) const
{
    const auto found = fPINs.find(key);
    return found != fPINs.end() ? found->second.Get() : nullptr;
}

// Setting the same application again does nothing, so the others are not deactivated and the PINs
// not informed a second time.
void CHBCISmartCard::SetActiveApplication(CHBCISmartCardApp* app)
{
    if (fActiveApp.Get() == app)
        return;
    fActiveApp = app;
    OnActiveApplicationChanged(app);
}

// Null is allowed: each registered application is then deactivated, and the PINs learn that none
// is active.
void CHBCISmartCard::OnActiveApplicationChanged(CHBCISmartCardApp* app)
{
    for (const auto& [name, other] : fApplications) {
        if (other && other.Get() != app)
            other->OnDeactivated();
    }
    for (const auto& [key, pin] : fPINs) {
        if (pin)
            pin->ActiveAppChanged(app);
    }
}

void CHBCISmartCard::NotifyCardReset()
{
    for (const auto& [name, app] : fApplications) {
        if (app)
            app->OnCardReset();
    }
    for (const auto& [key, pin] : fPINs) {
        if (pin)
            pin->MakeNotVerified();
    }
}

// Finds the type that stands for the whole card. If the requested type is missing, the result is
// another type found on the card, or 0 when there is none, so callers must compare it with what
// they asked for.
ChipkartenTyp CHBCISmartCard::GetCardType(ChipkartenTyp requested)
{
    // Copied under the lock and called without it, so that a service may itself use functions that
    // take the lock.
    CardTypeServices services;
    {
        std::lock_guard lock(gMakerLock);
        services = gCardTypeServices;
    }
    if (requested == 0) {
        CHBCISmartCardApp* signature = GetApplication(MakeAIDName(CardAID::kSignature));
        const bool signatureCounts = signature != nullptr && services.signatureHasCertificate != nullptr &&
                                     services.signatureHasCertificate(*signature);
        CHBCISmartCardApp* chosen = FindApplicationOfType(Chipkarte::kDDVTyp1);
        if (chosen != nullptr && services.isDDVTyp1 != nullptr && services.isDDVTyp1(*chosen)) {
            CHBCISmartCardApp* notepad = GetApplication(MakeAIDName(CardAID::kNotepad));
            // With a certificate in the signature application and a notepad present, the DDV
            // application stands for the card only if the alias check wants to keep it. Otherwise
            // its alias is removed and the notepad takes its place.
            if (signatureCounts && notepad != nullptr) {
                const bool keep = services.ddvAliasCheck != nullptr && services.ddvAliasCheck(*chosen);
                if (!keep) {
                    if (services.ddvAliasRemove != nullptr)
                        services.ddvAliasRemove(*chosen);
                    chosen = notepad;
                }
            }
        }
        if (chosen != nullptr && chosen->GetType() != 0)
            return chosen->GetType();
    }
    ChipkartenTyp result = 0;
    bool found = false;
    for (const auto& [name, app] : fApplications) {
        if (!app)
            continue;
        const ChipkartenTyp type = app->GetType();
        if (type == 0)
            continue;
        if (type == requested)
            return type;
        // Checked after the comparison with the requested type and before the value can become the
        // result.
        if (type > Chipkarte::kHighest || type < 0)
            THROW_AC_ERROR(ACErr::kInvalidArgument);
        // The first type found is only provisional: a later one replaces it unless it is TAN or
        // GeldKarte. GeldKarte followed by TAN gives GeldKarte; TAN followed by a DDV type gives
        // the DDV type.
        if (!found) {
            result = type;
            found = true;
        } else if (type != Chipkarte::kTAN && type != Chipkarte::kGeldKarte) {
            result = type;
        }
    }
    return result;
}

// No active application counts as the MF being selected, so EnsureMFSelected sends nothing in that
// case.
bool CHBCISmartCard::IsMFActive() const
{
    return !fActiveApp || fActiveApp->GetAID().IsEmpty();
}

void CHBCISmartCard::SelectMF()
{
    GetMFApplication()->SelectMF();
}

void CHBCISmartCard::MakeNotVerified()
{
    for (const auto& [key, pin] : fPINs) {
        if (pin)
            pin->ResetIfVerified();
    }
}

bool CHBCISmartCard::IsVerified() const
{
    return std::any_of(fPINs.begin(), fPINs.end(), [](const auto& entry) { return entry.second && entry.second->IsVerified(); });
}

bool CHBCISmartCard::IsAnyPINFlagged() const
{
    return std::any_of(fPINs.begin(), fPINs.end(), [](const auto& entry) { return entry.second && entry.second->IsTANCardPIN(); });
}

// The active application changes only after the card has accepted the selection, so that the
// remembered state keeps in step with the card.
int32_t CHBCISmartCard::SelectFile(uint8_t p1, uint8_t p2, const uint8_t* data, uint32_t lc,
                                   HBCISecByteBlock* response, uint16_t& sw, bool& ok, bool activateMF)
{
    const int32_t code = SendCommand(GetCLA(), 0xA4, p1, p2, data, lc, response, sw, ok, true);
    if (code == 0 && ok && activateMF)
        ActivateMFApplication(*this, true);
    return code;
}

int32_t CHBCISmartCard::SelectParentDF(uint8_t p2, HBCISecByteBlock* response, uint16_t& sw, bool& ok,
                                       bool activateMF)
{
    return SelectFile(0x03, p2, nullptr, 0, response, sw, ok, activateMF);
}

// Never activates the MF application, because a selection by name leads to some application's own
// directory. Changing the active application is left to the caller.
int32_t CHBCISmartCard::SelectByName(uint8_t p2, const uint8_t* aid, uint32_t length, HBCISecByteBlock* response,
                                     uint16_t& sw, bool& ok)
{
    return SelectFile(0x04, p2, aid, length, response, sw, ok, false);
}

int32_t CHBCISmartCard::SelectFileByID(uint8_t p1, uint8_t p2, uint16_t fid, HBCISecByteBlock* response,
                                       uint16_t& sw, bool& ok, bool activateMF)
{
    // The identifier is sent high byte first: 0x3F00 becomes 3F 00.
    const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid & 0xFF)};
    return SelectFile(p1, p2, id, 2, response, sw, ok, activateMF);
}

namespace {
// The last digit holds the tries left, so it is masked out: 63C2 is a wrong PIN with two more
// tries.
bool IsWrongPINStatus(uint16_t sw)
{
    return (sw & 0xFFF0) == 0x63C0;
}
} // namespace

int32_t CHBCISmartCard::Verify(uint8_t reference, uint8_t format, const CSecureStr255_AC& pin, uint16_t& sw,
                               bool& ok)
{
    HBCISecByteBlock data;
    switch (format) {
    case 1:
    case 5:
        data = BuildFormat2PINBlock(pin);
        break;
    case 2:
        data = MakePINBlockBlankPadded(pin);
        break;
    case 3:
        data = MakePINBlockZeroPadded(pin);
        break;
    case 4:
        data = MakePlainPINBlock(pin);
        break;
    // Both formats send no PIN. Format 6 ends after the header, format 7 adds a length byte of
    // zero.
    case 6:
    case 7:
        break;
    default:
        THROW_AC_ERROR(ACErr::kBadLength);
    }
    std::unique_ptr<HBCISecByteBlock> apdu =
        BuildCommand(GetCLA(), 0x20, 0x00, reference, data.data(), static_cast<uint32_t>(data.size()),
                     {.forceLc = format == 7}, nullptr);
    if (!apdu)
        THROW_AC_ERROR(ACErr::kMemFull);
    // Not repeatable: sending a wrong PIN twice would use up two tries.
    const int32_t code = Transmit(*apdu, nullptr, sw, ok, false);
    // IsStatusOK takes 63Cx for success, which would let a wrong PIN pass. Format 6 keeps ok as it
    // is, since without a PIN the word only reports the tries left, which the caller reads from
    // sw.
    if (format != 6 && IsWrongPINStatus(sw))
        ok = false;
    return code;
}

// Sends the old and the new PIN one after the other in a single data field. The format numbers are
// not quite those of Verify: format 5 mixes a plain old PIN with a format 2 block for the new one,
// and 6 and 7 throw.
int32_t CHBCISmartCard::ChangeReferenceData(uint8_t reference, uint8_t format, const CSecureStr255_AC& oldPin,
                                            const CSecureStr255_AC& newPin, uint16_t& sw, bool& ok)
{
    HBCISecByteBlock oldBlock;
    HBCISecByteBlock newBlock;
    switch (format) {
    case 1:
        oldBlock = BuildFormat2PINBlock(oldPin);
        newBlock = BuildFormat2PINBlock(newPin);
        break;
    case 2:
        oldBlock = MakePINBlockBlankPadded(oldPin);
        newBlock = MakePINBlockBlankPadded(newPin);
        break;
    case 3:
        oldBlock = MakePINBlockZeroPadded(oldPin);
        newBlock = MakePINBlockZeroPadded(newPin);
        break;
    case 4:
        oldBlock = MakePlainPINBlock(oldPin);
        newBlock = MakePlainPINBlock(newPin);
        break;
    case 5:
        oldBlock = MakePlainPINBlock(oldPin);
        newBlock = BuildFormat2PINBlock(newPin);
        break;
    default:
        THROW_AC_ERROR(ACErr::kBadLength);
    }
    // The old PIN must come first. With the padded formats each part has 8 bytes, so the card gets
    // 16 and can split them without a separator.
    HBCISecByteBlock both = oldBlock;
    both.AppendBlock(newBlock);
    const int32_t code = SendCommand(GetCLA(), 0x24, 0x00, reference, both.data(),
                                     static_cast<uint32_t>(both.size()), nullptr, sw, ok, false);
    if (IsWrongPINStatus(sw))
        ok = false;
    return code;
}

int32_t CHBCISmartCard::ReadRecord(uint8_t record, uint8_t sfi, HBCISecByteBlock& response, uint16_t& sw,
                                   bool& ok)
{
    // P2 holds the short file identifier in its upper five bits, and the 4 says that P1 is a
    // record number. File 3 gives 0x1C. The identifier must not exceed 31, or the cast cuts it.
    return SendCommand(GetCLA(), 0xB2, record, static_cast<uint8_t>(sfi * 8 + 4), nullptr, 0, &response, sw, ok,
                       true);
}

int32_t CHBCISmartCard::UpdateRecord(uint8_t record, uint8_t sfi, const uint8_t* data, uint32_t length,
                                     uint16_t& sw, bool& ok)
{
    return SendCommand(GetCLA(), 0xDC, record, static_cast<uint8_t>(sfi * 8 + 4), data, length, nullptr, sw, ok,
                       true);
}

int32_t CHBCISmartCard::ReadBinary(uint8_t p1, uint8_t p2, HBCISecByteBlock& response, uint16_t& sw, bool& ok)
{
    return SendCommand(GetCLA(), 0xB0, p1, p2, nullptr, 0, &response, sw, ok, true);
}

int32_t CHBCISmartCard::UpdateBinary(uint8_t p1, uint8_t p2, const uint8_t* data, uint32_t length, uint16_t& sw,
                                     bool& ok)
{
    return SendCommand(GetCLA(), 0xD6, p1, p2, data, length, nullptr, sw, ok, true);
}

namespace {
// Small enough to keep the commands in the short form: BuildAPDU changes to the extended one above
// 255 data bytes or 256 expected bytes.
constexpr uint32_t kBinaryChunk = 239;

// With a short file identifier P2 holds only the low byte of the offset. The
// first command with it makes the file the current one, so a chunk at an
// offset beyond 255 addresses the current file by its full offset instead of
// reading or writing at the offset's low byte.
uint8_t BinaryP1(uint8_t sfi, uint16_t offset)
{
    // File 5 at offset 100 gives P1 = 0x85; at offset 300 it gives 0x01, and P2 carries the
    // remaining 0x2C.
    return sfi != 0 && offset <= 0xFF ? static_cast<uint8_t>(0x80 | sfi) : static_cast<uint8_t>(offset >> 8);
}
} // namespace

// Reads from offset in the file to position in target; the two advance together but may start
// apart. A target with a size is filled up to that size, an empty one grows as data comes. On
// return position tells how far the data reaches, which may be short of the target's size. If
// position already equals the end, nothing is sent and sw stays as it was.
int32_t CHBCISmartCard::ReadBinaryAll(uint8_t sfi, uint16_t offset, uint32_t& position, HBCISecByteBlock& target,
                                      uint16_t& sw, bool& ok)
{
    const uint32_t end = target.size() != 0 ? static_cast<uint32_t>(target.size()) : 0xFFFF;
    if ((sfi != 0 && offset > 255) || end < position)
        return ACErr::kBadLength;
    int32_t code = 0;
    bool done = false;
    ok = true;
    while (!done && code == 0 && ok && position < end) {
        const uint32_t chunk = std::min(end - position, kBinaryChunk);
        HBCISecByteBlock piece(chunk);
        code = ReadBinary(BinaryP1(sfi, offset), static_cast<uint8_t>(offset & 0xFF), piece, sw, ok);
        if (code != 0)
            break;
        uint32_t n = 0;
        if (ok) {
            n = static_cast<uint32_t>(piece.size());
            // A card that returns more than was asked for must not write beyond the size the
            // caller set.
            if (position + n > end)
                return -32550;
            if (target.size() < position + n)
                target.CleanGrow(position + n);
            if (n != 0)
                target.SetBytes(piece.data(), n, position);
            if (position + n == end)
                done = true;
            offset = static_cast<uint16_t>(offset + n);
        }
        // The offset lies behind the end of the file. This happens when the file ends exactly with
        // the previous chunk, so it ends the reading as a success.
        if (sw == 0x6B00) {
            // The loop condition would stop on a false ok, and the caller would take a complete
            // read for a failure.
            ok = true;
            done = true;
        } else if (sw == 0x6281 || sw == 0x6282) {
            done = true;
        } else if (ok && n == 0) {
            // A card that answers success with no bytes would never finish.
            done = true;
        }
        position += n;
    }
    return code;
}

// Writes in chunks: 500 bytes go out as 239, 239 and 22. A refusal by the card returns 0 with ok
// false, and the chunks before it stay written. With length 0 nothing is sent, ok is true and sw
// is left untouched.
int32_t CHBCISmartCard::UpdateBinaryAll(uint8_t sfi, uint16_t offset, const uint8_t* data, uint32_t length,
                                        uint16_t& sw, bool& ok)
{
    if (sfi != 0 && offset > 255)
        return ACErr::kBadLength;
    ok = true;
    uint32_t written = 0;
    while (written < length) {
        const uint32_t chunk = std::min(length - written, kBinaryChunk);
        const int32_t code =
            UpdateBinary(BinaryP1(sfi, offset), static_cast<uint8_t>(offset & 0xFF), data + written, chunk, sw, ok);
        if (code != 0)
            return code;
        if (!ok)
            return 0;
        written += chunk;
        offset = static_cast<uint16_t>(offset + chunk);
    }
    return 0;
}

// The size of the response block sets how many random bytes the card is asked for.
int32_t CHBCISmartCard::GetChallenge(HBCISecByteBlock& response, uint16_t& sw, bool& ok)
{
    return SendCommand(GetCLA(), 0x84, 0x00, 0x00, nullptr, 0, &response, sw, ok, true);
}

int32_t CHBCISmartCard::InternalAuthenticate(uint8_t p2, const uint8_t* data, uint32_t length,
                                             HBCISecByteBlock& response, uint16_t& sw, bool& ok)
{
    return SendCommand(GetCLA(), 0x88, 0x00, p2, data, length, &response, sw, ok, true);
}

// Reads exactly 8 bytes from data, whatever the caller's buffer holds.
int32_t CHBCISmartCard::PutData8(const uint8_t* data, uint16_t& sw, bool& ok)
{
    return SendCommand(GetCLA(), 0xDA, 0x01, 0x00, data, 8, nullptr, sw, ok, true);
}

// Probes the card for known applications in a fixed order, as a find decides which later rows are
// tried. The makers called through aidRow count as successful whatever they return; only the AID
// check matters there.
void CHBCISmartCard::DetectApplications()
{
    const auto aidRow = [this](CardAppRow row, std::span<const uint8_t> aid) {
        CardAppMaker maker = GetCardAppMaker(row);
        // A row without a maker is skipped before the card is asked, which saves a command.
        if (maker == nullptr || !IsApplicationPresent(*this, aid))
            return false;
        maker(*this);
        return true;
    };
    bool found = false;
    bool seccos = false;
    if (aidRow(CardAppRow::kNotepad, CardAID::kNotepad)) {
        seccos = true;
        found = true;
    }
    // The older DDV application is tried only when the newer one is missing and no notepad was
    // found.
    if (aidRow(CardAppRow::kDDVTyp1, CardAID::kDDVTyp1))
        found = true;
    else if (!seccos && aidRow(CardAppRow::kDDVTyp0, CardAID::kDDVTyp0))
        found = true;
    // The new GeldKarte comes first, and finding it skips the old one, so a card gets at most one
    // of the two.
    if (aidRow(CardAppRow::kGeldKarteNeu, CardAID::kGeldKarteNeu) ||
        aidRow(CardAppRow::kGeldKarte, CardAID::kGeldKarte))
        found = true;
    // The TAN row stands on the left so that it is probed even when something was found before.
    // The rows below are only for cards that have shown nothing so far.
    if (aidRow(CardAppRow::kTAN, CardAID::kTAN) || found)
        return;
    // These two have no AID check here: the maker itself examines the card, and its result tells
    // whether it fits.
    for (CardAppRow row : {CardAppRow::kGD23, CardAppRow::kGD22}) {
        CardAppMaker maker = GetCardAppMaker(row);
        if (maker != nullptr && maker(*this))
            return;
    }
    aidRow(CardAppRow::kVRNetWorld, CardAID::kVRNetWorld);
}

void EnsureMFSelected(CHBCISmartCard& card)
{
    if (!card.IsMFActive())
        card.SelectMF();
}

// Switches only the remembered application and sends no command. If no unnamed application is
// registered, none is active afterwards, which IsMFActive also takes as the MF.
void ActivateMFApplication(CHBCISmartCard& card, bool activate)
{
    if (activate)
        card.SetActiveApplication(card.GetApplication(CStr255_AC()));
}
