// A list window of 50 test records as a person sees it: the header titles
// and the count read back by tesseract, the chevron in the sorted column,
// the lock sign's icon, the adorner holding the list's focus; and an edit
// window closed after a change asking with alert 1010, answered here. Runs
// offscreen and on a real X server.
#include <unistd.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "../framework/AlertWindowSupport.h"
#include "EntityViewTestSupport.h"
#include "ProgramOutput.h"
#include "ToolkitViewTestSupport.h"
#include "UEditText.h"
#include "UEntityView.h"
#include "UToolboxUtilities.h"
#include "ui/Views.h"

namespace {

constexpr int16_t kScreenListWindow = 5790;
constexpr int16_t kScreenEditWindow = 5791;

class EntityListOnScreen : public ToolkitViewTest {
protected:
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // The lock's icon families are the application's own.
        savedAppFile_ = UseApplicationResources();
        InitUEntityView();
        SetEntityViewModel(&model_);
        for (int i = 0; i < 50; ++i) {
            records_[i] = TestRecord{.id = 101 + i, .value = 25 * (i + 1), .uses = 0};
            list_.records.push_back(&records_[i]);
        }
    }
    void TearDown() override {
        SetTargetHandler(nullptr);
        RestoreApplicationResources(savedAppFile_);
        ToolkitViewTest::TearDown();
        SetEntityViewModel(nullptr);
    }
    template <class View>
    View* Find(const char (&identifier)[5]) {
        return dynamic_cast<View*>(window_->FindSubView(ui::FourCC(identifier)));
    }
    QImage Grab(const std::string& name) {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ui::HIWindowFlush(window_->fWindow);
        const QImage grab = GrabToolkitWindow(window_);
        SaveToolkitArtefact(grab, name);
        return grab;
    }
    // The darkest grey level in a rectangle of the grab.
    static int Darkest(const QImage& image, QRect area) {
        int darkest = 255;
        area = area.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    }

    // The lightest grey level in a rectangle of the grab.
    static int Brightest(const QImage& image, QRect area) {
        int brightest = 0;
        area = area.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        return brightest;
    }
    // Pixels whose red and blue differ by more than 40 (not a grey).
    static int Coloured(const QImage& image, QRect area) {
        int count = 0;
        area = area.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                count += std::abs(qRed(pixel) - qBlue(pixel)) > 40;
            }
        return count;
    }

    FakeEntityModel model_;
    TestList list_;
    TestRecord records_[50];
    int16_t savedAppFile_ = 0;
};

