// The two readers of FinTS wire text that the tests' python3 scripts share:
// the segments of a message (an HNVSD's content in its place, binary
// elements skipped whole) and a text split at unescaped separators. A
// script starts with this text and reads its message into `wire`.
#pragma once

inline constexpr const char* kFintsSegmentsPython = R"(
import sys
def segments(w):
    out, start, i = [], 0, 0
    while i < len(w):
        c = w[i]
        if c == '?':
            i += 2
        elif c == '@':
            close = w.index('@', i + 1)
            n = int(w[i + 1:close])
            if w.startswith('HNVSD:', start):
                out += segments(w[close + 1:close + 1 + n])
                i = w.index("'", close + 1 + n) + 1
                start = i
                continue
            i = close + 1 + n
        elif c == "'":
            out.append(w[start:i + 1])
            i += 1
            start = i
        else:
            i += 1
    return out
def split(text, sep):
    out, cur, i = [], '', 0
    while i < len(text):
        c = text[i]
        if c == '?' and i + 1 < len(text):
            cur += text[i:i + 2]
            i += 2
            continue
        if c == sep:
            out.append(cur)
            cur = ''
        else:
            cur += c
        i += 1
    out.append(cur)
    return out
)";
