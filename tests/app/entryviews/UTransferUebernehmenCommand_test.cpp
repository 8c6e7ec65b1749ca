// Adopting and discarding downloaded bookings on a file database, the rows
// selected in a list view over the downloads: collectors become plain
// bookings, undo removes only what the command stored, refusals, the
// texts that never start a series, and a store failing at every write of
// a take-over and of its undo (the file read by Python's sqlite3 module).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DownloadTestFixture.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKategorieRegelAnwender.h"
#include "UKontoabgleich.h"
#include "UAbgleichZeitraum.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMultiMergeCommand.h"
#include "UTransferUebernehmenCommand.h"
#include "UZweckEditText.h"
#include "UDialog.h"
#include "UMacApp.h"
#include "UTEView.h"
#include "UViewResources.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace adoptiontest {

using namespace entrytest;

using downloadtest::kTag;

class View : public UebernahmeSicht {
public:
    TEigenkonto* account = nullptr;
    bool afterRetrieval = false;
    TEigenkonto* GetEigenkonto() override { return account; }
    bool IsInteractive() override { return false; }
    bool IsAfterRetrieval() override { return afterRetrieval; }
    TWindow* GetWindow() override { return nullptr; }
};

class AdoptionTest : public downloadtest::DownloadFixture {
public:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        DownloadFixture::SetUp();
        fUser.complainWhenEmpty = false;
    }
    void TearDown() override {
        SetMergeSchreibPruefung(nullptr);
        if (fListView) {
            fListView->fEntityList = nullptr;
            fListView->Free();
        }
        fListView = nullptr;
        DownloadFixture::TearDown();
    }
    TKontoeintrag* Booking(int32_t id, int16_t kind, int64_t signedCents, bool valueDated = true) {
        TKontoeintrag* booking = Download(id, kind, signedCents);
        if (!valueDated)
            booking->fValutaDatum = 0;
        return booking;
    }
    // A list view over the downloads with the given rows selected.
    TEntityTextGridView* Select(std::initializer_list<int16_t> rows) {
        if (!fListView) {
            fListView = downloadtest::NewListViewOver(fDownloads);
        }
        for (int16_t row : rows)
            fListView->SelectRow(row, true, false, false);
        return fListView;
    }
    TTransferUebernehmenCommand* Adopt(int16_t command) {
        auto* adopt = new TTransferUebernehmenCommand();
        adopt->InitTransferUebernehmenCommand(command, nullptr, &fView, fDownloads, fListView);
        return adopt;
    }
    // The ids of the stored pending entries.
    std::set<int32_t> StoredIDs() {
        std::set<int32_t> ids;
        for (const std::string& row : fDatabase->Rows("Kontobuch", 2, 4)) {
            const uint32_t v = static_cast<uint32_t>(std::stoul(row, nullptr, 16));
            // Little-endian bytes read as one hexadecimal number.
            ids.insert(static_cast<int32_t>(((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) |
                                            (v >> 24)));
        }
        return ids;
    }

    View fView;
    TEntityTextGridView* fListView = nullptr;
};

TEST_F(AdoptionTest, CollectorBookingsAreStoredAsCreditOrDebit) {
    TKontoeintrag* out = Booking(8101, 16, -12000);
    TKontoeintrag* in = Booking(8102, 16, 5000);
    Select({1, 2});
    TTransferUebernehmenCommand* adopt = Adopt(3229);
    ASSERT_EQ(adopt->fSelected.size(), 2u);
    adopt->DoIt();
    EXPECT_EQ(out->GetKind(), 8);
    EXPECT_EQ(std::llround(out->GetBetragSigned(kWaehrungEUR)), -12000);
    EXPECT_EQ(in->GetKind(), 7);
    EXPECT_EQ(std::llround(in->GetBetragSigned(kWaehrungEUR)), 5000);
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{8101, 8102}));
    EXPECT_EQ(fDownloads->GetSize(), 0);
    adopt->Free();
}

