#include "ui/OpenWith.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ui {

// A child starts a new session and forks the program from there, then
// ends at once: the program is handed to init and never becomes a zombie of
// ours. A pipe that closes on exec tells whether the program started: it
// reads empty on success and carries the errno of a failed exec otherwise.
// Between fork and exec only async-signal-safe calls are made.
int OpenFileWithProgram(const std::string& program, const std::string& file)
{
    std::string programCopy = program;
    std::string fileCopy = file;
    std::vector<char*> argv{programCopy.data(), fileCopy.data(), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int failure = errno;
        ::close(report[0]);
        ::close(report[1]);
        return failure;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t launched = ::fork();
        if (launched == 0) {
            ::execv(argv[0], argv.data());
            const int failure = errno;
            (void)!::write(report[1], &failure, sizeof failure);
            ::_exit(127);
        }
        if (launched < 0) {
            const int failure = errno;
            (void)!::write(report[1], &failure, sizeof failure);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == static_cast<ssize_t>(sizeof failure) ? failure : 0;
}

} // namespace ui
