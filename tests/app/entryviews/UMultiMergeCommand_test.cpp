// The merge of downloaded bookings into entries on a file database: the
// worked examples with a scripted user answering the dialogs, undo and
// redo compared record by record as Python's sqlite3 module reads the
// file, the field rules as one table, the counter-party account against
// python3-stdnum, automatic pairs in crossed orders, and a store that
// fails at every write in turn.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DownloadTestFixture.h"
#include "PythonScripts.h"
#include "UDownloadKontoeintragKartei.h"
#include "UFailure.h"
#include "UKategorieRegelAnwender.h"
#include "UKontoeintragArten.h"
#include "UKontoabgleich.h"
#include "UKontoeintrag.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragServices.h"
#include "UMultiMergeCommand.h"
#include "UNorvakBinding.h"
#include "ZentavoTestPaths.h"
#include "UUnsortedKontoeintragList.h"

namespace multimergetest {

using namespace entrytest;

using downloadtest::kTag;
// Due date that Order and Member write into the booking, entry and book dates. They leave
// fValutaDatum alone, so a value date of kTag seen after a merge must have come from the booking.
constexpr DMYLong kFaellig = MakeDMYLong(2024, 4, 2);

// Fixture for the merge tests: it builds downloaded bookings, stored orders and the command that
// joins them. Entries made by Order and Member go into fHeld, so the tests never release those
// themselves, while commands and entries read back from the database must be freed or released by
// the test that got them.
class MergeTest : public downloadtest::DownloadFixture {
public:
    void SetUp() override {
        DownloadFixture::SetUp();
        // The log of category rules is reached through a free function and outlives a test. It
        // starts empty here because the first worked example compares the whole log with exactly
        // two ids.
        KategorieRegelProtokoll().clear();
    }
    void TearDown() override {
        // The write probe is global too. Resetting it here keeps a test that ends early on a
        // failed assertion from passing its probe on to the next test, and it happens before the
        // base class tears down.
        SetMergeSchreibPruefung(nullptr);
        DownloadFixture::TearDown();
    }

    // A downloaded booking (kind 7 credit or 8 debit) of the amount.
    TKontoeintrag* Booking(int32_t id, int16_t kind, int64_t cents, const std::string& purpose = "Zahlung") {
        // Tests give a positive amount and the kind supplies the sign, so Booking(9201, 7, 5000)
        // reads back as +5000 through Signed. The booking is not saved here: it stays IsNew until
        // the command or the test stores it, and many expectations rest on that.
        TKontoeintrag* booking = Download(id, kind, cents * VorzeichenFuerArt(kind));
        booking->SetVerwendungszweck(purpose);
        return booking;
    }
    // A stored order of the user (kind 11 pays in, kind 9 pays out).
    TKontoeintrag* Order(int16_t kind, int64_t cents, const std::string& purpose = "Auftrag") {
        // The entry is prepared before its fields are set and saved last, so the database already
        // holds the complete order when a test takes its snapshot. The amount goes in as a double
        // but counts cents: 6000 means 60,00.
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
        entry->fBuchungsdatum = kFaellig;
        entry->fErfassungsdatum = kFaellig;
        entry->fKontobuchDatum = kFaellig;
        entry->SetVerwendungszweck(purpose);
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        return entry;
    }
    // Builds the list form the command expects. The order of the arguments is kept in the calls to
    // Add, which matters for automatic pairs, where the first booking belongs to the first entry.
    static TUnsortedKontoeintragList* ListOf(std::initializer_list<TKontoeintrag*> entries) {
        auto* list = new TUnsortedKontoeintragList();
        list->InitUnsortedKontoeintragList();
        for (TKontoeintrag* entry : entries) {
            // Each entry gets one more use before it goes into the list, so the list's share is
            // separate from the one the test goes on using after the command is freed.
            entry->Retain();
            list->Add(entry);
        }
        return list;
    }
    // Makes a command without a collector; the test that needs one calls InitMultiMergeCommand
    // itself. The initialisation may already throw, as the refused bookings show, and then no
    // command comes back to be freed.
    TMultiMergeCommand* Make(std::initializer_list<TKontoeintrag*> bookings,
                             std::initializer_list<TKontoeintrag*> entries, bool automatic = false) {
        auto* command = new TMultiMergeCommand();
        command->InitMultiMergeCommand(3230, ListOf(bookings), automatic, nullptr, nullptr, fDownloads, nullptr,
                                       ListOf(entries));
        return command;
    }
    // The amount is kept as a floating-point number, so it is rounded to whole cents before tests
    // compare it exactly.
    static int64_t Signed(TKontoeintrag* entry) { return std::llround(entry->GetBetragSigned(kWaehrungEUR)); }
    // A single order (kind 11) stored into the collector, which grows by it.
    TKontoeintrag* Member(TKontoeintrag* collector, int64_t cents, const std::string& purpose) {
        // Repeats the steps of Order with a collector added. The collector's id must be set before
        // Save, because it is the save that makes the collector grow: members of 6000 and 4000
        // bring a collector stored with 0 to 10000 with no further call.
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 11);
        entry->PrepareNew();
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
        entry->fBuchungsdatum = kFaellig;
        entry->fErfassungsdatum = kFaellig;
        entry->fKontobuchDatum = kFaellig;
        entry->fSammlerID = collector->GetID();
        entry->SetVerwendungszweck(purpose);
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        return entry;
    }
    // Whether the database holds a pending entry of the id (the register
    // may still hold one that is gone).
    bool IsStored(int32_t id) {
        // The search record is zero except for the id at byte 2. The same buffer is handed to the
        // read, so it has the full record length that the key specification also names.
        std::vector<uint8_t> image(kKontoeintragRecordLength, 0);
        PutRecordInt32(image.data(), 2, id);
        int32_t position = 0;
        return gCurrentDatabase->TryReadRecord(kKontobuchEintragFile, TKeySpec{1, 4, static_cast<int16_t>(kKontoeintragRecordLength), true},
                                               0, position, image.data());
    }

