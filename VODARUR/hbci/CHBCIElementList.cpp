/*
 * Holds the repetitions of one element of the message tree as members copied from a prototype, and
 * reads, writes, checks and locates them. The core knows its members only as CHBCIElement, so
 * copies and the stored pointer form go through the operations table it is given. The prototype
 * also stands in for missing repetitions: a bounded list counts and writes it up to the maximum,
 * so that whatever follows keeps its place on the wire. The semicolon functions handle repetitions
 * packed into a single group element and joined by ';'. They translate to and from ordinary ':'
 * syntax, so that the members' own Read and Write can be reused.
 */
#include "CHBCIElementList.h"

#include <algorithm>
#include <vector>

#include "CHBCIBaseElements.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"

namespace {

// The ten asterisks that stand for a hidden list.
constexpr const char* kHiddenMask = "**********";

// Longest text the semicolon reader accepts as one group element.
constexpr int32_t kSemicolonTextMaximum = 65536;

// Scratch stream of the semicolon writer: first size and growth step.
constexpr int32_t kScratchSize = 256;

// What AsString appends after an element of `type`.
void AppendTypeSeparator(std::string& text, int32_t type)
{
    // A group that fills a data element ends in '+' on the wire, so '(' shows as '+'. Nested
    // groups and lists have no separator of their own and add nothing.
    switch (type) {
    case HBCISyntax::kSegmentEnd:
    case HBCISyntax::kElementEnd:
    case HBCISyntax::kGroupElementEnd:
        text.push_back(static_cast<char>(type));
        break;
    case HBCISyntax::kTypeGroupAsElement:
        text.push_back(static_cast<char>(HBCISyntax::kElementEnd));
        break;
    default:
        break;
    }
}

// Whether `element` is `ancestor` or lies below it.
bool IsAtOrBelow(const CHBCIElement* element, const CHBCIElement* ancestor)
{
    for (const CHBCIElement* e = element; e != nullptr; e = e->GetParent())
        if (e == ancestor)
            return true;
    return false;
}

} // namespace

// Takes ownership of the prototype. The member list belongs to the derived class and is not
// constructed yet at this point, so the reference may be bound here but not used. The list itself
// has status 1, optional; whether repetitions are required is decided by the minimum count in
// IsValid.
CHBCIElementListCore::CHBCIElementListCore(CHBCIElement* parent, int32_t minimumCount, int32_t maximumCount,
                                           CHBCIElement* prototype, CVoidList_AC& members,
                                           const HBCIElementListMemberOps& ops)
    : CHBCIElement(parent, HBCISyntax::kTypeNone, 1),
      fMembers(members),
      fOps(ops),
      fPrototype(prototype),
      fMinimumCount(minimumCount),
      fMaximumCount(maximumCount)
{
    if (fPrototype == nullptr)
        ThrowACMemFullError();
    fPrototype->SetParent(this);
}

// Copies the prototype but no members, because the derived class's list does not exist yet;
// CopyMembersFrom brings them over once it does.
CHBCIElementListCore::CHBCIElementListCore(const CHBCIElementListCore& other, CVoidList_AC& members)
    : CHBCIElement(other),
      fMembers(members),
      fOps(other.fOps),
      fPrototype(nullptr),
      fMinimumCount(other.fMinimumCount),
      fMaximumCount(other.fMaximumCount)
{
    if (other.fPrototype == nullptr)
        ThrowACMemFullError();
    fPrototype = fOps.copy(*other.fPrototype);
    // A copied prototype would still point at the source list; new members
    // copied from it must belong to this one.
    fPrototype->SetParent(this);
}

CHBCIElementListCore::~CHBCIElementListCore()
{
    // The members went with the typed list of the derived class.
    delete fPrototype;
}

void CHBCIElementListCore::CopyMembersFrom(const CHBCIElementListCore& other)
{
    // Members are added to those already present, so a caller that wants an exact copy must empty
    // the list first.
    const int32_t count = other.GetMemberCount();
    for (int32_t i = 1; i <= count; ++i)
        AppendMember(fOps.copy(*other.MemberElementAt(i)));
}

int32_t CHBCIElementListCore::GetMemberCount() const
{
    return fMembers.GetCount();
}

CHBCIElement* CHBCIElementListCore::MemberElementAt(int32_t index) const
{
    // Indexes start at 1. The list stores untyped pointers in the form toStored made, so they must
    // come back through toElement and not through a direct cast.
    return fOps.toElement(fMembers.GetVoidAt(index));
}

