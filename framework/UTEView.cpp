/*
 * Puts an editable text view on top of the platform's text engine, which holds the text as Unicode
 * while the framework's side works in Mac Roman bytes. Settings live in members and are pushed to
 * the engine by ConfigureHIView or by later setter calls. Before a change the engine asks through
 * an event, which leads by FilterText to FilterTextBytes, where the new text is accepted, altered
 * or refused. Typing, input-method text and drops are wrapped in commands. A typing command and
 * its view point at each other, and EndTyping has to cut both links before the view goes or
 * another typing sequence starts.
 */
#include "UTEView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "UApplication.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UPrintHandler.h"
#include "UScroller.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "cf/TextEncoding.h"
#include "ui/Clipboard.h"

MA_DEFINE_CLASS(TTEView, TView)
MA_DEFINE_CLASS(THITypingCommand, THICommand)
MA_DEFINE_CLASS(THIInsertTextCommand, THICommand)
MA_DEFINE_CLASS(THITextDropCommand, THICommand)

namespace {

// Passed as the end of a range to reach to the end of the text, whatever its length.
constexpr int32_t kWholeTextUTEView = 2147483647;
// Shared by typing commands and by the commands that insert input-method text.
constexpr int16_t kTypingCommand = 120;
constexpr int16_t kDropCommand = 420;
// On a drop command this number marks a drop the filter refused: DoIt and RedoIt then do nothing,
// and UndoIt takes the change back through the engine's own undo.
constexpr int16_t kUndoCommandUTEView = 101;
constexpr int16_t kPasteCommand = 105;

// Mac Roman bytes of the text; characters that do not convert become the
// substitute, or the whole text fails without one.
std::optional<std::string> ToMacRoman(std::u16string_view text, std::optional<uint8_t> substitute) {
    // Each UTF-16 unit gives exactly one byte, so lengths and offsets in the bytes match those in
    // the text.
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        if (const auto byte = cf::UnicodeToMacRoman(c))
            bytes.push_back(static_cast<char>(*byte));
        else if (substitute)
            bytes.push_back(static_cast<char>(*substitute));
        else
            return std::nullopt;
    }
    return bytes;
}

// One unit per byte, the counterpart of ToMacRoman, so offsets stay the same in this direction
// too.
std::u16string FromMacRoman(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (char b : bytes)
        text.push_back(cf::MacRomanToUnicode(static_cast<uint8_t>(b)));
    return text;
}

// Tells by the command now being performed whether the filter sees pasted text, which it treats
// more leniently than typed text. Without an application or a current command the answer is no.
bool IsPasting() {
    TApplication* app = TheApplication();
    TCommand* current = app ? app->fCommands.CurrentCommand() : nullptr;
    return current && current->fCommandNumber == kPasteCommand;
}

// The filter runs inside the engine's change event, so the alert is handed to the application as a
// deferred event. Without an application it is dropped.
void PostTextAlert(int16_t alert) {
    if (TApplication* app = TheApplication())
        app->PostDeferredEvent(alert);
}

// Both 0 and -2 mean left here; values outside -2 to 1 fall back to the engine's default.
ui::TextJustification EngineJustification(int16_t justification) {
    switch (justification) {
    case 0:
    case -2: return ui::TextJustification::kLeft;
    case -1: return ui::TextJustification::kRight;
    case 1: return ui::TextJustification::kCenter;
    default: return ui::TextJustification::kDefault;
    }
}

ui::TextStyle EngineStyle(const TextStyle& style) {
    ui::TextStyle engine;
    engine.font = FontOfStyle(style).family;
    engine.face = style.face;
    engine.size = style.size;
    engine.red = style.color.red;
    engine.green = style.color.green;
    engine.blue = style.color.blue;
    return engine;
}

} // namespace

