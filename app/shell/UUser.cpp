/*
 * Keeps the users of a database: their records, passwords, edit view, exchange as XML, login and
 * the rules for deleting them. A password serves twice: its digest decides whether it is right,
 * and a key derived from it encrypts the database key that is stored in the user's record. A login
 * therefore first compares the digest, then decrypts the database key and gives it to the key
 * holder, while setting a password needs a holder that already has the database key. The logged-in
 * user, the key holder and the login dialog runner are module state shared by these steps.
 */
#include "UUser.h"

#include <algorithm>
#include <cstring>

#include "HBCICryptEntries.h"
#include "HBCICryptSettings.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UStaticText.h"
#include "UTagtextList.h"
#include "UXMLReader.h"
#include "UXMLWriter.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UUserKartei.h"
#include "UZentavoDatabase.h"
#include "ui/Events.h"
#include "UHBCIKernel.h"
#include "ULinkRecords.h"
#include "UEntityCommands.h"
#include "UEntityLookups.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

namespace {

TUser* gLoggedInUser = nullptr;
LoginCredentials gLoginCredentials;
// Not owned. While it is null, SetPassword answers -50 for any password that is not empty, and
// UnlockDatabaseKey fails.
DatabaseKeyHolder* gKeyHolder = nullptr;

bool RunLoginDialogByDefault(TPasswordHandler* handler)
{
    return handler->AskPassword();
}
// Never null, because SetLoginDialogRunner puts the default back when it is given null; the
// callers use it unchecked.
LoginDialogRunner gLoginDialogRunner = &RunLoginDialogByDefault;

// The service and account of the default user's password in the password
// store; one entry per installation.
constexpr const char* kDefaultPasswordService = "Zentavo-Standardbenutzer";

// The digest and the key derivation each ask for a constant of their own. The library's status is
// mapped here, so callers only compare with 0.
int32_t ApplicationConstant(HBCICryptConstant which, uint32_t& value)
{
    return HBCIKernelMapError(HBCICryptGetApplicationConstant(static_cast<int32_t>(which), &value));
}

// The key derived from the password and the key constant; 0 or an error.
int32_t PasswordKey(std::string_view password, DatabaseKey& key)
{
    uint32_t constant = 0;
    if (const int32_t status = ApplicationConstant(HBCICryptConstant::kPasswordKey, constant))
        return status;
    return HBCIKernelMapError(
        HBCICryptDeriveKey(password.data(), static_cast<int32_t>(password.size()), constant, key.data()));
}

// Leaves through FailNilPtr when no holder is installed, so the reference is valid wherever it is
// returned.
DatabaseKeyHolder& KeyHolderOrFail()
{
    FailNilPtr(gKeyHolder);
    return *gKeyHolder;
}

// A field's text; empty when there is no such field.
std::string FieldText(TView* container, uint32_t identifier)
{
    std::string text;
    // A null container, a missing view and a view of another type all read as empty text, so a
    // caller cannot tell a missing field from an emptied one.
    if (auto* field = container != nullptr ? dynamic_cast<TStaticText*>(container->FindSubView(identifier)) : nullptr)
        field->GetText(text);
    return text;
}

std::string NameFromRecord(const uint8_t* image)
{
    // A name that fills its field has no zero byte behind it; strnlen then stops at the end of the
    // field.
    const auto* name = reinterpret_cast<const char*>(image + kUserNameOffset);
    return std::string(name, strnlen(name, kUserNameLength));
}

// The users' records in name order, with their id, kind and name.
struct UserRecordSummary {
    int32_t id = 0;
    int16_t kind = 0;
    std::string name;
};

// The user kinds' words ('TAGs' 2950) and yes/no words ('TAGs' 1225),
// loaded on first use and kept for the program's life.
TTagtextList* TagListOnce(TTagtextList*& list, int16_t id)
{
    if (list == nullptr) {
        auto* loaded = new TTagtextList();
        loaded->InitTagtextList();
        try {
            loaded->ReadTags(id);
        } catch (...) {
            loaded->FreeAll();
            throw;
        }
        // The caller's pointer is set only once the tags are read. A failed load leaves it null,
        // and the next call tries again.
        list = loaded;
    }
    return list;
}
TTagtextList* gKindTags = nullptr;
TTagtextList* gYesNoTags = nullptr;

// The pairs (kind, tag) of 'TMAP' 2950, in host order as the map
// converter leaves them; never more pairs than the bytes hold.
std::vector<std::pair<int16_t, int16_t>> KindTagPairs()
{
    std::vector<std::pair<int16_t, int16_t>> pairs;
    // Without the resource there are no pairs: a kind then has no word for display, and an import
    // takes only the digits 0 and 1.
    mm::Handle map = res::GetResource(res::MakeResType("TMAP"), kUserKindTagMap);
    if (!map)
        return pairs;
    const int32_t size = mm::GetHandleSize(map);
    const auto* bytes = reinterpret_cast<const uint8_t*>(*map);
    if (size < 2)
        return pairs;
    int16_t count = 0;
    std::memcpy(&count, bytes, 2);
    // A count word is followed by pairs of four bytes. A resource of 14 bytes has room for (14 -
    // 2) / 4 = 3 pairs, so a count of 5 is cut to 3 and a negative count becomes 0.
    const int32_t usable = std::clamp<int32_t>(count, 0, (size - 2) / 4);
    for (int32_t i = 0; i < usable; ++i) {
        int16_t kind = 0;
        int16_t tag = 0;
        std::memcpy(&kind, bytes + 2 + 4 * i, 2);
        std::memcpy(&tag, bytes + 4 + 4 * i, 2);
        pairs.emplace_back(kind, tag);
    }
    return pairs;
}

// The first word of the tag in 'TAGs' 2950 as written there (the tag
// list keeps its texts upper-cased and in collation order).
std::string KindWord(int16_t tag)
{
    // One number serves both resource types: 'TMAP' holds the pairs and 'TAGs' the words for their
    // tags.
    mm::Handle words = res::GetResource(res::MakeResType("TAGs"), kUserKindTagMap);
    if (!words)
        return {};
    std::vector<TagEntry> entries;
    ParseTagResource(reinterpret_cast<const uint8_t*>(*words), mm::GetHandleSize(words), entries);
    for (const TagEntry& entry : entries)
        if (entry.tag == tag)
            return entry.text;
    return {};
}

// Walks the user file along the name key; the position starts at -1 and is carried from ReadFirst
// through each ReadNext. With no database open the list is empty, which LeavesNoAdministrator
// reads as having no other administrator.
std::vector<UserRecordSummary> StoredUsers()
{
    std::vector<UserRecordSummary> users;
    if (gCurrentDatabase == nullptr)
        return users;
    std::array<uint8_t, kUserRecordLength> image{};
    int32_t position = -1;
    bool more = gCurrentDatabase->ReadFirst(kUserFile, kUserByNameKey, image.data(), position);
    while (more) {
        UserRecordSummary summary;
        std::memcpy(&summary.id, image.data() + kUserIDOffset, 4);
        std::memcpy(&summary.kind, image.data() + kUserKindOffset, 2);
        summary.name = NameFromRecord(image.data());
        users.push_back(std::move(summary));
        more = gCurrentDatabase->ReadNext(kUserFile, kUserByNameKey, image.data(), position);
    }
    // The buffer still holds the whole last record, its digest and wrapped key included, and not
    // just the fields of the summary.
    std::fill(image.begin(), image.end(), uint8_t{0});
    return users;
}

} // namespace

