// The booking dialog of mark-as-booked, the balance reconciliation's and
// the deletion's own dialogs on screen, and the new category of the
// category dialog, named first
// (offscreen unless ZENTAVO_TEST_QPA names a display): each is grabbed
// with the values it was preset with, then confirmed by a click on its
// default button, and the command takes what the dialog gives back.
#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "../../toolkit/DialogSteps.h"
#include "DialogAufBildschirm.h"
#include "EintragsBefehlTest.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UApplication.h"
#include "UDialog.h"
#include "UMacApp.h"
#include "UTEView.h"
#include "UFormatNumber.h"
#include "UKategorie.h"
#include "UKategorieEditText.h"
#include "UKontoeintragBefehle.h"
#include "UKontoeintragDialoge.h"
#include "UMarkAsCommand.h"
#include "UKontoeintragServices.h"
#include "UViewResources.h"
#include "UVorlageBefehle.h"
#include "UWindow.h"
#include "ZentavoTestPaths.h"
#include "cg/Context.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace befehlsdialogetest {

using namespace eintragsbefehltest;

using Gezeigt = dialogaufbildschirm::Auftritt;
using dialogaufbildschirm::BeiDialog;

// Runs the commands with the program's own dialogs in place of prepared answers. A test fills
// fGezeigt before it runs its command: look reads the preset values when the dialog is up, and
// type then enters new ones. The results are checked on the stored entries once the command is
// done.
class BefehlsDialoge : public EintragsBefehlFixture {
public:
    static void SetUpTestSuite() {
        // This static function hides the one of the base class, so the base's preparation has to
        // be called by name.
        EintragsBefehlFixture::SetUpTestSuite();
    }
    void SetUp() override {
        EintragsBefehlFixture::SetUp();
        // A skip in the base's SetUp only leaves that function. Without this check the application
        // would be made for a test that does not run.
        if (IsSkipped())
            return;
        // Once a process: the classes the dialogs' views are made of.
        static const bool started = dialogaufbildschirm::StarteKlassen({&InitUKontoeintragDialoge, [] {
            // The window of the category dialog is built from a view resource, and the last test
            // expects these two classes at 'DLOG' and 'KATE' in it.
            RegisterClassName(TAddCategorieDialog::ClassRef());
            InitUKategorieEditText();
        }});
        (void)started;
        // Modal dialogs run the application's event loop.
        fApp = new TApplication();
        fApp->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        // The program's own dialogs, watched.
        EintragsBefehlsFragen fragen = GetEintragsBefehlsFragen();
        // A question left null makes the command open its own dialog. The struct is read first and
        // then changed, so the remaining questions keep the answers the base set.
        fragen.balance = nullptr;
        fragen.booking = nullptr;
        fragen.deleteAtBank = nullptr;
        fragen.dialogShown = &BeiDialog;
        SetEintragsBefehlsFragen(fragen);
        // Handed over by address: what a test puts into fGezeigt after SetUp is still seen when
        // the dialog appears.
        dialogaufbildschirm::Betrete(&fGezeigt);
    }
    void TearDown() override {
        dialogaufbildschirm::Raeume();
        // The bank run is set for the whole process by one test; taken back here, it does not
        // reach the next one.
        SetBankLoeschLauf(nullptr);
        EintragsBefehlFixture::TearDown();
        // Null if SetUp returned early for a skipped test, as TearDown runs even then.
        if (fApp)
            fApp->Free();
        fApp = nullptr;
    }
    Gezeigt fGezeigt;
    TApplication* fApp = nullptr;
};

TEST_F(BefehlsDialoge, TheBalanceDialogShowsTheBalanceAndTakesTheNewOne) {
    fGezeigt.name = "Saldenabgleich";
    // Neither start value is a balance the test expects, so a look that did not run cannot pass
    // for a balance of 0.
    double shownBalance = -1;
    double shownTarget = -1;
    DMYLong shownDate = 0;
    fGezeigt.look = [&](TDialogView* dialog) {
        WaehrungCode currency = kWaehrungEUR;
        shownBalance = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(ui::FourCC("ASAL")))->GetValue(currency);
        shownTarget = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(ui::FourCC("DMbt")))->GetValue(currency);
        shownDate = dynamic_cast<TDateText*>(dialog->FindSubView(ui::FourCC("DGBH")))->GetDate();
    };
    fGezeigt.type = [](TDialogView* dialog) {
        dynamic_cast<TBetragNumberText*>(dialog->FindSubView(ui::FourCC("DMbt")))->SetValue(kWaehrungEUR, true, 12345);
    };
    // The command does not hand out what it makes, so the new entries are those whose ids were not
    // stored before.
    const std::set<int32_t> before = StoredIDs();
    fAccount->Retain();
    auto* command = new TKontoAbgleichCommand();
    command->InitKontoAbgleichCommand(3301, fAccount);
    Run(command);
    command->Free();
    EXPECT_TRUE(fGezeigt.grabbed);
    EXPECT_TRUE(fGezeigt.saved);
    EXPECT_EQ(shownBalance, 0) << "a new account's balance";
    EXPECT_EQ(shownTarget, shownBalance) << "no difference to begin with";
    EXPECT_EQ(shownDate, kHeute);
    std::vector<int32_t> made;
    for (int32_t id : StoredIDs())
        if (!before.count(id))
            made.push_back(id);
    ASSERT_EQ(made.size(), 2u);
    int64_t correction = 0;
    for (int32_t id : made) {
        TKontoeintrag* entry = GetKontoeintragByID(kKontobuchEintragType, id);
        // Of the two new entries the one of kind 6 carries the difference between the typed and
        // the old balance, 12345 - 0.
        if (entry->GetKind() == 6)
            correction = std::llround(entry->GetBetragSigned(kWaehrungEUR));
        ReleaseEntity(entry);
    }
    EXPECT_EQ(correction, 12345) << "typed 123,45 on a balance of 0";
}

