// Key aliases: lookups by procedure, the entry's checks, and the list file:
// saved and read back, damaged items dropped with one alert, foreign
// versions skipped silently, an unreadable file kept aside, a failed save
// remembered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIBPDTestSupport.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "TestFiles.h"

namespace CHBCIInternSchluesselAliasList_test {

namespace {

// Checks the alias list mainly by round trips over a temporary file: Entry() builds entries, fList
// saves them, and a second list on the same path reads them, so results come from disk and not
// from memory. WriteRaw() goes round the list to plant items with a chosen version and payload.
// Alerts collect in the fake host and element errors in the error log, so a test can tell a silent
// skip from a reported loss. The fixture sets up the configuration folder, the kernel and the
// element read buffer before a test body runs, and the reader test at the end handles the buffer
// itself.
const CKreditinstitutsCode kBank("10020030");
const CStr255_AC kUser("kunde1");
constexpr int32_t kDE = 280;

CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> Entry(int32_t kind, const char* user = "kunde1",
                                                             const char* identity = nullptr)
{
    // The optional has to outlive the constructor call below, which receives a pointer into it.
    // The block dies when this function returns, so the entry must not depend on that pointer
    // later. Without an identity the constructor gets null.
    std::optional<HBCISecByteBlock> block;
    if (identity != nullptr)
        block.emplace(CStr255_AC(identity));
    return CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment>(new CHBCIInternSchluesselAliasSegment(
        kDE, kBank, CStr255_AC(user), kind, block ? &*block : nullptr));
}

// Writes a list file with items of chosen versions and payloads, through
// the same internal list file the alias list uses.
struct RawItemOwner {
    CFile_AC file;
    std::vector<std::pair<int32_t, std::string>> items; // version, payload
    const CFile_AC& GetFile() const { return file; }
    int32_t GetCount() const { return int32_t(items.size()); }
    void WriteItem(CHBCIInternFileListItem& item, int32_t index)
    {
        // List items are numbered from 1, so index 1 selects items[0]. An index of 0 or one past
        // the end makes at() throw instead of writing a wrong item.
        const auto& [version, payload] = items.at(size_t(index - 1));
        item.SetVersion(version);
        // The length is passed explicitly, so a payload may hold zero bytes or be no valid entry
        // at all.
        item.SetPayload(new HBCISecByteBlock(reinterpret_cast<const unsigned char*>(payload.data()),
                                             uint32_t(payload.size())));
    }
    // Required by the list template, but empty because this owner is used for writing.
    void ReadItem(CHBCIInternFileListItem&) {}
};

// Gives the wire text of an entry as the list file stores it, so WriteRaw() can mix genuine
// payloads with damaged ones.
std::string EntryWire(const CHBCIInternSchluesselAliasSegment& entry)
{
    TempHBCISecByteBlockStream stream(0, 256);
    int32_t last = 0;
    entry.Write(stream, last);
    // The bytes are copied by their size before the stream, which owns the buffer, goes out of
    // scope.
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), size_t(stream.GetSize()));
}

class AliasListTest : public hbcitest::WiredKernelTest {
protected:
    HBCIKernelHooks Hooks() override
    {
        // The host procedure is added to the standard hooks so that alerts reach fHost, where the
        // tests count them.
        HBCIKernelHooks hooks = hbcitest::HooksWithErrorLog();
        hooks.hostProcedure = &FakeHBCIHost::Procedure;
        return hooks;
    }
    void SetUp() override
    {
        // The configuration folder is a setting outside the fixture. Its old value is kept first
        // and put back last in TearDown(), so later tests don't point into a deleted temporary
        // folder.
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        hbcitest::WiredKernelTest::SetUp();
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        // Only the path is set here. No file exists until a test saves or plants one.
        fPath = fData.File("Schluesselverweise");
        fList.SetFilePath(fPath);
    }
    void TearDown() override
    {
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
        hbcitest::WiredKernelTest::TearDown();
        HBCICryptSetConfigurationFolder(fOldFolder);
    }

    void WriteRaw(std::vector<std::pair<int32_t, std::string>> items)
    {
        RawItemOwner owner;
        // The same path as fList, so the next Load() of that list reads exactly these items.
        owner.file.SetPath(fPath);
        owner.items = std::move(items);
        CHBCIInternFileList<RawItemOwner> list(&owner, new CHBCIInternFileListItem(0, 0, nullptr),
                                               kHBCIInternFileRecordKind);
        list.WriteItemList();
    }

    testfiles::TempFolder fConfig;
    testfiles::TempFolder fData;
    std::string fOldFolder;
    std::string fPath;
    CHBCIInternSchluesselAliasList fList;
    bpd_test::HostScope fHost;
};

