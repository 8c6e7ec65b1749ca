/*
 * Norvak: German account-number check digits.
 *
 * Plain C interface of libnorvak.so. Every function is pure: it reads only its
 * arguments and the library's constant tables, keeps no state, allocates
 * nothing and may be called from any thread at the same time.
 *
 * Texts are NUL-terminated 8-bit texts owned by the caller. Account texts are
 * not checked to hold digits: every character takes part in the arithmetic
 * with its character code minus 48.
 *
 * The check-digit routines expect the account number without leading zeros,
 * 1 to 10 characters long, as ValidateAccountNumber hands it to them; texts
 * longer than ten characters are answered 0 (invalid) except where a routine
 * says it takes any text. Their account and bank-code arguments must not be
 * null; only ValidateAccountNumber accepts null arguments.
 */
#ifndef NORVAK_NORVAK_H
#define NORVAK_NORVAK_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define NORVAK_EXPORT __attribute__((visibility("default")))
#else
#define NORVAK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Largest text size outside callers should reserve for a number; not read
   inside the library. */
NORVAK_EXPORT extern const int16_t kMaxNumberSize;

/*
 * Checks an account number by the check-digit method with the given
 * two-character code ("00".."99", "A0".."E4").
 *   3  valid
 *   4  valid only as a number written without its sub-account digits
 *      (methods 13, 50, 63, 76)
 *   1  the method does no check for this number (09, 12, some 66 numbers)
 *   0  invalid; also a null argument, an account text longer than ten
 *      characters, an empty or all-zero account text
 *  -1  the method code is not two characters long or outside 0..144
 * The bank code must be present; only methods 52, 53, B6 and C0 read it.
 */
NORVAK_EXPORT int32_t ValidateAccountNumber(const char* account, const char* method, const char* bankCode);

/* Number of a method code (10 * h + second character - 48, h the first
   character's digit value with 'A' = 10); 2147483647 when the text is not two
   characters long. No range check. */
NORVAK_EXPORT int32_t VerfahrenToInt(const char* method);

/* Removes up to count characters from index on, in place; leaves the text
   unchanged when it is null, count is not above 0 or index is not inside it. */
NORVAK_EXPORT void deleteFromCString(char* text, int32_t index, int32_t count);

/*
 * Weighted sums. The first weight applies to the account character `offset`
 * places from the end (1: the last one) and the walk goes leftwards until the
 * weights or the account characters run out. Weights are digit characters,
 * 'A' meaning 10 (MultAddASCII: codes from 'A' on weigh code - 55). A start
 * left of the text or an empty weight string gives the sum 0.
 */
NORVAK_EXPORT int32_t MultAdd(const char* account, const char* weights, int32_t offset);
NORVAK_EXPORT int32_t MultQuerAdd(const char* account, const char* weights, int32_t offset);
NORVAK_EXPORT int32_t MultAddASCII(const char* account, const char* weights, int32_t offset);
NORVAK_EXPORT int32_t MultAddMod10(const char* account, const char* weights, int32_t offset);
NORVAK_EXPORT int32_t MultAddMod11(const char* account, const char* weights, int32_t offset);
NORVAK_EXPORT int32_t MultAddMod11Mod10(const char* account, const char* weights, int32_t offset);
NORVAK_EXPORT int32_t MultQuerAddMod10(const char* account, const char* weights, int32_t offset);
NORVAK_EXPORT int32_t MultQuerAddMod11(const char* account, const char* weights, int32_t offset);
/* Sum of ((digit value + 1) * weight) mod 11 over the same walk. */
NORVAK_EXPORT int32_t PruefeB9MultAddAddMod11(const char* account, const char* weights, int32_t offset);

/*
 * Check-digit methods: 1 valid, 0 invalid, unless noted.
 * PruefeNach13, 50, 63, 76 answer 3 (valid), 4 (valid without sub-account
 * digits) or 0; PruefeNach66 answers 1 (not checked), 3 or 0.
 */
