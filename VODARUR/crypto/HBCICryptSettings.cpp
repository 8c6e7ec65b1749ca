#include "HBCICryptSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <cryptopp/cryptlib.h>

#include "CException_AC.h"
#include "CFile_AC.h"
#include "KernelEntry.h"
#include "UHBCICryptAdapters.h"
#include "UHBCICryptCommon.h"
#include "files/SafeFile.h"

namespace {
constexpr const char* kFileName = "installation-keys";
constexpr std::array<unsigned char, 4> kTag{'Z', 'V', 'K', '1'};
constexpr size_t kConstantCount = 4;
constexpr size_t kFileLength = kTag.size() + kHBCICryptKeyMaterialLength + 4 * kConstantCount;
constexpr int32_t kNotASettingsFile = -32508;

std::mutex gMutex;
std::string gFolder;
std::optional<HBCISecByteBlock> gContents; // the whole file once loaded

[[noreturn]] void ThrowErrno()
{
    ThrowACError(MapErrnoToError(errno));
}

std::string DefaultFolder()
{
    return files::ConfigurationFolder() + "/kernel";
}

// Reads the whole settings file. nullopt when it does not exist; throws
// -32508 when it has the wrong size or tag, the mapped errno otherwise.
std::optional<HBCISecByteBlock> ReadSettingsFile(const std::string& path)
{
    const CFileDescriptorGuard file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        ThrowErrno();
    }
    HBCISecByteBlock contents{uint32_t(kFileLength + 1)};
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::read(file.Get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno();
        if (n == 0)
            break;
        done += size_t(n);
    }
    if (done != kFileLength || std::memcmp(contents.data(), kTag.data(), kTag.size()) != 0)
        ThrowACError(kNotASettingsFile);
    contents.resize(kFileLength);
    return contents;
}

// Makes a new settings file and puts it in place unless another process
// made one first, which is then read instead.
HBCISecByteBlock CreateSettingsFile(const std::string& folder, const std::string& path)
{
    if (const int failure = files::MakeFolders(folder))
        ThrowACError(MapErrnoToError(failure));
    HBCISecByteBlock contents{uint32_t(kFileLength)};
    std::memcpy(contents.data(), kTag.data(), kTag.size());
    try {
        GetSystemRandomGenerator().GenerateBlock(contents.data() + kTag.size(), kFileLength - kTag.size());
    } catch (const CryptoPP::Exception& e) {
        ThrowCryptoException(e, "VODARUR/HBCICryptSettings", __LINE__);
    }
    const int failure = files::CreateFileOnce(path, contents.data(), contents.size());
    if (failure == EEXIST) {
        auto existing = ReadSettingsFile(path);
        if (!existing)
            ThrowACError(kNotASettingsFile);
        return *existing;
    }
    if (failure != 0)
        ThrowACError(MapErrnoToError(failure));
    return contents;
}

const HBCISecByteBlock& LoadedContents()
{
    if (!gContents) {
        const std::string folder = gFolder.empty() ? DefaultFolder() : gFolder;
        const std::string path = folder + "/" + kFileName;
        auto existing = ReadSettingsFile(path);
        gContents = existing ? std::move(*existing) : CreateSettingsFile(folder, path);
    }
    return *gContents;
}
} // namespace

void HBCICryptSetConfigurationFolder(const std::string& folder)
{
    const std::lock_guard lock(gMutex);
    gFolder = folder;
    gContents.reset();
}

std::string HBCICryptGetConfigurationFolder()
{
    const std::lock_guard lock(gMutex);
    return gFolder.empty() ? DefaultFolder() : gFolder;
}

HBCISecByteBlock HBCICryptGetKeyMaterial()
{
    const std::lock_guard lock(gMutex);
    return HBCISecByteBlock(LoadedContents().data() + kTag.size(), kHBCICryptKeyMaterialLength);
}

uint32_t HBCICryptGetConstant(HBCICryptConstant which)
{
    const auto index = static_cast<size_t>(which);
    if (index >= kConstantCount)
        ThrowACError(ACErr::kBadLength);
    const std::lock_guard lock(gMutex);
    return LoadedContents().GetULongBE(uint32_t(kTag.size() + kHBCICryptKeyMaterialLength + 4 * index));
}

extern "C" int32_t HBCICryptGetApplicationConstant(int32_t index, uint32_t* value)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    if (!value)
        return ACErr::kMemFull;
    if (index < 0 || index >= int32_t(kConstantCount))
        return ACErr::kBadLength;
    return GuardKernelEntry(
        __func__, [&] { *value = HBCICryptGetConstant(static_cast<HBCICryptConstant>(index)); },
        &HBCICryptFailureCode);
}
