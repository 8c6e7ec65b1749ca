// What a person sees of an amount field: a decimal point where the comma
// belongs is refused with its message, a grouped amount is taken whole, a
// DM mark makes the amount DEM and another currency's code converts it to
// euro; the popup beside it gains its DM items the first time DM is shown
// and offers the amount converted; an empty-amount field shows nothing
// for 0. The window is kept as a test artefact.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "UBetragFelder.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "ui/Menus.h"

// The fontconfig leak suppression is given once in this binary (by the
// currency field test).


namespace betragfeldtest {

constexpr uint32_t kFeld = 0x444D4254;  // 'DMBT'
constexpr uint32_t kPopup = 0x704D4254; // 'pMBT'
constexpr uint32_t kText = 0x734D4254;  // 'sMBT'

class BetragFeldOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        // The base suite is set up first, then the units the fields and the popup draw on. A
        // failed InitUNumbers ends this function at once, so the steps below it do not run.
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        entitytest::StartEntityUnit();
        InitUWaehrung();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // The rate fixture: DEM at the fixed rate, USD at 1,25 per euro.
        for (auto [code, rate] : {std::pair{"DEM", 1.95583}, std::pair{"USD", 1.25}, std::pair{"EUR", 1.0}}) {
            // FindByCode hands out a found currency with a use added, which is given back at once.
            // A currency already listed keeps its own rate and is not added again, for the list
            // would hold both under the same code.
            if (TWaehrung* known = gWaehrungKartei->FindByCode(TextToWaehrungCode(code))) {
                ReleaseEntity(known);
                continue;
            }
            auto* waehrung = new TWaehrung();
            waehrung->InitWaehrung(TextToWaehrungCode(code));
            waehrung->fRate = rate;
            // The list takes the use.
            gWaehrungKartei->AddWaehrung(waehrung);
        }
        // A window that does not open fails SetUp fatally, so no test body runs without it;
        // TearDown still does.
        ASSERT_NE(OpenWindow(5910), nullptr);
    }
    void TearDown() override
    {
        // Empties the list, so that the next SetUp adds the three currencies at the fixture rates
        // instead of finding what this test left, such as the program's own list.
        ReleaseCurrencyList();
        ToolkitViewTest::TearDown();
    }

    // Puts an amount field into window_ and, if asked, a currency popup to its right. No pointer
    // joins the two here: the tie made is the window and the last three bytes of their
    // identifiers.
    template <class Field>
    Field* NewField(uint32_t identifier, int32_t top, bool withPopup)
    {
        auto* field = new Field();
        // These limits do not decide the upper end of an amount: 1000000000.0 lies within them,
        // and CheckRange still answers 3 for it.
        field->InitFormatNumber(window_, VPoint{top, 10}, VPoint{24, 150}, 0, -2000000000, 2000000000, nullptr, false);
        field->fIdentifier = identifier;
        // The pattern groups with commas and marks decimals with a point, whatever the output
        // looks like: 123456 cents are shown as 1.234,56.
        field->SetPattern("#,###,###,##0.00");
        field->AttachHIView();
        if (withPopup) {
            auto* popup = new TWaehrungPopup();
            popup->InitPopup(window_, VPoint{top, 170}, VPoint{22, 110}, kSizeFixed, kSizeFixed, -1, 1, 0);
            // Replaces the first byte by 0x70, so kFeld 0x444D4254 gives kPopup 0x704D4254. kText
            // would give the same value, so a window can hold a popup for one of the two fields.
            popup->fIdentifier = (identifier & 0x00FFFFFF) | 0x70000000;
            popup->AttachHIView();
            // The menu starts without any DM entry, so the DM items a test finds later were added
            // by the popup itself.
            ui::MenuRef menu = ui::NewMenu(2076, "Waehrung");
            ui::AppendMenuItemText(menu, "EUR");
            // The dash becomes a separating line, whose text Items reads back as empty.
            ui::AppendMenuItemText(menu, "-");
            ui::AppendMenuItemText(menu, "Umrechnen");
            popup->SetPopupMenu(menu, 2076, 1, false);
        }
        return field;
    }

    // Menu items count from 1 and the vector from 0, so menu item 2 is found at items[1].
    static std::vector<std::string> Items(TPopup* popup)
    {
        std::vector<std::string> items;
        for (int16_t item = 1; item <= ui::CountMenuItems(popup->fMenu); ++item) {
            std::string text;
            popup->GetItemText(item, text);
            items.push_back(text);
        }
        return items;
    }
};

