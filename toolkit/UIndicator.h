// Progress windows. TIndicator is the progress bar of such a window;
// TIndicatorEvtHandler belongs to a long operation on the main thread: it
// opens the window from 'view' 1040 (with a cancel button) or 1041,
// moves the bar at most once per update interval (the ends of the range
// always), and lets the application dispatch one pending event at each
// visible update, which is how the window draws and how its cancel button
// is heard while the operation keeps the main thread busy.
#pragma once

#include <cstdint>
#include <string>

#include "UControl.h"
#include "UEvtHandler.h"

class TDialogView;
class TWindow;

inline constexpr int16_t kProgressWindowWithCancel = 1040;
inline constexpr int16_t kProgressWindow = 1041;

class TIndicator : public TCtlMgr {
    MA_DECLARE_CLASS(TIndicator)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int16_t GetControlSize(int32_t height) override;

    // 16 and more large, 12 to 15 normal, 10 and 11 small, below mini.
    virtual int16_t ControlSizeForHeight(int32_t height);
    virtual void InitIndicatorControl(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                      int16_t vDeterminer, int32_t value, int32_t minimum, int32_t maximum);
    virtual void StepForward(bool redraw);
    virtual void StepBack(bool redraw);
    // An amount below 1 changes nothing; the value never passes the end.
    virtual void Increment(int32_t amount, bool redraw);
    virtual void Decrement(int32_t amount, bool redraw);
    virtual void SetIndeterminate(bool indeterminate);
};

class TIndicatorEvtHandler : public TEvtHandler {
    MA_DECLARE_CLASS(TIndicatorEvtHandler)
public:
    // Closes the window (freeing it with its views) before the handler goes.
    void Free() override;

    // Builds the window hidden; -108 when it lacks 'DLOG' or 'INDI'.
    virtual void InitIndicator(TEvtHandler* nextHandler, bool withCancel, int32_t updateInterval);
    virtual TWindow* OpenProgressWindow(bool withCancel);
    virtual void ShowProgressWindow();
    // Texts are Mac Roman, at most 255 bytes.
    virtual void SetMessage(const std::string& text, bool redraw);
    virtual void CloseProgressWindow();
    virtual void SetValue(int32_t value, bool redraw);
    virtual void SetMinimum(int32_t minimum, bool redraw);
    virtual void SetMaximum(int32_t maximum, bool redraw);
    virtual void SetRange(int32_t value, int32_t minimum, int32_t maximum, bool redraw);
    virtual int32_t GetValue();
    virtual int32_t GetMinimum();
    virtual int32_t GetMaximum();
    virtual void StepForward(bool redraw);
    virtual void StepBack(bool redraw);
    virtual void Advance(int32_t amount, bool redraw);
    virtual void GoBack(int32_t amount, bool redraw);
    virtual void SetUpdateInterval(int32_t ticks);
    virtual void RestartInterval();
    virtual bool UpdateDue();
    virtual bool IsCancelled();

    TDialogView* fDialog = nullptr;
    TIndicator* fIndicator = nullptr;
    int32_t fUpdateInterval = 0;
    uint32_t fLastUpdate = 0;
    int32_t fValue = 0;
    int32_t fMaximum = 0;
    int32_t fMinimum = 0;

private:
    // Moves the bar to the stored value when it is at an end that always
    // shows (`atEnd`) or an update is due.
    void ShowValue(bool redraw, bool atEnd);
    TWindow* WindowOfDialog();
};

// Registers TIndicator by name for view resources.
void InitUIndicator();
