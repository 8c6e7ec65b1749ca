/*
 * Asks a configured HTTPS server for a list of updates, fetches what the list offers and lets the
 * user set how often this happens. The idler's DoIdle decides when a check is due, and RunCheck
 * fetches the list and hands it to ProcessEntries once for each wanted kind, which calls
 * HandleEntry for the matching lines. Downloads go through Request, which puts its own output
 * handler in place of the global one while the kernel works, so requests cannot overlap. Dialog
 * and idler share their settings through the preferences and find each other through
 * gSoftwareUpdateIdler and fSettingsWindow.
 */
#include "USoftwareUpdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "UApplication.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UFailure.h"
#include "UFileUtilities.h"
#include "UHBCI.h"
#include "UIndicator.h"
#include "UInternetConfig.h"
#include "UNumbers.h"
#include "UPreferences.h"
#include "UTickClock.h"
#include "UWaehrung.h"
#include "UZentavoFolders.h"
#include "CHTTPSRequest.h"
#include "cf/SystemVersion.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "security/DetachedSignature.h"
#include "ui/Controls.h"
#include "ui/ProgramRun.h"

MA_DEFINE_CLASS(TURLDownloadHandler, TEvtHandler)
MA_DEFINE_CLASS(THTTPSRequestOutputHandler, THBCIOutputHandler)
MA_DEFINE_CLASS(TSoftwareUpdateIdler, TURLDownloadHandler)
MA_DEFINE_CLASS(TSoftwareUpdateDialog, TDialogView)

TSoftwareUpdateIdler* gSoftwareUpdateIdler = nullptr;

namespace {

// True only while Request is inside the kernel. Events are processed during a download, so a
// second request could otherwise start from within the first and replace its output handler.
bool gRequestRunning = false;
std::function<void(THTTPSRequestOutputHandler&, int32_t)> gRequestObserver;
std::string gVersionFolderForTesting;
SoftwareUpdateEffects gEffects;

// The exchange-rate file of the version folder, the only item a rate
// update may replace there.
constexpr std::string_view kRateFileName = "Kurse.txt";

int32_t TodaysDate()
{
    return gEffects.today ? gEffects.today() : Today();
}

std::string VersionFolder()
{
    return gVersionFolderForTesting.empty() ? GetVersionedFolder() : gVersionFolderForTesting;
}

std::string Preference(std::string_view key, std::string_view fallback = "")
{
    return gPreferences != nullptr ? gPreferences->GetString(key, fallback) : std::string(fallback);
}

bool BooleanPreference(std::string_view key, bool fallback)
{
    return gPreferences != nullptr ? gPreferences->GetBoolean(key, fallback) : fallback;
}

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value)
{
    // The search goes on behind the inserted value. If the value itself contained the placeholder,
    // starting again at the same place would not end.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

int16_t Alert(int16_t alert, const std::string& p0, const std::string& p1)
{
    if (gEffects.alert)
        return gEffects.alert(alert, p0, p1);
    return ShowAlertWithStrings(alert, nullptr, p0, p1, "", "");
}

std::string DateText(int32_t date)
{
    // Dates are packed as year << 16 | month << 8 | day. 0x07E80305 is therefore 05.03.2024. Zero
    // or less means no date and gives an empty text.
    if (date <= 0)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date & 0xFF, (date >> 8) & 0xFF, date >> 16);
    return text;
}

// "dd.MM.yyyy"; 0 for anything else.
int32_t DateFromText(std::string_view text)
{
    if (text.size() != 10 || text[2] != '.' || text[5] != '.')
        return 0;
    // Reads exactly `count` digits. from_chars stops at the first foreign character, so "1x" ends
    // too early and yields -1, which the range check below turns into 0.
    auto number = [&](size_t at, size_t count) {
        int value = -1;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
        return error == std::errc() && end == text.data() + at + count ? value : -1;
    };
    const int day = number(0, 2), month = number(3, 2), year = number(6, 4);
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1)
        return 0;
    return MakeDMYLong(year, month, day);
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector and no error, so callers have to treat
    // empty as a possible result.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveIfPresent(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

// --- addresses and names --------------------------------------------------

std::optional<UpdateServer> ParseHTTPSAddress(std::string_view url)
{
    // Splits an address into host and port and yields nothing if a part does not fit. The scheme
    // is compared without regard to case; path and query play no part in the result.
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size())
        return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    // The server part ends at the first slash, question mark or number sign. An "@" in it would
    // mean that user data stands before the host, and such an address is refused.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos || authority.empty())
        return std::nullopt;
    UpdateServer server;
    std::string_view host = authority;
    // Without a colon the port keeps the default of UpdateServer. With one, the port must consist
    // of digits alone and lie between 1 and 65535; an empty port is refused.
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view port = authority.substr(colon + 1);
        int value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return std::nullopt;
        server.port = value;
    }
    if (host.empty())
        return std::nullopt;
    // The host is stored in lower case, so IsOnUpdateServer can compare with plain equality. Only
    // letters, digits, dots and hyphens pass, which also rules out bracketed IPv6 addresses.
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            return std::nullopt;
        server.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return server;
}

std::optional<UpdateServer> ConfiguredUpdateServer()
{
    const std::string address = Preference(kPrefServerURL);
    if (address.empty())
        return std::nullopt;
    return ParseHTTPSAddress(address);
}

std::string UpdateServerBase(const UpdateServer& server)
{
    // The port is written out even if the configured address left it away.
    return "https://" + server.host + ":" + std::to_string(server.port);
}

bool IsOnUpdateServer(std::string_view url, const UpdateServer& server)
{
    // Host and port must both match; a subdomain or another port of the same host counts as a
    // different server. The path is not compared.
    const auto parsed = ParseHTTPSAddress(url);
    return parsed && parsed->host == server.host && parsed->port == server.port;
}

