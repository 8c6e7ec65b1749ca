// The entity list view's stored layout through a fake database: the
// records byte for byte against Python's struct packing; loading with
// fewer, more and too many column records; the fallback display record of
// another sub-key; unchanged layouts, Option at opening and closing and a
// read-only database writing nothing; and the bulk-update bracket.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../framework/AlertWindowSupport.h"
#include "EntityViewTestSupport.h"
#include "ProgramOutput.h"
#include "ToolkitViewTestSupport.h"
#include "UEntityView.h"
#include "UList.h"
#include "UScroller.h"
#include "UToolbarWindow.h"
#include "cg/Context.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Renders bytes as lower-case pairs, the form Python's hex() prints, so the two sides can be
// compared as text. pair has room for two digits and the terminating zero.
std::string HexOf(const void* data, size_t size) {
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<const uint8_t*>(data)[i]);
        hex += pair;
    }
    return hex;
}

// Data files 3 and 6 as far as layouts go: records in the order of key 1
// (bytes 2-13, then the display position for the column records).
class FakeListDatabase : public EntityListDatabase {
public:
    std::map<int16_t, std::vector<Bytes>> files;
    std::vector<TView*> windows;
    bool readOnly = false;
    int writes = 0;

    // Compares from byte 2 on, leaving out the two leading bytes of both record and key. The key
    // description's significantBytes sets how much counts: with 12 the user, kind and sub-key must
    // all agree, with 8 the sub-key is ignored. Reading, searching, rewriting and deleting all
    // match through here.
    static bool KeyMatches(const Bytes& record, const void* key, int16_t significant) {
        return std::memcmp(record.data() + 2, static_cast<const uint8_t*>(key) + 2, static_cast<size_t>(significant)) ==
               0;
    }
    // The position follows the 2 leading and 12 key bytes, hence offset 14. Copying it out avoids
    // reading an int16_t through a cast byte pointer.
    static int16_t PositionOf(const Bytes& record) {
        int16_t position = 0;
        std::memcpy(&position, record.data() + 14, 2);
        return position;
    }
    // memcmp puts equal keys next to each other but orders different ones by their stored bytes,
    // not by numeric value. The position is therefore compared as a number: on a little-endian
    // machine position 256 is stored as 00 01 and would come before 1 if compared bytewise. The
    // stable sort keeps display records with equal keys in the order they were added.
    void Sort(int16_t fileNo) {
        auto& records = files[fileNo];
        std::stable_sort(records.begin(), records.end(), [fileNo](const Bytes& a, const Bytes& b) {
            const int order = std::memcmp(a.data() + 2, b.data() + 2, 12);
            if (order != 0)
                return order < 0;
            return fileNo == kListColumnFile && PositionOf(a) < PositionOf(b);
        });
    }

    bool IsReadOnly() override { return readOnly; }
    // The buffer is both question and answer: its key bytes select the record, and the first match
    // in file order overwrites it whole. Without a match it stays as it was and the result is
    // false.
    bool ReadRecord(int16_t fileNo, const KeyDescription& key, void* record) override {
        for (const Bytes& stored : files[fileNo])
            if (KeyMatches(stored, record, key.significantBytes)) {
                // The copy below writes stored.size() bytes into the caller's buffer, so the
                // length the caller's key description promises has to be the stored one.
                EXPECT_EQ(static_cast<size_t>(key.recordLength), stored.size());
                std::memcpy(record, stored.data(), stored.size());
                return true;
            }
        return false;
    }
    // Visits just the records whose significant bytes equal the key, not the greater ones that
    // follow. They come in file order, which for column records means by position, and the walk
    // ends as soon as test returns false.
    void SearchGreaterEqual(int16_t fileNo, const KeyDescription& key, const void* record, RecordTest test,
                            void* context) override {
        for (const Bytes& stored : files[fileNo])
            if (KeyMatches(stored, record, key.significantBytes) && !test(stored.data(), context))
                return;
    }
    // Overwrites the first match in place and does not sort again. A rewrite without a matching
    // record raises failure 101, so a caller has to know that the record exists.
    void RewriteRecord(int16_t fileNo, const KeyDescription& key, const void* record) override {
        for (Bytes& stored : files[fileNo])
            if (KeyMatches(stored, record, key.significantBytes)) {
                ++writes;
                std::memcpy(stored.data(), record, stored.size());
                return;
            }
        Failure(101, 0);
    }
    // No key description is passed here, so the file number alone decides how many bytes are
    // copied. Records seeded by PutDisplay and PutColumn also come through here and count as
    // writes; a test that checks for no writes must compare with the count after seeding.
    void AddRecord(int16_t fileNo, const void* record) override {
        ++writes;
        const size_t size = fileNo == kListColumnFile ? sizeof(ListColumnRecord) : sizeof(ListDisplaySettingsRecord);
        const auto* bytes = static_cast<const uint8_t*>(record);
        files[fileNo].emplace_back(bytes, bytes + size);
        Sort(fileNo);
    }
    // Counts one write for each record removed, so deleting under a key that has no records leaves
    // the count unchanged.
    void DeleteRecordsByKey(int16_t fileNo, const KeyDescription& key, const void* record) override {
        auto& records = files[fileNo];
        const size_t before = records.size();
        std::erase_if(records, [&](const Bytes& stored) { return KeyMatches(stored, record, key.significantBytes); });
        writes += static_cast<int>(before - records.size());
    }
    // Hands out the views a test has put into windows, in that order. The database does not own
    // them.
    void EachWindow(ViewProc proc, void* context) override {
        for (TView* view : windows)
            proc(view, context);
    }

    void PutDisplay(int32_t user, uint32_t kind, int32_t subKey, int16_t size, uint8_t options) {
        ListDisplaySettingsRecord record;
        record.userID = user;
        record.listKind = kind;
        record.subKey = subKey;
        const std::string font = cg::FamilyOfFontNumber(0);
        // The font name is stored with its length in byte 0 and the characters from byte 1 on,
        // without a terminating zero.
        record.fontName[0] = static_cast<uint8_t>(font.size());
        std::memcpy(record.fontName + 1, font.data(), font.size());
        record.fontSize = size;
        record.options = options;
        AddRecord(kListDisplaySettingsFile, &record);
    }
    void PutColumn(int32_t user, uint32_t kind, int32_t subKey, int16_t position, int16_t id, int16_t width,
                   int16_t justification) {
        ListColumnRecord record;
        record.userID = user;
        record.listKind = kind;
        record.subKey = subKey;
        record.position = position;
        record.columnID = id;
        record.width = width;
        record.justification = justification;
        AddRecord(kListColumnFile, &record);
    }
};

constexpr uint32_t kTestKind = 0x4B4F4E54; // 'KONT'
// Four different bytes, so a swapped byte order would show in the packed records: little-endian it
// reads 04 03 02 01.
constexpr int32_t kUser = 0x01020304;

