// A program that keeps running (an event loop) started by a test: its
// output goes to a file the test reads while it runs, it is waited for by
// what it prints or writes, and ended by the test with SIGTERM.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class RunningProgram {
public:
    // Starts `arguments` (the program first) with the variables set in its
    // environment; its standard output and error go to `outputFile`.
    RunningProgram(std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> environment,
                   std::string outputFile)
        : fOutputFile(std::move(outputFile))
    {
        fPid = ::fork();
        if (fPid == 0) {
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            const int fd = ::open(fOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~RunningProgram() { Stop(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    std::string Output() const
    {
        std::ifstream in(fOutputFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits (at most `seconds`) until `done` answers true; false when the
    // program ended first or the time ran out.
    bool WaitUntil(const std::function<bool()>& done, int seconds = 120)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            if (!Running())
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool WaitForOutput(const std::string& text, int seconds = 120)
    {
        return WaitUntil([&] { return Output().find(text) != std::string::npos; }, seconds);
    }
    bool Running()
    {
        if (fPid <= 0)
            return false;
        int status = 0;
        const pid_t done = ::waitpid(fPid, &status, WNOHANG);
        if (done == fPid) {
            fStatus = status;
            fPid = -1;
            return false;
        }
        return done == 0;
    }
    // Ends the program (SIGTERM) when it still runs; its wait status.
    int Stop()
    {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            ::waitpid(fPid, &fStatus, 0);
            fPid = -1;
        }
        return fStatus;
    }
    int Status() const { return fStatus; }

private:
    pid_t fPid = -1;
    int fStatus = 0;
    std::string fOutputFile;
};
