// The code tables of entries, one table of cases per function: the
// predicates over the full code range against the listed sets, the
// mappings, the national and SEPA conversion with the debit variants, the
// text keys by year, the ISO purpose codes, the readers of channel and
// order type, the allowed combinations and the SEPA choice from an own
// account.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UTagtextList.h"

namespace artentest {

using namespace entrytest;

// Both ends are included, and a low above high gives an empty set. high must stay below 32767, the
// largest int16_t, because the loop ends only once v exceeds it.
std::set<int16_t> Range(int16_t low, int16_t high)
{
    std::set<int16_t> values;
    for (int16_t v = low; v <= high; ++v)
        values.insert(v);
    return values;
}

// Forms the union of the parts; a code listed in two of them counts once.
std::set<int16_t> Join(std::initializer_list<std::set<int16_t>> parts)
{
    std::set<int16_t> all;
    for (const auto& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

// Runs each predicate over -2 to 60, not just over its listed codes, so a code accepted by mistake
// fails as surely as one that is missing. A new order type has to be entered in each set it
// belongs to.
TEST(EntryCodes, ThePredicatesHoldForExactlyTheirCodes)
{
    struct Case {
        const char* name;
        bool (*test)(int16_t);
        std::set<int16_t> codes;
    };
    const Case cases[] = {
        {"scheduled", IsTerminAuftragsart, Join({{4, 5}, Range(38, 43)})},
        {"standing", IsDauerAuftragsart, {6, 46, 48, 49, 50}},
        {"SEPA transfer", IsSepaUeberweisungArt, Join({{34, 35, 38, 39}, Range(44, 50)})},
        {"business debit", IsSepaLastschriftArt, {36, 37, 40, 41, 49}},
        {"foreign", IsAuslandAuftragsart, Range(30, 33)},
        {"SEPA debit kind", IsSepaLastschriftKind, {11}},
        {"own SEPA tag", IsEintragSepaTag, {3, 4, 5, 6, 10, 14, 15}},
    };
    for (const Case& c : cases)
        for (int16_t code = -2; code <= 60; ++code)
            EXPECT_EQ(c.test(code), c.codes.count(code) == 1) << c.name << " " << code;
    // The two sets overlap at 49, so the order type alone does not tell a transfer from a debit;
    // the kind has to be looked at as well.
    EXPECT_TRUE(IsSepaUeberweisungArt(49) && IsSepaLastschriftArt(49));
    for (int32_t kind = 0; kind <= 40; ++kind)
        EXPECT_EQ(IsZahlungsartOhneEmpfaengerkonto(kind), (kind >= 20 && kind <= 23) || (kind >= 30 && kind <= 33));
    // For a transfer both values must fit: kind 9 fails with type 30, and type 34 fails with kind
    // 2. A debit of kind 11 passes the combined test below even with order type 0.
    EXPECT_TRUE(IsSepaUeberweisung(9, 34));
    EXPECT_FALSE(IsSepaUeberweisung(9, 30));
    EXPECT_FALSE(IsSepaUeberweisung(2, 34));
    EXPECT_TRUE(IsSepaUeberweisungOrLastschrift(11, 0));
    EXPECT_FALSE(IsSepaUeberweisungOrLastschrift(9, 31));
}

TEST(EntryCodes, TheMappingsLeadStandingAndScheduledTypesToTheirBase)
{
    struct Case {
        int16_t in;
        int16_t standing;
        int16_t scheduled;
    };
    // Each mapping changes its own group and returns other codes as they came: 46 leads to 34 as a
    // standing type but stays 46 in the scheduled mapping. Type 49 leads to the debit type 36,
    // although it also counts among the SEPA transfer types.
    const Case cases[] = {
        {6, 1, 6},   {46, 34, 46}, {48, 34, 48}, {49, 36, 49}, {50, 51, 50}, {4, 4, 1},   {5, 5, 3},
        {38, 38, 34}, {39, 39, 35}, {40, 40, 36}, {41, 41, 37}, {42, 42, 51}, {43, 43, 52}, {1, 1, 1},
        {34, 34, 34}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DauerAuftragsartToBase(c.in), c.standing) << c.in;
        EXPECT_EQ(TerminAuftragsartToBase(c.in), c.scheduled) << c.in;
    }
    // Kinds 2, 4, 8, 9 and 10 carry a minus sign; the remaining kinds up to 25, debit kind 11
    // among them, give 1.
    for (int16_t kind = 0; kind <= 25; ++kind) {
        const bool negative = kind == 2 || kind == 4 || kind == 8 || kind == 9 || kind == 10;
        EXPECT_EQ(VorzeichenFuerArt(kind), negative ? -1 : 1) << kind;
    }
}

TEST(EntryCodes, TheSegmentTableNamesTheOnlineTransactions)
{
    struct Case {
        int16_t kind;
        int16_t orderType;
        const char* segment;
    };
    // Kind and order type choose the segment together: type 3 gives HKSUB for kind 2, HKSLA for
    // kind 3 and HKAUB for kind 10. A pair without a segment gives an empty string, not an error,
    // so callers have to test for it.
    const Case cases[] = {
        {2, 1, "HKUEB"},  {3, 1, "HKLAS"},  {2, 3, "HKSUB"},  {3, 3, "HKSLA"},  {10, 3, "HKAUB"},
        {3, 5, "HKSLE"},  {10, 5, "HKAUB"}, {2, 10, "DKURK"}, {9, 30, "HKESU"}, {9, 34, "HKCCS"},
        {11, 34, "HKCDS"}, {11, 42, "HKDSC"}, {9, 47, "HKCUM"}, {11, 50, "HKDDE"}, {11, 51, ""},
        {11, 52, ""},      {2, 34, ""},      {9, 1, ""},       {7, 1, ""},       {2, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetGeschaeftsvorfallSegment(c.kind, c.orderType), c.segment) << c.kind << "/" << c.orderType;
}

TEST(EntryCodes, NationalAndSepaOrderTypesConvert)
{
    struct Case {
        int16_t kind;
        int16_t channel;
        int16_t in;
        int16_t variant14;
        int16_t variantOther;
        int32_t purpose;
        int16_t out;
    };
    // The kind sets the direction: 2 and 3 go to SEPA types, 9 and 11 come back. The channel
    // matters too: type 0 becomes 35 on channel 2 but 34 on channel 4, and 35 goes back to 0 or 3.
    // In the debit rows purpose 14 takes the form from variant14, while 15 and 0 take it from
    // variantOther, so type 1 with purpose 15 and variant 5 gives 38. Types without a counterpart,
    // such as -1 and 20, come back unchanged.
    const Case cases[] = {
        {2, 4, -1, 0, 0, 0, -1},
        {2, 2, 0, 0, 0, 0, 35},
        {2, 4, 0, 0, 0, 0, 34},
        {2, 4, 6, 0, 0, 0, 46},
        {3, 4, 6, 0, 0, 0, 48},
        {2, 4, 9, 0, 0, 0, 47},
        {2, 4, 10, 0, 0, 0, 47},
        {9, 4, 31, 0, 0, 0, 34},
        {9, 1, 34, 0, 0, 0, 0},
        {9, 4, 34, 0, 0, 0, 1},
        {9, 2, 35, 0, 0, 0, 0},
        {9, 4, 35, 0, 0, 0, 3},
        {9, 2, 45, 0, 0, 0, 0},
        {9, 4, 45, 0, 0, 0, 8},
        {11, 4, 49, 0, 0, 0, 6},
        {11, 4, 47, 0, 0, 0, 9},
        {9, 4, 20, 0, 0, 0, 20},
        // National debits: the variants choose form and scheme.
        {3, 4, 1, 5, 0, 14, 40},
        {3, 4, 1, 0, 5, 15, 38},
        {3, 4, 1, 0, 6, 15, 35},
        {3, 4, 1, 0, 9, 15, 39},
        {3, 4, 1, 0, 1, 15, 51},
        {3, 4, 3, 0, 10, 15, 43},
        {3, 4, 1, 11, 0, 14, 41},
        {3, 4, 6, 2, 0, 14, 49},
        {3, 4, 6, 0, 7, 0, 50},
        {3, 4, 1, 0, 2, 15, 34},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WandleAuftragsartNationalSepa(c.kind, c.channel, c.in, c.variant14, c.variantOther, c.purpose),
                  c.out)
            << "kind " << c.kind << " channel " << c.channel << " type " << c.in;
    // Twice is not the way back for 0, 9 and 10.
    EXPECT_EQ(WandleAuftragsartNationalSepa(9, 4, WandleAuftragsartNationalSepa(2, 4, 0, 0, 0, 0), 0, 0, 0), 1);
    // Types 9 and 10 both become 47, which can lead back to just one of them, so 10 ends as 9.
    EXPECT_EQ(WandleAuftragsartNationalSepa(9, 4, WandleAuftragsartNationalSepa(2, 4, 10, 0, 0, 0), 0, 0, 0), 9);
}

TEST(EntryCodes, TextKeysAndTheirClasses)
{
    DMYLong today = MakeDMYLong(2022, 6, 1);
    // The clock reads today by reference, so the later assignments to today move the date without
    // setting it again. It has to be reset before the test ends, or it would refer to a variable
    // that is gone.
    SetTodayForTesting([&today] { return today; });
    struct Case {
        const char* text;
        int16_t klasse;
    };
    // The keys 5400x depend on the date: in 2022 the last digit 2 matches the year and gives class
    // 4, while 1 gives class 3. Short numbers are understood as well, "5" like "05000" and "51"
    // like "51000", and a key is found inside other text. Unknown or empty text gives 0, the same
    // class as "51000", so 0 does not prove that a key was present.
    const Case cases[] = {
        {"51000", 0}, {"52000", 1}, {"53000", 2}, {"56000", 5}, {"67000", 7}, {"69000", 6},
        {"05005", 12}, {"05006", 13}, {"04000", 14}, {"05000", 15}, {"05015", 16}, {"5", 15},
        {"51", 0},    {"52", 1},    {"Lohn (52000) Mai", 1}, {"54002", 4}, {"54001", 3},
        {"99999", 0}, {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextschluesselToKlasse(c.text), c.klasse) << "'" << c.text << "'";
    today = MakeDMYLong(2023, 6, 1);
    EXPECT_EQ(TextschluesselToKlasse("54002"), 3) << "in a year not ending in 2";
    // The comparison uses just the last digit of the year, so the same key is current again ten
    // years later.
    today = MakeDMYLong(2032, 1, 1);
    EXPECT_EQ(TextschluesselToKlasse("54002"), 4);
    SetTodayForTesting({});

    struct TextCase {
        int16_t klasse;
        int16_t kind;
        int16_t orderType;
        const char* text;
    };
    const DMYLong date = MakeDMYLong(2024, 5, 1);
    // The way back from class to key. Class 0 also depends on kind and order type: 51000 for kind
    // 2 with type 1, 52000 with type 6, and 00000 for kind 3. In 2024 class 3 takes the digit of
    // the year before, 54003, and class 4 that of the year itself, 54004. Classes without a key,
    // such as 8 and -1, give 00000.
    const TextCase texts[] = {
        {0, 2, 1, "51000"}, {0, 2, 6, "52000"}, {0, 3, 1, "00000"}, {1, 2, 1, "52000"}, {2, 2, 1, "53000"},
        {3, 2, 1, "54003"}, {4, 2, 1, "54004"}, {5, 2, 1, "56000"}, {6, 2, 1, "69000"}, {7, 2, 1, "67000"},
        {12, 3, 1, "05005"}, {13, 3, 1, "05006"}, {14, 3, 1, "04000"}, {15, 3, 1, "05000"}, {16, 3, 1, "05015"},
        {8, 2, 1, "00000"}, {-1, 2, 1, "00000"},
    };
    for (const TextCase& c : texts) {
        std::string text;
        TextschluesselKlasseToText(c.klasse, c.kind, c.orderType, text, date);
        EXPECT_EQ(text, c.text) << c.klasse;
    }
    std::string text;
    // The year is reduced before its last digit is taken: 2020 - 1 = 2019 gives 9, where
    // subtracting from the digit 0 would give -1.
    TextschluesselKlasseToText(3, 2, 1, text, MakeDMYLong(2020, 1, 1));
    EXPECT_EQ(text, "54009") << "the year before 2020 ends in 9";
}

TEST(EntryCodes, PurposeCodesAndTextKeyClassesMeet)
{
    // Four letters are raised to upper case and packed with the first in the highest byte: S, A,
    // L, A are 0x53, 0x41, 0x4C, 0x41. Text of another length gives 0, the value for no code.
    EXPECT_EQ(TextToPurposeCode("sala"), 0x53414C41);
    EXPECT_EQ(TextToPurposeCode("SAL"), 0);
    EXPECT_EQ(TextToPurposeCode("SALAR"), 0);
    std::string text;
    PurposeCodeToText(0x53414C41, text);
    EXPECT_EQ(text, "SALA");
    // text still holds "SALA" here, so the check shows that 0 empties it.
    PurposeCodeToText(0, text);
    EXPECT_EQ(text, "");

    // One number can hold either a text key class, 0 to 16, or a packed ISO code, and these two
    // predicates tell them apart. 0 passes both, so it has to be handled before choosing between
    // them. 0x53414C41 is no class because its low 16 bits, 0x4C41, lie far above 16.
    for (int32_t value : {0, 1, 16})
        EXPECT_TRUE(IsTextschluesselKlasse(value)) << value;
    for (int32_t value : {17, -1, 0x53414C41})
        EXPECT_FALSE(IsTextschluesselKlasse(value)) << value;
    EXPECT_TRUE(IsTextschluesselKlasse(0x53410005)) << "only the low 16 bits count";
    for (int32_t value : {0, 17, -1, 0x53414C41})
        EXPECT_TRUE(IsISOPurposeCode(value)) << value;
    for (int32_t value : {1, 16})
        EXPECT_FALSE(IsISOPurposeCode(value)) << value;

    struct Case {
        const char* code;
        int16_t klasse;
    };
    // Several codes share a class, such as PAYR, PENS and SALA in class 2, so the class does not
    // keep which code was given. A code without a class of its own, such as GDDS, falls to 0.
    for (const Case& c : {Case{"RINP", 1}, Case{"PAYR", 2}, Case{"PENS", 2}, Case{"SALA", 2}, Case{"CBFF", 4},
                          Case{"BENE", 5}, Case{"GOVT", 5}, Case{"SSBE", 5}, Case{"CHAR", 6}, Case{"GDDS", 0}})
        EXPECT_EQ(ISOCodeToTextschluesselKlasse(TextToPurposeCode(c.code)), c.klasse) << c.code;

    struct Back {
        int16_t klasse;
        const char* purpose;
        const char* code;
    };
    // Class 2 is settled by the purpose text: "Betriebsrente" and "pension fund" give PENS,
    // "Gehalt Mai" gives SALA. Classes 3 and 4 both become CBFF, which reads back as 4, so a class
    // 3 does not survive the round trip. Classes 0 and 7 have no code and end as empty text.
    for (const Back& c : {Back{1, "", "RINP"}, Back{2, "Gehalt Mai", "SALA"}, Back{2, "Betriebsrente", "PENS"},
                          Back{2, "pension fund", "PENS"}, Back{3, "", "CBFF"}, Back{4, "", "CBFF"},
                          Back{5, "", "GOVT"}, Back{6, "", "CHAR"}, Back{0, "", ""}, Back{7, "", ""}}) {
        PurposeCodeToText(TextschluesselKlasseToISOCode(c.klasse, c.purpose), text);
        EXPECT_EQ(text, c.code) << c.klasse << " " << c.purpose;
    }
}

TEST(EntryCodes, TheAllowedCombinationsOfKindChannelAndOrderType)
{
    // The allowed order types per kind and channel 1..4.
    struct Row {
        int16_t kind;
        std::set<int16_t> channels[4];
    };
    // Starts at -1 like the loop below, so the kinds using it accept even an unset order type.
    const std::set<int16_t> any = Range(-1, 60);
    // The sets stand in channel order, channel 1 at index 0. An empty set means that the kind is
    // refused on that channel: kind 4 exists on channel 1 with type 0 alone, and kind 12 nowhere.
    // Kind 10 is limited to types 3 and 5 on channel 4.
    const Row rows[] = {
        {2, {{0}, {0, 5}, {1, 3}, {1, 3, 4, 5, 6, 7, 8, 9, 10}}},
        {3, {{0}, {0, 5}, {1, 3}, {1, 3, 5}}},
        {4, {{0}, {}, {}, {}}},
        {5, {{0}, {}, {}, {}}},
        {6, {any, any, any, any}},
        {17, {any, any, any, any}},
        {22, {any, any, any, any}},
        {9, {{34}, {35, 39, 45}, {}, Join({Range(30, 35), {38, 39}, Range(44, 47)})}},
        {10, {{}, {}, {}, {3, 5}}},
        {11, {{}, {35, 37, 39, 41, 43, 52}, {}, Join({Range(34, 43), {46}, Range(48, 52)})}},
        {12, {{}, {}, {}, {}}},
    };
    for (const Row& row : rows)
        for (int16_t channel = 1; channel <= 4; ++channel)
            for (int16_t type = -1; type <= 60; ++type)
                EXPECT_EQ(IsGueltigeKombination(row.kind, channel, type),
                          row.channels[channel - 1].count(type) == 1)
                    << "kind " << row.kind << " channel " << channel << " type " << type;
    // Channels outside the table are treated differently: 0 is accepted here with order type 0,
    // while 5 is refused.
    EXPECT_TRUE(IsGueltigeKombination(2, 0, 0));
    EXPECT_FALSE(IsGueltigeKombination(2, 5, 1));
}

class EntryCodeTexts : public EntryDatabaseTest {};

TEST_F(EntryCodeTexts, ChannelAndOrderTypeAreReadFromTagsOrNumbers)
{
    auto* names = new TTagtextList();
    names->InitTagtextList();
    names->ReadTags(2300);
    struct Case {
        const char* text;
        bool ok;
        int16_t value;
    };
    // Empty text is a valid order type and means 0, while numbers in the gaps, 2 and 11 to 29, are
    // refused. Names are compared without regard to case.
    const Case orderTypes[] = {
        {"", true, 0},  {"2", false, 0}, {"0", true, 0}, {"1", true, 1}, {"10", true, 10}, {"11", false, 0},
        {"29", false, 0}, {"30", true, 30}, {"52", true, 52}, {"53", false, 0}, {"x", false, 0},
        {"SEPA-Dauerauftrag", true, 46}, {"sepa-dauerauftrag", true, 46},
    };
    for (const Case& c : orderTypes) {
        // No case expects -7, so it shows whether a refused text left the caller's value
        // untouched.
        int16_t value = -7;
        EXPECT_EQ(TextToAuftragsart(c.text, value, names), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, -7) << c.text << " leaves the value";
    }
    // Unlike for the order type, empty text and "0" are refused, since a channel must lie between
    // 1 and 4.
    const Case channels[] = {
        {"1", true, 1}, {"4", true, 4}, {"0", false, 0}, {"5", false, 0}, {"", false, 0}, {"Online", true, 4},
        {"Datei", true, 2},
    };
    for (const Case& c : channels) {
        int16_t value = -7;
        EXPECT_EQ(TextToStatus(c.text, value, names), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
    }
    int16_t value = 0;
    // The list is needed for names alone; a number is read without it.
    EXPECT_TRUE(TextToAuftragsart("34", value, nullptr));
    EXPECT_EQ(value, 34);
    names->FreeAll();
}

// The permission test of the order check: allows exactly the listed codes.
class FakeErlaubnis : public AuftragsartErlaubnis {
public:
    // Notes each order type before answering, so a test can see what was asked as well as what
    // came out. The expectation on the channel makes a question for a channel other than 4 fail
    // the test.
    bool IsStatusErlaubtFuerEintrag(TKontoeintrag*, TEigenkonto*, int16_t, int16_t orderType,
                                    int16_t channel) override
    {
        asked.push_back(orderType);
        EXPECT_EQ(channel, 4);
        return allowed.count(orderType) == 1;
    }
    std::set<int16_t> allowed;
    std::vector<int16_t> asked;
};

TEST_F(EntryCodeTexts, TheSepaOrderTypeComesFromTheAccountsDefaults)
{
    FakeErlaubnis erlaubnis;
    // Installs a pointer to a local object for the code under test, so it must be set back to null
    // before this function ends.
    SetAuftragsartErlaubnis(&erlaubnis);
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    struct Case {
        int16_t kind;
        int16_t accountChannel;
        int16_t accountType;
        std::set<int16_t> allowed;
        bool ok;
        int16_t channel;
        int16_t orderType;
    };
    // Channels 1 and 2 give fixed SEPA types without needing a permission: 34 and 35 for kind 9,
    // and 39 for kind 11 on channel 2. On channel 4 the account's type is replaced by a permitted
    // one: kind 9 with type 1 and {35, 39} allowed gives 35. If nothing is permitted, the call
    // fails with order type -1 but still reports channel 4. Other pairings, such as kind 2 or kind
    // 9 with type 6, hand back the account's defaults unchanged.
    const Case cases[] = {
        {9, 1, 1, {}, true, 1, 34},
        {9, 2, 1, {}, true, 2, 35},
        {9, 4, 1, {35, 39}, true, 4, 35},
        {9, 4, 3, {34, 38, 47}, true, 4, 34},
        {9, 4, 3, {}, false, 4, -1},
        {9, 4, 6, {}, true, 4, 6},
        {11, 2, 1, {}, true, 2, 39},
        {11, 4, 1, {36, 49}, true, 4, 36},
        {11, 4, 3, {49}, true, 4, 49},
        {11, 4, 1, {}, false, 4, -1},
        {2, 4, 5, {}, true, 4, 5},
        {11, 1, 1, {}, true, 1, 1},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 1, c.kind);
        account->fVorgabeArt = c.accountChannel;
        account->fVorgabeAuftragsart = c.accountType;
        erlaubnis.allowed = c.allowed;
        // The fake is shared by all cases, so its notes are cleared; otherwise the count of
        // questions below would include those of earlier cases.
        erlaubnis.asked.clear();
        int16_t channel = 0;
        int16_t orderType = 0;
        EXPECT_EQ(MapToSepaAuftragsart(entry, account, channel, orderType), c.ok) << c.kind << "/" << c.accountType;
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(orderType, c.orderType) << c.kind << "/" << c.accountType;
        if (c.kind == 11 && c.accountChannel == 4 && !c.ok)
            EXPECT_EQ(erlaubnis.asked.size(), 15u) << "all fifteen codes are asked";
        ReleaseEntity(entry);
    }
    int16_t channel = 0;
    int16_t orderType = 0;
    // A null entry is refused through the return value, not by an exception.
    EXPECT_FALSE(MapToSepaAuftragsart(nullptr, account, channel, orderType));
    ReleaseEntity(account);
    SetAuftragsartErlaubnis(nullptr);
}

} // namespace artentest
