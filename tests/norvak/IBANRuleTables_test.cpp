// Every row of the replacement lists that the Bundesbank publishes with its
// IBAN rules, read from the outside copy of the list, through the rule that
// reads it: the IBAN made for a listed account at a bank of that rule
// carries the replacement (and python3-stdnum verifies it), a replaced bank
// code or account prefix puts its bank into the IBAN, and a listed bank
// without IBAN gets none. One test per rule and table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "NorvakIBAN.h"
#include "StdnumIBANCheck.h"

namespace IBANRuleTables_test {

namespace {

using RuleFunction = int32_t (*)(int32_t, const char*, const char*, char*, char*);

const std::string kListPath = std::string(ZENTAVO_SHARED_DATA_DIR) + "/iban-rules/published-replacements.tsv";

struct ListRow {
    std::string rule, table, key, replacement;
    int line;
};

// A plain reading of the tab-separated list (header line first).
std::vector<ListRow> ReadList(const std::string& path)
{
    std::vector<ListRow> rows;
    std::ifstream in(path);
    std::string line;
    int number = 1;
    std::getline(in, line);
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        fields.resize(4);
        rows.push_back({fields[0], fields[1], fields[2], fields[3], number});
    }
    return rows;
}

std::string WithoutLeadingZeros(const std::string& digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "" : digits.substr(first);
}

std::string BBAN(const std::string& bankCode, const std::string& account)
{
    return bankCode + std::string(10 - account.size(), '0') + account;
}

int Mod97(const std::string& digits)
{
    int remainder = 0;
    for (char c : digits)
        remainder = (remainder * 10 + (c - '0')) % 97;
    return remainder;
}

std::string GermanIBAN(const std::string& bban)
{
    const int check = 98 - Mod97(bban + "131400");
    return std::string("DE") + (check < 10 ? "0" : "") + std::to_string(check) + bban;
}

// The bank the standard rule puts into an IBAN for this bank code: its
// successor where it names one.
std::string IBANBankOf(const std::string& bankCode)
{
    const IBANRuleData* record = GetIBANRuleDataForBLZOrNachfolger(bankCode.c_str());
    return record != nullptr ? record->bankCode : "";
}

bool TableCarriesTheRulesOf2023()
{
    const IBANRuleData* commerzbank = GetIBANRuleDataForBLZ("10040000");
    return commerzbank != nullptr && std::strcmp(commerzbank->ibanRule, "000503") == 0;
}

// The first account of `digits` digits beginning with `prefix` that the
// bank's check method accepts, or "" when none of the first 100000 does.
std::string AcceptedAccount(const IBANRuleData& bank, const std::string& prefix, std::size_t digits)
{
    for (int n = 0; n < 100000; ++n) {
        std::string tail = std::to_string(n);
        if (prefix.size() + tail.size() > digits)
            break;
        const std::string account = prefix + std::string(digits - prefix.size() - tail.size(), '0') + tail;
        if (ValidateAccountNumber(account.c_str(), bank.checkMethod, bank.bankCode) != 0)
            return account;
    }
    return "";
}

enum class Kind {
    Accounts,          // account -> account, at a bank of the rule
    AccountsByBank,    // bank code + account -> account, at the key's bank
    BankCodes,         // bank code -> bank code
    Prefixes,          // first three digits of an account -> bank code
    NoIBANBankCodes,   // banks at which accounts 998000000..999499999 get no IBAN
    Rule0056Accounts,  // accounts replaced at the banks of rule 0056
    Rule0056BankCodes, // the banks of rule 0056
};

struct TableCase {
    const char* name;
    const char* rule;  // rule number, four digits
    const char* table; // the list's table column
    Kind kind;
    RuleFunction function;
    const char* ibanBankCode; // the bank code the rule puts into the IBAN; nullptr: the bank's own
};

// Failure messages name the case, not its bytes.
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

const char* const kAccountTable = "pseudo_account_number_mapping";
const char* const kBankTable = "bank_code_mapping";
const char* const kListTable = "exception_bank_codes";

const TableCase kCases[] = {
    {"Rule0004Accounts", "0004", kAccountTable, Kind::Accounts, CreateIBANByRule0004, nullptr},
    {"Rule0005PseudoAccounts", "0005", kAccountTable, Kind::AccountsByBank, CreateIBANByRule0005, nullptr},
    {"Rule0005BanksWithoutIBAN", "0005", kListTable, Kind::NoIBANBankCodes, CreateIBANByRule0005, nullptr},
    {"Rule0006Accounts", "0006", kAccountTable, Kind::Accounts, CreateIBANByRule0006, nullptr},
    {"Rule0007Accounts", "0007", kAccountTable, Kind::Accounts, CreateIBANByRule0007, nullptr},
    {"Rule0010Accounts", "0010", kAccountTable, Kind::Accounts, CreateIBANByRule0010, nullptr},
    {"Rule0010BankCodes", "0010", kBankTable, Kind::BankCodes, CreateIBANByRule0010, nullptr},
    {"Rule0011Accounts", "0011", kAccountTable, Kind::Accounts, CreateIBANByRule0011, nullptr},
    {"Rule0015Accounts", "0015", kAccountTable, Kind::Accounts, CreateIBANByRule0015, nullptr},
    {"Rule0016Accounts", "0016", kAccountTable, Kind::Accounts, CreateIBANByRule0016, nullptr},
    {"Rule0017Accounts", "0017", kAccountTable, Kind::Accounts, CreateIBANByRule0017, nullptr},
    {"Rule0018Accounts", "0018", kAccountTable, Kind::Accounts, CreateIBANByRule0018, nullptr},
    {"Rule0022Accounts", "0022", kAccountTable, Kind::Accounts, CreateIBANByRule0022, nullptr},
    {"Rule0023Accounts", "0023", kAccountTable, Kind::Accounts, CreateIBANByRule0023, nullptr},
    {"Rule0024Accounts", "0024", kAccountTable, Kind::Accounts, CreateIBANByRule0024, nullptr},
    {"Rule0031Prefixes", "0031", kBankTable, Kind::Prefixes, CreateIBANByRule0031, nullptr},
    {"Rule0033Accounts", "0033", kAccountTable, Kind::Accounts, CreateIBANByRule0033, nullptr},
    {"Rule0034Accounts", "0034", kAccountTable, Kind::Accounts, CreateIBANByRule0034, nullptr},
    {"Rule0035Accounts", "0035", kAccountTable, Kind::Accounts, CreateIBANByRule0035, nullptr},
    {"Rule0044Accounts", "0044", kAccountTable, Kind::Accounts, CreateIBANByRule0044, nullptr},
    {"Rule0049Accounts", "0049", kAccountTable, Kind::Accounts, CreateIBANByRule0049, nullptr},
    {"Rule0051Accounts", "0051", kAccountTable, Kind::Accounts, CreateIBANByRule0051, nullptr},
    {"Rule0052AccountsByBank", "0052", kAccountTable, Kind::AccountsByBank, CreateIBANByRule0052, "60050101"},
    {"Rule0053AccountsByBank", "0053", kAccountTable, Kind::AccountsByBank, CreateIBANByRule0053, "60050101"},
    {"Rule0054Accounts", "0054", kAccountTable, Kind::Accounts, CreateIBANByRule0054, nullptr},
    {"Rule0056Accounts", "0056", kAccountTable, Kind::Rule0056Accounts, CreateIBANByRule0056, nullptr},
    {"Rule0056BankCodes", "0056", kListTable, Kind::Rule0056BankCodes, CreateIBANByRule0056, nullptr},
};

struct Outcome {
    int32_t result;
    std::string iban, bic;
};

// Through CreateIBANByRule when the bank carries exactly this rule and
// version in the directory, else through the rule's own function with the
// list's version.
Outcome Make(const TableCase& c, const std::string& rule, const std::string& account, const std::string& bankCode)
{
    char iban[64] = "";
    char bic[12] = "";
    const IBANRuleData* bank = GetIBANRuleDataForBLZ(bankCode.c_str());
    int32_t result;
    if (bank != nullptr && rule == bank->ibanRule)
        result = CreateIBANByRule(account.c_str(), bankCode.c_str(), iban, bic);
    else
        result = c.function(std::stoi(rule.substr(4)), account.c_str(), bankCode.c_str(), iban, bic);
    return {result, iban, bic};
}

// A bank that carries the rule: one with this version if the directory has
// it, else one with another version of the rule, else a bank whose method
// checks nothing, so that the replacement shows whatever the bank.
std::string BankOfRule(const std::string& rule)
{
    const IBANRuleData* sameNumber = nullptr;
    const IBANRuleData* unchecked = nullptr;
    for (int32_t i = 0; const IBANRuleData* r = GetIBANRuleDataForIndex(i); ++i) {
        if (rule == r->ibanRule)
            return r->bankCode;
        if (sameNumber == nullptr && std::strncmp(rule.c_str(), r->ibanRule, 4) == 0)
            sameNumber = r;
        if (unchecked == nullptr && std::strcmp(r->checkMethod, "09") == 0 && std::strcmp(r->successor, "00000000") == 0)
            unchecked = r;
    }
    if (sameNumber != nullptr)
        return sameNumber->bankCode;
    return unchecked != nullptr ? unchecked->bankCode : "";
}

class IBANRuleTables : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override
    {
        std::ifstream probe(kListPath);
        if (!probe)
            GTEST_SKIP() << "published replacement list not found: " << kListPath;
        if (!TableCarriesTheRulesOf2023())
            GTEST_SKIP() << "the library was built from a directory edition without the 2023 IBAN rules";
        for (ListRow& row : ReadList(kListPath)) {
            if (row.rule.compare(0, 4, GetParam().rule) == 0 && row.table == GetParam().table)
                rows_.push_back(std::move(row));
        }
        ASSERT_FALSE(rows_.empty()) << "the list has no " << GetParam().table << " of rule " << GetParam().rule;
    }

