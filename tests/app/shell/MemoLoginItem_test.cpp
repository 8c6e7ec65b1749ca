// The reminder program as a login item: entries of the desktop's autostart
// folders under a temporary configuration home, written files checked by
// Debian's desktop-file-validate, the migration from the old place, and the
// job-based service through a fake one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "UMemoLoginItem.h"
#include "UZVMemoPreference.h"
#include "files/DesktopEntry.h"

namespace memo_login_item_test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing file and an empty one look the
// same to the caller.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the parent folders first, since a stream opens no file in a missing folder. Earlier
// content is replaced, and the temporary stream closes at the end of its statement, so the text
// can be read as soon as this returns.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The validator's findings about the file; none when the tool is absent.
std::optional<std::string> Validate(const fs::path& file, int& status)
{
    // The shell's own lookup decides whether the tool is there. When it is not, status stays as
    // the caller set it.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        return std::nullopt;
    // Two levels up from the entry, so that the output never lands in the folder under test: for
    // home/autostart/x.desktop it is home/validate.out, and autostart can still be found empty
    // later.
    const std::string out = (file.parent_path().parent_path() / "validate.out").string();
    // The single quotes keep paths with spaces whole. Errors are redirected after the output, so
    // both end up in the same file; a status of 0 means the validator ran and accepted the entry.
    status = std::system(("desktop-file-validate '" + file.string() + "' >'" + out + "' 2>&1").c_str());
    return ReadAll(out);
}

// The fake job-based service: which calls it had.
std::vector<std::string> gServiceCalls;
// The answer FakeJobOnDemand gives: nullopt stands for no job at all, false for a job that is
// there but not on demand.
std::optional<bool> gJobOnDemand;

// Records the call as the identifier followed by " on" or " off", the form the expected lists are
// built in, and always reports success.
bool FakeSetEnabled(const std::string& identifier, bool enabled)
{
    gServiceCalls.push_back(identifier + (enabled ? " on" : " off"));
    return true;
}

std::optional<bool> FakeJobOnDemand(const std::string&)
{
    return gJobOnDemand;
}

