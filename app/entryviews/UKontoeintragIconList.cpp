/*
 * Maps an entry's kind, state and scheduled flag to an icon resource id and keeps one loaded icon
 * per id in a list sorted by id. BuildIcons loads each id the table can yield and FindIcon
 * searches for it later, so both depend on the same mapping and the same order.
 * GetKontoeintragIconList builds one shared list on the first successful call and returns it from
 * then on.
 */
#include "UKontoeintragIconList.h"

#include <array>

#include "UFailure.h"
#include "UIconFamilyView.h"

MA_DEFINE_CLASS(TKontoeintragIconList, TSortedList)

namespace {

// Icons are loaded at the largest side a row draws them.
constexpr int16_t kEntryIconSize = 32;

using StateIcons = std::array<int16_t, 5>;

// One table row. GetIconID looks at anyState first, so the two state arrays count only while it is
// -1.
struct KindIcons {
    int16_t kind;
    StateIcons plain;      // states 0 to 4, -1 none
    StateIcons scheduled;  // the same for scheduled orders
    int16_t anyState;      // every state (also outside 0 to 4) when not -1
};

constexpr int16_t N = -1;

// Kind 9 in state 2 draws 2365, or 2363 when scheduled. An id may stand in several rows, as 2306
// does; a kind without a row, such as 12, has no icon.
constexpr KindIcons kIcons[] = {
    {2, {2306, 2311, 2331, 2351, 2371}, {N, N, 2361, N, 2381}, N},
    {3, {2305, 2312, 2332, 2352, 2372}, {N, N, 2362, N, 2382}, N},
    {4, {2306, 2313, N, N, N}, {N, N, N, N, N}, N},
    {5, {2305, 2314, N, N, N}, {N, N, N, N, N}, N},
    {6, {N, N, N, N, N}, {N, N, N, N, N}, 2304},
    {7, {N, N, N, N, N}, {N, N, N, N, N}, 2305},
    {8, {N, N, N, N, N}, {N, N, N, N, N}, 2306},
    {9, {2306, 2315, 2365, N, 2375}, {N, N, 2363, N, 2373}, N},
    {10, {2306, N, N, N, 2376}, {N, N, N, N, 2377}, N},
    {11, {2305, N, 2364, N, 2374}, {N, N, 2369, N, 2379}, N},
    {16, {2328, 2318, 2338, 2358, 2378}, {2388, 2388, 2388, 2388, 2388}, N},
    {17, {N, N, N, N, N}, {N, N, N, N, N}, 2308},
    {20, {N, N, N, N, N}, {N, N, N, N, N}, 2307},
    {22, {N, N, N, N, N}, {N, N, N, N, N}, 2309},
};

TIconFamilyFromFile* LoadEntryIcon(int16_t id) {
    auto* family = static_cast<TIconFamilyFromFile*>(NewObjectOfClass(&TIconFamilyFromFile::ClassRef()));
    FailNil(family);
    family->InitFamily(kNoIconType, id, kEntryIconSize);
    return family;
}

// The cast is unchecked, so the list may hold nothing but TIconFamilyFromFile objects.
int16_t IdOf(TMAObject* icon) { return static_cast<TIconFamilyFromFile*>(icon)->fResourceId; }

// The search's sense: negative when the element lies beyond the wanted id.
int16_t CompareWithID(TMAObject* element, void* userData) {
    const int16_t wanted = *static_cast<const int16_t*>(userData);
    const int16_t id = IdOf(element);
    // Wanted 2306 against element 2311 gives -1, whereas Compare of 2311 with 2306 gives 1. Both
    // describe one ascending order, so neither sign may change alone.
    return id > wanted ? -1 : id < wanted ? 1 : 0;
}

TKontoeintragIconList* gKontoeintragIconList = nullptr;

} // namespace

void TKontoeintragIconList::InitKontoeintragIconList() {
    fBadgeIcon = nullptr;
    InitSortedList();
}

// The icons belong to the list and are freed before their pointers are dropped. The badge is held
// outside the list and needs its own release; it is still null when BuildIcons failed early.
void TKontoeintragIconList::Free() {
    const int32_t count = GetSize();
    for (int32_t i = 1; i <= count; ++i)
        if (TMAObject* icon = At(i))
            icon->Free();
    DeleteAll();
    if (fBadgeIcon)
        fBadgeIcon->Free();
    fBadgeIcon = nullptr;
    TSortedList::Free();
}

int16_t TKontoeintragIconList::Compare(TMAObject* a, TMAObject* b) {
    const int16_t first = IdOf(a);
    const int16_t second = IdOf(b);
    return first > second ? 1 : first < second ? -1 : 0;
}

// Kind 6 gives 2304 for any state, even 9, but -1 when scheduled. Kind 3, state 2, scheduled gives
// 2362.
int16_t TKontoeintragIconList::GetIconID(int16_t kind, int16_t state, bool scheduled) {
    for (const KindIcons& icons : kIcons) {
        if (icons.kind != kind)
            continue;
        if (icons.anyState != N)
            return scheduled ? N : icons.anyState;
        // Keeps the array index below within its five places.
        if (state < 0 || state > 4)
            return N;
        return (scheduled ? icons.scheduled : icons.plain)[static_cast<size_t>(state)];
    }
    return N;
}

// Tries 22 kinds, 5 states and 2 flags, 220 combinations, and skips ids already in the list. A
// table row with a kind outside 2 to 23 would yield an id whose icon was not loaded here.
void TKontoeintragIconList::BuildIcons() {
    for (int16_t kind = 2; kind <= 23; ++kind)
        for (int16_t state = 0; state <= 4; ++state)
            for (bool scheduled : {false, true}) {
                int16_t id = GetIconID(kind, state, scheduled);
                int32_t at = 0;
                if (id == N || Search(&CompareWithID, &id, at))
                    continue;
                Insert(LoadEntryIcon(id));
            }
    fBadgeIcon = LoadEntryIcon(kKontoeintragBadgeIcon);
}

// The icon stays the list's property; callers must not free it.
TIconFamilyFromFile* TKontoeintragIconList::FindIcon(int16_t kind, int16_t state, bool scheduled) {
    int16_t id = GetIconID(kind, state, scheduled);
    if (id == N)
        return nullptr;
    int32_t at = 0;
    return static_cast<TIconFamilyFromFile*>(Search(&CompareWithID, &id, at));
}

TKontoeintragIconList* GetKontoeintragIconList() {
    if (!gKontoeintragIconList) {
        auto* list = new TKontoeintragIconList();
        list->InitKontoeintragIconList();
        try {
            list->BuildIcons();
        } catch (...) {
            list->Free();
            throw;
        }
        // Set only after BuildIcons succeeded, so a failure leaves it null and the next call
        // starts afresh.
        gKontoeintragIconList = list;
    }
    return gKontoeintragIconList;
}
