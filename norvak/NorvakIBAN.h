/*
 * Norvak: the German bank table, BIC lookup, IBAN creation by the German
 * IBAN rules, and IBAN verification.
 *
 * Plain C interface of libnorvak.so. Like the check-digit side (Norvak.h)
 * every function is pure: it reads its arguments and the library's constant
 * tables, writes only the caller's buffers, allocates nothing and may run on
 * any thread. Texts are NUL-terminated 8-bit texts owned by the caller;
 * records and texts handed back point into the library's constant data and
 * are never to be changed or freed.
 *
 * Result codes of the IBAN creation functions:
 *   0 IBAN made and the account passes its check method
 *   2 bank code not in the bank table
 *   3 rule number above 57 or rule version above what the rule knows
 *   4 no IBAN may be made for this account or bank (BIC set where known)
 *   5 the account fails the bank's check method
 *   6 bad input (missing buffer, empty or non-numeric account or bank code,
 *     bank record without a valid rule)
 * IBAN buffers hold at least 23 bytes, BIC buffers exactly 12.
 */
#ifndef NORVAK_NORVAKIBAN_H
#define NORVAK_NORVAKIBAN_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "Norvak.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One bank of the German bank-code directory (its main office). */
typedef struct IBANRuleData {
    const char* bankCode;     /* 8 digits, the key */
    const char* checkMethod;  /* 2 characters, "00".."99", "A0".."E4" */
    const char* bic;          /* 11 characters, or empty */
    const char* ibanRule;     /* 6 digits: rule number (4) and version (2) */
    const char* changeFlag;   /* "A" added, "D" deleted, "M" modified, "U" unchanged */
    const char* deletionFlag; /* "1": announced for deletion */
    const char* successor;    /* 8 digits, "00000000" when none */
} IBANRuleData;

/* Index entry: the records of one two-digit bank-code prefix. */
typedef struct RuleIndexEntry {
    int32_t count;
    const IBANRuleData* records;
} RuleIndexEntry;

/* A key and its replacement (or a sentinel when the table is used as a set). */
typedef struct AccountMapping {
    const char* key;
    const char* value;
} AccountMapping;

/* The bank table, sorted by bank code, split by the first two digits. */
NORVAK_EXPORT extern const IBANRuleData ibanRules10[], ibanRules11[], ibanRules12[], ibanRules13[],
    ibanRules14[], ibanRules15[], ibanRules16[], ibanRules17[], ibanRules18[], ibanRules19[];
NORVAK_EXPORT extern const IBANRuleData ibanRules20[], ibanRules21[], ibanRules22[], ibanRules23[],
    ibanRules24[], ibanRules25[], ibanRules26[], ibanRules27[], ibanRules28[], ibanRules29[];
NORVAK_EXPORT extern const IBANRuleData ibanRules30[], ibanRules31[], ibanRules32[], ibanRules33[],
    ibanRules34[], ibanRules35[], ibanRules36[], ibanRules37[], ibanRules38[], ibanRules39[];
NORVAK_EXPORT extern const IBANRuleData ibanRules40[], ibanRules41[], ibanRules42[], ibanRules43[],
    ibanRules44[], ibanRules45[], ibanRules46[], ibanRules47[], ibanRules48[], ibanRules49[];
NORVAK_EXPORT extern const IBANRuleData ibanRules50[], ibanRules51[], ibanRules52[], ibanRules53[],
    ibanRules54[], ibanRules55[], ibanRules56[], ibanRules57[], ibanRules58[], ibanRules59[];
NORVAK_EXPORT extern const IBANRuleData ibanRules60[], ibanRules61[], ibanRules62[], ibanRules63[],
    ibanRules64[], ibanRules65[], ibanRules66[], ibanRules67[], ibanRules68[], ibanRules69[];
NORVAK_EXPORT extern const IBANRuleData ibanRules70[], ibanRules71[], ibanRules72[], ibanRules73[],
    ibanRules74[], ibanRules75[], ibanRules76[], ibanRules77[], ibanRules78[], ibanRules79[];
NORVAK_EXPORT extern const IBANRuleData ibanRules80[], ibanRules81[], ibanRules82[], ibanRules83[],
    ibanRules84[], ibanRules85[], ibanRules86[], ibanRules87[], ibanRules88[], ibanRules89[];

