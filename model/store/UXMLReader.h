// The abstract reader of the application's XML documents. It does not parse:
// a concrete reader parses a document and exposes it as a tree of opaque
// nodes through the node operations below (CountChildren, ChildAt,
// DiscardNode, GetParent, GetNodeText, GetLineNumber, GetLocation,
// ResolveEntityReference). On them this class builds the walk over a node's
// children, with encrypted sections passed through transparently; the
// reading of element texts with entity and character references;
// hexadecimal byte data; and the decryption of what the writer encrypted,
// under a key derived from a password asked for once per reader.
//
// Texts are Mac Roman bytes. Faults in a document's content are not
// failures: they are reported (ReportUnexpected, ReportTooLong) and the read
// answers false, or goes on with a cut text where the fault is only a
// warning. Every work buffer that held ciphertext, plain data, a password or
// a key is wiped before it is given back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UObject.h"
#include "resources/MemoryManager.h"

class TEntity;
class TIndicatorEvtHandler;
class TKeyObjectPair;
class XMLImportLog;

// A node of the concrete reader's tree; nil is no node.
using XMLNode = void*;

// Node types of the parser; every other type counts as "other".
inline constexpr int16_t kXMLElementNode = 2;
inline constexpr int16_t kXMLTextNode = 6;
inline constexpr int16_t kXMLEntityReferenceNode = 10;
inline constexpr int16_t kXMLWhitespaceNode = 12;

// Text modes of GetNodeText.
inline constexpr int16_t kXMLRawText = 0;        // the characters as they stand
inline constexpr int16_t kXMLNormalisedText = 1; // tabs out, blank runs collapsed, line breaks as CR
inline constexpr int16_t kXMLStrippedText = 2;   // tabs and blanks out, line breaks as CR

inline constexpr int16_t kXMLDecryptedTooLongString = 1351; // 'STR ': after the decrypted length

class TXMLReader : public TMAObject {
    MA_DECLARE_CLASS(TXMLReader)
public:
    // Tests and procedures of the walk: `discard` set asks the walk to
    // remove the child after the call.
    using ChildTest = bool (*)(XMLNode child, bool& discard, void* data);
    using ChildProc = void (*)(XMLNode child, bool& discard, void* data);
    using Procedure = void (*)(void* data);

    // Wipes the key.
    void Free() override;

