// Toolbars on QToolBar (offscreen): a shown toolbar lies above the content,
// which keeps its size and moves down under it and back up; content bounds
// set while it shows stay where they were asked to be; the window's target
// answers the show and hide commands; the items come from the handler once
// per identifier (the standard ones without asking) and clicking one sends
// its command to the application; configurations are stored per identifier
// only for toolbars that auto-save them.
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "cf/Preferences.h"
#include "ui/Alerts.h"
#include "ui/Menus.h"
#include "ui/Toolbars.h"
#include "ui/Views.h"
#include "ui/WindowMenuBar.h"

namespace {

using namespace ui;

// The handler side: default and allowed sets, and items labelled with
// their identifiers, counted per identifier.
struct ToolbarScript {
    // The separator sits between the two scripted items, so "zwei" is at index 2 in the items and
    // in the native actions.
    std::vector<std::string> defaults{"eins", std::string(kHIToolbarSeparatorIdentifier), "zwei"};
    // Holds just the handler's own items; the customising dialog adds the standard ones after
    // them.
    std::vector<std::string> allowed{"eins", "zwei", "drei"};
    // Counts requests, not items made: a refused identifier is counted as well.
    std::map<std::string, int> made;
};

// Serves three event kinds with one function. A create request is answered by setting a new item
// on the event; the two set requests are answered by filling the array the event points to. The
// script comes in through userData, so a test can change the sets before the toolbar asks for
// them.
OSStatus ScriptHandler(EventHandlerCallRef, const EventRef& event, void* userData) {
    auto* script = static_cast<ToolbarScript*>(userData);
    if (event->Kind() == kEventToolbarCreateItemWithIdentifier) {
        const std::string* identifier = nullptr;
        event->Get(kEventParamToolbarItemIdentifier, typeCFStringRef, identifier);
        // Counted before the refusal below, so "fehlt" shows up in the map although it gives no
        // item.
        ++script->made[*identifier];
        if (*identifier == "fehlt")
            return eventNotHandledErr;
        HIToolbarItemRef item = HIToolbarItemCreate(*identifier, 0);
        HIToolbarItemSetLabel(item, *identifier);
        // The command is made from the identifier's length in the upper 16 bits and a fixed lower
        // half: "zwei" has 4 letters, which gives 4 << 16 | 0xFF00 = 0x0004FF00.
        HIToolbarItemSetCommandID(item, static_cast<uint32_t>(identifier->size()) << 16 | 0xFF00u);
        event->Set(kEventParamToolbarItem, typeHIToolbarItemRef, item);
        return noErr;
    }
    IdentifierArray* array = nullptr;
    // The event carries a pointer to the asker's array, so the assignment below fills that array
    // in place. An event without one is left unhandled.
    if (event->Get(kEventParamMutableArray, typeCFMutableArrayRef, array) != noErr)
        return eventNotHandledErr;
    *array = event->Kind() == kEventToolbarGetDefaultIdentifiers ? script->defaults : script->allowed;
    return noErr;
}

// A global because RecordCommand is installed without user data. A test sets it to 0 before it
// triggers an action, so an old command cannot pass for a new one.
uint32_t gLastCommand = 0;
OSStatus RecordCommand(EventHandlerCallRef, const EventRef& event, void*) {
    HICommand command;
    event->Get(kEventParamDirectObject, typeHICommand, command);
    gLastCommand = command.commandID;
    return noErr;
}

// Gives each test a shown window, a scripted handler and a preferences store in a temporary
// configuration folder. Toolbars made with NewToolbar are released in TearDown.
class PlatformToolbars : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt picks its platform plugin when the application object is made, so the variable has to
        // be set before InitApplication.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InitApplication();
    }
    void SetUp() override {
        const char* previous = getenv("XDG_CONFIG_HOME");
        // Copied into a string because the pointer from getenv may not outlive the setenv below.
        // An unset variable becomes nullopt and stays distinct from an empty one, so TearDown can
        // restore either state.
        previousConfig_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
        // Built after XDG_CONFIG_HOME points to the temporary folder, so the test does not touch
        // the user's own configuration.
        store_.emplace("platform-toolbars");
        // The toolbars keep using this address. The optional holds the store in place, so a later
        // emplace puts a new store at the same address and the pointer stays good.
        SetToolbarPreferences(&*store_);
        ASSERT_EQ(CreateNewWindow(6, kWindowResizableAttribute, cg::Rect{{100, 200}, {300, 150}}, window_), noErr);
        ShowWindow(window_);
    }
    // Undoes SetUp in an order that matters: toolbars go while their window still exists, and the
    // preferences pointer is cleared before store_ is destroyed with the fixture.
    void TearDown() override {
        for (HIToolbarRef toolbar : toolbars_)
            HIToolbarRelease(toolbar);
        DisposeWindow(window_);
        SetToolbarPreferences(nullptr);
        if (previousConfig_)
            setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Makes a toolbar whose three toolbar events go to ScriptHandler with the fixture's script_.
    // Toolbars of one test therefore share the sets and the counts in made. The fixture owns the
    // result.
    HIToolbarRef NewToolbar(const char* identifier, uint32_t attributes) {
        HIToolbarRef toolbar = nullptr;
        EXPECT_EQ(HIToolbarCreate(identifier, attributes, toolbar), noErr);
        static constexpr EventTypeSpec kEvents[] = {{kEventClassToolbar, kEventToolbarGetDefaultIdentifiers},
                                                    {kEventClassToolbar, kEventToolbarGetAllowedIdentifiers},
                                                    {kEventClassToolbar, kEventToolbarCreateItemWithIdentifier}};
        InstallEventHandler(HIToolbarGetEventTarget(toolbar), &ScriptHandler, kEvents, &script_, nullptr);
        toolbars_.push_back(toolbar);
        return toolbar;
    }
    // Sends the command to the window's target without propagation, so the returned status is the
    // window's own answer: eventNotHandledErr means the window did not take it, not that something
    // further up refused it.
    OSStatus SendCommand(uint32_t command) {
        HICommand hiCommand;
        hiCommand.commandID = command;
        EventRef event = NewEvent(kEventClassCommand, kEventCommandProcess);
        event->Set(kEventParamDirectObject, typeHICommand, hiCommand);
        return SendEventToEventTargetWithoutPropagation(event, GetWindowEventTarget(window_));
    }

    testfiles::TempFolder folder_;
    // The value of XDG_CONFIG_HOME before the test, nullopt if it was not set.
    std::optional<std::string> previousConfig_;
    std::optional<cf::Preferences> store_;
    WindowRef window_ = nullptr;
    ToolbarScript script_;
    // Toolbars that TearDown releases. A test that releases one itself must take it out of here,
    // or it would be released twice.
    std::vector<HIToolbarRef> toolbars_;
};

