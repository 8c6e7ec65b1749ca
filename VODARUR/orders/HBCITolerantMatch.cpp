/*
 * Decides whether a pattern occurs in a text although case, accents, umlauts, signs or blanks
 * differ between them. IsTolerantMatch settles null and empty strings; then a TolerantWalk goes
 * through the pattern, where Run tries the start positions in the text and Step chooses the
 * comparison by the class of the pattern character. Both sides are read through the same two
 * tables, built once on first use. The fields fP and fQ carry the second letter an umlaut still
 * owes from one step to the next, so a step depends on the ones before it.
 */
#include "HBCITolerantMatch.h"

#include <array>
#include <cstdint>
#include <mutex>

#include "UHBCIText.h"

namespace {

// Mac OS Roman codes of the characters that stand for two letters.
constexpr unsigned char kAUmlaut = 0x80; // Ä
constexpr unsigned char kOUmlaut = 0x85; // Ö
constexpr unsigned char kUUmlaut = 0x86; // Ü
constexpr unsigned char kaUmlaut = 0x8A; // ä
constexpr unsigned char koUmlaut = 0x9A; // ö
constexpr unsigned char kuUmlaut = 0x9F; // ü
constexpr unsigned char kSharpS = 0xA7;  // ß

// A plain letter is an ASCII letter, a mapped letter another character that becomes A to Z on the
// way to the wire and back. The two are kept apart because only a plain letter can be the second
// letter of a spelled-out umlaut.
enum CharClass : uint8_t {
    kPlainLetter = 1,
    kMappedLetter = 2,
    kUmlaut = 3,
    kDigit = 4,
    kWhiteSpace = 5,
    kOther = 6,
};

struct MatchTables {
    std::array<unsigned char, 256> map{};
    std::array<uint8_t, 256> charClass{};
};

unsigned char Upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool IsUmlaut(unsigned char c)
{
    switch (c) {
    case kAUmlaut:
    case kOUmlaut:
    case kUUmlaut:
    case kaUmlaut:
    case koUmlaut:
    case kuUmlaut:
    case kSharpS:
        return true;
    default:
        return false;
    }
}

// Written only by InitTolerantMatchTables under the once flag and just read afterwards, so walks
// on several threads share it without a lock.
MatchTables gTables;
std::once_flag gTablesOnce;

void InitTolerantMatchTables()
{
    for (int c = 0; c < 256; ++c) {
        const auto ch = static_cast<unsigned char>(c);
        // The way to the wire and back folds accents and drops signs the
        // bank cannot carry, which is what a bank's rendering did to them.
        const unsigned char roundTrip = Upper(CharFromHBCI(CharToHBCI(0, ch)));
        gTables.map[c] = roundTrip;
        uint8_t cls = kOther;
        // Tested first: the round trip of an umlaut may end in a bare letter, which would make it
        // a mapped letter and lose the two-letter spelling.
        if (IsUmlaut(ch))
            cls = kUmlaut;
        else if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ')
            cls = kWhiteSpace;
        else if (roundTrip >= 'A' && roundTrip <= 'Z')
            cls = (Upper(ch) >= 'A' && Upper(ch) <= 'Z') ? kPlainLetter : kMappedLetter;
        else if (roundTrip >= '0' && roundTrip <= '9')
            cls = kDigit;
        gTables.charClass[c] = cls;
    }
    // These entries replace the folded value only; the class found in the loop stays. An umlaut
    // folds to one letter, and the E or S that may follow is tracked by fP and fQ.
    gTables.map[kaUmlaut] = gTables.map[kAUmlaut] = 'A';
    gTables.map[koUmlaut] = gTables.map[kOUmlaut] = 'O';
    gTables.map[kuUmlaut] = gTables.map[kUUmlaut] = 'U';
    gTables.map[kSharpS] = 'S';
    gTables.map['&'] = '+';
    gTables.map['*'] = gTables.map['$'] = gTables.map['%'] = '.';
}

const MatchTables& Tables()
{
    std::call_once(gTablesOnce, InitTolerantMatchTables);
    return gTables;
}

// The walk over pattern and text, 1-based as the texts' length bytes are.
class TolerantWalk {
public:
    // Keeps the two pointers without copying, so both strings must outlive the walk, and reads
    // both length bytes, so neither may be null.
    TolerantWalk(const unsigned char* pattern, bool skipPatternBlanks, bool skipPatternOthers,
                 const unsigned char* text, bool textBlanksSkippable, bool skipTextOthers)
        : fT(Tables()), fPattern(pattern), fText(text), fPatternLength(pattern[0]), fTextLength(text[0]),
          fSkipPatternBlanks(skipPatternBlanks), fSkipPatternOthers(skipPatternOthers),
          fTextBlanksSkippable(textBlanksSkippable), fSkipTextOthers(skipTextOthers)
    {
    }

