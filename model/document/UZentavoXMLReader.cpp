/*
 * Imports the database's XML document and holds the commands that start such an import. The
 * reader's ImportEntity sends fixed document elements to methods that write raw records or
 * settings, and passes entity elements to its base class, with CreateEntityForElement supplying
 * the object and its coded-value texts. A reader must be initialised and given a source before
 * ReadDocument. Child callbacks fill a record buffer on their caller's stack, which is stored
 * after the walk. DoIt wraps the whole run in one store scope, so records last only when the final
 * commit is reached.
 */
#include "UZentavoXMLReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <exception>

#include "HBCICryptEntries.h"
#include "UApplication.h"
#include "UBank.h"
#include "UBankleitzahl.h"
#include "UCTreeDatabase.h"
#include "UDocumentShell.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UFieldEncodings.h"
#include "UFremdkonto.h"
#include "UKategorie.h"
#include "UKontoeintrag.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"
#include "UList.h"
#include "UMapPopup.h"
#include "UTagtextList.h"
#include "UVorlageKontoeintrag.h"
#include "UNumbers.h"
#include "UXMLUtils.h"
#include "UZentavoXMLWriter.h"
#include "UZugangIDSpeicher.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"
#include "cf/TextEncoding.h"
#include "UToolboxUtilities.h"
#include "ui/AppleEvents.h"

MA_DEFINE_CLASS(TZentavoXMLReader, TCFXMLReader)
MA_DEFINE_CLASS(TXMLDBImportCommand, TCommand)
MA_DEFINE_CLASS(TXMLAEDBImportCommand, TXMLDBImportCommand)

namespace {

constexpr int32_t kImportNilObject = -108;
constexpr uint32_t kUserKind = 0x55534552;                  // 'USER'
constexpr uint32_t kYesNoTagsKind = 0x434F4649;             // 'COFI'
constexpr uint32_t kColumnTagsKind = 0x434F4C49;            // 'COLI'
constexpr size_t kUserNameLength = 51;

// Looks the database up anew on each call, so that a closed or absent one raises -108 here instead
// of being dereferenced by the record call that follows.
TCTreeDatabase& ImportDatabase()
{
    if (!gCurrentDatabase)
        Failure(kImportNilObject, 0);
    return *gCurrentDatabase;
}

// The item of string list 2060 that names the element, 0 for none.
int16_t DocumentElementItem(std::string_view tagName)
{
    // Items count from 1, which leaves 0 free to mean no match; the first equal name wins.
    for (int16_t item = 1; item <= docelem::kCount; ++item)
        if (SameTextNoCase(tagName, res::GetIndString(kDocumentElementList, item)))
            return item;
    return 0;
}

ShortString ToShortString(std::string_view text, size_t limit)
{
    ShortString field{};
    // A 40-character text with a limit of 31 keeps its first 31 characters. The 255 bound holds
    // for larger limits, because the length has to fit in one byte.
    const size_t length = std::min({text.size(), limit, size_t{255}});
    field[0] = static_cast<uint8_t>(length);
    std::memcpy(field.data() + 1, text.data(), length);
    return field;
}

// Cuts the text to the field before encoding it. The caller must choose the same form, plain or
// scrambled, that readers of this offset expect, since the stored bytes do not say which one was
// used.
void PutText(uint8_t* record, int32_t offset, int16_t width, std::string_view text, bool scrambled)
{
    const ShortString field = ToShortString(text, static_cast<size_t>(width));
    if (scrambled)
        StrToScrambledField(field, record + offset, width);
    else
        StrToField(field, record + offset, width);
}

bool IsXMLCancelFailure(const TMAException& failure)
{
    // Error 0 alone does not prove a cancel: DoIt also raises code 0 after its administrator
    // alert. The message text tells the two apart.
    return failure.error == 0 && failure.message == kXMLCancelMessage;
}

// The kind an element names: its tag is the kind's type name made an XML
// name, which the writer writes in lower case, so the names are compared
// as the document's other names are, letter case aside.
uint32_t KindOfTag(std::string_view tagName)
{
    if (!gTypeNames)
        return kBlankTypeCode;
    // The table's own lookup goes first; the comparison without regard to letter case runs when it
    // answers the blank code.
    if (const uint32_t kind = gTypeNames->KeyOfString(tagName); kind != kBlankTypeCode)
        return kind;
    // A further kind whose tag may come in any letter case has to be listed here. Kinds without a
    // name in the table are passed over, so that an empty tag cannot match an empty name.
    static constexpr uint32_t kKinds[] = {kBankType,        kUserKind,      kFremdkontoType, kEigenkontoType,
                                          kKontoeintragType, kKontobuchEintragType, kVorlageKontoeintragType,
                                          kKontoeintragKategorieType, kKategorieType, kDocumentViewKind,
                                          kDocumentRuleKind, kDocumentFormKind, kMeldesatzType};
    for (const uint32_t kind : kKinds) {
        const std::string name = gTypeNames->LookupString(kind);
        if (!name.empty() && SameTextNoCase(tagName, name))
            return kind;
    }
    return kBlankTypeCode;
}

} // namespace

// ---------------------------------------------------------------- the factory

int16_t TypeCodeToTagListID(uint32_t kind)
{
    // Several kinds share one list. The answer -1 tells CreateEntityForElement to load no list,
    // which leaves that kind's context nil.
    switch (kind) {
    case kYesNoTagsKind: return 2060;
    case kColumnTagsKind: return 2061;
    case kEigenkontoType: return 2250;
    case kFremdkontoType:
    case kKategorieType: return 1225;
    case kKontobuchEintragType:
    case kVorlageKontoeintragType:
    case kKontoeintragType:
    case kDocumentFormKind: return 2300;
    case kMeldesatzType: return 3800;
    case kDocumentViewKind: return 2550;
    case kUserKind: return 2950;
    default: return -1;
    }
}

