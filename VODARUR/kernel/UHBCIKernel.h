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
#include "HBCIHostRecords.h"
#include "UHBCIJob.h"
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
enum class HBCIKernelStoreSlot { kUPD, kSchluesselAlias, kLaenderTabelle, kCount };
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

// ---------------------------------------------------------------------------
// Jobs: create, give a bank access, queue, execute and read results back.

class CHBCINachricht;
class CHBCISammlerAuftrag;
class CHBCIInternSicherheitsMedium;

// Whether a chip-card medium is of the card class its procedure code names
// and whether its card can be reached now; the card layer installs it.
// Answers -1 when the medium is not of that class, else 0 or 1.
using HBCISmartCardAccessProbe = int (*)(CHBCIInternSicherheitsMedium& medium);
HBCISmartCardAccessProbe SetHBCISmartCardAccessProbe(HBCISmartCardAccessProbe probe);

// The kernel's own callers.
CHBCIAuftragsJob* NewAuftragsJobInList(TemplateAutoList_AC<CHBCIJob>& list, int32_t hbciVersion,
                                       const CStr255_AC& bankAddress);
CHBCIAnonymJob* NewAnonymJobInList(TemplateAutoList_AC<CHBCIJob>& list, int32_t hbciVersion, int32_t countryCode,
                                   const CKreditinstitutsCode& bankCode, const CStr255_AC& bankAddress,
                                   uint16_t procedure);
void AddJobToList(TemplateAutoList_AC<CHBCIJob>& list, CHBCIJob* job);
void QueueJobInKernel(KernelState& state, CHBCIJob* job);
CHBCIJob* FindJobByRefCon(KernelState& state, void* refCon, bool isExtern);
// Prepares and runs a job that is in no list of the kernel.
void RunSingleJob(KernelState& state, CHBCIJob* job);
// Reorders the queued list by medium (file media, PIN/TAN, cards, ...) and
// answers whether the jobs can share one controller run.
bool CanRunJobsTogether(KernelState& state);

extern "C" {
CHBCIJob* HBCIJobCreate(int32_t hbciVersion, const unsigned char* bankAddress);
int32_t HBCIJobAddUser(CHBCIJob* job, int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                       const unsigned char* kundenID, int16_t procedure, bool asSigner);
int32_t HBCIJobQueue(CHBCIJob* job);
void HBCIJobDelete(CHBCIJob* job);
CHBCIJob* HBCIKernelFindJobByRefCon(int32_t refCon);
int32_t HBCIKernelExecute(int16_t mode);
int32_t HBCIKernelGetOrderResult(int32_t refCon, int16_t* status, unsigned char* text);
int32_t HBCIJobGetOrderResult(CHBCIJob* job, int32_t refCon, int16_t* status, unsigned char* text);
int32_t HBCISammlerGetInfo(CHBCISammlerAuftrag* sammler, int32_t* count, unsigned char* text);
int32_t HBCISammlerGetItem(CHBCISammlerAuftrag* sammler, int32_t index, int32_t* refCon, int16_t* status,
                           unsigned char* text);
int32_t HBCIMessageGetText(CHBCINachricht* message, char* buffer, int32_t length, int32_t* size);
int32_t HBCIMessageGetOrderRecords(CHBCINachricht* message, int32_t* count, int32_t maximum,
                                   TKontoverbindungRec* records);
int32_t HBCIGetBankAddress(int32_t countryCode, const unsigned char* bankCode, int16_t procedure,
                           unsigned char* address);
int32_t HBCIGetBankDataCentre(int32_t countryCode, const unsigned char* bankCode, int32_t* number);
}
