// Lookups over the generated bank table, the BIC lookup, and the constant
// mapping tables of the IBAN rules.
//
// The replacement tables and the bank-code lists of the rules are generated
// at build time from the lists the Bundesbank publishes with its IBAN rules
// (resources/norvak/, see tools/norvak_rule_tables.py); a key that is not
// listed keeps its account or bank code.
#include <cstring>

#include "BankTable.h"
#include "IBANRuleTableCounts.h"

namespace norvak {

// IsInSet compares these three by address, not by text. A table row must therefore store the array
// itself; a separate literal with the same letters would not count as a match.
const char kSentinelNoRule[] = "NORULE";
const char kSentinelValid[] = "VALID";
const char kSentinelInvalid[] = "INVALID";

namespace {

using namespace rule_tables;

// Must equal the number of country rows below: adding one pattern means raising this to 69, or the
// static_assert stops the build.
constexpr int32_t kCountryRows = 68;
// The country rows begin where the generated ones end, so the include has to stay first in the
// area.
constexpr int32_t kCountryAt = kReplacementRows;

// One constant area: the replacement tables one after another, then the
// country patterns.
constexpr AccountMapping kMappingArea[] = {
#include "IBANRuleTableRows.inc"
    // country IBAN patterns
    {"AL", "^AL[0-9]{2,2}[0-9]{8,8}[A-Za-z0-9]{16,16}$"},
    {"AD", "^AD[0-9]{2,2}[0-9]{4,4}[0-9]{4,4}[A-Za-z0-9]{12,12}$"},
    {"AT", "^AT[0-9]{2,2}[0-9]{5,5}[0-9]{11,11}$"},
    {"AZ", "^AZ[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{20,20}$"},
    {"BH", "^BH[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{14,14}$"},
    {"BE", "^BE[0-9]{2,2}[0-9]{3,3}[0-9]{7,7}[0-9]{2,2}$"},
    {"BA", "^BA[0-9]{2,2}[0-9]{3,3}[0-9]{3,3}[0-9]{8,8}[0-9]{2,2}$"},
    {"BR", "^BR[0-9]{2,2}[0-9]{8,8}[0-9]{5,5}[0-9]{10,10}[A-Z]{1,1}[A-Za-z0-9]{1,1}$"},
    {"BG", "^BG[0-9]{2,2}[A-Z]{4,4}[0-9]{4,4}[0-9]{2,2}[A-Za-z0-9]{8,8}$"},
    // Costa Rica's IBAN has 22 characters: a leading zero before the
    // three-digit bank code.
    {"CR", "^CR[0-9]{2,2}[0-9]{4,4}[0-9]{14,14}$"},
    {"HR", "^HR[0-9]{2,2}[0-9]{7,7}[0-9]{10,10}$"},
    {"CY", "^CY[0-9]{2,2}[0-9]{3,3}[0-9]{5,5}[A-Za-z0-9]{16,16}$"},
    {"CZ", "^CZ[0-9]{2,2}[0-9]{4,4}[0-9]{6,6}[0-9]{10,10}$"},
    {"DK", "^DK[0-9]{2,2}[0-9]{4,4}[0-9]{9,9}[0-9]{1,1}$"},
    {"FO", "^FO[0-9]{2,2}[0-9]{4,4}[0-9]{9,9}[0-9]{1,1}$"},
    {"GL", "^GL[0-9]{2,2}[0-9]{4,4}[0-9]{9,9}[0-9]{1,1}$"},
    {"DO", "^DO[0-9]{2,2}[A-Za-z0-9]{4,4}[0-9]{20,20}$"},
    {"EE", "^EE[0-9]{2,2}[0-9]{2,2}[0-9]{2,2}[0-9]{11,11}[0-9]{1,1}$"},
    {"FI", "^FI[0-9]{2,2}[0-9]{6,6}[0-9]{7,7}[0-9]{1,1}$"},
    {"FR", "^FR[0-9]{2,2}[0-9]{5,5}[0-9]{5,5}[A-Za-z0-9]{11,11}[0-9]{2,2}$"},
    {"GE", "^GE[0-9]{2,2}[A-Z]{2,2}[0-9]{16,16}$"},
    {"DE", "^DE[0-9]{2,2}[0-9]{8,8}[0-9]{10,10}$"},
    {"GI", "^GI[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{15,15}$"},
    {"GR", "^GR[0-9]{2,2}[0-9]{3,3}[0-9]{4,4}[A-Za-z0-9]{16,16}$"},
    {"GT", "^GT[0-9]{2,2}[A-Za-z0-9]{4,4}[A-Za-z0-9]{20,20}$"},
    {"HU", "^HU[0-9]{2,2}[0-9]{3,3}[0-9]{4,4}[0-9]{1,1}[0-9]{15,15}[0-9]{1,1}$"},
    {"IS", "^IS[0-9]{2,2}[0-9]{4,4}[0-9]{2,2}[0-9]{6,6}[0-9]{10,10}$"},
    {"IE", "^IE[0-9]{2,2}[A-Z]{4,4}[0-9]{6,6}[0-9]{8,8}$"},
    {"IL", "^IL[0-9]{2,2}[0-9]{3,3}[0-9]{3,3}[0-9]{13,13}$"},
    {"IT", "^IT[0-9]{2,2}[A-Z]{1,1}[0-9]{5,5}[0-9]{5,5}[A-Za-z0-9]{12,12}$"},
    {"JO", "^JO[0-9]{2,2}[A-Z]{4,4}[0-9]{4,4}[A-Za-z0-9]{18,18}$"},
    {"KZ", "^KZ[0-9]{2,2}[0-9]{3,3}[A-Za-z0-9]{13,13}$"},
    {"XK", "^XK[0-9]{2,2}[0-9]{4,4}[0-9]{10,10}[0-9]{2,2}$"},
    {"KW", "^KW[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{22,22}$"},
    {"LV", "^LV[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{13,13}$"},
    {"LB", "^LB[0-9]{2,2}[0-9]{4,4}[A-Za-z0-9]{20,20}$"},
    {"LI", "^LI[0-9]{2,2}[0-9]{5,5}[A-Za-z0-9]{12,12}$"},
    {"LT", "^LT[0-9]{2,2}[0-9]{5,5}[0-9]{11,11}$"},
    {"LU", "^LU[0-9]{2,2}[0-9]{3,3}[A-Za-z0-9]{13,13}$"},
    {"MK", "^MK[0-9]{2,2}[0-9]{3,3}[A-Za-z0-9]{10,10}[0-9]{2,2}$"},
    {"MT", "^MT[0-9]{2,2}[A-Z]{4,4}[0-9]{5,5}[A-Za-z0-9]{18,18}$"},
    {"MR", "^MR13[0-9]{5,5}[0-9]{5,5}[0-9]{11,11}[0-9]{2,2}$"},
    {"MU", "^MU[0-9]{2,2}[A-Z]{4,4}[0-9]{2,2}[0-9]{2,2}[0-9]{12,12}[0-9]{3,3}[A-Z]{3,3}$"},
    {"MD", "^MD[0-9]{2,2}[A-Za-z0-9]{20,20}$"},
    {"MC", "^MC[0-9]{2,2}[0-9]{5,5}[0-9]{5,5}[A-Za-z0-9]{11,11}[0-9]{2,2}$"},
    {"ME", "^ME[0-9]{2,2}[0-9]{3,3}[0-9]{13,13}[0-9]{2,2}$"},
    {"NL", "^NL[0-9]{2,2}[A-Z]{4,4}[0-9]{10,10}$"},
    {"NO", "^NO[0-9]{2,2}[0-9]{4,4}[0-9]{6,6}[0-9]{1,1}$"},
    {"PK", "^PK[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{16,16}$"},
    {"PS", "^PS[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{21,21}$"},
    {"PL", "^PL[0-9]{2,2}[0-9]{8,8}[0-9]{16,16}$"},
    {"PT", "^PT[0-9]{2,2}[0-9]{4,4}[0-9]{4,4}[0-9]{11,11}[0-9]{2,2}$"},
    {"RO", "^RO[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{16,16}$"},
    {"QA", "^QA[0-9]{2,2}[A-Z]{4,4}[A-Za-z0-9]{21,21}$"},
    {"SM", "^SM[0-9]{2,2}[A-Z]{1,1}[0-9]{5,5}[0-9]{5,5}[A-Za-z0-9]{12,12}$"},
    {"SA", "^SA[0-9]{2,2}[0-9]{2,2}[A-Za-z0-9]{18,18}$"},
    {"RS", "^RS[0-9]{2,2}[0-9]{3,3}[0-9]{13,13}[0-9]{2,2}$"},
    {"SK", "^SK[0-9]{2,2}[0-9]{4,4}[0-9]{6,6}[0-9]{10,10}$"},
    {"SI", "^SI[0-9]{2,2}[0-9]{5,5}[0-9]{8,8}[0-9]{2,2}$"},
    {"ES", "^ES[0-9]{2,2}[0-9]{4,4}[0-9]{4,4}[0-9]{1,1}[0-9]{1,1}[0-9]{10,10}$"},
    {"SE", "^SE[0-9]{2,2}[0-9]{3,3}[0-9]{16,16}[0-9]{1,1}$"},
    {"CH", "^CH[0-9]{2,2}[0-9]{5,5}[A-Za-z0-9]{12,12}$"},
    {"TL", "^TL[0-9]{2,2}[0-9]{3,3}[0-9]{14,14}[0-9]{2,2}$"},
    {"TN", "^TN59[0-9]{2,2}[0-9]{3,3}[0-9]{13,13}[0-9]{2,2}$"},
    {"TR", "^TR[0-9]{2,2}[0-9]{5,5}[A-Za-z0-9]{1,1}[A-Za-z0-9]{16,16}$"},
    {"AE", "^AE[0-9]{2,2}[0-9]{3,3}[0-9]{16,16}$"},
    {"GB", "^GB[0-9]{2,2}[A-Z]{4,4}[0-9]{6,6}[0-9]{8,8}$"},
    {"VG", "^VG[0-9]{2,2}[A-Z]{4,4}[0-9]{16,16}$"},
};
// The tables are addressed by row number. If the generated rows and their count disagreed,
// kCountryAt would point at the wrong row, so the build stops instead.
static_assert(std::size(kMappingArea) == static_cast<std::size_t>(kCountryAt + kCountryRows));

// Gives a view into the area without copying rows. The area is static, so the pointer stays valid
// for the whole run; start and count are taken as given.
constexpr MappingTable AreaRun(int32_t at, int32_t count) { return {kMappingArea + at, count}; }
// A table of which no row is carried: every key keeps its value.
constexpr MappingTable NoRows() { return {kMappingArea + kReplacementRows, 0}; }

// IsBLZOhneIBAN uses these three codes for version 0 and the shorter list below, with 50040033
// alone, for versions 1 to 3.
constexpr AccountMapping kBankCodesWithoutIBANV0Rows[] = {
    {"10045050", kSentinelNoRule}, {"50040033", kSentinelNoRule}, {"70045050", kSentinelNoRule}};
constexpr AccountMapping kBankCodesWithoutIBANV1Rows[] = {{"50040033", kSentinelNoRule}};
// The value must be the sentinel that IsBLZComdirect asks for; with another one the lookup would
// answer false for these codes.
constexpr AccountMapping kRule0005OverriddenBICRows[] = {{"20041111", kSentinelValid},
                                                         {"20041133", kSentinelValid},
                                                         {"20041144", kSentinelValid},
                                                         {"20041155", kSentinelValid}};
// Keys may be written without leading zeros, because GetRealKto strips them on both sides: account
// "0000055111" finds "55111".
constexpr AccountMapping kRule0026AcceptedRows[] = {{"55111", kSentinelValid}, {"8090100", kSentinelValid}};
constexpr AccountMapping kRule0027AcceptedRows[] = {{"3333", kSentinelValid}, {"4444", kSentinelValid}};

// The count is deduced from the array, so a row added to one of these lists needs no second
// change.
template <std::size_t N> constexpr MappingTable WholeTable(const AccountMapping (&rows)[N])
{
    return {rows, static_cast<int32_t>(N)};
}

const char* SkipLeadingZeros(const char* text)
{
    // Ends at the first other character or at the terminator: "0012" gives "12" and "000" gives
    // the empty string. The result points into the caller's text.
    while (*text == '0')
        ++text;
    return text;
}

bool IsInSet(const MappingTable& set, const char* key, const char* sentinel)
{
    // On a miss GetRealKto returns the key pointer itself, which is not the sentinel, so the
    // comparison yields false. The same happens for a table with no rows.
    return key != nullptr && GetRealKto(key, set.count, set.pairs) == sentinel;
}

} // namespace

// Pastes the name into two constants: Rule0011Accounts becomes AreaRun(kRule0011AccountsAt,
// kRule0011AccountsRows). The first must be the index of that table's first row in the area, the
// second its number of rows.
#define NORVAK_AREA_RUN(name) AreaRun(k##name##At, k##name##Rows)
const MappingTable kRule0011Accounts = NORVAK_AREA_RUN(Rule0011Accounts);
const MappingTable kRule0007Accounts = NORVAK_AREA_RUN(Rule0007Accounts);
const MappingTable kRule0052AccountsWithBankCode = NORVAK_AREA_RUN(Rule0052AccountsWithBankCode);
const MappingTable kRule0053AccountsWithBankCode = NORVAK_AREA_RUN(Rule0053AccountsWithBankCode);
const MappingTable kRule0044Accounts = NORVAK_AREA_RUN(Rule0044Accounts);
const MappingTable kRule0049Accounts = NORVAK_AREA_RUN(Rule0049Accounts);
const MappingTable kRule0017Accounts = NORVAK_AREA_RUN(Rule0017Accounts);
const MappingTable kRule0054Accounts = NORVAK_AREA_RUN(Rule0054Accounts);
const MappingTable kRule0051Accounts = NORVAK_AREA_RUN(Rule0051Accounts);
const MappingTable kRule0010Accounts = NORVAK_AREA_RUN(Rule0010Accounts);
const MappingTable kRule0010BankCodes = NORVAK_AREA_RUN(Rule0010BankCodes);
const MappingTable kRule0020AccountsWithBankCode = NORVAK_AREA_RUN(Rule0020AccountsWithBankCode);
const MappingTable kRule0035Accounts = NORVAK_AREA_RUN(Rule0035Accounts);
const MappingTable kMortgageBankPrefixes = NORVAK_AREA_RUN(MortgageBankPrefixes);
const MappingTable kRule0033Accounts = NORVAK_AREA_RUN(Rule0033Accounts);
const MappingTable kRule0004Accounts = NORVAK_AREA_RUN(Rule0004Accounts);
const MappingTable kRule0024Accounts = NORVAK_AREA_RUN(Rule0024Accounts);
const MappingTable kRule0022Accounts = NORVAK_AREA_RUN(Rule0022Accounts);
const MappingTable kRule0034Accounts = NORVAK_AREA_RUN(Rule0034Accounts);
const MappingTable kPseudoAccountsV0 = NORVAK_AREA_RUN(PseudoAccountsV0);
const MappingTable kPseudoAccountsV2 = NORVAK_AREA_RUN(PseudoAccountsV2);
const MappingTable kRule0018Accounts = NORVAK_AREA_RUN(Rule0018Accounts);
const MappingTable kRule0006Accounts = NORVAK_AREA_RUN(Rule0006Accounts);
const MappingTable kRule0016Accounts = NORVAK_AREA_RUN(Rule0016Accounts);
const MappingTable kRule0056Accounts = NORVAK_AREA_RUN(Rule0056Accounts);
const MappingTable kRule0015Accounts = NORVAK_AREA_RUN(Rule0015Accounts);
const MappingTable kRule0023Accounts = NORVAK_AREA_RUN(Rule0023Accounts);
#undef NORVAK_AREA_RUN
// Each row pairs a two-letter country code with a pattern for the complete IBAN, anchored at both
// ends. For DE that is 2 letters and 2, 8 and 10 digits, 22 characters in all. No pattern admits
// blanks, so an IBAN printed in groups of four does not match.
const MappingTable kCountryIBANFormats = AreaRun(kCountryAt, kCountryRows);

const MappingTable kBankCodesWithoutIBANV0 = WholeTable(kBankCodesWithoutIBANV0Rows);
const MappingTable kBankCodesWithoutIBANV1 = WholeTable(kBankCodesWithoutIBANV1Rows);
const MappingTable kRule0005OverriddenBICBankCodes = WholeTable(kRule0005OverriddenBICRows);
// Only the current version's list of these banks is published; it serves
// every version of rule 0005.
const MappingTable kBankCodesOfAccountsWithoutIBANV0 = WholeTable(kBankCodesOfAccountsWithoutIBANRows);
const MappingTable kBankCodesOfAccountsWithoutIBANV1 = WholeTable(kBankCodesOfAccountsWithoutIBANRows);
const MappingTable kRule0026Accepted = WholeTable(kRule0026AcceptedRows);
const MappingTable kRule0027Accepted = WholeTable(kRule0027AcceptedRows);
// The published lists at hand carry neither of these: every account is
// decided by its check method.
const MappingTable kRule0030Accepted = NoRows();
// With a count of 0, GetRealKto returns the text it was given and GetRealKtoWithBLZ returns null,
// so neither ever reports a hit.
const MappingTable kRule0054Listed = NoRows();
const MappingTable kRule0056BankCodes = WholeTable(kRule0056BankCodesRows);

// The target must hold 12 bytes: up to 11 characters and the terminator.
void CopyBIC(char* bic, const char* source)
{
    // Fills the rest with zero bytes when the source is shorter, so an 8-character BIC leaves no
    // old characters behind it. A source of 12 or more characters gets no terminator from strncpy,
    // hence the next line.
    std::strncpy(bic, source, 12);
    bic[11] = '\0';
}

// Fills the BIC like GetBIC but reports success as 4 instead of 0; the error codes 2 and 6 pass
// through unchanged.
int32_t BICOnly(const char* bankCode, char* bic)
{
    const int32_t result = GetBIC(bankCode, bic);
    return result != 0 ? result : 4;
}

} // namespace norvak

