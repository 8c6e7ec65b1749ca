/*
 * Turns the item lists of a turnover report into one list per booking day, or into a single merged
 * list, and gives the lists opening and closing balances that fit their items. For booking days,
 * items first get dates and matching sub-items, are then moved to day lists along with the
 * report's balances, and last the days are linked with their neighbours. The order matters:
 * splitting goes by the dates filled in before it, and linking expects the lists in date order.
 * The steps share the creator's working state, above all fItems, which is set just for the length
 * of one entry operation. Subclasses decide which item class is made.
 */
#include "CHBCIBookingDaysCreator.h"

#include <algorithm>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBookingItemGeneric.h"

using vodarur::DMYLong;

namespace {

// Copies the pointers so that a caller can take lists out of fLists while looping. The containers
// count from 1, the vector from 0.
std::vector<CHBCIBookingItemList*> ListsOf(const CHBCIBookingItems& items)
{
    std::vector<CHBCIBookingItemList*> lists;
    for (int32_t i = 1; i <= items.fLists.GetCount(); ++i)
        lists.push_back(items.fLists.At(i));
    return lists;
}

std::vector<CHBCIBookingItem*> ItemsOf(const CHBCIBookingItemList& list)
{
    std::vector<CHBCIBookingItem*> items;
    for (int32_t i = 1; i <= list.fItems.GetCount(); ++i)
        items.push_back(list.fItems.At(i));
    return items;
}

// Remove only detaches the item, so the same pointer can go on to the new list. Code that loops
// over `from` must work on a copy such as ItemsOf, because its positions shift.
void MoveItem(CHBCIBookingItem* item, CHBCIBookingItemList& from, CHBCIBookingItemList& to)
{
    from.fItems.Remove(item);
    to.fItems.Add(item);
}

// The date comes in by value, so the caller's own date stays as it was.
DMYLong DayBefore(DMYLong date)
{
    date.AddGregorianUnits(-1, 0, 0, false);
    return date;
}

// A default-made DMYLong counts as unset; the code uses it throughout as "no date".
bool IsSet(const DMYLong& date)
{
    return date.GetLong() != 0;
}

// One side of a day with its neighbour's balance: the day's opening with the
// previous day's closing, or its closing with the next day's opening. A
// neighbour of `confirmingKind` overrides the day's balance; another one
// only removes an unspecified balance that contradicts it. A missing balance
// becomes a copy of the neighbour's (of `copyKind` when it confirms, else
// unspecified), dated `copyDate` when that is set.
void LinkWithNeighbour(std::unique_ptr<CHBCIBookingBalance>& own, const CHBCIBookingBalance& neighbour,
                       int32_t confirmingKind, int32_t copyKind, const DMYLong& copyDate)
{
    const bool confirms = neighbour.fKind == confirmingKind;
    if (CHBCIBookingBalance* balance = own.get()) {
        // The day's balance keeps its own kind and date. For example, a closing of 100 beside a
        // next opening of kind kOpening with 120 becomes 120, and ReconcileDay then has to account
        // for the 20.
        if (confirms && !balance->IsSameAmount(neighbour)) {
            balance->fAmount = neighbour.fAmount;
            balance->fCurrency = neighbour.fCurrency;
        } else if (!confirms && balance->fKind == CHBCIBookingBalance::kOther && !balance->IsSameAmount(neighbour)) {
            // Left empty here instead of copying the neighbour, so that LinkDay can derive the
            // balance from the day's other side.
            own.reset();
        }
        return;
    }
    auto copy = std::make_unique<CHBCIBookingBalance>(neighbour);
    // A copy marked kOther stays open to doubt: ReconcileDay may drop it when the sums disagree,
    // or raise it when they agree with a definite balance.
    copy->ChangeKind(confirms ? copyKind : CHBCIBookingBalance::kOther);
    if (IsSet(copyDate))
        copy->fDate = copyDate;
    own = std::move(copy);
}

} // namespace

// Resets the working state around one entry operation, however it ends.
class CHBCIBookingDaysCreator::RunScope {
public:
    RunScope(CHBCIBookingDaysCreator& creator, CHBCIBookingItems& items) : fCreator(creator)
    {
        fCreator.ResetWorkingState();
        fCreator.fItems = &items;
    }
    // A copy would reset the creator a second time, while the operation might still be running.
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
    // Clears fItems so that the creator keeps no pointer to lists the caller may free later. The
    // step methods that read fItems therefore need a RunScope around them.
    ~RunScope() { fCreator.ResetWorkingState(); }

private:
    CHBCIBookingDaysCreator& fCreator;
};