void CHBCIElementListCore::AppendMember(CHBCIElement* member)
{
    if (member == nullptr)
        ThrowACMemFullError();
    // From here on the list owns the member, even on failure: if it cannot be stored it is deleted
    // before the exception goes on, so callers must not delete it themselves.
    void* stored = fOps.toStored(member);
    try {
        fMembers.AddElement(&stored);
    } catch (...) {
        delete member;
        throw;
    }
    member->SetParent(this);
}

void CHBCIElementListCore::DeleteMemberAt(int32_t index)
{
    // The pointer is fetched before the entry goes, and the entry goes before the element is
    // deleted, so the list never holds a pointer to a deleted element.
    CHBCIElement* member = MemberElementAt(index);
    fMembers.RemoveElementsAt(index, 1);
    delete member;
}

void CHBCIElementListCore::ReplacePrototype(CHBCIElement* prototype)
{
    if (prototype == nullptr)
        ThrowACMemFullError();
    // Without this return the prototype would be deleted below and then kept as a dangling
    // pointer.
    if (prototype == fPrototype)
        return;
    // The present members are copies of the old prototype and would not match the new one.
    Reset();
    delete fPrototype;
    fPrototype = prototype;
}

bool CHBCIElementListCore::IsAvailable() const
{
    const int32_t count = GetMemberCount();
    for (int32_t i = 1; i <= count; ++i)
        if (MemberElementAt(i)->IsAvailable())
            return true;
    return false;
}

CStr255_AC CHBCIElementListCore::AsString() const
{
    if (IsHidden())
        return CStr255_AC(kHiddenMask);
    std::string text;
    const int32_t count = GetMemberCount();
    // A short string holds 255 characters, so collecting more members would be wasted. The size is
    // tested before a member is added, so the text can still run past 255.
    for (int32_t i = 1; i <= count && text.size() < 255; ++i) {
        const CHBCIElement* member = MemberElementAt(i);
        text += member->AsString().View();
        AppendTypeSeparator(text, member->GetElementType());
    }
    AppendTypeSeparator(text, GetElementType());
    return CStr255_AC(std::string_view(text));
}

CHBCIElement* CHBCIElementListCore::FindElementByName(const CStr255_AC& name, int32_t index, int32_t& count) const
{
    // The count runs on from member to member, so index 2 finds the second match across all
    // repetitions. The list does not count itself.
    const int32_t members = GetMemberCount();
    for (int32_t i = 1; i <= members; ++i)
        if (CHBCIElement* found = MemberElementAt(i)->FindElementByName(name, index, count))
            return found;
    return nullptr;
}

std::string CHBCIElementListCore::GetDescription(const std::string& prefix) const
{
    if (IsHidden())
        return prefix + kHiddenMask;
    if (!IsAvailable())
        return std::string();

    const int32_t count = GetMemberCount();
    const int32_t prototypeType = fPrototype->GetElementType();
    std::string description;
    // Repeated simple elements share one line, such as "name: a, b" and a CR. Groups and other
    // members describe themselves one after the other.
    if (prototypeType == HBCISyntax::kElementEnd || prototypeType == HBCISyntax::kGroupElementEnd) {
        description = prefix;
        description += GetFieldName(false).View();
        description += ": ";
        for (int32_t i = 1; i <= count; ++i) {
            if (i > 1)
                description += ", ";
            description += MemberElementAt(i)->AsString().View();
        }
        description += '\r';
    } else {
        for (int32_t i = 1; i <= count; ++i)
            description += MemberElementAt(i)->GetDescription(prefix);
    }
    return description;
}

void CHBCIElementListCore::Read(CRandomAccessStream_AC& stream)
{
    Reset();
    for (int32_t repetition = 0; repetition < fMaximumCount; ++repetition) {
        // Looks one byte ahead and steps back. In a:b+ with ':' members, b gives the '+' back to
        // the stream, and seeing it here ends the list without consuming it.
        const unsigned char next = ReadHBCIChar(stream);
        stream.SetPosition(stream.GetPosition() - 1);
        if (fPrototype->IsHigherLevelSeparator(next))
            break;

        // The member joins the list before it reads, so that errors it reports find their segment,
        // message and field name through the parent chain. The loop counts repetitions, not
        // members: a::c uses up three of the maximum but leaves two members.
        AppendMember(NewFromPrototype());
        const int32_t index = GetMemberCount();
        CHBCIElement* member = MemberElementAt(index);
        try {
            member->Read(stream);
        } catch (const CException_AC&) {
            DeleteMemberAt(index);
            throw;
        }
        // An empty repetition (the middle of a::c) keeps its place on the
        // wire but is not kept as a member.
        if (!member->IsAvailable())
            DeleteMemberAt(index);
    }
}

