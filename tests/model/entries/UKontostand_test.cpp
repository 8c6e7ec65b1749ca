// Account balances from the account book: the latest reported balance, the
// balance at a date against a sum the test computes itself over random
// books, the balance around an entry, and new statements carrying the
// previous closing balance.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "EntryTestSupport.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"

namespace entrybalancetest {

using namespace entrytest;

constexpr int32_t kAccountID = 12;
constexpr DMYLong Day(int day) { return MakeDMYLong(2024, 6, day); }

class BalanceTest : public EntryAccountTest {
public:
    void TearDown() override
    {
        for (TKontoeintrag* entry : fEntries)
            ReleaseEntity(entry);
        fEntries.clear();
        EntryAccountTest::TearDown();
    }

    // A stored account-book entry of the account; booked unless `booked`
    // is false. Balance entries keep their balance in the second amount.
    TKontoeintrag* Book(int16_t kind, DMYLong date, double eur, bool booked = true, int32_t collector = 0,
                        double saldo = 0, int32_t strangerID = 0)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        // An id of no account of the test stands for another account's book.
        if (strangerID == 0)
            entry->SetEigenkontoEntity(fAccount);
        else
            entry->fEigenkontoID = strangerID;
        entry->fBuchungsdatum = date;
        entry->fGebuchtDatum = booked ? date : 0;
        entry->fValutaDatum = booked ? date : 0;
        entry->fSammlerID = collector;
        entry->fBetragEUR = eur;
        entry->fBetragDM = eur * 2;
        entry->fSaldoEUR = saldo;
        entry->fSaldoDM = saldo * 2;
        entry->Save(nullptr, 0);
        fEntries.push_back(entry);
        return entry;
    }

    double Balance(DMYLong target, bool& found)
    {
        DMYLong date = 0;
        WaehrungCode currency = 0;
        const double balance = CalcKontostand(fAccount, date, found, target, currency);
        EXPECT_EQ(currency, kWaehrungEUR);
        return balance;
    }

    std::vector<TKontoeintrag*> fEntries;
};

TEST_F(BalanceTest, ABankBalanceOfTheSameDayWinsOverAStatement)
{
    Book(kArtKontoauszug, Day(3), 70000, true, 0, 50000);
    Book(kArtSaldo, Day(3), 0, true, 0, 65000);
    DMYLong date = 0;
    bool found = false;
    WaehrungCode currency = 0;
    double balance = 0;
    GetLetzterKontostand(fAccount, date, found, Day(30), currency, balance);
    EXPECT_TRUE(found);
    EXPECT_EQ(date, Day(3));
    EXPECT_EQ(balance, 65000);

    Book(kArtKontoauszug, Day(4), 71000, true, 0, 70000);
    GetLetzterKontostand(fAccount, date, found, Day(30), currency, balance);
    EXPECT_EQ(balance, 71000) << "a later statement reports its closing balance";
    GetLetzterKontostand(fAccount, date, found, Day(2), currency, balance);
    EXPECT_FALSE(found) << "nothing up to the limit";
    EXPECT_EQ(date, 0);
}

TEST_F(BalanceTest, TheBalanceAtTheDateOfTheLatestBalanceEntryIsTheReportedOne)
{
    Book(kArtGutschrift, Day(1), 10000);
    Book(kArtSaldo, Day(5), 0, true, 0, 123456);
    bool found = false;
    EXPECT_EQ(Balance(Day(5), found), 123456);
    EXPECT_TRUE(found);
    EXPECT_EQ(Balance(Day(20), found), 123456);
    EXPECT_TRUE(found) << "no booked entry after it";

    Book(kArtUeberweisung, Day(7), 456);
    EXPECT_EQ(Balance(Day(20), found), 123000);
    EXPECT_FALSE(found);
    EXPECT_EQ(Balance(Day(6), found), 123456);
    EXPECT_TRUE(found);
    EXPECT_EQ(Balance(Day(4), found), 10000) << "before the balance entry the entries are summed";
    EXPECT_FALSE(found);
}

