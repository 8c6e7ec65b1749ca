/*
 * Lends one text view, inside a scroller of its own, to whichever edit text is being edited.
 * AttachToField lets go of the old field, copies the new field's options, style and text into the
 * editor and puts the scroller inside the field. From then on fEditedField sends validation,
 * reports, drags and certain keys to that field. Text goes back to the field in ResignTarget, not
 * in AttachToField, so a field has to resign before the editor moves on. The editor and its
 * scroller refer to one another, and Free takes both apart.
 */
#include "UDialogTEView.h"

#include <algorithm>

#include "UEditText.h"
#include "UFailure.h"
#include "UCommand.h"
#include "UMacApp.h"
#include "ui/Keyboard.h"

MA_DEFINE_CLASS(TDialogTEView, TTEView)

namespace {

constexpr int16_t kReturnCharacter = 13, kEnterCharacter = 3, kEscapeCharacter = 27;
constexpr int32_t kWholeText = 2147483647;
constexpr uint32_t kAllStyleAttributes =
    ui::kTextStyleFont | ui::kTextStyleFace | ui::kTextStyleSize | ui::kTextStyleColor;

} // namespace

void TDialogTEView::InitDialogTEView(TEvtHandler*, TView* superview, VPoint location, VPoint size,
                                     int16_t hDeterminer, int16_t vDeterminer, const int16_t margins[4],
                                     const TextStyle& style, int16_t justification, bool fixedWidth, bool autoWrap) {
    // Cleared before the base is initialised, so that a Free that runs before the scroller exists
    // finds nothing to detach.
    fEditedField = nullptr;
    fScroller = nullptr;
    InitTEView(superview, location, size, hDeterminer, vDeterminer, style, justification, fixedWidth, autoWrap,
               margins);
    fValueE = 1;
    fDragging = false;
    // A failure in this block frees the editor before it is passed on, so the caller must not use
    // or free it again.
    try {
        fScroller = NewEditorScroller();
        fScroller->AddSubView(this);
        AttachHIView();
        if (fScroller->fHIView && fHIView && !ui::HIViewGetSuperview(fHIView))
            FailOSErr(ui::HIViewAddSubview(fScroller->fHIView, fHIView));
    } catch (...) {
        Free();
        throw;
    }
}

void TDialogTEView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                     int32_t& position) {
    fEditedField = nullptr;
    fScroller = nullptr;
    TTEView::InitFromResource(document, superview, record, length, position);
    fValueE = 1;
    fDragging = false;
    fScroller = NewEditorScroller();
    fScroller->AddSubView(this);
}

// The scroller starts without a superview and with zero size; AttachToField gives it both for the
// field at hand. The caller owns the result, and a scroller whose HIView can't be attached is
// freed here.
TScroller* TDialogTEView::NewEditorScroller() {
    auto* scroller = new (std::nothrow) TScroller();
    FailNil(scroller);
    scroller->InitScroller(nullptr, VPoint{}, VPoint{}, kSizeFixed, kSizeFixed, VPoint{}, true, false);
    try {
        scroller->AttachHIView();
    } catch (...) {
        scroller->Free();
        throw;
    }
    return scroller;
}

void TDialogTEView::Free() {
    if (fEditedField && fEditedField->fFieldEditor == this)
        fEditedField->fFieldEditor = nullptr;
    fEditedField = nullptr;
    // fScroller is cleared before the scroller is touched, so code called back from here sees an
    // editor without one. The editor leaves the scroller before the scroller is freed, because the
    // editor still has its own TTEView::Free to go through.
    if (TScroller* scroller = fScroller) {
        fScroller = nullptr;
        if (scroller->fSuperView)
            scroller->fSuperView->RemoveSubView(scroller);
        scroller->RemoveSubView(this);
        scroller->Free();
    }
    TTEView::Free();
}

// Justification 0 follows the system's text direction: it counts as -1 when that runs right to
// left. With a horizontal limit of 60, -1 rests at 60, 1 at 30 and the rest at 0, which is also
// the answer without a scroller.
int32_t TDialogTEView::RestScrollPosition(int16_t justification) {
    if (!fScroller)
        return 0;
    const int32_t limit = fScroller->fScrollLimit.h;
    const int16_t flush = justification == 0 ? (ui::SystemTextDirection() == ui::kTextDirectionRightToLeft ? -1 : 0)
                                             : justification;
    switch (flush) {
    case -1: return limit;
    case 1: return limit / 2;
    default: return 0;
    }
}

