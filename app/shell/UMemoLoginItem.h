// The reminder program as a login item: started by the desktop when the
// user logs in.
//
// The list of login items is the desktop's autostart folder: one
// ".desktop" file per entry, in the order of the files' names. An entry's
// "Path" is the program its "Exec" key starts, its "Hide" our key
// "X-Zentavo-Hide". The list of the current user is
// "$XDG_CONFIG_HOME/autostart" (~/.config/autostart), that of any user the
// "autostart" folder of the first folder of "$XDG_CONFIG_DIRS" (/etc/xdg).
//
// The reminder program lives beside the program, in "LoginItems";
// versions before put it into "Resources", and entries pointing there are
// moved. An entry for it is written only when the program is there as an
// executable: it is installed apart from this one.
//
// A job-based login-item service is used when one is bound
// (SetLoginItemService); this system has none, so the autostart folder is
// the list in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int32_t kLoginItemsCurrentUser = 1;
inline constexpr int32_t kLoginItemsAnyUser = 2;

inline constexpr int32_t kLoginItemPath = 1;
inline constexpr int32_t kLoginItemName = 2;
inline constexpr int32_t kLoginItemHide = 3;

inline constexpr const char* kMemoProgramName = "ZentavoMemo";
inline constexpr const char* kMemoNewPlace = "LoginItems/ZentavoMemo";
inline constexpr const char* kMemoOldPlace = "Resources/ZentavoMemo";
inline constexpr const char* kLoginItemHideKey = "X-Zentavo-Hide";

// The autostart folder of a user value; empty for any other value.
std::string LoginItemsFolder(int32_t user);

// Appends an entry {Path, Hide}; true when it reached the disk.
bool AddLegacyLoginItem(int32_t user, const std::string& path, bool hide);
// 1: the entry's path, 2: its last component, 3: "true" or "false" after
// its Hide value; none for another `what`, a negative index, a missing
// entry, a file that is no desktop entry, or a value that is not there.
std::optional<std::string> GetLegacyLoginItemInfo(int32_t user, int32_t what, int32_t index);
int32_t CountLegacyLoginItems(int32_t user);
bool RemoveLegacyLoginItemAt(int32_t user, int32_t index);

// The reminder program's place now; none when the installation folder is
// not known.
std::optional<std::string> GetMemoHelperURL();
// Whether an entry of the current user starts the same file as `path`
// (the same file, not the same text).
bool IsMemoHelperLegacyLoginItem(const std::string& path);
// Removes the current user's entries for the old place; true when there
// was one.
bool RemoveOldMemoLoginItems();
// Removes the current user's entries for the reminder program.
void RemoveMemoLegacyLoginItems();
// Replaces the current user's entries for the reminder program by one for
// its place now (hidden); false, and nothing changed, when the program is
// not there as an executable.
bool AddMemoLegacyLoginItem();

bool EnableMemoLoginItem();
void DisableMemoLoginItem();
// The job's "OnDemand" value; false without the service or the job.
bool GetMemoJobOnDemand(const std::string& identifier);
// Whether the reminder program starts at login; moves an entry of an
// earlier version to the program's place now on the way.
bool IsMemoLoginItemEnabled();

// A job-based login-item service: both operations or none.
struct LoginItemService {
    bool (*setEnabled)(const std::string& identifier, bool enabled) = nullptr;
    // The "OnDemand" value of the job labelled so; none without one.
    std::optional<bool> (*jobOnDemand)(const std::string& identifier) = nullptr;
};
void SetLoginItemService(const LoginItemService& service);
bool IsLoginItemServiceAvailable();

// Test seam: the installation folder the reminder program's places lie in;
// empty: the program's own folder.
void SetMemoInstallationFolder(const std::string& folder);
