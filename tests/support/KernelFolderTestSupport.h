// A kernel opened for one test in a folder of its own: the data, shared and
// protocol folders made below the folder, the fake host's procedure as the
// host.
#pragma once

#include <filesystem>
#include <string>

#include "HBCIFakeHost.h"
#include "UHBCIKernel.h"

namespace hbcitest {

inline int32_t OpenKernelInFolder(const std::string& root)
{
    for (const char* folder : {"data", "shared", "protokolle"})
        std::filesystem::create_directories(std::filesystem::path(root) / folder);
    return HBCIKernelOpen(&FakeHBCIHost::Procedure, CStr255_AC("Zentavo"), CStr255_AC("1.0"), (root + "/data").c_str(),
                          (root + "/shared").c_str(), nullptr, (root + "/protokolle").c_str(), true);
}

} // namespace hbcitest