// A list view whose layout is that of one account: its own sub-key.
class TestListView : public TEntityTextGridView {
public:
    void GetSettingsKey(ListSettingsKey& key) override {
        // Resets the whole key first, so nothing the caller left in it can take part in the match.
        key = ListSettingsKey{};
        key.userID = CurrentUserID();
        key.listKind = kTestKind;
        key.subKey = subKey;
    }
    // Counts the calls instead of acting on them. The tests use the count to tell a display record
    // found without columns (one call) from a user with nothing stored (no call).
    void NoStoredColumns() override { ++noStoredColumns; }

    int32_t subKey = 0;
    int noStoredColumns = 0;
};

// The defaulted comparison lets whole column lists be checked with a single EXPECT_EQ.
struct Column {
    int16_t id, width, justification;
    bool operator==(const Column&) const = default;
};

// Runs list views against the fake database, with the user and the Option key supplied by the
// test. Views in views_ are freed at the end of each test, so a test must not free them itself.
class ListLayouts : public ToolkitViewTest {
protected:
    void SetUp() override {
        ToolkitViewTest::SetUp();
        SetEntityListDatabase(&database_);
        SetCurrentUserIDSource([] { return kUser; });
        // The source reads option_ on each call, so a test can change the key between opening and
        // closing a list. It captures the fixture and is therefore taken out again in TearDown.
        SetOptionKeySourceForTesting([this] { return option_; });
    }
    // Undoes SetUp in reverse: the views go while the database and both sources are still
    // installed, and the base fixture ends last.
    void TearDown() override {
        for (TView* view : views_)
            view->Free();
        SetOptionKeySourceForTesting(nullptr);
        SetCurrentUserIDSource(nullptr);
        SetEntityListDatabase(nullptr);
        ToolkitViewTest::TearDown();
    }
    // A list of three columns: fields 1, 2, 3 of width 100, left-justified.
    TestListView* MakeList(int16_t rows = 0) {
        auto* list = new TestListView();
        list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), rows, 0, 0, 0, false, false, 3, 100, true, false);
        // Six bytes hold three int16_t entries, one for each column. Another column count means
        // changing both sizes, the loop and the count passed to the init call together.
        mm::Handle ids = mm::NewHandle(6);
        mm::Handle justifications = mm::NewHandle(6);
        for (int16_t c = 0; c < 3; ++c) {
            reinterpret_cast<int16_t*>(*ids)[c] = static_cast<int16_t>(c + 1);
            reinterpret_cast<int16_t*>(*justifications)[c] = 0;
        }
        list->SetColumnIDTable(ids);
        list->SetColumnJustificationTable(justifications);
        list->fSaveColumnSettings = true;
        // Lets the list start as unchanged, so that LayoutChanged and the write count answer only
        // to what the test does afterwards.
        list->ClearLayoutChangeCount();
        views_.push_back(list);
        return list;
    }
    // Reads the layout back through the list's accessors. Columns count from 1, and since
    // justification is asked for a cell, row 1 speaks for its column.
    static std::vector<Column> Columns(TEntityTextGridView* list) {
        std::vector<Column> columns;
        for (int16_t c = 1; c <= list->fColumnCount; ++c)
            columns.push_back({list->GetColumnID(c), list->GetColumnWidth(c),
                               list->GetColumnJustification(GridCell{.v = 1, .h = c})});
        return columns;
    }

    FakeListDatabase database_;
    std::vector<TView*> views_;
    bool option_ = false;
};

// Gives the columns values that differ from the defaults and from each other: identifier 12 in
// column 1, width 345 and justification 1 in column 2, justification -1 in column 3. The negative
// sub-key and justification check that signed fields are packed as such.
TEST_F(ListLayouts, StoredRecordsMatchPythonsPacking) {
    TestListView* list = MakeList();
    list->subKey = -7;
    list->SetColumnID(1, 12);
    list->SetColumnWidth(2, 1, 345);
    list->SetColumnJustification(2, 1);
    list->SetColumnJustification(3, -1);
    list->fStripedRows = true;
    list->fMultiLineRows = true;
    // ReleaseList writes only a layout that counts as changed; the check after it shows that
    // saving settles the count again.
    list->IncrementLayoutChangeCount();
    list->ReleaseList();
    EXPECT_FALSE(list->LayoutChanged());

    ASSERT_EQ(database_.files[kListDisplaySettingsFile].size(), 1u);
    ASSERT_EQ(database_.files[kListColumnFile].size(), 3u);
    const std::string font = cg::FamilyOfFontNumber(PlainListStyle().fontNumber);
    // The '<' formats pack little-endian without padding, so any padding in the C++ structures
    // would show as a difference. The font name travels as hex digits and needs no quoting in the
    // shell command. Options 0xC0 is the byte expected with both striped and multi-line rows
    // switched on.
    const std::string python = OutputOf(
        "/usr/bin/python3 -c \"import struct\n"
        "kind = int.from_bytes(b'KONT', 'big')\n"
        "name = bytes.fromhex('" + HexOf(font.data(), font.size()) + "')\n"
        "print(struct.pack('<hiIi256phBB256x', 0, 0x01020304, kind, -7, name, 12, 0, 0xC0).hex())\n"
        "for pos, ident, width, just in ((1, 12, 100, 0), (2, 2, 345, 1), (3, 3, 100, -1)):\n"
        "    print(struct.pack('<hiIihhhh', 0, 0x01020304, kind, -7, pos, ident, width, just).hex())\"");
    // Empty output is taken to mean that the interpreter is missing, which skips the comparison
    // instead of failing it. The record counts above have been checked by then.
    if (python.empty())
        GTEST_SKIP() << "/usr/bin/python3 does not run";
    // The display format adds up to 2 + 4 + 4 + 4 + 256 + 2 + 1 + 1 + 256 = 530 bytes. Each print
    // ends its line, so a line break follows every record here too.
    std::string ours = HexOf(database_.files[kListDisplaySettingsFile][0].data(), 530) + "\n";
    for (const Bytes& column : database_.files[kListColumnFile])
        ours += HexOf(column.data(), column.size()) + "\n";
    EXPECT_EQ(ours, python);
}

