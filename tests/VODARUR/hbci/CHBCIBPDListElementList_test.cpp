// The bank parameter data store: lookups, replacement from an init answer,
// and saving and loading its encrypted file without ever losing stored
// records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDTestSupport.h"
#include "CHBCIInternFileList.h"
#include "CryptoTestTools.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

namespace CHBCIBPDListElementList_test {

using namespace bpd_test;
using cryptotest::TempFolder;

namespace {

// Fills bank parameter stores by hand, from wire text or from a simulated bank answer, then checks
// lookups, replacement and what survives a trip through the file. Entries are found by country,
// bank code and HBCI version, and each holds its general parameters, an optional security segment
// and a sorted list of parameter segments. The fixture gives every test its own key folder and
// data folder; a test typically saves one store to fPath and loads the file into a fresh one.
// Failures of Save and Load come back as codes and are checked against the alerts the host
// received, while IsChanged tells whether a save is still due.
const CKreditinstitutsCode kBank("10020030");
constexpr int32_t kDE = 280;

// Passed as a function pointer to RegisterSegment, for both versions; the version to build arrives
// as an argument, the code is fixed.
CHBCISegment* CreateStoredTestParameter(int32_t version, CHBCIElement* parent)
{
    return new TestParameter("HIXTSS", version, parent);
}

// The stored test parameter, after the kernel's own registrations.
void RegisterForTests()
{
    // Only HIXTSS is registered here. HIUNKS, which the round-trip test stores, is left out so
    // that reading has an unknown code to drop.
    RegisterSegment("HIXTSS", 1, 201, &CreateStoredTestParameter);
    RegisterSegment("HIXTSS", 2, 300, &CreateStoredTestParameter);
}

// Adds a parameter segment (the entry takes its own reference).
void AddParameter(CHBCIBPDListElement& entry, const char* code, int32_t version)
{
    const CRefCountingPtr_AC<TestParameter> segment(new TestParameter(code, version));
    entry.AddGeschaeftsVorfall(segment.Get());
}

// The returned pointer is for further filling only; nothing here deletes the entry once it is
// added. The 7 is the BPD version the tests later expect from GetBPDVersion, and the version list
// is what IsHBCIVersionSupported answers from. A status of 1 counts as accepted, 3 as rejected.
CHBCIBPDListElement* AddBank(CHBCIBPDListElementList& store, int32_t hbciVersion, int32_t status = 1,
                             std::vector<int32_t> versions = {300})
{
    auto* entry = new CHBCIBPDListElement(kDE, kBank, hbciVersion, hbciVersion);
    store.Add(entry);
    const CRefCountingPtr_AC<TestAllgemein> hibpa(new TestAllgemein(status, 7, versions));
    entry->SetAllgemein(hibpa.Get());
    return entry;
}

class BPDStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder setting outlives the fixture, so the old value is kept for TearDown. The
        // folder is switched before the kernel is wired and before any keys are needed, which puts
        // the test's key file under fConfig.
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        RegisterForTests();
        fPath = fData.File("bpd.dat");
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The temporary folders are members and disappear only after
        // this, when the fixture is destroyed, so they still exist while the wiring is taken down.
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
    }

