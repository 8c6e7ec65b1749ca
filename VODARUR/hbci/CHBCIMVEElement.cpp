/*
 * Keeps a group as a list of pointers to its members and answers each request by walking that list
 * in order, so nested groups recurse. Counters such as the match count, the de/gd position and the
 * last data position travel by reference through the walk, which is why members must be added in
 * wire order before use. Reading lets the members consume their parts and then checks the closing
 * character; writing runs from Write through WriteElement to WriteEnd. The semicolon variant
 * replaces the wire side: it reparses one text through the base Read and converts each member's
 * separators on output.
 */
#include "CHBCIMVEElement.h"

#include <string_view>
#include <vector>

#include "CHBCIBaseElements.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"

namespace {

constexpr const char* kHiddenGroupText = "**********";

// The character a member's or group's type stands for in AsString.
void AppendTypeSeparatorMVEElement(std::string& text, int32_t type)
{
    // The first three types double as their own wire character. A group that is a whole element
    // has a type differing from its '+', so it is mapped, and a nested group adds nothing.
    switch (type) {
    case HBCISyntax::kSegmentEnd:
    case HBCISyntax::kElementEnd:
    case HBCISyntax::kGroupElementEnd:
        text += static_cast<char>(type);
        break;
    case HBCISyntax::kTypeGroupAsElement:
        text += static_cast<char>(HBCISyntax::kElementEnd);
        break;
    default:
        break;
    }
}

void StepBack(CRandomAccessStream_AC& stream)
{
    // Needs a position of at least 1, which holds right after a character has been read.
    stream.SetPosition(stream.GetPosition() - 1);
}

// Longest text a semicolon group element may hold.
constexpr int32_t kMaxSemicolonText = 65536;
// Growth of the scratch stream a semicolon member is written into.
constexpr int32_t kSemicolonScratchSize = 256;

} // namespace

CHBCIMVEElement::CHBCIMVEElement(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t growthHint)
    : CHBCIElement(parent, elementType, status)
    , fElements(growthHint)
    , fGrowthHint(growthHint)
{
}

// The other group's list points at that group's own members, so copying the pointers would tie
// this group to foreign objects.
CHBCIMVEElement::CHBCIMVEElement(const CHBCIMVEElement& other)
    : CHBCIElement(other)
    , fElements(other.fGrowthHint)
    , fGrowthHint(other.fGrowthHint)
{
}

CHBCIMVEElement::~CHBCIMVEElement() = default;

CHBCIElement* CHBCIMVEElement::AddElement(CHBCIElement* member)
{
    fElements.Add(member);
    member->SetParent(this);
    return member;
}

CHBCIElement* CHBCIMVEElement::GetElementAt(int32_t index) const
{
    return index >= 1 && index <= fElements.GetCount() ? fElements.At(index) : nullptr;
}

bool CHBCIMVEElement::IsAvailable() const
{
    for (int32_t i = 1; i <= fElements.GetCount(); ++i)
        if (fElements.At(i)->IsAvailable())
            return true;
    return false;
}

CStr255_AC CHBCIMVEElement::AsString() const
{
    if (IsHidden())
        return CStr255_AC(kHiddenGroupText);
    std::string text;
    // The length is tested before each member, so the text can run past 255 here and is cut by the
    // conversion at the end.
    for (int32_t i = 1; i <= fElements.GetCount() && text.size() < 255; ++i) {
        const CHBCIElement* member = fElements.At(i);
        text += member->AsString().View();
        AppendTypeSeparatorMVEElement(text, member->GetElementType());
    }
    // Unlike Write, this keeps trailing separators: a '(' group with the ':' members a and b gives
    // "a:b:+".
    AppendTypeSeparatorMVEElement(text, fElementType);
    return CStr255_AC(std::string_view(text));
}

CHBCIElement* CHBCIMVEElement::FindElementByName(const CStr255_AC& name, int32_t index, int32_t& count) const
{
    // The same count goes into each member, so matches inside nested groups add up with those
    // before them.
    for (int32_t i = 1; i <= fElements.GetCount(); ++i)
        if (CHBCIElement* found = fElements.At(i)->FindElementByName(name, index, count))
            return found;
    return nullptr;
}

std::string CHBCIMVEElement::GetDescription(const std::string& prefix) const
{
    if (IsHidden())
        return prefix + kHiddenGroupText;
    std::string description;
    for (int32_t i = 1; i <= fElements.GetCount(); ++i) {
        const CHBCIElement* member = fElements.At(i);
        if (member->IsAvailable())
            description += member->GetDescription(prefix);
    }
    return description;
}