CHBCIBookingDaysCreator::CHBCIBookingDaysCreator() : fToday(DMYLong::Today()) {}

CHBCIBookingDaysCreator::~CHBCIBookingDaysCreator() = default;

void CHBCIBookingDaysCreator::ResetWorkingState()
{
    fItems = nullptr;
    // Read again on each reset, so a creator kept past midnight does not date items with the day
    // it was made.
    fToday = DMYLong::Today();
    fCurrentDayDate = DMYLong();
    fCurrentDay = nullptr;
    fListIndex = 0;
    fCurrentList = nullptr;
    fItemIndex = 0;
    fCurrentItem = nullptr;
}

// The lists passed in either become a day themselves or are freed, so pointers to them must not be
// kept across this call.
void CHBCIBookingDaysCreator::CreateBookingDays(CHBCIBookingItems& items)
{
    RunScope scope(*this, items);
    PrepareItems();
    SplitIntoDays();
    LinkDayBalances();
}

void CHBCIBookingDaysCreator::CreateSingleList(CHBCIBookingItems& items)
{
    RunScope scope(*this, items);
    // PrepareItems plays no part here: the items are merged whatever their booking dates are.
    FinishItems();
    MergeLists();
}

// Expects `booked` to be split into days already. The pending list's opening is copied, so
// `pending` itself stays unchanged, and an opening of another kind than kOpening is not good
// enough to carry over.
void CHBCIBookingDaysCreator::CarryPendingOpening(CHBCIBookingItems& booked, CHBCIBookingItems& pending)
{
    RunScope scope(*this, booked);
    CHBCIBookingItemList* last = booked.fLists.Last();
    CHBCIBookingItemList* first = pending.fLists.First();
    if (last == nullptr || first == nullptr || last->fClosing || !first->fOpening ||
        first->fOpening->fKind != CHBCIBookingBalance::kOpening)
        return;
    auto closing = std::make_unique<CHBCIBookingBalance>(*first->fOpening);
    closing->ChangeKind(CHBCIBookingBalance::kClosing);
    if (IsSet(last->fDate))
        closing->fDate = last->fDate;
    last->fClosing = std::move(closing);
    // The new closing can complete more than the last day. With a closing of 500 and booked items
    // of +30 that day gets an opening of 470, which then serves as closing for a day before it
    // that has none.
    LinkDayBalances();
}

CHBCIBookingItem* CHBCIBookingDaysCreator::NewBalancingItem(const DMYLong& date, const CStr255_AC& currency,
                                                            int64_t cents, const CStr255_AC& account,
                                                            const CStr255_AC& bank, const CStr255_AC& name)
{
    CHBCIBookingItem* item = NewBookingItem();
    if (item == nullptr)
        ThrowACMemFullError();
    CPascalStr_AC::AssignMax(item->fOwnAccount, account, HBCIBookingWidth::kAccount);
    CPascalStr_AC::AssignMax(item->fOwnBank, bank, HBCIBookingWidth::kBank);
    item->fOwnName = name;
    item->fBookingDate = date;
    item->fValueDate = date;
    CPascalStr_AC::AssignMax(item->fAmounts[0].currency, currency, HBCIBookingWidth::kCurrency);
    item->fAmounts[0].cents = cents;
    // Day balances are checked against booked items, so the item has to count as one to close the
    // gap.
    item->SetBooked(true);
    item->SetGenerated(true);
    return item;
}

// The pointers returned still belong to list.fBalances; a caller that wants to keep one must
// remove it from there first.
void CHBCIBookingDaysCreator::FindListBalances(const CHBCIBookingItemList& list, CHBCIBookingBalance*& opening,
                                               CHBCIBookingBalance*& closing)
{
    opening = nullptr;
    closing = nullptr;
    const int32_t count = list.fBalances.GetCount();
    for (int32_t i = 1; i <= count; ++i) {
        CHBCIBookingBalance* balance = list.fBalances.At(i);
        if (!(balance->fCurrency == list.fCurrency))
            continue;
        const bool other = balance->fKind == CHBCIBookingBalance::kOther;
        // An unspecified balance counts by its place: as opening when it comes first, as closing
        // when it comes last. A lone one is therefore returned as both. Among equal dates the
        // first opening and the last closing win.
        if (balance->fKind == CHBCIBookingBalance::kOpening || (other && i == 1))
            if (opening == nullptr || balance->IsBefore(*opening))
                opening = balance;
        if (balance->fKind == CHBCIBookingBalance::kClosing || (other && i == count))
            if (closing == nullptr || !balance->IsBefore(*closing))
                closing = balance;
    }
}

