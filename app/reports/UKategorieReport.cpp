/*
 * Builds a report that sums split amounts by category and shows them as a tree of rows beside a
 * pie chart. A command fetches the entries; a controller replaces collective entries by their
 * members, walks the split lines and books each amount on its category's row, first creating
 * missing rows for the category and its ancestors. The row list stores the tree flat, using a
 * level and a parent pointer per row, and its helpers rely on where headings, children and totals
 * stand. The finished list passes to a window whose list view feeds the chart from the selection.
 */
#include "UKategorieReport.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragSpeicher.h"
#include "UMCTextListView.h"
#include "UPieChartView.h"
#include "USicht.h"
#include "USichtView.h"
#include "USystemGlue.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TSummeKategorieItem, TSummeBetragItem)
MA_DEFINE_CLASS(TKategorieReportList, TSummeEntityList)
MA_DEFINE_CLASS(TKategorieReportController, TMAObject)
MA_DEFINE_CLASS(TKategorieReportCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TKategorieKontoeintragReport, TKategorieReportCommand)
MA_DEFINE_CLASS(TKategorieReportSichtCommand, TKategorieKontoeintragReport)
MA_DEFINE_CLASS(TKategorieReportListView, TSummeListView)

namespace {

constexpr int32_t kReportMemFull = -108;
constexpr uint32_t kChartItem = 0x43485254; // 'CHRT'
constexpr size_t kReportKategorieNameLength = 51;

// A local static is created on first use, so the services can be read or set regardless of the
// order in which files are initialised.
KategorieReportDienste& DiensteRef()
{
    static KategorieReportDienste dienste;
    return dienste;
}

// Creates the object through its class reference and fails on nil, so callers need no check. The
// object still needs its own Init call.
template <typename T>
T* NewReportObject()
{
    auto* object = static_cast<T*>(NewObjectOfClass(&T::ClassRef()));
    FailNil(object);
    return object;
}

TList* NewEmptyList()
{
    TList* list = NewList();
    FailNil(list);
    return list;
}

// Starts at the parent, so a row does not count as its own ancestor. A null row gives false.
bool HasAncestor(TSummeAnzahlItem* row, TSummeAnzahlItem* ancestor)
{
    for (TSummeAnzahlItem* p = row ? row->fParent : nullptr; p; p = p->fParent)
        if (p == ancestor)
            return true;
    return false;
}

} // namespace

const KategorieReportDienste& GetKategorieReportDienste()
{
    return DiensteRef();
}

// Returns the services that were set before, so a caller can put them back afterwards.
KategorieReportDienste SetKategorieReportDienste(KategorieReportDienste dienste)
{
    KategorieReportDienste previous = std::move(DiensteRef());
    DiensteRef() = std::move(dienste);
    return previous;
}

// ---- the category row

void TSummeKategorieItem::InitSummeKategorieItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                                 int32_t kategorieID)
{
    fKategorieID = kategorieID;
    std::string name;
    if (TKategorie* category = GetKategorieByID(kategorieID)) {
        // The cut applies to the name alone and the suffix is added afterwards: a name of 60
        // characters with a one-character info gives 51 + 4 = 55. If the category is not found,
        // the name stays empty but the row keeps its id.
        name = category->GetBezeichnung().substr(0, kReportKategorieNameLength);
        std::string info;
        category->GetColumnText(7, 1, info);
        if (!info.empty())
            name += " (" + info + ")";
        ReleaseEntity(category);
    }
    InitSummeBetragItem(owner, parent, level, name);
}

// A source of another row type leaves the category id as it is.
void TSummeKategorieItem::CopyFrom(TEntity* other)
{
    TSummeBetragItem::CopyFrom(other);
    if (auto* row = dynamic_cast<TSummeKategorieItem*>(other))
        fKategorieID = row->fKategorieID;
}

// ---- the report's rows

void TKategorieReportList::InitKategorieReportList(TEntityList* owner, int16_t windowNumber)
{
    // These point at rows without owning them. While fIncome and fExpense are both null,
    // GetGroupItem puts everything under fOverall.
    fOverall = fIncome = fExpense = nullptr;
    InitSummeEntityList(owner, windowNumber);
}

// Searches the list from the top. `below` limits the hit to one group's subtree, because a
// category can have one row under income and another under expense; null searches the whole list.
TSummeKategorieItem* TKategorieReportList::FindItem(int32_t kategorieID, TSummeAnzahlItem* below)
{
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* row = dynamic_cast<TSummeKategorieItem*>(At(i));
        if (row && row->fKategorieID == kategorieID && (!below || HasAncestor(row, below)))
            return row;
    }
    return nullptr;
}

