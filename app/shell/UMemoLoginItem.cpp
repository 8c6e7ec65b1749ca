/*
 * Switches the reminder program's start at login on and off and answers whether it is on. Requests
 * go to the bound service when both its operations are set, and otherwise to ".desktop" files in
 * an autostart folder. The list functions keep nothing between calls: they read the folder again
 * and sort it, so an index is a position among the file names and holds only until the folder
 * changes. The check for the enabled state also writes, because it replaces entries left at the
 * old place.
 */
#include "UMemoLoginItem.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "UZVMemoPreference.h"
#include "files/DesktopEntry.h"
#include "files/SafeFile.h"

namespace {

namespace fs = std::filesystem;

LoginItemService gService;
std::string gInstallationFolder;

constexpr const char* kEntrySuffix = ".desktop";

// A variable that is set but empty counts as unset. Without that, an empty XDG_CONFIG_HOME would
// give "/autostart" at the root of the file system.
std::string EnvironmentOr(const char* variable, const std::string& fallback)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string HomeFolder()
{
    return EnvironmentOr("HOME", ".");
}

// The entries of a list: its ".desktop" files in the order of their names.
std::vector<fs::path> EntryFiles(const std::string& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code a missing or unreadable folder does not throw; the loop never starts and
    // the list is empty. A failure while advancing ends the loop with the files found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() == kEntrySuffix && it->is_regular_file(error))
            files.push_back(path);
    }
    // The directory is read in no defined order. Sorting lets one index mean the same file in a
    // lookup and in the removal that follows it.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<files::DesktopEntry> ReadEntryFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return files::ReadDesktopEntry(text, kLoginItemHideKey);
}

// A file name of the list for a program: its name in letters, digits, ".",
// "_" and "-", made unique in the folder.
fs::path NewEntryFile(const std::string& folder, const std::string& path)
{
    std::string stem;
    // The cast matters: std::isalnum is undefined for negative values, which bytes outside ASCII
    // can have as plain char. "My Memo" becomes "My_Memo".
    for (const char c : fs::path(path).filename().string())
        stem += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') ? c : '_';
    // With an empty stem the file would be called ".desktop", which has no extension for
    // std::filesystem, so EntryFiles would pass over it. ".memo" becomes "item.memo".
    if (stem.empty() || stem.front() == '.')
        stem = "item" + stem;
    // When "ZentavoMemo.desktop" is taken, the next name tried is "ZentavoMemo-2.desktop". Since
    // "-" sorts before ".", that file comes ahead of the first one, so a new entry is not
    // necessarily the last of the list.
    fs::path file = fs::path(folder) / (stem + kEntrySuffix);
    std::error_code error;
    for (int n = 2; fs::exists(file, error) || error; ++n) {
        error.clear();
        file = fs::path(folder) / (stem + "-" + std::to_string(n) + kEntrySuffix);
    }
    return file;
}

std::string InstallationFolder()
{
    if (!gInstallationFolder.empty())
        return gInstallationFolder;
    std::error_code error;
    // On Linux this link names the running executable, whatever the working directory is. If it
    // cannot be read, the folder is empty and GetMemoHelperURL answers none.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

// Removes the current user's entries whose path holds `part`, last to
// first; answers how many went.
int32_t RemoveEntriesWith(std::string_view part)
{
    int32_t removed = 0;
    // Removing an entry moves the later ones down by one. Going upwards with matches at 1 and 2,
    // removing 1 would turn 2 into 1 and the loop would step past it.
    for (int32_t index = CountLegacyLoginItems(kLoginItemsCurrentUser) - 1; index >= 0; --index) {
        const std::optional<std::string> path = GetLegacyLoginItemInfo(kLoginItemsCurrentUser, kLoginItemPath, index);
        // The text may stand anywhere in the path, so kMemoProgramName matches entries for the old
        // place as well as the new one. Entries without a readable path stay, and a failed removal
        // is not counted.
        if (path && path->find(part) != std::string::npos && RemoveLegacyLoginItemAt(kLoginItemsCurrentUser, index))
            ++removed;
    }
    return removed;
}

} // namespace

// ---------------------------------------------------------------- the lists

std::string LoginItemsFolder(int32_t user)
{
    if (user == kLoginItemsCurrentUser)
        return EnvironmentOr("XDG_CONFIG_HOME", HomeFolder() + "/.config") + "/autostart";
    if (user == kLoginItemsAnyUser) {
        const std::string folders = EnvironmentOr("XDG_CONFIG_DIRS", "/etc/xdg");
        // Without a colon, find answers npos and substr takes the whole text. A list that starts
        // with a colon gives an empty first folder, which falls back to /etc/xdg.
        const std::string first = folders.substr(0, folders.find(':'));
        return (first.empty() ? std::string("/etc/xdg") : first) + "/autostart";
    }
    return {};
}

bool AddLegacyLoginItem(int32_t user, const std::string& path, bool hide)
{
    const std::string folder = LoginItemsFolder(user);
    if (folder.empty() || path.empty())
        return false;
    // The autostart folder need not exist yet, so it is made before a file name is looked for in
    // it.
    if (files::MakeFolders(folder) != 0)
        return false;
    const std::string text = files::WriteDesktopEntry(fs::path(path).filename().string(), path, kLoginItemHideKey, hide);
    return files::ReplaceFile(NewEntryFile(folder, path).string(), reinterpret_cast<const unsigned char*>(text.data()),
                              text.size()) == 0;
}

