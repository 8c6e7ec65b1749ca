/*
 * Runs the editor of a saved view: it keeps the criteria and the condition rows, searches the
 * entries with them and shows the result in a grid. Controls report through DoEvent, whose
 * handlers store the new value and mark a search as needed; DoIdle then calls RunSearch once
 * typing has settled. RunSearch turns the criteria into a key range and picks one of two lists, a
 * plain one read in key order or a filtered and sorted one of ids. Row values live both in the
 * fields on screen and in fRows, so TakeTypedValues has to bring them together before fRows is
 * read. A private saved view, the matcher, tests entries and words the summary.
 */
#include "USichtView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "UButtons.h"
#include "UDisclosureIcon.h"
#include "UEditText.h"
#include "UBetragFelder.h"
#include "UZentavoDialogItems.h"
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UIDReferenceList.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragDropCommand.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "USearchDatePopup.h"
#include "USortList.h"
#include "UWindow.h"
#include "cf/MacRomanCase.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TSichtEditorView, TEntityViewWithNavigate)

namespace {

// The same length as the arrays the two helpers below write into; the two have to change together.
constexpr int16_t kSichtEntryImageLength = 1754;
// Offsets of the key fields in an entry record image.
constexpr size_t kSichtImageKind = 6;
constexpr size_t kSichtImageState = 8;
constexpr size_t kSichtImageAccount = 16;
constexpr size_t kSichtImageDate = 528;
constexpr size_t kSichtImageNegatedDate = 1482;
// The texts of the yes-no columns: item 2 is what column 144 shows for an
// entry outside every collective.
constexpr int16_t kSichtYesNoTexts = 2305;
constexpr int16_t kSichtOutsideCollectiveItem = 2;

// Copied bytewise because an offset need not be divisible by four, as 1482 is not. The offset plus
// four must stay within the image.
void SichtPut32(std::array<uint8_t, 1754>& image, size_t offset, int32_t value) {
    std::memcpy(image.data() + offset, &value, 4);
}

void SichtPut16(std::array<uint8_t, 1754>& image, size_t offset, int16_t value) {
    std::memcpy(image.data() + offset, &value, 2);
}

void CollectSichtID(TEntity* entity, void* context) { static_cast<std::vector<int32_t>*>(context)->push_back(entity->GetID()); }

// The view's sort as the sort dialog edits it, and back.
SortEntries SichtSortEntries(TSortInfoArray* array) {
    SortEntries entries;
    // Positions in a sort array begin at 1. A null array gives an empty result.
    for (int32_t i = 1; array && i <= array->GetSize(); ++i) {
        const TSortInfo info = array->GetAt(i);
        entries.push_back(MakeSortEntry(info.field, info.ascending != 0));
    }
    return entries;
}

// The new array belongs to the caller; SetSortArray takes it over.
TSortInfoArray* NewSichtSortArray(const SortEntries& entries) {
    auto* array = new TSortInfoArray();
    array->InitSortInfoArray();
    for (const uint32_t entry : entries) {
        const int16_t column = SortEntryKey(entry);
        array->Append(TSortInfo{static_cast<uint8_t>(IsSortEntryAscending(entry) ? 1 : 0),
                                KontoeintragSortValueKind(column), column});
    }
    return array;
}

// A null array equals an empty one. Only column and direction are compared, since the value kind
// follows from the column.
bool SameSichtSort(TSortInfoArray* a, TSortInfoArray* b) {
    const int32_t na = a ? a->GetSize() : 0;
    const int32_t nb = b ? b->GetSize() : 0;
    if (na != nb)
        return false;
    for (int32_t i = 1; i <= na; ++i) {
        const TSortInfo x = a->GetAt(i);
        const TSortInfo y = b->GetAt(i);
        if (x.field != y.field || (x.ascending != 0) != (y.ascending != 0))
            return false;
    }
    return true;
}

// The operator menu of a row field's type ('PMAP' of the same id).
int16_t SichtOperatorMenu(int16_t type) {
    switch (type) {
    case kSichtTypeNumber:
    case kSichtTypeAmount: return kSichtNumberOperatorMenu;
    case kSichtTypeDate: return kSichtDateOperatorMenu;
    case kSichtTypeCategory: return kSichtCategoryOperatorMenu;
    default: return kSichtTextOperatorMenu;
    }
}

// The row number of a row view 'EXTn' (0 for the header); -1 for another.
int16_t SichtRowNumber(TView* view) {
    if (!view)
        return -1;
    const uint32_t id = view->fIdentifier;
    if (id >= kSichtRowItem0 && id <= kSichtRowItem0 + kSichtMaxRows)
        return static_cast<int16_t>(id - kSichtRowItem0);
    return -1;
}

template <class T>
T* SichtItem(TView* in, uint32_t identifier) {
    // Null stands for a missing container, a missing item and an item of another class alike, so
    // callers need a single test.
    return in ? dynamic_cast<T*>(in->FindSubView(identifier)) : nullptr;
}

// The templates of a field type's operator popup and value field.
int16_t SichtOperatorTemplate(int16_t type) {
    switch (type) {
    case kSichtTypeNumber:
    case kSichtTypeAmount: return kSichtNumberOperatorTemplate;
    case kSichtTypeDate: return kSichtDateOperatorTemplate;
    case kSichtTypeCategory: return kSichtCategoryOperatorTemplate;
    default: return kSichtTextOperatorTemplate;
    }
}

// Numbers and amounts share their operators but not their value field, as an amount also carries a
// currency.
int16_t SichtValueTemplate(int16_t type) {
    switch (type) {
    case kSichtTypeNumber: return kSichtNumberValueTemplate;
    case kSichtTypeAmount: return kSichtAmountValueTemplate;
    case kSichtTypeDate: return kSichtDateValueTemplate;
    case kSichtTypeCategory: return kSichtCategoryValueTemplate;
    default: return kSichtTextValueTemplate;
    }
}

// A direct subview of the view with the identifier (the criteria area's
// own add button, not a row's).
TView* SichtDirectItem(TView* in, uint32_t identifier) {
    return in ? in->FirstSubViewThat([](TView* v, void* id) { return v->fIdentifier == *static_cast<uint32_t*>(id); },
                                     &identifier)
              : nullptr;
}


// A view counts as inside itself. A null view is inside nothing, so a target that is no view can
// be passed straight from a cast.
bool SichtInside(TView* view, TView* ancestor) {
    for (TView* v = view; v; v = v->fSuperView)
        if (v == ancestor)
            return true;
    return false;
}

} // namespace

// ---- life

void TSichtEditorView::InitCriteria() {
    // For the account -1 means any, while 0 is a value of its own, "no account". For kind, state
    // and date range 0 means any.
    fKonto = -1;
    fArt = 0;
    fDatumsbereich = 0;
    fStatus = 0;
    fDatei = kSichtOrders;
    fRowCount = 0;
    fAnyRow = false;
    fOptionsShown = true;
    fSearchNeeded = true;
    fRowCacheValid = false;
    fEventsEnabled = true;
    fIdleBusy = false;
    fVon = 0;
    fBis = 0;
    fRows = {};
    fSort = nullptr;
}

void TSichtEditorView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    // Set before the base class builds the view, so that calls into this class on the way find
    // defined values.
    InitCriteria();
    TEntityViewWithNavigate::InitFromResource(document, superview, record, length, position);
    fSearchNeeded = true;
}

void TSichtEditorView::InitSichtEditorView(TEvtHandler* document, TView* superview, VPoint location, VPoint size) {
    InitCriteria();
    InitEntityViewWithNavigate(document, superview, location, size, 0, 0, 0, 0, nullptr);
}

void TSichtEditorView::ReleaseResult() {
    // The grid only borrows the list, so it has to let go before the list is freed. A grid that
    // shows another list is left alone.
    if (auto* list = dynamic_cast<TEntityTextGridView*>(FindSubView(kSichtViewListItem));
        list && fResult && list->fEntityList == fResult)
        list->SetEntityList(nullptr, false);
    if (fResult) {
        fResult->Free();
        fResult = nullptr;
    }
}

