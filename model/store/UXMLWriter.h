// The application's XML writers. TXMLWriter is the whole writing interface:
// elements, text, comments, line breaks, hexadecimal byte data, encrypted
// sections under a password-derived key, and a progress window with a cancel
// button. TLinearXMLWriter writes as a stream: it keeps only the chain of
// open elements, writes each start tag at once and each end tag when the
// element is closed (a sibling starts, text or a comment goes into the
// parent, or the document ends), and hands every byte to WriteBytes.
//
// Texts are Mac Roman bytes and go out unconverted; the header declares
// "x-mac-roman". No attributes, CDATA sections or namespaces.
//
// The byte sink (WriteBytes), the key derivation (DeriveKey) and the
// encryption (EncryptBytes) belong to the concrete writer of a document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UObject.h"
#include "files/FileSpec.h"

class TIndicatorEvtHandler;

// One started element; owned by the writer until it is closed.
struct TXMLWriterElement {
    TXMLWriterElement* fParent = nullptr;    // nil for the header element
    TXMLWriterElement* fOpenChild = nullptr; // the one child still open
    std::string fName;                       // at most 255 bytes, as passed
    bool fEncrypted = false;                 // lies in an encrypted section
    int16_t fDepth = 0;                      // the header element is 0
    bool fNewLine = false;                   // started on a line of its own; cleared by text
};

inline constexpr int16_t kXMLSectionNameList = 1350; // item 1: the encrypted section's element
inline constexpr int16_t kXMLProgressTextList = 1352; // item 1: the progress message

class TXMLWriter : public TMAObject {
    MA_DECLARE_CLASS(TXMLWriter)
public:
    // Wipes the key and ends the progress window.
    void Free() override;

    virtual void InitXMLWriter(const files::FSSpec& target);
    virtual void SetKey(const uint8_t (&key)[16]);
    virtual bool HasKey();
    virtual TXMLWriterElement* GetRootElement();
    virtual void WriteDocument();
    // The number of items the progress counts.
    virtual int32_t CountItems();
    virtual void FinishDocument();
    virtual void WriteText(TXMLWriterElement* element, std::string_view text);
    // Encrypted inside an encrypted section, else escaped.
    virtual void WriteTextBytes(TXMLWriterElement* element, const void* bytes, int32_t count);
    // Encrypted inside an encrypted section, else as hexadecimal digits.
    virtual void WriteBinary(TXMLWriterElement* element, const void* bytes, int32_t count);
    virtual TXMLWriterElement* StartElement(TXMLWriterElement* parent, std::string_view name, bool newLine);
    // The parent itself when it is encrypted already; otherwise a new
    // section element under it.
    virtual TXMLWriterElement* StartEncryptedSection(TXMLWriterElement* parent, bool newLine);
    virtual TXMLWriterElement* AddTextElement(TXMLWriterElement* parent, std::string_view name, bool newLine,
                                              std::string_view text);
    virtual void WriteLineBreak(TXMLWriterElement* element);
    virtual void WriteComment(TXMLWriterElement* element, std::string_view text);
    virtual void WriteEscapedBytes(TXMLWriterElement* element, const void* bytes, int32_t count);
    // Two upper-case hexadecimal digits per byte, high nibble first.
    virtual void WriteHexBytes(TXMLWriterElement* element, const void* bytes, int32_t count);
    virtual void WriteEncryptedBytes(TXMLWriterElement* element, const void* bytes, int32_t count);
    // Asks for the password and derives the key when there is none yet
    // (once per writer), then EncryptBytes. A cancelled question raises the
    // cancel failure, a derivation error a failure with its code.
    virtual void EncryptBlock(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength);
    // On entry `outputLength` is the output's capacity, on return the
    // number of encrypted bytes. Does nothing here.
    virtual void EncryptBytes(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength);
    // A platform error code; 0 without filling the key here.
    virtual int32_t DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16]);
    // The escaped form of one byte: the five markup characters as entity
    // references, control bytes other than TAB, LF and CR dropped (XML
    // cannot hold them), every other byte as it is.
    virtual void EscapeChar(uint8_t byte, std::string& escaped);
    virtual bool IsEncrypted(TXMLWriterElement* element);
    // True and the password (length byte first) when the user confirms it.
    virtual bool AskPassword(uint8_t (&password)[256]);
    virtual void BeginProgress();
    virtual void EndProgress();
    // Moves the bar to the running count at indexes below 10 and at
    // multiples of 10; raises the cancel failure once the user cancelled.
    virtual void ReportProgress(std::string_view name, int32_t index);
    virtual void ProgressToEnd();
    virtual void SetProgressMaximum(int32_t count);

    bool fHasKey = false;
    uint8_t fKey[16] = {};
    files::FSSpec fTarget = {};
    TXMLWriterElement* fHeaderElement = nullptr;
    TXMLWriterElement* fRootElement = nullptr;
    TIndicatorEvtHandler* fProgress = nullptr;
    int32_t fProgressCount = 0;
};

// The progress window of an export or import: cancellable, redrawn at
// most every 5 ticks, showing item `messageItem` of string list 1352.
TIndicatorEvtHandler* OpenXMLProgress(int16_t messageItem);
// Closes and frees the window, and clears the reference.
void CloseXMLProgress(TIndicatorEvtHandler*& progress);

class TLinearXMLWriter : public TXMLWriter {
    MA_DECLARE_CLASS(TLinearXMLWriter)
public:
    // Discards the open elements without writing their end tags.
    void Free() override;
    // Writes the header "<?xml version="1.0" encoding="x-mac-roman"?>",
    // without a line break, then starts the progress.
    void WriteDocument() override;
    // Writes the end tags of every element still open below the header.
    void FinishDocument() override;
    TXMLWriterElement* StartElement(TXMLWriterElement* parent, std::string_view name, bool newLine) override;
    TXMLWriterElement* StartEncryptedSection(TXMLWriterElement* parent, bool newLine) override;
    // CR and "<!-- text -->", never indented. The text is made safe for a
    // comment: a blank goes between two hyphens and after a final one, and
    // control bytes other than TAB, LF and CR are dropped.
    void WriteComment(TXMLWriterElement* element, std::string_view text) override;
    void WriteEscapedBytes(TXMLWriterElement* element, const void* bytes, int32_t count) override;
    bool IsEncrypted(TXMLWriterElement* element) override;

    virtual void InitLinearXMLWriter(const files::FSSpec& target);
    // The byte sink; does nothing here.
    virtual void WriteBytes(const void* bytes, int32_t count);
    virtual void WriteByte(uint8_t byte);
    virtual TXMLWriterElement* NewElementRecord(TXMLWriterElement* parent, std::string_view name, bool newLine);
    virtual void SetEncrypted(TXMLWriterElement* element, bool encrypted);
    // Closes the element and everything open below it, writing their end
    // tags when asked, and frees the records.
    virtual void CloseElement(TXMLWriterElement* element, bool writeEndTag);
    virtual void CloseOpenChild(TXMLWriterElement* element);

private:
    void PutRaw(std::string_view bytes) { WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size())); }
    void PutLineAndIndent(int16_t depth);
};
