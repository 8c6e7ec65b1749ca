// Storage of entries with their collective and counter entries, order
// execution, schedules and due executions of repeating orders, against a
// database of the application's schema. A receiver that refuses the k-th
// write's broadcast (the write has happened then) fails each operation at
// every write in turn: the stored records and the entries in memory must
// come back as they were, and no change broadcast may go out.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string_view>

#include "EntryTestSupport.h"
#include "UEigenkonto.h"
#include "UEintragDienste.h"
#include "UFremdkonto.h"
#include "UKontoMessenger.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "USystemGlue.h"
#include "UPreferences.h"
#include "UTurnus.h"

using namespace entrytest;

namespace {

// Spells an event code as its four characters, highest byte first: 0x454B4348 gives "EKCH". The
// expected broadcasts are written in this form.
std::string Code(uint32_t event)
{
    return {char(event >> 24), char(event >> 16), char(event >> 8), char(event)};
}

// Counts the store writes by their broadcasts, fails the k-th, and logs
// the change broadcasts of the entries.
class TWriteFailingMessenger : public TEntityMessenger {
    MA_DECLARE_CLASS(TWriteFailingMessenger)
public:
    // The write broadcasts are only counted and never logged, so fChanges holds nothing but
    // balance changes. Events of other kinds are ignored.
    void EntityChanged(uint32_t event, TEntity*, uint32_t, int32_t id) override
    {
        if (event == kEntityInserted || event == kEntityUpdated || event == kEntityDeleted) {
            // The count goes up before the comparison, so writes are numbered from 1 and fFailAt 0
            // never fails one. Failure throws out of the broadcast into the operation that has
            // just written.
            if (++fWrites == fFailAt)
                Failure(-4711, 0);
            return;
        }
        // Logged as code and id, such as "KBCH 12", in the order of arrival.
        if (event == kEntryBalanceChanged || event == kOwnBalanceChanged || event == kAllOwnBalancesChanged)
            fChanges.push_back(Code(event) + " " + std::to_string(id));
    }
    // Counts from the last reset. A test sets it to 0 together with fFailAt, or the k-th write
    // would be counted from an earlier operation.
    int fWrites = 0;
    int fFailAt = 0;
    std::vector<std::string> fChanges;
};
ENTITY_TEST_CLASS(TWriteFailingMessenger, TEntityMessenger)

std::vector<int16_t> gAlerts;
// Runs parallel to gAlerts: the same index belongs to the same alert.
std::vector<std::string> gAlertTexts;
// The answer given to every alert. For the question about counter entries 1 deletes them and 2
// keeps them. SetUp puts it back to 1.
int16_t gAnswer = 1;

// Stands in for the dialog, so an operation that asks gets its answer at once and the test can see
// what was asked.
int16_t RecordAlert(int16_t alertId, const std::string& p0)
{
    gAlerts.push_back(alertId);
    gAlertTexts.push_back(p0);
    return gAnswer;
}

// Callback of AllEntries. The bytes are copied, because the walk is given one buffer for all
// records. Returning true asks for the next record.
bool CollectRecord(void* record, int16_t, void* context)
{
    auto* all = static_cast<std::map<int32_t, Image>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(record);
    (*all)[Int32At(bytes, 2)] = Image(bytes, bytes + kKontoeintragRecordLength);
    return true;
}

// Every entry record of the order and account-book files.
std::map<int32_t, Image> AllEntries(int16_t fileNo)
{
    // Reads the store itself and not the entries in memory, so it shows what was really written.
    // Keyed by id, two results can be compared as a whole whatever the order of the records.
    std::map<int32_t, Image> all;
    Image buffer(kKontoeintragRecordLength);
    gCurrentDatabase->EachRecord(fileNo, TKeySpec{1, 4, kKontoeintragRecordLength, true}, 0, buffer.data(), true,
                                 &CollectRecord, &all);
    return all;
}

// What the stored members of the collective add up to in the currency
// whose amount lies at the offset (516 DM, 1090 euro): transfers and debits
// count negative, each amount rounded.
double StoredMemberSum(const std::map<int32_t, Image>& stored, int32_t collectiveID, int offset)
{
    // The members are found by the collective's id at offset 20, and the kind at offset 6 gives
    // the sign. Every amount is rounded before it is added: two amounts of 10.4 make 10 + 10 = 20,
    // while the rounded sum would be 21.
    double sum = 0;
    for (const auto& [id, image] : stored)
        if (Int32At(image.data(), 20) == collectiveID) {
            const int16_t kind = Int16At(image.data(), 6);
            sum += (kind == 2 || kind == 9 ? -1 : 1) * RoundDouble(DoubleAt(image.data(), offset));
        }
    return sum;
}

// Every test starts with two stored own accounts, a recording messenger and a set day. Entities
// put into fHeld are released by the fixture, so a test that stops early still gives them back.
class EntryStorageTest : public EntryDatabaseTest {
public:
    void SetUp() override
    {
        EntryDatabaseTest::SetUp();
        // Without a database the base class skips the test. Nothing below may run then, as it all
        // writes to the store.
        if (IsSkipped())
            return;
        // 15 March 2024 is a Friday. The booking dates expected below, with their step over the
        // weekend, depend on it.
        SetTodayForTesting([] { return MakeDMYLong(2024, 3, 15); });
        gAlerts.clear();
        gAlertTexts.clear();
        gAnswer = 1;
        SetEintragAlertProc(&RecordAlert);
        fMessenger = new TWriteFailingMessenger();
        fMessenger->InitEntityMessenger();
        // Registered before the accounts are made, so their writes are counted too. Tests that
        // count writes therefore reset fWrites first.
        gEntityMessenger->RegisterReceiver(fMessenger, true);
        fA = MakeAccount("Giro A", "10000000", "1111", 1);
        fB = MakeAccount("Spar B", "20000000", "2222", 2);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no messenger.
        if (fMessenger) {
            // Taken out before it is freed, since releasing the held entities or closing the
            // database could otherwise reach a freed receiver.
            gEntityMessenger->RegisterReceiver(fMessenger, false);
            fMessenger->Free();
        }
        // The entities go before the base class takes the database away.
        for (TEntity* e : fHeld)
            ReleaseEntity(e);
        SetEintragAlertProc(nullptr);
        // Ends a run of questions that a test stopped by a failed assertion may have left open, so
        // the next test is asked again.
        EndFrageGegenbuchung();
        EntryDatabaseTest::TearDown();
    }

    // Creates and stores an own account. It is saved at once because orders and counter entries
    // refer to it by id.
    TEigenkonto* MakeAccount(const std::string& name, const std::string& bank, const std::string& number,
                             int16_t leadDays)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung(name);
        account->fBankKennung = bank;
        account->fKontonummer = number;
        // The same number of lead days goes into all elements, so the expected dates do not depend
        // on which element is picked.
        account->fTageB.fill(leadDays);
        account->Save(nullptr, 0);
        fHeld.push_back(account);
        return account;
    }

    // Makes an order of account A in memory only, so the caller can still change fields before
    // Save. The fixture owns the reference. Without a target account the order has no own account
    // as receiver.
    TKontoeintrag* Order(int16_t kind, double euroCents, TEigenkonto* to = nullptr)
    {
        TKontoeintrag* e = NewKontoeintrag(kKontoeintragType, 0, kind);
        e->PrepareNew();
        e->SetEigenkontoEntity(fA);
        e->fBetragEUR = euroCents;
        // The DM amount is derived at 1.95583 and rounded: 5000 cents give 9779.
        e->fBetragDM = RoundDouble(euroCents * 1.95583);
        e->fBuchungsdatum = MakeDMYLong(2024, 3, 15);
        e->fVerwendungszweck = "Miete";
        if (to) {
            e->SetFremdkontoID(to->GetID(), true);
            // Marks the receiver as one of the user's own accounts, which is the condition for a
            // counter entry in that account.
            e->fFremdIstEigenkonto = true;
        }
        fHeld.push_back(e);
        return e;
    }