// Each list starts with three columns, so the cases make it shrink to 1, stay at 3 and grow to 5.
// The last case stores 101 records and expects the columns to stop at 100.
TEST_F(ListLayouts, LoadingFitsTheColumnsToTheStoredRecords) {
    struct Case {
        int stored; // column records for the list's key
        size_t columns;
    };
    const Case cases[] = {{1, 1}, {3, 3}, {5, 5}, {101, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case begins with empty files; otherwise the column records of the case before would
        // be loaded as well.
        database_.files.clear();
        database_.PutDisplay(kUser, kTestKind, 0, 14, kListStripedRowsBit);
        // Every record differs from its neighbours, so a column filled from the wrong one is
        // noticed. Record 5, for instance, has identifier 15, width 25 and justification 5 % 3 - 1
        // = 1; the justifications run 0, 1, -1 and repeat.
        for (int i = 1; i <= c.stored; ++i)
            database_.PutColumn(kUser, kTestKind, 0, static_cast<int16_t>(i), static_cast<int16_t>(i + 10),
                                static_cast<int16_t>(20 + i), static_cast<int16_t>(i % 3 - 1));
        TestListView* list = MakeList(4);
        // Marks the list as changed before loading; without this the LayoutChanged check below
        // would hold even if loading did not reset the count.
        list->IncrementLayoutChangeCount();
        list->Opening();
        const std::vector<Column> columns = Columns(list);
        // Stops here on a wrong count, before columns are compared one by one with the expected
        // values.
        ASSERT_EQ(columns.size(), c.columns);
        for (size_t i = 0; i < columns.size(); ++i) {
            const int n = static_cast<int>(i + 1);
            EXPECT_EQ(columns[i], (Column{static_cast<int16_t>(n + 10), static_cast<int16_t>(20 + n),
                                          static_cast<int16_t>(n % 3 - 1)}))
                << "column " << n;
        }
        EXPECT_EQ(list->fTextStyle.size, 14);
        EXPECT_TRUE(list->fStripedRows);
        EXPECT_FALSE(list->fMultiLineRows);
        EXPECT_FALSE(list->LayoutChanged()) << "a loaded layout is the unchanged one";
        EXPECT_EQ(list->noStoredColumns, 0);
    }
}

// Three lists cover the steps of the search: sub-key 42 has columns but no display record of its
// own, 43 has neither, and user 77 has nothing at all.
TEST_F(ListLayouts, ASubKeyWithoutItsOwnRecordBorrowsOnlyTheDisplay) {
    // Another account of the same user and kind, and another user's.
    database_.PutDisplay(kUser, kTestKind, 41, 18, kListMultiLineRowsBit);
    database_.PutColumn(kUser, kTestKind, 41, 1, 9, 250, 1);
    // Has the right sub-key but belongs to another user. Were it taken, the text size would be 9
    // instead of the 18 borrowed from sub-key 41.
    database_.PutDisplay(kUser + 1, kTestKind, 42, 9, 0);
    database_.PutColumn(kUser, kTestKind, 42, 1, 8, 60, 0);
    TestListView* list = MakeList();
    list->subKey = 42;
    list->LoadColumnSettings();
    EXPECT_EQ(list->fTextStyle.size, 18);
    EXPECT_TRUE(list->fMultiLineRows);
    // The display comes from sub-key 41, but that account's column (identifier 9, width 250) must
    // not come with it.
    EXPECT_EQ(Columns(list), (std::vector<Column>{{8, 60, 0}})) << "the sub-key's own columns";

    TestListView* other = MakeList();
    other->subKey = 43;
    other->LoadColumnSettings();
    EXPECT_EQ(other->fTextStyle.size, 18);
    // A display record was found, though a borrowed one, and no columns, so the hook is called
    // once and the three default columns stay.
    EXPECT_EQ(other->noStoredColumns, 1);
    EXPECT_EQ(Columns(other), (std::vector<Column>{{1, 100, 0}, {2, 100, 0}, {3, 100, 0}}));

    // Nothing stored for the user at all: the defaults stay, silently.
    SetCurrentUserIDSource([] { return 77; });
    TestListView* fresh = MakeList();
    fresh->LoadColumnSettings();
    // With no display record to be found either, the hook is not called; the text keeps size 12.
    EXPECT_EQ(fresh->noStoredColumns, 0);
    EXPECT_EQ(Columns(fresh).size(), 3u);
    EXPECT_EQ(fresh->fTextStyle.size, 12);
}

TEST_F(ListLayouts, OptionUnchangedLayoutsAndReadOnlyDatabasesWriteNothing) {
    database_.PutDisplay(kUser, kTestKind, 0, 14, 0);
    database_.PutColumn(kUser, kTestKind, 0, 1, 5, 70, 0);
    // The two Put calls above have already counted as writes, so later checks compare with this
    // number and not with 0.
    const int seeded = database_.writes;
    const std::vector<Bytes> storedColumns = database_.files[kListColumnFile];

    // Option at opening: the default columns.
    option_ = true;
    // The stored layout has a single column, so three columns after opening show that it was
    // passed over.
    TestListView* list = MakeList();
    list->Opening();
    EXPECT_EQ(Columns(list).size(), 3u);
    option_ = false;

    // Unchanged: nothing written.
    list->ReleaseList();
    EXPECT_EQ(database_.writes, seeded);

    // Option at closing keeps the stored layout.
    list->IncrementLayoutChangeCount();
    option_ = true;
    list->ReleaseList();
    option_ = false;
    EXPECT_EQ(database_.writes, seeded);

    // A read-only database takes nothing, yet the change is settled.
    database_.readOnly = true;
    // Marked again before each closing, so that every attempt starts from a changed layout,
    // whatever the closing before did to the count.
    list->IncrementLayoutChangeCount();
    list->ReleaseList();
    EXPECT_EQ(database_.writes, seeded);
    // The change counts as dealt with although nothing was stored, so closing again would not try
    // to save it.
    EXPECT_FALSE(list->LayoutChanged());
    EXPECT_EQ(database_.files[kListColumnFile], storedColumns);

    // Writable again: the display record is rewritten, the columns replaced.
    database_.readOnly = false;
    list->IncrementLayoutChangeCount();
    list->ReleaseList();
    // One display record means that the old one was rewritten and not joined by a second. Three
    // column records mean that the seeded one was deleted first; otherwise there would be 1 + 3 =
    // 4.
    EXPECT_EQ(database_.files[kListDisplaySettingsFile].size(), 1u);
    EXPECT_EQ(database_.files[kListColumnFile].size(), 3u);
}

// A registered view that counts its redraws.
class CountingView : public TView {
public:
    // Counts only and does not pass the call on, so nothing is drawn.
    void Invalidate() override { ++invalidations; }
    int invalidations = 0;
};

TEST_F(ListLayouts, NestedBulkUpdatesRedrawOnceAtTheOutermostEnd) {
    auto* a = new CountingView();
    a->InitView(nullptr, nullptr, VPoint{}, VPoint{10, 10}, kSizeFixed, kSizeFixed);
    auto* b = new CountingView();
    b->InitView(nullptr, nullptr, VPoint{}, VPoint{10, 10}, kSizeFixed, kSizeFixed);
    views_.push_back(a);
    views_.push_back(b);
    // Ending the outermost bracket reaches the views through the database's EachWindow, so only
    // views listed here are redrawn.
    database_.windows = {a, b};
    TestListView* list = MakeList();

    EXPECT_FALSE(IsBulkUpdateActive());
    // Opens two brackets, the outer without a view and the inner for the list, whose own drawing
    // is suspended as well. They must be closed in reverse order, each with the argument it was
    // opened with.
    BeginBulkUpdate();
    BeginBulkUpdate(list);
    EXPECT_TRUE(IsBulkUpdateActive());
    EXPECT_TRUE(list->IsDrawingSuspended());
    EndBulkUpdate(list);
    EXPECT_EQ(a->invalidations + b->invalidations, 0) << "still inside the outer bracket";
    EndBulkUpdate();
    EXPECT_EQ(a->invalidations, 1);
    EXPECT_EQ(b->invalidations, 1);
    EXPECT_FALSE(IsBulkUpdateActive());

    // An extra end changes nothing and leaves the depth at 0.
    EndBulkUpdate();
    EXPECT_FALSE(IsBulkUpdateActive());
    EXPECT_EQ(a->invalidations, 1);
    // A single begin must be enough after the extra end. Had the depth gone to -1, this call would
    // only bring it back to 0 and the bracket would not be active.
    BeginBulkUpdate();
    EXPECT_TRUE(IsBulkUpdateActive());
    EndBulkUpdate();
    EXPECT_FALSE(IsBulkUpdateActive());
    EXPECT_EQ(a->invalidations, 2);
}

// A list view that records which record commands it was asked for.
class RecordingListView : public TEntityTextGridView {
public:
    // The factories note the request and return no command, so asking for a deletion or a paste
    // has no effect on the records.
    TCommand* MakeDeleteCommand(int16_t command) override { return Record("delete", command); }
    TCommand* MakeOpenCommand(int16_t command) override { return Record("open", command); }
    TCommand* MakeNewCommand(int16_t command) override { return Record("new", command); }
    TCommand* MakeCutCopyCommand(int16_t command) override { return Record("cutcopy", command); }
    TCommand* MakePasteCommand(int16_t command) override { return Record("paste", command); }
    // Writes its own entry because the field and length arguments are to be checked as well, as in
    // "duplicate 1015 0 255".
    TCommand* MakeDuplicateCommand(int16_t command, int16_t field, int16_t length) override {
        calls.push_back("duplicate " + std::to_string(command) + " " + std::to_string(field) + " " +
                        std::to_string(length));
        return nullptr;
    }
    TCommand* Record(const char* what, int16_t command) {
        calls.push_back(std::string(what) + " " + std::to_string(command));
        return nullptr;
    }
    std::vector<std::string> calls;
};

// Gives list views a fake entity model and a shared test list. The lists made here do not own
// entities_; it belongs to the fixture and outlives TearDown, where the views are freed.
class ListBehaviour : public ToolkitViewTest {
protected:
    void SetUp() override {
        ToolkitViewTest::SetUp();
        SetEntityViewModel(&model_);
    }
    void TearDown() override {
        for (TView* view : views_)
            view->Free();
        SetEntityViewModel(nullptr);
        ToolkitViewTest::TearDown();
    }
    RecordingListView* MakeList(int16_t rows) {
        auto* list = new RecordingListView();
        list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), rows, 0, 0, 0, false, false, 2, 100, true, false);
        // Sets the field directly, so the steps of SetEntityList, such as filling in missing
        // column identifiers, do not run. Tests that need those steps call SetEntityList
        // themselves.
        list->fEntityList = AsList(&entities_);
        views_.push_back(list);
        return list;
    }
    // Looks at column 1 only, so a row selected merely in another column is not reported. Tests
    // that care about whole rows check a further column themselves.
    static std::vector<int16_t> SelectedRows(TEntityTextGridView* list) {
        std::vector<int16_t> rows;
        for (int16_t row = 1; row <= list->fRowCount; ++row)
            if (list->IsCellSelected(GridCell{.v = row, .h = 1}))
                rows.push_back(row);
        return rows;
    }

    FakeEntityModel model_;
    TestList entities_;
    std::vector<TView*> views_;
};

