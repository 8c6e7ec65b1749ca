// What an entry asks of its editor: the entry editor views come with the
// entry views of the program, above the entries, so the entry reaches
// their items through this interface, which those views implement (a
// test's item view does the same with a table of items). Items are named
// by four-character identifiers; a missing item is never an error:
// setters skip it, getters give an empty or zero value (a flag: on), and
// the entry's equality tests count it as equal. Nothing here redraws.
#pragma once

#include <cstdint>
#include <string>

#include "UKontoeintrag.h"

class TEntityList;

// The beneficiary bank's data that the foreign-payment editor keeps.
struct AuslandBankFelder {
    std::string Name;        // 54
    std::string Zusatz;      // 35
    std::string Strasse;     // 35
    std::string Ort;         // 35
    std::string Land;        // 2
    std::string EntgeltKonto; // 43
    int32_t EntgeltBankID = 0;
    WaehrungCode EntgeltWaehrung = 0;
    bool operator==(const AuslandBankFelder&) const = default;
};

class KontoeintragEditorView {
public:
    virtual ~KontoeintragEditorView() = default;

    // Plain items.
    virtual bool HasItem(uint32_t item) = 0;
    virtual bool IsItemEnabled(uint32_t item) = 0;
    virtual std::string GetItemText(uint32_t item) = 0;
    virtual void SetItemText(uint32_t item, const std::string& text) = 0;
    // Dates, numbers and popup values.
    virtual int32_t GetItemValue(uint32_t item) = 0;
    virtual void SetItemValue(uint32_t item, int32_t value) = 0;
    virtual double GetItemDouble(uint32_t item) = 0;
    virtual void SetItemDouble(uint32_t item, double value) = 0;
    // Check boxes; radio buttons are items of their own.
    virtual bool GetItemFlag(uint32_t item) = 0;
    virtual void SetItemFlag(uint32_t item, bool on) = 0;
    // Dims or undims a control (a label too).
    virtual void SetItemDimmed(uint32_t item, bool dimmed) = 0;
    // Shows and enables, or hides and disables.
    virtual void SetItemShownEnabled(uint32_t item, bool shown) = 0;
    // The zero-based chosen item of a popup; 0 without one.
    virtual int16_t GetPopupIndex(uint32_t item) = 0;
    virtual void SetPopupIndex(uint32_t item, int16_t index) = 0;
    // The menu id a popup shows (0 without the popup) and its exchange.
    virtual int16_t GetPopupMenuID(uint32_t item) = 0;
    virtual void SetPopupMenuID(uint32_t item, int16_t menuID) = 0;
    // An event sent to the view as if from the item.
    virtual void SendEvent(uint32_t item, int16_t event) = 0;

    // Amount items: cents and currency ("EUR" and 0 without the item).
    virtual void SetBetragItem(uint32_t item, WaehrungCode currency, double cents) = 0;
    virtual double GetBetragItem(uint32_t item, WaehrungCode& currency) = 0;
    virtual void SetBetragInWorten(uint32_t item, double cents) = 0;
    // Bank-code items (bank code or BIC, at most 11 characters).
    virtual std::string GetBankcodeItem(uint32_t item) = 0;
    // The purpose item with its placeholder runs, and their evaluation for
    // a date.
    virtual void SetZweck(const std::string& text, const TPlatzhalterListe& runs) = 0;
    virtual void GetZweck(std::string& text, TPlatzhalterListe& runs) = 0;
    virtual void ZeigeZweckDatum(DMYLong date) = 0;

    // The chosen accounts: nil for typed data. Not retained for the caller.
    virtual TEigenkonto* GetEigenkonto() = 0;
    virtual TKonto* GetFremdkonto() = 0;
    // Forgets the chosen counter-party account (typed data from now on).
    virtual void LoeseFremdkonto() = 0;
    virtual void SetEigenkonto(TEigenkonto* account, const std::string& bank, const std::string& number,
                               const std::string& name, const std::string& place, bool useEntity) = 0;
    virtual void SetFremdkonto(TKonto* account, const std::string& bank, const std::string& number,
                               const std::string& name, const std::string& address) = 0;
    // The counter-party chooser 'PFKT' made ready for the view.
    virtual void RichteFremdkontoWahlEin() = 0;

    virtual void SetAuftragsDaten(int16_t state, int16_t orderType, int32_t purposeCode) = 0;
    virtual void SetSkonto(bool absolute, WaehrungCode currency, double value) = 0;
    virtual void SetWiederholung(bool repeat, int16_t count, int16_t turnusCode, bool pendingOrder) = 0;
    // The national or the SEPA panel for the kind.
    virtual void SetLayoutFuerArt(int16_t kind) = 0;
    // The first execution date of the date panel (0 without it) and the
    // schedule code of 'MINT' for the day of that date.
    virtual DMYLong GetAusfuehrungsdatum() = 0;
    virtual int16_t GetTurnusCode(DMYLong firstExecution) = 0;
    // The window's second size limit fitted to the view (extent plus 16).
    virtual void PasseFenstergrenzeAn() = 0;
    // A list view item showing the list; the view owns `owned` lists (the
    // members of a collector) and only shows the others.
    virtual void ZeigeListe(uint32_t item, TEntityList* list, bool members, bool owned) = 0;

    // The bank entity of the 'FBLZ' field (not retained); nil for none.
    virtual TBank* GetFremdBankEntity() = 0;

    // The date panel: the panel of the view resource put into the item
    // 'rDTM' (its edit-text items without background colour unless they
    // keep theirs); nothing without 'rDTM'. An item's background colour
    // taken off. Editors without either leave them be.
    virtual void BaueDatumPanel(int16_t viewResource) { (void)viewResource; }
    virtual void EntferneFeldfarbe(uint32_t item) { (void)item; }

    // The foreign-payment editor's bank fields; false for other editors.
    virtual bool IsAuslandView() = 0;
    virtual AuslandBankFelder GetAuslandBank() = 0;
    virtual void SetAuslandBank(const AuslandBankFelder& fields) = 0;
};

// The entry's editor, when it has one that speaks this interface.
KontoeintragEditorView* GetKontoeintragEditor(TEntity* entry);
