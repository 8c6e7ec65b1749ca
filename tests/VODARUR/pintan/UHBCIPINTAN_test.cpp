// The PIN/TAN entries: TAN lists read, replaced, cleared and imported
// through the kernel interface, the PIN/TAN procedure test and the removal
// of the PIN/TAN key alias.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CHBCIChallengeParameterHHD13.h"
#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternTANFile.h"
#include "CHBCIShortGeschaeftsvorfallDescription.h"
#include "PINTANTestHost.h"
#include "CHBCITAN2SchrittParameter.h"
#include "UHBCIPINTAN.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;

namespace UHBCIPINTAN_test {

namespace {

using namespace pintantest;

class PINTANEntries : public PINTANHostTest {
protected:
    // Gives the file medium of code 33 a real file, which the entries need to store lists. The
    // host's path is set before CreateFile. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        PINTANHostTest::SetUp();
        auto* file = dynamic_cast<CHBCIInternTANFile*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kBank, kUser, 33, 0));
        ASSERT_NE(file, nullptr);
        fPINTANHost.filePath = fFolder.File("tans");
        file->CreateFile(CSecureStr255_AC("dateipass1"), fPINTANHost.filePath.c_str(), true);
    }

    // Builds the interface's form of a TAN: a length byte followed by the characters, without a
    // terminator of its own. "111111" gives `tan[0]` = 6 and the digits in 1 to 6; the rest stays
    // zero.
    static TANListEntry Entry(const char* tan, bool used)
    {
        TANListEntry entry{};
        entry.tan[0] = static_cast<unsigned char>(std::strlen(tan));
        std::memcpy(entry.tan + 1, tan, entry.tan[0]);
        entry.used = used ? 1 : 0;
        return entry;
    }

    // Fixes what the tests do not vary: the list is activated, dated 30 November 2026 and starts
    // at index 21. The vector is taken by value, since the entry wants a pointer to non-const
    // elements.
    int32_t Set(int32_t listNumber, std::vector<TANListEntry> tans, const char* number = "L1", int32_t procedure = 33)
    {
        const DMYLong date(int16_t(2026), uint8_t(11), uint8_t(30));
        const CStr255_AC text(number);
        return HBCIPINTANSetSettings(kCountry, kBank.Pascal(), kUser.Pascal(), procedure, listNumber, 1, &date,
                                     text.Pascal(), 21, static_cast<int32_t>(tans.size()), tans.data());
    }

    // What one read returned, in types a test can compare directly. The fields keep their initial
    // values if the entry writes nothing.
    struct Read {
        int32_t result = 0;
        uint8_t activated = 0;
        DMYLong date;
        std::string number;
        int32_t firstIndex = 0;
        int32_t count = 0;
        std::vector<std::string> tans; // "tan" or "tan*" when used
    };

    // `capacity` is only what the entry is told. The buffer behind it keeps its full size, so a
    // test can claim room for two TANs without putting memory at risk.
    Read Get(int32_t listNumber, int32_t capacity = kTANListCapacity, int32_t procedure = 33)
    {
        Read read;
        // Room for a length byte and 20 characters.
        unsigned char number[21] = {};
        std::vector<TANListEntry> buffer(kTANListCapacity);
        read.result = HBCIPINTANGetSettings(kCountry, kBank.Pascal(), kUser.Pascal(), procedure, listNumber,
                                            &read.activated, &read.date, number, &read.firstIndex, &read.count,
                                            capacity, buffer.data());
        read.number = ShortText(number);
        // The count and the buffer are evaluated only after success; after an error they need not
        // describe a list.
        if (read.result == 0)
            for (int32_t i = 0; i < read.count; ++i)
                read.tans.push_back(ShortText(buffer[size_t(i)].tan) + (buffer[size_t(i)].used ? "*" : ""));
        return read;
    }
};

// Covers the whole round trip, including the values Set fixes. The star marks the used TAN, so one
// comparison checks order, text and flag.
TEST_F(PINTANEntries, AListSetIsReadBackWithItsUsedFlags)
{
    ASSERT_EQ(Set(1, {Entry("111111", true), Entry("222222", false)}), 0);
    const Read read = Get(1);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.activated, 1);
    EXPECT_EQ(read.date.year, 2026);
    EXPECT_EQ(read.date.month, 11);
    EXPECT_EQ(read.number, "L1");
    EXPECT_EQ(read.firstIndex, 21);
    EXPECT_EQ(read.tans, (std::vector<std::string>{"111111*", "222222"}));
}

// The arguments of one Get and its expected code; the stored list is the same for all rows.
struct FailureRow {
    const char* name;
    int32_t listNumber;
    int32_t capacity;
    int32_t procedure;
    int32_t result;
};