TEST_F(AdoptionTest, UndoRemovesOnlyWhatTheCommandStored) {
    TKontoeintrag* before = Booking(8201, 7, 3000);
    before->Save(nullptr, 0);
    TKontoeintrag* fresh = Booking(8202, 8, -4500);
    Select({1, 2});
    TTransferUebernehmenCommand* adopt = Adopt(3229);
    adopt->DoIt();
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{8201, 8202}));
    EXPECT_EQ(fDownloads->GetSize(), 0);
    adopt->UndoIt();
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{8201})) << "stored before, it stays stored";
    EXPECT_FALSE(before->IsNew());
    EXPECT_TRUE(fresh->IsNew());
    EXPECT_EQ(fresh->GetID(), 8202) << "the booking the command stored keeps its id";
    EXPECT_EQ(fDownloads->GetSize(), 2) << "both are back in the downloads";
    adopt->RedoIt();
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{8201, 8202}));
    adopt->Free();
}

TEST_F(AdoptionTest, ANonBookingRefusesTheSelectedAdoptionButNotTheOther) {
    Booking(8301, 7, 1000);
    Booking(8302, 7, 2000, false);
    Booking(8303, 8, -700);
    Select({1, 2, 3});
    try {
        Adopt(3228);
        ADD_FAILURE() << "3228 was made";
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        EXPECT_EQ(failure.error, 0);
        EXPECT_EQ(failure.message, 0);
    }
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3207}));
    EXPECT_TRUE(StoredIDs().empty());
    EXPECT_EQ(fDownloads->GetSize(), 3);
    TTransferUebernehmenCommand* adopt = Adopt(3229);
    adopt->DoIt();
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{8301, 8303}));
    EXPECT_EQ(fDownloads->GetSize(), 1) << "the pre-noted booking stays";
    adopt->Free();
}

TEST_F(AdoptionTest, DiscardedBookingsAreNeverStoredAndComeBackOnUndo) {
    Booking(8401, 7, 1000);
    Booking(8402, 8, -2000);
    Select({2});
    auto* discard = new TDeleteGebuchtTransfersCommand();
    discard->InitDeleteGebuchtTransfersCommand(3226, nullptr, false, fDownloads, fListView);
    discard->DoIt();
    EXPECT_EQ(fDownloads->GetSize(), 1);
    EXPECT_TRUE(StoredIDs().empty());
    discard->UndoIt();
    EXPECT_EQ(fDownloads->GetSize(), 2);
    EXPECT_TRUE(StoredIDs().empty());
    discard->Free();
}

// ---- a store failing at every write in turn

// Hears what the lists and menus hear of stored entries: per id, +1 for an
// insert, -1 for a deletion.
class HeardChanges : public TEntityMessenger {
    MA_DECLARE_CLASS(HeardChanges)
public:
    void EntityChanged(uint32_t event, TEntity*, uint32_t, int32_t id) override {
        if (event == kEntityInserted)
            ++net[id];
        else if (event == kEntityDeleted)
            --net[id];
        if (net[id] == 0)
            net.erase(id);
    }
    std::map<int32_t, int> net;
};

