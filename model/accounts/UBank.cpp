/*
 * Keeps banks as database entities keyed by their bank code, moves them between fixed-width
 * records, edit views and imported columns, and offers sorted lists, lookups and input fields over
 * them. A record image is zeroed and filled at fixed offsets, and the key ranges of the sub-range
 * list are built on the same layout. Input fields normalize what was typed, then ask GetBankByID
 * or FindBankByBIC and hand the bank to a BankChanged hook through TellBank. A bank got from a
 * lookup has to be released once by its receiver, which TellBank does also when the hook throws.
 */
#include "UBank.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include "UContextMenu.h"
#include "UFailure.h"
#include "UKontonummer.h"
#include "UMacApp.h"
#include "UNorvakBinding.h"
#include "UObject.h"
#include "USystemGlue.h"
#include "UStaticText.h"
#include "UView.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

// The bank fields' own results become item (result - 2099) of their list
// with the field result 1; the framework's results keep their own list.
int32_t ReportBankFieldResult(int32_t result, std::string* message)
{
    // Zero means valid input and leaves the message alone. Below, kBLZInvalid itself becomes item
    // 1 of the bank list, the next result item 2, and so on.
    if (result == 0)
        return 0;
    if (result >= kBLZInvalid) {
        if (message != nullptr)
            *message = res::GetIndString(kBankFieldMessages, static_cast<int16_t>(result - (kBLZInvalid - 1)));
        return 1;
    }
    // A text already in the message is kept here, and negative results are passed on without one.
    if (message != nullptr && result > 0 && message->empty())
        *message = res::GetIndString(kValidationMessages, static_cast<int16_t>(result));
    return result;
}

std::string WithoutBlanks(const std::string& text)
{
    // "100 200 30" becomes "10020030". Only the blank is dropped; tabs and other separators stay.
    std::string compact;
    for (char c : text) {
        if (c != ' ')
            compact += c;
    }
    return compact;
}

