// Dropping entries and categories: which dropped entries an account book
// and a saved view take (a matrix of target against kind, own account and
// the re-plan block), the questions asked once per drop and their cancel,
// the command key's dates for every entry and the amount for a single one,
// a drop onto the own row, the option key's copy, value dates moved off
// the weekend (checked with Python's datetime), a remainder rule dropped
// twice onto one split, the template reset, and references offered by
// another program refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "EintragsBefehlTest.h"
#include "PythonScripts.h"
#include "UKategorie.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDropCommand.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragServices.h"
#include "UMacApp.h"
#include "UVorlageBefehle.h"
#include "UVorlageKontoeintrag.h"

namespace eintragsablagetest {

using namespace eintragsbefehltest;

// HierGestartet hands out its address as a view handle, so that a drag's sourceView is not null.
// The value plays no part, and the handle must never be used as a real view.
int gQuelle = 0;
// A view handle that only says "from this program".
ui::HIViewRef HierGestartet() { return reinterpret_cast<ui::HIViewRef>(&gQuelle); }

// The account book's drop with the book's account and the keys given.
class InsBuch : public TInKontobuchDropCommand {
public:
    // Borrowed: PrepareDrop takes a use of its own when it puts the book into fAccount. It must be
    // set before PrepareDrop runs.
    TEigenkonto* book = nullptr;
    void PrepareDrop() override {
        TInKontobuchDropCommand::PrepareDrop();
        // The book steps in only where the inherited preparation found no account, so an account
        // found there keeps precedence.
        if (!fAccount && book) {
            fAccount = book;
            fAccount->Retain();
        }
    }
};

// The criteria of a saved view, as plain values a test can set. The defaults, account -1 and kind
// 0, stand for a view that restricts neither, as the first row of WhatASavedViewTakes uses them.
class SichtFake : public SichtKriterien {
public:
    int32_t account = -1;
    int16_t kind = 0, form = 0, dateMode = 0;
    int32_t GetKontoKriterium() override { return account; }
    int16_t GetArtKriterium() override { return kind; }
    int16_t GetFormKriterium() override { return form; }
    int16_t GetDatumsModus() override { return dateMode; }
};
// The pattern the finder installed in SetUp copies from. A test has to fill it before the command
// asks for its criteria, since a copy handed out earlier does not follow later changes.
SichtFake gSicht;

// Builds drags by hand and runs the drop commands on them without a mouse or a real drag. A test
// stores its entries, calls Ziehe to describe them in fDrag, makes a command that points to fDrag,
// runs it through Drop, frees it, and then reads the records back with Gespeichert. Two accounts
// are at hand: fAccount, the book's own, and fOther, from which entries can be moved.
class Ablage : public EintragsBefehlFixture {
public:
    void SetUp() override {
        EintragsBefehlFixture::SetUp();
        if (IsSkipped())
            return;
        fOther = new TEigenkonto();
        fOther->IEigenkonto(0, nullptr);
        fOther->PrepareNew();
        fOther->SetBezeichnung("Sparkonto");
        fOther->Save(nullptr, 0);
        gSicht = SichtFake{};
        // Each call makes a new object from the present gSicht, and nothing here keeps the
        // pointer, so the caller is the one that holds it.
        SetSichtKriterienFinder([](TView*) -> SichtKriterien* { return new SichtFake(gSicht); });
    }
    void TearDown() override {
        // The hooks are global and would outlast the fixture, so they are cleared before the
        // accounts go. This also runs after a skipped SetUp, when fOther was never made; hence the
        // null test below.
        SetSichtKriterienFinder(nullptr);
        SetVorlagenOberflaeche({});
        if (fOther)
            ReleaseEntity(fOther);
        fOther = nullptr;
        EintragsBefehlFixture::TearDown();
    }
    // A stored order ('KONT') of the account.
    TKontoeintrag* Auftrag(int32_t id, int16_t kind, int64_t cents, TEigenkonto* account = nullptr) {
        // The id is set after PrepareNew, so the number the test chose is the one the record is
        // saved and later looked up under. Without an account the order belongs to fAccount.
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, id, kind);
        entry->PrepareNew();
        entry->SetID(id);
        entry->SetEigenkontoID((account ? account : fAccount)->GetID());
        entry->fStatus = 4;
        entry->fAuftragsart = 34;
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
        entry->fErfassungsdatum = kHeute;
        entry->fBuchungsdatum = kHeute;
        entry->fAusfuehrungsdatum = kHeute;
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        return entry;
    }
    void Ziehe(std::vector<TKontoeintrag*> entries, bool here = true) {
        // Starts from an empty drag, so nothing of an earlier one is left. With `here` false the
        // source view stays null, which is how a drag from another program looks to the commands.
        fDrag = ui::DragData{};
        fDrag.sourceView = here ? HierGestartet() : nullptr;
        for (TKontoeintrag* e : entries) {
            // A drag carries type code and id, not the object, so a command has to look the entry
            // up; changes to an entry count only once it is saved. The length is passed explicitly
            // because the record holds zero bytes: the id 9101 is 0x0000238D, and a string made
            // from the pointer alone would end at the first of them.
            EntityReferenceRecord r{e->GetTypeCode(), e->GetID()};
            fDrag.flavors.emplace_back(FlavorToMimeType(kEntityReferenceFlavor),
                                       std::string(reinterpret_cast<const char*>(&r), sizeof r));
        }
    }
    InsBuch* Buch(int16_t row = 0, uint32_t modifiers = 0) {
        // Nothing is selected, so the drop rests on the drag and the row alone. Row 0 means that
        // no row was hit.
        Select({});
        auto* command = new InsBuch();
        command->book = fAccount;
        command->InitInKontobuchDropCommand(kDropCommand, fListView, DropOrt{nullptr, row}, &fDrag);
        // Set after the initialisation, in place of keys held down during a drag. The command key
        // switches on both the modifier and the date question; the option key reaches the command
        // through fModifiers alone.
        command->fModifiers = modifiers;
        command->fAskDates = (modifiers & kCommandKeyBit) != 0;
        return command;
    }
    // Runs the drop; answers false for the silent cancel.
    static bool Drop(TCommand* command) {
        // The command stays the caller's to free, whether DoIt returns or throws. A drop that does
        // nothing also answers true; false means that DoIt threw.
        try {
            command->DoIt();
        } catch (...) {
            // A silent cancel is a failure with error 0. A failure with another number is reported
            // as a test error here and still answers false, so a test expecting a cancel cannot
            // mistake a real error for one.
            const TMAException failure = CaughtFailure(std::current_exception());
            EXPECT_EQ(failure.error, 0) << "only the silent cancel";
            return false;
        }
        return true;
    }
    // The stored record of the id: its type and one use, nil when none.
    TKontoeintrag* Gespeichert(uint32_t typeCode, int32_t id) { return GetKontoeintragByID(typeCode, id); }

