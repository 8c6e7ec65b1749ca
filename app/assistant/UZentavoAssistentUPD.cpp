/*
 * Links the accounts a bank lists for an HBCI access (the UPD accounts) with the user's own
 * accounts. The synchronisation pages run the dialogs through a table of kernel functions, load
 * the UPD accounts, give every own account that clearly fits its access data and keep the rest for
 * the account page. There the user picks a row or enters an account by hand; the row travels in
 * the assistant handler's fUPDKontoItem and the own account, if one exists, in fEigenkonto, and
 * the following pages read both. The rules for matching and defaults are plain functions without
 * views, and both kernel tables can be replaced for tests.
 */
#include "UZentavoAssistentUPD.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "UApplication.h"
#include "UAssistentKernel.h"
#include "UBank.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UCommand.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UHBCISync.h"
#include "UHBCIZugangChanges.h"
#include "UKontoAssistentHandler.h"
#include "UKontoMessenger.h"
#include "UKontonummer.h"
#include "UList.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UUPDKontoData.h"
#include "UWaehrungCode.h"
#include "UWindow.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(THBCIUPDKontoItem, TItem)
MA_DEFINE_CLASS(TKontoUPDKontoAssistentPanel, TItemListKontoAssistentPanel)
MA_DEFINE_CLASS(TOldEigenKontoAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TNewEigenKontoAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TNewHBCIEigenKontoAssistentPanel, TNewEigenKontoAssistentPanel)
MA_DEFINE_CLASS(TManuellHBCIEigenKontoAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSynchUPDBPDAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TSynchExistingUPDBPDAssistentPanel, TSynchUPDBPDAssistentPanel)
MA_DEFINE_CLASS(TSynchExistingUPDBPDUpdateMedienSepaAssistentPanel, TSynchUPDBPDAssistentPanel)
MA_DEFINE_CLASS(TSynchSignaturIDAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TSynchKundensystemIDAssistentPanel, TBaseIPAssistentPanel)

namespace updpages {

// Identifiers by which the pages find their subviews. kManual, kNewPage and kOldPage also serve as
// directions: they are passed to NewPanelFor and answered in GetTargetPanelID, so they must differ
// from the assistant's own directions.
constexpr uint32_t kRows = ui::FourCC("ITEM");
constexpr uint32_t kUseRow = ui::FourCC("NEW ");
constexpr uint32_t kManual = ui::FourCC("MANU");
constexpr uint32_t kNewPage = ui::FourCC("NEWE");
constexpr uint32_t kOldPage = ui::FourCC("OLDE");
constexpr uint32_t kName = ui::FourCC("NAME");
constexpr uint32_t kLimit = ui::FourCC("HHBD");
constexpr uint32_t kGroupPopup = ui::FourCC("vART");
constexpr uint32_t kKontoField = ui::FourCC("KTO ");
constexpr uint32_t kBLZText = ui::FourCC("BLZ ");
constexpr uint32_t kKundeText = ui::FourCC("KDID");
constexpr uint32_t kUnterkontoField = ui::FourCC("eUKM");
constexpr uint32_t kUnterkontoLabel = ui::FourCC("sUKM");
constexpr uint32_t kVersionNote = ui::FourCC("sV22");
constexpr uint32_t kKeepBPD = ui::FourCC("UBPD");
constexpr uint32_t kKeepUPD = ui::FourCC("UUPD");
constexpr uint32_t kMatchAfterwards = ui::FourCC("ABEK");
constexpr std::array<uint32_t, 2> kGroupViews{ui::FourCC("HAUT"), ui::FourCC("AAUT")};
constexpr int16_t kPopupChanged = 11;
// This result means an access without accounts. NewItemList turns it into an empty list and shows
// no error.
constexpr int32_t kNoUPDAccounts = -32511;
// Used for two things that must agree: as fZugangsart it marks an own account as online, and as a
// stage it is saved for the access.
constexpr int32_t kOnlineStage = 80;
// Stored as the depot sub-account mark when no UPD entry confirms a depot; see MatchEigenkonto.
constexpr uint8_t kUnconfirmed = kBulletChar;

// One row of the business-transaction table: the code, the check box and
// its limit text; the bits 34 to 36 are the direct-debit schemes 1 to 3.
struct Vorfall {
    // Not unique: HKDDE stands in three rows, told apart by scheme.
    const char* code;
    uint32_t box;
    // 0 where the transaction knows no scheme. Any other value also makes DidShow ask
    // GetJobStatusText for that particular scheme.
    int16_t scheme;
};
// A row's position is its bit number in the account's fGeschaeftsvorfaelle and in
// GetCapabilityFlags: HKAOM is bit 0, HKUEB bit 1, the last HKDDE row bit 36. Inserting or moving
// a row would give stored flags another meaning, so new rows belong at the end and must fit the 64
// bits.
constexpr std::array<Vorfall, 37> kVorfaelle{{
    {"HKAOM", ui::FourCC("HAOM"), 0}, {"HKUEB", ui::FourCC("HGSE"), 0}, {"HKLAS", ui::FourCC("HLSE"), 0},
    {"HKSUB", ui::FourCC("HGSZ"), 0}, {"HKSLA", ui::FourCC("HLSZ"), 0}, {"HKTUE", ui::FourCC("HGTE"), 0},
    {"HKSTP", ui::FourCC("HASP"), 0}, {"HKTSE", ui::FourCC("HGTZ"), 0}, {"HKSLE", ui::FourCC("HLTZ"), 0},
    {"HKDAE", ui::FourCC("HGDA"), 0}, {"HKESU", ui::FourCC("HAEU"), 0}, {"HKUMB", ui::FourCC("HGUM"), 0},
    {"HKEIL", ui::FourCC("HGEE"), 0}, {"HKDTE", ui::FourCC("HGEZ"), 0}, {"HKAUB", ui::FourCC("HAUS"), 0},
    {"HKCCS", ui::FourCC("HGPE"), 0}, {"HKCCM", ui::FourCC("HGPS"), 0}, {"HKCDS", ui::FourCC("HLPE"), 0},
    {"HKCDD", ui::FourCC("HLPS"), 0}, {"HKBDS", ui::FourCC("HLBE"), 0}, {"HKBDD", ui::FourCC("HLBS"), 0},
    {"HKCSE", ui::FourCC("HGPT"), 0}, {"HKCME", ui::FourCC("HGPZ"), 0}, {"HKDSE", ui::FourCC("HLPT"), 0},
    {"HKDME", ui::FourCC("HLPZ"), 0}, {"HKBSE", ui::FourCC("HLBT"), 0}, {"HKBME", ui::FourCC("HLBZ"), 0},
    {"DKURK", ui::FourCC("HGUR"), 0}, {"HKCSU", ui::FourCC("HSEE"), 0}, {"HKCMU", ui::FourCC("HSES"), 0},
    {"HKCDE", ui::FourCC("HSED"), 0}, {"HKCUM", ui::FourCC("HSEU"), 0}, {"HKDSC", ui::FourCC("HLCE"), 0},
    {"HKDMC", ui::FourCC("HLCZ"), 0}, {"HKDDE", ui::FourCC("HLSD"), 1}, {"HKDDE", ui::FourCC("HLSB"), 2},
    {"HKDDE", ui::FourCC("HLS1"), 3},
}};
// The limit text beside a check box: 's' and the box's last three letters.
constexpr uint32_t LimitTextOf(uint32_t box) { return (box & 0x00FFFFFFU) | (uint32_t{'s'} << 24); }

// Holds the replacement set by a test and starts out empty. As a static inside the function it is
// built at first use, so the start-up order of other globals does not matter.
UPDKontenQuelle& Quelle()
{
    static UPDKontenQuelle source;
    return source;
}

// The same kind of holder for the synchronisation functions; empty until a test fills it.
SynchKernel& Synch()
{
    static SynchKernel kernel;
    return kernel;
}

// Replaces every occurrence. The search goes on behind the inserted value, so a value that itself
// contains the placeholder is not expanded again and cannot cause an endless loop.
void FillParam(std::string& text, std::string_view placeholder, std::string_view value)
{
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// The application's error display; the list goes on.
void ShowKernelError(int32_t error)
{
    if (auto* application = dynamic_cast<TApplication*>(gApplication))
        application->ShowError(error, 0);
}

// Cuts to at most `most` bytes; shorter text comes back whole. The limits passed by the callers
// are the lengths stored in the account's fields.
std::string Text(std::string_view text, size_t most) { return std::string(text.substr(0, most)); }

// An empty currency counts as euro.
std::string CurrencyText(const HBCIUPDKontoRecord& record)
{
    return record.waehrung.IsEmpty() ? std::string("EUR") : Text(record.waehrung.View(), 3);
}

ui::WindowRef WindowOf(TView* panel)
{
    auto* window = dynamic_cast<TWindow*>(panel->GetWindow());
    return window != nullptr ? window->fWindow : nullptr;
}

// Returns the alert's answer. The callers take 1 as consent and anything else as a reason to stay
// on the page.
int16_t Ask(TView* panel, int16_t alert, const std::string& p0 = {}, const std::string& p1 = {},
            const std::string& p2 = {})
{
    return ShowAlert(alert, WindowOf(panel), nullptr, p0, p1, p2, "");
}

// A missing view, or one that is no text, gives an empty string, so callers cannot tell it from an
// empty field.
std::string FieldText(TView* panel, uint32_t id)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(panel->FindSubView(id)))
        field->GetText(text);
    return text;
}

