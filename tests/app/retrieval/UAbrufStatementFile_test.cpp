// Statement files of the shared data imported into own accounts without
// entries: the entries each account's review receives against the small
// independent python3 reader of the tests, and a second import of the same
// file, which finds everything stored and adds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <unistd.h>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "../../VODARUR/accountinfo/BookingTestSupport.h"
#include "../../VODARUR/accountinfo/UmsatzAbfrageTestTools.h"
#include "CGOInterface.h"
#include "KernelEntry.h"
#include "UHBCIUmsatzAbfrage.h"
#include "UAusfuehrung.h"
#include "UZugangKeys.h"
#include "MT940StreamSupport.h"
#include "PythonScripts.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoabgleich.h"
#include "UKontoabgleichFenster.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UNumbers.h"
#include "UKontoeintragArten.h"
#include "UMT940Stream.h"
#include "UMultiMergeCommand.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "SharedTestData.h"

namespace abrufstatementfiletest {

using namespace abrufdoctest;
namespace fs = std::filesystem;

// A booking as compared: value date, signed cents.
using Row = std::tuple<DMYLong, int64_t>;

// Keeps what each review was handed and stores its turnovers, as the
// user's taking over of the new entries would.
struct StoringReview : AbrufReview {
    std::map<int32_t, std::vector<Row>> byAccount;
    int32_t reviews = 0;
    int32_t balances = 0;
    void Review(TAbrufDocument&, TEigenkonto* account, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        ++reviews;
        auto& rows = byAccount[account->GetID()];
        // Stored after the walk: the list hears of every stored pending
        // entry and changes under it.
        std::vector<TKontoeintrag*> taken;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* entry = list->EintragAt(i);
            if (entry->GetKind() == kArtSaldo) {
                ++balances;
                continue;
            }
            if (entry->fVerwendungszweck == res::GetIndString(kAbrufTurnoverTexts, 4)) {
                corrections.push_back(std::llround(entry->GetBetragSigned(kWaehrungEUR)));
                continue;
            }
            rows.emplace_back(entry->fValutaDatum, std::llround(entry->GetBetragSigned(kWaehrungEUR)));
            entry->Retain();
            taken.push_back(entry);
        }
        for (TKontoeintrag* entry : taken) {
            entry->PrepareNew();
            entry->Save(nullptr, 0);
        }
        list->Free();
        for (TKontoeintrag* entry : taken)
            ReleaseEntity(entry);
    }
    std::vector<int64_t> corrections;
};

fs::path Mt940Folder() { return fs::path(zentavo_test_paths::SharedDataDir()) / "mt940"; }

std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

// The bookings as the independent reader sees them.
std::vector<Row> ReaderRows(const fs::path& file)
{
    const fs::path reader = fs::path(zentavo_test_paths::TestDataDir()).parent_path() / "support" / "mt940_reader.py";
    std::vector<Row> rows;
    for (const std::string& line : Split(OutputOf("/usr/bin/python3 " + reader.string() + " " + file.string()), '\n')) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() < 5)
            continue;
        DMYLong value = 0;
        EXPECT_TRUE(StringToDate(f[0], value)) << f[0];
        std::string digits, decimals;
        EXPECT_TRUE(SplitAmount(f[3], digits, decimals)) << f[3];
        std::string plain;
        for (char c : digits)
            if (c != '.')
                plain += c;
        int64_t cents = std::stoll(plain) * 100 + std::stoll(decimals);
        if (f[2] == "D" || f[2] == "RC")
            cents = -cents;
        rows.emplace_back(value, cents);
    }
    return rows;
}

class StatementFileTest : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        if (IsSkipped())
            return;
        ZENTAVO_SKIP_WITHOUT_SHARED_DATA(Mt940Folder());
        mt940support::UseKernelStatementFactories();
        InitUKontoabgleich();
        fCurrencies = std::make_unique<accounttest::CurrencyList>();
        SetAbrufReview(&fReview);
        // The own accounts the files name, without entries.
        for (const auto& [bank, number] : {std::pair{"12345678", "1234567890"}, std::pair{"50880050", "0194787400888"},
                                           std::pair{"50880050", "0194791600888"}})
            fOwn.push_back(StoreOwnAccount(std::string("Konto ") + number, bank, number));
    }
    void TearDown() override
    {
        SetAbrufReview(nullptr);
        for (TEigenkonto* account : fOwn)
            ReleaseEntity(account);
        ReleaseAbgleichHelper();
        fCurrencies.reset();
        AbrufDocumentTest::TearDown();
    }
    StoringReview fReview;
    std::vector<TEigenkonto*> fOwn;
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;
};

TEST_F(StatementFileTest, FilesFillTheirAccountsAsTheIndependentReaderReadsThemAndOnlyOnce)
{
    struct File {
        const char* name;
        size_t accounts;
        std::vector<int64_t> corrections; // of the first import
    };
    const std::vector<File> files = {
        // The opening balance of 100,00 against an empty account.
        {"hbci4java/test-mt940-001.sta", 1, {10000}},
        {"wolph-mt940/betterplace/sepa_snippet.sta", 2, {}},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        const fs::path path = Mt940Folder() / file.name;
        std::vector<Row> expected = ReaderRows(path);
        ASSERT_FALSE(expected.empty());

        fReview = {};
        try {
            fDocument->ImportStatementFile(path.string());
        } catch (const TMAException& failure) {
            FAIL() << "failure " << failure.error << " " << failure.message;
        }
        EXPECT_EQ(fReview.byAccount.size(), file.accounts) << "every account of the file has its review";
        std::vector<Row> imported;
        for (const auto& [account, rows] : fReview.byAccount) {
            EXPECT_FALSE(rows.empty()) << "account " << account;
            imported.insert(imported.end(), rows.begin(), rows.end());
        }
        std::sort(expected.begin(), expected.end());
        std::sort(imported.begin(), imported.end());
        EXPECT_EQ(imported, expected);
        if (!file.corrections.empty())
            EXPECT_EQ(fReview.corrections, file.corrections);

        fReview = {};
        fDocument->ImportStatementFile(path.string());
        EXPECT_EQ(fReview.reviews, static_cast<int32_t>(file.accounts));
        size_t again = 0;
        for (const auto& [account, rows] : fReview.byAccount)
            again += rows.size();
        EXPECT_EQ(again, 0u) << "the same file again adds nothing";
        EXPECT_EQ(fDocument->GetAccount(), nullptr) << "the run gives its account back";
    }
}

