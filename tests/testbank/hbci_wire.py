"""The HBCI/FinTS wire syntax, as much as a test bank needs of it.

A message is a run of segments, each ended by "'"; a segment is a run of
data elements separated by "+"; a data element is a run of group elements
separated by ":". "?" makes the next byte literal, and "@n@" at the start
of a group element introduces n bytes of binary data that are taken as they
stand. The first element of every segment is its head: code, number,
version and, in answers, the number of the segment it refers to.

Parsed form: a segment is a list of data elements, a data element a list of
group elements, and a group element either `bytes` (the unescaped text) or
`Binary` (the raw bytes of an "@n@" element). Writing the parsed form gives
back the bytes it was read from, as long as the input escaped exactly the
five special bytes (which the syntax demands)."""

SPECIALS = b"?+:'@"


class WireError(ValueError):
    """Input that is not HBCI syntax; `offset` is where reading stopped."""

    def __init__(self, message, offset):
        super().__init__(f"{message} at byte {offset}")
        self.offset = offset


class Binary(bytes):
    """The bytes of a binary element ("@n@" on the wire)."""


def parse_segments(data):
    """Splits `data` (bytes) into parsed segments. Raises WireError for a
    dangling "?", a binary length that is not a number or runs past the end,
    a binary element followed by anything but a separator, and bytes after
    the last "'"."""
    segments, elements, groups = [], [], []
    value = bytearray()
    binary = None
    i, n = 0, len(data)
    while i < n:
        c = data[i]
        if binary is not None and c not in b"+:'":
            raise WireError("binary element not followed by a separator", i)
        if c == 0x3F:  # ?
            if i + 1 >= n:
                raise WireError("escape character at the end", i)
            value.append(data[i + 1])
            i += 2
            continue
        if c == 0x40 and not value and binary is None:  # @ opens a binary element
            close = data.find(b"@", i + 1)
            digits = data[i + 1:close] if close > 0 else b""
            if not digits.isdigit():
                raise WireError("binary length is not a number", i)
            start = close + 1
            end = start + int(digits)
            if end > n:
                raise WireError("binary element runs past the end", i)
            binary = Binary(data[start:end])
            i = end
            continue
        if c in b"+:'":
            groups.append(binary if binary is not None else bytes(value))
            value.clear()
            binary = None
            if c != 0x3A:  # + or ' ends the data element
                elements.append(groups)
                groups = []
            if c == 0x27:
                segments.append(elements)
                elements = []
            i += 1
            continue
        value.append(c)
        i += 1
    if value or groups or elements or binary is not None:
        raise WireError("message does not end with a segment end", n)
    return segments


def escape(value):
    out = bytearray()
    for b in value:
        if b in SPECIALS:
            out.append(0x3F)
        out.append(b)
    return bytes(out)


def write_group(value):
    if isinstance(value, Binary):
        return b"@%d@" % len(value) + bytes(value)
    return escape(value)


def write_segment(segment):
    return b"+".join(b":".join(write_group(g) for g in element) for element in segment) + b"'"


def write_segments(segments):
    return b"".join(write_segment(s) for s in segments)


def code(segment):
    return segment[0][0].decode("latin-1") if segment and segment[0] else ""


def head_field(segment, index):
    """Field `index` of the segment head (0 code, 1 number, 2 version,
    3 reference), or None."""
    head = segment[0]
    return head[index].decode("latin-1") if len(head) > index else None


def set_head_field(segment, index, text):
    head = segment[0]
    while len(head) <= index:
        head.append(b"")
    head[index] = text.encode("latin-1")


def value_at(segment, de, gd=None):
    """Data element `de` (0 is the head, 1 the first element after it),
    group element `gd` (1-based; None: the whole element, groups joined by
    ':' as written). None when the segment is shorter."""
    if de >= len(segment):
        return None
    element = segment[de]
    if gd is None:
        if len(element) == 1:
            v = element[0]
            return v.decode("latin-1") if not isinstance(v, Binary) else bytes(v).decode("latin-1")
        return b":".join(write_group(g) for g in element).decode("latin-1")
    if gd - 1 >= len(element):
        return None
    return bytes(element[gd - 1]).decode("latin-1")


def parse_one(text):
    """One segment from its text (latin-1 str or bytes); a missing final "'"
    is added."""
    data = text.encode("latin-1") if isinstance(text, str) else text
    try:
        segments = parse_segments(data)
    except WireError:
        segments = parse_segments(data + b"'")
    if len(segments) != 1:
        raise WireError("expected exactly one segment", 0)
    return segments[0]
