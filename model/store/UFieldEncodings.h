// Text fields of record images. A plain field of width w holds the text's
// characters zero-padded to w bytes (no terminator when full). A scrambled
// field takes w + 1 bytes: the text's length byte and its characters each
// combined (XOR) with the current database's field key table at their own
// position, the bytes after the text filled from the database's padding
// pool, so that neither the text nor its length shows in the file. The
// last byte is written only by a text that fills the field.
//
// Texts are short strings: a length byte, then up to 255 characters.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using ShortString = std::array<uint8_t, 256>;

void FieldToStr(const uint8_t* field, ShortString& text, int16_t width);
void StrToField(const ShortString& text, uint8_t* field, int16_t width);
void ScrambledFieldToStr(const uint8_t* field, ShortString& text, int16_t width);
void StrToScrambledField(const ShortString& text, uint8_t* field, int16_t width);
// The same for a text of any length: its length byte is the length cut at
// the width and at 255.
void StrToScrambledField(std::string_view text, uint8_t* field, int16_t width);
// Copies count bytes from the padding pool and moves its read position on.
void FillScrambledPadding(uint8_t* destination, int16_t count);
