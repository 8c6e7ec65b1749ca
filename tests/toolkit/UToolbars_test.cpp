// Toolbars of the toolbar windows: one toolbar per identifier shared by the
// windows that show it and freed with the last of them, the default and
// allowed sets from the resources, item pictures, the enabled state of the
// items against the menus, the target and the same-command registry, the
// context-menu entries, the show, hide and customise commands with their
// menu texts, the customised set and the shown state across a restart, and
// the event handler's answers to the window system.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "ToolkitViewTestSupport.h"
#include "UContextMenu.h"
#include "UMenus.h"
#include "UPreferences.h"
#include "UToolbarWindow.h"
#include "cf/Preferences.h"
#include "cf/SystemVersion.h"
#include "cg/Images.h"
#include "resources/ResourceFileFormat.h"
#include "ui/Menus.h"
#include "ui/Toolbars.h"

namespace {

// The id links three things that must agree: the menu built in SetUp, the rows of kBound that name
// it, and the 'mtbl' resource.
constexpr int16_t kViewMenu = 30;
constexpr int16_t kAccountsView = 5733;  // 'TLBA' and 'TLBD', a TMenueWindow
constexpr int16_t kBookingsView = 5734;  // 'TLBA' only, a TToolbarWindow
constexpr int16_t kPlainView = 5730;     // no 'TLBA'

// One row of the 'mntb' resource: SetUp writes the three numbers as big-endian words in this
// order, so a row takes 6 bytes and the eight rows of kBound 48.
struct BoundCommand {
    int16_t command, menu, item;
};
// 2001 has an item of its own, 2002 lies in menu 128, 2003 and 2006 have
// none; 2004 counts as 2002 and 2005 as 2003.
constexpr BoundCommand kBound[] = {{1325, kViewMenu, 1}, {1326, kViewMenu, 2}, {1327, kViewMenu, 3},
                                   {1328, kViewMenu, 4}, {2001, kViewMenu, 5}, {2002, 128, 2},
                                   {2004, kViewMenu, 6}, {2005, kViewMenu, 7}};

// Packs each value high byte first, as the resources store it: 1325 is 0x052D and becomes the
// bytes 05 2D.
std::vector<uint8_t> BigEndian16(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> bytes;
    for (const int16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return bytes;
}

// A handler that answers CanDoCommand as the test says.
class TAnsweringTarget : public TEvtHandler {
public:
    // Holds for whatever command is asked about, since CanDoCommand ignores its argument; a test
    // sets it before the item states are worked out.
    bool fCanDo = false;
    bool CanDoCommand(int16_t) override { return fCanDo; }
};

// Preferences on a keyed store of the test's own.
class TToolbarTestPreferences : public TPreferences {
public:
    // Keeps only the pointer, so the store has to outlive this object. StartPreferences calls it
    // before InitPreferences, so that the object already has its store when it initialises.
    void UseStore(cf::Preferences* store) { fKeyedStore = store; }
};

// Gives each test its own configuration folder, toolbar store, command table and menu, and puts
// the globals it touches back afterwards. Tests get windows from NewToolbarWindow, which TearDown
// frees, or from the base fixture's OpenWindow.
class Toolbars : public ToolkitViewTest {
protected:
    // The two same-command pairs are registered once for the whole suite and stay in force for
    // each test; the item states and the context-menu entries both depend on them.
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUToolbarWindow();
        RegisterSameContextMenuCommand(2004, 2002);
        RegisterSameContextMenuCommand(2005, 2003);
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        const char* previous = getenv("XDG_CONFIG_HOME");
        // The old value is copied into a string because the pointer from getenv may become invalid
        // once setenv changes the variable. An empty optional records that the variable was not
        // set at all, which TearDown restores with unsetenv.
        previousConfig_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
        // Built only after XDG_CONFIG_HOME points to the temporary folder, so that a lookup
        // through that variable ends there and not in the user's own settings.
        store_.emplace("toolbar-test");
        ui::SetToolbarPreferences(&*store_);

        // A small resource file made in memory: 'mntb' 128 holds the command rows, 'mtbl' 128 the
        // two words 1 and 30.
        std::vector<res::ResourceEntry> entries(2);
        entries[0].type = res::MakeResType("mntb");
        entries[0].id = 128;
        for (const BoundCommand& b : kBound) {
            const auto bytes = BigEndian16({b.command, b.menu, b.item});
            entries[0].data.insert(entries[0].data.end(), bytes.begin(), bytes.end());
        }
        entries[1].type = res::MakeResType("mtbl");
        entries[1].id = 128;
        entries[1].data = BigEndian16({1, kViewMenu});
        image_ = res::WriteResourceImage(entries, nullptr);
        ASSERT_TRUE(image_);
        tableFile_ = res::OpenResImage(*image_);
        ASSERT_GT(tableFile_, 0);
        // Has to follow the opening of the resource file, because the rows just written are to be
        // found in it. TearDown loads the table again after closing the file, so the test's rows
        // do not stay behind.
        LoadCommandTable();
        // The order of the texts matters, since kBound names items by their position counted from
        // 1: "Neu" is item 5 and thus command 2001, "Neu 2" is item 6 and 2004, "Suchen 2" is item
        // 7 and 2005.
        menu_ = ui::NewMenu(kViewMenu, "Darstellung");
        for (const char* text : {"Anpassen", "Umschalten", "Einblenden", "Ausblenden", "Neu", "Neu 2", "Suchen 2"})
            ui::AppendMenuItemText(menu_, text);
        ui::InsertMenu(menu_, 0);
        // Binds the customise item now that the menu exists.
        InitUToolbarWindow();
        // Saved because tests put target_ here; TearDown restores it before target_ is freed, so
        // the global does not point to a dead handler.
        savedTarget_ = gTarget;
        target_ = new TAnsweringTarget();
        target_->InitEvtHandler(nullptr);
    }
    // Takes things down in order of dependence: windows first, then the target and the
    // preferences, then the menu and the command table, and the toolbar store last.
    void TearDown() override {
        for (TWindow* window : extra_)
            window->Free();
        extra_.clear();
        ToolkitViewTest::TearDown();
        gTarget = savedTarget_;
        target_->Free();
        // Only tests that called StartPreferences have an object here. Setting the pointer to null
        // keeps the next test's StartPreferences from freeing it a second time.
        if (gPreferences) {
            gPreferences->Free();
            gPreferences = nullptr;
        }
        ui::DeleteMenu(kViewMenu);
        ui::DisposeMenu(menu_);
        res::CloseResFile(tableFile_);
        LoadCommandTable();
        // The toolbar code is given up its pointer before the store behind it is destroyed.
        ui::SetToolbarPreferences(nullptr);
        store_.reset();
        if (previousConfig_)
            setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // A window of its own, freed after the test (apart from window_).
    TToolbarWindow* NewToolbarWindow(int16_t id) {
        // Returns null when the resource gives no window or one of another class. The check is an
        // EXPECT because ASSERT cannot be used in a function that returns a value, so callers test
        // the result themselves.
        auto* window = dynamic_cast<TToolbarWindow*>(NewWindowFromViewResource(id, nullptr));
        EXPECT_NE(window, nullptr) << id;
        if (window)
            extra_.push_back(window);
        return window;
    }
    void FreeExtra(TWindow* window) {
        // Taken out of the list first, as TearDown would otherwise free the window again.
        std::erase(extra_, window);
        window->Free();
    }
    // The preferences object of a fresh start, reading what the last one
    // wrote.
    void StartPreferences() {
        // The old object goes before its store: it holds a pointer to prefsStore_, which the
        // emplace below destroys and builds anew.
        if (gPreferences)
            gPreferences->Free();
        // The same name each time, so a second call within a test finds what the first object
        // wrote out and nothing that was only in memory.
        prefsStore_.emplace("toolbar-test-prefs");
        auto* preferences = new TToolbarTestPreferences();
        preferences->UseStore(&*prefsStore_);
        preferences->InitPreferences(true, false, "", 0, 0, false);
        gPreferences = preferences;
    }
    // Standard items such as separators appear as "-". Other labels come back in their Mac Roman
    // bytes, which is why the expected texts spell ö as \x9a.
    static std::vector<std::string> Labels(TToolbarWindow* window) {
        std::vector<std::string> labels;
        for (ui::HIToolbarItemRef item : ui::HIToolbarCopyItems(window->fToolbar->fHIToolbar))
            labels.push_back(ui::HIToolbarItemIsStandard(item) ? "-" : ui::HIToolbarItemGetLabel(item));
        return labels;
    }

    testfiles::TempFolder folder_;
    std::optional<std::string> previousConfig_;
    // Optional so that a test can destroy and rebuild the store halfway through and so play a
    // restart.
    std::optional<cf::Preferences> store_;
    std::optional<cf::Preferences> prefsStore_;
    // Kept as a member so that the bytes remain for as long as the resource file opened on them.
    std::optional<std::vector<uint8_t>> image_;
    int16_t tableFile_ = 0;
    ui::MenuRef menu_ = nullptr;
    TEvtHandler* savedTarget_ = nullptr;
    TAnsweringTarget* target_ = nullptr;
    // The windows TearDown still has to free; FreeExtra removes those a test frees earlier.
    std::vector<TWindow*> extra_;
};

// Follows the reference count from 2 to 1 to 0 and checks after the first free that the second
// window still has a working toolbar with its items.
TEST_F(Toolbars, WindowsOfOneIdentifierShareTheToolbarUntilTheLastIsFreed) {
    TToolbarWindow* first = NewToolbarWindow(kAccountsView);
    TToolbarWindow* second = NewToolbarWindow(kAccountsView);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->HasToolbar());
    EXPECT_EQ(first->fToolbar, second->fToolbar);
    EXPECT_EQ(first->fToolbar->fRefCount, 2);
    EXPECT_EQ(first->fToolbar->GetIdentifier(), "de.zentavo.test.konten");
    EXPECT_EQ(gToolbarList->GetSize(), 1);
    EXPECT_EQ(gToolbarList->FindByIdentifier("de.zentavo.test.konten"), first->fToolbar);
    EXPECT_EQ(gToolbarList->FindByHIToolbar(first->fToolbar->fHIToolbar), first->fToolbar);
    EXPECT_EQ(ui::GetWindowToolbar(second->fWindow), first->fToolbar->fHIToolbar);

    FreeExtra(first);
    ASSERT_EQ(gToolbarList->GetSize(), 1) << "the other window still holds it";
    EXPECT_EQ(second->fToolbar->fRefCount, 1);
    EXPECT_EQ(ui::GetWindowToolbar(second->fWindow), second->fToolbar->fHIToolbar);
    EXPECT_EQ(Labels(second), (std::vector<std::string>{"Neu", "L\x9aschen", "Suchen"}));

    FreeExtra(second);
    EXPECT_EQ(gToolbarList->GetSize(), 0);
}

TEST_F(Toolbars, AWindowKindWithoutToolbarOrOnAnOldSystemHasNone) {
    TToolbarWindow* plain = NewToolbarWindow(kPlainView);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->HasToolbar());
    EXPECT_EQ(ui::GetWindowToolbar(plain->fWindow), nullptr);

