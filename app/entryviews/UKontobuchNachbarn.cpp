#include "UKontobuchNachbarn.h"

#include "UEigenkonto.h"
#include "UEigenkontoKarteiView.h"
#include "UKontobuch.h"
#include "UKontoeintragBefehle.h"
#include "UKontoeintragImportCommand.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "UNewKontoeintragCommand.h"
#include "UZentavoApplication.h"
#include "UKontoMessenger.h"
#include "UZentavoCommandNeighbours.h"

namespace {

// The account book and the entry import answer the shell's questions about
// them; every other question goes on to the neighbours installed before.
class KontobuchNeighbours : public ForwardingCommandNeighbours {
public:
    // The own account at the position (from 1) of the accounts menu, which
    // the accounts messenger keeps: the application's list holds only the
    // accounts of its window, so an account the access assistant made
    // before that window was opened would open no book.
    void OpenKontobuch(int16_t position) override
    {
        if (gKontoMessenger == nullptr)
            return;
        ::OpenKontobuch(gKontoMessenger->OwnAccountAt(position, true));
    }
    bool ImportFromEvent(int32_t message, const ae::AppleEvent& event) override
    {
        if (message != kEintragsEvent && message != kVorlagenEvent)
            return fNext->ImportFromEvent(message, event);
        ImportKontoeintraegeFromEvent(message, event);
        return true;
    }
    bool IsEntryImportFile(const std::string& path) override { return IsKontoeintragTextFile(path); }
    // The template window owns its list; its view clears the global list
    // when it closes.
    void ShowVorlageList() override
    {
        ShowOwnedListWindow(
            gVorlagenFensterListe, []() -> TEntityList* { return new TVorlageKartei(); },
            [](TEntityList& list) { static_cast<TVorlageKartei&>(list).InitVorlageKartei(nullptr); });
    }
    // The application's new-entry commands make their entries without an
    // account, view or list: the editor offers the standard own account.
    TCommand* MakeUnitCommand(int16_t command) override
    {
        switch (command) {
        case 2330: case 2332: case 2334: case 2336: case 2338: case 2339: case 2340: case 2344: case 2345:
        case 2346: {
            auto* made = new TNewKontoeintragCommand();
            made->InitNewKontoeintragCommand(command, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            return made;
        }
        case 2386: {
            auto* made = new TNewSepaCodeCommand();
            made->InitNewSepaCodeCommand(command, nullptr);
            return made;
        }
        case 2389: {
            auto* made = new TNewClipboardCommand();
            made->InitNewClipboardCommand(command, nullptr);
            return made;
        }
        default:
            return fNext->MakeUnitCommand(command);
        }
    }
};

// The own-account list's entry commands for the account it names: new
// entries of a kind, the balance reconciliation, and new transfers from a
// payment code or the clipboard. Every other command, and the questions
// about the kernel, go on to what was installed before.
class KontenlisteEintragsBefehle final : public EigenkontoListCommands {
public:
    bool IsKernelStarted() override { return fNext != nullptr && fNext->IsKernelStarted(); }
    bool IsOnlineOperationRunning() override { return fNext != nullptr && fNext->IsOnlineOperationRunning(); }
    TCommand* MakeCommand(int16_t command, TEntityTextGridView* view, const std::vector<TEigenkonto*>& accounts,
                          bool commandKey) override
    {
        if (!IstEintragsBefehl(command) || accounts.empty())
            return fNext != nullptr ? fNext->MakeCommand(command, view, accounts, commandKey) : nullptr;
        // The list lends its accounts; each command takes a use of its own
        // (its initialiser gives it back when it fails).
        TEigenkonto* account = accounts.front();
        account->Retain();
        if (command == kKontoAbgleichCommandNumber) {
            auto* made = new TKontoAbgleichCommand();
            made->InitKontoAbgleichCommand(command, account);
            return made;
        }
        if (command == 2386 || command == 2389) {
            TNewSepaCodeCommand* made = nullptr;
            if (command == 2386) {
                made = new TNewSepaCodeCommand();
                made->InitNewSepaCodeCommand(command, account);
            } else {
                auto* clipboard = new TNewClipboardCommand();
                clipboard->InitNewClipboardCommand(command, account);
                made = clipboard;
            }
            return made;
        }
        auto* made = new TNewKontoeintragCommand();
        made->InitNewKontoeintragCommand(command, nullptr, nullptr, nullptr, account, nullptr, nullptr);
        return made;
    }
    EigenkontoListCommands* fNext = nullptr;

private:
    static bool IstEintragsBefehl(int16_t command)
    {
        switch (command) {
        case 2330: case 2332: case 2334: case 2336: case 2338: case 2339: case 2340: case 2344: case 2345:
        case 2346: case kKontoAbgleichCommandNumber: case 2386: case 2389:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void InstallKontobuchNeighbours()
{
    static KontobuchNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
    static KontenlisteEintragsBefehle befehle;
    EigenkontoListCommands* current = GetEigenkontoListCommands();
    if (current != &befehle) {
        befehle.fNext = current;
        SetEigenkontoListCommands(&befehle);
    }
}