// Decides on one piece of new text without touching a view. The steps build on each other:
// conversion to bytes, removal of a final line feed, replacement of controls, then the length
// check on what is left. An early return leaves the text refused, with an alert or a beep as the
// reason. The replacement is filled only when something changed, so an unchanged text can go in as
// it came.
TextFilterResult FilterTextBytes(std::u16string_view text, bool pasting, uint32_t allowedControls,
                                 int32_t maximumLength, int32_t charCount, int32_t selectionLength) {
    TextFilterResult result;
    // Pasted characters without a Mac Roman byte become 26, which the loop below turns into '?'.
    // In text that is not pasted, one such character refuses the whole text.
    auto converted = ToMacRoman(text, pasting ? std::optional<uint8_t>(26) : std::nullopt);
    if (!converted) {
        result.alert = kAlertTextInvalid;
        return result;
    }
    std::string bytes = std::move(*converted);
    bool changed = false;
    // A final line feed goes together with one blank before it: "abc \n" becomes "abc". A lone
    // line feed leaves an empty text, which still counts as changed.
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.pop_back();
        if (!bytes.empty() && bytes.back() == ' ')
            bytes.pop_back();
        changed = true;
    }
    // Bit c of the mask permits control character c. The shift is defined for c below 32 only, so
    // callers must test the character before they ask.
    const auto allowed = [allowedControls](uint8_t c) { return (allowedControls >> c) & 1u; };
    for (char& ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        if (c == 26) {
            ch = '?';
            // Marks the text as changed so that the bytes are handed back; without it the caller
            // would insert the original characters.
            changed = true;
        } else if (c == 10 && !allowed(10)) {
            // A line feed that is not permitted becomes a return, or a blank if returns are not
            // permitted either: "a\nb" gives "a\rb" or "a b".
            ch = 13;
            changed = true;
            if (!allowed(13))
                ch = ' ';
        } else if (c == 13 && !allowed(13)) {
            // A return on its own is refused with a beep, while one inside longer text becomes a
            // blank, so that several lines can still go into a one-line field.
            if (bytes.size() == 1) {
                result.beep = true;
                return result;
            }
            ch = ' ';
            changed = true;
        } else if (c == 9 && !allowed(9)) {
            ch = ' ';
            changed = true;
        } else if (c < 32 && !allowed(c)) {
            // Any other control character that is not permitted refuses the whole text, even when
            // earlier characters have already been replaced.
            result.alert = kAlertTextInvalid;
            return result;
        }
    }
    // The selection is about to be replaced, so its length counts as free. With a maximum of 30,
    // 28 characters present and 1 selected the room is 3, and a text of 5 is cut to 3 with an
    // alert. The sum is taken in 64 bits because a maximum near the top of int32_t plus the
    // selection could overflow.
    const int64_t room = static_cast<int64_t>(maximumLength) - charCount + selectionLength;
    if (room >= static_cast<int64_t>(bytes.size())) {
        result.accepted = true;
    } else if (room > 0) {
        bytes.resize(static_cast<size_t>(room));
        changed = true;
        result.accepted = true;
        result.alert = kAlertTextTruncated;
    } else {
        result.alert = kAlertTextTooLong;
        return result;
    }
    result.changed = changed;
    if (changed)
        result.replacement = std::move(bytes);
    return result;
}

// ---- TTEView

void TTEView::InitTEView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                         const TextStyle& style, int16_t justification, bool fixedWidth, bool autoWrap,
                         const int16_t margins[4]) {
    // The members are stored before InitView, so they hold their values by the time
    // ConfigureHIView hands them to the engine. Missing margins count as 0; their order is top,
    // left, bottom, right.
    fTextStyle = style;
    fJustification = justification;
    fFixedWidth = fixedWidth;
    fAutoWrap = autoWrap;
    for (int i = 0; i < 4; ++i)
        fMargins[i] = margins ? margins[i] : 0;
    InitView(superview ? superview->fDocument : nullptr, superview, location, size, hDeterminer, vDeterminer);
    if (const cg::Color* colour = GetStandardCGColor(0))
        SetBackgroundColor(colour);
}

void TTEView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                               int32_t& position) {
    // The base class reads its part of the record first and moves the position on to the part of
    // this class.
    TView::InitFromResource(document, superview, record, length, position);
    constexpr int32_t kFixedPart = 29;
    // Checked before any byte is read, as the length of the font name itself lies in the last
    // fixed byte.
    if (length - position < kFixedPart)
        Failure(-192, 0);
    const uint8_t* p = record + position;
    auto be16 = [p](int at) { return static_cast<int16_t>((p[at] << 8) | p[at + 1]); };
    const uint8_t nameLength = p[28];
    int32_t partLength = kFixedPart + nameLength;
    // The part is padded to an even length: a name of 6 bytes gives 29 + 6 = 35, rounded to 36.
    // The check that follows leaves the pad byte out, so a record that ends right after the name
    // is accepted.
    partLength += partLength & 1;
    if (length - position < kFixedPart + nameLength)
        Failure(-192, 0);
    fFixedWidth = p[0] & 0x80;
    fAutoWrap = p[0] & 0x40;
    fEditable = p[0] & 0x20;
    fFlagD = p[0] & 0x10;
    fValueA = be16(2);
    // Put together from unsigned bytes, because shifting a high first byte into the sign bit of a
    // signed value must be avoided.
    fMaximumLength = static_cast<int32_t>((static_cast<uint32_t>(p[4]) << 24) | (static_cast<uint32_t>(p[5]) << 16) |
                                          (static_cast<uint32_t>(p[6]) << 8) | p[7]);
    for (int i = 0; i < 4; ++i)
        fMargins[i] = be16(8 + 2 * i);
    fJustification = be16(16);
    RGBColor colour;
    // be16 yields signed values; the cast brings the full range back, so 0xFFFF is read as -1 and
    // stored as 65535.
    colour.red = static_cast<uint16_t>(be16(22));
    colour.green = static_cast<uint16_t>(be16(24));
    colour.blue = static_cast<uint16_t>(be16(26));
    MakeTextStyle(fTextStyle, std::string_view(reinterpret_cast<const char*>(p + 29), nameLength), p[18], be16(20),
                  colour);
    // Does not step past the end when the pad byte is absent: with 35 bytes left and a padded part
    // of 36, the position moves by 35.
    position += std::min(partLength, length - position);
}

ui::HIViewRef TTEView::NewHIView() {
    ui::HIViewRef created = nullptr;
    FailOSErr(ui::HITextViewCreate(created));
    // Ties the platform view to this object, so that code holding only the platform view can find
    // its way back.
    ui::SetControlReference(created, this);
    ui::HIViewSetFrame(created, GetFrameRect());
    return created;
}

