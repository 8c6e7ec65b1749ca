// Popups read from a 'view' fixture (Qt offscreen): the menu attached with
// the current item kept inside it, items inserted, deleted and enabled,
// texts shown as typed, the populate hook before the menu opens, event 11
// after the current item changed, and the classic title word.
#include <QComboBox>
#include <Qt>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UPopup.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "ui/Menus.h"

namespace UPopup_test {

namespace {

struct SeenEvent {
    TMAObject* source;
    int16_t number;
    // Copied while the event is being handled, so it shows what the popup reported at that moment
    // and not its later state.
    int16_t currentItem; // of the popup, as the owner sees it
};
std::vector<SeenEvent> gSeen;

class TPopupWindow : public TWindow {
    MA_DECLARE_CLASS(TPopupWindow)
public:
    void DoEvent(TMAObject* source, int16_t number) override {
        // Events from other sources are passed on unrecorded, so the tests can count popup events
        // exactly.
        if (auto* popup = dynamic_cast<TPopup*>(source))
            gSeen.push_back({source, number, popup->GetCurrentItem()});
        TWindow::DoEvent(source, number);
    }
};
MA_DEFINE_CLASS(TPopupWindow, TWindow)

// Fills its menu when it opens.
class TFillingPopup : public TPopup {
    MA_DECLARE_CLASS(TFillingPopup)
public:
    void BeforePopUp() override {
        ++fOpenings;
        // The number in the text tells which opening added the item, so a hook called twice would
        // show up as "Neu 2".
        AppendItem("Neu " + std::to_string(fOpenings));
    }
    int fOpenings = 0;
};
MA_DEFINE_CLASS(TFillingPopup, TPopup)

class Popups : public PlainApplicationTest {
protected:
    static void SetUpTestSuite() {
        PlainApplicationTest::SetUpTestSuite();
        RegisterClassName(TPopupWindow::ClassRef());
        // Views of type 'wind' in the resources are now built as TPopupWindow, so the fixture's
        // window records events without a resource of its own.
        RegisterViewType("TPopupWindow", ui::FourCC("wind"));
    }
    // The mapping is shared by the whole process, so it is set back to TWindow for the suites that
    // follow.
    static void TearDownTestSuite() { RegisterViewType("TWindow", ui::FourCC("wind")); }
    void SetUp() override {
        PlainApplicationTest::SetUp();
        gSeen.clear();
        window_ = NewWindowFromViewResource(5502, nullptr);
        ASSERT_NE(window_, nullptr);
        // The dynamic cast gives null both for a missing view and for one of another class; the
        // assertion below catches either.
        currency_ = dynamic_cast<TPopup*>(window_->FindSubView(ui::FourCC("waer")));
        empty_ = dynamic_cast<TPopup*>(window_->FindSubView(ui::FourCC("leer")));
        ASSERT_TRUE(currency_ && empty_);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at an assertion, and the window may be null then.
        if (window_)
            window_->Free();
        PlainApplicationTest::TearDown();
    }

    // A popup made in code with a menu of the given items.
    template <class T = TPopup>
    T* NewPopup(const std::vector<std::string>& items, int16_t current) {
        auto* popup = new T();
        // A menu ID of -1 names no menu, so the popup starts without one and does not look for a
        // resource. The real menu is attached a few lines further down.
        popup->InitPopup(window_, VPoint{70, 10}, VPoint{20, 200}, kSizeFixed, kSizeFixed, -1, 1, 0);
        popup->AttachHIView();
        ui::MenuRef menu = ui::NewMenu(300, "Liste");
        for (const std::string& item : items)
            ui::AppendMenuItemText(menu, item);
        // From here on the popup owns the menu: the tests never dispose it themselves.
        popup->SetPopupMenu(menu, 300, current, false);
        return popup;
    }
    // The cast is unchecked and relies on a popup's control being shown by a combo box.
    static QComboBox* Combo(TPopup* popup) { return static_cast<QComboBox*>(ui::ControlWidget(popup->fControl)); }

