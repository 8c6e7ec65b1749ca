// The schema-driven XML model: every XML Schema type of a supported schema is
// a class, and a tree of their instances mirrors one document. Each node
// writes itself to a byte stream, reads itself back in schema order and
// validates itself against its facets, collecting localized problem texts.
//
// This unit holds the root of every node (CXMLBaseType), the named element
// (CXMLTag), the element or attribute with a text value (CXMLValue), the read
// failure (CXMLReadException) and the composition of the texts, whose keys
// are entries of the kernel's text table "HBCIText" ("^0" is the element's
// name, "^1" to "^3" further values).
//
// Reading: Read consumes the element at the stream position, or leaves the
// position and the element absent when another element or the parent's end
// tag follows. Failures are CXMLReadException (element and reason key); the
// end of the data inside an element is the stream's CException_AC 301.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CStr255_AC.h"
#include "CStream_AC.h"

class CXMLValue;

// The storage of nodes and values (XMLNodePool.h, which holds the pool).
void* AllocateXMLNode(std::size_t size);
void FreeXMLNode(void* node, std::size_t size) noexcept;

// Reason keys of reading failures.
namespace XMLParserError {
inline constexpr const char* kText = "XMLParserErrorText";
inline constexpr const char* kUnknownSyntax = "XMLParserErrorUnknownSyntax";
inline constexpr const char* kMissingClosingSign = "XMLParserErrorMissingClosingSign";
inline constexpr const char* kMissingClosingTag = "XMLParserErrorMissingClosingTag";
inline constexpr const char* kInvalidClosingTagName = "XMLParserErrorInvalidClosingTagName";
inline constexpr const char* kAttributeNoEqualSign = "XMLParserErrorAttributeNoEqualSign";
inline constexpr const char* kAttributeNotQuoted = "XMLParserErrorAttributeNotQuoted";
inline constexpr const char* kUnknownDtdSyntax = "XMLParserErrorUnknownDtdSyntax";
inline constexpr const char* kEncoding = "kXMLParserErrorEncoding";
// Elements nested deeper than the reader follows (kMaxXMLSkipDepth).
inline constexpr const char* kNestingTooDeep = "XMLParserErrorNestingTooDeep";
} // namespace XMLParserError

class CXMLBaseType {
public:
    CXMLBaseType() = default;
    CXMLBaseType(const CXMLBaseType&) = delete;
    CXMLBaseType& operator=(const CXMLBaseType&) = delete;
    virtual ~CXMLBaseType();

    // Nodes live in the XML node pool.
    static void* operator new(std::size_t size) { return AllocateXMLNode(size); }
    static void operator delete(void* node, std::size_t size) noexcept { FreeXMLNode(node, size); }

    // Estimate of the written size in bytes, for reserving output buffers.
    virtual int32_t GetApproxDataSize();
    virtual void WriteTopLevel(bool pretty, CRandomAccessStream_AC& stream);
    // Start tag, content and end tag when MustWrite; nothing otherwise.
    virtual void Write(bool pretty, int32_t depth, CRandomAccessStream_AC& stream);
    virtual void WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream);
    virtual void WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream);
    virtual void WriteEndTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream);
    virtual void WriteAttribute(CRandomAccessStream_AC& stream);
    virtual bool IsEmpty();
    virtual void MarkPresentEmpty();
    // Appends one localized text per problem to errorText; never throws.
    virtual bool Validate(std::string& errorText);
    virtual std::string GetName();
    virtual bool MustWrite();
    virtual bool IsPresent();
    // Sets the present flag here and in every ancestor.
    virtual void MarkPresent();
    virtual const char* GetNamespace();
    // Facets (see CXMLSimpleTypes.h).
    virtual bool MatchesPattern(const std::string& value, const char* pattern);
    virtual bool IsEnumerationValue(const std::string& value);
    virtual bool HasLength(const std::string& value, uint32_t min, uint32_t max);
    virtual bool HasMinLength(const std::string& value, uint32_t min);
    virtual bool HasMaxLength(const std::string& value, uint32_t max);
    virtual void Read(CRandomAccessStream_AC& stream);
    virtual void ReadAttributes(CRandomAccessStream_AC& stream);
    virtual void ReadContent(CRandomAccessStream_AC& stream);
    virtual std::string ReadTagName(CRandomAccessStream_AC& stream);

    bool IsOptional() const { return fOptional; }
    void SetOptional(bool optional) { fOptional = optional; }
    CXMLBaseType* GetParent() const { return fParent; }
    void SetParent(CXMLBaseType* parent) { fParent = parent; }

protected:
    // The base validation: present, or absent and optional.
    bool ValidatePresence(std::string& errorText);

    bool fOptional = false;
    bool fPresent = false;
    CXMLBaseType* fParent = nullptr;
};

class CXMLTag : public CXMLBaseType {
public:
    explicit CXMLTag(const char* name);
    // Deletes the attributes with the tag.
    ~CXMLTag() override;

