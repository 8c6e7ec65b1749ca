// Chip-card answers parsed into TLV trees. The first input byte chooses BER
// parsing (low bit set) or flat single-byte headers; the rest is the block.
// The only allowed failures are 301 (a header or value past its parent's or
// the block's end) and -32001 (an unsupported BER length form, nesting or
// node count beyond the reader's limits); every value a parsed node holds
// must be the bytes its header names, and every child must lie inside its
// parent's value range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CException_AC.h"
#include "CTLVObject.h"
#include "HBCISecByteBlock.h"

namespace {

// Chip-card data never exceeds an extended APDU answer.
constexpr size_t kMaxInput = 70000;

void CheckValues(const CPrimitiveTLVObject& root, const HBCISecByteBlock& block)
{
    std::vector<const CPrimitiveTLVObject*> pending{&root};
    while (!pending.empty()) {
        const CPrimitiveTLVObject* node = pending.back();
        pending.pop_back();
        const CTLVSpec& spec = node->GetSpec();
        const HBCISecByteBlock& value = node->GetValue();
        if (value.size() > 0) {
            if (value.size() != static_cast<size_t>(spec.fValueLength) || spec.fValueOffset < 0 ||
                static_cast<size_t>(spec.fValueOffset) + value.size() > block.size() ||
                std::memcmp(value.data(), block.data() + spec.fValueOffset, value.size()) != 0)
                std::abort();
        }
        const int64_t begin = spec.fValueOffset;
        const int64_t end = begin + spec.fValueLength;
        for (uint32_t i = 1; i <= node->CountChildren(); ++i) {
            const CTLVSpec& child = node->GetChild(i)->GetSpec();
            if (child.fValueOffset < begin || int64_t{child.fValueOffset} + child.fValueLength > end)
                std::abort();
            pending.push_back(node->GetChild(i));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    const bool ber = (data[0] & 1) != 0;
    const HBCISecByteBlock block(data + 1, static_cast<uint32_t>(size - 1));
    try {
        CTLVObject* tree = block.NewTLVObject(ber);
        CheckValues(*tree, block);
        tree->Release();
    } catch (const CException_AC& e) {
        if (e.GetError() != 301 && e.GetError() != -32001)
            std::abort();
    }
    return 0;
}
