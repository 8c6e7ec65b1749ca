// The application object that answers the banking kernel's requests:
// KernelCallback (UHBCI.h) calls one of its virtual operations per request
// kind. It owns the run's protocol handler, keeps the identifiers the
// kernel asks the program to store (file 48), asks for files and prints the
// INI letter. Every online operation installs a subclass of its own as
// gHBCIOutputHandler for its duration; this base answers every request in a
// way that suits a run without a special operation.
//
// The operations stand in the class's slot order. Request operations whose
// handling the program does not have yet answer -1, the answer the kernel
// gets for a request nobody serves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "HBCICallbackRecord.h"
#include "UObject.h"
#include "UZugangIDRecord.h"

class TDialogView;
class TEigenkonto;
class TEntity;
class TUPDChangeRecord;
class TZugangChangeRecord;
class TTEView;
struct TANDialogFields;
class TWindow;
class THBCIProtokollHandler;
class THBCIProtokollItem;
namespace ui {
struct Window;
}

// Texts of the handler: messages, file prompts and file kinds.
inline constexpr int16_t kHBCIMessageTexts = 3101;
inline constexpr int16_t kHBCIFilePrompts = 3102;
inline constexpr int16_t kHBCIFileKinds = 3106;
inline constexpr int16_t kAlertReplaceNotAllowed = 3121;
// Hints added to return messages ('STR#'): the one after a refused start
// date of a statement query.
inline constexpr int16_t kHBCIReturnHints = 3103;
inline constexpr int16_t kHBCIVonDatumHint = 11;
// The views and alerts of the requests that ask the user.
inline constexpr int16_t kSecureTextView = 3103;
inline constexpr int16_t kRequestAlert = 3110; // 'SAlr'
inline constexpr int16_t kClass2ReaderView = 3111;
inline constexpr int16_t kGetTextView = 3118;
inline constexpr int16_t kGetTextSecondView = 3119;
inline constexpr int16_t kVerifyIniHashView = 3120;
inline constexpr int16_t kChipCardView = 3123;
inline constexpr int16_t kAlertTextRequired = 3124;
inline constexpr int16_t kVerfahrenView = 3125;
inline constexpr int16_t kTANMediumView = 3130;
inline constexpr int16_t kChipCardMediumCode35Text = 3115; // 'STR '
inline constexpr int16_t kHBCIMediumKinds = 3106;

class THBCIOutputHandler : public TMAObject {
    MA_DECLARE_CLASS(THBCIOutputHandler)
public:
    void Free() override;
    virtual void InitHBCIOutputHandler();
    virtual void AfterCallback();
    virtual void CreateProtokollHandler();
    virtual void SetProtokollHandler(THBCIProtokollHandler* handler, bool freeOld);
    virtual THBCIProtokollHandler* GetProtokollHandler();
    virtual void ProtokollFlush();
    // The bank code as a number when it lies in 10000000..89999999; else 0.
    virtual int32_t GetZugangFromRequest(std::string_view bankCode);
    // Takes the item over.
    virtual void ProtokollAddLine(THBCIProtokollItem* item);
    virtual bool CheckCancel();
    virtual void FormatMessageText(int32_t error, std::string& text);
    virtual void FormatErrorText(int32_t error, std::string& text);
    virtual int32_t BeginExecution();
    virtual int32_t EndExecution();
    // The first own account, in list order, of the bank access: 0 with the
    // logged-in program user and the account, one use each for the caller;
    // -32532 and both null when no own account has the access.
    virtual int32_t FindKontoForZugang(int32_t bankCode, std::string_view userID, TEntity*& user,
                                       TEigenkonto*& account);
    // The chosen file's path goes into `path`. 0, -128 when cancelled, -50
    // for an unknown prompt mode, or the dialog's error.
    virtual int32_t GetFile(std::string_view bankCode, std::string_view userID, std::string& path, int16_t mode,
                            int16_t fileKind);
    virtual int32_t ChooseFileDialog(std::string_view bankCode, std::string_view userID, std::string& path,
                                     int16_t mode, int16_t fileKind);
    virtual int32_t PutFile(std::string_view bankCode, std::string_view userID, std::string_view defaultName,
                            std::string& path, bool replacingAllowed, bool& replacing, int16_t mode,
                            std::string_view defaultFolder, int16_t fileKind);
    virtual int32_t MakeProtocolFileName(std::string_view bankCode, std::string_view userID, std::string& path,
                                         std::string_view fileName);
    virtual int32_t SaveKeyFileDialog(std::string_view bankCode, std::string_view userID,
                                      std::string_view defaultFolder, int16_t mode, std::string_view defaultName,
                                      int16_t fileKind, bool replacingAllowed, std::string& path, bool& replacing);
    virtual int32_t SetSignaturID(const ZugangIDRecord& key);
    virtual int32_t SetKundenSystemID(const ZugangIDRecord& key);
    virtual int32_t GetSignaturID(ZugangIDRecord& key);
    virtual int32_t GetKundenSystemID(ZugangIDRecord& key);
    virtual bool HasKundenSystemID(int32_t country, std::string_view bankCode, std::string_view userID);
    virtual void MakeZugangKey(int32_t country, std::string_view bankCode, ZugangIDRecord& key,
                               std::string_view userID);
    virtual int32_t WriteZugangIDRecord(ZugangIDRecord record, int32_t keyLength);
    virtual int32_t ReadZugangIDRecord(ZugangIDRecord& record, int32_t keyLength);
    // Fills the INI letter (view 3121) and runs its window: 0 when it was
    // printed, -128 when it was closed without, or the failure's code.
    virtual int32_t PrintIniHash(const HBCICallbackRecord& request);
    virtual int32_t ReportStatus(int32_t orderID, int16_t status, bool collective, HBCICallbackText text);

