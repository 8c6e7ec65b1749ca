// The reconciliation window: what it decides without a screen (buttons,
// the adoption volume question, period codes, the reminder, the split of a
// height change) as tables, and on a file database the selection of a
// partner, the collector found for several bookings of a day, the run
// nobody sees that merges and adopts on its own, and the window made from
// its view resource in each button state.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <QApplication>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "DialogAufBildschirm.h"
#include "DownloadTestFixture.h"
#include "PythonScripts.h"
#include "UAbgleichZeitraum.h"
#include "UButtons.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UExportEntityCommand.h"
#include "UFailure.h"
#include "UKontoabgleich.h"
#include "UKontoabgleichFenster.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMacApp.h"
#include "UPopup.h"
#include "UWindow.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/FileDialogs.h"
#include "ui/Views.h"

namespace abgleichfenstertest {

using namespace entrytest;
using downloadtest::kTag;
namespace fs = std::filesystem;

// ---- decisions

TEST(AbgleichEntscheidungen, ButtonsFollowTheSelectedBookingsAndCandidates) {
    const uint32_t D = kKnopfVERD, U = kKnopfUBED;
    const struct {
        int32_t rows, bookings, candidates;
        bool all, discard, uberShown, adopt, verdShown, merge;
        uint32_t defaultButton;
    } cases[] = {
        {0, 0, 0, false, false, false, false, false, false, U},
        {3, 0, 0, true, false, false, false, false, false, U},
        {3, 0, 1, true, false, false, false, false, false, U},
        {3, 0, 2, true, false, false, false, false, false, U},
        {3, 1, 0, true, true, false, true, false, false, U},
        {3, 1, 1, true, true, true, true, true, true, D},
        {3, 1, 2, true, true, true, true, true, true, D},
        {3, 2, 0, true, true, false, true, false, false, U},
        {3, 2, 1, true, true, true, true, true, true, D},
        // several on both sides: no merge of many with many
        {3, 2, 2, true, true, false, true, false, false, U},
    };
    for (const auto& c : cases) {
        const AbgleichKnoepfe k = AbgleichKnopfZustand(c.rows, c.bookings, c.candidates);
        const std::string what = std::to_string(c.bookings) + " bookings, " + std::to_string(c.candidates) +
                                 " candidates";
        EXPECT_EQ(k.alleEnabled, c.all) << what;
        EXPECT_EQ(k.verwerfenEnabled, c.discard) << what;
        EXPECT_EQ(k.uberShown, c.uberShown) << what;
        EXPECT_EQ(k.uebernehmenEnabled, c.adopt) << what;
        EXPECT_EQ(k.verdShown, c.verdShown) << what;
        EXPECT_EQ(k.mergeEnabled, c.merge) << what;
        EXPECT_EQ(k.defaultButton, c.defaultButton) << what;
    }
}

TEST(AbgleichEntscheidungen, PeriodValuesGiveTheSavedViewCodes) {
    const struct {
        int16_t period, range, code;
    } cases[] = {{1, 10, 4},  {3, 9, 6},  {5, 8, 6},   {7, 7, 8},  {9, 6, 8},  {11, 5, 10},
                 {13, 4, 10}, {15, 3, 12}, {0, 0, 0}, {2, 0, 0}, {16, 0, 0}, {17, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AbgleichRangeCode(c.period), c.range) << c.period;
        EXPECT_EQ(AbgleichPeriodCode(c.period), c.code) << c.period;
    }
}

TEST(AbgleichEntscheidungen, TheVolumeQuestionComesAt530AndAfterAMerge2650Later) {
    int asked = 0;
    int16_t answer = 1;
    auto ask = [&] {
        ++asked;
        return answer;
    };
    int32_t counter = 0;
    // 529 adoptions one by one: no question.
    for (int i = 0; i < 529; ++i)
        ASSERT_FALSE(PruefeUebernahmeMenge(counter, 1, true, ask));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(counter, 529);
    EXPECT_FALSE(PruefeUebernahmeMenge(counter, 1, true, ask));
    EXPECT_EQ(asked, 1) << "the 530th asks";
    EXPECT_EQ(counter, -1);

    // A merge sets the counter to -1: the next question after 2650 more.
    counter = -1;
    asked = 0;
    EXPECT_FALSE(PruefeUebernahmeMenge(counter, 2648, true, ask));
    EXPECT_EQ(counter, -2649);
    EXPECT_EQ(asked, 0);
    answer = 2;
    EXPECT_TRUE(PruefeUebernahmeMenge(counter, 1, true, ask)) << "answer 2 refuses";
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(counter, -1);

    // Without candidates nothing is counted and nothing asked.
    counter = 529;
    asked = 0;
    EXPECT_FALSE(PruefeUebernahmeMenge(counter, 100, false, ask));
    EXPECT_EQ(counter, 529);
    EXPECT_EQ(asked, 0);
}

TEST(AbgleichEntscheidungen, ReminderPartsAndCounters) {
    const struct {
        bool a, b, c;
        int32_t c1, c2;
        bool dont;
        bool show, offer, ausg, dppl, bookingBoxes;
        int32_t after1, after2;
    } cases[] = {
        // nothing due
        {false, false, false, 0, 0, false, false, false, false, false, true, 0, 0},
        // both counters at never again
        {false, true, true, -1, -1, true, false, false, false, false, true, -1, -1},
        // only the second part, box offered and checked
        {false, false, true, 0, 3, true, true, true, true, false, true, 0, -1},
        // only the second part, second counter 0: no box
        {false, false, true, 0, 0, true, true, false, true, false, true, 0, 1},
        // the first part: no box, its counter grows
        {false, true, false, 4, 0, true, true, false, false, true, true, 5, 0},
        // wording A: the second counter ends at once
        {true, false, true, 0, 2, false, true, false, true, false, false, 0, -1},
        // both parts, the first counter already at never again: it stays
        // there while the second part is shown
        {false, true, true, -1, 7, false, true, false, true, true, true, -1, 8},
        {false, true, true, 2, -1, false, true, false, true, true, true, 3, -1},
    };
    int line = 0;
    for (const auto& c : cases) {
        ++line;
        const ErinnerungsPlan plan = PlaneErinnerung(c.a, c.b, c.c, c.c1, c.c2);
        EXPECT_EQ(plan.show, c.show) << line;
        if (!plan.show)
            continue;
        EXPECT_EQ(plan.offerDont, c.offer) << line;
        EXPECT_EQ(plan.showAusg, c.ausg) << line;
        EXPECT_EQ(plan.showDppl, c.dppl) << line;
        EXPECT_EQ(plan.bookingBoxesOn, c.bookingBoxes) << line;
        EXPECT_EQ(plan.balanceBoxesOn, !c.bookingBoxes) << line;
        int32_t c1 = c.c1, c2 = c.c2;
        ZaehleErinnerung(c.a, c.b, c.c, plan, c.dont, c1, c2);
        EXPECT_EQ(c1, c.after1) << line;
        EXPECT_EQ(c2, c.after2) << line;
    }
}

TEST(AbgleichEntscheidungen, AHeightChangeSplitsBetweenTheLists) {
    const struct {
        int32_t delta, upper, lower;
    } cases[] = {{51, 25, 26}, {50, 25, 25}, {1, 0, 1}, {0, 0, 0}, {-51, -26, -25}, {-1, -1, 0}};
    for (const auto& c : cases) {
        const auto [upper, lower] = TeileHoehenAenderung(c.delta);
        EXPECT_EQ(upper, c.upper) << c.delta;
        EXPECT_EQ(lower, c.lower) << c.delta;
        EXPECT_EQ(upper + lower, c.delta);
    }
}

// ---- on a database

constexpr int32_t kKonto = 12;

class AbgleichSichtTest : public downloadtest::DownloadFixture {
public:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        DownloadFixture::SetUp();
        if (IsSkipped())
            return;
        fUser.complainWhenEmpty = false;
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(kKonto, nullptr);
        fAccount->SetBezeichnung("Girokonto");
        fSavedCounter = GetAbgleichEinstellungen().adoptCounter;
    }
    void TearDown() override {
        if (fSicht) {
            // The downloads belong to the fixture.
            fSicht->fDownloads = nullptr;
            fSicht->Free();
        }
        fSicht = nullptr;
        if (fAccount)
            ReleaseEntity(fAccount);
        fAccount = nullptr;
        GetAbgleichEinstellungen().adoptCounter = fSavedCounter;
        DownloadFixture::TearDown();
    }
    TKontoeintrag* Booking(int32_t id, int16_t kind, int64_t cents, const std::string& purpose,
                           DMYLong date = kTag) {
        TKontoeintrag* b = Download(id, kind, cents * VorzeichenFuerArt(kind));
        b->SetEigenkontoID(kKonto);
        b->SetVerwendungszweck(purpose);
        b->fValutaDatum = b->fGebuchtDatum = b->fBuchungsdatum = b->fKontobuchDatum = date;
        return b;
    }
    // A stored order of the user on the account.
    TKontoeintrag* Order(int16_t kind, int64_t cents, const std::string& purpose, int32_t collector = 0) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->SetEigenkontoID(kKonto);
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
        entry->fBuchungsdatum = entry->fErfassungsdatum = entry->fKontobuchDatum = kTag;
        entry->fSammlerID = collector;
        entry->SetVerwendungszweck(purpose);
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        return entry;
    }
    TAbgleichSichtView* Open(bool interactive = false) {
        fSicht = new TAbgleichSichtView();
        fSicht->InitAbgleichSichtView(fAccount, fDownloads, AbgleichOeffnung{}, interactive);
        return fSicht;
    }
    std::vector<int16_t> Selected(TMultiColumnTextListView* list) {
        std::vector<int16_t> rows;
        for (int16_t r = 1; r <= list->fRowCount; ++r)
            if (list->IsRowSelected(r))
                rows.push_back(r);
        return rows;
    }
    // The user clicks rows of a list.
    void Click(TMultiColumnTextListView* list, std::initializer_list<int16_t> rows) {
        bool first = true;
        for (int16_t row : rows) {
            list->SelectRow(row, !first, false, false);
            first = false;
        }
    }
    int32_t RowOf(TCandidatesKontoEintragKartei* list, TKontoeintrag* entry) {
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            if (list->EintragAt(i)->GetID() == entry->GetID())
                return i;
        return 0;
    }

    TEigenkonto* fAccount = nullptr;
    TAbgleichSichtView* fSicht = nullptr;
    int32_t fSavedCounter = 0;
};