TEST_F(BetragFeldOnScreen, TypedAmountsAreReadInTheGermanFormWithTheirCurrency)
{
    auto* field = NewField<TBetragNumberText>(kFeld, 16, true);
    auto* popup = dynamic_cast<TWaehrungPopup*>(window_->FindSubView(kPopup));
    ASSERT_NE(popup, nullptr);
    window_->Open();

    // A result of 0 means the text is taken and 1 that it is refused. The cents and the currency
    // of a refused case are not compared.
    struct Case {
        const char* typed;
        int32_t result;
        double cents;
        WaehrungCode currency;
    };
    // A point groups thousands, so 1.250 is 1250 euro or 125000 cents, while 12.5 is refused. USD
    // 125,00 at 1.25 per euro becomes 100 euro, 10000 cents; a DM amount stays in DEM. The space
    // after \xDB also ends the escape, which would otherwise take the digit 7 into it.
    const Case cases[] = {
        {"12.50", 1, 0, kWaehrungEUR},
        {"12.5", 1, 0, kWaehrungEUR},
        {"1.250", 0, 125000, kWaehrungEUR},
        {"DM 10,00", 0, 1000, kWaehrungDEM},
        {"dm 5", 0, 500, kWaehrungDEM},
        {"USD 125,00", 0, 10000, kWaehrungEUR},
        {"\xDB 7,5", 0, 750, kWaehrungEUR},
    };
    for (const Case& c : cases) {
        // GetValue below reads the field, while ValidateText is handed its text as an argument, so
        // both must get the same one.
        field->SetText(c.typed, false);
        // The preset text differs from the expected message, so a refusal that left it unwritten
        // would show.
        std::string message = "none";
        EXPECT_EQ(field->ValidateText(c.typed, &message), c.result) << c.typed;
        if (c.result != 0) {
            EXPECT_EQ(message, res::GetIndString(kBetragFeldMeldungen, 1)) << c.typed;
            continue;
        }
        WaehrungCode currency = 0;
        EXPECT_EQ(field->GetValue(currency), c.cents) << c.typed;
        EXPECT_EQ(currency, c.currency) << c.typed;
    }
    // DM once shown, the popup keeps its DM items.
    EXPECT_TRUE(popup->fDEMItems);
    // Back to 100,00 EUR after the DM cases: the popup follows the field, and EUR is now its
    // second item because DEM stands ahead of it.
    field->SetValue(kWaehrungEUR, false, 10000);
    EXPECT_EQ(popup->GetCurrency(), kWaehrungEUR);
    EXPECT_EQ(popup->GetCurrentItem(), 2);
    // Fills in the converted amount: 100,00 EUR times 1.95583 is 195.583, shown as DEM 195,58.
    popup->UpdateConvertedItem();
    const std::vector<std::string> items = Items(popup);
    // Guards the indexes up to 5 used below.
    ASSERT_GE(items.size(), 6u);
    EXPECT_EQ(items[0], "DEM");
    EXPECT_EQ(items[1], "EUR");
    EXPECT_EQ(items[3], "DEM 195,58");
    EXPECT_EQ(items[5], "Umrechnen");
    SaveToolkitArtefact(GrabToolkitWindow(window_), "amount-field-with-dm-items.png");
}

TEST_F(BetragFeldOnScreen, ThePopupStartsWithoutDMAndAnEmptyFieldShowsNothingForZero)
{
    NewField<TBetragNumberText>(kFeld, 16, true);
    auto* popup = dynamic_cast<TWaehrungPopup*>(window_->FindSubView(kPopup));
    ASSERT_NE(popup, nullptr);
    auto* field = dynamic_cast<TBetragNumberText*>(window_->FindSubView(kFeld));
    // An amount in euro does not bring the DM items, so the menu still reads as NewField built it.
    field->SetValue(kWaehrungEUR, false, 4200);
    EXPECT_FALSE(popup->fDEMItems);
    EXPECT_EQ(Items(popup), (std::vector<std::string>{"EUR", "", "Umrechnen"}));

    auto* empty = NewField<TEmptyBetragNumberText>(kText, 56, false);
    empty->SetValue(kWaehrungEUR, false, 0);
    // The preset x shows that GetText really writes the empty text.
    std::string shown = "x";
    empty->GetText(shown);
    EXPECT_EQ(shown, "");
    empty->SetValue(kWaehrungEUR, false, 123456);
    empty->GetText(shown);
    EXPECT_EQ(shown, "1.234,56");
}