    // A snapshot of the raw file, used to prove that a refused or failed save left it untouched. A
    // missing file gives an empty vector, so a test that relies on content checks for that first.
    std::vector<unsigned char> FileBytes() const
    {
        std::ifstream in(fPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempFolder fConfig;
    TempFolder fData;
    std::string fPath;
    std::string fOldFolder;
    // Optional so that the scope can open in the middle of SetUp and close in TearDown instead of
    // living as long as the fixture.
    std::optional<hbcitest::KernelWiringScope> fWiring;
};

} // namespace

TEST_F(BPDStoreTest, HighestUpToAndExactLookups)
{
    CHBCIBPDListElementList store;
    // Links the code of a job to the code of its parameter segment. The ...ForJob lookups take the
    // job code and need this link; FindGeschaeftsVorfall takes the segment code and works without
    // it, as HIAAAS shows below.
    store.RegisterGeschaeftsVorfallCode(S("HKDSE"), "HIDSES");
    store.RegisterGeschaeftsVorfallCode(S("HKKAZ"), "HIKAZS");
    CHBCIBPDListElement* entry = AddBank(store, 300);
    // Added out of order on purpose, so that the order checked below must come from the entry and
    // not from the calls.
    for (auto [code, version] : std::vector<std::pair<const char*, int32_t>>{
             {"HIKAZS", 5}, {"HIDSES", 2}, {"HIDSES", 1}, {"HIKAZS", 7}, {"HIDSES", 4}, {"HIAAAS", 1}})
        AddParameter(*entry, code, version);

    // Sorted by code, then version.
    std::vector<std::string> order;
    // The list counts from 1, so the last index is the count itself.
    for (int32_t i = 1; i <= entry->GetGeschaeftsVorfaelle().GetCount(); ++i) {
        const auto* s = entry->GetGeschaeftsVorfaelle().At(i);
        order.push_back(std::string(s->GetSegmentCode().View()) + std::to_string(s->GetSegmentVersion()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"HIAAAS1", "HIDSES1", "HIDSES2", "HIDSES4", "HIKAZS5", "HIKAZS7"}));

    // Stands -1 for "nothing found", which no stored version can be confused with.
    const auto version = [](const CHBCIBPDGeschaeftsVorfall* s) { return s ? s->GetSegmentVersion() : -1; };
    struct Case {
        const char* what;
        const char* order;
        int32_t upTo; // 0: highest, <0: exact of -upTo
        int32_t expected;
    };
    // HKDSE has the versions 1, 2 and 4. A limit of 3 therefore falls back to 2 and a limit of 9
    // gives 4, while asking for exactly 3 finds nothing. HKKAZ has 5 and 7, so a limit of 6 gives
    // 5 and a limit of 4 finds nothing.
    const Case cases[] = {
        {"highest", "HKDSE", 0, 4},       {"up to 1", "HKDSE", 1, 1},  {"up to 2", "HKDSE", 2, 2},
        {"up to 3 (gap)", "HKDSE", 3, 2}, {"up to 9", "HKDSE", 9, 4},  {"up to 0", "HKDSE", 0 - 1000, -1},
        {"exact 3", "HKDSE", -3, -1},     {"exact 2", "HKDSE", -2, 2}, {"highest other", "HKKAZ", 0, 7},
        {"up to 6 other", "HKKAZ", 6, 5}, {"up to 4 other", "HKKAZ", 4, -1},
        {"unregistered code", "HKXYZ", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CHBCIBPDGeschaeftsVorfall* found = nullptr;
        // Zero already means "highest", so a real limit of 0 is written as -1000. That value must
        // be tested before the last branch, which would otherwise look for exactly version 1000.
        if (c.upTo == 0)
            found = store.FindGeschaeftsVorfallForJob(kDE, kBank, 300, S(c.order));
        else if (c.upTo == -1000)
            found = store.FindGeschaeftsVorfallForJobUpToVersion(kDE, kBank, 300, S(c.order), 0);
        else if (c.upTo > 0)
            found = store.FindGeschaeftsVorfallForJobUpToVersion(kDE, kBank, 300, S(c.order), c.upTo);
        else
            found = store.FindGeschaeftsVorfallForJobVersion(kDE, kBank, 300, S(c.order), -c.upTo);
        EXPECT_EQ(version(found), c.expected);
    }
    EXPECT_EQ(version(store.FindGeschaeftsVorfall(kDE, kBank, 300, S("HIAAAS"))), 1);
    // A lookup by segment code does not fall back to another HBCI version or a neighbouring bank
    // code; the whole key has to match.
    EXPECT_EQ(store.FindGeschaeftsVorfall(kDE, kBank, 220, S("HIAAAS")), nullptr);
    EXPECT_EQ(store.FindGeschaeftsVorfall(kDE, CKreditinstitutsCode("10020031"), 300, S("HIAAAS")), nullptr);
    // Every stored segment knows its entry.
    EXPECT_EQ(store.FindGeschaeftsVorfall(kDE, kBank, 300, S("HIKAZS"))->GetOwner(), entry);
}

TEST_F(BPDStoreTest, VersionQueriesFallBackToOtherRegisteredVersions)
{
    CHBCIBPDListElementList store;
    // One entry under 220 whose general parameters list 220 and 300. Every fallback below has to
    // come from this entry, since there is none under 300.
    AddBank(store, 220, 1, {220, 300});
    // Grouped bank codes name the same bank.
    EXPECT_NE(store.FindBank(kDE, CKreditinstitutsCode("100 200 30"), 220), nullptr);
    EXPECT_EQ(store.FindBank(kDE, kBank, 300), nullptr);
    // The entry under 220 answers for 300, because its list names that version; 210 is not listed.
    // The supported version found is the highest of the list, not the one the entry is stored
    // under.
    EXPECT_TRUE(store.IsHBCIVersionSupported(kDE, kBank, 300));
    EXPECT_FALSE(store.IsHBCIVersionSupported(kDE, kBank, 210));
    EXPECT_EQ(store.FindSupportedHBCIVersion(kDE, kBank), 300);
    EXPECT_EQ(store.GetBPDVersion(kDE, kBank, 220), 7);
    // No fallback here: without an entry of exactly this version the BPD version is 0. The version
    // in use does fall back, to the entry under 220.
    EXPECT_EQ(store.GetBPDVersion(kDE, kBank, 300), 0);
    EXPECT_EQ(store.GetHBCIVersionInUse(kDE, kBank, 300), 220);

    const CKreditinstitutsCode unknown("99999999");
    // Caught by hand because the code matters: an unknown bank gives a different error from each
    // of the two queries.
    try {
        store.IsHBCIVersionSupported(kDE, unknown, 300);
        ADD_FAILURE() << "no BPD must throw";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), kHBCIErrBPDNotAvailable);
    }
    try {
        store.FindSupportedHBCIVersion(kDE, unknown);
        ADD_FAILURE() << "no version must throw";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), kHBCIErrNoSupportedHBCIVersion);
    }

    // Neither filling the store with AddBank nor removing a bank marks it as changed.
    // SetHBCIVersionInUse does.
    EXPECT_FALSE(store.IsChanged());
    store.RemoveBank(kDE, kBank, 220);
    EXPECT_EQ(store.GetCount(), 0);
    EXPECT_FALSE(store.IsChanged());
    // Works without an existing entry. The version in use is then known, but there are no general
    // parameters to go with it.
    store.SetHBCIVersionInUse(kDE, kBank, 300, 300);
    EXPECT_TRUE(store.IsChanged());
    EXPECT_EQ(store.GetHBCIVersionInUse(kDE, kBank, 300), 300);
    EXPECT_EQ(store.GetBPDAllgemein(kDE, kBank, 300), nullptr);
}

