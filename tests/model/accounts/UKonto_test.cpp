// Accounts in general: the bank identifier and account text in every
// target by format, the setters that switch the format, the address texts,
// the columns and the import, and the stored fields' checks with their
// messages, IBANs cross-checked with python3-stdnum.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "PythonScripts.h"
#include "UKonto.h"
#include "UNorvakBinding.h"

namespace kontotest {

using namespace accounttest;

constexpr uint32_t kFremdkonto = 0x464B4F4E; // 'FKON'

// The length comes from the handle's size, so the bytes need no terminating zero. A null handle,
// meaning no messages were written, gives an empty string. The handle still belongs to the caller,
// who disposes of it.
std::string HandleText(mm::Handle handle)
{
    return handle ? std::string(*handle, static_cast<size_t>(mm::GetHandleSize(handle))) : std::string();
}

// Each test gets its own bank directory and list of accounts, while the outcome of loading the
// check-digit library is shared by the whole suite.
class Accounts : public ::testing::Test {
public:
    // Runs once, before the suite's first test. An empty folder short-circuits the load and leaves
    // sLibrary false, which makes the tests that need check digits skip instead of fail.
    static void SetUpTestSuite()
    {
        OpenApplicationResources();
        StartEntityUnit();
        const std::string folder = zentavo_test_paths::NorvakDir();
        sLibrary = !folder.empty() && zentavo::LoadNorvakLibrary(folder);
    }
    void SetUp() override
    {
        // The hex escapes are Mac Roman umlauts. Each one ends where it should because the next
        // letter, l or r, is not a hex digit; before a letter from a to f the text would have to
        // be split into two literals.
        fDirectory.Add(37040044, "COBADEFFXXX", "Commerzbank", "K\x9Aln");
        fDirectory.Add(10020500, "BFSWDE33BER", "Bank f\x9Fr Sozialwirtschaft", "Berlin", false);
    }
    // The account is recorded in fKonten and released in TearDown, so a test must not release it
    // itself.
    TKonto* NewKonto()
    {
        auto* konto = new TKonto();
        konto->IKonto(kFremdkonto, 0, nullptr);
        fKonten.push_back(konto);
        return konto;
    }
    // GoogleTest calls this even after a failed ASSERT has left the test early, so the accounts
    // are released on that path too. The fixture's members still exist here, so the directory is
    // installed while the accounts go.
    void TearDown() override
    {
        for (TKonto* konto : fKonten)
            ReleaseEntity(konto);
    }

    static inline bool sLibrary = false;
    TestBankDirectory fDirectory;
    // Must stay declared after fDirectory: members are built in order and destroyed in reverse, so
    // the installed pointer refers to a living directory for as long as it is installed.
    DirectoryInstalled fInstalled{&fDirectory};
    std::vector<TKonto*> fKonten;
};

TEST_F(Accounts, TheBankIdentifierInEveryTargetByFormat)
{
    struct Case {
        const char* bank;
        const char* account;
        int16_t format;
        int16_t target;
        const char* expected;
    };
    // In a German IBAN the bank code is characters 5 to 12: DE89 is followed by 37040044. The
    // French IBAN has no such code, so target 1 gives an empty text there.
    const Case cases[] = {
        // National: the code itself, the directory's BIC for 2 and 3.
        {"37040044", "532013000", 1, 0, "37040044"},
        {"37040044", "532013000", 1, 1, "37040044"},
        {"37040044", "532013000", 1, 2, "COBADEFFXXX"},
        {"37040044", "532013000", 1, 3, "COBADEFFXXX"},
        {"37040044", "532013000", 1, 2000, ""},
        {"12345678", "532013000", 1, 2, ""},
        // IBAN: the bank code inside a German IBAN for 1, the BIC for 3.
        {"COBADEFFXXX", "DE89370400440532013000", 2, 1, "37040044"},
        {"COBADEFFXXX", "DE89 3704 0044 0532 0130 00", 2, 1, "37040044"},
        {"COBADEFFXXX", "DE89370400440532013000", 2, 2, "COBADEFFXXX"},
        {"COBADEFFXXX", "DE89370400440532013000", 2, 3, "COBADEFFXXX"},
        {"COBADEFFXXX", "DE89370400440532013000", 2, 1000, ""},
        {"BNPAFRPPXXX", "FR1420041010050500013M02606", 2, 1, ""},
        // Other: the bank text for 2 only.
        {"BANKXXYY", "ACCOUNT 123", 3, 2, "BANKXXYY"},
        {"BANKXXYY", "ACCOUNT 123", 3, 3, "BANKXXYY"},
        {"BANKXXYY", "ACCOUNT 123", 3, 1, ""},
        {"", "ACCOUNT 123", 3, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank) + " / " + c.account + " / " + std::to_string(c.target));
        TKonto* konto = NewKonto();
        konto->SetBankKennung(c.bank);
        konto->SetKontonummer(c.account);
        // A wrong format ends the test here, because the same target means something different in
        // each format and the next comparison would tell nothing.
        ASSERT_EQ(konto->GetKontoformat(), c.format);
        EXPECT_EQ(konto->GetBankKennung(c.target), c.expected);
    }
}

