/*
 * Raises failures as TMAException, turns error and message numbers into text, and shows that text
 * in alerts. A failed check throws; code that catches the failure can pass its error and message
 * to ErrorAlert, which looks up texts in the 'errs' tables, stores them with ui::ParamText and
 * calls StdAlert. The alert functions meet in ShowAlert, which reads an 'SAlr' template and hands
 * it to RunStandardAlert to fill in the parameters and run it. The default filter, command texts
 * and beep are hooks kept in globals; until they are set, the code uses no filter, an empty text
 * and the system beep.
 */
#include "UFailure.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "USystemGlue.h"
#include "resources/ResourceManager.h"

std::string gExtraAlertText;
// Counts the RunStandardAlert calls in progress. Both ways out of that function take their one off
// again, so a failure leaves the count balanced.
int32_t gHandlerNesting = 0;

namespace {

constexpr int32_t kOutOfMemoryUFailure = -108;
constexpr int32_t kResourceNotFound = -192;
constexpr int32_t kFileNotFound = -43;
constexpr size_t kMaxText = 255;
// The failure of anything else than a failure (CaughtFailure); its text is
// the reason of errors without one.
constexpr int32_t kUnexpectedError = 11;

ui::AlertFilterProc gDefaultAlertFilter = nullptr;
CommandTextSource gCommandTextSource = nullptr;
ApplicationBeep gApplicationBeep = nullptr;

// True while AlertKeyFilter runs. The filter restores the former value instead of writing false,
// so a nested call does not clear the outer one's flag.
bool gInsideAlertFilter = false;
// Collects the bytes of one typed character across calls of AlertKeyFilter, since a multi-byte
// character arrives one event at a time.
std::string gTypeAhead; // at most 9 bytes

// Reads a big-endian number. Two bytes are sign-extended, so FF D5 gives -43; otherwise the
// collected 32 bits are taken as a signed value.
int32_t ReadBE(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return bytes == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
}

// Releases a resource copy on every way out.
struct ResourceCopy {
    mm::Handle handle;
    ~ResourceCopy() {
        if (handle)
            res::ReleaseResource(handle);
    }
};

} // namespace

// Rethrowing is the way to learn the type behind an exception_ptr. A null pointer skips the
// rethrow and ends in the same answer as a foreign exception.
TMAException CaughtFailure(std::exception_ptr caught) {
    try {
        if (caught)
            std::rethrow_exception(caught);
    } catch (const TMAException& failure) {
        return failure;
    } catch (...) {
    }
    return TMAException{11, 0};
}

void Failure(int32_t error, int32_t message) { throw TMAException{error, message}; }

void FailureWithDefaultMessage(int32_t error, int32_t message, int32_t defaultMessage) {
    Failure(error, message != 0 ? message : defaultMessage);
}

void FailNil(const void* object) {
    if (!object)
        Failure(kOutOfMemoryUFailure, 0);
}
void FailNilHandle(mm::Handle handle) { FailNil(handle); }
void FailNilPtr(const void* pointer) { FailNil(pointer); }

// Prefers the Resource Manager's own error; when that reports none although the handle is null,
// the failure becomes -192.
void FailNilResource(mm::Handle resource) {
    if (!resource) {
        const int32_t err = res::ResError();
        Failure(err != 0 ? err : kResourceNotFound, 0);
    }
}

void FailOSErr(int32_t status) {
    if (status != 0)
        Failure(status, 0);
}

// Lets -43 through like success, so the caller must find out for itself whether the file was
// there.
void FailOSErrExceptFileNotFound(int32_t status) {
    if (status != 0 && status != kFileNotFound)
        Failure(status, 0);
}

// These two read the status as it stands now, so call them directly after the operation they
// check, before another call can change it.
void FailResError() { FailOSErr(res::ResError()); }
void FailMemError() { FailOSErr(mm::MemError()); }

// List 128 and item 3 give 8388611. ErrorAlert takes the halves apart again with HighWord and
// LowWord; a negative item borrows one from the list half.
int32_t MakeMessageNumber(int16_t item, int16_t list) { return static_cast<int32_t>(list) * 65536 + item; }

// A status that does not fit 16 bits becomes -32768, on the positive side too: 40000 gives -32768.
int32_t ClampToShortError(int32_t status) { return status >= -32768 && status <= 32767 ? status : -32768; }