void SetDatabaseKeyHolder(DatabaseKeyHolder* holder)
{
    gKeyHolder = holder;
}

// The string is empty afterwards. SetPassword, CheckPassword and UnlockDatabaseKey use this on the
// string they are handed, so whoever needs a password for a second step makes a copy first.
void WipeStr255(std::string& text)
{
    // Grow the text to 256 bytes first, so the whole storage that may have
    // held a longer text is overwritten, then keep it empty.
    text.resize(std::max<size_t>(text.capacity(), 256));
    WipeBuffer(text.data(), text.size());
    text.clear();
}

// Answers 0 or a mapped error; the digest means something only with 0. SetPassword and
// CheckPassword both come through here, so a stored digest and a compared one are made in the same
// way.
int32_t HashUserPassword(std::string_view password, PasswordDigest& digest)
{
    uint32_t constant = 0;
    if (const int32_t status = ApplicationConstant(HBCICryptConstant::kPasswordCheck, constant))
        return status;
    return HBCIKernelMapError(
        HBCICryptHashPassword(password.data(), static_cast<int32_t>(password.size()), constant, digest.data()));
}

// ---------------------------------------------------------------- TUser

MA_DEFINE_CLASS(TUser, TEverIdentEntity)

void TUser::InitUser(int32_t id, TEntityList* ownerList)
{
    fName.clear();
    fDigest.fill(0);
    fWrappedKey.fill(0);
    fKind = kUserKindUser;
    fMayChangePassword = true;
    fKeychain = false;
    // Stays set until SetPassword takes a password, a stored record is read or a digest is
    // imported. Validate refuses the user as long as it is set.
    fNoPassword = true;
    IEntity(kUserType, id, ownerList, kStoredEntityTag, false, true);
}

void TUser::SetName(std::string_view name)
{
    // Cuts by bytes, not by characters, so that the name fits its field in the record and is
    // unchanged when read back.
    fName.assign(name.substr(0, kUserNameLength));
}

void* TUser::NewRecordBuffer()
{
    return NewRecordImage(kUserRecordLength);
}

int16_t TUser::GetFileNo()
{
    return kUserFile;
}

void TUser::GetIDKeySpec(TKeySpec& key)
{
    key = kUserIDKey;
}

int16_t TUser::GetIDCounterNo()
{
    // The id counter goes by the same number as the file.
    return kUserFile;
}

void TUser::CopyFrom(TEntity* other)
{
    TEverIdentEntity::CopyFrom(other);
    if (auto* user = dynamic_cast<TUser*>(other)) {
        fName = user->fName;
        fKind = user->fKind;
        fDigest = user->fDigest;
        fMayChangePassword = user->fMayChangePassword;
        fKeychain = user->fKeychain;
    }
}

void TUser::ReadRecord(const void* image)
{
    const auto* bytes = static_cast<const uint8_t*>(image);
    int32_t id = 0;
    // The fields are copied bytewise because the image is plain bytes with no promise of
    // alignment.
    std::memcpy(&id, bytes + kUserIDOffset, 4);
    SetID(id);
    fName = NameFromRecord(bytes);
    std::memcpy(fDigest.data(), bytes + kUserDigestOffset, fDigest.size());
    std::memcpy(&fKind, bytes + kUserKindOffset, 2);
    const uint8_t flags = bytes[kUserFlagsOffset];
    fMayChangePassword = (flags & kUserMayChangeFlag) != 0;
    fKeychain = (flags & kUserKeychainFlag) != 0;
    std::memcpy(fWrappedKey.data(), bytes + kUserWrappedKeyOffset, fWrappedKey.size());
    // WriteRecord does not store this flag, so a user read from the file counts as having a
    // password.
    fNoPassword = false;
}

void TUser::WriteRecord(void* image)
{
    auto* bytes = static_cast<uint8_t*>(image);
    // Zeroing first gives a short name its zero end, which NameFromRecord looks for, and pads it
    // just as FindUserByName pads the record it searches with.
    std::memset(bytes, 0, kUserRecordLength);
    const int32_t id = GetID();
    std::memcpy(bytes + kUserIDOffset, &id, 4);
    std::memcpy(bytes + kUserNameOffset, fName.data(), std::min(fName.size(), kUserNameLength));
    std::memcpy(bytes + kUserDigestOffset, fDigest.data(), fDigest.size());
    std::memcpy(bytes + kUserKindOffset, &fKind, 2);
    // Both options share one byte; ReadRecord takes them apart with the same two masks.
    bytes[kUserFlagsOffset] =
        uint8_t((fMayChangePassword ? kUserMayChangeFlag : 0) | (fKeychain ? kUserKeychainFlag : 0));
    std::memcpy(bytes + kUserWrappedKeyOffset, fWrappedKey.data(), fWrappedKey.size());
}

void TUser::Insert(int16_t lockMode)
{
    // The user's record goes in first; the links added below refer to it by its id.
    TEverIdentEntity::Insert(lockMode);
    // A new user sees the two standard views where they exist (a new
    // database makes them after its first user and links them itself).
    for (const int16_t nameID : {kDefaultViewName1, kDefaultViewName2}) {
        const std::string name = res::GetString(nameID).substr(0, 31);
        // An answer of 0 means that no view has this name, and no link is made then.
        if (const int32_t view = CurrentZentavoNeighbours().FindSichtByName(name); view != 0)
            AddViewLink(view);
    }
}

void TUser::AddViewLink(int32_t viewID)
{
    try {
        // The link has 14 bytes: 0 and 1 stay zero, the user's id stands at 2, the code at 6 and
        // the view's id at 10.
        std::array<uint8_t, 14> record{};
        const int32_t user = GetID();
        const uint32_t kind = 0x53434854; // 'SCHT'
        std::memcpy(record.data() + 2, &user, 4);
        std::memcpy(record.data() + 6, &kind, 4);
        std::memcpy(record.data() + 10, &viewID, 4);
        int32_t position = -1;
        if (gCurrentDatabase != nullptr)
            gCurrentDatabase->AddRecord(kMenuLinkFile, position, record.data());
    } catch (...) {
        // A missing link only hides the view from this user's menu.
    }
}

