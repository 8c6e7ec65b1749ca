/*
 * Drives the signature cards of the GD family: it recognises the card and handles key information,
 * bank public keys, key generation and signatures. The Make functions at the end build application
 * and PIN, mark the application active and call Init, which caches card number and version for
 * later calls. Commands are checked for execution result and status word, and SelectFID,
 * ReadSelected and WriteSelected depend on the file the card has selected at that moment. So order
 * matters: GetKeyID selects the file that ReadKeyInfo and WriteKeyInfo use, and SetSignatureHash
 * must come before ComputeSignature.
 */
#include "UHBCISmartCardAppGD.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCIProtokollHandler.h"
#include "UHBCISmartCardPINGD.h"

namespace {
constexpr const char* kUnitAppGD = "VODARUR/UHBCISmartCardAppGD";
constexpr uint16_t kMasterFile = 0x3F00;
constexpr uint16_t kKeyInfoFile = 0xA602;
constexpr uint16_t kVRKeyInfoFile = 0xA002;
constexpr uint16_t kPublicKeyFile = 0xB300;
constexpr uint8_t kVRCounterSFI = 0x10;
constexpr size_t kCIDLength = 12;

void LogLineAppGD(const char* line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line, 1, false);
}

// The execution result is checked before the status word, which means something only when the
// command ran. The line comes from the caller, so an error names the place of the command and not
// this helper.
void CheckAppGD(int32_t code, bool ok, uint16_t sw, int line)
{
    CheckCardExecutionError(code, kUnitAppGD, line);
    CheckCardStatusWord(ok, sw, false, kUnitAppGD, line);
}

// Three ASCII digits; blanks, other characters or a value of 1000 and more
// mean "not available".
int32_t KeyInfoNumber(const uint8_t* text)
{
    // Only blanks at the ends are dropped: " 12" and "12 " both give 12, while "1 2" fails at the
    // inner blank.
    std::string digits(reinterpret_cast<const char*>(text), 3);
    const size_t first = digits.find_first_not_of(' ');
    if (first == std::string::npos)
        return kKeyInfoNotAvailable;
    digits = digits.substr(first, digits.find_last_not_of(' ') - first + 1);
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return kKeyInfoNotAvailable;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value >= 1000 ? kKeyInfoNotAvailable : static_cast<int32_t>(value);
}

// Left-aligned, blank-padded to three characters; blanks for "not
// available". A value outside 0 to 999 cannot be written in three digits.
void WriteKeyInfoNumber(int32_t value, uint8_t* text)
{
    std::memset(text, ' ', 3);
    // The "not available" value is INT32_MIN, so it must be handled before the range check, which
    // would raise for it.
    if (value == kKeyInfoNotAvailable)
        return;
    if (value < 0 || value > 999)
        THROW_AC_ERROR(ACErr::kBadLength);
    const std::string digits = std::to_string(value);
    std::memcpy(text, digits.data(), digits.size());
}

HBCISecByteBlock Reversed(const HBCISecByteBlock& block)
{
    // Works on a copy, so the caller's block keeps its order.
    HBCISecByteBlock copy(block);
    std::reverse(copy.begin(), copy.end());
    return copy;
}

