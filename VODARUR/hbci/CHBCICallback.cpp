/*
 * Puts the questions and notices of an HBCI dialog to the host application, through the one
 * procedure registered with SetHostProcedure. A typical method builds a CallbackRequest on its
 * stack, fills the arguments of its kind, runs it through CCallbackHandler, copies the answer out
 * of the record and writes a protocol line. Texts travel either as pointers, which must stay valid
 * until the host returns, or in inline buffers that are copied in and out. Result 0 means success;
 * on failure many methods leave the caller's output alone, but some overwrite it regardless. The
 * later alert, message, TAN, account and signature ID methods are shortcuts that prepare arguments
 * and go through the basic ones.
 */
#include "CHBCICallback.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "CCallbackHandler.h"
#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISegment.h"
#include "HBCISecByteBlock.h"
#include "StringInteger.h"
#include "UHBCIText.h"

namespace {

// A Pascal string of length 0: one length byte and no characters. It has static storage, so a
// record can point to it without regard to lifetime.
constexpr unsigned char kEmptyText[1] = {0};
// PutFile's answer when the chosen file exists and the caller did not allow overwriting.
constexpr int32_t kFileExistsCode = 706;
// CheckSecretRules' answer when the host accepted an entry that breaks the length or digit rules.
constexpr int32_t kSecretOutOfRulesCode = -32765;
// NextSignaturID's answer when counting up would reach the limit below.
constexpr int32_t kSignaturIDLimitCode = -32510;
// Sixteen nines, kept as decimal text because it is turned into a StringInteger and compared
// there; a 32-bit integer could not hold it.
constexpr const char* kSignaturIDLimit = "9999999999999999";
// A number element's "not available" value: only the sign bit set.
constexpr int32_t kNumberNotAvailable = INT32_MIN;
// "htsx" is the application's code for an HTTPS proxy; only passed through.
constexpr int32_t kProtocolLineLevel = 1;

// RecordFromKonto and KontoFromRecord copy these two types into each other byte by byte. A field
// added on one side stops the build here if it changes the size, but equal size does not prove
// equal order, so both declarations must be changed together.
static_assert(sizeof(TKontoverbindungRec) == sizeof(HBCICallbackKontoverbindung));
static_assert(std::is_trivially_copyable_v<TKontoverbindungRec>);

// Lets optional texts be null on the caller's side while the record still gets a readable Pascal
// string. The returned pointer is the caller's own text, not a copy, so it lives only as long as
// that text does.
const unsigned char* TextOrEmpty(const unsigned char* text)
{
    return text != nullptr ? text : kEmptyText;
}

// Used for texts that the record holds itself, such as IDs and secrets. A null text is stored as
// an empty string.
void CopyToInline(uint8_t* inlineText, const unsigned char* text)
{
    CStr255_AC::Assign(inlineText, TextOrEmpty(text));
}

// The way back from CopyToInline: builds a string object from an inline answer, so that the answer
// outlives the record, which is wiped when its request goes.
CStr255_AC InlineToStr(const uint8_t* inlineText)
{
    return CStr255_AC(static_cast<const unsigned char*>(inlineText));
}

// The short string's length and characters for a "%.*s".
struct Chars {
    // Pascal strings carry no terminating zero, so a plain "%s" would run past them. The bytes {3,
    // 'a', 'b', 'c'} give length 3 and chars pointing at 'a'; a null text gives length 0. Only a
    // pointer is kept, which is why a temporary Chars may be used in an argument list as long as
    // the text itself stays alive.
    explicit Chars(const unsigned char* text) : length(TextOrEmpty(text)[0]), chars(reinterpret_cast<const char*>(TextOrEmpty(text) + 1)) {}
    // An int, because the "*" precision of printf takes its argument as an int.
    int length;
    const char* chars;
};

// One protocol line, cut to 255 characters. Callers never pass a secret.
[[gnu::format(printf, 1, 2)]] void ProtocolLine(const char* format, ...)
{
    // Room for 255 characters and the zero that vsnprintf writes in every case where the size is
    // not 0. Longer text is dropped at the end, so what stands last in a format, mostly the
    // result, is the first to go.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    CHBCIProtokollHandler::GetInstance().WriteCString(line, kProtocolLineLevel, false);
}

// The line "Callback <name> for <bank code>. Result = <result>"; answers the result.
int32_t LoggedForBank(const char* name, const unsigned char* bankCode, int32_t result)
{
    // The bank code may be null here; Chars then prints nothing between "for " and the full stop.
    ProtocolLine("Callback %s for %.*s. Result = %d", name, Chars(bankCode).length, Chars(bankCode).chars, result);
    return result;
}

// One request record on the caller's stack: zeroed, with its head filled;
// the whole record is wiped again when it goes.
class CallbackRequest {
public:
    // Zeroing first means that an answer field the host does not touch reads as 0 or as an empty
    // string. The head texts then get kEmptyText, so that requests without a bank or user do not
    // hand the host a null pointer there.
    explicit CallbackRequest(int32_t kind)
    {
        std::memset(&fRecord, 0, sizeof fRecord);
        fRecord.kind = kind;
        fRecord.bankCode = kEmptyText;
        fRecord.userID = kEmptyText;
    }
    // Adds the bank and user to the head by pointer. The bank code and user ID objects must
    // therefore outlive the request, which holds for the parameters of the methods below.
    CallbackRequest(int32_t kind, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                    const CStr255_AC& userID)
        : CallbackRequest(kind)
    {
        fRecord.countryCode = countryCode;
        fRecord.bankCode = bankCode.Pascal();
        fRecord.userID = userID.Pascal();
    }
    // Runs on an exception as well, so inline secrets do not stay behind on the stack. It clears
    // the record alone: texts the record merely points to remain the business of their owners.
    ~CallbackRequest() { SecureWipe(&fRecord, sizeof fRecord); }
    // Not copyable, so that the secrets in the inline buffers are not multiplied by accident.
    CallbackRequest(const CallbackRequest&) = delete;
    CallbackRequest& operator=(const CallbackRequest&) = delete;

    // Gives the methods access to the record's fields as request->field. BeginExecution,
    // EndExecution and CheckCancel also call it by name to get the record's address for CallHost.
    HBCICallbackRecord* operator->() { return &fRecord; }

