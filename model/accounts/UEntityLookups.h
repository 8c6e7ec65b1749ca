// What the account and category kinds share around their entities: the
// lookup by id through the entity register, and the appending of check
// messages to a validation's message text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "UEntity.h"

// The live entity of the kind and id when one is registered; else a new one
// from `make` (initialised with the id) read with the global record-lock
// mode. Nil for id 0 and for a missing record; other store failures are
// raised after the new entity is released.
TEntity* GetEntityByID(uint32_t typeCode, int32_t id, const std::function<TEntity*()>& make);

// Appends the lines (separated by returns) to the message text, after a
// return when it holds text already.
void AppendMessageLines(mm::Handle& messages, const std::string& lines);