void CHBCIElementListCore::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    // The counter carries over into the padding loop. With a maximum of 4 and ':' members a and b,
    // the list writes a:b: and then two empty prototypes, giving a:b::: until a later separator
    // drops the trailing ones.
    int32_t written = 0;
    if (IsAvailable()) {
        const int32_t count = GetMemberCount();
        for (int32_t i = 1; i <= count; ++i, ++written)
            WriteElement(MemberElementAt(i), stream, lastDataPosition);
    }
    if (MustWriteEmptyElements())
        for (; written < fMaximumCount; ++written)
            WriteElement(fPrototype, stream, lastDataPosition);
}

int32_t CHBCIElementListCore::GetApproxDataSize() const
{
    // Summed in 64 bits and clamped at the end, because a large maximum times the prototype's size
    // can exceed 32 bits.
    int64_t size = 1;
    const int32_t count = GetMemberCount();
    if (IsAvailable())
        for (int32_t i = 1; i <= count; ++i)
            size += MemberElementAt(i)->GetApproxDataSize();
    if (MustWriteEmptyElements() && count < fMaximumCount)
        size += static_cast<int64_t>(fMaximumCount - count) * fPrototype->GetApproxDataSize();
    return static_cast<int32_t>(std::clamp<int64_t>(size, 0, INT32_MAX));
}

bool CHBCIElementListCore::IsValid(bool checkFlag)
{
    bool valid = true;
    const int32_t count = GetMemberCount();
    if (count < fMinimumCount) {
        ReportElementError(HBCIElementListErr::kTooFew, CStr255_AC::FromLong(count),
                           HBCIElementListErr::kTextTooFew);
        valid = false;
    } else if (count > fMaximumCount) {
        ReportElementError(HBCIElementListErr::kTooMany, CStr255_AC::FromLong(count),
                           HBCIElementListErr::kTextTooMany);
        valid = false;
    }
    // Goes on after a failure, so that every bad member gets its own report.
    for (int32_t i = 1; i <= count; ++i)
        if (!MemberElementAt(i)->IsValid(checkFlag))
            valid = false;
    return valid;
}

void CHBCIElementListCore::CountListItself(int32_t& de, int32_t& gd) const
{
    // The list stands where its first repetition stands: a repetition of
    // data elements or of whole-element groups is a data element, anything
    // else a group element.
    const int32_t type = fPrototype->GetElementType();
    // From de 3, gd 2 a list of data elements moves to 4, 0 and a list of group elements to 3, 3.
    if (type == HBCISyntax::kTypeGroupAsElement || type == HBCISyntax::kElementEnd) {
        ++de;
        gd = 0;
    } else {
        ++gd;
    }
}

bool CHBCIElementListCore::GetElementPosition(int32_t& de, int32_t& gd, const CHBCIElement* target) const
{
    if (target == this) {
        CountListItself(de, gd);
        return true;
    }
    const int32_t count = GetMemberCount();
    for (int32_t i = 1; i <= count; ++i)
        if (MemberElementAt(i)->GetElementPosition(de, gd, target))
            return true;
    // Missing repetitions are counted just as Write pads them: a list of '+' elements with maximum
    // 5 and two members moves de on by 5.
    if (MustWriteEmptyElements())
        for (int32_t i = count; i < fMaximumCount; ++i)
            fPrototype->GetElementPosition(de, gd, target);
    return false;
}

bool CHBCIElementListCore::GetElementPositionForFieldName(int32_t& de, int32_t& gd,
                                                          const CHBCIElement* target) const
{
    if (target == this) {
        CountListItself(de, gd);
        return true;
    }
    // Just the member that holds the target moves the counters, so the third repetition gets the
    // same position as the first. When the target lies elsewhere, the prototype counts once for
    // the whole list.
    const int32_t count = GetMemberCount();
    for (int32_t i = 1; i <= count; ++i) {
        const CHBCIElement* member = MemberElementAt(i);
        if (IsAtOrBelow(target, member)) {
            member->GetElementPositionForFieldName(de, gd, target);
            return true;
        }
    }
    fPrototype->GetElementPositionForFieldName(de, gd, target);
    return false;
}

CHBCIElement* CHBCIElementListCore::FindElementForPosition(int32_t& de, int32_t& gd) const
{
    const int32_t count = GetMemberCount();
    CHBCIElement* found = nullptr;
    // A de below 0 means that the wanted position has been passed, so the search ends.
    for (int32_t i = 1; i <= count && found == nullptr && de >= 0; ++i)
        found = MemberElementAt(i)->FindElementForPosition(de, gd);
    return found;
}

CHBCIElement* CHBCIElementListCore::NewFromPrototype()
{
    return fOps.copy(*fPrototype);
}

bool CHBCIElementListCore::MustWriteEmptyElements() const
{
    // An unbounded list has no fixed number of places to fill.
    return fMaximumCount != kHBCIUnboundedCount;
}

