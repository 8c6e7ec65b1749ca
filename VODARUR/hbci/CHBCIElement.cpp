/*
 * Implements the behaviour shared by the nodes of an HBCI element tree and the reading of a text
 * value from a stream. Questions about name, segment, message or job climb the parent chain until
 * a class that overrides them answers. A read collects characters in a buffer of the calling
 * thread up to a separator, lets the element's type decide whether that separator fits, and only
 * then hands the value to the derived class. Problems go to one process-wide sink or, without it,
 * to a log of the thread. AllocateElementReadBuffer must have set a capacity before the first
 * ReadCollecting.
 */
#include "CHBCIElement.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>

#include "HBCISecByteBlock.h"
#include "HBCIWireTokenizer.h"
#include "UHBCIText.h"

namespace {

std::atomic<CHBCIElementErrorSink*> gErrorSink{nullptr};

struct ThreadErrorLog {
    std::vector<HBCIElementErrorRecord> entries;
    std::size_t count = 0;
};

// There is one log for each thread, so recording takes no lock and a thread sees only the errors
// it reported itself.
ThreadErrorLog& ThisThreadErrorLog()
{
    thread_local ThreadErrorLog log;
    return log;
}

// The capacity every thread's read buffer gets; 0 outside the span between
// AllocateElementReadBuffer and FreeElementReadBuffer.
std::atomic<uint32_t> gReadBufferCapacity{0};

// One thread's element read buffer. The storage wipes itself when freed,
// since elements may hold secrets.
struct ElementReadBuffer {
    std::unique_ptr<HBCISecByteBlock> storage;
    uint32_t length = 0;

    uint32_t Capacity() const { return storage ? static_cast<uint32_t>(storage->size()) : 0; }
    void Free()
    {
        storage.reset();
        length = 0;
    }
};

ElementReadBuffer& ThisThreadReadBuffer()
{
    thread_local ElementReadBuffer buffer;
    return buffer;
}

// The calling thread's buffer at the process's capacity; throws 100 while
// no capacity is set.
ElementReadBuffer& ReadyReadBuffer()
{
    ElementReadBuffer& buffer = ThisThreadReadBuffer();
    const uint32_t capacity = gReadBufferCapacity.load(std::memory_order_acquire);
    if (capacity == 0) {
        // A thread other than the one that called FreeElementReadBuffer still has its old storage;
        // it is released here on that thread's next read.
        buffer.Free();
        ThrowACError(ACErr::kMemFull);
    }
    // Threads follow a changed capacity here, on their next read; storage of the right size is
    // used again.
    if (buffer.Capacity() != capacity)
        buffer.storage = std::make_unique<HBCISecByteBlock>(capacity);
    buffer.length = 0;
    return buffer;
}

CStr255_AC OneCharString(unsigned char c)
{
    CStr255_AC s;
    // Byte 0 of the string is its length, so the character goes to byte 1.
    s[0] = 1;
    s[1] = c;
    return s;
}

} // namespace

// Returns the previous sink so that the caller can put it back later. The sink is shared by all
// threads and not owned here; null sends reports to the thread's own log again.
CHBCIElementErrorSink* SetElementErrorSink(CHBCIElementErrorSink* sink)
{
    return gErrorSink.exchange(sink, std::memory_order_acq_rel);
}

CHBCIElementErrorSink* GetElementErrorSink()
{
    return gErrorSink.load(std::memory_order_acquire);
}

const std::vector<HBCIElementErrorRecord>& CHBCIElementErrorLog::Entries()
{
    return ThisThreadErrorLog().entries;
}

std::size_t CHBCIElementErrorLog::Count()
{
    return ThisThreadErrorLog().count;
}

void CHBCIElementErrorLog::Clear()
{
    ThreadErrorLog& log = ThisThreadErrorLog();
    log.entries.clear();
    log.count = 0;
}

// Searches the stored entries only: a code first reported when the log was already full is counted
// but not found.
bool CHBCIElementErrorLog::Contains(int32_t code)
{
    for (const HBCIElementErrorRecord& record : ThisThreadErrorLog().entries)
        if (record.code == code)
            return true;
    return false;
}

