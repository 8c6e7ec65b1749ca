// The transmission window offscreen: made from its view resource when the
// first line of a run arrives, its cancel button seen by the kernel's poll,
// its check boxes filtering the lines, the save button after the run; grabs
// of the window during the run and after it are kept among the artefacts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UHBCIOutputHandler.h"
#include "UProtokollHandler.h"
#include "ui/FileDialogs.h"

namespace bridge_window_test {

// Drives a protocol handler without a user: Line feeds it items, Click sends control events to its
// dialog, and Shown and the row count tell what the window did. Each test gets a fresh handler,
// which has no window until the first Line, so Shown, Dialog and Click may only be used after one.
class ProtokollWindow : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUProtokollHandler();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        fHandler = static_cast<THBCIProtokollHandler*>(NewObjectOfClass(&THBCIProtokollHandler::ClassRef()));
        fHandler->InitProtokollHandler();
    }
    void TearDown() override
    {
        // The save test's hook captures that test's local path by reference, so it must not
        // outlive the test.
        ui::SetPutFileHook({});
        fHandler->Free();
        ToolkitViewTest::TearDown();
    }
    // The item is handed to the handler and not freed here.
    void Line(int16_t kind, bool detail, const std::string& text)
    {
        auto* item = static_cast<THBCIProtokollItem*>(NewObjectOfClass(&THBCIProtokollItem::ClassRef()));
        item->InitProtokollItem(kind, detail, text, false);
        fHandler->AddLine(item);
    }
    // A view that is not found counts as hidden, so a false result alone does not prove that the
    // control exists.
    bool Shown(uint32_t identifier)
    {
        TView* view = fHandler->GetWindow()->FindSubView(identifier);
        return view != nullptr && view->IsShown();
    }
    TDialogView* Dialog() { return dynamic_cast<TDialogView*>(fHandler->GetWindow()->FindSubView(ui::FourCC("DLOG"))); }
    // The event goes straight to the dialog, past the control's own mouse handling, so a check box
    // has to be toggled first for the dialog to find its new state. A missing control ends only
    // this helper, not the calling test.
    void Click(uint32_t identifier, int16_t event)
    {
        TView* control = fHandler->GetWindow()->FindSubView(identifier);
        ASSERT_NE(control, nullptr);
        if (auto* box = dynamic_cast<TCheckBox*>(control))
            box->Toggle(false);
        Dialog()->DoEvent(control, event);
    }
    THBCIProtokollHandler* fHandler = nullptr;
};

TEST_F(ProtokollWindow, ARunShowsItsLinesAndEndsWithTheSaveButton)
{
    Line(kProtokollHinweis, false, "Verbindung zur Bank wird aufgebaut");
    Line(kProtokollErfolg, false, "0010: Nachricht entgegengenommen.");
    Line(kProtokollWarnung, true, "3060: Bitte beachten Sie die enthaltenen Warnungen.");
    // 0x8A is the Mac Roman a umlaut; the saved file is expected to hold the same byte.
    Line(kProtokollFehler, false, "9050: Die Nachricht enth\x8A" "lt Fehler.");
    TWindow* window = fHandler->GetWindow();
    ASSERT_NE(window, nullptr);
    THBCIProtokollView* view = fHandler->GetProtokollView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetWindow(), window);
    // Four lines went in, and the 3060 one is marked as detail, which leaves three rows.
    EXPECT_EQ(view->fRowCount, 3) << "detail lines are hidden at first";
    EXPECT_TRUE(Shown(ui::FourCC("cncl")));
    EXPECT_FALSE(Shown(ui::FourCC("SAVE")));
    EXPECT_TRUE(Shown(ui::FourCC("indi")));
    SaveToolkitArtefact(GrabToolkitWindow(window), "transmission-window-running.png");

    // The check boxes filter the lines.
    Click(ui::FourCC("cDTL"), kCheckBoxEvent);
    EXPECT_EQ(view->fRowCount, 4);
    // Switching this box off takes out the 9050 line: 4 rows become 3. The 3060 line is then the
    // last, and asking for it as 3 shows that rows count from 1.
    Click(ui::FourCC("cFEH"), kCheckBoxEvent);
    EXPECT_EQ(view->fRowCount, 3);
    EXPECT_EQ(view->GetTypeSelectText(3), "3060: Bitte beachten Sie die enthaltenen Warnungen.");
    // Switched on again because the save below writes only the shown lines and expects all four.
    Click(ui::FourCC("cFEH"), kCheckBoxEvent);
    EXPECT_EQ(view->fRowCount, 4);

    // The cancel button is what the kernel's poll sees; a new run forgets it.
    EXPECT_FALSE(fHandler->IsCancelRequested());
    Click(ui::FourCC("cncl"), kButtonEvent);
    EXPECT_TRUE(fHandler->IsCancelRequested());
    fHandler->ResetCancel();
    EXPECT_FALSE(fHandler->IsCancelRequested());

    fHandler->FinishTransfer();
    EXPECT_FALSE(Shown(ui::FourCC("cncl")));
    EXPECT_TRUE(Shown(ui::FourCC("SAVE")));
    EXPECT_FALSE(Shown(ui::FourCC("indi")));
    SaveToolkitArtefact(GrabToolkitWindow(window), "transmission-window-done.png");

    // The save button writes the shown lines.
    const std::string path = std::string(zentavo_test_paths::TestArtefactDir()) + "/Uebertragung.txt";
    // A file left by an earlier run could otherwise pass for the one saved now; removing a missing
    // file is no error.
    std::filesystem::remove(path);
    // Answers the file question in place of a dialog: the path is filled in and 0 lets the save go
    // on.
    ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
        answer.path = path;
        return 0;
    });
    Click(ui::FourCC("SAVE"), kButtonEvent);
    std::ifstream in(path, std::ios::binary);
    // Read in binary so that the line ends arrive as written: a single carriage return after every
    // line, the last included.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "Verbindung zur Bank wird aufgebaut\r"
              "0010: Nachricht entgegengenommen.\r"
              "3060: Bitte beachten Sie die enthaltenen Warnungen.\r"
              "9050: Die Nachricht enth\x8A" "lt Fehler.\r");
}

// Walks the output handler through three states: no protocol, a protocol without a window, and a
// protocol whose first line has made the window. Only the last yields a parent.
TEST_F(ProtokollWindow, TheTransmissionWindowIsTheParentOfTheRequestsDialogs)
{
    auto* output = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    output->InitHBCIOutputHandler();
    EXPECT_EQ(output->GetProtokollWindow(), nullptr) << "no protocol yet";
    output->SetProtokollHandler(fHandler, false);
    EXPECT_EQ(output->GetProtokollWindow(), nullptr) << "a protocol without its window";
    Line(kProtokollHinweis, false, "Verbindung zur Bank wird aufgebaut");
    ASSERT_NE(fHandler->GetWindow(), nullptr);
    EXPECT_EQ(output->GetProtokollWindow(), fHandler->GetWindow()->fWindow);
    // The fixture frees its protocol handler itself.
    output->SetProtokollHandler(nullptr, false);
    output->Free();
}

} // namespace bridge_window_test
