// Before the orders of a run are built, every bank access in it needs
// current bank and user parameter data and, where its procedure asks for
// one, a customer system id; otherwise the kernel cannot tell which orders
// the bank takes. The run walks its entries with SyncEntryZugang, which
// asks the user once per run and synchronises an access that lacks them;
// after a synchronisation the bank's SEPA connections are taken into the
// own accounts of that access.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TEigenkonto;
class THBCIOutputHandler;
class TKontoeintrag;

inline constexpr const char* kPrefSyncBPDUPD = "HBCISyncBPDUPD713";
inline constexpr int16_t kSyncConfirmView = 3128;
inline constexpr int16_t kSyncStatusMessageItem = 11; // 'STR#' 3102

// Answers of the synchronisation question.
enum : int16_t { kSyncNichtGefragt = 0, kSyncJa = 1, kSyncAbbrechen = 2, kSyncNie = 3, kSyncFragen = 4 };

// One per execution run.
struct TSyncContext {
    THBCIOutputHandler* handler = nullptr;
    int32_t hbciVersion = 0;
    int32_t country = 0;
    std::string bankCode;
    std::string userID;
    int16_t answer = kSyncNichtGefragt;
    bool firstMessage = true;
};

// What the synchronisation asks of the kernel and of the program around it.
// The standard set calls the kernel, the preferences and the handler.
struct HBCISyncDienste {
    // Procedure classifiers: 0 or a kernel code; the flag out.
    std::function<int32_t(int16_t procedure, bool& flag)> needsKundenSystemID;
    std::function<int32_t(int16_t procedure, bool& flag)> isRDHCardProcedure;
    std::function<int32_t(int16_t procedure, bool& flag)> isTwoStepTANProcedure;
    std::function<bool(int32_t version, int32_t country, const std::string& bank)> bpdExists;
    std::function<bool(int32_t version, int32_t country, const std::string& bank, const std::string& user)> updExists;
    std::function<int32_t(int32_t version, int32_t country, const std::string& bank, const std::string& user,
                          bool& pending)>
        updSyncPending;
    std::function<int32_t(TEigenkonto* account, bool& alias)> mediumHasAlias;
    // Kernel codes (not mapped).
    std::function<int32_t(TEigenkonto* account)> synchronize;
    std::function<int32_t(TEigenkonto* account)> updateBPDAndUPD;
    // Mapped code; IBAN and BIC out.
    std::function<int32_t(int32_t version, TEigenkonto* account, std::string& iban, std::string& bic)>
        getSepaKontoverbindung;
    std::function<int16_t(const char* key)> preferenceShort;
    // The confirmation dialog of a changed access or parameter data; the
    // answer (1 yes, 2 cancel, 3 never, 4 ask again).
    std::function<int16_t(THBCIOutputHandler* handler, const std::array<std::string, 5>& texts, int16_t view,
                          const char* key, int16_t remembered)>
        confirmDialog;
    std::function<void(THBCIOutputHandler* handler, const std::string& text)> statusMessage;
    // The own accounts in list order, each with one use for the caller.
    std::function<int16_t()> ownAccountCount;
    std::function<TEigenkonto*(int16_t position)> ownAccountAt;
    std::function<void(TEigenkonto* account)> save;
    // The pending record of an access the bank changed, and the assistant
    // that finishes the change.
    std::function<bool(THBCIOutputHandler* handler)> zugangChangePending;
    std::function<void(THBCIOutputHandler* handler)> runZugangChangeAssistant;
};
HBCISyncDienste StandardHBCISyncDienste();
const HBCISyncDienste& GetHBCISyncDienste();
// Installs a whole set; returns the previous set.
HBCISyncDienste SetHBCISyncDienste(HBCISyncDienste dienste);

// The handler's synchronising flag, read by requests that arrive while a
// synchronisation runs.
bool IsSynchronizing(THBCIOutputHandler* handler);

// Whether a connection's IBAN may replace the stored one: IBAN form without
// blanks and correct check digits. An answer that breaks them (a bank's
// test data, a damaged record) leaves the account's IBAN as it was.
bool IsTakeableIBAN(std::string_view iban);

// The step of the run for one entry: checks the entry's access when it
// differs from the one examined before. Raises failures (-32532 without an
// own account).
void SyncEntryZugang(TSyncContext& context, TKontoeintrag* entry, bool sepaDateiAuftrag);
// Checks the entry's access and synchronises it when needed; raises.
void SyncBPDUPD(THBCIOutputHandler* handler, TKontoeintrag* entry, int16_t& answer, bool& firstMessage);
// Runs the synchronisation of the account's access; raises.
void SynchronizeZugang(THBCIOutputHandler* handler, TEigenkonto* account, bool kundenSystemIDFehlt);
