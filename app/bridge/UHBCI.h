// The application side of the banking kernel's lifetime: the kernel's
// folders below the program's version folder, the session opened with the
// application's one callback procedure, and KernelCallback, through which
// the kernel asks the program for anything and tells it anything.
//
// The program's start, in this order:
// 1. AddZentavoBridgeKernelHooks on the composition of ComposeZentavoKernel,
//    then StartZentavoKernel with it;
// 2. InitUHBCI, after the other units' initialisations: finds and makes
//    the folders, migrates an earlier version's data, makes the output
//    handler; problems are shown as alerts and leave gHBCIReady false;
// 3. OpenUHBCISession when a database with bank accesses is opened;
// 4. CloseUHBCI when the program quits, then StopZentavoKernel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "HBCICallbackRecord.h"

struct ZentavoKernelComposition;
class CHBCISammlerAuftrag;

// The kernel is open and usable; read by everything that offers online
// functions.
extern bool gHBCIReady;

// The kernel's folders as InitUHBCI found them (empty when not found).
struct HBCIKernelFolders {
    std::string dataFolder;
    std::string sharedFolder;
    std::string protocolFolder;
    bool protocolOn = false;
};
const HBCIKernelFolders& GetHBCIKernelFolders();

// The resources of the start.
inline constexpr int16_t kHBCIFolderName = 3100;         // 'STR ': the kernel's folder
inline constexpr int16_t kHBCIProtocolFolderName = 3101; // 'STR ': its protocol folder
inline constexpr int16_t kHBCIMigratedItemName = 3111;   // 'STR ': what an update takes over
inline constexpr int16_t kAlertHBCIFolderNotWritable = 3101;
inline constexpr int16_t kAlertHBCIFolderWasAlias = 3102;
inline constexpr int16_t kAlertHBCIFolderFailed = 3103;
inline constexpr int16_t kAlertHBCISharedFolderMissing = 3104;
inline constexpr int16_t kAlertHBCIKernelOutdated = 3105;

// Where the start looks: the product folder (earlier versions beside the
// version folder), the version folder, the program's installed data folder
// and the statement retrieval's protocol folder.
struct HBCIStartPlaces {
    std::string productFolder;
    std::string versionFolder;
    std::string installedFolder;
    std::string retrievalProtocolFolder;
    // The program's version; its first three characters name it to banks.
    std::string programVersion;
};
HBCIStartPlaces StandardHBCIStartPlaces(std::string programVersion);
// The program's version as InitUHBCI was given it (the INI letter names it).
const std::string& HBCIProgramVersion();

// Shows a start alert with the folder name and the error number (^0, ^1);
// kind 0 is the application's error alert for a code.
using HBCIStartAlert = std::function<void(int16_t alert, const std::string& folder, int32_t error)>;
void ShowHBCIStartAlert(int16_t alert, const std::string& folder, int32_t error);

// Never raises.
void InitUHBCI(std::string programVersion);
void InitUHBCIWith(const HBCIStartPlaces& places, const HBCIStartAlert& alert = ShowHBCIStartAlert);
// Opens the kernel's session with KernelCallback and the folders; once per
// start. Answers the mapped code (0 also when it is open already, -1 when
// InitUHBCI did not succeed); a failure clears gHBCIReady and is shown.
int32_t OpenUHBCISession(const HBCIStartAlert& alert = ShowHBCIStartAlert);
bool IsUHBCISessionOpen();
// The hook of the database's open path: opens the session when the current
// database holds bank accesses (file 42) and InitUHBCI succeeded. Never
// raises; a failure is shown as OpenUHBCISession shows it.
void OpenUHBCISessionForDatabase();
// Closes the kernel and frees the output handler.
void CloseUHBCI();

// 0 does nothing; any other kernel code raises the mapped failure.
void FailHBCIError(int32_t result);
// An application code to a kernel code: -32766..-32500 stand as they are.
int32_t HostErrorToHBCIError(int32_t code);

// The application's callback procedure. Runs on the main thread; answers
// through the record's result.
void KernelCallback(HBCICallbackRecord* record);
// How deep KernelCallback is nested now (0 outside it).
int32_t KernelCallbackDepth();
// While KernelCallback hands on a collective order's status report: the
// collective order the report with that order id is about, the handle the
// kernel's collective-order readers take. Null for any other id and outside
// the report.
CHBCISammlerAuftrag* ReportedCollectiveOrder(int32_t orderID);

// Adds the application's hooks to the kernel's composition: the callback
// procedure, the security media, the answers to the statement objects'
// callbacks, the key-alias list as a stored file and the SEPA text filter.
void AddZentavoBridgeKernelHooks(ZentavoKernelComposition& composition);
