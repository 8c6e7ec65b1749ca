/*
 * Shows the recent databases as rows above a menu's fixed items and opens or reveals the one
 * chosen. Rebuild copies the list from the installed source into fItems and inserts one row per
 * entry in the same order; ChooseItem relies on that match to turn a row number into an entry. The
 * source and the actions are shared by all controllers, and a new source shows in the menu only
 * after a Rebuild.
 */
#include "URecentDatabaseController.h"

#include "UApplication.h"
#include "UFailure.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UZentavoApplication.h"
#include "files/FileSpecs.h"
#include "ui/FileDialogs.h"
#include "ui/Menus.h"

namespace {

ZVMemoItemSource* gItemSource = nullptr;

constexpr size_t kMaxItemTextBytes = 255;

int16_t OpenThroughEvent(const std::string& path)
{
    files::FSSpec spec{};
    if (const int16_t error = files::MakeFSSpec(path, spec); error != 0)
        return error;
    TApplication* application = TheApplication();
    return application != nullptr ? application->OpenFileViaAppleEvent(spec, false) : -1;
}

int16_t RevealInFileManager(const std::string& path)
{
    files::FSSpec spec{};
    if (const int16_t error = files::MakeFSSpec(path, spec); error != 0)
        return error;
    TApplication* application = TheApplication();
    return application != nullptr ? application->SendFinderEvent(spec, true) : -1;
}

RecentDatabaseActions gActions{&OpenThroughEvent, &RevealInFileManager, &IsOptionKeyDown};

ui::MenuRef MenuOf(void* menu)
{
    return static_cast<ui::MenuRef>(menu);
}

} // namespace

ZVMemoItemSource* SetZVMemoItemSource(ZVMemoItemSource* source)
{
    ZVMemoItemSource* previous = gItemSource;
    gItemSource = source;
    return previous;
}

void SetRecentDatabaseActions(const RecentDatabaseActions& actions)
{
    // A null member brings back the built-in action, not the previous one, so ChooseItem can call
    // all three without a check.
    gActions.openDatabase = actions.openDatabase != nullptr ? actions.openDatabase : &OpenThroughEvent;
    gActions.revealDatabase = actions.revealDatabase != nullptr ? actions.revealDatabase : &RevealInFileManager;
    gActions.optionKeyDown = actions.optionKeyDown != nullptr ? actions.optionKeyDown : &IsOptionKeyDown;
}

MA_DEFINE_CLASS(TRecentDatabaseController, TMAObject)

void TRecentDatabaseController::InitRecentDatabaseController()
{
    fItems.reset();
    fMenu = nullptr;
    fFixedItemCount = 0;
    Initialize();
    fMenu = GetMenuByID(kRecentDatabasesMenu);
    // The count must be taken before recent rows are inserted, since rows counted here would be
    // kept as fixed items.
    if (fMenu != nullptr)
        fFixedItemCount = ui::CountMenuItems(MenuOf(fMenu));
    Rebuild();
}

void TRecentDatabaseController::Rebuild()
{
    fItems.reset();
    if (fMenu == nullptr)
        return;
    // Deleting row 1 repeatedly works because the rest move up: with three recent and two fixed
    // items, three deletions leave the fixed two.
    ui::MenuRef menu = MenuOf(fMenu);
    // The recent databases stand at the top, above the fixed items.
    while (ui::CountMenuItems(menu) > fFixedItemCount)
        ui::DeleteMenuItem(menu, 1);
    if (gItemSource == nullptr)
        return;
    fItems = gItemSource->ZVMemoCopyItems();
    int16_t after = 0;
    for (const ZVMemoMenuItem& item : *fItems) {
        // An unusable name still gets a row, "-", because skipping it would shift the later rows
        // against fItems.
        const bool usable = item.name.has_value() && !item.name->empty() && item.name->size() <= kMaxItemTextBytes;
        ui::InsertMenuItemText(menu, usable ? *item.name : std::string("-"), after);
        ++after;
    }
}

TCommand* TRecentDatabaseController::ChooseItem(int16_t item)
{
    if (!fItems.has_value() || fMenu == nullptr)
        return nullptr;
    ui::MenuRef menu = MenuOf(fMenu);
    // The last item clears the list. With three recent and two fixed items, 5 clears, 1 to 3
    // choose a database and 4 does nothing.
    if (item == ui::CountMenuItems(menu)) {
        if (gItemSource != nullptr)
            gItemSource->ZVMemoClearItems();
        Rebuild();
        return nullptr;
    }
    if (item >= 1 && item <= static_cast<int16_t>(fItems->size())) {
        // The path is copied, so it stays valid if the action leads to a Rebuild that replaces
        // fItems.
        const std::string alias = (*fItems)[size_t(item - 1)].aliasPath;
        if (!alias.empty()) {
            const int16_t error = gActions.optionKeyDown() ? gActions.revealDatabase(alias) : gActions.openDatabase(alias);
            FailOSErr(error);
        }
    }
    return nullptr;
}