    // 0x1020 stands for system 10.2. The initialisation is run again after the change so that it
    // sees the other version.
    cf::SetSystemVersionForTesting(0x1020);
    InitUToolbarWindow();
    TToolbarWindow* old = NewToolbarWindow(kAccountsView);
    // The version and the initialisation are put back before the next ASSERT, because a failed
    // ASSERT leaves the test at once and later tests would run as if on the old system.
    cf::SetSystemVersionForTesting(0);
    InitUToolbarWindow();
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->HasToolbar()) << "toolbars need 10.3";
    EXPECT_EQ(gToolbarList->GetSize(), 0);

    // A subclass that empties the identifier asks for no toolbar.
    class TNoToolbarWindow : public TToolbarWindow {
    public:
        // The identifier comes in by reference, so clearing it here is seen by the caller, and
        // GetToolbar then answers null even for a view id that otherwise has a toolbar.
        void ToolbarCreated(std::string& identifier) override { identifier.clear(); }
    };
    EXPECT_EQ(TNoToolbarWindow().GetToolbar("", kAccountsView), nullptr);
}

TEST_F(Toolbars, WithoutADefaultSetTheAllowedSetServes) {
    TToolbarWindow* accounts = NewToolbarWindow(kAccountsView);
    TToolbarWindow* bookings = NewToolbarWindow(kBookingsView);
    ASSERT_TRUE(accounts && bookings && accounts->HasToolbar() && bookings->HasToolbar());
    std::vector<std::string> defaults, allowed;
    bookings->fToolbar->GetDefaultIdentifiers(defaults);
    bookings->fToolbar->GetAllowedIdentifiers(allowed);
    EXPECT_EQ(defaults, (std::vector<std::string>{"tb.anpassen", "tb.ohne", "tb.menue", "tb.apfel", "tb.frei"}));
    EXPECT_EQ(defaults, allowed);

    // Cleared so that the second comparison holds no names left from the bookings window, whether
    // the getters append or replace.
    defaults.clear();
    allowed.clear();
    accounts->fToolbar->GetDefaultIdentifiers(defaults);
    accounts->fToolbar->GetAllowedIdentifiers(allowed);
    EXPECT_EQ(defaults, (std::vector<std::string>{"tb.neu", "tb.loeschen", "tb.suchen"}));
    EXPECT_EQ(allowed.size(), 6u);
    // A new toolbar shows the three default items, not the six allowed ones.
    EXPECT_EQ(ui::HIToolbarCopyIdentifiers(accounts->fToolbar->fHIToolbar), defaults) << "shown first";
}

