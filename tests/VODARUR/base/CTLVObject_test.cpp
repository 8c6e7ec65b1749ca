/*
 * Builds small TLV blocks byte by byte, has them read with BER rules on or off, and checks either
 * the resulting tree or the error number thrown. Most checks go through two helpers: one prints a
 * tree as a short text, the other turns an exception into its number, with 0 for success. Error
 * 301 is expected where a header or value passes the end of its block or parent, and -32001 where
 * a length form is refused or a limit on depth or nodes is exceeded. Each test makes its own
 * blocks and trees, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CException_AC.h"
#include "CTLVObject.h"
#include "HBCISecByteBlock.h"

namespace CTLVObject_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Only roots are held by a Tree and released here. Children are used as plain pointers, and no
// test releases them.
struct ReleaseTree {
    void operator()(CTLVObject* root) const { root->Release(); }
};
using Tree = std::unique_ptr<CTLVObject, ReleaseTree>;

HBCISecByteBlock BlockOf(const Bytes& bytes)
{
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Copies the value into a vector, so that it can be compared with a list of bytes.
Bytes ValueOf(const CPrimitiveTLVObject* node)
{
    return Bytes(node->GetValue().begin(), node->GetValue().end());
}

// The tree as text: tag in hex, then "(children)" for a constructed node or
// "=value" for a primitive one; siblings separated by blanks.
std::string Shape(const CPrimitiveTLVObject& node)
{
    std::string out;
    // Room for two hex digits and the closing NUL. That is enough because GetTag() gives the first
    // tag byte alone: 9F 36 is printed as 9F.
    char hex[4];
    for (uint32_t i = 1; i <= node.CountChildren(); ++i) {
        const CPrimitiveTLVObject* child = node.GetChild(i);
        if (i > 1)
            out += ' ';
        std::snprintf(hex, sizeof hex, "%02X", child->GetTag());
        out += hex;
        // A node without children needs a closer look. 30 00 read with BER is an empty constructed
        // object and prints as "30()", whereas 70 read without BER is a plain node and prints its
        // bytes, as in "70=800107". The tag bit 0x20 alone cannot tell these apart, hence the
        // cast.
        if (child->CountChildren() > 0 || ((child->GetTag() & 0x20) && dynamic_cast<const CTLVObject*>(child))) {
            out += '(' + Shape(*child) + ')';
        } else {
            out += '=';
            for (uint8_t b : ValueOf(child)) {
                std::snprintf(hex, sizeof hex, "%02X", b);
                out += hex;
            }
        }
    }
    return out;
}

// The tree is released before the function returns, so only the outcome is left. Exceptions of
// other types are not caught and fail the test.
int32_t ErrorOf(const HBCISecByteBlock& block, bool ber)
{
    try {
        Tree tree(block.NewTLVObject(ber));
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

} // namespace

TEST(CTLVObject, ParsesBlocksIntoTrees)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool ber;
        // A null shape with error 0 means that the block must be readable and its tree is not
        // compared.
        const char* shape; // when error == 0
        int32_t error;
    };
    // In "tag 0 ends only its own level" object 70 holds 80 00 00 EE. The zero tag ends the list
    // inside 70, EE is never read, and reading goes on after the four bytes with 81 01 02. In "ber
    // off: 0x81 is a length" the same byte that starts a long length in BER means 129, with just
    // one byte left in the block, so the result is 301.
    const Case cases[] = {
        {"empty block", {}, true, "", 0},
        {"one primitive", {0x80, 0x02, 0xAA, 0xBB}, true, "80=AABB", 0},
        {"siblings", {0x80, 0x01, 0x01, 0x81, 0x00, 0x82, 0x01, 0x03}, true, "80=01 81= 82=03", 0},
        {"constructed with children", {0x61, 0x06, 0x4F, 0x01, 0xA0, 0x50, 0x01, 0x41, 0x90, 0x00}, true,
         "61(4F=A0 50=41) 90=", 0},
        {"nested constructed", {0x70, 0x05, 0x71, 0x03, 0x80, 0x01, 0x07}, true, "70(71(80=07))", 0},
        {"two-byte tag", {0x9F, 0x36, 0x02, 0x00, 0x2A}, true, "9F=002A", 0},
        {"0x81 length", [] {
             Bytes b = {0x04, 0x81, 0x80};
             // The byte after 81 holds the length, here 0x80 or 128, and the header takes three
             // bytes. The shape would be 256 digits long, so this case only checks that reading
             // succeeds.
             b.resize(3 + 0x80, 0x11);
             return b;
         }(),
         true, nullptr, 0},
        {"tag 0 ends the sequence", {0x80, 0x01, 0x01, 0x00, 0x81, 0x01, 0x02}, true, "80=01", 0},
        {"tag 0 ends only its own level", {0x70, 0x04, 0x80, 0x00, 0x00, 0xEE, 0x81, 0x01, 0x02}, true,
         "70(80=) 81=02", 0},
        {"ber off: flat, one-byte lengths", {0x70, 0x03, 0x80, 0x01, 0x07, 0x9F, 0x01, 0x55}, false,
         "70=800107 9F=55", 0},
        {"ber off: 0x81 is a length", {0x04, 0x81, 0x00}, false, nullptr, 301},
        {"empty constructed", {0x30, 0x00, 0x04, 0x00}, true, "30() 04=", 0},
        {"value past end", {0x80, 0x05, 0x01}, true, nullptr, 301},
        {"child value past end", {0x70, 0x03, 0x80, 0x05, 0x01}, true, nullptr, 301},
        {"header cut off", {0x80, 0x01, 0x01, 0x9F}, true, nullptr, 301},
        {"constructed longer than the block", {0x70, 0x10, 0x80, 0x01, 0x01}, true, nullptr, 301},
        {"indefinite length", {0x70, 0x80, 0x80, 0x01, 0x01, 0x00, 0x00}, true, nullptr, -32001},
        {"three-byte length", {0x04, 0x83, 0x00, 0x00, 0x01, 0x00}, true, nullptr, -32001},
        // A child lies inside its parent: neither its header nor its value
        // may pass the parent's end, whatever bytes follow in the block.
        {"child header runs past its parent", {0x70, 0x01, 0x80, 0x02, 0x81, 0x00, 0x82, 0x00}, true, nullptr,
         301},
        {"child value runs past its parent", {0x70, 0x02, 0x80, 0x02, 0x81, 0x00}, true, nullptr, 301},
        {"constructed child runs past its parent", {0x70, 0x03, 0x71, 0x02, 0x80, 0x00, 0x81, 0x00}, true,
         nullptr, 301},
        // The length byte 0x83 after the parent's end is never looked at.
        {"two-byte tag cut by its parent", {0x70, 0x02, 0x9F, 0x01, 0x83}, true, nullptr, 301},
        {"child ends exactly at its parent's end", {0x70, 0x04, 0x71, 0x02, 0x80, 0x00, 0x81, 0x00}, true,
         "70(71(80=)) 81=", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HBCISecByteBlock block = BlockOf(c.bytes);
        // Each good block is read twice, here for the error number and below for the shape. A
        // wrong error is thus reported as a number and not just as a stray exception.
        EXPECT_EQ(ErrorOf(block, c.ber), c.error);
        if (c.error == 0 && c.shape) {
            Tree tree(block.NewTLVObject(c.ber));
            EXPECT_EQ(Shape(*tree), c.shape);
        }
    }
}

TEST(CTLVObject, NodesKeepHeaderParentAndValue)
{
    // Object 61 covers the seven bytes from offset 2 to 8: 4F with the value A0 01, then the
    // two-byte tag 9F 02 with length 0. Object 90 without a value follows at offset 9.
    const HBCISecByteBlock block = BlockOf({0x61, 0x07, 0x4F, 0x02, 0xA0, 0x01, 0x9F, 0x02, 0x00, 0x90, 0x00});
    Tree root(block.NewTLVObject(true));
    EXPECT_EQ(root->GetParent(), nullptr);
    // The root has no header in the data. It gets tag 0x20 and a value that spans all eleven bytes
    // from offset 0.
    EXPECT_EQ(root->GetTag(), 0x20);
    EXPECT_EQ(root->GetSpec().fValueOffset, 0);
    EXPECT_EQ(root->GetSpec().fValueLength, 11);
    ASSERT_EQ(root->CountChildren(), 2u);
    // Children are numbered from 1, so 0 and one past the count must both give null.
    EXPECT_EQ(root->GetChild(0), nullptr);
    EXPECT_EQ(root->GetChild(3), nullptr);

    const CPrimitiveTLVObject* app = root->GetChild(1);
    EXPECT_EQ(app->GetParent(), root.get());
    EXPECT_NE(dynamic_cast<const CTLVObject*>(app), nullptr) << "ber on makes BER nodes";
    ASSERT_EQ(app->CountChildren(), 2u);
    const CPrimitiveTLVObject* aid = app->GetChild(1);
    EXPECT_EQ(aid->GetParent(), app);
    // Offsets count from the start of the block, not of the parent: 61 07 4F 02 come before the
    // value, which makes 4.
    EXPECT_EQ(aid->GetSpec().fValueOffset, 4);
    EXPECT_EQ(ValueOf(aid), (Bytes{0xA0, 0x01}));
    const CPrimitiveTLVObject* wide = app->GetChild(2);
    EXPECT_EQ(wide->GetTag(), 0x9F);
    EXPECT_EQ(wide->GetSpec().fSecondTagByte, 0x02);
    EXPECT_EQ(wide->GetValue().size(), 0u);

    // The same block without BER gives two plain nodes. The seven bytes of 61 stay one value,
    // although they look like objects.
    Tree flat(block.NewTLVObject(false));
    ASSERT_EQ(flat->CountChildren(), 2u);
    EXPECT_EQ(dynamic_cast<const CTLVObject*>(flat->GetChild(1)), nullptr) << "ber off makes plain nodes";
    EXPECT_EQ(ValueOf(flat->GetChild(1)), (Bytes{0x4F, 0x02, 0xA0, 0x01, 0x9F, 0x02, 0x00}));
}

// A node read on its own, outside NewTLVObject.
TEST(CTLVObject, ReadsItselfFromAHeader)
{
    // The leading FF belongs to no object. It puts the header at offset 1, so a reader that
    // assumed offset 0 would be noticed.
    const HBCISecByteBlock block = BlockOf({0xFF, 0x70, 0x03, 0x80, 0x01, 0x05});
    const CTLVSpec header = block.GetTLVSpec(1, true);
    Tree node(new CTLVObject(nullptr, header));
    node->Read(block, true);
    EXPECT_EQ(Shape(*node), "80=05");

    // The last two numbers add up to 7, but the block has only 6 bytes. Read must throw and leave
    // the value empty.
    Tree primitive(new CTLVObject(nullptr, CTLVSpec(0x80, 0, 5, 2)));
    EXPECT_THROW(primitive->Read(block, true), CException_AC);
    EXPECT_EQ(primitive->GetValue().size(), 0u);
}

// Nesting down to the depth limit is read without recursion; one level more
// fails with -32001.
TEST(CTLVObject, DeepNesting)
{
    // `levels` constructed nodes each holding the next, around one empty
    // primitive node; `cut` drops the last byte.
    const auto nested = [](uint32_t levels, bool cut) {
        Bytes bytes;
        const uint32_t total = levels * 4 + 2;
        for (uint32_t level = 0; level < levels; ++level) {
            // The length is what remains after this level's own four header bytes. For two levels
            // the total is 10, and the lengths are 10 - 4 = 6 and 10 - 8 = 2, the last being the
            // size of the inner 04 00.
            const uint32_t length = total - 4 * (level + 1);
            bytes.insert(bytes.end(), {0x30, 0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        }
        bytes.insert(bytes.end(), {0x04, 0x00});
        // Without the last byte every length around it reaches one byte past the end of the block.
        if (cut)
            bytes.pop_back();
        return BlockOf(bytes);
    };

    const uint32_t kLevels = CTLVObject::kMaxDepth;
    const HBCISecByteBlock block = nested(kLevels, false);
    Tree tree(block.NewTLVObject(true));
    const CPrimitiveTLVObject* node = tree.get();
    uint32_t depth = 0;
    // Follows the only child down until a node has none. The path has kLevels constructed nodes
    // and the primitive one at the bottom, which explains the 1 added below.
    while (node->CountChildren() == 1) {
        node = node->GetChild(1);
        ++depth;
    }
    EXPECT_EQ(depth, kLevels + 1);
    EXPECT_EQ(node->GetTag(), 0x04);

    EXPECT_EQ(ErrorOf(nested(kLevels, true), true), 301);
    // One level past the limit gives a different number from the cut block above, so the two
    // causes stay distinguishable.
    EXPECT_EQ(ErrorOf(nested(kLevels + 1, false), true), -32001);
    // 16000 levels make 64002 bytes, which the two length bytes can still express. The refusal is
    // therefore due to the depth and not to a broken length.
    EXPECT_EQ(ErrorOf(nested(16000, false), true), -32001);
}

// More nodes than the limit fail with -32001; as many as the limit are read.
TEST(CTLVObject, NodeLimit)
{
    // All nodes are empty siblings of two bytes each, so the depth limit plays no part here.
    const auto flat = [](uint32_t count) {
        Bytes bytes;
        for (uint32_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), {0x80, 0x00});
        return BlockOf(bytes);
    };
    Tree tree(flat(CTLVObject::kMaxNodes).NewTLVObject(true));
    // As many children as the limit are accepted besides the root, so the root does not use up a
    // place.
    EXPECT_EQ(tree->CountChildren(), CTLVObject::kMaxNodes);
    EXPECT_EQ(ErrorOf(flat(CTLVObject::kMaxNodes + 1), true), -32001);
}

// Inputs that once made the reader parse the same bytes again at every level
// (gigabytes of memory, minutes of time for a few hundred bytes). Each is now
// read in one pass; the test has no timing assertion, but the sanitizer
// build and the test time-out would show a relapse at once.
TEST(CTLVObject, OverlappingChildrenAreRefusedAtOnce)
{
    // Takes two digits at a time; std::stoi needs a std::string, hence the copy of each pair.
    const auto fromHex = [](std::string_view hex) {
        Bytes bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        return bytes;
    };
    // Neighbouring literals join into one text, and only a comma starts the next input. A comma
    // added at a line end would split an input in two.
    const char* const inputs[] = {
        "03cd021104360266667373730aab7373737302ab730300737373021104360266667373730aab7373737373730273737302eb73730a"
        "ab737302ab731c0073737302ab73737373810273737302eb73730aab737302ab731c0073737302ab7373737302ab73030073737302"
        "73737302eb73730aab737302ab731c0073737302ab73737373810273737302eb73730aab737302ab731c0073737302ab7373737381"
        "020500737300",
        "13400030820000308240017081013b70810100708101307081013b70810100708101708108670408003b70707070707081012e7081"
        "0867013b7081013b708108670408003b7040017081013b70810100708101307081013b70810100708101708108670408003b707070"
        "70707081012e70810867013b7081013b70810408003b7040017081013b70810100708101307081013b708101007081017081086704"
        "08003b70707070707081012e708108670408003b70707070707081012e70810867013b707070707081012e70810867013b7081013b"
        "707000318200007070707081013b00312770",
    };
    for (const char* hex : inputs) {
        SCOPED_TRACE(hex);
        const Bytes input = fromHex(hex);
        // As the fuzz target reads them: the first byte chooses BER.
        const HBCISecByteBlock block(input.data() + 1, static_cast<uint32_t>(input.size() - 1));
        // The choosing byte is not part of the block. It is 03 in one input and 13 in the other,
        // both odd, so both are read with BER.
        const int32_t error = ErrorOf(block, (input[0] & 1) != 0);
        // Either number will do, since it depends on which check is hit first. What counts is that
        // the input is refused and not read as a tree.
        EXPECT_TRUE(error == 301 || error == -32001) << error;
    }
}

}  // namespace CTLVObject_test
