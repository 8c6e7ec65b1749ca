/*
 * Stores and applies saved filters on account entries: each view combines an account, a kind, a
 * state, a date range and up to five field conditions. Accepts decides for one entry whether a
 * view shows it. A view's fields travel between its database record, its editor, the XML document
 * and text columns, so a changed field has to be carried through each of those paths. The
 * transient variant uses the same criteria but overrides storing with empty methods. The later
 * part holds the list window, chooser, and the delete and rename commands. Entities are
 * use-counted: what a lookup returns is released after use, also when an exception passes.
 */
#include "USicht.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "HBCITolerantMatch.h"
#include "cf/MacRomanCase.h"
#include "UCTreeDatabase.h"
#include "UContextMenu.h"
#include "UDocumentShell.h"
#include "UEigenkonto.h"
#include "UEntityCommands.h"
#include "UEntityLookups.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UImportCommand.h"
#include "USystemGlue.h"
#include "UKategorie.h"
#include "UKategorieAutoItem.h"
#include "UKeyedStore.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UMapPopup.h"
#include "UMenus.h"
#include "UNamensDialog.h"
#include "USearchDatePopup.h"
#include "UTagtextList.h"
#include "UToolbarWindow.h"
#include "UUser.h"
#include "UWindow.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoDialogItems.h"
#include "UZentavoXMLReader.h"
#include "UZentavoXMLWriter.h"
#include "UZugangRecord.h"
#include "ULinkRecords.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TSicht, TInMenueEntity)
MA_DEFINE_CLASS(TNotInDBSicht, TSicht)

