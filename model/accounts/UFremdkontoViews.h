// The views of counter-party accounts: the editor with its national and
// IBAN forms and the conversion between them, the identifying-name field,
// the list window with its three sort orders, the list inside choosers,
// the chooser dialog with its filter fields and the chooser run that the
// account pop-ups call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UEntityChooser.h"
#include "UEntityCommands.h"
#include "UEntityView.h"
#include "UFremdkonto.h"
#include "UFremdkontoKartei.h"
#include "UInMenue.h"
#include "UInMenueListDeleteCommand.h"
#include "UKontoView.h"
#include "UZentavoViews.h"

class TWindow;

// The list window's commands.
inline constexpr int16_t kShowFremdkontenCommand = 2200;
inline constexpr int16_t kNewFremdkontoCommand = 2210;
inline constexpr int16_t kOpenFremdkontoCommand = 2211;
inline constexpr int16_t kDeleteFremdkontoCommand = 2212;
inline constexpr int16_t kFremdkontoColumnMap = 2200;
inline constexpr int16_t kDuplicateFremdkontoCommand = 2213;
inline constexpr int16_t kExportFremdkontenCommand = 2220;
inline constexpr int16_t kImportFremdkontenCommand = 2221;
inline constexpr int16_t kSortFremdkontenByIDNameCommand = 2225;
inline constexpr int16_t kSortFremdkontenByNameCommand = 2226;
inline constexpr int16_t kSortFremdkontenByBankcodeCommand = 2227;
inline constexpr int16_t kFremdkontoListMenu = 23;
inline constexpr int16_t kFremdkontoListPrintTexts = 2201;
inline constexpr int16_t kFremdkontoListColumnMap = 2200;

// The editor's conversion: its alert about the IBAN rule's answer, the
// answers' texts by result code and the two titles of 'bKto'.
inline constexpr int16_t kFremdkontoIBANAlert = 2308;
inline constexpr int16_t kFremdkontoIBANMessages = 2320;
inline constexpr int16_t kFremdkontoFormTitles = 2321;

inline constexpr uint32_t kFremdkontoConvertItem = 0x624B746F; // 'bKto'

// The commands of other parts of the program that the list makes for its
// first selected account: the new account entries of each kind.
class FremdkontoListCommands {
public:
    virtual ~FremdkontoListCommands() = default;
    // Nil when the program makes no command of the kind.
    virtual TCommand* MakeNewEntryCommand(int16_t command, TEntityTextGridView* view, TFremdkonto* account) = 0;
};
void SetFremdkontoListCommands(FremdkontoListCommands* commands);

// The editor of one counter-party account.
class TFremdkontoView : public TKontoView {
    MA_DECLARE_CLASS(TFremdkontoView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    // 'bKto' converts; the account field leaving the focus in IBAN form
    // completes an empty BIC.
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    // The labels, the bank field's mode and the button's title of a form.
    virtual void ShowNationalForm(bool redraw);
    virtual void ShowIBANForm(bool redraw);
    virtual bool IsNationalFormShown();
    // National data to IBAN and BIC, or a German IBAN to national data.
    virtual void ConvertAccount();
    // An empty BIC filled from the bank directory by the IBAN's bank code.
    virtual void CompleteBIC();
    // After the entity filled the fields: the form its data asks for.
    virtual void ShowFormOfData(bool national);

    bool fNationalShown = true;
};

// The identifying name: a name the field takes becomes the holder's name
// when that is still empty.
class TFremdkontoIDText : public TEditTextToWindowTitle {
    MA_DECLARE_CLASS(TFremdkontoIDText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

// The sort commands' orders: 1 by identifying name, 2 by holder name, 3 by
// bank code; 0 for a list of none of them.
int16_t FremdkontoListSortOrder(TEntityList* list);

class TFremdkontoKarteiView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TFremdkontoKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void Closing() override;
    int16_t GetMenuID() override { return kFremdkontoListMenu; }
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    std::string GetTypeSelectText(int16_t row) override;
    void SortByField(int16_t field) override;
    bool CanSortByField(int16_t field) override;
    // The selected accounts go with the menu choices of every user.
    TCommand* MakeDeleteCommand(int16_t command) override;
    // The order of 'IMAP' 2200 when the program has it.
    std::vector<int16_t> GetColumnOrder() override;

    // A new list of the command's class in place of the shown one (which
    // is freed); it becomes the current list when the old one was.
    virtual void SwitchSort(int16_t command);

    int16_t fSortCommand = kSortFremdkontenByIDNameCommand;
};

// The deletion of the list's selected accounts: the other users' menu
// choices of an account go with it, and come back with the undo.
class TFremdkontoDeleteCommand : public TInMenueListDeleteCommand {
    MA_DECLARE_CLASS(TFremdkontoDeleteCommand)
public:
    virtual void InitFremdkontoDeleteCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);
};

class TFremdkontoKarteiChooserView : public TEntityChooserListView {
    MA_DECLARE_CLASS(TFremdkontoKarteiChooserView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    std::string GetTypeSelectText(int16_t row) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    // A change in the list's own data file makes the dialog show the list
    // again.
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    // The column of the list's order: 4 holder, 2 bank code, else 1.
    virtual int16_t GetKeyColumn();
};

class TFremdkontoChooserDialogView : public TChooserDlgWithNew {
    MA_DECLARE_CLASS(TFremdkontoChooserDialogView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Applies a changed filter text to the list's range.
    bool DoIdle() override;
    // With a chooser the dialog is set up from its list.
    void SetChooser(TEntityChooser* chooser) override;

    // The pop-up's item: 1 names by identifying name, 2 names by holder,
    // 3 bank codes.
    virtual void ChooseSort(int16_t item);
    // The other filter field emptied, hidden and disabled; this one shown.
    virtual void SwitchFilterField(uint32_t field);
    virtual void ApplyFilter(const std::string& text);
    virtual void ReloadList();
    // The pop-up and the filter field as the list's key and text say.
    virtual void SetUpFromList();
    virtual TFremdkontoSubRangeList* GetFremdkontoList();

    uint32_t fFilterField = 0;
    int16_t fSortItem = 2;
    std::string fLastFilter;
};

// The chooser over the window: the accounts whose column (1, 2 or 4)
// begins with the text, the current account (nil: the first row)
// selected. The chosen account with one use for the caller, nil when
// cancelled.
TFremdkonto* ChooseFremdkonto(TFremdkonto* current, const std::string& text, int16_t column, TWindow* parent);

// Registers the views for view resources; the account pop-ups choose
// through ChooseFremdkonto.
void InitUFremdkontoViews();
