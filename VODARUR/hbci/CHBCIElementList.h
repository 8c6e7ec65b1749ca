// Repeated elements: one data element, group element or group that occurs
// a bounded or unbounded number of times at one position of a segment or
// group.
//
// CHBCIElementList<T> owns its members (in wire order) and a prototype from
// which every new member is copied. Minimum and maximum count bound the
// repetitions; kHBCIUnboundedCount means "no limit". A bounded list writes
// one empty prototype for every missing repetition, so the positions of the
// elements after it stay right; the enclosing group or segment end drops
// those separators when nothing follows.
//
// CHBCISemikolonElementList<T> carries its repetitions inside a single group
// element, separated by ';' (1;2;3:). It reads and writes the same members
// and maps ';' to and from the ordinary ':' syntax.
//
// All work is done out of line by the untyped CHBCIElementListCore; the
// template only adds the typed member list and casts, since this header is
// included by nearly every segment.
#pragma once

#include <cstdint>
#include <string>

#include "CHBCIElement.h"
#include "TemplateList_AC.h"

// The maximum count of a list without an upper limit.
inline constexpr int32_t kHBCIUnboundedCount = 2147483647;

// Codes the list reports for a wrong number of repetitions (localized texts
// 9002/7 and 9002/8; the parameter is the member count).
namespace HBCIElementListErr {
inline constexpr int32_t kTooFew = 9160;
inline constexpr int32_t kTooMany = 9170;
inline constexpr int16_t kTextTooFew = 7;
inline constexpr int16_t kTextTooMany = 8;
} // namespace HBCIElementListErr

// The type-dependent pieces the untyped core needs: how to copy a member
// and how to turn the pointers the typed list stores into elements (a T* and
// its CHBCIElement base need not share an address).
struct HBCIElementListMemberOps {
    CHBCIElement* (*copy)(const CHBCIElement& source);
    CHBCIElement* (*toElement)(void* stored);
    void* (*toStored)(CHBCIElement* element);
};

class CHBCIElementListCore : public CHBCIElement {
public:
    ~CHBCIElementListCore() override;

    // At least one member is available.
    bool IsAvailable() const override;
    // Hidden: ten asterisks. Otherwise every member's AsString followed by
    // the separator of its type ('(' shows as '+'), cut at 255 characters.
    CStr255_AC AsString() const override;
    // The first element below a member that carries `name` (occurrences are
    // counted in `count` across the walk); the list itself never matches.
    CHBCIElement* FindElementByName(const CStr255_AC& name, int32_t index, int32_t& count) const override;
    // Hidden: prefix + ten asterisks. Not available: "". Plain members:
    // prefix, field name, ": ", the values joined by ", ", CR. Group
    // members: each member's description.
    std::string GetDescription(const std::string& prefix) const override;
    // Empties the list, then reads repetitions until the maximum count is
    // reached or the next character ends an enclosing level for the
    // prototype. Empty repetitions count but are not kept. Counts are not
    // checked here (IsValid does). A member that throws is dropped and the
    // failure passed on; the members before it stay.
    void Read(CRandomAccessStream_AC& stream) override;
    // Every member through WriteElement, then (bounded lists) one empty
    // prototype per missing repetition. No separator of its own.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // 9160 below the minimum, 9170 above the maximum (parameter: the count),
    // then every member's own check; true only when all pass.
    bool IsValid(bool checkFlag) override;
    bool GetElementPosition(int32_t& de, int32_t& gd, const CHBCIElement* target) const override;
    // All repetitions share the position of the first one, so that they
    // share one field name.
    bool GetElementPositionForFieldName(int32_t& de, int32_t& gd, const CHBCIElement* target) const override;
    CHBCIElement* FindElementForPosition(int32_t& de, int32_t& gd) const override;

    // A new member copied from the prototype (empty when the prototype is,
    // with the list as parent); not yet in the list, the caller owns it.
    virtual CHBCIElement* NewFromPrototype();
    // Bounded lists fill missing repetitions with empty prototypes.
    virtual bool MustWriteEmptyElements() const;
    // Writes one member (value and its own separator).
    virtual void WriteElement(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                              int32_t& lastDataPosition) const;
    // Deletes all members; the prototype stays.
    virtual void Reset();

