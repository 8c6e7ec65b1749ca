// The account book: its settings kept in the own account (descending and
// the range code in one value, the own range never saved), the key bounds
// of both orders, membership with both dates inclusive, one main book per
// account, the reactions to the account's deletion, the row chosen after
// opening, drops on rows, the enabling of its commands, the balance query's
// text and the colours of negative amounts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "EintragsFensterTest.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ProgramOutput.h"
#include "UButtons.h"
#include "UCarbonPrinting.h"
#include "UHFPrintHandler.h"
#include "UKeyedStore.h"
#include "UPrintHandler.h"
#include "UPrinting.h"
#include "UDialog.h"
#include "UEntityView.h"
#include "UKontobuch.h"
#include "UListItemCountAndSumView.h"
#include "UKontoeintragArten.h"
#include "UMacApp.h"
#include "USearchDatePopup.h"
#include "UTEView.h"
#include "UWindow.h"
#include "UZentavoViews.h"
#include "ZentavoTestPaths.h"
#include "cg/Context.h"
#include "ui/Events.h"
#include "ui/PrintJob.h"
#include "ui/Theme.h"
#include "ui/Views.h"

namespace kontobuchtest {

using namespace entrytest;

class FakeSpeicher : public KontobuchEinstellungsSpeicher {
public:
    KontobuchEinstellung Lies(TEigenkonto* account) override { return fStored[account->GetID()]; }
    void Schreib(TEigenkonto* account, const KontobuchEinstellung& setting) override
    {
        fStored[account->GetID()] = setting;
        ++fWrites;
    }
    std::map<int32_t, KontobuchEinstellung> fStored;
    int fWrites = 0;
};

class FakeFenster : public KontobuchFenster {
public:
    void Oeffne(TKontobuchkartei* book, TView*) override { fOpened.push_back(book); }
    void NachVorn(TKontobuchkartei* book) override { fForward.push_back(book); }
    void Schliesse(TKontobuchkartei* book) override { fClosed.push_back(book); }
    void Zeige(TKontobuchkartei*, int32_t row, const std::string& title) override
    {
        fRows.push_back(row);
        fTitle = title;
    }
    std::vector<TKontobuchkartei*> fOpened, fForward, fClosed;
    std::vector<int32_t> fRows;
    std::string fTitle;
};

int32_t KeyInt(const void* image, int32_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(image) + offset, 4);
    return value;
}

class Kontobuch : public eintragsfenstertest::EintragsFensterTest {
public:
    void SetUp() override
    {
        EintragsFensterTest::SetUp();
        if (IsSkipped())
            return;
        SetKontobuchEinstellungsSpeicher(&fSpeicher);
        SetKontobuchFenster(&fFenster);
    }
    void TearDown() override
    {
        for (TKontobuchkartei* book : std::vector<TKontobuchkartei*>(AlleKontobuecher()))
            book->Free();
        SetKontobuchEinstellungsSpeicher(nullptr);
        SetKontobuchFenster(nullptr);
        EintragsFensterTest::TearDown();
    }
    TKontobuchkartei* NewBook()
    {
        fAccount->Retain();
        auto* book = new TKontobuchkartei();
        book->InitKontobuchkartei(nullptr, fAccount);
        return book;
    }
    FakeSpeicher fSpeicher;
    FakeFenster fFenster;
};

TEST_F(Kontobuch, TheOwnRangeIsReadDescendingAndNeverSaved)
{
    fSpeicher.fStored[12].setting = 0x800C;
    fSpeicher.fStored[12].reference = MakeDMYLong(2026, 2, 1);
    TKontobuchkartei* book = NewBook();
    EXPECT_TRUE(book->fDescending);
    EXPECT_EQ(book->fRangeCode, 12);
    EXPECT_EQ(book->fReference, MakeDMYLong(2026, 2, 1));
    // Turned ascending with the own range: the stored value stays.
    book->SetRange(false, 12, MakeDMYLong(2026, 1, 1), MakeDMYLong(2026, 1, 31));
    book->SaveSettings();
    EXPECT_EQ(fSpeicher.fStored[12].setting, 0x800C);
    EXPECT_EQ(fSpeicher.fWrites, 0);
    // Another range is saved, with bit 15 for descending, once.
    book->SetRange(true, 3, MakeDMYLong(2026, 1, 1), MakeDMYLong(2026, 12, 31));
    book->Free();
    EXPECT_EQ(fSpeicher.fStored[12].setting, 0x8003);
    EXPECT_EQ(fSpeicher.fWrites, 1);
    EXPECT_TRUE(AlleKontobuecher().empty());
}

// The program keeps the settings in the account's record: a book left
// newest first over the last 90 days comes back so from the account read
// anew, the own range leaves the stored setting, and a record written
// before the book kept anything (zeros) opens ascending over all dates.
TEST_F(Kontobuch, TheSettingsAreKeptInTheAccountsRecord)
{
    SetKontobuchEinstellungsSpeicher(nullptr);
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung("Sparkonto");
    account->Save(nullptr, 0);
    const int32_t id = account->GetID();
    ASSERT_NE(id, 0);
    const auto readBack = [id] {
        auto* read = new TEigenkonto();
        read->IEigenkonto(id, nullptr);
        read->Read(0);
        return read;
    };
    {
        auto* book = new TKontobuchkartei();
        book->InitKontobuchkartei(nullptr, account);
        EXPECT_FALSE(book->fDescending);
        EXPECT_EQ(book->fRangeCode, 0);
        EXPECT_EQ(book->GetToDate(), kKontobuchBisImmer);
        book->SetRange(true, 14, book->GetFromDate(), book->GetToDate());
        book->Free();
    }
    TEigenkonto* stored = readBack();
    EXPECT_EQ(stored->fKontobuchSetting, 0x800E);
    auto* again = new TKontobuchkartei();
    again->InitKontobuchkartei(nullptr, stored);
    EXPECT_TRUE(again->fDescending);
    EXPECT_EQ(again->fRangeCode, 14);
    again->SetRange(false, kKontobuchEigenerZeitraum, MakeDMYLong(2026, 1, 1), MakeDMYLong(2026, 1, 31));
    again->Free();
    TEigenkonto* last = readBack();
    EXPECT_EQ(last->fKontobuchSetting, 0x800E);
    ReleaseEntity(last);
}