namespace {

// Offsets of the 1372-byte record (the first two bytes are the store's).
namespace scht {
// The offsets leave no gaps: the name takes bytes 6 to 37, the sort column follows at 38, and five
// rows of 260 bytes from 72 on end at 72 + 5 * 260 = 1372, the record length. Moving one of them
// makes the records already stored unreadable.
constexpr int32_t kID = 2;
constexpr int32_t kName = 6;
constexpr int32_t kSort = 38;
constexpr int32_t kKonto = 40;
constexpr int32_t kArt = 44;
constexpr int32_t kBereich = 48;
constexpr int32_t kStatus = 52;
constexpr int32_t kDatei = 56;
constexpr int32_t kRowCount = 60;
constexpr int32_t kFlags = 62;
constexpr int32_t kVon = 64;
constexpr int32_t kBis = 68;
constexpr int32_t kRows = 72;
// Within a row the field number lies at 0, the operator at 2 and the value text at 4, which leaves
// 256 bytes for the text. The second row therefore begins at 332 and its text at 336.
constexpr int32_t kRowSize = 260;
constexpr int32_t kRowOperator = 2;
constexpr int32_t kRowValue = 4;
// Both flags share one 16-bit word at offset 62. The upper one is the sign bit of that word, so
// reader and writer go through uint16_t before they test or set it.
constexpr uint16_t kOptionsShownBit = 0x8000;
constexpr uint16_t kAnyRowBit = 0x4000;
} // namespace scht

const TKeySpec kSichtByID{1, 4, kSichtRecordLength, true};
// The key covers the 32 bytes of the name field, zero padding included. A search image has to be
// padded the same way as a stored record, or an existing name is not found.
const TKeySpec kSichtByName{2, 32, kSichtRecordLength, true};

// The per-user settings a duplicate takes over from its source.
constexpr uint32_t kSichtListKind = 0x4B4F4E54;   // 'KONT'
constexpr uint32_t kSichtWindowKind = 0x57534954; // 'WSIT'
// User, kind and id, four bytes each, make up the twelve key bytes of a settings record.
constexpr int16_t kSichtSettingsKeyBytes = 12;

constexpr int16_t kSichtAccountTextColumn = 3;
constexpr int16_t kSichtBooleanTexts = 1226;
constexpr int16_t kSichtNoAccountItem = 2;

bool SichtIsOneOf(int32_t value, std::initializer_list<int32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Text fields of the record: the bytes zero-padded to the width.
void PutSichtText(uint8_t* record, int32_t offset, size_t width, const std::string& text) {
    // Longer text is cut at the width, and nothing is written behind shorter text. The padding
    // comes from the caller, who must pass a zeroed record. Text that fills the width has no
    // terminating zero.
    std::memcpy(record + offset, text.data(), std::min(width, text.size()));
}

// Reads up to the first zero byte or the full width, whichever comes first, because a field that
// is completely filled carries no terminator.
std::string GetSichtText(const uint8_t* record, int32_t offset, size_t width) {
    const auto* begin = reinterpret_cast<const char*>(record + offset);
    return std::string(begin, strnlen(begin, width));
}

// Zero stands for "no date" and gives an empty text.
std::string SichtDateText(DMYLong date) { return date == 0 ? std::string() : DateToString(date); }

std::string SichtBooleanText(bool value) { return res::GetIndString(kSichtBooleanTexts, value ? 2 : 1); }

// The text of a menu's item, from the installed menu or else from the
// menu resource; empty when neither is there.
std::string SichtMenuItemText(int16_t menuId, int16_t item) {
    // Item numbers start at 1. Zero is what the map lookup gives for an unknown value, so such a
    // value ends up as an empty text here.
    if (item < 1)
        return {};
    // An installed menu belongs to the menu bar and is only read. One loaded from the resource
    // below is this function's own and has to be disposed of again.
    if (ui::MenuRef installed = GetMenuByID(menuId))
        return item <= ui::CountMenuItems(installed) ? ui::GetMenuItemText(installed, item) : std::string();
    ui::MenuRef loaded = GetAppMenu(menuId);
    if (!loaded)
        return {};
    std::string text = item <= ui::CountMenuItems(loaded) ? ui::GetMenuItemText(loaded, item) : std::string();
    ui::DisposeMenu(loaded);
    return text;
}

// The item that a value maps to through the 'PMAP' of the menu; 0 when
// the value has no pair or the menu has no map.
int16_t SichtMappedItem(int16_t menuId, int32_t value) {
    // The map works with 16-bit values. Without this test a value such as 70000 would be narrowed
    // to 4464 and might hit the pair of something else.
    if (value < INT16_MIN || value > INT16_MAX)
        return 0;
    try {
        // The lookup reports a missing pair or map by raising, which is an ordinary answer for the
        // callers here. It becomes 0, a number no menu item has.
        return LookupPMapSecond(static_cast<int16_t>(value), menuId);
    } catch (...) {
        return 0;
    }
}

int16_t SichtFieldType(int16_t field) { return SichtMappedItem(kSichtFieldTypes, field); }

// The operator menu depends on the type of the field, not on the field itself; numbers and amounts
// share one. A result of 0 means the type has no operators, and the summary then leaves the
// operator out.
int16_t SichtOperatorMenu(int16_t type) {
    switch (type) {
        case kSichtTypeText: return kSichtTextOperatorMenu;
        case kSichtTypeNumber:
        case kSichtTypeAmount: return kSichtNumberOperatorMenu;
        case kSichtTypeDate: return kSichtDateOperatorMenu;
        case kSichtTypeCategory: return kSichtCategoryOperatorMenu;
        default: return 0;
    }
}

// Names are compared as the system does without regard to case or
// diacritics.
bool SichtSameName(std::string_view a, std::string_view b) {
    // Both sides are folded, so two spellings that differ only in case or accents count as the
    // same name.
    return cf::UpperCaseNoDiacriticsMacRoman(a) == cf::UpperCaseNoDiacriticsMacRoman(b);
}

bool IsReservedSichtName(std::string_view name) {
    return SichtSameName(name, res::GetString(kSichtReservedName1)) ||
           SichtSameName(name, res::GetString(kSichtReservedName2));
}

// A short string of the kernel's kind: a length byte, then at most 255 bytes.
std::array<unsigned char, 256> SichtShortString(std::string_view text) {
    std::array<unsigned char, 256> buffer{};
    // The length byte cannot express more than 255, so longer text is cut rather than wrapped. For
    // example "abc" becomes 3, 'a', 'b', 'c', followed by zeros.
    const size_t length = std::min<size_t>(text.size(), 255);
    buffer[0] = static_cast<unsigned char>(length);
    std::memcpy(buffer.data() + 1, text.data(), length);
    return buffer;
}

// The number at the start of a column text as the system's decimal
// conversion reads it: blanks, a sign, digits; 0 when there are none.
int64_t SichtLeadingNumber(std::string_view text) {
    // Reading stops at the first character that is not a digit, so " -12,50" gives -12 and a text
    // without leading digits gives 0.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // The bound stops reading before the multiplication can overflow: a value below INT64_MAX / 20
    // stays below half the maximum after the factor ten, which leaves room for the next digit.
    // Further digits of an overlong number are ignored.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < INT64_MAX / 20; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Tests one text column of an entry. The value must arrive in lower case, since for the plain
// comparisons the column text is lowered here but the value is not. Operator 1 asks for the whole
// text, 2 for its beginning, 3 for a part, 7 for the tolerant match, and whatever remains for
// "does not contain".
bool SichtTextColumnPasses(TKontoeintrag* entry, int16_t column, int16_t op, const std::string& value) {
    std::string text;
    // The tolerant match takes length-prefixed strings, so pattern and column text are both
    // limited to 255 bytes. It also reads the column in format 2, while the other operators use
    // format 1.
    if (op == 7) {
        entry->GetColumnText(column, 2, text);
        const auto pattern = SichtShortString(value);
        const auto compared = SichtShortString(text);
        return IsTolerantMatch(pattern.data(), false, false, compared.data(), true, true, false, false);
    }
    entry->GetColumnText(column, 1, text);
    text = cf::LowerCaseMacRoman(text);
    if (op == 1)
        return text == value;
    // An empty value sets no condition for the partial comparisons, including "does not contain".
    // With operator 1 it was handled above, where it matches only an empty column.
    if (value.empty())
        return true;
    // With the value "miete" and the column "miete mai" the position is 0, so operators 2 and 3
    // pass and the negated one fails. With "mai" the position is 6, so only operator 3 passes.
    const size_t found = text.find(value);
    if (op == 2)
        return found == 0;
    if (op == 3)
        return found != std::string::npos;
    return found == std::string::npos;
}

// Operator 1 means equal and 5 means greater; whatever else arrives is treated as less. The wanted
// value stands on the right: operator 5 with an entry at 20 and a wanted 10 passes.
template <typename T>
bool SichtCompare(int16_t op, T have, T wanted) {
    if (op == 1)
        return have == wanted;
    if (op == 5)
        return have > wanted;
    return have < wanted;
}

// The entry's own account: the one it names, or the one its own bank data
// lead to; 0 for none.
int32_t SichtEntryAccount(TKontoeintrag* entry) {
    // The account named by the entry wins. The search through the entry's bank data is made only
    // when it names none.
    if (const int32_t id = entry->GetEigenkontoID(); id != 0)
        return id;
    TEigenkonto* account = entry->GetEigenkontoOderSuche();
    if (!account)
        return 0;
    // The id is taken before the release, because the account may be gone once this use of it is
    // given back.
    const int32_t id = account->GetID();
    ReleaseEntity(account);
    return id;
}

// The record images of a settings file whose first key begins with the
// user, the kind and the id.
std::vector<std::vector<uint8_t>> SichtSettingsRecords(int16_t fileNo, int16_t length, uint32_t kind, int32_t id) {
    // Collects copies of the matching records for the current user. The key part of the image is
    // filled in first: user at 2, kind at 6, id at 10, twelve bytes behind the store's own two.
    // The result is empty when nothing is stored for that key.
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> image(static_cast<size_t>(length));
    PutRecordInt32(image.data(), 2, CurrentMenuUserID());
    PutRecordInt32(image.data(), 6, static_cast<int32_t>(kind));
    PutRecordInt32(image.data(), 10, id);
    const TKeySpec key{1, kSichtSettingsKeyBytes, length, true};
    if (gCurrentDatabase->CountMatching(fileNo, key, image.data()) == 0)
        return records;
    // The database callback takes a plain function and one pointer, so it can capture nothing.
    // This struct carries the target list and the record length to it.
    struct Walk {
        std::vector<std::vector<uint8_t>>* records;
        int16_t length;
    } walk{&records, length};
    gCurrentDatabase->SearchGreaterEqual(
        fileNo, key, 0, image.data(), true,
        [](void* record, int16_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            const auto* bytes = static_cast<const uint8_t*>(record);
            // The bytes are copied, so the collected images do not depend on the buffer the
            // database hands to the callback.
            w->records->emplace_back(bytes, bytes + w->length);
            return true;
        },
        &walk);
    return records;
}

void CopySichtSettings(int16_t fileNo, int16_t length, uint32_t kind, int32_t from, int32_t to) {
    // The source records are collected completely before the first one is added, so the walk
    // through the file never meets the copies being written. Only the id in the key changes; user,
    // kind and the settings themselves stay the same.
    for (std::vector<uint8_t>& record : SichtSettingsRecords(fileNo, length, kind, from)) {
        PutRecordInt32(record.data(), 10, to);
        int32_t position = 0;
        gCurrentDatabase->AddRecord(fileNo, position, record.data());
    }
}

// Every step of a duplicate's settings copy stands alone: a failure skips it.
template <typename Step>
void SichtSettingsStep(Step&& step) {
    try {
        step();
    } catch (...) {
        (void)CaughtFailure(std::current_exception());
    }
}

// Every user's list settings of the entry list of a view. Freeing a
// transient view must not raise: what cannot be deleted stays.
void DeleteSichtListSettings(int32_t id) {
    try {
        DeleteListSettings(kSichtListKind, id);
    } catch (...) {
        (void)CaughtFailure(std::current_exception());
    }
}

// Lends the body an account entry and releases it on both ways out. The XML methods need one
// because the list settings they carry belong to a list of entries, not of views. The body must
// not keep the pointer.
template <typename Body>
void WithSichtPrototype(Body&& body) {
    TKontoeintrag* prototype = NewKontoeintrag(kKontoeintragType, 0, 2);
    FailNil(prototype);
    try {
        body(prototype);
    } catch (...) {
        ReleaseEntity(prototype);
        throw;
    }
    ReleaseEntity(prototype);
}

// Callback for the name dialog. The context has to be the TSicht being named, since it is cast
// back without a test.
bool SichtNameCheck(const std::string& name, void* context) {
    return static_cast<TSicht*>(context)->IsNameUnique(name);
}

} // namespace

// ---- initialiser and kind

void TSicht::InitSicht(int32_t id, int32_t account, TEntityList* ownerList) {
    // A fresh view filters little: kind, range and state are 0, there are no rows, and only the
    // account comes from the caller, where -1 means any account and 0 means entries without one.
    // The rows are combined with "and" as long as fAnyRow is false.
    fName.clear();
    fKonto = account;
    fArt = 0;
    fDatumsbereich = 0;
    fStatus = 0;
    fDatei = kSichtOrders;
    fRowCount = 0;
    fAnyRow = false;
    fOptionsShown = true;
    fStoredKind = true;
    fRows.fill(SichtRow{});
    fVonDatum = 0;
    fBisDatum = 0;
    // The sign of the sort value holds the direction: 15 sorts column 15 ascending, -15 would sort
    // it descending, and 0 leaves the editor's sorting alone.
    fSort = 15;
    InitInMenueEntity(kSichtType, id, ownerList);
}

void* TSicht::NewRecordBuffer() { return NewRecordImage(kSichtRecordLength); }
int16_t TSicht::GetFileNo() { return kSichtFile; }
void TSicht::GetIDKeySpec(TKeySpec& key) { key = kSichtByID; }
int16_t TSicht::GetIDCounterNo() { return kSichtIDCounter; }
int16_t TSicht::GetColumnCount() { return kSichtColumnCount; }
int16_t TSicht::GetStrListID() { return kSichtStrList; }
int16_t TSicht::GetListViewID() { return kSichtListView; }
int16_t TSicht::GetEditViewID() { return kSichtEditView; }
int16_t TSicht::GetXMLNameListID() { return kSichtXMLNames; }

// The summary and the list settings have field numbers outside the ordinary columns. Their titles
// stand directly behind the column titles in the string list, so they are mapped to the two
// positions after the last column.
int16_t TSicht::MapFieldNo(int16_t field) {
    if (field == kSichtSummaryField)
        return kSichtColumnCount + 1;
    if (field == kSichtListSettingsField)
        return kSichtColumnCount + 2;
    return field;
}

void TSicht::GetName(std::string& text) { text = fName; }

void TSicht::GetDisplayName(std::string& text) {
    // A new view that is meant to be stored has not been given a name by the user yet, so a prefix
    // and its id stand in. Transient views are new as well but carry a name made by the program,
    // hence the second condition.
    if (IsNew() && fStoredKind)
        text = res::GetString(kSichtNamePrefix) + " " + std::to_string(GetID());
    else
        text = fName;
}

void TSicht::GetColumnTitle(int16_t field, std::string& text) {
    text = res::GetIndString(kSichtStrList, MapFieldNo(field));
}

// Takes over the criteria of another view. The stored-kind flag is not among them, so the target
// stays the sort of view it was set up as. An entity that is not a view contributes just what the
// base class copies.
void TSicht::CopyFrom(TEntity* other) {
    TInMenueEntity::CopyFrom(other);
    auto* source = dynamic_cast<TSicht*>(other);
    if (!source)
        return;
    fName = source->fName;
    fKonto = source->fKonto;
    fArt = source->fArt;
    fDatumsbereich = source->fDatumsbereich;
    fStatus = source->fStatus;
    fDatei = source->fDatei;
    fRowCount = source->fRowCount;
    fAnyRow = source->fAnyRow;
    fOptionsShown = source->fOptionsShown;
    // Copies the rows in use and leaves the target's remaining rows as they are. The count was
    // copied unchecked above, so it is limited here before it serves as an index.
    for (int16_t n = 0; n < std::clamp<int16_t>(fRowCount, 0, kSichtMaxRows); ++n)
        fRows[static_cast<size_t>(n)] = source->fRows[static_cast<size_t>(n)];
    fVonDatum = source->fVonDatum;
    fBisDatum = source->fBisDatum;
    fSort = source->fSort;
}

// ---- the record

void TSicht::WriteRecord(void* image) {
    auto* record = static_cast<uint8_t*>(image);
    // Clearing first gives the text fields their zero padding and empties unused bytes. The name
    // key depends on it, because it compares the full 32 bytes.
    std::memset(record, 0, kSichtRecordLength);
    PutSichtText(record, scht::kName, kSichtNameLength, fName);
    PutRecordInt16(record, scht::kSort, fSort);
    PutRecordInt32(record, scht::kKonto, fKonto);
    PutRecordInt32(record, scht::kArt, fArt);
    PutRecordInt32(record, scht::kBereich, fDatumsbereich);
    PutRecordInt32(record, scht::kStatus, fStatus);
    PutRecordInt32(record, scht::kDatei, fDatei);
    PutRecordInt16(record, scht::kRowCount, fRowCount);
    uint16_t flags = 0;
    if (fOptionsShown)
        flags |= scht::kOptionsShownBit;
    if (fAnyRow)
        flags |= scht::kAnyRowBit;
    PutRecordInt16(record, scht::kFlags, static_cast<int16_t>(flags));
    PutRecordInt32(record, scht::kVon, fVonDatum);
    PutRecordInt32(record, scht::kBis, fBisDatum);
    // All rows are written, also those beyond the row count, so the image always has its full
    // length and the count alone says which of them apply.
    for (int32_t n = 0; n < kSichtMaxRows; ++n) {
        const SichtRow& row = fRows[static_cast<size_t>(n)];
        const int32_t at = scht::kRows + scht::kRowSize * n;
        PutRecordInt16(record, at, row.field);
        PutRecordInt16(record, at + scht::kRowOperator, row.op);
        PutSichtText(record, at + scht::kRowValue, kSichtValueLength, row.value);
    }
    PutRecordInt32(record, scht::kID, GetID());
}

void TSicht::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    fName = GetSichtText(record, scht::kName, kSichtNameLength);
    fSort = GetRecordInt16(record, scht::kSort);
    fKonto = GetRecordInt32(record, scht::kKonto);
    fArt = GetRecordInt32(record, scht::kArt);
    fDatumsbereich = GetRecordInt32(record, scht::kBereich);
    fStatus = GetRecordInt32(record, scht::kStatus);
    fDatei = GetRecordInt32(record, scht::kDatei);
    // A count beyond the five rows the record holds would read past them.
    fRowCount = std::clamp<int16_t>(GetRecordInt16(record, scht::kRowCount), 0, kSichtMaxRows);
    // The cast back to unsigned undoes the one made for writing; the upper flag would otherwise
    // arrive as a negative number.
    const auto flags = static_cast<uint16_t>(GetRecordInt16(record, scht::kFlags));
    fOptionsShown = (flags & scht::kOptionsShownBit) != 0;
    fAnyRow = (flags & scht::kAnyRowBit) != 0;
    fVonDatum = GetRecordInt32(record, scht::kVon);
    fBisDatum = GetRecordInt32(record, scht::kBis);
    for (int32_t n = 0; n < kSichtMaxRows; ++n) {
        SichtRow& row = fRows[static_cast<size_t>(n)];
        const int32_t at = scht::kRows + scht::kRowSize * n;
        row.field = GetRecordInt16(record, at);
        row.op = GetRecordInt16(record, at + scht::kRowOperator);
        row.value = GetSichtText(record, at + scht::kRowValue, kSichtValueLength);
    }
    SetID(GetRecordInt32(record, scht::kID));
}

// ---- storing

void TSicht::Insert(int16_t lockMode) {
    // The record is inserted first, so the links made afterwards refer to a view that is already
    // stored. Views with a reserved name are entered for the other users as well.
    TInMenueEntity::Insert(lockMode);
    if (IsReservedSichtName(fName))
        LinkSichtToOtherUsers();
}

// Adds this view to the menu of each user except the current one. It does nothing without an open
// database.
void TSicht::LinkSichtToOtherUsers() {
    if (!gCurrentDatabase)
        return;
    const int32_t current = CurrentMenuUserID();
    std::vector<int32_t> users;
    std::array<uint8_t, kUserRecordLength> image{};
    int32_t position = -1;
    // The ids are gathered in a first pass and the users loaded in a second. This way the walk
    // through the user file is finished before AddViewLink changes a user.
    for (bool more = gCurrentDatabase->ReadFirst(kUserFile, kUserIDKey, image.data(), position); more;
         more = gCurrentDatabase->ReadNext(kUserFile, kUserIDKey, image.data(), position))
        users.push_back(GetRecordInt32(image.data(), kUserIDOffset));
    for (const int32_t id : users) {
        if (id == current)
            continue;
        TUser* user = nullptr;
        try {
            user = GetUserByID(id);
            if (user)
                user->AddViewLink(GetID());
        } catch (...) {
            // One user's menu that cannot take the view keeps the others from nothing.
            (void)CaughtFailure(std::current_exception());
        }
        // The release stands behind the try block, so it happens both after success and after a
        // failure in AddViewLink. The pointer is still null when loading the user itself failed.
        if (user)
            ReleaseEntity(user);
    }
}

bool TSicht::IsNameUnique(std::string_view name) {
    // The name is cut as it would be for storing. Two names that differ only after the 32nd byte
    // would share one key, so they have to be treated as equal. An empty name finds nothing and
    // therefore counts as unique here.
    TSicht* found = FindSichtByName(name.substr(0, kSichtNameLength));
    if (!found)
        return true;
    // Finding the view itself is no conflict, otherwise a view could not be saved under its
    // present name. The id is compared as well because the lookup may return another object for
    // the same record; a new view has no record of its own that could be found.
    const bool self = found == this || (found->GetID() == GetID() && !IsNew());
    ReleaseEntity(found);
    return self;
}

bool TSicht::HasReservedName() { return IsReservedSichtName(fName); }

// Adds a remark when the name is reserved, but leaves the error flag alone, so the user is
// informed and may go on.
void TSicht::CheckViewInputRemarks(std::string& remarks, bool& error) {
    TInMenueEntity::CheckViewInputRemarks(remarks, error);
    if (!HasReservedName())
        return;
    std::string warning = res::GetIndString(kSichtMessages, 2);
    ReplaceSubstring(warning, "^0", fName);
    if (!remarks.empty())
        remarks += '\r';
    remarks += warning;
}

void TSicht::Validate(mm::Handle& messages, bool& ok) {
    TInMenueEntity::Validate(messages, ok);
    // Unlike the remark for reserved names, a duplicate name blocks saving. The message is
    // appended behind whatever the base class has already found.
    if (!IsNameUnique(fName)) {
        AppendMessageLines(messages, res::GetIndString(kSichtMessages, 1));
        ok = false;
    }
}

// A duplicate gets its own id, and the settings hang on the id, so they are copied record by
// record. The three steps are independent: if the column widths cannot be copied, the window
// position is still tried.
void TSicht::PrepareCopy(TEntity* original) {
    auto* source = dynamic_cast<TSicht*>(original);
    if (!source || !gCurrentDatabase)
        return;
    const int32_t from = source->GetID();
    const int32_t to = GetID();
    SichtSettingsStep([&] { CopySichtSettings(kListColumnFile, 22, kSichtListKind, from, to); });
    SichtSettingsStep(
        [&] { CopySichtSettings(kWindowPositionFile, kWindowPositionRecordLength, kSichtWindowKind, from, to); });
    SichtSettingsStep(
        [&] { CopySichtSettings(kListDisplaySettingsFile, kViewLayoutRecordLength, kSichtListKind, from, to); });
}

bool TSicht::AskForName(TWindow* parent) {
    // The dialog works on copies, so a cancelled dialog leaves name and menu state untouched. A
    // confirmed one changes the object only; storing is left to the caller.
    std::string name = fName;
    bool inMenu = fInMenu;
    if (!AskNameDialog(parent, name, inMenu, this, &SichtNameCheck, false))
        return false;
    fName = name.substr(0, kSichtNameLength);
    fInMenu = inMenu;
    return true;
}

// ---- columns

void TSicht::GetColumnText(int16_t field, int16_t format, std::string& text) {
    text.clear();
    // Fields 13 to 27 are the five rows, three fields each: field number, operator, value. Field
    // 20 gives (20 - 13) / 3 = 2 and a remainder of 1, which is the operator of the third row.
    // ImportFieldText uses the same arithmetic, so both have to change together.
    if (field >= 13 && field <= 27) {
        const int16_t n = static_cast<int16_t>((field - 13) / 3);
        // Rows beyond the count may still hold old contents, for instance after CopyFrom, so they
        // are shown as empty.
        if (n >= fRowCount)
            return;
        const SichtRow& row = fRows[static_cast<size_t>(n)];
        switch ((field - 13) % 3) {
            case 0: text = std::to_string(row.field); break;
            case 1: text = std::to_string(row.op); break;
            default: text = row.value; break;
        }
        return;
    }
    switch (field) {
        case 1: text = fName; break;
        case 2: text = std::to_string(fSort); break;
        case kSichtAccountTextColumn:
            // Format 3 gives the bare number, which ImportFieldText accepts as its last resort.
            // The other formats give a readable name.
            if (format == 3) {
                text = std::to_string(fKonto);
            } else if (fKonto == -1 || fKonto == 0) {
                int16_t tag = -1;
                if (LookupTMAP(static_cast<int16_t>(fKonto), kSichtAccountMap, tag))
                    text = GetTAGsText(tag, kSichtAccountMap);
            } else if (TEigenkonto* account = GetEigenkontoByID(fKonto)) {
                text = account->GetBezeichnung();
                ReleaseEntity(account);
            }
            break;
        case 4: text = std::to_string(fArt); break;
        case 5: text = std::to_string(fDatumsbereich); break;
        case 6: text = std::to_string(fStatus); break;
        case 7: text = std::to_string(fDatei); break;
        case 8: TInMenueEntity::GetColumnText(kInMenuField, format, text); break;
        case 9: text = SichtDateText(fVonDatum); break;
        case 10: text = SichtDateText(fBisDatum); break;
        case 11: text = SichtBooleanText(fOptionsShown); break;
        case 12: text = std::to_string(fRowCount); break;
        case 28: text = SichtBooleanText(fAnyRow); break;
        case kSichtSummaryField: GetCriteriaSummary(text); break;
        default: break;
    }
}

bool TSicht::ImportFieldText(int16_t field, std::string_view text, void* context) {
    auto* tags = static_cast<TTagtextList*>(context);
    // Parses a whole number and assigns it only when it lies in the given range. Otherwise the
    // field keeps its value and the import reports false.
    auto whole = [&](int32_t low, int32_t high, auto assign) {
        int32_t value = 0;
        if (!StringToLongint(text, value) || value < low || value > high)
            return false;
        assign(value);
        return true;
    };
    if (field >= 13 && field <= 27) {
        // The row is filled whether or not the row count covers it yet, because the count arrives
        // as a field of its own, number 12. Until that field is read the row has no effect on
        // matching.
        SichtRow& row = fRows[static_cast<size_t>((field - 13) / 3)];
        switch ((field - 13) % 3) {
            case 0: return whole(INT16_MIN, INT16_MAX, [&](int32_t v) { row.field = static_cast<int16_t>(v); });
            case 1: return whole(INT16_MIN, INT16_MAX, [&](int32_t v) { row.op = static_cast<int16_t>(v); });
            default: row.value = std::string(text.substr(0, kSichtValueLength)); return true;
        }
    }
    switch (field) {
        case 1:
            // An empty name is refused, since a view without a name could not be found by its key.
            if (text.empty())
                return false;
            fName = std::string(text.substr(0, kSichtNameLength));
            return true;
        case 2: return whole(INT16_MIN, INT16_MAX, [&](int32_t v) { fSort = static_cast<int16_t>(v); });
        case kSichtAccountTextColumn: {
            // The account is tried as one of the special words first, then as an account name,
            // then as a number. The order matters for an account whose name consists of digits:
            // the name wins over the id.
            if (tags) {
                const int16_t tag = tags->FindTag(text.substr(0, kTagTextMaxLength));
                int16_t value = 0;
                if (tag != -1 && ReverseLookupTMAP(tag, kSichtAccountMap, value)) {
                    fKonto = value;
                    return true;
                }
            }
            if (TEigenkonto* account = FindEigenkontoByName(text.substr(0, 31))) {
                fKonto = account->GetID();
                ReleaseEntity(account);
                return true;
            }
            // The number is taken without a check that such an account exists. An id without an
            // account yields an empty text in GetColumnText and a summary without that part.
            return whole(INT32_MIN, INT32_MAX, [&](int32_t v) { fKonto = v; });
        }
        case 4: {
            int32_t value = 0;
            if (!StringToLongint(text, value) ||
                !SichtIsOneOf(value, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 20, 22}))
                return false;
            fArt = value;
            return true;
        }
        case 5: return whole(0, 20, [&](int32_t v) { fDatumsbereich = v; });
        case 6: return whole(0, 4, [&](int32_t v) { fStatus = v; });
        case 7: return whole(1, 2, [&](int32_t v) { fDatei = v; });
        case 8: return TInMenueEntity::ImportFieldText(kInMenuField, text, context);
        case 9:
        case 10: {
            DMYLong date = 0;
            if (!StringToDate(text, date))
                return false;
            (field == 9 ? fVonDatum : fBisDatum) = date;
            return true;
        }
        case 11:
        case 28: {
            bool value = false;
            if (!TextToBoolean(text, value, tags))
                return false;
            (field == 11 ? fOptionsShown : fAnyRow) = value;
            return true;
        }
        case 12: return whole(0, kSichtMaxRows, [&](int32_t v) { fRowCount = static_cast<int16_t>(v); });
        default: return false;
    }
}