/* Index over the prefixes 10..89 in order; count 0 for an empty prefix. */
NORVAK_EXPORT extern const RuleIndexEntry pIBANRuleData[80];

/* Bank table lookups ------------------------------------------------------ */

/* Record of the bank code, or NULL (missing text, prefix outside 10..89 or
   empty, not listed; a text of more than 8 characters never matches). */
NORVAK_EXPORT const IBANRuleData* GetIBANRuleDataForBLZ(const char* bankCode);
/* As above, but the successor's record when the bank names one (one step). */
NORVAK_EXPORT const IBANRuleData* GetIBANRuleDataForBLZOrNachfolger(const char* bankCode);
/* The n-th record of the whole table from 0, or NULL past the end. */
NORVAK_EXPORT const IBANRuleData* GetIBANRuleDataForIndex(int32_t index);
/* BIC of the bank (or its successor) into a 12-byte buffer: 0, 2 unknown
   bank, 6 missing argument or a bank code not 8 characters long. */
NORVAK_EXPORT int32_t GetBIC(const char* bankCode, char* bic);
/* Value of the first of `count` pairs whose key equals the text (both
   without leading zeros), else the text pointer itself. */
NORVAK_EXPORT const char* GetRealKto(const char* text, int32_t count, const AccountMapping* table);
/* Value for the key account (first 10 characters) + bank code (first 8), or
   NULL. */
NORVAK_EXPORT const char* GetRealKtoWithBLZ(const char* account, const char* bankCode, int32_t count,
                                            const AccountMapping* table);
/* Bank code for an account of the merged mortgage bank by its first three
   characters, or NULL. */
NORVAK_EXPORT const char* GetNewHypoBLZFromKto(const char* account);
/* Replacement for a pseudo account number (rule versions 0..3), or NULL. */
NORVAK_EXPORT const char* MapPseudokontonummer(int32_t version, const char* account, const char* bankCode);
NORVAK_EXPORT bool IsKontoOhneIBAN(int32_t version, const char* account, const char* bankCode);
NORVAK_EXPORT bool IsBLZOhneIBAN(int32_t version, const char* bankCode);
NORVAK_EXPORT bool IsBLZComdirect(const char* bankCode);
/* Decimal text to number: true for the empty text (value 0) and for digits
   only; false when a non-digit appears. */
NORVAK_EXPORT bool TextToNumber(const char* text, uint64_t* value);

/* IBAN creation ----------------------------------------------------------- */

NORVAK_EXPORT int32_t CreateIBANByRule(const char* account, const char* bankCode, char* iban, char* bic);
NORVAK_EXPORT int32_t CreateIBANByStandardRule(const char* account, const char* bankCode, char* iban, char* bic);
NORVAK_EXPORT void CreateIBANFromBLZAndKto(const char* bankCode, const char* account, char* iban);
NORVAK_EXPORT int32_t CreateIBANWithUnterkontonummer(const char* account, const char* bankCode, char* iban,
                                                     char* bic, const char* method, bool force);
NORVAK_EXPORT int32_t CreateIBANWithUnterkontonummer_63(const char* account, const char* bankCode, char* iban,
                                                        char* bic, const char* method);
NORVAK_EXPORT int32_t IBANRuleToInt(const char* ruleText, int32_t* rule, int32_t* version);
NORVAK_EXPORT void IBANRuleDeleteFromCString(char* text, int32_t position, int32_t count);
NORVAK_EXPORT int32_t LengthOfKontonummer(const char* account);
NORVAK_EXPORT char* removeChar(char* text, char c);
NORVAK_EXPORT int32_t CopyAsNumberString(char* destination, const char* source, int32_t maxDigits,
                                         bool stripLeadingZeros);
NORVAK_EXPORT bool IsTextContainingPatternFromRight(const char* text, const char* pattern, int32_t position);

/* The rule functions: (version, normalised account, bank code, IBAN, BIC). */
#define NORVAK_DECLARE_RULE(n)                                                                          \
    NORVAK_EXPORT int32_t CreateIBANByRule##n(int32_t version, const char* account, const char* bankCode, \
                                              char* iban, char* bic);
