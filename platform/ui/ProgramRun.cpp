/*
 * Starts a program with posix_spawn and blocks the calling thread until it ends, reducing its wait
 * status to one number.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace ui {

int RunProgramInFolder(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder)
{
    // These pointers borrow the callers' strings, which outlive the spawn call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error itself, so errno is not consulted.
    if (spawned != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from staying unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A tool killed by a signal has no exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace ui