// A statement taken over with "Alle übernehmen": a booking stored before,
// a collector, a credit and a debit. A write failing at any point of the
// take-over leaves the file and the downloads as they were; one failing
// at any point of its undo leaves them as the take-over left them.
// The opening balance a statement filed for a day names the balances the
// book already holds for that day, which it replaces. They stay stored
// while the review is open and when only other rows are taken over; they
// go with the opening balance's take-over, come back as they were with its
// undo and go again with its redo.
TEST_F(AdoptionTest, TheDaysStoredBalancesGoOnlyWithTheOpeningBalanceTakenOver) {
    if (!downloadtest::HasPythonSqlite())
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    constexpr int32_t kOld = 8701, kOpening = 8702, kCredit = 8703;
    TKontoeintrag* old = NewKontoeintrag(kKontobuchEintragType, kOld, kArtSaldo);
    old->PrepareNew();
    old->SetID(kOld);
    old->fStatus = 4;
    old->fBuchungsdatum = old->fGebuchtDatum = old->fKontobuchDatum = old->fValutaDatum = kTag;
    old->fSaldoEUR = 50000;
    old->Save(nullptr, 0);
    ReleaseEntity(old);
    TKontoeintrag* opening = Booking(kOpening, kArtSaldo, 0);
    opening->fSaldoEUR = 60000;
    Booking(kCredit, 7, 10000);
    fDownloads->ReplaceOnTakeOver(kOpening, {kOld});
    auto records = [&] { return downloadtest::StoredRecords(fDatabase->Path()); };
    const std::string before = records();

    // Rows: the opening balance, then the credit (by id on one day).
    Select({2});
    TTransferUebernehmenCommand* credit = Adopt(3228);
    credit->DoIt();
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{kOld, kCredit})) << "the credit alone replaces nothing";
    credit->UndoIt();
    credit->Free();
    fListView->fEntityList = nullptr;
    fListView->Free();
    fListView = nullptr;
    EXPECT_EQ(downloadtest::Difference(records(), before), "");

    Select({1, 2});
    TTransferUebernehmenCommand* adopt = Adopt(3234);
    adopt->DoIt();
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{kOpening, kCredit}));
    adopt->UndoIt();
    EXPECT_EQ(downloadtest::Difference(records(), before), "") << "the undo stores the replaced balance as it was";
    adopt->RedoIt();
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{kOpening, kCredit}));
    adopt->Free();
}