// Global so that the bank run below can count without capturing anything. It outlives a test,
// hence the reset before use.
int gBankRuns = 0;

TEST_F(BefehlsDialoge, TheDeletionDialogOffersTheBankForAPendingStandingOrder) {
    fGezeigt.name = "AuftraegeLoeschen";
    // Both start as the opposite of what is expected, so the checks hold only if the boxes were
    // really read.
    bool atBank = false;
    bool storedIDs = true;
    fGezeigt.look = [&](TDialogView* dialog) {
        atBank = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("BDEL")))->IsChecked();
        storedIDs = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("AFID")))->IsChecked();
    };
    // Nothing is typed: the dialog is confirmed with its boxes as they were preset.
    fGezeigt.type = [](TDialogView*) {};
    gBankRuns = 0;
    // Takes the place of the dialogue with the bank and deletes the orders meant for it at once,
    // as if the bank had agreed to each.
    SetBankLoeschLauf([](KontoeintragLoeschAuftrag* command) {
        ++gBankRuns;
        for (TKontoeintrag* entry : command->BankAuftragsEintraege())
            command->DeleteEntryNow(entry);
    });
    TKontoeintrag* order = Pending(9101, 9, 2500, kHeute, false);
    // Status and order type are what make the entry a pending standing order, for which the dialog
    // offers the bank; they are set before Save so that the stored entry has them too.
    order->fStatus = 4;
    order->fAuftragsart = 46;
    order->Save(nullptr, 0);
    order->Retain();
    std::vector<TKontoeintrag*> selection{order};
    auto* command = new TKontoeintragDeleteCommand();
    command->InitKontoeintragDeleteCommand(1010, nullptr, nullptr, &selection);
    command->fProgressThreshold = 1000;
    Run(command);
    // The command's flag is the reverse of the box: box off means looking the ids up. It is asked
    // before Free, while the test still holds the command.
    EXPECT_TRUE(command->SucheAuftragsIDs()) << "'AFID' off: the ids are looked up";
    command->Free();
    EXPECT_TRUE(fGezeigt.grabbed);
    EXPECT_TRUE(fGezeigt.saved);
    EXPECT_TRUE(atBank) << "'BDEL' starts on";
    EXPECT_FALSE(storedIDs);
    EXPECT_EQ(gBankRuns, 1);
    EXPECT_TRUE(StoredIDs().empty());
}

// One pending transfer of a Friday with one value day: the dialog shows its
// date, the Monday as value date and its amount; a new amount typed is what
// the entry is booked with.
TEST_F(BefehlsDialoge, TheBookingDialogShowsTheTransfersDatesAndAmount) {
    fGezeigt.name = "Buchung";
    // One value day after Friday 5 April 2024 is Saturday the 6th, which moves on to Monday the
    // 8th.
    const DMYLong friday = MakeDMYLong(2024, 4, 5);
    fAccount->fTageW[0] = 1;
    fAccount->Save(nullptr, 0);
    TKontoeintrag* entry = Pending(9201, 2, 12345, friday);
    DMYLong shownBooking = 0;
    DMYLong shownValue = 0;
    double shownAmount = -1;
    bool amountShown = false;
    fGezeigt.look = [&](TDialogView* dialog) {
        shownBooking = dynamic_cast<TDateText*>(dialog->FindSubView(ui::FourCC("DGBH")))->GetDate();
        shownValue = dynamic_cast<TDateText*>(dialog->FindSubView(ui::FourCC("DWER")))->GetDate();
        auto* amount = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(ui::FourCC("DMbt")));
        WaehrungCode currency = kWaehrungEUR;
        shownAmount = amount->GetValue(currency);
        amountShown = amount->IsShown();
    };
    fGezeigt.type = [](TDialogView* dialog) {
        dynamic_cast<TBetragNumberText*>(dialog->FindSubView(ui::FourCC("DMbt")))->SetValue(kWaehrungEUR, true, 12000);
    };
    // The command is given the list view, not the entry, so the row has to be selected before the
    // command is made.
    Select({RowOf(entry)});
    auto* command = new TMarkAsGebuchtCommand();
    command->InitMarkAsGebuchtCommand(2351, fListView);
    dialogaufbildschirm::BeimVorderstenDialog();
    Run(command);
    command->Free();
    EXPECT_TRUE(fGezeigt.grabbed);
    EXPECT_TRUE(fGezeigt.saved);
    EXPECT_EQ(shownBooking, friday);
    EXPECT_EQ(shownValue, MakeDMYLong(2024, 4, 8)) << "Saturday moved to Monday";
    EXPECT_EQ(std::llround(shownAmount), 12345);
    EXPECT_TRUE(amountShown);
    EXPECT_TRUE(entry->IsGebucht());
    // The dates are those the dialog was preset with, as only the amount was typed over.
    EXPECT_EQ(entry->GetGebuchtDatum(), friday);
    EXPECT_EQ(entry->GetValutaDatum(), MakeDMYLong(2024, 4, 8));
    EXPECT_EQ(std::llround(entry->GetBetrag(kWaehrungEUR)), 12000) << "the typed amount";
}

