// Currencies and their rates against the euro: the in-memory list of the
// currencies the program knows while a database is open, and the
// conversion of amounts (cents) between them through the euro. The euro
// and the Deutsche Mark are always in the list; a conversion with a code
// the list does not hold answers 0.
//
// Currencies are entities of kind 'CURE' without a data file: their id is
// the currency code, and their uses are counted in the entity register.
// FindByCode hands out a currency with one use that the caller gives back
// (ReleaseEntity). The list may hold two currencies of one code (a rate
// file that repeats a built-in one).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "UEditText.h"
#include "UEntity.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TPopup;

namespace cf {
class NumberFormatter;
}

// The stored image of a currency, 92 bytes, numbers in host order: 0-1 zero,
// 2-5 code, 6-57 name (length byte and up to 51 characters), 58-79 short
// text (length byte and up to 21), 80-87 rate, 88-89 unit, 90 zero, 91 bit 7
// the flag. The built-in 'CURE' resources hold bytes 2 to 91 with the
// numbers big-endian and the bits of the last two bytes reversed.
inline constexpr std::size_t kWaehrungRecordSize = 92;
inline constexpr std::size_t kWaehrungResourceSize = kWaehrungRecordSize - 2;
using WaehrungRecord = std::array<uint8_t, kWaehrungRecordSize>;

// Field numbers of the columns and of the rate file's fields.
enum : int16_t {
    kWaehrungFieldCode = 1,
    kWaehrungFieldRate,
    kWaehrungFieldRateDate,
    kWaehrungFieldName,
    kWaehrungFieldShortText,
    kWaehrungFieldUnit,
    kWaehrungFieldFlag,
};
inline constexpr int16_t kWaehrungFieldCount = 7;
// Column titles and the field map of the rate file; the currency field's
// messages.
inline constexpr int16_t kWaehrungStrings = 3070;
inline constexpr int16_t kWaehrungTextMessages = 3071;
// The alert of a currency list without the euro or the Deutsche Mark.
inline constexpr int16_t kNativeCurrencyMissingAlert = 2015;
// The entity kind of currencies, the edit view of one and the list windows.
inline constexpr uint32_t kWaehrungKind = 0x43555245; // 'CURE'
inline constexpr int16_t kWaehrungEditView = 3071;
inline constexpr int16_t kWaehrungListWindow = 3080;
inline constexpr int16_t kWaehrungListWindowAlt = 3081;
// Item 2 of the currency field's messages: a rate that does not read.
inline constexpr int16_t kWaehrungRateMessage = 2;

class TWaehrung : public TEverIdentEntity {
    MA_DECLARE_CLASS(TWaehrung)
public:
    // Empty name and short text, rate 0, unit 1, flag 0, no rate date;
    // registered with one use for the caller.
    virtual void InitWaehrung(WaehrungCode code);
    virtual std::string GetCodeText();
    virtual WaehrungCode GetCode();

    // A 92-byte record image.
    void* NewRecordBuffer() override;
    // No data file: currencies live in memory only.
    int16_t GetFileNo() override { return 0; }
    void GetIDKeySpec(TKeySpec& key) override;
    // Every field of the other currency.
    void CopyFrom(TEntity* other) override;
    // The rate date becomes 0; texts are cut to their lengths.
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    // One field of a rate-file record; false when the text does not give a
    // value for the field (the record is then left out).
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    // The field as a column shows it: 1 code, 3 rate date, 4 name, 5 short
    // text, 6 unit; the rate (2) as KursToStr; 7 empty.
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    // Item `field` of string list 3070.
    void GetColumnTitle(int16_t field, std::string& text) override;
    // The name; for a new currency 'STR ' 3070, a blank and the id.
    void GetDisplayName(std::string& text) override;
    int16_t GetColumnCount() override { return kWaehrungFieldCount; }
    int16_t GetStrListID() override { return kWaehrungStrings; }
    int16_t GetEditViewID() override { return kWaehrungEditView; }

