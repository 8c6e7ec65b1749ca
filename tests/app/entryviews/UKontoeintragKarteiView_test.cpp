// The entry list views: row icons by kind, state and schedule against the
// two icon tables; the icons each loaded once; row styles; the enabling of
// every view class; the commands the menus make; drop acceptance; the merge
// with its collective rule; the day check that turns overdue rows red.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "UIconFamilyView.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragIconList.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "UMultiMergeCommand.h"
#include "UUmdisponieren.h"
#include "UVorlageKontoeintrag.h"
#include "ui/Events.h"

namespace entrylistviewtest {

using namespace entrytest;

// ---- icons

// The two tables of icons as the entry lists' documentation gives them:
// per kind the ids of states 0 to 4 (0: none), or one id for every state.
struct IconRow {
    // Entry kind, the key ExpectedIcon searches by. A kind appears at most once per table, so the
    // first matching row decides.
    int16_t kind;
    // Indexed directly by state, so it holds exactly five ids or none. It may stay empty only
    // where every is set, because ExpectedIcon then returns before it indexes here.
    std::vector<int16_t> states;
    // Non-zero overrides states and answers for any state, even one outside 0 to 4; 0 means the
    // states column counts.
    int16_t every;
};
// Rows for entries without a schedule. Different kinds may share an id: 2306 serves kinds 2, 4, 8,
// 9 and 10, which is why the loading test counts distinct ids and not table cells.
const IconRow kNotScheduled[] = {
    {2, {2306, 2311, 2331, 2351, 2371}, 0}, {3, {2305, 2312, 2332, 2352, 2372}, 0},
    {4, {2306, 2313, 0, 0, 0}, 0},          {5, {2305, 2314, 0, 0, 0}, 0},
    {6, {}, 2304},                          {7, {}, 2305},
    {8, {}, 2306},                          {9, {2306, 2315, 2365, 0, 2375}, 0},
    {10, {2306, 0, 0, 0, 2376}, 0},         {11, {2305, 0, 2364, 0, 2374}, 0},
    {16, {2328, 2318, 2338, 2358, 2378}, 0}, {17, {}, 2308},
    {20, {}, 2307},                         {22, {}, 2309},
};
// Rows for scheduled entries. A kind missing here has no scheduled icon at all; there is no
// falling back to the other table. Kind 6, for example, gives 2304 unscheduled but -1 scheduled.
const IconRow kScheduled[] = {
    {2, {0, 0, 2361, 0, 2381}, 0}, {3, {0, 0, 2362, 0, 2382}, 0},       {9, {0, 0, 2363, 0, 2373}, 0},
    {10, {0, 0, 0, 0, 2377}, 0},   {11, {0, 0, 2369, 0, 2379}, 0},     {16, {2388, 2388, 2388, 2388, 2388}, 0},
};

// The test's own lookup, kept independent of TKontoeintragIconList so that the two can be
// compared. It returns -1 where no icon exists. Kind 9 in state 2 gives 2365 unscheduled and 2363
// scheduled; in state 3 it gives -1 either way, since both cells hold 0.
int16_t ExpectedIcon(int16_t kind, int16_t state, bool scheduled)
{
    // The two arrays differ in length and so in type, which a conditional expression cannot join;
    // copying each into a vector gives both branches one type. The temporary lives until the loop
    // ends, so the row reference stays valid inside it.
    for (const IconRow& row : scheduled ? std::vector<IconRow>(std::begin(kScheduled), std::end(kScheduled))
                                        : std::vector<IconRow>(std::begin(kNotScheduled), std::end(kNotScheduled))) {
        if (row.kind != kind)
            continue;
        // Must come before the state check: these rows have an empty states vector, and they also
        // answer for state -1.
        if (row.every)
            return row.every;
        // The range test stands first so that state -1 is turned away before it could index the
        // vector.
        if (state < 0 || state > 4 || row.states[size_t(state)] == 0)
            return -1;
        return row.states[size_t(state)];
    }
    // Reached for kinds without a row, such as 12 to 15 or 23.
    return -1;
}

TEST(EntryIcons, EveryKindStateAndScheduleHasTheTablesIcon)
{
    auto* list = new TKontoeintragIconList();
    list->InitKontoeintragIconList();
    // The ranges go past the tables on purpose: kinds such as 18, 19 and 23 have no row and state
    // -1 has no column, so the -1 answers are checked along with the ids.
    for (int16_t kind = 2; kind <= 23; ++kind)
        for (int16_t state = -1; state <= 4; ++state)
            for (bool scheduled : {false, true})
                EXPECT_EQ(list->GetIconID(kind, state, scheduled), ExpectedIcon(kind, state, scheduled))
                    << "kind " << kind << " state " << state << (scheduled ? " scheduled" : "");
    // Edge cases named by the documentation.
    EXPECT_EQ(list->GetIconID(9, 3, false), -1);
    // Kind 6 has one icon for every state, so even -1 and 7, which lie outside the table's
    // columns, must still give 2304.
    for (int16_t state : {-1, 0, 1, 2, 3, 4, 7})
        EXPECT_EQ(list->GetIconID(6, state, false), 2304) << state;
    list->Free();
}

// Qt starts offscreen unless the run chose a display; run alone, this
// file's tests may be the first to make the application.
void StartEventCoreOffscreen()
{
    // The last argument 0 keeps a value already in the environment. The variable has to be set
    // before the event core starts, since Qt picks its platform when the application object is
    // made.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
}

// For tests that load real icon files: opens the application's resources and starts the event core
// before the test body runs. The plain id lookup above needs neither, so it is an ordinary TEST.
class EntryIconFiles : public ::testing::Test {
public:
    void SetUp() override
    {
        accounttest::OpenApplicationResources();
        StartEventCoreOffscreen();
    }
};

TEST_F(EntryIconFiles, BuildingLoadsEachIconOnceInIdOrderAndTheBadge)
{
    auto* list = new TKontoeintragIconList();
    list->InitKontoeintragIconList();
    list->BuildIcons();
    // A set does both halves of the expectation: it drops repeated ids, so each counts once, and
    // it iterates in ascending order, which is the order the built list must have.
    std::set<int16_t> expected;
    for (int16_t kind = 2; kind <= 23; ++kind)
        for (int16_t state = 0; state <= 4; ++state)
            for (bool scheduled : {false, true})
                if (const int16_t id = ExpectedIcon(kind, state, scheduled); id != -1)
                    expected.insert(id);
    // Fatal on a mismatch, because the loop below reads the list by position and would otherwise
    // ask for items that may not be there.
    ASSERT_EQ(list->GetSize(), int32_t(expected.size()));
    // The list counts from 1, so the first At call takes index 1.
    int32_t index = 1;
    for (int16_t id : expected) {
        auto* icon = static_cast<TIconFamilyFromFile*>(list->At(index++));
        EXPECT_EQ(icon->fResourceId, id);
        // Either of the two forms is enough; a family with both pointers null means that nothing
        // was loaded for the id.
        EXPECT_TRUE(icon->fIconRef != nullptr || icon->fSuite != nullptr) << "the icon file of " << id << " loads";
    }
    ASSERT_NE(list->fBadgeIcon, nullptr);
    EXPECT_EQ(list->fBadgeIcon->fResourceId, kKontoeintragBadgeIcon);
    // Kind 16, state 3, unscheduled is the fourth cell of its row, 2358. Where GetIconID answers
    // -1 for a missing icon, FindIcon answers null, as kind 9 in state 3 shows below.
    TIconFamilyFromFile* found = list->FindIcon(16, 3, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fResourceId, 2358);
    EXPECT_EQ(list->FindIcon(9, 3, false), nullptr);
    list->Free();
}

// ---- rows

class EntryRows : public EntryAccountTest {};

// Makes an entry of the given kind that is not saved. The kind is written to fEintragsart as well,
// the field the merge fixture also sets. The caller gives the entry back with ReleaseEntity.
TKontoeintrag* Eintrag(int16_t kind)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
    entry->fEintragsart = kind;
    return entry;
}

