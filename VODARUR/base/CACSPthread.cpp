/*
 * Wraps POSIX mutexes, condition variables and threads for the kernel and supplies the tick
 * arithmetic behind timed waits. Start creates a thread that enters ThreadMain, which calls
 * PreRun, Run and PostRun in turn. A failure of Run is stored under a small separate mutex and
 * thrown later by ThrowIfError on the thread that asks. Who deletes a handed-over object is
 * settled under the mutex of fDeleteWhenFinished, which the ending thread and the releasing side
 * both take.
 */
#include "CACSPthread.h"

#include "KernelEntry.h"
#include "cf/SystemVersion.h"
#include "cf/Ticks.h"

#include <cerrno>
#include <exception>
#include <new>

static_assert(kNanosecondsPerTick == cf::kNanosecondsPerTick);

CConditionMutex::CConditionMutex()
{
    if (pthread_mutex_init(&fMutex, nullptr) != 0)
        ThrowACMemFullError();
}

CConditionMutex::~CConditionMutex()
{
    pthread_mutex_destroy(&fMutex);
}

void CConditionMutex::Lock()
{
    pthread_mutex_lock(&fMutex);
}

bool CConditionMutex::TryLock()
{
    return pthread_mutex_trylock(&fMutex) == 0;
}

void CConditionMutex::Unlock()
{
    pthread_mutex_unlock(&fMutex);
}

void CRecursiveMutex::Lock()
{
    const auto self = std::this_thread::get_id();
    // No other thread can store this thread's id, so a match cannot go stale between the test and
    // the increment.
    if (fOwner.load() == self) {
        ++fLockCount;
        return;
    }
    CMutex::Lock();
    fOwner.store(self);
    fLockCount = 1;
}

bool CRecursiveMutex::TryLock()
{
    const auto self = std::this_thread::get_id();
    if (fOwner.load() == self) {
        ++fLockCount;
        return true;
    }
    if (!CMutex::TryLock())
        return false;
    fOwner.store(self);
    fLockCount = 1;
    return true;
}

void CRecursiveMutex::Unlock()
{
    // Only the owner may change the count; a stray Unlock from another thread
    // would otherwise release a lock that thread never held.
    if (fOwner.load() != std::this_thread::get_id() || fLockCount <= 0)
        return;
    if (--fLockCount == 0) {
        // The owner is cleared while the mutex is still held; after the release it could wipe out
        // the id the next holder has just stored.
        fOwner.store(std::thread::id());
        CMutex::Unlock();
    }
}

bool CRecursiveMutex::IsLocked() const
{
    return fOwner.load() != std::thread::id();
}

bool CRecursiveMutex::IsLockedByCurrentThread() const
{
    return fOwner.load() == std::this_thread::get_id();
}

int32_t CRecursiveMutex::GetLockCount() const
{
    return IsLockedByCurrentThread() ? fLockCount : 0;
}

CACSCondition::CACSCondition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const int result = pthread_cond_init(&fCondition, &attributes);
    pthread_condattr_destroy(&attributes);
    if (result != 0)
        ThrowACMemFullError();
}

CACSCondition::~CACSCondition()
{
    pthread_cond_destroy(&fCondition);
}

void CACSCondition::Wait()
{
    // POSIX allows a wake-up without a signal, so callers have to test their own condition again
    // after this returns.
    pthread_cond_wait(&fCondition, GetNativeMutex());
}

int CACSCondition::WaitTicks(int32_t ticks)
{
    // The wait is relative; turn it into a deadline on the clock the
    // condition was made with.
    const uint64_t wait = ticks > 0 ? TicksToNanoseconds(static_cast<uint64_t>(ticks)) : 0;
    // 60 ticks add 1,000,000,020 ns to the present time. The deadline is absolute, so the retry
    // after EINTR does not lengthen the wait.
    const timespec deadline = NanosecondsToTimespec(cf::MonotonicNanoseconds() + wait);
    int result;
    do {
        result = pthread_cond_timedwait(&fCondition, GetNativeMutex(), &deadline);
    } while (result == EINTR);
    return result == ETIMEDOUT ? ETIMEDOUT : 0;
}

