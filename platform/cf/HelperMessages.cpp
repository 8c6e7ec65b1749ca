/*
 * Turns messages into length-prefixed frames and cuts a byte stream back into messages. Encoding
 * builds the body first, since its length goes in front. The reader gathers bytes in one buffer,
 * waits until a frame is whole, and decodes it through a cursor that checks each read against the
 * end of the body. The first malformed frame marks the reader broken for good, because the start
 * of the next frame can no longer be trusted.
 */
#include "cf/HelperMessages.h"

#include <bit>
#include <cstring>

namespace cf {
namespace {

// Written as the first byte of each body; the decoder refuses any other value.
constexpr uint8_t kFrameFormat = 1;

// Highest byte first: 258 in two bytes is 01 02. Bits above the given width are dropped, so
// callers check the range beforehand.
void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool PutShortText(std::string& out, const std::string& text) {
    // The length field has two bytes; a longer text is refused before anything is written.
    if (text.size() > 0xFFFF)
        return false;
    PutBigEndian(out, text.size(), 2);
    out += text;
    return true;
}

// Reads big-endian fields from a body; every read checks what is left.
class BodyCursor {
public:
    explicit BodyCursor(std::string_view body) : fBody(body) {}
    bool Unsigned(int bytes, uint64_t& value) {
        // fAt never passes the end, so the subtraction cannot wrap, whereas fAt plus a large count
        // could.
        if (fBody.size() - fAt < static_cast<size_t>(bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | static_cast<uint8_t>(fBody[fAt++]);
        return true;
    }
    bool Bytes(size_t count, std::string& out) {
        // Checked before copying, so a false length in the input causes no allocation.
        if (fBody.size() - fAt < count)
            return false;
        out.assign(fBody.substr(fAt, count));
        fAt += count;
        return true;
    }
    bool ShortText(std::string& out) {
        uint64_t length = 0;
        return Unsigned(2, length) && Bytes(static_cast<size_t>(length), out);
    }
    bool AtEnd() const { return fAt == fBody.size(); }

private:
    // Only a view: the bytes must outlive the cursor.
    std::string_view fBody;
    size_t fAt = 0;
};

bool DecodeBody(std::string_view body, HelperMessage& message) {
    BodyCursor cursor(body);
    uint64_t format = 0, count = 0;
    if (!cursor.Unsigned(1, format) || format != kFrameFormat)
        return false;
    // Filled aside and moved out at the very end, so the caller's message stays untouched when
    // decoding fails.
    HelperMessage read;
    if (!cursor.ShortText(read.name) || !cursor.ShortText(read.kind) || !cursor.Unsigned(2, count))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string key;
        uint64_t type = 0;
        if (!cursor.ShortText(key) || !cursor.Unsigned(1, type))
            return false;
        HelperValue value;
        if (type == static_cast<uint8_t>(HelperValue::Type::Number)) {
            uint64_t bits = 0;
            if (!cursor.Unsigned(8, bits))
                return false;
            // The bit pattern is carried over unchanged: 1.0 travels as 3F F0 and six zero bytes.
            value = HelperValue::Number(std::bit_cast<double>(bits));
        } else if (type == static_cast<uint8_t>(HelperValue::Type::Text) ||
                   type == static_cast<uint8_t>(HelperValue::Type::Data)) {
            uint64_t length = 0;
            std::string bytes;
            if (!cursor.Unsigned(4, length) || !cursor.Bytes(static_cast<size_t>(length), bytes))
                return false;
            value.type = static_cast<HelperValue::Type>(type);
            value.bytes = std::move(bytes);
        } else {
            // Without a known type the length of the value is unknown, so the entry cannot be
            // skipped.
            return false;
        }
        // A key given twice is a peer that does not know what it sends.
        if (!read.info.emplace(std::move(key), std::move(value)).second)
            return false;
    }
    // Bytes left after the last entry mean that the counts and the content disagree.
    if (!cursor.AtEnd())
        return false;
    message = std::move(read);
    return true;
}

} // namespace

// An empty result is unmistakable: even a message without name, kind and entries takes 4 + 7
// bytes.
std::string EncodeHelperMessage(const HelperMessage& message) {
    std::string body;
    body.push_back(static_cast<char>(kFrameFormat));
    if (!PutShortText(body, message.name) || !PutShortText(body, message.kind) || message.info.size() > 0xFFFF)
        return {};
    PutBigEndian(body, message.info.size(), 2);
    for (const auto& [key, value] : message.info) {
        if (!PutShortText(body, key))
            return {};
        body.push_back(static_cast<char>(value.type));
        if (value.type == HelperValue::Type::Number) {
            PutBigEndian(body, std::bit_cast<uint64_t>(value.number), 8);
        } else {
            // Tested per value, before the size is written in four bytes and the bytes are copied;
            // the sum is tested below.
            if (value.bytes.size() > kMaxHelperFrame)
                return {};
            PutBigEndian(body, value.bytes.size(), 4);
            body += value.bytes;
        }
    }
    if (body.size() > kMaxHelperFrame)
        return {};
    std::string frame;
    PutBigEndian(frame, body.size(), 4);
    return frame + body;
}

void HelperMessageReader::Append(std::span<const uint8_t> bytes) {
    // A broken reader drops further input, so its buffer no longer grows.
    if (fBroken)
        return;
    // What was taken already goes before the buffer grows again.
    if (fStart > 0) {
        fBuffer.erase(0, fStart);
        fStart = 0;
    }
    fBuffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool HelperMessageReader::Deliver(std::span<const uint8_t> bytes,
                                  const std::function<bool(const HelperMessage&)>& take) {
    Append(bytes);
    for (;;) {
        HelperMessage message;
        const Result result = Next(message);
        if (result == Result::NeedMore)
            return true;
        if (result == Result::Malformed)
            return false;
        // Stopping is no error: frames not yet taken stay in the buffer for the next call.
        if (!take(message))
            return true;
    }
}

HelperMessageReader::Result HelperMessageReader::Next(HelperMessage& message) {
    if (fBroken)
        return Result::Malformed;
    const size_t available = fBuffer.size() - fStart;
    if (available < 4)
        return Result::NeedMore;
    uint32_t length = 0;
    for (size_t i = 0; i < 4; ++i)
        length = (length << 8) | static_cast<uint8_t>(fBuffer[fStart + i]);
    // Refused as soon as the length is known, without waiting for a body of that size.
    if (length > kMaxHelperFrame) {
        fBroken = true;
        return Result::Malformed;
    }
    // fStart stays put, so the next call reads the same length again.
    if (available - 4 < length)
        return Result::NeedMore;
    const std::string_view body(fBuffer.data() + fStart + 4, length);
    if (!DecodeBody(body, message)) {
        fBroken = true;
        return Result::Malformed;
    }
    // Only the position moves, by 11 for a 7-byte body; Append later erases the bytes.
    fStart += 4 + length;
    return Result::Message;
}

} // namespace cf
