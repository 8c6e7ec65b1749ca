#include "cf/Preferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(KeyedPreferencesText, ReadsWhatItWritesAndRefusesAnythingElse)
{
    cf::PreferenceMap values;
    values.emplace("Zahl", int64_t{-9000000000});
    values.emplace("flag", true);
    values.emplace("Name", std::string("M\xC3\xBCller\n\"x\" y"));
    values.emplace("bytes", std::vector<uint8_t>{0, 255, 10});
    values.emplace("", std::string());
    values.emplace("kurz", int16_t{-32768});
    values.emplace("lang", int32_t{2147483647});
    values.emplace("Datum", cf::PreferenceDate(std::chrono::seconds(-86400)));
    // Empty texts inside containers are empty tokens between two blanks.
    values.emplace("Liste", cf::PreferenceArray{std::string(), int16_t{1}, std::string(), cf::PreferenceArray{},
                                                cf::PreferenceMap{}, std::vector<uint8_t>{}});
    values.emplace("Eintr\xC3\xA4ge",
                   cf::PreferenceArray{cf::PreferenceMap{{"Name", std::string("Konten")},
                                                         {"NextDate", cf::PreferenceDate(std::chrono::seconds(1767225600))},
                                                         {"Count", int32_t{3}},
                                                         {"Alias", std::vector<uint8_t>{'/', 'x'}},
                                                         {"Shown", false},
                                                         {"", cf::PreferenceArray{int64_t{7}}}}});
    const std::string text = cf::WritePreferencesText(values);
    EXPECT_EQ(cf::ReadPreferencesText(text), values);
    // Each width reads back as itself, not as another.
    const auto reread = cf::ReadPreferencesText(text);
    ASSERT_TRUE(reread.has_value());
    EXPECT_TRUE(std::holds_alternative<int16_t>(reread->at("kurz")));
    EXPECT_TRUE(std::holds_alternative<int32_t>(reread->at("lang")));
    EXPECT_TRUE(std::holds_alternative<int64_t>(reread->at("Zahl")));
    EXPECT_EQ(cf::IntegerOfValue(reread->at("kurz")), -32768);
    EXPECT_EQ(cf::IntegerOfValue(reread->at("flag")), std::nullopt);
    // The form written, which a file of an earlier start may hold.
    cf::PreferenceMap small;
    small.emplace("a", cf::PreferenceArray{int32_t{5}, std::string("x")});
    small.emplace("d", cf::PreferenceDate(std::chrono::seconds(0)));
    small.emplace("k", cf::PreferenceMap{{"b", true}});
    EXPECT_EQ(cf::WritePreferencesText(small),
              "zentavo-preferences 1\na 61 2 i 5 s 78\nt 64 0\nk 6b 1 b 62 1\n");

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
        "zentavo-preferences 1\nh 61 32768\n",               // beyond 16 bits
        "zentavo-preferences 1\ni 61 2147483648\n",          // beyond 32 bits
        "zentavo-preferences 1\nt 61 1.5\n",                 // not whole seconds
        "zentavo-preferences 1\nn 61\n",                     // no value
        "zentavo-preferences 1\nn 61 \n",                    // an empty number
        "zentavo-preferences 1\na 61 2 n 1\n",               // fewer elements than counted
        "zentavo-preferences 1\na 61 1 n 1 n 2\n",           // more
        "zentavo-preferences 1\na 61 -1\n",                  // a negative count
        "zentavo-preferences 1\na 61 4294967296 n 1\n",      // a count beyond 32 bits
        "zentavo-preferences 1\na 61 1 nn 1\n",              // a kind of two letters
        "zentavo-preferences 1\nk 61 2 n 62 1 b 62 0\n",     // one key twice in a dictionary
        "zentavo-preferences 1\nk 61 1 n 6 1\n",             // a dictionary key of odd hex
    };
    for (const char* text : damaged)
        EXPECT_EQ(cf::ReadPreferencesText(text), std::nullopt) << text;

    // Nesting: 32 levels read, a 33rd is refused, so that no file can run
    // the reader out of stack.
    auto nested = [](int levels) {
        std::string line = "zentavo-preferences 1\na 61";
        for (int i = 1; i < levels; ++i)
            line += " 1 a";
        return line + " 0\n";
    };
    EXPECT_TRUE(cf::ReadPreferencesText(nested(32)).has_value());
    EXPECT_EQ(cf::ReadPreferencesText(nested(33)), std::nullopt);
}

// A configuration folder of the test's own while it lives; the one before
// is put back and the folder removed afterwards.
class ScratchConfigHome {
public:
    explicit ScratchConfigHome(const std::string& name)
        : fFolder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        const char* previous = getenv("XDG_CONFIG_HOME");
        fPrevious = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        setenv("XDG_CONFIG_HOME", fFolder.c_str(), 1);
    }
    ~ScratchConfigHome()
    {
        if (fPrevious)
            setenv("XDG_CONFIG_HOME", fPrevious->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(fFolder);
    }
    const std::filesystem::path& Folder() const { return fFolder; }

private:
    std::filesystem::path fFolder;
    std::optional<std::string> fPrevious;
};

TEST(KeyedPreferencesFile, ADamagedFileIsSetAsideAndTheDomainStartsEmpty)
{
    const ScratchConfigHome home("keyed-prefs");
    const std::filesystem::path& folder = home.Folder();
    std::filesystem::create_directories(folder / "zentavo");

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
}

// Another program's domain, as the reminder items use it: an array of
// dictionaries survives the file and a fresh reader.
TEST(KeyedPreferencesFile, AnotherDomainKeepsArraysOfDictionariesAcrossAFreshReader)
{
    const ScratchConfigHome home("keyed-prefs-items");

    const cf::PreferenceValue items = cf::PreferenceArray{
        cf::PreferenceMap{{"Name", std::string("Konten")}, {"Count", int32_t{2}}, {"PathHash", int32_t{-17}},
                          {"NextDate", cf::PreferenceDate(std::chrono::seconds(1767225600))}, {"Shown", false}},
        cf::PreferenceMap{{"Name", std::string("Verein")}, {"Count", int32_t{0}}, {"PathHash", int32_t{5}}}};
    cf::Preferences writer("org.example.memo");
    writer.Set("Items", items);
    ASSERT_TRUE(writer.Synchronize());
    EXPECT_EQ(cf::Preferences("org.example.memo").Get("Items"), items);
    EXPECT_FALSE(cf::Preferences("zentavo").HasKey("Items"));
}

} // namespace
