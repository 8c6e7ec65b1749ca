/*
 * Builds an XML document in memory and moves it into the target file only after it has been
 * written to the end. WriteDocument opens the buffer and the root element, and FinishDocument then
 * either lets the base write a list or runs WriteDatabase, section by section. Output arrives
 * through WriteBytes in fDocument, while fCancelled remembers a cancel that a lower walk may have
 * dropped, so the calls must come in that order on one writer. The sections that depend on users
 * pass through EachExportedUser, with small step structures carrying writer and parent element
 * into plain callbacks. The export command, the toolkit adapter and the account-book layout hook
 * at the end connect this writer to the rest of the program.
 */
#include "UZentavoXMLWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "HBCICryptEntries.h"
#include "UApplication.h"
#include "UBank.h"
#include "UCTreeDatabase.h"
#include "UDocumentShell.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFieldEncodings.h"
#include "UFremdkonto.h"
#include "UKategorie.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UVorlageKontoeintrag.h"
#include "UMapPopup.h"
#include "UTagtextList.h"
#include "UXMLUtils.h"
#include "UZentavoXMLReader.h"
#include "UZugangIDSpeicher.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"

MA_DEFINE_CLASS(TZentavoXMLWriter, TEntityXMLWriter)
MA_DEFINE_CLASS(TXMLDBExportCommand, TXMLExportEntityCommand)

namespace {

// Raised in two cases: no database is open, or a value is to be encrypted before a key exists.
constexpr int32_t kDocumentNilObject = -108;

// A cancel carries error 0 and the cancel message together. Error 0 with another message is
// treated as an ordinary failure, so both parts have to be compared.
bool IsDocumentCancel(const TMAException& failure)
{
    return failure.error == 0 && failure.message == kXMLCancelMessage;
}

// Hands out a reference so that callers need no null check of their own; without an open database
// the failure leaves through them.
TCTreeDatabase& DocumentDatabase()
{
    if (!gCurrentDatabase)
        Failure(kDocumentNilObject, 0);
    return *gCurrentDatabase;
}

std::string ElementName(int16_t item) { return res::GetIndString(kDocumentElementList, item); }

// Converts a fixed-width record field into a string by way of a length-prefixed buffer. Byte 0 of
// the buffer is the length and the characters start at byte 1, so a length of 5 takes bytes 1 to
// 5. The flag has to match how the field is stored, since the two conversions differ.
std::string TextOfField(const uint8_t* field, int16_t width, bool scrambled)
{
    ShortString text{};
    if (scrambled)
        ScrambledFieldToStr(field, text, width);
    else
        FieldToStr(field, text, width);
    return std::string(reinterpret_cast<const char*>(text.data() + 1), text.data()[0]);
}

// Context for the entity callbacks, passed through them as an untyped pointer. It lives on the
// stack of the method that starts the walk and owns neither pointer.
struct WriteEntityStep {
    TZentavoXMLWriter* writer;
    TXMLWriterElement* parent;
};

void WriteUserElement(TEntity* user, void* data)
{
    auto* step = static_cast<WriteEntityStep*>(data);
    user->WriteToXML(step->parent, nullptr, step->writer);
}

// ---- raw records

struct RawStep {
    TZentavoXMLWriter* writer;
    TXMLWriterElement* parent;
};

// Writes one identifier record straight from its bytes, without an entity. The child names come
// from the string list by position, so items 1 to 5 of that list must stay in step with the five
// calls below.
bool WriteAccessIDRecord(void* record, int16_t, int32_t, void* data)
{
    auto* step = static_cast<RawStep*>(data);
    const auto* bytes = static_cast<const uint8_t*>(record);
    TZentavoXMLWriter* writer = step->writer;
    TXMLWriterElement* element = writer->StartElement(step->parent, ElementName(docelem::kAccessID), true);
    auto field = [](int16_t item) { return res::GetIndString(kAccessIDFieldList, item); };
    writer->AddTextElement(element, field(1), true, std::to_string(GetRecordInt32(bytes, zugangidsatz::kLand)));
    writer->AddTextElement(element, field(2), true, std::to_string(GetRecordInt32(bytes, zugangidsatz::kBLZ)));
    writer->AddTextElement(element, field(3), true,
                           TextOfField(bytes + zugangidsatz::kBenutzerkennung, zugangidsatz::kTextWidth, false));
    writer->AddTextElement(element, field(4), true,
                           TextOfField(bytes + zugangidsatz::kKundenSystemID, zugangidsatz::kTextWidth, false));
    // This is the one field of the record that is stored scrambled, hence the different flag and
    // its own width.
    writer->AddTextElement(element, field(5), true,
                           TextOfField(bytes + zugangidsatz::kSignaturID, zugangidsatz::kSignaturIDWidth, true));
    return true;
}

bool WriteUserTextRecord(void* record, int16_t, int32_t, void* data)
{
    auto* step = static_cast<RawStep*>(data);
    const auto* bytes = static_cast<const uint8_t*>(record);
    TZentavoXMLWriter* writer = step->writer;
    // The user of the record is the one whose records are being walked.
    TEntity* user = static_cast<TEntity*>(step->writer->fUserOfWalk);
    TXMLWriterElement* element = writer->StartElement(step->parent, ElementName(docelem::kUserText), true);
    // The name comes from the user of the walk and not from the record's bytes. Without such a
    // user the element is still written, with empty text.
    writer->AddTextElement(element, res::GetIndString(kUserTextFieldList, 1), true,
                           user ? GetDocumentShell().UserName(user) : std::string());
    // The text field begins at byte 8, behind the user id at byte 2 by which WriteTextsOfUser
    // searches, and is stored scrambled.
    writer->AddTextElement(element, res::GetIndString(kUserTextFieldList, 2), true,
                           TextOfField(bytes + 8, 31, true));
    return true;
}

} // namespace

