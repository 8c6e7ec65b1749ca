// What the entries ask of the entry views and the reconciliation, which
// come with those parts of the program: the renderer of the date fields of
// a purpose text and the search for the earlier executions of a repeating
// payment. Until one is installed the entries go without.
#pragma once

#include <cstdint>
#include <string>

#include "UKontoeintrag.h"

// Renders the date placeholders of a purpose text for a date.
class ZweckRenderer {
public:
    virtual ~ZweckRenderer() = default;
    // The rendered text; the runs are moved to where their dates now lie.
    virtual std::string Render(const std::string& text, TPlatzhalterListe& runs, DMYLong date) = 0;
};
void SetZweckRenderer(ZweckRenderer* renderer);
ZweckRenderer* GetZweckRenderer();

// The reconciliation helper as the entries use it.
class AbgleichHelfer {
public:
    virtual ~AbgleichHelfer() = default;
    // The period kind of a schedule code; false when it has none.
    virtual bool GetPeriodenArt(int16_t turnusCode, int16_t& kind) = 0;
    virtual void SetEigenkonto(int32_t eigenkontoID) = 0;
    // The window `periods` periods from the date.
    virtual void GetDatumsfenster(int16_t kind, int16_t periods, DMYLong date, DMYLong& from, DMYLong& to) = 0;
    // The date the window `periods` periods from the date lies around.
    virtual DMYLong GetErwartetesDatum(int16_t kind, int16_t periods, DMYLong date) {
        DMYLong from = 0;
        DMYLong to = 0;
        GetDatumsfenster(kind, periods, date, from, to);
        return AddToDate(DaysBetween(from, to) / 2, 0, 0, from, false);
    }
    // The entry of the same repeating payment in the window, with one use
    // for the caller; nil when none.
    virtual TKontoeintrag* Suche(int16_t mode, TKontoeintrag* from, DMYLong low, DMYLong high) = 0;
    // A date field of the text found against the two earlier executions.
    virtual bool VergleicheZweck(const std::string& text, TKontoeintrag* b1, TKontoeintrag* b2, int16_t turnusCode,
                                 DMYLong p, TPlatzhalter& run) = 0;
};
void SetAbgleichHelfer(AbgleichHelfer* helper);
AbgleichHelfer* GetAbgleichHelfer();