void CACSCondition::Signal()
{
    pthread_cond_signal(&fCondition);
}

void CACSCondition::Broadcast()
{
    pthread_cond_broadcast(&fCondition);
}

CRecursiveMutex* NewRecursiveMutex()
{
    return new CRecursiveMutex;
}

bool IsCurrentPthread(pthread_t owner)
{
    return pthread_equal(owner, pthread_self()) != 0;
}

void DisableThreadCancel(int& savedState)
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &savedState);
}

void RestoreThreadCancel(int savedState)
{
    int ignored = 0;
    pthread_setcancelstate(savedState, &ignored);
}

uint32_t GetTicks()
{
    return cf::GetTicks();
}

uint64_t TicksToNanoseconds(uint64_t ticks)
{
    return ticks * kNanosecondsPerTick;
}

timespec NanosecondsToTimespec(uint64_t nanoseconds)
{
    timespec result{};
    // tv_nsec has to stay below one billion for a timed wait: 2,500,000,000 ns becomes 2 s and
    // 500,000,000 ns.
    result.tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
    result.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    return result;
}

uint16_t PackSystemVersionBCD(uint32_t major, uint32_t minor, uint32_t update)
{
    // The caps keep each part inside its own bits, so packed versions compare as plain numbers:
    // 10, 6, 8 gives 0x1068, and a minor of 20 is held at 15 instead of spilling into the major
    // digits.
    if (major > 79)
        major = 79;
    if (minor > 15)
        minor = 15;
    if (update > 15)
        update = 15;
    const uint32_t majorBCD = ((major / 10) << 4) | (major % 10);
    return static_cast<uint16_t>((majorBCD << 8) | (minor << 4) | update);
}

uint16_t GetSystemVersionBCD()
{
    static const uint16_t version = cf::SystemVersionBCD();
    return version;
}

std::string CutThreadNameToSystemLimit(std::string_view name)
{
    constexpr size_t kMaxThreadNameBytes = 15;
    if (name.size() <= kMaxThreadNameBytes)
        return std::string(name);
    // name[length] is the first byte to be dropped. With 14 ASCII bytes and a two-byte character,
    // index 15 holds a continuation byte, so the cut moves back to 14 bytes.
    size_t length = kMaxThreadNameBytes;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return std::string(name.substr(0, length));
}

namespace {
// pthread_t has no portable value for "no thread", so a flag, stored after the handle, tells
// whether gMainThread is set.
std::atomic<bool> gMainThreadKnown{false};
std::atomic<pthread_t> gMainThread{};

extern "C" void* CACSPthreadThreadEntry(void* object)
{
    static_cast<CACSPthread*>(object)->ThreadMain();
    return nullptr;
}
} // namespace

void RememberMainThread()
{
    gMainThread.store(pthread_self());
    gMainThreadKnown.store(true);
}

CACSPthread::CACSPthread() = default;

CACSPthread::~CACSPthread() = default;

void CACSPthread::AdoptCurrentThread()
{
    fThread.store(pthread_self());
    fRunning.SetValue(true);
    fStopped.SetValue(false);
}

int32_t CACSPthread::Start()
{
    CLockedSection section(*this);
    if (fRunning.GetValue())
        return 0;
    // Stop also clears fRunning, so this may wait for a Run that is still winding down, not just
    // collect a finished one.
    Join();
    // The flags are set before pthread_create, since the new thread may reach its end before that
    // call returns and its final fRunning value must not be overwritten.
    fRunning.SetValue(true);
    fStopped.SetValue(false);
    fStarted = true;
    {
        CLockedSection handOver(fDeleteWhenFinished.GetMutex());
        fThreadActive = true;
    }
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, CACSPthreadThreadEntry, this) != 0) {
        {
            // No thread will reach the end of ThreadMain, so the flag is taken back; a later
            // hand-over would otherwise leave the object to nobody.
            CLockedSection handOver(fDeleteWhenFinished.GetMutex());
            fThreadActive = false;
        }
        fRunning.SetValue(false);
        fStarted = false;
        return ACErr::kThreadStart;
    }
    fThread.store(thread);
    return 0;
}