// ---------------------------------------------------------------- the writer

void TZentavoXMLWriter::InitZentavoXMLWriter(const files::FSSpec& target, uint32_t creator, uint32_t fileType,
                                             TEntityList* list, bool selectionOnly, int16_t value, bool banks)
{
    // The state of an earlier run is reset here, so a writer starts with an empty, closed document
    // and no cancel noted. A null list selects the whole-database path later on, and the banks
    // flag matters only there.
    fCreator = creator;
    fFileType = fileType;
    fBanks = banks;
    fDocument.clear();
    fDocumentOpen = false;
    fCancelled = false;
    fProgressText.clear();
    InitEntityXMLWriter(target, list, value, selectionOnly);
}

void TZentavoXMLWriter::Free()
{
    fDocument.clear();
    // Clearing a string may keep its capacity, and a whole database can make the buffer large, so
    // the memory is asked back before the base's Free runs.
    fDocument.shrink_to_fit();
    fDocumentOpen = false;
    TEntityXMLWriter::Free();
}

// Receives the output for the document and appends it to the buffer. Bytes that arrive before
// WriteDocument has opened the document are dropped, and a zero or negative count adds nothing; a
// negative one would otherwise turn into a huge size.
void TZentavoXMLWriter::WriteBytes(const void* bytes, int32_t count)
{
    if (fDocumentOpen && count > 0)
        fDocument.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
}

void TZentavoXMLWriter::WriteDocument()
{
    fDocument.clear();
    // The flag has to be set before the base runs, because WriteBytes drops whatever the base
    // writes while the document is closed.
    fDocumentOpen = true;
    TEntityXMLWriter::WriteDocument();
    fRootElement = StartElement(fHeaderElement, kZentavoRootName, true);
}

// Adds up the records of the files to be exported, as the total for the progress display. A list
// export leaves the counting to the base. The files named here should follow the sections of
// WriteDatabase, or the total no longer fits what is written.
int32_t TZentavoXMLWriter::CountItems()
{
    if (fEntityList)
        return TEntityXMLWriter::CountItems();
    DocumentShell& shell = GetDocumentShell();
    int32_t total = 2;
    // An administrator exports all users, so every record of the user file counts. Anyone else
    // exports only himself and adds 1, as does a session without a current user.
    TEntity* current = shell.CurrentUser();
    if (current && shell.IsAdministrator(current))
        total += CountRecords(nullptr, 26, XMLSectionName(0x55534552));
    else
        total += 1;
    // The bank file is counted under the same condition under which WriteDatabase writes it.
    if (fBanks)
        total += CountRecords(nullptr, 21, XMLSectionName(kBankType));
    // Each row names its section in one of two ways: by the entity kind or, where the kind is 0,
    // by an item of the progress list. The row {42, 0, 5} thus counts file 42 under string 5.
    const struct {
        int16_t file;
        uint32_t kind;
        int16_t item;
    } files[] = {
        {100, kKategorieType, 0}, {35, kEigenkontoType, 0}, {42, 0, 5}, {48, 0, 3}, {67, kKontoeintragType, 0},
        {95, 0x4B4F4B41, 0}, {50, kKontoeintragType, 0}, {30, kFremdkontoType, 0},
        {kDocumentViewFile, kDocumentViewKind, 0}, {kDocumentRuleFile, kDocumentRuleKind, 0},
        {84, kVorlageKontoeintragType, 0}, {kDocumentFormFile, kDocumentFormKind, 0}, {90, 0, 2},
    };
    for (const auto& f : files) {
        const std::string name =
            f.kind ? XMLSectionName(f.kind) : res::GetIndString(kDocumentProgressList, f.item);
        total += CountRecords(nullptr, f.file, name);
    }
    return total;
}

// Passes the progress on to the base and notes a cancel before the exception travels further. The
// original exception is rethrown unchanged, so callers see the same failure as without this step.
void TZentavoXMLWriter::ReportProgress(std::string_view name, int32_t index)
{
    try {
        TEntityXMLWriter::ReportProgress(name, index);
    } catch (...) {
        if (IsDocumentCancel(CaughtFailure(std::current_exception())))
            fCancelled = true;
        throw;
    }
}

// Encryption can end in a cancel as well, so it is watched in the same way as the progress report.
// Other failures pass through without touching the flag.
void TZentavoXMLWriter::EncryptBlock(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength)
{
    try {
        TEntityXMLWriter::EncryptBlock(bytes, count, output, outputLength);
    } catch (...) {
        if (IsDocumentCancel(CaughtFailure(std::current_exception())))
            fCancelled = true;
        throw;
    }
}

