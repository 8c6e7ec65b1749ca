// A smart-card service for tests: readers, cards and answers are scripted,
// every call is recorded with the thread that made it, and a status-change
// wait blocks on a condition until the test changes a reader's state or
// cancels it. Installed for the life of a PCSCScope.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pcsc/PCSC.h"

// Answers smart-card calls from queues and tables that a test fills in, and logs every call so
// that order, thread and codes can be looked at afterwards. Where a result queue exists, a call
// takes its front entry; an empty queue leaves the call to its normal course. One mutex guards the
// log, the reader states and the counters: Record takes it itself, RecordLocked expects it to be
// held. GetStatusChange sleeps on a condition that SetReaderState and Cancel signal from another
// thread. PCSCScope puts a service in place and restores the previous one at its end.
class ScriptedPCSC : public pcsc::Service {
public:
    struct Call {
        std::string name;
        std::thread::id thread;
        std::string threadName;
        uint32_t code = 0; // control code or attribute, when the call has one
        // Stays 0 for ListReaders, which logs through Record although it is given a context, and
        // for an EstablishContext that failed.
        pcsc::Context context = 0; // of the context calls
    };

    // --- script ---------------------------------------------------------
    void AddReader(const std::string& name, uint32_t state = pcsc::kStateEmpty)
    {
        // Nothing is signalled here, so a wait that is already blocked does not wake for a reader
        // added meanwhile. Adding a name twice lists it twice.
        std::lock_guard lock(fMutex);
        fReaderNames.push_back(name);
        fStates[name] = state;
    }
    void SetReaderState(const std::string& name, uint32_t state)
    {
        {
            // A name that AddReader never saw gets a state that waits can see, but ListReaders
            // does not report it.
            std::lock_guard lock(fMutex);
            fStates[name] = state;
        }
        fChanged.notify_all();
    }
    // The script members are plain fields that a test assigns without taking fMutex, so they are
    // to be set while no other thread is making calls.
    std::deque<pcsc::Result> connectResults;   // then 0
    std::deque<pcsc::Result> transmitResults;  // then 0
    std::vector<uint8_t> transmitAnswer = {0x90, 0x00};
    // Answers of SCardControl by control code; unknown codes answer kUnexpected.
    std::map<uint32_t, std::vector<uint8_t>> controlAnswers;
    // Taken first, one per call of the code: a failing result, or an answer.
    std::map<uint32_t, std::deque<pcsc::Result>> controlResults;
    // An entry is used up even when the caller's buffer is too small for it. Once the deque is
    // empty, the lasting entry in controlAnswers takes over.
    std::map<uint32_t, std::deque<std::vector<uint8_t>>> controlSequences;
    std::map<uint32_t, std::vector<uint8_t>> attributes;
    std::deque<pcsc::Result> statusChangeResults; // answered before any state is looked at
    std::vector<uint8_t> atr = {0x3B, 0x00};
    pcsc::Result establishResult = 0;
    pcsc::Result listResult = 0;

