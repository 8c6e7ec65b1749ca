/*
 * Writes text with a few simple HTML tags into a text view as styled text, line breaks, indents
 * and list markers. ShowBankMessage copies the message into a handle and either gives that to the
 * view as it is or runs a parser over it. The parser calls itself once for each open element: the
 * read position is shared by all levels, while style and indents are passed by value and so end
 * with their element. InitHTMLParser must come before Convert, and the text must stay locked until
 * Convert is done.
 */
#include "UHTMLParser.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "UFailure.h"
#include "UHBCIOutputHandler.h"
#include "UTEView.h"
#include "resources/MemoryManager.h"
#include "ui/TextView.h"

MA_DEFINE_CLASS(THTMLParser, TMAObject)

namespace {

// Spelled without the leading '<' and compared byte for byte, so capitals or attributes make a tag
// plain text. The order is that of the tag ids, and each closing tag from "/b>" on stands six
// places after its opening one.
constexpr std::string_view kTagNames[kHTMLTagCount] = {"br>", "p>",  "b>",  "i>",  "u>",   "ul>",  "ol>",
                                                       "li>", "/b>", "/i>", "/u>", "/ul>", "/ol>", "/li>"};
// Mac Roman 0xA5 is the bullet.
constexpr char kBulletMarker[] = "\xA5 ";

} // namespace

void THTMLParser::InitHTMLParser(char** text, TTEView* view)
{
    fText = text;
    fTextLength = text ? mm::GetHandleSize(text) : 0;
    // The handle is dereferenced once and the pointer kept, so the block must not move while the
    // parser works.
    fTextPtr = text ? reinterpret_cast<const uint8_t*>(*text) : nullptr;
    fTarget = view;
    fDepth = 0;
    for (int16_t id = 0; id < kHTMLTagCount; ++id) {
        fTagNames[id] = kTagNames[id];
        fOpening[id + 1] = id <= kHTMLTagLi;
    }
    // Both tables are shifted by one, so that slot 0 can stand for "no tag".
    fOpening[0] = false;
    fClosingTag[0] = kHTMLTagNone;
    // br and p have no closing tag; for the others it is id + 6, so b (2) is closed by /b (8) and
    // li (7) by /li (13).
    for (int16_t id = 0; id <= kHTMLTagLi; ++id)
        fClosingTag[id + 1] = id < kHTMLTagB ? kHTMLTagNone : static_cast<int16_t>(id + 6);
}

void THTMLParser::Convert()
{
    int32_t position = 0;
    // Starts at 0, so an item outside any list gets a bullet.
    int32_t counter = 0;
    ParseElement(kHTMLTagNone, position, 0, 0, 0, counter);
}

int16_t THTMLParser::FindNextTag(int32_t start, int32_t& tagPosition)
{
    // Without a further tag the position is the end of the text, which lets the caller write the
    // whole rest as one piece.
    tagPosition = fTextLength;
    for (int32_t i = std::max(start, int32_t{0}); i < fTextLength; ++i) {
        if (fTextPtr[i] != '<')
            continue;
        for (int16_t id = 0; id < kHTMLTagCount; ++id) {
            const std::string_view name = fTagNames[id];
            const int64_t n = static_cast<int64_t>(name.size());
            // The '<' and the n characters after it must fit: "<b>" at the very end of the text
            // still matches.
            if (i + n < fTextLength && std::memcmp(fTextPtr + i + 1, name.data(), name.size()) == 0) {
                tagPosition = i;
                return id;
            }
        }
    }
    return kHTMLTagNone;
}

