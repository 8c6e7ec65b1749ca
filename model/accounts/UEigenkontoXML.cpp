// The own account in the whole-database XML document: the fields it leaves
// out, field 5000, the bank accesses of all users, written one element per
// user, and field 5001, the layouts of the account's account book; both are
// read in the import's second pass, once the account has its id.
#include <array>
#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UDocumentShell.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UXMLReader.h"
#include "UXMLUtils.h"
#include "UXMLWriter.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int16_t kZugaengeField = 5000;
constexpr int16_t kKontobuchLayoutsField = 5001;
constexpr int16_t kDocumentElementList = 2060;
constexpr int16_t kBankAccessItem = 5;
constexpr int16_t kZugangUserList = 2256;
constexpr int16_t kZugangFieldMap = 2252;
// The longest user name ReadZugangXML accepts: 51 bytes pass, 52 make it report the access and
// skip it.
constexpr size_t kUserNameLength = 51;
const TKeySpec kZugangOfAccountAndUser{1, 8, kZugangRecordLength, true};

// Stays null until SetKontobuchLayoutDocument is called, so each use tests it first. While it is
// null, field 5001 is not written, and on reading it is accepted without effect.
KontobuchLayoutDocument* gKontobuchLayoutDocument = nullptr;

std::string BankAccessName() { return res::GetIndString(kDocumentElementList, kBankAccessItem); }

// Fails rather than returning an empty handle, so callers use the map without a test. When the
// resource is missing but ResError gives 0, resNotFound stands in, so that the failure does not
// carry 0 as its code.
mm::Handle ZugangFieldMap()
{
    mm::Handle map = res::GetResource(res::MakeResType("IMAP"), kZugangFieldMap);
    if (!map) {
        const int32_t error = res::ResError();
        Failure(error != 0 ? error : res::resNotFound, 0);
    }
    return map;
}

// Carries the arguments of WriteXMLField through the untyped data pointer of EachDocumentUser. It
// lives on that method's stack, so it is valid only while the walk runs.
struct ZugangWrite {
    TEigenkonto* account;
    TXMLWriterElement* element;
    TXMLWriter* writer;
};

// A user without an access to the account is left out without a word.
void WriteZugangOfUser(TEntity* user, void* data)
{
    auto* step = static_cast<ZugangWrite*>(data);
    std::array<uint8_t, kZugangRecordLength> record{};
    // The account's id and the user's id are the search values; they have to be in the buffer
    // before ReadRecord, which gets the same buffer for the record it finds.
    PutRecordInt32(record.data(), zugang::kKontoID, step->account->GetID());
    PutRecordInt32(record.data(), zugang::kUserID, user->GetID());
    try {
        int32_t position = 0;
        if (!gCurrentDatabase)
            return;
        gCurrentDatabase->ReadRecord(kZugangFile, kZugangOfAccountAndUser, 1, position, record.data());
    } catch (...) {
        // The try covers the read alone. After a failed read this user is skipped and nothing is
        // written for him, because the element is started only in WriteZugangXML.
        CaughtFailure(std::current_exception());
        return;
    }
    // Stands outside the try on purpose of order: a failure while writing is not taken for a
    // missing access but reaches WriteXMLField, which restores the fields and passes it on.
    step->account->WriteZugangXML(user, record.data(), step->element, step->writer);
}

struct ZugangRead {
    TEigenkonto* account;
    TXMLReader* reader;
    void* context;
};

// Takes only elements whose name equals BankAccessName exactly; other nodes are passed over
// without a report.
void ReadZugangChild(XMLNode child, bool&, void* data)
{
    auto* step = static_cast<ZugangRead*>(data);
    int16_t type = 0;
    const std::string name = step->reader->GetNodeString(child, type);
    if (type == kXMLElementNode && name == BankAccessName())
        step->account->ReadZugangXML(child, step->reader, step->context);
}

struct UserNameSearch {
    TXMLReader* reader;
    std::string name;
};

