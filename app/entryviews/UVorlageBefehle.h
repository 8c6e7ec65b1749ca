// Commands between entries and order templates ('KNTF') and categories:
// new orders from templates (from the template list and from the
// application menu), templates from entries, re-use of an entry as a new
// order, a transfer back to the counter-party, renaming templates, and one
// category assigned to many entries.
#pragma once

#include <cstdint>
#include <vector>

#include "UCommand.h"
#include "UDialog.h"
#include "UMarkAsCommand.h"

class TEigenkonto;
class TKategorie;
class TKontoeintrag;
class TKontoeintragKategorie;
class TVorlageKontoeintrag;
class TView;

inline constexpr int16_t kKategorieDialogView = 2344;
inline constexpr int16_t kVorlageAusMenueCommand = 2375;

// The entry kind of a template menu group (30 to 35); 0 for others.
int16_t ArtFuerMenuegruppe(int16_t group);

// The application's menu templates of a kind, as the template messenger
// keeps them; the main window installs its messenger (none: no templates).
class VorlagenMenue {
public:
    virtual ~VorlagenMenue() = default;
    virtual int16_t CountMenuTemplates(int16_t kind) = 0;
    // The template at the position (1-based), one use for the caller.
    virtual TVorlageKontoeintrag* GetMenuTemplate(int16_t kind, int16_t position) = 0;
};
void SetVorlagenMenue(VorlagenMenue* menu);

class TAbreissVorlageCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TAbreissVorlageCommand)
public:
    void DoIt() override;
    void Free() override;
    // Takes over one use of the account (nil: none).
    virtual void InitAbreissVorlageCommand(int16_t command, TView* view, TEigenkonto* account, bool tomorrow);
    // A new list; one use of each template for the caller.
    virtual std::vector<TVorlageKontoeintrag*> GetTemplates();

    std::vector<TVorlageKontoeintrag*> fTemplates;
    TEigenkonto* fAccount = nullptr;
    bool fTomorrow = false;
};

class TAbreissVorlageFromMenuCommand : public TAbreissVorlageCommand {
    MA_DECLARE_CLASS(TAbreissVorlageFromMenuCommand)
public:
    virtual void InitFromMenu(int16_t group, int16_t index, TEigenkonto* account, bool tomorrow);
    std::vector<TVorlageKontoeintrag*> GetTemplates() override;

    int16_t fGroup = 0;
    int16_t fIndex = 0;
};

class TCreateVorlageCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TCreateVorlageCommand)
public:
    void DoIt() override;
    void Free() override;
    virtual void InitCreateVorlageCommand(int16_t command, TView* view);
    virtual bool ProcessEntry(TKontoeintrag* entry);

    std::vector<TKontoeintrag*> fEntries;
};

class TWiederverwendenCommand : public TCreateVorlageCommand {
    MA_DECLARE_CLASS(TWiederverwendenCommand)
public:
    virtual void InitWiederverwendenCommand(int16_t command, TView* view);
    bool ProcessEntry(TKontoeintrag* entry) override;
};

class TTransmitBackCommand : public TCreateVorlageCommand {
    MA_DECLARE_CLASS(TTransmitBackCommand)
public:
    virtual void InitTransmitBackCommand(int16_t command, TView* view);
    bool ProcessEntry(TKontoeintrag* entry) override;
};

class TChangeVorlageNameCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TChangeVorlageNameCommand)
public:
    void DoIt() override;
    void Free() override;
    virtual void InitChangeVorlageNameCommand(int16_t command, TView* view);

    std::vector<TVorlageKontoeintrag*> fTemplates;
};

class TAddCategoryCommand : public TMarkAsCommand {
    MA_DECLARE_CLASS(TAddCategoryCommand)
public:
    void Free() override;
    bool AcceptsEntry(TKontoeintrag* entry) override;
    void MarkEntry(TKontoeintrag* entry) override;
    void BeforeMarking() override;
    virtual void InitAddCategoryCommand(int16_t command, TView* view);
    virtual void AskCategory();
    virtual void AssignCategory(TKontoeintrag* entry, TKategorie* category);

    bool fFixedAmount = false;
    TKategorie* fCategory = nullptr;
    double fAmount = 0;
    WaehrungCode fCurrency = kWaehrungEUR;
};

class TAddCategorieDialog : public TDialogView {
    MA_DECLARE_CLASS(TAddCategorieDialog)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Enables the amount parts with a fixed amount, else disables them.
    virtual void SwitchAmountParts(bool fixed);
};

// What the template commands ask beyond the entry commands: the template
// name dialog (true when confirmed) and the new order's editor, marked as
// holding a new entry. Tests put recorders in place (nil restores).
struct VorlagenOberflaeche {
    bool (*askName)(TVorlageKontoeintrag* tmpl, TWindow* window) = nullptr;
    void (*openNewEntry)(TKontoeintrag* entry) = nullptr;
    // After the editor opened: select the form and order type.
    void (*selectForm)(TKontoeintrag* entry, int16_t state, int16_t orderType) = nullptr;
};
void SetVorlagenOberflaeche(const VorlagenOberflaeche& surface);
// The template name dialog through the surface in place.
bool FrageVorlagenName(TVorlageKontoeintrag* tmpl, TWindow* window);

// The amount the category's rule gives for the entry, in the currency that
// comes back: the entry's, or the one of its open editor's amount field,
// whose amount the user sees. A rule on the remainder takes the entry's
// stored splits off first.
double KategorieRegelBetrag(TKontoeintrag* entry, TKategorie* category, WaehrungCode& currency);
// Adds the amount to the entry's split of the category, or makes a new
// one; the split with one use for the caller.
TKontoeintragKategorie* AddiereKategorieSplit(TKontoeintrag* entry, int32_t categoryID, WaehrungCode currency,
                                              double amount);

void InitUVorlageBefehle();
// Registers every entry command of the entry lists (mark-as, un-booking,
// reconciliation, deletion, new entries, templates and categories).
void InitEintragsBefehle();