NORVAK_EXPORT uint32_t PruefeNach00(const char* account);
NORVAK_EXPORT uint32_t PruefeNach01(const char* account);
NORVAK_EXPORT uint32_t PruefeNach02(const char* account);
NORVAK_EXPORT uint32_t PruefeNach03(const char* account);
NORVAK_EXPORT uint32_t PruefeNach04(const char* account);
NORVAK_EXPORT uint32_t PruefeNach05(const char* account);
NORVAK_EXPORT uint32_t PruefeNach06(const char* account);
NORVAK_EXPORT uint32_t PruefeNach07(const char* account);
NORVAK_EXPORT uint32_t PruefeNach08(const char* account);
NORVAK_EXPORT uint32_t PruefeNach09(const char* account);
NORVAK_EXPORT uint32_t PruefeNach10(const char* account);
NORVAK_EXPORT uint32_t PruefeNach11(const char* account);
NORVAK_EXPORT uint32_t PruefeNach12(const char* account);
NORVAK_EXPORT uint32_t PruefeNach13(const char* account);
NORVAK_EXPORT uint32_t PruefeNach14(const char* account);
NORVAK_EXPORT uint32_t PruefeNach15(const char* account);
NORVAK_EXPORT uint32_t PruefeNach16(const char* account);
NORVAK_EXPORT uint32_t PruefeNach17(const char* account);
NORVAK_EXPORT uint32_t PruefeNach18(const char* account);
NORVAK_EXPORT uint32_t PruefeNach19(const char* account);
NORVAK_EXPORT uint32_t PruefeNach20(const char* account);
NORVAK_EXPORT uint32_t PruefeNach21(const char* account);
NORVAK_EXPORT uint32_t PruefeNach22(const char* account);
NORVAK_EXPORT uint32_t PruefeNach23(const char* account);
NORVAK_EXPORT uint32_t PruefeNach24(const char* account);
NORVAK_EXPORT uint32_t PruefeNach25(const char* account);
NORVAK_EXPORT uint32_t PruefeNach26(const char* account);
NORVAK_EXPORT uint32_t PruefeNach27(const char* account);
NORVAK_EXPORT uint32_t PruefeNach28(const char* account);
NORVAK_EXPORT uint32_t PruefeNach29(const char* account);

NORVAK_EXPORT uint32_t PruefeNach30(const char* account);
NORVAK_EXPORT uint32_t PruefeNach31(const char* account);
NORVAK_EXPORT uint32_t PruefeNach32(const char* account);
NORVAK_EXPORT uint32_t PruefeNach33(const char* account);
NORVAK_EXPORT uint32_t PruefeNach34(const char* account);
NORVAK_EXPORT uint32_t PruefeNach35(const char* account);
NORVAK_EXPORT uint32_t PruefeNach36(const char* account);
NORVAK_EXPORT uint32_t PruefeNach37(const char* account);
NORVAK_EXPORT uint32_t PruefeNach38(const char* account);
NORVAK_EXPORT uint32_t PruefeNach39(const char* account);
NORVAK_EXPORT uint32_t PruefeNach40(const char* account);
NORVAK_EXPORT uint32_t PruefeNach41(const char* account);
NORVAK_EXPORT uint32_t PruefeNach42(const char* account);
NORVAK_EXPORT uint32_t PruefeNach43(const char* account);
NORVAK_EXPORT uint32_t PruefeNach44(const char* account);
NORVAK_EXPORT uint32_t PruefeNach45(const char* account);
NORVAK_EXPORT uint32_t PruefeNach46(const char* account);
NORVAK_EXPORT uint32_t PruefeNach47(const char* account);
NORVAK_EXPORT uint32_t PruefeNach48(const char* account);
NORVAK_EXPORT uint32_t PruefeNach49(const char* account);
NORVAK_EXPORT uint32_t PruefeNach50(const char* account);
NORVAK_EXPORT uint32_t PruefeNach51(const char* account);
/* Only the accounting-number branch of method 51 (both tries), any text. */
NORVAK_EXPORT uint32_t PruefeNach51Ausnahme(const char* account);
NORVAK_EXPORT uint32_t PruefeNach52(const char* account, const char* bankCode);
NORVAK_EXPORT uint32_t PruefeNach53(const char* account, const char* bankCode);
NORVAK_EXPORT uint32_t PruefeNach54(const char* account);
NORVAK_EXPORT uint32_t PruefeNach55(const char* account);
NORVAK_EXPORT uint32_t PruefeNach56(const char* account);
NORVAK_EXPORT uint32_t PruefeNach57(const char* account);
NORVAK_EXPORT uint32_t PruefeNach58(const char* account);
NORVAK_EXPORT uint32_t PruefeNach59(const char* account);