// Builds one line from the criteria in a fixed order: source, account, kind, state, date range,
// rows. Parts that do not restrict anything are empty and add no separator.
void TSicht::GetCriteriaSummary(std::string& text) {
    text.clear();
    auto add = [&](std::string_view separator, const std::string& part) {
        if (part.empty())
            return;
        if (!text.empty())
            text += separator;
        text += part;
    };
    // An item 1 of the mapped menus stands for "any": it is left out.
    auto mapped = [](int16_t menu, int32_t value) {
        const int16_t item = SichtMappedItem(menu, value);
        return item > 1 ? SichtMenuItemText(menu, item) : std::string();
    };
    // The value is clamped before it is narrowed to the 16-bit item number, so an odd value from a
    // record gives an empty text and not the text of another item.
    add("", SichtMenuItemText(kSichtFileMenu, static_cast<int16_t>(std::clamp(fDatei, 0, 32767))));
    std::string account;
    // For entries without an account the wording comes from the messenger's account menu if that
    // is present and long enough, and from the menu resource otherwise. The value -1, any account,
    // is left out.
    if (fKonto == 0) {
        if (gKontoMessenger && gKontoMessenger->fOwnAccountPopupMenu &&
            ui::CountMenuItems(gKontoMessenger->fOwnAccountPopupMenu) >= kSichtNoAccountItem)
            account = ui::GetMenuItemText(gKontoMessenger->fOwnAccountPopupMenu, kSichtNoAccountItem);
        else
            account = SichtMenuItemText(kOwnAccountPopupMenu, kSichtNoAccountItem);
    } else if (fKonto != -1) {
        if (TEigenkonto* konto = GetEigenkontoByID(fKonto)) {
            account = konto->GetBezeichnung();
            ReleaseEntity(konto);
        }
    }
    add(", ", account);
    add(", ", mapped(kSichtKindMenu, fArt));
    add(", ", mapped(kSichtStateMenu, fStatus));
    // The custom range has no fixed wording, so the two dates are spelled out. For other ranges
    // the menu text is enough.
    add(", ", fDatumsbereich == kCustomDateRange ? DateRangeToStr(fVonDatum, fBisDatum)
                                                 : mapped(kSichtDateRangeMenu, fDatumsbereich));
    const int16_t rows = std::clamp<int16_t>(fRowCount, 0, kSichtMaxRows);
    // Two or more rows are introduced by the wording for "all" or "any" and a colon. A single row
    // needs no such word and simply follows after a comma.
    if (rows > 1)
        text += " " + SichtMenuItemText(kSichtRowModeMenu, fAnyRow ? 2 : 1) + ": ";
    for (int16_t n = 0; n < rows; ++n) {
        const SichtRow& row = fRows[static_cast<size_t>(n)];
        if (n > 0 || rows == 1)
            text += ", ";
        const int16_t type = SichtFieldType(row.field);
        const int16_t operatorMenu = SichtOperatorMenu(type);
        text += SichtMenuItemText(kSichtFieldMenu, SichtMappedItem(kSichtFieldMenu, row.field));
        text += " ";
        if (operatorMenu != 0)
            text += SichtMenuItemText(operatorMenu, SichtMappedItem(operatorMenu, row.op));
        text += " " + row.value;
    }
    // Limits the summary to the 255 bytes a short string can hold. The cut may fall into the
    // middle of a row.
    if (text.size() > 255)
        text.resize(255);
}