// Makes an unsaved entity (id 0 for the kinds built here) that the caller takes over. The import
// parameter is the surrounding entity, if there is one, and supplies the parent id where a kind
// needs it. isNew comes back false when neither the switch, the registered makers nor the shell
// has an object for the kind.
TEntity* CreateEntityByTypeCode(uint32_t kind, TEntity* importParameter, bool& isNew)
{
    isNew = true;
    switch (kind) {
    case kBankType: {
        auto* bank = new TBank();
        bank->IBank(0, nullptr);
        return bank;
    }
    case kEigenkontoType: {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        return account;
    }
    case kFremdkontoType: {
        auto* account = new TFremdkonto();
        account->IFremdkonto(0, nullptr);
        return account;
    }
    case kKategorieType: {
        // A category read inside another category takes that one's id as its parent; under any
        // other parameter, or none, the parent is 0.
        const int32_t parent =
            importParameter && importParameter->GetTypeCode() == kKategorieType ? importParameter->GetID() : 0;
        auto* category = new TKategorie();
        category->IKategorie(0, parent, nullptr);
        return category;
    }
    case kKontoeintragType:
    case kKontobuchEintragType: {
        auto* entry = new TKontoeintrag();
        entry->InitKontoeintrag(kind, 0, 0, nullptr);
        // An entry nested in another entry is tied to it by id. The outer entry must therefore
        // have its id before its children are read.
        if (importParameter && (importParameter->GetTypeCode() == kKontoeintragType ||
                                importParameter->GetTypeCode() == kKontobuchEintragType))
            entry->fSammlerID = importParameter->GetID();
        return entry;
    }
    case kVorlageKontoeintragType: {
        // Its kind comes with its fields, as an entry's does.
        auto* vorlage = new TVorlageKontoeintrag();
        vorlage->InitVorlageKontoeintrag(0, 0, nullptr);
        return vorlage;
    }
    case kKontoeintragKategorieType:
    case kMeldesatzType: {
        // The cast answers nil both for an absent parameter and for one of another class, so a
        // part outside its entry fails the same way in either case. The check stands before the
        // allocations, so the failure leaves no object behind.
        auto* entry = dynamic_cast<TKontoeintrag*>(importParameter);
        if (!entry)
            Failure(kOrphanPartError, 0);
        if (kind == kKontoeintragKategorieType) {
            auto* split = new TKontoeintragKategorie();
            split->IKontoeintragKategorie(0, entry->GetID(), nullptr);
            return split;
        }
        auto* report = new TKontoeintragMeldesatz();
        report->InitKontoeintragMeldesatz(0, entry->GetID(), nullptr, kMeldeartWaren);
        return report;
    }
    default:
        break;
    }
    // The kinds above the model: saved views, category rules and forms by
    // the makers their units registered, the users from the shell.
    TEntity* entity = NewRegisteredDocumentEntity(kind, importParameter);
    if (!entity)
        entity = GetDocumentShell().NewEntity(kind, importParameter);
    // Here nil is a normal answer rather than a failure, and isNew has to follow it, as it was set
    // to true on entry.
    isNew = entity != nullptr;
    return entity;
}

// ---------------------------------------------------------------- the reader

// Only the database document's own root: any other document would import
// nothing and leave the user believing it had.
bool TZentavoXMLReader::TakesRootElement(std::string_view name)
{
    return DocumentElementItem(name) == docelem::kRoot;
}

void TZentavoXMLReader::InitZentavoXMLReader()
{
    // These defaults stand for elements a document may leave out: with no format element it counts
    // as version 1. The administrator flag must start false, because DoIt reads it after the
    // import to decide whether a new database can be kept.
    fSequence = 1;
    fUserAlertShown = false;
    fAdministratorImported = false;
    fFormatVersion = 1;
    fProgramVersion.clear();
    InitCFXMLReader();
}

// The first caller gets 1, the next 2. One counter serves the whole document, so the numbers of
// different users' texts run on instead of starting again.
int32_t TZentavoXMLReader::NextSequenceNumber() { return fSequence++; }

// Handles one element and answers the entity it produced. Elements treated here yield nil, because
// they become records, settings or reader state instead of entities; the base class handles the
// others.
TEntity* TZentavoXMLReader::ImportEntity(std::string_view tagName, XMLNode node, int32_t index,
                                         void* importParameter)
{
    const int16_t item = DocumentElementItem(tagName);
    // Indexes 0 to 9 are each reported, later ones only at 10, 20, 30 and so on, which spares a
    // long section a progress call per element.
    if (index < 10 || index % 10 == 0) {
        std::string text;
        if (const uint32_t kind = KindOfTag(tagName); kind != kBlankTypeCode)
            text = XMLSectionName(kind);
        // The progress list fills in for elements that have no kind or whose kind has no section
        // name. With neither text nothing is reported.
        if (text.empty() && item != 0)
            text = res::GetIndString(kDocumentProgressList, item);
        if (!text.empty())
            ReportProgress(text, index, GetLocation(node));
    }
    switch (item) {
    // These elements are mere containers. Their children get the container's own import parameter,
    // so the parent entity seen further down is the same as if the container were not there.
    case docelem::kRoot:
    case docelem::kAccountEntries:
    case docelem::kKONTEntries:
        ImportChildren(node, importParameter);
        return nullptr;
    case docelem::kUserText: ImportUserText(node); return nullptr;
    case docelem::kAccessID: ImportAccessIDRecord(node); return nullptr;
    case docelem::kBankDirectoryVersion: ReadBankDirectoryVersion(node); return nullptr;
    case docelem::kBankAccess: ImportBankAccessRecord(node); return nullptr;
    case docelem::kFormatVersion: ReadFormatVersion(node); return nullptr;
    case docelem::kFusg: ReadFusgValue(node); return nullptr;
    case docelem::kMandateIDSettings: ReadMandateIDSettings(node); return nullptr;
    case docelem::kProgramVersion: ReadProgramVersion(node); return nullptr;
    default: break;
    }
    TEntity* entity = TCFXMLReader::ImportEntity(tagName, node, index, importParameter);
    // Tested once the base class has returned the entity. One such user is enough for the whole
    // document, and the flag is not cleared again during the run.
    if (entity && entity->GetTypeCode() == kUserKind && GetDocumentShell().IsImportedAdministrator(entity))
        fAdministratorImported = true;
    return entity;
}