void TTEView::ConfigureHIView() {
    TView::ConfigureHIView();
    // The setters are called with the values the members already hold, this time with a platform
    // view present to receive them. Redrawing is off for each of them.
    SetStyleOfRange(0, kWholeTextUTEView, false, fTextStyle, ui::kTextStyleFont | ui::kTextStyleFace | ui::kTextStyleSize |
                                                          ui::kTextStyleColor);
    SetJustification(fJustification, false);
    SetAutoWrap(fAutoWrap, false);
    SetMargins(fMargins[0], fMargins[1], fMargins[2], fMargins[3], false);
    // Goes to the engine directly: SetReadOnly would see that fEditable is already false and
    // return without telling it.
    if (!fEditable)
        ui::TextViewSetReadOnly(fHIView, true);
}

ui::OSStatus TTEView::InstallViewEventHandlers() {
    const ui::OSStatus status = TView::InstallViewEventHandlers();
    if (status != ui::noErr)
        return status;
    // These events arrive at HandleViewEvent along with those of the base class. The ones it has
    // no branch for, such as the tracking-area events, go on to TView.
    static const ui::EventTypeSpec types[] = {
        {ui::kEventClassTextField, ui::kEventTextShouldChangeInRange},
        {ui::kEventClassControl, ui::kEventControlDragReceive},
        {ui::kEventClassControl, ui::kEventControlTrack},
        {ui::kEventClassControl, ui::kEventControlTrackingAreaEntered},
        {ui::kEventClassControl, ui::kEventControlTrackingAreaExited},
        {ui::kEventClassKeyboard, ui::kEventRawKeyDown},
        {ui::kEventClassKeyboard, ui::kEventRawKeyRepeat},
        {ui::kEventClassTextInput, ui::kEventTextInputUpdateActiveInputArea}};
    return AddEventTypes(ui::HIViewGetEventTarget(fHIView), static_cast<int32_t>(std::size(types)), types);
}

ui::OSStatus TTEView::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                      const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    // The engine asks here before it changes its text. noErr lets the change happen, with the
    // replacement text if one is set on the event; userCanceledErr stops it.
    if (eventClass == ui::kEventClassTextField && kind == ui::kEventTextShouldChangeInRange) {
        const auto text = ui::CopyEventStringParameter(*event, ui::kEventParamCandidateText, ui::typeCFStringRef);
        ui::TextRange range;
        event->Get(ui::kEventParamTextRange, ui::typeCFRange, range);
        std::u16string replacement;
        bool replaced = false;
        if (FilterText(text.value_or(u""), replacement, replaced, range.length)) {
            // During a drop, acceptance is not recorded: the flag was set before the drop began,
            // so one refused piece stays on record even if a later piece passes.
            if (!fDropCommand)
                fFilterAccepted = true;
            if (replaced)
                ui::SetEventStringParameter(*event, ui::kEventParamReplacementText, ui::typeCFStringRef, replacement);
            return ui::noErr;
        }
        fFilterAccepted = false;
        return ui::userCanceledErr;
    }
    if (eventClass == ui::kEventClassKeyboard)
        return HandleKeyEvent(event, callRef);
    if (eventClass == ui::kEventClassTextInput)
        return HandleTextInput(event);
    // The order matters. The drop command is performed before the engine takes the drop, because
    // its DoIt clears the engine's undo; what the engine can undo afterwards is then the drop
    // alone.
    if (eventClass == ui::kEventClassControl && kind == ui::kEventControlDragReceive) {
        fDropCommand = static_cast<THITextDropCommand*>(NewTextDropCommand());
        fFilterAccepted = true;
        TCommand* drop = fDropCommand;
        PerformDropCommand(drop);
        // The text engine takes the drop itself (the filter runs inside);
        // the view class's generic drop handling must not see it.
        ui::DragRef drag = nullptr;
        event->Get(ui::kEventParamDragRef, ui::typeDragRef, drag);
        const ui::OSStatus status = drag ? ui::TextViewReceiveDrop(fHIView, *drag) : ui::eventNotHandledErr;
        // After a refusal the command is renumbered, so that its UndoIt runs the engine's undo
        // instead of the usual command undo, and is then committed. The pointer is tested again
        // because Free clears it if the view goes during the drop.
        if (!fFilterAccepted && fDropCommand) {
            fDropCommand->fCommandNumber = kUndoCommandUTEView;
            fDropCommand->UndoIt();
            if (gApplication)
                gApplication->CommitLastCommand();
        }
        // From here on, changes count as ordinary ones again and set fFilterAccepted themselves.
        fDropCommand = nullptr;
        return status;
    }
    if (eventClass == ui::kEventClassControl && kind == ui::kEventControlTrack) {
        // Reporting the click as handled keeps the engine from tracking it, so a view that refuses
        // to be target gets no caret.
        if (!WantsToBeTarget())
            return ui::noErr;
        // The click may move the caret, so characters typed after it belong to a new command.
        EndTyping();
        return ui::CallNextEventHandler(callRef, event);
    }
    return TView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

