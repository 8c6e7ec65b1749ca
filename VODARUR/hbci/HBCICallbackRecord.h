// The request record that the kernel hands to the application's callback
// procedure, shared by both sides: the kernel fills it, the application reads
// the kind, answers in the record and returns. Plain C++ with fixed-width
// integers and native pointers only, so the application includes this header
// without any kernel header; the static_asserts pin every offset, and a
// change of layout fails to build on both sides at once.
//
// Conventions of the fields:
// - a "text" is a pointer to a short string owned by the caller (length byte
//   first, at most 255 characters); it is never null in the positions a
//   kind uses (positions a kind leaves unset are 0);
// - an inline text is a 256-byte short string inside the record; an inline
//   secret is one that the kernel overwrites with zeros after the call;
// - data is a pointer to bytes with an int32 length beside it;
// - the record lives on the kernel's stack for one call only: the
//   application must not keep any pointer it finds in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The request kinds, 1 to 48.
enum HBCICallbackKind : int32_t {
    kHBCICallbackGetFile = 1,
    kHBCICallbackPutFile = 2,
    kHBCICallbackGetSignaturID = 3,
    kHBCICallbackSetSignaturID = 4,
    kHBCICallbackGetKundenSystemID = 5,
    kHBCICallbackSetKundenSystemID = 6,
    kHBCICallbackGetText = 7,
    kHBCICallbackGetSecureText = 8,
    kHBCICallbackGetChipCard = 9,
    kHBCICallbackRueckmeldung = 10,
    kHBCICallbackMessage = 11,
    kHBCICallbackAlert = 12,
    kHBCICallbackGetReferenzNummer = 13,
    kHBCICallbackVerifyIniHash = 14,
    kHBCICallbackPrintIniHash = 15,
    kHBCICallbackReportStatus = 16,
    kHBCICallbackConvertCurrency = 17,
    kHBCICallbackBankMessage = 18,
    kHBCICallbackBeginExecution = 19,
    kHBCICallbackEndExecution = 20,
    kHBCICallbackGetSystemInfo = 21,
    kHBCICallbackVerifyClass2 = 22,
    kHBCICallbackClass2Begin = 23,
    kHBCICallbackDeleteSavedSecureText = 24,
    kHBCICallbackUpdateSavedSecureText = 25,
    kHBCICallbackGet2SchrittTANVerfahren = 26,
    kHBCICallbackGetTAN = 27,
    kHBCICallbackGetTANWithATC = 28,
    kHBCICallbackShowHHD = 29,
    kHBCICallbackAskClientToAcceptReceipt = 30,
    kHBCICallbackGOObjectCallback = 31,
    kHBCICallbackGOObjectNotify = 32,
    kHBCICallbackGOGetMappedValue = 33,
    kHBCICallbackGetTANIndex = 34,
    kHBCICallbackInsertSavedSecureText = 35,
    kHBCICallbackGetSavedSecureText = 36,
    kHBCICallbackGet2SchrittBezeichnungenTANMedium = 37,
    kHBCICallbackAlertUserShouldEjectMedium = 38,
    kHBCICallbackGetSMSAbbuchungsKonto = 39,
    kHBCICallbackCheckCancel = 40,
    kHBCICallbackGetInternationaleKontoverbindung = 41,
    kHBCICallbackUPDsChanged = 42,
    kHBCICallbackShowCertificateTrustPanel = 43,
    kHBCICallbackGetInternetPassword = 44,
    kHBCICallbackClass2Feedback = 45,
    kHBCICallbackInternetAddressChanged = 46,
    kHBCICallbackZugangChanged = 47,
    kHBCICallbackHTTPSRequestFeedback = 48,
};

inline constexpr int32_t kHBCICallbackKindCount = 48;
inline constexpr std::size_t kHBCICallbackInlineTextSize = 256;

using HBCICallbackText = const uint8_t*;
using HBCICallbackInlineText = uint8_t[kHBCICallbackInlineTextSize];

