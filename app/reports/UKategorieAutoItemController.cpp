/*
 * Gives account entries their category split lines by applying stored rules. A controller reads
 * the rules once as pairs of ids, then tests them against an entry, gathers the matching
 * categories in a sorted list and turns that list into split amounts inside one store scope. Runs
 * over an entity list or a plain list share one loop that brackets the bulk update and drives the
 * progress window. The current entry and its list sit in controller fields, so a controller works
 * on one entry at a time. A dialog command and a small adapter class both drive this controller.
 */
#include "UKategorieAutoItemController.h"

#include <memory>

#include "UButtons.h"
#include "UDialog.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UKategorie.h"
#include "UKategorieAutoItem.h"
#include "UKategorieRegelAnwender.h"
#include "UKontoeintrag.h"
#include "UKontoeintragEditorView.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "USicht.h"
#include "UViewResources.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TKategorieAddItemList, TSortedList)
MA_DEFINE_CLASS(TKategorieAutoItemController, TMAObject)
MA_DEFINE_CLASS(TKategorieAutoItemCommand, TCommand)

namespace {

constexpr int32_t kRegelDialogOverParent = 2;
// Four-character view ids: kEntryAmountItem is looked up in the entry editor, the others belong to
// the options dialog. They must match the ids in the view resources, or the lookups below find
// nothing.
constexpr uint32_t kDialogItem = 0x444C4F47; // 'DLOG'
constexpr uint32_t kOKItem = 0x4F4B2020;     // 'OK  '
constexpr uint32_t kEntryAmountItem = 0x444D4254; // 'DMBT'
constexpr uint32_t kSelectedItem = 0x534C4354; // 'SLCT'
constexpr uint32_t kActionItem = 0x4143544E;   // 'ACTN'
constexpr uint32_t kDeleteOption = 0x44454C45; // 'DELE'
constexpr uint32_t kSkipOption = 0x534B4950;   // 'SKIP'
constexpr uint32_t kMergeOption = 0x4D524745;  // 'MRGE'

// An object that is no category counts as priority 100, so Compare has a number for whatever it is
// handed.
int16_t PriorityOf(TMAObject* object) {
    auto* category = dynamic_cast<TKategorie*>(object);
    return category ? category->fPrioritaet : 100;
}

} // namespace

// ---- the categories of one entry

void TKategorieAddItemList::InitKategorieAddItemList() { InitSortedList(); }

// Priority 10 against 20 gives -1 and so comes first. Equal priorities give 0, which leaves their
// order to TSortedList.
int16_t TKategorieAddItemList::Compare(TMAObject* a, TMAObject* b) {
    const int16_t first = PriorityOf(a);
    const int16_t second = PriorityOf(b);
    return first > second ? 1 : (first < second ? -1 : 0);
}

// The use taken here belongs to the list and is given back in Free. The controller's cache keeps a
// use of its own, so freeing the list does not take the category away from later entries.
void TKategorieAddItemList::Insert(TMAObject* element) {
    if (auto* category = dynamic_cast<TKategorie*>(element))
        category->Retain();
    TSortedList::Insert(element);
}

// The uses are given back before the base Free, while the elements can still be reached through
// At, whose index starts at 1.
void TKategorieAddItemList::Free() {
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (auto* category = dynamic_cast<TKategorie*>(At(i)))
            ReleaseEntity(category);
    TSortedList::Free();
}

// ---- the controller

void TKategorieAutoItemController::InitKategorieAutoItemController(int16_t mode) {
    Initialize();
    fMode = mode;
    // DoIt sets this flag after initialising, so the reset has to stay in here and must not move
    // to a later step.
    fAsked = false;
    fLastKategorieID = 0;
    fEntry = nullptr;
    fCategories = nullptr;
    fProgress = nullptr;
    fRules.clear();
    // The rule list is needed just long enough to copy two ids per rule, and it is freed on both
    // the normal and the failing path.
    auto* rules = new TKategorieAutoAllItemKartei();
    try {
        rules->InitKategorieAutoAllItemKartei();
        const int32_t count = rules->GetSize();
        for (int32_t i = 1; i <= count; ++i)
            if (auto* rule = dynamic_cast<TKategorieAutoItem*>(rules->GetEntity(i, 0))) {
                fRules.emplace_back(rule->fKategorieID, rule->fSichtID);
                ReleaseEntity(rule);
            }
    } catch (...) {
        rules->Free();
        throw;
    }
    rules->Free();
}

