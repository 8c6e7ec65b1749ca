// The bank directory and the bank-code entry fields.
//
// A bank is the record of one German bank code in data file 21: name,
// seat, check-digit method and BIC. The lists show the directory by bank
// code, name, seat or BIC; the lookups find a bank by code or BIC.
//
// The bank-code entry fields of the account and bank editors: a number
// field for a German bank code shown grouped ("370 400 44"), and a bank
// identifier field that takes bank codes, BICs or both. Their own refusals
// are the results 2100 to 2104, reported as the matching item of string
// list 2102 (result - 2099) with the field result 1; results below 6 are
// the framework's messages (string list 300).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UBankleitzahl.h"
#include "UEditText.h"
#include "UEntity.h"
#include "files/FileSpec.h"

class TBank;

// ---- the bank and its record

inline constexpr uint32_t kBankType = 0x42414E4B; // 'BANK'
inline constexpr int16_t kBankFile = 21;
inline constexpr int32_t kBankRecordLength = 110;
inline constexpr int16_t kBankStrList = 2100;      // column titles
inline constexpr int16_t kBankNewNameString = 2101; // 'STR ': a new bank's name
inline constexpr int16_t kBankCheckMessages = 2103;
inline constexpr int16_t kBankEditView = 2101;
inline constexpr int16_t kBankListView = 2110;
inline constexpr int16_t kBankListAltView = 2111;
inline constexpr int16_t kBankChooserView = 2112;

// Field capacities and record offsets; every text is followed by a zero.
inline constexpr size_t kBankNameLength = 51;
inline constexpr size_t kBankSitzLength = 31;
inline constexpr size_t kBankPruefverfahrenLength = 7;
inline constexpr size_t kBankRecordIDOffset = 2;
inline constexpr size_t kBankRecordNameOffset = 6;
inline constexpr size_t kBankRecordSitzOffset = 58;
inline constexpr size_t kBankRecordPruefverfahrenOffset = 90;
inline constexpr size_t kBankRecordBICOffset = 98;
// The method of a bank that names none.
inline constexpr const char* kNoPruefverfahren = "09";

// The keys of data file 21 (key number, key length, record length).
inline constexpr TKeySpec kBankIDKey{1, 4, kBankRecordLength, true};
inline constexpr TKeySpec kBankByBLZKey{1, 4, kBankRecordLength, false};
inline constexpr TKeySpec kBankByNameKey{2, 84, kBankRecordLength, false};
inline constexpr TKeySpec kBankByNameOnlyKey{2, 52, kBankRecordLength, false};
inline constexpr TKeySpec kBankBySitzKey{3, 32, kBankRecordLength, false};
inline constexpr TKeySpec kBankByBICKey{4, 12, kBankRecordLength, false};

// Sort types of the bank lists.
inline constexpr int16_t kBankSortByBLZ = 1;
inline constexpr int16_t kBankSortByName = 2;
inline constexpr int16_t kBankSortBySitz = 3;
inline constexpr int16_t kBankSortByBIC = 5;

class TBank : public TEntity {
    MA_DECLARE_CLASS(TBank)
public:
    // Empty name, seat and BIC, method "09"; a stored entity with the code
    // as its id.
    virtual void IBank(BLZ code, TEntityList* ownerList);
    virtual void SetPruefverfahren(std::string_view method);
    virtual std::string GetPruefverfahren() { return fPruefverfahren; }
    virtual std::string GetName() { return fName; }
    virtual std::string GetSitz() { return fSitz; }
    virtual BLZ GetBankleitzahl() { return GetID(); }
    virtual std::string GetBIC() { return fBIC; }
    // Whether the account number passes the bank's check-digit method.
    virtual bool CheckKontonummer(std::string_view account);

    void* NewRecordBuffer() override;
    int16_t GetFileNo() override { return kBankFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = kBankIDKey; }
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetDisplayName(std::string& text) override;
    int16_t GetColumnCount() override { return 5; }
    int16_t GetStrListID() override { return kBankStrList; }
    int16_t GetEditViewID() override { return kBankEditView; }
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    // The edit view against the stored bank: a remark (items 1 to 3) or an
    // error (items 4 and 5) of string list 2103, as a message number.
    void CheckViewInput(int32_t& message, bool& error) override;
    // Item 4 without a bank code, item 5 for a BIC of another country,
    // one line each.
    void Validate(mm::Handle& messages, bool& ok) override;

