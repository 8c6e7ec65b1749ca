/*
 * Lists the own accounts, finds one by its bank data, changes or removes their bank access and
 * deletes them. The code works on the global list behind gKontoMessenger. An access change goes
 * two ways: into the account objects in memory and into the file-42 records, which exist per
 * program user. A deletion begins in DoIt, handles a single account with its entries and access in
 * DeleteEntity, and ends in Commit, which clears list settings and link records. Entries and their
 * views are reached only through gEigenkontoEntries.
 */
#include "UEigenkontoKartei.h"

#include <algorithm>
#include <array>

#include "UBankleitzahl.h"
#include "UDatabaseApplication.h"
#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UInMenue.h"
#include "UKeyedStore.h"
#include "UKontoMessenger.h"
#include "UKontonummer.h"
#include "URecordTextFields.h"
#include "ULinkRecords.h"
#include "USystemGlue.h"
#include "UWindow.h"
#include "UZugangRecord.h"

MA_DEFINE_CLASS(TEigenkontoKartei, TEntityList)
MA_DEFINE_CLASS(TEigenkontoDeleteCommand, TDeleteEntityCommand)

namespace {

// Registered from outside and not owned here. While it is null, a deletion still removes the
// account, its access and its menu links but leaves entries and open account books alone.
EigenkontoEntries* gEigenkontoEntries = nullptr;

// Key 2 of file 35: the identifying name.
const TKeySpec kKarteiByName{2, 32, kEigenkontoRecordLength, true};
// Key 1 of file 42 over the account id alone: the records of every user.
const TKeySpec kZugangOfAccount{1, 4, kZugangRecordLength, true};
// Key 1 of file 15 over one user's link to one entity.
const TKeySpec kMenuLinkOfUser{1, 12, kInMenuLinkLength, true};

// Entry kinds that an entry of a deleted account cannot keep.
bool IsAccountBoundKind(int16_t kind) { return kind == 16 || kind == 17 || kind == 22; }
constexpr int16_t kPlainOrderKind = 6;

// Retrieval methods that need the bank access.
bool RetrievalNeedsZugang(int16_t method) { return (method >= 5 && method <= 10) || method == 20 || method == 21; }

// The own-account lists alive now, for their refresh after access changes.
std::vector<TEigenkontoKartei*>& LiveKarteien() {
    // The pointers are not owned. Being local to the function, the vector is built at the first
    // call and does not depend on the start-up order of other files.
    static std::vector<TEigenkontoKartei*> lists;
    return lists;
}

// The reset list of an account that loses its bank access.
void ApplyZugangResetList(TEigenkonto* account) {
    // Changes only the object in memory; the callers decide whether it is saved and what becomes
    // of the records. Server address, bank code and HBCI version are left as they are.
    account->fZugangsart = 0;
    account->fVerfahren = 0;
    account->fBenutzerkennung.clear();
    account->fKundenID.clear();
    account->fUnterkontomerkmal.clear();
    account->fDepotUnterkontomerkmal = std::string(1, static_cast<char>(kBulletChar));
    // Methods that work without an access survive: 7 or 20 becomes 0, while 4 or 11 stays.
    if (RetrievalNeedsZugang(account->fAbrufart))
        account->fAbrufart = 0;
}

bool HasZugang(TEigenkonto* account, int32_t bankCode, std::string_view benutzerkennung) {
    return account->GetZugangBLZ() == bankCode && account->fBenutzerkennung == benutzerkennung;
}

// Calls `change` with every own account of the access, each retained while
// it is looked at.
template <typename Change>
void EachEigenkontoOfZugang(int32_t bankCode, std::string_view benutzerkennung, Change change) {
    if (!gKontoMessenger)
        return;
    // Positions count from 1. The account is retained because `change` may save it or rewrite
    // records, and both the normal path and the handler give that use back before the walk goes on
    // or ends.
    for (int16_t k = 1; k <= gKontoMessenger->OwnAccountCount(); ++k) {
        TEigenkonto* account = gKontoMessenger->OwnAccountAt(k, true);
        if (!account)
            continue;
        try {
            if (HasZugang(account, bankCode, benutzerkennung))
                change(account);
        } catch (...) {
            account->Release();
            throw;
        }
        account->Release();
    }
}

// Rewrites every record of the account (all program users) after `change`.
template <typename Change>
void RewriteZugangRecordsOfAccount(int32_t accountID, Change change) {
    for (ZugangRecordImage& record : ZugangRecordsOfAccount(accountID)) {
        change(record.data());
        WriteZugangRecord(record.data(), true);
    }
}

void CloseEntryEditor(TEntity* entry) {
    auto* editor = dynamic_cast<TEntityView*>(entry->fEditView);
    if (!editor)
        return;
    auto* window = dynamic_cast<TWindow*>(editor->GetWindow());
    editor->CancelEdit();
    if (window)
        window->Close();
}

} // namespace

