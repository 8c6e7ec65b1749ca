// Template and category commands on a file database: templates from
// entries with one that cannot make one, the template menu's positions,
// transfers back, and one category assigned to many entries (a fixed
// amount, a remainder rule that finds nothing left).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EintragsBefehlTest.h"
#include "UKategorie.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UVorlageBefehle.h"
#include "UVorlageKontoeintrag.h"

namespace vorlagebefehletest {

using namespace eintragsbefehltest;

// Collects what the commands do through the replaced user-interface callbacks. `named` counts the
// templates whose name was asked for, and `opened` holds the entries handed over for a new-entry
// window, each with a reference that TearDown gives back.
struct Oberflaeche {
    int named = 0;
    std::vector<TKontoeintrag*> opened;
};
// The callbacks installed in SetUp capture nothing, so they reach the running test's record
// through this pointer. It is set before they are installed and is null between tests.
Oberflaeche* gUI = nullptr;

// Runs the template and category commands without windows: naming, opening an entry and selecting
// a form are answered by the callbacks set here. A test stores entries with Pending, selects them,
// makes a command, calls DoIt and then Free. It reads the outcome from `fUI`, from the alerts in
// `fBenutzer` or from the stored splits.
class Vorlagen : public EintragsBefehlFixture {
public:
    void SetUp() override {
        EintragsBefehlFixture::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be asked for here
        // before the set-up goes on.
        if (IsSkipped())
            return;
        gUI = &fUI;
        VorlagenOberflaeche surface;
        // Answers true, as if the user had confirmed a name. The template is left as the command
        // made it.
        surface.askName = [](TVorlageKontoeintrag*, TWindow*) {
            ++gUI->named;
            return true;
        };
        surface.openNewEntry = [](TKontoeintrag* entry) {
            // The entry is looked at after the command has finished with it, so the record takes a
            // reference of its own.
            entry->Retain();
            gUI->opened.push_back(entry);
        };
        surface.selectForm = [](TKontoeintrag*, int16_t, int16_t) {};
        SetVorlagenOberflaeche(surface);
    }
    void TearDown() override {
        // The callbacks go before `gUI` is cleared, because they use the pointer without checking
        // it. The menu has to go too: the one a test installs is a local variable of the test body
        // and no longer exists here.
        SetVorlagenOberflaeche({});
        SetVorlagenMenue(nullptr);
        for (TKontoeintrag* entry : fUI.opened)
            ReleaseEntity(entry);
        gUI = nullptr;
        EintragsBefehlFixture::TearDown();
    }
    // Stores a new category and answers its ID. The object is released once it is saved, so the
    // tests name categories by ID alone. In the tests below mode 2 is the remainder rule, and mode
    // 3 with 10000 gives a 2000-cent entry a split of 2000.
    int32_t Kategorie(const char* name, int16_t mode, double value) {
        auto* category = new TKategorie();
        category->IKategorie(0, 0, nullptr);
        category->PrepareNew();
        category->fBezeichnung = name;
        category->fBetragsModus = mode;
        category->fBetragsWert = value;
        category->Save(nullptr, 0);
        const int32_t id = category->GetID();
        ReleaseEntity(category);
        return id;
    }
    // Looks the split up by entry and category in the stored data, not in the command. The answer
    // -1 means that there is no split at all, which keeps it apart from a split of zero cents.
    static int64_t SplitCents(TKontoeintrag* entry, int32_t category) {
        const int32_t id = FindKontoeintragKategorieID(entry->GetID(), category);
        if (id == 0)
            return -1;
        TKontoeintragKategorie* split = GetKontoeintragKategorieByID(id);
        // Rounded to whole cents so that the tests can compare exactly.
        const int64_t cents = std::llround(split->GetBetragIn(kWaehrungEUR));
        ReleaseEntity(split);
        return cents;
    }
    // Prepares the category dialog's answer before the command exists, then makes the command for
    // the list's selection. Nothing is assigned until the caller runs DoIt, and the caller also
    // frees the command. The amount is in cents; the tests that leave the amount to the category's
    // rule pass `fixed` false and 0.
    TAddCategoryCommand* Zuordnen(int32_t category, bool fixed, double amount) {
        fBenutzer.category = KategorieAngaben{category, fixed, amount, kWaehrungEUR};
        auto* command = new TAddCategoryCommand();
        command->InitAddCategoryCommand(2348, fListView);
        return command;
    }
    Oberflaeche fUI;
};

// With an empty list Select takes in all three entries. Kinds 9 and 2 each ask for a name, which
// makes two, and the entry of kind 22 is left out. One alert reports the omission for the whole
// run, with the count "1" as its first text.
TEST_F(Vorlagen, ThreeEntriesOneOfWhichMakesNoTemplateReportOne) {
    Pending(8101, 9, 1000);
    Pending(8102, 22, 0); // a statement makes no template
    Pending(8103, 2, 3000);
    Select({});
    auto* command = new TCreateVorlageCommand();
    command->InitCreateVorlageCommand(2314, fListView);
    command->DoIt();
    EXPECT_EQ(fUI.named, 2);
    ASSERT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kEintraegeAusgelassenAlert}));
    EXPECT_EQ(fBenutzer.alerts[0].second[0], "1");
    command->Free();
}

