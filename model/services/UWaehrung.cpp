/*
 * Keeps the list of currencies with their rates to the euro, converts amounts between them and
 * lets a currency be edited, stored and imported. InitUWaehrung must come first, since it makes
 * the list and the rate formatter that KursToStr uses; LoadCurrencyList then fills the list from
 * built-in resources and afterwards from an optional text file. Both sources go through TWaehrung,
 * which holds the values in host form. Conversions look currencies up by code and give back the
 * uses they take. ReleaseCurrencyList empties the list, and DoneUWaehrung frees it along with the
 * formatter.
 */
#include "UWaehrung.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#include "UButtons.h"
#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "USystemGlue.h"
#include "UView.h"
#include "UToolboxUtilities.h"
#include "UZentavoFolders.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

TWaehrungKartei* gWaehrungKartei = nullptr;

namespace {

std::unique_ptr<cf::NumberFormatter> gKursFormatter;

constexpr std::size_t kWaehrungNameLength = 51;
constexpr std::size_t kWaehrungShortTextLength = 13;
// Record layout: two bytes, the code at 2, the name's length byte at 6 with up to 51 characters at
// 7 to 57, the short text's length byte at 58, the rate at 80, the unit at 88 and the flag byte at
// 91. A resource lacks the first two bytes, so its offsets are smaller by 2.
constexpr std::size_t kWaehrungNameOffset = 6;
constexpr std::size_t kWaehrungShortTextOffset = 58;
constexpr std::size_t kWaehrungShortTextField = 21;
constexpr std::size_t kWaehrungRateOffset = 80;
constexpr std::size_t kWaehrungUnitOffset = 88;
constexpr std::size_t kWaehrungFlagOffset = 91;
const res::ResType kCurrencyResource = res::MakeResType("CURE");
const res::ResType kFieldMapResource = res::MakeResType("IMAP");
constexpr const char* kRateFileName = "Kurse.txt";
constexpr int8_t kRateFileReadOnly = 1;
// The code, right after the store's two bytes.
constexpr TKeySpec kWaehrungByCode{1, 4, static_cast<int16_t>(kWaehrungRecordSize), true};

// Reads a text stored as a length byte and its characters. The length is capped at limit, so a
// name whose length byte says 200 yields 51 characters rather than running into the next fields.
std::string WaehrungRecordText(const WaehrungRecord& record, std::size_t offset, std::size_t limit)
{
    const std::size_t length = std::min<std::size_t>(record[offset], limit);
    return {reinterpret_cast<const char*>(record.data() + offset + 1), length};
}

// Checks nothing itself: callers must cut the text to its field first, or the copy overwrites the
// fields behind it.
void PutWaehrungRecordText(WaehrungRecord& record, std::size_t offset, std::string_view text)
{
    record[offset] = static_cast<uint8_t>(text.size());
    std::memcpy(record.data() + offset + 1, text.data(), text.size());
}

// Mirrors the bit order of a byte: bit 0 goes to bit 7, so 0x01 becomes 0x80 and 0x06 becomes
// 0x60.
uint8_t ReversedBits(uint8_t byte)
{
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        if ((byte & (1u << bit)) != 0)
            reversed = static_cast<uint8_t>(reversed | (0x80u >> bit));
    return reversed;
}

template <class Number>
Number BigEndianAt(const uint8_t* bytes)
{
    // Bytes are shifted in from the most significant one, so the result does not depend on the
    // host's byte order: 0x01 0x02 gives 0x0102 = 258.
    uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(Number); ++i)
        value = (value << 8) | bytes[i];
    Number number;
    // The eight-byte number read here is a double, whose bits must be copied; a cast would convert
    // the integer's value instead.
    if constexpr (sizeof(Number) == 8) {
        std::memcpy(&number, &value, 8);
    } else {
        number = static_cast<Number>(value);
    }
    return number;
}

