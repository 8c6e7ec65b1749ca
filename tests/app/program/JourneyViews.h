// What the journeys read off the started program's windows: the shown
// windows by title, the rows a list shows, the main window once the start
// has opened the database, and an editor saved as the user saves it; a
// pop-up's item chosen and a tree row opened as the user does.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramUser.h"
#include "UEntityView.h"
#include "UGridView.h"
#include "UMCTextListView.h"
#include "UMainDBWindow.h"
#include "UPopup.h"
#include "UZentavoApplication.h"

namespace programuser {

// The menus of the menu bar a new user meets (the accounts' and the saved
// views' menus are the application's own), and the entry kinds' items.
constexpr int16_t kDatabaseMenu = 4;
constexpr int16_t kCounterpartiesMenu = 23;
constexpr int16_t kOwnAccountsMenu = 24;
constexpr int16_t kEntriesMenu = 26;
constexpr int16_t kTemplatesListMenu = 36;
constexpr int16_t kCategoriesMenu = 39;
constexpr int16_t kNewEntryMenu = 40;
constexpr int16_t kNewTurnoverItem = 8;
constexpr int16_t kOpenEntryItem = 1; // "Eintrag öffnen" of the entries menu

// The ids of the menu bar's menus, left to right.
inline std::vector<int16_t> MenuBarIDs()
{
    std::vector<int16_t> ids;
    for (int16_t index = 1; index <= ui::CountMenuBarMenus(); ++index)
        if (ui::MenuRef menu = ui::MenuBarMenuAt(index))
            ids.push_back(ui::GetMenuID(menu));
    return ids;
}

// Where the menu stands in the bar, from 0; -1 when it is not in it.
inline int MenuBarIndexOf(int16_t id)
{
    const std::vector<int16_t> ids = MenuBarIDs();
    const auto at = std::find(ids.begin(), ids.end(), id);
    return at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
}

inline bool Shows(const std::string& title)
{
    const std::vector<std::string> titles = ShownTitles();
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

inline TWindow* WindowTitled(const std::string& title)
{
    for (TWindow* window : ShownWindows())
        if (TitleOf(window) == title)
            return window;
    return nullptr;
}

// The rows a list view shows, each as its cells' texts joined by " | ";
// of a window, its list 'LIST' unless another is named.
inline std::vector<std::string> RowsOfList(TTextGridView* list)
{
    std::vector<std::string> rows;
    for (int16_t row = 1; row <= list->fRowCount; ++row) {
        std::string line;
        for (int16_t column = 1; column <= list->fColumnCount; ++column) {
            std::string text;
            list->GetCellText(GridCell{row, column}, text);
            line += (column > 1 ? " | " : "") + text;
        }
        rows.push_back(line);
    }
    return rows;
}

inline std::vector<std::string> RowsOf(TWindow* window, const char (&code)[5] = "LIST")
{
    auto* list = dynamic_cast<TTextGridView*>(Item(window, code));
    return list != nullptr ? RowsOfList(list) : std::vector<std::string>{};
}

// The first row of a list whose text holds `text` (0 when none does).
inline int16_t RowWith(TWindow* window, const char (&list)[5], const std::string& text)
{
    const std::vector<std::string> rows = RowsOf(window, list);
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].find(text) != std::string::npos)
            return static_cast<int16_t>(row + 1);
    return 0;
}

inline std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Saving an editor closes it; the front window afterwards is another.
inline void SaveEditor(TWindow* editor, const std::string& title)
{
    ASSERT_NE(editor, nullptr);
    Click(Item(editor, "OK  "));
    EXPECT_FALSE(Shows(title)) << "the editor stays open after Sichern: " << Joined(ShownTitles())
                               << Joined(ShownAlerts());
}

// The main window, once the start has opened the database (the opening of
// an existing one runs from the event loop); null after a few seconds
// without it.
inline TMainDBWindow* MainWindow()
{
    for (int round = 0; round < 100; ++round) {
        for (TWindow* window : ShownWindows())
            if (auto* main = dynamic_cast<TMainDBWindow*>(window))
                return main;
        Settle();
        ::usleep(20000);
    }
    return nullptr;
}

// An item chosen in a pop-up of an editor window: the pop-up shows it and
// the editor gets the pop-up's change (its event 11), as after the user's
// choice in the open menu. False when the window has no such pop-up.
inline bool ChoosePopupItem(TWindow* window, const char (&code)[5], int16_t item)
{
    auto* popup = dynamic_cast<TPopup*>(Item(window, code));
    if (popup == nullptr)
        return false;
    popup->SetCurrentItem(item, false);
    if (auto* view = dynamic_cast<TView*>(window->FindSubView(ui::FourCC("DLOG"))))
        view->DoEvent(popup, 11);
    Settle();
    return true;
}

// A click on the disclosure triangle of a tree list's row, as the user
// opens or closes the row.
template <class Tree>
void ClickTriangle(Tree* tree, int16_t row)
{
    const VRect triangle = tree->TriangleRect(row);
    ui::SynthesizeClick(tree->fHIView,
                        cg::Point{static_cast<float>(triangle.left + triangle.right) / 2.0f,
                                  static_cast<float>(triangle.top + triangle.bottom) / 2.0f},
                        ui::kMouseButtonPrimary, 0);
    Settle();
}

// The first view of the class among the view's subviews, at any depth.
template <class View>
View* FirstSubView(TView* view)
{
    struct Search {
        View* found = nullptr;
    } search;
    view->EachSubView(
        [](TView* sub, void* data) {
            auto* state = static_cast<Search*>(data);
            if (state->found == nullptr)
                state->found = dynamic_cast<View*>(sub);
            if (state->found == nullptr)
                state->found = FirstSubView<View>(sub);
        },
        &search);
    return search.found;
}

// The first entity list among the view and its subviews, at any depth.
inline TEntityTextGridView* FirstEntityList(TView* view)
{
    if (auto* list = dynamic_cast<TEntityTextGridView*>(view))
        return list;
    TEntityTextGridView* found = nullptr;
    view->EachSubView(
        [](TView* sub, void* data) {
            auto*& result = *static_cast<TEntityTextGridView**>(data);
            if (result == nullptr)
                result = FirstEntityList(sub);
        },
        &found);
    return found;
}

// Sizes a column of a list as dragging its divider does.
inline void SizeColumn(TZentavoApplication& application, TEntityTextGridView* list, int16_t column, int16_t width)
{
    auto* sizer = new TColumnSizer();
    sizer->InitColumnSizer(list, list, false, 1000, 10, column);
    sizer->fNewWidth = width;
    application.PerformCommand(sizer);
    Settle();
}

// What the user sees of a list's layout: per column its field, width and
// justification, the font and its size, and whether rows are striped.
inline std::string LayoutOf(TEntityTextGridView* list)
{
    std::string text;
    for (int16_t i = 1; i <= list->fColumnCount; ++i)
        text += std::to_string(list->GetColumnID(i)) + "/" + std::to_string(list->GetColumnWidth(i)) + "/" +
                std::to_string(list->GetColumnJustification(GridCell{.v = 1, .h = i})) + " ";
    ListDisplaySettingsRecord settings;
    list->FillColumnSettings(settings);
    return text + std::string(reinterpret_cast<const char*>(settings.fontName + 1), settings.fontName[0]) + " " +
           std::to_string(settings.fontSize) + " " + (list->fStripedRows ? "striped" : "plain");
}

} // namespace programuser
