/*
 * Keeps lists of up to 101 TANs on the card and reads them back. A packed list, three bytes per
 * TAN, is cut into three parts: ReadTANList and WriteTANList work out the cuts, the store item
 * methods handle the first part in file A605, and the IPF methods handle the other two in
 * public-key-file entries. Writing an item uses fixed positions, so the store is first brought
 * into its standard form, while reading follows whatever header it finds. The TAN block state is
 * separate and lies in whichever file the caller has selected. Failed checks throw through Refuse.
 */
#include "UHBCISmartCardAppGDTANStore.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "CException_AC.h"
#include "CHBCIKeyDEGs.h"
#include "UHBCISmartCardAppGD.h"

namespace {
constexpr const char* kUnitAppGDTANStore = "VODARUR/UHBCISmartCardAppGDTANStore";

// Of a public-key-file entry only the first 121 bytes are read and
// written; the TANs lie from byte 20 on.
constexpr uint32_t kEntryBytes = 121;
constexpr uint32_t kPayloadStart = 20;
constexpr uint32_t kPayloadSize = kEntryBytes - kPayloadStart;

// The three parts of a list: TANs 0-35 in the store, 36-67 and 68-100 in
// two public-key-file entries.
constexpr int16_t kLastStoreTAN = 35;
constexpr int16_t kLastSecondTAN = 67;
// The cuts fall at 3 × 36 = 108 and 3 × 68 = 204 bytes, so a full list of 303 bytes splits into
// 108, 96 and 99. The first part must fit a 128-byte item and the others the 101 payload bytes of
// an entry.
constexpr uint32_t kStoreBytes = 3 * (kLastStoreTAN + 1);
constexpr uint32_t kSecondBytes = 3 * (kLastSecondTAN + 1);
constexpr uint8_t kSecondPartKID = 0x96;
constexpr uint8_t kThirdPartKID = 0x91;

constexpr std::array<uint8_t, TANStore::kHeaderSize> kStandardHeader{TANStore::kItemCount, 0x80, 0x80,
                                                                     0x80,                 0x80, 0x80};

// Lists 0 to 4 give second parts the KIDs 0x96 to 0x9A and third parts 0x91 to 0x95, so no two
// parts share an entry. A sixth list would collide: 5 + 0x91 is 0x96, the second part of list 0.
uint8_t PartKID(uint8_t list, uint8_t base)
{
    return static_cast<uint8_t>((list + base) & 0xFF);
}

void Refuse(int32_t code)
{
    THROW_AC_ERROR(code);
}

// `length` bytes of `input` from `inputOffset`; -32001 when the block is
// shorter.
void RequireInput(const HBCISecByteBlock& input, uint32_t inputOffset, uint32_t length)
{
    // Summed in 64 bits, because offset plus length could wrap around in 32 bits and slip past the
    // check.
    if (uint64_t{inputOffset} + length > input.size())
        Refuse(ACErr::kBadLength);
}

// The first 121 bytes of the public-key-file entry that GetPublicKey finds
// for `kid` (by the KID or through the free-entry search); the public-key
// file stays selected.
HBCISecByteBlock LoadIPFEntry(CHBCISmartCardAppGD23& app, uint8_t kid, uint16_t& offset)
{
    CHBCIPublicKey scratchKey(nullptr, HBCISyntax::kTypeNestedGroup, 0);
    HBCISecByteBlock file;
    bool found = false;
    bool valid = false;
    // The key object is only a throwaway argument. What counts is the file image and the offset of
    // the entry in it, which WriteIPFData needs again to write the entry back.
    offset = app.GetPublicKey(kid, scratchKey, file, found, valid);
    if (!found)
        Refuse(-32562);
    HBCISecByteBlock entry;
    file.CopyRange(offset, kEntryBytes, entry);
    return entry;
}

void BuildTANBlockState(const CardTANBlockState* state, uint8_t bytes[8])
{
    std::memset(bytes, 0, 8);
    // No state gives 01 FF FF FF FF 00 00 00: active with two empty blocks, since
    // ReadTANBlockState turns FF into -1 and Set then counts 0.
    if (state == nullptr) {
        bytes[0] = 1;
        std::memset(bytes + 1, 0xFF, 4);
        return;
    }
    bytes[0] = state->active ? 1 : 0;
    bytes[1] = static_cast<uint8_t>(state->blockA.GetFirst());
    bytes[2] = static_cast<uint8_t>(state->blockA.GetLast());
    bytes[3] = static_cast<uint8_t>(state->blockB.GetFirst());
    bytes[4] = static_cast<uint8_t>(state->blockB.GetLast());
}
} // namespace

// ---- free functions ------------------------------------------------------------

