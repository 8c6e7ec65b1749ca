// The commands that work through the entries selected in an entry list one
// by one: the frame collects the selection, refuses while an entry is open
// in an editor, asks for confirmation, filters the entries, shows progress
// for long runs and reports the entries it had to leave out. Marking as
// booked and as not executed are built on it here; un-booking, the
// category assignment and the re-planning derive from it elsewhere.
//
// What the commands ask the user goes through one table of procedures
// (EintragsBefehlsFragen); the program's are the real alerts, dialogs and
// progress windows, tests put scripted answers in their place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UKontoeintragKarteiView.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TEigenkonto;
class TDialogView;
class TEntityList;
class TKategorie;
class TKontoeintrag;
class TWindow;

inline constexpr int16_t kEintragOffenAlert = 2304;
inline constexpr int16_t kEintraegeAusgelassenAlert = 2305;
inline constexpr int16_t kNichtAusgefuehrtAlert = 2310;
inline constexpr int16_t kNichtGebuchtAlert = 2318;
// More entries than this show a progress window.
inline constexpr int32_t kMarkAsFortschrittAb = 30;

// The values the booking dialog shows and gives back.
struct BuchungsAngaben {
    DMYLong bookingDate = 0;
    DMYLong valueDate = 0;
    double amount = 0;
    WaehrungCode currency = kWaehrungEUR;
    bool single = false;
    bool lockAmount = false;
};

// The values of the balance reconciliation's dialog.
struct SaldoAngaben {
    double balance = 0;      // 'ASAL'
    double newBalance = 0;   // 'DMbt'
    WaehrungCode currency = kWaehrungEUR;
    int32_t statementNumber = 0;
    DMYLong creationDate = 0;
    DMYLong balanceDate = 0;
    std::string purpose;
};

// The values of the category dialog.
struct KategorieAngaben {
    int32_t categoryID = 0;  // 0: the empty choice
    bool fixedAmount = false;
    double amount = 0;
    WaehrungCode currency = kWaehrungEUR;
};

// What the entry commands ask of the user and the screen.
struct EintragsBefehlsFragen {
    // An alert with its four parameter texts; answers the item.
    int16_t (*alert)(int16_t alertID, TWindow* window, const std::array<std::string, 4>& texts) = nullptr;
    // The booking dialog; false when cancelled.
    bool (*booking)(BuchungsAngaben& values, TWindow* window) = nullptr;
    // The balance reconciliation's dialog; false when cancelled.
    bool (*balance)(SaldoAngaben& values, TWindow* window) = nullptr;
    // The deletion's question about the bank-side orders: `atBank` starts
    // as given and comes back as chosen, `useStoredIDs` comes back; false
    // when cancelled.
    bool (*deleteAtBank)(bool& atBank, bool& useStoredIDs, TWindow* window) = nullptr;
    // The choice of an own account (id; false when cancelled).
    bool (*chooseAccount)(int32_t& accountID) = nullptr;
    // The category dialog; false when cancelled.
    bool (*category)(KategorieAngaben& values, TWindow* window) = nullptr;
    // A progress window with the title and the maximum; advanced by one
    // before each step; closed at the end.
    void* (*openProgress)(const std::string& title, int32_t maximum) = nullptr;
    void (*advanceProgress)(void* progress) = nullptr;
    void (*closeProgress)(void* progress) = nullptr;
    // Told of each of the program's own dialogs just before it is posed
    // (its window and dialog view); nil: nobody.
    void (*dialogShown)(TWindow* window, TDialogView* dialog) = nullptr;
};
// The table in use; nil entries take the program's own.
EintragsBefehlsFragen& GetEintragsBefehlsFragen();
// Puts the table in place and answers the one it replaced.
EintragsBefehlsFragen SetEintragsBefehlsFragen(const EintragsBefehlsFragen& fragen);

// Through the table, or the program's own where it has none.
int16_t EintragsBefehlAlert(int16_t alertID, TWindow* window, const std::array<std::string, 4>& texts = {});

