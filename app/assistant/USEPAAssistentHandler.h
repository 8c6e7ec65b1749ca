// The SEPA conversion assistant: in one run it gives every national
// counter-party account its IBAN and BIC, turns the current and scheduled
// national transfers and direct debits and their templates into SEPA
// orders with the re-planning command, and names the own accounts that
// still lack an IBAN or a creditor id. The bank and user parameter data of
// every access whose online orders are converted are synchronised first,
// so that the kernel knows what each bank accepts.
//
// Option pages only collect choices; the action page changes the database,
// and only when it is left with Next: Previous goes back and changes
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UKontoAssistentHandler.h"
#include "UUmdisponieren.h"

class TEigenkonto;
class TFremdkonto;
class TKontoeintrag;
class TSubRangeKontoeintragKartei;
class TVorlageKartei;

namespace sepapanel {
inline constexpr int16_t kWindow = 3300;
inline constexpr int16_t kStart = 3590;
inline constexpr int16_t kFremdkonten = 3591;
inline constexpr int16_t kUeberweisungen = 3592;
inline constexpr int16_t kLastschriften = 3593;
inline constexpr int16_t kMandat = 3594;
inline constexpr int16_t kAktion = 3595;
inline constexpr int16_t kFertig = 3596;
inline constexpr int16_t kFehler = 3597;
} // namespace sepapanel

// The question whether to go on without synchronised parameter data, and
// the progress text of the counter-party accounts.
inline constexpr int16_t kSEPASyncFailedAlert = 3327; // 'SAlr'
inline constexpr int16_t kSEPAFremdkontenProgress = 3304; // 'STR '
// The lines of the report: the re-planning command's problem texts for the
// IBAN creation, the entry checks' texts for the own accounts.
inline constexpr int16_t kSEPAIBANStatusTexts = 2322;      // 'STR#', item status + 10
inline constexpr int16_t kSEPAEigenkontoTexts = 2303;      // 'STR#'
inline constexpr int16_t kSEPAEigenkontoOhneIBAN = 71;
inline constexpr int16_t kSEPAEigenkontoOhneGlaeubigerID = 87;
// The re-planning runs: transfers, direct debits and their templates.
inline constexpr int16_t kSEPAUeberweisungenCommand = 4500;
inline constexpr int16_t kSEPALastschriftenCommand = 4501;
inline constexpr int16_t kSEPAUeberweisungsVorlagenCommand = 4502;
inline constexpr int16_t kSEPALastschriftVorlagenCommand = 4503;

// The code of a radio button of the direct-debit page's clusters ('ENZG'
// collection authorisation, 'ABBG' debit order); -1 for any other button,
// which keeps the value.
int16_t SEPAClusterCode(uint32_t cluster, uint32_t radio);
// The sequence value of the first sequence button that is on ('ULON' 4,
// 'ULFR' 1, 'ULNX' 2, 'ULLS' 3); -1 when none is.
int16_t SEPASequenceValue(bool once, bool first, bool next, bool last);

class TSEPAAssistentHandler : public TKontoAssistentHandler {
    MA_DECLARE_CLASS(TSEPAAssistentHandler)
public:
    virtual void InitSEPAAssistentHandler(int16_t windowViewID, int16_t firstPanelID, int16_t failurePanelID);
    void Free() override;

    // The number of entries and templates collected for the four runs.
    int32_t CollectedCount() const;
    // Appends a line to the error text, on a new line when it holds text.
    void AppendErrorLine(const std::string& line);

