/*
 * Lets dialog fields be edited through one text editor that belongs to the dialog and is lent to a
 * field at a time. While fFieldEditor is null, a field's text lives in TStaticText; BeginTarget
 * attaches the editor and sets the pointer, and text, selection and keyboard focus then go through
 * the editor. ResignTarget ends this through EditorToText, which copies the edited text back and
 * lets the editor go. The number field builds on this with limits and whole-number checks, and the
 * drop command replaces a field's text with undo and redo.
 */
#include "UEditText.h"

#include <algorithm>
#include <sstream>

#include "UApplication.h"
#include "UDialog.h"
#include "UDialogTEView.h"
#include "UFailure.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TEditText, TStaticText)
MA_DEFINE_CLASS(TNumberText, TEditText)
MA_DEFINE_CLASS(TEditTextDropCommand, TCommand)

namespace {

// A selection end that reaches past the text stands for all of it. Maximum lengths are int16_t, so
// no field can allow more than 32767.
constexpr int32_t kWholeSelection = 32767;
constexpr const char* kTextFlavor = "text/plain";

// A drag is one item, unless its list of locations names several.
int32_t CountDragItems(const ui::DragData& drag) {
    for (const auto& [type, bytes] : drag.flavors)
        if (type == "text/uri-list") {
            // Lines that start with '#' are comments in a URI list, and a blank line that ends in
            // CR LF arrives as "\r". A list of one comment and two locations therefore counts 2.
            std::istringstream lines(bytes);
            int32_t count = 0;
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line[0] != '#' && line != "\r")
                    ++count;
            // A list without a usable line still counts as one item.
            return std::max(count, 1);
        }
    return drag.flavors.empty() ? 0 : 1;
}

// The result points into the drag's own data, so it must not outlive the drag. It is null when
// there is no plain text.
const std::string* TextFlavor(const ui::DragData& drag) {
    for (const auto& [type, bytes] : drag.flavors)
        if (type == kTextFlavor)
            return &bytes;
    return nullptr;
}

// The error code doubles as the index into the string list, so codes and strings must stay in
// step.
std::string ValidationMessage(int32_t error) { return res::GetIndString(kValidationMessages, static_cast<int16_t>(error)); }

// Null when the view is not in a TWindow; callers have to test for it.
TWindow* WindowOf(TView* view) { return dynamic_cast<TWindow*>(view->GetWindow()); }

} // namespace

// ------------------------------------------------------------ TEditText

void TEditText::SetEditTextDefaults() {
    // The pointer is dropped without detaching anything, so this may run only while no editor lies
    // over the field.
    fFieldEditor = nullptr;
    fPlaceholder.reset();
    fTextOptions = kEditTextDefaultOptions;
    fEcho = false;
    fWrap = false;
    fInsets = ControlInsets{3, 3, 3, 3};
    fPenSize = PenSize16{1, 1};
    fAdornment = kFrameAll;
    SetBackgroundColor(GetStandardCGColor(0));
    fEventNumber = kEditTextEvent;
}

void TEditText::InitEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength) {
    InitStaticText(superview, location, size, kSizeAsIs, kSizeAsIs, -1, 0);
    fMaximumLength = maximumLength;
    // The defaults follow InitStaticText so that they have the last word on insets, frame and
    // background.
    SetEditTextDefaults();
    SetViewEnabled(true, false);
}

void TEditText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                 int32_t& position) {
    // Cleared before the inherited read, so that a GetText or SetText during it goes to the stored
    // text and not to a stray editor.
    fFieldEditor = nullptr;
    fPlaceholder.reset();
    TStaticText::InitFromResource(document, superview, record, length, position);
    // The field's part of the record is six bytes: a 16-bit maximum length and 32 bits of options,
    // both high byte first. The bytes 00 FF give a maximum of 255.
    if (length - position < 6)
        Failure(-192, 0);
    fMaximumLength = static_cast<int16_t>((record[position] << 8) | record[position + 1]);
    fTextOptions = static_cast<uint32_t>(RecordBE32(record + position + 2));
    AdvanceStreamPtr(position, 6);
    fEcho = false;
    fEventNumber = kEditTextEvent;
}

