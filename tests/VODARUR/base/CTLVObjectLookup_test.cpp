// Lookups on TLV trees: tag names, values as text and hex, first match by
// tag with a depth, next sibling; and the trees of DER data against
// `openssl asn1parse -inform DER` of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "CTLVObject.h"
#include "HBCISecByteBlock.h"

namespace CTLVObjectLookup_test {

namespace {

// Trees end through Release() and not through delete, so the smart pointer needs this deleter. It
// also runs when a failed ASSERT leaves a test early.
struct ReleaseTree {
    void operator()(CTLVObject* root) const { root->Release(); }
};
using Tree = std::unique_ptr<CTLVObject, ReleaseTree>;

// Takes the text by value so that the blanks can be erased in place; they only group bytes for the
// reader. "5007 20FF" becomes 50 07 20 FF.
std::vector<uint8_t> Hex(std::string text)
{
    std::erase(text, ' ');
    return cryptotest::FromHex(text);
}

// The block is a local and is gone when the tree is returned. The tests below therefore read names
// and values from nodes whose block no longer exists, and Parse works only as long as nodes can do
// without it.
Tree Parse(const std::vector<uint8_t>& bytes, bool ber)
{
    const HBCISecByteBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Tree(block.NewTLVObject(ber));
}

std::string Text(const CStr255_AC& text)
{
    return std::string(text.View());
}

TEST(TLVLookup, APrimitiveChildHasItsNameOffsetsAndValue)
{
    // Tag 83 stands at offset 0 and length 01 at offset 1, so the value 05 begins at offset 2.
    const Tree tree = Parse(Hex("830105"), true);
    ASSERT_EQ(tree->CountChildren(), 1u);
    const CPrimitiveTLVObject& child = *tree->GetChild(1);
    EXPECT_EQ(Text(TLVLookup::GetClassName(child)), "83__");
    EXPECT_EQ(TLVLookup::GetValueOffset(child), 2u);
    EXPECT_EQ(TLVLookup::GetValueLength(child), 1u);
    EXPECT_EQ(Text(TLVLookup::GetValueHex(child)), "05");
}

TEST(TLVLookup, ATwoByteTagOnlyWithBER)
{
    // The low five bits of 5F are all ones, which in BER announces a second tag byte. The byte 20
    // can thus be read as part of the tag, or as a length of 32, and the 32 letters fit the second
    // reading.
    std::vector<uint8_t> bytes = Hex("5F20");
    for (int i = 0; i < 32; ++i)
        bytes.push_back(static_cast<uint8_t>('A' + i % 26));
    // Only the first six bytes go into the BER block: two of tag, one of length and the letters
    // ABC.
    bytes.insert(bytes.begin() + 2, 0x03); // with BER: 5F 20, length 3
    const Tree ber = Parse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), true);
    EXPECT_EQ(Text(TLVLookup::GetClassName(*ber->GetChild(1))), "5F20");
    EXPECT_EQ(TLVLookup::GetTag(*ber->GetChild(1)), 0x5F20);
    EXPECT_EQ(Text(TLVLookup::GetValueText(*ber->GetChild(1))), "ABC");

    // Without the inserted 03 the block is 5F 20 and 32 letters. The length 0x20 covers them
    // exactly, so there is one child and nothing left over.
    bytes.erase(bytes.begin() + 2); // without BER: tag 5F, length 0x20
    const Tree flat = Parse(bytes, false);
    ASSERT_EQ(flat->CountChildren(), 1u);
    EXPECT_EQ(Text(TLVLookup::GetClassName(*flat->GetChild(1))), "5F__");
    EXPECT_EQ(TLVLookup::GetValueLength(*flat->GetChild(1)), 32u);
}

