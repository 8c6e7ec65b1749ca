// Adopting and discarding downloaded bookings on a file database, the rows
// selected in a list view over the downloads: collectors become plain
// bookings, undo removes only what the command stored, refusals, and the
// texts that never start a series.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKontoabgleich.h"
#include "UKontoeintrag.h"
#include "UMultiMergeCommand.h"
#include "UTransferUebernehmenCommand.h"
#include "ui/Events.h"

namespace adoptiontest {

using namespace entrytest;

constexpr DMYLong kTag = MakeDMYLong(2024, 4, 3);

struct Answers : MergeBenutzer {
    std::deque<int16_t> answers;
    std::vector<int16_t> shown;
    int16_t Next(int16_t id) {
        shown.push_back(id);
        if (answers.empty())
            return 2;
        const int16_t a = answers.front();
        answers.pop_front();
        return a;
    }
    int16_t Dialog(int16_t id, const std::array<std::string, 4>&) override { return Next(id); }
    int16_t Alert(int16_t id, const std::array<std::string, 4>&) override { return Next(id); }
};

class View : public UebernahmeSicht {
public:
    TEigenkonto* account = nullptr;
    bool afterRetrieval = false;
    TEigenkonto* GetEigenkonto() override { return account; }
    bool IsInteractive() override { return false; }
    bool IsAfterRetrieval() override { return afterRetrieval; }
    TWindow* GetWindow() override { return nullptr; }
};

class AdoptionTest : public EntryCurrencyTest {
public:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        EntryCurrencyTest::SetUp();
        if (IsSkipped())
            return;
        SetTodayForTesting([] { return kTag; });
        SetMergeBenutzer(&fUser);
        fDownloads = new TDownloadKontoeintragKartei();
        fDownloads->InitDownloadKontoeintragKartei();
    }
    void TearDown() override {
        SetMergeBenutzer(nullptr);
        if (fListView) {
            fListView->fEntityList = nullptr;
            fListView->Free();
        }
        fListView = nullptr;
        for (TKontoeintrag* entry : fHeld)
            ReleaseEntity(entry);
        fHeld.clear();
        if (fDownloads)
            fDownloads->Free();
        fDownloads = nullptr;
        // The shared matching instance the commands made goes with the test.
        ReleaseAbgleichHelper();
        EntryCurrencyTest::TearDown();
    }
    TKontoeintrag* Booking(int32_t id, int16_t kind, int64_t signedCents, bool valueDated = true) {
        TKontoeintrag* booking = NewKontoeintrag(kKontobuchEintragType, id, kind);
        booking->PrepareNew();
        booking->SetID(id);
        booking->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(signedCents * booking->GetVorzeichen()));
        booking->fValutaDatum = valueDated ? kTag : 0;
        booking->fGebuchtDatum = kTag;
        booking->fBuchungsdatum = kTag;
        booking->fKontobuchDatum = kTag;
        booking->SetBankText("GUTSCHRIFT");
        fDownloads->AddEntry(booking);
        fHeld.push_back(booking);
        return booking;
    }
    // A list view over the downloads with the given rows selected.
    TEntityTextGridView* Select(std::initializer_list<int16_t> rows) {
        if (!fListView) {
            fListView = new TEntityTextGridView();
            TextStyle style;
            RGBColor black;
            SetRGB(black, 0, 0, 0);
            SetTextStyle(style, 0, 0, 12, black);
            fListView->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed,
                                                   kSizeFixed, style, static_cast<int16_t>(fDownloads->GetSize()), 0,
                                                   0, 0, false, false, 3, 100, true, false);
            fListView->fEntityList = fDownloads;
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

    Answers fUser;
    View fView;
    TDownloadKontoeintragKartei* fDownloads = nullptr;
    TEntityTextGridView* fListView = nullptr;
    std::vector<TKontoeintrag*> fHeld;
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
    EXPECT_EQ(fUser.shown, (std::vector<int16_t>{3207}));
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