    virtual void InitXMLReader();
    virtual void SetKey(const uint8_t (&key)[16]);
    // Parses the whole document and imports it; nothing here.
    virtual void ReadDocument();
    // A platform error code; -108 here (the concrete reader derives keys).
    virtual int32_t DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16]);
    // True and the password (length byte first) when the user confirms it.
    virtual bool AskPassword(uint8_t (&password)[256]);
    // Asks for the password and derives the key when there is none yet,
    // then DecryptBytes. On entry `count` is the output's capacity, on
    // return the number of plain bytes. A cancelled question raises the
    // cancel failure, a derivation error a failure with its code.
    virtual int32_t Decrypt(const uint8_t* bytes, int32_t length, int32_t& count, uint8_t* output);
    // A platform error code; 0 without writing here.
    virtual int32_t DecryptBytes(const uint8_t* bytes, int32_t length, int32_t& count, uint8_t* output);
    // True while the walk is inside an encrypted section and decryption is
    // not suspended; the node itself is not examined.
    virtual bool IsInEncryptedSection(XMLNode node);
    // Calls the procedure with decryption suspended, restoring the previous
    // state also when it fails.
    virtual void CallWithoutDecryption(Procedure procedure, void* data);
    // An element named as the writer names its encrypted sections (letter
    // case aside).
    virtual bool IsEncryptedSection(XMLNode node);
    virtual int32_t CountChildren(XMLNode node);
    virtual XMLNode FirstChild(XMLNode node, bool& section);
    // ChildAt; when the child is an encrypted section, `section` is set and
    // the walk's section depth goes up until LeaveSection.
    virtual XMLNode GetChild(XMLNode node, int32_t index, bool& section);
    virtual void LeaveSection();
    // The child at a 1-based index, or nil.
    virtual XMLNode ChildAt(XMLNode node, int32_t index);
    // Removes the node from its parent's children.
    virtual void DiscardNode(XMLNode node);
    virtual XMLNode GetParent(XMLNode node);
    // 1-based position among the parent's children; 0 without a parent.
    virtual int32_t IndexInParent(XMLNode node);
    // A node without a parent has depth 1.
    virtual int16_t GetDepth(XMLNode node);
    // The names from the top down, joined by "/", at most 255 bytes.
    virtual std::string GetPath(XMLNode node);
    // The first child the test accepts, or nil. With `doNotDescend` false
    // the children of encrypted sections are visited in place of the
    // section element.
    virtual XMLNode FirstChildThat(XMLNode node, ChildTest test, void* data, bool doNotDescend);
    virtual void ForEachChild(XMLNode node, ChildProc procedure, void* data, bool doNotDescend);
    // The node's string in raw mode (an element's tag name); empty when it
    // cannot be delivered.
    virtual std::string GetNodeString(XMLNode node, int16_t& type);
    virtual bool ReadElementString(XMLNode node, std::string& text);
    // The element's text into the buffer (decrypted inside a section).
    virtual bool ReadElementText(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count, int16_t mode,
                                 bool& decrypted);
    // A text, whitespace or entity-reference node into the buffer; false
    // and an error for any other node.
    virtual bool ReadLeafText(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count, int16_t mode);
    // Delivers the node's string, converted by the mode, at most `capacity`
    // bytes; false when it cannot. False here.
    virtual bool GetNodeText(XMLNode node, int16_t& type, uint8_t* buffer, int32_t capacity, int32_t& count,
                             int16_t mode);
    virtual int32_t GetLineNumber(XMLNode node);
    virtual int32_t GetLocation(XMLNode node);
    virtual bool DecryptElementInto(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count);
    // The element's hexadecimal (or, in a section, encrypted) content as
    // bytes. Blanks, TABs and line breaks between the digits are skipped; a
    // foreign character, an odd digit or more bytes than the buffer holds
    // is an error.
    virtual bool ReadBinaryElement(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count);
    // The replacement text of an entity reference node; empty here.
    virtual std::string ResolveEntityReference(XMLNode node, std::string_view name);
    // "amp", "lt", "gt", "quot", "apos"; empty for any other name.
    virtual std::string ResolvePredefinedEntity(std::string_view name);
    // "#65", "#x41": the Mac Roman byte of the code point, one blank when
    // Mac Roman lacks it, empty when the name is no number or no Unicode
    // character.
    virtual std::string ResolveCharacterReference(std::string_view name);
    // Logs a node that does not belong where it stands.
    virtual void ReportUnexpected(XMLNode node, std::string_view text, bool warning);
    // Logs a text or data longer than its room.
    virtual void ReportTooLong(XMLNode node, std::string_view text, int32_t limit, bool warning);

    // ---- the import driver, its error log and progress (UXMLImport.cpp)

    // Imports every element reached below the node (encrypted sections
    // passed through) as an entity, and removes each child once handled.
    virtual void ImportChildren(XMLNode node, void* importParameter);
    virtual TEntity* ImportElement(XMLNode node, int32_t index, void* importParameter);
    // Creates, reads, validates and stores the entity of the element; nil
    // when no kind claims the tag, when it does not read or validate, or
    // when its key exists (logged). Any other failure discards the entity
    // and goes on. The caller releases what comes back.
    virtual TEntity* ImportEntity(std::string_view tagName, XMLNode node, int32_t index, void* importParameter);
    // The entity of the tag's kind; nil here.
    virtual TEntity* CreateEntityForElement(std::string_view tagName, void* importParameter, void*& context,
                                            bool& isNew);
    // Appends the message (Mac Roman, may be nil) to the error log under a
    // header naming the node's line and path, and disposes of the handle.
    virtual void LogMessage(mm::Handle message, bool warning, XMLNode node);
    virtual void ShowLogWindow();
    virtual void CreateLogView();
    virtual XMLImportLog* GetLogView();
    // 1 OK, 2 Cancel, 4 and 3 the same with the box for all cases on; 0
    // any other dismissal.
    virtual int16_t AskContinue(std::string_view text);
    // The tag-text list cached under the key; loaded from 'TAGs' `id` on
    // the first request for the key only.
    virtual TMAObject* GetTagList(uint32_t key, int16_t resourceId);
    virtual void BeginProgress();
    virtual void EndProgress();
    // Moves the bar to `position` near its ends and on every tenth call;
    // a pressed cancel button then raises the cancel failure.
    virtual void ReportProgress(std::string_view name, int32_t index, int32_t position);
    virtual void SetProgressMaximum(int32_t maximum);

    bool fHasKey = false;
    uint8_t fKey[16] = {};
    TKeyObjectPair* fSearchPair = nullptr;
    int16_t fSectionDepth = 0;
    bool fDecryptionSuspended = false;
    int16_t fLineEndStyle = 0; // 0 undetermined, 1 CR, 2 CR LF, 3 LF
    XMLImportLog* fLogView = nullptr;
    TIndicatorEvtHandler* fProgress = nullptr;
    int32_t fProgressCount = 0;

private:
    // A log the user has seen stays open after the reader; one never
    // shown goes with it.
    void CloseUnshownLog();
};