NORVAK_EXPORT uint32_t PruefeNach60(const char* account);
NORVAK_EXPORT uint32_t PruefeNach61(const char* account);
NORVAK_EXPORT uint32_t PruefeNach62(const char* account);
NORVAK_EXPORT uint32_t PruefeNach63(const char* account);
NORVAK_EXPORT uint32_t PruefeNach64(const char* account);
NORVAK_EXPORT uint32_t PruefeNach65(const char* account);
NORVAK_EXPORT uint32_t PruefeNach66(const char* account);
NORVAK_EXPORT uint32_t PruefeNach67(const char* account);
NORVAK_EXPORT uint32_t PruefeNach68(const char* account);
NORVAK_EXPORT uint32_t PruefeNach69(const char* account);
/* The transformation-table variant of method 69 alone. */
NORVAK_EXPORT uint32_t PruefeNach69Variante2(const char* account);
NORVAK_EXPORT uint32_t PruefeNach70(const char* account);
NORVAK_EXPORT uint32_t PruefeNach71(const char* account);
NORVAK_EXPORT uint32_t PruefeNach72(const char* account);
NORVAK_EXPORT uint32_t PruefeNach73(const char* account);
NORVAK_EXPORT uint32_t PruefeNach74(const char* account);
NORVAK_EXPORT uint32_t PruefeNach75(const char* account);
NORVAK_EXPORT uint32_t PruefeNach76(const char* account);
NORVAK_EXPORT uint32_t PruefeNach77(const char* account);
NORVAK_EXPORT uint32_t PruefeNach78(const char* account);
NORVAK_EXPORT uint32_t PruefeNach79(const char* account);
NORVAK_EXPORT uint32_t PruefeNach80(const char* account);
NORVAK_EXPORT uint32_t PruefeNach81(const char* account);
NORVAK_EXPORT uint32_t PruefeNach82(const char* account);
NORVAK_EXPORT uint32_t PruefeNach83(const char* account);
NORVAK_EXPORT uint32_t PruefeNach84(const char* account);
NORVAK_EXPORT uint32_t PruefeNach85(const char* account);
NORVAK_EXPORT uint32_t PruefeNach86(const char* account);
NORVAK_EXPORT uint32_t PruefeNach87(const char* account);
/* Part A of method 87 alone. */
NORVAK_EXPORT uint32_t PruefeNach87MethodeA(const char* account);
NORVAK_EXPORT uint32_t PruefeNach88(const char* account);
NORVAK_EXPORT uint32_t PruefeNach89(const char* account);

NORVAK_EXPORT uint32_t PruefeNach90(const char* account);
NORVAK_EXPORT uint32_t PruefeNach91(const char* account);
NORVAK_EXPORT uint32_t PruefeNach92(const char* account);
NORVAK_EXPORT uint32_t PruefeNach93(const char* account);
NORVAK_EXPORT uint32_t PruefeNach94(const char* account);
NORVAK_EXPORT uint32_t PruefeNach95(const char* account);
NORVAK_EXPORT uint32_t PruefeNach96(const char* account);
NORVAK_EXPORT uint32_t PruefeNach97(const char* account);
NORVAK_EXPORT uint32_t PruefeNach98(const char* account);
NORVAK_EXPORT uint32_t PruefeNach99(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA0(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA1(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA2(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA3(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA4(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA4Variante1(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA4Variante2(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA4Variante3(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA4Variante4(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA5(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA6(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA7(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA8(const char* account);
NORVAK_EXPORT uint32_t PruefeNachA9(const char* account);

NORVAK_EXPORT uint32_t PruefeNachB0(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB1(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB2(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB3(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB4(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB5(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB6(const char* account, const char* bankCode);
NORVAK_EXPORT uint32_t PruefeNachB7(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB8(const char* account);
NORVAK_EXPORT uint32_t PruefeNachB9(const char* account);
/* The two rules of method B9 alone; they check the last character of any text. */
NORVAK_EXPORT uint32_t PruefeB9Variante1(const char* account);
NORVAK_EXPORT uint32_t PruefeB9Variante2(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC0(const char* account, const char* bankCode);
NORVAK_EXPORT uint32_t PruefeNachC1(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC2(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC3(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC4(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC5(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC6(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC7(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC8(const char* account);
NORVAK_EXPORT uint32_t PruefeNachC9(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD0(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD1(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD2(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD3(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD4(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD5(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD6(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD7(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD8(const char* account);
NORVAK_EXPORT uint32_t PruefeNachD9(const char* account);
NORVAK_EXPORT uint32_t PruefeNachE0(const char* account);
NORVAK_EXPORT uint32_t PruefeNachE1(const char* account);
NORVAK_EXPORT uint32_t PruefeNachE2(const char* account);
NORVAK_EXPORT uint32_t PruefeNachE3(const char* account);
NORVAK_EXPORT uint32_t PruefeNachE4(const char* account);

#ifdef __cplusplus
}
#endif

#endif
