// A whole reconciliation of real statements: the statements of the shared
// MT940 data, read with our parser, arrive in two retrievals that overlap;
// the user has sent orders for some of the debits beforehand and edits
// what was adopted in between. Each retrieval hands over one downloaded
// booking per turnover, drops those already stored by the retrieval's own
// day-by-day merge, and the reconciliation runs with nobody watching.
// Afterwards every turnover is stored once, each order is booked by its
// own booking, the edits are still there, and per account the booked
// entries add up to what the statements' balances say (read by python3,
// apart from our parser).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "DownloadTestFixture.h"
#include "MT940Umsaetze.h"
#include "ProgramOutput.h"
#include "UAbrufDocument.h"
#include "PythonScripts.h"
#include "UAbgleichZeitraum.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UKontoabgleich.h"
#include "UKontoabgleichFenster.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UZweckEditText.h"
#include "ZentavoTestPaths.h"
#include "ui/Events.h"
#include "SharedTestData.h"

namespace abgleichganztest {

using namespace entrytest;
namespace fs = std::filesystem;

// The last file holds the statements of sixteen accounts for one day, most
// of them look-alike SEPA purposes of equal amounts ("... TF Nr 22 001"
// beside "... TF Nr 22 002"), which the day merge's similarity of 0.5 takes
// for the same turnover; it tells them apart only by the bank's order of
// the day, which a retrieval brings whole.
const char* const kFiles[] = {
    "hbci4java/test-mt940-001.sta",
    "hbci4java/test-mt940-002.sta",
    "wolph-mt940/cmxl/mt940.sta",
    "wolph-mt940/betterplace/sepa_mt9401.sta",
};

fs::path DataPath(const char* name) { return fs::path(zentavo_test_paths::SharedDataDir()) / "mt940" / name; }

// The parser holds amounts in thousandths.
int64_t CentsOf(const mt940umsaetze::Umsatz& u) { return u.cents / 10; }

DMYLong DateOf(const mt940umsaetze::Umsatz& u) {
    return MakeDMYLong(static_cast<int16_t>(u.year), static_cast<int16_t>(u.month), static_cast<int16_t>(u.day));
}

// Per file the closing balances less the opening ones, in cents, as a
// reading of the balance lines apart from our parser sees them.
std::map<std::string, int64_t> BalanceDifferences() {
    std::string names;
    for (const char* name : kFiles)
        names += DataPath(name).string() + "\n";
    const std::string out = RunPythonScript(R"PY(
import re, sys
for path in sys.stdin.read().split('\n'):
    if not path:
        continue
    text = open(path, encoding='latin-1').read()
    total = 0
    for tag, sign, amount in re.findall(r':(6[02])[FM]:([CD])\d{6}[A-Z]{3}([0-9]+,[0-9]*)', text):
        whole, _, frac = amount.partition(',')
        cents = int(whole) * 100 + int((frac + '00')[:2])
        if sign == 'D':
            cents = -cents
        total += cents if tag == '62' else -cents
    print(path, total)
)PY",
                                           names);
    std::map<std::string, int64_t> result;
    std::istringstream lines(out);
    std::string path;
    long long total = 0;
    while (lines >> path >> total)
        result[path] = total;
    return result;
}

