// The lexical layer of the HBCI wire, shared by everything that reads wire
// bytes: the element readers, the skipping of bad elements and unknown
// segments, the masking of PINs and TANs for the protocol log and the log
// of encrypted bodies. It knows the three separators (' + :), the escape
// '?' (the next character is data, whatever it is) and binary data
// ("@n@" followed by exactly n raw bytes). Binary lengths have one set of
// limits for all of them:
//   - at most kMaxLengthCharacters characters after the opening at sign,
//     the closing one included (so at most 254 digits);
//   - the value saturates instead of wrapping, so a length too large for
//     any integer type stays too large;
//   - a length beyond the bytes that remain is the end of the data: 301 for
//     stream readers, "no binary data here" for byte-span scanners.
//
// Stream readers see characters converted with CharFromHBCI (the syntax
// characters are ASCII and stay what they are); span scanners see the raw
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CRandomAccessStream_AC;

namespace HBCIWire {

// Most characters of a binary length after its opening at sign, the closing
// at sign included.
inline constexpr std::size_t kMaxLengthCharacters = 255;

// Value of the decimal digits at the start of `text`, up to the first other
// character (none give 0). Saturates at UINT64_MAX.
uint64_t DecimalLength(std::string_view text);

// Whether `length` bytes of binary data fit in `remaining` bytes.
constexpr bool LengthFits(uint64_t length, uint64_t remaining)
{
    return length <= remaining;
}

// ---- Streams -------------------------------------------------------------

// One character of a text element as the generic element reader sees it:
// `raw` is the byte on the wire (for an escape: the escaped byte), `c` that
// byte converted with CharFromHBCI. `separator` is true for an unescaped
// ' + or :. Fails with 301 at the end of the stream.
struct TextChar {
    unsigned char raw = 0;
    unsigned char c = 0;
    bool separator = false;
};
TextChar ReadTextChar(CRandomAccessStream_AC& stream);

// The characters of a binary length after its opening at sign.
struct LengthField {
    enum class End {
        kClosed,   // the closing at sign was read
        kStray,    // a character other than a digit was read (digitsOnly)
        kUnclosed, // kMaxLengthCharacters characters without an at sign
    };
    End end = End::kClosed;
    std::string text;       // the characters before the end
    unsigned char last = 0; // the at sign, the stray character or the last one read
};

// Reads a length field: characters up to the closing at sign, at most
// kMaxLengthCharacters of them with the at sign. With `digitsOnly` the first character that
// is not a digit ends the field (it stays consumed); otherwise every
// character but the at sign is collected. Fails with 301 at the end of the
// stream.
LengthField ReadLengthField(CRandomAccessStream_AC& stream, bool digitsOnly);

// After a stray character in a length field: passes over the rest of the
// field as plain text, escapes honoured, up to and with the closing at sign
// (at most kMaxLengthCharacters characters from `stray` on), so that the
// closing at sign is not taken for the start of another binary block. A
// separator ends the field early and is put back.
void SkipRestOfLengthField(CRandomAccessStream_AC& stream, unsigned char stray);

// Fails with 301, the stream put at its end, unless `length` bytes remain
// after the stream's position.
void RequireBinaryData(CRandomAccessStream_AC& stream, uint64_t length);

// Moves the stream over `length` bytes of binary data; RequireBinaryData
// first.
void SkipBinaryData(CRandomAccessStream_AC& stream, uint64_t length);

// ---- Byte spans ----------------------------------------------------------

// Binary data announced at `at`: "@digits@" and the data. Well-formed when
// the length has at least one digit, is closed by an at sign within
// kMaxLengthCharacters characters and fits before the span's end.
struct BinarySpan {
    bool found = false;
    std::size_t dataStart = 0;
    std::size_t length = 0;
    std::size_t End() const { return dataStart + length; }
};
BinarySpan FindBinaryData(std::span<const unsigned char> bytes, std::size_t at);

// Splits raw wire bytes into elements: each element runs up to the next
// unescaped separator outside binary data. An at sign at the start of an
// element announces binary data when it is well-formed (FindBinaryData);
// otherwise, and anywhere else, it is an ordinary byte. An escape at the very
// end covers what is left. Never fails: bytes that are not well-formed HBCI
// come out as element bytes.
class Tokenizer {
public:
    struct Element {
        std::size_t begin = 0;
        std::size_t end = 0;         // one past the element's last byte
        unsigned char separator = 0; // the separator after it; 0 at the end of the bytes
        BinarySpan binary;           // the element's binary data, when it starts with some
    };

    explicit Tokenizer(std::span<const unsigned char> bytes, std::size_t position = 0);

    bool AtEnd() const { return fPosition >= fBytes.size(); }
    // The next element and its separator; call only while !AtEnd().
    Element Next();

private:
    std::span<const unsigned char> fBytes;
    std::size_t fPosition;
};

} // namespace HBCIWire