// ---- matching

bool TSicht::MatchesRow(const SichtRow& row, TKontoeintrag* entry) {
    // The type of the field selects the comparison. A value that cannot be read as a number,
    // amount or date makes the row fail, so a half-typed condition shows no entries instead of all
    // of them.
    switch (SichtFieldType(row.field)) {
        case kSichtTypeText: {
            const std::string value = cf::LowerCaseMacRoman(row.value);
            if (row.field == kSichtAllTextFields) {
                for (int16_t column = 1; column <= 56; ++column)
                    if (SichtTextColumnPasses(entry, column, row.op, value))
                        return true;
                return false;
            }
            // One condition covers columns 12 and 11. For the positive operators one hit is
            // enough; for "does not contain" neither column may hold the text, so both tests have
            // to pass.
            if (row.field == kSichtPurposeOrNameField) {
                if (row.op == 6)
                    return SichtTextColumnPasses(entry, 12, row.op, value) &&
                           SichtTextColumnPasses(entry, 11, row.op, value);
                return SichtTextColumnPasses(entry, 12, row.op, value) ||
                       SichtTextColumnPasses(entry, 11, row.op, value);
            }
            return SichtTextColumnPasses(entry, row.field, row.op, value);
        }
        case kSichtTypeNumber: {
            int32_t wanted = 0;
            // The wanted value has to be a complete number, while the column text is read only as
            // far as its digits go.
            if (!StringToLongint(row.value, wanted))
                return false;
            std::string text;
            entry->GetColumnText(row.field, 1, text);
            return SichtCompare<int64_t>(row.op, SichtLeadingNumber(text), wanted);
        }
        case kSichtTypeAmount: {
            double cents = 0;
            bool known = false;
            WaehrungCode currency = kWaehrungEUR;
            if (!ParseBetragWithWaehrung(row.value, cents, known, currency))
                return false;
            // An amount typed without a currency is compared in euros.
            if (!known)
                currency = kWaehrungEUR;
            double amount = 0;
            // Kinds 20 and 22 get their amount from methods of their own; the other kinds use the
            // signed amount. All three are asked for the currency of the condition.
            if (entry->GetKind() == 20)
                amount = entry->GetSaldo(currency);
            else if (entry->GetKind() == 22)
                amount = entry->GetBetragOhneSaldo(currency);
            else
                amount = entry->GetBetragSigned(currency);
            // The credit field drops negative amounts and the debit field positive ones, while
            // zero passes both. Debits are compared without their sign: a debit of -1250 with
            // "greater than 1000" becomes 1250 > 1000 and passes.
            if (row.field == kSichtCreditField && amount < 0)
                return false;
            if (row.field == kSichtDebitField) {
                if (amount > 0)
                    return false;
                amount = -amount;
            }
            // Both sides are rounded to whole units, because an equality test on floating-point
            // amounts could fail over a tiny fraction.
            return SichtCompare<int64_t>(row.op, std::llround(amount), std::llround(cents));
        }
        case kSichtTypeDate: {
            DMYLong wanted = 0;
            if (!StringToDate(row.value, wanted))
                return false;
            std::string text;
            entry->GetColumnText(row.field, 1, text);
            DMYLong date = 0;
            // A missing or unreadable date in the entry becomes 0. Such an entry therefore lies
            // before a real date and does not pass "equal" or "greater".
            if (!text.empty() && !StringToDate(text, date))
                date = 0;
            return SichtCompare<DMYLong>(row.op, date, wanted);
        }
        case kSichtTypeCategory: {
            TKategorie* kategorie = nullptr;
            // An empty value asks for entries without a category and leaves the pointer null. A
            // name that belongs to no category fails the row, since treating it as empty would
            // turn the condition into its opposite.
            if (!row.value.empty()) {
                kategorie = FindKategorieByName(row.value);
                if (!kategorie)
                    return false;
            }
            bool result = true;
            try {
                // Operator 1 tests the one category, or with an empty value that the entry has no
                // category at all. The others test against the whole id set collected from the
                // category, and 6 negates the result. With an empty value they set no condition.
                if (row.op == 1) {
                    result = kategorie ? entry->HasKategorieSplit(kategorie->GetID()) : entry->HatKeineKategorieSplits();
                } else if (kategorie) {
                    const std::vector<int32_t> set = kategorie->CollectKategorieIDs(true);
                    const bool has = std::any_of(set.begin(), set.end(),
                                                 [&](int32_t id) { return entry->HasKategorieSplit(id); });
                    result = row.op == 6 ? !has : has;
                }
            } catch (...) {
                // The category is released on the way out of a failure too, since testing the
                // entry may raise.
                if (kategorie)
                    ReleaseEntity(kategorie);
                throw;
            }
            if (kategorie)
                ReleaseEntity(kategorie);
            return result;
        }
        // A field without a known type sets no condition. With "all" the remaining rows decide;
        // with "any" such a row is enough to let the entry pass.
        default: return true;
    }
}