TEST_F(PlatformToolbars, TheContentMovesBelowAShownToolbarAndKeepsItsSize) {
    HIToolbarRef toolbar = NewToolbar("de.zentavo.probe", kHIToolbarAutoSavesConfig);
    // Taken before the toolbar is set; the later positions are compared with this.
    const cg::Rect before = GetWindowContentBounds(window_);
    ASSERT_EQ(SetWindowToolbar(window_, toolbar), noErr);
    EXPECT_FALSE(IsWindowToolbarVisible(window_)) << "set hidden";
    EXPECT_EQ(GetWindowContentBounds(window_).origin.y, before.origin.y);

    ASSERT_EQ(SendCommand(kHICommandShowToolbar), noErr);
    ASSERT_TRUE(IsWindowToolbarVisible(window_));
    const cg::Rect shown = GetWindowContentBounds(window_);
    // The bar's height depends on the style, so it is measured as the shift of the content and
    // used again after hiding.
    const float bar = shown.origin.y - before.origin.y;
    EXPECT_GT(bar, 10) << "the content lies below the bar";
    EXPECT_EQ(shown.origin.x, before.origin.x);
    EXPECT_EQ(shown.size.width, before.size.width);
    EXPECT_EQ(shown.size.height, before.size.height);
    // The content view has to keep its height as well, not just the bounds the window reports.
    EXPECT_EQ(HIViewGetFrame(GetContentView(window_)).size.height, before.size.height);

    // Bounds asked for while the bar shows are the content's.
    ASSERT_EQ(SetWindowContentBounds(window_, cg::Rect{{150, 250}, {320, 160}}), noErr);
    EXPECT_EQ(GetWindowContentBounds(window_).origin.y, 250);
    EXPECT_EQ(GetWindowContentBounds(window_).size.height, 160);

    ASSERT_EQ(SendCommand(kHICommandHideToolbar), noErr);
    EXPECT_FALSE(IsWindowToolbarVisible(window_));
    // Hiding takes the measured height off the place asked for: with a bar of 30 the content would
    // go from 250 to 220.
    EXPECT_EQ(GetWindowContentBounds(window_).origin.y, 250 - bar) << "the content moves up";
    EXPECT_EQ(GetWindowContentBounds(window_).size.height, 160);

    // A command the window does not know must stay unhandled even while a toolbar is set.
    EXPECT_EQ(SendCommand(FourCC("abcd")), eventNotHandledErr);
    ASSERT_EQ(SetWindowToolbar(window_, nullptr), noErr);
    EXPECT_EQ(SendCommand(kHICommandShowToolbar), eventNotHandledErr) << "no toolbar, no answer";
}