// Compares without regard to case, unlike the exact comparison for the access element in
// ReadZugangChild.
bool IsUserNameChild(XMLNode child, bool&, void* data)
{
    auto* search = static_cast<UserNameSearch*>(data);
    int16_t type = 0;
    const std::string name = search->reader->GetNodeString(child, type);
    return type == kXMLElementNode && SameTextNoCase(name, res::GetIndString(kZugangUserList, 1));
}

} // namespace

void SetKontobuchLayoutDocument(KontobuchLayoutDocument* document) { gKontobuchLayoutDocument = document; }

// Fields 43 and 58 are left out for every own account. Field 5001 is written only if a layout
// document is set and has layouts for this account's id; the base class decides on the rest, field
// 5000 included.
bool TEigenkonto::IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer)
{
    if (field == 43 || field == 58)
        return false;
    if (field == kKontobuchLayoutsField)
        return gKontobuchLayoutDocument && gKontobuchLayoutDocument->HasLayouts(writer, GetID());
    return TKonto::IsXMLFieldWritten(field, element, context, writer);
}

void TEigenkonto::WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer)
{
    if (field == kKontobuchLayoutsField) {
        if (gKontobuchLayoutDocument)
            gKontobuchLayoutDocument->WriteLayouts(writer, element, GetID());
        return;
    }
    if (field != kZugaengeField) {
        TKonto::WriteXMLField(field, element, context, writer);
        return;
    }
    // The walk loads one user's access after another into this account's own fields, so afterwards
    // they hold the last one written. That is why ReadZugang(0) follows on both the normal and the
    // failing path.
    ZugangWrite step{this, element, writer};
    try {
        EachDocumentUser(&WriteZugangOfUser, &step);
    } catch (...) {
        ReadZugang(0);
        throw;
    }
    // The fields show the current user's access again.
    ReadZugang(0);
}

namespace {
constexpr int16_t kDepotUnterkontomerkmalField = 70;
bool IsUndeterminedDepot(std::string_view text) { return text.size() == 1 && uint8_t(text[0]) == kBulletChar; }
} // namespace

// A lone bullet in field 70 goes into the document as empty text, and ReadXMLFieldText turns empty
// text back into the bullet. The two must be changed together, or the value does not survive an
// export and import.
void TEigenkonto::GetXMLFieldText(int16_t field, std::string& text)
{
    TKonto::GetXMLFieldText(field, text);
    if (field == kDepotUnterkontomerkmalField && IsUndeterminedDepot(text))
        text.clear();
}

bool TEigenkonto::ReadXMLFieldText(int16_t field, std::string_view text, void* context)
{
    if (field == kDepotUnterkontomerkmalField && text.empty())
        return TKonto::ReadXMLFieldText(field, std::string(1, static_cast<char>(kBulletChar)), context);
    return TKonto::ReadXMLFieldText(field, text, context);
}

// Overwrites the account's access fields with those of the record, so the caller has to restore
// them afterwards, as WriteXMLField does.
void TEigenkonto::WriteZugangXML(TEntity* user, const uint8_t* record, TXMLWriterElement* parent, TXMLWriter* writer)
{
    TXMLWriterElement* element = writer->StartElement(parent, BankAccessName(), true);
    writer->AddTextElement(element, res::GetIndString(kZugangUserList, 1), true,
                           GetDocumentShell().UserName(user));
    mm::Handle map = ZugangFieldMap();
    // Has to come before WriteXMLFields, which is not given the record and so writes what the
    // account's fields hold at that moment.
    TakeZugangRecord(record);
    WriteXMLFields(element, nullptr, writer, map);
}

