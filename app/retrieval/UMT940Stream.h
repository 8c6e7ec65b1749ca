// The MT940 statement reader of the retrieval document: SWIFT statement text
// pushed byte by byte through a chain of stages (see UDataStreams.h). The
// stream finds the field tags; for every field it puts the reader of that
// tag in front of itself, which reads the field into the document's
// turnover record and steps out when the next field begins. The bookings
// are built by the document as each one is complete.
//
// Everything the readers ask of the document goes through MT940Receiver, so
// that a statement file can be read into a document or into a test's
// recorder alike. Failures are TMAExceptions with the small codes of the
// stream (3 syntax, 16 amount, 20 line end, 27 currency or sign, 32 state,
// 34 blank), -108 or -32532, reported to the document before they are
// raised. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "UDataStreams.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TList;
class TAbrufDocument;
class TEntity;
struct AbrufUmsatzRecord;

// The list of field tags; the readers are bound to these item numbers.
inline constexpr int16_t kMT940TagList = 3212;
inline constexpr int16_t kMT940AccountText = 3218;
enum : int16_t {
    kTag25 = 3,
    kTag60F = 6,
    kTag60M = 7,
    kTag61 = 8,
    kTag62F = 9,
    kTag62M = 10,
    kTag86 = 13,
    kTagNS = 14,
};

// The group of a field tag in the names of the profile script's field hooks
// (0 "NS", 1 "86", 2 "61"); -1 for a tag without hooks.
int16_t MT940FieldHookGroup(int16_t tag);

// What the stream and its readers ask of the retrieval document.
class MT940Receiver {
public:
    virtual ~MT940Receiver() = default;
    virtual AbrufUmsatzRecord& Record() = 0;
    virtual void AddProtocolItem(std::string_view text, int16_t level, bool visible) = 0;
    virtual void ReportScriptResult(std::string_view text, int32_t status, bool flag) = 0;
    virtual std::string GetVariable(int32_t number) = 0;
    virtual bool GetVariableFlag(int32_t number) = 0;
    virtual void SetVariable(int32_t number, std::string_view text) = 0;
    virtual void AppendToVariable(int32_t number, std::string_view text) = 0;
    // May change the line (the document's purpose rules).
    virtual void AddPurposeLine(std::string& line) = 0;
    virtual void ApplyBusinessCode(int16_t code) = 0;
    virtual void ApplyBookingKey(std::string_view key) = 0;
    // Whether the bank's profile script took the text of the field.
    virtual bool RunFieldHook(int16_t field, int32_t number) = 0;
    // Dates the entries read so far; answers the date that counts as read.
    virtual DMYLong DateEntriesFromList(std::string_view entryDate, std::string_view newDate, TList* working) = 0;
    // Builds and files the entry of the record; answers its date.
    virtual DMYLong BuildEntry(TList* working, bool balanceFlag) = 0;
    virtual void ClearRecord() = 0;
    // Records an opening balance; answers the balance entry (or nil).
    virtual TEntity* AddBalanceEntry(WaehrungCode currency, bool balanceFlag, DMYLong date, double cents) = 0;
    virtual void ReleaseBalanceEntry(TEntity* entry) = 0;
    // The own account with that bank code and account number: an opaque
    // key, 0 for none. The current one answers from CurrentAccountKey.
    virtual uintptr_t ImportFileForAccount(std::string_view bankCode, std::string_view account,
                                           std::string_view text) = 0;
    virtual uintptr_t CurrentAccountKey() = 0;
    virtual void PrepareStreamImport(uintptr_t account) = 0;
    virtual WaehrungCode AccountCurrency() = 0;
};

// The closing balance picked from fields 62F and 62M.
struct MT940ClosingBalance {
    std::string digits, decimals;
    WaehrungCode currency = kWaehrungEUR;
    bool debit = false;
    int16_t rank = 0;
    bool stop = false;
};

class TMT940Stream : public TDataStream {
    MA_DECLARE_CLASS(TMT940Stream)
public:
    void Free() override;
    void Write(const uint8_t* data, int32_t& count) override;
    // A failing token reader closes the chain: the stages in front step
    // out, but the stream stays for the document that made it to free.
    void Close() override;
    [[noreturn]] void FailAndClose(int32_t error) override;

    virtual void InitMT940Stream(MT940Receiver* document, TList* working, bool balanceFlag, bool accountLookup);
    virtual void StartLineEnd();
    virtual void StartField(int16_t tag);
    virtual int16_t FieldNumberOf(std::string_view text);
    virtual void FinishBooking();
    [[noreturn]] virtual void RejectBlank(TDataStream* reader);

    // Offers bytes to the head of the chain until all are taken.
    virtual void PutAtHead(const uint8_t* data, int32_t count);
    // Takes the stages in front out and raises the code.
    [[noreturn]] void Fail(int32_t code);

    MT940Receiver* fDocument = nullptr;
    TList* fWorking = nullptr;
    DMYLong fLatestDate = 0;
    int16_t fState = 0;
    int16_t fTag = 0;
    uint8_t fLineEnd1 = 0x0D;
    uint8_t fLineEnd2 = 0x0A;
    bool fBookingPending = false;
    bool fBalanceFlag = false;
    bool fAccountLookup = false;
    uintptr_t fStatement = 0;
    TEntity* fOpeningEntry = nullptr;
    DMYLong fOpeningDate = 0;
    MT940ClosingBalance fClosing;
};

// A statement file: ISO 8859-1 turned into the program's characters first.
class TMT940StreamFile : public TMT940Stream {
    MA_DECLARE_CLASS(TMT940StreamFile)
public:
    void PutAtHead(const uint8_t* data, int32_t count) override;
    virtual void InitMT940StreamFile(MT940Receiver* document, TList* working, bool balanceFlag, bool accountLookup);
};

// The amount text split into digits and two decimals; false for a text of
// no or more than 15 characters or non-zero digits beyond the second decimal.
bool SplitAmount(std::string_view text, std::string& digits, std::string& decimals);
// YYMMDD as "dd.MM.yyyy" (YY below 80 in 20YY); anything else empty.
std::string ConvertStatementDate(std::string_view text);
// YYYYMMDD as "dd.MM.yyyy"; false when the century is not 19 or 20.
bool ConvertLongStatementDate(std::string_view text, std::string& date);

// The unit start: the shared field readers (once).
void InitUMT940Stream();
