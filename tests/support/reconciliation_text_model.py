#!/usr/bin/python3
"""A second reading of the reconciliation's text comparison, written from
its description alone with the standard library: the word dictionary, the
tokeniser with its line-break phrases and compounds, the alignment of two
signatures, the integer text score and the weighted similarity.

Input (stdin): the first line is today's date as YYYY-MM-DD; every further
line holds two texts as hexadecimal Mac Roman bytes, separated by a tab.
Output: one line per pair, "score strictScore similar" (similar as 0 or 1,
for a caller's threshold of 0), each pair compared with a fresh dictionary.
"""
import calendar
import datetime
import re
import sys
import unicodedata

KEYWORDS = ["SEPA", "GUTSCHRIFT", "LASTSCHRIFT", "SEPA-LASTSCHRIFT", "B2C", "BELASTUNG", "LAST.", "COR1",
            "KARTENZAHLUNG", "UBERWEISUNG", "SEPA-UBERWEISUNG", "SEPA-BASISLASTSCHRIFT", "BASISLASTSCHRIFT",
            "LOHN", "GEHALT", "LOHN/GEHALT"]
LABELS = ["PRIMANOTA", "EREF", "KUNDENREFERENZ", "MREF", "CREDITOR", "ID", "BREF", "RREF", "PURP", "IREF",
          "KTO", "BLZ"]
INT_WEIGHT = {1: 150, 2: 155, 3: 160, 4: 150, 5: 150, 6: 150}
REAL_WEIGHT = {1: 1.0, 2: 1.1, 3: 1.2, 4: 0.3, 5: 0.0, 6: 0.0}
REMOVED = 2147483647
MAX_WORDS = 60
MAX_COMPOUNDS = 25
MAX_WORD = 35


def fold(raw):
    """Umlauts and ae, oe, ue become A, O, U; sharp s and ss become S; then
    upper case with the diacritics taken off (one character for one)."""
    s = raw.decode("mac_roman")
    umlauts = {"Ä": "A", "ä": "A", "Ö": "O", "ö": "O", "Ü": "U", "ü": "U", "ß": "S"}
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        pair = s[i:i + 2].lower()
        if c in umlauts:
            out.append(umlauts[c])
            i += 1
        elif pair in ("ae", "oe", "ue"):
            out.append(pair[0].upper())
            i += 2
        elif pair == "ss":
            out.append("S")
            i += 2
        else:
            out.append(c)
            i += 1
    result = []
    for ch in "".join(out):
        d = "".join(x for x in unicodedata.normalize("NFD", ch) if not unicodedata.combining(x)).upper()
        try:
            e = d.encode("mac_roman")
        except UnicodeEncodeError:
            e = b""
        result.append(e.decode("mac_roman") if len(e) == 1 else ch)
    return "".join(result)


def complete_booking_date(text, today):
    """The date of a booking-date text; a text without year gets one so that
    the date lies at most 60 days after today."""
    m = re.fullmatch(r"(\d{1,2})\.(\d{1,2})(?:\.(\d{2}|\d{4})?)?", text)
    if not m:
        return None
    day, month = int(m.group(1)), int(m.group(2))
    year_text = m.group(3)
    if year_text is None and day == 29 and month == 2:
        y = today.year
        while not calendar.isleap(y):
            y -= 1
        return datetime.date(y, 2, 29)
    while True:
        if year_text is None:
            def ahead(y):
                if not 1 <= month <= 12:
                    return 0
                d = min(day, calendar.monthrange(y, month)[1])
                return (datetime.date(y, month, d) - today).days
            if ahead(today.year + 1) <= 60:
                year = today.year + 1
            elif ahead(today.year) > 60:
                year = today.year - 1
            else:
                year = today.year
        else:
            year = int(year_text)
            if len(year_text) == 2:
                year += 2000 if year < 80 else 1900
        if 1 <= month <= 12 and year >= 1000 and 1 <= day <= calendar.monthrange(year, month)[1]:
            return datetime.date(year, month, day)
        if day <= 28:
            return None
        day -= 1


class Dictionary:
    def __init__(self, today):
        self.today = today
        self.words = []
        self.index = {}
        for w in KEYWORDS:
            self.append(w, 4)
        for w in LABELS:
            self.append(w, 5)
        self.append("NONREF", 6)

    def append(self, word, cls):
        self.index.setdefault(word, len(self.words))
        self.words.append((word, cls))
        return len(self.words) - 1

    def lookup(self, word, date_candidate, number):
        cls = 1
        date = None
        if date_candidate and 4 <= len(word) <= 10 and "." in word:
            date = complete_booking_date(word, self.today)
        if date is not None:
            word = date.strftime("%d.%m.%Y")
            cls = 2
        elif number:
            kept = ""
            digits = 0
            rest = ""
            for k, c in enumerate(word):
                if c in "-./":
                    continue
                if c == ",":
                    kept += c
                    continue
                if not c.isdigit():
                    rest = word[k:]
                    break
                kept += c
                digits += 1
                if digits == 2:
                    cls = 3
            word = kept + rest
        if len(word) > 3 and word.endswith(",00"):
            word = word[:-3]
        word = word[:MAX_WORD]
        if word in self.index:
            return self.index[word]
        return self.append(word, cls)


