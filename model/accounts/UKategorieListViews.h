// The category lists of the category window: the tree and the alphabetical
// list with their commands (new, open, delete, duplicate, and in the tree
// a new sub-category of the selected one), and the deletion that deletes
// each selected branch once, through its topmost selected category.
#pragma once

#include <cstdint>
#include <string>

#include "UHierTextGridView.h"
#include "UKategorie.h"

// Commands of the category lists.
inline constexpr int16_t kKategorieWindowCommand = 2400;
inline constexpr int16_t kNewKategorieCommand = 2410;
inline constexpr int16_t kOpenKategorieCommand = 2411;
inline constexpr int16_t kDeleteKategorieCommand = 2412;
inline constexpr int16_t kNewSubKategorieCommand = 2413;
inline constexpr int16_t kDuplicateKategorieCommand = 2418;
// The text in front of the name in the new-sub-category command.
inline constexpr int16_t kNewSubKategorieText = 2400;

// The tree of the category window.
class TKategorieHierKarteiView : public THierTextGridView {
    MA_DECLARE_CLASS(TKategorieHierKarteiView)
public:
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    // Type-ahead looks a name up among the top-level categories.
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    // "New sub-category" followed by the selected category's name; empty
    // without selection.
    virtual std::string NewSubKategorieMenuText();
};

// The alphabetical list of the category window.
class TKategorieKarteiView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TKategorieKarteiView)
public:
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
};

// The deletion of the alphabetical list: a selected category below another
// selected one goes with that one's deletion, found through the parents.
class TDeleteKategorieCommand : public THierEntityDeleteCommand {
    MA_DECLARE_CLASS(TDeleteKategorieCommand)
public:
    bool HasSelectedAncestor(TEntity* entity) override;
    virtual void InitDeleteKategorieCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);
};

void InitUKategorieListViews();