    // Runs the request; a failed delivery replaces the record's result.
    int32_t Call(bool allowNested = false)
    {
        // The host procedure is fetched at the moment of the call, so a procedure exchanged after
        // this request was built is already used. allowNested is handed on to CallHost and is
        // false unless the caller asks otherwise.
        const int32_t delivery = CCallbackHandler::GetInstance().CallHost(
            CHBCICallback::GetInstance().GetHostProcedure(), &fRecord, allowNested);
        // Callers see one number for both kinds of failure. If delivery is 0 and the host set 706,
        // the answer is 706; if delivery is not 0, that code wins, whatever the record holds.
        if (delivery != 0)
            fRecord.result = delivery;
        return fRecord.result;
    }

private:
    HBCICallbackRecord fRecord;
};

// Clears the full inline buffer, not just the characters the length byte counts, so remains of a
// longer earlier text go too.
void WipeInline(uint8_t* inlineText)
{
    SecureWipe(inlineText, kHBCICallbackInlineTextSize);
}

// Kinds 24, 25, 35 and 36 use only the secret and the saved-secret key of the
// GetSecureText record. `secretIn` goes into the record, `secretOut` receives
// the answer, and the record's copy is wiped either way; then the kind's line
// "Callback <name> <first key> for <bank code>. Result = <result>".
int32_t CallSavedSecureText(CallbackRequest& request, const char* name, const unsigned char* savedKey1,
                            const unsigned char* savedKey2, const unsigned char* bankCode,
                            const CSecureStr255_AC* secretIn = nullptr, CSecureStr255_AC* secretOut = nullptr)
{
    // The request was zeroed, so these two would otherwise be null pointers. The other fields of
    // the secure text arguments, such as the length limits, stay 0.
    request->secureText.description = kEmptyText;
    request->secureText.prompt = kEmptyText;
    if (secretIn != nullptr)
        CopyToInline(request->secureText.secret, *secretIn);
    request->secureText.savedKey1 = TextOrEmpty(savedKey1);
    request->secureText.savedKey2 = TextOrEmpty(savedKey2);
    const int32_t result = request.Call();
    // The caller's string is replaced on success only. For the kinds that send a secret or none at
    // all, secretOut is null and nothing is read back.
    if (result == 0 && secretOut != nullptr)
        *secretOut = static_cast<const unsigned char*>(request->secureText.secret);
    // Wiped before the protocol line is written rather than when the request goes, which keeps the
    // time the copy exists short. It must come after the answer has been copied out.
    WipeInline(request->secureText.secret);
    ProtocolLine("Callback %s %.*s for %.*s. Result = %d", name, Chars(savedKey1).length, Chars(savedKey1).chars,
                 Chars(bankCode).length, Chars(bankCode).chars, result);
    return result;
}

// Compares with '0' to '9' directly, so the locale plays no part and blanks or signs count as
// wrong: "1234" passes, "12 4" does not. An empty text passes.
bool IsDigitsOnly(const CStr255_AC& text)
{
    const std::string_view view = text.View();
    return std::all_of(view.begin(), view.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the host's entry again on this side, so that the rules sent with the request hold even if
// the host did not enforce them. With digitsOnly and lengths 5 to 6, "12345" gives 0, while "1234"
// and "12a45" give kSecretOutOfRulesCode.
int32_t CheckSecretRules(const CSecureStr255_AC& secret, bool mustEnter, bool digitsOnly, int16_t minLength,
                         int16_t maxLength)
{
    const int32_t length = secret.Length();
    // An optional entry may be left empty even if minLength is greater than 0, so this test has to
    // come before the length test.
    if (length == 0 && !mustEnter)
        return 0;
    if (length < minLength || length > maxLength)
        return kSecretOutOfRulesCode;
    if (digitsOnly && length > 0 && !IsDigitsOnly(secret))
        return kSecretOutOfRulesCode;
    return 0;
}

// Index 0 stands for "no such prompt" and yields an empty string without a lookup. VerifyClass2
// relies on this when one of its three prompts is not wanted.
CStr255_AC PromptText(int16_t group, int16_t index)
{
    return index == 0 ? CStr255_AC() : GetHBCIText(group, index);
}

// Copies the raw bytes into the host's form of the record; the assertions at the top are what
// permits this.
void RecordFromKonto(HBCICallbackKontoverbindung& record, const TKontoverbindungRec& konto)
{
    std::memcpy(&record, &konto, sizeof record);
}

void KontoFromRecord(TKontoverbindungRec& konto, const HBCICallbackKontoverbindung& record)
{
    // Trivially copyable, and of the same layout (asserted above).
    std::memcpy(static_cast<void*>(&konto), &record, sizeof record);
}

} // namespace

// The instance sits on the heap behind a static pointer. C++ initialises a local static once even
// if several threads arrive together, and no destructor is registered for the object the pointer
// refers to.
CHBCICallback& CHBCICallback::GetInstance()
{
    // Never destroyed: dialog threads may still call back while the process
    // runs its exit handlers.
    static CHBCICallback* instance = new CHBCICallback();
    return *instance;
}

// Swaps in one step and answers the procedure that was registered before, so a caller can put it
// back later.
HBCICallbackProc CHBCICallback::SetHostProcedure(HBCICallbackProc procedure)
{
    return fProcedure.exchange(procedure);
}

HBCICallbackProc CHBCICallback::GetHostProcedure() const
{
    return fProcedure.load();
}

namespace {

// The path the application answered in a file request's buffer: 704 (file
// name too long) when the buffer holds no terminating zero, never a path
// cut at the buffer's end.
int32_t ChosenPath(const std::array<char, kHBCIFilePathBufferSize>& buffer, std::string& file)
{
    // Bounded by the buffer size, so a buffer without a terminating zero is not read past its end.
    // A length equal to the size means just that: no zero was found.
    const std::size_t length = ::strnlen(buffer.data(), buffer.size());
    if (length == buffer.size())
        return MapErrnoToError(ENAMETOOLONG);
    file.assign(buffer.data(), length);
    return 0;
}

} // namespace

// Asks the host for a file to read. The path is copied out of a fixed buffer and takes a check of
// its own, so a result other than 0 may come from the host, the delivery or a path that is too
// long; in these cases file keeps its old value.
int32_t CHBCICallback::GetFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                               int16_t purpose, std::string& file, int16_t option)
{
    // Zeroed, so a host that reports success without writing a path yields an empty string instead
    // of stack remains. The record just points to this buffer, which must stay in scope until the
    // path has been read.
    std::array<char, kHBCIFilePathBufferSize> chosen{};
    CallbackRequest request(kHBCICallbackGetFile, countryCode, bankCode, userID);
    request->file.purpose = purpose;
    request->file.target = chosen.data();
    request->file.option = option;
    int32_t result = request.Call();
    if (result == 0)
        result = ChosenPath(chosen, file);
    ProtocolLine("Callback GetFile (%d) for %.*s. Result = %d", purpose, Chars(bankCode).length,
                 Chars(bankCode).chars, result);
    return result;
}

// Asks the host where to write a file. The answer has three parts: the result, the path and
// whether something already exists there.
int32_t CHBCICallback::PutFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                               int16_t purpose, const char* proposal, std::string& file, bool overwriteAllowed,
                               bool& fileExists, const char* proposedFolder, int16_t option)
{
    std::array<char, kHBCIFilePathBufferSize> chosen{};
    CallbackRequest request(kHBCICallbackPutFile, countryCode, bankCode, userID);
    request->file.purpose = purpose;
    // A null proposal becomes an empty C string, whereas proposedFolder is passed on unchanged and
    // may reach the host as null.
    request->file.proposal = proposal != nullptr ? proposal : "";
    request->file.target = chosen.data();
    request->file.overwriteAllowed = overwriteAllowed ? 1 : 0;
    request->file.proposedFolder = proposedFolder;
    request->file.option = option;
    int32_t result = request.Call();
    if (result == 0)
        result = ChosenPath(chosen, file);
    // The path has been stored in file by now, so with kFileExistsCode the caller still learns
    // which file is meant. If the host reports an existing file, overwriteAllowed = true gives 0
    // and false gives 706, both with fileExists set to true. After an earlier failure fileExists
    // is left as it was.
    if (result == 0) {
        fileExists = request->file.fileExists != 0;
        if (fileExists && !overwriteAllowed)
            result = kFileExistsCode;
    }
    ProtocolLine("Callback PutFile (%d) with default name %s for %.*s. Result = %d", purpose,
                 proposal != nullptr ? proposal : "", Chars(bankCode).length, Chars(bankCode).chars, result);
    return result;
}

// Reads the signature ID that the host keeps for this bank, user and kundenID. NextSignaturID
// pairs it with SetSignaturID to count up; on failure signaturID is unchanged.
int32_t CHBCICallback::GetSignaturID(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& userID, const unsigned char* kundenID, CStr255_AC& signaturID)
{
    CallbackRequest request(kHBCICallbackGetSignaturID, countryCode, bankCode, userID);
    request->signaturID.kundenID = TextOrEmpty(kundenID);
    const int32_t result = request.Call();
    if (result == 0)
        signaturID = InlineToStr(request->signaturID.signaturID);
    return LoggedForBank("GetSignaturID", bankCode, result);
}

int32_t CHBCICallback::SetSignaturID(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& userID, const unsigned char* kundenID,
                                     const unsigned char* signaturID)
{
    CallbackRequest request(kHBCICallbackSetSignaturID, countryCode, bankCode, userID);
    request->signaturID.kundenID = TextOrEmpty(kundenID);
    // Unlike the kundenID above, which goes as a pointer, the ID travels in the inline buffer that
    // GetSignaturID reads its answer from.
    CopyToInline(request->signaturID.signaturID, signaturID);
    const int32_t result = request.Call();
    return LoggedForBank("SetSignaturID", bankCode, result);
}