// The environment, the installation folder, the service and the two globals above belong to the
// whole process. SetUp therefore sets them all afresh, and TearDown puts back what later tests
// could trip over.
class MemoLoginItem : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the first setenv, and copied into strings, because the pointer from getenv
        // need not survive a change. An unset variable is kept as nullopt, so it can be told from
        // one set to nothing.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            const char* value = std::getenv(name);
            fSaved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", fFolder.File("home").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (fFolder.File("system") + ":" + fFolder.File("other")).c_str(), 1);
        SetMemoInstallationFolder(fFolder.File("install"));
        // Without a service the tests work on the autostart files; only a test that passes its own
        // functions goes through the job.
        SetLoginItemService({});
        gServiceCalls.clear();
        gJobOnDemand.reset();
    }
    void TearDown() override
    {
        const char* names[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
        // fSaved is matched by position, so the names here must stay in the order SetUp used. A
        // variable that was unset is removed again rather than set to an empty value.
        for (size_t i = 0; i < 2; ++i) {
            if (fSaved[i])
                ::setenv(names[i], fSaved[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
        SetMemoInstallationFolder("");
        SetLoginItemService({});
    }

    fs::path Autostart() const { return fs::path(fFolder.File("home")) / "autostart"; }
    std::string Place(const char* place) const { return fFolder.File("install") + "/" + place; }

    // The reminder program at a place, as an executable.
    void Install(const char* place)
    {
        WriteText(Place(place), "#!/bin/sh\n");
        ::chmod(Place(place).c_str(), 0755);
    }
    std::vector<std::string> Paths(int32_t user = kLoginItemsCurrentUser)
    {
        std::vector<std::string> paths;
        for (int32_t i = 0; i < CountLegacyLoginItems(user); ++i)
            paths.push_back(GetLegacyLoginItemInfo(user, kLoginItemPath, i).value_or("<none>"));
        return paths;
    }

    testfiles::TempFolder fFolder;
    std::vector<std::optional<std::string>> fSaved;
};

TEST_F(MemoLoginItem, TheListsAreTheAutostartFoldersOfTheUserAndOfTheFirstSystemFolder)
{
    EXPECT_EQ(LoginItemsFolder(kLoginItemsCurrentUser), Autostart().string());
    EXPECT_EQ(LoginItemsFolder(kLoginItemsAnyUser), fFolder.File("system") + "/autostart");
    ::unsetenv("XDG_CONFIG_DIRS");
    // With the variable unset, the XDG default /etc/xdg applies. TearDown restores the variable
    // afterwards.
    EXPECT_EQ(LoginItemsFolder(kLoginItemsAnyUser), "/etc/xdg/autostart");
    EXPECT_EQ(LoginItemsFolder(0), "");
    EXPECT_EQ(LoginItemsFolder(3), "");
}

TEST_F(MemoLoginItem, EnablingWritesAnEntryTheValidatorAcceptsAndDisablingRemovesIt)
{
    // Has to come first: EnableMemoLoginItem fails when no executable is at the new place.
    Install(kMemoNewPlace);
    ASSERT_TRUE(EnableMemoLoginItem());
    ASSERT_EQ(Paths(), std::vector<std::string>{Place(kMemoNewPlace)});
    EXPECT_EQ(GetLegacyLoginItemInfo(kLoginItemsCurrentUser, kLoginItemName, 0), "ZentavoMemo");
    EXPECT_EQ(GetLegacyLoginItemInfo(kLoginItemsCurrentUser, kLoginItemHide, 0), "true");
    EXPECT_TRUE(IsMemoHelperLegacyLoginItem(Place(kMemoNewPlace)));
    EXPECT_TRUE(IsMemoLoginItemEnabled());

    // Exactly one path was asserted above, so the iterator has an entry to give and its
    // unspecified order does not matter.
    const fs::path file = fs::directory_iterator(Autostart())->path();
    int status = 0;
    const std::optional<std::string> findings = Validate(file, status);
    if (!findings)
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian's desktop-file-utils)";
    EXPECT_EQ(status, 0) << *findings;
    // The exit status alone is not enough, as the validator can print warnings and still succeed.
    EXPECT_EQ(*findings, "") << ReadAll(file);

    // Enabling again leaves one entry.
    ASSERT_TRUE(EnableMemoLoginItem());
    EXPECT_EQ(Paths().size(), 1u);
    DisableMemoLoginItem();
    EXPECT_TRUE(Paths().empty());
    // is_empty throws for a missing folder, so this also requires that disabling removes the entry
    // but keeps the folder.
    EXPECT_TRUE(fs::is_empty(Autostart()));
    EXPECT_FALSE(IsMemoLoginItemEnabled());
}

TEST_F(MemoLoginItem, PathsThatNeedQuotingComeBackAsTheyWereAndPassTheValidator)
{
    // Besides a plain path these hold a space, the characters that need a backslash inside quotes
    // in an Exec line, a percent sign, which otherwise starts a field code such as %U, and umlauts
    // with the shell's reserved characters.
    const std::string paths[] = {
        "/opt/zentavo/LoginItems/ZentavoMemo",
        "/home/erika/Meine Programme/ZentavoMemo",
        "/tmp/a\"b/$HOME/`x`/back\\slash/ZentavoMemo",
        "/tmp/100%/ZentavoMemo",
        "/tmp/ä ö ü/#;&|<>()*?~'/ZentavoMemo",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string text = files::WriteDesktopEntry("ZentavoMemo", path, kLoginItemHideKey, false);
        const std::optional<files::DesktopEntry> entry = files::ReadDesktopEntry(text, kLoginItemHideKey);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->program, path);
        // The flag is optional, and nullopt does not equal false, so a flag lost on the way would
        // fail here.
        EXPECT_EQ(entry->flag, false);
        const fs::path file = fs::path(fFolder.File("check")) / "entry.desktop";
        WriteText(file, text);
        int status = 0;
        const std::optional<std::string> findings = Validate(file, status);
        // No skip here: reading back is checked for all paths even where the validator is absent.
        if (findings)
            EXPECT_EQ(status, 0) << *findings << text;
    }
}

TEST_F(MemoLoginItem, EntriesOfOtherProgramsAndBrokenFilesAreReadAsTheyAre)
{
    // The arguments after the program are dropped from the path, and the item's name comes from
    // the path: "editor", not the Name key's "Editor".
    WriteText(Autostart() / "a-editor.desktop",
              "# a comment\n[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/editor --quiet %U\n");
    // Exec counts only inside the [Desktop Entry] group, so this file has no path, yet it still
    // takes index 1.
    WriteText(Autostart() / "b-broken.desktop", "no group here\nExec=/bin/false\n");
    // Carriage returns and spaces around the equals sign are tolerated, "maybe" is no flag value,
    // and the Exec of the later group does not replace the first.
    WriteText(Autostart() / "c-quoted.desktop",
              "[Desktop Entry]\r\nExec = \"/opt/My Tools/run\" -x\r\nX-Zentavo-Hide = maybe\r\n[Other]\r\nExec=/bin/other\r\n");
    // An unclosed quote costs the entry its path only; the flag after it is still read.
    WriteText(Autostart() / "d-unclosed.desktop", "[Desktop Entry]\nExec=\"/opt/never closed\nX-Zentavo-Hide=false\n");
    WriteText(Autostart() / "not-an-entry.txt", "[Desktop Entry]\nExec=/bin/true\n");
    EXPECT_EQ(CountLegacyLoginItems(kLoginItemsCurrentUser), 4);

    struct Case {
        int32_t what, index;
        std::optional<std::string> info;
    };
    // Indexes follow the file names, a to d. The last four cases are the bounds: 4 and -1 lie
    // outside the list, and 0 and 4 are no known kind of information.
    const Case cases[] = {
        {kLoginItemPath, 0, "/usr/bin/editor"},  {kLoginItemName, 0, "editor"},
        {kLoginItemHide, 0, std::nullopt},       {kLoginItemPath, 1, std::nullopt},
        {kLoginItemHide, 1, std::nullopt},       {kLoginItemPath, 2, "/opt/My Tools/run"},
        {kLoginItemName, 2, "run"},              {kLoginItemHide, 2, std::nullopt},
        {kLoginItemPath, 3, std::nullopt},       {kLoginItemHide, 3, "false"},
        {kLoginItemPath, 4, std::nullopt},       {kLoginItemPath, -1, std::nullopt},
        {0, 0, std::nullopt},                    {4, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.what) + " of " + std::to_string(c.index));
        EXPECT_EQ(GetLegacyLoginItemInfo(kLoginItemsCurrentUser, c.what, c.index), c.info);
    }
    // Removing the reminder program's entries leaves the others alone.
    RemoveMemoLegacyLoginItems();
    EXPECT_EQ(CountLegacyLoginItems(kLoginItemsCurrentUser), 4);
    EXPECT_FALSE(RemoveLegacyLoginItemAt(kLoginItemsCurrentUser, 4));
    // Index 1 is the broken file. The later entries move up by one, so the unclosed one, without a
    // path, is now last.
    EXPECT_TRUE(RemoveLegacyLoginItemAt(kLoginItemsCurrentUser, 1));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/usr/bin/editor", "/opt/My Tools/run", "<none>"}));
}

TEST_F(MemoLoginItem, AnEntryForTheOldPlaceMovesToTheNewOne)
{
    Install(kMemoNewPlace);
    // Adding does not ask for the program to exist: nothing is installed at the old place. The
    // flag is false here, so the "true" found later shows that the move wrote a new entry.
    ASSERT_TRUE(AddLegacyLoginItem(kLoginItemsCurrentUser, Place(kMemoOldPlace), false));
    ASSERT_TRUE(AddLegacyLoginItem(kLoginItemsCurrentUser, "/usr/bin/editor", false));
    // More than a question: this call itself replaces the old entry with one for the new place, so
    // it must run before the list is compared.
    EXPECT_TRUE(IsMemoLoginItemEnabled());
    // The list is in the order of the files' names.
    EXPECT_EQ(Paths(), (std::vector<std::string>{Place(kMemoNewPlace), "/usr/bin/editor"}));
    EXPECT_EQ(GetLegacyLoginItemInfo(kLoginItemsCurrentUser, kLoginItemHide, 0), "true");
    // Once moved, the entry is found at its new place.
    EXPECT_TRUE(IsMemoLoginItemEnabled());
    EXPECT_EQ(Paths().size(), 2u);
}

TEST_F(MemoLoginItem, WithoutTheReminderProgramNothingIsWritten)
{
    EXPECT_FALSE(EnableMemoLoginItem());
    EXPECT_FALSE(fs::exists(Autostart()));
    // Not executable is not there either.
    WriteText(Place(kMemoNewPlace), "data");
    ::chmod(Place(kMemoNewPlace).c_str(), 0644);
    EXPECT_FALSE(EnableMemoLoginItem());
    EXPECT_FALSE(fs::exists(Autostart()));
    // An old entry goes, and the answer says that none took its place.
    ASSERT_TRUE(AddLegacyLoginItem(kLoginItemsCurrentUser, Place(kMemoOldPlace), true));
    // The query removes the old entry even though it has no program to put in its place.
    EXPECT_FALSE(IsMemoLoginItemEnabled());
    EXPECT_TRUE(Paths().empty());
}

TEST_F(MemoLoginItem, AUserValueOtherThanTheTwoChangesNothing)
{
    ASSERT_TRUE(AddLegacyLoginItem(kLoginItemsCurrentUser, "/usr/bin/editor", true));
    for (const int32_t user : {0, 3, -1}) {
        SCOPED_TRACE(user);
        EXPECT_FALSE(AddLegacyLoginItem(user, "/usr/bin/other", true));
        EXPECT_EQ(CountLegacyLoginItems(user), 0);
        EXPECT_EQ(GetLegacyLoginItemInfo(user, kLoginItemPath, 0), std::nullopt);
        EXPECT_FALSE(RemoveLegacyLoginItemAt(user, 0));
    }
    EXPECT_EQ(Paths(), std::vector<std::string>{"/usr/bin/editor"});
    // The refused calls must not even have created the system folder.
    EXPECT_FALSE(fs::exists(fFolder.File("system")));
    // Any user's list is the system folder's.
    ASSERT_TRUE(AddLegacyLoginItem(kLoginItemsAnyUser, "/usr/bin/other", false));
    EXPECT_EQ(Paths(kLoginItemsAnyUser), std::vector<std::string>{"/usr/bin/other"});
    EXPECT_EQ(Paths(), std::vector<std::string>{"/usr/bin/editor"});
}

TEST_F(MemoLoginItem, WithAJobServiceTheLegacyEntriesGoAndTheJobIsEnabled)
{
    SetLoginItemService({&FakeSetEnabled, &FakeJobOnDemand});
    // The entries to put in place and the job state the fake reports, then the expected answer and
    // the expected service calls.
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        std::optional<bool> onDemand;
        bool enabled;
        std::vector<std::string> calls;
    };
    const std::string on = std::string(kMemoIdentifier) + " on";
    // Any reminder entry, old or new, leads to one " on" call and the answer true; two entries
    // still make one call. With no entries the job's state decides, no call is made, and no job
    // counts as not enabled.
    const Case cases[] = {
        {"old place", {kMemoOldPlace}, std::nullopt, true, {on}},
        {"old and new place", {kMemoOldPlace, kMemoNewPlace}, std::nullopt, true, {on}},
        {"new place", {kMemoNewPlace}, std::nullopt, true, {on}},
        {"none, job on demand", {}, true, true, {}},
        {"none, job not on demand", {}, false, false, {}},
        {"none, no job", {}, std::nullopt, false, {}},
    };
    Install(kMemoNewPlace);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left; remove_all accepts a folder that is not there.
        fs::remove_all(Autostart());
        gServiceCalls.clear();
        gJobOnDemand = c.onDemand;
        for (const char* place : c.entries)
            ASSERT_TRUE(AddLegacyLoginItem(kLoginItemsCurrentUser, Place(place), true));
        // Must precede the two checks below, because this call removes the entries and enables the
        // job.
        EXPECT_EQ(IsMemoLoginItemEnabled(), c.enabled);
        EXPECT_EQ(gServiceCalls, c.calls);
        EXPECT_TRUE(Paths().empty());
    }
    gServiceCalls.clear();
    EXPECT_TRUE(EnableMemoLoginItem());
    DisableMemoLoginItem();
    EXPECT_EQ(gServiceCalls, (std::vector<std::string>{on, std::string(kMemoIdentifier) + " off"}));
    // Either no folder or an empty one will do. exists is asked first because is_empty throws on a
    // missing folder.
    EXPECT_FALSE(fs::exists(Autostart()) && !fs::is_empty(Autostart()));
}

} // namespace memo_login_item_test
