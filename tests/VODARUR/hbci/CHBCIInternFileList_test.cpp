// The encrypted record files of the kernel's stores: exact layout, key
// choice, decryption by an independent tool, failure codes of damaged files,
// and that no failed or interrupted save ever damages the stored file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CHBCIInternFileList.h"
#include "CryptoTestTools.h"
#include "FileStepTestTools.h"
#include "HBCICryptEntries.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "UHBCICryptCommon.h"

namespace CHBCIInternFileList_test {

using cryptotest::Bytes;
using cryptotest::ReadFile;
using cryptotest::TempFolder;
using cryptotest::ToHex;
using cryptotest::WriteFile;

namespace {

// Version put on each item that is written. ReadItem drops items with another version, and FileOf
// spells it into the expected record heads.
constexpr int32_t kStoreVersion = 200;
// A code of the test's own, so that a failed save can be traced back to WriteItem and not to the
// list or the file layer.
constexpr int32_t kOwnerFailure = 777;

Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A store as the kernel's owners are: a file, a list of elements (here raw
// byte strings) and the conversion into items and back.
class TestStore {
public:
    explicit TestStore(const std::string& path) : fFile(path) {}

    const CFile_AC& GetFile() const { return fFile; }
    int32_t GetCount() const { return static_cast<int32_t>(fRecords.size()); }

    // Called with a 1-based index: index 1 takes fRecords[0]. An index outside 1 to GetCount()
    // throws before the vector is touched.
    void WriteItem(CHBCIInternFileListItem& item, int32_t index)
    {
        if (index < 1 || index > GetCount())
            ThrowACMemFullError();
        // Index 0 was turned away above, so the default fFailingIndex of 0 never matches and no
        // record fails.
        if (fFailingIndex == index)
            ThrowACError(kOwnerFailure);
        const Bytes& record = fRecords[static_cast<size_t>(index - 1)];
        item.SetVersion(kStoreVersion);
        // The block is allocated here and nothing in this class deletes it; the item has to take
        // it over.
        item.SetPayload(new HBCISecByteBlock(record.data(), static_cast<uint32_t>(record.size())));
    }

    // An item of another version is passed over without an error. A missing payload is stored as
    // an empty byte string, so it still counts as a received record.
    void ReadItem(CHBCIInternFileListItem& item)
    {
        if (item.GetVersion() != kStoreVersion)
            return;
        const HBCISecByteBlock* payload = item.GetPayload();
        fReceived.push_back(payload ? Bytes(payload->begin(), payload->end()) : Bytes());
    }

    // The list is built anew for each save and gets its elements back from this object through
    // WriteItem. An exception from there or from the file layer passes through to the caller.
    void Save()
    {
        CHBCIInternFileList<TestStore> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                            kHBCIInternFileRecordKind);
        list.WriteItemList();
    }
    // What the file holds, in file order.
    std::vector<Bytes> Load()
    {
        // Cleared before the read starts, so after a failed load fReceived shows just what that
        // load handed over. The damage tests rely on this.
        fReceived.clear();
        CHBCIInternFileList<TestStore> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                            kHBCIInternFileRecordKind);
        list.ReadItemList();
        // ReadItem receives the last record first. A file with a, b, c leaves c, b, a in
        // fReceived, and the reversed copy is a, b, c again, comparable with fRecords.
        return {fReceived.rbegin(), fReceived.rend()};
    }
    // The failure code of a load; 0 when it succeeded.
    int32_t LoadError()
    {
        // Turns just CException_AC into a code; an exception of another type escapes and fails the
        // test.
        try {
            Load();
        } catch (const CException_AC& e) {
            return e.GetError();
        }
        return 0;
    }

    // What Save writes, in file order. Load leaves it alone, so tests can compare the two.
    std::vector<Bytes> fRecords;
    // Payloads in the order in which ReadItem was called, which is the reverse of the file order.
    std::vector<Bytes> fReceived;
    // 1-based index of the record whose WriteItem throws kOwnerFailure; 0 means none.
    int32_t fFailingIndex = 0;

private:
    CFile_AC fFile;
};