// Answers 0 or an error and wipes the password passed in. Two things are made from it: the digest
// that CheckPassword compares, and a key that encrypts the current database key for
// UnlockDatabaseKey. Both must stem from the same password, so ChangePassword fails on an error
// before it saves the user.
int32_t TUser::SetPassword(std::string& password)
{
    // An empty password is no error here; it only marks the user as having none, which Validate
    // then refuses.
    if (password.empty()) {
        fNoPassword = true;
        return 0;
    }
    PasswordDigest digest{};
    int32_t status = HashUserPassword(password, digest);
    if (status != 0) {
        WipeStr255(password);
        return status;
    }
    fDigest = digest;
    fNoPassword = false;
    DatabaseKey key{};
    status = PasswordKey(password, key);
    WipeStr255(password);
    if (status != 0)
        return status;
    if (gKeyHolder == nullptr) {
        WipeBuffer(key.data(), key.size());
        return -50;
    }
    WrappedDatabaseKey wrapped{};
    int32_t length = static_cast<int32_t>(wrapped.size());
    const DatabaseKey& databaseKey = gKeyHolder->CurrentDatabaseKey();
    status = HBCIKernelMapError(HBCICryptEncrypt(databaseKey.data(), static_cast<int32_t>(databaseKey.size()),
                                                 key.data(), &length, wrapped.data()));
    WipeBuffer(key.data(), key.size());
    // The encrypted key has to fill its field exactly; any other length is turned into an error
    // even though the encryption itself reported success.
    if (status == 0 && length != static_cast<int32_t>(wrapped.size()))
        status = -50;
    // The field changes only after the encryption has worked in full, so a failure leaves the
    // earlier wrapped key in place.
    if (status == 0)
        fWrappedKey = wrapped;
    WipeBuffer(wrapped.data(), wrapped.size());
    return status;
}

bool TUser::CheckPassword(std::string& password)
{
    PasswordDigest digest{};
    const int32_t status = HashUserPassword(password, digest);
    WipeStr255(password);
    // A digest that cannot be computed counts as a wrong password; the caller does not learn of
    // the error itself.
    if (status != 0)
        return false;
    // Every byte counts, zero bytes included, and the time taken does not
    // tell where the first difference lies.
    uint8_t difference = 0;
    // XOR leaves the bits that differ and OR keeps them: 0x5A against 0x58 sets difference to
    // 0x02, and equal bytes that follow cannot clear it again.
    for (size_t i = 0; i < digest.size(); ++i)
        difference |= uint8_t(digest[i] ^ fDigest[i]);
    return difference == 0;
}

// Undoes the wrapping of SetPassword: derives the key from the password, decrypts the wrapped key
// and gives the result to the key holder. It does not compare the digest; the login calls
// CheckPassword first. The password passed in is wiped, and any error leaves through a failure.
void TUser::UnlockDatabaseKey(std::string& password)
{
    DatabaseKey key{};
    int32_t status = PasswordKey(password, key);
    WipeStr255(password);
    FailOSErr(status);
    std::array<uint8_t, 24> plain{};
    int32_t length = static_cast<int32_t>(plain.size());
    status = HBCIKernelMapError(
        HBCICryptDecrypt(fWrappedKey.data(), static_cast<int32_t>(fWrappedKey.size()), key.data(), &length,
                         plain.data()));
    WipeBuffer(key.data(), key.size());
    // The buffer has room for 24 bytes, but exactly 16 are accepted as a database key; a result of
    // 24, for example, becomes the error -50.
    if (status == 0 && length != 16)
        status = -50;
    if (status != 0) {
        WipeBuffer(plain.data(), plain.size());
        FailOSErr(status);
    }
    DatabaseKey databaseKey{};
    std::memcpy(databaseKey.data(), plain.data(), databaseKey.size());
    WipeBuffer(plain.data(), plain.size());
    // A missing holder or the holder itself can fail here, so the local copy of the key is wiped
    // on that way out as well.
    try {
        KeyHolderOrFail().InstallDatabaseKey(databaseKey);
    } catch (...) {
        WipeBuffer(databaseKey.data(), databaseKey.size());
        throw;
    }
    WipeBuffer(databaseKey.data(), databaseKey.size());
}

// Tells whether the database would be without an administrator if this user had the given role.
// The user's own stored record is skipped, since it may still show the old role: if user 1 is the
// only administrator and is to become an ordinary user, record 1 does not count and the answer is
// true.
bool TUser::LeavesNoAdministrator(bool administrator)
{
    if (administrator)
        return false;
    for (const UserRecordSummary& user : StoredUsers())
        if (user.id != GetID() && user.kind == kUserKindAdministrator)
            return false;
    return true;
}

void TUser::GetColumnText(int16_t field, int16_t format, std::string& text)
{
    text.clear();
    switch (field) {
    case 1:
        text = fName;
        break;
    case 2:
        // The same ten bytes for every user, so the column shows neither the length of a password
        // nor whether there is one.
        text.assign(10, '\xA5');
        break;
    case 3: {
        int16_t kind = fKind;
        // An exported own record of an ordinary user comes back as an
        // administrator's, so that the importing database keeps one.
        if (format == kXMLTextFormat && gLoggedInUser != nullptr && gLoggedInUser->GetID() == GetID() &&
            !gLoggedInUser->IsAdministrator())
            kind = kUserKindAdministrator;
        for (const auto& [mapped, tag] : KindTagPairs())
            if (mapped == kind) {
                text = KindWord(tag);
                break;
            }
        break;
    }
    case 4:
        // Item 1 of the list is the word for a flag that is off, item 2 for one that is on.
        text = res::GetIndString(1226, int16_t(fMayChangePassword ? 2 : 1));
        break;
    case 5:
        text = res::GetIndString(1226, int16_t(fKeychain ? 2 : 1));
        break;
    default:
        break;
    }
}

void TUser::GetColumnTitle(int16_t field, std::string& text)
{
    text = res::GetIndString(kUserStrList, field);
}

void TUser::GetDisplayName(std::string& text)
{
    // A new user may not have a name yet, so a fixed text followed by the id stands in for it.
    if (IsNew())
        text = res::GetString(2951) + " " + std::to_string(GetID());
    else
        text = fName;
}

int16_t TUser::GetColumnCount()
{
    return 5;
}

int16_t TUser::GetStrListID()
{
    return kUserStrList;
}

int16_t TUser::GetEditViewID()
{
    return kUserEditView;
}

int16_t TUser::GetXMLNameListID()
{
    return kUserStrList;
}

bool TUser::IsXMLBinaryField(int16_t field)
{
    // Column 2 travels as the bytes of the digest and not as text; WriteXMLField and ReadXMLField
    // treat it separately.
    return field == 2;
}