void SetEigenkontoEntries(EigenkontoEntries* entries) { gEigenkontoEntries = entries; }

// ------------------------------------------------------------- the list

void TEigenkontoKartei::IEigenkontoKartei() {
    InitEntityList(kEigenkontoType, nullptr, true, true, false, kEigenkontoFile, kEigenkontoFile, kKarteiByName);
    LiveKarteien().push_back(this);
}

void TEigenkontoKartei::Free() {
    auto& lists = LiveKarteien();
    // Taken out before the base frees the object; otherwise RefreshEigenkontoKarteien would call a
    // list that no longer exists.
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
    TEntityList::Free();
}

TEntity* TEigenkontoKartei::NewEntity() {
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, this);
    return account;
}

int16_t TEigenkontoKartei::Compare(TMAObject* a, TMAObject* b) {
    const int order =
        CompareStr255(static_cast<TEigenkonto*>(a)->GetBezeichnung(), static_cast<TEigenkonto*>(b)->GetBezeichnung());
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

TEntity* TEigenkontoKartei::EntityAt(int32_t index) {
    // Row n stands for the n-th account of the global own-account list,
    // which holds every account read and in the list's order.
    fPrototypeIndex = 0;
    // The index stays 0 until the copy is complete, so a failure on the way does not leave the
    // prototype marked as holding this row. Callers receive this one reused object, not the
    // account itself, and must not rely on its contents after a later call.
    EnsurePrototype();
    if (TEigenkonto* account =
            gKontoMessenger ? gKontoMessenger->OwnAccountAt(static_cast<int16_t>(index), false) : nullptr)
        fPrototype->CopyFrom(account);
    fPrototype->AfterLoadPrototype();
    fPrototypeIndex = index;
    return fPrototype;
}

// -------------------------------------------------------------- lookups

TEigenkonto* FindEigenkontoByBICIBAN(std::string_view bic, std::string_view iban) {
    const std::string b = CompactBIC(bic.substr(0, 11));
    const std::string i = ConvertKontonummer(iban.substr(0, kKontoTextLength), 2, 2000);
    // An IBAN that comes out empty finds nothing; otherwise it would match accounts that have no
    // IBAN themselves.
    if (i.empty() || !gKontoMessenger)
        return nullptr;
    for (int16_t k = 1; k <= gKontoMessenger->OwnAccountCount(); ++k) {
        TEigenkonto* account = gKontoMessenger->OwnAccountAt(k, false);
        if (account->GetKontonummer(2000) != i)
            continue;
        const std::string accountBIC = CompactBIC(account->GetBankKennung(2));
        bool exact = false;
        // A missing BIC on either side counts as a match and leaves the IBAN to decide. If the
        // banks differ, the search goes on, as a later account may carry the same IBAN with a
        // fitting BIC.
        if (b.empty() || accountBIC.empty() || IsSameBIC(b, accountBIC, exact)) {
            // The account was fetched without a use of its own, so one is added for the hit; the
            // caller must release it.
            account->Retain();
            return account;
        }
    }
    return nullptr;
}

TEigenkonto* FindEigenkontoByKontoverbindung(const Kontoverbindung& connection) {
    BLZ code = 0;
    if (ParseBLZ(connection.bankleitzahl, code, false))
        if (TEigenkonto* found =
                FindEigenkontoByBLZKonto(code, std::string_view(connection.kontonummer).substr(0, kKontoTextLength)))
            return found;
    return FindEigenkontoByBICIBAN(connection.bic, connection.iban);
}

TEigenkonto* FindEigenkonto(std::string_view bankCode, std::string_view account, std::string_view bic,
                            std::string_view iban) {
    Kontoverbindung connection;
    connection.kontonummer = account;
    connection.laenderkennzeichen = 280;
    connection.bankleitzahl = bankCode;
    connection.iban = iban;
    connection.bic = bic;
    return FindEigenkontoByKontoverbindung(connection);
}

// -------------------------------------------------------- bank access

void RefreshEigenkontoKarteien() {
    // A refresh may open or close no list, but copy the set all the same.
    const std::vector<TEigenkontoKartei*> lists = LiveKarteien();
    for (TEigenkontoKartei* list : lists)
        list->Refresh();
}

void RemoveEigenkontoZugang(TEigenkonto* account, bool store) {
    // The object is reset even when the database is missing or read-only; only the record deletion
    // and the refresh are then skipped.
    ApplyZugangResetList(account);
    if (store)
        account->Save(nullptr, 0);
    if (!gCurrentDatabase || gCurrentDatabase->IsReadOnly())
        return;
    std::array<uint8_t, kZugangRecordLength> key{};
    PutRecordInt32(key.data(), zugang::kKontoID, account->GetID());
    gCurrentDatabase->DeleteRecordsByKey(kZugangFile, kZugangOfAccount, false, key.data());
    RefreshEigenkontoKarteien();
}

void ResetEigenkontoZugang(TEigenkonto* account) {
    ApplyZugangResetList(account);
    account->Save(nullptr, 0);
}

void DeleteZugangForUser(int32_t userID, int32_t bankCode, std::string_view benutzerkennung) {
    // The accounts carry the logged-in user's access only.
    if (userID == CurrentDatabaseUserID())
        EachEigenkontoOfZugang(bankCode, benutzerkennung, [](TEigenkonto* account) { ResetEigenkontoZugang(account); });
    // User, user id and bank code together name the access, so the user's other accesses stay. The
    // key is built from the parameters because matching accounts may have lost these values by
    // now.
    ZugangRecordImage key{};
    PutRecordInt32(key.data(), zugang::kUserID, userID);
    recordtext::PutPlain(key.data(), zugang::kBenutzerkennung, zugang::kLongTextWidth, benutzerkennung);
    PutRecordInt32(key.data(), zugang::kBLZ, bankCode);
    DeleteZugangRecordsOfAccess(key.data());
    RefreshEigenkontoKarteien();
}

void ClearEigenkontoZugang(TEigenkonto* account) {
    ResetEigenkontoZugang(account);
    // The records stay, in contrast to RemoveEigenkontoZugang, and take over the reset values for
    // all program users. The user id is stored plain, the customer id and short text scrambled, so
    // each field needs its matching Put function.
    RewriteZugangRecordsOfAccount(account->GetID(), [](uint8_t* record) {
        recordtext::PutPlain(record, zugang::kBenutzerkennung, zugang::kLongTextWidth, {});
        recordtext::PutScrambled(record, zugang::kKundenID, zugang::kLongTextWidth, {});
        recordtext::PutScrambled(record, zugang::kDepotUnterkontomerkmal, zugang::kShortTextWidth,
                                 std::string(1, static_cast<char>(kBulletChar)));
        PutRecordInt32(record, zugang::kVerfahren, 0);
        PutRecordInt32(record, zugang::kZugangsart, 0);
    });
    RefreshEigenkontoKarteien();
}

void SetZugangServerAddress(int32_t bankCode, std::string_view benutzerkennung, std::string_view address,
                            int32_t hbciVersion) {
    const std::string text(address.substr(0, zugang::kLongTextWidth));
    // The accounts are changed in memory and their records written directly, without a Save of the
    // account. A version of 0 leaves the known one in both places.
    EachEigenkontoOfZugang(bankCode, benutzerkennung, [&](TEigenkonto* account) {
        account->fZugangAdresse = text;
        if (hbciVersion != 0)
            account->fHBCIVersion = hbciVersion;
        RewriteZugangRecordsOfAccount(account->GetID(), [&](uint8_t* record) {
            recordtext::PutScrambled(record, zugang::kAdresse, zugang::kLongTextWidth, text);
            if (hbciVersion != 0)
                PutRecordInt32(record, zugang::kHBCIVersion, hbciVersion);
        });
    });
}

void SetZugangSicherheitsverfahren(int32_t bankCode, std::string_view benutzerkennung, int16_t procedure) {
    EachEigenkontoOfZugang(bankCode, benutzerkennung, [&](TEigenkonto* account) {
        account->fVerfahren = procedure;
        RewriteZugangRecordsOfAccount(account->GetID(),
                                      [&](uint8_t* record) { PutRecordInt32(record, zugang::kVerfahren, procedure); });
    });
}

// ----------------------------------------------------- delete command

void TEigenkontoDeleteCommand::InitEigenkontoDeleteCommand(int16_t command, TEvtHandler* context, TView* view,
                                                           TEntityList* list, int16_t progressThreshold,
                                                           bool deleteEntries) {
    fDeleteEntries = deleteEntries;
    fCommitted = false;
    InitDeleteEntityCommand(command, context, view, list, progressThreshold);
    // Set after the base initialiser so that its own values cannot prevail. DoIt relies on both
    // being false when it commits by itself.
    fCanUndo = false;
    fCausesChange = false;
}

void TEigenkontoDeleteCommand::DoIt() {
    if (gEigenkontoEntries)
        for (TEntity* account : fSelected)
            gEigenkontoEntries->CloseKontobuch(account->GetID());
    TDeleteEntityCommand::DoIt();
    // Neither undoable nor changing the document, the command is freed
    // right after this; the framework never commits it.
    Commit();
}

void TEigenkontoDeleteCommand::Commit() {
    if (fCommitted)
        return;
    // Marked before the work, so that a second call does nothing, even when the first was broken
    // off by a failure.
    fCommitted = true;
    TDeleteEntityCommand::Commit();
    for (TEntity* account : fSelected) {
        DeleteListSettings(kKontobuchListKind, account->GetID());
        DeleteLinkRecords12(static_cast<int32_t>(kKontobuchListKind), account->GetID());
        DeleteLinkRecords9(static_cast<int32_t>(kKontobuchListKind), account->GetID());
    }
}

void TEigenkontoDeleteCommand::DeleteEntity(TEntity* entity) {
    // The menu links of the other users go with the account; the current
    // user's goes with its deletion.
    if (auto* listed = dynamic_cast<TInMenueEntity*>(entity);
        listed && gCurrentDatabase && !gCurrentDatabase->IsReadOnly()) {
        // The array counts from 1 and must be freed here. When it is null the loop does not run,
        // so the handler is reached only with an array to free.
        TDynamicArray* links = listed->LoadOtherUserLinks(2);
        try {
            for (int32_t i = 1; links && i <= links->GetSize(); ++i) {
                std::array<uint8_t, kInMenuLinkLength> link{};
                links->GetElementsAt(i, link.data(), 1);
                gCurrentDatabase->DeleteRecord(kMenuLinkFile, kMenuLinkOfUser, link.data());
            }
        } catch (...) {
            links->Free();
            throw;
        }
        if (links)
            links->Free();
    }
    TDeleteEntityCommand::DeleteEntity(entity);
    // The steps from here on still read the account's id, so the object must outlive the base
    // deletion.
    auto* account = dynamic_cast<TEigenkonto*>(entity);
    if (!account)
        return;
    RemoveEntries(account, kPendingEntryType);
    RemoveEntries(account, kBookedEntryType);
    // Without storing, since a Save would write the account that has just been deleted.
    RemoveEigenkontoZugang(account, false);
}

void TEigenkontoDeleteCommand::RemoveEntries(TEigenkonto* account, uint32_t typeCode) {
    if (!gEigenkontoEntries)
        return;
    std::vector<TEntity*> entries = gEigenkontoEntries->EntriesOfAccount(account->GetID(), typeCode);
    // Counts the entries already given back. EntriesOfAccount hands over one use of each, and the
    // handler releases from this position on, which includes the entry whose handling failed.
    size_t done = 0;
    try {
        for (; done < entries.size(); ++done) {
            TEntity* entry = entries[done];
            if (fDeleteEntries) {
                // The order matters: link, collective reference and kind are settled on the entry
                // before DeleteEntry sees it, and its editor is closed before it goes. Kind 17,
                // for example, first becomes 6, while 5 stays.
                gEigenkontoEntries->UnlinkPartner(entry);
                // Its deletion must correct no collective entry's amount.
                gEigenkontoEntries->SetSammelReferenz(entry, 0);
                if (IsAccountBoundKind(gEigenkontoEntries->GetKind(entry)))
                    gEigenkontoEntries->SetKind(entry, kPlainOrderKind);
                CloseEntryEditor(entry);
                gEigenkontoEntries->DeleteEntry(entry);
            } else {
                gEigenkontoEntries->DetachFromAccount(entry);
            }
            ReleaseEntity(entry);
        }
    } catch (...) {
        for (size_t k = done; k < entries.size(); ++k)
            ReleaseEntity(entries[k]);
        throw;
    }
}