// Walks records of 10 bytes: a 4-byte low bound, a 4-byte high bound and a 2-byte index. The first
// range that holds the error wins, so narrow ranges must stand before wide ones. Trailing bytes
// short of a full record are ignored.
bool FindErrorString(int32_t error, int16_t resourceId, std::string& text) {
    text.clear();
    ResourceCopy errs{res::GetResource(res::MakeResType("errs"), resourceId)};
    if (!errs.handle)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(*errs.handle);
    const int32_t records = mm::GetHandleSize(errs.handle) / 10;
    int16_t currentList = 0;
    for (int32_t i = 0; i < records; ++i) {
        const uint8_t* record = bytes + i * 10;
        const int32_t low = ReadBE(record, 4), high = ReadBE(record + 4, 4);
        const int16_t index = static_cast<int16_t>(ReadBE(record + 8, 2));
        // A low bound of 0 marks a heading, not a range: its index names the string list for the
        // records that follow. After a heading with index 200, the record -43, -43, 5 gives string
        // 5 of list 200.
        if (low == 0) {
            currentList = index;
        } else if (low <= error && error <= high) {
            // An index of 0 or less still counts as found but leaves the text empty, which stops
            // GetErrorText from trying its second table.
            if (index > 0)
                text = res::GetIndString(currentList, index);
            return true;
        }
    }
    return false;
}

// The table numbered 1000 higher is asked first, so an entry in 1128 takes the place of one in
// 128. The number is added after the text, and the whole is cut to 255 bytes.
bool GetErrorText(int32_t error, int16_t tableId, std::string& text, bool withNumber) {
    bool found = FindErrorString(error, static_cast<int16_t>(tableId + 1000), text);
    if (!found)
        found = FindErrorString(error, tableId, text);
    if (found && withNumber)
        text = (text + " (" + std::to_string(error) + ")").substr(0, kMaxText);
    return found;
}

void ErrorAlert(int32_t error, int32_t message) {
    try {
        // The list half selects how the item half is read: 0 makes it a command number, -4 an
        // alert to show as it is, -2 or -3 an error number for table 130; other lists name a
        // string list.
        const int16_t list = HighWord(message), item = LowWord(message);
        int16_t alert = 128;
        bool showErrorTexts = true;
        std::string messageText;
        if (list == 0) {
            alert = 129;
            GetCommandText(item, messageText);
        } else if (list == -4) {
            alert = item;
            showErrorTexts = false;
        } else if (list == -2 || list == -3) {
            GetErrorText(item, 130, messageText, false);
        } else {
            messageText = res::GetIndString(list, item);
        }
        if (showErrorTexts) {
            std::string errorText, recoveryText;
            // An error without a text of its own still gives a reason: the
            // unexpected error's, with the number to tell it by.
            if (!GetErrorText(error, 128, errorText, true) || errorText.empty()) {
                GetErrorText(kUnexpectedError, 128, errorText, false);
                errorText = (errorText + " (" + std::to_string(error) + ")").substr(0, kMaxText);
            }
            // With list -3 the recovery advice follows the item instead of the error. A miss
            // leaves the advice empty, which is accepted here.
            GetErrorText(list == -3 ? item : error, 129, recoveryText, false);
            ui::ParamText(errorText, recoveryText, messageText, gExtraAlertText);
            // Without a message text, alert 130 replaces whichever of 128 and 129 was chosen
            // above.
            if (messageText.empty())
                alert = 130;
        }
        StdAlert(alert, nullptr);
        if (showErrorTexts)
            ui::ResetAlertStage();
    } catch (...) {
        // The last chance: nothing may escape from here.
    }
}

// Replaces matches from left to right without scanning the inserted text again: "a^0b" with "xy"
// for "^0" becomes "axyb". The result is cut to 255 bytes even when nothing matched, but the early
// return leaves the text at its full length.
void ReplaceSubstring(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (text.empty() || pattern.empty() || pattern == replacement)
        return;
    std::string result;
    size_t at = 0;
    while (at + pattern.size() <= text.size()) {
        if (text.compare(at, pattern.size(), pattern) == 0) {
            result.append(replacement);
            at += pattern.size();
        } else {
            if (result.size() < kMaxText)
                result.push_back(text[at]);
            ++at;
        }
    }
    result.append(text, at);
    text = result.substr(0, kMaxText);
}

