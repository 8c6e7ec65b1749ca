/*
 * Reads and writes the lexical pieces of XML (characters, references, names, text, comments,
 * CDATA, processing instructions) on a stream whose position can be set. Readers look ahead by
 * reading bytes and setting the position back, and ReadXMLUntil leaves the character it stops at
 * unread for the next reader. The end of the data arrives as an exception from the stream:
 * ReadOrRewind turns it into false, ReadXMLText and SkipXMLMisc take it as their end, and the
 * other loops let it through to the caller. Text is appended to the output strings, not assigned.
 */
#include "XMLCharReader.h"

#include <algorithm>
#include <cstdint>

namespace {

unsigned char ReadByteXMLCharReader(CRandomAccessStream_AC& stream)
{
    return static_cast<unsigned char>(stream.ReadChar());
}

// Appends the UTF-8 form of a code point; false for a surrogate or a value
// beyond U+10FFFF, which are no characters.
bool AppendUTF8(std::string& out, uint32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return false;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC shows the split into 4, 6 and 6 bits: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, so
        // the bytes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
}

// The leading digits of a character reference; saturates beyond U+10FFFF so
// that a long number stays "no character".
uint32_t ParseReferenceNumber(std::string_view digits, int base)
{
    uint64_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Clamped after every digit, so the product cannot overflow however many digits follow.
        // 0x110000 is the first value that AppendUTF8 refuses.
        if (value > 0x110000)
            value = 0x110000;
    }
    return static_cast<uint32_t>(value);
}

// Runs `read`; on any failure the position goes back to where it was and the
// answer is false.
template <class Read>
bool ReadOrRewind(CRandomAccessStream_AC& stream, Read read)
{
    // The callers collect into strings of their own and append them to the caller's text only
    // after success, so a failed attempt changes neither position nor text.
    const int32_t start = stream.GetPosition();
    try {
        if (read())
            return true;
    } catch (...) {
    }
    stream.SetPosition(start);
    return false;
}

void AppendTo(std::string* text, const std::string& part)
{
    if (text != nullptr)
        *text += part;
}

} // namespace

bool IsXMLWhiteSpace(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

void EscapeXMLChar(unsigned char c, CRandomAccessStream_AC& stream)
{
    switch (c) {
    case '"':
        stream.WriteCString("&quot;");
        return;
    case '&':
        stream.WriteCString("&amp;");
        return;
    case '\'':
        stream.WriteCString("&apos;");
        return;
    case '<':
        stream.WriteCString("&lt;");
        return;
    case '>':
        stream.WriteCString("&gt;");
        return;
    default:
        break;
    }
    // Control characters other than tab, line feed and carriage return are not allowed in XML 1.0,
    // not even as references, so they are dropped.
    if (c < 0x20 && !IsXMLWhiteSpace(c))
        return;
    stream.WriteChar(static_cast<char>(c));
}

namespace {

// The bytes EscapeXMLChar writes other than as they are.
bool NeedsXMLEscape(unsigned char c)
{
    // Must name the same bytes as EscapeXMLChar: one missing here would go out unescaped as part
    // of a run.
    switch (c) {
    case '"':
    case '&':
    case '\'':
    case '<':
    case '>':
        return true;
    default:
        return c < 0x20 && !IsXMLWhiteSpace(c);
    }
}

} // namespace

// Runs of bytes that stay as they are go to the stream in one write: a byte
// at a time, the stream calls were most of the time of writing a document.
void WriteEscapedXML(std::string_view bytes, CRandomAccessStream_AC& stream)
{
    // Start of the bytes not yet written. For "a<bc" the loop writes "a", then "&lt;", and sets
    // this to 2; the write after the loop adds "bc".
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!NeedsXMLEscape(c))
            continue;
        // False when two special bytes stand side by side or one comes first; there is no run to
        // write then.
        if (i > runStart)
            stream.Write(bytes.data() + runStart, static_cast<int32_t>(i - runStart));
        EscapeXMLChar(c, stream);
        runStart = i + 1;
    }
    if (bytes.size() > runStart)
        stream.Write(bytes.data() + runStart, static_cast<int32_t>(bytes.size() - runStart));
}

std::string UnescapeXMLEntity(std::string_view name)
{
    if (name.empty())
        return "&;";
    if (name == "lt")
        return "<";
    if (name == "gt")
        return ">";
    if (name == "quot")
        return "\"";
    if (name == "apos")
        return "'";
    if (name == "amp")
        return "&";
    if (name[0] == '#') {
        // "#x41" is read from index 2 in base 16 and "#65" from index 1 in base 10; both give "A".
        const bool hex = name.size() > 1 && name[1] == 'x';
        const uint32_t cp = ParseReferenceNumber(name.substr(hex ? 2 : 1), hex ? 16 : 10);
        std::string out;
        // Also the result when no digit follows the '#': the reference vanishes from the text.
        if (cp == 0)
            return out;
        if (!AppendUTF8(out, cp))
            return " ";
        return out;
    }
    // An unknown entity stays in the text as it was written, "&nbsp;" for example.
    std::string out = "&";
    out += name;
    out += ';';
    return out;
}

