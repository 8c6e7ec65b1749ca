// The pages of the start-up assistant that decide which database the
// program works with: open the remembered database or another one, create
// a new one (empty or from an XML export), quit, and give the administrator
// of a new database a name and a password. The pages hand their work to
// the application as commands: the open and quit commands are queued ahead
// of everything else, the new database is made at once.
//
// As on every assistant page, the work is done on Next only: Previous
// neither opens, creates nor stores anything.
#pragma once

#include <cstdint>

#include "UAssistent.h"

namespace dbpanel {
inline constexpr int16_t kChoose = 3520;
inline constexpr int16_t kWelcome = 3521;
inline constexpr int16_t kNew = 3522;
inline constexpr int16_t kVerwalter = 3523;
inline constexpr int16_t kOpenOld = 3524;
inline constexpr int16_t kImport = 3525;
inline constexpr int16_t kOldVersion = 3526;
inline constexpr int16_t kQuit = 3527;
inline constexpr int16_t kFailure = 3305;
inline constexpr int16_t kWindow = 3300;
} // namespace dbpanel

// The commands the pages hand to the application.
inline constexpr int16_t kDBOpenCommand = 20;
inline constexpr int16_t kDBNewCommand = 10;
inline constexpr int16_t kDBQuitCommand = 36;
inline constexpr uint8_t kDBCommandPriority = 127;
// Page alerts (items of 'STR#' 3310): no or different passwords, no name.
inline constexpr int16_t kDBPasswordsAlert = 13;
inline constexpr int16_t kDBNameAlert = 9;
// The longest administrator name.
inline constexpr size_t kDBVerwalterNameLength = 51;

class TOpenOldDatabaseAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TOpenOldDatabaseAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TChooseDatabaseAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TChooseDatabaseAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    void WillLeave() override;
    void DidShow() override;
};

class TNewDatabaseAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TNewDatabaseAssistentPanel)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TNewXMLImportDatabaseAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TNewXMLImportDatabaseAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TQuitAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TQuitAssistentPanel)
public:
    void WillCancel() override;
};

// The administrator of the new database: the logged-in user.
class TChangeVerwalterAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TChangeVerwalterAssistentPanel)
public:
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

// Opens the start-up assistant at `first`; the caller keeps nothing of it.
TAssistentHandler* OpenDatabaseAssistent(int16_t first);
// Lets the application's open-application event run the start-up assistant.
void InstallStartAssistent();
void InitUZentavoAssistentDB();