// The stored image of a built-in currency resource.
WaehrungRecord RecordOfResource(const uint8_t* data)
{
    WaehrungRecord record{};
    // The bytes are copied whole first, then the code, rate and unit are overwritten in host
    // order, because ReadRecord copies them out unchanged. The texts are single bytes and need no
    // swap.
    std::memcpy(record.data() + 2, data, kWaehrungResourceSize);
    const uint32_t code = BigEndianAt<uint32_t>(data);
    const double rate = BigEndianAt<double>(data + kWaehrungRateOffset - 2);
    const int16_t unit = BigEndianAt<int16_t>(data + kWaehrungUnitOffset - 2);
    std::memcpy(record.data() + 2, &code, sizeof code);
    std::memcpy(record.data() + kWaehrungRateOffset, &rate, sizeof rate);
    std::memcpy(record.data() + kWaehrungUnitOffset, &unit, sizeof unit);
    // Bytes 88 and 89 of the resource are 90 and 91 of the record. A flag set as 0x01 in the
    // resource becomes the 0x80 that ReadRecord tests.
    record[90] = ReversedBits(data[88]);
    record[91] = ReversedBits(data[89]);
    return record;
}

// What "%lf" reads from the start of the text, always in the C numeric
// locale: the rate file is written with a decimal point whatever the
// user's locale.
bool ReadRateText(std::string_view text, double& rate)
{
    // Made on the first call and kept for the life of the program, so importing many lines creates
    // one locale.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // Nothing numeric was read. Text after a number is tolerated: "1.5 x" yields 1.5.
    if (end == copy.c_str())
        return false;
    rate = value;
    return true;
}

// Accepts German and English words in either case, after lowering ASCII letters. An empty text
// counts as false; an unknown word makes the function fail and leaves value as it was.
bool ReadBooleanText(std::string_view text, bool& value)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const char* yes : {"1", "ja", "j", "yes", "y", "true", "wahr"})
        if (lower == yes) {
            value = true;
            return true;
        }
    for (const char* no : {"0", "nein", "n", "no", "false", "falsch", ""})
        if (lower == no) {
            value = false;
            return true;
        }
    return false;
}

// The columns of the rate file: 'IMAP' 3070 when the program has one,
// else the fields in their own order.
std::vector<int16_t> RateFileColumns()
{
    std::vector<int16_t> columns;
    if (mm::Handle map = res::GetResource(kFieldMapResource, kWaehrungStrings)) {
        const int32_t size = mm::GetHandleSize(map);
        const auto* bytes = reinterpret_cast<const uint8_t*>(*map);
        // Two bytes per column; an odd last byte is ignored. The bytes 00 01 00 04 mean that the
        // first column holds field 1 and the second field 4.
        for (int32_t i = 0; i + 1 < size; i += 2)
            columns.push_back(BigEndianAt<int16_t>(bytes + i));
        res::ReleaseResource(map);
    }
    if (columns.empty())
        for (int16_t field = 1; field <= kWaehrungFieldCount; ++field)
            columns.push_back(field);
    return columns;
}

// The rate file of the versioned folder, opened read-only: false when it
// is missing or cannot be opened, which is no failure (the program has its
// built-in rates); a file that opened but cannot be read raises its error.
bool ReadRateFile(std::string& contents)
{
    files::FSSpec spec{};
    if (files::MakeFSSpec(GetVersionedFolder() + "/" + kRateFileName, spec) != 0)
        return false;
    int16_t refNum = 0;
    if (files::FSpOpenDF(spec, kRateFileReadOnly, refNum) != 0)
        return false;
    int32_t size = 0;
    files::OSErr error = files::GetEOF(refNum, size);
    if (error == 0) {
        contents.resize(static_cast<std::size_t>(size));
        int32_t count = size;
        error = files::FSRead(refNum, count, contents.data());
        // count now holds the bytes read, so a short read leaves no zero padding to be parsed.
        contents.resize(static_cast<std::size_t>(count));
        // The file may have shrunk since its size was taken.
        if (error == files::kEOFErr)
            error = 0;
    }
    // Closed before FailOSErr can raise, so a read error does not leave the file open.
    files::FSClose(refNum);
    FailOSErr(error);
    return true;
}

} // namespace

MA_DEFINE_CLASS(TWaehrung, TEverIdentEntity)

void TWaehrung::InitWaehrung(WaehrungCode code)
{
    fName.clear();
    fShortText.clear();
    fRate = 0;
    fUnit = 1;
    fFlag = false;
    fRateDate = kNoDate;
    IEntity(kWaehrungKind, static_cast<int32_t>(code), nullptr, kStoredEntityTag, false, true);
}

std::string TWaehrung::GetCodeText()
{
    return WaehrungCodeToText(GetCode());
}

WaehrungCode TWaehrung::GetCode()
{
    return static_cast<WaehrungCode>(GetID());
}

void* TWaehrung::NewRecordBuffer()
{
    return NewRecordImage(static_cast<int32_t>(kWaehrungRecordSize));
}