TSummeBetragItem* TKategorieReportList::GetGroupItem(double amount)
{
    if (!fIncome && !fExpense)
        return fOverall;
    // An amount of 0 counts as income. If just one of the two groups is set, the result can be
    // null, and AddSplit then skips the split.
    return amount >= 0 ? fIncome : fExpense;
}

// Walks upwards from the row and returns a 1-based index, or 0 if no row of that level stands
// above it.
int32_t TKategorieReportList::FindPrevSameLevel(TSummeAnzahlItem* row)
{
    if (!row)
        return 0;
    const int32_t index = IndexOf(row);
    for (int32_t i = index - 1; i >= 1; --i)
        if (static_cast<TSummeItem*>(At(i))->fLevel == row->fLevel)
            return i;
    return 0;
}

// Index of the first row of the block that belongs to `row`, whether or not the block has any rows
// yet.
int32_t TKategorieReportList::BlockStart(TSummeAnzahlItem* row)
{
    // Row 1 is the heading, so the top block starts at 2. The number is fixed because FillRows
    // appends the total row last: while rows are being inserted, fOverall is not in the list and
    // has no index.
    if (!row || row == fOverall)
        return 2;
    // Group rows stand after their children, below their heading row.
    if (row == fIncome || row == fExpense)
        return FindPrevSameLevel(row) + 1;
    // An ordinary category row stands directly above its children.
    return IndexOf(row) + 1;
}

// Keeps siblings sorted by name. Take the heading, A, A's child B, and D at positions 1 to 4: a
// new C beside A and D passes A, passes B because it is deeper, and goes in before D at 4. The
// row's fParent and fLevel must be set beforehand.
void TKategorieReportList::InsertItem(TSummeAnzahlItem* row)
{
    const int32_t size = GetSize();
    int32_t i = BlockStart(row->fParent);
    for (; i <= size; ++i) {
        auto* other = static_cast<TSummeItem*>(At(i));
        // A row of a lower level ends the parent's block, so the new row becomes its last child.
        if (other->fLevel < row->fLevel)
            break;
        if (other->fLevel == row->fLevel && CompareStr255(other->fName, row->fName) >= 0)
            break;
    }
    if (i > size)
        InsertLast(row);
    else
        InsertBefore(i, row);
}

// Returns a new list that the caller frees; the rows in it stay with the report. Deeper
// descendants are passed over. For a group row the walk starts above it and ends on reaching the
// group row itself.
TList* TKategorieReportList::GetChildItems(TSummeAnzahlItem* row)
{
    TList* children = NewEmptyList();
    const int16_t level = row->fLevel;
    for (int32_t i = BlockStart(row); i <= GetSize(); ++i) {
        auto* other = static_cast<TSummeItem*>(At(i));
        if (other->fLevel <= level)
            break;
        if (other->fLevel == level + 1)
            children->InsertLast(other);
    }
    return children;
}

// Reduces a selection to rows that do not contain one another, so the chart shows no amount twice.
// With A, its child B and D selected, the result is A and D. The caller frees the returned list
// but not its rows.
TList* TKategorieReportList::GetTopSelectedItems(TList* rows)
{
    // The heading of a group is the nearest row above it with the same level.
    const auto headingOf = [this](TSummeAnzahlItem* group) -> TMAObject* {
        const int32_t index = group ? FindPrevSameLevel(group) : 0;
        return index > 0 ? At(index) : nullptr;
    };
    const std::pair<TMAObject*, TSummeBetragItem*> headings[] = {
        {headingOf(fOverall), fOverall}, {headingOf(fIncome), fIncome}, {headingOf(fExpense), fExpense}};
    std::vector<TMAObject*> given;
    for (int32_t i = 1; i <= rows->GetSize(); ++i)
        given.push_back(rows->At(i));
    const auto isGiven = [&given](TMAObject* row) {
        return std::find(given.begin(), given.end(), row) != given.end();
    };
    // A block's heading stands for its group row.
    std::vector<TMAObject*> remaining;
    for (TMAObject* row : given) {
        TMAObject* kept = row;
        for (const auto& [heading, group] : headings) {
            if (heading && row == heading) {
                // If the group row is selected as well, the heading is dropped; otherwise the
                // group row takes its place.
                kept = isGiven(group) ? nullptr : group;
                break;
            }
        }
        if (kept && std::find(remaining.begin(), remaining.end(), kept) == remaining.end())
            remaining.push_back(kept);
    }
    TList* result = NewEmptyList();
    for (TMAObject* row : remaining) {
        bool parentRemains = false;
        // The whole parent chain is checked, so a grandchild is dropped too when just its
        // grandparent is selected.
        if (auto* item = dynamic_cast<TSummeAnzahlItem*>(row))
            for (TSummeAnzahlItem* p = item->fParent; p && !parentRemains; p = p->fParent)
                parentRemains = std::find(remaining.begin(), remaining.end(), p) != remaining.end();
        if (!parentRemains)
            result->InsertLast(row);
    }
    return result;
}