    TEigenkonto* fOther = nullptr;
    ui::DragData fDrag;
};

// Asks CanDrop alone and never runs DoIt, so the entries can stay in memory without being saved.
// Each row gets a fresh command, so no target or account carries over from the row before.
TEST_F(Ablage, WhatAnAccountBookTakes) {
    if (IsSkipped())
        return;
    Select({});
    // Each entry made is also pushed to fHeld, so the size grows and the ids differ: if the first
    // is 9000, the next is 9001. No dropped entry can thus share its id with the target by chance.
    auto mk = [&](int16_t kind, TEigenkonto* account, bool blocked) {
        TKontoeintrag* e = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        e->SetEigenkontoID(account->GetID());
        e->SetID(static_cast<int32_t>(9000 + fHeld.size()));
        // What the table calls blocked: the entry is marked as a counter booking and names its
        // partner by id.
        if (blocked) {
            e->fIstGegenbuchung = true;
            e->fGegenbuchungID = 55;
        }
        fHeld.push_back(e);
        return e;
    };
    TKontoeintrag* statement = mk(kArtKontoauszug, fAccount, false);
    TKontoeintrag* collector = mk(kArtSammler, fAccount, false);
    // A null target is a drop beside the rows. The second and third rows differ in the account
    // alone: a blocked entry is taken back into its own account but refused by another, while the
    // first row shows that an unblocked order may change accounts. The last three show that a
    // statement is refused by another statement, yet goes into a collector.
    struct Row {
        const char* name;
        TKontoeintrag* target;
        int16_t kind;
        bool own, blocked, taken;
    } rows[] = {
        {"an order of another account", nullptr, 9, false, false, true},
        {"a blocked entry of the own account", nullptr, 9, true, true, true},
        {"a blocked entry of another account", nullptr, 9, false, true, false},
        {"a balance of the own account", nullptr, kArtSaldo, true, false, true},
        {"a balance of another account", nullptr, kArtSaldo, false, false, false},
        {"a collector of another account", nullptr, kArtSammler, false, false, false},
        {"a statement onto a statement", statement, kArtKontoauszug, true, false, false},
        {"a statement into a collector", collector, kArtKontoauszug, true, false, true},
        {"a statement of another account, no target", nullptr, kArtKontoauszug, false, false, false},
    };
    for (const Row& r : rows) {
        auto* command = Buch();
        command->PrepareDrop();
        // The target is put in by hand after the preparation, as row 0 names none. It is handed
        // over with a use of its own, like the account in InsBuch, because the collector is needed
        // again after this loop.
        if (r.target) {
            r.target->Retain();
            command->fTarget = r.target;
        }
        TKontoeintrag* e = mk(r.kind, r.own ? fAccount : fOther, r.blocked);
        EXPECT_EQ(command->CanDrop(e->GetTypeCode(), e), r.taken) << r.name;
        command->Free();
    }
    // Never onto itself.
    auto* command = Buch();
    command->PrepareDrop();
    collector->Retain();
    command->fTarget = collector;
    EXPECT_FALSE(command->CanDrop(collector->GetTypeCode(), collector));
    command->Free();
}