TEST_F(Kontobuch, TheBoundsOfBothOrdersHoldTheDatesAndTheirNegations)
{
    TKontobuchkartei* book = NewBook();
    // Initially every date.
    EXPECT_EQ(KeyInt(book->fKeyRecord, 528), 0);
    EXPECT_EQ(KeyInt(book->fHighKeyRecord, 528), 2147483647);
    EXPECT_EQ(KeyInt(book->fKeyRecord, 16), 12);
    const DMYLong from = MakeDMYLong(2026, 3, 1), to = MakeDMYLong(2026, 3, 31);
    book->SetRange(true, 12, from, to);
    TKeySpec key;
    book->GetKeySpec(key);
    EXPECT_EQ(key.indexOffset, 13);
    EXPECT_EQ(KeyInt(book->fKeyRecord, 528), from);
    EXPECT_EQ(KeyInt(book->fHighKeyRecord, 528), to);
    EXPECT_EQ(KeyInt(book->fKeyRecord, 1482), -to);
    EXPECT_EQ(KeyInt(book->fHighKeyRecord, 1482), -from);
    book->SetRange(false, 12, from, to);
    book->GetKeySpec(key);
    EXPECT_EQ(key.indexOffset, 12);
}

TEST_F(Kontobuch, AnEntryOnTheToDateBelongsADayLaterNot)
{
    TKontobuchkartei* book = NewBook();
    book->SetRange(false, 12, MakeDMYLong(2026, 3, 1), MakeDMYLong(2026, 3, 31));
    const struct {
        DMYLong date;
        int32_t account;
        bool belongs;
    } cases[] = {
        {MakeDMYLong(2026, 3, 31), 12, true},  {MakeDMYLong(2026, 4, 1), 12, false},
        {MakeDMYLong(2026, 3, 1), 12, true},   {MakeDMYLong(2026, 2, 28), 12, false},
        {MakeDMYLong(2026, 3, 15), 13, false},
    };
    for (const auto& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUeberweisung);
        entry->fBuchungsdatum = c.date;
        entry->fEigenkontoID = c.account;
        EXPECT_EQ(book->BelongsToBook(entry), c.belongs) << c.date << " account " << c.account;
        ReleaseEntity(entry);
    }
}

TEST_F(Kontobuch, OpeningTwiceBringsTheWindowForwardAndTheAccountsDeletionClosesOnlyTheMainBook)
{
    fAccount->Retain();
    OpenKontobuch(fAccount);
    ASSERT_EQ(AlleKontobuecher().size(), 1u);
    TKontobuchkartei* main = AlleKontobuecher()[0];
    EXPECT_EQ(FindKontobuchView(fAccount), main);
    fAccount->Retain();
    OpenKontobuch(fAccount);
    EXPECT_EQ(AlleKontobuecher().size(), 1u);
    ASSERT_EQ(fFenster.fForward.size(), 1u);
    EXPECT_EQ(fFenster.fForward[0], main);
    EXPECT_NE(fFenster.fTitle.find("Girokonto"), std::string::npos);

    OpenKontobuchInView(fAccount, nullptr);
    ASSERT_EQ(AlleKontobuecher().size(), 2u);
    TKontobuchkartei* embedded = AlleKontobuecher()[1];
    EXPECT_FALSE(embedded->fMainBook);
    EXPECT_EQ(FindKontobuchView(fAccount), main);

    for (TKontobuchkartei* book : {main, embedded}) {
        auto* view = new TKontobuchKarteiView();
        view->fEntityList = book;
        view->EntityChanged(kEntityDeleted, fAccount, fAccount->GetTypeCode(), fAccount->GetID());
        view->fEntityList = nullptr;
        view->Free();
    }
    ASSERT_EQ(fFenster.fClosed.size(), 1u);
    EXPECT_EQ(fFenster.fClosed[0], main);
}

// What the main window's source list reads of a book shown in its content
// area: the range and order for a search from the book's row; and a
// changed account's red-negatives option, which only the account's own
// book takes over.
TEST_F(Kontobuch, TheShownBookTellsItsRangeAndTakesOverItsAccountsRedNegatives)
{
    TKontobuchkartei* book = NewBook();
    const DMYLong from = MakeDMYLong(2026, 2, 1), to = MakeDMYLong(2026, 2, 28);
    book->SetRange(true, 12, from, to);
    auto* view = new TKontobuchKarteiView();
    view->fIdentifier = 0x4C495354; // 'LIST'
    view->fEntityList = book;
    int16_t code = 0;
    int32_t shownFrom = 0, shownTo = 0;
    bool descending = false;
    ASSERT_TRUE(ShownKontobuchRange(view, code, shownFrom, shownTo, descending));
    EXPECT_EQ(std::vector<int32_t>({code, shownFrom, shownTo, descending}),
              std::vector<int32_t>({12, from, to, 1}));
    EXPECT_FALSE(ShownKontobuchRange(nullptr, code, shownFrom, shownTo, descending));

    auto* other = new TEigenkonto();
    other->IEigenkonto(fAccount->GetID() + 1, nullptr);
    for (const bool red : {!book->fShowNegatives, book->fShowNegatives}) {
        fAccount->fNegativFarbigAus = !red;
        other->fNegativFarbigAus = red;
        KontobuchTakesOverColours(other, view);
        EXPECT_NE(book->fShowNegatives, red) << "another account's option";
        KontobuchTakesOverColours(fAccount, view);
        EXPECT_EQ(book->fShowNegatives, red);
    }
    ReleaseEntity(other);
    view->fEntityList = nullptr;
    view->Free();
}