void SetFieldText(TView* panel, uint32_t id, const std::string& text)
{
    if (auto* field = dynamic_cast<TStaticText*>(panel->FindSubView(id)))
        field->SetText(text, true);
}

// Enabling and showing go together, so a hidden field cannot stay enabled. A page without the view
// is accepted.
void ShowPart(TView* view, bool shown)
{
    if (view == nullptr)
        return;
    view->SetViewEnabled(shown, false);
    view->Show(shown, true);
}

// `missing` is the answer for a page that lacks the box. Several page classes share code this way:
// without the ABEK box the accounts are matched, without the UBPD and UUPD boxes nothing is kept.
bool BoxOn(TView* panel, uint32_t id, bool missing)
{
    auto* box = dynamic_cast<TCheckBox*>(panel->FindSubView(id));
    return box == nullptr ? missing : box->IsChecked();
}

// The braces fill the structure by position, so this order must follow the declaration of
// PINTANZugang.
assistkernel::PINTANZugang ZugangOf(TKontoAssistentHandler* konto)
{
    return {konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung,
            konto->fKundenID,    konto->fVerfahren,   konto->fServerAddress};
}

// The global own-account list, each account retained for the caller.
std::vector<TEigenkonto*> AllEigenkonten()
{
    std::vector<TEigenkonto*> accounts;
    if (gKontoMessenger == nullptr)
        return accounts;
    // The messenger counts from 1. Entries it cannot deliver are left out, so the result may be
    // shorter than its count and holds no null pointers.
    for (int16_t k = 1; k <= gKontoMessenger->OwnAccountCount(); ++k)
        if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(k, true))
            accounts.push_back(account);
    return accounts;
}

void ReleaseAll(std::vector<TEigenkonto*>& accounts)
{
    for (TEigenkonto* account : accounts)
        ReleaseEntity(account);
    accounts.clear();
}

// The flattened copy lets the matching rules work without UPD objects. A rating above 0 counts as
// rated, which the stricter passes of MatchUPDPasses ask for.
UPDMatchEntry EntryOf(TUPDKontoData* upd)
{
    const HBCIUPDKontoRecord& record = upd->GetUPDRecord();
    return {upd->GetKontonummer(),          std::string(record.bankleitzahl.View()),
            std::string(record.kundenID.View()), std::string(record.unterkontomerkmal.View()),
            record.bewertung > 0,          upd->IsDepotAllowed()};
}

// Translates the zero-based index used here into the list's one-based one. The index is not
// checked, so it must come from a loop over GetSize or from a match on the current list.
TUPDKontoData* UPDAt(TList* list, int32_t index) { return static_cast<TUPDKontoData*>(list->At(index + 1)); }

// Takes the object out before freeing it, so that the list never holds a dead pointer. Later
// entries move down by one: indexes taken before this call are no longer valid, pointers to other
// entries are.
void RemoveAndFree(TList* list, TUPDKontoData* upd)
{
    list->Delete(upd);
    upd->Free();
}

} // namespace updpages


// ---- decisions

double ShownLimit(double amount) { return std::min(amount, kLargestShownLimit); }

// An empty source brings the kernel's functions back, because GetUPDKontenQuelle looks at whether
// `count` is set.
void SetUPDKontenQuelleForTesting(UPDKontenQuelle source) { updpages::Quelle() = std::move(source); }

const UPDKontenQuelle& GetUPDKontenQuelle()
{
    static const UPDKontenQuelle kernel{
        [](int32_t version, std::string_view bankCode, std::string_view userID, int16_t& count) {
            return assistkernel::UPDAccountCount(version, bankCode, userID, count);
        },
        [](int32_t version, std::string_view bankCode, std::string_view userID, int16_t index,
           HBCIUPDKontoRecord& record) {
            return assistkernel::UPDAccount(version, bankCode, userID, index, record);
        }};
    // Only `count` decides, so a test source must fill `account` as well. The choice is made anew
    // at every call, so callers fetch the source when they need it.
    return updpages::Quelle().count ? updpages::Quelle() : kernel;
}

void SetSynchKernelForTesting(SynchKernel kernel) { updpages::Synch() = std::move(kernel); }

const SynchKernel& GetSynchKernel()
{
    // The functions are assigned by position and must keep the order of SynchKernel's members.
    static const SynchKernel kernel{
        &assistkernel::NeedsKundenSystemID,
        &assistkernel::KeyAliasExists,
        &assistkernel::SynchronizeZugang,
        &assistkernel::UpdateBPDAndUPD,
        &assistkernel::SynchronizeSignatureID,
        &assistkernel::IsTwoStepTANProcedure,
        [](const assistkernel::PINTANZugang& zugang) {
            // The number of media is dropped; callers get just the result code.
            int32_t count = 0;
            return assistkernel::FetchTANMediaOfKind(zugang, 1, count);
        },
        &assistkernel::RequestSepaKontoverbindungen};
    // needsKundenSystemID stands for the whole table here: a replacement that sets it must set
    // every function the tested page calls.
    return updpages::Synch().needsKundenSystemID ? updpages::Synch() : kernel;
}

// Returns the retrieval method of the first code in the table that is allowed, so the order of the
// rows is the preference and the numbers are not. If HKKAZ and HKSAL are both allowed the answer
// is 7, as HKKAZ comes first; with no code allowed it is 0.
int16_t UPDAbrufmethode(const std::function<bool(std::string_view code)>& allowed)
{
    constexpr std::array<std::pair<const char*, int16_t>, 6> kOrder{
        {{"HKCAZ", 10}, {"HKKAZ", 7}, {"HKCAN", 9}, {"HKKAN", 5}, {"HKSAL", 6}, {"DKKKU", 8}}};
    for (const auto& [code, method] : kOrder)
        if (allowed(code))
            return method;
    return 0;
}

// Looks for the first permitted pair of kind and order type. A hit in kSingle wins over any in
// kOther: an account that allows {2, 3} and {3, 1} gets {4, 1}, one that allows just {2, 3} gets
// {4, 3}.
OrderDefaults DecideOrderDefaults(const std::function<bool(int16_t kind, int16_t orderType)>& allows)
{
    using Pair = std::pair<int16_t, int16_t>;
    static constexpr std::array<Pair, 25> kSingle{{{9, 34},  {9, 38},  {9, 44},  {9, 46},  {9, 47},
                                                   {11, 34}, {11, 36}, {11, 38}, {11, 40}, {11, 51},
                                                   {11, 42}, {11, 48}, {11, 49}, {11, 50}, {9, 30},
                                                   {9, 31},  {9, 32},  {9, 33},  {2, 1},   {2, 4},
                                                   {2, 6},   {2, 7},   {2, 9},   {2, 10},  {3, 1}}};
    static constexpr std::array<Pair, 16> kOther{{{9, 35},
                                                  {9, 39},
                                                  {9, 45},
                                                  {11, 35},
                                                  {11, 37},
                                                  {11, 39},
                                                  {11, 41},
                                                  {11, 52},
                                                  {11, 43},
                                                  {10, 5},
                                                  {10, 3},
                                                  {2, 3},
                                                  {2, 5},
                                                  {2, 8},
                                                  {3, 3},
                                                  {3, 5}}};
    for (const auto& [kind, type] : kSingle)
        if (allows(kind, type))
            return {4, 1};
    for (const auto& [kind, type] : kOther)
        if (allows(kind, type))
            return {4, 3};
    // Nothing is permitted. SetOrderDefaults reads a form of 0 as "leave the account's defaults
    // alone".
    return {};
}