    // Text of the stored records, read from the file by path and not through the entries in
    // memory. A test can thus tell what was written from what an object merely holds. Callers
    // check HasPythonSqlite first.
    std::string Records() { return downloadtest::StoredRecords(fDatabase->Path()); }
};

using downloadtest::HasPythonSqlite;

using downloadtest::Difference;

// ---- the worked examples

TEST_F(MergeTest, OneBookingPaysTwoEntriesWithoutDifference) {
    // 10000 against 6000 + 4000: the first entry takes 6000 out of the booking, and the remaining
    // 4000 fit the second exactly. With nothing left over, no dialog is due and no difference
    // entry may appear.
    TKontoeintrag* booking = Booking(9001, 7, 10000, "Rechnungen 17 und 18");
    TKontoeintrag* first = Order(11, 6000, "Rechnung 17");
    TKontoeintrag* second = Order(11, 4000, "Rechnung 18");
    TMultiMergeCommand* command = Make({booking}, {first, second});
    command->DoIt();
    EXPECT_TRUE(fUser.shown.empty()) << "equal totals ask nothing";
    EXPECT_EQ(command->fAmountMode, kMergeGleicheSumme);
    EXPECT_EQ(Signed(first), 6000);
    EXPECT_EQ(Signed(second), 4000);
    for (TKontoeintrag* entry : {first, second}) {
        EXPECT_EQ(entry->fValutaDatum, kTag);
        EXPECT_EQ(entry->fBankText, "GUTSCHRIFT");
        EXPECT_FALSE(entry->fVerwendungszweck.starts_with("Differenzbetrag aus: "));
    }
    EXPECT_EQ(fDownloads->GetSize(), 0);
    EXPECT_TRUE(booking->IsNew()) << "the booking was merged, not stored";
    // The whole log is compared, so a missing id, a doubled one or a changed order of the two
    // entries fails here.
    EXPECT_EQ(KategorieRegelProtokoll(), (std::vector<int32_t>{first->GetID(), second->GetID()}))
        << "each completed entry goes to the category rules";
    command->Commit();
    command->Free();
}

// The entry takes the booking's place in its day, as stored: its own place
// (its id, older than the bank's balances of that day) would put it before
// the day's opening balance. A member of a collector keeps its place among
// the members.
TEST_F(MergeTest, AMergedEntryTakesTheBookingsPlaceInItsDay) {
    struct Case {
        const char* name;
        int32_t collector;
        int32_t position; // the entry's own, 0: its id
        bool takesBookingsPlace;
    };
    const Case cases[] = {
        {"an entry kept by hand", 0, 0, true},
        {"an entry moved within its day before", 0, 5, true},
        {"a member of a collector", 8800, 2000, false},
    };
    // Raised before each booking is made, so the three cases use 9601 to 9603. The number is also
    // the expected position, since a booking without a position of its own stands at its id.
    int32_t bookingID = 9600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Order(11, 7500, "Miete");
        // The two fields are changed after Order has already saved the entry, hence the second
        // Save. Without it the stored record would not match the case.
        entry->fSammlerID = c.collector;
        entry->fPosition = c.position;
        entry->Save(nullptr, 0);
        // The place before the merge: the entry's id in the first case, then 5 and 2000. It must
        // be read before DoIt, which overwrites it in the first two cases.
        const int32_t own = entry->GetPosition();
        TKontoeintrag* booking = Booking(++bookingID, 7, 7500, "Miete");
        TMultiMergeCommand* command = Make({booking}, {entry});
        command->DoIt();
        const int32_t wanted = c.takesBookingsPlace ? bookingID : own;
        EXPECT_EQ(entry->GetPosition(), wanted);
        // Looks at the stored record beside the object in memory, since a position changed only in
        // memory would satisfy the check above. The entry that is read carries a use of its own,
        // released below.
        TKontoeintrag* stored = ReadEntry(kKontobuchEintragType, entry->GetID(), 11);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetPosition(), wanted) << "as stored";
        ReleaseEntity(stored);
        command->UndoIt();
        EXPECT_EQ(entry->GetPosition(), own) << "the undo gives its place back";
        command->Free();
    }
}

TEST_F(MergeTest, ALargerBookingAsksAndBooksOrLeavesTheDifference) {
    // Answer 1 gives the entry the booking's full amount, 9000 becoming 10000. Answer 3 keeps the
    // entry at 9000 and leaves 1000 in the booking, which is then stored under a purpose naming
    // the difference.
    for (const int16_t answer : {int16_t{1}, int16_t{3}}) {
        SCOPED_TRACE(answer);
        fUser.shown.clear();
        // The answer is added to the id, so the two rounds use the separate bookings 9101 and
        // 9103.
        TKontoeintrag* booking = Booking(9100 + answer, 7, 10000, "Miete");
        TKontoeintrag* entry = Order(11, 9000, "Miete April");
        TMultiMergeCommand* command = Make({booking}, {entry});
        fUser.answers = {answer};
        command->DoIt();
        ASSERT_EQ(fUser.shown.size(), 1u);
        EXPECT_EQ(fUser.shown[0].first, 3217);
        const auto& texts = fUser.shown[0].second;
        EXPECT_NE(texts[0].find("100,00"), std::string::npos) << texts[0];
        EXPECT_NE(texts[1].find("90,00"), std::string::npos) << texts[1];
        EXPECT_NE(texts[2].find("10,00"), std::string::npos) << texts[2];
        // The percentage is taken of the entry's amount, not the booking's: 10,00 of 90,00 is
        // 11,11 %, whereas 10,00 of 100,00 would give 10,00 %.
        EXPECT_EQ(texts[3], "11,11 %");
        if (answer == 1) {
            EXPECT_EQ(Signed(entry), 10000);
            EXPECT_TRUE(booking->IsNew());
        } else {
            EXPECT_EQ(Signed(entry), 9000);
            EXPECT_EQ(Signed(booking), 1000);
            EXPECT_EQ(booking->fVerwendungszweck, "Differenzbetrag aus: Miete");
            EXPECT_FALSE(booking->IsNew()) << "the difference stays as a stored entry";
        }
        EXPECT_EQ(fDownloads->GetSize(), 0);
        command->Commit();
        command->Free();
    }
}