TEST(TLVLookup, NestedObjectsAreFoundByDepthAndWalkedBySibling)
{
    // The outer object 70 has six bytes of content, 83 01 01 and 84 01 02. The two zero bytes
    // after it must not become a second child of the root.
    const Tree tree = Parse(Hex("70068301018401020000"), true);
    ASSERT_EQ(tree->CountChildren(), 1u) << "fill bytes end the list";
    const CPrimitiveTLVObject& outer = *tree->GetChild(1);
    ASSERT_EQ(outer.CountChildren(), 2u);
    // The depth counts levels below the start node. Depth 1 reaches object 70 only, while 84 is
    // one level further down and needs depth 2.
    EXPECT_EQ(TLVLookup::FindFirstByTag(*tree, 0x84, 1), nullptr);
    const CPrimitiveTLVObject* found = TLVLookup::FindFirstByTag(*tree, 0x84, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Text(TLVLookup::GetValueHex(*found)), "02");
    EXPECT_EQ(TLVLookup::FindFirstByTag(*tree, 0x83, 2), outer.GetChild(1)) << "depth first, in data order";
    // The root stands for the whole block and carries tag 0x20, so even depth 0 finds it.
    EXPECT_EQ(TLVLookup::FindFirstByTag(*tree, 0x20, 0), tree.get()) << "the node itself is tested first";
    EXPECT_EQ(TLVLookup::GetNextSibling(*outer.GetChild(1)), outer.GetChild(2));
    EXPECT_EQ(TLVLookup::GetNextSibling(*outer.GetChild(2)), nullptr);
    // Siblings are reached through the parent, and the root has none.
    EXPECT_EQ(TLVLookup::GetNextSibling(*tree), nullptr);
    EXPECT_EQ(Text(TLVLookup::GetValueHex(outer)), "") << "a constructed object has no value of its own";
}

TEST(TLVLookup, EmptyAndPaddedValues)
{
    // Three objects: 80 without a value, 50 with the seven bytes 20 FF 41 42 43 20 00, and 81 with
    // one byte. The 00 inside the second value belongs to that value and does not end the list.
    const Tree tree = Parse(Hex("8000" "5007 20FF4142432000" "810141"), true);
    ASSERT_EQ(tree->CountChildren(), 3u);
    const CPrimitiveTLVObject& empty = *tree->GetChild(1);
    EXPECT_TRUE(empty.GetValue().empty());
    EXPECT_EQ(Text(TLVLookup::GetValueText(empty)), "");
    EXPECT_EQ(Text(TLVLookup::GetValueHex(empty)), "");
    EXPECT_EQ(Text(TLVLookup::GetValueText(*tree->GetChild(2))), "ABC") << "blanks, NUL and FF are trimmed";
}

TEST(TLVLookup, LongValuesAreRefusedAsText)
{
    // The length 82 01 2C means 0x012C, that is 300, in two bytes. With the four header bytes the
    // block has to be 304 bytes long.
    std::vector<uint8_t> bytes = Hex("8182012C");
    bytes.resize(4 + 300, 'x');
    const Tree tree = Parse(bytes, true);
    try {
        // A value that does not fit must raise error 101 and not come back shortened. FAIL() marks
        // the case in which nothing was thrown.
        TLVLookup::GetValueText(*tree->GetChild(1));
        FAIL() << "a 300-byte value is no short text";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 101);
    }
    try {
        TLVLookup::GetValueHex(*tree->GetChild(1));
        FAIL();
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 101);
    }
}

// ---------------------------------------------------------------------------
// Against openssl asn1parse

struct Asn1Line {
    // The offset is that of the tag byte, and the length counts the content without the header.
    // Both sides of the comparison fill the struct by this rule.
    uint32_t offset;
    uint32_t depth;
    uint32_t headerLength;
    uint32_t length;
    bool constructed;
};

