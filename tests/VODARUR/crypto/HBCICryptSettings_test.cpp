// Creating the installation settings file: a creation stopped at any step
// of the write path (failed or killed) leaves no file or the whole one, and
// the next run makes or reads one whole file; two processes that create it
// at once end up with the same key material. Reading it with hostile input:
// a damaged file, one open to others or of another user, and a missing one
// while stores need its keys are refused with their codes and logged,
// never used or replaced.
#include "HBCICryptSettings.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "FileStepTestTools.h"
#include "KernelEntry.h"

namespace HBCICryptSettings_test {

using namespace cryptotest;
using filetest::StepStopper;

namespace {

constexpr size_t kSettingsFileLength = 4 + 172 + 16 + 32;

// What loading the settings told the kernel's log writer.
struct Logged {
    std::vector<int32_t> failures;
    std::vector<std::string> texts; // failure texts and lines
};
Logged gLogged;

void CaptureFailure(int32_t code, int32_t, const char* text, const char*, int)
{
    gLogged.failures.push_back(code);
    gLogged.texts.emplace_back(text != nullptr ? text : "");
}
void CaptureLine(const char* line, int32_t)
{
    gLogged.texts.emplace_back(line);
}
const KernelLogWriter kCapture{CaptureFailure, CaptureLine};

class SettingsCreation : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLogged = {};
        fPreviousWriter = SetKernelLogWriter(&kCapture);
        fPrevious = HBCICryptGetConfigurationFolder();
        fConfiguration = fFolder.File("config/kernel");
        fPath = fConfiguration + "/installation-keys";
    }
    void TearDown() override
    {
        HBCICryptSetConfigurationFolder(fPrevious);
        SetKernelLogWriter(fPreviousWriter);
    }

    // A fresh run: nothing loaded yet.
    void StartRun() const { HBCICryptSetConfigurationFolder(fConfiguration); }

    // The key material, or the failure code of loading it.
    std::pair<int32_t, Bytes> Load() const
    {
        try {
            return {0, ToBytes(HBCICryptGetKeyMaterial())};
        } catch (const CException_AC& e) {
            return {e.GetError(), {}};
        }
    }

    // The material the file at fPath holds, after checking it is whole.
    Bytes MaterialInFile() const
    {
        const Bytes file = ReadFile(fPath);
        EXPECT_EQ(file.size(), kSettingsFileLength);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZVK2");
        struct stat info{};
        EXPECT_EQ(::stat(fPath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        return Bytes(file.begin() + 4, file.begin() + 4 + 172);
    }

    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fConfiguration))
            names.insert(entry.path().filename().string());
        return names;
    }

    int StepsOfACreation() const
    {
        TempFolder other;
        HBCICryptSetConfigurationFolder(other.File("kernel"));
        StepStopper counter(other.File("kernel/installation-keys"));
        HBCICryptGetKeyMaterial();
        return counter.Count();
    }

    // A whole settings file made by a first run.
    Bytes MadeFile() const
    {
        StartRun();
        EXPECT_EQ(Load().first, 0);
        return ReadFile(fPath);
    }

    int32_t LoadConstantCode() const
    {
        try {
            HBCICryptGetConstant(HBCICryptConstant::kPasswordCheck);
            return 0;
        } catch (const CException_AC& e) {
            return e.GetError();
        }
    }

    bool LoggedMentioning(const std::string& part) const
    {
        for (const std::string& text : gLogged.texts)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }

    TempFolder fFolder;
    std::string fConfiguration;
    std::string fPath;
    std::string fPrevious;
    const KernelLogWriter* fPreviousWriter = nullptr;
};

TEST_F(SettingsCreation, CreationFailingAtAnyStepLeavesNoFileOrTheWholeOne)
{
    const int steps = StepsOfACreation();
    // One piece, flush, link, folder flush.
    ASSERT_EQ(steps, 4);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        std::filesystem::remove(fPath);
        StartRun();
        bool placed = false;
        std::pair<int32_t, Bytes> loaded;
        {
            StepStopper stopper(fPath, k, StepStopper::Action::kFail, ENOSPC);
            loaded = Load();
            ASSERT_TRUE(stopper.Stopped());
            placed = filetest::NewFileIsInPlace(stopper.StoppedStep());
        }
        EXPECT_EQ(loaded.first, placed ? 0 : MapErrnoToError(ENOSPC));
        EXPECT_EQ(std::filesystem::exists(fPath), placed);
        if (placed) {
            EXPECT_EQ(ToHex(loaded.second), ToHex(MaterialInFile()));
        }
        EXPECT_EQ(Entries().count("installation-keys.new"), 0u);

        // The next run reads the file that is there, or makes one.
        StartRun();
        const std::pair<int32_t, Bytes> again = Load();
        ASSERT_EQ(again.first, 0);
        EXPECT_EQ(ToHex(again.second), ToHex(MaterialInFile()));
        if (placed) {
            EXPECT_EQ(ToHex(again.second), ToHex(loaded.second));
        }
    }
}

