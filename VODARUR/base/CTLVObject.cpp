#include "CTLVObject.h"

#include <algorithm>

#include "CException_AC.h"

CPrimitiveTLVObject::CPrimitiveTLVObject(CPrimitiveTLVObject* parent, const CTLVSpec& spec)
    : fParent(parent), fSpec(spec)
{
}

CPrimitiveTLVObject::~CPrimitiveTLVObject()
{
    // Descendants are released one by one from a work list rather than by
    // nested destructors, so a tree nested thousands of levels deep cannot
    // exhaust the stack.
    auto pending = std::move(fChildren);
    while (!pending.empty()) {
        auto node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->fChildren)
            pending.push_back(std::move(child));
        node->fChildren.clear();
    }
}

void CPrimitiveTLVObject::Release()
{
    delete this;
}

// Copies the value range of the node's header out of `block`; 301 when the
// range is negative or passes the block's end, with the value left empty.
void CPrimitiveTLVObject::Read(const HBCISecByteBlock& block, bool /*ber*/)
{
    if (fSpec.fValueOffset < 0 || fSpec.fValueLength < 0)
        THROW_AC_ERROR(ACErr::kEndOfData);
    block.CopyRange(static_cast<uint32_t>(fSpec.fValueOffset), static_cast<uint32_t>(fSpec.fValueLength), fValue);
}

CPrimitiveTLVObject* CPrimitiveTLVObject::GetChild(uint32_t index) const
{
    if (index < 1 || index > fChildren.size())
        return nullptr;
    return fChildren[index - 1].get();
}

void CPrimitiveTLVObject::AdoptChild(CPrimitiveTLVObject* child)
{
    std::unique_ptr<CPrimitiveTLVObject, ReleaseNode> owned(child);
    fChildren.push_back(std::move(owned));
}

namespace {

// The longest header GetTLVSpec reads: tag, second tag byte, 0x82 and two
// length bytes.
constexpr int64_t kMaxHeaderSize = 5;

// The header at `offset` as GetTLVSpec reads it, but from the bytes before
// `end` only: a header that would need a byte at or after `end` fails with
// 301 whatever the block holds there.
CTLVSpec ReadHeaderWithin(const HBCISecByteBlock& block, int64_t offset, int64_t end, bool ber)
{
    const int64_t available = std::min<int64_t>({kMaxHeaderSize, end - offset, static_cast<int64_t>(block.size()) - offset});
    if (available <= 0)
        THROW_AC_ERROR(ACErr::kEndOfData);
    const HBCISecByteBlock bytes(block.data() + offset, static_cast<uint32_t>(available));
    CTLVSpec header = bytes.GetTLVSpec(0, ber);
    header.fValueOffset = static_cast<int32_t>(offset + header.fValueOffset);
    return header;
}

} // namespace

CTLVObject::CTLVObject(CPrimitiveTLVObject* parent, const CTLVSpec& spec) : CPrimitiveTLVObject(parent, spec) {}

CTLVObject::~CTLVObject() = default;

