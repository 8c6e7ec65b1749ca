// The own accounts as a list and by their bank data: the card-index list
// over the global own-account list, the lookups by BIC and IBAN and by an
// account-connection record, the detachment of an account from its bank
// access, and the deletion of own accounts with or without their entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UEntity.h"
#include "UEntityCommands.h"

class TEigenkonto;

inline constexpr int16_t kEigenkontoListWindow = 2260;
inline constexpr int16_t kEigenkontoListWindowAlt = 2261;
inline constexpr int16_t kEigenkontoChooserWindow = 2262;
inline constexpr uint32_t kPendingEntryType = 0x4B4E5441; // 'KNTA'
inline constexpr uint32_t kBookedEntryType = 0x4B4F4E54;  // 'KONT'
// The list kind under which an account's book keeps its list settings and
// per-user link records.
inline constexpr uint32_t kKontobuchListKind = 0x4B425548; // 'KBUH'

// The account connection the lookups compare: the kernel's record of it in
// plain strings, under a name of its own so the two never meet in one program.
struct Kontoverbindung {
    std::string kontonummer;
    int32_t laenderkennzeichen = 280;
    std::string bankleitzahl;
    std::string unterkontomerkmal;
    std::string iban;
    std::string bic;
};

// The own accounts in the order of their names (key 2 of file 35). Its
// entries are read from the global own-account list, not from the store.
class TEigenkontoKartei : public TEntityList {
    MA_DECLARE_CLASS(TEigenkontoKartei)
public:
    virtual void IEigenkontoKartei();
    void Free() override;
    TEntity* NewEntity() override;
    TEntity* EntityAt(int32_t index) override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int16_t GetListWindowID() override { return kEigenkontoListWindow; }
    int16_t GetListWindowAltID() override { return kEigenkontoListWindowAlt; }
    int16_t GetChooserWindowID() override { return kEigenkontoChooserWindow; }
};

// Lookups in the global own-account list; an own account comes with one
// use for the caller. The first account, in list order, whose IBAN (blanks
// ignored) is the given one and whose BIC is empty or denotes the same
// bank as the given one (when that is not empty).
TEigenkonto* FindEigenkontoByBICIBAN(std::string_view bic, std::string_view iban);
// By bank code and account number when the record's bank code parses,
// else (or when that finds none) by BIC and IBAN.
TEigenkonto* FindEigenkontoByKontoverbindung(const Kontoverbindung& connection);
TEigenkonto* FindEigenkonto(std::string_view bankCode, std::string_view account, std::string_view bic,
                            std::string_view iban);

// The bank-access operations on own accounts. An access is named by its
// bank code and user id; the operations walk the global own-account list
// for the accounts with both equal and then every file-42 record of each
// (the records of every program user). Store failures are raised.
//
// The reset list, applied by the operations that detach an account from
// its access: access kind and procedure 0, user and customer id empty, the
// account's own sub-account characteristic empty, the access's short text
// a bullet, and a retrieval method that needs the access set to 0.
//
// Detaches the account: the reset list, the account stored when asked,
// every access record of the account deleted, the lists refreshed.
void RemoveEigenkontoZugang(TEigenkonto* account, bool store);
// The reset list, then the account stored.
void ResetEigenkontoZugang(TEigenkonto* account);
// When `userID` is the logged-in program user: the reset list on every own
// account of the access, each stored. Then, whoever is logged in, the
// program user's records of the access are deleted (every HBCI version).
void DeleteZugangForUser(int32_t userID, int32_t bankCode, std::string_view benutzerkennung);
// The reset list and the account stored; its records of every program
// user keep server address, bank code, HBCI version and the settings but
// lose user id, customer id, procedure and kind.
void ClearEigenkontoZugang(TEigenkonto* account);
// The bank's new server address on every own account of the access and in
// all its records; a version other than 0 replaces the HBCI version too.
void SetZugangServerAddress(int32_t bankCode, std::string_view benutzerkennung, std::string_view address,
                            int32_t hbciVersion);
// The security procedure on every own account of the access and in all
// its records.
void SetZugangSicherheitsverfahren(int32_t bankCode, std::string_view benutzerkennung, int16_t procedure);
// Every open own-account list reads its accounts anew.
void RefreshEigenkontoKarteien();

// What the deletion of own accounts asks of the account entries and their
// views. Entries are the entry entities of the account book ('KNTA'
// pending, 'KONT' booked).
class EigenkontoEntries {
public:
    virtual ~EigenkontoEntries() = default;
    // The account's entries of the type, one use each for the caller.
    virtual std::vector<TEntity*> EntriesOfAccount(int32_t accountID, uint32_t typeCode) = 0;
    // Dissolves the link to the partner entry on both sides: the partner
    // is stored, the entry not.
    virtual void UnlinkPartner(TEntity* entry) = 0;
    virtual void SetSammelReferenz(TEntity* entry, int32_t id) = 0;
    virtual int16_t GetKind(TEntity* entry) = 0;
    virtual void SetKind(TEntity* entry, int16_t kind) = 0;
    // Deletes the entry with its balance correction.
    virtual void DeleteEntry(TEntity* entry) = 0;
    // Sets the entry's own-account id and its remembered stored one to 0
    // and stores it with balance correction.
    virtual void DetachFromAccount(TEntity* entry) = 0;
    // Closes the open account book of the account, when there is one.
    virtual void CloseKontobuch(int32_t accountID) = 0;
};
void SetEigenkontoEntries(EigenkontoEntries* entries);

// Deletes own accounts, not undoable. With `deleteEntries` their pending,
// then booked entries go too; otherwise the entries stay without an
// account. The menu links of all users, the bank access records of all
// users, the account books' list settings and link records and the edit
// windows of the deleted accounts go with them.
class TEigenkontoDeleteCommand : public TDeleteEntityCommand {
    MA_DECLARE_CLASS(TEigenkontoDeleteCommand)
public:
    virtual void InitEigenkontoDeleteCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                             int16_t progressThreshold, bool deleteEntries);
    void DoIt() override;
    void Commit() override;
    void DeleteEntity(TEntity* entity) override;

    bool fDeleteEntries = false;
    bool fCommitted = false;

private:
    void RemoveEntries(TEigenkonto* account, uint32_t typeCode);
};