int32_t CHBCICallback::GetKundenSystemID(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         const CStr255_AC& userID, CStr255_AC& kundenSystemID)
{
    CallbackRequest request(kHBCICallbackGetKundenSystemID, countryCode, bankCode, userID);
    const int32_t result = request.Call();
    if (result == 0)
        kundenSystemID = InlineToStr(request->kundenSystemID.kundenSystemID);
    return LoggedForBank("GetKundenSystemID", bankCode, result);
}

// Hands a kundenSystemID to the host in the same inline field from which GetKundenSystemID takes
// its answer; a null ID is sent as an empty string.
int32_t CHBCICallback::SetKundenSystemID(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         const CStr255_AC& userID, const unsigned char* kundenSystemID)
{
    CallbackRequest request(kHBCICallbackSetKundenSystemID, countryCode, bankCode, userID);
    CopyToInline(request->kundenSystemID.kundenSystemID, kundenSystemID);
    const int32_t result = request.Call();
    return LoggedForBank("SetKundenSystemID", bankCode, result);
}

// value works in both directions: its content goes to the host with the question and is replaced
// by the answer on success. After a failure it still holds what the caller put in. mustEnter is
// passed to the host and not checked here.
int32_t CHBCICallback::GetText(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                               const unsigned char* prompt, CStr255_AC& value, bool mustEnter, bool variant)
{
    CallbackRequest request(kHBCICallbackGetText, countryCode, bankCode, userID);
    request->getText.prompt = TextOrEmpty(prompt);
    CopyToInline(request->getText.value, value);
    request->getText.mustEnter = mustEnter ? 1 : 0;
    request->getText.variant = variant ? 1 : 0;
    const int32_t result = request.Call();
    if (result == 0)
        value = InlineToStr(request->getText.value);
    // Names the prompt but not the value entered.
    ProtocolLine("Callback GetText %.*s for %.*s. Result = %d", Chars(prompt).length, Chars(prompt).chars,
                 Chars(bankCode).length, Chars(bankCode).chars, result);
    return result;
}

// Asks the host for a secret and then applies the same rules to the answer that were sent with the
// question. Unlike GetText, it sends no current value: the inline secret field goes out empty.
int32_t CHBCICallback::GetSecureText(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& userID, const unsigned char* description,
                                     int16_t promptGroup, int16_t promptIndex, CSecureStr255_AC& secret,
                                     bool mustEnter, bool digitsOnly, int16_t minLength, int16_t maxLength,
                                     int16_t saveOption, const unsigned char* savedKey1,
                                     const unsigned char* savedKey2)
{
    // The record keeps a pointer into this string, so it is a named local that lives until the
    // host has returned. A temporary would be gone before the call.
    const CStr255_AC prompt = GetHBCIText(promptGroup, promptIndex);
    CallbackRequest request(kHBCICallbackGetSecureText, countryCode, bankCode, userID);
    request->secureText.description = TextOrEmpty(description);
    request->secureText.prompt = prompt.Pascal();
    request->secureText.mustEnter = mustEnter ? 1 : 0;
    request->secureText.digitsOnly = digitsOnly ? 1 : 0;
    request->secureText.minLength = minLength;
    request->secureText.maxLength = maxLength;
    request->secureText.saveOption = saveOption;
    request->secureText.savedKey1 = TextOrEmpty(savedKey1);
    request->secureText.savedKey2 = TextOrEmpty(savedKey2);
    int32_t result = request.Call();
    if (result == 0)
        secret = static_cast<const unsigned char*>(request->secureText.secret);
    // Clears the record's copy on success and failure alike, as soon as it has been taken over.
    WipeInline(request->secureText.secret);
    // The rules matter only for an answer that arrived. If they fail, secret already holds the
    // rejected entry, so callers must go by the result and not by whether secret is filled.
    if (result == 0)
        result = CheckSecretRules(secret, mustEnter, digitsOnly, minLength, maxLength);
    ProtocolLine("Callback GetSecureText %.*s for %.*s. Result = %d", Chars(prompt).length, Chars(prompt).chars,
                 Chars(bankCode).length, Chars(bankCode).chars, result);
    return result;
}

// Sends the card number and the current reader to the host and takes the chosen reader back. On
// failure chosenReader is unchanged, and it may hold a different reader than currentReader on
// success.
int32_t CHBCICallback::GetChipCard(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, const unsigned char* cardNumber, int16_t procedure,
                                   const unsigned char* currentReader, CStr255_AC& chosenReader,
                                   int16_t mediumChangeState)
{
    CallbackRequest request(kHBCICallbackGetChipCard, countryCode, bankCode, userID);
    request->chipCard.cardNumber = TextOrEmpty(cardNumber);
    request->chipCard.procedure = procedure;
    request->chipCard.currentReader = TextOrEmpty(currentReader);
    request->chipCard.mediumChangeState = mediumChangeState;
    const int32_t result = request.Call();
    if (result == 0)
        chosenReader = InlineToStr(request->chipCard.chosenReader);
    ProtocolLine("Callback GetChipCard. Result = %d", result);
    return result;
}

int32_t CHBCICallback::Rueckmeldung(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, HBCIRueckmeldungArt art, int32_t code,
                                    const CStr255_AC& text, const CStr255_AC& fieldName,
                                    const CStr255_AC& elementText, const CStr255_AC& parameter)
{
    CallbackRequest request(kHBCICallbackRueckmeldung, countryCode, bankCode, userID);
    request->rueckmeldung.fromBank = art.fromBank ? 1 : 0;
    // Two ways lead to a notice: the caller marked the message as tolerated, or its code is on the
    // list that is tolerated in every case. A code from that list is therefore sent as 1 even with
    // art.tolerated false.
    request->rueckmeldung.notice = (art.tolerated || IsAlwaysToleratedRueckmeldungsCode(code)) ? 1 : 0;
    request->rueckmeldung.code = code;
    request->rueckmeldung.text = text.Pascal();
    request->rueckmeldung.fieldName = fieldName.Pascal();
    request->rueckmeldung.fieldValue = elementText.Pascal();
    request->rueckmeldung.parameter = parameter.Pascal();
    const int32_t result = request.Call();
    // Each "%.*s" takes two arguments, the length and then the characters, so a text added to or
    // removed from the format needs its pair changed in the same place. "interne" marks a message
    // that does not come from the bank.
    ProtocolLine("Callback %s Rueckmeldung %ld: %.*s;  %.*s;  %.*s; %.*s for %.*s. Result = %d",
                 art.fromBank ? "" : "interne", static_cast<long>(code), Chars(text).length, Chars(text).chars,
                 Chars(fieldName).length, Chars(fieldName).chars, Chars(elementText).length, Chars(elementText).chars,
                 Chars(parameter).length, Chars(parameter).chars, Chars(bankCode).length, Chars(bankCode).chars,
                 result);
    return result;
}

int32_t CHBCICallback::Message(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                               const CStr255_AC& text, int32_t flag)
{
    CallbackRequest request(kHBCICallbackMessage, countryCode, bankCode, userID);
    request->message.text = text.Pascal();
    // Any flag other than 0 is sent as 1, so the host sees a plain yes or no.
    request->message.detail = flag != 0 ? 1 : 0;
    const int32_t result = request.Call();
    ProtocolLine("Callback %s Message with text %.*s for %.*s. Result = %d", flag != 0 ? "detail" : "",
                 Chars(text).length, Chars(text).chars, Chars(bankCode).length, Chars(bankCode).chars, result);
    return result;
}

