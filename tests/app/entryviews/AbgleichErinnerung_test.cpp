// The reminder after a reconciliation as the application's view makes it:
// each hidden part takes its height out of the dialog and lifts what lies
// below it, the OK button included, and the check boxes show the wording
// of the plan. Every case is grabbed (offscreen unless a display is
// named) under the test artefacts, the dialog without any part among them.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "DialogAufBildschirm.h"
#include "UApplication.h"
#include "UControl.h"
#include "UFailure.h"
#include "UKontoabgleichFenster.h"
#include "UWindow.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace abgleicherinnerungtest {

constexpr uint32_t kAUSG = 0x41555347, kDPPL = 0x4450504C, kDONT = 0x444F4E54, kOK = 0x4F4B2020;

class AbgleichErinnerung : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        fSavedResources = UseApplicationResources();
        fCurrentBefore = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        // Once a process: the classes the dialog's views are made of.
        static const bool started = dialogaufbildschirm::StarteKlassen({});
        ASSERT_TRUE(started);
        // The views are made by the application.
        fApp = new TApplication();
        fApp->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
    }
    void TearDown() override {
        if (fApp)
            fApp->Free();
        fApp = nullptr;
        res::UseResFile(fCurrentBefore);
        RestoreApplicationResources(fSavedResources > 0 ? fSavedResources
                                                        : res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
    }
    TApplication* fApp = nullptr;
    int16_t fSavedResources = 0;
    int16_t fCurrentBefore = 0;
};

bool Shown(TWindow* window, uint32_t id) {
    TView* view = window->FindSubView(id);
    return view && view->fShown;
}

bool On(TWindow* window, uint32_t id) {
    auto* box = dynamic_cast<TCtlMgr*>(window->FindSubView(id));
    return box && box->Get32BitValue() != 0;
}

TEST_F(AbgleichErinnerung, HiddenPartsGiveUpTheirHeightAndTheBoxesFollowTheWording) {
    // The full dialog first: the heights the parts give up are its own.
    ErinnerungsPlan all;
    all.show = all.offerDont = all.showAusg = all.showDppl = all.bookingBoxesOn = true;
    TWindow* full = nullptr;
    try {
        full = MakeErinnerungsDialog("Girokonto", all);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        FAIL() << "view 3211 does not make a dialog: " << failure.error << "/" << failure.message;
    }
    ASSERT_NE(full, nullptr);
    const int32_t height = full->fSize.v;
    const int32_t okTop = full->FindSubView(kOK)->fLocation.v;
    const int32_t ausg = full->FindSubView(kAUSG)->fSize.v;
    const int32_t dppl = full->FindSubView(kDPPL)->fSize.v;
    const int32_t dont = full->FindSubView(kDONT)->fSize.v;
    full->Close();

    const struct {
        const char* name;
        bool ausg, dppl, dont, bookings;
        int32_t lifted;
    } cases[] = {
        {"AbgleichErinnerungGanz", true, true, true, true, 0},
        {"AbgleichErinnerungAusgleich", true, false, false, true, dppl + dont},
        {"AbgleichErinnerungDoppelte", false, true, true, false, ausg},
        {"AbgleichErinnerungOhneTeil", false, false, false, true, ausg + dppl + dont},
    };
    for (const auto& c : cases) {
        ErinnerungsPlan plan;
        plan.show = true;
        plan.showAusg = c.ausg;
        plan.showDppl = c.dppl;
        plan.offerDont = c.dont;
        plan.bookingBoxesOn = c.bookings;
        plan.balanceBoxesOn = !c.bookings;
        TWindow* window = MakeErinnerungsDialog("Girokonto", plan);
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_EQ(Shown(window, kAUSG), c.ausg) << c.name;
        EXPECT_EQ(Shown(window, kDPPL), c.dppl) << c.name;
        EXPECT_EQ(Shown(window, kDONT), c.dont) << c.name;
        EXPECT_EQ(window->fSize.v, height - c.lifted) << c.name;
        EXPECT_EQ(window->FindSubView(kOK)->fLocation.v, okTop - c.lifted) << c.name;
        // 'sBUC', 'sBuc' for the bookings' wording, 'sSAL', 'sSal' for the
        // balances'.
        EXPECT_EQ(On(window, 0x73425543), c.bookings) << c.name;
        EXPECT_EQ(On(window, 0x73427563), c.bookings) << c.name;
        EXPECT_EQ(On(window, 0x7353414C), !c.bookings) << c.name;
        EXPECT_EQ(On(window, 0x7353616C), !c.bookings) << c.name;
        window->Open();
        QApplication::processEvents();
        std::unique_ptr<cg::Bitmap> picture = ui::GrabWindow(window->fWindow, false);
        ASSERT_TRUE(picture && picture->Width() > 0) << c.name;
        EXPECT_EQ(picture->Height() > 0, true) << c.name;
        EXPECT_TRUE(picture->SavePNG(std::string(zentavo_test_paths::TestArtefactDir()) + "/" + c.name + ".png"))
            << c.name;
        window->Close();
    }
}

} // namespace abgleicherinnerungtest
