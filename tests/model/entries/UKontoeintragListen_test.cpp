// The entry lists over the database: the search and the visit by signed
// amount, the switch between the entry files, the filter of the saved-view
// lists with their change handling, the sort values against python3's
// sorted() over the stored images, the reload that a key stops, and the
// order of the templates against ICU's German collator in python3.
#include <cstdlib>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "EntryTestSupport.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragListen.h"
#include "UNumbers.h"
#include "UVorlageKontoeintrag.h"
#include "UEntityView.h"
#include "ui/Events.h"

// The fonts' library keeps its caches to the end: the suppression the
// list view's text needs is the one of MeldesatzViewOnScreen_test.cpp.

namespace entrylistentest {

using namespace entrytest;

// Booking date for tests that look only at the kind; both entries share it, so a result can't come
// from the date.
constexpr DMYLong kTag = MakeDMYLong(2026, 3, 14);

// `cents` holds the amount without its sign: the kind supplies that when amounts are compared, so
// a stored transfer of 1234 is searched as -1234. It is a double because some cases store
// fractions of a cent.
struct Gespeichert {
    int16_t kind;
    double cents;
    DMYLong date;
};

// A stored account-book entry with one use for the caller.
TKontoeintrag* SpeichereEintrag(const Gespeichert& values)
{
    // The fields are filled after PrepareNew and before Save, so the saved record carries the
    // caller's kind, amount and date. The caller ends its use with ReleaseEntity, which leaves the
    // record stored; a test that wants the record gone calls Delete first.
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, values.kind);
    entry->PrepareNew();
    entry->fEintragsart = values.kind;
    entry->fBetragEUR = values.cents;
    entry->fBuchungsdatum = values.date;
    entry->Save(nullptr, 0);
    return entry;
}

// A range list over key 10 (the booking date) from `low` to `high`.
TSubRangeKontoeintragKartei* BuchungsdatumListe(DMYLong low, DMYLong high)
{
    auto* list = new TSubRangeKontoeintragKartei();
    list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
    // Both images have the full record length although only the booking date is written into them.
    // The vectors start zeroed, so the two bounds differ in nothing but the date.
    std::vector<uint8_t> lowImage(kKontoeintragRecordLength), highImage(kKontoeintragRecordLength);
    MakeBuchungsdatumKey(lowImage.data(), low);
    MakeBuchungsdatumKey(highImage.data(), high);
    list->SetBereich(lowImage.data(), highImage.data());
    return list;
}

// A saved-view result list over every booking date.
TSubRangeIDKontoeintragKartei* GanzerSichtBereich()
{
    // Setting the bounds reads no records. The filter test relies on this: its list counts just
    // the entries it is told about, while the sort and reload tests fill theirs with Refresh or
    // ReloadInSichtView.
    auto* list = new TSubRangeIDKontoeintragKartei();
    list->InitSubRangeIDKontoeintragKartei(nullptr);
    std::vector<uint8_t> low(kKontoeintragRecordLength), high(kKontoeintragRecordLength);
    MakeBuchungsdatumKey(low.data(), 0);
    MakeBuchungsdatumKey(high.data(), 0x7FFFFFFF);
    list->SetKeyImage(low.data());
    list->SetEndKeyImage(high.data());
    return list;
}

using EntryListTest = EntryDatabaseTest;

