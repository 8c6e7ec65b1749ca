// The money card is read from the database menu of the started program:
// the item is there and enabled once online banking is up. With no card
// reader the kernel's question for the card shows the user that no reader
// is connected, instead of the command doing nothing; given up there, the
// reading ends as cancelled and no account is made for a card not read.
// (The reading of a card in a reader runs against the virtual readers of
// tests/cards/pcscd_rig.sh.)
#include <gtest/gtest.h>

#include <string>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UKontoMessenger.h"

namespace money_card_menu_test {

using namespace programuser;

constexpr int16_t kMoneyCardItem = 16; // "Geldkarte lesen …" of the database menu
constexpr ui::OSStatus kUserCancelled = -128;

TEST(MoneyCardMenu, DISABLED_ReadWithoutAReader)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        InvalidateMenus();
        application.SetupMenusIfNeeded();
        ui::MenuRef menu = GetMenuByID(kDatabaseMenu);
        ASSERT_NE(menu, nullptr);
        (void)ui::SendMenuEnableItems(menu);
        // The menu's texts read back in Mac Roman: "…" is 0xC9.
        EXPECT_EQ(ui::GetMenuItemText(menu, kMoneyCardItem), "Geldkarte lesen \xC9");
        ASSERT_TRUE(ui::IsMenuItemEnabled(menu, kMoneyCardItem)) << "the money card's item is not enabled";
        const int16_t accounts = gKontoMessenger != nullptr ? gKontoMessenger->OwnAccountCount() : 0;
        const size_t alerts = ShownAlerts().size();
        const ui::OSStatus taken = ui::ChooseMenuItem(menu, kMoneyCardItem);
        Settle();
        EXPECT_TRUE(taken == ui::noErr || taken == kUserCancelled) << taken;
        std::string told;
        for (size_t i = alerts; i < ShownAlerts().size(); ++i)
            told += ShownAlerts()[i];
        EXPECT_NE(told.find("Es ist kein Kartenleser angeschlossen."), std::string::npos)
            << "reading without a reader does not tell the user; shown: " << told;
        EXPECT_EQ(gKontoMessenger != nullptr ? gKontoMessenger->OwnAccountCount() : 0, accounts)
            << "an account was made for a card not read";
    });
    EXPECT_EQ(status, 0);
}

TEST(MoneyCardMenu, TheDatabaseMenuReadsTheCardAndSaysWhenNoReaderIsThere)
{
    testfiles::TempFolder home;
    const ChildRun run = RunInChild("MoneyCardMenu.DISABLED_ReadWithoutAReader", home.Path(), "card.txt");
    EXPECT_EQ(run.status, 0) << run.output;
}

} // namespace money_card_menu_test
