// What the menus of a started program carry from one start to the next: a
// new own account made from the accounts menu while the main window is in
// front, a saved view made in the saved views' window and a transfer
// template made in the templates' window, both put into their menus through
// the name dialog. The templates' window closing leaves the template to
// the menu that holds it, and the menus are emptied when the database
// closes. After a restart over the same home the accounts menu, the views
// menu and the template menu name them, the template menu hangs from the
// new-entry menu of the bar and its items open orders, and every enabled
// item of the menus is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UVorlageKontoeintrag.h"
#include "USichtMessenger.h"
#include "UVorlageMessenger.h"
#include "resources/ResourceManager.h"

using namespace programuser;

namespace {

constexpr char kViewName[] = "Miete im Jahr";
constexpr char kTemplateName[] = "Miete Vermieter";
constexpr int16_t kNewTransferTemplateItem = 8;
constexpr int16_t kSavedViewListMenu = 27;
constexpr int16_t kSepaTransferKind = 9;
constexpr int16_t kTransferKind = 2;
constexpr ui::OSStatus kUserCancelled = -128;

// The name dialog of saved views and templates: the name typed, the
// in-menu box ticked by a click.
void NameAndPutIntoMenu(TWindow* window, TDialogView* dialog, const std::string& name)
{
    if (auto* box = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("INSM"))); box != nullptr && !box->IsChecked())
        Click(box);
    if (auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("NAME")))) {
        Click(field);
        ui::SynthesizeKey(window->fWindow, Qt::Key_A, Qt::ControlModifier, u"a");
        for (char c : name)
            ui::SynthesizeKey(window->fWindow, KeyOf(c), c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : 0,
                              std::u16string(1, static_cast<char16_t>(c)));
        Settle();
        std::string shown;
        field->GetText(shown);
        EXPECT_EQ(shown, name) << "typed into the name field";
    }
}

std::vector<std::string> MenuTexts(ui::MenuRef menu)
{
    std::vector<std::string> texts;
    for (int16_t item = 1; menu != nullptr && item <= ui::CountMenuItems(menu); ++item)
        texts.push_back(ui::GetMenuItemText(menu, item));
    return texts;
}

// The views of the views menu: its items before the separator.
std::vector<std::string> ViewItems(ui::MenuRef menu)
{
    std::vector<std::string> texts = MenuTexts(menu);
    const auto separator = std::find_if(texts.begin(), texts.end(), [](const std::string& text) { return text.empty() || text == "-"; });
    texts.erase(separator, texts.end());
    return texts;
}

// The names of the two views a new database gets, "Alle Konten" and
// "Offene Aufträge", as the menus hold them.
std::string StandardView(int n)
{
    return res::GetString(static_cast<int16_t>(2951 + n));
}

// The text a window's field shows; empty when there is no such field.
std::string FieldText(TWindow* window, const char (&code)[5])
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(Item(window, code)))
        field->GetText(text);
    return text;
}

// The entry kind whose template menu starts with `name`; 0 for none.
int16_t TemplateKindNaming(const std::string& name)
{
    for (const int16_t kind : {2, 3, 4, 5, 9, 11})
        if (const std::vector<std::string> texts = MenuTexts(gVorlageMessenger->MenuOfKind(kind));
            !texts.empty() && texts.front() == name)
            return kind;
    return 0;
}

