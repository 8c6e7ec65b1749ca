// The node source under TXMLReader: the document is read by the system XML
// library's pull reader, and the node tree the importer walks is built only
// as far as the importer asks for it. A child is read when ChildAt needs it
// (until it exists or its parent is complete); DiscardNode reads the node to
// its end and frees it, so a whole-database document never lives in memory
// as one tree. Only this unit includes the library's headers.
//
// What comes in: a document as bytes or as a file, read in chunks. Before
// the parser sees it every lone CR becomes LF (the writer ends lines with
// CR and the library counts lines at LF only); XML's end-of-line rule makes
// that invisible in the content. No DTD and no external entity is loaded,
// nothing is fetched from the network, and references inside texts are
// resolved by the library (predefined entities and character references).
//
// What goes out: node type codes 1 document, 2 element, 4 processing
// instruction, 5 comment, 6 text, 7 CDATA section, 10 entity reference,
// 11 document type, 12 whitespace; texts converted to Mac Roman, where a
// character without a Mac Roman form becomes one blank and one warning is
// logged for the node.
//
// Bad input: the document is read whole once before the import sees any of
// it, so a document that is cut off, malformed or of another kind (its
// root element not the one the reader takes) is refused before anything
// is stored: ReadDocument fails with kXMLDocumentUnreadable and leaves the
// parser's line and description for the alert (gExtraAlertText). Should
// the second read still fail (the file changed in between), the entities
// imported before the fault were stored, the parser's description goes to
// the import's log and ReadDocument fails silently (error 0); the caller's
// store scope takes them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UXMLReader.h"
#include "files/FileSpecs.h"

struct CFXMLInput;
struct CFXMLParse;

// Items of string list 1351 that belong to the parse.
inline constexpr int16_t kXMLParseErrorItem = 8;       // the document is malformed; "(description)" follows
inline constexpr int16_t kXMLNodeMemoryItem = 9;       // a node could not be allocated
inline constexpr int16_t kXMLParseStoppedItem = 10;    // the import stopped the parser
inline constexpr int16_t kXMLUnmappedCharsItem = 11;   // characters without a Mac Roman form became blanks
inline constexpr int16_t kXMLWrongRootItem = 12;       // "^1" the root element the reader does not take
inline constexpr int16_t kXMLLineAndCauseItem = 13;    // "^1" the line, "^2" what is wrong there

// The failure of a document that cannot be read as a whole.
inline constexpr int32_t kXMLDocumentUnreadable = -25080;

class TCFXMLReader : public TXMLReader {
    MA_DECLARE_CLASS(TCFXMLReader)
public:
    void Free() override;
    // Checks, then parses and imports the document set by SetSourceFile or
    // SetSourceData and consumes it: -108 without one. A document that
    // does not pass the check fails with kXMLDocumentUnreadable before
    // anything is imported.
    void ReadDocument() override;
    int32_t CountChildren(XMLNode node) override;
    XMLNode ChildAt(XMLNode node, int32_t index) override;
    void DiscardNode(XMLNode node) override;
    XMLNode GetParent(XMLNode node) override;
    bool GetNodeText(XMLNode node, int16_t& type, uint8_t* buffer, int32_t capacity, int32_t& count,
                     int16_t mode) override;
    int32_t GetLineNumber(XMLNode node) override;
    int32_t GetLocation(XMLNode node) override;
    std::string ResolveEntityReference(XMLNode node, std::string_view name) override;

    virtual void InitCFXMLReader();
    // The file is opened now and read while the document is parsed; its
    // platform error is raised.
    virtual void SetSourceFile(const files::FSSpec& file);
    // Copies the bytes.
    virtual void SetSourceData(const void* bytes, int32_t count);
    // Starts the parse and imports the document's children (ImportChildren
    // with parameter 0); on a failure of the import the parse is stopped and
    // the failure goes on.
    virtual void RunParser();
    // Whether a document with this root element is one to import; every
    // root by default.
    virtual bool TakesRootElement(std::string_view name);
    // The node itself: the records of this reader are the nodes.
    virtual XMLNode GetXMLNode(XMLNode tree);
    // Reads on until the node is complete or the parse has ended.
    virtual void WaitUntilComplete(XMLNode tree);

    CFXMLInput* fInput = nullptr;     // the document's bytes, nil when none
    CFXMLParse* fParser = nullptr;    // the running parse, nil when none
    bool fAbortRequested = false;
    bool fParseDone = false;
    XMLNode fDocumentTree = nullptr;

private:
    // Reads one more node; false once the parse has ended.
    bool ReadNextNode();
    void ReleaseParse();
    // Reads the whole input without importing; a parse error or a root
    // element the reader does not take fails with kXMLDocumentUnreadable,
    // its line and cause in gExtraAlertText.
    void CheckWholeDocument(CFXMLInput& input);
    bool fReportingUnmapped = false;
};

// Registers the reader's class by name; called once at program start.
void InitUCFXMLReader();
