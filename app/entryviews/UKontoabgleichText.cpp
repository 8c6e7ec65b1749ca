// The text side of the matching engine: the word dictionary, the
// signatures of purpose texts, names and booking texts, and their scores.
//
// Bank texts are upper-case, wrapped at a fixed width (words cut at a line
// break), full of field labels and of dates and amounts in several forms.
// A text becomes a sorted multiset of word numbers: dates and numbers are
// brought to one form before they are looked up, labels weigh nothing, and
// the words on both sides of a line break are also joined into compounds,
// which replace their pieces when the other text holds the joined word.
#include <algorithm>
#include <cmath>
#include <exception>

#include "UBuchungsdatum.h"
#include "UFailure.h"
#include "UKontoabgleich.h"
#include "USystemGlue.h"
#include "cf/MacRomanCase.h"
#include "HBCITolerantText.h"

namespace {

// Words of the dictionary seeded before any text, by class.
constexpr const char* kBankingKeywords[] = {
    "SEPA",        "GUTSCHRIFT",       "LASTSCHRIFT",           "SEPA-LASTSCHRIFT", "B2C",  "BELASTUNG",
    "LAST.",       "COR1",             "KARTENZAHLUNG",         "UBERWEISUNG",      "SEPA-UBERWEISUNG",
    "SEPA-BASISLASTSCHRIFT", "BASISLASTSCHRIFT", "LOHN", "GEHALT", "LOHN/GEHALT"};
// These get the field class: TextsSimilar weighs them 0, and BuildSignature never lets a label
// become part of a phrase, so a label at a line break is not joined with the word after it.
constexpr const char* kFieldLabels[] = {"PRIMANOTA", "EREF", "KUNDENREFERENZ", "MREF", "CREDITOR", "ID",
                                        "BREF",      "RREF", "PURP",           "IREF", "KTO",      "BLZ"};

// The class decides a word's weight in both kinds of comparison. It is stored with the word when
// the word first enters the dictionary and is not changed by later lookups.
constexpr int16_t kWortKlasseWort = 1;
constexpr int16_t kWortKlasseDatum = 2;
constexpr int16_t kWortKlasseZahl = 3;
constexpr int16_t kWortKlasseStichwort = 4;
constexpr int16_t kWortKlasseFeld = 5;
constexpr int16_t kWortKlasseNonref = 6;

// Weights for TextScore, which works in whole numbers. Labels and keywords count 150 here like
// ordinary words; the discount for them exists just in WordSimilarityWeight. A full match
// therefore scores 150 to 160.
int32_t WordScoreWeight(int16_t wordClass)
{
    switch (wordClass) {
    case kWortKlasseDatum: return 155;
    case kWortKlasseZahl: return 160;
    default: return 150;
    }
}

// Weights for TextsSimilar, also summed into totalWeight. A shared date or number says more than a
// shared word, a banking keyword little, and field labels and NONREF nothing.
double WordSimilarityWeight(int16_t wordClass)
{
    switch (wordClass) {
    case kWortKlasseWort: return 1.0;
    case kWortKlasseDatum: return 1.1;
    case kWortKlasseZahl: return 1.2;
    case kWortKlasseStichwort: return 0.3;
    default: return 0.0;
    }
}

// One counter for the whole program, so that compounds of different texts
// never share a phrase.
int32_t gNextPhraseNumber = 0;

bool IsTokenLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsTokenDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// The seeds must be spelled as BuildSignature leaves a token: upper case, without diacritics, with
// inner '-' and '/' and a closing '.' kept, hence "LAST." with its dot. A seed spelled otherwise
// would not be found.
void TAbgleichHelper::SeedDictionary()
{
    for (const char* word : kBankingKeywords)
        AppendWord(word, kWortKlasseStichwort);
    for (const char* word : kFieldLabels)
        AppendWord(word, kWortKlasseFeld);
    AppendWord("NONREF", kWortKlasseNonref);
}

// A word's number is its position in fWords, and fWordIndex maps the text back to it. Signatures
// store these numbers, so words may be appended but not removed or reordered while signatures
// exist. A limit of 0 or less means no limit.
int32_t TAbgleichHelper::AppendWord(std::string text, int16_t wordClass)
{
    if (fWordLimit > 0 && static_cast<int32_t>(fWords.size()) >= fWordLimit)
        Failure(-108, 0);
    const auto number = static_cast<int32_t>(fWords.size());
    fWords.push_back(AbgleichWort{text, wordClass});
    fWordIndex.emplace(std::move(text), number);
    return number;
}

// Brings a token to its one written form and returns its number, adding it when new. The lookup
// goes by text alone: a word already known keeps the class it was first given, whatever class this
// call worked out.
int32_t TAbgleichHelper::GetWordIndex(std::string_view word, bool dateCandidate, bool number)
{
    // Seeding must come before the first lookup, otherwise "SEPA" would enter as an ordinary word
    // with weight 1.0 instead of 0.3. It also runs again after ClearTextCaches.
    if (fWords.empty())
        SeedDictionary();
    std::string text(word);
    int16_t wordClass = kWortKlasseWort;
    DMYLong date = kNoDate;
    bool yearAdded = false;
    // The shortest accepted form has four characters, such as "1.1.", the longest ten, such as
    // "31.12.2024". A token that does not make a date falls through to the number branch.
    if (dateCandidate && text.size() >= 4 && text.size() <= 10 && text.find('.') != std::string::npos &&
        CompleteBookingDate(text, date, yearAdded)) {
        text = DateToString(date);
        wordClass = kWortKlasseDatum;
    } else if (number) {
        // "12.345,00" and "12345" are one number: the grouping goes.
        std::string kept;
        int digits = 0;
        size_t at = 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '-' || c == '.' || c == '/')
                continue;
            if (c == ',') {
                kept += c;
                continue;
            }
            if (!IsTokenDigit(c))
                break;
            kept += c;
            // Two digits are needed for the number class; a lone digit stays an ordinary word with
            // the lower weight.
            if (++digits == 2)
                wordClass = kWortKlasseZahl;
        }
        text = kept + text.substr(at);
    }
    // "12.345,00" arrives here as "12345,00" and leaves as "12345", while "12345,50" keeps its
    // cents. The length test keeps a bare ",00" from becoming empty.
    if (text.size() > 3 && text.ends_with(",00"))
        text.resize(text.size() - 3);
    // Cutting before the lookup makes words that agree in their first kWortLaenge characters one
    // and the same word.
    if (text.size() > static_cast<size_t>(kWortLaenge))
        text.resize(kWortLaenge);
    if (const auto found = fWordIndex.find(text); found != fWordIndex.end())
        return found->second;
    return AppendWord(std::move(text), wordClass);
}

