// A plain working set of entries in the order they were added; it holds
// one use of every entry and gives them back when it is emptied or freed.
#pragma once

#include "UList.h"

class TKontoeintrag;

class TUnsortedKontoeintragList : public TList {
    MA_DECLARE_CLASS(TUnsortedKontoeintragList)
public:
    void Free() override;
    void DeleteAll() override;
    virtual void InitUnsortedKontoeintragList();
    // Takes over the caller's use of the entry.
    virtual void Add(TKontoeintrag* entry);
};
