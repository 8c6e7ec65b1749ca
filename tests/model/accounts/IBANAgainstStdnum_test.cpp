// IBANs and BICs against an independent implementation, Debian's
// python3-stdnum: for every country of its IBAN registry a random IBAN of
// the country's structure, in the ways people write or mistype it, goes
// through the syntax check, the normalisation, the country code and the
// check-digit library's IBAN check. Where this program's rules differ from
// stdnum on purpose, the tables say so.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "PythonScripts.h"
#include "UBankleitzahl.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"

namespace {

// One line per variant: kind, country, text, stdnum's verdict (structure of
// the country and check digits), stdnum's compact form.
constexpr const char* kIBANVariants = R"(
import random
from stdnum import iban, numdb
from stdnum.iso7064 import mod_97_10

rng = random.Random(93)
alphabet = {'n': '0123456789', 'a': 'ABCDEFGHIJKLMNOPQRSTUVWXYZ',
            'c': 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'}

def bban_of(structure):
    out = ''
    for count, kind in iban._struct_re.findall(structure):
        out += ''.join(rng.choice(alphabet[kind]) for _ in range(int(count)))
    return out

def with_check_digits(cc, bban):
    return cc + iban.calc_check_digits(cc + '00' + bban) + bban

def emit(kind, cc, text):
    valid = iban.is_valid(text, check_country=False)
    print('\t'.join([kind, cc, text, '1' if valid else '0', iban.compact(text)]))

for entry in numdb.get('iban').prefixes:
    cc = entry[1]
    structure = entry[3].get('bban')
    if not structure or len(cc) != 2:
        continue
    bban = bban_of(structure)
    number = with_check_digits(cc, bban)
    emit('asis', cc, number)
    emit('grouped', cc, ' '.join(number[i:i + 4] for i in range(0, len(number), 4)))
    emit('lower', cc, number.lower())
    digits = [i for i in range(4, len(number)) if number[i].isdigit()]
    at = rng.choice(digits)
    changed = number[:at] + str((int(number[at]) + rng.randint(1, 9)) % 10) + number[at + 1:]
    emit('changed', cc, changed)
    longer = with_check_digits(cc, bban + '1')
    if len(longer) <= 34:
        emit('longer', cc, longer)
    emit('cut12', cc, number[:12])
    emit('padded35', cc, (number + '0' * 35)[:35])
)";

struct IBANVariant {
    std::string kind;
    std::string country;
    std::string text;
    bool stdnumValid = false;
    std::string stdnumCompact;
};

std::vector<IBANVariant> ReadVariants(const std::string& output)
{
    std::vector<IBANVariant> variants;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        if (fields.size() == 5)
            variants.push_back({fields[0], fields[1], fields[2], fields[3] == "1", fields[4]});
    }
    return variants;
}

// How this program's answers stand to stdnum's verdict for each variant.
struct VariantRule {
    bool formatAsStdnum; // IsValidIBANFormat says what stdnum says
    bool normalizes;     // NormalizeIBAN accepts it (and gives stdnum's compact form)
    int32_t checkIBAN;   // the library's check of the normalised (else raw) text; -1: anything but 2
};

const std::map<std::string, VariantRule>& VariantRules()
{
    static const std::map<std::string, VariantRule> rules = {
        {"asis", {true, true, 2}},
        {"grouped", {true, true, 2}},
        // Different on purpose: the syntax check refuses lower case, which
        // NormalizeIBAN upper-cases first.
        {"lower", {false, true, 2}},
        // Different on purpose: the syntax check leaves the check digits to
        // the library.
        {"changed", {false, true, 0}},
        // Different on purpose: the syntax check takes any 13 to 34
        // characters; the country's length is the library's to check.
        {"longer", {false, true, 1}},
        {"cut12", {true, false, -1}},
        {"padded35", {true, false, -1}},
    };
    return rules;
}

// Where the check-digit library's own country formats part from stdnum's
// registry. Mauritania and Tunisia: the library's formats keep the fixed
// check digits 13 and 59 of the older registry, so other check digits are
// not the country's format (1).
const std::set<std::string> kLibraryFixedCheckDigits = {"MR", "TN"};
// Countries that joined the registry after the library's table: the library
// checks them in the plain form, whatever their length.
const std::set<std::string> kLibraryWithoutCountryFormat = {"BI", "BY", "DJ", "EG", "IQ", "LC", "LY",
                                                            "RU", "SC", "SD", "ST", "SV", "UA", "VA"};

// The library's answer for the variant; -1: anything but 2.
int32_t ExpectedLibraryCheck(const IBANVariant& v, int32_t byRule)
{
    if (kLibraryFixedCheckDigits.count(v.country) != 0 && byRule >= 0)
        return v.kind == "changed" ? -1 : 1;
    if (kLibraryWithoutCountryFormat.count(v.country) != 0 && v.kind == "longer")
        return 2;
    return byRule;
}

} // namespace

