// The SEPA creditor identifier check of the own account against
// python3-stdnum's ISO 7064 MOD 97-10 creditor identifier module: random
// identifiers with their check digits, each with one character changed and
// with another business code; identifiers of 17 characters and with
// characters outside the pattern are refused whatever the check digits say.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../support/CreditorIdCases.h"
#include "AccountTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "UEigenkonto.h"
#include "UNorvakBinding.h"
#include "ZentavoTestPaths.h"

namespace {

// The cases as the script writes them: kind, identifier, 0 or 1.
std::vector<CreditorCase> CreditorCasesByStdnum()
{
    // The fixed seed makes every run try the same identifiers. An identifier has 18 characters:
    // country at 0-1, check digits at 2-3, business code at 4-6 and the national part at 7-17.
    // That is why "changed" picks its position from 2, 3 and 7-17 and leaves the business code to
    // the "code" lines, and why cutting the national part to 10 characters gives 17. The "short"
    // lines get check digits computed for the shortened text, so that only the length can speak
    // against them.
    static const char* kScript = R"(
import random, sys
try:
    from stdnum.eu import at_02
except ImportError:
    sys.exit(3)
random.seed(95)
digits = "0123456789"
alnum = digits + "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
def made(country, code, national):
    check = at_02.calc_check_digits(country + "00" + code + national)
    return country + check + code + national
def out(kind, ident):
    print(kind, ident, 1 if at_02.is_valid(ident) else 0)
for i in range(40):
    country = random.choice(["DE", "AT", "FR", "NL", "IT", "ES", "BE", "LU"])
    code = "".join(random.choice(alnum) for _ in range(3))
    national = "".join(random.choice(alnum if i % 2 else digits) for _ in range(11))
    ident = made(country, code, national)
    out("valid", ident)
    at = random.choice([2, 3] + list(range(7, 18)))
    pool = digits if ident[at] in digits else alnum
    changed = ident[:at] + random.choice([c for c in pool if c != ident[at]]) + ident[at + 1:]
    out("changed", changed)
    out("code", ident[:4] + "".join(random.choice(alnum) for _ in range(3)) + ident[7:])
    out("short", made(country, code, national[:10]))
    at = random.randrange(7, 18)
    out("pattern", ident[:at] + random.choice("#_!") + ident[at + 1:])
)";
    return CreditorCasesOfScript(kScript);
}

} // namespace

TEST(CreditorIdentifierAgainstStdnum, TheOwnAccountAgreesWithStdnum)
{
    const std::string folder = zentavo_test_paths::NorvakDir();
    // The empty folder is tested first, so the load is tried only with a path.
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder))
        GTEST_SKIP() << "the check-digit library is not built";
    const std::vector<CreditorCase> cases = CreditorCasesByStdnum();
    if (cases.empty())
        GTEST_SKIP() << "python3-stdnum is not installed";
    accounttest::OpenApplicationResources();
    entitytest::StartEntityUnit();
    auto* konto = new TEigenkonto();
    konto->IEigenkonto(0, nullptr);
    int shortButValid = 0;
    for (const CreditorCase& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.id);
        // The verdict is taken once per case; the kind then decides what it is held against.
        const bool ours = konto->IsGueltigeGlaeubigerID(c.id);
        if (c.kind == "short") {
            EXPECT_FALSE(ours);
            shortButValid += c.stdnumValid ? 1 : 0;
        } else if (c.kind == "pattern") {
            EXPECT_FALSE(ours);
        } else {
            // "changed" is compared instead of being expected to fail: a letter counts as two
            // digits in MOD 97-10, so a letter replaced by a digit shifts the number and could in
            // principle still pass.
            EXPECT_EQ(ours, c.stdnumValid);
        }
        // A "code" line stays valid with another business code because that code takes no part in
        // the check digits.
        if (c.kind == "valid" || c.kind == "code")
            EXPECT_TRUE(c.stdnumValid);
    }
    // Without one such case the refusals of "short" could all come from wrong check digits and
    // would prove nothing about the length.
    EXPECT_GT(shortButValid, 0) << "identifiers of 17 characters with right check digits were tried";
    EXPECT_TRUE(konto->IsGueltigeGlaeubigerID("")) << "no identifier";
    EXPECT_FALSE(konto->IsGueltigeGlaeubigerID("DE98 ZZZ 09999999999")) << "blanks are outside the pattern";
    ReleaseEntity(konto);
}