bool IsPlainItemName(std::string_view name)
{
    // A leading dot would allow "." and ".." as well as hidden files, and a leading hyphen could
    // be read as an option by the programs that get the name as an argument.
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.front() == '-')
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

std::string ServerPartOfURL(std::string_view url)
{
    // Keeps the scheme and the server and drops everything from the first slash after them.
    // Without such a slash the whole address comes back.
    const size_t scheme = url.find("://");
    const size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t slash = url.find('/', from);
    return std::string(url.substr(0, slash));
}

// --- one request ------------------------------------------------------------

bool IsHTTPSRequestRunning() { return gRequestRunning; }

void SetHTTPSRequestObserverForTesting(std::function<void(THTTPSRequestOutputHandler&, int32_t)> observer)
{
    gRequestObserver = std::move(observer);
}

void TURLDownloadHandler::InitURLDownloadHandler()
{
    InitEvtHandler(nullptr);
    fShowAtOnce = false;
}

void TURLDownloadHandler::DownloadToFile(const std::string& url, const std::string& path, bool showAtOnce)
{
    Request(url, nullptr, showAtOnce, &path);
}

mm::Handle TURLDownloadHandler::DownloadToHandle(const std::string& url)
{
    // On success the caller owns the handle and has to dispose of it. If the request fails, it is
    // disposed of here, since the caller does not receive it.
    mm::Handle body = mm::NewHandle(0);
    FailNilHandle(body);
    try {
        Request(url, body, fShowAtOnce, nullptr);
    } catch (...) {
        mm::DisposeHandle(body);
        throw;
    }
    return body;
}

void TURLDownloadHandler::Request(const std::string& url, mm::Handle target, bool showAtOnce, const std::string* path)
{
    if (gRequestRunning)
        Failure(kRequestBusy, 0);
    // The kernel gets the address as a Pascal string, whose single length byte cannot express more
    // than 255.
    if (url.size() > 255)
        Failure(kBadUpdateName, 0);
    auto* handler =
        static_cast<THTTPSRequestOutputHandler*>(NewObjectOfClass(&THTTPSRequestOutputHandler::ClassRef()));
    FailNil(handler);
    // The earlier output handler is put back on both ways out. The kernel reports through the
    // global pointer, which must not be left on the handler freed below.
    THBCIOutputHandler* previous = gHBCIOutputHandler;
    int32_t result = 0;
    int32_t stop = 0;
    try {
        handler->InitHTTPSRequestOutputHandler(showAtOnce, target);
        gHBCIOutputHandler = handler;
        gRequestRunning = true;
        // The first byte is the length: an address of 40 characters starts with a byte of value
        // 40. c_str adds a zero behind it that the length does not count.
        std::string pascal(1, static_cast<char>(url.size()));
        pascal += url;
        const auto* address = reinterpret_cast<const unsigned char*>(pascal.c_str());
        // A target handle takes precedence over a path. A path of 1024 bytes or more is answered
        // with kBadUpdateName before the kernel is called.
        if (target != nullptr)
            result = HBCIHTTPSGet(address);
        else if (path != nullptr)
            result = path->size() < 1024 ? HBCIHTTPSDownload(address, path->c_str()) : kBadUpdateName;
        // The stop code lives in the handler, so it has to be read before the handler is freed.
        stop = handler->StopCode();
    } catch (...) {
        gHBCIOutputHandler = previous;
        gRequestRunning = false;
        handler->Free();
        throw;
    }
    gHBCIOutputHandler = previous;
    gRequestRunning = false;
    handler->Free();
    // The kernel answers a stop of ours with its own cancel code; the
    // caller learns why.
    if (result != 0 && stop != 0)
        Failure(stop, 0);
    // This code can come from the path check above and not from the kernel, so it is raised
    // directly instead of through FailHBCIError.
    if (result == kBadUpdateName)
        Failure(result, 0);
    FailHBCIError(result);
}

void THTTPSRequestOutputHandler::InitHTTPSRequestOutputHandler(bool showAtOnce, mm::Handle target)
{
    fTarget = target;
    fIndicator = nullptr;
    fShown = false;
    fFirstProgress = true;
    fStartTime = ToolkitTicks();
    fLastActivity = fStartTime;
    // A delay of 0 shows the progress window at the first chance. Otherwise it waits until more
    // than 60 ticks have passed, so a quick request shows no window.
    fShowDelay = showAtOnce ? 0 : 60;
    fInactivityLimit = 7200;
    // Minus one is meant to differ from a reported state, so that the first callback is seen as a
    // change.
    fLastState = -1;
    fLastMessage = 0;
    fStopCode = 0;
    InitHBCIOutputHandler();
}

void THTTPSRequestOutputHandler::Free()
{
    if (fIndicator != nullptr) {
        fIndicator->Free();
        fIndicator = nullptr;
    }
    THBCIOutputHandler::Free();
}

void THTTPSRequestOutputHandler::ProtokollAddLine(THBCIProtokollItem* item)
{
    // Downloads leave no protocol.
    if (item != nullptr)
        reinterpret_cast<TMAObject*>(item)->Free();
}

void THTTPSRequestOutputHandler::SetMessage(int16_t item, std::string_view url)
{
    // The kernel reports progress many times within one phase, and the text is built only when its
    // item changes. The start value 0 lets item 1 through.
    if (item == fLastMessage)
        return;
    fLastMessage = item;
    std::string text = res::GetIndString(kSoftwareUpdateTexts, item);
    ReplaceAll(text, "^0", ServerPartOfURL(url));
    if (fIndicator != nullptr)
        fIndicator->SetMessage(text.substr(0, 255), true);
}