void THTMLParser::ParseElement(int16_t endTag, int32_t& position, uint8_t style, int16_t lineIndent,
                               int16_t listIndent, int32_t& listCounter)
{
    for (;;) {
        // Open elements simply end with the text; a missing closing tag is no error.
        if (position >= fTextLength)
            return;
        int32_t tagPosition = 0;
        int16_t tag = FindNextTag(position, tagPosition);
        // Past the depth bound an opening tag is text like any other: the
        // piece runs on to the next tag that is not one.
        while (fDepth >= kHTMLMaxDepth && tag >= kHTMLTagB && tag <= kHTMLTagLi)
            tag = FindNextTag(tagPosition + 1, tagPosition);
        if (position < tagPosition) {
            InsertText(position, tagPosition - position, style);
            position = tagPosition;
        }
        if (tag == kHTMLTagNone)
            return;
        // The stored name lacks the '<', hence the 1: "br>" counts 4.
        const int32_t tagLength = static_cast<int32_t>(fTagNames[tag].size()) + 1;
        if (tag == kHTMLTagBr || tag == kHTMLTagP) {
            position += tagLength;
            InsertLineBreak();
            if (tag == kHTMLTagP)
                InsertLineBreak();
            // The new line starts below the item's text, not below its marker.
            InsertBlanks(lineIndent, style);
            continue;
        }
        if (fOpening[tag + 1]) {
            position += tagLength;
            uint8_t innerStyle = style;
            int16_t innerLine = lineIndent;
            int16_t innerList = listIndent;
            int32_t innerCounter = 0;
            switch (tag) {
            // The face bits add up, so italic inside bold gives 3.
            case kHTMLTagB: innerStyle |= 1; break;
            case kHTMLTagI: innerStyle |= 2; break;
            case kHTMLTagU: innerStyle |= 4; break;
            case kHTMLTagUl:
            case kHTMLTagOl:
                // Counted from the enclosing list's indent, not from the item's text: a list in a
                // list starts at 4, whatever the marker's width.
                innerList = static_cast<int16_t>(listIndent + 2);
                innerLine = innerList;
                // 0 stands for bullets and is never advanced; numbering starts at 1.
                innerCounter = tag == kHTMLTagUl ? 0 : 1;
                break;
            case kHTMLTagLi: {
                InsertLineBreak();
                InsertBlanks(lineIndent, style);
                const std::string marker =
                    listCounter == 0 ? std::string(kBulletMarker) : std::to_string(listCounter) + ". ";
                InsertString(marker, style);
                // Further lines align with the text after the marker: at indent 2, "9. " gives 5
                // and "10. " gives 6.
                innerLine = static_cast<int16_t>(lineIndent + static_cast<int16_t>(marker.size()));
                break;
            }
            default: break;
            }
            ++fDepth;
            // A list counts in a counter of its own, which ends with it;
            // every other element shares the enclosing counter, so that an
            // item inside a face element still advances its list.
            if (tag == kHTMLTagUl || tag == kHTMLTagOl) {
                ParseElement(tag, position, innerStyle, innerLine, innerList, innerCounter);
            } else {
                ParseElement(tag, position, innerStyle, innerLine, innerList, listCounter);
                if (tag == kHTMLTagLi && listCounter > 0)
                    ++listCounter;
            }
            --fDepth;
            continue;
        }
        // A closing tag.
        if (endTag != kHTMLTagNone && fClosingTag[endTag + 1] == tag) {
            position += tagLength;
            return;
        }
        // At the outermost level nothing is open, so a stray closing tag is skipped.
        if (endTag == kHTMLTagNone) {
            position += tagLength;
            continue;
        }
        // The tag belongs to some outer element. It is left unread for the caller to test: in
        // "<b><i>x</b>" the i element ends here and the b element then consumes the tag.
        return;
    }
}

void THTMLParser::InsertText(int32_t start, int32_t count, uint8_t style)
{
    if (count <= 0 || start < 0 || start + count > fTextLength)
        return;
    InsertString(std::string_view(reinterpret_cast<const char*>(fTextPtr + start), static_cast<size_t>(count)),
                 style);
}

// Inserts at the selection, then selects the last `count` characters to set their face. This works
// only with the insertion point at the end of the text, where the last step puts it again for the
// next call.
void THTMLParser::InsertString(std::string_view text, uint8_t style)
{
    if (!fTarget || text.empty())
        return;
    const auto count = static_cast<int32_t>(text.size());
    fTarget->ReplaceSelection(reinterpret_cast<const uint8_t*>(text.data()), count);
    int32_t n = fTarget->GetTextLength();
    fTarget->SetSelection(std::max(n - count, int32_t{0}), n);
    TextStyle face;
    face.face = style;
    fTarget->SetSelectionStyle(face, ui::kTextStyleFace, false);
    n = fTarget->GetTextLength();
    fTarget->SetSelection(n, n);
}

void THTMLParser::InsertLineBreak() { InsertString("\r", 0); }

void THTMLParser::InsertBlanks(int16_t count, uint8_t style)
{
    // At most 255 blanks, however deep the lists are nested.
    for (int16_t i = 0; i < std::min<int16_t>(count, 255); ++i)
        InsertString(" ", style);
}

void THBCIOutputHandler::ShowBankMessage(const uint8_t* text, int16_t length, TTEView* view, bool structured)
{
    const int32_t size = std::max<int32_t>(length, 0);
    mm::Handle handle = mm::NewHandle(size);
    if (!handle)
        Failure(-108, 0);
    if (size > 0 && text)
        std::memcpy(*handle, text, static_cast<size_t>(size));
    // The parser keeps a bare pointer into this block, so it is locked before InitHTMLParser.
    mm::HLock(handle);
    if (!structured) {
        // The view takes the handle, also when it fails.
        view->SetTextHandle(handle, true);
        return;
    }
    auto* parser = static_cast<THTMLParser*>(NewObjectOfClass(&THTMLParser::ClassRef()));
    if (!parser) {
        mm::DisposeHandle(handle);
        Failure(-108, 0);
    }
    try {
        parser->InitHTMLParser(handle, view);
        parser->Convert();
    } catch (...) {
        // The parser doesn't dispose of the text, so both are released here and again on the
        // normal way out; the failure then goes on to the caller.
        parser->Free();
        mm::DisposeHandle(handle);
        throw;
    }
    parser->Free();
    mm::DisposeHandle(handle);
}