// Without one global menu bar on the desktop, every document window the
// program makes once the bar holds menus shows them in a bar of its own
// above the toolbar; the content stays where it was asked to be. Command keys stay
// with the key events (the framework finds the item after the menus'
// set-up), so the bar's actions take no keys.
TEST_F(PlatformToolbars, DocumentWindowsShowTheMenusAboveTheirToolbar) {
    // This switch applies to windows made from here on, and it outlives the window, so the test
    // turns it off again before it ends.
    ShowMenusInDocumentWindows(true);
    MenuRef menu = NewMenu(4711, "Ablage");
    AppendMenuItemText(menu, "Neu");
    // Menu items count from 1, so this is "Neu".
    SetItemCmd(menu, 1, 'N');
    // The menu has to be in the bar before the document window is made; window_ from SetUp came
    // earlier and gets no bar of its own.
    InsertMenu(menu, 0);
    const cg::Rect asked{{100, 200}, {300, 150}};
    WindowRef document = nullptr, dialog = nullptr;
    ASSERT_EQ(CreateNewWindow(6, kWindowResizableAttribute, asked, document), noErr);
    ASSERT_EQ(CreateNewWindow(4, 0, asked, dialog), noErr);
    ShowWindow(document);

    auto* bar = static_cast<QWidget*>(GetWindowMenuBar(document));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetWindowMenuBar(dialog), nullptr) << "dialogs have no menu bar";
    EXPECT_EQ(GetWindowMenuBar(window_), nullptr) << "made before the bar held menus";
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->text(), "Ablage");
    // The shortcut is read from the native menu's action, which shows the key; the context checked
    // below keeps that action from reacting to the key across the window.
    const auto items = static_cast<QMenu*>(NativeMenu(menu))->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N)) << "shown in the menu";
    EXPECT_EQ(items[0]->shortcutContext(), Qt::WidgetShortcut) << "but the key goes to the window";

    const cg::Rect content = GetWindowContentBounds(document);
    EXPECT_EQ(content.origin.y, asked.origin.y);
    EXPECT_EQ(content.size.height, asked.size.height);
    EXPECT_EQ(HIViewGetFrame(GetContentView(document)).size.height, asked.size.height);
    // Positions inside the native window: the menu bar starts at its top edge, so the toolbar
    // further down has to start at exactly the bar's height.
    EXPECT_EQ(bar->geometry().top(), 0);
    EXPECT_GT(bar->height(), 10);

    // A shown toolbar lies between the menus and the content.
    HIToolbarRef toolbar = NewToolbar("de.zentavo.menus", 0);
    ASSERT_EQ(SetWindowToolbar(document, toolbar), noErr);
    EXPECT_EQ(GetWindowContentBounds(document).origin.y, asked.origin.y) << "set hidden, nothing moves";
    EXPECT_EQ(GetWindowContentBounds(document).size.height, asked.size.height);
    // From here the three lie stacked as menus, tools and content, and the content still has the
    // height asked for.
    ShowHideWindowToolbar(document, true, false);
    auto* tools = static_cast<QToolBar*>(NativeToolbar(document));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->geometry().top(), bar->height());
    EXPECT_EQ(GetWindowContentBounds(document).size.height, asked.size.height);
    EXPECT_EQ(HIViewGetFrame(GetContentView(document)).size.height, asked.size.height);

    ShowMenusInDocumentWindows(false);
    WindowRef plain = nullptr;
    ASSERT_EQ(CreateNewWindow(6, 0, asked, plain), noErr);
    EXPECT_EQ(GetWindowMenuBar(plain), nullptr) << "turned off";
    DisposeWindow(plain);
    // The toolbar is taken off before its window goes, and the menu leaves the menu bar before it
    // is disposed of.
    SetWindowToolbar(document, nullptr);
    DisposeWindow(dialog);
    DisposeWindow(document);
    DeleteMenu(4711);
    DisposeMenu(menu);
}

