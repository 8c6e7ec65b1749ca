// What the messenger tests share: Qt offscreen for the pop-ups, the
// application's menus, a database with a logged-in user, and a messenger
// of their own registered with the entity messenger for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../framework/ApplicationTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "AccountTestSupport.h"
#include "KontoMessengerEnd.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UKontoMessenger.h"
#include "UToolboxUtilities.h"
#include "ui/Menus.h"

namespace messengertest {

using namespace accounttest;

// The texts of a menu's items, in order.
inline std::vector<std::string> MenuItems(ui::MenuRef menu)
{
    std::vector<std::string> items;
    for (int16_t k = 1; menu && k <= ui::CountMenuItems(menu); ++k)
        items.push_back(ui::GetMenuItemText(menu, k));
    return items;
}

inline std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The main window and the database as the messenger sees them: every
// refresh in the order asked, and the source list, which reads the account
// it is told of.
class RecordingNeighbours : public EigenkontoNeighbours {
public:
    void CalcKontostand(TEigenkonto* konto, DMYLong, double& balance, WaehrungCode& currency) override
    {
        ++fBalanceReads;
        balance = konto->fDateiReferenz * 100; // the test's balance in whole units
        currency = kWaehrungEUR;
    }
    int32_t CountEntriesAllDates(TEigenkonto*) override { return 0; }
    bool IsListedAccount(TEigenkonto*) override { return false; }
    void RefreshMainBalance() override { fLog.push_back("balance"); }
    void RefreshMainEntrySums() override { fLog.push_back("sums"); }
    void RefreshMainChart() override { fLog.push_back("chart"); }
    void SourceEntityChanged(uint32_t event, TEntity* entity, uint32_t, int32_t id) override
    {
        const char code[5] = {char(event >> 24), char(event >> 16), char(event >> 8), char(event), 0};
        // A freed account would be read here.
        const std::string name = entity ? static_cast<TKonto*>(entity)->GetBezeichnung() : std::string("nil");
        fLog.push_back(std::string("source ") + code + " " + std::to_string(id) + " " + name);
    }
    TEntity* GetCurrentUser() override { return fUser; }
    std::string GetUserName(TEntity* user) override { return "user " + std::to_string(user->GetID()); }
    void SetMainUserName(const std::string& name, bool redraw) override
    {
        fLog.push_back("name " + name + (redraw ? " redraw" : ""));
    }

    std::vector<std::string> fLog;
    TEntity* fUser = nullptr;
    int fBalanceReads = 0;
};

class MessengerTest : public AccountDatabaseTest {
public:
    static void SetUpTestSuite()
    {
        static const int16_t appFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(appFile, 0) << ZENTAVO_APP_RESOURCE_FILE;
        try {
            StartWidgetsOffscreen();
            RegisterFrameworkClasses();
            StartEntityUnit();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << "the framework does not start: " << failure.error << ", message " << failure.message;
        }
    }
    void SetUp() override
    {
        AccountDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        // The menus come from the application's resource file.
        fSavedResFile = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        ToolboxStartup();
        // Menu 25 stands in the menu bar.
        if (!ui::GetMenuHandle(kAccountsBarMenu))
            ui::InsertMenu(GetAppMenu(kAccountsBarMenu), 0);
        fNeighboursBefore = GetEigenkontoNeighbours();
        SetEigenkontoNeighbours(&fNeighbours);
        fMessengerBefore = gKontoMessenger;
        fMessenger = new TKontoMessenger();
        fMessenger->InitKontoMessenger();
        gKontoMessenger = fMessenger;
        gEntityMessenger->RegisterReceiver(fMessenger, true);
    }
    void TearDown() override
    {
        if (fMessenger) {
            gEntityMessenger->RegisterReceiver(fMessenger, false);
            EndTestKontoMessenger(fMessenger);
            gKontoMessenger = fMessengerBefore;
            SetEigenkontoNeighbours(fNeighboursBefore);
            res::UseResFile(fSavedResFile);
        }
        AccountDatabaseTest::TearDown();
    }

    // A stored own account; one use for the caller.
    TEigenkonto* NewOwn(const std::string& name, const std::string& iban = "", const std::string& bic = "")
    {
        auto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        konto->PrepareNew();
        konto->SetBezeichnung(name);
        konto->fIBAN = iban;
        konto->fBIC = bic;
        konto->Save(nullptr, 0);
        return konto;
    }
    // A stored counter-party account; one use for the caller.
    TFremdkonto* NewCounter(const std::string& name, bool inMenu)
    {
        auto* konto = new TFremdkonto();
        konto->IFremdkonto(0, nullptr);
        konto->PrepareNew();
        konto->SetBezeichnung(name);
        konto->fInMenu = inMenu;
        konto->Save(nullptr, 0);
        return konto;
    }
    void Rename(TKonto* konto, const std::string& name)
    {
        konto->SetBezeichnung(name);
        konto->Save(nullptr, 0);
    }

    RecordingNeighbours fNeighbours;
    EigenkontoNeighbours* fNeighboursBefore = nullptr;
    TKontoMessenger* fMessenger = nullptr;
    TKontoMessenger* fMessengerBefore = nullptr;
    int16_t fSavedResFile = 0;
};

} // namespace messengertest
