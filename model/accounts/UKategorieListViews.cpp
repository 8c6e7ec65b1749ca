/*
 * Presents the categories as a tree or an alphabetical list, both in their own window and in the
 * chooser dialog. The two window lists share their menu commands, set-up and type-ahead through
 * the helper functions, while the sorting views exchange list and view when the user picks the
 * other presentation. fPresentation records which one is shown and must match the view under the
 * scroller. The window publishes its list as the current category list, and SwitchPresentation
 * moves that pointer along when it replaces the list. ChooseKategorie runs the chooser on a tree
 * of its own.
 */
#include "UKategorieListViews.h"

#include <algorithm>
#include <vector>

#include "UEntityLookups.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UImportCommand.h"
#include "UKategorieKartei.h"
#include "UKategorieMessenger.h"
#include "UMenus.h"
#include "UPopup.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKategorieHierKarteiView, THierTextGridView)
MA_DEFINE_CLASS(TKategorieKarteiView, TEntityTextGridView)
MA_DEFINE_CLASS(TDeleteKategorieCommand, THierEntityDeleteCommand)
MA_DEFINE_CLASS(TKategorieKarteiChooserView, TEntityChooserListView)
MA_DEFINE_CLASS(TKategorieHierChooserKarteiView, THierTextChooeserGridView)
MA_DEFINE_CLASS(TKategorieChooser, TEntityChooser)
MA_DEFINE_CLASS(TKategorieSortingModalView, TView)
MA_DEFINE_CLASS(TKategorieSortingNonModalView, TKategorieSortingModalView)
MA_DEFINE_CLASS(TKategorieWindow, TStdEntityToolbarSavePosWindow)