// The record walks of the base drop a cancel once they have stopped, so
// the writer notes every cancel itself: a document that was cancelled
// anywhere is not a backup and never reaches the file.
void TZentavoXMLWriter::FinishDocument()
{
    // The base writes the whole list here. An exception from it leaves this method at once, so the
    // target is not touched; a cancel that the base has swallowed is caught by the flag check
    // below.
    if (fEntityList) {
        TEntityXMLWriter::FinishDocument();
    } else {
        try {
            WriteDatabase(fRootElement);
        } catch (...) {
            // The exception is held so that a failure other than a cancel can be passed on in its
            // original form after it has been inspected.
            const std::exception_ptr caught = std::current_exception();
            if (!IsDocumentCancel(CaughtFailure(caught)))
                std::rethrow_exception(caught);
            fCancelled = true;
        }
        // The flag is tested rather than the catch alone, because WriteDatabase can return
        // normally after a walk has dropped a cancel. Only a complete document gets its closing
        // part.
        if (!fCancelled)
            TEntityXMLWriter::FinishDocument();
    }
    // Closing the document may itself be cancelled, so this check stands behind both branches and
    // directly before the file is replaced.
    if (fCancelled) {
        fDocument.clear();
        FailXMLCancel();
    }
    PutInPlace();
}

// Hands the finished text to the file routine together with the file type and creator, then
// empties the buffer. If the file routine raises a failure, the buffer stays filled until Free or
// the next start.
void TZentavoXMLWriter::PutInPlace()
{
    struct stat info {};
    // lstat looks at the name itself and does not follow a symbolic link, so a link whose target
    // is gone still counts as something to replace.
    const bool replacing = ::lstat(files::FSSpecPath(fTarget).c_str(), &info) == 0;
    WriteExportFile(fTarget, fDocument, replacing, fFileType, fCreator);
    fDocument.clear();
}

// The result code goes back to the caller as it is and is not raised here, unlike the one in
// EncryptBytes.
int32_t TZentavoXMLWriter::DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16])
{
    return HBCICryptDeriveKey(password, length, kDocumentKeySeed, key);
}

// Needs a key to have been set beforehand and fails otherwise. The kernel fills both the output
// and its length, and a result other than 0 is raised as an error, so callers get no code to
// check.
void TZentavoXMLWriter::EncryptBytes(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength)
{
    if (!HasKey())
        Failure(kDocumentNilObject, 0);
    const int32_t result = HBCICryptEncrypt(bytes, count, fKey, &outputLength, output);
    if (result != 0)
        FailOSErr(result);
}

// The entity is chosen by its type code alone; the index of the record plays no part.
TEntity* TZentavoXMLWriter::NewEntityForRecord(uint32_t typeCode, int32_t)
{
    bool isNew = false;
    return CreateEntityByTypeCode(typeCode, nullptr, isNew);
}

// The users, bank accesses, user texts and view layouts all take their users from here, so an
// override changes these sections together and keeps them consistent.
void TZentavoXMLWriter::EachExportedUser(UserProc proc, void* data) { EachDocumentUser(proc, data); }

// The order of the calls is the order of the sections in the document, with the header values
// first and the user texts last. A failure that leaves one section skips the rest and arrives in
// FinishDocument.
void TZentavoXMLWriter::WriteDatabase(TXMLWriterElement* root)
{
    WriteProgramVersion(root);
    WriteFormatVersion(root);
    WriteFusgValue(root);
    WriteMandateIDSettings(root);
    WriteUsers(root);
    if (fBanks)
        WriteBanks(root);
    WriteOwnAccounts(root);
    WriteBankAccessRecords(root);
    WriteAccessIDRecords(root);
    WriteCounterpartyAccounts(root);
    WriteCategories(root);
    WriteAllAccountEntries(root);
    WriteKONTEntries(root);
    WriteViews(root);
    WriteCategoryRules(root);
    WriteTemplates(root);
    WriteForms(root);
    WriteUserTexts(root);
}

void TZentavoXMLWriter::WriteProgramVersion(TXMLWriterElement* parent)
{
    AddTextElement(parent, ElementName(docelem::kProgramVersion), true, GetDocumentShell().ShortVersionString());
}

// The version of the format is a fixed number of its own and does not move with the program
// version.
void TZentavoXMLWriter::WriteFormatVersion(TXMLWriterElement* parent)
{
    AddTextElement(parent, ElementName(docelem::kFormatVersion), true, "1");
}

void TZentavoXMLWriter::WriteFusgValue(TXMLWriterElement* parent)
{
    AddTextElement(parent, ElementName(docelem::kFusg), true, std::to_string(GetDocumentShell().GetFusgValue()));
}

void TZentavoXMLWriter::WriteMandateIDSettings(TXMLWriterElement* parent)
{
    std::string text;
    // Only the formatting is guarded: if it fails, the element is left out and the export goes on.
    // Writing the element happens outside the try, so a failure or cancel there still ends the
    // export.
    try {
        text = FormatMandatsIDSettings();
    } catch (...) {
        CaughtFailure(std::current_exception());
        return;
    }
    if (!text.empty())
        AddTextElement(parent, ElementName(docelem::kMandateIDSettings), true, text);
}