// Supplies the object for an element and the list of coded-value texts its fields are read with. A
// tag that names no kind gives nil, with isNew false. A kind without a list, or whose list fails
// to load, still gets its entity, with a nil context.
TEntity* TZentavoXMLReader::CreateEntityForElement(std::string_view tagName, void* importParameter, void*& context,
                                                   bool& isNew)
{
    context = nullptr;
    isNew = false;
    const uint32_t kind = KindOfTag(tagName);
    if (kind == kBlankTypeCode)
        return nullptr;
    if (const int16_t list = TypeCodeToTagListID(kind); list != -1) {
        try {
            context = GetTagList(kind, list);
        } catch (...) {
            // A kind without coded-value texts reads its numbers as they stand.
            CaughtFailure(std::current_exception());
            context = nullptr;
        }
    }
    return CreateEntityByTypeCode(kind, static_cast<TEntity*>(importParameter), isNew);
}

int32_t TZentavoXMLReader::DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16])
{
    // Both the password and the fixed document seed go into the 16-byte key, so the reader has to
    // use the seed with which the document was written.
    return HBCICryptDeriveKey(password, length, kDocumentKeySeed, key);
}

// Works with fKey as it stands, so the key must be in place before the first encrypted bytes
// arrive. The result code goes back for the caller to judge.
int32_t TZentavoXMLReader::DecryptBytes(const uint8_t* bytes, int32_t length, int32_t& count, uint8_t* output)
{
    return HBCICryptDecrypt(bytes, length, fKey, &count, output);
}

void TZentavoXMLReader::ReadFormatVersion(XMLNode node)
{
    std::string text;
    int16_t version = 0;
    // The tests run in this order because each needs the one before it: first the text, then its
    // number, then the sign. A rejected element is reported and leaves fFormatVersion as it was.
    if (!ReadElementString(node, text) || !StringToInteger(text, version) || version < 0) {
        ReportUnexpected(node, text, false);
        return;
    }
    fFormatVersion = version;
    // A newer format is not refused here: version 2 is kept in fFormatVersion and a warning is
    // logged with the node.
    if (version > 1) {
        const std::string warning = res::GetIndString(kDocumentImportMessages, kNewerFormatItem);
        LogMessage(mm::NewHandleFromBytes(warning.data(), static_cast<int32_t>(warning.size())), true, node);
    }
}

void TZentavoXMLReader::ReadProgramVersion(XMLNode node)
{
    std::string text;
    if (!ReadElementString(node, text)) {
        ReportUnexpected(node, text, false);
        return;
    }
    fProgramVersion = text;
}

void TZentavoXMLReader::ReadFusgValue(XMLNode node)
{
    std::string text;
    int16_t value = 0;
    if (!ReadElementString(node, text) || !StringToInteger(text, value) || value < 0) {
        ReportUnexpected(node, text, false);
        return;
    }
    // The value goes to the shell, not to the reader, and is reached only by a number of 0 or
    // more.
    GetDocumentShell().SetFusgValue(value);
}

void TZentavoXMLReader::ReadBankDirectoryVersion(XMLNode node)
{
    std::string text;
    int32_t version = 0;
    if (!ReadElementString(node, text) || !StringToLongint(text, version)) {
        ReportUnexpected(node, text, false);
        return;
    }
    // The block holds the number's four bytes in host order, without any text form.
    uint8_t bytes[4];
    std::memcpy(bytes, &version, 4);
    try {
        ImportDatabase().UpdateFileResource(kBankDirectoryVersionBlock, 1, 4, bytes);
        return;
    } catch (...) {
        // The update is tried first, and only a missing resource leads on to the add below. Any
        // other failure ends the method quietly, so that it does not break off the import.
        if (CaughtFailure(std::current_exception()).error != kResourceMissing)
            return;
    }
    ImportDatabase().AddFileResource(kBankDirectoryVersionBlock, 1, bytes, 4);
}

void TZentavoXMLReader::ReadMandateIDSettings(XMLNode node)
{
    std::string text;
    if (!ReadElementString(node, text)) {
        ReportUnexpected(node, text, false);
        return;
    }
    try {
        ParseMandatsIDSettings(text);
    } catch (...) {
        // A failure while parsing is taken here and not raised, so unusable settings do not undo
        // the rest of the document.
        CaughtFailure(std::current_exception());
    }
}