void CHBCIBookingDaysCreator::PrepareItems()
{
    for (fListIndex = 1; fListIndex <= fItems->fLists.GetCount(); ++fListIndex) {
        fCurrentList = fItems->fLists.At(fListIndex);
        CHBCIBookingBalance* opening = nullptr;
        CHBCIBookingBalance* closing = nullptr;
        FindListBalances(*fCurrentList, opening, closing);
        DMYLong from = opening != nullptr ? opening->fDate : DMYLong();
        DMYLong to = closing != nullptr ? closing->fDate : DMYLong();
        // An opening balance is taken as the state at the end of its date, so the turnovers begin
        // a day later: opening 31 March and closing 3 April give a start of 1 April. With equal
        // dates the start is not moved.
        if (IsSet(from) && IsSet(to) && from < to)
            from.AddGregorianUnits(1, 0, 0, false);
        // Bounds the balances do not give come from the dated items, before any missing item date
        // is filled in. With no dated item either, the start falls back to the end date.
        if (!IsSet(from) || !IsSet(to)) {
            DMYLong earliest;
            DMYLong latest;
            for (const CHBCIBookingItem* item : ItemsOf(*fCurrentList)) {
                const DMYLong& date = item->fBookingDate;
                if (!IsSet(date))
                    continue;
                if (!IsSet(earliest) || date < earliest)
                    earliest = date;
                if (!IsSet(latest) || date > latest)
                    latest = date;
            }
            if (!IsSet(to))
                to = latest;
            if (!IsSet(from))
                from = earliest;
            if (!IsSet(from))
                from = to;
        }
        // Starts at the period's first day, so undated booked items at the head of the list get
        // that date.
        DMYLong running = from;
        for (fItemIndex = 1; fItemIndex <= fCurrentList->fItems.GetCount(); ++fItemIndex) {
            fCurrentItem = fCurrentList->fItems.At(fItemIndex);
            // The date must be complete before BalanceSubItems, which passes it on to a generated
            // sub-item.
            CompleteItemDates(*fCurrentItem, from, to, running);
            BalanceSubItems(*fCurrentItem);
        }
    }
}

void CHBCIBookingDaysCreator::CompleteItemDates(CHBCIBookingItem& item, const DMYLong& /*from*/, const DMYLong& to,
                                                DMYLong& running)
{
    // Unbooked items may stay undated; SplitIntoDays has its own way of placing them.
    if (!item.IsBooked())
        return;
    if (IsSet(item.fBookingDate)) {
        // Later undated items inherit this date: 3 April, none, 5 April, none becomes 3, 3, 5 and
        // 5 April.
        running = item.fBookingDate;
    } else {
        if (!IsSet(running))
            running = to;
        if (IsSet(running)) {
            item.fBookingDate = running;
        } else if (IsSet(item.fValueDate)) {
            // The value date serves this item alone; `running` stays unset, so the next undated
            // item is decided by its own value date.
            item.fBookingDate = item.fValueDate;
        } else {
            // Last resort when neither the list nor the item gives a date. Today then also becomes
            // the running date for the items after it.
            item.fBookingDate = fToday;
            running = fToday;
        }
    }
    if (!IsSet(item.fValueDate))
        item.fValueDate = item.fBookingDate;
}

void CHBCIBookingDaysCreator::BalanceSubItems(CHBCIBookingItem& item)
{
    // An item without sub-items is complete as it is. Otherwise the sub-items must add up to the
    // item: for 10000 cents with sub-items of 6000 and 3000, one of 1000 is added.
    if (item.fSubItems.GetCount() > 0) {
        int64_t sum = 0;
        for (int32_t i = 1; i <= item.fSubItems.GetCount(); ++i)
            sum += item.fSubItems.At(i)->GetAmount();
        if (sum != item.GetAmount()) {
            // The unique_ptr owns the item until the list has taken it, so an exception in Add
            // does not leak it. The other places that add a new item or day follow the same
            // pattern.
            std::unique_ptr<CHBCIBookingItem> balancing(NewBalancingItem(item.fBookingDate, item.GetCurrency(),
                                                                         item.GetAmount() - sum, item.fOwnAccount,
                                                                         item.fOwnBank, item.fOwnName));
            item.fSubItems.Add(balancing.get());
            balancing.release();
        }
    }
    item.NormaliseTexts();
}

