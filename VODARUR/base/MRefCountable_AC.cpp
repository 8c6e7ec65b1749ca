/*
 * Counts references to shared objects in two forms, one without locking and one working under the
 * count's mutex. Retain clears the deleting flag and adds one; Release takes one off and, at 0,
 * deletes the object if that is allowed.
 */
#include "MRefCountable_AC.h"

void MRefCountable_AC::Retain(MRefCountable_AC* object)
{
    if (object == nullptr)
        return;
    object->fDeleting = false;
    ++object->fRefCount;
}

void MRefCountable_AC::Release(MRefCountable_AC* object)
{
    if (object == nullptr || object->fDeleting)
        return;
    if (--object->fRefCount == 0 && object->fDeleteWhenUnreferenced) {
        object->fDeleting = true;
        delete object;
    }
}

void MAtomicRefCountable_AC::IncrementRefCount()
{
    CLockedSection section(fRefCount.GetMutex());
    if (fDeleting)
        return;
    fRefCount.SetValue(fRefCount.GetValue() + 1);
}

bool MAtomicRefCountable_AC::DecrementRefCount()
{
    CLockedSection section(fRefCount.GetMutex());
    // While deleting is set the count is answered unchanged, so an unadopted object reads as 0;
    // Release therefore tests the flag first.
    int32_t count = fRefCount.GetValue();
    if (!fDeleting)
        fRefCount.SetValue(--count);
    return count == 0;
}

void MAtomicRefCountable_AC::Retain(MAtomicRefCountable_AC* object)
{
    if (object == nullptr)
        return;
    CLockedSection section(object->fRefCount.GetMutex());
    // Must precede the increment, which does nothing while the flag is set; so a new object goes
    // from 0 to 1. The increment locks the same mutex again, which must therefore be recursive.
    object->fDeleting = false;
    object->IncrementRefCount();
}

void MAtomicRefCountable_AC::Release(MAtomicRefCountable_AC* object)
{
    if (object == nullptr)
        return;
    bool destroy = false;
    {
        // The test of deleting, the decrement and the decision to destroy are
        // one locked step: two threads dropping the last two references must
        // not both see a count of 0.
        CLockedSection section(object->fRefCount.GetMutex());
        if (object->fDeleting)
            return;
        if (object->DecrementRefCount() && object->fDeleteWhenUnreferenced) {
            object->fDeleting = true;
            destroy = true;
        }
    }
    // Deleted only after the section has closed, since the mutex is part of the object.
    if (destroy)
        delete object;
}

bool MAtomicRefCountable_AC::GetDeleteWhenUnreferenced() const
{
    CLockedSection section(fRefCount.GetMutex());
    return fDeleteWhenUnreferenced;
}

void MAtomicRefCountable_AC::SetDeleteWhenUnreferenced(bool value)
{
    CLockedSection section(fRefCount.GetMutex());
    fDeleteWhenUnreferenced = value;
}

bool MAtomicRefCountable_AC::IsDeleting() const
{
    CLockedSection section(fRefCount.GetMutex());
    return fDeleting;
}