// The basic alert with free button titles; null titles are sent as empty strings.
// AlertDefaultButtons fills in the buttons for the simpler variants. Note that the text comes
// before the kind here, while those variants take the kind first.
int32_t CHBCICallback::Alert(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                             const unsigned char* text, const unsigned char* secondText, int16_t alertKind,
                             int16_t defaultButton, int16_t cancelButton, const unsigned char* button1,
                             const unsigned char* button2, const unsigned char* button3, int16_t& chosenButton)
{
    CallbackRequest request(kHBCICallbackAlert, countryCode, bankCode, userID);
    request->alert.text = TextOrEmpty(text);
    request->alert.secondText = TextOrEmpty(secondText);
    request->alert.alertKind = alertKind;
    request->alert.defaultButton = defaultButton;
    request->alert.cancelButton = cancelButton;
    request->alert.button1 = TextOrEmpty(button1);
    request->alert.button2 = TextOrEmpty(button2);
    request->alert.button3 = TextOrEmpty(button3);
    const int32_t result = request.Call();
    // Taken over whatever the result is. If the call failed before the host wrote a choice, the
    // zeroed record makes this 0, so check the result first.
    chosenButton = request->alert.chosenButton;
    ProtocolLine("Callback Alert (%d) with text %.*s for %.*s. Result = %d (%d)", alertKind, Chars(text).length,
                 Chars(text).chars, Chars(bankCode).length, Chars(bankCode).chars, result, chosenButton);
    return result;
}

int32_t CHBCICallback::GetReferenzNummer(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         const CStr255_AC& userID, const unsigned char* konto, int32_t auftragsArt,
                                         CStr255_AC& referenzNummer)
{
    CallbackRequest request(kHBCICallbackGetReferenzNummer, countryCode, bankCode, userID);
    request->referenzNummer.konto = TextOrEmpty(konto);
    request->referenzNummer.auftragsArt = auftragsArt;
    const int32_t result = request.Call();
    if (result == 0)
        referenzNummer = InlineToStr(request->referenzNummer.referenzNummer);
    return LoggedForBank("GetReferenzNummer", bankCode, result);
}

// Common part of VerifyIniHash and PrintIniHash, which differ in kind, in the format flag and in
// the name they log. It writes no protocol line itself; the two callers do.
int32_t CHBCICallback::IniHash(int32_t kind, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                               const CStr255_AC& userID, const HBCICallbackKeyHash& key, bool format)
{
    CallbackRequest request(kind, countryCode, bankCode, userID);
    HBCICallbackIniHashArgs& args = request->iniHash;
    args.userID = TextOrEmpty(key.keyUserID);
    args.keyNumber = key.keyNumber;
    args.keyVersion = key.keyVersion;
    args.hbciVersion = key.hbciVersion;
    // Hash, exponent and modulus go as pointers into key's own storage with their lengths beside
    // them. Nothing is copied, so key must not be changed or released until the host has returned.
    args.hash = key.hash.data();
    args.hashLength = static_cast<int32_t>(key.hash.size());
    args.exponent = key.exponent.data();
    args.exponentLength = static_cast<int32_t>(key.exponent.size());
    args.modulus = key.modulus.data();
    args.modulusLength = static_cast<int32_t>(key.modulus.size());
    args.profile = TextOrEmpty(key.profile);
    args.profileVersion = key.profileVersion;
    args.format = format ? 1 : 0;
    return request.Call();
}

// Asks the host to confirm a key hash and returns its result unchanged. The format flag is sent as
// 0, since the caller has no choice of it here.
int32_t CHBCICallback::VerifyIniHash(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& userID, const HBCICallbackKeyHash& key)
{
    const int32_t result = IniHash(kHBCICallbackVerifyIniHash, countryCode, bankCode, userID, key, false);
    return LoggedForBank("VerifyIniHash", bankCode, result);
}

int32_t CHBCICallback::PrintIniHash(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, const HBCICallbackKeyHash& key, bool format)
{
    // There is nothing to print without a hash, so this ends with the memory-full error before the
    // host is asked. VerifyIniHash has no such test and sends an empty hash with length 0.
    if (key.hash.empty())
        ThrowACMemFullError();
    const int32_t result = IniHash(kHBCICallbackPrintIniHash, countryCode, bankCode, userID, key, format);
    return LoggedForBank("PrintIniHash", bankCode, result);
}

// Tells the host how far an order has got. One of externRefCon and sammler is enough for a report;
// if both are false, the method answers 0 without calling the host or writing a line.
int32_t CHBCICallback::ReportStatus(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, void* refCon, bool externRefCon,
                                    int32_t executionStatus, bool sammler, const CStr255_AC& text)
{
    // Orders the kernel made for itself are none of the application's business.
    if (!externRefCon && !sammler)
        return 0;
    // The application's order references are 32-bit ids.
    const auto orderID = static_cast<int32_t>(reinterpret_cast<intptr_t>(refCon));
    // The text may be the TAN the order was signed with: it stays in a
    // wiping copy.
    const CSecureStr255_AC statusText(text.Pascal());
    // Built after statusText, so it is destroyed first and the text it points to is valid for the
    // request's whole life.
    CallbackRequest request(kHBCICallbackReportStatus, countryCode, bankCode, userID);
    request->reportStatus.orderID = orderID;
    request->reportStatus.status = static_cast<int16_t>(executionStatus);
    request->reportStatus.collective = sammler ? 1 : 0;
    request->reportStatus.text = statusText.Pascal();
    // A collective order is passed as the full pointer as well, since orderID holds just 32 bits
    // of refCon. For a single order the field is null and the ID alone identifies it.
    request->reportStatus.collectiveOrder = sammler ? refCon : nullptr;
    const int32_t result = request.Call();
    // Logs the numbers and flags but leaves the status text out, as it may be a TAN.
    ProtocolLine("Callback ReportStatus for %.*s. Status = %d; ID = %ld, extern = %d, isSammler = %d, Result = %d",
                 Chars(bankCode).length, Chars(bankCode).chars, static_cast<int>(executionStatus),
                 static_cast<long>(orderID), externRefCon ? 1 : 0, sammler ? 1 : 0, result);
    return result;
}

int32_t CHBCICallback::ConvertCurrency(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                       const CStr255_AC& userID, const unsigned char* sourceCurrency, double amount,
                                       const unsigned char* targetCurrency, double& converted)
{
    CallbackRequest request(kHBCICallbackConvertCurrency, countryCode, bankCode, userID);
    request->convertCurrency.sourceCurrency = TextOrEmpty(sourceCurrency);
    request->convertCurrency.amount = amount;
    request->convertCurrency.targetCurrency = TextOrEmpty(targetCurrency);
    const int32_t result = request.Call();
    // Copied without looking at the result: after a failed call converted is usually the 0 from
    // the zeroed record, not the caller's former value. No protocol line is written for this kind.
    converted = request->convertCurrency.converted;
    return result;
}

int32_t CHBCICallback::BankMessage(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, const CStr255_AC& subject, const char* text,
                                   int32_t textLength)
{
    CallbackRequest request(kHBCICallbackBankMessage, countryCode, bankCode, userID);
    request->bankMessage.subject = subject.Pascal();
    // A null text or a negative length is sent as length 0, and the pointer below is then still a
    // readable one. With a valid text the host gets the caller's buffer itself, so the length, not
    // a terminating zero, marks its end.
    request->bankMessage.length = (text == nullptr || textLength < 0) ? 0 : textLength;
    request->bankMessage.data = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
    return request.Call();
}

// Does not use CallbackRequest::Call, because only the delivery counts here: a result the host
// puts into the record is ignored. With no return value, a failed delivery is reported by an
// exception.
void CHBCICallback::BeginExecution()
{
    CallbackRequest request(kHBCICallbackBeginExecution);
    const int32_t delivery = CCallbackHandler::GetInstance().CallHost(GetHostProcedure(), request.operator->(), false);
    if (delivery != 0)
        ThrowACError(delivery);
}

// Counterpart of BeginExecution with the same treatment of errors. It can throw too, so it is not
// suited to being called from a destructor.
void CHBCICallback::EndExecution()
{
    CallbackRequest request(kHBCICallbackEndExecution);
    const int32_t delivery = CCallbackHandler::GetInstance().CallHost(GetHostProcedure(), request.operator->(), false);
    if (delivery != 0)
        ThrowACError(delivery);
}

// Needs neither bank nor user, so the head of the record stays empty. info is replaced on success
// only.
int32_t CHBCICallback::GetSystemInfo(CStr255_AC& info)
{
    CallbackRequest request(kHBCICallbackGetSystemInfo);
    const int32_t result = request.Call();
    if (result == 0)
        info = InlineToStr(request->systemInfo.info);
    return result;
}

