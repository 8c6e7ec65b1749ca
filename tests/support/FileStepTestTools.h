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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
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
    std::fflush(nullptr);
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

// The number of steps one run of `save` takes in writing `path`, counted in
// a child so that the caller's objects stay as they were; the file the save
// leaves is there for the caller to read. -1 when the save failed.
template <class Save>
int StepsOfSave(const std::string& path, Save save)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == -1)
        return -1;
    if (child == 0) {
        StepStopper counter(path);
        try {
            save();
        } catch (...) {
            ::_exit(255);
        }
        ::_exit(counter.Count() < 255 ? counter.Count() : 254);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// Where the power failed: within the save (its file must be the one from
// before it), or in the next save, after the save had gone through (its
// file must be the new one).
enum class PowerLost { kDuringTheSave, kAfterTheSave };

// For k = 1 ... steps + 1: `prepare` puts back the state from before the
// save, a child runs `save` and then the same save again and loses power
// at the k-th step of writing `path` (step steps + 1 is the first of the
// second save), and `check` looks at what the disk kept. `steps` is what
// StepsOfSave counted.
template <class Prepare, class Save, class Check>
void LosePowerAtEveryStep(const std::string& path, int steps, Prepare prepare, Save save, Check check)
{
    ASSERT_GT(steps, 0) << "the save does not write " << path;
    for (int k = 1; k <= steps + 1; ++k) {
        SCOPED_TRACE("power lost at step " + std::to_string(k) + " of " + std::to_string(steps));
        prepare();
        ASSERT_TRUE(KilledAtStep(
            path, k,
            [&] {
                save();
                save();
            },
            StepStopper::Action::kPowerLoss));
        check(k <= steps ? PowerLost::kDuringTheSave : PowerLost::kAfterTheSave);
    }
}

// What the disk kept at `path` after a power loss at `at`: the new
// contents once the save had gone through, before that the file from
// before, byte for byte, or none where `before` is empty.
inline void ExpectWhatThePowerLossKept(const std::string& path, PowerLost at, const std::optional<std::string>& before,
                                       const std::string& after)
{
    std::ifstream in(path, std::ios::binary);
    const std::optional<std::string> found =
        in ? std::optional<std::string>(std::string(std::istreambuf_iterator<char>(in), {})) : std::nullopt;
    const std::optional<std::string> expected =
        at == PowerLost::kAfterTheSave ? std::optional<std::string>(after) : before;
    EXPECT_EQ(found.has_value(), expected.has_value()) << (found ? "a file where none was" : "the file is gone");
    if (found && expected)
        EXPECT_TRUE(*found == *expected) << found->size() << " bytes where " << expected->size() << " were expected";
}

// How a writer child ended: killed (SIGKILL) or by itself, and how long
// it wrote: from its first write step to its end.
struct WriterEnd {
    bool killed = false;
    int status = 0;
    std::chrono::microseconds took{0};
};

// Runs `write` in a child whose every write step lingers `stepPause`
// microseconds and kills it `killAfter` after its first write step, unless
// it ended before (no kill when `killAfter` is negative): the kill falls
// into the writing, whatever the child did before. The child exits with 0,
// or 2 when `write` threw.
template <class Write>
WriterEnd RunWriterInChild(Write write, useconds_t stepPause, std::chrono::microseconds killAfter)
{
    int started[2];
    if (::pipe(started) != 0)
        return WriterEnd{false, -1, {}};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == -1)
        return WriterEnd{false, -1, {}};
    if (child == 0) {
        ::close(started[0]);
        files::SetWriteStepHook([stepPause, &started](files::WriteStep, const std::string&) {
            if (started[1] != -1) {
                (void)!::write(started[1], "w", 1);
                ::close(started[1]);
                started[1] = -1;
            }
            ::usleep(stepPause);
            return 0;
        });
        try {
            write();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(started[1]);
    char first = 0;
    const bool wrote = ::read(started[0], &first, 1) == 1;
    ::close(started[0]);
    const auto start = std::chrono::steady_clock::now();
    if (wrote && killAfter.count() >= 0) {
        ::usleep(static_cast<useconds_t>(killAfter.count()));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    WriterEnd end;
    if (wrote)
        end.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

// Seeded kill trials: ZENTAVO_KILL_SEED and ZENTAVO_KILL_TRIALS replace the
// seed and the number of trials a test gives, so that a finding can be
// replayed (the seed is in the trace of every failure) or a longer run made.
class KillTrials {
public:
    KillTrials(unsigned seed, int trials)
        : fSeed(FromEnvironment("ZENTAVO_KILL_SEED", seed)),
          fTrials(static_cast<int>(FromEnvironment("ZENTAVO_KILL_TRIALS", static_cast<unsigned>(trials)))),
          fRandom(fSeed)
    {
    }
    unsigned Seed() const { return fSeed; }
    int Count() const { return fTrials; }
    // A kill moment spread evenly over a whole run's time.
    std::chrono::microseconds MomentWithin(std::chrono::microseconds whole)
    {
        return std::chrono::microseconds(std::uniform_int_distribution<long long>(0, whole.count())(fRandom));
    }

private:
    static unsigned FromEnvironment(const char* name, unsigned fallback)
    {
        const char* value = std::getenv(name);
        return value != nullptr && std::atoi(value) > 0 ? static_cast<unsigned>(std::atoi(value)) : fallback;
    }
    unsigned fSeed;
    int fTrials;
    std::mt19937 fRandom;
};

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