    TWindow* window_ = nullptr;
    TPopup* currency_ = nullptr;
    TPopup* empty_ = nullptr;
};

TEST_F(Popups, AMenuOfThreeItemsWithCurrentSevenMakesThreeCurrent) {
    EXPECT_EQ(currency_->fMenuId, 5500);
    EXPECT_EQ(currency_->fAttachedMenuId, 5500);
    // The current item is held within 1 to the number of items, so 7 becomes 3. Value and maximum
    // of the control follow it.
    EXPECT_EQ(currency_->GetCurrentItem(), 3);
    EXPECT_EQ(currency_->Get32BitValue(), 3);
    EXPECT_EQ(currency_->Get32BitMaximum(), 3);
    EXPECT_EQ(currency_->fTitleWidth, 60);
    EXPECT_EQ(currency_->fTitleStyle, 1);
    EXPECT_EQ(currency_->fEventNumber, kPopupEvent);
    std::string title;
    currency_->GetTitle(title);
    // 0x8A is ä in Mac Roman: titles stay in that encoding, while the combo box below is read as
    // Unicode.
    EXPECT_EQ(title, "W\x8Ahrung");
    EXPECT_EQ(Combo(currency_)->currentText().toStdString(), "CHF");
    // Item 3 is current although it is disabled: the limit looks only at the number of items, not
    // at whether one can be chosen.
    EXPECT_FALSE(currency_->IsItemEnabled(3));
    EXPECT_TRUE(currency_->IsItemEnabled(1));
    // No mark of the classic enable flags exists for these.
    EXPECT_TRUE(currency_->IsItemEnabled(40));
    EXPECT_TRUE(currency_->IsItemEnabled(0));

    // Without menu: nothing current, nothing enabled, no texts.
    EXPECT_EQ(empty_->fAttachedMenuId, -1);
    EXPECT_EQ(empty_->GetCurrentItem(), 1);
    EXPECT_FALSE(empty_->IsItemEnabled(40));
    // The text starts as "x" to show that a missing item clears it.
    std::string text = "x";
    empty_->GetItemText(1, text);
    EXPECT_EQ(text, "");
    // Without a menu, appending and choosing do nothing, and the current item stays at the 1 it
    // started with.
    empty_->AppendItem("nothing");
    empty_->SetCurrentItem(5, false);
    EXPECT_EQ(empty_->GetCurrentItem(), 1);
}

TEST_F(Popups, ChoosingSendsElevenOnceAfterTheCurrentItemChanged) {
    ui::SynthesizeMenuChoice(currency_->fControl, 2);
    // Exactly one event: neither loading the window nor attaching its menu sent any.
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].source, currency_);
    EXPECT_EQ(gSeen[0].number, kPopupEvent);
    // The popup has taken over the new item before it tells its owner, so a handler can ask the
    // popup for the choice.
    EXPECT_EQ(gSeen[0].currentItem, 2);
    EXPECT_EQ(currency_->GetCurrentItem(), 2);
    EXPECT_EQ(Combo(currency_)->currentText().toStdString(), "USD");
}

TEST_F(Popups, DeletingTheCurrentLastItemMakesTheNewLastCurrent) {
    ASSERT_EQ(currency_->GetCurrentItem(), 3);
    currency_->DeleteItem(3);
    EXPECT_EQ(currency_->GetCurrentItem(), 2);
    EXPECT_EQ(currency_->Get32BitMaximum(), 2);
    EXPECT_EQ(currency_->Get32BitValue(), 2);
    // The current item is 2 of 2 here and a single item remains, so it moves down to 1.
    currency_->DeleteItem(1);
    EXPECT_EQ(currency_->GetCurrentItem(), 1);
    currency_->DeleteAllItems();
    // An emptied menu gives 0, unlike the popup that never had a menu, which reports 1. The menu
    // itself stays attached.
    EXPECT_EQ(currency_->GetCurrentItem(), 0);
    EXPECT_EQ(currency_->Get32BitMaximum(), 0);
    EXPECT_EQ(ui::CountMenuItems(currency_->fMenu), 0);
}

struct ItemCase {
    const char* name;
    // Bytes in Mac Roman, as the popup takes and returns them.
    std::string text;
};

class PopupItems : public Popups, public testing::WithParamInterface<ItemCase> {};