TEST_F(ListBehaviour, NoticesOfTheListsKindRecountAndClearTheSelection) {
    struct Case {
        uint32_t event, typeCode;
        bool reacts;
    };
    const uint32_t kind = entities_.typeCode;
    // The first three notices carry the list's own type and are answered. The others each have one
    // part wrong, a foreign type or an event the list does not answer, and must leave count and
    // selection alone.
    const Case cases[] = {
        {ui::FourCC("EINS"), kind, true},
        {ui::FourCC("EDEL"), kind, true},
        {ui::FourCC("EUPD"), kind, true},
        {ui::FourCC("EINS"), ui::FourCC("BANK"), false},
        {ui::FourCC("EDEL"), ui::FourCC("KONT"), false},
        {ui::FourCC("UPDT"), kind, false},
    };
    RecordingListView* list = MakeList(4);
    for (const Case& c : cases) {
        entities_.recounts = 0;
        // The arguments are column, row, column, row: columns 1 to 2 of rows 2 to 3. The selection
        // is made anew for each case because a notice that is answered clears it.
        list->SelectCellRect(1, 2, 2, 3, false, true, false);
        list->EntityChanged(c.event, nullptr, c.typeCode, 5);
        EXPECT_EQ(entities_.recounts, c.reacts ? 1 : 0) << c.event << " " << c.typeCode;
        EXPECT_EQ(list->HasSelection(), !c.reacts);
    }
    // A view without a list hears nothing.
    list->fEntityList = nullptr;
    entities_.recounts = 0;
    list->EntityChanged(ui::FourCC("EINS"), nullptr, kind, 5);
    EXPECT_EQ(entities_.recounts, 0);
}

// Runs each key twice, without and with a selected row. Without one no factory may be asked, not
// even for the keys that otherwise open or delete.
TEST_F(ListBehaviour, KeysOpenAndDeleteOnlyWithASelection) {
    struct Case {
        int16_t character, keyCode;
        bool command;
        const char* call; // with a selection; nothing without one
    };
    const Case cases[] = {
        {13, 36, false, "open 1014"},    {3, 76, false, "open 1014"},     {8, 51, false, "delete 1010"},
        {127, 117, false, "delete 1010"}, {0, 71, false, "delete 1010"},  {8, 51, true, "delete 1010"},
        {127, 117, true, "delete 1010"}, {'a', 0, false, nullptr},
    };
    RecordingListView* list = MakeList(3);
    for (const Case& c : cases) {
        for (bool selected : {false, true}) {
            list->calls.clear();
            list->SelectNone(false);
            if (selected)
                list->SelectCellRect(1, 2, 2, 2, false, true, false);
            EventInfo event;
            event.command = c.command;
            event.keyCode = static_cast<uint8_t>(c.keyCode);
            // Keys pressed with the command key enter the list through a different method, so the
            // delete cases are tried on both ways in.
            if (c.command)
                list->DoCommandKey(c.character, event);
            else
                list->DoKeyCommand(c.character, c.keyCode, event);
            if (selected && c.call)
                EXPECT_EQ(list->calls, std::vector<std::string>{c.call}) << c.character << "/" << c.keyCode;
            else
                EXPECT_TRUE(list->calls.empty()) << c.character << "/" << c.keyCode << " selected " << selected;
        }
    }
}

