// A private session bus for the built program's tests: a bus daemon of its
// own and a monitor that records every message on it, both ended with the
// test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RunningProgram.h"

namespace shelltest {

// Why the bus cannot be had here; empty when it can.
inline std::string SessionBusMissing()
{
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::access("/usr/bin/dbus-monitor", X_OK) != 0)
        return "dbus-daemon or dbus-monitor is not installed (packages dbus-daemon, dbus-bin)";
    return {};
}

class SessionBus {
public:
    // The daemon's and the monitor's output go to files in `folder`.
    explicit SessionBus(const std::string& folder)
        : fDaemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, folder + "/bus.txt")
    {
        if (!fDaemon.WaitForOutput("unix:", 30))
            return;
        fAddress = fDaemon.Output();
        fAddress = fAddress.substr(0, fAddress.find('\n'));
        fMonitor.emplace(std::vector<std::string>{"/usr/bin/dbus-monitor", "--address", fAddress},
                         std::vector<std::pair<std::string, std::string>>{}, folder + "/monitor.txt");
        // The monitor is ready once it has seen its own name come and go.
        fReady = fMonitor->WaitForOutput("NameLost", 30);
    }
    bool Ready() const { return fReady; }
    const std::string& Address() const { return fAddress; }
    std::string Seen() const { return fMonitor ? fMonitor->Output() : fDaemon.Output(); }
    bool WaitToSee(const std::string& text) { return fMonitor && fMonitor->WaitForOutput(text); }

    // The count of the last badge notice seen; -1 when none was.
    int32_t LastPostedCount() const
    {
        const std::string seen = Seen();
        const size_t notice =
            seen.rfind("path=/zentavo/DockTile; interface=zentavo.DockTile; member=ZentavoDockTilePluginNotification");
        if (notice == std::string::npos)
            return -1;
        const std::string key = "\"ZentavoDockTilePluginNotificationCount\"";
        const size_t count = seen.find(key, notice);
        const size_t value = count == std::string::npos ? count : seen.find("int32 ", count);
        if (value == std::string::npos)
            return -1;
        return std::stoi(seen.substr(value + 6));
    }

private:
    RunningProgram fDaemon;
    std::optional<RunningProgram> fMonitor;
    std::string fAddress;
    bool fReady = false;
};

} // namespace shelltest