TEST_F(Accounts, SettingATextSwitchesTheFormatAndForgetsTheCode)
{
    TKonto* konto = NewKonto();
    konto->SetBankKennung("COBADEFFXXX");
    EXPECT_EQ(konto->GetKontoformat(), kKontoFormatOther) << "a BIC beside no IBAN";
    konto->SetKontonummer("DE89370400440532013000");
    EXPECT_EQ(konto->GetKontoformat(), kKontoFormatIBAN);
    EXPECT_EQ(konto->GetBLZ(), 37040044) << "the code inside the German IBAN";
    // The last ten characters of the IBAN, after DE89 and the bank code, with the leading zero
    // kept.
    EXPECT_EQ(konto->GetKontonummer(kKontoTargetDigits), "0532013000");
    // Ten characters with the blanks, eight digits without. The account text is still the IBAN at
    // this point, yet the new bank text alone turns the format national.
    konto->SetBankKennung("370 400 44");
    EXPECT_EQ(konto->GetKontoformat(), kKontoFormatNational) << "an eight-digit code is national";
    EXPECT_EQ(konto->GetBankKennung(0), "37040044") << "a national text of other than 8 characters loses its blanks";
    konto->SetKontonummer("532013000");
    EXPECT_EQ(konto->GetKontoformat(), kKontoFormatNational);
    EXPECT_EQ(konto->GetBLZ(), 37040044);
    // Seven digits and a blank make exactly eight characters, so the text is left as it is and no
    // bank code can be read from it.
    konto->SetBankKennung("1234 567");
    EXPECT_EQ(konto->GetBankKennung(0), "1234 567") << "eight characters keep their blanks";
    EXPECT_EQ(konto->GetBLZ(), 0);
    // Unlike the text setters, this one fills the cached code as well as the text.
    konto->SetBLZ(10020500);
    EXPECT_EQ(konto->GetBankKennung(0), "10020500");
    EXPECT_EQ(konto->fBLZCache, 10020500);
    // Changing only the account number also resets the cache to -1; the next GetBLZ works the code
    // out again from the unchanged bank text.
    konto->SetKontonummer("1");
    EXPECT_EQ(konto->fBLZCache, -1) << "every text setter forgets the code";
    EXPECT_EQ(konto->GetBLZ(), 10020500);
    EXPECT_EQ(konto->GetKompaktKontonummer(), "1");
    // With the bank text empty, an account text with letters that is no IBAN makes the format
    // other. The compact form drops the blank but keeps the hyphen.
    konto->SetBankKennung("");
    konto->SetKontonummer("ACCOUNT-77 X");
    EXPECT_EQ(konto->GetKontoformat(), kKontoFormatOther);
    EXPECT_EQ(konto->GetBLZ(), 0);
    EXPECT_EQ(konto->GetKompaktKontonummer(), "ACCOUNT-77X");
}