void TSichtEditorView::Free() {
    // Discarded views no longer have a superview, so the base class would not reach them.
    FreeDiscarded();
    ClearRowCache();
    if (fSort) {
        fSort->Free();
        fSort = nullptr;
    }
    if (fMatcher) {
        // The matcher is an entity and is given back by its use count instead of being freed
        // directly.
        ReleaseEntity(fMatcher);
        fMatcher = nullptr;
    }
    // Needs the grid, which is found among the subviews, and so comes before the base class takes
    // the view apart.
    ReleaseResult();
    TEntityViewWithNavigate::Free();
}

int16_t TSichtEditorView::GetMenuID() {
    auto* sicht = dynamic_cast<TSicht*>(fEntity);
    return sicht && sicht->fStoredKind ? int16_t{6} : int16_t{-1};
}

TEditText* TSichtEditorView::FocusedField() {
    auto* field = dynamic_cast<TEditText*>(gTarget);
    return field && SichtInside(field, this) ? field : nullptr;
}

bool TSichtEditorView::DoIdle() {
    // A step that begins inside another one returns at once. The flag is also lowered when an
    // exception passes, or the editor would never search again.
    if (fIdleBusy)
        return false;
    fIdleBusy = true;
    bool result = false;
    try {
        result = TEntityViewWithNavigate::DoIdle();
        // By now the click that removed a row is over, so the views it discarded can go.
        FreeDiscarded();
        // A step in which a value changed is typing: the search waits for
        // a step without.
        const bool typed = TakeTypedValues();
        // Adds to a search that is already waiting instead of replacing the flag, or a quiet step
        // would forget it.
        fSearchNeeded = fSearchNeeded || typed;
        bool settled = false;
        TEditText* field = FocusedField();
        if (!typed) {
            settled = true;
            std::string shown;
            if (field)
                field->GetText(shown);
            // An empty value field holds no entry yet: nothing to refuse.
            if (field && !shown.empty()) {
                std::string message;
                const int32_t error = field->ValidateEntry(message);
                if (error != 0) {
                    // Reported once for what stands there; the search waits
                    // until it is mended.
                    if (shown != fReportedInvalid) {
                        // Noted before the report, so the next steps stay silent while the same
                        // text stands there.
                        fReportedInvalid = shown;
                        field->ReportInvalidEntry(error, message);
                    }
                    settled = false;
                } else {
                    // Forgetting the last report lets the same wrong text be reported again if it
                    // comes back after a correct one.
                    fReportedInvalid.clear();
                    field->WillResignTarget();
                }
            }
        }
        // If 1 and then 12 is seen in two successive steps, neither searches; the first step that
        // finds 12 unchanged runs the one search.
        if (fSearchNeeded && settled) {
            RunSearch();
            // Idling goes on while a text field has the focus.
            if (GetWindow()) {
                // A stopped scan has asked for another search, so the idle steps must not end in
                // that case even without a focused field.
                if (FocusedField())
                    SetIdleFrequency(kSichtIdleTicks, kIdleAlways);
                else if (!fSearchNeeded)
                    SetIdleFrequency(INT32_MAX, kNoIdle);
            }
        }
    } catch (...) {
        fIdleBusy = false;
        throw;
    }
    fIdleBusy = false;
    return result;
}

void TSichtEditorView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TEntityViewWithNavigate::EntityChanged(event, entity, typeCode, id);
    if (typeCode != kSichtType || !fEntity || fEntity->GetID() != id)
        return;
    // A change made by this editor comes with the editor's own view.
    const bool fromHere = entity == fEntity;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (event == kEntityUpdated || event == kEntityInserted) {
        // A change made elsewhere is read in from the database; one made here is already in the
        // view, and reading could only repeat it.
        if (!fromHere)
            fEntity->Read(0);
        if (window) {
            std::string title;
            fEntity->GetDisplayName(title);
            window->SetTitle(title);
        }
    } else if (event == kEntityDeleted && !fromHere && window) {
        // Only a deletion from elsewhere closes the window here.
        window->Close();
    }
}

// ---- criteria

void TSichtEditorView::ScheduleSearch() {
    // Without a window no idle step is asked for; the flag then waits until RunSearch is called.
    fSearchNeeded = true;
    // In a window the search runs from the idle steps, which also see the
    // typing in the value fields settle.
    if (GetWindow())
        SetIdleFrequency(kSichtIdleTicks, kIdleAlways);
}

// Like the setters after it, does nothing for the value already set, so choosing the same popup
// item again does not search again.
void TSichtEditorView::SetState(int32_t state) {
    if (state != fStatus) {
        fStatus = state;
        ScheduleSearch();
    }
}

void TSichtEditorView::SetKind(int32_t kind) {
    if (kind != fArt) {
        fArt = kind;
        ScheduleSearch();
    }
}

void TSichtEditorView::SetAccount(int32_t account) {
    if (account != fKonto) {
        fKonto = account;
        ScheduleSearch();
    }
}

void TSichtEditorView::SetBookedPending(int32_t value) {
    if (value != fDatei) {
        fDatei = value;
        ScheduleSearch();
    }
}

void TSichtEditorView::SetAnyRowMode(bool anyRow) {
    if (anyRow != fAnyRow) {
        fAnyRow = anyRow;
        ScheduleSearch();
    }
}

void TSichtEditorView::SetCriteriaValues(int32_t account, int32_t kind, bool, bool anyRow, DMYLong to, DMYLong from,
                                         int32_t bookedPending, int32_t state, int32_t dateRange) {
    // An account that is gone is searched as "no account".
    if (account != 0 && account != -1) {
        // The lookup only tells whether the account exists, so its use is given back at once. The
        // values 0 and -1 name no account and are not looked up.
        TEigenkonto* konto = GetEigenkontoByID(account);
        if (!konto)
            account = 0;
        ReleaseEntity(konto);
    }
    fKonto = account;
    fArt = kind;
    fAnyRow = anyRow;
    fBis = to;
    fVon = from;
    fDatei = bookedPending;
    fStatus = state;
    fDatumsbereich = dateRange;
    // Needs the fields set, and may change the dates: the date popup answers with the range it
    // made of them.
    ShowCriteria();
    ScheduleSearch();
}

// The later date comes before the earlier one. Both have the same type, so swapping them would
// compile and leave a range that holds nothing.
void TSichtEditorView::SetCriteria(int32_t account, int32_t kind, bool anyRow, DMYLong to, DMYLong from,
                                   int32_t file, int32_t state, int32_t dateRange) {
    SetCriteriaValues(account, kind, false, anyRow, to, from, file, state, dateRange);
}

SichtRow TSichtEditorView::GetRow(int16_t row) {
    // What stands in the fields may not have reached fRows yet. A number outside the rows gives a
    // default row.
    TakeTypedValues();
    if (row < 1 || row > fRowCount)
        return SichtRow{};
    return fRows[static_cast<size_t>(row - 1)];
}

void TSichtEditorView::SetRow(const SichtRow& row, int16_t n) {
    // Only replaces a row that exists; AddRow makes a new one.
    if (n < 1 || n > fRowCount)
        return;
    fRows[static_cast<size_t>(n - 1)] = row;
    fRowCacheValid = false;
    ShowRows();
    ScheduleSearch();
}

void TSichtEditorView::DiscardView(TView* view) {
    if (!view)
        return;
    // The focus leaves with it; the view itself is freed later, as the
    // button that removes its row is still handling its click.
    if (SichtInside(dynamic_cast<TView*>(gTarget), view))
        SetTargetHandler(this);
    view->Show(false, false);
    // Out of the tree, it no longer answers to its identifier, so a new control with the same
    // identifier can take its place at once.
    if (view->fSuperView)
        view->fSuperView->RemoveSubView(view);
    fDiscarded.push_back(view);
}

void TSichtEditorView::FreeDiscarded() {
    std::vector<TView*> views;
    // Swapped out first: a view discarded while these are freed goes into the fresh list and does
    // not disturb the loop.
    views.swap(fDiscarded);
    for (TView* view : views)
        view->Free();
}

