// The element tree of HBCI messages: every message, segment, data element
// group, repeated list, simple data element and job is a CHBCIElement.
//
// Wire syntax shared by every element:
//   '  ends a segment            +  ends a data element
//   :  ends a group element      ?  the next character is data, whatever it is
//   @n@ followed by exactly n raw bytes: binary data, never escaped
// Trailing empty elements are not written: A+B+++' goes out as A+B', and a
// group 1:2:: that ends a data element goes out as 1:2+. Writers share one
// "last data position" per stream: a writer whose data end in ' + : (only
// possible escaped or in binary data) sets it to the position after that
// data, so the dropping of trailing separators never eats into data.
//
// Element types (the character that ends the element on the wire):
//   '+' data element of a segment      ':' element of a group
//   '(' group that fills a data element ';' group nested inside a group
//   '\'' segment                        0  list or job (no separator)
//   anything else (the message's '<') is written unchanged.
//
// Errors in protocol data are not thrown: the element reports them through
// ReportError with codes 9110 to 9215 and reading goes on. Failures of the
// caller or the stream are thrown as CException_AC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CException_AC.h"
#include "CStr255_AC.h"
#include "CStream_AC.h"

class CHBCIElement;
class CHBCISegment;
class CHBCINachricht;
class CHBCIJob;
class CHBCISammlerAuftrag;

// Separator and syntax characters of the wire.
namespace HBCISyntax {
inline constexpr unsigned char kSegmentEnd = '\'';
inline constexpr unsigned char kElementEnd = '+';
inline constexpr unsigned char kGroupElementEnd = ':';
inline constexpr unsigned char kEscape = '?';
inline constexpr unsigned char kBinaryMark = '@';

// Element types that are not separators themselves.
inline constexpr int32_t kTypeGroupAsElement = '(';
inline constexpr int32_t kTypeNestedGroup = ';';
inline constexpr int32_t kTypeNone = 0;

// ' + or :
constexpr bool IsSeparator(unsigned char c)
{
    return c == kSegmentEnd || c == kElementEnd || c == kGroupElementEnd;
}
// The five characters a text value must escape: ' + : ? @
constexpr bool NeedsEscape(unsigned char c)
{
    return IsSeparator(c) || c == kEscape || c == kBinaryMark;
}
} // namespace HBCISyntax

// The element type and status arguments of element constructors, as the
// segment and group definitions spell them (bring them in with a using
// directive).
namespace HBCIElementArgs {
inline constexpr int32_t kDE = HBCISyntax::kElementEnd;          // a data element of a segment
inline constexpr int32_t kGE = HBCISyntax::kGroupElementEnd;     // an element of a group
inline constexpr int32_t kDEG = HBCISyntax::kTypeGroupAsElement; // a group that fills a data element
inline constexpr int32_t kNested = HBCISyntax::kTypeNestedGroup; // a group nested inside a group
inline constexpr int32_t kMandatory = 0;
inline constexpr int32_t kOptional = 1;
} // namespace HBCIElementArgs

// Error codes that elements report for bad protocol data.
namespace HBCIElementErr {
inline constexpr int32_t kWrongSeparator = 9110;  // text 12, or 13 for bad binary framing
inline constexpr int32_t kBadCharacters = 9130;   // text 14, or 6 for dates and times
inline constexpr int32_t kTooLong = 9140;         // text 5
inline constexpr int32_t kTooShort = 9145;        // text 4
inline constexpr int32_t kMissing = 9160;         // text 3
inline constexpr int32_t kValueNotAllowed = 9210; // text 1
inline constexpr int32_t kNumberTooLong = 9212;   // text 5
inline constexpr int32_t kNumberTooShort = 9215;  // text 4

// Group of the element error texts in "HBCIText" and their indexes.
inline constexpr int16_t kTextGroup = 9002;
inline constexpr int16_t kTextValueNotAllowed = 1;
inline constexpr int16_t kTextLineBreak = 2;
inline constexpr int16_t kTextMissing = 3;
inline constexpr int16_t kTextTooShort = 4;
inline constexpr int16_t kTextTooLong = 5;
inline constexpr int16_t kTextBadDateOrTime = 6;
inline constexpr int16_t kTextWrongSeparator = 12;
inline constexpr int16_t kTextBadBinary = 13;
inline constexpr int16_t kTextBadCharacters = 14;
} // namespace HBCIElementErr

