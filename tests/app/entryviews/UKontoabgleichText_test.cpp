// Text signatures: words, dates and numbers brought to one form, labels
// without weight, compounds across line breaks, the word-overlap score and
// the weighted similarity; the cache by entry and the fresh start after a
// failure.
#include <gtest/gtest.h>

#include "AbgleichTestEintrag.h"

namespace abgleich_text_test {
namespace {

using namespace abgleichtest;

// The ids 1 and 2 are the cache keys of the two entries. A test that gives one of them a new text
// has to clear the caches or change the id first, or it measures the old text.
class Texts : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitUNumbers();
        fHelper.InitAbgleichHelper();
        fA.id = 1;
        fB.id = 2;
    }
    void TearDown() override
    {
        fHelper.ClearTextCaches();
        SetTodayForTesting({});
    }
    // The result refers to the signature held by the helper, so read it before the next
    // ClearTextCaches.
    const TextSignatur& Signature(TestEintrag& e, std::string_view text, int16_t mode = kTextZweck)
    {
        bool isNew = false;
        return fHelper.GetSignature(mode, e, text, isNew);
    }
    std::vector<std::string> Words(const TextSignatur& s)
    {
        std::vector<std::string> words;
        for (int i = 0; i < s.wordCount; ++i)
            words.push_back(fHelper.GetWord(s.words[size_t(i)]).text);
        // Sorted so that the expectations do not depend on the order in which a signature stores
        // its words.
        std::sort(words.begin(), words.end());
        return words;
    }
    int32_t Score(std::string_view a, std::string_view b, bool strict = false)
    {
        fHelper.ClearTextCaches();
        return fHelper.TextScore(kTextZweck, fA, a, fB, b, strict);
    }
    TAbgleichHelper fHelper;
    TestEintrag fA, fB;
};

// The seeds take the indices 0 to 28, hence the first new word gets 29. A change to the seed list
// moves the numbers in this test.
TEST_F(Texts, TheDictionaryIsSeededWithKeywordsLabelsAndNonref)
{
    EXPECT_EQ(fHelper.GetWordIndex("SEPA", false, false), 0);
    EXPECT_EQ(fHelper.GetWordCount(), 29);
    EXPECT_EQ(fHelper.GetWord(15).text, "LOHN/GEHALT");
    EXPECT_EQ(fHelper.GetWord(15).wordClass, 4);
    EXPECT_EQ(fHelper.GetWord(16).text, "PRIMANOTA");
    EXPECT_EQ(fHelper.GetWord(27).text, "BLZ");
    EXPECT_EQ(fHelper.GetWord(27).wordClass, 5);
    EXPECT_EQ(fHelper.GetWord(28).text, "NONREF");
    EXPECT_EQ(fHelper.GetWord(28).wordClass, 6);
    EXPECT_EQ(fHelper.GetWordIndex("MIETE", false, false), 29);
    EXPECT_EQ(fHelper.GetWordIndex("MIETE", false, false), 29) << "found again, not appended";
}

TEST_F(Texts, WordsAreClassifiedAsTheyAreAdded)
{
    // Completes "1.2." to 01.02.2017, as 1 February lies before this day.
    SetTodayForTesting([] { return MakeDMYLong(2017, 3, 1); });
    // The two flags say what the word may be read as. With both set, a date is tried first and
    // then a number, as "12345" shows. A number loses its separators and a final ",00", but ",00"
    // alone stays, since nothing would be left of it. The long word is cut to 35 characters.
    struct Row {
        const char* word;
        bool date, number;
        const char* stored;
        int16_t wordClass;
    } const rows[] = {
        {"12.345,00", false, true, "12345", 3},
        {"12345", true, true, "12345", 3},
        {"1.2.", true, true, "01.02.2017", 2},
        {"01.02.2017", true, true, "01.02.2017", 2},
        {"1.2.17", true, true, "01.02.2017", 2},
        {"31.04.2016", true, true, "30.04.2016", 2},
        {"1.2", true, true, "12", 3},     // three characters: no date
        {"7", false, true, "7", 1},       // one digit: no number
        {"4711-0815/3", false, true, "471108153", 3},
        {"ABC,00", false, false, "ABC", 1},
        {",00", false, true, ",00", 3},
        {"GMBH", false, false, "GMBH", 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789XYZ", false, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", 1},
    };
    for (const Row& r : rows) {
        const int32_t n = fHelper.GetWordIndex(r.word, r.date, r.number);
        EXPECT_EQ(fHelper.GetWord(n).text, r.stored) << r.word;
        EXPECT_EQ(fHelper.GetWord(n).wordClass, r.wordClass) << r.word;
    }
}