void TWaehrung::GetIDKeySpec(TKeySpec& key)
{
    key = kWaehrungByCode;
}

void TWaehrung::CopyFrom(TEntity* other)
{
    auto* waehrung = dynamic_cast<TWaehrung*>(other);
    if (waehrung == nullptr)
        return;
    if (waehrung->GetID() != GetID())
        SetID(waehrung->GetID());
    fName = waehrung->fName;
    fShortText = waehrung->fShortText;
    fRate = waehrung->fRate;
    fUnit = waehrung->fUnit;
    fFlag = waehrung->fFlag;
    fRateDate = waehrung->fRateDate;
}

void TWaehrung::ReadRecord(const void* image)
{
    WaehrungRecord record;
    std::memcpy(record.data(), image, kWaehrungRecordSize);
    WaehrungCode code = kNoWaehrung;
    std::memcpy(&code, record.data() + 2, sizeof code);
    // The register keeps its uses in id order.
    if (static_cast<int32_t>(code) != GetID())
        SetID(static_cast<int32_t>(code));
    fName = WaehrungRecordText(record, kWaehrungNameOffset, kWaehrungNameLength);
    fShortText = WaehrungRecordText(record, kWaehrungShortTextOffset, kWaehrungShortTextLength);
    std::memcpy(&fRate, record.data() + kWaehrungRateOffset, sizeof fRate);
    std::memcpy(&fUnit, record.data() + kWaehrungUnitOffset, sizeof fUnit);
    fFlag = (record[kWaehrungFlagOffset] & 0x80) != 0;
    // The record has no place for the rate date, so a currency read from it starts without one.
    fRateDate = kNoDate;
}

void TWaehrung::WriteRecord(void* image)
{
    // Zeroed, so bytes that no field fills are stored as 0, among them the first two.
    WaehrungRecord record{};
    const WaehrungCode code = GetCode();
    std::memcpy(record.data() + 2, &code, sizeof code);
    PutWaehrungRecordText(record, kWaehrungNameOffset, std::string_view(fName).substr(0, kWaehrungNameLength));
    PutWaehrungRecordText(record, kWaehrungShortTextOffset,
                          std::string_view(fShortText).substr(0, kWaehrungShortTextField));
    std::memcpy(record.data() + kWaehrungRateOffset, &fRate, sizeof fRate);
    std::memcpy(record.data() + kWaehrungUnitOffset, &fUnit, sizeof fUnit);
    record[kWaehrungFlagOffset] = fFlag ? 0x80 : 0;
    std::memcpy(image, record.data(), kWaehrungRecordSize);
}

// Sets one field from a column of the rate file. False means the text cannot be used, which makes
// ImportRates drop the whole line; an unknown field number returns true, so extra columns are
// skipped.
bool TWaehrung::ImportFieldText(int16_t field, std::string_view text, void*)
{
    switch (field) {
    case kWaehrungFieldCode: {
        const WaehrungCode code = TextToWaehrungCode(text);
        if (code == kNoWaehrung)
            return false;
        SetID(static_cast<int32_t>(code));
        return true;
    }
    case kWaehrungFieldRate:
        return ReadRateText(text, fRate);
    case kWaehrungFieldRateDate:
        return StringToDate(text, fRateDate);
    case kWaehrungFieldName:
        fName = std::string(text.substr(0, kWaehrungNameLength));
        return true;
    case kWaehrungFieldShortText:
        fShortText = std::string(text.substr(0, kWaehrungShortTextLength));
        return true;
    case kWaehrungFieldUnit: {
        int16_t unit = 0;
        // Convert divides 100 by the unit, and 1, 10 and 100 give whole steps of 100, 10 and 1.
        if (!StringToInteger(text, unit) || (unit != 1 && unit != 10 && unit != 100))
            return false;
        fUnit = unit;
        return true;
    }
    case kWaehrungFieldFlag:
        return ReadBooleanText(text, fFlag);
    default:
        return true;
    }
}

void TWaehrung::GetColumnText(int16_t field, int16_t, std::string& text)
{
    switch (field) {
    case kWaehrungFieldCode:
        text = GetCodeText();
        break;
    case kWaehrungFieldRate:
        text = KursToStr(fRate);
        break;
    case kWaehrungFieldRateDate:
        text = DateToString(fRateDate);
        break;
    case kWaehrungFieldName:
        text = fName;
        break;
    case kWaehrungFieldShortText:
        text = fShortText;
        break;
    case kWaehrungFieldUnit:
        text = std::to_string(fUnit);
        break;
    default:
        text.clear();
    }
}

