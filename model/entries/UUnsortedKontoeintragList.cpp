/*
 * Appends entries in arrival order and releases them before the list itself is emptied.
 */
#include "UUnsortedKontoeintragList.h"

#include "UEntity.h"
#include "UKontoeintrag.h"

MA_DEFINE_CLASS(TUnsortedKontoeintragList, TList)

void TUnsortedKontoeintragList::InitUnsortedKontoeintragList() { InitList(); }

void TUnsortedKontoeintragList::Add(TKontoeintrag* entry) { InsertLast(entry); }

void TUnsortedKontoeintragList::DeleteAll() {
    const int32_t count = GetSize();
    // Positions count from 1, and empty places are skipped.
    for (int32_t i = 1; i <= count; ++i)
        if (auto* entity = static_cast<TEntity*>(At(i)))
            ReleaseEntity(entity);
    // The places go last, because At needs them above.
    TList::DeleteAll();
}

void TUnsortedKontoeintragList::Free() {
    DeleteAll();
    TList::Free();
}