int32_t CHBCICallback::VerifyClass2(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, const unsigned char* description, int16_t promptGroup,
                                    int16_t oldIndex, int16_t newIndex, int16_t confirmIndex, bool option1,
                                    bool option2, int16_t option, int16_t notificationMode, CStr255_AC& displayText,
                                    void* pointer)
{
    // All three prompts are built before the request and held as locals, since the record points
    // into them during the call. An index of 0 gives an empty prompt.
    const CStr255_AC oldPrompt = PromptText(promptGroup, oldIndex);
    const CStr255_AC newPrompt = PromptText(promptGroup, newIndex);
    const CStr255_AC confirmPrompt = PromptText(promptGroup, confirmIndex);
    CallbackRequest request(kHBCICallbackVerifyClass2, countryCode, bankCode, userID);
    HBCICallbackVerifyClass2Args& args = request->verifyClass2;
    args.description = TextOrEmpty(description);
    args.oldPrompt = oldPrompt.Pascal();
    args.newPrompt = newPrompt.Pascal();
    args.confirmPrompt = confirmPrompt.Pascal();
    args.option1 = option1 ? 1 : 0;
    args.option2 = option2 ? 1 : 0;
    args.option = option;
    args.notificationMode = notificationMode;
    // displayText goes in as the text to start with and is replaced by the host's version on
    // success; after a failure the caller's text stays.
    CopyToInline(args.displayText, displayText);
    args.pointer = pointer;
    const int32_t result = request.Call();
    if (result == 0)
        displayText = InlineToStr(args.displayText);
    ProtocolLine("Callback VerifyClass2 Old: %.*s New: %.*s Confirm: %.*s for %.*s. Result = %d",
                 Chars(oldPrompt).length, Chars(oldPrompt).chars, Chars(newPrompt).length, Chars(newPrompt).chars,
                 Chars(confirmPrompt).length, Chars(confirmPrompt).chars, Chars(bankCode).length,
                 Chars(bankCode).chars, result);
    return result;
}

int32_t CHBCICallback::Class2Begin()
{
    CallbackRequest request(kHBCICallbackClass2Begin);
    return request.Call();
}

// Sends the two keys without a secret; the secret field stays empty and nothing is read back.
int32_t CHBCICallback::DeleteSavedSecureText(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                             const CStr255_AC& userID, const unsigned char* savedKey1,
                                             const unsigned char* savedKey2)
{
    CallbackRequest request(kHBCICallbackDeleteSavedSecureText, countryCode, bankCode, userID);
    return CallSavedSecureText(request, "DeleteSavedSecureText", savedKey1, savedKey2, bankCode.Pascal());
}

// Passes the new secret along with the keys. The copy made for the record is wiped by
// CallSavedSecureText whether or not the host accepted it.
int32_t CHBCICallback::UpdateSavedSecureText(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                             const CStr255_AC& userID, const CSecureStr255_AC& secret,
                                             const unsigned char* savedKey1, const unsigned char* savedKey2)
{
    CallbackRequest request(kHBCICallbackUpdateSavedSecureText, countryCode, bankCode, userID);
    return CallSavedSecureText(request, "UpdateSavedSecureText", savedKey1, savedKey2, bankCode.Pascal(), &secret);
}

// Common part of the two selection methods: offers a list of names and takes the chosen one back
// as text. The choice is not compared with the list, and chosen is unchanged on failure.
int32_t CHBCICallback::Choose(int32_t kind, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                              const CStr255_AC& userID, const unsigned char* current,
                              std::span<const CStr255_AC> names, CStr255_AC& chosen,
                              std::span<const TANMediumEntry> media)
{
    CallbackRequest request(kind, countryCode, bankCode, userID);
    if (kind == kHBCICallbackGet2SchrittBezeichnungenTANMedium) {
        // The list is cut to the limit before media and count are set, so both describe the same
        // entries.
        const std::size_t shown = std::min<std::size_t>(names.size(), kTANMediumEntryLimit);
        names = names.first(shown);
        // The media entries are sent only if there is one for every name shown; otherwise the host
        // gets null. With 3 names and 2 entries it gets null, with 3 names and 5 entries it gets
        // the pointer and count 3, so reading count entries stays inside the span.
        request->tanMedium.media = media.size() >= shown && shown > 0 ? media.data() : nullptr;
    }
    request->choice.current = TextOrEmpty(current);
    // The record's count has 16 bits. Without the limit, 40000 names would turn into a negative
    // count; with it the host sees 32767.
    request->choice.count = static_cast<int16_t>(std::min<std::size_t>(names.size(), INT16_MAX));
    // The host receives the first name's characters and finds the others behind it, as the
    // elements of a span lie next to each other. An empty list must not call front(), hence the
    // null.
    request->choice.names = names.empty() ? nullptr : names.front().Pascal();
    const int32_t result = request.Call();
    if (result == 0)
        chosen = InlineToStr(request->choice.chosen);
    return result;
}

int32_t CHBCICallback::Get2SchrittTANVerfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                               const CStr255_AC& userID, const unsigned char* current,
                                               std::span<const CStr255_AC> names, CStr255_AC& chosen)
{
    const int32_t result =
        Choose(kHBCICallbackGet2SchrittTANVerfahren, countryCode, bankCode, userID, current, names, chosen);
    // Logs chosen as it stands after the call, so on failure the line shows what the caller had in
    // it before.
    ProtocolLine("Callback Get2SchrittTANVerfahren = %.*s. Result = %d", Chars(chosen).length, Chars(chosen).chars,
                 result);
    return result;
}

int32_t CHBCICallback::Get2SchrittBezeichnungenTANMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                         const CStr255_AC& userID, const unsigned char* current,
                                                         std::span<const CStr255_AC> names, CStr255_AC& chosen,
                                                         std::span<const TANMediumEntry> media)
{
    const int32_t result = Choose(kHBCICallbackGet2SchrittBezeichnungenTANMedium, countryCode, bankCode, userID,
                                  current, names, chosen, media);
    ProtocolLine("Callback Get2SchrittBezeichnungenTANMedium = %.*s. Result = %d", Chars(chosen).length,
                 Chars(chosen).chars, result);
    return result;
}

// Common part of GetTAN, GetTANWithATC and GetTANIndex. They share one argument layout, and kind
// decides which fields are sent and which answers are copied back into tan. On failure tan is left
// as it was.
int32_t CHBCICallback::GetTANLayout(int32_t kind, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, HBCIGetTANRequest& tan)
{
    CallbackRequest request(kind, countryCode, bankCode, userID);
    HBCICallbackTANArgs& args = request->tan;
    // The index goes out for the GetTANIndex kind alone; the other two kinds send the order
    // element.
    if (kind == kHBCICallbackGetTANIndex)
        args.index = tan.index;
    else
        args.orderElement = tan.orderElement;
    args.text1 = tan.verfahren.Pascal();
    args.text2 = tan.tanMedium.Pascal();
    args.int1 = tan.maxTANLength;
    args.byte1 = tan.flag1 ? 1 : 0;
    args.byte2 = tan.digitsOnly ? 1 : 0;
    args.text3 = tan.label.Pascal();
    args.int2 = tan.maxReturnLength;
    args.data1 = tan.challenge;
    args.data1Length = tan.challengeLength;
    args.byte3 = tan.flag3 ? 1 : 0;
    args.text4 = tan.tanListNumber.Pascal();
    args.text5 = tan.text5.Pascal();
    // Used by GetTANIndex as a byte that goes in and comes back; for the other kinds it is sent as
    // 0 and not read afterwards.
    args.zeroByte = kind == kHBCICallbackGetTANIndex ? tan.inOutByte : 0;
    args.byte4 = tan.flag4 ? 1 : 0;
    args.text6 = tan.text6.Pascal();
    args.data2 = tan.hhdData;
    args.data2Length = tan.hhdDataLength;
    args.returnText2 = tan.returnATCText2 ? 1 : 0;
    args.returnText3 = tan.returnATCText3 ? 1 : 0;
    // The TAN and both ATC texts are inline fields in both directions, so the host sees what the
    // caller already has in them.
    CopyToInline(args.tan, tan.tan);
    args.atc = tan.atc;
    CopyToInline(args.atcText2, tan.atcText2);
    CopyToInline(args.atcText3, tan.atcText3);
    args.mode = tan.mode;
    args.pointer = tan.pointer;
    const int32_t result = request.Call();
    if (result == 0) {
        tan.tan = static_cast<const unsigned char*>(args.tan);
        if (kind == kHBCICallbackGetTANWithATC) {
            tan.atc = args.atc;
            // An ATC text comes back only if the caller asked for it with the matching flag.
            // Without the flag the caller's text is kept, even if the host wrote into the field.
            if (tan.returnATCText2)
                tan.atcText2 = InlineToStr(args.atcText2);
            if (tan.returnATCText3)
                tan.atcText3 = InlineToStr(args.atcText3);
        }
        if (kind == kHBCICallbackGetTANIndex)
            tan.inOutByte = args.zeroByte;
    }
    // Must follow the copy back into tan.tan and runs on failure too, as a TAN was possibly sent
    // along with the request.
    WipeInline(args.tan);
    const char* name = kind == kHBCICallbackGetTAN          ? "GetTAN"
                       : kind == kHBCICallbackGetTANWithATC ? "GetTANWithATC"
                                                            : "GetTANIndex";
    // Gives the name and result only, so neither the TAN nor the challenge gets into the protocol.
    ProtocolLine("Callback %s. Result = %d", name, result);
    return result;
}