// Each row of the table takes another way to a picture: an icon type, an icon family that cannot
// be found and falls back to the question mark, an image file, and no picture at all.
TEST_F(Toolbars, ItemsTakeTheirPictureFromIconTypeFamilyOrImageFile) {
    // The folder is a global of the program, so the old one is kept and put back at the end of the
    // test.
    const std::string previousFolder = cg::MainBundleResourcesFolder();
    cg::SetMainBundleResourcesFolder(folder_.Path());
    {
        // The odd size of 7 by 5 is the mark by which the item's image is later recognised as this
        // file.
        cg::Bitmap picture(7, 5);
        ASSERT_TRUE(picture.SavePNG(folder_.File("suchen.png")));
    }
    TToolbarWindow* window = NewToolbarWindow(kAccountsView);
    ASSERT_TRUE(window && window->HasToolbar());
    // Serves as the reference picture: "question" means equal to it, "system" means that there is
    // an image and it differs.
    const cg::Image question = ui::SystemIconImage(ui::FourCC("ques"));
    ASSERT_NE(question, nullptr);
    struct Case {
        const char* identifier;
        const char* label;
        int16_t command;
        const char* help;
        const char* picture; // "system", "question", "file", "none"
    };
    const Case cases[] = {
        {"tb.neu", "Neu", 2001, "Legt einen neuen Eintrag an.", "system"},
        {"tb.loeschen", "Löschen", 2002, "", "question"}, // family 4711 is nowhere
        {"tb.suchen", "Suchen", 2003, "", "file"},
        {"tb.drucken", "Drucken", 2006, "", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        ui::HIToolbarItemRef item = window->fToolbar->CreateItem(c.identifier);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ui::HIToolbarItemGetIdentifier(item), c.identifier);
        std::string label;
        // Turns the Mac Roman ö into the UTF-8 one of the source text, so that the label can be
        // compared with the readable literal in the table.
        for (char ch : ui::HIToolbarItemGetLabel(item))
            label += ch == '\x9a' ? std::string("ö") : std::string(1, ch); // Mac Roman ö
        EXPECT_EQ(label, c.label);
        // The command sits in the upper 16 bits and 0xFF00 in the lower ones: 2001 is 0x07D1,
        // which gives 0x07D1FF00.
        EXPECT_EQ(ui::HIToolbarItemGetCommandID(item), uint32_t(c.command) << 16 | 0xFF00u);
        EXPECT_EQ(ui::HIToolbarItemGetHelpText(item), c.help);
        const cg::Image image = ui::HIToolbarItemGetImage(item);
        const std::string picture = c.picture;
        if (picture == "none") {
            EXPECT_EQ(image, nullptr);
        } else if (picture == "file") {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->Width(), 7);
            EXPECT_EQ(image->Height(), 5);
        } else {
            ASSERT_NE(image, nullptr);
            // Compares the pixels through QImage's own operator, not the pointers, as two images
            // may show the same icon without being the same object.
            const bool isQuestion = *static_cast<const QImage*>(image->NativeImage()) ==
                                    *static_cast<const QImage*>(question->NativeImage());
            EXPECT_EQ(isQuestion, picture == "question");
        }
        // The test asked for the item itself, outside any toolbar, and so gives back its
        // reference.
        ui::HIToolbarItemRelease(item);
    }
    EXPECT_EQ(window->fToolbar->CreateItem("tb.fehlt"), nullptr) << "no 'TLBI'";
    EXPECT_EQ(window->fToolbar->CreateItem(""), nullptr);
    cg::SetMainBundleResourcesFolder(previousFolder);
}