    bool fFremdkonten = true;
    bool fUeberweisungenAktuell = true;
    bool fUeberweisungenTermin = true;
    bool fUeberweisungsVorlagen = true;
    bool fLastschriftenAktuell = true;
    bool fLastschriftenTermin = true;
    bool fLastschriftVorlagen = true;
    int16_t fEinzugsCode = 9;
    int16_t fAbbuchungsCode = 11;
    bool fMandatsdatumSetzen = false;
    DMYLong fMandatsdatum = 0;
    bool fMandatsreferenzenErzeugen = false;
    bool fSequenzSetzen = false;
    int16_t fSequenz = 1;
    // Each holds one use of its entries.
    std::vector<TKontoeintrag*> fUeberweisungen;
    std::vector<TKontoeintrag*> fUeberweisungsVorlagenListe;
    std::vector<TKontoeintrag*> fLastschriften;
    std::vector<TKontoeintrag*> fLastschriftVorlagenListe;
    int32_t fErrorCount = 0;
    // Nothing until the first line; the error page takes it over.
    std::optional<std::string> fErrorText;
};

// The counter-party page: 'FRMD'.
class TSEPAUmstellungFremdkontoPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSEPAUmstellungFremdkontoPanel)
public:
    void WillLeave() override;
};

// The transfers page: 'GAKT', 'GTRM', 'GVRL'.
class TSEPAUmstellungUeberweisungenPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSEPAUmstellungUeberweisungenPanel)
public:
    void WillLeave() override;
};

// The direct-debit page: 'LAKT', 'LTRM', 'LVRL' and the two code clusters.
class TSEPAUmstellungLastschriftenPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSEPAUmstellungLastschriftenPanel)
public:
    void WillLeave() override;
};

// The mandate page: mandate date, new mandate references, sequence.
class TSEPAUmstellungLastschriftMandatPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSEPAUmstellungLastschriftMandatPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Without any direct-debit option the page gives way to the action page.
    int16_t RedirectPanelID(uint32_t direction) override;
    void WillLeave() override;
};

class TSEPAUmstellungActionPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSEPAUmstellungActionPanel)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    // The run, on Next only; -50 when anything is to be reported.
    int32_t DoPanelAction(bool forward) override;

    virtual TSubRangeKontoeintragKartei* NewEntryList();
    virtual void CollectEntries();
    virtual TVorlageKartei* NewTemplateList();
    virtual void CollectTemplates();
    virtual void ReportEigenkonten();
    virtual void NoteEigenkontoIBAN(TKontoeintrag* entry);
    virtual void NoteEigenkontoCreditorID(TKontoeintrag* entry);
    virtual void ConvertFremdkonto(TFremdkonto* account);
    virtual void ConvertFremdkonten();
    virtual int16_t SyncAccesses();

    TSEPAAssistentHandler* Assistant();
    // The run behind Next; raises.
    int32_t Run(TSEPAAssistentHandler& sepa);

    DMYLong fToday = 0;
    // Each holds one use of its accounts.
    std::vector<TEigenkonto*> fOhneIBAN;
    std::vector<TEigenkonto*> fOhneGlaeubigerID;
};

// The failure page of the action page: the count in "^7", the lines in
// 'TEXT'.
class TSEPAUmstellungErrorPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSEPAUmstellungErrorPanel)
public:
    void DidShow() override;
};

// The re-planning command of one of the four runs, without a dialog.
class TSepaUmdisponierenCommand : public TUmdisponierenCommand {
    MA_DECLARE_CLASS(TSepaUmdisponierenCommand)
public:
    virtual void InitSepaUmdisponierenCommand(int16_t commandNumber, TSEPAAssistentHandler* assistant);
    void Free() override;
    std::vector<TKontoeintrag*> GetEntries() override;
    void ReportMarked(int32_t refused, TWindow* window) override;
    bool RunDialog() override;
    void SetupDialog(TDialogView* dialog) override;
    void ReadDialog(TDialogView* dialog) override;

    TSEPAAssistentHandler* fAssistant = nullptr; // not owned
};

// The four re-planning runs of the collected lists, each kept in one store
// commit; raises.
void RunSEPAConversionCommands(TSEPAAssistentHandler& sepa);

// Opens the assistant; the caller keeps nothing of it.
TSEPAAssistentHandler* OpenSEPAAssistent();
// Lets the shell's menu command open the assistant (once; a second call
// changes nothing).
void InstallSEPAAssistent();
void InitUSEPAAssistentHandler();
