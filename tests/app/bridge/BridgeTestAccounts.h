// The own accounts and the logged-in user as the bridge's tests set them:
// a global own-account list with the test's accounts in its order, and the
// account unit's neighbours answering the test's user.
#pragma once

#include <vector>

#include "UEigenkonto.h"
#include "UKontoMessenger.h"

namespace bridgetest {

class TListedAccounts : public TKontoMessenger {
public:
    TEigenkonto* OwnAccountAt(int16_t position, bool retain) override
    {
        if (position < 1 || position > static_cast<int16_t>(fAccounts.size()))
            return nullptr;
        TEigenkonto* account = fAccounts[size_t(position - 1)];
        if (retain)
            account->Retain();
        return account;
    }
    int16_t OwnAccountCount() override { return static_cast<int16_t>(fAccounts.size()); }
    std::vector<TEigenkonto*> fAccounts;
};

class TLoggedInUser : public EigenkontoNeighbours {
public:
    void CalcKontostand(TEigenkonto*, DMYLong, double& balance, WaehrungCode& currency) override
    {
        balance = 0;
        currency = kWaehrungEUR;
    }
    int32_t CountEntriesAllDates(TEigenkonto*) override { return 0; }
    bool IsListedAccount(TEigenkonto*) override { return true; }
    void RefreshMainBalance() override {}
    TEntity* GetCurrentUser() override { return fUser; }
    TEntity* fUser = nullptr;
};

} // namespace bridgetest
