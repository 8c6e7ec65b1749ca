// Internal view of the library's constant mapping tables: the account and
// bank-code replacements of the IBAN rules, the sets used by the rules, and
// the per-country IBAN patterns. All live in one constant area.
#pragma once

#include <cstdint>
#include <span>

#include "NorvakIBAN.h"

namespace norvak {

// A run of pairs inside the mapping area, used with its fixed count.
struct MappingTable {
    const AccountMapping* pairs;
    int32_t count;
};

// Sentinel values of the tables used as sets; membership is tested by
// comparing the returned pointer with the sentinel.
extern const char kSentinelNoRule[];
extern const char kSentinelValid[];
extern const char kSentinelInvalid[];

// Account (or bank-code) replacements, named after the rule that reads them.
extern const MappingTable kRule0004Accounts, kRule0006Accounts, kRule0007Accounts, kRule0010Accounts,
    kRule0010BankCodes, kRule0011Accounts, kRule0015Accounts, kRule0016Accounts, kRule0017Accounts,
    kRule0018Accounts, kRule0020AccountsWithBankCode, kRule0022Accounts, kRule0023Accounts,
    kRule0024Accounts, kRule0033Accounts, kRule0034Accounts, kRule0035Accounts, kRule0044Accounts,
    kRule0049Accounts, kRule0051Accounts, kRule0052AccountsWithBankCode, kRule0053AccountsWithBankCode,
    kRule0054Accounts, kRule0056Accounts;

// First three characters of an account of the merged mortgage bank to the
// bank code that now keeps it (rule 0031, GetNewHypoBLZFromKto).
extern const MappingTable kMortgageBankPrefixes;

// Pseudo account numbers (account + bank code) of rule 0005, versions 0-1
// and 2-3.
extern const MappingTable kPseudoAccountsV0, kPseudoAccountsV2;

// Sets: bank codes without IBAN, the bank codes whose BIC rule 0005
// overrides, the bank codes of accounts without IBAN, the accept lists of
// rules 0026, 0027 and 0030, rule 0054's account + bank code list, and the
// banks whose accounts rule 0056 replaces.
extern const MappingTable kBankCodesWithoutIBANV0, kBankCodesWithoutIBANV1, kRule0005OverriddenBICBankCodes,
    kBankCodesOfAccountsWithoutIBANV0, kBankCodesOfAccountsWithoutIBANV1, kRule0026Accepted,
    kRule0027Accepted, kRule0030Accepted, kRule0054Listed, kRule0056BankCodes;

// Country code to POSIX extended pattern of a whole IBAN without blanks.
extern const MappingTable kCountryIBANFormats;

// Copies a BIC into a 12-byte buffer, cut to 11 characters.
void CopyBIC(char* bic, const char* source);

// For banks or accounts that get no IBAN: looks up the BIC into the buffer.
// Returns GetBIC's error (2 or 6), or 4 ("no IBAN") when the BIC was found.
int32_t BICOnly(const char* bankCode, char* bic);

} // namespace norvak
