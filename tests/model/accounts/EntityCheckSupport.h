// Running an entity's checks and its store in a test: the validation's
// verdict with its message text, and the store's failure code.
#pragma once

#include <exception>
#include <string>

#include "UEntity.h"
#include "UFailure.h"

namespace accounttest {

struct ValidationResult {
    bool ok = true;
    std::string messages;
};

inline ValidationResult ValidateEntity(TEntity* entity)
{
    ValidationResult result;
    mm::Handle messages = nullptr;
    entity->Validate(messages, result.ok);
    if (messages) {
        result.messages.assign(*messages, size_t(mm::GetHandleSize(messages)));
        mm::DisposeHandle(messages);
    }
    return result;
}

// 0 when the entity was stored.
inline int32_t SaveFailure(TEntity* entity)
{
    try {
        entity->Save(nullptr, 0);
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

} // namespace accounttest