bool TSicht::MatchesRows(TKontoeintrag* entry) {
    const int16_t rows = std::clamp<int16_t>(fRowCount, 0, kSichtMaxRows);
    bool result = true;
    // With "all" the loop ends at the first row that fails, with "any" at the first that passes.
    // For the results false, true, false, "all" stops after the first row with false and "any"
    // stops after the second with true. Without rows the result stays true.
    for (int16_t n = 0; (result || fAnyRow) && n < rows; ++n) {
        result = MatchesRow(fRows[static_cast<size_t>(n)], entry);
        if (result && fAnyRow)
            break;
    }
    return result;
}

bool TSicht::Accepts(TKontoeintrag* entry) {
    // The range goes into dates of its own: testing an entry must not
    // change the view, or its editor would take it for the user's change.
    DMYLong from = fVonDatum;
    DMYLong to = fBisDatum;
    // The range code is a 16-bit number for the date computation. A stored value outside that
    // range is replaced by 0 instead of being narrowed to some other code.
    const int16_t code = fDatumsbereich >= INT16_MIN && fDatumsbereich <= INT16_MAX
                             ? static_cast<int16_t>(fDatumsbereich)
                             : int16_t{0};
    ComputeSearchDateRange(code, from, to, Today());
    // Both ends of the range belong to it. The booking date is compared with the dates as numbers,
    // so this relies on their numeric order being the order in time.
    const DMYLong date = entry->GetBuchungsdatum();
    if (date < from || date > to)
        return false;
    // 1 takes the entries outside the account book, any other value those in it.
    if (entry->IsPendingEntry() != (fDatei != kSichtOrders))
        return false;
    // The value -1 takes any account. With 0 this passes the entries for which no own account is
    // found, neither named nor through the bank data.
    if (fKonto != -1 && SichtEntryAccount(entry) != fKonto)
        return false;
    if (fArt != 0 && entry->GetKind() != fArt)
        return false;
    if (fStatus != 0 && entry->GetStatus() != fStatus)
        return false;
    // The rows come last: they fetch column texts and may load categories, so the plain
    // comparisons above sort out entries first.
    return MatchesRows(entry);
}

// ---- the editor

SichtEditor* TSicht::Editor() { return dynamic_cast<SichtEditor*>(fEditView); }

// Packs column and direction into one signed number, the form in which fSort is stored and which
// WriteToView unpacks again. Without an editor it gives 0, the value that leaves the sorting
// alone.
int16_t TSicht::GetSortFromView() {
    SichtEditor* editor = Editor();
    if (!editor)
        return 0;
    bool descending = false;
    const int16_t column = editor->GetSortColumn(descending);
    return descending ? static_cast<int16_t>(-column) : column;
}

// A view with exactly one of the reserved names loses its stored-kind flag. After that it is not
// asked for a name, and IsModified reports changes only while the editor is being dismissed. The
// comparison is exact here, unlike HasReservedName, which ignores case and accents.
void TSicht::RecomputeStoredKind() {
    if (fStoredKind && (fName == res::GetString(kSichtReservedName1) || fName == res::GetString(kSichtReservedName2)))
        fStoredKind = false;
}

void TSicht::WriteToView() {
    TInMenueEntity::WriteToView();
    SichtEditor* editor = Editor();
    if (editor) {
        // The old rows are removed before the new ones are added, because this method may run
        // again on an editor that is already filled.
        editor->ResetEntryList();
        editor->RemoveAllRows();
        for (int16_t n = 0; n < std::clamp<int16_t>(fRowCount, 0, kSichtMaxRows); ++n)
            editor->AddRow(fRows[static_cast<size_t>(n)]);
        // A sort value of 0 means none was recorded, so the editor keeps its own.
        if (fSort != 0)
            editor->SetSort(static_cast<int16_t>(std::abs(fSort)), fSort > 0);
        editor->SetCriteria(fKonto, fArt, fAnyRow, fBisDatum, fVonDatum, fDatei, fStatus, fDatumsbereich);
        editor->SetOptionsShown(fOptionsShown);
        editor->UpdateAddRowButtons();
        editor->RequestIdle();
    }
    RecomputeStoredKind();
}