TEST_F(BalanceTest, ABookedStatementAfterTheBalanceAddsNothingButClearsFound)
{
    Book(kArtSaldo, Day(5), 0, true, 0, 100000);
    Book(kArtKontoauszug, Day(6), 100000, true, 0, 90000);
    bool found = true;
    // The statement is the newer reported balance; a bank balance before
    // it is not the latest any more.
    EXPECT_EQ(Balance(Day(6), found), 100000);
    Book(kArtSaldo, Day(6), 0, true, 0, 100000);
    Book(kArtKontoauszug, Day(6), 99999, true, 0, 99999);
    EXPECT_EQ(Balance(Day(6), found), 100000) << "a statement adds nothing";
    EXPECT_FALSE(found);
}

TEST_F(BalanceTest, UnbookedEntriesMembersAndOtherAccountsNeverCount)
{
    Book(kArtGutschrift, Day(2), 5000);
    Book(kArtGutschrift, Day(2), 7000, false);
    TKontoeintrag* marked = Book(kArtGutschrift, Day(3), 9000);
    // The import mark lives in the entry object, which the scan meets.
    marked->fImportmarke = true;
    // Storing the member adds its 300 to the collector.
    TKontoeintrag* collector = Book(kArtSammler, Day(3), 0);
    Book(kArtGutschrift, Day(3), 300, true, collector->GetID());
    Book(kArtGutschrift, Day(3), 800, true, 0, 0, kAccountID + 1);
    bool found = true;
    EXPECT_EQ(Balance(Day(30), found), 5300);
    EXPECT_FALSE(found);
}