int32_t THTTPSRequestOutputHandler::AfterState(int32_t result)
{
    // Both callbacks end here. It shows the window when its delay is over, detects a stall, lets
    // events through and then looks for a cancel. The first nonzero result stays in fStopCode,
    // from which Request later learns the reason.
    const uint32_t now = ToolkitTicks();
    if (fIndicator != nullptr && !fShown && (fShowDelay == 0 || now - fStartTime > fShowDelay)) {
        fIndicator->ShowProgressWindow();
        fShown = true;
    }
    // The unsigned difference stays right when the tick counter wraps round. Exactly 7200 ticks
    // without activity still pass; 7201 end the request.
    if (result == 0 && now - fLastActivity > fInactivityLimit)
        result = kRequestStalled;
    // Events are processed before the cancel flag is read, so a click made since the last call
    // takes effect in this one.
    if (fShown && fIndicator != nullptr) {
        if (TApplication* app = TheApplication())
            app->ProcessEventsDuringOperation();
        if (result == 0 && fIndicator->IsCancelled())
            result = kUserCancelled;
    }
    if (result != 0 && fStopCode == 0)
        fStopCode = result;
    return result;
}

bool THTTPSRequestOutputHandler::CheckCancel()
{
    // A poll does the full work of AfterState, so the window can appear and the stall limit can
    // strike between two feedback calls.
    return AfterState(0) != 0;
}

int32_t THTTPSRequestOutputHandler::HTTPSRequestFeedback(HBCICallbackRecord& request)
{
    // The address arrives with its length in the first byte and its text behind it; a null address
    // is treated as empty text.
    const HBCICallbackHTTPSFeedbackArgs& args = request.httpsFeedback;
    const std::string url = args.url != nullptr ? std::string(reinterpret_cast<const char*>(args.url + 1), args.url[0])
                                                : std::string();
    int32_t result = 0;
    try {
        const int32_t state = args.progressKind;
        // A new phase counts as activity, so the stall limit starts afresh even if no data has
        // arrived yet.
        if (state != fLastState) {
            fLastState = static_cast<int16_t>(state);
            fLastActivity = ToolkitTicks();
        }
        switch (state) {
        case HTTPSFeedbackKind::kConnecting:
            // One request may report several connections, and the indicator of the first is used
            // again. The start time is reset each time, so the delay counts from the latest
            // connection.
            if (fIndicator == nullptr) {
                fIndicator =
                    static_cast<TIndicatorEvtHandler*>(NewObjectOfClass(&TIndicatorEvtHandler::ClassRef()));
                FailNil(fIndicator);
                fIndicator->InitIndicator(nullptr, true, 5);
                if (fIndicator->fIndicator != nullptr)
                    fIndicator->fIndicator->SetIndeterminate(true);
            }
            fStartTime = ToolkitTicks();
            fLastActivity = fStartTime;
            SetMessage(1, url);
            break;
        case HTTPSFeedbackKind::kReceiving:
            SetMessage(2, url);
            if (fIndicator != nullptr) {
                // Until the first percentage arrives the bar has no range. That first report ends
                // the indeterminate display and sets the range 0 to 100; later ones move only the
                // value.
                if (fFirstProgress) {
                    if (fIndicator->fIndicator != nullptr)
                        fIndicator->fIndicator->SetIndeterminate(false);
                    fIndicator->SetRange(args.percent, 0, 100, true);
                } else {
                    fIndicator->SetValue(args.percent, true);
                }
            }
            fFirstProgress = false;
            fLastActivity = ToolkitTicks();
            break;
        case HTTPSFeedbackKind::kDocument:
            fLastActivity = ToolkitTicks();
            SetMessage(3, url);
            // The handle takes the exact length of the document, and a length of 0 leaves it
            // empty. *fTarget is read only after resizing, because the block may have moved.
            if (fTarget != nullptr && args.length >= 0 && args.data != nullptr) {
                mm::SetHandleSize(fTarget, args.length);
                if (mm::MemError() != 0)
                    return mm::MemError();
                if (args.length > 0)
                    std::memcpy(*fTarget, args.data, static_cast<size_t>(args.length));
            }
            break;
        case HTTPSFeedbackKind::kFinished:
            if (fIndicator != nullptr) {
                fIndicator->Free();
                fIndicator = nullptr;
            }
            // With the indicator gone, fShown must be false too, so that a later connection in
            // this request can show its window again.
            fShown = false;
            ProtokollFlush();
            break;
        default: break;
        }
        result = AfterState(0);
        if (gRequestObserver)
            gRequestObserver(*this, state);
        // AfterState(0) can return 0 although an earlier call already recorded a stop. The
        // recorded code is returned again so that the request does not carry on.
        if (result == 0 && fStopCode != 0)
            result = fStopCode;
    } catch (...) {
        // A failure becomes a return code here, so no exception passes through the kernel that
        // made the call.
        result = CaughtFailure(std::current_exception()).error;
    }
    return result;
}

// --- the update list --------------------------------------------------------

int32_t ParseUpdateListBytes(std::span<const uint8_t> body, UpdateEntries& entries)
{
    // Each line holds up to seven fields separated by tabs: kind, action, title, address, item
    // name, version and a "Q" for quitting. A carriage return ends a line; a line feed is kept as
    // ordinary field text. The result is the number of entries or kUpdateListTooLong.
    entries = UpdateEntries{};
    int32_t count = 0;
    std::array<std::string, 7> fields;
    size_t field = 0;
    auto endLine = [&]() -> bool {
        // The limit is checked before the entry is written, so a list of exactly kMaxUpdateEntries
        // lines passes and one more is refused.
        if (count >= static_cast<int32_t>(kMaxUpdateEntries))
            return false;
        TUpdateEntry& entry = entries[static_cast<size_t>(count)];
        // Kind and action are taken only at exactly four bytes; at another length the entry keeps
        // its default. An empty line still uses up an entry.
        if (fields[0].size() == 4)
            entry.kind = fields[0];
        if (fields[1].size() == 4)
            entry.action = fields[1];
        entry.title = fields[2];
        entry.url = fields[3];
        entry.itemName = fields[4];
        entry.version = fields[5];
        entry.quit = fields[6] == "Q";
        ++count;
        fields = {};
        field = 0;
        return true;
    };
    for (size_t i = 0; i < body.size(); ++i) {
        const uint8_t byte = body[i];
        if (byte == 13) {
            if (!endLine())
                return kUpdateListTooLong;
        } else if (byte == 9) {
            // The field index may run past the seventh field. The size check below then drops the
            // text of the extra fields, as it drops bytes beyond 255 in one field.
            ++field;
        } else if (field < fields.size() && fields[field].size() < 255) {
            fields[field].push_back(static_cast<char>(byte));
        }
        // A last line without a carriage return is closed here. A list that ends with one gets no
        // additional empty entry.
        if (i + 1 == body.size() && byte != 13 && !endLine())
            return kUpdateListTooLong;
    }
    return count;
}