// BICs compared without regard to case.
bool EqualBICs(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

std::string UpperCasedBIC(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string_view CutText(std::string_view text, size_t room)
{
    // The result points into the given text and copies nothing. Passing a temporary, as
    // ReadFromView does, works because the string it is assigned to copies the characters before
    // the temporary ends.
    return text.substr(0, std::min(text.size(), room));
}

void PutBankText(uint8_t* image, size_t offset, size_t room, std::string_view text)
{
    // No terminator is written and the unused rest of the field is not cleared, so the image must
    // have been zeroed before, as WriteRecord does.
    const std::string_view cut = CutText(text, room);
    std::memcpy(image + offset, cut.data(), cut.size());
}

std::string GetBankText(const uint8_t* image, size_t offset, size_t room)
{
    // A text that fills the whole field has no zero byte within the room, so the search for its
    // end must stop at the room's limit.
    const auto* begin = reinterpret_cast<const char*>(image + offset);
    return std::string(begin, strnlen(begin, room));
}

// The text of an edit-view item found by its identifier; empty without one.
std::string ItemText(TView* editView, const char (&identifier)[5])
{
    auto* item = editView ? dynamic_cast<TStaticText*>(editView->FindSubView(ui::FourCC(identifier))) : nullptr;
    std::string text;
    if (item != nullptr)
        item->GetText(text);
    return text;
}

void SetItemText(TView* editView, const char (&identifier)[5], const std::string& text)
{
    if (auto* item = editView ? dynamic_cast<TStaticText*>(editView->FindSubView(ui::FourCC(identifier))) : nullptr)
        item->SetText(text, true);
}

template <class Field>
Field* FieldOf(TView* editView, const char (&identifier)[5])
{
    return editView ? dynamic_cast<Field*>(editView->FindSubView(ui::FourCC(identifier))) : nullptr;
}

void AppendMessageLine(mm::Handle& messages, int16_t list, int16_t item)
{
    std::string line = res::GetIndString(list, item);
    if (!messages) {
        messages = mm::NewHandle(0);
        FailNilHandle(messages);
    } else if (mm::GetHandleSize(messages) > 0) {
        line.insert(line.begin(), '\r');
    }
    // Resizing may move the block, so the place to write is kept as an offset and the handle is
    // dereferenced only afterwards. With 10 bytes present and a line of 5, the size becomes 16:
    // the separator at offset 10, the text from 11.
    const int32_t old = mm::GetHandleSize(messages);
    mm::SetHandleSize(messages, old + static_cast<int32_t>(line.size()));
    FailMemError();
    std::memcpy(*messages + old, line.data(), line.size());
}

// A BIC whose country is not Germany; the directory holds German banks.
bool IsForeignBIC(std::string_view bic)
{
    // An empty BIC is not foreign, so a bank without one passes this test in both CheckViewInput
    // and Validate.
    return !bic.empty() && BICToLaendercode(bic) != "DE";
}

int16_t CompareOrder(int a, int b)
{
    // Comparing instead of subtracting keeps the sign right for values far apart, whose difference
    // could overflow an int.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int16_t CompareCollated(std::string_view a, std::string_view b)
{
    const int order = CompareStr255(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

TBank* NewBankObject(BLZ code, TEntityList* ownerList)
{
    auto* bank = new (std::nothrow) TBank();
    FailNil(bank);
    bank->IBank(code, ownerList);
    return bank;
}

} // namespace

// ---------------------------------------------------------------- TBank

MA_DEFINE_CLASS(TBank, TEntity)

void TBank::IBank(BLZ code, TEntityList* ownerList)
{
    fName.clear();
    fSitz.clear();
    fBIC.clear();
    fPruefverfahren = kNoPruefverfahren;
    IEntity(kBankType, code, ownerList, kStoredEntityTag, false, true);
}

void TBank::SetPruefverfahren(std::string_view method)
{
    fPruefverfahren = CutText(method, kBankPruefverfahrenLength);
}

bool TBank::CheckKontonummer(std::string_view account)
{
    return ValidateKontonummer(account, fPruefverfahren, GetBankleitzahl()) != 0;
}

void* TBank::NewRecordBuffer()
{
    return NewRecordImage(kBankRecordLength);
}

void TBank::CopyFrom(TEntity* other)
{
    TEntity::CopyFrom(other);
    if (auto* bank = dynamic_cast<TBank*>(other)) {
        fName = bank->fName;
        fSitz = bank->fSitz;
        fPruefverfahren = bank->fPruefverfahren;
        fBIC = bank->fBIC;
    }
}

void TBank::WriteRecord(void* image)
{
    auto* bytes = static_cast<uint8_t*>(image);
    // Clearing first gives shorter texts their zero end, which GetBankText looks for, and keeps
    // leftover bytes out of the record.
    std::memset(bytes, 0, kBankRecordLength);
    const int32_t code = GetID();
    // The code is copied as raw bytes, in the machine's byte order and without needing an aligned
    // offset; ReadRecord, SetBLZRange and FindBankByBIC rely on the same form.
    std::memcpy(bytes + kBankRecordIDOffset, &code, sizeof code);
    PutBankText(bytes, kBankRecordNameOffset, kBankNameLength, fName);
    PutBankText(bytes, kBankRecordSitzOffset, kBankSitzLength, fSitz);
    PutBankText(bytes, kBankRecordPruefverfahrenOffset, kBankPruefverfahrenLength, fPruefverfahren);
    PutBankText(bytes, kBankRecordBICOffset, kBICLength, fBIC);
}

void TBank::ReadRecord(const void* image)
{
    const auto* bytes = static_cast<const uint8_t*>(image);
    fName = GetBankText(bytes, kBankRecordNameOffset, kBankNameLength);
    fSitz = GetBankText(bytes, kBankRecordSitzOffset, kBankSitzLength);
    fPruefverfahren = GetBankText(bytes, kBankRecordPruefverfahrenOffset, kBankPruefverfahrenLength);
    fBIC = GetBankText(bytes, kBankRecordBICOffset, kBICLength);
    int32_t code = 0;
    std::memcpy(&code, bytes + kBankRecordIDOffset, sizeof code);
    SetID(code);
}

void TBank::GetColumnText(int16_t field, int16_t, std::string& text)
{
    // The field numbers match those of ImportFieldText, so a change to the columns has to be made
    // in both.
    switch (field) {
    case 1:
        text = BLZToDisplayStr(GetBankleitzahl());
        break;
    case 2:
        text = fName;
        break;
    case 3:
        text = fSitz;
        break;
    case 4:
        text = fPruefverfahren;
        break;
    case 5:
        text = fBIC;
        break;
    default:
        text.clear();
    }
}

void TBank::GetColumnTitle(int16_t field, std::string& text)
{
    text = res::GetIndString(kBankStrList, field);
}

void TBank::GetDisplayName(std::string& text)
{
    text = IsNew() ? NumberedResourceString(kBankNewNameString, GetBankleitzahl()) : fName;
}

void TBank::WriteToView()
{
    if (auto* code = FieldOf<TBLZNumberText>(fEditView, "BLZ ")) {
        code->SetValue(GetBankleitzahl(), true);
        // TBankBLZText accepts fEditedCode without a lookup. An existing bank may therefore keep
        // its own code, while a new one gets kNoBLZ so that its code is checked against the
        // directory.
        if (auto* own = dynamic_cast<TBankBLZText*>(code))
            own->fEditedCode = IsNew() ? kNoBLZ : GetBankleitzahl();
    }
    SetItemText(fEditView, "NAME", fName);
    SetItemText(fEditView, "SITZ", fSitz);
    SetItemText(fEditView, "NVK ", fPruefverfahren);
    if (auto* bic = FieldOf<TBankcodeText>(fEditView, "BIC ")) {
        bic->AcceptBICOnly();
        bic->SetText(fBIC, true);
    }
}

void TBank::ReadFromView()
{
    // Without a code field the ID stays as it is, but a missing text item reads as empty and
    // clears its field.
    if (auto* code = FieldOf<TBLZNumberText>(fEditView, "BLZ "))
        SetID(code->GetValue());
    fName = CutText(ItemText(fEditView, "NAME"), kBankNameLength);
    fSitz = CutText(ItemText(fEditView, "SITZ"), kBankSitzLength);
    fPruefverfahren = CutText(ItemText(fEditView, "NVK "), kBankPruefverfahrenLength);
    fBIC = CutText(ItemText(fEditView, "BIC "), kBICLength);
}

bool TBank::IsModified()
{
    if (TEntity::IsModified())
        return true;
    if (!fEditView)
        return false;
    auto* code = FieldOf<TBLZNumberText>(fEditView, "BLZ ");
    return ItemText(fEditView, "NAME") != fName || ItemText(fEditView, "SITZ") != fSitz ||
           ItemText(fEditView, "NVK ") != fPruefverfahren || (code && code->GetValue() != GetBankleitzahl()) ||
           ItemText(fEditView, "BIC ") != fBIC;
}

bool TBank::ImportFieldText(int16_t field, std::string_view text, void*)
{
    text = CutText(text, 255);
    switch (field) {
    case 1: {
        BLZ code = kNoBLZ;
        if (!ParseBLZ(text, code, true) || code == kNoBLZ)
            return false;
        SetID(code);
        return true;
    }
    case 2:
        fName = CutText(text, kBankNameLength);
        return true;
    case 3:
        fSitz = CutText(text, kBankSitzLength);
        return true;
    case 4:
        if (text.empty()) {
            fPruefverfahren = kNoPruefverfahren;
            return true;
        }
        // A single character must be a digit, while any two characters pass: "7" and "A1" are
        // taken, "A" and "123" are refused.
        if (text.size() == 2 || (text.size() == 1 && text[0] >= '0' && text[0] <= '9')) {
            SetPruefverfahren(text);
            return true;
        }
        return false;
    case 5:
        // An empty text is allowed and clears the BIC. The country is not looked at here; Validate
        // refuses a foreign one.
        if (!text.empty() && !IsValidBICFormat(text))
            return false;
        fBIC = CutText(UpperCasedBIC(std::string(text)), kBICLength);
        return true;
    default:
        return false;
    }
}

void TBank::CheckViewInput(int32_t& message, bool& error)
{
    // Later checks overwrite the message of earlier ones, so one matter is reported at a time, the
    // last one found; error is set only by the two checks at the end.
    message = 0;
    error = false;
    if (!fEditView)
        return;
    auto* codeField = FieldOf<TBLZNumberText>(fEditView, "BLZ ");
    const BLZ code = codeField ? codeField->GetValue() : kNoBLZ;
    const bool nameChanged = ItemText(fEditView, "NAME") != fName;
    const bool sitzChanged = ItemText(fEditView, "SITZ") != fSitz;
    // These are messages without the error flag. With the same code, a changed name gives item 2
    // and, failing that, a changed Sitz item 3; a new code with both texts untouched gives item 1.
    // A new code with a new name or Sitz gives none.
    if (code == GetBankleitzahl()) {
        if (nameChanged)
            message = MakeMessageNumber(2, kBankCheckMessages);
        else if (sitzChanged)
            message = MakeMessageNumber(3, kBankCheckMessages);
    } else if (!nameChanged && !sitzChanged) {
        message = MakeMessageNumber(1, kBankCheckMessages);
    }
    if (code == kNoBLZ) {
        message = MakeMessageNumber(4, kBankCheckMessages);
        error = true;
    }
    if (IsForeignBIC(CutText(ItemText(fEditView, "BIC "), kBICLength))) {
        message = MakeMessageNumber(5, kBankCheckMessages);
        error = true;
    }
}

void TBank::Validate(mm::Handle& messages, bool& ok)
{
    ok = true;
    // Unlike CheckViewInput, this looks at the fields instead of the view, and appends both lines
    // when both rules are broken.
    if (GetBankleitzahl() == kNoBLZ) {
        AppendMessageLine(messages, kBankCheckMessages, 4);
        ok = false;
    }
    if (IsForeignBIC(fBIC)) {
        AppendMessageLine(messages, kBankCheckMessages, 5);
        ok = false;
    }
}

// ---------------------------------------------------------------- the lists

MA_DEFINE_CLASS(TBankKartei, TEntityList)
MA_DEFINE_CLASS(TBankByBLZKartei, TBankKartei)
MA_DEFINE_CLASS(TBankByNameKartei, TBankKartei)
MA_DEFINE_CLASS(TBankBySitzKartei, TBankKartei)
MA_DEFINE_CLASS(TBankByBICKartei, TBankKartei)
MA_DEFINE_CLASS(TBankSubRangeList, TSubRangeEntityList)

namespace {

TBank* AsBank(TMAObject* object)
{
    return static_cast<TBank*>(object);
}

int16_t CompareBanks(int16_t sortType, TMAObject* a, TMAObject* b)
{
    switch (sortType) {
    case kBankSortByBLZ:
        return CompareOrder(AsBank(a)->GetID(), AsBank(b)->GetID());
    case kBankSortBySitz:
        return CompareCollated(AsBank(a)->fSitz, AsBank(b)->fSitz);
    case kBankSortByBIC:
        return CompareCollated(AsBank(a)->fBIC, AsBank(b)->fBIC);
    case kBankSortByName: {
        // Banks of the same name are ordered by their Sitz; the other text orders treat equal
        // texts as equal.
        const int16_t order = CompareCollated(AsBank(a)->fName, AsBank(b)->fName);
        return order != 0 ? order : CompareCollated(AsBank(a)->fSitz, AsBank(b)->fSitz);
    }
    default:
        // An unknown sort type makes all banks equal, whereas KeyOfSort falls back to the name
        // key.
        return 0;
    }
}

const TKeySpec& KeyOfSort(int16_t sortType)
{
    switch (sortType) {
    case kBankSortByBLZ:
        return kBankByBLZKey;
    case kBankSortBySitz:
        return kBankBySitzKey;
    case kBankSortByBIC:
        return kBankByBICKey;
    default:
        return kBankByNameKey;
    }
}

} // namespace

void TBankKartei::IBankKartei(TEntityTextGridView* listView, bool keepsEntities, const TKeySpec& key)
{
    InitEntityList(kBankType, listView, true, true, keepsEntities, kBankFile, kBankFile, key);
}

TEntity* TBankKartei::NewEntity()
{
    return NewBankObject(kNoBLZ, this);
}

int16_t TBankKartei::Compare(TMAObject* a, TMAObject* b)
{
    return CompareBanks(GetSortType(), a, b);
}

void TBankByBLZKartei::IBankByBLZKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    IBankKartei(listView, keepsEntities, kBankByBLZKey);
}

void TBankByNameKartei::IBankByNameKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    IBankKartei(listView, keepsEntities, kBankByNameKey);
}

void TBankBySitzKartei::IBankBySitzKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    IBankKartei(listView, keepsEntities, kBankBySitzKey);
}

void TBankByBICKartei::IBankByBICKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    IBankKartei(listView, keepsEntities, kBankByBICKey);
}