TEST_F(AbgleichSichtTest, ABookingSelectsItsPartnerAndWithoutOneTheCandidatesClear) {
    TKontoeintrag* rent = Order(9, 85000, "Miete Januar Wohnung 3");
    Order(9, 1999, "Zeitschrift Abo");
    Booking(7001, 8, 85000, "Miete Januar Wohnung 3");
    Booking(7002, 7, 15001, "Erstattung Versicherung");
    TAbgleichSichtView* sicht = Open();
    ASSERT_EQ(sicht->fCandidates->GetSize(), 2);
    ASSERT_EQ(sicht->fDownloadView->fRowCount, 2);
    const int32_t rentRow = RowOf(sicht->fCandidates, rent);

    Click(sicht->fDownloadView, {1});
    EXPECT_EQ(Selected(sicht->fCandidateView), (std::vector<int16_t>{static_cast<int16_t>(rentRow)}));
    EXPECT_EQ(sicht->fLastPartnerRow, rentRow);
    EXPECT_EQ(sicht->fDefaultButton, kKnopfVERD);

    Click(sicht->fDownloadView, {2});
    EXPECT_TRUE(Selected(sicht->fCandidateView).empty()) << "no candidate scores 150 for the refund";
    EXPECT_EQ(sicht->fDefaultButton, kKnopfUBED);
}