const TextSignatur* TAbgleichHelper::FindSignature(int32_t key)
{
    const auto found = fSignatures.find(key);
    return found == fSignatures.end() ? nullptr : &found->second;
}

// Replaces a signature already stored under the key. The returned reference points into the cache
// and ends with ClearTextCaches, which is why CompareSignatures takes copies.
const TextSignatur& TAbgleichHelper::InsertSignature(const TextSignatur& signature)
{
    return fSignatures.insert_or_assign(signature.key, signature).first->second;
}

namespace {

// Sorts the words, drops the removed ones (sorted to the end) and sums the
// weights again.
void FinishSignature(TextSignatur& s, const std::vector<AbgleichWort>& words)
{
    // MatchSignatureWords walks both lists in ascending order, so a signature must pass through
    // here after its words were changed.
    std::sort(s.words.begin(), s.words.begin() + s.wordCount);
    while (s.wordCount > 0 && s.words[static_cast<size_t>(s.wordCount - 1)] == kEntfernt)
        --s.wordCount;
    s.totalWeight = 0;
    for (int i = 0; i < s.wordCount; ++i)
        s.totalWeight += WordSimilarityWeight(words[static_cast<size_t>(s.words[static_cast<size_t>(i)])].wordClass);
}

// The other enabled compounds of the phrase that hold the part go: the part
// now belongs to the applied one.
void DisableSiblingCompounds(TextSignatur& s, const TextKompositum& applied, int32_t part)
{
    // A phrase A, B, C yields the compounds ABC, AB and BC. Once AB is applied, its part A rules
    // out ABC and its part B rules out BC, so no piece is used twice.
    for (int i = 0; i < s.compoundCount; ++i) {
        TextKompositum& c = s.compounds[static_cast<size_t>(i)];
        if (&c == &applied || c.word == kEntfernt || c.phrase != applied.phrase)
            continue;
        for (int k = 0; k < c.partCount; ++k)
            if (c.parts[static_cast<size_t>(k)] == part) {
                c.word = kEntfernt;
                break;
            }
    }
}

// The compound's first part becomes the compound word, the others go.
void ApplyCompound(TextSignatur& s, TextKompositum& c)
{
    const TextKompositum applied = c;
    for (int k = 0; k < applied.partCount; ++k) {
        const int32_t part = applied.parts[static_cast<size_t>(k)];
        auto* const end = s.words.begin() + s.wordCount;
        // A linear search is needed: earlier replacements leave the list unsorted until
        // FinishSignature runs.
        auto* const at = std::find(s.words.begin(), end, part);
        if (at == end)
            continue;
        *at = k == 0 ? applied.word : kEntfernt;
        DisableSiblingCompounds(s, c, part);
    }
}

TextKompositum* FindCompound(TextSignatur& s, int32_t word)
{
    for (int i = 0; i < s.compoundCount; ++i)
        if (s.compounds[static_cast<size_t>(i)].word == word)
            return &s.compounds[static_cast<size_t>(i)];
    return nullptr;
}

// Each word of `s` that is a compound of `t` applies that compound in `t`.
bool ApplyWordsAsCompounds(const TextSignatur& s, TextSignatur& t)
{
    bool changed = false;
    for (int i = 0; i < s.wordCount; ++i) {
        const int32_t w = s.words[static_cast<size_t>(i)];
        // Disabled compounds carry kEntfernt as their word, so looking up a removed word would
        // find one of them and apply it again.
        if (w == kEntfernt)
            continue;
        if (TextKompositum* c = FindCompound(t, w)) {
            ApplyCompound(t, *c);
            // Marked only after ApplyCompound, which still reads c->word. Each compound is applied
            // at most once; a second occurrence of the word needs another compound of its own.
            c->word = kEntfernt;
            changed = true;
        }
    }
    return changed;
}

// Works in three steps: words of s against compounds of t, words of t against compounds of s, then
// compounds present in both. The last one serves a word cut at different places: "ABC|DEF" and
// "ABCD|EF" share no piece, yet both hold ABCDEF. Both signatures are altered, so pass copies.
void AlignCompounds(TextSignatur& s, TextSignatur& t, const std::vector<AbgleichWort>& words)
{
    bool changedS = false;
    bool changedT = ApplyWordsAsCompounds(s, t);
    changedS = ApplyWordsAsCompounds(t, s);
    // BuildSignature stores the longest join of a phrase first, so the longest one both texts
    // share wins over its shorter siblings.
    for (int i = 0; i < s.compoundCount; ++i) {
        TextKompositum& c = s.compounds[static_cast<size_t>(i)];
        if (c.word == kEntfernt)
            continue;
        if (TextKompositum* d = FindCompound(t, c.word)) {
            ApplyCompound(t, *d);
            d->word = kEntfernt;
            ApplyCompound(s, c);
            c.word = kEntfernt;
            changedS = changedT = true;
        }
    }
    if (changedS)
        FinishSignature(s, words);
    if (changedT)
        FinishSignature(t, words);
}

// The merge of the two sorted word lists: how many of s2's words s1 holds
// and their summed weight.
template <class Weight, class Sum>
int32_t MatchSignatureWords(const TextSignatur& s1, const TextSignatur& s2, const std::vector<AbgleichWort>& words,
                   Weight weight, Sum& sum)
{
    int32_t matches = 0;
    int32_t position = 0;
    for (int j = 0; j < s2.wordCount; ++j) {
        const int32_t w = s2.words[static_cast<size_t>(j)];
        for (int32_t i = position; i < s1.wordCount; ++i) {
            const int32_t v = s1.words[static_cast<size_t>(i)];
            if (v == w) {
                ++matches;
                sum += weight(words[static_cast<size_t>(w)].wordClass);
                // Each word of s1 is used up by one match. With s1 = 3, 5, 5, 9 and s2 = 5, 5, 5
                // the result is 2: the third 5 meets the 9 and stops.
                position = i + 1;
                break;
            }
            if (v > w)
                break;
        }
    }
    return matches;
}

} // namespace