TEST_F(Ablage, WhatASavedViewTakes) {
    if (IsSkipped())
        return;
    Select({});
    // The second and third rows drop the same blocked kind 9 entry: a view of kind 9 takes it, a
    // view of kind 11 does not. All rows leave the account open, so the outcome hangs on kind,
    // block and the lack of a target row.
    struct Row {
        const char* name;
        int32_t accountCriterion;
        int16_t kindCriterion;
        int16_t kind;
        bool blocked;
        bool taken;
    } rows[] = {
        {"a SEPA transfer into a view of any kind", -1, 0, 9, false, true},
        {"a blocked entry of the view's kind", -1, 9, 9, true, true},
        {"a blocked entry of another kind", -1, 11, 9, true, false},
        {"a transfer into a view of collectors", -1, kArtSammler, 9, false, false},
        {"a balance without a target row", -1, 0, kArtSaldo, false, false},
    };
    for (const Row& r : rows) {
        // Filled before the command is made, since the finder copies the values at the moment it
        // is asked.
        gSicht = SichtFake{};
        gSicht.account = r.accountCriterion;
        gSicht.kind = r.kindCriterion;
        auto* command = new TInSichtDropCommand();
        command->InitInSichtDropCommand(kDropCommand, fListView, DropOrt{}, &fDrag);
        command->PrepareDrop();
        // Without an own account the account's permissions stay out.
        TKontoeintrag* e = NewKontoeintrag(kKontobuchEintragType, 0, r.kind);
        e->fStatus = r.kind == 9 ? 4 : 1;
        e->fAuftragsart = r.kind == 9 ? 34 : 0;
        if (r.blocked) {
            e->fIstGegenbuchung = true;
            e->fGegenbuchungID = 56;
        }
        fHeld.push_back(e);
        EXPECT_EQ(command->CanDrop(e->GetTypeCode(), e), r.taken) << r.name;
        command->Free();
    }
}

