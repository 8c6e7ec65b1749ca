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
#include <vector>

#include "CHBCIJob.h"
#include "HBCIHostRecords.h"
#include "UHBCIJob.h"
#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"
#include "CHBCIUPDStore.h"
#include "TemplateList_AC.h"

// HBCIGetBankDataCentre found no code for the bank.
inline constexpr int32_t kHBCIErrNoBankDataCentre = -32511;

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

// The data-centre code of a bank from the address book of bank servers:
// 0 with the code in `dataCentre` when the book names one for the bank;
// -32511 (dataCentre 0) when it does not know the bank or names no code.
int32_t HBCIGetBankDataCentre(int32_t countryCode, const unsigned char* bankCode, int32_t& dataCentre);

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

CHBCIErstschluesselanforderungJob* NewErstschluesselanforderungJob(TemplateAutoList_AC<CHBCIJob>& list,
                                                                   int32_t hbciVersion, int32_t countryCode,
                                                                   const CKreditinstitutsCode& bankCode,
                                                                   const CStr255_AC& bankAddress, uint16_t procedure);

// ---------------------------------------------------------------------------
// Parameter data: queries of the stored BPD and UPD.

// The rating of a UPD account by the jobs it allows (HKCCS 13 down to
// HKSAL 3); without any of them 2, 0 or 1 by the UPD's usage.
int32_t RateUPDAccountByJobs(const CHBCIUPDKontoDaten& konto, const CHBCIUPDDaten& daten);

extern "C" {
int32_t HBCIBPDSupportsVersion(int32_t countryCode, const unsigned char* bankCode, int32_t hbciVersion,
                               bool* supported);
int32_t HBCIBPDSupportsJob(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* jobCode);
// `flag` goes in as the permission to allow jobs the UPD leave open and
// comes out true when the answer did not rest on an allowed-job entry.
int32_t HBCIUPDIsJobAllowed(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, int32_t accountCountryCode,
                            const unsigned char* accountBankCode, const unsigned char* kontonummer,
                            const unsigned char* unterkontomerkmal, const unsigned char* currency,
                            const unsigned char* jobCode, bool* flag, HBCIKontoLimitRecord* limit);
int32_t HBCIUPDGetAccountCount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                               const unsigned char* userID, int16_t* count);
int32_t HBCIUPDGetAccount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                          const unsigned char* userID, int16_t index, HBCIUPDKontoRecord* record);
int32_t HBCIUPDFindAccount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* userID, int32_t accountCountryCode,
                           const unsigned char* accountBankCode, const unsigned char* kontonummer,
                           const unsigned char* unterkontomerkmal, const unsigned char* currency, int32_t kontoart,
                           int16_t* index);
int32_t HBCIUPDGetAccountJob(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                             const unsigned char* userID, int16_t accountIndex, int16_t jobIndex,
                             HBCIErlaubterVorfallRecord* record);
int32_t HBCIUPDGetAccountJobByCode(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int16_t accountIndex, const unsigned char* jobCode,
                                   HBCIErlaubterVorfallRecord* record);
int32_t HBCIBPDGetText(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode, char* buffer,
                       int32_t length, int32_t* size);
int32_t HBCIUPDGetText(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                       const unsigned char* userID, char* buffer, int32_t length, int32_t* size);
int32_t HBCIBPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode);
int32_t HBCIUPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                      const unsigned char* userID);
}

// ---------------------------------------------------------------------------
// Media and bank keys.

