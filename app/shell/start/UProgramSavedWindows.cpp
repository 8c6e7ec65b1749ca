#include "UProgramSavedWindows.h"

#include <memory>

#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UKontobuch.h"
#include "USavedWindows.h"
#include "USicht.h"
#include "UWindow.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"

namespace {

// One use of an entity, given back unless a window took it over.
struct ReleaseEntityUse {
    void operator()(TEntity* entity) const { ReleaseEntity(entity); }
};
template <class Entity>
using EntityUse = std::unique_ptr<Entity, ReleaseEntityUse>;

// Each opener runs what the menu command of its window runs; the lists the
// application shows itself, the saved views' and templates' lists through
// the units that own them.
class ProgramOpeners final : public SavedWindowOpeners {
public:
    void OpenSichtByID(int32_t sichtID) override
    {
        // A view deleted since (or the never stored view of an account,
        // kept with id 0) opens nothing.
        EntityUse<TSicht> sicht(GetSichtByID(sichtID));
        if (sicht == nullptr)
            return;
        // The editor's window takes the use, as a choice from the views
        // menu gives it.
        sicht->OpenEditWindow(nullptr, false, nullptr);
        (void)sicht.release();
    }
    void OpenKontobuch(int32_t eigenkontoID) override
    {
        // The book takes the account's use; a deleted account opens none.
        ::OpenKontobuch(GetEigenkontoByID(eigenkontoID));
    }
    void ShowBankList() override { WithApplication(&TZentavoApplication::ShowBankList); }
    void ShowEigenkontoList() override { WithApplication(&TZentavoApplication::ShowEigenkontoList); }
    void ShowFremdkontoList() override { WithApplication(&TZentavoApplication::ShowFremdkontoList); }
    void ShowSichtList() override { CommandNeighbours().ShowSichtList(); }
    void ShowUserList() override { WithApplication(&TZentavoApplication::ShowUserList); }
    void ShowVorlageList() override { CommandNeighbours().ShowVorlageList(); }
    void ShowKategorieList() override { WithApplication(&TZentavoApplication::ShowKategorieList); }

    int32_t ShownSichtID(TWindow& window) override
    {
        auto* editor = dynamic_cast<TEntityView*>(window.FindSubView(kEditViewIdentifier));
        return editor != nullptr && editor->fEntity != nullptr ? editor->fEntity->GetID() : 0;
    }
    int32_t ShownEigenkontoID(TView& listView) override
    {
        auto* list = dynamic_cast<TKontobuchKarteiView*>(&listView);
        TKontobuchkartei* book = list != nullptr ? list->GetBook() : nullptr;
        return book != nullptr && book->fAccount != nullptr ? book->fAccount->GetID() : 0;
    }

private:
    static void WithApplication(void (TZentavoApplication::*show)())
    {
        if (TZentavoApplication* application = TheZentavoApplication())
            (application->*show)();
    }
};

} // namespace

SavedWindowOpeners& ProgramSavedWindowOpeners()
{
    static ProgramOpeners openers;
    return openers;
}