TEST_F(ListBehaviour, MenuCommandsAskTheFactoriesAndInvertTheSelection) {
    RecordingListView* list = MakeList(4);
    // Nothing is selected yet, and still every command reaches its factory, delete and open
    // included; unlike the keys, the menu path does not look at the selection first. Commands 106
    // and 1010 both go to the delete factory, each with its own number.
    for (int16_t command : {103, 104, 105, 106, 1010, 1013, 1014, 1015})
        list->DoMenuCommand(command);
    EXPECT_EQ(list->calls, (std::vector<std::string>{"cutcopy 103", "cutcopy 104", "paste 105", "delete 106",
                                                     "delete 1010", "new 1013", "open 1014",
                                                     "duplicate 1015 0 255"}));

    list->SelectCellRect(1, 1, 2, 1, false, true, false);
    // The first flag is true here and adds row 3 to the selected row 1 instead of replacing it.
    // Inverting rows 1 and 3 of four leaves 2 and 4.
    list->SelectCellRect(1, 3, 2, 3, true, true, false);
    list->DoMenuCommand(1024);
    EXPECT_EQ(SelectedRows(list), (std::vector<int16_t>{2, 4}));
    EXPECT_TRUE(list->IsCellSelected(GridCell{.v = 4, .h = 2})) << "whole rows";
    EXPECT_EQ(list->DoMenuCommand(110), gNoChangesCommand) << "select all is taken";
    EXPECT_EQ(SelectedRows(list), (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST_F(ListBehaviour, ADoubleClickOnARowAsksForTheOpenCommand) {
    RecordingListView* list = MakeList(3);
    list->SelectCellRect(1, 1, 2, 1, false, true, false);
    EventInfo event;
    event.clickCount = 2;
    int16_t row = 0, column = 0;
    // Takes the height of row 1 and adds 2, so the point lies just below the first row.
    const VPoint inRow{5, static_cast<int32_t>(list->GetRowHeight(1) + 2)};
    // Stops the test if the point misses the cells, as a missing open command would then say
    // nothing about double clicks.
    ASSERT_EQ(list->IdentifyPoint(inRow, row, column), kGridCellPart);
    list->DoMouseCommand(inRow, event, VPoint{});
    EXPECT_EQ(list->calls, std::vector<std::string>{"open 1014"});
}

// The counter puts its number into the first "^#" while the text fits, in
// the form for one row or the form for any other number when the text gives
// both.
TEST_F(ListBehaviour, TheCounterReplacesTheFirstCountMarkInTheFormForItsNumberWhileItFits) {
    struct Case {
        std::string text;
        int32_t count;
        std::string shown;
    };
    // Built for the limit of 255 characters: 250 + "a^#bc" is 255 long. A two-digit count takes
    // the place of the two-character mark and still fits; 100 would make it 256, so the mark is
    // dropped without a number and "abc" remains.
    const std::string filler(250, 'x');
    // Of the two forms around the bar, count 1 takes the first, while 0, 2 and -1 take the second.
    // In the last texts the escape \x8a ends before the t, which is not a hex digit; a following
    // letter from a to f would be read as part of it.
    const Case cases[] = {
        {"Keine Zahl", 50, "Keine Zahl"},
        {"^# Saetze", 50, "50 Saetze"},
        {"^# von ^#", 7, "7 von ^#"},
        {"^#", 0, "0"},
        {filler + "a^#bc", 10, filler + "a10bc"},
        {filler + "a^#bc", 99, filler + "a99bc"},
        {filler + "a^#bc", 100, filler + "abc"},
        {"^# Konto|^# Konten", 1, "1 Konto"},
        {"^# Konto|^# Konten", 0, "0 Konten"},
        {"^# Konto|^# Konten", 2, "2 Konten"},
        {"^# Konto|^# Konten", -1, "-1 Konten"},
        // Only the form shown counts against the length.
        {"^# Konto|" + filler + "^#", 1, "1 Konto"},
        {"^# Konto|" + filler + "a^#bc", 100, filler + "abc"},
        // A text with a bar and no mark keeps only its form.
        {"ein Satz|viele S\x8atze", 1, "ein Satz"},
        {"ein Satz|viele S\x8atze", 5, "viele S\x8atze"},
    };
    for (const Case& c : cases) {
        auto* counter = new TListItemCountView();
        counter->InitStaticText(nullptr, VPoint{}, VPoint{20, 100}, kSizeFixed, kSizeFixed, -1, 0);
        counter->SetText(c.text, false);
        counter->SetCount(c.count, false);
        // SubstituteParameters changes the string it is given, so it works on a copy and the case
        // keeps its original text.
        std::string text = c.text;
        counter->SubstituteParameters(text);
        EXPECT_EQ(text, c.shown) << c.count;
        EXPECT_LE(text.size(), 255u);
        counter->Free();
    }
}


// ---- a list window: the list with its header, counter and lock sign, over
// the records of a test list read row by row through the prototype.

constexpr int16_t kListWindowView = 5790;

// A list view that notes the typed text it was asked to put into the
// prototype.
class KeyedListView : public TEntityTextGridView {
public:
    // Notes the typed text and marks the prototype with id -1, which none of the fixture's records
    // has. An empty filled list therefore shows that the look-up by key was not tried.
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override {
        filled.push_back(typed);
        AsRecord(prototype)->id = -1;
    }
    std::vector<std::string> filled;
};

// Adds five records and the windows built from view resources. Tests either open the real list
// window or use the plain list from MakeList, where row n shows the record with id 10 + n.
class ListWindows : public ListBehaviour {
protected:
    void SetUp() override {
        ListBehaviour::SetUp();
        InitUEntityView();
        for (int i = 0; i < 5; ++i) {
            // Gives ids 11 to 15 and values 100 to 500, so row 4, for example, reads "Satz 14".
            // The list holds pointers into records_, so a test sees changes such as the use counts
            // directly in the array.
            records_[i] = TestRecord{.id = 11 + i, .value = 100 * (i + 1), .uses = 0};
            entities_.records.push_back(&records_[i]);
        }
    }
    // The list window of the fixtures; its 'LIST' view.
    TEntityTextGridView* OpenList() {
        // An exception while the window is made is reported as a test failure with its error and
        // message numbers, and the result is then null. It is also null if the 'LIST' view has
        // another class, so callers must check it before use.
        TWindow* window = nullptr;
        try {
            window = OpenWindow(kListWindowView);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the list window is not made: " << failure.error << ", message " << failure.message;
        }
        if (!window)
            return nullptr;
        return dynamic_cast<TEntityTextGridView*>(window->FindSubView(ui::FourCC("LIST")));
    }
    TEntityTextGridView* Attached(TEntityTextGridView* list) {
        list->SetEntityList(AsList(&entities_), false);
        entities_.view = list;
        list->InsertRowsLast(static_cast<int16_t>(entities_.records.size()));
        return list;
    }
    // Takes the entity list away again after MakeList has set it, for tests that attach one
    // themselves through SetEntityList.
    RecordingListView* Detached(int16_t rows) {
        RecordingListView* list = MakeList(rows);
        list->fEntityList = nullptr;
        return list;
    }

    TestRecord records_[5];
};

TEST_F(ListWindows, AnAttachedListLinksItsHeaderCounterAndLockSign) {
    TEntityTextGridView* list = OpenList();
    ASSERT_NE(list, nullptr);
    auto* header = dynamic_cast<TEntityTextGridHeaderView*>(window_->FindSubView(ui::FourCC("HEAD")));
    auto* counter = dynamic_cast<TListItemCountView*>(window_->FindSubView(ui::FourCC("#lst")));
    auto* lock = dynamic_cast<TLockerView*>(window_->FindSubView(ui::FourCC("lock")));
    ASSERT_TRUE(header && counter && lock);
    EXPECT_EQ(list->fHeaderView, header) << "linked when made";
    EXPECT_EQ(header->fListView, list);
    EXPECT_EQ(header->fColumnCount, list->fColumnCount);

    struct Case {
        bool readOnly;
        int16_t lockState;
    };
    // The same list is attached again each time, so the lock must follow the list's present state;
    // the repeated first case shows that it also goes back.
    for (const Case& c : {Case{true, 0}, Case{false, 1}, Case{true, 0}}) {
        entities_.readOnly = c.readOnly;
        list->SetEntityList(AsList(&entities_), false);
        EXPECT_EQ(lock->fLockState, c.lockState) << c.readOnly;
    }
    EXPECT_EQ(list->fCountView, counter);

    // Rows in and out: the counter follows, the header mirrors the columns.
    list->InsertRowsLast(5);
    EXPECT_EQ(counter->fItemCount, 5);
    // Removes two rows from row 2 on, so the counter drops from 5 to 3.
    list->DeleteRows(2, 2);
    EXPECT_EQ(counter->fItemCount, 3);
    // Adds a third column of width 70. The changes after it are made on the list alone, and the
    // header is expected to show each of them.
    list->InsertColumns(3, 1, 70);
    list->SetColumnWidth(1, 1, 123);
    list->SetColumnID(3, 9);
    list->SetColumnJustification(3, -1);
    list->SetSortColumn(9, false, false);
    ASSERT_EQ(header->fColumnCount, 3);
    EXPECT_EQ(header->GetColumnWidth(1), 123);
    EXPECT_EQ(header->GetColumnWidth(3), 70);
    EXPECT_EQ(header->GetColumnID(3), 9);
    EXPECT_EQ(header->GetColumnJustification(GridCell{.v = 1, .h = 3}), -1);
    EXPECT_EQ(header->fSortColumnID, 9);
    EXPECT_FALSE(header->fSortAscending);
    list->DeleteColumns(1, 1);
    EXPECT_EQ(header->fColumnCount, 2);
    // With column 1 gone the column with identifier 9 has moved from place 3 to 2, in the header
    // as well.
    EXPECT_EQ(header->GetColumnID(2), 9);

    // Another list takes the view: the first one lets go of it.
    TestList other;
    // The second argument makes the view the owner of the list, which is why other is freed on
    // closing while entities_, attached with false, is not.
    list->SetEntityList(AsList(&other), true);
    EXPECT_EQ(entities_.view, nullptr);
    // The tests set the back pointer by hand; the checks after ReleaseList depend on its having
    // been set.
    other.view = list;
    // Closing frees an owned list; a shared one only loses its view.
    list->ReleaseList();
    EXPECT_TRUE(other.freed);
    EXPECT_EQ(list->fEntityList, nullptr);
    list->SetEntityList(AsList(&entities_), false);
    entities_.view = list;
    list->ReleaseList();
    EXPECT_FALSE(entities_.freed);
    EXPECT_EQ(entities_.view, nullptr);
}

TEST_F(ListWindows, AListWithoutColumnIdentifiersGetsOnePerColumn) {
    RecordingListView* list = Detached(0);
    // Removes the table the list was built with, so the identifiers found afterwards must come
    // from SetEntityList.
    list->SetColumnIDTable(nullptr);
    list->SetEntityList(AsList(&entities_), false);
    ASSERT_NE(list->fColumnIDs, nullptr);
    EXPECT_EQ(list->GetColumnID(1), 1);
    EXPECT_EQ(list->GetColumnID(2), 2);
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int16_t>{1, 2, 3}));
    // The column order is taken from the attached list, so without one it is empty even though the
    // columns are still there.
    list->fEntityList = nullptr;
    EXPECT_TRUE(list->GetColumnOrder().empty());
}

TEST_F(ListWindows, CellTextsAreReadRowByRowThroughThePrototype) {
    RecordingListView* list = MakeList(5);
    // Points column 2 at field 3, whose long text is used for the cut at 255 characters; the
    // mapping check further down turns the same 3 into 103.
    list->SetColumnID(2, 3);
    struct Case {
        int16_t row, column, purpose;
        std::string text;
    };
    const Case cases[] = {
        {2, 1, 1, "Satz 12"},
        {4, 1, 1, "Satz 14"},
        {4, 1, 2, "Satz 14 (2)"},
        {1, 2, 1, std::string(255, 'x')}, // cut to 255 characters
    };
    for (const Case& c : cases) {
        // Brings the row into the shared prototype before its texts are asked for; prototypeIndex
        // tells which row it holds.
        list->PrepareRow(c.row, 1, 2);
        EXPECT_EQ(entities_.prototypeIndex, c.row);
        std::string text;
        list->GetCellTextFor(text, c.purpose, GridCell{.v = c.row, .h = c.column});
        EXPECT_EQ(text, c.text) << c.row << "/" << c.column;
    }
    std::string display;
    list->PrepareRow(3, 1, 2);
    list->GetCellText(GridCell{.v = 3, .h = 1}, display);
    EXPECT_EQ(display, "Satz 13") << "purpose 1";
    EXPECT_EQ(list->GetColumnIDAt(2), 103) << "through the list's field mapping";

    // The row icon reads the row only when the prototype holds another.
    entities_.prototypeReads = 0;
    // The prototype still holds row 3 from the PrepareRow above, so this icon costs no read. Row 5
    // is another row and costs exactly one, after which the prototype holds row 5.
    list->GetRowIcon(3);
    EXPECT_EQ(entities_.prototypeReads, 0);
    list->GetRowIcon(5);
    EXPECT_EQ(entities_.prototypeReads, 1);
    EXPECT_EQ(entities_.prototypeIndex, 5);

    // The batch hooks reach the list around each range of rows.
    list->BeforeDrawCellRange(nullptr, CGRect{});
    list->AfterDrawCellRange(nullptr, CGRect{});
    EXPECT_EQ(entities_.batchesBegun, 1);
    EXPECT_EQ(entities_.batchesEnded, 1);

    // Without a list: empty texts and nothing asked.
    list->fEntityList = nullptr;
    // Starts with some text, so a call that left the string alone would not pass as an empty cell.
    std::string none = "old";
    list->GetCellTextFor(none, 1, GridCell{.v = 1, .h = 1});
    EXPECT_EQ(none, "");
    // Without a list there is no field mapping, and the column's own identifier 3 comes back
    // instead of 103.
    EXPECT_EQ(list->GetColumnIDAt(2), 3);
    EXPECT_EQ(list->GetRowIcon(1), nullptr);
}

// Asked by row alone, outside drawing (a copy of rows, a test reading the
// screen), a cell shows its own row's record, not the one drawn last.
TEST_F(ListWindows, ACellAskedByItsRowAloneShowsThatRowsRecord) {
    RecordingListView* list = MakeList(5);
    // Leaves the prototype on row 5, so the first question, for row 1, would get "Satz 15" if the
    // text were taken from whatever the prototype holds.
    list->PrepareRow(5, 1, 2);
    // Goes forwards, backwards and forwards again, so neither the last row read nor a fixed
    // direction can give the right answers by chance.
    for (int16_t row : {int16_t(1), int16_t(3), int16_t(2), int16_t(5)}) {
        std::string text;
        list->GetCellText(GridCell{.v = row, .h = 1}, text);
        EXPECT_EQ(text, "Satz " + std::to_string(10 + row)) << "row " << row;
    }
    mm::Handle copied = mm::NewHandle(0);
    list->AppendRowText(1, copied);
    list->AppendRowText(4, copied);
    // The handle's bytes carry no terminating zero, so the length comes from the handle's size.
    const std::string rows(reinterpret_cast<const char*>(*copied), static_cast<size_t>(mm::GetHandleSize(copied)));
    mm::DisposeHandle(copied);
    // A tab follows the first cell, and a return stands between the two rows; the first row begins
    // right at the start of the handle.
    EXPECT_EQ(rows.find("Satz 11\t"), 0u) << rows;
    EXPECT_NE(rows.find("\rSatz 14\t"), std::string::npos) << rows;
}

TEST_F(ListWindows, RowsBeyond32000AreLeftOutWithAnAlert) {
    struct Case {
        int16_t rows, added;
        bool alert;
        int16_t after;
    };
    // 31990 + 20 would be 32010, so ten rows are added, ten are dropped and the alert appears.
    // 31990 + 10 reaches the limit exactly and stays silent. Adding 0 or -2 rows changes nothing.
    const Case cases[] = {
        {31990, 20, true, 32000},
        {31990, 10, false, 32000},
        {32000, 1, true, 32000},
        {0, 5, false, 5},
        {3, 0, false, 3},
        {3, -2, false, 3},
    };
    TEntityTextGridView* list = OpenList();
    ASSERT_NE(list, nullptr);
    list->SetEntityList(AsList(&entities_), false);
    auto* counter = dynamic_cast<TListItemCountView*>(window_->FindSubView(ui::FourCC("#lst")));
    ASSERT_NE(counter, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " + " + std::to_string(c.added));
        // All cases share one list, so it is emptied and filled to the starting count before each
        // insertion that is checked.
        if (list->fRowCount > 0)
            list->DeleteRows(1, list->fRowCount);
        if (c.rows > 0)
            list->InsertRows(1, c.rows, 16);
        SeenAlert seen;
        // The insertion runs inside WithAlert, which answers an alert with the Return key and
        // notes in seen whether one was shown.
        WithAlert([&] { list->InsertRows(static_cast<int16_t>(list->fRowCount + 1), c.added, 16); }, Qt::Key_Return,
                  seen);
        EXPECT_EQ(seen.shown, c.alert);
        EXPECT_EQ(list->fRowCount, c.after);
        EXPECT_EQ(counter->fItemCount, c.after);
    }
}