// Each case stores its own entries on consecutive days from 1 January 2030 and searches that
// month. The result is a place counted from 1 in booking-date order, so the stored order and the
// key order agree here.
TEST_F(EntryListTest, TheSignedAmountInWholeCentsFindsTheFirstRecordInKeyOrder)
{
    struct Case {
        const char* what;
        // The dates in the table are 0 and serve as placeholders; the loop overwrites them before
        // saving.
        std::vector<Gespeichert> entries; // booking days 1, 2, 3 … in this order
        double amount;
        int32_t expected; // place in key order, 0 none
    };
    // Both sides are signed and rounded to whole cents before they are compared. A stored transfer
    // of 1234.5 becomes -1235 and matches -1235; a search for -1234.5 also becomes -1235 and finds
    // a stored 1235, while -1234.49 becomes -1234.
    const Case cases[] = {
        {"a transfer of 1234 cents is -12.34", {{kArtLastschrift, 1234, 0}, {kArtUeberweisung, 1234, 0}}, -1234, 2},
        {"a debit of 1234 cents is +12.34", {{kArtUeberweisung, 1234, 0}, {kArtLastschrift, 1234, 0}}, 1234, 2},
        {"no debit is -12.34", {{kArtLastschrift, 1234, 0}}, -1234, 0},
        {"the first of two in key order", {{kArtScheckAus, 500, 0}, {kArtUeberweisung, 500, 0}}, -500, 1},
        {"a stored half cent rounds away from zero", {{kArtUeberweisung, 1234.5, 0}}, -1235, 1},
        {"a half cent asked rounds away from zero", {{kArtUeberweisung, 1235, 0}}, -1234.5, 1},
        {"just under half rounds down", {{kArtUeberweisung, 1234, 0}}, -1234.49, 1},
        {"kinds 8, 9 and 10 carry a negative amount",
         {{kArtBelastung, 1, 0}, {kArtSepaUeberweisung, 2, 0}, {kArtAuslandUeberweisung, 3, 0}},
         -3,
         3},
        {"a SEPA debit is positive", {{kArtSepaLastschrift, 700, 0}}, 700, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TKontoeintrag*> stored;
        // Adding one to the date gives the next day. The longest case has three entries, so the
        // days stay well inside the searched month.
        DMYLong day = MakeDMYLong(2030, 1, 1);
        for (Gespeichert values : c.entries) {
            values.date = day++;
            stored.push_back(SpeichereEintrag(values));
        }
        TSubRangeKontoeintragKartei* list = BuchungsdatumListe(MakeDMYLong(2030, 1, 1), MakeDMYLong(2030, 1, 31));
        EXPECT_EQ(list->FindEntryWithAmount(c.amount), c.expected);
        list->Free();
        for (TKontoeintrag* entry : stored) {
            // The next case searches the same month, so records left behind would shift its places
            // or match its amount. Delete removes the record; ReleaseEntity is still needed for
            // the use that SpeichereEintrag handed out.
            entry->Delete();
            ReleaseEntity(entry);
        }
    }
}

// Context of the visit: the IDs in the order they arrive, and the number of entries after which
// the callback asks to stop.
struct Besuch {
    std::vector<int32_t> ids;
    size_t stopAfter;
};

// True asks for the next entry, false ends the visit. The ID is recorded before the answer, so the
// entry that stops the visit is in the list too: with stopAfter 2 the first call answers 1 < 2,
// true, and the second 2 < 2, false.
bool MerkeBesuch(TKontoeintrag* entry, void* context)
{
    auto* visit = static_cast<Besuch*>(context);
    visit->ids.push_back(entry->GetID());
    return visit->ids.size() < visit->stopAfter;
}

TEST_F(EntryListTest, TheAmountVisitKeepsKeyOrderAndStopsOnRequest)
{
    // Stored out of key order: the visit must follow the booking dates.
    const Gespeichert values[] = {
        {kArtUeberweisung, 1234, MakeDMYLong(2030, 1, 5)}, {kArtLastschrift, 1234, MakeDMYLong(2030, 1, 1)},
        {kArtUeberweisung, 1234, MakeDMYLong(2030, 1, 3)}, {kArtUeberweisung, 999, MakeDMYLong(2030, 1, 2)},
        {kArtBelastung, 1234.4, MakeDMYLong(2030, 1, 4)},  {kArtUeberweisung, 1234, MakeDMYLong(2030, 2, 1)},
    };
    std::vector<TKontoeintrag*> stored;
    for (const Gespeichert& v : values)
        stored.push_back(SpeichereEintrag(v));
    // The matches fall on 3, 4 and 5 January. The entry of 4 January counts because 1234.4 rounds
    // to 1234. The debit has the opposite sign, 999 is another amount, and 1 February lies outside
    // the range.
    const std::vector<int32_t> inKeyOrder = {stored[2]->GetID(), stored[4]->GetID(), stored[0]->GetID()};
    struct Case {
        const char* what;
        size_t stopAfter;
        std::vector<int32_t> expected;
    };
    // A stopAfter of 100 is beyond the three matches, so in the first case the callback never asks
    // to stop and the end of the range ends the visit.
    const Case cases[] = {
        {"every match of the range", 100, inKeyOrder},
        {"a false answer ends the visit", 2, {inKeyOrder[0], inKeyOrder[1]}},
        {"the first answer already false", 1, {inKeyOrder[0]}},
    };
    TSubRangeKontoeintragKartei* list = BuchungsdatumListe(MakeDMYLong(2030, 1, 1), MakeDMYLong(2030, 1, 31));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Besuch visit{{}, c.stopAfter};
        list->ForEachWithAmount(kKontoeintragKeyBuchungsdatum, &MerkeBesuch, &visit, -1234);
        EXPECT_EQ(visit.ids, c.expected);
    }
    list->Free();
    for (TKontoeintrag* entry : stored)
        ReleaseEntity(entry);
}