TEST_F(StatementFileTest, AFileThatCannotBeReadFailsAndLeavesNoAccount)
{
    EXPECT_THROW(fDocument->ImportStatementFile((Mt940Folder() / "no-such-file.sta").string()), TMAException);
    EXPECT_EQ(fDocument->GetAccount(), nullptr);
    EXPECT_EQ(fReview.reviews, 0);
}

// Content that is no statement is refused with a failure the alert has
// words for, the reading's fault beside it, and nothing is reviewed.
TEST_F(StatementFileTest, ContentThatIsNoStatementIsRefusedWithItsFault)
{
    testfiles::TempFolder folder;
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"random bytes", testfiles::NoiseBytes(3000, 88172645u)},
        {"a letter", "Sehr geehrte Damen und Herren,\r\nanbei die Unterlagen.\r\n"},
        {"a cut statement", ":20:STARTUMS\r\n:25:37040044/0532013000\r\n:28C:00000/001\r\n:60F:C2301"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const std::string path = folder.File("umsaetze.sta");
        std::ofstream(path, std::ios::binary) << file.bytes;
        fReview = {};
        gExtraAlertText.clear();
        TMAException failure{-1, -1};
        try {
            fDocument->ImportStatementFile(path);
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
        }
        EXPECT_EQ(failure.error, kStatementFileUnreadable);
        EXPECT_FALSE(gExtraAlertText.empty()) << "the reading's fault";
        std::string reason;
        EXPECT_TRUE(GetErrorText(failure.error, 128, reason, false) && !reason.empty());
        EXPECT_EQ(fReview.reviews, 0);
        EXPECT_EQ(fDocument->GetAccount(), nullptr);
    }
}

// The kernel's statement parser (parser version 2) gives the same bookings
// as the stream reader and the independent reader: amounts and debit marks
// come from the booking's signed amount, not 0.
TEST_F(StatementFileTest, KernelParsedBookingsCarryTheirAmountsAndDates)
{
    for (const char* name : {"hbci4java/test-mt940-001.sta", "wolph-mt940/betterplace/sepa_mt9401.sta"}) {
        SCOPED_TRACE(name);
        const fs::path path = Mt940Folder() / name;
        std::vector<Row> expected = ReaderRows(path);
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const unsigned char lineBreak[] = {1, '\n'};
        int32_t tree = 0;
        // The parser answers only while the kernel counts as started.
        const bool wasStarted = IsKernelStarted();
        SetKernelStarted(true);
        ASSERT_EQ(HBCIParseUmsatzDaten(nullptr, nullptr, reinterpret_cast<unsigned char*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()), 0, 0, 0, lineBreak, 0, &tree),
                  0);
        fDocument->SetAccount(fOwn[0]);
        TList* list = NewList();
        int32_t read = 0;
        try {
            read = fDocument->ReadStatementObjects(static_cast<uintptr_t>(tree), list);
        } catch (const TMAException& failure) {
            ADD_FAILURE() << "failure " << failure.error;
        }
        SetKernelStarted(wasStarted);
        EXPECT_EQ(read, static_cast<int32_t>(expected.size()));
        std::vector<Row> built;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            auto* entry = static_cast<TKontoeintrag*>(list->At(i));
            built.emplace_back(entry->fValutaDatum, std::llround(entry->GetBetragSigned(kWaehrungEUR)));
        }
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            ReleaseEntity(static_cast<TEntity*>(list->At(i)));
        list->Free();
        CGODelete(tree);
        fDocument->ReleaseAccount();
        std::sort(expected.begin(), expected.end());
        std::sort(built.begin(), built.end());
        EXPECT_EQ(built, expected);
    }
}

TEST_F(StatementFileTest, ABookingInAnotherCurrencyAndARunWithoutAccountFail)
{
    // The funds code D (for DEM) in a statement of a euro account.
    std::string statement = ":20:STARTUMS\r\n:25:12345678/1234567890\r\n:28C:1/1\r\n:60F:C240301EUR100,00\r\n"
                            ":61:2403010301DD12,00NMSCNONREF\r\n:86:005?00LASTSCHRIFT\r\n"
                            ":62F:C240301EUR88,00\r\n-\r\n";
    const unsigned char lineBreak[] = {1, '\n'};
    int32_t tree = 0;
    const bool wasStarted = IsKernelStarted();
    SetKernelStarted(true);
    ASSERT_EQ(HBCIParseUmsatzDaten(nullptr, nullptr, reinterpret_cast<unsigned char*>(statement.data()),
                                   static_cast<int32_t>(statement.size()), 0, 0, 0, lineBreak, 0, &tree),
              0);
    TList* list = NewList();
    int32_t failure = 0;
    try {
        fDocument->ReadStatementObjects(static_cast<uintptr_t>(tree), list);
    } catch (const TMAException& caught) {
        failure = caught.error;
    }
    EXPECT_EQ(failure, -32532) << "no current account";
    fDocument->SetAccount(fOwn[0]);
    failure = 0;
    try {
        fDocument->ReadStatementObjects(static_cast<uintptr_t>(tree), list);
    } catch (const TMAException& caught) {
        failure = caught.error;
    }
    EXPECT_EQ(failure, -32535) << "the funds code is not the account's";
    EXPECT_EQ(list->GetSize(), 0);
    SetKernelStarted(wasStarted);
    list->Free();
    CGODelete(tree);
    fDocument->ReleaseAccount();
}