TEST_F(AdoptionTest, AFailingWriteLeavesDatabaseAndDownloadsAsBefore) {
    if (!downloadtest::HasPythonSqlite())
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    TKontoeintrag* held = Booking(8501, 7, 100000);
    held->Save(nullptr, 0);
    TKontoeintrag* collector = Booking(8502, 16, -12000);
    TKontoeintrag* credit = Booking(8503, 7, 12345);
    TKontoeintrag* debit = Booking(8504, 8, -700);
    const std::vector<TKontoeintrag*> statement{held, collector, credit, debit};
    auto records = [&] { return downloadtest::StoredRecords(fDatabase->Path()); };
    auto adoptAll = [&] {
        if (fListView) {
            fListView->fEntityList = nullptr;
            fListView->Free();
            fListView = nullptr;
        }
        Select({1, 2, 3, 4});
        return Adopt(3234);
    };
    // Runs the step with the store failing at write k; the step must fail
    // with the store's error.
    static int32_t failAt = 0;
    auto failsAtWrite = [](int32_t k, const std::function<void()>& step) {
        failAt = k;
        SetMergeSchreibPruefung([](int32_t n) {
            if (n == failAt)
                Failure(-1, 0);
        });
        try {
            step();
            ADD_FAILURE() << "the step went through";
        } catch (...) {
            EXPECT_EQ(CaughtFailure(std::current_exception()).error, -1);
        }
        SetMergeSchreibPruefung(nullptr);
    };
    auto asBefore = [&](const std::string& before) {
        EXPECT_EQ(downloadtest::Difference(records(), before), "");
        EXPECT_EQ(fDownloads->GetSize(), 4);
        EXPECT_FALSE(held->IsNew());
        for (TKontoeintrag* entry : {collector, credit, debit})
            EXPECT_TRUE(entry->IsNew()) << entry->GetID();
        EXPECT_EQ(collector->GetKind(), 16) << "the collector is one again";
        EXPECT_EQ(std::llround(collector->GetBetragSigned(kWaehrungEUR)), -12000);
    };
    auto* heard = new HeardChanges();
    gEntityMessenger->RegisterReceiver(heard, true);
    const std::string before = records();
    // The writes of a run that succeeds: one per booking not stored before.
    int32_t writes = 0;
    {
        static int32_t* counter = nullptr;
        counter = &writes;
        SetMergeSchreibPruefung([](int32_t n) { *counter = n; });
        TTransferUebernehmenCommand* adopt = adoptAll();
        adopt->DoIt();
        ASSERT_EQ(writes, 3);
        EXPECT_EQ(StoredIDs(), (std::set<int32_t>{8501, 8502, 8503, 8504}));
        writes = 0;
        SetMergeSchreibPruefung([](int32_t n) { *counter = n; });
        adopt->UndoIt();
        ASSERT_EQ(writes, 3);
        adopt->Free();
        SetMergeSchreibPruefung(nullptr);
    }
    asBefore(before);
    for (int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE("take-over, write " + std::to_string(k));
        TTransferUebernehmenCommand* adopt = adoptAll();
        failsAtWrite(k, [&] { adopt->DoIt(); });
        adopt->Free();
        asBefore(before);
        EXPECT_TRUE(heard->net.empty()) << "an entry the lists heard of is gone again: " << heard->net.begin()->first;
    }
    heard->net.clear();
    TTransferUebernehmenCommand* adopt = adoptAll();
    adopt->DoIt();
    const std::string taken = records();
    const std::map<int32_t, int> stored{{8502, 1}, {8503, 1}, {8504, 1}};
    ASSERT_EQ(heard->net, stored);
    for (int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE("undo, write " + std::to_string(k));
        failsAtWrite(k, [&] { adopt->UndoIt(); });
        EXPECT_EQ(heard->net, stored) << "the lists hold the entries the undo did not take out";
        EXPECT_EQ(downloadtest::Difference(records(), taken), "");
        EXPECT_EQ(fDownloads->GetSize(), 0);
        for (TKontoeintrag* entry : statement)
            EXPECT_FALSE(entry->IsNew()) << entry->GetID();
    }
    // The command still undoes and redoes whole.
    adopt->UndoIt();
    asBefore(before);
    adopt->RedoIt();
    EXPECT_EQ(downloadtest::Difference(records(), taken), "");
    EXPECT_EQ(fDownloads->GetSize(), 0);
    adopt->Free();
    gEntityMessenger->RegisterReceiver(heard, false);
    heard->Free();
}

TEST(SeriesTexts, CashMachinesAndFeesStartNoSeries) {
    const struct {
        const char* text;
        bool excluded;
    } cases[] = {
        {"EC-AUTOMAT 12.03. 10:14", true},
        {"KARTENZAHLUNG EC-AUTOMAT", true},
        {"AUSZAHLUNG GAA 4711", true},
        {"GAA 4711", false},
        {"Barauszahlung GA 0815", true},
        {"GA NR00001234", true},
        {"GA-NR 1234", true},
        {"Fee\rMonatlich", true},
        {"Fee Monatlich", false},
        {"Fees\r", false},
        {"MIETE 03/2024", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSerienAusschluss(c.text), c.excluded) << c.text;
}

} // namespace adoptiontest

ENTITY_TEST_CLASS(adoptiontest::HeardChanges, TEntityMessenger)