// A menu with two templates for kind 9 and none for other kinds. Each call makes a new template,
// named by its position, and the test releases what the command passes on.
struct Menue : VorlagenMenue {
    int16_t CountMenuTemplates(int16_t kind) override { return kind == 9 ? 2 : 0; }
    TVorlageKontoeintrag* GetMenuTemplate(int16_t kind, int16_t position) override {
        TVorlageKontoeintrag* tmpl = NewVorlageKontoeintrag(kind);
        tmpl->SetName(position == 1 ? "Miete" : "Strom");
        return tmpl;
    }
};

// Positions count from 1. Group 34 belongs to kind 9 with two templates: 1 and 2 are the
// templates, 3 is the separator, 4 is the fresh order and 5 lies past the end. Group 30 has no
// templates, so its separator is at 1 and its fresh order at 2. Group 36 gives nothing at 2, where
// group 30 has its fresh order, and position 0 gives nothing either.
TEST_F(Vorlagen, TheMenuGivesItsTemplatesThenASeparatorThenAFreshOrder) {
    Menue menue;
    SetVorlagenMenue(&menue);
    const struct {
        int16_t group;
        int16_t index;
        const char* name; // nullptr: nothing; "": a fresh order
    } cases[] = {
        {34, 1, "Miete"}, {34, 2, "Strom"}, {34, 3, nullptr}, {34, 4, ""}, {34, 5, nullptr},
        {30, 1, nullptr}, {30, 2, ""},      {36, 2, nullptr}, {34, 0, nullptr},
    };
    for (const auto& c : cases) {
        auto* command = new TAbreissVorlageFromMenuCommand();
        command->InitFromMenu(c.group, c.index, nullptr, false);
        std::vector<TVorlageKontoeintrag*> templates = command->GetTemplates();
        if (!c.name) {
            EXPECT_TRUE(templates.empty()) << c.group << "/" << c.index;
        } else {
            ASSERT_EQ(templates.size(), 1u) << c.group << "/" << c.index;
            EXPECT_EQ(templates[0]->GetKind(), ArtFuerMenuegruppe(c.group));
            // A fresh order is told from a template by its empty name, which is why "" and nullptr
            // mean different things in the table.
            EXPECT_EQ(templates[0]->GetName(), c.name) << c.group << "/" << c.index;
        }
        for (TVorlageKontoeintrag* tmpl : templates)
            ReleaseEntity(tmpl);
        command->Free();
    }
}

