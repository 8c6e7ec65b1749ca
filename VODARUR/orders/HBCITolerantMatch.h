// Tolerant search of a pattern in a text, for filters over names and
// purpose texts that banks send back changed: case and accents are folded
// through the wire character set, the umlauts and sharp s match their
// one- and two-letter spellings in either text, and signs and white space
// can be passed over. Works on short strings of the kernel's character set
// (Mac OS Roman).
#pragma once

// Whether `pattern` is found in `text`. Skipping flags: white space (tab,
// LF, CR, blank) and other signs of the pattern may be ignored
// (skipPatternBlanks, skipPatternOthers); white space and other signs of the
// text may be passed (textBlanksSkippable, skipTextOthers). anchoredStart:
// the pattern must match from the first text character; anchoredEnd: only
// skippable characters may follow the match. An empty pattern matches every
// text, a non-empty one never matches an empty text; null counts as empty.
// A saved view's tolerant "contains" uses false, false, true, true, false,
// false.
bool IsTolerantMatch(const unsigned char* pattern, bool skipPatternBlanks, bool skipPatternOthers,
                     const unsigned char* text, bool textBlanksSkippable, bool skipTextOthers, bool anchoredStart,
                     bool anchoredEnd);
