// The framework's editable text view on the system text view: it configures
// the editor, filters every text about to enter it (allowed control
// characters, a maximum length), keeps the framework's undo in step through
// three small commands whose undo and redo send the system "undo" and
// "redo", and answers cut, copy, paste, clear and select all.
#pragma once

#include <cstdint>
#include <string>

#include "UCommand.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "resources/MemoryManager.h"
#include "ui/TextView.h"

class THITypingCommand;
class THITextDropCommand;

// Bits 8, 13 and 28 to 31: backspace, return and the four arrows.
inline constexpr uint32_t kDefaultAllowedControls = 0xF0002100u;
inline constexpr int32_t kTextTooLongError = 32767;
// Deferred alerts of refused or shortened texts.
inline constexpr int16_t kAlertTextTooLong = 150;
inline constexpr int16_t kAlertTextTruncated = 151;
inline constexpr int16_t kAlertTextInvalid = 152;

// The verdict of the text filter.
struct TextFilterResult {
    bool accepted = false;
    bool changed = false;     // the replacement is to be inserted instead
    std::string replacement;  // Mac Roman bytes
    int16_t alert = 0;        // deferred alert to report, 0 for none
    bool beep = false;
};

// The filter's rules on a text of the user: converted to Mac Roman
// (characters that do not convert become "?" when pasting, else the text
// is refused), a trailing line feed with the space before it dropped,
// control characters the mask does not allow replaced or refused, then cut
// to the room left by the maximum length.
TextFilterResult FilterTextBytes(std::u16string_view text, bool pasting, uint32_t allowedControls,
                                 int32_t maximumLength, int32_t charCount, int32_t selectionLength);

// Which edit commands a text view offers: nothing that would hand a
// password to the clipboard.
struct TextEditCommandStates {
    bool copy = false, cut = false, clear = false, selectAll = false;
};
TextEditCommandStates TextEditCommandsEnabled(bool selection, bool editable, bool password, bool hasText);

class TTEView : public TView {
    MA_DECLARE_CLASS(TTEView)
public:
    virtual void InitTEView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                            const TextStyle& style, int16_t justification, bool fixedWidth, bool autoWrap,
                            const int16_t margins[4]);
    virtual void SetMargins(int16_t top, int16_t left, int16_t bottom, int16_t right, bool redraw);
    virtual void SetReadOnly(bool readOnly, bool redraw);
    // Accepts or refuses the text; a changed text comes back in replacement.
    virtual bool FilterText(std::u16string_view text, std::u16string& replacement, bool& replaced,
                            int32_t selectionLength);
    virtual ui::OSStatus HandleKeyEvent(const ui::EventRef& event, ui::EventHandlerCallRef callRef);
    virtual ui::OSStatus HandleTypedKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef);
    virtual ui::OSStatus HandleArrowKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef);
    virtual ui::OSStatus HandleTabKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef, EventInfo& info);
    virtual ui::OSStatus HandleCommandKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef);
    virtual ui::OSStatus HandleTextInput(const ui::EventRef& event);
    virtual TCommand* NewEditCommand(int16_t command);
    virtual TCommand* NewTypingCommand();
    virtual void EndTyping();
    virtual TCommand* NewTextDropCommand();
    virtual int32_t GetTextHeight();
    virtual int32_t GetTextWidth();
    virtual void AdjustSizeToText(bool redraw);
    virtual void SetAutoWrap(bool wrap, bool redraw);
    virtual mm::Handle GetTextHandle();
    virtual std::string GetTextString();
    virtual void RecalcTextLayout();
    virtual bool CanUndo();
    virtual void Undo();
    virtual void ClearUndo();
    virtual void ShowSelection();
    virtual void SetPasswordMode(bool on);
    virtual void SetJustification(int16_t justification, bool redraw);
    virtual void SetStyleOfRange(int32_t start, int32_t end, bool redraw, const TextStyle& style,
                                 uint32_t attributes);
    virtual void SetTextString(std::string_view text);
    // Takes the handle (it is disposed).
    virtual void SetTextHandle(mm::Handle text, bool truncate);
    virtual int32_t GetTextLength();
    virtual void SetSelection(int32_t start, int32_t end);
    virtual void SelectRange(int32_t start, int32_t end);
    virtual void ReplaceSelection(const uint8_t* bytes, int32_t length);
    // Location -1 is the end of the text.
    virtual void InsertText(std::u16string_view text, ui::TextRange range, int32_t maximum);
    virtual int32_t CharCount();
    virtual int32_t GetSelectionStart();
    virtual int32_t GetSelectionEnd();
    virtual void SetSelectionStyle(const TextStyle& style, uint32_t attributes, bool redraw);
    virtual int32_t PointToOffset(VPoint point);

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::HIViewRef NewHIView() override;
    void ConfigureHIView() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void TargetStateChanged(bool wasTarget, bool isTarget) override;
    bool WantsToBeTarget() override;
    void Free() override;
    void AttachScrollView(TScroller* scroller) override;
    void GetContentSize(VPoint& size) override;
    void ComputeSize(VPoint& size) override;
    bool WantsCursorTracking() override;
    void AdjustCursor(CGPoint point, uint32_t modifiers, ui::TrackingAreaRef area) override;
    void AdjustSizeTree() override;
    void SyncHIViewFrame() override;
    void DrawIntoContext(cg::Context* context, const cg::Shape* shape) override;
    void GetPrintExtent(VRect& extent) override;
    int32_t NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal) override;
    void GetPageSize(VPoint& size) override;
    void SetPrintOrigin(VPoint origin) override;

    bool fFiltering = true;
    bool fFilterAccepted = false;
    int16_t fMargins[4] = {0, 0, 0, 0}; // top, left, bottom, right
    int16_t fValueA = 120;
    int32_t fMaximumLength = 2000000000;
    int32_t fLastTextHeight = 0;
    int32_t fLastTextWidth = 0;
    THITypingCommand* fTypingCommand = nullptr;
    THITextDropCommand* fDropCommand = nullptr;
    TextStyle fTextStyle;
    int16_t fJustification = 0;
    bool fEditable = true;
    bool fFixedWidth = false;
    bool fAutoWrap = false;
    bool fFlagD = false;
    bool fChanged = false;
    bool fPassword = false;
    int16_t fValueB = 0;
    int16_t fValueC = 0;
    uint32_t fAllowedControls = kDefaultAllowedControls;
    int16_t fValueE = 96;
    bool fHasScroller = false;
};

class THITypingCommand : public THICommand {
    MA_DECLARE_CLASS(THITypingCommand)
public:
    virtual void InitTypingCommand(TTEView* view);
    virtual void TypingHook();
    virtual void ForgetView();
    void Commit() override;
    void UndoIt() override;

    TTEView* fTextView = nullptr;
};

class THIInsertTextCommand : public THICommand {
    MA_DECLARE_CLASS(THIInsertTextCommand)
public:
    virtual void InitInsertTextCommand(TTEView* view, std::string_view text);
    virtual void InitWithText(TTEView* view, std::u16string_view text, ui::TextRange range, int32_t maximum);
};

class THITextDropCommand : public THICommand {
    MA_DECLARE_CLASS(THITextDropCommand)
public:
    virtual void InitTextDropCommand(TTEView* view);
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;

    TTEView* fTextView = nullptr;
};

void InitUTEView();
