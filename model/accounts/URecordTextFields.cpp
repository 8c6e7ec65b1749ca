/*
 * Moves text between ordinary strings and the fixed-width fields of a record image. The plain
 * writer goes through a ShortString cut to the field, the scrambled writer hands text and width
 * straight to its encoder, and both readers decode into a ShortString first.
 */
#include "URecordTextFields.h"

#include <algorithm>
#include <cstring>

#include "UFieldEncodings.h"

namespace recordtext {

namespace {

ShortString AsShortString(std::string_view text, int16_t width) {
    // Only the length byte and the characters are read.
    ShortString field;
    // The smallest bound wins, 255 being the most a length byte can hold: 300 characters for a
    // width of 31 give length 31.
    const std::size_t length = std::min<std::size_t>({text.size(), static_cast<std::size_t>(width), 255});
    field[0] = static_cast<uint8_t>(length);
    // An empty view may carry no address at all.
    if (length > 0)
        std::memcpy(field.data() + 1, text.data(), length);
    return field;
}

std::string FromField(const ShortString& field) {
    return std::string(reinterpret_cast<const char*>(field.data() + 1), field[0]);
}

} // namespace

void PutPlain(uint8_t* record, int32_t offset, int16_t width, std::string_view text) {
    StrToField(AsShortString(text, width), record + offset, width);
}

std::string GetPlain(const uint8_t* record, int32_t offset, int16_t width) {
    ShortString field;
    FieldToStr(record + offset, field, width);
    return FromField(field);
}

void PutScrambled(uint8_t* record, int32_t offset, int16_t width, std::string_view text) {
    StrToScrambledField(text, record + offset, width);
}

std::string GetScrambled(const uint8_t* record, int32_t offset, int16_t width) {
    ShortString field;
    ScrambledFieldToStr(record + offset, field, width);
    return FromField(field);
}

} // namespace recordtext