class PINTANEntryFailures : public PINTANEntries, public ::testing::WithParamInterface<FailureRow> {};

// List 1 is filled with three TANs on code 33 before the read, so a row differs from a successful
// read just by its own arguments.
TEST_P(PINTANEntryFailures, GetAnswersTheCode)
{
    ASSERT_EQ(Set(1, {Entry("111111", false), Entry("222222", false), Entry("333333", false)}), 0);
    const FailureRow& row = GetParam();
    const Read read = Get(row.listNumber, row.capacity, row.procedure);
    EXPECT_EQ(read.result, row.result);
}

// The first two rows mark the boundary: three TANs fit a capacity of 3, while 2 is refused with
// -32001 instead of a shortened list. The same code answers a list number out of range, but an
// empty list has its own.
INSTANTIATE_TEST_SUITE_P(Codes, PINTANEntryFailures,
                         ::testing::Values(FailureRow{"Fits", 1, 3, 33, 0},
                                           FailureRow{"MoreTANsThanTheCapacity", 1, 2, 33, -32001},
                                           FailureRow{"AnEmptyList", 2, 200, 33, -32511},
                                           FailureRow{"AListNumberOtherThanOneOrTwo", 3, 200, 33, -32001},
                                           FailureRow{"NoPINTANProcedure", 1, 200, 10, -32502},
                                           FailureRow{"AManualMediumHasNoList", 1, 200, 32, -32511}),
                         [](const auto& info) { return std::string(info.param.name); });

// The code differs by cause: 521 when the medium cannot hold a list, -32001 when the entries
// exceed the capacity by one.
TEST_F(PINTANEntries, SettingAListOfAManualMediumIsNotSupported)
{
    EXPECT_EQ(Set(1, {Entry("111111", false)}, "L1", 32), 521);
    EXPECT_EQ(Set(1, std::vector<TANListEntry>(kTANListCapacity + 1, Entry("1", false))), -32001);
}

// The two lists carry different numbers and TANs, so a move can be told from a list that merely
// stayed.
TEST_F(PINTANEntries, ClearingListOneMovesListTwoUp)
{
    ASSERT_EQ(Set(1, {Entry("111111", false)}, "erste"), 0);
    ASSERT_EQ(Set(2, {Entry("999999", false)}, "zweite"), 0);
    EXPECT_EQ(HBCIPINTANClearTANList(kCountry, kBank.Pascal(), kUser.Pascal(), 33, 1), 0);
    const Read first = Get(1);
    EXPECT_EQ(first.number, "zweite");
    EXPECT_EQ(first.tans, (std::vector<std::string>{"999999"}));
    // List 2 was moved, not copied, so its place now reads as empty.
    EXPECT_EQ(Get(2).result, -32511);
    // Clearing the list that is already empty succeeds and leaves list 1 alone.
    EXPECT_EQ(HBCIPINTANClearTANList(kCountry, kBank.Pascal(), kUser.Pascal(), 33, 2), 0);
    EXPECT_EQ(Get(1).number, "zweite");
}

TEST_F(PINTANEntries, ImportReadsTheFileIntoTheBuffer)
{
    const std::string path = fFolder.File("liste.txt");
    // The lines are out of order on purpose: the import must sort by index, giving first index 1
    // and 111111 ahead of 222222. The temporary stream closes the file at the end of the
    // statement, before the import opens it.
    std::ofstream(path) << "002 222222\n001 111111\n";
    std::vector<TANListEntry> buffer(kTANListCapacity);
    int32_t first = 0;
    int32_t count = 0;
    EXPECT_EQ(HBCIPINTANImportTANList(path.c_str(), &first, &count, kTANListCapacity, buffer.data()), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ShortText(buffer[0].tan), "111111");
    EXPECT_EQ(ShortText(buffer[1].tan), "222222");

    // The last index has no TAN behind it. This fails the whole import, and `count` goes back from
    // the earlier 2 to 0 even though the first pair was readable.
    std::ofstream(path) << "001 111111 002";
    EXPECT_EQ(HBCIPINTANImportTANList(path.c_str(), &first, &count, kTANListCapacity, buffer.data()), -32545);
    EXPECT_EQ(count, 0);
    // For a missing file only failure is required, not a particular code.
    EXPECT_NE(HBCIPINTANImportTANList(fFolder.File("fehlt").c_str(), &first, &count, kTANListCapacity,
                                      buffer.data()),
              0);
}

