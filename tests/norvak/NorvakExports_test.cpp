// The shared library exports exactly the names of its interface: every
// listed function and table, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

namespace NorvakExports_test {

namespace {

// In: path of the built library. Out: the names of its defined dynamic
// symbols as `nm -D --defined-only` lists them; empty when nm fails.
std::set<std::string> exportedNames(const std::string& library) {
    std::set<std::string> names;
    // The quotes keep a path with blanks together as one argument. Error output is dropped, so a
    // failing nm shows up only as an empty set.
    const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    // The deleter closes the pipe on each way out, and unique_ptr does not call it for null, so a
    // failed popen needs no special care.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        // The line end must go first, or it would become part of the name and no lookup would find
        // it.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // The name follows the last blank: "0000000000001139 T MultAdd" yields MultAdd. A line
        // without a blank is ignored.
        const auto space = text.rfind(' ');
        if (space != std::string::npos) {
            names.insert(text.substr(space + 1));
        }
    }
    return names;
}

std::set<std::string> checkDigitNames() {
    std::set<std::string> names = {"ValidateAccountNumber", "VerfahrenToInt", "deleteFromCString", "kMaxNumberSize",
                                   "MultAdd", "MultQuerAdd", "MultAddASCII", "MultAddMod10", "MultAddMod11",
                                   "MultAddMod11Mod10", "MultQuerAddMod10", "MultQuerAddMod11",
                                   "PruefeNach51Ausnahme", "PruefeNach69Variante2", "PruefeNach87MethodeA",
                                   "PruefeNachA4Variante1", "PruefeNachA4Variante2", "PruefeNachA4Variante3",
                                   "PruefeNachA4Variante4", "PruefeB9MultAddAddMod11", "PruefeB9Variante1",
                                   "PruefeB9Variante2"};
    const char letters[] = "0123456789ABCDE";
    // Adds the 145 codes from 00 to E4; for example, 144 gives letters[14] and letters[4]. Names
    // with a longer ending, such as PruefeNach51Ausnahme, cannot come from this loop and are
    // listed above.
    for (int n = 0; n <= 144; ++n) {
        names.insert(std::string("PruefeNach") + letters[n / 10] + letters[n % 10]);
    }
    return names;
}

std::set<std::string> ibanNames() {
    std::set<std::string> names = {
        "GetIBANRuleDataForBLZ", "GetIBANRuleDataForBLZOrNachfolger", "GetIBANRuleDataForIndex", "GetBIC",
        "GetRealKto", "GetRealKtoWithBLZ", "GetNewHypoBLZFromKto", "IsBLZOhneIBAN", "IsBLZComdirect",
        "IsKontoOhneIBAN", "MapPseudokontonummer", "TextToNumber", "pIBANRuleData", "CreateIBANByRule",
        "CreateIBANByStandardRule", "CreateIBANFromBLZAndKto", "CreateIBANWithUnterkontonummer",
        "CreateIBANWithUnterkontonummer_63", "IBANRuleToInt", "IBANRuleDeleteFromCString", "LengthOfKontonummer",
        "removeChar", "CopyAsNumberString", "IsTextContainingPatternFromRight", "VerifyIBANNumber",
        "VerifyNumberWithISO7064", "DoVerifyNumberWithISO7064", "Mod_97_10", "IBANFormatByCountry",
        "VerifyIBANCountryFormat", "DoVerifyIBANCountryFormat", "VerifyIBANFormatWithFormat",
        "VerifyIBANPlainFormat", "CopyNumberAndRemoveSpaces", "kPlainIBANFormat"};
    // Adds the 80 names ibanRules10 to ibanRules89.
    for (int n = 10; n <= 89; ++n) {
        names.insert("ibanRules" + std::to_string(n));
    }
    for (int n = 0; n <= 57; ++n) {
        char rule[32];
        // The number is padded to four digits, so 7 gives CreateIBANByRule0007. With the
        // terminator that takes 21 of the 32 bytes.
        std::snprintf(rule, sizeof rule, "CreateIBANByRule%04d", n);
        names.insert(rule);
    }
    return names;
}

// Symbols every shared library carries that are no part of the interface:
// the linker's section markers, versions and sanitizer hooks (ASan adds an
// ODR marker beside every exported variable, and UBSan's function check the type
// information of the function types it compares).
bool isToolchainSymbol(const std::string& name) {
    // Static, so the expression is compiled once and not for each name asked about. The St
    // alternatives let through mangled names from namespace std, which header templates can leave
    // in a library.
    static const std::regex toolchain(
        "^(_init|_fini|_edata|_end|__bss_start|_ZN?St.*|_ZTIF.*|_ZTSF.*|__(a|ub|l)san.*|__sanitizer.*|__asan.*|__ubsan.*|__odr_asan.*|"
        "GCC_.*|GLIBC_.*)$");
    // The whole name has to match, so an export that merely contains something like _init is still
    // reported.
    return std::regex_match(name, toolchain);
}

class NorvakExports : public ::testing::Test {
protected:
    void SetUp() override {
        exported_ = exportedNames(NORVAK_LIBRARY_PATH);
        // Skipping here keeps the test body from running. With an empty set the first two tests
        // would report each name as missing, and the last would pass without having looked at
        // anything.
        if (exported_.empty()) {
            GTEST_SKIP() << "nm could not list " << NORVAK_LIBRARY_PATH;
        }
    }
    std::set<std::string> exported_;
};

TEST_F(NorvakExports, EveryCheckDigitNameIsExported) {
    for (const std::string& name : checkDigitNames()) {
        // EXPECT rather than ASSERT lets the loop go on, so one run names all missing exports.
        EXPECT_TRUE(exported_.count(name)) << name << " is not exported";
    }
}

TEST_F(NorvakExports, EveryIBANNameIsExported) {
    for (const std::string& name : ibanNames()) {
        EXPECT_TRUE(exported_.count(name)) << name << " is not exported";
    }
}

// The reverse of the two tests above; together they hold the exports equal to the lists, apart
// from toolchain symbols. A new exported function therefore has to be added to checkDigitNames or
// ibanNames, or this test fails.
TEST_F(NorvakExports, NothingUnlistedIsExported) {
    // Both sets are built once before the loop, since each call assembles its whole list again.
    const std::set<std::string> checkDigit = checkDigitNames();
    const std::set<std::string> iban = ibanNames();
    for (const std::string& name : exported_) {
        if (checkDigit.count(name) || iban.count(name) || isToolchainSymbol(name)) {
            continue;
        }
        ADD_FAILURE() << "unexpected export " << name;
    }
}

} // namespace

}  // namespace NorvakExports_test