class WholeReconciliation : public downloadtest::DownloadFixture, public ::testing::WithParamInterface<const char*> {
public:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        ZENTAVO_SKIP_WITHOUT_SHARED_DATA("mt940");
        DownloadFixture::SetUp();
        if (IsSkipped())
            return;
        fUser.complainWhenEmpty = false;
        // The adoption shows its progress window from the application's
        // views.
        fSavedResources = UseApplicationResources();
        fCurrentBefore = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        SetAbgleichFehlerMelder([](int32_t error, int32_t message) {
            ADD_FAILURE() << "adoption failed: " << error << " " << message;
        });
        fSavedCounter = GetAbgleichEinstellungen().adoptCounter;
    }
    void TearDown() override {
        if (fRetrieval)
            fRetrieval->Free();
        fRetrieval = nullptr;
        for (TEigenkonto* account : fAccounts)
            ReleaseEntity(account);
        fAccounts.clear();
        GetAbgleichEinstellungen().adoptCounter = fSavedCounter;
        SetTodayForTesting({});
        SetAbgleichFehlerMelder(nullptr);
        if (fCurrentBefore > 0)
            res::UseResFile(fCurrentBefore);
        if (fSavedResources != 0)
            RestoreApplicationResources(fSavedResources > 0 ? fSavedResources
                                                            : res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        DownloadFixture::TearDown();
    }

    // A turnover as the retrieval hands it over: a pending booking, not
    // stored yet.
    TKontoeintrag* Turnover(int32_t account, const mt940umsaetze::Umsatz& u) {
        const int16_t kind = CentsOf(u) < 0 ? 8 : 7;
        TKontoeintrag* b = NewKontoeintrag(kKontobuchEintragType, fNextID, kind);
        b->PrepareNew();
        b->SetID(fNextID++);
        b->SetEigenkontoID(account);
        // The amount without its sign: the kind gives it.
        b->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(std::llabs(CentsOf(u))));
        const DMYLong date = DateOf(u);
        b->fValutaDatum = b->fGebuchtDatum = b->fBuchungsdatum = b->fKontobuchDatum = date;
        b->SetVerwendungszweck(u.purpose);
        b->SetFremdkontoName(u.name);
        b->SetFremdKontonummer(u.account);
        b->SetFremdBankcode(u.bank);
        b->SetBankText(u.postingText.empty() ? "UMSATZ" : u.postingText);
        return b;
    }

    std::vector<TKontoeintrag*> Stored(int32_t account) { return downloadtest::StoredEntries(account); }
    static void Release(std::vector<TKontoeintrag*>& entries) { downloadtest::ReleaseEntries(entries); }

    // One retrieval of the turnovers for the account, then the
    // reconciliation nobody sees.
    void Retrieve(TEigenkonto* account, const std::vector<mt940umsaetze::Umsatz>& turnovers) {
        DMYLong last = 0;
        for (const auto& u : turnovers)
            last = std::max(last, DateOf(u));
        SetTodayForTesting([last] { return last; });
        auto* downloads = new TDownloadKontoeintragKartei();
        downloads->InitDownloadKontoeintragKartei();
        for (const auto& u : turnovers) {
            TKontoeintrag* b = Turnover(account->GetID(), u);
            downloads->AddEntry(b);
            ReleaseEntity(b);
        }
        // The retrieval drops what is stored already, day by day.
        if (!fRetrieval) {
            fRetrieval = new TAbrufDocument();
            fRetrieval->InitAbrufDocument();
        }
        fRetrieval->SetAccount(account);
        bool changed = false;
        fRetrieval->MergeDownloadedEntries(downloads, nullptr, changed);
        AbgleichOeffnung opening;
        opening.runDate = last;
        opening.afterRetrieval = true;
        RunUnattendedReconciliation(account, downloads, opening);
    }

    // An order the user sent for the turnover: due a working day before
    // the booking, the purpose typed by the user (its first words).
    TKontoeintrag* OrderFor(int32_t account, const mt940umsaetze::Umsatz& u) {
        TKontoeintrag* order = NewKontoeintrag(kKontobuchEintragType, 0, 9);
        order->PrepareNew();
        order->SetEigenkontoID(account);
        order->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(-CentsOf(u)));
        const DMYLong due = AddToDate(-1, 0, 0, DateOf(u), true);
        order->fBuchungsdatum = order->fErfassungsdatum = order->fKontobuchDatum = due;
        std::istringstream words(u.purpose);
        std::string word, typed;
        for (int n = 0; n < 4 && words >> word; ++n)
            typed += (typed.empty() ? "" : " ") + word;
        order->SetVerwendungszweck(typed);
        order->SetFremdkontoName(u.name);
        order->SetFremdKontonummer(u.account);
        order->SetFremdBankcode(u.bank);
        order->Save(nullptr, 0);
        fHeld.push_back(order);
        return order;
    }

    std::vector<TEigenkonto*> fAccounts;
    TAbrufDocument* fRetrieval = nullptr;
    int32_t fNextID = 600000;
    int32_t fSavedCounter = 0;
    int16_t fSavedResources = 0;
    int16_t fCurrentBefore = 0;
};

