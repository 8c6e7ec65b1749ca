// Statement files of the shared data imported into own accounts without
// entries: the entries each account's review receives against the small
// independent python3 reader of the tests, and a second import of the same
// file, which finds everything stored and adds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "CGOInterface.h"
#include "KernelEntry.h"
#include "UHBCIUmsatzAbfrage.h"
#include "MT940StreamSupport.h"
#include "PythonScripts.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoabgleich.h"
#include "UKontoeintragArten.h"
#include "UMT940Stream.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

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
        if (!fs::exists(Mt940Folder()))
            GTEST_SKIP() << "../shared/data/mt940 is not present";
        mt940support::UseKernelStatementFactories();
        InitUKontoabgleich();
        fCurrencies = std::make_unique<accounttest::CurrencyList>();
        SetAbrufReview(&fReview);
        // The own accounts the files name, without entries.
        for (const auto& [bank, number] : {std::pair{"12345678", "1234567890"}, std::pair{"50880050", "0194787400888"},
                                           std::pair{"50880050", "0194791600888"}}) {
            auto* account = new TEigenkonto();
            account->IEigenkonto(0, nullptr);
            account->PrepareNew();
            account->SetBezeichnung(std::string("Konto ") + number);
            account->SetBankKennung(bank);
            account->SetKontonummer(number);
            account->Save(nullptr, 0);
            fOwn.push_back(account);
        }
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

} // namespace abrufstatementfiletest
