/*
 * Reads HBCI wire bytes at the level of characters, separators, escapes and binary lengths, once
 * for seekable streams and once for byte spans. The stream functions move the stream's position
 * and throw when data runs out, while the span side reports a missing or malformed binary block as
 * not found. The Tokenizer keeps only its span and a position; each call of Next() moves that
 * position past one element and its separator.
 */
#include "HBCIWireTokenizer.h"

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "CStream_AC.h"
#include "UHBCIText.h"

namespace HBCIWire {

namespace {

unsigned char ReadConverted(CRandomAccessStream_AC& stream)
{
    return ::CharFromHBCI(static_cast<unsigned char>(stream.ReadChar()));
}

bool IsDigitWireTokenizer(unsigned char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

uint64_t DecimalLength(std::string_view text)
{
    uint64_t value = 0;
    for (char ch : text) {
        if (!IsDigitWireTokenizer(static_cast<unsigned char>(ch)))
            break;
        const auto digit = static_cast<uint64_t>(ch - '0');
        // Tested before multiplying, so the next line cannot wrap. For 18446744073709551616 the
        // value is 1844674407370955161 when the digit 6 arrives; (UINT64_MAX - 6) / 10 is
        // 1844674407370955160, so the result saturates.
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

TextChar ReadTextChar(CRandomAccessStream_AC& stream)
{
    TextChar read;
    read.raw = static_cast<unsigned char>(stream.ReadChar());
    read.c = ::CharFromHBCI(read.raw);
    if (HBCISyntax::IsSeparator(read.c)) {
        read.separator = true;
    } else if (read.c == HBCISyntax::kEscape) {
        read.raw = static_cast<unsigned char>(stream.ReadChar());
        read.c = ::CharFromHBCI(read.raw);
    }
    return read;
}

LengthField ReadLengthField(CRandomAccessStream_AC& stream, bool digitsOnly)
{
    LengthField field;
    field.end = LengthField::End::kUnclosed;
    while (field.text.size() < kMaxLengthCharacters) {
        field.last = ReadConverted(stream);
        if (field.last == HBCISyntax::kBinaryMark) {
            field.end = LengthField::End::kClosed;
            break;
        }
        if (digitsOnly && !IsDigitWireTokenizer(field.last)) {
            field.end = LengthField::End::kStray;
            break;
        }
        field.text.push_back(static_cast<char>(field.last));
    }
    return field;
}

void SkipRestOfLengthField(CRandomAccessStream_AC& stream, unsigned char stray)
{
    unsigned char c = stray;
    for (std::size_t i = 0; i < kMaxLengthCharacters; ++i) {
        if (HBCISyntax::IsSeparator(c)) {
            // The separator has been consumed, even when it is the stray itself, so one step back
            // leaves it for the next reader.
            stream.SetPosition(stream.GetPosition() - 1);
            return;
        }
        if (c == HBCISyntax::kBinaryMark)
            return;
        // Drops the escaped character, so that an escaped separator or at sign does not end the
        // field.
        if (c == HBCISyntax::kEscape)
            ReadConverted(stream);
        c = ReadConverted(stream);
    }
}

void RequireBinaryData(CRandomAccessStream_AC& stream, uint64_t length)
{
    const int32_t position = stream.GetPosition();
    const int32_t size = stream.GetSize();
    // A position at or past the end counts as nothing left; a negative difference would turn into
    // a huge unsigned number.
    const uint64_t remaining = size > position ? static_cast<uint64_t>(size - position) : 0;
    if (!LengthFits(length, remaining)) {
        stream.SetPosition(size);
        ThrowACError(ACErr::kEndOfData);
    }
}

void SkipBinaryData(CRandomAccessStream_AC& stream, uint64_t length)
{
    RequireBinaryData(stream, length);
    stream.SetPosition(static_cast<int32_t>(stream.GetPosition() + static_cast<int64_t>(length)));
}

BinarySpan FindBinaryData(std::span<const unsigned char> bytes, std::size_t at)
{
    BinarySpan binary;
    if (at >= bytes.size() || bytes[at] != HBCISyntax::kBinaryMark)
        return binary;
    std::size_t i = at + 1;
    const std::size_t digitsStart = i;
    while (i < bytes.size() && IsDigitWireTokenizer(bytes[i]) && i - digitsStart < kMaxLengthCharacters - 1)
        ++i;
    if (i == digitsStart || i >= bytes.size() || bytes[i] != HBCISyntax::kBinaryMark)
        return binary;
    const uint64_t length = DecimalLength(
        std::string_view(reinterpret_cast<const char*>(bytes.data() + digitsStart), i - digitsStart));
    ++i;
    if (!LengthFits(length, bytes.size() - i))
        return binary;
    binary.found = true;
    binary.dataStart = i;
    binary.length = static_cast<std::size_t>(length);
    return binary;
}

Tokenizer::Tokenizer(std::span<const unsigned char> bytes, std::size_t position)
    : fBytes(bytes), fPosition(position)
{
}

Tokenizer::Element Tokenizer::Next()
{
    Element element;
    element.begin = fPosition;
    std::size_t i = fPosition;
    element.binary = FindBinaryData(fBytes, i);
    // Jumps over the raw data, whose bytes may look like separators. In "@3@a+b'" the data runs
    // from 3 up to 6, so the element ends at the ' and not at the +.
    if (element.binary.found)
        i = element.binary.End();
    while (i < fBytes.size()) {
        const unsigned char c = fBytes[i];
        if (HBCISyntax::IsSeparator(c)) {
            element.end = i;
            element.separator = c;
            fPosition = i + 1;
            return element;
        }
        // An escape as the last byte takes i one past the size, which is why the end below is
        // taken from the span and not from i.
        i += c == HBCISyntax::kEscape ? 2 : 1;
    }
    element.end = fBytes.size();
    fPosition = fBytes.size();
    return element;
}

} // namespace HBCIWire