    // The edit window: 'CODE' the code (TWaehrungText), 'NAME' the name,
    // 'KURZ' the short text, 'KURS' the rate as KursToStr writes it, 'KDAT'
    // the rate date, 'UNIT' the unit (a map popup of 1, 10 and 100) and
    // 'FLAG' the flag. Items the window lacks are skipped.
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    // An empty or unreadable code (item 1 of list 3071), and a rate that
    // does not read as a number above 0 (item 2), are errors.
    void CheckViewInput(int32_t& message, bool& error) override;
    // Currencies have no data file: storing one puts it at its place in
    // its owner list and tells the other windows.
    void Save(void* oldImage, int32_t previousIndex) override;

    std::string fName;      // at most 51 characters
    std::string fShortText; // at most 13 characters
    double fRate = 0;       // units of this currency per euro
    int16_t fUnit = 1;      // rounding step in cents: 1, 10 or 100
    bool fFlag = false;
    DMYLong fRateDate = kNoDate;
};

// The program's currencies: a kept list of every currency, sorted by code
// (equal codes stand side by side), holding one use of each and one of the
// euro and the Deutsche Mark.
class TWaehrungKartei : public TEntityList {
    MA_DECLARE_CLASS(TWaehrungKartei)
public:
    virtual void InitWaehrungKartei();
    void Free() override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    // A new currency, registered with one use.
    TEntity* NewEntity() override;
    int16_t GetListWindowID() override { return kWaehrungListWindow; }
    int16_t GetListWindowAltID() override { return kWaehrungListWindowAlt; }

    // The list takes the caller's use.
    virtual void AddWaehrung(TWaehrung* waehrung);
    // With one use for the caller; nil when the list holds no currency with
    // the code.
    virtual TWaehrung* FindByCode(WaehrungCode code);
    // Appends the code of every currency, in list order, to the popup's
    // menu.
    virtual void AddCodesToMenu(TPopup* popup);
    // Cents of `from` in cents of `to`, through the euro; with `round`, to
    // the target's unit first.
    virtual double Convert(TWaehrung* from, TWaehrung* to, bool round, double cents);
    // Equal codes give the amount as it is; an unknown code gives 0.
    virtual double ConvertByCode(WaehrungCode from, WaehrungCode to, bool round, double cents);
    // Looks up and keeps the euro and the Deutsche Mark; false when one is
    // missing.
    virtual bool FindNativeCurrencies();
    // On opening a database: the built-in currencies of the program's
    // resource file, then the rates of "Kurse.txt" in the versioned folder
    // (GetVersionedFolder; nothing is imported when the file is missing or
    // cannot be opened). Raises -1 with alert 2015 when the euro or the
    // Deutsche Mark is missing, a resource's failure when one cannot be
    // read, and the file error when the opened rate file cannot be read.
    virtual void LoadCurrencies();
    // Reads the rate file's records into the list: tab-separated fields in
    // the order of 'IMAP' 3070 (1 to 7 without it), records ending with a
    // return. A record with a field that does not read is left out.
    virtual void ImportRates(std::string_view contents);
    // Closes the edit windows of the currencies, gives back every use the
    // list holds (the two kept references too) and empties it.
    virtual void ReleaseCurrencies();

    TWaehrung* fDEM = nullptr;
    TWaehrung* fEUR = nullptr;
};

// An edit field for a currency code: three characters, shown upper-cased
// once the field is left; an empty field is no currency.
class TWaehrungText : public TEditText {
    MA_DECLARE_CLASS(TWaehrungText)
public:
    // A text that makes no code fails with 1 and item 1 of list 3071.
    int32_t ValidateText(const std::string& text, std::string* message) override;

    virtual WaehrungCode GetCode();
    virtual void SetCode(WaehrungCode code, bool redraw);
};

// The program's one currency list, made by InitUWaehrung.
extern TWaehrungKartei* gWaehrungKartei;
// Makes the list and the rate formatter once and registers TWaehrungText
// for view resources.
void InitUWaehrung();
// Undoes InitUWaehrung: the list with its currencies and the formatter go,
// so that the unit is as before its start (the amounts then convert
// nowhere, as without a list).
void DoneUWaehrung();
void LoadCurrencyList();
void ReleaseCurrencyList();
// The rate with five decimals, decimal comma, no grouping ("1,95583").
std::string KursToStr(double rate);
// A rate as the user types it: a decimal number with a decimal comma (or
// point) and nothing else; false when the text is not one.
bool StrToKurs(std::string_view text, double& rate);