TEST_F(PlatformToolbars, ItemsAreMadeOnceAndClickingOneSendsItsCommand) {
    HIToolbarRef toolbar = NewToolbar("de.zentavo.probe", 0);
    // Added before the toolbar is first set on a window, so the handler is asked for an item it
    // refuses.
    script_.defaults.push_back("fehlt");
    SetWindowToolbar(window_, toolbar);
    WindowRef second = nullptr;
    ASSERT_EQ(CreateNewWindow(6, 0, cg::Rect{{10, 10}, {200, 100}}, second), noErr);
    // The second window shows the same toolbar, which must reuse the items already made instead of
    // asking the handler again.
    SetWindowToolbar(second, toolbar);

    std::vector<std::string> labels;
    for (HIToolbarItemRef item : HIToolbarCopyItems(toolbar))
        labels.push_back(HIToolbarItemIsStandard(item) ? "-" : HIToolbarItemGetLabel(item));
    EXPECT_EQ(labels, (std::vector<std::string>{"eins", "-", "zwei"})) << "the missing item is left out";
    EXPECT_EQ(script_.made, (std::map<std::string, int>{{"eins", 1}, {"fehlt", 1}, {"zwei", 1}}))
        << "once for both windows, never for the separator";

    // Read from the second window to show that a shared toolbar has a working native bar there
    // too.
    auto* bar = static_cast<QToolBar*>(NativeToolbar(second));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 3);
    EventHandlerRef recorder = nullptr;
    static constexpr EventTypeSpec kCommands[] = {{kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetApplicationEventTarget(), &RecordCommand, kCommands, nullptr, &recorder);
    gLastCommand = 0;
    // Triggering the action stands in for a click. Index 2 is "zwei", since the separator takes
    // index 1.
    bar->actions()[2]->trigger();
    EXPECT_EQ(gLastCommand, 4u << 16 | 0xFF00u);
    // The state is set on the shared item, not on an action, and has to arrive at this window's
    // action.
    HIToolbarItemSetEnabled(HIToolbarCopyItems(toolbar)[2], false);
    EXPECT_FALSE(bar->actions()[2]->isEnabled()) << "the state shows in every window";
    RemoveEventHandler(recorder);
    SetWindowToolbar(second, nullptr);
    DisposeWindow(second);
}

TEST_F(PlatformToolbars, OnlyAutoSavingToolbarsKeepTheirConfiguration) {
    // Differs from the default set in members and order, so a restored set cannot be mistaken for
    // the defaults.
    const std::vector<std::string> chosen{"drei", "eins"};
    for (const bool autoSaves : {true, false}) {
        SCOPED_TRACE(autoSaves);
        const char* identifier = autoSaves ? "de.zentavo.gespeichert" : "de.zentavo.fluechtig";
        HIToolbarRef toolbar = NewToolbar(identifier, autoSaves ? kHIToolbarAutoSavesConfig : 0);
        HIToolbarSetIdentifiers(toolbar, chosen);
        HIToolbarSetDisplaySize(toolbar, kHIToolbarDisplaySizeSmall);
        EXPECT_EQ(HIToolbarCopyIdentifiers(toolbar), chosen);

        // The old store is destroyed first, so what the next toolbar finds must have reached the
        // file.
        store_.emplace("platform-toolbars"); // read from the file again
        // Same identifier, new toolbar: it gets the stored set if it auto-saves, and otherwise
        // asks the handler for the defaults.
        HIToolbarRef later = NewToolbar(identifier, autoSaves ? kHIToolbarAutoSavesConfig : 0);
        EXPECT_EQ(HIToolbarCopyIdentifiers(later), autoSaves ? chosen : script_.defaults);
        EXPECT_EQ(HIToolbarGetDisplaySize(later),
                  autoSaves ? kHIToolbarDisplaySizeSmall : kHIToolbarDisplaySizeDefault);
    }
}