int32_t CHBCICallback::GetTAN(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                              HBCIGetTANRequest& request)
{
    return GetTANLayout(kHBCICallbackGetTAN, countryCode, bankCode, userID, request);
}

int32_t CHBCICallback::GetTANWithATC(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& userID, HBCIGetTANRequest& request)
{
    return GetTANLayout(kHBCICallbackGetTANWithATC, countryCode, bankCode, userID, request);
}

int32_t CHBCICallback::GetTANIndex(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, HBCIGetTANRequest& request)
{
    return GetTANLayout(kHBCICallbackGetTANIndex, countryCode, bankCode, userID, request);
}

// Both variants send the same kind with the same fields; optical changes nothing but the wording
// of the protocol line. The request borrows the text6 and data2 fields of the TAN arguments and
// leaves the rest zeroed.
int32_t CHBCICallback::ShowHHD(bool optical, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                               const CStr255_AC& userID, const unsigned char* text, std::span<const uint8_t> data)
{
    // A local copy for the record to point to, with null turned into an empty string. It is
    // declared before the request so that it outlives it.
    const CStr255_AC cut(TextOrEmpty(text));
    CallbackRequest request(kHBCICallbackShowHHD, countryCode, bankCode, userID);
    request->tan.text6 = cut.Pascal();
    request->tan.data2 = data.data();
    request->tan.data2Length = static_cast<int32_t>(data.size());
    const int32_t result = request.Call();
    if (optical)
        ProtocolLine("Callback Show_HHD_Opt. Result = %d", result);
    else
        ProtocolLine("Callback Show_HHD_MC Result = %d", result);
    return result;
}

int32_t CHBCICallback::Show_HHD_Opt(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, const unsigned char* text,
                                    std::span<const uint8_t> data)
{
    return ShowHHD(true, countryCode, bankCode, userID, text, data);
}

int32_t CHBCICallback::Show_HHD_MC(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, const unsigned char* text, std::span<const uint8_t> data)
{
    return ShowHHD(false, countryCode, bankCode, userID, text, data);
}

int32_t CHBCICallback::AskClientToAcceptReceipt(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, void* pointer1, const unsigned char* text,
                                                void* pointer2, bool byte1, int32_t int1, bool byte2,
                                                bool& accepted)
{
    CallbackRequest request(kHBCICallbackAskClientToAcceptReceipt, countryCode, bankCode, userID);
    request->receipt.pointer1 = pointer1;
    request->receipt.text = TextOrEmpty(text);
    request->receipt.pointer2 = pointer2;
    request->receipt.byte1 = byte1 ? 1 : 0;
    request->receipt.int1 = int1;
    request->receipt.byte2 = byte2 ? 1 : 0;
    const int32_t result = request.Call();
    // Consent needs both a successful call and the host's yes. A failed call therefore counts as
    // "not accepted", whatever accepted or the record held before.
    accepted = result == 0 && request->receipt.accepted != 0;
    ProtocolLine("Callback AskClientToAcceptReceipt %s. Result = %d", accepted ? "yes" : "no", result);
    return result;
}

// value goes in and out, and it is written back regardless of the result; if the host leaves the
// field alone, the caller gets its own value back.
int32_t CHBCICallback::GOObjectCallback(void* object, const unsigned char* text, int16_t& value)
{
    CallbackRequest request(kHBCICallbackGOObjectCallback);
    request->goObject.object = object;
    request->goObject.text = TextOrEmpty(text);
    request->goObject.value = value;
    const int32_t result = request.Call();
    value = request->goObject.value;
    return result;
}

// Tells the host about an object without expecting data back. The text is set to the empty string
// so that it is not null, and value stays 0.
int32_t CHBCICallback::GOObjectNotify(void* object)
{
    CallbackRequest request(kHBCICallbackGOObjectNotify);
    request->goObject.object = object;
    request->goObject.text = kEmptyText;
    return request.Call();
}

int32_t CHBCICallback::GOGetMappedValue(void* object, int32_t fieldCode, CStr255_AC& mapped)
{
    CallbackRequest request(kHBCICallbackGOGetMappedValue);
    request->goMappedValue.object = object;
    request->goMappedValue.fieldCode = fieldCode;
    // The generic-object code asks for mapped values while another callback
    // may be running.
    const int32_t result = request.Call(true);
    // Replaced even on failure; a field the host did not fill gives an empty string, so an old
    // value in mapped does not survive.
    mapped = InlineToStr(request->goMappedValue.mapped);
    return result;
}

// Runs without bank and user. In the call below the null stands for the bank code and the secret
// takes the place for sending, so the protocol line ends in an empty bank code.
int32_t CHBCICallback::InsertSavedSecureText(const CSecureStr255_AC& secret, const unsigned char* savedKey1,
                                             const unsigned char* savedKey2)
{
    CallbackRequest request(kHBCICallbackInsertSavedSecureText);
    return CallSavedSecureText(request, "InsertSavedSecureText", savedKey1, savedKey2, nullptr, &secret);
}

// The reverse of InsertSavedSecureText: two nulls, for bank code and outgoing secret, put the
// caller's string in the place for the answer. It is changed on success only.
int32_t CHBCICallback::GetSavedSecureText(CSecureStr255_AC& secret, const unsigned char* savedKey1,
                                          const unsigned char* savedKey2)
{
    CallbackRequest request(kHBCICallbackGetSavedSecureText);
    return CallSavedSecureText(request, "GetSavedSecureText", savedKey1, savedKey2, nullptr, nullptr, &secret);
}

int32_t CHBCICallback::AlertUserShouldEjectMedium()
{
    CallbackRequest request(kHBCICallbackAlertUserShouldEjectMedium);
    const int32_t result = request.Call();
    ProtocolLine("Callback AlertUserShouldEjectMedium. Result = %d", result);
    return result;
}

// konto is an answer only: its former content is not sent, and it is overwritten as a whole on
// success or left alone on failure.
int32_t CHBCICallback::GetSMSAbbuchungsKonto(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                             const CStr255_AC& userID, int32_t hbciVersion, void* message,
                                             bool flag, TKontoverbindungRec& konto)
{
    CallbackRequest request(kHBCICallbackGetSMSAbbuchungsKonto, countryCode, bankCode, userID);
    request->smsKonto.hbciVersion = hbciVersion;
    request->smsKonto.message = message;
    request->smsKonto.flag = flag ? 1 : 0;
    const int32_t result = request.Call();
    if (result == 0)
        KontoFromRecord(konto, request->smsKonto.konto);
    ProtocolLine("Callback GetSMSAbbuchungsKonto. Result = %d", result);
    return result;
}