void CHBCIElementListCore::WriteElement(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                                        int32_t& lastDataPosition) const
{
    member->Write(stream, lastDataPosition);
}

void CHBCIElementListCore::Reset()
{
    // Deletes from the back, so that no remaining member has to move down. The prototype stays.
    CDynamicArrayShrinkGuard guard(fMembers);
    for (int32_t index = GetMemberCount(); index > 0; --index)
        DeleteMemberAt(index);
}

void CHBCIElementListCore::ReadSemicolonList(CRandomAccessStream_AC& stream)
{
    Reset();

    // The whole list is first read as one optional text, a;b for example, which becomes a:b below.
    // Being a child of this list, the text reports its errors in the right place.
    CHBCIText whole(this, HBCISyntax::kGroupElementEnd, 1, 0, kSemicolonTextMaximum);
    whole.Read(stream);
    const unsigned char* text = whole.GetData();
    const int32_t length = whole.GetLength();

    // Turn the group element back into ':'-separated wire syntax: the text
    // came out of the reader in kernel characters with its escapes resolved,
    // so separators and escape characters get their '?' again and every
    // character goes back to the wire set, which the member readers expect.
    HBCISecByteBlock block;
    SemicolonTextToWire(text, length, block);

    HBCIReadStream repetitions(block);
    // The qualified call runs the ordinary reader even if a derived class overrides Read; a
    // virtual call could come back here and expect semicolon text again.
    CHBCIElementListCore::Read(repetitions);
}

void CHBCIElementListCore::WriteSemicolonMember(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                                                int32_t& lastDataPosition) const
{
    // The member writes to a stream of its own, so its separators can be changed before they reach
    // the real one. Positions in it start at 0 and are shifted by the real start position at the
    // end.
    TempHBCISecByteBlockStream scratch(kScratchSize, kScratchSize);
    int32_t scratchLastData = 0;
    member->Write(scratch, scratchLastData);
    const int32_t size = scratch.GetSize();
    const unsigned char* bytes = scratch.GetBuffer();

    // Copy with the member's own ':' separators turned into ';'. The end of
    // the member's data (an escaped or binary separator included) becomes
    // the last data position, so that dropping trailing empty repetitions
    // never eats into a value.
    const int32_t start = stream.GetPosition();
    int32_t dataEnd = scratchLastData;
    std::vector<unsigned char> copy(bytes, bytes + size);
    // A character after '?' is data and keeps its form. The value a:b arrives as a?:b: and leaves
    // as a?:b; with dataEnd 4, so just the last character may be dropped later.
    bool escaped = false;
    for (int32_t i = 0; i < size; ++i) {
        const unsigned char wire = copy[static_cast<size_t>(i)];
        const unsigned char c = CharFromHBCI(wire);
        if (escaped) {
            escaped = false;
            dataEnd = std::max(dataEnd, i + 1);
        } else if (c == HBCISyntax::kEscape) {
            escaped = true;
            dataEnd = std::max(dataEnd, i + 1);
        } else if (c == HBCISyntax::kGroupElementEnd) {
            copy[static_cast<size_t>(i)] = CharToHBCI(';');
        } else if (!HBCISyntax::IsSeparator(c)) {
            dataEnd = std::max(dataEnd, i + 1);
        }
    }
    if (size > 0)
        stream.Write(copy.data(), size);
    // The copy holds the member's value in the clear, so it is overwritten before its memory is
    // released.
    SecureWipe(copy.data(), copy.size());
    // An empty member leaves dataEnd at 0 and the last data position alone, which lets its ';' be
    // dropped.
    if (dataEnd > 0)
        lastDataPosition = std::max(lastDataPosition, start + dataEnd);
}

void CHBCIElementListCore::WriteSemicolonList(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable()) {
        const int32_t count = GetMemberCount();
        for (int32_t i = 1; i <= count; ++i)
            WriteElement(MemberElementAt(i), stream, lastDataPosition);
    }

    // Drop the separators of empty trailing repetitions.
    const int32_t lowest = std::max(lastDataPosition, 1);
    // With a;b; written from position 20, the last data position is 23 and end starts at 24. The
    // ';' at 23 is dropped, the loop stops there, and the ':' takes its place: a;b: is the result.
    int32_t end = stream.GetPosition();
    while (end - 1 >= lowest) {
        stream.SetPosition(end - 1);
        if (ReadHBCIChar(stream) != ';')
            break;
        --end;
    }
    // Reading the dropped separators moved the position past them, so it must be set back before
    // the ':' is written. An empty list still writes this ':' to keep its place in the group.
    stream.SetPosition(end);
    WriteHBCIChar(stream, HBCISyntax::kGroupElementEnd);
}