// Reads a block of four bytes from the database and writes it as a decimal number. A missing block
// is normal and leaves the element out silently; other failures are reported as a record error,
// and the banks are exported all the same.
void TZentavoXMLWriter::WriteBankDirectoryVersion(TXMLWriterElement* parent)
{
    uint8_t bytes[4] = {};
    try {
        DocumentDatabase().ReadFileResource(kBankDirectoryVersionBlock, 1, 4, bytes);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error != kResourceMissing)
            ReportRecordError(parent, ElementName(docelem::kBankDirectoryVersion), failure.error, failure.message);
        return;
    }
    int32_t version = 0;
    // The bytes are copied into the integer, in the byte order of the machine, instead of being
    // read through a cast pointer.
    std::memcpy(&version, bytes, 4);
    AddTextElement(parent, ElementName(docelem::kBankDirectoryVersion), true, std::to_string(version));
}

void TZentavoXMLWriter::WriteUsers(TXMLWriterElement* parent)
{
    DocumentShell& shell = GetDocumentShell();
    TEntity* current = shell.CurrentUser();
    // The alert appears once, before the walk, and does not stop the export: the section then
    // holds the current user only. Without a current user there is no alert.
    if (current && !shell.IsAdministrator(current))
        shell.ShowAlert(kNonAdministratorExportAlert);
    WriteEntityStep step{this, parent};
    EachExportedUser(&WriteUserElement, &step);
}

void TZentavoXMLWriter::WriteBanks(TXMLWriterElement* parent)
{
    WriteBankDirectoryVersion(parent);
    // A key specification gives the index, the key length in bytes and the record length. Here
    // that is index 1 with a 4-byte key on records of 110 bytes. The last flag is false for walks
    // over a whole file, as here, and true in the searches below that look for a given key.
    WriteEntityFile(parent, kBankType, 21, TKeySpec{1, 4, 110, false});
}

void TZentavoXMLWriter::WriteOwnAccounts(TXMLWriterElement* parent)
{
    WriteEntityFile(parent, kEigenkontoType, kEigenkontoFile, TKeySpec{2, 32, kEigenkontoRecordLength, false});
}

void TZentavoXMLWriter::WriteCounterpartyAccounts(TXMLWriterElement* parent)
{
    WriteEntityFile(parent, kFremdkontoType, 30, TKeySpec{2, 32, 738, false});
}

void TZentavoXMLWriter::WriteCategories(TXMLWriterElement* parent)
{
    WriteEntityFile(parent, kKategorieType, 100, TKeySpec{3, 4, 184, false});
}

void TZentavoXMLWriter::WriteKONTEntries(TXMLWriterElement* parent)
{
    // The container sets these entries apart from those that WriteAccountEntries writes for each
    // account. It is started even when the file holds no records.
    TXMLWriterElement* container = StartElement(parent, ElementName(docelem::kKONTEntries), true);
    WriteEntityFile(container, kKontoeintragType, kKontoeintragFile,
                    TKeySpec{1, 4, kKontoeintragRecordLength, false});
}

// The templates' file has a single index, by id.
void TZentavoXMLWriter::WriteTemplates(TXMLWriterElement* parent)
{
    WriteEntityFile(parent, kVorlageKontoeintragType, kVorlageKontoeintragFile,
                    TKeySpec{1, 32, kVorlageRecordLength, false});
}

// Saved views by name (index 2), category rules by category (index 2),
// forms by kind, which is their id. Their kinds live above the model: the
// entities come from the makers the program's start registers.
void TZentavoXMLWriter::WriteViews(TXMLWriterElement* parent)
{
    WriteEntityFile(parent, kDocumentViewKind, kDocumentViewFile, TKeySpec{2, 32, kDocumentViewRecordLength, false});
}

void TZentavoXMLWriter::WriteCategoryRules(TXMLWriterElement* parent)
{
    WriteEntityFile(parent, kDocumentRuleKind, kDocumentRuleFile, TKeySpec{2, 4, kDocumentRuleRecordLength, false});
}

void TZentavoXMLWriter::WriteForms(TXMLWriterElement* parent)
{
    WriteEntityFile(parent, kDocumentFormKind, kDocumentFormFile, TKeySpec{1, 4, kDocumentFormRecordLength, false});
}

namespace {

struct AccountEntriesStep {
    TZentavoXMLWriter* writer;
    TXMLWriterElement* parent;
};

void WriteEntriesOfAccount(TEntity* account, void* data)
{
    auto* step = static_cast<AccountEntriesStep*>(data);
    // The cast relies on the walked list holding own accounts, which WriteAllAccountEntries
    // ensures by its choice of list.
    step->writer->WriteAccountEntries(step->parent, static_cast<TEigenkonto*>(account));
}

void WriteEntryElement(TEntity* entry, void* data)
{
    auto* step = static_cast<WriteEntityStep*>(data);
    entry->WriteToXML(step->parent, nullptr, step->writer);
}

} // namespace

// Walks the list of own accounts and lets WriteAccountEntries write each account's entries. The
// list belongs to this method and is freed on both ways out, also when its initialisation fails.
void TZentavoXMLWriter::WriteAllAccountEntries(TXMLWriterElement* parent)
{
    auto* accounts = new TEigenkontoKartei();
    try {
        accounts->IEigenkontoKartei();
        AccountEntriesStep step{this, parent};
        WriteListSection(parent, accounts, &WriteEntriesOfAccount, &step);
    } catch (...) {
        accounts->Free();
        throw;
    }
    accounts->Free();
}

