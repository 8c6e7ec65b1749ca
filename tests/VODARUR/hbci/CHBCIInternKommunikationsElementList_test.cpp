// The address book of bank servers and the lookups on it: the ISKOM record
// on the wire, which record answers for a bank, the parameter data taking
// precedence, and damaged books that must end in "no answer", never in a
// crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CryptoTestTools.h"
#include "HBCICryptSettings.h"
#include "HBCIAddressBookTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

namespace CHBCIInternKommunikationsElementList_test {

using cryptotest::Bytes;
using cryptotest::ReadFile;
using cryptotest::TempFolder;
using cryptotest::WriteFile;
using addressbook_test::AddressBookWriter;
using addressbook_test::Iskom;

namespace {

// Communication parameters as the account information services will keep
// them: here only the HTTPS address matters.
class TestKommunikation : public CHBCIBPDSegment {
public:
    // The base class gets the identity of a HIKOM segment, number 4. The address itself is not
    // registered as a data element, so it exists only in this object and would not appear on the
    // wire.
    explicit TestKommunikation(std::string https)
        : CHBCIBPDSegment(nullptr, HBCISyntax::kSegmentEnd, 1, "HIKOM", 4, 0), fHTTPS(std::move(https))
    {
    }
    CHBCISegment* Clone() const override { return new TestKommunikation(*this); }

    std::string fHTTPS;
};

// Stands in as the reader that the lookups call for a bank's parameter data. It answers only for
// the HTTPS service and only for a TestKommunikation. The empty string it returns otherwise means
// "not stated here" and sends GetStoredTCPAddress on to the address book.
CStr255_AC ReadTestAddress(const CHBCIBPDSegment& segment, int32_t service)
{
    // The lookup hands over the base type, so the cast decides whether the segment has an address
    // to read. A segment of another class gives null and hence an empty answer.
    const auto* kommunikation = dynamic_cast<const TestKommunikation*>(&segment);
    if (kommunikation == nullptr || service != HBCIKommunikationsDienst::kHTTPS)
        return CStr255_AC();
    return CStr255_AC(kommunikation->fHTTPS.c_str());
}

// Gives each test its own configuration folder and book folder, and puts the process-wide settings
// back afterwards, so that tests do not see each other's files or paths.
class AddressBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old folder must be read before the next line replaces it. The new one is set before
        // the kernel wiring is built, so the wiring lives wholly within the temporary folder.
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIElementErrorLog::Clear();
        fOldPath = CHBCIInternKommunikationsElementList::GetKommunikationsFilePath();
        // The path set here is a stem, not a file. A list built with '1' reads "Banken1", one
        // built with '5' reads "Banken5".
        CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(BookPath());
    }
    // Undoes SetUp in reverse order: the wiring ends while the temporary configuration folder is
    // still in force, and only then does the old folder come back.
    void TearDown() override
    {
        CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(fOldPath);
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
    }

    std::string BookPath() const { return fData.File("Banken"); }

    TempFolder fConfig;
    TempFolder fData;
    std::string fOldFolder;
    std::string fOldPath;
    // Optional, so that the kernel scope begins in the middle of SetUp and ends in the middle of
    // TearDown instead of following the fixture's own lifetime.
    std::optional<hbcitest::KernelWiringScope> fWiring;
};

