#include "UZugangKeys.h"

#include <map>
#include <unordered_map>

namespace {

struct SegmentOfEntry {
    int16_t entryKind;
    int16_t orderType;
    const char* code;
};

constexpr int16_t kOnlineExecution = 4;

constexpr SegmentOfEntry kSegmentsOfEntries[] = {
    {2, 1, "HKUEB"},  {2, 3, "HKSUB"},  {2, 4, "HKTUE"},  {2, 5, "HKTSE"},  {2, 6, "HKDAE"},
    {2, 7, "HKEIL"},  {2, 8, "HKDTE"},  {2, 9, "HKUMB"},  {2, 10, "DKURK"}, {3, 1, "HKLAS"},
    {3, 3, "HKSLA"},  {3, 5, "HKSLE"},  {9, 30, "HKESU"}, {9, 31, "HKAOM"}, {9, 32, "HKSTP"},
    {9, 33, "HKAUB"}, {9, 34, "HKCCS"}, {9, 35, "HKCCM"}, {9, 38, "HKCSE"}, {9, 39, "HKCME"},
    {9, 44, "HKCSU"}, {9, 45, "HKCMU"}, {9, 46, "HKCDE"}, {9, 47, "HKCUM"}, {10, 3, "HKAUB"},
    {10, 5, "HKAUB"}, {11, 34, "HKCDS"}, {11, 35, "HKCDD"}, {11, 36, "HKBDS"}, {11, 37, "HKBDD"},
    {11, 38, "HKDSE"}, {11, 39, "HKDME"}, {11, 40, "HKBSE"}, {11, 41, "HKBME"}, {11, 42, "HKDSC"},
    {11, 43, "HKDMC"}, {11, 48, "HKDDE"}, {11, 49, "HKDDE"}, {11, 50, "HKDDE"},
};

// The run's objects by token and tokens by object. Tokens count up in twos
// from 2, so that a reference and its successor never name two objects and
// a released token is not handed out again while the program runs.
struct KernelContextRegistry {
    std::map<int32_t, TMAObject*> objects;
    std::unordered_map<TMAObject*, int32_t> tokens;
    int32_t next = 2;
};

KernelContextRegistry& Registry()
{
    static KernelContextRegistry registry;
    return registry;
}

} // namespace

std::string GetGeschaeftsvorfallSegment(int16_t executionWay, int16_t entryKind, int16_t orderType)
{
    if (executionWay != kOnlineExecution)
        return {};
    for (const SegmentOfEntry& entry : kSegmentsOfEntries)
        if (entry.entryKind == entryKind && entry.orderType == orderType)
            return entry.code;
    return {};
}

int32_t MakeEven(int32_t n)
{
    // Clearing the bit rather than subtracting keeps the smallest number
    // from overflowing; for every other n both give n - (n and 1).
    return static_cast<int32_t>(static_cast<uint32_t>(n) & ~uint32_t{1});
}

int32_t KontoToKernelContext(TMAObject* object)
{
    if (object == nullptr)
        return 0;
    KernelContextRegistry& registry = Registry();
    if (const auto found = registry.tokens.find(object); found != registry.tokens.end())
        return found->second;
    // Wrapping would hand out 0 or a token still in use: start again only
    // when the registry is empty.
    if (registry.next <= 0 || registry.next >= INT32_MAX - 1) {
        if (!registry.objects.empty())
            return 0;
        registry.next = 2;
    }
    const int32_t token = registry.next;
    registry.next += 2;
    registry.objects.emplace(token, object);
    registry.tokens.emplace(object, token);
    return token;
}

TMAObject* KernelContextToKonto(int32_t reference)
{
    const KernelContextRegistry& registry = Registry();
    const auto found = registry.objects.find(MakeEven(reference));
    return found == registry.objects.end() ? nullptr : found->second;
}

void ReleaseKernelContext(TMAObject* object)
{
    KernelContextRegistry& registry = Registry();
    const auto found = registry.tokens.find(object);
    if (found == registry.tokens.end())
        return;
    registry.objects.erase(found->second);
    registry.tokens.erase(found);
}

void ReleaseAllKernelContexts()
{
    KernelContextRegistry& registry = Registry();
    registry.objects.clear();
    registry.tokens.clear();
}