TEST_F(MergeTest, ASmallerBookingAsksWhetherToBookPartOrCancel) {
    struct Case {
        std::deque<int16_t> answers;
        std::vector<int16_t> dialogs;
        int64_t entryAfter;
        bool partial;
        bool cancelled;
    };
    // In the second case the booking's 9000 are stored as a partial payment and the entry keeps
    // 10000 - 9000 = 1000. Answer 2 cancels in either dialog, and a cancel in the second one must
    // also undo the choice made in the first, so the entry stays at 10000.
    const Case cases[] = {
        {{1}, {3216}, 9000, false, false},       // booked with the booking's amount
        {{3, 1}, {3216, 3219}, 1000, true, false}, // a partial booking, 10,00 left open
        {{2}, {3216}, 10000, false, true},       // cancelled
        {{3, 2}, {3216, 3219}, 10000, false, true},
    };
    int32_t id = 9150;
    for (const Case& c : cases) {
        // The trace packs the number of dialogs and the first answer into one figure: 11 is one
        // dialog answered with 1, and 23 is two dialogs starting with 3.
        SCOPED_TRACE(c.dialogs.size() * 10 + c.answers.front());
        fUser.shown.clear();
        TKontoeintrag* booking = Booking(++id, 7, 9000, "Abschlag");
        TKontoeintrag* entry = Order(11, 10000, "Rechnung");
        TMultiMergeCommand* command = Make({booking}, {entry});
        fUser.answers = c.answers;
        // A cancel leaves DoIt as an exception. The check after the call and the one in the
        // handler together make sure that cancelled cases throw and the others return; the checks
        // further down then run for both.
        try {
            command->DoIt();
            EXPECT_FALSE(c.cancelled);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            EXPECT_TRUE(c.cancelled);
            EXPECT_EQ(failure.error, 0);
            EXPECT_EQ(failure.message, 8519680) << "a cancel in a dialog shows no further alert";
        }
        std::vector<int16_t> shown;
        for (const auto& [dialog, texts] : fUser.shown)
            shown.push_back(dialog);
        EXPECT_EQ(shown, c.dialogs);
        const auto& texts = fUser.shown.front().second;
        EXPECT_NE(texts[2].find("10,00"), std::string::npos) << texts[2];
        // Again measured against the entry: 10,00 of 100,00. The booking's 90,00 as the base would
        // give 11,11 %.
        EXPECT_EQ(texts[3], "10,00 %");
        EXPECT_EQ(Signed(entry), c.entryAfter);
        EXPECT_EQ(!booking->IsNew(), c.partial) << "only a partial booking is stored";
        // An index above 0 counts as found. The booking is looked up by identity, so another
        // download with equal contents would not pass for it.
        EXPECT_EQ(fDownloads->IdentityIndexOf(booking) > 0, c.cancelled) << "a cancel leaves it in the downloads";
        command->Free();
    }
}

// The totals agree at 10000, so nothing is asked although neither booking covers the entry alone.
// The first is stored as a partial payment and lowers the entry to 5000; the second then equals
// what is left and is merged into it whole.
TEST_F(MergeTest, TwoSmallerBookingsPayOneEntryInParts) {
    TKontoeintrag* b1 = Booking(9201, 7, 5000, "Teil 1");
    TKontoeintrag* b2 = Booking(9202, 7, 5000, "Teil 2");
    TKontoeintrag* entry = Order(11, 10000, "Ganze Rechnung");
    TMultiMergeCommand* command = Make({b1, b2}, {entry});
    command->DoIt();
    EXPECT_TRUE(fUser.shown.empty());
    EXPECT_FALSE(b1->IsNew()) << "the partial booking stays as a booked entry";
    EXPECT_EQ(Signed(b1), 5000);
    EXPECT_EQ(Signed(entry), 5000);
    EXPECT_TRUE(b2->IsNew()) << "the second booking is merged";
    EXPECT_EQ(entry->fValutaDatum, kTag);
    EXPECT_EQ(fDownloads->GetSize(), 0);
    command->Commit();
    command->Free();
}

