// The counter-party account: the account of a payee or payer, with an
// e-mail address and the data of a SEPA direct-debit mandate on top of the
// account data, stored in data file 30. Besides the entity: the lookups by
// id, name and account, the automatic entry of counter-party accounts when
// entries are saved, the user settings that switch it and the typing
// completion, and the generator of mandate references whose settings (and
// running number) live in the database itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UKonto.h"
#include "UNumbers.h"

inline constexpr uint32_t kFremdkontoType = 0x464B4F4E; // 'FKON'
inline constexpr int16_t kFremdkontoFile = 30;
inline constexpr int32_t kFremdkontoRecordLength = 738;
inline constexpr int16_t kFremdkontoIDCounter = 2200;
inline constexpr int16_t kFremdkontoStrList = 2200;
inline constexpr int16_t kNewFremdkontoName = 2201;
inline constexpr int16_t kFremdkontoEditView = 2201;
inline constexpr int16_t kFremdkontoMessages = 2203;
inline constexpr int16_t kFremdkontoColumnCount = 14;

inline constexpr std::size_t kEMailLength = 127;
inline constexpr std::size_t kMandatsIDLength = 35;
// The holder-name field of the record holds one character more than the
// account's holder name.
inline constexpr std::size_t kFremdInhaberFieldLength = 55;

// Editor items of the counter-party fields.
inline constexpr uint32_t kFremdkontoMailItem = 0x4D41494C; // 'MAIL'
inline constexpr uint32_t kFremdkontoMIIDItem = 0x4D494944; // 'MIID'
inline constexpr uint32_t kFremdkontoKMDAItem = 0x4B4D4441; // 'KMDA'
inline constexpr uint32_t kFremdkontoKMDVItem = 0x4B4D4456; // 'KMDV'
inline constexpr uint32_t kFremdkontoKMDBItem = 0x4B4D4442; // 'KMDB'
inline constexpr uint32_t kFremdkontoKMDLItem = 0x4B4D444C; // 'KMDL'

class TFremdkonto : public TKonto {
    MA_DECLARE_CLASS(TFremdkonto)
public:
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetDisplayName(std::string& text) override;
    int16_t GetColumnCount() override;
    int16_t GetStrListID() override;
    int16_t GetEditViewID() override;
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void CheckViewInput(std::string& messages, bool& error) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    int16_t MapFieldNo(int16_t field) override;
    // The e-mail, mandate reference and mandate dates only when set.
    bool IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    // An element named as the tag of "BLZ" is the bank code column.
    int16_t FindXMLFieldByName(std::string_view name, mm::Handle fieldMap) override;
    int16_t GetIDCounterNo() override;
    std::string GetBankKennung(int16_t target) override;
    std::string GetKontonummer(int16_t target) override;

    virtual void IFremdkonto(int32_t id, TEntityList* ownerList);
    virtual bool IsValidEMail(std::string_view text);
    virtual std::string GetMandatsID() { return fMandatsID; }
    virtual DMYLong GetMandatsDatum() { return fMandatsDatum; }
    virtual DMYLong GetMandatGueltigAb() { return fMandatGueltigAb; }
    virtual DMYLong GetMandatGueltigBis() { return fMandatGueltigBis; }
    virtual void SetMandatGueltigBis(DMYLong date) { fMandatGueltigBis = date; }
    virtual DMYLong GetMandatLetzteNutzung() { return fMandatLetzteNutzung; }
    virtual void SetMandatLetzteNutzung(DMYLong date) { fMandatLetzteNutzung = date; }
    virtual bool IsMandatGueltigAm(DMYLong date);

    std::string fEMail;
    std::string fMandatsID;
    DMYLong fMandatsDatum = 0;
    DMYLong fMandatGueltigAb = 0;
    DMYLong fMandatGueltigBis = 0;
    DMYLong fMandatLetzteNutzung = 0;
    // The check-digit library's answer of the last IBAN or BIC derived from
    // a national account; 0 when nothing was derived.
    int32_t fIBANErgebnis = 0;

private:
    // Adds item n of the counter-party messages for the name and e-mail
    // rules; true when both hold.
    bool CheckNameAndMail(std::string_view name, std::string_view mail, std::string& messages);
};

// Lookups; an account comes with one use for the caller (ReleaseEntity).
// Nil for id 0, a missing record or an empty name; other store failures
// are raised.
TFremdkonto* GetFremdkontoByID(int32_t id);
TFremdkonto* FindFremdkontoByName(std::string_view name);
// Reads the record with the bank text and the stripped account text into
// the 738-byte buffer; 0 when found, else the store's code (never raises).
int32_t FindFremdkontoRecordByAccount(std::string_view bank, std::string_view account, void* record);

// The automatic entry of the counter-party account of a saved entry. Never
// raises: the entry is stored already.
void AutoEnterFremdkonto(std::string_view name, std::string_view bank, std::string_view account);

// The user settings.
bool GetAutoCompletionFK();
void SetAutoCompletionFK(bool on);
bool GetAutoEnterFremdkonto(int16_t entryKind);
void SetAutoEnterFremdkonto(int16_t entryKind, bool on);

// An empty text, or 1 to 35 characters of the SEPA restricted set.
bool IsValidSepaIDOrEmpty(std::string_view text);

// ---- mandate references

inline constexpr uint32_t kMandatsIDResourceType = 0x4D444944; // 'MDID'
inline constexpr int16_t kMandatsIDResourceNumber = 1;
inline constexpr int32_t kMandatsIDSettingsLength = 36;
inline constexpr std::size_t kMandatsIDAffixLength = 13;

struct MandatsIDSettings {
    std::string Praefix;
    std::string Postfix;
    int32_t NaechsteNummer = 0;
    int32_t Stellen = 0;
};

// The stored settings; the empty settings when none are stored or they
// cannot be read.
MandatsIDSettings ReadMandatsIDSettings();
// As above, but answers whether the settings were read (true also when none
// are stored yet) and passes the store's code of a failed read.
bool TryReadMandatsIDSettings(MandatsIDSettings& settings, int32_t& error);
// Writes the settings; answers 0 or the store's code, never raises.
int32_t WriteMandatsIDSettings(const MandatsIDSettings& settings);
// The next mandate reference. The number is handed out only once the
// raised counter is stored: a counter that cannot be read (other than not
// stored yet) or not written raises the store's failure, so no reference
// is ever handed out twice.
std::string NewMandatsID();
std::string FormatMandatsIDSettings();
// Sets the settings from the document's text form; a malformed text
// changes nothing, and the stored counter never goes back.
void ParseMandatsIDSettings(std::string_view text);
// The text form read without the database: false for a malformed text,
// which leaves `settings` as it was.
bool ParseMandatsIDText(std::string_view text, MandatsIDSettings& settings);
// The 36-byte image of the settings resource and back.
void MandatsIDSettingsToImage(const MandatsIDSettings& settings, uint8_t* image);
MandatsIDSettings MandatsIDSettingsFromImage(const uint8_t* image);

// Starts the unit: no current list, the list's commands in context menus.
void InitUFremdkonto();