// The first pass only asks for a second one: the accesses and layouts are
// stored by the account's id, which it has once it is stored itself.
bool TEigenkonto::ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                               bool& again, void* context)
{
    if (field == kKontobuchLayoutsField) {
        // With skip false this is the first pass and the node is only marked for another visit. In
        // the second pass the layouts are read only if the account has an id other than 0.
        if (!skip)
            again = true;
        else if (gKontobuchLayoutDocument && GetID() != 0)
            gKontobuchLayoutDocument->ReadLayouts(reader, node, GetID());
        return true;
    }
    if (field != kZugaengeField)
        return TKonto::ReadXMLField(node, field, importParameter, reader, skip, again, context);
    if (!skip) {
        again = true;
        return true;
    }
    ZugangRead step{this, reader, context};
    reader->ForEachChild(node, &ReadZugangChild, &step, false);
    // Each access was read into the account's own fields, so the current user's access is loaded
    // again once all children are done.
    ReadZugang(0);
    return true;
}

// Finds the user by the name in the element, checks that the current user may import this access,
// reads and validates it in the account's fields and then stores it as a record. An access that
// cannot be assigned or is not permitted is reported and skipped, and the import goes on.
void TEigenkonto::ReadZugangXML(XMLNode element, TXMLReader* reader, void* context)
{
    DocumentShell& shell = GetDocumentShell();
    UserNameSearch search{reader, {}};
    XMLNode nameNode = reader->FirstChildThat(element, &IsUserNameChild, &search, false);
    std::string name;
    if (!nameNode || !reader->ReadElementString(nameNode, name) || name.size() > kUserNameLength) {
        reader->ReportUnexpected(element, "", false);
        return;
    }
    // The user found here has to be released on every path from now on: on refusal, on failure and
    // at the normal end.
    TEntity* user = shell.FindUserByName(name);
    if (!user) {
        reader->ReportUnexpected(element, "", false);
        return;
    }
    try {
        TEntity* current = shell.CurrentUser();
        // An administrator may import the access of any user, others only their own. Without a
        // current user it is refused, so current is not null further down.
        const bool mayRead = current && (shell.IsAdministrator(current) || current->GetID() == user->GetID());
        if (!mayRead) {
            reader->ReportUnexpected(element, "", false);
            user->Release();
            return;
        }
        mm::Handle map = ZugangFieldMap();
        bool again = false;
        bool ok = TKonto::ReadFromXML(element, nullptr, reader, false, again, context, map);
        if (ok) {
            mm::Handle messages = nullptr;
            // Validation can turn ok to false; the messages are logged either way, and only an
            // access that is still valid is stored.
            ValidateZugang(messages, ok);
            reader->LogMessage(messages, ok, element);
        }
        if (ok) {
            std::array<uint8_t, kZugangRecordLength> record{};
            FillZugangRecord(record.data());
            // The record must belong to the user named in the document, who need not be the
            // current one when an administrator imports.
            PutRecordInt32(record.data(), zugang::kUserID, user->GetID());
            if (GetID() == 0) {
                // The access itself, under no account (the set-up's record):
                // the same access stored already is written anew.
                std::array<uint8_t, kZugangRecordLength> stored = record;
                // The search runs on a copy, so that what it reads does not replace the imported
                // values in record.
                if (::ReadZugangRecord(stored.data(), true, false) == 0 &&
                    GetRecordInt32(stored.data(), zugang::kKontoID) == 0) {
                    WriteZugangRecord(record.data(), false);
                } else {
                    int32_t position = 0;
                    if (!gCurrentDatabase)
                        Failure(-1, 0);
                    gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
                }
            } else if (current->GetID() == user->GetID()) {
                WriteZugangRecord(record.data(), true);
            } else {
                int32_t position = 0;
                if (!gCurrentDatabase)
                    Failure(-1, 0);
                // Key 1 takes several records of own-account id 0 (the
                // assistants' accesses); one account has one record per
                // user all the same.
                std::array<uint8_t, kZugangRecordLength> stored = record;
                // A result of 0 means that this user already has a record for the account. It is
                // not overwritten: the failure goes through the catch below, which releases the
                // user, and on to the caller.
                if (::ReadZugangRecord(stored.data(), false, true) == 0)
                    Failure(kStoreDuplicateKey, 0);
                gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
            }
        }
    } catch (...) {
        user->Release();
        throw;
    }
    user->Release();
}