void CHBCICachedTANBlock::Set(int16_t first, int16_t last)
{
    fFirst = first;
    fLast = last;
    // Both ends belong to the run, so 0 to 9 counts 10.
    fCount = first == -1 || last == -1 ? 0 : last - first + 1;
}

bool IsStandardTANStoreHeader(std::span<const uint8_t> header)
{
    return header.size() >= kStandardHeader.size() &&
           std::equal(kStandardHeader.begin(), kStandardHeader.end(), header.begin());
}

// Adds the lengths of the items before k to the size of the header. For 05 80 80 80 80 80 and k =
// 2 that is 6 + 128 + 128 = 262.
uint32_t TANStoreItemStart(std::span<const uint8_t> header, uint8_t k)
{
    if (header.empty())
        Refuse(-32563);
    const uint8_t count = header[0];
    if (k >= count || header.size() < size_t{count} + 1)
        Refuse(-32563);
    uint32_t start = count + 1u;
    for (uint8_t j = 0; j < k; ++j)
        start += header[1 + j];
    return start;
}

void ConvertTANStoreToStandard(HBCISecByteBlock& image)
{
    if (image.size() != TANStore::kFileSize)
        Refuse(ACErr::kBadLength);
    const uint8_t count = image[0];
    if (count > TANStore::kItemCount)
        Refuse(-32563);
    std::array<uint32_t, TANStore::kItemCount> oldStart{};
    std::array<uint32_t, TANStore::kItemCount> oldLength{};
    // The old items are taken one after the other from offset 6, the end of
    // the standard header, whatever the old count.
    uint32_t position = TANStore::kHeaderSize;
    for (uint8_t j = 0; j < count; ++j) {
        oldLength[j] = image[1u + j];
        // Every length is checked before the first byte moves, which is why a refusal leaves the
        // image unchanged. At most five items of at most 128 bytes also keep position within the
        // 646 bytes, and the moves below rely on that.
        if (oldLength[j] > TANStore::kItemSize)
            Refuse(-32563);
        oldStart[j] = position;
        position += oldLength[j];
    }
    // Each item moves up or stays, and its new place ends before the old
    // place of the next one: moving from the last item down loses nothing.
    for (uint8_t j = count; j-- > 0;) {
        // Old lengths 100 and 50 put the items at 6 and 106. Item 1 goes to 134 first, then item 0
        // stays at 6 and gets 28 blanks. The old and new place of an item can overlap, as they do
        // for item 1 here, hence memmove.
        uint8_t* target = image.data() + TANStore::kHeaderSize + TANStore::kItemSize * j;
        std::memmove(target, image.data() + oldStart[j], oldLength[j]);
        std::memset(target + oldLength[j], ' ', TANStore::kItemSize - oldLength[j]);
    }
    std::copy(kStandardHeader.begin(), kStandardHeader.end(), image.begin());
}

// Reads each byte as two digits, high nibble first: 12 34 5F becomes "12345". One or two bytes
// left over at the end are dropped.
void UnpackTANs(const HBCISecByteBlock& block, std::vector<CardTANItem>& items)
{
    items.clear();
    items.resize(block.size() / 3);
    for (size_t i = 0; i < items.size(); ++i) {
        char digits[6];
        int32_t count = 0;
        for (size_t b = 3 * i; b < 3 * i + 3; ++b) {
            for (const uint8_t nibble : {static_cast<uint8_t>(block[b] >> 4), static_cast<uint8_t>(block[b] & 0x0F)}) {
                if (nibble <= 9)
                    digits[count++] = static_cast<char>('0' + nibble);
            }
        }
        items[i].tan = CSecureStr255_AC(digits, count);
        items[i].flag = 0;
        // The item holds the text now, so the copy on the stack is cleared before the next round.
        SecureWipe(digits, sizeof digits);
    }
}

// A text shorter than six digits gains leading zeros: "42" is stored as 000042 and comes back from
// UnpackTANs in that form.
void PackTANs(std::span<const CardTANItem> items, HBCISecByteBlock& block)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string_view text = items[i].tan.View();
        // Six BCD digits hold no more, and a text of other characters would
        // be stored as another TAN.
        if (text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            Refuse(ACErr::kBadLength);
        uint64_t number = 0;
        for (const char c : text)
            number = number * 10 + static_cast<uint64_t>(c - '0');
        block.SetBCDNumber(number, static_cast<uint32_t>(3 * i), 6);
        SecureWipe(&number, sizeof number);
    }
}

// Flags are not compared, so a list fresh from UnpackTANs, where they are 0, can equal one whose
// flags are set.
bool SameTANs(std::span<const CardTANItem> a, std::span<const CardTANItem> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CardTANItem& x, const CardTANItem& y) { return x.tan.View() == y.tan.View(); });
}