TEST_F(BPDStoreTest, ReplacementFromAnInitAnswerTakesOnlyAcceptedSegments)
{
    HostScope host;
    CHBCIBPDListElementList store;
    CHBCIBPDListElement* old = AddBank(store, 300);
    AddParameter(*old, "HIOLDS", 1);
    // An own reference keeps the old segment alive after the replacement has dropped it, so that
    // its owner and count can still be examined.
    const CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> oldSegment(
        store.FindGeschaeftsVorfall(kDE, kBank, 300, S("HIOLDS")));

    const CRefCountingPtr_AC<TestAllgemein> hibpa(new TestAllgemein(1, 42));
    const CRefCountingPtr_AC<CHBCIBPDSicherheitsverfahren> hishv(new CHBCIBPDSicherheitsverfahren(3, nullptr));
    const CRefCountingPtr_AC<TestParameter> accepted(new TestParameter("HIKAZS", 6));
    const CRefCountingPtr_AC<TestParameter> rejected(new TestParameter("HIDSES", 1));
    rejected->fStatus = 3;
    // HISHV without a message: its status is "failed" and it is not taken.
    std::vector<CHBCISegment*> segments{hibpa.Get(), hishv.Get(), accepted.Get(), rejected.Get(), nullptr};
    // False means that something was not taken, not that nothing was stored: HIKAZS and the new
    // general parameters are in the store afterwards.
    EXPECT_FALSE(store.ReplaceBPD(kDE, kBank, 300, S("user"), hibpa.Get(), segments));

    ASSERT_EQ(store.GetCount(), 1);
    CHBCIBPDListElement* entry = store.FindBank(kDE, kBank, 300);
    EXPECT_EQ(entry, old); // the entry keeps its key and place
    EXPECT_EQ(store.GetBPDVersion(kDE, kBank, 300), 42);
    EXPECT_EQ(store.FindGeschaeftsVorfall(kDE, kBank, 300, S("HIKAZS")), accepted.Get());
    EXPECT_EQ(store.FindGeschaeftsVorfall(kDE, kBank, 300, S("HIDSES")), nullptr);
    EXPECT_EQ(store.FindGeschaeftsVorfall(kDE, kBank, 300, S("HIOLDS")), nullptr);
    // The entry has let go of the old segment completely: the owner pointer is cleared, and the
    // remaining reference is the one this test holds.
    EXPECT_EQ(oldSegment->GetOwner(), nullptr);
    EXPECT_EQ(oldSegment->GetRefCount(), 1);
    EXPECT_EQ(accepted->GetOwner(), entry);
    // One reference belongs to this test and one to the entry. The rejected segment has only the
    // test's own.
    EXPECT_EQ(accepted->GetRefCount(), 2);
    EXPECT_EQ(rejected->GetRefCount(), 1);
    EXPECT_FALSE(store.HasBPDSicherheitsverfahren(kDE, kBank, 300));
    EXPECT_TRUE(store.IsChanged());
    ASSERT_EQ(host.host.messages.size(), 1u);
    EXPECT_EQ(host.host.messages[0], GetHBCIText(9001, 1).View());

    // A rejected HIBPA stores nothing and tells the user.
    CHBCIBPDListElementList other;
    const CRefCountingPtr_AC<TestAllgemein> bad(new TestAllgemein(3));
    // The same list contains an accepted HIKAZS, yet no entry is created: rejected general
    // parameters stop the whole replacement.
    EXPECT_FALSE(other.ReplaceBPD(kDE, kBank, 400, S("user"), bad.Get(), segments));
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_FALSE(other.IsChanged());
    EXPECT_EQ(host.host.messages.size(), 2u);

    // Everything accepted: a new entry with the version in use capped at 300.
    const CRefCountingPtr_AC<TestAllgemein> good(new TestAllgemein(1));
    std::vector<CHBCISegment*> onlyAccepted{accepted.Get()};
    EXPECT_TRUE(other.ReplaceBPD(kDE, kBank, 400, S("user"), good.Get(), onlyAccepted));
    EXPECT_EQ(other.GetHBCIVersionInUse(kDE, kBank, 400), 300);
    // Still two messages, one from each failed replacement; a complete success tells the user
    // nothing.
    EXPECT_EQ(host.host.messages.size(), 2u);
}