// ------------------------------------------------------------ turnover runs

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A job's statement data in parts, booked and pending, as the bank paged
// them.
struct Parts {
    std::vector<std::string> booked, pending;
    int32_t asked = 0;
    AbrufPartReader Reader()
    {
        return [this](int32_t part, bool isPending, std::string& bytes) {
            ++asked;
            const std::vector<std::string>& from = isPending ? pending : booked;
            if (part < 1 || part > static_cast<int32_t>(from.size()))
                return false;
            bytes = from[static_cast<size_t>(part - 1)];
            return true;
        };
    }
};

class TurnoverRunTest : public StatementFileTest {
public:
    void SetUp() override
    {
        StatementFileTest::SetUp();
        if (IsSkipped())
            return;
        fWasStarted = IsKernelStarted();
        // The kernel's parser answers only while the kernel counts as started.
        SetKernelStarted(true);
    }
    void TearDown() override
    {
        if (!IsSkipped())
            SetKernelStarted(fWasStarted);
        StatementFileTest::TearDown();
    }
    TEigenkonto* NewAccount(const std::string& name)
    {
        fOwn.push_back(StoreOwnAccount(name, "12345678", "1234567890"));
        return fOwn.back();
    }
    int32_t Run(TEigenkonto* account, Parts& parts, int16_t parserVersion, int32_t flags)
    {
        fDocument->SetVariable(209, std::to_string(parserVersion));
        try {
            fDocument->ImportAccountTurnovers(account, parts.Reader(), flags);
        } catch (const TMAException& failure) {
            return failure.error;
        }
        return 0;
    }
    bool fWasStarted = false;
};

// Paged data (a page ends inside a booking) read by the stream reader
// (parser version 0) and by the kernel's parser (version 2): the same
// bookings, amounts included, as the independent reader reads them.
TEST_F(TurnoverRunTest, TheStreamReaderAndTheKernelParserGiveTheSameEntries)
{
    for (const char* name : {"hbci4java/test-mt940-001.sta", "wolph-mt940/betterplace/sepa_mt9401.sta"}) {
        SCOPED_TRACE(name);
        const fs::path path = Mt940Folder() / name;
        std::vector<Row> expected = ReaderRows(path);
        ASSERT_FALSE(expected.empty());
        std::sort(expected.begin(), expected.end());
        const std::string bytes = FileBytes(path);
        Parts parts;
        parts.booked = {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)};
        for (int16_t version : {0, 2}) {
            SCOPED_TRACE(version);
            TEigenkonto* account = NewAccount(std::string("Lauf ") + std::to_string(version));
            fReview = {};
            ASSERT_EQ(Run(account, parts, version, kAbrufMerge), 0);
            EXPECT_EQ(fReview.reviews, 1);
            std::vector<Row> imported = fReview.byAccount[account->GetID()];
            std::sort(imported.begin(), imported.end());
            EXPECT_EQ(imported, expected);
            // The same data again add nothing.
            fReview = {};
            ASSERT_EQ(Run(account, parts, version, kAbrufMerge), 0);
            EXPECT_TRUE(fReview.byAccount[account->GetID()].empty());
            EXPECT_EQ(fDocument->GetAccount(), nullptr) << "the run gives its account back";
        }
    }
}

constexpr const char* kOneBooking = ":20:STARTUMS\r\n:25:12345678/1234567890\r\n:28C:1/1\r\n:60F:C240301EUR100,00\r\n"
                                    ":61:2403010301DR12,00NMSCNONREF\r\n:86:005?00LASTSCHRIFT?20Miete\r\n"
                                    ":62F:C240301EUR%s\r\n-\r\n";

std::string OneBooking(const std::string& closing)
{
    std::string text = kOneBooking;
    text.replace(text.find("%s"), 2, closing);
    return text;
}

// Balances that do not add up with the bookings between them get one
// correction of the difference; the opening balance against the empty
// account gets its own.
TEST_F(TurnoverRunTest, BalancesThatDoNotAddUpGetOneCorrectionOfTheDifference)
{
    struct Case {
        const char* closing;
        std::vector<int64_t> corrections;
    };
    for (const Case& c : {Case{"88,00", {10000}}, Case{"88,01", {1, 10000}}, Case{"87,95", {-5, 10000}}}) {
        SCOPED_TRACE(c.closing);
        TEigenkonto* account = NewAccount(std::string("Saldo ") + c.closing);
        Parts parts;
        parts.booked = {OneBooking(c.closing)};
        fReview = {};
        ASSERT_EQ(Run(account, parts, 0, kAbrufMerge), 0);
        std::vector<int64_t> corrections = fReview.corrections;
        std::sort(corrections.begin(), corrections.end());
        EXPECT_EQ(corrections, c.corrections);
        EXPECT_EQ(fReview.byAccount[account->GetID()], (std::vector<Row>{{0x07E80301, -1200}}));
    }
}

// What a review was handed: per entry its kind, id and signed cents.
struct ListedReview : AbrufReview {
    struct Listed {
        int16_t kind;
        int32_t id;
        int64_t cents;
        bool isNew;
    };
    std::vector<Listed> entries;
    void Review(TAbrufDocument&, TEigenkonto*, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* entry = list->EintragAt(i);
            const int64_t cents = std::llround(entry->GetKind() == kArtSaldo ? entry->GetSaldoRoh(kWaehrungEUR)
                                                                            : entry->GetBetragSigned(kWaehrungEUR));
            entries.push_back({entry->GetKind(), entry->GetID(), cents, entry->IsNew()});
        }
        list->Free();
    }
};