TEST_P(PopupItems, InsertedTextsShowAsTyped) {
    TPopup* popup = NewPopup({"Eins", "Zwei"}, 1);
    // The new item goes in at position 2 and pushes "Zwei" to 3, which is checked at the end.
    popup->InsertItem(GetParam().text, 2);
    std::string text;
    popup->GetItemText(2, text);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(ui::CountMenuItems(popup->fMenu), 3);
    EXPECT_EQ(popup->Get32BitMaximum(), 3);
    EXPECT_TRUE(popup->IsItemEnabled(2));
    // The inserted item is no separator line: choosing it works.
    ui::SynthesizeMenuChoice(popup->fControl, 2);
    EXPECT_EQ(popup->GetCurrentItem(), 2);
    popup->GetItemText(3, text);
    EXPECT_EQ(text, "Zwei");
}

// In classic menu strings a leading dash makes a separator line, and characters such as ; ^ ! < /
// ( set marks, keys or states; in Qt, & marks a mnemonic. None of them may have that effect here.
// The last literal is split because e is a hex digit.
INSTANTIATE_TEST_SUITE_P(Texts, PopupItems,
                         testing::Values(ItemCase{"Dash", "-"}, ItemCase{"DashFirst", "-Rest"},
                                         ItemCase{"Metacharacters", "A;B^1!x<B/C("},
                                         ItemCase{"Ampersand", "Soll & Haben"},
                                         ItemCase{"MacRoman", "Gr\x9A\xA7" "e"}),
                         [](const testing::TestParamInfo<ItemCase>& info) { return info.param.name; });

TEST_F(Popups, SeparatorsAreDisabledLinesAndItemsCanBeDisabled) {
    // After the insertions the menu reads Eins, separator, Zwei, separator, Drei, so the
    // separators are items 2 and 4.
    TPopup* popup = NewPopup({"Eins", "Zwei"}, 2);
    popup->InsertSeparator(2);
    popup->AppendSeparator();
    popup->AppendItem("Drei");
    EXPECT_EQ(ui::CountMenuItems(popup->fMenu), 5);
    EXPECT_FALSE(popup->IsItemEnabled(2));
    EXPECT_FALSE(popup->IsItemEnabled(4));
    popup->EnableItem(5, false);
    EXPECT_FALSE(popup->IsItemEnabled(5));
    popup->EnableItem(5, true);
    EXPECT_TRUE(popup->IsItemEnabled(5));
    // Neither a separator nor a disabled item can be chosen.
    popup->SetCurrentItem(3, false);
    popup->EnableItem(1, false);
    // Item 1 has been disabled and 2 and 4 are separators, so each attempt must leave item 3
    // current.
    for (int16_t item : {1, 2, 4}) {
        ui::SynthesizeMenuChoice(popup->fControl, item);
        EXPECT_EQ(popup->GetCurrentItem(), 3) << item;
    }
    // Item 5 was disabled and enabled again, so this choice shows that the control follows the
    // change back.
    ui::SynthesizeMenuChoice(popup->fControl, 5);
    EXPECT_EQ(popup->GetCurrentItem(), 5);
}

TEST_F(Popups, TheHookFillsTheMenuBeforeItOpens) {
    auto* popup = NewPopup<TFillingPopup>({"Eins"}, 1);
    // The menu has one item when the choice is made. Item 2 exists only once the hook has appended
    // it, so the choice works only if the hook runs first.
    ui::SynthesizeMenuChoice(popup->fControl, 2);
    EXPECT_EQ(popup->fOpenings, 1);
    EXPECT_EQ(popup->GetCurrentItem(), 2);
    std::string text;
    popup->GetItemText(2, text);
    EXPECT_EQ(text, "Neu 1");
    // The combo box has picked up the item appended during the opening, not just the menu.
    EXPECT_EQ(Combo(popup)->count(), 2);
}

