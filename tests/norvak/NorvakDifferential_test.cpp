// Differential check against Debian's libktoblzcheck: random account numbers
// per method (fixed seed), every disagreement must be one of the reviewed
// differences below. Skips when the library was not found at configure time.
#include "Norvak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#ifdef NORVAK_HAVE_KTOBLZCHECK
#include <ktoblzcheck.h>
#endif

namespace NorvakDifferential_test {

namespace {

// The direction is seen from our side. Either covers a disagreement both ways.
enum class Side { OursAccepts, OursRejects, Either };

// A row excuses a disagreement only when method, length, direction and, if set, the predicate all
// fit. The reason is for the reader; the matching does not use it.
struct KnownDifference {
    const char* method;
    int minLength;
    int maxLength;
    Side side;
    bool (*applies)(std::string_view account);  // null: every account of those lengths
    const char* reason;
};

// substr cuts at the end of the account, so a number shorter than the prefix compares unequal
// instead of reading past its end.
bool beginsWith(std::string_view a, std::string_view prefix) { return a.substr(0, prefix.size()) == prefix; }
// Positions count from 1 to 10 in the number right-aligned to ten digits, and missing leading
// digits read as '0'. With eight digits, position 3 is index 8 - 11 + 3 = 0, the first digit
// written, and positions 1 and 2 give '0'. A position above 10 would lie past the end.
char position(std::string_view a, int pos) {
    const int i = static_cast<int>(a.size()) - 11 + pos;
    return i >= 0 ? a[static_cast<size_t>(i)] : '0';
}
// Narrows the B1 row to numbers that methods 05 and 01 refuse and only 00 accepts. A B1
// disagreement on any other number stays unexplained and fails the test. The copy supplies the
// terminated string these functions take, which a string_view does not promise.
bool onlyByMethod00(std::string_view a) {
    const std::string s(a);
    return PruefeNach05(s.c_str()) == 0 && PruefeNach01(s.c_str()) == 0 && PruefeNach00(s.c_str()) == 1;
}
// Same idea for C2, where 22 and 00 must refuse the number and 04 must accept it.
bool onlyByMethod04(std::string_view a) {
    const std::string s(a);
    return PruefeNach22(s.c_str()) == 0 && PruefeNach00(s.c_str()) == 0 && PruefeNach04(s.c_str()) == 1;
}
// With remainder 1 the difference 11 - 1 is 10, which no single check digit can express, so this
// remainder is where the two sides may treat a number differently.
bool remainderOne16(std::string_view a) { return MultAdd(std::string(a).c_str(), "234567234", 2) % 11 == 1; }
// The length test comes first, so index 3 is read only in a ten-digit number. 9120456789
// qualifies, 9123456789 does not.
bool nineAtPosition1Zero4(std::string_view a) { return a.size() == 10 && a[0] == '9' && a[3] == '0'; }
bool begins48(std::string_view a) { return beginsWith(a, "48"); }
// A shorter number that starts with 49 also counts as not beginning 49, because the prefix matters
// only at full length.
bool notBegins49(std::string_view a) { return !(a.size() == 10 && beginsWith(a, "49")); }
// Because positions are right-aligned, these are the first two digits of an eight-digit number,
// the second and third of nine digits, and the third and fourth of ten.
bool nines34(std::string_view a) { return position(a, 3) == '9' && position(a, 4) == '9'; }

// Each row: where the check-digit rules built here knowingly answer otherwise
// than libktoblzcheck 1.53.
constexpr KnownDifference kKnownDifferences[] = {
    {"13", 1, 3, Side::OursRejects, nullptr, "the check digit at position 8 is tried only from four digits on; shorter numbers are read without sub-account digits"},
    {"13", 9, 10, Side::OursRejects, nullptr, "nine- and ten-digit numbers get no second reading without sub-account digits"},
    {"16", 2, 10, Side::OursRejects, remainderOne16, "remainder 1: we accept only equal digits at positions 9 and 10, the other library also the check digit 0"},
    {"23", 1, 4, Side::OursRejects, nullptr, "numbers below five digits cannot carry the check digit at position 7"},
    {"24", 10, 10, Side::OursAccepts, nineAtPosition1Zero4, "after dropping the prefix 9xx every further leading zero is skipped before weighting"},
    {"25", 10, 10, Side::OursRejects, nullptr, "the method covers at most nine digits"},
    {"26", 4, 8, Side::OursAccepts, nullptr, "short numbers are also tried with the check digit at position 8"},
    {"28", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"34", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"35", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"45", 10, 10, Side::OursAccepts, begins48, "numbers beginning 48 carry no check digit"},
    {"46", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"47", 1, 1, Side::OursRejects, nullptr, "one-digit numbers are rejected"},
    {"48", 1, 1, Side::OursRejects, nullptr, "one-digit numbers are rejected"},
    {"50", 1, 4, Side::OursRejects, nullptr, "the first reading needs five digits; shorter numbers are read without sub-account digits only"},
    {"50", 8, 10, Side::OursRejects, nullptr, "numbers above seven digits get no reading without sub-account digits"},
    {"52", 1, 7, Side::OursAccepts, nullptr, "short numbers are zero-padded into the compound number and checked"},
    {"53", 1, 8, Side::OursAccepts, nullptr, "short numbers are zero-padded into the compound number and checked"},
    {"54", 1, 10, Side::OursAccepts, notBegins49, "every number is checked, not only those beginning 49"},
    {"54", 10, 10, Side::OursRejects, nullptr, "ten-digit numbers beginning 49: the check digit must be a single digit 11 - r"},
    {"58", 1, 5, Side::OursAccepts, nullptr, "short numbers are checked rather than rejected"},
    {"61", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"62", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"63", 3, 7, Side::OursAccepts, nullptr, "short numbers are also read with sub-account digits (answer 3)"},
    {"64", 1, 3, Side::OursRejects, nullptr, "numbers below four digits are rejected"},
    {"65", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"66", 10, 10, Side::Either, nullptr, "ten-digit numbers are checked by the weights over positions 2 to 9"},
    {"67", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"68", 1, 5, Side::OursRejects, nullptr, "numbers below six digits are rejected"},
    {"69", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"69", 3, 10, Side::Either, nullptr, "the table variant runs over the first nine characters of the number as written"},
    {"74", 6, 6, Side::OursRejects, nullptr, "six-digit second try takes 25 - (S mod 25), not the distance to the next half-decade"},
    {"75", 8, 8, Side::Either, nullptr, "eight-digit numbers (outside the method's six, seven and nine) are checked as written"},
    {"75", 10, 10, Side::OursRejects, nullptr, "ten-digit numbers are rejected"},
    {"76", 1, 2, Side::OursRejects, nullptr, "numbers below three digits are rejected"},
    {"76", 8, 8, Side::OursAccepts, nullptr, "eight-digit numbers are also read without sub-account digits (answer 4)"},
    {"81", 10, 10, Side::Either, nullptr, "ten-digit numbers: the other library weighs them otherwise; we weigh positions 4 to 9"},
    {"83", 8, 10, Side::Either, nines34, "99 at positions 3 and 4 selects the accounting-number rule also for eight and nine digits"},
    {"90", 8, 10, Side::OursRejects, nullptr, "the other library accepts long numbers by a rule none of our variants has"},
    {"91", 1, 3, Side::OursRejects, nullptr, "numbers below four digits are rejected"},
    {"97", 1, 4, Side::OursRejects, nullptr, "numbers below five digits are rejected"},
    {"B1", 1, 10, Side::OursAccepts, onlyByMethod00, "third variant (method 00) unknown to the other library"},
    {"B6", 1, 8, Side::OursAccepts, nullptr, "checked by method 53 with the zero-padded compound number"},
    {"C2", 1, 10, Side::OursAccepts, onlyByMethod04, "third variant (method 04) unknown to the other library"},
    {"C7", 3, 7, Side::OursAccepts, nullptr, "method 63's reading with sub-account digits for short numbers"},
    {"E1", 1, 10, Side::OursRejects, nullptr, "only nine-digit numbers are checked"},
};

// Call this only when the two sides disagree: the direction is taken from our answer alone, and
// the other side is assumed to have said the opposite.
bool isKnownDifference(const std::string& method, const std::string& account, bool oursAccepts) {
    const int len = static_cast<int>(account.size());
    for (const KnownDifference& d : kKnownDifferences) {
        if (method != d.method || len < d.minLength || len > d.maxLength) {
            // A row that does not fit must not end the search, since a method can have several
            // rows. For method 13 a nine-digit number fails the row for lengths 1 to 3 and fits
            // the one for 9 to 10, while five digits fit neither and remain unexplained.
            continue;
        }
        if ((d.side == Side::OursAccepts && !oursAccepts) || (d.side == Side::OursRejects && oursAccepts)) {
            continue;
        }
        if (d.applies == nullptr || d.applies(account)) {
            return true;
        }
    }
    return false;
}

// The first character counts tens up to E: 7 gives "07", 100 gives "A0" and 144 gives "E4". The
// number must lie between 0 and 149, because 150 would pick the terminator of the letters.
std::string methodCode(int number) {
    const char letters[] = "0123456789ABCDE";
    return {letters[number / 10], letters[number % 10]};
}

TEST(NorvakDifferential, AgreesWithIndependentImplementationOrKnownDifference) {
#ifndef NORVAK_HAVE_KTOBLZCHECK
    GTEST_SKIP() << "libktoblzcheck not found at configure time (Debian package libktoblzcheck1-dev)";
#else
    const AccountNumberCheck other;
    // Both sides get the same bank code, so a method that looks at it works from equal input.
    const std::string bankCode = "13051042";
    // The fixed seed makes a failure repeatable. Plain remainders are used below because the
    // generator's output is laid down by the C++ standard, whereas the results of the standard
    // distributions may differ between library implementations.
    std::mt19937_64 rng(20240501);
    int compared = 0;
    int skippedMethods = 0;
    std::ostringstream unexplained;
    int unexplainedCount = 0;
    std::string account;
    for (int number = 0; number <= 144; ++number) {
        const std::string method = methodCode(number);
        // One probe per method is enough to leave it out. It happens before any random draw, so
        // the accounts tried for later methods depend on which methods the other library knows.
        if (other.check(bankCode, "9290701", method) == AccountNumberCheck::UNKNOWN) {
            ++skippedMethods;  // the other library lacks this method
            continue;
        }
        for (int sample = 0; sample < 2000; ++sample) {
            const int length = 1 + static_cast<int>(rng() % 10);
            // One buffer for all ten numbers of a sample: the comparison
            // runs millions of times, and a string made per number would
            // cost more under the sanitizers than both checks together.
            account.assign(static_cast<size_t>(length), '0');
            // Fills all digits but the last, which the loop below sets. The first is drawn from 1
            // to 9, so the number really has the chosen length and no leading zero.
            for (int i = 0; i < length - 1; ++i) {
                account[static_cast<size_t>(i)] = static_cast<char>('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10));
            }
            // Every last digit, so that about a tenth of the numbers are valid.
            for (char last = length == 1 ? '1' : '0'; last <= '9'; ++last) {
                account.back() = last;
                const bool ours = ValidateAccountNumber(account.c_str(), method.c_str(), bankCode.c_str()) != 0;
                const AccountNumberCheck::Result theirs = other.check(bankCode, account, method);
                // Only a clear yes or no can be compared; any other answer is left out and not
                // counted.
                if (theirs != AccountNumberCheck::OK && theirs != AccountNumberCheck::ERROR) {
                    continue;
                }
                ++compared;
                // The table is consulted only after a disagreement is established, as
                // isKnownDifference requires.
                if (ours != (theirs == AccountNumberCheck::OK) && !isKnownDifference(method, account, ours)) {
                    // The count goes on past 30 while the listing stops, so the assertion below
                    // sees the full number and the message stays readable.
                    if (++unexplainedCount <= 30) {
                        unexplained << "  method " << method << " account " << account << ": ours "
                                    << (ours ? "accepts" : "rejects") << "\n";
                    }
                }
            }
        }
    }
    // These two figures go into the test report and show how much was really compared; they cannot
    // fail the test.
    RecordProperty("compared", compared);
    RecordProperty("methodsUnknownToOther", skippedMethods);
    // Guards against passing with hardly anything compared. A method yields at most 2000 * 10 =
    // 20000 comparisons, so more than 50 methods must take part.
    EXPECT_GT(compared, 1000000);
    EXPECT_EQ(unexplainedCount, 0) << "unexplained disagreements (first 30):\n" << unexplained.str();
#endif
}

} // namespace

}  // namespace NorvakDifferential_test
