// What the tests of the service's reader, the card status watch and the
// reader registry share: a clock the test moves, a registry that only keeps
// readers, and a reader that reports the events the watch posts to it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HBCIFakeHost.h"
#include "ScriptedPCSC.h"
#include "UHBCIAyncEventHandler.h"
#include "UHBCISCReaderShLibPCSC.h"

// Time moves only with the waits' steps (one tick each) or the test.
class SteppingClock : public CAsyncEventClock {
public:
    uint32_t Now() override { return fNow.load(); }
    void SleepStep() override { ++fNow; }
    void Advance(uint32_t ticks) { fNow += ticks; }

    std::atomic<uint32_t> fNow{1000};
};

class ClockInstalled {
public:
    explicit ClockInstalled(CAsyncEventClock& clock) : fPrevious(SetAsyncEventClock(&clock)) {}
    ~ClockInstalled() { SetAsyncEventClock(fPrevious); }
    ClockInstalled(const ClockInstalled&) = delete;
    ClockInstalled& operator=(const ClockInstalled&) = delete;

private:
    CAsyncEventClock* fPrevious;
};

// A reader set behind a lock, and what was reported to the registry.
class ListRegistry : public CHBCISCReaderRegistry {
public:
    void AddReader(const CStr255_AC& keyName, CHBCISCReader* reader) override
    {
        CLockedSection section(fLock);
        names.push_back(keyName);
        if (std::find(fReaders.begin(), fReaders.end(), reader) == fReaders.end())
            fReaders.push_back(reader);
    }
    void MakeCurrentReader(CHBCISCReader*) override {}
    bool AreAlertsOn() const override { return false; }
    int32_t RefreshReaders(bool) override { return 0; }
    CRecursiveMutex* GetReaderSetLock() override { return &fLock; }
    std::vector<CHBCISCReader*> GetReaders() override
    {
        CLockedSection section(fLock);
        return fReaders;
    }
    void PostRegistryError(int32_t code) override
    {
        std::lock_guard lock(fMutex);
        errors.push_back(code);
        fPosted.notify_all();
    }
    void OnServiceLost(int32_t code) override
    {
        std::lock_guard lock(fMutex);
        lost.push_back(code);
    }
    bool WaitForError()
    {
        std::unique_lock lock(fMutex);
        return fPosted.wait_for(lock, std::chrono::seconds(20), [this] { return !errors.empty(); });
    }

    std::vector<CStr255_AC> names;
    std::vector<int32_t> errors;
    std::vector<int32_t> lost;
    CRecursiveMutex fLock;

private:
    std::vector<CHBCISCReader*> fReaders;
    std::mutex fMutex;
    std::condition_variable fPosted;
};

// Reports every event posted to it.
class EventReader : public CHBCISCReaderShLibPCSC {
public:
    using CHBCISCReaderShLibPCSC::CHBCISCReaderShLibPCSC;
    void PostEvent(uint16_t kind, uint32_t delayTicks) override
    {
        CHBCISCReaderShLibPCSC::PostEvent(kind, delayTicks);
        std::lock_guard lock(fMutex);
        fKinds.push_back(kind);
        fPosted.notify_all();
    }
    // Waits until `count` events arrived (or a generous time ran out) and
    // answers the kinds seen so far.
    std::vector<uint16_t> WaitForEvents(size_t count)
    {
        std::unique_lock lock(fMutex);
        fPosted.wait_for(lock, std::chrono::seconds(20), [&] { return fKinds.size() >= count; });
        return fKinds;
    }
    std::vector<uint16_t> Events()
    {
        std::lock_guard lock(fMutex);
        return fKinds;
    }

private:
    std::mutex fMutex;
    std::condition_variable fPosted;
    std::vector<uint16_t> fKinds;
};

// Ends the status watch, as every test that started it must before its
// readers go.
inline void EndStatusWatch()
{
    if (auto* watch = CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::PeekInstance())
        watch->ReleaseWatchContext();
}

// One test's smart-card service (scripted unless another is named), fake
// host and reader set, installed for the test; the watch is ended before the
// readers go.
template <class Service = ScriptedPCSC>
class PCSCFixture : public testing::Test {
protected:
    void SetUp() override { fPrevious = SetSCReaderRegistry(&registry); }
    void TearDown() override
    {
        EndStatusWatch();
        readers.clear();
        SetSCReaderRegistry(fPrevious);
    }
    EventReader& NewReader(const std::string& name)
    {
        readers.push_back(std::make_unique<EventReader>(CStr255_AC(name.c_str())));
        return *readers.back();
    }

    FakeHBCIHostScope<FakeHBCIHost> host;
    Service service;
    PCSCScope serviceScope{service};
    ListRegistry registry;
    std::vector<std::unique_ptr<EventReader>> readers;

private:
    CHBCISCReaderRegistry* fPrevious = nullptr;
};