void CHBCIBookingDaysCreator::FinishItems()
{
    for (fListIndex = 1; fListIndex <= fItems->fLists.GetCount(); ++fListIndex) {
        fCurrentList = fItems->fLists.At(fListIndex);
        for (fItemIndex = 1; fItemIndex <= fCurrentList->fItems.GetCount(); ++fItemIndex) {
            fCurrentItem = fCurrentList->fItems.At(fItemIndex);
            FinishItem(*fCurrentItem);
        }
    }
}

void CHBCIBookingDaysCreator::FinishItem(CHBCIBookingItem& item)
{
    item.Finish();
}

void CHBCIBookingDaysCreator::AddBalancingItem(CHBCIBookingItemList& day, const DMYLong& date,
                                               const CStr255_AC& currency, int64_t cents)
{
    const CHBCIBookingItem* first = day.fItems.First();
    std::unique_ptr<CHBCIBookingItem> item(
        first != nullptr ? NewBalancingItem(date, currency, cents, first->fOwnAccount, first->fOwnBank, first->fOwnName)
                         : NewBalancingItem(date, currency, cents, day.fAccount, day.fBank, CStr255_AC()));
    day.AddItem(item.get());
    item.release();
}

void CHBCIBookingDaysCreator::SplitIntoDays()
{
    // Shared by all lists of the run, so two reports that touch the same date fill one common day.
    CHBCIBookingDaysCreatorBookingDayList sorted;
    // A copy is needed because selectDay takes lists out of fItems->fLists during the loop.
    const std::vector<CHBCIBookingItemList*> lists = ListsOf(*fItems);
    for (std::size_t index = 0; index < lists.size(); ++index) {
        CHBCIBookingItemList* list = lists[index];
        fListIndex = static_cast<int32_t>(index + 1);
        fCurrentList = list;
        // Without this reset, a list starting on the date where the previous one ended would skip
        // the lookup, and the day would be missing from daysOfList and get none of this list's
        // balances.
        fCurrentDay = nullptr;
        fCurrentDayDate = DMYLong();
        TemplateList_AC<CHBCIBookingItemList> daysOfList;

        // Makes the day of `date` current; `always` also for the current date.
        auto selectDay = [&](const DMYLong& date, bool always) {
            // An unset date equals the freshly reset fCurrentDayDate, so leading undated items
            // select nothing and fCurrentDay stays null. The loop below relies on that.
            if (!always && date == fCurrentDayDate)
                return;
            CHBCIBookingItemList* day = sorted.FindDay(date);
            if (day != nullptr) {
                if (!daysOfList.Contains(day))
                    daysOfList.Add(day);
            } else {
                std::unique_ptr<CHBCIBookingItemList> made;
                // A list already dated to this day becomes the day itself, so its matching items
                // need no move. That is why the moves below first compare fCurrentDay with `list`.
                if (date == list->fDate) {
                    day = list;
                    // From here on the sorted days own the list.
                    fItems->fLists.Remove(list);
                } else {
                    made = std::make_unique<CHBCIBookingItemList>(list->fAccount, list->fBank, list->fCurrency);
                    // Must be set before the day enters `sorted`, which orders by this date.
                    made->fDate = date;
                    day = made.get();
                }
                day->fTrackCommonDate = false;
                sorted.Add(day);
                made.release();
                daysOfList.Add(day);
            }
            fCurrentDayDate = date;
            fCurrentDay = day;
        };

        // A report without turnovers still gets a day if its closing balance is dated. Otherwise
        // it reaches no day and is freed at the end.
        if (list->fItems.GetCount() == 0) {
            CHBCIBookingBalance* opening = nullptr;
            CHBCIBookingBalance* closing = nullptr;
            FindListBalances(*list, opening, closing);
            if (closing != nullptr && IsSet(closing->fDate)) {
                selectDay(closing->fDate, false);
                // Balances that differ although no item explains it are bridged: opening 100 and
                // closing 150 give a generated item of 50.
                if (opening != nullptr && !opening->IsSameAmount(*closing) && fCurrentDay != nullptr) {
                    std::unique_ptr<CHBCIBookingItem> item(
                        NewBalancingItem(closing->fDate, closing->fCurrency, closing->fAmount - opening->fAmount,
                                         list->fAccount, list->fBank, CStr255_AC()));
                    fCurrentDay->AddItem(item.get());
                    item.release();
                }
            }
        }

        // Items without a date before the first dated one (only unbooked
        // items can be so) go with the next dated item, or to the list's
        // own date when none follows, so that no item is lost.
        std::vector<CHBCIBookingItem*> undated;
        auto placeUndated = [&] {
            for (CHBCIBookingItem* item : undated)
                if (fCurrentDay != list)
                    MoveItem(item, *list, *fCurrentDay);
            undated.clear();
        };
        // MoveItem takes items out of the list during this loop, so it runs over a copy.
        const std::vector<CHBCIBookingItem*> items = ItemsOf(*list);
        for (std::size_t i = 0; i < items.size(); ++i) {
            fItemIndex = static_cast<int32_t>(i + 1);
            fCurrentItem = items[i];
            selectDay(fCurrentItem->fBookingDate, false);
            if (fCurrentDay == nullptr) {
                undated.push_back(fCurrentItem);
                continue;
            }
            // Comes before the move of the dated item, so the undated ones keep their place ahead
            // of it.
            placeUndated();
            if (fCurrentDay != list)
                MoveItem(fCurrentItem, *list, *fCurrentDay);
        }
        if (!undated.empty()) {
            // The choice is forced because list->fDate may be unset too. It would then equal
            // fCurrentDayDate, and fCurrentDay would stay null for placeUndated.
            selectDay(list->fDate, true);
            placeUndated();
        }
        fCurrentItem = nullptr;

        // The walk over the days assumes ascending dates; items that arrive
        // out of date order would otherwise hand the report's opening to a
        // later day than an earlier one of the same report.
        std::vector<CHBCIBookingItemList*> ascending;
        for (int32_t d = 1; d <= daysOfList.GetCount(); ++d)
            ascending.push_back(daysOfList.At(d));
        std::stable_sort(ascending.begin(), ascending.end(),
                         [](const CHBCIBookingItemList* a, const CHBCIBookingItemList* b) { return a->fDate < b->fDate; });
        TemplateList_AC<CHBCIBookingItemList> daysInOrder;
        for (CHBCIBookingItemList* day : ascending)
            daysInOrder.Add(day);
        // Must run before the leftover lists are freed, because the balances still belong to
        // `list`, whether or not it became a day.
        CHBCIBookingBalancesDistributor distributor(*list, daysInOrder);
        distributor.Distribute();
    }
    // Lists whose items all went to other days.
    fItems->fLists.FreeAll();
    // The days arrive in ascending date order; LinkDay takes the list positions next to a day as
    // its neighbours.
    sorted.MoveAllTo(fItems->fLists);
    fCurrentDay = nullptr;
    fCurrentList = nullptr;
}

