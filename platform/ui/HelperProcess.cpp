/*
 * Runs a child program joined to this process by a socket pair, with the child's end as its
 * descriptor 3, and exchanges framed messages with it. A Qt socket notifier signals incoming
 * bytes; they are read, passed to the message reader, and each message it yields goes to the
 * handler. When the channel closes, the handler gets one last call with an empty message and true.
 * That does not free the object: only termination reaps the process and deletes the object, and
 * the deletion waits while a read is running.
 */
#include "ui/HelperProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <QSocketNotifier>

#include "ui/Alerts.h"

extern char** environ;

namespace ui {

class HelperProcess {
public:
    pid_t pid = -1;
    int channel = -1;
    HelperMessageHandler handler;
    cf::HelperMessageReader reader;
    std::unique_ptr<QSocketNotifier> notifier;
    bool closedReported = false;

    void CloseChannel() {
        // The notifier may be the one whose signal runs now: it goes later.
        if (notifier) {
            // Disabled before the descriptor is closed, so that the notifier does not go on
            // watching a number the system may reuse.
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        if (channel >= 0)
            ::close(channel);
        // With -1 here a second call does nothing and PostToHelper refuses further messages.
        channel = -1;
    }

    void ReportClosed() {
        CloseChannel();
        if (!closedReported) {
            closedReported = true;
            if (handler)
                handler(cf::HelperMessage{}, true);
        }
    }

    // Reads what the helper wrote and hands over each whole message. The
    // handler may end the helper; the object then stays alive until this
    // returns (see `reading`).
    void ReadChannel() {
        uint8_t buffer[65536];
        const ssize_t count = ::recv(channel, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // 0 means the helper closed its end; a negative count here is a real error, as the
        // retryable ones have returned above.
        if (count <= 0) {
            ReportClosed();
            return;
        }
        const bool wellFormed =
            reader.Deliver(std::span<const uint8_t>(buffer, static_cast<size_t>(count)), [this](const auto& message) {
                if (handler)
                    handler(message, false);
                return !terminated;
            });
        // A malformed stream is reported like a closed channel, unless the handler itself has just
        // ended the helper.
        if (!wellFormed && !terminated)
            ReportClosed();
    }

    bool terminated = false;
    // A count, not a flag: a handler that runs an event loop can let a second read start inside
    // the first, and only the outermost may free the object.
    int reading = 0;
};

namespace {
// Polls every 10 ms and reaps the process when it has ended; 100 attempts take about one second.
// ECHILD counts as ended, since no such child is left to wait for.
bool WaitForExit(pid_t pid, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}
} // namespace

HelperProcess* StartHelperProcess(const std::string& program, const std::vector<std::string>& arguments,
                                  HelperMessageHandler handler) {
    if (!HasApplication())
        InitApplication();
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;

    // The helper's end must not be 3 already: dup2 onto itself would keep
    // its close-on-exec flag.
    if (ends[1] == 3) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
        ::close(ends[1]);
        if (moved < 0) {
            ::close(ends[0]);
            return nullptr;
        }
        ends[1] = moved;
    }
    // The helper's end becomes its descriptor 3 (dup2 clears close-on-exec
    // there); every other descriptor of ours closes on exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    std::vector<std::string> words;
    words.push_back(program);
    words.push_back("--channel=3");
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which must therefore be complete before this
    // loop and outlive the spawn.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return nullptr;
    }

    auto* helper = new HelperProcess();
    helper->pid = pid;
    helper->channel = ends[0];
    helper->handler = std::move(handler);
    helper->notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    QObject::connect(helper->notifier.get(), &QSocketNotifier::activated, [helper] {
        ++helper->reading;
        helper->ReadChannel();
        --helper->reading;
        if (helper->terminated && helper->reading == 0)
            delete helper;
    });
    return helper;
}

bool PostToHelper(HelperProcess* helper, const cf::HelperMessage& message) {
    if (!helper || helper->channel < 0)
        return false;
    const std::string frame = cf::EncodeHelperMessage(message);
    if (frame.empty())
        return false;
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL makes a write to a helper that has gone fail with an error instead of
        // raising SIGPIPE. One call may take just part of the frame, hence the loop.
        const ssize_t count = ::send(helper->channel, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

pid_t HelperProcessId(const HelperProcess* helper) { return helper ? helper->pid : -1; }

void TerminateHelperProcess(HelperProcess* helper) {
    if (!helper || helper->terminated)
        return;
    helper->terminated = true;
    // Dropped before the channel closes, so the owner hears nothing more after asking for the end.
    helper->handler = nullptr;
    helper->CloseChannel();
    if (helper->pid > 0) {
        // A helper that ended by itself is only reaped.
        if (!WaitForExit(helper->pid, 1)) {
            ::kill(helper->pid, SIGTERM);
            if (!WaitForExit(helper->pid, 100)) {
                ::kill(helper->pid, SIGKILL);
                // SIGKILL cannot be caught, so this wait may block; it is repeated when a signal
                // interrupts it.
                int status = 0;
                while (::waitpid(helper->pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
    }
    helper->pid = -1;
    // While its own message is being handled the reader frees it afterwards.
    if (helper->reading == 0)
        delete helper;
}

} // namespace ui