// Takes the text of one column, numbered as in GetColumnText, and answers false when the text
// cannot be used. Columns outside 1 to 5 go to the base class.
bool TUser::ImportFieldText(int16_t field, std::string_view text, void* context)
{
    (void)context;
    switch (field) {
    case 1:
        if (text.empty())
            return false;
        SetName(text);
        return true;
    case 2: {
        if (text.empty())
            return false;
        // SetPassword wipes its argument, so it gets a string of its own and not the caller's
        // text.
        std::string password(text);
        return SetPassword(password) == 0;
    }
    case 3: {
        // The word is looked up as a tag, and the pairs lead from the tag back to a kind, the
        // reverse of the way GetColumnText takes.
        const int16_t tag = TagListOnce(gKindTags, kUserKindTagMap)->FindTag(text);
        if (tag != -1)
            for (const auto& [kind, mapped] : KindTagPairs())
                if (mapped == tag) {
                    fKind = kind;
                    return true;
                }
        // Reached when the word is unknown or its tag has no kind. The digits are taken as the
        // kind itself: "1" gives '1' - '0' = 1.
        if (text == "0" || text == "1") {
            fKind = int16_t(text[0] - '0');
            return true;
        }
        return false;
    }
    case 4:
    case 5: {
        bool value = false;
        if (!TextToBoolean(text, value, TagListOnce(gYesNoTags, kYesNoTags)))
            return false;
        (field == 4 ? fMayChangePassword : fKeychain) = value;
        return true;
    }
    default:
        return TEverIdentEntity::ImportFieldText(field, text, context);
    }
}

namespace {

// A message of the user import's list into the reader's log.
void LogUserImportMessage(TXMLReader* reader, XMLNode node, int16_t item)
{
    const std::string text = res::GetIndString(kUserImportMessages, item);
    reader->LogMessage(mm::NewHandleFromBytes(text.data(), static_cast<int32_t>(text.size())), false, node);
}

// The import that was told about the password confirmations.
TXMLReader* gConfirmationsAnnouncedTo = nullptr;

} // namespace

void TUser::WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer)
{
    // The wrapped key is not among the columns, so a document carries the digest only. That is why
    // ReadFromXML needs the password itself once more.
    if (field == 2) {
        writer->WriteBinary(element, fDigest.data(), static_cast<int32_t>(fDigest.size()));
        return;
    }
    TEverIdentEntity::WriteXMLField(field, element, context, writer);
}

bool TUser::ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                         bool& again, void* context)
{
    // In the first pass only the kind is looked at. It is read into fKind, noted in
    // fImportsAdministrator and then put back, so the pass leaves the user's fields as they were;
    // the other columns are passed over as read.
    if (fXMLPrePass) {
        if (field == 3) {
            const int16_t kind = fKind;
            std::string text;
            if (reader->ReadElementString(node, text) && ImportFieldText(3, text, context))
                fImportsAdministrator = fKind == kUserKindAdministrator;
            fKind = kind;
        }
        return true;
    }
    if (field != 2 || skip)
        return TEverIdentEntity::ReadXMLField(node, field, importParameter, reader, skip, again, context);
    // The buffer is larger than a digest, so an element that is too long shows in the count and is
    // refused just like one that is too short.
    std::array<uint8_t, 256> bytes{};
    int32_t count = 0;
    const bool read = reader->ReadBinaryElement(node, bytes.data(), static_cast<int32_t>(bytes.size()), count);
    if (!read || count != static_cast<int32_t>(fDigest.size())) {
        WipeBuffer(bytes.data(), bytes.size());
        LogUserImportMessage(reader, node, 3);
        return false;
    }
    std::memcpy(fDigest.data(), bytes.data(), fDigest.size());
    WipeBuffer(bytes.data(), bytes.size());
    // The user now has a digest but no wrapped key to go with it; ReadFromXML gets that by having
    // the password confirmed.
    fNoPassword = false;
    return true;
}

// Reads the node twice: first only to learn whether it describes an administrator, then to take
// its fields. The imported digest cannot yield the key that wraps this database's own key, so the
// password itself is needed afterwards. It comes from the password store if the user is the
// default user, and otherwise from a dialog.
bool TUser::ReadFromXML(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                        void* context, mm::Handle fieldMap)
{
    if (skip)
        return TEverIdentEntity::ReadFromXML(node, importParameter, reader, skip, again, context, fieldMap);
    fImportsAdministrator = false;
    fXMLPrePass = true;
    try {
        TEverIdentEntity::ReadFromXML(node, importParameter, reader, false, again, context, fieldMap);
    } catch (...) {
        // The flag has to be cleared on this way out too; left set, a later read of the same
        // object would take over no fields.
        fXMLPrePass = false;
        throw;
    }
    fXMLPrePass = false;
    // Only a logged-in administrator may import users. The check follows the first pass, so
    // fImportsAdministrator is set even for a user that is refused here.
    if (gLoggedInUser == nullptr || !gLoggedInUser->IsAdministrator()) {
        LogUserImportMessage(reader, node, 1);
        return false;
    }
    if (!TEverIdentEntity::ReadFromXML(node, importParameter, reader, false, again, context, fieldMap))
        return false;
    // The default user's password may lie in the password store. If it matches the imported
    // digest, it is set again at once, which wraps this database's key, and no dialog appears. If
    // it is missing or does not match, the user is confirmed like the others.
    if (fName == DefaultUserName()) {
        std::string password;
        if (DefaultUserPassword(password, false) == 0) {
            // CheckPassword empties the string it is given, and SetPassword still needs the
            // password after it.
            std::string checked = password;
            if (CheckPassword(checked)) {
                const int32_t status = SetPassword(password);
                if (status != 0)
                    FailOSErr(status);
                return true;
            }
        }
        WipeStr255(password);
    }
    // The reader's address is compared with the last one announced, so an import with several
    // users shows the alert once and not for each of them.
    if (gConfirmationsAnnouncedTo != reader) {
        gConfirmationsAnnouncedTo = reader;
        StdAlert(kConfirmPasswordsAlert, nullptr);
    }
    if (ConfirmPassword())
        return true;
    LogUserImportMessage(reader, node, 2);
    return false;
}

// ---------------------------------------------------------------- the edit view

MA_DEFINE_CLASS(TUserDialogView, TEntityViewWithNavigate)
MA_DEFINE_CLASS(TUserModalDialogView, TEntityView)