    std::string fName;
    std::string fSitz;
    std::string fPruefverfahren = kNoPruefverfahren;
    std::string fBIC;
};

// ---- the lists of the directory

// A list of data file 21 in the order of the given key; kept banks are
// ordered as the key orders them (names and seats by the German collation).
class TBankKartei : public TEntityList {
    MA_DECLARE_CLASS(TBankKartei)
public:
    virtual void IBankKartei(TEntityTextGridView* listView, bool keepsEntities, const TKeySpec& key);
    // 1 bank code, 2 name and seat, 3 seat, 5 BIC; 0 for the base.
    virtual int16_t GetSortType() { return 0; }
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    TEntity* NewEntity() override;
    int16_t GetListWindowID() override { return kBankListView; }
    int16_t GetChooserWindowID() override { return kBankChooserView; }
    int16_t GetListWindowAltID() override { return kBankListAltView; }
};

class TBankByBLZKartei : public TBankKartei {
    MA_DECLARE_CLASS(TBankByBLZKartei)
public:
    virtual void IBankByBLZKartei(TEntityTextGridView* listView, bool keepsEntities);
    int16_t GetSortType() override { return kBankSortByBLZ; }
};

class TBankByNameKartei : public TBankKartei {
    MA_DECLARE_CLASS(TBankByNameKartei)
public:
    virtual void IBankByNameKartei(TEntityTextGridView* listView, bool keepsEntities);
    int16_t GetSortType() override { return kBankSortByName; }
};

class TBankBySitzKartei : public TBankKartei {
    MA_DECLARE_CLASS(TBankBySitzKartei)
public:
    virtual void IBankBySitzKartei(TEntityTextGridView* listView, bool keepsEntities);
    int16_t GetSortType() override { return kBankSortBySitz; }
};

class TBankByBICKartei : public TBankKartei {
    MA_DECLARE_CLASS(TBankByBICKartei)
public:
    virtual void IBankByBICKartei(TEntityTextGridView* listView, bool keepsEntities);
    int16_t GetSortType() override { return kBankSortByBIC; }
};

// The banks whose key lies between a low and a high bank (both included),
// in the order of one of the four keys; what the chooser shows.
class TBankSubRangeList : public TSubRangeEntityList {
    MA_DECLARE_CLASS(TBankSubRangeList)
public:
    // Sort type 1, 2, 3 or 5; the range starts as every bank.
    virtual void IBankSubRangeList(TEntityTextGridView* listView, int16_t sortType);
    virtual int16_t GetSortType() { return fSortType; }
    // The range of bank codes low..high.
    virtual void SetBLZRange(BLZ low, BLZ high);
    // The banks whose name, seat or BIC (by the sort) begins with the text;
    // the empty text is every bank.
    virtual void SetTextPrefix(std::string_view text);
    void NewKeyRecord() override;
    void NewHighKeyRecord() override;
    TEntity* NewEntity() override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int16_t GetListWindowID() override { return kBankListView; }
    int16_t GetChooserWindowID() override { return kBankChooserView; }

    int16_t fSortType = kBankSortByName;
};

// ---- lookups

// The bank of the code with one use for the caller; nil for 0 and for a
// code not in the directory. Other store failures are passed on.
TBank* GetBankByID(BLZ code);
// The first bank whose BIC is the text (cut to 11 characters), with one
// use for the caller; nil for the empty text and when none has it.
TBank* FindBankByBIC(std::string_view bic);

// The directory file "Bankleitzahlen" in the program's data folder (the
// folder "SharedSupport" beside the program): 0 and its specification, or
// the file system's status (-43 when the folder or the file is missing).
int16_t LocateBankDirectoryFile(files::FSSpec& spec);
// The same in a given data folder.
int16_t LocateBankDirectoryFileIn(const std::string& dataFolder, files::FSSpec& spec);
inline constexpr const char* kBankDirectoryFileName = "Bankleitzahlen";
inline constexpr const char* kDataFolderName = "SharedSupport";