// The look-up by key is used only if it is switched on and the list does not hold its records in
// memory; otherwise the rows are compared one by one. Both ways must leave the key description as
// they found it.
TEST_F(ListWindows, TypeSelectLooksTheKeyUpWhenTheListIsNotInMemory) {
    struct Case {
        bool byKey, holds;
        int32_t keyIndex;
        int16_t row;
    };
    const Case cases[] = {
        {true, false, 3, 3},  // where the key would stand
        {true, false, 0, 5},  // after every key: the last row
        {true, true, 1, 4},   // in memory: row by row ("Satz 14")
        {false, false, 1, 4}, // not by key: row by row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.byKey << c.holds << c.keyIndex);
        auto* list = new KeyedListView();
        list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), 5, 0, 0, 0, false, false, 2, 100, true, false);
        views_.push_back(list);
        list->fEntityList = AsList(&entities_);
        list->fTypeSelectByKey = c.byKey;
        entities_.holds = c.holds;
        entities_.keyIndex = c.keyIndex;
        entities_.prototypeIndex = 2;
        // Starts with mustMatch true, so the checks can tell that it is false during the look-up
        // and true again afterwards.
        entities_.key = KeyDescription{2, 4, 100, true};
        // Typed in capitals while the row reads "Satz 14": the comparison row by row ignores case
        // and finds row 4.
        list->fTypedPrefix = "SATZ 14";
        EXPECT_EQ(list->FindRowByPrefix(1), c.row);
        const bool lookedUp = c.byKey && !c.holds;
        EXPECT_EQ(list->filled, lookedUp ? std::vector<std::string>{"SATZ 14"} : std::vector<std::string>{});
        EXPECT_TRUE(entities_.key.mustMatch) << "the key description is restored";
        if (lookedUp) {
            EXPECT_FALSE(entities_.keySeen.mustMatch) << "the look-up takes a prefix";
            EXPECT_EQ(entities_.keySeen.keyNumber, 2);
        }
    }
    // A failing look-up goes on to the caller, the key restored.
    auto* list = new KeyedListView();
    list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed,
                                      PlainListStyle(), 5, 0, 0, 0, false, false, 2, 100, true, false);
    views_.push_back(list);
    list->fEntityList = AsList(&entities_);
    list->fTypeSelectByKey = true;
    entities_.holds = false;
    // A negative index makes the fake look-up fail with that number. The failure must reach the
    // caller unchanged, and mustMatch must be restored on this way out too.
    entities_.keyIndex = -39;
    EXPECT_EQ(FailureRaisedBy([&] { list->FindRowByPrefix(1); }), -39);
    EXPECT_TRUE(entities_.key.mustMatch);
}