// The correction that brings the account to the bank's opening balance is
// numbered before that balance: the book, which orders a day by number,
// books it before the opening balance it leads to, and the opening balance
// before the closing one. (The stream reader gives both balances.)
TEST_F(TurnoverRunTest, TheCorrectionToTheOpeningBalanceIsNumberedBeforeTheBanksBalances)
{
    {
        const int16_t version = 0;
        TEigenkonto* account = NewAccount("Nummern");
        Parts parts;
        parts.booked = {OneBooking("88,00")};
        ListedReview listed;
        SetAbrufReview(&listed);
        const int32_t result = Run(account, parts, version, kAbrufMerge);
        SetAbrufReview(&fReview);
        ASSERT_EQ(result, 0);
        int32_t correction = 0, opening = 0, closing = 0;
        for (const ListedReview::Listed& entry : listed.entries) {
            if (entry.kind == kArtSaldo && entry.cents == 10000)
                opening = entry.id;
            else if (entry.kind == kArtSaldo && entry.cents == 8800)
                closing = entry.id;
            else if (entry.kind != kArtSaldo && entry.cents == 10000) {
                correction = entry.id;
                EXPECT_TRUE(entry.isNew) << "the correction is not stored before it is taken over";
            }
        }
        ASSERT_NE(opening, 0);
        ASSERT_NE(closing, 0);
        ASSERT_NE(correction, 0) << "the correction has its number when it is handed over";
        EXPECT_LT(correction, opening);
        EXPECT_LT(opening, closing);
    }
}

// An own account of the type value the test gives it.
class TypedAccount : public TEigenkonto {
public:
    int16_t GetKontoTyp() override { return fTyp; }
    int16_t fTyp = 0;
};

// Without a review installed a run ends in the review window; for an
// account of type 4 or more the window is built and closed at once unless
// the run asks for the review.
TEST_F(TurnoverRunTest, TheReviewWindowOfAnAccountOfTypeFourOrMoreShowsOnlyWhenAsked)
{
    TestApplication application;
    InitUKontoabgleichFenster();
    SetAbrufReview(nullptr);
    // A review closed with bookings left may ask what becomes of them.
    struct Closer : MergeBenutzer {
        int16_t Dialog(int16_t, const std::array<std::string, 4>&) override { return 1; }
        int16_t Alert(int16_t, const std::array<std::string, 4>&) override { return 1; }
    } closer;
    SetMergeBenutzer(&closer);
    const struct {
        int16_t typ;
        int32_t flags;
        bool shown;
    } cases[] = {{0, kAbrufMerge, true},
                 {3, kAbrufMerge, true},
                 {4, kAbrufMerge, false},
                 {21, kAbrufMerge, false},
                 {4, kAbrufMerge | kAbrufShowReview, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.typ) + ", flags " + std::to_string(c.flags));
        auto* account = new TypedAccount();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Typ " + std::to_string(++n));
        account->SetBankKennung("12345678");
        account->SetKontonummer("1234567890");
        account->Save(nullptr, 0);
        fOwn.push_back(account);
        account->fTyp = c.typ;
        const size_t before = AbgleichFenster().size();
        Parts parts;
        parts.booked = {OneBooking("88,00")};
        EXPECT_EQ(Run(account, parts, 0, c.flags), 0);
        ASSERT_EQ(AbgleichFenster().size(), before + (c.shown ? 1 : 0));
        if (!c.shown)
            continue;
        auto* window = dynamic_cast<TAbgleichWindow*>(AbgleichFenster().back());
        ASSERT_NE(window, nullptr);
        std::string title;
        window->GetTitle(title);
        EXPECT_TRUE(title.ends_with("Typ " + std::to_string(n))) << title;
        window->Close();
    }
    SetMergeBenutzer(nullptr);
    SetAbrufReview(&fReview);
}

// Without data the run ends at the first part; with nothing to review only
// the retrieval date is stored, with the review flag the review opens.
TEST_F(TurnoverRunTest, AJobWithoutDataStoresOnlyTheRetrievalDate)
{
    TEigenkonto* account = NewAccount("Leer");
    for (int16_t version : {0, 2}) {
        Parts parts;
        fReview = {};
        ASSERT_EQ(Run(account, parts, version, kAbrufMerge | kAbrufStoreRetrieval), 0);
        EXPECT_EQ(fReview.reviews, 0);
        EXPECT_LE(parts.asked, 2) << "part 1 of booked and of pending data";
        DMYLong retrieved = 0, stand = 0;
        account->GetLetzterAbruf(retrieved);
        account->GetStandDatumAbruf(stand);
        EXPECT_EQ(retrieved, Today());
        EXPECT_EQ(stand, 0) << "no turnovers counted";
        ASSERT_EQ(Run(account, parts, version, kAbrufShowReview), 0);
        EXPECT_EQ(fReview.reviews, 1) << "the review flag shows even an empty review";
    }
}

// The turnovers a review is handed (balances and corrections aside), each
// with its pending mark.
struct PendingMarks : AbrufReview {
    std::vector<std::tuple<int64_t, bool>> rows;
    int32_t balances = 0;
    // The balances the review would take over as booked, and those left
    // pending.
    int32_t bookedBalances = 0;
    int32_t pendingBalances = 0;
    void Review(TAbrufDocument&, TEigenkonto*, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* entry = list->EintragAt(i);
            if (entry->GetKind() == kArtSaldo) {
                ++balances;
                ++(IsDownloadValueDated(entry) ? bookedBalances : pendingBalances);
            } else if (entry->fVerwendungszweck != res::GetIndString(kAbrufTurnoverTexts, 4))
                rows.emplace_back(std::llround(entry->GetBetragSigned(kWaehrungEUR)), entry->fImportmarke);
        }
        list->Free();
    }
};