void TWaehrung::GetColumnTitle(int16_t field, std::string& text)
{
    text = res::GetIndString(kWaehrungStrings, field);
}

void TWaehrung::GetDisplayName(std::string& text)
{
    if (!IsNew()) {
        text = fName;
        return;
    }
    text = res::GetString(kWaehrungStrings) + " " + std::to_string(GetID());
}

namespace {

// Finds an item of the edit view by its four-character identifier. Null when there is no view, no
// such item or one of another class, so callers treat a view that lacks a field like a closed one.
template <class Item>
Item* WaehrungItem(TView* editView, const char (&identifier)[5])
{
    return editView ? dynamic_cast<Item*>(editView->FindSubView(ui::FourCC(identifier))) : nullptr;
}

// Callers pass the entity's present value as otherwise: with the item missing, reading leaves the
// field alone and IsModified sees no difference.
std::string WaehrungItemText(TView* editView, const char (&identifier)[5], const std::string& otherwise)
{
    auto* item = WaehrungItem<TStaticText>(editView, identifier);
    if (item == nullptr)
        return otherwise;
    std::string text;
    item->GetText(text);
    return text;
}

void SetWaehrungItemText(TView* editView, const char (&identifier)[5], const std::string& text)
{
    if (auto* item = WaehrungItem<TStaticText>(editView, identifier))
        item->SetText(text, true);
}

} // namespace

void TWaehrung::WriteToView()
{
    SetWaehrungItemText(fEditView, "CODE", GetCodeText());
    SetWaehrungItemText(fEditView, "NAME", fName);
    SetWaehrungItemText(fEditView, "KURZ", fShortText);
    SetWaehrungItemText(fEditView, "KURS", KursToStr(fRate));
    if (auto* date = WaehrungItem<TDateText>(fEditView, "KDAT"))
        date->SetDate(fRateDate, true);
    if (auto* unit = WaehrungItem<TMapPopup>(fEditView, "UNIT"))
        unit->SetCurrentValue(fUnit, true);
    if (auto* flag = WaehrungItem<TCheckBox>(fEditView, "FLAG"))
        flag->SetState(fFlag, true);
}

void TWaehrung::ReadFromView()
{
    const WaehrungCode code = TextToWaehrungCode(WaehrungItemText(fEditView, "CODE", GetCodeText()));
    // An unreadable code leaves the old one in place, and an unchanged one does not disturb the
    // register.
    if (code != kNoWaehrung && code != GetCode())
        SetID(static_cast<int32_t>(code));
    fName = WaehrungItemText(fEditView, "NAME", fName).substr(0, kWaehrungNameLength);
    fShortText = WaehrungItemText(fEditView, "KURZ", fShortText).substr(0, kWaehrungShortTextLength);
    double rate = 0;
    // The rate is a divisor in Convert, so zero or unreadable input keeps the old one.
    if (StrToKurs(WaehrungItemText(fEditView, "KURS", KursToStr(fRate)), rate) && rate > 0)
        fRate = rate;
    if (auto* date = WaehrungItem<TDateText>(fEditView, "KDAT"))
        fRateDate = date->GetDate();
    if (auto* unit = WaehrungItem<TMapPopup>(fEditView, "UNIT"))
        if (const int16_t value = unit->GetCurrentValue(); value == 1 || value == 10 || value == 100)
            fUnit = value;
    if (auto* flag = WaehrungItem<TCheckBox>(fEditView, "FLAG"))
        fFlag = flag->IsChecked();
}

// Compares the open view with the stored values. Rates are compared as shown text, because the
// field holds five decimals: a stored 1.955834 shows as 1.95583 and would look edited if the
// numbers were compared.
bool TWaehrung::IsModified()
{
    if (TEverIdentEntity::IsModified())
        return true;
    if (fEditView == nullptr)
        return false;
    auto* date = WaehrungItem<TDateText>(fEditView, "KDAT");
    auto* unit = WaehrungItem<TMapPopup>(fEditView, "UNIT");
    auto* flag = WaehrungItem<TCheckBox>(fEditView, "FLAG");
    return WaehrungItemText(fEditView, "CODE", GetCodeText()) != GetCodeText() ||
           WaehrungItemText(fEditView, "NAME", fName) != fName ||
           WaehrungItemText(fEditView, "KURZ", fShortText) != fShortText ||
           WaehrungItemText(fEditView, "KURS", KursToStr(fRate)) != KursToStr(fRate) ||
           (date && date->GetDate() != fRateDate) || (unit && unit->GetCurrentValue() != fUnit) ||
           (flag && flag->IsChecked() != fFlag);
}

