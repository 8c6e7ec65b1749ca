// The text under an entry list that counts the selected entries and sums
// them: debits, credits, their balance and the number of rows. The sums are
// made while the program is idle, a slice of rows at a time, so that a
// selection of thousands of rows never blocks the window; until a pass has
// counted every selected row the figures show "...".
#pragma once

#include <cstdint>
#include <string>

#include "UEntityView.h"
#include "UNumbers.h"

inline constexpr int32_t kSummenZeilenJeSchritt = 500;
inline constexpr int32_t kSummenSchrittTicks = 10;
inline constexpr int32_t kSummenRuheTicks = 3600;
inline constexpr int16_t kSummenAuswahlGeaendert = 8;

class TKontoeintrag;

// Debits and credits in whole euro cents, summed as the count-and-sum text
// and the account book's printout sum an entry.
struct EintragsSummen {
    double debitCents = 0;
    double creditCents = 0;
    int32_t rows = 0;
    void Add(TKontoeintrag& entry);
    // The text with "^#" (rows), "^0" (debits), "^1" (credits) and "^2"
    // (their balance) put in.
    void PutInto(std::string& text) const;
};

class TListItemCountAndSumView : public TListItemCountView {
    MA_DECLARE_CLASS(TListItemCountAndSumView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SubstituteParameters(std::string& text) override;
    void SetListView(TEntityTextGridView* listView) override;
    bool DoIdle() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    virtual void Rest();
    virtual void Restart();
    // One slice of rows; true when the pass has counted every selected row.
    virtual bool SumStep();
    virtual void Recount();

    bool fResting = false;
    bool fCounting = false;
    bool fRectangular = false;
    int32_t fLastRow = 0;
    int32_t fCurrentRow = 0;
    int32_t fRowsPerStep = kSummenZeilenJeSchritt;
    int32_t fRowsCounted = 0;
    double fDebitCents = 0;
    double fCreditCents = 0;
    DMYLong fDate = 0;
    TEntityTextGridView* fListView = nullptr;
};

// The entry of a row for the sums, with one use for the caller; nil for a
// row without one. Tests put a reader of their own in place (nil restores
// the list view's).
using SummenZeilenLeser = TEntity* (*)(TEntityTextGridView* view, int32_t row);
SummenZeilenLeser SetSummenZeilenLeser(SummenZeilenLeser reader);

void InitUListItemCountAndSumView();