NORVAK_DECLARE_RULE(0000) NORVAK_DECLARE_RULE(0001) NORVAK_DECLARE_RULE(0002) NORVAK_DECLARE_RULE(0003)
NORVAK_DECLARE_RULE(0004) NORVAK_DECLARE_RULE(0005) NORVAK_DECLARE_RULE(0006) NORVAK_DECLARE_RULE(0007)
NORVAK_DECLARE_RULE(0008) NORVAK_DECLARE_RULE(0009) NORVAK_DECLARE_RULE(0010) NORVAK_DECLARE_RULE(0011)
NORVAK_DECLARE_RULE(0012) NORVAK_DECLARE_RULE(0013) NORVAK_DECLARE_RULE(0014) NORVAK_DECLARE_RULE(0015)
NORVAK_DECLARE_RULE(0016) NORVAK_DECLARE_RULE(0017) NORVAK_DECLARE_RULE(0018) NORVAK_DECLARE_RULE(0019)
NORVAK_DECLARE_RULE(0020) NORVAK_DECLARE_RULE(0021) NORVAK_DECLARE_RULE(0022) NORVAK_DECLARE_RULE(0023)
NORVAK_DECLARE_RULE(0024) NORVAK_DECLARE_RULE(0025) NORVAK_DECLARE_RULE(0026) NORVAK_DECLARE_RULE(0027)
NORVAK_DECLARE_RULE(0028) NORVAK_DECLARE_RULE(0029) NORVAK_DECLARE_RULE(0030) NORVAK_DECLARE_RULE(0031)
NORVAK_DECLARE_RULE(0032) NORVAK_DECLARE_RULE(0033) NORVAK_DECLARE_RULE(0034) NORVAK_DECLARE_RULE(0035)
NORVAK_DECLARE_RULE(0036) NORVAK_DECLARE_RULE(0037) NORVAK_DECLARE_RULE(0038) NORVAK_DECLARE_RULE(0039)
NORVAK_DECLARE_RULE(0040) NORVAK_DECLARE_RULE(0041) NORVAK_DECLARE_RULE(0042) NORVAK_DECLARE_RULE(0043)
NORVAK_DECLARE_RULE(0044) NORVAK_DECLARE_RULE(0045) NORVAK_DECLARE_RULE(0046) NORVAK_DECLARE_RULE(0047)
NORVAK_DECLARE_RULE(0048) NORVAK_DECLARE_RULE(0049) NORVAK_DECLARE_RULE(0050) NORVAK_DECLARE_RULE(0051)
NORVAK_DECLARE_RULE(0052) NORVAK_DECLARE_RULE(0053) NORVAK_DECLARE_RULE(0054) NORVAK_DECLARE_RULE(0055)
NORVAK_DECLARE_RULE(0056) NORVAK_DECLARE_RULE(0057)
#undef NORVAK_DECLARE_RULE

/* IBAN verification -------------------------------------------------------- */

/* Pattern for countries without an entry of their own. */
NORVAK_EXPORT extern const char* const kPlainIBANFormat;

/* 2 valid, 1 not an IBAN in form, 0 no text or wrong check digits. */
NORVAK_EXPORT int32_t VerifyIBANNumber(const char* text);
/* 2 the MOD 97-10 check holds, 1 too short or a character other than a
   letter or digit, 0 no text, empty text, or the check fails. */
NORVAK_EXPORT int32_t VerifyNumberWithISO7064(const char* text);
NORVAK_EXPORT int32_t DoVerifyNumberWithISO7064(const char* text);
/* Remainder 0..96 of a decimal text; 0 for the empty text, -1 for a non-digit. */
NORVAK_EXPORT int32_t Mod_97_10(const char* digits);
NORVAK_EXPORT const char* IBANFormatByCountry(const char* text);
NORVAK_EXPORT int32_t VerifyIBANCountryFormat(const char* text);
NORVAK_EXPORT int32_t DoVerifyIBANCountryFormat(const char* text);
NORVAK_EXPORT int32_t VerifyIBANFormatWithFormat(const char* text, const char* pattern);
NORVAK_EXPORT int32_t VerifyIBANPlainFormat(const char* text);
NORVAK_EXPORT void CopyNumberAndRemoveSpaces(const char* source, char* destination, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