TEST_F(SettingsCreation, CreatorKilledAtAnyStepLeavesNoFileOrTheWholeOne)
{
    const int steps = StepsOfACreation();
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        std::filesystem::remove(fPath);
        ASSERT_TRUE(filetest::KilledAtStep(fPath, k, [&] {
            StartRun();
            HBCICryptGetKeyMaterial();
        }));

        // Only the last step (the folder flush) comes after the link.
        EXPECT_EQ(std::filesystem::exists(fPath), k == steps);
        const Bytes left = k == steps ? MaterialInFile() : Bytes();
        StartRun();
        const std::pair<int32_t, Bytes> loaded = Load();
        ASSERT_EQ(loaded.first, 0);
        EXPECT_EQ(ToHex(loaded.second), ToHex(MaterialInFile()));
        if (k == steps) {
            EXPECT_EQ(ToHex(loaded.second), ToHex(left));
        }
        // The scratch file the killed creator left was reused and removed.
        EXPECT_EQ(Entries(), std::set<std::string>{"installation-keys"});
    }
}

TEST_F(SettingsCreation, ProcessesCreatingAtOnceShareOneFile)
{
    for (int round = 0; round < 5; ++round) {
        std::filesystem::remove_all(fConfiguration);
        const std::string childMaterial = fFolder.File("child-material");
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            StartRun();
            const std::pair<int32_t, Bytes> loaded = Load();
            WriteFile(childMaterial, loaded.second);
            ::_exit(loaded.first == 0 ? 0 : 1);
        }
        StartRun();
        const std::pair<int32_t, Bytes> mine = Load();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(mine.first, 0);
        EXPECT_EQ(ToHex(ReadFile(childMaterial)), ToHex(mine.second)) << round;
        EXPECT_EQ(ToHex(mine.second), ToHex(MaterialInFile())) << round;
        EXPECT_EQ(Entries(), std::set<std::string>{"installation-keys"}) << round;
    }
}

struct Damage {
    const char* name;
    void (*apply)(Bytes& file);
    int32_t code;
};

const Damage kDamages[] = {
    {"FlippedKeyMaterialByte", [](Bytes& f) { f[4 + 100] ^= 0x01; }, kHBCICryptSettingsDamaged},
    {"FlippedConstantByte", [](Bytes& f) { f[176 + 5] ^= 0x80; }, kHBCICryptSettingsDamaged},
    {"FlippedCheckByte", [](Bytes& f) { f[192 + 7] ^= 0x01; }, kHBCICryptSettingsDamaged},
    {"Truncated", [](Bytes& f) { f.pop_back(); }, kHBCICryptSettingsDamaged},
    {"Extended", [](Bytes& f) { f.push_back(0); }, kHBCICryptSettingsDamaged},
    {"WrongTag", [](Bytes& f) { f[0] = 'Y'; }, kHBCICryptSettingsNotASettingsFile},
    {"OldTagAtTheNewSize", [](Bytes& f) { f[3] = '1'; }, kHBCICryptSettingsNotASettingsFile},
    {"Empty", [](Bytes& f) { f.clear(); }, kHBCICryptSettingsNotASettingsFile},
};

class DamagedSettings : public SettingsCreation, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSettings, AreRefusedWithTheirCodeLoggedAndLeftAsTheyAre)
{
    Bytes file = MadeFile();
    GetParam().apply(file);
    WriteFile(fPath, file);
    StartRun();
    EXPECT_EQ(Load().first, GetParam().code);
    // Neither the material nor a constant is ever served from it.
    EXPECT_EQ(LoadConstantCode(), GetParam().code);
    EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(file));
    ASSERT_FALSE(gLogged.failures.empty());
    EXPECT_EQ(gLogged.failures.back(), GetParam().code);
    EXPECT_TRUE(LoggedMentioning(fPath));
}

