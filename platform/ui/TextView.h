// The system text view: a system view holding a rich-text editor and its
// document. Every text about to enter it (typed key, paste, drop, input
// method) is first sent to the view's target as 'txfd' 2 with the candidate
// text and the range it replaces; the handler may set a replacement text
// or answer userCanceledErr, and then nothing changes. Input-method commits
// arrive as 'text' 1. Keys reach the target as 'keyb' events; what no
// handler takes, the text view does itself (its handler is the oldest on
// the target). The 'cmds' edit commands ("undo", "redo", "cut ", "copy",
// "past", "clea", "sall") work on the document and its undo stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/Views.h"

namespace ui {

inline constexpr FourCharCode kEventClassTextField = FourCC("txfd");
inline constexpr uint32_t kEventTextShouldChangeInRange = 2;
inline constexpr FourCharCode kEventClassTextInput = FourCC("text");
inline constexpr uint32_t kEventTextInputUpdateActiveInputArea = 1;

inline constexpr FourCharCode kEventParamCandidateText = FourCC("tstx");
inline constexpr FourCharCode kEventParamReplacementText = FourCC("trtx");
inline constexpr FourCharCode kEventParamTextRange = FourCC("trng");
inline constexpr FourCharCode kEventParamTextInputSendText = FourCC("tstx");
inline constexpr FourCharCode kEventParamTextInputSendFixLen = FourCC("tsfx");
inline constexpr FourCharCode kEventParamTextInputSendReplaceRange = FourCC("tsrg");
inline constexpr FourCharCode kEventParamTextInputAttributedText = FourCC("tsat");
inline constexpr FourCharCode typeUnicodeText = FourCC("utxt");
inline constexpr FourCharCode typeCFStringRef = FourCC("cfst");
inline constexpr FourCharCode typeCFAttributedStringRef = FourCC("cfas");
inline constexpr FourCharCode typeCFRange = FourCC("cfrn");

// System commands of the edit menu.
inline constexpr uint32_t kHICommandUndo = FourCC("undo");
inline constexpr uint32_t kHICommandRedo = FourCC("redo");
inline constexpr uint32_t kHICommandCut = FourCC("cut ");
inline constexpr uint32_t kHICommandCopy = FourCC("copy");
inline constexpr uint32_t kHICommandPaste = FourCC("past");
inline constexpr uint32_t kHICommandClear = FourCC("clea");
inline constexpr uint32_t kHICommandSelectAll = FourCC("sall");

// A range of characters (UTF-16 units) as the text events carry it.
struct TextRange {
    int32_t location = 0;
    int32_t length = 0;
};

// Strings travel in events as UTF-16 units of the given type.
void SetEventStringParameter(Event& event, FourCharCode name, FourCharCode type, std::u16string_view text);
// The named parameter as text: "cfas" (an attributed string's text),
// "cfst" and "utxt"; any other type, a missing parameter or an empty value
// gives nothing.
std::optional<std::u16string> CopyEventStringParameter(const Event& event, FourCharCode name, FourCharCode type);

// Style attributes.
inline constexpr uint32_t kTextStyleFont = 1;
inline constexpr uint32_t kTextStyleFace = 2;
inline constexpr uint32_t kTextStyleSize = 4;
inline constexpr uint32_t kTextStyleColor = 8;
// Face bits: bold 1, italic 2, underline 4 (others are drawn plainly).
struct TextStyle {
    std::string font;
    uint8_t face = 0;
    int16_t size = 12;
    uint16_t red = 0, green = 0, blue = 0;
};

enum class TextJustification { kDefault, kLeft, kRight, kCenter };

OSStatus HITextViewCreate(HIViewRef& view);
bool IsTextView(HIViewRef view);

// The text as plain UTF-16; setting it replaces everything without the
// filter and empties the undo history.
OSStatus TextViewSetText(HIViewRef view, std::u16string_view text);
std::u16string TextViewGetText(HIViewRef view);
int32_t TextViewCharCount(HIViewRef view);
OSStatus TextViewSetSelection(HIViewRef view, int32_t start, int32_t end);
OSStatus TextViewGetSelection(HIViewRef view, int32_t& start, int32_t& end);
OSStatus TextViewShowSelection(HIViewRef view);
// Replaces the selection as one undo step, without the filter.
OSStatus TextViewReplaceSelection(HIViewRef view, std::u16string_view text);
// Offset of the character nearest the point (bounds coordinates).
int32_t TextViewPointToOffset(HIViewRef view, cg::Point point);

OSStatus TextViewSetReadOnly(HIViewRef view, bool readOnly);
bool TextViewIsReadOnly(HIViewRef view);
// In password mode the view shows a bullet (U+2022) for every character
// and refuses cut and copy.
OSStatus TextViewSetPasswordMode(HIViewRef view, bool on);
OSStatus TextViewSetMargins(HIViewRef view, int16_t top, int16_t left, int16_t bottom, int16_t right);
OSStatus TextViewSetWordWrap(HIViewRef view, bool wrap);
OSStatus TextViewSetJustification(HIViewRef view, TextJustification justification);
// One line only: return and line feed never enter the text.
OSStatus TextViewSetSingleLine(HIViewRef view, bool singleLine);
OSStatus TextViewSetStyle(HIViewRef view, int32_t start, int32_t end, const TextStyle& style, uint32_t attributes);
TextStyle TextViewStyleAt(HIViewRef view, int32_t offset);

bool TextViewCanUndo(HIViewRef view);
bool TextViewCanRedo(HIViewRef view);
OSStatus TextViewClearUndo(HIViewRef view);
// Performs one edit command as its 'cmds' event would.
OSStatus TextViewProcessCommand(HIViewRef view, uint32_t command);
// Inserts the drag's text at its location (through the filter event, as an
// undo step of its own); eventNotHandledErr when the view is read-only or
// the drag carries no text.
OSStatus TextViewReceiveDrop(HIViewRef view, const DragData& drag);

// The size of the laid-out text.
float TextViewTextHeight(HIViewRef view);
float TextViewTextWidth(HIViewRef view);
OSStatus TextViewRelayout(HIViewRef view);

// The editor widget, where real key and input-method events arrive.
void* TextViewEditorWidget(HIViewRef view);

} // namespace ui