TEST_F(AliasListTest, FindsEntriesByTheAliasKindOfTheProcedure)
{
    fList.AddAlias(Entry(11).Get());
    fList.AddAlias(Entry(33).Get());
    fList.AddAlias(Entry(0).Get());
    // Lookup goes through the alias kind and not the code itself: 152 maps to kind 11, 42 to 33
    // and 32 to 0.
    EXPECT_EQ(fList.FindAliasForProcedure(kDE, kBank, kUser, 152)->GetAliasKind(), 11);
    EXPECT_EQ(fList.FindAliasForProcedure(kDE, kBank, kUser, 42)->GetAliasKind(), 33);
    // Kind 0 is an ordinary stored kind here and must not be taken for "no alias".
    EXPECT_EQ(fList.FindAliasForProcedure(kDE, kBank, kUser, 32)->GetAliasKind(), 0);
    // Code 1 maps to kind 1, which was not added. The next two lookups fail on the user and on the
    // bank although the kind is present.
    EXPECT_EQ(fList.FindAliasForProcedure(kDE, kBank, kUser, 1), nullptr);
    EXPECT_EQ(fList.FindAliasForProcedure(kDE, kBank, CStr255_AC("other"), 10), nullptr);
    EXPECT_EQ(fList.FindAlias(kDE, CKreditinstitutsCode("1"), kUser, 11), nullptr);
}

TEST_F(AliasListTest, RemovingAnAbsentEntryStillMarksTheListChanged)
{
    const auto entry = Entry(11);
    EXPECT_FALSE(fList.IsChanged());
    fList.RemoveAlias(entry.Get());
    EXPECT_TRUE(fList.IsChanged());
    // The caller's reference is still the single one, so removing an absent entry releases
    // nothing.
    EXPECT_EQ(entry->GetRefCount(), 1);
}

TEST_F(AliasListTest, AnInvalidAliasKindIsReported)
{
    EXPECT_FALSE(Entry(12)->IsValid(false));
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9210));
    // Without clearing, the 9210 from kind 12 would still be in the log and the last check would
    // fail for kind 90.
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(Entry(90)->IsValid(false));
    EXPECT_FALSE(CHBCIElementErrorLog::Contains(9210));
}

TEST_F(AliasListTest, SavedEntriesReadBackWithTheirIdentity)
{
    fList.AddAlias(Entry(11, "kunde1", "/media/stick/keys.rdh").Get());
    fList.AddAlias(Entry(1, "kunde2", "card").Get());
    ASSERT_EQ(fList.Save(), 0);
    EXPECT_FALSE(fList.IsChanged());
    struct stat info {};
    ASSERT_EQ(::stat(fPath.c_str(), &info), 0);
    // The mask strips the file type bits. The saved file must be readable and writable by its
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    CHBCIInternSchluesselAliasList loaded;
    loaded.SetFilePath(fPath);
    ASSERT_EQ(loaded.Load(), 0);
    EXPECT_FALSE(loaded.IsChanged());
    ASSERT_EQ(loaded.GetCount(), 2);
    // Code 10 also maps to kind 11, so the entry of kunde1 is found. The one of kunde2 differs in
    // user and kind.
    const CHBCIInternSchluesselAliasSegment* keyFile = loaded.FindAliasForProcedure(kDE, kBank, kUser, 10);
    ASSERT_NE(keyFile, nullptr);
    ASSERT_NE(keyFile->GetIdentity(), nullptr);
    EXPECT_EQ(keyFile->GetIdentity()->AsStr255(HBCITrim::kNone).View(), "/media/stick/keys.rdh");
    EXPECT_TRUE(fHost.host.alerts.empty());
}

TEST_F(AliasListTest, AForeignVersionIsSkippedSilently)
{
    // The first payload could not be parsed as an entry. Loading still returns 0, which shows that
    // the version is judged before the payload.
    WriteRaw({{2, "anything"}, {1, EntryWire(*Entry(11))}});
    ASSERT_EQ(fList.Load(), 0);
    EXPECT_EQ(fList.GetCount(), 1);
    EXPECT_TRUE(fHost.host.alerts.empty());
    EXPECT_FALSE(fList.IsChanged());
}

