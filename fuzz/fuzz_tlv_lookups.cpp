// Lookups on TLV trees parsed from chip-card data: every node's name, value
// text and hex, the first match of a tag at each depth and the sibling walk.
// The first two input bytes choose the tag to look for, the third BER
// parsing (low bit), the rest is the block. Allowed failures: those of the
// parser (301, -32001) and 101 for a value too long for a short text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CException_AC.h"
#include "CTLVObject.h"
#include "HBCISecByteBlock.h"

namespace {

void Allowed(const CException_AC& e)
{
    if (e.GetError() != 301 && e.GetError() != -32001 && e.GetError() != 101)
        std::abort();
}

void Visit(const CPrimitiveTLVObject& root, uint16_t tag)
{
    std::vector<const CPrimitiveTLVObject*> pending{&root};
    while (!pending.empty()) {
        const CPrimitiveTLVObject* node = pending.back();
        pending.pop_back();
        if (TLVLookup::GetClassName(*node).Length() != 4)
            std::abort();
        try {
            TLVLookup::GetValueText(*node);
        } catch (const CException_AC& e) {
            Allowed(e);
        }
        try {
            TLVLookup::GetValueHex(*node);
        } catch (const CException_AC& e) {
            Allowed(e);
        }
        const CPrimitiveTLVObject* sibling = TLVLookup::GetNextSibling(*node);
        if (sibling != nullptr && sibling->GetParent() != node->GetParent())
            std::abort();
        if (node->CountChildren() > 0)
            pending.push_back(node->GetChild(1));
        if (sibling != nullptr)
            pending.push_back(sibling);
    }
    for (uint32_t depth = 0; depth < 4; ++depth) {
        const CPrimitiveTLVObject* found = TLVLookup::FindFirstByTag(root, tag, depth);
        if (found != nullptr && TLVLookup::GetTag(*found) != tag)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 70000)
        return 0;
    const uint16_t tag = static_cast<uint16_t>(data[0] == 0 ? data[1] : (data[0] << 8) | data[1]);
    const bool ber = (data[2] & 1) != 0;
    const HBCISecByteBlock block(data + 3, static_cast<uint32_t>(size - 3));
    try {
        CTLVObject* tree = block.NewTLVObject(ber);
        Visit(*tree, tag);
        tree->Release();
    } catch (const CException_AC& e) {
        Allowed(e);
    }
    return 0;
}