// One forward pass carries closings on to later days. Days that cannot be completed yet are
// remembered as one unbroken run, which is tried again as soon as a day after it succeeds. A run
// at the very end stays incomplete.
void CHBCIBookingDaysCreator::LinkDayBalances()
{
    int32_t firstFailed = 0;
    int32_t lastFailed = 0;
    for (int32_t i = 1; i <= fItems->fLists.GetCount(); ++i) {
        if (!LinkDay(*fItems->fLists.At(i), i)) {
            if (firstFailed == 0)
                firstFailed = i;
            lastFailed = i;
        } else if (firstFailed != 0) {
            // Goes backwards so that each day finds the opening just gained by the next. If day 3
            // has a closing of 350 and items of 50, it derives an opening of 300. Day 2 takes that
            // as closing, derives 250 from its own items of 50, and passes it to day 1.
            for (int32_t j = lastFailed; j >= firstFailed; --j)
                LinkDay(*fItems->fLists.At(j), j);
            firstFailed = 0;
            lastFailed = 0;
        }
    }
}

// The order counts: neighbours may fill or correct either side, reconciling may then drop an
// unproven side, and deriving rebuilds it from the other. `index` must be the day's 1-based
// position in fItems->fLists.
bool CHBCIBookingDaysCreator::LinkDay(CHBCIBookingItemList& day, int32_t index)
{
    using Kind = CHBCIBookingBalance::Kind;
    const int32_t count = fItems->fLists.GetCount();
    const CHBCIBookingBalance* previous = index > 1 ? fItems->fLists.At(index - 1)->fClosing.get() : nullptr;
    const CHBCIBookingBalance* next = index < count ? fItems->fLists.At(index + 1)->fOpening.get() : nullptr;

    // A copied opening keeps the date of the previous closing, while a copied closing is dated to
    // this day.
    if (previous != nullptr)
        LinkWithNeighbour(day.fOpening, *previous, Kind::kClosing, Kind::kOpening, DMYLong());
    if (next != nullptr)
        LinkWithNeighbour(day.fClosing, *next, Kind::kOpening, Kind::kClosing, day.fDate);
    if (day.fOpening && day.fClosing)
        ReconcileDay(day);
    if (!day.fOpening)
        DeriveOpening(day);
    if (!day.fClosing)
        DeriveClosing(day);
    // Two balances of kind kOther also count as success; a definite kind is not required.
    return day.fOpening && day.fClosing;
}

