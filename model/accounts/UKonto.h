// The common base of own and counter-party accounts: what identifies an
// account at a bank (identifying name, holder and address, bank identifier
// and account text in one of the three account formats), its conversions
// between the formats, its columns and import, and its checks with the
// numbered messages of string list 2451. An account has no record of its
// own; each kind writes these fields into its own record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UBank.h"
#include "UBankleitzahl.h"
#include "UEditText.h"
#include "UInMenue.h"
#include "UKontonummer.h"

// The account checks' messages, items 1 to 20.
inline constexpr int16_t kKontoMessages = 2451;
// Pending alerts of the account editor: the bank code is not in the
// directory (parameter: the code in display form); the bank shown changed.
inline constexpr int16_t kBankNotInDirectoryAlert = 2100;
inline constexpr int16_t kShownBankChangedAlert = 2101;

// Capacities of the account's texts.
inline constexpr std::size_t kBezeichnungLength = 31;
inline constexpr std::size_t kInhaberLength = 54;
inline constexpr std::size_t kAddressLineLength = 35;
inline constexpr std::size_t kAnschriftLength = 131;
inline constexpr std::size_t kAnschriftZeilenLength = 255;

// View items of the account editor.
inline constexpr uint32_t kKontoIDItem = 0x49442020;      // 'ID  '
inline constexpr uint32_t kKontoNameItem = 0x4B4E414D;    // 'KNAM'
inline constexpr uint32_t kKontoZusatzItem = 0x4B5A5553;  // 'KZUS'
inline constexpr uint32_t kKontoStrasseItem = 0x53545241; // 'STRA'
inline constexpr uint32_t kKontoOrtItem = 0x4B4F5254;     // 'KORT'
inline constexpr uint32_t kKontoBLZItem = 0x4B424C5A;     // 'KBLZ'
inline constexpr uint32_t kKontoNummerItem = 0x4B4B544F;  // 'KKTO'

// The bank directory as accounts ask it. The directory's bank entities are
// handed out with one use for the caller, who gives it back with
// ReleaseEntity. Without a directory set there is no bank for any code.
class KontoBankDirectory {
public:
    virtual ~KontoBankDirectory() = default;
    // The bank of a code; nil for 0 and for a code the directory lacks.
    virtual TEntity* GetBankByID(BLZ code) = 0;
    // The bank of a BIC; nil when none has it.
    virtual TEntity* FindBankByBIC(std::string_view bic) = 0;
    virtual BLZ GetBankCode(TEntity* bank) = 0;
    virtual std::string GetBankBIC(TEntity* bank) = 0;
    // The bank's name, ", " and its seat.
    virtual std::string GetBankNameAndSeat(TEntity* bank) = 0;
    // Whether the account number passes the bank's check-digit method.
    virtual bool CheckKontonummer(TEntity* bank, std::string_view account) = 0;
};
void SetKontoBankDirectory(KontoBankDirectory* directory);
KontoBankDirectory* GetKontoBankDirectory();

// What the account editor's view does for the account: show a bank (the
// view keeps one use of it) and queue the editor's pending alerts.
class KontoBankView {
public:
    virtual ~KontoBankView() = default;
    virtual void SetShownBank(TEntity* bank, bool clear, bool redraw) = 0;
    virtual TEntity* GetShownBank() = 0;
    virtual void AddPendingAlert(int16_t alertID, const std::string& parameter) = 0;
};

// Item n of the account messages.
std::string KontoMessage(int16_t item);

class TKonto : public TInMenueEntity {
    MA_DECLARE_CLASS(TKonto)
public:
    using TEntity::CheckViewInput;

    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void Validate(mm::Handle& messages, bool& ok) override;

    virtual void IKonto(uint32_t typeCode, int32_t id, TEntityList* ownerList);
    virtual bool ReportsMissingData();
    virtual void SetInhaber(std::string_view text);
    virtual std::string GetInhaber();
    virtual void SetBezeichnung(std::string_view text);
    virtual std::string GetBezeichnung();
    virtual void SetOrt(std::string_view text);
    virtual std::string GetOrt();
    virtual std::string GetOrtOhnePLZ();
    virtual void SetStrasse(std::string_view text);
    virtual std::string GetStrasse();
    virtual void SetZusatz(std::string_view text);
    virtual std::string GetZusatz();
    virtual std::string GetAnschrift();
    virtual bool HasLaenderPrefix();
    virtual std::string GetLaendercode();
    virtual std::string GetAuslandsAnschrift(bool check);
    virtual std::string GetAnschriftZeilen();
    virtual TEntity* GetBank();
    virtual std::string GetBankKennung(int16_t target);
    virtual void SetBankKennung(std::string_view text);
    virtual void SetBLZ(BLZ code);
    virtual BLZ GetBLZ();
    virtual std::string GetBLZText();
    virtual void SetKontonummer(std::string_view text);
    virtual std::string GetKontonummer(int16_t target);
    virtual std::string GetKompaktKontonummer();
    virtual int16_t CalcKontoformat(std::string_view bank, std::string_view account);
    virtual int16_t GetKontoformat();
    // The editor's input: messages of string list 2451, one per line; the
    // error flag for the errors among them.
    virtual void CheckViewInput(std::string& messages, bool& error);
    // The save question asks for the remarks on the editor's input: they
    // are the messages above.
    void CheckViewInputRemarks(std::string& remarks, bool& error) override;

    std::string fBezeichnung;
    std::string fInhaber;
    std::string fZusatz;
    std::string fStrasse;
    std::string fOrt;
    std::string fBankKennung;
    std::string fKontonummer;
    int16_t fKontoformat = kKontoFormatNational;
    BLZ fBLZCache = -1;

protected:
    // The text of an item of the attached edit view; "" without one.
    std::string ItemText(uint32_t identifier);
    void SetItemText(uint32_t identifier, const std::string& text);
    // The bank the edit view shows; nil without one.
    TEntity* ShownBank();
};

// Account-text fields of the editors. Their own refusals are item n of
// string list 2451 with result 1, or -2 for a warning.
class TKontoEditText : public TEditText {
    MA_DECLARE_CLASS(TKontoEditText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

class TIBANKontoEditText : public TEditText {
    MA_DECLARE_CLASS(TIBANKontoEditText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

class TNationalOrIBANKontoEditText : public TEditText {
    MA_DECLARE_CLASS(TNationalOrIBANKontoEditText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

class TIBANKontoOrOtherEditText : public TEditText {
    MA_DECLARE_CLASS(TIBANKontoOrOtherEditText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

// The bank fields of the account editor: while the user types, the
// enclosing view shows the bank of the typed code or BIC.
class TKontoBLZText : public TEFKontoBLZNumberText {
    MA_DECLARE_CLASS(TKontoBLZText)
public:
    void BankChanged(TBank* bank) override;
};

class TKontoBankcodeText : public TEFKontoBankcodeText {
    MA_DECLARE_CLASS(TKontoBankcodeText)
public:
    void BankChanged(TBank* bank) override;
};

// Registers the account-text field classes for view resources and
// installs the bank directory of data file 21 as the accounts' directory.
void InitUKonto();