namespace {

// Passes reader and record through the untyped data pointer of ForEachChild; the access-id import
// uses it too. Both pointers are borrowed, and the record lives on the caller's stack, so the
// struct must not outlive the walk.
struct UserTextWalk {
    TZentavoXMLReader* reader;
    uint8_t* record;
};

// The item (1 to count) of the string list that names an element child,
// letter case aside; 0 for any other child.
int16_t ChildItem(TXMLReader* reader, XMLNode child, int16_t list, int16_t count)
{
    int16_t type = 0;
    const std::string name = reader->GetNodeString(child, type);
    // Text, comments and other nodes have strings as well; without this test one of them could be
    // taken for a field of that name.
    if (type != kXMLElementNode)
        return 0;
    for (int16_t item = 1; item <= count; ++item)
        if (SameTextNoCase(name, res::GetIndString(list, item)))
            return item;
    return 0;
}

// Fills the record that ImportUserText adds afterwards: user id at offset 2, scrambled text at
// offset 8. The two children may come in either order, and a rejected child leaves its part of the
// record untouched.
void ReadUserTextChild(XMLNode child, bool&, void* data)
{
    auto* walk = static_cast<UserTextWalk*>(data);
    TZentavoXMLReader* reader = walk->reader;
    const int16_t item = ChildItem(reader, child, kUserTextFieldList, 2);
    std::string text;
    if (item == 1) {
        if (!reader->ReadElementString(child, text) || text.size() > kUserNameLength) {
            reader->ReportUnexpected(child, text, false);
            return;
        }
        DocumentShell& shell = GetDocumentShell();
        TEntity* user = shell.FindUserByName(text);
        if (!user) {
            reader->ReportUnexpected(child, text, false);
            return;
        }
        TEntity* current = shell.CurrentUser();
        // An administrator may bring in texts for any user, others just their own. In the refused
        // case the id stays 0, which makes ImportUserText drop the record.
        if (current && (shell.IsAdministrator(current) || current->GetID() == user->GetID()))
            PutRecordInt32(walk->record, 2, user->GetID());
        // The lookup hands over a use of the user, which has to be given back whether or not the
        // id was taken.
        user->Release();
    } else if (item == 2) {
        if (reader->ReadElementString(child, text))
            PutText(walk->record, 8, 31, text, true);
        else
            reader->ReportUnexpected(child, text, false);
    }
}

} // namespace

void TZentavoXMLReader::ImportUserText(XMLNode node)
{
    uint8_t record[kUserTextRecordLength] = {};
    // The empty text is encoded too, so that an element without a text child stores a properly
    // scrambled empty field and not raw zero bytes.
    PutText(record, 8, 31, "", true);
    UserTextWalk walk{this, record};
    ForEachChild(node, &ReadUserTextChild, &walk, false);
    if (GetRecordInt32(record, 2) == 0)
        return;
    // The number is drawn after the user test, so a dropped element uses none up and the stored
    // numbers stay consecutive.
    PutRecordInt16(record, 6, static_cast<int16_t>(NextSequenceNumber()));
    try {
        int32_t position = 0;
        ImportDatabase().AddRecord(kUserTextFile, position, record);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // A store failure costs this one text and the import goes on, while the user's cancel must
        // travel up to end the run.
        if (IsXMLCancelFailure(failure))
            throw;
    }
}

namespace {

// Items 1 to 4 fill record bytes 2 to 73, the key by which the record is later looked up. Item 5
// is the signature id, which starts at byte 74, lies outside the key and is the one scrambled
// field. Unknown children are skipped without a report.
void ReadAccessIDChild(XMLNode child, bool&, void* data)
{
    auto* walk = static_cast<UserTextWalk*>(data);
    TZentavoXMLReader* reader = walk->reader;
    const int16_t item = ChildItem(reader, child, kAccessIDFieldList, 5);
    if (item == 0)
        return;
    std::string text;
    if (!reader->ReadElementString(child, text)) {
        reader->ReportUnexpected(child, text, false);
        return;
    }
    switch (item) {
    case 1: {
        int32_t value = 0;
        if (StringToLongint(text, value))
            PutRecordInt32(walk->record, zugangidsatz::kLand, value);
        else
            reader->ReportUnexpected(child, text, false);
        break;
    }
    case 2: {
        BLZ code = 0;
        if (ParseBLZ(text, code, true))
            PutRecordInt32(walk->record, zugangidsatz::kBLZ, code);
        else
            reader->ReportUnexpected(child, text, false);
        break;
    }
    case 3: PutText(walk->record, zugangidsatz::kBenutzerkennung, zugangidsatz::kTextWidth, text, false); break;
    case 4: PutText(walk->record, zugangidsatz::kKundenSystemID, zugangidsatz::kTextWidth, text, false); break;
    case 5: PutText(walk->record, zugangidsatz::kSignaturID, zugangidsatz::kSignaturIDWidth, text, true); break;
    default: break;
    }
}

} // namespace

// An older backup must not set a signature id back: the store keeps the
// larger of the stored and the imported one.
void TZentavoXMLReader::ImportAccessIDRecord(XMLNode node)
{
    uint8_t record[kZugangIDSatzLaenge] = {};
    // An encoded empty text reads back as -1, below any stored number. An element without a
    // signature id therefore cannot displace one that is already stored.
    PutText(record, zugangidsatz::kSignaturID, zugangidsatz::kSignaturIDWidth, "", true);
    UserTextWalk walk{this, record};
    ForEachChild(node, &ReadAccessIDChild, &walk, false);
    // The full 72-byte key is needed: with the shorter one the store would not compare signature
    // ids.
    StoreZugangRecordForRequest(record, kSignaturIDKeyLength);
}

void TZentavoXMLReader::ImportBankAccessRecord(XMLNode node)
{
    // The account serves as the object through which the access fields are read; this method does
    // not store it. Its use is given back on both paths, also when reading fails.
    auto* prototype = new TEigenkonto();
    prototype->IEigenkonto(0, nullptr);
    try {
        void* context = nullptr;
        try {
            context = GetTagList(kEigenkontoType, 2250);
        } catch (...) {
            // Without the list of coded texts the context stays nil and the access is read all the
            // same.
            CaughtFailure(std::current_exception());
        }
        prototype->ReadZugangXML(node, this, context);
    } catch (...) {
        ReleaseEntity(prototype);
        throw;
    }
    ReleaseEntity(prototype);
}

void TZentavoXMLReader::ClearDatabase()
{
    // A file is emptied only when the resources hold an 'ifil' entry for its number. Files 42 and
    // 48 are the access and identifier records that this import fills again. DoIt calls this
    // inside its store scope, so a failed import takes the deletions back.
    for (const int16_t file : {26, 21, 35, 42, 48, 30, 100, 105, 50, 67, 84, 90})
        if (res::GetResource(res::MakeResType("ifil"), file))
            ImportDatabase().DeleteAllRecords(file);
}