// Checks at compile time that the test store offers what the list template asks of an owner, so a
// mismatch shows here and not deep inside the template.
static_assert(HBCIInternFileOwner<TestStore>);

// One record as it lies in a file.
struct StoredRecord {
    // 10001 plus the plaintext length modulo 99, hence 10001 to 10099. The last two digits are the
    // key index.
    int32_t kind = 0;
    int32_t version = 0;
    Bytes cipher;
};

// A reader written from the file layout alone, independent of the element
// classes; it fails the test on anything it does not expect.
std::vector<StoredRecord> SplitFile(const Bytes& file)
{
    std::vector<StoredRecord> records;
    size_t at = 0;
    // Reads digits up to the given end character and steps over it, moving the shared position. On
    // "10006+200+" the first call gives 10006 and leaves the position on the 2. A field without
    // digits makes stoi throw, which also fails the test.
    auto number = [&](char end) {
        const size_t start = at;
        while (at < file.size() && file[at] != static_cast<unsigned char>(end))
            ++at;
        EXPECT_LT(at, file.size());
        const std::string digits(file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(at));
        ++at;
        return std::stoi(digits);
    };
    // A quote counts as the end just here and after a complete record. Quotes inside the
    // ciphertext are never looked at, because those bytes are skipped by their length.
    while (at < file.size() && file[at] != '\'') {
        StoredRecord record;
        record.kind = number('+');
        record.version = number('+');
        EXPECT_EQ(file[at], '@');
        ++at;
        // The opening @ has been consumed, so this reads the digits up to the closing @ and leaves
        // the position on the first cipher byte.
        const int length = number('@');
        record.cipher.assign(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + size_t(length)));
        at += size_t(length);
        records.push_back(record);
        if (file[at] == '\'')
            break;
        EXPECT_EQ(file[at], '+');
        EXPECT_EQ(file[at + 1], '+');
        at += 2;
    }
    // The position rests on the closing quote, which must be the very last byte of the file.
    EXPECT_EQ(at + 1, file.size());
    EXPECT_EQ(file.back(), '\'');
    return records;
}

// Derives the 16-byte two-key triple DES key for an index from the key material in force at the
// time of the call. After a change of the configuration folder the same index can therefore give
// another key.
HBCISecByteBlock KeyOfIndex(int32_t index)
{
    const HBCISecByteBlock material = HBCICryptGetKeyMaterial();
    HBCISecByteBlock key(16u);
    EXPECT_EQ(HBCICryptDeriveKey(material.data(), int32_t(material.size()), uint32_t(index), key.data()), 0);
    return key;
}

// Gives the ciphertext expected for a record of this kind. The remainder by 100 yields the key
// index: 10099 uses key 99, 10001 uses key 1.
Bytes Encrypted(const Bytes& plain, int32_t kind)
{
    const HBCISecByteBlock key = KeyOfIndex(kind % 100);
    // EncryptDESEDE2 returns a block that the caller must free, hence the unique_ptr around it.
    const std::unique_ptr<HBCISecByteBlock> cipher(EncryptDESEDE2(plain.data(), uint32_t(plain.size()), key));
    return Bytes(cipher->begin(), cipher->end());
}

// Builds the expected file byte by byte without the list class, so a layout error there cannot
// hide on both sides of a comparison. It does share the key derivation and the encryption with the
// kernel; the OpenSSL test covers the encryption separately.
Bytes FileOf(const std::vector<Bytes>& plains)
{
    Bytes file;
    for (size_t i = 0; i < plains.size(); ++i) {
        // A payload of 5 bytes gives 10006, 98 bytes give 10099, and 99 bytes wrap round to 10001.
        const int32_t kind = 10001 + int32_t(plains[i].size() % 99);
        const Bytes cipher = Encrypted(plains[i], kind);
        // The length between the @ signs is that of the ciphertext, padding included. The 5 bytes
        // of "first" become one block of 8, so the head reads 10006+200+@8@.
        const std::string head =
            std::to_string(kind) + "+" + std::to_string(kStoreVersion) + "+@" + std::to_string(cipher.size()) + "@";
        file.insert(file.end(), head.begin(), head.end());
        file.insert(file.end(), cipher.begin(), cipher.end());
        // Two plus signs stand between records, not after the last one, which is followed by the
        // quote.
        if (i + 1 < plains.size()) {
            file.push_back('+');
            file.push_back('+');
        }
    }
    // No records means a file of zero bytes, without even the closing quote.
    if (!plains.empty())
        file.push_back('\'');
    return file;
}

