// Data element groups: an ordered set of member elements (simple data
// elements or further groups) that is read, written, validated and located
// as one unit. Every segment and every composite element derives from
// CHBCIMVEElement and differs only in the members it declares.
//
// A group is built with one of three element types:
//   '('  the group is one whole data element; it ends with '+'
//   ';'  the group is nested in another group; its members continue the
//        enclosing group's group elements and it writes no end of its own
//   '\'' a segment
// Simple members are created with type ':', nested groups with type ';'.
// Members are data members of the concrete group; the group's list only
// points to them, in wire order.
#pragma once

#include <cstdint>
#include <string>

#include "CHBCIElement.h"
#include "TemplateList_AC.h"

class CHBCIMVEElement : public CHBCIElement {
public:
    // growthHint: the group's usual member count, the list's first size.
    CHBCIMVEElement(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t growthHint);
    // Copies the element fields and starts an empty member list; the
    // subclass copies its members and appends them again.
    CHBCIMVEElement(const CHBCIMVEElement& other);
    CHBCIMVEElement& operator=(const CHBCIMVEElement&) = delete;
    ~CHBCIMVEElement() override;

    // True as soon as one member is available.
    bool IsAvailable() const override;
    // Hidden: ten asterisks. Otherwise each member's AsString followed by
    // the separator of its type, then the separator of the group's type;
    // cut at 255 characters.
    CStr255_AC AsString() const override;
    // The first element below the group (not the group itself) whose field
    // name matches; `count` counts matches over the whole walk.
    CHBCIElement* FindElementByName(const CStr255_AC& name, int32_t index, int32_t& count) const override;
    // The descriptions of the available members, one line each; hidden:
    // prefix and ten asterisks; empty when the group is not available.
    std::string GetDescription(const std::string& prefix) const override;
    // Reads every member in order. A group of type '(' then expects '+'
    // (consumed) or '\'' (left for the segment); a group of type '\'' expects
    // '\''. Anything else there is a surplus element: reported as 9110 with
    // that character, read-error flag set, the rest of the data element (or
    // segment) skipped. Missing trailing members read as not available;
    // nothing is thrown for bad data, only the stream's own failures pass.
    void Read(CRandomAccessStream_AC& stream) override;
    // When available, or always for type ';', writes every member through
    // WriteElement; then WriteEnd. An unavailable '(' group is a lone '+'.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    // '(' drops trailing ':' and writes '+'; '\'' drops trailing '+' and
    // writes '\''; ';' writes nothing.
    void WriteEnd(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // When the group is available or mandatory every member is validated
    // (all of them, every failure reported); then the group's own check
    // (9160 for a mandatory group that is not available).
    bool IsValid(bool checkFlag) override;
    // A '(' group counts one data element and restarts the group elements;
    // ';' counts nothing of its own. Then the members are walked in order.
    bool GetElementPosition(int32_t& de, int32_t& gd, const CHBCIElement* target) const override;
    bool GetElementPositionForFieldName(int32_t& de, int32_t& gd, const CHBCIElement* target) const override;
    CHBCIElement* FindElementForPosition(int32_t& de, int32_t& gd) const override;

    // Writes one member.
    virtual void WriteElement(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                              int32_t& lastDataPosition) const;

    // Appends a member in wire order and makes the group its parent.
    CHBCIElement* AddElement(CHBCIElement* member);

    int32_t GetElementCount() const { return fElements.GetCount(); }
    // 1-based; null outside 1..count.
    CHBCIElement* GetElementAt(int32_t index) const;
    int32_t GetGrowthHint() const { return fGrowthHint; }

protected:
    TemplateList_AC<CHBCIElement> fElements;
    int32_t fGrowthHint;
};

// A group whose members share one group element, separated by ';' on the
// wire: the values a, b and c go out as a;b;c followed by ':'.
class CHBCISemicolonMVEElement : public CHBCIMVEElement {
public:
    using CHBCIMVEElement::CHBCIMVEElement;
    CHBCISemicolonMVEElement(const CHBCISemicolonMVEElement& other) = default;
    ~CHBCISemicolonMVEElement() override;

    // Reads the group element as one text (escapes resolved), turns the
    // ';' into member separators and reads the members from that. Errors
    // are reported by the text and the members; the stream's failures pass.
    void Read(CRandomAccessStream_AC& stream) override;
    // When available, the members separated by ';' with trailing empty ones
    // dropped; then ':' in every case.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    // The member's wire form with its unescaped ':' turned into ';'.
    void WriteElement(const CHBCIElement* member, CRandomAccessStream_AC& stream,
                      int32_t& lastDataPosition) const override;
};