// ---------------------------------------------------------------- view layouts

namespace {

const TKeySpec kLayoutKey{1, 12, kViewLayoutRecordLength, true};
const TKeySpec kColumnKey{1, 12, kViewColumnRecordLength, true};

// The user's stored layout and columns of the kind and view go.
void DeleteViewSettings(int32_t userID, uint32_t kind, int32_t viewID)
{
    uint8_t layout[kViewLayoutRecordLength] = {};
    PutRecordInt32(layout, viewlayout::kUserID, userID);
    PutRecordInt32(layout, viewlayout::kKind, static_cast<int32_t>(kind));
    PutRecordInt32(layout, viewlayout::kViewID, viewID);
    uint8_t column[kViewColumnRecordLength] = {};
    // Layout and column records agree in their first 14 bytes, which take in the twelve key bytes:
    // user, kind and view id of four bytes each. One copy therefore serves as the search key in
    // the other file.
    std::memcpy(column, layout, 14);
    ImportDatabase().DeleteRecordsByKey(kViewColumnFile, kColumnKey, false, column);
    ImportDatabase().DeleteRecordsByKey(kViewLayoutFile, kLayoutKey, false, layout);
}

// Answers an empty string for a node that is no element, which VisitUntilFailure takes as the sign
// to pass over it.
std::string ElementChildName(TXMLReader* reader, XMLNode child)
{
    int16_t type = 0;
    std::string name = reader->GetNodeString(child, type);
    return type == kXMLElementNode ? name : std::string();
}

// Visits the element children of the node (only those named `only`, when
// it is not empty) until a visit fails; false when one did.
template <class Visit>
bool VisitUntilFailure(TXMLReader* reader, XMLNode node, std::string_view only, Visit&& visit)
{
    struct Walk {
        TXMLReader* reader;
        std::string_view only;
        Visit* visit;
        bool failed;
    } walk{reader, only, &visit, false};
    // The search for a first matching child is used as a loop that can stop early. The callback
    // captures nothing, so visitor, filter and result travel through the data pointer.
    reader->FirstChildThat(
        node,
        [](XMLNode child, bool&, void* data) {
            auto* w = static_cast<Walk*>(data);
            const std::string name = ElementChildName(w->reader, child);
            if (name.empty() || (!w->only.empty() && !SameTextNoCase(name, w->only)))
                return false;
            // The senses are opposite: a visit answers true for success, while the search stops on
            // true. A node without matching children leaves the flag false and counts as success.
            w->failed = !(*w->visit)(child, name);
            return w->failed;
        },
        &walk, false);
    return !walk.failed;
}

bool ReadInt16AtLeastZero(TXMLReader* reader, XMLNode node, int16_t& value)
{
    std::string text;
    // The value may have been written even when the answer is false: -5 parses, is stored and then
    // fails the sign test. Callers must use it only after true.
    return reader->ReadElementString(node, text) && StringToInteger(text, value) && value >= 0;
}

} // namespace

// Turns a column's code text into its number. Empty text means 0; otherwise the text is sought
// among the tags of the code list and mapped back to a code; failing that, a literal 0, 1, -1 or
// -2 is taken. So -2 is accepted as a number, while 5 is refused unless it is a tag.
bool ParseColumnCode(std::string_view text, int16_t& code)
{
    if (text.empty()) {
        code = 0;
        return true;
    }
    auto* tags = new TTagtextList();
    int16_t tag = -1;
    // The list is built for this one call and has to be freed on both paths.
    try {
        tags->InitTagtextList();
        tags->ReadTags(kColumnCodeList);
        tag = tags->FindTag(text);
    } catch (...) {
        tags->FreeAll();
        throw;
    }
    tags->FreeAll();
    // A tag of -1 means the text was not found. If a found tag has no code in the map, the text
    // still gets its chance as a number below.
    if (tag != -1 && ReverseLookupTMAP(tag, kColumnCodeList, code))
        return true;
    int16_t number = 0;
    if (StringToInteger(text, number) && (number == 0 || number == 1 || number == -1 || number == -2)) {
        code = number;
        return true;
    }
    return false;
}

bool TZentavoXMLReader::ImportViewLayouts(XMLNode node, uint32_t kind, int32_t viewID, TEntity* prototype)
{
    // The first layout that fails ends the walk, and layouts stored before it are not taken back
    // here.
    return VisitUntilFailure(this, node, res::GetIndString(kViewLayoutElementList, 1),
                             [&](XMLNode child, const std::string&) {
                                 return ImportUserViewLayout(child, kind, viewID, prototype);
                             });
}

// Reads one user's layout for a view into a zeroed record, then adds it or replaces the stored
// one. The columns are written to their own file during the walk, before the layout itself is
// checked, which is why an invalid layout needs the deletion below.
bool TZentavoXMLReader::ImportUserViewLayout(XMLNode node, uint32_t kind, int32_t viewID, TEntity* prototype)
{
    uint8_t layout[kViewLayoutRecordLength] = {};
    PutRecordInt32(layout, viewlayout::kKind, static_cast<int32_t>(kind));
    PutRecordInt32(layout, viewlayout::kViewID, viewID);
    const bool read = VisitUntilFailure(this, node, {}, [&](XMLNode child, const std::string& name) {
        return ReadViewLayoutField(child, name, layout, prototype);
    });
    const int32_t userID = GetRecordInt32(layout, viewlayout::kUserID);
    // Each required part is recognised by being non-zero: the user, the length byte of the text,
    // and the number. A number element of 0 therefore passes its own reading but makes the layout
    // invalid here.
    const bool valid = read && userID != 0 && layout[viewlayout::kText] != 0 &&
                       GetRecordInt16(layout, viewlayout::kNumber) != 0;
    if (!valid) {
        // What was read of the layout (its columns) goes again, with what
        // the user kept for the view before.
        if (userID != 0)
            DeleteViewSettings(userID, kind, viewID);
        return false;
    }
    try {
        // The lookup works on a copy because a successful read overwrites its buffer with the
        // stored record. The imported layout has to survive for the rewrite, which needs both the
        // old and the new image.
        uint8_t old[kViewLayoutRecordLength];
        std::memcpy(old, layout, sizeof old);
        int32_t position = 0;
        if (!ImportDatabase().TryReadRecord(kViewLayoutFile, kLayoutKey, 0, position, old)) {
            ImportDatabase().AddRecord(kViewLayoutFile, position, layout);
        } else {
            ImportDatabase().RewriteRecord(kViewLayoutFile, kLayoutKey, old, layout);
        }
    } catch (...) {
        // Cancelling goes on up; any other store failure makes this layout count as failed and,
        // through the walk, ends the import of further layouts.
        if (IsXMLCancelFailure(CaughtFailure(std::current_exception())))
            throw;
        return false;
    }
    return true;
}

