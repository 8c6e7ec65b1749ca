// What the offscreen tests of the category and split views share: Qt
// offscreen with the application's resources in reach of views and menus,
// the entity unit and number formats started once, a database with the
// application's schema per test (skipped without the sqlite3 program), and
// the Alt key (the Option key) held for a while.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <memory>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "AccountTestSupport.h"
#include "ListTestSupport.h"
#include "UKontoeintragKategorie.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"

namespace categoryviewtest {

// Holds the Alt key down while it lives.
class OptionKeyHeld {
public:
    OptionKeyHeld()
    {
        fWindow.show();
        QTest::keyPress(&fWindow, Qt::Key_Alt, Qt::AltModifier);
    }
    ~OptionKeyHeld() { QTest::keyRelease(&fWindow, Qt::Key_Alt, Qt::NoModifier); }

private:
    QWindow fWindow;
};

// Stores a split of the entry in euro and answers its id.
inline int32_t StoreEuroSplit(int32_t entry, int32_t kategorie, double cents)
{
    auto* split = new TKontoeintragKategorie();
    split->IKontoeintragKategorie(0, entry, nullptr);
    split->PrepareNew();
    split->fKategorieID = kategorie;
    split->SetBetrag(kWaehrungEUR, cents);
    split->Save(nullptr, 0);
    const int32_t id = split->GetID();
    ReleaseEntity(split);
    return id;
}

constexpr double kEntryCents = 10000;

// The entry editor's amount, as the entries above this layer give it:
// every entry is one of 100,00 EUR.
class EntryOfHundredEuro : public KontoeintragSplitHost {
public:
    bool GetEditorBetrag(TKontoeintragKategorieKartei*, double& amount, WaehrungCode& currency) override
    {
        amount = kEntryCents;
        currency = kWaehrungEUR;
        return true;
    }
    bool GetEintragBetragIn(int32_t, WaehrungCode, double& amount) override
    {
        amount = kEntryCents;
        return true;
    }
};

class CategoryViewTest : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        entitytest::StartEntityUnit();
        accounttest::OpenApplicationResources();
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
    }
    void SetUp() override
    {
        listtest::MakeApplicationResourcesCurrent();
        ToolkitViewTest::SetUp();
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        fDatabase = listtest::OpenDatabaseKeepingResources();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
    }
    void TearDown() override
    {
        ToolkitViewTest::TearDown();
        AfterWindowsFreed();
        fDatabase.reset();
    }
    // What goes after the test's window and before the database.
    virtual void AfterWindowsFreed() {}
    // Whether the base's set-up let the test go on.
    bool Ready() { return !IsSkipped() && !HasFatalFailure(); }
    // The window of the view resource, opened and in front; freed after
    // the test.
    TWindow* OpenInFront(int16_t viewID)
    {
        TWindow* window = OpenWindow(viewID);
        if (window) {
            window->Open();
            window->Select(false);
        }
        return window;
    }

    std::unique_ptr<entitytest::EntityDatabase> fDatabase;
};

} // namespace categoryviewtest