TEST(KontobuchRows, TheNewestRowDropsEnablingTextsAndColours)
{
    EXPECT_EQ(NeuesteZeile(5, true), 1);
    EXPECT_EQ(NeuesteZeile(5, false), 5);
    EXPECT_EQ(NeuesteZeile(0, true), 0);
    EXPECT_EQ(NeuesteZeile(0, false), 0);

    // Entries onto entries of kinds 17 and 22 only; categories onto all
    // but 16, 17, 20 and 22; nothing between rows.
    EXPECT_FALSE(KontobuchNimmtAblage(3, false, 2));
    EXPECT_TRUE(KontobuchNimmtAblage(3, false, 22));
    EXPECT_TRUE(KontobuchNimmtAblage(3, false, 17));
    EXPECT_FALSE(KontobuchNimmtAblage(0, false, 22));
    for (int16_t kind : {16, 17, 20, 22})
        EXPECT_FALSE(KontobuchNimmtAblage(1, true, kind)) << kind;
    EXPECT_TRUE(KontobuchNimmtAblage(1, true, 2));

    const std::string name = "Gemeinschaftskonto der Familie Mustermann";
    EXPECT_EQ(KontostandabfrageText("Kontostand von ^0 abfragen", name),
              "Kontostand von " + name.substr(0, 31) + " abfragen");

    EXPECT_EQ(KontobuchFarbe(true, 13, 20, -0.01), 32);
    EXPECT_EQ(KontobuchFarbe(true, 39, 2, -5), 31);
    EXPECT_EQ(KontobuchFarbe(true, 12, 2, -5), 0);
    EXPECT_EQ(KontobuchFarbe(false, 13, 2, -5), 0);
    EXPECT_EQ(KontobuchFarbe(true, 143, 2, 0), 0);

    struct Row {
        KontobuchFreigabeLage state;
        std::map<int16_t, bool> expected;
    };
    const Row rows[] = {
        {{true, true, true, false, 0},
         {{2342, true}, {2341, true}, {2343, true}, {2350, false}, {2349, true}, {3230, false}, {2384, false},
          {2651, true}}},
        {{true, true, false, true, 1},
         {{2341, false}, {2350, true}, {2354, true}, {3230, false}, {2384, true}, {2651, false}}},
        {{false, true, true, false, 2},
         {{2342, false}, {2341, false}, {2351, false}, {2356, true}, {3230, false}, {2384, false}, {2651, false}}},
        {{true, false, true, false, 2}, {{2341, false}, {3230, true}}},
    };
    for (const Row& row : rows) {
        const std::map<int16_t, bool> on = KontobuchFreigaben(row.state);
        for (const auto& [command, enabled] : row.expected)
            EXPECT_EQ(on.at(command), enabled) << command;
    }
}

// The value behind a row's colour: a balance entry's balance, a
// statement's closing balance (not its opening one, not their difference),
// the signed amount of the others, in whole cents.
TEST_F(Kontobuch, NegativeValuesTakeTheColourOfTheirKind)
{
    const struct {
        const char* name;
        int16_t kind;
        double amount, balance;
        double value;
        int16_t colour;
    } cases[] = {
        {"balance below zero", kArtSaldo, 0, -500, -500, 32},
        {"statement closing below zero", kArtKontoauszug, -15000, 10000, -15000, 31},
        {"statement opening below zero", kArtKontoauszug, 15000, -10000, 15000, 0},
        {"transfer", kArtUeberweisung, 1234.4, 0, -1234, 31},
        {"credit", kArtGutschrift, 1234.6, 0, 1235, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, c.kind);
        entry->fEintragsart = c.kind;
        entry->fBetragDM = entry->fBetragEUR = c.amount;
        entry->fSaldoDM = entry->fSaldoEUR = c.balance;
        EXPECT_EQ(KontobuchFarbwert(*entry), c.value);
        EXPECT_EQ(entry->GetBalanceValue(kWaehrungEUR), c.kind >= kArtSaldo ? c.amount : 0);
        EXPECT_EQ(KontobuchFarbe(true, 40, c.kind, KontobuchFarbwert(*entry)), c.colour);
        ReleaseEntity(entry);
    }
}

// The ranges are the search date ranges: the last 30 days count back from
// the book's reference date, the current month follows today, so that the
// day's change moves a book left on an older month.
TEST_F(Kontobuch, TheRangeFollowsItsCodeAndTheDaysChange)
{
    fSpeicher.fStored[12].setting = 13; // the last 30 days
    fSpeicher.fStored[12].reference = MakeDMYLong(2026, 3, 15);
    TKontobuchkartei* book = NewBook();
    EXPECT_EQ(book->GetFromDate(), MakeDMYLong(2026, 2, 13));
    EXPECT_EQ(book->GetToDate(), MakeDMYLong(2026, 3, 15));
    EXPECT_EQ(KeyInt(book->fHighKeyRecord, 528), MakeDMYLong(2026, 3, 15));
    book->SetRange(false, 3, MakeDMYLong(2026, 1, 1), MakeDMYLong(2026, 1, 31)); // this month
    RefreshAllKontobuchs();
    const DMYLong today = Today();
    EXPECT_EQ(book->GetFromDate(), today / 256 * 256 + 1);
    EXPECT_EQ(KeyInt(book->fKeyRecord, 528), today / 256 * 256 + 1);
    EXPECT_EQ(book->GetToDate() / 256, today / 256);
    EXPECT_GE(book->GetToDate(), today);
}