void TBankSubRangeList::IBankSubRangeList(TEntityTextGridView* listView, int16_t sortType)
{
    fSortType = sortType;
    InitSubRangeEntityList(kBankType, listView, true, true, false, kBankFile, kBankFile, KeyOfSort(sortType));
    // The list starts with its full range: the whole span of codes, or an empty prefix, which
    // leaves only zero bytes in the low key and only 0xFF in the high key.
    if (fSortType == kBankSortByBLZ)
        SetBLZRange(kNoBLZ, kHighestBLZ);
    else
        SetTextPrefix("");
}

void TBankSubRangeList::NewKeyRecord()
{
    fKeyRecord = NewRecordImage(kBankRecordLength);
    FailNil(fKeyRecord);
}

void TBankSubRangeList::NewHighKeyRecord()
{
    fHighKeyRecord = NewRecordImage(kBankRecordLength);
    FailNil(fHighKeyRecord);
}

void TBankSubRangeList::SetBLZRange(BLZ low, BLZ high)
{
    // Only the bytes of the ID are filled, in the place where WriteRecord puts it; the rest of
    // both images stays zero.
    uint8_t lowImage[kBankRecordLength] = {};
    uint8_t highImage[kBankRecordLength] = {};
    std::memcpy(lowImage + kBankRecordIDOffset, &low, sizeof low);
    std::memcpy(highImage + kBankRecordIDOffset, &high, sizeof high);
    SetKeyRecord(lowImage);
    SetHighKeyRecord(highImage);
}