TEST_F(Texts, TheTokeniserFoldsSplitsAndStopsAt60Words)
{
    SetTodayForTesting([] { return MakeDMYLong(2017, 3, 1); });
    // The literals are split because a hex escape takes in all hex digits that follow: "\x86be"
    // would be one escape. The umlaut becomes its plain vowel, so the first word is stored as
    // UBERWEISUNG.
    EXPECT_EQ(Words(Signature(fA, "\x86" "berweisung an M\x9F" "ller, Rg. 12.345,00 vom 1.2.")),
              (std::vector<std::string>{"01.02.2017", "12345", "AN", "MULLER", "RG.", "UBERWEISUNG", "VOM"}));
    fHelper.ClearTextCaches();
    // Inside a number "," continues the token, after a letter it ends it.
    EXPECT_EQ(Words(Signature(fA, "AB,CD 1,5-A")), (std::vector<std::string>{"1,5-A", "AB", "CD"}));

    std::string text;
    for (int i = 1; i <= 61; ++i)
        text += "W" + std::to_string(i) + " ";
    fHelper.ClearTextCaches();
    // X is appended last, so its index plus one is the size of the dictionary before the text is
    // read.
    const int32_t before = fHelper.GetWordIndex("X", false, false);
    const TextSignatur& s = Signature(fA, text);
    EXPECT_EQ(s.wordCount, 60);
    EXPECT_EQ(fHelper.GetWordCount(), before + 1 + 60) << "the 61st word is never looked up";
    EXPECT_DOUBLE_EQ(s.totalWeight, 60.0);
}

TEST_F(Texts, LabelsAndNonrefWeighNothing)
{
    const TextSignatur& s = Signature(fA, "EREF: NONREF");
    EXPECT_EQ(s.wordCount, 2);
    EXPECT_DOUBLE_EQ(s.totalWeight, 0.0);
    // The keyword weighs 0.3, the plain word 1.0 and the number 1.2.
    EXPECT_DOUBLE_EQ(Signature(fB, "SEPA-LASTSCHRIFT MIETE 2017").totalWeight, 0.3 + 1.0 + 1.2);
}

// A piece before and a piece after a line break are also tried as one word. If that compound
// matches, it replaces its pieces, so the score stays at the full 150.
TEST_F(Texts, WordsCutAtALineBreakMatchTheirJoinedForm)
{
    EXPECT_EQ(Score("ABC GMBH", "ABC GM\rBH"), 150);
    EXPECT_EQ(Score("ABC GM\rBH", "ABC GMBH"), 150);
    // Both cut, at different places: the common compound joins both.
    EXPECT_EQ(Score("MUELLERGM\rBH", "MUELLER\rGMBH"), 150);
    // Three words: any of the joined runs may be the whole word.
    EXPECT_EQ(Score("STADT\rWER\rKE NORD", "STADTWERKE NORD"), 150);
    // The shorter run: its siblings go, the third piece stays as a word.
    EXPECT_EQ(Score("STADT\rWER\rKE NORD", "STADTWER NORD"), 150 - 1);
    // A field label never joins a phrase.
    fHelper.ClearTextCaches();
    const TextSignatur& s = Signature(fA, "EREF\rABC GM\rBH");
    // There are two line breaks but one compound, GM with BH; EREF with ABC is not formed.
    EXPECT_EQ(s.compoundCount, 1);
    EXPECT_EQ(fHelper.GetWord(s.compounds[0].word).text, "GMBH");
    EXPECT_EQ(s.compounds[0].partCount, 2);
}

// A shared plain word brings 150 and a shared number 160, divided by the number of words in the
// second text: RECHNUNG 4711 gives 310 / 2 = 155, and one of three words gives 50. Each word the
// first text has beyond the shared ones costs 1.
TEST_F(Texts, ScoresWeighTheSecondTextsWordsAndPenaliseExtraWords)
{
    struct Row {
        const char* a;
        const char* b;
        bool strict;
        int32_t expected;
    } const rows[] = {
        {"MIETE MAERZ", "MIETE MAERZ", false, 150},
        {"RECHNUNG 4711", "RECHNUNG 4711", false, (150 + 160) / 2},
        {"MIETE MAERZ WOHNUNG 3 HINTEN", "MIETE MAERZ", false, 150 - 3},
        {"MIETE", "MIETE MAERZ WOHNUNG", false, 50},
        {"MIETE", "MIETE MAERZ WOHNUNG", true, 50},
        {"MIETE APRIL", "MIETE MAERZ WOHNUNG", true, 50},
        {"STROM APRIL", "MIETE MAERZ WOHNUNG", false, 0},
        {"MIETE MIETE", "MIETE", false, 150 - 1},
        {"", "MIETE", false, 0},
        {"12.345,00 EUR", "12345 EUR", false, 155},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Score(r.a, r.b, r.strict), r.expected) << r.a << " / " << r.b;
    // Strict needs half of the shorter text's words.
    EXPECT_EQ(Score("A1 B1 C1 D1", "A1 X1 Y1 Z1", true), 0);
    // Two of four words are exactly half and still pass, one of four does not.
    EXPECT_EQ(Score("A1 B1 C1 D1", "A1 B1 Y1 Z1", true), 150 / 2);
}