TView* TSichtEditorView::RowView(int16_t n) {
    // Row 0 is the header. Other numbers out of range must not be turned into identifiers, which
    // could belong to something else.
    return n >= 0 && n <= kSichtMaxRows ? FindSubView(kSichtRowItem0 + static_cast<uint32_t>(n)) : nullptr;
}

void TSichtEditorView::MakeRowControls(TView* rowView, int16_t type) {
    // The old controls go first, as the new ones bear the same identifiers and a search could
    // otherwise find the old.
    DiscardView(rowView->FindSubView(kSichtOperItem));
    DiscardView(rowView->FindSubView(kSichtDataItem));
    // The amount field's currency label goes with it.
    DiscardView(rowView->FindSubView(0x6C455552)); // 'lEUR'
    FailNil(CreateViewsFromResource(fDocument, rowView, SichtOperatorTemplate(type), VPoint{}));
    FailNil(CreateViewsFromResource(fDocument, rowView, SichtValueTemplate(type), VPoint{}));
    // The new field starts empty (an amount field in EUR without amount).
    if (auto* amount = SichtItem<TBetragNumberText>(rowView, kSichtDataItem)) {
        // Made from a template, the field has no number format of its own.
        if (!amount->fFormatter)
            amount->SetPattern("#,###,###,##0.00");
        amount->SetCurrency(kWaehrungEUR, false);
    }
    if (auto* value = SichtItem<TStaticText>(rowView, kSichtDataItem))
        value->SetText("", false);
}

// Inserting adds a row after the index, so 0 puts it first and the row count puts it last; -1
// makes just the header. Deleting removes the row at the index, and 0 removes a header that stands
// without rows. An index that does not fit answers false and changes no row.
bool TSichtEditorView::InsertOrDeleteRow(int16_t index, bool insert, bool takeFocus) {
    // What was typed moves with its row.
    TakeTypedValues();
    TView* area = FindSubView(kSichtOptsItem);
    TView* header = RowView(0);
    int32_t moved = 0;
    if (insert) {
        // The -1 case is refused once there are rows or a header, so the header is never made
        // twice.
        if (fRowCount >= kSichtMaxRows || index < -1 || index > fRowCount || (index == -1 && (fRowCount > 0 || header)))
            return false;
        if (area && !header) {
            header = CreateViewsFromResource(fDocument, area, kSichtHeaderTemplate, VPoint{});
            FailNil(header);
            header->fIdentifier = kSichtRowItem0;
            // The header takes over while it exists, so the area's own add button is hidden until
            // the last row goes.
            if (TView* own = SichtDirectItem(area, kSichtPlusItem))
                own->Show(false, true);
            GiveCriteriaRoom(header->fSize.v, false);
            moved += header->fSize.v;
        }
        if (index == -1) {
            UpdatePlusButtons();
            return true;
        }
        if (area) {
            // The new row begins under the last view found up to the index. With a header 20 high
            // at 0 and rows 24 high, a row inserted after row 1 starts at 20 + 24 = 44.
            int32_t top = header ? header->fLocation.v + header->fSize.v : 0;
            for (int16_t n = 1; n <= index; ++n)
                if (TView* before = RowView(n))
                    top = before->fLocation.v + before->fSize.v;
            TView* row = CreateViewsFromResource(fDocument, area, kSichtRowTemplate, VPoint{top, 0});
            FailNil(row);
            // The rows after it move down and take the next number.
            for (int16_t n = fRowCount; n > index; --n)
                if (TView* after = RowView(n)) {
                    after->MoveTo(after->fLocation.h, after->fLocation.v + row->fSize.v, true);
                    after->fIdentifier = kSichtRowItem0 + static_cast<uint32_t>(n + 1);
                }
            row->fIdentifier = kSichtRowItem0 + static_cast<uint32_t>(index + 1);
            auto* feld = SichtItem<TMapPopup>(row, kSichtFeldItem);
            // A row template without a field popup gets the controls for the field of a default
            // row.
            MakeRowControls(row, SichtFieldTypeOf(feld ? feld->GetCurrentValue() : SichtRow{}.field));
            GiveCriteriaRoom(row->fSize.v, false);
            moved += row->fSize.v;
        }
        // The last row moves first, or it would be overwritten. The limit checked at the start
        // leaves the slot after it free.
        for (int16_t n = fRowCount; n > index; --n)
            fRows[static_cast<size_t>(n)] = fRows[static_cast<size_t>(n - 1)];
        SichtRow made;
        // The stored row takes what its fresh popups show, so that record and screen agree from
        // the start. Its value stays empty.
        if (TView* row = RowView(static_cast<int16_t>(index + 1))) {
            if (auto* feld = SichtItem<TMapPopup>(row, kSichtFeldItem))
                made.field = feld->GetCurrentValue();
            if (auto* oper = SichtItem<TMapPopup>(row, kSichtOperItem))
                made.op = oper->GetCurrentValue();
        }
        fRows[static_cast<size_t>(index)] = made;
        ++fRowCount;
        if (takeFocus)
            if (auto* value = SichtItem<TView>(RowView(static_cast<int16_t>(index + 1)), kSichtDataItem))
                value->BecomeTarget();
    } else {
        // With no rows left, index 0 may still name the header; a removal with rows present needs
        // a real row number.
        const bool headerAlone = index == 0 && fRowCount == 0;
        if (!headerAlone && (index < 1 || index > fRowCount))
            return false;
        if (!headerAlone) {
            if (TView* row = RowView(index)) {
                const int32_t height = row->fSize.v;
                DiscardView(row);
                // Counts up here, the reverse of inserting: deleting row 2 frees its number for
                // row 3, whose number is then free for row 4.
                for (int16_t n = static_cast<int16_t>(index + 1); n <= fRowCount; ++n)
                    if (TView* after = RowView(n)) {
                        after->MoveTo(after->fLocation.h, after->fLocation.v - height, true);
                        after->fIdentifier = kSichtRowItem0 + static_cast<uint32_t>(n - 1);
                    }
                GiveCriteriaRoom(-height, false);
                moved += height;
            }
            for (int16_t n = index; n < fRowCount; ++n)
                fRows[static_cast<size_t>(n - 1)] = fRows[static_cast<size_t>(n)];
            // After the shift the last slot still holds a copy of the row before it, so it is
            // cleared.
            fRows[static_cast<size_t>(fRowCount - 1)] = SichtRow{};
            --fRowCount;
        }
        // Without rows the header goes, and the area's own button is back.
        if (fRowCount == 0 && header) {
            const int32_t height = header->fSize.v;
            DiscardView(header);
            if (TView* own = SichtDirectItem(area, kSichtPlusItem))
                own->Show(true, true);
            GiveCriteriaRoom(-height, false);
            moved += height;
        }
    }
    fRowCacheValid = false;
    ScheduleSearch();
    UpdatePlusButtons();
    // Only tells whether something moved; the amount itself has no further use.
    if (moved != 0)
        if (TView* window = GetWindow())
            window->Invalidate();
    return true;
}

void TSichtEditorView::ResizeOwnWindow(int32_t delta) {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // An editor that lies inside another view must not change the window, which is shared with
    // other content.
    if (!window || fSuperView != window)
        return;
    window->Resize(window->fSize.h, window->fSize.v + delta, true);
    Resize(fSize.h, fSize.v + delta, true);
    // The window's buttons keep their place at its bottom.
    EachSubView(
        [](TView* v, void* data) {
            if (dynamic_cast<TButton*>(v))
                v->MoveTo(v->fLocation.h, v->fLocation.v + *static_cast<int32_t*>(data), true);
        },
        &delta);
}