// Connects the pure filter with the view: supplies its limits and carries out the beep or alert.
// An empty text, as in a deletion, passes at once, and so does everything while fFiltering is off.
// `replacement` is set only when `replaced` comes back true.
bool TTEView::FilterText(std::u16string_view text, std::u16string& replacement, bool& replaced,
                         int32_t selectionLength) {
    replaced = false;
    if (!fFiltering || text.empty())
        return true;
    const TextFilterResult result =
        FilterTextBytes(text, IsPasting(), fAllowedControls, fMaximumLength, CharCount(), selectionLength);
    if (result.beep)
        AppBeep();
    if (result.alert)
        PostTextAlert(result.alert);
    if (result.accepted && result.changed) {
        replacement = FromMacRoman(result.replacement);
        replaced = true;
    }
    return result.accepted;
}

ui::OSStatus TTEView::HandleKeyEvent(const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    uint8_t character = 0;
    uint32_t modifiers = 0;
    event->Get(ui::kEventParamKeyMacCharCodes, ui::typeChar, character);
    event->Get(ui::kEventParamKeyModifiers, ui::typeUInt32, modifiers);
    // Codes 28 to 31 are the arrow keys. They and the tab are tested before the command key, so an
    // arrow with the command key held still goes to HandleArrowKey.
    if (character >= 28 && character <= 31)
        return HandleArrowKey(event, callRef);
    if (character == 9) {
        EventInfo info;
        return HandleTabKey(event, callRef, info);
    }
    if (modifiers & ui::cmdKey)
        return HandleCommandKey(event, callRef);
    return HandleTypedKey(event, callRef);
}

ui::OSStatus TTEView::HandleTypedKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    // The first key of a sequence opens a typing command, before the engine sees the key. Later
    // keys find fTypingCommand set and join it, until EndTyping cuts the link. A read-only view
    // opens none, but the key is still passed on.
    if (!fTypingCommand && fEditable) {
        TCommand* typing = NewTypingCommand();
        if (gApplication)
            gApplication->PerformCommand(typing);
    }
    return ui::CallNextEventHandler(callRef, event);
}

ui::OSStatus TTEView::HandleArrowKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    // The caret moves away, so what is typed next must be undone separately.
    EndTyping();
    return ui::CallNextEventHandler(callRef, event);
}

ui::OSStatus TTEView::HandleTabKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef, EventInfo&) {
    EndTyping();
    int16_t request = 0;
    // The framework's key handling first (a tab may move the target).
    if (HandleViewKeyEvent(this, event, request) == ui::noErr)
        return ui::noErr;
    return ui::CallNextEventHandler(callRef, event);
}

// Leaves the key unhandled and does not end a typing sequence.
ui::OSStatus TTEView::HandleCommandKey(const ui::EventRef&, ui::EventHandlerCallRef) {
    return ui::eventNotHandledErr;
}

// Takes text from an input method. The confirmed part is filtered here once and then inserted by a
// command; text still being composed is ignored. The event is reported as handled even when
// nothing is inserted.
ui::OSStatus TTEView::HandleTextInput(const ui::EventRef& event) {
    int32_t fixedLength = 0;
    // -1 means that the whole text is confirmed and becomes a limit of 32767. At 0 nothing is
    // confirmed yet.
    event->Get(ui::kEventParamTextInputSendFixLen, ui::typeSInt32, fixedLength);
    if (fixedLength == -1)
        fixedLength = 32767;
    if (fixedLength <= 0)
        return ui::noErr;
    ui::TextRange range;
    // Without a range of its own the text replaces the current selection.
    if (event->Get(ui::kEventParamTextInputSendReplaceRange, ui::typeCFRange, range) != ui::noErr) {
        range.location = GetSelectionStart();
        range.length = GetSelectionEnd() - range.location;
    }
    auto text = ui::CopyEventStringParameter(*event, ui::kEventParamTextInputSendText, ui::typeUnicodeText);
    if (!text)
        text = ui::CopyEventStringParameter(*event, ui::kEventParamTextInputAttributedText,
                                            ui::typeCFAttributedStringRef);
    if (!text || !fEditable)
        return ui::noErr;
    std::u16string replacement;
    bool replaced = false;
    if (FilterText(*text, replacement, replaced, range.length)) {
        auto* insert = static_cast<THIInsertTextCommand*>(NewObjectOfClass(&THIInsertTextCommand::ClassRef()));
        // The old state is put back afterwards rather than simply turned on, so a caller that had
        // switched filtering off finds it still off.
        const bool saved = fFiltering;
        // The text has been filtered once.
        fFiltering = false;
        insert->InitWithText(this, replaced ? replacement : *text, range, fixedLength);
        fFiltering = saved;
        if (gApplication)
            gApplication->PerformCommand(insert);
    }
    return ui::noErr;
}

// Makes the commands for cut (103), copy (104), paste (105) and clear (106), and null for other
// numbers. Copy leaves the text as it is and is therefore set up without undo.
TCommand* TTEView::NewEditCommand(int16_t command) {
    if (command < 103 || command > 106)
        return nullptr;
    auto* edit = static_cast<THICommand*>(NewObjectOfClass(&THICommand::ClassRef()));
    if (command == 104)
        edit->InitEditHICommandNoUndo(command, this, this, nullptr);
    else
        edit->InitEditHICommand(command, this, this, nullptr);
    return edit;
}