// Writes the entries of one account in a container of their own. They are read through a list
// limited to that account, with the account's display name in the progress text.
void TZentavoXMLWriter::WriteAccountEntries(TXMLWriterElement* parent, TEigenkonto* account)
{
    std::string text = res::GetIndString(kDocumentProgressList, 6);
    text += res::GetString(kDocumentEntriesOfAccount);
    std::string name;
    account->GetDisplayName(name);
    text += name;
    auto* entries = new TSubRangeKontoeintragKartei();
    try {
        entries->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyKontoSammlerDatum, 4);
        uint8_t bound[kKontoeintragRecordLength] = {};
        MakeKontoSammlerDatumKey(bound, account->GetID(), 0, 0, 0);
        // Lower and upper bound are the same key: the account's id with zeros behind it. The
        // length of 4 given above covers just the id, so the zeros do not narrow the range and all
        // dates of the account fall into it.
        entries->SetBereich(bound, bound);
        // Counting first keeps an account without entries from leaving an empty container in the
        // document.
        if (CountEntities(parent, entries) > 0) {
            TXMLWriterElement* container = StartElement(parent, ElementName(docelem::kAccountEntries), true);
            // The text is kept in the writer only while the entries are written, and it is cleared
            // on the failure path too, so the next section does not show this account's name.
            fProgressText = text;
            WriteEntityStep step{this, container};
            WriteEntities(container, entries, &WriteEntryElement, &step, fProgressText);
            fProgressText.clear();
        }
    } catch (...) {
        fProgressText.clear();
        entries->Free();
        throw;
    }
    entries->Free();
}

namespace {

// Carries an own account besides writer and parent, because the XML for an access record is
// written by a method of that class.
struct AccessStep {
    TZentavoXMLWriter* writer;
    TXMLWriterElement* parent;
    TEigenkonto* prototype;
};

// Finds a user's accesses by walking the access file and testing each record. The walk is repeated
// for each exported user, so its cost grows with users times records.
void WriteAccessOfUser(TEntity* user, void* data)
{
    auto* step = static_cast<AccessStep*>(data);
    uint8_t image[kZugangRecordLength] = {};
    PutRecordInt32(image, zugang::kUserID, user->GetID());
    struct Found {
        AccessStep* step;
        TEntity* user;
    } found{step, user};
    // Key 1 is account id then user id: the records of own-account id 0
    // are the accesses themselves (the set-up's); an account's records go
    // with the account.
    const TKeySpec all{1, 0, kZugangRecordLength, false};
    // The key length of 0 lets the walk cover all records, and the test inside makes the choice.
    // For user 7, a record with account 0 and user 7 is written, while one with account 12 and
    // user 7 is passed over.
    DocumentDatabase().EachRecord(
        kZugangFile, all, 0, image, true,
        [](void* record, int16_t, void* context) {
            // The lambda captures nothing, as it has to convert to a plain function pointer, so
            // the user and the step reach it through the context.
            auto* f = static_cast<Found*>(context);
            const auto* bytes = static_cast<const uint8_t*>(record);
            if (GetRecordInt32(bytes, zugang::kKontoID) == 0 &&
                GetRecordInt32(bytes, zugang::kUserID) == f->user->GetID())
                f->step->prototype->WriteZugangXML(f->user, bytes, f->step->parent, f->step->writer);
            return true;
        },
        &found);
}

} // namespace

void TZentavoXMLWriter::WriteBankAccessRecords(TXMLWriterElement* parent)
{
    // This account has id 0 and is not an account of the database; it only lends its
    // WriteZugangXML to the walk. One object serves all users and is released on success as well
    // as on failure.
    auto* prototype = new TEigenkonto();
    prototype->IEigenkonto(0, nullptr);
    try {
        AccessStep step{this, parent, prototype};
        EachExportedUser(&WriteAccessOfUser, &step);
    } catch (...) {
        ReleaseEntity(prototype);
        throw;
    }
    ReleaseEntity(prototype);
}

// The records are handed to WriteAccessIDRecord as raw bytes, since no entity class is involved.
// The progress runs under item 3 of the progress list, the same string that CountItems uses for
// file 48.
void TZentavoXMLWriter::WriteAccessIDRecords(TXMLWriterElement* parent)
{
    RawStep step{this, parent};
    WriteFileRecords(parent, kZugangIDDatei, TKeySpec{1, kSignaturIDKeyLength, kZugangIDSatzLaenge, false},
                     res::GetIndString(kDocumentProgressList, 3), &WriteAccessIDRecord, &step);
}

