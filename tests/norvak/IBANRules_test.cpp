// The bank-specific IBAN rules: their edge cases as one table, the version
// limit of every rule, and the cases of an independent implementation.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "NorvakIBAN.h"

namespace IBANRules_test {

namespace {

using RuleFunction = int32_t (*)(int32_t, const char*, const char*, char*, char*);

// Takes the remainder digit by digit, as a number of 24 digits fits no integer type. The remainder
// stays at 96 or less, so the largest intermediate value is 96 * 10 + 9 = 969. The text must hold
// decimal digits and nothing else, since c - '0' is not checked.
int Mod97(const std::string& digits)
{
    int remainder = 0;
    for (char c : digits)
        remainder = (remainder * 10 + (c - '0')) % 97;
    return remainder;
}

// Builds the expected IBAN apart from the library, so a case does not compare the library with
// itself. The account may have at most ten digits: with a longer one 10 - account.size() wraps
// around and the string constructor throws.
std::string GermanIBAN(const std::string& bankCode, const std::string& account)
{
    const std::string bban = bankCode + std::string(10 - account.size(), '0') + account;
    // 131400 is "DE" in digits (D = 13, E = 14) followed by 00 in place of the check digits. For
    // bank code 50060400 and account 11404 the remainder is 2, so the check digits are 98 - 2 =
    // 96, as in the fixed IBAN of rule 0041 below. The result lies between 2 and 98, hence the
    // leading zero below 10.
    const int check = 98 - Mod97(bban + "131400");
    return std::string("DE") + (check < 10 ? "0" : "") + std::to_string(check) + bban;
}

// Reads the expected BIC from the library's own directory, so a row using it tests which bank's
// BIC a rule returns, not the text of that BIC. Rows with a literal BIC test the text as well.
std::string BICOf(const char* bankCode)
{
    // Eleven characters and the terminator. It starts empty because the result of GetBIC is not
    // looked at: if nothing is written, the function returns "".
    char bic[12] = "";
    GetBIC(bankCode, bic);
    return bic;
}

// The rule data these cases lean on is that of the directory edition of
// 4 September 2023; other editions skip them.
bool TableCarriesTheRulesOf2023()
{
    // Two entries serve as markers of the edition: 10040000 must carry rule 0005 in version 03,
    // and 21050000 must use check method C5. Either bank may be absent from another edition, so
    // both pointers are tested before they are read.
    const IBANRuleData* commerzbank = GetIBANRuleDataForBLZ("10040000");
    const IBANRuleData* savings = GetIBANRuleDataForBLZ("21050000");
    return commerzbank != nullptr && std::strcmp(commerzbank->ibanRule, "000503") == 0 && savings != nullptr &&
           std::strcmp(savings->checkMethod, "C5") == 0;
}

constexpr int32_t kAny = -1; // result 0 or 5: the rule's bank code decides, not the check

// One call of a rule function and what it must leave behind. The version is handed to the rule
// directly instead of coming from the directory, so a row can try a rule at a bank that does not
// carry it.
struct RuleCase {
    const char* what;
    RuleFunction rule;
    int32_t version;
    const char* account;
    const char* bankCode;
    // The rows use 0 for an IBAN made, 4 for an account or bank the rule gives no IBAN, 5 for a
    // failed account check and 6 for an account that is not a number.
    int32_t result;          // kAny: 0 or 5
    // An empty text is compared only when the call returns something other than 4; see the
    // condition in the loop.
    std::string iban;        // expected IBAN; "" for none
    std::string bic;         // expected BIC; "?" when not asserted
};

} // namespace

// Runs each row through its rule function with fresh buffers and compares result, IBAN and BIC.
// The expectations depend on the directory edition, so another edition skips the test instead of
// failing it.
TEST(IBANRules, EdgeCases)
{
    if (!TableCarriesTheRulesOf2023())
        GTEST_SKIP() << "the library was built from a directory edition without the 2023 IBAN rules";
    const std::string bundesbankBIC = BICOf("10000000");
    // Some rows rewrite the account before it enters the IBAN. Rule 0049 pads to ten digits and
    // puts the last six in front of the first four: 1234912345 becomes 912345 + 1234, and
    // 12912345, padded to 0012912345, becomes 912345 + 0012. Rule 0029 drops a 0 in fourth place,
    // so 1230456789 becomes 123456789. Rule 0036 appends 000 to six digits, rule 0047 appends 00
    // to eight.
    const RuleCase cases[] = {
        {"0001 no IBAN, BIC only", CreateIBANByRule0001, 0, "12345678", "10000000", 4, "", bundesbankBIC},
        {"0002 third-last digit 6", CreateIBANByRule0002, 0, "1234567690", "10000000", 4, "", bundesbankBIC},
        {"0002 86 from the third-last", CreateIBANByRule0002, 0, "1234567860", "10000000", 4, "", bundesbankBIC},
        {"0002 other accounts", CreateIBANByRule0002, 0, "12345578", "10000000", 0,
         GermanIBAN("10000000", "12345578"), bundesbankBIC},
        {"0003 the one account", CreateIBANByRule0003, 0, "6161604670", "10000000", 4, "", bundesbankBIC},
        {"0008 fixed bank code", CreateIBANByRule0008, 0, "1234567", "10000000", kAny,
         GermanIBAN("50020200", "1234567"), BICOf("50020200")},
        {"0009 prefix 1116 to 3047", CreateIBANByRule0009, 0, "1116123456", "68351976", kAny,
         GermanIBAN("68351557", "3047123456"), "SOLADES1SFH"},
        {"0009 BIC even when the check fails", CreateIBANByRule0009, 0, "1", "68351976", 5,
         GermanIBAN("68351557", "1"), "SOLADES1SFH"},
        {"0010 merged bank code", CreateIBANByRule0010, 1, "12345", "50050222", kAny,
         GermanIBAN("50050201", "12345"), BICOf("50050201")},
        {"0020 replaced account", CreateIBANByRule0020, 2, "9999", "50070010", kAny,
         GermanIBAN("50070010", "92777202"), BICOf("50070010")},
        {"0029 fourth digit 0 dropped", CreateIBANByRule0029, 0, "1230456789", "10000000", 0,
         GermanIBAN("10000000", "123456789"), bundesbankBIC},
        {"0029 fourth digit kept", CreateIBANByRule0029, 0, "1234567890", "10000000", 0,
         GermanIBAN("10000000", "1234567890"), bundesbankBIC},
        {"0031 bank not deleted", CreateIBANByRule0031, 0, "x", "10000000", 4, "", "?"},
        {"0035 replaced account", CreateIBANByRule0035, 0, "9696", "79020076", kAny,
         GermanIBAN("79020076", "1490196966"), BICOf("79020076")},
        {"0035 other bank", CreateIBANByRule0035, 0, "9696", "10000000", 4, "", "?"},
        {"0036 six digits get 000", CreateIBANByRule0036, 0, "123456", "10000000", kAny,
         GermanIBAN("21050000", "123456000"), BICOf("21050000")},
        {"0036 seven digits", CreateIBANByRule0036, 0, "1234567", "10000000", 4, "", BICOf("21050000")},
        {"0036 ten digits from 70", CreateIBANByRule0036, 0, "7012345678", "10000000", kAny,
         GermanIBAN("21050000", "7012345678"), BICOf("21050000")},
        {"0036 ten digits from 2", CreateIBANByRule0036, 0, "2012345678", "10000000", 4, "", BICOf("21050000")},
        {"0041 fixed IBAN", CreateIBANByRule0041, 0, "987654321", "62220000", 0, "DE96500604000000011404",
         "GENODEFFXXX"},
        {"0042 eight digits, digit 4 is 0", CreateIBANByRule0042, 1, "12305678", "10000000", 0,
         GermanIBAN("10000000", "12305678"), bundesbankBIC},
        {"0042 eight digits 5046-2", CreateIBANByRule0042, 1, "50462000", "10000000", 0,
         GermanIBAN("10000000", "50462000"), bundesbankBIC},
        {"0042 eight digits other", CreateIBANByRule0042, 1, "50461000", "10000000", 4, "", bundesbankBIC},
        {"0042 ten digits version 0", CreateIBANByRule0042, 0, "1234412345", "10000000", 4, "", bundesbankBIC},
        {"0042 ten digits 44 version 1", CreateIBANByRule0042, 1, "1234412345", "10000000", 0,
         GermanIBAN("10000000", "1234412345"), bundesbankBIC},
        {"0042 ten digits ending 000", CreateIBANByRule0042, 1, "1234412000", "10000000", 4, "", bundesbankBIC},
        {"0045 BIC whatever the result", CreateIBANByRule0045, 1, "1", "10000000", 0, GermanIBAN("10000000", "1"),
         "ESSEDE5FXXX"},
        {"0046 BIC of the calling bank", CreateIBANByRule0046, 0, "1234567", "10000000", 0,
         GermanIBAN("31010833", "1234567"), bundesbankBIC},
        {"0047 eight digits get 00", CreateIBANByRule0047, 0, "12345678", "10000000", 0,
         GermanIBAN("10000000", "1234567800"), bundesbankBIC},
        {"0049 ninth from the end moves", CreateIBANByRule0049, 0, "1234912345", "10000000", 0,
         GermanIBAN("10000000", "9123451234"), bundesbankBIC},
        {"0049 eight digits ab9cdefg", CreateIBANByRule0049, 0, "12912345", "10000000", 0,
         GermanIBAN("10000000", "9123450012"), bundesbankBIC},
        {"0056 version 1, nine digits", CreateIBANByRule0056, 1, "123456789", "10000000", 4, "", "?"},
        {"0056 version 1, ten digits", CreateIBANByRule0056, 1, "1234567890", "10000000", 0,
         GermanIBAN("10000000", "1234567890"), bundesbankBIC},
        {"0005 failed check empties the IBAN", CreateIBANByRule0005, 3, "1", "10040000", 5, "", BICOf("10040000")},
        {"0005 overridden BIC", CreateIBANByRule0005, 3, "1", "20041111", 5, "", "COBADEFFXXX"},
        {"0005 bank without IBAN", CreateIBANByRule0005, 0, "1234567", "10045050", 4, "", BICOf("10045050")},
        {"0005 non-numeric account", CreateIBANByRule0005, 3, "12a", "10040000", 6, "", "?"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        char iban[64];
        char bic[12];
        // Both buffers are cleared for each row, so that a rule which writes nothing reads as an
        // empty text and not as leftovers of the row before.
        std::memset(iban, 0, sizeof iban);
        std::memset(bic, 0, sizeof bic);
        const int32_t result = c.rule(c.version, c.account, c.bankCode, iban, bic);
        // The account may pass or fail the check of the bank, but the IBAN is compared below in
        // both cases. These rows therefore also require that the rule leaves its IBAN in the
        // buffer after a failed check, unlike rule 0005, whose failing rows expect it empty.
        if (c.result == kAny) {
            EXPECT_TRUE(result == 0 || result == 5) << result;
        } else {
            EXPECT_EQ(result, c.result);
        }
        // The condition looks at the actual result. When it is 4 and the row expects no IBAN, the
        // content of the buffer is left open; a row that does expect an IBAN is compared even
        // then.
        if (result != 4 || !c.iban.empty()) {
            EXPECT_EQ(std::string(iban), c.iban);
        }
        if (c.bic != "?") {
            EXPECT_EQ(std::string(bic), c.bic);
        }
    }
}

// Shows that the length alone decides: an account accepted by the check of 36020030 gives result 4
// with eight digits and 0 with nine. The calling bank is 10000000, yet the accounts are chosen for
// 36020030, the bank whose check counts here.
TEST(IBANRules, Rule0021EightDigitsGiveNoIBAN)
{
    if (!TableCarriesTheRulesOf2023())
        GTEST_SKIP() << "the library was built from a directory edition without the 2023 IBAN rules";
    // Find accounts of 8 and 9 digits that pass the check of 36020030.
    const IBANRuleData* bank = GetIBANRuleDataForBLZ("36020030");
    ASSERT_NE(bank, nullptr);
    // The last digit is appended to the base, giving eight digits from the first and nine from the
    // second.
    for (const char* base : {"1234567", "12345678"}) {
        for (int last = 0; last <= 9; ++last) {
            const std::string account = std::string(base) + std::to_string(last);
            // Accounts that fail the check are passed over, because the rule reports that failure
            // as 5 before it looks at the length, and the result would say nothing about the
            // eight-digit case.
            if (ValidateAccountNumber(account.c_str(), bank->checkMethod, bank->bankCode) == 0)
                continue;
            char iban[23];
            char bic[12];
            EXPECT_EQ(CreateIBANByRule0021(1, account.c_str(), "10000000", iban, bic), account.size() == 8 ? 4 : 0)
                << account;
            // One accepted account per length is enough.
            break;
        }
    }
}

// Pins the highest version each rule implements. When a rule learns a new version, its entry here
// has to be raised, or the first expectation fails.
TEST(IBANRules, EveryRuleRefusesTheVersionAboveItsHighest)
{
    struct Limit {
        RuleFunction rule;
        int32_t highest;
    };
    // The position in the array is the rule number printed on failure, so the entries must stay in
    // order and without gaps from 0000 to 0057.
    const Limit limits[] = {
        {CreateIBANByRule0000, 0}, {CreateIBANByRule0001, 0}, {CreateIBANByRule0002, 0}, {CreateIBANByRule0003, 0},
        {CreateIBANByRule0004, 0}, {CreateIBANByRule0005, 3}, {CreateIBANByRule0006, 0}, {CreateIBANByRule0007, 0},
        {CreateIBANByRule0008, 0}, {CreateIBANByRule0009, 0}, {CreateIBANByRule0010, 1}, {CreateIBANByRule0011, 0},
        {CreateIBANByRule0012, 1}, {CreateIBANByRule0013, 1}, {CreateIBANByRule0014, 0}, {CreateIBANByRule0015, 1},
        {CreateIBANByRule0016, 0}, {CreateIBANByRule0017, 0}, {CreateIBANByRule0018, 0}, {CreateIBANByRule0019, 0},
        {CreateIBANByRule0020, 2}, {CreateIBANByRule0021, 1}, {CreateIBANByRule0022, 0}, {CreateIBANByRule0023, 0},
        {CreateIBANByRule0024, 0}, {CreateIBANByRule0025, 0}, {CreateIBANByRule0026, 0}, {CreateIBANByRule0027, 0},
        {CreateIBANByRule0028, 0}, {CreateIBANByRule0029, 0}, {CreateIBANByRule0030, 0}, {CreateIBANByRule0031, 1},
        {CreateIBANByRule0032, 0}, {CreateIBANByRule0033, 1}, {CreateIBANByRule0034, 0}, {CreateIBANByRule0035, 1},
        {CreateIBANByRule0036, 0}, {CreateIBANByRule0037, 0}, {CreateIBANByRule0038, 0}, {CreateIBANByRule0039, 0},
        {CreateIBANByRule0040, 1}, {CreateIBANByRule0041, 0}, {CreateIBANByRule0042, 1}, {CreateIBANByRule0043, 1},
        {CreateIBANByRule0044, 0}, {CreateIBANByRule0045, 1}, {CreateIBANByRule0046, 0}, {CreateIBANByRule0047, 0},
        {CreateIBANByRule0048, 0}, {CreateIBANByRule0049, 0}, {CreateIBANByRule0050, 0}, {CreateIBANByRule0051, 0},
        {CreateIBANByRule0052, 0}, {CreateIBANByRule0053, 0}, {CreateIBANByRule0054, 1}, {CreateIBANByRule0055, 0},
        {CreateIBANByRule0056, 2}, {CreateIBANByRule0057, 0},
    };
    for (std::size_t n = 0; n < std::size(limits); ++n) {
        char iban[23] = "";
        char bic[12] = "";
        // For rule 0005 the highest version is 3, so version 4 must give result 3, the code for an
        // unknown version.
        EXPECT_EQ(limits[n].rule(limits[n].highest + 1, "1234567890", "10000000", iban, bic), 3) << "rule " << n;
        // Any result but 3 will do here, as the same account and bank code go to every rule and
        // some of them rightly make no IBAN from these.
        EXPECT_NE(limits[n].rule(limits[n].highest, "1234567890", "10000000", iban, bic), 3) << "rule " << n;
    }
}

namespace {

// One row of the file, in column order. The expected column holds an IBAN or a text beginning with
// "error:", an empty bic means that none is compared, and the note appears only in failure
// messages.
struct IndependentCase {
    std::string bankCode, account, expected, bic, note;
};

// Splits each line after the header at its tabs. A file that cannot be opened gives an empty list,
// which is why the test probes the path first.
std::vector<IndependentCase> ReadIndependentCases(const std::string& path)
{
    std::vector<IndependentCase> cases;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        std::string field;
        while (std::getline(row, field, '\t'))
            fields.push_back(field);
        // Splitting with getline yields no field after a final tab, so a row with an empty last
        // column comes out short. Filling up to five keeps the indexes below valid; further
        // columns are dropped.
        fields.resize(5);
        cases.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return cases;
}

} // namespace

// Cases of an independent implementation, written against the directory of
// June 2014. Where the 2023 edition explains a different answer, the case is
// listed here with the reason and the answer this library gives instead.
TEST(IBANRules, CasesOfAnIndependentImplementation)
{
    const std::string path = std::string(ZENTAVO_SHARED_DATA_DIR) + "/iban-rules/maiksd-cases.tsv";
    std::ifstream probe(path);
    if (!probe)
        GTEST_SKIP() << "independent IBAN-rule cases not found: " << path;
    if (!TableCarriesTheRulesOf2023())
        GTEST_SKIP() << "the library was built from a directory edition without the 2023 IBAN rules";

    // An accepted deviation. Only the result code is compared for these cases, not the IBAN or the
    // BIC, so an entry with result 0 says that the IBAN is made and the reason tells what differs.
    struct KnownDifference {
        const char* reason;
        int32_t result;       // what this library answers
    };
    // Why an answer differs from the 2014 expectation.
    const char* const kBankGone = "bank code no longer in the 2023 directory (merged or closed): 2";
    // Matches the table of limits above, where rule 0049 ends at version 0.
    const char* const kNewerRuleVersion =
        "the 2023 directory gives this bank rule 0049 version 01, newer than the rule implements: 3";
    const char* const kAllZeros = "an all-zero account leaves no account number: bad input, 6";
    const char* const kCheckNotApplied =
        "the 2014 cases do not apply the bank's check method; the account fails it here: 5";
    const char* const kCheckBeforeLength =
        "the account fails check method 10 of 36020030, reported before the rule looks at its length: 5";
    const char* const kBICChanged = "the 2023 directory gives 25020600 the BIC SCFBDE33XXX";
    const char* const kOverriddenBIC = "rule 0005 gives the listed bank codes the BIC COBADEFFXXX";
    // Key: bank code + "/" + account.
    const std::map<std::string, KnownDifference> differences = {
        {"72020700/12345678", {kBankGone, 2}},
        {"72020700/1234567690", {kBankGone, 2}},
        {"72020700/1234567860", {kBankGone, 2}},
        {"51010800/6161604670", {kBankGone, 2}},
        {"20041111/130023500", {kOverriddenBIC, 0}},
        {"68351976/1116232594", {kBankGone, 2}},
        {"68351976/0016005845", {kBankGone, 2}},
        {"44060604/456456789", {kBankGone, 2}},
        {"67090617/1564896", {kBankGone, 2}},
        {"10090603/78976", {kBankGone, 2}},
        {"50130100/20475000", {kBankGone, 2}},
        {"25070024/12345", {kCheckNotApplied, 5}},
        {"36070024/123456", {kCheckNotApplied, 5}},
        {"36070024/1234567", {kCheckNotApplied, 5}},
        {"35020030/305200", {kBankGone, 2}},
        {"36220030/900826", {kBankGone, 2}},
        {"36520030/705020", {kBankGone, 2}},
        {"36020030/12345", {kCheckBeforeLength, 5}},
        {"64150182/2777939", {kBankGone, 2}},
        {"64450288/7893500686", {kBankGone, 2}},
        {"79020325/1210100047", {kBankGone, 2}},
        {"70020001/1210100047", {kBankGone, 2}},
        {"76020214/1210100047", {kBankGone, 2}},
        {"63020450/44613352", {kBankGone, 2}},
        {"66020150/1457032621", {kBankGone, 2}},
        {"20050000/0000000000", {kAllZeros, 6}},
        {"26691213/1234567890", {kCheckNotApplied, 5}},
        {"28591579/88654578", {kCheckNotApplied, 5}},
        {"25090300/7789845", {kCheckNotApplied, 5}},
        {"26621413/1234567890", {kCheckNotApplied, 5}},
        {"28320014/88654578", {kCheckNotApplied, 5}},
        {"68051310/6015002", {kBankGone, 2}},
        {"60651070/868", {kBankGone, 2}},
        {"60651070/12602", {kBankGone, 2}},
        {"50210142/12345678", {kBankGone, 2}},
        {"10120600/1234567890", {kBankGone, 2}},
        {"25020600/1234567890", {kBICChanged, 0}},
        {"10120800/1231234567", {kBankGone, 2}},
        {"30060010/0001991182", {kNewerRuleVersion, 3}},
        {"30060010/36", {kNewerRuleVersion, 3}},
        {"30060010/1234967890", {kNewerRuleVersion, 3}},
        {"40060000/1234967890", {kNewerRuleVersion, 3}},
        {"40060000/999", {kNewerRuleVersion, 3}},
        {"57060000/967891", {kNewerRuleVersion, 3}},
        {"57060000/6060", {kNewerRuleVersion, 3}},
        {"67220020/5308810004", {kBankGone, 2}},
        {"69421020/6208908100", {kBankGone, 2}},
        {"66620020/4840404000", {kBankGone, 2}},
        {"64120030/1201200100", {kBankGone, 2}},
        {"64020030/1408050100", {kBankGone, 2}},
        {"63020130/1112156300", {kBankGone, 2}},
        {"62030050/7002703200", {kBankGone, 2}},
        {"69220020/6402145400", {kBankGone, 2}},
        {"67220020/1234567890", {kBankGone, 2}},
        {"10060237/16307000", {kBankGone, 2}},
        {"21060237/12796740", {kBankGone, 2}},
        {"25410300/7456123400", {kBankGone, 2}},
        {"38010111/12345678", {kBankGone, 2}},
        {"38010111/36", {kBankGone, 2}},
        {"67010111/6800", {kBankGone, 2}},
        {"68310111/12345678", {kBankGone, 2}},
    };

    const auto cases = ReadIndependentCases(path);
    // Fixes the number of rows, so that a truncated or changed file is noticed. It has to be
    // adjusted together with the file.
    ASSERT_EQ(cases.size(), 190u);
    int agreed = 0;
    for (const IndependentCase& c : cases) {
        SCOPED_TRACE(c.bankCode + " " + c.account + " (" + c.note + ")");
        char iban[64] = "";
        char bic[12] = "";
        // Unlike the tests above, this goes through the general entry point without naming a rule
        // or version; the directory entry of the bank decides both.
        const int32_t result = CreateIBANByRule(c.account.c_str(), c.bankCode.c_str(), iban, bic);
        // The account is used exactly as written in the file, leading zeros included: 0001991182
        // at 30060010 is found only under that spelling.
        const auto known = differences.find(c.bankCode + "/" + c.account);
        if (known != differences.end()) {
            EXPECT_EQ(result, known->second.result) << known->second.reason;
            // Compares pointers, not texts. This works because the entries take their reason from
            // the same variable; a copy of the wording written into an entry would skip the check
            // that the bank is really gone.
            if (known->second.reason == kBankGone) {
                EXPECT_EQ(GetIBANRuleDataForBLZ(c.bankCode.c_str()), nullptr) << "the bank is still listed";
            }
            continue;
        }
        // True when the text begins with "error:". Such a case must give exactly 4; one that ends
        // with another code, such as 2 for a bank that is gone, needs an entry among the
        // differences.
        if (c.expected.rfind("error:", 0) == 0) {
            EXPECT_EQ(result, 4) << iban;
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::string(iban), c.expected);
            if (!c.bic.empty()) {
                EXPECT_EQ(std::string(bic), c.bic);
            }
        }
        // Counts the cases held against their original expectation, whether or not they met it;
        // known differences have already left the loop turn.
        ++agreed;
    }
    // Guards against a run in which every case was excused as a known difference.
    EXPECT_GT(agreed, 0);
}

}  // namespace IBANRules_test