void TBankSubRangeList::SetTextPrefix(std::string_view text)
{
    // The name range goes on into the Sitz, so its width covers both texts with one more byte
    // after each. It also serves an unknown sort type, in step with KeyOfSort.
    size_t offset = kBankRecordNameOffset;
    size_t width = kBankNameLength + 1 + kBankSitzLength + 1;
    if (fSortType == kBankSortBySitz) {
        offset = kBankRecordSitzOffset;
        width = kBankSitzLength + 1;
    } else if (fSortType == kBankSortByBIC) {
        offset = kBankRecordBICOffset;
        width = kBICLength + 1;
    }
    // The high key is the text padded with the highest byte to the key's
    // width, so that every record that begins with the text lies below it.
    uint8_t lowImage[kBankRecordLength] = {};
    uint8_t highImage[kBankRecordLength] = {};
    const std::string_view cut = CutText(text, width);
    std::memcpy(lowImage + offset, cut.data(), cut.size());
    // For the prefix "Spar" the low key is "Spar" followed by zeros and the high key "Spar"
    // followed by 0xFF up to the width. The fill has to come before the copy, or it would wipe out
    // the text.
    std::memset(highImage + offset, 0xFF, width);
    std::memcpy(highImage + offset, cut.data(), cut.size());
    SetKeyRecord(lowImage);
    SetHighKeyRecord(highImage);
}