namespace {

struct UserTextsStep {
    TZentavoXMLWriter* writer;
    TXMLWriterElement* parent;
};

void WriteTextsOfUser(TEntity* user, void* data)
{
    auto* step = static_cast<UserTextsStep*>(data);
    uint8_t image[kUserTextRecordLength] = {};
    // The four bytes at offset 2 are the key of index 1, so the image needs no more than the user
    // id to find this user's records.
    PutRecordInt32(image, 2, user->GetID());
    const TKeySpec key{1, 4, kUserTextRecordLength, true};
    // A user without texts has nothing to walk; the key search would
    // report the missing record as an error.
    if (DocumentDatabase().CountMatching(kUserTextFile, key, image) == 0)
        return;
    // The records are walked by the user's key: the positional reading of
    // the base reads the n-th record of the whole file and so finds only
    // the first user's records.
    struct Walk {
        TZentavoXMLWriter* writer;
        TXMLWriterElement* parent;
        TEntity* user;
        std::string name;
        int32_t index;
    } walk{step->writer, step->parent, user, res::GetIndString(kDocumentProgressList, 2), 1};
    // WriteUserTextRecord takes the name from this pointer, so it must be set before the walk
    // starts. It is borrowed and reset on both ways out, as it would otherwise point to a user
    // whose turn is over.
    step->writer->fUserOfWalk = user;
    try {
        DocumentDatabase().SearchGreaterEqual(
            kUserTextFile, key, 0, image, true,
            [](void* record, int16_t, void* context) {
                auto* w = static_cast<Walk*>(context);
                // This walk does not run through the base, so it reports progress itself, which
                // also gives the user the chance to cancel. The index starts at 1 again for each
                // user.
                w->writer->ReportProgress(w->name, w->index++);
                RawStep raw{w->writer, w->parent};
                return WriteUserTextRecord(record, 0, 0, &raw);
            },
            &walk);
    } catch (...) {
        step->writer->fUserOfWalk = nullptr;
        throw;
    }
    step->writer->fUserOfWalk = nullptr;
}

} // namespace

void TZentavoXMLWriter::WriteUserTexts(TXMLWriterElement* parent)
{
    UserTextsStep step{this, parent};
    EachExportedUser(&WriteTextsOfUser, &step);
}

// ---------------------------------------------------------------- view layouts

namespace {

struct LayoutStep {
    TZentavoXMLWriter* writer;
    TXMLWriterElement* parent;
    uint32_t kind;
    int32_t viewID;
    TEntity* prototype;
};

void WriteLayoutOfUser(TEntity* user, void* data)
{
    auto* step = static_cast<LayoutStep*>(data);
    step->writer->WriteUserViewLayout(step->parent, step->kind, step->viewID, step->prototype, user);
}

// Fills the key shared by layout and column records: user id at byte 2, kind at 6 and view id at
// 10. The full key is 12 bytes long; a search with 8 bytes compares user and kind and leaves the
// view open.
void PutLayoutKey(uint8_t* image, int32_t userID, uint32_t kind, int32_t viewID)
{
    PutRecordInt32(image, viewlayout::kUserID, userID);
    PutRecordInt32(image, viewlayout::kKind, static_cast<int32_t>(kind));
    PutRecordInt32(image, viewlayout::kViewID, viewID);
}

std::string LayoutName(int16_t list, int16_t item) { return res::GetIndString(list, item); }

} // namespace

// Runs WriteUserViewLayout for each exported user. The prototype is only borrowed, to name the
// columns' fields, and must outlive the call.
void TZentavoXMLWriter::WriteViewLayouts(TXMLWriterElement* parent, uint32_t kind, int32_t viewID,
                                         TEntity* prototype)
{
    LayoutStep step{this, parent, kind, viewID, prototype};
    EachExportedUser(&WriteLayoutOfUser, &step);
}

// A user without a layout for the view takes the first one kept for
// another view of the same kind; a user without any layout of the kind is
// left out, as a user without a bank access is.
void TZentavoXMLWriter::WriteUserViewLayout(TXMLWriterElement* parent, uint32_t kind, int32_t viewID,
                                            TEntity* prototype, TEntity* user)
{
    uint8_t layout[kViewLayoutRecordLength] = {};
    PutLayoutKey(layout, user->GetID(), kind, viewID);
    int32_t position = 0;
    // The first search takes all 12 key bytes and the second only 8. If view 12 is asked for and
    // the user has only a layout for view 9, the first finds nothing and the second returns the
    // one for view 9.
    if (!DocumentDatabase().TryReadRecord(kViewLayoutFile, TKeySpec{1, 12, kViewLayoutRecordLength, true}, 0,
                                          position, layout)) {
        // A search that finds no match leaves the next record in the image.
        std::memset(layout, 0, sizeof layout);
        PutLayoutKey(layout, user->GetID(), kind, viewID);
        if (!DocumentDatabase().TryReadRecord(kViewLayoutFile, TKeySpec{1, 8, kViewLayoutRecordLength, true}, 0,
                                              position, layout))
            return;
    }
    TXMLWriterElement* element = StartElement(parent, LayoutName(kViewLayoutElementList, 1), true);
    AddTextElement(element, LayoutName(kViewLayoutFieldList, 1), true, GetDocumentShell().UserName(user));
    // The length byte stands at 14 and the characters follow from 15. With at most 255 of them the
    // text ends at byte 269, just before the number at 270.
    const uint8_t length = std::min<uint8_t>(layout[viewlayout::kText], 255);
    AddTextElement(element, LayoutName(kViewLayoutFieldList, 2), true,
                   std::string(reinterpret_cast<const char*>(layout + viewlayout::kText + 1), length));
    AddTextElement(element, LayoutName(kViewLayoutFieldList, 3), true,
                   std::to_string(GetRecordInt16(layout, viewlayout::kNumber)));
    // The two top bits become two separate elements, with item 2 of the list for a set bit and
    // item 1 for a clear one. Flags of 0x4000 give true and then false, and 0xC000 gives true
    // twice.
    const auto flags = static_cast<uint16_t>(GetRecordInt16(layout, viewlayout::kFlags));
    AddTextElement(element, LayoutName(kViewLayoutFieldList, 4), true,
                   LayoutName(kViewLayoutBooleanList, (flags & 0x4000) ? 2 : 1));
    AddTextElement(element, LayoutName(kViewLayoutFieldList, 5), true,
                   LayoutName(kViewLayoutBooleanList, (flags & 0x8000) ? 2 : 1));
    // The view's own columns: a list whose display settings stand in from
    // another view of the kind shows its default columns, and so must the
    // restored one; another view's columns would change what it shows.
    uint8_t column[kViewColumnRecordLength] = {};
    PutLayoutKey(column, user->GetID(), kind, viewID);
    struct Walk {
        TZentavoXMLWriter* writer;
        TXMLWriterElement* layout;
        TXMLWriterElement* columns;
        TEntity* prototype;
    } walk{this, element, nullptr, prototype};
    DocumentDatabase().SearchGreaterEqual(
        kViewColumnFile, TKeySpec{1, 12, kViewColumnRecordLength, true}, 0, column, true,
        [](void* record, int16_t, void* context) {
            auto* w = static_cast<Walk*>(context);
            // The container is started at the first column found and remembered in the walk, so
            // the following columns join the same element.
            if (!w->columns)
                w->columns = w->writer->StartElement(w->layout, LayoutName(kViewLayoutFieldList, 6), true);
            w->writer->WriteViewColumn(static_cast<const uint8_t*>(record), w->columns, w->prototype);
            return true;
        },
        &walk);
}