// Looks at three things in order: a failed delivery, the host's cancel flag and last the host's
// own result. Call would fold the first and third into one number, so CallHost is used directly.
// With cancel set, the answer is kCancelled even if the record's result is 0.
int32_t CHBCICallback::CheckCancel()
{
    CallbackRequest request(kHBCICallbackCheckCancel);
    const int32_t delivery =
        CCallbackHandler::GetInstance().CallHost(GetHostProcedure(), request.operator->(), false);
    if (delivery != 0)
        return delivery;
    if (request->checkCancel.cancel != 0)
        return ACErr::kCancelled;
    return request->result;
}

// Sends an account and gets it back with the international data filled in. The whole record is
// copied back on success, so changes the host made to other fields arrive as well.
int32_t CHBCICallback::GetInternationaleKontoverbindung(TKontoverbindungRec& konto)
{
    CallbackRequest request(kHBCICallbackGetInternationaleKontoverbindung);
    RecordFromKonto(request->kontoverbindung.konto, konto);
    // The IBAN and BIC are what is being asked for. Clearing them first makes sure that a value
    // found afterwards comes from the host and not from the caller's old record.
    WipeInline(request->kontoverbindung.konto.iban);
    WipeInline(request->kontoverbindung.konto.bic);
    const int32_t result = request.Call();
    if (result == 0)
        KontoFromRecord(konto, request->kontoverbindung.konto);
    ProtocolLine("Callback GetInternationaleKontoverbindung. Result = %d", result);
    return result;
}

// Reports the count to the host as a plain notice; nothing but the result comes back.
int32_t CHBCICallback::UPDsChanged(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, int32_t count)
{
    CallbackRequest request(kHBCICallbackUPDsChanged, countryCode, bankCode, userID);
    request->updsChanged.count = count;
    const int32_t result = request.Call();
    ProtocolLine("Callback UPDsChanged. Result = %d", result);
    return result;
}

// The record head stays without bank and user, so the server name is what tells the host which
// connection is meant. trust is handed on as a bare pointer and not touched here; the host's
// decision comes back as the result alone.
int32_t CHBCICallback::ShowCertificateTrustPanel(const unsigned char* serverName, int32_t trustResult, void* trust,
                                                 int32_t failureCode, const unsigned char* title,
                                                 const unsigned char* message)
{
    CallbackRequest request(kHBCICallbackShowCertificateTrustPanel);
    request->trustPanel.serverName = TextOrEmpty(serverName);
    request->trustPanel.trustResult = trustResult;
    request->trustPanel.trust = trust;
    request->trustPanel.failureCode = failureCode;
    request->trustPanel.title = TextOrEmpty(title);
    request->trustPanel.message = TextOrEmpty(message);
    const int32_t result = request.Call();
    ProtocolLine("Callback ShowCertificateTrustPanel for %.*s (%ld / %d). Result = %d", Chars(serverName).length,
                 Chars(serverName).chars, static_cast<long>(trustResult), failureCode, result);
    return result;
}

// Asks for the login of a proxy. The user name is handled like the password: both come back in
// wiping strings, both inline copies are cleared on success and failure, and the protocol line
// mentions neither.
int32_t CHBCICallback::GetInternetPassword(const unsigned char* proxyHost, int16_t port, int32_t protocol,
                                           int32_t authenticationType, CSecureStr255_AC& user,
                                           CSecureStr255_AC& password)
{
    CallbackRequest request(kHBCICallbackGetInternetPassword);
    request->internetPassword.proxyHost = TextOrEmpty(proxyHost);
    request->internetPassword.port = port;
    request->internetPassword.protocol = protocol;
    request->internetPassword.authenticationType = authenticationType;
    const int32_t result = request.Call();
    if (result == 0) {
        user = static_cast<const unsigned char*>(request->internetPassword.user);
        password = static_cast<const unsigned char*>(request->internetPassword.password);
    }
    WipeInline(request->internetPassword.user);
    WipeInline(request->internetPassword.password);
    ProtocolLine("Callback GetInternetPassword. Result = %d", result);
    return result;
}

int32_t CHBCICallback::Class2Feedback(int16_t keysEntered)
{
    CallbackRequest request(kHBCICallbackClass2Feedback);
    request->class2Feedback.keysEntered = keysEntered;
    const int32_t result = request.Call();
    ProtocolLine("Callback Class2Feedback. Result = %d", result);
    return result;
}

int32_t CHBCICallback::InternetAddressChanged(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                              const CStr255_AC& userID, const unsigned char* oldAddress,
                                              const unsigned char* newAddress, bool pintan, bool& useOld)
{
    CallbackRequest request(kHBCICallbackInternetAddressChanged, countryCode, bankCode, userID);
    request->addressChanged.oldAddress = TextOrEmpty(oldAddress);
    request->addressChanged.newAddress = TextOrEmpty(newAddress);
    request->addressChanged.pintan = pintan ? 1 : 0;
    // The caller's current choice goes along as the starting value. The host can change it, but on
    // failure it stays as the caller set it, and the protocol line shows the value that then
    // holds.
    request->addressChanged.useOld = useOld ? 1 : 0;
    const int32_t result = request.Call();
    if (result == 0)
        useOld = request->addressChanged.useOld != 0;
    ProtocolLine("Callback InternetAddressChanged. Old: %.*s New: %.*s UseOld: %d Result = %d",
                 Chars(oldAddress).length, Chars(oldAddress).chars, Chars(newAddress).length, Chars(newAddress).chars,
                 useOld ? 1 : 0, result);
    return result;
}

// The head carries the old user ID, by which the host can find the entry it has stored; the new
// IDs and version travel in the arguments. The protocol line shows only the new data.
int32_t CHBCICallback::ZugangChanged(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& oldUserID, const unsigned char* oldKundenID,
                                     int32_t oldHBCIVersion, const unsigned char* newUserID,
                                     const unsigned char* newKundenID, int32_t newHBCIVersion)
{
    CallbackRequest request(kHBCICallbackZugangChanged, countryCode, bankCode, oldUserID);
    request->zugangChanged.oldKundenID = TextOrEmpty(oldKundenID);
    request->zugangChanged.oldHBCIVersion = oldHBCIVersion;
    request->zugangChanged.newUserID = TextOrEmpty(newUserID);
    request->zugangChanged.newKundenID = TextOrEmpty(newKundenID);
    request->zugangChanged.newHBCIVersion = newHBCIVersion;
    const int32_t result = request.Call();
    ProtocolLine("Callback ZugangChanged. Benutzerkennung: %.*s Kunden-ID: %.*s Version: %ld Result = %d",
                 Chars(newUserID).length, Chars(newUserID).chars, Chars(newKundenID).length, Chars(newKundenID).chars,
                 static_cast<long>(newHBCIVersion), result);
    return result;
}

// Passes progress on to the host, with url and data as pointers that need to be valid only during
// the call. The line logs the kind and the result but not the url or the data.
int32_t CHBCICallback::HTTPSRequestFeedback(int32_t progressKind, const unsigned char* url, int32_t percent,
                                            int32_t length, const void* data)
{
    CallbackRequest request(kHBCICallbackHTTPSRequestFeedback);
    request->httpsFeedback.progressKind = progressKind;
    request->httpsFeedback.url = TextOrEmpty(url);
    request->httpsFeedback.percent = percent;
    request->httpsFeedback.length = length;
    request->httpsFeedback.data = data;
    const int32_t result = request.Call();
    ProtocolLine("Callback HTTPSRequestFeedback Kind %ld Result = %d", static_cast<long>(progressKind), result);
    return result;
}

// Fills in what the simple alerts have in common: empty button titles, button 1 as default and
// button 2 as cancel, or 0 for no cancel button. So withCancel = true calls Alert with 1 and 2,
// false with 1 and 0.
int32_t CHBCICallback::AlertDefaultButtons(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                           const CStr255_AC& userID, int16_t alertKind, const unsigned char* text,
                                           const unsigned char* secondText, bool withCancel)
{
    // Alert needs somewhere to put the chosen button, but this variant does not hand it on; its
    // callers get just the result.
    int16_t chosen = 0;
    return Alert(countryCode, bankCode, userID, text, secondText, alertKind, 1, withCancel ? 2 : 0, kEmptyText,
                 kEmptyText, kEmptyText, chosen);
}

