// The retrieval and import document: the one object through which
// statements reach the database. It holds the current own account, the
// turnover record that the statement readers and the import scripts fill,
// the numbered script variables and the user variables, reports script runs
// to the protocol of an online operation, and turns the record into a
// pending account entry.
//
// Texts are Mac Roman, each cut to the width its variable or record field
// names. Failures are raised as TMAException: -32532 when an operation needs
// a current own account and none is set, -108 when something cannot be
// made. Script runs never raise: their failures become the run's status.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UDocument.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TEigenkonto;
class TEntity;
class TKontoeintrag;
class TList;
class TRingBuffer;
class TAbrufDocument;
class TAbrufScript;
class TKontobuchDay;
class TMT940Stream;
class TDownloadKontoeintragKartei;
class TWindow;
class CHBCIJob;

// The lists of texts the document uses.
inline constexpr int16_t kAbrufProcedureNames = 3206; // what each procedure does, for the protocol
inline constexpr int16_t kAbrufStatusTexts = 3207;    // the statuses 1 to 37 of a script run
inline constexpr int16_t kAbrufScriptNames = 3208;    // script files of the procedures and profile labels
inline constexpr int16_t kAbrufMessages = 3218;       // protocol messages
inline constexpr int16_t kAbrufTurnoverTexts = 3221;  // texts of taken-over turnovers
// The command that makes the document.
inline constexpr int16_t kAbrufDocumentCommand = 3215;
// The failure of a statement file whose content is no statement the
// program reads; the reading's status text goes with it.
inline constexpr int32_t kStatementFileUnreadable = -25081;

// Statuses of a script run.
enum : int16_t {
    kScriptDone = 1,
    kScriptFailed = 2,
    kScriptStoppedByUser = 14,
    kScriptNotFound = 21,
    kScriptStop = 23,
    kScriptCancelled = -128,
};

// The script language's compiler and runner, which the document drives. A
// run answers its status; a failure it raises is turned into a status by
// the document (-43, file not found, becomes 21).
class AbrufScriptEngine {
public:
    virtual ~AbrufScriptEngine() = default;
    // Reads and compiles the script file `name` in the folder; runs it from
    // the start unless it is only kept for later calls.
    virtual int16_t RunFile(TAbrufDocument& document, std::string_view name, int16_t folder, bool keepOnly) = 0;
    // Runs the bank's profile script from the label; 21 when there is no
    // profile script or no such label.
    virtual int16_t RunLabel(TAbrufDocument& document, std::string_view label) = 0;
};
// Without an engine every run ends with status 21.
void SetAbrufScriptEngine(AbrufScriptEngine* engine);
// The engine of the script language: files from the script folder (folder
// 0) or the profile folder (folder 1), labels of the profile script.
AbrufScriptEngine& StandardAbrufScriptEngine();
void InstallAbrufScriptEngine();
// The kernel's statement objects ask the program before and after they parse
// and for mapped field values; these answers run the current retrieval
// document's class and map hooks (the document is opened when it is not).
void InstallGenericObjectAnswers();

// The record of the turnover being read; the widths are those of the texts.
struct AbrufUmsatzRecord {
    std::string bankCode;           // 11: counter-party bank code or BIC
    std::string account;            // 43: counter-party account number or IBAN
    std::string name;               // 54
    std::string bookingText;        // 31
    std::string medium;             // 15
    std::string purpose;            // 255
    std::string additionalPurpose;  // 255
    std::array<std::string, 2> transactionTexts; // 15 each
    std::string amountDigits, amountDecimals;   // 15 each
    std::string euroDigits, euroDecimals;       // 15 each
    bool debit = false;
    std::string bookingDateText, valueDateText, entryDateText; // 15 each
    std::string checkNumber;        // 35
    std::string primanota;          // 10
    std::string bookingKey;         // 15
    int16_t businessCode = 0;
    bool bookingTextFromCode = false;
    bool bookingTextGiven = false;  // by a script or a collective booking
    std::string purposeLines;       // 255: the lines collected by AddPurposeLine
    int16_t textKey = -1;           // -1: none
    int16_t textKeyExtension = 0;
    std::string formatLabel = "Plain";
    std::string eref, kref, mref, cred, bref, rref, purp, iref; // 35 each
    int16_t parserVersion = 0;
    WaehrungCode amountCurrency = kWaehrungEUR;
    std::string currency;           // three letters, empty for none
    std::array<std::string, 6> purposeRows; // the first six purpose lines
    std::string currentLine;        // 255: the line being handled
    std::string note;               // 255
    int32_t entryNumber = 0;        // stored into every filed entry
};

