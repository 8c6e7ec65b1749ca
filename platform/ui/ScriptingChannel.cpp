/*
 * Carries application events between processes of one user over a Unix-domain stream socket, in
 * both roles. The sending side encodes an event, frames it with magic and length, and reads back a
 * framed body that starts with the event's error. The serving side needs Open first; ServeOne then
 * takes one connection, checks the peer, reads head and body, decodes them, turns paths into file
 * records and passes the event to AEProcessEvent. ServeFromEventLoop lets Qt call ServeOne
 * whenever the listener is readable. Encoder and decoder must change together, as they share one
 * byte layout.
 */
#include "ui/ScriptingChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/FileSpecs.h"

namespace ui {
namespace {

constexpr ae::DescType kListType = 0x6C697374; // 'list'
// Limits how long a silent client can hold up the serving thread, since requests are read with
// blocking calls.
constexpr int kReadTimeoutSeconds = 2;

// A cursor over big-endian bytes it does not own, so the buffer must outlive it. Each read checks
// the remaining size before moving at_; at_ therefore never passes the end and the subtraction
// cannot wrap. A read that fails leaves the position where it was.
class RequestReader {
public:
    explicit RequestReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool U16(uint16_t& value)
    {
        if (bytes_.size() - at_ < 2)
            return false;
        // The high byte comes first: the bytes 01 02 give 0x0102, which is 258.
        value = static_cast<uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
        at_ += 2;
        return true;
    }
    bool U32(uint32_t& value)
    {
        if (bytes_.size() - at_ < 4)
            return false;
        value = uint32_t(bytes_[at_]) << 24 | uint32_t(bytes_[at_ + 1]) << 16 | uint32_t(bytes_[at_ + 2]) << 8 |
                uint32_t(bytes_[at_ + 3]);
        at_ += 4;
        return true;
    }
    bool Bytes(uint32_t length, std::vector<uint8_t>& out)
    {
        // The length comes from the sender; checking it against the bytes really present comes
        // before the copy, so a huge value allocates nothing.
        if (bytes_.size() - at_ < length)
            return false;
        out.assign(bytes_.begin() + std::ptrdiff_t(at_), bytes_.begin() + std::ptrdiff_t(at_ + length));
        at_ += length;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

void PutRequestU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void PutRequestU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Shifts of 24, 16, 8 and 0 put the high byte first, so kScriptingMagic goes out as 5A 54 41
    // 45, the letters ZTAE.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// Reads type, length and bytes, and for a list parses those bytes again as items. Items are read
// with allowList false, so a list inside a list fails and the recursion stops after one level. On
// false the descriptor may be partly filled and must be dropped.
bool ReadRequestDescriptor(RequestReader& reader, ae::Descriptor& descriptor, bool allowList)
{
    uint32_t length = 0;
    if (!reader.U32(descriptor.type) || !reader.U32(length) || !reader.Bytes(length, descriptor.data))
        return false;
    if (descriptor.type != kListType)
        return true;
    if (!allowList)
        return false;
    // The second reader looks into descriptor.data itself, so that buffer may only be cleared once
    // the loop is done.
    RequestReader items(descriptor.data);
    uint16_t count = 0;
    if (!items.U16(count) || count > kMaxScriptingParams)
        return false;
    for (uint16_t index = 0; index < count; ++index) {
        ae::Descriptor item;
        if (!ReadRequestDescriptor(items, item, false))
            return false;
        descriptor.items.push_back(std::move(item));
    }
    // From here the items alone hold the list's content. AtEnd then refuses a list whose stated
    // length is more than its items use.
    descriptor.data.clear();
    return items.AtEnd();
}

void WriteReplyDescriptor(std::vector<uint8_t>& out, const ae::Descriptor& descriptor)
{
    PutRequestU32(out, descriptor.type);
    if (descriptor.type != kListType) {
        PutRequestU32(out, uint32_t(descriptor.data.size()));
        out.insert(out.end(), descriptor.data.begin(), descriptor.data.end());
        return;
    }
    // The items are built in a buffer of their own because their total length has to be written
    // before them. One item with 3 data bytes gives 2 + 4 + 4 + 3 = 13.
    std::vector<uint8_t> items;
    PutRequestU16(items, uint16_t(descriptor.items.size()));
    // Items are written flat, from their data only, which matches the reader's refusal of nested
    // lists.
    for (const ae::Descriptor& item : descriptor.items) {
        PutRequestU32(items, item.type);
        PutRequestU32(items, uint32_t(item.data.size()));
        items.insert(items.end(), item.data.begin(), item.data.end());
    }
    PutRequestU32(out, uint32_t(items.size()));
    out.insert(out.end(), items.begin(), items.end());
}

std::vector<uint8_t> FramedMessage(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out;
    PutRequestU32(out, kScriptingMagic);
    // The length counts the body alone, without the 8 bytes of magic and length.
    PutRequestU32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reads exactly `size` bytes (the socket has a receive time-out).
bool ReadRequestBytes(int fd, uint8_t* data, size_t size)
{
    // A stream socket may deliver fewer bytes than asked for, so the loop goes on until the size
    // is used up. End of stream (0) and a time-out (negative) both end in false.
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

bool WriteReplyBytes(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
        // default ends the process; with it the call just fails.
        const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

bool PeerIsOurUser(int fd)
{
    // The kernel fills in these credentials for the connected peer, so they do not depend on
    // anything the request says.
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

// The paths a sending program put into the direct object become this
// process's file records; a path that names no possible file stays a path,
// which the event's handler then refuses as the wrong type.
void TakeFilePaths(ae::AppleEvent& event)
{
    const auto found = event.Params().find(ae::keyDirectObject);
    if (found == event.Params().end())
        return;
    // Works on a copy, which PutParam stores again under the same keyword at the end.
    ae::Descriptor direct = found->second;
    const auto translate = [](ae::Descriptor& item) {
        if (item.type != kScriptingFilePathType)
            return;
        files::FSSpec spec{};
        const std::string path(item.data.begin(), item.data.end());
        // A zero byte inside the path would cut it short wherever it is read as a C string, so
        // such an item keeps its path type.
        if (path.find('\0') != std::string::npos || files::MakeFSSpec(path, spec) != 0)
            return;
        item = ae::Descriptor::Of(ae::typeFSS, &spec, sizeof spec);
    };
    // The direct object may be one path or a list of them; for a single value the item loop has
    // nothing to do.
    translate(direct);
    for (ae::Descriptor& item : direct.items)
        translate(item);
    event.PutParam(ae::keyDirectObject, std::move(direct));
}

// The folder is ours and closed to everybody else, made so when missing.
int PrepareChannelFolder(const std::string& folder)
{
    // mkdir makes only the last folder of the path, so a missing parent comes back as -ENOENT. An
    // existing entry is accepted here and examined below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return -errno;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test and gives -EPERM.
    if (::lstat(folder.c_str(), &info) != 0)
        return -errno;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return -EPERM;
    // Reached only for a folder we own: other permission bits are set to 0700 here, before any
    // socket is made in it.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return -errno;
    return 0;
}

std::unique_ptr<ScriptingChannel> gProgramChannel;

} // namespace

ae::OSErr DecodeScriptingRequest(std::span<const uint8_t> body, ae::AppleEvent& event)
{
    RequestReader reader(body);
    uint32_t eventClass = 0;
    uint32_t eventID = 0;
    uint16_t count = 0;
    // The smallest request body is 10 bytes: class, id and a count of 0.
    if (body.size() > kMaxScriptingRequest || !reader.U32(eventClass) || !reader.U32(eventID) ||
        !reader.U16(count) || count > kMaxScriptingParams)
        return ae::paramErr;
    // Decoding fills a local event, and the caller's one is assigned only after the last check, so
    // a refused body leaves it untouched.
    ae::AppleEvent decoded(eventClass, eventID);
    for (uint16_t index = 0; index < count; ++index) {
        uint32_t keyword = 0;
        ae::Descriptor value;
        if (!reader.U32(keyword) || !ReadRequestDescriptor(reader, value, true))
            return ae::paramErr;
        decoded.PutParam(keyword, std::move(value));
    }
    // Left-over bytes mean that the count and the content disagree, so the whole body is refused.
    if (!reader.AtEnd())
        return ae::paramErr;
    event = std::move(decoded);
    return ae::noErr;
}

std::vector<uint8_t> EncodeScriptingRequest(const ae::AppleEvent& event)
{
    // An event without parameters gives a 10-byte body and, with its frame, 18 bytes.
    std::vector<uint8_t> body;
    PutRequestU32(body, event.Class());
    PutRequestU32(body, event.ID());
    PutRequestU16(body, uint16_t(event.Params().size()));
    for (const auto& [keyword, value] : event.Params()) {
        PutRequestU32(body, keyword);
        WriteReplyDescriptor(body, value);
    }
    return FramedMessage(body);
}

std::vector<uint8_t> EncodeScriptingReply(int32_t error, const ae::AppleEvent& reply)
{
    std::vector<uint8_t> body;
    // The error keeps its bit pattern as unsigned: -50 is sent as 0xFFFFFFCE, and the client's
    // cast turns it back into -50.
    PutRequestU32(body, uint32_t(error));
    // The count precedes the parameters, so they are counted first. Both loops must skip the same
    // keyword, or the count would not match what follows; the error number is left out because it
    // already leads the body.
    uint16_t count = 0;
    for (const auto& entry : reply.Params())
        if (entry.first != ae::keyErrorNumber)
            ++count;
    PutRequestU16(body, count);
    for (const auto& [keyword, value] : reply.Params()) {
        if (keyword == ae::keyErrorNumber)
            continue;
        PutRequestU32(body, keyword);
        WriteReplyDescriptor(body, value);
    }
    return FramedMessage(body);
}

std::string ScriptingChannelFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == 0)
        return {};
    return std::string(runtime) + "/zentavo";
}

ScriptingChannel::~ScriptingChannel()
{
    Close();
}

int SendToServingProgram(const std::string& folder, const ae::AppleEvent& event, int32_t& error)
{
    error = 0;
    const std::string path = folder + "/events";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so a path exactly as long as the array is
    // already too long.
    if (folder.empty() || path.size() >= sizeof address.sun_path)
        return -ENOENT;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    // Closes the socket on every return below. The return value is computed before the destructor
    // runs, so close cannot change the errno being returned.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -errno;
    const std::vector<uint8_t> request = EncodeScriptingRequest(event);
    if (!WriteReplyBytes(fd, request.data(), request.size()))
        return -EPIPE;
    // The serving program answers once the event is handled, which may ask
    // the user first (a login): no time-out here.
    uint8_t head[8];
    if (!ReadRequestBytes(fd, head, sizeof head))
        return -EPROTO;
    const uint32_t magic = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    const uint32_t length = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
    // A reply holds at least the 4 bytes of its error, which are read below without a further
    // check. The upper limit is tested before the body is allocated.
    if (magic != kScriptingMagic || length < 4 || length > kMaxScriptingRequest)
        return -EPROTO;
    std::vector<uint8_t> body(length);
    if (!ReadRequestBytes(fd, body.data(), body.size()))
        return -EPROTO;
    // Only the error is taken from the reply; its parameters are read off the socket but not
    // decoded.
    error = static_cast<int32_t>(uint32_t(body[0]) << 24 | uint32_t(body[1]) << 16 | uint32_t(body[2]) << 8 | body[3]);
    return 0;
}

int ScriptingChannel::Open(const std::string& folder)
{
    // Opening again first gives up the former listener and its socket file.
    Close();
    if (const int error = PrepareChannelFolder(folder); error != 0)
        return error;
    const std::string path = folder + "/events";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket left by an earlier run is replaced; nothing else is, and
    // not the socket of a program that still serves it.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return -EEXIST;
        // Connecting tells a live socket from a stale one: it succeeds only while some process
        // listens there, and a stale file has to go because bind fails on an existing path.
        if (const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); probe >= 0) {
            const bool served = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (served)
                return -EADDRINUSE;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    // The order matters: bind creates the socket file, chmod narrows its rights, and only listen
    // lets clients connect, so none gets in before the rights are set.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        // Saved first, since close and unlink may overwrite errno.
        const int error = -errno;
        ::close(fd);
        ::unlink(path.c_str());
        return error;
    }
    // The members are set only on full success, so after a failed Open the channel counts as
    // closed and Close will not unlink a path it never bound.
    listener_ = fd;
    path_ = path;
    return 0;
}

void ScriptingChannel::Close()
{
    // The notifier goes before the descriptor it watches is closed. The cast is needed for its
    // destructor to run, and deleting null does nothing, so Close may be called repeatedly.
    delete static_cast<QSocketNotifier*>(notifier_);
    notifier_ = nullptr;
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    listener_ = -1;
    path_.clear();
}

int ScriptingChannel::ServeOne(int timeoutMs)
{
    if (listener_ < 0)
        return 0;
    pollfd waiting{listener_, POLLIN, 0};
    // A time-out of 0 only looks, and a negative one waits without limit. A failed or interrupted
    // poll is reported like no connection.
    if (::poll(&waiting, 1, timeoutMs) <= 0 || (waiting.revents & POLLIN) == 0)
        return 0;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return 0;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{connection};
    // Only our own user may drive the program; nothing of another's
    // request is read.
    if (!PeerIsOurUser(connection)) {
        ++refused_;
        return -1;
    }
    timeval timeout{kReadTimeoutSeconds, 0};
    (void)::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    uint8_t head[8];
    if (!ReadRequestBytes(connection, head, sizeof head)) {
        ++refused_;
        return -1;
    }
    const uint32_t magic = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    const uint32_t length = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
    ae::AppleEvent event;
    ae::AppleEvent reply;
    std::vector<uint8_t> body;
    // The length is checked before the body buffer is sized, so at most 1 MiB (1 << 20 bytes) is
    // allocated. The sender still gets a paramErr reply without parameters.
    if (magic != kScriptingMagic || length > kMaxScriptingRequest) {
        ++refused_;
        const std::vector<uint8_t> answer = EncodeScriptingReply(ae::paramErr, reply);
        (void)WriteReplyBytes(connection, answer.data(), answer.size());
        return -1;
    }
    body.resize(length);
    if (!ReadRequestBytes(connection, body.data(), body.size())) {
        ++refused_;
        return -1;
    }
    // The variable holds the decoding result first and then, for a well-formed request, the
    // event's own result; either way it goes into the reply.
    ae::OSErr error = DecodeScriptingRequest(body, event);
    if (error == ae::noErr) {
        TakeFilePaths(event);
        error = ae::AEProcessEvent(event, reply);
    }
    else
        ++refused_;
    // The client may have gone while the event was handled; a failed write is ignored because the
    // event has already been processed.
    const std::vector<uint8_t> answer = EncodeScriptingReply(error, reply);
    (void)WriteReplyBytes(connection, answer.data(), answer.size());
    return error == ae::paramErr ? -1 : 1;
}

void ScriptingChannel::ServeFromEventLoop()
{
    // Needs an open listener, and a second call keeps the existing notifier, so one connection
    // does not trigger two calls.
    if (listener_ < 0 || notifier_ != nullptr)
        return;
    auto* notifier = new QSocketNotifier(listener_, QSocketNotifier::Read);
    // The lambda holds this channel's address, so the notifier must not outlive it; Close, also
    // run by the destructor, sees to that. ServeOne gets 0 because the event loop has already done
    // the waiting.
    QObject::connect(notifier, &QSocketNotifier::activated, [this] { (void)ServeOne(0); });
    notifier_ = notifier;
}

int StartProgramScriptingChannel()
{
    const std::string folder = ScriptingChannelFolder();
    if (folder.empty())
        return 0;
    // Kept local until it is open, so a failure destroys it and leaves gProgramChannel as it was.
    // Moving the pointer does not move the channel, so the address held by the notifier's lambda
    // stays valid.
    auto channel = std::make_unique<ScriptingChannel>();
    if (const int error = channel->Open(folder); error != 0)
        return error;
    channel->ServeFromEventLoop();
    gProgramChannel = std::move(channel);
    return 0;
}

void StopProgramScriptingChannel()
{
    // Destroying the channel closes it and removes its socket file; without a channel this does
    // nothing.
    gProgramChannel.reset();
}

} // namespace ui
