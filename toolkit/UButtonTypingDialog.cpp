#include "UButtonTypingDialog.h"

#include "UButtons.h"
#include "UCommand.h"
#include "UList.h"

MA_DEFINE_CLASS(TButtonTypingDialog, TDialogView)

namespace {

constexpr uint8_t kEnterKey = 3, kTabKey = 9, kReturnKey = 13, kEscapeKey = 27;

// Byte types of the system script. Our texts are Mac Roman, a script of
// single bytes: the first and middle bytes of double-byte characters do
// not occur, and their branch below is kept for scripts that have them.
enum class ByteType { kSingle, kFirstOfTwo, kMiddle, kLastOfTwo };

ByteType ScriptByteType(uint8_t) { return ByteType::kSingle; }

uint8_t UpperASCII(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Whether the button's title begins with the typed character: a single
// byte without regard to the case of A to Z, several bytes exactly.
bool TitleStartsWith(TButton* button, const std::string& typed) {
    std::string title;
    button->GetTitle(title);
    if (typed.empty() || title.size() < typed.size())
        return false;
    if (typed.size() == 1)
        return UpperASCII(static_cast<uint8_t>(title[0])) == UpperASCII(static_cast<uint8_t>(typed[0]));
    return title.compare(0, typed.size(), typed) == 0;
}

TButton* MatchingButton(TView* view, const std::string& typed) {
    auto* button = dynamic_cast<TButton*>(view);
    return button && TitleStartsWith(button, typed) ? button : nullptr;
}

} // namespace

void TButtonTypingDialog::InitButtonTypingDialog(TEvtHandler* document, TView* superview, VPoint location,
                                                 VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                                                 uint32_t defaultItem, uint32_t cancelItem) {
    fTyped.clear();
    InitDialogView(document, superview, location, size, hDeterminer, vDeterminer, defaultItem, cancelItem);
}

void TButtonTypingDialog::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    fTyped.clear();
    TDialogView::InitFromResource(document, superview, record, length, position);
}

TCommand* TButtonTypingDialog::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    const auto byte = static_cast<uint8_t>(character & 0xFF);
    const ByteType type = ScriptByteType(byte);
    if (type == ByteType::kFirstOfTwo || type == ByteType::kMiddle) {
        fTyped.push_back(static_cast<char>(byte));
        return nullptr;
    }
    if (type == ByteType::kSingle &&
        (byte == kEnterKey || byte == kReturnKey || byte == kTabKey || byte == kEscapeKey))
        return TDialogView::DoKeyCommand(character, keyCode, event);
    fTyped.push_back(static_cast<char>(byte));
    const std::string typed = fTyped;
    fTyped.clear();

    TButton* match = nullptr;
    for (uint32_t item : {fDefaultItem, fCancelItem})
        if (!match && item != kNoIdentifier)
            match = MatchingButton(FindSubView(item), typed);
    if (!match && fSubViews)
        for (int32_t i = 1; i <= static_cast<int32_t>(fSubViews->fCount) && !match; ++i)
            match = MatchingButton(dynamic_cast<TView*>(fSubViews->At(i)), typed);
    if (!match)
        return nullptr;
    // A disabled button takes the key and does nothing.
    if (match->IsViewEnabled() && !match->IsDimmed()) {
        match->Flash();
        match->DoEvent(match, match->fEventNumber);
    }
    return gNoChangesCommand;
}

void InitUButtonTypingDialog() { RegisterClassName(TButtonTypingDialog::ClassRef()); }