    // The requests of messages, alerts and prompts.
    virtual int32_t Rueckmeldung(HBCICallbackRecord& request);
    virtual int32_t Message(HBCICallbackRecord& request);
    virtual int32_t BankMessage(HBCICallbackRecord& request);
    virtual int32_t GetText(HBCICallbackRecord& request);
    virtual int32_t GetSecureText(HBCICallbackRecord& request);
    virtual int32_t GetInternetPassword(HBCICallbackRecord& request);
    virtual int32_t GetSavedSecureText(HBCICallbackRecord& request);
    virtual int32_t InsertSavedSecureText(HBCICallbackRecord& request);
    virtual int32_t DeleteSavedSecureText(HBCICallbackRecord& request);
    virtual int32_t UpdateSavedSecureText(HBCICallbackRecord& request);
    virtual int32_t Alert(HBCICallbackRecord& request);
    virtual int32_t GetReferenzNummer(HBCICallbackRecord& request);
    virtual int32_t VerifyIniHash(HBCICallbackRecord& request);
    virtual int32_t GetChipCard(HBCICallbackRecord& request);
    virtual int32_t GetSystemInfo(HBCICallbackRecord& request);
    virtual int32_t VerifyClass2(HBCICallbackRecord& request);
    virtual int32_t Class2Feedback(HBCICallbackRecord& request);
    virtual int32_t Class2Begin(HBCICallbackRecord& request);
    // The class-2 reader window, open from VerifyClass2 step 1 to step 2.
    virtual TWindow* GetReaderWindow();
    virtual void CloseReaderWindow();
    // Called for the return messages 3990 and 3991 (the bank changed the
    // access); nothing in this base.
    virtual void ZugangChangeHook();
    // The parent window of every dialog a request opens; null without one.
    virtual ui::Window* GetProtokollWindow();
    // The same as the framework's window object.
    virtual TWindow* ProtokollParentWindow();
    virtual int32_t Get2SchrittTANVerfahren(HBCICallbackRecord& request);
    virtual int32_t Get2SchrittBezeichnungenTANMedium(HBCICallbackRecord& request);
    // TANs and their challenges.
    virtual int32_t GetTAN(HBCICallbackRecord& request);
    virtual int32_t GetTANWithATC(HBCICallbackRecord& request);
    virtual int32_t ShowHHDChallenge(HBCICallbackRecord& request);
    virtual int32_t GetTANIndex(HBCICallbackRecord& request);
    // A bank message into the view: as it stands, or with its formatting
    // tags converted when it is structured.
    virtual void ShowBankMessage(const uint8_t* text, int16_t length, TTEView* view, bool structured);
    // The TAN dialog's window laid out for the request, not yet open; its
    // dialog view.
    virtual TDialogView* RunTANDialog(const TANDialogFields& fields);
    // Poses the dialog until a valid TAN or a cancel: 0 or -128.
    virtual int32_t PoseTANDialog(int32_t maxTANLength, bool numeric, TDialogView* dialog, uint8_t* tan);
    virtual int32_t HHDOptDialog(std::string_view bankCode, std::string_view userID, const uint8_t* code,
                                 int32_t length);
    virtual int32_t HHDMCDialog(std::string_view bankCode, std::string_view userID, std::string_view pictureType,
                                const uint8_t* picture, int32_t length);
    // Accounts for kernel requests.
    virtual int32_t GetSMSAbbuchungsKonto(HBCICallbackRecord& request);
    // Electronic statements and generic objects.
    virtual int32_t AskClientToAcceptReceipt(HBCICallbackRecord& request);
    virtual int32_t GOObjectCallback(HBCICallbackRecord& request);
    virtual int32_t GOObjectNotify(HBCICallbackRecord& request);
    virtual int32_t GOGetMappedValue(HBCICallbackRecord& request);
    virtual int32_t GetInternationaleKontoverbindung(HBCICallbackRecord& request);
    // Access, address and trust changes.
    virtual int32_t UPDsChanged(HBCICallbackRecord& request);
    virtual int32_t ShowCertificateTrustPanel(HBCICallbackRecord& request);
    virtual int32_t AlertUserShouldEjectMedium(HBCICallbackRecord& request);
    virtual int32_t InternetAddressChanged(HBCICallbackRecord& request);
    virtual int32_t ZugangChanged(HBCICallbackRecord& request);
    virtual int32_t HTTPSRequestFeedback(HBCICallbackRecord& request);
    // The pending change records and the dialogs that work them off after
    // a run (UHBCIZugangChanges.h). A new record replaces the pending one.
    virtual void NewUPDChangeRecord(std::string_view bankCode, std::string_view userID, int32_t changeValue);
    virtual void NewZugangChangeRecord(std::string_view bankCode, std::string_view oldUserID, int32_t newHBCIVersion,
                                       std::string_view newKundenID, std::string_view newUserID,
                                       int32_t oldHBCIVersion, std::string_view oldKundenID);
    virtual void FreeUPDChangeRecord();
    virtual void FreeZugangChangeRecord();
    // True when the user confirms the pending access change.
    virtual bool ZugangChangeDialog();
    // Opens the account assistant for the pending access change and frees
    // the record.
    virtual void RunZugangChangeAssistant();
    virtual void UpdateKontenOfZugang(std::string_view bankCode, std::string_view userID);
    // 1 OK, 2 cancel, 3 the other button; for 1 and 3 the answer (with
    // "ever" on) or 4 is stored under the preference key.
    virtual int16_t ConfirmZugangDialog(std::string_view text0, std::string_view text1, std::string_view text2,
                                        std::string_view text3, std::string_view text4, int16_t viewID,
                                        std::string_view preferenceKey, int16_t rememberedChoice,
                                        TWindow* parent);
    // While set, the TAN-medium choice asks the user even when only one
    // medium can be used (the assistant's medium page sets it).
    void SetAlwaysAskMedium(bool flag) { fAlwaysAskMedium = flag; }
    // While set, the two-step procedure choice asks the user even when the
    // bank allows only one (the administration's procedure task sets it).
    void SetAlwaysAskVerfahren(bool flag) { fAlwaysAskVerfahren = flag; }
    TUPDChangeRecord* PendingUPDChange() const { return fUPDChange; }
    TZugangChangeRecord* PendingZugangChange() const { return fZugangChange; }

protected:
    THBCIProtokollHandler* fProtokollHandler = nullptr;
    bool fAlwaysAskVerfahren = false;
    bool fAlwaysAskMedium = false;
    bool fSynchronizing = false;
    TWindow* fReaderWindow = nullptr;
    TUPDChangeRecord* fUPDChange = nullptr;
    TZugangChangeRecord* fZugangChange = nullptr;
};

