// The saved view's editor in its window: filled from the view, retitled
// when the view is renamed elsewhere, closed when it is deleted elsewhere.
#include <gtest/gtest.h>

#include "../../framework/ApplicationTestSupport.h"
#include "SichtTestSupport.h"
#include "UEntity.h"
#include "UFailure.h"
#include "USichtView.h"
#include "UWindow.h"

namespace sichteditortest {

using namespace sichttest;

std::string TitleOf(TWindow* window) {
    std::string title;
    window->GetTitle(title);
    return title;
}

class SichtEditorTest : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        static const bool started = [] {
            StartWidgetsOffscreen();
            RegisterFrameworkClasses();
            return true;
        }();
        (void)started;
        StartSichtWindowUnits();
        fApp = new TApplication();
        StartTestApplication(fApp);
    }
    void TearDown() override {
        if (fApp)
            fApp->Free();
        fApp = nullptr;
        SichtDatabaseTest::TearDown();
    }

    TApplication* fApp = nullptr;
};

TEST_F(SichtEditorTest, RenamedElsewhereTheWindowIsRetitledDeletedItCloses) {
    TSicht* view = NewSicht();
    view->PrepareNew();
    view->fName = "Miete";
    view->fKonto = 0;
    view->fStatus = 2;
    view->fRowCount = 1;
    view->fRows[0] = {12, 3, "miete"};
    view->Save(nullptr, 0);
    const int32_t id = view->GetID();
    // The window takes a use of its own, given back when it closes.
    view->Retain();
    try {
        view->OpenEditWindow(nullptr, true, nullptr);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        FAIL() << "the editor does not open: " << failure.error << ", message " << failure.message;
    }
    auto* editor = dynamic_cast<TSichtEditorView*>(view->fEditView);
    ASSERT_NE(editor, nullptr);
    auto* window = dynamic_cast<TWindow*>(editor->GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TitleOf(window), "Miete");
    EXPECT_EQ(editor->GetStatus(), 2);
    EXPECT_EQ(editor->GetKonto(), 0);
    EXPECT_EQ(editor->CountRows(), 1);
    EXPECT_EQ(editor->GetMenuID(), 6);

    // Another copy of the record renamed and stored: the editor reads the
    // view again and takes its new name as the window's title.
    auto* other = new TSicht();
    other->InitSicht(id, -1, nullptr);
    other->Read(0);
    other->fName = "Strom";
    other->SetNewTag(kStoredEntityTag);
    other->Save(nullptr, 0);
    ReleaseEntity(other);
    editor->EntityChanged(kEntityUpdated, nullptr, kSichtType, id);
    EXPECT_EQ(view->fName, "Strom");
    EXPECT_EQ(TitleOf(window), "Strom");
    // A notice of another view changes nothing.
    editor->EntityChanged(kEntityDeleted, nullptr, kSichtType, id + 1);
    EXPECT_EQ(view->fEditView, editor);

    editor->EntityChanged(kEntityDeleted, nullptr, kSichtType, id);
    EXPECT_EQ(view->fEditView, nullptr);
}

} // namespace sichteditortest