TEST_F(EntityListOnScreen, TitlesCountChevronLockAndFrameAsShown) {
    ASSERT_NE(OpenWindow(kScreenListWindow), nullptr);
    auto* list = Find<TEntityTextGridView>("LIST");
    auto* header = Find<TEntityTextGridHeaderView>("HEAD");
    auto* counter = Find<TListItemCountView>("#lst");
    auto* adorner = Find<TListAdorner>("adrn");
    ASSERT_TRUE(list && header && counter && adorner);
    list_.readOnly = true;
    list->SetEntityList(AsList(&list_), false);
    list_.view = list;
    list->InsertRowsLast(50);
    list->SetSortColumn(2, true, false);
    EXPECT_EQ(counter->fItemCount, 50);
    window_->Open();
    window_->Select(false);
    SetTargetHandler(list);
    EXPECT_TRUE(adorner->fListFocused);
    const QImage shown = Grab("entity-list.png");

    // The chevron: dark strokes 13 points from the right end of the sorted
    // title, none at the same place in the other title.
    const VRect second = header->GetCellRect(GridCell{.v = 1, .h = 2});
    const VRect first = header->GetCellRect(GridCell{.v = 1, .h = 1});
    const int headerLeft = header->fLocation.h, headerTop = header->fLocation.v;
    const auto chevronArea = [&](const VRect& cell) {
        return QRect(headerLeft + cell.right - 18, headerTop + cell.top + 3, 10, cell.bottom - cell.top - 6);
    };
    EXPECT_LT(Darkest(shown, chevronArea(second)), 140) << "a chevron in the sorted column";
    EXPECT_GT(Darkest(shown, chevronArea(first)), 140) << "none in the other";
    // The lock sign of a read-only list.
    auto* lock = Find<TLockerView>("lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->fLockState, 0);
    ASSERT_NE(lock->fFamily, nullptr);
    EXPECT_TRUE(lock->fFamily->fReference || lock->fFamily->fSuite) << "the locked sign's icon family is loaded";
    {
        // The sign is drawn: dark outlines and coloured (not grey) pixels
        // where the window's background would otherwise be.
        const VPoint where = lock->VPointToWindow(VPoint{});
        const QRect area(where.h, where.v, lock->fSize.h, lock->fSize.v);
        EXPECT_LT(Darkest(shown, area), 140) << "the lock sign is drawn";
        EXPECT_GT(Coloured(shown, area), 4) << "in its colours";
    }

    if (access("/usr/bin/tesseract", X_OK) != 0)
        std::printf("tesseract is not installed (Debian tesseract-ocr): the window is not read back\n");
    else {
        // Read at twice the size, where the 12-point titles are clear.
        const QImage top = shown.copy(0, 0, shown.width(), header->fLocation.v + header->fSize.v + 2);
        const std::string path = SaveToolkitArtefact(top.scaled(top.width() * 3, top.height() * 3,
                                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation),
                                                      "entity-list-top.png");
        const std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path +
                                          "' stdout --psm 11 2>/dev/null");
        RecordProperty("ocr", text);
        EXPECT_NE(text.find("Name"), std::string::npos) << text;
        EXPECT_NE(text.find("Betrag"), std::string::npos) << text << " (the title's descender)";
        EXPECT_NE(text.find("50"), std::string::npos) << text;
    }

    // The adorner frames the list: a line in the band between its edge and
    // the list, on the left and right side, darker than the window.
    {
        const VPoint where = adorner->VPointToWindow(VPoint{});
        const int top = where.v + 20, bottom = where.v + adorner->fSize.v - 20;
        const int left = Brightest(shown, QRect(where.h, top, 1, bottom - top));
        const int right = Brightest(shown, QRect(where.h + adorner->fSize.h - 1, top, 1, bottom - top));
        const int window = qGray(shown.pixel(where.h - 4, top));
        EXPECT_LT(left, window - 20) << "the frame's left side";
        EXPECT_LT(right, window - 20) << "the frame's right side";
        adorner->SetFocusState(false, true);
        const QImage unfocused = Grab("entity-list-unfocused.png");
        adorner->SetFocusState(true, true);
        // Focused, the frame is in the highlight colour (blue over red);
        // without focus it is the plain grey frame, still there.
        const QRgb focusedPixel = shown.pixel(where.h, (top + bottom) / 2);
        const QRgb plainPixel = unfocused.pixel(where.h, (top + bottom) / 2);
        EXPECT_GT(qBlue(focusedPixel) - qRed(focusedPixel), 40) << "the focus ring";
        EXPECT_LT(std::abs(qBlue(plainPixel) - qRed(plainPixel)), 20) << "no ring without focus";
        EXPECT_LT(Brightest(unfocused, QRect(where.h, top, 1, bottom - top)), window - 20) << "a frame without focus";
    }

    // The adorner frames the list and holds its focus while it is the
    // target in the active window.
    EXPECT_TRUE(adorner->IsWindowActive());
    EXPECT_EQ(adorner->GetListView(), list) << "found in the scroller beside it";
    SetTargetHandler(adorner);
    EXPECT_EQ(gTarget, list) << "the focus given to the frame goes to the list";
}

TEST_F(EntityListOnScreen, ClosingAChangedEditWindowAsksWithTheAlert) {
    ASSERT_NE(OpenWindow(kScreenEditWindow), nullptr);
    window_->fFreeOnClose = false;
    auto* view = Find<TEntityView>("DLOG");
    ASSERT_NE(view, nullptr);
    TestRecord record{.id = 7, .value = 1, .viewValue = 2, .hasEditView = true};
    view->SetEntity(AsEntity(&record));
    window_->Open();
    window_->Select(false);
    Grab("entity-edit.png");
    SeenAlert seen;
    WithAlert([&] { window_->Close(); }, Qt::Key_Return, seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Satz 7"))) << seen.text.toStdString();
    if (!seen.image.isNull())
        SaveToolkitArtefact(seen.image, "entity-edit-alert.png");
    EXPECT_EQ(model_.saves, 1) << "the first button stores";
    EXPECT_EQ(record.value, 2);
    view->SetEntity(nullptr);
}

} // namespace