// --- archive members --------------------------------------------------------

namespace {

// The components of a member path; false for an absolute one or one with "..".
bool SplitMemberPath(std::string_view path, std::vector<std::string>& parts)
{
    if (path.empty() || path.front() == '/')
        return false;
    // Empty components and "." are dropped, so "a//./b" gives a and b. A ".." is refused wherever
    // it stands, even in "a/../b". A path such as "./" succeeds with no parts, which the caller
    // has to check.
    parts.clear();
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view part = path.substr(from, slash - from);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        from = slash + 1;
    }
    return true;
}

std::optional<uint64_t> OctalField(const uint8_t* field, size_t size)
{
    // Reads the octal text of a tar header: "00000001750" gives 1000. Leading blanks are skipped,
    // and only blanks or zero bytes may follow the digits. A blank field counts as 0.
    uint64_t value = 0;
    size_t i = 0;
    while (i < size && field[i] == ' ')
        ++i;
    bool any = false;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        value = value * 8 + (field[i] - '0');
        any = true;
        // Checking after each digit stops the value long before 64 bits could overflow, whatever
        // the field width.
        if (value > (uint64_t{1} << 40))
            return std::nullopt;
    }
    for (; i < size; ++i)
        if (field[i] != ' ' && field[i] != 0)
            return std::nullopt;
    return any ? std::optional<uint64_t>(value) : std::optional<uint64_t>(0);
}

std::string CString(const uint8_t* field, size_t size)
{
    // A tar field that is filled to its full width has no terminating zero, so the length must be
    // bounded by the field.
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, size));
    return std::string(reinterpret_cast<const char*>(field), end != nullptr ? static_cast<size_t>(end - field) : size);
}

} // namespace

bool TarMembersStayInside(std::span<const uint8_t> tar)
{
    // Walks the archive header by header without unpacking it and refuses it at the first member
    // whose path or link leads out of the target folder, or whose type is not expected. Each
    // member takes one header block and its data rounded up to full blocks.
    constexpr size_t kBlock = 512;
    size_t at = 0;
    std::string longName, longLink;
    std::vector<std::string> parts;
    bool ended = false;
    while (at + kBlock <= tar.size()) {
        const uint8_t* header = tar.data() + at;
        // A block of zeros marks the end of a tar archive and stops the walk.
        if (std::all_of(header, header + kBlock, [](uint8_t b) { return b == 0; })) {
            ended = true;
            break;
        }
        const auto size = OctalField(header + 124, 12);
        if (!size)
            return false;
        // A size of 1000 needs (1000 + 511) / 512 = 2 blocks, and a size of 0 needs none.
        const uint64_t dataBlocks = (*size + kBlock - 1) / kBlock;
        // The comparison is made in blocks left after the header, so a size larger than the
        // archive is refused before `at` or the data pointer moves past the end.
        if (dataBlocks > (tar.size() - at - kBlock) / kBlock)
            return false;
        const uint8_t type = header[156];
        const uint8_t* data = header + kBlock;
        at += kBlock + dataBlocks * kBlock;
        // These two types are no members themselves: their data is the long name or long link
        // target of the next member. Both texts are kept across `continue` and cleared once that
        // member has used them.
        if (type == 'L' || type == 'K') {
            (type == 'L' ? longName : longLink) = CString(data, static_cast<size_t>(*size));
            continue;
        }
        std::string name = longName.empty() ? CString(header, 100) : longName;
        std::string link = longLink.empty() ? CString(header + 157, 100) : longLink;
        // The ustar format splits a longer path: prefix "a/b" and name "c" mean "a/b/c". A long
        // name already holds the full path and gets no prefix.
        if (longName.empty() && std::memcmp(header + 257, "ustar", 5) == 0) {
            const std::string prefix = CString(header + 345, 155);
            if (!prefix.empty())
                name = prefix + "/" + name;
        }
        longName.clear();
        longLink.clear();
        // A name without a real component, such as "./", is refused as well, so parts.size() - 1
        // below cannot become negative.
        if (!SplitMemberPath(name, parts) || parts.empty())
            return false;
        switch (type) {
        case '0':
        case 0:
        case '7':
        case '5': break;
        case '1': { // a hard link names another member
            // Its target is written from the root of the archive, like a member name, so the same
            // path rule applies.
            std::vector<std::string> target;
            if (!SplitMemberPath(link, target))
                return false;
            break;
        }
        case '2': { // a symbolic link is resolved from the member's folder
            if (link.empty() || link.front() == '/')
                return false;
            // Counts how many folders deep the link stands and follows the target step by step.
            // For "a/b/link" the depth is 2: "../../x" goes to 1, 0 and 1 and passes, while a
            // third ".." reaches -1 and is refused.
            int64_t depth = static_cast<int64_t>(parts.size()) - 1;
            size_t from = 0;
            while (from <= link.size()) {
                const size_t slash = std::min(link.find('/', from), link.size());
                const std::string_view part = std::string_view(link).substr(from, slash - from);
                if (part == "..") {
                    if (--depth < 0)
                        return false;
                } else if (!part.empty() && part != ".") {
                    ++depth;
                }
                from = slash + 1;
            }
            break;
        }
        default: return false; // devices, fifos, extended headers
        }
    }
    // Without an end block the archive must stop exactly at a member's boundary; a leftover piece
    // shorter than one block makes the check fail.
    return ended || at == tar.size();
}

