// Text fields of record images as the account and category records use
// them: a plain field of n characters (n + 1 bytes, zero-padded) and a
// scrambled one (the database's field keys), read and written from
// ordinary strings cut to the field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recordtext {

void PutPlain(uint8_t* record, int32_t offset, int16_t width, std::string_view text);
std::string GetPlain(const uint8_t* record, int32_t offset, int16_t width);
void PutScrambled(uint8_t* record, int32_t offset, int16_t width, std::string_view text);
std::string GetScrambled(const uint8_t* record, int32_t offset, int16_t width);

} // namespace recordtext
