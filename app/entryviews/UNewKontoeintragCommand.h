// The commands that make a new account entry and open its editor: an entry
// of a kind chosen from the menu (in an account book, a saved view or the
// template window), the next bank statement of an own account, and a new
// transfer read from a SEPA payment code (camera, clipboard text or a
// clipboard picture).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UCommand.h"
#include "UEntityCommands.h"

class TEigenkonto;
class TEntityList;
class TFremdkonto;
class TKontoeintrag;
class TSichtView;
class TView;

inline constexpr int16_t kSepaCodeView = 2348;
inline constexpr int16_t kSepaBildView = 2360;
inline constexpr int16_t kNeuerSaldoCommand = 2343;
// The first system version whose clipboard may carry a payment picture.
inline constexpr uint16_t kSystemMitBildZwischenablage = 0x10A0;

// The entry kind a new-entry command makes; -1 for other commands.
int16_t ArtFuerBefehl(int16_t command);

// What a saved view's editor gives a new entry: its own account (0 or -1
// for none), the entry state it is restricted to (0 none) and its date
// choice (2: from tomorrow).
class SichtVorgaben {
public:
    virtual ~SichtVorgaben() = default;
    virtual int32_t GetSichtKontoID() = 0;
    virtual int16_t GetSichtEintragsStatus() = 0;
    virtual int16_t GetSichtDatumsWahl() = 0;
};
// The saved view's values for its editor; the saved views install the
// lookup (none: no values).
using SichtVorgabenSuche = SichtVorgaben* (*)(TSichtView* sicht);
void SetSichtVorgabenSuche(SichtVorgabenSuche lookup);

class TNewKontoeintragCommand : public TNewEntityCommand {
    MA_DECLARE_CLASS(TNewKontoeintragCommand)
public:
    // The account and the counter-party account come with one use each,
    // which the command gives back.
    virtual void InitNewKontoeintragCommand(int16_t command, TEvtHandler* document, TFremdkonto* counterparty,
                                            SichtVorgaben* sicht, TEigenkonto* account, TEntityList* list,
                                            TView* view);

    bool fStateFromSicht = false;
};

class TNewKontoauszugCommand : public TNewEntityCommand {
    MA_DECLARE_CLASS(TNewKontoauszugCommand)
public:
    // Takes over one use of the account.
    virtual void InitNewKontoauszugCommand(int16_t command, TEvtHandler* document, TEigenkonto* account,
                                           TEntityList* list, TView* view);
};

class TNewSepaCodeCommand : public TCommand {
    MA_DECLARE_CLASS(TNewSepaCodeCommand)
public:
    void DoIt() override;
    void Free() override;
    // Takes over one use of the account (nil: none).
    virtual void InitNewSepaCodeCommand(int16_t command, TEigenkonto* account);

    TEigenkonto* fAccount = nullptr;
};

class TNewClipboardCommand : public TNewSepaCodeCommand {
    MA_DECLARE_CLASS(TNewClipboardCommand)
public:
    void DoIt() override;
    virtual void InitNewClipboardCommand(int16_t command, TEigenkonto* account);
    virtual void ReadClipboardPicture();
};

// The new transfer the clipboard text gives, for the account (nil: none);
// one use for the caller. Bytes 0x1A are left out before the text is read.
TKontoeintrag* UeberweisungAusText(std::string_view text, TEigenkonto* account);

// Where the new entries' editors open and the payment-code readers start;
// the program's open the entry editor and the reader windows, tests put
// recorders in place (nil restores).
struct NeuerEintragOberflaeche {
    // The editor of the entry with the list (nil: none); `popupItem` other
    // than 0 chooses that item of the editor's 'PZEG' popup.
    void (*openEditor)(TKontoeintrag* entry, TEntityList* list, int16_t popupItem) = nullptr;
    // The reader window of the view for the account (one use handed over);
    // `picture`: the reader takes the clipboard's picture.
    void (*startReader)(int16_t viewID, TEigenkonto* account, bool picture) = nullptr;
};
void SetNeuerEintragOberflaeche(const NeuerEintragOberflaeche& surface);

void InitUNewKontoeintragCommand();
