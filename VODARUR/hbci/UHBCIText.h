// The kernel's user-visible wording and its character conversions.
//
// No text lives in the kernel's code: messages, field names, segment names
// and error texts come from three string tables shipped with the program,
// "HBCIText", "HBCISegment" and "HBCIError" (see cf/LocalizedStrings.h).
// Keys:
//   "HBCIText"    "group:index" (both as signed 16-bit numbers), or any text key
//   "HBCISegment" "CODE:version" for a segment description, or "CODE" alone
//   "HBCIError"   the kernel error code in decimal
// Texts may hold the placeholders "^0" to "^4", filled by ReplacePlaceholder.
// A lookup never fails: a key that the table lacks, or a value that cannot
// be expressed in the requested encoding, comes back as the key itself, so a
// missing text shows up as e.g. "9002:12" and never as an empty string.
//
// The character tables convert single bytes between the kernel's own text
// (Mac OS Roman), the HBCI wire (ISO 8859-1, German repertoire) and the DTA
// character set of payment files. They are total: every byte has an image.
#pragma once

#include <cstdint>
#include <string>

#include "CStr255_AC.h"
#include "cf/TextEncoding.h"

// Names of the three tables.
inline constexpr const char* kHBCITextTable = "HBCIText";
inline constexpr const char* kHBCISegmentTable = "HBCISegment";
inline constexpr const char* kHBCIErrorTable = "HBCIError";

// Makes the three tables visible to the lookups of cf/LocalizedStrings.h.
// Every lookup below does it on first use; callers that read the tables
// through cf directly call it first. Idempotent and thread-safe.
void RegisterHBCITextTables();

// Text of key "group:index" in "HBCIText" as a short string in `encoding`
// (Mac OS Roman or UTF-8; at most 255 bytes). When the key is missing or its
// text cannot be expressed in `encoding` within 255 bytes, answers the key
// "group:index" itself.
CStr255_AC LoadHBCIText(int16_t group, int16_t index, cf::Encoding encoding);
// LoadHBCIText in Mac OS Roman.
CStr255_AC GetHBCIText(int16_t group, int16_t index);
// LoadHBCIText in UTF-8, for texts that become parts of file paths.
CStr255_AC GetHBCITextUTF8(int16_t group, int16_t index);
// The text of "group:index" as a text object (UTF-16), or the key itself.
std::u16string CopyHBCITextCF(int16_t group, int16_t index);

// Text under an arbitrary key of "HBCIText". The key's bytes are taken as
// UTF-8; the result is Mac OS Roman. Answers the key unchanged when it is
// missing, not valid UTF-8, or its text is not expressible in Mac OS Roman.
CStr255_AC GetHBCITextByKey(const unsigned char* key);
// Text under a key of "HBCISegment"; key and result in Mac OS Roman. Answers
// the key unchanged when it is missing or the text is not expressible.
CStr255_AC GetHBCISegmentText(const unsigned char* key);

// The description of version `version` of segment `segmentCode` (a short
// string, key "CODE:version" of "HBCISegment") as a Mac OS Roman C string in
// `buffer` of `bufferSize` bytes. The buffer is emptied first when its size
// is positive. True only when the table holds the key and the text, with its
// terminator, fits into the buffer; otherwise false and the buffer empty.
bool FindHBCISegmentText(char* buffer, int32_t bufferSize, const unsigned char* segmentCode, int32_t version);

// Text for a kernel error code from "HBCIError". Codes -131072 to -65537
// (upper 16 bits 0xFFFE) share the entry "-131072", whose first "^0" shows
// the lower 16 bits of the code as a signed number. A code without an entry
// answers the code in decimal.
CStr255_AC GetHBCIErrorText(int32_t code);

// Replaces the first occurrence of `placeholder` (a C string such as "^1") in
// the short string `text` with `replacement`, cutting the result after 255
// characters. A text without the placeholder, a null or empty placeholder or
// a null text is left unchanged; a null replacement counts as "".
void ReplacePlaceholder(unsigned char* text, const unsigned char* replacement, const char* placeholder);
// ReplacePlaceholder with `number` as a signed decimal.
void ReplacePlaceholderNumber(unsigned char* text, int32_t number, const char* placeholder);

// Wire byte (ISO 8859-1) to Mac OS Roman. Characters without a sensible
// counterpart and control characters other than LF and CR become a blank.
unsigned char CharFromHBCI(unsigned char c);
// Mac OS Roman to the wire character set `set`. Set 0 is the only set: the
// German HBCI repertoire (ASCII without ` | ~, the umlauts, ß and §; other
// accented letters fold to their base letter, typographic punctuation to
// ASCII, everything else to a blank). Other set numbers use set 0 as well.
unsigned char CharToHBCI(int32_t set, unsigned char c);
// DTA character set to Mac OS Roman: '[' '\' ']' '~' are Ä Ö Ü ß.
unsigned char CharFromDTA(unsigned char c);
// Mac OS Roman to the DTA character set: upper-case letters, digits, blank,
// $ % & * + , - . / and the umlaut codes; everything else becomes a blank.
unsigned char CharToDTA(unsigned char c);