// --- the check ----------------------------------------------------------------

void SetUpdateVersionFolderForTesting(std::string folder) { gVersionFolderForTesting = std::move(folder); }
void SetSoftwareUpdateEffectsForTesting(SoftwareUpdateEffects effects) { gEffects = std::move(effects); }

void TSoftwareUpdateIdler::InitSoftwareUpdateIdler()
{
    InitURLDownloadHandler();
    // Minus one means that the stored date has not been read yet, while 0 means that there is no
    // earlier check to count from. IsCheckDue relies on the difference.
    fLastCheck = -1;
    fQuitNeeded = fCheckSoon = fRunning = fRatesUpdated = fInstalled = fPageOpened = fCompleted = false;
    fSettingsWindow = nullptr;
    fFilesToOpen.clear();
    SetIdleFrequency(300, kIdleAlways);
}

bool TSoftwareUpdateIdler::DoIdle()
{
    if (fRunning || gPreferences == nullptr)
        return false;
    // The long interval is set before the tests below, so each early return leaves the idler
    // waiting that long. Only a request already under way shortens it, to try again sooner.
    SetIdleFrequency(216000, kIdleAlways);
    if (gQuitting)
        return false;
    if (!IsCheckDue())
        return false;
    if (IsHTTPSRequestRunning()) {
        SetIdleFrequency(18000, kIdleAlways);
        return false;
    }
    // The flag is set when the settings window opens. Until then a due check shows that window
    // instead of contacting the server.
    if (BooleanPreference(kPrefConfigured, false))
        RunCheck(BooleanPreference(kPrefCheckProgram, true), BooleanPreference(kPrefProgramAuto, false), false,
                 BooleanPreference(kPrefCheckInfo, true), BooleanPreference(kPrefCheckData, true));
    else
        ShowSettingsWindow();
    return false;
}

void TSoftwareUpdateIdler::ShowSettingsWindow()
{
    // At most one settings window exists. The pointer is cleared in TSoftwareUpdateDialog::Free,
    // so a non-null value refers to a window still present.
    if (fSettingsWindow != nullptr) {
        fSettingsWindow->Select(true);
        return;
    }
    TWindow* window = NewWindowFromViewResource(kSoftwareUpdateView, nullptr);
    FailNil(window);
    fSettingsWindow = window;
    window->Open();
}

bool TSoftwareUpdateIdler::IsCheckDue()
{
    if (!ConfiguredUpdateServer())
        return false;
    // The stored date is read once and kept. A missing or malformed one becomes 0, which makes the
    // intervals 2 to 4 due at once.
    if (fLastCheck == -1)
        fLastCheck = DateFromText(Preference(kPrefLastDate));
    // The largest value stands for no automatic check, and settings other than 2, 3 and 4 keep it.
    // Packed dates have the year on top, so comparing them as integers follows the calendar.
    int32_t due = 2147483647;
    switch (gPreferences != nullptr ? gPreferences->GetShort(kPrefTurnus, 2) : 2) {
    case 2: due = fLastCheck == 0 ? 0 : AddToDate(1, 0, 0, fLastCheck, false); break;
    case 3: due = fLastCheck == 0 ? 0 : AddToDate(7, 0, 0, fLastCheck, false); break;
    case 4: due = fLastCheck == 0 ? 0 : AddToDate(0, 1, 0, fLastCheck, false); break;
    default: break;
    }
    return due == 0 || due <= TodaysDate();
}

std::string TSoftwareUpdateIdler::VersionKey(std::string_view kind) { return std::string(kind) + "SUVersion"; }

int32_t TSoftwareUpdateIdler::ParseUpdateList(mm::Handle body, UpdateEntries& entries)
{
    // The span points into the handle's own block, so the handle must not be resized or disposed
    // of while the list is parsed.
    const auto size = static_cast<size_t>(mm::GetHandleSize(body));
    return ParseUpdateListBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(*body), size), entries);
}

int32_t TSoftwareUpdateIdler::FetchUpdateList(UpdateEntries& entries)
{
    const auto server = ConfiguredUpdateServer();
    if (!server)
        Failure(kBadUpdateName, 0);
    char system[8];
    // Four hex digits turn the BCD version into readable text: 0x1049 is sent as 1049.
    std::snprintf(system, sizeof system, "%04X", static_cast<unsigned>(cf::SystemVersionBCD()));
    // The two version values are read under the names VersionKey forms for DATA and INFO.
    // ProcessEntries stores them after a check, so the server learns what was handled last.
    const std::string url = UpdateServerBase(*server) + "/cgi-bin/ZVSU.cgi?ZVV=" + HBCIProgramVersion() +
                            "&ZVVB=" + HBCIProgramVersion() + "&SUV=&DAV=" + Preference("DATASUVersion") +
                            "&INV=" + Preference("INFOSUVersion") + "&PROD=ZV&SYS=" + system;
    mm::Handle body = DownloadToHandle(url);
    // The entries hold their own strings, so the body can go before the count is judged; a
    // negative count is an error code and is raised after that.
    const int32_t count = ParseUpdateList(body, entries);
    mm::DisposeHandle(body);
    if (count < 0)
        Failure(count, 0);
    return count;
}

void TSoftwareUpdateIdler::TrashExistingFile(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    // lstat looks at the name itself, so a link counts as present even if its target is missing,
    // and it is the link that goes to the trash.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return;
    files::FSSpec spec;
    FailOSErr(files::MakeFSSpec(path, spec));
    FailOSErr(MoveToTrash(spec));
}

