// The own account of a statement file: found by its connection, the
// question before an account without the trailing "00" is taken, and the
// accounts an import makes with their names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "UEigenkonto.h"

namespace abruflaeufetest {

using namespace abrufdoctest;

const std::string kBullet = "\xA5";

struct Answers : AbrufKontoRueckfrage {
    int16_t answer = 2;
    std::vector<std::vector<std::string>> asked;
    int16_t AskShortened(const std::string& bank, const std::string& account, const std::string& shortened) override
    {
        asked.push_back({bank, account, shortened});
        return answer;
    }
    TEigenkonto* ChooseAccount(bool& makeNew) override
    {
        makeNew = false;
        return nullptr;
    }
};

class ImportAccountTest : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        if (IsSkipped())
            return;
        SetAbrufKontoRueckfrage(&fAnswers);
        fOwn = new TEigenkonto();
        fOwn->IEigenkonto(0, nullptr);
        fOwn->PrepareNew();
        fOwn->SetBezeichnung("Giro");
        fOwn->fBankKennung = "10000000";
        fOwn->fKontonummer = "1234";
        fOwn->Save(nullptr, 0);
    }
    void TearDown() override
    {
        SetAbrufKontoRueckfrage(nullptr);
        if (fOwn)
            ReleaseEntity(fOwn);
        AbrufDocumentTest::TearDown();
    }
    Answers fAnswers;
    TEigenkonto* fOwn = nullptr;
};

TEST_F(ImportAccountTest, AnAccountNumberWithTrailingZerosIsTakenOnlyWhenTheUserSaysSo)
{
    struct Case {
        const char* name;
        const char* account;
        int16_t answer;
        bool asks, takesOwn;
    } cases[] = {
        {"the account itself", "1234", 2, false, true},
        {"zeros, accepted", "123400", 1, true, true},
        {"zeros, refused", "123400", 2, true, false},
        {"zeros, dismissed", "123400", 3, true, false},
        {"just two zeros", "00", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fAnswers.answer = c.answer;
        fAnswers.asked.clear();
        TEigenkonto* account = fDocument->ImportFileForAccount(c.name, "10000000", c.account, "", "");
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(account->GetID() == fOwn->GetID(), c.takesOwn);
        if (c.asks)
            EXPECT_EQ(fAnswers.asked, (std::vector<std::vector<std::string>>{{"10000000", c.account, "1234"}}));
        else
            EXPECT_TRUE(fAnswers.asked.empty());
        if (!c.takesOwn) {
            EXPECT_EQ(account->GetBezeichnung(), kBullet + c.name);
            EXPECT_EQ(account->fKontonummer, c.account);
            EXPECT_EQ(account->fBankKennung, "10000000");
            // The next case asks about the same number again.
            account->Delete();
        }
        ReleaseEntity(account);
    }
}

TEST_F(ImportAccountTest, NewAccountsAreNamedWithABulletAndACounterWhenTheNameIsTaken)
{
    const std::string longName(40, 'K');
    struct Case {
        const char* name;
        std::string given, bank, account, bic, iban;
        std::string wantName, wantBank, wantAccount, wantIBAN, wantBIC;
    };
    const std::vector<Case> cases = {
        {"a German IBAN names bank code and account", "Tagesgeld", "", "", "COBADEFFXXX",
         "DE89370400440532013000", kBullet + "Tagesgeld", "37040044", "532013000", "DE89370400440532013000",
         "COBADEFFXXX"},
        {"the same name again takes the counter 2", "Tagesgeld", "20000000", "777", "", "",
         kBullet + "Tagesgeld 2", "20000000", "777", "", ""},
        {"and then 3", "Tagesgeld", "20000000", "778", "", "", kBullet + "Tagesgeld 3", "20000000", "778", "", ""},
        {"a long name is cut to 30 characters", longName, "", "", "", "", kBullet + std::string(30, 'K'), "", "", "",
         ""},
        {"with the counter, so that both fit", longName, "30000000", "1", "", "",
         kBullet + std::string(28, 'K') + " 2", "30000000", "1", "", ""},
        {"texts of the wrong form are left out", "Fremd", "1000", "12AB", "", "GB29NWBK60161331926819",
         kBullet + "Fremd", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEigenkonto* account = fDocument->ImportFileForAccount(c.given, c.bank, c.account, c.bic, c.iban);
        ASSERT_NE(account, nullptr);
        EXPECT_NE(account->GetID(), fOwn->GetID());
        EXPECT_EQ(account->GetBezeichnung(), c.wantName);
        EXPECT_EQ(account->fBankKennung, c.wantBank);
        EXPECT_EQ(account->fKontonummer, c.wantAccount);
        EXPECT_EQ(account->fIBAN, c.wantIBAN);
        EXPECT_EQ(account->fBIC, c.wantBIC);
        ReleaseEntity(account);
    }
    // The account made from the IBAN is found by it next time.
    TEigenkonto* again = fDocument->ImportFileForAccount("Tagesgeld", "", "", "", "DE89370400440532013000");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetBezeichnung(), kBullet + "Tagesgeld");
    ReleaseEntity(again);
}

} // namespace abruflaeufetest