// ---- card operations -------------------------------------------------------------

void CHBCISmartCardAppGD23::ReadTANBlockState(uint8_t kid, CardTANBlockState& state)
{
    // Each kid owns eight bytes from 8 × kid + 1 of the selected file, so kid 3 starts at 25. The
    // offset is cut to one byte, which suffices up to kid 31 (offset 249).
    const HBCISecByteBlock entry = ReadSelected(static_cast<uint8_t>(8 * kid + 1), 8);
    state.active = entry[0] != 0;
    // The signed cast brings back -1 from a stored FF; the highest TAN index, 100, still fits.
    state.blockA.Set(static_cast<int8_t>(entry[1]), static_cast<int8_t>(entry[2]));
    state.blockB.Set(static_cast<int8_t>(entry[3]), static_cast<int8_t>(entry[4]));
}

void CHBCISmartCardAppGD23::WriteTANBlockState(uint8_t kid, const CardTANBlockState* state)
{
    uint8_t entry[8];
    BuildTANBlockState(state, entry);
    WriteSelected(static_cast<uint8_t>(8 * kid + 1), entry, sizeof entry);
}

void CHBCISmartCardAppGD23::ReadIPFData(uint8_t kid, uint32_t offset, uint32_t length, HBCISecByteBlock& output,
                                        uint32_t outputOffset)
{
    // The range is relative to the payload, not to the entry: offset 0 is byte 20 of the entry. It
    // is checked before the card is asked for anything.
    if (uint64_t{offset} + length > kPayloadSize)
        Refuse(ACErr::kBadLength);
    uint16_t entryOffset = 0;
    const HBCISecByteBlock entry = LoadIPFEntry(*this, kid, entryOffset);
    output.SetBytes(entry.data() + kPayloadStart + offset, length, outputOffset);
}

// Loads the entry, changes it in memory and writes all 121 bytes back, so payload bytes behind
// `length` keep their old content.
void CHBCISmartCardAppGD23::WriteIPFData(uint8_t kid, uint32_t length, const HBCISecByteBlock& input,
                                         uint32_t inputOffset)
{
    if (length > kPayloadSize)
        Refuse(ACErr::kBadLength);
    RequireInput(input, inputOffset, length);
    uint16_t entryOffset = 0;
    HBCISecByteBlock entry = LoadIPFEntry(*this, kid, entryOffset);
    entry[6] = 1;
    entry[14] = 0x60;
    entry[18] = 0;
    // An entry taken through the free-entry search keeps no KID of its own:
    // without the requested one every list would land in the same entry.
    const bool vrNetWorld = GetType() == Chipkarte::kVRNetWorld;
    // VR-NetWorld is judged by byte 19 and the other cards by byte 0. When the KID differs, byte
    // 19 is set on both, byte 0 only on the others.
    if (entry[vrNetWorld ? 19 : 0] != kid) {
        entry[19] = kid;
        if (!vrNetWorld)
            entry[0] = kid;
    }
    if (length != 0)
        std::memcpy(entry.data() + kPayloadStart, input.data() + inputOffset, length);
    // Works without another select because LoadIPFEntry left the public-key file selected and
    // entryOffset counts from its start.
    WriteSelected(entryOffset, entry.data(), kEntryBytes);
}

void CHBCISmartCardAppGD23::ReadTANStoreItem(uint8_t item, uint32_t offset, uint32_t length,
                                             HBCISecByteBlock& output, uint32_t outputOffset)
{
    SelectFID(TANStore::kFile);
    // The count comes first, since it decides how long the header is: count + 1 bytes.
    const uint8_t count = ReadSelected(0, 1)[0];
    if (item >= count)
        Refuse(-32563);
    const HBCISecByteBlock header = ReadSelected(0, count + 1u);
    const uint64_t start = uint64_t{TANStoreItemStart(header, item)} + offset;
    // The start is passed on as a 16-bit offset below, so a range that ends above 0xFFFF is
    // refused rather than cut.
    if (start + length > 0xFFFF)
        Refuse(-32563);
    if (length == 0)
        return;
    const HBCISecByteBlock bytes = ReadSelected(static_cast<uint16_t>(start), length);
    output.SetBytes(bytes.data(), length, outputOffset);
}

void CHBCISmartCardAppGD23::FormatTANStore()
{
    // Expects the store file to be selected already, as WriteTANStoreItem does. If the conversion
    // refuses the old header, nothing has been written yet.
    HBCISecByteBlock image = ReadSelected(0, TANStore::kFileSize);
    ConvertTANStoreToStandard(image);
    // Checked to the status word: an item written after a refused
    // conversion would land inside the old items.
    WriteSelected(0, image.data(), TANStore::kFileSize);
}