TEST(MenusAfterRestart, DISABLED_FirstStart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        TMainDBWindow* main = MainWindow();
        ASSERT_NE(main, nullptr) << Joined(ShownTitles());

        // "Neues Konto" with the main window in front opens the editor of
        // a new own account.
        ASSERT_EQ(FrontWindow(), main) << Joined(ShownTitles());
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 2));
        TWindow* account = FrontWindow();
        ASSERT_NE(account, nullptr);
        ASSERT_NE(account, main) << "Neues Konto left the main window in front: " << Joined(ShownTitles());
        const std::string accountTitle = TitleOf(account);
        TypeInto(account, Item(account, "ID  "), "Girokonto");
        TypeInto(account, Item(account, "KNAM"), "Erika Mustermann");
        TypeInto(account, Item(account, "KKTO"), "532013000");
        SaveEditor(account, accountTitle);
        ASSERT_GE(ui::CountMenuItems(GetMenuByID(kAccountsMenu)), 1);
        EXPECT_EQ(ui::GetMenuItemText(GetMenuByID(kAccountsMenu), 1), "Girokonto");

        // A saved view from the saved views' window, into the views menu,
        // which a new database starts with its two standard views.
        ui::MenuRef views = GetMenuByID(kSavedViewsMenu);
        ASSERT_NE(views, nullptr);
        EXPECT_EQ(ViewItems(views), (std::vector<std::string>{StandardView(1), StandardView(2)}))
            << Joined(MenuTexts(views));
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, 12));
        TWindow* viewList = FrontWindow();
        ASSERT_NE(viewList, nullptr);
        std::fprintf(stderr, "saved views: %s\n", TitleOf(viewList).c_str());
        Click(Item(viewList, "LIST"));
        ASSERT_TRUE(ChooseMenu(application, kSavedViewListMenu, 1));
        TWindow* view = FrontWindow();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view, viewList) << Joined(ShownTitles());
        const std::string viewTitle = TitleOf(view);
        std::fprintf(stderr, "saved-view editor: %s\n", viewTitle.c_str());
        DialogInput() = [](TWindow* window, TDialogView* dialog) { NameAndPutIntoMenu(window, dialog, kViewName); };
        SaveEditor(view, viewTitle);
        EXPECT_EQ(ViewItems(views), (std::vector<std::string>{StandardView(1), kViewName, StandardView(2)}))
            << Joined(MenuTexts(views)) << Joined(ShownAlerts());

        // A transfer template from the templates' window, into the menu.
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, 13));
        TWindow* templates = FrontWindow();
        ASSERT_NE(templates, nullptr);
        std::fprintf(stderr, "templates: %s\n", TitleOf(templates).c_str());
        Click(Item(templates, "LIST"));
        ASSERT_TRUE(ChooseMenu(application, kTemplatesListMenu, kNewTransferTemplateItem));
        TWindow* tmpl = FrontWindow();
        ASSERT_NE(tmpl, nullptr);
        ASSERT_NE(tmpl, templates) << Joined(ShownTitles());
        const std::string tmplTitle = TitleOf(tmpl);
        std::fprintf(stderr, "template editor: %s\n", tmplTitle.c_str());
        TypeInto(tmpl, Item(tmpl, "FNAM"), "Max Vermieter");
        TypeInto(tmpl, Item(tmpl, "FKTO"), "DE02120300000000202051");
        TypeInto(tmpl, Item(tmpl, "DMBT"), "450,00");
        TypeInto(tmpl, Item(tmpl, "VZCK"), "Miete");
        DialogInput() = [](TWindow* window, TDialogView* dialog) { NameAndPutIntoMenu(window, dialog, kTemplateName); };
        SaveEditor(tmpl, tmplTitle);
        DialogInput() = nullptr;
        ASSERT_NE(gVorlageMessenger, nullptr);
        const std::string inMenus = Joined(MenuTexts(gVorlageMessenger->MenuOfKind(kTransferKind))) +
                                    Joined(MenuTexts(gVorlageMessenger->MenuOfKind(kSepaTransferKind)));
        EXPECT_NE(inMenus.find(kTemplateName), std::string::npos) << inMenus << Joined(ShownAlerts());

        // The templates' window closes, which frees its list; the menu
        // still holds the template and reads it. Quitting then empties the
        // menus with the database closed (under the sanitizer: no freed
        // template read on the way).
        const std::string templatesTitle = TitleOf(templates);
        ASSERT_TRUE(Shows(templatesTitle)) << Joined(ShownTitles());
        templates->Close();
        Settle();
        EXPECT_FALSE(Shows(templatesTitle)) << Joined(ShownTitles());
        const int16_t kind = TemplateKindNaming(kTemplateName);
        ASSERT_NE(kind, 0) << Joined(ShownAlerts());
        TVorlageKontoeintrag* held = gVorlageMessenger->GetMenuTemplate(kind, 1);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->GetName(), kTemplateName);
        ReleaseEntity(held);
    });
    EXPECT_EQ(status, 0);
}