    // An order to the account stored, and its counter entry (held).
    TKontoeintrag* StoredCounterEntry(int16_t kind, double euroCents, TKontoeintrag*& order)
    {
        // The order comes back through the reference parameter and the counter entry as the
        // result, which may be null. Both are owned by the fixture.
        order = Order(kind, euroCents, fB);
        order->Save(nullptr, 0);
        TKontoeintrag* counter = order->GetGegenbuchung();
        if (counter)
            fHeld.push_back(counter);
        return counter;
    }

    TWriteFailingMessenger* fMessenger = nullptr;
    TEigenkonto* fA = nullptr;
    TEigenkonto* fB = nullptr;
    std::vector<TEntity*> fHeld;
};

} // namespace

// ---- schedules

TEST(Schedules, TheExamplesOfTheCodes)
{
    // Only the last row needs the day: a start of 0 stands for today, so code 5 counts from 7 June
    // 2023 and gives 5 July.
    SetTodayForTesting([] { return MakeDMYLong(2023, 6, 7); });
    // Code 40 steps by weeks, so n = 2 adds 14 days. Code 51 steps by two months to the 2nd, from
    // 10 January to 2 March. Codes for a day the target month lacks stop at its last day, also
    // backwards: 31 March less one month is 28 February.
    struct Case {
        int16_t n, code;
        DMYLong start, expected;
    } cases[] = {
        {1, 31, MakeDMYLong(2023, 1, 31), MakeDMYLong(2023, 2, 28)},
        {1, 31, MakeDMYLong(2024, 1, 31), MakeDMYLong(2024, 2, 29)},
        {1, 32, MakeDMYLong(2023, 1, 15), MakeDMYLong(2023, 2, 28)},
        {1, 15, MakeDMYLong(2023, 1, 31), MakeDMYLong(2023, 2, 15)},
        {2, 40, MakeDMYLong(2023, 3, 1), MakeDMYLong(2023, 3, 15)},
        {1, 92, MakeDMYLong(2012, 2, 29), MakeDMYLong(2013, 2, 28)},
        {1, 0, MakeDMYLong(2023, 3, 31), MakeDMYLong(2023, 4, 30)},
        {1, 51, MakeDMYLong(2023, 1, 10), MakeDMYLong(2023, 3, 2)},
        {-1, 31, MakeDMYLong(2023, 3, 31), MakeDMYLong(2023, 2, 28)},
        {1, 5, 0, MakeDMYLong(2023, 7, 5)},
    };
    for (const Case& c : cases) {
        DMYLong out = 0;
        AddTurnusToDate(c.n, c.code, out, c.start);
        EXPECT_EQ(out, c.expected) << "n " << c.n << " code " << c.code << " start " << DateToString(c.start);
    }
    // There is no fixture here to take the set day away again, so it is done by hand for the tests
    // that follow.
    SetTodayForTesting({});
}

