// Edit texts: the framework's editable text fields. A field is a static
// text that, while it is the target, carries its dialog's field editor
// over its inner area; it stores the accepted text, draws it at rest,
// frames itself as a text field with a focus ring, checks entries and
// reports invalid ones, takes a dropped text through an undoable command
// and shows a grey placeholder while empty. Number texts hold whole
// numbers between a minimum and a maximum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "UCommand.h"
#include "UStaticText.h"

class TDialogTEView;

inline constexpr int16_t kEditTextEvent = 6;
inline constexpr int16_t kDropTextCommand = 420;
// Elements 8 and 28 to 31: backspace and the arrows, one line.
inline constexpr uint32_t kEditTextDefaultOptions = 0xF0000100u;
// Validation results; 'STR#' 300 holds the messages of 2 to 5.
inline constexpr int32_t kBelowMinimum = 2;
inline constexpr int32_t kAboveMaximum = 3;
inline constexpr int32_t kNotAWholeNumber = 4;
inline constexpr int32_t kTextTooLong = 5;
inline constexpr int32_t kInvalidWithOwnAlert = -2;
inline constexpr int32_t kInvalidWithoutAlert = -1;
inline constexpr int16_t kValidationMessages = 300;
inline constexpr int16_t kValidationAlert = 300;
inline constexpr int16_t kValidationAlertOwnText = 301;

class TEditText : public TStaticText {
    MA_DECLARE_CLASS(TEditText)
public:
    virtual void InitEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength);
    virtual void SetTextSelected(const std::string& text);
    virtual void SetSelection(int32_t start, int32_t end, bool flag);
    virtual void InstallEditor(bool selectAll, TDialogTEView* editor);
    // The editor's text becomes the field's; the editor leaves the field.
    virtual void EditorToText();
    virtual int32_t ValidateCurrentText(std::string& message);
    // 0 when valid, else an error number and the message text.
    virtual int32_t ValidateText(const std::string& text, std::string* message);
    virtual TDialogTEView* GetFieldEditor();
    virtual void ReportValidationError(int32_t error, const std::string& message);
    virtual void DisposePlaceholder();
    virtual void GetPlaceholder(std::string& text);
    virtual void SetPlaceholder(const std::string& text, bool redraw);
    virtual void DrawPlaceholder(cg::Context* context, const CGRect& rect);
    virtual bool IsReadOnly();
    // Whether the key, typed while the field editor lies over this field,
    // goes to the field's own key handling before the editor sees it. No
    // key does here.
    virtual bool TakesEditorKey(int16_t character);

    void Free() override;
    bool BecomeTarget() override;
    bool WantsToBeTarget() override;
    void BeginTarget() override;
    void EndTarget() override;
    bool ResignTarget() override;
    int32_t ValidateEntry(std::string& message) override;
    void ReportInvalidEntry(int32_t error, const std::string& message) override;
    bool IsTarget() override;
    void SelectContents();
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void DrawFrame(cg::Context* context, const CGRect& rect, int16_t flags, float lineWidth) override;
    void Invalidate() override;
    bool HandleMouseDown(VPoint point, EventInfo& event, TCommand*& command, VPoint tolerance) override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    void SetKeyboardFocus(bool focused) override;
    // The field editor inside a field is no target of its own; while it is
    // on the field the field stands for it in the order of targets.
    void EachTargetCandidate(ViewProc proc, void* data) override;
    void SubstituteParameters(std::string& text) override;
    void DrawText(cg::Context* context, const std::string& text, int16_t justification, const CGRect& rect) override;
    void GetText(std::string& text) override;
    void SetWrap(bool wrap, bool redraw) override;
    void SetJustification(int16_t justification, bool redraw) override;
    void SetText(const std::string& text, bool redraw) override;

    int16_t fMaximumLength = 0;
    TDialogTEView* fFieldEditor = nullptr;
    uint32_t fTextOptions = 0;
    std::optional<std::string> fPlaceholder;
    bool fEcho = false;

private:
    void SetEditTextDefaults();
};

class TNumberText : public TEditText {
    MA_DECLARE_CLASS(TNumberText)
public:
    virtual void InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                int32_t maximum);
    virtual int32_t GetValue();
    virtual void SetValue(int32_t value, bool redraw);

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t ValidateText(const std::string& text, std::string* message) override;

    int32_t fMinimum = 0;
    int32_t fMaximum = 0;
};

class TEditTextDropCommand : public TCommand {
    MA_DECLARE_CLASS(TEditTextDropCommand)
public:
    virtual void InitEditTextDropCommand(TEditText* field, ui::DragRef drag, VPoint location, bool append);
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;

    std::string fOldText;
    std::string fNewText;
    bool fTooLong = false;
};