TEST_F(EntryRows, SepaOrdersToAGermanIbanShowTheNationalIcon)
{
    struct Case {
        int16_t kind;
        const char* account;
        int16_t shown;
    };
    // The shown kind changes only for a SEPA kind with a full DE account number. The French and
    // Austrian numbers keep the SEPA icon, and a kind that is already national stays as it is.
    const Case cases[] = {
        {kArtSepaUeberweisung, "DE89370400440532013000", kArtUeberweisung},
        {kArtSepaUeberweisung, "FR1420041010050500013M02606", kArtSepaUeberweisung},
        {kArtSepaLastschrift, "DE89370400440532013000", kArtLastschrift},
        {kArtSepaLastschrift, "AT611904300234573201", kArtSepaLastschrift},
        {kArtSepaUeberweisung, "DE", kArtSepaUeberweisung}, // two characters are no IBAN
        {kArtUeberweisung, "DE89370400440532013000", kArtUeberweisung},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        TKontoeintrag* entry = Eintrag(c.kind);
        // The same format for every case, so that only the kind and the account number decide the
        // outcome.
        entry->fFremdFormat = 2;
        entry->SetFremdKontonummer(c.account);
        EXPECT_EQ(IconArtFuer(entry), c.shown);
        ReleaseEntity(entry);
    }
}