void CTLVObject::Read(const HBCISecByteBlock& block, bool ber)
{
    if ((GetSpec().fTag & 0x20) == 0) {
        CPrimitiveTLVObject::Read(block, ber);
        return;
    }

    // One entry per constructed node whose value range is being read: the
    // position of its next header and the end of its range. A constructed
    // child is read completely before its parent goes on, as if it read
    // itself, but chip-card data nested thousands of levels deep cannot
    // exhaust the stack.
    struct OpenLevel {
        CPrimitiveTLVObject* node;
        int64_t next;
        int64_t end;
    };
    const auto rangeOf = [](const CTLVSpec& spec) {
        return std::pair<int64_t, int64_t>{spec.fValueOffset, int64_t{spec.fValueOffset} + spec.fValueLength};
    };
    std::vector<OpenLevel> open;
    const auto [first, end] = rangeOf(GetSpec());
    open.push_back({this, first, end});
    uint32_t nodes = 0;

    while (!open.empty()) {
        OpenLevel& level = open.back();
        if (level.next >= level.end || level.next < 0 || level.next > UINT32_MAX) {
            open.pop_back();
            continue;
        }
        const CTLVSpec header = ReadHeaderWithin(block, level.next, level.end, ber);
        if (header.fTag == 0) {
            open.pop_back();
            continue;
        }
        const auto [valueStart, valueEnd] = rangeOf(header);
        if (valueEnd > level.end)
            THROW_AC_ERROR(ACErr::kEndOfData);
        if (++nodes > kMaxNodes)
            THROW_AC_ERROR(ACErr::kBadLength);
        level.next = valueEnd;

        CPrimitiveTLVObject* child =
            ber ? static_cast<CPrimitiveTLVObject*>(new CTLVObject(level.node, header))
                : new CPrimitiveTLVObject(level.node, header);
        CPrimitiveTLVObject* parent = level.node;
        parent->AdoptChild(child);
        if (ber && (header.fTag & 0x20) != 0) {
            // `open` holds the root's level too, so its size is the child's
            // depth below the node read.
            if (open.size() > kMaxDepth)
                THROW_AC_ERROR(ACErr::kBadLength);
            open.push_back({child, valueStart, valueEnd}); // `level` is not used after this
        } else {
            child->Read(block, ber);
        }
    }
}

namespace TLVLookup {

uint32_t GetValueOffset(const CPrimitiveTLVObject& node)
{
    return static_cast<uint32_t>(node.GetSpec().fValueOffset);
}

uint32_t GetValueLength(const CPrimitiveTLVObject& node)
{
    return static_cast<uint32_t>(node.GetSpec().fValueLength);
}

CStr255_AC GetValueText(const CPrimitiveTLVObject& node)
{
    if (node.GetValue().empty())
        return {};
    return node.GetValue().AsStr255(HBCITrim::kBoth);
}

CStr255_AC GetValueHex(const CPrimitiveTLVObject& node)
{
    if (node.GetValue().empty())
        return {};
    if (node.GetValue().size() >= 128)
        THROW_AC_ERROR(ACErr::kInvalidArgument);
    return node.GetValue().AsHexString();
}

uint16_t GetTag(const CPrimitiveTLVObject& node)
{
    const CTLVSpec& spec = node.GetSpec();
    if ((spec.fTag & 0x1F) == 0x1F && spec.fSecondTagByte != 0)
        return static_cast<uint16_t>((spec.fTag << 8) | spec.fSecondTagByte);
    return spec.fTag;
}

CStr255_AC GetClassName(const CPrimitiveTLVObject& node)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const uint16_t tag = GetTag(node);
    char name[4];
    if (tag > 0xFF) {
        for (int i = 0; i < 4; ++i)
            name[i] = kDigits[(tag >> (12 - 4 * i)) & 0x0F];
    } else {
        name[0] = kDigits[tag >> 4];
        name[1] = kDigits[tag & 0x0F];
        name[2] = '_';
        name[3] = '_';
    }
    return CStr255_AC(std::string_view(name, 4));
}

const CPrimitiveTLVObject* FindFirstByTag(const CPrimitiveTLVObject& node, uint16_t tag, uint32_t depth)
{
    // Own list of pending nodes (in depth-first order) instead of recursion:
    // a forged tree may nest as deep as the reader allows.
    struct Pending {
        const CPrimitiveTLVObject* node;
        uint32_t depth;
    };
    std::vector<Pending> pending{{&node, depth}};
    while (!pending.empty()) {
        const Pending current = pending.back();
        pending.pop_back();
        if (GetTag(*current.node) == tag)
            return current.node;
        if (current.depth == 0)
            continue;
        for (uint32_t i = current.node->CountChildren(); i >= 1; --i)
            pending.push_back({current.node->GetChild(i), current.depth - 1});
    }
    return nullptr;
}

const CPrimitiveTLVObject* GetNextSibling(const CPrimitiveTLVObject& node)
{
    const CPrimitiveTLVObject* parent = node.GetParent();
    if (parent == nullptr)
        return nullptr;
    for (uint32_t i = 1; i < parent->CountChildren(); ++i) {
        if (parent->GetChild(i) == &node)
            return parent->GetChild(i + 1);
    }
    return nullptr;
}

} // namespace TLVLookup