unsigned char ReadXMLUTF8Char(CRandomAccessStream_AC& stream, std::string* text)
{
    const unsigned char lead = ReadByteXMLCharReader(stream);
    // ASCII and stray continuation bytes are returned without being appended; that is left to the
    // caller. From 0xC0 on, the bytes are appended here and 0 is returned, so a caller must not
    // append again.
    if (lead < 0xC0)
        return lead;
    int continuation = -1;
    // Counts the leading one bits, less one for the lead byte itself: 0xC3 (11000011) gives 1 and
    // 0xE2 (11100010) gives 2.
    for (unsigned char bits = lead; bits & 0x80; bits = static_cast<unsigned char>(bits << 1))
        ++continuation;
    if (text != nullptr)
        *text += static_cast<char>(lead);
    // Only continuation bytes (10xxxxxx) belong to the character, at most
    // three: a broken sequence must not swallow the '<' of the markup after it.
    for (int i = 0; i < std::min(continuation, 3); ++i) {
        const unsigned char next = ReadByteXMLCharReader(stream);
        if ((next & 0xC0) != 0x80) {
            // The byte is no part of this character and must be read again as the start of the
            // next.
            StepBack(stream);
            break;
        }
        if (text != nullptr)
            *text += static_cast<char>(next);
    }
    return 0;
}

void StepBack(CRandomAccessStream_AC& stream)
{
    // Moves back exactly one byte, so it fits only after a single-byte read. Callers of
    // ReadXMLUTF8Char use it only for a nonzero result, which is such a read.
    stream.SetPosition(stream.GetPosition() - 1);
}

void ReadXMLUntil(CRandomAccessStream_AC& stream, std::string* text, char stop, XMLReadOptions options)
{
    const bool stopAtWhiteSpace = options.whiteSpace == XMLWhiteSpace::kStops;
    const bool decodeEntities = options.decodeEntities;
    for (;;) {
        const unsigned char c = ReadXMLUTF8Char(stream, text);
        // A character of several bytes, already appended to the text. A zero byte gives the same
        // answer and is dropped.
        if (c == 0)
            continue;
        if (c == static_cast<unsigned char>(stop) || (stopAtWhiteSpace && IsXMLWhiteSpace(c))) {
            // The stop character stays in the stream, so callers can read it themselves, as
            // ReadXMLQuotedValue does with its closing quote.
            StepBack(stream);
            return;
        }
        if (decodeEntities && c == '&') {
            std::string name;
            for (;;) {
                const unsigned char n = ReadXMLUTF8Char(stream, &name);
                if (n == ';') {
                    AppendTo(text, UnescapeXMLEntity(name));
                    break;
                }
                // White space before a ';' means the '&' began no reference. For "AT&T Inc" the
                // text gets "&T", and the blank goes back to the outer loop, which may have to
                // stop at it.
                if (IsXMLWhiteSpace(n)) {
                    AppendTo(text, "&" + name);
                    StepBack(stream);
                    break;
                }
                // Zero means that ReadXMLUTF8Char has already put the character into name.
                if (n != 0)
                    name += static_cast<char>(n);
            }
            continue;
        }
        if (text != nullptr)
            *text += static_cast<char>(c);
    }
}

void ReadXMLUntilString(CRandomAccessStream_AC& stream, std::string* text, std::string_view terminator,
                        XMLWhiteSpace whiteSpace)
{
    // terminator[0] below needs at least one character.
    if (terminator.empty())
        return;
    for (;;) {
        ReadXMLUntil(stream, text, terminator[0], {.whiteSpace = whiteSpace});
        const unsigned char first = ReadByteXMLCharReader(stream);
        const int32_t afterFirst = stream.GetPosition();
        if (first == static_cast<unsigned char>(terminator[0]) && ReadXMLBytesEqual(stream, terminator.substr(1)))
            return;
        if (text != nullptr)
            *text += static_cast<char>(first);
        // Resumes right after the first byte, not after the failed comparison, since the
        // terminator may overlap it. In "a--->" with "-->", the first '-' fails and becomes text,
        // and the second begins the match; the text is "a-".
        stream.SetPosition(afterFirst);
    }
}

bool ReadXMLBytesEqual(CRandomAccessStream_AC& stream, std::string_view expected)
{
    for (const char c : expected) {
        // The differing byte has been consumed too. Callers put the position back themselves,
        // through ReadOrRewind or as ReadXMLUntilString does.
        if (ReadByteXMLCharReader(stream) != static_cast<unsigned char>(c))
            return false;
    }
    return true;
}

