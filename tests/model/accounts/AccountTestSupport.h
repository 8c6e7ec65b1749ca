// What the account tests share: a bank directory of a few banks whose
// entities count their uses, the logged-in user as the tests set it, the
// application's resources, and a database on a temporary file with the
// application's schema and a known field key table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../store/EntityTestKinds.h"
#include "UDatabaseApplication.h"
#include "UFremdkonto.h"
#include "UKonto.h"
#include "../../support/PythonScripts.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"
#include "StandInApplication.h"

namespace accounttest {

using namespace entitytest;

constexpr uint32_t kTestBank = 0x42414E4B; // 'BANK'

// A bank of the test directory.
class TTestBank : public TEntity {
    MA_DECLARE_CLASS(TTestBank)
public:
    BLZ fCode = 0;
    std::string fBIC;
    std::string fName;
    std::string fSeat;
    bool fAccountsPass = true;
};
ENTITY_TEST_CLASS(TTestBank, TEntity)

// The bank directory of the tests: banks by code, found by BIC too.
class TestBankDirectory : public KontoBankDirectory {
public:
    ~TestBankDirectory() override
    {
        for (auto& [code, bank] : fBanks)
            ReleaseEntity(bank);
    }
    TTestBank* Add(BLZ code, const std::string& bic, const std::string& name, const std::string& seat,
                   bool accountsPass = true)
    {
        auto* bank = new TTestBank();
        bank->IEntity(kTestBank, code, nullptr, kStoredEntityTag, false, true);
        bank->fCode = code;
        bank->fBIC = bic;
        bank->fName = name;
        bank->fSeat = seat;
        bank->fAccountsPass = accountsPass;
        fBanks[code] = bank;
        return bank;
    }
    TEntity* GetBankByID(BLZ code) override
    {
        ++fLookups;
        const auto found = fBanks.find(code);
        if (found == fBanks.end())
            return nullptr;
        found->second->Retain();
        return found->second;
    }
    TEntity* FindBankByBIC(std::string_view bic) override
    {
        for (auto& [code, bank] : fBanks)
            if (!bic.empty() && bank->fBIC == bic) {
                bank->Retain();
                return bank;
            }
        return nullptr;
    }
    BLZ GetBankCode(TEntity* bank) override { return static_cast<TTestBank*>(bank)->fCode; }
    std::string GetBankBIC(TEntity* bank) override { return static_cast<TTestBank*>(bank)->fBIC; }
    std::string GetBankNameAndSeat(TEntity* bank) override
    {
        auto* b = static_cast<TTestBank*>(bank);
        return b->fName + ", " + b->fSeat;
    }
    bool CheckKontonummer(TEntity* bank, std::string_view account) override
    {
        fChecked.emplace_back(account);
        return static_cast<TTestBank*>(bank)->fAccountsPass;
    }

    std::map<BLZ, TTestBank*> fBanks;
    std::vector<std::string> fChecked;
    int fLookups = 0;
};

// Installs a directory for one test and puts the one before it back.
class DirectoryInstalled {
public:
    explicit DirectoryInstalled(KontoBankDirectory* directory) : fBefore(GetKontoBankDirectory())
    {
        SetKontoBankDirectory(directory);
    }
    ~DirectoryInstalled() { SetKontoBankDirectory(fBefore); }
    DirectoryInstalled(const DirectoryInstalled&) = delete;
    DirectoryInstalled& operator=(const DirectoryInstalled&) = delete;

private:
    KontoBankDirectory* fBefore;
};

// The logged-in user, as the tests set it.
class TAccountTestApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TAccountTestApplication)
public:
    int32_t GetCurrentUserID() override { return fUser; }
    int32_t fUser = 0;
};
ENTITY_TEST_CLASS(TAccountTestApplication, TDatabaseApplication)

// The application's resources (the account messages) and the number
// formats of the running numbers, started once as the program starts them.
inline void OpenApplicationResources()
{
    static const int16_t file = [] {
        InitUZentavoDialogItems();
        return res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
    }();
    ASSERT_GT(file, 0) << ZENTAVO_APP_RESOURCE_FILE;
    // A view test before may have left its own files on top of the chain.
    res::UseResFile(file);
}

// The lines of a message text.
inline std::vector<std::string> MessageLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\r', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The items of the account messages that a text holds, one per line.
inline std::set<int16_t> MessageItems(const std::string& text)
{
    std::set<int16_t> items;
    for (const std::string& line : MessageLines(text)) {
        int16_t found = 0;
        for (int16_t item = 1; item <= 20; ++item)
            if (KontoMessage(item) == line)
                found = item;
        EXPECT_NE(found, 0) << "not an account message: " << line;
        items.insert(found);
    }
    return items;
}

// The field key table of the tests' databases: byte i is (37 i + 11) mod 256.
inline std::array<uint8_t, 256> TestFieldKeyTable()
{
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>((37 * i + 11) & 0xFF);
    return table;
}

inline std::string HexOf(const std::array<uint8_t, 256>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes)
        hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

// A database with the application's schema, the test key table and a
// logged-in user.
class AccountDatabaseTest : public ::testing::Test {
public:
    void SetUp() override
    {
        OpenApplicationResources();
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        fDatabase = std::make_unique<EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        fDatabase->Database().SetFieldKeyTable(TestFieldKeyTable());
        fSavedApplication = gApplication;
        fApplication = new TAccountTestApplication();
        gApplication = fApplication;
        SetUser(1);
    }
    void TearDown() override
    {
        if (fApplication)
            EndStandInApplication(fApplication, fSavedApplication);
        fDatabase.reset();
    }
    void SetUser(int32_t user) { fApplication->fUser = user; }

    std::unique_ptr<EntityDatabase> fDatabase;
    TEvtHandler* fSavedApplication = nullptr;
    TAccountTestApplication* fApplication = nullptr;
};

// A stored counter-party account.
inline void StoreFremdkonto(const char* name, const char* bank, const char* account, const char* holder)
{
    auto* konto = new TFremdkonto();
    konto->IFremdkonto(0, nullptr);
    konto->PrepareNew();
    konto->SetBezeichnung(name);
    konto->SetBankKennung(bank);
    konto->SetKontonummer(account);
    konto->SetInhaber(holder);
    konto->Save(nullptr, 0);
    ReleaseEntity(konto);
}

// An IBAN and a BIC as python3-stdnum reads them: "valid valid bank-code
// account-without-zeros".
inline std::string StdnumIBANAndBIC(const std::string& iban, const std::string& bic)
{
    return RunPythonScript("import sys\nfrom stdnum import iban, bic\n"
                           "i, b = sys.stdin.read().split()\n"
                           "print(iban.is_valid(i), bic.is_valid(b), i[4:12], i[12:].lstrip('0'))\n",
                           iban + " " + bic);
}

} // namespace accounttest
