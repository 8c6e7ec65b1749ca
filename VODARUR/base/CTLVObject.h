// Nodes of the TLV tree that a byte block is parsed into (chip-card answers,
// card file contents). A node keeps a copy of its header; a primitive node
// also keeps a copy of its value bytes, a constructed one its children.
//
// Nodes are created with new and destroyed through Release, which destroys
// the node's children with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"

// A TLV node that is not taken apart: Read copies its value bytes.
class CPrimitiveTLVObject {
public:
    // `parent` may be null; the node does not attach itself to it.
    CPrimitiveTLVObject(CPrimitiveTLVObject* parent, const CTLVSpec& spec);
    CPrimitiveTLVObject(const CPrimitiveTLVObject&) = delete;
    CPrimitiveTLVObject& operator=(const CPrimitiveTLVObject&) = delete;

    // Destroys the node and its children.
    virtual void Release();

    // Copies the header's value bytes out of `block` into the node's own
    // value. Fails with 301 when they pass the block's end; the node's value
    // stays empty then. `ber` is not used by a primitive node.
    virtual void Read(const HBCISecByteBlock& block, bool ber);

    const CTLVSpec& GetSpec() const { return fSpec; }
    uint8_t GetTag() const { return fSpec.fTag; }
    CPrimitiveTLVObject* GetParent() const { return fParent; }
    // The copied value bytes; empty for a constructed node.
    const HBCISecByteBlock& GetValue() const { return fValue; }
    uint32_t CountChildren() const { return static_cast<uint32_t>(fChildren.size()); }
    // The child at 1-based `index`; null when there is none.
    CPrimitiveTLVObject* GetChild(uint32_t index) const;

protected:
    virtual ~CPrimitiveTLVObject();

    // Takes ownership of `child` and appends it to the children.
    void AdoptChild(CPrimitiveTLVObject* child);

private:
    struct ReleaseNode {
        void operator()(CPrimitiveTLVObject* node) const { node->Release(); }
    };

    CPrimitiveTLVObject* fParent;
    CTLVSpec fSpec;
    HBCISecByteBlock fValue;
    std::vector<std::unique_ptr<CPrimitiveTLVObject, ReleaseNode>> fChildren;

    friend class CTLVObject;
};

// A BER-TLV node: when its tag has the constructed bit (0x20), Read parses
// the value range into children; otherwise it copies the value bytes.
class CTLVObject : public CPrimitiveTLVObject {
public:
    CTLVObject(CPrimitiveTLVObject* parent, const CTLVSpec& spec);

    // Most levels of constructed nodes below the node read, and most nodes
    // in all below it. Card answers nest a handful of levels and hold a few
    // dozen nodes; the limits only stop forged input.
    static constexpr uint32_t kMaxDepth = 1024;
    static constexpr uint32_t kMaxNodes = 65536;

    // Constructed tag: reads consecutive headers from the value offset on and
    // creates one child per header (a CTLVObject when `ber` is on, a
    // CPrimitiveTLVObject otherwise), each of which reads itself the same
    // way. A level ends when the next header would start at or after the end
    // of its value range, or at a tag of 0. Every child lies inside its
    // parent's value range: its header is read from the parent's bytes only
    // and its value must end by the parent's end, so every byte is read once
    // per level and the work grows with the block's size. Primitive tag:
    // copies the value bytes. Failures: 301 for a header or value that passes
    // its parent's end or the block's end; -32001 for an unsupported BER
    // length form, for nesting deeper than kMaxDepth and for more than
    // kMaxNodes nodes. The children read before the failure stay attached,
    // so releasing the node frees them. Nesting depth costs no stack: the
    // walk keeps its own list of open levels.
    void Read(const HBCISecByteBlock& block, bool ber) override;

protected:
    ~CTLVObject() override;
};

// Lookups on a parsed tree: the value as text, hexadecimal text, offsets,
// the tag's class name, the first node with a tag, the next sibling.
namespace TLVLookup {
// The node's value offset and length in the source block.
uint32_t GetValueOffset(const CPrimitiveTLVObject& node);
uint32_t GetValueLength(const CPrimitiveTLVObject& node);
// The value with NUL, 0xFF and blank bytes removed at both ends; 101 for a
// value longer than 255 bytes. Empty without value.
CStr255_AC GetValueText(const CPrimitiveTLVObject& node);
// The value as upper-case hexadecimal text; 101 for more than 127 bytes.
CStr255_AC GetValueHex(const CPrimitiveTLVObject& node);
// Four characters naming the tag: a one-byte tag as two hexadecimal digits
// followed by "__", a two-byte tag as four digits.
CStr255_AC GetClassName(const CPrimitiveTLVObject& node);
// The tag as a number: one byte, or two when the first byte has its five
// low bits set and BER gave it a second byte.
uint16_t GetTag(const CPrimitiveTLVObject& node);
// Depth first: the node itself, then, while `depth` is not 0, each child
// with depth - 1. Null when none matches.
const CPrimitiveTLVObject* FindFirstByTag(const CPrimitiveTLVObject& node, uint16_t tag, uint32_t depth);
// The child after the node in its parent's list; null for the last child
// and for a node without parent.
const CPrimitiveTLVObject* GetNextSibling(const CPrimitiveTLVObject& node);
} // namespace TLVLookup
