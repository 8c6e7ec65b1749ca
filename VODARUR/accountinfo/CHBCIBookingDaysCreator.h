// The booking-days creators: they turn the item lists of a turnover report
// (one list per report, with the balances the report stated) into what the
// application imports. Booked turnovers become one list per booking day in
// ascending order, each with an opening and a closing balance that agree
// with the day's booked items; pending turnovers become one list per account.
// Where the balances do not add up they are derived, dropped, or made to
// agree by generated balancing items (flag 4). The creator also makes every
// item, so the bank's data centre chooses the item class.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIBookingItem.h"

class CHBCIBookingDaysCreator {
public:
    CHBCIBookingDaysCreator();
    CHBCIBookingDaysCreator(const CHBCIBookingDaysCreator&) = delete;
    CHBCIBookingDaysCreator& operator=(const CHBCIBookingDaysCreator&) = delete;
    virtual ~CHBCIBookingDaysCreator();

    // Booked turnovers of one account: booking days with linked balances.
    virtual void CreateBookingDays(CHBCIBookingItems& items);
    // Pending turnovers of one account: finished items in one list.
    virtual void CreateSingleList(CHBCIBookingItems& items);
    // Gives the last booked day the pending list's opening as closing when
    // it has none, and links the days again.
    virtual void CarryPendingOpening(CHBCIBookingItems& booked, CHBCIBookingItems& pending);
    // A generated, booked item dated `date`; 100 when no item can be made.
    virtual CHBCIBookingItem* NewBalancingItem(const vodarur::DMYLong& date, const CStr255_AC& currency, int64_t cents,
                                               const CStr255_AC& account, const CStr255_AC& bank,
                                               const CStr255_AC& name);

    // The steps of the three operations above.
    virtual void PrepareItems();
    virtual void FinishItems();
    virtual void CompleteItemDates(CHBCIBookingItem& item, const vodarur::DMYLong& from, const vodarur::DMYLong& to,
                                   vodarur::DMYLong& running);
    virtual void BalanceSubItems(CHBCIBookingItem& item);
    virtual void FinishItem(CHBCIBookingItem& item);
    virtual void SplitIntoDays();
    virtual void MergeLists();
    virtual void LinkDayBalances();
    virtual void TakeListBalances(CHBCIBookingItemList& target, CHBCIBookingItemList& source);

    // A new empty item of the variant's class (the caller owns it).
    virtual CHBCIBookingItem* NewBookingItem() = 0;
    virtual CHBCIBookingItem* NewItem();

    // The opening and closing candidates among the list's report balances
    // of the list's currency (null when there is none).
    static void FindListBalances(const CHBCIBookingItemList& list, CHBCIBookingBalance*& opening,
                                 CHBCIBookingBalance*& closing);

protected:
    // Links one day with its neighbours, reconciles it and derives what is
    // missing; true when it ends with both balances.
    bool LinkDay(CHBCIBookingItemList& day, int32_t index);
    void ReconcileDay(CHBCIBookingItemList& day);
    static void DeriveClosing(CHBCIBookingItemList& day);
    static void DeriveOpening(CHBCIBookingItemList& day);
    // Adds a balancing item for `cents` to the day, with account, bank and
    // name of its first item (the day's own key and no name without items).
    void AddBalancingItem(CHBCIBookingItemList& day, const vodarur::DMYLong& date, const CStr255_AC& currency,
                          int64_t cents);
    void ResetWorkingState();

    CHBCIBookingItems* fItems = nullptr;
    vodarur::DMYLong fToday;
    vodarur::DMYLong fCurrentDayDate;
    CHBCIBookingItemList* fCurrentDay = nullptr;
    int32_t fListIndex = 0;
    CHBCIBookingItemList* fCurrentList = nullptr;
    int32_t fItemIndex = 0;
    CHBCIBookingItem* fCurrentItem = nullptr;

private:
    class RunScope;
};

class CHBCIBookingDaysCreatorGeneric : public CHBCIBookingDaysCreator {
public:
    ~CHBCIBookingDaysCreatorGeneric() override;
    CHBCIBookingItem* NewBookingItem() override;
};

class CHBCIBookingDaysCreatorFinanzInformatik : public CHBCIBookingDaysCreatorGeneric {
public:
    ~CHBCIBookingDaysCreatorFinanzInformatik() override;
    CHBCIBookingItem* NewBookingItem() override;
};

class CHBCIBookingDaysCreatorGAD : public CHBCIBookingDaysCreatorGeneric {
public:
    ~CHBCIBookingDaysCreatorGAD() override;
    CHBCIBookingItem* NewBookingItem() override;
};

class CHBCIBookingDaysCreatorHaspa : public CHBCIBookingDaysCreatorGeneric {
public:
    ~CHBCIBookingDaysCreatorHaspa() override;
    CHBCIBookingItem* NewBookingItem() override;
};

// The booking days found so far, owned and ordered by their date.
class CHBCIBookingDaysCreatorBookingDayList : public TemplateAutoSortedList_AC<CHBCIBookingItemList> {
public:
    int16_t Compare(const CHBCIBookingItemList* a, const CHBCIBookingItemList* b) const override;
    // The day of that date, or null.
    CHBCIBookingItemList* FindDay(const vodarur::DMYLong& date) const;
    // Hands every day, in ascending order, to `target` and forgets them.
    void MoveAllTo(TemplateList_AC<CHBCIBookingItemList>& target);
};

// Hands the report balances of one list to the days its items reached,
// visited in ascending date order.
class CHBCIBookingBalancesDistributor {
public:
    CHBCIBookingBalancesDistributor(CHBCIBookingItemList& list, const TemplateList_AC<CHBCIBookingItemList>& days);
    CHBCIBookingBalancesDistributor(const CHBCIBookingBalancesDistributor&) = delete;
    CHBCIBookingBalancesDistributor& operator=(const CHBCIBookingBalancesDistributor&) = delete;
    virtual ~CHBCIBookingBalancesDistributor();

    void Distribute();

private:
    // Moves the balance out of the list's report balances.
    CHBCIBookingBalance* TakeBalance(CHBCIBookingBalance* balance);
    void MoveToDay(int32_t day);

    CHBCIBookingItemList& fList;
    CStr255_AC fCurrency;
    int32_t fNextDay = 0;
    const TemplateList_AC<CHBCIBookingItemList>& fDays;
    int32_t fNextBalance = 0;
    TemplateList_AC<CHBCIBookingBalance> fBalances; // the list's balances as they were
    bool fOpeningTaken = false;
    bool fClosingTaken = false;
};

// 13 Haspa, 12 GAD, 11 Finanz Informatik, any other code the generic
// creator. The caller owns it.
CHBCIBookingDaysCreator* NewBookingDaysCreator(int16_t dataCentre);