TEST_F(MergeTest, RefusedBookingsShowTheirAlertAndChangeNothing) {
    struct Case {
        int16_t kind;
        bool valueDated;
        int64_t cents;
        int16_t alert;
    };
    // Kinds 20, 22 and 17 are refused for their kind although date and amount are in order. The
    // last two rows use the accepted kind 7 and spoil one thing each, first the value date and
    // then the amount.
    const Case cases[] = {
        {20, true, 10000, 3225}, {22, true, 10000, 3223}, {17, true, 10000, 3223},
        {7, false, 10000, 3207}, {7, true, 0, 3210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        fUser.shown.clear();
        fUser.answers = {1};
        TKontoeintrag* booking = Booking(9300 + c.kind, c.kind, c.cents);
        if (!c.valueDated)
            booking->fValutaDatum = 0;
        TKontoeintrag* entry = Order(11, 10000);
        // The comparison of records is an extra here: without Python's sqlite3 module the rest of
        // the test still runs.
        const std::string before = HasPythonSqlite() ? Records() : "";
        try {
            // The refusal comes while the command is being initialised, before any DoIt, so there
            // is nothing to undo.
            Make({booking}, {entry});
            ADD_FAILURE() << "the command was made";
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            EXPECT_EQ(failure.error, 0);
            // Both numbers are 0 because the alert has already been shown by then. A cancel in a
            // dialog differs from this: it carries a message number of its own.
            EXPECT_EQ(failure.message, 0);
        }
        ASSERT_EQ(fUser.shown.size(), 1u);
        EXPECT_EQ(fUser.shown[0].first, c.alert);
        EXPECT_EQ(Signed(entry), 10000);
        if (HasPythonSqlite())
            EXPECT_EQ(Difference(Records(), before), "");
    }
}

// ---- the field rules

struct FieldCase {
    // One row of the table: the entry's texts before the merge and after it. The booking is the
    // same in every row, with purpose Neu, name Bank GmbH and memo Notiz der Bank.
    const char* name;
    int16_t entryKind; // 11 an order, 7 another entry
    std::array<bool, 5> options; // purpose orders, purpose others, name orders, name others, keep in memo
    const char* entryPurpose;
    const char* entryName;
    const char* entryMemo;
    const char* expectPurpose;
    const char* expectName;
    const char* expectMemo;
};

TEST_F(MergeTest, FieldRulesFollowTheFiveOptions) {
    // A replaced text, or one not taken over, goes to the memo when the last option is on: memo M
    // grows by Alt, Meier and the bank's note. With the option off, an empty memo takes the note,
    // but the memo eigene stays as it is. The literals are broken after \xD7 before Bank and Alt
    // because B, a and A are hexadecimal digits and would be read as part of the escape; N and M
    // are not, so those need no break.
    const FieldCase cases[] = {
        {"order keeps its purpose", 11, {false, true, false, true, false}, "Alt", "Meier", "", "Alt", "Meier",
         "Notiz der Bank"},
        {"order keeps, booking's text to the memo", 11, {false, true, false, true, true}, "Alt", "Meier", "", "Alt",
         "Meier", "Neu\xD7" "Bank GmbH\xD7Notiz der Bank"},
        {"order replaced, old text to the memo", 11, {true, false, true, false, true}, "Alt", "Meier", "M", "Neu",
         "Bank GmbH", "M\xD7" "Alt\xD7Meier\xD7Notiz der Bank"},
        {"other replaced", 7, {false, true, false, true, false}, "Alt", "Meier", "", "Neu", "Bank GmbH",
         "Notiz der Bank"},
        {"other kept without memo", 7, {true, false, true, false, false}, "Alt", "Meier", "eigene", "Alt", "Meier",
         "eigene"},
        {"empty purpose and name are filled", 11, {false, false, false, false, false}, "", "", "", "Neu", "Bank GmbH",
         "Notiz der Bank"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* booking = Booking(9700, 7, 1000);
        booking->SetVerwendungszweck("Neu");
        booking->SetFremdkontoName("Bank GmbH");
        booking->fNotiz = "Notiz der Bank";
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, c.entryKind);
        fHeld.push_back(entry);
        entry->SetVerwendungszweck(c.entryPurpose);
        entry->SetFremdkontoName(c.entryName);
        entry->fNotiz = c.entryMemo;
        // The command is never initialised. MergeFields needs just the two entries and the five
        // options, so the rules are tested without lists, dialogs or writes.
        auto* command = new TMultiMergeCommand();
        command->fReplacePurposeOfOrders = c.options[0];
        command->fReplacePurposeOfOthers = c.options[1];
        command->fReplaceNameOfOrders = c.options[2];
        command->fReplaceNameOfOthers = c.options[3];
        command->fKeepReplacedInMemo = c.options[4];
        command->MergeFields(booking, entry, false);
        EXPECT_EQ(entry->fVerwendungszweck, c.expectPurpose);
        EXPECT_EQ(entry->GetFremdkontoName(), c.expectName);
        EXPECT_EQ(entry->fNotiz, c.expectMemo);
        command->Free();
    }
}

// The booking has an empty customer reference and a filled bank reference. The filled one replaces
// the old value for both kinds; the empty one clears the field of kind 7 but leaves an order's
// RECHNUNG-17 standing.
TEST_F(MergeTest, SepaFieldsComeFromTheBookingButNeverEmptyAnOrdersValue) {
    for (const int16_t kind : {int16_t{11}, int16_t{7}}) {
        SCOPED_TRACE(kind);
        TKontoeintrag* booking = Booking(9710, 7, 1000);
        booking->SetKundenReferenz("");
        booking->SetBankReferenz("BANKREF-2");
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        fHeld.push_back(entry);
        entry->SetKundenReferenz("RECHNUNG-17");
        entry->SetBankReferenz("BANKREF-1");
        auto* command = new TMultiMergeCommand();
        command->MergeFields(booking, entry, false);
        EXPECT_EQ(entry->GetBankReferenz(), "BANKREF-2");
        EXPECT_EQ(entry->GetKundenReferenz(), kind == 11 ? "RECHNUNG-17" : "");
        command->Free();
    }
}

TEST_F(MergeTest, TheMemoSeparatorIsTheLozenge) {
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 11);
    fHeld.push_back(entry);
    AppendToMemo(entry, "eins");
    // An empty text must add nothing, not even a separator; otherwise two separators would stand
    // between eins and zwei.
    AppendToMemo(entry, "");
    AppendToMemo(entry, "zwei");
    EXPECT_EQ(entry->fNotiz, "eins\xD7zwei");
}