TCommand* TTEView::NewTypingCommand() {
    auto* typing = static_cast<THITypingCommand*>(NewObjectOfClass(&THITypingCommand::ClassRef()));
    typing->InitTypingCommand(this);
    return typing;
}

// Cuts the link between view and command but does not destroy the command, which may still sit in
// the command history. Does nothing when no typing is under way.
void TTEView::EndTyping() {
    if (fTypingCommand)
        fTypingCommand->ForgetView();
}

TCommand* TTEView::NewTextDropCommand() {
    auto* drop = static_cast<THITextDropCommand*>(NewObjectOfClass(&THITextDropCommand::ClassRef()));
    drop->InitTextDropCommand(this);
    return drop;
}

int32_t TTEView::GetTextHeight() {
    return fHIView ? static_cast<int32_t>(std::lround(ui::TextViewTextHeight(fHIView))) : 0;
}

int32_t TTEView::GetTextWidth() {
    return fHIView ? static_cast<int32_t>(std::lround(ui::TextViewTextWidth(fHIView))) : 0;
}

void TTEView::AdjustSizeToText(bool redraw) {
    const int32_t height = GetTextHeight();
    // The width follows the text only when the view may vary in width and neither fixed width nor
    // wrapping holds it. Otherwise the last width is used again, so that only a new height can
    // lead to AdjustSize.
    const bool measureWidth = fSizeDeterminer[1] == kSizeVariable && !fFixedWidth && !fAutoWrap;
    const int32_t width = measureWidth ? GetTextWidth() + 2 : fLastTextWidth;
    if (height != fLastTextHeight || width != fLastTextWidth) {
        // Stored before AdjustSize, so that a measurement made during it would compare with the
        // new sizes.
        fLastTextHeight = height;
        fLastTextWidth = width;
        AdjustSize();
    }
    if (redraw) {
        ShowSelection();
        Invalidate();
    }
}

void TTEView::SetAutoWrap(bool wrap, bool redraw) {
    fAutoWrap = wrap;
    if (!fHIView)
        return;
    // Wrapping changes where lines break, so the layout is redone before the text is measured.
    // Before the platform view exists only the member is set, and ConfigureHIView applies it
    // later.
    ui::TextViewSetWordWrap(fHIView, wrap);
    RecalcTextLayout();
    AdjustSizeToText(redraw);
}

// The caller owns the handle and must dispose of it. Characters outside Mac Roman come out as '?'.
// Null means that there is no platform view or no memory.
mm::Handle TTEView::GetTextHandle() {
    if (!fHIView)
        return nullptr;
    const std::string bytes = ToMacRoman(ui::TextViewGetText(fHIView), uint8_t{'?'}).value_or(std::string());
    mm::Handle handle = mm::NewHandle(static_cast<int32_t>(bytes.size()));
    if (handle && !bytes.empty())
        std::memcpy(*handle, bytes.data(), bytes.size());
    return handle;
}

std::string TTEView::GetTextString() {
    mm::Handle handle = GetTextHandle();
    if (!handle)
        return {};
    // Limited to 255 bytes; longer texts have to be fetched with GetTextHandle.
    const int32_t size = std::min<int32_t>(mm::GetHandleSize(handle), 255);
    std::string text(*handle, static_cast<size_t>(size));
    mm::DisposeHandle(handle);
    return text;
}

void TTEView::RecalcTextLayout() {
    if (fHIView)
        ui::TextViewRelayout(fHIView);
}

bool TTEView::CanUndo() { return fHIView && ui::TextViewCanUndo(fHIView); }

void TTEView::Undo() {
    if (fHIView)
        ui::TextViewProcessCommand(fHIView, ui::kHICommandUndo);
}

void TTEView::ClearUndo() {
    if (fHIView)
        ui::TextViewClearUndo(fHIView);
}

void TTEView::ShowSelection() {
    if (fHIView)
        ui::TextViewShowSelection(fHIView);
}

void TTEView::SetPasswordMode(bool on) {
    // Also read by DoSetupMenus, which withholds cut and copy while it is set.
    fPassword = on;
    if (fHIView)
        ui::TextViewSetPasswordMode(fHIView, on);
}

void TTEView::SetJustification(int16_t justification, bool redraw) {
    fJustification = justification;
    if (!fHIView)
        return;
    ui::TextViewSetJustification(fHIView, EngineJustification(justification));
    if (redraw)
        Invalidate();
}

void TTEView::SetMargins(int16_t top, int16_t left, int16_t bottom, int16_t right, bool redraw) {
    fMargins[0] = top;
    fMargins[1] = left;
    fMargins[2] = bottom;
    fMargins[3] = right;
    if (!fHIView)
        return;
    ui::TextViewSetMargins(fHIView, top, left, bottom, right);
    if (redraw)
        Invalidate();
}

void TTEView::SetReadOnly(bool readOnly, bool redraw) {
    // Returns when the view is already in the wanted state, in which case the engine is not told
    // again.
    if (readOnly == !fEditable)
        return;
    fEditable = !readOnly;
    if (fHIView)
        ui::TextViewSetReadOnly(fHIView, readOnly);
    if (redraw)
        Invalidate();
}

