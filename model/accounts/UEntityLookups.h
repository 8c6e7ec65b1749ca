// What the account and category kinds share around their entities: the
// lookup by id through the entity register, the appending of check
// messages to a validation's message text, and the texts of editor items.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UEntity.h"

// The live entity of the kind and id when one is registered; else a new one
// from `make` (initialised with the id) read with the global record-lock
// mode. Nil for id 0 and for a missing record; other store failures are
// raised after the new entity is released.
TEntity* GetEntityByID(uint32_t typeCode, int32_t id, const std::function<TEntity*()>& make);

// Appends the lines (separated by returns) to the message text, after a
// return when it holds text already.
void AppendMessageLines(mm::Handle& messages, const std::string& lines);

class TView;

// The text of the view's item (a static or edit text) of the identifier;
// empty without the view or such an item.
std::string ViewItemText(TView* view, uint32_t identifier);
// Sets the text of such an item; nothing without one.
void SetViewItemText(TView* view, uint32_t identifier, const std::string& text);

class TEntityChooser;
class TWindow;

// Runs the chooser over the list (both the chooser's from here on, with an
// empty selection; freed before the answer comes back, also on a failure)
// with the current entity's row first selected (row 1 without one). The
// first chosen entity with one use for the caller when the chooser ended
// with OK; nil otherwise.
TEntity* RunEntityChooser(TEntityChooser* chooser, TEntityList* list, TEntity* current, bool manageDefault,
                          TWindow* parent);

// The column order of a list from its 'IMAP' resource when the program has
// one; `fallback` otherwise.
std::vector<int16_t> ColumnOrderFromMap(int16_t mapID, std::vector<int16_t> fallback);