// The candidates stand by booking date, whatever order their objects came
// into memory in: the automatic pairing walks them in this order.
TEST_F(AbgleichSichtTest, TheCandidatesStandByBookingDate) {
    const DMYLong dates[] = {MakeDMYLong(2024, 4, 5), MakeDMYLong(2024, 4, 4), MakeDMYLong(2024, 4, 3),
                             MakeDMYLong(2024, 4, 4)};
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) {
        TKontoeintrag* order = Order(9, 1000 + i, "Auftrag " + std::to_string(i));
        order->fBuchungsdatum = order->fKontobuchDatum = dates[i];
        order->Save(nullptr, 0);
    }
    // By date, entries of one date by id (the order they were made in).
    expected = {"Auftrag 2", "Auftrag 1", "Auftrag 3", "Auftrag 0"};
    TAbgleichSichtView* sicht = Open();
    ASSERT_EQ(sicht->fCandidates->GetSize(), 4);
    std::vector<std::string> shown;
    for (int32_t i = 1; i <= sicht->fCandidates->GetSize(); ++i)
        shown.push_back(sicht->fCandidates->EintragAt(i)->fVerwendungszweck);
    EXPECT_EQ(shown, expected);
}

TEST_F(AbgleichSichtTest, ThreeBookingsOfOneDaySelectTheirCollectorButNotOnTwoDates) {
    TKontoeintrag* collector = Order(16, 0, "Sammelauftrag");
    Order(9, 12000, "Rechnung 4711 Heizung", collector->GetID());
    Order(9, 3000, "Rechnung 4712 Wasser", collector->GetID());
    Order(9, 4550, "Rechnung 4713 Strom", collector->GetID());
    collector->Read(0);
    ASSERT_EQ(collector->GetSammlerMitgliederAnzahl(), 3);
    ASSERT_EQ(std::llround(collector->GetBetragSigned(kWaehrungEUR)), -19550);
    Booking(7101, 8, 12000, "Rechnung 4711 Heizung");
    Booking(7102, 8, 3000, "Rechnung 4712 Wasser");
    Booking(7103, 8, 4550, "Rechnung 4713 Strom");
    Booking(7104, 8, 4550, "Rechnung 4713 Strom", MakeDMYLong(2024, 4, 4));
    TAbgleichSichtView* sicht = Open();
    ASSERT_EQ(sicht->fCandidates->GetSize(), 1) << "the single orders are not candidates of their own";

    Click(sicht->fDownloadView, {1, 2, 3});
    EXPECT_EQ(Selected(sicht->fCandidateView), (std::vector<int16_t>{1}));

    Click(sicht->fDownloadView, {1, 2, 4});
    EXPECT_TRUE(Selected(sicht->fCandidateView).empty()) << "bookings of two dates";
}