TEST(MenusAfterRestart, DISABLED_SecondStart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        InvalidateMenus();
        application.SetupMenusIfNeeded();
        // The standard views and the user's, each once, in name order.
        const std::vector<std::string> views = ViewItems(GetMenuByID(kSavedViewsMenu));
        EXPECT_EQ(views, (std::vector<std::string>{StandardView(1), kViewName, StandardView(2)})) << Joined(views);
        EXPECT_EQ(ui::GetMenuItemText(GetMenuByID(kAccountsMenu), 1), "Girokonto");
        // The template marked for the menu is found through its key.
        const int16_t kind = TemplateKindNaming(kTemplateName);
        ASSERT_NE(kind, 0) << Joined(ShownAlerts());

        // Through the menu bar: "Neu" holds, after its orders, an item per
        // template menu, and the transfer templates' item opens the menu
        // that lists the template. Chosen there, the template opens a new
        // order made from it; the menu's last item a fresh one of the
        // menu's kind.
        ui::MenuRef templatesMenu = gVorlageMessenger->MenuOfKind(kind);
        ui::MenuRef newEntry = GetMenuByID(kNewEntryMenu);
        ASSERT_NE(newEntry, nullptr);
        InvalidateMenus();
        application.SetupMenusIfNeeded();
        (void)ui::SendMenuEnableItems(newEntry);
        std::vector<ui::MenuRef> hanging;
        int16_t parent = 0;
        for (int16_t item = 1; item <= ui::CountMenuItems(newEntry); ++item)
            if (ui::MenuRef submenu = ui::GetMenuItemHierarchicalMenu(newEntry, item)) {
                EXPECT_TRUE(ui::IsMenuItemEnabled(newEntry, item)) << ui::GetMenuItemText(newEntry, item);
                hanging.push_back(submenu);
                if (submenu == templatesMenu)
                    parent = item;
            }
        std::vector<ui::MenuRef> templateMenus;
        for (const int16_t each : {2, 3, 4, 5, 9, 11})
            templateMenus.push_back(gVorlageMessenger->MenuOfKind(each));
        EXPECT_EQ(hanging.size(), templateMenus.size());
        EXPECT_TRUE(std::is_permutation(hanging.begin(), hanging.end(), templateMenus.begin(), templateMenus.end()));
        ASSERT_NE(parent, 0) << Joined(MenuTexts(newEntry));
        // The menus' texts read back in Mac Roman: "Ü" is 0x86, "…" 0xC9.
        EXPECT_EQ(ui::GetMenuItemText(newEntry, parent),
                  kind == kTransferKind ? "\x86" "berweisungsvorlagen" : "SEPA-\x86" "berweisungsvorlagen");
        EXPECT_EQ(ui::GetItemCmd(newEntry, parent), ui::kHierarchicalMenuChar);
        const std::vector<std::string> listed = MenuTexts(templatesMenu);
        ASSERT_EQ(listed.size(), 3u) << Joined(listed);
        EXPECT_EQ(listed[0], kTemplateName);
        EXPECT_EQ(listed[2], "Neue Vorlage \xC9");
        const auto choose = [&](int16_t item) {
            InvalidateMenus();
            application.SetupMenusIfNeeded();
            ui::MenuRef submenu = ui::GetMenuItemHierarchicalMenu(GetMenuByID(kNewEntryMenu), parent);
            ASSERT_EQ(submenu, templatesMenu);
            (void)ui::SendMenuEnableItems(submenu);
            const std::string text = ui::GetMenuItemText(submenu, item);
            const ui::OSStatus status = ui::ChooseMenuItem(submenu, item);
            if (!text.empty() && text != "-")
                EXPECT_EQ(status, ui::noErr) << text;
            Settle();
        };
        const size_t before = ShownWindows().size();
        choose(1);
        TWindow* fromTemplate = FrontWindow();
        ASSERT_EQ(ShownWindows().size(), before + 1) << Joined(ShownTitles()) << Joined(ShownAlerts());
        EXPECT_EQ(FieldText(fromTemplate, "FNAM"), "Max Vermieter") << TitleOf(fromTemplate);
        EXPECT_EQ(FieldText(fromTemplate, "VZCK"), "Miete") << TitleOf(fromTemplate);
        // The separator opens nothing.
        choose(2);
        EXPECT_EQ(ShownWindows().size(), before + 1) << Joined(ShownTitles());
        choose(3);
        TWindow* fresh = FrontWindow();
        ASSERT_EQ(ShownWindows().size(), before + 2) << Joined(ShownTitles()) << Joined(ShownAlerts());
        EXPECT_NE(fresh, fromTemplate);
        EXPECT_EQ(FieldText(fresh, "FNAM"), "") << TitleOf(fresh);
        // Cancelled, they leave nothing stored.
        for (TWindow* order : {fresh, fromTemplate})
            Click(Item(order, "CNCL"));
        EXPECT_EQ(ShownWindows().size(), before) << Joined(ShownTitles()) << Joined(ShownAlerts());

        // The standard view opens in its editor.
        ASSERT_NE(gSichtMessenger, nullptr);
        gSichtMessenger->OpenStandardView();
        Settle();
        EXPECT_NE(TitleOf(FrontWindow()).find("Alle Konten"), std::string::npos) << Joined(ShownTitles());
    });
    EXPECT_EQ(status, 0);
}