// Makes room of the given height for the criteria, or takes it back when negative. Rows resize the
// area and prefer the result list as the source of space; folding passes byWindow, leaves the
// area's own size alone and prefers the window.
void TSichtEditorView::GiveCriteriaRoom(int32_t delta, bool byWindow) {
    if (delta == 0)
        return;
    TView* area = FindSubView(kSichtOptsItem);
    // Done even while the area is folded away, so that it has the right height when it is shown
    // again.
    if (area && !byWindow)
        area->Resize(area->fSize.h, area->fSize.v + delta, true);
    // A collapsed area takes its rows out of sight: nothing below moves.
    if (!byWindow && !fOptionsShown)
        return;
    TView* down = FindSubView(kSichtDownItem);
    TView* results = FindSubView(kSichtAlstItem);
    if (down)
        down->MoveTo(down->fLocation.h, down->fLocation.v + delta, true);
    const bool ownWindow = dynamic_cast<TWindow*>(GetWindow()) && fSuperView == GetWindow();
    bool windowGives = false;
    // For rows the window grows only when there is no result area or it is already below its
    // minimum height. It shrinks only if it grew for rows before.
    if (delta > 0)
        windowGives = ownWindow && (byWindow || !results || results->fSize.v < kSichtMinimumResultHeight);
    else
        windowGives = ownWindow && (byWindow || fWindowGrowth > 0);
    if (windowGives) {
        // The window grows by what is missing, and shrinks back at most by
        // what it grew for rows.
        const int32_t change = delta > 0 || byWindow ? delta : -std::min(-delta, fWindowGrowth);
        // If the window grew by 30 for rows and 50 are given back, it shrinks by 30; the remaining
        // 20 go to the result area below.
        ResizeOwnWindow(change);
        if (!byWindow)
            fWindowGrowth += change;
        delta -= change;
    }
    if (delta != 0) {
        // Whatever the window did not take changes the height below in the opposite direction: a
        // positive rest shortens the results, a negative one lengthens them.
        if (down)
            down->Resize(down->fSize.h, down->fSize.v - delta, true);
        if (results)
            results->Resize(results->fSize.h, results->fSize.v - delta, true);
    }
}

void TSichtEditorView::RemoveAllRows() {
    // From the end, so that no row has to move. Removing the last one takes the header along as
    // well.
    while (fRowCount > 0)
        InsertOrDeleteRow(fRowCount, false);
    // Still there only if the header had been made without rows.
    if (RowView(0))
        InsertOrDeleteRow(0, false);
    fRows = {};
    fRowCacheValid = false;
    ScheduleSearch();
}

void TSichtEditorView::AddRow(const SichtRow& row) {
    // With the rows full, nothing is added. Otherwise the new row, made with popup defaults, is
    // overwritten and ShowRows brings its controls in line.
    if (InsertOrDeleteRow(fRowCount, true)) {
        fRows[static_cast<size_t>(fRowCount - 1)] = row;
        ShowRows();
    }
}

void TSichtEditorView::UpdatePlusButtons() {
    const bool room = fRowCount < kSichtMaxRows;
    if (TView* own = SichtDirectItem(FindSubView(kSichtOptsItem), kSichtPlusItem))
        own->SetViewEnabled(room, true);
    // Starts at 0 to include the header, and runs after each change because the limit may have
    // been reached or left.
    for (int16_t n = 0; n <= fRowCount; ++n)
        if (auto* plus = SichtItem<TView>(RowView(n), kSichtPlusItem))
            plus->SetViewEnabled(room, true);
}

void TSichtEditorView::FocusLastValue() {
    if (auto* value = SichtItem<TView>(RowView(fRowCount), kSichtDataItem); value && value->WantsToBeTarget())
        value->BecomeTarget();
}

void TSichtEditorView::ToggleOptions(bool redraw) {
    TView* area = FindSubView(kSichtOptsItem);
    TView* collapsed = FindSubView(kSichtOpt1Item);
    if (area && collapsed) {
        // Folding exchanges one view for the other, so what lies below moves by the difference:
        // with 120 against 20, everything moves up by 100.
        const int32_t difference = area->fSize.v - collapsed->fSize.v;
        if (fOptionsShown) {
            std::string summary;
            GetSummary(summary);
            if (auto* text = SichtItem<TStaticText>(collapsed, kSichtTdisItem))
                text->SetText(summary, false);
            area->Show(false, redraw);
            collapsed->Show(true, redraw);
            GiveCriteriaRoom(-difference, true);
        } else {
            collapsed->Show(false, redraw);
            area->Show(true, redraw);
            GiveCriteriaRoom(difference, true);
        }
    }
    // Turned only now, because the branch above needs the old state. The room is changed with
    // byWindow set and does not look at this flag.
    fOptionsShown = !fOptionsShown;
    if (auto* expn = SichtItem<TDisclosureIcon>(this, kSichtExpnItem); expn && expn->fOpen != fOptionsShown)
        expn->SetOpen(fOptionsShown);
}

void TSichtEditorView::SetOptionsShown(bool shown) {
    // Set first, so that ToggleOptions finds the icon in its final state and does not switch it a
    // second time.
    if (auto* expn = SichtItem<TDisclosureIcon>(this, kSichtExpnItem))
        expn->SetOpen(shown);
    if (shown != fOptionsShown) {
        ToggleOptions(true);
        return;
    }
    // Already folded, but the criteria may have changed since, so the summary is written anew.
    if (!shown) {
        std::string summary;
        GetSummary(summary);
        if (auto* text = SichtItem<TStaticText>(this, kSichtTdisItem))
            text->SetText(summary, true);
    }
}

void TSichtEditorView::GetSummary(std::string& text) {
    TakeTypedValues();
    // The summary has the saved view's shape, read from the controls.
    TSicht* summary = Matcher();
    summary->fDatei = fDatei;
    summary->fKonto = fKonto;
    summary->fArt = fArt;
    summary->fStatus = fStatus;
    summary->fDatumsbereich = fDatumsbereich;
    summary->fVonDatum = fVon;
    summary->fBisDatum = fBis;
    summary->fAnyRow = fAnyRow;
    summary->fRows = fRows;
    summary->fRowCount = fRowCount;
    summary->GetCriteriaSummary(text);
    // The matcher also serves the entry test, so its rows are copied again before the next one.
    fRowCacheValid = false;
}

// ---- the controls

void TSichtEditorView::DoEvent(TMAObject* source, int16_t eventNumber) {
    fEventsEnabled = false;
    try {
        TEntityViewWithNavigate::DoEvent(source, eventNumber);
    } catch (...) {
        // Lowered only for the base class's part, and raised again if that fails, or the flag
        // would stay down.
        fEventsEnabled = true;
        throw;
    }
    fEventsEnabled = true;
    auto* item = dynamic_cast<TView*>(source);
    if (!item)
        return;
    const uint32_t id = item->fIdentifier;
    if (eventNumber == kPopupEvent) {
        auto* popup = dynamic_cast<TPopup*>(item);
        auto* mapped = dynamic_cast<TMapPopup*>(item);
        if (id == kSichtKontoItem) {
            if (auto* konto = dynamic_cast<TEigenkontoPopup*>(item))
                SetAccount(konto->GetAccountID());
        } else if (id == kSichtArtItem && mapped) {
            SetKind(mapped->GetCurrentValue());
        } else if (id == kSichtFormItem && mapped) {
            SetState(mapped->GetCurrentValue());
        } else if (id == kSichtAusfItem && popup) {
            SetBookedPending(popup->GetCurrentItem());
        } else if (id == kSichtAndoItem && popup) {
            // Item 2 stands for "any row", item 1 for "every row", the same pairing ShowCriteria
            // uses.
            SetAnyRowMode(popup->GetCurrentItem() == 2);
        } else if ((id == kSichtFeldItem || id == kSichtOperItem) && mapped) {
            // The popups have the same identifiers in each row; the view around them tells which
            // row is meant. Below 1 there is no stored row to change.
            const int16_t row = SichtRowNumber(item->fSuperView);
            if (row >= 1) {
                if (id == kSichtFeldItem)
                    FieldChanged(row, mapped->GetCurrentValue());
                else
                    OperatorChanged(row, mapped->GetCurrentValue());
            }
        }
    } else if (eventNumber == kButtonEvent && (id == kSichtPlusItem || id == kSichtMinsItem)) {
        // The area's own button adds the first row; a row's buttons add a
        // row after it or remove it.
        const int16_t row = std::max<int16_t>(SichtRowNumber(item->fSuperView), 0);
        InsertOrDeleteRow(row, id == kSichtPlusItem, true);
    } else if (eventNumber == kDisclosureEvent && id == kSichtExpnItem) {
        ToggleOptions(true);
    } else if (eventNumber == kSearchDateRangeChanged && id == kSichtZeitItem) {
        TakeDateRange();
    } else if (eventNumber == kEventBecameTarget && GetWindow() && SichtInside(item, this)) {
        // Typing in a text field is watched every half second; elsewhere
        // the idle steps end once nothing waits to be searched.
        if (dynamic_cast<TEditText*>(item))
            SetIdleFrequency(kSichtIdleTicks, kIdleAlways);
        else if (!fSearchNeeded)
            SetIdleFrequency(INT32_MAX, kNoIdle);
    }
}