TEST_F(Ablage, ThreeOrdersIntoTheBookAskOnceAndAnswerTwoChangesNone) {
    if (IsSkipped())
        return;
    std::vector<TKontoeintrag*> orders = {Auftrag(9101, 9, 100), Auftrag(9102, 9, 200), Auftrag(9103, 9, 300)};
    Ziehe(orders);
    // Answer 2 cancels the question. The exact list of alerts below then proves that three entries
    // led to a single question.
    fBenutzer.answers = {2};
    auto* command = Buch();
    EXPECT_FALSE(Drop(command)) << "cancelled silently";
    command->Free();
    EXPECT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kKontEintraegeAblegenAlert}));
    for (TKontoeintrag* e : orders) {
        // Looked up under the order's type code: an order that had gone into the book would be
        // found under kKontobuchEintragType instead.
        TKontoeintrag* stored = Gespeichert(kKontoeintragType, e->GetID());
        EXPECT_NE(stored, nullptr) << "still an order: " << e->GetID();
        if (stored)
            ReleaseEntity(stored);
    }
    EXPECT_TRUE(StoredIDs().empty() || !StoredIDs().count(9101));

    // A new user forgets the alert of the first round, so the list compared below counts this drop
    // alone. The drag is unchanged, and with no answer scripted the drop goes ahead.
    fBenutzer = Benutzer{};
    command = Buch();
    EXPECT_TRUE(Drop(command));
    command->Free();
    EXPECT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kKontEintraegeAblegenAlert})) << "asked once";
    for (TKontoeintrag* e : orders)
        EXPECT_TRUE(StoredIDs().count(e->GetID())) << "now in the book: " << e->GetID();
}

TEST_F(Ablage, TheCommandKeyAsksTheDatesOnceAndASingleEntryTakesTheAmount) {
    if (IsSkipped())
        return;
    // Two different days, both before today, so that exchanged dates or a date left at today would
    // show.
    const DMYLong booked = AddToDate(-2, 0, 0, kHeute, false);
    const DMYLong value = AddToDate(-1, 0, 0, kHeute, false);
    for (bool single : {false, true}) {
        fBenutzer = Benutzer{};
        // The rounds share one database, hence different ids: the pair 9211 and 9212 comes first,
        // then 9201 alone.
        std::vector<TKontoeintrag*> entries = {Pending(single ? 9201 : 9211, 9, 1000, kHeute, false)};
        if (!single)
            entries.push_back(Pending(9212, 9, 2000, kHeute, false));
        for (TKontoeintrag* e : entries) {
            // Moved to the other account and saved, so that finding the book's account afterwards
            // proves the drop changed it.
            e->SetEigenkontoID(fOther->GetID());
            e->Save(nullptr, 0);
        }
        Ziehe(entries);
        EintragsBefehlsFragen fragen = GetEintragsBefehlsFragen();
        // The lambda captures nothing: it reaches the scripted user through AktuellerBenutzer and
        // works out the dates again. They must stay the same as `booked` and `value` above.
        fragen.booking = [](BuchungsAngaben& values, TWindow*) {
            AktuellerBenutzer()->bookingShown.push_back(values);
            values.bookingDate = AddToDate(-2, 0, 0, kHeute, false);
            values.valueDate = AddToDate(-1, 0, 0, kHeute, false);
            values.amount = 4321;
            return true;
        };
        SetEintragsBefehlsFragen(fragen);
        auto* command = Buch(0, kCommandKeyBit);
        EXPECT_TRUE(Drop(command));
        command->Free();
        ASSERT_EQ(fBenutzer.bookingShown.size(), 1u) << "one dialog for the drop";
        EXPECT_EQ(fBenutzer.bookingShown[0].single, single);
        for (TKontoeintrag* e : entries) {
            TKontoeintrag* stored = Gespeichert(kKontobuchEintragType, e->GetID());
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->GetGebuchtDatum(), booked);
            EXPECT_EQ(stored->GetValutaDatum(), value);
            EXPECT_EQ(stored->GetEigenkontoID(), fAccount->GetID()) << "moved into the book's account";
            // The dialog answers 4321 in both rounds. The single entry takes it in place of its
            // 1000, while the pair must keep 1000 and 2000, since one amount cannot serve several
            // entries.
            EXPECT_EQ(std::llround(stored->GetBetrag(kWaehrungEUR)), single ? 4321 : std::llround(e->GetBetrag(kWaehrungEUR)));
            ReleaseEntity(stored);
        }
        SetEintragsBefehlsFragen(SkriptFragen());
    }
}