TEST_F(AbgleichSichtTest, TheRunNobodySeesMergesPairsAndAdoptsTheRest) {
    TKontoeintrag* rent = Order(9, 85000, "Miete Januar Wohnung 3");
    TKontoeintrag* open = Order(9, 2500, "Spende Tierheim");
    TKontoeintrag* paid = Booking(7201, 8, 85000, "Miete Januar Wohnung 3");
    TKontoeintrag* other = Booking(7202, 7, 15001, "Erstattung Versicherung");
    (void)paid;
    TDownloadKontoeintragKartei* handed = fDownloads;
    fDownloads = nullptr;
    RunUnattendedReconciliation(fAccount, handed, AbgleichOeffnung{});
    // The order took over the booking; the other booking became an entry
    // of its own; the unpaid order waits.
    rent->Read(0);
    EXPECT_TRUE(IsDownloadValueDated(rent));
    EXPECT_EQ(rent->fGebuchtDatum, kTag);
    open->Read(0);
    EXPECT_FALSE(IsDownloadValueDated(open));
    EXPECT_FALSE(other->IsNew()) << "adopted";
    EXPECT_TRUE(fUser.ShownIDs().empty()) << "no questions";
    EXPECT_TRUE(AbgleichFenster().empty());
}

// The window's buttons give their commands: "Alle übernehmen" pressed
// stores every downloaded booking as an entry of the account, and a button
// of another view is not taken for one of the window.
TEST_F(AbgleichSichtTest, TheButtonsTakeOverAndDiscardTheDownloads) {
    EXPECT_EQ(TAbgleichSichtView::ButtonCommand(kKnopfAUBE), kCmdAlleUebernehmen);
    EXPECT_EQ(TAbgleichSichtView::ButtonCommand(kKnopfAVER), kCmdAlleVerwerfen);
    EXPECT_EQ(TAbgleichSichtView::ButtonCommand(kKnopfUBED), kCmdUebernehmen);
    EXPECT_EQ(TAbgleichSichtView::ButtonCommand(kKnopfVERD), kCmdZusammenfuehrenD);
    EXPECT_EQ(TAbgleichSichtView::ButtonCommand(0x4F4B2020 /* 'OK  ' */), 0);
    TKontoeintrag* refund = Booking(7301, 7, 15001, "Erstattung Versicherung");
    TKontoeintrag* fee = Booking(7302, 8, 450, "Kontogebuehr");
    TAbgleichSichtView* sicht = Open();
    ASSERT_EQ(sicht->fDownloads->GetSize(), 2);
    auto* all = new TButton();
    all->InitButton(sicht, VPoint{578, 464}, VPoint{20, 136}, kSizeFixed, kSizeFixed, "Alle übernehmen");
    all->fIdentifier = kKnopfAUBE;
    auto* elsewhere = new TButton();
    elsewhere->InitButton(sicht->fDownloadView, VPoint{0, 0}, VPoint{20, 60}, kSizeFixed, kSizeFixed, "Anders");
    elsewhere->fIdentifier = kKnopfAUBE;
    elsewhere->DoEvent(elsewhere, kButtonEvent);
    EXPECT_EQ(sicht->fDownloads->GetSize(), 2) << "a button outside the window's row";
    all->DoEvent(all, kButtonEvent);
    EXPECT_EQ(sicht->fDownloads->GetSize(), 0);
    EXPECT_FALSE(refund->IsNew()) << "stored";
    EXPECT_FALSE(fee->IsNew()) << "stored";
    EXPECT_TRUE(fUser.ShownIDs().empty()) << "no questions";
}

// The window made from its view resource, shown, with the application's
// resources and view classes as the program starts them.
class AbgleichFensterTest : public AbgleichSichtTest {
public:
    void SetUp() override {
        AbgleichSichtTest::SetUp();
        if (IsSkipped())
            return;
        fSavedResources = UseApplicationResources();
        fCurrentBefore = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        ASSERT_TRUE(dialogaufbildschirm::StarteKlassen({&InitUEntityView, &InitUKontoabgleichFenster}));
    }
    void TearDown() override {
        if (fCurrentBefore > 0)
            res::UseResFile(fCurrentBefore);
        if (fSavedResources != 0)
            RestoreApplicationResources(fSavedResources);
        AbgleichSichtTest::TearDown();
    }
    // The window over the fixture's downloads, which it owns from here,
    // without the automatic pairing.
    TAbgleichSichtView* OpenWindow() {
        fWindow = NewWindowFromViewResource(3212, nullptr);
        if (!fWindow)
            return nullptr;
        auto* sicht = dynamic_cast<TAbgleichSichtView*>(fWindow->FindSubView(0x444C4F47)); // 'DLOG'
        if (!sicht)
            return nullptr;
        AbgleichOeffnung opening;
        opening.autoPair = false;
        TDownloadKontoeintragKartei* handed = fDownloads;
        fDownloads = nullptr;
        sicht->InitAbgleichSichtView(fAccount, handed, opening, true);
        fWindow->Open();
        return sicht;
    }
    // The rows the user chose, without the partner search in between.
    static void Choose(TAbgleichSichtView* sicht, const std::vector<int16_t>& bookings,
                       const std::vector<int16_t>& candidates) {
        sicht->fHandleSelection = false;
        for (auto [list, rows] : {std::pair{static_cast<TAbgleichKontoEintragKarteiView*>(sicht->fDownloadView),
                                            &bookings},
                                  std::pair{sicht->fCandidateView, &candidates}}) {
            list->SelectNone(false);
            bool first = true;
            for (int16_t row : *rows) {
                list->SelectRow(row, !first, false, false);
                first = false;
            }
        }
        sicht->fHandleSelection = true;
        sicht->UpdateButtons();
    }
    // The user clicks a button of the window.
    void Press(TAbgleichSichtView* sicht, uint32_t id) {
        auto* button = dynamic_cast<TControl*>(fWindow->FindSubView(id));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown() && !button->IsDimmed()) << std::hex << id;
        sicht->DoEvent(button, kButtonEvent);
    }

    TWindow* fWindow = nullptr;
    int16_t fSavedResources = 0;
    int16_t fCurrentBefore = 0;
};