void CHBCIElementErrorLog::Record(const HBCIElementErrorRecord& record)
{
    ThreadErrorLog& log = ThisThreadErrorLog();
    ++log.count;
    if (log.entries.size() < kMaxEntries)
        log.entries.push_back(record);
}

CHBCIElement::CHBCIElement(CHBCIElement* parent, int32_t elementType, int32_t status)
    : fStatus(status), fElementType(elementType), fParent(parent)
{
}

// The copy points to the same parent as the original, so its upward lookups work at once.
CHBCIElement::CHBCIElement(const CHBCIElement& other)
    : fStatus(other.fStatus),
      fElementType(other.fElementType),
      fParent(other.fParent),
      fHide(other.fHide),
      fReadError(other.fReadError)
{
}

// Status, type and parent stay those of the target, since they describe its own place in the tree.
CHBCIElement& CHBCIElement::operator=(const CHBCIElement& other)
{
    fHide = other.fHide;
    fReadError = other.fReadError;
    return *this;
}

CHBCIElement::~CHBCIElement() = default;

CStr255_AC CHBCIElement::AsUserDisplayString() const
{
    return AsString();
}

CStr255_AC CHBCIElement::GetFieldName(bool forReport) const
{
    return GetFieldNameForElement(this, forReport);
}

// The child is passed up unchanged so that an overriding ancestor can tell which element is meant;
// a chain without one ends in an empty name.
CStr255_AC CHBCIElement::GetFieldNameForElement(const CHBCIElement* child, bool forReport) const
{
    if (fParent == nullptr)
        return CStr255_AC();
    return fParent->GetFieldNameForElement(child, forReport);
}

CHBCIElement* CHBCIElement::FindElementByName(const CStr255_AC& name, int32_t index, int32_t& count) const
{
    if (CStr255_AC::Compare(GetFieldName(false), name) != 0)
        return nullptr;
    // The count runs on across the elements visited and the index starts at 1: for index 2 the
    // first match raises the count to 1 and gives null, the second is returned.
    ++count;
    // The search hands out elements for the caller to change, as its const
    // entry point is only there so that const trees can be searched.
    return count == index ? const_cast<CHBCIElement*>(this) : nullptr;
}

std::string CHBCIElement::GetDescription(const std::string& prefix) const
{
    std::string description = prefix;
    description += GetFieldName(false).View();
    description += ": ";
    description += AsString().View();
    description += '\r';
    return description;
}

void CHBCIElement::WriteEnd(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    WriteSeparator(fElementType, stream, lastDataPosition);
}

// A closing separator replaces the lower-ranking ones directly before it, so trailing empty
// elements take no space. With one data byte at 0, lastDataPosition 1 and element separators at 1
// and 2, a segment end steps back to 1, is written there and leaves a stream of 2 bytes.
void CHBCIElement::WriteSeparator(int32_t separator, CRandomAccessStream_AC& stream,
                                  int32_t& lastDataPosition) const
{
    if (separator == HBCISyntax::kTypeNone || separator == HBCISyntax::kTypeNestedGroup)
        return;

    unsigned char toDrop = 0;
    unsigned char toWrite = static_cast<unsigned char>(separator);
    if (separator == HBCISyntax::kSegmentEnd) {
        toDrop = HBCISyntax::kElementEnd;
    } else if (separator == HBCISyntax::kTypeGroupAsElement) {
        toDrop = HBCISyntax::kGroupElementEnd;
        toWrite = HBCISyntax::kElementEnd;
    }

    if (toDrop != 0) {
        // A byte may go only when it lies at or above the last data position
        // (so an escaped or binary separator stays) and is not the first byte.
        const int32_t lowestDroppable = lastDataPosition > 1 ? lastDataPosition : 1;
        int32_t end = stream.GetPosition();
        while (end - 1 >= lowestDroppable) {
            stream.SetPosition(end - 1);
            if (ReadHBCIChar(stream) != toDrop)
                break;
            --end;
        }
        // Reading a dropped byte moved the position past it; without this step the new separator
        // would land behind the place just freed.
        stream.SetPosition(end);
    }

    WriteHBCIChar(stream, toWrite);
    // Dropped separators can still lie behind the segment end, so the stream is cut. After a
    // group's end they stay until later writing covers them or a segment end cuts them off.
    if (separator == HBCISyntax::kSegmentEnd)
        stream.SetSize(stream.GetPosition());
}

