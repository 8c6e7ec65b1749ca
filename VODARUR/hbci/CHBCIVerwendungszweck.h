// Multi-value lists and purpose lines.
//
// CHBCIMVEBaseElementList<T> gives a repeated element the framing of a data
// element group: the group has its own type (for example '(' for a data
// element of ':'-separated values closed by '+'), its own status, reading
// with its end check and validation; the inner list keeps the minimum and
// maximum number of values. Three numbers 1, 2, 3 in a '(' list of up to 9
// go out as 1:2:3+.
//
// CHBCIVerwendungszweck<T> is such a list whose values are text lines: the
// purpose text of a payment order. Insert splits a free text into lines of
// at most the maximum line length.
#pragma once

#include <cstdint>

#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"

// Code reported when a purpose text has more lines than the order allows
// (localized text 9002/9, whose "^0" is the number of lines kept).
namespace HBCIPurposeErr {
inline constexpr int32_t kTooManyLines = 3030;
inline constexpr int16_t kTextTooManyLines = 9;
} // namespace HBCIPurposeErr

template <class T>
class CHBCIMVEBaseElementList : public CHBCIMVEElement {
public:
    // The group (parent, type, status) around an inner list of minimumCount
    // to maximumCount values copied from `prototype` (owned by the inner
    // list; a null prototype throws 100). initialCapacity has no effect.
    CHBCIMVEBaseElementList(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minimumCount,
                            int32_t maximumCount, T* prototype, int32_t /*initialCapacity*/)
        : CHBCIMVEElement(parent, elementType, status, 1), fList(this, minimumCount, maximumCount, prototype, 0)
    {
        AddElement(&fList);
    }
    CHBCIMVEBaseElementList(const CHBCIMVEBaseElementList& other) : CHBCIMVEElement(other), fList(other.fList)
    {
        AddElement(&fList);
    }
    ~CHBCIMVEBaseElementList() override = default;

    CHBCIElementList<T>& GetList() { return fList; }
    const CHBCIElementList<T>& GetList() const { return fList; }

protected:
    CHBCIElementList<T> fList;
};

// Splits `text` (lines separated by CR, NUL-terminated) into lines of at most
// maxLineLength characters and appends one value per non-blank line to
// `lines`, setting each value through `setLine`. The list's maximum count
// becomes maxLines. When a line is due while the list already holds maxLines
// values, `reporter` reports 3030 and the rest of the text is dropped. A
// maximum line length of 0 counts as 1.
void InsertPurposeLines(CHBCIElement& reporter, CHBCIElementListCore& lines, const char* text, int16_t maxLines,
                        uint8_t maxLineLength, void (*setLine)(CHBCIElement& line, const CStr255_AC& value));

template <class T>
class CHBCIVerwendungszweck : public CHBCIMVEBaseElementList<T> {
public:
    // As the multi-value list; the maximum line length starts as the line
    // prototype's maximum length (within 1 to 255) and is set by the
    // embedding order right after construction.
    CHBCIVerwendungszweck(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minimumCount,
                          int32_t maximumCount, T* prototype, int32_t initialCapacity)
        : CHBCIMVEBaseElementList<T>(parent, elementType, status, minimumCount, maximumCount, prototype,
                                     initialCapacity),
          fMaxLineLength(LineLengthOf(this->fList.GetPrototype()->GetMaxLength()))
    {
    }
    CHBCIVerwendungszweck(const CHBCIVerwendungszweck& other) = default;
    ~CHBCIVerwendungszweck() override = default;

    // Appends the lines of `text` (CR-separated, NUL-terminated; null counts
    // as empty) after the lines already held; at most maxLines lines in all,
    // which also becomes the list's maximum count. Too many lines report
    // 3030 and keep the lines appended so far.
    virtual void Insert(const char* text, int16_t maxLines)
    {
        InsertPurposeLines(*this, this->fList, text, maxLines, fMaxLineLength, &SetLine);
    }

    // The lines joined in order with one CR between two lines, cut at 255
    // characters; empty without lines.
    CStr255_AC Get() const
    {
        CStr255_AC text;
        for (int32_t i = 1; i <= this->fList.GetCount(); ++i) {
            if (i > 1)
                text = CStr255_AC::ConcatChar(text, '\r');
            text = CStr255_AC::Concat(text, this->fList.At(i)->GetValue());
        }
        return text;
    }
    uint8_t GetMaxLineLength() const { return fMaxLineLength; }
    void SetMaxLineLength(uint8_t length) { fMaxLineLength = length; }

private:
    static uint8_t LineLengthOf(int32_t length)
    {
        return static_cast<uint8_t>(length < 1 ? 1 : (length > 255 ? 255 : length));
    }
    static void SetLine(CHBCIElement& line, const CStr255_AC& value) { static_cast<T&>(line).SetValue(value); }

    uint8_t fMaxLineLength;
};