// Stores a booked entry of the account in the book's file.
void StoreBookEntry(int32_t account, DMYLong date, double cents)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    entry->fEintragsart = kArtGutschrift;
    entry->fEigenkontoID = account;
    entry->fBuchungsdatum = date;
    entry->fBetragDM = entry->fBetragEUR = cents;
    entry->PrepareNew();
    entry->Insert(0);
    ReleaseEntity(entry);
}

TEST_F(Kontobuch, TheExportsReadTheBooksEntriesInItsOrderAndItsRange)
{
    for (int day : {3, 1, 2, 9})
        StoreBookEntry(12, MakeDMYLong(2026, 3, day), 100 * day);
    StoreBookEntry(13, MakeDMYLong(2026, 3, 4), 400);
    TKontobuchkartei* book = NewBook();
    book->SetRange(false, 12, MakeDMYLong(2026, 3, 1), MakeDMYLong(2026, 3, 8));
    KontobuchExportSicht face(book);
    EXPECT_EQ(face.GetEigenkonto(), fAccount);
    EXPECT_FALSE(face.HasListView());
    ASSERT_EQ(face.GetSize(), 3);
    const auto days = [&](bool backwards) {
        std::vector<int> found;
        face.EachEntry(false, backwards, [&](TKontoeintrag& entry) { found.push_back(entry.fBuchungsdatum % 256); });
        return found;
    };
    EXPECT_FALSE(face.IsNewestFirst());
    EXPECT_EQ(days(false), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(days(true), (std::vector<int>{3, 2, 1}));
    // Without a list view nothing is selected, which is one block.
    EXPECT_EQ(face.CountSelectedRows(), 0);
    EXPECT_TRUE(face.IsSelectionContiguous());
}

// The days of the book's entries in its order, as the exports read them.
std::vector<int> BookDays(TKontobuchkartei* book)
{
    KontobuchExportSicht face(book);
    std::vector<int> found;
    face.EachEntry(false, false, [&](TKontoeintrag& entry) { found.push_back(entry.fBuchungsdatum % 256); });
    return found;
}

// Newest first the book reads its file through the negated dates, also in
// a database whose file was made before that index existed: the next
// writable open builds it from the entries.
TEST_F(Kontobuch, TheDescendingBookReadsItsFileAlsoInAnOlderDatabase)
{
    for (int day : {3, 1, 2, 9})
        StoreBookEntry(12, MakeDMYLong(2026, 3, day), 100 * day);
    StoreBookEntry(13, MakeDMYLong(2026, 3, 4), 400);
    const auto descending = [&] {
        TKontobuchkartei* book = NewBook();
        book->SetRange(true, 12, MakeDMYLong(2026, 3, 1), MakeDMYLong(2026, 3, 8));
        std::vector<int> days = BookDays(book);
        book->Free();
        return days;
    };
    EXPECT_EQ(descending(), (std::vector<int>{3, 2, 1}));

    TCTreeDatabase& database = fDatabase->Database();
    database.CloseDatabase();
    EXPECT_EQ(storetest::Sqlite3(fDatabase->Path(), "DROP INDEX [k:Kontobuch:13]; ALTER TABLE [d:Kontobuch] DROP COLUMN k13;"),
              "");
    files::FSSpec spec{};
    files::MakeFSSpec(fDatabase->Path(), spec);
    database.Open(20, spec, 3, false, false, false);
    ASSERT_TRUE(database.IsOpen());
    database.SetFieldKeyTable(accounttest::TestFieldKeyTable());
    EXPECT_EQ(storetest::Sqlite3(fDatabase->Path(),
                                 "SELECT count(*) FROM [d:Kontobuch] INDEXED BY [k:Kontobuch:13] WHERE k13 IS NOT NULL"),
              "5");
    EXPECT_EQ(descending(), (std::vector<int>{3, 2, 1}));
}

// The account's book opened in its own window; its list view, or nil.
TKontobuchKarteiView* OpenBookView(TEigenkonto* account)
{
    SetKontobuchFenster(nullptr);
    account->Retain();
    try {
        OpenKontobuch(account);
    } catch (...) {
        ADD_FAILURE() << "the book's window does not open: " << CaughtFailure(std::current_exception()).error;
        return nullptr;
    }
    if (AlleKontobuecher().size() != 1)
        return nullptr;
    return dynamic_cast<TKontobuchKarteiView*>(AlleKontobuecher()[0]->fListView);
}

// The program's own window of a book (view 2810): the newest row selected,
// the title with the account's name, the options showing the book's order
// and range, the count and sums of a selection, and a change of 'DESC' or
// 'ZEIT' applied to the book.
TEST_F(Kontobuch, TheBooksOwnWindowShowsItsOptionsAndFollowsThem)
{
    eintragsfenstertest::StartEintragsFenster();
    for (int day : {3, 1, 2})
        StoreBookEntry(12, MakeDMYLong(2026, 3, day), 100 * day);
    TKontobuchKarteiView* view = OpenBookView(fAccount);
    ASSERT_NE(view, nullptr);
    TKontobuchkartei* book = AlleKontobuecher()[0];
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    ASSERT_NE(window, nullptr);
    std::string title;
    window->GetTitle(title);
    EXPECT_EQ(title, "Kontobuch Girokonto");
    EXPECT_TRUE(view->IsRowSelected(3)) << "ascending: the last row is the newest";
    auto* options = window->FindSubView(0x4F505453 /* 'OPTS' */);
    auto* descending = dynamic_cast<TCheckBox*>(window->FindSubView(kKontobuchAbsteigendID));
    auto* range = dynamic_cast<TSearchDatePopup*>(window->FindSubView(kKontobuchZeitraumID));
    ASSERT_TRUE(options && descending && range);
    EXPECT_FALSE(descending->IsChecked());
    EXPECT_EQ(range->GetCurrentItem(), 1) << "all dates";

    // The count-and-sum text under the list: a changed selection shows
    // "..." until the idle steps have counted it, then the sums; both
    // states are grabbed as the user sees them. The text is held as the
    // resources have it (Mac Roman): its plain end is compared.
    auto* sums = dynamic_cast<TListItemCountAndSumView*>(window->FindSubView(0x236C7374 /* '#lst' */));
    ASSERT_NE(sums, nullptr);
    const auto shown = [&] {
        std::string text;
        sums->GetText(text);
        sums->SubstituteParameters(text);
        return text;
    };
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    const auto grab = [&](const char* name) {
        QApplication::processEvents();
        std::unique_ptr<cg::Bitmap> picture = ui::GrabWindow(window->fWindow, false);
        return picture && picture->Width() > 0 &&
               picture->SavePNG(std::string(zentavo_test_paths::TestArtefactDir()) + "/" + name + ".png");
    };
    view->SelectCellRect(1, 1, 1, 3, false, true, true);
    EXPECT_EQ(sums->fIdleFreq, kSummenSchrittTicks) << "the window passed the change on";
    EXPECT_TRUE(endsWith(shown(), " ...: Soll ..., Haben ..., Saldo ...")) << shown();
    EXPECT_TRUE(grab("KontobuchSummeZaehlt"));
    sums->DoIdle();
    EXPECT_TRUE(endsWith(shown(), " 3: Soll EUR 0,00, Haben EUR 6,00, Saldo 6,00+ EUR")) << shown();
    EXPECT_TRUE(grab("KontobuchSumme"));

    descending->SetState(true, false);
    options->DoEvent(descending, kCheckBoxEvent);
    EXPECT_TRUE(book->fDescending);
    EXPECT_EQ(BookDays(book), (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(view->IsRowSelected(1)) << "descending: row 1 is the newest";

    // The user's own range through the range control, then all dates.
    range->SetRange(kKontobuchEigenerZeitraum, false, Today(), MakeDMYLong(2026, 3, 31), MakeDMYLong(2026, 3, 2));
    options->DoEvent(range, kSearchDateRangeChanged);
    EXPECT_EQ(book->fRangeCode, kKontobuchEigenerZeitraum);
    EXPECT_EQ(BookDays(book), (std::vector<int>{3, 2}));
    range->SetRange(0, false, Today(), 0, 0);
    options->DoEvent(range, kSearchDateRangeChanged);
    EXPECT_EQ(book->fRangeCode, 0);
    EXPECT_EQ(BookDays(book), (std::vector<int>{3, 2, 1}));

    // Closing the window frees the book it owns.
    window->Close();
    EXPECT_TRUE(AlleKontobuecher().empty());
}

// The PDF printer made the printer the book prints on; false without one.
bool PdfPrinterReady()
{
    ui::SetNoPrinterForTesting(false);
    InitUCarbonPrinting();
    return gPrintingAvailable;
}

// Prints the book's view through its own header-and-footer handler on the
// PDF printer into the file; true when the file was written.
bool PrintBookToPdf(TKontobuchKarteiView* view, const std::filesystem::path& pdf)
{
    auto* handler = dynamic_cast<THeaderFooterPrintHandler*>(view->fPrintHandler);
    EXPECT_NE(handler, nullptr) << "the book prints through its own header and footer";
    if (!handler)
        return false;
    std::filesystem::remove(pdf);
    SetDefaultPdfOutputFile(pdf.string());
    handler->RecomputePages();
    TCommand* print = handler->DoMenuCommand(kPrintOneCommand);
    EXPECT_NE(print, nullptr);
    if (print) {
        try {
            print->DoIt();
        } catch (...) {
            ADD_FAILURE() << "printing fails with " << CaughtFailure(std::current_exception()).error;
        }
        print->Free();
    }
    SetDefaultPdfOutputFile("");
    return std::filesystem::exists(pdf);
}

// Each page of the PDF as pdftotext reads it by its layout.
std::vector<std::string> PdfLayoutPages(const std::filesystem::path& pdf)
{
    const std::string info = OutputOf("/usr/bin/pdfinfo '" + pdf.string() + "'");
    const size_t at = info.find("Pages:");
    const int pages = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
    std::vector<std::string> texts;
    for (int page = 1; page <= pages; ++page) {
        const std::string n = std::to_string(page);
        texts.push_back(OutputOf("/usr/bin/pdftotext -layout -f " + n + " -l " + n + " '" + pdf.string() + "' -"));
    }
    return texts;
}

// The book in a view of the main window (view 2811, sized to that view)
// and in its own window (2810) follows every change of its container's
// size: the list's scroller keeps its margins, the header is as wide as
// the scroller and keeps its height, the list as wide as the scroller,
// the range popup keeps its size and the search button keeps to the
// window's right edge. The columns are the book's: kind, booking date,
// payee, purpose, amount, note.
TEST_F(Kontobuch, TheBookFollowsTheSizeOfItsWindowOrView)
{
    eintragsfenstertest::StartEintragsFenster();
    StoreBookEntry(12, MakeDMYLong(2026, 3, 1), 12345678);
    SetKontobuchFenster(nullptr);
    for (const bool inView : {true, false}) {
        SCOPED_TRACE(inView ? "in a view of the main window" : "in its own window");
        TView* host = nullptr;
        if (inView) {
            host = new TView();
            host->InitView(nullptr, nullptr, VPoint{}, VPoint{500, 900}, kSizeFixed, kSizeFixed);
            OpenKontobuchInView(fAccount, host);
        } else {
            fAccount->Retain();
            OpenKontobuch(fAccount);
        }
        ASSERT_EQ(AlleKontobuecher().size(), 1u);
        auto* list = dynamic_cast<TKontobuchKarteiView*>(AlleKontobuecher()[0]->fListView);
        ASSERT_NE(list, nullptr);
        TView* container = inView ? host : list->GetWindow();
        ASSERT_NE(container, nullptr);
        TView* root = inView ? host->fSubViews ? static_cast<TView*>(host->fSubViews->At(1)) : nullptr
                             : container->FindSubView(0x444C4F47 /* 'DLOG' */);
        ASSERT_NE(root, nullptr);
        TView* scroller = list->fSuperView;
        TView* header = container->FindSubView(0x48454144 /* 'HEAD' */);
        TView* range = container->FindSubView(kKontobuchZeitraumID);
        TView* search = container->FindSubView(0x62666E64 /* 'bfnd' */);
        ASSERT_TRUE(scroller && header && range && (inView || search));
        std::vector<int16_t> ids;
        for (int16_t c = 1; c <= list->fColumnCount; ++c)
            ids.push_back(list->GetColumnID(c));
        EXPECT_EQ(ids, (std::vector<int16_t>{1, 15, 11, 12, 39, 29}));

        const auto rightGap = [&](TView* v) { return root->fSize.h - (v->fLocation.h + v->fSize.h); };
        const auto bottomGap = [&](TView* v) { return root->fSize.v - (v->fLocation.v + v->fSize.v); };
        const int32_t scrollerRight = rightGap(scroller), scrollerBottom = bottomGap(scroller);
        const int32_t searchRight = search ? rightGap(search) : 0;
        const VPoint rangeSize = range->fSize;
        const int32_t headerHeight = header->fSize.v;
        const VPoint opened = container->fSize;
        for (const VPoint grown : {VPoint{opened.v + 230, opened.h + 466}, VPoint{opened.v - 60, opened.h - 40}, opened}) {
            container->Resize(grown.h, grown.v, false);
            SCOPED_TRACE(std::to_string(grown.h) + "x" + std::to_string(grown.v));
            EXPECT_EQ(root->fSize, container->fSize);
            EXPECT_EQ(rightGap(scroller), scrollerRight);
            EXPECT_EQ(bottomGap(scroller), scrollerBottom);
            EXPECT_EQ(header->fLocation.h + header->fSize.h, scroller->fLocation.h + scroller->fSize.h);
            EXPECT_EQ(header->fSize.v, headerHeight);
            EXPECT_EQ(list->fSize.h, scroller->fSize.h);
            EXPECT_EQ(range->fSize, rangeSize);
            if (search)
                EXPECT_EQ(rightGap(search), searchRight);
        }
        // The list view owns its book: closing its views, as the main
        // window clears its content area, frees it.
        if (inView) {
            root->Closing();
            host->Free();
        } else if (auto* window = dynamic_cast<TWindow*>(container)) {
            window->Close();
        }
        EXPECT_TRUE(AlleKontobuecher().empty());
    }
}

// The book's printout through its own print handler on the PDF printer,
// read back with pdftotext: every one of 200 rows (the entry lists'
// columns, amounts among them), the book's own header (its window's title
// and the print date, not the statements' texts) and, clear of the rows,
// the footer with the page number and the book's totals on every page.
TEST_F(Kontobuch, ThePrintoutShowsEveryRowWithHeaderAndFooter)
{
    if (!std::filesystem::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    eintragsfenstertest::StartEintragsFenster();
    InitUHFPrintHandler();
    if (!PdfPrinterReady())
        GTEST_SKIP() << "no PDF printer";
    {
        std::optional<TStoreTransaction> storing(std::in_place, *TKeyedStore::Current());
        for (int i = 0; i < 200; ++i)
            StoreBookEntry(12, MakeDMYLong(2026, 1 + i / 28, 1 + i % 28), 1000 + i);
        ASSERT_EQ(storing->Commit(), 0);
    }
    fSpeicher.fStored[12].setting = kKontobuchAbsteigend;
    TKontobuchKarteiView* view = OpenBookView(fAccount);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fRowCount, 200);
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    std::unique_ptr<cg::Bitmap> picture = ui::GrabWindow(window->fWindow, false);
    ASSERT_TRUE(picture && picture->SavePNG(std::string(zentavo_test_paths::TestArtefactDir()) + "/Kontobuch200.png"));

    std::string title;
    window->GetTitle(title);
    ASSERT_NE(title.find("Kontobuch"), std::string::npos) << title;
    const std::filesystem::path pdf = std::filesystem::path(zentavo_test_paths::TestArtefactDir()) / "kontobuch.pdf";
    const bool printed = PrintBookToPdf(view, pdf);
    window->Close();
    ASSERT_TRUE(printed);

    const std::vector<std::string> pages = PdfLayoutPages(pdf);
    ASSERT_GE(pages.size(), 2u);
    std::string all;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string& text = pages[i];
        const std::string n = std::to_string(i + 1);
        EXPECT_NE(text.find(title), std::string::npos) << "header on page " << n << "\n" << text;
        EXPECT_NE(text.find(DateToString(Today())), std::string::npos) << "print date on page " << n;
        EXPECT_NE(text.find("Alle Einträge"), std::string::npos) << "the period on page " << n;
        EXPECT_EQ(text.find("Kontoauszug"), std::string::npos) << n << "\n" << text;
        EXPECT_EQ(text.find('^'), std::string::npos) << n << "\n" << text;
        EXPECT_NE(text.find("Seite " + n), std::string::npos) << "footer on page " << n << "\n" << text;
        EXPECT_NE(text.find("Einträge: 200, Soll EUR 0,00, Haben EUR 2.199,00"), std::string::npos)
            << "the totals in the footer of page " << n;
        all += text;
    }
    for (int i = 0; i < 200; ++i) {
        const int cents = 1000 + i;
        const std::string amount = std::to_string(cents / 100) + "," + (cents % 100 < 10 ? "0" : "") +
                                   std::to_string(cents % 100);
        EXPECT_NE(all.find(amount), std::string::npos) << "row " << i + 1 << " (" << amount << ")";
    }
}

// The book's columns are wider than the page: printed, each row is still
// read across one line of one page, the bank's balance row shows the
// bank's balance as the screen does, and the selected row and the sort
// column are printed without the screen's highlight and tint.
TEST_F(Kontobuch, ThePrintedBookFitsItsRowsToThePageWithoutTheSelection)
{
    if (!std::filesystem::exists("/usr/bin/pdftotext") || !std::filesystem::exists("/usr/bin/pdftoppm"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    eintragsfenstertest::StartEintragsFenster();
    InitUHFPrintHandler();
    if (!PdfPrinterReady())
        GTEST_SKIP() << "no PDF printer";
    StoreBookEntry(12, MakeDMYLong(2026, 3, 2), 4590);
    {
        TKontoeintrag* balance = NewKontoeintrag(kKontobuchEintragType, 0, kArtSaldo);
        balance->fEintragsart = kArtSaldo;
        balance->fEigenkontoID = 12;
        balance->fBuchungsdatum = MakeDMYLong(2026, 3, 3);
        balance->fSaldoDM = balance->fSaldoEUR = 253111;
        balance->PrepareNew();
        balance->Insert(0);
        ReleaseEntity(balance);
    }
    TKontobuchKarteiView* view = OpenBookView(fAccount);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fRowCount, 2);
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    ASSERT_NE(window, nullptr);
    // Ascending: the newest row, the balance, is selected.
    ASSERT_TRUE(view->IsRowSelected(2));
    int16_t amountColumn = 0;
    for (int16_t h = 1; h <= view->fColumnCount; ++h)
        if (view->GetColumnID(h) == 39)
            amountColumn = h;
    ASSERT_NE(amountColumn, 0);
    std::string shown;
    view->GetCellText({1, amountColumn}, shown);
    EXPECT_EQ(shown, "45,90+");
    view->GetCellText({2, amountColumn}, shown);
    EXPECT_EQ(shown, "2.531,11+") << "the balance row's amount on the screen";

    const std::filesystem::path pdf =
        std::filesystem::path(zentavo_test_paths::TestArtefactDir()) / "kontobuch-fitted.pdf";
    const bool printed = PrintBookToPdf(view, pdf);
    const cg::Color highlights[] = {ui::ThemeBrushColor(ui::kThemeBrushPrimaryHighlightColor),
                                    ui::ThemeBrushColor(ui::kThemeBrushSecondaryHighlightColor),
                                    ui::ThemeBrushColor(ui::kThemeBrushListViewSortColumnBackground)};
    window->Close();
    ASSERT_TRUE(printed);

    const std::vector<std::string> pages = PdfLayoutPages(pdf);
    ASSERT_EQ(pages.size(), 1u) << "the columns are cut onto further pages";
    const auto hasLine = [&](const std::vector<std::string>& parts) {
        std::istringstream lines(pages[0]);
        for (std::string line; std::getline(lines, line);)
            if (std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return line.find(p) != std::string::npos; }))
                return true;
        return false;
    };
    EXPECT_TRUE(hasLine({"02.03.2026", "45,90+"})) << pages[0];
    EXPECT_TRUE(hasLine({"03.03.2026", "2.531,11+"})) << pages[0];

    const std::filesystem::path prefix = pdf.parent_path() / "kontobuch-fitted";
    OutputOf("/usr/bin/pdftoppm -r 72 -f 1 -l 1 -singlefile -png '" + pdf.string() + "' '" + prefix.string() + "'");
    QImage page(QString::fromStdString(prefix.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    for (const cg::Color& colour : highlights) {
        const auto near = [&](QRgb p) {
            return std::abs(qRed(p) - colour.red * 255) < 2 && std::abs(qGreen(p) - colour.green * 255) < 2 &&
                   std::abs(qBlue(p) - colour.blue * 255) < 2;
        };
        int count = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                count += near(page.pixel(x, y)) ? 1 : 0;
        // A filled row or column is thousands of pixels; the edges of the
        // letters take a shade of grey here and there.
        EXPECT_LT(count, 150) << "pixels of the screen's colour " << colour.red << " " << colour.green << " "
                             << colour.blue;
    }
}

// The printed book names its period in the header and its totals above
// the footer: debits and credits of the rows shown, the bank's balance row
// adding nothing (a book of all entries: the next test).
TEST_F(Kontobuch, ThePrintoutNamesItsPeriodAndItsTotals)
{
    if (!std::filesystem::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    eintragsfenstertest::StartEintragsFenster();
    InitUHFPrintHandler();
    if (!PdfPrinterReady())
        GTEST_SKIP() << "no PDF printer";
    StoreBookEntry(12, MakeDMYLong(2026, 3, 2), 4590);
    StoreBookEntry(12, MakeDMYLong(2026, 3, 5), 10000);
    StoreBookEntry(12, MakeDMYLong(2026, 5, 5), 70000);
    for (const auto& [kind, day, cents] : {std::tuple{kArtBelastung, 4, 1250.0}, std::tuple{kArtSaldo, 6, 253111.0}}) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->fEintragsart = kind;
        entry->fEigenkontoID = 12;
        entry->fBuchungsdatum = MakeDMYLong(2026, 3, day);
        if (kind == kArtSaldo)
            entry->fSaldoDM = entry->fSaldoEUR = cents;
        else
            entry->fBetragDM = entry->fBetragEUR = cents;
        entry->PrepareNew();
        entry->Insert(0);
        ReleaseEntity(entry);
    }
    TKontobuchKarteiView* view = OpenBookView(fAccount);
    ASSERT_NE(view, nullptr);
    TKontobuchkartei* book = AlleKontobuecher()[0];
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    ASSERT_NE(window, nullptr);
    const std::filesystem::path folder = zentavo_test_paths::TestArtefactDir();

    struct Case {
        DMYLong from, to;
        int32_t rows;
        std::string period, totals;
    } cases[] = {
        {MakeDMYLong(2026, 3, 1), MakeDMYLong(2026, 3, 31), 4, "Zeitraum 01.03.2026 bis 31.03.2026",
         "Einträge: 3, Soll EUR 12,50"},
    };
    const std::string credits[] = {"Haben EUR 145,90"};
    const std::string balances[] = {"Saldo 133,40+ EUR"};
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].period);
        book->SetRange(false, 12, cases[c].from, cases[c].to);
        ASSERT_EQ(view->fRowCount, cases[c].rows);
        const std::filesystem::path pdf = folder / ("kontobuch-summen-" + std::to_string(c) + ".pdf");
        ASSERT_TRUE(PrintBookToPdf(view, pdf));
        const std::vector<std::string> pages = PdfLayoutPages(pdf);
        ASSERT_EQ(pages.size(), 1u);
        std::istringstream lines(pages[0]);
        std::vector<std::string> text;
        for (std::string line; std::getline(lines, line);)
            if (line.find_first_not_of(" \f") != std::string::npos)
                text.push_back(line);
        ASSERT_GE(text.size(), 3u) << pages[0];
        // The header is the page's first line, the footer its last.
        EXPECT_NE(text.front().find(cases[c].period), std::string::npos) << pages[0];
        EXPECT_NE(text.front().find("Kontobuch Girokonto"), std::string::npos) << pages[0];
        // The totals stand on the line above the footer's page number.
        const std::string& totals = text[text.size() - 2];
        EXPECT_NE(text.back().find("Seite 1"), std::string::npos) << pages[0];
        EXPECT_NE(totals.find(cases[c].totals), std::string::npos) << pages[0];
        EXPECT_NE(totals.find(credits[c]), std::string::npos) << pages[0];
        EXPECT_NE(totals.find(balances[c]), std::string::npos) << pages[0];
        EXPECT_NE(pages[0].find("2.531,11"), std::string::npos) << "the balance row is printed";
        EXPECT_EQ(pages[0].find('^'), std::string::npos) << pages[0];
    }
    window->Close();
}