TEST(IBANsAgainstStdnum, EveryRegistryCountryInEveryWriting)
{
    if (!PythonHasModule("stdnum.iban"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import stdnum (Debian package python3-stdnum)";
    const std::vector<IBANVariant> variants = ReadVariants(RunPythonScript(kIBANVariants, ""));
    ASSERT_GT(variants.size(), 70u * 6) << "stdnum's registry gave too few countries";

    // A tree built without the check-digit library checks the rest.
    const std::string libraryFolder = zentavo_test_paths::NorvakDir();
    const bool library = !libraryFolder.empty() && zentavo::LoadNorvakLibrary(libraryFolder);
    if (!libraryFolder.empty())
        EXPECT_TRUE(library) << "the check-digit library did not open from " << libraryFolder;

    std::map<std::string, int> seen;
    for (const IBANVariant& v : variants) {
        SCOPED_TRACE(v.kind + " \"" + v.text + "\"");
        const auto rule = VariantRules().find(v.kind);
        ASSERT_NE(rule, VariantRules().end());
        ++seen[v.kind];
        // The generated text is what stdnum should make of it.
        if (v.kind == "asis" || v.kind == "grouped" || v.kind == "lower")
            EXPECT_TRUE(v.stdnumValid);
        else
            EXPECT_FALSE(v.stdnumValid);

        EXPECT_EQ(IsValidIBANFormat(v.text), rule->second.formatAsStdnum ? v.stdnumValid : !v.stdnumValid);
        std::string normalized = "stale";
        EXPECT_EQ(NormalizeIBAN(v.text, true, normalized), rule->second.normalizes);
        EXPECT_EQ(normalized, rule->second.normalizes ? v.stdnumCompact : "");
        EXPECT_EQ(IBANToLaendercode(v.text), v.country);
        EXPECT_EQ(IsGermanIBAN(v.text),
                  v.country == "DE" && (v.kind == "asis" || v.kind == "grouped" || v.kind == "changed"));
        if (library) {
            const int32_t result = CheckIBAN(rule->second.normalizes ? normalized : v.text);
            const int32_t expected = ExpectedLibraryCheck(v, rule->second.checkIBAN);
            if (expected < 0)
                EXPECT_NE(result, 2);
            else
                EXPECT_EQ(result, expected);
        }
    }
    for (const auto& [kind, rule] : VariantRules()) {
        if (kind != "longer")
            EXPECT_GT(seen[kind], 70) << kind;
    }
    zentavo::UnloadNorvakLibrary();
}

namespace {

// One line per BIC: its text and stdnum's verdict and compact form.
constexpr const char* kBICVariants = R"(
import random
from stdnum import bic, numdb

rng = random.Random(931)
letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
alnum = letters + '0123456789'

def pick(chars, n):
    return ''.join(rng.choice(chars) for _ in range(n))

def emit(kind, text):
    valid = bic.is_valid(text)
    print('\t'.join([kind, text, '1' if valid else '0', bic.compact(text)]))

for entry in numdb.get('iban').prefixes:
    cc = entry[1]
    if len(cc) != 2:
        continue
    eight = pick(letters, 4) + cc + pick(alnum, 2)
    eleven = eight + pick(alnum, 3)
    emit('eight', eight)
    emit('eleven', eleven)
    emit('lower', eleven.lower())
    emit('blanks', eight[:4] + ' ' + eight[4:6] + ' ' + eight[6:])
    emit('digitinbank', eight[:2] + str(rng.randint(0, 9)) + eight[3:])
    emit('nine', eight + pick(alnum, 1))
    emit('ten', eight + pick(alnum, 2))
)";

} // namespace

TEST(BICsAgainstStdnum, SyntaxAndCountryOfEveryRegistryCountry)
{
    if (!PythonHasModule("stdnum.bic"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import stdnum (Debian package python3-stdnum)";
    // Whether IsValidBICFormat says what stdnum says; lower case passes in
    // both. Different on purpose: stdnum drops blanks, the BIC field keeps
    // them and refuses the text.
    const std::map<std::string, bool> sameVerdict = {
        {"eight", true}, {"eleven", true}, {"lower", true}, {"blanks", false},
        {"digitinbank", true}, {"nine", true}, {"ten", true},
    };
    std::istringstream lines(RunPythonScript(kBICVariants, ""));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const std::size_t a = line.find('\t');
        const std::size_t b = line.find('\t', a + 1);
        const std::size_t c = line.find('\t', b + 1);
        ASSERT_NE(c, std::string::npos) << line;
        const std::string kind = line.substr(0, a);
        const std::string text = line.substr(a + 1, b - a - 1);
        const bool valid = line.substr(b + 1, c - b - 1) == "1";
        const std::string compact = line.substr(c + 1);
        SCOPED_TRACE(kind + " \"" + text + "\"");
        const auto rule = sameVerdict.find(kind);
        ASSERT_NE(rule, sameVerdict.end());
        EXPECT_EQ(IsValidBICFormat(text), rule->second ? valid : !valid);
        EXPECT_EQ(BICToLaendercode(CompactBIC(text)), compact.substr(4, 2));
        std::string upper = CompactBIC(text);
        for (char& ch : upper)
            ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
        EXPECT_EQ(upper, compact.substr(0, 11));
        ++count;
    }
    EXPECT_GT(count, 70 * 7);
}