// ---- the counter-party account in the form the entry needs

TEST_F(MergeTest, CounterpartyAccountsAreSplitOrBuiltAsStdnumDoes) {
    const std::string folder = zentavo_test_paths::NorvakDir();
    // The library is optional. When the folder is unknown or loading fails, the test still runs,
    // and the second case then expects the account unchanged instead of an IBAN.
    const bool library = !folder.empty() && zentavo::LoadNorvakLibrary(folder);
    struct Case {
        const char* bank;
        const char* account;
        int16_t entryKind; // 2 needs the national form, 9 the IBAN
    };
    // The first two rows are the same account in both directions. Characters 4 to 11 of the IBAN
    // are the bank code 37040044, and the rest, 0532013000, is the account number filled to ten
    // digits with a leading zero.
    const Case cases[] = {
        {"COBADEFFXXX", "DE89370400440532013000", 2},
        {"37040044", "532013000", 9},
        // No IBAN for an unknown bank: the account as it stands, never
        // an empty one.
        {"99999999", "1234567", 9},
    };
    std::string input;
    for (const Case& c : cases)
        input += std::string(c.bank) + " " + c.account + "\n";
    // The script ends without printing when stdnum is missing, and the empty result is what leads
    // to the skip below. It prints one line per case, but the third is merely counted: that case
    // is checked against a fixed text.
    const std::string expected = RunPythonScript(R"PY(
import sys
try:
    from stdnum import iban
    from stdnum.iso7064 import mod_97_10
except ImportError:
    sys.exit(3)
for line in sys.stdin.read().split('\n'):
    if not line:
        continue
    bank, account = line.split()
    if account.startswith('DE'):
        assert iban.is_valid(account)
        print(account[4:12], account[12:].lstrip('0'))
    else:
        bban = bank + account.zfill(10)
        made = 'DE' + mod_97_10.calc_check_digits(bban + 'DE') + bban
        print(made if iban.is_valid(made) else '-')
)PY",
                                                 input);
    if (expected.empty())
        GTEST_SKIP() << "python3-stdnum is not installed";
    std::istringstream lines(expected);
    std::vector<std::string> stdnum;
    for (std::string line; std::getline(lines, line);)
        stdnum.push_back(line);
    ASSERT_EQ(stdnum.size(), 3u);
    std::vector<std::string> got;
    for (const Case& c : cases) {
        TKontoeintrag* booking = Booking(9720, 7, 1000);
        booking->SetFremdBankcode(c.bank);
        booking->SetFremdKontonummer(c.account);
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, c.entryKind);
        fHeld.push_back(entry);
        // The entry starts with another bank code and account, so a field that CopyFremdkonto
        // failed to write would show up in the result.
        entry->SetFremdBankcode("12345678");
        entry->SetFremdKontonummer("DE00999");
        auto* command = new TMultiMergeCommand();
        command->CopyFremdkonto(booking, entry);
        command->Free();
        // Joined with one blank, the form in which the script prints bank code and account.
        got.push_back(entry->fFremdBankcode + " " + entry->fFremdKontonummer);
    }
    // The national account number may carry leading zeros.
    const size_t blank = got[0].find(' ');
    // Finds the first digit after the blank that is not 0. The script strips leading zeros, so
    // 37040044 0532013000 and 37040044 532013000 must count as equal, while zeros in the bank code
    // still matter.
    const size_t digits = got[0].find_first_not_of('0', blank + 1);
    EXPECT_EQ(got[0].substr(0, blank + 1) + got[0].substr(digits), stdnum[0]) << got[0];
    // For an IBAN the script prints the account alone, so the bank code before the blank is cut
    // off here.
    if (library)
        EXPECT_EQ(got[1].substr(got[1].find(' ') + 1), stdnum[1]);
    else
        EXPECT_EQ(got[1], "37040044 532013000") << "without the library the account stays national";
    // Expected with and without the library: the bank is unknown either way, and the account
    // passes through unchanged.
    EXPECT_EQ(got[2], "99999999 1234567");
    if (library)
        zentavo::UnloadNorvakLibrary();
}

// ---- undo and redo

