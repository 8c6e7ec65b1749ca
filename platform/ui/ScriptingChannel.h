// The scripting channel: other programs of the same user send the
// application's events through a Unix-domain socket in
// $XDG_RUNTIME_DIR/zentavo/ (the folder 0700, the socket 0600). Each
// connection carries one request and gets one reply:
//
//   request: "ZTAE" | body length (u32) | class (u32) | id (u32) |
//            parameter count (u16) | parameters
//   reply:   "ZTAE" | body length (u32) | error (i32) | parameter count
//            (u16) | parameters
//   parameter: keyword (u32) | type (u32) | length (u32) | bytes; a list
//            (type 'list') holds its items as count (u16) and, for each,
//            type (u32) | length (u32) | bytes.
//
// Numbers are big-endian. The peer's user id (SO_PEERCRED) must be ours
// before a byte of the request is read; another user's connection is
// closed unread. The request goes to the in-process event core and its
// reply goes back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/AppleEvents.h"

namespace ui {

inline constexpr uint32_t kScriptingMagic = 0x5A544145; // 'ZTAE'
// The largest request body read; longer ones are refused.
inline constexpr uint32_t kMaxScriptingRequest = 1u << 20;
inline constexpr uint16_t kMaxScriptingParams = 64;

// The request's event from its body (without magic and length): 0, or
// paramErr (-50) when the body is not one well-formed request.
ae::OSErr DecodeScriptingRequest(std::span<const uint8_t> body, ae::AppleEvent& event);
// The whole request (magic and length included), as a client writes it.
std::vector<uint8_t> EncodeScriptingRequest(const ae::AppleEvent& event);
// The whole reply with the event's error and the reply's parameters.
std::vector<uint8_t> EncodeScriptingReply(int32_t error, const ae::AppleEvent& reply);

// The folder and the socket path of the running user's channel; empty when
// $XDG_RUNTIME_DIR is not set.
std::string ScriptingChannelFolder();

// A file crosses the channel as its UTF-8 path (type 'furl'): a file
// record names a folder of the sending process's own table. The serving
// side turns each path of the direct object into its own record.
inline constexpr uint32_t kScriptingFilePathType = 0x6675726C; // 'furl'

// Sends the event to the program serving the channel socket in `folder`
// and waits for its reply: 0 with the event's own result in `error`, or
// the negative errno of the step that failed (-ENOENT or -ECONNREFUSED
// when no program serves it).
int SendToServingProgram(const std::string& folder, const ae::AppleEvent& event, int32_t& error);

class ScriptingChannel {
public:
    ScriptingChannel() = default;
    ~ScriptingChannel();
    ScriptingChannel(const ScriptingChannel&) = delete;
    ScriptingChannel& operator=(const ScriptingChannel&) = delete;

    // Makes the folder (0700; one of another owner or with wider rights
    // than ours is refused) and listens on its socket "events" (0600):
    // 0, or the negative errno of the step that failed.
    int Open(const std::string& folder);
    void Close();
    bool IsOpen() const { return listener_ >= 0; }
    const std::string& SocketPath() const { return path_; }

    // Serves at most one connection, waiting up to timeoutMs for it:
    // 1 served, 0 none came, -1 refused (another user, or a request that
    // was no request).
    int ServeOne(int timeoutMs);
    // Serves every connection as it comes while the application's event
    // loop runs.
    void ServeFromEventLoop();

    // The connections refused since the channel opened.
    int Refused() const { return refused_; }

private:
    int listener_ = -1;
    std::string path_;
    int refused_ = 0;
    void* notifier_ = nullptr;
};

// The program's channel, opened on $XDG_RUNTIME_DIR and served from the
// event loop; 0 or the error of Open (a missing runtime folder is no error:
// the channel is then not offered).
int StartProgramScriptingChannel();
void StopProgramScriptingChannel();

} // namespace ui
