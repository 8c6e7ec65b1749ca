// Payment files from other programs become pending orders: the C items of a
// checked DTAUS set, and the orders of a SEPA pain file read through the
// kernel's SEPA-file job; the booking items of a camt file go to the
// statement retrieval as turnovers.
//
// Importing stores into the user's database, so it needs a logged-in user:
// the file manager hands files over without one, and the check and the
// windows may show then, but every import asks for the login first and a
// refused login stores nothing.
//
// The orders are made by the re-planning of the entry views, which turns a
// list of entries into new orders of a kind and form the user confirms in
// its dialog. The imports reach it through a runner, given the entries and
// the dialog's preset; the re-planning is the one installed from the start,
// tests put their own in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UDTA.h"
#include "files/FileSpec.h"

class CHBCIJob;
class TWindow;
class TKontoeintrag;

inline constexpr int16_t cSepaXMLImport = 2713;      // choose a pain or camt file and import it
inline constexpr int16_t cSepaImportAll = 2714;      // import window: all entries
inline constexpr int16_t cSepaImportSelected = 2715; // import window: the selected entries
inline constexpr int16_t kSepaImportedView = 2705;   // 'view': the import window
inline constexpr int16_t kSepaCheckTextView = 2707;  // 'view': the check-text window
inline constexpr int16_t kSepaUnknownFileAlert = 2706;
inline constexpr int16_t kSepaImportTexts = 2706;    // 'STR#': 1 a debit of a sequence type not imported
inline constexpr int16_t kDTAImportForm = 1025;
// A file that is neither pain nor camt; an account list not in euros; a
// kind the import does not know.
inline constexpr int32_t kSepaNotAPaymentFile = -208;
inline constexpr int32_t kSepaForeignCurrency = -32535;
inline constexpr int32_t kSepaNoSuchResult = -32511;

// ---- the seams to the login and to the re-planning

// Asks for the login when no user is logged in; true when one is (then or
// already). Installed by the shell; without one nobody can log in.
using ImportLoginProc = bool (*)();
ImportLoginProc SetImportLoginProc(ImportLoginProc proc);
// Whether an import may store: a user is logged in, or logs in now. A
// refused login ends the command silently (failure 0 with the cancel
// message).
void RequireImportLogin();

// The conversion dialog's preset: the booking state is always set to
// pending orders of `file`; with `kindAndForm` also the order kind ('ART '
// in 'UART') and the form ('FORM' in 'UFOR'), else the dialog takes kind
// and form from the entries, which then keep the order types their file
// gave them.
struct PaymentImportPreset {
    int16_t art = 2;
    int16_t form = kDTAImportForm;
    uint32_t file = 0;
    bool kindAndForm = true;
};
// Turns the entries into orders after the user confirms the dialog; the
// entries stay the caller's. `made` receives each entry once it is stored
// as an order, also when a later one fails. True when the user confirmed.
using PaymentImportRunner = bool (*)(int16_t command, const std::vector<TKontoeintrag*>& entries,
                                     const PaymentImportPreset& preset, std::vector<TKontoeintrag*>& made);
PaymentImportRunner SetPaymentImportRunner(PaymentImportRunner runner);
// The runner installed from the start: the re-planning's dialog over the
// entries, preset; confirmed, every entry it accepts is stored as a new
// order, refused ones are named in its report and not stored.
bool RunPaymentImportOrders(int16_t command, const std::vector<TKontoeintrag*>& entries,
                            const PaymentImportPreset& preset, std::vector<TKontoeintrag*>& made);

// ---- DTAUS

// Imports the C items of a checked set: 2712 all of them, 2710 the selected
// ones; the A and E items are never imported.
class TDTAListImportCommand : public TCommand {
    MA_DECLARE_CLASS(TDTAListImportCommand)
public:
    void DoIt() override;

    // `selected` holds item indexes of the set (0 is the A item).
    virtual void InitDTAListImportCommand(int16_t command, const DTACheckedSet& set,
                                          const std::vector<int32_t>& selected);
    // A new entry from the C item at `index` of the set, from the fields
    // the check read; the caller holds it.
    virtual TKontoeintrag* CreateEntryFromItem(int32_t index);
    virtual std::string TrimRight(const std::string& text);
    virtual int16_t TextKeyToOrderType(const std::string& textKey);
    // Kind and date of the set from its A item.
    virtual void ReadSetHeader();
    // The entries of the chosen C items, in the set's order; the caller
    // releases them.
    virtual std::vector<TKontoeintrag*> MakeEntries();
    virtual PaymentImportPreset GetPreset();