// Follows the use counts of the records through gathering, visiting, failure and an empty
// selection. Rows 1, 3 and 4 are selected, which are the records with ids 11, 13 and 14.
TEST_F(ListWindows, SelectedRecordsAreGatheredAndReleased) {
    RecordingListView* list = MakeList(6); // row 6 has no record
    list->SelectRow(1, false, false, false);
    list->SelectRow(3, true, false, false);
    list->SelectRow(4, true, false, false);

    TList* selected = list->GetSelectedEntities();
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->GetSize(), 3);
    // The list counts from 1, so its second entry is row 3, which is records_[2].
    EXPECT_EQ(selected->At(2), reinterpret_cast<TMAObject*>(&records_[2]));
    EXPECT_EQ(records_[2].uses, 1) << "one use for the caller";
    selected->Free();

    TList* all = list->GetAllEntities();
    EXPECT_EQ(all->GetSize(), 5) << "the row without a record is left out";
    all->Free();
    TList* read = list->ReadSelectedEntities(2);
    EXPECT_EQ(read->GetSize(), 3);
    read->Free();
    // Clears the counts left by the gathering above, so the next checks see only what
    // EachSelectedEntity takes and gives back.
    for (TestRecord& record : records_)
        record.uses = 0;

    std::vector<int32_t> visited;
    // The last argument chooses the direction: false goes from the last selected row to the first.
    list->EachSelectedEntity([&](TEntity* e) { visited.push_back(AsRecord(e)->id); }, false);
    EXPECT_EQ(visited, (std::vector<int32_t>{14, 13, 11}));
    for (const TestRecord& record : records_)
        EXPECT_EQ(record.uses, 0) << "released after the call";

    // A failing procedure: the record is released all the same.
    EXPECT_EQ(FailureRaisedBy([&] { list->EachSelectedEntity([](TEntity*) { Failure(-50, 0); }, true); }), -50);
    // The visit runs forwards and fails at its first record, row 1, so that is the record whose
    // use must have been given back.
    EXPECT_EQ(records_[0].uses, 0);

    list->WriteSelectionToXML(nullptr);
    EXPECT_EQ(model_.written, (std::vector<int32_t>{11, 13, 14})) << "in row order";

    TEntity* first = list->FirstSelectedEntity();
    TEntity* last = list->LastSelectedEntity();
    EXPECT_EQ(AsRecord(first)->id, 11);
    EXPECT_EQ(AsRecord(last)->id, 14);

    // A selected row without a record is a failure.
    list->SelectRow(6, true, false, false);
    EXPECT_EQ(FailureRaisedBy([&] { list->EachSelectedEntity([](TEntity*) {}, true); }), -108);
    EXPECT_EQ(FailureRaisedBy([&] { list->LastSelectedEntity(); }), -108);

    list->SelectNone(false);
    // An empty selection is no failure, unlike a selected row without a record: both questions
    // answer with null.
    EXPECT_EQ(list->FirstSelectedEntity(), nullptr);
    EXPECT_EQ(list->LastSelectedEntity(), nullptr);
    list->LoadEntities();
    EXPECT_TRUE(entities_.loaded);

    // Without a list nothing is gathered.
    list->fEntityList = nullptr;
    EXPECT_EQ(list->GetEntityAtRow(1), nullptr);
    EXPECT_EQ(list->ReadEntityAtRow(1, 1), nullptr);
    // Even without an entity list the result is a real, empty list, which the caller has to free
    // as usual.
    TList* empty = list->GetAllEntities();
    EXPECT_EQ(empty->GetSize(), 0);
    empty->Free();
}