// The window as the user sees it: both lists with their headers and
// counters, the sort popup and the own-account popup are the resource's.
// Per selection the buttons shown, dimmed and the default follow the
// decisions above; each state is grabbed (offscreen unless a display is
// named), and the sort popup orders the downloads.
TEST_F(AbgleichFensterTest, TheWindowOfTheResourceShowsEachButtonState) {
    Order(9, 85000, "Miete Januar Wohnung 3");
    Order(9, 1999, "Zeitschrift Abo");
    Booking(7501, 8, 85000, "Miete Januar Wohnung 3", kTag - 1);
    Booking(7502, 7, 15001, "Erstattung Versicherung");
    Booking(7503, 8, 4200, "Lastschrift Strom");

    TAbgleichSichtView* sicht = OpenWindow();
    ASSERT_NE(sicht, nullptr);
    TWindow* window = fWindow;
    EXPECT_EQ(sicht->fCandidateView, window->FindSubView(kAbgleichListe));
    EXPECT_EQ(sicht->fDownloadView, window->FindSubView(kAbgleichListe2));
    for (uint32_t id : {0x48454144u /* 'HEAD' */, kAbgleichKopf2, 0x236C7374u /* '#lst' */, kAbgleichZaehler2,
                        kAbgleichKonto})
        EXPECT_NE(window->FindSubView(id), nullptr) << std::hex << id;
    EXPECT_EQ(sicht->fDownloadView->GetHeaderView(), window->FindSubView(kAbgleichKopf2));
    EXPECT_EQ(sicht->fDownloadView->GetCountView(), window->FindSubView(kAbgleichZaehler2));
    auto* sort = dynamic_cast<TPopup*>(window->FindSubView(kAbgleichSortierung));
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->GetCurrentItem(), 4) << "the list starts by date, the popup says so";
    ASSERT_EQ(sicht->fDownloadView->fRowCount, 3);
    ASSERT_EQ(sicht->fCandidateView->fRowCount, 2);

    const auto shownOnly = [&](uint32_t id) {
        auto* control = dynamic_cast<TControl*>(window->FindSubView(id));
        return control && control->IsShown();
    };
    const auto enabled = [&](uint32_t id) {
        auto* control = dynamic_cast<TControl*>(window->FindSubView(id));
        return control && control->IsShown() && !control->IsDimmed();
    };
    const struct {
        const char* name;
        std::vector<int16_t> bookings, candidates;
    } states[] = {
        {"AbgleichFensterNichts", {}, {}},
        {"AbgleichFensterEineBuchung", {1}, {}},
        {"AbgleichFensterBuchungUndEintrag", {1}, {1}},
        {"AbgleichFensterZweiBuchungenEinEintrag", {1, 2}, {1}},
        {"AbgleichFensterVieleMitVielen", {1, 2}, {1, 2}},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        Choose(sicht, state.bookings, state.candidates);
        const AbgleichKnoepfe k = AbgleichKnopfZustand(3, static_cast<int32_t>(state.bookings.size()),
                                                       static_cast<int32_t>(state.candidates.size()));
        EXPECT_EQ(shownOnly(kKnopfUBER), k.uberShown);
        EXPECT_EQ(shownOnly(kKnopfUBED), !k.uberShown);
        EXPECT_EQ(shownOnly(kKnopfVERD), k.verdShown);
        EXPECT_EQ(shownOnly(kKnopfVERS), !k.verdShown);
        EXPECT_EQ(enabled(k.uberShown ? kKnopfUBER : kKnopfUBED), k.uebernehmenEnabled);
        EXPECT_EQ(enabled(k.verdShown ? kKnopfVERD : kKnopfVERS), k.mergeEnabled);
        EXPECT_EQ(enabled(kKnopfVERW), k.verwerfenEnabled);
        EXPECT_TRUE(enabled(kKnopfAUBE));
        EXPECT_TRUE(enabled(kKnopfAVER));
        EXPECT_EQ(sicht->fDefaultButton, k.defaultButton);
        QApplication::processEvents();
        std::unique_ptr<cg::Bitmap> picture = ui::GrabWindow(window->fWindow, false);
        ASSERT_TRUE(picture && picture->Width() > 0 && picture->Height() > 0);
        EXPECT_TRUE(
            picture->SavePNG(std::string(zentavo_test_paths::TestArtefactDir()) + "/" + state.name + ".png"));
    }

    // By date the debit of the day before comes first; item 2 sorts by
    // kind: the credit (7) before the debits (8), of these the earlier
    // first.
    const auto order = [&] {
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= sicht->fDownloads->GetSize(); ++i)
            ids.push_back(sicht->fDownloads->EintragAt(i)->GetID());
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<int32_t>{7501, 7502, 7503}));
    sort->SetCurrentItem(2, false);
    sicht->DoEvent(sort, kPopupEvent);
    EXPECT_EQ(sicht->fDownloads->GetSortMode(), kDownloadSortArt);
    EXPECT_EQ(order(), (std::vector<int32_t>{7502, 7501, 7503}));
    // The export of the downloads list, by the window's command and by the
    // entry lists' one, is the list's own, which writes its selection.
    Choose(sicht, {2}, {});
    for (int16_t command : {kCmdAbgleichExport, kCmdEintraegeExport}) {
        TCommand* made = sicht->DoMenuCommand(command);
        auto* export_ = dynamic_cast<TExportEntityCommand*>(made);
        ASSERT_NE(export_, nullptr) << command;
        EXPECT_EQ(export_->fView, sicht->fDownloadView);
        EXPECT_EQ(export_->fCreator, 0x5A54566Fu) << "'ZTVo'";
        made->Free();
    }
    // Closing with bookings left asks first; the user lets them go.
    fUser.answers.push_back(1);
    window->Close();
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{kAlertRestbuchungen}));
    EXPECT_TRUE(AbgleichFenster().empty());
}