    int32_t GetApproxDataSize() override;
    void WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteEndTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    bool IsEmpty() override;
    bool Validate(std::string& errorText) override;
    std::string GetName() override;
    const char* GetNamespace() override;
    void Read(CRandomAccessStream_AC& stream) override;
    void ReadAttributes(CRandomAccessStream_AC& stream) override;
    void ReadContent(CRandomAccessStream_AC& stream) override;

    // Appends the attribute (the tag owns it from now on) and makes the tag
    // present when the attribute is.
    void AddAttribute(CXMLValue* attribute);
    const std::vector<CXMLValue*>& GetAttributes() const;
    // A constant of the schema class, never freed; null for none.
    void SetNamespace(const char* ns) { fNamespace = ns; }

protected:
    // Writes '<', the name, the namespace declaration and the attributes, '>'.
    void WriteOpeningTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream);
    bool NameMatches(std::string_view readName) const;

    std::string fName;
    // Made with the first attribute: most elements have none, and a
    // document has hundreds of thousands of elements.
    std::unique_ptr<std::vector<CXMLValue*>> fAttributes;
    const char* fNamespace = nullptr;
};

class CXMLValue : public CXMLTag {
public:
    enum WhiteSpaceMode : int32_t { kPreserve = 0, kReplace = 1, kCollapse = 2 };

    // Present in every case; the value's bytes are copied (none for null or "").
    CXMLValue(const char* name, const char* value);
    ~CXMLValue() override;

    int32_t GetApproxDataSize() override;
    void WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    // As ` name="value"` when present.
    void WriteAttribute(CRandomAccessStream_AC& stream) override;
    bool IsEmpty() override;
    void MarkPresentEmpty() override;
    void ReadContent(CRandomAccessStream_AC& stream) override;
    // Replaces the value (the old bytes zeroed first when the wipe flag is
    // set) and makes the element present; length 0 gives no value.
    virtual void SetValue(const void* bytes, int32_t length);

    void SetValueCString(const char* text);
    // Mac OS Roman to UTF-8; a text that does not convert becomes empty.
    void SetValueStr255(const CStr255_AC& text);
    std::string GetValue() const;
    // UTF-8 to Mac OS Roman, the first 255 characters; empty when the value is
    // not valid UTF-8 or holds a character Mac OS Roman lacks.
    CStr255_AC GetValueStr255() const;
    int32_t GetValueLength() const { return fValueLength; }

    void SetWipe(bool wipe) { fWipe = wipe; }
    WhiteSpaceMode GetWhiteSpaceMode() const { return fWhiteSpaceMode; }

    // Validation texts: the key's text with "^0" the name, "^1" the value.
    void AppendPatternError(std::string& errorText, const char* pattern);
    void AppendEnumerationError(std::string& errorText);
    void AppendInvalidValueError(std::string& errorText, const char* reasonKey);
    void AppendStringLengthError(std::string& errorText, uint32_t min, uint32_t max);
    void AppendNumberRestrictionError(std::string& errorText, const char* relation, const char* bound);
    void AppendTotalDigitsError(std::string& errorText, int32_t digits);
    void AppendFractionDigitsError(std::string& errorText, int32_t digits);

protected:
    // For the value classes: absent, without value.
    CXMLValue(const char* name, WhiteSpaceMode mode);
    void ReleaseValue();

    char* fValue = nullptr;
    int32_t fValueLength = 0;
    WhiteSpaceMode fWhiteSpaceMode = kPreserve;
    bool fWipe = false;
};

class CXMLReadException : public std::exception {
public:
    // Takes the element's name at once: a skipped element that fails lives on
    // the reader's stack and is gone when the failure is caught.
    CXMLReadException(CXMLBaseType* element, const char* reasonKey);

    // Only for comparing: it may point to an element that no longer exists.
    CXMLBaseType* GetElement() const { return fElement; }
    const std::string& GetElementName() const { return fElementName; }
    const std::string& GetReason() const { return fReason; }
    // "XMLParserErrorText" with "^0" the element's name, "^1" the reason's text.
    std::string GetErrorText() const;

private:
    CXMLBaseType* fElement;
    std::string fElementName;
    std::string fReason;
};

// The text of `key` in "HBCIText" as UTF-8; the key itself when the table
// lacks it or the text is longer than 1023 bytes; "" when the key is, too.
std::string GetXMLLocalizedText(std::string_view key);
// The localized text of `key` with each "^n" replaced, at its first
// occurrence in the text, by values[n].
std::string ComposeXMLText(std::string_view key, std::initializer_list<std::string_view> values);
// Appends `text` to errorText, after a line feed when errorText is not empty.
void AppendXMLErrorLine(std::string& errorText, std::string_view text);
// The key's text with "^0" the element's name, appended as a line.
void AppendXMLValidationError(CXMLBaseType* element, std::string& errorText, const char* key);

// Normalises read character data by a whitespace mode.
std::string NormalizeXMLWhiteSpace(std::string_view text, CXMLValue::WhiteSpaceMode mode);