// Pending data follow the booked ones; the stream reader reads them as
// they come, the kernel as MT942. They reach the review marked pending.
TEST_F(TurnoverRunTest, PendingTurnoversReachTheReviewMarkedAsPending)
{
    const std::string pending = ":20:STARTDISPE\r\n:25:12345678/1234567890\r\n:28C:00000/001\r\n:34F:EURD0,\r\n"
                                ":13D:2403021200+0100\r\n:61:2403020302DR5,00NMSCNONREF\r\n"
                                ":86:005?00LASTSCHRIFT?20Vorgemerkt\r\n:90D:1EUR5,00\r\n:90C:0EUR0,\r\n-\r\n";
    for (int16_t version : {0, 2}) {
        SCOPED_TRACE(version);
        PendingMarks seen;
        SetAbrufReview(&seen);
        Parts parts;
        parts.booked = {OneBooking("88,00")};
        parts.pending = {pending};
        const int32_t failure = Run(NewAccount("Vorgemerkt " + std::to_string(version)), parts, version, kAbrufMerge);
        SetAbrufReview(&fReview);
        ASSERT_EQ(failure, 0);
        std::sort(seen.rows.begin(), seen.rows.end());
        EXPECT_EQ(seen.rows, (std::vector<std::tuple<int64_t, bool>>{{-1200, false}, {-500, true}}));
        // The bank's booked balances are booked; the balance with the
        // pending turnovers in it stays pending as they do (the kernel's
        // reading hands on no balances).
        if (seen.balances > 0) {
            EXPECT_GE(seen.bookedBalances, 1);
            EXPECT_EQ(seen.pendingBalances, 1);
        }
        EXPECT_GT(seen.balances, version == 0 ? 0 : -1);
    }
}