TEST_F(AliasListTest, BadItemsAreDroppedWithOneAlertAndTheListIsRewritten)
{
    // Three of the four items are bad in different ways: a foreign segment name, unreadable
    // content, and a well-formed entry of the invalid kind 12. The one of kind 11 remains.
    WriteRaw({{1, "HXXXX:1:1+280:1+u+11'"}, {1, EntryWire(*Entry(11))}, {1, "ISAS:1:1+garbage"},
              {1, EntryWire(*Entry(12))}});
    // Load() reports an error although the good entry was kept, so a non-zero result does not mean
    // an empty list.
    EXPECT_NE(fList.Load(), 0);
    EXPECT_EQ(fList.GetCount(), 1);
    EXPECT_EQ(fHost.host.alerts.size(), 1u);
    EXPECT_TRUE(fList.IsChanged());
    ASSERT_EQ(fList.Save(), 0);

    CHBCIInternSchluesselAliasList reread;
    reread.SetFilePath(fPath);
    EXPECT_EQ(reread.Load(), 0);
    EXPECT_EQ(reread.GetCount(), 1);
    // Still the one alert from the first load: the rewritten file holds no bad item any more.
    EXPECT_EQ(fHost.host.alerts.size(), 1u);
}

TEST_F(AliasListTest, AnUnreadableFileIsKeptAsideAndNotOverwritten)
{
    const testfiles::Bytes garbage{'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 's', 't', 0, 1, 2};
    testfiles::WriteFile(fPath, garbage);
    EXPECT_NE(fList.Load(), 0);
    EXPECT_EQ(fHost.host.alerts.size(), 1u);
    EXPECT_TRUE(fList.IsChanged());
    const std::string aside = fList.GetSetAsidePath();
    ASSERT_FALSE(aside.empty());
    // The damaged file stays in its own folder under another name, which frees the original path
    // for the next save.
    EXPECT_EQ(std::filesystem::path(aside).parent_path(), std::filesystem::path(fPath).parent_path());

    fList.AddAlias(Entry(11).Get());
    ASSERT_EQ(fList.Save(), 0);
    EXPECT_EQ(testfiles::ReadFile(aside), garbage);
    CHBCIInternSchluesselAliasList reread;
    reread.SetFilePath(fPath);
    EXPECT_EQ(reread.Load(), 0);
    EXPECT_EQ(reread.GetCount(), 1);

    // A second unreadable file gets a name of its own.
    testfiles::WriteFile(fPath, garbage);
    EXPECT_NE(reread.Load(), 0);
    EXPECT_NE(reread.GetSetAsidePath(), aside);
    // The second failure must not replace the copy kept from the first one.
    EXPECT_EQ(testfiles::ReadFile(aside), garbage);
}

TEST_F(AliasListTest, AFailedSaveIsAlertedAndKeepsTheChangedFlag)
{
    // The parent folder does not exist, so the file cannot be created.
    fList.SetFilePath(fData.File("missing-folder/Schluesselverweise"));
    fList.AddAlias(Entry(11).Get());
    EXPECT_NE(fList.Save(), 0);
    EXPECT_EQ(fHost.host.alerts.size(), 1u);
    EXPECT_TRUE(fList.IsChanged());
    // The entry is still in memory and the flag still set, so saving again to a usable path
    // succeeds and only then clears the flag.
    fList.SetFilePath(fPath);
    EXPECT_EQ(fList.Save(), 0);
    EXPECT_FALSE(fList.IsChanged());
}

TEST(AliasEntryReader, RefusesWhatIsNotOneWholeEntry)
{
    AllocateElementReadBuffer(kElementReadBufferCapacity);
    // In order: nothing, a bare name, bytes after the terminator, the invalid kind 7, a foreign
    // segment name, and a binary element announcing 99 bytes where far fewer follow.
    const std::vector<std::string> bad = {"", "ISAS", "ISAS:1:1+280:10020030+kunde1+11'trailing",
                                          "ISAS:1:1+280:10020030+kunde1+7'", "ISCHS:1:1+280+u+11'",
                                          "ISAS:1:1+280:10020030+kunde1+11+@99@x'"};
    for (const std::string& text : bad) {
        const HBCISecByteBlock payload(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()));
        // The delete matters only if reading wrongly succeeds: the entry is then freed and the
        // missing exception reported with its text.
        EXPECT_THROW(delete ReadSchluesselAliasEntry(payload), CException_AC) << text;
    }
    // The binary element announces 3 bytes and "abc" supplies them, hence the identity size of 3
    // below.
    const std::string good = "ISAS:1:1+280:10020030+kunde1+11+@3@abc'";
    const HBCISecByteBlock payload(reinterpret_cast<const unsigned char*>(good.data()), uint32_t(good.size()));
    CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(ReadSchluesselAliasEntry(payload));
    EXPECT_EQ(entry->GetAliasKind(), 11);
    EXPECT_EQ(entry->GetIdentity()->size(), 3u);
    CHBCIElementErrorLog::Clear();
    FreeElementReadBuffer();
}

} // namespace

}  // namespace CHBCIInternSchluesselAliasList_test
