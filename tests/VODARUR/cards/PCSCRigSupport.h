// What the tests against a real smart-card daemon share (the daemon comes
// from tests/cards/pcscd_rig.sh): whether it is up, the reader name it was
// started for and a test card process connected to one of its slots.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pcsc/PCSC.h"

// Decides whether a test can run on the current rig, plays the card as a child process and records
// which thread calls the smart-card service. A test first asks RigSkipReason for its reader name,
// then builds a CardProcess, whose lifetime is that of the inserted card. RecordingService stands
// between the reader and the system's service and changes no argument or result. The child is
// given this process's environment, so variables meant for the card must be set before it is
// built.
extern char** environ;

// The name without a slot number is what the rig is compared with; the reader names below add the
// slot to it and must change along with it.
inline constexpr const char* kPlainName = "Zentavo Virtuell";
inline constexpr const char* kReader0 = "Zentavo Virtuell 00 00";
inline constexpr const char* kReader1 = "Zentavo Virtuell 00 01";
// With its slot number the reader's name is 64 characters long.
inline constexpr const char* kLongName = "Zentavo Virtueller Kartenleser mit einem sehr langen Namen";
// A card started on this port appears in the slot of kReader0, not in that of kReader1.
inline constexpr int kPort0 = 35963;

inline bool RigIsUp()
{
    // Only the variable's presence counts; an empty value also means the rig is up.
    return std::getenv("ZENTAVO_PCSC_RIG") != nullptr;
}

inline std::string RigReaderName()
{
    const char* value = std::getenv("ZENTAVO_RIG_READER");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // name.
    return value != nullptr ? value : "";
}

// Why a test that needs the reader name cannot run here; empty when it can.
inline std::string RigSkipReason(const std::string& needs)
{
    if (!RigIsUp())
        return "no smart-card daemon with virtual readers: run through tests/cards/pcscd_rig.sh "
               "(needs pcscd, vsmartcard-vpcd and unshare)";
    // The comparison is exact and without the slot: "Zentavo Virtuell" matches, "Zentavo Virtuell
    // 00 00" does not. A rig has one name, so tests for another name skip in that run.
    if (RigReaderName() != needs)
        return "needs the virtual reader \"" + needs + "\", the rig has \"" + RigReaderName() + "\"";
    return {};
}

