// The medium registry and what follows from a procedure code: the code
// table, the families, the profile tables of the security procedures, the
// refusal of procedures a bank does not offer and of media that conflict
// with another medium of the same access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDTestSupport.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIUser.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

namespace CHBCIInternSicherheitsMedienRegistry_test {

namespace {

// Follows a procedure code from its plain properties (text, version, alias kind, family, profile
// modes) to the medium the registry builds for it. The table tests call free functions, while the
// registry tests replace the medium factories with MakeFake and install their own registry as the
// kernel's. Create() turns exceptions into error codes, so a refusal is compared as a number and 0
// means success. Factories, bank parameters and the read buffer are shared beyond one test, so the
// registry fixture puts them back. A test that wants the bank's offer checked calls AddBPD() first
// and then passes an HBCI version.
const CKreditinstitutsCode kBank("10020030");
const CStr255_AC kUser("kunde1");
constexpr int32_t kDE = 280;

// Turns a thrown CException_AC into its error number and gives 0 when the body completes.
// Exceptions of other types pass through and fail the test.
int32_t ErrorOf(auto&& body)
{
    try {
        body();
    } catch (const CException_AC& failure) {
        return failure.GetError();
    }
    return 0;
}

// A medium that answers only what the base answers, plus an active
// signature key name the test sets.
class FakeMedium : public CHBCIInternSicherheitsMedium {
public:
    using CHBCIInternSicherheitsMedium::CHBCIInternSicherheitsMedium;

    // Throws while no key is set, which is how the base learns that there is no active key. The
    // NoActiveKey row below depends on it.
    CHBCISchluesselName& GetKundenSignierSchluesselName() override
    {
        if (!fHasKey)
            ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
        return fKeyName;
    }

    bool fHasKey = false;
    CHBCISchluesselName fKeyName{nullptr, HBCISyntax::kTypeGroupAsElement, 0};
};

// Has the signature of a medium factory, so one function can stand in for all kinds. The caller
// receives a newly allocated medium.
CHBCIInternSicherheitsMedium* MakeFake(int32_t country, const CKreditinstitutsCode& bank, const CStr255_AC& user,
                                       int16_t procedure)
{
    return new FakeMedium(country, bank, user, procedure);
}

// The registry with fake factories for every kind, installed as the
// kernel's registry for the test, and an empty BPD store: the core alone,
// as the registry under test replaces the process's.
class RegistryTest : public hbcitest::WiredKernelTest {
protected:
    HBCIKernelHooks Hooks() override
    {
        HBCIKernelHooks hooks = hbcitest::HooksWithErrorLog();
        // The kernel gets a pointer to a member of the fixture, so it must be shut down before the
        // fixture goes away.
        hooks.sicherheitsMedien = &fRegistry;
        return hooks;
    }
    void SetUp() override
    {
        // Setting a factory returns the previous one. They are stored in the order of the kinds,
        // so fSaved[k] belongs to kind k when TearDown() restores them.
        for (int32_t k = 0; k < static_cast<int32_t>(HBCISicherheitsMediumKind::kCount); ++k)
            fSaved.push_back(SetSicherheitsMediumFactory(static_cast<HBCISicherheitsMediumKind>(k), &MakeFake));
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        hbcitest::WiredKernelTest::SetUp();
    }
    void TearDown() override
    {
        // The kernel is stopped while the read buffer, the fake factories and fRegistry still
        // exist.
        hbcitest::WiredKernelTest::TearDown();
        FreeElementReadBuffer();
        for (int32_t k = 0; k < static_cast<int32_t>(HBCISicherheitsMediumKind::kCount); ++k)
            SetSicherheitsMediumFactory(static_cast<HBCISicherheitsMediumKind>(k), fSaved.at(size_t(k)));
        // The store of bank parameters is a singleton. What AddBPD() put there would otherwise
        // decide which procedures the next test may create.
        CHBCIBPDListElementList::GetInstance().FreeAll();
    }

    // Asks the registry for a medium of the fixed test access. A version of 0 leaves out the check
    // against the bank's offer.
    int32_t Create(int16_t procedure, int32_t hbciVersion = 0, CHBCIInternSicherheitsMedium** out = nullptr)
    {
        return ErrorOf([&] {
            CHBCIInternSicherheitsMedium* medium =
                fRegistry.GetSicherheitsMedium(kDE, kBank, kUser, procedure, hbciVersion);
            // Written only on success, so after a refusal the caller's pointer keeps its earlier
            // value. It is a plain pointer without a reference of its own.
            if (out != nullptr)
                *out = medium;
        });
    }

