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
#include "files/SafeFile.h"

namespace {

namespace fs = std::filesystem;

LoginItemService gService;
std::string gInstallationFolder;

constexpr const char* kGroupHeader = "[Desktop Entry]";
constexpr const char* kEntrySuffix = ".desktop";
// Characters that make the desktop's command line quote an argument.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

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
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() == kEntrySuffix && it->is_regular_file(error))
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<LoginItemEntry> ReadEntryFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ReadLoginItemEntry(text);
}

// The string escapes of a desktop entry value: \s \n \t \r \\.
std::string UnescapeValue(std::string_view value)
{
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        default:
            text += '\\';
            text += value[i];
        }
    }
    return text;
}

std::string EscapeValue(std::string_view text)
{
    std::string value;
    for (const char c : text) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    if (!value.empty() && value.front() == ' ')
        value.replace(0, 1, "\\s");
    return value;
}

// The program of a command line (its first argument), after the value's
// own escapes are undone; "%%" stands for "%".
std::optional<std::string> ProgramOfExec(std::string_view exec)
{
    std::string program;
    size_t i = 0;
    if (!exec.empty() && exec[0] == '"') {
        for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                ++i;
            program += exec[i];
        }
        if (i == exec.size())
            return std::nullopt; // no closing quote
    } else {
        for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i)
            program += exec[i];
    }
    std::string unpercented;
    for (size_t k = 0; k < program.size(); ++k) {
        unpercented += program[k];
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%')
            ++k;
    }
    if (unpercented.empty())
        return std::nullopt;
    return unpercented;
}

std::string ExecOfProgram(const std::string& path)
{
    std::string exec;
    if (path.find_first_of(kReservedInExec) == std::string::npos) {
        exec = path;
    } else {
        exec = "\"";
        for (const char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                exec += '\\';
            exec += c;
        }
        exec += '"';
    }
    std::string percented;
    for (const char c : exec) {
        percented += c;
        if (c == '%')
            percented += '%';
    }
    return percented;
}

// A file name of the list for a program: its name in letters, digits, ".",
// "_" and "-", made unique in the folder.
fs::path NewEntryFile(const std::string& folder, const std::string& path)
{
    std::string stem;
    for (const char c : fs::path(path).filename().string())
        stem += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') ? c : '_';
    if (stem.empty() || stem.front() == '.')
        stem = "item" + stem;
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
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

// Removes the current user's entries whose path holds `part`, last to
// first; answers how many went.
int32_t RemoveEntriesWith(std::string_view part)
{
    int32_t removed = 0;
    for (int32_t index = CountLegacyLoginItems(kLoginItemsCurrentUser) - 1; index >= 0; --index) {
        const std::optional<std::string> path = GetLegacyLoginItemInfo(kLoginItemsCurrentUser, kLoginItemPath, index);
        if (path && path->find(part) != std::string::npos && RemoveLegacyLoginItemAt(kLoginItemsCurrentUser, index))
            ++removed;
    }
    return removed;
}

} // namespace

// ---------------------------------------------------------------- one entry

std::optional<LoginItemEntry> ReadLoginItemEntry(std::string_view text)
{
    LoginItemEntry entry;
    bool inGroup = false;
    bool seenGroup = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == kGroupHeader;
            seenGroup = seenGroup || inGroup;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        if (key == "Exec") {
            entry.path = ProgramOfExec(UnescapeValue(value));
        } else if (key == kLoginItemHideKey) {
            if (value == "true")
                entry.hide = true;
            else if (value == "false")
                entry.hide = false;
            else
                entry.hide.reset();
        }
    }
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::string WriteLoginItemEntry(const std::string& name, const std::string& path, bool hide)
{
    return std::string(kGroupHeader) + "\nType=Application\nName=" + EscapeValue(name.empty() ? path : name) +
           "\nExec=" + EscapeValue(ExecOfProgram(path)) + "\n" + kLoginItemHideKey + "=" + (hide ? "true" : "false") +
           "\n";
}

// ---------------------------------------------------------------- the lists

std::string LoginItemsFolder(int32_t user)
{
    if (user == kLoginItemsCurrentUser)
        return EnvironmentOr("XDG_CONFIG_HOME", HomeFolder() + "/.config") + "/autostart";
    if (user == kLoginItemsAnyUser) {
        const std::string folders = EnvironmentOr("XDG_CONFIG_DIRS", "/etc/xdg");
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
    if (files::MakeFolders(folder) != 0)
        return false;
    const std::string text = WriteLoginItemEntry(fs::path(path).filename().string(), path, hide);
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
    const std::optional<LoginItemEntry> entry = ReadEntryFile(files[static_cast<size_t>(index)]);
    if (!entry)
        return std::nullopt;
    if (what == kLoginItemHide) {
        if (!entry->hide)
            return std::nullopt;
        return std::string(*entry->hide ? "true" : "false");
    }
    if (!entry->path)
        return std::nullopt;
    return what == kLoginItemPath ? *entry->path : fs::path(*entry->path).filename().string();
}

int32_t CountLegacyLoginItems(int32_t user)
{
    const std::string folder = LoginItemsFolder(user);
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
    return gService.jobOnDemand(identifier).value_or(false);
}

bool IsMemoLoginItemEnabled()
{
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
    return gService.setEnabled != nullptr && gService.jobOnDemand != nullptr;
}

void SetMemoInstallationFolder(const std::string& folder)
{
    gInstallationFolder = folder;
}