TEntity* TBankSubRangeList::NewEntity()
{
    return NewBankObject(kNoBLZ, this);
}

int16_t TBankSubRangeList::Compare(TMAObject* a, TMAObject* b)
{
    return CompareBanks(fSortType, a, b);
}

// ---------------------------------------------------------------- lookups

TBank* GetBankByID(BLZ code)
{
    if (code == kNoBLZ)
        return nullptr;
    // A bank already in use is taken from memory, which avoids a second object for the same
    // record.
    if (gUsedEntities) {
        if (TEntity* known = gUsedEntities->Lookup(kBankType, code, kStoredEntityTag))
            return static_cast<TBank*>(known);
    }
    TBank* bank = NewBankObject(code, nullptr);
    try {
        bank->Read(gRecordLockMode);
    } catch (...) {
        // The failure is read before Release is called, and the unread bank is released in either
        // case. Errors 0 and 101 are answered as no such bank; any other failure goes on to the
        // caller.
        const TMAException failure = CaughtFailure(std::current_exception());
        bank->Release();
        if (failure.error == 0 || failure.error == 101)
            return nullptr;
        throw;
    }
    return bank;
}

namespace {

bool FirstRecordFound(const void*, void*)
{
    return true;
}

} // namespace

TBank* FindBankByBIC(std::string_view bic)
{
    // No case is folded here, so the caller should pass capitals, as TEFKontoBankcodeText does
    // with UpperCasedBIC.
    bic = CutText(bic, kBICLength);
    if (bic.empty() || !gCurrentDatabase)
        return nullptr;
    uint8_t record[kBankRecordLength] = {};
    std::memcpy(record + kBankRecordBICOffset, bic.data(), bic.size());
    int32_t position = -1;
    const TKeySpec whole{kBankByBICKey.indexOffset, kBankByBICKey.prefixLength, kBankRecordLength, true};
    if (!gCurrentDatabase->SearchByKey(record, kBankFile, whole, 0, position, FirstRecordFound, nullptr))
        return nullptr;
    // The code is read from the same buffer that held the search key, relying on the search to
    // leave the found record there. The bank itself then comes from GetBankByID, which may find it
    // already in use.
    int32_t code = 0;
    std::memcpy(&code, record + kBankRecordIDOffset, sizeof code);
    return GetBankByID(code);
}