void CHBCIBookingDaysCreator::ReconcileDay(CHBCIBookingItemList& day)
{
    using Kind = CHBCIBookingBalance::Kind;
    CHBCIBookingBalance& opening = *day.fOpening;
    CHBCIBookingBalance& closing = *day.fClosing;
    // What the booked items leave unexplained: closing 120, opening 100 and items of 15 give 5.
    const int64_t difference = closing.fAmount - opening.fAmount - day.SumAmounts(true);
    if (difference == 0) {
        // When the sums agree, a definite balance on one side vouches for an unspecified one on
        // the other. Two unspecified balances stay as they are.
        if (opening.fKind == Kind::kOpening && closing.fKind == Kind::kOther)
            closing.ChangeKind(Kind::kClosing);
        if (closing.fKind == Kind::kClosing && opening.fKind == Kind::kOther)
            opening.ChangeKind(Kind::kOpening);
    } else if (opening.fKind == Kind::kOther) {
        // The reference `opening` is dead from here on, so only `closing` may still be read. A
        // definite closing survives, and LinkDay derives a new opening from it.
        day.fOpening.reset();
        if (closing.fKind == Kind::kOther)
            day.fClosing.reset();
    } else if (closing.fKind == Kind::kOther) {
        day.fClosing.reset();
    } else {
        // Both balances are definite, so neither may give way; the items are made to fit them
        // instead.
        AddBalancingItem(day, closing.fDate, closing.fCurrency, difference);
    }
}

// Starts from a definite opening only, so that an unspecified amount is not turned into a definite
// closing.
void CHBCIBookingDaysCreator::DeriveClosing(CHBCIBookingItemList& day)
{
    if (!day.fOpening || day.fOpening->fKind != CHBCIBookingBalance::kOpening)
        return;
    auto closing = std::make_unique<CHBCIBookingBalance>(*day.fOpening);
    closing->fAmount = day.fOpening->fAmount + day.SumAmounts(true);
    // The last booked item in list order gives the date. Without one, the closing keeps the
    // opening's date.
    for (int32_t i = day.fItems.GetCount(); i >= 1; --i) {
        if (day.fItems.At(i)->IsBooked()) {
            closing->fDate = day.fItems.At(i)->fBookingDate;
            break;
        }
    }
    closing->ChangeKind(CHBCIBookingBalance::kClosing);
    day.fClosing = std::move(closing);
}

// Mirror of DeriveClosing, and likewise needs a definite balance: closing 500 with booked items of
// 30 gives 470. It is dated to the eve of the day, in line with how PrepareItems reads an
// opening's date.
void CHBCIBookingDaysCreator::DeriveOpening(CHBCIBookingItemList& day)
{
    if (!day.fClosing || day.fClosing->fKind != CHBCIBookingBalance::kClosing)
        return;
    auto opening = std::make_unique<CHBCIBookingBalance>(*day.fClosing);
    opening->fAmount = day.fClosing->fAmount - day.SumAmounts(true);
    if (IsSet(day.fDate))
        opening->fDate = DayBefore(day.fDate);
    opening->ChangeKind(CHBCIBookingBalance::kOpening);
    day.fOpening = std::move(opening);
}