// Returns a set, so a test can demand the exact content of the folder, whatever order the
// directory is read in. A forgotten scratch file shows up at once.
std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class InternFileListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old folder must be remembered before it is replaced, since TearDown puts it back for
        // the tests that follow in this process.
        fOldFolder = HBCICryptGetConfigurationFolder();
        // A folder inside the test's own temporary directory keeps the key material apart from
        // that of any real installation.
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIElementErrorLog::Clear();
        fPath = fData.File("store.dat");
    }
    void TearDown() override
    {
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
        // A test may already have reset the wiring, as the key material test does; resetting an
        // empty optional does nothing.
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
    }

    TempFolder fConfig;
    TempFolder fData;
    std::string fPath;
    std::string fOldFolder;
    // An optional, so that a test can end the wiring early and look at the store without ready
    // cryptography.
    std::optional<hbcitest::KernelWiringScope> fWiring;
};

TEST_F(InternFileListTest, RoundTripHasTheExactLayoutAndComesBackLastFirst)
{
    TestStore store(fPath);
    // The lengths sit on the edges: 98 takes the last kind, 10099, 99 wraps to 10001, and 1000 is
    // a multiple of 8, so its padding is a whole extra block. The zero bytes of that record must
    // also not be mistaken for padding.
    store.fRecords = {BytesOf("first"), Bytes(98, 'b'), Bytes(99, 'c'), BytesOf("x"), Bytes(1000, 0)};
    store.Save();

    const Bytes file = ReadFile(fPath);
    EXPECT_EQ(ToHex(file), ToHex(FileOf(store.fRecords)));

    TestStore reader(fPath);
    // Uses the list directly instead of Load, which would turn the order round again and hide that
    // the last record arrives first.
    CHBCIInternFileList<TestStore> list(&reader, new CHBCIInternFileListItem(0, 0, nullptr),
                                        kHBCIInternFileRecordKind);
    list.ReadItemList();
    ASSERT_EQ(reader.fReceived.size(), 5u);
    EXPECT_EQ(reader.fReceived.front(), Bytes(1000, 0));
    EXPECT_EQ(reader.fReceived.back(), BytesOf("first"));
    // The list has handed its items to the owner and keeps none of them after reading.
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
}

TEST_F(InternFileListTest, KeyIndexFollowsThePayloadLength)
{
    // Both sides of each wrap: 98 % 99 = 98 gives 10099 and 99 % 99 = 0 gives 10001; 197 and 198
    // repeat this one round later.
    const struct {
        int32_t length;
        int32_t kind;
    } cases[] = {{1, 10002}, {48, 10049}, {98, 10099}, {99, 10001}, {100, 10002}, {197, 10099}, {198, 10001}};
    TestStore store(fPath);
    for (const auto& c : cases) {
        EXPECT_EQ(HBCIInternFileRecordKindForLength(c.length), c.kind) << c.length;
        store.fRecords.push_back(Bytes(size_t(c.length), 'k'));
    }
    store.fRecords.push_back(Bytes(98, 'z')); // same length, same key as the third
    store.Save();

    const std::vector<StoredRecord> records = SplitFile(ReadFile(fPath));
    ASSERT_EQ(records.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(records[i].kind, cases[i].kind) << cases[i].length;
        EXPECT_EQ(records[i].version, kStoreVersion);
    }
    EXPECT_EQ(records.back().kind, 10099);
}