// A random book of one account: orders, turnovers, collectors with members,
// unbooked entries and two bank balances; the balance at every day is the
// latest balance entry up to it plus the booked top-level entries after it
// in key order (booking date, then position).
TEST_F(BalanceTest, RandomBooksAgreeWithTheSumOfTheirEntries)
{
    int32_t accountID = 100;
    for (uint32_t seed : {7u, 1234u, 99u}) {
        SCOPED_TRACE(seed);
        // Each book on an account of its own.
        ReleaseEntity(fAccount);
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(++accountID, nullptr);
        std::mt19937 random(seed);
        const int16_t kinds[] = {kArtUeberweisung, kArtLastschrift, kArtUmsatz, kArtGutschrift, kArtBelastung,
                                 kArtSepaUeberweisung, kArtSammler};
        std::vector<TKontoeintrag*> book;
        for (int i = 0; i < 40; ++i) {
            const int16_t kind = kinds[random() % std::size(kinds)];
            // Dates over a year, so that the key order of the booking date
            // is tried across months and not only across days.
            const DMYLong date = MakeDMYLong(2024, 1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
            const double eur = static_cast<double>(static_cast<int64_t>(random() % 200000) - 50000);
            const bool booked = random() % 5 != 0;
            book.push_back(Book(kind, date, kind == kArtUmsatz || kind == kArtSammler ? eur : std::abs(eur), booked));
            if (random() % 6 == 0)
                Book(kArtGutschrift, date, 777, true, book.back()->GetID());
        }
        book.push_back(Book(kArtSaldo, MakeDMYLong(2024, 4, 8), 0, true, 0, 500000));
        book.push_back(Book(kArtSaldo, MakeDMYLong(2024, 9, 14), 0, true, 0, -250000));
        for (int step = 0; step < 24; ++step) {
            const DMYLong target = MakeDMYLong(2024, 1 + step / 2, step % 2 == 0 ? 8 : 27);
            TKontoeintrag* latest = nullptr;
            for (TKontoeintrag* e : book)
                if (e->fEintragsart == kArtSaldo && e->fBuchungsdatum <= target &&
                    (!latest || e->fBuchungsdatum >= latest->fBuchungsdatum))
                    latest = e;
            auto after = [latest](TKontoeintrag* e) {
                return !latest || e->fBuchungsdatum > latest->fBuchungsdatum ||
                       (e->fBuchungsdatum == latest->fBuchungsdatum && e->fPosition > latest->fPosition);
            };
            double expected = latest ? latest->fSaldoEUR : 0;
            for (TKontoeintrag* e : book)
                if (e->IsGebucht() && e->fBuchungsdatum <= target && after(e))
                    expected += e->GetVorzeichen() * (e->fEintragsart == kArtSaldo ? 0 : e->fBetragEUR);
            bool found = false;
            EXPECT_EQ(Balance(target, found), expected) << "up to " << DateToString(target);
        }
    }
}

TEST_F(BalanceTest, TheBalanceAroundAnEntry)
{
    TKontoeintrag* first = Book(kArtGutschrift, Day(2), 10000);
    TKontoeintrag* second = Book(kArtUeberweisung, Day(2), 2500);
    TKontoeintrag* third = Book(kArtGutschrift, Day(4), 1000);
    TKontoeintrag* pending = Book(kArtGutschrift, Day(4), 400, false);
    // Without a later balance entry: the balance of the day less what
    // follows on that day.
    EXPECT_EQ(first->GetKontostandBis(), 10000);
    EXPECT_EQ(first->GetKontostandVor(), 0);
    EXPECT_EQ(second->GetKontostandBis(), 7500);
    EXPECT_EQ(second->GetKontostandVor(), 10000);
    EXPECT_EQ(third->GetKontostandBis(), 8500);
    EXPECT_EQ(pending->GetKontostandVor(), pending->GetKontostandBis()) << "an unbooked entry takes nothing away";
    // A later balance entry counts back from the reported balance.
    TKontoeintrag* balance = Book(kArtSaldo, Day(5), 0, true, 0, 20000);
    EXPECT_EQ(second->GetKontostandBis(), 19000);
    EXPECT_EQ(third->GetKontostandBis(), 20000);
    EXPECT_EQ(balance->GetKontostandBis(), 20000);
    EXPECT_EQ(balance->GetKontostandVor(), 20000);
    TKontoeintrag* loose = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    EXPECT_EQ(loose->GetKontostandBis(), 0) << "no own account";
    ReleaseEntity(loose);
}

// The account's balance of today through the neighbours' interface.
class BookNeighbours : public EigenkontoNeighbours {
public:
    void CalcKontostand(TEigenkonto* konto, DMYLong today, double& balance, WaehrungCode& currency) override
    {
        DMYLong date = 0;
        bool found = false;
        balance = ::CalcKontostand(konto, date, found, today, currency);
    }
    int32_t CountEntriesAllDates(TEigenkonto*) override { return 0; }
    bool IsListedAccount(TEigenkonto*) override { return false; }
    void RefreshMainBalance() override {}
};

TEST_F(BalanceTest, NewStatementsCarryThePreviousClosingBalance)
{
    BookNeighbours neighbours;
    EigenkontoNeighbours* saved = GetEigenkontoNeighbours();
    SetEigenkontoNeighbours(&neighbours);
    SetTodayForTesting([] { return Day(10); });
    Book(kArtGutschrift, Day(2), 30000);
    Book(kArtUeberweisung, Day(3), 1000);

    TKontoeintrag* first = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
    first->PrepareNew();
    first->InitKontoauszug(fAccount, "Auszug 1", Day(10));
    EXPECT_EQ(first->fSchecknummer, 1);
    EXPECT_EQ(first->fSaldoEUR, 29000);
    EXPECT_EQ(first->fBetragEUR, 29000);
    EXPECT_EQ(first->GetBetrag(kWaehrungEUR), 0);
    EXPECT_EQ(first->fVerwendungszweck, "Auszug 1");
    EXPECT_EQ(first->fEigenkontoID, kAccountID);
    for (DMYLong date : {first->fKontobuchDatum, first->fErfassungsdatum, first->fGebuchtDatum,
                         first->fBuchungsdatum, first->fValutaDatum, first->fAusfuehrungsdatum,
                         first->fLetzteAusfuehrung})
        EXPECT_EQ(date, Day(10));
    first->fBetragEUR = 31000;
    first->fBetragDM = 60630.73;
    first->Save(nullptr, 0);
    fEntries.push_back(first);

    TKontoeintrag* second = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
    second->InitKontoauszug(fAccount, "Auszug 2", Day(11));
    EXPECT_EQ(second->fSchecknummer, 2);
    EXPECT_EQ(second->fSaldoEUR, 31000);
    EXPECT_EQ(second->fBetragEUR, 31000);
    EXPECT_EQ(second->fSaldoDM, 60630.73);
    EXPECT_EQ(second->GetWaehrung(), kWaehrungEUR);
    ReleaseEntity(second);
    TKontoeintrag* none = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
    EXPECT_ANY_THROW(none->InitKontoauszug(nullptr, "", 0));
    ReleaseEntity(none);
    SetEigenkontoNeighbours(saved);
}

} // namespace entrybalancetest
