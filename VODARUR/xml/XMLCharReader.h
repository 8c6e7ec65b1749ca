// Character-level reading and escaping shared by every reader and writer of
// the XML model. The readers work directly on a random-access byte stream of
// UTF-8 text: they look ahead by reading and set the position back when what
// they find is not theirs. White space is TAB, LF, CR and space only.
//
// A text argument is a string the function appends to; null means the
// characters are read and dropped. Failures: the functions documented as
// "never fail" restore or keep the position as stated; the others let the
// stream's end-of-data failure (CException_AC 301) pass to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CStream_AC.h"

class CXMLBaseType;

// True for TAB, LF, CR and space.
bool IsXMLWhiteSpace(unsigned char c);

// Writes one byte of text or a name: the five markup characters as their
// entity references, TAB, LF, CR and every other byte from 0x20 up unchanged.
// Other control characters are dropped: XML 1.0 cannot carry them, and a
// document holding one would not be well-formed.
void EscapeXMLChar(unsigned char c, CRandomAccessStream_AC& stream);
// EscapeXMLChar for every byte.
void WriteEscapedXML(std::string_view bytes, CRandomAccessStream_AC& stream);

// The text of the entity reference &name;: the five predefined entities,
// decimal "#n" and hexadecimal "#xh" character references as UTF-8 (a code
// point that is no character, such as a surrogate or one beyond U+10FFFF,
// gives a single space; the code point 0 gives nothing), "&;" for the empty
// name, and "&name;" unchanged for any other name.
std::string UnescapeXMLEntity(std::string_view name);

// Reads one character. A byte below 0xC0 is the result and is not appended.
// A UTF-8 lead byte is read with its continuation bytes (one per further
// leading 1 bit), all appended to text; the result is then 0.
unsigned char ReadXMLUTF8Char(CRandomAccessStream_AC& stream, std::string* text);

// Whether white space is part of the text read or ends it.
enum class XMLWhiteSpace { kIsText, kStops };

struct XMLReadOptions {
    XMLWhiteSpace whiteSpace = XMLWhiteSpace::kIsText;
    bool decodeEntities = false;
};

// Reads character data into text up to the stop character (or, when white
// space stops, any white space), which stays in the stream. With
// decodeEntities an '&' starts an entity name that runs to ';' (decoded) or to
// white space (kept literally, the white space stays in the stream). Zero
// bytes are dropped.
void ReadXMLUntil(CRandomAccessStream_AC& stream, std::string* text, char stop, XMLReadOptions options);
// Reads character data (no entity decoding) up to and including terminator;
// the terminator is not appended.
void ReadXMLUntilString(CRandomAccessStream_AC& stream, std::string* text, std::string_view terminator,
                        XMLWhiteSpace whiteSpace);

// "<?" target body "?>" at the position. True when skipped; false with the
// position unchanged when not there or not complete. Never fails.
bool SkipXMLProcessingInstruction(CRandomAccessStream_AC& stream, std::string* target, std::string* body);
// "<!--" ... "-->" at the position; as above.
bool SkipXMLComment(CRandomAccessStream_AC& stream, std::string* text);
// "<![CDATA[" ... "]]>" at the position, its content appended unchanged; as above.
bool ReadXMLCDATA(CRandomAccessStream_AC& stream, std::string* text);
// A value in double or single quotes with entities decoded, appended to
// text. False with the position unchanged when there is none. Never fails.
bool ReadXMLQuotedValue(CRandomAccessStream_AC& stream, std::string* text);
// Character data up to the next tag, with entities decoded; comments and
// processing instructions are skipped, CDATA content is taken in. Never
// fails: the end of the data ends the text.
void ReadXMLText(CRandomAccessStream_AC& stream, std::string* text);
// Skips white space, comments and processing instructions between prolog
// markup. Stops at other markup, or after character data that is not white
// space. Never fails.
void SkipXMLMisc(CXMLBaseType* element, CRandomAccessStream_AC& stream);
// A name up to one of / < > & = " ' [ ] ! ? ( ) ; or white space, which stays
// in the stream. Zero bytes are passed over.
std::string ReadXMLName(CRandomAccessStream_AC& stream);
// The part after the last ':'; the whole name without one.
std::string GetXMLLocalName(std::string_view name);

// Skips white space and leaves the position on the first other byte.
void SkipXMLWhiteSpace(CRandomAccessStream_AC& stream);
// Moves the position one byte back.
void StepBack(CRandomAccessStream_AC& stream);
// Reads the next bytes and compares them with `expected`; true when equal.
bool ReadXMLBytesEqual(CRandomAccessStream_AC& stream, std::string_view expected);
