#include "cf/Preferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(KeyedPreferencesText, ReadsWhatItWritesAndRefusesAnythingElse)
{
    cf::PreferenceMap values;
    values.emplace("Zahl", int64_t{-9000000000});
    values.emplace("flag", true);
    values.emplace("Name", std::string("M\xC3\xBCller\n\"x\" y"));
    values.emplace("bytes", std::vector<uint8_t>{0, 255, 10});
    values.emplace("", std::string());
    const std::string text = cf::WritePreferencesText(values);
    EXPECT_EQ(cf::ReadPreferencesText(text), values);

    const char* const damaged[] = {
        "",                                     // no header
        "zentavo-preferences 2\n",              // another version
        "zentavo-preferences 1",                // cut before the line end
        "zentavo-preferences 1\nn 61 5",        // cut in a line
        "zentavo-preferences 1\nn 61 5x\n",     // not a number
        "zentavo-preferences 1\nn 61 +5\n",     // not our spelling
        "zentavo-preferences 1\nb 61 2\n",      // not a Boolean
        "zentavo-preferences 1\ns 61 4\n",      // odd hex
        "zentavo-preferences 1\nd 61 zz\n",     // not hex
        "zentavo-preferences 1\nn 6 5\n",       // key of odd hex
        "zentavo-preferences 1\nx 61 5\n",      // unknown kind
        "zentavo-preferences 1\nn 61 1\nb 61 1\n", // one key twice
        "zentavo-preferences 1\nn  61 1\n",     // two blanks
        "zentavo-preferences 1\nn 61 99999999999999999999\n", // beyond 64 bits
    };
    for (const char* text : damaged)
        EXPECT_EQ(cf::ReadPreferencesText(text), std::nullopt) << text;
}

TEST(KeyedPreferencesFile, ADamagedFileIsSetAsideAndTheDomainStartsEmpty)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("keyed-prefs-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "zentavo");
    const char* previous = getenv("XDG_CONFIG_HOME");
    const std::string saved = previous == nullptr ? "" : previous;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

    std::ofstream(folder / "zentavo" / "probe.prefs") << "not preferences\n";
    cf::Preferences damaged("probe");
    EXPECT_FALSE(damaged.HasKey("a"));
    EXPECT_TRUE(std::filesystem::exists(folder / "zentavo" / "probe.prefs.damaged"));
    damaged.Set("a", int64_t{1});
    EXPECT_TRUE(damaged.Synchronize());
    cf::Preferences reread("probe");
    EXPECT_EQ(reread.Get("a"), cf::PreferenceValue(int64_t{1}));
    EXPECT_EQ(std::filesystem::status(damaged.Path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    reread.Remove("a");
    EXPECT_TRUE(reread.Synchronize());
    EXPECT_FALSE(cf::Preferences("probe").HasKey("a"));

    if (previous != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}

} // namespace