// Tries twelve sets of conditions and stops at the first that hits anything. The account number
// must agree in all of them; rating, sub-account, customer ID and bank code are given up step by
// step. Returns the zero-based index of the first hit or -1, and `unique` tells whether that pass
// had just one.
int32_t MatchUPDPasses(const UPDMatchKey& key, std::span<const UPDMatchEntry> entries, bool& unique)
{
    unique = false;
    for (int pass = 0; pass < 12; ++pass) {
        // The pass number encodes the conditions. Even passes need a rating; the sub-account
        // counts in passes 0, 1, 4, 5, 8 and 9; the customer ID in 0 to 3; the bank code in 0 to
        // 7. Pass 5, for example, ignores rating and customer ID but compares sub-account and bank
        // code.
        const bool needsRating = pass % 2 == 0;
        const bool sameUnterkonto = (pass / 2) % 2 == 0;
        const bool sameKunde = pass < 4;
        const bool sameBLZ = pass < 8;
        int32_t found = -1;
        int32_t hits = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const UPDMatchEntry& entry = entries[i];
            if (entry.kontonummer != key.kontonummer || (needsRating && !entry.jobRating) ||
                (sameUnterkonto && entry.unterkonto != key.unterkonto) ||
                (sameKunde && entry.kundenID != key.kundenID) || (sameBLZ && entry.blz != key.blz))
                continue;
            if (hits++ == 0)
                found = static_cast<int32_t>(i);
        }
        // Several hits end the search too. A looser pass is not tried to settle them; the caller
        // sees unique == false and must not link the account.
        if (found >= 0) {
            unique = hits == 1;
            return found;
        }
    }
    return -1;
}

// Finds the depot entry that belongs to the matched one: same bank code, account number and
// customer ID, the given sub-account, and a depot allowed. The answer may be `found` itself, so
// callers compare before they remove anything.
int32_t FindDepotTwin(std::span<const UPDMatchEntry> entries, int32_t found, std::string_view updUnterkonto)
{
    // Checked before the cast, as a negative index would turn into a huge unsigned one.
    if (found < 0 || static_cast<size_t>(found) >= entries.size())
        return -1;
    const UPDMatchEntry& of = entries[static_cast<size_t>(found)];
    for (size_t i = 0; i < entries.size(); ++i) {
        const UPDMatchEntry& entry = entries[i];
        if (entry.blz == of.blz && entry.kontonummer == of.kontonummer && entry.kundenID == of.kundenID &&
            entry.unterkonto == updUnterkonto && entry.depot)
            return static_cast<int32_t>(i);
    }
    return -1;
}

std::string UPDKundenIDCandidate(std::span<const std::string> kundenIDs, std::string_view current)
{
    std::string candidate;
    // The first non-empty ID is taken and gives way only to the current one. With "A", "B" and
    // current "B" the result is "B"; with current "C" it is "A". So a customer ID the bank still
    // lists is never exchanged, and a list without IDs gives an empty string.
    for (const std::string& id : kundenIDs)
        if (candidate.empty() || id == current)
            candidate = id;
    return candidate;
}

// ---- own accounts and UPD accounts

TEigenkonto* FindEigenkontoForUPDKonto(TUPDKontoData* upd)
{
    if (upd == nullptr)
        return nullptr;
    // All four parts must agree: bank code, account number, customer ID and sub-account. There is
    // no loosening here as in MatchUPDPasses, because the result decides who owns the entry.
    const UPDMatchEntry entry = updpages::EntryOf(upd);
    std::vector<TEigenkonto*> accounts = updpages::AllEigenkonten();
    TEigenkonto* found = nullptr;
    // The loop variable is a reference, so the swap takes the account out of the vector and leaves
    // null in its place. The loop below then releases all but the result, which stays retained:
    // the caller must release it.
    for (TEigenkonto*& account : accounts)
        if (found == nullptr && account->GetBLZText() == entry.blz &&
            StripKontonummer(account->GetKontonummer(1)) == entry.kontonummer &&
            account->fKundenID == entry.kundenID && account->fUnterkontomerkmal == entry.unterkonto)
            std::swap(found, account);
    for (TEigenkonto* account : accounts)
        if (account != nullptr)
            ReleaseEntity(account);
    return found;
}

void SetEigenkontoFromUPDKontoData(TEigenkonto* account, TUPDKontoData* upd)
{
    // Fills the fields but does not save; the caller does that when the depot mark is settled.
    const HBCIUPDKontoRecord& record = upd->GetUPDRecord();
    account->fKundenID = updpages::Text(record.kundenID.View(), 30);
    account->fUnterkontomerkmal = updpages::Text(record.unterkontomerkmal.View(), 31);
    // A first assumption that the depot has the same sub-account. MatchEigenkonto checks it right
    // afterwards.
    account->fDepotUnterkontomerkmal = account->fUnterkontomerkmal;
    account->fGeschaeftsvorfaelle = upd->GetCapabilityFlags();
    account->fZugangHoechstbetrag = upd->GetLimit();
    account->fZugangHoechstbetragWaehrung = upd->GetLimitCurrency();
}

// ---- the rows of the UPD accounts

void THBCIUPDKontoItem::InitFromUPDRecord(const HBCIUPDKontoRecord& record, int16_t index, std::string_view userID,
                                          std::string_view bankCode)
{
    // Besides filling the row this looks up the own account, and it may put a question to the user
    // and save that account under the bank's number.
    InitItem(false, 0);
    fRecord = record;
    fIndex = index;
    fEigenkontoExists = fOnline = fOtherAccess = false;
    const std::string digits = updpages::Text(NormalizeKontonummer(record.kontonummer.View(), false), 43);
    const std::string iban(record.iban.View());
    // The account found is retained and is released at the end of the method.
    TEigenkonto* own = FindEigenkonto(bankCode, digits, "", iban);
    bool corrected = false;
    // The bank's number may carry two extra zeros: for "123456700" the own account "1234567" is
    // looked up as well. More than two digits are required so that something is left to search
    // for. The user must confirm, since both numbers could be real accounts.
    if (own == nullptr && digits.size() > 2 && digits.ends_with("00")) {
        const std::string shortened = digits.substr(0, digits.size() - 2);
        if (TEigenkonto* candidate = FindEigenkonto(bankCode, shortened, "", iban)) {
            // The bank may list the account with a sub-account suffix.
            if (ShowAlert(kShortenedNumberAlert, nullptr, nullptr, std::string(bankCode), digits, shortened, "") ==
                1) {
                own = candidate;
                corrected = true;
            } else {
                // The user declined: the candidate is given back and the row counts as an account
                // not yet known.
                ReleaseEntity(candidate);
            }
        }
    }
    if (own == nullptr)
        return;
    fEigenkontoExists = true;
    if (own->fZugangsart == updpages::kOnlineStage) {
        fOnline = true;
        // Online, but through another bank code or another user. Such a row stays usable, because
        // choosing it moves the account to this access.
        fOtherAccess = own->GetZugangBLZText() != bankCode || own->fBenutzerkennung != userID;
    }
    // The own account takes the number as the bank lists it, so that later comparisons with the
    // UPD succeed without asking again. In the example "1234567" becomes "123456700".
    if (corrected || own->GetKontonummer(1) != digits) {
        own->SetKontonummer(digits);
        own->Save(nullptr, 0);
    }
    ReleaseEntity(own);
}

// The column has no influence: the row is one text, made from a resource with the placeholders ^0
// to ^4.
std::string THBCIUPDKontoItem::GetCellText(int16_t column)
{
    TItem::GetCellText(column);
    std::string text = res::GetString(kUPDKontoRowText);
    updpages::FillParam(text, "^0", std::string(fRecord.kontonummer.View()));
    updpages::FillParam(text, "^1", std::string(fRecord.name1.View()));
    updpages::FillParam(text, "^2", std::string(fRecord.produktbezeichnung.View()));
    updpages::FillParam(text, "^3", updpages::CurrencyText(fRecord));
    updpages::FillParam(text, "^4", std::string(fRecord.kundenID.View()));
    return text;
}