// What the kernel asks of key-file media, which belong to the media layer
// (the application installs that layer's operations). Each answers 0 or a
// code: 100 when the medium is not of the kind the operation needs.
struct HBCIKernelKeyFileHooks {
    // An RDH medium's new password.
    int32_t (*setPassword)(CHBCIInternSicherheitsMedium& medium, const CSecureStr255_AC& password) = nullptr;
    // A new key file at `location` (`proposed`: the location is a name to
    // propose to the user); the medium must be a key-file medium.
    int32_t (*createKeyFile)(CHBCIInternSicherheitsMedium& medium, const CSecureStr255_AC& password,
                             const char* location, bool proposed) = nullptr;
    // The key file's password, asked with caching on and forgotten again
    // afterwards; -32502 when the medium is no key file.
    int32_t (*getCachedPassword)(CHBCIInternSicherheitsMedium& medium, CSecureStr255_AC& password) = nullptr;
    // Stops (or resumes) writing the key file; while stopped the medium
    // counts as accessible. Used while a replaced medium's key is locked.
    int32_t (*setWritesSuppressed)(CHBCIInternSicherheitsMedium& medium, bool suppressed) = nullptr;
};
void SetHBCIKernelKeyFileHooks(const HBCIKernelKeyFileHooks& hooks);

// The hosts whose bank address makes the first key request start with an
// anonymous dialog; none at first.
void SetHBCIAnonymousFirstKeyHosts(std::vector<std::string> hosts);

extern "C" {
int32_t HBCIMediumAliasExists(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure);
int32_t HBCIMediumAliasDelete(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure);
int32_t HBCIMediumDelete(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                         int16_t procedure);
int32_t HBCIMediumClose(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                        int16_t procedure);
// The password buffer is zeroed afterwards unless the kernel is not open.
int32_t HBCIMediumChangePassword(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int16_t procedure, unsigned char* newPassword);
int32_t HBCIMediumCheckBankKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure);
int32_t HBCIMediumCreateKeyFile(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure, unsigned char* password, int16_t rdhVersion, const char* location,
                                bool proposed);
int32_t HBCIMediumAssertReady(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure);
int32_t HBCIMediumGetCachedPassword(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                    int16_t procedure, unsigned char* password);
int32_t HBCIMediumImportBankKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int16_t procedure);
int32_t HBCIRequestBankKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            const unsigned char* bankAddress);
int32_t HBCIMediumPrintIniLetter(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                 const unsigned char* userID, int16_t procedure, void* unused);
int32_t HBCIMediumVerifyBankKeyHash(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int16_t procedure, void* unused);
}

// ---------------------------------------------------------------------------
// Synchronisation and refreshing of the parameter data.

// The follow-up requests after a synchronisation, which belong to the
// PIN/TAN and account-information layers (installed by the application);
// their results are not evaluated. Missing ones are skipped.
struct HBCIKernelFollowUpHooks {
    // Requests the access's TAN media list in a run of its own (mode 1).
    int32_t (*fetchTANMedia)(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                             const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                             const unsigned char* bankAddress, int16_t mode, int32_t* count) = nullptr;
    // Requests and stores the access's SEPA account connections.
    int32_t (*requestSepaKontoverbindungen)(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                            const unsigned char* userID, const unsigned char* kundenID,
                                            int16_t procedure, const unsigned char* bankAddress) = nullptr;
    // A SECCOS card's follow-up after a successful synchronisation; 100 when
    // the medium is no SECCOS card.
    int32_t (*seccosAfterSynchronisation)(CHBCIInternSicherheitsMedium& medium) = nullptr;
};
void SetHBCIKernelFollowUpHooks(const HBCIKernelFollowUpHooks& hooks);
const HBCIKernelFollowUpHooks& GetHBCIKernelFollowUpHooks();

extern "C" {
int32_t HBCISynchronize(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                        const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                        const unsigned char* bankAddress, bool forgetUPD);
int32_t HBCIFetchBPDAnonymous(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                              int16_t procedure, bool keepBPD, bool* bpdChanged, const unsigned char* bankAddress);
int32_t HBCIUpdateBPDAndUPD(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            bool keepBPD, bool* bpdChanged, bool keepUPD, bool* updChanged,
                            const unsigned char* bankAddress);
int32_t HBCIKernelDetectHBCIVersion(int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* bankAddress, int16_t procedure, int32_t* hbciVersion);
}

// ---------------------------------------------------------------------------
// Customer keys and signature-id synchronisation.