// Checks the record in both directions: members to wire text, then the same text through the
// general segment reader and back to the getters.
TEST_F(AddressBookTest, IskomWritesAndReadsItsFourElements)
{
    CRefCountingPtr_AC<CHBCIInternKommunikation> entry(new CHBCIInternKommunikation(nullptr, 1));
    entry->SetSegmentNumber(1);
    entry->fKreditInstitut.fCountryCode.SetValue(280);
    entry->fKreditInstitut.fBankCode.SetValue(CStr255_AC("12030000"));
    entry->fTCPAdresse.SetValue(CStr255_AC("hbci.example.de"));
    entry->fHTTPSAdresse.SetValue(CStr255_AC("https://banking.example.de/fints"));
    entry->fRechenzentrum.SetValue(5);

    TempHBCISecByteBlockStream out(0, 64);
    int32_t last = 0;
    entry->Write(out, last);
    const std::string wire(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize()));
    // The colon in "https:" would otherwise separate group elements, so it is written as "?:". The
    // colon in 280:12030000 is a real separator between country and bank code.
    EXPECT_EQ(wire, "ISKOM:1:1+280:12030000+hbci.example.de+https?://banking.example.de/fints+5'");

    HBCIReadStream in(wire.data(), static_cast<int32_t>(wire.size()));
    int32_t start = 0;
    int32_t end = 0;
    CRefCountingPtr_AC<CHBCISegment> read(ReadNextSegment(in, start, end, nullptr));
    // The reader returns the base type. The cast shows that ISKOM was turned into the right class.
    // "read" keeps the object alive, and "copy" only points into it.
    auto* copy = dynamic_cast<CHBCIInternKommunikation*>(read.Get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLaenderkennzeichen(), 280);
    EXPECT_EQ(copy->GetBankleitzahl().View(), "12030000");
    EXPECT_EQ(copy->GetTCPAdresse().View(), "hbci.example.de");
    EXPECT_EQ(copy->GetHTTPSAdresse().View(), "https://banking.example.de/fints");
    EXPECT_EQ(copy->GetRechenzentrum(), 5);
    EXPECT_TRUE(copy->IsValid(false));
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
}

// The limit is a matter for IsValid alone: the lookup still hands out 21, while validation refuses
// the record and logs error 9212.
TEST_F(AddressBookTest, DataCentreAbove20IsInvalidButStillAnswered)
{
    AddressBookWriter book(BookPath() + "1");
    book.records = {{Iskom("10020030", "tcp.example", "", "21")}};
    book.Save();

    CHBCIInternKommunikationsElementList list('1');
    // This lookup has to come first, because it is what puts the matching record into the list
    // that the next lines examine.
    EXPECT_EQ(GetStoredDataCentre(list, 280, CKreditinstitutsCode("10020030")), 21);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.First()->IsValid(false));
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9212));

    // Without this the 9212 logged for 21 would still be found by the last check.
    CHBCIElementErrorLog::Clear();
    CRefCountingPtr_AC<CHBCIInternKommunikation> twenty(new CHBCIInternKommunikation(nullptr, 1));
    twenty->fKreditInstitut.fCountryCode.SetValue(280);
    // 20 is the highest value still accepted, so 20 and 21 together pin the limit on both sides.
    twenty->fRechenzentrum.SetValue(20);
    EXPECT_TRUE(twenty->IsValid(false));
    EXPECT_FALSE(CHBCIElementErrorLog::Contains(9212));
}

TEST_F(AddressBookTest, LookupsFromTheAddressBook)
{
    // File 1: the first record holds two banks in one payload; a later
    // record holds one of them again (the last record wins); a record of
    // another version is not looked at. File 5 holds the banks with 5.
    AddressBookWriter one(BookPath() + "1");
    // The two records for 10050000 differ in each field. The later one leaves the data centre
    // empty, and the expected answer is 0, not the 4 of the earlier record: records replace one
    // another whole and are not merged field by field.
    one.records = {
        {Iskom("10020030", "hbci.a.example", "https://a.example/fints", "3") +
         Iskom("10050000", "old.b.example", "https://old.b.example/", "4")},
        {Iskom("10070000", "v199.example", "https://v199.example/", "9"), 199},
        {Iskom("10050000", "hbci.b.example", "https://b.example/pintan", "")},
    };
    one.Save();
    AddressBookWriter five(BookPath() + "5");
    five.records = {{Iskom("50010517", "hbci.c.example", "https://c.example/", "12")}};
    five.Save();

    struct Case {
        int32_t country;
        const char* bank;
        const char* tcp;
        const char* https;
        int32_t dataCentre;
    };
    // An empty address or a data centre of 0 means "no answer". For "100 200 30" the first
    // character still picks file 1, and the bank code compares equal to 10020030 despite the
    // spaces.
    const Case cases[] = {
        {280, "10020030", "hbci.a.example", "https://a.example/fints", 3},
        {280, "10050000", "hbci.b.example", "https://b.example/pintan", 0},
        {280, "50010517", "hbci.c.example", "https://c.example/", 12},
        {280, "10070000", "", "", 0},  // only in a record of another version
        {40, "10020030", "", "", 0},   // another country
        {280, "1002003", "", "", 0},   // a prefix is not the bank
        {280, "100 200 30", "hbci.a.example", "https://a.example/fints", 3}, // grouped form
        {280, "19999999", "", "", 0},  // unknown bank
        {280, "70010080", "", "", 0},  // no file for 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.country) + "/" + c.bank);
        const CKreditinstitutsCode bank(c.bank);
        // As the kernel does: one file per first digit of the bank code.
        CHBCIInternKommunikationsElementList list(static_cast<unsigned char>(c.bank[0]));
        EXPECT_EQ(GetStoredTCPAddress(list, c.country, bank).View(), c.tcp);
        EXPECT_EQ(GetStoredHTTPSAddress(list, c.country, bank).View(), c.https);
        EXPECT_EQ(GetStoredDataCentre(list, c.country, bank), c.dataCentre);
        // Three lookups for one bank must not pile up entries: the list holds the one match, or
        // nothing if the bank was not found.
        EXPECT_LE(list.GetCount(), 1);
    }
}

