// The German IBAN rules, one exported function per rule. Each is called by
// CreateIBANByRule with the rule version from the bank record, the
// normalised account (digits only, no leading zeros, at most 10), the
// normalised bank code and the caller's buffers, and answers the shared
// result codes (see NorvakIBAN.h).
#include <cstring>

#include "BankTable.h"

using norvak::BICOnly;
using norvak::CopyBIC;
using norvak::MappingTable;

namespace {

// Version gate shared by the rules. IBANRuleToInt yields versions 0 to 99, so the negative test
// only matters to callers that reach the exported functions directly. With a highest version of 1,
// versions 0 and 1 pass and 2 is refused.
bool VersionAbove(int32_t version, int32_t highest) { return version < 0 || version > highest; }

// The standard rule fills both buffers before it reports a failed account check. On result 5 the
// IBAN is therefore already written, which AcceptListed and rules 0049 and 0054 depend on when
// they turn 5 into 0, and which rule 0005 has to undo. The bank code in the IBAN comes from the
// record found, so it may differ from the one passed in.
int32_t Standard(const char* account, const char* bankCode, char* iban, char* bic)
{
    return CreateIBANByStandardRule(account, bankCode, iban, bic);
}

// An account without an entry comes back as the same pointer, not as a copy. Callers rely on this
// twice: they pass the result straight on to Standard, and they compare it with the input pointer
// to see whether a replacement was found.
const char* Mapped(const char* account, const MappingTable& table)
{
    return GetRealKto(account, table.count, table.pairs);
}

// Looks up the account together with its bank code. Unlike Mapped, a miss gives a null pointer, so
// callers must test the result before using it as an account.
const char* KeyedMapped(const char* account, const char* bankCode, const MappingTable& table)
{
    return GetRealKtoWithBLZ(account, bankCode, table.count, table.pairs);
}

// Overrides a failed account check for the accounts on a rule's accept list. Only result 5 is
// changed; an unknown bank (2) or bad input (6) stays an error even for a listed account.
int32_t AcceptListed(int32_t result, const char* account, const MappingTable& accepted)
{
    // This compares addresses, not text: the table entry must point to kSentinelValid itself, and
    // an equal string stored elsewhere would not count.
    if (result == 5 && Mapped(account, accepted) == norvak::kSentinelValid)
        return 0;
    return result;
}

std::size_t Length(const char* account) { return std::strlen(account); }

// A text shorter than the prefix simply fails to match, because strncmp stops at its terminator;
// no length test is needed first.
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The version is tested before the table is read, so an unsupported version leaves both buffers as
// they were. The replacement still has to pass the account check of the bank; being listed does
// not exempt it.
int32_t MappedStandard(int32_t version, int32_t highest, const char* account, const char* bankCode, char* iban,
                       char* bic, const MappingTable& table)
{
    if (VersionAbove(version, highest))
        return 3;
    return Standard(Mapped(account, table), bankCode, iban, bic);
}

// Rules that only change the bank code use this too, by passing a fixed code in place of the
// caller's.
int32_t StandardWith(int32_t version, int32_t highest, const char* account, const char* bankCode, char* iban,
                     char* bic)
{
    if (VersionAbove(version, highest))
        return 3;
    return Standard(account, bankCode, iban, bic);
}

} // namespace

