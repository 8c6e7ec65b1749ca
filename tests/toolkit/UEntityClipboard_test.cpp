// Records on the clipboard (read back through QClipboard) and in drags:
// a copy writes the shown columns and the ids in the machine's order, a cut
// all columns and deletes with undo, a paste takes whole ids only, texts
// with TAB or CR stay one line, a drop of another kind is refused with its
// alert, and a drag onto the Trash deletes through the delete command.
#include "UEntityClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>
#include <string>
#include <vector>

#include "EntityCommandTestSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UIndicator.h"
#include "UMacApp.h"
#include "USystemGlue.h"
#include "UViewDragCommand.h"
#include "ui/Drags.h"

namespace {

constexpr uint32_t kKindType = 0x4B494E44; // 'KIND'

// A list view that deletes through the delete command, as the record
// lists do.
class DeletingListView : public TEntityTextGridView {
public:
    // Builds the deletion over this view and its own list. The cut command and the drag onto the
    // Trash both get their delete command through the list view, so without this override the two
    // tests would have no deletion to look at.
    TCommand* MakeDeleteCommand(int16_t command) override {
        auto* deletion = new TDeleteEntityCommand();
        deletion->InitDeleteEntityCommand(command, nullptr, this, fEntityList, 1);
        return deletion;
    }
};

// A drag whose drop the desktop reports on the Trash.
class TrashDrag : public TDragEntityCommand {
public:
    // Replaces the desktop's answer, so the test needs no real Trash and no real drop.
    bool WasDroppedOnTrash() override { return true; }
};

// Pasted and dropped records take the name of the record they refer to,
// as the record kinds' own paste commands fill theirs.
class NamingPaste : public TEntityPasteDropCommand {
public:
    // The name carries the id, so id 1 gives "Kopie 1" and id 2 gives "Kopie 2". Two pasted
    // records thus get different names, and the model looks up its stored records by name.
    void FillFromReference(TEntity*& entity, int32_t id, uint32_t) override {
        Kind(entity)->name = "Kopie " + std::to_string(id);
    }
};

// Reads the bytes as Qt holds them, not through the toolkit's own clipboard calls. A missing
// flavor gives an empty string. The length is passed explicitly because id bytes contain zeros.
std::string ClipboardBytes(uint32_t flavor) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    const QByteArray bytes = data->data(QString::fromStdString(FlavorToMimeType(flavor)));
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Copies the ids as they lie in memory, four bytes each, so {1, 2} gives eight bytes in the byte
// order of the running machine.
std::string IdBytes(const std::vector<int32_t>& ids) {
    return std::string(reinterpret_cast<const char*>(ids.data()), ids.size() * 4);
}

class Clipboard : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        for (int i = 1; i <= 3; ++i)
            model_.Store(list_, "Satz " + std::to_string(i), i * 10);
    }
    // The drag hooks may hold lambdas that refer to a test's locals, so they are reset after each
    // test. A later drag would otherwise call into variables that no longer exist.
    void TearDown() override {
        for (TView* view : views_)
            view->Free();
        ui::SetDragTrackerForTesting(nullptr);
        ui::SetMouseMovedForTesting(nullptr);
        ToolkitViewTest::TearDown();
    }
    // A list showing the amount, then the name; every row selected.
    DeletingListView* View() {
        // The row count is taken from list_ now, so the list must have its final size before the
        // call. The second argument of SelectRow adds each row to the selection instead of
        // replacing it. views_ keeps the view for TearDown to free, so a test must not free it.
        auto* view = new DeletingListView();
        view->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), static_cast<int16_t>(list_.records.size()), 0, 0, 0,
                                          false, false, 2, 100, true, true);
        // Display column 1 shows field 3, the amount, and column 2 shows field 1, the name. Field
        // 2 is not shown, which lets the tests tell the shown columns from all columns.
        view->SetColumnID(1, 3);
        view->SetColumnID(2, 1);
        view->fEntityList = KindListRef(&list_);
        for (int16_t row = 1; row <= view->fRowCount; ++row)
            view->SelectRow(row, true, false, false);
        views_.push_back(view);
        return view;
    }
    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (KindRecord* r : list_.records)
            ids.push_back(r->id);
        return ids;
    }

    KindModel model_;
    KindList list_;
    std::vector<TView*> views_;
};