void ReadAlertTemplate(int16_t alertId, SAlrTemplate& alert) {
    alert = SAlrTemplate{};
    mm::Handle resource = res::GetResource(res::MakeResType("SAlr"), alertId);
    if (!resource)
        Failure(kOutOfMemoryUFailure, 0);
    // Once detached, the handle belongs to this function, so Owned disposes of it on return and on
    // failure alike.
    res::DetachResource(resource);
    struct Owned {
        mm::Handle h;
        ~Owned() { mm::DisposeHandle(h); }
    } owned{resource};
    // Keeps the block in place, because bytes points straight into it for the rest of the
    // function.
    mm::HLock(resource);
    const auto* bytes = reinterpret_cast<const uint8_t*>(*resource);
    const size_t size = static_cast<size_t>(mm::GetHandleSize(resource));
    if (size < 8)
        Failure(kOutOfMemoryUFailure, 0);
    alert.kind = static_cast<int16_t>(ReadBE(bytes, 2));
    alert.movable = bytes[2] != 0;
    alert.helpButton = bytes[3] != 0;
    alert.defaultButton = static_cast<int16_t>(ReadBE(bytes + 4, 2));
    // Each text: its length byte and characters, rounded up to even.
    size_t at = 8;
    auto nextText = [&]() {
        std::string text;
        if (at < size) {
            // A length byte that promises more than the block holds is cut to what remains; texts
            // beyond the end come out empty.
            const size_t length = std::min<size_t>(bytes[at], size - at - 1);
            text.assign(reinterpret_cast<const char*>(bytes + at + 1), length);
            // Adding 2 and clearing the low bit covers the length byte and the padding: length 3
            // advances 4, length 4 advances 6.
            at += (bytes[at] + 2u) & ~size_t{1};
        }
        return text;
    };
    alert.defaultTitle = nextText();
    alert.cancelTitle = nextText();
    // The button number at offset 6 counts only when there is a cancel title; otherwise
    // cancelButton stays 0.
    if (!alert.cancelTitle.empty())
        alert.cancelButton = static_cast<int16_t>(ReadBE(bytes + 6, 2));
    alert.otherTitle = nextText();
    alert.message = nextText();
    alert.explanation = nextText();
}

int16_t RunStandardAlert(const SAlrTemplate& alert, ui::WindowRef window, ui::AlertFilterProc filter,
                         const std::string& p0, const std::string& p1, const std::string& p2,
                         const std::string& p3) {
    ++gHandlerNesting;
    try {
        ui::HideHelpTag();
        std::string message = alert.message, explanation = alert.explanation;
        const std::array<const std::string*, 4> params{&p0, &p1, &p2, &p3};
        // Works on copies, so the template keeps its placeholders. The passes run from ^0 to ^3,
        // each over the result of the one before.
        for (std::string* text : {&message, &explanation})
            for (size_t i = 0; i < params.size(); ++i)
                ReplaceSubstring(*text, "^" + std::to_string(i), *params[i]);
        ui::AlertParams system;
        system.movable = alert.movable;
        system.helpButton = alert.helpButton;
        system.filter = filter ? filter : gDefaultAlertFilter;
        system.defaultText = alert.defaultTitle;
        system.defaultButton = alert.defaultButton;
        if (!alert.cancelTitle.empty()) {
            system.cancelText = alert.cancelTitle;
            system.cancelButton = alert.cancelButton;
        }
        system.otherText = alert.otherTitle;
        system.parent = window;
        int16_t itemHit = 0;
        // A nonzero status becomes a failure, so itemHit is returned only after the alert really
        // ran.
        FailOSErr(ui::StandardAlert(static_cast<ui::AlertKind>(alert.kind), message, explanation, system, itemHit));
        --gHandlerNesting;
        return itemHit;
    } catch (...) {
        ui::SysBeep(2);
        --gHandlerNesting;
        throw;
    }
}

int16_t ShowAlert(int16_t alertId, ui::WindowRef window, ui::AlertFilterProc filter, const std::string& p0,
                  const std::string& p1, const std::string& p2, const std::string& p3) {
    SAlrTemplate alert;
    try {
        ReadAlertTemplate(alertId, alert);
    } catch (...) {
        ui::SysBeep(2);
        throw;
    }
    // Stands outside the try block because RunStandardAlert beeps for its own failures; inside it
    // they would beep twice.
    return RunStandardAlert(alert, window, filter, p0, p1, p2, p3);
}

int16_t ShowAlertWithParamText(int16_t alertId, ui::WindowRef window, ui::AlertFilterProc filter) {
    return ShowAlert(alertId, window, filter, ui::GetParamText(0), ui::GetParamText(1), ui::GetParamText(2),
                     ui::GetParamText(3));
}

