/*
 * Keeps a progress bar in step with code that holds the main thread busy. The event handler has
 * its own copy of the value and limits: stepping changes that copy first, and ShowValue decides
 * whether the bar follows at once or waits until an update is due. A visible update ends in
 * RestartInterval, which lets the application handle events and then notes the time, so other
 * handlers can run inside an ordinary progress call. InitIndicator must come first, because it
 * finds the dialog and bar that the rest uses. Once closing has freed the window both pointers are
 * nil, and later value calls change only the stored numbers.
 */
#include "UIndicator.h"

#include <algorithm>

#include "UApplication.h"
#include "UDialog.h"
#include "UFailure.h"
#include "UStaticText.h"
#include "UTickClock.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Controls.h"

MA_DEFINE_CLASS(TIndicator, TCtlMgr)
MA_DEFINE_CLASS(TIndicatorEvtHandler, TEvtHandler)

namespace {

constexpr uint32_t kDialogId = ui::FourCC("DLOG");
constexpr uint32_t kIndicatorId = ui::FourCC("INDI");
constexpr uint32_t kMessageId = ui::FourCC("PARM");
// The window draws itself in the events it is given when it is shown.
constexpr int kEventsWhenShown = 4;

} // namespace

void TIndicator::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                  int32_t& position) {
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    // The bar starts with value and both limits at 0. Increment stops as soon as the value reaches
    // the maximum, so a range has to be set before the bar can move.
    CreateControl(GetInsetFrameRect(), "", 0, 0, 0, ui::kControlKindProgressBar);
}

int16_t TIndicator::GetControlSize(int32_t height) { return ControlSizeForHeight(height); }

// The tests run from tall to short and the first match wins, so their order matters: a height of
// 11 fails 16 and 12 and is caught by 10. Zero or a negative height ends at mini.
int16_t TIndicator::ControlSizeForHeight(int32_t height) {
    if (height >= 16)
        return ui::kControlSizeLarge;
    if (height >= 12)
        return ui::kControlSizeNormal;
    if (height >= 10)
        return ui::kControlSizeSmall;
    return ui::kControlSizeMini;
}

void TIndicator::InitIndicatorControl(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                      int16_t vDeterminer, int32_t value, int32_t minimum, int32_t maximum) {
    // The control manager's own initialiser takes 16-bit values; a progress
    // range is 32 bits wide.
    fControl = nullptr;
    fKeyHandlerInstalled = false;
    fFocusByKeyboard = false;
    // The view gets its place and size before the control is created, because the control's
    // rectangle is taken from the view's frame.
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    CreateControl(GetInsetFrameRect(), "", value, minimum, maximum, ui::kControlKindProgressBar);
}

void TIndicator::StepForward(bool redraw) { Increment(1, redraw); }

void TIndicator::StepBack(bool redraw) { Decrement(1, redraw); }

void TIndicator::Increment(int32_t amount, bool redraw) {
    const int32_t value = Get32BitValue(), maximum = Get32BitMaximum();
    // A value already at or past the maximum is left alone, not pulled back to it.
    if (amount < 1 || value >= maximum)
        return;
    // Computed in 64 bits: value + amount may pass 2^31.
    Set32BitValue(static_cast<int32_t>(std::min<int64_t>(int64_t{value} + amount, maximum)), redraw);
}

void TIndicator::Decrement(int32_t amount, bool redraw) {
    const int32_t value = Get32BitValue(), minimum = Get32BitMinimum();
    if (amount < 1 || value <= minimum)
        return;
    // The subtraction is also done in 64 bits, so a value near -2^31 cannot wrap round to a large
    // positive one before it is limited.
    Set32BitValue(static_cast<int32_t>(std::max<int64_t>(int64_t{value} - amount, minimum)), redraw);
}

void TIndicator::SetIndeterminate(bool indeterminate) {
    const uint8_t flag = indeterminate ? 1 : 0;
    // The flag is a single byte and its size is passed along, since the control reads tagged data
    // by length.
    SetData(ui::kControlEntireControl, ui::kControlProgressBarIndeterminateTag, sizeof flag, &flag);
}

void TIndicatorEvtHandler::InitIndicator(TEvtHandler* nextHandler, bool withCancel, int32_t updateInterval) {
    fLastUpdate = 0;
    fUpdateInterval = updateInterval;
    InitEvtHandler(nextHandler);
    TWindow* window = OpenProgressWindow(withCancel);
    FailNil(window);
    TView* dialog = window->FindSubView(kDialogId);
    fDialog = dynamic_cast<TDialogView*>(dialog);
    // A missing dialog and one of the wrong class both arrive here as nil. The window is freed
    // before failing because nothing else would release it, and the code below relies on
    // FailNil(nullptr) not returning.
    if (!fDialog) {
        window->Free();
        FailNil(nullptr);
    }
    fIndicator = dynamic_cast<TIndicator*>(fDialog->FindSubView(kIndicatorId));
    if (!fIndicator) {
        // Cleared before the window goes, so that a later Free of this handler does not reach into
        // a freed dialog.
        fDialog = nullptr;
        window->Free();
        FailNil(nullptr);
    }
    // The copies start from what the bar reports, so both sides agree before the first SetValue or
    // SetRange.
    fValue = fIndicator->Get32BitValue();
    fMaximum = fIndicator->Get32BitMaximum();
    fMinimum = fIndicator->Get32BitMinimum();
}

TWindow* TIndicatorEvtHandler::OpenProgressWindow(bool withCancel) {
    return NewWindowFromViewResource(withCancel ? kProgressWindowWithCancel : kProgressWindow, nullptr);
}

TWindow* TIndicatorEvtHandler::WindowOfDialog() {
    return fDialog ? dynamic_cast<TWindow*>(fDialog->GetWindow()) : nullptr;
}