// The account-connection record of a SEPA order's ordering account (same
// layout as the kernel's TKontoverbindungRec): every text a 256-byte short
// string, the country code 0 when there is none. The callback of kind 41
// and the SEPA order readers hand it across.
struct HBCISepaKontoverbindungRecord {
    HBCICallbackInlineText kontonummer;
    int32_t laenderkennzeichen;
    HBCICallbackInlineText bankleitzahl;
    HBCICallbackInlineText unterkontomerkmal;
    HBCICallbackInlineText iban;
    HBCICallbackInlineText bic;
};
static_assert(sizeof(HBCISepaKontoverbindungRecord) == 1284);
static_assert(offsetof(HBCISepaKontoverbindungRecord, laenderkennzeichen) == 256);
static_assert(offsetof(HBCISepaKontoverbindungRecord, bankleitzahl) == 260);
static_assert(offsetof(HBCISepaKontoverbindungRecord, unterkontomerkmal) == 516);
static_assert(offsetof(HBCISepaKontoverbindungRecord, iban) == 772);
static_assert(offsetof(HBCISepaKontoverbindungRecord, bic) == 1028);
using HBCICallbackKontoverbindung = HBCISepaKontoverbindungRecord;

// The buffer a chosen file's path is answered in: a POSIX path, zero-
// terminated, so at most 1023 bytes of path.
inline constexpr std::size_t kHBCIFilePathBufferSize = 1024;

// Kinds 1 (GetFile) and 2 (PutFile). GetFile leaves proposal, the two
// bytes and the folder unset.
struct HBCICallbackFileArgs {
    int16_t purpose;          // 1 bank keys, 2 key file, 3 SEPA file
    const char* proposal;     // proposed file name or the prompt; may be null
    char* target;             // receives the chosen file's path (kHBCIFilePathBufferSize bytes)
    uint8_t overwriteAllowed;
    uint8_t fileExists;       // set by the application
    const char* proposedFolder; // null when none
    int16_t option;           // RDH version of a key file, else 1
};

// Writes the chosen path into the request's buffer with its terminating
// zero. A path that does not fit whole (or holds a zero byte, which no path
// can) leaves the buffer empty and answers false: a path cut short would
// name another file.
inline bool PutHBCIFilePath(const HBCICallbackFileArgs& args, std::string_view path)
{
    if (args.target == nullptr)
        return false;
    args.target[0] = '\0';
    if (path.size() >= kHBCIFilePathBufferSize || path.find('\0') != std::string_view::npos)
        return false;
    std::memcpy(args.target, path.data(), path.size());
    args.target[path.size()] = '\0';
    return true;
}

// Kinds 3 and 4.
struct HBCICallbackSignaturIDArgs {
    HBCICallbackText kundenID;
    HBCICallbackInlineText signaturID;
};

// Kinds 5 and 6.
struct HBCICallbackKundenSystemIDArgs {
    HBCICallbackInlineText kundenSystemID;
};

// Kind 7.
struct HBCICallbackGetTextArgs {
    HBCICallbackText prompt;
    HBCICallbackInlineText value; // in and out
    uint8_t mustEnter;
    uint8_t variant;
};

// Kind 8; kinds 24, 25, 35 and 36 use the secret and the saved-secret key
// and leave the rest 0.
struct HBCICallbackSecureTextArgs {
    HBCICallbackText description;
    HBCICallbackText prompt;
    HBCICallbackInlineText secret; // inline secret
    uint8_t mustEnter;
    uint8_t digitsOnly;
    int16_t minLength;
    int16_t maxLength;
    int16_t saveOption;
    HBCICallbackText savedKey1;
    HBCICallbackText savedKey2;
};

// Kind 9.
struct HBCICallbackGetChipCardArgs {
    HBCICallbackText cardNumber;
    int16_t procedure;
    HBCICallbackText currentReader;
    HBCICallbackInlineText chosenReader; // answer
    int16_t mediumChangeState;
};

// Kind 10.
struct HBCICallbackRueckmeldungArgs {
    uint8_t fromBank;
    uint8_t notice;
    int32_t code;
    HBCICallbackText text;
    HBCICallbackText fieldName;
    HBCICallbackText fieldValue;
    HBCICallbackText parameter;
};