int16_t StdAlert(int16_t alertId, ui::WindowRef window) { return ShowAlertWithParamText(alertId, window, nullptr); }

int16_t ShowAlertWithStrings(int16_t alertId, ui::WindowRef window, const std::string& p0, const std::string& p1,
                             const std::string& p2, const std::string& p3) {
    return ShowAlert(alertId, window, nullptr, p0, p1, p2, p3);
}

void AppBeep() {
    if (gApplicationBeep)
        gApplicationBeep(2);
    else
        ui::SysBeep(2);
}

void DebugMessage(std::string_view) { AppBeep(); }

void SetDefaultAlertFilter(ui::AlertFilterProc filter) { gDefaultAlertFilter = filter; }
ui::AlertFilterProc GetDefaultAlertFilter() { return gDefaultAlertFilter; }
void SetCommandTextSource(CommandTextSource source) { gCommandTextSource = source; }
void SetApplicationBeep(ApplicationBeep beep) { gApplicationBeep = beep; }

void GetCommandText(int16_t command, std::string& text) {
    text = gCommandTextSource ? gCommandTextSource(command).substr(0, kMaxText) : std::string();
}

namespace {

// Items 2, 1, 3 in this order, as the cancel button is the likeliest target.
constexpr std::array<int16_t, 3> kPressOrder{2, 1, 3};

// Always answers true, so that callers can return its result directly as "handled".
bool PressItem(ui::AlertDialog& dialog, int16_t item, int16_t& itemHit) {
    itemHit = item;
    dialog.FlashItem(item);
    return true;
}

bool PressItemTitled(ui::AlertDialog& dialog, const std::string& cancelTitle, int16_t& itemHit) {
    for (int16_t item : kPressOrder) {
        std::string title;
        if (dialog.ItemTitle(item, title) && title == cancelTitle)
            return PressItem(dialog, item, itemHit);
    }
    return false;
}

// A single byte is compared with the first letter of each title without regard to case; a
// multi-byte character must match the start of the title exactly. If two titles match, the press
// order decides, so item 2 beats item 1.
bool PressItemStartingWithTypeAhead(ui::AlertDialog& dialog, bool singleByte, int16_t& itemHit) {
    for (int16_t item : kPressOrder) {
        std::string title;
        if (!dialog.ItemTitle(item, title) || title.empty())
            continue;
        bool matches;
        if (singleByte)
            matches = std::toupper(static_cast<unsigned char>(title[0])) ==
                      std::toupper(static_cast<unsigned char>(gTypeAhead[0]));
        else
            matches = title.substr(0, 8).compare(0, gTypeAhead.size(), gTypeAhead) == 0;
        if (matches)
            return PressItem(dialog, item, itemHit);
    }
    return false;
}

} // namespace

// Answers true only when a button was pressed, with its number in itemHit; every other key and the
// activation event are left unhandled.
bool AlertKeyFilter(ui::AlertDialog& dialog, const ui::AlertEvent& event, int16_t& itemHit) {
    const bool wasInside = gInsideAlertFilter;
    gInsideAlertFilter = true;
    bool handled = false;
    try {
        using ByteClass = ui::AlertEvent::ByteClass;
        if (event.kind == ui::AlertEvent::Kind::Activate) {
            gTypeAhead.clear();
            dialog.KeepOnScreen();
        } else {
            const uint8_t c = event.charCode;
            const bool single = event.byteClass == ByteClass::Single;
            if (single && (c == 3 || c == 13)) {
                // A dialog without a default button reports 0, and the key then goes unhandled.
                if (const int16_t item = dialog.DefaultItem(); item != 0)
                    handled = PressItem(dialog, item, itemHit);
            } else if ((single && c == 27) || (c == '.' && event.command)) {
                handled = PressItemTitled(dialog, res::GetString(129), itemHit);
            } else {
                // Earlier bytes of a multi-byte character only wait here; the search runs once the
                // last one has come, and the buffer is emptied whether or not a title matched.
                if (gTypeAhead.size() < 9)
                    gTypeAhead.push_back(static_cast<char>(c));
                if (single || event.byteClass == ByteClass::Last) {
                    handled = PressItemStartingWithTypeAhead(dialog, single, itemHit);
                    gTypeAhead.clear();
                }
            }
        }
    } catch (...) {
        // A filter never lets a failure out into the system's alert.
    }
    gInsideAlertFilter = wasInside;
    return handled;
}