// The items the walk through the menus leaves alone: they end the program,
// its database or its main window.
struct LeftOut {
    int16_t menu;
    int16_t item;
};
// "Neues Konto" is the first start's; its empty editor would ask at the end
// whether to keep a record it cannot store.
constexpr LeftOut kLeftOut[] = {{2, 4}, {2, 11}, {4, 1}, {24, 2}};

bool IsLeftOut(int16_t menu, int16_t item)
{
    for (const LeftOut& out : kLeftOut)
        if (out.menu == menu && out.item == item)
            return true;
    return false;
}

// Every enabled item of the menus a new user meets is taken by a handler
// of the program, whichever window the earlier choices left in front: an
// item nobody takes is not enabled. A file dialog cancelled counts as taken.
TEST(MenusAfterRestart, DISABLED_EveryEnabledItemIsTaken)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        TMainDBWindow* main = MainWindow();
        ASSERT_NE(main, nullptr) << Joined(ShownTitles());
        std::vector<std::string> notTaken;
        for (const int16_t menuID : {int16_t{2}, int16_t{3}, kDatabaseMenu, kOwnAccountsMenu, kAccountsMenu,
                                     kEntriesMenu, kNewEntryMenu, kSavedViewsMenu}) {
            for (int16_t item = 1;; ++item) {
                InvalidateMenus();
                application.SetupMenusIfNeeded();
                ui::MenuRef menu = GetMenuByID(menuID);
                ASSERT_NE(menu, nullptr) << menuID;
                if (item > ui::CountMenuItems(menu))
                    break;
                (void)ui::SendMenuEnableItems(menu);
                const std::string text = ui::GetMenuItemText(menu, item);
                // An item with a submenu opens it: it is no command.
                if (text == "-" || text.empty() || !ui::IsMenuItemEnabled(menu, item) || IsLeftOut(menuID, item) ||
                    ui::GetMenuItemHierarchicalMenu(menu, item) != nullptr)
                    continue;
                std::fprintf(stderr, "choosing menu %d item %d \"%s\"\n", menuID, item, text.c_str());
                const ui::OSStatus taken = ui::ChooseMenuItem(menu, item);
                Settle();
                if (taken != ui::noErr && taken != kUserCancelled)
                    notTaken.push_back(std::to_string(menuID) + "/" + std::to_string(item) + " " + text + " (" +
                                       std::to_string(taken) + ")");
            }
        }
        EXPECT_TRUE(notTaken.empty()) << Joined(notTaken);
    });
    EXPECT_EQ(status, 0);
}

TEST(MenusAfterRestart, ANewAccountAndASavedViewAreInTheirMenusAfterARestartAndEveryEnabledItemIsTaken)
{
    testfiles::TempFolder home;
    const ChildRun first = RunInChild("MenusAfterRestart.DISABLED_FirstStart", home.Path(), "first.txt");
    EXPECT_EQ(first.status, 0) << first.output;
    const ChildRun second = RunInChild("MenusAfterRestart.DISABLED_SecondStart", home.Path(), "second.txt");
    EXPECT_EQ(second.status, 0) << second.output;
    // The same database, with an account, a view and a template, for the
    // walk through the menus.
    const ChildRun walk = RunInChild("MenusAfterRestart.DISABLED_EveryEnabledItemIsTaken", home.Path(), "walk.txt");
    EXPECT_EQ(walk.status, 0) << walk.output;
}

} // namespace