// Writes a column with its field as a name instead of the stored number. The prototype must be of
// the kind the view lists, since the same number can mean another field in another kind.
void TZentavoXMLWriter::WriteViewColumn(const uint8_t* column, TXMLWriterElement* parent, TEntity* prototype)
{
    TXMLWriterElement* element = StartElement(parent, LayoutName(kViewLayoutElementList, 2), true);
    std::string name;
    prototype->GetXMLFieldName(GetRecordInt16(column, viewlayout::kField), name);
    AddTextElement(element, LayoutName(kViewColumnFieldList, 1), true, name);
    AddTextElement(element, LayoutName(kViewColumnFieldList, 2), true,
                   std::to_string(GetRecordInt16(column, viewlayout::kColumnNumber)));
    std::string code;
    int16_t tag = 0;
    // The stored code is first mapped to a tag and the tag then to its text. A code that is not in
    // the map leaves the string empty, and the element is still written.
    if (LookupTMAP(GetRecordInt16(column, viewlayout::kCode), kColumnCodeList, tag))
        code = GetTAGsText(tag, kColumnCodeList);
    AddTextElement(element, LayoutName(kViewColumnFieldList, 3), true, code);
}

// The view id is ignored on purpose of the fallback in WriteUserViewLayout, where a layout of
// another view will do. The search uses index 2 with the kind alone, so a layout of any user
// counts, and true does not promise one for the exported users. A failed read counts as no layout.
bool TZentavoXMLWriter::HasViewLayout(uint32_t kind, int32_t)
{
    uint8_t layout[kViewLayoutRecordLength] = {};
    PutRecordInt32(layout, viewlayout::kKind, static_cast<int32_t>(kind));
    try {
        int32_t position = 0;
        return DocumentDatabase().TryReadRecord(kViewLayoutFile, TKeySpec{2, 4, kViewLayoutRecordLength, true}, 0,
                                                position, layout);
    } catch (...) {
        CaughtFailure(std::current_exception());
        return false;
    }
}

// ---------------------------------------------------------------- export command

void TXMLDBExportCommand::InitXMLDBExportCommand(bool banks)
{
    // The destination is left empty here and is filled by DoIt once the user has chosen a file.
    // The null list makes this the export of the whole database.
    fBanks = banks;
    InitXMLExportEntityCommand(kDatabaseExportCommand, nullptr, false, kDocumentCreator, kDocumentFileType,
                               files::FSSpec{}, kExportFormatXML);
}

std::string TXMLDBExportCommand::GetSavePrompt() { return res::GetString(kDocumentSavePrompt); }

std::string TXMLDBExportCommand::GetDefaultFileName() { return GetDocumentShell().DatabaseFileName() + ".xml"; }

// The file chosen to be replaced stays as it is: the writer puts the new
// document over it only once the document is complete.
bool TXMLDBExportCommand::ChooseExportFile(files::FSSpec& file)
{
    TApplication* application = TheApplication();
    FailNil(application);
    ui::PutFileAnswer reply;
    int16_t format = kExportFormatXML;
    try {
        // The answers in reply and format are not looked at afterwards; the command writes XML
        // whatever comes back, and only the file matters.
        application->ChooseSaveFile(fCommandNumber, GetDefaultFileName(), GetSavePrompt(), fFileType, fCreator,
                                    reply, file, format);
    } catch (...) {
        // Error 0 means that the dialog was left without a choice, which becomes false. Real
        // errors go on to the caller.
        if (CaughtFailure(std::current_exception()).error == 0)
            return false;
        throw;
    }
    return true;
}