// The view's open command toggles the check mark; everything else goes to TItem.
bool THBCIUPDKontoItem::HandleCommand(TItemListView* view, int16_t command)
{
    if (view != nullptr && command == view->fOpenCommand) {
        ToggleCheck();
        view->ItemChanged(this, false);
        return true;
    }
    return TItem::HandleCommand(view, command);
}

// A row is used up only when its own account is already online through this same access.
bool THBCIUPDKontoItem::CanBeUsed() { return !fOnline || fOtherAccess; }

// ---- the page of the UPD accounts

TItemList* TKontoUPDKontoAssistentPanel::NewItemList()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* list = new (std::nothrow) TItemList();
    FailNil(list);
    list->InitItemList(false);
    if (konto == nullptr)
        return list;
    // Until it is returned the list belongs to this method, so an exception frees it with the rows
    // inserted so far.
    try {
        const UPDKontenQuelle& source = GetUPDKontenQuelle();
        const std::string blz = konto->GetBLZText();
        int16_t count = 0;
        int32_t result = assistkernel::MapError(source.count(konto->fHBCIVersion, blz, konto->fBenutzerkennung, count));
        if (result == updpages::kNoUPDAccounts)
            count = 0;
        else if (result != 0) {
            updpages::ShowKernelError(result);
            count = 0;
        }
        for (int16_t index = 1; index <= count; ++index) {
            HBCIUPDKontoRecord record{};
            result = assistkernel::MapError(source.account(konto->fHBCIVersion, blz, konto->fBenutzerkennung, index,
                                                           record));
            // One unreadable account does not end the list: the error is shown and the next
            // account is read.
            if (result != 0) {
                updpages::ShowKernelError(result);
                continue;
            }
            if (record.kontonummer.IsEmpty() && record.bankleitzahl.IsEmpty())
                continue;
            // Only euro and 'DEM' accounts are offered. A record without currency passes, as
            // CurrencyText makes it EUR.
            const WaehrungCode currency = TextToWaehrungCode(updpages::CurrencyText(record));
            if (currency != kWaehrungEUR && currency != kWaehrungDEM)
                continue;
            auto* item = new (std::nothrow) THBCIUPDKontoItem();
            FailNil(item);
            try {
                // The row keeps the source's index, not its place in the list. The two differ as
                // soon as a record is skipped, and NewUPDKontoDataOf needs the source's.
                item->InitFromUPDRecord(record, index, konto->fBenutzerkennung, blz);
            } catch (...) {
                // The row is not in the list yet, so freeing the list would miss it.
                item->Free();
                throw;
            }
            list->InsertItem(item);
        }
    } catch (...) {
        list->FreeAll();
        throw;
    }
    return list;
}

void TKontoUPDKontoAssistentPanel::UseSelectedRow()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* view = dynamic_cast<TItemListView*>(FindSubView(updpages::kRows));
    auto* item = view != nullptr ? dynamic_cast<THBCIUPDKontoItem*>(view->SingleSelectedItem()) : nullptr;
    if (item == nullptr || konto == nullptr) {
        ShowPanelAlert(kNoUPDRowChosen);
        return;
    }
    BLZ code = 0;
    ParseBLZ(item->fRecord.bankleitzahl.View(), code, false);
    TEigenkonto* own = FindEigenkontoByBLZKonto(code, NormalizeKontonummer(item->fRecord.kontonummer.View(), false));
    // The handler takes over the account found, which is therefore not released here. Null is
    // passed on too, so that no account of an earlier choice remains.
    konto->SetEigenkonto(own);
    // The page is made before the row is touched: if that fails, the list is still complete and
    // the user can choose again.
    TAssistentPanel* page = NewPanelFor(own != nullptr ? updpages::kOldPage : updpages::kNewPage);
    if (page == nullptr)
        FailOSErr(-108);
    // The row goes into the assistant: the page after this one works on it.
    const int32_t row = view->fItemList->IdentityIndexOf(item);
    // The row's number had to be fetched before this, since the list no longer knows the item
    // afterwards. From here to SetUPDKontoItem the item belongs to nobody, so nothing that may
    // stop the method should come between.
    view->fItemList->Delete(item);
    if (row > 0)
        view->DeleteRows(static_cast<int16_t>(row), 1);
    konto->SetUPDKontoItem(item);
    // Until the switch is posted the new page belongs to this method and must be freed on failure.
    try {
        PostPanelSwitch(konto, this, page);
    } catch (...) {
        page->Free();
        throw;
    }
}

void TKontoUPDKontoAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t id = view != nullptr ? view->fIdentifier : 0;
    if (eventNumber == kButtonEvent && id == updpages::kUseRow) {
        UseSelectedRow();
        return;
    }
    if (eventNumber == kButtonEvent && id == updpages::kManual) {
        if (TKontoAssistentHandler* konto = KontoOf(this); konto != nullptr)
            if (TAssistentPanel* page = NewPanelFor(updpages::kManual)) {
                try {
                    PostPanelSwitch(konto, this, page);
                } catch (...) {
                    page->Free();
                    throw;
                }
            }
        return;
    }
    // Reached only by events other than the two buttons; those are fully handled above.
    TItemListKontoAssistentPanel::DoEvent(source, eventNumber);
}

int16_t TKontoUPDKontoAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Answers the codes that UseSelectedRow and DoEvent pass to NewPanelFor. The usual directions
    // stay with the base class.
    if (direction == updpages::kManual)
        return assistpanel::kManuellEigenkonto;
    if (direction == updpages::kNewPage)
        return assistpanel::kNewHBCIEigenkonto;
    if (direction == updpages::kOldPage)
        return assistpanel::kOldEigenkonto;
    return TItemListKontoAssistentPanel::GetTargetPanelID(direction);
}

bool TKontoUPDKontoAssistentPanel::CanLeave(uint32_t direction)
{
    // Going on without the accounts is asked; going back or cancelling not.
    if (direction != kAssistentNext)
        return TItemListKontoAssistentPanel::CanLeave(direction);
    auto* view = dynamic_cast<TItemListView*>(FindSubView(updpages::kRows));
    TItemList* list = view != nullptr ? view->fItemList : nullptr;
    const int32_t count = list != nullptr ? list->GetSize() : 0;
    // Counts the rows the user could still set up. Of five rows, five usable bring the question
    // about all, two usable the one about some, and none usable brings no question, since nothing
    // would be left undone.
    int32_t usable = 0;
    for (int32_t row = 1; row <= count; ++row)
        if (auto* item = dynamic_cast<THBCIUPDKontoItem*>(list->ItemAt(row)); item != nullptr && item->CanBeUsed())
            ++usable;
    if (count > 0 && usable == count && updpages::Ask(this, kAllRowsUnusedAlert) != 1)
        return false;
    if (usable > 0 && usable < count && updpages::Ask(this, kSomeRowsUnusedAlert) != 1)
        return false;
    return TItemListKontoAssistentPanel::CanLeave(direction);
}

// ---- an existing own account

void TOldEigenKontoAssistentPanel::Free()
{
    // The row taken from the list is needed no longer than this page lives, so the handler is told
    // to drop it before the page goes.
    if (TKontoAssistentHandler* konto = KontoOf(this))
        konto->SetUPDKontoItem(nullptr);
    TAssistentPanel::Free();
}

namespace updpages {

// The UPD account of the assistant's item as account data; nil without one.
TUPDKontoData* NewUPDKontoDataOf(TKontoAssistentHandler* konto)
{
    auto* item = konto != nullptr ? dynamic_cast<THBCIUPDKontoItem*>(konto->fUPDKontoItem) : nullptr;
    if (item == nullptr)
        return nullptr;
    auto* upd = new (std::nothrow) TUPDKontoData();
    FailNil(upd);
    try {
        // Returns a new object that the caller must free. The index is the one stored in the row;
        // for an account entered by hand it is 0, which the source's one-based counting never
        // uses.
        upd->InitUPDKontoData(&item->fRecord, item->fIndex, konto->fBenutzerkennung, konto->GetBLZText(), 280,
                              konto->fHBCIVersion);
    } catch (...) {
        upd->Free();
        throw;
    }
    return upd;
}

// Whole currency units without a decimal point: 1234.6 becomes "1235". The text is read back by
// TakeTransactions.
std::string AmountText(double amount)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.0f", amount);
    return text;
}

} // namespace updpages

void TOldEigenKontoAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    // 0 stands for no group. Without this reset a page shown again could still hold 1, and
    // ShowTransactionGroup would return at once and leave every group hidden.
    fTransactionGroup = 0;
    // Both groups are first moved out of the visible area and hidden, whatever the resource says,
    // so that just the chosen one appears.
    for (size_t k = 0; k < updpages::kGroupViews.size(); ++k)
        if (TView* group = FindSubView(updpages::kGroupViews[k])) {
            group->MoveTo(1000, 1000, false);
            group->Show(false, false);
        }
    ShowTransactionGroup(1, false);
    TUPDKontoData* upd = updpages::NewUPDKontoDataOf(KontoOf(this));
    if (upd == nullptr)
        return;
    try {
        const uint64_t flags = upd->GetCapabilityFlags();
        for (size_t bit = 0; bit < updpages::kVorfaelle.size(); ++bit) {
            const updpages::Vorfall& vorfall = updpages::kVorfaelle[bit];
            // Bit and table row have the same number. A transaction the bank does not allow is
            // unchecked and disabled, so the user can withdraw a permission here but not add one.
            const bool allowed = ((flags >> bit) & 1U) != 0;
            if (auto* box = dynamic_cast<TCheckBox*>(FindSubView(vorfall.box))) {
                box->SetState(allowed, false);
                box->SetViewEnabled(allowed, false);
                box->Activate(allowed);
            }
            std::string text;
            bool usable = false;
            // Asked even when the page has no such check box, since box and limit text are
            // independent views.
            upd->GetJobStatusText(vorfall.code, vorfall.scheme != 0, text, usable, allowed, vorfall.scheme);
            // The text's identifier comes from the box: HAOM leads to sAOM.
            updpages::SetFieldText(this, updpages::LimitTextOf(vorfall.box), text);
        }
        // The limit is kept in hundredths: 500000 is shown as 5000. TakeTransactions multiplies it
        // again.
        updpages::SetFieldText(this, updpages::kLimit, updpages::AmountText(ShownLimit(upd->GetLimit() / 100)));
    } catch (...) {
        upd->Free();
        throw;
    }
    upd->Free();
}

void TOldEigenKontoAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* popup = dynamic_cast<TPopup*>(source);
    if (popup != nullptr && popup->fIdentifier == updpages::kGroupPopup && eventNumber == updpages::kPopupChanged)
        ShowTransactionGroup(popup->GetCurrentItem(), true);
    TAssistentPanel::DoEvent(source, eventNumber);
}

void TOldEigenKontoAssistentPanel::ShowTransactionGroup(int16_t group, bool redraw)
{
    // Also spares the views a redraw when the popup reports the group already shown.
    if (group == fTransactionGroup)
        return;
    // Groups count from 1, the array from 0. Any number outside the array gives null, so 0 hides
    // nothing and an unknown group leaves the area empty.
    auto viewOf = [this](int16_t g) -> TView* {
        return g >= 1 && g <= static_cast<int16_t>(updpages::kGroupViews.size()) ? FindSubView(updpages::kGroupViews[g - 1]) : nullptr;
    };
    if (TView* previous = viewOf(fTransactionGroup)) {
        previous->MoveTo(1000, 1000, redraw);
        previous->Show(false, redraw);
    }
    if (TView* next = viewOf(group)) {
        next->MoveTo(0, 0, redraw);
        next->Show(true, redraw);
    }
    fTransactionGroup = group;
}

void TOldEigenKontoAssistentPanel::SetOrderDefaults(TEigenkonto* account)
{
    // The account itself is asked about each pair, so its permissions must be up to date before
    // this call.
    const OrderDefaults defaults = DecideOrderDefaults(
        [account](int16_t kind, int16_t orderType) { return account->IsZahlungsartErlaubt(kind, 4, orderType); });
    if (defaults.form != 0) {
        account->fVorgabeArt = defaults.form;
        account->fVorgabeAuftragsart = defaults.orderType;
    }
}

void TOldEigenKontoAssistentPanel::TakeTransactions(TEigenkonto* account)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* item = konto != nullptr ? dynamic_cast<THBCIUPDKontoItem*>(konto->fUPDKontoItem) : nullptr;
    if (item == nullptr || account == nullptr)
        return;
    account->fUnterkontomerkmal = updpages::Text(item->fRecord.unterkontomerkmal.View(), 31);
    // The flags are built from nothing. A box that is off or missing clears its bit, so the result
    // reflects the page and not the account's earlier flags.
    uint64_t bits = 0;
    for (size_t bit = 0; bit < updpages::kVorfaelle.size(); ++bit)
        if (updpages::BoxOn(this, updpages::kVorfaelle[bit].box, false))
            bits |= uint64_t{1} << bit;
    account->fGeschaeftsvorfaelle = bits;
    // Comes after the flags are stored, because the decision puts its questions to the account.
    SetOrderDefaults(account);
    const std::string limit = updpages::FieldText(this, updpages::kLimit);
    // Text that is no number counts as 0. The upper bound is applied in whole units, before the
    // conversion: "2500" is stored as 250000.
    account->fZugangHoechstbetrag = ShownLimit(std::strtod(limit.c_str(), nullptr)) * 100;
}

int32_t TOldEigenKontoAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* item = konto != nullptr ? dynamic_cast<THBCIUPDKontoItem*>(konto->fUPDKontoItem) : nullptr;
    TEigenkonto* account = konto != nullptr ? konto->fEigenkonto : nullptr;
    // The account and the finished stage are written on Next only.
    if (!forward || item == nullptr || account == nullptr)
        return 0;
    // Runs first and reads the page's fields; the lines below add what comes from the UPD record
    // and from the access.
    TakeTransactions(account);
    const HBCIUPDKontoRecord& record = item->fRecord;
    account->fKundenID = updpages::Text(record.kundenID.View(), 30);
    account->fUnterkontomerkmal = updpages::Text(record.unterkontomerkmal.View(), 31);
    account->fZugangAdresse = konto->fServerAddress;
    account->fBenutzerkennung = konto->fBenutzerkennung;
    account->fVerfahren = konto->fVerfahren;
    account->fHBCIVersion = konto->fHBCIVersion;
    account->fZugangBLZ = konto->fBLZ;
    account->fZugangsart = updpages::kOnlineStage;
    // An unknown currency code gives 0 and leaves the account's currency as it is.
    if (const WaehrungCode currency = TextToWaehrungCode(updpages::CurrencyText(record)); currency != 0)
        account->fWaehrung = currency;
    // The UPD data are built just to ask which retrieval orders the bank allows, and are freed
    // again at once.
    if (TUPDKontoData* upd = updpages::NewUPDKontoDataOf(konto)) {
        account->fAbrufart = UPDAbrufmethode([upd](std::string_view code) { return upd->IsJobAllowed(code, nullptr); });
        upd->Free();
    }
    std::string iban;
    std::string bic;
    // A result other than 0 is no error for the page: the account keeps the IBAN and BIC it has.
    if (assistkernel::GetSepaKontoverbindung(konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung,
                                             account->GetBLZText(), account->GetKontonummer(1),
                                             account->fUnterkontomerkmal, iban, bic) == 0) {
        // An IBAN whose check digits fail would only make the account's
        // SEPA orders fail later: it is left out, as the synchronisation
        // of a retrieval leaves it out.
        if (!iban.empty() && IsTakeableIBAN(iban))
            account->fIBAN = updpages::Text(iban, 43);
        if (!bic.empty())
            account->fBIC = updpages::Text(bic, 11);
    }
    // Saved when all fields are set, and before the access gets its finished stage, so that this
    // stage is not written for an account still missing its data.
    account->Save(nullptr, 0);
    konto->SaveZugangStage(updpages::kOnlineStage);
    return 0;
}

// ---- a new own account

bool TNewEigenKontoAssistentPanel::CanLeave(uint32_t direction)
{
    // The check runs for Back as well; only Cancel skips it. An empty name is not checked.
    if (direction != kAssistentCancel) {
        // Cut to 31 exactly as MakeEigenkonto does. Otherwise two long names that differ only
        // after that length would pass here and then collide.
        const std::string name = updpages::Text(updpages::FieldText(this, updpages::kName), 31);
        if (!name.empty())
            if (TEigenkonto* named = FindEigenkontoByName(name)) {
                ReleaseEntity(named);
                ShowPanelAlert(kEigenkontoNameTaken);
                return false;
            }
    }
    return TAssistentPanel::CanLeave(direction);
}