// The window grown and shrunk as a window manager does it: each list keeps
// its header, frame, scroller and list together, the upper one takes half
// of a height change and the lower one, with its header, moves down by it
// and takes the rest; the counters and buttons below follow, the sort popup
// and "Alle übernehmen" keep to the right edge, and every list is as wide
// as its scroller and header.
TEST_F(AbgleichFensterTest, BothListsFollowTheWindowsSize) {
    Booking(7501, 8, 85000, "Miete Januar Wohnung 3");
    TAbgleichSichtView* sicht = OpenWindow();
    ASSERT_NE(sicht, nullptr);
    TWindow* window = fWindow;
    auto frame = [&](std::string_view id) {
        uint32_t code = 0;
        for (const char c : id)
            code = code << 8 | static_cast<uint8_t>(c);
        TView* view = window->FindSubView(code);
        EXPECT_NE(view, nullptr) << id;
        return view ? VRect{view->fLocation.v, view->fLocation.h, view->fLocation.v + view->fSize.v,
                            view->fLocation.h + view->fSize.h}
                    : VRect{};
    };
    const std::string_view ids[] = {"HEAD", "adrn", "roll", "LIST", "#lst", "HEA2", "adr2",
                                    "rol2", "LIS2", "#ls2", "SOR2", "AVER", "AUBE"};
    std::vector<VRect> before;
    for (const std::string_view id : ids)
        before.push_back(frame(id));
    const VPoint opened = window->fSize;
    // A window grown, shrunk below its first size and back; each change is
    // split on its own, so the lists' shares add up step by step.
    const struct {
        int32_t down, across;
    } cases[] = {{51, 300}, {-51, -20}, {0, 0}};
    int32_t upper = 0;
    int32_t lower = 0;
    int32_t down = 0;
    for (const auto& c : cases) {
        window->Resize(opened.h + c.across, opened.v + c.down, false);
        const auto [upperStep, lowerStep] = TeileHoehenAenderung(c.down - down);
        upper += upperStep;
        lower += lowerStep;
        down = c.down;
        // Per view of `ids`: what it moved and grew, downwards and across.
        const struct {
            int32_t moveDown, growDown, moveRight, growRight;
        } wanted[] = {
            {0, 0, 0, c.across},              // HEAD
            {0, upper, 0, c.across},          // adrn
            {0, upper, 0, c.across},          // roll
            {0, 0, 0, c.across},              // LIST: its rows' height, in the scroller
            {upper, 0, 0, 0},                 // #lst
            {upper, 0, 0, c.across},          // HEA2
            {upper, lower, 0, c.across},      // adr2
            {upper, lower, 0, c.across},      // rol2
            {0, 0, 0, c.across},              // LIS2
            {c.down, 0, 0, 0},                // #ls2
            {c.down, 0, c.across, 0},         // SOR2
            {c.down, 0, 0, 0},                // AVER
            {c.down, 0, c.across, 0},         // AUBE
        };
        for (size_t i = 0; i < std::size(ids); ++i) {
            const VRect now = frame(ids[i]);
            const VRect& was = before[i];
            const bool inScroller = ids[i].starts_with("LI");
            SCOPED_TRACE(std::string(ids[i]) + " after " + std::to_string(c.down) + " down, " +
                         std::to_string(c.across) + " across");
            EXPECT_EQ(now.top - was.top, wanted[i].moveDown);
            EXPECT_EQ(now.left - was.left, wanted[i].moveRight);
            EXPECT_EQ(now.right - now.left - (was.right - was.left), wanted[i].growRight);
            if (!inScroller)
                EXPECT_EQ(now.bottom - now.top - (was.bottom - was.top), wanted[i].growDown);
        }
        for (auto [list, scroller, header] : {std::tuple<std::string_view, std::string_view, std::string_view>{
                                                  "LIST", "roll", "HEAD"},
                                              {"LIS2", "rol2", "HEA2"}}) {
            EXPECT_EQ(frame(list).right - frame(list).left, frame(scroller).right - frame(scroller).left) << list;
            EXPECT_EQ(frame(header).right, frame(scroller).right) << header;
        }
    }
    // The booking left is let go as the window closes.
    fUser.answers.push_back(1);
    window->Close();
    EXPECT_TRUE(AbgleichFenster().empty());
}