// Kind 11.
struct HBCICallbackMessageArgs {
    HBCICallbackText text;
    uint8_t detail;
};

// Kind 12.
struct HBCICallbackAlertArgs {
    HBCICallbackText text;
    HBCICallbackText secondText;
    int16_t alertKind;
    int16_t defaultButton;
    int16_t cancelButton;
    HBCICallbackText button1;
    HBCICallbackText button2;
    HBCICallbackText button3;
    int16_t chosenButton; // answer
};

// Kind 13.
struct HBCICallbackReferenzNummerArgs {
    HBCICallbackText konto;
    int32_t auftragsArt; // 1 foreign collective, 2 domestic collective, 3 SEPA
    HBCICallbackInlineText referenzNummer; // answer
};

// Kinds 14 and 15 (format only for 15).
struct HBCICallbackIniHashArgs {
    HBCICallbackText userID;
    int32_t keyNumber;
    int32_t keyVersion;
    int32_t hbciVersion;
    const uint8_t* hash;
    int32_t hashLength;
    const uint8_t* exponent;
    int32_t exponentLength;
    const uint8_t* modulus;
    int32_t modulusLength;
    HBCICallbackText profile;
    int32_t profileVersion;
    uint8_t format;
};

// Kind 16.
struct HBCICallbackReportStatusArgs {
    int32_t orderID;
    int16_t status;
    uint8_t collective;
    HBCICallbackText text;
    // A collective order's report: the collective order itself, the handle
    // the collective-order readers take (a 64-bit pointer does not fit the
    // 32-bit order id); null for a single order.
    void* collectiveOrder;
};

// Kind 17.
struct HBCICallbackConvertCurrencyArgs {
    HBCICallbackText sourceCurrency;
    double amount;
    HBCICallbackText targetCurrency;
    double converted; // answer
};

// Kind 18.
struct HBCICallbackBankMessageArgs {
    HBCICallbackText subject;
    int32_t length;
    const uint8_t* data;
};

// Kind 21.
struct HBCICallbackSystemInfoArgs {
    HBCICallbackInlineText info;
};

// Kind 22.
struct HBCICallbackVerifyClass2Args {
    HBCICallbackText description;
    HBCICallbackText oldPrompt;
    HBCICallbackText newPrompt;
    HBCICallbackText confirmPrompt;
    uint8_t option1;
    uint8_t option2;
    int16_t option;
    int16_t notificationMode;
    HBCICallbackInlineText displayText; // in and out
    void* pointer;
};

// Kinds 26 and 37.
struct HBCICallbackChoiceArgs {
    HBCICallbackText current;
    int16_t count;
    const uint8_t* names; // count short strings of 256 bytes each
    HBCICallbackInlineText chosen; // answer
};

// One TAN medium of kind 37: texts are 256-byte short strings; the status
// 1, 3 and 4 mean usable. The layout is packed to two bytes, as the
// kernel hands the entries one after the other.
#pragma pack(push, 2)
struct TANMediumEntry {
    uint8_t klasse; // 'L' list, 'G' generator, 'M' mobile phone, 'S' secoder, 'A' all
    uint8_t unused;
    int32_t status;
    HBCICallbackInlineText kartennummer;
    HBCICallbackInlineText kartenfolgenummer; // shown when the card number is empty
    HBCICallbackInlineText tanListennummer;
    int32_t freieTANs;
    int32_t gueltigAb;
    int32_t gueltigBis;
    HBCICallbackInlineText bezeichnung; // the answer names this
    HBCICallbackInlineText mobiltelefon;
};
#pragma pack(pop)
static_assert(sizeof(TANMediumEntry) == 1298);
static_assert(offsetof(TANMediumEntry, status) == 2);
static_assert(offsetof(TANMediumEntry, kartennummer) == 6);
static_assert(offsetof(TANMediumEntry, kartenfolgenummer) == 262);
static_assert(offsetof(TANMediumEntry, tanListennummer) == 518);
static_assert(offsetof(TANMediumEntry, freieTANs) == 774);
static_assert(offsetof(TANMediumEntry, gueltigAb) == 778);
static_assert(offsetof(TANMediumEntry, gueltigBis) == 782);
static_assert(offsetof(TANMediumEntry, bezeichnung) == 786);
static_assert(offsetof(TANMediumEntry, mobiltelefon) == 1042);
inline constexpr int16_t kTANMediumEntryLimit = 20;