TEST_F(Texts, SimilarityComparesWithAThresholdFromTheLighterText)
{
    // Clears first because all calls use the same two entries.
    const auto similar = [&](std::string_view a, std::string_view b, double threshold) {
        fHelper.ClearTextCaches();
        return fHelper.TextsSimilar(kTextZweck, fA, a, fB, b, threshold);
    };
    // Ten words each, two in common: 0.2 against (1.4 + 0.5) / 3 = 0.633.
    EXPECT_FALSE(similar("AA BB CC DD EE FF GG HH II JJ", "AA BB KK LL MM NN OO PP QQ RR", 0.1));
    // Seven in common: 0.7.
    EXPECT_TRUE(similar("AA BB CC DD EE FF GG HH II JJ", "AA BB CC DD EE FF GG PP QQ RR", 0.99));
    // Six in common: 0.6, below 0.633.
    EXPECT_FALSE(similar("AA BB CC DD EE FF GG HH II JJ", "AA BB CC DD EE FF OO PP QQ RR", 0.0));
    // Light texts: the threshold is at least 0.5.
    EXPECT_TRUE(similar("AA BB", "AA CC", 0.9));
    // One of three words is 0.333 and misses 0.5. In the call before, one of two is exactly 0.5,
    // so reaching the threshold is enough.
    EXPECT_FALSE(similar("AA BB CC", "AA DD EE", 0.0));
    // Without words the caller's threshold decides.
    EXPECT_TRUE(similar("", "AA", 0.0));
    EXPECT_FALSE(similar("", "AA", 0.1));
    // Labels weigh nothing: only MIETE counts on either side.
    EXPECT_TRUE(similar("EREF NONREF MIETE", "MIETE KTO BLZ", 0.9));
}

TEST_F(Texts, ASignatureIsKeptByEntryAndModeWhateverTheTextBecomes)
{
    bool isNew = false;
    fHelper.GetSignature(kTextZweck, fA, "MIETE MAERZ", isNew);
    EXPECT_TRUE(isNew);
    // The new text is ignored because entry and mode are already known. A caller that changes an
    // entry's text must clear the caches to see it.
    const TextSignatur& again = fHelper.GetSignature(kTextZweck, fA, "STROM APRIL", isNew);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(Words(again), (std::vector<std::string>{"MARZ", "MIETE"}));
    fHelper.GetSignature(kTextName, fA, "STROM APRIL", isNew);
    EXPECT_TRUE(isNew) << "another mode is another key";
    // The mode sits above bit 28 and the entry id below it, so an id must stay under 268435456 or
    // it would run into the mode.
    EXPECT_EQ(again.key, 1 | (2 << 28));
    // Full score although the texts differ: for fA the kept signature of MIETE MAERZ is used.
    EXPECT_EQ(fHelper.TextScore(kTextZweck, fB, "MIETE MAERZ", fA, "STROM APRIL", false), 150);
}

TEST_F(Texts, AFailureEmptiesBothCachesAndTheNextComparisonStartsAfresh)
{
    EXPECT_EQ(fHelper.TextScore(kTextZweck, fA, "MIETE", fB, "MIETE", false), 150);
    // Leaves room for one more word, while the next pair brings two new ones. The new ids of c and
    // d force their texts to be read at all.
    fHelper.SetWordLimitForTesting(fHelper.GetWordCount() + 1);
    TestEintrag c, d;
    c.id = 3;
    d.id = 4;
    EXPECT_EQ(fHelper.TextScore(kTextZweck, c, "EINS ZWEI", d, "EINS ZWEI", false), 0);
    EXPECT_EQ(fHelper.GetWordCount(), 0);
    EXPECT_EQ(fHelper.GetSignatureCount(), 0);
    // The dictionary is seeded anew under the same limit of 31. The 29 seeds and four words make
    // 33, so it fails again; with EINS ZWEI alone the words would just fit.
    EXPECT_FALSE(fHelper.TextsSimilar(kTextZweck, c, "EINS ZWEI DREI VIER", d, "EINS ZWEI", 0.0));
    // Zero lifts the limit.
    fHelper.SetWordLimitForTesting(0);
    EXPECT_EQ(fHelper.TextScore(kTextZweck, c, "EINS ZWEI", d, "EINS ZWEI", false), 150);
    EXPECT_EQ(fHelper.GetWord(0).text, "SEPA") << "seeded again";
}

TEST_F(Texts, BookingTextsAreComparedInTheirOwnMode)
{
    fA.buchungstext = "SEPA-LASTSCHRIFT STADTWERKE NORD ABSCHLAG";
    fB.buchungstext = "SEPA-LASTSCHRIFT STADTWERKE NORD ABSCHLAG";
    EXPECT_TRUE(fHelper.BuchungstexteSimilar(fA, fB, 0.9));
    bool isNew = false;
    // The empty text does not matter: isNew stays false because BuchungstexteSimilar has already
    // stored fA under this mode.
    fHelper.GetSignature(kTextBuchungstext, fA, "", isNew);
    EXPECT_FALSE(isNew);
    // Without a new id the old signature of fB would be compared and the changed text would go
    // unnoticed.
    fB.id = 5;
    fB.buchungstext = "GUTSCHRIFT LOHN/GEHALT";
    EXPECT_FALSE(fHelper.BuchungstexteSimilar(fA, fB, 0.0));
}

} // namespace
} // namespace abgleich_text_test