    // Here i is the pattern position, p the text position and h the start of the current attempt.
    // Step answers in m where the text goes on and in next which pattern character follows. A
    // match may consume no text, or may leave the pattern character waiting, but it moves at least
    // one of the two, so the loop ends.
    bool Run(bool anchoredStart, bool anchoredEnd)
    {
        int32_t i = 1;
        int32_t p = 1;
        int32_t h = 1;
        bool result = false;
        bool textExhausted = false;
        int32_t next = 1;
        int32_t m = 1;
        for (;;) {
            next = i + 1;
            const bool matched = Step(i, p, m, next);
            // Asked before the mismatch: a step that ran off the text ends the search, while one
            // that matched the last text character still depends on the rest of the pattern.
            if (m > fTextLength) {
                result = matched;
                textExhausted = true;
                break;
            }
            // A new attempt begins one character after the last start with the whole pattern.
            // Letters owed by the failed attempt are dropped, or they would excuse a wrong letter
            // in the new one.
            if (!matched && !anchoredStart) {
                fP = fQ = 0;
                i = 1;
                ++h;
                p = h;
                continue;
            }
            if (next > fPatternLength) {
                result = matched;
                break;
            }
            if (!matched)
                return false;
            i = next;
            p = m;
        }
        // Pattern MUE, text MÜ: U matches Ü and uses up the text, and the E left over is the
        // letter fQ owes, so the match stands.
        if (result && textExhausted && next <= fPatternLength && !RestOfPatternSkippable(next))
            return false;
        if (result && anchoredEnd && !RestOfTextSkippable(m))
            return false;
        return result;
    }

private:
    uint8_t ClassOf(unsigned char c) const { return fT.charClass[c]; }
    unsigned char MapOf(unsigned char c) const { return fT.map[c]; }

    bool TextSkippable(unsigned char c) const
    {
        const uint8_t cls = ClassOf(c);
        return (cls == kOther && fSkipTextOthers) || (cls == kWhiteSpace && fTextBlanksSkippable);
    }
    bool PatternSkippable(unsigned char c) const
    {
        const uint8_t cls = ClassOf(c);
        return (cls == kOther && fSkipPatternOthers) || (cls == kWhiteSpace && fSkipPatternBlanks);
    }

    // Passes skippable text characters from q (a passed sign clears the
    // pattern-side pending letter) and notes at the stop whether a plain
    // letter there is the pending letter; the pending letter survives only
    // a stop at white space. Answers the stop position.
    int32_t SkipToLetterStop(int32_t q, bool& u)
    {
        u = false;
        while (q <= fTextLength && TextSkippable(fText[q])) {
            if (ClassOf(fText[q]) == kOther)
                fP = 0;
            ++q;
        }
        if (q <= fTextLength) {
            const unsigned char y = fText[q];
            // The owed letter is offered once. Whatever plain letter stands here clears fP, and
            // only u tells the caller that it was the expected one.
            if (ClassOf(y) == kPlainLetter) {
                u = fP != 0 && fP == MapOf(y);
                fP = 0;
            } else if (!(ClassOf(y) == kWhiteSpace && !fTextBlanksSkippable)) {
                fP = 0;
            }
        }
        return q;
    }