// A user closes a book's window through its close command and then opens
// another: no window is left, so the application must be the target again,
// and the next window (built through the target's chain) opens cleanly.
TEST_F(Kontobuch, ClosingTheBooksWindowLeavesALiveTargetForTheNext)
{
    eintragsfenstertest::StartEintragsFenster();
    StoreBookEntry(12, MakeDMYLong(2026, 3, 1), 100);
    SetKontobuchFenster(nullptr);
    for (int round = 1; round <= 2; ++round) {
        fAccount->Retain();
        try {
            OpenKontobuch(fAccount);
        } catch (...) {
            FAIL() << "window " << round << " does not open: " << CaughtFailure(std::current_exception()).error;
        }
        ASSERT_EQ(AlleKontobuecher().size(), 1u) << round;
        auto* window = dynamic_cast<TWindow*>(AlleKontobuecher()[0]->fListView->GetWindow());
        ASSERT_NE(window, nullptr) << round;
        TCommand* close = window->DoMenuCommand(kCloseCommand);
        ASSERT_TRUE(dynamic_cast<TCloseWindowCommand*>(close)) << round;
        close->DoIt();
        close->Free();
        EXPECT_TRUE(AlleKontobuecher().empty()) << round;
        EXPECT_EQ(gTarget, gApplication) << "window " << round << " left a target behind";
    }
}