// The shown run with a user at the buttons: 'VERD' merges an order paid in
// two bookings, then a booking that pays two orders; 'AUBE' takes over what
// is left. Afterwards each order is booked, every booking is stored once
// within them, and no question was asked.
TEST_F(AbgleichFensterTest, AUserMergesPartPaymentsAndASharedBookingThenTakesOverTheRest) {
    TKontoeintrag* sofa = Order(9, 60000, "Sofa Anzahlung und Rest");
    TKontoeintrag* gas = Order(9, 10000, "Gas Abschlag");
    TKontoeintrag* water = Order(9, 5000, "Wasser Abschlag");
    Booking(7601, 8, 35000, "Sofa Anzahlung");
    Booking(7602, 8, 25000, "Sofa Rest");
    Booking(7603, 8, 15000, "Stadtwerke Gas und Wasser");
    Booking(7604, 7, 2000, "Erstattung");
    TAbgleichSichtView* sicht = OpenWindow();
    ASSERT_NE(sicht, nullptr);
    const auto rowOf = [&](int32_t id) {
        for (int32_t i = 1; i <= sicht->fDownloads->GetSize(); ++i)
            if (sicht->fDownloads->EintragAt(i)->GetID() == id)
                return static_cast<int16_t>(i);
        return int16_t{0};
    };
    const auto candidateRow = [&](TKontoeintrag* entry) {
        return static_cast<int16_t>(RowOf(sicht->fCandidates, entry));
    };

    Choose(sicht, {rowOf(7601), rowOf(7602)}, {candidateRow(sofa)});
    EXPECT_EQ(sicht->fDefaultButton, kKnopfVERD);
    Press(sicht, kKnopfVERD);
    Choose(sicht, {rowOf(7603)}, {candidateRow(gas), candidateRow(water)});
    EXPECT_EQ(sicht->fDefaultButton, kKnopfVERD);
    Press(sicht, kKnopfVERD);
    EXPECT_EQ(sicht->fDownloads->GetSize(), 1) << "only the refund is left";
    Press(sicht, kKnopfAUBE);
    EXPECT_EQ(sicht->fDownloads->GetSize(), 0);
    EXPECT_TRUE(fUser.ShownIDs().empty()) << "no questions";

    for (TKontoeintrag* order : {sofa, gas, water}) {
        order->Read(0);
        EXPECT_TRUE(IsDownloadValueDated(order)) << order->fVerwendungszweck;
    }
    // The booked entries of the account: the bookings' amounts, each once
    // (the first part payment stays a booking of its own), and the divided
    // booking's split record, which keeps its parts and no amount.
    std::vector<int64_t> booked;
    std::vector<TKontoeintrag*> stored = downloadtest::StoredEntries(kKonto);
    for (TKontoeintrag* e : stored)
        if (IsDownloadValueDated(e))
            booked.push_back(std::llround(e->GetBetragSigned(kWaehrungEUR)));
    downloadtest::ReleaseEntries(stored);
    std::sort(booked.begin(), booked.end());
    EXPECT_EQ(booked, (std::vector<int64_t>{-35000, -25000, -10000, -5000, 0, 2000}));
    fWindow->Close();
    EXPECT_TRUE(AbgleichFenster().empty());
}