    // BPD of the bank for HBCI 3.0 with the given HISHV wire text and
    // parameter segment codes.
    void AddBPD(const char* hishv, std::vector<const char*> parameters = {})
    {
        auto* entry = new CHBCIBPDListElement(kDE, kBank, 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(entry);
        // The length leaves out the closing zero, so the stream ends with the segment's
        // terminator.
        HBCIReadStream stream(hishv, int32_t(std::strlen(hishv)));
        const CRefCountingPtr_AC<CHBCIBPDSicherheitsverfahren> segment(new CHBCIBPDSicherheitsverfahren(3, nullptr));
        segment->Read(stream);
        entry->SetSicherheitsverfahren(segment.Get());
        // Each code adds an empty business transaction parameter, enough for tests that depend on
        // its mere presence.
        for (const char* code : parameters) {
            const CRefCountingPtr_AC<bpd_test::TestParameter> parameter(new bpd_test::TestParameter(code, 1));
            entry->AddGeschaeftsVorfall(parameter.Get());
        }
    }

    CHBCIInternSicherheitsMedienRegistry fRegistry;
    std::vector<HBCISicherheitsMediumFactory> fSaved;
};

// ---------------------------------------------------------------------------
// The code table.

struct CodeRow {
    // One row holds the expected answer of each lookup function for a code. The field named tells
    // whether a display name exists, which may be so even where text is empty, as for 250.
    int32_t code;
    const char* text;
    int32_t version; // -32001: asking throws
    int32_t aliasKind;
    bool named;
};

class ProcedureCodeTable : public ::testing::TestWithParam<CodeRow> {};

TEST_P(ProcedureCodeTable, TextVersionAliasKindAndName)
{
    const CodeRow& row = GetParam();
    EXPECT_EQ(GetVerfahrenText(row.code).View(), row.text);
    // -32001 in a row is not an expected version but the error expected when the version is asked
    // for. Family codes such as 20, 100 and 150 stand for several profiles and have no single
    // version.
    if (row.version == -32001)
        EXPECT_EQ(ErrorOf([&] { GetVerfahrenVersion(row.code); }), -32001);
    else
        EXPECT_EQ(GetVerfahrenVersion(row.code), row.version);
    EXPECT_EQ(ProcedureToAliasKind(row.code), row.aliasKind);
    EXPECT_EQ(!GetVerfahrenName(row.code).IsEmpty(), row.named);
    // The three RAH codes in the table give 14. All its other codes give 13, even unknown ones
    // such as 36.
    EXPECT_EQ(GetVerschluesselungsAlgorithmusForProcedure(row.code),
              row.code == 170 || row.code == 227 || row.code == 229 ? 14 : 13);
}

// Alias kinds are easy to mix up: the key file code 10 maps to kind 11 and the chip card code 11
// to kind 10. Codes 36, 155 and 204 lie in gaps: empty text, undefined version, kind 0 and no
// name. Kind 0 alone does not mark a gap, since 32 has it too.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProcedureCodeTable,
    ::testing::Values(CodeRow{0, "", kHBCIUndefinedLong, 0, true}, CodeRow{1, "DDV", 1, 1, true},
                      CodeRow{10, "RDH", 1, 11, true}, CodeRow{11, "RDH", 1, 10, true},
                      CodeRow{20, "RDH", -32001, 20, true}, CodeRow{32, "PIN", 1, 0, true},
                      CodeRow{33, "PIN", 1, 33, true}, CodeRow{35, "PIN", 1, 35, true},
                      CodeRow{36, "", kHBCIUndefinedLong, 0, false}, CodeRow{40, "PIN", 1, 35, true},
                      CodeRow{41, "PIN", 2, 35, true}, CodeRow{43, "PIN", 2, 33, true},
                      CodeRow{100, "DDV", -32001, 1, true}, CodeRow{102, "DDV", 2, 1, true},
                      CodeRow{150, "RDH", -32001, 11, true}, CodeRow{152, "RDH", 2, 11, true},
                      CodeRow{155, "", kHBCIUndefinedLong, 0, false}, CodeRow{160, "RDH", 10, 11, true},
                      CodeRow{170, "RAH", 10, 11, true}, CodeRow{203, "RDH", 3, 20, true},
                      CodeRow{204, "", kHBCIUndefinedLong, 0, false}, CodeRow{209, "RDH", 9, 20, true},
                      CodeRow{227, "RAH", 7, 20, true}, CodeRow{229, "RAH", 9, 20, true},
                      CodeRow{250, "", -32001, 0, true}, CodeRow{5001, "", kHBCIUndefinedLong, 90, true},
                      CodeRow{6000, "", kHBCIUndefinedLong, 0, true}),
    [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// ---------------------------------------------------------------------------
// Families, through the application's entries.

struct FamilyRow {
    // The family comes first and the code tested against it second. The relation is not
    // symmetrical.
    int32_t family;
    int32_t code;
    bool same;
};

class ProcedureFamilies : public hbcitest::WiredKernelTest, public ::testing::WithParamInterface<FamilyRow> {};

TEST_P(ProcedureFamilies, SameFamily)
{
    // Starts at 7, so a call that returns 0 without writing the result fails both for true and for
    // false.
    uint8_t result = 7;
    ASSERT_EQ(HBCISameProcedureFamily(GetParam().family, GetParam().code, &result), 0);
    EXPECT_EQ(result, GetParam().same ? 1 : 0);
}

// 250 takes in 20, but 20 does not take in 250. A code that is no family matches itself: 33 does
// not match 43 although both share alias kind 33. Gaps such as 204 and 151 are refused even though
// they lie within the range of their family.
INSTANTIATE_TEST_SUITE_P(Families, ProcedureFamilies,
                         ::testing::Values(FamilyRow{250, 20, true}, FamilyRow{20, 250, false},
                                           FamilyRow{250, 11, true}, FamilyRow{250, 10, false},
                                           FamilyRow{20, 229, true}, FamilyRow{20, 204, false},
                                           FamilyRow{100, 102, true}, FamilyRow{100, 10, false},
                                           FamilyRow{150, 170, true}, FamilyRow{150, 151, false},
                                           FamilyRow{33, 33, true}, FamilyRow{33, 43, false}),
                         [](const auto& info) {
                             return "F" + std::to_string(info.param.family) + "C" + std::to_string(info.param.code);
                         });

class ProcedureEntries : public hbcitest::WiredKernelTest {};

TEST_F(ProcedureEntries, FlagEntriesAnswerTheFamilyTests)
{
    // Pairs one exported function with codes it must accept and codes it must reject, so a new
    // flag function needs one more row.
    struct Row {
        int32_t (*entry)(int32_t, uint8_t*);
        std::vector<int32_t> yes;
        std::vector<int32_t> no;
    };
    // The rejected codes are mostly close neighbours, such as 251 next to 250 or 204 next to 203
    // and 205. An implementation that tests a plain range would fail on them.
    const std::vector<Row> rows = {
        {&HBCIIsHBCIProcedure, {1, 250}, {0, 251, 5000}},
        {&HBCIIsPayPalProcedure, {5000, 5001}, {6000, 1}},
        {&HBCIIsDDVProcedure, {1, 100, 102}, {101, 11}},
        {&HBCIIsRDHProcedure, {10, 11, 20, 150, 152, 160, 170, 203, 205, 209, 227, 229}, {204, 210, 1, 32}},
        {&HBCIUsesCertificates, {203, 206, 207, 227}, {205, 229}},
        {&HBCIIsRDHFileProcedure, {10, 150, 152, 160, 170}, {11, 151}},
        {&HBCIIsRDHChipCardProcedure, {11}, {10}},
        {&HBCIIsSECCOSProcedure, {20, 203, 229}, {11, 250}},
        {&HBCIIsTwoStepTANProcedure, {40, 43}, {35, 44}},
        {&HBCINeedsKundenSystemID, {10, 32, 250}, {1, 100, 102, 0, 5000}},
        {&HBCIIsKeyBasedProcedure, {10, 41, 43}, {40, 42, 1}},
    };
    for (const Row& row : rows) {
        for (int32_t code : row.yes) {
            // The flag starts with the opposite of the expected value, here and in the loop below,
            // so an entry that never writes it is noticed.
            uint8_t flag = 0;
            EXPECT_EQ(row.entry(code, &flag), 0);
            EXPECT_EQ(flag, 1) << code;
        }
        for (int32_t code : row.no) {
            uint8_t flag = 1;
            EXPECT_EQ(row.entry(code, &flag), 0);
            EXPECT_EQ(flag, 0) << code;
        }
    }
    // A null result pointer is answered with error 100 instead of being written through.
    EXPECT_EQ(HBCIIsRDHProcedure(10, nullptr), 100);
}

TEST(MediaKernelHooks, TheStartInstallsTheProcessRegistry)
{
    HBCIKernelHooks hooks = hbcitest::HooksWithErrorLog();
    AddMediaKernelHooks(hooks);
    {
        // The registry is installed for the lifetime of this scope. After the closing brace the
        // instance must be null again.
        hbcitest::KernelWiringScope wiring(hooks);
        EXPECT_EQ(CHBCIInternSicherheitsMedienList::GetInstance(),
                  &CHBCIInternSicherheitsMedienRegistry::GetProcessRegistry());
        EXPECT_EQ(&CHBCIInternSicherheitsMedienRegistry::GetRegistry(),
                  &CHBCIInternSicherheitsMedienRegistry::GetProcessRegistry());
    }
    EXPECT_EQ(CHBCIInternSicherheitsMedienList::GetInstance(), nullptr);
}

TEST(ProcedureEntriesNotStarted, AnswerNotStarted)
{
    uint8_t flag = 5;
    // No kernel runs in this test. The entry has to return before touching its output, so the flag
    // keeps its 5.
    EXPECT_EQ(HBCIIsRDHProcedure(10, &flag), -32516);
    EXPECT_EQ(flag, 5);
}

// ---------------------------------------------------------------------------
// The security profiles as the FinTS 3.0 security documents define them
// (RDH-1 to RDH-10, RAH-7/9/10): signature operation mode, encryption
// (message key) operation mode, hash algorithm of the signature.
struct ProfileRow {
    // The text and version together name a profile. The other fields are the expected results for
    // the key letters S (signature) and V (encryption).
    const char* text;
    int32_t version;
    int32_t signatureMode;
    int32_t encryptionMode;
    int32_t hash;
};

class SecurityProfileTable : public ::testing::TestWithParam<ProfileRow> {};

TEST_P(SecurityProfileTable, ModesAndHash)
{
    const ProfileRow& row = GetParam();
    const CStr255_AC text(row.text);
    EXPECT_EQ(OperationsmodusForProfile(text, row.version, 'S', 2, 300), row.signatureMode);
    EXPECT_EQ(OperationsmodusForProfile(text, row.version, 'V', 1, 300), row.encryptionMode);
    EXPECT_EQ(HashAlgorithmusForProfile(text, row.version, 'S'), row.hash);
    // An unknown key letter is an error for every profile in the table and not a default mode.
    EXPECT_EQ(ErrorOf([&] { OperationsmodusForProfile(text, row.version, 'X', 2, 300); }), -32001);
}

// The versions are not interchangeable: RDH 7 and RDH 10 agree in signature mode 19 and hash 6 but
// differ in encryption mode, 18 against 2. DDV 1 and 2 differ only in the hash.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SecurityProfileTable,
    ::testing::Values(ProfileRow{"RDH", 1, 16, 2, 999}, ProfileRow{"RDH", 2, 17, 2, 999},
                      ProfileRow{"RDH", 3, 18, 18, 1}, ProfileRow{"RDH", 5, 18, 18, 1},
                      ProfileRow{"RDH", 6, 18, 18, 3}, ProfileRow{"RDH", 7, 19, 18, 6},
                      ProfileRow{"RDH", 8, 18, 18, 3}, ProfileRow{"RDH", 9, 19, 18, 6},
                      ProfileRow{"RDH", 10, 19, 2, 6}, ProfileRow{"RAH", 7, 19, 18, 6},
                      ProfileRow{"RAH", 9, 19, 18, 6}, ProfileRow{"RAH", 10, 19, 2, 6},
                      ProfileRow{"DDV", 1, 999, 2, 999}, ProfileRow{"DDV", 2, 999, 2, 3},
                      ProfileRow{"PIN", 1, 16, 2, 999}, ProfileRow{"PIN", 2, 16, 2, 999}),
    [](const auto& info) { return std::string(info.param.text) + std::to_string(info.param.version); });

TEST(SecurityProfileEdges, KeyKindDAndUndefinedCombinations)
{
    // Letter D has a table of its own: for RDH 3 it gives 17, where S gives 18.
    EXPECT_EQ(OperationsmodusForProfile(CStr255_AC("RDH"), 3, 'D', 2, 300), 17);
    EXPECT_EQ(OperationsmodusForProfile(CStr255_AC("RDH"), 6, 'D', 2, 300), 18);
    EXPECT_EQ(OperationsmodusForProfile(CStr255_AC("RAH"), 7, 'D', 2, 300), 19);
    // RDH 10 is defined for S and V but not for D, so a known profile can still be refused for one
    // letter.
    EXPECT_EQ(ErrorOf([] { OperationsmodusForProfile(CStr255_AC("RDH"), 10, 'D', 2, 300); }), -32001);
    EXPECT_EQ(ErrorOf([] { OperationsmodusForProfile(CStr255_AC("RDH"), 4, 'S', 2, 300); }), -32001);
    EXPECT_EQ(ErrorOf([] { OperationsmodusForProfile(CStr255_AC("RAH"), 8, 'S', 2, 300); }), -32001);
    EXPECT_EQ(ErrorOf([] { OperationsmodusForProfile(CStr255_AC(""), 1, 'S', 2, 300); }), -32001);
    // RDH-1 encryption key: 16 only for the key letter below FinTS 3.0.
    EXPECT_EQ(OperationsmodusForProfile(CStr255_AC("RDH"), 1, 'V', 4, 220), 16);
    EXPECT_EQ(OperationsmodusForProfile(CStr255_AC("RDH"), 1, 'V', 4, 300), 2);
    EXPECT_EQ(OperationsmodusForProfile(CStr255_AC("RDH"), 1, 'V', 1, 220), 2);
    EXPECT_EQ(HashAlgorithmusForProfile(CStr255_AC("RDH"), 3, 'D'), 999);
    EXPECT_EQ(ErrorOf([] { HashAlgorithmusForProfile(CStr255_AC("RDH"), 3, 'V'); }), -32001);
    // The hash lookup answers for RDH 4 although the mode lookup above throws for it. The two
    // lookups have different gaps, so success in one says nothing about the other.
    EXPECT_EQ(HashAlgorithmusForProfile(CStr255_AC("RDH"), 4, 'S'), 1);
    EXPECT_EQ(ErrorOf([] { HashAlgorithmusForProfile(CStr255_AC("RAH"), 8, 'S'); }), -32001);
}

// ---------------------------------------------------------------------------
// The base's next key number and profile list operations.

struct NextKeyRow {
    // The number and version describe the active key before the call. The expected fields are what
    // the base proposes for the next key.
    const char* name;
    bool hasKey;
    int32_t number;
    int32_t version;
    int32_t expectedNumber;
    int32_t expectedVersion;
};

class NextKeyNumber : public ::testing::TestWithParam<NextKeyRow> {};

TEST_P(NextKeyNumber, FromTheActiveKeyAndTheProfile)
{
    const NextKeyRow& row = GetParam();
    FakeMedium medium(kDE, kBank, kUser, 152); // profile version 2
    medium.fHasKey = row.hasKey;
    // Set even when hasKey is false. The getter then throws, so these values never reach the
    // calculation.
    medium.fKeyName.SetSchluesselName(kDE, kBank, kUser, 'S', row.number, row.version);
    int32_t version = 0;
    int32_t number = 0;
    // The version comes before the number in this call, unlike in SetSchluesselName(). Both are
    // plain integers, so swapping them would compile.
    medium.GetNextKundenSignierSchluesselNummer(version, number, 300);
    EXPECT_EQ(number, row.expectedNumber);
    EXPECT_EQ(version, row.expectedVersion);
}

// The profile version 2 is the lowest number for the next key. At number 2, version 5 becomes 6,
// while 998 moves on to number 3, version 1. Number 1 is raised to 2 and keeps version 4. Number
// 10 is above the profile and stays, with version 3 becoming 4. Without a key the result is number
// 2, version 1.
INSTANTIATE_TEST_SUITE_P(Keys, NextKeyNumber,
                         ::testing::Values(NextKeyRow{"Version998", true, 2, 998, 3, 1},
                                           NextKeyRow{"Version5", true, 2, 5, 2, 6},
                                           NextKeyRow{"NoActiveKey", false, 0, 0, 2, 1},
                                           NextKeyRow{"LowerNumber", true, 1, 4, 2, 4},
                                           NextKeyRow{"HigherNumber", true, 10, 3, 10, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecurityProfileList, MoveToFrontAddAndFind)
{
    FakeMedium medium(kDE, kBank, kUser, 10);
    HBCISecurityProfileList list;
    list.count = 3;
    list.codes[0] = 160;
    list.codes[1] = 170;
    list.codes[2] = 152;
    // 152 moves from the last place to the first, and 160 and 170 each move back one place in
    // unchanged order.
    medium.MoveSecurityProfileToFront(152, list);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.codes[0], 152);
    EXPECT_EQ(list.codes[1], 160);
    EXPECT_EQ(list.codes[2], 170);
    medium.MoveSecurityProfileToFront(10, list); // absent: unchanged
    // 0 is no procedure code. It is ignored here and also when adding, so it never becomes an
    // entry.
    medium.MoveSecurityProfileToFront(0, list);
    EXPECT_EQ(list.codes[0], 152);

    medium.AddSecurityProfile(160, list); // present: ignored
    medium.AddSecurityProfile(0, list);
    EXPECT_EQ(list.count, 3);
    medium.AddSecurityProfile(10, list);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.codes[3], 10);

    HBCISecurityProfileList full;
    full.count = 100;
    // 100 entries are the limit, and adding one more is refused with error 100, which here is an
    // error number and not the count.
    EXPECT_EQ(ErrorOf([&] { medium.AddSecurityProfile(10, full); }), 100);
    // A count above the limit marks a corrupt list. Finding and moving refuse it with -32001
    // before they could read past the codes.
    full.count = 101;
    uint16_t position = 0;
    EXPECT_EQ(ErrorOf([&] { medium.FindSecurityProfile(10, full, position); }), -32001);
    EXPECT_EQ(ErrorOf([&] { medium.MoveSecurityProfileToFront(10, full); }), -32001);

    HBCISecurityProfileList own;
    // The base offers just the medium's own code, whatever list a derived medium might give.
    medium.GetSecurityProfiles(300, own, false, false);
    EXPECT_EQ(own.count, 1);
    EXPECT_EQ(own.codes[0], 10);
}

// ---------------------------------------------------------------------------
// The registry.

TEST_F(RegistryTest, SameValuesGiveTheSameObject)
{
    CHBCIInternSicherheitsMedium* first = nullptr;
    CHBCIInternSicherheitsMedium* second = nullptr;
    ASSERT_EQ(Create(10, 0, &first), 0);
    ASSERT_EQ(Create(10, 0, &second), 0);
    // Comparing plain pointers is valid because the registry keeps the medium alive between the
    // two calls.
    EXPECT_EQ(first, second);
    EXPECT_EQ(fRegistry.GetCount(), 1);
    EXPECT_EQ(first->GetRefCount(), 1); // only the registry's reference
}

// The two codes are created one after the other for the same user and bank. The expected value is
// the result of the second creation.
struct ConflictRow {
    const char* name;
    int16_t first;
    int16_t second;
    int32_t expected;
};

class RegistryConflicts : public RegistryTest, public ::testing::WithParamInterface<ConflictRow> {};

TEST_P(RegistryConflicts, SecondMediumOfTheSameAccess)
{
    ASSERT_EQ(Create(GetParam().first), 0);
    EXPECT_EQ(Create(GetParam().second), GetParam().expected);
    // A refused medium must not stay behind in the registry, so the count is 1 after a conflict
    // and 2 otherwise.
    EXPECT_EQ(fRegistry.GetCount(), GetParam().expected == 0 ? 2 : 1);
}

// Two RDH media of one access exclude each other, whether key file or card, and even two key file
// profiles such as 10 and 152. DDV and PIN/TAN media may stand beside them.
INSTANTIATE_TEST_SUITE_P(Pairs, RegistryConflicts,
                         ::testing::Values(ConflictRow{"KeyFileAndSECCOS", 10, 20, -32501},
                                           ConflictRow{"KeyFileAndRDHCard", 10, 11, -32501},
                                           ConflictRow{"TwoKeyFileProfiles", 10, 152, -32501},
                                           ConflictRow{"DDVAndPINTAN", 1, 32, 0},
                                           ConflictRow{"KeyFileAndPINTAN", 10, 33, 0},
                                           ConflictRow{"DDVAndKeyFile", 1, 10, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, OtherAccessesDoNotConflict)
{
    ASSERT_EQ(Create(10), 0);
    // Code 20 would conflict with 10 in the same access. Here the user differs, and in the next
    // call the bank.
    EXPECT_EQ(ErrorOf([&] { fRegistry.GetSicherheitsMedium(kDE, kBank, CStr255_AC("other"), 20, 0); }), 0);
    EXPECT_EQ(ErrorOf([&] { fRegistry.GetSicherheitsMedium(kDE, CKreditinstitutsCode("1"), kUser, 20, 0); }), 0);
    EXPECT_EQ(fRegistry.GetCount(), 3);
}

TEST_F(RegistryTest, CodesWithoutAClassOrFactoryAreRefused)
{
    // These are gaps in the table, codes without a medium class, and the general code 250. All are
    // refused without any bank parameters being present.
    for (int16_t code : {0, 36, 151, 155, 204, 210, 228, 250, 7000})
        EXPECT_EQ(Create(code), -32502) << code;
    // 5000 does have a class, so taking away its factory shows that a missing factory gives the
    // same error. TearDown() puts the saved one back.
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kPayPal, nullptr);
    EXPECT_EQ(Create(5000), -32502);
    EXPECT_EQ(fRegistry.GetCount(), 0);
}

TEST_F(RegistryTest, TheBankMustOfferTheProcedure)
{
    AddBPD("HISHV:3:3+N+PIN:1'");
    // Code 10 means RDH version 1, but this bank lists PIN:1 alone.
    EXPECT_EQ(Create(10, 300), -32502);
    EXPECT_EQ(Create(10, 0), 0); // no version: no check
    EXPECT_EQ(Create(33, 300), -32502); // neither HIPINS nor DIPINS
    // Version 0 skips only the bank's offer. A code without a class is refused all the same.
    EXPECT_EQ(Create(155, 0), -32502);
}

TEST_F(RegistryTest, PINTANPassesWithDIPINSAndFamiliesPassWithoutCheck)
{
    AddBPD("HISHV:3:3+N+PIN:1'", {"DIPINS"});
    EXPECT_EQ(Create(33, 300), 0);
    EXPECT_EQ(Create(150, 300), 0); // the family code passes unchecked
    // 160 stands for RDH version 10, which the bank does not list. The family code 150 before it
    // names no version that could be compared.
    EXPECT_EQ(Create(160, 300), -32502);
}

TEST_F(RegistryTest, BPDSupportEntryNeedsTheProfileVersion)
{
    // The bank offers RDH in versions 2 and 10. Code 160 needs 10 and is supported, while code 10
    // needs version 1 and is not.
    AddBPD("HISHV:3:3+N+RDH:2:10'");
    uint8_t flag = 0;
    EXPECT_EQ(HBCIBPDSupportsProcedure(300, kDE, kBank, 160, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(HBCIBPDSupportsProcedure(300, kDE, kBank, 10, &flag), 0);
    EXPECT_EQ(flag, 0);
    // A family code has no profile version, so the question itself is an error, unlike an
    // unsupported profile, which returns 0 with the flag cleared.
    EXPECT_EQ(HBCIBPDSupportsProcedure(300, kDE, kBank, 150, &flag), -32001);
    EXPECT_EQ(HBCIBPDSupportsProcedure(220, kDE, kBank, 160, &flag), 0); // no BPD for 220
    EXPECT_EQ(flag, 0);
}

TEST_F(RegistryTest, ProfileEntriesTakeOutTheCurrentProfileAndSelectTheNext)
{
    // The base offers only its own code; the removal is on the list itself.
    HBCISecurityProfileList profiles;
    // The last argument is the profile to leave out. The base offers only 170, so leaving out 170
    // empties the list, while leaving out 10 in the next call changes nothing.
    ASSERT_EQ(HBCIMediumGetSecurityProfiles(0, kDE, kBank, kUser, 170, &profiles, 0, 170), 0);
    EXPECT_EQ(profiles.count, 0);
    ASSERT_EQ(HBCIMediumGetSecurityProfiles(0, kDE, kBank, kUser, 170, &profiles, 0, 10), 0);
    EXPECT_EQ(profiles.count, 1);

    HBCISecurityProfileList list;
    list.count = 2;
    list.codes[0] = 152;
    list.codes[1] = 10;
    int32_t code = 0;
    // Clears away media from the calls above, so the selection starts without a medium for this
    // access.
    fRegistry.RemoveAll();
    // Takes the first code from the list and hands it back: 152 is returned, 10 moves up to the
    // front, and the freed second slot is set to 0.
    ASSERT_EQ(HBCIMediumSelectNextProfile(0, kDE, kBank, kUser, &code, &list), 0);
    EXPECT_EQ(code, 152);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.codes[0], 10);
    EXPECT_EQ(list.codes[1], 0);

    // An existing medium of another code is switched to the next profile.
    code = 152;
    ASSERT_EQ(HBCIMediumSelectNextProfile(0, kDE, kBank, kUser, &code, &list), 0);
    EXPECT_EQ(code, 10);
    // The medium was switched in place. A second one would have raised the count, and 10 beside
    // 152 is a conflict.
    EXPECT_EQ(fRegistry.GetCount(), 1);
    // The temporary medium with code 0 serves only as a search key for country, bank and user.
    EXPECT_EQ(fRegistry.GetSameZugangMedia(CHBCIInternSicherheitsMedium(kDE, kBank, kUser, 0)).front()->GetSicherheitsverfahren(), 10);

    EXPECT_EQ(HBCIMediumSelectNextProfile(0, kDE, kBank, kUser, &code, &list), -32502); // empty
    // With an empty list the code is reset, so the caller does not go on with the previous
    // profile.
    EXPECT_EQ(code, 0);
    list.count = 101;
    EXPECT_EQ(HBCIMediumSelectNextProfile(0, kDE, kBank, kUser, &code, &list), -32001);
    // A list with an impossible count is emptied as well as refused, so it cannot be used again by
    // mistake.
    EXPECT_EQ(list.count, 0);
}

// Counts the alias questions the base asks.
class CountingRegistry : public CHBCIInternSicherheitsMedienRegistry {
public:
    // Answers with a preset value and counts the calls, which shows both whether the base asked
    // and how it reacts.
    bool HasKeyAlias(const CHBCIInternSicherheitsMedium&) override
    {
        ++aliasQuestions;
        return hasAlias;
    }
    int aliasQuestions = 0;
    bool hasAlias = false;
};

class AliasFollowingMedium : public FakeMedium {
public:
    using FakeMedium::FakeMedium;
    // Starts out inaccessible and becomes accessible only through MakeAccessible(), so the flag
    // proves that the base made that call.
    bool IsAccessible() override { return accessible; }
    void MakeAccessible() override { accessible = true; }
    void SetNewAlias() override { ++newAliases; }
    bool accessible = false;
    int newAliases = 0;
};

TEST(SetSicherheitsverfahren, TheCurrentCodeAsksNothingAndAnAliasFollowsTheNewCode)
{
    CountingRegistry registry;
    // No kernel runs here, so the registry is installed by hand. The medium finds it through this
    // instance.
    CHBCIInternSicherheitsMedienList::SetInstance(&registry);
    CRefCountingPtr_AC<AliasFollowingMedium> medium(new AliasFollowingMedium(kDE, kBank, kUser, 10));
    registry.Add(medium.Get());
    // Setting the code it already has must return before the registry is asked about an alias.
    medium->SetSicherheitsverfahren(10);
    EXPECT_EQ(registry.aliasQuestions, 0);
    registry.hasAlias = true;
    // With an alias present, a real change asks once, makes the medium accessible and sets one new
    // alias.
    medium->SetSicherheitsverfahren(152);
    EXPECT_EQ(registry.aliasQuestions, 1);
    EXPECT_TRUE(medium->accessible);
    EXPECT_EQ(medium->newAliases, 1);
    EXPECT_EQ(medium->GetSicherheitsverfahren(), 152);
    // The registry is a local object. Leaving it installed would give later tests a dangling
    // pointer.
    CHBCIInternSicherheitsMedienList::SetInstance(nullptr);
}

TEST_F(RegistryTest, SwitchingToAConflictingCodeKeepsTheOldOne)
{
    CHBCIInternSicherheitsMedium* keyFile = nullptr;
    CHBCIInternSicherheitsMedium* pintan = nullptr;
    ASSERT_EQ(Create(10, 0, &keyFile), 0);
    ASSERT_EQ(Create(33, 0, &pintan), 0);
    // 152 conflicts with the key file medium of the same access. The switch fails as a whole, so
    // the PIN/TAN medium keeps 33.
    EXPECT_EQ(ErrorOf([&] { pintan->SetSicherheitsverfahren(152); }), -32501);
    EXPECT_EQ(pintan->GetSicherheitsverfahren(), 33);
    // 160 would conflict with 10 as a second medium, but here the medium holding 10 is the one
    // being switched and must not conflict with itself.
    EXPECT_EQ(ErrorOf([&] { keyFile->SetSicherheitsverfahren(160); }), 0);
    EXPECT_EQ(keyFile->GetSicherheitsverfahren(), 160);
    // The registry follows the new key.
    CHBCIInternSicherheitsMedium* found = nullptr;
    // If the registry still had the medium under code 10, this lookup would miss it and could not
    // return the same object.
    ASSERT_EQ(Create(160, 0, &found), 0);
    EXPECT_EQ(found, keyFile);
}

} // namespace

}  // namespace CHBCIInternSicherheitsMedienRegistry_test