// A list that changed only some of these values would read one file with the key or record length
// of another. Both list classes go through the same sequence of types, each step starting from the
// state the previous one left.
TEST_F(EntryListTest, SwitchingTheEntryFileTakesFileKeyAndRecordLengthTogether)
{
    struct Case {
        uint32_t type;
        int16_t file;
        int16_t recordLength;
    };
    const Case cases[] = {
        {kKontobuchEintragType, 67, 1754},
        {kVorlageKontoeintragType, 84, 1408},
        {kKontoeintragType, 50, 1754},
        {kKontoeintragType, 50, 1754}, // the same type again changes nothing
    };
    auto* range = BuchungsdatumListe(0, 0x7FFFFFFF);
    auto* saved = new TSubRangeIDKontoeintragKartei();
    saved->InitSubRangeIDKontoeintragKartei(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        range->SetEntryFileKind(c.type);
        saved->SetEntryFileKind(c.type);
        for (TEntityList* list : {static_cast<TEntityList*>(range), static_cast<TEntityList*>(saved)}) {
            EXPECT_EQ(list->GetTypeCode(), c.type);
            EXPECT_EQ(list->GetFileNo(), c.file);
            EXPECT_EQ(list->GetKeyFileNo(), c.file);
            TKeySpec key;
            list->GetKeySpec(key);
            EXPECT_EQ(key.recordLength, c.recordLength);
        }
        // A key record has the length of the type it was made for, so it is disposed of and made
        // again after the switch. After the change to templates, for instance, the new one must
        // measure 1408 bytes instead of 1754.
        DisposeRecordImage(saved->fEndKeyImage);
        saved->NewEndKeyImage();
        EXPECT_EQ(RecordImageLength(saved->fEndKeyImage), c.recordLength) << "a new key record of the type";
    }
    range->Free();
    saved->Free();
}

// ---- the filter of the saved-view lists

// A saved-view editor whose filter takes the entries of one kind.
class FakeSicht : public TView, public TSichtView {
public:
    // Anything that is not a TKontoeintrag is turned away, and so is a null pointer, since the
    // cast then yields null.
    bool AcceptsEntity(TEntity* entity) override
    {
        auto* entry = dynamic_cast<TKontoeintrag*>(entity);
        return entry && entry->GetKind() == fKind;
    }
    TView* FindItem(uint32_t) override { return nullptr; }
    int32_t GetSichtID() override { return 7; }
    int32_t GetSichtKontoID() override { return 0; }
    void SearchAgain() override {}
    void ColumnChanged(int16_t) override {}
    void KategorieSplitChanged(int32_t) override {}
    void SortColumnClicked(int16_t) override {}
    // The tests change this between calls: altering the filter has the same effect on a list as
    // editing an entry so that it no longer matches.
    int16_t fKind = kArtUeberweisung;
};

