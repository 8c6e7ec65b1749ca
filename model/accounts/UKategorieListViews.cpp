#include "UKategorieListViews.h"

#include <algorithm>
#include <vector>

#include "UEntityLookups.h"
#include "UFailure.h"
#include "UKategorieKartei.h"
#include "UKategorieMessenger.h"
#include "UMenus.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKategorieHierKarteiView, THierTextGridView)
MA_DEFINE_CLASS(TKategorieKarteiView, TEntityTextGridView)
MA_DEFINE_CLASS(TDeleteKategorieCommand, THierEntityDeleteCommand)
MA_DEFINE_CLASS(TKategorieKarteiChooserView, TEntityChooserListView)
MA_DEFINE_CLASS(TKategorieHierChooserKarteiView, THierTextChooeserGridView)
MA_DEFINE_CLASS(TKategorieChooser, TEntityChooser)

namespace {

constexpr int16_t kKategorieNameField = 1;

bool KategorieListWritable(TEntityList* list) { return list && !list->IsReadOnly(); }

// The commands both lists share; nil for the others.
TCommand* SharedKategorieCommand(TEntityTextGridView* view, int16_t command, bool& handled) {
    handled = true;
    switch (command) {
    case kNewKategorieCommand: return view->MakeNewCommand(kNewEntityCommand);
    case kOpenKategorieCommand: return view->MakeOpenCommand(kOpenEntitiesCommand);
    case kDeleteKategorieCommand: return view->MakeDeleteCommand(kDeleteEntitiesCommand);
    case kDuplicateKategorieCommand:
        return view->MakeDuplicateCommand(kDuplicateKategorieCommand, kKategorieNameField,
                                          static_cast<int16_t>(kKategorieNameLength));
    default: handled = false; return nullptr;
    }
}

void SetupSharedKategorieCommands(TEntityTextGridView* view) {
    const bool writable = KategorieListWritable(view->fEntityList);
    const bool selected = view->HasSelection();
    EnableCommand(kNewKategorieCommand, writable);
    EnableCommand(kOpenKategorieCommand, selected);
    EnableCommand(kDeleteKategorieCommand, selected && writable);
    EnableCommand(kDuplicateKategorieCommand, selected && writable);
}

void FillKategoriePrototype(TEntity* prototype, const std::string& typed) {
    if (auto* kategorie = dynamic_cast<TKategorie*>(prototype)) {
        kategorie->fBezeichnung = typed.substr(0, kKategorieNameLength);
        kategorie->fOberkategorieID = 0;
    }
}

} // namespace

// ------------------------------------------------------------------ tree

TCommand* TKategorieHierKarteiView::DoMenuCommand(int16_t command) {
    if (command == kNewSubKategorieCommand)
        return HasSelection() ? MakeNewCommand(kNewHierChildCommand) : nullptr;
    bool handled = false;
    TCommand* made = SharedKategorieCommand(this, command, handled);
    return handled ? made : THierTextGridView::DoMenuCommand(command);
}

std::string TKategorieHierKarteiView::NewSubKategorieMenuText() {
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
    THierTextGridView::DoSetupMenus();
    SetupSharedKategorieCommands(this);
    const bool enabled = HasSelection() && KategorieListWritable(fEntityList);
    EnableCommand(kNewSubKategorieCommand, enabled);
    if (enabled)
        SetCommandText(kNewSubKategorieCommand, NewSubKategorieMenuText());
}

void TKategorieHierKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillKategoriePrototype(prototype, typed);
}

// --------------------------------------------------------- alphabetical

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
    if (!KategorieListWritable(fEntityList))
        return gNoChangesCommand;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (ShowAlertWithParamText(kHierDeleteAlert, window ? window->fWindow : nullptr, nullptr) != 1)
        return gNoChangesCommand;
    return NewInitialisedCommand<TDeleteKategorieCommand>([&](TDeleteKategorieCommand* c) {
        c->InitDeleteKategorieCommand(command, fDocument, this, fEntityList);
    });
}

// --------------------------------------------------------------- delete

void TDeleteKategorieCommand::InitDeleteKategorieCommand(int16_t command, TEvtHandler* context, TView* view,
                                                         TEntityList* list) {
    InitHierEntityDeleteCommand(command, context, view, list);
}

bool TDeleteKategorieCommand::HasSelectedAncestor(TEntity* entity) {
    auto* kategorie = dynamic_cast<TKategorie*>(entity);
    int32_t parent = kategorie ? kategorie->GetOberkategorieID() : 0;
    while (parent != 0) {
        TKategorie* ancestor = GetKategorieByID(parent);
        if (!ancestor)
            return false;
        const bool selected = std::find(fSelected.begin(), fSelected.end(), ancestor) != fSelected.end();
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
        return ::ChooseKategorie(current, parent);
    }
};
RealKategorieChooser gRealKategorieChooser;

} // namespace

void TKategorieKarteiChooserView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                   int32_t length, int32_t& position) {
    TEntityChooserListView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    SetSortColumn(kKategorieNameField, true, false);
}

TCommand* TKategorieKarteiChooserView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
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
        fChooserList->Refresh();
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
        list->IKategorieHierKartei(nullptr);
        list->Refresh();
    } catch (...) {
        list->Free();
        throw;
    }
    TEntity* chosen = RunEntityChooser(new TKategorieChooser(), list, current, false, parent);
    auto* kategorie = dynamic_cast<TKategorie*>(chosen);
    if (chosen && !kategorie)
        ReleaseEntity(chosen);
    return kategorie;
}

void InitUKategorieListViews() {
    RegisterClassName(TKategorieHierKarteiView::ClassRef());
    RegisterClassName(TKategorieKarteiView::ClassRef());
    RegisterClassName(TKategorieKarteiChooserView::ClassRef());
    RegisterClassName(TKategorieHierChooserKarteiView::ClassRef());
    SetKategorieChooser(&gRealKategorieChooser);
}
