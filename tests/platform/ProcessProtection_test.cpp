// The program's start protects its secrets: in a child that does what the
// start does, the kernel reports the process not dumpable, the core limit
// is 0, and an abort leaves no core file in its folder, whatever the core
// pattern says. Which builds and settings keep cores.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestFiles.h"
#include "security/ProcessProtection.h"

namespace {

// Whether the kernel reports the process dumpable: the flag as prctl
// reads it back, and the "Dumpable:" line of /proc/self/status on kernels
// that show one (not every kernel does).
bool KernelReportsDumpable()
{
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
        return true;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Dumpable:", 0) == 0)
            return line.find_first_not_of(" \t", 9) == std::string::npos || line[line.find_first_not_of(" \t", 9)] != '0';
    return false;
}

// Exit codes of the child's checks.
enum ChildFailure { kProtectFailed = 10, kStillDumpable = 11, kCoreLimitKept = 12, kLimitUnread = 13 };

TEST(ProcessProtection, AProtectedChildIsNotDumpableHasNoCoreLimitAndLeavesNoCore)
{
    testfiles::TempFolder folder;
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
        if (security::ProtectProcessSecrets() != 0)
            ::_exit(kProtectFailed);
        if (KernelReportsDumpable())
            ::_exit(kStillDumpable);
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_CORE, &limit) != 0)
            ::_exit(kLimitUnread);
        if (limit.rlim_cur != 0 || limit.rlim_max != 0)
            ::_exit(kCoreLimitKept);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // A protected child that aborts in the folder leaves nothing there.
    const pid_t aborting = ::fork();
    ASSERT_GE(aborting, 0);
    if (aborting == 0) {
        if (::chdir(folder.Path().c_str()) != 0 || security::ProtectProcessSecrets() != 0)
            ::_exit(kProtectFailed);
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    ASSERT_EQ(::waitpid(aborting, &status, 0), aborting);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(ProcessProtection, ReleaseBuildsKeepCoresOnlyWhenTheSettingAsksForThem)
{
    const struct {
        const char* setting;
        bool release;
        bool keeps;
    } rows[] = {
        {nullptr, true, false}, {"", true, false},    {"0", true, false},   {"1", true, true},
        {"yes", true, false},   {nullptr, false, true}, {"0", false, true}, {"1", false, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(security::KeepsCores(row.setting, row.release), row.keeps)
            << (row.setting ? row.setting : "(unset)") << (row.release ? " release" : " debug");
}

} // namespace