// Reports the first problem found, the code before the rate; with neither, message is 0.
// ReadFromView silently keeps the old values for the same input, so this check is what reports it.
void TWaehrung::CheckViewInput(int32_t& message, bool& error)
{
    message = 0;
    error = false;
    if (TextToWaehrungCode(WaehrungItemText(fEditView, "CODE", GetCodeText())) == kNoWaehrung) {
        message = MakeMessageNumber(1, kWaehrungTextMessages);
        error = true;
        return;
    }
    double rate = 0;
    if (!StrToKurs(WaehrungItemText(fEditView, "KURS", KursToStr(fRate)), rate) || !(rate > 0)) {
        message = MakeMessageNumber(kWaehrungRateMessage, kWaehrungTextMessages);
        error = true;
    }
}

void TWaehrung::Save(void*, int32_t previousIndex)
{
    if (IsReadOnly())
        return;
    // Taken before SetNewTag, because the choice between inserted and updated below rests on the
    // state before saving.
    const bool inserted = IsNew();
    if (inserted)
        SetNewTag(kStoredEntityTag);
    UpdateInOwnerList(inserted ? 0 : previousIndex);
    // The news reaches the windows of the open database; without one (the
    // list is loaded with it) there is nobody to tell.
    if (gEntityMessenger && gCurrentDatabase)
        gEntityMessenger->Broadcast(this, inserted ? kEntityInserted : kEntityUpdated);
}

MA_DEFINE_CLASS(TWaehrungKartei, TEntityList)

void TWaehrungKartei::InitWaehrungKartei()
{
    InitEntityList(kWaehrungKind, nullptr, true, true, true, 0, 0, kWaehrungByCode);
}

void TWaehrungKartei::Free()
{
    ReleaseCurrencies();
    TEntityList::Free();
}

// Ascending by code. The comparison in FindByCode must follow the same order, or its search misses
// entries. Comparing avoids a difference that might not fit the int16_t result.
int16_t TWaehrungKartei::Compare(TMAObject* a, TMAObject* b)
{
    const WaehrungCode first = static_cast<TWaehrung*>(a)->GetCode();
    const WaehrungCode second = static_cast<TWaehrung*>(b)->GetCode();
    return first < second ? -1 : (first > second ? 1 : 0);
}

// The entity has no code yet; set one before inserting it, because the list sorts by code.
TEntity* TWaehrungKartei::NewEntity()
{
    auto* waehrung = new TWaehrung();
    waehrung->InitWaehrung(kNoWaehrung);
    return waehrung;
}

void TWaehrungKartei::AddWaehrung(TWaehrung* waehrung)
{
    Insert(waehrung);
}

void TWaehrungKartei::AddCodesToMenu(TPopup* popup)
{
    const int32_t count = TSortedList::GetSize();
    for (int32_t i = 1; i <= count; ++i)
        popup->AppendItem(static_cast<TWaehrung*>(At(i))->GetCodeText());
}

// Returns the currency with a use of its own, which the caller must give back with ReleaseEntity,
// or null when no entry has the code.
TWaehrung* TWaehrungKartei::FindByCode(WaehrungCode code)
{
    int32_t index = 0;
    TMAObject* found = Search(
        [](TMAObject* element, void* userData) -> int16_t {
            const WaehrungCode wanted = *static_cast<WaehrungCode*>(userData);
            const WaehrungCode have = static_cast<TWaehrung*>(element)->GetCode();
            return wanted < have ? -1 : (wanted > have ? 1 : 0);
        },
        &code, index);
    if (found == nullptr)
        return nullptr;
    auto* waehrung = static_cast<TWaehrung*>(found);
    waehrung->Retain();
    return waehrung;
}