// The fixed bytes of a valid entry: (offset in entry, bytes).
struct FixedBytes {
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

struct EntryLayout {
    uint32_t size;
    uint32_t kidOffset;    // the lookup key
    uint32_t lengthSum;    // L + M
    // Also tells the card kinds apart in CheckEntry: 4 means VR-NetWorld.
    uint32_t exponentSize;
    std::vector<FixedBytes> fixed;
};

const EntryLayout& LayoutFor(bool vrNetWorld)
{
    // Bytes 6, 14, 18 and 19 differ between entries and are judged in CheckEntry; byte 7 is not
    // checked. Both tables are built once, so the reference handed out stays valid.
    static const EntryLayout gd{121, 0, 96, 3,
                                {{1, {0x00, 0x6D, 0x9A, 0x0F}},
                                 {5, {0x80}},
                                 {8, {0x80, 0x6D}},
                                 {10, {0x08, 0x01, 0x01, 0x10}},
                                 {15, {0x13, 0x03}},
                                 {17, {0x00}}}};
    // The lookup key here is byte 19, the same byte CheckEntry compares with the KID. Only GD
    // entries have two KID bytes, 0 and 19, that must agree.
    static const EntryLayout vr{154, 19, 128, 4,
                                {{1, {0x00, 0x8E}},
                                 {8, {0x80, 0x8E}},
                                 {10, {0x08, 0x01, 0x01, 0x10}},
                                 {15, {0x13, 0x04}},
                                 {17, {0x00}}}};
    return vrNetWorld ? vr : gd;
}

// The standard KIDs of the public-key file; every other one marks a free
// entry.
std::array<bool, 256> StandardKIDs()
{
    // Marks 23 KIDs; 0x8C, 0x8D and 0x90 lie between the ranges and count as free. The array is
    // returned by value because the scan clears marks in its own copy.
    std::array<bool, 256> marked{};
    for (int kid = 0x81; kid <= 0x8B; ++kid)
        marked[kid] = true;
    marked[0x8E] = marked[0x8F] = true;
    for (int kid = 0x91; kid <= 0x9A; ++kid)
        marked[kid] = true;
    return marked;
}

// The checks of the entry at `h` for `kid`, and its key when they hold.
void CheckEntry(const HBCISecByteBlock& file, uint32_t h, uint8_t kid, const EntryLayout& layout,
                PublicKeyEntry& entry)
{
    // The checks only ever clear `valid`, so the caller has to pass it in as true.
    for (const FixedBytes& fixed : layout.fixed) {
        for (size_t i = 0; i < fixed.bytes.size(); ++i) {
            if (file.GetByte(h + fixed.offset + static_cast<uint32_t>(i)) != fixed.bytes[i])
                entry.valid = false;
        }
    }
    // The two length bytes must add up to 96 on GD and 128 on VR-NetWorld cards. The exponent
    // follows the modulus directly: with 96 and 0 it starts at byte 116 of a GD entry, with 95 and
    // 1 at byte 115.
    const uint32_t modulusLength = file.GetByte(h + 14);
    if (modulusLength + file.GetByte(h + 18) != layout.lengthSum)
        entry.valid = false;
    if (file.GetByte(h + 19) != kid)
        entry.valid = false;
    if (!entry.valid)
        return;
    file.CopyRange(h + 20, modulusLength, entry.modulus);
    file.CopyRange(h + 20 + modulusLength, layout.exponentSize, entry.exponent);
    // A 9 in byte 6 marks numbers stored least significant byte first; they are turned round so
    // that the most significant byte leads. A GD exponent of 03 00 00 becomes 00 00 03 whatever
    // byte 6 says.
    const bool leastFirst = file.GetByte(h + 6) == 9;
    const bool vrNetWorld = layout.exponentSize == 4;
    if (leastFirst)
        entry.modulus = Reversed(entry.modulus);
    // GD cards keep the exponent least significant byte first always.
    if (leastFirst || !vrNetWorld)
        entry.exponent = Reversed(entry.exponent);
}

void SelectVRNetWorld(CHBCISmartCard& card)
{
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = card.SelectByName(0x0C, CardAID::kVRNetWorld, sizeof CardAID::kVRNetWorld, nullptr, sw, ok);
    CheckAppGD(code, ok, sw, __LINE__);
}

void LogMissingEntry(const HBCISecByteBlock& file, uint8_t kid, uint32_t count, uint32_t size)
{
    char line[256];
    std::snprintf(line, sizeof line, "CHBCISmartCardGD23::GetPublicKey missing IPF entry KID:%X, count:%d", kid,
                  static_cast<int>(count));
    LogLineAppGD(line);
    // Each entry has its own try block, so one that cannot be read is logged as an error and the
    // listing goes on with the next.
    for (uint32_t h = 1; h < 1 + count * size; h += size) {
        try {
            std::snprintf(line, sizeof line, "  entry KID:%X/%X offset:%hu", file.GetByte(h), file.GetByte(h + 19),
                          static_cast<unsigned short>(h));
            LogLineAppGD(line);
        } catch (const CException_AC& failure) {
            std::snprintf(line, sizeof line, "GetPublicKey entry listing error: %d at:%s, Line:%d",
                          failure.GetError(), kUnitAppGD, __LINE__);
            LogLineAppGD(line);
        }
    }
}
} // namespace