TEST_F(Accounts, TheCityWithACountryPrefixAndWithoutItsPostcode)
{
    struct Case {
        const char* ort;
        bool prefix;
        const char* getOrt;
        const char* ohnePLZ;
        const char* laendercode;
    };
    // A prefix is two capital letters and a hyphen, so "de-" and "D-" stay part of the city. A
    // postcode is dropped when five digits, a blank and a town follow each other: "12345" and
    // "12345-Ort" stay whole, as does the four-digit "1010 Wien".
    const Case cases[] = {
        {"AT-1010 Wien", true, "1010 Wien", "1010 Wien", "AT"},
        {"DE-50667 K\x9Aln", true, "50667 K\x9Aln", "K\x9Aln", "DE"},
        {"50667 K\x9Aln", false, "50667 K\x9Aln", "K\x9Aln", "DE"},
        {"12345", false, "12345", "12345", "DE"},
        {"12345-Ort", false, "12345-Ort", "12345-Ort", "DE"},
        {"de-Bonn", false, "de-Bonn", "de-Bonn", "DE"},
        {"D-", false, "D-", "D-", "DE"},
        {"FR-", true, "", "", "FR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ort);
        TKonto* konto = NewKonto();
        // Without a prefix the country comes from this bank's BIC: the fifth and sixth characters
        // of COBADEFFXXX are DE.
        konto->SetBLZ(37040044);
        konto->SetKontonummer("532013000");
        konto->SetOrt(c.ort);
        EXPECT_EQ(konto->HasLaenderPrefix(), c.prefix);
        EXPECT_EQ(konto->GetOrt(), c.getOrt);
        EXPECT_EQ(konto->GetOrtOhnePLZ(), c.ohnePLZ);
        EXPECT_EQ(konto->GetLaendercode(), c.laendercode) << "else the directory BIC's country";
    }
    TKonto* konto = NewKonto();
    konto->SetInhaber("Erika Muster");
    konto->SetZusatz("z. Hd.");
    konto->SetStrasse("Weg 1");
    konto->SetOrt("AT-1010 Wien");
    // The full address has an empty line between street and city and leaves the country out. The
    // lines without the holder have no such gap and end with the country code.
    EXPECT_EQ(konto->GetAnschrift(), "Erika Muster\rz. Hd.\rWeg 1\r\r1010 Wien");
    EXPECT_EQ(konto->GetAnschriftZeilen(), "z. Hd.\rWeg 1\r1010 Wien\rAT");
    // With false the first line is empty where the addition "z. Hd." stood, but its line break
    // remains.
    EXPECT_EQ(konto->GetAuslandsAnschrift(false), "\rWeg 1\r1010 Wien\rAT");
    // Clearing the city removes the AT prefix, which would otherwise win over the country in the
    // IBAN.
    konto->SetOrt("");
    konto->SetKontonummer("CH9300762011623852957");
    EXPECT_EQ(konto->GetLaendercode(), "CH") << "the IBAN's country without a BIC";
    konto->SetInhaber(std::string(60, 'x'));
    EXPECT_EQ(konto->GetInhaber().size(), 54u);
    konto->SetInhaber(std::string(54, 'x'));
    konto->SetZusatz(std::string(35, 'y'));
    konto->SetStrasse(std::string(35, 'z'));
    konto->SetOrt(std::string(35, 'o'));
    // The four texts alone come to 54 + 35 + 35 + 35 = 159 characters, so the address is cut to
    // 131.
    EXPECT_EQ(konto->GetAnschrift().size(), 131u);
}

TEST_F(Accounts, ColumnsAndImportedFields)
{
    TKonto* konto = NewKonto();
    struct Import {
        int16_t field;
        const char* text;
        bool taken;
    };
    // Refused are the id in field 1, an empty name and the unknown field 10. The accepted values
    // build up in one account and are read back below.
    const Import imports[] = {
        {1, "17", false},          {2, "", false},       {2, "Lieferant", true}, {3, "cobadeffxxx", true},
        {4, "DE89370400440532013000", true}, {5, "Hans Lieferant", true}, {6, "AT-1010 Wien", true},
        {7, "ja", true},           {8, "GmbH", true},    {9, "Ring 2", true},    {10, "x", false},
    };
    for (const Import& i : imports) {
        SCOPED_TRACE(i.field);
        EXPECT_EQ(konto->ImportFieldText(i.field, i.text, nullptr), i.taken);
    }
    EXPECT_EQ(konto->GetBankKennung(0), "COBADEFFXXX") << "a BIC is upper-cased";
    EXPECT_EQ(konto->GetKontoformat(), kKontoFormatNational) << "the import leaves the format to the check";
    EXPECT_TRUE(konto->IsInMenu());
    EXPECT_TRUE(konto->ImportFieldText(3, "bank x", nullptr));
    EXPECT_EQ(konto->GetBankKennung(0), "bank x") << "no BIC, no upper case";
    // Puts a national bank and account back, so that the columns below show the national form with
    // the bank code in groups.
    konto->ImportFieldText(3, "37040044", nullptr);
    konto->SetKontonummer("532013000");
    // The first column is the id, still 0 because the account was not saved and the import of "17"
    // was refused. Column 10 does not exist and gives an empty text.
    const std::vector<std::string> expected = {"0",         "Lieferant",    "370 400 44", "532013000", "Hans Lieferant",
                                               "AT-1010 Wien", "ja",        "GmbH",       "Ring 2",    ""};
    for (int16_t column = 1; column <= 10; ++column) {
        SCOPED_TRACE(column);
        std::string text;
        konto->GetColumnText(column, 0, text);
        EXPECT_EQ(text, expected[static_cast<size_t>(column - 1)]);
    }
    EXPECT_TRUE(konto->ImportFieldText(2, std::string(40, 'n'), nullptr));
    EXPECT_EQ(konto->GetBezeichnung().size(), 31u) << "a longer text is cut";
}

// The items are message numbers held in a set, so their order and repeats do not matter. The ok
// flag is compared separately, since many messages leave the account acceptable.
struct ValidateCase {
    const char* name;
    const char* bank;
    const char* account;
    const char* holder;
    const char* bezeichnung;
    std::set<int16_t> items;
    bool ok;
};

TEST_F(Accounts, TheStoredFieldsCheckGivesItsMessages)
{
    // The cases keep bare pointers into these two strings, so both must outlive the table.
    const std::string thirtyFive(35, 'X');
    const std::string thirtyFour(34, 'X');
    // Items 6, 9, 13 and 14 come with a refusal, while wrong check digits (4, 12) and a missing
    // BIC (15) only warn. Item 1 accompanies both outcomes, so it does not decide. For other
    // accounts 34 characters pass and 35 are refused.
    const ValidateCase cases[] = {
        {"national and known", "37040044", "532013000", "Erika", "Giro", {}, true},
        {"check digits fail", "10020500", "1234", "Erika", "Giro", {4}, true},
        {"sixteen digits skip the check", "10020500", "1234567890123456", "Erika", "Giro", {}, true},
        {"twelve digits", "37040044", "123456789012", "Erika", "Giro", {10}, true},
        {"code not in the directory", "12345678", "1234", "Erika", "Giro", {7, 1}, true},
        {"invalid code", "99999999", "1234", "Erika", "Giro", {14, 1}, false},
        {"other characters", "37040044", "12a4", "Erika", "Giro", {9}, false},
        {"all zeros", "37040044", "0000", "Erika", "Giro", {2}, true},
        {"neither bank nor account", "", "", "", "Giro", {}, true},
        {"neither, without a name", "", "", "", "", {6}, false},
        {"holder from the name", "37040044", "532013000", "", "Giro", {8}, true},
        {"holder and name missing", "37040044", "532013000", "", "", {6, 3}, false},
        {"IBAN with BIC", "COBADEFFXXX", "DE89370400440532013000", "Erika", "Giro", {}, true},
        {"IBAN without BIC", "", "DE89370400440532013000", "Erika", "Giro", {15}, true},
        {"BIC of another country", "BNPAFRPPXXX", "DE89370400440532013000", "Erika", "Giro", {16}, true},
        {"wrong IBAN check digits", "COBADEFFXXX", "DE88370400440532013000", "Erika", "Giro", {12}, true},
        // Right check digits, but one digit short of a German IBAN.
        {"IBAN of a wrong length", "COBADEFFXXX", "DE5137040044053201300", "Erika", "Giro", {19}, true},
        // A bank text that is neither code nor BIC keeps the account national.
        {"neither code nor BIC", "Bank X", "1234", "Erika", "Giro", {14, 1}, false},
        {"other identification", "BANKXXYY", "ACC 1", "Erika", "Giro", {}, true},
        {"other of 35 characters", "BANKXXYY", thirtyFive.c_str(), "Erika", "Giro", {13}, false},
        {"other without bank", "", thirtyFour.c_str(), "Erika", "Giro", {15}, true},
    };
    if (!sLibrary)
        GTEST_SKIP() << "the check-digit library is not built";
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKonto* konto = NewKonto();
        konto->SetBezeichnung(c.bezeichnung);
        konto->SetInhaber(c.holder);
        // Written straight into the fields, past the setters, so no setter has chosen a format and
        // Validate has to work it out from the texts.
        konto->fBankKennung = c.bank;
        konto->fKontonummer = c.account;
        // Starts null and stays so when there is nothing to report; HandleText then gives an empty
        // text, which must match an empty set. A handle that was made is disposed of below.
        mm::Handle messages = nullptr;
        bool ok = true;
        konto->Validate(messages, ok);
        EXPECT_EQ(MessageItems(HandleText(messages)), c.items) << HandleText(messages);
        EXPECT_EQ(ok, c.ok);
        if (messages)
            mm::DisposeHandle(messages);
        // Item 8 reports that the empty holder was filled in, so the account's name must now be
        // the holder.
        if (c.items.count(8))
            EXPECT_EQ(konto->GetInhaber(), c.bezeichnung);
    }
    // The national bank code becomes its eight digits.
    TKonto* konto = NewKonto();
    konto->SetBezeichnung("Giro");
    konto->fBankKennung = "370 400 44";
    konto->fKontonummer = "532013000";
    mm::Handle messages = nullptr;
    // Starts false, so the expectation below also shows that Validate sets the flag to true and
    // does not just leave it alone.
    bool ok = false;
    konto->Validate(messages, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(konto->GetBankKennung(0), "37040044");
    if (messages)
        mm::DisposeHandle(messages);
    EXPECT_EQ(fDirectory.fChecked.empty(), false) << "the bank's own method was asked";
}

TEST_F(Accounts, TheIBANCheckAgreesWithStdnum)
{
    if (!PythonHasModule("stdnum.iban"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import stdnum (Debian package python3-stdnum)";
    if (!sLibrary)
        GTEST_SKIP() << "the check-digit library is not built";
    // Pairs such as DE89 and DE88 differ in one digit, so both verdicts occur. What is expected
    // comes from stdnum and is not written down here.
    const std::vector<std::string> ibans = {"DE89370400440532013000", "DE88370400440532013000",
                                            "GB82WEST12345698765432", "GB82WEST12345698765433",
                                            "FR1420041010050500013M02606", "NL91ABNA0417164300"};
    std::string input;
    for (const std::string& iban : ibans)
        input += iban + "\n";
    const std::string verdicts = RunPythonScript(
        "import sys\nfrom stdnum import iban\nfor line in sys.stdin:\n"
        "    print('1' if iban.is_valid(line.strip()) else '0')\n",
        input);
    // The script prints one digit and a newline for each IBAN, so six IBANs give twelve
    // characters. A script that failed or printed less stops the test here, before the loop
    // indexes past the end.
    ASSERT_EQ(verdicts.size(), ibans.size() * 2) << verdicts;
    for (size_t i = 0; i < ibans.size(); ++i) {
        SCOPED_TRACE(ibans[i]);
        // Skips the newlines: the verdict on the third IBAN, i = 2, is character 4.
        const bool valid = verdicts[2 * i] == '1';
        TKonto* konto = NewKonto();
        konto->SetBezeichnung("Ausland");
        konto->SetInhaber("Erika");
        // Without a BIC other messages such as item 15 can appear, so only item 12 is compared
        // below and ok is not looked at.
        konto->fBankKennung = "";
        konto->fKontonummer = ibans[i];
        mm::Handle messages = nullptr;
        bool ok = false;
        konto->Validate(messages, ok);
        const std::set<int16_t> items = MessageItems(HandleText(messages));
        EXPECT_EQ(items.count(12) == 0, valid) << "item 12 exactly when stdnum refuses the check digits";
        if (messages)
            mm::DisposeHandle(messages);
    }
}

} // namespace kontotest
