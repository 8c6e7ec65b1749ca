// Child servers on loopback for tests of any layer: a child process that
// names its port on standard output (openssl s_server, our Python servers),
// and the certificate chains that make_test_chains.py makes for them.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"

extern char** environ;

namespace loopback {

// tests/VODARUR/kernel of the checkout, which holds the transport tests'
// servers and the chain maker.
inline std::string KernelTestFolder() { return std::string(ZENTAVO_TEST_DATA_DIR) + "/../VODARUR/kernel"; }

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process whose standard output is read until it names its port;
// stopped (SIGTERM to its own id, then waited for) by Stop or when this
// object dies.
class ChildServer {
public:
    // `portPrefix` is the text before the port on the line that names it.
    ChildServer(const std::vector<std::string>& argv, const std::string& portPrefix)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&fPid, args[0], &actions, nullptr, args.data(), environ) != 0)
            fPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        fOut = ::fdopen(pipeFds[0], "r");
        char line[512];
        while (fOut != nullptr && std::fgets(line, sizeof line, fOut) != nullptr) {
            const std::string text(line);
            if (const std::size_t at = text.find(portPrefix); at != std::string::npos) {
                const std::string rest = text.substr(at + portPrefix.size());
                fPort = std::atoi(rest.substr(rest.rfind(':') == std::string::npos ? 0 : rest.rfind(':') + 1).c_str());
                break;
            }
        }
    }
    ~ChildServer()
    {
        Stop();
        if (fOut != nullptr)
            std::fclose(fOut);
    }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    int Port() const { return fPort; }

    // Ends the child and answers its exit status (-1 when it was never
    // started or has been stopped before).
    int Stop()
    {
        if (fPid <= 0)
            return -1;
        ::kill(fPid, SIGTERM);
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fPid = -1;
        return status;
    }

private:
    pid_t fPid = -1;
    FILE* fOut = nullptr;
    int fPort = 0;
};

// The certificate chains, made once per test process in a folder of its own;
// the test roots become the only trust anchors (SSL_CERT_FILE). Their keys
// are made once for all test programs of the build tree (beside them, in
// test-chain-keys), which spares every process but the first the slow part.
class Chains {
public:
    static const Chains& Get()
    {
        static Chains chains;
        return chains;
    }
    std::string Pem(const std::string& name) const { return fFolder.File(name + ".pem"); }
    std::string Key(const std::string& name) const { return fFolder.File(name + ".key"); }
    std::string Crt(const std::string& name) const { return fFolder.File(name + ".crt"); }
    bool Ready() const { return fReady; }

private:
    Chains()
    {
        const std::string keys =
            (std::filesystem::canonical("/proc/self/exe").parent_path() / "test-chain-keys").string();
        const std::string command =
            "/usr/bin/python3 " + KernelTestFolder() + "/make_test_chains.py " + fFolder.Path() + " '" + keys + "'";
        fReady = std::system(command.c_str()) == 0;
        ::setenv("SSL_CERT_FILE", Pem("trust").c_str(), 1);
        ::setenv("SSL_CERT_DIR", fFolder.Path().c_str(), 1);
    }
    testfiles::TempFolder fFolder;
    bool fReady = false;
};

} // namespace loopback
