// The category lists of the category window: the tree and the alphabetical
// list with their commands (new, open, delete, duplicate, and in the tree
// a new sub-category of the selected one), and the deletion that deletes
// each selected branch once, through its topmost selected category.
#pragma once

#include <cstdint>
#include <string>

#include "UEntityChooser.h"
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

// The alphabetical list inside the category chooser: type-ahead by name,
// Return or Enter with the option key press the dialog's default button.
class TKategorieKarteiChooserView : public TEntityChooserListView {
    MA_DECLARE_CLASS(TKategorieKarteiChooserView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    void GetSettingsKey(ListSettingsKey& key) override;
};

// The tree inside the category chooser; its rows are not dragged.
class TKategorieHierChooserKarteiView : public THierTextChooeserGridView {
    MA_DECLARE_CLASS(TKategorieHierChooserKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    void GetSettingsKey(ListSettingsKey& key) override;
};

// Reads its list afresh and binds it to its view again before it selects
// the start row.
class TKategorieChooser : public TEntityChooser {
    MA_DECLARE_CLASS(TKategorieChooser)
public:
    void SelectInitialRow() override;
};

// The category chooser over the window: the tree of all categories, the
// current category (nil: the first row) selected. The chosen category with
// one use for the caller, nil when cancelled.
TKategorie* ChooseKategorie(TKategorie* current, TWindow* parent);

// Registers the views; the category pop-ups choose through ChooseKategorie.
void InitUKategorieListViews();