std::optional<std::string> GetLegacyLoginItemInfo(int32_t user, int32_t what, int32_t index)
{
    const std::string folder = LoginItemsFolder(user);
    if (folder.empty() || what < kLoginItemPath || what > kLoginItemHide || index < 0)
        return std::nullopt;
    const std::vector<fs::path> files = EntryFiles(folder);
    if (static_cast<size_t>(index) >= files.size())
        return std::nullopt;
    const std::optional<files::DesktopEntry> entry = ReadEntryFile(files[static_cast<size_t>(index)]);
    if (!entry)
        return std::nullopt;
    // Hide is answered before the program is looked at, so an entry that names no program can
    // still report its Hide value.
    if (what == kLoginItemHide) {
        if (!entry->flag)
            return std::nullopt;
        return std::string(*entry->flag ? "true" : "false");
    }
    if (!entry->program)
        return std::nullopt;
    return what == kLoginItemPath ? *entry->program : fs::path(*entry->program).filename().string();
}

int32_t CountLegacyLoginItems(int32_t user)
{
    const std::string folder = LoginItemsFolder(user);
    // This counts files, not readable entries; GetLegacyLoginItemInfo may still answer none for an
    // index below the count.
    return folder.empty() ? 0 : static_cast<int32_t>(EntryFiles(folder).size());
}

bool RemoveLegacyLoginItemAt(int32_t user, int32_t index)
{
    const std::string folder = LoginItemsFolder(user);
    if (folder.empty() || index < 0)
        return false;
    const std::vector<fs::path> files = EntryFiles(folder);
    if (static_cast<size_t>(index) >= files.size())
        return false;
    std::error_code error;
    // A file that vanished since the folder was read gives false without an error, so true means
    // that this call removed it.
    return fs::remove(files[static_cast<size_t>(index)], error) && !error;
}

// ---------------------------------------------------------------- the reminder program

std::optional<std::string> GetMemoHelperURL()
{
    const std::string folder = InstallationFolder();
    if (folder.empty())
        return std::nullopt;
    return folder + "/" + kMemoNewPlace;
}

bool IsMemoHelperLegacyLoginItem(const std::string& path)
{
    for (int32_t index = CountLegacyLoginItems(kLoginItemsCurrentUser) - 1; index >= 0; --index) {
        const std::optional<std::string> entry = GetLegacyLoginItemInfo(kLoginItemsCurrentUser, kLoginItemPath, index);
        std::error_code error;
        // Equivalence compares the files themselves, so an entry that reaches the program through
        // a symbolic link matches too. An entry whose program no longer exists does not match.
        if (entry && fs::equivalent(*entry, path, error) && !error)
            return true;
    }
    return false;
}

bool RemoveOldMemoLoginItems()
{
    return RemoveEntriesWith(kMemoOldPlace) > 0;
}

void RemoveMemoLegacyLoginItems()
{
    RemoveEntriesWith(kMemoProgramName);
}

bool AddMemoLegacyLoginItem()
{
    const std::optional<std::string> helper = GetMemoHelperURL();
    std::error_code error;
    // The check comes before the removal, so a missing program leaves the present entries alone.
    // The test for a regular file is needed because access with X_OK also succeeds for folders.
    if (!helper || !fs::is_regular_file(*helper, error) || ::access(helper->c_str(), X_OK) != 0)
        return false;
    RemoveMemoLegacyLoginItems();
    return AddLegacyLoginItem(kLoginItemsCurrentUser, *helper, true);
}

bool EnableMemoLoginItem()
{
    if (IsLoginItemServiceAvailable())
        return gService.setEnabled(kMemoIdentifier, true);
    return AddMemoLegacyLoginItem();
}

void DisableMemoLoginItem()
{
    if (IsLoginItemServiceAvailable())
        gService.setEnabled(kMemoIdentifier, false);
    else
        RemoveMemoLegacyLoginItems();
}

bool GetMemoJobOnDemand(const std::string& identifier)
{
    if (!IsLoginItemServiceAvailable())
        return false;
    // A job the service does not know gives no value and counts as false.
    return gService.jobOnDemand(identifier).value_or(false);
}

bool IsMemoLoginItemEnabled()
{
    // Old entries are removed before anything else is asked. Without a service, an entry for
    // "Resources/ZentavoMemo" goes here and one for "LoginItems/ZentavoMemo" is written if that
    // program is executable; the next call finds no old entry and answers through the comparison
    // with the helper's place.
    if (RemoveOldMemoLoginItems()) {
        if (IsLoginItemServiceAvailable()) {
            // The job takes over: an entry for the place now goes as well,
            // or the program would start twice.
            RemoveMemoLegacyLoginItems();
            gService.setEnabled(kMemoIdentifier, true);
            return true;
        }
        // The entry of the earlier version is gone; the answer says whether
        // one for the program's place now took its place.
        return AddMemoLegacyLoginItem();
    }
    const std::optional<std::string> helper = GetMemoHelperURL();
    if (helper && IsMemoHelperLegacyLoginItem(*helper)) {
        // With a service bound, a matching entry is handed over to the job; without one, the entry
        // itself is the answer and stays.
        if (IsLoginItemServiceAvailable()) {
            RemoveMemoLegacyLoginItems();
            gService.setEnabled(kMemoIdentifier, true);
        }
        return true;
    }
    return IsLoginItemServiceAvailable() && GetMemoJobOnDemand(kMemoIdentifier);
}

void SetLoginItemService(const LoginItemService& service)
{
    gService = service;
}

bool IsLoginItemServiceAvailable()
{
    // A service with one operation missing counts as none, so callers that asked here may call
    // both pointers.
    return gService.setEnabled != nullptr && gService.jobOnDemand != nullptr;
}

void SetMemoInstallationFolder(const std::string& folder)
{
    gInstallationFolder = folder;
}