namespace {

// The same number serves as the sort column and as the field that the duplicate command changes.
constexpr int16_t kKategorieNameField = 1;
constexpr uint32_t kKategorieListItem = 0x4C495354;       // 'LIST'
constexpr uint32_t kKategorieScrollerItem = 0x5343524C;   // 'SCRL'
constexpr uint32_t kKategorieSortPopup = 0x534F5254;  // 'SORT'
constexpr uint32_t kKategorieDialogItem = 0x444C4F47;     // 'DLOG'
constexpr uint32_t kKategorieExportCreator = 0x5A54566F;  // 'ZTVo'
constexpr uint32_t kKategorieImportFileType = 0x54455854;   // 'TEXT'
constexpr int16_t kKategorieImportRecords = 1011;
constexpr int16_t kKategorieExportRecords = 1012;
constexpr int16_t kKategorieImportBlockSize = 1024;
constexpr int16_t kKategorieImportTags = 1225;
constexpr int32_t kKategorieNoViewMemory = -108;

// A missing list counts as not writable, so callers need no check of their own.
bool KategorieListWritable(TEntityList* list) { return list && !list->IsReadOnly(); }

// The commands both lists share; nil for the others.
TCommand* SharedKategorieCommand(TEntityTextGridView* view, int16_t command, bool& handled) {
    // The flag separates two meanings of nil: a shared command that has nothing to do, and a
    // command that is not shared and must go on to the inherited method.
    handled = true;
    switch (command) {
    case kNewKategorieCommand: return view->MakeNewCommand(kNewEntityCommand);
    case kOpenKategorieCommand: return view->MakeOpenCommand(kOpenEntitiesCommand);
    case kDeleteKategorieCommand: return view->MakeDeleteCommand(kDeleteEntitiesCommand);
    case kDuplicateKategorieCommand:
        return view->MakeDuplicateCommand(kDuplicateKategorieCommand, kKategorieNameField,
                                          static_cast<int16_t>(kKategorieNameLength));
    // The export and import commands are each reached by two numbers, but the command object made
    // always carries the menu command's number.
    case kKategorieExportRecords:
    case kExportKategorienCommand:
        return view->MakeExportCommand(kExportKategorienCommand, kKategorieExportCreator, -1);
    case kKategorieImportRecords:
    case kImportKategorienCommand: {
        // Import into a read-only or missing list makes no command, yet counts as handled, so the
        // inherited method does not see it.
        if (!KategorieListWritable(view->fEntityList))
            return nullptr;
        auto* import = new TImportCommand();
        try {
            import->InitImportCommand(kImportKategorienCommand, view->fDocument, view, view->fEntityList, 13, 9,
                                      kKategorieImportFileType, kKategorieImportBlockSize, kKategorieImportTags, kKategorieImportTags);
        } catch (...) {
            import->Free();
            // Until it is returned the command belongs to this function, so a failed
            // initialisation frees it.
            throw;
        }
        return import;
    }
    default: handled = false; return nullptr;
    }
}

void SetupSharedKategorieCommands(TEntityTextGridView* view) {
    const bool writable = KategorieListWritable(view->fEntityList);
    const bool selected = view->HasSelection();
    // Making and importing need a writable list, opening and exporting only a selection, deleting
    // and duplicating both.
    EnableCommand(kNewKategorieCommand, writable);
    EnableCommand(kOpenKategorieCommand, selected);
    EnableCommand(kDeleteKategorieCommand, selected && writable);
    EnableCommand(kDuplicateKategorieCommand, selected && writable);
    EnableCommand(kExportKategorienCommand, selected);
    EnableCommand(kImportKategorienCommand, writable);
    // The mark shows that this view's list is the one of the open category window. The nil test
    // matters: without it, a view with no list would be marked whenever no window is open.
    EnableCheckCommand(kKategorieWindowCommand, true,
                       view->fEntityList != nullptr && view->fEntityList == GetCurrentKategorieList());
}

constexpr int16_t kKategorieListPrintMargin = 36;

// Both lists of the window: type-ahead by name, stored column settings,
// printed with the standard header and footer, sorted by name.
void SetUpKategorieWindowList(TEntityTextGridView* view) {
    // Both callers run this after the inherited InitFromResource, since the print handler takes
    // over the view's document and text style.
    view->fTypeSelectByKey = true;
    view->fSaveColumnSettings = true;
    view->SetPrintHandler(NewStdHeaderFooterPrintHandler(
        view->fDocument, view, view->fTextStyle, kKategorieListPrintMargin, kKategorieListPrintMargin,
        kKategorieListPrintMargin, kKategorieListPrintMargin, kKategorieListPrintTexts));
    view->SetSortColumn(kKategorieNameField, true, false);
}

void FillKategoriePrototype(TEntity* prototype, const std::string& typed) {
    // A prototype of another class stays as it is.
    if (auto* kategorie = dynamic_cast<TKategorie*>(prototype)) {
        // The typed text is cut to the length of a stored name, the same limit that duplicating
        // uses.
        kategorie->fBezeichnung = typed.substr(0, kKategorieNameLength);
        // In the tree, comparison goes by parent before name. With parent 0 the prototype is
        // therefore matched by name among the top-level categories.
        kategorie->fOberkategorieID = 0;
    }
}

} // namespace

// ------------------------------------------------------------------ tree

void TKategorieHierKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                int32_t length, int32_t& position) {
    THierTextGridView::InitFromResource(document, superview, record, length, position);
    SetUpKategorieWindowList(this);
}

TCommand* TKategorieHierKarteiView::DoMenuCommand(int16_t command) {
    // A new child needs a selected category as its parent; without a selection no command is made.
    if (command == kNewSubKategorieCommand)
        return HasSelection() ? MakeNewCommand(kNewHierChildCommand) : nullptr;
    bool handled = false;
    TCommand* made = SharedKategorieCommand(this, command, handled);
    // A shared command may rightly yield nil, so the flag and not the pointer decides whether the
    // inherited method is asked.
    return handled ? made : THierTextGridView::DoMenuCommand(command);
}

std::string TKategorieHierKarteiView::NewSubKategorieMenuText() {
    // The selected entity comes with a use, which is given back once its name has been copied into
    // the text.
    TEntity* selected = FirstSelectedEntity();
    if (!selected)
        return {};
    std::string text = res::GetString(kNewSubKategorieText);
    if (auto* kategorie = dynamic_cast<TKategorie*>(selected))
        text += kategorie->GetBezeichnung();
    ReleaseEntity(selected);
    return text;
}

