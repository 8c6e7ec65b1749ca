#include "CTLVObject.h"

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

    while (!open.empty()) {
        OpenLevel& level = open.back();
        if (level.next >= level.end || level.next < 0 || level.next > UINT32_MAX) {
            open.pop_back();
            continue;
        }
        const CTLVSpec header = block.GetTLVSpec(static_cast<uint32_t>(level.next), ber);
        if (header.fTag == 0) {
            open.pop_back();
            continue;
        }
        const auto [valueStart, valueEnd] = rangeOf(header);
        level.next = valueEnd;

        CPrimitiveTLVObject* child =
            ber ? static_cast<CPrimitiveTLVObject*>(new CTLVObject(level.node, header))
                : new CPrimitiveTLVObject(level.node, header);
        CPrimitiveTLVObject* parent = level.node;
        parent->AdoptChild(child);
        if (ber && (header.fTag & 0x20) != 0)
            open.push_back({child, valueStart, valueEnd}); // `level` is not used after this
        else
            child->Read(block, ber);
    }
}