TEST_F(EntryRows, StylesFollowPendingBookedBalanceAndDue)
{
    const DMYLong today = MakeDMYLong(2026, 5, 20);
    const DMYLong yesterday = MakeDMYLong(2026, 5, 19);
    struct Case {
        const char* what;
        int16_t kind;
        bool pending;
        bool booked;
        bool templ;
        bool emphasized;
        // The date compared with reference; 0 means the entry has none. Red needs a due date
        // strictly before the reference: 19 May against 20 May is overdue, 20 May against 20 May
        // is not.
        DMYLong due;
        bool printing;
        // The day the list counts from. The icon view case passes 0, and the booked entry due
        // yesterday, red with today's date, then comes out plain.
        DMYLong reference;
        // The flags stand in the order bold, italic, grey, red, as the cases show; an empty brace
        // is the plain style.
        EintragsZeilenstil style;
    };
    const Case cases[] = {
        {"a pending order due yesterday is italic, never red", kArtUeberweisung, true, false, false, false, yesterday,
         false, today, {false, true, false, false}},
        {"a booked entry past its date is red in the account book", kArtUeberweisung, false, true, false, false,
         yesterday, false, today, {false, false, false, true}},
        {"the same in the icon view is plain", kArtUeberweisung, false, true, false, false, yesterday, false, 0, {}},
        {"due today is not overdue", kArtUeberweisung, false, true, false, false, today, false, today, {}},
        {"a template is never red", kArtUeberweisung, false, false, true, false, yesterday, false, today, {}},
        {"emphasis is bold", kArtLastschrift, false, false, false, true, 0, false, today, {true, false, false, false}},
        {"a balance entry is grey on screen", kArtSaldo, false, true, false, false, yesterday, false, today,
         {false, false, true, false}},
        {"a statement entry prints in colour and may be red", kArtKontoauszug, false, true, false, false, yesterday,
         true, today, {false, false, false, true}},
        {"a collector is grey on screen", kArtSammler, false, false, false, false, 0, false, today,
         {false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKontoeintrag* entry = Eintrag(c.kind);
        // The two booleans become dates: fKontobuchDatum makes the entry pending, fValutaDatum
        // makes it booked. Yesterday serves for both, so neither lies after the reference day.
        entry->fKontobuchDatum = c.pending ? yesterday : 0;
        entry->fValutaDatum = c.booked ? yesterday : 0;
        entry->fIstVorlage = c.templ;
        entry->fHervorgehoben = c.emphasized;
        entry->fAusgefuehrtDatum = c.due;
        // Guards the setup itself: if the dates above stopped yielding the wanted booked state,
        // the style check below would be testing another case than its text says.
        EXPECT_EQ(entry->IsGebucht(), c.booked) << "the fixture's booked state";
        EXPECT_EQ(ZeilenstilFuer(entry, c.printing, c.reference), c.style);
        ReleaseEntity(entry);
    }
}

TEST(EntryIconSide, FollowsTheLineHeightUpTo32)
{
    // The three results 16, 12 and 32 show that 16 is no lower limit and that a line taller than
    // 32 does not enlarge the icon further.
    EXPECT_EQ(EintragsIconSeite(8, 14), 16);
    EXPECT_EQ(EintragsIconSeite(0, 12), 12);
    EXPECT_EQ(EintragsIconSeite(40, 30), 32);
}

// ---- enabling

constexpr uint32_t KONT = 0x4B4F4E54;
constexpr uint32_t KNTA = 0x4B4E5441;

// Runs EintragsFreigaben for a view and a selection state and checks the map it returns. A command
// must be present in the map to count as on or off, so a disabled command is an explicit false and
// not a missing key.
TEST(EntryEnabling, EachViewClassEnablesItsCommands)
{
    using V = EintragsAnsicht;
    struct Case {
        const char* what;
        V view;
        EintragsFreigabeLage state;
        // Commands that must be in the map as true; off lists those that must be there as false.
        // Commands in neither list are not checked, so a case states only what matters to it.
        std::vector<int16_t> on;
        std::vector<int16_t> off;
    };
    // The states are filled by position: number of selected entries, whether the list is writable,
    // their type, then a running execution, the limit to one account, and whether that account
    // keeps statements. Trailing members left out are zero or false, so a new member should go at
    // the end.
    EintragsFreigabeLage none{};
    EintragsFreigabeLage selectedReadOnly{2, false, KONT};
    EintragsFreigabeLage selectedWritable{2, true, KONT};
    EintragsFreigabeLage oneWritablePending{1, true, KNTA};
    EintragsFreigabeLage twoWritablePending{2, true, KNTA};
    EintragsFreigabeLage running{2, true, KONT, true};
    EintragsFreigabeLage restricted{1, true, KNTA, false, true, false};
    EintragsFreigabeLage restrictedBalance{1, true, KNTA, false, true, true};
    // Several cases differ in one respect to isolate a rule. Command 2315 is off for two writable
    // KONT entries and on for two KNTA entries; 3230 needs two rows while 2384 needs one; 2341
    // follows the last flag alone.
    const Case cases[] = {
        {"nothing selected, read-only", V::Kartei, none, {}, {2311, 2312, 2313, 2314, 2315, 2316, 2320, 2321, 2347, 2348, 2355}},
        {"selection in a read-only list", V::Kartei, selectedReadOnly, {2311, 2320, 2355, 2358, 2359},
         {2312, 2313, 2314, 2316, 2348, 2315, 2321, 2347}},
        {"selection in a writable book", V::Kartei, selectedWritable,
         {2311, 2312, 2313, 2314, 2316, 2348, 2321, 2347}, {2315}},
        {"re-use only for pending entries", V::Kartei, twoWritablePending, {2315}, {}},
        {"statement: mark and re-plan", V::Auszug, twoWritablePending, {2352, 2350, 2354}, {}},
        {"statement of booked entries", V::Auszug, selectedWritable, {2354}, {2352, 2350}},
        {"folder also marks booked", V::Ordner, selectedWritable, {2351, 2354}, {}},
        {"saved view: execution of booked orders", V::Sicht, selectedWritable, {2650, 2652, 2357, 2354, 2348},
         {3230, 2384, 2351}},
        {"saved view: no execution while one runs", V::Sicht, running, {}, {2650, 2652}},
        {"saved view: one row, merge off, counterpart on", V::Sicht, oneWritablePending, {2384, 2351, 2352, 2350},
         {3230, 2650}},
        {"saved view: two rows merge", V::Sicht, twoWritablePending, {3230}, {2384}},
        {"saved view of one account", V::Sicht, restricted, {2343, 2342, 2356, 2349}, {2341}},
        {"that account keeps statements", V::Sicht, restrictedBalance, {2341}, {}},
        {"templates read-only", V::Vorlage, EintragsFreigabeLage{1, false, 0x4B4E5446}, {2374, 2380},
         {2370, 2371, 2372, 2373, 2381, 2382, 2379, 2375, 2376, 2377, 2378, 2385, 103}},
        {"templates writable", V::Vorlage, EintragsFreigabeLage{1, true, 0x4B4E5446},
         {2370, 2371, 2372, 2373, 2381, 2382, 2379, 2374, 2380, 2375, 2376, 2377, 2378, 2385, 103}, {105, 2300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<int16_t, bool> on = EintragsFreigaben(c.view, c.state);
        for (int16_t command : c.on) {
            // Stops before at(), which would throw on a missing key. The map is const, so the
            // subscript operator, which inserts, is not available.
            ASSERT_TRUE(on.count(command)) << command << " is set";
            EXPECT_TRUE(on.at(command)) << command;
        }
        for (int16_t command : c.off) {
            ASSERT_TRUE(on.count(command)) << command << " is set";
            EXPECT_FALSE(on.at(command)) << command;
        }
    }
    // Empty is stronger than all false: the view says nothing about any command, even with a
    // writable selection.
    EXPECT_TRUE(EintragsFreigaben(V::Icon, selectedWritable).empty()) << "the icon view has no entry menu";
}

// ---- drops

TEST(EntryDrops, ReferencesAndRowsEachViewTakes)
{
    using V = EintragsAnsicht;
    constexpr uint32_t KATE = 0x4B415445, KNTF = 0x4B4E5446, EKON = 0x454B4F4E;
    struct RefCase {
        V view;
        uint32_t type;
        bool accepted;
    };
    // The entry argument is null in this table, so view and type alone decide. That works for
    // these views; the template view looks at the entry itself and has its own test further down.
    const RefCase references[] = {
        {V::Icon, KONT, false},  {V::Kartei, KONT, false}, {V::Sicht, KATE, true},  {V::Sicht, KNTA, true},
        {V::Sicht, KNTF, true},  {V::Sicht, KONT, true},   {V::Sicht, EKON, false}, {V::Auszug, KONT, true},
        {V::Ordner, KATE, true}, {V::Sammler, KONT, false},
    };
    for (const RefCase& c : references)
        EXPECT_EQ(NimmtReferenzAn(c.view, c.type, nullptr), c.accepted) << int(c.view) << " " << c.type;

    struct RowCase {
        const char* what;
        V view;
        bool category;
        // Row under the pointer, with 0 for none; kind describes that row and is 0 when there is
        // none.
        int16_t row;
        int16_t kind;
        bool accepted;
    };
    // The category flag changes the answer for the same row: in a saved view a kind 22 row takes
    // entries but refuses a category. The statement view takes entries even with row 0, where the
    // saved view refuses them.
    const RowCase rows[] = {
        {"a category on a transfer", V::Kartei, true, 3, 2, true},
        {"a category on a balance", V::Kartei, true, 3, 20, false},
        {"a category on a statement", V::Kartei, true, 3, 22, false},
        {"a category on a collector", V::Kartei, true, 3, 17, false},
        {"a category on a collective order", V::Kartei, true, 3, 16, false},
        {"a category on no row", V::Kartei, true, 0, 0, false},
        {"entries onto a statement row of a saved view", V::Sicht, false, 2, 22, true},
        {"entries onto a collector row of a saved view", V::Sicht, false, 2, 17, true},
        {"entries onto a transfer row of a saved view", V::Sicht, false, 2, 2, false},
        {"entries outside the rows of a saved view", V::Sicht, false, 0, 0, false},
        {"a category in a saved view follows the book", V::Sicht, true, 2, 22, false},
        {"entries into a statement anywhere", V::Auszug, false, 0, 0, true},
    };
    for (const RowCase& c : rows)
        EXPECT_EQ(NimmtAblageAufZeile(c.view, c.category, c.row, c.kind), c.accepted) << c.what;
}

// The template view judges the entry's kind as well as the reference type, so each kind is tried
// with both entry types and with one type that must fail for every kind.
TEST_F(EntryRows, TheTemplateViewTakesOrdinaryEntriesOnly)
{
    for (auto [kind, accepted] : std::vector<std::pair<int16_t, bool>>{
             {kArtUeberweisung, true}, {kArtSammelauftrag, false}, {kArtSammler, false}, {kArtSaldo, false},
             {kArtKontoauszug, false}, {kArtSepaLastschrift, true}}) {
        TKontoeintrag* entry = Eintrag(kind);
        EXPECT_EQ(NimmtReferenzAn(EintragsAnsicht::Vorlage, KONT, entry), accepted) << kind;
        EXPECT_EQ(NimmtReferenzAn(EintragsAnsicht::Vorlage, KNTA, entry), accepted) << kind;
        // Checked for accepted kinds too, so the refusal is shown to come from the type and not
        // from the entry.
        EXPECT_FALSE(NimmtReferenzAn(EintragsAnsicht::Vorlage, 0x4B415445, entry)) << "no categories";
        ReleaseEntity(entry);
    }
    // KONT passes above with a suitable entry, so here the null entry alone causes the refusal,
    // and it must do so without a crash.
    EXPECT_FALSE(NimmtReferenzAn(EintragsAnsicht::Vorlage, KONT, nullptr)) << "a missing entry";
}

// ---- merge

int gAlerts = 0;
int16_t gLastAlert = 0;
// Takes the place of the alert dialog so that the test runs without one: it counts the call, keeps
// the id and answers 1 at once.
int16_t RecordAlert(int16_t id, TView*)
{
    ++gAlerts;
    gLastAlert = id;
    return 1;
}

// Fixture for the merge tests. The alert hook sits in a service table that outlives the fixture,
// so it is set for each test and cleared again afterwards; otherwise later tests would report into
// these counters.
class EntryMerge : public EntryAccountTest {
public:
    void SetUp() override
    {
        EntryAccountTest::SetUp();
        gAlerts = 0;
        GetEintragsAnsichtDienste().alert = &RecordAlert;
    }
    void TearDown() override
    {
        GetEintragsAnsichtDienste().alert = nullptr;
        EntryAccountTest::TearDown();
    }
    // A stored entry, booked or not, with one use for the caller.
    static TKontoeintrag* Stored(int16_t kind, double cents, bool booked, int32_t collector = 0)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->fEintragsart = kind;
        // Both currency fields get the same amount, so a sum comes out equal whichever of them is
        // read.
        entry->fBetragEUR = cents;
        entry->fBetragDM = cents;
        entry->SetWaehrung(kWaehrungEUR);
        // The value date alone separates booked from pending here; the book date below is set for
        // both kinds.
        entry->fValutaDatum = booked ? MakeDMYLong(2026, 1, 2) : 0;
        entry->fKontobuchDatum = MakeDMYLong(2026, 1, 1);
        // Links the entry to its collective by id and is set before Save so that the link is
        // stored. The collective must therefore exist first, as its GetID supplies the value.
        entry->fSammlerID = collector;
        entry->Save(nullptr, 0);
        return entry;
    }
};

// Turns a request's list into ids so that content and order can be compared in one step. A null
// object or one that is not a list gives an empty vector. Positions run from 1 to GetSize.
std::vector<int32_t> IdsOf(TMAObject* object)
{
    std::vector<int32_t> ids;
    auto* list = dynamic_cast<TList*>(object);
    if (!list)
        return ids;
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        ids.push_back(static_cast<TEntity*>(list->At(i))->GetID());
    return ids;
}

TEST_F(EntryMerge, WithoutBothSidesTheAlertShowsAndNothingIsMade)
{
    TKontoeintrag* a = Stored(kArtUeberweisung, 100, true);
    TKontoeintrag* b = Stored(kArtUeberweisung, 200, true);
    TKontoeintrag* c = Stored(kArtUeberweisung, 300, false);
    // Three ways of missing a side: two booked entries without a pending one, a single pending
    // entry without a booked one, and no selection at all.
    for (const auto& selection : std::vector<std::vector<TKontoeintrag*>>{{a, b}, {c}, {}}) {
        // Reset for every selection, so that exactly one alert per attempt is proved and not just
        // one in total.
        gAlerts = 0;
        EXPECT_EQ(MacheZusammenfuehrung(selection, nullptr), nullptr);
        EXPECT_EQ(gAlerts, 1);
        EXPECT_EQ(gLastAlert, 3214);
    }
    for (TKontoeintrag* e : {a, b, c})
        ReleaseEntity(e);
}

TEST_F(EntryMerge, ACollectiveWhoseMembersMatchIsReplacedByThem)
{
    // The request as the list view hands it over: without the merge's own
    // maker (a suite before may have started it) the stand-in records it.
    RegisterEintragsBefehl("TMultiMergeCommand", nullptr);
    struct MakerBack {
        // A destructor brings the real maker back even when one of the ASSERT checks below leaves
        // the test early; a call at the end of the body would be skipped.
        ~MakerBack() { InitUMultiMergeCommand(); }
    } makerBack;
    // Two booked debits of 100 and 250 cents and one pending collective
    // whose two members sum to the same.
    TKontoeintrag* booked1 = Stored(kArtLastschrift, 100, true);
    TKontoeintrag* booked2 = Stored(kArtLastschrift, 250, true);
    TKontoeintrag* collective = Stored(kArtSammelauftrag, 350, false);
    TKontoeintrag* member1 = Stored(kArtLastschrift, 100, false, collective->GetID());
    TKontoeintrag* member2 = Stored(kArtLastschrift, 250, false, collective->GetID());
    // One selection, two amounts for the collective. The booked side has two entries summing to
    // 100 + 250 = 350, and the collective has two members. At 350 both count and sum agree and the
    // members take its place; at 351 the count still agrees but the sum does not.
    struct Case {
        const char* what;
        double collectiveCents;
        bool replaced;
    };
    const Case cases[] = {
        {"count and sum agree", 350, true},
        {"the sum differs", 351, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed on the object only, without a Save: the merge is handed this very object, so it
        // sees the new amount.
        collective->fBetragEUR = c.collectiveCents;
        collective->fBetragDM = c.collectiveCents;
        // The rule compares counts as well as sums, so the stored members must be found before the
        // result means anything.
        ASSERT_EQ(collective->GetSammlerMitgliederAnzahl(), 2);
        // The collective stands between the booked entries on purpose: the merge has to sort the
        // selection into sides by itself and still keep the booked ones in selection order.
        TCommand* command = MacheZusammenfuehrung({booked1, collective, booked2}, nullptr);
        auto* recorded = dynamic_cast<TVorgemerkterEintragsBefehl*>(command);
        ASSERT_NE(recorded, nullptr);
        const EintragsBefehl& request = recorded->fRequest;
        EXPECT_EQ(request.className, "TMultiMergeCommand");
        EXPECT_EQ(request.command, 3230);
        // Fatal, since the checks below index up to position 6.
        ASSERT_EQ(request.objects.size(), 7u);
        EXPECT_EQ(IdsOf(request.objects[0]), (std::vector<int32_t>{booked1->GetID(), booked2->GetID()}));
        if (c.replaced) {
            // Slot 5 carries the collective that is being replaced, and slot 6 the pending side,
            // now its members.
            EXPECT_EQ(request.objects[5], collective);
            EXPECT_EQ(IdsOf(request.objects[6]), (std::vector<int32_t>{member1->GetID(), member2->GetID()}));
        } else {
            // Without a match nothing is replaced, so slot 5 is null and the collective itself is
            // the single pending entry.
            EXPECT_EQ(request.objects[5], nullptr);
            EXPECT_EQ(IdsOf(request.objects[6]), std::vector<int32_t>{collective->GetID()});
        }
        command->Free();
    }
    EXPECT_EQ(gAlerts, 0);
    for (TKontoeintrag* e : {booked1, booked2, collective, member1, member2})
        ReleaseEntity(e);
}

// ---- the views' commands

DMYLong gFakeToday = 0;

// Replaces the clock with gFakeToday, so that a change of day can be played through without
// waiting for one.
class TestKarteiView : public TKontoeintragKarteiView {
public:
    DMYLong Today() override { return gFakeToday; }
};

// Builds any of the list view classes and runs the shared initialisation with fixed geometry and
// no parent. No entity list is attached; tests that need one set fEntityList themselves.
template <class View>
View* NewListView()
{
    auto* view = new View();
    view->InitEntityTextGridView(nullptr, nullptr, VPoint{}, VPoint{300, 200}, kSizeFixed, kSizeFixed, TextStyle{}, 0,
                                 16, 0, 2, 50, false, false, false);
    return view;
}

class EntryViewCommands : public EntryDatabaseTest {
public:
    void SetUp() override
    {
        EntryDatabaseTest::SetUp();
        StartEventCoreOffscreen();
        // The views' requests as they hand them over: without the
        // re-planning's own makers (a suite before may have started its
        // unit) the stand-in records them.
        RegisterEintragsBefehl("TUmdisponierenCommand", nullptr);
        RegisterEintragsBefehl("TVorlageUmdisponierenCommand", nullptr);
    }
    void TearDown() override
    {
        InitUUmdisponieren();
        EntryDatabaseTest::TearDown();
    }
};

// Tells three outcomes apart: the class name of a recorded request, "other" for a command that is
// no recorded request, and "none" for null. A failing check thus shows which of them happened.
std::string RequestOf(TCommand* command)
{
    auto* recorded = dynamic_cast<TVorgemerkterEintragsBefehl*>(command);
    return recorded ? recorded->fRequest.className : std::string(command ? "other" : "none");
}

TEST_F(EntryViewCommands, TheAccountBookMakesItsCommandsByName)
{
    auto* list = new TSubRangeKontoeintragKartei();
    list->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyBuchungsdatum, 4);
    auto* view = NewListView<TestKarteiView>();
    view->fEntityList = list;
    // Pairs of menu command and requested class. Some commands share a class, such as 2330 and
    // 2346, or 2387 and 2388, so the name alone does not identify the command.
    const std::pair<int16_t, const char*> cases[] = {
        {2314, "TCreateVorlageCommand"},
        {2315, "TWiederverwendenCommand"},
        {2316, "TTransmitBackCommand"},
        {2330, "TNewKontoeintragCommand"},
        {2346, "TNewKontoeintragCommand"},
        {2347, "TKategorieAutoItemCommand"},
        {2348, "TAddCategoryCommand"},
        {2350, "TMarkAsNichtAusgefuehrtCommand"},
        {2351, "TMarkAsGebuchtCommand"},
        {2352, "TMarkAsNichtGebuchtCommand"},
        {2354, "TUmdisponierenCommand"},
        {2355, "TSummeCommand"},
        {2356, "TCalcKontostandCommand"},
        {2358, "TKategorieKontoeintragReport"},
        {2359, "TBelegListCommand"},
        {2386, "TNewSepaCodeCommand"},
        {2387, "TCheckTerminOrDauerTransfersCommand"},
        {2388, "TCheckTerminOrDauerTransfersCommand"},
        {2389, "TNewClipboardCommand"},
        {1011, "MakeImportCommand"},
        {2321, "MakeImportCommand"},
    };
    for (auto [command, name] : cases) {
        TCommand* made = view->DoMenuCommand(command);
        EXPECT_EQ(RequestOf(made), name) << command;
        // A null command has already failed the check above as "none"; the test then goes on with
        // the remaining commands.
        if (made)
            made->Free();
    }
    // A read-only list makes no new entries.
    list->SetReadOnly(true);
    // The same command made a TNewKontoeintragCommand in the loop above, so the null comes from
    // the read-only flag alone.
    EXPECT_EQ(view->DoMenuCommand(2330), nullptr);
    // The list belongs to the test: it is taken off the view before the view is freed, then freed
    // on its own.
    view->fEntityList = nullptr;
    view->Free();
    list->Free();
}

TEST_F(EntryViewCommands, AnImportArrivesWithTheTabTextParameters)
{
    auto* list = new TSubRangeKontoeintragKartei();
    list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
    auto* view = NewListView<TestKarteiView>();
    view->fEntityList = list;
    TCommand* made = view->DoMenuCommand(2321);
    auto* recorded = dynamic_cast<TVorgemerkterEintragsBefehl*>(made);
    ASSERT_NE(recorded, nullptr);
    // The menu command was 2321, but the request carries 1011: both entry points lead to the same
    // import.
    EXPECT_EQ(recorded->fRequest.command, 1011);
    // The whole vector is compared, so number and order of the parameters count. The template view
    // ends its own import request with 40 instead of 13.
    EXPECT_EQ(recorded->fRequest.values, (std::vector<int32_t>{-1, 2300, 0x54455854, 9, 13}));
    made->Free();
    view->fEntityList = nullptr;
    view->Free();
    list->Free();
}

TEST_F(EntryViewCommands, TheIdleCheckTakesTheNewDay)
{
    auto* view = NewListView<TestKarteiView>();
    gFakeToday = MakeDMYLong(2026, 5, 19);
    // Starts the view on the current fake day, so the first DoIdle has nothing to move and the
    // date must stay as it is.
    view->fReferenceDate = gFakeToday;
    view->DoIdle();
    EXPECT_EQ(view->GetReferenceDate(), MakeDMYLong(2026, 5, 19));
    // Past midnight the next idle step moves the reference date on, so that
    // entries due yesterday are overdue now.
    gFakeToday = MakeDMYLong(2026, 5, 20);
    view->DoIdle();
    EXPECT_EQ(view->GetReferenceDate(), MakeDMYLong(2026, 5, 20));
    TKontoeintrag* entry = Eintrag(kArtUeberweisung);
    entry->fAusgefuehrtDatum = MakeDMYLong(2026, 5, 19);
    // Due on 19 May with the reference now at 20 May, the entry is overdue. Against the earlier
    // reference of 19 May it would have been due today and not red.
    EXPECT_TRUE(ZeilenstilFuer(entry, false, view->GetReferenceDate()).red);
    ReleaseEntity(entry);
    view->Free();
}

TEST_F(EntryViewCommands, SettingsKeysOfTheViewClasses)
{
    struct Case {
        TEntityTextGridView* view;
        uint32_t kind;
        int32_t number;
    };
    // Five views share the kind KNTA and are told apart by a negative number; the saved view uses
    // KONT with 0. No list is attached to any of them, so these keys come from the view class
    // alone. The views are all made here and freed one by one in the loop.
    const Case cases[] = {
        {NewListView<TKontoeintragAssistentKarteiView>(), KNTA, -4},
        {NewListView<TKontoeintragSepaXMLImportKarteiView>(), KNTA, -5},
        {NewListView<TKontoeintragAuszugKarteiView>(), KNTA, -1},
        {NewListView<TKontoeintragOrdnerKarteiView>(), KNTA, -3},
        {NewListView<TKontoeintragSammlerKarteiView>(), KNTA, -2},
        {NewListView<TKontoeintragSichtKarteiView>(), KONT, 0},
    };
    for (const Case& c : cases) {
        ListSettingsKey key;
        c.view->GetSettingsKey(key);
        const uint32_t kind = key.listKind;
        const int32_t number = key.subKey;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(number, c.number);
        c.view->Free();
    }
}

int gBeeps = 0;
int16_t gBeepTicks = 0;
// Stands in for the beep service and records how often it was called and with which length, so
// that the test makes no sound.
void RecordBeep(int16_t ticks)
{
    ++gBeeps;
    gBeepTicks = ticks;
}

TEST_F(EntryViewCommands, WithoutACounterpartTheViewOnlyBeeps)
{
    auto* view = NewListView<TestKarteiView>();
    GetEintragsAnsichtDienste().beep = &RecordBeep;
    gBeeps = 0;
    // The checks are EXPECT and not ASSERT, so the test runs on to the line that clears the beep
    // hook even if one of them fails.
    EXPECT_EQ(view->DoMenuCommand(2384), nullptr);
    EXPECT_EQ(gBeeps, 1);
    EXPECT_EQ(gBeepTicks, 10);
    GetEintragsAnsichtDienste().beep = nullptr;
    view->Free();
}

TEST_F(EntryViewCommands, TypedTextFillsTheEntryOrTheTemplateName)
{
    // Longer than both limits, so one string shows each cut: 255 characters for an entry's note
    // and 31 for a template's name.
    const std::string typed(300, 'x');
    auto* entryView = NewListView<TestKarteiView>();
    TKontoeintrag* entry = Eintrag(kArtUeberweisung);
    entryView->FillTypeSelectPrototype(entry, typed);
    EXPECT_EQ(entry->fNotiz, std::string(255, 'x'));
    ReleaseEntity(entry);
    entryView->Free();

    auto* templateView = NewListView<TVorlageKarteiView>();
    TVorlageKontoeintrag* templ = NewVorlageKontoeintrag(kArtUeberweisung);
    templateView->FillTypeSelectPrototype(templ, typed);
    EXPECT_EQ(templ->GetName(), std::string(31, 'x'));
    ReleaseEntity(templ);
    templateView->Free();
}

// Closing may clear gVorlagenFensterListe only when it points to the closing view's own list. The
// first round sets it to that list and expects null, the second sets it to another pointer and
// expects that to survive.
TEST_F(EntryViewCommands, ClosingTheTemplateWindowsViewClearsItsList)
{
    auto* list = new TVorlageKartei();
    list->InitVorlageKartei(nullptr);
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        auto* view = NewListView<TVorlageKarteiView>();
        view->fEntityList = list;
        // Serves only as a non-null address that differs from list. There is no list behind it, so
        // it may be compared but must not be dereferenced.
        TEntityList* other = reinterpret_cast<TEntityList*>(&shown);
        gVorlagenFensterListe = shown ? list : other;
        view->Closing();
        EXPECT_EQ(gVorlagenFensterListe, shown ? nullptr : other);
        view->fEntityList = nullptr;
        view->Free();
    }
    // After the second round the global still holds the address of a loop variable that no longer
    // exists, so it is cleared before another test can read it.
    gVorlagenFensterListe = nullptr;
    list->Free();
}

TEST_F(EntryViewCommands, TheTemplateViewsMenuMakesItsCommands)
{
    auto* list = new TVorlageKartei();
    list->InitVorlageKartei(nullptr);
    auto* view = NewListView<TVorlageKarteiView>();
    view->fEntityList = list;
    const std::pair<int16_t, const char*> cases[] = {
        {2370, "TNewKontoeintragCommand"}, {2382, "TNewKontoeintragCommand"},
        {2375, "TAbreissVorlageCommand"},  {2378, "TChangeVorlageNameCommand"},
        {2385, "TVorlageUmdisponierenCommand"}, {2379, "MakeImportCommand"},
    };
    for (auto [command, name] : cases) {
        TCommand* made = view->DoMenuCommand(command);
        EXPECT_EQ(RequestOf(made), name) << command;
        if (made)
            made->Free();
    }
    // The import by its general command number; the loop above reached the same maker through
    // 2379. Here the parameters are examined as well as the name.
    TCommand* import = view->DoMenuCommand(1011);
    auto* recorded = dynamic_cast<TVorgemerkterEintragsBefehl*>(import);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->fRequest.values.back(), 40) << "templates split at column 40";
    import->Free();
    view->fEntityList = nullptr;
    view->Free();
    list->Free();
}

} // namespace entrylistviewtest
