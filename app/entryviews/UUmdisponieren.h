// Re-planning a set of entries in one step: one dialog chooses what changes
// (own account, entry date, kind and payment form, account book or pending,
// currency, lock, amount, purpose text, execution dates, mandate date,
// mandate reference and sequence of direct debits) and every entry of the
// set takes the chosen changes, or is named in the report window with the
// reason why it could not. It is a mark-as command: the frame collects,
// filters, changes inside a bulk update and reports.
//
// The payment-file imports and the SEPA conversion derive from the command
// and preset its fields; the field order and the defaults below are what
// they rely on.
#pragma once

#include <cstdint>
#include <string>

#include "UDialog.h"
#include "UMarkAsCommand.h"

class TEigenkonto;
class TKontoeintrag;
class TWindow;

inline constexpr int16_t kUmdisponierenCommand = 2354;
inline constexpr int16_t kVorlageUmdisponierenCommand = 2385;
inline constexpr int16_t kUmdisponierenView = 2342;
inline constexpr int16_t kUmdisponierenBerichtView = 2347;
inline constexpr int16_t kUmdisponierenProbleme = 2322; // STR#
inline constexpr int16_t kUmdisponierenVorzeichenAlert = 2317;
// The form popup's menus: national kinds 2 and 3, SEPA transfer, SEPA debit.
inline constexpr int16_t kFormMenuNational = 2312;
inline constexpr int16_t kFormMenuSepaUeberweisung = 2329;
inline constexpr int16_t kFormMenuSepaLastschrift = 2327;
// The info line under the dates: the holiday prefix and the template.
inline constexpr int16_t kDatumInfoFeiertag = 2311; // 'STR '
inline constexpr int16_t kDatumInfoText = 2312;     // 'STR '

// The problem lines of the report (items of STR# 2322).
namespace umdisponieren {
inline constexpr int16_t kKopfProbleme = 1;
inline constexpr int16_t kKopfPruefung = 2;
inline constexpr int16_t kArtFormNichtErlaubt = 3;
inline constexpr int16_t kAndererBesitzer = 4;
inline constexpr int16_t kDauerauftrag = 5;
inline constexpr int16_t kKeinTermin = 6;
inline constexpr int16_t kAuslandszahlung = 7;
inline constexpr int16_t kAusfuehrungVorErfassung = 8;
inline constexpr int16_t kGesperrt = 9;
inline constexpr int16_t kNichtWandelbar = 10;
inline constexpr int16_t kWandlungsHinweis = 11;
} // namespace umdisponieren

class TUmdisponierenCommand : public TMarkAsCommand {
    MA_DECLARE_CLASS(TUmdisponierenCommand)
public:
    void DoIt() override;
    void Free() override;
    bool AcceptsEntry(TKontoeintrag* entry) override;
    void MarkEntry(TKontoeintrag* entry) override;
    int16_t GetConfirmAlertID() override;
    void ReportMarked(int32_t refused, TWindow* window) override;

    virtual void InitUmdisponierenCommand(int16_t command, TView* view);
    virtual void ComputeDates(bool wasScheduled, bool willBeScheduled, DMYLong& executionDate, DMYLong& entryDate,
                              DMYLong oldExecutionDate, DMYLong oldEntryDate, bool isPending);
    virtual bool RunDialog();
    virtual void SetupDialog(TDialogView* dialog);
    virtual void ReadDialog(TDialogView* dialog);
    virtual void AddProblem(TKontoeintrag* entry, int16_t index);
    virtual void AddProblemText(TKontoeintrag* entry, int16_t list, int16_t index);
    virtual void AddValidationText(TKontoeintrag* entry, const std::string* text);

    // In this order, with these defaults (the command's own initialiser
    // sets them again, the date to today).
    bool fChangeAccount = false;
    TEigenkonto* fAccount = nullptr; // one use held by the command
    bool fChangeDate = false;
    DMYLong fDate = 0;
    bool fChangeKind = false;
    int16_t fTargetKind = 2;
    bool fChangeForm = false;
    int16_t fForm = 1;
    int16_t fOrderType = 0;
    bool fChangeBookingState = false;
    uint32_t fTargetTypeCode = 0x4B4F4E54; // 'KONT'
    bool fWholeSeries = false;
    bool fChangeCurrency = false;
    WaehrungCode fCurrency = kWaehrungEUR;
    bool fChangeLock = false;
    bool fLock = false;
    bool fChangeAmount = false;
    double fAmount = 0.0;
    bool fChangePurpose = false;
    std::string fPurpose; // at most 255 bytes
    bool fChangeExecutionDate = false;
    DMYLong fExecutionDate = 0;
    bool fChangeMandateDate = false;
    DMYLong fMandateDate = 0;
    bool fNewMandateReference = false;
    bool fChangeSequence = false;
    int16_t fSequence = 4;
    int16_t fConversionA = 3;
    int16_t fConversionB = 5;
    std::string* fReport = nullptr; // problem lines; moves into the report window
    bool fProblemHeaderWritten = false;
    bool fValidationHeaderWritten = false;
};

class TVorlageUmdisponierenCommand : public TUmdisponierenCommand {
    MA_DECLARE_CLASS(TVorlageUmdisponierenCommand)
public:
    void SetupDialog(TDialogView* dialog) override;
};

class TUmdisponierenDialog : public TDialogView {
    MA_DECLARE_CLASS(TUmdisponierenDialog)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool DoIdle() override;

    // Told when the form popup changed; nothing here.
    virtual void FormChanged(int16_t form, int16_t orderType);
    virtual int16_t GetForm();
    virtual int16_t GetOrderType();
    virtual void UpdateDateInfo();

    // Refreshes 'FORM' from the kind chosen in 'ART '.
    void RefreshFormPopup();
};

// Registers the classes and the entry list views' makers.
void InitUUmdisponieren();