void TSichtEditorView::FieldChanged(int16_t row, int16_t field) {
    if (row < 1 || row > fRowCount)
        return;
    SichtRow& stored = fRows[static_cast<size_t>(row - 1)];
    if (stored.field == field)
        return;
    // Reads the value field while it still belongs to the old field type; later it may have been
    // replaced. The reference stays valid, as the rows are changed in place.
    TakeTypedValues();
    const int16_t oldType = SichtFieldTypeOf(stored.field);
    const int16_t newType = SichtFieldTypeOf(field);
    stored.field = field;
    // Between fields of the same type the operator and the value still make sense and stay.
    if (oldType != newType) {
        // Another type compares otherwise: its own operators and value
        // field, the first operator, no value.
        if (TView* rowView = RowView(row)) {
            TView* old = rowView->FindSubView(kSichtDataItem);
            // Remembered beforehand, because discarding the old value field takes the focus away
            // from it.
            const bool focused = old && SichtInside(dynamic_cast<TView*>(gTarget), old);
            MakeRowControls(rowView, newType);
            auto* oper = SichtItem<TMapPopup>(rowView, kSichtOperItem);
            stored.op = oper ? oper->GetCurrentValue() : LookupPMapFirst(1, SichtOperatorMenu(newType));
            if (focused)
                if (TView* value = rowView->FindSubView(kSichtDataItem))
                    value->BecomeTarget();
            rowView->Invalidate();
        } else {
            stored.op = LookupPMapFirst(1, SichtOperatorMenu(newType));
        }
        // Cleared last, as a text written for the old type would be read wrongly under the new
        // one.
        stored.value.clear();
    }
    fRowCacheValid = false;
    ScheduleSearch();
}

void TSichtEditorView::OperatorChanged(int16_t row, int16_t op) {
    if (row < 1 || row > fRowCount || fRows[static_cast<size_t>(row - 1)].op == op)
        return;
    fRows[static_cast<size_t>(row - 1)].op = op;
    fRowCacheValid = false;
    ScheduleSearch();
}

void TSichtEditorView::TakeDateRange() {
    auto* zeit = SichtItem<TSearchDatePopup>(this, kSichtZeitItem);
    if (!zeit)
        return;
    fDatumsbereich = zeit->fCode;
    // The popup decides the dates for its code, so they are read back instead of being computed
    // here.
    zeit->GetRange(fVon, fBis);
    ScheduleSearch();
}

std::string TSichtEditorView::RowValueText(TView* rowView, const SichtRow& stored) {
    auto* value = SichtItem<TStaticText>(rowView, kSichtDataItem);
    if (!value)
        return stored.value;
    std::string text;
    value->GetText(text);
    if (auto* amount = dynamic_cast<TBetragNumberText*>(value)) {
        // Returned without a currency in front, so that an empty amount field counts as an empty
        // value.
        if (text.empty())
            return text;
        // An amount with its currency in front; a stored value that reads
        // as the same amount stays as it was written.
        const WaehrungCode currency = amount->GetCurrency();
        double cents = 0, storedCents = 0;
        bool known = false;
        WaehrungCode storedCurrency = kWaehrungEUR;
        WaehrungCode typedCurrency = currency;
        bool typedKnown = false;
        // Both texts are read as cents and compared rounded. A stored value of 500 cents stays as
        // written while the field shows 500 cents in the same currency; otherwise a mere
        // difference in format would count as typing and start a search. A stored value without a
        // currency counts as EUR.
        if (ParseBetragWithWaehrung(stored.value, storedCents, known, storedCurrency) &&
            ParseBetragWithWaehrung(text, cents, typedKnown, typedCurrency) &&
            (known ? storedCurrency : kWaehrungEUR) == currency && std::llround(storedCents) == std::llround(cents))
            return stored.value;
        text = WaehrungCodeToText(currency) + " " + text;
    }
    // Cut the same way at each reading, so an overlong text equals its stored form the next time
    // and does not look newly typed.
    if (text.size() > static_cast<size_t>(kSichtValueLength))
        text.resize(kSichtValueLength);
    return text;
}

void TSichtEditorView::ShowRowValue(TView* rowView, const std::string& value) {
    auto* field = SichtItem<TStaticText>(rowView, kSichtDataItem);
    if (!field)
        return;
    if (auto* amount = dynamic_cast<TBetragNumberText*>(field)) {
        double cents = 0;
        bool known = false;
        WaehrungCode currency = kWaehrungEUR;
        // A value that is empty or cannot be read as an amount goes on to be shown as plain text
        // below.
        if (!value.empty() && ParseBetragWithWaehrung(value, cents, known, currency)) {
            amount->SetValue(known ? currency : kWaehrungEUR, true, cents);
            return;
        }
    }
    std::string shown;
    field->GetText(shown);
    // A field that already shows the value is left untouched.
    if (shown != value)
        field->SetText(value, true);
}

// Answers whether a value differed from its stored one, which DoIdle takes as a sign of typing. A
// row without a view keeps its stored value.
bool TSichtEditorView::TakeTypedValues() {
    bool typed = false;
    for (int16_t n = 1; n <= fRowCount; ++n) {
        TView* rowView = RowView(n);
        if (!rowView)
            continue;
        SichtRow& row = fRows[static_cast<size_t>(n - 1)];
        const std::string text = RowValueText(rowView, row);
        if (text != row.value) {
            row.value = text;
            typed = true;
        }
    }
    // The matcher's copy of the rows is out of date only if something was taken over.
    if (typed)
        fRowCacheValid = false;
    return typed;
}

void TSichtEditorView::ShowCriteria() {
    if (auto* konto = SichtItem<TEigenkontoPopup>(this, kSichtKontoItem))
        konto->SetAccountID(fKonto, true);
    if (auto* art = SichtItem<TMapPopup>(this, kSichtArtItem))
        art->SetCurrentValue(static_cast<int16_t>(fArt), true);
    if (auto* form = SichtItem<TMapPopup>(this, kSichtFormItem))
        form->SetCurrentValue(static_cast<int16_t>(fStatus), true);
    if (auto* ausf = SichtItem<TPopup>(this, kSichtAusfItem))
        ausf->SetCurrentItem(static_cast<int16_t>(fDatei == kSichtAccountBook ? 2 : 1), true);
    if (auto* ando = SichtItem<TPopup>(this, kSichtAndoItem))
        ando->SetCurrentItem(static_cast<int16_t>(fAnyRow ? 2 : 1), true);
    if (auto* zeit = SichtItem<TSearchDatePopup>(this, kSichtZeitItem)) {
        // A code that does not fit 16 bits becomes 0 instead of being cut to some other valid
        // code; BuildKeyRange does the same.
        const int16_t code = fDatumsbereich >= INT16_MIN && fDatumsbereich <= INT16_MAX
                                 ? static_cast<int16_t>(fDatumsbereich)
                                 : int16_t{0};
        // The later date is passed first here, while GetRange below takes the earlier one first.
        zeit->SetRange(code, true, Today(), fBis, fVon);
        zeit->GetRange(fVon, fBis);
    }
}