// "    0:d=0  hl=2 l=   6 cons: SEQUENCE" per object.
bool RunAsn1Parse(const std::vector<uint8_t>& der, std::vector<Asn1Line>& lines)
{
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::string path = ::testing::TempDir() + "tlv-" + std::to_string(getpid()) + ".der";
    {
        // The inner scope closes the stream, so all bytes are on disk before openssl opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    }
    FILE* pipe = popen(("openssl asn1parse -inform DER -in " + path + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        Asn1Line line{};
        char kind[8] = {};  // "cons:" or "prim:"
        // Only lines that give all five items count as objects; other output is skipped. The
        // blanks after "l=" are no obstacle, because %u skips them, and %4s stops before the
        // colon, so kind holds "cons" or "prim".
        if (std::sscanf(buffer, " %u:d=%u hl=%u l=%u %4s", &line.offset, &line.depth, &line.headerLength,
                        &line.length, kind) == 5) {
            line.constructed = std::string_view(kind).starts_with("cons");
            lines.push_back(line);
        }
    }
    // pclose waits for openssl to end, so the file may be removed only after it. On a bad status
    // the lines read so far stay in the list, and the caller looks at both.
    const int status = pclose(pipe);
    std::remove(path.c_str());
    return status == 0;
}

// Appends each object before its own children, the order in which openssl prints them. The
// starting node is left out, because the root has no header in the data.
void Flatten(const CPrimitiveTLVObject& node, uint32_t depth, std::vector<Asn1Line>& lines)
{
    for (uint32_t i = 1; i <= node.CountChildren(); ++i) {
        const CPrimitiveTLVObject& child = *node.GetChild(i);
        const CTLVSpec& spec = child.GetSpec();
        const uint32_t tagBytes = TLVLookup::GetTag(child) > 0xFF ? 2 : 1;
        // The tree does not keep the length of the header, so it is worked out from the value
        // length. This holds only for shortest-form lengths, as DER demands: 6 takes one byte, 200
        // takes two (81 C8) and 300 takes three (82 01 2C).
        const uint32_t lengthBytes = spec.fValueLength < 0x80 ? 1 : spec.fValueLength < 0x100 ? 2 : 3;
        // Going back from the value over the header gives the tag's offset. In LongSequence the
        // first octet string has its value at 8 and a header of 1 + 3 bytes, so it starts at 4.
        lines.push_back({static_cast<uint32_t>(spec.fValueOffset) - tagBytes - lengthBytes, depth,
                         tagBytes + lengthBytes, static_cast<uint32_t>(spec.fValueLength),
                         (spec.fTag & 0x20) != 0});
        Flatten(child, depth + 1, lines);
    }
}

// The first part of the pair names the test, the second is the data in hex.
class AgainstOpenSSL : public testing::TestWithParam<std::pair<const char*, std::string>> {};

TEST_P(AgainstOpenSSL, SameObjectsAtTheSamePlaces)
{
    const std::vector<uint8_t> der = Hex(GetParam().second);
    std::vector<Asn1Line> expected;
    // Skips only when openssl failed and printed no object. If it failed after some objects, these
    // are still compared.
    if (!RunAsn1Parse(der, expected) && expected.empty())
        GTEST_SKIP() << "openssl asn1parse is not available or refused the bytes";
    const Tree tree = Parse(der, true);
    std::vector<Asn1Line> actual;
    Flatten(*tree, 0, actual);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].offset, expected[i].offset);
        EXPECT_EQ(actual[i].depth, expected[i].depth);
        EXPECT_EQ(actual[i].headerLength, expected[i].headerLength);
        EXPECT_EQ(actual[i].length, expected[i].length);
        EXPECT_EQ(actual[i].constructed, expected[i].constructed);
    }
}

// Two hex digits make a byte, so 600 characters are 300 bytes of value. The replacement at
// character 4 overwrites the third and fourth byte, the length after 30 82.
std::string LongSequence()
{
    // A sequence with a 300-byte octet string and a 200-byte one (82 and 81 lengths).
    std::string hex = "3082020004" "82012C" + std::string(600, 'A') + "0481C8" + std::string(400, 'B');
    // 4 + 300 + 3 + 200 = 507 bytes of content; fix the outer length.
    hex.replace(4, 4, "01FB");
    return hex;
}

// The cases cover plain nesting, context tags, a two-byte tag on a constructed object, and lengths
// of one, two and three bytes. The names must be unique and alphanumeric, as googletest uses them
// in the test names.
INSTANTIATE_TEST_SUITE_P(
    Trees, AgainstOpenSSL,
    testing::Values(std::pair<const char*, std::string>{"Sequence", "300A020105040341424305 00"},
                    std::pair<const char*, std::string>{"CardFCI", "6F108407A0000000041010A5055003414243"},
                    std::pair<const char*, std::string>{"KeyRecord", "A30893020E0383020007"},
                    std::pair<const char*, std::string>{"TwoByteTag", "7F49095F2003414243800100"},
                    std::pair<const char*, std::string>{"LongLengths", LongSequence()}),
    [](const testing::TestParamInfo<AgainstOpenSSL::ParamType>& info) { return info.param.first; });

} // namespace

}  // namespace CTLVObjectLookup_test
