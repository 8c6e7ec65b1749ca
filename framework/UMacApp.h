// The framework's start-up and small shared services: InitUMacApp (system
// check, class registry, view types, default objects and tables), the
// Apple-event table ('aedt') with its one dispatcher, the system-command
// table ('CMDT'), the clipboard by four-character flavour, event records
// from toolbox events, and the title markers of windows and documents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UEvtHandler.h"
#include "UToolboxUtilities.h"
#include "resources/MemoryManager.h"
#include "ui/AppleEvents.h"
#include "ui/Events.h"

struct HICommandEntry {
    uint32_t systemCommand;
    int32_t command;
};

extern std::vector<HICommandEntry> gHICommandTable;
extern bool gInAppleEvent;
extern bool gClipboardHasData;
extern uint32_t gLastClipboardFlavor;
extern int16_t gUntitledCount;
extern int16_t gClickCount;
extern uint32_t gLastClickTime;
extern VRect gStdResizeLimits;
extern TextStyle gSystemTextStyle;
extern TextStyle gApplicationTextStyle;
extern int16_t gMenuBarIDs[3];

void InitUMacApp(int16_t masterPointerBlocks);
void RegisterFrameworkClasses();
[[noreturn]] void ReportStartupFailure(int32_t error, int32_t message);
void TerminateFramework();

inline constexpr int16_t kMaxViewTypes = 32;
void RegisterViewType(std::string_view className, uint32_t viewType);
TMAObject* NewObjectFromViewType(uint32_t viewType);
int16_t ViewTypeCount();

void InstallAppleEventHandlers();
void InstallHICommandTable();
ae::OSErr AppleEventDispatcher(const ae::AppleEvent& event, ae::AppleEvent& reply, intptr_t refcon);
void ShowAppleEventError(const ae::AppleEvent& event, ae::AppleEvent& reply, int32_t error, int32_t message);
int32_t InteractWithUser(bool interact);

// How the application object takes part (installed by it): its handling
// of an Apple event with its message number, and how it shows an error.
struct AppleEventHooks {
    void (*handleAppleEvent)(const ae::AppleEvent& event, ae::AppleEvent& reply, int32_t message) = nullptr;
    void (*showError)(int32_t error, int32_t message) = nullptr;
};
void SetAppleEventHooks(const AppleEventHooks& hooks);

// Clipboard by flavour.
std::string FlavorToUTI(uint32_t flavor);
std::string FlavorToMimeType(uint32_t flavor);
int32_t PutClipboardData(uint32_t flavor, mm::Handle data, bool clearFirst);
int32_t GetClipboardData(uint32_t flavor, mm::Handle destination);
bool ClipboardHasFlavor(uint32_t flavor);
void CheckClipboardFlavor(uint32_t flavor);
void ResetClipboardCache();

// Title markers and text search.
int16_t FindPatternPos(std::string_view pattern, std::string_view text);
bool FindTitleMarkers(std::string& text, int16_t& start, int16_t& keep);
bool ReplaceMarkedText(std::string& text, std::string_view replacement, int16_t start, int16_t keep);

// Event records.
bool MouseEventToEventRecord(const ui::EventRef& event, EventInfo& info);
bool KeyEventToEventRecord(const ui::EventRef& event, EventInfo& info);
void InitEventInfo(EventInfo& info);
void MergeHandledState(int16_t& state, bool handled, bool final);