void TDialogTEView::AttachToField(TEditText* field, bool selectAll) {
    // Attaching to the field already being edited changes nothing: its text isn't read again, and
    // selectAll has no effect.
    if (field == fEditedField)
        return;
    // The old field's value isn't updated here. It is redrawn because the editor no longer covers
    // it, and the undo state goes so that typing in one field can't be undone in the next.
    if (TEditText* old = fEditedField) {
        if (fScroller && fScroller->fSuperView == old)
            old->RemoveSubView(fScroller);
        old->Invalidate();
        if (old->fFieldEditor == this)
            old->fFieldEditor = nullptr;
        fEditedField = nullptr;
        SetPasswordMode(false);
        ClearUndo();
    }
    if (!field || !fScroller)
        return;
    fAllowedControls = field->fTextOptions;
    fMaximumLength = field->fMaximumLength;
    SetMargins(0, 0, 0, 0, false);
    SetJustification(field->fJustification, false);
    SetAutoWrap(field->fWrap, false);
    SetStyleOfRange(0, kWholeText, false, field->fTextStyle, kAllStyleAttributes);
    // An existing HIView has to be told about each field's line mode; NewHIView makes the same
    // setting for one created later.
    if (fHIView)
        ui::TextViewSetSingleLine(fHIView, (fAllowedControls & kSeveralLinesOption) == 0);
    const VRect inner = field->GetInnerExtent();
    field->AddSubView(fScroller);
    // Wrapped text takes its width from the scroller. Unwrapped text is as wide as its content, so
    // a long line can be scrolled sideways.
    fSizeDeterminer[1] = fAutoWrap ? kSizeSuperView : kSizeVariable;
    fScroller->Resize(inner.right - inner.left, inner.bottom - inner.top, false);
    fScroller->MoveTo(inner.left, inner.top, false);
    SetPasswordMode(field->fEcho);
    std::string text;
    // The qualified call passes over any override of GetText, so the text comes from the value the
    // static text holds.
    field->TStaticText::GetText(text);
    SetTextString(text);
    ClearUndo();
    RecalcTextLayout();
    AdjustSizeToText(false);
    fScroller->SetScrollLimits(fSize, false);
    // The editor is the scroller's content (the text view alone would only
    // note that it has a scroller): the scroll view moves it.
    TView::AttachScrollView(fScroller);
    // Must follow SetScrollLimits, since the rest position is worked out from the scroller's
    // limit. With the limit of the previous field, text that isn't flush left would come to rest
    // in the wrong place.
    fScroller->ScrollTo(RestScrollPosition(field->fJustification), 0);
    if (selectAll)
        SetSelection(0, 32767);
    const bool enabled = field->IsViewEnabled();
    SetViewEnabled(enabled, false);
    fScroller->SetViewEnabled(enabled, false);
    fScroller->fApplying = false;
    field->Invalidate();
    // Set last, so while the editor is being set up it counts as having no field. The field's own
    // fFieldEditor isn't set here.
    fEditedField = field;
}

TEvtHandler* TDialogTEView::GetTargetHandler() {
    return fEditedField ? static_cast<TEvtHandler*>(fEditedField) : TTEView::GetTargetHandler();
}

int32_t TDialogTEView::ValidateEntry(std::string& message) {
    if (!fEditedField) {
        message.clear();
        return 0;
    }
    // A last command that refers to the editor is committed before the check, so it can't be
    // undone after the entry has been validated.
    if (TCommand* last = gApplication ? gApplication->GetLastCommand() : nullptr; last && last->ReferencesObject(this))
        gApplication->CommitLastCommand();
    return fEditedField->ValidateEntry(message);
}

void TDialogTEView::ReportInvalidEntry(int32_t error, const std::string& message) {
    if (fEditedField)
        fEditedField->ReportInvalidEntry(error, message);
    else
        TTEView::ReportInvalidEntry(error, message);
}

bool TDialogTEView::ResignTarget() {
    // When the base refuses to resign, the field keeps its old value and the editor keeps the
    // text.
    const bool resigned = TTEView::ResignTarget();
    if (resigned && fEditedField)
        fEditedField->EditorToText();
    return resigned;
}

void TDialogTEView::EndTarget() {
    TTEView::EndTarget();
    if (fEditedField && fEditedField->fIdleMode == kIdleWhileTarget)
        fEditedField->StopIdleTimer();
}

void TDialogTEView::TargetStateChanged(bool wasTarget, bool isTarget) {
    // A redraw is needed just when the text was left scrolled away from rest. With right-hand text
    // and a limit of 60, a position of 60 needs none, while 20 does.
    if (!isTarget && fScroller && fEditedField &&
        (fScroller->fTranslation.v != 0 || fScroller->fTranslation.h != RestScrollPosition(fEditedField->fJustification)))
        Invalidate();
    TTEView::TargetStateChanged(wasTarget, isTarget);
}