// The handler every request goes to; never null while the bridge runs.
extern THBCIOutputHandler* gHBCIOutputHandler;

// The protocol file of the kernel below `productDocuments` (the program's
// folder in the user's documents): the folder 'STR ' 3114, in it the bank
// access's folder, in that the run's folder named by its start (when
// `startTime` is not 0, "yyyy-MM-dd HH-mm-ss"), and the file name. Folders
// are made when missing (private to the user). 0 and the path; -44 when a
// folder on the way cannot be written; -50 when a name would leave its
// folder or the path gets too long; else the file error.
int32_t MakeProtocolFilePath(const std::string& productDocuments, std::string_view accessFolder,
                             int64_t startTime, std::string_view fileName, std::string& path);
inline constexpr int16_t kHBCIProtocolFilesFolder = 3114;

// The INI letter: its view and the text before the exponent.
inline constexpr int16_t kIniBriefView = 3121;
inline constexpr int16_t kIniBriefExponentText = 3113;
// Hexadecimal pairs with a blank after each.
std::string FormatHexPairs(const uint8_t* bytes, int32_t length);
// The modulus as the letter shows it: "00 " for every byte it is shorter
// than the shown key length, then its pairs.
std::string FormatIniModulus(const uint8_t* modulus, int32_t length, int32_t shownLength);
// The key length the letter shows, in bytes: 96 for procedure version 1,
// else the modulus's.
int32_t IniShownKeyLength(int32_t procedureVersion, int32_t modulusLength);