// Creates the account and hands it to the handler, which keeps it for the following pages. The
// returned pointer is meant for filling in more fields and must not be released by the caller.
TEigenkonto* TNewEigenKontoAssistentPanel::MakeEigenkonto()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* account = new (std::nothrow) TEigenkonto();
    FailNil(account);
    account->IEigenkonto(0, nullptr);
    // Fills in the starting values and so comes before the name and the subclass's fields.
    account->PrepareNew();
    account->SetBezeichnung(updpages::Text(updpages::FieldText(this, updpages::kName), 31));
    if (konto != nullptr)
        konto->SetEigenkonto(account);
    return account;
}

int32_t TNewEigenKontoAssistentPanel::DoPanelAction(bool forward)
{
    if (forward)
        MakeEigenkonto();
    return 0;
}

void TNewHBCIEigenKontoAssistentPanel::DidShow()
{
    TNewEigenKontoAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* item = konto != nullptr ? dynamic_cast<THBCIUPDKontoItem*>(konto->fUPDKontoItem) : nullptr;
    if (item == nullptr)
        return;
    // Proposes the account number and the bank's product name, for example "1234567 Girokonto",
    // cut to the length a name may have. The user can change it before going on.
    const std::string name =
        std::string(item->fRecord.kontonummer.View()) + " " + std::string(item->fRecord.produktbezeichnung.View());
    updpages::SetFieldText(this, updpages::kName, updpages::Text(name, 31));
}

int32_t TNewHBCIEigenKontoAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* item = konto != nullptr ? dynamic_cast<THBCIUPDKontoItem*>(konto->fUPDKontoItem) : nullptr;
    if (!forward || item == nullptr)
        return 0;
    // Replaces the base class's action rather than calling it, as that would create a second
    // account.
    TEigenkonto* account = MakeEigenkonto();
    const HBCIUPDKontoRecord& record = item->fRecord;
    BLZ code = 0;
    // A bank code that cannot be read is stored as 0, whatever the parser left in the variable.
    if (!ParseBLZ(record.bankleitzahl.View(), code, true))
        code = 0;
    account->SetBLZ(code);
    account->SetKontonummer(updpages::Text(record.kontonummer.View(), 43));
    // The two name fields are joined without a space, as one continuous text, and cut afterwards.
    account->SetInhaber(updpages::Text(std::string(record.name1.View()) + std::string(record.name2.View()), 54));
    if (const WaehrungCode currency = TextToWaehrungCode(updpages::CurrencyText(record)); currency != 0)
        account->fWaehrung = currency;
    account->fUnterkontomerkmal = updpages::Text(record.unterkontomerkmal.View(), 31);
    konto->SaveZugangStage(updpages::kOnlineStage);
    return 0;
}

// ---- an account entered by hand

void TManuellHBCIEigenKontoAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    updpages::SetFieldText(this, updpages::kKundeText, konto->fKundenID);
    updpages::SetFieldText(this, updpages::kBLZText, BLZToStr(konto->fBLZ));
    // Sub-accounts are offered from version 220 on; at 219 and below the note, the label and the
    // field are hidden. UnterkontoOf applies the same bound, so a hidden field never reaches the
    // record.
    const bool withUnterkonto = konto->fHBCIVersion > 219;
    for (uint32_t id : {updpages::kVersionNote, updpages::kUnterkontoLabel, updpages::kUnterkontoField})
        updpages::ShowPart(FindSubView(id), withUnterkonto);
}

namespace updpages {

// A bank code that is empty, unreadable or 0 is replaced by that of the access. 0 is thus returned
// only when the access has none either.
BLZ BankCodeOf(TView* panel, TKontoAssistentHandler* konto)
{
    BLZ code = 0;
    if (!ParseBLZ(FieldText(panel, kBLZText), code, true) || code == 0)
        code = konto != nullptr ? konto->fBLZ : 0;
    return code;
}

std::string UnterkontoOf(TView* panel, TKontoAssistentHandler* konto)
{
    return konto != nullptr && konto->fHBCIVersion > 219 ? Text(FieldText(panel, kUnterkontoField), 30)
                                                          : std::string();
}

} // namespace updpages

// The checks go from the fixed to the debatable: missing fields refuse at once, an account already
// online and a wrong check digit only ask, and a foreign currency refuses again. Back runs through
// them too; only Cancel is free.
bool TManuellHBCIEigenKontoAssistentPanel::CanLeave(uint32_t direction)
{
    if (direction == kAssistentCancel)
        return TAssistentPanel::CanLeave(direction);
    TKontoAssistentHandler* konto = KontoOf(this);
    const std::string number = updpages::Text(updpages::FieldText(this, updpages::kKontoField), 43);
    const std::string kunde = updpages::FieldText(this, updpages::kKundeText);
    const BLZ code = updpages::BankCodeOf(this, konto);
    if (number.empty() || kunde.empty() || code == 0) {
        ShowPanelAlert(kManualFieldsMissing);
        return false;
    }
    if (TEigenkonto* own = FindEigenkontoByBLZKonto(code, number)) {
        // The state is copied before the release, as the account may be gone afterwards.
        const bool online = own->fZugangsart == updpages::kOnlineStage;
        ReleaseEntity(own);
        if (online && updpages::Ask(this, kEigenkontoOnlineAlert) != 1)
            return false;
    }
    // If the bank is not in the directory there is no rule for check digits, and the number is
    // accepted unasked.
    if (TBank* bank = GetBankByID(code)) {
        const bool valid = bank->CheckKontonummer(NormalizeKontonummer(number, true));
        ReleaseEntity(bank);
        if (!valid && updpages::Ask(this, kCheckDigitAlert, number) != 1)
            return false;
    }
    if (IsForeignCurrencyUPDAccount(BLZToStr(code), number, kunde, updpages::UnterkontoOf(this, konto))) {
        ShowPanelAlert(kForeignCurrencyUPDKonto);
        return false;
    }
    return TAssistentPanel::CanLeave(direction);
}

bool TManuellHBCIEigenKontoAssistentPanel::IsForeignCurrencyUPDAccount(std::string_view bankCode,
                                                                       std::string_view kontonummer,
                                                                       std::string_view kundenID,
                                                                       std::string_view unterkonto)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return false;
    const UPDKontenQuelle& source = GetUPDKontenQuelle();
    int16_t count = 0;
    // If the accounts cannot be read there is no objection, because this check must not block an
    // entry by hand. A single unreadable record is passed over in the same way.
    if (source.count(konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, count) != 0)
        return false;
    const std::string number = NormalizeKontonummer(kontonummer, false);
    for (int16_t index = 1; index <= count; ++index) {
        HBCIUPDKontoRecord record{};
        if (source.account(konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, index, record) != 0)
            continue;
        // Bank code, number, customer ID and sub-account must all agree. The account number is
        // normalised on both sides, so a different spelling does not hide a match.
        if (record.bankleitzahl.View() != bankCode ||
            NormalizeKontonummer(record.kontonummer.View(), false) != number || record.kundenID.View() != kundenID ||
            record.unterkontomerkmal.View() != unterkonto)
            continue;
        // Stricter than the account list: here 'DEM' counts as foreign too. A record without
        // currency counts as euro.
        if (!record.waehrung.IsEmpty() && TextToWaehrungCode(record.waehrung.View()) != kWaehrungEUR)
            return true;
    }
    return false;
}

void TManuellHBCIEigenKontoAssistentPanel::WillLeave()
{
    TAssistentPanel::WillLeave();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    // Builds a record like one read from the bank, so that the pages for old and new accounts work
    // the same for a manual entry. Fields not set here stay empty.
    HBCIUPDKontoRecord record{};
    record.updVerwendung = 1;
    record.kontonummer = decltype(record.kontonummer)(std::string_view(updpages::FieldText(this, updpages::kKontoField)));
    record.laenderkennzeichen = 280;
    record.bankleitzahl = decltype(record.bankleitzahl)(std::string_view(BLZToStr(updpages::BankCodeOf(this, konto))));
    record.unterkontomerkmal = decltype(record.unterkontomerkmal)(std::string_view(updpages::UnterkontoOf(this, konto)));
    record.kundenID = decltype(record.kundenID)(std::string_view(updpages::FieldText(this, updpages::kKundeText)));
    record.waehrung = decltype(record.waehrung)(std::string_view("EUR"));
    auto* item = new (std::nothrow) THBCIUPDKontoItem();
    FailNil(item);
    // Deliberately not InitFromUPDRecord: that would search the own accounts, might ask about a
    // shortened number and would save changes.
    item->InitItem(false, 0);
    item->fRecord = record;
    item->fIndex = 0;
    konto->SetUPDKontoItem(item);
}

int16_t TManuellHBCIEigenKontoAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* item = konto != nullptr ? dynamic_cast<THBCIUPDKontoItem*>(konto->fUPDKontoItem) : nullptr;
    // Needs the item that WillLeave put into the handler; without it the base class decides.
    if (direction != kAssistentNext || item == nullptr)
        return TAssistentPanel::GetTargetPanelID(direction);
    TEigenkonto* own = FindEigenkontoByBLZKonto(konto->fBLZ, std::string(item->fRecord.kontonummer.View()));
    // Null is stored as well: the page for a new account then makes its own, while the page for an
    // existing one relies on finding it here.
    konto->SetEigenkonto(own);
    return own != nullptr ? assistpanel::kOldEigenkonto : assistpanel::kNewHBCIEigenkonto;
}

// ---- synchronisation

void TSynchUPDBPDAssistentPanel::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position)
{
    // The list is set up before the base class reads the resource, so it exists for the page's
    // whole life.
    auto* list = new (std::nothrow) TList();
    FailNil(list);
    list->InitList();
    fUPDKonten = list;
    TBaseIPAssistentPanel::InitFromResource(document, superview, record, length, position);
}

void TSynchUPDBPDAssistentPanel::Free()
{
    if (fUPDKonten != nullptr) {
        // Frees the UPD accounts that found no own account; matched ones were freed when they were
        // taken out.
        fUPDKonten->FreeAll();
        fUPDKonten = nullptr;
    }
    TBaseIPAssistentPanel::Free();
}

int32_t TSynchUPDBPDAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The dialogs with the bank run on Next only.
    if (!forward || konto == nullptr)
        return 0;
    const SynchKernel& kernel = GetSynchKernel();
    const bool keepBPD = updpages::BoxOn(this, updpages::kKeepBPD, false);
    const bool keepUPD = updpages::BoxOn(this, updpages::kKeepUPD, false);
    const assistkernel::PINTANZugang zugang = updpages::ZugangOf(konto);
    bool needsSystemID = false;
    // Failures of this question leave by exception. Failures of the dialogs below are returned
    // instead, as the page's result.
    FailOSErr(assistkernel::MapError(kernel.needsKundenSystemID(konto->fVerfahren, needsSystemID)));
    // Three answers are possible: negative is an error and is thrown, 1 means the alias exists,
    // any other value that it does not. It is a lambda because the state is asked again after a
    // failed update.
    auto hasAlias = [&]() {
        const int32_t answer = kernel.hasAlias(zugang.bankCode, zugang.userID, zugang.procedure);
        if (answer < 0)
            FailOSErr(assistkernel::MapError(answer));
        return answer == 1;
    };
    // Procedures that need no system ID are never asked for an alias.
    const bool alias = needsSystemID && hasAlias();
    int32_t result = 0;
    if (needsSystemID && !alias) {
        // Without an alias a system ID must be fetched first, so a full synchronisation takes the
        // place of the plain update. Its second argument is the reverse of the box for keeping the
        // UPD.
        result = assistkernel::MapError(kernel.synchronize(zugang, !keepUPD));
    } else {
        result = assistkernel::MapError(kernel.updateBPDAndUPD(zugang, keepBPD, keepUPD));
        // A failed update may have left the access without its alias. In that case the
        // synchronisation is tried once and its result replaces the first; if the alias is still
        // there, the first error stands.
        if (result != 0 && needsSystemID && !hasAlias())
            result = assistkernel::MapError(kernel.synchronize(zugang, !keepUPD));
    }
    if (result == 0 && updpages::BoxOn(this, updpages::kMatchAfterwards, true))
        MatchAccounts();
    return result;
}

int16_t TSynchUPDBPDAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Accounts left after matching are new to the user and lead to the page where they can be set
    // up. An empty list goes the normal way.
    if (direction == kAssistentNext && fUPDKonten != nullptr && fUPDKonten->GetSize() > 0)
        return assistpanel::kUPDKonten;
    return TBaseIPAssistentPanel::GetTargetPanelID(direction);
}

int16_t TSynchUPDBPDAssistentPanel::LoadUPDAccounts()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr || fUPDKonten == nullptr)
        return 0;
    const UPDKontenQuelle& source = GetUPDKontenQuelle();
    const std::string blz = konto->GetBLZText();
    int16_t count = 0;
    if (const int32_t result =
            assistkernel::MapError(source.count(konto->fHBCIVersion, blz, konto->fBenutzerkennung, count));
        result != 0)
        return static_cast<int16_t>(result);
    for (int16_t index = 1; index <= count; ++index) {
        HBCIUPDKontoRecord record{};
        if (source.account(konto->fHBCIVersion, blz, konto->fBenutzerkennung, index, record) != 0) {
            // Remembered instead of stopping: MatchEigenkonto must know that the list has gaps
            // before it takes away an own account's access.
            fUPDReadFailed = true;
            continue;
        }
        if (record.waehrung.IsEmpty())
            record.waehrung = decltype(record.waehrung)(std::string_view("EUR"));
        const WaehrungCode currency = TextToWaehrungCode(record.waehrung.View());
        // Noted before the currency filter drops the record, so that the matching own account is
        // not taken for one the bank no longer lists. The number is stripped as in the match key.
        if (currency == kWaehrungDEM)
            fDEMKonten.push_back(StripKontonummer(record.kontonummer.View()));
        if (currency != kWaehrungEUR)
            continue;
        auto* upd = new (std::nothrow) TUPDKontoData();
        FailNil(upd);
        try {
            upd->InitUPDKontoData(&record, index, konto->fBenutzerkennung, blz, 280, konto->fHBCIVersion);
        } catch (...) {
            upd->Free();
            throw;
        }
        // From here on the list owns the object; until then the catch block above has to free it.
        fUPDKonten->InsertLast(upd);
    }
    return 0;
}

int16_t TSynchUPDBPDAssistentPanel::MatchAccounts()
{
    // Reset before loading, so that an unreadable account of an earlier run does not count again.
    fUPDReadFailed = false;
    LoadUPDAccounts();
    int16_t result = 0;
    // With an empty list no own account is touched. Otherwise a failed or empty answer from the
    // bank would reset the access of every own account.
    if (fUPDKonten != nullptr && fUPDKonten->GetSize() > 0) {
        // Comes before matching, so that the access already carries a customer ID the bank knows.
        UpdateKundenID();
        std::vector<TEigenkonto*> accounts = updpages::AllEigenkonten();
        try {
            // Each match takes its entry out of the list, so an entry is linked to one own account
            // at most, and the order of the own accounts can matter.
            for (TEigenkonto* account : accounts)
                MatchEigenkonto(account);
        } catch (...) {
            updpages::ReleaseAll(accounts);
            throw;
        }
        updpages::ReleaseAll(accounts);
        result = RemoveKnownAccounts();
    }
    // The user learns that the links are incomplete: the own accounts left
    // unlinked kept their access and want a later synchronisation.
    if (fUPDReadFailed)
        ShowPanelAlert(kUPDKontoUnreadable);
    return result;
}

void TSynchUPDBPDAssistentPanel::UpdateKundenID()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr || fUPDKonten == nullptr)
        return;
    std::vector<std::string> ids;
    for (int32_t i = 0; i < fUPDKonten->GetSize(); ++i)
        ids.push_back(updpages::UPDAt(fUPDKonten, i)->GetKundenID());
    const std::string candidate = UPDKundenIDCandidate(ids, konto->fKundenID);
    // Saved only on a real change. The access keeps its ID when the bank still lists it or sends
    // none at all.
    if (!candidate.empty() && candidate != konto->fKundenID) {
        konto->fKundenID = candidate;
        konto->SaveZugangStage(updpages::kOnlineStage);
    }
}