// Where element errors go. The return-message machinery installs one sink
// for the whole process; it turns each report into a return message filed
// with the element's message or job and tells the host. Until one is
// installed (and whenever null is installed) reports go to the calling
// thread's CHBCIElementErrorLog.
class CHBCIElementErrorSink {
public:
    virtual ~CHBCIElementErrorSink() = default;
    // One error of `element`: code, parameter and localized text as the
    // element reported them. Must not throw for ordinary filing problems;
    // whatever it throws ends the element's operation.
    virtual void ReportElementError(CHBCIElement& element, int32_t code, const CStr255_AC& parameter,
                                    const CStr255_AC& text) = 0;
};

// Installs `sink` for the whole process and answers the one it replaces
// (null when the default log was in use). The sink is not owned.
CHBCIElementErrorSink* SetElementErrorSink(CHBCIElementErrorSink* sink);
CHBCIElementErrorSink* GetElementErrorSink();

// The default destination: the reports of the calling thread, in order, so
// that callers without a return-message machinery (tools, tests) can see
// what an element found. Keeps at most kMaxEntries; later ones are counted
// but not kept.
struct HBCIElementErrorRecord {
    int32_t code = 0;
    CStr255_AC parameter;
    CStr255_AC text;
    CStr255_AC fieldName; // the element's field name as the tree names it
    const CHBCIElement* element = nullptr;
};

class CHBCIElementErrorLog {
public:
    static constexpr std::size_t kMaxEntries = 1024;

    static const std::vector<HBCIElementErrorRecord>& Entries();
    // All reports since the last Clear, including those not kept.
    static std::size_t Count();
    static void Clear();
    // Whether a report with this code was made since the last Clear.
    static bool Contains(int32_t code);
    // Files a report; used by the default sink.
    static void Record(const HBCIElementErrorRecord& record);
};

class CHBCIElement {
public:
    // parent: the enclosing element (not owned), null at the root.
    // elementType: the separator character that ends the element (see above).
    // status: 0 mandatory, non-zero optional.
    CHBCIElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    // Copies status, type, parent, hide flag and read-error flag.
    CHBCIElement(const CHBCIElement& other);
    // Copies only the hide flag and the read-error flag; every subclass
    // copies its value itself.
    CHBCIElement& operator=(const CHBCIElement& other);

    virtual ~CHBCIElement();

