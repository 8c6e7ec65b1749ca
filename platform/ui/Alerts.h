// Standard alerts, the alert parameter texts and the beep. No Qt type shows
// here: the alert is shown by Alerts.cpp on a QMessageBox, and the key filter
// sees it only through AlertDialog.
//
// Texts are Mac Roman bytes, as the resources hold them.
#pragma once

#include <cstdint>
#include <string>

class QObject;

namespace ui {

using OSErr = int16_t;

// A window of the application; nil means none.
struct Window;
using WindowRef = Window*;

enum AlertKind : int16_t { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };

// What a key filter may do with the alert it watches. Items are the buttons:
// 1 the default, 2 the cancel and 3 the other button.
class AlertDialog {
public:
    virtual ~AlertDialog() = default;
    // The title of button `item`; false when the alert has no such button.
    virtual bool ItemTitle(int16_t item, std::string& title) const = 0;
    // The default button's item; 0 when there is none.
    virtual int16_t DefaultItem() const = 0;
    // Shows button `item` pressed for 5 ticks, then normal for 5 ticks,
    // letting the application run meanwhile.
    virtual void FlashItem(int16_t item) = 0;
    // Keeps the alert's window on the screen (after it was activated).
    virtual void KeepOnScreen() = 0;
};

struct AlertEvent {
    enum class Kind { KeyDown, Activate } kind = Kind::KeyDown;
    // How the script classifies the character byte; Mac Roman has single
    // bytes only.
    enum class ByteClass { Single, First, Middle, Last } byteClass = ByteClass::Single;
    uint8_t charCode = 0;  // Mac Roman; 3 Enter, 13 Return, 27 Escape
    bool command = false;  // the command modifier (Control here)
};

// Answers true when it handled the event; then `itemHit` ends the alert.
using AlertFilterProc = bool (*)(AlertDialog& dialog, const AlertEvent& event, int16_t& itemHit);

struct AlertParams {
    bool movable = false;
    bool helpButton = false;
    AlertFilterProc filter = nullptr;
    std::string defaultText; // empty: "OK"
    std::string cancelText;  // empty: no cancel button
    std::string otherText;   // empty: no other button
    int16_t defaultButton = 1;
    int16_t cancelButton = 0;
    // On this window when given, otherwise centred on the screen of the
    // active window (the primary screen when there is none).
    WindowRef parent = nullptr;
};

// Makes the application object once (Fusion style, DejaVu Sans) when none is
// there; the program passes its arguments, tests none.
void InitApplication(int argc = 0, char** argv = nullptr);
bool HasApplication();
// Whether Qt is delivering an event now (to any object): what is released
// then may still be inside one of its own handlers.
bool IsDeliveringEvent();
// Deletes the object now, or once Qt's delivery of the current event
// returned when one is under way.
void DeleteAfterDelivery(QObject* object);

// Shows the alert modally and waits for a button; `itemHit` is its item.
// A parent window that is collapsed is expanded first; one that is neither
// active nor a sheet is brought to the front. Answers 0, or -50 (nothing
// shown) when there is no application object or the texts cannot be
// decoded.
OSErr StandardAlert(AlertKind kind, const std::string& message, const std::string& explanation,
                    const AlertParams& params, int16_t& itemHit);

// The four alert parameter texts ("^0" to "^3") of the system.
void ParamText(const std::string& p0, const std::string& p1, const std::string& p2, const std::string& p3);
const std::string& GetParamText(int index);
// The stage counter of repeated alerts, back to the first stage.
void ResetAlertStage();
int16_t GetAlertStage();

void HideHelpTag();

// The system beep; `duration` in ticks.
void SysBeep(int16_t duration);
// Test hook: called at every beep with its duration (nil switches it off).
void SetBeepObserverForTesting(void (*observer)(int16_t duration));

} // namespace ui