namespace adoptiontest {

constexpr DMYLong kFeb = MakeDMYLong(2024, 2, 1);
constexpr DMYLong kMar = MakeDMYLong(2024, 3, 1);
constexpr DMYLong kApr = MakeDMYLong(2024, 4, 1);

// The transaction codes a statement would give; the marks otherwise as
// the unit keeps them.
class Marks : public SerienMerkmale {
public:
    std::set<int32_t> marked;
    std::set<int32_t> noProposals;
    std::map<int32_t, int16_t> codes;
    bool HasRecurringMark(TKontoeintrag* e) override { return marked.count(e->GetID()) != 0; }
    void SetRecurringMark(TKontoeintrag* e) override { marked.insert(e->GetID()); }
    int16_t GetTransactionCode(TKontoeintrag* e) override { return codes.count(e->GetID()) ? codes[e->GetID()] : 0; }
    bool ProposesSeries(TEigenkonto* a) override { return !a || noProposals.count(a->GetID()) == 0; }
    void SetNoSeriesProposals(TEigenkonto* a) override { noProposals.insert(a->GetID()); }
};

class SeriesTest : public AdoptionTest {
public:
    void SetUp() override {
        AdoptionTest::SetUp();
        if (IsSkipped())
            return;
        SetSerienMerkmale(&fMarks);
        // The entries render their date references as the program does.
        InitUZweckEditText();
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(0, nullptr);
        fAccount->PrepareNew();
        fAccount->SetBezeichnung("Girokonto");
        fAccount->Save(nullptr, 0);
        fView.account = fAccount;
        fView.afterRetrieval = true;
        // Adopted on the 5th of March, the day of the retrieval run.
        SetTodayForTesting([] { return MakeDMYLong(2024, 3, 5); });
        GetAbgleichHelper()->SetRunDate(MakeDMYLong(2024, 3, 5));
        // Last month's rent, stored.
        fEarlier = Rent(7001, kFeb, "MIETE 02/2024");
        fEarlier->Save(nullptr, 0);
        fDownloads->TSortedList::Delete(fEarlier);
        ReleaseEntity(fEarlier);
        fEarlier->SetOwnerList(nullptr);
    }
    void TearDown() override {
        SetSerienMerkmale(nullptr);
        if (fAccount)
            ReleaseEntity(fAccount);
        fAccount = nullptr;
        AdoptionTest::TearDown();
    }
    TKontoeintrag* Rent(int32_t id, DMYLong date, const char* purpose, const char* bankText = "DAUERAUFTRAG") {
        TKontoeintrag* e = Booking(id, 8, -85000);
        e->fGebuchtDatum = date;
        e->fBuchungsdatum = date;
        e->fKontobuchDatum = date;
        e->fValutaDatum = date;
        e->SetEigenkontoID(fAccount->GetID());
        e->SetFremdkontoName("Hausverwaltung Meier");
        e->SetVerwendungszweck(purpose);
        e->SetBankText(bankText);
        return e;
    }
    // Adopts this month's rent; answers the proposal with `answer`.
    void AdoptMarch(int32_t id, int16_t answer, const char* bankText = "DAUERAUFTRAG") {
        if (fListView) {
            fListView->fEntityList = nullptr;
            fListView->Free();
            fListView = nullptr;
        }
        Rent(id, kMar, "MIETE 03/2024", bankText);
        Select({static_cast<int16_t>(fDownloads->GetSize())});
        fUser.answers = {answer};
        TTransferUebernehmenCommand* adopt = Adopt(3229);
        adopt->DoIt();
        adopt->Free();
    }
    // The stored repeating entries: (executions, interval code, date, purpose).
    std::vector<std::string> SeriesEntries() {
        std::vector<std::string> found;
        for (int32_t id : StoredIDs()) {
            TKontoeintrag* e = ReadEntry(kKontobuchEintragType, id, 8);
            if (e && e->fWiederholung)
                found.push_back(std::to_string(e->fAnzahlAusfuehrungen) + " " + std::to_string(e->fTurnusCode) +
                                " " + std::to_string(e->fErfassungsdatum) + " " + e->fVerwendungszweck);
            if (e)
                ReleaseEntity(e);
        }
        return found;
    }

