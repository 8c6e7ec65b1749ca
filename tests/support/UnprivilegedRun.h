// Folder tests that need a place the test cannot write: root may write
// everywhere, so the body runs in a child process that gives root's rights
// up over a tree that becomes the unprivileged user's.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace testfolders {

// What `body` answers, run in a child process that cannot write where its
// user may not; a text naming the failure when the child cannot be run.
inline std::string RunUnprivileged(const std::filesystem::path& tree, const std::function<std::string()>& body)
{
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
            if (chown(entry.path().c_str(), nobody, nobody) != 0)
                return "chown failed";
        if (chown(tree.c_str(), nobody, nobody) != 0)
            return "chown failed";
    }
    int ends[2];
    if (pipe(ends) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        close(ends[0]);
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(3);
        const std::string answer = body();
        (void)!write(ends[1], answer.data(), answer.size());
        _exit(0);
    }
    close(ends[1]);
    std::string answer;
    char chunk[512];
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0)
        answer.append(chunk, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + std::to_string(status);
    return answer;
}

} // namespace testfolders