// One test card process connected to a virtual reader's port.
class CardProcess {
public:
    CardProcess(int port, const std::string& profile)
    {
        // The strings are kept in locals because argv only points into them, and they must live
        // until posix_spawn has returned.
        const std::string program = std::string(ZENTAVO_TEST_DATA_DIR) + "/../cards/testcard.py";
        const std::string portText = std::to_string(port);
        const std::string profilePath = std::string(ZENTAVO_TEST_DATA_DIR) + "/cards/" + profile + ".json";
        const char* argv[] = {"/usr/bin/python3", program.c_str(), "--port", portText.c_str(), "--profile",
                              profilePath.c_str(), nullptr};
        // posix_spawn returns an error number instead of setting errno, and the pid is unspecified
        // after a failure, so it is reset to the "no process" value.
        if (posix_spawn(&fPid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            fPid = -1;
    }
    ~CardProcess() { Pull(); }
    CardProcess(const CardProcess&) = delete;
    CardProcess& operator=(const CardProcess&) = delete;

    // Waits until the process has ended, so its connection is closed and no zombie is left on
    // return. Resetting fPid makes a second call, such as the destructor's after an explicit Pull,
    // do nothing.
    void Pull()
    {
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            waitpid(fPid, nullptr, 0);
            fPid = -1;
        }
    }
    // Says only that the process was spawned, not that the card is in the slot; for that a test
    // waits for the reader's insertion event.
    bool Started() const { return fPid > 0; }
    // The card leaves the reader and comes back with its contents (its
    // process lives on while it is out).
    void TakeOut() { Signal(SIGUSR1); }
    // Goes to the same process as TakeOut. Both return once the signal is sent, so the card's move
    // has to be awaited through the reader's events.
    void PutBack() { Signal(SIGUSR2); }

private:
    void Signal(int number)
    {
        // The guard matters: kill with pid -1 would signal every process this user may signal.
        if (fPid > 0)
            kill(fPid, number);
    }

    pid_t fPid = -1;
};

// Passes every call on to the daemon and records the thread that made it.
class RecordingService : public pcsc::Service {
public:
    pcsc::Service& real = pcsc::GetSystemService();
// Expands to the whole body of an override. The call is noted before it is passed on, so one that
// blocks, like GetStatusChange, is on record while it still waits. The noted text is the method's
// name, which tests compare literally.
#define FORWARD(name, ...)                                                                                            \
    {                                                                                                                 \
        Note(#name);                                                                                                  \
        return real.name(__VA_ARGS__);                                                                                \
    }
    pcsc::Result EstablishContext(uint32_t scope, pcsc::Context* context) override
        FORWARD(EstablishContext, scope, context)
    pcsc::Result ReleaseContext(pcsc::Context context) override FORWARD(ReleaseContext, context)
    pcsc::Result ListReaders(pcsc::Context context, char* names, unsigned long* size) override
        FORWARD(ListReaders, context, names, size)
    pcsc::Result Connect(pcsc::Context context, const char* reader, uint32_t share, uint32_t protocols,
                         pcsc::Handle* handle, uint32_t* active) override
        FORWARD(Connect, context, reader, share, protocols, handle, active)
    pcsc::Result Reconnect(pcsc::Handle handle, uint32_t share, uint32_t protocols, uint32_t init,
                           uint32_t* active) override FORWARD(Reconnect, handle, share, protocols, init, active)
    pcsc::Result Disconnect(pcsc::Handle handle, uint32_t disposition) override
        FORWARD(Disconnect, handle, disposition)
    pcsc::Result Status(pcsc::Handle handle, char* name, unsigned long* nameLength, uint32_t* state,
                        uint32_t* protocol, uint8_t* atr, unsigned long* atrLength) override
        FORWARD(Status, handle, name, nameLength, state, protocol, atr, atrLength)
    pcsc::Result Transmit(pcsc::Handle handle, uint32_t protocol, const uint8_t* send, unsigned long sendLength,
                          uint8_t* receive, unsigned long* receiveLength) override
        FORWARD(Transmit, handle, protocol, send, sendLength, receive, receiveLength)
    pcsc::Result Control(pcsc::Handle handle, uint32_t code, const uint8_t* input, unsigned long inputLength,
                         uint8_t* output, unsigned long outputSize, unsigned long* returned) override
        FORWARD(Control, handle, code, input, inputLength, output, outputSize, returned)
    pcsc::Result GetAttrib(pcsc::Handle handle, uint32_t attribute, uint8_t* buffer, unsigned long* length) override
        FORWARD(GetAttrib, handle, attribute, buffer, length)
    pcsc::Result GetStatusChange(pcsc::Context context, uint32_t timeoutMs, pcsc::ReaderState* states,
                                 uint32_t count) override FORWARD(GetStatusChange, context, timeoutMs, states, count)
    pcsc::Result Cancel(pcsc::Context context) override FORWARD(Cancel, context)
#undef FORWARD

    std::vector<std::pair<std::string, std::string>> CallsAndThreads()
    {
        // The copy is made under the lock, so the caller can walk through it while other threads
        // go on adding calls.
        std::lock_guard lock(fMutex);
        return fCalls;
    }

private:
    void Note(const char* name)
    {
        // Linux thread names take at most 16 bytes with the terminator, so 32 are enough. The
        // zeroed buffer gives an empty name should the query fail.
        char threadName[32] = {};
        pthread_getname_np(pthread_self(), threadName, sizeof threadName);
        std::lock_guard lock(fMutex);
        fCalls.emplace_back(name, threadName);
    }
    std::mutex fMutex;
    // Method name and thread name, in the order in which the calls were noted.
    std::vector<std::pair<std::string, std::string>> fCalls;
};
