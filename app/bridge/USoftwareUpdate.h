// Web requests through the kernel's HTTPS client with a progress window, and
// the idle-time check for news from the maker's update service: information
// pages, exchange rates and program versions.
//
// The service's address is a setting ("SUServerURL", one https address with
// host and optional port); while it is empty no check runs. Everything an
// answer names is fetched only from that very host and port over https, and
// every fetched file must carry a detached SHA-256 signature (the file's URL
// plus ".sig") made with the key whose public half is the setting
// "SUPublicKey" (PEM); without a key or a good signature nothing is
// unpacked, opened or loaded. Names from the answer are used only when they
// are plain file names, and archives are unpacked by gzip and tar run
// directly (no shell), after every member was checked to stay inside the
// updates folder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UDialog.h"
#include "UEvtHandler.h"
#include "UHBCIOutputHandler.h"


class TIndicatorEvtHandler;
class TWindow;

// Resources.
inline constexpr int16_t kSoftwareUpdateTexts = 3850;      // STR#: 1-3 progress, 4-9 status
inline constexpr int16_t kUpdatesFolderNameString = 3850;  // STR: the updates folder
inline constexpr int16_t kSoftwareUpdateView = 3850;       // the settings window
inline constexpr int16_t kAlertQuitForUpdate = 3850;
inline constexpr int16_t kAlertFetchUpdate = 3851;
inline constexpr int16_t kAlertUpdateFailed = 3852;
inline constexpr int16_t kAlertUpdateNoConnection = 3853;

// Result codes.
inline constexpr int32_t kRequestBusy = -50;
inline constexpr int32_t kRequestStalled = -3259;
inline constexpr int32_t kUserCancelled = -128;
inline constexpr int32_t kBadUpdateName = -37;
inline constexpr int32_t kUpdateListTooLong = -108;
// A download without a usable key or whose signature does not verify.
inline constexpr int32_t kUpdateSignatureError = -67808;

// Preference keys.
inline constexpr std::string_view kPrefServerURL = "SUServerURL";
inline constexpr std::string_view kPrefPublicKey = "SUPublicKey";
inline constexpr std::string_view kPrefConfigured = "SUConfigured";
inline constexpr std::string_view kPrefTurnus = "SUTurnus";
inline constexpr std::string_view kPrefCheckInfo = "SUCheckInfo";
inline constexpr std::string_view kPrefCheckData = "SUCheckData";
inline constexpr std::string_view kPrefCheckProgram = "SUCheckProgram";
inline constexpr std::string_view kPrefProgramAuto = "SUProgramAuto";
inline constexpr std::string_view kPrefLastDate = "SULastDate";

// The maker's server as configured: https only.
struct UpdateServer {
    std::string host; // lower case
    int32_t port = 443;
};
// Host and port of an "https://host[:port]/..." address; nothing for any
// other scheme, a user part, an empty host or a bad port.
std::optional<UpdateServer> ParseHTTPSAddress(std::string_view url);
// The configured server, nothing while the setting is empty or unusable.
std::optional<UpdateServer> ConfiguredUpdateServer();
// "https://host:port", the base of the service's paths.
std::string UpdateServerBase(const UpdateServer& server);
// True when the URL is https on exactly that host and port.
bool IsOnUpdateServer(std::string_view url, const UpdateServer& server);
// A name that can only mean one item inside a folder: not empty, at most
// 255 bytes, no "/", no control character, not "." or "..", not starting
// with "." or "-".
bool IsPlainItemName(std::string_view name);
// The server part of a URL for the progress texts: up to the first "/"
// after "://" (from the start when there is none).
std::string ServerPartOfURL(std::string_view url);

// One request at a time through the kernel; the body goes into a handle or
// a file.
class TURLDownloadHandler : public TEvtHandler {
    MA_DECLARE_CLASS(TURLDownloadHandler)
public:
    virtual void InitURLDownloadHandler();
    virtual void DownloadToFile(const std::string& url, const std::string& path, bool showAtOnce);
    // A new handle holding the body; a failure is raised.
    virtual char** DownloadToHandle(const std::string& url);
    virtual void Request(const std::string& url, char** target, bool showAtOnce, const std::string* path);

    bool fShowAtOnce = false;
};

// The kernel's current output handler while one request runs: its progress
// window (shown after a second), its cancel button and its stall limit.
class THTTPSRequestOutputHandler : public THBCIOutputHandler {
    MA_DECLARE_CLASS(THTTPSRequestOutputHandler)
public:
    void Free() override;
    void ProtokollAddLine(THBCIProtokollItem* item) override;
    bool CheckCancel() override;
    int32_t HTTPSRequestFeedback(HBCICallbackRecord& request) override;
    virtual void InitHTTPSRequestOutputHandler(bool showAtOnce, char** target);

