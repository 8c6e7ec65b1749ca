// A scratch folder made once per benchmark run and removed with it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace benchdb {

// A scratch folder that goes with the run: a benchmark's databases reach
// hundreds of megabytes, and every run left its folder behind.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/zentavo-bench-XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            fPath = made;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

} // namespace benchdb
