// The edit views of a foreign payment's reporting records: a goods report
// opens its second part and its free text to input only while their check
// boxes are set; a capital or services report opens whole.
#include <string>
#include <string_view>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UControl.h"
#include "UKontoeintragMeldesatz.h"
#include "UZentavoDialogItems.h"

// Qt's font set-up keeps fontconfig's caches until the process ends; the
// one suppression of the entries' tests, whose windows all draw text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace meldesatzviewtest {

constexpr uint32_t Id(std::string_view code)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
}

class MeldesatzViewOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        InitUEntityView();
        InitUKontoeintragMeldesatz();
    }

    // Whether the control takes input: enabled and not dimmed.
    bool Offen(std::string_view item)
    {
        TView* view = window_->FindSubView(Id(item));
        EXPECT_NE(view, nullptr) << item;
        auto* control = dynamic_cast<TControl*>(view);
        return view && view->IsViewEnabled() && (!control || !control->IsDimmed());
    }
};

TEST_F(MeldesatzViewOnScreen, TheSecondPartOfAGoodsReportOpensWithItsCheckBox)
{
    ASSERT_NE(OpenWindow(3800), nullptr);
    auto* view = dynamic_cast<TKontoeintragMeldesatzView*>(window_->FindSubView(Id("DLOG")));
    ASSERT_NE(view, nullptr);
    auto* folgeteil = dynamic_cast<TCheckBox*>(window_->FindSubView(Id("VFRM")));
    auto* angaben = dynamic_cast<TCheckBox*>(window_->FindSubView(Id("VGAN")));
    ASSERT_NE(folgeteil, nullptr);
    ASSERT_NE(angaben, nullptr);
    view->PasseGruppenAn();
    window_->Open();

    const char* second[] = {"FWAR", "FKPW", "FPRS", "FELC", "FELN", "FMON", "FYER"};
    struct Step {
        const char* what;
        TCheckBox* box;
        bool on;
        bool secondOpen, textOpen;
    };
    const Step steps[] = {
        {"both boxes clear", nullptr, false, false, false},
        {"'VFRM' checked", folgeteil, true, true, false},
        {"'VGAN' checked too", angaben, true, true, true},
        {"'VFRM' cleared again", folgeteil, false, false, true},
    };
    for (const Step& s : steps) {
        if (s.box) {
            // A click: the check box turns itself and reports up its
            // chain of views.
            s.box->DoEvent(s.box, kCheckBoxEvent);
            ASSERT_EQ(s.box->IsChecked(), s.on) << s.what;
        }
        for (const char* item : second)
            EXPECT_EQ(Offen(item), s.secondOpen) << s.what << ": " << item;
        EXPECT_EQ(Offen("FNAM"), s.textOpen) << s.what;
        // The first part is always open.
        EXPECT_TRUE(Offen("TWAR")) << s.what;
        EXPECT_TRUE(Offen("TPRS")) << s.what;
    }
    folgeteil->DoEvent(folgeteil, kCheckBoxEvent);
    SaveToolkitArtefact(GrabToolkitWindow(window_), "goods-report-second-part.png");
}

TEST_F(MeldesatzViewOnScreen, ACapitalOrServicesReportOpensWhole)
{
    ASSERT_NE(OpenWindow(3801), nullptr);
    auto* view = dynamic_cast<TKontoeintragMeldesatzView*>(window_->FindSubView(Id("DLOG")));
    ASSERT_NE(view, nullptr);
    view->PasseGruppenAn();
    window_->Open();
    for (const char* item : {"rKAP", "rDIN", "TKPW", "TPRS", "TELC", "TELN", "FELC", "FELN", "FNAM"})
        EXPECT_NE(window_->FindSubView(Id(item)), nullptr) << item;
    EXPECT_TRUE(Offen("FNAM"));
    EXPECT_TRUE(Offen("TPRS"));
    SaveToolkitArtefact(GrabToolkitWindow(window_), "services-report.png");
}

} // namespace meldesatzviewtest