TEST_F(BPDStoreTest, SaveAndLoadRoundTrip)
{
    CHBCIBPDListElementList store;
    store.SetFilePath(fPath);
    store.RegisterGeschaeftsVorfallCode(S("HKXTS"), "HIXTSS");
    CHBCIBPDListElement* entry = AddBank(store, 300);
    AddParameter(*entry, "HIXTSS", 2);
    AddParameter(*entry, "HIXTSS", 1);
    AddParameter(*entry, "HIUNKS", 1); // no longer registered: dropped on reading
    {
        // Read from wire text so that the segment has real content to save. RDH is listed with 9
        // and 10, and the loaded store is later asked for 10. The inner block drops the stream and
        // the local reference before Save runs.
        const char* wire = "HISHV:4:3:3+N+RDH:9:10+PIN:1'";
        HBCIReadStream stream(wire, int32_t(std::strlen(wire)));
        int32_t start = 0, end = 0;
        const CRefCountingPtr_AC<CHBCISegment> hishv(ReadSegment(stream, start, end, nullptr));
        entry->SetSicherheitsverfahren(dynamic_cast<CHBCIBPDSicherheitsverfahren*>(hishv.Get()));
    }
    // Creates a second entry that has a version in use but no general parameters. It must survive
    // the file as well, hence the count of 2 after loading.
    store.SetHBCIVersionInUse(kDE, CKreditinstitutsCode("0"), 220, 220);
    ASSERT_EQ(store.Save(), 0);
    EXPECT_FALSE(store.IsChanged());

    struct stat info {};
    ASSERT_EQ(::stat(fPath.c_str(), &info), 0);
    // Readable and writable by the owner alone, and no file with the ".new" ending may be left
    // beside the finished one.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(fPath + ".new"));

    CHBCIBPDListElementList loaded;
    loaded.SetFilePath(fPath);
    // The job link belongs to the store object, so the fresh store needs its own before it can be
    // asked by job code.
    loaded.RegisterGeschaeftsVorfallCode(S("HKXTS"), "HIXTSS");
    ASSERT_EQ(loaded.Load(), 0);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetBPDVersion(kDE, kBank, 300), 7);
    EXPECT_TRUE(loaded.IsHBCIVersionSupported(kDE, kBank, 300));
    ASSERT_TRUE(loaded.HasBPDSicherheitsverfahren(kDE, kBank, 300));
    EXPECT_TRUE(loaded.GetBPDSicherheitsverfahren(kDE, kBank, 300)->IsVerfahrenVersionSupported(S("RDH"), 10));
    // HIXTSS was added as version 2 and then 1; the highest must still be found after loading. The
    // segments must also point to the loaded store's own entry.
    EXPECT_EQ(loaded.FindGeschaeftsVorfallForJob(kDE, kBank, 300, S("HKXTS"))->GetSegmentVersion(), 2);
    EXPECT_EQ(loaded.FindGeschaeftsVorfallForJobVersion(kDE, kBank, 300, S("HKXTS"), 1)->GetOwner(),
              loaded.FindBank(kDE, kBank, 300));
    EXPECT_EQ(loaded.FindGeschaeftsVorfall(kDE, kBank, 300, S("HIUNKS")), nullptr);
    EXPECT_EQ(loaded.GetHBCIVersionInUse(kDE, CKreditinstitutsCode("0"), 220), 220);
    EXPECT_FALSE(loaded.GetBPDText(kDE, kBank, 300).empty());
    // Filling the store from its file is not a change that would have to be saved.
    EXPECT_FALSE(loaded.IsChanged());
}