namespace {

constexpr uint32_t kEditName = ui::FourCC("NAME");
constexpr uint32_t kEditPassword = ui::FourCC("PASS");
constexpr uint32_t kEditRepeated = ui::FourCC("PAS2");
constexpr uint32_t kEditAdministrator = ui::FourCC("ADMN");
constexpr uint32_t kEditUser = ui::FourCC("USER");
constexpr uint32_t kEditMayChange = ui::FourCC("PCHN");
constexpr uint32_t kEditKeychain = ui::FourCC("KCHN");


void SetEditText(TView* view, uint32_t identifier, std::string_view text)
{
    if (auto* field = view != nullptr ? dynamic_cast<TStaticText*>(view->FindSubView(identifier)) : nullptr)
        field->SetText(std::string(text), true);
}

// A missing item reads as off.
bool IsEditItemOn(TView* view, uint32_t identifier)
{
    // Looks for a check box first and then for a radio button, so the callers need not know which
    // of the two an identifier names.
    TView* item = view != nullptr ? view->FindSubView(identifier) : nullptr;
    if (auto* box = dynamic_cast<TCheckBox*>(item))
        return box->IsChecked();
    if (auto* radio = dynamic_cast<TRadio*>(item))
        return radio->IsOn();
    return false;
}

void SetEditItemOn(TView* view, uint32_t identifier, bool on)
{
    TView* item = view != nullptr ? view->FindSubView(identifier) : nullptr;
    if (auto* box = dynamic_cast<TCheckBox*>(item))
        box->SetState(on, true);
    else if (auto* radio = dynamic_cast<TRadio*>(item))
        radio->SetState(on, true);
}

std::string PasswordService()
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    // Empty when no database is open; ReadFromView then leaves the password store alone.
    return database != nullptr ? database->GetPasswordService() : std::string();
}

} // namespace

void TUser::WriteToView()
{
    // The view gets a fixed mask in place of the password. ReadFromView and IsModified compare
    // with the same mask to see whether something else was typed.
    SetEditText(fEditView, kEditPassword, fNoPassword ? std::string_view() : kPasswordMask);
    SetEditText(fEditView, kEditName, fName);
    SetEditItemOn(fEditView, kEditAdministrator, fKind == kUserKindAdministrator);
    SetEditItemOn(fEditView, kEditUser, fKind == kUserKindUser);
    SetEditItemOn(fEditView, kEditMayChange, fMayChangePassword);
    SetEditItemOn(fEditView, kEditKeychain, fKeychain);
}

// Takes the input over into the user and brings an existing entry of the password store into line
// with it. The entry is known under the old name, so fName is replaced only after the store has
// been dealt with.
void TUser::ReadFromView()
{
    if (fEditView == nullptr)
        return;
    fKind = IsEditItemOn(fEditView, kEditAdministrator) ? kUserKindAdministrator : kUserKindUser;
    fMayChangePassword = IsEditItemOn(fEditView, kEditMayChange);
    fKeychain = IsEditItemOn(fEditView, kEditKeychain);
    std::string password = FieldText(fEditView, kEditPassword);
    const bool passwordChanged = password != kPasswordMask;
    std::string forKeychain;
    if (passwordChanged) {
        // SetPassword empties its argument, so the password store needs a copy made beforehand.
        forKeychain = password;
        const int32_t status = SetPassword(password);
        if (status != 0) {
            WipeStr255(forKeychain);
            FailOSErr(status);
        }
    }
    WipeStr255(password);
    std::string name = FieldText(fEditView, kEditName);
    // Cut as SetName would cut it; otherwise a name longer than its field would count as changed
    // each time.
    name.resize(std::min(name.size(), kUserNameLength));
    const bool nameChanged = name != fName;
    const std::string service = PasswordService();
    // An entry is changed, renamed or deleted here but not added: without one under the old name
    // nothing happens. If name and password both changed, one call changes both, because after a
    // rename the entry would no longer be found under fName.
    if (!service.empty() && !fName.empty() && KeychainHasPassword(service, fName)) {
        // A failing store leaves the item as it was; the next login with
        // the keychain then asks again.
        if (!fKeychain)
            (void)KeychainDeletePassword(service, fName);
        else if (nameChanged && passwordChanged)
            (void)KeychainChangeAccountAndPassword(service, fName, name, forKeychain);
        else if (nameChanged)
            (void)KeychainRenameAccount(service, fName, name);
        else if (passwordChanged)
            (void)KeychainChangePassword(service, fName, forKeychain);
    }
    WipeStr255(forKeychain);
    fName = name;
    // The name on show belongs to the logged-in user, so it follows only a change to that user.
    if (nameChanged && gLoggedInUser != nullptr && gLoggedInUser->GetID() == GetID())
        CurrentZentavoNeighbours().ShowUserName(name);
}

bool TUser::IsModified()
{
    if (TEverIdentEntity::IsModified())
        return true;
    if (fEditView == nullptr)
        return false;
    const int16_t kind = IsEditItemOn(fEditView, kEditAdministrator) ? kUserKindAdministrator : kUserKindUser;
    if (kind != fKind || IsEditItemOn(fEditView, kEditMayChange) != fMayChangePassword ||
        IsEditItemOn(fEditView, kEditKeychain) != fKeychain || FieldText(fEditView, kEditName) != fName)
        return true;
    // A password that was typed in counts as a change only if its digest differs from the stored
    // one; typing the current password again leaves the user unmodified.
    std::string password = FieldText(fEditView, kEditPassword);
    if (password == kPasswordMask) {
        WipeStr255(password);
        return false;
    }
    return !CheckPassword(password);
}

namespace {

// The remarks on the edit view's input, as items of list 2953.
std::vector<int16_t> EditViewRemarks(TUser& user, TView* view)
{
    std::vector<int16_t> items;
    // Judged by the button in the view and not by fKind, because the input has not been read into
    // the user yet.
    if (user.LeavesNoAdministrator(IsEditItemOn(view, kEditAdministrator)))
        items.push_back(1);
    if (FieldText(view, kEditName).empty())
        items.push_back(2);
    std::string first = FieldText(view, kEditPassword);
    std::string second = FieldText(view, kEditRepeated);
    // An emptied password is refused before it is compared with its
    // repetition, which would be empty as well.
    if (first.empty())
        items.push_back(3);
    else if (first != kPasswordMask && first != second)
        items.push_back(4);
    WipeStr255(first);
    WipeStr255(second);
    return items;
}

std::string RemarkLines(const std::vector<int16_t>& items)
{
    std::string lines;
    for (int16_t item : items) {
        // The separator goes between lines only: two remarks give one carriage return, a single
        // remark none, and no remarks an empty string.
        if (!lines.empty())
            lines += '\r';
        lines += res::GetIndString(kUserCheckMessages, item);
    }
    return lines;
}

} // namespace

// Reports all remarks on the input as text, whereas CheckViewInput answers with the first alone.
// Without an edit view there is nothing to remark on and both report no error.
void TUser::CheckViewInputRemarks(std::string& remarks, bool& error)
{
    const std::vector<int16_t> items =
        fEditView != nullptr ? EditViewRemarks(*this, fEditView) : std::vector<int16_t>();
    remarks = RemarkLines(items);
    error = !items.empty();
}