    // --- records --------------------------------------------------------
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(fMutex);
        return fCalls;
    }
    std::vector<Call> CallsNamed(const std::string& name) const
    {
        std::vector<Call> found;
        // Works on the copy that Calls returns and takes no lock of its own: fMutex is not
        // recursive, so holding it around Calls would deadlock.
        for (const Call& call : Calls()) {
            if (call.name == name)
                found.push_back(call);
        }
        return found;
    }
    size_t CountOf(const std::string& name) const { return CallsNamed(name).size(); }
    uint32_t MaxWatchedCount() const
    {
        std::lock_guard lock(fMutex);
        return fMaxWatched;
    }
    // Successful EstablishContext calls minus ReleaseContext calls. The context released is not
    // checked, so one release too many gives a negative number.
    int OpenContexts() const
    {
        std::lock_guard lock(fMutex);
        return fOpenContexts;
    }
    // Something to run at each connection (a test's clock reading, ...).
    std::function<void()> onConnect;

    // --- the service ----------------------------------------------------
    pcsc::Result EstablishContext(uint32_t, pcsc::Context* context) override
    {
        std::lock_guard lock(fMutex);
        // A scripted failure is logged with context 0 and leaves *context and the open count
        // alone. Successful contexts are numbered from 101.
        if (establishResult != 0) {
            RecordLocked("EstablishContext", 0, 0);
            return establishResult;
        }
        *context = ++fNextContext;
        ++fOpenContexts;
        RecordLocked("EstablishContext", 0, *context);
        return 0;
    }
    pcsc::Result ReleaseContext(pcsc::Context context) override
    {
        std::lock_guard lock(fMutex);
        RecordLocked("ReleaseContext", 0, context);
        --fOpenContexts;
        return 0;
    }
    pcsc::Result ListReaders(pcsc::Context, char* names, unsigned long* size) override
    {
        // Record locks and unlocks fMutex by itself, so it has to come before the lock_guard; the
        // other way round the thread would wait for itself.
        Record("ListReaders");
        std::lock_guard lock(fMutex);
        if (listResult != 0)
            return listResult;
        // Builds a multi-string: each name with its terminator, then one more NUL. Readers A and B
        // give 'A', 0, 'B', 0, 0, so *size becomes 5. With names null only that size is reported.
        std::string multi;
        for (const std::string& name : fReaderNames)
            multi += name + '\0';
        if (multi.empty())
            return 0x8010002E; // no readers available
        multi += '\0';
        if (names != nullptr) {
            if (*size < multi.size())
                return pcsc::kInsufficientBuffer;
            std::memcpy(names, multi.data(), multi.size());
        }
        *size = multi.size();
        return 0;
    }
    pcsc::Result Connect(pcsc::Context, const char* reader, uint32_t, uint32_t, pcsc::Handle* handle,
                         uint32_t* active) override
    {
        Record("Connect");
        // Runs while fMutex is free, so the callback may itself call Calls or SetReaderState.
        if (onConnect)
            onConnect();
        std::lock_guard lock(fMutex);
        // Noted before the result is chosen, so Status goes by the last reader asked for, even
        // when that connection failed.
        fConnectedReaders.push_back(reader);
        pcsc::Result result = 0;
        // One scripted result per connection. A failing one yields handle 0; successful handles
        // count up from 501.
        if (!connectResults.empty()) {
            result = connectResults.front();
            connectResults.pop_front();
        }
        *handle = result == 0 ? ++fNextHandle : 0;
        *active = pcsc::kProtocolT1;
        return result;
    }
    pcsc::Result Reconnect(pcsc::Handle, uint32_t, uint32_t, uint32_t, uint32_t* active) override
    {
        Record("Reconnect");
        *active = pcsc::kProtocolT1;
        return 0;
    }
    pcsc::Result Disconnect(pcsc::Handle, uint32_t) override
    {
        Record("Disconnect");
        return 0;
    }
    pcsc::Result Status(pcsc::Handle, char* name, unsigned long* nameLength, uint32_t* state, uint32_t* protocol,
                        uint8_t* atrOut, unsigned long* atrLength) override
    {
        Record("Status");
        std::lock_guard lock(fMutex);
        // As the daemon: a name buffer too small for the name fails the call.
        const std::string readerName = fConnectedReaders.empty() ? std::string() : fConnectedReaders.back();
        if (name != nullptr && nameLength != nullptr && *nameLength < readerName.size() + 1)
            return pcsc::kInsufficientBuffer;
        *state = 6; // specific
        *protocol = pcsc::kProtocolT1;
        // A short ATR buffer gets a cut ATR and the cut length without an error, unlike the name
        // check above.
        const unsigned long count = std::min<unsigned long>(atr.size(), *atrLength);
        std::memcpy(atrOut, atr.data(), count);
        *atrLength = count;
        return 0;
    }
    pcsc::Result Transmit(pcsc::Handle, uint32_t, const uint8_t* send, unsigned long sendLength, uint8_t* receive,
                          unsigned long* receiveLength) override
    {
        Record("Transmit");
        std::lock_guard lock(fMutex);
        // Kept before any result is looked at, so it also holds the commands that the script then
        // refuses.
        sent.emplace_back(send, send + sendLength);
        pcsc::Result result = 0;
        if (!transmitResults.empty()) {
            result = transmitResults.front();
            transmitResults.pop_front();
        }
        if (result != 0)
            return result;
        if (*receiveLength < transmitAnswer.size())
            return pcsc::kInsufficientBuffer;
        std::memcpy(receive, transmitAnswer.data(), transmitAnswer.size());
        *receiveLength = transmitAnswer.size();
        return 0;
    }
    pcsc::Result Control(pcsc::Handle, uint32_t code, const uint8_t* input, unsigned long inputLength,
                         uint8_t* output, unsigned long outputSize, unsigned long* returned) override
    {
        Record("Control", code);
        std::lock_guard lock(fMutex);
        // One entry per Control call, failed ones included, so with a single calling thread the
        // indexes match those of CallsNamed("Control").
        controlInputs.emplace_back(input, input + inputLength);
        *returned = 0;
        // A scripted 0 is used up too but does not end the call, which goes on to the sequences
        // and answers below. A deque of {0, error} thus fails only the second call of that code.
        if (auto results = controlResults.find(code); results != controlResults.end() && !results->second.empty()) {
            const pcsc::Result result = results->second.front();
            results->second.pop_front();
            if (result != 0)
                return result;
        }
        if (auto sequence = controlSequences.find(code);
            sequence != controlSequences.end() && !sequence->second.empty()) {
            const std::vector<uint8_t> answer = sequence->second.front();
            sequence->second.pop_front();
            if (outputSize < answer.size())
                return pcsc::kInsufficientBuffer;
            std::copy(answer.begin(), answer.end(), output);
            *returned = answer.size();
            return 0;
        }
        // An entry with an empty vector is a valid answer of no bytes, while a code without an
        // entry is refused; find keeps the two apart.
        const auto found = controlAnswers.find(code);
        if (found == controlAnswers.end())
            return pcsc::kUnexpected;
        if (outputSize < found->second.size())
            return pcsc::kInsufficientBuffer;
        std::copy(found->second.begin(), found->second.end(), output);
        *returned = found->second.size();
        return 0;
    }
    pcsc::Result GetAttrib(pcsc::Handle, uint32_t attribute, uint8_t* buffer, unsigned long* length) override
    {
        Record("GetAttrib", attribute);
        std::lock_guard lock(fMutex);
        const auto found = attributes.find(attribute);
        if (found == attributes.end())
            return 0x80100009 + 0x11; // SCARD_E_UNSUPPORTED_FEATURE
        const unsigned long count = std::min<unsigned long>(found->second.size(), *length);
        std::memcpy(buffer, found->second.data(), count);
        *length = count;
        return 0;
    }
    pcsc::Result GetStatusChange(pcsc::Context context, uint32_t timeoutMs, pcsc::ReaderState* states,
                                 uint32_t count) override
    {
        std::unique_lock lock(fMutex);
        RecordLocked("GetStatusChange", 0, context);
        fMaxWatched = std::max(fMaxWatched, count);
        // Scripted results end the call before fCancelled is tested, so an earlier cancel stays
        // pending for a later wait.
        if (!statusChangeResults.empty()) {
            const pcsc::Result result = statusChangeResults.front();
            statusChangeResults.pop_front();
            return result;
        }
        // Fixed once before the loop, so wake-ups that bring no change do not lengthen the wait. A
        // timeout of 0 still compares the states once before kTimeout.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The flag outlives Cancel: one made while nobody waits ends the next wait at once. It
            // is shared by all contexts, and the first wait to see it clears it.
            if (fCancelled) {
                fCancelled = false;
                return pcsc::kCancelled;
            }
            bool any = false;
            for (uint32_t i = 0; i < count; ++i) {
                const auto found = fStates.find(states[i].reader);
                const uint32_t actual = found != fStates.end() ? found->second : pcsc::kStateUnavailable;
                // Drops the changed flag and the upper 16 bits, so a caller may pass an earlier
                // eventState back as currentState. Scripted states have to keep to the remaining
                // bits; one with a bit outside them would count as changed on every pass.
                if ((states[i].currentState & 0xFFFF & ~pcsc::kStateChanged) != actual) {
                    states[i].eventState = actual | pcsc::kStateChanged;
                    any = true;
                } else {
                    states[i].eventState = actual;
                }
            }
            if (any)
                return 0;
            // Gives up fMutex while sleeping, which lets another thread change a state or cancel.
            if (fChanged.wait_until(lock, deadline) == std::cv_status::timeout)
                return pcsc::kTimeout;
        }
    }
    pcsc::Result Cancel(pcsc::Context context) override
    {
        {
            std::lock_guard lock(fMutex);
            RecordLocked("Cancel", 0, context);
            fCancelled = true;
        }
        fChanged.notify_all();
        return 0;
    }

    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::vector<uint8_t>> controlInputs;