void TEditText::Free() {
    DisposePlaceholder();
    if (fFieldEditor) {
        // The field forgets the editor before detaching it, so a call back into the field finds
        // none. The editor is left alone if it already serves another field. Text still in the
        // editor is not copied back here.
        TDialogTEView* editor = fFieldEditor;
        fFieldEditor = nullptr;
        if (editor->fEditedField == this)
            editor->AttachToField(nullptr, false);
    }
    TStaticText::Free();
}

// Finds the dialog's editor whether or not it lies over this field; fFieldEditor is set only while
// it does. Null outside a TDialogView.
TDialogTEView* TEditText::GetFieldEditor() {
    auto* dialog = dynamic_cast<TDialogView*>(GetDialogView());
    return dialog ? dialog->fFieldEditor : nullptr;
}

bool TEditText::TakesEditorKey(int16_t) { return false; }

// The answer comes from the dialog's editor, so the fields of one dialog share it. Without an
// editor a field is not read-only.
bool TEditText::IsReadOnly() {
    TDialogTEView* editor = GetFieldEditor();
    return editor && !editor->fEditable;
}

void TEditText::GetText(std::string& text) {
    if (!fFieldEditor) {
        TStaticText::GetText(text);
        return;
    }
    text = fFieldEditor->GetTextString();
    // A field of several lines hands out its line breaks as '\r', so "a\nb" in the editor reads as
    // "a\rb".
    if (fTextOptions & kSeveralLinesOption)
        std::replace(text.begin(), text.end(), '\n', '\r');
}

void TEditText::SetText(const std::string& text, bool redraw) {
    if (!fFieldEditor) {
        TStaticText::SetText(text, redraw);
        return;
    }
    // Setting the same text again leaves the editor's layout and selection untouched. While the
    // editor is attached only its text changes; the stored text stays as it was, which
    // ReportInvalidEntry relies on.
    if (fFieldEditor->GetTextString() == text)
        return;
    fFieldEditor->SetTextString(text);
    // The layout must be renewed before the size is fitted to the text.
    fFieldEditor->RecalcTextLayout();
    fFieldEditor->AdjustSizeToText(false);
    if (redraw)
        Invalidate();
}

void TEditText::SetTextSelected(const std::string& text) {
    if (!fFieldEditor) {
        SetText(text, true);
        return;
    }
    TargetStateChanged(true, false);
    SetText(text, false);
    fFieldEditor->SetSelection(0, kWholeSelection);
    TargetStateChanged(false, true);
    fFieldEditor->Invalidate();
}

void TEditText::SetSelection(int32_t start, int32_t end, bool flag) {
    if (!fFieldEditor)
        return;
    if (flag)
        fFieldEditor->SelectRange(start, end);
    else
        fFieldEditor->SetSelection(start, end);
}

void TEditText::SelectContents() {
    if (!fFieldEditor)
        return;
    TWindow* window = WindowOf(this);
    if (!window || !window->IsShown() || !window->fActive)
        fFieldEditor->SelectRange(0, kWholeSelection);
    else
        fFieldEditor->SetSelection(0, kWholeSelection);
}

void TEditText::SubstituteParameters(std::string&) {}

void TEditText::DrawText(cg::Context* context, const std::string& text, int16_t justification, const CGRect& rect) {
    TStaticText::DrawText(context, text, justification, rect);
}

void TEditText::SetWrap(bool wrap, bool redraw) { TStaticText::SetWrap(wrap, redraw); }

void TEditText::SetJustification(int16_t justification, bool redraw) {
    TStaticText::SetJustification(justification, redraw);
}

// ---- placeholder

void TEditText::SetPlaceholder(const std::string& text, bool redraw) {
    if (fPlaceholder && *fPlaceholder == text)
        return;
    fPlaceholder = text.substr(0, 255);
    if (redraw)
        Invalidate();
}

void TEditText::GetPlaceholder(std::string& text) { text = fPlaceholder ? *fPlaceholder : std::string(); }

void TEditText::DisposePlaceholder() { fPlaceholder.reset(); }

void TEditText::DrawPlaceholder(cg::Context* context, const CGRect&) {
    if (!context || !fPlaceholder)
        return;
    // A copy, so that the placeholder's colour does not stick to the field's own style.
    TextStyle style = fTextStyle;
    GetStandardRGBColor(4, style.color);
    const VRect inner = GetInnerExtent();
    const bool dimmed = IsDimmed() || fHLState == kHiliteInactive;
    DrawTextInRect(*context, *fPlaceholder, inner, dimmed, false, JustToThemeFlush(fJustification), 0,
                   fWrap ? 0 : 2, style);
}

