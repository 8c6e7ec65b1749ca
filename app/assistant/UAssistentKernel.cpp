/*
 * Passes the assistant's requests on to the HBCI kernel and its answers back. Texts come in as
 * string views and go to the kernel mostly as temporary HostText objects, while answers arrive in
 * local buffers and are then copied into the caller's strings, flags and numbers. Most functions
 * hand the kernel's result code back unchanged, and the yes/no questions about a procedure fold a
 * failure into "no". A medium or access is named by kLand, bank code, user ID and procedure on
 * each call, because nothing is remembered here between calls. Passwords, PINs and TAN entries
 * need extra care: local copies are wiped, and TAN buffers are shared with the kernel.
 */
#include "UAssistentKernel.h"
#include "UAssistentKernelTexts.h"

#include <algorithm>
#include <cstring>

#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIRDHMediumChanger.h"
#include "HBCICryptEntries.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIKernel.h"
#include "UHBCIProtokoll.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCIPINTAN.h"
#include "UHBCIPINTANVerwaltung.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "cf/SecureMemory.h"

namespace assistkernel {

// ToKernel and FromKernel copy the whole struct as raw bytes, so the two declarations must agree
// in size and layout. A change to one has to be made in the other, field by field.
static_assert(sizeof(ProfileList) == sizeof(HBCISecurityProfileList));
static_assert(offsetof(ProfileList, codes) == offsetof(HBCISecurityProfileList, codes));

namespace {

// Asks a kernel entry that returns a code and writes its answer to a byte. Only code 0 with a
// nonzero byte counts as yes: code 0 and byte 1 give true, code 0 and byte 0 give false, and any
// other code gives false whatever the byte holds. A caller that must tell "no" from "failed" uses
// TestProcedure instead.
bool Classified(int32_t (*entry)(int32_t, uint8_t*), int32_t procedure)
{
    uint8_t result = 0;
    return entry(procedure, &result) == 0 && result != 0;
}

// Gives the kernel a struct of its own type to work on. Copying the bytes avoids reaching one type
// through a pointer to the other, which the language does not allow in general.
HBCISecurityProfileList ToKernel(const ProfileList& list)
{
    HBCISecurityProfileList kernel;
    std::memcpy(&kernel, &list, sizeof kernel);
    return kernel;
}

// The way back after the kernel has worked on its copy. Overwrites the whole caller's list,
// including fields the kernel left alone, which still hold what ToKernel put there.
void FromKernel(const HBCISecurityProfileList& kernel, ProfileList& list)
{
    std::memcpy(&list, &kernel, sizeof list);
}

} // namespace

int32_t MapError(int32_t code) { return HBCIKernelMapError(code); }
int32_t Reset(bool closeMedia) { return HBCIKernelReset(closeMedia); }

// ---- PIN/TAN accesses

static_assert(sizeof(TANEntry) == sizeof(TANListEntry));
// KernelEntries reinterprets the caller's array instead of copying it, so each entry must have the
// same size and the same position of its flag. Otherwise the kernel would read and write in the
// wrong places from the first or second entry on.
static_assert(offsetof(TANEntry, used) == offsetof(TANListEntry, used));
// This capacity is told to the kernel along with the caller's buffer, so a buffer to be filled
// must have room for kTANCapacity entries, however many are expected.
static_assert(kTANCapacity == kTANListCapacity);

namespace {

// A length-prefixed secret that is overwritten when it goes.
struct SecretText {
    // Builds the length-prefixed form: byte 0 holds the length and the characters follow, so
    // "12345" becomes 5 and then its five characters. One byte can count to 255 at most, so only
    // the first 255 bytes of a longer text are taken, which also fills the 256 bytes of the array
    // exactly.
    explicit SecretText(std::string_view text)
    {
        const size_t length = std::min<size_t>(text.size(), 255);
        bytes[0] = static_cast<unsigned char>(length);
        std::memcpy(bytes + 1, text.data(), length);
    }
    // Wipes the full array rather than the used length, so the length byte goes too. It runs on
    // every way out of the scope, also when an exception passes through.
    ~SecretText() { SecureWipe(bytes, sizeof bytes); }
    // A copy would be a second place holding the secret, so none can be made; the one object lives
    // in the function that calls the kernel.
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    unsigned char* get() { return bytes; }
    unsigned char bytes[256] = {};
};

// Overwrites the characters before the string is emptied.
void WipeString(std::string& text)
{
    if (!text.empty())
        SecureWipe(text.data(), text.size());
    // Clearing alone would only set the length to zero and leave the characters in memory, so it
    // must come after the wipe.
    text.clear();
}

// The kernel works directly in the caller's buffer. No second copy of the TANs arises that would
// have to be wiped, and the caller remains responsible for the buffer, for example through
// WipeTANs.
TANListEntry* KernelEntries(TANEntry* buffer) { return reinterpret_cast<TANListEntry*>(buffer); }
const TANListEntry* KernelEntries(const TANEntry* buffer) { return reinterpret_cast<const TANListEntry*>(buffer); }

} // namespace

void WipeTANs(TANEntry* buffer, int32_t count)
{
    // The count is tested before the conversion to size_t, where a negative value would turn into
    // a huge length. The caller must not pass more entries than the buffer has.
    if (buffer != nullptr && count > 0)
        SecureWipe(buffer, sizeof(TANEntry) * static_cast<size_t>(count));
}

// Reads the head of a list and its entries in one kernel call. The head is filled from the locals
// whatever the result, so its values mean something only when the returned code is 0.
int32_t GetTANList(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber,
                   TANListHead& head, TANEntry* buffer)
{
    uint8_t activated = 0;
    vodarur::DMYLong date;
    // One length byte and up to 20 characters. Zero at the start, so the number comes out empty if
    // the kernel writes none.
    unsigned char number[21] = {};
    int32_t firstIndex = 1;
    int32_t count = 0;
    // The HostText temporaries live until the end of this full expression, thus through the call.
    // Taking get() into a variable in an earlier statement would leave a pointer into an object
    // already destroyed.
    const int32_t result =
        HBCIPINTANGetSettings(kLand, HostText(bankCode).get(), HostText(userID).get(), procedure, listNumber,
                              &activated, &date, number, &firstIndex, &count, kTANCapacity, KernelEntries(buffer));
    head.activated = activated != 0;
    head.day = date.day;
    head.month = date.month;
    head.year = date.year;
    // Skips the length byte and limits the length to the 20 characters the array can hold. With
    // number[0] = 3 the characters at 1 to 3 are taken.
    head.number.assign(reinterpret_cast<const char*>(number + 1), std::min<size_t>(number[0], 20));
    head.firstIndex = firstIndex;
    head.count = count;
    return result;
}

int32_t SetTANList(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber,
                   const TANListHead& head, const TANEntry* buffer)
{
    vodarur::DMYLong date;
    date.day = head.day;
    date.month = head.month;
    date.year = head.year;
    // The list number is cut to 20 characters, the same limit GetTANList applies when it reads
    // one. The count is passed on unchecked, so the buffer must really hold head.count entries.
    return HBCIPINTANSetSettings(kLand, HostText(bankCode).get(), HostText(userID).get(), procedure, listNumber,
                                 head.activated ? 1 : 0, &date, HostText(head.number.substr(0, 20)).get(),
                                 head.firstIndex, head.count, KernelEntries(buffer));
}

int32_t ClearTANList(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber)
{
    return HBCIPINTANClearTANList(kLand, HostText(bankCode).get(), HostText(userID).get(), procedure, listNumber);
}

int32_t ImportTANList(std::string_view path, int32_t& firstIndex, int32_t& count, TANEntry* buffer)
{
    // A string view need not end in a zero byte, and the kernel takes the path as a C string, so a
    // terminated copy is made that lives through the call.
    const std::string text(path);
    return HBCIPINTANImportTANList(text.c_str(), &firstIndex, &count, kTANCapacity, KernelEntries(buffer));
}

// The password is used up: the caller's string is empty afterwards whether or not the file was
// created, so a second attempt needs the password entered again.
int32_t CreateTANListFile(std::string_view bankCode, std::string_view userID, int32_t procedure,
                          std::string& password)
{
    // The copy has to be taken before the caller's string is wiped; in the other order the kernel
    // would receive an empty password. The copy itself is wiped when the function returns.
    SecretText secret(password);
    WipeString(password);
    return HBCIMediumCreateKeyFile(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                   static_cast<int16_t>(procedure), secret.get(), 1, nullptr, false);
}

// Treats the new PIN as CreateTANListFile treats its password: it is copied, wiped in the caller's
// string before the kernel runs, and gone there even if the bank refuses the change.
int32_t ChangePIN(const PINTANZugang& zugang, std::string& newPIN)
{
    SecretText secret(newPIN);
    WipeString(newPIN);
    // A named object, because the kernel receives a pointer to its access member and that must
    // stay valid during the whole call.
    const KernelZugang kernel(zugang);
    return HBCIPINTANChangePIN(&kernel.access, secret.get());
}

int32_t SynchronizeGenerator(const PINTANZugang& zugang)
{
    const KernelZugang kernel(zugang);
    return HBCIPINTANSynchronizeGeneratorWithATC(&kernel.access);
}

int32_t CanSynchronizeGenerator(const PINTANZugang& zugang, bool& canSynchronize)
{
    uint8_t flag = 0;
    const int32_t result =
        HBCIPINTANCanSynchronizeGenerator(zugang.version, kLand, HostText(zugang.bankCode).get(),
                                          HostText(zugang.userID).get(), static_cast<int16_t>(zugang.procedure), &flag);
    // The flag counts only together with code 0. A caller that sees false should look at the
    // returned code to tell a clear "no" from a question that could not be answered.
    canSynchronize = result == 0 && flag != 0;
    return result;
}

int32_t FetchTANMedia(const PINTANZugang& zugang, int32_t& count)
{
    // Set before anything can fail, so a count from an earlier call is not mistaken for the result
    // of this one. The call equals FetchTANMediaOfKind with kind 0.
    count = 0;
    const KernelZugang kernel(zugang);
    return HBCIPINTANFetchTANMedia(&kernel.access, 0, &count, nullptr);
}

int32_t ChooseTANMedium(const PINTANZugang& zugang)
{
    return HBCIPINTANChooseTANMedium(zugang.version, kLand, HostText(zugang.bankCode).get(),
                                     HostText(zugang.userID).get(), static_cast<int16_t>(zugang.procedure));
}

int32_t ChooseTANVerfahren(const PINTANZugang& zugang)
{
    return HBCIPINTANChooseTANVerfahren(zugang.version, kLand, HostText(zugang.bankCode).get(),
                                        HostText(zugang.userID).get(), static_cast<int16_t>(zugang.procedure));
}

// Does the same as UpdateBPDAndUPD with keepBPD true and keepUPD false. What the kernel reports
// about received data is dropped, so the caller learns only the result code.
int32_t UpdateUPD(const PINTANZugang& zugang)
{
    bool bpdReceived = false;
    bool updReceived = false;
    return HBCIUpdateBPDAndUPD(zugang.version, kLand, HostText(zugang.bankCode).get(), HostText(zugang.userID).get(),
                               HostText(zugang.kundenID).get(), static_cast<int16_t>(zugang.procedure), true,
                               &bpdReceived, false, &updReceived, HostText(zugang.address).get());
}

bool IsDDVProcedure(int32_t procedure) { return Classified(&HBCIIsDDVProcedure, procedure); }
bool IsRDHFileProcedure(int32_t procedure) { return Classified(&HBCIIsRDHFileProcedure, procedure); }
bool IsRDHFamilyProcedure(int32_t procedure) { return Classified(&HBCIIsRDHProcedure, procedure); }
// This kernel entry gives its answer as the return value and has no result byte, so it cannot go
// through Classified. Only 1 means yes; other values, error codes among them, mean no.
bool IsPINTANProcedure(int32_t procedure) { return HBCIIsPINTANProcedure(procedure) == 1; }
bool IsSECCOSProcedure(int32_t procedure) { return Classified(&HBCIIsSECCOSProcedure, procedure); }
bool IsRDHChipCardProcedure(int32_t procedure) { return Classified(&HBCIIsRDHChipCardProcedure, procedure); }

// Follows the rule of Classified, but the entry compares two procedures and so has a different
// signature.
bool SameProcedureFamily(int32_t family, int32_t procedure)
{
    uint8_t result = 0;
    return HBCISameProcedureFamily(family, procedure, &result) == 0 && result != 0;
}

// The list is both input and output: the kernel starts from the caller's contents and its changes
// are copied back, also when it returns an error. A caller that needs the old list after a failure
// has to keep a copy.
int32_t GetSecurityProfiles(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                            ProfileList& profiles, bool chipCard, int32_t leaveOut)
{
    HBCISecurityProfileList kernel = ToKernel(profiles);
    const int32_t result = HBCIMediumGetSecurityProfiles(version, kLand, HostText(bankCode).get(),
                                                         HostText(userID).get(), procedure, &kernel,
                                                         chipCard ? 1 : 0, leaveOut);
    FromKernel(kernel, profiles);
    return result;
}

int32_t SelectNextProfile(int32_t version, std::string_view bankCode, std::string_view userID, int32_t& procedure,
                          ProfileList& profiles)
{
    HBCISecurityProfileList kernel = ToKernel(profiles);
    // The procedure is passed by address and may come back changed together with the list, so the
    // caller must go on with the new value and not with one saved before the call.
    const int32_t result = HBCIMediumSelectNextProfile(version, kLand, HostText(bankCode).get(),
                                                       HostText(userID).get(), &procedure, &kernel);
    FromKernel(kernel, profiles);
    return result;
}

// The same kernel call as SynchronizeZugang with discardUPD true, for callers that hold the parts
// of an access singly.
int32_t Synchronize(int32_t version, std::string_view bankCode, std::string_view userID, std::string_view kundenID,
                    int32_t procedure, std::string_view address)
{
    return HBCISynchronize(version, kLand, HostText(bankCode).get(), HostText(userID).get(),
                           HostText(kundenID).get(), static_cast<int16_t>(procedure), HostText(address).get(), true);
}

int32_t PrintIniLetter(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumPrintIniLetter(version, kLand, HostText(bankCode).get(), HostText(userID).get(),
                                    static_cast<int16_t>(procedure), nullptr);
}

int32_t FetchBPDAnonymous(int32_t version, std::string_view bankCode, int32_t procedure, std::string_view address)
{
    bool changed = false;
    // The stored parameter data are dropped before the dialog.
    return HBCIFetchBPDAnonymous(version, kLand, HostText(bankCode).get(), static_cast<int16_t>(procedure), false,
                                 &changed, HostText(address).get());
}

int32_t BPDSupportsVersion(std::string_view bankCode, int32_t version, bool& supported)
{
    // The answer starts as "not supported", so it stays that way if the kernel returns an error
    // without writing to it.
    supported = false;
    return HBCIBPDSupportsVersion(kLand, HostText(bankCode).get(), version, &supported);
}

int32_t DetectVersion(std::string_view bankCode, std::string_view address, int32_t procedure, int32_t& version)
{
    version = 0;
    return HBCIKernelDetectHBCIVersion(kLand, HostText(bankCode).get(), HostText(address).get(),
                                       static_cast<int16_t>(procedure), &version);
}

int32_t ChipCardType(std::string_view readerName, int16_t& type)
{
    type = 0;
    return HBCIChipCardGetType(HostText(readerName).get(), 0, &type);
}

int32_t BankAddress(std::string_view bankCode, int32_t procedure, std::string& address)
{
    // Room for the length byte and the 255 characters it can announce, so the assign below stays
    // inside the array for any value of text[0]. Zeroed first, so the address is empty if the
    // kernel writes nothing. The other functions here that fetch a text into 256 bytes rely on the
    // same.
    unsigned char text[256] = {};
    const int32_t result = HBCIGetBankAddress(kLand, HostText(bankCode).get(), static_cast<int16_t>(procedure), text);
    address.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    return result;
}

// The kernel takes the procedure in 16 bits here, as in many calls of this layer, while callers
// hold 32. Values must fit: 227 passes unchanged, 70000 would not.
int32_t OpenMedium(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumAssertReady(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                 static_cast<int16_t>(procedure));
}

int32_t CloseMedium(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumClose(kLand, HostText(bankCode).get(), HostText(userID).get(), static_cast<int16_t>(procedure));
}

int32_t DeleteKeyAlias(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumAliasDelete(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                 static_cast<int16_t>(procedure));
}

// There is no separate flag: the answer lies in the kernel's code, which the caller has to
// interpret.
int32_t KeyAliasExists(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumAliasExists(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                 static_cast<int16_t>(procedure));
}

// ---- key media

int32_t CreateKeyFile(std::string_view bankCode, std::string_view userID, int32_t procedure, SecretSpan password)
{
    // RDH version 1; the kernel asks where the file goes.
    return HBCIMediumCreateKeyFile(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                   static_cast<int16_t>(procedure), password.data(), 1, nullptr, false);
}

int32_t CheckBankKeys(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumCheckBankKeys(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                   static_cast<int16_t>(procedure));
}

int32_t RequestBankKeys(int32_t version, std::string_view bankCode, std::string_view userID,
                        std::string_view kundenID, int32_t procedure, std::string_view address)
{
    return HBCIRequestBankKeys(version, kLand, HostText(bankCode).get(), HostText(userID).get(),
                               HostText(kundenID).get(), static_cast<int16_t>(procedure), HostText(address).get());
}

int32_t ImportBankKeys(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumImportBankKeys(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                    static_cast<int16_t>(procedure));
}

int32_t AddEntropy(const void* bytes, int32_t count) { return HBCICryptAddEntropyBytes(bytes, count); }

int32_t GenerateUserKeys(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                         bool bothKinds)
{
    return HBCIMediumGenerateUserKeys(version, kLand, HostText(bankCode).get(), HostText(userID).get(),
                                      static_cast<int16_t>(procedure), bothKinds);
}

int32_t SendUserKeys(int32_t version, std::string_view bankCode, std::string_view userID, std::string_view kundenID,
                     int32_t procedure, std::string_view address, bool keysPresent, bool& iniLetterNeeded)
{
    // Preset to true, so that if the kernel fails before it decides, the caller still reckons with
    // a letter rather than leaving it out.
    iniLetterNeeded = true;
    return HBCISendUserKeys(version, kLand, HostText(bankCode).get(), HostText(userID).get(),
                            HostText(kundenID).get(), static_cast<int16_t>(procedure), HostText(address).get(),
                            keysPresent, &iniLetterNeeded);
}

// The span goes to the kernel without a copy, so there is nothing to wipe here. It must already
// have the kernel's layout of length byte and characters, the one SecretText builds.
int32_t ChangePassword(std::string_view bankCode, std::string_view userID, int32_t procedure, SecretSpan password)
{
    return HBCIMediumChangePassword(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                    static_cast<int16_t>(procedure), password.data());
}

// The kernel is given the caller's own storage, so no further copy of the password exists in this
// function. Keeping it short-lived and wiping it is up to the caller.
int32_t GetCachedPassword(std::string_view bankCode, std::string_view userID, int32_t procedure,
                          SecretSpan password)
{
    return HBCIMediumGetCachedPassword(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                       static_cast<int16_t>(procedure), password.data());
}

int32_t ChangeRDHMedium(int32_t version, std::string_view bankCode, std::string_view userID,
                        std::string_view kundenID, int32_t procedure, int32_t newProcedure, std::string_view address,
                        SecretSpan password, bool forceProfileChange, int32_t& resultProcedure,
                        int32_t& resultVersion)
{
    // The kernel writes the new procedure in 16 bits, but the caller's variable has 32, hence this
    // local. It and resultVersion start with the old values, so a change that fails early reports
    // the access as it was.
    int16_t procedureAfter = static_cast<int16_t>(procedure);
    resultVersion = version;
    const int32_t result = HBCIChangeRDHMedium(
        version, kLand, HostText(bankCode).get(), HostText(userID).get(), HostText(kundenID).get(),
        static_cast<int16_t>(procedure), static_cast<int16_t>(newProcedure), HostText(address).get(),
        password.data(), forceProfileChange, &procedureAfter, &resultVersion);
    resultProcedure = procedureAfter;
    return result;
}

// Here the country is an output, unlike the calls that pass kLand, since the chosen file decides
// whose it is. The strings are assigned on failure too, and are empty if the kernel wrote nothing.
int32_t ChooseAnyKeyFile(int32_t& country, std::string& bankCode, std::string& userID)
{
    unsigned char bank[256] = {};
    unsigned char user[256] = {};
    country = 0;
    const int32_t result = HBCIRDHFileChooseAnyFile(&country, bank, user);
    bankCode.assign(reinterpret_cast<const char*>(bank + 1), bank[0]);
    userID.assign(reinterpret_cast<const char*>(user + 1), user[0]);
    return result;
}

// ---- the user parameter data and the synchronisation of an access

int32_t UPDAccountCount(int32_t version, std::string_view bankCode, std::string_view userID, int16_t& count)
{
    count = 0;
    return HBCIUPDGetAccountCount(version, kLand, HostText(bankCode).get(), HostText(userID).get(), &count);
}

int32_t UPDAccount(int32_t version, std::string_view bankCode, std::string_view userID, int16_t index,
                   HBCIUPDKontoRecord& record)
{
    // Resets the whole record, so a caller that reuses one record in a loop over the accounts
    // never sees fields left from the previous index.
    record = HBCIUPDKontoRecord{};
    return HBCIUPDGetAccount(version, kLand, HostText(bankCode).get(), HostText(userID).get(), index, &record);
}

int32_t NeedsKundenSystemID(int32_t procedure, bool& needs)
{
    uint8_t result = 0;
    const int32_t code = HBCINeedsKundenSystemID(procedure, &result);
    // Taken from the byte alone, without regard to the code, so the caller has to check the
    // returned code before it relies on the answer.
    needs = result != 0;
    return code;
}

bool IsTwoStepTANProcedure(int32_t procedure) { return Classified(&HBCIIsTwoStepTANProcedure, procedure); }

int32_t SynchronizeZugang(const PINTANZugang& zugang, bool discardUPD)
{
    return HBCISynchronize(zugang.version, kLand, HostText(zugang.bankCode).get(), HostText(zugang.userID).get(),
                           HostText(zugang.kundenID).get(), static_cast<int16_t>(zugang.procedure),
                           HostText(zugang.address).get(), discardUPD);
}

int32_t UpdateBPDAndUPD(const PINTANZugang& zugang, bool keepBPD, bool keepUPD)
{
    bool bpdReceived = false;
    bool updReceived = false;
    return HBCIUpdateBPDAndUPD(zugang.version, kLand, HostText(zugang.bankCode).get(), HostText(zugang.userID).get(),
                               HostText(zugang.kundenID).get(), static_cast<int16_t>(zugang.procedure), keepBPD,
                               &bpdReceived, keepUPD, &updReceived, HostText(zugang.address).get());
}

int32_t SynchronizeSignatureID(const PINTANZugang& zugang)
{
    return HBCISynchronizeSignatureId(zugang.version, kLand, HostText(zugang.bankCode).get(),
                                      HostText(zugang.userID).get(), HostText(zugang.kundenID).get(),
                                      static_cast<int16_t>(zugang.procedure), HostText(zugang.address).get());
}

int32_t FetchTANMediaOfKind(const PINTANZugang& zugang, int32_t kind, int32_t& count)
{
    count = 0;
    const KernelZugang kernel(zugang);
    return HBCIPINTANFetchTANMedia(&kernel.access, kind, &count, nullptr);
}

int32_t RequestSepaKontoverbindungen(const PINTANZugang& zugang)
{
    return HBCIRequestSepaKontoverbindungen(zugang.version, kLand, HostText(zugang.bankCode).get(),
                                            HostText(zugang.userID).get(), HostText(zugang.kundenID).get(),
                                            static_cast<int16_t>(zugang.procedure), HostText(zugang.address).get());
}

int32_t GetSepaKontoverbindung(int32_t version, std::string_view bankCode, std::string_view userID,
                               std::string_view kontoBankCode, std::string_view kontonummer,
                               std::string_view unterkonto, std::string& iban, std::string& bic)
{
    // Both outputs are emptied first and filled only on code 0, so after a failure they never hold
    // the data of an account asked for earlier.
    iban.clear();
    bic.clear();
    HBCISepaKontoverbindungRecord record{};
    // kLand appears twice: once with the bank of the access, once with the bank that keeps the
    // account. The two bank codes may differ.
    const int32_t code = HBCIGetSepaKontoverbindung(version, kLand, HostText(bankCode).get(), HostText(userID).get(),
                                                    kLand, HostText(kontoBankCode).get(),
                                                    HostText(kontonummer).get(), HostText(unterkonto).get(), &record);
    if (code == 0) {
        iban.assign(reinterpret_cast<const char*>(record.iban + 1), record.iban[0]);
        bic.assign(reinterpret_cast<const char*>(record.bic + 1), record.bic[0]);
    }
    return code;
}

// ---- administration of a finished access

int32_t TestProcedure(ProcedureTest test, int32_t procedure, bool& result)
{
    uint8_t answer = 0;
    // A test value that matches no case leaves code and answer at 0, which the caller sees as
    // success with the result false.
    int32_t code = 0;
    switch (test) {
    case ProcedureTest::kDDV:
        code = HBCIIsDDVProcedure(procedure, &answer);
        break;
    case ProcedureTest::kRDHFile:
        code = HBCIIsRDHFileProcedure(procedure, &answer);
        break;
    case ProcedureTest::kRDHChipCard:
        code = HBCIIsRDHChipCardProcedure(procedure, &answer);
        break;
    case ProcedureTest::kSECCOS:
        code = HBCIIsSECCOSProcedure(procedure, &answer);
        break;
    case ProcedureTest::kSECCOSSubset:
        // The SECCOS cards that hold no medium of their own to move or
        // back up; the kernel has no entry that names them.
        code = HBCIIsSECCOSProcedure(procedure, &answer);
        // Narrows the kernel's yes to four procedures: 203 stays a yes if the kernel counts it as
        // SECCOS, while 204 becomes a no either way. A procedure added to this group must be
        // entered here by hand.
        answer = answer != 0 && (procedure == 203 || procedure == 206 || procedure == 207 || procedure == 227);
        break;
    case ProcedureTest::kKeyBased:
        code = HBCIIsKeyBasedProcedure(procedure, &answer);
        break;
    }
    // A failed call gives false even if the byte was set before the kernel returned its error.
    result = code == 0 && answer != 0;
    return code;
}

int32_t CardReaderName(std::string_view bankCode, std::string_view userID, int32_t procedure,
                       std::string& readerName)
{
    unsigned char name[256] = {};
    const int32_t result = HBCIMediumGetCardReaderName(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                                       static_cast<int16_t>(procedure), name);
    readerName.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    return result;
}

int32_t CardReaderClass(std::string_view readerName, int32_t procedure, int16_t& readerClass)
{
    // The kernel call takes a second output, which no caller of this function receives.
    int16_t best = 0;
    readerClass = 0;
    return HBCIReaderGetClass(HostText(readerName).get(), static_cast<int16_t>(procedure), &readerClass, &best);
}

int32_t VerifyBankKeyHash(const Zugang& zugang)
{
    return HBCIMediumVerifyBankKeyHash(zugang.version, kLand, HostText(zugang.bankCode).get(),
                                       HostText(zugang.userID).get(), static_cast<int16_t>(zugang.procedure),
                                       nullptr);
}

// Makes the same kernel call as OpenMedium, so a change to one most likely belongs in the other as
// well.
int32_t AssertMediumReady(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumAssertReady(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                 static_cast<int16_t>(procedure));
}

int32_t ChangeUserKeys(const Zugang& zugang, bool signatureKey, bool encryptionKey)
{
    return HBCIChangeUserKeys(zugang.version, kLand, HostText(zugang.bankCode).get(), HostText(zugang.userID).get(),
                              HostText(zugang.kundenID).get(), static_cast<int16_t>(zugang.procedure), signatureKey,
                              encryptionKey, HostText(zugang.address).get());
}

int32_t ResetUserKeys(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCIMediumResetUserKeys(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                   static_cast<int16_t>(procedure));
}

int32_t TestUserKeys(const Zugang& zugang)
{
    return HBCITestUserKeys(zugang.version, kLand, HostText(zugang.bankCode).get(), HostText(zugang.userID).get(),
                            HostText(zugang.kundenID).get(), static_cast<int16_t>(zugang.procedure),
                            HostText(zugang.address).get());
}

int32_t LockUserKeys(const Zugang& zugang, int16_t reason)
{
    // No date and time: the lock holds from now on.
    return HBCILockUserKeys(zugang.version, kLand, HostText(zugang.bankCode).get(), HostText(zugang.userID).get(),
                            HostText(zugang.kundenID).get(), static_cast<int16_t>(zugang.procedure), reason, 0, -1,
                            HostText(zugang.address).get());
}

int32_t ChangeMediumZugang(int32_t version, std::string_view oldBankCode, std::string_view oldUserID,
                           std::string_view oldKundenID, int32_t procedure, std::string_view newBankCode,
                           std::string_view newUserID, std::string_view newKundenID)
{
    // The kernel takes the old customer id in no argument of its own.
    static_cast<void>(oldKundenID);
    // One procedure stands for both sides, so this call can move a medium to another bank code,
    // user ID or customer ID but not to another procedure.
    return HBCIMediumChangeZugang(version, kLand, HostText(oldBankCode).get(), HostText(oldUserID).get(), 0,
                                  procedure, kLand, HostText(newBankCode).get(), HostText(newUserID).get(),
                                  HostText(newKundenID).get());
}

// The text goes straight into the caller's buffer of the given size. The length is zeroed first,
// so after an early failure the buffer is not read with an old length.
int32_t BPDText(int32_t version, std::string_view bankCode, char* buffer, int32_t size, int32_t& length)
{
    length = 0;
    return HBCIBPDGetText(version, kLand, HostText(bankCode).get(), buffer, size, &length);
}

int32_t UPDText(int32_t version, std::string_view bankCode, std::string_view userID, char* buffer, int32_t size,
                int32_t& length)
{
    length = 0;
    return HBCIUPDGetText(version, kLand, HostText(bankCode).get(), HostText(userID).get(), buffer, size, &length);
}

int32_t RequestStatusprotokoll(const Zugang& zugang, int32_t from, int32_t to, void*& job)
{
    // Starts as null, so the caller gets a null job if the kernel returns without making one.
    CHBCIJob* kernelJob = nullptr;
    // This kernel entry takes zero-terminated strings instead of length-prefixed ones, so HostText
    // does not fit. The named copies end in a zero byte and outlive the call.
    const std::string bankCode(zugang.bankCode), userID(zugang.userID), kundenID(zugang.kundenID),
        address(zugang.address);
    const int32_t result = HBCIRunProtokollAnforderung(zugang.version, kLand, bankCode.c_str(), userID.c_str(),
                                                       kundenID.c_str(), static_cast<uint16_t>(zugang.procedure),
                                                       address.c_str(), from, to, &kernelJob);
    // The job leaves as an untyped pointer, which spares callers the kernel's job type. It is set
    // whatever the result code.
    job = kernelJob;
    return result;
}

// The job must be one that RequestStatusprotokoll delivered: the cast back to CHBCIJob is not
// checked and is valid only for a pointer that was a CHBCIJob before.
int32_t StatusprotokollEntry(void* job, int32_t index, int16_t& code, std::string& text)
{
    unsigned char bytes[256] = {};
    code = 0;
    const int32_t result = HBCIGetProtokollEintrag(static_cast<CHBCIJob*>(job), index, &code, bytes);
    text.assign(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
    return result;
}

} // namespace assistkernel