void TUser::CheckViewInput(int32_t& message, bool& error)
{
    const std::vector<int16_t> items =
        fEditView != nullptr ? EditViewRemarks(*this, fEditView) : std::vector<int16_t>();
    // 0 means that the input is in order; otherwise the number names the first remark, in the
    // order in which EditViewRemarks makes its checks.
    message = items.empty() ? 0 : MakeMessageNumber(items.front(), kUserCheckMessages);
    error = !items.empty();
}

// Checks the user's own fields instead of a view, with the same items 1 to 3 as the edit view.
// Item 4, the differing repetition, has no counterpart here because the repetition exists only in
// the view.
void TUser::Validate(mm::Handle& messages, bool& ok)
{
    std::vector<int16_t> items;
    if (LeavesNoAdministrator(IsAdministrator()))
        items.push_back(1);
    if (fName.empty())
        items.push_back(2);
    if (fNoPassword)
        items.push_back(3);
    ok = items.empty();
    AppendMessageLines(messages, RemarkLines(items));
}

// ---------------------------------------------------------------- module state

TUser* LoggedInUser()
{
    return gLoggedInUser;
}

int32_t LoggedInUserID()
{
    // 0 stands for nobody being logged in.
    return gLoggedInUser != nullptr ? gLoggedInUser->GetID() : 0;
}

bool LoggedInUserIsAdministrator()
{
    return gLoggedInUser != nullptr && gLoggedInUser->IsAdministrator();
}

// Takes over the caller's reference without adding one, and releases the reference held until
// then. A caller that wants to keep using the user needs a reference of its own.
void SetLoggedInUser(TUser* user)
{
    if (gLoggedInUser != nullptr)
        gLoggedInUser->Release();
    gLoggedInUser = user;
}

LoginCredentials& TheLoginCredentials()
{
    return gLoginCredentials;
}

void WipeLoginCredentials()
{
    WipeBuffer(gLoginCredentials.name.data(), gLoginCredentials.name.size());
    WipeBuffer(gLoginCredentials.password.data(), gLoginCredentials.password.size());
}

int32_t UserCount()
{
    // Also 0 when no database is open.
    return gCurrentDatabase != nullptr ? gCurrentDatabase->RecordCount(kUserFile) : 0;
}

// Answers a user whose reference the caller has to release, or null when there is none with this
// id. A user that is already loaded is shared and not read a second time, so its holders see the
// same object.
TUser* GetUserByID(int32_t id)
{
    if (gUsedEntities != nullptr) {
        if (TEntity* loaded = gUsedEntities->Lookup(kUserType, id, kStoredEntityTag)) {
            if (auto* user = dynamic_cast<TUser*>(loaded)) {
                // The loaded object belongs to others as well, so the caller gets an additional
                // reference; the new object below already comes with one.
                user->Retain();
                return user;
            }
        }
    }
    auto* user = new TUser();
    user->InitUser(id, nullptr);
    try {
        user->Read(0);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        user->Release();
        // Failures 0 and 101 are answered as no such user; any other is raised again once the
        // half-made object has been released.
        if (failure.error == 0 || failure.error == 101)
            return nullptr;
        Failure(failure.error, failure.message);
    }
    return user;
}

// Reads the record by the name key and then gets the user by the id found there, so a loaded user
// is shared here too. The caller releases the result; an empty name or no open database gives
// null.
TUser* FindUserByName(std::string_view name)
{
    if (name.empty() || gCurrentDatabase == nullptr)
        return nullptr;
    std::array<uint8_t, kUserRecordLength> image{};
    // The search record holds nothing but the name, zero-padded and cut to the same length as in a
    // stored record, so that an overlong name still meets its stored form.
    std::memcpy(image.data() + kUserNameOffset, name.data(), std::min(name.size(), kUserNameLength));
    int32_t position = -1;
    try {
        gCurrentDatabase->ReadRecord(kUserFile, kUserByNameKey, 0, position, image.data());
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error == 0 || failure.error == 101)
            return nullptr;
        Failure(failure.error, failure.message);
    }
    int32_t id = 0;
    std::memcpy(&id, image.data() + kUserIDOffset, 4);
    std::fill(image.begin(), image.end(), uint8_t{0});
    return GetUserByID(id);
}

std::string DefaultUserName()
{
    return res::GetIndString(kDefaultUserStrings, 1);
}

int32_t DefaultUserPassword(std::string& password, bool create)
{
    const std::string account = DefaultUserName();
    int32_t status = KeychainGetPassword(kDefaultPasswordService, account, password);
    // Only an entry that is not found leads to a new password. Any other error is handed back, so
    // that a store that cannot be read is not taken for an empty one.
    if (status != security::kPasswordItemNotFound || !create)
        return status;
    std::array<uint8_t, 16> random{};
    status = HBCIKernelMapError(HBCICryptRandomBytes(random.data(), static_cast<int32_t>(random.size())));
    if (status != 0)
        return status;
    static constexpr char kHex[] = "0123456789abcdef";
    WipeStr255(password);
    // Each byte gives two digits, the high half first: 0xA7 becomes 'a' and '7'. The 16 random
    // bytes make a password of 32 characters.
    for (uint8_t byte : random) {
        password.push_back(kHex[byte >> 4]);
        password.push_back(kHex[byte & 15]);
    }
    WipeBuffer(random.data(), random.size());
    status = KeychainAddPassword(kDefaultPasswordService, account, password);
    // A password that could not be stored is not given out, since the next login would have no way
    // to find it.
    if (status != 0)
        WipeStr255(password);
    return status;
}

// ---------------------------------------------------------------- login

MA_DEFINE_CLASS(TZVUserIdentification, TUserIdentification)

bool TZVUserIdentification::Validate(bool& verified)
{
    verified = true;
    std::string password = GetPassword();
    TUser* user = FindUserByName(GetName());
    // CheckPassword empties its argument; the original is needed again to unlock the database key.
    std::string checked = password;
    const bool ok = user != nullptr && user->CheckPassword(checked);
    WipeStr255(checked);
    if (ok) {
        fKeychainAllowed = user->fKeychain;
        // The reference from FindUserByName passes to the module state here, so only a user that
        // was refused is released below.
        SetLoggedInUser(user);
        try {
            user->UnlockDatabaseKey(password);
        } catch (...) {
            WipeStr255(password);
            throw;
        }
    } else if (user != nullptr) {
        user->Release();
    }
    WipeStr255(password);
    return ok;
}

MA_DEFINE_CLASS(TConfirmPWUserIdentification, TUserIdentification)