void TSynchUPDBPDAssistentPanel::MatchEigenkonto(TEigenkonto* account)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr || fUPDKonten == nullptr || account == nullptr)
        return;
    std::string oldUser;
    std::string ignored;
    int32_t oldVersion = 0;
    const bool hasOldUser = konto->GetValue("OldBenutzerkennung", oldUser);
    // Any one of the stored old values shows that the access is being changed.
    const bool changing = hasOldUser || konto->GetValue("OldKundenID", ignored) ||
                          konto->GetNumValue("OldHBCIVersion", oldVersion);
    if (account->GetZugangBLZ() != konto->fBLZ)
        return;
    // The own account must belong to the current user or, during a change of the user ID, to the
    // old one. Accounts of other accesses at the same bank are left alone, and in particular are
    // not reset.
    if (account->fBenutzerkennung != konto->fBenutzerkennung &&
        !(changing && hasOldUser && account->fBenutzerkennung == oldUser))
        return;
    const UPDMatchKey key{StripKontonummer(account->GetKontonummer(1)), account->GetBLZText(), account->fKundenID,
                          account->fUnterkontomerkmal};
    std::vector<UPDMatchEntry> entries;
    // Built anew for every own account, since earlier matches removed entries. The indexes in
    // `entries` and in the list agree only until the next removal.
    for (int32_t i = 0; i < fUPDKonten->GetSize(); ++i)
        entries.push_back(updpages::EntryOf(updpages::UPDAt(fUPDKonten, i)));
    bool unique = false;
    const int32_t found = MatchUPDPasses(key, entries, unique);
    // An ambiguous hit counts as none: a wrong link would be worse than a missing one.
    bool holds = found >= 0 && unique;
    TUPDKontoData* upd = found >= 0 ? updpages::UPDAt(fUPDKonten, found) : nullptr;
    if (holds) {
        // The reverse check: the looser passes may hit an entry that fits another own account
        // exactly. That account then has the better claim, and this one does not take the entry.
        TEigenkonto* owner = FindEigenkontoForUPDKonto(upd);
        holds = owner == nullptr || owner == account;
        if (owner != nullptr)
            ReleaseEntity(owner);
    }
    if (!holds) {
        // A list that misses accounts proves nothing: an account whose UPD
        // entry could not be read, or is kept in 'DEM', keeps its access.
        const bool inDEM = std::find(fDEMKonten.begin(), fDEMKonten.end(), key.kontonummer) != fDEMKonten.end();
        // Access is withdrawn only when the list was read completely and the number is not among
        // the 'DEM' accounts.
        if (!fUPDReadFailed && !inDEM)
            ResetEigenkontoZugang(account);
        return;
    }
    TakeZugangData(account);
    SetEigenkontoFromUPDKontoData(account, upd);
    const std::string bullet(1, static_cast<char>(updpages::kUnconfirmed));
    if (account->fDepotUnterkontomerkmal != bullet) {
        const UPDMatchEntry& of = entries[static_cast<size_t>(found)];
        // The depot mark was just set to the matched entry's sub-account, so it stands if that
        // entry allows a depot. If not, another entry of the same account with a depot is looked
        // for; without one the mark becomes the bullet.
        if (!of.depot || of.unterkonto != account->fDepotUnterkontomerkmal) {
            const int32_t twin = FindDepotTwin(entries, found, account->fDepotUnterkontomerkmal);
            if (twin < 0)
                account->fDepotUnterkontomerkmal = bullet;
            else if (twin != found)
                updpages::RemoveAndFree(fUPDKonten, updpages::UPDAt(fUPDKonten, twin));
        }
    }
    account->Save(nullptr, 0);
    // Last of all, because `upd` is read up to here.
    updpages::RemoveAndFree(fUPDKonten, upd);
}

void TSynchUPDBPDAssistentPanel::TakeZugangData(TEigenkonto* account)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr || account == nullptr)
        return;
    account->fBenutzerkennung = konto->fBenutzerkennung;
    account->fZugangAdresse = konto->fServerAddress;
    account->fHBCIVersion = konto->fHBCIVersion;
    // Saves at once; MatchEigenkonto saves a second time when the UPD fields are filled.
    account->Save(nullptr, 0);
}

int16_t TSynchUPDBPDAssistentPanel::RemoveKnownAccounts()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr || fUPDKonten == nullptr)
        return 0;
    // Runs backwards, because a removal moves just the entries behind it, and those have been
    // visited.
    for (int32_t i = fUPDKonten->GetSize() - 1; i >= 0; --i) {
        TUPDKontoData* upd = updpages::UPDAt(fUPDKonten, i);
        TEigenkonto* owner = FindEigenkontoForUPDKonto(upd);
        if (owner == nullptr)
            continue;
        // Entries whose own account runs under another user ID stay in the list, so the user can
        // still move them to this access.
        const bool known = owner->fBenutzerkennung == konto->fBenutzerkennung;
        ReleaseEntity(owner);
        if (known)
            updpages::RemoveAndFree(fUPDKonten, upd);
    }
    return 0;
}

int32_t TSynchExistingUPDBPDAssistentPanel::DoPanelAction(bool forward)
{
    // No dialog with the bank: matching works on the UPD accounts already held for the access.
    if (forward)
        MatchAccounts();
    return 0;
}

int32_t TSynchExistingUPDBPDUpdateMedienSepaAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    const SynchKernel& kernel = GetSynchKernel();
    const assistkernel::PINTANZugang zugang = updpages::ZugangOf(konto);
    // Neither request may fail the page: the accounts are matched anyway.
    if (kernel.isTwoStepTAN(konto->fVerfahren))
        kernel.fetchTANMedia(zugang);
    kernel.requestSepaKontoverbindungen(zugang);
    // Comes after both requests and does not depend on their results, which are not looked at.
    MatchAccounts();
    return 0;
}

int32_t TSynchSignaturIDAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    return assistkernel::MapError(GetSynchKernel().synchronizeSignatureID(updpages::ZugangOf(konto)));
}

int32_t TSynchKundensystemIDAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    if (konto->fOutputHandler != nullptr)
        konto->fOutputHandler->FreeUPDChangeRecord();
    return assistkernel::MapError(GetSynchKernel().synchronize(updpages::ZugangOf(konto), false));
}

int16_t TSynchKundensystemIDAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    int16_t next = -1;
    if (direction == kAssistentNext && konto != nullptr) {
        TUPDChangeRecord* change =
            konto->fOutputHandler != nullptr ? konto->fOutputHandler->PendingUPDChange() : nullptr;
        std::string oldUser;
        // A reported change of value 2 or more, or a stored old user ID, leads to the page of
        // changed accounts. Smaller changes go the normal way.
        if ((change != nullptr && change->fChangeValue >= 2) || konto->GetValue("OldBenutzerkennung", oldUser))
            next = assistpanel::kUPDChangedAccounts;
    }
    if (next == -1)
        next = TBaseIPAssistentPanel::GetTargetPanelID(direction);
    // The record is used up by this decision and freed for every direction, so `change` must not
    // be read after this. A second call would no longer see the change and could decide
    // differently.
    if (konto != nullptr && konto->fOutputHandler != nullptr)
        konto->fOutputHandler->FreeUPDChangeRecord();
    return next;
}

void InitUZentavoAssistentUPD()
{
    // Only the page classes are registered. The row class THBCIUPDKontoItem is missing on purpose
    // in the sense that the code above always creates it directly with new.
    RegisterClassName(TKontoUPDKontoAssistentPanel::ClassRef());
    RegisterClassName(TNewEigenKontoAssistentPanel::ClassRef());
    RegisterClassName(TNewHBCIEigenKontoAssistentPanel::ClassRef());
    RegisterClassName(TOldEigenKontoAssistentPanel::ClassRef());
    RegisterClassName(TManuellHBCIEigenKontoAssistentPanel::ClassRef());
    RegisterClassName(TSynchUPDBPDAssistentPanel::ClassRef());
    RegisterClassName(TSynchExistingUPDBPDAssistentPanel::ClassRef());
    RegisterClassName(TSynchExistingUPDBPDUpdateMedienSepaAssistentPanel::ClassRef());
    RegisterClassName(TSynchSignaturIDAssistentPanel::ClassRef());
    RegisterClassName(TSynchKundensystemIDAssistentPanel::ClassRef());
}