// Converts cents by way of the euro, with rates in units per euro. 1000 euro cents at a target
// rate of 1.95583 become 10, then 19.5583, and finally 1956 cents. From one foreign currency to
// another the amount is divided by the first rate and multiplied by the second.
double TWaehrungKartei::Convert(TWaehrung* from, TWaehrung* to, bool round, double cents)
{
    double value = cents / 100;
    if (from->GetCode() == kWaehrungEUR) {
        value *= to->fRate;
    } else {
        value /= from->fRate;
        if (to->GetCode() != kWaehrungEUR)
            value *= to->fRate;
    }
    if (round) {
        // A unit outside 1, 10 and 100 never reaches the list (the import
        // refuses it); 1 keeps a stray one from dividing by zero.
        const int32_t unit = to->fUnit >= 1 && to->fUnit <= 100 ? to->fUnit : 1;
        // Steps per currency unit: for 19.5583, unit 1 gives 1956 / 100 = 19.56, unit 10 gives 196
        // / 10 = 19.6 and unit 100 gives 20 / 1 = 20.
        const double step = 100 / unit;
        value = RoundDouble(value * step) / step;
    }
    return RoundDouble(value * 100);
}

double TWaehrungKartei::ConvertByCode(WaehrungCode from, WaehrungCode to, bool round, double cents)
{
    // Same currency: the amount returns untouched, without rounding and without a check that the
    // code exists.
    if (from == to)
        return cents;
    // The list holds its native currencies for its whole life, so they are
    // used without a use of their own: each use is an entry in the entity
    // register, and this runs once for every amount of a report.
    auto native = [this](WaehrungCode code) -> TWaehrung* {
        return code == kWaehrungEUR ? fEUR : (code == kWaehrungDEM ? fDEM : nullptr);
    };
    TWaehrung* const nativeSource = native(from);
    TWaehrung* const nativeTarget = native(to);
    TWaehrung* source = nativeSource != nullptr ? nativeSource : FindByCode(from);
    TWaehrung* target = nativeTarget != nullptr ? nativeTarget : FindByCode(to);
    // Stays 0 when either currency is not in the list.
    double result = 0;
    if (source != nullptr && target != nullptr)
        result = Convert(source, target, round, cents);
    // What FindByCode supplied carries a use to give back; the native ones belong to the list
    // until ReleaseCurrencies.
    if (nativeSource == nullptr)
        ReleaseEntity(source);
    if (nativeTarget == nullptr)
        ReleaseEntity(target);
    return result;
}

// Each pointer is looked up until found and keeps the use FindByCode took, so repeated calls add
// none. ReleaseCurrencies gives both back.
bool TWaehrungKartei::FindNativeCurrencies()
{
    if (fDEM == nullptr)
        fDEM = FindByCode(kWaehrungDEM);
    if (fEUR == nullptr)
        fEUR = FindByCode(kWaehrungEUR);
    return fDEM != nullptr && fEUR != nullptr;
}

void TWaehrungKartei::LoadCurrencies()
{
    // The current resource file is shared state: it is put back before the Failure calls below,
    // since raising skips the rest of the method.
    const int16_t previous = res::CurResFile();
    res::UseResFile(GetAppResFile());
    const int16_t count = res::Count1Resources(kCurrencyResource);
    for (int16_t index = 1; index <= count; ++index) {
        mm::Handle resource = res::Get1IndResource(kCurrencyResource, index);
        if (resource == nullptr || mm::GetHandleSize(resource) != static_cast<int32_t>(kWaehrungResourceSize)) {
            const int32_t error = resource == nullptr ? res::ResError() : res::mapReadErr;
            if (resource != nullptr)
                res::ReleaseResource(resource);
            res::UseResFile(previous);
            Failure(error != 0 ? error : res::resNotFound, 0);
        }
        const WaehrungRecord record = RecordOfResource(reinterpret_cast<const uint8_t*>(*resource));
        res::ReleaseResource(resource);
        auto* waehrung = static_cast<TWaehrung*>(NewEntity());
        waehrung->ReadRecord(record.data());
        AddWaehrung(waehrung);
    }
    res::UseResFile(previous);
    // Checked before the rate file is read, so the built-in resources must supply both currencies
    // by themselves.
    if (!FindNativeCurrencies())
        Failure(-1, MakeMessageNumber(kNativeCurrencyMissingAlert, -4));

    std::string contents;
    if (ReadRateFile(contents))
        ImportRates(contents);
}