void TKategorieHierKarteiView::DoSetupMenus() {
    // The inherited set-up goes first so that the settings made here have the last word.
    THierTextGridView::DoSetupMenus();
    SetupSharedKategorieCommands(this);
    const bool enabled = HasSelection() && KategorieListWritable(fEntityList);
    EnableCommand(kNewSubKategorieCommand, enabled);
    // The menu text names the selected category, so it is built only while there is a selection.
    if (enabled)
        SetCommandText(kNewSubKategorieCommand, NewSubKategorieMenuText());
}

void TKategorieHierKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillKategoriePrototype(prototype, typed);
}

// --------------------------------------------------------- alphabetical

void TKategorieKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                            int32_t length, int32_t& position) {
    TEntityTextGridView::InitFromResource(document, superview, record, length, position);
    SetUpKategorieWindowList(this);
}

void TKategorieKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TEntityTextGridView::GetSettingsKey(key);
    // Set after the inherited call so that it holds whatever sub key that call filled in.
    key.subKey = 1;
}

TCommand* TKategorieKarteiView::DoMenuCommand(int16_t command) {
    bool handled = false;
    TCommand* made = SharedKategorieCommand(this, command, handled);
    return handled ? made : TEntityTextGridView::DoMenuCommand(command);
}

void TKategorieKarteiView::DoSetupMenus() {
    TEntityTextGridView::DoSetupMenus();
    SetupSharedKategorieCommands(this);
}

void TKategorieKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillKategoriePrototype(prototype, typed);
}

TCommand* TKategorieKarteiView::MakeDeleteCommand(int16_t command) {
    // Both refusals, a list that cannot be written and an alert answered with anything but 1,
    // return the shared no-changes command, not nil.
    if (!KategorieListWritable(fEntityList))
        return gNoChangesCommand;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (ShowAlertWithParamText(kHierDeleteAlert, window ? window->fWindow : nullptr, nullptr) != 1)
        return gNoChangesCommand;
    // The alert has been confirmed by now; the command gets this view and its list, from which it
    // works out what to delete.
    return NewInitialisedCommand<TDeleteKategorieCommand>([&](TDeleteKategorieCommand* c) {
        c->InitDeleteKategorieCommand(command, fDocument, this, fEntityList);
    });
}

// --------------------------------------------------------------- delete

void TDeleteKategorieCommand::InitDeleteKategorieCommand(int16_t command, TEvtHandler* context, TView* view,
                                                         TEntityList* list) {
    InitHierEntityDeleteCommand(command, context, view, list);
}

// Climbs from parent to parent until one is selected or the top is reached. If 7 lies under 3 and
// 3 under 1, and only 1 is selected, the walk for 7 tests 3, then 1, and answers true. The entity
// itself is not tested, and one that is no category answers false.
bool TDeleteKategorieCommand::HasSelectedAncestor(TEntity* entity) {
    auto* kategorie = dynamic_cast<TKategorie*>(entity);
    int32_t parent = kategorie ? kategorie->GetOberkategorieID() : 0;
    while (parent != 0) {
        TKategorie* ancestor = GetKategorieByID(parent);
        // A parent that cannot be found ends the climb as if the top had been reached.
        if (!ancestor)
            return false;
        // The search compares pointers, not ids, so it relies on the lookup returning the very
        // object that the selection holds.
        const bool selected = std::find(fSelected.begin(), fSelected.end(), ancestor) != fSelected.end();
        // The next parent id is read before the release, after which the ancestor may no longer
        // exist.
        parent = ancestor->GetOberkategorieID();
        ReleaseEntity(ancestor);
        if (selected)
            return true;
    }
    return false;
}

// ------------------------------------------------------------------ chooser

namespace {

// The chooser run's answer to the category pop-ups.
class RealKategorieChooser : public KategorieChooser {
public:
    TKategorie* ChooseKategorie(TKategorie* current, TWindow* parent) override {
        // The leading colons are needed: inside this method the plain name means the method
        // itself, which would call itself without end.
        return ::ChooseKategorie(current, parent);
    }
};
// Lives as long as the program, because InitUKategorieListViews hands out its address.
RealKategorieChooser gRealKategorieChooser;

} // namespace