    Marks fMarks;
    TEigenkonto* fAccount = nullptr;
    TKontoeintrag* fEarlier = nullptr;
};

TEST_F(SeriesTest, AnswerOneMakesTheRepeatingEntryOfTheSeries) {
    AdoptMarch(7002, 1);
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3228}));
    // The next rent where the series search expects it, a month on.
    DMYLong upper = 0, lower = 0, expected = 0;
    GetAbgleichHelper()->GetPeriodWindow(kPeriodeMonatlich, 1, kMar, upper, lower, expected);
    ASSERT_GE(expected, kApr);
    ASSERT_LT(expected, MakeDMYLong(2024, 4, 8));
    const int16_t code = GetAbgleichHelper()->MakeIntervalCode(kPeriodeMonatlich, static_cast<int16_t>(expected & 0xFF));
    EXPECT_EQ(SeriesEntries(), (std::vector<std::string>{"32767 " + std::to_string(code) + " " +
                                                         std::to_string(expected) + " MIETE 04/2024"}));
}

TEST_F(SeriesTest, AnswerThreeMarksThePairAndFourTheAccount) {
    AdoptMarch(7003, 3);
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3228}));
    EXPECT_EQ(fMarks.marked, (std::set<int32_t>{7001, 7003}));
    EXPECT_TRUE(SeriesEntries().empty());
    fUser.shown.clear();
    fMarks.marked.clear();
    AdoptMarch(7004, 4);
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3228}));
    EXPECT_EQ(fMarks.noProposals.count(fAccount->GetID()), 1u);
    fUser.shown.clear();
    AdoptMarch(7005, 1);
    EXPECT_TRUE(fUser.shown.empty()) << "no proposals for this account any more";
}

// Without a stand-in the marks are those of the records: the pair's
// recurring marks and the account's no-proposals flag are stored, and a
// booking whose earlier one carries the mark takes it on without a
// proposal.
TEST_F(SeriesTest, TheRecordsKeepTheMarksAndTheAccountsFlag) {
    SetSerienMerkmale(nullptr);
    // Last month's power bill, stored before the searches load their lists.
    TKontoeintrag* power = Rent(7101, kFeb, "STROM 02/2024");
    power->SetFremdkontoName("Stadtwerke");
    power->SetBetragInWaehrung(kWaehrungEUR, 6000);
    power->Save(nullptr, 0);
    fDownloads->TSortedList::Delete(power);
    ReleaseEntity(power);
    power->SetOwnerList(nullptr);
    AdoptMarch(7003, 3);
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3228}));
    for (int32_t id : {7001, 7003}) {
        TKontoeintrag* stored = ReadEntry(kKontobuchEintragType, id, 8);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->HasRecurringMark()) << id;
        ReleaseEntity(stored);
    }
    fUser.shown.clear();
    AdoptMarch(7006, 1);
    EXPECT_TRUE(fUser.shown.empty()) << "the series is known";
    TKontoeintrag* marked = ReadEntry(kKontobuchEintragType, 7006, 8);
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->HasRecurringMark());
    ReleaseEntity(marked);
    EXPECT_TRUE(SeriesEntries().empty());

    // A new series on the same account, refused for the account as a whole.
    fUser.shown.clear();
    if (fListView) {
        fListView->fEntityList = nullptr;
        fListView->Free();
        fListView = nullptr;
    }
    TKontoeintrag* march = Rent(7102, kMar, "STROM 03/2024");
    march->SetFremdkontoName("Stadtwerke");
    march->SetBetragInWaehrung(kWaehrungEUR, 6000);
    Select({static_cast<int16_t>(fDownloads->GetSize())});
    fUser.answers = {4};
    TTransferUebernehmenCommand* adopt = Adopt(3229);
    adopt->DoIt();
    adopt->Free();
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3228}));
    const auto image = StoredImage(kEigenkontoFile, fAccount->GetID(), kEigenkontoRecordLength);
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->ReadRecord(image.data());
    EXPECT_FALSE(account->ProposesSeries()) << "the flag is stored with the account";
    ReleaseEntity(account);
}