// The window's export writes the selected bookings, and only those, to the
// file the user names: one tab-separated line per booking with the entry
// columns in their order (direction 1, purpose 12, amount 39, currency 40),
// type 'TEXT' and creator 'ZTVo', read back by python3's csv reader and
// its own look at the file's attributes, apart from our writer and reader.
TEST_F(AbgleichFensterTest, TheExportWritesTheSelectedBookingsToAFile) {
    if (!PythonHasModule("csv"))
        GTEST_SKIP() << "python3 is not there";
    Order(9, 85000, "Miete Januar Wohnung 3");
    Booking(7701, 8, 85000, "Miete Januar Wohnung 3");
    Booking(7702, 7, 15001, "Erstattung Versicherung");
    Booking(7703, 8, 4200, "Lastschrift Strom");
    TAbgleichSichtView* sicht = OpenWindow();
    ASSERT_NE(sicht, nullptr);
    std::vector<int16_t> rows;
    for (int32_t i = 1; i <= sicht->fDownloads->GetSize(); ++i)
        if (sicht->fDownloads->EintragAt(i)->GetID() != 7702)
            rows.push_back(static_cast<int16_t>(i));
    Choose(sicht, rows, {});

    char folder[] = "/tmp/abgleich-export-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/Buchungen.txt";
    ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
        answer.path = path;
        return int32_t(0);
    });
    TCommand* made = sicht->DoMenuCommand(kCmdAbgleichExport);
    ASSERT_NE(dynamic_cast<TExportEntityCommand*>(made), nullptr);
    EXPECT_EQ(FailureRaisedBy([&] { made->DoIt(); }), 0);
    made->Free();
    ui::SetPutFileHook(nullptr);

    const std::string read = RunPythonScript(R"PY(
import csv, io, os, sys
path = sys.stdin.read().strip()
text = open(path, 'rb').read().decode('mac_roman')
for row in csv.reader(io.StringIO(text, newline=''), delimiter='\t', lineterminator='\r'):
    if row:
        print(len(row), row[0], row[11], row[38], row[39], sep='|')
try:
    print(os.getxattr(path, 'user.zentavo.type').decode('latin-1'),
          os.getxattr(path, 'user.zentavo.creator').decode('latin-1'))
except OSError:
    print('no attributes')
)PY",
                                              path);
    std::string attributes = "TEXT ZTVo";
    if (read.find("no attributes") != std::string::npos)
        attributes = "no attributes"; // a file system without user attributes
    EXPECT_EQ(read, "56|Belastung|Miete Januar Wohnung 3|850,00|EUR\n"
                    "56|Belastung|Lastschrift Strom|42,00|EUR\n" +
                        attributes + "\n");
    // The bookings stay for the user; closing lets them go.
    EXPECT_EQ(sicht->fDownloads->GetSize(), 3);
    fUser.answers.push_back(1);
    fWindow->Close();
    fs::remove_all(folder);
}

} // namespace abgleichfenstertest

namespace abgleichfenstertest {

// "Alle übernehmen" after the window merged a hand-kept entry with its
// booking on opening takes every other booking over; the bank's balance
// row goes with them.
TEST_F(AbgleichSichtTest, AllIsTakenOverAfterTheAutomaticMerge) {
    TKontoeintrag* rent = Order(7, 12345, "Miete Dezember");
    Booking(7401, 7, 12345, "Miete Dezember");
    TKontoeintrag* correction = Booking(7402, 7, 100000, "Ausgleichsbuchung");
    TKontoeintrag* balance = Booking(7403, kArtSaldo, 0, "Saldo der Bank");
    balance->SetSaldoInWaehrung(kWaehrungEUR, 112345);
    TAbgleichSichtView* sicht = Open(true);
    sicht->StartReconciliation();
    rent->Read(0);
    ASSERT_TRUE(IsDownloadValueDated(rent)) << "merged on opening";
    ASSERT_EQ(sicht->fDownloads->GetSize(), 2);
    sicht->RunCommand(sicht->DoMenuCommand(kCmdAlleUebernehmen));
    EXPECT_EQ(sicht->fDownloads->GetSize(), 0);
    EXPECT_FALSE(correction->IsNew()) << "stored";
    EXPECT_FALSE(balance->IsNew()) << "stored";
    EXPECT_TRUE(fUser.ShownIDs().empty()) << "no questions";
}

// The review of an account keeps its position and size under its own view
// resource: every window shares one identifier, and under it the review
// took the size of the account's book when the user had the book open
// first, which left its buttons outside the window.
TEST_F(AbgleichSichtTest, TheReviewKeepsItsPositionApartFromTheAccountsBook) {
    TAbgleichSichtView* sicht = Open(true);
    sicht->fIdentifier = 0x444C4F47; // 'DLOG'
    auto* window = new TAbgleichWindow();
    window->fIdentifier = 0x77696E64; // 'wind', as every window resource names its window
    window->AddSubView(sicht);
    // The window frees the view; the downloads belong to the fixture.
    fSicht = nullptr;
    window->ViewsCreated(3212);
    WindowPositionRecord key;
    window->MakePositionKey(key);
    // The record is packed: its fields are read into aligned values.
    const uint32_t view = key.viewID;
    const int32_t account = key.entityID;
    EXPECT_EQ(view, 3212u);
    EXPECT_EQ(account, kKonto);
    sicht->fDownloads = nullptr;
    window->Free();
}

} // namespace abgleichfenstertest