void TSicht::ReadFromView() {
    SichtEditor* editor = Editor();
    // The name is asked for before anything is read from the editor. If the user cancels, Failure
    // leaves the method and the view's criteria are still as they were.
    if (IsNew() && fStoredKind && !AskForName(editor ? editor->GetEditorWindow() : nullptr))
        Failure(0, 130 << 16);
    TInMenueEntity::ReadFromView();
    if (!editor)
        return;
    fKonto = editor->GetKonto();
    fArt = editor->GetArt();
    fDatumsbereich = editor->GetDatumsbereich();
    fStatus = editor->GetStatus();
    fDatei = editor->GetDatei();
    // Limited to the size of the row array, because this count is the bound of the copying loop
    // below.
    fRowCount = std::clamp<int16_t>(editor->CountRows(), 0, kSichtMaxRows);
    fOptionsShown = editor->IsOptionsShown();
    fAnyRow = editor->IsAnyRowMode();
    fSort = GetSortFromView();
    if (fDatumsbereich == kCustomDateRange) {
        fVonDatum = editor->GetVonDatum();
        fBisDatum = editor->GetBisDatum();
    } else {
        // Dates are kept only for the custom range. Clearing them here is what lets IsModified
        // take leftover dates as a difference.
        fVonDatum = 0;
        fBisDatum = 0;
    }
    // The editor counts its rows from 1, the array from 0.
    for (int16_t n = 0; n < fRowCount; ++n)
        fRows[static_cast<size_t>(n)] = editor->GetRow(static_cast<int16_t>(n + 1));
}

bool TSicht::IsModified() {
    SichtEditor* editor = Editor();
    // Without an editor there is nothing to compare with. A view that is not of the stored kind
    // reports no changes while the user works in it, only when its editor is closing.
    if (!editor || !(fStoredKind || editor->IsDismissing()))
        return false;
    if (TInMenueEntity::IsModified())
        return true;
    // Each criterion that ReadFromView takes from the editor has to be compared here too; one that
    // is missing would let a change go unsaved without a question.
    if (fKonto != editor->GetKonto() || fArt != editor->GetArt() || fDatumsbereich != editor->GetDatumsbereich() ||
        fStatus != editor->GetStatus() || fDatei != editor->GetDatei() || fRowCount != editor->CountRows() ||
        fOptionsShown != editor->IsOptionsShown() || fAnyRow != editor->IsAnyRowMode() || fSort != GetSortFromView())
        return true;
    if (fDatumsbereich == kCustomDateRange) {
        if (fVonDatum != editor->GetVonDatum() || fBisDatum != editor->GetBisDatum())
            return true;
    } else if (fVonDatum != 0 || fBisDatum != 0) {
        return true;
    }
    for (int16_t n = 0; n < std::clamp<int16_t>(fRowCount, 0, kSichtMaxRows); ++n)
        if (!(fRows[static_cast<size_t>(n)] == editor->GetRow(static_cast<int16_t>(n + 1))))
            return true;
    return false;
}

// ---- the database document

bool TSicht::IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) {
    // The list settings are not part of the view's record, so they need their own path through the
    // three XML methods. They are written only by a writer of the full document kind, and only if
    // there is a layout for this id.
    if (field != kSichtListSettingsField)
        return TInMenueEntity::IsXMLFieldWritten(field, element, context, writer);
    auto* document = dynamic_cast<TZentavoXMLWriter*>(writer);
    return document && document->HasViewLayout(kSichtListKind, GetID());
}

void TSicht::WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) {
    if (field != kSichtListSettingsField) {
        TInMenueEntity::WriteXMLField(field, element, context, writer);
        return;
    }
    auto* document = dynamic_cast<TZentavoXMLWriter*>(writer);
    if (!document)
        return;
    WithSichtPrototype(
        [&](TEntity* prototype) { document->WriteViewLayouts(element, kSichtListKind, GetID(), prototype); });
}

bool TSicht::ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                          bool& again, void* context) {
    if (field != kSichtListSettingsField)
        return TInMenueEntity::ReadXMLField(node, field, importParameter, reader, skip, again, context);
    // With another kind of reader, or when the field is to be skipped, the node is reported as
    // dealt with and nothing is imported.
    auto* document = dynamic_cast<TZentavoXMLReader*>(reader);
    if (!document || skip)
        return true;
    bool result = true;
    WithSichtPrototype(
        [&](TEntity* prototype) { result = document->ImportViewLayouts(node, kSichtListKind, GetID(), prototype); });
    return result;
}

// ---- the transient view

void TNotInDBSicht::InitNotInDBSicht(int32_t id, int32_t account, TEntityList* ownerList) {
    // InitSicht sets the stored-kind flag, so it has to run before the flag is cleared here.
    InitSicht(id, account, ownerList);
    fDeleteOnFree = true;
    fStoredKind = false;
}

// The storing methods are empty, so code that handles views in general can call them without
// writing a record. An Insert that does nothing also means that no other user gets a link to this
// view.
void TNotInDBSicht::Insert(int16_t) {}
void TNotInDBSicht::Read(int16_t) {}
void TNotInDBSicht::Update(void*, int32_t) {}
void TNotInDBSicht::Save(void*, int32_t) {}
void TNotInDBSicht::Delete() {}

void TNotInDBSicht::Free() {
    // The view has no record, but its list settings and links were stored under its id and nothing
    // else would remove them. This has to happen before the base class frees the object, because
    // the id is needed. Without a database, or with the flag cleared, they stay.
    if (fDeleteOnFree && gCurrentDatabase) {
        DeleteSichtListSettings(GetID());
        DeleteLinkRecords12(static_cast<int32_t>(kSichtListKind), GetID());
        DeleteLinkRecords9(static_cast<int32_t>(kSichtListKind), GetID());
    }
    TSicht::Free();
}

// ---- lookups

TSicht* GetSichtByID(int32_t id) {
    // The function passed along makes an empty view for any account, into which a record can be
    // read. The caller holds a use of the result and has to release it.
    return static_cast<TSicht*>(GetEntityByID(kSichtType, id, [id] {
        auto* sicht = new TSicht();
        sicht->InitSicht(id, -1, nullptr);
        return sicht;
    }));
}

// Searches the name index with an image in which only the name is set. An empty name finds
// nothing, so it cannot hit a record by its padding. The caller releases the view that is
// returned.
TSicht* FindSichtByName(std::string_view name) {
    name = name.substr(0, kSichtNameLength);
    if (name.empty() || !gCurrentDatabase)
        return nullptr;
    std::array<uint8_t, kSichtRecordLength> record{};
    PutSichtText(record.data(), scht::kName, kSichtNameLength, std::string(name));
    int32_t position = 0;
    if (!gCurrentDatabase->SearchByKey(
            record.data(), kSichtFile, kSichtByName, 0, position, [](const void*, void*) { return true; }, nullptr))
        return nullptr;
    // The search has replaced the image with the record it found, so the id can be read from the
    // same buffer.
    return GetSichtByID(GetRecordInt32(record.data(), scht::kID));
}

int16_t SichtFieldTypeOf(int16_t field) { return SichtFieldType(field); }

void InitUSicht() {
    SetOpenSichtListView(nullptr);
    RegisterClassName(TSicht::ClassRef());
    RegisterClassName(TNotInDBSicht::ClassRef());
    RegisterClassName(TSichtKarteiView::ClassRef());
    RegisterClassName(TSichtKarteiChooserView::ClassRef());
    RegisterClassName(TSichtWindow::ClassRef());
    RegisterClassName(TNoClipView::ClassRef());
    RegisterClassName(TSichtOptionControl::ClassRef());
    RegisterSameContextMenuCommand(2560, 1013);
    RegisterSameContextMenuCommand(2562, 1010);
    RegisterSameContextMenuCommand(2571, 1011);
    RegisterSameContextMenuCommand(2561, 1014);
    RegisterSameContextMenuCommand(2570, 1012);
    RegisterSameContextMenuCommand(2563, 1015);
}

void InstallSichtDocumentKind() {
    SetDocumentEntityMaker(kSichtType, [](TEntity*) -> TEntity* {
        // The view is held by a pointer that releases it as an entity, not with delete, in case
        // InitSicht raises. On success release() hands it over to the caller.
        std::unique_ptr<TSicht, void (*)(TSicht*)> sicht(new TSicht(), [](TSicht* made) { ReleaseEntity(made); });
        sicht->InitSicht(0, -1, nullptr);
        return sicht.release();
    });
}

// ---- the lists, the window and the commands

MA_DEFINE_CLASS(TSichtKartei, TEntityList)
MA_DEFINE_CLASS(TSichtKarteiView, TDragCopyEntityListView)
MA_DEFINE_CLASS(TSichtKarteiChooserView, TEntityChooserListView)
MA_DEFINE_CLASS(TSichtWindow, TGridviewSavePosWindow)
MA_DEFINE_CLASS(TSichtDeleteCommand, TInMenueListDeleteCommand)
MA_DEFINE_CLASS(TChangeSichtNameCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TNoClipView, TView)
MA_DEFINE_CLASS(TSichtOptionControl, TControl)