INSTANTIATE_TEST_SUITE_P(EachDamage, DamagedSettings, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

struct Mode {
    const char* name;
    mode_t mode;
};

class SettingsMode : public SettingsCreation, public ::testing::WithParamInterface<Mode> {};

// The user's own file open to others is narrowed to 0600 and that is
// logged; the keys are the same.
TEST_P(SettingsMode, OfTheUsersOwnFileIsNarrowedToOwnerOnlyAndTold)
{
    const Bytes file = MadeFile();
    ASSERT_EQ(::chmod(fPath.c_str(), GetParam().mode), 0);
    gLogged = {};
    StartRun();
    const std::pair<int32_t, Bytes> loaded = Load();
    ASSERT_EQ(loaded.first, 0);
    EXPECT_EQ(ToHex(loaded.second), ToHex(Bytes(file.begin() + 4, file.begin() + 4 + 172)));
    struct stat info{};
    ASSERT_EQ(::stat(fPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const bool open = (GetParam().mode & 077) != 0;
    EXPECT_EQ(gLogged.texts.size(), open ? 1u : 0u);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", unsigned(GetParam().mode));
    if (open) {
        EXPECT_TRUE(LoggedMentioning(octal));
        EXPECT_TRUE(LoggedMentioning(fPath));
    }
    EXPECT_TRUE(gLogged.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(EachMode, SettingsMode,
                         ::testing::Values(Mode{"OwnerOnly0600", 0600}, Mode{"GroupReadable0640", 0640},
                                           Mode{"WorldReadable0644", 0644}, Mode{"WorldWritable0666", 0666},
                                           Mode{"GroupWritable0620", 0620}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

TEST_F(SettingsCreation, FileOfAnotherUserIsRefusedAndLeftAsItIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const Bytes file = MadeFile();
    ASSERT_EQ(::chmod(fPath.c_str(), 0644), 0);
    ASSERT_EQ(::chown(fPath.c_str(), 65534, 65534), 0);
    StartRun();
    EXPECT_EQ(Load().first, MapErrnoToError(EACCES));
    struct stat info{};
    ASSERT_EQ(::stat(fPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(file));
    ASSERT_EQ(gLogged.failures.size(), 1u);
    EXPECT_TRUE(LoggedMentioning("65534"));
}

// What a probe of the layers above answers about keyed data.
std::string gProbeFound;
bool ProbeFindsStore(std::string& found)
{
    found = gProbeFound;
    return !gProbeFound.empty();
}

// A deleted file: new keys only while nothing can depend on the old ones.
TEST_F(SettingsCreation, MissingFileIsMadeAnewOnlyWhileNoStoreNeedsIt)
{
    struct Case {
        const char* name;
        std::string storeFound; // what the probe answers; empty: no store
        HBCICryptKeyUse use;
        bool made;
    };
    const Case cases[] = {
        {"no store", "", HBCICryptKeyUse::kMayCreate, true},
        {"a store present", "/data/bpd", HBCICryptKeyUse::kMayCreate, false},
        {"reading stored data, no store known", "", HBCICryptKeyUse::kStoredData, false},
    };
    const HBCICryptKeyedDataProbe previous = HBCICryptSetKeyedDataProbe(&ProbeFindsStore);
    const Bytes old = MadeFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(fPath);
        gProbeFound = c.storeFound;
        gLogged = {};
        StartRun();
        int32_t code = 0;
        try {
            HBCICryptGetKeyMaterial(c.use);
        } catch (const CException_AC& e) {
            code = e.GetError();
        }
        EXPECT_EQ(code, c.made ? 0 : kHBCICryptSettingsMissing);
        EXPECT_EQ(std::filesystem::exists(fPath), c.made);
        if (c.made) {
            EXPECT_NE(ToHex(MaterialInFile()), ToHex(Bytes(old.begin() + 4, old.begin() + 4 + 172)));
            EXPECT_TRUE(gLogged.failures.empty());
        } else {
            ASSERT_EQ(gLogged.failures.size(), 1u);
            EXPECT_EQ(gLogged.failures[0], kHBCICryptSettingsMissing);
            EXPECT_TRUE(LoggedMentioning(fPath));
            EXPECT_TRUE(LoggedMentioning(c.storeFound.empty() ? "stored data" : c.storeFound));
        }
    }
    // With the file present, neither a store nor stored data stand in the way.
    gProbeFound.clear();
    const Bytes made = MadeFile();
    gProbeFound = "/data/bpd";
    StartRun();
    EXPECT_EQ(ToHex(HBCICryptGetKeyMaterial(HBCICryptKeyUse::kStoredData)), ToHex(MaterialInFile()));
    EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(made));
    HBCICryptSetKeyedDataProbe(previous);
}

// A file of the form before the check is used, and stays usable when it
// cannot be rewritten: the failure is logged and the next load tries again.
TEST_F(SettingsCreation, OldFormThatCannotBeRewrittenIsStillUsed)
{
    const Bytes file = MadeFile();
    Bytes old(file.begin(), file.begin() + 192);
    old[3] = '1';
    WriteFile(fPath, old);
    gLogged = {};
    StartRun();
    std::pair<int32_t, Bytes> loaded;
    {
        StepStopper stopper(fPath, 1, StepStopper::Action::kFail, ENOSPC);
        loaded = Load();
    }
    ASSERT_EQ(loaded.first, 0);
    EXPECT_EQ(ToHex(loaded.second), ToHex(Bytes(file.begin() + 4, file.begin() + 4 + 172)));
    EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(old));
    EXPECT_EQ(gLogged.failures, std::vector<int32_t>{MapErrnoToError(ENOSPC)});

    StartRun();
    ASSERT_EQ(Load().first, 0);
    EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(file));
}

} // namespace

}  // namespace HBCICryptSettings_test
