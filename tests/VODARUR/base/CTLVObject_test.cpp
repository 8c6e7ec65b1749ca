#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CTLVObject.h"
#include "HBCISecByteBlock.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ReleaseTree {
    void operator()(CTLVObject* root) const { root->Release(); }
};
using Tree = std::unique_ptr<CTLVObject, ReleaseTree>;

HBCISecByteBlock BlockOf(const Bytes& bytes)
{
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Bytes ValueOf(const CPrimitiveTLVObject* node)
{
    return Bytes(node->GetValue().begin(), node->GetValue().end());
}

// The tree as text: tag in hex, then "(children)" for a constructed node or
// "=value" for a primitive one; siblings separated by blanks.
std::string Shape(const CPrimitiveTLVObject& node)
{
    std::string out;
    char hex[4];
    for (uint32_t i = 1; i <= node.CountChildren(); ++i) {
        const CPrimitiveTLVObject* child = node.GetChild(i);
        if (i > 1)
            out += ' ';
        std::snprintf(hex, sizeof hex, "%02X", child->GetTag());
        out += hex;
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
        const char* shape; // when error == 0
        int32_t error;
    };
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
        // A node's next sibling starts where the node's own value ends, even
        // when a child of it ran further: here at the byte 02 inside 80's value.
        {"child runs past its parent", {0x70, 0x01, 0x80, 0x02, 0x81, 0x00, 0x82, 0x00}, true,
         "70(80=8100) 02= 82=", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HBCISecByteBlock block = BlockOf(c.bytes);
        EXPECT_EQ(ErrorOf(block, c.ber), c.error);
        if (c.error == 0 && c.shape) {
            Tree tree(block.NewTLVObject(c.ber));
            EXPECT_EQ(Shape(*tree), c.shape);
        }
    }
}

TEST(CTLVObject, NodesKeepHeaderParentAndValue)
{
    const HBCISecByteBlock block = BlockOf({0x61, 0x07, 0x4F, 0x02, 0xA0, 0x01, 0x9F, 0x02, 0x00, 0x90, 0x00});
    Tree root(block.NewTLVObject(true));
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(root->GetTag(), 0x20);
    EXPECT_EQ(root->GetSpec().fValueOffset, 0);
    EXPECT_EQ(root->GetSpec().fValueLength, 11);
    ASSERT_EQ(root->CountChildren(), 2u);
    EXPECT_EQ(root->GetChild(0), nullptr);
    EXPECT_EQ(root->GetChild(3), nullptr);

    const CPrimitiveTLVObject* app = root->GetChild(1);
    EXPECT_EQ(app->GetParent(), root.get());
    EXPECT_NE(dynamic_cast<const CTLVObject*>(app), nullptr) << "ber on makes BER nodes";
    ASSERT_EQ(app->CountChildren(), 2u);
    const CPrimitiveTLVObject* aid = app->GetChild(1);
    EXPECT_EQ(aid->GetParent(), app);
    EXPECT_EQ(aid->GetSpec().fValueOffset, 4);
    EXPECT_EQ(ValueOf(aid), (Bytes{0xA0, 0x01}));
    const CPrimitiveTLVObject* wide = app->GetChild(2);
    EXPECT_EQ(wide->GetTag(), 0x9F);
    EXPECT_EQ(wide->GetSpec().fSecondTagByte, 0x02);
    EXPECT_EQ(wide->GetValue().size(), 0u);

    Tree flat(block.NewTLVObject(false));
    ASSERT_EQ(flat->CountChildren(), 2u);
    EXPECT_EQ(dynamic_cast<const CTLVObject*>(flat->GetChild(1)), nullptr) << "ber off makes plain nodes";
    EXPECT_EQ(ValueOf(flat->GetChild(1)), (Bytes{0x4F, 0x02, 0xA0, 0x01, 0x9F, 0x02, 0x00}));
}

// A node read on its own, outside NewTLVObject.
TEST(CTLVObject, ReadsItselfFromAHeader)
{
    const HBCISecByteBlock block = BlockOf({0xFF, 0x70, 0x03, 0x80, 0x01, 0x05});
    const CTLVSpec header = block.GetTLVSpec(1, true);
    Tree node(new CTLVObject(nullptr, header));
    node->Read(block, true);
    EXPECT_EQ(Shape(*node), "80=05");

    Tree primitive(new CTLVObject(nullptr, CTLVSpec(0x80, 0, 5, 2)));
    EXPECT_THROW(primitive->Read(block, true), CException_AC);
    EXPECT_EQ(primitive->GetValue().size(), 0u);
}

// Nesting as deep as a block allows is read without recursion.
TEST(CTLVObject, DeepNesting)
{
    constexpr uint32_t kLevels = 16000;
    Bytes bytes;
    const uint32_t total = kLevels * 4 + 2;
    for (uint32_t level = 0; level < kLevels; ++level) {
        const uint32_t length = total - 4 * (level + 1);
        bytes.insert(bytes.end(), {0x30, 0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    }
    bytes.insert(bytes.end(), {0x04, 0x00});
    const HBCISecByteBlock block = BlockOf(bytes);
    Tree tree(block.NewTLVObject(true));
    const CPrimitiveTLVObject* node = tree.get();
    uint32_t depth = 0;
    while (node->CountChildren() == 1) {
        node = node->GetChild(1);
        ++depth;
    }
    EXPECT_EQ(depth, kLevels + 1);
    EXPECT_EQ(node->GetTag(), 0x04);

    bytes.pop_back();
    const HBCISecByteBlock cut = BlockOf(bytes);
    EXPECT_EQ(ErrorOf(cut, true), 301);
}
