// Words of import files and the tag numbers they stand for: a 'TAGs'
// resource read into a list sorted by the German collation of its
// upper-cased texts, and the yes/no reading of a field text through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UList.h"

inline constexpr int16_t kTagTextMaxLength = 51;
// The tags that TextToBoolean reads as no and yes.
inline constexpr int16_t kTagFalse = 30;
inline constexpr int16_t kTagTrue = 31;

class TTagText : public TMAObject {
    MA_DECLARE_CLASS(TTagText)
public:
    // The text is cut to 51 characters.
    virtual void InitTagText(int16_t tag, std::string_view text);

    int16_t fTag = 0;
    std::string fText;
};

class TTagtextList : public TSortedList {
    MA_DECLARE_CLASS(TTagtextList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitTagtextList();
    // The tag of the text (cut to 51 and upper-cased); -1 when none.
    virtual int16_t FindTag(std::string_view text);
    // The text of the first item with the tag; empty when there is none.
    virtual void GetTagText(int16_t tag, std::string& text);
    // Adds the entries of 'TAGs' `id`, whose numbers are stored big-endian:
    // a 16-bit count, then per entry a 16-bit tag, a length byte and the
    // text, padded to an even length. A missing resource raises -192; a
    // resource too short for what its count and lengths promise raises -199.
    virtual void ReadTags(int16_t id);
};

// Reads a yes/no field: empty is false; a text whose tag is 30 or 31 is
// false or true; otherwise a 16-bit number 0 or 1. Answers whether the
// text was one of these; `value` is meant only then.
bool TextToBoolean(std::string_view text, bool& value, TTagtextList* tags);

// Entries of a 'TAGs' image as (tag, text), in order; false when the image
// is shorter than its count and lengths promise (the entries before the
// fault are kept).
struct TagEntry {
    int16_t tag = 0;
    std::string text;
};
bool ParseTagResource(const uint8_t* data, int32_t length, std::vector<TagEntry>& entries);

// The text of the first entry of 'TAGs' `id` with the tag; empty when there
// is none. A missing resource raises as ReadTags does; the entries before
// a fault of a short resource are searched.
std::string GetTAGsText(int16_t tag, int16_t id);