void CHBCIBookingDaysCreator::MergeLists()
{
    CHBCIBookingItemList* first = fItems->fLists.First();
    if (first == nullptr)
        return;
    fCurrentList = first;
    // The first list is its own source here: its report balances move into its fOpening and
    // fClosing, against which those of the other lists are then compared.
    TakeListBalances(*first, *first);
    while (fItems->fLists.GetCount() > 1) {
        // Position 2 is the next list on each round, because the merged one is removed.
        CHBCIBookingItemList* list = fItems->fLists.At(2);
        TakeListBalances(*first, *list);
        // The items have to leave the list before it is deleted below.
        for (CHBCIBookingItem* item : ItemsOf(*list))
            MoveItem(item, *list, *first);
        fItems->fLists.Remove(list);
        delete list;
    }
    if (first->fOpening && first->fClosing) {
        // Unlike ReconcileDay, no balancing item is made here: with opening 100, items of 20 and
        // closing 150, both balances are dropped.
        if (first->fOpening->fAmount + first->SumAmounts(true) != first->fClosing->fAmount) {
            first->fOpening.reset();
            first->fClosing.reset();
        }
    } else if (first->fOpening) {
        DeriveClosing(*first);
    } else if (first->fClosing) {
        DeriveOpening(*first);
    }
}

// Over several calls the target ends up with the earliest opening and the latest closing.
// Unspecified balances are not taken and stay with their source.
void CHBCIBookingDaysCreator::TakeListBalances(CHBCIBookingItemList& target, CHBCIBookingItemList& source)
{
    CHBCIBookingBalance* opening = nullptr;
    CHBCIBookingBalance* closing = nullptr;
    FindListBalances(source, opening, closing);
    if (opening != nullptr && opening->fKind != CHBCIBookingBalance::kOther &&
        (!target.fOpening || opening->IsBefore(*target.fOpening))) {
        // Detached first, because the unique_ptr becomes the owner and two owners would free the
        // balance twice. An opening the target held before is freed by the reset.
        source.fBalances.Remove(opening);
        target.fOpening.reset(opening);
    }
    if (closing != nullptr && closing != opening && closing->fKind != CHBCIBookingBalance::kOther &&
        (!target.fClosing || closing->IsAfter(*target.fClosing))) {
        source.fBalances.Remove(closing);
        target.fClosing.reset(closing);
    }
}

CHBCIBookingItem* CHBCIBookingDaysCreator::NewItem()
{
    return NewBookingItem();
}

// ---- the variants

CHBCIBookingDaysCreatorGeneric::~CHBCIBookingDaysCreatorGeneric() = default;
CHBCIBookingItem* CHBCIBookingDaysCreatorGeneric::NewBookingItem()
{
    return new CHBCIBookingItemGeneric();
}

CHBCIBookingDaysCreatorFinanzInformatik::~CHBCIBookingDaysCreatorFinanzInformatik() = default;
CHBCIBookingItem* CHBCIBookingDaysCreatorFinanzInformatik::NewBookingItem()
{
    return new CHBCIBookingItemFinanzInformatik();
}

CHBCIBookingDaysCreatorGAD::~CHBCIBookingDaysCreatorGAD() = default;
CHBCIBookingItem* CHBCIBookingDaysCreatorGAD::NewBookingItem()
{
    return new CHBCIBookingItemGAD();
}

CHBCIBookingDaysCreatorHaspa::~CHBCIBookingDaysCreatorHaspa() = default;
CHBCIBookingItem* CHBCIBookingDaysCreatorHaspa::NewBookingItem()
{
    return new CHBCIBookingItemHaspa();
}

CHBCIBookingDaysCreator* NewBookingDaysCreator(int16_t dataCentre)
{
    // An unlisted code is not an error, so callers get a usable creator for any value.
    switch (dataCentre) {
    case 13:
        return new CHBCIBookingDaysCreatorHaspa();
    case 12:
        return new CHBCIBookingDaysCreatorGAD();
    case 11:
        return new CHBCIBookingDaysCreatorFinanzInformatik();
    default:
        return new CHBCIBookingDaysCreatorGeneric();
    }
}

// ---- the day list

int16_t CHBCIBookingDaysCreatorBookingDayList::Compare(const CHBCIBookingItemList* a,
                                                       const CHBCIBookingItemList* b) const
{
    // Equal dates do not normally meet here, since SplitIntoDays asks FindDay before it adds a
    // day.
    return a->fDate.Compare(b->fDate);
}

CHBCIBookingItemList* CHBCIBookingDaysCreatorBookingDayList::FindDay(const DMYLong& date) const
{
    for (int32_t i = 1; i <= GetCount(); ++i)
        if (At(i)->fDate == date)
            return At(i);
    return nullptr;
}

void CHBCIBookingDaysCreatorBookingDayList::MoveAllTo(TemplateList_AC<CHBCIBookingItemList>& target)
{
    for (int32_t i = 1; i <= GetCount(); ++i)
        target.Add(At(i));
    // The target owns the days now, so they are only forgotten here and not freed.
    RemoveAll();
}