TEST_F(Clipboard, ACopyWritesTheShownColumnsAndTheIdsInTheMachinesOrder) {
    const std::vector<int32_t> ids = Ids();
    auto* copy = new TEntityCutCopyCommand();
    copy->InitEntityCutCopyCommand(kCopyCommand, View(), kKindType);
    EXPECT_FALSE(copy->fCausesChange);
    EXPECT_TRUE(copy->fChangesClipboard);
    copy->DoIt();
    copy->Free();
    const std::string idBytes = ClipboardBytes(kKindType);
    // Three selected records at four bytes an id make twelve bytes.
    ASSERT_EQ(idBytes.size(), 12u);
    EXPECT_EQ(idBytes, IdBytes(ids));
    EXPECT_EQ(ClipboardBytes(kTextFlavor), "10\tSatz 1\r20\tSatz 2\r30\tSatz 3\r");
    EXPECT_EQ(model_.Alive(), 3);
}

TEST_F(Clipboard, ACutWritesEveryColumnAndDeletesAndUndoLeavesTheClipboard) {
    DeletingListView* view = View();
    auto* cut = new TEntityCutCopyCommand();
    cut->InitEntityCutCopyCommand(kCutCommand, view, kKindType);
    EXPECT_TRUE(cut->fCausesChange && cut->fCanUndo);
    ASSERT_NE(cut->fDeleteCommand, nullptr);
    cut->DoIt();
    const std::string text = ClipboardBytes(kTextFlavor);
    // All three fields come in field order, name first, although the view shows only the amount
    // and then the name. Each line ends with a CR and has TABs between its fields.
    EXPECT_EQ(text, "Satz 1\t0\t10\rSatz 2\t0\t20\rSatz 3\t0\t30\r");
    EXPECT_TRUE(model_.stored.empty());
    // Something else comes to the clipboard; undo does not touch it.
    QGuiApplication::clipboard()->setText("anderes");
    cut->UndoIt();
    EXPECT_EQ(model_.stored.size(), 3u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "anderes");
    cut->RedoIt();
    EXPECT_TRUE(model_.stored.empty());
    cut->Free();
}

TEST_F(Clipboard, TabsAndLineEndsInsideATextStayOnOneLine) {
    // The TAB, the CR and the LF each become one blank, while the byte 0x9F must stay as it is.
    // The escape ends at the "h", which is no hexadecimal digit.
    list_.records[0]->name = "Miete\tJuni\rbezahlt\nfr\x9Fh";
    list_.records.resize(1);
    auto* copy = new TEntityCutCopyCommand();
    copy->InitEntityCutCopyCommand(kCopyCommand, View(), kKindType);
    // The text is already complete after the Init call, so DoIt is not needed and the clipboard is
    // not read.
    EXPECT_EQ(copy->fText, "10\tMiete Juni bezahlt fr\x9Fh\r");
    copy->Free();
    std::string line;
    // The TAB in the first field becomes one blank, CR and LF in the second become two, and the
    // empty third field adds nothing. With the separators and the closing CR that gives " ", TAB,
    // two blanks, TAB, CR.
    AppendRecordLine(line, {"\t", "\r\n", ""});
    EXPECT_EQ(line, " \t  \t\r");
}

TEST_F(Clipboard, PastingTakesWholeIdsOnly) {
    const std::vector<int32_t> ids = {1, 2};
    // Two ids take 8 bytes and the 2 extra ones make 10, so 10 / 4 leaves two whole ids and a
    // remainder that must be dropped. The explicit length keeps the zero byte in the string.
    std::string bytes = IdBytes(ids) + std::string("\x07\x00", 2); // 10 bytes
    mm::Handle data = mm::NewHandleFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(PutClipboardData(kKindType, data, true), 0);
    mm::DisposeHandle(data);
    // This global outlives the test, so it is set back to 0 at the end.
    gLastClipboardFlavor = kKindType;
    DeletingListView* view = View();
    auto* paste = new NamingPaste();
    paste->InitEntityPasteDropCommand(kPasteCommand, view, kKindType, nullptr, nullptr);
    EXPECT_FALSE(paste->fCanUndo);
    // The records are prepared by the Init call, before anything is saved. That is why the count
    // of saves is read only afterwards and grows by one for each record in DoIt.
    ASSERT_EQ(paste->fPrepared.size(), 2u);
    EXPECT_TRUE(Kind(paste->fPrepared[0])->isNew);
    const int saves = model_.saves;
    paste->DoIt();
    EXPECT_EQ(model_.saves, saves + 2);
    EXPECT_EQ(model_.selectedByOwner.size(), 2u);
    paste->UndoIt();
    EXPECT_EQ(model_.deletes, 2);
    paste->Free();
    gLastClipboardFlavor = 0;
}