// Cuts the text into tokens, numbers them through GetWordIndex and collects words separated by a
// single '\r' as a phrase of up to three. "RECH\rNUNG 12" gives the words RECH, NUNG and 12 and
// the compound RECHNUNG.
TextSignatur TAbgleichHelper::BuildSignature(int32_t key, std::string_view source)
{
    TextSignatur s;
    s.key = key;
    std::string text(source);
    NormalizeGermanSpelling(text);
    // Needed before the scan: IsTokenLetter knows A to Z alone, so a lower-case or accented letter
    // would split its word.
    text = cf::UpperCaseNoDiacriticsMacRoman(text);

    std::array<int32_t, 3> phrase{};
    int phraseCount = 0;
    const auto flushPhrase = [&] {
        if (phraseCount >= 2) {
            const int32_t phraseNumber = ++gNextPhraseNumber;
            for (int i = 0; i < phraseCount; ++i)
                for (int j = phraseCount - 1; j > i; --j) {
                    std::string joined;
                    for (int k = i; k <= j; ++k)
                        joined += fWords[static_cast<size_t>(phrase[static_cast<size_t>(k)])].text;
                    // A join that is too long is skipped, not the whole phrase: a shorter one may
                    // still fit.
                    if (joined.size() > static_cast<size_t>(kWortLaenge) || s.compoundCount >= kSignaturKomposita)
                        continue;
                    TextKompositum& c = s.compounds[static_cast<size_t>(s.compoundCount++)];
                    // Both flags are false so that a join is not reread as a date or number. It
                    // enters the dictionary as an ordinary word unless the text is already there.
                    c.word = GetWordIndex(joined, false, false);
                    c.phrase = phraseNumber;
                    c.partCount = static_cast<int16_t>(j - i + 1);
                    for (int k = i; k <= j; ++k)
                        c.parts[static_cast<size_t>(k - i)] = phrase[static_cast<size_t>(k)];
                }
        }
        phraseCount = 0;
    };

    std::string token;
    bool open = false;
    bool digitsOnly = true;
    bool digitsAndDots = true;
    const auto wordEnd = [&](char ending) {
        // A date may hold digits and dots only; a number may also hold '-', '/' and ','. So
        // "12,50" is tried as a number but not as a date.
        const int32_t w = GetWordIndex(token, digitsOnly && digitsAndDots, digitsOnly);
        s.words[static_cast<size_t>(s.wordCount++)] = w;
        open = false;
        const bool label = fWords[static_cast<size_t>(w)].wordClass == kWortKlasseFeld;
        if (ending == '\r' && !label) {
            phrase[static_cast<size_t>(phraseCount++)] = w;
            if (phraseCount == 3)
                flushPhrase();
        } else if (ending != '\r' && phraseCount > 0 && !label) {
            phrase[static_cast<size_t>(phraseCount++)] = w;
            flushPhrase();
        } else {
            flushPhrase();
        }
    };

    for (const char c : text) {
        if (s.wordCount >= kSignaturWorte)
            break;
        if (!open) {
            if (IsTokenLetter(c) || IsTokenDigit(c)) {
                token.assign(1, c);
                open = true;
                digitsOnly = IsTokenDigit(c);
                digitsAndDots = true;
            } else {
                // A blank, a second '\r' or other sign right after a line break ends the phrase:
                // just words that directly adjoin the break are joined.
                flushPhrase();
            }
            continue;
        }
        if (IsTokenLetter(c) || IsTokenDigit(c)) {
            token += c;
            digitsOnly = digitsOnly && IsTokenDigit(c);
        } else if (c == '-' || c == '.' || c == '/' || (c == ',' && digitsOnly)) {
            token += c;
            if (c != '.')
                digitsAndDots = false;
        } else {
            wordEnd(c);
        }
    }
    if (open && s.wordCount < kSignaturWorte)
        wordEnd('\0');
    // A text ending in '\r' can leave two collected words behind; their compound is made here.
    flushPhrase();
    FinishSignature(s, fWords);
    return s;
}