namespace {

// Points to the list of the open list window without owning it. It is null while no such window is
// open; the grid clears it on closing.
TEntityList* gOpenSichtList = nullptr;

constexpr int16_t kSichtImportCommand = 1011;
constexpr int16_t kSichtExportCommand = 1012;
constexpr uint32_t kSichtExportCreator = 0x5A54566F; // 'ZTVo'
constexpr uint32_t kSichtTextFileType = 0x54455854;  // 'TEXT'
constexpr int16_t kSichtImportBlockSize = 1024;
constexpr int16_t kSichtPrintMargin = 60;
constexpr uint32_t kSichtWindowIdentifier = 0x57534954; // 'WSIT'
constexpr uint32_t kSichtKontobuchListKind = 0x4B425548;     // 'KBUH'
constexpr uint32_t kSichtEntryListItem = 0x4C495354;    // 'LIST'
// The editor's row commands, off while the option control is in the chain.
constexpr int16_t kSichtRowCommands[] = {2650, 2652, 2651};

// Gives an empty name for a row that holds no view. The entity fetched for the row is released
// again, so the name is copied out first.
std::string SichtNameAtRow(TEntityTextGridView* view, int16_t row) {
    std::string name;
    if (auto* sicht = dynamic_cast<TSicht*>(view->GetEntityAtRow(row))) {
        name = sicht->fName;
        ReleaseEntity(sicht);
    }
    return name;
}

// Gives back one use of each entity and then frees the list itself. The list is emptied in between
// so that it does not still hold pointers to released entities. Null is allowed.
void ReleaseListEntities(TList* list) {
    if (!list)
        return;
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        if (auto* entity = dynamic_cast<TEntity*>(list->At(i)))
            ReleaseEntity(entity);
    list->DeleteAll();
    list->Free();
}

} // namespace

void SetOpenSichtListView(TSichtKartei* list) { gOpenSichtList = list; }
TSichtKartei* GetOpenSichtListView() { return static_cast<TSichtKartei*>(gOpenSichtList); }

namespace {

// The saved views answer the shell's question for their list window; every
// other question goes on to the neighbours installed before.
class SichtNeighbours : public ForwardingCommandNeighbours {
public:
    // The list window owns its list; its view clears the open list when it
    // closes.
    void ShowSichtList() override
    {
        ShowOwnedListWindow(
            gOpenSichtList, []() -> TEntityList* { return new TSichtKartei(); },
            [](TEntityList& list) { static_cast<TSichtKartei&>(list).InitSichtKartei(nullptr); });
    }
};

} // namespace

void InstallSichtNeighbours()
{
    // The object is static because it stays installed after this function returns.
    static SichtNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
}

// ---- the list

void TSichtKartei::InitSichtKartei(TEntityTextGridView* owner) {
    // The list is ordered by the name key, which is also the order Compare gives, and it is filled
    // right away by Refresh.
    InitEntityList(kSichtType, owner, false, true, true, kSichtFile, kSichtFile, kSichtByName);
    Refresh();
}

int16_t TSichtKartei::Compare(TMAObject* a, TMAObject* b) {
    auto* first = dynamic_cast<TSicht*>(a);
    auto* second = dynamic_cast<TSicht*>(b);
    if (!first || !second)
        return 0;
    // The result of the string comparison is reduced to -1, 0 or 1 before it is narrowed. Items
    // that are not views count as equal.
    const int result = CompareStr255(first->fName, second->fName);
    return static_cast<int16_t>(result < 0 ? -1 : (result > 0 ? 1 : 0));
}

TEntity* TSichtKartei::NewEntity() {
    auto* sicht = new TSicht();
    // The new view is given this list as its owner and accepts any account; its id is still 0.
    sicht->InitSicht(0, -1, this);
    return sicht;
}

// ---- the list window's grid

void TSichtKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    TDragCopyEntityListView::InitFromResource(document, superview, record, length, position);
    fSaveColumnSettings = true;
    // The base class has to set up the grid first, because the print handler is made with the
    // grid's text style. Column 1, by which the list is sorted at the start, is the name.
    SetPrintHandler(NewStdHeaderFooterPrintHandler(document, this, fTextStyle, kSichtPrintMargin, 0,
                                                   kSichtPrintMargin, 40, kSichtPrintTexts));
    SetSortColumn(1, true, false);
}

void TSichtKarteiView::Closing() {
    // The pointer is cleared only if it refers to this grid's list; another grid may show a list
    // of its own. Left standing, it would let ShowSichtList go to a list whose window has closed.
    if (fEntityList && fEntityList == gOpenSichtList)
        gOpenSichtList = nullptr;
    TDragCopyEntityListView::Closing();
}

// The commands of the views' own menu are translated into the general list commands, so both menus
// run through the same code in the base class. Import and export each accept two numbers for one
// action.
TCommand* TSichtKarteiView::DoMenuCommand(int16_t command) {
    switch (command) {
    case kSichtImportCommand:
    case kImportSichtenCommand: {
        // A list that may not be changed accepts no import. The test is repeated here although the
        // menu item is disabled, because a command may arrive by another way.
        if (!fEntityList || fEntityList->IsReadOnly())
            return nullptr;
        return NewInitialisedCommand<TImportCommand>([&](TImportCommand* import) {
            import->InitImportCommand(kSichtImportCommand, fDocument, this, fEntityList, 13, 9, kSichtTextFileType,
                                      kSichtImportBlockSize, kSichtStrList, -1);
        });
    }
    case kSichtExportCommand:
    case kExportSichtenCommand:
        return MakeExportCommand(kSichtExportCommand, kSichtExportCreator, -1);
    case kDuplicateEntitiesCommand:
    case kDuplicateSichtCommand:
        return MakeDuplicateCommand(kDuplicateSichtCommand, 1, 31);
    case kNewSichtCommand:
        return TDragCopyEntityListView::DoMenuCommand(kNewEntityCommand);
    case kOpenSichtCommand:
        return TDragCopyEntityListView::DoMenuCommand(kOpenEntitiesCommand);
    case kDeleteSichtCommand:
        return TDragCopyEntityListView::DoMenuCommand(kDeleteEntitiesCommand);
    case kRenameSichtCommand:
        return NewInitialisedCommand<TChangeSichtNameCommand>(
            [&](TChangeSichtNameCommand* rename) { rename->InitForSelection(kRenameSichtCommand, this); });
    default:
        return TDragCopyEntityListView::DoMenuCommand(command);
    }
}

void TSichtKarteiView::DoSetupMenus() {
    TDragCopyEntityListView::DoSetupMenus();
    // Opening and exporting need a selection, new and import need a writable list, and deleting,
    // duplicating and renaming need both. The tick at the list command shows that this grid
    // belongs to the open list window.
    const bool writable = fEntityList != nullptr && !fEntityList->IsReadOnly();
    const bool selected = HasSelection();
    EnableCheckCommand(kShowSichtenCommand, true, fEntityList != nullptr && fEntityList == gOpenSichtList);
    EnableCommand(kOpenSichtCommand, selected);
    EnableCommand(kExportSichtenCommand, selected);
    EnableCommand(kDeleteSichtCommand, selected && writable);
    EnableCommand(kDuplicateSichtCommand, selected && writable);
    EnableCommand(kRenameSichtCommand, selected && writable);
    EnableCommand(kNewSichtCommand, writable);
    EnableCommand(kImportSichtenCommand, writable);
}

std::string TSichtKarteiView::GetTypeSelectText(int16_t row) { return SichtNameAtRow(this, row); }

bool TSichtKarteiView::CanEditRowInPlace(int16_t row) {
    // Rows count from 1. The grid's last row is included, so the bounds exclude only clicks
    // outside the rows.
    return fEntityList && !fEntityList->IsReadOnly() && row >= 1 && row <= fRowCount;
}

void TSichtKarteiView::RowEditedInPlace(int16_t row, const std::string& text) {
    (void)RenameSichtInPlace(this, row, text);
}

TCommand* TSichtKarteiView::MakeDeleteCommand(int16_t command) {
    if (!fEntityList || fEntityList->IsReadOnly())
        return nullptr;
    // The views' own command class is needed because its Commit also removes what hangs on their
    // ids.
    return NewInitialisedCommand<TSichtDeleteCommand>([&](TSichtDeleteCommand* deletion) {
        deletion->InitInMenueListDeleteCommand(command, fDocument, this, fEntityList);
    });
}

int16_t TSichtKarteiView::GetMenuID() { return kSichtListMenu; }

std::vector<int16_t> TSichtKarteiView::GetColumnOrder() {
    return ColumnOrderFromMap(kSichtColumnMap, TDragCopyEntityListView::GetColumnOrder());
}

// ---- the chooser's grid

void TSichtKarteiChooserView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    TEntityChooserListView::InitFromResource(document, superview, record, length, position);
    fSaveColumnSettings = true;
    SetSortColumn(1, true, false);
}