ui::HIViewRef TDialogTEView::NewHIView() {
    ui::HIViewRef created = TTEView::NewHIView();
    ui::TextViewSetSingleLine(created, (fAllowedControls & kSeveralLinesOption) == 0);
    return created;
}

ui::OSStatus TDialogTEView::InstallViewEventHandlers() {
    const ui::OSStatus status = TTEView::InstallViewEventHandlers();
    if (status != ui::noErr)
        return status;
    static const ui::EventTypeSpec types[] = {{ui::kEventClassControl, ui::kEventControlDragEnter},
                                              {ui::kEventClassControl, ui::kEventControlDragWithin},
                                              {ui::kEventClassControl, ui::kEventControlDragLeave},
                                              {ui::kEventClassControl, ui::kEventControlDragReceive}};
    return AddEventTypes(ui::HIViewGetEventTarget(fHIView), static_cast<int32_t>(std::size(types)), types);
}

ui::OSStatus TDialogTEView::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                            const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    // The range test relies on the four drag kinds being numbered in a row, from enter to receive;
    // the default case below is therefore receive.
    if (eventClass == ui::kEventClassControl && kind >= ui::kEventControlDragEnter &&
        kind <= ui::kEventControlDragReceive) {
        ui::DragRef drag = nullptr;
        event->Get(ui::kEventParamDragRef, ui::typeDragRef, drag);
        TEditText* field = fEditedField;
        switch (kind) {
        case ui::kEventControlDragEnter:
            fDragging = false;
            try {
                // The answer given on enter holds for the whole drag: the later events go to the
                // field only if it accepted here. A failure while asking counts as a refusal.
                fDragging = field && field->CanAcceptDragRef(drag);
            } catch (...) {
                fDragging = false;
            }
            if (!fDragging)
                return ui::eventNotHandledErr; // the system text view takes the drag
            // The toolbox sends a control the rest of a drag only after it has said here that it
            // would accept the drop.
            event->Set(ui::kEventParamControlWouldAcceptDrop, ui::typeBoolean, true);
            field->DragTracking(drag, 10);
            return ui::noErr;
        case ui::kEventControlDragWithin:
            if (!fDragging || !field)
                return ui::eventNotHandledErr;
            field->DragTracking(drag, 11);
            return ui::noErr;
        case ui::kEventControlDragLeave: {
            const bool dragging = fDragging;
            fDragging = false;
            if (!dragging || !field)
                return ui::eventNotHandledErr;
            field->DragTracking(drag, 12);
            return ui::noErr;
        }
        default:
            if (!fDragging || !field)
                return ui::eventNotHandledErr;
            // No leave event follows a drop, so the drag is ended here as it is on leave, before
            // the field receives the data.
            fDragging = false;
            field->DragTracking(drag, 12);
            afterEventRequest = 2;
            return field->DragReceive(drag);
        }
    }
    if (eventClass == ui::kEventClassKeyboard && kind == ui::kEventRawKeyDown && fEditedField) {
        EventInfo info;
        bool taken = KeyEventToEventRecord(event, info);
        if (taken) {
            // The field may change the key before it is asked whether it wants it. Keys with the
            // command modifier aren't offered to it.
            fEditedField->TranslateKeyEvent(info);
            taken = !info.command && fEditedField->TakesEditorKey(info.character);
        }
        if (taken) {
            // Typing is closed before the field acts, so its command doesn't become part of the
            // typing.
            EndTyping();
            TCommand* command = fEditedField->DoKeyCommand(info.character, info.keyCode, info);
            if (command && command != gNoChangesCommand && gApplication)
                gApplication->PerformCommand(command);
            return ui::noErr;
        }
        // Return and Enter in a one-line field, and Escape in any, are the
        // dialog's: they press its default or cancel button. The text view
        // would swallow them (a one-line text drops the line break).
        const bool severalLines = (fAllowedControls & kSeveralLinesOption) != 0;
        if (!info.command && (info.character == kEscapeCharacter ||
                              (!severalLines && (info.character == kReturnCharacter || info.character == kEnterCharacter)))) {
            EndTyping();
            int16_t request = 0;
            // A key that nobody handles falls through to the text view after all.
            if (HandleViewKeyEvent(this, event, request) == ui::noErr)
                return ui::noErr;
        }
    }
    return TTEView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

void TDialogTEView::ComputeSize(VPoint& size) {
    TTEView::ComputeSize(size);
    // Keeps short unwrapped text as wide as the scroller, so the editor fills the field: text 40
    // wide in a scroller of 120 gives 120, text 200 wide stays 200.
    if (!fAutoWrap && fSizeDeterminer[1] == kSizeVariable && !fFixedWidth && fScroller)
        size.h = std::max(size.h, fScroller->fSize.h);
}