bool TConfirmPWUserIdentification::Validate(bool& verified)
{
    verified = true;
    // Cleared at the start, so that an earlier success does not outlast a later attempt that
    // fails.
    fConfirmed = false;
    if (fUser == nullptr)
        return false;
    std::string password = GetPassword();
    std::string checked = password;
    if (!fUser->CheckPassword(checked)) {
        WipeStr255(password);
        return false;
    }
    // The password is known to match the imported digest by now. Setting it once more makes the
    // wrapped key for this database, which the import could not bring along.
    const int32_t status = fUser->SetPassword(password);
    WipeStr255(password);
    FailOSErr(status);
    fConfirmed = true;
    return true;
}

MA_DEFINE_CLASS(TConfirmPWPasswordHandler, TPasswordHandler)

void TConfirmPWPasswordHandler::InitConfirmPWPasswordHandler(TUser* user)
{
    // Kept without a reference of its own; ConfirmPassword frees the handler before it returns, so
    // the user outlives it.
    fUser = user;
    InitPasswordHandler(false, "", nullptr);
}

TUserIdentification* TConfirmPWPasswordHandler::NewUserIdentification()
{
    auto* identification = new TConfirmPWUserIdentification();
    identification->InitUserIdentification(GetDefaultUserName(), "");
    identification->fUser = fUser;
    return identification;
}

std::string TConfirmPWPasswordHandler::GetDefaultUserName()
{
    return fUser != nullptr ? fUser->GetName() : std::string();
}

void TConfirmPWPasswordHandler::SetupDialog(TDialogView* dialog)
{
    TPasswordHandler::SetupDialog(dialog);
    // The name is given by the user being confirmed, so it is dimmed and typing starts in the
    // password field.
    if (auto* name = dynamic_cast<TControl*>(dialog->FindSubView(ui::FourCC("NAME"))))
        name->SetDimmed(true, false);
    if (auto* window = dynamic_cast<TWindow*>(dialog->GetWindow()))
        if (TView* password = dialog->FindSubView(ui::FourCC("PSWD")))
            window->SetTargetView(password, false);
}

bool TUser::ConfirmPassword()
{
    auto* handler = new TConfirmPWPasswordHandler();
    handler->InitConfirmPWPasswordHandler(this);
    bool confirmed = false;
    try {
        const bool ended = gLoginDialogRunner(handler);
        auto* identification = dynamic_cast<TConfirmPWUserIdentification*>(handler->fIdentification);
        // It is not enough that the dialog ended well: the identification must have checked the
        // password and set it again. A runner that answers true without validating confirms
        // nothing.
        confirmed = ended && identification != nullptr && identification->fConfirmed;
    } catch (...) {
        handler->Free();
        throw;
    }
    handler->Free();
    return confirmed;
}

MA_DEFINE_CLASS(TZVPasswordHandler, TPasswordHandler)

TUserIdentification* TZVPasswordHandler::NewUserIdentification()
{
    auto* identification = new TZVUserIdentification();
    identification->InitUserIdentification(GetDefaultUserName(), "");
    return identification;
}

// Suggests the user's name if the database has exactly one. The records are read only when the
// count says 1, and the size is checked again because the list is read separately from the count.
std::string TZVPasswordHandler::GetDefaultUserName()
{
    if (UserCount() == 1) {
        const std::vector<UserRecordSummary> users = StoredUsers();
        if (users.size() == 1)
            return users.front().name;
    }
    return LoggedInUserFullName();
}

LoginDialogRunner SetLoginDialogRunner(LoginDialogRunner runner)
{
    // The earlier runner is handed back so that the caller can reinstall it later.
    LoginDialogRunner previous = gLoginDialogRunner;
    gLoginDialogRunner = runner != nullptr ? runner : &RunLoginDialogByDefault;
    return previous;
}

namespace {

// Checks name and password through an identification; both are wiped.
bool CheckSilently(std::string& name, std::string& password)
{
    auto* identification = new TZVUserIdentification();
    identification->InitUserIdentification(name, password);
    // The identification has been given both values by now. The name stays as it is, because
    // LoginUser still uses it after the default user has been accepted.
    WipeStr255(password);
    bool ok = false;
    try {
        bool verified = false;
        ok = identification->Validate(verified);
    } catch (...) {
        identification->Free();
        throw;
    }
    identification->Free();
    return ok;
}

} // namespace

// Tries up to three ways. With a name given, only that name and password count, and a refusal ends
// the login. Without one, the default user is tried while there are fewer than two users, and then
// the dialog is shown. It does not answer false: a login that fails leaves through Failure, and on
// success name holds the user's name.
bool LoginUser(std::string& name, std::string& password, const std::string& service)
{
    if (!name.empty()) {
        const bool ok = CheckSilently(name, password);
        WipeLoginCredentials();
        if (!ok)
            Failure(kLoginRefused, kSilentLoginMessage);
        return true;
    }
    WipeStr255(password);
    // From the second user on, the default password is not tried and the dialog has to settle who
    // is logging in.
    if (UserCount() < 2) {
        std::string defaultName = DefaultUserName();
        std::string defaultPassword;
        // Asks only for a password that already exists; one made up now could not match the digest
        // of a stored user.
        if (DefaultUserPassword(defaultPassword, false) == 0 && CheckSilently(defaultName, defaultPassword)) {
            name = defaultName;
            return true;
        }
        WipeStr255(defaultPassword);
    }
    auto* handler = new TZVPasswordHandler();
    handler->InitPasswordHandler(true, service, nullptr);
    bool ok = false;
    try {
        // A runner's true is not enough; a user must really be logged in afterwards, since the
        // name is taken from that user.
        ok = gLoginDialogRunner(handler) && LoggedInUser() != nullptr;
        if (ok)
            name = LoggedInUser()->GetName();
    } catch (...) {
        handler->Free();
        // Whatever went wrong in the dialog is replaced by one failure with error 0, so the caller
        // does not see the original error.
        Failure(0, kSilentLoginMessage);
    }
    handler->Free();
    if (!ok)
        Failure(0, kSilentLoginMessage);
    return true;
}

// ---------------------------------------------------------------- deleting

void CheckUserDeletion(const std::vector<TUser*>& selection)
{
    // Returns quietly if the selection may be deleted; otherwise shows an alert and leaves through
    // Failure. The logged-in user must not be among the selected ones.
    const int32_t self = LoggedInUserID();
    for (TUser* user : selection) {
        if (user->GetID() == self) {
            StdAlert(kCannotDeleteSelfAlert, nullptr);
            Failure(0, kSilentLoginMessage);
        }
    }
    // One administrator outside the selection is enough. With administrators 1 and 4, selecting 4
    // returns at record 1, while selecting both runs through to the alert, as does a database in
    // which no administrator is stored.
    for (const UserRecordSummary& stored : StoredUsers()) {
        if (stored.kind != kUserKindAdministrator)
            continue;
        const bool selected = std::any_of(selection.begin(), selection.end(),
                                          [&](TUser* user) { return user->GetID() == stored.id; });
        if (!selected)
            return;
    }
    StdAlert(kLastAdministratorAlert, nullptr);
    Failure(0, kSilentLoginMessage);
}