// A return message's protocol line: the code in four digits (a "-" first
// when the kernel made the message), the text less one final ".", the
// reference in " ( ... ); " or "; ", the element name and " = " value.
struct RueckmeldungParts {
    bool fromBank = false;
    int32_t code = 0;
    std::string_view text;
    std::string_view elementName;
    std::string_view elementValue;
    std::string_view reference;
};
enum class RueckmeldungFollowUp { kNone, kVonDatumHint, kZugangChanged };
std::string FormatRueckmeldungLine(const RueckmeldungParts& parts, RueckmeldungFollowUp& followUp);
int16_t KindOfRueckmeldungLine(int32_t code);
// A bank message as the protocol shows it: heading, ": ", CR, the bytes
// (at most 32767) with CR LF as a blank and CR and a lone LF as CR.
std::string BankMessageText(std::string_view heading, const uint8_t* bytes, int32_t length);
// The prompt of a PIN or password request ('STR#' 3102 items 4 to 7 and
// 12 to 15).
std::string SecureTextPrompt(bool hasUserID, bool required, bool hasDescription, std::string_view bankCode,
                             std::string_view userID, std::string_view description);
// The request alert's template set from the request.
struct SAlrTemplate;
void SetRequestAlertButtons(SAlrTemplate& alert, int16_t alertKind, int16_t defaultButton, int16_t cancelButton,
                            const std::string& title1, const std::string& title2, const std::string& title3);
int32_t RequestAlertResult(int16_t chosen, int16_t cancelButton);
// The system's version number as "$" and four upper-case hexadecimal digits.
std::string SystemVersionText(uint16_t version);
// The text of the retrieval scripts' version in the system information;
// set by the program, empty without.
void SetHBCIRetrievalVersionSource(std::function<std::string()> source);
// The texts of the class-2 reader window.
struct Class2Prompts {
    std::string bankCode, userID, titleName, oldPrompt, newPrompt, confirmPrompt;
    bool titleWording = false;
    bool hintWording = false;
    int16_t digitCount = 0;
};
struct Class2Texts {
    std::string displayText, title, windowText;
};
Class2Texts ComposeClass2Texts(const Class2Prompts& prompts);

// The TAN media of kind 37: usable are the status 1, 3 and 4; the item
// text by class letter ('STR#' 3102 items 18 to 23, 17 for an unusable one).
bool IsUsableTANMedium(const TANMediumEntry& medium);
std::string TANMediumItemText(const TANMediumEntry& medium);

// The INI letter's hash text: two upper-case hexadecimal digits and a blank
// per byte, the blank after every (length / 2)-th byte a line break.
std::string FormatIniHashText(const uint8_t* hash, int32_t length);