std::string TSoftwareUpdateIdler::FileNameFromURL(std::string_view url)
{
    // Everything after the last slash is taken, a query included. An address ending in a slash
    // gives an empty name, which IsPlainItemName refuses later.
    const size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

void TSoftwareUpdateIdler::DownloadAndUnpack(const std::string& url, const std::string& folder,
                                             const std::string& fileName, bool showAtOnce)
{
    // The signature comes first: without a key nothing is fetched at all.
    const std::string key = Preference(kPrefPublicKey);
    if (key.empty())
        Failure(kUpdateSignatureError, 0);
    // The signature is expected beside the file under the same address with ".sig" added. If it
    // cannot be fetched, this method has not yet moved or written anything in the folder.
    mm::Handle signature = DownloadToHandle(url + ".sig");
    const std::vector<uint8_t> signatureBytes(reinterpret_cast<const uint8_t*>(*signature),
                                              reinterpret_cast<const uint8_t*>(*signature) +
                                                  mm::GetHandleSize(signature));
    mm::DisposeHandle(signature);

    TrashExistingFile(folder, fileName);
    const std::string path = folder + "/" + fileName;
    DownloadToFile(url, path, showAtOnce);
    // The check covers the bytes as they lie on disk and comes before any unpacking. A file that
    // does not match is deleted before the failure is raised.
    if (!security::VerifyDetachedSignature(key, ReadBytes(path), signatureBytes)) {
        RemoveIfPresent(path);
        Failure(kUpdateSignatureError, 0);
    }

    // Only a name that ends in ".tar.gz" is unpacked: in "x.tar.gz" it is found at 1, and 1 + 7
    // equals the length 8. Other files stay as downloaded.
    const size_t archive = fileName.find(".tar.gz");
    if (archive == std::string::npos || archive + 7 != fileName.size())
        return;
    // Dropping the last three characters gives the name under which gzip leaves its result,
    // "x.tar" for "x.tar.gz". A leftover file of that name is removed first.
    const std::string tarName = fileName.substr(0, fileName.size() - 3);
    const std::string tarPath = folder + "/" + tarName;
    RemoveIfPresent(tarPath);
    if (ui::RunProgramInFolder("/bin/gzip", {"-d", "-q", "-f", "--", fileName}, folder) != 0) {
        RemoveIfPresent(path);
        RemoveIfPresent(tarPath);
        Failure(-36, 0);
    }
    // The member paths are examined before tar runs; if they are refused, tar is not started and
    // the status stays -1.
    const bool inside = TarMembersStayInside(ReadBytes(tarPath));
    const int status = inside ? ui::RunProgramInFolder("/bin/tar", {"-x", "-p", "--no-same-owner", "-f", tarName,
                                                                   "-C", folder},
                                                       folder)
                              : -1;
    // The intermediate archive is removed before either failure is raised, so it does not remain
    // on any of these outcomes.
    RemoveIfPresent(tarPath);
    if (!inside)
        Failure(kBadUpdateName, 0);
    if (status != 0)
        Failure(-36, 0);
}

bool TSoftwareUpdateIdler::HandleEntry(bool withoutAsking, const TUpdateEntry& entry)
{
    if (!withoutAsking) {
        const int16_t answer = Alert(kAlertFetchUpdate, entry.title, entry.version);
        // Answer 2 ends the whole check by a failure. Any answer other than 1 and 2 skips just
        // this entry, and returning false keeps its version from being recorded.
        if (answer == 2)
            Failure(kUserCancelled, 0);
        if (answer != 1)
            return false;
    }
    const auto server = ConfiguredUpdateServer();
    // Only what lies on the configured server itself is fetched or opened;
    // anything else counts as handled and is left alone.
    if (!entry.url.empty() && (!server || !IsOnUpdateServer(entry.url, *server)))
        return true;
    // The address supplies the download's name and the entry the name of the finished item; they
    // can differ when an archive is unpacked. Both are checked before they become part of a path,
    // and the item must exist at the end.
    auto fetch = [&](const std::string& folder, bool showAtOnce) {
        const std::string fileName = FileNameFromURL(entry.url);
        if (!IsPlainItemName(fileName) || !IsPlainItemName(entry.itemName))
            Failure(kBadUpdateName, 0);
        TrashExistingFile(folder, entry.itemName);
        DownloadAndUnpack(entry.url, folder, fileName, showAtOnce);
        struct stat info {};
        if (::lstat((folder + "/" + entry.itemName).c_str(), &info) != 0)
            Failure(-43, 0);
        return folder + "/" + entry.itemName;
    };
    if (entry.action == "INST") {
        const std::string version = VersionFolder();
        const std::string name = res::GetString(kUpdatesFolderNameString);
        if (!IsPlainItemName(name))
            Failure(kBadUpdateName, 0);
        const std::string folder = version + "/" + name;
        struct stat info {};
        // An existing folder is accepted unless its name is a symbolic link, which would lead the
        // download elsewhere. A missing folder is created.
        if (::lstat(folder.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                Failure(-43, 0);
        } else {
            FailOSErr(files::MakeFolders(folder));
        }
        if (::access(folder.c_str(), W_OK) != 0)
            Failure(-46, 0);
        // The item is only noted here. RunCheck opens it after all kinds have been processed, so a
        // failure in a later entry means that nothing is opened.
        fFilesToOpen.push_back(fetch(folder, true));
        fInstalled = true;
    } else if (entry.action == "KURS") {
        // The version folder holds the program's own files: a rate update
        // may put there and take away nothing but the rate file itself.
        if (entry.itemName != kRateFileName || FileNameFromURL(entry.url) != kRateFileName)
            Failure(kBadUpdateName, 0);
        fetch(VersionFolder(), fShowAtOnce);
        if (gEffects.reloadRates) {
            gEffects.reloadRates();
        } else {
            ReleaseCurrencyList();
            LoadCurrencyList();
        }
        fRatesUpdated = true;
    } else if (entry.action == "URLB") {
        if (!entry.url.empty()) {
            if (gEffects.openPage)
                gEffects.openPage(entry.url);
            else
                OpenURL(entry.url, 0);
        }
        fPageOpened = true;
    } else if (entry.action == "ASAP") {
        // RunCheck then records 0 instead of today's date. It is stored as an empty text and read
        // back as 0, so the next look at the interval finds the check due again.
        fCheckSoon = true;
    }
    // An action that matches none of the branches also counts as handled, so its version is
    // recorded.
    return true;
}

void TSoftwareUpdateIdler::ProcessEntries(std::string_view kind, bool withoutAsking, const UpdateEntries& entries,
                                          int32_t count)
{
    // Holds the version of the last handled entry of this kind, in list order. It is stored only
    // after the loop, so a failure halfway leaves the old version in place and the entries are
    // offered again.
    std::optional<std::string> version;
    for (int32_t i = 0; i < count; ++i) {
        const TUpdateEntry& entry = entries[static_cast<size_t>(i)];
        if (entry.kind != kind || entry.action == "NOAC")
            continue;
        if (HandleEntry(withoutAsking, entry)) {
            version = entry.version;
            fQuitNeeded = fQuitNeeded || entry.quit;
        }
    }
    if (version && gPreferences != nullptr)
        gPreferences->SetString(*version, VersionKey(kind));
}

void TSoftwareUpdateIdler::RunCheck(bool checkProgram, bool programWithoutAsking, bool manual, bool checkInfo,
                                    bool checkData)
{
    // Alerts and downloads can let events through, so a second start during a check is turned away
    // here.
    if (fRunning)
        return;
    fFilesToOpen.clear();
    // fQuitNeeded and fCheckSoon are not among these flags; they are cleared at the end of a
    // check, on success and on failure.
    fRatesUpdated = fInstalled = fPageOpened = fCompleted = false;
    fLastError = 0;
    fShowAtOnce = manual;
    fRunning = true;
    try {
        UpdateEntries entries;
        const int32_t count = FetchUpdateList(entries);
        // Information and data entries are handled without a question. Only program entries depend
        // on the caller's choice.
        if (checkInfo)
            ProcessEntries("INFO", true, entries, count);
        if (checkData)
            ProcessEntries("DATA", true, entries, count);
        if (checkProgram)
            ProcessEntries("PRGM", programWithoutAsking, entries, count);
        // Reached only when all entries went through. After a failure before this point the old
        // date stays, so a check that was due remains due.
        fLastCheck = fCheckSoon ? 0 : TodaysDate();
        fRunning = false;
        if (gPreferences != nullptr)
            gPreferences->SetString(DateText(fLastCheck), kPrefLastDate);
        if (fQuitNeeded && Alert(kAlertQuitForUpdate, "", "") == 1) {
            if (TApplication* app = TheApplication()) {
                if (TCommand* quit = app->DoMenuCommand(36))
                    app->PostCommand(quit);
            }
        }
        for (const std::string& path : fFilesToOpen) {
            if (gEffects.openItem) {
                gEffects.openItem(path);
            } else {
                files::FSSpec spec;
                if (files::MakeFSSpec(path, spec) == 0)
                    OpenInFinder(spec);
            }
        }
        fQuitNeeded = fCheckSoon = fShowAtOnce = false;
        // Set as the last result of a full run; the dialog reads it to choose between its success
        // texts and its failure text.
        fCompleted = true;
        if (gPreferences != nullptr)
            gPreferences->WritePreferences();
        fFilesToOpen.clear();
    } catch (...) {
        // The error ends here and is shown as an alert, so callers do not see an exception and
        // have to look at fCompleted or fLastError.
        const int32_t error = CaughtFailure(std::current_exception()).error;
        fLastError = error;
        fQuitNeeded = fCheckSoon = fShowAtOnce = false;
        fRunning = false;
        fFilesToOpen.clear();
        // Both ends of the range belong to it: -3285 and -3150 lead to the connection alert, -3286
        // and -3149 to the general one.
        if (error == -32768 || error == -32752 || (error >= -3285 && error <= -3150)) {
            Alert(kAlertUpdateNoConnection, "", "");
        } else {
            // The bare number is the text to fall back on when no output handler is there to
            // phrase the error.
            std::string text = std::to_string(error);
            if (gHBCIOutputHandler != nullptr)
                gHBCIOutputHandler->FormatErrorText(error, text);
            Alert(kAlertUpdateFailed, text, "");
        }
    }
}

// --- the settings window -------------------------------------------------------


void TSoftwareUpdateDialog::Free()
{
    // The idler must forget the window now; otherwise ShowSettingsWindow would select a freed one
    // instead of building a new one.
    if (gSoftwareUpdateIdler != nullptr)
        gSoftwareUpdateIdler->fSettingsWindow = nullptr;
    TDialogView::Free();
}

bool TSoftwareUpdateDialog::Checked(uint32_t id)
{
    auto* box = dynamic_cast<TCheckBox*>(FindSubView(id));
    return box != nullptr && box->IsChecked();
}

std::string TSoftwareUpdateDialog::FieldText(uint32_t id)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(FindSubView(id)))
        field->GetText(text);
    return text;
}