TEST_P(WholeReconciliation, TwoOverlappingRetrievalsStoreEachTurnoverOnceAndBookTheOrders) {
    if (!PythonHasModule("re"))
        GTEST_SKIP() << "python3 is not there";
    const std::map<std::string, int64_t> balances = BalanceDifferences();
    int32_t accountID = 40;
    {
        const char* file = GetParam();
        const std::vector<mt940umsaetze::Umsatz> all = mt940umsaetze::ReadStatement(DataPath(file).string());
        ASSERT_FALSE(all.empty());
        auto* account = new TEigenkonto();
        account->IEigenkonto(++accountID, nullptr);
        account->SetBezeichnung(file);
        fAccounts.push_back(account);

        // Import 1 takes the first three fifths, import 2 from the second
        // fifth to the end, each widened to whole days: a retrieval or a
        // statement file brings a day whole, and the day merge pairs a
        // day's look-alikes by the bank's order within it. A stored entry
        // of a day that the next download brings only in part may take a
        // new look-alike of that day for itself.
        const size_t n = all.size();
        size_t end1 = std::max<size_t>(1, n * 3 / 5);
        while (end1 < n && DateOf(all[end1]) == DateOf(all[end1 - 1]))
            ++end1;
        size_t start2 = n * 2 / 5;
        while (start2 > 0 && DateOf(all[start2]) == DateOf(all[start2 - 1]))
            --start2;
        ASSERT_LT(start2, end1) << "the imports overlap";
        const std::vector<mt940umsaetze::Umsatz> first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(end1));
        const std::vector<mt940umsaetze::Umsatz> second(all.begin() + static_cast<std::ptrdiff_t>(start2), all.end());
        // Orders for every fifth debit, those of import 1 before it.
        std::vector<std::pair<TKontoeintrag*, size_t>> orders;
        int debit = 0;
        std::vector<size_t> ordered;
        for (size_t i = 0; i < n; ++i)
            if (CentsOf(all[i]) < 0 && debit++ % 5 == 0)
                ordered.push_back(i);
        for (size_t i : ordered)
            if (i < end1)
                orders.emplace_back(OrderFor(account->GetID(), all[i]), i);

        Retrieve(account, first);

        // The user writes memos to what was adopted and sends the orders
        // for turnovers of import 2.
        std::vector<TKontoeintrag*> stored = Stored(account->GetID());
        std::map<int32_t, std::string> memos;
        for (size_t k = 0; k < stored.size(); k += 3) {
            stored[k]->fNotiz = "geprüft " + std::to_string(k);
            stored[k]->Save(nullptr, 0);
            memos[stored[k]->GetID()] = stored[k]->fNotiz;
        }
        Release(stored);
        for (size_t i : ordered)
            if (i >= end1)
                orders.emplace_back(OrderFor(account->GetID(), all[i]), i);

        Retrieve(account, second);

        // Each turnover once: the booked entries are the turnovers by
        // amount and date.
        std::multiset<std::pair<int64_t, DMYLong>> expected, booked;
        int64_t expectedSum = 0;
        for (const auto& u : all) {
            expected.insert({CentsOf(u), DateOf(u)});
            expectedSum += CentsOf(u);
        }
        stored = Stored(account->GetID());
        int64_t sum = 0;
        for (TKontoeintrag* e : stored)
            if (IsDownloadValueDated(e)) {
                booked.insert({std::llround(e->GetBetragSigned(kWaehrungEUR)), DownloadBuchungsdatum(e)});
                sum += std::llround(e->GetBetragSigned(kWaehrungEUR));
            }
        EXPECT_EQ(booked, expected);
        EXPECT_EQ(sum, expectedSum);
        const auto balance = balances.find(DataPath(file).string());
        ASSERT_NE(balance, balances.end());
        EXPECT_EQ(sum, balance->second) << "the booked entries against the statements' balances";

        // Each order booked by its own booking, its typed purpose kept.
        for (auto& [order, index] : orders) {
            order->Read(0);
            EXPECT_TRUE(IsDownloadValueDated(order)) << "order for turnover " << index;
            EXPECT_EQ(DownloadBuchungsdatum(order), DateOf(all[index])) << "order for turnover " << index;
            EXPECT_EQ(std::llround(order->GetBetragSigned(kWaehrungEUR)), CentsOf(all[index]));
        }
        // The memos are still there.
        for (TKontoeintrag* e : stored)
            if (const auto memo = memos.find(e->GetID()); memo != memos.end())
                EXPECT_EQ(e->fNotiz.substr(0, memo->second.size()), memo->second);
        Release(stored);
    }
}