// Kind 37: the choice's fields, then the media the names belong to (count
// entries, in the names' order; null when the kernel knows none).
struct HBCICallbackTANMediumArgs {
    HBCICallbackText current;
    int16_t count;
    const uint8_t* names;
    HBCICallbackInlineText chosen; // answer
    const TANMediumEntry* media;
};

// Kinds 27, 28, 29 and 34 (the GetTAN layout).
struct HBCICallbackTANArgs {
    union {
        void* orderElement;
        int32_t index; // kind 34
    };
    HBCICallbackText text1;
    HBCICallbackText text2;
    int32_t int1;
    uint8_t byte1;
    uint8_t byte2;
    HBCICallbackText text3;
    int32_t int2;
    const uint8_t* data1;
    int32_t data1Length;
    uint8_t byte3;
    HBCICallbackText text4;
    HBCICallbackText text5;
    uint8_t zeroByte; // GetTAN sets 0; kind 34 in and out
    uint8_t byte4;
    HBCICallbackText text6;
    const uint8_t* data2;
    int32_t data2Length;
    uint8_t returnText2; // kind 28
    uint8_t returnText3; // kind 28
    HBCICallbackInlineText tan; // inline secret
    int32_t atc;                      // kind 28
    HBCICallbackInlineText atcText2;  // kind 28
    HBCICallbackInlineText atcText3;  // kind 28
    int16_t mode; // 0 direct, 1 with challenge, 2 plain
    void* pointer;
};

// Kind 30.
struct HBCICallbackReceiptArgs {
    void* pointer1;
    HBCICallbackText text;
    void* pointer2;
    uint8_t byte1;
    int32_t int1;
    uint8_t byte2;
    uint8_t accepted; // answer
};

// Kinds 31, 32 and 33.
struct HBCICallbackGOObjectArgs {
    void* object;
    HBCICallbackText text; // kind 31
    int16_t value;         // kind 31, in and out
};
struct HBCICallbackGOMappedValueArgs {
    void* object;
    int32_t fieldCode;
    HBCICallbackInlineText mapped; // answer
};

// Kind 39.
struct HBCICallbackSMSKontoArgs {
    int32_t hbciVersion;
    void* message;
    uint8_t flag;
    HBCICallbackKontoverbindung konto; // answer
};

// Kind 40.
struct HBCICallbackCheckCancelArgs {
    uint8_t cancel; // answer
};

// Kind 41.
struct HBCICallbackKontoverbindungArgs {
    HBCICallbackKontoverbindung konto; // in and out
};

// Kind 42.
struct HBCICallbackUPDsChangedArgs {
    int32_t count;
};

// Kind 43.
struct HBCICallbackTrustPanelArgs {
    HBCICallbackText serverName;
    int32_t trustResult;
    void* trust;
    int32_t failureCode;
    HBCICallbackText title;
    HBCICallbackText message;
};

// Kind 44.
struct HBCICallbackInternetPasswordArgs {
    HBCICallbackText proxyHost;
    int16_t port;
    int32_t protocol; // "htsx" for an HTTPS proxy
    int32_t authenticationType;
    HBCICallbackInlineText user;     // inline secret
    HBCICallbackInlineText password; // inline secret
};

// Kind 45.
struct HBCICallbackClass2FeedbackArgs {
    int16_t keysEntered;
};

// Kind 46.
struct HBCICallbackAddressChangedArgs {
    HBCICallbackText oldAddress;
    HBCICallbackText newAddress;
    uint8_t pintan;
    uint8_t useOld; // in and out
};