// ---- key information and public-key file -----------------------------------

CardKeyInfo ParseKeyInfo(const uint8_t bytes[8])
{
    CardKeyInfo info;
    info.status = bytes[0];
    info.type = static_cast<char>(bytes[1]);
    info.number = KeyInfoNumber(bytes + 2);
    info.version = KeyInfoNumber(bytes + 5);
    return info;
}

// The inverse of ParseKeyInfo: 0x5308 with number 1 and version 12 gives the byte 08, the letter
// S, "1  " and "12 ".
void BuildKeyInfo(uint16_t statusAndType, int32_t number, int32_t version, uint8_t bytes[8])
{
    bytes[0] = static_cast<uint8_t>(statusAndType & 0xFF);
    bytes[1] = static_cast<uint8_t>(statusAndType >> 8);
    WriteKeyInfoNumber(number, bytes + 2);
    WriteKeyInfoNumber(version, bytes + 5);
}

// The first pass looks for the KID, the second for a free entry when the KID is absent. Found but
// not valid therefore has two meanings: the KID's own entry failed a check, or the offset is that
// of a free entry.
PublicKeyEntry ScanPublicKeyFile(const HBCISecByteBlock& file, uint8_t kid, bool vrNetWorld)
{
    const EntryLayout& layout = LayoutFor(vrNetWorld);
    PublicKeyEntry entry;
    entry.valid = true;
    const uint32_t count = file.empty() ? 0 : file[0];
    // Byte 0 is the count, so five GD entries end at 1 + 5 * 121 = 606. An empty image counts as 0
    // entries and skips both passes: the result is neither found nor valid.
    const uint32_t end = 1 + count * layout.size;
    try {
        for (uint32_t h = 1; h < end; h += layout.size) {
            if (file.GetByte(h + layout.kidOffset) != kid)
                continue;
            entry.found = true;
            // The count is one byte, so the last possible entry starts at 1 + 254 * 154 = 39117,
            // which fits 16 bits.
            entry.offset = static_cast<uint16_t>(h);
            CheckEntry(file, h, kid, layout, entry);
            break;
        }
    } catch (const CException_AC& failure) {
        char line[128];
        std::snprintf(line, sizeof line, "GetPublicKey entry error: %d at:%s, Line:%d", failure.GetError(), kUnitAppGD,
                      __LINE__);
        LogLineAppGD(line);
        // A fresh entry drops whatever the failed check had filled in. No free entry is looked for
        // in this case.
        return PublicKeyEntry{};
    }
    if (entry.found)
        return entry;

    LogMissingEntry(file, kid, count, layout.size);
    entry.valid = false;
    std::array<bool, 256> standard = StandardKIDs();
    // The count may promise more entries than the image holds. This pass indexes the image
    // directly and outside the try block, so the size test has to end it.
    for (uint32_t h = 1; h < end && h + layout.kidOffset < file.size(); h += layout.size) {
        const uint8_t entryKID = file[h + layout.kidOffset];
        if (!standard[entryKID]) {
            entry.found = true;
            entry.offset = static_cast<uint16_t>(h);
            break;
        }
        // A standard KID seen twice counts as free the second time.
        standard[entryKID] = false;
    }
    return entry;
}

// ---- GD23 --------------------------------------------------------------------

CHBCISmartCardAppGD23::CHBCISmartCardAppGD23(CHBCISmartCard& card)
    : CHBCISmartCardAppGD23(card, MakeAIDName(CardAID::kGD))
{
}