void TTEView::SetStyleOfRange(int32_t start, int32_t end, bool redraw, const TextStyle& style, uint32_t attributes) {
    if (fHIView)
        ui::TextViewSetStyle(fHIView, start, end, EngineStyle(style), attributes);
    // Styling an empty range in a fixed-width view leaves the layout alone. In the other cases the
    // text is laid out and measured again. A fixed-width view redraws through AdjustSizeToText,
    // which also scrolls to the selection; others are just invalidated and keep their scroll
    // position.
    if (!(fFixedWidth && start == end)) {
        RecalcTextLayout();
        AdjustSizeToText(redraw && fFixedWidth);
        if (redraw && !fFixedWidth)
            Invalidate();
    }
    fChanged = true;
}

void TTEView::SetSelectionStyle(const TextStyle& style, uint32_t attributes, bool redraw) {
    SetStyleOfRange(GetSelectionStart(), GetSelectionEnd(), redraw, style, attributes);
}

// The text is copied into a new handle, which SetTextHandle takes over. Text beyond the maximum
// length is cut.
void TTEView::SetTextString(std::string_view text) {
    mm::Handle handle = mm::NewHandle(static_cast<int32_t>(text.size()));
    if (!handle)
        Failure(-108, 0);
    if (!text.empty())
        std::memcpy(*handle, text.data(), text.size());
    SetTextHandle(handle, true);
}

// Takes ownership of the handle and disposes of it, also when it fails because the text is too
// long. A null handle sets an empty text.
void TTEView::SetTextHandle(mm::Handle text, bool truncate) {
    int32_t size = text ? mm::GetHandleSize(text) : 0;
    // With truncate the handle shrinks to the maximum and passes the next test; without it a text
    // that is too long raises kTextTooLongError, and the view keeps its old text.
    if (size > fMaximumLength && truncate) {
        mm::SetHandleSize(text, fMaximumLength);
        size = fMaximumLength;
    }
    if (size > fMaximumLength) {
        mm::DisposeHandle(text);
        Failure(kTextTooLongError, 0);
    }
    const std::u16string unicode = FromMacRoman(std::string_view(text ? *text : nullptr, static_cast<size_t>(size)));
    // Text set by the program skips the filter; its length has been checked above.
    fFiltering = false;
    if (fHIView) {
        ui::TextViewSetText(fHIView, unicode);
        ui::TextViewSetSelection(fHIView, 0, 0);
        ui::TextViewShowSelection(fHIView);
    }
    fFiltering = true;
    if (text)
        mm::DisposeHandle(text);
}

int32_t TTEView::GetTextLength() { return CharCount(); }
int32_t TTEView::CharCount() { return fHIView ? ui::TextViewCharCount(fHIView) : 0; }

void TTEView::SetSelection(int32_t start, int32_t end) {
    if (!fHIView)
        return;
    ui::TextViewSetSelection(fHIView, start, end);
    ui::TextViewShowSelection(fHIView);
}

void TTEView::SelectRange(int32_t start, int32_t end) { SetSelection(start, end); }

int32_t TTEView::GetSelectionStart() {
    int32_t start = 0, end = 0;
    if (fHIView)
        ui::TextViewGetSelection(fHIView, start, end);
    return start;
}

int32_t TTEView::GetSelectionEnd() {
    int32_t start = 0, end = 0;
    if (fHIView)
        ui::TextViewGetSelection(fHIView, start, end);
    return end;
}

// Takes Mac Roman bytes. Without a platform view or with a negative length nothing happens; a
// length of 0 replaces the selection with nothing.
void TTEView::ReplaceSelection(const uint8_t* bytes, int32_t length) {
    if (!fHIView || length < 0)
        return;
    ui::TextViewReplaceSelection(
        fHIView, FromMacRoman(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))));
}

