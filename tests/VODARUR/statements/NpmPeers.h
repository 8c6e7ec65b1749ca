// Independent statement readers from npm (versions pinned in
// tools/mt940_peers), installed once per build tree and run as node
// scripts; the tests that compare with them skip when node, npm or the
// registry is missing.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ZentavoTestPaths.h"

namespace npmpeers {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, read);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The readers, installed once per test program from the pinned lock file.
class Peers {
public:
    static Peers& Get()
    {
        static Peers peers;
        return peers;
    }
    const std::string& Problem() const { return fProblem; }
    // The path of one of the scripts beside the readers.
    std::string Script(const char* name) const { return (fFolder / name).string(); }

private:
    Peers()
    {
        if (RunCommand("command -v node && command -v npm && command -v flock").status != 0) {
            fProblem = "node, npm or flock is not installed";
            return;
        }
        const fs::path tools = fs::path(zentavo_test_paths::TestDataDir()).parent_path().parent_path() / "tools" /
                               "mt940_peers";
        // The test program lies in <build>/tests; the readers go to <build>/npm-mt940-peers.
        fFolder = fs::canonical("/proc/self/exe").parent_path().parent_path() / "npm-mt940-peers";
        fs::create_directories(fFolder);
        for (const char* name : {"package.json", "package-lock.json", "peer_bookings.mjs", "peer_fields.mjs", "peer_holdings.mjs"})
            fs::copy_file(tools / name, fFolder / name, fs::copy_options::overwrite_existing);
        const std::string marker = (fFolder / "node_modules" / "lib-fints" / "package.json").string();
        const CommandResult install =
            RunCommand("flock " + Quoted(fFolder.string() + ".lock") + " sh -c " +
                       Quoted("test -f \"$0\" || (cd \"$1\" && timeout 300 npm ci --no-audit --no-fund --silent)") + " " +
                       Quoted(marker) + " " + Quoted(fFolder.string()));
        if (install.status != 0)
            fProblem = "npm could not install the statement readers: " + install.output;
    }

    std::string fProblem;
    fs::path fFolder;
};

} // namespace npmpeers