// A statement file without a review installed ends in the review window:
// the account's name in its title, the file's bookings listed; taking them
// over stores them, so the same file again brings nothing new.
TEST_F(TurnoverRunTest, AFileImportEndsInTheReviewWindowWhoseTakingOverStoresTheEntries)
{
    TestApplication application;
    InitUKontoabgleichFenster();
    const fs::path path = Mt940Folder() / "hbci4java/test-mt940-001.sta";
    const std::vector<Row> expected = ReaderRows(path);
    SetAbrufReview(nullptr);
    const size_t before = AbgleichFenster().size();
    try {
        fDocument->ImportStatementFile(path.string());
    } catch (const TMAException& failure) {
        SetAbrufReview(&fReview);
        FAIL() << "failure " << failure.error;
    }
    SetAbrufReview(&fReview);
    ASSERT_EQ(AbgleichFenster().size(), before + 1);
    auto* window = dynamic_cast<TAbgleichWindow*>(AbgleichFenster().back());
    ASSERT_NE(window, nullptr);
    std::string title, name;
    window->GetTitle(title);
    fOwn[0]->GetDisplayName(name);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(title.substr(title.size() - std::min(title.size(), name.size())), name);
    EXPECT_GT(title.size(), name.size()) << "the window's own title comes first";
    TAbgleichSichtView* sicht = window->GetAbgleichSicht();
    ASSERT_NE(sicht, nullptr);
    ASSERT_NE(sicht->fDownloads, nullptr);
    int32_t bookings = 0;
    for (int32_t i = 1; i <= sicht->fDownloads->GetSize(); ++i)
        if (sicht->fDownloads->EintragAt(i)->GetKind() != kArtSaldo)
            ++bookings;
    EXPECT_GE(bookings, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(sicht->fDownloadView->fRowCount, sicht->fDownloads->GetSize()) << "every download has its row";
    const QImage grab = GrabToolkitWindow(window);
    SaveToolkitArtefact(grab, "statement-review-window.png");
    EXPECT_FALSE(grab.isNull());

    static std::vector<std::pair<int32_t, int32_t>> failures;
    failures.clear();
    SetAbgleichFehlerMelder([](int32_t error, int32_t message) { failures.emplace_back(error, message); });
    sicht->AdoptAll();
    SetAbgleichFehlerMelder(nullptr);
    EXPECT_TRUE(failures.empty()) << failures.front().first << " " << failures.front().second;
    // The bank's balances go with its bookings: the window keeps nothing.
    EXPECT_EQ(sicht->fDownloads->GetSize(), 0);
    window->Close();
    EXPECT_EQ(AbgleichFenster().size(), before);
    fReview = {};
    fDocument->ImportStatementFile(path.string());
    size_t again = 0;
    for (const auto& [account, rows] : fReview.byAccount)
        again += rows.size();
    EXPECT_EQ(again, 0u) << "the window stored the bookings";
}


// A kernel started to read recorded answers, for a test's length; the
// started mark the fixture set is given back.
class RecordedKernel {
public:
    RecordedKernel() : fStarted(IsKernelStarted())
    {
        SetKernelStarted(false);
        fWiring.emplace(hbcitest::AppWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
    }
    ~RecordedKernel()
    {
        FreeElementReadBuffer();
        fWiring.reset();
        SetKernelStarted(fStarted);
    }
    RecordedKernel(const RecordedKernel&) = delete;
    RecordedKernel& operator=(const RecordedKernel&) = delete;

private:
    bool fStarted;
    std::optional<hbcitest::ZentavoKernelScope> fWiring;
};

// A turnover job of the test bank answered with two recorded pages (the
// bank's 3040 paging): the job's data through the stream reader and
// through the kernel's own parse of the job (or of the parts) give what the
// independent reader reads from the joined pages.
TEST_F(TurnoverRunTest, ARecordedPagedJobGivesTheSameEntriesThroughBothReaders)
{
    const auto page1 = umsatztest::Recorded("phpfints-dkb-11-response.txt");
    const auto page2 = umsatztest::Recorded("phpfints-dkb-12-response.txt");
    if (!fs::exists(page1) || !fs::exists(page2))
        GTEST_SKIP() << "recorded answers not found in " << page1.parent_path();
    RecordedKernel kernel;
    {
        umsatztest::AnswerJob job;
        std::string joined;
        for (const auto& page : {page1, page2}) {
            const auto found = umsatztest::ReadRecorded(page, "HIKAZ");
            ASSERT_EQ(found.size(), 1u) << page;
            job.Add(found[0]);
            const unsigned char* bytes = nullptr;
            int32_t length = 0;
            ASSERT_EQ(HBCIGetUmsatzDaten(&job, job.Reference(), static_cast<int32_t>(job.answers.size()), 0, &bytes,
                                         &length),
                      0);
            joined.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        const fs::path joinedFile = fs::temp_directory_path() / ("zentavo-paged-" + std::to_string(getpid()) + ".sta");
        std::ofstream(joinedFile, std::ios::binary) << joined;
        const std::vector<Row> booked = ReaderRows(joinedFile);
        fs::remove(joinedFile);
        ASSERT_FALSE(booked.empty());
        // The recorded closing balance is 1,00 below opening balance and
        // bookings; the kernel's parse hands that over as a booking of the
        // last day.
        const Row difference{0x07E3090D, -100};
        for (int16_t version : {0, 2}) {
            std::vector<Row> expected = booked;
            if (version == 2)
                expected.push_back(difference);
            std::sort(expected.begin(), expected.end());
            SCOPED_TRACE(version);
            TEigenkonto* account = NewAccount("Seiten " + std::to_string(version));
            fDocument->SetVariable(209, std::to_string(version));
            fReview = {};
            try {
                fDocument->ImportTurnoverJob(reinterpret_cast<uintptr_t>(static_cast<CHBCIJob*>(&job)),
                                             job.Reference(), account, kAbrufMerge);
            } catch (const TMAException& failure) {
                ADD_FAILURE() << "failure " << failure.error;
            }
            std::vector<Row> imported = fReview.byAccount[account->GetID()];
            std::sort(imported.begin(), imported.end());
            EXPECT_EQ(imported, expected);
            // The job's parts handed to the kernel's parser one by one.
            Parts parts;
            parts.booked = {joined.substr(0, joined.size() / 2), joined.substr(joined.size() / 2)};
            TEigenkonto* other = NewAccount("Teile " + std::to_string(version));
            fReview = {};
            ASSERT_EQ(Run(other, parts, version, kAbrufMerge), 0);
            imported = fReview.byAccount[other->GetID()];
            std::sort(imported.begin(), imported.end());
            EXPECT_EQ(imported, expected) << "parts";
        }
    }
}

// The recorded job whose answers belong to the order of one query entry:
// the execution finds it by the entry's kernel reference, and the import
// must ask for that order's answers and no other.
struct QueryJob : umsatztest::AnswerJob {
    void* order = nullptr;
    CHBCISegment* FindAntwortForRefCon(void* refCon, bool isExtern, int32_t index) const override
    {
        return refCon == order ? AnswerJob::FindAntwortForRefCon(Reference(), isExtern, index) : nullptr;
    }
};

// The execution's command, keeping its error lines.
struct LinesCommand : AusfuehrungsCommand {
    void AddFehler(TKontoeintrag*, const std::string& text, bool) override { fLines.push_back(text); }
    void SetEntryAusgefuehrt(TKontoeintrag*, const std::string&, const std::string&, DMYLongValue) override {}
    void BookSammelauftrag(const std::vector<TKontoeintrag*>&, const std::string&, uint32_t, const std::string&,
                           const std::string&, DMYLongValue) override
    {
    }
    void AddWindow(TWindow*) override {}
    std::vector<std::string> fLines;
};

// The database's own check and its count of stored account-book entries, through
// python3's sqlite3.
std::vector<std::string> DatabaseCheck(const std::string& path)
{
    const std::string script = "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                               "print(c.execute('PRAGMA integrity_check').fetchone()[0]); "
                               "print(c.execute('SELECT count(*) FROM [d:Kontobuch]').fetchone()[0])";
    return Split(OutputOf("/usr/bin/python3 -c \"" + script + "\" '" + path + "'"), '\n');
}

// The order execution's answer to a turnover query of an account (mode 7)
// goes through the retrieval's runs as the program's start installs them:
// the recorded paged answers of the test bank end as stored entries of the
// account, as many and with the amounts the independent reader reads from
// the pages; the same answer again adds nothing, and the database stays
// sound.
TEST_F(TurnoverRunTest, TheExecutionsTurnoverAnswerEndsAsStoredEntriesOfTheAccount)
{
    const auto page1 = umsatztest::Recorded("phpfints-dkb-11-response.txt");
    const auto page2 = umsatztest::Recorded("phpfints-dkb-12-response.txt");
    if (!fs::exists(page1) || !fs::exists(page2))
        GTEST_SKIP() << "recorded answers not found in " << page1.parent_path();
    RecordedKernel kernel;
    const SaldoDienste previousSaldo = GetSaldoDienste();
    InstallTurnoverImports();
    {
        QueryJob job;
        for (const auto& page : {page1, page2}) {
            const auto found = umsatztest::ReadRecorded(page, "HIKAZ");
            ASSERT_EQ(found.size(), 1u) << page;
            job.Add(found[0]);
        }
        // The independent reader's bookings of the joined pages.
        job.order = job.Reference();
        std::string joined;
        for (int32_t part = 1; part <= 2; ++part) {
            const unsigned char* bytes = nullptr;
            int32_t length = 0;
            ASSERT_EQ(HBCIGetUmsatzDaten(&job, job.Reference(), part, 0, &bytes, &length), 0);
            joined.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        const fs::path joinedFile = fs::temp_directory_path() / ("zentavo-query-" + std::to_string(getpid()) + ".sta");
        std::ofstream(joinedFile, std::ios::binary) << joined;
        std::vector<Row> expected = ReaderRows(joinedFile);
        fs::remove(joinedFile);
        ASSERT_FALSE(expected.empty());
        std::sort(expected.begin(), expected.end());

        LinesCommand command;
        const AusfuehrungsDienste previous = GetAusfuehrungsDienste();
        AusfuehrungsDienste dienste = previous;
        int32_t orderRef = 0;
        int16_t status = 1;
        CHBCIJob* current = &job;
        dienste.findJobByRefCon = [&](int32_t ref) { return ref == orderRef ? current : nullptr; };
        dienste.getOrderResult = [&](int32_t ref, int16_t& answer, std::string&) {
            answer = status;
            return ref == orderRef ? 0 : -32532;
        };
        dienste.mapError = [](int32_t code) { return code; };
        SetAusfuehrungsDienste(dienste);
        auto* handler = new THBCIAusfuehrungsOutputHandler();
        handler->InitAusfuehrungsOutputHandler(&command, false);

        fDocument->SetVariable(209, "0");
        TEigenkonto* account = NewAccount("Abfrage");
        account->fAbrufart = 7;
        TKontoeintrag* query = NewKontoeintrag(kKontoeintragType, 0, kArtSaldo);
        query->fEigenkontoID = account->GetID();
        orderRef = KontoToKernelContext(query);
        job.order = reinterpret_cast<void*>(static_cast<intptr_t>(orderRef));

        const auto storedBefore = DatabaseCheck(fDatabase->Path());
        ASSERT_EQ(storedBefore.size(), 2u);
        fReview = {};
        handler->ReadSaldoAntwort(query);
        EXPECT_TRUE(command.fLines.empty()) << command.fLines.front();
        std::vector<Row> imported = fReview.byAccount[account->GetID()];
        std::sort(imported.begin(), imported.end());
        EXPECT_EQ(imported, expected);
        const auto storedAfter = DatabaseCheck(fDatabase->Path());
        ASSERT_EQ(storedAfter.size(), 2u);
        EXPECT_EQ(storedAfter[0], "ok");
        EXPECT_EQ(std::stoll(storedAfter[1]) - std::stoll(storedBefore[1]), static_cast<int64_t>(expected.size()));

        // The same answer again finds every booking stored; a refused
        // order's data are still read, and nothing is new either.
        for (int16_t answer : {1, 3}) {
            SCOPED_TRACE(answer);
            status = answer;
            fReview = {};
            handler->ReadSaldoAntwort(query);
            EXPECT_TRUE(command.fLines.empty());
            EXPECT_TRUE(fReview.byAccount[account->GetID()].empty());
        }
        // An answer without data records the retrieval on the account, but
        // only when the bank executed the order.
        QueryJob empty;
        empty.order = job.order;
        current = &empty;
        for (int16_t answer : {3, 1}) {
            SCOPED_TRACE(answer);
            status = answer;
            fReview = {};
            handler->ReadSaldoAntwort(query);
            EXPECT_TRUE(command.fLines.empty());
            EXPECT_EQ(fReview.reviews, 0);
            DMYLong retrieved = 0;
            account->GetLetzterAbruf(retrieved);
            EXPECT_EQ(retrieved, answer == 1 ? Today() : DMYLong(0));
        }
        EXPECT_EQ(DatabaseCheck(fDatabase->Path()), storedAfter);

        EXPECT_EQ(fDocument->GetAccount(), nullptr) << "the run gives its account back";

        handler->Free();
        ReleaseEntity(query);
        ReleaseAllKernelContexts();
        SetAusfuehrungsDienste(previous);
    }
    SetSaldoDienste(previousSaldo);
}

// A credit card's answer read by the execution (mode 8) goes through the
// retrieval's runs as the program's start installs them: every turnover of
// the card's answers becomes an entry of the review with its signed amount
// and booking date, and the error lines stay empty.
TEST_F(TurnoverRunTest, TheExecutionsCreditCardAnswerFillsTheReview)
{
    RecordedKernel kernel;
    const SaldoDienste previousSaldo = GetSaldoDienste();
    InstallTurnoverImports();
    {
        QueryJob job;
        job.Add("DIKKU:5:2:3+4711+ID+D:10,5:EUR:20240301:120000+20240201+20240229"
                "+4711:20240301:20240302::::::12,5:EUR:D:Laden eins:Ort"
                "+4711:20240305:20240306::::::3,:EUR:C:Erstattung:Ort'");
        job.Add("DIKKU:6:2:3+4711+ID+D:10,5:EUR:20240301:120000++"
                "+4711:20240310:20240311::::::1,:EUR:D:Laden zwei:Ort'");
        LinesCommand command;
        const AusfuehrungsDienste previous = GetAusfuehrungsDienste();
        AusfuehrungsDienste dienste = previous;
        int32_t orderRef = 0;
        dienste.findJobByRefCon = [&](int32_t ref) { return ref == orderRef ? static_cast<CHBCIJob*>(&job) : nullptr; };
        dienste.getOrderResult = [&](int32_t ref, int16_t& answer, std::string&) {
            answer = 1;
            return ref == orderRef ? 0 : -32532;
        };
        dienste.mapError = [](int32_t code) { return code; };
        SetAusfuehrungsDienste(dienste);
        auto* handler = new THBCIAusfuehrungsOutputHandler();
        handler->InitAusfuehrungsOutputHandler(&command, false);
        TEigenkonto* account = NewAccount("Karte");
        account->fAbrufart = 8;
        TKontoeintrag* query = NewKontoeintrag(kKontoeintragType, 0, kArtSaldo);
        query->fEigenkontoID = account->GetID();
        orderRef = KontoToKernelContext(query);
        job.order = reinterpret_cast<void*>(static_cast<intptr_t>(orderRef));
        fReview = {};
        handler->ReadSaldoAntwort(query);
        EXPECT_TRUE(command.fLines.empty()) << command.fLines.front();
        std::vector<Row> imported = fReview.byAccount[account->GetID()];
        std::sort(imported.begin(), imported.end());
        // Without a third date the value date is the booking date.
        EXPECT_EQ(imported, (std::vector<Row>{{0x07E80301, -1250}, {0x07E80305, 300}, {0x07E8030A, -100}}));
        EXPECT_EQ(fDocument->GetAccount(), nullptr) << "the run gives its account back";
        handler->Free();
        ReleaseEntity(query);
        ReleaseAllKernelContexts();
        SetAusfuehrungsDienste(previous);
    }
    SetSaldoDienste(previousSaldo);
}

// The balance correction the program's start installs: the difference as a
// correction entry in the answer's currency on the balance date, with the
// correction text, before the bank's balance entry of that date; both go
// to the review, and the run gives the account back.
TEST_F(TurnoverRunTest, ABankBalanceApartFromTheBookIsACorrectionForReview)
{
    struct Taken {
        int16_t kind;
        int64_t cents;
        DMYLong booked, value;
        WaehrungCode currency;
        bool correctionText;
    };
    struct Capture : AbrufReview {
        std::vector<Taken> taken;
        void Review(TAbrufDocument&, TEigenkonto*, TDownloadKontoeintragKartei* list, bool, int32_t) override
        {
            for (int32_t i = 1; i <= list->GetSize(); ++i) {
                TKontoeintrag* e = list->EintragAt(i);
                const bool balance = e->GetKind() == kArtSaldo;
                taken.push_back({e->GetKind(),
                                 std::llround(balance ? e->GetSaldoRoh(kWaehrungEUR) : e->GetBetragSigned(kWaehrungEUR)),
                                 e->fBuchungsdatum, e->fValutaDatum, e->GetWaehrung(),
                                 e->fVerwendungszweck == res::GetIndString(kAbrufTurnoverTexts, 4)});
            }
            list->Free();
        }
    };
    const SaldoDienste previousSaldo = GetSaldoDienste();
    InstallTurnoverImports();
    const DMYLong date = 0x07EA010E;
    for (const double difference : {-655.0, 1.0, 250000.0}) {
        SCOPED_TRACE(difference);
        Capture capture;
        SetAbrufReview(&capture);
        TEigenkonto* account = NewAccount("Saldo " + std::to_string(difference));
        TWindow* window = GetSaldoDienste().bookSaldoKorrektur(account, nullptr, kWaehrungEUR, date, 12345, difference);
        SetAbrufReview(&fReview);
        EXPECT_EQ(window, nullptr) << "the review took the entries";
        ASSERT_EQ(capture.taken.size(), 2u);
        const Taken& correction = capture.taken[0];
        EXPECT_EQ(correction.kind, kArtUmsatz);
        EXPECT_EQ(correction.cents, std::llround(difference));
        EXPECT_EQ(correction.booked, date);
        EXPECT_EQ(correction.value, date);
        EXPECT_EQ(correction.currency, kWaehrungEUR);
        EXPECT_TRUE(correction.correctionText);
        const Taken& balance = capture.taken[1];
        EXPECT_EQ(balance.kind, kArtSaldo);
        EXPECT_EQ(balance.cents, 12345);
        EXPECT_EQ(balance.booked, date);
        EXPECT_EQ(fDocument->GetAccount(), nullptr);
    }
    SetSaldoDienste(previousSaldo);
}

// The booking items of an executed camt query: the booked ones become new
// entries of the queried account with the report's balances, the pending
// ones join them marked as pending; an answer whose pending list names two
// accounts cannot be filed into the one queried (-32532).
TEST_F(TurnoverRunTest, ACamtAnswersBookedAndPendingItemsReachTheQueriedAccount)
{
    RecordedKernel kernel;
    booking_test::FakeJob job;
    job.order.SetRefCon(&job.reference, true);
    booking_test::FakeAnswer& answer = job.AddAnswer();
    answer.booked = {{3, 10000}, {4, -2550}};
    answer.pending = {{5, -700}};
    answer.pendingOpening = 7450;
    TEigenkonto* account = NewAccount("Camt");
    PendingMarks seen;
    SetAbrufReview(&seen);
    int32_t failure = 0;
    try {
        fDocument->ImportBookingItemsJob(&job, &job.reference, account, kAbrufMerge);
    } catch (...) {
        failure = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(failure, 0);
    std::sort(seen.rows.begin(), seen.rows.end());
    EXPECT_EQ(seen.rows, (std::vector<std::tuple<int64_t, bool>>{{-2550, false}, {-700, true}, {10000, false}}));

    // Pending lists of two accounts (the second in dollars).
    booking_test::FakeJob two;
    two.order.SetRefCon(&two.reference, true);
    two.AddAnswer().booked = {{3, 10000}};
    two.answers.back()->pending = {{5, -700}};
    booking_test::FakeAnswer& other = two.AddAnswer();
    other.pending = {{6, -800}};
    other.pendingCurrency = "USD";
    seen = {};
    failure = 0;
    try {
        fDocument->ImportBookingItemsJob(&two, &two.reference, account, kAbrufMerge);
    } catch (...) {
        failure = CaughtFailure(std::current_exception()).error;
    }
    SetAbrufReview(&fReview);
    EXPECT_EQ(failure, -32532);
    EXPECT_TRUE(seen.rows.empty());
}

} // namespace abrufstatementfiletest
