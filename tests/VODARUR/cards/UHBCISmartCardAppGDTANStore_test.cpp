// TAN lists on GD and VR-NetWorld signature cards: the TAN store header and
// its standard form, the packing of TANs, the card operations against a
// card kept in memory (the key-information file, the TAN store A605 and the
// public-key file B300), where every file can be looked at byte by byte,
// and against the GD test cards with TAN storage (tests/cards/
// gd_tan_store.py), which build their files as this test does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "AnsweringCardReader.h"
#include "DDVCardReader.h"
#include "TANStoreTestSupport.h"
#include "TestCardReader.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardAppGDTANStore.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Values wrap after 0xFF, so a pattern of more than 256 bytes repeats: Pattern(0x40, 300) is back
// at 0x40 at offset 256. The tests give separate areas different first bytes, so data taken from
// the wrong area shows up in the comparison.
Bytes Pattern(uint8_t first, size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// There is no range check: offset + length must not exceed the size of `bytes`. MemoryCardReader
// therefore cuts a read at the file's end before it calls this.
Bytes Slice(const Bytes& bytes, size_t offset, size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

std::string Hex(const Bytes& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

HBCISecByteBlock Block(const Bytes& bytes)
{
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A TAN store image: the header bytes, then from offset 6 items of the given
// lengths, item j made of bytes 0x10 × (j + 1) counting up; zero-filled to
// 646 bytes.
Bytes StoreImage(const Bytes& header, const std::vector<size_t>& lengths)
{
    Bytes image = header;
    // The gap between a short header and offset 6 gets 0xEE, which is neither a blank, a zero nor
    // the standard length 0x80, so it stands out if it is taken for item data. A header of 6 or
    // more bytes is kept as given.
    if (image.size() < TANStore::kHeaderSize)
        image.resize(TANStore::kHeaderSize, 0xEE);
    for (size_t j = 0; j < lengths.size(); ++j) {
        const Bytes item = Pattern(static_cast<uint8_t>(0x10 * (j + 1)), lengths[j]);
        image.insert(image.end(), item.begin(), item.end());
    }
    // The file size is 6 + 5 × 128 = 646 bytes, so five full items leave nothing to fill.
    image.resize(TANStore::kFileSize, 0x00);
    return image;
}

Bytes StandardStore()
{
    return StoreImage(FromHex("05 80 80 80 80 80"), {128, 128, 128, 128, 128});
}

// ---- the TAN store header --------------------------------------------------------

struct ConversionCase {
    const char* name;
    const char* header;
    // These lengths must agree with the length bytes in `header`: the image and the expected items
    // are built from them, not from the header.
    std::vector<size_t> lengths;
};

class TANStoreConversion : public testing::TestWithParam<ConversionCase> {};

// The conversion works in place, so the untouched copy is made first. A 0x20-byte item keeps its
// bytes and gets 96 blanks behind them; an item of length 0 becomes 128 blanks. Only the items a
// case lists are compared, so NoItems checks the header alone.
TEST_P(TANStoreConversion, MovesEveryItemToItsPlaceAndPadsItWithBlanks)
{
    const ConversionCase& c = GetParam();
    const Bytes before = StoreImage(FromHex(c.header), c.lengths);
    HBCISecByteBlock image = Block(before);
    ConvertTANStoreToStandard(image);
    const Bytes after(image.begin(), image.end());
    EXPECT_EQ(Hex(Slice(after, 0, 6)), "058080808080");
    for (size_t j = 0; j < c.lengths.size(); ++j) {
        Bytes expected = Pattern(static_cast<uint8_t>(0x10 * (j + 1)), c.lengths[j]);
        expected.resize(128, 0x20);
        EXPECT_EQ(Hex(Slice(after, 6 + 128 * j, 128)), Hex(expected)) << "item " << j;
    }
    EXPECT_TRUE(IsStandardTANStoreHeader(after));
}

// In FiveItemsOfEveryLength the items start at 6, 6, 7, 134 and 262 and have to move to 6, 134,
// 262, 390 and 518. Source and target ranges overlap: padding item 1 at its new place covers 134
// to 261, where item 3 still lies, so the order of the moves matters.
INSTANTIATE_TEST_SUITE_P(
    Headers, TANStoreConversion,
    testing::Values(ConversionCase{"ThreeShortItems", "03 20 30 10", {0x20, 0x30, 0x10}},
                    ConversionCase{"AlreadyStandard", "05 80 80 80 80 80", {128, 128, 128, 128, 128}},
                    ConversionCase{"FiveItemsOfEveryLength", "05 00 01 7F 80 05", {0, 1, 127, 128, 5}},
                    ConversionCase{"NoItems", "00", {}}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// The standard form has room for five items of at most 128 bytes. The three headers break this
// with a sixth item, a length of 0x81 (129) in the first item and a length of 0xFF in the last,
// where a check made while converting would come too late to leave the image unchanged.
TEST(TANStoreConversion, AStoreThatCannotTakeTheStandardFormIsLeftAsItWas)
{
    for (const char* header : {"06 10 10 10 10 10 10", "02 81 10", "05 80 80 80 80 FF"}) {
        const Bytes before = StoreImage(FromHex(header), {});
        HBCISecByteBlock image = Block(before);
        EXPECT_EQ(CodeOf([&] { ConvertTANStoreToStandard(image); }), -32563) << header;
        EXPECT_EQ(Hex(Bytes(image.begin(), image.end())), Hex(before)) << header;
    }
    // A buffer that is not a whole store file is an argument error (-32001), unlike a store whose
    // header does not fit (-32563).
    HBCISecByteBlock shortImage = Block(Bytes(100, 0));
    EXPECT_EQ(CodeOf([&] { ConvertTANStoreToStandard(shortImage); }), -32001);
}

struct ItemStartCase {
    const char* name;
    const char* header;
    uint8_t item;
    int32_t start; // or the code raised
};

class TANStoreItemStarts : public testing::TestWithParam<ItemStartCase> {};

TEST_P(TANStoreItemStarts, FollowTheHeader)
{
    const ItemStartCase& c = GetParam();
    const Bytes header = FromHex(c.header);
    // No valid start is negative, so the sign tells an expected offset from an expected error
    // code.
    if (c.start < 0) {
        EXPECT_EQ(CodeOf([&] { TANStoreItemStart(header, c.item); }), c.start);
    } else {
        EXPECT_EQ(TANStoreItemStart(header, c.item), static_cast<uint32_t>(c.start));
    }
}

// An item starts after the count byte, the length bytes and the items before it: the last standard
// item at 1 + 5 + 4 × 128 = 518, the third old one at 1 + 3 + 32 + 48 = 84. In
// HeaderShorterThanItsCount the length needed for item 1 is present, but the header announces four
// lengths and holds two, and that alone is refused.
INSTANTIATE_TEST_SUITE_P(
    Headers, TANStoreItemStarts,
    testing::Values(ItemStartCase{"StandardFirst", "05 80 80 80 80 80", 0, 6},
                    ItemStartCase{"StandardLast", "05 80 80 80 80 80", 4, 518},
                    ItemStartCase{"OldThird", "03 20 30 10", 2, 4 + 0x20 + 0x30},
                    ItemStartCase{"NotBelowTheCount", "03 20 30 10", 3, -32563},
                    ItemStartCase{"HeaderShorterThanItsCount", "04 20 30", 1, -32563},
                    ItemStartCase{"Empty", "", 0, -32563}),
    [](const testing::TestParamInfo<ItemStartCase>& info) { return std::string(info.param.name); });

// ---- packing TANs ------------------------------------------------------------------

std::vector<CardTANItem> Items(std::initializer_list<const char*> texts)
{
    // Each flag is set to 1 so that the round trip can show that UnpackTANs sets it to 0 and does
    // not leave it as it was.
    std::vector<CardTANItem> items;
    for (const char* text : texts)
        items.push_back(CardTANItem{CSecureStr255_AC(text), 1});
    return items;
}

TEST(PackedTANs, RoundTripWithLeadingZeros)
{
    const std::vector<CardTANItem> tans = Items({"000001", "012345", "999999", "100000", "070707"});
    HBCISecByteBlock block;
    PackTANs(tans, block);
    // A leading 0 is a zero high nibble of the TAN's first byte.
    EXPECT_EQ(ToHex(block), "000001" "012345" "999999" "100000" "070707");
    std::vector<CardTANItem> unpacked;
    UnpackTANs(block, unpacked);
    ASSERT_EQ(unpacked.size(), tans.size());
    for (size_t i = 0; i < tans.size(); ++i) {
        EXPECT_EQ(unpacked[i].tan.View(), tans[i].tan.View());
        EXPECT_EQ(unpacked[i].flag, 0) << "the flag is cleared";
    }
    // The flags differ here, 0 against 1, so this also shows that SameTANs looks at the texts
    // only.
    EXPECT_TRUE(SameTANs(unpacked, tans));
}

TEST(PackedTANs, ShorterTextsAreNumbersAndOtherTextsAreRefused)
{
    // The block starts with nine bytes and two TANs fill six. The CCCCCC left at the end shows
    // that PackTANs neither shrinks a larger block nor clears its tail.
    HBCISecByteBlock block = Block(FromHex("AAAAAA BBBBBB CCCCCC"));
    PackTANs(Items({"42", ""}), block);
    EXPECT_EQ(ToHex(block), "000042" "000000" "CCCCCC");
    // One text is too long; the others hold a letter, a leading blank and a sign. Each comes
    // second, after a valid TAN, so a check of the first item alone would not be enough.
    for (const char* text : {"1234567", "12a456", " 12345", "-12345"}) {
        HBCISecByteBlock refused;
        EXPECT_EQ(CodeOf([&] { PackTANs(Items({"111111", text}), refused); }), -32001) << text;
    }
}

TEST(PackedTANs, NibblesAboveNineAreSkippedAndAShortTailIsNoTAN)
{
    // The list starts with an item in it, so the count of 2 below also proves that UnpackTANs
    // replaces the old contents. The eight input bytes hold two whole TANs of three bytes; the
    // last two bytes are dropped.
    std::vector<CardTANItem> items = Items({"old"});
    UnpackTANs(Block(FromHex("12F456 FFFFFF 0001")), items);
    ASSERT_EQ(items.size(), 2u);
    // The nibble F of 12F456 is left out without a filler, which gives five digits. Three bytes of
    // FF give an empty text but still count as an item, so later TANs keep their positions.
    EXPECT_EQ(items[0].tan.View(), "12456");
    EXPECT_EQ(items[1].tan.View(), "");
}

struct SameCase {
    const char* name;
    std::vector<const char*> a;
    std::vector<const char*> b;
    bool same;
};

class SameTANLists : public testing::TestWithParam<SameCase> {};

TEST_P(SameTANLists, CompareCountsAndTexts)
{
    const SameCase& c = GetParam();
    std::vector<CardTANItem> a;
    std::vector<CardTANItem> b;
    for (const char* text : c.a)
        a.push_back(CardTANItem{CSecureStr255_AC(text), 0});
    for (const char* text : c.b)
        b.push_back(CardTANItem{CSecureStr255_AC(text), 1});
    // Both directions are compared because a loop over the first list alone would call {"123456"}
    // equal to {"123456", "000001"} one way round and not the other.
    EXPECT_EQ(SameTANs(a, b), c.same);
    EXPECT_EQ(SameTANs(b, a), c.same);
}

// LeadingZeroCounts compares texts, not numbers: "12345" and "012345" differ here although
// PackTANs turns both into the same three bytes.
INSTANTIATE_TEST_SUITE_P(
    Lists, SameTANLists,
    testing::Values(SameCase{"BothEmpty", {}, {}, true},
                    SameCase{"EqualTextsOtherFlags", {"123456", "000001"}, {"123456", "000001"}, true},
                    SameCase{"OneMore", {"123456"}, {"123456", "000001"}, false},
                    SameCase{"OneDigitOff", {"123456", "000001"}, {"123456", "000002"}, false},
                    SameCase{"LeadingZeroCounts", {"012345"}, {"12345"}, false}),
    [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

// Both ends belong to the block, so 3 to 7 counts 7 - 3 + 1 = 5 TANs. An end of -1 is missing and
// makes the count 0, whatever the other end holds; the other end can still be read, as the last
// line shows. A new block counts 0 too.
TEST(CachedTANBlock, CountsItsTANsUnlessAnEndIsMissing)
{
    CHBCICachedTANBlock block;
    EXPECT_EQ(block.GetCount(), 0);
    block.Set(3, 7);
    EXPECT_EQ(block.GetCount(), 5);
    block.Set(-1, 7);
    EXPECT_EQ(block.GetCount(), 0);
    block.Set(3, -1);
    EXPECT_EQ(block.GetCount(), 0);
    EXPECT_EQ(block.GetFirst(), 3);
}

// ---- a card in memory -------------------------------------------------------------------

constexpr uint16_t kKeyInfo = 0xA602;
constexpr uint16_t kVRKeyInfo = 0xA002;
constexpr uint16_t kPublicKeys = 0xB300;

// A public-key-file entry whose payload (from byte 20) counts up from
// `kid`; GD entries carry the KID in bytes 0 and 19, VR-NetWorld entries
// in byte 19 only.
Bytes IPFEntry(bool vr, uint8_t kid)
{
    // The header bytes run from E0 to F3 before the KID is put in. On VR-NetWorld entries byte 0
    // keeps its E0, by which a later test sees that a write leaves that byte alone.
    Bytes entry = Pattern(0xE0, 20);
    entry[19] = kid;
    if (!vr)
        entry[0] = kid;
    // The whole entry has 154 or 121 bytes, so the part from byte 20 has 134 or 101. The tests use
    // 101 payload bytes on both kinds of card.
    const Bytes payload = Pattern(kid, (vr ? 154 : 121) - 20);
    entry.insert(entry.end(), payload.begin(), payload.end());
    return entry;
}

Bytes IPFFile(bool vr, const std::vector<uint8_t>& kids)
{
    // The braces matter: they make a vector of one byte that holds the entry count. Parentheses
    // would make a vector of that many zero bytes.
    Bytes file{static_cast<uint8_t>(kids.size())};
    for (uint8_t kid : kids) {
        const Bytes entry = IPFEntry(vr, kid);
        file.insert(file.end(), entry.begin(), entry.end());
    }
    return file;
}

std::vector<uint8_t> AllTANKIDs()
{
    // After the two bank keys come ten KIDs, two for each of the five lists: 0x91 + list and 0x96
    // + list. List 4 uses 0x95 and 0x9A, the last of each group.
    std::vector<uint8_t> kids{0x81, 0x82};
    for (int kid = 0x91; kid <= 0x9A; ++kid)
        kids.push_back(static_cast<uint8_t>(kid));
    return kids;
}

// SELECT by file identifier or name, READ BINARY and UPDATE BINARY on the
// files of `files`; a write beyond a file's end is refused with 67 00.
class MemoryCardReader : public AnsweringCardReader {
public:
    MemoryCardReader() : AnsweringCardReader("Memory Reader") {}

    std::map<uint16_t, Bytes> files;
    // The files written to, in order.
    std::vector<uint16_t> written;
    // Files whose writes the card refuses (69 82).
    std::set<uint16_t> refuseWrites;

protected:
    // The files are the only state besides the current file identifier, and a command finds its
    // file in the map by that identifier each time. Tests may therefore replace a file's contents
    // between two commands.
    Bytes Answer(const Bytes& apdu) override
    {
        const uint8_t ins = apdu[1];
        const uint16_t offset = static_cast<uint16_t>((apdu[2] << 8) | apdu[3]);
        if (ins == 0xA4 && apdu[2] == 0x04) {
            // The application itself: no file is current any more.
            fSelected = 0;
            return WithSW({}, 0x9000);
        }
        if (ins == 0xA4) {
            // The identifier follows the four header bytes and the length byte, as in
            // 00A4000C02A605.
            const auto fid = static_cast<uint16_t>((apdu[5] << 8) | apdu[6]);
            // The master file can be selected although `files` has no entry for it. A read or
            // write after that finds no current file and gets 69 86.
            if (fid != 0x3F00 && files.count(fid) == 0)
                return WithSW({}, 0x6A82);
            fSelected = fid;
            return WithSW({}, 0x9000);
        }
        const auto current = files.find(fSelected);
        if (current == files.end())
            return WithSW({}, 0x6986);
        Bytes& file = current->second;
        if (ins == 0xB0) {
            if (offset >= file.size())
                return WithSW({}, 0x6B00);
            // A command of five bytes ends with the expected length, where 0 stands for 256. A
            // read that reaches past the end returns what is left with 90 00: 18 bytes wanted at
            // offset 150 of a 161-byte file give 11.
            const size_t wanted = apdu.size() == 5 && apdu[4] != 0 ? apdu[4] : 256;
            return WithSW(Slice(file, offset, std::min(wanted, file.size() - offset)), 0x9000);
        }
        if (ins == 0xD6) {
            if (refuseWrites.count(fSelected) != 0)
                return WithSW({}, 0x6982);
            const Bytes data = FromHex(Data(apdu));
            // The check covers the whole write before a byte is copied, so a refused write changes
            // nothing and a file never grows.
            if (offset + data.size() > file.size())
                return WithSW({}, 0x6700);
            std::copy(data.begin(), data.end(), file.begin() + offset);
            // Only writes that succeeded are recorded. An empty `written` means that no file was
            // changed, not that no write was tried; for that the tests look at `commands`.
            written.push_back(fSelected);
            return WithSW({}, 0x9000);
        }
        return WithSW({}, 0x6D00);
    }

private:
    uint16_t fSelected = 0x3F00;
};

class TANStorage : public testing::Test {
protected:
    void SetUp() override
    {
        auto* card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
        // Both applications sit on the same card and so work on the same files. A test picks one
        // through App() and must first put a public-key file of the matching entry size in place,
        // since SetUp builds the GD form.
        gd = new CHBCISmartCardAppGD23(*card);
        vr = new CHBCISmartCardAppVRNetWorld(*card);
        // The state tests find the entry of a KID at 8 × KID + 1, so 161 bytes hold 20 entries and
        // 33 bytes hold 4.
        reader.files[kKeyInfo] = Bytes(161, 0x00);
        reader.files[kVRKeyInfo] = Bytes(33, 0x00);
        reader.files[TANStore::kFile] = StandardStore();
        reader.files[kPublicKeys] = IPFFile(false, AllTANKIDs());
    }
    CHBCISmartCardAppGD23& App(bool vrNetWorld) { return vrNetWorld ? *vr : *gd; }
    // The payload of the entry that carries `kid` at the lookup byte.
    Bytes Payload(uint8_t kid, bool vrNetWorld = false)
    {
        const Bytes& file = reader.files[kPublicKeys];
        const size_t size = vrNetWorld ? 154 : 121;
        // Entries follow the count byte without gaps. The first match wins, and a KID that is not
        // found gives an empty result, which then fails the comparison with real payload bytes.
        for (size_t h = 1; h + size <= file.size(); h += size)
            if (file[h + (vrNetWorld ? 19 : 0)] == kid)
                return Slice(file, h + 20, 101);
        return {};
    }
    // This holds only for a store in the standard form; in an old store the items start elsewhere.
    Bytes Item(uint8_t k) { return Slice(reader.files[TANStore::kFile], 6 + 128 * k, 128); }

    MemoryCardReader reader;
    CHBCISmartCardAppGD23* gd = nullptr;
    CHBCISmartCardAppGD23* vr = nullptr;
};

// ---- writing and reading lists ----

struct WriteListCase {
    const char* name;
    uint8_t list;
    // A TAN takes three bytes. The store item takes up to 108 bytes (36 TANs), the second part up
    // to 96 (32 TANs) and the third up to 99 (33 TANs), together 303 bytes or 101 TANs.
    size_t bytes;
    size_t inStore;
    size_t inSecond; // into the entry of KID list + 0x96
    size_t inThird;  // into the entry of KID list + 0x91
};

class TANListWrites : public TANStorage, public testing::WithParamInterface<WriteListCase> {};

TEST_P(TANListWrites, SplitTheListOverTheStoreAndTwoEntries)
{
    const WriteListCase& c = GetParam();
    const Bytes list = Pattern(0x40, c.bytes);
    // The copy is taken before the write, as the expected store item and the check of the other
    // lists need the old contents.
    const std::map<uint16_t, Bytes> before = reader.files;
    gd->WriteTANList(c.list, Block(list));

    const auto second = static_cast<uint8_t>(c.list + 0x96);
    const auto third = static_cast<uint8_t>(c.list + 0x91);
    Bytes item = before.at(TANStore::kFile);
    item = Slice(item, 6 + 128 * c.list, 128);
    // Only the bytes the list covers are replaced. The rest of the 128-byte item, at least 20
    // bytes, must keep its old contents, and so must the tail of each payload after a short list.
    std::copy_n(list.begin(), c.inStore, item.begin());
    EXPECT_EQ(Hex(Item(c.list)), Hex(item));
    Bytes secondPayload = Pattern(second, 101);
    std::copy_n(list.begin() + 108, c.inSecond, secondPayload.begin());
    EXPECT_EQ(Hex(Payload(second)), Hex(secondPayload));
    Bytes thirdPayload = Pattern(third, 101);
    std::copy_n(list.begin() + 204, c.inThird, thirdPayload.begin());
    EXPECT_EQ(Hex(Payload(third)), Hex(thirdPayload));

    // The other lists are untouched.
    for (uint8_t k = 0; k < 5; ++k) {
        if (k == c.list)
            continue;
        EXPECT_EQ(Hex(Item(k)), Hex(Slice(before.at(TANStore::kFile), 6 + 128 * k, 128))) << "item " << int{k};
        EXPECT_EQ(Hex(Payload(static_cast<uint8_t>(k + 0x96))), Hex(Pattern(static_cast<uint8_t>(k + 0x96), 101)));
        EXPECT_EQ(Hex(Payload(static_cast<uint8_t>(k + 0x91))), Hex(Pattern(static_cast<uint8_t>(k + 0x91), 101)));
    }
    // What was written reads back.
    HBCISecByteBlock read;
    // TANs are numbered from 0 and the last one is included, so 300 bytes give 99 as the last
    // number. The lengths in the cases are multiples of three.
    const auto last = static_cast<int16_t>(c.bytes / 3 - 1);
    gd->ReadTANList(c.list, 0, last, read);
    EXPECT_EQ(ToHex(read), Hex(Slice(list, 0, 3 * (last + 1u))));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TANListWrites,
    testing::Values(WriteListCase{"HundredTANs", 2, 300, 108, 96, 96},
                    WriteListCase{"OneTAN", 0, 3, 3, 0, 0},
                    WriteListCase{"StoreOnly", 4, 108, 108, 0, 0},
                    WriteListCase{"OneTANIntoTheSecondPart", 1, 111, 108, 3, 0},
                    WriteListCase{"SecondPartFull", 3, 204, 108, 96, 0},
                    WriteListCase{"AllHundredAndOneTANs", 0, 303, 108, 96, 99}),
    [](const testing::TestParamInfo<WriteListCase>& info) { return std::string(info.param.name); });

struct ReadListCase {
    const char* name;
    uint8_t list;
    // Both are TAN numbers counted from 0, and the range includes `last`.
    int16_t first;
    int16_t last;
    // (part, offset, length): part 0 the store item, 1 the entry of KID
    // list + 0x96, 2 that of list + 0x91.
    std::vector<std::array<size_t, 3>> runs;
};

class TANListReads : public TANStorage, public testing::WithParamInterface<ReadListCase> {};

TEST_P(TANListReads, TakeEachPartFromItsPlace)
{
    const ReadListCase& c = GetParam();
    Bytes expected;
    for (const auto& [part, offset, length] : c.runs) {
        const Bytes source = part == 0 ? Item(c.list)
                                       : Payload(static_cast<uint8_t>(c.list + (part == 1 ? 0x96 : 0x91)));
        const Bytes run = Slice(source, offset, length);
        expected.insert(expected.end(), run.begin(), run.end());
    }
    // The old contents must be gone afterwards: ReadTANList replaces the output and does not
    // append to it.
    HBCISecByteBlock output = Block(FromHex("DEADBEEF"));
    gd->ReadTANList(c.list, c.first, c.last, output);
    EXPECT_EQ(ToHex(output), Hex(expected));
    EXPECT_EQ(reader.written.size(), 0u) << "reading writes nothing";
}

// TANs 30 to 40 are 33 bytes from offset 90. The store item gives 18 of them up to 108, and the
// second part gives the other 15. TANs 60 to 100 start at byte 180, which is 180 - 108 = 72 in the
// second part; TAN 68 starts at 204, the first byte of the third part.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TANListReads,
    testing::Values(ReadListCase{"ThirtyToFortyOfList1", 1, 30, 40, {{0, 90, 18}, {1, 0, 15}}},
                    ReadListCase{"TheStorePart", 0, 0, 35, {{0, 0, 108}}},
                    ReadListCase{"OneTAN", 3, 7, 7, {{0, 21, 3}}},
                    ReadListCase{"TheSecondPart", 4, 36, 67, {{1, 0, 96}}},
                    ReadListCase{"AcrossTheLastTwoParts", 2, 60, 100, {{1, 72, 24}, {2, 0, 99}}},
                    ReadListCase{"TheWholeList", 3, 0, 100, {{0, 0, 108}, {1, 0, 96}, {2, 0, 99}}},
                    ReadListCase{"TheFirstOfTheThirdPart", 0, 68, 68, {{2, 0, 3}}}),
    [](const testing::TestParamInfo<ReadListCase>& info) { return std::string(info.param.name); });

TEST_F(TANStorage, ThirtyToFortyReadTheStoreItemThenTheEntryOfKID97)
{
    HBCISecByteBlock output;
    gd->ReadTANList(1, 30, 40, output);
    std::vector<std::string> reads;
    // Other commands are left out so that the positions below count SELECT and READ BINARY only.
    for (const std::string& command : reader.commands)
        if (command.starts_with("00A4") || command.starts_with("00B0"))
            reads.push_back(command);
    // Item 1 starts at 134: bytes 90 to 107 lie at 224 (E0).
    ASSERT_GE(reads.size(), 5u);
    EXPECT_EQ(reads[0], "00A4000C02A605");
    // The two commands before this one are not compared. This one reads 0x12 = 18 bytes at offset
    // 0x00E0.
    EXPECT_EQ(reads[3], "00B000E012");
    EXPECT_EQ(reads[4], "00A4000C02B300");
}

struct RefusedCase {
    const char* name;
    uint8_t list;
    int16_t first;
    int16_t last;
    int32_t code;
};

class RefusedTANReads : public TANStorage, public testing::WithParamInterface<RefusedCase> {};

// The empty command list shows that the range and the list number are checked before the card is
// addressed at all.
TEST_P(RefusedTANReads, SendNothing)
{
    const RefusedCase& c = GetParam();
    HBCISecByteBlock output;
    EXPECT_EQ(CodeOf([&] { gd->ReadTANList(c.list, c.first, c.last, output); }), c.code);
    EXPECT_TRUE(reader.commands.empty());
}

// The last valid TAN number is 100, so 101 is just one too far. SixthList asks for a valid range,
// so its different code comes from the list number.
INSTANTIATE_TEST_SUITE_P(Requests, RefusedTANReads,
                         testing::Values(RefusedCase{"TAN101", 0, 90, 101, -32001},
                                         RefusedCase{"NegativeFirst", 0, -1, 5, -32001},
                                         RefusedCase{"FirstAfterLast", 0, 10, 9, -32001},
                                         RefusedCase{"SixthList", 5, 0, 5, -32563}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(TANStorage, AListLongerThanTheStorageOrOfASixthListWritesNothing)
{
    const std::map<uint16_t, Bytes> before = reader.files;
    // 306 bytes are one TAN too many, and 304 exceed the 303 bytes of storage by a single byte.
    // The sixth list has a permitted length and fails for its number alone.
    EXPECT_EQ(CodeOf([&] { gd->WriteTANList(0, Block(Pattern(1, 306))); }), -32001);
    EXPECT_EQ(CodeOf([&] { gd->WriteTANList(0, Block(Pattern(1, 304))); }), -32001);
    EXPECT_EQ(CodeOf([&] { gd->WriteTANList(5, Block(Pattern(1, 300))); }), -32563);
    EXPECT_EQ(reader.files, before);
    EXPECT_TRUE(reader.commands.empty());
    // An empty list is nothing to write.
    gd->WriteTANList(0, HBCISecByteBlock());
    EXPECT_TRUE(reader.commands.empty());
}

// ---- the store's form ----

TEST_F(TANStorage, AnOldStoreIsBroughtIntoTheStandardFormBeforeTheItemIsWritten)
{
    reader.files[TANStore::kFile] = StoreImage(FromHex("03 20 30 10"), {0x20, 0x30, 0x10});
    gd->WriteTANList(1, Block(Pattern(0xA0, 30)));
    // The reader changes a file's bytes in place, so this reference also sees what later commands
    // write.
    const Bytes& store = reader.files[TANStore::kFile];
    EXPECT_EQ(Hex(Slice(store, 0, 6)), "058080808080");
    Bytes item0 = Pattern(0x10, 0x20);
    item0.resize(128, ' ');
    EXPECT_EQ(Hex(Item(0)), Hex(item0));
    Bytes item1 = Pattern(0xA0, 30);
    // Item 1 had 48 bytes from 0x20 on. The new list covers 30 of them, so bytes 30 to 47 still
    // hold 0x3E to 0x4F and the blanks start at 48. This works only if the item is moved first and
    // written afterwards.
    const Bytes rest = Pattern(0x20 + 30, 0x30 - 30);
    item1.insert(item1.end(), rest.begin(), rest.end());
    item1.resize(128, ' ');
    EXPECT_EQ(Hex(Item(1)), Hex(item1));
    Bytes item2 = Pattern(0x30, 0x10);
    item2.resize(128, ' ');
    EXPECT_EQ(Hex(Item(2)), Hex(item2));
    // A store in the standard form is not written again.
    const size_t writes = reader.written.size();
    gd->WriteTANList(2, Block(Pattern(0xB0, 3)));
    // One TAN fits into the store item, so exactly one write is expected: none for the store's
    // form and none for the entries in the public-key file.
    EXPECT_EQ(reader.written.size(), writes + 1);
}

TEST_F(TANStorage, AStoreThatCannotTakeTheStandardFormIsNotWrittenAndNeitherIsTheList)
{
    for (const char* header : {"06 10 10 10 10 10 10", "02 81 10"}) {
        reader.files[TANStore::kFile] = StoreImage(FromHex(header), {});
        // The copy is taken for each header anew, after the store has been put in place, or the
        // comparison below would see the test's own change.
        const std::map<uint16_t, Bytes> before = reader.files;
        EXPECT_EQ(CodeOf([&] { gd->WriteTANList(0, Block(Pattern(1, 300))); }), -32563) << header;
        EXPECT_EQ(reader.files, before) << header;
        EXPECT_TRUE(reader.written.empty()) << header;
    }
}

TEST_F(TANStorage, AStoreTheCardDoesNotLetBeWrittenFailsTheListAndKeepsTheEntries)
{
    // The public-key file stays writable. That it is unchanged afterwards shows that the store is
    // written before the entries, so a failure there leaves no half-written list behind.
    reader.refuseWrites = {TANStore::kFile};
    // With the standard store it is the write of the item that fails; the old store already needs
    // a write for its form.
    for (const Bytes& store : {StandardStore(), StoreImage(FromHex("03 20 30 10"), {0x20, 0x30, 0x10})}) {
        reader.files[TANStore::kFile] = store;
        const std::map<uint16_t, Bytes> before = reader.files;
        EXPECT_NE(CodeOf([&] { gd->WriteTANList(0, Block(Pattern(1, 300))); }), 0);
        EXPECT_EQ(reader.files, before);
    }
}

TEST_F(TANStorage, AnItemAtOrBeyondTheStoresCountIsRefused)
{
    reader.files[TANStore::kFile] = StoreImage(FromHex("03 20 30 10"), {0x20, 0x30, 0x10});
    HBCISecByteBlock output;
    EXPECT_EQ(CodeOf([&] { gd->ReadTANStoreItem(3, 0, 3, output, 0); }), -32563);
    // Item 2 of the old store starts after its four header bytes.
    gd->ReadTANStoreItem(2, 1, 3, output, 0);
    // The expected offset is 4 + 32 + 48 + 1 = 85.
    EXPECT_EQ(ToHex(output), Hex(Slice(reader.files[TANStore::kFile], 4 + 0x20 + 0x30 + 1, 3)));
    const HBCISecByteBlock input = Block(Pattern(1, 200));
    EXPECT_EQ(CodeOf([&] { gd->WriteTANStoreItem(5, 3, input, 0); }), -32563);
    // An item holds 128 bytes, so 129 are refused although the input has 200. In the next call the
    // length fits the item, but 100 bytes from input offset 101 would end at 201, one past the
    // input.
    EXPECT_EQ(CodeOf([&] { gd->WriteTANStoreItem(0, 129, input, 0); }), -32001);
    EXPECT_EQ(CodeOf([&] { gd->WriteTANStoreItem(0, 100, input, 101); }), -32001);
    EXPECT_TRUE(reader.written.empty());
}

// ---- the public-key-file entries ----

struct FreeEntryCase {
    const char* name;
    bool vr;
};

class WithoutTANKIDs : public TANStorage, public testing::WithParamInterface<FreeEntryCase> {};

TEST_P(WithoutTANKIDs, TwoListsTakeFreeEntriesOfTheirOwnAndBothReadBackIntact)
{
    const bool v = GetParam().vr;
    // Two bank keys, a repeated standard KID and four entries without one.
    reader.files[kPublicKeys] = IPFFile(v, {0x81, 0x82, 0x81, 0x00, 0x7F, 0xFF, 0x01});
    // At the same offset the two lists differ by 0x80 in every byte, so a part read from the other
    // list's entry cannot match. Both lists are read only after both are written, which also
    // catches a second write that takes an entry of the first list.
    const Bytes list0 = Pattern(0x00, 300);
    const Bytes list1 = Pattern(0x80, 303);
    App(v).WriteTANList(0, Block(list0));
    App(v).WriteTANList(1, Block(list1));
    HBCISecByteBlock read0;
    HBCISecByteBlock read1;
    App(v).ReadTANList(0, 0, 99, read0);
    App(v).ReadTANList(1, 0, 100, read1);
    EXPECT_EQ(ToHex(read0), Hex(list0));
    EXPECT_EQ(ToHex(read1), Hex(list1));

    // In file order the free entries got the KIDs asked for; GD entries in
    // bytes 0 and 19, VR-NetWorld entries in byte 19 only.
    const Bytes& file = reader.files[kPublicKeys];
    const size_t size = v ? 154 : 121;
    // The second 0x81 counts as free because an earlier entry already has that KID. Each list
    // takes its second part first: list 0 gets 0x96 and 0x91, list 1 gets 0x97 and 0x92. Four
    // entries are enough, so the last one keeps 0x01.
    const std::vector<uint8_t> kids{0x81, 0x82, 0x96, 0x91, 0x97, 0x92, 0x01};
    for (size_t e = 0; e < kids.size(); ++e) {
        const size_t h = 1 + e * size;
        EXPECT_EQ(file[h + 19], kids[e]) << "entry " << e;
        EXPECT_EQ(file[h], v ? 0xE0 : kids[e]) << "entry " << e;
    }
    // Written entries say 96-byte modulus, no exponent.
    EXPECT_EQ(Hex({file[1 + 2 * size + 6], file[1 + 2 * size + 14], file[1 + 2 * size + 18]}), "016000");
    // Beyond the 121 bytes of an entry nothing changed.
    if (v) {
        EXPECT_EQ(Hex(Slice(file, 1 + 2 * size + 121, 33)), Hex(Slice(IPFEntry(true, 0x81), 121, 33)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, WithoutTANKIDs, testing::Values(FreeEntryCase{"GD", false}, FreeEntryCase{"VRNetWorld", true}),
                         [](const testing::TestParamInfo<FreeEntryCase>& info) { return std::string(info.param.name); });

TEST_F(TANStorage, WithoutTheKIDOrAFreeEntryThePayloadIsRefused)
{
    // Each KID appears once and 0x91 belongs to a TAN list, so no entry counts as free and 0x96
    // cannot be placed.
    reader.files[kPublicKeys] = IPFFile(false, {0x81, 0x82, 0x91});
    HBCISecByteBlock output;
    EXPECT_EQ(CodeOf([&] { gd->ReadIPFData(0x96, 0, 3, output, 0); }), -32562);
    EXPECT_EQ(CodeOf([&] { gd->WriteIPFData(0x96, 3, Block(Pattern(1, 3)), 0); }), -32562);
    EXPECT_TRUE(reader.written.empty());
    // The payload has 101 bytes.
    EXPECT_EQ(CodeOf([&] { gd->ReadIPFData(0x91, 99, 3, output, 0); }), -32001);
    EXPECT_EQ(CodeOf([&] { gd->WriteIPFData(0x91, 102, Block(Pattern(1, 102)), 0); }), -32001);
    // 98 + 3 = 101 reaches exactly the end of the payload and is allowed. The output offset of 2
    // makes the empty block grow to five bytes, with zeros in front of the data.
    gd->ReadIPFData(0x91, 98, 3, output, 2);
    EXPECT_EQ(ToHex(output), "0000" + Hex(Pattern(0x91 + 98, 3)));
}

// ---- TAN-block state entries ----

struct StateCase {
    const char* name;
    bool vr;
    bool withState;
    bool active;
    int16_t a1, a2, b1, b2;
    // The expected entry in hex: the active byte, first and last TAN of block A, first and last of
    // block B, then three zero bytes. A missing end of -1 is stored as FF.
    const char* bytes;
    int32_t countA, countB;
};

class TANBlockStates : public TANStorage, public testing::WithParamInterface<StateCase> {};

TEST_P(TANBlockStates, AreEightBytesOfTheKeyInformationFile)
{
    const StateCase& c = GetParam();
    CHBCISmartCardAppGD23& app = App(c.vr);
    // Connection 3's user encryption KID: 8 on GD cards, 0 on VR-NetWorld.
    const uint8_t kid = app.GetKeyID(2, 1, 0, false);
    CardTANBlockState state;
    state.active = c.active;
    state.blockA.Set(c.a1, c.a2);
    state.blockB.Set(c.b1, c.b2);
    // Cleared after GetKeyID, so the count of application selections at the end starts with the
    // write.
    reader.commands.clear();
    // A null state is allowed and writes an active entry with both blocks missing,
    // 01FFFFFFFF000000.
    app.WriteTANBlockState(kid, c.withState ? &state : nullptr);
    const Bytes& file = reader.files[c.vr ? kVRKeyInfo : kKeyInfo];
    EXPECT_EQ(Hex(Slice(file, 8 * kid + 1, 8)), c.bytes);
    CardTANBlockState read;
    // The result is not needed; the call is made for its effect on the card. After the write the
    // VR-NetWorld application has been selected again, which leaves the memory card with no
    // current file to read from.
    app.GetKeyID(2, 1, 0, false);
    app.ReadTANBlockState(kid, read);
    EXPECT_EQ(read.active, !c.withState || c.active);
    EXPECT_EQ(read.blockA.GetCount(), c.countA);
    EXPECT_EQ(read.blockB.GetCount(), c.countB);
    // Without a state object the numbers in the case are only fillers and the entry reads back as
    // missing ends, so they are not compared.
    if (c.withState) {
        EXPECT_EQ(read.blockA.GetFirst(), c.a1);
        EXPECT_EQ(read.blockB.GetLast(), c.b2);
    }
    // The VR-NetWorld application is selected again after both.
    const std::string selectApp = "00A4040C09" + ToHex(CardAID::kVRNetWorld, 9);
    const auto reselects = std::count(reader.commands.begin(), reader.commands.end(), selectApp);
    EXPECT_EQ(reselects, c.vr ? 2 : 0);
}

// VRTwoBlocks covers TANs 0 to 35 and 36 to 67, which gives 36 and 32 TANs, the sizes of a list's
// first two parts. InactiveOneBlock has one TAN because both ends are 100 (0x64).
INSTANTIATE_TEST_SUITE_P(
    Entries, TANBlockStates,
    testing::Values(StateCase{"NoStateObject", false, false, false, 0, 0, 0, 0, "01FFFFFFFF000000", 0, 0},
                    StateCase{"TwoBlocks", false, true, true, 3, 7, 10, 12, "010307" "0A0C" "000000", 5, 3},
                    StateCase{"InactiveOneBlock", false, true, false, -1, -1, 100, 100, "00FFFF6464000000", 0, 1},
                    StateCase{"VRNoStateObject", true, false, false, 0, 0, 0, 0, "01FFFFFFFF000000", 0, 0},
                    StateCase{"VRTwoBlocks", true, true, true, 0, 35, 36, 67, "0100232443000000", 36, 32}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// ---- the test cards ---------------------------------------------------------------------

class TANStoreCards : public testing::Test {
protected:
    void TearDown() override
    {
        // A failed detection may leave no card, and GetCard is then not called.
        if (reader.HasCard()) {
            CHBCISmartCard* card = &reader.GetCard();
            card->Close();
            delete card;
        }
        // This must follow the delete: it checks that no card is still registered with the handler
        // when the test ends.
        EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 0);
    }
    CHBCISmartCardAppGD23* Detect(const char* profile)
    {
        // These are EXPECT checks because ASSERT macros need a function that returns void. Detect
        // returns null instead when there is no card or no fitting application, and the callers
        // stop on that.
        EXPECT_TRUE(reader.InsertCard(profile));
        EXPECT_EQ(reader.DetectCard(), 0);
        if (!reader.HasCard())
            return nullptr;
        auto* app = dynamic_cast<CHBCISmartCardAppGD23*>(reader.GetCard().FindApplicationOfType(Chipkarte::kGD23));
        // Reading the card number left the master file selected.
        if (app != nullptr)
            app->MakeActive();
        return app;
    }

    // Declared before the reader, so the host is in place before the reader is built and is
    // destroyed after it.
    FakeHBCIHostScope<PINHost> host;
    TestCardReader reader{"GD Reader", CHBCISCReader::kClass1};
};

TEST_F(TANStoreCards, AGD23CardReadsItsListsFromTheStoreAndTheTANEntries)
{
    CHBCISmartCardAppGD23* app = Detect("gd23_tan_store");
    ASSERT_NE(app, nullptr);
    HBCISecByteBlock output;
    app->ReadTANList(1, 30, 40, output);
    // Item 1 of this card counts up from 0x20. TANs 30 to 40 take its bytes 90 to 107 and then the
    // first 15 bytes of the entry with KID 0x97.
    EXPECT_EQ(ToHex(output), Hex(Concat({Slice(Pattern(0x20, 128), 90, 18), Pattern(0x97, 15)})));

    const std::vector<CardTANItem> tans = NumberedTANs(100, 12);
    app->WriteTANList(2, Packed(tans));
    app->ReadTANList(2, 0, 99, output);
    EXPECT_TRUE(SameTANs(Unpacked(output), tans));
    // TAN 36 is the first one kept outside the store item, so this reads a single TAN from the
    // start of the second part.
    app->ReadTANList(2, 36, 36, output);
    EXPECT_EQ(Unpacked(output)[0].tan.View(), tans[36].tan.View());
    app->ReadTANList(1, 30, 40, output);
    EXPECT_EQ(ToHex(output), Hex(Concat({Slice(Pattern(0x20, 128), 90, 18), Pattern(0x97, 15)}))) << "list 1 kept";

    const uint8_t kid = app->GetKeyID(2, 1, 0, false);
    app->WriteTANBlockState(kid, nullptr);
    CardTANBlockState state;
    app->GetKeyID(2, 1, 0, false);
    app->ReadTANBlockState(kid, state);
    EXPECT_TRUE(state.active);
    EXPECT_EQ(state.blockA.GetCount(), 0);
    EXPECT_EQ(state.blockB.GetFirst(), -1);
}

struct CardCase {
    const char* name;
    const char* profile;
};

class TANStoreCardsWithoutTANKIDs : public TANStoreCards, public testing::WithParamInterface<CardCase> {};

TEST_P(TANStoreCardsWithoutTANKIDs, KeepTwoListsApart)
{
    CHBCISmartCardAppGD23* app = Detect(GetParam().profile);
    ASSERT_NE(app, nullptr);
    ExpectTwoListsKeptApart(*app, 100, 101);
    HBCISecByteBlock output;
    // The store is in the standard form: item 2, never written, padded.
    app->ReadTANStoreItem(2, 0, 128, output, 0);
    // The old GD store had an item 2 of 16 bytes, which the conversion pads with 112 blanks. The
    // VR-NetWorld item is already 128 bytes long, so the resize below does nothing to it.
    Bytes item2 = Pattern(0x30, std::string_view(GetParam().profile).starts_with("gd23") ? 0x10 : 128);
    item2.resize(128, ' ');
    EXPECT_EQ(ToHex(output), Hex(item2));
}

INSTANTIATE_TEST_SUITE_P(Cards, TANStoreCardsWithoutTANKIDs,
                         testing::Values(CardCase{"GD23WithAnOldStore", "gd23_tan_store_old"},
                                         CardCase{"VRNetWorld", "vrnetworld_tan_store"}),
                         [](const testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

} // namespace