void CACSPthread::Stop()
{
    CLockedSection section(*this);
    if (fRunning.GetValue()) {
        fRunning.SetValue(false);
        fStopped.SetValue(true);
    }
}

void CACSPthread::Join()
{
    CLockedSection section(*this);
    if (!fStarted)
        return;
    pthread_join(fThread.load(), nullptr);
    fStarted = false;
}

void CACSPthread::Detach()
{
    CLockedSection section(*this);
    if (!fStarted)
        return;
    pthread_detach(fThread.load());
    fStarted = false;
}

void CACSPthread::Kill()
{
    // Signalling a single thread with SIGABRT would abort the whole process;
    // ask it to stop instead and let it end on its own.
    CLockedSection section(*this);
    if (!fStarted)
        return;
    Stop();
    Detach();
}

bool CACSPthread::IsCurrentThread() const
{
    return IsCurrentPthread(fThread.load());
}

bool CACSPthread::IsMainThread() const
{
    return gMainThreadKnown.load() && pthread_equal(fThread.load(), gMainThread.load()) != 0;
}

void CACSPthread::ThrowIfError()
{
    CException_AC error;
    {
        CLockedSection fields(fFieldsMutex);
        if (!fHasError)
            return;
        // Clearing the flag makes a stored failure surface once, and the copy lets the throw
        // happen after the mutex is released. SetError replaces a failure not yet fetched.
        fHasError = false;
        error = fError;
    }
    throw error;
}

bool CACSPthread::IsStopped() const
{
    // ThreadMain sets fStopped before PostRun and clears fRunning after it, so a thread that ends
    // by itself counts as stopped only once PostRun is done.
    return fStopped.GetValue() && !fRunning.GetValue();
}

void CACSPthread::PreRun()
{
    const std::string name = GetName();
    if (GetSystemVersionBCD() >= kSystemVersionWithThreadNames && !name.empty())
        pthread_setname_np(pthread_self(), CutThreadNameToSystemLimit(name).c_str());
}

void CACSPthread::PostRun() {}

void CACSPthread::ThreadMain()
{
    // pthread_create may store the handle only after the new thread runs;
    // the thread records it itself so IsCurrentThread holds from the start.
    fThread.store(pthread_self());
    // If PreRun throws, Run and PostRun are skipped, but the hand-over at the end still takes
    // place.
    bool prepared = false;
    try {
        PreRun();
        prepared = true;
    } catch (...) {
    }
    if (prepared) {
        try {
            Run();
        } catch (const CException_AC& error) {
            SetError(KernelFailureCode(error), error.GetSubCode());
        } catch (...) {
            SetError(ACErr::kForeign, 0);
        }
        fStopped.SetValue(true);
        try {
            PostRun();
        } catch (...) {
        }
    }
    // The decision is copied to a local because the other side may delete the object once the lock
    // is free. The delete itself waits until the section has unlocked the mutex, which lives
    // inside the object.
    bool deleteNow = false;
    {
        CLockedSection handOver(fDeleteWhenFinished.GetMutex());
        fRunning.SetValue(false);
        fThreadActive = false;
        deleteNow = fDeleteWhenFinished.GetValue();
    }
    if (deleteNow)
        delete this;
}

void CACSPthread::SetError(int32_t code, int32_t subCode)
{
    CLockedSection fields(fFieldsMutex);
    fError.SetError(code);
    fError.SetSubCode(subCode);
    fHasError = true;
}

void CACSPthread::SetName(std::string name)
{
    CLockedSection fields(fFieldsMutex);
    fName = std::move(name);
}

std::string CACSPthread::GetName() const
{
    CLockedSection fields(fFieldsMutex);
    return fName;
}

void CACSPthread::DetachAndDeleteWhenFinished()
{
    Detach();
    bool deleteNow = false;
    {
        // Whichever side takes this mutex second deletes: if ThreadMain has not yet reached its
        // own section, it will read the flag set here; otherwise the delete falls to this call.
        CLockedSection handOver(fDeleteWhenFinished.GetMutex());
        if (fThreadActive)
            fDeleteWhenFinished.SetValue(true);
        else
            deleteNow = true;
    }
    if (deleteNow)
        delete this;
}