// A command that remembers whether it was committed.
class NotedCommand : public TCommand {
public:
    // Only counts, so the test can tell a command committed once from one committed twice or not
    // at all.
    void Commit() override { ++commits; }
    int commits = 0;
};

TEST_F(ListWindows, ClosingTheListClosesItsRecordsEditorsAndCommitsItsLastCommand) {
    // The closing list finds the editors through the database's windows, and this fixture installs
    // no database of its own. It is a local object, so the pointer is taken back before the test
    // ends.
    FakeListDatabase database;
    SetEntityListDatabase(&database);
    TEntityTextGridView* list = OpenList();
    ASSERT_NE(list, nullptr);
    list->SetEntityList(AsList(&entities_), false);
    entities_.view = list;

    // Two edit windows: one of a record of this list, one of another list.
    TestList other;
    records_[1].owner = AsList(&entities_);
    // The owner decides which editor belongs to the closing list: records_[1] names entities_, the
    // stranger names other.
    TestRecord stranger{.id = 99, .owner = AsList(&other)};
    TWindow* mine = NewWindowFromViewResource(5791, nullptr);
    TWindow* theirs = NewWindowFromViewResource(5791, nullptr);
    ASSERT_TRUE(mine && theirs);
    // Keeps both windows alive after closing, so that fDismissed can still be read; the test frees
    // them itself at the end.
    mine->fFreeOnClose = theirs->fFreeOnClose = false;
    auto* myEditor = dynamic_cast<TEntityView*>(mine->FindSubView(ui::FourCC("DLOG")));
    auto* theirEditor = dynamic_cast<TEntityView*>(theirs->FindSubView(ui::FourCC("DLOG")));
    ASSERT_TRUE(myEditor && theirEditor);
    myEditor->SetEntity(AsEntity(&records_[1]));
    theirEditor->SetEntity(AsEntity(&stranger));
    database.windows = {mine, theirs, list};

    auto* command = new NotedCommand();
    command->InitCommand(1010, app_, list, nullptr);
    command->fCanUndo = true;
    // Keeps the command after its commit, so that commits can be read and the command freed below.
    command->fFreeOnCompletion = false;
    app_->PerformCommand(command);
    list->SetNextHandler(app_);

    // The changed record's editor asks before it closes; the test stores.
    SeenAlert asked;
    // Return takes the alert's default answer, and the single save counted in model_ shows that
    // the record was stored before its editor closed.
    WithAlert([&] { list->ReleaseList(); }, Qt::Key_Return, asked);
    EXPECT_TRUE(asked.shown);
    EXPECT_TRUE(asked.text.contains(QStringLiteral("Satz 12"))) << asked.text.toStdString();
    EXPECT_EQ(model_.saves, 1);
    EXPECT_EQ(command->commits, 1) << "the list's own last command is committed";
    EXPECT_TRUE(myEditor->fDismissed) << "the editor of the list's record is closed";
    EXPECT_FALSE(theirEditor->fDismissed) << "another list's editor stays";
    EXPECT_EQ(entities_.view, nullptr);

    // Takes the records out of both editors before the windows are freed; stranger and other are
    // local objects of this test.
    myEditor->SetEntity(nullptr);
    theirEditor->SetEntity(nullptr);
    mine->Free();
    theirs->Free();
    command->Free();
    SetEntityListDatabase(nullptr);
}

} // namespace

