// Notices for the desktop's badge of the program: the number of orders due,
// that the reminder items changed, and that the program quits. All three go
// out under one name and differ only in the key of their payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kDockTileNotification = "ZentavoDockTilePluginNotification";
inline constexpr const char* kDockTileCountKey = "ZentavoDockTilePluginNotificationCount";
inline constexpr const char* kDockTileCountPidKey = "ZentavoDockTilePluginNotificationCountPid";
inline constexpr const char* kDockTilePrefChangedKey = "ZentavoDockTilePluginNotificationPrefChanged";
inline constexpr const char* kDockTileAppTerminatedKey = "ZentavoDockTilePluginNotificationAppTerminated";

using DockTilePayload = std::vector<std::pair<std::string, int32_t>>;

// The program's process id while the application object exists.
std::optional<int32_t> GetProcessIDNumber();

void PostDockTileCount(int32_t count);
void PostDockTilePrefChanged();
void PostDockTileAppTerminated();

// Where the notices go: the session bus, or a test's recorder (null: the
// session bus again).
using DockTilePoster = void (*)(const std::string& name, const DockTilePayload& payload);
void SetDockTilePoster(DockTilePoster poster);
