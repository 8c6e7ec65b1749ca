// IBAN creation for German accounts: the dispatcher over the bank's IBAN
// rule, the standard rule, the IBAN builder, the sub-account variants and
// the text routines the rules share.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BankTable.h"

namespace {

bool IsSeparator(char c) { return c == '-' || c == '.' || c == '/' || c == ' '; }

// Reads an account or bank-code text the way both LengthOfKontonummer and
// CopyAsNumberString do: separators are skipped, leading zeros are dropped
// while `stripLeadingZeros` holds, at most `maxDigits` digits are kept and
// only separators may follow them. Writes the kept digits to `out` when it
// is given (room for maxDigits + 1 bytes). Returns the number of kept digits,
// or -1 for a character that is neither digit nor separator, or for too many
// digits.
int32_t ReadNumberText(const char* text, int32_t maxDigits, bool stripLeadingZeros, char* out)
{
    int32_t kept = 0;
    bool stripping = stripLeadingZeros;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (IsSeparator(c))
            continue;
        if (c < '0' || c > '9')
            return -1;
        if (c == '0' && stripping)
            continue;
        stripping = false;
        if (kept == maxDigits)
            return -1;
        if (out != nullptr)
            out[kept] = c;
        ++kept;
    }
    if (out != nullptr)
        out[kept] = '\0';
    return kept;
}

using RuleFunction = int32_t (*)(int32_t, const char*, const char*, char*, char*);

constexpr RuleFunction kRules[] = {
    CreateIBANByRule0000, CreateIBANByRule0001, CreateIBANByRule0002, CreateIBANByRule0003, CreateIBANByRule0004,
    CreateIBANByRule0005, CreateIBANByRule0006, CreateIBANByRule0007, CreateIBANByRule0008, CreateIBANByRule0009,
    CreateIBANByRule0010, CreateIBANByRule0011, CreateIBANByRule0012, CreateIBANByRule0013, CreateIBANByRule0014,
    CreateIBANByRule0015, CreateIBANByRule0016, CreateIBANByRule0017, CreateIBANByRule0018, CreateIBANByRule0019,
    CreateIBANByRule0020, CreateIBANByRule0021, CreateIBANByRule0022, CreateIBANByRule0023, CreateIBANByRule0024,
    CreateIBANByRule0025, CreateIBANByRule0026, CreateIBANByRule0027, CreateIBANByRule0028, CreateIBANByRule0029,
    CreateIBANByRule0030, CreateIBANByRule0031, CreateIBANByRule0032, CreateIBANByRule0033, CreateIBANByRule0034,
    CreateIBANByRule0035, CreateIBANByRule0036, CreateIBANByRule0037, CreateIBANByRule0038, CreateIBANByRule0039,
    CreateIBANByRule0040, CreateIBANByRule0041, CreateIBANByRule0042, CreateIBANByRule0043, CreateIBANByRule0044,
    CreateIBANByRule0045, CreateIBANByRule0046, CreateIBANByRule0047, CreateIBANByRule0048, CreateIBANByRule0049,
    CreateIBANByRule0050, CreateIBANByRule0051, CreateIBANByRule0052, CreateIBANByRule0053, CreateIBANByRule0054,
    CreateIBANByRule0055, CreateIBANByRule0056, CreateIBANByRule0057,
};
constexpr int32_t kHighestRule = static_cast<int32_t>(std::size(kRules)) - 1;
static_assert(kHighestRule == 57);

// The account with the sub-account number "00" appended; empty when that
// would not fit (the check methods refuse more than ten digits anyway).
struct WithSubAccount {
    char text[16];
    explicit WithSubAccount(const char* account)
    {
        if (std::strlen(account) + 2 < sizeof text)
            std::snprintf(text, sizeof text, "%s00", account);
        else
            text[0] = '\0';
    }
};

} // namespace

