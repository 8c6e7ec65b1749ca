// The dialog view: the container of a dialog window's items. It knows the
// default and the cancel item, owns the one field editor its edit texts
// share, substitutes its text parameters into its texts, turns events of
// dismissing controls into a dismissal and runs the dialog modally until
// an item dismisses it. InitUDialog registers the dialog items' classes
// and view types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UAssociation.h"
#include "UView.h"

class TDialogTEView;
class TCtlMgr;

// Events of items the dialog sends itself.
inline constexpr int16_t kEventDefaultItemNoButton = 22;
// The user event that wakes a modal dialog's loop.
inline constexpr uint32_t kDismissEventKind = 261;
// 'STR ' 129: the title of Cancel buttons.
inline constexpr int16_t kCancelTitleString = 129;

// Theme outsets of edit texts, read by InitUDialog: the text-field frame
// and the focus ring lie outside the field's extent.
extern int16_t gEditTextFrameOutset;
extern int16_t gFocusRingOutset;

class TDialogView : public TView {
    MA_DECLARE_CLASS(TDialogView)
public:
    virtual void InitDialogView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem, uint32_t cancelItem);
    virtual bool CanDismiss(uint32_t identifier);
    virtual void PostDismissEvent();
    // Refused: a silent failure (error 0) that ends the asking operation.
    virtual void Dismiss(uint32_t identifier);
    // The first enabled, shown push button titled as 'STR ' 129.
    virtual TCtlMgr* FindCancelButton();
    // The window manager's close of a dialog window without a close box:
    // its cancel button, or without one its default button, pressed as
    // Escape or Return would; false when it has neither.
    bool AnswerWindowClose();
    virtual TDialogTEView* NewFieldEditor();
    virtual void SetParameter(std::string_view key, std::string_view value);
    // Runs the dialog until it is dismissed; the dismissing item's
    // identifier, "    " when the window was closed or there is none.
    virtual uint32_t PoseModally();
    virtual void SubstituteParameters(std::string& text);

    void Free() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Opening() override;
    void Closing() override;
    TView* GetDialogView() override;

    uint32_t fDefaultItem = kNoIdentifier;
    uint32_t fCancelItem = kNoIdentifier;
    TAssociation* fParameters = nullptr;
    TDialogTEView* fFieldEditor = nullptr;
    bool fDismissed = false;
    uint32_t fDismisser = kNoIdentifier;

    // What a running modal loop watches: the dialog may be freed with its
    // window while the loop waits.
    struct ModalState {
        bool dismissed = false;
        bool freed = false;
        uint32_t dismisser = kNoIdentifier;
    };
    ModalState* fModalState = nullptr;

private:
    void CompleteInit(uint32_t defaultItem, uint32_t cancelItem);
    // Flashes the button and sends its event.
    void PressButton(TCtlMgr* button);
};

// Registers the dialog items' classes and view types and reads the theme
// outsets; runs once.
void InitUDialog();
// The registrations of InitUDialog alone, for a framework whose class and
// view-type tables were made anew after the dialog unit started.
void RegisterDialogClasses();