// Gives back the uses held by the two caches. A lookup that found nothing is cached as null, hence
// the test before each release.
void TKategorieAutoItemController::Free() {
    for (auto& [id, sicht] : fSichten)
        if (sicht)
            ReleaseEntity(sicht);
    for (auto& [id, category] : fKategorien)
        if (category)
            ReleaseEntity(category);
    fSichten.clear();
    fKategorien.clear();
    // An indicator is still here if ApplyEach failed while setting it up, because that happens
    // before its try block.
    if (fProgress)
        fProgress->Free();
    fProgress = nullptr;
    TMAObject::Free();
}

// Returns a borrowed pointer that the caller must not release. A null result is cached too, so an
// id without a view is looked up once; a lookup that throws stores nothing and is tried again next
// time.
TSicht* TKategorieAutoItemController::SichtOf(int32_t id) {
    auto found = fSichten.find(id);
    if (found == fSichten.end())
        found = fSichten.emplace(id, GetSichtByID(id)).first;
    return found->second;
}

// Caches like SichtOf. The returned pointer is borrowed, and whoever keeps it longer takes a use,
// as TKategorieAddItemList::Insert does.
TKategorie* TKategorieAutoItemController::KategorieOf(int32_t id) {
    auto found = fKategorien.find(id);
    if (found == fKategorien.end())
        found = fKategorien.emplace(id, GetKategorieByID(id)).first;
    return found->second;
}

// fProgress is set last, so a failure during setup frees the indicator and leaves the field null.
void TKategorieAutoItemController::NewProgressIndicator() {
    auto* progress = new TIndicatorEvtHandler();
    try {
        progress->InitIndicator(gApplication, true, 5);
        std::string message;
        GetCommandText(kKategorieAutoItemCommand, message);
        progress->SetMessage(message, false);
    } catch (...) {
        progress->Free();
        throw;
    }
    fProgress = progress;
}