namespace {

// A store whose items carry a chosen version (the program's older formats).
struct VersionedWriter {
    CHBCIBPDListElementList& store;
    int32_t version;
    CFile_AC file;
    const CFile_AC& GetFile() const { return file; }
    int32_t GetCount() const { return store.GetCount(); }
    // Takes the place of the store towards the file list. The real store writes the item, then the
    // version is set; in the other order the store could overwrite it. The store must outlive the
    // writer, which holds only a reference, and ReadItem is empty because this type is used for
    // writing alone.
    void WriteItem(CHBCIInternFileListItem& item, int32_t index)
    {
        store.WriteItem(item, index);
        item.SetVersion(version);
    }
    void ReadItem(CHBCIInternFileListItem&) {}
};

} // namespace

TEST_F(BPDStoreTest, ItemVersionsDecideWhetherTheBPDAreFetchedAgain)
{
    struct Case {
        int32_t itemVersion;
        int32_t entries;
        int32_t bpdVersion;
    };
    // Each case writes the same bank with BPD version 7. Item version 65538 brings it back whole.
    // With 65537 and 12 the entry remains but reports version 0, so the parameters count as not
    // present and are fetched again. With 3 and 131072 the entry is dropped, and Load still
    // reports success.
    for (const Case& c : {Case{65538, 1, 7}, Case{65537, 1, 0}, Case{12, 1, 0}, Case{3, 0, 0}, Case{131072, 0, 0}}) {
        SCOPED_TRACE(c.itemVersion);
        CHBCIBPDListElementList store;
        AddBank(store, 300);
        VersionedWriter writer{store, c.itemVersion, CFile_AC(fPath)};
        CHBCIInternFileList<VersionedWriter> list(&writer, new CHBCIInternFileListItem(0, 0, nullptr),
                                                  kHBCIInternFileRecordKind);
        list.WriteItemList();

        CHBCIBPDListElementList loaded;
        loaded.SetFilePath(fPath);
        EXPECT_EQ(loaded.Load(), 0);
        EXPECT_EQ(loaded.GetCount(), c.entries);
        EXPECT_EQ(loaded.GetBPDVersion(kDE, kBank, 300), c.bpdVersion);
    }
}