bool TZentavoXMLReader::ReadViewLayoutField(XMLNode node, std::string_view name, uint8_t* layout,
                                            TEntity* prototype)
{
    // Elements are matched by their place in the field list. A name outside the list answers true
    // at the end and so does not spoil the layout, whereas a known element with a bad value is
    // reported and stops the walk.
    auto is = [&](int16_t item) { return SameTextNoCase(name, res::GetIndString(kViewLayoutFieldList, item)); };
    std::string text;
    bool ok = true;
    if (is(1)) {
        ok = ReadElementString(node, text) && text.size() <= kUserNameLength;
        TEntity* user = ok ? GetDocumentShell().FindUserByName(text) : nullptr;
        ok = user != nullptr;
        if (user) {
            PutRecordInt32(layout, viewlayout::kUserID, user->GetID());
            user->Release();
        }
    } else if (is(2)) {
        ok = ReadElementString(node, text) && text.size() <= 255;
        if (ok) {
            // Length byte and 255 characters fill the 256 bytes exactly. Clearing them first
            // leaves nothing of an earlier, longer text behind the new one.
            std::memset(layout + viewlayout::kText, 0, 256);
            layout[viewlayout::kText] = static_cast<uint8_t>(text.size());
            std::memcpy(layout + viewlayout::kText + 1, text.data(), text.size());
        }
    } else if (is(3)) {
        int16_t number = 0;
        ok = ReadInt16AtLeastZero(this, node, number);
        if (ok)
            PutRecordInt16(layout, viewlayout::kNumber, number);
    } else if (is(4) || is(5)) {
        bool value = false;
        TTagtextList* tags = nullptr;
        try {
            tags = static_cast<TTagtextList*>(GetTagList(kYesNoTagsKind, TypeCodeToTagListID(kYesNoTagsKind)));
        } catch (...) {
            CaughtFailure(std::current_exception());
        }
        ok = ReadElementString(node, text) && TextToBoolean(text, value, tags);
        if (ok) {
            const uint16_t bit = is(4) ? 0x4000 : 0x8000;
            // The flags are handled unsigned because 0x8000 is the sign bit of the stored 16-bit
            // value. If 0x4000 is set and item 5 says yes, the result is 0xC000; a no for item 4
            // then leaves 0x8000. Each element touches its own bit, so their order does not
            // matter.
            auto flags = static_cast<uint16_t>(GetRecordInt16(layout, viewlayout::kFlags));
            flags = value ? static_cast<uint16_t>(flags | bit) : static_cast<uint16_t>(flags & ~bit);
            PutRecordInt16(layout, viewlayout::kFlags, static_cast<int16_t>(flags));
        }
    } else if (is(6)) {
        // The user's element comes first: the columns are stored under the
        // user.
        ok = GetRecordInt32(layout, viewlayout::kUserID) != 0 && ImportViewColumns(node, layout, prototype);
    } else {
        return true;
    }
    if (!ok)
        ReportUnexpected(node, text, false);
    return ok;
}

// The columns replace those the user kept for the view: a layout read
// again must not find its positions taken.
bool TZentavoXMLReader::ImportViewColumns(XMLNode node, const uint8_t* layout, TEntity* prototype)
{
    uint8_t column[kViewColumnRecordLength] = {};
    // The buffer first serves as the deletion key and then as the template of each new column, so
    // it must hold nothing beyond the shared 14 bytes.
    std::memcpy(column, layout, 14);
    ImportDatabase().DeleteRecordsByKey(kViewColumnFile, kColumnKey, false, column);
    int16_t counter = 0;
    return VisitUntilFailure(this, node, res::GetIndString(kViewLayoutElementList, 2),
                             [&](XMLNode child, const std::string&) {
                                 return ImportViewColumn(child, column, counter, prototype);
                             });
}

bool TZentavoXMLReader::ImportViewColumn(XMLNode node, const uint8_t* columnTemplate, int16_t& counter,
                                         TEntity* prototype)
{
    // Each column starts from zeros plus the key part, so no field, number or code carries over
    // from the column before.
    uint8_t column[kViewColumnRecordLength] = {};
    std::memcpy(column, columnTemplate, 14);
    const bool read = VisitUntilFailure(this, node, {}, [&](XMLNode child, const std::string& name) {
        return ReadViewColumnField(child, name, prototype, column);
    });
    // Field and column number are required, and 0 marks them as not given. The code may be absent
    // and then stays 0.
    if (!read || GetRecordInt16(column, viewlayout::kField) == 0 ||
        GetRecordInt16(column, viewlayout::kColumnNumber) == 0)
        return false;
    // The position comes from the order in the document and not from an element. It is raised only
    // for a column that passed the test, so the stored positions run 1, 2, 3 without gaps.
    PutRecordInt16(column, viewlayout::kPosition, ++counter);
    int32_t position = 0;
    ImportDatabase().AddRecord(kViewColumnFile, position, column);
    return true;
}

