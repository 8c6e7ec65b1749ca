/*
 * Finds URLs in Mac Roman text and hands them to the desktop as UTF-8. Buttons and static texts
 * pass their whole text to OpenURL, while the mail view passes its text and selection to
 * LaunchURLInText, which lets FindURLInText pick out the URL around the selection. Both routes
 * remember the text first, then require that StartInternetConfig found a launcher, and send their
 * result through ReportICError. The shared state holds that launcher flag and the remembered text,
 * which the error message shows.
 */
#include "UInternetConfig.h"

#include <algorithm>
#include <memory>
#include <new>

#include "UFailure.h"
#include "UMacApp.h"
#include "UObject.h"
#include "UView.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/FileDialogs.h"

MA_DEFINE_CLASS(TURLButton, TButton)
MA_DEFINE_CLASS(TStaticURLText, TStaticText)
MA_DEFINE_CLASS(TEMailDialogView, TEntityView)
MA_DEFINE_CLASS(TEMailTTEView, TDialogTEView)
MA_DEFINE_CLASS(TEMailEditText, TEditText)

namespace {
struct InternetConfigState {
    uint32_t creator = 0;
    bool running = false;
    std::string lastURL;
};

// The state is built on first use, so it is ready even when called during the start-up of other
// static objects.
InternetConfigState& LinkState() {
    static InternetConfigState state;
    return state;
}

constexpr size_t kMaxURLText = 255;

// Keeps at most the first 255 bytes. The text is copied, so the caller's buffer may go away
// afterwards.
void RememberURL(std::string_view text) { LinkState().lastURL.assign(text.substr(0, kMaxURLText)); }

// A hint of 0 or less means no hint and gives an empty string, which callers read as "add nothing"
// or "use the default".
std::string HintText(int16_t hint) { return hint > 0 ? res::GetIndString(kInternetHintList, hint) : std::string(); }

// The desktop takes URLs as UTF-8; ours are Mac Roman, where every byte has
// a character, so the conversion cannot fail for a whole text.
std::string MacRomanToUTF8(std::string_view text) {
    return cf::ConvertText(text, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or(std::string());
}

bool IsASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a URL written in running text: blanks and controls, the
// quotes and angle brackets that enclose URLs in mails, and every byte
// beyond ASCII (a URL is written in ASCII; a non-ASCII letter is text).
bool IsURLTextByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F)
        return false;
    return c != '<' && c != '>' && c != '"' && c != '\'' && c != '`';
}

