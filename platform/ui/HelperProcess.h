// A helper program started by the program, joined to it by a private socket
// pair and nothing else: the helper finds its end as descriptor 3 (named by
// its argument "--channel=3"), and messages from it arrive on the main
// thread's event loop. Nobody else can write into the channel.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "cf/HelperMessages.h"

namespace ui {

class HelperProcess;

// Called on the main thread for each message of the helper; a channel that
// closed or carried a malformed frame is reported once with `closed` set
// (the message empty) and is read no more.
using HelperMessageHandler = std::function<void(const cf::HelperMessage& message, bool closed)>;

// Starts the program with the arguments given after "--channel=3"; nil when
// it cannot be started (no such program, not executable, no socket pair).
HelperProcess* StartHelperProcess(const std::string& program, const std::vector<std::string>& arguments,
                                  HelperMessageHandler handler);
// Sends one message; false when the channel is closed or the message too
// large for a frame.
bool PostToHelper(HelperProcess* helper, const cf::HelperMessage& message);
pid_t HelperProcessId(const HelperProcess* helper);
// Ends the helper (unless it ended already): the channel is closed, the
// helper is asked to end (SIGTERM), killed (SIGKILL) when it has not ended
// after a short grace, and reaped; the object is freed. Nil is ignored.
void TerminateHelperProcess(HelperProcess* helper);

} // namespace ui