// Every code and n from -24 to 24 on random dates, against the Gregorian
// arithmetic of python3-dateutil with the same day rule.
TEST(Schedules, EveryCodeAgainstDateutil)
{
    if (std::system("/usr/bin/python3 -c 'import dateutil' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dateutil is not installed";
    // The constant seed gives the same dates in every run, so a reported case can be found again.
    std::mt19937 random(20240315);
    std::ostringstream input;
    std::vector<DMYLong> ours;
    // 196 codes with 49 steps each make 9604 cases. The range goes beyond the defined codes on
    // both sides, where the rule is one month with the day kept.
    for (int16_t code = -1; code <= 194; ++code)
        for (int16_t n = -24; n <= 24; ++n) {
            const int year = 1990 + int(random() % 60);
            const int month = 1 + int(random() % 12);
            // A base day from 1 to 28 gets 3 added in about a quarter of the cases. That brings in
            // the 29th to 31st, where the month-end rule matters. The day is cut to the month's
            // length below.
            const int day = 1 + int(random() % 28) + (random() % 4 == 0 ? 3 : 0);
            const int last = month == 2 ? ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28)
                             : (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
            const DMYLong start = MakeDMYLong(year, month, std::min(day, last));
            DMYLong out = 0;
            AddTurnusToDate(n, code, out, start);
            ours.push_back(out);
            // One line per case in the same order as ours, so the i-th answer of the script
            // belongs to the i-th result.
            input << code << ' ' << n << ' ' << year << ' ' << month << ' ' << std::min(day, last) << '\n';
        }
    // period gives days, months and target day: code 105 is (0, 3, 6), and day 0 keeps the start's
    // day. Months are added to the first of the month and the day is cut afterwards, so 31 January
    // plus one month is 28 or 29 February. The result is packed as year, month and day like a
    // DMYLong.
    const std::string script = R"PY(
import sys, calendar, datetime
from dateutil.relativedelta import relativedelta
def period(code):
    if 1 <= code <= 31: return 0, 1, code
    if 50 <= code <= 80: return 0, 2, code - 49
    if 100 <= code <= 130: return 0, 3, code - 99
    if 131 <= code <= 161: return 0, 6, code - 130
    if 162 <= code <= 192: return 0, 12, code - 161
    return {32: (0, 1, 31), 40: (7, 0, 0), 41: (14, 0, 0), 81: (0, 2, 31), 90: (0, 3, 31),
            91: (0, 6, 31), 92: (0, 12, 31)}.get(code, (0, 1, 0))
for line in sys.stdin:
    code, n, y, m, d = map(int, line.split())
    days, months, day = period(code)
    if day == 0: day = d
    if days:
        r = datetime.date(y, m, d) + datetime.timedelta(days=days * n)
    else:
        first = datetime.date(y, m, 1) + relativedelta(months=months * n)
        r = first.replace(day=min(day, calendar.monthrange(first.year, first.month)[1]))
    print(r.year * 65536 + r.month * 256 + r.day)
)PY";
    const std::string folder = ::testing::TempDir();
    const std::string scriptPath = folder + "/turnus_check.py";
    const std::string inputPath = folder + "/turnus_cases.txt";
    std::FILE* f = std::fopen(scriptPath.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    f = std::fopen(inputPath.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(input.str().c_str(), f);
    std::fclose(f);
    // A pipe from popen goes one way only. The cases therefore come from a file and just the
    // answers are read through the pipe.
    std::FILE* pipe = ::popen(("/usr/bin/python3 " + scriptPath + " < " + inputPath).c_str(), "r");
    ASSERT_TRUE(pipe);
    std::vector<DMYLong> theirs;
    long value = 0;
    // Ends at the first thing that is no number or at the end of the output. A script that broke
    // off shows in its exit code or in the number of answers, which are both checked before the
    // comparison.
    while (std::fscanf(pipe, "%ld", &value) == 1)
        theirs.push_back(static_cast<DMYLong>(value));
    ASSERT_EQ(::pclose(pipe), 0);
    // Must hold before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(theirs.size(), ours.size());
    std::istringstream cases(input.str());
    std::string line;
    for (size_t i = 0; i < ours.size() && std::getline(cases, line); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << "code n y m d: " << line;
}

TEST(Schedules, PeriodsOfMonthsKeepTheDayOrTheMonthsLast)
{
    // The arguments are days, months, years and the date. In the second case one month and one
    // year back from 31 March 2024 lead to February 2023, which ends on the 28th.
    EXPECT_EQ(AddPeriodToDate(0, 1, 0, MakeDMYLong(2023, 1, 31)), MakeDMYLong(2023, 2, 28));
    EXPECT_EQ(AddPeriodToDate(0, -1, -1, MakeDMYLong(2024, 3, 31)), MakeDMYLong(2023, 2, 28));
    EXPECT_EQ(AddPeriodToDate(3, 0, 0, MakeDMYLong(2023, 12, 30)), MakeDMYLong(2024, 1, 2));
    // 0 is no date and stays 0 instead of turning into a date five months on.
    EXPECT_EQ(AddPeriodToDate(0, 5, 0, 0), 0);
}

// ---- storage broadcasts

TEST_F(EntryStorageTest, BroadcastsComeInTheirOrderAfterTheWrites)
{
    // An entry made directly in the account book, so its amount counts towards the account's
    // balance at once.
    TKontoeintrag* booking = NewKontoeintrag(kKontobuchEintragType, 0, kArtBelastung);
    fHeld.push_back(booking);
    booking->PrepareNew();
    booking->SetEigenkontoEntity(fA);
    booking->fKontobuchDatum = MakeDMYLong(2024, 3, 15);
    booking->fBetragEUR = 1000;
    booking->Save(nullptr, 0);
    const std::string a = std::to_string(fA->GetID());
    const std::string id = std::to_string(booking->GetID());
    // On a new booking the account's change comes first and the entry's second. The later changes
    // expect the opposite order.
    EXPECT_EQ(fMessenger->fChanges, (std::vector<std::string>{"EKCH " + a, "KBCH " + id}));

    // The rows change the same booking one after another, so each starts from the state the one
    // before has stored.
    struct Case {
        const char* what;
        void (*change)(TKontoeintrag*);
        bool withImage;
        std::vector<std::string> expected;
    } cases[] = {
        {"purpose only", [](TKontoeintrag* e) { e->fVerwendungszweck = "anders"; }, true, {}},
        {"amount", [](TKontoeintrag* e) { e->fBetragEUR += 5; }, true, {"KBCH " + id, "EKCH " + a}},
        {"sign of the kind", [](TKontoeintrag* e) { e->fEintragsart = kArtGutschrift; }, true,
         {"KBCH " + id, "EKCH " + a}},
        {"without image", [](TKontoeintrag* e) { e->fBetragEUR += 5; }, false, {"KBCH " + id, "EKCA " + id}},
    };
    // With an image Save can tell whether the balance is touched: a new purpose sends nothing,
    // while a new kind turns the sign of the same amount and does. Without an image nothing can be
    // compared, so the wider EKCA goes out, here with the entry's id.
    for (const Case& c : cases) {
        fMessenger->fChanges.clear();
        // Has to be taken before the change, as it is the old state Save compares with.
        Image before = WriteImage(booking, kKontoeintragRecordLength);
        c.change(booking);
        booking->Save(c.withImage ? before.data() : nullptr, 0);
        EXPECT_EQ(fMessenger->fChanges, c.expected) << c.what;
    }
}

// ---- counter entries

TEST_F(EntryStorageTest, ATransferBetweenOwnAccountsKeepsACreditInTheOther)
{
    TKontoeintrag* transfer = nullptr;
    // Saving the transfer creates the credit, so the store now holds an order of account A and an
    // account-book entry of account B.
    TKontoeintrag* credit = StoredCounterEntry(kArtUeberweisung, 5000, transfer);
    ASSERT_TRUE(credit);
    EXPECT_EQ(credit->fEintragsart, kArtGutschrift);
    EXPECT_EQ(credit->GetTypeCode(), kKontobuchEintragType);
    EXPECT_EQ(credit->fEigenkontoID, fB->GetID());
    // The credit points back to the transfer. The link is kept in both entries.
    EXPECT_EQ(credit->fGegenbuchungID, transfer->GetID());
    EXPECT_TRUE(credit->fIstGegenbuchung);
    EXPECT_EQ(credit->fBetragEUR, 5000);
    EXPECT_EQ(credit->fKontobuchDatum, transfer->fBuchungsdatum);
    EXPECT_EQ(AllEntries(kKontobuchEintragFile).count(credit->GetID()), 1u);

    Image before = WriteImage(transfer, kKontoeintragRecordLength);
    transfer->fBetragEUR = 7000;
    transfer->Save(before.data(), 0);
    // The credit is found under its old id: the change updates the record and does not replace it
    // by a new one.
    EXPECT_EQ(Int32At(AllEntries(kKontobuchEintragFile).at(credit->GetID()).data(), 2), credit->GetID());
    EXPECT_EQ(DoubleAt(AllEntries(kKontobuchEintragFile).at(credit->GetID()).data(), 1090), 7000);

    // A stranger's account: the receiving own account is gone, so is the credit.
    before = WriteImage(transfer, kKontoeintragRecordLength);
    // The flag, the account id and the account data all have to change for the receiver to be a
    // stranger.
    transfer->fFremdIstEigenkonto = false;
    transfer->SetFremdkontoID(0, false);
    transfer->fFremdBankcode = "30000000";
    transfer->fFremdKontonummer = "999";
    transfer->Save(before.data(), 0);
    EXPECT_EQ(transfer->fGegenbuchungID, 0);
    // The credit object is still held by the fixture, so its id can be asked for although its
    // record is gone.
    EXPECT_EQ(AllEntries(kKontobuchEintragFile).count(credit->GetID()), 0u);
}

TEST_F(EntryStorageTest, CounterEntriesByKind)
{
    // A cheque: a deposited cheque order in the other account, after the
    // issuer's lead day (Friday + 1 → Monday).
    TKontoeintrag* cheque = nullptr;
    TKontoeintrag* deposit = StoredCounterEntry(kArtScheckAus, 800, cheque);
    ASSERT_TRUE(deposit);
    EXPECT_EQ(deposit->fEintragsart, kArtScheckEin);
    // The other side of a cheque is an order still to be executed. For a transfer it is a finished
    // booking in the account book.
    EXPECT_EQ(deposit->GetTypeCode(), kKontoeintragType);
    EXPECT_EQ(deposit->fBuchungsdatum, MakeDMYLong(2024, 3, 18));

    TKontoeintrag* manual = Order(kArtUeberweisung, 800, fB);
    // Set before Save, because that is where the counter entry would be made.
    manual->fGegenbuchungAutomatisch = false;
    manual->Save(nullptr, 0);
    EXPECT_EQ(manual->fGegenbuchungID, 0) << "no counter entry without the automatic";
}

TEST_F(EntryStorageTest, TheCounterEntryQuestionIsAskedOnceInARun)
{
    // The deletions need the order objects, so they are collected while being stored.
    std::vector<TKontoeintrag*> transfers;
    for (int i = 0; i < 3; ++i) {
        transfers.push_back(Order(kArtUeberweisung, 100.0 + i, fB));
        transfers.back()->Save(nullptr, 0);
    }
    const auto credits = AllEntries(kKontobuchEintragFile).size();
    ASSERT_EQ(credits, 3u);
    gAnswer = 2; // keep the counter entries
    // From here to EndFrageGegenbuchung the first answer holds for the deletions that follow, so
    // three transfers raise one alert.
    BeginFrageGegenbuchung();
    for (TKontoeintrag* t : transfers)
        t->Delete();
    EndFrageGegenbuchung();
    EXPECT_EQ(gAlerts, std::vector<int16_t>{kGegenbuchungLoeschenAlert});
    const auto kept = AllEntries(kKontobuchEintragFile);
    ASSERT_EQ(kept.size(), 3u);
    // Offset 998 is the link to the counter entry. A kept credit must not go on pointing at a
    // deleted transfer.
    for (const auto& [id, image] : kept)
        EXPECT_EQ(Int32At(image.data(), 998), 0) << "the kept credit " << id << " has lost its link";

    // Outside a run every deletion asks.
    gAlerts.clear();
    gAnswer = 1;
    // With answer 1 the credits go along with their transfers. Two are made and two removed, so
    // the three kept ones remain.
    for (int i = 0; i < 2; ++i) {
        TKontoeintrag* t = Order(kArtUeberweisung, 50, fB);
        t->Save(nullptr, 0);
        t->Delete();
    }
    EXPECT_EQ(gAlerts.size(), 2u);
    EXPECT_EQ(AllEntries(kKontobuchEintragFile).size(), 3u);
}

// ---- execution

TEST_F(EntryStorageTest, ExecutionTakesTheDiscountAndUndoingRestoresIt)
{
    // The discount taken in DM is carried to the euro at the program's rate.
    accounttest::CurrencyList currencies;
    TKontoeintrag* order = Order(kArtUeberweisung, 10000);
    // fSkontoAbsolut is not set, so 200 is a percentage in hundredths.
    order->fSaldoDM = 200; // 2 %
    // The discount's last day lies after the execution on 15 March, so it may still be taken.
    order->fSkontoDatum = MakeDMYLong(2024, 3, 20);
    order->Save(nullptr, 0);
    std::vector<TKontoeintragKategorie*> splits;
    for (double amount : {6000.0, 4000.0}) {
        auto* split = new TKontoeintragKategorie();
        // The split line refers to the order by id, so the order must have been stored before.
        split->IKontoeintragKategorie(0, order->GetID(), nullptr);
        split->PrepareNew();
        split->fKategorieID = int32_t(amount);
        split->SetBetrag(kWaehrungEUR, amount);
        split->Save(nullptr, 0);
        splits.push_back(split);
        fHeld.push_back(split);
    }
    // The lines were stored without going through the order, so its list is selected again before
    // it is read.
    order->ReselectOwnedLists();
    // Reads the amounts through the order's own list, whose index starts at 1. Each entity comes
    // with a reference that has to be released. Sorting makes the comparison independent of the
    // list's order.
    auto splitAmounts = [&] {
        std::vector<double> amounts;
        auto* list = order->GetKategorieSplits();
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TEntity* split = list->GetEntity(i, 0);
            amounts.push_back(static_cast<TKontoeintragKategorie*>(split)->fBetrag);
            ReleaseEntity(split);
        }
        std::sort(amounts.begin(), amounts.end());
        return amounts;
    };
    ASSERT_EQ(splitAmounts(), (std::vector<double>{4000, 6000}));
    // Kept for the comparison, since the execution overwrites it. 19558 less 2 % is 19166.84,
    // rounded 19167.
    const double dm = order->fBetragDM;
    // Execution moves the record from the order file to the account-book file under the same id,
    // takes the discount and sets the booking date.
    order->MarkiereAusgefuehrt(nullptr, 0, MakeDMYLong(2024, 3, 15), "", "");
    EXPECT_EQ(order->GetTypeCode(), kKontobuchEintragType);
    EXPECT_EQ(order->fBetragEUR, 9800);
    EXPECT_EQ(order->fBetragDM, RoundDouble(dm * 0.98));
    EXPECT_TRUE(order->fSkontoAbsolut);
    // The percentage has been replaced by the amount taken, 200 of 10000. Undoing relies on it to
    // get from 9800 back to 10000.
    EXPECT_EQ(order->fSaldoEUR, 200);
    EXPECT_EQ(order->fBuchungsdatum, MakeDMYLong(2024, 3, 18)) << "Friday and one lead day";
    EXPECT_EQ(AllEntries(kKontoeintragFile).count(order->GetID()), 0u);
    EXPECT_EQ(AllEntries(kKontobuchEintragFile).count(order->GetID()), 1u);
    // 6000 and 4000 less 2 % are 5880 and 3920, together the 9800 paid.
    EXPECT_EQ(splitAmounts(), (std::vector<double>{3920, 5880})) << "the split lines follow the amount paid";

    // Must reverse everything the execution changed: amount, split lines, type, file and
    // account-book date.
    order->ZurueckZumAuftrag();
    EXPECT_EQ(splitAmounts(), (std::vector<double>{4000, 6000}));
    EXPECT_EQ(order->GetTypeCode(), kKontoeintragType);
    EXPECT_EQ(order->fBetragEUR, 10000);
    EXPECT_EQ(order->fKontobuchDatum, 0);
    EXPECT_EQ(AllEntries(kKontoeintragFile).count(order->GetID()), 1u);
    EXPECT_EQ(AllEntries(kKontobuchEintragFile).count(order->GetID()), 0u);
}

TEST_F(EntryStorageTest, ASepaTransferWithoutReferenceIsNotProvided)
{
    // Only the text "-2" stands for an order without a reference. Any other text leaves the one
    // the order already has.
    for (const char* text32 : {"-2", "123456"}) {
        TKontoeintrag* order = Order(kArtSepaUeberweisung, 100);
        order->fAuftragsart = 34; // a single SEPA transfer
        order->Save(nullptr, 0);
        // Read after Save, as the reference is given when the order is stored.
        const std::string reference = order->fSepaReferenz;
        EXPECT_FALSE(reference.empty()) << "a new SEPA order gets an end-to-end reference";
        order->MarkiereAusgefuehrt(nullptr, 0, MakeDMYLong(2024, 3, 15), text32, "");
        EXPECT_EQ(order->fSepaReferenz, std::string(text32) == "-2" ? "NOTPROVIDED" : reference) << text32;
    }
}

// Preferences that hold the switches a test sets and answer the defaults
// for the others.
class TAutoEnterPreferences : public TPreferences {
public:
    void SetBoolean(bool value, std::string_view key) override { fSet[std::string(key)] = value; }
    bool GetBoolean(std::string_view key, bool defaultValue) override
    {
        // A switch no test has set answers with the caller's default, so the default of each kind
        // stays visible.
        const auto found = fSet.find(std::string(key));
        return found != fSet.end() ? found->second : defaultValue;
    }
    std::map<std::string, bool> fSet;
};

// An executed order whose payee was typed in (no counter-party account
// behind it) adds the payee to the counter-party accounts once, by the
// user's setting of its kind (transfers on, debits off by default); an
// order to a stored counter-party account adds nothing.
TEST_F(EntryStorageTest, AnExecutedOrderEntersItsTypedPayeeOnceWhereTheKindsSettingSays)
{
    TAutoEnterPreferences preferences;
    // preferences is a local object, so the global pointer has to be put back before the function
    // ends. The loop checks with EXPECT only, so a failed check still gets there.
    TPreferences* saved = gPreferences;
    gPreferences = &preferences;
    auto* known = new TFremdkonto();
    known->IFremdkonto(0, nullptr);
    known->PrepareNew();
    known->SetBezeichnung("Vermieter");
    // The same bank code and account number as in the last row, which refers to this account.
    known->SetBankKennung("10020500");
    known->SetKontonummer("4711");
    known->Save(nullptr, 0);
    fHeld.push_back(known);

    // The rows share one database and build on each other: the second needs the payee entered by
    // the first, and the debit with the setting on needs the one before to have left the payer
    // out.
    struct Case {
        const char* what;
        int16_t kind;
        int16_t orderType;
        const char* name;
        const char* bank;
        const char* account;
        int setting; // -1 the default, else off (0) or on (1)
        bool toKnown;
        bool entered;
    } cases[] = {
        {"a transfer enters its payee", kArtUeberweisung, 1, "Stadtwerke Musterstadt", "37040044", "532013000", -1,
         false, true},
        {"a second transfer to the payee adds nothing", kArtUeberweisung, 1, "Stadtwerke Musterstadt", "37040044",
         "532013000", -1, false, true},
        {"a SEPA transfer enters its payee", kArtSepaUeberweisung, 34, "Musterbau GmbH", "COBADEFFXXX",
         "DE89370400440532013000", -1, false, true},
        {"a debit leaves its payer out", kArtLastschrift, 1, "Verein e.V.", "37040044", "1234567", -1, false, false},
        {"a debit with the setting on", kArtLastschrift, 1, "Verein e.V.", "37040044", "1234567", 1, false, true},
        {"a transfer with the setting off", kArtUeberweisung, 1, "Baeckerei Korn", "10020500", "99887766", 0, false,
         false},
        {"a transfer to a stored account", kArtUeberweisung, 1, "Hausverwaltung", "10020500", "4711", -1, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A row with -1 must meet the default and not the setting of the row before.
        preferences.fSet.clear();
        if (c.setting >= 0)
            SetAutoEnterFremdkonto(c.kind, c.setting == 1);
        TKontoeintrag* order = Order(c.kind, 2500);
        order->fAuftragsart = c.orderType;
        if (c.toKnown)
            order->SetFremdkontoID(known->GetID(), false);
        order->SetFremdBankcode(c.bank);
        order->SetFremdKontonummer(c.account);
        order->fFremdkontoName = c.name;
        // Saving alone enters no payee. That happens in the execution below.
        order->Save(nullptr, 0);
        order->MarkiereAusgefuehrt(nullptr, 0, MakeDMYLong(2024, 3, 15), "", "");
        EXPECT_EQ(order->GetTypeCode(), kKontobuchEintragType);

        std::array<uint8_t, kFremdkontoRecordLength> record{};
        // The search answers 0 when it has found a record.
        const bool stored = FindFremdkontoRecordByAccount(c.bank, c.account, record.data()) == 0;
        EXPECT_EQ(stored, c.entered || c.toKnown);
        // Accounts entered this way carry a mark in front of the name, while the holder's name is
        // stored without it. The last row shows why the name is searched for as well: its account
        // is stored, but not under a marked name.
        TFremdkonto* entered = FindFremdkontoByName("\xA5" + std::string(c.name));
        EXPECT_EQ(entered != nullptr, c.entered);
        if (entered != nullptr) {
            EXPECT_EQ(entered->GetInhaber(), c.name);
            ReleaseEntity(entered);
        }
        // Never a second one: the mark, the name and a number.
        TFremdkonto* again = FindFremdkontoByName("\xA5" + std::string(c.name) + "1");
        EXPECT_EQ(again, nullptr);
        if (again != nullptr)
            ReleaseEntity(again);
    }
    gPreferences = saved;
}

TEST_F(EntryStorageTest, AnAccountBookEntryWithoutOwnAccountBooksAfterFourDays)
{
    TKontoeintrag* order = Order(kArtUeberweisung, 100);
    order->SetEigenkontoEntity(nullptr);
    order->MacheKontobuchEintrag(MakeDMYLong(2024, 3, 13)); // Wednesday + 4 → Sunday → Monday
    EXPECT_EQ(order->fBuchungsdatum, MakeDMYLong(2024, 3, 18));
    TKontoeintrag* booked = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    fHeld.push_back(booked);
    booked->fBetragEUR = 300;
    // This entry was made in the account book and never was an order, so the call leaves its type
    // and amount alone.
    booked->HebeKontobuchEintragAuf();
    EXPECT_EQ(booked->GetTypeCode(), kKontobuchEintragType);
    EXPECT_EQ(booked->fBetragEUR, 300);
}

// ---- due executions

TEST_F(EntryStorageTest, AnOrderDueLongAgoDropsItsOldExecutions)
{
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 15); });
    // Monthly on the 15th from July 2022 to March 2024 makes 21 due executions. The oldest 8 are
    // dropped and 13 become single orders. The order that goes on starts on 15 April 2024 with 30
    // - 8 - 13 = 9 executions left.
    TKontoeintrag* order = Order(kArtUeberweisung, 2500);
    order->fWiederholung = true;
    order->fAnzahlAusfuehrungen = 30;
    order->fTurnusCode = 15;
    order->fBuchungsdatum = MakeDMYLong(2022, 7, 15); // 20 months ago
    // Two days after the booking date. The single orders must keep this distance.
    order->fValutaDatum = MakeDMYLong(2022, 7, 17);
    order->Save(nullptr, 0);
    ASSERT_EQ(gAlerts, std::vector<int16_t>{kAusfuehrungenVerworfenAlert});
    // The alert's text is the number of dropped executions, so the user learns how many were left
    // out.
    const int dropped = std::stoi(gAlertTexts[0]);
    EXPECT_EQ(dropped, 8) << "July 2022 to February 2023 lie before 15 February 2023";
    int singles = 0;
    int continuing = 0;
    for (const auto& [id, image] : AllEntries(kKontoeintragFile)) {
        // The top bit at offset 560 marks a repeating order. The single orders have lost it, so it
        // separates the two groups.
        const bool repeating = (static_cast<uint16_t>(Int16At(image.data(), 560)) & 0x8000) != 0;
        if (repeating) {
            ++continuing;
            // Offset 528 holds the booking date and offset 562 the number of executions left.
            EXPECT_EQ(Int32At(image.data(), 528), MakeDMYLong(2024, 4, 15));
            EXPECT_EQ(Int16At(image.data(), 562), 30 - dropped - 13);
        } else {
            ++singles;
            // Dates are packed with the day in the lowest byte. Subtracting them gives days only
            // within one month, which holds for the 15th and the 17th.
            EXPECT_EQ(Int32At(image.data(), 548) - Int32At(image.data(), 528), 2) << "value date two days on";
        }
    }
    EXPECT_EQ(singles, 13);
    EXPECT_EQ(continuing, 1);
}

TEST_F(EntryStorageTest, DueStepsByKindOfOrder)
{
    // expectedRecords counts the records a save adds, the order itself included. A
    // continuingSequence of -1 means that no continuing order is made.
    struct Case {
        const char* what;
        int16_t kind, status, orderType, count;
        int expectedRecords;
        int16_t continuingSequence;
    } cases[] = {
        {"a SEPA debit continues as recurring", kArtSepaLastschrift, 1, 0, 5, 2, 2},
        {"count 1 makes no continuing order", kArtUeberweisung, 1, 0, 1, 1, -1},
        {"an online standing order stays whole", kArtSepaUeberweisung, 4, 46, 5, 1, -1},
    };
    for (const Case& c : cases) {
        // Counted anew for each row, as the records of the earlier rows stay in the file.
        const auto before = AllEntries(kKontoeintragFile).size();
        TKontoeintrag* order = Order(c.kind, 100);
        order->fStatus = c.status;
        order->fAuftragsart = c.orderType;
        // The first debit of a series is 1. The order that goes on after it must be 2, the
        // recurring debit.
        order->fSequenzTyp = 1;
        order->fWiederholung = true;
        order->fAnzahlAusfuehrungen = c.count;
        order->fTurnusCode = 15;
        // Due today, so Save splits the order at once unless the row's kind or count prevents it.
        order->fBuchungsdatum = MakeDMYLong(2024, 3, 15);
        order->Save(nullptr, 0);
        const auto all = AllEntries(kKontoeintragFile);
        EXPECT_EQ(all.size() - before, size_t(c.expectedRecords)) << c.what;
        if (c.continuingSequence >= 0) {
            // The link to the continuing order. Checked with ASSERT because the id is used to
            // fetch the record next.
            ASSERT_NE(order->fLetzteAusfuehrungID, 0) << c.what;
            EXPECT_EQ(Int16At(all.at(order->fLetzteAusfuehrungID).data(), 1566), c.continuingSequence) << c.what;
        }
    }
}

// ---- failures

TEST_F(EntryStorageTest, AFailedWriteLeavesEverythingAsItWas)
{
    TKontoeintrag* collective = NewKontoeintrag(kKontoeintragType, 0, kArtSammelauftrag);
    fHeld.push_back(collective);
    collective->PrepareNew();
    collective->SetEigenkontoEntity(fA);
    collective->Save(nullptr, 0);
    // Belongs to the collective and has a counter entry in account B, so changing it writes
    // several records.
    TKontoeintrag* stored = Order(kArtUeberweisung, 4000, fB);
    stored->fSammlerID = collective->GetID();
    stored->Save(nullptr, 0);
    TKontoeintrag* booked = Order(kArtUeberweisung, 900);
    booked->Save(nullptr, 0);
    booked->MarkiereAusgefuehrt(nullptr, 0, MakeDMYLong(2024, 3, 15), "", "");

    // What the operation changes in memory before it stores comes first,
    // outside what may fail.
    struct Case {
        // An operation is repeated until it goes through, so it must be able to run again from the
        // state a failed attempt leaves.
        const char* what;
        std::function<void()> operation;
        std::function<void()> prepare = [] {};
    };
    Image updateBefore;
    TKontoeintrag* fresh = nullptr;
    std::vector<Case> cases = {
        {"insert with counter entry and collective",
         [&] {
             // Every attempt makes a new order, as one that failed was never stored. Earlier ones
             // remain in memory with the fixture.
             fresh = Order(kArtUeberweisung, 1234, fB);
             fresh->fSammlerID = collective->GetID();
             fresh->Save(nullptr, 0);
         }},
        {"update of amount and collective",
         [&] { stored->Save(updateBefore.data(), 0); },
         [&] {
             // Taken from the store and not from memory. After a failed attempt the amount is
             // again the stored one plus 100, so repeated attempts do not add up.
             updateBefore = AllEntries(kKontoeintragFile).at(stored->GetID());
             stored->fBetragEUR = DoubleAt(updateBefore.data(), 1090) + 100;
         }},
        {"execution", [&] { stored->MarkiereAusgefuehrt(nullptr, 0, MakeDMYLong(2024, 3, 15), "", ""); }},
        {"back to the order", [&] { booked->ZurueckZumAuftrag(); }},
        {"due step",
         [&] {
             fresh = Order(kArtUeberweisung, 10);
             fresh->fWiederholung = true;
             fresh->fAnzahlAusfuehrungen = 3;
             fresh->fBuchungsdatum = MakeDMYLong(2024, 1, 15);
             fresh->Save(nullptr, 0);
         }},
        {"delete with counter entry", [&] { stored->Delete(); }},
    };
    // The cases run on the same entries, and the state after a success is the start of the next
    // case. The deletion of stored comes last because the other cases still need it.
    for (const Case& c : cases) {
        // k names the write that fails. The loop ends with the first attempt that goes through,
        // when k is greater than the number of writes. An operation with 3 writes therefore runs 4
        // times.
        for (int k = 1;; ++k) {
            // Runs before the snapshots, so they include the changed amount: a failed save must
            // leave the entry as its caller had set it.
            c.prepare();
            const auto orders = AllEntries(kKontoeintragFile);
            const auto book = AllEntries(kKontobuchEintragFile);
            const Image storedImage = WriteImage(stored, kKontoeintragRecordLength);
            const Image bookedImage = WriteImage(booked, kKontoeintragRecordLength);
            const Image collectiveImage = WriteImage(collective, kKontoeintragRecordLength);
            const uint32_t storedType = stored->GetTypeCode();
            const uint32_t bookedType = booked->GetTypeCode();
            gAnswer = 1;
            // Both numbers start anew with each attempt, after the preparation and the snapshots.
            fMessenger->fWrites = 0;
            fMessenger->fFailAt = k;
            fMessenger->fChanges.clear();
            bool failed = false;
            try {
                c.operation();
            } catch (...) {
                const int32_t error = CaughtFailure(std::current_exception()).error;
                // Only the messenger's own error counts as the expected failure. Another one is
                // reported and ends the loop for this case.
                failed = error == -4711;
                EXPECT_TRUE(failed) << c.what << " failed with " << error;
            }
            // Switched off before anything else is stored, so the next preparation cannot be hit.
            fMessenger->fFailAt = 0;
            if (!failed)
                break;
            EXPECT_EQ(AllEntries(kKontoeintragFile), orders) << c.what << ", write " << k;
            EXPECT_EQ(AllEntries(kKontobuchEintragFile), book) << c.what << ", write " << k;
            // The store has been rolled back, but the entries in memory have to be restored by the
            // operation itself. A caller could otherwise save a state that never existed.
            EXPECT_EQ(WriteImage(stored, kKontoeintragRecordLength), storedImage) << c.what << ", write " << k;
            EXPECT_EQ(WriteImage(booked, kKontoeintragRecordLength), bookedImage) << c.what << ", write " << k;
            EXPECT_EQ(WriteImage(collective, kKontoeintragRecordLength), collectiveImage) << c.what << ", write " << k;
            // The type says which file the entry belongs to and changes with execution, so it is
            // compared beside the image.
            EXPECT_EQ(stored->GetTypeCode(), storedType) << c.what << ", write " << k;
            EXPECT_EQ(booked->GetTypeCode(), bookedType) << c.what << ", write " << k;
            EXPECT_TRUE(fMessenger->fChanges.empty()) << c.what << ", write " << k;
            // Ends the test if an operation kept failing whatever k is.
            ASSERT_LT(k, 60) << c.what;
        }
        // fChanges was emptied at the start of the last attempt, so this looks at the successful
        // one alone.
        EXPECT_FALSE(fMessenger->fChanges.empty()) << c.what << " sent its changes once it went through";
    }
}

// ---- collectives under random changes

TEST_F(EntryStorageTest, CollectivesHoldTheirMembersContributions)
{
    // Two collective orders and one collective of the account book.
    std::vector<TKontoeintrag*> collectives;
    // The third collective takes the executed members, since a collective and its members lie in
    // the same file.
    for (uint32_t type : {kKontoeintragType, kKontoeintragType, kKontobuchEintragType}) {
        TKontoeintrag* c = NewKontoeintrag(type, 0, kArtSammelauftrag);
        fHeld.push_back(c);
        c->PrepareNew();
        c->SetEigenkontoEntity(fA);
        if (type == kKontobuchEintragType)
            c->fKontobuchDatum = MakeDMYLong(2024, 3, 15);
        c->Save(nullptr, 0);
        collectives.push_back(c);
    }
    TKontoeintrag* book = collectives[2];
    // The constant seed makes a failing step come back in the next run of the same build.
    std::mt19937 random(7);
    std::vector<TKontoeintrag*> members;
    const int16_t kinds[] = {kArtUeberweisung, kArtLastschrift, kArtSepaUeberweisung};
    // Picks one of the first two collectives and never the account-book one, which receives
    // members by execution only.
    auto orderCollective = [&] { return collectives[random() % 2]->GetID(); };
    for (int step = 0; step < 150; ++step) {
        // With no member there is nothing to change, so the step then creates one.
        const int what = members.empty() ? 0 : int(random() % 9);
        TKontoeintrag* m = members.empty() ? nullptr : members[random() % members.size()];
        const bool executed = m && m->GetTypeCode() == kKontobuchEintragType;
        if (what == 0 || what == 8) {
            m = Order(kinds[random() % 3], double(random() % 100000), random() % 2 ? fB : nullptr);
            m->fSammlerID = orderCollective();
            // Starting on 15 January, the executions up to 15 March are due at once. Save splits
            // the order into records that are not in members. The check still counts them because
            // it goes through the store.
            if (what == 8) { // a repeating order with due executions
                m->fWiederholung = true;
                m->fAnzahlAusfuehrungen = int16_t(2 + random() % 4);
                m->fTurnusCode = 15;
                m->fBuchungsdatum = MakeDMYLong(2024, 1, 15);
            }
            m->Save(nullptr, 0);
            members.push_back(m);
        } else if (what == 5) {
            // The fixture keeps the object, while members drops it so that no later step picks a
            // deleted entry.
            m->Delete();
            members.erase(std::find(members.begin(), members.end(), m));
        } else if (what == 6 && !executed) {
            // The member leaves the order file for the account book and is given the book's
            // collective, so two sums change in one step.
            m->MarkiereAusgefuehrt(book, step, MakeDMYLong(2024, 3, 15), "", "");
        } else if (what == 7 && executed) {
            m->ZurueckZumAuftrag();
        } else {
            // Steps 1 to 3 change amount, kind or currency. Step 4, and step 7 on an order not
            // executed, change the collective. An executed entry that lands here with 4 or 6 is
            // saved unchanged, which must not move any sum either.
            Image before = WriteImage(m, kKontoeintragRecordLength);
            if (what == 1) {
                m->fBetragEUR = double(random() % 100000);
                // The DM amount is independent of the euro amount and sometimes has half a unit,
                // so each currency must be added on its own and rounded per member.
                m->fBetragDM = double(random() % 200000) + 0.5 * (random() % 2);
            } else if (what == 2) {
                m->fEintragsart = kinds[random() % 3];
            } else if (what == 3) {
                m->SetWaehrung(random() % 2 ? kWaehrungDEM : kWaehrungEUR);
            } else if (!executed) {
                // One time in three the order leaves its collective: 0 means none.
                m->fSammlerID = random() % 3 ? orderCollective() : 0;
            }
            m->Save(before.data(), 0);
        }
        // Both files are read anew after each step, so the sums are compared with what is stored
        // and not with what memory holds.
        const std::map<int32_t, Image> files[] = {AllEntries(kKontoeintragFile), AllEntries(kKontobuchEintragFile)};
        for (TKontoeintrag* c : collectives) {
            const auto& stored = files[c->GetTypeCode() == kKontobuchEintragType ? 1 : 0];
            const double dm = StoredMemberSum(stored, c->GetID(), 516);
            const double eur = StoredMemberSum(stored, c->GetID(), 1090);
            const Image own = stored.at(c->GetID());
            // An exact comparison is right here, as the rounded amounts are whole numbers that a
            // double holds without error.
            ASSERT_EQ(DoubleAt(own.data(), 516), dm) << "step " << step << " collective " << c->GetID();
            ASSERT_EQ(DoubleAt(own.data(), 1090), eur) << "step " << step << " collective " << c->GetID();
        }
        for (TKontoeintrag* member : members)
            if (member->fGegenbuchungID != 0) {
                // The counter entry must exist in the account book and its link must lead back to
                // the member, through executions, changes and new kinds.
                ASSERT_EQ(files[1].count(member->fGegenbuchungID), 1u) << "step " << step;
                ASSERT_EQ(Int32At(files[1].at(member->fGegenbuchungID).data(), 998), member->GetID())
                    << "step " << step;
            }
    }
}

// A run of saves in one store scope (an import, a statement) reads its
// collective once for the whole run. A save of the run that fails must not
// leave its correction in the collective the run goes on with, and a run
// that ends without commit must not leave the corrected collective to
// whoever reads it next: each would carry a wrong amount into the store.
TEST_F(EntryStorageTest, ARunOfSavesKeepsItsCollectiveRightThroughFailuresAndARollback)
{
    TKontoeintrag* made = NewKontoeintrag(kKontoeintragType, 0, kArtSammelauftrag);
    made->PrepareNew();
    made->SetEigenkontoEntity(fA);
    made->Save(nullptr, 0);
    const int32_t id = made->GetID();
    // Released once its id is known, so the test holds no copy of the collective itself.
    ReleaseEntity(made);
    // The collective as the store and as a fresh read see it, against its
    // stored members.
    auto expectCollectiveAsStored = [&](const std::string& when) {
        // Compares three things: the sum of the stored members, the collective's own record and
        // the entry a caller gets by its id. The last would show a corrected amount that stayed in
        // memory after a failure.
        const auto orders = AllEntries(kKontoeintragFile);
        const double eur = StoredMemberSum(orders, id, 1090);
        const double dm = StoredMemberSum(orders, id, 516);
        EXPECT_EQ(DoubleAt(orders.at(id).data(), 1090), eur) << when;
        EXPECT_EQ(DoubleAt(orders.at(id).data(), 516), dm) << when;
        TKontoeintrag* read = GetKontoeintragByID(kKontoeintragType, id);
        ASSERT_NE(read, nullptr) << when;
        EXPECT_EQ(read->fBetragEUR, eur) << when;
        EXPECT_EQ(read->fBetragDM, dm) << when;
        ReleaseEntity(read);
    };

    {
        TEntityStoreScope run;
        const int16_t kinds[] = {kArtUeberweisung, kArtLastschrift, kArtSepaUeberweisung};
        // A transfer with a counter entry, a debit and a SEPA transfer. Each is tried with write 1
        // failing, then write 2 and so on, until it is stored, so exactly one record of each ends
        // up in the collective.
        for (int n = 0; n < 3; ++n)
            for (int k = 1;; ++k) {
                const std::string when = "member " + std::to_string(n) + ", write " + std::to_string(k);
                TKontoeintrag* member = Order(kinds[n], 1000.0 * (n + 1), n == 0 ? fB : nullptr);
                member->fSammlerID = id;
                fMessenger->fWrites = 0;
                fMessenger->fFailAt = k;
                bool failed = false;
                try {
                    member->Save(nullptr, 0);
                } catch (...) {
                    failed = CaughtFailure(std::current_exception()).error == -4711;
                    EXPECT_TRUE(failed) << when;
                }
                fMessenger->fFailAt = 0;
                // Checked inside the open run after every attempt, whether it failed or not,
                // because the next save goes on with this collective.
                expectCollectiveAsStored(when);
                if (!failed)
                    break;
                ASSERT_LT(k, 30) << when;
            }
        // Without the commit the end of the block would roll the run back, as the second block
        // shows.
        run.Commit();
    }
    const double committed = DoubleAt(AllEntries(kKontoeintragFile).at(id).data(), 1090);
    // Transfers count negative and the debit positive: -1000 + 2000 - 3000 = -2000.
    EXPECT_EQ(committed, -1000.0 + 2000.0 - 3000.0) << "the three members' contributions";
    expectCollectiveAsStored("after the run");

    {
        TEntityStoreScope run;
        TKontoeintrag* member = Order(kArtLastschrift, 777);
        member->fSammlerID = id;
        member->Save(nullptr, 0);
        // Inside the run the store already shows the debit's 777. The block then ends without
        // commit, and both the member and the correction must vanish.
        EXPECT_EQ(DoubleAt(AllEntries(kKontoeintragFile).at(id).data(), 1090), committed + 777);
    }
    EXPECT_EQ(DoubleAt(AllEntries(kKontoeintragFile).at(id).data(), 1090), committed);
    expectCollectiveAsStored("after a run that rolled back");
}

// ---- collective orders booked, placeholders and their derivation

TEST_F(EntryStorageTest, ABookedScheduledCollectivePassesTheBookingToItsMembers)
{
    TKontoeintrag* collective = NewKontoeintrag(kKontoeintragType, 0, kArtSammelauftrag);
    fHeld.push_back(collective);
    collective->PrepareNew();
    collective->SetEigenkontoEntity(fA);
    // The collective has type 4 and its members type 38. Booking turns them into 1 and 34, the
    // types of single orders.
    collective->fAuftragsart = 4;
    collective->Save(nullptr, 0);
    std::vector<TKontoeintrag*> members;
    for (int i = 0; i < 2; ++i) {
        TKontoeintrag* m = Order(kArtSepaUeberweisung, 300.0 + i);
        m->fAuftragsart = 38;
        m->fSammlerID = collective->GetID();
        m->Save(nullptr, 0);
        members.push_back(m);
    }
    const DMYLong booked = MakeDMYLong(2024, 3, 20);
    const DMYLong value = MakeDMYLong(2024, 3, 21);
    // One call on the collective stores the dates and the new type in it and in both members. The
    // checks read the records, not the objects.
    collective->WandleInEinzelauftragMitMitgliedern(true, booked, value);
    const auto stored = AllEntries(kKontoeintragFile);
    for (TKontoeintrag* e : {collective, members[0], members[1]}) {
        const Image& image = stored.at(e->GetID());
        // Offset 544 takes the booked date and 548 the value date. The booking date at 528 is
        // moved to the booked day as well.
        EXPECT_EQ(Int32At(image.data(), 544), booked) << e->GetID();
        EXPECT_EQ(Int32At(image.data(), 548), value) << e->GetID();
        EXPECT_EQ(Int32At(image.data(), 528), booked) << e->GetID();
    }
    EXPECT_EQ(Int16At(stored.at(members[0]->GetID()).data(), 10), 34) << "a single SEPA transfer now";
    EXPECT_EQ(Int16At(stored.at(collective->GetID()).data(), 10), 1);

    // The way back clears the statement's two dates in the collective and in its members, again in
    // the store.
    collective->LoeseVomKontoauszugMitMitgliedern();
    for (const auto& [id, image] : AllEntries(kKontoeintragFile))
        if (id == collective->GetID() || Int32At(image.data(), 20) == collective->GetID()) {
            EXPECT_EQ(Int32At(image.data(), 544), 0) << id;
            EXPECT_EQ(Int32At(image.data(), 548), 0) << id;
        }
}

namespace {

// Renders every placeholder as the date's month and year.
class MonthRenderer : public ZweckRenderer {
public:
    // The text "MM/YYYY" has 7 characters and replaces 7, so the positions of later placeholders
    // stay valid. A date holds the year above bit 16 and the month in the byte below: 15 March
    // 2024 gives "03/2024".
    std::string Render(const std::string& text, TPlatzhalterListe& runs, DMYLong date) override
    {
        std::string rendered = text;
        char month[8];
        std::snprintf(month, sizeof month, "%02d/%04d", (date >> 8) & 0xFF, date >> 16);
        for (int i = 0; i < runs.Anzahl; ++i)
            rendered.replace(size_t(runs.Eintraege[size_t(i)].Position), 7, month);
        return rendered;
    }
};

// A matching helper with simple, predictable answers. It records the account and the search modes
// it is given, so the test can see how AutoReconcile proceeds.
class FakeAbgleich : public AbgleichHelfer {
public:
    bool GetPeriodenArt(int16_t code, int16_t& kind) override
    {
        // Code 0 has no period. The test uses that to see AutoReconcile stop before it searches.
        kind = 1;
        return code != 0;
    }
    void SetEigenkonto(int32_t id) override { fAccount = id; }
    void GetDatumsfenster(int16_t, int16_t periods, DMYLong date, DMYLong& from, DMYLong& to) override
    {
        // The window is a single day, the given date moved by whole months, so a booking is found
        // only on exactly that day.
        from = to = AddPeriodToDate(0, periods, 0, date);
    }
    TKontoeintrag* Suche(int16_t mode, TKontoeintrag*, DMYLong low, DMYLong) override
    {
        fSearches.push_back(mode);
        for (TKontoeintrag* e : fBooked)
            if (e->fGebuchtDatum == low) {
                // The caller gets a reference of its own to release, while the fixture's reference
                // stays valid.
                e->Retain();
                return e;
            }
        return nullptr;
    }
    bool VergleicheZweck(const std::string& text, TKontoeintrag*, TKontoeintrag*, int16_t, DMYLong,
                         TPlatzhalter& run) override
    {
        const size_t at = text.find("02/2024");
        if (at == std::string::npos)
            return false;
        // The same run as in the renderer test, 7 characters long and starting where the month
        // stands in the text.
        run = TPlatzhalter{int16_t(at), 7, 2362, 0x23};
        return true;
    }
    int32_t fAccount = 0;
    std::vector<int16_t> fSearches;
    // Does not own its entries. They are held by the fixture, which outlives the helper.
    std::vector<TKontoeintrag*> fBooked;
};

} // namespace

TEST_F(EntryStorageTest, TheContinuingOrderRendersItsPlaceholdersForItsDate)
{
    MonthRenderer renderer;
    // Registered for the save alone and taken out right after it, since the renderer is a local
    // object.
    SetZweckRenderer(&renderer);
    TKontoeintrag* order = Order(kArtUeberweisung, 100);
    order->fVerwendungszweck = "Miete 02/2024";
    order->fVerwendungszweckPlatzhalter.Anzahl = 1;
    // "Miete " has 6 characters, so the month begins at position 6, and "02/2024" is 7 long.
    order->fVerwendungszweckPlatzhalter.Eintraege[0] = TPlatzhalter{6, 7, 2362, 0x23};
    order->fWiederholung = true;
    order->fAnzahlAusfuehrungen = 5;
    order->fTurnusCode = 15;
    // Due today, so Save splits the order. This object becomes the single order of 15 March, and a
    // new record goes on from 15 April. Each renders the purpose for its own date.
    order->Save(nullptr, 0);
    SetZweckRenderer(nullptr);
    ASSERT_NE(order->fLetzteAusfuehrungID, 0);
    EXPECT_EQ(order->fVerwendungszweck, "Miete 03/2024") << "the single order of 15 March";
    TKontoeintrag* continuing = ReadEntry(kKontoeintragType, order->fLetzteAusfuehrungID, kArtUeberweisung);
    ASSERT_TRUE(continuing);
    fHeld.push_back(continuing);
    EXPECT_EQ(continuing->fVerwendungszweck, "Miete 04/2024");
    EXPECT_EQ(continuing->GetVerwendungszweckFuerDatum(MakeDMYLong(2024, 9, 15)), "Miete 04/2024")
        << "without a renderer the text stays";
}

TEST_F(EntryStorageTest, PlaceholdersAreDerivedFromTheLastTwoBookings)
{
    FakeAbgleich helper;
    SetAbgleichHelfer(&helper);
    for (int month : {2, 1}) {
        TKontoeintrag* b = NewKontoeintrag(kKontobuchEintragType, 0, kArtUeberweisung);
        fHeld.push_back(b);
        b->PrepareNew();
        // The bookings lie on the 15th of February and January, exactly one and two months before
        // the execution date, where the one-day window finds them. They are not stored, as the
        // helper hands them out itself.
        b->fGebuchtDatum = MakeDMYLong(2024, month, 15);
        b->fValutaDatum = b->fGebuchtDatum;
        b->fVerwendungszweck = "Miete " + std::string(month == 2 ? "02" : "01") + "/2024";
        helper.fBooked.push_back(b);
    }
    // The order of 15 March; last month's booking has the same text, so
    // the one before it is compared.
    // Not due yet: placeholders are kept for repeating orders.
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
    // A standing order of the bank: its bookings are expected on its
    // execution dates, without lead days.
    TKontoeintrag* order = Order(kArtUeberweisung, 100);
    order->fAuftragsart = 6;
    order->fVerwendungszweck = "Miete 02/2024";
    order->fWiederholung = true;
    order->fAnzahlAusfuehrungen = 5;
    order->fTurnusCode = 15;
    order->fAusfuehrungsdatum = MakeDMYLong(2024, 3, 15);
    order->Save(nullptr, 0);

    // The helper answers false for code 0, so no search may follow. The code is set back before
    // the call that counts.
    order->fTurnusCode = 0; // a code without a period kind
    order->AutoReconcile();
    EXPECT_TRUE(helper.fSearches.empty());
    order->fTurnusCode = 15;

    order->AutoReconcile();
    // The helper is local and must not stay registered when the test ends.
    SetAbgleichHelfer(nullptr);
    EXPECT_EQ(helper.fAccount, fA->GetID());
    // Two searches: the February booking reads like the order itself and shows no moving part, so
    // the one of January is needed as well.
    EXPECT_EQ(helper.fSearches, (std::vector<int16_t>{2, 1}));
    const Image stored = AllEntries(kKontoeintragFile).at(order->GetID());
    // Offset 1004 holds the number of placeholders. Reading the record shows that the result was
    // stored and not just kept in memory.
    EXPECT_EQ(Int16At(stored.data(), 1004), 1) << "one date field found and stored";
    EXPECT_EQ(order->fVerwendungszweckPlatzhalter.Eintraege[0].Position, 6);
}

TEST_F(EntryStorageTest, ADebitGivesItsMandateOnlyWhereTheAccountHasNone)
{
    // Reference and date are filled independently. In the second row the held reference stays
    // while the empty date is still taken from the debit.
    struct Case {
        const char* what;
        std::string heldReference;
        DMYLong heldDate;
        std::string expectedReference;
        DMYLong expectedDate;
    } cases[] = {
        {"an empty account takes both", "", 0, "M-ENTRY", MakeDMYLong(2023, 5, 1)},
        {"a held reference stays", "M-HELD", 0, "M-HELD", MakeDMYLong(2023, 5, 1)},
        {"a held date stays", "", MakeDMYLong(2020, 1, 2), "M-ENTRY", MakeDMYLong(2020, 1, 2)},
    };
    for (const Case& c : cases) {
        auto* payee = new TFremdkonto();
        payee->IFremdkonto(0, nullptr);
        payee->PrepareNew();
        payee->SetBezeichnung(std::string("Verein ") + c.what);
        payee->fMandatsID = c.heldReference;
        payee->fMandatsDatum = c.heldDate;
        // The account must be stored with its held values first, because the debit refers to it by
        // id.
        payee->Save(nullptr, 0);
        fHeld.push_back(payee);
        TKontoeintrag* debit = Order(kArtSepaLastschrift, 1500);
        debit->SetFremdkontoID(payee->GetID(), false);
        debit->fMandatsreferenz = "M-ENTRY";
        debit->fMandatsdatum = MakeDMYLong(2023, 5, 1);
        // Saving the debit is what passes the mandate on to the account.
        debit->Save(nullptr, 0);
        // Read by id and not taken from payee, as the question is what the store now holds.
        TFremdkonto* stored = GetFremdkontoByID(payee->GetID());
        ASSERT_TRUE(stored) << c.what;
        EXPECT_EQ(stored->fMandatsID, c.expectedReference) << c.what;
        EXPECT_EQ(stored->fMandatsDatum, c.expectedDate) << c.what;
        ReleaseEntity(stored);
    }
}
