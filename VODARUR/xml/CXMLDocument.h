// An XML document of the model: a declaration, a document type declaration
// that is skipped, and one root element (a schema class tree). The document
// writes declaration and root; it reads a whole document in any encoding it
// recognises by converting it to UTF-8 first, keeps the text of a reading
// failure instead of throwing, and validates declaration and root into one
// error text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CXMLBaseType.h"
#include "CXMLSimpleTypes.h"
#include "cf/TextCharsets.h"

class CHBCIElement;

// <?xml version=".." encoding=".." standalone=".."?>: "version" required,
// the others optional.
class CXMLDeclaration : public CXMLValue {
public:
    CXMLDeclaration();

    void WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    void WriteEndTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream) override;
    // Any deviation from "<?xml" attributes "?>" fails with
    // XMLParserError::kUnknownSyntax.
    void Read(CRandomAccessStream_AC& stream) override;

    CXMLTextElement* fVersion;
    CXMLTextElement* fEncoding;
    CXMLTextElement* fStandalone;
};

// Skips a document type declaration; writes nothing, is never validated.
class CXMLSkipDtdElement : public CXMLBaseType {
public:
    int32_t GetApproxDataSize() override;
    bool IsEmpty() override;
    bool Validate(std::string& errorText) override;
    std::string GetName() override;
    // A malformed declaration leaves the position where it was (the root
    // reader then fails on "<!").
    void Read(CRandomAccessStream_AC& stream) override;
};

// Skips "<!DOCTYPE ...>" with its internal subset at the position; false with
// the position unchanged when there is none or it is malformed.
bool SkipXMLDoctype(CRandomAccessStream_AC& stream);

class CXMLDocument {
public:
    // Version and encoding values are set when given and not empty.
    CXMLDocument(const char* version, const char* encoding);
    CXMLDocument(const CXMLDocument&) = delete;
    CXMLDocument& operator=(const CXMLDocument&) = delete;
    virtual ~CXMLDocument();

    virtual int32_t GetApproxDataSize();
    virtual void Write(bool pretty, CRandomAccessStream_AC& stream);
    // The stored read error first, then declaration and root; false when any
    // of them failed. Never throws.
    virtual bool Validate(std::string& errorText);
    // A byte-order mark at the position, which it skips; kCharsetNone (and
    // the position unchanged) without one.
    virtual cf::CharsetID DetectBOMEncoding(CRandomAccessStream_AC& stream);
    // The encoding of the first four bytes; the position is unchanged.
    virtual cf::CharsetID DetectEncodingFromFirstBytes(CRandomAccessStream_AC& stream);
    // Both detections, then the declaration's encoding; the position is
    // unchanged. A recognised encoding whose start does not convert is
    // answered as it is (reading then reports it); kCharsetNone on any other
    // failure.
    virtual cf::CharsetID DetectEncoding(CRandomAccessStream_AC& stream);
    virtual void ReadProlog(CRandomAccessStream_AC& stream);
    // Reads the whole document into the root; never throws: a failure
    // becomes the read error that Validate reports.
    virtual void Read(CRandomAccessStream_AC& stream);

    // Takes ownership of the root and makes it present.
    void SetRootElement(CXMLBaseType* root);
    CXMLBaseType* GetRootElement() const { return fRoot; }
    CXMLDeclaration& GetDeclaration() { return fDeclaration; }
    // The text of the last read failure; null when reading went well.
    const std::string* GetReadError() const { return fReadError.get(); }

    // Reads only the root's name and its attributes "xmlns", "xmlns:xsi" and
    // "xsi:schemaLocation" into a new root (a CXMLSkipElement) that replaces
    // the old one; never throws.
    void ReadRootNamespaces(CRandomAccessStream_AC& stream);

private:
    void ReadDocument(CRandomAccessStream_AC& stream);

    CXMLDeclaration fDeclaration;
    CXMLSkipDtdElement fDtd;
    CXMLBaseType* fRoot = nullptr;
    std::unique_ptr<std::string> fReadError;
};

// The next `count` bytes (fewer at the end of the data) from the stream's
// position, converted from `charset` to UTF-8, as a new in-memory stream
// positioned at its start; null when they do not convert. A `count` that
// stops before the end of the data converts a leading part, so a character
// cut off at its end is left out.
std::unique_ptr<CRandomAccessStream_AC> ConvertXMLStreamToUTF8(CRandomAccessStream_AC& stream, int32_t count,
                                                               cf::CharsetID charset);

// Every line of a validation text (UTF-8, lines split at line feeds) as a
// return message with `code` on the element that carried the document.
void ReportXMLValidationLines(CHBCIElement& element, int32_t code, const std::string& text);
