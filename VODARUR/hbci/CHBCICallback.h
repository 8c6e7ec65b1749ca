// The kernel's single gateway to the application's callback procedure: one
// operation per request kind. Each fills a request record (HBCICallbackRecord.h),
// has it run on the application's main thread through the callback handler,
// copies the answers out and writes one protocol line (never a secret).
//
// Results: the record's result as the application wrote it, or the handler's
// delivery failure (100 without a procedure, -32000 while another callback
// runs) in its place; answers are copied out only for result 0 unless an
// operation says otherwise. A secret the record held (PIN, TAN, password) is
// overwritten with zeros right after the call, before anything else happens.
//
// The procedure is set when the kernel is opened; until then every request
// answers 100.
#pragma once

#include <string>

#include <atomic>
#include <cstdint>
#include <span>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"

struct TKontoverbindungRec;

// Return-message codes that are always shown as notices.
inline constexpr bool IsAlwaysToleratedRueckmeldungsCode(int32_t code)
{
    return code == 3060 || code == 3920 || code == 9050;
}

// A customer key's hash and parts for the INI letter (kinds 14 and 15).
struct HBCICallbackKeyHash {
    const unsigned char* keyUserID = nullptr; // short string; null counts as ""
    int32_t keyNumber = 0;
    int32_t keyVersion = 0;
    int32_t hbciVersion = 0;
    std::span<const uint8_t> hash;
    std::span<const uint8_t> exponent;
    std::span<const uint8_t> modulus;
    const unsigned char* profile = nullptr;
    int32_t profileVersion = 0;
};

// The fields of the GetTAN layout (kinds 27, 28 and 34), in record order.
// The TAN, the ATC and the two ATC texts are in and out.
struct HBCIGetTANRequest {
    void* orderElement = nullptr;
    int32_t index = 0; // kind 34: in the order element's place
    CStr255_AC verfahren;      // name of the TAN procedure
    CStr255_AC tanMedium;      // medium named by the bank's two-step answer
    int32_t maxTANLength = 0;
    bool flag1 = false;
    bool digitsOnly = false;
    CStr255_AC label;          // label of the value to enter
    int32_t maxReturnLength = 0;
    const uint8_t* challenge = nullptr; // first data
    int32_t challengeLength = 0;
    bool flag3 = false;
    CStr255_AC tanListNumber;
    CStr255_AC text5;
    uint8_t inOutByte = 0;     // 0 for GetTAN; kind 34 in and out
    bool flag4 = false;
    CStr255_AC text6;
    const uint8_t* hhdData = nullptr; // second data
    int32_t hhdDataLength = 0;
    bool returnATCText2 = false; // kind 28
    bool returnATCText3 = false; // kind 28
    CSecureStr255_AC tan;
    int32_t atc = 0;
    CStr255_AC atcText2;
    CStr255_AC atcText3;
    int16_t mode = 0; // 0 direct, 1 with challenge, 2 plain
    void* pointer = nullptr;
};

// Where a return message comes from and whether the host shows it as a
// notice only.
struct HBCIRueckmeldungArt {
    bool fromBank = false;  // sent by the bank rather than found by the kernel
    bool tolerated = false; // the job goes on after it
};
// A message the kernel gives itself, not tolerated.
inline constexpr HBCIRueckmeldungArt kHBCIEigeneRueckmeldung{.fromBank = false, .tolerated = false};

class CHBCICallback {
public:
    static CHBCICallback& GetInstance();

    // The application's procedure (null: none). The kernel's open sets it.
    HBCICallbackProc SetHostProcedure(HBCICallbackProc procedure);
    HBCICallbackProc GetHostProcedure() const;

