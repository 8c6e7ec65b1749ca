// Failures of the application layer, the checks that raise them, error texts
// from the 'errs' tables, and the alerts built from 'SAlr' templates.
//
// A failure is a TMAException carrying an error code and a message number
// (list × 65536 + item). Code that catches one reads both; any other
// exception counts as error 11 with message 0 (CaughtFailure).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "resources/MemoryManager.h"
#include "ui/Alerts.h"

struct TMAException {
    int32_t error;
    int32_t message;
};

// The failure behind a caught exception: the TMAException itself, or error
// 11 with message 0 for anything else.
TMAException CaughtFailure(std::exception_ptr caught);

[[noreturn]] void Failure(int32_t error, int32_t message);
[[noreturn]] void FailureWithDefaultMessage(int32_t error, int32_t message, int32_t defaultMessage);

void FailNil(const void* object);
void FailNilHandle(mm::Handle handle);
void FailNilPtr(const void* pointer);
void FailNilResource(mm::Handle resource);
void FailOSErr(int32_t status);
void FailOSErrExceptFileNotFound(int32_t status);
void FailResError();
void FailMemError();

int32_t MakeMessageNumber(int16_t item, int16_t list);
int32_t ClampToShortError(int32_t status);

// The last-chance error alert; never lets a failure escape.
void ErrorAlert(int32_t error, int32_t message);
bool GetErrorText(int32_t error, int16_t tableId, std::string& text, bool withNumber);
bool FindErrorString(int32_t error, int16_t resourceId, std::string& text);

struct SAlrTemplate {
    int16_t kind = 0;
    bool movable = false;
    bool helpButton = false;
    int16_t defaultButton = 0;
    int16_t cancelButton = 0;
    std::string defaultTitle, cancelTitle, otherTitle, message, explanation;
};

int16_t ShowAlert(int16_t alertId, ui::WindowRef window, ui::AlertFilterProc filter, const std::string& p0,
                  const std::string& p1, const std::string& p2, const std::string& p3);
int16_t ShowAlertWithParamText(int16_t alertId, ui::WindowRef window, ui::AlertFilterProc filter);
int16_t StdAlert(int16_t alertId, ui::WindowRef window);
int16_t ShowAlertWithStrings(int16_t alertId, ui::WindowRef window, const std::string& p0, const std::string& p1,
                             const std::string& p2, const std::string& p3);
void ReadAlertTemplate(int16_t alertId, SAlrTemplate& alert);
int16_t RunStandardAlert(const SAlrTemplate& alert, ui::WindowRef window, ui::AlertFilterProc filter,
                         const std::string& p0, const std::string& p1, const std::string& p2, const std::string& p3);
void ReplaceSubstring(std::string& text, std::string_view pattern, std::string_view replacement);

void AppBeep();
void DebugMessage(std::string_view text);
bool AlertKeyFilter(ui::AlertDialog& dialog, const ui::AlertEvent& event, int16_t& itemHit);

// The filter of alerts shown without one; none until the application
// installs AlertKeyFilter.
void SetDefaultAlertFilter(ui::AlertFilterProc filter);
ui::AlertFilterProc GetDefaultAlertFilter();

// The menu text of a command number, as the error alert names the command.
// Until the menus are built the text is empty; they install the real source.
using CommandTextSource = std::string (*)(int16_t command);
void SetCommandTextSource(CommandTextSource source);
void GetCommandText(int16_t command, std::string& text);

// The beep of the application object; nil while there is none.
using ApplicationBeep = void (*)(int16_t duration);
void SetApplicationBeep(ApplicationBeep beep);

extern std::string gExtraAlertText;
extern int32_t gHandlerNesting;
