/*
 * Builds the three notices and hands them to the current poster, by default the session bus. The
 * process id is added when an application object exists; a notice without it is still sent.
 */
#include "UDockTile.h"

#include <unistd.h>

#include "UApplication.h"
#include "dbus/SessionSignals.h"

namespace {

// The result is dropped, so a failed sending does not disturb the caller.
void PostOnSessionBus(const std::string& name, const DockTilePayload& payload)
{
    (void)dbus::SendNotice(name, payload);
}

DockTilePoster gPoster = &PostOnSessionBus;

void Post(DockTilePayload payload)
{
    gPoster(kDockTileNotification, payload);
}

// The payload of a notice that carries only the process id under `key`.
DockTilePayload WithProcessID(const char* key)
{
    DockTilePayload payload;
    if (const auto pid = GetProcessIDNumber())
        payload.emplace_back(key, *pid);
    return payload;
}

} // namespace

void SetDockTilePoster(DockTilePoster poster)
{
    // Null puts the default back, so Post can call the pointer unchecked.
    gPoster = poster != nullptr ? poster : &PostOnSessionBus;
}

std::optional<int32_t> GetProcessIDNumber()
{
    if (TheApplication() == nullptr)
        return std::nullopt;
    return static_cast<int32_t>(::getpid());
}

void PostDockTileCount(int32_t count)
{
    DockTilePayload payload{{kDockTileCountKey, count}};
    if (const auto pid = GetProcessIDNumber())
        payload.emplace_back(kDockTileCountPidKey, *pid);
    Post(std::move(payload));
}

void PostDockTilePrefChanged()
{
    Post(WithProcessID(kDockTilePrefChangedKey));
}

void PostDockTileAppTerminated()
{
    Post(WithProcessID(kDockTileAppTerminatedKey));
}
