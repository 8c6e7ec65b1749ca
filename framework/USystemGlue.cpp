/*
 * Carries small text, shell, log and window-system services as free functions. The text routines
 * change Mac Roman strings in place, one byte per character; comparing and showing text first
 * decodes it to Unicode. The shell routine collects a command's output through a pipe, and logging
 * converts to UTF-8 before the message goes to the hook or to syslog. What outlives a call is the
 * log hook and the C locale that number scanning creates on first use. The trust panel decodes the
 * entire chain before it touches the window, then shows the window inactive, runs the panel and
 * selects the window again.
 */
#include "USystemGlue.h"

#include <locale.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "UFailure.h"
#include "cf/Ticks.h"
#include "cf/TextCharsets.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"
#include "security/CertificateSummary.h"
#include "ui/Attention.h"
#include "ui/TextView.h"
#include "ui/TrustPanel.h"

// Both sides are cut to 255 bytes before decoding, so texts that differ only from byte 256 on
// compare equal.
int CompareStr255(std::string_view a, std::string_view b) {
    // Mac Roman decoding never fails: every byte has a character.
    const std::u16string wideA = cf::DecodeText(a.substr(0, 255), cf::Encoding::MacRoman).value_or(u"");
    const std::u16string wideB = cf::DecodeText(b.substr(0, 255), cf::Encoding::MacRoman).value_or(u"");
    return cf::CompareLocalizedText(wideA, wideB);
}

void RequestUserAttention() { ui::RequestAttention(); }

namespace {

constexpr unsigned char kMacRomanSection = 0xA4; // §
constexpr int32_t kMissingResource = -108;
constexpr int16_t kUserCanceled = -128;
constexpr std::size_t kSystemLogLimit = 511;
// How long the deactivation of a window may take to show before the panel.
constexpr uint32_t kDeactivationTicks = 30;

// While this is empty, messages go to syslog; once set, WriteSystemLog calls it instead and
// returns. Setting an empty function brings syslog back.
SystemLogHook gSystemLogHook;

bool IsCollapsedSeparator(unsigned char c)
{
    switch (c) {
    case '\n': case '\r': case ' ': case '%': case '&': case '(': case ')': case ',': case '-': case '.':
    case '/': case ':': case ';': case '@': case '[': case '\\': case ']': case kMacRomanSection:
        return true;
    default:
        return false;
    }
}

std::u16string GlueMacRoman(std::string_view text)
{
    return cf::DecodeText(text.substr(0, 255), cf::Encoding::MacRoman).value_or(u"");
}

// When decoding fails the text comes out empty, so a damaged name shows as an empty panel entry
// and does not stop the panel.
std::u16string GlueUTF8(const std::string& text)
{
    return cf::DecodeText(text, cf::Encoding::UTF8).value_or(u"");
}

} // namespace

std::string NumberedResourceString(int16_t resourceID, int32_t number)
{
    // The lookup serves as the test that the resource exists; its text is fetched separately
    // below.
    mm::Handle resource = res::GetResource(res::MakeResType("STR "), resourceID);
    if (resource == nullptr)
        Failure(kMissingResource, 0);
    std::string text = res::GetString(resourceID) + " " + std::to_string(number);
    // The limit covers the blank and the number too: a 254-byte text with the number 12 makes 257
    // bytes, of which the first 255 stay.
    if (text.size() > 255)
        text.resize(255);
    return text;
}

void TrimLeadingBlanks(std::string& text)
{
    // A text of blanks alone has no other character, and npos then means erasing all of it. Tabs
    // and line ends count as text here.
    const std::size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
}