bool TZentavoXMLReader::ReadViewColumnField(XMLNode node, std::string_view name, TEntity* prototype,
                                            uint8_t* column)
{
    auto is = [&](int16_t item) { return SameTextNoCase(name, res::GetIndString(kViewColumnFieldList, item)); };
    std::string text;
    bool ok = true;
    if (is(1)) {
        ok = ReadElementString(node, text);
        // The field name is looked up in the prototype's own map, so the same name can mean
        // another number for another kind. Only positive numbers count as fields.
        const int16_t field = ok ? prototype->FindXMLFieldByName(text, prototype->GetXMLFieldMap()) : int16_t{0};
        ok = field > 0;
        if (ok)
            PutRecordInt16(column, viewlayout::kField, field);
    } else if (is(2)) {
        int16_t number = 0;
        ok = ReadInt16AtLeastZero(this, node, number);
        if (ok)
            PutRecordInt16(column, viewlayout::kColumnNumber, number);
    } else if (is(3)) {
        int16_t code = 0;
        ok = ReadElementString(node, text) && ParseColumnCode(text, code);
        if (ok)
            PutRecordInt16(column, viewlayout::kCode, code);
    } else {
        return true;
    }
    if (!ok)
        ReportUnexpected(node, text, false);
    return ok;
}

// ---------------------------------------------------------------- import commands

void TXMLDBImportCommand::InitXMLDBImportCommand(bool newDatabase)
{
    fNewDatabase = newDatabase;
    InitCommand(kDatabaseImportCommand, nullptr, nullptr, nullptr);
    // Both flags are set after InitCommand, so that whatever it sets for them does not prevail.
    fCanUndo = false;
    fCausesChange = false;
}

bool TXMLDBImportCommand::ChooseImportFile(files::FSSpec& file)
{
    TApplication* application = TheApplication();
    FailNil(application);
    TFSSpecList* chosen = nullptr;
    if (!application->ChooseDocumentToOpen(fCommandNumber, chosen) || !chosen)
        return false;
    struct First {
        files::FSSpec* out;
        bool found;
    } first{&file, false};
    chosen->EachSpec(
        [](const files::FSSpec& spec, void* data) {
            auto* f = static_cast<First*>(data);
            // The walk visits every chosen file, so the flag is what keeps the first one from
            // being overwritten by the later ones.
            if (!f->found) {
                *f->out = spec;
                f->found = true;
            }
        },
        &first);
    chosen->Free();
    return first.found;
}

// Answers a reader that is ready for ReadDocument and belongs to the caller. A declined file
// choice is raised as a cancel, and a failure during set-up frees the reader before it passes on.
// The Apple event command reuses this method with its own choice of file.
TZentavoXMLReader* TXMLDBImportCommand::CreateReader()
{
    files::FSSpec file{};
    if (!ChooseImportFile(file))
        FailXMLCancel();
    auto* reader = new TZentavoXMLReader();
    try {
        reader->InitZentavoXMLReader();
        reader->SetSourceFile(file);
    } catch (...) {
        reader->Free();
        throw;
    }
    return reader;
}

namespace {

void CloseAndDeleteDatabase(const files::FSSpec& spec)
{
    // Closed before the files are removed, so that the store no longer works on them. The three
    // companions are the side files SQLite keeps next to a database; left behind, they could be
    // applied to a later database of the same name. Results are ignored, as a companion often does
    // not exist.
    if (gCurrentDatabase)
        gCurrentDatabase->CloseDatabase();
    const std::string path = files::FSSpecPath(spec);
    ::unlink(path.c_str());
    for (const char* companion : {"-wal", "-shm", "-journal"})
        ::unlink((path + companion).c_str());
}

} // namespace

// Runs the import in a fixed order: database, bulk update, reader, store scope, clearing, reading,
// commit. When importing into a new database, a failure removes its files again, while an existing
// one keeps the state it had before. Without an open database the command ends without doing
// anything.
void TXMLDBImportCommand::DoIt()
{
    DocumentShell& shell = GetDocumentShell();
    if (fNewDatabase)
        shell.NewDatabase(kDatabaseImportCommand);
    if (!gCurrentDatabase || !gCurrentDatabase->IsOpen())
        return;
    files::FSSpec spec{};
    // Taken now because the location is needed after the database has been closed, either to
    // delete its files or to open it again.
    gCurrentDatabase->GetDatabaseSpec(spec);
    BeginBulkUpdate();
    TZentavoXMLReader* reader = nullptr;
    try {
        // The reader is made before the store scope opens, so a cancelled file choice leaves no
        // records to take back. A database made for the import is still deleted by the handler
        // below.
        reader = CreateReader();
        // The document is stored whole or not at all: a failure anywhere
        // (a part outside its entry, the user's cancel, the store) takes
        // back every record the import wrote, the cleared defaults too.
        TEntityStoreScope whole;
        if (fNewDatabase)
            reader->ClearDatabase();
        reader->BeginProgress();
        reader->ReadDocument();
        // A new database without an administrator is refused before the commit. The user has seen
        // the alert by then, and the failure is raised to reach the clean-up.
        if (fNewDatabase && !reader->fAdministratorImported) {
            shell.ShowAlert(kNoAdministratorAlert);
            Failure(0, 0);
        }
        whole.Commit();
    } catch (...) {
        // The scope was a local of the try block, so its destructor has already run here. The
        // records are taken back while the database is still open, and only then may its files go.
        if (reader)
            reader->Free();
        if (fNewDatabase)
            CloseAndDeleteDatabase(spec);
        // Bulk update has to be ended on this path as well as on the successful one, otherwise it
        // would stay in force after the failure.
        EndBulkUpdate();
        throw;
    }
    EndBulkUpdate();
    reader->Free();
    if (fNewDatabase) {
        gCurrentDatabase->CloseDatabase();
        shell.OpenDatabase(spec);
    }
}