void TKategorieKarteiChooserView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                   int32_t length, int32_t& position) {
    TEntityChooserListView::InitFromResource(document, superview, record, length, position);
    // Same type-ahead, column settings and name order as the window lists, but without a print
    // handler.
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    SetSortColumn(kKategorieNameField, true, false);
}

TCommand* TKategorieKarteiChooserView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // With the option key down, characters 13 and 3 go straight to the dialog. Without it, or
    // outside a dialog, the list handles them like other keys.
    if ((character == 13 || character == 3) && event.option)
        if (TView* dialog = GetDialogView())
            return dialog->DoKeyCommand(character, keyCode, event);
    return TEntityChooserListView::DoKeyCommand(character, keyCode, event);
}

void TKategorieKarteiChooserView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillKategoriePrototype(prototype, typed);
}

void TKategorieKarteiChooserView::GetSettingsKey(ListSettingsKey& key) {
    TEntityChooserListView::GetSettingsKey(key);
    // Differs from the 1 of TKategorieKarteiView, so the alphabetical lists of window and chooser
    // do not share a sub key.
    key.subKey = 2;
}

void TKategorieHierChooserKarteiView::InitFromResource(TEvtHandler* document, TView* superview,
                                                       const uint8_t* record, int32_t length, int32_t& position) {
    THierTextChooeserGridView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    SetSortColumn(kKategorieNameField, true, false);
}

void TKategorieHierChooserKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillKategoriePrototype(prototype, typed);
}

void TKategorieHierChooserKarteiView::GetSettingsKey(ListSettingsKey& key) {
    THierTextChooeserGridView::GetSettingsKey(key);
    key.subKey = 1;
}

void TKategorieChooser::SelectInitialRow() {
    if (fChooserList) {
        // The list is read again before the inherited method picks a row, so that the choice is
        // made among the current rows.
        fChooserList->Refresh();
        // The view is fetched before the list lets go of it; taking it off and putting it back
        // connects it afresh to the refreshed list.
        if (TEntityTextGridView* view = ListViewOfList()) {
            fChooserList->SetListView(nullptr, false);
            fChooserList->SetListView(view, true);
        }
    }
    TEntityChooser::SelectInitialRow();
}

TKategorie* ChooseKategorie(TKategorie* current, TWindow* parent) {
    auto* list = new TKategorieHierKartei();
    try {
        // The tree starts without a view. Up to the chooser run it belongs to this function and is
        // freed if setting up or reading fails.
        list->IKategorieHierKartei(nullptr);
        list->Refresh();
    } catch (...) {
        list->Free();
        throw;
    }
    TEntity* chosen = RunEntityChooser(new TKategorieChooser(), list, current, false, parent);
    auto* kategorie = dynamic_cast<TKategorie*>(chosen);
    // A result of another class is released here, since the caller only sees nil and could not do
    // it. A category is returned with its use, which the caller must release.
    if (chosen && !kategorie)
        ReleaseEntity(chosen);
    return kategorie;
}

// ------------------------------------------------------- presentations

namespace {

// The four presentation commands differ in two ways, tree or alphabetical and window or chooser.
// This function and the next each test one of them.
bool IsTreePresentation(int16_t command) {
    return command == kKategorieTreeCommand || command == kKategorieChooserTreeCommand;
}

bool IsWindowPresentation(int16_t command) {
    return command == kKategorieTreeCommand || command == kKategorieAlphabeticalCommand;
}

// A new list of the presentation, without owner and not yet read.
TEntityList* NewPresentationList(int16_t command) {
    if (IsTreePresentation(command)) {
        auto* tree = new TKategorieHierKartei();
        try {
            // Made without a view; SwitchPresentation connects the two once the view exists.
            tree->IKategorieHierKartei(nullptr);
        } catch (...) {
            tree->Free();
            throw;
        }
        return tree;
    }
    auto* flat = new TKategorieKartei();
    try {
        flat->IKategorieKartei(nullptr, false);
    } catch (...) {
        flat->Free();
        throw;
    }
    return flat;
}

} // namespace