// Without a view the two list classes give opposite answers: the range list accepts nothing, the
// saved-view list accepts everything. In the range list the size comes from the database and must
// not move with the notifications.
TEST_F(EntryListTest, ChangesTheListDoesNotTakeLeaveItDetached)
{
    TKontoeintrag* transfer = SpeichereEintrag({kArtUeberweisung, 100, kTag});
    TKontoeintrag* debit = SpeichereEintrag({kArtLastschrift, 100, kTag});

    // A range list without view takes no change: the entity is only let go.
    {
        TSubRangeKontoeintragKartei* list = BuchungsdatumListe(0, 0x7FFFFFFF);
        const int32_t before = list->GetSize();
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            // Set anew in every step, because each notification is expected to clear it again;
            // otherwise the later steps would find null without having done anything.
            transfer->SetOwnerList(list);
            if (step == 0)
                list->EntityAdded(transfer, false, false);
            else if (step == 1)
                list->EntityChanged(transfer, 0, false);
            else
                list->EntityRemoved(transfer, false);
            EXPECT_EQ(transfer->fOwnerList, nullptr);
            EXPECT_EQ(list->GetSize(), before) << "the database list counts its records";
        }
        EXPECT_FALSE(list->AcceptsEntity(transfer));
        list->Free();
    }

    // A saved-view list without view takes every entity.
    {
        auto* list = new TSubRangeIDKontoeintragKartei();
        list->InitSubRangeIDKontoeintragKartei(nullptr);
        list->EntityAdded(transfer, false, false);
        list->EntityAdded(debit, false, false);
        EXPECT_EQ(list->GetSize(), 2);
        // The debit is already in the list, so a change that is accepted must neither add it a
        // second time nor drop it.
        list->EntityChanged(debit, 0, false);
        EXPECT_EQ(list->GetSize(), 2);
        list->EntityRemoved(transfer, false);
        EXPECT_EQ(list->GetSize(), 1);
        // Places close up after a removal: the debit was second and is now at place 1.
        EXPECT_EQ(list->IDAt(1), debit->GetID());
        list->Free();
    }
    ReleaseEntity(transfer);
    ReleaseEntity(debit);
}

TEST_F(EntryListTest, TheSichtFilterDecidesAndARejectedChangeRemovesTheEntry)
{
    // The list hears of changes through its editor's filter, which it finds
    // from its list view up through the superviews. Qt offscreen unless the
    // run chose a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt reads the platform variable when its application starts, so this comes after setenv, and
    // it comes before the first view is made.
    ui::InitEventCore();
    auto* sicht = new FakeSicht();
    sicht->InitView(nullptr, nullptr, VPoint{}, VPoint{400, 300}, kSizeFixed, kSizeFixed);
    auto* view = static_cast<TEntityTextGridView*>(NewObjectOfClass(&TEntityTextGridView::ClassRef()));
    view->InitEntityTextGridView(nullptr, sicht, VPoint{}, VPoint{300, 200}, kSizeFixed, kSizeFixed, TextStyle{}, 0,
                                 16, 0, 2, 50, false, false, false);
    // Asserted first, since all later expectations depend on the list reaching this filter through
    // its view.
    ASSERT_EQ(FindSichtView(view), sicht);
    TKontoeintrag* transfer = SpeichereEintrag({kArtUeberweisung, 100, kTag});
    TKontoeintrag* debit = SpeichereEintrag({kArtLastschrift, 100, kTag});

    TSubRangeIDKontoeintragKartei* list = GanzerSichtBereich();
    list->fListView = view;
    sicht->fKind = kArtUeberweisung;
    list->EntityAdded(transfer, false, false);
    list->EntityAdded(debit, false, false);
    EXPECT_EQ(list->GetSize(), 1) << "the debit is not the view's";
    EXPECT_EQ(list->IDAt(1), transfer->GetID());
    // The debit was never taken into the list. The owner is set by hand so that the removal has
    // something to let go of and the null check below means something.
    debit->SetOwnerList(list);
    list->EntityRemoved(debit, false);
    EXPECT_EQ(debit->fOwnerList, nullptr) << "a rejected removal only lets go";
    EXPECT_EQ(list->GetSize(), 1);

    // After an edit the transfer no longer matches: it leaves the result.
    sicht->fKind = kArtLastschrift;
    transfer->SetOwnerList(list);
    // The list still holds the transfer, but the filter now wants debits, so the change
    // notification has to act as a removal and also give up the owner.
    list->EntityChanged(transfer, 1, false);
    EXPECT_EQ(list->GetSize(), 0);
    EXPECT_EQ(transfer->fOwnerList, nullptr);

    // The range list asks the same filter once it has a view.
    TSubRangeKontoeintragKartei* range = BuchungsdatumListe(0, 0x7FFFFFFF);
    range->fListView = view;
    // The filter is still set to debits from the step above, which is why the answers are the
    // reverse of those at the start of the test.
    EXPECT_TRUE(range->AcceptsEntity(debit));
    EXPECT_FALSE(range->AcceptsEntity(transfer));
    // The view was attached by hand and is detached by hand. Both lists are gone before `sicht` is
    // freed, so none is left pointing at the view.
    range->fListView = nullptr;
    range->Free();
    list->fListView = nullptr;
    list->Free();
    sicht->Free();
    ReleaseEntity(transfer);
    ReleaseEntity(debit);
}

