// The dialog's field editor: one text view that a dialog lays over the edit
// text being edited. It lives in a scroller of its own, which moves into
// the field's inner area when the field becomes the target; the field keeps
// its value, and validation, reports, drags and target requests go through
// the editor to the field.
#pragma once

#include <cstdint>

#include "UScroller.h"
#include "UTEView.h"

class TEditText;

inline constexpr uint32_t kSeveralLinesOption = 1u << 13;

class TDialogTEView : public TTEView {
    MA_DECLARE_CLASS(TDialogTEView)
public:
    virtual void InitDialogTEView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                  int16_t hDeterminer, int16_t vDeterminer, const int16_t margins[4],
                                  const TextStyle& style, int16_t justification, bool fixedWidth, bool autoWrap);
    // Nil detaches the editor; the field's text is taken over, selected
    // when asked.
    virtual void AttachToField(TEditText* field, bool selectAll);
    virtual TScroller* NewEditorScroller();

    void Free() override;
    void TargetStateChanged(bool wasTarget, bool isTarget) override;
    TEvtHandler* GetTargetHandler() override;
    void EndTarget() override;
    bool ResignTarget() override;
    int32_t ValidateEntry(std::string& message) override;
    void ReportInvalidEntry(int32_t error, const std::string& message) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::HIViewRef NewHIView() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void ComputeSize(VPoint& size) override;

    TEditText* fEditedField = nullptr;
    TScroller* fScroller = nullptr;
    bool fDragging = false;

    // The horizontal scroll position at rest for the justification.
    int32_t RestScrollPosition(int16_t justification);
};