TEST_F(MergeTest, UndoGivesBackEveryRecordAndRedoTheMergedOnes) {
    if (!HasPythonSqlite())
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    TKontoeintrag* stored = Booking(9401, 7, 10000, "Miete");
    // One booking is already stored before the merge and the other is not. The undo therefore has
    // to bring back an existing record as well as take away whatever the merge wrote for the new
    // one.
    stored->Save(nullptr, 0);
    TKontoeintrag* partial = Booking(9402, 7, 2000, "Anzahlung");
    TKontoeintrag* entry = Order(11, 9000, "Miete April");
    TKontoeintrag* other = Order(11, 5000, "Strom");
    // Taken after the last Save of the preparation, so any difference found later comes from the
    // command.
    const std::string before = Records();
    TMultiMergeCommand* command = Make({stored, partial}, {entry, other});
    const int32_t rows = fDownloads->GetSize();
    // The totals differ: several items; the entries' 140,00 exceed the
    // bookings' 120,00, and the user books as they come.
    fUser.answers = {1};
    command->DoIt();
    ASSERT_EQ(fUser.shown.size(), 1u);
    EXPECT_EQ(fUser.shown[0].first, 3220);
    EXPECT_NE(fUser.shown[0].second[0].find("120,00"), std::string::npos) << fUser.shown[0].second[0];
    EXPECT_NE(fUser.shown[0].second[1].find("140,00"), std::string::npos) << fUser.shown[0].second[1];
    EXPECT_NE(fUser.shown[0].second[2].find("20,00"), std::string::npos) << fUser.shown[0].second[2];
    // 20,00 of the entries' 140,00 is 14,29 %; the base is the entries' side here as well.
    EXPECT_EQ(fUser.shown[0].second[3], "14,29 %");
    const std::string after = Records();
    EXPECT_NE(after, before);
    command->UndoIt();
    EXPECT_EQ(Difference(Records(), before), "") << "after undo every record is as before";
    EXPECT_EQ(fDownloads->GetSize(), rows);
    // The records alone would not show an object left in its merged state, so amount and purpose
    // are also checked in memory.
    EXPECT_EQ(Signed(entry), 9000);
    EXPECT_EQ(entry->fVerwendungszweck, "Miete April");
    // Queued again so that the redo would meet the same choice if it asked. With another choice
    // the records could not equal those of the first run.
    fUser.answers = {1};
    command->RedoIt();
    EXPECT_EQ(Difference(Records(), after), "") << "redo writes the same records again";
    command->Commit();
    command->Free();
}

// ---- automatic pairs

TEST_F(MergeTest, AutomaticPairsStayTogetherWhateverTheirOrders) {
    // Booking k belongs to entry k; sorted apart, the earlier booking would
    // meet the other entry.
    TKontoeintrag* late = Booking(9502, 7, 3000, "Spaet");
    late->fGebuchtDatum = MakeDMYLong(2024, 4, 5);
    TKontoeintrag* early = Booking(9501, 7, 7000, "Frueh");
    TKontoeintrag* forLate = Order(11, 3000, "fuer spaet");
    forLate->fBuchungsdatum = MakeDMYLong(2024, 3, 1);
    TKontoeintrag* forEarly = Order(11, 7000, "fuer frueh");
    forEarly->fBuchungsdatum = MakeDMYLong(2024, 4, 20);
    // Order saved both entries before their dates were changed; saving again brings the stored
    // records in line with the objects.
    forLate->Save(nullptr, 0);
    forEarly->Save(nullptr, 0);
    TMultiMergeCommand* command = Make({late, early}, {forLate, forEarly}, true);
    command->DoIt();
    EXPECT_TRUE(fUser.shown.empty());
    EXPECT_EQ(Signed(forLate), 3000);
    EXPECT_EQ(Signed(forEarly), 7000);
    // The amounts alone could come out right in other ways. The booking date copied into each
    // entry tells which booking it really received.
    EXPECT_EQ(forLate->fGebuchtDatum, MakeDMYLong(2024, 4, 5));
    EXPECT_EQ(forEarly->fGebuchtDatum, kTag);
    for (TKontoeintrag* entry : {late, early})
        EXPECT_TRUE(entry->IsNew()) << "each booking merged whole, no partial booking";
    EXPECT_EQ(fDownloads->GetSize(), 0);
    command->Commit();
    command->Free();
}

// ---- a store failing at every write in turn

TEST_F(MergeTest, AFailingWriteLeavesDatabaseAndDownloadsAsBefore) {
    if (!HasPythonSqlite())
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    // 10000 + 2500 equals 6000 + 4000 + 2500, so no dialog interrupts the runs and no answers need
    // to be queued. The mix covers a booking divided over two entries, a new booking and one
    // already stored.
    TKontoeintrag* booking = Booking(9601, 7, 10000, "Sammelzahlung");
    TKontoeintrag* stored = Booking(9602, 7, 2500, "Nachzahlung");
    stored->Save(nullptr, 0);
    TKontoeintrag* a = Order(11, 6000, "A");
    TKontoeintrag* b = Order(11, 4000, "B");
    TKontoeintrag* c = Order(11, 2500, "C");
    const std::string before = Records();
    // Count the writes of a run that succeeds, then undo it.
    int32_t writes = 0;
    {
        // The probe's lambda captures nothing, so it reaches the local count through a static
        // pointer. It keeps the number of the latest write reported, not a sum of its own.
        static int32_t* counter = nullptr;
        counter = &writes;
        SetMergeSchreibPruefung([](int32_t n) { *counter = n; });
        TMultiMergeCommand* command = Make({booking, stored}, {a, b, c});
        command->DoIt();
        command->UndoIt();
        command->Free();
        SetMergeSchreibPruefung(nullptr);
    }
    // Without this the loop below could run zero times and the test would pass without having
    // failed a single write.
    ASSERT_GT(writes, 2);
    // The loop reuses the same entries, so it may start only if the undo has really restored the
    // records.
    ASSERT_EQ(Difference(Records(), before), "");
    for (int32_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE(k);
        // Static for the same reason as the counter: the lambda has no captures and must still see
        // which write is to fail.
        static int32_t failAt = 0;
        failAt = k;
        SetMergeSchreibPruefung([](int32_t n) {
            if (n == failAt)
                Failure(-1, 0);
        });
        TMultiMergeCommand* command = Make({booking, stored}, {a, b, c});
        try {
            // No UndoIt follows in this loop, so DoIt itself has to take back the writes before
            // number k. Each round also starts from the state the previous one left, so leftovers
            // would show in the next round too.
            command->DoIt();
            ADD_FAILURE() << "the merge went through";
        } catch (...) {
            // The error is the one the probe raised; a failure while taking back the writes must
            // not replace it.
            EXPECT_EQ(CaughtFailure(std::current_exception()).error, -1);
        }
        // Switched off before the command is freed and the state is read, so the probe cannot fail
        // anything outside DoIt.
        SetMergeSchreibPruefung(nullptr);
        command->Free();
        EXPECT_EQ(Difference(Records(), before), "");
        EXPECT_EQ(fDownloads->GetSize(), 2);
        EXPECT_EQ(Signed(a), 6000);
        EXPECT_EQ(Signed(booking), 10000);
        // The two flags differ as they did at the start: this booking was never stored, the other
        // was. A rollback that restored just the file would leave the flag wrong here.
        EXPECT_TRUE(booking->IsNew());
        EXPECT_FALSE(stored->IsNew());
    }
}