TEST_F(InternFileListTest, EveryPayloadDecryptsWithOpenSSL)
{
    SKIP_WITHOUT_OPENSSL();
    TestStore store(fPath);
    // Lengths 11, 8, 99 and 15 give paddings of 5, 8, 5 and 1 bytes, so both the shortest and the
    // longest padding occur. The plus signs and the quote show that separators in the plaintext do
    // no harm.
    store.fRecords = {BytesOf("Kontoauszug"), Bytes(8, 'e'), Bytes(99, '+'), BytesOf("end with quote'")};
    store.Save();

    const std::vector<StoredRecord> records = SplitFile(ReadFile(fPath));
    ASSERT_EQ(records.size(), store.fRecords.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string cipherPath = fData.File("cipher.bin");
        WriteFile(cipherPath, records[i].cipher);
        // The padding is zeros and a final count byte, which openssl does not
        // know: decrypt without padding and check it here.
        const std::string plain = cryptotest::Output("openssl enc -d -des-ede-cbc -nopad -K " +
                                                     ToHex(KeyOfIndex(records[i].kind - 10000)) +
                                                     " -iv 0000000000000000 -in " + cipherPath);
        const Bytes& expected = store.fRecords[i];
        // Between 1 and 8, never 0: a plaintext of 8 bytes gets a further block of 8, so the final
        // count byte is always there to read.
        const size_t pad = 8 - expected.size() % 8;
        ASSERT_EQ(plain.size(), expected.size() + pad) << i;
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + std::ptrdiff_t(expected.size())), expected) << i;
        // Stops one short of the end, because the last byte is the count and not a zero. With a
        // padding of 1 the loop does not run at all.
        for (size_t p = expected.size(); p + 1 < plain.size(); ++p)
            EXPECT_EQ(plain[p], 0) << i;
        EXPECT_EQ(static_cast<unsigned char>(plain.back()), pad) << i;
    }
}

TEST_F(InternFileListTest, KeyMaterialIsThePerInstallationSetting)
{
    // Saves the same record under two configuration folders. Payload length, kind and file size
    // stay the same, so a difference between the files has to come from the key.
    TestStore store(fPath);
    store.fRecords = {Bytes(40, 's')};
    store.Save();
    const Bytes first = ReadFile(fPath);

    TempFolder otherInstallation;
    HBCICryptSetConfigurationFolder(otherInstallation.File("kernel"));
    store.Save();
    const Bytes second = ReadFile(fPath);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(ToHex(first), ToHex(second));

    // From here on the cryptography is no longer ready. Loading and saving must both report this,
    // and the failed save must leave the second file as it was.
    fWiring.reset();
    EXPECT_EQ(store.LoadError(), ACErr::kNotStarted);
    try {
        store.Save();
        ADD_FAILURE() << "saved without a ready cryptography";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), ACErr::kNotStarted);
    }
    EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(second));
}

TEST_F(InternFileListTest, LastPayloadByteThatIsASeparatorIsKept)
{
    for (const char last : {'+', ':', '\'', '?', '@'}) {
        TestStore store(fPath);
        store.fRecords = {BytesOf("a"), BytesOf(std::string("payload") + last)};
        // The ciphertext is what lies on disk; find plaintexts whose last
        // cipher byte is the separator, so the protection is exercised.
        for (int salt = 0; salt < 4096; ++salt) {
            // Every salt gives another plaintext and so practically another last cipher byte.
            // About one in 256 matches the wanted separator, so 4096 tries are ample.
            Bytes candidate = BytesOf("p" + std::to_string(salt));
            if (Encrypted(candidate, 10001 + int32_t(candidate.size() % 99)).back() == static_cast<unsigned char>(last)) {
                store.fRecords.push_back(candidate);
                break;
            }
        }
        // Two fixed records plus the one found. If the search came up empty, the test stops here
        // instead of passing without having tried the case.
        ASSERT_EQ(store.fRecords.size(), 3u) << last;
        store.Save();
        const Bytes file = ReadFile(fPath);
        ASSERT_GE(file.size(), 2u);
        // The byte before the closing quote is the last cipher byte. For the quote itself the file
        // ends in two quotes, of which just the second is the end mark.
        EXPECT_EQ(file[file.size() - 2], static_cast<unsigned char>(last));
        EXPECT_EQ(file.back(), '\'');
        EXPECT_EQ(store.Load(), store.fRecords) << last;
    }
}