// Goes beyond both ends of the ranges and through the gap from 36 to 39, so a code wrongly counted
// as PIN/TAN shows up with its number.
TEST(PINTANProcedures, TheCodesOfPINTAN)
{
    for (int32_t code = -1; code <= 300; ++code) {
        const bool pintan = (code >= 32 && code <= 35) || (code >= 40 && code <= 43);
        EXPECT_EQ(HBCIIsPINTANProcedure(code), pintan ? 1 : 0) << code;
    }
}

// Two aliases of one access stand side by side: code 33 from the file created in SetUp and code 40
// added here. The removal may take the second but not the first, which leads to the user's TAN
// file.
TEST_F(PINTANEntries, TheRejectedAccessLosesOnlyItsPINTANAlias)
{
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    const HBCISecByteBlock identity(reinterpret_cast<const unsigned char*>("x"), 1);
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(
        new CHBCIInternSchluesselAliasSegment(kCountry, kBank, kUser, 40, &identity));
    aliases.AddAlias(entry.Get());
    ASSERT_NE(aliases.FindAlias(kCountry, kBank, kUser, 33), nullptr); // the TAN file's place
    // The answer evaluation calls it through its hook.
    const HBCIPINTANKeyAliasRemover hook = &RemovePINTANKeyAlias;
    // Called through the hook's type, which also makes the compiler check that the function's
    // signature fits it.
    hook(kCountry, kBank, kUser);
    EXPECT_EQ(aliases.FindAlias(kCountry, kBank, kUser, 40), nullptr);
    EXPECT_NE(aliases.FindAlias(kCountry, kBank, kUser, 33), nullptr);
    RemovePINTANKeyAlias(kCountry, kBank, kUser); // none left: nothing happens
}

// The chosen two-step procedure and TAN medium are kept with the access's
// PIN/TAN alias: a medium made afresh (as after a restart) knows them, and
// a payload that does not read as a choice is passed over.
TEST_F(PINTANEntries, TheTwoStepChoiceOutlivesItsMedium)
{
    // The choice is stored through this global access, so it must be in place before the first
    // medium is made. The previous one is put back at the end.
    CHBCIKeyAliasAccess* previous = SetHBCIKeyAliasAccess(&GetSchluesselAliasAccess());
    using Medium = CHBCIPINTANMedium<CHBCIInternRDHMedium>;
    // Creates the medium directly and not through the registry, which could return an existing
    // one. What a new medium knows can then only come from the stored alias.
    auto fresh = [] {
        return CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>(
            CHBCIIntern2SchrittTANManuell::Create(kCountry, kBank, kUser, 40));
    };
    {
        // The block releases this medium before the next is made, so no state passes between them
        // in memory.
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> first = fresh();
        auto* medium = dynamic_cast<Medium*>(first.Get());
        ASSERT_NE(medium, nullptr);
        EXPECT_EQ(medium->GetZweiSchrittSicherheitsfunktion(), 0);
        medium->SetZweiSchrittSicherheitsfunktion(921);
        medium->SetTANMediumName(CStr255_AC("Mein Handy"));
    }
    {
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> again = fresh();
        auto* medium = dynamic_cast<Medium*>(again.Get());
        ASSERT_NE(medium, nullptr);
        EXPECT_EQ(medium->GetZweiSchrittSicherheitsfunktion(), 921);
        EXPECT_EQ(std::string(medium->GetTANMediumName(300, false).View()), "Mein Handy");
    }
    // Stored under the PIN/TAN alias, which the bank's rejection removes.
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    // The test added no alias itself; storing the choice created it.
    ASSERT_NE(aliases.FindAlias(kCountry, kBank, kUser, 40), nullptr);
    const std::vector<uint8_t> damaged{0, 0, 3, 0x99, 40, 'x'};
    // Replaces the stored choice under the same key. The next medium must still be created and
    // must start with 0, the value for no choice.
    GetSchluesselAliasAccess().StorePayload(kCountry, kBank, kUser, 40, damaged);
    {
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> after = fresh();
        auto* medium = dynamic_cast<Medium*>(after.Get());
        ASSERT_NE(medium, nullptr);
        EXPECT_EQ(medium->GetZweiSchrittSicherheitsfunktion(), 0);
    }
    // Once the alias is gone, a new medium has nothing to read and starts without a choice.
    RemovePINTANKeyAlias(kCountry, kBank, kUser);
    {
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> rejected = fresh();
        EXPECT_EQ(dynamic_cast<Medium*>(rejected.Get())->GetZweiSchrittSicherheitsfunktion(), 0);
    }
    SetHBCIKeyAliasAccess(previous);
}

// `result` and `cancelled` are separate columns because a call can succeed without cancelling:
// another dialog gets 0, yet the polling goes on.
struct CancelRow {
    const char* name;
    int32_t procedure;
    bool ownDialog;   // the caller is the dialog the medium polls for
    int32_t result;
    bool cancelled;
};