    // Checks that an IBAN was made for `account` at `ibanBank`, and keeps it
    // for the independent check.
    void ExpectIBAN(const Outcome& made, const std::string& ibanBank, const std::string& account)
    {
        ASSERT_FALSE(ibanBank.empty()) << "the bank of the IBAN is not in the directory";
        const std::string bban = BBAN(ibanBank, account);
        EXPECT_EQ(made.result, 0);
        EXPECT_EQ(made.iban, GermanIBAN(bban));
        if (!made.iban.empty())
            made_.emplace_back(made.iban, bban);
    }

    void CheckMadeIBANsWithStdnum()
    {
        if (made_.empty())
            return;
        if (!norvak_test::StdnumAvailable())
            GTEST_SKIP() << "python3-stdnum is not installed: " << made_.size()
                         << " IBANs not verified independently";
        const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(made_);
        ASSERT_TRUE(report.ran);
        EXPECT_EQ(report.status, 0);
        EXPECT_EQ(report.lines, "") << made_.size() << " IBANs";
    }

    std::vector<ListRow> rows_;
    std::vector<std::pair<std::string, std::string>> made_;
};

std::vector<std::string> Rule0056BankCodes()
{
    std::vector<std::string> banks;
    for (const ListRow& row : ReadList(kListPath)) {
        if (row.rule.compare(0, 4, "0056") == 0 && row.table == kListTable)
            banks.push_back(row.key);
    }
    return banks;
}