    // The code that ended the request from this side (-128 cancel, -3259
    // stalled), 0 while none.
    int32_t StopCode() const { return fStopCode; }

    char** fTarget = nullptr;
    TIndicatorEvtHandler* fIndicator = nullptr;
    bool fShown = false;
    bool fFirstProgress = true;
    uint32_t fStartTime = 0;
    uint32_t fLastActivity = 0;
    uint32_t fShowDelay = 60;
    uint32_t fInactivityLimit = 7200;
    int16_t fLastState = -1;
    int16_t fLastMessage = 0;

private:
    void SetMessage(int16_t item, std::string_view url);
    // Delayed showing, the stall limit and the cancel button.
    int32_t AfterState(int32_t result);
    int32_t fStopCode = 0;
};

bool IsHTTPSRequestRunning();
// Test hook: called after each progress report with the handler and state.
void SetHTTPSRequestObserverForTesting(std::function<void(THTTPSRequestOutputHandler&, int32_t state)> observer);

// One entry of the update list.
struct TUpdateEntry {
    std::string kind = "    ";
    std::string action = "NOAC";
    std::string title;
    std::string url;
    std::string itemName;
    std::string version;
    bool quit = false;
};
inline constexpr size_t kMaxUpdateEntries = 12;
using UpdateEntries = std::array<TUpdateEntry, kMaxUpdateEntries>;

// The answer's lines (CR-ended, TAB-separated); the count, or -108 for more
// than 12 lines.
int32_t ParseUpdateListBytes(std::span<const uint8_t> body, UpdateEntries& entries);

// Checks that a tar archive's members all stay inside the folder it is
// unpacked into: no absolute name, no "..", links only to places inside,
// only files, folders and links. False for anything else, also for a
// malformed archive.
bool TarMembersStayInside(std::span<const uint8_t> tar);

class TSoftwareUpdateIdler : public TURLDownloadHandler {
    MA_DECLARE_CLASS(TSoftwareUpdateIdler)
public:
    bool DoIdle() override;
    virtual void InitSoftwareUpdateIdler();
    virtual void ShowSettingsWindow();
    virtual bool IsCheckDue();
    virtual int32_t FetchUpdateList(UpdateEntries& entries);
    virtual int32_t ParseUpdateList(char** body, UpdateEntries& entries);
    virtual void RunCheck(bool checkProgram, bool programWithoutAsking, bool manual, bool checkInfo, bool checkData);
    virtual std::string VersionKey(std::string_view kind);
    virtual void ProcessEntries(std::string_view kind, bool withoutAsking, const UpdateEntries& entries,
                                int32_t count);
    virtual void TrashExistingFile(const std::string& folder, const std::string& name);
    virtual void DownloadAndUnpack(const std::string& url, const std::string& folder, const std::string& fileName,
                                   bool showAtOnce);
    virtual std::string FileNameFromURL(std::string_view url);
    virtual bool HandleEntry(bool withoutAsking, const TUpdateEntry& entry);

    int32_t fLastCheck = -1;
    bool fQuitNeeded = false;
    bool fCheckSoon = false;
    bool fRunning = false;
    bool fRatesUpdated = false;
    bool fInstalled = false;
    bool fPageOpened = false;
    bool fCompleted = false;
    int32_t fLastError = 0;
    TWindow* fSettingsWindow = nullptr;
    std::vector<std::string> fFilesToOpen;
};

// The settings window (view 3850): interval, the four kinds of news, the
// server's address and the signature key, a button for a check now and the
// status of the last check.
class TSoftwareUpdateDialog : public TDialogView {
    MA_DECLARE_CLASS(TSoftwareUpdateDialog)
public:
    void Free() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void Opening() override;
    void Closing() override;
    virtual void ShowLastCheck(bool redraw);
    virtual void SetStatusText(const std::string& text, bool append, bool redraw);

private:
    bool Checked(uint32_t id);
    std::string FieldText(uint32_t id);
    // The address and key as shown go to the preferences (a check needs
    // them), the rest only when the window closes.
    void StoreServerFields();
};

extern TSoftwareUpdateIdler* gSoftwareUpdateIdler;

void InitUSoftwareUpdate();
void ShowSoftwareUpdateSettings();

// Where the program keeps its update folder (the version folder); tests
// point it elsewhere.
void SetUpdateVersionFolderForTesting(std::string folder);
// What happens to the outside world, replaceable in tests: opening an item,
// opening a page, reloading the exchange rates, the alerts (answering the
// item hit) and today's date.
struct SoftwareUpdateEffects {
    std::function<void(const std::string& path)> openItem;
    std::function<void(const std::string& url)> openPage;
    std::function<void()> reloadRates;
    std::function<int16_t(int16_t alert, const std::string& p0, const std::string& p1)> alert;
    std::function<int32_t()> today; // a packed date
};
void SetSoftwareUpdateEffectsForTesting(SoftwareUpdateEffects effects);