// ---- the controller

void TKategorieReportController::InitKategorieReportController(TKategorieReportList* list) { fList = list; }

namespace {

// `held` mirrors the collection, so that a duplicate is found without a
// walk over the whole list (a report may collect 100,000 entries).
void SammleInsListe(TList* collection, std::unordered_set<TKontoeintrag*>& held, TKontoeintrag* entry,
                    bool dropDuplicates)
{
    // Takes over the caller's use of `entry`: it either passes to the collection or is released
    // here.
    const int16_t kind = entry->GetKind();
    if (kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtKontoauszug) {
        // The holder stands for the entries it holds, each counted once.
        std::vector<TKontoeintrag*> members;
        try {
            members = NimmMitglieder(entry->GetSammlerMitglieder());
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        size_t next = 0;
        try {
            for (; next < members.size(); ++next)
                SammleInsListe(collection, held, members[next], true);
        } catch (...) {
            // The member at `next` was already handed to the recursive call, so releasing starts
            // with the one after it. If index 2 of 5 members fails, 3 and 4 are released here.
            for (++next; next < members.size(); ++next)
                ReleaseEntity(members[next]);
            ReleaseEntity(entry);
            throw;
        }
        ReleaseEntity(entry);
        return;
    }
    if (dropDuplicates && held.count(entry) > 0) {
        ReleaseEntity(entry);
        return;
    }
    // The list comes first: once the entry is in it, a failure in held.insert is cleaned up by
    // CollectEntries together with the rest.
    collection->InsertLast(entry);
    held.insert(entry);
}

} // namespace

// The result holds one use per element; the caller releases these and then frees the list. A null
// `entries` gives an empty list.
TList* TKategorieReportController::CollectEntries(TList* entries, bool dropDuplicates)
{
    TList* collection = NewEmptyList();
    std::unordered_set<TKontoeintrag*> held;
    try {
        for (int32_t i = 1; entries && i <= entries->GetSize(); ++i) {
            auto* entry = dynamic_cast<TKontoeintrag*>(entries->At(i));
            if (!entry)
                continue;
            // SammleInsListe consumes a use, while the incoming list keeps its own.
            entry->Retain();
            SammleInsListe(collection, held, entry, dropDuplicates);
        }
    } catch (...) {
        ReleaseAllEntities(collection);
        collection->Free();
        throw;
    }
    return collection;
}

// Collects completely before booking, so holders are resolved and duplicates dropped before the
// first amount reaches a row.
void TKategorieReportController::AddEntries(TList* entries, bool dropDuplicates)
{
    TList* collection = CollectEntries(entries, dropDuplicates);
    try {
        for (int32_t i = 1; i <= collection->GetSize(); ++i)
            AddEntry(static_cast<TKontoeintrag*>(collection->At(i)));
    } catch (...) {
        ReleaseAllEntities(collection);
        collection->Free();
        throw;
    }
    ReleaseAllEntities(collection);
    collection->Free();
}

namespace {

// Context for the callback below. It lives on the stack of AddEntry, so the pointer is valid only
// until that call returns.
struct SplitWalk {
    TKategorieReportController* controller;
    TKontoeintrag* entry;
};

void SplitSchritt(TEntity* entity, void* context)
{
    auto* walk = static_cast<SplitWalk*>(context);
    if (auto* split = dynamic_cast<TKontoeintragKategorie*>(entity))
        walk->controller->AddSplit(split, walk->entry);
}

} // namespace

// Books an entry through its split lines and nothing else: an amount that no split line covers
// does not enter the report here.
void TKategorieReportController::AddEntry(TKontoeintrag* entry)
{
    TKontoeintragKategorieKartei* splits = entry->GetKategorieSplits();
    if (!splits)
        return;
    SplitWalk walk{this, entry};
    splits->LoadEntitiesByKey(0, true, true, true, &SplitSchritt, &walk);
}

// Books one split line on the row of its category. A split of 50 on an entry with sign -1 counts
// as -50; the EUR amount picks the group, and the same sign applies to both currencies.
void TKategorieReportController::AddSplit(TKontoeintragKategorie* split, TKontoeintrag* entry)
{
    const int16_t sign = entry->GetVorzeichen();
    const double dem = split->GetBetragIn(kWaehrungDEM) * sign;
    const double eur = split->GetBetragIn(kWaehrungEUR) * sign;
    TSummeBetragItem* group = fList->GetGroupItem(eur);
    if (!group)
        return;
    // The search is limited to the chosen group, so a row of the same category in the other group
    // is not reused.
    TSummeKategorieItem* row = fList->FindItem(split->fKategorieID, group);
    if (!row)
        row = MakeKategorieItem(split, group);
    // There is no row when the split names no category or one that cannot be loaded; such a split
    // is left out.
    if (!row)
        return;
    row->AddBetrag(dem, eur);
    row->AddCount(1);
}

// Creates the missing rows from the top down and returns the deepest one. For C under B under A,
// with A already in the list, `pending` becomes B, C; B gets A's level plus 1, C plus 2, and C is
// returned. Without an existing ancestor the chain hangs directly on `below`.
TSummeKategorieItem* TKategorieReportController::MakeKategorieItem(TKontoeintragKategorie* split,
                                                                   TSummeAnzahlItem* below)
{
    std::vector<TKategorie*> pending;
    TSummeAnzahlItem* anchor = below;
    TSummeKategorieItem* last = nullptr;
    const auto releasePending = [&pending] {
        for (TKategorie* category : pending)
            ReleaseEntity(category);
        pending.clear();
    };
    try {
        // Up the tree until a category already has a row (the anchor).
        for (int32_t id = split->fKategorieID; id != 0;) {
            TKategorie* category = GetKategorieByID(id);
            // A missing ancestor ends the climb, and the categories found so far still get their
            // rows.
            if (!category)
                break;
            if (TSummeKategorieItem* existing = fList->FindItem(id, below)) {
                ReleaseEntity(category);
                anchor = existing;
                break;
            }
            // Inserting at the front puts the topmost category first, so each parent row exists
            // before its child needs it. The use of the category is kept until releasePending.
            pending.insert(pending.begin(), category);
            id = category->GetOberkategorieID();
            // A category naming itself as parent would never end the walk.
            if (std::any_of(pending.begin(), pending.end(), [id](TKategorie* c) { return c->GetID() == id; }))
                break;
        }
        for (TKategorie* category : pending) {
            auto* row = NewReportObject<TSummeKategorieItem>();
            row->InitSummeKategorieItem(fList, anchor, anchor ? static_cast<int16_t>(anchor->fLevel + 1) : 1,
                                        category->GetID());
            // New rows take over the display settings of their parent, so a whole branch shows its
            // amounts in the same way.
            if (auto* anchorRow = dynamic_cast<TSummeBetragItem*>(anchor)) {
                row->fShowAbsolute = anchorRow->fShowAbsolute;
                row->fSignSuffix = anchorRow->fSignSuffix;
            }
            // Once inserted, the row belongs to the list; it is released here only if the
            // insertion fails.
            try {
                fList->InsertItem(row);
            } catch (...) {
                ReleaseEntity(row);
                throw;
            }
            anchor = row;
            last = row;
        }
    } catch (...) {
        releasePending();
        throw;
    }
    releasePending();
    return last;
}

// ---- the report commands

void TKategorieReportCommand::InitKategorieReportCommand(int16_t command, TEvtHandler* view)
{
    // Free looks at both pointers and may run from the handler below, so they must be null before
    // anything can fail.
    fRows = nullptr;
    fTotal = nullptr;
    try {
        InitNoChangesCommand(command, view, nullptr, nullptr);
        fRows = NewReportObject<TKategorieReportList>();
        fRows->InitKategorieReportList(nullptr, kKategorieReportWindow);
    } catch (...) {
        // The command frees itself on failure, so a caller must not free it again.
        Free();
        throw;
    }
}

// fRows is still set if the list was not handed to a window, and fTotal if the total row was not
// yet inserted. The null tests keep either from being freed twice.
void TKategorieReportCommand::Free()
{
    if (fRows) {
        fRows->Free();
        fRows = nullptr;
    }
    if (fTotal) {
        ReleaseEntity(fTotal);
        fTotal = nullptr;
    }
    TNoChangesCommand::Free();
}

void TKategorieReportCommand::GetTitle(std::string& text) { text = SummeTitel(kKategorieReportTexte, 1); }

void TKategorieReportCommand::GetSubtitle(std::string& text) { text.clear(); }

// FillRows treats null as a failure, so a command that is to produce a report has to override
// this.
TList* TKategorieReportCommand::GetEntries() { return nullptr; }

void TKategorieReportCommand::DoIt()
{
    const std::string title = FillRows();
    TSummeEntityList* rows = fRows;
    // The list passes to the window. Clearing the field first keeps Free from freeing it as well;
    // until FillRows has succeeded, the command remains the owner.
    fRows = nullptr;
    OpenSummeWindow(rows, title, true);
}

// Fills the list in the order its helpers expect: heading, category rows, total. Returns the
// window title.
std::string TKategorieReportCommand::FillRows()
{
    std::string subtitle;
    GetSubtitle(subtitle);
    // The heading must be in place before any category row, because BlockStart assumes it at
    // position 1.
    auto* first = NewReportObject<TSummeItem>();
    first->InitSummeItem(fRows, 0, subtitle);
    first->SetFace(kSummeFett);
    fRows->InsertLast(first);
    std::string title;
    GetTitle(title);
    fTotal = NewReportObject<TSummeBetragItem>();
    fTotal->InitSummeBetragItem(fRows, nullptr, 0, res::GetIndString(kKategorieReportTexte, 4));
    fTotal->SetFace(kSummeFett);
    // Set before the entries are booked, since new rows take the total as their parent. Until it
    // is inserted at the end, the row is owned through fTotal.
    fRows->fOverall = fTotal;
    TList* entries = GetEntries();
    // Null is a failure, while an empty list gives a report with just heading and total.
    if (!entries)
        Failure(kReportMemFull, 0);
    TKategorieReportController* controller = nullptr;
    try {
        controller = NewReportObject<TKategorieReportController>();
        controller->InitKategorieReportController(fRows);
        controller->AddEntries(entries, true);
    } catch (...) {
        if (controller)
            controller->Free();
        ReleaseAllEntities(entries);
        entries->Free();
        throw;
    }
    controller->Free();
    ReleaseAllEntities(entries);
    entries->Free();
    // The total goes below the rows it sums. From here the list owns it, so fTotal is cleared
    // while fOverall keeps pointing to it.
    fRows->InsertLast(fTotal);
    fTotal = nullptr;
    return title;
}

void TKategorieKontoeintragReport::InitKategorieKontoeintragReport(int16_t command, TEvtHandler* view)
{
    InitKategorieReportCommand(command, view);
}

// The result is null if the command's context is no grid view, which makes FillRows fail.
TList* TKategorieKontoeintragReport::GetEntries()
{
    auto* view = dynamic_cast<TEntityTextGridView*>(fContext);
    return view ? view->GetSelectedEntities() : nullptr;
}

namespace {

// Gives an empty string if the handler is no view or has no window.
std::string WindowTitleOf(TEvtHandler* handler)
{
    std::string title;
    if (auto* view = dynamic_cast<TView*>(handler))
        if (auto* window = dynamic_cast<TWindow*>(view->GetWindow()))
            window->GetTitle(title);
    return title;
}

std::string Untertitel(const std::string& name)
{
    std::string text = res::GetIndString(kKategorieReportTexte, 2);
    ReplaceSubstring(text, "^0", name);
    return text;
}

} // namespace

void TKategorieKontoeintragReport::GetSubtitle(std::string& text)
{
    // The account lookup is a replaceable service that may be unset. Without it, or without an
    // account, the window title goes into the subtitle.
    TEigenkonto* account = DiensteRef().eigenkontoOfView ? DiensteRef().eigenkontoOfView(fContext) : nullptr;
    text = Untertitel(account ? res::GetIndString(kKategorieReportTexte, 3) + account->GetBezeichnung()
                              : WindowTitleOf(fContext));
}

void TKategorieReportSichtCommand::GetSubtitle(std::string& text)
{
    std::string name;
    // A false result from the service counts like an unset one, and whatever it put into `name` is
    // ignored.
    if (DiensteRef().sichtNameOfView && DiensteRef().sichtNameOfView(fContext, name))
        text = Untertitel(res::GetIndString(kKategorieReportTexte, 3) + name);
    else
        text = Untertitel(WindowTitleOf(fContext));
}

// ---- the report window

TList* TKategorieReportListView::GetChartItems()
{
    // Returns a new list that the caller frees; the rows in it belong to the report list. Without
    // a selection, the direct children of the total are used.
    auto* rows = dynamic_cast<TKategorieReportList*>(fEntityList);
    if (!rows)
        return NewEmptyList();
    TList* selection = GetSelectedEntities();
    TList* result = nullptr;
    try {
        if (selection && selection->GetSize() > 0) {
            result = rows->GetTopSelectedItems(selection);
            // A single selected row would make a chart of one slice, so its children are shown
            // instead; a row without children stays as that one slice.
            if (result->GetSize() == 1) {
                TList* children = rows->GetChildItems(static_cast<TSummeAnzahlItem*>(result->At(1)));
                if (children->GetSize() > 0) {
                    result->Free();
                    result = children;
                } else {
                    children->Free();
                }
            }
        } else if (rows->fOverall) {
            result = rows->GetChildItems(rows->fOverall);
        } else {
            result = NewEmptyList();
        }
    } catch (...) {
        if (selection) {
            ReleaseAllEntities(selection);
            selection->Free();
        }
        throw;
    }
    // Giving back the selection's uses does not endanger the result, whose rows are still held by
    // the report list.
    if (selection) {
        ReleaseAllEntities(selection);
        selection->Free();
    }
    return result;
}

// Rebuilds the chart from scratch after each selection change. The base class handles the event
// first, and a window without a chart is left alone.
void TKategorieReportListView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TSummeListView::DoEvent(source, eventNumber);
    if (eventNumber != kSelectionChangedEvent)
        return;
    auto* window = dynamic_cast<TView*>(GetWindow());
    auto* chart = window ? dynamic_cast<TPieChartView*>(window->FindSubView(kChartItem)) : nullptr;
    if (!chart)
        return;
    TList* items = GetChartItems();
    chart->ClearSlices();
    for (int32_t i = 1; i <= items->GetSize(); ++i)
        if (auto* row = dynamic_cast<TSummeBetragItem*>(items->At(i)))
            chart->AddSlice(row->fName, row->fEUR);
    // Frees the list alone; the rows stay in the report.
    items->Free();
    chart->Invalidate();
}