// ---- the distributor

CHBCIBookingBalancesDistributor::CHBCIBookingBalancesDistributor(CHBCIBookingItemList& list,
                                                                 const TemplateList_AC<CHBCIBookingItemList>& days)
    : fList(list), fCurrency(list.fCurrency), fDays(days)
{
    // TakeBalance shrinks list.fBalances during the walk; this copy keeps the positions steady for
    // fNextBalance and the look-ahead.
    for (int32_t i = 1; i <= list.fBalances.GetCount(); ++i)
        fBalances.Add(list.fBalances.At(i));
}

CHBCIBookingBalancesDistributor::~CHBCIBookingBalancesDistributor() = default;

CHBCIBookingBalance* CHBCIBookingBalancesDistributor::TakeBalance(CHBCIBookingBalance* balance)
{
    // Gives up the list's ownership; the caller must store the result in an owner at once.
    fList.fBalances.Remove(balance);
    return balance;
}

// `day` counts from 0, and the number of days means that none is left. The taken flags describe
// the current day, so they are cleared only when it really changes.
void CHBCIBookingBalancesDistributor::MoveToDay(int32_t day)
{
    if (day == fNextDay)
        return;
    fNextDay = day;
    fOpeningTaken = false;
    fClosingTaken = false;
}

// Two cursors, one over the balances and one over the days, move forward and do not turn back.
// Balances without a date, in another currency or without a fitting day stay with the list.
void CHBCIBookingBalancesDistributor::Distribute()
{
    using Kind = CHBCIBookingBalance::Kind;
    const int32_t dayCount = fDays.GetCount();
    const int32_t balanceCount = fBalances.GetCount();
    int32_t examined = 0;
    for (fNextBalance = 0; fNextBalance < balanceCount && fNextDay < dayCount; ++fNextBalance) {
        CHBCIBookingBalance* balance = fBalances.At(fNextBalance + 1);
        if (!(balance->fCurrency == fCurrency))
            continue;
        const bool first = examined++ == 0;
        if (!IsSet(balance->fDate))
            continue;
        const bool last = fNextBalance + 1 == balanceCount;
        if (balance->fKind == Kind::kOpening || (balance->fKind == Kind::kOther && first)) {
            // An opening belongs to the first day on or after its date, so 31 March goes to 1
            // April. If that day has been served and another opening dated 1 April follows, it
            // goes to the next day.
            while (fNextDay < dayCount) {
                const DMYLong& date = fDays.At(fNextDay + 1)->fDate;
                if (date < balance->fDate || (date == balance->fDate && fOpeningTaken))
                    MoveToDay(fNextDay + 1);
                else
                    break;
            }
            if (fNextDay >= dayCount)
                return;
            CHBCIBookingItemList* day = fDays.At(fNextDay + 1);
            // A day may already hold an opening from another report; that one stays, yet the day
            // counts as served.
            if (!day->fOpening)
                day->fOpening.reset(TakeBalance(balance));
            fOpeningTaken = true;
        } else if (balance->fKind == Kind::kClosing || (balance->fKind == Kind::kOther && last)) {
            // Finds the last day not later than the closing. With days 1, 2 and 5 April and a
            // closing of 3 April, `passed` becomes 2, and the 1-based At(2) is 2 April.
            int32_t passed = fNextDay;
            while (passed < dayCount && fDays.At(passed + 1)->fDate <= balance->fDate)
                ++passed;
            if (passed == fNextDay)
                continue; // before every remaining day: stays with the list
            CHBCIBookingItemList* day = fDays.At(passed);
            // A definite closing replaces one already there, while an unspecified balance just
            // fills a gap.
            if (!day->fClosing || balance->fKind == Kind::kClosing) {
                day->fClosing.reset(TakeBalance(balance));
                fClosingTaken = true;
            }
            const CHBCIBookingBalance* following = nullptr;
            for (int32_t j = fNextBalance + 2; j <= balanceCount && following == nullptr; ++j)
                if (fBalances.At(j)->fCurrency == fCurrency)
                    following = fBalances.At(j);
            if (following != nullptr && following->fDate == balance->fDate && following->fKind != Kind::kOpening) {
                // Stays on this day because the next balance has the same date and may be a better
                // closing for it. Moving on would leave that one without a day.
                MoveToDay(passed - 1);
            } else {
                MoveToDay(passed);
                if (fNextDay >= dayCount)
                    return;
            }
        }
    }
}