// Shows the order of the sources on one bank, for which the book and the parameter data name
// different HTTPS addresses.
TEST_F(AddressBookTest, ParameterDataComeBeforeTheAddressBook)
{
    AddressBookWriter book(BookPath() + "1");
    book.records = {{Iskom("10020030", "hbci.book.example", "https://book.example/", "7")}};
    book.Save();
    const CKreditinstitutsCode bank("10020030");
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    // The store is shared by the whole process. Removing the bank in a destructor also works when
    // an ASSERT leaves the test early.
    struct StoreCleanup {
        CHBCIBPDListElementList& store;
        CKreditinstitutsCode bank;
        ~StoreCleanup() { store.RemoveBank(280, bank, 220); }
    } cleanup{store, bank};

    // Without a reader for the parameters the book answers.
    store.SetHBCIVersionInUse(280, bank, 220, 220);
    CHBCIBPDListElement* entry = store.FindBank(280, bank, 220);
    ASSERT_NE(entry, nullptr);
    CRefCountingPtr_AC<TestKommunikation> hikom(new TestKommunikation("https://bpd.example/fints"));
    entry->SetKommunikation(hikom.Get());

    CHBCIInternKommunikationsElementList list('1');
    // The parameters are already attached at this point, but nothing can read an address out of
    // them yet, so the book's address is given.
    EXPECT_EQ(GetStoredHTTPSAddress(list, 280, bank).View(), "https://book.example/");

    SetKommunikationsAdresseReader(&ReadTestAddress);
    EXPECT_EQ(GetBPDKommunikationsAdresse(280, bank, HBCIKommunikationsDienst::kHTTPS).View(),
              "https://bpd.example/fints");
    // The same list object gave the book's address a moment ago. An answer once taken from the
    // book therefore does not hide parameters that become readable later.
    EXPECT_EQ(GetStoredHTTPSAddress(list, 280, bank).View(), "https://bpd.example/fints");
    // The parameters name no TCP server address: the book's is taken.
    EXPECT_EQ(GetStoredTCPAddress(list, 280, bank).View(), "hbci.book.example");
    // The data centre is never taken from the parameters.
    EXPECT_EQ(GetStoredDataCentre(list, 280, bank), 7);
    // Another bank has no parameters.
    EXPECT_EQ(GetBPDKommunikationsAdresse(280, CKreditinstitutsCode("10050000"), HBCIKommunikationsDienst::kHTTPS)
                  .View(),
              "");
}