TEST_F(Popups, AttachingAnotherMenuDisposesTheOldOne) {
    TPopup* popup = NewPopup({"Eins", "Zwei", "Drei"}, 2);
    ui::MenuRef replacement = ui::NewMenu(301, "Andere");
    ui::AppendMenuItemText(replacement, "Nur eins");
    // Item 4 is asked for in a menu with one item, so the same limit as on loading makes it 1.
    popup->SetPopupMenu(replacement, 301, 4, true);
    EXPECT_EQ(popup->fMenu, replacement);
    EXPECT_EQ(popup->fAttachedMenuId, 301);
    EXPECT_EQ(popup->GetCurrentItem(), 1);
    EXPECT_EQ(Combo(popup)->count(), 1);
    // Disposing detaches the menu as well: the pointer becomes null and the combo box is emptied,
    // so nothing refers to the old menu.
    popup->DisposePopupMenu();
    EXPECT_EQ(popup->fMenu, nullptr);
    EXPECT_EQ(popup->GetCurrentItem(), 0);
    EXPECT_EQ(Combo(popup)->count(), 0);
}

TEST_F(Popups, AMissingMenuFreesThePopupAndIsRaised) {
    auto* popup = new TPopup();
    try {
        // When the menu is missing, InitPopup frees the popup before it raises. The catch block
        // therefore must not touch or delete it.
        popup->InitPopup(window_, VPoint{70, 10}, VPoint{20, 200}, kSizeFixed, kSizeFixed, 5599, 1, 0);
        ADD_FAILURE() << "no failure for a missing menu";
    } catch (const TMAException& failure) {
        // -192 is the Resource Manager's error for a resource that was not found.
        EXPECT_EQ(failure.error, -192);
    }
    // Only the two popups from the resource remain, so the failed one has left no entry in the
    // window.
    EXPECT_EQ(window_->CountSubViews(), 2);
}

struct TitleInfoCase {
    const char* name;
    int16_t justification;
    uint8_t style;
    uint16_t info;
};

class PopupTitleInfo : public Popups, public testing::WithParamInterface<TitleInfoCase> {};

TEST_P(PopupTitleInfo, JustificationInTheLowByteStyleAbove) {
    // The justification fills just the low byte: -1 becomes 0xFF, and its sign must not spread
    // into the style above it. Style 2 with -1 gives 0x0200 + 0x00FF = 0x02FF.
    empty_->fTitleJustification = GetParam().justification;
    empty_->fTitleStyle = GetParam().style;
    // The cast compares the word as a bit pattern, as 0x8000 would be negative in a signed 16-bit
    // value.
    EXPECT_EQ(static_cast<uint16_t>(empty_->GetTitleInfo()), GetParam().info);
}

// A plain style would leave the high byte at 0, so it is marked by the top bit instead: 0x8000,
// plus the justification. Styles with bits set omit that bit, as in bold and italic, 1 + 2 = 3,
// giving 0x0300.
INSTANTIATE_TEST_SUITE_P(Words, PopupTitleInfo,
                         testing::Values(TitleInfoCase{"PlainLeft", 0, 0, 0x8000},
                                         TitleInfoCase{"PlainCentred", 1, 0, 0x8001},
                                         TitleInfoCase{"PlainRight", -1, 0, 0x80FF},
                                         TitleInfoCase{"Bold", 0, 1, 0x0100},
                                         TitleInfoCase{"ItalicRight", -1, 2, 0x02FF},
                                         TitleInfoCase{"Underline", 0, 4, 0x0400},
                                         TitleInfoCase{"Outline", 0, 8, 0x0800},
                                         TitleInfoCase{"Shadow", 0, 16, 0x1000},
                                         TitleInfoCase{"Condense", 0, 32, 0x2000},
                                         TitleInfoCase{"ExtendCentred", 1, 64, 0x4001},
                                         TitleInfoCase{"BoldItalic", 0, 3, 0x0300}),
                         [](const testing::TestParamInfo<TitleInfoCase>& info) { return info.param.name; });

TEST_F(Popups, TheProcIdTellsAFixedWidth) {
    EXPECT_EQ(empty_->GetPopupProcID(), 1016);
    // Changing this one determiner adds 1 to the number, 1016 + 1 = 1017, the variation bit for a
    // fixed width.
    empty_->fSizeDeterminer[1] = kSizeAsIs;
    EXPECT_EQ(empty_->GetPopupProcID(), 1017);
}

} // namespace

}  // namespace UPopup_test
