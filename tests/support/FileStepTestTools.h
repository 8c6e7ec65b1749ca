// Crash tests of the program's one write path: stop a write of one file at
// its k-th step (piece written, flush, rename or link, folder flush), either
// by failing the step, by killing the process there, as a crash would, or
// by a simulated power loss there, which also drops what the disk had not
// been told to keep.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "files/SafeFile.h"

namespace filetest {

// Counts the steps of every write of `path` while it lives. With a stop
// step k > 0, the k-th step (1-based) is failed with `failure` or, for
// Action::kKill, the process kills itself with SIGKILL just before it, or,
// for Action::kPowerLoss, the write path drops what was not flushed and
// then kills the process. Later steps run normally. Only one may live at a
// time.
class StepStopper {
public:
    enum class Action { kFail, kKill, kPowerLoss };

    explicit StepStopper(std::string path, int stopAt = 0, Action action = Action::kFail, int failure = EIO)
        : fPath(std::move(path)), fStopAt(stopAt), fAction(action), fFailure(failure)
    {
        files::SetWriteStepHook([this](files::WriteStep step, const std::string& path) {
            if (path != fPath)
                return 0;
            if (++fCount != fStopAt)
                return 0;
            fStoppedStep = step;
            fStopped = true;
            if (fAction == Action::kKill)
                ::kill(::getpid(), SIGKILL);
            return fAction == Action::kPowerLoss ? files::kPowerLoss : fFailure;
        });
    }
    StepStopper(const StepStopper&) = delete;
    StepStopper& operator=(const StepStopper&) = delete;
    ~StepStopper() { files::SetWriteStepHook(nullptr); }

    int Count() const { return fCount; }
    bool Stopped() const { return fStopped; }
    files::WriteStep StoppedStep() const { return fStoppedStep; }

private:
    std::string fPath;
    int fStopAt;
    Action fAction;
    int fFailure;
    int fCount = 0;
    bool fStopped = false;
    files::WriteStep fStoppedStep = files::WriteStep::kWrite;
};

// Runs `write` in a child process that kills itself at the k-th step of
// writing `path` (or loses power there, for Action::kPowerLoss); succeeds
// when the child died that way.
template <class Write>
::testing::AssertionResult KilledAtStep(const std::string& path, int k, Write write,
                                        StepStopper::Action action = StepStopper::Action::kKill)
{
    const pid_t child = ::fork();
    if (child == -1)
        return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        StepStopper stopper(path, k, action);
        try {
            write();
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return ::testing::AssertionFailure() << "waitpid failed";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return ::testing::AssertionFailure() << "the writer was not killed at step " << k << ", status " << status;
    return ::testing::AssertionSuccess();
}

// True when a write stopped at `step` has already put the new file in place.
inline bool NewFileIsInPlace(files::WriteStep step)
{
    return step == files::WriteStep::kSyncFolder;
}

inline const char* StepName(files::WriteStep step)
{
    switch (step) {
    case files::WriteStep::kWrite:
        return "write";
    case files::WriteStep::kSync:
        return "fsync";
    case files::WriteStep::kRename:
        return "rename";
    case files::WriteStep::kSyncFolder:
        return "folder fsync";
    }
    return "?";
}

} // namespace filetest
