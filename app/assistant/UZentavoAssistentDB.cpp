/*
 * Runs the start-up assistant's database pages and turns the user's radio choice into application
 * work. DidShow preselects a button, GetTargetPanelID reads the chosen one to pick the following
 * page, and DoPanelAction reads it again to post, perform or send the matching work. The
 * remembered database comes from an alias in gZentavoPreferences, state shared with the rest of
 * the program. A non-zero result of DoPanelAction is a failure code for the assistant.
 * InstallStartAssistent hooks OpenDatabaseAssistent into the application's start.
 */
#include "UZentavoAssistentDB.h"

#include <new>
#include <string>

#include "UApplication.h"
#include "UButtons.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UKontoAssistentHandler.h"
#include "UStaticText.h"
#include "UToolboxUtilities.h"
#include "UUser.h"
#include "UZentavoAssistent.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoPreferences.h"
#include "UZentavoXMLReader.h"
#include "files/FileSpecs.h"

MA_DEFINE_CLASS(TOpenOldDatabaseAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChooseDatabaseAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TNewDatabaseAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TNewXMLImportDatabaseAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TQuitAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChangeVerwalterAssistentPanel, TAssistentPanel)

namespace {

// The codes are compared as whole four-character values, so the trailing blank counts: 'OLD ' is
// the button for another database, while 'OLDV' leads to the old-version page. The radio codes
// serve both as view ids and as the values that Chosen returns.
constexpr uint32_t kChoice = ui::FourCC("SDAT");
constexpr uint32_t kOpenOther = ui::FourCC("OLD ");
constexpr uint32_t kRemembered = ui::FourCC("REM ");
constexpr uint32_t kNewDatabase = ui::FourCC("NEW ");
constexpr uint32_t kFromXML = ui::FourCC("IMP ");
constexpr uint32_t kOlderVersion = ui::FourCC("OLDV");
constexpr uint32_t kRememberedName = ui::FourCC("sNAM");
constexpr uint32_t kRememberBox = ui::FourCC("cREM");
constexpr uint32_t kImportText = ui::FourCC("sIMP");
constexpr uint32_t kNewText = ui::FourCC("sNEW");
constexpr uint32_t kNextWiring = ui::FourCC("vNXT");
constexpr uint32_t kPassword = ui::FourCC("PIN1");
constexpr uint32_t kRepetition = ui::FourCC("PIN2");
constexpr uint32_t kName = ui::FourCC("NAME");
constexpr int32_t kFileNotFound = -43;
constexpr int32_t kNoApplication = -108;

uint32_t Chosen(TView* panel)
{
    // A page without the radio cluster answers 0, which equals none of the radio codes, so no
    // comparison in the callers matches.
    auto* cluster = dynamic_cast<TCluster*>(panel->FindSubView(kChoice));
    return cluster != nullptr ? cluster->GetSelectedRadio() : 0;
}

// Turns the radio button on and lets the page hear of it as of a click.
void Choose(TView* panel, uint32_t id)
{
    auto* radio = dynamic_cast<TRadio*>(panel->FindSubView(id));
    if (radio == nullptr)
        return;
    if (auto* cluster = dynamic_cast<TCluster*>(panel->FindSubView(kChoice)))
        cluster->EachSubView(
            [](TView* sibling, void*) {
                if (auto* other = dynamic_cast<TRadio*>(sibling))
                    other->SetState(false, true);
            },
            nullptr);
    radio->SetState(true, true);
    panel->DoEvent(radio, kRadioEvent);
}

void Post(TCommand* command, uint8_t priority)
{
    command->fPriority = priority;
    gApplication->PostCommand(command);
}

void PostOpenCommand()
{
    // The nothrow form gives nil instead of throwing std::bad_alloc, so FailNil is what reports a
    // lack of memory and has to come before the Init call.
    auto* command = new (std::nothrow) TOldDocCommand();
    FailNil(command);
    command->InitOldDocCommand(kDBOpenCommand);
    Post(command, kDBCommandPriority);
}

void PostImportCommand()
{
    auto* command = new (std::nothrow) TXMLDBImportCommand();
    FailNil(command);
    command->InitXMLDBImportCommand(true);
    gApplication->PostCommand(command);
}

// The remembered database when its alias still leads to a file.
bool RememberedDatabase(files::FSSpec& spec)
{
    if (gZentavoPreferences == nullptr || gZentavoPreferences->fLastDatabase == nullptr)
        return false;
    const mm::Handle alias = gZentavoPreferences->fLastDatabase;
    // The handle holds the path as plain bytes: its size gives the length, and no terminating zero
    // is needed.
    const std::string path(*alias, static_cast<size_t>(mm::GetHandleSize(alias)));
    files::CatInfo info;
    // A path that can be turned into a spec is not enough: the catalogue lookup must succeed too,
    // which rules out a file deleted since. Callers may use the spec only on true.
    return files::MakeFSSpec(path, spec) == 0 && files::FSpGetCatInfo(spec, info) == 0;
}

void EndAssistantHere(TAssistentPanel* panel) { SetPanelText(panel, kNextWiring, ""); }

} // namespace