namespace {

// Takes the first event handler among the request's objects as the view. If there is none the
// command is still created, and fails once it asks for its entries.
template <class Report>
TCommand* MacheKategorieReport(const EintragsBefehl& request)
{
    TEvtHandler* view = nullptr;
    for (TMAObject* object : request.objects)
        if (auto* handler = dynamic_cast<TEvtHandler*>(object); handler && !view)
            view = handler;
    // A failing initialiser frees the command.
    auto* report = NewReportObject<Report>();
    report->InitKategorieKontoeintragReport(request.command, view);
    return report;
}

// The own account of an entry list (its use stays with the list).
TEigenkonto* EigenkontoDerListe(TEvtHandler* handler)
{
    auto* view = dynamic_cast<TKontoeintragKarteiView*>(handler);
    return view ? view->GetAccount(false) : nullptr;
}

// The name of the saved view whose editor holds the list.
bool NameDerSicht(TEvtHandler* handler, std::string& name)
{
    // Climbs from the list to the editor around it and on to the edited view. Each step may yield
    // null, and the result is then false with `name` unchanged.
    auto* view = dynamic_cast<TView*>(handler);
    auto* editor = view ? dynamic_cast<TSichtEditorView*>(FindSichtView(view)) : nullptr;
    auto* sicht = editor ? dynamic_cast<TSicht*>(editor->fEntity) : nullptr;
    if (!sicht)
        return false;
    sicht->GetName(name);
    return true;
}

} // namespace

// Must run before these commands are requested. The two callbacks are given by position, the
// account lookup first, and replace any services set earlier.
void InitUKategorieReport()
{
    RegisterClassName(TKategorieReportListView::ClassRef());
    // The entry lists' category report (2358): over the selected entries
    // of an account book or other entry list, and of a saved view's result.
    RegisterEintragsBefehl("TKategorieKontoeintragReport", &MacheKategorieReport<TKategorieKontoeintragReport>);
    RegisterEintragsBefehl("TKategorieReportSichtCommand", &MacheKategorieReport<TKategorieReportSichtCommand>);
    SetKategorieReportDienste(KategorieReportDienste{&EigenkontoDerListe, &NameDerSicht});
}