// The bank fields' messages.
inline constexpr int16_t kBankFieldMessages = 2102;
inline constexpr int32_t kBLZInvalid = 2100;           // item 1
inline constexpr int32_t kBLZNotInDirectory = 2101;    // item 2
inline constexpr int32_t kBLZAlreadyUsed = 2102;       // item 3
inline constexpr int32_t kNeitherBLZNorBIC = 2103;     // item 4
inline constexpr int32_t kBICInvalid = 2104;           // item 5

// A bank code in display form. Typing accepts digits and blanks: the code
// must lie in 10000000..89999999 and is then shown grouped; the empty text
// is no bank code (0) and accepted.
class TBLZNumberText : public TNumberText {
    MA_DECLARE_CLASS(TBLZNumberText)
public:
    // The code that the field shows; 0 when it is empty or holds no code.
    int32_t GetValue() override;
    // Shows the code grouped; 0 empties the field.
    void SetValue(int32_t value, bool redraw) override;
    int32_t ValidateText(const std::string& text, std::string* message) override;
    void InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                        int32_t maximum) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    // Asked for a typed code in range: 0 accepts it, a result of 2100 or
    // more refuses it with that message. Accepts every code here.
    virtual int32_t CheckBankCode(BLZ code);
};

// A bank identifier: a German bank code or a BIC. A new field takes bank
// codes only. An eight-digit text is shown grouped and read back without
// its blanks; a BIC is shown upper-cased.
class TBankcodeText : public TEditText {
    MA_DECLARE_CLASS(TBankcodeText)
public:
    virtual void AcceptBLZOnly();
    virtual void AcceptBICOnly();
    virtual void AcceptBLZAndBIC();
    bool AcceptsBLZ() const { return fAcceptsBLZ; }
    bool AcceptsBIC() const { return fAcceptsBIC; }

    // The empty text's result; 0 accepts it.
    virtual int32_t ValidateEmptyText();

    // The field's text as the bank identifier: a grouped bank code without
    // its blanks, anything else as shown. (GetText stays the shown text:
    // the field editor hands its text back through it.)
    virtual std::string GetBankIdentifier();

    int32_t ValidateText(const std::string& text, std::string* message) override;
    void SetText(const std::string& text, bool redraw) override;

    bool fAcceptsBLZ = true;
    bool fAcceptsBIC = false;
};

// The bank editor's code field: a code that another bank already has is
// refused (2102).
class TBankBLZText : public TBLZNumberText {
    MA_DECLARE_CLASS(TBankBLZText)
public:
    int32_t CheckBankCode(BLZ code) override;
    // The code of the bank being edited (0 for a new one): keeping it is
    // no conflict.
    BLZ fEditedCode = kNoBLZ;
};

// The bank of a drag that carries exactly one item of entity data (flavour
// 'ENTI': type code, then id, 8 bytes in host order) of a bank; 0 when the
// drag is anything else.
BLZ DraggedBankCode(ui::DragRef drag);

// The bank-code field of an account editor: only codes of the directory
// are taken, and the editor hears of the bank the field now names.
class TEFKontoBLZNumberText : public TBLZNumberText {
    MA_DECLARE_CLASS(TEFKontoBLZNumberText)
public:
    int32_t CheckBankCode(BLZ code) override;
    // A dragged bank besides dragged text.
    bool CanAcceptDrag(ui::DragRef drag) override;
    // Takes a dragged bank's code at once (no undoable command); text as
    // every edit field does.
    TCommand* NewDropCommand(ui::DragRef drag) override;
    // The bank the field names now (nil for none); the caller keeps its
    // use, a hook that keeps the bank retains it.
    virtual void BankChanged(TBank* bank);
};

// The bank identifier field of an account editor: a code of the directory,
// or a BIC matched first with the bank of the window's German IBAN, then
// with the directory.
class TEFKontoBankcodeText : public TBankcodeText {
    MA_DECLARE_CLASS(TEFKontoBankcodeText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    // The identifier of the window's IBAN field; four blanks for none.
    virtual void SetIBANFieldIdentifier(uint32_t identifier) { fIBANField = identifier; }
    // As TEFKontoBLZNumberText's hook.
    virtual void BankChanged(TBank* bank);

    uint32_t fIBANField = 0x20202020; // '    '

private:
    // The bank of the window's IBAN when it is German; one use.
    TBank* BankOfWindowIBAN();
};

// Registers the unit's classes for view resources.
void InitUBank();