TEST_F(Ablage, OntoItsOwnRowNothingChanges) {
    if (IsSkipped())
        return;
    TKontoeintrag* e = Pending(9301, 9, 1000);
    Ziehe({e});
    auto* command = Buch(RowOf(e));
    EXPECT_TRUE(Drop(command));
    command->Free();
    TKontoeintrag* stored = Gespeichert(kKontobuchEintragType, 9301);
    ASSERT_NE(stored, nullptr);
    // A booking date of 0 means not booked, and a collector id of 0 that the entry did not become
    // a member of itself.
    EXPECT_EQ(stored->GetGebuchtDatum(), 0);
    EXPECT_EQ(stored->GetSammlerID(), 0);
    EXPECT_TRUE(fBenutzer.alerts.empty());
    ReleaseEntity(stored);
}

TEST_F(Ablage, TheOptionKeyKeepsTheOriginalAndAddsACopy) {
    if (IsSkipped())
        return;
    TKontoeintrag* e = Pending(9401, 9, 1000, kHeute, false);
    e->SetEigenkontoID(fOther->GetID());
    e->Save(nullptr, 0);
    // Taken after the entry was saved, so the original is in the set and the one id added later
    // must be the copy's.
    const std::set<int32_t> before = StoredIDs();
    Ziehe({e});
    auto* command = Buch(0, kOptionKeyBit);
    EXPECT_TRUE(Drop(command));
    command->Free();
    const std::set<int32_t> after = StoredIDs();
    EXPECT_EQ(after.size(), before.size() + 1) << "a copy was added";
    TKontoeintrag* original = Gespeichert(kKontobuchEintragType, 9401);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->GetEigenkontoID(), fOther->GetID()) << "the original stays where it was";
    ReleaseEntity(original);
    // The copy's id is drawn during the drop and not known beforehand, so it is found as the one
    // that was not there before.
    for (int32_t id : after)
        if (!before.count(id)) {
            TKontoeintrag* copy = Gespeichert(kKontobuchEintragType, id);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->GetEigenkontoID(), fAccount->GetID());
            EXPECT_EQ(std::llround(copy->GetBetrag(kWaehrungEUR)), 1000);
            ReleaseEntity(copy);
        }
}

// A date is packed with the year in the upper 16 bits, then a byte each for month and day:
// 0x07E80403 becomes 2024-04-03, the form Python's fromisoformat reads.
std::string Iso(DMYLong date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date >> 16, (date >> 8) & 0xFF, date & 0xFF);
    return text;
}