int16_t LocateBankDirectoryFileIn(const std::string& dataFolder, files::FSSpec& spec)
{
    // The error_code forms let these filesystem calls report instead of throw; a missing folder, a
    // missing file and a dangling link all give -43.
    std::error_code error;
    if (dataFolder.empty() || !std::filesystem::is_directory(dataFolder, error))
        return -43;
    const std::filesystem::path file = std::filesystem::path(dataFolder) / kBankDirectoryFileName;
    // An alias (a symbolic link) stands for the file it names.
    const std::filesystem::path resolved = std::filesystem::canonical(file, error);
    if (error || !std::filesystem::is_regular_file(resolved, error))
        return -43;
    return static_cast<int16_t>(files::MakeFSSpec(resolved.string(), spec));
}

int16_t LocateBankDirectoryFile(files::FSSpec& spec)
{
    std::error_code error;
    // The link names the running program's own file, so the data folder is looked for beside it
    // and not in the current directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return -43;
    return LocateBankDirectoryFileIn((program.parent_path() / kDataFolderName).string(), spec);
}

// ---------------------------------------------------------------- TBLZNumberText

MA_DEFINE_CLASS(TBLZNumberText, TNumberText)

void TBLZNumberText::InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                    int32_t maximum)
{
    TNumberText::InitNumberText(superview, location, size, value, minimum, maximum);
    // Setting the value again gives the text the bank code's form, whatever the base made of it.
    SetValue(value, false);
}

void TBLZNumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position)
{
    TNumberText::InitFromResource(document, superview, record, length, position);
    std::string text;
    TEditText::GetText(text);
    BLZ code = kNoBLZ;
    ParseBLZ(text, code, false);
    SetValue(code, false);
}

int32_t TBLZNumberText::GetValue()
{
    std::string text;
    GetText(text);
    BLZ code = kNoBLZ;
    return ParseBLZ(text, code, false) ? code : kNoBLZ;
}

void TBLZNumberText::SetValue(int32_t value, bool redraw)
{
    // A bank code is shown as it is; the number field's limits do not apply.
    SetText(BLZToDisplayStr(value), redraw);
}

int32_t TBLZNumberText::ValidateText(const std::string& text, std::string* message)
{
    if (text.empty())
        return 0;
    BLZ code = kNoBLZ;
    if (!ParseBLZ(text, code, true))
        return ReportBankFieldResult(kBLZInvalid, message);
    const std::string shown = BLZToDisplayStr(code);
    // The text is put into display form before the code is checked, so a refused code is also
    // shown that way. Comparing first avoids a needless redraw.
    if (shown != text)
        SetText(shown, true);
    return ReportBankFieldResult(CheckBankCode(code), message);
}

int32_t TBLZNumberText::CheckBankCode(BLZ)
{
    return 0;
}

// ---------------------------------------------------------------- TBankcodeText

MA_DEFINE_CLASS(TBankcodeText, TEditText)

void TBankcodeText::AcceptBLZOnly()
{
    fAcceptsBLZ = true;
    fAcceptsBIC = false;
}

void TBankcodeText::AcceptBICOnly()
{
    fAcceptsBLZ = false;
    fAcceptsBIC = true;
}

void TBankcodeText::AcceptBLZAndBIC()
{
    fAcceptsBLZ = true;
    fAcceptsBIC = true;
}

int32_t TBankcodeText::ValidateEmptyText()
{
    return 0;
}

int32_t TBankcodeText::ValidateText(const std::string& text, std::string* message)
{
    const int32_t tooLong = TEditText::ValidateText(text, message);
    if (tooLong != 0)
        return tooLong;
    if (text.empty())
        return ReportBankFieldResult(ValidateEmptyText(), message);
    int16_t digits = 0;
    // Bank codes are tried before BICs, and digits that make no bank code are refused at once,
    // without a try as a BIC.
    if (fAcceptsBLZ && IsBLZDigits(text, digits)) {
        BLZ code = kNoBLZ;
        if (!ParseBLZ(text, code, true))
            return ReportBankFieldResult(kBLZInvalid, message);
        // This class's SetText turns the plain digits into display form again; GetBankIdentifier
        // later takes any blanks out.
        SetText(BLZToStr(code), true);
        return 0;
    }
    if (fAcceptsBIC && IsValidBICFormat(text)) {
        const std::string upper = UpperCasedBIC(text);
        if (upper != text)
            SetText(upper, true);
        return 0;
    }
    // Which result is reported depends on what the field accepts, so that a BIC-only field does
    // not complain of a bank code.
    if (fAcceptsBLZ && fAcceptsBIC)
        return ReportBankFieldResult(kNeitherBLZNorBIC, message);
    return ReportBankFieldResult(fAcceptsBIC ? kBICInvalid : kBLZInvalid, message);
}

