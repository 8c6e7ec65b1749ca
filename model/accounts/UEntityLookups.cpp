/*
 * Finds or loads entities by id, appends text to a message handle, reaches the text items of a
 * view, runs a chooser and reads a column order. The functions work independently of each other
 * and keep no state of their own. GetEntityByID and RunEntityChooser free what they hold before
 * they raise a failure again.
 */
#include "UEntityLookups.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "UEntityChooser.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UMCTextListView.h"
#include "UStaticText.h"
#include "resources/ResourceManager.h"

TEntity* GetEntityByID(uint32_t typeCode, int32_t id, const std::function<TEntity*()>& make) {
    if (id == 0)
        return nullptr;
    if (gUsedEntities)
        if (TEntity* used = gUsedEntities->Lookup(typeCode, id, kStoredEntityTag))
            return used;
    TEntity* entity = make();
    try {
        entity->Read(gRecordLockMode);
    } catch (...) {
        // Held on to before the release, so that the failure raised again below is the one from
        // the read.
        const std::exception_ptr caught = std::current_exception();
        ReleaseEntity(entity);
        const int32_t error = CaughtFailure(caught).error;
        if (error == kStoreOK || error == kStoreKeyNotFound)
            return nullptr;
        std::rethrow_exception(caught);
    }
    return entity;
}

void AppendMessageLines(mm::Handle& messages, const std::string& lines) {
    if (lines.empty())
        return;
    std::string text = lines;
    const int32_t size = messages ? mm::GetHandleSize(messages) : 0;
    if (size > 0)
        text.insert(text.begin(), '\r');
    if (!messages) {
        messages = mm::NewHandle(0);
        FailNilHandle(messages);
    }
    mm::SetHandleSize(messages, size + static_cast<int32_t>(text.size()));
    if (mm::MemError() != 0)
        Failure(mm::MemError(), 0);
    // The handle is dereferenced only after the resize, which may move the block. With 10 bytes
    // present and "ab" to add, the return makes the new size 13.
    std::memcpy(*messages + size, text.data(), text.size());
}

std::string ViewItemText(TView* view, uint32_t identifier) {
    std::string text;
    if (auto* item = view ? dynamic_cast<TStaticText*>(view->FindSubView(identifier)) : nullptr)
        item->GetText(text);
    return text;
}

void SetViewItemText(TView* view, uint32_t identifier, const std::string& text) {
    if (auto* item = view ? dynamic_cast<TStaticText*>(view->FindSubView(identifier)) : nullptr)
        item->SetText(text, false);
}

TEntity* RunEntityChooser(TEntityChooser* chooser, TEntityList* list, TEntity* current, bool manageDefault,
                          TWindow* parent) {
    constexpr uint32_t kChooserOK = 0x4F4B2020; // 'OK  '
    TEntity* result = nullptr;
    try {
        chooser->InitEntityChooser(list, new std::vector<TEntity*>(), true, true, true, manageDefault, parent);
        const int32_t index = current ? list->IndexOf(current) : 0;
        // Rows count from 1, so an index below that is lifted to the first row.
        const uint32_t answer = chooser->Choose(std::max<int32_t>(index, 1));
        if (answer == kChooserOK && chooser->fChosen && !chooser->fChosen->empty()) {
            result = chooser->fChosen->front();
            // The use is taken before the chooser is freed, since the list goes with it.
            if (result)
                result->Retain();
        }
    } catch (...) {
        // fChooserList shows whether the chooser has taken the list over. If it has not, the list
        // must be freed on its own; freeing it in both cases would free it twice.
        if (chooser->fChooserList)
            chooser->Free();
        else {
            list->Free();
            chooser->Free();
        }
        throw;
    }
    chooser->Free();
    return result;
}

std::vector<int16_t> ColumnOrderFromMap(int16_t mapID, std::vector<int16_t> fallback) {
    // Asked first, so that a missing map is no failure.
    mm::Handle map = res::GetResource(res::MakeResType("IMAP"), mapID);
    if (!map)
        return fallback;
    res::ReleaseResource(map);
    std::vector<int16_t> order = ReadItemMap(mapID);
    return order.empty() ? fallback : order;
}