TEST_F(InternFileListTest, EmptyAndMissingFilesAreEmptyStores)
{
    TestStore store(fPath);
    // A missing file loads as an empty store, and loading must not create it.
    EXPECT_TRUE(store.Load().empty());
    EXPECT_FALSE(std::filesystem::exists(fPath));

    store.fRecords = {BytesOf("one")};
    store.Save();
    // Saving no records over a filled store must empty the file, not leave the old record or
    // remove the file.
    store.fRecords.clear();
    store.Save();
    EXPECT_EQ(std::filesystem::file_size(fPath), 0u);
    EXPECT_TRUE(store.Load().empty());
    EXPECT_EQ(FolderEntries(fData.Path()), std::set<std::string>{"store.dat"});
}

TEST_F(InternFileListTest, StoreFilesGetMode0600)
{
    // The file exists beforehand with wider rights, so the save has to narrow them; testing a new
    // file alone would not show that.
    WriteFile(fPath, BytesOf(""));
    ASSERT_EQ(::chmod(fPath.c_str(), 0644), 0);
    TestStore store(fPath);
    store.fRecords = {BytesOf("secret")};
    store.Save();
    struct stat info{};
    ASSERT_EQ(::stat(fPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InternFileListTest, RecordThatCannotBeWrittenFailsTheWholeSaveAndKeepsTheOldFile)
{
    TestStore store(fPath);
    store.fRecords = {BytesOf("old 1"), BytesOf("old 2")};
    store.Save();
    const Bytes old = ReadFile(fPath);

    // The first record is good in both cases, so the save fails after it has already dealt with a
    // record. A failingIndex of 0 switches the owner's failure off, leaving the empty payload as
    // the sole cause.
    const struct {
        const char* what;
        int failingIndex;
        Bytes secondRecord;
        int32_t code;
    } cases[] = {
        {"owner fails", 2, BytesOf("new 2"), kOwnerFailure},
        {"empty payload", 0, Bytes(), kHBCIInternFileDamaged},
    };
    for (const auto& c : cases) {
        store.fRecords = {BytesOf("new 1"), c.secondRecord, BytesOf("new 3")};
        store.fFailingIndex = c.failingIndex;
        try {
            store.Save();
            ADD_FAILURE() << c.what << ": saved";
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), c.code) << c.what;
        }
        EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(old)) << c.what;
        // The failed save must also clear away its scratch file.
        EXPECT_EQ(FolderEntries(fData.Path()), std::set<std::string>{"store.dat"}) << c.what;
    }
}

TEST_F(InternFileListTest, OwnerFailureWhileReadingPassesOn)
{
    TestStore store(fPath);
    store.fRecords = {BytesOf("a"), BytesOf("b")};
    store.Save();
    // ReadItem is not virtual; this one hides the inherited one. It is reached because the list
    // below is instantiated for FailingStore itself, not for TestStore.
    struct FailingStore : TestStore {
        using TestStore::TestStore;
        void ReadItem(CHBCIInternFileListItem&) { ThrowACError(ACErr::kEndOfData); }
    } failing(fPath);
    CHBCIInternFileList<FailingStore> list(&failing, new CHBCIInternFileListItem(0, 0, nullptr),
                                           kHBCIInternFileRecordKind);
    try {
        list.ReadItemList();
        ADD_FAILURE() << "the owner's failure was lost";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), ACErr::kEndOfData);
    }
}