// In: the stream at the group's first character. Out: the stream after the
// group's end ('+' consumed; a segment end left for the segment). Surplus
// elements are reported (9110) and skipped; nothing is thrown for bad data.
void CHBCIMVEElement::Read(CRandomAccessStream_AC& stream)
{
    fReadError = false;
    for (int32_t i = 1; i <= fElements.GetCount(); ++i)
        fElements.At(i)->Read(stream);

    int32_t skipType = 0;
    unsigned char c = 0;
    // A nested group reads no closing character, because the separator after its last member is
    // for the enclosing group to check.
    if (fElementType == HBCISyntax::kTypeGroupAsElement) {
        c = ReadHBCIChar(stream);
        if (c == HBCISyntax::kElementEnd)
            return;
        if (c == HBCISyntax::kSegmentEnd) {
            // The enclosing segment expects to read this character itself in its own closing
            // check.
            StepBack(stream);
            return;
        }
        skipType = HBCISyntax::kElementEnd;
    } else if (fElementType == HBCISyntax::kSegmentEnd) {
        c = ReadHBCIChar(stream);
        if (c == HBCISyntax::kSegmentEnd)
            return;
        skipType = HBCISyntax::kSegmentEnd;
    } else {
        return;
    }

    fReadError = true;
    ReportElementError(HBCIElementErr::kWrongSeparator, CStr255_AC(std::string_view(reinterpret_cast<char*>(&c), 1)),
                       HBCIElementErr::kTextWrongSeparator);
    // The surplus character goes back so that the skip sees an escape or a
    // binary length that starts with it.
    StepBack(stream);
    SkipRestOfElement(skipType, stream);
}

void CHBCIMVEElement::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    // A nested group without data still writes its members, since their separators hold the places
    // of the elements that follow in the enclosing group.
    if (fElementType == HBCISyntax::kTypeNestedGroup || IsAvailable())
        for (int32_t i = 1; i <= fElements.GetCount(); ++i)
            WriteElement(fElements.At(i), stream, lastDataPosition);
    WriteEnd(stream, lastDataPosition);
}

void CHBCIMVEElement::WriteEnd(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (fElementType == HBCISyntax::kTypeGroupAsElement || fElementType == HBCISyntax::kSegmentEnd)
        WriteSeparator(fElementType, stream, lastDataPosition);
}

void CHBCIMVEElement::WriteElement(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                                   int32_t& lastDataPosition) const
{
    member->Write(stream, lastDataPosition);
}