int32_t CHBCICallback::AlertText(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                 int16_t alertKind, const unsigned char* text, bool withCancel)
{
    return AlertDefaultButtons(countryCode, bankCode, userID, alertKind, text, kEmptyText, withCancel);
}

// Puts parameter in place of "^0" before showing the alert. With the text "Konto ^0" and the
// parameter "123", the host gets "Konto 123".
int32_t CHBCICallback::AlertWithParam(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                      const CStr255_AC& userID, int16_t alertKind, const unsigned char* parameter,
                                      const unsigned char* text, bool withCancel)
{
    // The replacement works in the string's own buffer, so it is done on a copy and the caller's
    // text stays as it is.
    CStr255_AC replaced(TextOrEmpty(text));
    ReplacePlaceholder(replaced.Pascal(), TextOrEmpty(parameter), "^0");
    return AlertDefaultButtons(countryCode, bankCode, userID, alertKind, replaced, kEmptyText, withCancel);
}

// Like AlertWithParam, but what replaces "^0" is the text GetHBCIErrorText gives for errorCode.
// alertKind is narrowed to 16 bits for the record, and any withCancel other than 0 asks for a
// cancel button.
int32_t CHBCICallback::AlertError(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                  const CStr255_AC& userID, int32_t alertKind, int32_t errorCode,
                                  const CStr255_AC& text, int32_t withCancel)
{
    CStr255_AC replaced = text;
    ReplacePlaceholder(replaced.Pascal(), GetHBCIErrorText(errorCode), "^0");
    return AlertDefaultButtons(countryCode, bankCode, userID, static_cast<int16_t>(alertKind), replaced, kEmptyText,
                               withCancel != 0);
}

// For messages that belong to no bank: country 0 with an empty bank code and user ID, so the
// protocol line shows no bank either.
int32_t CHBCICallback::MessageText(const unsigned char* text, bool detail)
{
    return Message(0, CKreditinstitutsCode(), CStr255_AC(), CStr255_AC(TextOrEmpty(text)), detail ? 1 : 0);
}

// The same "^0" replacement as in AlertWithParam, again on a copy, but sent as a message without
// buttons.
int32_t CHBCICallback::MessageWithParam(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                        const CStr255_AC& userID, const unsigned char* text,
                                        const unsigned char* parameter, bool detail)
{
    CStr255_AC replaced(TextOrEmpty(text));
    ReplacePlaceholder(replaced.Pascal(), TextOrEmpty(parameter), "^0");
    return Message(countryCode, bankCode, userID, replaced, detail ? 1 : 0);
}

// For callers that know neither country nor user: the host gets country 0 and an empty user ID and
// has to find the number by bank code, konto and auftragsArt.
int32_t CHBCICallback::GetReferenzNummerForAuftrag(const CKreditinstitutsCode& bankCode, const unsigned char* konto,
                                                   int32_t auftragsArt, CStr255_AC& referenzNummer)
{
    return GetReferenzNummer(0, bankCode, CStr255_AC(), konto, auftragsArt, referenzNummer);
}

// Sets the mode in the caller's own request, where it remains 1 after the call; the other fields
// go out as the caller filled them.
int32_t CHBCICallback::GetTANWithChallenge(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                           const CStr255_AC& userID, HBCIGetTANRequest& request)
{
    request.mode = 1;
    return GetTAN(countryCode, bankCode, userID, request);
}

// Asks for a TAN with nothing but the order element and mode 2, using a request of its own, so the
// caller need not prepare one. The TAN is handed over on success only.
int32_t CHBCICallback::GetTANPlain(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, void* orderElement, CSecureStr255_AC& tan)
{
    HBCIGetTANRequest request;
    request.orderElement = orderElement;
    request.mode = 2;
    const int32_t result = GetTAN(countryCode, bankCode, userID, request);
    if (result == 0)
        tan = request.tan;
    return result;
}

// Wraps GetInternationaleKontoverbindung for callers that hold the parts of a national account and
// want just the two codes.
int32_t CHBCICallback::GetIBANAndBIC(const unsigned char* kontonummer, const unsigned char* unterkontomerkmal,
                                     int32_t countryCode, const unsigned char* bankCode, CStr255_AC& iban,
                                     CStr255_AC& bic)
{
    TKontoverbindungRec konto{};
    konto.kontonummer = TextOrEmpty(kontonummer);
    konto.unterkontomerkmal = TextOrEmpty(unterkontomerkmal);
    // The "not available" marker is INT32_MIN, which would reach the host as a huge negative
    // country code; 0 is sent in its place.
    konto.laenderkennzeichen = countryCode == kNumberNotAvailable ? 0 : countryCode;
    konto.bankleitzahl = TextOrEmpty(bankCode);
    const int32_t result = GetInternationaleKontoverbindung(konto);
    // Both outputs are set in every case: on failure they become empty, so a caller reusing its
    // strings does not go on with codes of an earlier account.
    iban = result == 0 ? konto.iban : CStr255_AC();
    bic = result == 0 ? konto.bic : CStr255_AC();
    return result;
}

// Asks the host anew on each call and drops the codes it gets. True requires a successful call and
// both an IBAN and a BIC; one of them alone is not enough.
bool CHBCICallback::HasInternationaleKontoverbindung(const unsigned char* kontonummer,
                                                     const unsigned char* unterkontomerkmal, int32_t countryCode,
                                                     const unsigned char* bankCode)
{
    CStr255_AC iban;
    CStr255_AC bic;
    // The order counts: the call has to run before the lengths are read, and && guarantees this
    // from left to right.
    return GetIBANAndBIC(kontonummer, unterkontomerkmal, countryCode, bankCode, iban, bic) == 0 &&
           iban.Length() > 0 && bic.Length() > 0;
}

// Reports a finished transfer together with its content: the fixed kind 4 and 100 percent, with
// length and data describing the document.
int32_t CHBCICallback::HTTPSRequestFeedbackData(const unsigned char* url, int32_t length, const void* data)
{
    constexpr int32_t kDocumentDelivered = 4;
    constexpr int32_t kAllOfIt = 100;
    return HTTPSRequestFeedback(kDocumentDelivered, url, kAllOfIt, length, data);
}

// Fetches the stored ID, counts it up by one and stores it again. A stored 41 gives 42, which is
// both saved and returned. A stored 9999999999999998 would become the limit, so
// kSignaturIDLimitCode is returned and nothing is saved. A stored 9999999999999999 is returned
// unchanged with result 0, also without saving.
int32_t CHBCICallback::NextSignaturID(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                      const CStr255_AC& userID, const unsigned char* kundenID, CStr255_AC& signaturID)
{
    CStr255_AC stored;
    if (const int32_t result = GetSignaturID(countryCode, bankCode, userID, kundenID, stored); result != 0)
        return result;
    // Built once, under the platform's one-time initialisation of statics.
    static const StringInteger limit(kSignaturIDLimit);
    // Fits the longest Pascal string, 255 characters, and the terminating zero.
    char digits[256];
    CPascalStr_AC::ToCString(stored, digits);
    StringInteger next(digits);
    // The synchronisation message asks for the limit itself; it stays stored.
    if (next == limit) {
        signaturID = stored;
        return 0;
    }
    next += 1;
    // Checked after adding and before saving, so ordinary counting does not arrive at the reserved
    // limit value. signaturID has not been touched at this point.
    if (next == limit)
        return kSignaturIDLimitCode;
    // The caller's string is set before the new ID is saved. If SetSignaturID then fails,
    // signaturID holds a number the host has not stored, so it may be used only when the result is
    // 0.
    signaturID = CStr255_AC(std::string_view(next.ToDecimal()));
    return SetSignaturID(countryCode, bankCode, userID, kundenID, signaturID);
}