TEST_F(BetragFeldOnScreen, AmountsKeepWithinTheirRange)
{
    // CheckRange takes whole currency units with decimals, not cents, and answers 0 within the
    // range, 2 below it and 3 above it.
    auto* field = NewField<TBetragNumberText>(kFeld, 16, false);
    EXPECT_EQ(field->CheckRange(999999999.99), 0);
    EXPECT_EQ(field->CheckRange(1000000000.0), 3);
    EXPECT_EQ(field->CheckRange(-999999999.99), 0);
    // Lowering the range to start at 0 makes a single negative cent too small.
    field->fMinimum = 0;
    EXPECT_EQ(field->CheckRange(-0.01), 2);

    // Neither this field nor the reference below is initialised with limits, so theirs come with
    // the class: at most 13 digits for the cheque number and 10 for the reference.
    TSchecknumberText cheque;
    EXPECT_EQ(cheque.CheckRange(9999999999999.0), 0);
    EXPECT_EQ(cheque.CheckRange(10000000000000.0), 3);
    EXPECT_EQ(cheque.CheckRange(-1), 2);
    TDTARefNumText reference;
    EXPECT_EQ(reference.CheckRange(9999999999.0), 0);
    EXPECT_EQ(reference.CheckRange(10000000000.0), 3);
}

} // namespace betragfeldtest

#include "../../framework/AlertWindowSupport.h"
#include "UWindow.h"
#include "ui/Events.h"

namespace betragfeldtest {

// The conversion dialog answered from a timer once it waits: its result
// field read and the window grabbed, then OK.
class UmrechnungsSchritt {
public:
    explicit UmrechnungsSchritt(std::function<void(TDialogView*)> step) : fStep(std::move(step))
    {
        // The timer repeats every 0.05 seconds, because the dialog is not up yet when the object
        // is made. It is handed this object's address, so the object must stay in place while the
        // timer runs.
        ui::InstallEventLoopTimer(0.05, 0.05, &Fire, this, &fTimer);
    }
    // A timer left running would call Fire with the address of an object that is gone.
    ~UmrechnungsSchritt() { ui::RemoveEventLoopTimer(fTimer); }
    bool fDone = false;

private:
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<UmrechnungsSchritt*>(data);
        // Until the dialog is the front window the lookup gives null, and the next tick tries
        // again.
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TUmrechnungsDialog*>(window->FindSubView(0x444C4F47)) : nullptr;
        if (!dialog || dialog->fDismissed || self->fDone)
            return;
        // Set ahead of the step, so that a tick arriving while the step grabs the window does not
        // run it a second time.
        self->fDone = true;
        self->fStep(dialog);
    }
    std::function<void(TDialogView*)> fStep;
    ui::EventLoopTimerRef fTimer = nullptr;
};

TEST_F(BetragFeldOnScreen, TheConversionDialogTurnsDMIntoEuro)
{
    // Python's decimal arithmetic at the fixed rate gives the expected euro amount.
    const std::string expected = OutputOf(
        "/usr/bin/python3 -c \"from decimal import Decimal, ROUND_HALF_UP; "
        "print(str((Decimal('100.00') / Decimal('1.95583')).quantize(Decimal('0.01'), ROUND_HALF_UP)).replace('.', ','))\"");
    // Python's output ends in a line break, so its first five characters are compared. An empty
    // output fails here too.
    ASSERT_EQ(expected.substr(0, 5), "51,13");

    const int16_t file = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
    ASSERT_GT(file, 0);
    // Replaces the fixture's three currencies by the program's list, which is read from the
    // resource file opened just before.
    ReleaseCurrencyList();
    LoadCurrencyList();
    auto* field = NewField<TBetragNumberText>(kFeld, 16, true);
    auto* popup = dynamic_cast<TWaehrungPopup*>(window_->FindSubView(kPopup));
    ASSERT_NE(popup, nullptr);
    window_->Open();
    field->SetValue(kWaehrungDEM, false, 10000);

    std::string shown;
    std::string path;
    // Must exist before ConvertDialog is called, since that call returns only after the step has
    // dismissed the dialog.
    UmrechnungsSchritt step([&](TDialogView* dialog) {
        if (auto* result = dynamic_cast<TStaticText*>(dialog->FindSubView(0x42494E20)))
            result->GetText(shown);
        const QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow()));
        SaveToolkitArtefact(grab, "conversion-dialog.png");
        path = SaveArtefact(grab, "conversion-dialog-large.png");
        dialog->Dismiss(0x4F4B2020);
    });
    // Both variables go in and come out: 10000 cents in DEM return as 5113 cents in EUR.
    double cents = 10000;
    WaehrungCode currency = kWaehrungDEM;
    EXPECT_TRUE(popup->ConvertDialog(cents, currency));
    EXPECT_TRUE(step.fDone);
    EXPECT_EQ(shown, "51,13");
    EXPECT_EQ(cents, 5113);
    EXPECT_EQ(currency, kWaehrungEUR);
    res::CloseResFile(file);
    // Without a saved picture there is nothing to read back; the checks on the amount have already
    // been made.
    if (path.empty())
        return;
    const std::optional<std::string> read = ReadByOcr(path);
    if (!read) {
        std::printf("tesseract with its German data is not installed: the dialog is not read back\n");
        return;
    }
    EXPECT_NE(read->find("51,13"), std::string::npos) << *read;
}

} // namespace betragfeldtest
