// The containers of complex schema types: a sequence of children in schema
// order, a choice of which exactly one alternative may be present, a
// repetition filled through a factory, and the element that reads and forgets
// an element the schema does not declare. Containers own what is added to
// them and delete it with themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CXMLBaseType.h"

// Skipped elements nested deeper than this fail with
// XMLParserError::kNestingTooDeep rather than exhaust the stack.
inline constexpr int32_t kMaxXMLSkipDepth = 256;

// Makes a new, empty element: an occurrence of a repetition, or a child of a
// sequence that is made on first use.
using XMLElementFactory = CXMLBaseType* (*)();

class CXMLSequence : public CXMLTag {
public:
    explicit CXMLSequence(const char* name);
    ~CXMLSequence() override;

    int32_t GetApproxDataSize() override;
    void WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteAttribute(CRandomAccessStream_AC& stream) override;
    bool IsEmpty() override;
    bool Validate(std::string& errorText) override;
    // Strict: children in schema order, an undeclared element ends the
    // content. Lenient: any order, undeclared elements skipped, a child that
    // fails to read skipped as if undeclared.
    void ReadContent(CRandomAccessStream_AC& stream) override;

    // Appends the child (owned; null ignored) in schema order.
    void AddElement(CXMLBaseType* child);
    // Appends the place of an optional child that is made only when it is
    // first asked for (GetElementAt) or looked for while reading, by
    // factories[place], place counted from 0 in schema order. Every such
    // place of a sequence names the same table, a constant of its class with
    // one entry per child (null for the others). Most of a payment's optional
    // subtrees stay absent in a written document; made up front they were
    // most of the nodes, the time and the memory of a large one. Until it is
    // made, the place is null in GetElements and counts as an absent
    // optional child: empty, valid, not written.
    void AddElementOnDemand(const XMLElementFactory* factories);
    // The child at `index` in schema order, made now when it was still to
    // be made (the sequence owns it like any other child).
    CXMLBaseType* GetElementAt(std::size_t index) const;
    // In schema order; null for a child still to be made.
    const std::vector<CXMLBaseType*>& GetElements() const { return fChildren; }

    bool fLenient = false;

protected:
    // Room for the children a schema class is about to add.
    void ReserveElements(std::size_t count) { fChildren.reserve(count); }

private:
    void ReadStrict(CRandomAccessStream_AC& stream);
    void ReadLenient(CRandomAccessStream_AC& stream);

    // Mutable: making a child on first use does not change what the
    // sequence holds, only when the node comes into being.
    mutable std::vector<CXMLBaseType*> fChildren;
    // The class's factories of the children made on first use; null while
    // the sequence has no such child.
    const XMLElementFactory* fFactories = nullptr;
};

class CXMLChoice : public CXMLTag {
public:
    CXMLChoice();
    ~CXMLChoice() override;

    int32_t GetApproxDataSize() override;
    void WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteEndTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteAttribute(CRandomAccessStream_AC& stream) override;
    bool IsEmpty() override;
    bool Validate(std::string& errorText) override;
    // The first and last alternatives' names joined by '-'.
    std::string GetName() override;
    // Every alternative is tried in place; failures are dropped.
    void Read(CRandomAccessStream_AC& stream) override;
    void ReadContent(CRandomAccessStream_AC& stream) override;

    // Appends the alternative (owned; null ignored) and makes it optional.
    void AddAlternative(CXMLBaseType* alternative);
    // Appends the place of an alternative made on first use, as
    // CXMLSequence::AddElementOnDemand does for a child: null until made,
    // and absent while null.
    void AddAlternativeOnDemand(const XMLElementFactory* factories);
    // The alternative at `index`, made now when it was still to be made.
    CXMLBaseType* GetAlternativeAt(std::size_t index) const;
    // In order; null for an alternative still to be made.
    const std::vector<CXMLBaseType*>& GetAlternatives() const { return fAlternatives; }

private:
    mutable std::vector<CXMLBaseType*> fAlternatives;
    const XMLElementFactory* fFactories = nullptr;
};

class CXMLMultipleOccurence : public CXMLBaseType {
public:
    using Factory = XMLElementFactory;
    static constexpr int32_t kUnbounded = 2147483647;

    explicit CXMLMultipleOccurence(Factory factory);
    ~CXMLMultipleOccurence() override;

    int32_t GetApproxDataSize() override;
    void WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteAttribute(CRandomAccessStream_AC& stream) override;
    bool IsEmpty() override;
    bool Validate(std::string& errorText) override;
    // The name the factory gives a new occurrence; "" without factory.
    std::string GetName() override;
    // The parent's namespace; "" without parent.
    const char* GetNamespace() override;
    // Reads occurrences while they follow; the maximum is not enforced here.
    // Without factory: CException_AC 100.
    void Read(CRandomAccessStream_AC& stream) override;

    // The factory's new element; null without factory.
    CXMLBaseType* CreateElement();
    // Appends the occurrence (owned; null ignored).
    void AddElement(CXMLBaseType* occurrence);
    const std::vector<CXMLBaseType*>& GetElements() const { return fOccurrences; }

    int32_t fMinOccurs = 1;
    int32_t fMaxOccurs = 1;

private:
    void AppendOccursError(std::string& errorText, const char* relation, int32_t bound);

    std::vector<CXMLBaseType*> fOccurrences;
    Factory fFactory;
};

// Reads one whole element of any name and forgets it (attributes too).
class CXMLSkipElement : public CXMLTag {
public:
    CXMLSkipElement();

    void ReadContent(CRandomAccessStream_AC& stream) override;
    // Adopts the read name while its own is empty.
    std::string ReadTagName(CRandomAccessStream_AC& stream) override;

private:
    explicit CXMLSkipElement(int32_t depth);

    int32_t fDepth = 0;
};

// Skips character data, comments, processing instructions and CDATA.
void SkipXMLCharacterData(CRandomAccessStream_AC& stream);