void TSichtEditorView::ShowRows() {
    for (int16_t n = 1; n <= fRowCount; ++n) {
        TView* rowView = RowView(n);
        if (!rowView)
            continue;
        const SichtRow row = fRows[static_cast<size_t>(n - 1)];
        if (auto* feld = SichtItem<TMapPopup>(rowView, kSichtFeldItem))
            feld->SetCurrentValue(row.field, true);
        // The row's controls follow its field's type.
        const int16_t type = SichtFieldTypeOf(row.field);
        auto* oper = SichtItem<TMapPopup>(rowView, kSichtOperItem);
        if (!oper || oper->fMenuId != SichtOperatorMenu(type)) {
            MakeRowControls(rowView, type);
            oper = SichtItem<TMapPopup>(rowView, kSichtOperItem);
        }
        // Set only after the controls may have been made anew, since fresh ones start without the
        // row's operator and value.
        if (oper)
            oper->SetCurrentValue(row.op, true);
        ShowRowValue(rowView, row.value);
    }
    UpdatePlusButtons();
}

int16_t TSichtEditorView::GetSortColumn(bool& descending) {
    int16_t column = kSichtDateColumn;
    bool ascending = true;
    GetSortInfo(column, ascending);
    // Callers of this method ask for "descending", whereas GetSortInfo answers with "ascending".
    descending = !ascending;
    return column;
}

bool TSichtEditorView::IsDismissing() { return false; }

TWindow* TSichtEditorView::GetEditorWindow() { return dynamic_cast<TWindow*>(GetWindow()); }

void TSichtEditorView::ResetEntryList() {
    // The grid stays without entries until the next search builds a new list.
    ReleaseResult();
    ScheduleSearch();
}

// ---- sort

void TSichtEditorView::GetSortInfo(int16_t& column, bool& ascending) {
    // No sort means by date, earliest first. With several sort columns the first one speaks for
    // the whole.
    if (!fSort || fSort->GetSize() == 0) {
        column = kSichtDateColumn;
        ascending = true;
        return;
    }
    const TSortInfo first = fSort->GetAt(1);
    column = first.field;
    ascending = first.ascending != 0;
}

void TSichtEditorView::SetSortColumn(int16_t column, bool ascending) {
    auto* array = new TSortInfoArray();
    array->InitSortInfoArray();
    array->Append(TSortInfo{static_cast<uint8_t>(ascending ? 1 : 0), KontoeintragSortValueKind(column), column});
    // Entries with equal values in the column are put in order by date, in the same direction. For
    // the date column itself a second entry would add nothing.
    if (column != kSichtDateColumn)
        array->Append(TSortInfo{static_cast<uint8_t>(ascending ? 1 : 0), KontoeintragSortValueKind(kSichtDateColumn),
                                kSichtDateColumn});
    SetSortArray(array);
}

// Takes over the array. One equal to the current sort is freed and starts no search, unless it is
// the very object already held. Null is allowed and brings back the sort by date.
void TSichtEditorView::SetSortArray(TSortInfoArray* array) {
    if (SameSichtSort(array, fSort)) {
        if (array && array != fSort)
            array->Free();
        return;
    }
    if (fSort)
        fSort->Free();
    fSort = array;
    ScheduleSearch();
}

void TSichtEditorView::ShowSortInList(bool redraw) {
    auto* list = dynamic_cast<TMultiColumnTextListView*>(FindSubView(kSichtViewListItem));
    if (!list)
        return;
    int16_t column = kSichtDateColumn;
    bool ascending = true;
    GetSortInfo(column, ascending);
    list->SetSortColumn(column, ascending, redraw);
}

void TSichtEditorView::SortColumnClicked(int16_t column) {
    int16_t current = kSichtDateColumn;
    bool ascending = true;
    GetSortInfo(current, ascending);
    auto* ids = dynamic_cast<TSubRangeIDKontoeintragKartei*>(fResult);
    if (column == current && ids) {
        // The list holds its rows sorted: turning them round is all it takes.
        ids->Reverse(true);
        // Stored directly and not through SetSortArray, which would start a search for an order
        // the list already has. The copy is needed because the list keeps its own sort and frees
        // it separately.
        if (ids->fSortInfo) {
            if (fSort)
                fSort->Free();
            fSort = ids->fSortInfo->Clone();
        }
        return;
    }
    // The current column of a list read in key order turns round too: a
    // second click brings back the direction the first one left.
    SetSortColumn(column, column == current ? !ascending : true);
}

bool TSichtEditorView::CanEditSort() {
    auto* list = dynamic_cast<TEntityTextGridView*>(FindSubView(kSichtViewListItem));
    // Without a list in the grid there is nothing to sort, so the menu command stays off.
    return list && list->fEntityList;
}

void TSichtEditorView::EditSort() {
    auto* list = dynamic_cast<TEntityTextGridView*>(FindSubView(kSichtViewListItem));
    const SortEntries current = SichtSortEntries(fSort);
    const std::optional<SortEntries> chosen =
        RunSortDialog(list, list ? list->GetColumnOrder() : std::vector<int16_t>{}, fSort ? &current : nullptr);
    // No answer means the dialog was left without a choice, and the sort stays. The new array
    // passes to SetSortArray.
    if (chosen)
        SetSortArray(NewSichtSortArray(*chosen));
}

void TSichtEditorView::CategoriesChanged() {
    // Only rows that test a category can be affected; without one the result stays as it is.
    for (int16_t n = 0; n < fRowCount; ++n)
        if (SichtFieldTypeOf(fRows[static_cast<size_t>(n)].field) == kSichtTypeCategory) {
            ScheduleSearch();
            return;
        }
}

TCommand* TSichtEditorView::DoMenuCommand(int16_t command) {
    if (command == kSichtSortCommand) {
        EditSort();
        // Taken; the dialog's answer is in place already.
        return gNoChangesCommand;
    }
    return TEntityViewWithNavigate::DoMenuCommand(command);
}

void TSichtEditorView::DoSetupMenus() {
    TEntityViewWithNavigate::DoSetupMenus();
    EnableCommand(kSichtSortCommand, CanEditSort());
}

// ---- the choice of the key

uint8_t TSichtEditorView::CriteriaFlags() {
    // Gathers which criteria are restricted, so that the key can begin with them. The account 0
    // counts as a restriction, only -1 does not.
    uint8_t flags = 0;
    if (fKonto != -1)
        flags |= kSichtFlagAccount;
    if (fArt != 0)
        flags |= kSichtFlagKind;
    if (fStatus != 0)
        flags |= kSichtFlagState;
    if (fDatumsbereich != 0)
        flags |= kSichtFlagDate;
    int16_t column = 0;
    bool ascending = true;
    GetSortInfo(column, ascending);
    // The direction matters only when the date is the first sort column.
    if (column == kSichtDateColumn && !ascending)
        flags |= kSichtFlagDateDown;
    return flags;
}

// Tells whether the sort columns follow the order an index can give: account, kind, state, date,
// with gaps allowed. Columns 4, 1 and date, all ascending, collect three flags; column 1 after
// column 2 answers that no key fits. Without a sort the result is 0.
uint8_t TSichtEditorView::SortFlags() {
    const int32_t count = fSort ? fSort->GetSize() : 0;
    uint8_t flags = 0;
    bool dateDown = false;
    for (int32_t i = 1; i <= count; ++i) {
        const TSortInfo info = fSort->GetAt(i);
        const bool ascending = info.ascending != 0;
        // An accepted column continues with the next loop step. Leaving the switch means the
        // column does not fit, and the return after it ends the whole test.
        switch (info.field) {
        case 1:
            if (i < 3 && ascending && !(flags & (kSichtFlagKind | kSichtFlagState | kSichtFlagDate))) {
                flags |= kSichtFlagKind;
                continue;
            }
            break;
        case 2:
            if (i <= 3 && ascending && !(flags & (kSichtFlagState | kSichtFlagDate))) {
                flags |= kSichtFlagState;
                continue;
            }
            break;
        case 4:
            if (i == 1 && ascending) {
                flags |= kSichtFlagAccount;
                continue;
            }
            break;
        case kSichtDateColumn:
            // Downwards is possible only without kind or state before the date. Column 1 followed
            // by the date descending therefore fits no key.
            if (i < 5 && (ascending || !(flags & (kSichtFlagKind | kSichtFlagState)))) {
                flags |= kSichtFlagDate;
                dateDown = !ascending;
                continue;
            }
            break;
        default:
            break;
        }
        return kSichtFlagNoKey;
    }
    if (dateDown)
        flags |= kSichtFlagDateDown;
    return flags;
}