// Kind 47.
struct HBCICallbackZugangChangedArgs {
    HBCICallbackText oldKundenID;
    int32_t oldHBCIVersion;
    HBCICallbackText newUserID;
    HBCICallbackText newKundenID;
    int32_t newHBCIVersion;
};

// Kind 48.
struct HBCICallbackHTTPSFeedbackArgs {
    int32_t progressKind; // 1 connecting .. 5 finished
    HBCICallbackText url;
    int32_t percent;
    int32_t length;
    const void* data;
};

struct HBCICallbackRecord {
    uint32_t reserved;   // never written by the kernel
    int32_t countryCode; // 0 without a bank access
    HBCICallbackText bankCode;
    HBCICallbackText userID;
    int32_t kind;   // HBCICallbackKind
    int32_t result; // written by the application: 0 or a kernel code
    union {
        HBCICallbackFileArgs file;
        HBCICallbackSignaturIDArgs signaturID;
        HBCICallbackKundenSystemIDArgs kundenSystemID;
        HBCICallbackGetTextArgs getText;
        HBCICallbackSecureTextArgs secureText;
        HBCICallbackGetChipCardArgs chipCard;
        HBCICallbackRueckmeldungArgs rueckmeldung;
        HBCICallbackMessageArgs message;
        HBCICallbackAlertArgs alert;
        HBCICallbackReferenzNummerArgs referenzNummer;
        HBCICallbackIniHashArgs iniHash;
        HBCICallbackReportStatusArgs reportStatus;
        HBCICallbackConvertCurrencyArgs convertCurrency;
        HBCICallbackBankMessageArgs bankMessage;
        HBCICallbackSystemInfoArgs systemInfo;
        HBCICallbackVerifyClass2Args verifyClass2;
        HBCICallbackChoiceArgs choice;
        HBCICallbackTANMediumArgs tanMedium;
        HBCICallbackTANArgs tan;
        HBCICallbackReceiptArgs receipt;
        HBCICallbackGOObjectArgs goObject;
        HBCICallbackGOMappedValueArgs goMappedValue;
        HBCICallbackSMSKontoArgs smsKonto;
        HBCICallbackCheckCancelArgs checkCancel;
        HBCICallbackKontoverbindungArgs kontoverbindung;
        HBCICallbackUPDsChangedArgs updsChanged;
        HBCICallbackTrustPanelArgs trustPanel;
        HBCICallbackInternetPasswordArgs internetPassword;
        HBCICallbackClass2FeedbackArgs class2Feedback;
        HBCICallbackAddressChangedArgs addressChanged;
        HBCICallbackZugangChangedArgs zugangChanged;
        HBCICallbackHTTPSFeedbackArgs httpsFeedback;
    };
};

// The application's procedure: reads the record, answers in it, raises nothing.
using HBCICallbackProc = void (*)(HBCICallbackRecord* record);

// The layout on a 64-bit host (the one this program builds for).
static_assert(sizeof(void*) == 8, "the record layout below is the 64-bit one");
static_assert(offsetof(HBCICallbackRecord, countryCode) == 4);
static_assert(offsetof(HBCICallbackRecord, bankCode) == 8);
static_assert(offsetof(HBCICallbackRecord, userID) == 16);
static_assert(offsetof(HBCICallbackRecord, kind) == 24);
static_assert(offsetof(HBCICallbackRecord, result) == 28);
static_assert(offsetof(HBCICallbackRecord, file) == 32);