// The export command of the book chooses by format: the statement formats
// go to the book's statement exports. (The MT940 command needs the running
// kernel for its statement object; its own tests run it.)
TEST_F(Kontobuch, TheBooksExportMakesTheCamtCommandForFormatEight)
{
    TKontobuchkartei* book = NewBook();
    auto* view = new TKontobuchKarteiView();
    view->fEntityList = book;
    TCommand* made = view->MakeExportCommand(2320, 0, -1);
    auto* chooser = dynamic_cast<TKontoeintragExportEntityCommand*>(made);
    ASSERT_NE(chooser, nullptr);
    const struct {
        int16_t format;
        const char* className;
    } cases[] = {{8, "TExportCamtCommand"}};
    for (const auto& c : cases) {
        chooser->fFormat = c.format;
        TCommand* command = nullptr;
        try {
            command = chooser->MakeFormatCommand();
        } catch (...) {
            ADD_FAILURE() << "format " << c.format << " fails with " << CaughtFailure(std::current_exception()).error;
            continue;
        }
        ASSERT_NE(command, nullptr) << c.format;
        std::string name;
        command->GetClassName(name);
        EXPECT_EQ(name, c.className);
        command->Free();
    }
    made->Free();
    view->fEntityList = nullptr;
    view->Free();
}

TEST_F(Kontobuch, EachAccountsWindowKeepsItsOwnPosition)
{
    TKontobuchkartei* book = NewBook();
    auto* window = new TKontobuchWindow();
    WindowPositionRecord key;
    window->MakePositionKey(key);
    // The record is packed: its fields are read into aligned values.
    int32_t account = key.entityID;
    EXPECT_EQ(account, 0) << "without its list the window names no account";
    auto* view = new TKontobuchKarteiView();
    view->fIdentifier = 0x4C495354; // 'LIST'
    view->fEntityList = book;
    window->AddSubView(view);
    window->MakePositionKey(key);
    account = key.entityID;
    EXPECT_EQ(account, 12);
    view->fEntityList = nullptr;
    window->Free();
}

} // namespace kontobuchtest