int16_t TSichtEditorView::KeyForFlags(uint8_t flags) {
    // Tested before the direction bit is masked off, as the rest of this value must not be taken
    // for a combination of criteria.
    if (flags == kSichtFlagNoKey)
        return 0;
    const bool down = (flags & kSichtFlagDateDown) != 0;
    // Flag values that differ only in the lowest bit share a key: 12 and 13 both give 4, and 14
    // and 15 fall to the default, 3.
    switch (flags & ~kSichtFlagDateDown) {
    case 0: case 1: return 10;
    case 2: case 3: return 9;
    case 4: case 5: return 8;
    case 6: case 7: return 7;
    case 8: case 9:
        if (RowsFitCollectiveFreeRange())
            return down ? kSichtKeyAccountCollectiveDown : kSichtKeyAccountCollective;
        return 6;
    case 10: case 11: return 5;
    case 12: case 13: return 4;
    default: return 3;
    }
}

// Has to follow the same cases as KeyForFlags, since the length describes how much of that key is
// compared. Flags 6 give key 7 with length 8. A change in one method needs its match in the other.
int16_t TSichtEditorView::PrefixLength() {
    switch (CriteriaFlags() & ~kSichtFlagDateDown) {
    case 0: case 1: return 4;
    case 2: case 3: case 4: case 5: return 6;
    case 6: case 7: return 8;
    case 8: case 9: return RowsFitCollectiveFreeRange() ? 12 : 8;
    case 10: case 11: case 12: case 13: return 10;
    default: return 12;
    }
}

// The criteria alone choose the key; the sort only decides whether reading by that key already
// gives the wanted order. If not, RunSearch sorts the entries itself.
int16_t TSichtEditorView::ChooseKey(bool& orderFits) {
    const int16_t key = KeyForFlags(CriteriaFlags());
    orderFits = false;
    const uint8_t sortFlags = SortFlags();
    if (sortFlags == kSichtFlagNoKey)
        return key;
    const int16_t s = KeyForFlags(sortFlags);
    const bool ascending = (sortFlags & kSichtFlagDateDown) == 0;
    // Without a sort SortFlags gives 0, which maps to key 10 ascending, so this is true and the
    // order fits, for example, key 6.
    const bool dateUp = s == 10 && ascending;
    switch (key) {
    case 3: orderFits = s == 3 || s == 7 || dateUp; break;
    case 4: orderFits = s == 4 || s == 8 || dateUp; break;
    case 5: orderFits = s == 5 || s == 9 || dateUp; break;
    case 6: orderFits = s == 6 || dateUp; break;
    case 7: orderFits = s == 7 || s == 9 || dateUp; break;
    case 8: orderFits = s == 8 || dateUp; break;
    case 9: orderFits = s == 9 || dateUp; break;
    case 10: orderFits = dateUp; break;
    case 12: orderFits = s == 12 || dateUp; break;
    case 13: orderFits = s == 13 || (s == 10 && !ascending); break;
    default: break;
    }
    return key;
}

// Looks at the field alone; the operator and the value matter only to RowsFitCollectiveFreeRange.
bool TSichtEditorView::HasField144Row() {
    for (int16_t n = 0; n < fRowCount; ++n)
        if (fRows[static_cast<size_t>(n)].field == kSichtOutsideCollectiveField)
            return true;
    return false;
}

bool TSichtEditorView::RowsFitCollectiveFreeRange() {
    // The range of account and collective id holds only the entries outside
    // every collective. It stands in for the rows only when one row asks
    // for exactly those (another value or operator would list the wrong
    // entries), and, with more rows, when every row must accept (in any-row
    // mode another row may take an entry inside a collective).
    if (fAnyRow && fRowCount > 1)
        return false;
    // Both sides are lowered before comparing, so that the case in which the value was typed does
    // not matter.
    const std::string outside = cf::LowerCaseMacRoman(res::GetIndString(kSichtYesNoTexts, kSichtOutsideCollectiveItem));
    for (int16_t n = 0; n < fRowCount; ++n) {
        const SichtRow& row = fRows[static_cast<size_t>(n)];
        if (row.field == kSichtOutsideCollectiveField && row.op == 1 && cf::LowerCaseMacRoman(row.value) == outside)
            return true;
    }
    return false;
}

void TSichtEditorView::BuildKeyRange(SichtKeyRange& range) {
    const int16_t code = fDatumsbereich >= INT16_MIN && fDatumsbereich <= INT16_MAX
                             ? static_cast<int16_t>(fDatumsbereich)
                             : int16_t{0};
    // Comes before the images are filled, as they take the two dates. Passing today lets a range
    // relative to the current day move along with it.
    ComputeSearchDateRange(code, fVon, fBis, Today());
    range.low.fill(0);
    range.high.fill(0);
    bool orderFits = false;
    // The key and its length both derive from the same criteria and must be taken together, with
    // no change to the criteria in between.
    range.key = TKeySpec{ChooseKey(orderFits), PrefixLength(), kSichtEntryImageLength, false};
    range.orderFits = orderFits;
    // A chosen value stands in both images, an open one spans its range: account 5 gives 5 to 5,
    // any account 0 to the largest 32-bit value. Kind and state work the same way with 16 bits.
    SichtPut32(range.low, kSichtImageAccount, fKonto == -1 ? 0 : fKonto);
    SichtPut32(range.high, kSichtImageAccount, fKonto == -1 ? INT32_MAX : fKonto);
    SichtPut16(range.low, kSichtImageKind, fArt == 0 ? int16_t{-32767} : static_cast<int16_t>(fArt));
    SichtPut16(range.high, kSichtImageKind, fArt == 0 ? int16_t{32767} : static_cast<int16_t>(fArt));
    SichtPut16(range.low, kSichtImageState, fStatus == 0 ? int16_t{-32767} : static_cast<int16_t>(fStatus));
    SichtPut16(range.high, kSichtImageState, fStatus == 0 ? int16_t{32767} : static_cast<int16_t>(fStatus));
    SichtPut32(range.low, kSichtImageDate, fVon);
    SichtPut32(range.high, kSichtImageDate, fBis);
    // Negating turns the order round, so the bounds change places: dates from 100 to 200 become
    // -200 to -100. With fVon as the lower bound the range would be empty.
    SichtPut32(range.low, kSichtImageNegatedDate, -fBis);
    SichtPut32(range.high, kSichtImageNegatedDate, -fVon);
}

// ---- the test of one entry

TSicht* TSichtEditorView::Matcher() {
    // Made at the first need and kept until Free, as it serves one entry after another. This
    // editor never inserts it into the database.
    if (!fMatcher) {
        fMatcher = new TSicht();
        fMatcher->InitSicht(0, -1, nullptr);
    }
    return fMatcher;
}

// Copies the rows once for a whole run of entries; the flag spares the copy for each further one
// until a change lowers it.
void TSichtEditorView::PrepareRowCache() {
    TSicht* matcher = Matcher();
    matcher->fRows = fRows;
    matcher->fRowCount = fRowCount;
    matcher->fAnyRow = fAnyRow;
    fRowCacheValid = true;
}

void TSichtEditorView::ClearRowCache() { fRowCacheValid = false; }

bool TSichtEditorView::RowsMatch(TKontoeintrag* entry) {
    if (!fRowCacheValid)
        PrepareRowCache();
    return Matcher()->MatchesRows(entry);
}

