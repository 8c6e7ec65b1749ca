// The kernel entries the bank-access assistants call, as plain C++ over
// ordinary strings. One unit holds them so that the assistant's other units
// need none of the kernel's headers (their date and string types clash
// with the application's). Every answer is the kernel's raw result; the
// callers map it with KernelMapError where the pages show or return it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct HBCIUPDKontoRecord;

namespace assistkernel {

inline constexpr int32_t kLand = 280;

// The candidate procedures of a medium, the preferred first; the kernel's
// list layout.
struct ProfileList {
    static constexpr uint16_t kCapacity = 100;
    uint16_t count = 0;
    uint16_t codes[kCapacity] = {};
};

int32_t MapError(int32_t code);
int32_t Reset(bool closeMedia);

// ---- PIN/TAN accesses

// One TAN as the kernel exchanges it: a length-prefixed text of at most 99
// characters and the used flag; the kernel's lists hold at most 200.
struct TANEntry {
    unsigned char tan[100] = {};
    uint8_t used = 0;
};
inline constexpr int32_t kTANCapacity = 200;
// A list's head as the kernel keeps it; the date as day, month, year.
struct TANListHead {
    bool activated = false;
    uint8_t day = 0;
    uint8_t month = 0;
    int16_t year = 0;
    std::string number; // at most 20 characters
    int32_t firstIndex = 1;
    int32_t count = 0;
};
// Overwrites the buffer's bytes with zeros.
void WipeTANs(TANEntry* buffer, int32_t count);

int32_t GetTANList(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber,
                   TANListHead& head, TANEntry* buffer);
int32_t SetTANList(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber,
                   const TANListHead& head, const TANEntry* buffer);
int32_t ClearTANList(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber);
int32_t ImportTANList(std::string_view path, int32_t& firstIndex, int32_t& count, TANEntry* buffer);

// The access as the PIN/TAN administration entries take it.
struct PINTANZugang {
    int32_t version = 0;
    std::string bankCode;
    std::string userID;
    std::string kundenID;
    int32_t procedure = 0;
    std::string address;
};
// A new TAN-list file of the access with its password; the kernel asks
// where it goes. The password is wiped.
int32_t CreateTANListFile(std::string_view bankCode, std::string_view userID, int32_t procedure,
                          std::string& password);
// The new PIN is wiped.
int32_t ChangePIN(const PINTANZugang& zugang, std::string& newPIN);
int32_t SynchronizeGenerator(const PINTANZugang& zugang);
int32_t CanSynchronizeGenerator(const PINTANZugang& zugang, bool& canSynchronize);
int32_t FetchTANMedia(const PINTANZugang& zugang, int32_t& count);
int32_t ChooseTANMedium(const PINTANZugang& zugang);
// The two-step procedure among those the bank allows the user: the only
// one is taken, among several the user chooses; the medium keeps it.
int32_t ChooseTANVerfahren(const PINTANZugang& zugang);
int32_t UpdateUPD(const PINTANZugang& zugang);

bool IsDDVProcedure(int32_t procedure);
bool IsRDHFileProcedure(int32_t procedure);
bool IsRDHFamilyProcedure(int32_t procedure);
bool IsPINTANProcedure(int32_t procedure);
bool IsSECCOSProcedure(int32_t procedure);
bool IsRDHChipCardProcedure(int32_t procedure);
// False as well when the kernel cannot tell.
bool SameProcedureFamily(int32_t family, int32_t procedure);

int32_t GetSecurityProfiles(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                            ProfileList& profiles, bool chipCard, int32_t leaveOut);
int32_t SelectNextProfile(int32_t version, std::string_view bankCode, std::string_view userID, int32_t& procedure,
                          ProfileList& profiles);
int32_t Synchronize(int32_t version, std::string_view bankCode, std::string_view userID, std::string_view kundenID,
                    int32_t procedure, std::string_view address);
int32_t PrintIniLetter(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure);
int32_t FetchBPDAnonymous(int32_t version, std::string_view bankCode, int32_t procedure, std::string_view address);
// 0 and the answer, -32503 when no parameter data are stored, or a failure.
int32_t BPDSupportsVersion(std::string_view bankCode, int32_t version, bool& supported);
int32_t DetectVersion(std::string_view bankCode, std::string_view address, int32_t procedure, int32_t& version);
int32_t ChipCardType(std::string_view readerName, int16_t& type);
int32_t BankAddress(std::string_view bankCode, int32_t procedure, std::string& address);
// Opens the access's medium (its password may be asked).
int32_t OpenMedium(std::string_view bankCode, std::string_view userID, int32_t procedure);
// The medium made not verified and taken out of the registry.
int32_t CloseMedium(std::string_view bankCode, std::string_view userID, int32_t procedure);
int32_t DeleteKeyAlias(std::string_view bankCode, std::string_view userID, int32_t procedure);
// 1 when the alias store has the access's alias, 0 when not, else a failure.
int32_t KeyAliasExists(std::string_view bankCode, std::string_view userID, int32_t procedure);

// ---- key media. Passwords travel as length-prefixed texts in the
// caller's 256-byte buffer, which the kernel zeroes where it says so.
using SecretSpan = std::span<uint8_t, 256>;

// A new key file of the access (the kernel asks where to put it).
int32_t CreateKeyFile(std::string_view bankCode, std::string_view userID, int32_t procedure, SecretSpan password);
// 0 when the medium holds the bank's active keys; -32507 or -32506 else.
int32_t CheckBankKeys(std::string_view bankCode, std::string_view userID, int32_t procedure);
int32_t RequestBankKeys(int32_t version, std::string_view bankCode, std::string_view userID,
                        std::string_view kundenID, int32_t procedure, std::string_view address);
int32_t ImportBankKeys(std::string_view bankCode, std::string_view userID, int32_t procedure);
int32_t AddEntropy(const void* bytes, int32_t count);
int32_t GenerateUserKeys(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                         bool bothKinds);
int32_t SendUserKeys(int32_t version, std::string_view bankCode, std::string_view userID, std::string_view kundenID,
                     int32_t procedure, std::string_view address, bool keysPresent, bool& iniLetterNeeded);
int32_t ChangePassword(std::string_view bankCode, std::string_view userID, int32_t procedure, SecretSpan password);
int32_t GetCachedPassword(std::string_view bankCode, std::string_view userID, int32_t procedure,
                          SecretSpan password);
int32_t ChangeRDHMedium(int32_t version, std::string_view bankCode, std::string_view userID,
                        std::string_view kundenID, int32_t procedure, int32_t newProcedure, std::string_view address,
                        SecretSpan password, bool forceProfileChange, int32_t& resultProcedure,
                        int32_t& resultVersion);
// Lets the user open any key file; its bank code and user id come back
// (also when the choice failed after the file was read).
int32_t ChooseAnyKeyFile(int32_t& country, std::string& bankCode, std::string& userID);

// ---- the user parameter data and the synchronisation of an access

int32_t UPDAccountCount(int32_t version, std::string_view bankCode, std::string_view userID, int16_t& count);
int32_t UPDAccount(int32_t version, std::string_view bankCode, std::string_view userID, int16_t index,
                   HBCIUPDKontoRecord& record);
int32_t NeedsKundenSystemID(int32_t procedure, bool& needs);
bool IsTwoStepTANProcedure(int32_t procedure);
int32_t SynchronizeZugang(const PINTANZugang& zugang, bool discardUPD);
int32_t UpdateBPDAndUPD(const PINTANZugang& zugang, bool keepBPD, bool keepUPD);
int32_t SynchronizeSignatureID(const PINTANZugang& zugang);
int32_t FetchTANMediaOfKind(const PINTANZugang& zugang, int32_t kind, int32_t& count);
int32_t RequestSepaKontoverbindungen(const PINTANZugang& zugang);
// The stored SEPA account connection of an account of the access.
int32_t GetSepaKontoverbindung(int32_t version, std::string_view bankCode, std::string_view userID,
                               std::string_view kontoBankCode, std::string_view kontonummer,
                               std::string_view unterkonto, std::string& iban, std::string& bic);

// ---- administration of a finished access

// The procedure tests of the key administration and the access change;
// each answers the kernel's result and, when it is 0, the test's answer.
enum class ProcedureTest { kDDV, kRDHFile, kRDHChipCard, kSECCOS, kSECCOSSubset, kKeyBased };
int32_t TestProcedure(ProcedureTest test, int32_t procedure, bool& result);

// The access as the key and protocol entries take it: the same fields as
// the PIN/TAN administration's.
using Zugang = PINTANZugang;

int32_t CardReaderName(std::string_view bankCode, std::string_view userID, int32_t procedure,
                       std::string& readerName);
int32_t CardReaderClass(std::string_view readerName, int32_t procedure, int16_t& readerClass);
int32_t VerifyBankKeyHash(const Zugang& zugang);
int32_t AssertMediumReady(std::string_view bankCode, std::string_view userID, int32_t procedure);
int32_t ChangeUserKeys(const Zugang& zugang, bool signatureKey, bool encryptionKey);
int32_t ResetUserKeys(std::string_view bankCode, std::string_view userID, int32_t procedure);
int32_t TestUserKeys(const Zugang& zugang);
int32_t LockUserKeys(const Zugang& zugang, int16_t reason);
// Moves the medium of the old access to the new bank code and ids.
int32_t ChangeMediumZugang(int32_t version, std::string_view oldBankCode, std::string_view oldUserID,
                           std::string_view oldKundenID, int32_t procedure, std::string_view newBankCode,
                           std::string_view newUserID, std::string_view newKundenID);
// The stored parameter data as text; the first call with no buffer gives
// the length.
int32_t BPDText(int32_t version, std::string_view bankCode, char* buffer, int32_t size, int32_t& length);
int32_t UPDText(int32_t version, std::string_view bankCode, std::string_view userID, char* buffer, int32_t size,
                int32_t& length);
// The bank's status protocol between two dates (the toolkit's packed
// dates, 0 for none); the job stays in the kernel until it is reset.
int32_t RequestStatusprotokoll(const Zugang& zugang, int32_t from, int32_t to, void*& job);
int32_t StatusprotokollEntry(void* job, int32_t index, int16_t& code, std::string& text);

} // namespace assistkernel