extern "C" {

NORVAK_EXPORT int32_t LengthOfKontonummer(const char* account)
{
    if (account == nullptr)
        return 0;
    const int32_t length = ReadNumberText(account, 10, true, nullptr);
    return length < 0 ? 0 : length;
}

// Normalises an account or bank-code text.
// In: the text, the most digits to keep, whether to drop leading zeros.
// Out: 1 and the digits (terminated) in destination, which must hold
// maxDigits + 1 bytes; 0 for a missing argument, a character other than a
// digit or separator ("-", ".", "/", blank), or more than maxDigits digits
// (the destination is then emptied).
NORVAK_EXPORT int32_t CopyAsNumberString(char* destination, const char* source, int32_t maxDigits,
                                         bool stripLeadingZeros)
{
    if (destination == nullptr || source == nullptr || maxDigits < 0)
        return 0;
    if (ReadNumberText(source, maxDigits, stripLeadingZeros, destination) < 0) {
        destination[0] = '\0';
        return 0;
    }
    return 1;
}

// Reads a bank record's rule field.
// In: six digits. Out: 1 with rule = value / 100 and version = value % 100;
// 0 for a missing argument, another length or a non-digit.
NORVAK_EXPORT int32_t IBANRuleToInt(const char* ruleText, int32_t* rule, int32_t* version)
{
    if (ruleText == nullptr || rule == nullptr || version == nullptr || std::strlen(ruleText) != 6)
        return 0;
    int32_t value = 0;
    for (int i = 0; i < 6; ++i) {
        if (ruleText[i] < '0' || ruleText[i] > '9')
            return 0;
        value = value * 10 + (ruleText[i] - '0');
    }
    *rule = value / 100;
    *version = value % 100;
    return 1;
}

NORVAK_EXPORT bool IsTextContainingPatternFromRight(const char* text, const char* pattern, int32_t position)
{
    if (text == nullptr || pattern == nullptr || position < 0)
        return false;
    const std::size_t textLength = std::strlen(text);
    const std::size_t patternLength = std::strlen(pattern);
    const auto from = static_cast<std::size_t>(position);
    if (textLength < from || patternLength > from)
        return false;
    return std::strncmp(text + textLength - from, pattern, patternLength) == 0;
}

NORVAK_EXPORT char* removeChar(char* text, char c)
{
    if (text == nullptr)
        return nullptr;
    char* write = text;
    for (const char* read = text; *read != '\0'; ++read) {
        if (*read != c)
            *write++ = *read;
    }
    *write = '\0';
    return write;
}

NORVAK_EXPORT void IBANRuleDeleteFromCString(char* text, int32_t position, int32_t count)
{
    if (text == nullptr || count <= 0 || position < 0)
        return;
    const std::size_t length = std::strlen(text);
    const auto from = static_cast<std::size_t>(position);
    if (from >= length)
        return;
    const std::size_t removed = std::min<std::size_t>(static_cast<std::size_t>(count), length - from);
    std::memmove(text + from, text + from + removed, length - from - removed + 1);
}

// Builds "DE" + check digits + bank code + account padded to 10 digits.
// In: an 8-character bank code and an account of at most 10 characters;
// the buffer holds 23 bytes. Out: the IBAN, or an empty buffer when an
// argument is missing or has the wrong length. An account with a
// non-digit character gets the check digits 99.
NORVAK_EXPORT void CreateIBANFromBLZAndKto(const char* bankCode, const char* account, char* iban)
{
    if (iban == nullptr)
        return;
    iban[0] = '\0';
    if (bankCode == nullptr || std::strlen(bankCode) != 8 || account == nullptr || std::strlen(account) > 10)
        return;
    char bban[19];
    const std::size_t accountLength = std::strlen(account);
    std::memcpy(bban, bankCode, 8);
    std::memset(bban + 8, '0', 10 - accountLength);
    std::memcpy(bban + 18 - accountLength, account, accountLength);
    bban[18] = '\0';
    char number[25];
    std::snprintf(number, sizeof number, "%s131400", bban);
    // Remainder -1 (a non-digit) gives 99; otherwise 2 to 98.
    const int32_t check = 98 - Mod_97_10(number);
    iban[0] = 'D';
    iban[1] = 'E';
    iban[2] = static_cast<char>('0' + check / 10);
    iban[3] = static_cast<char>('0' + check % 10);
    std::memcpy(iban + 4, bban, 19);
}

NORVAK_EXPORT int32_t CreateIBANByStandardRule(const char* account, const char* bankCode, char* iban, char* bic)
{
    if (account == nullptr || bankCode == nullptr || iban == nullptr || bic == nullptr)
        return 6;
    const IBANRuleData* record = GetIBANRuleDataForBLZOrNachfolger(bankCode);
    if (record == nullptr)
        return 2;
    CreateIBANFromBLZAndKto(record->bankCode, account, iban);
    norvak::CopyBIC(bic, record->bic);
    return ValidateAccountNumber(account, record->checkMethod, bankCode) != 0 ? 0 : 5;
}

NORVAK_EXPORT int32_t CreateIBANWithUnterkontonummer(const char* account, const char* bankCode, char* iban,
                                                     char* bic, const char* method, bool force)
{
    if (account == nullptr || bankCode == nullptr || method == nullptr)
        return 6;
    const int32_t length = LengthOfKontonummer(account);
    if (force || (length <= 8 && ValidateAccountNumber(account, method, bankCode) == 4)) {
        const WithSubAccount extended(account);
        if (extended.text[0] != '\0' && ValidateAccountNumber(extended.text, method, bankCode) == 3)
            return CreateIBANByStandardRule(extended.text, bankCode, iban, bic);
    }
    return CreateIBANByStandardRule(account, bankCode, iban, bic);
}

NORVAK_EXPORT int32_t CreateIBANWithUnterkontonummer_63(const char* account, const char* bankCode, char* iban,
                                                        char* bic, const char* method)
{
    if (account == nullptr || bankCode == nullptr || method == nullptr || bic == nullptr)
        return 6;
    const int32_t length = LengthOfKontonummer(account);
    const WithSubAccount extended(account);
    bool checkPlain = false;
    bool checkExtended = false;
    switch (length) {
    case 7:
        checkPlain = checkExtended = true;
        break;
    case 8:
    case 9:
        checkPlain = true;
        break;
    case 5:
    case 6:
        checkExtended = true;
        break;
    default:
        return norvak::BICOnly(bankCode, bic);
    }
    if (checkExtended && ValidateAccountNumber(extended.text, method, bankCode) == 3)
        return CreateIBANByStandardRule(extended.text, bankCode, iban, bic);
    if (checkPlain && ValidateAccountNumber(account, method, bankCode) == 3)
        return CreateIBANByStandardRule(account, bankCode, iban, bic);
    const int32_t result = GetBIC(bankCode, bic);
    return result != 0 ? result : 5;
}

// Makes the IBAN and BIC of a German account.
// In: account and bank code as typed (separators "-", ".", "/" and blanks
// allowed), an IBAN buffer of at least 23 bytes and a 12-byte BIC buffer.
// Out: the result codes of NorvakIBAN.h; the buffers are emptied first.
// A missing or empty account or bank code is bad input (6), as are texts
// with other characters, more than 10 account digits or 8 bank-code digits.
NORVAK_EXPORT int32_t CreateIBANByRule(const char* account, const char* bankCode, char* iban, char* bic)
{
    if (iban == nullptr || bic == nullptr)
        return 6;
    iban[0] = '\0';
    bic[0] = '\0';
    if (account == nullptr || bankCode == nullptr || account[0] == '\0' || bankCode[0] == '\0')
        return 6;

    char normalAccount[11];
    char normalBankCode[9];
    if (CopyAsNumberString(normalAccount, account, 10, true) == 0 ||
        CopyAsNumberString(normalBankCode, bankCode, 8, false) == 0)
        return 6;

    const IBANRuleData* record = GetIBANRuleDataForBLZ(normalBankCode);
    if (record == nullptr)
        return 2;
    int32_t rule = 0;
    int32_t version = 0;
    if (IBANRuleToInt(record->ibanRule, &rule, &version) == 0)
        return 6;
    if (normalAccount[0] == '\0')
        return 6;
    if (rule > kHighestRule)
        return 3;
    return kRules[rule](version, normalAccount, normalBankCode, iban, bic);
}

} // extern "C"
