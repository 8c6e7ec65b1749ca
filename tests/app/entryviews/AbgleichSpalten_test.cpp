// The columns of the reconciliation window's two lists: what the user set
// in one window comes back in the next, each list under its own key
// (user, 'XBgA', 1 for the candidates, 2 for the downloads), so the two
// lists never take each other's layout.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "DialogAufBildschirm.h"
#include "DownloadTestFixture.h"
#include "ListLayoutStore.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UKontoabgleichFenster.h"
#include "UWindow.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

namespace abgleichspaltentest {

constexpr int32_t kUser = 7;
constexpr int32_t kKonto = 31;

class ReconciliationColumns : public downloadtest::DownloadFixture {
public:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        DownloadFixture::SetUp();
        if (IsSkipped())
            return;
        fUser.complainWhenEmpty = false;
        fSavedResources = UseApplicationResources();
        fCurrentBefore = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        ASSERT_TRUE(dialogaufbildschirm::StarteKlassen({&InitUEntityView, &InitUKontoabgleichFenster}));
        SetEntityListDatabase(&fLayouts);
        SetCurrentUserIDSource([] { return kUser; });
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(kKonto, nullptr);
    }
    void TearDown() override {
        if (fAccount)
            ReleaseEntity(fAccount);
        fAccount = nullptr;
        SetCurrentUserIDSource(nullptr);
        SetEntityListDatabase(nullptr);
        if (fCurrentBefore > 0)
            res::UseResFile(fCurrentBefore);
        if (fSavedResources != 0)
            RestoreApplicationResources(fSavedResources);
        DownloadFixture::TearDown();
    }
    // A reconciliation window shown, without bookings to pair.
    TWindow* OpenWindow() {
        TWindow* window = NewWindowFromViewResource(3212, nullptr);
        if (!window)
            return nullptr;
        auto* sicht = dynamic_cast<TAbgleichSichtView*>(window->FindSubView(0x444C4F47)); // 'DLOG'
        if (!sicht)
            return nullptr;
        auto* downloads = new TDownloadKontoeintragKartei();
        downloads->InitDownloadKontoeintragKartei();
        AbgleichOeffnung opening;
        opening.autoPair = false;
        sicht->InitAbgleichSichtView(fAccount, downloads, opening, true);
        window->Open();
        return window;
    }
    static TEntityTextGridView* List(TWindow* window, uint32_t id) {
        return dynamic_cast<TEntityTextGridView*>(window->FindSubView(id));
    }
    // The widths of the columns but the last, which fills the list.
    static std::vector<int16_t> Widths(TEntityTextGridView* list) {
        std::vector<int16_t> widths;
        for (int16_t c = 1; c < list->fColumnCount; ++c)
            widths.push_back(list->GetColumnWidth(c));
        return widths;
    }
    // The widths stored for the key, in column order, the last left out.
    std::vector<int16_t> Stored(int32_t subKey) {
        std::vector<int16_t> widths;
        for (const auto& bytes : fLayouts.files[kListColumnFile]) {
            ListColumnRecord column;
            std::memcpy(&column, bytes.data(), sizeof column);
            if (column.userID == kUser && column.listKind == kAbgleichSettings && column.subKey == subKey)
                widths.push_back(column.width);
        }
        if (!widths.empty())
            widths.pop_back();
        return widths;
    }

    listlayouttest::LayoutStore fLayouts;
    TEigenkonto* fAccount = nullptr;
    int16_t fSavedResources = 0;
    int16_t fCurrentBefore = 0;
};

TEST_F(ReconciliationColumns, EachListKeepsItsOwnColumnsForTheNextWindow) {
    TWindow* first = OpenWindow();
    ASSERT_NE(first, nullptr);
    TEntityTextGridView* candidates = List(first, kAbgleichListe);
    TEntityTextGridView* downloads = List(first, kAbgleichListe2);
    ASSERT_NE(candidates, nullptr);
    ASSERT_NE(downloads, nullptr);
    ASSERT_GE(candidates->fColumnCount, 3);
    ASSERT_GE(downloads->fColumnCount, 3);
    EXPECT_TRUE(Stored(1).empty() && Stored(2).empty()) << "nothing stored by opening";
    const std::vector<int16_t> defaults = Widths(candidates);
    ASSERT_EQ(Widths(downloads), defaults) << "both lists start alike";

    // The user widens the second column of the candidates and narrows the
    // first of the downloads.
    candidates->SetColumnWidth(2, 1, 171);
    candidates->IncrementLayoutChangeCount();
    downloads->SetColumnWidth(1, 1, 63);
    downloads->IncrementLayoutChangeCount();
    std::vector<int16_t> mine = defaults, theirs = defaults;
    mine[1] = 171;
    theirs[0] = 63;
    first->Close();
    EXPECT_EQ(Stored(1), mine) << "the candidates under ('XBgA', 1)";
    EXPECT_EQ(Stored(2), theirs) << "the downloads under ('XBgA', 2)";

    TWindow* second = OpenWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Widths(List(second, kAbgleichListe)), mine);
    EXPECT_EQ(Widths(List(second, kAbgleichListe2)), theirs);
    second->Close();

    // Another user sees the window as it comes.
    SetCurrentUserIDSource([] { return kUser + 1; });
    TWindow* other = OpenWindow();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Widths(List(other, kAbgleichListe)), defaults);
    EXPECT_EQ(Widths(List(other, kAbgleichListe2)), defaults);
    other->Close();
}

} // namespace abgleichspaltentest
