// The whole-database XML document: users, banks, own accounts with every
// user's bank access, identifier records, counter-party accounts,
// categories, account entries, saved views with their list layouts,
// category rules, templates, forms and the user texts, with a few header
// values, under the root "Zentavo". TZentavoXMLWriter writes it (and
// the XML export of a single list, through its base); TXMLDBExportCommand
// is the menu command that asks for the file and runs the writer.
//
// The document is a backup. It reaches its file only when it is complete:
// it is built in memory and then written beside the target and renamed over
// it, so a cancel, a failure or a crash leaves the file that was there
// before and no other. A cancel ends the export as cancelled.
//
// Encrypted values are encrypted under a key that the kernel derives from
// the user's password and the document format's fixed seed: the password
// is the secret, so a backup restores on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UDBXMLWriter.h"
#include "UExportEntityCommand.h"

class TEigenkonto;

// The document's vocabulary.
inline constexpr std::string_view kZentavoRootName = "Zentavo";
inline constexpr int16_t kDocumentElementList = 2060;  // STR#: the document's own elements
inline constexpr int16_t kDocumentProgressList = 2063; // STR#: progress and error names
inline constexpr int16_t kAccessIDFieldList = 3105;    // STR#: children of an identifier record
inline constexpr int16_t kUserTextFieldList = 2316;    // STR#: children of a user text record
inline constexpr int16_t kDocumentSavePrompt = 2060;   // 'STR '
inline constexpr int16_t kDocumentEntriesOfAccount = 2061; // 'STR ': before the account's name
inline constexpr int16_t kNonAdministratorExportAlert = 2060;
inline constexpr int16_t kDatabaseExportCommand = 1350;
inline constexpr int16_t kDocumentValue = 512;
inline constexpr uint32_t kDocumentCreator = 0x5A54566F; // 'ZTVo'
inline constexpr uint32_t kDocumentFileType = 0x54455854; // 'TEXT'

// Items of string list 2060.
namespace docelem {
inline constexpr int16_t kRoot = 1;
inline constexpr int16_t kUserText = 2;
inline constexpr int16_t kAccessID = 3;
inline constexpr int16_t kBankDirectoryVersion = 4;
inline constexpr int16_t kBankAccess = 5;
inline constexpr int16_t kAccountEntries = 6;
inline constexpr int16_t kKONTEntries = 7;
inline constexpr int16_t kFormatVersion = 8;
inline constexpr int16_t kFusg = 9;
inline constexpr int16_t kMandateIDSettings = 10;
inline constexpr int16_t kProgramVersion = 11;
inline constexpr int16_t kCount = 11;
} // namespace docelem

// The database's resource block with the imported bank directory's
// version, and the store's answer when a block is missing.
inline constexpr uint32_t kBankDirectoryVersionBlock = 0x42494D50; // 'BIMP'
inline constexpr int32_t kResourceMissing = 408;

// The kinds of the document that live above the model, with their data
// files: saved views, category rules and forms.
inline constexpr uint32_t kDocumentViewKind = 0x53434854; // 'SCHT'
inline constexpr int16_t kDocumentViewFile = 105;
inline constexpr int32_t kDocumentViewRecordLength = 1372;
inline constexpr uint32_t kDocumentRuleKind = 0x4B415349; // 'KASI'
inline constexpr int16_t kDocumentRuleFile = 110;
inline constexpr int32_t kDocumentRuleRecordLength = 14;
inline constexpr uint32_t kDocumentFormKind = 0x766F7264; // 'vord'
inline constexpr int16_t kDocumentFormFile = 120;
inline constexpr int32_t kDocumentFormRecordLength = 76;

// Data files of the raw records.
inline constexpr int16_t kUserTextFile = 90;
inline constexpr int32_t kUserTextRecordLength = 40;

// The list-window layouts the users keep for a view (file 3) and their
// columns (file 6), as the list views store them; and the document's names
// for them.
inline constexpr int16_t kViewLayoutFile = 3;
inline constexpr int32_t kViewLayoutRecordLength = 530;
inline constexpr int16_t kViewColumnFile = 6;
inline constexpr int32_t kViewColumnRecordLength = 22;
inline constexpr int16_t kViewLayoutElementList = 2066; // 1 layout, 2 column
inline constexpr int16_t kViewLayoutFieldList = 2067;
inline constexpr int16_t kViewLayoutBooleanList = 2068; // 1 false, 2 true
inline constexpr int16_t kViewColumnFieldList = 2069;
inline constexpr int16_t kColumnCodeList = 2061;        // 'TMAP' and 'TAGs'
inline constexpr uint32_t kKontobuchLayoutKind = 0x4B425548; // 'KBUH'
namespace viewlayout {
inline constexpr int32_t kUserID = 2;
inline constexpr int32_t kKind = 6;
inline constexpr int32_t kViewID = 10;
inline constexpr int32_t kText = 14;    // length-prefixed, 255
inline constexpr int32_t kNumber = 270; // int16
inline constexpr int32_t kFlags = 272;  // int16: bit 14 and bit 15
inline constexpr int32_t kPosition = 14; // of a column, from 1
inline constexpr int32_t kField = 16;
inline constexpr int32_t kColumnNumber = 18;
inline constexpr int32_t kCode = 20;
} // namespace viewlayout

