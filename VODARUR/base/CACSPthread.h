// Threads and locks of the kernel: plain, recursive and condition mutexes,
// the lockable base object, the locked value holder, the tick time base and
// the thread object whose failures the starting side can rethrow.
#pragma once

#include "CException_AC.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

// One POSIX mutex with default (non-recursive) attributes.
class CConditionMutex {
public:
    CConditionMutex();
    CConditionMutex(const CConditionMutex&) = delete;
    CConditionMutex& operator=(const CConditionMutex&) = delete;
    virtual ~CConditionMutex();

    virtual void Lock();
    // True when the mutex was free and is now held by the caller.
    virtual bool TryLock();
    virtual void Unlock();

    pthread_mutex_t* GetNativeMutex() { return &fMutex; }

private:
    pthread_mutex_t fMutex;
};

class CMutex : public CConditionMutex {
public:
    CMutex() = default;
};

// A mutex the owning thread may lock again; it is free once every Lock has
// been matched by an Unlock.
class CRecursiveMutex : public CMutex {
public:
    CRecursiveMutex() = default;

    void Lock() override;
    // As Lock, but answers false instead of waiting when another thread holds it.
    bool TryLock() override;
    // Unlocking a mutex the caller does not hold does nothing.
    void Unlock() override;
    virtual bool IsLocked() const;
    virtual bool IsLockedByCurrentThread() const;

    int32_t GetLockCount() const;

private:
    // Read by other threads (IsLocked), so kept atomic; a default id means free.
    std::atomic<std::thread::id> fOwner{};
    // Only ever touched by the owning thread.
    int32_t fLockCount = 0;
};

// A condition variable with its own mutex. Timed waits run against the
// monotonic clock, so changes of the wall clock do not stretch or cut them.
class CACSCondition : public CConditionMutex {
public:
    CACSCondition();
    ~CACSCondition() override;

    // The caller holds the condition's mutex (Lock); it is released while
    // waiting and held again on return.
    virtual void Wait();
    // As Wait, for at most `ticks` ticks of 1/60 s (a negative count waits
    // not at all). Answers 0 when woken, ETIMEDOUT when the time ran out.
    virtual int WaitTicks(int32_t ticks);
    virtual void Signal();
    virtual void Broadcast();

private:
    pthread_cond_t fCondition;
};

CRecursiveMutex* NewRecursiveMutex();

// Every lockable kernel object derives from this: one embedded recursive mutex.
// A copy gets a mutex of its own; locks are never copied.
class CSyncedObject {
public:
    CSyncedObject() = default;
    CSyncedObject(const CSyncedObject&) {}
    CSyncedObject& operator=(const CSyncedObject&) { return *this; }
    virtual ~CSyncedObject() = default;

    virtual void Lock() { fMutex.Lock(); }
    virtual bool TryLock() { return fMutex.TryLock(); }
    virtual void Unlock() { fMutex.Unlock(); }

    CRecursiveMutex& GetMutex() const { return fMutex; }

private:
    mutable CRecursiveMutex fMutex;
};

bool IsCurrentPthread(pthread_t owner);
// Switches cancellation off for the calling thread and saves the previous state.
void DisableThreadCancel(int& savedState);
void RestoreThreadCancel(int savedState);

// A locked section: cancellation off, then the lock; on every way out
// (including a failure travelling on) unlock first, then restore cancellation,
// so a cancelled thread can never end while it holds the lock.
// Works with any object that has Lock and Unlock (mutexes, conditions,
// CSyncedObject and its subclasses).
template <class Lockable>
class CLockedSection {
public:
    explicit CLockedSection(Lockable& lockable) : fLockable(lockable)
    {
        DisableThreadCancel(fSavedCancelState);
        try {
            fLockable.Lock();
        } catch (...) {
            RestoreThreadCancel(fSavedCancelState);
            throw;
        }
    }
    CLockedSection(const CLockedSection&) = delete;
    CLockedSection& operator=(const CLockedSection&) = delete;
    ~CLockedSection()
    {
        fLockable.Unlock();
        RestoreThreadCancel(fSavedCancelState);
    }

private:
    Lockable& fLockable;
    int fSavedCancelState = 0;
};

// One value behind the object's own lock. Each GetValue and SetValue is
// atomic; a read-modify-write needs the caller to hold GetMutex() around both
// (the mutex is recursive, so the nested locking inside is allowed).
template <class T>
class CAtomicProperty : public CSyncedObject {
public:
    CAtomicProperty() : fValue() {}
    explicit CAtomicProperty(const T& value) : fValue(value) {}
    CAtomicProperty(const CAtomicProperty& other) : CSyncedObject(), fValue(other.GetValue()) {}
    CAtomicProperty& operator=(const CAtomicProperty& other)
    {
        if (this != &other)
            SetValue(other.GetValue());
        return *this;
    }