// Only the dialog the two-step manual medium polls for can end the polling.
const CancelRow kCancelRows[] = {
    {"TheDialogOfThePolling", 40, true, 0, true},
    {"AnotherDialog", 40, false, 0, false},
    {"OneStepManualMedium", 32, true, -32502, false},
    {"NoPINTANProcedure", 10, true, -32502, false},
};

class PINTANCancelPolling : public PINTANHostTest, public ::testing::WithParamInterface<CancelRow> {};

// The medium under test is the one of code 40 in every row, even if the call names another
// procedure. The rows with 32 and 10 thus also show that a refused call leaves it alone.
TEST_P(PINTANCancelPolling, OnlyTheWaitingDialogCancels)
{
    const CancelRow& row = GetParam();
    auto* medium = dynamic_cast<CHBCIIntern2SchrittTANManuell*>(
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kBank, kUser, 40, 0));
    ASSERT_NE(medium, nullptr);
    // Only the addresses of these two variables matter; they stand for two different dialogs.
    int dialog = 0;
    int other = 0;
    medium->SetDialogOwner(&dialog);
    EXPECT_EQ(HBCITANManuellCancelPolling(300, kCountry, kBank.Pascal(), kUser.Pascal(), row.procedure,
                                          row.ownDialog ? &dialog : &other),
              row.result);
    EXPECT_EQ(medium->IsPollingCancelled(), row.cancelled);
}

INSTANTIATE_TEST_SUITE_P(Callers, PINTANCancelPolling, ::testing::ValuesIn(kCancelRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses plain TEST without the host fixture, so the kernel has not been started. The entry must
// report that with -32516 even though its other arguments name a two-step procedure.
TEST(PINTANCancelPollingEntry, AnswersNotStartedBeforeTheKernel)
{
    int dialog = 0;
    EXPECT_EQ(HBCITANManuellCancelPolling(300, 280, kBank.Pascal(), kUser.Pascal(), 40, &dialog), -32516);
}

class PINTANRegistrations : public PINTANHostTest {};

// Empties the hooks first, runs the registration steps and then looks for their effects, so that
// nothing set up earlier can make the checks pass.
TEST_F(PINTANRegistrations, TheAreasRegisterTheParametersTheMediaAndTheTwoStepReader)
{
    const auto steps = PINTANKernelRegistrations();
    // Fatal, since both elements are read by index next.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_STREQ(steps[0].name, "RegisterPINTANAdministrationArea");
    EXPECT_STREQ(steps[1].name, "RegisterTANListFileMediaArea");

    // Without factories no media can be made for these kinds until the steps register them again.
    for (HBCISicherheitsMediumKind kind : kKinds)
        SetSicherheitsMediumFactory(kind, nullptr);
    // The old reader is remembered because the steps install the bank's reader in its place; it is
    // restored further down.
    CHBCITAN2SchrittLeser* previous = SetTAN2SchrittLeser(nullptr);
    for (const HBCIKernelRegistration& step : steps)
        step.call();
    EXPECT_NE(FindSegmentRegistration("HIPINS", 300), nullptr);
    EXPECT_NE(FindSegmentRegistration("DIPINS", 220), nullptr);
    for (const char* code : {"HKPAE", "HKTLF", "HKTSP", "HKTSY", "HITAZ", "HKTAB", "HITAB", "HITABS", "HITLFS"})
        EXPECT_NE(FindSegmentRegistration(code, 300), nullptr) << code;
    EXPECT_NE(FindSegmentRegistration("DKPAE", 201), nullptr);
    EXPECT_EQ(GetTAN2SchrittLeser(), &GetTAN2SchrittBankLeser());
    // Asks the registry for a medium of each listed code. The cast to the helper shows that the
    // factory registered for it builds a PIN/TAN medium.
    for (int16_t procedure : {32, 33, 35, 40, 41, 42, 43})
        EXPECT_NE(dynamic_cast<CHBCIPINTANHelper*>(CHBCIInternSicherheitsMedienRegistry::GetRegistry()
                                                       .GetSicherheitsMedium(kCountry, kBank, kUser, procedure, 0)),
                  nullptr)
            << procedure;
    SetTAN2SchrittLeser(previous);
    // These setters return what was installed before. Setting null is therefore the way to read
    // the registered function, and it leaves both hooks empty.
    EXPECT_EQ(SetChallengeKlasseFillerMaker(nullptr), &MakeChallengeParameterFiller);
    EXPECT_EQ(SetAuftragsKurzBeschreibungFactory(nullptr), &CHBCIShortGeschaeftsvorfallDescription::Create);
}

} // namespace

}  // namespace UHBCIPINTAN_test