def signature(d, raw):
    text = fold(raw)
    words = []
    compounds = []  # [word, phrase, parts]
    phrase = []
    state = {"phrase_number": 0}

    def flush():
        if len(phrase) >= 2:
            state["phrase_number"] += 1
            n = len(phrase)
            for i in range(n):
                for j in range(n - 1, i, -1):
                    joined = "".join(d.words[w][0] for w in phrase[i:j + 1])
                    if len(joined) <= MAX_WORD and len(compounds) < MAX_COMPOUNDS:
                        compounds.append([d.lookup(joined, False, False), state["phrase_number"],
                                          list(phrase[i:j + 1])])
        phrase.clear()

    def word_end(token, digits_only, digits_dots, ending):
        w = d.lookup(token, digits_only and digits_dots, digits_only)
        words.append(w)
        label = d.words[w][1] == 5
        if ending == "\r" and not label:
            phrase.append(w)
            if len(phrase) == 3:
                flush()
        elif ending != "\r" and phrase and not label:
            phrase.append(w)
            flush()
        else:
            flush()

    def letter(c):
        return "A" <= c <= "Z"

    def digit(c):
        return "0" <= c <= "9"

    token = None
    digits_only = digits_dots = True
    for c in text:
        if len(words) >= MAX_WORDS:
            break
        if token is None:
            if letter(c) or digit(c):
                token = c
                digits_only = digit(c)
                digits_dots = True
            else:
                flush()
            continue
        if letter(c) or digit(c):
            token += c
            digits_only = digits_only and digit(c)
        elif c in "-./" or (c == "," and digits_only):
            token += c
            if c != ".":
                digits_dots = False
        else:
            word_end(token, digits_only, digits_dots, c)
            token = None
    if token is not None and len(words) < MAX_WORDS:
        word_end(token, digits_only, digits_dots, "")
    flush()
    return finish(d, {"words": words, "compounds": compounds})


def finish(d, s):
    s["words"] = sorted(s["words"])
    while s["words"] and s["words"][-1] == REMOVED:
        s["words"].pop()
    s["weight"] = sum(REAL_WEIGHT[d.words[w][1]] for w in s["words"])
    return s


def apply_compound(s, c):
    word, phrase, parts = c[0], c[1], c[2]
    for k, part in enumerate(parts):
        if part not in s["words"]:
            continue
        s["words"][s["words"].index(part)] = word if k == 0 else REMOVED
        for other in s["compounds"]:
            if other is not c and other[0] != REMOVED and other[1] == phrase and part in other[2]:
                other[0] = REMOVED


def find_compound(s, word):
    for c in s["compounds"]:
        if c[0] == word:
            return c
    return None


def words_as_compounds(s, t):
    changed = False
    for w in list(s["words"]):
        if w == REMOVED:
            continue
        c = find_compound(t, w)
        if c is not None:
            apply_compound(t, c)
            c[0] = REMOVED
            changed = True
    return changed


def align(d, s, t):
    changed_t = words_as_compounds(s, t)
    changed_s = words_as_compounds(t, s)
    for c in s["compounds"]:
        if c[0] == REMOVED:
            continue
        e = find_compound(t, c[0])
        if e is not None:
            apply_compound(t, e)
            e[0] = REMOVED
            apply_compound(s, c)
            c[0] = REMOVED
            changed_s = changed_t = True
    if changed_s:
        finish(d, s)
    if changed_t:
        finish(d, t)


def match(d, s1, s2, weights):
    matches, total, pos = 0, 0, 0
    for w in s2["words"]:
        for i in range(pos, len(s1["words"])):
            v = s1["words"][i]
            if v == w:
                matches += 1
                total += weights[d.words[w][1]]
                pos = i + 1
                break
            if v > w:
                break
    return matches, total


def copy(s):
    return {"words": list(s["words"]), "weight": s["weight"],
            "compounds": [[c[0], c[1], list(c[2])] for c in s["compounds"]]}


def compare(today, raw1, raw2):
    d = Dictionary(today)
    sig1 = signature(d, raw1)
    sig2 = signature(d, raw2)
    results = []
    for strict in (False, True):
        s1, s2 = copy(sig1), copy(sig2)
        align(d, s1, s2)
        if not s1["words"] or not s2["words"]:
            results.append(0)
            continue
        matches, total = match(d, s1, s2, INT_WEIGHT)
        len1, len2 = len(s1["words"]), len(s2["words"])
        score = total // len2
        if len1 > len2:
            score = max(0, score - (len1 - matches))
        if strict and matches < (min(len1, len2) + 1) // 2:
            score = 0
        results.append(score)
    s1, s2 = copy(sig1), copy(sig2)
    align(d, s1, s2)
    if not s1["words"] or not s2["words"]:
        similar = 0.0 >= 0.0
    else:
        _, total = match(d, s1, s2, REAL_WEIGHT)
        wmax, wmin = max(s1["weight"], s2["weight"]), min(s1["weight"], s2["weight"])
        sim = 0 if wmax == 0 else total / wmax
        similar = sim >= max(0.5, min(0.9, (1.4 + 0.05 * wmin) / 3))
    results.append(1 if similar else 0)
    return results


def main():
    lines = sys.stdin.read().split("\n")
    today = datetime.date.fromisoformat(lines[0].strip())
    for line in lines[1:]:
        if "\t" not in line:
            continue
        a, b = line.split("\t")
        print(*compare(today, bytes.fromhex(a), bytes.fromhex(b)))


if __name__ == "__main__":
    main()