namespace {

constexpr ae::DescType kFilePathType = ae::Code("furl");
constexpr ae::DescType kMacTextType = ae::Code("TEXT");

} // namespace

bool EventDescriptorFile(const ae::Descriptor& descriptor, files::FSSpec& file)
{
    // A list of one file, as the open and import events of the command
    // line carry it.
    if (descriptor.type == ae::typeAEList)
        return descriptor.items.size() == 1 && EventDescriptorFile(descriptor.items[0], file);
    // The size must match exactly, because the bytes are copied over the structure as they are.
    if (descriptor.type == ae::typeFSS && descriptor.data.size() == sizeof(files::FSSpec)) {
        std::memcpy(&file, descriptor.data.data(), sizeof file);
        return true;
    }
    if (descriptor.type == kFilePathType && !descriptor.data.empty()) {
        const std::string path(descriptor.data.begin(), descriptor.data.end());
        const files::OSErr error = files::MakeFSSpec(path, file);
        // The code -43 is the Mac Toolbox's file not found. It is accepted because the descriptor
        // did name a file, even if none exists at that path yet.
        return error == 0 || error == -43;
    }
    return false;
}

bool EventDescriptorText(const ae::Descriptor& descriptor, std::string& text)
{
    // Both text types end up as Mac Roman: 'TEXT' bytes are taken over unchanged, UTF-8 is
    // converted. Text that cannot be converted gives false and leaves the output as it was.
    const std::string_view bytes(reinterpret_cast<const char*>(descriptor.data.data()), descriptor.data.size());
    if (descriptor.type == kMacTextType) {
        text.assign(bytes);
        return true;
    }
    if (descriptor.type != ae::typeUTF8Text)
        return false;
    std::optional<std::string> converted = cf::ConvertText(bytes, cf::Encoding::UTF8, cf::Encoding::MacRoman);
    if (!converted)
        return false;
    text = std::move(*converted);
    return true;
}

void TXMLAEDBImportCommand::InitFromAppleEvent(const ae::AppleEvent& event)
{
    InitXMLDBImportCommand(false);
    ae::Descriptor direct;
    // The wildcard asks for the parameter in whatever type it was sent, so that the two readers
    // below can decide by its type. A file is tried first, and data that is neither file nor text
    // raises a coercion failure.
    FailOSErr(event.GetParamDesc(ae::keyDirectObject, ae::typeWildCard, direct));
    FailOSErr(CheckRequiredAEParams(event));
    files::FSSpec file{};
    if (EventDescriptorFile(direct, file)) {
        fFile = file;
        fHasFile = true;
        return;
    }
    std::string text;
    if (!EventDescriptorText(direct, text))
        FailOSErr(ae::errAECoercionFail);
    fHasFile = false;
    fText = std::move(text);
}

void TXMLAEDBImportCommand::InitFromFile(const files::FSSpec& file)
{
    InitXMLDBImportCommand(false);
    fFile = file;
    fHasFile = true;
}

void TXMLAEDBImportCommand::StoreEventText(const void* bytes, int32_t count)
{
    InitXMLDBImportCommand(false);
    fHasFile = false;
    // A negative count is raised to 0 first; cast directly, -1 would become the largest size_t.
    // The command keeps its own copy of the bytes.
    fText.assign(static_cast<const char*>(bytes), static_cast<size_t>(std::max<int32_t>(count, 0)));
}

// Takes the place of the file dialog, so that the base class's CreateReader runs without asking
// the user.
bool TXMLAEDBImportCommand::ChooseImportFile(files::FSSpec& file)
{
    if (!fHasFile)
        return false;
    file = fFile;
    return true;
}

TZentavoXMLReader* TXMLAEDBImportCommand::CreateReader()
{
    if (fHasFile)
        return TXMLDBImportCommand::CreateReader();
    auto* reader = new TZentavoXMLReader();
    try {
        reader->InitZentavoXMLReader();
        reader->SetSourceData(fText.data(), static_cast<int32_t>(fText.size()));
    } catch (...) {
        reader->Free();
        throw;
    }
    // Clearing alone would keep the capacity; the second call asks for the memory back, since the
    // text may be a whole database document. A command freed without having run drops its text in
    // Free.
    fText.clear();
    fText.shrink_to_fit();
    return reader;
}

void TXMLAEDBImportCommand::Free()
{
    fText.clear();
    fText.shrink_to_fit();
    TXMLDBImportCommand::Free();
}

// ---------------------------------------------------------------- file filter

bool IsXMLDatabaseFile(const std::string& path)
{
    struct stat info {};
    // What cannot be examined is accepted, not hidden, and folders pass too, so that the user can
    // open them on the way to a file.
    if (::stat(path.c_str(), &info) != 0)
        return true;
    if (S_ISDIR(info.st_mode))
        return true;
    files::FSSpec spec{};
    files::FInfo finfo;
    // The file type is enough by itself, whatever the name; the ending is looked at when the type
    // does not match or cannot be read.
    if (files::MakeFSSpec(path, spec) == 0 && files::FSpGetFInfo(spec, finfo) == 0 && finfo.type == kDocumentFileType)
        return true;
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t first = name.find(".XML");
    // In backup.xml the ending is found at 6, and 6 + 4 equals the length 10, so the file passes.
    // In data.xml.gz it is found at 4, and 8 is not 11, so the file is refused.
    return first != std::string::npos && first + 4 == name.size();
}

void InitUZentavoXMLReader()
{
    InstallKontobuchLayoutDocument();
    // The name tables must exist before they are loaded below. KindOfTag depends on them: without
    // them it recognises no kind at all.
    if (!gTypeNames)
        InitUXMLUtils();
    gTypeNames->LoadTNMs(1);
    gTypePluralNames->LoadTNMs(2);
}
