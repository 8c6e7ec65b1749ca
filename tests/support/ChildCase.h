// A disabled case of the running test program run in a process of its own,
// for trials that kill a process in the middle of its work. The child is a
// fresh start of the program (fork, then exec), never a bare fork: a fork
// of a process in which Qt has run keeps Qt's worker threads as locked
// objects without threads, and the child's next drawing waits on them for
// ever. The child's settings travel in its environment; its reports (one
// line each) come back on a pipe.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

namespace childcase {

// The environment variable that names the report pipe's write end.
inline constexpr const char* kReportVariable = "ZENTAVO_CHILD_REPORT";

class ChildCase {
public:
    // Starts the case `test` ("Suite.DISABLED_Name") with the variables set;
    // its standard output is dropped, its errors go where ours go.
    ChildCase(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment)
    {
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0)
            return;
        fPid = ::fork();
        if (fPid == 0) {
            ::close(ends[0]);
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::setenv(kReportVariable, std::to_string(ends[1]).c_str(), 1);
            // The filter names the one case; a shard of CTest's would drop it.
            ::unsetenv("GTEST_TOTAL_SHARDS");
            ::unsetenv("GTEST_SHARD_INDEX");
            ::unsetenv("GTEST_OUTPUT");
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                ::dup2(quiet, 1);
            const std::string filter = "--gtest_filter=" + test;
            ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        fReports = ends[0];
    }
    ~ChildCase()
    {
        if (fPid > 0 && fStatus < 0) {
            ::kill(fPid, SIGKILL);
            Wait();
        }
        if (fReports >= 0)
            ::close(fReports);
    }
    ChildCase(const ChildCase&) = delete;
    ChildCase& operator=(const ChildCase&) = delete;

    bool Started() const { return fPid > 0; }
    // The child's next report; false once it has ended.
    bool NextReport(std::string& line)
    {
        line.clear();
        char c = 0;
        while (fReports >= 0 && ::read(fReports, &c, 1) == 1) {
            if (c == '\n')
                return true;
            line += c;
        }
        return false;
    }
    void Kill() { ::kill(fPid, SIGKILL); }
    // Its exit status, or 128 and the signal that ended it.
    int Wait()
    {
        if (fStatus >= 0 || fPid <= 0)
            return fStatus;
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return fStatus;
    }

private:
    pid_t fPid = -1;
    int fReports = -1;
    int fStatus = -1;
};

// In a child: whether it runs as one, and a setting the parent gave it.
inline bool InChild() { return std::getenv(kReportVariable) != nullptr; }
inline std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// In a child: one line to the parent.
inline void Report(const std::string& line)
{
    static const int fd = InChild() ? std::atoi(std::getenv(kReportVariable)) : -1;
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

} // namespace childcase