    T GetValue() const
    {
        CLockedSection section(GetMutex());
        return fValue;
    }
    void SetValue(const T& value)
    {
        CLockedSection section(GetMutex());
        fValue = value;
    }

private:
    T fValue;
};

// Time base: ticks of 1/60 second on the monotonic clock.
inline constexpr uint64_t kNanosecondsPerTick = 16666667;
uint32_t GetTicks();
uint64_t TicksToNanoseconds(uint64_t ticks);
timespec NanosecondsToTimespec(uint64_t nanoseconds);

// System version packed as BCD: major (capped at 79) as two digits in bits
// 15-8, minor (capped at 15) in bits 7-4, update (capped at 15) in bits 3-0.
uint16_t PackSystemVersionBCD(uint32_t major, uint32_t minor, uint32_t update);
// The version the kernel's checks compare against: the one version the whole
// program reports (cf/SystemVersion.h), read once.
uint16_t GetSystemVersionBCD();
inline constexpr uint16_t kSystemVersionWithThreadNames = 0x1060;

// Linux keeps at most 15 bytes of a thread name; cut at a UTF-8 boundary.
std::string CutThreadNameToSystemLimit(std::string_view name);

// Called once on the main thread when the kernel is opened.
void RememberMainThread();

// A thread object. Start runs ThreadMain on a new thread, which calls the
// subclass's Run and keeps any failure for ThrowIfError. The destructor
// neither stops nor joins the thread: the owner ends it first, or hands the
// object to the thread with DetachAndDeleteWhenFinished.
class CACSPthread : public CSyncedObject {
public:
    CACSPthread();
    CACSPthread(const CACSPthread&) = delete;
    CACSPthread& operator=(const CACSPthread&) = delete;
    ~CACSPthread() override;

    // Makes the calling thread this object's thread (running, not stopped).
    virtual void AdoptCurrentThread();
    // 0 when a thread runs (a new one, or the one already running); 201 when
    // no thread could be created. A finished earlier run is joined first.
    virtual int32_t Start();
    // Asks a running thread to stop; its Run is expected to notice and return.
    virtual void Stop();
    virtual void Join();
    virtual void Detach();
    // Stops the thread cooperatively and lets it go: it is asked to stop,
    // woken through Stop and detached. The object must outlive the thread
    // (or be handed to it with DetachAndDeleteWhenFinished instead).
    virtual void Kill();
    virtual bool IsCurrentThread() const;
    virtual bool IsMainThread() const;
    // Rethrows a failure of the thread once (code and sub code).
    virtual void ThrowIfError();
    // Asked to stop or finished.
    virtual bool IsStopped() const;
    virtual void Run() = 0;
    // Names the thread when it has a name.
    virtual void PreRun();
    virtual void PostRun();
    virtual void ThreadMain();
    virtual void SetError(int32_t code, int32_t subCode);

    bool IsRunning() const { return fRunning.GetValue(); }
    void SetName(std::string name);
    std::string GetName() const;
    pthread_t GetThread() const { return fThread.load(); }

    // Set this before Start; once a thread runs, use DetachAndDeleteWhenFinished.
    void SetDeleteWhenFinished(bool value) { fDeleteWhenFinished.SetValue(value); }
    bool GetDeleteWhenFinished() const { return fDeleteWhenFinished.GetValue(); }
    // Detaches the thread and hands the object over: the thread deletes it
    // when it ends, or it is deleted here at once when no thread of its own
    // is running any more. The caller must not touch the object afterwards.
    void DetachAndDeleteWhenFinished();

protected:
    CAtomicProperty<bool> fRunning;
    CAtomicProperty<bool> fStopped;
    CAtomicProperty<bool> fDeleteWhenFinished;

private:
    std::atomic<pthread_t> fThread{};
    // A created thread still has to be joined or detached; under the object's lock.
    bool fStarted = false;
    // ThreadMain has not yet made its last use of the object; guarded by
    // fDeleteWhenFinished's mutex, so the hand-over can never both delete
    // the object and leave it to the thread.
    bool fThreadActive = false;
    // The name and the captured error are written and read by the owning and
    // the worker thread; this small lock is never held across other work.
    mutable CConditionMutex fFieldsMutex;
    std::string fName;
    bool fHasError = false;
    CException_AC fError;
};