TEST_F(Ablage, ValueDatesFromTheStatementDateMoveOffTheWeekend) {
    if (IsSkipped())
        return;
    // Statement dates of every weekday and value-date days 0 to 3.
    std::ostringstream input;
    std::vector<std::pair<DMYLong, int16_t>> cases;
    // Seven days in a row meet each weekday once, whatever today is; with three day counts that
    // makes 21 cases. They go to Python in one run, and its answers come back one per line in the
    // same order.
    for (int day = 0; day < 7; ++day)
        for (int16_t days : {0, 1, 3})
            cases.emplace_back(AddToDate(-10 + day, 0, 0, kHeute, false), days);
    for (const auto& [date, days] : cases)
        input << Iso(date) << " " << days << "\n";
    const std::string want = RunPythonScript(R"PY(
import sys, datetime
for line in sys.stdin:
    d, n = line.split()
    v = datetime.date.fromisoformat(d) + datetime.timedelta(days=int(n))
    while v.weekday() > 4:
        v += datetime.timedelta(days=1)
    print(v.isoformat())
)PY",
                                             input.str());
    std::istringstream lines(want);
    // A copy of the whole table, put back at the end, because the loop overwrites its first slot
    // in the fixture's account.
    const auto before = fAccount->fTageW;
    // A national transfer takes the account's value-date days of its kind.
    TKontoeintrag* e = NewKontoeintrag(kKontobuchEintragType, 0, kArtUeberweisung);
    e->SetEigenkontoID(fAccount->GetID());
    fHeld.push_back(e);
    for (const auto& [date, days] : cases) {
        std::string line;
        std::getline(lines, line);
        fAccount->fTageW[0] = days;
        auto* command = Buch();
        // Called directly, without a drop. A Friday with 1 day gives Saturday and so moves to
        // Monday; a Saturday with 0 days moves as well. The booking date itself must stay on the
        // statement's date even at a weekend.
        command->SetzeBuchungAb(e, date, fAccount);
        EXPECT_EQ(Iso(command->fValueDate), line) << Iso(date) << " + " << days;
        EXPECT_EQ(command->fBookingDate, date);
        command->Free();
    }
    fAccount->fTageW = before;
}

TEST_F(Ablage, ARemainderRuleDroppedTwiceAddsToOneSplit) {
    if (IsSkipped())
        return;
    auto* category = new TKategorie();
    category->IKategorie(0, 0, nullptr);
    category->PrepareNew();
    category->fBezeichnung = "Vorsteuer";
    category->fBetragsModus = 4; // share of the remainder, as a tax included
    category->fBetragsWert = 1900;
    category->Save(nullptr, 0);
    const int32_t categoryID = category->GetID();
    ReleaseEntity(category);
    TKontoeintrag* e = Pending(9601, 9, 11900);
    Select({});
    // The reference names a category instead of an entry, so the drag is built here and not by
    // Ziehe.
    EntityReferenceRecord r{0x4B415445, categoryID};
    fDrag = ui::DragData{};
    fDrag.sourceView = HierGestartet();
    fDrag.flavors.emplace_back(FlavorToMimeType(kEntityReferenceFlavor),
                               std::string(reinterpret_cast<const char*>(&r), sizeof r));
    std::vector<int64_t> seen;
    // The same drag is dropped by a new command each time. The split is looked up by entry and
    // category, so the second amount read is the sum of both drops.
    for (int round = 0; round < 2; ++round) {
        auto* command = new TDropKategorieInKontoeintragCommand();
        command->InitDropKategorieCommand(kDropCommand, fListView, RowOf(e), &fDrag);
        EXPECT_TRUE(Drop(command));
        command->Free();
        const int32_t id = FindKontoeintragKategorieID(e->GetID(), categoryID);
        ASSERT_NE(id, 0);
        TKontoeintragKategorie* split = GetKontoeintragKategorieByID(id);
        // Times 100 keeps two places below the cent, so a share rounded to whole cents would not
        // pass.
        seen.push_back(std::llround(split->GetBetragIn(kWaehrungEUR) * 100));
        ReleaseEntity(split);
    }
    // The divisor 11900 is 10000 plus the rate of 1900 and equals the amount only by the choice of
    // numbers. The first share is 11900 * 1900 / 11900 = 1900, leaving 10000; the second is 10000
    // * 1900 / 11900 = 1596.6387. Together that is 3496.6387, so the line expected is "190000
    // 349664".
    const std::string want = RunPythonScript(R"PY(
from decimal import Decimal
first = Decimal(11900) * 1900 / 11900
second = (Decimal(11900) - first) * 1900 / 11900
print(int((first * 100).to_integral_value()), int(((first + second) * 100).to_integral_value()))
)PY",
                                             "");
    EXPECT_EQ(std::to_string(seen[0]) + " " + std::to_string(seen[1]) + "\n", want);
}

