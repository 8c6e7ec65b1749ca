// Messages between the program and a helper program it started, on the
// private socket pair between the two: a notification name, a message kind
// and a dictionary of texts, numbers and byte blocks.
//
// Frame: the body's length (4 bytes, big-endian, at most kMaxHelperFrame),
// then the body: format 1 (1 byte); name and kind, each a 2-byte length and
// UTF-8 bytes; the number of entries (2 bytes); per entry the key (2-byte
// length, UTF-8), a type byte ('s' text, 'd' bytes, 'n' number) and the
// value: text and bytes as a 4-byte length and the bytes, a number as the 8
// bytes of an IEEE double, big-endian. Every length is big-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace cf {

// Large enough for a screen-sized PNG picture, small enough that a broken
// peer cannot make the reader hold much.
inline constexpr uint32_t kMaxHelperFrame = 32u * 1024 * 1024;

struct HelperValue {
    enum class Type : uint8_t { Text = 's', Data = 'd', Number = 'n' };
    Type type = Type::Text;
    std::string bytes; // text (UTF-8) or data
    double number = 0;

    static HelperValue Text(std::string text) { return {Type::Text, std::move(text), 0}; }
    static HelperValue Data(std::string data) { return {Type::Data, std::move(data), 0}; }
    static HelperValue Number(double value) { return {Type::Number, std::string(), value}; }
};

struct HelperMessage {
    std::string name;
    std::string kind;
    std::map<std::string, HelperValue> info;
};

// The frame of a message; empty when a part is too long for the frame.
std::string EncodeHelperMessage(const HelperMessage& message);

// Collects the bytes read from the channel and cuts them into messages.
class HelperMessageReader {
public:
    enum class Result { NeedMore, Message, Malformed };

    void Append(std::span<const uint8_t> bytes);
    // The next whole message. Malformed input stays malformed: the channel
    // is of no further use then.
    Result Next(HelperMessage& message);
    // Appends the bytes and hands each whole message to `take`, which
    // answers false to stop; false once the input is malformed.
    bool Deliver(std::span<const uint8_t> bytes, const std::function<bool(const HelperMessage&)>& take);

private:
    std::string fBuffer;
    size_t fStart = 0;
    bool fBroken = false;
};

} // namespace cf