TEST_F(BPDStoreTest, AFailedLoadNeverLetsASaveOverwriteTheFile)
{
    HostScope host;
    {
        CHBCIBPDListElementList store;
        store.SetFilePath(fPath);
        AddBank(store, 300);
        // Two banks, so that a complete load can later be told from the single-bank file written
        // at the end.
        AddBank(store, 220);
        ASSERT_EQ(store.Save(), 0);
    }
    std::vector<unsigned char> good = FileBytes();
    ASSERT_FALSE(good.empty());

    // A missing file is an empty store, not a failure.
    {
        CHBCIBPDListElementList store;
        store.SetFilePath(fData.File("absent.dat"));
        EXPECT_EQ(store.Load(), 0);
        EXPECT_EQ(store.GetCount(), 0);
        EXPECT_TRUE(host.host.alerts.empty());
    }

    // A truncated file fails to load: alerted, remembered, no save over it.
    std::vector<unsigned char> damaged(good.begin(), good.end() - 5);
    {
        std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
    }
    CHBCIBPDListElementList store;
    store.SetFilePath(fPath);
    const int32_t failure = store.Load();
    EXPECT_NE(failure, 0);
    EXPECT_EQ(host.host.alerts, std::vector<std::string>{StoreAlertText(HBCIBPDText::kLoadFailed, failure)});
    EXPECT_FALSE(store.IsChanged());
    // Gives the store something to save, so that the next Save is refused because of the failed
    // load and not skipped for lack of changes. It returns the code of that load, and the change
    // stays pending.
    store.SetHBCIVersionInUse(kDE, kBank, 300, 300);
    EXPECT_TRUE(store.IsChanged());
    EXPECT_EQ(store.Save(), failure);
    EXPECT_TRUE(store.IsChanged());
    EXPECT_EQ(FileBytes(), damaged);

    // A later successful load lifts the block.
    {
        std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
    }
    EXPECT_EQ(store.Load(), 0);
    // The two saved banks; the entry set while saving was blocked adds no third.
    EXPECT_EQ(store.GetCount(), 2);
    EXPECT_EQ(store.Save(), 0);

    // The host may decide to give up an unreadable file.
    {
        std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
    }
    CHBCIBPDListElementList replacing;
    replacing.SetFilePath(fPath);
    EXPECT_NE(replacing.Load(), 0);
    AddBank(replacing, 300);
    // Writes in spite of the failed load, where Save would return the remembered code. The price
    // shows in the check below: only the bank added since is in the file, the earlier two are
    // gone.
    EXPECT_EQ(replacing.ReplaceStoreFile(), 0);
    CHBCIBPDListElementList check;
    check.SetFilePath(fPath);
    EXPECT_EQ(check.Load(), 0);
    EXPECT_EQ(check.GetCount(), 1);
}