int32_t CHBCIMVEElement::GetApproxDataSize() const
{
    // An unavailable group counts as one byte, enough for its lone separator.
    if (!IsAvailable())
        return 1;
    // Starts at 1 for the group's own end. Summing in 64 bits lets a total beyond INT32_MAX be
    // clamped instead of overflowing.
    int64_t size = 1;
    for (int32_t i = 1; i <= fElements.GetCount(); ++i)
        size += fElements.At(i)->GetApproxDataSize();
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

bool CHBCIMVEElement::IsValid(bool checkFlag)
{
    bool valid = true;
    // Members of an optional group that was left out are not checked, so a mandatory member inside
    // it raises no error.
    if (!IsOptional() || IsAvailable())
        for (int32_t i = 1; i <= fElements.GetCount(); ++i)
            if (!fElements.At(i)->IsValid(checkFlag))
                valid = false;
    if (!CHBCIElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

// Counts de and gd forward until the target is met and leaves them at its position. A '(' group
// that is itself the target is reported with gd 0. On false the counters stay advanced, so the
// caller can go on with the next sibling.
bool CHBCIMVEElement::GetElementPosition(int32_t& de, int32_t& gd, const CHBCIElement* target) const
{
    if (fElementType == HBCISyntax::kTypeGroupAsElement) {
        ++de;
        gd = 0;
    }
    if (target == this)
        return true;
    for (int32_t i = 1; i <= fElements.GetCount(); ++i)
        if (fElements.At(i)->GetElementPosition(de, gd, target))
            return true;
    return false;
}

// Same walk as GetElementPosition, but it calls the members' field-name variant all the way down,
// so a member type may count differently there.
bool CHBCIMVEElement::GetElementPositionForFieldName(int32_t& de, int32_t& gd, const CHBCIElement* target) const
{
    if (fElementType == HBCISyntax::kTypeGroupAsElement) {
        ++de;
        gd = 0;
    }
    if (target == this)
        return true;
    for (int32_t i = 1; i <= fElements.GetCount(); ++i)
        if (fElements.At(i)->GetElementPositionForFieldName(de, gd, target))
            return true;
    return false;
}

// The reverse of GetElementPosition: de and gd are counted down to zero. A '(' group entered with
// de 1 and gd 0 reaches 0 and 0 and returns itself; entered with de 1 and gd 2 it passes 0 and 2
// on to its members. A negative de means the position has been passed, which ends the loop.
CHBCIElement* CHBCIMVEElement::FindElementForPosition(int32_t& de, int32_t& gd) const
{
    if (fElementType == HBCISyntax::kTypeGroupAsElement)
        --de;
    if (de == 0 && gd == 0)
        return const_cast<CHBCIMVEElement*>(this);
    CHBCIElement* found = nullptr;
    for (int32_t i = 1; i <= fElements.GetCount() && found == nullptr && de >= 0; ++i)
        found = fElements.At(i)->FindElementForPosition(de, gd);
    return found;
}

CHBCISemicolonMVEElement::~CHBCISemicolonMVEElement() = default;

// In: the stream at the group element. The text up to the next ':' (or an
// enclosing separator) is read with escapes resolved, re-escaped with ';'
// turned into ':' and read member by member. Out: the stream after the
// group element. Bad member values are reported by the members.
void CHBCISemicolonMVEElement::Read(CRandomAccessStream_AC& stream)
{
    fReadError = false;
    CHBCIText text(this, HBCISyntax::kGroupElementEnd, 1, 0, kMaxSemicolonText);
    text.Read(stream);

    // The text holds kernel characters; the members read wire characters,
    // so each character goes back to the wire set before it is parsed again.
    const unsigned char* value = text.GetData();
    // An unavailable text counts as empty, so the members then read from an empty block.
    const int32_t length = text.IsAvailable() ? text.GetLength() : 0;
    HBCISecByteBlock block;
    SemicolonTextToWire(value, length, block);

    HBCIReadStream members(block);
    // The outer stream was already moved on by the text; the base Read works on the converted copy
    // alone.
    CHBCIMVEElement::Read(members);
}

void CHBCISemicolonMVEElement::WriteElement(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                                            int32_t& lastDataPosition) const
{
    // The member is written on its own first, so the conversion below cannot touch bytes already
    // in the target stream.
    TempHBCISecByteBlockStream scratch(kSemicolonScratchSize, kSemicolonScratchSize);
    int32_t scratchLastData = 0;
    member->Write(scratch, scratchLastData);
    const unsigned char* bytes = scratch.GetBuffer();
    const int32_t size = scratch.GetPosition();

    const int32_t start = stream.GetPosition();
    std::vector<unsigned char> converted(bytes, bytes + size);
    bool escaped = false;
    for (unsigned char& c : converted) {
        if (escaped)
            escaped = false;
        else if (c == HBCISyntax::kEscape)
            escaped = true;
        else if (c == HBCISyntax::kGroupElementEnd)
            c = ';';
    }
    stream.Write(converted.data(), static_cast<int32_t>(converted.size()));
    // The scratch position counts from 0 and is shifted to the target: start 40 and scratch
    // position 3 give 43. A member that reports no data leaves the caller's value unchanged.
    if (scratchLastData > 0)
        lastDataPosition = start + scratchLastData;
    // The vector is an ordinary buffer, so the member's bytes are overwritten before its memory is
    // released.
    SecureWipe(converted.data(), converted.size());
}

void CHBCISemicolonMVEElement::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable()) {
        const int32_t start = stream.GetPosition();
        for (int32_t i = 1; i <= fElements.GetCount(); ++i)
            WriteElement(fElements.At(i), stream, lastDataPosition);
        // Trailing empty members are dropped, never into data written before
        // the group or protected by the last data position.
        const int32_t floor = lastDataPosition > start ? lastDataPosition : start;
        int32_t p = stream.GetPosition();
        // Walks back one character at a time: "a;;" shrinks to "a", and the ':' written afterwards
        // makes it "a:".
        while (p > floor) {
            stream.SetPosition(p - 1);
            if (ReadHBCIChar(stream) != ';')
                break;
            --p;
        }
        // Each test read moves the stream forward again, so it must be set back for the ':' to
        // land on the first dropped ';'.
        stream.SetPosition(p);
    }
    WriteHBCIChar(stream, HBCISyntax::kGroupElementEnd);
}
