// Text from outside (wire texts, files, error descriptions) goes through the
// encoders. For any input: a conversion either fails or round-trips exactly,
// and upper-casing and comparison never misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cf/TextEncoding.h"

namespace {

constexpr cf::Encoding kEncodings[] = {
    cf::Encoding::MacRoman, cf::Encoding::ISOLatin1, cf::Encoding::ISOLatin9,
    cf::Encoding::WindowsCP1252, cf::Encoding::UTF8, cf::Encoding::UTF16,
};
constexpr std::size_t kMaxInput = 4096;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    const cf::Encoding from = kEncodings[(data[0] & 0x0F) % std::size(kEncodings)];
    const cf::Encoding to = kEncodings[(data[0] >> 4) % std::size(kEncodings)];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto text = cf::DecodeText(bytes, from);
    if (!text)
        return 0;
    // Decoding is exact: encoding back gives the same bytes.
    const auto again = cf::EncodeText(*text, from);
    Check(again && *again == bytes);

    // A conversion that succeeds can be undone.
    if (const auto converted = cf::ConvertText(bytes, from, to)) {
        const auto back = cf::ConvertText(*converted, to, from);
        Check(back && *back == bytes);
    }

    const std::u16string upper = cf::UpperCase(*text);
    Check(upper.size() <= text->size() * 3);
    Check(cf::UpperCase(upper) == upper);
    Check(cf::CompareUTF16(*text, *text) == 0);
    Check(cf::CompareUTF16(*text, upper) == -cf::CompareUTF16(upper, *text));
    return 0;
}