    int32_t GetMinimumCount() const { return fMinimumCount; }
    int32_t GetMaximumCount() const { return fMaximumCount; }
    void SetMinimumCount(int32_t count) { fMinimumCount = count; }
    void SetMaximumCount(int32_t count) { fMaximumCount = count; }
    int32_t GetMemberCount() const;
    // Member `index` (1-based) as an element; the index must be valid.
    CHBCIElement* MemberElementAt(int32_t index) const;
    // Takes ownership of `member`, appends it and makes the list its parent.
    void AppendMember(CHBCIElement* member);
    CHBCIElement* PrototypeElement() const { return fPrototype; }

protected:
    // `members` is the typed list of the derived class; it may not be
    // constructed yet and is not touched here. A null prototype throws 100.
    CHBCIElementListCore(CHBCIElement* parent, int32_t minimumCount, int32_t maximumCount,
                         CHBCIElement* prototype, CVoidList_AC& members, const HBCIElementListMemberOps& ops);
    // Copies the element fields, the counts and the prototype (a null source
    // prototype throws 100); the members are copied by CopyMembersFrom once
    // the typed list exists.
    CHBCIElementListCore(const CHBCIElementListCore& other, CVoidList_AC& members);
    CHBCIElementListCore& operator=(const CHBCIElementListCore&) = delete;

    void CopyMembersFrom(const CHBCIElementListCore& other);
    // Replaces the prototype (null throws 100, the current one does nothing,
    // another one deletes all members first). The new prototype's parent is
    // left as the caller set it.
    void ReplacePrototype(CHBCIElement* prototype);

    // The semicolon form: one ':' text whose ';'-separated parts are read as
    // the repetitions; the written members joined by ';', trailing empty
    // ones dropped, closed by ':'.
    void ReadSemicolonList(CRandomAccessStream_AC& stream);
    void WriteSemicolonList(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const;
    void WriteSemicolonMember(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                              int32_t& lastDataPosition) const;

private:
    // Counts the list as one element of the prototype's kind.
    void CountListItself(int32_t& de, int32_t& gd) const;
    // Removes member `index` from the list and deletes it.
    void DeleteMemberAt(int32_t index);

    CVoidList_AC& fMembers;
    const HBCIElementListMemberOps& fOps;
    CHBCIElement* fPrototype;
    int32_t fMinimumCount;
    int32_t fMaximumCount;
};

template <class T>
class CHBCIElementList : public CHBCIElementListCore {
public:
    // prototype: the member template, normally empty, optional, of type ':'
    // or '+' with the member's own limits; the list owns it and becomes its
    // parent. A null prototype throws 100. initialCapacity presizes the
    // member list.
    CHBCIElementList(CHBCIElement* parent, int32_t minimumCount, int32_t maximumCount, T* prototype,
                     int32_t initialCapacity)
        : CHBCIElementListCore(parent, minimumCount, maximumCount, prototype, fList, kOps),
          fList(initialCapacity)
    {
    }
    // The same parent (until the embedding class adopts the copy), counts,
    // a copy of the prototype and of every member.
    CHBCIElementList(const CHBCIElementList& other)
        : CHBCIElementListCore(other, fList), fList(other.fList.GetCount())
    {
        CopyMembersFrom(other);
    }
    ~CHBCIElementList() override { Reset(); }

    T* NewFromPrototype() override { return static_cast<T*>(CHBCIElementListCore::NewFromPrototype()); }
    virtual void SetPrototype(T* prototype) { ReplacePrototype(prototype); }

    T* GetPrototype() const { return static_cast<T*>(PrototypeElement()); }
    // The members in wire order. Embedding classes count, index and iterate
    // them and append members they made themselves (set the list as their
    // parent, or use AddMember); the list deletes its members.
    TemplateAutoList_AC<T>& GetMembers() { return fList; }
    const TemplateAutoList_AC<T>& GetMembers() const { return fList; }
    T* At(int32_t index) const { return fList.At(index); }
    int32_t GetCount() const { return fList.GetCount(); }
    // Appends `member`, which the list then owns, and makes the list its parent.
    void AddMember(T* member) { AppendMember(member); }

private:
    static CHBCIElement* CopyMember(const CHBCIElement& source) { return new T(static_cast<const T&>(source)); }
    static CHBCIElement* StoredToElement(void* stored) { return static_cast<T*>(stored); }
    static void* ElementToStored(CHBCIElement* element) { return static_cast<T*>(element); }
    static constexpr HBCIElementListMemberOps kOps{&CopyMember, &StoredToElement, &ElementToStored};

    TemplateAutoList_AC<T> fList;
};

template <class T>
class CHBCISemikolonElementList : public CHBCIElementList<T> {
public:
    using CHBCIElementList<T>::CHBCIElementList;
    CHBCISemikolonElementList(const CHBCISemikolonElementList& other) = default;
    ~CHBCISemikolonElementList() override = default;

    void Read(CRandomAccessStream_AC& stream) override { this->ReadSemicolonList(stream); }
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override
    {
        this->WriteSemicolonList(stream, lastDataPosition);
    }
    bool MustWriteEmptyElements() const override { return false; }
    void WriteElement(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                      int32_t& lastDataPosition) const override
    {
        this->WriteSemicolonMember(member, stream, lastDataPosition);
    }
};