// "Neu" in the category dialog asks for the new category's name: a name
// typed is the new category, shown in the dialog's field; a name that a
// category has already brings the alert and the name dialog stays; a
// cancelled name makes no category.
TEST_F(BefehlsDialoge, NeuInTheCategoryDialogMakesTheCategoryOfTheTypedName) {
    constexpr uint32_t kName = ui::FourCC("NAME");
    // Makes a step that enters a name and presses OK. It keeps only the pointer to the text, which
    // is enough because the names are literals and live as long as the program.
    const auto type = [](const char* text) {
        return [text](TDialogView* dialog) {
            static_cast<TStaticText*>(dialog->FindSubView(kName))->SetText(text, false);
            PressDialogButton(dialog, ui::FourCC("OK  "));
        };
    };
    const auto cancel = [](TDialogView* dialog) { PressDialogButton(dialog, ui::FourCC("CNCL")); };
    {
        // Stored beforehand so that the second case meets a name already taken.
        auto* miete = new TKategorie();
        miete->IKategorie(0, 0, nullptr);
        miete->PrepareNew();
        miete->fBezeichnung = "Miete";
        miete->Save(nullptr, 0);
        ReleaseEntity(miete);
    }
    // A refused name leaves the name dialog open, so the second case needs two steps: "Miete"
    // brings the one alert, and the same dialog is then cancelled.
    const struct {
        const char* what;
        std::vector<std::function<void(TDialogView*)>> steps;
        const char* shown;
        int alerts;
    } cases[] = {
        {"a new name", {type("Nebenkosten")}, "Nebenkosten", 0},
        {"a name taken, then cancelled", {type("Miete"), cancel}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens its own window, so the empty field expected in the second case is not
        // compared with the first one's name.
        TWindow* window = NewWindowFromViewResource(2344, nullptr);
        ASSERT_NE(window, nullptr);
        window->Open();
        auto* dialog = dynamic_cast<TAddCategorieDialog*>(window->FindSubView(ui::FourCC("DLOG")));
        // The fields are looked up only if the dialog was found; otherwise they stay null and the
        // ASSERT below reports it instead of a crash.
        auto* field = dialog ? dynamic_cast<TKategorieEditText*>(dialog->FindSubView(ui::FourCC("KATE"))) : nullptr;
        auto* neu = dialog ? dynamic_cast<TButton*>(dialog->FindSubView(ui::FourCC("PKTE"))) : nullptr;
        ASSERT_TRUE(field && neu);
        {
            // The steps are set up before the click, because the name dialog is run and closed
            // inside DoEvent. The block ends their life before the fields are checked.
            DialogSteps steps(kName, c.steps);
            dialog->DoEvent(neu, neu->fEventNumber);
            EXPECT_EQ(steps.fDone, c.steps.size());
            EXPECT_EQ(steps.fAlerts, c.alerts);
        }
        std::string shown;
        field->GetText(shown);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(field->IsViewEnabled()) << "the field takes typing again";
        TView* label = dialog->FindSubView(ui::FourCC("sATE"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->IsViewEnabled());
        if (*c.shown) {
            // The field must hold the id of the stored category and not just its name; the
            // lookup's reference is given back below.
            TKategorie* made = FindKategorieByName(c.shown);
            ASSERT_NE(made, nullptr) << "the category is stored";
            EXPECT_EQ(field->GetKategorieID(), made->GetID());
            EXPECT_EQ(made->fOberkategorieID, 0);
            ReleaseEntity(made);
        } else {
            EXPECT_EQ(field->GetKategorieID(), 0);
        }
        EXPECT_EQ(FindKategorieByName("Kategorie"), nullptr) << "no category of a made-up name";
        window->Free();
    }
}

} // namespace befehlsdialogetest