void TrimTrailingBlanks(std::string& text)
{
    const std::size_t last = text.find_last_not_of(' ');
    // last + 1 is the new length: in "ab  " the last other character is at 1, so erasing starts at
    // 2. Blanks alone are erased from 0.
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void RemoveBlanks(std::string& text) { std::erase(text, ' '); }

// Works in one pass with two marks that tell what was written last: vowelMark after a plain a, o
// or u, sMark after a plain s. An e or s that follows its mark is dropped. "Neue" gives "NeU": the
// first e has no such vowel before it and stays, the second follows the u and goes.
void NormalizeGermanSpelling(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool vowelMark = false;
    bool sMark = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case 'A': case 'a': case 'O': case 'o': case 'U': case 'u':
            // Clearing bit 0x20 makes an ASCII small letter a capital: 'a' is 0x61, 'A' is 0x41.
            out += static_cast<char>(byte & ~0x20);
            vowelMark = true;
            sMark = false;
            continue;
        case 'E': case 'e':
            if (vowelMark)
                continue; // ae, oe, ue spell the umlaut; the mark stays
            break;
        case 'S': case 's':
            if (sMark)
                continue; // ss is one S
            out += 'S';
            sMark = true;
            vowelMark = false;
            continue;
        case 0x80: case 0x8A: // Ä ä
            out += 'A';
            // The umlaut already stands for vowel and e together, so an e after it is a letter of
            // its own and is kept.
            vowelMark = sMark = false;
            continue;
        case 0x85: case 0x9A: // Ö ö
            out += 'O';
            vowelMark = sMark = false;
            continue;
        case 0x86: case 0x9F: // Ü ü
            out += 'U';
            vowelMark = sMark = false;
            continue;
        case 0xA7: // ß
            out += 'S';
            vowelMark = sMark = false;
            continue;
        default:
            break;
        }
        // Other characters keep their case and end any run, so a later e or s is judged afresh.
        out += c;
        vowelMark = sMark = false;
    }
    text = std::move(out);
}

void CollapseSeparators(std::string& text, bool removeAll)
{
    // From the end, so that the character after a separator is final.
    for (std::size_t i = text.size(); i-- > 0;) {
        if (!IsCollapsedSeparator(static_cast<unsigned char>(text[i])))
            continue;
        // "Meier, K." becomes "Meier K": the full stop is last and goes, the blank before K stays,
        // and the comma goes because a blank now follows it. Separators at the start shrink to one
        // blank but are not removed.
        if (removeAll || i + 1 == text.size() || text[i + 1] == ' ')
            text.erase(i, 1);
        else
            text[i] = ' ';
    }
}

bool ScanDouble(std::string_view text, double& value)
{
    // Created once and kept for the life of the process. Reading by it gives 1.5 for "1.5" even
    // where the process locale uses a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod_l needs a terminated string, which a string_view does not promise.
    const std::string copy(text.substr(0, 255));
    char* end = nullptr;
    const double scanned = strtod_l(copy.c_str(), &end, cLocale);
    // The end pointer stays at the start when no number was found, and value then keeps its old
    // content. Text after a number is ignored: "12 kg" gives 12.
    if (end == copy.c_str())
        return false;
    value = scanned;
    return true;
}

double RoundDouble(double value) { return std::round(value); }

// Null arguments, a zero element size or fewer than two elements leave the array as it is. qsort
// promises no order among equal elements, so a comparison has to break ties itself where their
// order matters.
void SortArray(void* array, std::size_t count, std::size_t elementSize, SortCompare compare)
{
    // The routine goes to qsort itself: no state outside this call.
    if (array != nullptr && count > 1 && elementSize > 0 && compare != nullptr)
        std::qsort(array, count, elementSize, compare);
}