// ---- opening another database

int32_t TOpenOldDatabaseAssistentPanel::DoPanelAction(bool forward)
{
    if (forward)
        PostOpenCommand();
    return 0;
}

// ---- the choice of the database

void TChooseDatabaseAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    // Three cases: an alias that leads to a file selects the remembered database and shows its
    // name; an alias that leads nowhere selects opening another one; no alias at all disables the
    // remembered button and selects a new database.
    if (gZentavoPreferences != nullptr && gZentavoPreferences->fLastDatabase != nullptr) {
        files::FSSpec spec{};
        if (RememberedDatabase(spec)) {
            std::string name;
            GetFileBaseName(spec, name);
            SetPanelText(this, kRememberedName, name);
            Choose(this, kRemembered);
        } else {
            Choose(this, kOpenOther);
        }
    } else {
        if (TView* remembered = FindSubView(kRemembered)) {
            remembered->SetViewEnabled(false, true);
            remembered->Activate(false);
        }
        Choose(this, kNewDatabase);
    }
    if (auto* box = dynamic_cast<TCheckBox*>(FindSubView(kRememberBox)))
        box->SetState(gZentavoPreferences != nullptr && gZentavoPreferences->fRememberLastDatabase, true);
}

void TChooseDatabaseAssistentPanel::WillLeave()
{
    TAssistentPanel::WillLeave();
    auto* box = dynamic_cast<TCheckBox*>(FindSubView(kRememberBox));
    if (box != nullptr && gZentavoPreferences != nullptr)
        gZentavoPreferences->SetRememberLastDatabase(box->IsChecked());
}

int32_t TChooseDatabaseAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    const uint32_t choice = Chosen(this);
    if (choice == kOpenOther) {
        PostOpenCommand();
        EndAssistantHere(this);
    } else if (choice == kRemembered) {
        // The page's failure shows on the assistant's failure page: the
        // code is the page's answer.
        files::FSSpec spec{};
        // Looked up again rather than kept from DidShow, because the file can vanish while the
        // page is open, and because the remembered button stays enabled even when the alias leads
        // nowhere.
        if (!RememberedDatabase(spec))
            return kFileNotFound;
        auto* application = dynamic_cast<TApplication*>(gApplication);
        if (application == nullptr)
            return kNoApplication;
        if (const int16_t status = application->SendFinderEvent(spec, false); status != 0)
            return status;
        EndAssistantHere(this);
    } else {
        return TAssistentPanel::DoPanelAction(forward);
    }
    return 0;
}

int16_t TChooseDatabaseAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext && Chosen(this) == kOlderVersion)
        return dbpanel::kOldVersion;
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- a new database

void TNewDatabaseAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TAssistentPanel::DoEvent(source, eventNumber);
    if (eventNumber != kRadioEvent)
        return;
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t id = view != nullptr ? view->fIdentifier : 0;
    // The import text shows for the XML button only, the new-database text for everything but the
    // older-version button. 'IMP ' therefore shows both, 'NEW ' only the second and 'OLDV'
    // neither. A source that is not a view counts as id 0 and acts like 'NEW '.
    for (const auto& [text, shown] : {std::pair{kImportText, id == kFromXML}, std::pair{kNewText, id != kOlderVersion}})
        if (TView* explanation = FindSubView(text)) {
            explanation->Show(shown, true);
            explanation->Invalidate();
        }
}