void TTEView::InsertText(std::u16string_view text, ui::TextRange range, int32_t maximum) {
    if (!fHIView)
        return;
    // A location of -1 appends at the end and ignores the range's length. Otherwise the range is
    // selected first, since ReplaceSelection works on the selection.
    const int32_t start = range.location == -1 ? CharCount() : range.location;
    SetSelection(start, range.location == -1 ? start : start + range.length);
    std::string bytes = ToMacRoman(text, uint8_t{'?'}).value_or(std::string());
    // A negative maximum means no limit. The count is in converted bytes: a maximum of 3 inserts
    // "abc" of "abcde".
    if (maximum >= 0 && static_cast<int64_t>(bytes.size()) > maximum)
        bytes.resize(static_cast<size_t>(maximum));
    ReplaceSelection(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

int32_t TTEView::PointToOffset(VPoint point) {
    if (!fHIView)
        return 0;
    return ui::TextViewPointToOffset(fHIView, cg::Point{static_cast<float>(point.h), static_cast<float>(point.v)});
}

TCommand* TTEView::DoMenuCommand(int16_t command) {
    if (command >= 103 && command <= 106)
        return NewEditCommand(command);
    if (command == 110) {
        EndTyping();
        SetSelection(0, kWholeTextUTEView);
        // Tells the caller that the command was dealt with and left nothing to undo.
        return gNoChangesCommand;
    }
    return TView::DoMenuCommand(command);
}

// Works out the menu states from plain values. In an editable password field with a selection,
// copy and cut are off, since they would put the hidden text on the clipboard, while clear stays
// on.
TextEditCommandStates TextEditCommandsEnabled(bool selection, bool editable, bool password, bool hasText) {
    TextEditCommandStates states;
    states.copy = selection && !password;
    states.selectAll = hasText;
    states.cut = selection && editable && !password;
    states.clear = selection && editable;
    return states;
}

void TTEView::DoSetupMenus() {
    TView::DoSetupMenus();
    const TextEditCommandStates states =
        TextEditCommandsEnabled(GetSelectionEnd() > GetSelectionStart(), fEditable, fPassword, CharCount() > 0);
    EnableCommand(104, states.copy);
    EnableCommand(110, states.selectAll);
    EnableCommand(103, states.cut);
    EnableCommand(106, states.clear);
    // Paste needs no selection, only an editable view and plain text on the clipboard.
    if (fEditable)
        EnableCommand(105, ui::ClipboardHasType("text/plain"));
}

void TTEView::TargetStateChanged(bool wasTarget, bool isTarget) {
    TView::TargetStateChanged(wasTarget, isTarget);
    if (!fHIView)
        return;
    if (isTarget) {
        // Typing starts in the script of the view's font, unless the view
        // runs idle work of its own.
        if (fIdleFreq == kMaxIdleTime)
            SetKeyScript(cg::ScriptOfFontNumber(fTextStyle.fontNumber));
        Invalidate();
    } else {
        // Losing the target ends the typing sequence, so that text typed after coming back is
        // undone separately.
        EndTyping();
        fChanged = true;
    }
}

bool TTEView::WantsToBeTarget() { return true; }

void TTEView::Free() {
    // The commands may outlive the view in the command history, so their pointers to it are
    // cleared before the base class frees it.
    EndTyping();
    if (fDropCommand)
        fDropCommand->fTextView = nullptr;
    fDropCommand = nullptr;
    TView::Free();
}

// Remembered for GetContentSize, which then keeps the text at least as high as the visible part of
// the scroller.
void TTEView::AttachScrollView(TScroller*) { fHasScroller = true; }

void TTEView::AdjustSizeTree() {
    // Measure the text afresh: the sizes last seen may belong to an old
    // layout.
    RecalcTextLayout();
    // Zeroed so that the next AdjustSizeToText sees a difference for any text that has a size.
    fLastTextHeight = 0;
    fLastTextWidth = 0;
    TView::AdjustSizeTree();
}

void TTEView::SyncHIViewFrame() {
    TView::SyncHIViewFrame();
    // Line breaks depend on the width, so the layout is redone after the frame has its new size.
    RecalcTextLayout();
}

// On screen the platform's text view draws the text; a printed page has no
// such view, so the text is laid out into the page here.
void TTEView::DrawIntoContext(cg::Context* context, const cg::Shape* shape) {
    TView::DrawIntoContext(context, shape);
    if (!gPrintingPages || !context || !fHIView)
        return;
    mm::Handle handle = GetTextHandle();
    if (!handle)
        return;
    // Copied so that the handle can go before drawing starts. GetTextString would not do here, as
    // it stops at 255 bytes.
    const std::string text(*handle, static_cast<size_t>(mm::GetHandleSize(handle)));
    mm::DisposeHandle(handle);
    VRect box;
    GetExtent(box);
    box.top += fMargins[0];
    box.left += fMargins[1];
    box.bottom -= fMargins[2];
    box.right -= fMargins[3];
    DrawTextInRect(*context, text, box, false, true, JustToThemeFlush(fJustification), 0, 0, fTextStyle);
}

void TTEView::GetPrintExtent(VRect& extent) {
    TView::GetPrintExtent(extent);
    extent.top += fMargins[0];
    extent.left += fMargins[1];
    extent.bottom -= fMargins[2];
    extent.right -= fMargins[3];
}

int32_t TTEView::NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal) {
    isFinal = true;
    if (!fPrintHandler)
        return coordinate;
    // Vertical break lines lie a page width apart, horizontal ones a page
    // height, as the standard handler cuts them.
    const int32_t step = direction == 0 ? fPrintHandler->fPageSize.h : fPrintHandler->fPageSize.v;
    // Page positions end at 30000: from 29500 with a page height of 700 the next break would be
    // 30200 and becomes 30000. The sum is taken in 64 bits so that it cannot overflow.
    return static_cast<int32_t>(std::min<int64_t>(30000, int64_t{coordinate} + step));
}

void TTEView::GetPageSize(VPoint& size) { TView::GetPageSize(size); }

void TTEView::SetPrintOrigin(VPoint origin) {
    // The base class handles the origin first; the margins are added to the resulting offset. This
    // matches GetPrintExtent, whose extent starts inside the margins.
    TView::SetPrintOrigin(origin);
    // A page that starts at the view's edge starts at its text, inside the
    // margins.
    if (origin.v == 0)
        gPrintOffset.v += fMargins[0];
    if (origin.h == 0)
        gPrintOffset.h += fMargins[1];
}

// Gives the size of the text without the margins, which ComputeSize adds for the determiners it
// covers. A width that does not follow the text is the view's width less the left and right
// margins.
void TTEView::GetContentSize(VPoint& size) {
    size.v = GetTextHeight();
    const bool textWidth = fSizeDeterminer[1] == kSizeVariable && !fFixedWidth && !fAutoWrap;
    size.h = textWidth ? GetTextWidth() : fSize.h - fMargins[1] - fMargins[3];
    // In a scroller, a short text is given at least the visible height: with a scroller 300 high,
    // the view at 0 and margins of 5 above and below, the height is at least 300 - 0 - 5 - 5 =
    // 290.
    if (fSizeDeterminer[0] == kSizeVariable && fHasScroller)
        if (TScroller* scroller = GetScroller(true))
            size.v = std::max(size.v, static_cast<int32_t>(scroller->fSize.v - fLocation.v -
                                                            fMargins[0] - fMargins[2]));
}

void TTEView::ComputeSize(VPoint& size) {
    TView::ComputeSize(size);
    // The margins are added and the result is held to 30000: 29995 + 5 + 5 gives 30000, not 30005.
    if (fSizeDeterminer[0] >= kSizePage && fSizeDeterminer[0] != kSizeAsIs)
        size.v = std::min<int32_t>(size.v + fMargins[0] + fMargins[2], 30000);
    if (fSizeDeterminer[1] >= kSizePage && fSizeDeterminer[1] != kSizeAsIs)
        size.h = std::min<int32_t>(size.h + fMargins[1] + fMargins[3], 30000);
}

bool TTEView::WantsCursorTracking() { return true; }

void TTEView::AdjustCursor(CGPoint, uint32_t, ui::TrackingAreaRef) {
    // The I-beam tells the user that typing is possible, so a disabled or read-only view shows the
    // arrow.
    ui::SetThemeCursor(IsViewEnabled() && fEditable ? ui::kThemeIBeamCursor : ui::kThemeArrowCursor);
}

// ---- commands

void THITypingCommand::InitTypingCommand(TTEView* view) {
    InitHICommand(kTypingCommand, 0, view, view, nullptr);
    // Both directions are linked: HandleTypedKey looks at the view's pointer to see whether a
    // sequence is open, and ForgetView uses the command's to clear it. The hook runs once both are
    // set.
    fTextView = view;
    view->fTypingCommand = this;
    TypingHook();
}

void THITypingCommand::TypingHook() {}

// The command outlives the typing sequence in the command history, and may
// outlive the view: it lets go of the view as well.
void THITypingCommand::ForgetView() {
    // The view may already point at a newer typing command, whose link must stay.
    if (fTextView && fTextView->fTypingCommand == this)
        fTextView->fTypingCommand = nullptr;
    fTextView = nullptr;
}

void THITypingCommand::Commit() {
    // Once committed or undone, the command can take no more typing; with the link cut, the next
    // key opens a new one.
    ForgetView();
    THICommand::Commit();
}

void THITypingCommand::UndoIt() {
    ForgetView();
    THICommand::UndoIt();
}

void THIInsertTextCommand::InitInsertTextCommand(TTEView* view, std::string_view text) {
    InitHICommand(kTypingCommand, 0, view, view, nullptr);
    // The text goes in during initialisation, not in DoIt, so it is already in the view when the
    // command is performed. Creating the command without performing it would still change the
    // text.
    view->ReplaceSelection(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

void THIInsertTextCommand::InitWithText(TTEView* view, std::u16string_view text, ui::TextRange range,
                                        int32_t maximum) {
    InitHICommand(kTypingCommand, 0, view, view, nullptr);
    view->InsertText(text, range, maximum);
}

void THITextDropCommand::InitTextDropCommand(TTEView* view) {
    InitHICommand(kDropCommand, 0, view, view, nullptr);
    fTextView = view;
}

void THITextDropCommand::DoIt() {
    if (fCommandNumber == kUndoCommandUTEView)
        return;
    // Empties the engine's undo before the drop reaches it, so that undoing a refused drop cannot
    // take back earlier edits.
    if (fTextView)
        fTextView->ClearUndo();
    THICommand::DoIt();
}

void THITextDropCommand::UndoIt() {
    // A refused drop is taken back by the engine, which did the insertion; an accepted one follows
    // the usual command undo.
    if (fCommandNumber == kUndoCommandUTEView) {
        if (fTextView)
            fTextView->Undo();
        return;
    }
    THICommand::UndoIt();
}

void THITextDropCommand::RedoIt() {
    if (fCommandNumber == kUndoCommandUTEView)
        return;
    THICommand::RedoIt();
}

// Has to run before these classes are looked up by name or a view of type "tevw" is built from a
// resource.
void InitUTEView() {
    RegisterClassName(TTEView::ClassRef());
    RegisterClassName(THITypingCommand::ClassRef());
    RegisterClassName(THIInsertTextCommand::ClassRef());
    RegisterClassName(THITextDropCommand::ClassRef());
    RegisterViewType("TTEView", ui::FourCC("tevw"));
}