int32_t RunShellCommand(const char* commandLine, char* buffer, std::size_t bufferSize)
{
    // Emptied first, so that the caller finds a terminated string on the early returns as well.
    if (buffer != nullptr && bufferSize > 0)
        buffer[0] = 0;
    if (commandLine == nullptr)
        return kShellCannotStart;
    FILE* pipe = popen(commandLine, "r");
    if (pipe == nullptr)
        return kShellCannotStart;
    const int fd = fileno(pipe);
    // One byte is held back for the NUL: a buffer of 256 has room for 255. Without a buffer the
    // room is 0 and all output goes to the draining loop.
    const std::size_t room = buffer != nullptr && bufferSize > 0 ? bufferSize - 1 : 0;
    std::size_t filled = 0;
    while (filled < room) {
        // A pipe may deliver fewer bytes than asked for, so reading goes on until the room is full
        // or the output ends.
        const ssize_t got = read(fd, buffer + filled, room - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // What arrived before the error stays in the buffer, terminated, and pclose still
            // waits for the shell.
            buffer[filled] = 0;
            pclose(pipe);
            return kShellReadError;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (buffer != nullptr && bufferSize > 0)
        buffer[filled] = 0;
    // The rest of the output is read and dropped: closing the pipe on a
    // command still writing would end it by SIGPIPE, and its exit status
    // would then tell when it wrote rather than how it ended.
    char rest[4096];
    for (;;) {
        const ssize_t got = read(fd, rest, sizeof rest);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        if (got < 0) {
            pclose(pipe);
            return kShellReadError;
        }
        break;
    }
    // Any status but 0, be it an exit code, a signal or a failure of pclose itself, becomes the
    // one value kShellExitNotZero.
    return pclose(pipe) == 0 ? 0 : kShellExitNotZero;
}

void SetSystemLogHook(SystemLogHook hook) { gSystemLogHook = std::move(hook); }

void WriteSystemLog(int level, std::string_view text)
{
    // Mac Roman always converts.
    std::string message = cf::ConvertText(text, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("");
    if (message.size() > kSystemLogLimit) {
        // message[cut] is the first byte to go. Bytes of the form 10xxxxxx continue a character,
        // so the cut steps back to where that character starts: with a two-byte character at 510
        // and 511 it moves from 511 to 510, and the character goes whole.
        std::size_t cut = kSystemLogLimit;
        while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        message.resize(cut);
    }
    // The hook gets the level as passed in, before the mask below is applied.
    if (gSystemLogHook) {
        gSystemLogHook(level, message);
        return;
    }
    openlog("zentavo", LOG_PID, LOG_USER);
    // The message is an argument of "%s", since a percent sign in it would otherwise be read as a
    // format. The mask keeps only the priority bits of the level.
    syslog(level & LOG_PRIMASK, "%s", message.c_str());
    closelog();
}

void WriteSystemLogWarning(std::string_view text) { WriteSystemLog(LOG_WARNING, text); }

std::optional<std::u16string> CopyEventText(const ui::Event& event, uint32_t parameterName, uint32_t textKind)
{
    if (textKind != ui::typeCFAttributedStringRef && textKind != ui::typeCFStringRef &&
        textKind != ui::typeUnicodeText)
        return std::nullopt;
    return ui::CopyEventStringParameter(event, parameterName, textKind);
}

void LoadAppKit() {}

int16_t RunCertificateTrustPanel(ui::WindowRef window, std::span<const std::vector<unsigned char>> chain,
                                 std::string_view message, std::string_view informative,
                                 std::string_view defaultTitle, std::string_view alternateTitle)
{
    std::vector<ui::TrustPanelCertificate> certificates;
    for (const std::vector<unsigned char>& der : chain) {
        const std::optional<security::CertificateSummary> summary = security::SummarizeCertificate(der);
        // One certificate that does not decode ends the request as a refusal; no partial chain is
        // shown.
        if (!summary)
            return kUserCanceled;
        certificates.push_back({GlueUTF8(summary->subject), GlueUTF8(summary->issuer),
                                GlueUTF8(summary->notBefore + " \xE2\x80\x93 " + summary->notAfter),
                                GlueUTF8(summary->sha256Fingerprint)});
    }
    const ui::TrustPanelTexts texts{GlueMacRoman(message), GlueMacRoman(informative), GlueMacRoman(defaultTitle),
                                    GlueMacRoman(alternateTitle)};
    const bool wasActive = window != nullptr && ui::IsWindowActive(window);
    if (wasActive) {
        ui::HiliteWindow(window, false);
        const ui::EventRef deactivated = ui::NewEvent(ui::kEventClassWindow, ui::kEventWindowDeactivated);
        deactivated->Set(ui::kEventParamDirectObject, ui::typeWindowRef, window);
        ui::SendEventToEventTarget(deactivated, ui::GetWindowEventTarget(window));
        // Let the window show itself inactive before the panel covers it.
        const uint32_t start = cf::GetTicks();
        // The unsigned difference stays right when the tick count wraps past zero. Events are
        // passed on meanwhile so that the window can react, and the wait ends early when none is
        // received.
        while (cf::GetTicks() - start < kDeactivationTicks) {
            ui::EventRef event;
            ui::EventTargetRef target = nullptr;
            if (ui::ReceiveNextEvent(0.5, event, &target) != ui::noErr)
                break;
            ui::SendEventToEventTarget(event, target);
        }
    }
    const int32_t answer = ui::RunTrustPanel(certificates, texts);
    if (wasActive)
        ui::SelectWindow(window);
    return answer == 1 ? 0 : kUserCanceled;
}