    // Kind 1: a file to read; `file` receives the chosen path, whole (up
    // to 1023 bytes). An answer that fills the buffer without its
    // terminating zero gives 704 (file name too long).
    int32_t GetFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                    int16_t purpose, std::string& file, int16_t option);
    // Kind 2: a file to write, its path as for kind 1. `fileExists` is the
    // application's answer; an existing file while overwriting is not
    // allowed gives 706.
    int32_t PutFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                    int16_t purpose, const char* proposal, std::string& file, bool overwriteAllowed, bool& fileExists,
                    const char* proposedFolder, int16_t option);
    // Kinds 3 and 4.
    int32_t GetSignaturID(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          const unsigned char* kundenID, CStr255_AC& signaturID);
    int32_t SetSignaturID(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          const unsigned char* kundenID, const unsigned char* signaturID);
    // Kinds 5 and 6.
    int32_t GetKundenSystemID(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                              CStr255_AC& kundenSystemID);
    int32_t SetKundenSystemID(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                              const unsigned char* kundenSystemID);
    // Kind 7: `value` goes in and comes back entered.
    int32_t GetText(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                    const unsigned char* prompt, CStr255_AC& value, bool mustEnter, bool variant);
    // Kind 8: the prompt is the kernel text (group, index). The secret is
    // copied out and then checked: an empty one passes unless must-enter is
    // set; otherwise a length outside [minLength, maxLength], or a non-digit
    // with `digitsOnly`, gives -32765 (the secret stays copied out).
    int32_t GetSecureText(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          const unsigned char* description, int16_t promptGroup, int16_t promptIndex,
                          CSecureStr255_AC& secret, bool mustEnter, bool digitsOnly, int16_t minLength,
                          int16_t maxLength, int16_t saveOption, const unsigned char* savedKey1,
                          const unsigned char* savedKey2);
    // Kind 9.
    int32_t GetChipCard(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        const unsigned char* cardNumber, int16_t procedure, const unsigned char* currentReader,
                        CStr255_AC& chosenReader, int16_t mediumChangeState);
    // Kind 10: the notice byte is set when the message is tolerated or its
    // code always is.
    int32_t Rueckmeldung(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         HBCIRueckmeldungArt art, int32_t code, const CStr255_AC& text,
                         const CStr255_AC& fieldName, const CStr255_AC& elementText, const CStr255_AC& parameter);
    // Kind 11: `flag` non-zero marks a detail line.
    int32_t Message(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                    const CStr255_AC& text, int32_t flag);
    // Kind 12: `chosenButton` is copied out in every case.
    int32_t Alert(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                  const unsigned char* text, const unsigned char* secondText, int16_t alertKind, int16_t defaultButton,
                  int16_t cancelButton, const unsigned char* button1, const unsigned char* button2,
                  const unsigned char* button3, int16_t& chosenButton);
    // Kind 13.
    int32_t GetReferenzNummer(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                              const unsigned char* konto, int32_t auftragsArt, CStr255_AC& referenzNummer);
    // Kinds 14 and 15; PrintIniHash without hash fails with 100 before asking.
    int32_t VerifyIniHash(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          const HBCICallbackKeyHash& key);
    int32_t PrintIniHash(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         const HBCICallbackKeyHash& key, bool format);
    // Kind 16: only the caller's own (external) references and collective
    // orders reach the application; any other answers 0 at once. `refCon`
    // carries the application's 32-bit order id.
    int32_t ReportStatus(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         void* refCon, bool externRefCon, int32_t executionStatus, bool sammler,
                         const CStr255_AC& text);
    // Kind 17: `converted` is copied out whatever the result.
    int32_t ConvertCurrency(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                            const unsigned char* sourceCurrency, double amount, const unsigned char* targetCurrency,
                            double& converted);
    // Kind 18: `textLength` bytes (a negative length counts as 0).
    int32_t BankMessage(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        const CStr255_AC& subject, const char* text, int32_t textLength);
    // Kinds 19 and 20: the application's result is ignored; a delivery
    // failure is raised.
    void BeginExecution();
    void EndExecution();
    // Kind 21.
    int32_t GetSystemInfo(CStr255_AC& info);
    // Kind 22: the three prompts are kernel texts of `promptGroup` (index 0:
    // empty). `displayText` goes in and comes back.
    int32_t VerifyClass2(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         const unsigned char* description, int16_t promptGroup, int16_t oldIndex, int16_t newIndex,
                         int16_t confirmIndex, bool option1, bool option2, int16_t option, int16_t notificationMode,
                         CStr255_AC& displayText, void* pointer);
    // Kind 23.
    int32_t Class2Begin();
    // Kinds 24 and 25 (the secret is wiped in the record after the call).
    int32_t DeleteSavedSecureText(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                  const CStr255_AC& userID, const unsigned char* savedKey1,
                                  const unsigned char* savedKey2);
    int32_t UpdateSavedSecureText(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                  const CStr255_AC& userID, const CSecureStr255_AC& secret,
                                  const unsigned char* savedKey1, const unsigned char* savedKey2);
    // Kinds 26 and 37: `names` holds `count` short strings.
    int32_t Get2SchrittTANVerfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, const unsigned char* current,
                                    std::span<const CStr255_AC> names, CStr255_AC& chosen);
    // The media, when given, stand beside the names one for one.
    int32_t Get2SchrittBezeichnungenTANMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                              const CStr255_AC& userID, const unsigned char* current,
                                              std::span<const CStr255_AC> names, CStr255_AC& chosen,
                                              std::span<const TANMediumEntry> media = {});
    // Kind 27: the TAN is copied out into request.tan and wiped in the record.
    int32_t GetTAN(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                   HBCIGetTANRequest& request);
    // Kind 28: TAN and ATC copied out; the ATC texts only when asked for.
    int32_t GetTANWithATC(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          HBCIGetTANRequest& request);
    // Kind 34: TAN and the in-and-out byte copied out.
    int32_t GetTANIndex(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        HBCIGetTANRequest& request);
    // Kind 29: `text` (cut to 255 bytes) and `data` in the sixth-text and
    // second-data places of the GetTAN layout.
    int32_t Show_HHD_Opt(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         const unsigned char* text, std::span<const uint8_t> data);
    int32_t Show_HHD_MC(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        const unsigned char* text, std::span<const uint8_t> data);
    // Kind 30: `accepted` is false unless the result is 0.
    int32_t AskClientToAcceptReceipt(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& userID, void* pointer1, const unsigned char* text,
                                     void* pointer2, bool byte1, int32_t int1, bool byte2, bool& accepted);
    // Kinds 31 to 33 (no bank access); 31 and 33 copy out in every case.
    int32_t GOObjectCallback(void* object, const unsigned char* text, int16_t& value);
    int32_t GOObjectNotify(void* object);
    int32_t GOGetMappedValue(void* object, int32_t fieldCode, CStr255_AC& mapped);
    // Kinds 35 and 36 (no bank access).
    int32_t InsertSavedSecureText(const CSecureStr255_AC& secret, const unsigned char* savedKey1,
                                  const unsigned char* savedKey2);
    int32_t GetSavedSecureText(CSecureStr255_AC& secret, const unsigned char* savedKey1,
                               const unsigned char* savedKey2);
    // Kind 38.
    int32_t AlertUserShouldEjectMedium();
    // Kind 39: the record starts empty with country code 0.
    int32_t GetSMSAbbuchungsKonto(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                  const CStr255_AC& userID, int32_t hbciVersion, void* message, bool flag,
                                  TKontoverbindungRec& konto);
    // Kind 40: 0 to go on; a delivery failure's code; 400 when the user
    // cancelled; else the application's result.
    int32_t CheckCancel();
    // Kind 41: IBAN and BIC are cleared before the call; the record comes
    // back whole on result 0.
    int32_t GetInternationaleKontoverbindung(TKontoverbindungRec& konto);
    // Kind 42 (400: the user cancelled).
    int32_t UPDsChanged(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        int32_t count);
    // Kind 43 (no bank access).
    int32_t ShowCertificateTrustPanel(const unsigned char* serverName, int32_t trustResult, void* trust,
                                      int32_t failureCode, const unsigned char* title, const unsigned char* message);
    // Kind 44 (no bank access): both answers are secrets.
    int32_t GetInternetPassword(const unsigned char* proxyHost, int16_t port, int32_t protocol,
                                int32_t authenticationType, CSecureStr255_AC& user, CSecureStr255_AC& password);
    // Kind 45 (no bank access).
    int32_t Class2Feedback(int16_t keysEntered);
    // Kind 46: `useOld` goes in (the caller passes false) and comes back.
    int32_t InternetAddressChanged(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, const unsigned char* oldAddress,
                                   const unsigned char* newAddress, bool pintan, bool& useOld);
    // Kind 47: the head carries the old user id.
    int32_t ZugangChanged(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& oldUserID,
                          const unsigned char* oldKundenID, int32_t oldHBCIVersion, const unsigned char* newUserID,
                          const unsigned char* newKundenID, int32_t newHBCIVersion);
    // Kind 48 (no bank access).
    int32_t HTTPSRequestFeedback(int32_t progressKind, const unsigned char* url, int32_t percent, int32_t length,
                                 const void* data);

    // Built on the kinds above.
    int32_t AlertDefaultButtons(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                int16_t alertKind, const unsigned char* text, const unsigned char* secondText,
                                bool withCancel);
    int32_t AlertText(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                      int16_t alertKind, const unsigned char* text, bool withCancel);
    int32_t AlertWithParam(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                           int16_t alertKind, const unsigned char* parameter, const unsigned char* text,
                           bool withCancel);
    // "^0" in `text` replaced by the localized error text of `errorCode`.
    int32_t AlertError(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                       int32_t alertKind, int32_t errorCode, const CStr255_AC& text, int32_t withCancel);
    int32_t MessageText(const unsigned char* text, bool detail);
    int32_t MessageWithParam(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                             const unsigned char* text, const unsigned char* parameter, bool detail);
    int32_t GetReferenzNummerForAuftrag(const CKreditinstitutsCode& bankCode, const unsigned char* konto,
                                        int32_t auftragsArt, CStr255_AC& referenzNummer);
    int32_t GetTANWithChallenge(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                HBCIGetTANRequest& request);
    // GetTAN in mode 2 with every text empty and every number 0 but the
    // order element.
    int32_t GetTANPlain(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        void* orderElement, CSecureStr255_AC& tan);
    // Kind 41 for an account: IBAN and BIC (both empty unless the result is 0).
    int32_t GetIBANAndBIC(const unsigned char* kontonummer, const unsigned char* unterkontomerkmal,
                          int32_t countryCode, const unsigned char* bankCode, CStr255_AC& iban, CStr255_AC& bic);
    bool HasInternationaleKontoverbindung(const unsigned char* kontonummer, const unsigned char* unterkontomerkmal,
                                          int32_t countryCode, const unsigned char* bankCode);
    int32_t HTTPSRequestFeedbackData(const unsigned char* url, int32_t length, const void* data);

    // The next signature id of a bank access: asks for the stored id, adds
    // one and stores it (kinds 3 and 4). The stored limit 9999999999999999
    // answers 0 and stays; reaching the limit answers -32510 and stores
    // nothing.
    int32_t NextSignaturID(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                           const unsigned char* kundenID, CStr255_AC& signaturID);

    CHBCICallback(const CHBCICallback&) = delete;
    CHBCICallback& operator=(const CHBCICallback&) = delete;

private:
    CHBCICallback() = default;
    ~CHBCICallback() = default;

    int32_t GetTANLayout(int32_t kind, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                         const CStr255_AC& userID, HBCIGetTANRequest& request);
    int32_t ShowHHD(bool optical, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                    const CStr255_AC& userID, const unsigned char* text, std::span<const uint8_t> data);
    int32_t Choose(int32_t kind, int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                   const unsigned char* current, std::span<const CStr255_AC> names, CStr255_AC& chosen,
                   std::span<const TANMediumEntry> media = {});
    int32_t IniHash(int32_t kind, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                    const CStr255_AC& userID, const HBCICallbackKeyHash& key, bool format);

    std::atomic<HBCICallbackProc> fProcedure{nullptr};
};