// ---- validation

int32_t TEditText::ValidateText(const std::string& text, std::string* message) {
    // The length counts bytes, and the maximum itself is allowed: with 255, a text of 255 bytes
    // passes and one of 256 is too long. The message is written only on an error.
    if (static_cast<int32_t>(text.size()) <= fMaximumLength)
        return 0;
    if (message)
        *message = ValidationMessage(kTextTooLong);
    return kTextTooLong;
}

int32_t TEditText::ValidateCurrentText(std::string& message) {
    std::string text;
    GetText(text);
    message.clear();
    return ValidateText(text, &message);
}

int32_t TEditText::ValidateEntry(std::string& message) { return ValidateCurrentText(message); }

void TEditText::ReportValidationError(int32_t error, const std::string& message) {
    std::string shown = message;
    if (!shown.empty() && shown.back() == '.')
        shown.pop_back();
    TWindow* window = WindowOf(this);
    ShowAlert(error == kInvalidWithOwnAlert ? kValidationAlertOwnText : kValidationAlert,
              window ? window->fWindow : nullptr, nullptr, shown, "", "", "");
}

// Code 0 does nothing. kInvalidWithoutAlert skips the alert but still puts the old text back.
void TEditText::ReportInvalidEntry(int32_t error, const std::string& message) {
    if (error == 0)
        return;
    if (error != kInvalidWithoutAlert)
        ReportValidationError(error, message);
    std::string stored;
    // Reads past the editor to the text stored before this edit began, then puts it back selected,
    // so the user can type over it.
    TStaticText::GetText(stored);
    SetTextSelected(stored);
}

// ---- target

bool TEditText::WantsToBeTarget() { return !fFieldEditor && IsViewEnabled(); }

bool TEditText::BecomeTarget() {
    if (!TStaticText::BecomeTarget())
        return false;
    VRect extent;
    GetExtent(extent);
    extent = VRect{extent.top - 10, extent.left - 10, extent.bottom + 10, extent.right + 10};
    // The field is revealed with a margin of 10 on each side. The minimum asked for is its size
    // plus 10, held to 30000: a height of 40 asks for 50.
    RevealRect(extent, true, VPoint{std::min(fSize.v + 10, 30000), std::min(fSize.h + 10, 30000)});
    return true;
}

void TEditText::BeginTarget() {
    TStaticText::BeginTarget();
    // Editing is impossible without the dialog's editor, so a field outside a dialog fails here
    // instead of becoming a target that takes no text.
    TDialogTEView* editor = GetFieldEditor();
    if (!editor)
        Failure(-108, 0);
    InstallEditor(true, editor);
}

void TEditText::InstallEditor(bool selectAll, TDialogTEView* editor) {
    // Attached before fFieldEditor is set, so a GetText made meanwhile still reads the field's
    // stored text and not what the editor held before.
    editor->AttachToField(this, selectAll);
    fFieldEditor = editor;
    if (TWindow* window = WindowOf(this))
        window->SetTargetView(editor, true);
    // Keys go to the editor's text while it lies over the field.
    editor->SetKeyboardFocus(true);
}

// The editor stays attached here; ResignTarget takes its text back.
void TEditText::EndTarget() {
    TargetStateChanged(true, false);
    SetKeyboardFocus(false);
}

bool TEditText::ResignTarget() {
    // The field is the target while its editor lies over it: the edited
    // text goes back into the field here, or it would be lost when the
    // editor moves to the next field.
    const bool resigned = TStaticText::ResignTarget();
    if (resigned && fFieldEditor)
        EditorToText();
    return resigned;
}

// During editing gTarget is the editor, yet the field counts as the target too. DrawFrame needs
// this to draw the focus ring.
bool TEditText::IsTarget() { return gTarget == this || (fFieldEditor && gTarget == fFieldEditor); }

void TEditText::SetKeyboardFocus(bool focused) {
    if (fFieldEditor)
        fFieldEditor->SetKeyboardFocus(focused);
    else
        TStaticText::SetKeyboardFocus(focused);
}

// Offers the field itself, not the editor, and only while it is being edited, enabled and shown.
void TEditText::EachTargetCandidate(ViewProc proc, void* data) {
    if (fFieldEditor && fViewEnabled && fShown)
        proc(this, data);
}