void CHBCISmartCardAppGD23::WriteTANStoreItem(uint8_t item, uint32_t length, const HBCISecByteBlock& input,
                                              uint32_t inputOffset)
{
    if (item >= TANStore::kItemCount)
        Refuse(-32563);
    // More would run into the next list's item.
    if (length > TANStore::kItemSize)
        Refuse(ACErr::kBadLength);
    RequireInput(input, inputOffset, length);
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(GetCard().SelectFileByID(0x00, 0x0C, TANStore::kFile, nullptr, sw, ok, false), kUnitAppGDTANStore,
                            __LINE__);
    const HBCISecByteBlock header = ReadSelected(0, TANStore::kHeaderSize);
    // The write below computes its place as 6 + 128 × item, 262 for item 2, without looking at the
    // header. That is right only in the standard form. A length of 0 still formats the store.
    if (!IsStandardTANStoreHeader(header))
        FormatTANStore();
    if (length == 0)
        return;
    // A refused write is a list that is not on the card: checked to the
    // status word.
    WriteSelected(static_cast<uint16_t>(TANStore::kHeaderSize + TANStore::kItemSize * item),
                  input.data() + inputOffset, length);
}

// Reads TANs first to last, both included, and joins the parts in order. For 30 to 70 the store
// gives 18 bytes from offset 90, the second part all its 96 bytes and the third 9, together 123 =
// 3 × 41.
void CHBCISmartCardAppGD23::ReadTANList(uint8_t list, int16_t first, int16_t last, HBCISecByteBlock& output)
{
    if (list >= TANStore::kItemCount)
        Refuse(-32563);
    if (first < 0 || last > TANStore::kLastTAN || first > last)
        Refuse(ACErr::kBadLength);
    output = HBCISecByteBlock();
    if (first <= kLastStoreTAN) {
        const int16_t end = std::min(last, kLastStoreTAN);
        ReadTANStoreItem(list, 3u * first, 3u * (end - first) + 3, output, 0);
    }
    if (first <= kLastSecondTAN && last > kLastStoreTAN) {
        const int16_t start = std::max<int16_t>(first, kLastStoreTAN + 1);
        const int16_t end = std::min(last, kLastSecondTAN);
        // Passing the current size as the output offset appends this part behind what was read
        // before.
        ReadIPFData(PartKID(list, kSecondPartKID), 3u * start - kStoreBytes, 3u * (end - start) + 3, output,
                    static_cast<uint32_t>(output.size()));
    }
    if (last > kLastSecondTAN) {
        const int16_t start = std::max<int16_t>(first, kLastSecondTAN + 1);
        ReadIPFData(PartKID(list, kThirdPartKID), 3u * start - kSecondBytes, 3u * (last - start) + 3, output,
                    static_cast<uint32_t>(output.size()));
    }
}

// Writes from TAN 0 on. Of 150 bytes, 108 go to the store and 42 to the second part, and the third
// is not touched. The parts are separate writes, so a failure in a later one leaves the earlier
// ones on the card.
void CHBCISmartCardAppGD23::WriteTANList(uint8_t list, const HBCISecByteBlock& packed)
{
    const auto n = static_cast<uint32_t>(packed.size());
    if (n == 0)
        return;
    if (list >= TANStore::kItemCount)
        Refuse(-32563);
    if (n > TANStore::kMaxListBytes)
        Refuse(ACErr::kBadLength);
    WriteTANStoreItem(list, std::min(n, kStoreBytes), packed, 0);
    if (n > kStoreBytes)
        WriteIPFData(PartKID(list, kSecondPartKID), std::min(n, kSecondBytes) - kStoreBytes, packed, kStoreBytes);
    if (n > kSecondBytes)
        WriteIPFData(PartKID(list, kThirdPartKID), n - kSecondBytes, packed, kSecondBytes);
}

// ---- VR-NetWorld -------------------------------------------------------------------

void CHBCISmartCardAppVRNetWorld::ReadTANBlockState(uint8_t kid, CardTANBlockState& state)
{
    // Same slots as on the GD card, followed by a reselect of the application. A read that throws
    // skips the reselect.
    CHBCISmartCardAppGD23::ReadTANBlockState(kid, state);
    ReselectApplication();
}

void CHBCISmartCardAppVRNetWorld::WriteTANBlockState(uint8_t kid, const CardTANBlockState* state)
{
    CHBCISmartCardAppGD23::WriteTANBlockState(kid, state);
    ReselectApplication();
}
