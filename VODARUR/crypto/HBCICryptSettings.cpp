#include "HBCICryptSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <cryptopp/cryptlib.h>
#include <cryptopp/sha.h>

#include "CException_AC.h"
#include "CFile_AC.h"
#include "KernelEntry.h"
#include "UHBCICryptAdapters.h"
#include "UHBCICryptCommon.h"
#include "files/SafeFile.h"

namespace {
constexpr const char* kFileName = "installation-keys";
constexpr const char* kWhere = "HBCICryptSettings";
constexpr std::array<unsigned char, 4> kTag{'Z', 'V', 'K', '2'};
constexpr std::array<unsigned char, 4> kOldTag{'Z', 'V', 'K', '1'};
constexpr size_t kConstantCount = 4;
constexpr size_t kCheckLength = CryptoPP::SHA256::DIGESTSIZE;
constexpr size_t kCheckedLength = kTag.size() + kHBCICryptKeyMaterialLength + 4 * kConstantCount;
constexpr size_t kFileLength = kCheckedLength + kCheckLength;
constexpr size_t kOldFileLength = kCheckedLength;

std::mutex gMutex;
std::string gFolder;
std::optional<HBCISecByteBlock> gContents; // the checked part of the file once loaded
std::atomic<HBCICryptKeyedDataProbe> gProbe{nullptr};

[[noreturn]] void ThrowErrno()
{
    ThrowACError(MapErrnoToError(errno));
}

[[noreturn]] void Refuse(int32_t code, const std::string& path, const std::string& why)
{
    const std::string text = path + ": " + why;
    KernelLogFailure(code, 0, text.c_str(), kWhere, 0);
    ThrowACError(code);
}

std::string DefaultFolder()
{
    return files::ConfigurationFolder() + "/kernel";
}

std::array<unsigned char, kCheckLength> CheckOf(const unsigned char* data)
{
    std::array<unsigned char, kCheckLength> check{};
    CryptoPP::SHA256().CalculateDigest(check.data(), data, kCheckedLength);
    return check;
}

// The whole file in its current form: the checked part and its check.
HBCISecByteBlock WithCheck(const HBCISecByteBlock& checked)
{
    HBCISecByteBlock file{uint32_t(kFileLength)};
    std::memcpy(file.data(), checked.data(), kCheckedLength);
    const auto check = CheckOf(checked.data());
    std::memcpy(file.data() + kCheckedLength, check.data(), kCheckLength);
    return file;
}

// Keys in a file that others may read are known to them and keys in one
// they may write may be theirs, so only the user's own file is used, and
// never while it is open to others: a copy or a restore under a wider umask
// is the usual cause, so the mode is narrowed and that is told.
void CheckOwnerAndMode(int descriptor, const std::string& path)
{
    struct stat info{};
    if (::fstat(descriptor, &info) != 0)
        ThrowErrno();
    if (info.st_uid != ::geteuid())
        Refuse(MapErrnoToError(EACCES), path, "belongs to user " + std::to_string(info.st_uid) + ", not to this one");
    const mode_t mode = info.st_mode & 07777;
    if ((mode & 077) == 0)
        return;
    if (::fchmod(descriptor, 0600) != 0) {
        const int failure = errno;
        Refuse(MapErrnoToError(failure), path, "others may read or write it and its mode cannot be set to 0600");
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
    const std::string line = path + ": others could read or write it (mode " + octal + "); its mode is now 0600";
    KernelLogLine(line.c_str());
}

// Puts an old file in its current form through the safe write path. A
// failure leaves the old file, which stays readable; it is logged and the
// next load tries again.
void Upgrade(const std::string& path, const HBCISecByteBlock& checked)
{
    const HBCISecByteBlock file = WithCheck(checked);
    if (const int failure = files::ReplaceFile(path, file.data(), file.size())) {
        const std::string text = path + ": could not be rewritten with its check";
        KernelLogFailure(MapErrnoToError(failure), 0, text.c_str(), kWhere, 0);
        return;
    }
    KernelLogLine((path + ": rewritten with a check of its contents").c_str());
}

// Reads the settings file and answers its checked part. nullopt when it
// does not exist; throws one of the settings codes for a file that is not
// a whole settings file, the mapped errno otherwise.
std::optional<HBCISecByteBlock> ReadSettingsFile(const std::string& path)
{
    const CFileDescriptorGuard file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        ThrowErrno();
    }
    CheckOwnerAndMode(file.Get(), path);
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
    const auto tagged = [&](const auto& tag) {
        return done >= tag.size() && std::memcmp(contents.data(), tag.data(), tag.size()) == 0;
    };
    if (tagged(kOldTag) && done == kOldFileLength) {
        contents.resize(kCheckedLength);
        std::memcpy(contents.data(), kTag.data(), kTag.size());
        Upgrade(path, contents);
        return contents;
    }
    if (!tagged(kTag))
        Refuse(kHBCICryptSettingsNotASettingsFile, path, "is not an installation key file of this program");
    if (done != kFileLength)
        Refuse(kHBCICryptSettingsDamaged, path, "is damaged: it is not " + std::to_string(kFileLength) + " bytes long");
    const auto check = CheckOf(contents.data());
    if (std::memcmp(check.data(), contents.data() + kCheckedLength, kCheckLength) != 0)
        Refuse(kHBCICryptSettingsDamaged, path, "is damaged: its contents do not match their check");
    contents.resize(kCheckedLength);
    return contents;
}

// New keys for a missing file would leave every store written with the old
// ones unreadable, so they are made only while nothing depends on them.
void RefuseCreationOverKeyedData(const std::string& path, HBCICryptKeyUse use)
{
    std::string found;
    if (use == HBCICryptKeyUse::kStoredData)
        found = "stored data being read";
    else if (const HBCICryptKeyedDataProbe probe = gProbe.load(); probe == nullptr || !probe(found))
        return;
    Refuse(kHBCICryptSettingsMissing, path,
           "is missing, but " + found + " can only be read with the keys it held; restore it from a backup");
}

// Makes a new settings file and puts it in place unless another process
// made one first, which is then read instead.
HBCISecByteBlock CreateSettingsFile(const std::string& folder, const std::string& path)
{
    if (const int failure = files::MakeFolders(folder))
        ThrowACError(MapErrnoToError(failure));
    HBCISecByteBlock contents{uint32_t(kCheckedLength)};
    std::memcpy(contents.data(), kTag.data(), kTag.size());
    try {
        GetSystemRandomGenerator().GenerateBlock(contents.data() + kTag.size(), kCheckedLength - kTag.size());
    } catch (const CryptoPP::Exception& e) {
        ThrowCryptoException(e, kWhere, __LINE__);
    }
    const HBCISecByteBlock file = WithCheck(contents);
    const int failure = files::CreateFileOnce(path, file.data(), file.size());
    if (failure == EEXIST) {
        auto existing = ReadSettingsFile(path);
        if (!existing)
            ThrowACError(kHBCICryptSettingsNotASettingsFile);
        return *existing;
    }
    if (failure != 0)
        ThrowACError(MapErrnoToError(failure));
    return contents;
}

const HBCISecByteBlock& LoadedContents(HBCICryptKeyUse use = HBCICryptKeyUse::kMayCreate)
{
    if (!gContents) {
        const std::string folder = gFolder.empty() ? DefaultFolder() : gFolder;
        const std::string path = folder + "/" + kFileName;
        auto existing = ReadSettingsFile(path);
        if (!existing)
            RefuseCreationOverKeyedData(path, use);
        gContents = existing ? std::move(*existing) : CreateSettingsFile(folder, path);
    }
    return *gContents;
}
} // namespace

HBCICryptKeyedDataProbe HBCICryptSetKeyedDataProbe(HBCICryptKeyedDataProbe probe)
{
    return gProbe.exchange(probe);
}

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

HBCISecByteBlock HBCICryptGetKeyMaterial(HBCICryptKeyUse use)
{
    const std::lock_guard lock(gMutex);
    return HBCISecByteBlock(LoadedContents(use).data() + kTag.size(), kHBCICryptKeyMaterialLength);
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
