// The smartTAN medium without a card: the registry makes it for code 35, it
// signs with the online PIN, refuses every TAN its card generator would
// have to give, and its entries answer the codes of the kernel interface.
// The next TAN of the access's medium as the generator-synchronisation page
// reads it, for a TAN list, TANs typed in and the smartTAN card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CHBCIInternTANFile.h"
#include "CHBCIInternTANSmartTAN.h"
#include "KernelErrorCode.h"
#include "PINTANTestHost.h"
#include "UHBCIPINTAN.h"

namespace CHBCIInternTANSmartTAN_test {

namespace {

using namespace pintantest;

CHBCIInternSicherheitsMedium* MediumOf(int16_t procedure)
{
    return CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kBank, kUser,
                                                                                   procedure, 0);
}

class SmartTANMedium : public PINTANHostTest {};

TEST_F(SmartTANMedium, TheRegistryMakesItForCode35AndHoldsNoCardYet)
{
    auto* medium = dynamic_cast<CHBCIInternTANSmartTAN*>(MediumOf(35));
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(MediumOf(35), medium);
    EXPECT_NE(dynamic_cast<CHBCIPINTANHelper*>(medium), nullptr);
    EXPECT_EQ(medium->GetSicherheitsverfahren(), 35);
    EXPECT_EQ(medium->GetSicherheitsVerfahrenForAlias(), 35);
    EXPECT_EQ(medium->GetChipkartenTyp(1), Chipkarte::kTAN);
    EXPECT_EQ(medium->GetAID(1), MakeAIDName(CardAID::kTAN));
    EXPECT_FALSE(medium->IsAccessible());
    EXPECT_FALSE(medium->IsVerified());
    EXPECT_FALSE(medium->NeedsEjectAlert());
    // The PIN/TAN heads and the plain envelope of the manual media.
    EXPECT_EQ(medium->GetVerfahrenText(2, 300).View(), "PIN");
    EXPECT_EQ(medium->GetVerfahrenVersion(2, 300), 1);
}

TEST_F(SmartTANMedium, SignsWithThePINButAGeneratorTANFailsWith521)
{
    auto* medium = dynamic_cast<CHBCIInternTANSmartTAN*>(MediumOf(35));
    ASSERT_NE(medium, nullptr);
    fPINTANHost.pins = {"onlinepin"};
    EXPECT_EQ(SignOrder(*medium, "HKSAL"), "onlinepin/");
    EXPECT_EQ(fPINTANHost.pinPrompts, 1);
    // HKTAN always needs a TAN; no reader is asked for the card.
    EXPECT_EQ(kernel_test::ErrorOf([&] { SignOrder(*medium, "HKTAN"); }), 521);
    EXPECT_TRUE(fPINTANHost.tanRequests.empty());
    int32_t atc = 0;
    EXPECT_EQ(kernel_test::ErrorOf([&] { medium->ReadTANWithATC(atc); }), 521);
    EXPECT_EQ(atc, -1);
    // Forgetting the verification forgets the online PIN as well.
    medium->MakeNotVerified();
    fPINTANHost.pins = {"neu"};
    EXPECT_EQ(SignOrder(*medium, "HKSAL"), "neu/");
}

// An entry called for a procedure code, with the kernel started or not.
struct EntryRow {
    const char* name;
    int32_t procedure;
    bool started;
    int32_t result;
};

// Neither PIN function reaches a card here: the codes come first.
const EntryRow kEntryRows[] = {
    {"KernelClosed", 35, false, -32516},
    {"NoPINTANProcedure", 10, true, -32502},
    {"UnknownCode", 36, true, -32502},
    {"PINTANMediumWithoutCard", 32, true, 521},
    {"TwoStepManualMedium", 40, true, 521},
};

class SmartTANEntries : public PINTANHostTest, public ::testing::WithParamInterface<EntryRow> {};

TEST_P(SmartTANEntries, AnswerTheCodesBeforeAnyCard)
{
    const EntryRow& row = GetParam();
    SetKernelStarted(row.started);
    EXPECT_EQ(HBCISmartTANChangePIN(kCountry, kBank.Pascal(), kUser.Pascal(), row.procedure), row.result);
    EXPECT_EQ(HBCISmartTANReplaceTransportPIN(kCountry, kBank.Pascal(), kUser.Pascal(), row.procedure), row.result);
    SetKernelStarted(true);
}

INSTANTIATE_TEST_SUITE_P(Codes, SmartTANEntries, ::testing::ValuesIn(kEntryRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct SmartTANCancelRow {
    const char* name;
    bool ownDialog;
    bool cancelled;
};

const SmartTANCancelRow kSmartTANCancelRows[] = {
    {"TheDialogOfThePolling", true, true},
    {"AnotherDialog", false, false},
};

class SmartTANCancelPolling : public PINTANHostTest, public ::testing::WithParamInterface<SmartTANCancelRow> {};

TEST_P(SmartTANCancelPolling, OnlyTheWaitingDialogCancels)
{
    const SmartTANCancelRow& row = GetParam();
    auto* medium = dynamic_cast<CHBCIInternTANSmartTAN*>(MediumOf(35));
    ASSERT_NE(medium, nullptr);
    int dialog = 0;
    int other = 0;
    medium->SetDialogOwner(&dialog);
    EXPECT_EQ(HBCITANManuellCancelPolling(300, kCountry, kBank.Pascal(), kUser.Pascal(), 35,
                                          row.ownDialog ? &dialog : &other),
              0);
    EXPECT_EQ(medium->IsPollingCancelled(), row.cancelled);
    // The end of a session forgets the dialog and its cancel.
    medium->ResetSessionState();
    EXPECT_EQ(medium->GetDialogOwner(), nullptr);
    EXPECT_FALSE(medium->IsPollingCancelled());
}

INSTANTIATE_TEST_SUITE_P(Callers, SmartTANCancelPolling, ::testing::ValuesIn(kSmartTANCancelRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The next TAN through the kernel interface.
class ReadTANWithATC : public PINTANHostTest {
protected:
    void SetUp() override
    {
        PINTANHostTest::SetUp();
        auto* file = dynamic_cast<CHBCIInternTANFile*>(MediumOf(33));
        ASSERT_NE(file, nullptr);
        fPINTANHost.filePath = fFolder.File("tans");
        file->CreateFile(CSecureStr255_AC("dateipass1"), fPINTANHost.filePath.c_str(), true);
    }

    // List `listNumber` of the TAN file with the TANs ("*" marks a used one).
    void SetList(int32_t listNumber, bool activated, std::vector<std::string> tans)
    {
        CHBCITANListe list;
        list.activated = activated;
        list.number = CStr255_AC(listNumber == 1 ? "L1" : "L2");
        list.firstIndex = 1;
        for (const std::string& text : tans) {
            HBCITANListeEintrag entry;
            const bool used = !text.empty() && text.back() == '*';
            entry.tan = CSecureStr255_AC(used ? text.substr(0, text.size() - 1).c_str() : text.c_str());
            entry.used = used;
            list.tans.push_back(entry);
        }
        dynamic_cast<CHBCIInternTANFile*>(MediumOf(33))->SetTANListe(listNumber, list);
    }

    struct Answer {
        int32_t result;
        std::string tan;
        int32_t atc;
    };
    Answer Read(int32_t procedure)
    {
        unsigned char tan[256] = {3, 'x', 'y', 'z'};
        int32_t atc = 7;
        const int32_t result =
            HBCIPINTANReadTANWithATC(300, kCountry, kBank.Pascal(), kUser.Pascal(), procedure, tan, &atc);
        return {result, ShortText(tan), atc};
    }
};

TEST_F(ReadTANWithATC, ATANListGivesItsNextUnusedTANsOnceEachWithoutCounter)
{
    // An inactive list gives nothing; the first activated one with an
    // unused TAN gives it.
    SetList(1, true, {"111111*", "222222"});
    SetList(2, true, {"333333"});
    const std::vector<std::string> expected = {"222222", "333333"};
    for (const std::string& tan : expected) {
        const Answer answer = Read(33);
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.tan, tan);
        EXPECT_EQ(answer.atc, -1);
    }
    const Answer none = Read(33);
    EXPECT_EQ(none.result, -32518);
    EXPECT_EQ(none.tan, "");
    EXPECT_EQ(none.atc, -1);
    // The TANs given out are used in the file.
    const CHBCITANListe& list = dynamic_cast<CHBCIInternTANFile*>(MediumOf(33))->GetTANListe(2);
    ASSERT_EQ(list.tans.size(), 1u);
    EXPECT_TRUE(list.tans[0].used);
}

TEST_F(ReadTANWithATC, AListThatIsNotActivatedHasNoTANToGive)
{
    SetList(1, false, {"111111"});
    EXPECT_EQ(Read(33).result, -32518);
}

// Media that have no TAN of their own, and the codes of the interface.
const EntryRow kReadRows[] = {
    {"TANsTypedIn", 32, true, -32518},
    {"TwoStepTANsTypedIn", 40, true, -32518},
    {"SmartTANCardGenerator", 35, true, 521},
    {"NoPINTANProcedure", 10, true, -32502},
    {"KernelClosed", 33, false, -32516},
};

class ReadTANWithATCCodes : public ReadTANWithATC, public ::testing::WithParamInterface<EntryRow> {};

TEST_P(ReadTANWithATCCodes, AnswerWithoutATAN)
{
    const EntryRow& row = GetParam();
    SetList(1, true, {"111111"});
    SetKernelStarted(row.started);
    const Answer answer = Read(row.procedure);
    SetKernelStarted(true);
    EXPECT_EQ(answer.result, row.result);
    if (row.started) {
        // The outputs are cleared before anything can fail.
        EXPECT_EQ(answer.tan, "");
        EXPECT_EQ(answer.atc, -1);
    }
    // The list's TAN is still there.
    EXPECT_EQ(Read(33).tan, "111111");
}

INSTANTIATE_TEST_SUITE_P(Media, ReadTANWithATCCodes, ::testing::ValuesIn(kReadRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadTANWithATC, MissingOutputsAnswer100)
{
    int32_t atc = 0;
    EXPECT_EQ(HBCIPINTANReadTANWithATC(300, kCountry, kBank.Pascal(), kUser.Pascal(), 33, nullptr, &atc), 100);
    unsigned char tan[256] = {};
    EXPECT_EQ(HBCIPINTANReadTANWithATC(300, kCountry, kBank.Pascal(), kUser.Pascal(), 33, tan, nullptr), 100);
}

} // namespace

}  // namespace CHBCIInternTANSmartTAN_test