// What the kernel asks of a DDV card: raise its sequence counter by `delta`
// and answer the new counter as text (above 65535 it fails with -32522).
// The card layer's DDV medium provides it.
class CHBCIDDVSequenceCounter {
public:
    virtual ~CHBCIDDVSequenceCounter() = default;
    virtual CStr255_AC NextSequenceCounter(int32_t delta) = 0;
};

// The deltas the counter search tries, in order.
inline constexpr int32_t kDDVSequenceCounterDeltas[] = {1, 100, 200, 400, 800, 1600, 3200};

// What the kernel asks of an RDH chip card before a key change: the card's
// type (5: a card whose keys cannot be changed). The card layer's RDH card
// medium provides it; a medium without it counts as changeable.
class CHBCIRDHCardType {
public:
    virtual ~CHBCIRDHCardType() = default;
    virtual int16_t GetCardType() = 0;
};

// No lock date and no lock time.
inline constexpr int32_t kNullDMYLong = 0;
inline constexpr int32_t kNullTimeLong = -1;

// The kinds of a key lock: compromised, medium lost, other, and the lock of
// a medium that is being replaced (sent unsigned, naming key 999).
enum class HBCISperrArt : int16_t { kKompromittiert = 1, kVerloren = 2, kSonstiges = 3, kMediumWechsel = 4 };
// The medium-change state (GetRDHVersion) of the medium that stands for an
// access while a medium changer replaces its medium.
inline constexpr int16_t kMediumBeingReplaced = 2;
// The lock reason HKSSP carries for a kind; null for kinds without one.
const char* HBCISperrgrundForArt(int16_t kind);

// What the bank's answer to a first sending of the customer's keys says
// about the INI letter.
struct HBCIErstSchluesselAntwort {
    bool has3310 = false;       // the bank needs an INI letter
    bool has3320 = false;       // the bank needs none
    bool hasZertifikat = false; // the signature key went out with a certificate
    bool has20 = false;         // the bank took the signature key (0020 for it)
};
struct HBCIIniBriefEntscheidung {
    bool noetig = true;
    bool schluesselAenderungAbschliessen = false; // FinishSchluesselAenderung
};
// The INI-letter decision after a first sending; `profileVersion` is the
// medium's key-management profile version.
HBCIIniBriefEntscheidung HBCIDecideIniBrief(int32_t hbciVersion, int16_t procedure, int32_t profileVersion,
                                           bool encryptionOnly, const HBCIErstSchluesselAntwort& antwort);
// Whether a message went out but its answer was never read, so that the
// bank may have taken what it carried (keys must then stay on the medium).
bool HBCIIsOutcomeUnknown(const CHBCINachricht& message);

// The key lock on the job list `list`; `namingMedium` (or null for the
// access's medium) names the procedure and the key to lock.
int32_t LockUserKeys(TemplateAutoList_AC<CHBCIJob>& list, int32_t hbciVersion, int32_t countryCode,
                     const CKreditinstitutsCode& bankCode, const CStr255_AC& userID, const CStr255_AC& kundenID,
                     int16_t procedure, int16_t kind, int32_t date, int32_t time, const CStr255_AC& bankAddress,
                     CHBCIInternSicherheitsMedium* namingMedium);

extern "C" {
int32_t HBCIMediumGenerateUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int16_t procedure, bool bothKeys);
int32_t HBCIMediumResetUserKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure);
// `iniLetterNeeded` is true unless the bank's answer says otherwise.
int32_t HBCISendUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                         const unsigned char* bankAddress, bool encryptionOnly, bool* iniLetterNeeded);
int32_t HBCIChangeUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                           bool changeSignatureKey, bool changeEncryptionKey, const unsigned char* bankAddress);
// `date` and `time` packed as DMYLong and TimeLong; kNullDMYLong and
// kNullTimeLong for none.
int32_t HBCILockUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, const unsigned char* kundenID, int16_t procedure, int16_t kind,
                         int32_t date, int32_t time, const unsigned char* bankAddress);
int32_t HBCITestUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                         const unsigned char* bankAddress);
int32_t HBCISynchronizeSignatureId(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                                   const unsigned char* bankAddress);
}