TEST_F(Ablage, ACategoryOnABalanceRowDoesNothing) {
    if (IsSkipped())
        return;
    TKontoeintrag* balance = Pending(9701, kArtSaldo, 0);
    Select({});
    EntityReferenceRecord r{0x4B415445, 1};
    fDrag = ui::DragData{};
    fDrag.sourceView = HierGestartet();
    fDrag.flavors.emplace_back(FlavorToMimeType(kEntityReferenceFlavor),
                               std::string(reinterpret_cast<const char*>(&r), sizeof r));
    auto* command = new TDropKategorieInKontoeintragCommand();
    command->InitDropKategorieCommand(kDropCommand, fListView, RowOf(balance), &fDrag);
    // A balance row is turned down while the command is initialised, so DoIt later finds no target
    // and returns without a failure.
    EXPECT_EQ(command->fTarget, nullptr);
    EXPECT_TRUE(Drop(command));
    command->Free();
}

TEST_F(Ablage, ReferencesFromAnotherProgramAreRefused) {
    if (IsSkipped())
        return;
    std::vector<TKontoeintrag*> orders = {Auftrag(9801, 9, 100)};
    // A null source view is the sole difference from a drag the book would take. The refusal is no
    // cancel: Drop answers true, and no question is put.
    Ziehe(orders, false);
    auto* command = Buch();
    EXPECT_TRUE(Drop(command));
    command->Free();
    EXPECT_TRUE(fBenutzer.alerts.empty()) << "nothing was even asked";
    TKontoeintrag* stored = Gespeichert(kKontoeintragType, 9801);
    EXPECT_NE(stored, nullptr) << "the order stays an order";
    if (stored)
        ReleaseEntity(stored);
}

TEST_F(Ablage, ATemplateFromAnEntryIsReset) {
    if (IsSkipped())
        return;
    TVorlageKontoeintrag* templ = NewVorlageKontoeintrag(9);
    fHeld.push_back(templ);
    // Everything that ties an entry to its booking is filled with a value other than the expected
    // one, the entry date with a day 30 days back, so that each check below can fail.
    templ->fKontobuchDatum = kHeute;
    templ->fGebuchtDatum = kHeute;
    templ->fValutaDatum = kHeute;
    templ->fGegenbuchungID = 12;
    templ->fIstGegenbuchung = true;
    templ->fSammlerID = 7;
    templ->fErfassungsdatum = AddToDate(-30, 0, 0, kHeute, false);
    templ->SetVerwendungszweck("Miete Mai");
    // Static, so that the lambda can write to it without a capture.
    static std::string proposed;
    VorlagenOberflaeche surface;
    surface.askName = [](TVorlageKontoeintrag* t, TWindow*) {
        proposed = t->GetName();
        return true;
    };
    SetVorlagenOberflaeche(surface);
    EXPECT_TRUE(SetzeVorlageZurueck(templ, nullptr));
    EXPECT_TRUE(templ->GetIstVorlage());
    EXPECT_EQ(templ->fGegenbuchungID, 0);
    EXPECT_FALSE(templ->fIstGegenbuchung);
    EXPECT_EQ(templ->fSammlerID, 0);
    EXPECT_EQ(templ->fKontobuchDatum, 0);
    EXPECT_EQ(templ->fGebuchtDatum, 0);
    EXPECT_EQ(templ->fValutaDatum, 0);
    EXPECT_EQ(templ->GetErfassungsdatum(), kHeute);
    EXPECT_FALSE(proposed.empty());
    EXPECT_LE(proposed.size(), 31u);
    // The user declines the name this time, and the answer has to reach the caller as false.
    surface.askName = [](TVorlageKontoeintrag*, TWindow*) { return false; };
    SetVorlagenOberflaeche(surface);
    EXPECT_FALSE(SetzeVorlageZurueck(templ, nullptr)) << "a cancelled name cancels the drop";
}

int32_t gGezeigterAuszug = 0;