void TKategorieSortingModalView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position) {
    TView::InitFromResource(document, superview, record, length, position);
    // States what is shown at the start, so that choosing the same presentation again changes
    // nothing.
    fPresentation = kKategorieChooserTreeCommand;
}

void TKategorieSortingModalView::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* popup = dynamic_cast<TPopup*>(source);
    if (popup && popup->fIdentifier == kKategorieSortPopup && eventNumber == kPopupEvent) {
        // The pop-up only chooses between tree (item 1) and alphabetical; window or chooser
        // follows from what is shown now. In the window's tree, item 2 thus leads to
        // kKategorieAlphabeticalCommand.
        const bool window = IsWindowPresentation(fPresentation);
        const bool tree = popup->GetCurrentItem() == 1;
        if (window)
            SwitchPresentation(tree ? kKategorieTreeCommand : kKategorieAlphabeticalCommand);
        else
            SwitchPresentation(tree ? kKategorieChooserTreeCommand : kKategorieChooserAlphabeticalCommand);
    }
    // The event is passed on in any case, even after a switch.
    TView::DoEvent(source, eventNumber);
}

void TKategorieSortingModalView::SwitchPresentation(int16_t command) {
    // Choosing the shown presentation again keeps its list and selection untouched.
    if (command == fPresentation)
        return;
    TView* scroller = FindSubView(kKategorieScrollerItem);
    // Without the scroller there is no place for a new view, so the switch fails before anything
    // is made.
    FailNil(scroller);

    // The new list and its view are made before the old ones go, so that a
    // failure leaves the presentation shown as it was.
    TEntityList* list = NewPresentationList(command);
    TEntityTextGridView* view = nullptr;
    TView* made = nullptr;
    try {
        // The command number is also the resource number of the view. The view is made without a
        // superview, so a failure can free it on its own.
        made = CreateViewsFromResource(fDocument, nullptr, command, VPoint{});
        view = dynamic_cast<TEntityTextGridView*>(made);
        if (!view)
            Failure(kKategorieNoViewMemory, 0);
    } catch (...) {
        // The pointer made is kept beside view because a view of the wrong class leaves view nil
        // but must still be freed.
        if (made)
            made->Free();
        list->Free();
        throw;
    }

    TView* window = GetWindow();
    // The dialog is found only during a chooser run; whether there is a chooser decides below who
    // owns the new list.
    auto* chooserDialog =
        window ? dynamic_cast<TEntityChooserDialogView*>(window->FindSubView(kKategorieDialogItem)) : nullptr;
    TEntityChooser* chooser = chooserDialog ? chooserDialog->fChooser : nullptr;
    auto* oldView = dynamic_cast<TEntityTextGridView*>(scroller->FindSubView(kKategorieListItem));
    const TEntityList* oldList = oldView ? oldView->fEntityList : nullptr;
    // Settled before the old view closes, since closing may free the old list.
    const bool wasCurrent = oldList != nullptr && oldList == GetCurrentKategorieList();
    if (oldView) {
        // Closing frees the old list when the view owned it; a list of the
        // application or of the chooser only lets go of the view.
        scroller->RemoveSubView(oldView);
        oldView->Closing();
        oldView->Free();
    }
    scroller->AddSubView(view);
    view->AdjustSize();
    // The current list moves on only if this window's old list was the current one; otherwise the
    // pointer would keep naming a list that may be gone. A chooser's list never becomes current
    // here.
    if (IsWindowPresentation(command) && wasCurrent)
        SetCurrentKategorieList(list);
    // List and view must know each other: this call gives the list its view, and SetEntityList
    // below gives the view its list.
    list->SetListView(view, false);
    if (chooser) {
        // The chooser owns its list: the old one goes, the new one is the
        // chooser's from now on.
        if (chooser->fOwnsList)
            chooser->FreeList();
        chooser->SetList(list);
        view->SetEntityList(list, false);
    } else {
        // Without a chooser the view owns the list, and closing the view on the next switch frees
        // it.
        view->SetEntityList(list, true);
    }
    // Changed only after the exchange, so an earlier failure leaves the old value in place.
    fPresentation = command;
    view->Opening();
    // The list is first read here, when both links stand and the view can take up the rows.
    list->Refresh();
    // The new view takes over the keyboard and is active, but starts with no row selected.
    view->BecomeTarget();
    view->Activate(true);
    view->SelectNone(true);
}