// An order due a working day before its booking, typed with a purpose of
// its own: booked by the first retrieval, it must be known as stored when
// the next retrieval brings its day again, whether or not the bank's
// purpose still resembles the typed one.
TEST_F(WholeReconciliation, ABookedOrderIsKnownWhenItsDayComesAgain)
{
    struct Case {
        const char* name;
        const char* bankPurpose;
    };
    const Case cases[] = {
        {"the purpose begins with the typed words", "SPENDE BRUNNENBAU TANSANIA 2025"},
        {"the bank's purpose is long",
         "SVWZ+SPENDE BRUNNENBAU TANSANIA 2025 PROJEKT 4711 VIELEN DANK FUER IHRE UNTERSTUETZUNG KREF+NONREF "
         "MREF+NONREF CRED+NONREF DEBT+NONREF"},
    };
    int32_t accountID = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mt940umsaetze::Umsatz u;
        u.year = 2025;
        u.month = 6;
        u.day = 12;
        u.cents = -250000;
        u.purpose = c.bankPurpose;
        u.name = "BRUNNEN E.V.";
        u.account = "DE02120300000000202051";
        u.bank = "BYLADEM1001";
        u.postingText = "SEPA-UEBERWEISUNG";
        auto* account = new TEigenkonto();
        account->IEigenkonto(++accountID, nullptr);
        fAccounts.push_back(account);
        TKontoeintrag* order = OrderFor(account->GetID(), u);
        order->SetVerwendungszweck("Spende Brunnen");
        order->Save(nullptr, 0);
        Retrieve(account, {u});
        Retrieve(account, {u});
        std::vector<TKontoeintrag*> stored = Stored(account->GetID());
        int booked = 0;
        for (TKontoeintrag* e : stored)
            booked += IsDownloadValueDated(e) ? 1 : 0;
        EXPECT_EQ(booked, 1);
        Release(stored);
        order->Read(0);
        EXPECT_TRUE(IsDownloadValueDated(order));
        EXPECT_EQ(order->fVerwendungszweck, "Spende Brunnen");
    }
}