bool CHBCIElement::IsValid(bool /*checkFlag*/)
{
    if (IsOptional() || IsAvailable())
        return true;
    ReportElementError(HBCIElementErr::kMissing, CStr255_AC(), HBCIElementErr::kTextMissing);
    return false;
}

void CHBCIElement::AssertValid(bool checkFlag)
{
    if (!IsValid(checkFlag))
        ThrowACError(ACErr::kAssertion);
}

CHBCISegment* CHBCIElement::GetSegment()
{
    return fParent ? fParent->GetSegment() : nullptr;
}

const CHBCISegment* CHBCIElement::GetSegment() const
{
    // The cast selects the const overload; fParent points to a non-const element, so a plain call
    // would take the other one.
    return fParent ? static_cast<const CHBCIElement*>(fParent)->GetSegment() : nullptr;
}

CHBCINachricht* CHBCIElement::GetNachricht()
{
    return fParent ? fParent->GetNachricht() : nullptr;
}

const CHBCINachricht* CHBCIElement::GetNachricht() const
{
    return fParent ? static_cast<const CHBCIElement*>(fParent)->GetNachricht() : nullptr;
}

CHBCIJob* CHBCIElement::GetJob()
{
    return fParent ? fParent->GetJob() : nullptr;
}

const CHBCIJob* CHBCIElement::GetJob() const
{
    return fParent ? static_cast<const CHBCIElement*>(fParent)->GetJob() : nullptr;
}

CHBCISammlerAuftrag* CHBCIElement::GetSammlerAuftrag()
{
    return fParent ? fParent->GetSammlerAuftrag() : nullptr;
}

const CHBCISammlerAuftrag* CHBCIElement::GetSammlerAuftrag() const
{
    return fParent ? static_cast<const CHBCIElement*>(fParent)->GetSammlerAuftrag() : nullptr;
}

int32_t CHBCIElement::GetHBCIVersion() const
{
    const CHBCINachricht* message = GetNachricht();
    if (message == nullptr)
        return 0;
    // The message is the topmost element on the chain that still answers
    // itself as the message; asking that element keeps this unit free of the
    // message class, whose own override gives the version.
    const CHBCIElement* holder = this;
    while (holder->fParent != nullptr && static_cast<const CHBCIElement*>(holder->fParent)->GetNachricht() == message)
        holder = holder->fParent;
    // The object asked is itself the topmost holder, so the call below would come back here
    // without end.
    if (holder == this)
        return 0;
    return holder->GetHBCIVersion();
}

// Counts along while a caller walks the elements in order: from de 2, gd 3 an element type gives 3
// and 0, and a group element after it 3 and 1. On true the counters hold the target's position.
bool CHBCIElement::GetElementPosition(int32_t& de, int32_t& gd, const CHBCIElement* target) const
{
    if (fElementType == HBCISyntax::kGroupElementEnd) {
        ++gd;
    } else if (fElementType == HBCISyntax::kElementEnd) {
        ++de;
        gd = 0;
    }
    return target == this;
}

bool CHBCIElement::GetElementPositionForFieldName(int32_t& de, int32_t& gd, const CHBCIElement* target) const
{
    return GetElementPosition(de, gd, target);
}

// The reverse of GetElementPosition: the counters run down to 0. With de 2 and gd 0 the first data
// element leaves 1 and the second is returned; gd is lowered only once de is 0.
CHBCIElement* CHBCIElement::FindElementForPosition(int32_t& de, int32_t& gd) const
{
    if (fElementType == HBCISyntax::kElementEnd)
        --de;
    else if (fElementType == HBCISyntax::kGroupElementEnd && de == 0)
        --gd;
    return de == 0 && gd == 0 ? const_cast<CHBCIElement*>(this) : nullptr;
}

// Tells whether the separator closes something that encloses this element, which means the
// elements after it were left out.
bool CHBCIElement::IsHigherLevelSeparator(unsigned char c) const
{
    switch (fElementType) {
    case HBCISyntax::kTypeGroupAsElement:
    case HBCISyntax::kElementEnd:
        return c == HBCISyntax::kSegmentEnd;
    case HBCISyntax::kGroupElementEnd:
    case HBCISyntax::kTypeNestedGroup:
        return c == HBCISyntax::kSegmentEnd || c == HBCISyntax::kElementEnd;
    default:
        return false;
    }
}