// Length of "scheme:" at the start of the text, 0 when there is none.
size_t SchemeLength(std::string_view text) {
    if (text.empty() || !IsASCIILetter(text[0]))
        return 0;
    size_t i = 1;
    while (i < text.size() && (IsASCIILetter(text[i]) || IsASCIIDigit(text[i]) || text[i] == '+' || text[i] == '-' ||
                               text[i] == '.'))
        ++i;
    return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

// Only the text is folded to lower case, so the prefix must be passed in lower case or it cannot
// match capitals.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A closing bracket at the end belongs to the URL only when the URL opens
// one of its kind ("...wiki/Name_(Ort)"); otherwise it closes the sentence.
bool ClosesInside(std::string_view token, char closing) {
    const char opening = closing == ')' ? '(' : closing == ']' ? '[' : '{';
    // The token comes without its last bracket. For "Name_(Ort)" that leaves one opening and no
    // closing bracket, so the last one belongs to the URL; for "Ort)" it is 0 against 0 and the
    // bracket is dropped.
    return std::count(token.begin(), token.end(), opening) > std::count(token.begin(), token.end(), closing);
}

bool IsMailAddress(std::string_view token) {
    const size_t at = token.find('@');
    if (at == std::string_view::npos || at == 0 || token.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view domain = token.substr(at + 1);
    const size_t dot = domain.find('.');
    // The dot test stands first so that back() is not called on an empty domain, as in "a@".
    return dot != std::string_view::npos && dot > 0 && domain.back() != '.' &&
           domain.find_first_of("/:?#") == std::string_view::npos;
}
} // namespace

// ------------------------------------------------------------ the unit

void InitUInternetConfig(uint32_t creator) {
    RegisterClassName(TEMailEditText::ClassRef());
    RegisterClassName(TEMailDialogView::ClassRef());
    RegisterClassName(TStaticURLText::ClassRef());
    StartInternetConfig(creator);
}

void StartInternetConfig(uint32_t creator) {
    InternetConfigState& state = LinkState();
    state.creator = creator;
    // Links work only when the launcher lookup returns 0. Otherwise OpenURL and LaunchURLInText
    // report an error without trying to launch.
    state.running = ui::FindURLLauncher() == 0;
}

void StopInternetConfig() { LinkState().running = false; }

bool InternetConfigRunning() { return LinkState().running; }

const std::string& LastURL() { return LinkState().lastURL; }

int32_t FindURLInText(std::string_view text, int32_t& start, int32_t& end, std::string_view hint, std::string& url) {
    const auto length = static_cast<int32_t>(text.size());
    // The two ends may come in either order and outside the text; they are sorted and limited
    // first. An empty selection passes the next loop untouched and then grows from the caret.
    int32_t from = std::clamp(std::min(start, end), 0, length);
    int32_t to = std::clamp(std::max(start, end), 0, length);
    for (int32_t i = from; i < to; ++i)
        if (!IsURLTextByte(text[static_cast<size_t>(i)]))
            return kICNoURLErr; // a selection across words is no one URL
    while (from > 0 && IsURLTextByte(text[static_cast<size_t>(from - 1)]))
        --from;
    while (to < length && IsURLTextByte(text[static_cast<size_t>(to)]))
        ++to;

    // Brackets and punctuation around a URL belong to the sentence.
    while (from < to && (text[static_cast<size_t>(from)] == '(' || text[static_cast<size_t>(from)] == '[' ||
                         text[static_cast<size_t>(from)] == '{'))
        ++from;
    // Punctuation is removed one byte at a time from the end, because dropping one can expose
    // another, as in "org).".
    while (from < to) {
        const char last = text[static_cast<size_t>(to - 1)];
        const std::string_view kept = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
        if (last == '.' || last == ',' || last == ';' || last == ':' || last == '!' || last == '?' ||
            ((last == ')' || last == ']' || last == '}') && !ClosesInside(kept.substr(0, kept.size() - 1), last)))
            --to;
        else
            break;
    }
    const std::string_view token = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    if (token.empty())
        return kICNoURLErr;

    const size_t scheme = SchemeLength(token);
    if (scheme > 0) {
        const bool mail = StartsWithNoCase(token, "mailto:");
        const std::string_view rest = token.substr(scheme);
        if (!(mail ? !rest.empty() : rest.size() > 2 && rest.substr(0, 2) == "//"))
            return kICNoURLErr;
        url.assign(token);
    } else if (StartsWithNoCase(token, "www.") && token.size() > 4 && token.find('.', 4) != std::string_view::npos) {
        url.assign(hint.empty() ? std::string_view("http://") : hint);
        url.append(token);
    } else if (IsMailAddress(token)) {
        url.assign("mailto:");
        url.append(token);
    } else {
        return kICNoURLErr;
    }
    start = from;
    end = to;
    return 0;
}

void OpenURL(std::string_view url, int16_t hint) {
    // Remembered before the launcher check, so that an error raised there already shows this URL
    // in its message.
    RememberURL(url);
    if (!InternetConfigRunning())
        ReportICError(kICPrefNotFoundErr);
    std::string whole = MacRomanToUTF8(LinkState().lastURL);
    // The hint completes a text written without its scheme.
    if (const std::string prefix = HintText(hint); !prefix.empty() && SchemeLength(whole) == 0)
        whole = MacRomanToUTF8(prefix) + whole;
    // Success passes through here too, since ReportICError returns quietly on 0.
    ReportICError(ui::LaunchURL(whole));
}

void LaunchURLInText(mm::Handle text, int32_t& selectionStart, int32_t& selectionEnd, int16_t hint) {
    FailNilHandle(text);
    const auto size = static_cast<size_t>(mm::GetHandleSize(text));
    RememberURL(std::string_view(*text, size));
    if (!InternetConfigRunning())
        ReportICError(kICPrefNotFoundErr);

    // The text stays put while it is read; its caller's lock state returns.
    const uint8_t state = mm::HGetState(text);
    mm::HLock(text);
    std::string url;
    int32_t start = selectionStart;
    int32_t end = selectionEnd;
    int32_t result = FindURLInText(std::string_view(*text, size), start, end, HintText(hint), url);
    // The URL found is a copy of its own, so the handle can get its old state back before the
    // launch. This also comes before ReportICError, which may leave by failure and would skip it.
    mm::HSetState(text, state);

    if (result == 0) {
        // The caller's selection changes as soon as a URL is found, even if launching it then
        // fails.
        selectionStart = start;
        selectionEnd = end;
        result = ui::LaunchURL(MacRomanToUTF8(url));
    }
    ReportICError(result);
}

void ReportICError(int32_t result) {
    if (result == 0)
        return;
    // Codes -675 to -666 map to messages 1 to 10: -675 plus 676 is 1, and -666 plus 676 is 10. Any
    // other code gets message 11, which has the number put into it.
    const int16_t item = result >= -675 && result <= -666 ? static_cast<int16_t>(result + 676) : int16_t{11};
    std::string text = res::GetIndString(kInternetErrorList, item);
    if (item == 11)
        ReplaceSubstring(text, "^0", std::to_string(result));
    // The message parameters are set before Failure, because control does not come back from
    // there.
    ui::ParamText(text, std::string(), std::string(), LinkState().lastURL);
    Failure(result, kInternetErrorMessage);
}

// ------------------------------------------------------------ TURLButton

void TURLButton::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (source == this && eventNumber == fEventNumber) {
        // The button's title is itself the URL. It is opened with hint 0, so a title without a
        // scheme is launched as it stands.
        std::string title;
        GetTitle(title);
        ::OpenURL(title, 0);
        return;
    }
    TButton::DoEvent(source, eventNumber);
}