// Each case sets the menu commands and the target's answer, lets ToolbarHook work out the states
// and compares all five items. The item without a command stays off and the customise item stays
// on in all four cases.
TEST_F(Toolbars, ItemStatesFollowTheMenusTheTargetAndTheSameCommands) {
    TToolbarWindow* window = NewToolbarWindow(kBookingsView);
    ASSERT_TRUE(window && window->HasToolbar());
    gTarget = target_;
    struct Case {
        // The first three say which menu commands are enabled, the last what the target answers.
        // In the second case 2004 is on and counts as 2002, so "tb.apfel" is enabled; in the third
        // 2005 is on and counts as 2003, so "tb.frei" is.
        bool item2001, item2004, item2005, targetCanDo;
        // anpassen (1325), ohne (0), menue (2001), apfel (2002), frei (2003)
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        // The menu-128 command is not put to the target, though it could.
        {true, false, false, true, {true, false, true, false, true}},
        // Without the target, a command counts through the one it stands for.
        {false, true, false, false, {true, false, false, true, false}},
        {true, false, true, false, {true, false, true, false, true}},
        {false, false, false, false, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        EnableCommand(2001, c.item2001);
        EnableCommand(2004, c.item2004);
        EnableCommand(2005, c.item2005);
        target_->fCanDo = c.targetCanDo;
        // Called after the commands and the target are set, since it works out the item states
        // from them.
        window->ToolbarHook();
        std::vector<bool> enabled;
        for (ui::HIToolbarItemRef item : ui::HIToolbarCopyItems(window->fToolbar->fHIToolbar))
            enabled.push_back(ui::HIToolbarItemIsEnabled(item));
        EXPECT_EQ(enabled, c.enabled) << c.item2001 << c.item2004 << c.item2005 << c.targetCanDo;
    }
    // The bar's buttons show the state.
    auto* bar = static_cast<QToolBar*>(ui::NativeToolbar(window->fWindow));
    ASSERT_NE(bar, nullptr);
    // An ASSERT, because the lines after it index into the actions.
    ASSERT_EQ(bar->actions().size(), 5);
    EXPECT_TRUE(bar->actions()[0]->isEnabled());
    EXPECT_FALSE(bar->actions()[1]->isEnabled());
}

// Builds three lists: from the toolbar alone, after an entry that is already there, and from the
// allowed set. Each expected list gives text and command, with 0 as the command of a separator.
TEST_F(Toolbars, ContextEntriesStartWithASeparatorAndRefuseTheSameCommand) {
    TToolbarWindow* window = NewToolbarWindow(kAccountsView);
    ASSERT_TRUE(window && window->HasToolbar());
    // The set is given explicitly so that a separator lies between "Neu" and "Löschen", which the
    // default set does not have.
    ui::HIToolbarSetIdentifiers(window->fToolbar->fHIToolbar,
                                {"tb.neu", std::string(ui::kHIToolbarSeparatorIdentifier), "tb.loeschen", "tb.suchen"});
    auto entries = [](TContextMenuItemList* list) {
        std::vector<std::pair<std::string, int16_t>> result;
        // These lists count from 1, so the last entry is at GetSize().
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            auto* entry = static_cast<TContextMenuItem*>(list->At(i));
            result.emplace_back(entry->fText, entry->fCommand);
        }
        return result;
    };
    auto* list = new TContextMenuItemList();
    list->InitContextMenuItemList();
    window->fToolbar->AddItemsToContextMenu(window, list);
    EXPECT_EQ(entries(list), (std::vector<std::pair<std::string, int16_t>>{
                                 {"Neu", 2001}, {"-", 0}, {"L\x9aschen", 2002}, {"Suchen", 2003}}))
        << "no separator before the first entry";
    list->FreeAll();

    list = new TContextMenuItemList();
    list->InitContextMenuItemList();
    // This entry stands in the list before the toolbar adds its own. Its command 2004 counts as
    // 2002, so the toolbar's "Löschen" is left out, while the separator in front of it stays and
    // now leads to "Suchen".
    auto* own = new TContextMenuItem();
    own->InitContextMenuItem(target_, "Neuer Eintrag", 2004); // counts as 2002
    list->Insert(own);
    window->fToolbar->AddItemsToContextMenu(window, list);
    EXPECT_EQ(entries(list), (std::vector<std::pair<std::string, int16_t>>{
                                 {"Neuer Eintrag", 2004}, {"-", 0}, {"Neu", 2001}, {"-", 0}, {"Suchen", 2003}}))
        << "the toolbar's delete counts as the entry already there";
    list->FreeAll();

    list = new TContextMenuItemList();
    list->InitContextMenuItemList();
    // Four items with a text, a separator and an item without 'TLBI' make up the six allowed
    // identifiers, yet seven entries come out: one of the three separators is added beyond the
    // set.
    window->fToolbar->AddDefaultItemsToContextMenu(false, list);
    EXPECT_EQ(entries(list), (std::vector<std::pair<std::string, int16_t>>{{"-", 0},
                                                                          {"Neu", 2001},
                                                                          {"L\x9aschen", 2002},
                                                                          {"-", 0},
                                                                          {"Suchen", 2003},
                                                                          {"Drucken", 2006},
                                                                          {"-", 0}}))
        << "the allowed set; the separator and the item without 'TLBI' as separators";
    list->FreeAll();
}