std::string TBankcodeText::GetBankIdentifier()
{
    std::string text;
    GetText(text);
    return IsBLZText(text) ? WithoutBlanks(text) : text;
}

void TBankcodeText::SetText(const std::string& text, bool redraw)
{
    BLZ code = kNoBLZ;
    // Anything that does not parse to a bank code is shown as given, so a BIC or an unfinished
    // entry is not altered.
    if (IsBLZText(text) && ParseBLZ(text, code, false) && code != kNoBLZ)
        TEditText::SetText(BLZToDisplayStr(code), redraw);
    else
        TEditText::SetText(text, redraw);
}

// ---------------------------------------------------------------- the editors' bank fields

namespace {

// Hands the bank of a code to a field's hook and gives the lookup's use
// back afterwards, also when the hook fails.
template <class Field>
void TellBank(Field& field, TBank* bank)
{
    // A null bank is passed on too, which tells the hook that no bank belongs to the field's
    // input. A bank is released right after the call, so a hook must not count on the pointer
    // staying valid.
    try {
        field.BankChanged(bank);
    } catch (...) {
        if (bank)
            bank->Release();
        throw;
    }
    if (bank)
        bank->Release();
}

// A dragged bank, when the field may change; any other drag as the
// field's base takes it.
template <class Base, class Field>
bool AcceptsBankDrag(Field& field, ui::DragRef drag)
{
    // The base's version is called by its class name; a plain call would land in the override that
    // led here and never end.
    if (DraggedBankCode(drag) == kNoBLZ)
        return field.Base::CanAcceptDrag(drag);
    return !field.IsReadOnly() && !field.fFieldEditor;
}

// Shows a dragged bank and tells the field's hook at once (no undoable
// command); a bank that left the directory since the drag began is no
// drop. Any other drag goes to the field's base.
template <class Base, class Field, class Show>
TCommand* DropBank(Field& field, ui::DragRef drag, Show show)
{
    const BLZ code = DraggedBankCode(drag);
    if (code == kNoBLZ)
        return field.Base::NewDropCommand(drag);
    TBank* bank = GetBankByID(code);
    if (!bank)
        return nullptr;
    // The bank is shown first because TellBank releases it. The null returned after that means
    // there is no command left to carry out, not that the drop failed.
    show(bank);
    TellBank(field, bank);
    return nullptr;
}

} // namespace

MA_DEFINE_CLASS(TBankBLZText, TBLZNumberText)

int32_t TBankBLZText::CheckBankCode(BLZ code)
{
    // Looking up this code would find the edited bank itself and report it as already used.
    if (code == fEditedCode)
        return 0;
    TBank* other = GetBankByID(code);
    if (!other)
        return 0;
    other->Release();
    return kBLZAlreadyUsed;
}

BLZ DraggedBankCode(ui::DragRef drag)
{
    if (!drag)
        return kNoBLZ;
    static const std::string entityFlavor = FlavorToMimeType(0x454E5449); // 'ENTI'
    const std::string* item = nullptr;
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != entityFlavor)
            continue;
        if (item)
            return kNoBLZ; // more than one entity
        item = &bytes;
    }
    // The item is four bytes of type followed by four of code; any other length is refused before
    // the copies, which could otherwise read past its end.
    if (!item || item->size() != 8)
        return kNoBLZ;
    uint32_t typeCode = 0;
    int32_t code = 0;
    std::memcpy(&typeCode, item->data(), 4);
    std::memcpy(&code, item->data() + 4, 4);
    return typeCode == kBankType ? code : kNoBLZ;
}

MA_DEFINE_CLASS(TEFKontoBLZNumberText, TBLZNumberText)

int32_t TEFKontoBLZNumberText::CheckBankCode(BLZ code)
{
    TBank* bank = GetBankByID(code);
    // kNoBLZ also brings back no bank, but it is accepted and told to the hook as null. An unknown
    // code is refused before the hook runs.
    if (code != kNoBLZ && !bank)
        return kBLZNotInDirectory;
    TellBank(*this, bank);
    return 0;
}

bool TEFKontoBLZNumberText::CanAcceptDrag(ui::DragRef drag)
{
    return AcceptsBankDrag<TBLZNumberText>(*this, drag);
}