// The text must be read while fFieldEditor is still set, since GetText would otherwise return the
// old stored text. The pointer is cleared before the text is stored. A second call finds no editor
// and does nothing.
void TEditText::EditorToText() {
    TDialogTEView* editor = fFieldEditor;
    if (!editor)
        return;
    std::string text;
    GetText(text);
    TargetStateChanged(true, false);
    editor->AttachToField(nullptr, false);
    fFieldEditor = nullptr;
    TStaticText::SetText(text, false);
    // Sent once the field holds its final text, so a handler that calls GetText sees the result of
    // the edit.
    DoEvent(this, kEventStoppedTarget);
    if (fIdleMode == kIdleWhileTarget)
        StopIdleTimer();
    Invalidate();
}

bool TEditText::HandleMouseDown(VPoint point, EventInfo& event, TCommand*& command, VPoint tolerance) {
    if (IsViewEnabled() && fFieldEditor && !fFieldEditor->IsTarget())
        DoEvent(this, kEditTextEvent);
    const bool handled = TStaticText::HandleMouseDown(point, event, command, tolerance);
    // Tested afresh after the click, because handling it may have attached the editor or taken it
    // away.
    if (fFieldEditor && fFieldEditor->IsTarget())
        fFieldEditor->AdjustCursor(VPointToCGPoint(point), 0, nullptr);
    return handled;
}

// ---- drawing

void TEditText::Draw(cg::Context* context, const cg::Shape* shape) {
    if (fFieldEditor) {
        // The editor draws the text.
        if (fAdornment != 0)
            DrawFrame(context, GetExtentAsCGRect(), fAdornment, static_cast<float>(fPenSize.h));
        return;
    }
    // Reached only without an editor, so the placeholder disappears as soon as editing starts,
    // even if the text is still empty.
    TStaticText::Draw(context, shape);
    std::string text;
    GetText(text);
    if (fPlaceholder && text.empty())
        DrawPlaceholder(context, GetInnerExtentRect());
}

void TEditText::DrawFrame(cg::Context* context, const CGRect& rect, int16_t flags, float lineWidth) {
    if (!context)
        return;
    // The field's own adornment decides, not the flags passed in: all four sides give the themed
    // frame, fewer give the plain one.
    if ((fAdornment & kFrameAll) == kFrameAll) {
        const bool active = IsViewEnabled() && fHLState != kHiliteInactive;
        ui::DrawThemeListBoxFrame(*context, rect, active, false);
    } else {
        TStaticText::DrawFrame(context, rect, flags, lineWidth);
    }
    if (IsTarget() && fHLState != kHiliteInactive)
        ui::DrawThemeFocusRect(*context, rect, true);
}

void TEditText::Invalidate() {
    if (!fHIView)
        return;
    // The frame and focus ring reach outside the field, so the area is widened by both; otherwise
    // their traces would remain after a change.
    const int32_t outset = gEditTextFrameOutset + gFocusRingOutset;
    VRect extent;
    GetExtent(extent);
    InvalidateRect(VRect{extent.top - outset, extent.left - outset, extent.bottom + outset, extent.right + outset});
}

// ---- drops

bool TEditText::CanAcceptDrag(ui::DragRef drag) {
    // A field being edited refuses the drop, as its text is then in the editor.
    if (fFieldEditor || IsReadOnly() || !drag)
        return false;
    return CountDragItems(*drag) == 1 && TextFlavor(*drag) != nullptr;
}

TCommand* TEditText::NewDropCommand(ui::DragRef drag) {
    auto* command = new (std::nothrow) TEditTextDropCommand();
    FailNil(command);
    // The false asks for replacement: the dropped text takes the place of the whole text.
    command->InitEditTextDropCommand(this, drag, VPoint{}, false);
    return command;
}

// ------------------------------------------------------------ TNumberText

void TNumberText::InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                 int32_t maximum) {
    InitEditText(superview, location, size, 255);
    fMinimum = minimum;
    fMaximum = maximum;
    // The starting value is shown as given, even outside the limits; only SetValue clamps.
    SetText(std::to_string(value), false);
}

void TNumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                   int32_t& position) {
    TEditText::InitFromResource(document, superview, record, length, position);
    // Twelve more bytes follow the edit field's part: value, minimum and maximum, 32 bits each,
    // high byte first.
    if (length - position < 12)
        Failure(-192, 0);
    const int32_t value = RecordBE32(record + position);
    fMinimum = RecordBE32(record + position + 4);
    fMaximum = RecordBE32(record + position + 8);
    AdvanceStreamPtr(position, 12);
    SetText(std::to_string(value), false);
}

int32_t TNumberText::GetValue() {
    std::string text;
    GetText(text);
    // As the system's conversion: an optional sign, then digits; the value
    // wraps at 32 bits.
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    // Unsigned, so that overflow is well defined: "4294967297" gives 1. Reading stops at the first
    // other character, so "12a" gives 12 and an empty text 0.
    uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

void TNumberText::SetValue(int32_t value, bool redraw) {
    // The minimum wins when the limits cross.
    const int32_t clamped = std::max(fMinimum, std::min(value, fMaximum));
    SetText(std::to_string(clamped), redraw);
}

int32_t TNumberText::ValidateText(const std::string& text, std::string* message) {
    // An empty field is valid whatever the limits, although GetValue reads it as 0.
    if (text.empty())
        return 0;
    int16_t index = 1;
    Decimal decimal;
    bool validPrefix = false;
    ParseDecimal(text, index, decimal, validPrefix);
    int32_t error = kNotAWholeNumber;
    // The index counts from 1 and must end just past the text: 3 for "42". A negative exponent
    // means a fraction, as in "1.5", and is refused.
    const bool whole = validPrefix && index == static_cast<int16_t>(text.size() + 1) && decimal.exp >= 0 &&
                       decimal.sig != "N";
    if (whole) {
        // Compared as a real number, not through GetValue, so that "5000000000" is reported as
        // above the maximum instead of wrapping into range.
        const long double number = DecimalToReal(decimal);
        error = number < fMinimum ? kBelowMinimum : number > fMaximum ? kAboveMaximum : 0;
    }
    if (error != 0 && message)
        *message = ValidationMessage(error);
    return error;
}

// ------------------------------------------------------------ TEditTextDropCommand

void TEditTextDropCommand::InitEditTextDropCommand(TEditText* field, ui::DragRef drag, VPoint, bool append) {
    InitCommand(kDropTextCommand, field, field, nullptr);
    fOldText.clear();
    fNewText.clear();
    fTooLong = false;
    try {
        FailNil(field);
        if (!field->fFieldEditor) {
            field->GetText(fOldText);
            const size_t offset = append ? fOldText.size() : 0;
            const std::string* data = drag ? TextFlavor(*drag) : nullptr;
            if (!data)
                Failure(-1852, 0); // the drag has no text flavour
            // When appending, the old text counts too: 250 bytes plus 10 dropped exceed a maximum
            // of 255. This is only noted here, and DoIt shows the alert. A negative maximum counts
            // as 0.
            if (offset + data->size() > static_cast<size_t>(std::max<int16_t>(field->fMaximumLength, 0)))
                fTooLong = true;
            else
                fNewText = append ? fOldText + *data : *data;
        }
    } catch (...) {
        // The half-built command is released here before the error travels on, so NewDropCommand
        // must not free it again.
        Free();
        throw;
    }
}

void TEditTextDropCommand::DoIt() {
    auto* field = dynamic_cast<TEditText*>(fView);
    if (!field)
        return;
    bool refused = fTooLong;
    if (fTooLong) {
        TWindow* window = WindowOf(field);
        StdAlert(kAlertTextTooLong, window ? window->fWindow : nullptr);
    } else {
        std::string message;
        const int32_t error = field->ValidateText(fNewText, &message);
        if (error == 0)
            field->SetText(fNewText, true);
        else {
            field->ReportInvalidEntry(error, message);
            refused = true;
        }
    }
    if (refused) {
        // The user has already been told where an alert applies, so the command ends as a cancel
        // with error 0. It is first marked as causing no change, since the dropped text was not
        // kept.
        fCausesChange = false;
        Failure(0, kCancelMessage);
    }
}

void TEditTextDropCommand::UndoIt() {
    if (auto* field = dynamic_cast<TEditText*>(fView))
        field->SetText(fOldText, true);
}

// No new check is needed, because fNewText passed ValidateText in DoIt.
void TEditTextDropCommand::RedoIt() {
    if (auto* field = dynamic_cast<TEditText*>(fView))
        field->SetText(fNewText, true);
}