void TXMLDBExportCommand::DoIt()
{
    files::FSSpec file{};
    // A dismissed dialog is turned into the cancel failure, so the command ends as cancelled and
    // the base's DoIt does not run.
    if (!ChooseExportFile(file))
        FailXMLCancel();
    // The destination has to be set before the base's DoIt, because CreateWriter passes it to the
    // new writer.
    fDestination = file;
    TXMLExportEntityCommand::DoIt();
}

// Makes a writer for the chosen destination and hands it to the caller, who then has to free it.
// If the initialisation fails, it is freed here before the failure goes on.
TZentavoXMLWriter* TXMLDBExportCommand::CreateWriter()
{
    auto* writer = new TZentavoXMLWriter();
    try {
        writer->InitZentavoXMLWriter(fDestination, fCreator, fFileType, nullptr, false, kDocumentValue, fBanks);
    } catch (...) {
        writer->Free();
        throw;
    }
    return writer;
}

EntityExportWriter* TXMLDBExportCommand::MakeWriter() { return NewZentavoExportWriter(CreateWriter()); }

// ---------------------------------------------------------------- the toolkit's interface

namespace {

// Adapts the writer to the toolkit's interface, where the names are shifted: the toolkit's
// WriteDocument is the writer's FinishDocument. OpenDocument must therefore come first, or the
// buffer is still closed and the output is lost.
class ZentavoExportWriter final : public EntityExportWriter {
public:
    explicit ZentavoExportWriter(TZentavoXMLWriter* writer) : fWriter(writer) {}
    void OpenDocument() override { fWriter->WriteDocument(); }
    void WriteDocument() override { fWriter->FinishDocument(); }
    void Free() override
    {
        // The adapter owns the writer and frees it before deleting itself, so neither may be used
        // after this call.
        fWriter->Free();
        delete this;
    }

private:
    TZentavoXMLWriter* fWriter;
};

} // namespace

// A null writer gives a null adapter, so callers can pass on a result without testing it first.
EntityExportWriter* NewZentavoExportWriter(TZentavoXMLWriter* writer)
{
    return writer ? new ZentavoExportWriter(writer) : nullptr;
}

namespace {

// The account books' layouts of the own accounts: kind 'KBUH', the
// account's id as view id, an entry as the listed kind. Only the database
// document carries them.
class DocumentKontobuchLayouts final : public KontobuchLayoutDocument {
public:
    bool HasLayouts(TXMLWriter* writer, int32_t accountID) override
    {
        // The cast gives null for a writer of another class, and the answer is then that there are
        // no layouts.
        auto* document = dynamic_cast<TZentavoXMLWriter*>(writer);
        return document && document->HasViewLayout(kKontobuchLayoutKind, accountID);
    }
    void WriteLayouts(TXMLWriter* writer, TXMLWriterElement* element, int32_t accountID) override
    {
        auto* document = dynamic_cast<TZentavoXMLWriter*>(writer);
        if (!document)
            return;
        // The prototype exists only for the duration of this call; it tells WriteViewColumn how
        // the fields of an account entry are named.
        WithPrototype([&](TEntity* prototype) {
            document->WriteViewLayouts(element, kKontobuchLayoutKind, accountID, prototype);
        });
    }
    // The counterpart for restoring: it uses the same kind, account id and prototype type as
    // WriteLayouts, so that field names written there can be matched here.
    void ReadLayouts(TXMLReader* reader, XMLNode node, int32_t accountID) override
    {
        auto* document = dynamic_cast<TZentavoXMLReader*>(reader);
        if (!document)
            return;
        WithPrototype([&](TEntity* prototype) {
            document->ImportViewLayouts(node, kKontobuchLayoutKind, accountID, prototype);
        });
    }

private:
    // Creates an empty account entry, lends it to the body and releases it whether the body
    // returns or throws. The body must not keep the pointer. If no entity can be made for the
    // type, the call fails before the body runs.
    template <class Body>
    static void WithPrototype(Body&& body)
    {
        bool isNew = false;
        TEntity* prototype = CreateEntityByTypeCode(kKontoeintragType, nullptr, isNew);
        FailNil(prototype);
        try {
            body(prototype);
        } catch (...) {
            ReleaseEntity(prototype);
            throw;
        }
        ReleaseEntity(prototype);
    }
};

} // namespace

void InstallKontobuchLayoutDocument()
{
    // The object is static because the toolkit is given its address and goes on using it after
    // this function has returned. A second call registers the same object again.
    static DocumentKontobuchLayouts layouts;
    SetKontobuchLayoutDocument(&layouts);
}

void InitUZentavoXMLWriter()
{
    InstallKontobuchLayoutDocument();
    // This maker serves exports of a list: it passes on the list and the selection flag of the
    // request and leaves the banks out. The adapter it returns takes over the writer; before that
    // point a failure frees the writer here.
    SetEntityExportWriterMaker([](const EntityExportRequest& request) -> EntityExportWriter* {
        auto* writer = new TZentavoXMLWriter();
        try {
            writer->InitZentavoXMLWriter(request.destination, request.creator, request.fileType, request.list,
                                         request.fromView, kDocumentValue, false);
        } catch (...) {
            writer->Free();
            throw;
        }
        return NewZentavoExportWriter(writer);
    });
}