// ------------------------------------------------------------ TStaticURLText

void TStaticURLText::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (source == this && eventNumber == fEventNumber) {
        OpenURL();
        return;
    }
    TStaticText::DoEvent(source, eventNumber);
}

void TStaticURLText::TrackControlPart(int16_t phase, VPoint point) {
    // A click completed inside the text opens its URL.
    if (phase == 2 && ContainsPoint(point)) {
        // The pressed look is removed before the event is sent, because opening the URL can fail
        // and leave this method early.
        if (fPressed)
            SetPressed(false, true);
        // Sending the text's own event number leads through DoEvent to OpenURL. Returning here
        // keeps the inherited tracking out of a completed click, while a release outside the text
        // still goes to it.
        DoEvent(this, fEventNumber);
        return;
    }
    TStaticText::TrackControlPart(phase, point);
}

void TStaticURLText::OpenURL() {
    std::string text;
    GetText(text);
    ::OpenURL(text, 0);
}

// ------------------------------------------------------------ the e-mail dialog

TDialogTEView* TEMailDialogView::NewFieldEditor() {
    auto* editor = new (std::nothrow) TEMailTTEView();
    FailNil(editor);
    const int16_t margins[4] = {0, 0, 0, 0};
    editor->InitDialogTEView(nullptr, nullptr, VPoint{}, VPoint{}, kSizeFixed, kSizeVariable, margins,
                             gSystemTextStyle, 0, false, false);
    editor->fValueE = 1;
    // The mail's text is shown to be read and its links followed, not edited.
    editor->SetReadOnly(true, false);
    return editor;
}

TCommand* TEMailTTEView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    // The second click is handled here alone, so the search starts from the selection as it
    // stands. Returning nil means there is no mouse command to track; single and triple clicks
    // keep the inherited behaviour.
    if (event.clickCount == 2) {
        LaunchURLAtSelection();
        return nullptr;
    }
    return TDialogTEView::DoMouseCommand(point, event, tolerance);
}

void TEMailTTEView::LaunchURLAtSelection() {
    int32_t start = GetSelectionStart();
    int32_t end = GetSelectionEnd();
    // The text is a copy of the view's; it goes on every path.
    const std::unique_ptr<char*, void (*)(mm::Handle)> text(GetTextHandle(), mm::DisposeHandle);
    // A nil handle is caught here, before its size is asked for. The owner above calls its dispose
    // function only for a handle that is not nil.
    FailNilHandle(text.get());
    LaunchURLInText(text.get(), start, end, 1);
    // Reached only when the launch succeeded, and then it selects the whole URL that was opened.
    // After an error the user's selection stays as it was.
    SetSelection(start, end);
}