const TextSignatur& TAbgleichHelper::GetSignature(int16_t mode, AbgleichEintrag& entry, std::string_view text,
                                                  bool& isNew)
{
    // The mode fills the top four bits, the entry's ID the lower 28: mode 2 and ID 5 give
    // 0x20000005. Keys stay distinct while IDs are below 268435456 and modes lie between 0 and 15.
    // The text is not part of the key, so a cached signature is returned even for a different
    // text.
    const int32_t key =
        static_cast<int32_t>(static_cast<uint32_t>(entry.GetID()) | (static_cast<uint32_t>(mode) << 28));
    if (const TextSignatur* found = FindSignature(key)) {
        isNew = false;
        return *found;
    }
    isNew = true;
    return InsertSignature(BuildSignature(key, text));
}

// Dictionary and signatures must go together, since the signatures hold positions in fWords.
void TAbgleichHelper::ClearTextCaches()
{
    fWords.clear();
    fWords.shrink_to_fit();
    fWordIndex.clear();
    fSignatures.clear();
}

// Copies of both signatures, aligned; false (and both caches emptied) when
// building one failed.
bool TAbgleichHelper::CompareSignatures(int16_t mode, AbgleichEintrag& e1, std::string_view text1,
                                        AbgleichEintrag& e2, std::string_view text2, TextSignatur& s1,
                                        TextSignatur& s2)
{
    try {
        bool isNew = false;
        // Copies, because the alignment depends on the partner: the cached signature must stay
        // unaligned for its next comparison.
        s1 = GetSignature(mode, e1, text1, isNew);
        s2 = GetSignature(mode, e2, text2, isNew);
    } catch (...) {
        // The dictionary or the cache could not grow: start afresh with the
        // next comparison rather than fail the reconciliation.
        (void)CaughtFailure(std::current_exception());
        ClearTextCaches();
        return false;
    }
    AlignCompounds(s1, s2, fWords);
    return true;
}