TEST_F(BPDStoreTest, AFailedSaveKeepsTheOldFileAndTheChangedFlag)
{
    HostScope host;
    CHBCIBPDListElementList store;
    store.SetFilePath(fPath);
    AddBank(store, 300);
    ASSERT_EQ(store.Save(), 0);
    // The reference for the failed save: the file must equal these bytes afterwards, although the
    // first bank could have been written.
    const std::vector<unsigned char> before = FileBytes();

    // An entry that cannot be written (a negative version) fails the whole
    // save; nothing is left out silently.
    store.SetHBCIVersionInUse(kDE, kBank, 220, -5);
    EXPECT_TRUE(store.IsChanged());
    EXPECT_EQ(store.Save(), ACErr::kAssertion);
    EXPECT_TRUE(store.IsChanged());
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(host.host.alerts, std::vector<std::string>{StoreAlertText(HBCIBPDText::kSaveFailed, ACErr::kAssertion)});

    // The next save retries and succeeds once the entry is sound.
    store.SetHBCIVersionInUse(kDE, kBank, 220, 220);
    EXPECT_EQ(store.Save(), 0);
    EXPECT_FALSE(store.IsChanged());
    CHBCIBPDListElementList loaded;
    loaded.SetFilePath(fPath);
    EXPECT_EQ(loaded.Load(), 0);
    EXPECT_EQ(loaded.GetCount(), 2);
}

TEST_F(BPDStoreTest, DamagedEntryPayloadsAreReadErrors)
{
    // The first payload does not start with a number, the second ends after the country code, and
    // the third breaks off inside a segment. Each gets a fresh entry, and each has to throw
    // instead of passing as a partly filled entry.
    for (const std::string& payload : {std::string("x+"), std::string("280+"), std::string("280+1002+300+300+HIBPA:1")}) {
        SCOPED_TRACE(payload);
        CHBCIBPDListElement entry;
        HBCIReadStream stream(payload.data(), int32_t(payload.size()));
        EXPECT_THROW(entry.ReadFrom(stream), CException_AC);
    }
}

// Deleting the installation's key file must not cost the stored parameters:
// reading them refuses to make new keys, and while the kernel's store file
// is there nothing else may make them either; once no store is left, new
// keys are made.
TEST_F(BPDStoreTest, DeletedKeyFileIsReportedNotReplacedWhileTheStoreExists)
{
    const std::string keyFile = fConfig.File("kernel/installation-keys");
    {
        CHBCIBPDListElementList store;
        store.SetFilePath(fPath);
        AddParameter(*AddBank(store, 300), "HIXTSS", 1);
        ASSERT_EQ(store.Save(), 0);
    }
    const std::vector<unsigned char> stored = FileBytes();
    ASSERT_TRUE(std::filesystem::remove(keyFile));

    // Reading the store itself.
    HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
    CHBCIBPDListElementList loaded;
    loaded.SetFilePath(fPath);
    EXPECT_EQ(loaded.Load(), kHBCICryptSettingsMissing);
    // The failed load blocks saving here too, with the same code, so the stored file keeps the
    // bytes it had. No key file may appear as a side effect of either call.
    EXPECT_EQ(loaded.Save(), kHBCICryptSettingsMissing);
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    EXPECT_EQ(FileBytes(), stored);

    // Anything else that asks for the keys while the kernel's store is there.
    CHBCIBPDListElementList& kernelStore = CHBCIBPDListElementList::GetInstance();
    const std::string previousPath = kernelStore.GetFile().GetPath();
    kernelStore.SetFilePath(fPath);
    // Turns the outcome into a number, 0 for keys obtained and otherwise the error code, so that
    // the same request can be compared before and after the store file is removed.
    const auto codeOfKeys = [] {
        try {
            HBCICryptGetKeyMaterial();
            return 0;
        } catch (const CException_AC& e) {
            return e.GetError();
        }
    };
    EXPECT_EQ(codeOfKeys(), kHBCICryptSettingsMissing);
    EXPECT_FALSE(std::filesystem::exists(keyFile));

    // The store file is the only thing that changes between the two requests. With it gone, the
    // call that was refused succeeds and creates the key file.
    ASSERT_TRUE(std::filesystem::remove(fPath));
    EXPECT_EQ(codeOfKeys(), 0);
    EXPECT_TRUE(std::filesystem::exists(keyFile));
    kernelStore.SetFilePath(previousPath);
}

}  // namespace CHBCIBPDListElementList_test