void TIndicatorEvtHandler::ShowProgressWindow() {
    TWindow* window = WindowOfDialog();
    if (!window)
        return;
    window->Open();
    window->Select(false);
    // Each pass handles events and resets the update time, so the first regular update is due one
    // full interval after the last pass.
    for (int i = 0; i < kEventsWhenShown; ++i)
        RestartInterval();
}

void TIndicatorEvtHandler::SetMessage(const std::string& text, bool redraw) {
    if (!fDialog)
        return;
    auto* message = dynamic_cast<TStaticText*>(fDialog->FindSubView(kMessageId));
    if (!message)
        return;
    message->SetText(text.substr(0, 255), redraw);
    if (redraw) {
        // Gives the text its chance to draw without counting as an update.
        const uint32_t last = fLastUpdate;
        RestartInterval();
        fLastUpdate = last;
    }
}

void TIndicatorEvtHandler::CloseProgressWindow() {
    TWindow* window = WindowOfDialog();
    if (!window)
        return;
    // Read before Close, because a window that frees itself on closing can no longer be asked
    // afterwards.
    const bool freed = window->fFreeOnClose;
    window->Close();
    if (freed) {
        fDialog = nullptr;
        fIndicator = nullptr;
    }
}

void TIndicatorEvtHandler::Free() {
    CloseProgressWindow();
    // The handler owns its window: one that closing kept goes now.
    if (TWindow* window = WindowOfDialog())
        window->Free();
    fDialog = nullptr;
    fIndicator = nullptr;
    TEvtHandler::Free();
}

// Moves the bar without drawing and leaves the drawing to the event handled in RestartInterval.
// Without redraw the update time is not reset, so the next call is still due.
void TIndicatorEvtHandler::ShowValue(bool redraw, bool atEnd) {
    if (!fIndicator)
        return;
    if (!atEnd && !UpdateDue())
        return;
    fIndicator->Set32BitValue(fValue, false);
    if (redraw)
        RestartInterval();
}

void TIndicatorEvtHandler::SetValue(int32_t value, bool redraw) {
    fValue = value;
    // Either end of the range skips the interval test, so a short operation still shows its start
    // and its completion. The value is stored as given, without being limited to the range.
    ShowValue(redraw, value == fMinimum || value == fMaximum);
}

void TIndicatorEvtHandler::SetMinimum(int32_t minimum, bool redraw) {
    fMinimum = minimum;
    if (fIndicator)
        fIndicator->Set32BitMinimum(minimum, false);
    if (redraw)
        RestartInterval();
}

void TIndicatorEvtHandler::SetMaximum(int32_t maximum, bool redraw) {
    fMaximum = maximum;
    if (fIndicator)
        fIndicator->Set32BitMaximum(maximum, false);
    if (redraw)
        RestartInterval();
}

void TIndicatorEvtHandler::SetRange(int32_t value, int32_t minimum, int32_t maximum, bool redraw) {
    fValue = value;
    fMinimum = minimum;
    fMaximum = maximum;
    if (fIndicator) {
        // The limits go in before the value. With an old range of 0 to 10 and a new one of 0 to
        // 500, a control that clamps would otherwise cut a value of 200 down to 10.
        fIndicator->Set32BitMaximum(maximum, false);
        fIndicator->Set32BitMinimum(minimum, false);
        fIndicator->Set32BitValue(value, false);
    }
    if (redraw)
        RestartInterval();
}

int32_t TIndicatorEvtHandler::GetValue() { return fValue; }
int32_t TIndicatorEvtHandler::GetMinimum() { return fMinimum; }
int32_t TIndicatorEvtHandler::GetMaximum() { return fMaximum; }

void TIndicatorEvtHandler::StepForward(bool redraw) { Advance(1, redraw); }

void TIndicatorEvtHandler::StepBack(bool redraw) { GoBack(1, redraw); }

void TIndicatorEvtHandler::Advance(int32_t amount, bool redraw) {
    // Limited to the maximum in 64 bits: 95 plus 10 with a maximum of 100 gives 100, which also
    // counts as the end and is shown at once.
    fValue = static_cast<int32_t>(std::min<int64_t>(int64_t{fValue} + amount, fMaximum));
    ShowValue(redraw, fValue == fMaximum);
}

void TIndicatorEvtHandler::GoBack(int32_t amount, bool redraw) {
    fValue = static_cast<int32_t>(std::max<int64_t>(int64_t{fValue} - amount, fMinimum));
    ShowValue(redraw, fValue == fMinimum);
}

void TIndicatorEvtHandler::SetUpdateInterval(int32_t ticks) { fUpdateInterval = ticks; }

void TIndicatorEvtHandler::RestartInterval() {
    if (TApplication* app = TheApplication())
        app->ProcessEventsDuringOperation();
    // The time is taken after the events are handled, so a slow handler does not use up the next
    // interval. Without an application only the time is reset.
    fLastUpdate = ToolkitTicks();
}

bool TIndicatorEvtHandler::UpdateDue() {
    // Unsigned: the difference stays right when the tick count wraps.
    const uint32_t elapsed = ToolkitTicks() - fLastUpdate;
    // An interval of 0 or less makes every update due. Across a wrap, a last update at 0xFFFFFFF0
    // and a current count of 0x10 give 32 elapsed ticks.
    return fUpdateInterval <= 0 || elapsed >= static_cast<uint32_t>(fUpdateInterval);
}

// Reads a flag on the dialog, so it answers false once the window has been closed and freed. An
// operation has to ask before it closes the window.
bool TIndicatorEvtHandler::IsCancelled() { return fDialog && fDialog->fDismissed; }

void InitUIndicator() { RegisterClassName(TIndicator::ClassRef()); }