int32_t TNewDatabaseAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    const uint32_t choice = Chosen(this);
    if (choice == kNewDatabase) {
        auto* command = new (std::nothrow) TNewDocCommand();
        FailNil(command);
        command->InitNewDocCommand(kDBNewCommand);
        // Performed, not posted: the page that follows this choice is kVerwalter, whose action
        // needs a logged-in user, so the new database cannot wait in the queue.
        gApplication->PerformCommand(command);
    } else if (choice == kFromXML) {
        PostImportCommand();
    }
    return 0;
}

int16_t TNewDatabaseAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext) {
        const uint32_t choice = Chosen(this);
        if (choice == kNewDatabase)
            return dbpanel::kVerwalter;
        if (choice == kOlderVersion)
            return dbpanel::kOldVersion;
    }
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- from an XML export

int32_t TNewXMLImportDatabaseAssistentPanel::DoPanelAction(bool forward)
{
    if (forward)
        PostImportCommand();
    return 0;
}

// ---- quitting

void TQuitAssistentPanel::WillCancel()
{
    TAssistentPanel::WillCancel();
    auto* command = new (std::nothrow) TQuitCommand();
    FailNil(command);
    command->InitQuitCommand(kDBQuitCommand);
    Post(command, kDBCommandPriority);
}

// ---- the administrator

bool TChangeVerwalterAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    // Cancel passes before the fields are read, so an unfinished form cannot hold the user.
    if (direction == kAssistentCancel)
        return true;
    int16_t alert = 0;
    {
        // Both secrets live only in this block and are wiped before an alert opens, so the
        // passwords do not sit in these buffers while the alert waits for an answer.
        PanelSecret password;
        PanelSecret repetition;
        password.ReadField(this, kPassword);
        repetition.ReadField(this, kRepetition);
        if (password.Empty() || !(password == repetition))
            alert = kDBPasswordsAlert;
        password.Wipe();
        repetition.Wipe();
    }
    if (alert == 0 && PanelText(this, kName).empty())
        alert = kDBNameAlert;
    if (alert != 0) {
        ShowPanelAlert(alert);
        return false;
    }
    return true;
}

int32_t TChangeVerwalterAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    TUser* user = LoggedInUser();
    if (user == nullptr)
        return -108;
    int32_t result = 0;
    {
        PanelSecret password;
        password.ReadField(this, kPassword);
        // The user's own copy is wiped by the user as it is hashed.
        std::string copy;
        // Reserving first lets a password of up to 256 bytes be copied in without a further
        // allocation, which keeps this copy in one buffer.
        copy.reserve(256);
        copy.assign(password.View());
        password.Wipe();
        result = user->SetPassword(copy);
    }
    ClearPasswordField(this, kPassword);
    ClearPasswordField(this, kRepetition);
    // Longer names are cut, not refused: of 60 bytes the first 51 are kept.
    user->SetName(PanelText(this, kName).substr(0, kDBVerwalterNameLength));
    user->Save(nullptr, 0);
    return result;
}

// ---- start

TAssistentHandler* OpenDatabaseAssistent(int16_t first)
{
    // An account assistant, so that the program knows it is open: an open
    // event for a database ends it, other commands wait for it.
    auto* assistant = new (std::nothrow) TKontoAssistentHandler();
    FailNil(assistant);
    try {
        assistant->InitKontoAssistentHandler(dbpanel::kWindow, first, dbpanel::kFailure);
        assistant->Open();
    } catch (...) {
        // A failure in either call leaves no caller holding the handler, so it is freed here
        // before the exception goes on.
        assistant->Free();
        throw;
    }
    return assistant;
}

namespace {

class StartAssistentNeighbours : public ForwardingCommandNeighbours {
public:
    bool RunStartAssistant(int16_t first) override
    {
        OpenDatabaseAssistent(first);
        return true;
    }
};

} // namespace

void InstallStartAssistent()
{
    // Static because the object is installed by reference and has to outlive this call; calling
    // the function twice hands over the same object again.
    static StartAssistentNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
}

void InitUZentavoAssistentDB()
{
    RegisterClassName(TOpenOldDatabaseAssistentPanel::ClassRef());
    RegisterClassName(TChooseDatabaseAssistentPanel::ClassRef());
    RegisterClassName(TNewDatabaseAssistentPanel::ClassRef());
    RegisterClassName(TNewXMLImportDatabaseAssistentPanel::ClassRef());
    RegisterClassName(TQuitAssistentPanel::ClassRef());
    RegisterClassName(TChangeVerwalterAssistentPanel::ClassRef());
}