// ---- sort values

TEST(EntrySortValueKinds, ColumnsHaveTheirKinds)
{
    struct Case {
        uint8_t kind;
        std::vector<int16_t> columns;
    };
    // The kind tells how the bytes of a sort value are to be read. SammleSortZeile depends on it:
    // column 15 is read as a 4-byte date, column 39 as an 8-byte double and column 1 as a 4-byte
    // integer.
    const Case cases[] = {
        {kSortKindInteger, {1, 2, 3, 5, 21, 23, 24, 25, 30, 31, 32, 33, 37, 46, 47, 103, 104, 105, 106, 107}},
        {kSortKindAmount, {13, 22, 28, 39, 41, 139, 140, 141, 142, 143}},
        {kSortKindDate, {14, 15, 16, 17, 18, 19, 20, 36, 44, 45, 51}},
        {kSortKindText, {4, 6, 7, 8, 9, 10, 11, 12, 26, 29, 38, 40, 49, 52, 102, 108, 144}},
    };
    for (const Case& c : cases)
        for (int16_t column : c.columns)
            EXPECT_EQ(KontoeintragSortValueKind(column), c.kind) << "column " << column;
}

// 2,000 entries with dates, amounts and kinds from a fixed generator.
std::vector<Gespeichert> Fixture2000()
{
    std::vector<Gespeichert> values;
    uint32_t state = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence has no overflow to
        // fear.
        state = state * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after very few steps, so the value is taken
        // from bits 8 to 23.
        return (state >> 8) & 0xFFFF;
    };
    const int16_t kinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int i = 0; i < 2000; ++i) {
        // Days stop at 28, so every date exists in every month. Three years give 3 * 12 * 28 =
        // 1008 dates for 2000 entries, so dates must repeat and the second sort column has work to
        // do.
        const DMYLong date = MakeDMYLong(2020 + int32_t(next() % 3), 1 + int32_t(next() % 12), 1 + int32_t(next() % 28));
        // Amounts run from 0 to 9975 in steps of 25 cents, some with half a cent added so that
        // rounding affects the sort value.
        const double cents = double(next() % 400) * 25.0 + (next() % 2 ? 0.5 : 0);
        values.push_back({kinds[next() % 10], cents, date});
    }
    return values;
}

// Holds the sort values and no ID. Entries equal in all three columns give identical rows, so
// their order among themselves cannot make the comparison fail.
struct SortZeile {
    int32_t date;
    double amount;
    int32_t kind;
    bool operator==(const SortZeile&) const = default;
};

void SammleSortZeile(TEntity* entity, void* context)
{
    auto* rows = static_cast<std::vector<SortZeile>*>(context);
    auto* entry = static_cast<TKontoeintrag*>(entity);
    // One buffer serves all three columns in turn. Each value is copied out with the size of its
    // kind before the next call overwrites it; memcpy avoids reading a byte array through a
    // pointer of another type.
    uint8_t slot[kSortSlotSize];
    SortZeile row{};
    KontoeintragSortValue(entry, 15, slot);
    std::memcpy(&row.date, slot, 4);
    KontoeintragSortValue(entry, 39, slot);
    std::memcpy(&row.amount, slot, 8);
    KontoeintragSortValue(entry, 1, slot);
    std::memcpy(&row.kind, slot, 4);
    rows->push_back(row);
}