bool SkipXMLProcessingInstruction(CRandomAccessStream_AC& stream, std::string* target, std::string* body)
{
    std::string readTarget;
    std::string readBody;
    const bool skipped = ReadOrRewind(stream, [&] {
        if (!ReadXMLBytesEqual(stream, "<?"))
            return false;
        // The target ends at white space or '?', which stays unread. For <?xml version="1.0"?> it
        // is "xml", and the body keeps its leading blank.
        ReadXMLUntil(stream, &readTarget, '?', {.whiteSpace = XMLWhiteSpace::kStops});
        ReadXMLUntilString(stream, &readBody, "?>", XMLWhiteSpace::kIsText);
        return true;
    });
    if (skipped) {
        AppendTo(target, readTarget);
        AppendTo(body, readBody);
    }
    return skipped;
}

namespace {

// opener ... terminator at the position, the part between appended to text.
bool ReadDelimited(CRandomAccessStream_AC& stream, std::string* text, std::string_view opener,
                   std::string_view terminator)
{
    std::string content;
    const bool read = ReadOrRewind(stream, [&] {
        if (!ReadXMLBytesEqual(stream, opener))
            return false;
        // The content is taken as it stands: references inside a comment or CDATA section are not
        // decoded.
        ReadXMLUntilString(stream, &content, terminator, XMLWhiteSpace::kIsText);
        return true;
    });
    if (read)
        AppendTo(text, content);
    return read;
}

} // namespace

bool SkipXMLComment(CRandomAccessStream_AC& stream, std::string* text)
{
    return ReadDelimited(stream, text, "<!--", "-->");
}

bool ReadXMLCDATA(CRandomAccessStream_AC& stream, std::string* text)
{
    return ReadDelimited(stream, text, "<![CDATA[", "]]>");
}

bool ReadXMLQuotedValue(CRandomAccessStream_AC& stream, std::string* text)
{
    std::string value;
    const bool read = ReadOrRewind(stream, [&] {
        const unsigned char quote = ReadByteXMLCharReader(stream);
        if (quote != '"' && quote != '\'')
            return false;
        // Only the quote that opened the value ends it, so "it's" may hold an apostrophe. A quote
        // decoded from "&quot;" comes from the reference and does not end the value.
        ReadXMLUntil(stream, &value, static_cast<char>(quote), {.decodeEntities = true});
        // Consumes the closing quote, at which ReadXMLUntil stopped.
        return ReadByteXMLCharReader(stream) == quote;
    });
    if (read)
        AppendTo(text, value);
    return read;
}

void ReadXMLText(CRandomAccessStream_AC& stream, std::string* text)
{
    try {
        for (;;) {
            // Appends straight to the caller's text, so what was read before the end of the data
            // is kept.
            ReadXMLUntil(stream, text, '<', {.decodeEntities = true});
            // Each attempt that fails goes back to the '<', so the next one starts there, and on
            // return the stream stands before the tag. "a<!-- x -->b" reads as "ab", since
            // comments add nothing, while CDATA adds its content.
            if (!SkipXMLComment(stream, nullptr) && !SkipXMLProcessingInstruction(stream, nullptr, nullptr) &&
                !ReadXMLCDATA(stream, text))
                return;
        }
    } catch (...) {
        // The end of the data ends the text.
    }
}

void SkipXMLMisc(CXMLBaseType* /*element*/, CRandomAccessStream_AC& stream)
{
    try {
        for (;;) {
            std::string data;
            ReadXMLUntil(stream, &data, '<', {});
            // Anything but white space before the '<' ends the skipping, with the stream left at
            // that '<'.
            for (const char c : data) {
                if (!IsXMLWhiteSpace(static_cast<unsigned char>(c)))
                    return;
            }
            // Other markup, such as the root element's tag, is left unread for the caller.
            if (!SkipXMLComment(stream, nullptr) && !SkipXMLProcessingInstruction(stream, nullptr, nullptr))
                return;
        }
    } catch (...) {
        // The end of the data ends the prolog's misc.
    }
}

std::string ReadXMLName(CRandomAccessStream_AC& stream)
{
    // The colon is missing on purpose of use: a name keeps its prefix, and GetXMLLocalName removes
    // it where needed.
    static constexpr std::string_view kDelimiters = "/<>&= \t\n\r\"'[]!?();";
    std::string name;
    for (;;) {
        const unsigned char c = ReadXMLUTF8Char(stream, &name);
        if (c == 0)
            continue;
        if (kDelimiters.find(static_cast<char>(c)) != std::string_view::npos) {
            // The delimiter stays unread. If it comes first, the name is empty; if the data ends
            // before one, the stream's exception reaches the caller.
            StepBack(stream);
            return name;
        }
        name += static_cast<char>(c);
    }
}

std::string GetXMLLocalName(std::string_view name)
{
    // Cuts at the last colon: "ns:Doc" gives "Doc", and "ns:" gives an empty name.
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos)
        return std::string(name);
    return std::string(name.substr(colon + 1));
}

void SkipXMLWhiteSpace(CRandomAccessStream_AC& stream)
{
    while (IsXMLWhiteSpace(ReadByteXMLCharReader(stream))) {
    }
    // Puts back the first byte that is not white space. Reading single bytes keeps this right even
    // when that byte begins a longer character.
    StepBack(stream);
}
