// The editor of an entry that gathers others: a collector of orders or a
// statement with its old and new balance. The commands of its embedded
// entry list go to the list's scroller; the balance fields show their value
// in euros in brackets beside them.
#pragma once

#include <cstdint>
#include <string>

#include "UKontoeintragView.h"

class TScroller;

// The euro companion of an amount: empty for euros, else the euro amount
// text in brackets.
std::string EuroCompanionText(WaehrungCode currency, double cents);
// The companion of an amount field: its identifier with 'o' first
// ('bSDA' gives 'oSDA').
uint32_t EuroCompanionID(uint32_t amountField);

class TSammlerView : public TKontoeintragView {
    MA_DECLARE_CLASS(TSammlerView)
public:
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    // The scroller holding 'LIST'; nil without one.
    TScroller* ListScroller();
    void ShowEURText(uint32_t amountField);
    // Recomputes the new balance into 'bSDN' and 'oSDN'.
    void UpdateNewBalance();
};

void InitUSammlerView();