    // The element holds a value.
    virtual bool IsAvailable() const = 0;
    // The value as a short string, unescaped; asterisks when hidden.
    virtual CStr255_AC AsString() const = 0;
    // The value for display; the base answers AsString.
    virtual CStr255_AC AsUserDisplayString() const;
    // The element's own field name: GetFieldNameForElement(this, forReport).
    virtual CStr255_AC GetFieldName(bool forReport) const;
    // The name of a descendant as this element sees it. The base asks its
    // parent; without a parent the name is empty. Segments answer from the
    // localized segment table.
    virtual CStr255_AC GetFieldNameForElement(const CHBCIElement* child, bool forReport) const;
    // When this element's field name equals `name`, counts it and answers
    // this element if `count` then equals `index`; otherwise null.
    virtual CHBCIElement* FindElementByName(const CStr255_AC& name, int32_t index, int32_t& count) const;
    // prefix + field name + ": " + AsString() + CR.
    virtual std::string GetDescription(const std::string& prefix) const;
    // Reads the element from the stream's position. Bad data are reported
    // (codes 9110-9215) and the stream stands after the element; the
    // stream's failures (301 end of data) are thrown.
    virtual void Read(CRandomAccessStream_AC& stream) = 0;
    // Writes the value and its separator at the stream's position.
    virtual void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const = 0;
    // Writes the element's own separator: WriteSeparator(type).
    virtual void WriteEnd(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const;
    // Writes `separator`, first dropping trailing empty elements for '\''
    // (trailing '+') and '(' (trailing ':') down to, but never below,
    // lastDataPosition and never the stream's first byte. '\'' also cuts the
    // stream after itself. 0 and ';' write nothing.
    virtual void WriteSeparator(int32_t separator, CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const;
    // An upper estimate of the written size, for sizing buffers.
    virtual int32_t GetApproxDataSize() const = 0;
    // Checks the value and reports every failure; the base: optional or
    // available, else 9160. Groups, lists, segments and messages hand
    // `checkFlag` unchanged to their members. No check reads it: true and
    // false check and report alike, so callers may pass either; it stays
    // in the signature because every override shares it.
    virtual bool IsValid(bool checkFlag);
    // IsValid(checkFlag), and when that fails throws -32003.
    virtual void AssertValid(bool checkFlag);
    // Nearest segment on the parent chain, starting with the parent; a
    // segment answers itself.
    virtual CHBCISegment* GetSegment();
    virtual const CHBCISegment* GetSegment() const;
    // Nearest message on the parent chain; a message answers itself.
    virtual CHBCINachricht* GetNachricht();
    virtual const CHBCINachricht* GetNachricht() const;
    // Nearest job on the parent chain; a job answers itself.
    virtual CHBCIJob* GetJob();
    virtual const CHBCIJob* GetJob() const;
    // Nearest collective order segment; such a segment answers itself.
    virtual CHBCISammlerAuftrag* GetSammlerAuftrag();
    virtual const CHBCISammlerAuftrag* GetSammlerAuftrag() const;
    // HBCI version (201, 210, 220, 300) of the message above; 0 without one.
    virtual int32_t GetHBCIVersion() const;
    // Counts this element into (de, gd) in tree order: ':' adds one to gd,
    // '+' adds one to de and resets gd; answers whether it is the target.
    virtual bool GetElementPosition(int32_t& de, int32_t& gd, const CHBCIElement* target) const;
    // The base answers GetElementPosition; lists give all their repetitions
    // one position.
    virtual bool GetElementPositionForFieldName(int32_t& de, int32_t& gd, const CHBCIElement* target) const;
    // Counts (de, gd) down: '+' subtracts one from de, ':' one from gd
    // while de is 0; answers this element when both reach 0, else null.
    virtual CHBCIElement* FindElementForPosition(int32_t& de, int32_t& gd) const;

    void SetParent(CHBCIElement* parent) { fParent = parent; }
    CHBCIElement* GetParent() const { return fParent; }
    int32_t GetElementType() const { return fElementType; }
    int32_t GetStatus() const { return fStatus; }
    void SetStatus(int32_t status) { fStatus = status; }
    bool IsOptional() const { return fStatus != 0; }
    bool IsHidden() const { return fHide; }
    void SetHidden(bool hide) { fHide = hide; }
    bool HasReadError() const { return fReadError; }
    void SetReadError(bool readError) { fReadError = readError; }

    // The character ends an enclosing level for this element's type: for
    // '(' and '+' only '\''; for ':' and ';' '\'' or '+'; otherwise none.
    bool IsHigherLevelSeparator(unsigned char c) const;
    // The separator this element's reader expects after its value: '+' for
    // types '+' and '(', ':' for ':', 0 (none) for every other type.
    unsigned char ExpectedSeparator() const;
    // Skips the rest of a bad element of type '+', ':' or '\'' (escapes and
    // binary data included) up to its end. Its own separator is consumed;
    // a separator of an enclosing level is left for the enclosing reader.
    // The stream throws 301 when no end comes; a binary length beyond what
    // remains of the stream fails with 301 too, the stream left at its end.
    void SkipRestOfElement(int32_t type, CRandomAccessStream_AC& stream);
    // Handles the separator `c` that a reader met after the value (already
    // read from the stream): the expected one stays consumed; one of an
    // enclosing level is given back to the stream; any other is reported
    // (9110, text 12), the read-error flag is set and the rest of the element
    // is skipped. Answers false in the last case.
    bool AcceptSeparatorAfterValue(unsigned char c, CRandomAccessStream_AC& stream);

    // Files an error as a return message and tells the host (through the
    // installed CHBCIElementErrorSink).
    void ReportError(int32_t code, const CStr255_AC& parameter, const CStr255_AC& text);
    // The number as "%lu" / as a signed decimal is the parameter.
    void ReportErrorNumber(int32_t code, uint32_t number, const CStr255_AC& text);
    void ReportErrorLong(int32_t code, int32_t number, const CStr255_AC& text);
    // Reports, then throws -32003.
    [[noreturn]] void ThrowError(int32_t code, const CStr255_AC& parameter, const CStr255_AC& text);
    // ReportError with the localized element error text 9002/textIndex.
    void ReportElementError(int32_t code, const CStr255_AC& parameter, int16_t textIndex);

    // Wire byte to kernel text and back, character set 0.
    static unsigned char CharToHBCI(unsigned char c);
    static unsigned char CharFromHBCI(unsigned char c);
    // One byte from the stream, converted from the wire; 301 at the end.
    static unsigned char ReadHBCIChar(CRandomAccessStream_AC& stream);
    // One kernel character converted to the wire.
    static void WriteHBCIChar(CRandomAccessStream_AC& stream, unsigned char c);

protected:
    int32_t fStatus;
    int32_t fElementType;
    CHBCIElement* fParent;
    bool fHide = false;
    bool fReadError = false;
};

// Base of every simple data element: adds the length limits and the reader
// that collects one element's characters into the calling thread's element
// read buffer.
class CHBCIBaseElement : public CHBCIElement {
public:
    // minLength/maxLength: characters for texts and numbers, bytes for
    // binary data.
    CHBCIBaseElement(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                     int32_t maxLength);
    CHBCIBaseElement(const CHBCIBaseElement& other);
    CHBCIBaseElement& operator=(const CHBCIBaseElement& other);
    ~CHBCIBaseElement() override;

    // Collects the characters up to the next unescaped separator (escapes
    // resolved, each character converted from the wire), handles the
    // separator, then hands a non-empty value to ReadFromBuffer and an
    // empty one to SetNotAvailable. A wrong separator is reported (9110),
    // the rest of the element skipped and the value left as it was. A value
    // longer than the read buffer holds throws 301 with the stream inside
    // the element.
    void Read(CRandomAccessStream_AC& stream) override;

    // The type's neutral value.
    virtual void SetDefaultValue() = 0;
    // Takes the value from the read buffer (ReadBufferContents) after Read
    // collected a non-empty element.
    virtual void ReadFromBuffer() = 0;
    // Marks the element as not available.
    virtual void SetNotAvailable() = 0;

    int32_t GetMinLength() const { return fMinLength; }
    int32_t GetMaxLength() const { return fMaxLength; }
    void SetMinLength(int32_t minLength) { fMinLength = minLength; }
    void SetMaxLength(int32_t maxLength) { fMaxLength = maxLength; }

    // The characters Read collected last on this thread (followed by a 0
    // byte in the buffer).
    static std::string_view ReadBufferContents();

protected:
    // How Read turns a wire byte into the stored character.
    enum class StoredCharacters { kHBCI, kDTA };
    // Read with a choice of the stored characters: separators and escapes
    // are always recognised on the wire character; kDTA stores the raw byte
    // converted from the DTA character set instead.
    void ReadCollecting(CRandomAccessStream_AC& stream, StoredCharacters stored);

    int32_t fMinLength;
    int32_t fMaxLength;
};

// Capacity of the element read buffer that kernel initialisation asks for.
inline constexpr uint32_t kElementReadBufferCapacity = 67584;

// The element read buffer. Every thread that reads elements gets its own
// buffer of the capacity given here (so dialogs on different threads never
// share one); it holds at most capacity - 2 characters of one element.
// Allocate sets the capacity for the whole process and creates the calling
// thread's buffer; Free ends the span in which elements can be read and
// frees the calling thread's buffer (other threads free theirs when they
// end). Reading an element while no capacity is set throws 100.
void AllocateElementReadBuffer(uint32_t capacity);
void FreeElementReadBuffer();