// ---- links, the collector's single orders and the split lines

// The entry of the id as the database holds it now, one use; nil when it is
// gone.
TKontoeintrag* Stored(int32_t id) { return GetKontoeintragByID(kKontobuchEintragType, id); }

TEST_F(MergeTest, ADividedBookingsEntriesAreLinkedToItsSplitEntry) {
    TKontoeintrag* booking = Booking(9701, 7, 10000, "Rechnungen 17 und 18");
    TKontoeintrag* first = Order(11, 6000, "Rechnung 17");
    TKontoeintrag* second = Order(11, 4000, "Rechnung 18");
    TMultiMergeCommand* command = Make({booking}, {first, second});
    command->DoIt();
    // The chain runs from the first entry to the split entry and from there to booking 9701. The
    // second entry is outside it, since it takes the remaining 4000 by an ordinary whole merge.
    const int32_t splitID = first->GetLinkedEntryID();
    ASSERT_NE(splitID, 0) << "the entry paid from the larger booking is linked";
    EXPECT_EQ(first->GetLinkShare(), kGanzerAnteil);
    EXPECT_EQ(second->GetLinkedEntryID(), 0) << "the rest merged whole links nothing";
    TKontoeintrag* split = Stored(splitID);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->fVerwendungszweck, "Split: Rechnungen 17 und 18");
    EXPECT_EQ(split->GetLinkedEntryID(), 9701) << "the split entry refers to the booking";
    ReleaseEntity(split);
    TKontoeintrag* again = Stored(first->GetID());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetLinkedEntryID(), splitID) << "the link is stored";
    ReleaseEntity(again);
    command->UndoIt();
    EXPECT_EQ(first->GetLinkedEntryID(), 0);
    // Asked of the database through IsStored, because the split entry was loaded above and the
    // register might still return it.
    EXPECT_FALSE(IsStored(splitID)) << "the split entry the merge made is gone";
    command->Free();
}

// A booking linked to a pending entry and larger than the entry it pays: the
// pending entry holds the rest, and alert 3230 offers it the booking's
// amount.
TEST_F(MergeTest, ThePendingEntryALinkedBookingRefersToMayTakeItsAmount) {
    if (!HasPythonSqlite())
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    struct Case {
        int16_t answer;
        int64_t pendingAfter;
    };
    // After 6000 of the 10000 are used, 4000 remain. Answer 1 lowers the pending entry from 7000
    // to those 4000; answer 2 leaves it at 7000.
    for (const Case c : {Case{1, 4000}, Case{2, 7000}}) {
        SCOPED_TRACE(c.answer);
        fUser.shown.clear();
        TKontoeintrag* pending = Order(11, 7000, "Vorgemerkt");
        TKontoeintrag* booking = Booking(9710 + c.answer, 7, 10000, "Gutschrift");
        // The pending entry is in neither list given to the command and is reached solely through
        // this link. The undo must still restore it, which the comparison of records checks.
        booking->SetLink(pending->GetID(), kGanzerAnteil);
        TKontoeintrag* entry = Order(11, 6000, "Rechnung");
        const std::string before = Records();
        TMultiMergeCommand* command = Make({booking}, {entry});
        // Divide the booking; then the answer to 3230.
        fUser.answers = {3, c.answer};
        command->DoIt();
        EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3217, 3230}));
        EXPECT_EQ(Signed(pending), c.pendingAfter);
        EXPECT_EQ(entry->GetLinkedEntryID(), pending->GetID()) << "the rest's entry is the one linked";
        EXPECT_EQ(Signed(entry), 6000);
        command->UndoIt();
        EXPECT_EQ(Difference(Records(), before), "") << "the pending entry is back as it was";
        EXPECT_EQ(Signed(pending), 7000);
        command->Free();
    }
}

TEST_F(MergeTest, TheCollectorsSingleOrdersAreBookedOneByOneAndTheEmptyCollectorGoes) {
    if (!HasPythonSqlite())
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    TKontoeintrag* collector = Order(16, 0, "Sammler");
    TKontoeintrag* first = Member(collector, 6000, "Einzug 1");
    TKontoeintrag* second = Member(collector, 4000, "Einzug 2");
    ASSERT_EQ(collector->GetSammlerMitgliederAnzahl(), 2);
    TKontoeintrag* a = Booking(9721, 7, 6000, "Einzug 1");
    TKontoeintrag* b = Booking(9722, 7, 4000, "Einzug 2");
    const std::string before = Records();
    const int32_t collectorID = collector->GetID();
    // The command is given the collector directly and not through ListOf, so the extra use is
    // added by hand; the test still reads the collector after the undo.
    collector->Retain();
    auto* command = new TMultiMergeCommand();
    // Here the collector is a separate argument and its members are the entries to pay, so each is
    // booked on its own and leaves the collector. In the next test the collector itself is the
    // entry and keeps its members.
    command->InitMultiMergeCommand(3230, ListOf({a, b}), false, nullptr, nullptr, fDownloads, collector,
                                   ListOf({first, second}));
    command->DoIt();
    EXPECT_TRUE(fUser.shown.empty());
    for (TKontoeintrag* member : {first, second}) {
        EXPECT_TRUE(IsStored(member->GetID())) << "a booked single order stays in the book";
        TKontoeintrag* stored = Stored(member->GetID());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetSammlerID(), 0) << "and has left its collector";
        EXPECT_EQ(stored->fValutaDatum, kTag);
        ReleaseEntity(stored);
    }
    EXPECT_FALSE(IsStored(collectorID)) << "the collector without single orders is deleted";
    command->UndoIt();
    EXPECT_EQ(Difference(Records(), before), "");
    // The undo must restore the count in the collector object as well, not just the deleted record
    // and the members' references to it.
    EXPECT_EQ(collector->GetSammlerMitgliederAnzahl(), 2);
    command->Free();
}