static_assert(sizeof(HBCICallbackFileArgs) == 48);
static_assert(offsetof(HBCICallbackFileArgs, target) == 16);
static_assert(offsetof(HBCICallbackFileArgs, fileExists) == 25);
static_assert(offsetof(HBCICallbackFileArgs, option) == 40);
static_assert(sizeof(HBCICallbackSignaturIDArgs) == 264);
static_assert(sizeof(HBCICallbackKundenSystemIDArgs) == 256);
static_assert(sizeof(HBCICallbackGetTextArgs) == 272);
static_assert(offsetof(HBCICallbackGetTextArgs, mustEnter) == 264);
static_assert(sizeof(HBCICallbackSecureTextArgs) == 296);
static_assert(offsetof(HBCICallbackSecureTextArgs, secret) == 16);
static_assert(offsetof(HBCICallbackSecureTextArgs, minLength) == 274);
static_assert(offsetof(HBCICallbackSecureTextArgs, savedKey1) == 280);
static_assert(sizeof(HBCICallbackGetChipCardArgs) == 288);
static_assert(offsetof(HBCICallbackGetChipCardArgs, chosenReader) == 24);
static_assert(sizeof(HBCICallbackRueckmeldungArgs) == 40);
static_assert(offsetof(HBCICallbackRueckmeldungArgs, code) == 4);
static_assert(sizeof(HBCICallbackMessageArgs) == 16);
static_assert(sizeof(HBCICallbackAlertArgs) == 56);
static_assert(offsetof(HBCICallbackAlertArgs, button1) == 24);
static_assert(offsetof(HBCICallbackAlertArgs, chosenButton) == 48);
static_assert(sizeof(HBCICallbackReferenzNummerArgs) == 272);
static_assert(sizeof(HBCICallbackIniHashArgs) == 88);
static_assert(offsetof(HBCICallbackIniHashArgs, modulus) == 56);
static_assert(offsetof(HBCICallbackIniHashArgs, format) == 84);
static_assert(sizeof(HBCICallbackReportStatusArgs) == 24);
static_assert(offsetof(HBCICallbackReportStatusArgs, collectiveOrder) == 16);
static_assert(sizeof(HBCICallbackConvertCurrencyArgs) == 32);
static_assert(sizeof(HBCICallbackBankMessageArgs) == 24);
static_assert(sizeof(HBCICallbackSystemInfoArgs) == 256);
static_assert(sizeof(HBCICallbackVerifyClass2Args) == 304);
static_assert(offsetof(HBCICallbackVerifyClass2Args, displayText) == 38);
static_assert(offsetof(HBCICallbackVerifyClass2Args, pointer) == 296);
static_assert(sizeof(HBCICallbackChoiceArgs) == 280);
static_assert(offsetof(HBCICallbackTANMediumArgs, chosen) == offsetof(HBCICallbackChoiceArgs, chosen));
static_assert(offsetof(HBCICallbackTANMediumArgs, media) == 280);
static_assert(sizeof(HBCICallbackTANArgs) == 896);
static_assert(offsetof(HBCICallbackTANArgs, data1) == 48);
static_assert(offsetof(HBCICallbackTANArgs, zeroByte) == 80);
static_assert(offsetof(HBCICallbackTANArgs, text6) == 88);
static_assert(offsetof(HBCICallbackTANArgs, tan) == 110);
static_assert(offsetof(HBCICallbackTANArgs, atc) == 368);
static_assert(offsetof(HBCICallbackTANArgs, mode) == 884);
static_assert(offsetof(HBCICallbackTANArgs, pointer) == 888);
static_assert(sizeof(HBCICallbackReceiptArgs) == 40);
static_assert(sizeof(HBCICallbackGOObjectArgs) == 24);
static_assert(sizeof(HBCICallbackGOMappedValueArgs) == 272);
static_assert(sizeof(HBCICallbackSMSKontoArgs) == 1304);
static_assert(offsetof(HBCICallbackSMSKontoArgs, konto) == 20);
static_assert(sizeof(HBCICallbackTrustPanelArgs) == 48);
static_assert(sizeof(HBCICallbackInternetPasswordArgs) == 536);
static_assert(offsetof(HBCICallbackInternetPasswordArgs, user) == 20);
static_assert(sizeof(HBCICallbackAddressChangedArgs) == 24);
static_assert(sizeof(HBCICallbackZugangChangedArgs) == 40);
static_assert(sizeof(HBCICallbackHTTPSFeedbackArgs) == 32);
static_assert(sizeof(HBCICallbackRecord) == 32 + 1304);