// The seed of the key derivation: part of the document format, the same
// in every installation, in the writer and in the reader.
inline constexpr uint32_t kDocumentKeySeed = 0x5A584442; // "ZXDB"

class TZentavoXMLWriter : public TEntityXMLWriter {
    MA_DECLARE_CLASS(TZentavoXMLWriter)
public:
    void Free() override;
    // Starts the document in memory: header, progress, root element.
    void WriteDocument() override;
    int32_t CountItems() override;
    // Writes the sections (or the list), closes the document and puts it in
    // place of the target. A cancel anywhere in it discards the document
    // and raises the cancel failure.
    void FinishDocument() override;
    void EncryptBytes(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength) override;
    int32_t DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16]) override;
    void WriteBytes(const void* bytes, int32_t count) override;
    TEntity* NewEntityForRecord(uint32_t typeCode, int32_t index) override;
    void ReportProgress(std::string_view name, int32_t index) override;
    void EncryptBlock(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength) override;

    virtual void InitZentavoXMLWriter(const files::FSSpec& target, uint32_t creator, uint32_t fileType,
                                      TEntityList* list, bool selectionOnly, int16_t value, bool banks);
    virtual void WriteDatabase(TXMLWriterElement* root);
    virtual void WriteProgramVersion(TXMLWriterElement* parent);
    virtual void WriteFormatVersion(TXMLWriterElement* parent);
    virtual void WriteFusgValue(TXMLWriterElement* parent);
    virtual void WriteUsers(TXMLWriterElement* parent);
    virtual void WriteBankDirectoryVersion(TXMLWriterElement* parent);
    virtual void WriteMandateIDSettings(TXMLWriterElement* parent);
    virtual void WriteBanks(TXMLWriterElement* parent);
    virtual void WriteCategories(TXMLWriterElement* parent);
    virtual void WriteOwnAccounts(TXMLWriterElement* parent);
    virtual void WriteBankAccessRecords(TXMLWriterElement* parent);
    virtual void WriteAccessIDRecords(TXMLWriterElement* parent);
    virtual void WriteAccountEntries(TXMLWriterElement* parent, TEigenkonto* account);
    virtual void WriteAllAccountEntries(TXMLWriterElement* parent);
    virtual void WriteKONTEntries(TXMLWriterElement* parent);
    virtual void WriteCounterpartyAccounts(TXMLWriterElement* parent);
    virtual void WriteViews(TXMLWriterElement* parent);
    virtual void WriteTemplates(TXMLWriterElement* parent);
    virtual void WriteCategoryRules(TXMLWriterElement* parent);
    virtual void WriteForms(TXMLWriterElement* parent);
    virtual void WriteUserTexts(TXMLWriterElement* parent);
    // Puts the finished document in place of the target.
    virtual void PutInPlace();
    // The layouts every exported user keeps for a view, with the fields of
    // the listed kind named as the prototype names them.
    virtual void WriteViewLayouts(TXMLWriterElement* parent, uint32_t kind, int32_t viewID, TEntity* prototype);
    virtual void WriteUserViewLayout(TXMLWriterElement* parent, uint32_t kind, int32_t viewID, TEntity* prototype,
                                     TEntity* user);
    virtual void WriteViewColumn(const uint8_t* column, TXMLWriterElement* parent, TEntity* prototype);
    // Whether a layout of the kind is stored.
    virtual bool HasViewLayout(uint32_t kind, int32_t viewID);

    // The users whose data the current user may export: all users for an
    // administrator (the current one first, then the other administrators,
    // then the rest), else the current user only. Each is handed to the
    // procedure without a use of its own.
    using UserProc = void (*)(TEntity* user, void* data);
    virtual void EachExportedUser(UserProc proc, void* data);

    std::string fDocument;      // the document so far
    bool fDocumentOpen = false; // WriteDocument ran
    bool fCancelled = false;    // the user cancelled somewhere
    bool fBanks = false;
    uint32_t fCreator = 0;
    uint32_t fFileType = 0;
    std::string fProgressText;
    // The user whose records a walk is writing, nil outside one.
    TEntity* fUserOfWalk = nullptr;
};

class TXMLDBExportCommand : public TXMLExportEntityCommand {
    MA_DECLARE_CLASS(TXMLDBExportCommand)
public:
    void DoIt() override;
    EntityExportWriter* MakeWriter() override;

    virtual void InitXMLDBExportCommand(bool banks);
    virtual bool ChooseExportFile(files::FSSpec& file);
    virtual std::string GetSavePrompt();
    virtual std::string GetDefaultFileName();
    virtual TZentavoXMLWriter* CreateWriter();

    bool fBanks = true;
};

// The writer behind the toolkit's export interface: its document is
// opened by OpenDocument and written by WriteDocument.
EntityExportWriter* NewZentavoExportWriter(TZentavoXMLWriter* writer);

// Unit start: installs the writer maker of list exports and the own
// accounts' way to their account-book layouts in the document.
void InitUZentavoXMLWriter();
void InstallKontobuchLayoutDocument();