    bool Step(int32_t i, int32_t& p, int32_t& m, int32_t& next)
    {
        const unsigned char x = fPattern[i];
        const uint8_t k = ClassOf(x);
        const unsigned char r = MapOf(x);
        switch (k) {
        case kPlainLetter:
        case kMappedLetter:
        case kDigit:
            return StepLetter(k, r, p, m, next);
        case kUmlaut:
            return StepUmlaut(x, r, p, m, next);
        case kWhiteSpace:
            return StepWhiteSpace(p, m);
        default:
            return StepOther(x, r, p, m, next);
        }
    }

    bool StepLetter(uint8_t k, unsigned char r, int32_t& p, int32_t& m, int32_t& next)
    {
        bool u = false;
        p = SkipToLetterStop(p, u);
        m = p;
        if (p > fTextLength)
            return false;
        const unsigned char y = fText[p];
        if (MapOf(y) == r) {
            m = p + 1;
            if (ClassOf(y) == kUmlaut)
                fQ = y == kSharpS ? 'S' : 'E';
            return true;
        }
        // Pattern MUELLER, text Müller: U matched ü and left E in fQ. Now E meets l and is
        // accepted on that account, while m stays on the l for the next pattern character.
        const bool pendingInText = k == kPlainLetter && fQ != 0 && fQ == r;
        fQ = 0;
        if (pendingInText)
            return true; // the second letter of a text umlaut: nothing consumed
        if (u) {
            // The text spells the pattern's umlaut with two letters: its
            // second letter is consumed and the pattern character waits.
            m = p + 1;
            // Pattern Müller, text MUELLER: ü took the U, and now l meets E. The E is consumed,
            // and setting next back makes Run compare the same l again, this time with L.
            next -= 1;
            return true;
        }
        return false;
    }

    bool StepUmlaut(unsigned char x, unsigned char r, int32_t& p, int32_t& m, int32_t& next)
    {
        bool u = false;
        const int32_t q = SkipToLetterStop(p, u);
        m = q;
        if (q > fTextLength || MapOf(fText[q]) != r) {
            fQ = 0;
            // An umlaut the bank could not write may have become a blank.
            for (int32_t s = p; s <= fTextLength; ++s) {
                if (fText[s] == ' ') {
                    m = s + 1;
                    return true;
                }
                if (!TextSkippable(fText[s]))
                    break;
            }
            if (u && q <= fTextLength) {
                m = q + 1;
                next -= 1;
                return true;
            }
            return false;
        }
        fQ = 0;
        const unsigned char y = fText[q];
        // A bare base letter may begin a two-letter spelling, so E, or S for ß, is noted as owed.
        // It need not come: Müller matches Muller as well.
        if (ClassOf(y) == kPlainLetter) {
            fP = x == kSharpS ? 'S' : 'E';
            m = q + 1;
            return true;
        }
        if (ClassOf(y) == kUmlaut) {
            m = q + 1;
            return true;
        }
        return false;
    }

    bool StepWhiteSpace(int32_t& p, int32_t& m)
    {
        m = p;
        // An ignored pattern blank consumes no text. Otherwise white space in the text answers it
        // whatever its kind, as only the class is compared: a blank matches a tab.
        if (fSkipPatternBlanks)
            return true;
        int32_t q = p;
        bool g = false;
        while (q <= fTextLength && ClassOf(fText[q]) == kOther) {
            fP = 0;
            if (!fSkipTextOthers)
                break;
            ++q;
        }
        if (q <= fTextLength) {
            const unsigned char y = fText[q];
            const uint8_t cls = ClassOf(y);
            if (cls == kPlainLetter) {
                g = fP != 0 && fP == MapOf(y);
                fP = 0;
            } else if (cls == kMappedLetter || cls == kUmlaut || cls == kDigit) {
                fP = 0;
            }
        }
        p = q;
        m = p;
        if (p > fTextLength)
            return false;
        if (ClassOf(fText[p]) == kWhiteSpace || g) {
            m = p + 1;
            return true;
        }
        return false;
    }