// Uses the commands 1328 to hide, 1327 to show and 1326 to toggle, and follows the content's
// position and the text of menu item 2 along with them.
TEST_F(Toolbars, HideShowAndToggleMoveTheContentAndNameTheMenuItem) {
    auto* window = dynamic_cast<TToolbarWindow*>(OpenWindow(kAccountsView));
    ASSERT_TRUE(window && window->HasToolbar());
    window->Open();
    ASSERT_TRUE(IsToolbarVisible(window->fWindow)) << "shown without preferences";
    // Kept to show that hiding moves the content only vertically and that showing brings it back
    // to exactly this place.
    const VPoint shownAt = window->fLocation;
    auto itemText = [this](int16_t item) { return ui::GetMenuItemText(menu_, item); };

    window->DoSetupMenus();
    // The text comes from string list 1325: string 2 while the toolbar is shown, 1 while it is
    // hidden and 3 for a window without one. The menu is set up before each check because that is
    // when the text is chosen.
    EXPECT_EQ(itemText(2), res::GetIndString(1325, 2));
    EXPECT_TRUE(IsCommandEnabled(1326));
    EXPECT_TRUE(IsCommandEnabled(1325));

    EXPECT_EQ(window->DoMenuCommand(1328), nullptr);
    EXPECT_FALSE(IsToolbarVisible(window->fWindow));
    EXPECT_LT(window->fLocation.v, shownAt.v) << "the content moves up";
    EXPECT_EQ(window->fLocation.h, shownAt.h);
    window->DoSetupMenus();
    EXPECT_EQ(itemText(2), res::GetIndString(1325, 1));

    EXPECT_EQ(window->DoMenuCommand(1326), nullptr);
    EXPECT_TRUE(IsToolbarVisible(window->fWindow));
    EXPECT_EQ(window->fLocation, shownAt);
    // A second toggle hides the toolbar again, so that 1327 on the following lines has something
    // to show.
    EXPECT_EQ(window->DoMenuCommand(1326), nullptr);
    EXPECT_FALSE(IsToolbarVisible(window->fWindow));
    EXPECT_EQ(window->DoMenuCommand(1327), nullptr);
    EXPECT_TRUE(IsToolbarVisible(window->fWindow));

    TToolbarWindow* plain = NewToolbarWindow(kPlainView);
    plain->DoSetupMenus();
    EXPECT_EQ(itemText(2), res::GetIndString(1325, 3));
    EXPECT_FALSE(IsCommandEnabled(1326));
    EXPECT_FALSE(IsCommandEnabled(1325));
}