// After a retrieval the category rules run on the taken-over bookings, in
// the take-over's store scope; the undo gives the bookings back their
// records from before, so the redo runs the rules again.
TEST_F(SeriesTest, TheRulesRunAtTheTakeOverAndAgainAtItsRedo) {
    KategorieRegelProtokoll().clear();
    Booking(7101, 7, 5000);
    Select({1});
    TTransferUebernehmenCommand* adopt = Adopt(3229);
    adopt->DoIt();
    EXPECT_EQ(KategorieRegelProtokoll(), (std::vector<int32_t>{7101}));
    EXPECT_EQ(StoredIDs().count(7101), 1u);
    adopt->UndoIt();
    EXPECT_EQ(StoredIDs().count(7101), 0u);
    adopt->RedoIt();
    EXPECT_EQ(KategorieRegelProtokoll(), (std::vector<int32_t>{7101, 7101}));
    EXPECT_EQ(StoredIDs().count(7101), 1u);
    adopt->Free();
}

TEST_F(SeriesTest, NoProposalForSkippedBookingsOrAPassedNextDate) {
    // Cash machine texts, code 83.
    AdoptMarch(7010, 1, "EC-AUTOMAT 01.03.");
    fMarks.codes[7011] = 83;
    AdoptMarch(7011, 1);
    EXPECT_TRUE(fUser.shown.empty());
    // The next rent would be due on or before the run date.
    GetAbgleichHelper()->SetRunDate(kApr);
    AdoptMarch(7012, 1);
    EXPECT_TRUE(fUser.shown.empty());
    EXPECT_TRUE(SeriesEntries().empty());
}

} // namespace adoptiontest

namespace adoptiontest {

// The program's own dialogs: each dismissing item gives its answer, and
// the four texts stand in the dialog's text.
TEST_F(AdoptionTest, TheMergeDialogsAnswerByTheirDismissingItem) {
    SetMergeBenutzer(nullptr);
    RegisterFrameworkClasses();
    InitUTEView();
    InitUDialog();
    RegisterDialogClasses();
    struct Dismiss {
        uint32_t item = 0;
        std::string text;
        ui::EventLoopTimerRef timer = nullptr;
        static void Fire(ui::EventLoopTimerRef, void* data) {
            auto* self = static_cast<Dismiss*>(data);
            TWindow* window = FindFrameworkWindow(ui::FrontWindow());
            auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
            if (!dialog || dialog->fDismissed || !dialog->fModalState || self->item == 0)
                return;
            // The text as it is drawn, with the parameters in place.
            if (auto* text = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("TEXT")))) {
                text->GetText(self->text);
                dialog->SubstituteParameters(self->text);
            }
            dialog->Dismiss(self->item);
            self->item = 0;
        }
    } dismiss;
    ui::InstallEventLoopTimer(0.02, 0.02, &Dismiss::Fire, &dismiss, &dismiss.timer);
    const struct {
        int16_t view;
        uint32_t item;
        int16_t answer;
    } cases[] = {{3217, ui::FourCC("OK  "), 1}, {3217, ui::FourCC("CNCL"), 2}, {3216, ui::FourCC("OTH1"), 3},
                 {3228, ui::FourCC("OTH2"), 4}, {3229, ui::FourCC("OTH1"), 3}};
    for (const auto& c : cases) {
        dismiss.item = c.item;
        int16_t answer = -1;
        try {
            answer = ShowMergeDialog(c.view, nullptr, {"100,00 EUR", "90,00 EUR", "10,00 EUR", "11,11 %"});
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "failure " << failure.error << " " << failure.message;
        }
        EXPECT_EQ(answer, c.answer) << c.view << " " << c.item;
        EXPECT_NE(dismiss.text.find("100,00 EUR"), std::string::npos) << dismiss.text;
        EXPECT_EQ(dismiss.text.find('^'), std::string::npos) << dismiss.text;
    }
    ui::RemoveEventLoopTimer(dismiss.timer);
}

} // namespace adoptiontest