unsigned char CHBCIElement::ExpectedSeparator() const
{
    switch (fElementType) {
    case HBCISyntax::kElementEnd:
    case HBCISyntax::kTypeGroupAsElement:
        return HBCISyntax::kElementEnd;
    case HBCISyntax::kGroupElementEnd:
        return HBCISyntax::kGroupElementEnd;
    default:
        return 0;
    }
}

// Leaves the stream where the next element can be read. A data element passes over group
// separators, a segment stops only at its own end, and other types stop at the first separator.
void CHBCIElement::SkipRestOfElement(int32_t type, CRandomAccessStream_AC& stream)
{
    // A group that fills a data element ends where a data element ends.
    if (type == HBCISyntax::kTypeGroupAsElement)
        type = HBCISyntax::kElementEnd;
    for (;;) {
        const unsigned char c = ReadHBCIChar(stream);
        if (HBCISyntax::IsSeparator(c)) {
            bool stops = true;
            if (type == HBCISyntax::kElementEnd)
                stops = c != HBCISyntax::kGroupElementEnd;
            else if (type == HBCISyntax::kSegmentEnd)
                stops = c == HBCISyntax::kSegmentEnd;
            if (!stops)
                continue;
            // A separator of another kind belongs to an enclosing level, so it is put back for the
            // reader of that level.
            if (c != static_cast<unsigned char>(type))
                stream.SetPosition(stream.GetPosition() - 1);
            return;
        }
        if (c == HBCISyntax::kBinaryMark) {
            // The length is read as far as it has digits; whatever follows
            // them up to the at sign is passed over with it.
            const HBCIWire::LengthField field = HBCIWire::ReadLengthField(stream, false);
            HBCIWire::SkipBinaryData(stream, HBCIWire::DecimalLength(field.text));
        } else if (c == HBCISyntax::kEscape) {
            // The character after an escape is data, even if it looks like a separator, and must
            // not end the skipping.
            ReadHBCIChar(stream);
        }
    }
}

// The element's own separator is consumed, while a higher one is put back so that the following
// elements meet it too and the enclosing level can close. Any other sets the read error, is
// reported, and the rest of the element is skipped.
bool CHBCIElement::AcceptSeparatorAfterValue(unsigned char c, CRandomAccessStream_AC& stream)
{
    const unsigned char expected = ExpectedSeparator();
    if (expected != 0 && c == expected)
        return true;
    if (IsHigherLevelSeparator(c)) {
        stream.SetPosition(stream.GetPosition() - 1);
        return true;
    }
    fReadError = true;
    ReportElementError(HBCIElementErr::kWrongSeparator, OneCharString(c), HBCIElementErr::kTextWrongSeparator);
    SkipRestOfElement(fElementType, stream);
    return false;
}

void CHBCIElement::ReportError(int32_t code, const CStr255_AC& parameter, const CStr255_AC& text)
{
    // With a sink installed the thread's log gets no entry, so its count does not rise.
    if (CHBCIElementErrorSink* sink = GetElementErrorSink()) {
        sink->ReportElementError(*this, code, parameter, text);
        return;
    }
    HBCIElementErrorRecord record;
    record.code = code;
    record.parameter = parameter;
    record.text = text;
    record.fieldName = GetFieldName(true);
    // Only the address is kept, so it may be followed only while the element lives; the field name
    // above is taken now.
    record.element = this;
    CHBCIElementErrorLog::Record(record);
}

void CHBCIElement::ReportErrorNumber(int32_t code, uint32_t number, const CStr255_AC& text)
{
    ReportError(code, CStr255_AC::FromULong(number), text);
}

void CHBCIElement::ReportErrorLong(int32_t code, int32_t number, const CStr255_AC& text)
{
    ReportError(code, CStr255_AC::FromLong(number), text);
}

void CHBCIElement::ThrowError(int32_t code, const CStr255_AC& parameter, const CStr255_AC& text)
{
    ReportError(code, parameter, text);
    ThrowACError(ACErr::kAssertion);
}