void TSoftwareUpdateDialog::StoreServerFields()
{
    if (gPreferences == nullptr)
        return;
    // FetchUpdateList and DownloadAndUnpack read address and key from the preferences, not from
    // the window. The fields therefore have to be stored before a check started here, as well as
    // on closing.
    gPreferences->SetString(FieldText(ui::FourCC("SURL")), kPrefServerURL);
    gPreferences->SetString(FieldText(ui::FourCC("SKEY")), kPrefPublicKey);
}

void TSoftwareUpdateDialog::Opening()
{
    TDialogView::Opening();
    if (gPreferences == nullptr)
        return;
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(ui::FourCC("UTRN"))))
        popup->SetCurrentItem(gPreferences->GetShort(kPrefTurnus, 2), false);
    // The defaults repeat those DoIdle uses for absent settings. They must stay in step, or the
    // window would show something other than what an automatic check does.
    const std::pair<uint32_t, std::pair<std::string_view, bool>> boxes[] = {
        {ui::FourCC("PUPD"), {kPrefCheckProgram, true}},
        {ui::FourCC("PAUT"), {kPrefProgramAuto, false}},
        {ui::FourCC("DUPD"), {kPrefCheckData, true}},
        {ui::FourCC("IUPD"), {kPrefCheckInfo, true}}};
    for (const auto& [id, preference] : boxes)
        if (auto* box = dynamic_cast<TCheckBox*>(FindSubView(id)))
            box->SetState(gPreferences->GetBoolean(preference.first, preference.second), false);
    for (const auto& [id, key] :
         {std::pair{ui::FourCC("SURL"), kPrefServerURL}, std::pair{ui::FourCC("SKEY"), kPrefPublicKey}})
        if (auto* field = dynamic_cast<TStaticText*>(FindSubView(id)))
            field->SetText(gPreferences->GetString(key, ""), false);
    // Opening the window is enough to count as configured, even if nothing is changed. The next
    // due check then runs without showing the window first.
    gPreferences->SetBoolean(true, kPrefConfigured);
    gPreferences->WritePreferences();
    ShowLastCheck(false);
}