TEST_F(EntryListTest, ASavedViewListSortsAsPythonSortsTheStoredImages)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "python3's sqlite3 module is not available";
    for (const Gespeichert& values : Fixture2000())
        ReleaseEntity(SpeichereEintrag(values));

    TSubRangeIDKontoeintragKartei* list = GanzerSichtBereich();
    // The first member of each TSortInfo is the direction, 1 for ascending and 0 for descending:
    // date up, amount down, kind up. The Python sort key (date, -amount, kind) must be kept in
    // step with this.
    auto* sortInfo = new TSortInfoArray();
    sortInfo->InitSortInfoArray();
    sortInfo->Append(TSortInfo{1, kSortKindDate, 15});
    sortInfo->Append(TSortInfo{0, kSortKindAmount, 39});
    sortInfo->Append(TSortInfo{1, kSortKindInteger, 1});
    list->SetSortInfo(sortInfo);
    // A description of another length drops the old value store.
    ASSERT_EQ(list->fSortValues, nullptr);
    // Setting the sort description left no value store, so one for three columns is made here,
    // before Refresh reads the records.
    list->fSortValues = list->NewSortValueArray(3);
    list->Refresh();
    ASSERT_EQ(list->GetSize(), 2000);
    std::vector<SortZeile> ours;
    list->EachEntityByIndex(true, &SammleSortZeile, &ours, 0);
    list->Free();

    // The values straight from the stored images: the booking date at 528,
    // the amount at 1090 signed by the kind at 6, rounded to whole cents.
    const std::string script =
        "import sqlite3, struct, sys\n"
        "c = sqlite3.connect(sys.stdin.read().strip())\n"
        "rows = []\n"
        "for (name,) in c.execute(\"SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'd:%'\"):\n"
        "    for (image,) in c.execute('SELECT image FROM [%s]' % name):\n"
        "        if len(image) != 1754: continue\n"
        "        kind = struct.unpack_from('<h', image, 6)[0]\n"
        "        date = struct.unpack_from('<i', image, 528)[0]\n"
        "        amount = struct.unpack_from('<d', image, 1090)[0]\n"
        "        signed = amount * (-1 if kind in (2, 4, 8, 9, 10) else 1)\n"
        "        whole = float(int(abs(signed) + 0.5)) * (1 if signed >= 0 else -1)\n"
        "        rows.append((date, whole, kind))\n"
        "rows = sorted(rows, key=lambda r: (r[0], -r[1], r[2]))\n"
        "for r in rows: print(r[0], '%.0f' % r[1], r[2])\n";
    // The script opens the database file by the path it gets on standard input and works out sign
    // and rounding by itself, so the expected order owes nothing to the list's own code. A
    // transfer of 1234.5 becomes -1234.5 and then -1235.
    const std::string expected = RunPythonScript(script, fDatabase->Path());
    ASSERT_FALSE(expected.empty());
    std::ostringstream got;
    // A zero amount of a negative kind can be minus zero, which a stream prints as "-0" while the
    // script prints "0"; the comparison with 0 catches both zeros. Whole amounts up to 9976 fit
    // the stream's default six digits and print without an exponent.
    for (const SortZeile& row : ours)
        got << row.date << ' ' << (row.amount == 0 ? 0.0 : row.amount) << ' ' << row.kind << '\n';
    std::string mine = got.str();
    EXPECT_EQ(mine, expected);
}

// ---- the reload while the user waits

uint32_t gFakeTicks = 0;
// The fake clock, dispatcher and key check are free functions and share their state through these
// globals, which the test resets before each case.
int gDispatches = 0;
int gKeyChecks = 0;
uint32_t gLastDispatch = 0;
// Starts far above the gaps to be expected, so that the first measured gap replaces it.
uint32_t gSmallestGap = 1000;
// The number of the key check at which a key first appears; 0 means that none ever does.
int gKeyAfterChecks = 0;

uint32_t FakeClock()
{
    // Every record costs 3 ticks.
    gFakeTicks += 3;
    return gFakeTicks;
}

// Reads the tick count directly, because calling FakeClock would itself move the time on. The
// first dispatch of a case has no predecessor and is not measured, so a gLastDispatch left from
// the case before does no harm.
void FakeDispatch()
{
    if (gDispatches > 0)
        gSmallestGap = std::min(gSmallestGap, gFakeTicks - gLastDispatch);
    gLastDispatch = gFakeTicks;
    ++gDispatches;
}

// Once the chosen check is reached the key stays pending for all later checks.
bool FakeKeyPending()
{
    ++gKeyChecks;
    return gKeyAfterChecks > 0 && gKeyChecks >= gKeyAfterChecks;
}

