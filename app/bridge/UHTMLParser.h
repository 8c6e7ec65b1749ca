// Bank messages with formatting tags into a text view: the two-step TAN
// challenge marked as structured carries a handful of HTML-like tags, which
// become line breaks, indentation, list markers and the faces bold, italic
// and underline. Exactly fourteen tags are known, written in lower case
// without blanks or attributes; anything else, character references
// included, reaches the view as it stands.
#pragma once

#include <cstdint>
#include <string_view>

#include "UObject.h"

class TTEView;

// Tag ids: the opening tags 0 to 7, then the closing tags 8 to 13.
inline constexpr int16_t kHTMLTagNone = -1;
inline constexpr int16_t kHTMLTagBr = 0;
inline constexpr int16_t kHTMLTagP = 1;
inline constexpr int16_t kHTMLTagB = 2;
inline constexpr int16_t kHTMLTagI = 3;
inline constexpr int16_t kHTMLTagU = 4;
inline constexpr int16_t kHTMLTagUl = 5;
inline constexpr int16_t kHTMLTagOl = 6;
inline constexpr int16_t kHTMLTagLi = 7;
inline constexpr int16_t kHTMLTagCount = 14;
// How deeply elements nest at most. A message is outside input: without a
// bound, a long run of opening tags would take one stack frame each. An
// opening tag below this depth is copied as text.
inline constexpr int32_t kHTMLMaxDepth = 100;

class THTMLParser : public TMAObject {
    MA_DECLARE_CLASS(THTMLParser)
public:
    // The handle stays the caller's and must stay locked while the parser
    // runs; the view receives the text at the end of what it holds.
    virtual void InitHTMLParser(char** text, TTEView* view); // a memory handle
    virtual void Convert();
    // Converts from `position` until the element ended by the closing tag
    // of `endTag` ends (kHTMLTagNone: until the text ends).
    virtual void ParseElement(int16_t endTag, int32_t& position, uint8_t style, int16_t lineIndent,
                              int16_t listIndent, int32_t& listCounter);
    // The id of the first tag at or after `start` and where it begins; -1
    // and the text length when there is none.
    virtual int16_t FindNextTag(int32_t start, int32_t& tagPosition);
    // Appends `count` message bytes from `start` in the face `style`.
    virtual void InsertText(int32_t start, int32_t count, uint8_t style);
    virtual void InsertString(std::string_view text, uint8_t style);
    virtual void InsertLineBreak();
    virtual void InsertBlanks(int16_t count, uint8_t style);

    char** fText = nullptr;
    int32_t fTextLength = 0;
    const uint8_t* fTextPtr = nullptr;
    TTEView* fTarget = nullptr;
    // Names as stored: the tag without its "<".
    std::string_view fTagNames[kHTMLTagCount];
    bool fOpening[kHTMLTagCount + 1] = {}; // index id + 1
    int16_t fClosingTag[kHTMLTagLi + 2] = {};  // index id + 1
    int32_t fDepth = 0;
};

