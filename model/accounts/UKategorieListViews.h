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
inline constexpr int16_t kExportKategorienCommand = 2420;
inline constexpr int16_t kImportKategorienCommand = 2421;
// The presentations: in the category window the tree and the alphabetical
// list, in the chooser the same two; each numbers the view resource of
// its list view.
inline constexpr int16_t kKategorieTreeCommand = 2430;
inline constexpr int16_t kKategorieAlphabeticalCommand = 2431;
inline constexpr int16_t kKategorieChooserTreeCommand = 2432;
inline constexpr int16_t kKategorieChooserAlphabeticalCommand = 2433;
// The menu of the category window, in the bar while the window is active.
inline constexpr int16_t kKategorieMenu = 39;
// The text in front of the name in the new-sub-category command.
inline constexpr int16_t kNewSubKategorieText = 2400;
// Header and footer of the printed category lists.
inline constexpr int16_t kKategorieListPrintTexts = 2401;

// The tree of the category window.
class TKategorieHierKarteiView : public THierTextGridView {
    MA_DECLARE_CLASS(TKategorieHierKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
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
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void GetSettingsKey(ListSettingsKey& key) override;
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

// The view around the list of the chooser: it holds the list view 'LIST'
// in the scroller 'SCRL' and puts the other presentation in its place
// when the pop-up 'SORT' asks for it (item 1 the tree, the others the
// alphabetical list). The chooser of the dialog gets the new list.
class TKategorieSortingModalView : public TView {
    MA_DECLARE_CLASS(TKategorieSortingModalView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Shows the presentation of the command; nothing when it is shown.
    // A failure leaves the command as it was.
    virtual void SwitchPresentation(int16_t command);

    int16_t fPresentation = kKategorieChooserTreeCommand;
};

// The same in the category window: the commands of the two presentations
// with the check mark on the one shown, and the window's menu in the bar
// while the view is active. The current category list moves to the new
// list when the old one was it.
class TKategorieSortingNonModalView : public TKategorieSortingModalView {
    MA_DECLARE_CLASS(TKategorieSortingNonModalView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void Activate(bool active) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
};

// The category window and the chooser's window. The category window's list
// is the current category list while it is open; the chooser has no
// toolbar.
class TKategorieWindow : public TStdEntityToolbarSavePosWindow {
    MA_DECLARE_CLASS(TKategorieWindow)
public:
    void Opening() override;
    void Closing() override;
    void ToolbarCreated(std::string& identifier) override;
};

// Registers the views; the category pop-ups choose through ChooseKategorie.
void InitUKategorieListViews();