std::string Rule0056FirstAccount()
{
    for (const ListRow& row : ReadList(kListPath)) {
        if (row.rule.compare(0, 4, "0056") == 0 && row.table == kAccountTable)
            return WithoutLeadingZeros(row.key);
    }
    return "";
}

} // namespace

TEST_P(IBANRuleTables, EveryRowReachesTheIBAN)
{
    const TableCase& c = GetParam();
    switch (c.kind) {
    case Kind::Accounts: {
        const std::string bank = BankOfRule(rows_.front().rule);
        ASSERT_FALSE(bank.empty());
        const std::string ibanBank = IBANBankOf(c.ibanBankCode != nullptr ? c.ibanBankCode : bank);
        for (const ListRow& row : rows_) {
            SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.key + " at " + bank);
            // A key may name the one bank of the rule before the account.
            const std::string key = row.key.substr(row.key.find('_') + 1);
            ExpectIBAN(Make(c, row.rule, WithoutLeadingZeros(key), bank), ibanBank,
                       WithoutLeadingZeros(row.replacement));
        }
        break;
    }
    case Kind::AccountsByBank:
        for (const ListRow& row : rows_) {
            SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.key);
            const std::size_t separator = row.key.find('_');
            ASSERT_NE(separator, std::string::npos);
            const std::string bank = row.key.substr(0, separator);
            const std::string account = WithoutLeadingZeros(row.key.substr(separator + 1));
            if (std::strcmp(c.rule, "0005") == 0) {
                // The pseudo-account lookup of every version of the rule.
                for (int32_t version = 0; version <= 3; ++version) {
                    EXPECT_STREQ(MapPseudokontonummer(version, account.c_str(), bank.c_str()),
                                 WithoutLeadingZeros(row.replacement).c_str())
                        << version;
                }
                EXPECT_EQ(MapPseudokontonummer(4, account.c_str(), bank.c_str()), nullptr);
            }
            ExpectIBAN(Make(c, row.rule, account, bank), IBANBankOf(c.ibanBankCode != nullptr ? c.ibanBankCode : bank),
                       WithoutLeadingZeros(row.replacement));
        }
        break;
    case Kind::BankCodes:
        for (const ListRow& row : rows_) {
            SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.key + " -> " + row.replacement);
            const IBANRuleData* target = GetIBANRuleDataForBLZ(row.replacement.c_str());
            ASSERT_NE(target, nullptr);
            const std::string account = AcceptedAccount(*target, "12345", 10);
            ASSERT_FALSE(account.empty());
            ExpectIBAN(Make(c, row.rule, account, row.key), IBANBankOf(row.replacement), account);
        }
        break;
    case Kind::Prefixes: {
        // The rule's own banks have left the directory; an account of one of
        // them is routed by its first three digits to the bank now keeping it.
        const std::string formerBank = "70020001";
        ASSERT_EQ(GetIBANRuleDataForBLZ(formerBank.c_str()), nullptr);
        for (const ListRow& row : rows_) {
            SCOPED_TRACE("line " + std::to_string(row.line) + ": prefix " + row.key + " -> " + row.replacement);
            const IBANRuleData* target = GetIBANRuleDataForBLZ(row.replacement.c_str());
            if (target == nullptr) {
                EXPECT_EQ(Make(c, row.rule, row.key + "1234567", formerBank).result, 2);
                continue;
            }
            const std::string account = AcceptedAccount(*target, row.key, 10);
            ASSERT_FALSE(account.empty());
            EXPECT_STREQ(GetNewHypoBLZFromKto(account.c_str()), row.replacement.c_str());
            ExpectIBAN(Make(c, row.rule, account, formerBank), IBANBankOf(row.replacement), account);
        }
        break;
    }
    case Kind::NoIBANBankCodes: {
        std::set<std::string> listed;
        for (const ListRow& row : rows_) {
            SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.key);
            listed.insert(row.key);
            const IBANRuleData* bank = GetIBANRuleDataForBLZ(row.key.c_str());
            ASSERT_NE(bank, nullptr);
            ASSERT_EQ(std::strncmp(bank->ibanRule, "0005", 4), 0) << bank->ibanRule;
            char bic[12] = "";
            ASSERT_EQ(GetBIC(row.key.c_str(), bic), 0);
            for (const char* account : {"998000000", "999499999"}) {
                const Outcome made = Make(c, row.rule, account, row.key);
                EXPECT_EQ(made.result, 4) << account;
                EXPECT_EQ(made.iban, "") << account;
                EXPECT_EQ(made.bic, bic) << account;
            }
            for (const char* account : {"997999999", "999500000"})
                EXPECT_NE(Make(c, row.rule, account, row.key).result, 4) << account;
            for (int32_t version = 0; version <= 3; ++version) {
                EXPECT_TRUE(IsKontoOhneIBAN(version, "998000000", row.key.c_str())) << version;
                EXPECT_TRUE(IsKontoOhneIBAN(version, "999499999", row.key.c_str())) << version;
                EXPECT_FALSE(IsKontoOhneIBAN(version, "999500000", row.key.c_str())) << version;
            }
            EXPECT_FALSE(IsKontoOhneIBAN(4, "998000000", row.key.c_str()));
        }
        // A bank of the rule that is not listed makes IBANs for those accounts.
        for (int32_t i = 0; const IBANRuleData* r = GetIBANRuleDataForIndex(i); ++i) {
            if (std::strncmp(r->ibanRule, "0005", 4) == 0 && listed.count(r->bankCode) == 0) {
                EXPECT_NE(Make(c, r->ibanRule, "998000000", r->bankCode).result, 4) << r->bankCode;
                break;
            }
        }
        break;
    }
    case Kind::Rule0056Accounts: {
        // None of the rule's banks is left in the 2023 directory, so no IBAN
        // can show a replacement: a replaced account reaches the standard
        // rule and finds no bank (2), where an unlisted account of fewer
        // than ten digits gets no IBAN (4).
        const std::vector<std::string> banks = Rule0056BankCodes();
        ASSERT_FALSE(banks.empty());
        const std::string elsewhere = BankOfRule("000000");
        for (const ListRow& row : rows_) {
            SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.key);
            const std::string account = WithoutLeadingZeros(row.key);
            ASSERT_LT(account.size(), 10u);
            EXPECT_EQ(Make(c, row.rule, account, banks.front()).result, 2);
            EXPECT_EQ(Make(c, row.rule, account, elsewhere).result, 4);
        }
        break;
    }
    case Kind::Rule0056BankCodes: {
        const std::string account = Rule0056FirstAccount();
        ASSERT_FALSE(account.empty());
        for (const ListRow& row : rows_) {
            SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.key);
            EXPECT_EQ(GetIBANRuleDataForBLZ(row.key.c_str()), nullptr) << "the bank is listed again";
            EXPECT_EQ(Make(c, row.rule, account, row.key).result, 2);
            EXPECT_EQ(Make(c, row.rule, "12345678", row.key).result, 4);
        }
        break;
    }
    }
    CheckMadeIBANsWithStdnum();
}

INSTANTIATE_TEST_SUITE_P(ByRule, IBANRuleTables, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// A new edition of the list that brings a table no rule above reads must
// not pass unnoticed (the build's generator refuses it as well).
TEST(IBANRuleTableList, EveryTableOfTheListIsCovered)
{
    std::ifstream probe(kListPath);
    if (!probe)
        GTEST_SKIP() << "published replacement list not found: " << kListPath;
    std::set<std::pair<std::string, std::string>> covered;
    for (const TableCase& c : kCases)
        covered.emplace(c.rule, c.table);
    const std::vector<ListRow> rows = ReadList(kListPath);
    ASSERT_FALSE(rows.empty());
    for (const ListRow& row : rows) {
        EXPECT_EQ(row.rule.size(), 6u) << "line " << row.line;
        EXPECT_TRUE(covered.count({row.rule.substr(0, 4), row.table}) == 1)
            << "line " << row.line << ": " << row.rule << " " << row.table;
    }
}

}  // namespace IBANRuleTables_test