TEST_F(Clipboard, ADropOfAnotherKindIsRefusedAndStoresNothing) {
    ui::Drag drag;
    // The record of the right kind comes first in the drag, so one record is already prepared when
    // the second is refused. Each reference is 8 bytes long, four for the type and four for the
    // id.
    const EntityReferenceRecord own{kKindType, list_.records[0]->id};
    const EntityReferenceRecord other{0x4F544852, 5}; // 'OTHR'
    const std::string mime = FlavorToMimeType(kEntityReferenceFlavor);
    drag.flavors.push_back({mime, std::string(reinterpret_cast<const char*>(&own), 8)});
    drag.flavors.push_back({mime, std::string(reinterpret_cast<const char*>(&other), 8)});
    const int saves = model_.saves;
    const int alive = model_.Alive();
    auto* drop = new NamingPaste();
    // Starts without a failure, so an Init call that raises nothing fails the checks below instead
    // of passing unnoticed.
    TMAException failure{0, 0};
    try {
        drop->InitEntityPasteDropCommand(kDropCommand, View(), kKindType, &drag, nullptr);
        drop->Free();
    } catch (...) {
        failure = CaughtFailure(std::current_exception());
    }
    EXPECT_EQ(failure.error, -1852);
    // The message packs two 16-bit halves: -4 * 65536 + 1011 has the high word -4 and the low word
    // 1011.
    EXPECT_EQ(HighWord(failure.message), -4);
    EXPECT_EQ(LowWord(failure.message), 1011);
    EXPECT_EQ(model_.saves, saves);
    EXPECT_EQ(model_.Alive(), alive) << "the record prepared before is let go";
}

TEST_F(Clipboard, ADragCarriesTextAndReferenceAndOnTheTrashDeletesWithUndo) {
    DeletingListView* view = View();
    view->SelectNone(false);
    view->SelectRow(2, false, false, false);
    std::vector<std::pair<std::string, std::string>> carried;
    // Answers that the mouse has moved, so the press counts as the start of a drag without a real
    // pointer.
    ui::SetMouseMovedForTesting([](cg::Point) { return true; });
    // Stands in for the system's drag loop: it keeps what the drag carries and reports success at
    // once.
    ui::SetDragTrackerForTesting([&](ui::Drag& d) {
        carried = d.flavors;
        return ui::noErr;
    });
    EventInfo press;
    // The vertical coordinate comes first. The height of row 1 plus 2 lies just inside row 2, the
    // selected one.
    press.where = VPoint{view->GetRowHeight(1) + 2, 20};
    auto* drag = new TrashDrag();
    drag->InitDragEntityCommand(press, view, false, true);
    EXPECT_FALSE(drag->IsMove());
    // The whole drag runs within this first call. It returns the deletion rather than the drag
    // command, so the test has two commands to free.
    TCommand* result = drag->TrackMouse(0, press.where, press.where, press.where, true);
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0].first, "text/plain");
    EXPECT_EQ(carried[0].second, "Satz 2\t0\t20\r");
    EntityReferenceRecord reference;
    ASSERT_EQ(carried[1].second.size(), 8u);
    // The bytes are copied because the string's data need not be aligned for the struct.
    std::memcpy(&reference, carried[1].second.data(), 8);
    EXPECT_EQ(reference.typeCode, kKindType);
    EXPECT_EQ(reference.id, list_.records[1]->id);
    auto* deletion = dynamic_cast<TDeleteEntityCommand*>(result);
    ASSERT_NE(deletion, nullptr) << "the Trash deletes through the list's delete command";
    EXPECT_EQ(deletion->fCommandNumber, kDeleteEntitiesCommand);
    deletion->DoIt();
    EXPECT_EQ(model_.stored.count("Satz 2"), 0u);
    deletion->UndoIt();
    EXPECT_EQ(model_.stored.count("Satz 2"), 1u);
    deletion->Free();
    drag->Free();
}

} // namespace