TEST_F(EntryListTest, AKeyStopsTheReloadWithTheEntriesReadSoFar)
{
    for (int i = 0; i < 100; ++i)
        ReleaseEntity(SpeichereEintrag({kArtUeberweisung, double(i), MakeDMYLong(2030, 1, 1 + i % 28)}));
    // Serves only as the filter and is never set up as a real view. Its default kind is the one
    // all 100 entries have, so none is rejected and the sizes below count records read.
    FakeSicht sicht;
    struct Case {
        const char* what;
        int keyAfterChecks; // 0: no key
        bool stopped;
        int32_t size;
    };
    // With 3 ticks a record the key is looked for every 20 records.
    const Case cases[] = {
        {"no key reads everything", 0, false, 100},
        {"a key at the second look stops after 40 records", 2, true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gFakeTicks = 0;
        gDispatches = 0;
        gKeyChecks = 0;
        gSmallestGap = 1000;
        gKeyAfterChecks = c.keyAfterChecks;
        TSubRangeIDKontoeintragKartei* list = GanzerSichtBereich();
        // The three replacements must be in place before the reload starts; they make its timing
        // depend on the number of records instead of the speed of the machine.
        list->fClock = &FakeClock;
        list->fDispatchControls = &FakeDispatch;
        list->fKeyPending = &FakeKeyPending;
        list->ReloadInSichtView(&sicht);
        EXPECT_EQ(list->fStopped, c.stopped);
        EXPECT_EQ(list->GetSize(), c.size);
        // The clock moves in steps of 3, so gaps are multiples of 3 and the smallest one allowed
        // here is 12.
        EXPECT_GE(gSmallestGap, 10u) << "control events at most every 10 ticks";
        EXPECT_GT(gDispatches, 0);
        list->Free();
    }
}

// ---- the order of the templates

TEST_F(EntryListTest, TemplatesFollowTheGermanCollator)
{
    if (!PythonHasModule("icu"))
        GTEST_SKIP() << "python3-icu is not installed";
    // Mac Roman bytes: 0x8A ä, 0x9A ö, 0x80 Ä, 0x9F ü, 0xA7 ß, 0x8E é.
    const std::vector<std::string> names = {"abc", "ABC", "\x8A" "pfel", "Apfel", "\x80" "pfel", "Zebra", "\x9A" "l",
                                            "Ol", "Stra\xA7" "e", "Strasse", "caf\x8E", "cafe", "Caf\x8E", "\x9F" "ber",
                                            "Uber", "ubar"};
    auto* list = new TVorlageKartei();
    list->InitVorlageKartei(nullptr);
    std::string input;
    for (const std::string& name : names) {
        TVorlageKontoeintrag* templ = NewVorlageKontoeintrag(kArtUeberweisung);
        templ->SetName(name);
        // The names arrive unsorted, and nothing sorts the list afterwards, so Insert itself has
        // to find the right place for each template.
        list->Insert(templ);
    }
    std::vector<std::string> ours;
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        ours.push_back(static_cast<TVorlageKontoeintrag*>(list->At(i))->GetName());
    // Every name ends with a newline, the last one too; the script therefore drops the empty piece
    // that its split leaves at the end.
    for (const std::string& name : names)
        input += name + "\n";
    // Where the collator calls two different names equal, their UTF-16 code units decide.
    // Big-endian encoding makes the byte comparison agree with the order of those units. The
    // output returns to Mac Roman so that it can be compared byte for byte.
    const std::string script =
        "import sys, icu\n"
        "names = sys.stdin.buffer.read().decode('mac_roman').split('\\n')[:-1]\n"
        "c = icu.Collator.createInstance(icu.Locale('de_DE'))\n"
        "import functools\n"
        "def cmp(a, b):\n"
        "    r = c.compare(a, b)\n"
        "    if r == 0 and a != b:\n"
        "        ua, ub = a.encode('utf-16-be'), b.encode('utf-16-be')\n"
        "        r = -1 if ua < ub else 1\n"
        "    return r\n"
        "for n in sorted(names, key=functools.cmp_to_key(cmp)):\n"
        "    sys.stdout.buffer.write(n.encode('mac_roman') + b'\\n')\n";
    const std::string expected = RunPythonScript(script, input);
    ASSERT_FALSE(expected.empty());
    std::string got;
    for (const std::string& name : ours)
        got += name + "\n";
    EXPECT_EQ(got, expected);
    list->Free();
}

} // namespace entrylistentest