TEST_F(InternFileListTest, EveryTruncationFailsWithEndOfDataAndHandsOverNothing)
{
    TestStore store(fPath);
    store.fRecords = {BytesOf("alpha"), Bytes(20, 'b'), BytesOf("gamma")};
    store.Save();
    const Bytes whole = ReadFile(fPath);
    // Starts at 1, since a file of length 0 is a valid empty store. The longest cut lacks nothing
    // but the closing quote and must still fail.
    for (size_t length = 1; length < whole.size(); ++length) {
        WriteFile(fPath, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
        EXPECT_EQ(store.LoadError(), ACErr::kEndOfData) << length;
        // Even where the first records are complete, none may reach the owner: the file has to be
        // read to its end before the first ReadItem.
        EXPECT_TRUE(store.fReceived.empty()) << length;
    }
}

TEST_F(InternFileListTest, DamagedFilesFailWithTheirCodes)
{
    TestStore store(fPath);
    store.fRecords = {BytesOf("alpha"), BytesOf("beta")};
    store.Save();
    const Bytes whole = ReadFile(fPath);
    ASSERT_EQ(SplitFile(whole).size(), 2u);

    // Malformed records fail before anything is decrypted, so fixed bytes
    // stand in for ciphertext and the outcome does not depend on the key.
    const std::string cipher = "ABCDEFGH";
    // A well-formed second record with the end mark. With it behind the damaged one, the expected
    // code comes from the damage and not from the file running out.
    const std::string second = "++10002+200+@8@IJKLMNOP'";
    // A code of 0 means the file loads, as a lone quote does, with no records. The length
    // 2147483647 is the largest int32_t, so adding to it in that type would overflow; it must
    // simply count as more data than there is.
    const struct {
        const char* what;
        std::string file;
        int32_t code;
    } cases[] = {
        {"bytes after the end", std::string(whole.begin(), whole.end()) + "x", kHBCIInternFileDamaged},
        {"second end", std::string(whole.begin(), whole.end()) + "'", kHBCIInternFileDamaged},
        {"letter in the kind", "1000x+200+@8@" + cipher + second, kHBCIInternFileDamaged},
        {"kind too long", "1234567890+200+@8@" + cipher + second, kHBCIInternFileDamaged},
        {"missing version", "10009++@8@" + cipher + second, kHBCIInternFileDamaged},
        {"surplus element", "10009+200+@8@" + cipher + "+7" + second, kHBCIInternFileDamaged},
        {"binary without length", "10009+200+@@" + cipher + second, kHBCIInternFileDamaged},
        {"no binary mark", "10009+200+" + cipher + second, kHBCIInternFileDamaged},
        {"no payload", "10009+200" + second, kHBCIInternFileDamaged},
        {"only an end", "'", 0},
        {"a lone separator", "+", ACErr::kEndOfData},
        {"no end", "10009+200+@8@" + cipher + "++", ACErr::kEndOfData},
        {"cipher not a whole block", "10009+200+@7@ABCDEFG'", HBCICryptErr::kInvalidDataFormat},
        {"length beyond the file", "10009+200+@2147483647@" + cipher + "'", ACErr::kEndOfData},
    };
    for (const auto& c : cases) {
        WriteFile(fPath, BytesOf(c.file));
        EXPECT_EQ(store.LoadError(), c.code) << c.what;
        EXPECT_TRUE(store.fReceived.empty()) << c.what;
    }
    // The same store object loads the intact file again, so the failed loads have left nothing
    // behind that disturbs a later one.
    WriteFile(fPath, whole);
    EXPECT_EQ(store.Load(), store.fRecords);
}

// Two stores whose files span several pieces of the write path, so that a
// stop between pieces would show as a mix.
struct TwoStores {
    std::vector<Bytes> a, b;
    TwoStores()
    {
        // A has 40 short records and B has 400 of 150 to 186 bytes, over 60000 bytes in all. The
        // two differ in count and content, so a loaded store can be told apart at once.
        for (int i = 0; i < 40; ++i)
            a.push_back(BytesOf("A record " + std::to_string(i)));
        for (int i = 0; i < 400; ++i)
            b.push_back(Bytes(size_t(150 + i % 37), static_cast<unsigned char>('a' + i % 26)));
    }
};

// Saves store A, then answers the number of steps of the write path that a
// save of B over it takes; A is in the file again afterwards.
int SaveAAndCountStepsOfB(TestStore& store, const TwoStores& stores)
{
    int steps = 0;
    {
        // The counter lives just in this block, so the save that puts A back is neither counted
        // nor intercepted.
        filetest::StepStopper counter(store.GetFile().GetPath());
        store.fRecords = stores.b;
        store.Save();
        steps = counter.Count();
    }
    store.fRecords = stores.a;
    store.Save();
    return steps;
}

// A child process saves store B over store A and kills itself at the k-th
// step of the write path, for every k: the file must then hold exactly A
// (before the rename) or exactly B (after it).
TEST_F(InternFileListTest, KilledWriterNeverLeavesADamagedStore)
{
    TestStore store(fPath);
    const TwoStores stores;
    const int steps = SaveAAndCountStepsOfB(store, stores);
    ASSERT_GE(steps, 6) << "the store should take several pieces";

    int sawA = 0, sawB = 0;
    for (int k = 1; k <= steps; ++k) {
        // The lambda changes fRecords in the child's memory alone; the parent sees nothing of the
        // save but the file.
        ASSERT_TRUE(filetest::KilledAtStep(fPath, k, [&] {
            store.fRecords = stores.b;
            store.Save();
        }));

        const std::vector<Bytes> loaded = store.Load();
        if (loaded == stores.a)
            ++sawA;
        else if (loaded == stores.b)
            ++sawB;
        else
            FAIL() << "step " << k << ": the store holds " << loaded.size() << " records";
        // Only the last step (the folder flush) comes after the rename.
        EXPECT_EQ(loaded == stores.b, k == steps) << "step " << k;
        // The mode is checked after every kill, since the new file must have its narrow rights by
        // the time it takes the store's name.
        struct stat info{};
        ASSERT_EQ(::stat(fPath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A killed writer leaves at most its scratch file, which the next save reuses.
        const std::set<std::string> entries = FolderEntries(fData.Path());
        EXPECT_TRUE(entries == std::set<std::string>{"store.dat"} ||
                    entries == (std::set<std::string>{"store.dat", "store.dat.new"}));
        // Put A back so the next kill can be seen.
        store.fRecords = stores.a;
        store.Save();
        EXPECT_EQ(FolderEntries(fData.Path()), std::set<std::string>{"store.dat"});
    }
    // Each kill but the last finds A, and the last finds B. With 8 steps that would be 7 and 1.
    EXPECT_EQ(sawA, steps - 1);
    EXPECT_EQ(sawB, 1);
}

// A save whose k-th write, flush or rename fails, for every k, fails with
// that code and keeps the old store; only a failed folder flush, after the
// rename, is not reported.
TEST_F(InternFileListTest, SaveFailingAtAnyStepKeepsTheOldStoreWhole)
{
    TestStore store(fPath);
    const TwoStores stores;
    const int steps = SaveAAndCountStepsOfB(store, stores);
    for (int k = 1; k <= steps; ++k) {
        bool placed = false;
        {
            // Lets step k fail with EIO while the process lives on, so unlike after a kill, the
            // save itself can clean up.
            filetest::StepStopper stopper(fPath, k, filetest::StepStopper::Action::kFail, EIO);
            store.fRecords = stores.b;
            int32_t code = 0;
            try {
                store.Save();
            } catch (const CException_AC& e) {
                code = e.GetError();
            }
            ASSERT_TRUE(stopper.Stopped());
            // Asked while the stopper still exists; the result is needed after the block, where
            // loading runs without it.
            placed = filetest::NewFileIsInPlace(stopper.StoppedStep());
            EXPECT_EQ(code, placed ? 0 : MapErrnoToError(EIO)) << "step " << k;
        }
        // Once the new file is in place the save counts as done and B must load; after a failure
        // at an earlier step it must be A.
        EXPECT_EQ(store.Load(), placed ? stores.b : stores.a) << "step " << k;
        EXPECT_EQ(FolderEntries(fData.Path()), std::set<std::string>{"store.dat"}) << "step " << k;
        store.fRecords = stores.a;
        store.Save();
    }
}

// A disk that fills up during the save (simulated by a file-size limit in a
// child process) fails the save with the system's code and keeps the store.
TEST_F(InternFileListTest, FullDiskKeepsTheOldStore)
{
    TestStore store(fPath);
    store.fRecords = {BytesOf("small old store")};
    store.Save();
    const Bytes old = ReadFile(fPath);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // SIGXFSZ would kill the child at the limit. With the signal ignored, the write fails with
    // EFBIG and the save can report it. The limit is set in the child because it holds for a whole
    // process.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 100 records of 200 bytes are at least 20000 bytes, well beyond the limit of 4096.
        store.fRecords.assign(100, Bytes(200, 'x'));
        // Exit code 0 stands for the expected failure, 1 for another code and 2 for a save that
        // went through. _exit skips the destructors, so the child does not remove the temporary
        // folders the parent still uses.
        try {
            store.Save();
        } catch (const CException_AC& e) {
            ::_exit(e.GetError() == MapErrnoToError(EFBIG) ? 0 : 1);
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ToHex(ReadFile(fPath)), ToHex(old));
    EXPECT_EQ(FolderEntries(fData.Path()), std::set<std::string>{"store.dat"});
    // The parent's fRecords still holds the small store, as the child changed just its own copy.
    EXPECT_EQ(store.Load(), store.fRecords);
}

TEST_F(InternFileListTest, ScratchFileLeftByACrashIsReused)
{
    // 5000 bytes are far more than the 22 of the new store, so a scratch file that was not cut
    // down would leave a tail behind the closing quote, and the load would fail.
    WriteFile(fPath + ".new", Bytes(5000, 'j'));
    // The wide rights of the leftover must not pass to the store through the rename.
    ASSERT_EQ(::chmod((fPath + ".new").c_str(), 0644), 0);
    TestStore store(fPath);
    store.fRecords = {BytesOf("fresh")};
    store.Save();
    EXPECT_EQ(FolderEntries(fData.Path()), std::set<std::string>{"store.dat"});
    EXPECT_EQ(store.Load(), store.fRecords);
    struct stat info{};
    ASSERT_EQ(::stat(fPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Two processes saving the same store at once: every result is one whole
// version, never a mix.
TEST_F(InternFileListTest, ConcurrentWritersNeverMixTheirStores)
{
    // Equal counts but different lengths and letters, so a single foreign record makes the loaded
    // list unequal to both.
    std::vector<Bytes> mine, theirs;
    for (int i = 0; i < 150; ++i) {
        mine.push_back(Bytes(60, 'm'));
        theirs.push_back(Bytes(70, 't'));
    }
    TestStore store(fPath);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        store.fRecords = theirs;
        try {
            for (int i = 0; i < 30; ++i)
                store.Save();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    // Set after the fork, so each process has its own records and shares nothing with the other
    // but the files.
    store.fRecords = mine;
    for (int i = 0; i < 30; ++i) {
        store.Save();
        // Either version is right here, because the other process may have saved between this save
        // and the load.
        const std::vector<Bytes> loaded = store.Load();
        EXPECT_TRUE(loaded == mine || loaded == theirs) << i;
    }
    // Waits for the child before the last check, so that no save is still running and a scratch
    // file in the folder would be a real leftover.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<Bytes> loaded = store.Load();
    EXPECT_TRUE(loaded == mine || loaded == theirs);
    EXPECT_EQ(FolderEntries(fData.Path()), std::set<std::string>{"store.dat"});
}

TEST_F(InternFileListTest, SaveIntoAMissingFolderFailsWithItsCode)
{
    // Just a nonzero code is asked for; the test does not fix which one.
    TestStore store(fData.File("no such folder/store.dat"));
    store.fRecords = {BytesOf("x")};
    try {
        store.Save();
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const CException_AC& e) {
        EXPECT_NE(e.GetError(), 0);
    }
}

} // namespace

}  // namespace CHBCIInternFileList_test