TEST_F(PlatformToolbars, AWindowDisposedWithItsToolbarIsForgotten) {
    HIToolbarRef toolbar = NewToolbar("de.zentavo.probe", 0);
    WindowRef second = nullptr;
    ASSERT_EQ(CreateNewWindow(6, 0, cg::Rect{{10, 10}, {200, 100}}, second), noErr);
    SetWindowToolbar(second, toolbar);
    SetWindowToolbar(window_, toolbar);
    // Disposed of while the toolbar is still set on it, unlike in the other tests, which take the
    // toolbar off first.
    DisposeWindow(second);
    EXPECT_EQ(GetWindowToolbar(window_), toolbar);
    // Changing the set lays out the windows that show it: the gone one
    // must not be among them.
    HIToolbarSetIdentifiers(toolbar, {"drei"});
    EXPECT_EQ(static_cast<QToolBar*>(NativeToolbar(window_))->actions().size(), 1);
    // Releasing the toolbar takes it from its windows: never from the gone one.
    HIToolbarRelease(toolbar);
    // Already released above, so TearDown must not release it again.
    std::erase(toolbars_, toolbar);
    EXPECT_EQ(GetWindowToolbar(window_), nullptr);
}

// Walks through the dialog by its widgets' object names: remove one row, go back to the defaults,
// remove another row and finish. The toolbar must then hold the reduced set.
TEST_F(PlatformToolbars, TheCustomisingDialogRemovesAndGoesBackToTheDefaultSet) {
    HIToolbarRef fixed = NewToolbar("de.zentavo.fest", 0);
    SetWindowToolbar(window_, fixed);
    EXPECT_EQ(SendCommand(kHICommandCustomizeToolbar), eventNotHandledErr) << "not configurable";
    EXPECT_EQ(ToolbarCustomizationDialog(window_), nullptr);

    // Replaces the fixed toolbar on the same window; the configurable attribute is what makes the
    // window answer the command.
    HIToolbarRef toolbar = NewToolbar("de.zentavo.probe", kHIToolbarIsConfigurable);
    SetWindowToolbar(window_, toolbar);
    ASSERT_EQ(SendCommand(kHICommandCustomizeToolbar), noErr);
    auto* dialog = static_cast<QDialog*>(ToolbarCustomizationDialog(window_));
    ASSERT_NE(dialog, nullptr);
    auto texts = [](QListWidget* list) {
        std::vector<std::string> result;
        for (int row = 0; row < list->count(); ++row)
            result.push_back(list->item(row)->text().toStdString());
        return result;
    };
    auto* allowed = dialog->findChild<QListWidget*>("allowed");
    auto* shown = dialog->findChild<QListWidget*>("shown");
    // The handler's three items come first, then the standard separator and the two spaces under
    // their German labels.
    EXPECT_EQ(texts(allowed), (std::vector<std::string>{"eins", "zwei", "drei", "Trennlinie", "Leerraum",
                                                       "Variabler Leerraum"}));
    EXPECT_EQ(texts(shown), (std::vector<std::string>{"eins", "Trennlinie", "zwei"}));
    shown->setCurrentRow(0);
    dialog->findChild<QPushButton*>("remove")->click();
    EXPECT_EQ(texts(shown), (std::vector<std::string>{"Trennlinie", "zwei"}));
    // Brings back the handler's default set, including the row just removed.
    dialog->findChild<QPushButton*>("defaults")->click();
    EXPECT_EQ(texts(shown), (std::vector<std::string>{"eins", "Trennlinie", "zwei"}));
    // Row 2 is "zwei" again after the reset, so "eins" and the separator remain.
    shown->setCurrentRow(2);
    dialog->findChild<QPushButton*>("remove")->click();
    dialog->findChild<QPushButton*>("done")->click();
    // Lets events posted by the button's click run before the toolbar is looked at.
    QApplication::processEvents();

    std::vector<std::string> labels;
    for (HIToolbarItemRef item : HIToolbarCopyItems(toolbar))
        labels.push_back(HIToolbarItemIsStandard(item) ? "-" : HIToolbarItemGetLabel(item));
    EXPECT_EQ(labels, (std::vector<std::string>{"eins", "-"})) << "the separator is still an item";
    EXPECT_EQ(static_cast<QToolBar*>(NativeToolbar(window_))->actions().size(), 2);
}

TEST_F(PlatformToolbars, IdentifiersAreAsciiAndNotEmpty) {
    HIToolbarRef toolbar = nullptr;
    // The last letter is two UTF-8 bytes outside ASCII, which is enough to refuse the identifier.
    EXPECT_EQ(HIToolbarCreate("Konten\xc3\xbc", 0, toolbar), paramErr);
    EXPECT_EQ(HIToolbarCreate("", 0, toolbar), paramErr);
    // Both failed calls leave the reference null.
    EXPECT_EQ(toolbar, nullptr);
    EXPECT_EQ(SystemIconImage(FourCC("zzzz")), nullptr);
    EXPECT_NE(SystemIconImage(FourCC("caut")), nullptr);
}

} // namespace