void CHBCIElement::ReportElementError(int32_t code, const CStr255_AC& parameter, int16_t textIndex)
{
    ReportError(code, parameter, GetHBCIText(HBCIElementErr::kTextGroup, textIndex));
}

unsigned char CHBCIElement::CharToHBCI(unsigned char c)
{
    return ::CharToHBCI(0, c);
}

unsigned char CHBCIElement::CharFromHBCI(unsigned char c)
{
    // The leading colons matter: without them the name would find this method itself and recurse
    // without end.
    return ::CharFromHBCI(c);
}

unsigned char CHBCIElement::ReadHBCIChar(CRandomAccessStream_AC& stream)
{
    return ::CharFromHBCI(static_cast<unsigned char>(stream.ReadChar()));
}

void CHBCIElement::WriteHBCIChar(CRandomAccessStream_AC& stream, unsigned char c)
{
    stream.WriteChar(static_cast<char>(::CharToHBCI(0, c)));
}

CHBCIBaseElement::CHBCIBaseElement(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                                   int32_t maxLength)
    : CHBCIElement(parent, elementType, status), fMinLength(minLength), fMaxLength(maxLength)
{
}

CHBCIBaseElement::CHBCIBaseElement(const CHBCIBaseElement& other) = default;

// The length limits stay those of the target; only the copy constructor takes them over.
CHBCIBaseElement& CHBCIBaseElement::operator=(const CHBCIBaseElement& other)
{
    CHBCIElement::operator=(other);
    return *this;
}

CHBCIBaseElement::~CHBCIBaseElement() = default;

void CHBCIBaseElement::Read(CRandomAccessStream_AC& stream)
{
    ReadCollecting(stream, StoredCharacters::kHBCI);
}

void CHBCIBaseElement::ReadCollecting(CRandomAccessStream_AC& stream, StoredCharacters stored)
{
    fReadError = false;
    ElementReadBuffer& buffer = ReadyReadBuffer();
    unsigned char* const data = buffer.storage->data();
    const uint32_t capacity = buffer.Capacity();

    unsigned char separator = 0;
    for (;;) {
        const HBCIWire::TextChar read = HBCIWire::ReadTextChar(stream);
        if (read.separator) {
            separator = read.c;
            break;
        }
        data[buffer.length++] = stored == StoredCharacters::kDTA ? ::CharFromDTA(read.raw) : read.c;
        // Room must remain for the closing zero. As the test follows the store, a value holds at
        // most capacity minus 2 characters: with 4 bytes the third one throws.
        if (buffer.length + 1 >= capacity)
            ThrowACError(ACErr::kEndOfData);
    }

    // After a wrong separator neither ReadFromBuffer nor SetNotAvailable runs, so the caller has
    // to look at the read error.
    if (!AcceptSeparatorAfterValue(separator, stream))
        return;

    // The zero is not counted in the length, so ReadBufferContents leaves it out.
    data[buffer.length] = 0;
    if (buffer.length > 0)
        ReadFromBuffer();
    else
        SetNotAvailable();
}

// The view points into the thread's buffer and holds only until that thread's next read or until
// the buffer is replaced or freed.
std::string_view CHBCIBaseElement::ReadBufferContents()
{
    const ElementReadBuffer& buffer = ThisThreadReadBuffer();
    if (!buffer.storage)
        return {};
    return {reinterpret_cast<const char*>(buffer.storage->data()), buffer.length};
}

// Sets the capacity for all threads but allocates only for the calling one; a capacity of 0 frees
// its buffer, and reads then throw.
void AllocateElementReadBuffer(uint32_t capacity)
{
    gReadBufferCapacity.store(capacity, std::memory_order_release);
    ElementReadBuffer& buffer = ThisThreadReadBuffer();
    if (capacity == 0)
        buffer.Free();
    else if (buffer.Capacity() != capacity)
        buffer.storage = std::make_unique<HBCISecByteBlock>(capacity);
    buffer.length = 0;
}

// Frees the calling thread's storage at once; other threads release theirs on their next read or
// when they end.
void FreeElementReadBuffer()
{
    gReadBufferCapacity.store(0, std::memory_order_release);
    ThisThreadReadBuffer().Free();
}
