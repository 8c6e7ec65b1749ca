// The framing part of the kernel's callable interface: the one-time
// initialisation, opening the kernel session with the application's callback
// procedure, product and folders, closing it, the reset between two runs,
// the busy query, the mapping of kernel codes to the application's codes and
// the error texts.
//
// Every entry runs on the application's main thread and answers an integer:
// 0, -32516 while the kernel is not open (where the entry needs it), the
// code of a kernel failure, a failure of the cryptographic library mapped to
// its code (initialise and open), or -32000 for anything else. Nothing is
// thrown out of an entry.
//
// Stores, the media registry, card readers and statement factories of the
// layers above are reached through the small interfaces below; one that no
// layer has installed is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "CHBCIJob.h"
#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"
#include "TemplateList_AC.h"

// The kernel's one session record; null while the kernel is not open.
struct KernelState {
    TemplateAutoList_AC<CHBCIJob> createdJobs; // made, not yet queued; owned
    TemplateAutoList_AC<CHBCIJob> queuedJobs;  // the execution list; owned
    CStr255_AC productName;
    CStr255_AC productVersion;
    bool ready = true; // false from an execution's start to the next reset
};
KernelState* GetKernelState();

// A stored file of a layer above: named by the kernel at open, loaded then,
// written by the kernel's flush when changed.
class CHBCIKernelStore {
public:
    virtual ~CHBCIKernelStore() = default;
    virtual void SetFilePath(const std::string& path) = 0;
    // Reports its own read failures to the user and answers their code.
    virtual int32_t Load() = 0;
    virtual bool IsChanged() const = 0;
    virtual int32_t Save() = 0;
};

// The stores of the layers above, in the order the kernel loads them after
// the bank parameter data.
enum class HBCIKernelStoreSlot { kUPD, kSchluesselAlias, kCount };
// Installs a store (not owned; null removes it) and answers the one replaced.
CHBCIKernelStore* SetHBCIKernelStore(HBCIKernelStoreSlot slot, CHBCIKernelStore* store);

// The media layer's and the card layer's part of closing media and the kernel.
struct HBCIKernelMediaHooks {
    // Makes every open medium that is not a chip-card medium forget its PIN
    // or password and empties the registry; true when a medium asked for
    // the eject alert.
    bool (*closeSecurityMedia)() = nullptr;
    void (*endCardSessions)() = nullptr;
    void (*stopReaders)() = nullptr;
    void (*shutdownCardReaders)() = nullptr;
};
void SetHBCIKernelMediaHooks(const HBCIKernelMediaHooks& hooks);

// Registers the statement parsers' factories (the statements layer installs
// it); HBCIRegisterSWIFTFactories runs it once.
using HBCISWIFTFactoryRegistrar = void (*)();
void SetHBCISWIFTFactoryRegistrar(HBCISWIFTFactoryRegistrar registrar);

// The element read buffer's size: 66 KiB, allocated once.
inline constexpr uint32_t kHBCIElementReadBufferSize = 67584;

extern "C" {
int32_t HBCIKernelInitialize();
// The reserved argument carries nothing.
int32_t HBCIKernelOpen(HBCICallbackProc callback, const unsigned char* productName,
                       const unsigned char* productVersion, const char* dataFolder, const char* sharedDataFolder,
                       void* reserved, const char* protocolFolder, bool protocolOn);
void HBCIKernelClose();
int32_t HBCIKernelIsBusy();
int32_t HBCIKernelReset(bool closeMedia);
int32_t HBCIKernelMapError(int32_t code);
int32_t HBCIKernelUnmapError(int32_t status);
void HBCIRegisterSWIFTFactories();
// "???" unless the code has a text; a null destination receives nothing.
void GetKernelErrorText(int32_t code, unsigned char* text);
}

// Whether a successful initialisation happened (never cleared by close).
bool IsHBCIKernelInitialized();
// Whether protocolling was switched on at open.
bool IsHBCIKernelProtocolOn();
// The execution list: the run that starts clears ready (the job entries).
void SetKernelStateBusy();
