// What the account and category messengers share: one use of an entity
// held for a scope, the entity of a broadcast change, and the login's
// progress window as the walk over the per-user menu links reports to it.
#pragma once

#include <exception>

#include "UEntity.h"
#include "UFailure.h"
#include "UInMenue.h"
#include "UIndicator.h"
#include "UKeyedStore.h"
#include "ULinkRecords.h"

// Gives the use back when the scope ends; nil holds nothing.
class HeldEntityUse {
public:
    explicit HeldEntityUse(TEntity* entity) : fEntity(entity) {}
    ~HeldEntityUse() { ReleaseEntity(fEntity); }
    HeldEntityUse(const HeldEntityUse&) = delete;
    HeldEntityUse& operator=(const HeldEntityUse&) = delete;

private:
    TEntity* fEntity;
};

// The entity of a broadcast change with one use for the caller: the given
// one, or the registered or stored one of the id (nil when there is none),
// read anew when asked. A record that is gone, as after a deletion, leaves
// the registered object as it is; other read failures pass on.
template <class Entity>
Entity* AcquireBroadcastEntity(TEntity* entity, int32_t id, Entity* (*lookup)(int32_t), bool reread) {
    if (entity) {
        entity->Retain();
        return static_cast<Entity*>(entity);
    }
    Entity* found = lookup(id);
    if (found && reread) {
        try {
            found->Read(0);
        } catch (...) {
            const std::exception_ptr caught = std::current_exception();
            const int32_t error = CaughtFailure(caught).error;
            if (error != kStoreOK && error != kStoreKeyNotFound) {
                ReleaseEntity(found);
                std::rethrow_exception(caught);
            }
        }
    }
    return found;
}

class ProgressLinkWalk final : public LinkWalkIndicator {
public:
    explicit ProgressLinkWalk(TIndicatorEvtHandler* progress) : fProgress(progress) {}
    void SetRange(int32_t value, int32_t minimum, int32_t maximum, bool redraw) override {
        fProgress->SetRange(value, minimum, maximum, redraw);
    }
    void Step(int32_t delta) override { fProgress->Advance(delta, true); }

    // The logged-in user's menu links of the kind, each given to `proc`,
    // with the progress window (when there is one) following the walk.
    static void Walk(TIndicatorEvtHandler* progress, uint32_t typeCode, LinkRecordProc proc, void* context);

private:
    TIndicatorEvtHandler* fProgress;
};

inline void ProgressLinkWalk::Walk(TIndicatorEvtHandler* progress, uint32_t typeCode, LinkRecordProc proc,
                                   void* context) {
    const int32_t user = CurrentMenuUserID();
    if (!progress) {
        ForEachLinkRecord15(user, typeCode, 0, nullptr, proc, context);
        return;
    }
    ProgressLinkWalk walk(progress);
    ForEachLinkRecord15(user, typeCode, 0, &walk, proc, context);
}