void TKategorieSortingNonModalView::InitFromResource(TEvtHandler* document, TView* superview,
                                                     const uint8_t* record, int32_t length, int32_t& position) {
    TKategorieSortingModalView::InitFromResource(document, superview, record, length, position);
    // Must follow the inherited call, which sets the chooser's tree.
    fPresentation = kKategorieTreeCommand;
}

TCommand* TKategorieSortingNonModalView::DoMenuCommand(int16_t command) {
    if (command == kKategorieTreeCommand || command == kKategorieAlphabeticalCommand) {
        SwitchPresentation(command);
        // The switch is already done, so there is no command object to return. The chooser's two
        // presentation commands are not taken here.
        return nullptr;
    }
    return TKategorieSortingModalView::DoMenuCommand(command);
}

void TKategorieSortingNonModalView::DoSetupMenus() {
    TKategorieSortingModalView::DoSetupMenus();
    // Both commands stay enabled, and the mark follows fPresentation.
    EnableCheckCommand(kKategorieTreeCommand, true, fPresentation == kKategorieTreeCommand);
    EnableCheckCommand(kKategorieAlphabeticalCommand, true, fPresentation == kKategorieAlphabeticalCommand);
}

void TKategorieSortingNonModalView::Activate(bool active) {
    // The category menu comes and goes with the activation of this view.
    InstallOwnMenu(kKategorieMenu, active);
    TKategorieSortingModalView::Activate(active);
}

void TKategorieSortingNonModalView::SetupContextMenu(TContextMenuItemList* list) {
    // The menu's commands go to the list shown: it makes, opens and deletes
    // categories and hands the presentation commands on to this view.
    TView* scroller = FindSubView(kKategorieScrollerItem);
    // If no list is shown, this view receives the menu commands itself.
    TView* shown = scroller ? scroller->FindSubView(kKategorieListItem) : nullptr;
    if (list)
        if (ui::MenuRef menu = GetMenuByID(kKategorieMenu))
            list->AddMenuItems(menu, shown ? shown : static_cast<TView*>(this));
    TKategorieSortingModalView::SetupContextMenu(list);
}

// --------------------------------------------------------------- window

void TKategorieWindow::Opening() {
    // The inherited opening runs first. A modal window then stops, so that a chooser opened over
    // the category window does not take its place as the current list.
    TStdEntityToolbarSavePosWindow::Opening();
    if (fModal)
        return;
    if (auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kKategorieListItem)); view && view->fEntityList)
        SetCurrentKategorieList(view->fEntityList);
}

void TKategorieWindow::Closing() {
    // A window that frees itself on closing is gone after the inherited
    // closing.
    const bool modal = fModal;
    TStdEntityToolbarSavePosWindow::Closing();
    // Only a window that could have set the current list clears it; closing a chooser leaves the
    // open window's list current.
    if (!modal)
        SetCurrentKategorieList(nullptr);
}

void TKategorieWindow::ToolbarCreated(std::string& identifier) {
    if (fModal) {
        // A modal window gets an empty toolbar identifier and skips the inherited handling.
        identifier.clear();
        return;
    }
    TStdEntityToolbarSavePosWindow::ToolbarCreated(identifier);
}

void InitUKategorieListViews() {
    // Registers the views and the window. The delete command and the chooser are left out; the
    // code above constructs them directly.
    RegisterClassName(TKategorieHierKarteiView::ClassRef());
    RegisterClassName(TKategorieKarteiView::ClassRef());
    RegisterClassName(TKategorieKarteiChooserView::ClassRef());
    RegisterClassName(TKategorieHierChooserKarteiView::ClassRef());
    RegisterClassName(TKategorieSortingModalView::ClassRef());
    RegisterClassName(TKategorieSortingNonModalView::ClassRef());
    RegisterClassName(TKategorieWindow::ClassRef());
    // From here on the category pop-ups reach ChooseKategorie through this object.
    SetKategorieChooser(&gRealKategorieChooser);
}