void TSoftwareUpdateDialog::Closing()
{
    if (gPreferences != nullptr) {
        if (auto* popup = dynamic_cast<TPopup*>(FindSubView(ui::FourCC("UTRN"))))
            gPreferences->SetShort(popup->GetCurrentItem(), kPrefTurnus);
        gPreferences->SetBoolean(Checked(ui::FourCC("PUPD")), kPrefCheckProgram);
        gPreferences->SetBoolean(Checked(ui::FourCC("PAUT")), kPrefProgramAuto);
        gPreferences->SetBoolean(Checked(ui::FourCC("DUPD")), kPrefCheckData);
        gPreferences->SetBoolean(Checked(ui::FourCC("IUPD")), kPrefCheckInfo);
        StoreServerFields();
        gPreferences->WritePreferences();
    }
    // The idler may have a long wait ahead of it; the short interval makes it look at the changed
    // settings soon.
    if (gSoftwareUpdateIdler != nullptr)
        gSoftwareUpdateIdler->SetIdleFrequency(300, kIdleAlways);
    TDialogView::Closing();
}

void TSoftwareUpdateDialog::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* view = dynamic_cast<TView*>(source);
    if (eventNumber == 3 && view != nullptr && view->fIdentifier == ui::FourCC("MUPD") &&
        gSoftwareUpdateIdler != nullptr) {
        // The check boxes are passed on directly and need no storing, but the server fields reach
        // the check only through the preferences.
        StoreServerFields();
        gSoftwareUpdateIdler->RunCheck(Checked(ui::FourCC("PUPD")), Checked(ui::FourCC("PAUT")), true, Checked(ui::FourCC("IUPD")), Checked(ui::FourCC("DUPD")));
        // RunCheck reports failures through its flags. The texts for installed items and rates can
        // both appear, one behind the other, after the date of the check.
        if (gSoftwareUpdateIdler->fCompleted) {
            ShowLastCheck(false);
            if (gSoftwareUpdateIdler->fInstalled)
                SetStatusText(res::GetIndString(kSoftwareUpdateTexts, 6), true, false);
            if (gSoftwareUpdateIdler->fRatesUpdated)
                SetStatusText(res::GetIndString(kSoftwareUpdateTexts, 7), true, false);
            if (!gSoftwareUpdateIdler->fInstalled && !gSoftwareUpdateIdler->fRatesUpdated)
                SetStatusText(res::GetIndString(kSoftwareUpdateTexts, 8), true, false);
            // Adds no text but draws the field; the calls before it only collect the text, so that
            // it appears in one go.
            SetStatusText("", true, true);
        } else {
            SetStatusText(res::GetIndString(kSoftwareUpdateTexts, 9), false, true);
        }
        return;
    }
    TDialogView::DoEvent(source, eventNumber);
}

void TSoftwareUpdateDialog::ShowLastCheck(bool redraw)
{
    // The idler's date is used if it holds one; -1 and 0 both fall back to the stored date. With
    // no date there either, text 5 is shown instead of text 4.
    const int32_t last =
        gSoftwareUpdateIdler != nullptr && gSoftwareUpdateIdler->fLastCheck > 0
            ? gSoftwareUpdateIdler->fLastCheck
            : DateFromText(Preference(kPrefLastDate));
    std::string text = res::GetIndString(kSoftwareUpdateTexts, last > 0 ? 4 : 5);
    ReplaceAll(text, "^0", DateText(last));
    SetStatusText(text, false, redraw);
}

void TSoftwareUpdateDialog::SetStatusText(const std::string& text, bool append, bool redraw)
{
    auto* status = dynamic_cast<TStaticText*>(FindSubView(ui::FourCC("sINF")));
    if (status == nullptr)
        return;
    std::string shown;
    // Appending "B" to "A" gives "A B", while an empty field gets no leading blank. The result is
    // cut at 255 characters.
    if (append) {
        status->GetText(shown);
        if (!text.empty())
            shown += (shown.empty() ? "" : " ") + text;
    } else {
        shown = text;
    }
    status->SetText(shown.substr(0, 255), redraw);
}

void InitUSoftwareUpdate()
{
    RegisterClassName(TSoftwareUpdateDialog::ClassRef());
    // The class is registered before this test, but a second call creates no second idler. The
    // global is set only after the idler is initialised, so a failure leaves it null.
    if (gSoftwareUpdateIdler != nullptr)
        return;
    auto* idler = static_cast<TSoftwareUpdateIdler*>(NewObjectOfClass(&TSoftwareUpdateIdler::ClassRef()));
    FailNil(idler);
    idler->InitSoftwareUpdateIdler();
    gSoftwareUpdateIdler = idler;
}

void ShowSoftwareUpdateSettings()
{
    if (gSoftwareUpdateIdler != nullptr)
        gSoftwareUpdateIdler->ShowSettingsWindow();
}