CHBCISmartCardAppGD23::CHBCISmartCardAppGD23(CHBCISmartCard& card, const CStr255_AC& keyName)
    : CHBCISmartCardApp(card, keyName, nullptr)
{
}

CHBCISmartCardAppGD23::~CHBCISmartCardAppGD23() = default;

CStr255_AC CHBCISmartCardAppGD23::GetAID() const
{
    return MakeAIDName(CardAID::kGD);
}

void CHBCISmartCardAppGD23::Init()
{
    CHBCISmartCardApp::Init();
    // GetCardNumber takes its digits from the CID the card object holds, so the caching has to
    // wait until the base Init is through.
    CacheCardNumber();
    ReadCardVersion();
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppGD23::ReadCID()
{
    EnsureMFSelected(GetCard());
    auto cid = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    // The top bit of P1 says that the low bits are a short file identifier: 0x81 is file 1, 0x90
    // is file 0x10. Such identifiers count within the selected directory, hence the master file
    // first.
    const uint8_t p1 = GetType() == Chipkarte::kVRNetWorld ? 0x90 : 0x81;
    const int32_t code = GetCard().ReadBinary(p1, 0x00, *cid, sw, ok);
    CheckAppGD(code, ok, sw, __LINE__);
    return cid;
}

bool CHBCISmartCardAppGD23::CheckCID()
{
    return GetCard().HasCID() && GetCard().GetCID().size() == kCIDLength;
}

uint64_t CHBCISmartCardAppGD23::GetCardNumber()
{
    return GetCard().GetCID().GetBCDNumber(6, 10);
}

const HBCISecByteBlock& CHBCISmartCardAppGD23::GetCID() const
{
    // This is the 5-byte card-number block from CacheCardNumber, not the 12-byte EF_ID that
    // GetCard().GetCID() gives.
    if (!fCardNumber)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *fCardNumber;
}

bool CHBCISmartCardAppGD23::HasCardID() const
{
    return fCardNumber != nullptr;
}

void CHBCISmartCardAppGD23::SelectMF()
{
    SelectMasterFile(GetCard());
}

void CHBCISmartCardAppGD23::OnDeactivated()
{
    CHBCISmartCardApp::OnDeactivated();
    if (GetPIN() == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    // The verified state belongs to the active application; if it stayed set, a later activation
    // would skip a verification the card needs again.
    GetPIN()->SetVerified(false);
}

void CHBCISmartCardAppGD23::SetCardNumberBlock(std::unique_ptr<HBCISecByteBlock> block)
{
    if (block.get() != fCardNumber.get())
        fCardNumber = std::move(block);
}

uint64_t CHBCISmartCardAppGD23::GetCIDShortNumber()
{
    return GetCard().GetCID().GetBCDNumber(3, 6);
}

void CHBCISmartCardAppGD23::CacheCardNumber()
{
    // Two digits go into each byte, so 1234567890 is stored as 12 34 56 78 90. CardNumberFromBlock
    // reads it back.
    auto block = std::make_unique<HBCISecByteBlock>(5);
    block->SetBCDNumber(GetCardNumber(), 0, 10);
    SetCardNumberBlock(std::move(block));
}

void CHBCISmartCardAppGD23::ReadCardVersion()
{
    SetCardVersion(QueryCardVersion(GetCard()));
}

void CHBCISmartCardAppGD23::Send(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data, uint32_t lc,
                                 HBCISecByteBlock* response)
{
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().SendCommand(cla, ins, p1, p2, data, lc, response, sw, ok, false);
    CheckAppGD(code, ok, sw, __LINE__);
}

void CHBCISmartCardAppGD23::SelectFID(uint16_t fid)
{
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().SelectFileByID(0x00, 0x0C, fid, nullptr, sw, ok, false);
    CheckAppGD(code, ok, sw, __LINE__);
}

HBCISecByteBlock CHBCISmartCardAppGD23::ReadSelected(uint16_t offset, uint32_t length)
{
    // The block's size sets how much is read. It is zeroed first so that no byte starts with
    // undefined content.
    HBCISecByteBlock block(length);
    block.FillBytes(0, 0, length);
    uint32_t position = 0;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().ReadBinaryAll(0, offset, position, block, sw, ok);
    CheckAppGD(code, ok, sw, __LINE__);
    return block;
}

void CHBCISmartCardAppGD23::WriteSelected(uint16_t offset, const uint8_t* bytes, uint32_t length)
{
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().UpdateBinaryAll(0, offset, bytes, length, sw, ok);
    CheckAppGD(code, ok, sw, __LINE__);
}

uint8_t CHBCISmartCardAppGD23::GetKeyID(uint8_t index, uint8_t kind, uint8_t owner, bool fromCard)
{
    if (GetType() == Chipkarte::kVRNetWorld) {
        // One key set on the card, in the master file.
        SelectFID(kMasterFile);
        SelectFID(kVRKeyInfoFile);
        // With a single key set, whatever index the caller passed is replaced, and the KIDs
        // computed below without the card lie in 0 to 3.
        index = 0;
    } else {
        SelectFID(kKeyInfoFile);
    }
    if (fromCard) {
        // The low three bits of the index byte pick the connection: a 2 with kind 0 gives (8 | 0)
        // ^ 1 = 9. Bit 1 is not set here, so the result is a user KID.
        const uint8_t indexByte = ReadSelected(0, 1)[0];
        return static_cast<uint8_t>((((indexByte * 4) & 0x1C) | kind) ^ 1);
    }
    // Each connection has four KIDs in a row. Index 1 gives 5 for the user's signature key and 4
    // for the encryption key; for the bank, the added bit makes them 7 and 6.
    uint8_t kid = static_cast<uint8_t>((((4 * index) & 0xFF) | kind) ^ 1);
    if (owner != 0)
        kid |= 2;
    return kid;
}

void CHBCISmartCardAppGD23::ReadKeyInfo(uint8_t kid, CardKeyInfo& info)
{
    // Byte 0 of the file is the index byte, so the 8-byte entries start at 1: KID 5 lies at offset
    // 41. The offset is cut to one byte, which holds it in full up to KID 31 (offset 249).
    const HBCISecByteBlock entry = ReadSelected(static_cast<uint8_t>(8 * kid + 1), 8);
    info = ParseKeyInfo(entry.data());
}

void CHBCISmartCardAppGD23::WriteKeyInfo(uint8_t kid, uint16_t statusAndType, int32_t number, int32_t version)
{
    uint8_t entry[8];
    BuildKeyInfo(statusAndType, number, version, entry);
    WriteSelected(static_cast<uint8_t>(8 * kid + 1), entry, sizeof entry);
}

uint16_t CHBCISmartCardAppGD23::GetPublicKey(uint8_t kid, CHBCIPublicKey& key, HBCISecByteBlock& file, bool& found,
                                             bool& valid)
{
    const bool vrNetWorld = GetType() == Chipkarte::kVRNetWorld;
    const uint32_t entrySize = vrNetWorld ? 154 : 121;
    // The VR-NetWorld card keeps the lowest KIDs in the master file's copy.
    const bool fromMasterFile = vrNetWorld && kid <= 0x81;
    if (fromMasterFile)
        SelectFID(kMasterFile);
    SelectFID(kPublicKeyFile);
    // The count decides how much to read: five GD entries need 5 * 121 + 1 = 606 bytes, count byte
    // included.
    const uint8_t count = ReadSelected(0, 1)[0];
    file = ReadSelected(0, count * entrySize + 1);
    // Only after the last read, because selecting the application changes the selected file.
    // Callers thus find the application selected again.
    if (fromMasterFile)
        SelectVRNetWorld(GetCard());
    const PublicKeyEntry entry = ScanPublicKeyFile(file, kid, vrNetWorld);
    found = entry.found;
    valid = entry.valid;
    // Otherwise the key keeps its former content, so callers must look at both flags before using
    // it. The offset is answered in either case.
    if (found && valid) {
        key.fModulus.SetBlockCopy(&entry.modulus);
        key.fExponent.SetBlockCopy(&entry.exponent);
    }
    return entry.offset;
}

void CHBCISmartCardAppGD23::GenerateKeyPair(int32_t version, int32_t number, uint8_t kid, uint8_t keyReference,
                                            bool keepInfo, uint8_t indexMask, char type, uint8_t status)
{
    SelectFID(kKeyInfoFile);
    // The mask clears bits of the card's index byte; 0xFF leaves it as it is.
    const uint8_t indexByte = static_cast<uint8_t>(ReadSelected(0, 1)[0] & indexMask);
    WriteSelected(0, &indexByte, 1);
    // Sets the status to 8 but keeps type, number and version until the new pair exists. The final
    // values are written last, so when the generation fails the entry still shows status 8.
    if (!keepInfo) {
        CardKeyInfo info;
        ReadKeyInfo(kid, info);
        // The type goes through uint8_t before the shift, so a negative char cannot spill into
        // other bits. An S with status 8 gives 0x5308.
        WriteKeyInfo(kid, static_cast<uint16_t>((static_cast<uint8_t>(info.type) << 8) | 8), info.number,
                     info.version);
    }
    // 768 bits; the card answers with the public key, which is read later
    // from the key files.
    const uint8_t bits[] = {0x03, 0x00};
    HBCISecByteBlock answer(96);
    Send(0x00, 0x46, 0x00, keyReference, bits, sizeof bits, &answer);
    WriteKeyInfo(kid, static_cast<uint16_t>((static_cast<uint8_t>(type) << 8) | status), number, version);
}

void CHBCISmartCardAppGD23::SetSignatureHash(uint8_t index, const HBCISecByteBlock& hash, bool withoutAlgorithm)
{
    const uint8_t reference = GetType() == Chipkarte::kVRNetWorld ? 1 : static_cast<uint8_t>(index + 0x81);
    uint8_t data[] = {0x84, 0x01, reference, 0x83, 0x01, reference, 0x80, 0x01, 0x25};
    // The last three bytes, 80 01 25, name the algorithm. They are sent only from card version
    // 0x23 on and when the caller wants them; otherwise the data ends after the two key
    // references.
    const uint32_t length = GetCardVersion() >= 0x23 && !withoutAlgorithm ? 9 : 6;
    Send(0x00, 0x22, 0x41, 0xB6, data, length, nullptr);
    Send(0x00, 0x2A, 0x90, 0x81, hash.data(), static_cast<uint32_t>(hash.size()), nullptr);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppGD23::ComputeSignature()
{
    auto signature = std::make_unique<HBCISecByteBlock>();
    // Takes no input: the card signs the hash it got from SetSignatureHash with the key chosen
    // there.
    Send(0x00, 0x2A, 0x9E, 0x9A, nullptr, 0, signature.get());
    if (GetType() != Chipkarte::kVRNetWorld)
        return signature;
    // The VR-NetWorld card counts its signatures in record 1.
    HBCISecByteBlock counter;
    uint16_t sw = 0;
    bool ok = false;
    int32_t code = GetCard().ReadRecord(1, kVRCounterSFI, counter, sw, ok);
    CheckAppGD(code, ok, sw, __LINE__);
    // The counter is exactly four bytes, most significant first; 00 00 00 FF becomes 00 00 01 00.
    // It is raised after the signature was made, and a failure from here on raises, so the caller
    // gets no signature.
    if (counter.size() != 4)
        THROW_AC_ERROR(-32563);
    counter.SetULongBE(counter.GetULongBE(0) + 1u, 0);
    code = GetCard().UpdateRecord(1, kVRCounterSFI, counter.data(), 4, sw, ok);
    CheckAppGD(code, ok, sw, __LINE__);
    return signature;
}

// ---- GD22 and VR-NetWorld ------------------------------------------------------

CHBCISmartCardAppGD22::CHBCISmartCardAppGD22(CHBCISmartCard& card) : CHBCISmartCardAppGD23(card) {}

CHBCISmartCardAppVRNetWorld::CHBCISmartCardAppVRNetWorld(CHBCISmartCard& card)
    : CHBCISmartCardAppGD23(card, MakeAIDName(CardAID::kVRNetWorld))
{
}

CStr255_AC CHBCISmartCardAppVRNetWorld::GetAID() const
{
    return MakeAIDName(CardAID::kVRNetWorld);
}

void CHBCISmartCardAppVRNetWorld::ReadKeyInfo(uint8_t kid, CardKeyInfo& info)
{
    CHBCISmartCardAppGD23::ReadKeyInfo(kid, info);
    // The key-information file is no longer selected after this, so each further read or write of
    // an entry needs GetKeyID first.
    ReselectApplication();
}

void CHBCISmartCardAppVRNetWorld::WriteKeyInfo(uint8_t kid, uint16_t statusAndType, int32_t number, int32_t version)
{
    CHBCISmartCardAppGD23::WriteKeyInfo(kid, statusAndType, number, version);
    // As after reading, GetKeyID has to select the file again before the next entry.
    ReselectApplication();
}

void CHBCISmartCardAppVRNetWorld::GenerateKeyPair(int32_t, int32_t, uint8_t, uint8_t, bool, uint8_t, char, uint8_t)
{
    THROW_AC_ERROR(ACErr::kBadLength);
}

void CHBCISmartCardAppVRNetWorld::ReselectApplication()
{
    SelectVRNetWorld(GetCard());
}

// ---- free functions and detection ----------------------------------------------

uint64_t CardNumberFromBlock(const HBCISecByteBlock& block)
{
    return block.GetBCDNumber(0, 10);
}

uint8_t QueryCardVersion(CHBCISmartCard& card)
{
    HBCISecByteBlock answer;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = card.SendCommand(0x80, 0xF6, 0x00, 0x01, nullptr, 0, &answer, sw, ok, false);
    CheckAppGD(code, ok, sw, __LINE__);
    return answer.GetByte(2);
}

bool IsGD23Card(CHBCISmartCard& card)
{
    // The version is asked only when the AID could be selected. Version 0x23 itself belongs here
    // and 0x22 to IsGD22Card, so no card passes both tests.
    return IsApplicationPresent(card, CardAID::kGD) && QueryCardVersion(card) > 0x22;
}

bool IsGD22Card(CHBCISmartCard& card)
{
    return IsApplicationPresent(card, CardAID::kGD) && QueryCardVersion(card) < 0x23;
}

namespace {
// The probe selected the application: the card's idea of the active one
// follows, so that reading EF_ID selects the master file first.
template <class App, class PIN>
bool MakeGDApplication(CHBCISmartCard& card)
{
    auto* app = new App(card);
    // The PIN is made before the application becomes active, because OnDeactivated raises when the
    // application has none.
    auto* pin = new PIN(card, *app);
    pin->InitPIN();
    card.SetActiveApplication(app);
    app->Init();
    return true;
}
} // namespace

bool MakeGD23Application(CHBCISmartCard& card)
{
    return IsGD23Card(card) && MakeGDApplication<CHBCISmartCardAppGD23, CHBCISmartCardPINGD23>(card);
}

bool MakeGD22Application(CHBCISmartCard& card)
{
    return IsGD22Card(card) && MakeGDApplication<CHBCISmartCardAppGD22, CHBCISmartCardPINGD22>(card);
}

bool MakeVRNetWorldApplication(CHBCISmartCard& card)
{
    // There is no test of the card here, and the answer is true unless something raises. The
    // application is marked active without being selected, so the VR-NetWorld AID must already be
    // selected on the card.
    return MakeGDApplication<CHBCISmartCardAppVRNetWorld, CHBCISmartCardPINVRNetWorld>(card);
}
