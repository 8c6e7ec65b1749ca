// Notices to other programs of the user's desktop, as signals on the D-Bus
// session bus. Nothing waits for a receiver; without a session bus nothing
// is sent.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dbus {

// The object path and interface the program's notices are sent from.
inline constexpr const char* kNoticePath = "/zentavo/DockTile";
inline constexpr const char* kNoticeInterface = "zentavo.DockTile";

// Sends the signal `name` with one argument, a dictionary of the keys with
// their 32-bit signed numbers (a{sv}). False when there is no session bus
// or the signal could not be queued.
bool SendNotice(const std::string& name, const std::vector<std::pair<std::string, int32_t>>& values);

} // namespace dbus