bool TSichtEditorView::AcceptEntry(TKontoeintrag* entry) {
    const DMYLong date = entry->GetBuchungsdatum();
    const DMYLong today = Today();
    // Codes 1 and 2 are measured against today at the moment of the test: 1 takes entries up to
    // and including today, 2 those after it. Other codes use the stored dates, both ends included.
    if (fDatumsbereich == 1) {
        if (date > today)
            return false;
    } else if (fDatumsbereich == 2) {
        if (date <= today)
            return false;
    } else if (date < fVon || date > fBis) {
        return false;
    }
    if (!fRowCacheValid)
        PrepareRowCache();
    // The rest of the test is the saved view's, the date aside.
    TSicht* matcher = Matcher();
    // The date has been tested above, so the matcher must not apply a range of its own, perhaps
    // one left behind by GetSummary.
    matcher->fDatumsbereich = 0;
    matcher->fDatei = fDatei;
    matcher->fKonto = fKonto;
    matcher->fArt = fArt;
    matcher->fStatus = fStatus;
    return matcher->Accepts(entry);
}

bool TSichtEditorView::AcceptsEntity(TEntity* entity) {
    // An entity of another class is refused instead of being tested.
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    return entry && AcceptEntry(entry);
}

TView* TSichtEditorView::FindItem(uint32_t identifier) { return FindSubView(identifier); }

int32_t TSichtEditorView::GetSichtID() { return fEntity ? fEntity->GetID() : 0; }

void TSichtEditorView::ColumnChanged(int16_t) { ScheduleSearch(); }

void TSichtEditorView::KategorieSplitChanged(int32_t) { CategoriesChanged(); }

// ---- the search

void TSichtEditorView::RunSearch() {
    SichtKeyRange range;
    BuildKeyRange(range);
    const bool collectiveFree =
        range.key.indexOffset == kSichtKeyAccountCollective || range.key.indexOffset == kSichtKeyAccountCollectiveDown;
    // The special account key already answers the one row that asks for entries outside
    // collectives, so a single row needs no filter there and a second one does. A sort the key
    // cannot give also needs the filtering list.
    const bool filtering = (collectiveFree ? fRowCount > 1 : fRowCount > 0) || !range.orderFits;
    const uint32_t type = fDatei == kSichtOrders ? kKontoeintragType : kKontobuchEintragType;
    // The two ways of searching use different list classes, so a result of the other kind cannot
    // be filled again.
    if (fResult && fResultFilters != filtering)
        ReleaseResult();
    if (!fResult) {
        if (filtering) {
            auto* list = new TSubRangeIDKontoeintragKartei();
            list->InitSubRangeIDKontoeintragKartei(nullptr);
            fResult = list;
        } else {
            auto* list = new TSubRangeKontoeintragKartei();
            list->InitSubRangeKontoeintragKartei(type, range.key.indexOffset, range.key.prefixLength);
            fResult = list;
        }
        fResultFilters = filtering;
    }
    fLastRange = range;
    // Lowered before the reading, so that a request for another search made during it is not lost.
    fSearchNeeded = false;
    fScanStopped = false;
    if (auto* ids = dynamic_cast<TSubRangeIDKontoeintragKartei*>(fResult)) {
        ids->SetEntryFileKind(type);
        ids->fKeySpec = range.key;
        ids->SetKeyImage(range.low.data());
        ids->SetEndKeyImage(range.high.data());
        // The list gets a copy, since it may turn its sort round on its own and the editor's array
        // must not change with it.
        TSortInfoArray* sort = fSort ? fSort->Clone() : nullptr;
        if (!sort) {
            sort = new TSortInfoArray();
            sort->InitSortInfoArray();
            sort->Append(TSortInfo{1, kSortKindDate, kSichtDateColumn});
        }
        const int32_t columns = sort->GetSize();
        ids->SetSortInfo(sort);
        if (!ids->fSortValues)
            ids->fSortValues = ids->NewSortValueArray(static_cast<int16_t>(columns));
        // The scan tests entry after entry through this editor, so the rows are handed to the
        // matcher once beforehand.
        PrepareRowCache();
        try {
            ids->ReloadInSichtView(this);
        } catch (...) {
            // Lowered on failure as well as after success, so that later tests copy the rows
            // afresh.
            ClearRowCache();
            throw;
        }
        ClearRowCache();
        // A scan that was broken off leaves an incomplete list, so a new search is asked for right
        // away.
        fScanStopped = ids->fStopped;
        if (fScanStopped)
            ScheduleSearch();
    } else if (auto* keyed = dynamic_cast<TSubRangeKontoeintragKartei*>(fResult)) {
        keyed->SetEntryFileKind(type);
        keyed->fKeySpec = range.key;
        // Nothing is tested entry by entry here: this list is chosen only when the range and the
        // key's order already give the whole answer.
        keyed->SetBereich(range.low.data(), range.high.data());
    }
    ShowResult();
    // A list read in key order knows nothing of the sort; the header shows
    // it from the view.
    if (!fResultFilters)
        ShowSortInList(false);
}

void TSichtEditorView::ShowResult() {
    auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kSichtViewListItem));
    if (!view || !fResult)
        return;
    // Connected only once per list; a further search with the same list just needs the new row
    // count and a redraw.
    if (view->fEntityList != fResult) {
        fResult->SetListView(view, false);
        view->SetEntityList(fResult, false);
    }
    fResult->UpdateViewRowCount();
    view->Invalidate();
}

// Serves both kinds of result: the filtering list holds its ids at positions from 1, the other one
// is walked entry by entry. Without a result the answer is empty.
std::vector<int32_t> TSichtEditorView::ResultIDs() {
    std::vector<int32_t> ids;
    if (auto* list = dynamic_cast<TSubRangeIDKontoeintragKartei*>(fResult)) {
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            ids.push_back(list->IDAt(i));
    } else if (auto* keyed = dynamic_cast<TSubRangeKontoeintragKartei*>(fResult)) {
        keyed->EachEintrag(&CollectSichtID, &ids);
    }
    return ids;
}

namespace {

// The criteria as they stood when the drop began.
class SichtEditorKriterien : public SichtKriterien {
public:
    // Copies the values, so the object does not depend on the editor afterwards. Of the date codes
    // only 1 and 2 pass; a range such as 12 becomes 0.
    explicit SichtEditorKriterien(TSichtEditorView& editor)
        : fKonto(editor.fKonto), fArt(static_cast<int16_t>(editor.fArt)), fForm(static_cast<int16_t>(editor.fStatus)),
          fDatum(static_cast<int16_t>(editor.fDatumsbereich == 1 || editor.fDatumsbereich == 2 ? editor.fDatumsbereich
                                                                                              : 0)) {}
    int32_t GetKontoKriterium() override { return fKonto; }
    int16_t GetArtKriterium() override { return fArt; }
    int16_t GetFormKriterium() override { return fForm; }
    int16_t GetDatumsModus() override { return fDatum; }

private:
    int32_t fKonto;
    int16_t fArt, fForm, fDatum;
};

} // namespace

// Climbs from the view itself to an enclosing editor and, failing that, takes the first one the
// view's window holds. The answer is a new object that belongs to the caller, or null if there is
// no editor.
SichtKriterien* SichtKriterienOfView(TView* view) {
    TSichtEditorView* editor = nullptr;
    for (TView* v = view; v && !editor; v = v->fSuperView)
        editor = dynamic_cast<TSichtEditorView*>(v);
    if (!editor && view)
        if (TView* window = view->GetWindow())
            editor = dynamic_cast<TSichtEditorView*>(window->FirstSubViewThat(
                [](TView* v, void*) { return dynamic_cast<TSichtEditorView*>(v) != nullptr; }, nullptr));
    return editor ? new SichtEditorKriterien(*editor) : nullptr;
}

void InitUSichtView() {
    RegisterClassName(TSichtEditorView::ClassRef());
    // The cast answers null for a view that is not this editor.
    SetSichtVorgabenSuche([](TSichtView* sicht) -> SichtVorgaben* { return dynamic_cast<TSichtEditorView*>(sicht); });
    SetSichtKriterienFinder(&SichtKriterienOfView);
}