// A source of a job's statement data: fills the bytes of the part (from
// 1) of booked or pending data; false when there is no such part.
using AbrufPartReader = std::function<bool(int32_t part, bool pending, std::string& bytes)>;
// The flags of the turnover runs: review even when nothing is new; store
// the retrieval date when no review opens; merge with the stored entries
// (else every downloaded entry counts as new).
inline constexpr int32_t kAbrufShowReview = 1;
inline constexpr int32_t kAbrufStoreRetrieval = 2;
inline constexpr int32_t kAbrufMerge = 4;

// One structured turnover record of a job; amounts in currency units.
struct AbrufStrukturUmsatz {
    std::string currency = "EUR";
    double amount = 0;
    DMYLong bookingDate = 0, secondDate = 0, thirdDate = 0;
    std::string purpose;
    std::vector<std::string> purposeLines;
    // The amount before a conversion (0: none), its currency and the rate.
    double originalAmount = 0;
    std::string originalCurrency;
    double rate = 0;
    std::vector<std::string> texts;
};
// One PayPal transaction; amounts in currency units.
struct AbrufPayPalTransaktion {
    DMYLong date = 0;
    std::string type, status, name;
    std::vector<std::string> texts;
    std::string note;
    double amount = 0;
    std::string currency;
    double fee = 0;
    std::string feeCurrency;
};
// Hands out record `index` (from 1): 0, or -32511 after the last one, or
// another kernel code.
using AbrufStrukturQuelle = std::function<int32_t(int32_t index, AbrufStrukturUmsatz& record)>;
using AbrufPayPalQuelle = std::function<int32_t(int32_t index, AbrufPayPalTransaktion& record)>;
// The notes of converted amounts (^0 amount, ^1 currency, ^2 rate) and of
// fees (^0 fee, ^1 its currency).
inline constexpr int16_t kAbrufConversionNote = 3222;
inline constexpr int16_t kAbrufFeeNote = 3223;

class TAbrufDocument : public TDocument {
    MA_DECLARE_CLASS(TAbrufDocument)
public:
    void Free() override;
    void DoInitialState() override;
    void DoMakeViews(bool forPrinting) override;

    virtual void InitAbrufDocument();
    // Runs procedure 8; -108 unless it ends with 1, 14 or 21.
    virtual void RunStartupScript();
    virtual int16_t RunScriptFile(std::string_view name, int16_t folder, bool quiet, bool keep,
                                  bool ignoreMissing = false);
    virtual std::string GetVariable(int32_t number);
    virtual void SetVariable(int32_t number, std::string_view text);
    virtual int16_t RunProfileLabel(int16_t index);
    virtual int32_t GetVariableNumber(int32_t number);
    virtual bool GetVariableFlag(int32_t number);
    virtual int16_t RunProcedure(int16_t index);