TEST_F(MergeTest, ACollectorMergedWholeGivesItsPartsTheBanksDates) {
    TKontoeintrag* collector = Order(16, 0, "Sammler");
    TKontoeintrag* first = Member(collector, 6000, "Einzug 1");
    TKontoeintrag* second = Member(collector, 4000, "Einzug 2");
    ASSERT_EQ(Signed(collector), 10000) << "the single orders make the collector's amount";
    TKontoeintrag* booking = Booking(9731, 7, 10000, "Sammeleinzug");
    TMultiMergeCommand* command = Make({booking}, {collector});
    // The booking's 10000 equal the sum of both members, so the collector is paid as one entry.
    // Its members are not in the list, yet they must receive the dates and the bank text too.
    command->DoIt();
    for (TKontoeintrag* member : {first, second}) {
        TKontoeintrag* stored = Stored(member->GetID());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetSammlerID(), collector->GetID()) << "the parts stay with their collector";
        EXPECT_EQ(stored->fValutaDatum, kTag);
        EXPECT_EQ(stored->fGebuchtDatum, kTag);
        EXPECT_EQ(stored->fBankText, "GUTSCHRIFT");
        ReleaseEntity(stored);
    }
    command->UndoIt();
    for (TKontoeintrag* member : {first, second}) {
        TKontoeintrag* stored = Stored(member->GetID());
        ASSERT_NE(stored, nullptr);
        // Member never sets a value date, so 0 is the state before the merge. Checking single
        // fields of the stored entries lets this test run without Python.
        EXPECT_EQ(stored->fValutaDatum, 0) << "the undo gives the parts back as they were";
        EXPECT_EQ(stored->fBankText, "");
        ReleaseEntity(stored);
    }
    command->Free();
}

// Category rules that replace an entry's split lines by one of category 22.
struct RegelnErsetzenLinien : KategorieRegelAnwender {
    void ApplyTo(TKontoeintrag* entry) override {
        // A split line refers to its entry by id, so entries that are not stored yet are passed
        // over.
        if (entry->IsNew())
            return;
        // The old lines go first, so an entry ends with one line of category 22 however often the
        // rules are applied, including on a redo.
        entry->LoescheKategorieSplits();
        auto* line = new TKontoeintragKategorie();
        line->IKontoeintragKategorie(0, entry->GetID(), nullptr);
        line->PrepareNew();
        line->fKategorieID = 22;
        // The single line covers the entry's whole signed amount as it stands after the merge.
        line->SetBetrag(kWaehrungEUR, entry->GetBetragSigned(kWaehrungEUR));
        line->Save(nullptr, 0);
        ReleaseEntity(line);
    }
    void ApplyToEntries(const std::vector<TKontoeintrag*>& entries, bool) override {
        for (TKontoeintrag* entry : entries)
            ApplyTo(entry);
    }
};

TEST_F(MergeTest, UndoGivesTheMergedEntryItsSplitLinesBack) {
    if (!HasPythonSqlite())
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    // The maker is global and must be set before the command runs. The last line of the test
    // removes it, so that later tests do not get these rules.
    SetKategorieRegelAnwenderMacher(
        [](int16_t) -> std::unique_ptr<KategorieRegelAnwender> { return std::make_unique<RegelnErsetzenLinien>(); });
    TKontoeintrag* entry = Order(11, 9000, "Miete April");
    auto* line = new TKontoeintragKategorie();
    line->IKontoeintragKategorie(0, entry->GetID(), nullptr);
    line->PrepareNew();
    // This 11 is a category id and has nothing to do with entry kind 11 above. The merge should
    // replace it by 22, and the undo should bring it back.
    line->fKategorieID = 11;
    line->SetBetrag(kWaehrungEUR, 9000);
    line->Save(nullptr, 0);
    ReleaseEntity(line);
    TKontoeintrag* booking = Booking(9741, 7, 9000, "Miete");
    const std::string before = Records();
    TMultiMergeCommand* command = Make({booking}, {entry});
    command->DoIt();
    EXPECT_TRUE(entry->HasKategorieID(22));
    EXPECT_FALSE(entry->HasKategorieID(11));
    command->UndoIt();
    EXPECT_EQ(Difference(Records(), before), "") << "the split lines are those before the merge";
    // The records were compared in the file; these two checks ask the entry object, which must not
    // go on showing the lines of the undone merge.
    EXPECT_TRUE(entry->HasKategorieID(11));
    EXPECT_FALSE(entry->HasKategorieID(22));
    command->RedoIt();
    // The redo has to apply the rules again, since the undo removed the line they had made.
    EXPECT_TRUE(entry->HasKategorieID(22));
    command->Commit();
    command->Free();
    SetKategorieRegelAnwenderMacher(nullptr);
}

} // namespace multimergetest