TEST_F(Ablage, IntoAStatementTheEntriesJoinItBookedOnItsDate) {
    if (IsSkipped())
        return;
    // A statement of a Friday; one value-date day moves to Monday.
    DMYLong friday = AddToDate(-7, 0, 0, kHeute, false);
    // Day 6 is Friday, counting from Sunday as 1. Starting a week back, at most six steps are
    // needed, so the date always lies before today.
    while (DayOfWeek(friday) != 6)
        friday = AddToDate(1, 0, 0, friday, false);
    TKontoeintrag* statement = Pending(9901, kArtKontoauszug, 0, friday, false);
    const auto before = fAccount->fTageW;
    // Saved too, unlike in the weekend test, where SetzeBuchungAb is handed the account itself.
    fAccount->fTageW[0] = 1;
    fAccount->Save(nullptr, 0);
    gGezeigterAuszug = statement->GetID();
    // A reference to the live services, so the assignment below takes effect at once. The copy in
    // `held` is what puts them back at the end.
    EintragsAnsichtDienste& dienste = GetEintragsAnsichtDienste();
    const EintragsAnsichtDienste held = dienste;
    dienste.shownCollectorID = [](TView*) { return gGezeigterAuszug; };
    std::vector<TKontoeintrag*> orders = {Auftrag(9902, kArtUeberweisung, 100, fOther),
                                          Auftrag(9903, kArtUeberweisung, 200, fOther)};
    // Auftrag has already stored other values, and the drag carries references only, so the
    // changed state must be saved to count.
    for (TKontoeintrag* e : orders) {
        e->fStatus = 1;
        e->fAuftragsart = 0;
        e->Save(nullptr, 0);
    }
    Ziehe(orders);
    Select({});
    auto* command = new TInKontoauszugDropCommand();
    command->InitInKontoauszugDropCommand(kDropCommand, fListView, DropOrt{}, &fDrag, true);
    fBenutzer.answers = {1};
    EXPECT_TRUE(Drop(command));
    command->Free();
    // Friday plus one day is Saturday, which moves on to Monday, three days after the statement.
    const std::string want = RunPythonScript(R"PY(
import sys, datetime
d = datetime.date.fromisoformat(sys.stdin.read().strip()) + datetime.timedelta(days=1)
while d.weekday() > 4:
    d += datetime.timedelta(days=1)
print(d.isoformat())
)PY",
                                             Iso(friday) + "\n");
    int32_t lastPosition = 0;
    for (TKontoeintrag* e : orders) {
        // The id is kept while the type changes: the former order is now found among the book's
        // entries.
        TKontoeintrag* stored = Gespeichert(kKontobuchEintragType, e->GetID());
        ASSERT_NE(stored, nullptr) << e->GetID();
        EXPECT_EQ(stored->GetSammlerID(), statement->GetID());
        EXPECT_EQ(stored->GetEigenkontoID(), fAccount->GetID());
        EXPECT_EQ(stored->GetGebuchtDatum(), friday);
        EXPECT_EQ(Iso(stored->GetValutaDatum()) + "\n", want);
        // Starting from 0, this asks for positions of at least 1 that rise strictly in the order
        // of the drag.
        EXPECT_GT(stored->GetPosition(), lastPosition) << "in the order dropped";
        lastPosition = stored->GetPosition();
        ReleaseEntity(stored);
    }
    dienste = held;
    fAccount->fTageW = before;
    fAccount->Save(nullptr, 0);
}

TEST_F(Ablage, RowsAreDraggedAsReferencesThatStayInTheirList) {
    if (IsSkipped())
        return;
    auto* command = new TDragKontoeintragCommand();
    EXPECT_FALSE(command->IsMove()) << "the dragged rows stay where they are";
    TKontoeintrag* e = Pending(9951, 9, 100);
    // Starts at 0, so a flag found afterwards was set by the call. It is the sending side of the
    // rule that references from another program are refused.
    uint32_t flags = 0;
    EntityReferenceRecord reference;
    command->GetEntityReference(e, flags, reference);
    EXPECT_EQ(reference.typeCode, kKontobuchEintragType);
    EXPECT_EQ(reference.id, 9951);
    EXPECT_NE(flags, 0u) << "sender only";
    command->Free();
}

} // namespace eintragsablagetest
