/*
 * Counts requests for secure input in one atomic number and answers the caps-lock question from a
 * test source or, without one, from the X server. The count never drops below zero, so an extra
 * release cannot cancel a later request. CapsLockState asks the source first and falls through to
 * CapsLockFromX11, where a failed step gives nullopt rather than a guess.
 */
#include "security/SecureInput.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string_view>

namespace security {
namespace {

std::atomic<int32_t> gSecureInputCount{0};
std::mutex gCapsMutex;
std::function<std::optional<bool>()> gCapsSource;

// The keyboard extension is reached through the X library loaded at run
// time, so that the program neither needs it nor its headers on Wayland or
// offscreen. Indicator bit 0 is Caps Lock on every X keyboard map.
std::optional<bool> CapsLockFromX11() {
    const char* platform = getenv("QT_QPA_PLATFORM");
    const char* display = getenv("DISPLAY");
    if (!display || !*display || (platform && *platform && std::string_view(platform) != "xcb"))
        return std::nullopt;
    // Static, so the load is tried once and its result kept, even a failed one.
    static void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return std::nullopt;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using GetIndicatorState = int (*)(void*, unsigned int, unsigned int*);
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay>(dlsym(library, "XCloseDisplay"));
    const auto state = reinterpret_cast<GetIndicatorState>(dlsym(library, "XkbGetIndicatorState"));
    if (!open || !close || !state)
        return std::nullopt;
    void* connection = open(display);
    if (!connection)
        return std::nullopt;
    constexpr unsigned int kUseCoreKeyboard = 0x0100;
    unsigned int indicators = 0;
    const bool known = state(connection, kUseCoreKeyboard, &indicators) == 0;
    close(connection);
    if (!known)
        return std::nullopt;
    return (indicators & 1u) != 0;
}

} // namespace

void EnableSecureInput() { ++gSecureInputCount; }

void DisableSecureInput() {
    int32_t count = gSecureInputCount.load();
    // A failed exchange reloads count, so the test against zero is repeated before the next try; a
    // plain decrement could reach -1 when two threads release the last hold.
    while (count > 0 && !gSecureInputCount.compare_exchange_weak(count, count - 1)) {
    }
}

bool IsSecureInputEnabled() { return gSecureInputCount.load() > 0; }

int32_t SecureInputCount() { return gSecureInputCount.load(); }

std::optional<bool> CapsLockState() {
    {
        // The source runs while the mutex is held, so it must not call CapsLockState or
        // SetCapsLockSourceForTesting.
        const std::lock_guard lock(gCapsMutex);
        if (gCapsSource)
            return gCapsSource();
    }
    return CapsLockFromX11();
}

void SetCapsLockSourceForTesting(std::function<std::optional<bool>()> source) {
    const std::lock_guard lock(gCapsMutex);
    gCapsSource = std::move(source);
}

} // namespace security