    int16_t fKind = 2;
    DMYLong fDate = 0;
    uint32_t fFile = 0;
    DTACheckedSet fSet;
    std::vector<int32_t> fSelected;
};

// ---- SEPA XML

class TSepaXMLImportCommend : public TNoChangesCommand {
    MA_DECLARE_CLASS(TSepaXMLImportCommend)
public:
    void DoIt() override;

    virtual void InitSepaXMLImportCommand(int16_t command);
    // The entries of the file's orders (the caller releases them), none for
    // a camt file, whose items are imported here; `valid` the schema check.
    virtual std::vector<TKontoeintrag*> ReadSepaFile(bool& valid);
    virtual void BuildEntries(CHBCIJob* job, bool transfers, int32_t count, std::vector<TKontoeintrag*>& entries);
    virtual void ImportCamt(CHBCIJob* job);
    // The check text of the file (kernel findings, then the debits left
    // out), carriage returns between lines.
    virtual void ShowCheckText(const std::string& text);
    // The import window with the entries, which it takes over.
    virtual void ShowImported(std::vector<TKontoeintrag*>& entries);
    virtual bool ChooseFile();
    virtual bool ChooseFileSpec(files::FSSpec& file);

    std::string fFileName;
    std::string fPath;
    // Lines naming the debits that were not imported.
    std::string fSkipped;
    // The import window the command showed last (it frees itself when
    // closed).
    TWindow* fImportWindow = nullptr;
    TWindow* fCheckWindow = nullptr;
};

class TSepaXMLImportCommendWithOutUser : public TSepaXMLImportCommend {
    MA_DECLARE_CLASS(TSepaXMLImportCommendWithOutUser)
public:
    bool ChooseFileSpec(files::FSSpec& file) override;
    virtual void InitWithFile(int16_t command, const files::FSSpec& file);

    files::FSSpec fGivenFile{};
};

class TSepaXMLImportedDialogView;

// The import window's list: one row per entry (counter party, IBAN, BIC,
// amount, date; the purpose below); the window's dialog view owns the
// entries and hears of every selection change.
class TSepaImportListView : public TMultilineTextView {
    MA_DECLARE_CLASS(TSepaImportListView)
public:
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    // Rows for the entries, in their order.
    virtual void ShowEntries(const std::vector<TKontoeintrag*>& entries);

    TSepaXMLImportedDialogView* fDialogView = nullptr;
};

// The import window (view 2705): 'ImpA' imports all entries (2714), 'ImpS'
// the selected ones (2715) and is enabled only while rows are selected.
class TSepaXMLImportedDialogView : public TView {
    MA_DECLARE_CLASS(TSepaXMLImportedDialogView)
public:
    void Free() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void SelectionChanged(bool hasSelection);
    // Takes over the entries and shows them.
    virtual void TakeEntries(std::vector<TKontoeintrag*>& entries);
    // Runs 2714 or 2715 over the list; the rows follow the entries left.
    virtual void ImportEntries(int16_t command);

    TSepaImportListView* fList = nullptr;
    std::vector<TKontoeintrag*> fEntries;
};

// The import window's entries handed to the re-planning: 2714 all, 2715
// the selected ones; those handed over leave the window's list.
class TXMLSepaListImportCommand : public TCommand {
    MA_DECLARE_CLASS(TXMLSepaListImportCommand)
public:
    void DoIt() override;

    // `entries` is the window's list (it keeps owning them); `selected`
    // indexes into it.
    virtual void InitXMLSepaListImportCommand(int16_t command, std::vector<TKontoeintrag*>* entries,
                                              const std::vector<int32_t>& selected);
    virtual PaymentImportPreset GetPreset();

    std::vector<TKontoeintrag*>* fEntries = nullptr;
    std::vector<int32_t> fSelected;
};

// Registers the window classes of the import.
void InitUPaymentFileImport();

// Imports a camt file's booked items into the own accounts as downloaded
// turnovers, by default through the retrieval document's run. Raises
// failures; the items of accounts before a failing one stay imported.
using CamtItemsImportProc = void (*)(CHBCIJob* job, int32_t accountIndex, const std::string& account,
                                     const std::string& bank);
// Nil puts back the import into the account through the retrieval document.
CamtItemsImportProc SetCamtItemsImport(CamtItemsImportProc proc);