extern "C" {

NORVAK_EXPORT int32_t CreateIBANByRule0000(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return StandardWith(version, 0, account, bankCode, iban, bic);
}

// No account of such a bank gets an IBAN, so account and IBAN buffer are unnamed and untouched.
// The answer is 4 with the BIC filled in, or the error of the BIC lookup.
NORVAK_EXPORT int32_t CreateIBANByRule0001(int32_t version, const char*, const char* bankCode, char*, char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    return BICOnly(bankCode, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0002(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    // Position 3 means the comparison starts at the third digit from the right. 1234861 ends in
    // "861" and matches "86"; 1234612 ends in "612" and matches "6". As "6" is also the first
    // character of "86", the second test covers both cases. Accounts of one or two digits match
    // neither and take the standard rule.
    if (IsTextContainingPatternFromRight(account, "86", 3) || IsTextContainingPatternFromRight(account, "6", 3))
        return BICOnly(bankCode, bic);
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0003(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    // One single account is excluded. The text comparison is exact because the dispatcher has
    // already removed separators and leading zeros.
    if (std::strcmp(account, "6161604670") == 0)
        return BICOnly(bankCode, bic);
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0004(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0004Accounts);
}

// Decides in a fixed order: pseudo accounts first, then banks without IBAN, then the number range
// of the account. A pseudo account is thus replaced even at a bank that is listed as having no
// IBAN. Results that are not final then pass through the BIC override at the end.
NORVAK_EXPORT int32_t CreateIBANByRule0005(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 3))
        return 3;
    int32_t result = 0;
    // Set only when a BIC-only answer succeeded; it keeps the BIC just looked up from being
    // replaced by the override below.
    bool final = false;

    // Steps that end in "BIC only" are final when the BIC was found; a
    // failed lookup still passes through the BIC override at the end.
    auto bicOnly = [&]() {
        result = BICOnly(bankCode, bic);
        final = result == 4;
    };
    // Empties the IBAN that the standard rule wrote before its account check failed, so that
    // result 5 leaves no IBAN behind in this rule.
    auto settle = [&]() {
        if (result == 5)
            iban[0] = '\0';
        else if (result == 4)
            bicOnly();
    };

    if (const char* pseudo = MapPseudokontonummer(version, account, bankCode)) {
        result = Standard(pseudo, bankCode, iban, bic);
        settle();
    } else if (IsBLZOhneIBAN(version, bankCode)) {
        bicOnly();
    } else {
        // Ten digits reach 9999999999, which is more than 32 bits can hold, hence the 64-bit
        // value.
        uint64_t value = 0;
        if (!TextToNumber(account, &value))
            return 6;
        // Only accounts from 998000000 to 999499999 are tested against the accounts without IBAN.
        // All others skip that test and may get a sub-account number instead. 997999999 falls
        // outside the range, 998000000 inside.
        if (value < 998000000u || value > 999499999u) {
            const IBANRuleData* record = GetIBANRuleDataForBLZOrNachfolger(bankCode);
            if (record == nullptr)
                return 2;
            // For method 13 an account of fewer than eight digits is tried with "00" appended
            // straight away: 1234567 becomes 123456700 if that form validates with result 3, and
            // otherwise stays as it is. With eight digits the longer form is tried only when the
            // plain account validates with result 4. Method 76 has that condition for shorter
            // accounts as well.
            if (std::strcmp(record->checkMethod, "13") == 0)
                result = CreateIBANWithUnterkontonummer(account, bankCode, iban, bic, "13",
                                                        LengthOfKontonummer(account) < 8);
            else if (std::strcmp(record->checkMethod, "76") == 0)
                result = CreateIBANWithUnterkontonummer(account, bankCode, iban, bic, "76", false);
            else
                result = Standard(account, bankCode, iban, bic);
            settle();
        } else if (IsKontoOhneIBAN(version, account, bankCode)) {
            bicOnly();
        } else {
            result = Standard(account, bankCode, iban, bic);
            settle();
        }
    }
    if (final)
        return result;
    // Runs after the standard rule because that writes the BIC of the bank record, which would
    // otherwise win. The length test protects the access to the fourth digit when the function is
    // called directly, and that digit spares most bank codes the list lookup.
    if (std::strlen(bankCode) > 3 && bankCode[3] == '4' && IsBLZComdirect(bankCode))
        CopyBIC(bic, "COBADEFFXXX");
    return result;
}

NORVAK_EXPORT int32_t CreateIBANByRule0006(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0006Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0007(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0007Accounts);
}

// The caller's bank code is ignored. Bank code, check method and BIC all come from the record of
// the fixed code, so the account is validated by that bank's method and not by the method of the
// bank that was entered.
NORVAK_EXPORT int32_t CreateIBANByRule0008(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "50020200", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0009(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    // Only this bank code is moved to another one; other banks under the rule keep their own code,
    // account and BIC.
    if (std::strcmp(bankCode, "68351976") != 0)
        return Standard(account, bankCode, iban, bic);
    // The account is const and belongs to the caller, so the new prefix is written into a copy.
    // Eleven bytes hold the ten digits a normalised account can have, plus the terminator.
    char moved[11];
    std::strncpy(moved, account, sizeof moved - 1);
    moved[10] = '\0';
    // Only full ten-digit accounts change their prefix: 1116123456 becomes 3047123456. A shorter
    // account such as 11161234 moves to the new bank code unchanged.
    if (Length(moved) == 10 && StartsWith(moved, "1116"))
        std::memcpy(moved, "3047", 4);
    const int32_t result = Standard(moved, "68351557", iban, bic);
    // Must follow Standard, which puts the BIC of the record for 68351557 into the same buffer.
    CopyBIC(bic, "SOLADES1SFH");
    return result;
}

NORVAK_EXPORT int32_t CreateIBANByRule0010(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    // Account and bank code are looked up independently, so either, both or neither may be
    // replaced. Mapped works for the bank code as well because it only compares texts and hands
    // back its input on a miss.
    const char* newAccount = Mapped(account, norvak::kRule0010Accounts);
    const char* newBankCode = Mapped(bankCode, norvak::kRule0010BankCodes);
    return Standard(newAccount, newBankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0011(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0011Accounts);
}

// Versions 0 and 1 are handled alike; the version only decides whether the rule is accepted.
NORVAK_EXPORT int32_t CreateIBANByRule0012(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 1, account, "50050000", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0013(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 1, account, "30050000", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0014(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "30060601", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0015(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 1, account, bankCode, iban, bic, norvak::kRule0015Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0016(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0016Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0017(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0017Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0018(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0018Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0019(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "50120383", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0020(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 2))
        return 3;
    // Replacements come before the choice by check method, so a replaced account goes to the
    // standard rule and never gets a sub-account number here.
    if (const char* replacement = KeyedMapped(account, bankCode, norvak::kRule0020AccountsWithBankCode))
        return Standard(replacement, bankCode, iban, bic);
    const IBANRuleData* record = GetIBANRuleDataForBLZOrNachfolger(bankCode);
    if (record == nullptr)
        return 2;
    // The variant for method 63 goes by length: 5 or 6 digits are tried with "00" appended, 7
    // digits first with it and then without, 8 or 9 digits as they are. Other lengths get only the
    // BIC.
    if (std::strcmp(record->checkMethod, "63") == 0)
        return CreateIBANWithUnterkontonummer_63(account, bankCode, iban, bic, "63");
    if (std::strcmp(record->checkMethod, "C7") == 0) {
        const int32_t byC7 = ValidateAccountNumber(account, "C7", bankCode);
        // An account must pass both C7 and 63 to go on to the sub-account variant. If C7 already
        // fails, 63 is not evaluated.
        if (byC7 != 0 && ValidateAccountNumber(account, "63", bankCode) != 0)
            return CreateIBANWithUnterkontonummer_63(account, bankCode, iban, bic, "63");
        const int32_t found = GetBIC(bankCode, bic);
        if (found != 0)
            return found;
        // Reached without an IBAN having been written. An account that passes C7 but fails 63 gets
        // 4; one that fails C7 gets 5. An error of the BIC lookup takes precedence over both.
        return byC7 != 0 ? 4 : 5;
    }
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0021(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    const int32_t result = Standard(account, "36020030", iban, bic);
    if (result != 0)
        return result;
    // The length is judged only after the account check, so a failed check gives 5 whatever the
    // length. An account that passes the check but has, for example, 8 digits gets 4.
    switch (LengthOfKontonummer(account)) {
    case 6:
    case 7:
    case 9:
    case 10:
        return 0;
    default:
        return 4;
    }
}

NORVAK_EXPORT int32_t CreateIBANByRule0022(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0022Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0023(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0023Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0024(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0024Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0025(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "60050101", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0026(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    return AcceptListed(Standard(account, bankCode, iban, bic), account, norvak::kRule0026Accepted);
}

NORVAK_EXPORT int32_t CreateIBANByRule0027(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    return AcceptListed(Standard(account, bankCode, iban, bic), account, norvak::kRule0027Accepted);
}

NORVAK_EXPORT int32_t CreateIBANByRule0028(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "25050180", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0029(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    // Drops the fourth digit when it is zero: 1230456789 becomes 123456789, which the IBAN builder
    // pads to 0123456789. Ten-digit accounts with another fourth digit, and shorter accounts, stay
    // unchanged.
    if (Length(account) == 10 && account[0] != '0' && account[3] == '0') {
        char shortened[11];
        std::strcpy(shortened, account);
        IBANRuleDeleteFromCString(shortened, 3, 1);
        return Standard(shortened, bankCode, iban, bic);
    }
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0030(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    return AcceptListed(Standard(account, bankCode, iban, bic), account, norvak::kRule0030Accepted);
}

// Takes the new bank code from the first three digits of the account. The account is checked
// twice: here with the method of the record found first, then in Standard with the method of the
// bank code that goes into the IBAN.
NORVAK_EXPORT int32_t CreateIBANByRule0031(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    const IBANRuleData* record = GetIBANRuleDataForBLZ(bankCode);
    const char* bankCodeInUse = bankCode;
    bool fromPrefix = false;
    // CreateIBANByRule calls a rule only after this same lookup succeeded, so the branch matters
    // to direct callers. The length test comes first because the prefix lookup needs three digits.
    if (record == nullptr) {
        if (LengthOfKontonummer(account) < 3)
            return 4;
        bankCodeInUse = GetNewHypoBLZFromKto(account);
        if (bankCodeInUse == nullptr)
            return 4;
        record = GetIBANRuleDataForBLZ(bankCodeInUse);
        if (record == nullptr)
            return 2;
        fromPrefix = true;
    }
    // A bank code found directly must carry change flag "D", while rule 0032 refuses that same
    // flag. A bank code derived from the prefix is exempt from the flag, but not from the
    // ten-digit length.
    if ((!fromPrefix && std::strcmp(record->changeFlag, "D") != 0) || LengthOfKontonummer(account) != 10)
        return 4;
    if (ValidateAccountNumber(account, record->checkMethod, bankCodeInUse) == 0)
        return 5;
    const char* ibanBankCode = GetNewHypoBLZFromKto(account);
    if (ibanBankCode == nullptr)
        return 4;
    return Standard(account, ibanBankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0032(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    const IBANRuleData* record = GetIBANRuleDataForBLZ(bankCode);
    if (record == nullptr)
        return 2;
    if (std::strcmp(record->changeFlag, "D") == 0)
        return 4;
    // The check comes before the tests on length and first digit, so a failing nine-digit account
    // beginning with 8 gets 5, not 4.
    if (ValidateAccountNumber(account, record->checkMethod, bankCode) == 0)
        return 5;
    const char* bankCodeInUse = bankCode;
    if (Length(account) == 9 && account[0] == '8')
        return 4;
    // Only ten-digit accounts carry the prefix that selects a new bank code. Shorter ones keep the
    // bank code they came with.
    if (Length(account) == 10) {
        bankCodeInUse = GetNewHypoBLZFromKto(account);
        if (bankCodeInUse == nullptr)
            return 4;
    }
    return Standard(account, bankCodeInUse, iban, bic);
}

namespace {

// Rules 0033 to 0035: one bank each; listed accounts are replaced, accounts
// of nine digits beginning with 8 are handled apart, the rest as rule 0032.
int32_t SingleMortgageBankRule(const char* onlyBankCode, const MappingTable& accounts, bool nineDigitEightIsStandard,
                               const char* account, const char* bankCode, char* iban, char* bic)
{
    if (std::strcmp(bankCode, onlyBankCode) != 0)
        return 4;
    const char* replacement = Mapped(account, accounts);
    // Differing pointers mean that the table had an entry. Listed accounts leave here and so
    // escape the tests on length and change flag that follow.
    if (replacement != account)
        return Standard(replacement, bankCode, iban, bic);
    // Has to come before the call of rule 0032, which would answer 4 for these accounts and so
    // undo the exception that rule 0033 asks for. Without the exception the answer is 4 even when
    // the account check would fail.
    if (Length(account) == 9 && account[0] == '8')
        return nineDigitEightIsStandard ? Standard(account, bankCode, iban, bic) : 4;
    // Passes version 0 and not the caller's version: rules 0033 and 0035 also accept version 1,
    // which rule 0032 would refuse with 3.
    return CreateIBANByRule0032(0, account, bankCode, iban, bic);
}

} // namespace

NORVAK_EXPORT int32_t CreateIBANByRule0033(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    return SingleMortgageBankRule("70020270", norvak::kRule0033Accounts, true, account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0034(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    return SingleMortgageBankRule("60020290", norvak::kRule0034Accounts, false, account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0035(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    return SingleMortgageBankRule("79020076", norvak::kRule0035Accounts, false, account, bankCode, iban, bic);
}

// Sorts accounts by length and first digit. The accepted ones are checked against the fixed bank
// code; all others get only the BIC, which is also that of the fixed bank and not of the one
// entered.
NORVAK_EXPORT int32_t CreateIBANByRule0036(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    static const char kBankCode[] = "21050000";
    const std::size_t length = Length(account);
    const char first = length > 0 ? account[0] : '\0';
    // The test for '\0' is needed because strchr also finds the terminator of the set, so an empty
    // account would otherwise count as a match.
    auto firstIn = [first](const char* set) { return first != '\0' && std::strchr(set, first) != nullptr; };
    // Six-digit accounts get three zeros on the right: 123456 becomes 123456000. The second copy
    // takes four bytes to bring the terminator along.
    if (length == 6 && firstIn("12345678")) {
        char extended[10];
        std::memcpy(extended, account, 6);
        std::memcpy(extended + 6, "000", 4);
        return Standard(extended, kBankCode, iban, bic);
    }
    // Ten-digit accounts beginning with 7 or 8 need a second digit to qualify: 7012345678 and
    // 8512345678 are accepted, 7112345678 is not. A first digit of 2 is refused at this length,
    // though it is accepted with nine digits.
    if ((length == 8 && firstIn("345")) || (length == 9 && firstIn("12345678")) ||
        (length == 10 && (firstIn("134569") || StartsWith(account, "70") || StartsWith(account, "85"))))
        return Standard(account, kBankCode, iban, bic);
    return BICOnly(kBankCode, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0037(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "30010700", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0038(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "28590075", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0039(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "28020050", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0040(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 1, account, "68052328", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0041(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    // Every account at this bank code gets the same IBAN, so the account is neither used nor
    // checked. The literal has 22 characters and needs the full 23 bytes of the buffer.
    if (std::strcmp(bankCode, "62220000") == 0) {
        std::strcpy(iban, "DE96500604000000011404");
        CopyBIC(bic, "GENODEFFXXX");
        return 0;
    }
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0042(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    const std::size_t length = Length(account);
    if (length == 8) {
        // Tests the fourth and fifth digits: 12305678 has 0 and 5 there and is accepted, 12300678
        // is not.
        if (account[3] == '0' && account[4] != '0')
            return Standard(account, bankCode, iban, bic);
        // Accounts such as 50462345 have a 6 as fourth digit and so fail the test above; they need
        // this exception to get an IBAN.
        if (StartsWith(account, "5046") && (account[4] == '2' || account[4] == '3' || account[4] == '9'))
            return Standard(account, bankCode, iban, bic);
        return BICOnly(bankCode, bic);
    }
    // Only version 1 accepts ten-digit accounts. 1234456789 has 4 and 4 as fourth and fifth digits
    // and qualifies; 1234456000 does not, because it ends in 000.
    if (version == 1 && length == 10 && account[3] == '4' && account[4] == '4' &&
        std::strcmp(account + 7, "000") != 0)
        return Standard(account, bankCode, iban, bic);
    return BICOnly(bankCode, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0043(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 1, account, "66650085", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0044(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0044Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0045(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    const int32_t result = Standard(account, bankCode, iban, bic);
    // Comes after Standard so that the fixed BIC replaces the one from the bank record.
    CopyBIC(bic, "ESSEDE5FXXX");
    return result;
}

NORVAK_EXPORT int32_t CreateIBANByRule0046(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    const int32_t result = Standard(account, "31010833", iban, bic);
    if (result != 0)
        return result;
    // The IBAN is built with the fixed bank code, but the BIC belongs to the bank code the caller
    // gave. This lookup overwrites the BIC left by Standard, and its result becomes the result of
    // the rule.
    return GetBIC(bankCode, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0047(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    // Eight digits are filled up on the right: 12345678 becomes 1234567800. Left to the IBAN
    // builder, the account would be padded on the left to 0012345678 and name a different account.
    if (Length(account) == 8) {
        char extended[11];
        std::memcpy(extended, account, 8);
        std::memcpy(extended + 8, "00", 3);
        return Standard(extended, bankCode, iban, bic);
    }
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0048(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "36010200", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0049(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    const char* replacement = Mapped(account, norvak::kRule0049Accounts);
    if (replacement != account)
        return Standard(replacement, bankCode, iban, bic);
    const std::size_t length = Length(account);
    // Looks at the sixth digit from the right; the length test must come first to keep the index
    // from running below zero.
    if (length >= 6 && length <= 10 && account[length - 6] == '9') {
        // ab9cdefg becomes 9cdefg00ab: the last six digits lead, the first
        // ones go to the end, zeros fill up to ten digits.
        char rotated[11];
        const std::size_t leading = length - 6;
        std::memcpy(rotated, account + leading, 6);
        // Between none and four zeros are needed. 912345 becomes 9123450000, while 1234912345
        // becomes 9123451234 without filling.
        std::memset(rotated + 6, '0', 10 - length);
        std::memcpy(rotated + 6 + (10 - length), account, leading);
        rotated[10] = '\0';
        const int32_t result = Standard(rotated, bankCode, iban, bic);
        // A failed check does not count for a rotated account. The IBAN of the rotated number is
        // already in the buffer, so only the result has to change; other errors are passed on.
        return result == 5 ? 0 : result;
    }
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0050(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "28550000", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0051(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    return MappedStandard(version, 0, account, bankCode, iban, bic, norvak::kRule0051Accounts);
}

NORVAK_EXPORT int32_t CreateIBANByRule0052(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    // A replacement also moves the account to bank code 60050101, whose check method and BIC then
    // apply. Accounts without an entry stay with their own bank.
    if (const char* replacement = KeyedMapped(account, bankCode, norvak::kRule0052AccountsWithBankCode))
        return Standard(replacement, "60050101", iban, bic);
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0053(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 0))
        return 3;
    if (const char* replacement = KeyedMapped(account, bankCode, norvak::kRule0053AccountsWithBankCode))
        return Standard(replacement, "60050101", iban, bic);
    return Standard(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0054(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 1))
        return 3;
    // Pairs listed here keep their account number, and a failed check is forgiven. They never
    // reach the replacement table below. A miss gives a null pointer, which differs from the
    // sentinel and so falls through.
    if (KeyedMapped(account, bankCode, norvak::kRule0054Listed) == norvak::kSentinelInvalid) {
        const int32_t result = Standard(account, bankCode, iban, bic);
        return result == 5 ? 0 : result;
    }
    return Standard(Mapped(account, norvak::kRule0054Accounts), bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0055(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "25410200", iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANByRule0056(int32_t version, const char* account, const char* bankCode, char* iban,
                                           char* bic)
{
    if (VersionAbove(version, 2))
        return 3;
    // The rule publishes one account list for all of its banks, and names
    // those banks in a list of their own.
    if (version == 0 && Mapped(bankCode, norvak::kRule0056BankCodes) == norvak::kSentinelValid) {
        const char* replacement = Mapped(account, norvak::kRule0056Accounts);
        // Leaving here exempts replaced accounts from the ten-digit requirement below, so a short
        // listed account can still get an IBAN.
        if (replacement != account)
            return Standard(replacement, bankCode, iban, bic);
    }
    // Versions 1 and 2 come straight here, as do version 0 accounts without a replacement.
    // Anything but ten digits gets no IBAN.
    if (LengthOfKontonummer(account) != 10)
        return 4;
    return Standard(account, bankCode, iban, bic);
}

// The last entry of the dispatcher's table. Rules are called by their position in kRules, so a
// further rule has to be added there in order, and the assertion on kHighestRule adjusted.
NORVAK_EXPORT int32_t CreateIBANByRule0057(int32_t version, const char* account, const char*, char* iban, char* bic)
{
    return StandardWith(version, 0, account, "66010200", iban, bic);
}

} // extern "C"