void TWaehrungKartei::ImportRates(std::string_view contents)
{
    const std::vector<int16_t> columns = RateFileColumns();
    while (!contents.empty()) {
        // Lines end in a carriage return. Without one, end is npos: substr takes the rest and the
        // prefix removal empties contents, which ends the loop.
        const std::size_t end = contents.find('\r');
        const std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        if (line.empty())
            continue;
        auto* prototype = static_cast<TWaehrung*>(NewEntity());
        // A record may stop before the last column; the fields it lacks
        // keep the new currency's values.
        bool whole = true;
        std::string_view rest = line;
        for (std::size_t column = 0; column < columns.size() && whole; ++column) {
            // An empty column is still imported: between two tabs the rate gets an empty text,
            // fails, and the line is dropped.
            const std::size_t tab = rest.find('\t');
            whole = prototype->ImportFieldText(columns[column], rest.substr(0, tab), nullptr);
            if (tab == std::string_view::npos)
                break;
            rest.remove_prefix(tab + 1);
        }
        if (whole && prototype->GetCode() != kNoWaehrung)
            AddWaehrung(prototype);
        else
            ReleaseEntity(prototype);
    }
}

void TWaehrungKartei::ReleaseCurrencies()
{
    // Taken from the end, so removals shift no entries still to come. Each currency leaves the
    // list before its use is given back, so the list does not hold a pointer to a freed entity.
    while (fCount > 0) {
        auto* waehrung = static_cast<TWaehrung*>(At(static_cast<int32_t>(fCount)));
        AtDelete(static_cast<int32_t>(fCount));
        if (waehrung->HasEditView())
            waehrung->CloseEditView(false);
        ReleaseEntity(waehrung);
    }
    ReleaseEntity(fDEM);
    ReleaseEntity(fEUR);
    // Cleared so that a later LoadCurrencies looks both up again instead of keeping released
    // pointers.
    fDEM = nullptr;
    fEUR = nullptr;
}

MA_DEFINE_CLASS(TWaehrungText, TEditText)

int32_t TWaehrungText::ValidateText(const std::string& text, std::string* message)
{
    // The inherited check goes first and its refusal stands. An empty text gets no code check, so
    // this class does not refuse a blank field.
    const int32_t result = TEditText::ValidateText(text, message);
    if (result != 0 || text.empty())
        return result;
    const WaehrungCode code = TextToWaehrungCode(text);
    if (code == kNoWaehrung) {
        if (message != nullptr)
            *message = res::GetIndString(kWaehrungTextMessages, 1);
        return 1;
    }
    const std::string normalized = WaehrungCodeToText(code);
    // Replaces the typed text by the code's standard spelling, unless it already matches.
    if (normalized != text)
        SetText(normalized, true);
    return 0;
}

WaehrungCode TWaehrungText::GetCode()
{
    std::string text;
    GetText(text);
    return TextToWaehrungCode(text);
}

void TWaehrungText::SetCode(WaehrungCode code, bool redraw)
{
    SetText(WaehrungCodeToText(code), redraw);
}

void InitUWaehrung()
{
    if (gWaehrungKartei != nullptr)
        return;
    RegisterClassName(TWaehrungText::ClassRef());
    auto* list = new TWaehrungKartei();
    list->InitWaehrungKartei();
    gWaehrungKartei = list;
    gKursFormatter = CreateNumberFormatter("#########0.00000");
}

void DoneUWaehrung()
{
    if (gWaehrungKartei == nullptr)
        return;
    TWaehrungKartei* list = gWaehrungKartei;
    // Cleared before the list is freed, so code reached from Free finds no half-released list
    // through the global.
    gWaehrungKartei = nullptr;
    list->Free();
    gKursFormatter.reset();
}

void LoadCurrencyList()
{
    gWaehrungKartei->LoadCurrencies();
}

void ReleaseCurrencyList()
{
    gWaehrungKartei->ReleaseCurrencies();
}

std::string KursToStr(double rate)
{
    return RealToString(gKursFormatter.get(), rate);
}

// Reads a rate as typed, with comma or point: 1,95583 and 1.95583 give the same. Stricter than
// ReadRateText: signs, exponents, spaces and a second separator are refused, so 1.234,5 fails. On
// failure rate is left unchanged.
bool StrToKurs(std::string_view text, double& rate)
{
    std::string copy(text);
    for (char& c : copy)
        if (c == ',')
            c = '.';
    if (copy.empty() || copy.find_first_not_of("0123456789.") != std::string::npos ||
        copy.find('.') != copy.rfind('.'))
        return false;
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // Catches a lone point, which passes the character test but is no number.
    if (end != copy.c_str() + copy.size())
        return false;
    rate = value;
    return true;
}