TCommand* TSichtKarteiChooserView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // Return and Enter press the chooser's default button.
    if (character == 13 || character == 3)
        if (TView* dialog = GetDialogView())
            return dialog->DoKeyCommand(character, keyCode, event);
    return TEntityChooserListView::DoKeyCommand(character, keyCode, event);
}

std::string TSichtKarteiChooserView::GetTypeSelectText(int16_t row) { return SichtNameAtRow(this, row); }

bool TSichtKarteiChooserView::CanEditRowInPlace(int16_t row) {
    return fEntityList && !fEntityList->IsReadOnly() && row >= 1 && row <= fRowCount;
}

void TSichtKarteiChooserView::RowEditedInPlace(int16_t row, const std::string& text) {
    (void)RenameSichtInPlace(this, row, text);
}

// Renames the view in a row after an edit in the list and tells whether the new name holds. The
// text is cut to the stored length before the comparison, so typing behind a full name changes
// nothing. An unchanged name succeeds without being saved.
bool RenameSichtInPlace(TEntityTextGridView* list, int16_t row, const std::string& text) {
    auto* sicht = list ? dynamic_cast<TSicht*>(list->GetEntityAtRow(row)) : nullptr;
    if (!sicht)
        return false;
    const std::string name = text.substr(0, kSichtNameLength);
    const std::string old = sicht->fName;
    bool renamed = false;
    try {
        if (name == sicht->fName) {
            renamed = true;
        } else if (name.empty() || !sicht->IsNameUnique(name)) {
            // Two views of one name could not be told apart in the menus
            // and lists: refused as the name dialog refuses it.
            auto* window = dynamic_cast<TWindow*>(list->GetWindow());
            StdAlert(kNamensAlert, window ? window->fWindow : nullptr);
        } else {
            sicht->fName = name;
            sicht->Save(nullptr, 0);
            renamed = true;
        }
    } catch (...) {
        // A view that could not be stored keeps the name it has on disk.
        sicht->fName = old;
        ReleaseEntity(sicht);
        throw;
    }
    // Reached after success and after a refusal. The redraw is needed in both cases, since a
    // refused text has to give way to the old name.
    ReleaseEntity(sicht);
    list->Invalidate();
    return renamed;
}

void TSichtKarteiChooserView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    // Any change to a view may add or remove rows in the chooser, so the row count is brought up
    // to date before the redraw. Such events end here; those for other types go on to the base
    // class.
    if (fEntityList && typeCode == fEntityList->GetTypeCode()) {
        fEntityList->UpdateViewRowCount();
        Invalidate();
        return;
    }
    TEntityChooserListView::EntityChanged(event, entity, typeCode, id);
}

void TSichtKarteiChooserView::GetSettingsKey(ListSettingsKey& key) {
    TEntityChooserListView::GetSettingsKey(key);
    // The chooser keeps its columns apart from the list window's.
    key.subKey = 1;
}

// ---- the editor's window

void TSichtWindow::MakePositionKey(WindowPositionRecord& record) {
    record = WindowPositionRecord{};
    // The place of a window is kept per user, window kind and view. The entity id stays 0 when the
    // window shows no entity. PrepareCopy copies these records to a duplicate under the same kind.
    record.userID = CurrentUserID();
    record.viewID = kSichtWindowIdentifier;
    if (auto* view = dynamic_cast<TEntityView*>(FindSubView(kEditViewIdentifier)))
        if (view->fEntity)
            record.entityID = view->fEntity->GetID();
}

// ---- deleting

void TSichtDeleteCommand::Commit() {
    TInMenueListDeleteCommand::Commit();
    // A list that keeps its views in memory holds a use of each; it parks
    // that use while the deletion can be undone and takes the view back
    // with the undo. Now nothing will take it back: the use goes.
    if (fList && fList->KeepsEntities())
        for (TEntity* entity : fSelected)
            ReleaseEntity(entity);
    // Only now can the deletion no longer be undone: what hangs on the
    // views' ids goes with them.
    for (TEntity* entity : fSelected) {
        const int32_t id = entity->GetID();
        DeleteSichtListSettings(id);
        DeleteLinkRecords12(static_cast<int32_t>(kSichtListKind), id);
        DeleteLinkRecords9(static_cast<int32_t>(kSichtListKind), id);
        // The editor's window places of the id would never be read again.
        DeleteLinkRecords9(static_cast<int32_t>(kSichtWindowKind), id);
        DeleteKategorieAutoItemsOfSicht(id);
    }
}

// ---- renaming

void TChangeSichtNameCommand::InitForSelection(int16_t command, TEntityTextGridView* listView) {
    // Set to null before the base initialiser runs, so that Free finds no stray pointer if that
    // call raises. The selected entities belong to the command from then on and are released in
    // Free.
    fSichten = nullptr;
    fListView = listView;
    InitNoChangesCommand(command, nullptr, listView, nullptr);
    fSichten = listView ? listView->GetSelectedEntities() : nullptr;
}

void TChangeSichtNameCommand::InitForSicht(int16_t command, TSicht* sicht) {
    fSichten = nullptr;
    fListView = nullptr;
    InitNoChangesCommand(command, nullptr, nullptr, nullptr);
    fSichten = new TList();
    fSichten->InitList();
    if (sicht) {
        // Free gives back one use of each entity in the list, so the command takes a use of its
        // own here and the caller's is left untouched.
        sicht->Retain();
        fSichten->InsertLast(sicht);
    }
}

void TChangeSichtNameCommand::Free() {
    // Releases the entities together with the list. The pointer is cleared afterwards so that
    // nothing can go through the freed list.
    ReleaseListEntities(fSichten);
    fSichten = nullptr;
    TNoChangesCommand::Free();
}

void TChangeSichtNameCommand::DoIt() {
    TWindow* parent = fListView ? dynamic_cast<TWindow*>(fListView->GetWindow()) : nullptr;
    // Each view of the selection gets its own dialog and is saved at once, so names confirmed
    // earlier stay even if a later dialog is cancelled. A missing list ends the loop before it
    // starts.
    for (int32_t i = 1; fSichten && i <= fSichten->GetSize(); ++i) {
        auto* sicht = dynamic_cast<TSicht*>(fSichten->At(i));
        // A cancelled dialog leaves this view as it is; the next one is asked.
        if (sicht && sicht->AskForName(parent))
            sicht->Save(nullptr, 0);
    }
    if (fListView)
        fListView->Invalidate();
}

// ---- the editor's auxiliary views

void TSichtOptionControl::DoSetupMenus() {
    // The base class sets up the menus first and the row commands are then switched off, so that
    // this control has the last word on them.
    TControl::DoSetupMenus();
    for (const int16_t command : kSichtRowCommands)
        EnableCommand(command, false);
}

// ---- a view of one account

TSicht* NewSichtForKonto(TEigenkonto* account, bool pending) {
    // Makes a view that shows the entries of one account, or those without an account when null is
    // passed. The caller owns the result and has to release it.
    auto* sicht = new TSicht();
    try {
        sicht->InitSicht(0, account ? account->GetID() : 0, nullptr);
        sicht->PrepareNew();
        if (pending) {
            sicht->fDatei = kSichtAccountBook;
            sicht->fRowCount = 1;
            // The pending form carries a single condition, that column 144 equals "ja". The value
            // is in lower case like the column text it is compared with.
            sicht->fRows[0] = {144, 1, "ja"};
        } else {
            sicht->fDatei = kSichtOrders;
        }
        std::string name = res::GetString(kSichtKontoName);
        ReplaceSubstring(name, "^0", account ? account->GetBezeichnung() : std::string());
        // The account's designation may make the name longer than the record's field, so it is cut
        // like any other name.
        sicht->fName = name.substr(0, kSichtNameLength);
        // Never offered for storing as a saved view of its own.
        sicht->fStoredKind = false;
    } catch (...) {
        ReleaseEntity(sicht);
        throw;
    }
    return sicht;
}

void OpenSichtForKonto(TEigenkonto* account, bool pending) {
    TSicht* sicht = NewSichtForKonto(account, pending);
    try {
        sicht->OpenEditWindow(nullptr, false, nullptr);
        // For pending entries the list takes over the columns that the current user keeps for this
        // account under the account book's kind. This has to wait until the window is open,
        // because the list exists only with the edit view.
        if (pending && account && sicht->fEditView)
            if (auto* list = dynamic_cast<TEntityTextGridView*>(sicht->fEditView->FindSubView(kSichtEntryListItem))) {
                ListSettingsKey key;
                key.userID = CurrentUserID();
                key.listKind = kSichtKontobuchListKind;
                key.subKey = account->GetID();
                list->LoadColumnSettingsForKey(key);
            }
    } catch (...) {
        ReleaseEntity(sicht);
        throw;
    }
    // Gives back the use obtained from NewSichtForKonto, just as the failure path above does.
    ReleaseEntity(sicht);
}