// The entries of the view's selection, one use each for the caller.
std::vector<TKontoeintrag*> AusgewaehlteEintraege(TView* view);
// The window of the view, nil without one.
TWindow* FensterVon(TView* view);
// The menu text of the command.
std::string BefehlsText(int16_t command);
// Items, codes and small helpers the entry commands share.
namespace eintragsbefehl {
inline constexpr uint32_t kDialogItem = 0x444C4F47; // 'DLOG'
inline constexpr uint32_t kOKItem = 0x4F4B2020;     // 'OK  '
// The framework's parent mode that places a dialog over its parent.
inline constexpr int16_t kUeberElternfenster = 2;
inline constexpr int32_t kKeinSpeicher = -108;
inline constexpr int32_t kAbbruch = -128;
// The silent cancel of a dialog (no alert) and the framework's silent
// failure (message list 130, item 0).
inline constexpr int32_t kStillerAbbruch = 0x820000;
inline constexpr int32_t kStilleMeldung = 130 * 65536;
// The form of orders sent online.
inline constexpr int16_t kOnline = 4;
// Kinds 17, 20 and 22: balances and statements.
bool IstSaldoArt(int16_t kind);
// Kinds 2 to 5 and 9 to 11, the entries of type 'KONT'.
bool IstKontArt(int16_t kind);
// The entry's open editor view, nil when none.
TView* EditorVon(TKontoeintrag* entry);
// Moves the entry to the own account: its id and the account's texts.
void SetzeEigenkonto(TKontoeintrag* entry, TEigenkonto* account);
} // namespace eintragsbefehl

// The object of the class among a view's request at the position (nil when
// there is none or it is of another class).
template <class T>
T* BefehlsObjekt(const EintragsBefehl& request, size_t at) {
    return at < request.objects.size() ? dynamic_cast<T*>(request.objects[at]) : nullptr;
}
// A new command set up by `init`; freed when that fails, and the failure
// goes on.
template <class Command, class Init>
TCommand* NeuerEintragsBefehl(Init init) {
    auto* command = new Command();
    try {
        init(command);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

// Whether the entry is linked to an owner of the kind (its collective or
// statement), read by its owner id in its own file.
bool OwnerHatArt(TKontoeintrag* entry, int16_t kind);

class TMarkAsCommand : public TCommand {
    MA_DECLARE_CLASS(TMarkAsCommand)
public:
    void DoIt() override;
    void Free() override;

    virtual void InitMarkAsCommand(int16_t command, int16_t confirmAlertID, TView* view);
    virtual bool AcceptsEntry(TKontoeintrag* entry);
    virtual void MarkEntry(TKontoeintrag* entry);
    virtual void BeforeMarking();
    // A new list; one use of each entry for the caller.
    virtual std::vector<TKontoeintrag*> GetEntries();
    virtual int16_t GetConfirmAlertID();
    virtual void ReportMarked(int32_t refused, TWindow* window);

    TEntityList* fViewList = nullptr;
    std::vector<TKontoeintrag*> fEntries;
    int16_t fConfirmAlertID = -1;
    bool fExpandCollectives = true;

private:
    void ReleaseEntries();
    // Takes members of expanded collectives and refused entries out;
    // answers the count of refused ones.
    int32_t FilterEntries();
};

class TMarkAsNichtAusgefuehrtCommand : public TMarkAsCommand {
    MA_DECLARE_CLASS(TMarkAsNichtAusgefuehrtCommand)
public:
    virtual void InitMarkAsNichtAusgefuehrtCommand(int16_t command, TView* view);
    bool AcceptsEntry(TKontoeintrag* entry) override;
    void MarkEntry(TKontoeintrag* entry) override;
};

class TMarkAsGebuchtCommand : public TMarkAsCommand {
    MA_DECLARE_CLASS(TMarkAsGebuchtCommand)
public:
    virtual void InitMarkAsGebuchtCommand(int16_t command, TView* view);
    virtual void AskBookingDetails();
    bool AcceptsEntry(TKontoeintrag* entry) override;
    void MarkEntry(TKontoeintrag* entry) override;
    void BeforeMarking() override;

    bool fSingleEntry = false;
    DMYLong fBookingDate = 0;
    DMYLong fValueDate = 0;
    double fAmount = 0;
    WaehrungCode fCurrency = kWaehrungEUR;
};

// The value-date kind of an entry: its kind; a collective by its sign
// (5 or 3 not negative, 4 or 2 negative, the first of each for state 1).
int16_t ValutaArtVon(TKontoeintrag* entry);

// Registers the commands as the entry list views' makers.
void InitUMarkAsCommand();