// A booking of the corpus that the bank repeats monthly with its month in
// the purpose, on an account of its own; import 1 brings the first three
// months. The run nobody sees asks one question, the series proposal;
// answer 1 makes the repeating entry for the booking's day, the next
// month's date and the next month in its purpose.
class MonthlySeries : public WholeReconciliation {
public:
    void SetUp() override {
        WholeReconciliation::SetUp();
        if (IsSkipped())
            return;
        InitUZweckEditText();
        const std::vector<mt940umsaetze::Umsatz> corpus =
            mt940umsaetze::ReadStatement(DataPath("wolph-mt940/cmxl/mt940.sta").string());
        const auto debit = std::find_if(corpus.begin(), corpus.end(), [](const auto& u) { return u.cents < 0; });
        ASSERT_NE(debit, corpus.end());
        for (int month = 1; month <= 6; ++month) {
            mt940umsaetze::Umsatz u = *debit;
            u.year = 2024;
            u.month = month;
            u.day = 15;
            char purpose[32];
            std::snprintf(purpose, sizeof purpose, "MIETE %02d/2024", month);
            u.purpose = purpose;
            u.postingText = "DAUERAUFTRAG";
            fMonths.push_back(u);
        }
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(90, nullptr);
        fAccount->SetBezeichnung("Mietkonto");
        fAccounts.push_back(fAccount);

        fUser.answers = {1};
        Retrieve(fAccount, {fMonths[0], fMonths[1], fMonths[2]});
    }
    // The repeating entries stored for the account: date and purpose.
    std::vector<std::pair<DMYLong, std::string>> Repeating() {
        std::vector<std::pair<DMYLong, std::string>> found;
        std::vector<TKontoeintrag*> stored = Stored(fAccount->GetID());
        for (TKontoeintrag* e : stored)
            if (e->fWiederholung) {
                EXPECT_EQ(e->fGebuchtDatum, 0) << "a repeating entry is not booked";
                found.emplace_back(e->fBuchungsdatum, e->fVerwendungszweck);
            }
        Release(stored);
        return found;
    }

    std::vector<mt940umsaetze::Umsatz> fMonths;
    TEigenkonto* fAccount = nullptr;
};

TEST_F(MonthlySeries, TheSeriesIsProposedOnceAndAnswerOneMakesItsRepeatingEntry) {
    EXPECT_EQ(fUser.ShownIDs(), (std::vector<int16_t>{3228})) << "one proposal";
    EXPECT_EQ(Repeating(), (std::vector<std::pair<DMYLong, std::string>>{{DateOf(fMonths[3]), "MIETE 04/2024"}}));
}

// Import 2 brings months 3 to 5 and books them against the repeating
// entry: each month stays booked once, no second proposal, and the
// repeating entry then waits for the sixth month. The fourth month pays
// the repeating entry's execution: the execution is booked, the series
// goes on unbooked with the next month's purpose, so the fifth month is
// not booked a second time by an execution carrying the fourth's.
TEST_F(MonthlySeries, TheNextImportBooksItsMonthsAgainstTheRepeatingEntry) {
    fUser.shown.clear();
    fUser.answers.clear();
    Retrieve(fAccount, {fMonths[2], fMonths[3], fMonths[4]});
    EXPECT_TRUE(fUser.shown.empty()) << "the series is known";
    std::multiset<std::pair<DMYLong, std::string>> booked, expected;
    for (size_t m = 0; m < 5; ++m)
        expected.insert({DateOf(fMonths[m]), fMonths[m].purpose});
    std::vector<TKontoeintrag*> stored = Stored(fAccount->GetID());
    for (TKontoeintrag* e : stored)
        if (IsDownloadValueDated(e) && !e->fWiederholung) {
            EXPECT_EQ(std::llround(e->GetBetragSigned(kWaehrungEUR)), CentsOf(fMonths[0]));
            booked.insert({DownloadBuchungsdatum(e), e->fVerwendungszweck});
        }
    Release(stored);
    EXPECT_EQ(booked, expected) << "each month booked once";
    EXPECT_EQ(Repeating(), (std::vector<std::pair<DMYLong, std::string>>{{DateOf(fMonths[5]), "MIETE 06/2024"}}));
}

INSTANTIATE_TEST_SUITE_P(Statements, WholeReconciliation, ::testing::ValuesIn(kFiles));

} // namespace abgleichganztest
