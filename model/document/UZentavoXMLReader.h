// The import of the whole-database XML document (written by
// TZentavoXMLWriter) into the open database or into a new one made for it.
// TZentavoXMLReader knows which element names are entity kinds and creates
// each entity through the factory CreateEntityByTypeCode; it takes the
// document's own elements (header values, containers, the identifier and
// user text records) itself and derives the key of encrypted values as the
// writer does. TXMLDBImportCommand asks for the file and runs the import;
// TXMLAEDBImportCommand does the same for a file or a document text handed
// over in an Apple event.
//
// Identifiers are not carried over: every entity is stored as a new one.
// The import is all or nothing: the document is read whole and checked
// before anything is stored (a cut or malformed document, or one of
// another root element, fails with the parser's line and cause), and it is
// stored in one store scope that any later failure takes back. A new
// database made for it is then closed and deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UCFXMLReader.h"
#include "UCommand.h"
#include "files/FileSpecs.h"

namespace ae {
class AppleEvent;
struct Descriptor;
} // namespace ae

inline constexpr int16_t kDatabaseImportCommand = 1351;
inline constexpr int16_t kNoAdministratorAlert = 2062;
inline constexpr int16_t kDocumentImportMessages = 2065; // item 8: a newer format
inline constexpr int16_t kNewerFormatItem = 8;
// Import failures: a split or reporting record outside its entry.
inline constexpr int32_t kOrphanPartError = -50;

class TZentavoXMLReader : public TCFXMLReader {
    MA_DECLARE_CLASS(TZentavoXMLReader)
public:
    TEntity* ImportEntity(std::string_view tagName, XMLNode node, int32_t index, void* importParameter) override;
    TEntity* CreateEntityForElement(std::string_view tagName, void* importParameter, void*& context,
                                    bool& isNew) override;
    int32_t DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16]) override;
    int32_t DecryptBytes(const uint8_t* bytes, int32_t length, int32_t& count, uint8_t* output) override;
    bool TakesRootElement(std::string_view name) override;

    virtual void InitZentavoXMLReader();
    virtual void ReadFormatVersion(XMLNode node);
    virtual void ReadProgramVersion(XMLNode node);
    virtual void ReadFusgValue(XMLNode node);
    virtual void ImportUserText(XMLNode node);
    virtual void ImportAccessIDRecord(XMLNode node);
    virtual void ReadBankDirectoryVersion(XMLNode node);
    virtual void ReadMandateIDSettings(XMLNode node);
    virtual void ImportBankAccessRecord(XMLNode node);
    // Deletes every record of the files the document fills (a new
    // database's default records).
    virtual void ClearDatabase();
    virtual int32_t NextSequenceNumber();

    // The list-window layouts of a view (written by the document's writer):
    // each layout element of the node is stored for its user, the fields of
    // its columns found by their names in the prototype's kind. False from
    // the first layout that was not stored on.
    virtual bool ImportViewLayouts(XMLNode node, uint32_t kind, int32_t viewID, TEntity* prototype);
    virtual bool ImportUserViewLayout(XMLNode node, uint32_t kind, int32_t viewID, TEntity* prototype);
    // One child of a layout element into the layout record (530 bytes);
    // the columns only once the layout names its user.
    virtual bool ReadViewLayoutField(XMLNode node, std::string_view name, uint8_t* layout, TEntity* prototype);
    virtual bool ImportViewColumns(XMLNode node, const uint8_t* layout, TEntity* prototype);
    virtual bool ImportViewColumn(XMLNode node, const uint8_t* columnTemplate, int16_t& counter, TEntity* prototype);
    virtual bool ReadViewColumnField(XMLNode node, std::string_view name, TEntity* prototype, uint8_t* column);

    int32_t fSequence = 1;
    bool fUserAlertShown = false;
    bool fAdministratorImported = false;
    int16_t fFormatVersion = 1;
    std::string fProgramVersion;
};

// The entity of a kind for the import (and the writer's record walks): a
// new entity without owner list, tied to the import parameter where the
// kind belongs to another (a category under its parent category, an entry
// under its entry, a split or reporting record under its entry). The kinds
// above the model come from the makers registered for them at the program's
// start (SetDocumentEntityMaker) and the users from the shell; nil for any
// other kind. A split or reporting record without its entry fails with -50.
TEntity* CreateEntityByTypeCode(uint32_t kind, TEntity* importParameter, bool& isNew);
// The 'TAGs' list of a kind's coded values, -1 for none.
int16_t TypeCodeToTagListID(uint32_t kind);
// A column's code from its text in the document: a text of the column
// codes' 'TAGs' list mapped back through their 'TMAP', or one of the
// numbers 0, 1, -1 and -2; an empty text is 0. False for anything else.
bool ParseColumnCode(std::string_view text, int16_t& code);

class TXMLDBImportCommand : public TCommand {
    MA_DECLARE_CLASS(TXMLDBImportCommand)
public:
    void DoIt() override;
    virtual void InitXMLDBImportCommand(bool newDatabase);
    // The reader on the chosen document; the cancel failure when none was
    // chosen.
    virtual TZentavoXMLReader* CreateReader();
    virtual bool ChooseImportFile(files::FSSpec& file);

    bool fNewDatabase = false;
};

class TXMLAEDBImportCommand : public TXMLDBImportCommand {
    MA_DECLARE_CLASS(TXMLAEDBImportCommand)
public:
    void Free() override;
    TZentavoXMLReader* CreateReader() override;
    bool ChooseImportFile(files::FSSpec& file) override;

    // The event's direct parameter: a file when it names one, else the
    // document as text ('TEXT', or text the event system turns into it);
    // no parameter, one left unread or a parameter that is no text fails
    // with the event system's error.
    virtual void InitFromAppleEvent(const ae::AppleEvent& event);
    virtual void InitFromFile(const files::FSSpec& file);
    virtual void StoreEventText(const void* bytes, int32_t count);

    files::FSSpec fFile{};
    bool fHasFile = false;
    std::string fText;
};

// The file an event's descriptor names: a file record, a list of one, or a
// file path ('furl', UTF-8); false for any other descriptor.
bool EventDescriptorFile(const ae::Descriptor& descriptor, files::FSSpec& file);
// An event's text descriptor as the document's bytes: 'TEXT' as it is,
// UTF-8 text in Mac OS Roman; false for another type or a character Mac OS
// Roman lacks.
bool EventDescriptorText(const ae::Descriptor& descriptor, std::string& text);

// Whether the open dialog of the import offers a file: a file of type
// 'TEXT', or one whose name's first ".XML" (letter case aside) ends it.
// Anything that is not a file, and folders, are offered.
bool IsXMLDatabaseFile(const std::string& path);

// Unit start: the singular and plural kind names from 'TNMs' 1 and 2.
void InitUZentavoXMLReader();