    bool StepOther(unsigned char x, unsigned char r, int32_t& p, int32_t& m, int32_t& next)
    {
        m = p;
        if (fSkipPatternOthers) {
            fQ = 0;
            return true;
        }
        int32_t q = p;
        bool g = false;
        bool stoppedAtWhiteSpace = false;
        while (q <= fTextLength) {
            const unsigned char y = fText[q];
            const uint8_t cls = ClassOf(y);
            if (cls == kWhiteSpace) {
                if (fTextBlanksSkippable) {
                    ++q;
                    continue;
                }
                stoppedAtWhiteSpace = true;
                break;
            }
            if (cls == kPlainLetter && fP != 0)
                g = MapOf(y) == fP;
            break;
        }
        const unsigned char keep = (stoppedAtWhiteSpace || q > fTextLength) ? fP : 0;
        p = q;
        m = p;
        bool matched = false;
        if (p <= fTextLength) {
            const unsigned char y = fText[p];
            if (ClassOf(y) == kOther) {
                // Signs that fold to a blank match only themselves; without the test for a blank
                // they would all match one another.
                matched = y == x || (r != ' ' && MapOf(y) == r);
                if (matched)
                    m = p + 1;
            } else if (g) {
                matched = true;
                m = p + 1;
                next -= 1;
            }
        }
        fP = keep;
        fQ = 0;
        return matched;
    }

    // What is left of one side once the walk ended: only characters that
    // side may skip, and at most the one letter the other side's umlaut
    // still owes (a skipped sign cancels that letter).
    template <class Skippable>
    bool RestIsSkippable(const unsigned char* side, int32_t from, int32_t length, Skippable skippable,
                         unsigned char& owed) const
    {
        // With from one past the length nothing is left and the answer is true. The owed letter is
        // used up by the first letter it covers: after Ü a rest of E passes, a rest of EE does
        // not.
        for (int32_t j = from; j <= length; ++j) {
            const unsigned char c = side[j];
            if (skippable(c)) {
                if (ClassOf(c) == kOther)
                    owed = 0;
                continue;
            }
            if (ClassOf(c) == kPlainLetter && owed != 0 && MapOf(c) == owed) {
                owed = 0;
                continue;
            }
            return false;
        }
        return true;
    }
    bool RestOfPatternSkippable(int32_t from)
    {
        return RestIsSkippable(fPattern, from, fPatternLength, [this](unsigned char c) { return PatternSkippable(c); },
                               fQ);
    }
    bool RestOfTextSkippable(int32_t from)
    {
        return RestIsSkippable(fText, from, fTextLength, [this](unsigned char c) { return TextSkippable(c); }, fP);
    }

    const MatchTables& fT;
    const unsigned char* fPattern;
    const unsigned char* fText;
    int32_t fPatternLength;
    int32_t fTextLength;
    bool fSkipPatternBlanks;
    bool fSkipPatternOthers;
    bool fTextBlanksSkippable;
    bool fSkipTextOthers;
    unsigned char fP = 0; // letter the pattern's umlaut still owes the text ('E' or 'S')
    unsigned char fQ = 0; // letter the text's umlaut still owes the pattern
};

} // namespace

bool IsTolerantMatch(const unsigned char* pattern, bool skipPatternBlanks, bool skipPatternOthers,
                     const unsigned char* text, bool textBlanksSkippable, bool skipTextOthers, bool anchoredStart,
                     bool anchoredEnd)
{
    const int32_t patternLength = pattern == nullptr ? 0 : pattern[0];
    const int32_t textLength = text == nullptr ? 0 : text[0];
    // Settled before the walk is built, since its constructor reads both length bytes. The pattern
    // is asked first, so two empty strings match.
    if (patternLength == 0)
        return true;
    if (textLength == 0)
        return false;
    TolerantWalk walk(pattern, skipPatternBlanks, skipPatternOthers, text, textBlanksSkippable, skipTextOthers);
    return walk.Run(anchoredStart, anchoredEnd);
}