private:
    void Record(const char* name, uint32_t code = 0)
    {
        std::lock_guard lock(fMutex);
        RecordLocked(name, code, 0);
    }
    void RecordLocked(const char* name, uint32_t code, pcsc::Context context)
    {
        // Zeroed so that the name is empty if none can be read. The name is that of the running
        // thread, so this has to be called on the thread that made the call.
        char threadName[32] = {};
        pthread_getname_np(pthread_self(), threadName, sizeof threadName);
        fCalls.push_back({name, std::this_thread::get_id(), threadName, code, context});
    }

    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    std::vector<Call> fCalls;
    std::vector<std::string> fReaderNames;
    std::vector<std::string> fConnectedReaders;
    std::map<std::string, uint32_t> fStates;
    pcsc::Context fNextContext = 100;
    pcsc::Handle fNextHandle = 500;
    int fOpenContexts = 0;
    uint32_t fMaxWatched = 0;
    bool fCancelled = false;
};

// Installs a service for the scope's life.
class PCSCScope {
public:
    // Keeps what SetService hands back, so nested scopes restore the outer service in turn. Only a
    // pointer to the service is passed on, so it has to outlive the scope.
    explicit PCSCScope(pcsc::Service& service) : fPrevious(pcsc::SetService(&service)) {}
    ~PCSCScope() { pcsc::SetService(fPrevious); }
    // A copy would restore the previous service a second time.
    PCSCScope(const PCSCScope&) = delete;
    PCSCScope& operator=(const PCSCScope&) = delete;

private:
    pcsc::Service* fPrevious;
};