using namespace norvak;

extern "C" {

// Finds the record of a bank code in two steps: the first two digits choose a group, then a linear
// search runs through that group. Returns null for an unknown or malformed code; the record
// belongs to the static table and must not be freed.
NORVAK_EXPORT const IBANRuleData* GetIBANRuleDataForBLZ(const char* bankCode)
{
    // Both leading characters are tested in order, so an empty or one-character text is never read
    // past its terminator.
    if (bankCode == nullptr || bankCode[0] == '\0' || bankCode[1] == '\0')
        return nullptr;
    // Keeps the index below within 0 to 79: the first digit runs from 1 to 8, the second from 0 to
    // 9.
    if (bankCode[0] < '1' || bankCode[0] > '8' || bankCode[1] < '0' || bankCode[1] > '9')
        return nullptr;
    // Example: "50040033" gives (5 - 1) * 10 + 0 = 40.
    const RuleIndexEntry& entry = pIBANRuleData[(bankCode[0] - '1') * 10 + (bankCode[1] - '0')];
    for (int32_t i = 0; i < entry.count; ++i) {
        const int order = std::strcmp(entry.records[i].bankCode, bankCode);
        if (order == 0)
            return &entry.records[i];
        // The records of a group must be in ascending order of bank code. The first larger one
        // proves the code is absent; in an unsorted group this would skip existing records.
        if (order > 0)
            break;
    }
    return nullptr;
}

// Follows the successor for one step only; a successor named by that second record is not looked
// up.
NORVAK_EXPORT const IBANRuleData* GetIBANRuleDataForBLZOrNachfolger(const char* bankCode)
{
    const IBANRuleData* record = GetIBANRuleDataForBLZ(bankCode);
    // Only an eight-character successor other than all zeros counts. If it has no record of its
    // own the result is null, not the record of the old code.
    if (record != nullptr && std::strlen(record->successor) == 8 && std::strcmp(record->successor, "00000000") != 0)
        return GetIBANRuleDataForBLZ(record->successor);
    return record;
}

// Numbers the records of all groups consecutively from 0, so a caller can walk the table until
// null comes back.
NORVAK_EXPORT const IBANRuleData* GetIBANRuleDataForIndex(int32_t index)
{
    if (index < 0)
        return nullptr;
    for (const RuleIndexEntry& entry : pIBANRuleData) {
        if (index < entry.count)
            return &entry.records[index];
        // Example: with groups of 3 and 5 records, index 4 passes the first group, becomes 1 and
        // selects the second record of the second group.
        index -= entry.count;
    }
    return nullptr;
}

// Returns 0 on success, 6 for a null argument or a code that is not eight characters long, and 2
// when no record is found. The buffer is written only on success and needs 12 bytes.
NORVAK_EXPORT int32_t GetBIC(const char* bankCode, char* bic)
{
    if (bankCode == nullptr || bic == nullptr || std::strlen(bankCode) != 8)
        return 6;
    // For a bank code with a successor, the BIC delivered is the successor's.
    const IBANRuleData* record = GetIBANRuleDataForBLZOrNachfolger(bankCode);
    if (record == nullptr)
        return 2;
    CopyBIC(bic, record->bic);
    return 0;
}

// Returns the value of the first row whose key equals the text, ignoring leading zeros on both
// sides. Without a match the caller's own pointer comes back, zeros included, so a caller can
// detect a miss by comparing pointers.
NORVAK_EXPORT const char* GetRealKto(const char* text, int32_t count, const AccountMapping* table)
{
    if (text == nullptr || table == nullptr || count <= 0)
        return text;
    const char* key = SkipLeadingZeros(text);
    for (int32_t i = 0; i < count; ++i) {
        // The first match wins, so of two rows whose keys differ only in leading zeros the later
        // one is never reached.
        if (std::strcmp(SkipLeadingZeros(table[i].key), key) == 0)
            return table[i].value;
    }
    return text;
}

// Looks up the account and bank code joined into one key, account first. Unlike GetRealKto it
// reports a miss as null.
NORVAK_EXPORT const char* GetRealKtoWithBLZ(const char* account, const char* bankCode, int32_t count,
                                            const AccountMapping* table)
{
    if (account == nullptr || bankCode == nullptr || table == nullptr || count <= 0)
        return nullptr;
    // Room for 10 account digits, 8 bank code digits and the terminator; the two length limits
    // below keep the copies within it.
    char key[19];
    std::size_t length = strnlen(account, 10);
    std::memcpy(key, account, length);
    const std::size_t bankLength = strnlen(bankCode, 8);
    std::memcpy(key + length, bankCode, bankLength);
    key[length + bankLength] = '\0';
    // Zeros in front of the account do not matter: "0000123456" and "123456" with bank code
    // "50040033" both search for "12345650040033".
    const char* value = GetRealKto(key, count, table);
    // On a miss the result points to the local key, which ends with this call, so it must not be
    // returned.
    return value == key ? nullptr : value;
}

NORVAK_EXPORT const char* GetNewHypoBLZFromKto(const char* account)
{
    if (account == nullptr || LengthOfKontonummer(account) < 3)
        return nullptr;
    // Only the first three characters decide. They are copied to get a terminator, since
    // GetRealKto compares whole strings.
    char prefix[4];
    std::memcpy(prefix, account, 3);
    prefix[3] = '\0';
    const char* value = GetRealKto(prefix, kMortgageBankPrefixes.count, kMortgageBankPrefixes.pairs);
    // The prefix is a local array as well, so a miss has to become null here.
    return value == prefix ? nullptr : value;
}

NORVAK_EXPORT const char* MapPseudokontonummer(int32_t version, const char* account, const char* bankCode)
{
    if (version < 0 || version > 3)
        return nullptr;
    // Versions 0 and 1 share one table, 2 and 3 the other; any other version was refused above.
    const MappingTable& table = version >= 2 ? kPseudoAccountsV2 : kPseudoAccountsV0;
    return GetRealKtoWithBLZ(account, bankCode, table.count, table.pairs);
}

// True only when the account lies in the number range and the bank code is in the list; either one
// alone is not enough.
NORVAK_EXPORT bool IsKontoOhneIBAN(int32_t version, const char* account, const char* bankCode)
{
    if (version < 0 || version > 3 || account == nullptr || bankCode == nullptr)
        return false;
    uint64_t value = 0;
    // Both limits belong to the range. The comparison is numeric, so "0998000000" counts as
    // 998000000, while an empty account becomes 0 and falls outside.
    if (!TextToNumber(account, &value) || value < 998000000u || value > 999499999u)
        return false;
    return IsInSet(version == 0 ? kBankCodesOfAccountsWithoutIBANV0 : kBankCodesOfAccountsWithoutIBANV1, bankCode,
                   kSentinelNoRule);
}

NORVAK_EXPORT bool IsBLZOhneIBAN(int32_t version, const char* bankCode)
{
    if (version < 0 || version > 3)
        return false;
    // A null bank code is caught by IsInSet and gives false.
    return IsInSet(version == 0 ? kBankCodesWithoutIBANV0 : kBankCodesWithoutIBANV1, bankCode, kSentinelNoRule);
}

NORVAK_EXPORT bool IsBLZComdirect(const char* bankCode)
{
    return IsInSet(kRule0005OverriddenBICBankCodes, bankCode, kSentinelValid);
}

// Converts a text of decimal digits; signs, blanks and separators make it fail. The result is
// meaningful only when true is returned: "12a" fails with 12 already stored.
NORVAK_EXPORT bool TextToNumber(const char* text, uint64_t* value)
{
    if (value == nullptr)
        return false;
    *value = 0;
    if (text == nullptr)
        return false;
    // An empty text counts as the number 0, not as an error, whereas a null text fails.
    if (text[0] == '\0')
        return true;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        *value = *value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return true;
}

} // extern "C"