// Adds "Drucken" through the dialog's own buttons, checks it in both windows that share the
// toolbar, and then rebuilds everything from the store.
TEST_F(Toolbars, TheCustomisingDialogAddsAnItemThatARestartKeeps) {
    // The customise item carries the system command, which the program's
    // command table turns back into 1325.
    EXPECT_EQ(ui::GetMenuItemCommandID(menu_, 1), ui::kHICommandCustomizeToolbar);
    mm::Handle table = res::GetResource(res::MakeResType("CMDT"), 1325);
    ASSERT_NE(table, nullptr);
    // The checks below read eight bytes: a four-letter code and then a 32-bit number, high byte
    // first, so 1325 is 00 00 05 2D.
    ASSERT_GE(mm::GetHandleSize(table), 8);
    const auto* entry = reinterpret_cast<const uint8_t*>(*table);
    EXPECT_EQ(std::string(entry, entry + 4), "tcfg");
    EXPECT_EQ(entry[4] << 24 | entry[5] << 16 | entry[6] << 8 | entry[7], 1325);

    auto* window = dynamic_cast<TToolbarWindow*>(OpenWindow(kAccountsView));
    ASSERT_TRUE(window && window->HasToolbar());
    window->Open();
    // Open alongside the first window to show that the change reaches its native bar too, not only
    // the one the dialog belongs to.
    TToolbarWindow* other = NewToolbarWindow(kAccountsView);
    EXPECT_EQ(window->DoMenuCommand(1325), nullptr);
    auto* dialog = static_cast<QDialog*>(ui::ToolbarCustomizationDialog(window->fWindow));
    ASSERT_NE(dialog, nullptr);
    auto* allowed = dialog->findChild<QListWidget*>("allowed");
    ASSERT_NE(allowed, nullptr);
    const auto found = allowed->findItems("Drucken", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    allowed->setCurrentItem(found[0]);
    dialog->findChild<QPushButton*>("add")->click();
    dialog->findChild<QPushButton*>("done")->click();
    // Lets Qt deliver events still waiting after the clicks before the result is read.
    QApplication::processEvents();

    const std::vector<std::string> customised{"tb.neu", "tb.loeschen", "tb.suchen", "tb.drucken"};
    EXPECT_EQ(ui::HIToolbarCopyIdentifiers(window->fToolbar->fHIToolbar), customised);
    EXPECT_EQ(static_cast<QToolBar*>(ui::NativeToolbar(window->fWindow))->actions().size(), 4);
    EXPECT_EQ(static_cast<QToolBar*>(ui::NativeToolbar(other->fWindow))->actions().size(), 4)
        << "every window of the identifier";

    // A restart: every toolbar gone, the preferences read from the file.
    FreeExtra(other);
    // This window belongs to the base fixture. It is freed here for the restart, and window_ is
    // set to null so that the fixture does not keep a pointer to a freed window.
    window_->Free();
    window_ = nullptr;
    // Needed for the restart to prove anything: a toolbar still in the list would simply be shared
    // with the new window and show the customised set without reading the store.
    ASSERT_EQ(gToolbarList->GetSize(), 0);
    // A new store object of the same name has to find the set in what was saved; the toolbar code
    // is then pointed to it before the next window is made.
    store_.emplace("toolbar-test");
    ui::SetToolbarPreferences(&*store_);
    TToolbarWindow* again = NewToolbarWindow(kAccountsView);
    ASSERT_TRUE(again && again->HasToolbar());
    EXPECT_EQ(ui::HIToolbarCopyIdentifiers(again->fToolbar->fHIToolbar), customised);
}

// Hides the toolbar, closes the window and writes the preferences, then starts again with a new
// preferences object and opens the same kind of window.
TEST_F(Toolbars, TheShownStateOfAWindowKindSurvivesARestart) {
    StartPreferences();
    auto* window = dynamic_cast<TToolbarWindow*>(OpenWindow(kAccountsView));
    ASSERT_TRUE(window && window->HasToolbar());
    window->Open();
    EXPECT_TRUE(IsToolbarVisible(window->fWindow));
    window->DoMenuCommand(1328);
    window->Close();
    // The default passed is true, so false can only come from a value that was stored.
    EXPECT_FALSE(gPreferences->GetBoolean("Show Toolbar TBKO", true));
    ASSERT_TRUE(gPreferences->WritePreferences());

    StartPreferences();
    window = dynamic_cast<TToolbarWindow*>(OpenWindow(kAccountsView));
    ASSERT_TRUE(window && window->HasToolbar());
    window->Open();
    EXPECT_FALSE(IsToolbarVisible(window->fWindow)) << "hidden as it was left";
    TToolbarWindow* bookings = NewToolbarWindow(kBookingsView);
    EXPECT_TRUE(IsToolbarVisible(bookings->fWindow)) << "another kind keeps its own state";
}

// A toolbar whose event handling fails as the case says.
class TFailingToolbar : public TToolbar {
public:
    int32_t fError = 0;
    int32_t fMessage = 0;
    ui::OSStatus HandleToolbarEvent(ui::EventHandlerCallRef, const ui::EventRef&) override {
        // Failure leaves the method when it signals an error, so noErr below is not what the
        // handler is expected to return in these cases.
        Failure(fError, fMessage);
        return ui::noErr;
    }
};

// Calls the handler directly for most events and checks that a known item is made, that anything
// it cannot serve is answered with eventNotHandledErr, and that a failure comes back as a status.
TEST_F(Toolbars, TheEventHandlerAnswersTheWindowSystemAndNeverTheUser) {
    TToolbarWindow* window = NewToolbarWindow(kAccountsView);
    ASSERT_TRUE(window && window->HasToolbar());
    TToolbar* toolbar = window->fToolbar;
    // Compared again after each failure below, so that breaking off in the middle of an event does
    // not leave the nesting count raised.
    const int32_t nesting = gHandlerNesting;

    auto createEvent = [](const std::string* identifier) {
        ui::EventRef event = ui::NewEvent(ui::kEventClassToolbar, ui::kEventToolbarCreateItemWithIdentifier);
        // The event gets the address of the string, which is why the identifiers below are named
        // variables that live until the end of the test.
        event->Set(ui::kEventParamToolbarItemIdentifier, ui::typeCFStringRef, identifier);
        return event;
    };
    const std::string known = "tb.neu", unknown = "tb.fehlt";
    ui::EventRef made = createEvent(&known);
    EXPECT_EQ(ToolbarEventHandler(nullptr, made, toolbar), ui::noErr);
    ui::HIToolbarItemRef item = nullptr;
    ASSERT_EQ(made->Get(ui::kEventParamToolbarItem, ui::typeHIToolbarItemRef, item), ui::noErr);
    EXPECT_EQ(ui::HIToolbarItemGetLabel(item), "Neu");
    ui::HIToolbarItemRelease(item);
    EXPECT_EQ(ToolbarEventHandler(nullptr, createEvent(&unknown), toolbar), ui::eventNotHandledErr);
    EXPECT_EQ(ToolbarEventHandler(nullptr, createEvent(&known), nullptr), ui::eventNotHandledErr) << "no user data";

    ui::DragData data;
    ui::DragRef drag = &data;
    ui::EventRef fromDrag = ui::NewEvent(ui::kEventClassToolbar, ui::kEventToolbarCreateItemFromDrag);
    fromDrag->Set(ui::kEventParamDragRef, ui::typeDragRef, drag);
    EXPECT_EQ(ToolbarEventHandler(nullptr, fromDrag, toolbar), ui::eventNotHandledErr);
    EXPECT_EQ(ToolbarEventHandler(nullptr, ui::NewEvent(ui::kEventClassCommand, 1), toolbar),
              ui::eventNotHandledErr);

    // The toolbar mode switch goes on to the next handler first and passes
    // its answer back.
    ui::EventRef switchMode = ui::NewEvent(ui::kEventClassWindow, ui::kEventWindowToolbarSwitchMode);
    ui::WindowRef systemWindow = window->fWindow;
    switchMode->Set(ui::kEventParamDirectObject, ui::typeWindowRef, systemWindow);
    // Sent through the toolbar's event target, unlike the direct calls above, so that the
    // installed handler runs as part of its chain.
    EXPECT_EQ(ui::SendEventToEventTarget(switchMode, ui::HIToolbarGetEventTarget(toolbar->fHIToolbar)),
              ui::eventNotHandledErr);

    // An error is returned as it is, with or without a message: -36 stays -36 and -108 stays -108.
    // With error 0 and only a message the status is -128.
    struct FailureCase {
        int32_t error, message;
        ui::OSStatus status;
    };
    for (const FailureCase& c : {FailureCase{-36, 0, -36}, FailureCase{0, 0x820000, -128},
                                 FailureCase{-108, 0x820000, -108}}) {
        TFailingToolbar failing;
        failing.fError = c.error;
        failing.fMessage = c.message;
        EXPECT_EQ(ToolbarEventHandler(nullptr, createEvent(&known), &failing), c.status) << c.error;
        EXPECT_EQ(gHandlerNesting, nesting);
    }

    // Starts at -1 so that noErr can only come from the handler; the join makes sure the value is
    // written before it is read.
    ui::OSStatus offThread = -1;
    std::thread([&] { offThread = ToolbarEventHandler(nullptr, createEvent(&known), toolbar); }).join();
    EXPECT_EQ(offThread, ui::noErr) << "another thread is refused quietly";
}

TEST_F(Toolbars, ToolbarIdentifiersMustBeAscii) {
    ui::HIToolbarRef toolbar = nullptr;
    ui::EventHandlerRef handler = nullptr;
    // The literal is split after \x9f because a hex escape takes in all hex digits that follow,
    // and the "be" of "bersicht" would be read as part of it.
    EXPECT_EQ(CreateToolbar("Konten\x9f" "bersicht", true, true, toolbar, &ToolbarEventHandler, nullptr, handler),
              ui::paramErr);
    EXPECT_EQ(toolbar, nullptr);
    EXPECT_EQ(CreateToolbar("", true, true, toolbar, &ToolbarEventHandler, nullptr, handler), ui::paramErr);
    // With the first flag false and the second true, the toolbar carries the configurable
    // attribute and no other.
    ASSERT_EQ(CreateToolbar("de.zentavo.probe", false, true, toolbar, &ToolbarEventHandler, nullptr, handler),
              ui::noErr);
    EXPECT_EQ(ui::HIToolbarGetAttributes(toolbar), ui::kHIToolbarIsConfigurable);
    // No window holds this toolbar, so the test releases it together with its handler.
    ReleaseToolbar(toolbar, handler);
}

} // namespace