// The score is the matched weight divided by the word count of text2, less one point for each
// unmatched word of text1 when text1 is the longer. Two plain matches with 6 and 4 words give 300
// / 4 = 75, less 4, so 71. Swapping the texts can change the result.
int32_t TAbgleichHelper::TextScore(int16_t mode, AbgleichEintrag& e1, std::string_view text1, AbgleichEintrag& e2,
                                   std::string_view text2, bool strict)
{
    TextSignatur s1;
    TextSignatur s2;
    if (!CompareSignatures(mode, e1, text1, e2, text2, s1, s2) || s1.wordCount == 0 || s2.wordCount == 0)
        return 0;
    int32_t sum = 0;
    const int32_t matches = MatchSignatureWords(s1, s2, fWords, WordScoreWeight, sum);
    const int32_t len1 = s1.wordCount;
    const int32_t len2 = s2.wordCount;
    int32_t score = sum / len2;
    if (len1 > len2)
        score = std::max(0, score - (len1 - matches));
    // Strict asks for half of the shorter text, rounded up: with 3 and 5 words at least 2 must
    // match.
    if (strict && matches < (std::min(len1, len2) + 1) / 2)
        score = 0;
    return score;
}

bool TAbgleichHelper::TextsSimilar(int16_t mode, AbgleichEintrag& e1, std::string_view text1, AbgleichEintrag& e2,
                                   std::string_view text2, double threshold)
{
    TextSignatur s1;
    TextSignatur s2;
    if (!CompareSignatures(mode, e1, text1, e2, text2, s1, s2))
        return false;
    if (s1.wordCount == 0 || s2.wordCount == 0)
        return 0.0 >= threshold;
    double sum = 0;
    MatchSignatureWords(s1, s2, fWords, WordSimilarityWeight, sum);
    const double wmax = std::max(s1.totalWeight, s2.totalWeight);
    const double wmin = std::min(s1.totalWeight, s2.totalWeight);
    // Both weights are 0 when the texts consist of labels alone; that counts as no similarity and
    // avoids dividing by zero.
    const double sim = wmax == 0 ? 0 : sum / wmax;
    // The bound rises with the weight of the lighter text: 0.5 up to weight 2, about 0.63 at
    // weight 10 and 0.9 from weight 26 on. Short texts may thus differ more than long ones.
    const double adjusted = std::max(0.5, std::min(0.9, (1.4 + 0.05 * wmin) / 3));
    return sim >= adjusted;
}

bool TAbgleichHelper::TolerantEqual(std::string_view shortText, std::string_view longText)
{
    // Both as length-prefixed texts of at most 255 characters.
    const auto counted = [](std::string_view text) {
        // The length has to fit in the single leading byte, so characters after the 255th do not
        // take part in the comparison.
        const size_t n = std::min<size_t>(text.size(), 255);
        std::string result(1, static_cast<char>(n));
        result.append(text.substr(0, n));
        return result;
    };
    const std::string a = counted(shortText);
    const std::string b = counted(longText);
    return IsDTATolerantEqual(reinterpret_cast<const unsigned char*>(a.data()),
                              reinterpret_cast<const unsigned char*>(b.data()), 255, 255);
}
