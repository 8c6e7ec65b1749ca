// Secure keyboard input and the caps-lock state, as the password fields
// use them.
//
// Secure input is a process-wide switch that fields turn on and off in
// pairs. Linux has no system service that keeps other programs from
// reading the keyboard, so the switch has no effect on the system; it is
// counted so that the pairs can be seen to balance.
//
// The caps-lock state comes from the X server's keyboard extension when the
// program runs on X11; elsewhere it is unknown and reported as off.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace security {

void EnableSecureInput();
// Ignored when the switch is not on.
void DisableSecureInput();
bool IsSecureInputEnabled();
// How many fields hold the switch on now.
int32_t SecureInputCount();

// Whether caps lock is on; nullopt when that cannot be told.
std::optional<bool> CapsLockState();
// Test seam: answers in place of the system while set; an empty function
// switches it off.
void SetCapsLockSourceForTesting(std::function<std::optional<bool>()> source);

} // namespace security