TEST_F(AddressBookTest, DamagedBooksGiveNoAnswer)
{
    AddressBookWriter good(fData.File("good"));
    good.records = {{Iskom("10020030", "hbci.a.example", "https://a.example/", "3")}};
    good.Save();
    const Bytes whole = ReadFile(fData.File("good"));
    // Guards the offsets used below: the byte five from the end and the cut at half the length
    // must lie inside the file.
    ASSERT_GT(whole.size(), 40u);

    auto flipped = whole;
    flipped[whole.size() - 5] ^= 0x5A; // inside the ciphertext
    struct Case {
        const char* name;
        Bytes contents;
    };
    // The garbage entry announces 999999 bytes between its @ signs while a single byte follows, so
    // a reader trusting that length would run past the end.
    std::vector<Case> cases = {
        {"garbage", Bytes{'x', '+', '@', '9', '9', '9', '9', '9', '9', '@', 'z'}},
        {"truncated", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
        {"ciphertext changed", flipped},
        {"end missing", Bytes(whole.begin(), whole.end() - 1)},
        {"binary zeros", Bytes(300, 0)},
    };

    // A record that decrypts but holds a segment cut short, and one with
    // segments the book does not know, before a good one.
    AddressBookWriter cut(fData.File("cut"));
    // The first record is complete and would answer by itself. The second lacks the closing
    // apostrophe, and the expected result is still no answer, so one broken record discards what
    // was read before it.
    cut.records = {{Iskom("10020030", "hbci.a.example", "https://a.example/", "3")},
                   {"ISKOM:1:1+280:10020030+hbci.cut"}};
    cut.Save();
    cases.push_back({"segment cut short", ReadFile(fData.File("cut"))});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(BookPath() + "1", c.contents);
        // A new list for each case, so that nothing found in one damaged file can answer for the
        // next.
        CHBCIInternKommunikationsElementList list('1');
        const CKreditinstitutsCode bank("10020030");
        EXPECT_EQ(GetStoredTCPAddress(list, 280, bank).View(), "");
        EXPECT_EQ(GetStoredHTTPSAddress(list, 280, bank).View(), "");
        EXPECT_EQ(GetStoredDataCentre(list, 280, bank), 0);
        // Beyond the empty answers, no half-read entry may stay behind in the list.
        EXPECT_EQ(list.GetCount(), 0);
    }
}

TEST_F(AddressBookTest, UnknownSegmentsInARecordAreSkipped)
{
    AddressBookWriter book(BookPath() + "1");
    // The unknown segment stands before the good one in the same payload, so the reader must find
    // its end and go on from there.
    book.records = {{"XYZAB:1:1+whatever+1'" + Iskom("10020030", "hbci.a.example", "", "")}};
    book.Save();
    CHBCIInternKommunikationsElementList list('1');
    EXPECT_EQ(GetStoredTCPAddress(list, 280, CKreditinstitutsCode("10020030")).View(), "hbci.a.example");
}

TEST_F(AddressBookTest, WithoutPathNothingIsRead)
{
    CHBCIInternKommunikationsElementList::SetKommunikationsFilePath("");
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    // With an empty stem the name for '1' would be just "1", relative to the working directory.
    // Moving there makes the stray file reachable if the empty path were not treated specially.
    std::filesystem::current_path(fData.Path());
    // A file the bare suffix would name in the working directory.
    AddressBookWriter stray(fData.File("1"));
    stray.records = {{Iskom("10020030", "stray.example", "", "")}};
    stray.Save();

    CHBCIInternKommunikationsElementList list('1');
    EXPECT_TRUE(list.GetFile().GetPath().empty());
    EXPECT_EQ(GetStoredTCPAddress(list, 280, CKreditinstitutsCode("10020030")).View(), "");
    // The working directory belongs to the whole process. The checks above are EXPECTs, which do
    // not leave the test on failure, so this line is still reached.
    std::filesystem::current_path(oldCwd);
}

TEST_F(AddressBookTest, WriteItemRefusesIndexesOutsideTheList)
{
    CHBCIInternKommunikationsElementList list('1');
    CRefCountingPtr_AC<CHBCIInternKommunikation> entry(new CHBCIInternKommunikation(nullptr, 1));
    entry->fKreditInstitut.fCountryCode.SetValue(280);
    list.Add(entry.Get());
    CHBCIInternFileListItem item(kHBCIInternFileRecordKind, 0, nullptr);
    // Indexes count from 1. With one entry in the list, 0 and 2 are the nearest values on either
    // side of the only permitted one.
    for (int32_t index : {0, 2}) {
        try {
            list.WriteItem(item, index);
            ADD_FAILURE() << index;
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), ACErr::kMemFull);
        }
    }
    list.WriteItem(item, 1);
    EXPECT_EQ(item.GetVersion(), kHBCIKommunikationsItemVersion);
    ASSERT_NE(item.GetPayload(), nullptr);
    const std::string payload(item.GetPayload()->begin(), item.GetPayload()->end());
    // The segment number was never set and is written as 0. Empty elements at the end are dropped
    // together with their separators, even the colon before the missing bank code.
    EXPECT_EQ(payload, "ISKOM:0:1+280'");
}

} // namespace

}  // namespace CHBCIInternKommunikationsElementList_test