    // Building an entry from the record.
    virtual TKontoeintrag* BuildEntry(int32_t source, DMYLong& date, int16_t kindHint, TList* target);
    virtual TKontoeintrag* BuildEntryWithDates(int32_t source, int16_t kindHint, DMYLong bookingDate,
                                               DMYLong valueDate, double cents, TList* target);
    virtual void AppendText(std::string_view text, std::string& target, bool blank);
    virtual TKontoeintrag* NewTurnoverEntry(int32_t source, int16_t kindHint);
    virtual void ApplyBookingText(TKontoeintrag* entry);
    virtual void ApplyAmounts(TKontoeintrag* entry);
    virtual void ApplyAmount(TKontoeintrag* entry, double cents);
    virtual bool ApplyRecordDates(TKontoeintrag* entry, DMYLong& bookingDate);
    virtual void ApplyDates(TKontoeintrag* entry, DMYLong bookingDate, DMYLong valueDate);
    virtual void ApplyMedium(TKontoeintrag* entry);
    virtual void AppendRecordPurpose(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyPurposeText(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyCounterpartyName(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyTransactionText(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyCheckNumber(TKontoeintrag* entry, std::string& purpose);
    virtual bool ExtractPurposeIBAN(TKontoeintrag* entry);
    virtual void ApplyCounterpartyAccount(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyTextKey(TKontoeintrag* entry);
    virtual void DetectOwnTransfer(TKontoeintrag* entry);
    virtual void DetectOwnAccountName(TKontoeintrag* entry);
    virtual void ApplyPrimanota(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyEndToEndReference(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyCreditorReference(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyMandateReference(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyCreditorId(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyBankReference(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyReturnReference(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyPurposeCode(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyInstructionId(TKontoeintrag* entry, std::string& purpose);
    virtual void ApplyOrderType(TKontoeintrag* entry);
    virtual void FileEntry(TKontoeintrag* entry, const std::string& purpose, bool toWorkingList, TList* target);

    virtual void LogMessageByNumber(int16_t item, int16_t level);
    virtual void AddProtocolItem(std::string_view text, int16_t level, int32_t code);
    virtual std::string GetErrorText(int32_t status);
    virtual void ReportScriptResult(std::string_view text, int32_t status, int32_t code);

    virtual void ClearTransactionTexts();
    virtual void ClearRecord();
    virtual void ClearDayList();
    virtual void ClearBalanceFields();
    virtual void ReleaseAccount();
    virtual void SetAccount(TEigenkonto* account);
    virtual void SetAccountOfEntry(TKontoeintrag* entry);
    virtual void AddPurposeLine(std::string_view line);
    virtual void ApplyBusinessCode(int16_t code);
    virtual void ApplyBookingKey(std::string_view key);
    virtual int32_t FindUserVariable(std::string_view name, bool create);
    virtual WaehrungCode CurrencyForEntry(TKontoeintrag* entry);
    virtual void SetImportSource(TEntity* source);

    // Bank profiles, profile scripts and their hooks.
    // Prepares the options and the profile script for the account's bank
    // and the run mode: 1 ready, 21 no profile or script, else the status
    // of the script run that failed. Later calls for the same bank and mode
    // answer the stored status without work.
    virtual int16_t PrepareForAccount(TEigenkonto* account, bool& profileMade, int16_t mode);
    // 8 when the eight characters after the name's first "_" match the bank
    // code (each a digit equal to the code's or "x"), else 0.
    virtual int16_t MatchProfileName(std::string_view fileName, std::string_view bankCode);
    // Visits the folder's items by index until the test answers true.
    virtual void ForEachProfileFile(int32_t folderID, const std::function<bool(const std::string&)>& test);
    virtual std::string FindProfileFile(std::string_view bankCode, int32_t folderID);
    virtual bool LoadFilterProfile(std::string_view bankCode);
    // group 0 "NS", 1 "86", 2 "61"; true when a hook ran with status 1.
    virtual bool RunFieldHook(int16_t group, int32_t subfield);
    virtual int32_t RunClassHook(uintptr_t object, bool after);
    virtual int32_t RunMapHook(uintptr_t object, int32_t fieldCode, std::string& value);
    virtual void AppendToVariable(int32_t number, std::string_view text);
    // 109 puts the text into the emptied ring buffer; others do nothing.
    virtual void RunDocumentCommand(int32_t command, std::string_view text);
    // Whether the profile script has the label of the list's item.
    bool HasProfileLabel(int16_t item);

    // New-entry detection: which downloaded entries (d) are already stored
    // (s), the balance entries of a download and booking dates without a
    // year. Amounts are cents, as the entries' own.
    virtual bool SameAmountAndDates(TKontoeintrag* s, TKontoeintrag* d);
    virtual bool DiffersInAmountOrDates(TKontoeintrag* s, TKontoeintrag* d);
    virtual bool SameEntryAndPurpose(TKontoeintrag* s, TKontoeintrag* d);
    virtual bool SameEntryIgnoringReference(TKontoeintrag* s, TKontoeintrag* d);
    virtual bool MatchesEntry(TKontoeintrag* s, TKontoeintrag* d, double threshold);
    // Removes from the list every entry that is already stored; `changed`
    // tells that stored entries of a day were compared.
    virtual void MergeDownloadedEntries(TList* list, TKontoeintrag* openingBalance, bool& changed);
    // The entries first..last (1-based, one date) against the day book;
    // `last` follows the removals. True when a stored entry took a
    // downloaded one's place.
    virtual bool MatchDayEntries(TList* list, int32_t first, int32_t& last, TKontobuchDay* day, bool lastDay);
    virtual int32_t DropLeadingMatches(TList* stored, int32_t position, TList* list, int32_t count);
    virtual void DropEntriesFrom(TList* list, int32_t from, int32_t to);
    virtual TKontoeintrag* NewBalanceEntry();
    virtual TKontoeintrag* AddBalanceEntry(WaehrungCode currency, DMYLong date, double cents);
    virtual void AddDayBalanceEntry(TList* list, TKontoeintrag* balanceEntry, double cents);
    virtual TKontoeintrag* AddStatementBalance(DMYLong date, bool flag);
    virtual void FileOpeningBalance(TKontoeintrag*& balanceEntry, TList* list);
    virtual void FileClosingBalance(TKontoeintrag* balanceEntry, TList* list);
    virtual bool FileDayBalance(TKontoeintrag* balanceEntry, bool merged, TKontoeintrag* templateEntry, TList* list);
    virtual bool FileBalanceEntry(TKontoeintrag* balanceEntry, TList* list);
    // In cents of the account's currency, rounded to whole cents.
    virtual double BalanceDifference(TKontoeintrag* balanceEntry, DMYLong date);
    virtual bool SumPendingAfter(TList* list, TKontoeintrag* balanceEntry, double& sum);
    virtual int32_t StoredCountForDate(DMYLong date);
    virtual DMYLong ResolveBookingYear(DMYLong date, DMYLong& reference, DMYLong from, DMYLong to);
    virtual DMYLong DateEntriesFromList(std::string_view fromText, std::string_view toText, TList* list);
    // The correction of a difference between balances, made from the template.
    virtual TKontoeintrag* NewCorrectionEntry(TKontoeintrag* templateEntry, double amount, DMYLong date);

    // The own account a statement file is for, with one use for the caller:
    // found by its connection, chosen by the user, or made and stored.
    virtual TEigenkonto* ImportFileForAccount(std::string_view name, std::string_view bankCode,
                                              std::string_view account, std::string_view bic, std::string_view iban);
    // A statement file, read whole; every account it names is finished
    // with its own review. Failures of the file are raised: content that
    // cannot be read as a statement as kStatementFileUnreadable, with the
    // status text of the fault in gExtraAlertText.
    virtual void ImportStatementFile(const std::string& path);
    // The booked items of one account of a SEPA-file job that read a camt
    // file (account: IBAN or number, bank code: BIC or bank code, as the
    // job names them), reconciled with the own account's stored entries
    // like downloaded turnovers and handed to its review. Failures of the
    // kernel and of the account are raised.
    virtual void ImportPaymentFile(CHBCIJob* job, const std::string& account, const std::string& bankCode);
    // The items of list `index` (booked or pending) of a job's booking-item
    // answer to order `refCon` (null for a SEPA-file job) built into the
    // list; the first day's opening and the last day's closing balance
    // become balance entries where asked and in the account's currency.
    virtual void ReadBookingItems(CHBCIJob* job, void* refCon, bool booked, int32_t index, TList* list,
                                  TKontoeintrag** opening, TKontoeintrag** closing);
    // The booking items of an executed camt turnover query: booked ones,
    // then pending ones, merged and reviewed as the statement runs are.
    // Items of more than one account in either list: -32532.
    virtual void ImportBookingItemsJob(CHBCIJob* job, void* refCon, TEigenkonto* account, int32_t flags);
    // The stream met another account: the last one is finished, the new
    // one made current with a new list of downloaded entries.
    virtual void PrepareStreamImport(TMT940Stream* stream, TEigenkonto* account);
    // Finishes the current account's part of a statement file: dates,
    // balances, the merge with the stored entries and the review.
    virtual void ImportStatementStreamOf(TMT940Stream* stream);
    // Statements the kernel parsed (parser version 2): every booking of the
    // tree becomes an entry of the target; answers how many did.
    virtual int32_t ReadStatementObjects(uintptr_t tree, TList* target);
    // One booking object (its :61: and :86: parts) read into the record and
    // built into an entry of the target.
    virtual TKontoeintrag* TakeTurnoverObject(uintptr_t booking, TList* target);
    // The turnovers of one account from a source of statement parts:
    // booked ones, then pending ones, merged with the stored entries and
    // handed to the review. Flags are kAbruf... below; `job` is the kernel
    // job the parts come from (0: none), whose own parse the kernel reader
    // then takes.
    virtual void ImportAccountTurnovers(TEigenkonto* account, const AbrufPartReader& reader,
                                        int32_t flags, uintptr_t job = 0, void* refCon = nullptr);
    // The statement data of an executed turnover job: the answers to its
    // order `refCon`.
    virtual void ImportTurnoverJob(uintptr_t job, void* refCon, TEigenkonto* account, int32_t flags);
    // The booked (or pending) parts read into the list by the reader the
    // parser version names; answers the closing balance entry (booked
    // data of the stream reader only) and sets the opening one.
    virtual TKontoeintrag* ReadTurnoverAnswer(const AbrufPartReader& reader,
                                              bool pending, uintptr_t job, void* refCon, TList* list,
                                              TKontoeintrag*& opening, TKontoeintrag* templateEntry);
    virtual TKontoeintrag* ReadStatementStream(const AbrufPartReader& reader,
                                               bool pending, TList* list, TKontoeintrag*& opening,
                                               TKontoeintrag* templateEntry);
    virtual void ReadStatementObjectsOf(const AbrufPartReader& reader, bool pending,
                                        uintptr_t job, void* refCon, TList* list);
    // Structured turnover records, one entry each, merged and reviewed as
    // the statement runs are.
    virtual void ImportStructuredTurnovers(TEigenkonto* account, const AbrufStrukturQuelle& source, int32_t flags);
    virtual TKontoeintrag* NewStructuredTurnoverEntry(const AbrufStrukturUmsatz& record);
    // PayPal transactions; a payment in another currency with its two
    // conversions becomes one entry. The balance the service reported
    // (cents) closes the download; the run always merges.
    virtual void ImportPayPalTurnovers(TEigenkonto* account, const AbrufPayPalQuelle& source,
                                       std::optional<double> balanceCents, int32_t flags);
    // The entry of a transaction; a foreign currency (empty: none) and
    // amount make the conversion note.
    virtual TKontoeintrag* NewPayPalEntry(const AbrufPayPalTransaktion& record, std::string_view foreignCurrency,
                                          double foreignAmount);
    // A balance of the bank (cents) on the date that the book does not
    // reach: a correction entry of the difference (cents, signed) and the
    // balance, for review in the account-matching window, which is
    // answered not yet open (none when a test's review takes them).
    virtual TWindow* BookBalanceCorrection(TEigenkonto* account, WaehrungCode currency, DMYLong date,
                                           double bankCents, double correctionCents);
    // Hands the list (which the review then owns) to the review of the
    // current account: its window, shown unless the account's type value
    // is 4 or more and `showAlways` is off.
    virtual void OpenReviewWindow(TDownloadKontoeintragKartei* list, bool showAlways, bool balancesFiled,
                                  int32_t newCount);

    TEigenkonto* GetAccount() const { return fAccount; }
    TEntity* GetImportSource() const { return fImportSource; }
    TList* GetWorkingList() const { return fWorkingList; }
    // The caller's protocol list of THBCIProtokollItem for an online
    // operation; the document appends to it but does not own it.
    void SetProtocolList(TList* list) { fProtocolList = list; }
    const std::string& GetLastActionText() const { return fLastAction; }
    int16_t CountUserVariables() const { return static_cast<int16_t>(fUserVariables.size()); }
    const std::vector<std::string>& GetTextList() const { return fTextList; }
    TRingBuffer* GetRingBuffer() const { return fRingBuffer; }

    // The short text of the current retrieval (variable 28), which the
    // execution's error lines of a retrieval carry, and the first error
    // number such a line gave during the document's life (0 while none).
    const std::string& GetKurztext() const { return fShortText28; }
    int32_t GetErsteFehlernummer() const { return fErsteFehlernummer; }
    void SetErsteFehlernummer(int32_t number) { fErsteFehlernummer = number; }

    AbrufUmsatzRecord fRecord;
    int32_t fErsteFehlernummer = 0;
    int32_t fDataCentre = 0;
    int16_t fRunMode = 1;
    DMYLong fEarliestDate = 0;
    DMYLong fLatestDate = 0;
    int32_t fRunCount = 0;
    std::array<double, 3> fRunSums{};
    // Handle of the current kernel object; pointer-sized, as the kernel's
    // handles are (variable 193 reads and writes it in full).
    uintptr_t fGenericObject = 0;
    // What the kernel's last offer of text to an object carried, and the
    // count of characters the object's "_pre" procedure says it took.
    std::string fCallbackText;
    int16_t fResultVariable = 0;
    // The script whose command is running; variable 100 reads its text.
    TAbrufScript* fRunningScript = nullptr;
    // The bank's compiled profile script (owned) and what the last
    // preparation was for.
    TAbrufScript* fProfileScript = nullptr;
    int32_t fPreparedBank = -1;
    int16_t fPreparedMode = -1;
    std::string fPreparedAccount;
    int16_t fPreparedStatus = 1;
    // What the stream reader may ask of the profile script.
    std::array<bool, 5> fProfileCapabilities{};

private:
    struct UserVariable {
        std::string name;  // 31
        std::string value; // 255
    };
    std::string ReadGenericField(int32_t code);
    void WriteGenericField(int32_t code, std::string_view text);
    // Appends a SEPA reference with its prefix; "NONREF" only where kept.
    void AppendSepaReference(std::string& purpose, const std::string& value, std::string_view prefix, bool ownLine,
                             bool keepNonref);
    int16_t RunGuarded(const std::function<int16_t()>& run);
    // The steps both builders share, with their own dating and amounts.
    TKontoeintrag* BuildChain(int32_t source, int16_t kindHint, TList* target,
                              const std::function<bool(TKontoeintrag*)>& dates,
                              const std::function<void(TKontoeintrag*)>& amounts, bool instructionId);

    TEigenkonto* fAccount = nullptr;
    TEntity* fImportSource = nullptr;
    // The run of a statement file: the list and template entry of the
    // account being read.
    TDownloadKontoeintragKartei* fStreamList = nullptr;
    TKontoeintrag* fStreamTemplate = nullptr;
    TList* fProtocolList = nullptr;
    TList* fWorkingList = nullptr;
    TRingBuffer* fRingBuffer = nullptr;
    std::string fLastAction;
    std::vector<UserVariable> fUserVariables;
    std::vector<std::string> fTextList;
    std::array<uint8_t, 210> fFlags{};
    std::array<int32_t, 210> fNumbers{};
    std::array<std::string, 10> fGeneralTexts;  // 30..39
    std::array<std::string, 7> fShortTexts;     // 68..74
    std::string fShortText28, fMask, fProfileName, fText166, fText194, fText178;
    std::string fText75, fText103, fPinText, fText182;
    DMYLong fAccountDate = 0;
    std::array<int16_t, 41> fLabelCache{};
    std::array<std::array<int16_t, 157>, 4> fFieldHookCache{};
    void ResetLabelCaches();
    void ResetForBank(std::string_view bankCode);
};

// The bank's data-centre code from the kernel (0 when it names none).
int32_t AbrufBankDataCentre(std::string_view bankCode);
// Test seam: answers in place of the kernel; an empty function restores it.
void SetAbrufDataCentreForTesting(std::function<int32_t(std::string_view)> lookup);

// The questions of a statement import to the user. Shortened: whether the
// own account with the number less its trailing "00" is meant (1 takes
// it). Choose: the own account for a file that names none (nil and
// `makeNew` false cancel).
class AbrufKontoRueckfrage {
public:
    virtual ~AbrufKontoRueckfrage() = default;
    virtual int16_t AskShortened(const std::string& bankCode, const std::string& account,
                                 const std::string& shortened) = 0;
    virtual TEigenkonto* ChooseAccount(bool& makeNew) = 0;
};
// Nil restores the alerts and windows of the program.
void SetAbrufKontoRueckfrage(AbrufKontoRueckfrage* questions);
inline constexpr int16_t kAlertShortenedAccount = 3314;
// The window in which the user chooses the own account of a file that
// names none, or asks for a new one; made, not shown.
inline constexpr int16_t kAccountChooserView = 3221;
TWindow* MakeAccountChooser();

// Stands in for the review window (tests): takes over the list of
// downloaded entries.
class AbrufReview {
public:
    virtual ~AbrufReview() = default;
    virtual void Review(TAbrufDocument& document, TEigenkonto* account, TDownloadKontoeintragKartei* list,
                        bool balancesFiled, int32_t newCount) = 0;
};
void SetAbrufReview(AbrufReview* review);

// Puts the runs into the order execution: the statement data, booking
// items, credit-card turnovers and PayPal transactions of an executed
// account query are imported into the query's own account through the
// current retrieval document (made when none is open), and a balance the
// bank reports apart from the book is booked as a correction for review.
void InstallTurnoverImports();

// The current retrieval document; nil when none is open.
TAbrufDocument* GetCurrentAbrufDocument();
// Makes the document for its command (failure -108 when it cannot be made)
// unless one exists, and answers the current one.
TAbrufDocument* EnsureAbrufDocument();

// The reconciliation stores what the user takes over as new records; the
// turnovers come from the statement as plain entries and are numbered here,
// in the list's order.
void NumberTurnovers(TList* list);
