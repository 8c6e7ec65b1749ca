// The money-card command through a real smart-card daemon with our Python
// purse card (tests/data/cards/geldkarte_purse.json): the kernel reads the
// card, the command makes the card's account once under its eight-digit
// name and hands the merged logs to the matching window. Run through
// tests/cards/pcscd_rig.sh; without the daemon the test skips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../VODARUR/media/PCSCRigMediaSupport.h"
#include "AusfuehrungTestKonten.h"
#include "CommandFailure.h"
#include "HBCIFakeHost.h"
#include "UGeldkarte.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace pcsc_rig_geldkarte_test {

class PCSCRigGeldkarte : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        ASSERT_GT(res::OpenResFile(zentavo_test_paths::AppResourceFile()), 0);
        InitUZentavoDialogItems();
        ASSERT_TRUE(InitUNumbers());
    }
    FakeHBCIHostScope<RigHost> host;
};

TEST_F(PCSCRigGeldkarte, TheCommandReadsThePurseAndMakesItsAccountOnce)
{
    CardProcess card(kPort0, "geldkarte_purse");
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    CHBCISCReaderRegistry* previousRegistry = SetSCReaderRegistry(&handler);
    ASSERT_TRUE(RigCardSeen(handler));
    SetKernelStarted(true);

    std::vector<std::string> made;
    std::vector<std::vector<GeldkarteBuchung>> opened;
    ausfuehrungtest::CountedAccount* account = nullptr;
    GeldkarteDienste d = StandardGeldkarteDienste();
    d.findEigenkonto = [&](const std::string& name) -> TEigenkonto* {
        return account != nullptr && name == made.front() ? account : nullptr;
    };
    d.neuesEigenkonto = [&](const std::string& name, int32_t blz, const std::string& number, uint32_t waehrung) {
        made.push_back(name);
        made.push_back(std::to_string(blz) + "|" + number + "|" + std::to_string(waehrung == kWaehrungEUR));
        account = ausfuehrungtest::NewCountedAccount({});
        return account;
    };
    d.findFremdkonto = [](const std::string&) { return false; };
    d.kontoabgleich = [&](TEigenkonto*, const std::vector<GeldkarteBuchung>& list, uint32_t) {
        opened.push_back(list);
    };
    d.release = [](TEigenkonto*) {};
    const GeldkarteDienste previous = SetGeldkarteDienste(d);
    const auto run = [] {
        auto* command = static_cast<TGeldkarteCommand*>(NewObjectOfClass(&TGeldkarteCommand::ClassRef()));
        command->InitGeldkarteCommand(1);
        return commandtest::DoItAndFree(command);
    };
    // Each reading asks for the reader once.
    host.host.readersToName = 2;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(host.host.readerQuestions, 2);
    SetGeldkarteDienste(previous);
    SetKernelStarted(false);
    handler.Shutdown();
    SetSCReaderRegistry(previousRegistry);

    // The card's bank code and number (its record of the card's data).
    ASSERT_EQ(made.size(), 2u) << "the second reading finds the account";
    EXPECT_EQ(made[0], MakeGeldkarteKontoName("12345678", "1234567890"));
    EXPECT_EQ(made[1], "12345678|1234567890|1");
    ASSERT_EQ(opened.size(), 2u);
    std::vector<std::string> rows;
    for (const GeldkarteBuchung& b : opened[0])
        rows.push_back(std::to_string(b.art) + " " + std::to_string(b.datum) + " " + std::to_string(int64_t(b.cents)) +
                       " " + std::to_string(b.fremdBLZ) + " " + b.fremdKontonummer);
    const std::string march = std::to_string(MakeDMYLong(2024, 3, 15));
    const std::string april = std::to_string(MakeDMYLong(2024, 4, 1));
    // The card's two loads of 15 March 2024 14:30:59 (3.00 and 5.00 from
    // the loading account 1234567887654321, 17.50 after each) come first,
    // then the payment of 2.50 on 1 April and the balance after it.
    const std::vector<std::string> expected = {
        "7 " + march + " 300 87654321 12345678", "20 " + march + " 1750 0 ",
        "7 " + march + " 500 87654321 12345678", "20 " + march + " 1750 0 ",
        "8 " + april + " 250 0 ",                "20 " + april + " 1000 0 ",
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(opened[1].size(), expected.size());
    if (account != nullptr)
        account->Drop();
}

} // namespace pcsc_rig_geldkarte_test