// Removes what other files keep under the user's id; the user's own record is not touched here.
void DeleteUserDependents(int32_t userID)
{
    DeleteAllListSettingsOfUser(userID);
    DeleteUserLinkRecords15(userID);
    DeleteUserLinkRecords12(userID);
    DeleteUserLinkRecords9(userID);
    // The user's bank accesses: key 2 of file 42 begins with the user id.
    if (gCurrentDatabase != nullptr && !gCurrentDatabase->IsReadOnly())
        DeleteZugangRecordsOfUser(userID);
}

// ---------------------------------------------------------------- changing the password

MA_DEFINE_CLASS(TChangePasswordDialogView, TDialogView)

namespace {

constexpr uint32_t kCurrentPasswordField = ui::FourCC("eCPW");
constexpr uint32_t kNewPasswordField = ui::FourCC("e1PW");
constexpr uint32_t kRepeatedPasswordField = ui::FourCC("e2PW");
constexpr uint32_t kKeychainBox = ui::FourCC("KEYC");
constexpr uint32_t kMayChangeText = ui::FourCC("sYSC");
constexpr uint32_t kMayChangeCluster = ui::FourCC("clus");
constexpr uint32_t kMayNotChangeText = ui::FourCC("sNOC");
constexpr uint32_t kDialogItem = ui::FourCC("DLOG");
constexpr uint32_t kOKButton = ui::FourCC("OK  ");
constexpr uint32_t kCancelButton = ui::FourCC("CNCL");


void WipeField(TView* container, uint32_t identifier)
{
    if (auto* field = dynamic_cast<TStaticText*>(container->FindSubView(identifier)))
        field->SetText("", false);
}

void ShowSubView(TView* container, uint32_t identifier, bool shown)
{
    if (TView* view = container->FindSubView(identifier))
        view->Show(shown, false);
}

} // namespace

// Lets the dialog close with a confirming button only when the current password is right and the
// new one is neither empty nor different from its repetition. The checks run in that order, and
// the first that fails chooses the alert.
bool TChangePasswordDialogView::CanDismiss(uint32_t identifier)
{
    if (!TDialogView::CanDismiss(identifier))
        return false;
    // Closing the window (no item) gives up like the cancel button: only a
    // button that confirms asks for the passwords.
    if (identifier == kCancelButton || identifier == kNoIdentifier)
        return true;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    const ui::WindowRef over = window != nullptr ? window->fWindow : nullptr;
    std::string current = FieldText(this, kCurrentPasswordField);
    std::string first = FieldText(this, kNewPasswordField);
    std::string second = FieldText(this, kRepeatedPasswordField);
    int16_t alert = 0;
    // CheckPassword empties the text; a dialog without a user is treated like a wrong password.
    if (fUser == nullptr || !fUser->CheckPassword(current))
        alert = kWrongPasswordAlert;
    else if (first.empty())
        alert = kEmptyPasswordAlert;
    else if (first != second)
        alert = kPasswordsDifferAlert;
    // The texts are wiped before the alert comes up, so they are not kept while it waits for an
    // answer.
    WipeStr255(current);
    WipeStr255(first);
    WipeStr255(second);
    if (alert != 0) {
        StdAlert(alert, over);
        return false;
    }
    return true;
}

// The caller owns the window and has to free it; if setting it up fails, it is freed here. The
// dialog keeps the user without a reference of its own, so the user must outlive the window.
TWindow* NewChangePasswordWindow(TUser* user)
{
    TWindow* window = NewWindowFromViewResource(kChangePasswordView, nullptr);
    FailNil(window);
    try {
        auto* dialog = dynamic_cast<TChangePasswordDialogView*>(window->FindSubView(kDialogItem));
        FailNil(dialog);
        dialog->fUser = user;
        ShowSubView(window, kMayChangeText, user->fMayChangePassword);
        ShowSubView(window, kMayChangeCluster, user->fMayChangePassword);
        ShowSubView(window, kMayNotChangeText, !user->fMayChangePassword);
        // The keychain box can be used only if the user's own option allows the keychain.
        if (auto* keychain = dynamic_cast<TControl*>(window->FindSubView(kKeychainBox)))
            keychain->SetDimmed(!user->fKeychain, false);
    } catch (...) {
        window->Free();
        throw;
    }
    return window;
}

// Poses the dialog, sets the new password, saves the user and then updates the password store.
// Giving up in the dialog changes nothing.
void TUser::ChangePassword()
{
    TWindow* window = NewChangePasswordWindow(this);
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kDialogItem));
        FailNil(dialog);
        // CanDismiss has already checked the current password and compared the new one with its
        // repetition, so the field is taken as it stands.
        if (dialog->PoseModally() == kOKButton) {
            std::string password = FieldText(window, kNewPasswordField);
            std::string forKeychain = password;
            const int32_t status = SetPassword(password);
            if (status != 0) {
                WipeStr255(forKeychain);
                FailOSErr(status);
            }
            // The record is saved before the password store is touched; if saving fails, the store
            // still has the password that fits the saved record.
            Save(nullptr, 0);
            auto* keychain = dynamic_cast<TCheckBox*>(window->FindSubView(kKeychainBox));
            const TZentavoDatabase* database = CurrentZentavoDatabase();
            if (database != nullptr) {
                const std::string service = CurrentZentavoDatabase()->GetPasswordService();
                // A ticked box changes the entry or adds it; an unticked or missing box deletes
                // it. The store's results are ignored, so a failure there does not undo the new
                // password.
                if (keychain != nullptr && keychain->IsChecked()) {
                    if (KeychainHasPassword(service, fName))
                        (void)KeychainChangePassword(service, fName, forKeychain);
                    else
                        (void)KeychainAddPassword(service, fName, forKeychain);
                } else {
                    (void)KeychainDeletePassword(service, fName);
                }
            }
            WipeStr255(forKeychain);
        }
    } catch (...) {
        // The password fields are emptied before the window is freed, after a failure just as
        // after a normal end.
        WipeField(window, kCurrentPasswordField);
        WipeField(window, kNewPasswordField);
        WipeField(window, kRepeatedPasswordField);
        window->Free();
        throw;
    }
    WipeField(window, kCurrentPasswordField);
    WipeField(window, kNewPasswordField);
    WipeField(window, kRepeatedPasswordField);
    window->Free();
}

void InitUUser()
{
    RegisterClassName(TChangePasswordDialogView::ClassRef());
    RegisterClassName(TUserDialogView::ClassRef());
    RegisterClassName(TUserModalDialogView::ClassRef());
    InitUUserKartei();
    // Starts with nobody logged in; a user left over from an earlier start is released by this
    // call.
    SetLoggedInUser(nullptr);
    WipeLoginCredentials();
}