// Calls each(i) for i from 1 to count. The count is fixed before the loop starts.
template <class Each>
void TKategorieAutoItemController::ApplyEach(int32_t count, bool showProgress, TView* bulkView, Each&& each) {
    // The run that created the indicator is the one that closes it. A nested run over the members
    // of a collective entry finds fProgress set and just adds its steps.
    const bool own = showProgress && !fProgress;
    if (own) {
        NewProgressIndicator();
        fProgress->SetMaximum(count, false);
        fProgress->ShowProgressWindow();
    }
    // Shared by the normal and the failing path, so the bulk update begun below is ended exactly
    // once either way.
    auto finish = [&] {
        EndBulkUpdate(bulkView);
        if (own && fProgress) {
            fProgress->CloseProgressWindow();
            fProgress->Free();
            fProgress = nullptr;
        }
    };
    BeginBulkUpdate(bulkView);
    try {
        for (int32_t i = 1; i <= count; ++i) {
            // Cancelling is checked between entries: what has been processed stays stored, and a
            // single entry is not left half done.
            if (fProgress && fProgress->IsCancelled())
                break;
            each(i);
            if (fProgress)
                fProgress->StepForward(fProgress->UpdateDue());
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TKategorieAutoItemController::ApplyToEntityList(TEntityList* list, bool showProgress) {
    if (!list)
        return;
    // GetEntity hands out a use, so the callback releases the entry whether ApplyToEntry returns
    // or throws.
    ApplyEach(list->GetSize(), showProgress, list->fListView, [&](int32_t i) {
        auto* entry = dynamic_cast<TKontoeintrag*>(list->GetEntity(i, 0));
        if (!entry)
            return;
        try {
            ApplyToEntry(entry);
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        ReleaseEntity(entry);
    });
}

// The entries stay the caller's and no use is taken or released here. An element that is no
// account entry becomes null in the cast, and ApplyToEntry ignores it.
void TKategorieAutoItemController::ApplyToList(TList* entries, bool showProgress) {
    if (!entries)
        return;
    ApplyEach(entries->GetSize(), showProgress, nullptr,
              [&](int32_t i) { ApplyToEntry(dynamic_cast<TKontoeintrag*>(entries->At(i))); });
}

void TKategorieAutoItemController::ApplyToEntry(TKontoeintrag* entry) {
    if (!entry)
        return;
    if (entry->IsSammlerArt()) {
        // A collective entry gets no split lines itself; its single entries do.
        TSammlerList* members = entry->GetSammlerMitglieder();
        try {
            // The members count as extra steps. With 10 entries, one of them holding 4 members,
            // the maximum becomes 14: 4 steps from the nested run and 10 from the outer one.
            if (fProgress)
                fProgress->SetMaximum(fProgress->GetMaximum() + members->GetSize(), false);
            ApplyToEntityList(members, false);
        } catch (...) {
            members->Free();
            throw;
        }
        members->Free();
        return;
    }
    // TestRule skips rules of this category. If the entry before ended with category 7 and the
    // value stayed, the first rules of category 7 would be passed over for this entry.
    fLastKategorieID = 0;
    fEntry = entry;
    auto* categories = new TKategorieAddItemList();
    categories->InitKategorieAddItemList();
    fCategories = categories;
    // Clears both fields along with the list, so that no pointer to a freed list or to a finished
    // entry stays behind.
    auto forget = [&] {
        categories->Free();
        fCategories = nullptr;
        fEntry = nullptr;
    };
    try {
        for (const auto& [kategorieID, sichtID] : fRules)
            TestRule(kategorieID, sichtID);
        ApplyCategories(categories);
    } catch (...) {
        forget();
        throw;
    }
    forget();
}

// Takes the rules (7, 1) and (7, 2): if view 1 accepts the entry, category 7 is inserted and the
// second rule is skipped untested; if view 1 rejects it, view 2 still gets its chance. That works
// because fLastKategorieID changes only on an insertion.
void TKategorieAutoItemController::TestRule(int32_t kategorieID, int32_t sichtID) {
    // The rules of one category are adjacent: a category is added once.
    if (kategorieID == fLastKategorieID)
        return;
    TSicht* sicht = SichtOf(sichtID);
    // A rule whose view cannot be found matches nothing.
    if (!sicht || !sicht->Accepts(fEntry))
        return;
    if (TKategorie* category = KategorieOf(kategorieID)) {
        fCategories->Insert(category);
        fLastKategorieID = kategorieID;
    }
}

// Decides by mode and existing lines. For an entry with 2 lines and no matching rule, the
// replacing mode deletes both if the user was asked and leaves both otherwise; the skipping mode
// returns as soon as it sees a line.
void TKategorieAutoItemController::ApplyCategories(TKategorieAddItemList* categories) {
    if (!categories || !fEntry)
        return;
    TKontoeintragKategorieKartei* splits = fEntry->GetKategorieSplits();
    if (!splits)
        return;
    const int32_t count = splits->GetSize();
    if (fMode == kKategorieRegelUeberspringen && count > 0)
        return;
    // Unasked, an entry no rule speaks for keeps what it has.
    const bool replace = fMode == kKategorieRegelErsetzen && count > 0 && (fAsked || categories->GetSize() > 0);
    // Nothing to delete and nothing to add: return before a store scope is opened.
    if (!replace && categories->GetSize() == 0)
        return;
    // The entry's deletions and new lines are kept together or not at all.
    TEntityStoreScope scope;
    if (replace)
        fEntry->LoescheKategorieSplits();
    // Runs in list order, so categories are handled by ascending priority.
    for (int32_t i = 1; i <= categories->GetSize(); ++i)
        AddSplit(static_cast<TKategorie*>(categories->At(i)));
    scope.Commit();
}

void TKategorieAutoItemController::AddSplit(TKategorie* category) {
    TKontoeintragKategorieKartei* splits = fEntry ? fEntry->GetKategorieSplits() : nullptr;
    if (!splits || !category)
        return;
    // Counted anew for each category, after any deletion in ApplyCategories and after the lines
    // written for earlier categories.
    const int32_t count = splits->GetSize();
    // An entry open in its editor counts with the amount the editor shows,
    // which is what the user is about to store.
    WaehrungCode currency = kWaehrungEUR;
    double amount = 0;
    KontoeintragEditorView* editor = GetKontoeintragEditor(fEntry);
    if (editor && editor->HasItem(kEntryAmountItem)) {
        amount = editor->GetBetragItem(kEntryAmountItem, currency);
    } else {
        // The fallback comes before GetBetrag, so the amount is asked for in the same currency
        // that is later stored with it.
        currency = fEntry->GetWaehrung();
        if (currency == 0)
            currency = kWaehrungEUR;
        amount = fEntry->GetBetrag(currency);
    }
    // Covers the editor branch, which has no fallback of its own for a currency of 0.
    if (currency == 0)
        currency = kWaehrungEUR;
    // A rule relative to the entry's total takes the total as its base.
    const double split = category->UsesRestbetrag() ? category->ComputeBetragFrom(currency, amount, amount)
                                                    : category->ComputeBetragFrom(currency, 0, amount);
    // Returning ahead of the lookup means that a result of 0 creates no line and also leaves a
    // line the category already has unchanged.
    if (split == 0)
        return;
    // A category that already has a line gets its amount overwritten instead of a second line. If
    // no line is found or it cannot be loaded, control falls through to creating one.
    if (count > 0) {
        const int32_t id = FindKontoeintragKategorieID(fEntry->GetID(), category->GetID());
        if (TKontoeintragKategorie* line = id ? GetKontoeintragKategorieByID(id) : nullptr) {
            try {
                line->SetBetrag(currency, split);
                line->Save(nullptr, 0);
            } catch (...) {
                ReleaseEntity(line);
                throw;
            }
            ReleaseEntity(line);
            return;
        }
    }
    auto* line = new TKontoeintragKategorie();
    try {
        line->IKontoeintragKategorie(0, fEntry->GetID(), nullptr);
        line->fKategorieID = category->GetID();
        line->SetBetrag(currency, split);
        line->PrepareNew();
        line->Save(nullptr, 0);
    } catch (...) {
        ReleaseEntity(line);
        throw;
    }
    ReleaseEntity(line);
}

// ---- the command

void TKategorieAutoItemCommand::InitKategorieAutoItemCommand(int16_t command, TEntityTextGridView* listView,
                                                            int16_t threshold) {
    // The factory passes null when the request's first object is no grid view; the command then
    // fails here and the factory frees it.
    FailNil(listView);
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
    fListView = listView;
    fThreshold = threshold;
    // These defaults stand if the dialog lacks a control or reports an unknown radio button. The
    // mode chosen here leaves existing split lines alone.
    fMode = kKategorieRegelUeberspringen;
    fSelectedOnly = false;
}

bool TKategorieAutoItemCommand::AskOptions() {
    TWindow* window = NewWindowFromViewResource(kKategorieAutoItemOptionsView, nullptr);
    if (!window)
        Failure(-108, 0);
    // Closes the window on every way out, including the failure in FailNil and the early return.
    // The controls are read while it is still open.
    struct Closer {
        TWindow* window;
        ~Closer() { window->Close(); }
    } closer{window};
    if (auto* parent = dynamic_cast<TWindow*>(fListView->GetWindow()))
        window->SetParentWindow(parent, kRegelDialogOverParent);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kDialogItem));
    FailNil(dialog);
    // Any other way of leaving the dialog returns before the fields are touched.
    if (dialog->PoseModally() != kOKItem)
        return false;
    if (auto* selected = dynamic_cast<TCheckBox*>(dialog->FindSubView(kSelectedItem)))
        fSelectedOnly = selected->IsChecked();
    if (auto* action = dynamic_cast<TCluster*>(dialog->FindSubView(kActionItem))) {
        switch (action->GetSelectedRadio()) {
        case kDeleteOption: fMode = kKategorieRegelErsetzen; break;
        case kSkipOption: fMode = kKategorieRegelUeberspringen; break;
        case kMergeOption: fMode = kKategorieRegelErgaenzen; break;
        default: break;
        }
    }
    return true;
}

// Applies the rules to the selection or to the whole list. The controller lives for this one run,
// so its caches start empty on each command.
void TKategorieAutoItemCommand::DoIt() {
    if (!AskOptions())
        return;
    auto* controller = new TKategorieAutoItemController();
    try {
        controller->InitKategorieAutoItemController(fMode);
        // The user chose the treatment of entries with split lines.
        controller->fAsked = true;
        if (fSelectedOnly) {
            TList* entries = fListView->GetSelectedEntities();
            try {
                // With a threshold of 200, 199 entries run without a progress window and 200
                // entries show one.
                controller->ApplyToList(entries, entries && entries->GetSize() >= fThreshold);
            } catch (...) {
                if (entries) {
                    entries->Each(ReleaseEntityCallback, nullptr);
                    entries->Free();
                }
                throw;
            }
            if (entries) {
                // The selection comes with a use per entry and its own list, so both are given
                // back here and in the handler above. The entity list in the other branch belongs
                // to the view and is not freed.
                entries->Each(ReleaseEntityCallback, nullptr);
                entries->Free();
            }
        } else if (TEntityList* list = fListView->fEntityList) {
            controller->ApplyToEntityList(list, list->GetSize() >= fThreshold);
        }
    } catch (...) {
        controller->Free();
        throw;
    }
    controller->Free();
}

// ---- installation

namespace {

// Adapts the controller to the interface and owns it. fAsked stays false on this path. One
// controller serves all calls, so rules and cached views are as they were when first read.
class RegelAnwender : public KategorieRegelAnwender {
public:
    explicit RegelAnwender(int16_t mode) : fController(new TKategorieAutoItemController()) {
        try {
            fController->InitKategorieAutoItemController(mode);
        } catch (...) {
            // The destructor does not run when a constructor throws, so the controller has to be
            // freed here.
            fController->Free();
            throw;
        }
    }
    ~RegelAnwender() override { fController->Free(); }
    void ApplyTo(TKontoeintrag* entry) override { fController->ApplyToEntry(entry); }
    // Wraps the vector in a TList to reuse ApplyToList. DeleteAll empties the list before it is
    // freed, because the entries remain the caller's.
    void ApplyToEntries(const std::vector<TKontoeintrag*>& entries, bool showProgress) override {
        auto* list = new TList();
        list->InitList();
        try {
            for (TKontoeintrag* entry : entries)
                list->InsertLast(entry);
            fController->ApplyToList(list, showProgress);
        } catch (...) {
            list->DeleteAll();
            list->Free();
            throw;
        }
        list->DeleteAll();
        list->Free();
    }

private:
    TKategorieAutoItemController* fController;
};

std::unique_ptr<KategorieRegelAnwender> MacheRegelAnwender(int16_t mode) {
    return std::make_unique<RegelAnwender>(mode);
}

TCommand* MacheKategorieAutoItemCommand(const EintragsBefehl& request) {
    auto* view = request.objects.empty() ? nullptr : dynamic_cast<TEntityTextGridView*>(request.objects[0]);
    // The first value of the request replaces the default of 200 and is narrowed to 16 bits, so it
    // has to fit that range.
    const int16_t threshold = request.values.empty() ? 200 : static_cast<int16_t>(request.values[0]);
    auto* command = new TKategorieAutoItemCommand();
    try {
        command->InitKategorieAutoItemCommand(request.command, view, threshold);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

} // namespace

// Has to run before the first rule application or list command is requested, since both are
// reached through these registrations.
void InitUKategorieAutoItemController() {
    SetKategorieRegelAnwenderMacher(&MacheRegelAnwender);
    RegisterEintragsBefehl("TKategorieAutoItemCommand", &MacheKategorieAutoItemCommand);
}