// The format of the other party's account decides. Format 2 gives an order of kind 9 with order
// type 34; format 1 gives kind 2 with order type 1, the value stored as the account's default
// above. The entry of kind 6 opens nothing and is reported by the one alert.
TEST_F(Vorlagen, ATransferBackPaysNationallyOnlyForAnAccountNumber) {
    fAccount->fVorgabeArt = 4;
    fAccount->fVorgabeAuftragsart = 1;
    // The defaults are saved before any entry is made, so that they are in place when the command
    // looks for them.
    fAccount->Save(nullptr, 0);
    TKontoeintrag* byIBAN = Pending(8301, 7, 4200);
    byIBAN->fFremdFormat = 2;
    TKontoeintrag* national = Pending(8302, 7, 1700);
    national->fFremdFormat = 1;
    Pending(8303, 6, 100); // no transfer back for other bookings
    Select({});
    auto* command = new TTransmitBackCommand();
    command->InitTransmitBackCommand(2316, fListView);
    command->DoIt();
    ASSERT_EQ(fUI.opened.size(), 2u);
    EXPECT_EQ(fUI.opened[0]->GetKind(), 9);
    EXPECT_EQ(fUI.opened[0]->GetAuftragsart(), 34) << "the SEPA single transfer";
    EXPECT_EQ(fUI.opened[0]->GetStatus(), 4);
    EXPECT_EQ(fUI.opened[0]->GetTypeCode(), kKontoeintragType);
    EXPECT_EQ(std::llround(fUI.opened[0]->GetBetrag(kWaehrungEUR)), 4200);
    EXPECT_EQ(fUI.opened[1]->GetKind(), 2);
    EXPECT_EQ(fUI.opened[1]->GetAuftragsart(), 1);
    EXPECT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kEintraegeAusgelassenAlert}));
    command->Free();
}

// Both runs cover all five entries. The first puts 500 cents on each, and the second finds that
// split and adds 1000 to it, so each ends with one split of 1500.
TEST_F(Vorlagen, AFixedTenEurosGoesOnceOnEachOfFiveEntries) {
    const int32_t category = Kategorie("Haushalt", 3, 10000);
    std::vector<TKontoeintrag*> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back(Pending(8400 + i, 9, 5000));
    Select({});
    // One of them has a split of the category already: it grows.
    TAddCategoryCommand* command = Zuordnen(category, true, 500);
    command->DoIt();
    command->Free();
    EXPECT_EQ(SplitCents(entries[0], category), 500);
    // The rows are deselected first, so the second command works on a selection made afresh.
    fListView->SelectNone(false);
    Select({});
    command = Zuordnen(category, true, 1000);
    command->DoIt();
    command->Free();
    for (TKontoeintrag* entry : entries)
        EXPECT_EQ(SplitCents(entry, category), 1500) << entry->GetID();
}

// The first category takes 2000 of the 2000 cents. The remainder is then 2000 - 2000 = 0, and no
// split is stored for it, which SplitCents reports as -1. The selection still stands from the
// first command, so the second one gets the same entry.
TEST_F(Vorlagen, ARemainderRuleFindsNothingLeftOnACoveredEntry) {
    const int32_t fixed = Kategorie("Miete", 3, 10000);
    const int32_t rest = Kategorie("Rest", 2, 10000);
    TKontoeintrag* entry = Pending(8501, 9, 2000);
    Select({});
    TAddCategoryCommand* command = Zuordnen(fixed, false, 0);
    command->DoIt();
    command->Free();
    EXPECT_EQ(SplitCents(entry, fixed), 2000) << "the whole amount by the category's rule";
    command = Zuordnen(rest, false, 0);
    command->DoIt();
    command->Free();
    EXPECT_EQ(SplitCents(entry, rest), -1) << "nothing left for the remainder";
}

// Cancelling leaves DoIt by way of an exception, before a split has been stored. The command
// survives that and still has to be freed by its caller.
TEST_F(Vorlagen, ACancelledCategoryDialogChangesNothing) {
    const int32_t category = Kategorie("Haushalt", 3, 10000);
    TKontoeintrag* entry = Pending(8601, 9, 5000);
    Select({});
    fBenutzer.confirmCategory = false;
    TAddCategoryCommand* command = Zuordnen(category, true, 1000);
    EXPECT_ANY_THROW(command->DoIt());
    EXPECT_EQ(SplitCents(entry, category), -1);
    command->Free();
}

} // namespace vorlagebefehletest