TCommand* TEFKontoBLZNumberText::NewDropCommand(ui::DragRef drag)
{
    return DropBank<TBLZNumberText>(*this, drag, [this](TBank* bank) { SetValue(bank->GetBankleitzahl(), true); });
}

void TEFKontoBLZNumberText::BankChanged(TBank*) {}

MA_DEFINE_CLASS(TEFKontoBankcodeText, TBankcodeText)

TBank* TEFKontoBankcodeText::BankOfWindowIBAN()
{
    if (fIBANField == 0x20202020)
        return nullptr;
    TView* window = GetWindow();
    auto* field = window ? dynamic_cast<TStaticText*>(window->FindSubView(fIBANField)) : nullptr;
    if (!field)
        return nullptr;
    std::string iban;
    field->GetText(iban);
    std::string normalized, account, bankCode;
    NormalizeIBAN(iban, true, normalized);
    // Only a German IBAN is split into a bank code that can be looked up here. The caller has to
    // release the bank returned.
    if (!SplitGermanIBAN(normalized, 1, account, bankCode))
        return nullptr;
    BLZ code = kNoBLZ;
    return ParseBLZ(bankCode, code, true) ? GetBankByID(code) : nullptr;
}

int32_t TEFKontoBankcodeText::ValidateText(const std::string& text, std::string* message)
{
    const int32_t result = TBankcodeText::ValidateText(text, message);
    if (result != 0) {
        // A refused text also tells the hook that there is no bank, so that nothing shown for an
        // earlier entry is taken to belong to it.
        TellBank(*this, nullptr);
        return result;
    }
    // The text being checked, not yet the field's.
    const std::string identifier = IsBLZText(text) ? WithoutBlanks(text) : text;
    if (identifier.empty()) {
        TellBank(*this, nullptr);
        return 0;
    }
    if (AcceptsBLZ() && IsBLZText(identifier)) {
        BLZ code = kNoBLZ;
        ParseBLZ(identifier, code, true);
        TBank* bank = GetBankByID(code);
        if (!bank)
            return ReportBankFieldResult(kBLZNotInDirectory, message);
        TellBank(*this, bank);
        return 0;
    }
    // A BIC: the bank of the window's IBAN when it carries this BIC, else
    // the first bank of the directory that does.
    TBank* bank = BankOfWindowIBAN();
    // Several banks can share one BIC, so the IBAN's bank is the more exact answer, but only while
    // its BIC agrees. Otherwise its use is given back and the pointer cleared, which starts the
    // directory search below.
    if (bank && !EqualBICs(bank->GetBIC(), identifier)) {
        bank->Release();
        bank = nullptr;
    }
    if (!bank)
        bank = FindBankByBIC(UpperCasedBIC(identifier));
    // A BIC the directory does not hold is still valid: the hook is told null and no error is
    // reported, unlike an unknown bank code above.
    TellBank(*this, bank);
    return 0;
}

bool TEFKontoBankcodeText::CanAcceptDrag(ui::DragRef drag)
{
    return AcceptsBankDrag<TBankcodeText>(*this, drag);
}

TCommand* TEFKontoBankcodeText::NewDropCommand(ui::DragRef drag)
{
    return DropBank<TBankcodeText>(*this, drag, [this](TBank* bank) {
        // A field that takes only BICs still gets the bank code when the bank has no BIC, rather
        // than being left empty.
        const bool asCode = AcceptsBLZ() || bank->GetBIC().empty();
        SetText(asCode ? BLZToStr(bank->GetBankleitzahl()) : bank->GetBIC(), true);
    });
}

void TEFKontoBankcodeText::BankChanged(TBank*) {}

// The list window and chooser views, in UBankViews.cpp; its header brings
// the chooser and application declarations this unit keeps out.
void InitUBankViews();

void InitUBank()
{
    RegisterClassName(TBLZNumberText::ClassRef());
    RegisterClassName(TBankcodeText::ClassRef());
    RegisterClassName(TBankBLZText::ClassRef());
    RegisterClassName(TEFKontoBLZNumberText::ClassRef());
    RegisterClassName(TEFKontoBankcodeText::ClassRef());
    InitUBankViews();
    // The bank list's own commands act in context menus like the generic
    // list commands.
    RegisterSameContextMenuCommand(2110, 1013);
    RegisterSameContextMenuCommand(2112, 1010);
    RegisterSameContextMenuCommand(2121, 1011);
    RegisterSameContextMenuCommand(2111, 1014);
    RegisterSameContextMenuCommand(2120, 1012);
}
