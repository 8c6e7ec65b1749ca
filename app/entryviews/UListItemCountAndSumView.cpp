// The count-and-sum text of the entry lists.
#include "UListItemCountAndSumView.h"

#include <cmath>
#include <limits>

#include "UAusfuehrungCommand.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UWaehrungCode.h"
#include "UZentavoDialogItems.h"
#include "cg/Context.h"

// Sums the selected rows of a list in slices driven by idle calls. Restart drops a running pass
// and asks for frequent idle calls; DoIdle passes each on to Recount, which has SumStep work
// through one slice. When SumStep reports the end, the text is invalidated and Rest slows the idle
// calls down. SubstituteParameters shows either the totals or dots, depending on the same flags
// and idle frequency, so these have to change together.
MA_DEFINE_CLASS(TListItemCountAndSumView, TListItemCountView)

namespace {

TEntity* SummenProgrammLeser(TEntityTextGridView* view, int32_t row) {
    return view->GetEntityAtRow(static_cast<int16_t>(row));
}

// Shared by all views of this class, so replacing it changes where every one of them gets its
// entries.
SummenZeilenLeser gSummenLeser = &SummenProgrammLeser;

// The search goes on behind the inserted value, so a value that itself contains the key is not
// replaced again and cannot loop forever.
void SummenErsetze(std::string& text, std::string_view key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

} // namespace

void EintragsSummen::Add(TKontoeintrag& entry) {
    // Rounding each entry before adding keeps the totals whole cents, so no fractions from a
    // currency conversion pile up over many rows.
    const double cents = std::round(entry.GetBetrag(kWaehrungEUR));
    // The sign of the kind decides the side, not that of the amount; a sign of 0 counts as a
    // debit. Debits are added as positive figures, so credits of 1000 and debits of 250 give a
    // balance of 750.
    if (entry.GetVorzeichenFuerArt(entry.GetKind()) > 0)
        creditCents += cents;
    else
        debitCents += std::fabs(cents);
    ++rows;
}

void EintragsSummen::PutInto(std::string& text) const {
    SummenErsetze(text, "^#", std::to_string(rows));
    SummenErsetze(text, "^0", CentsToWaehrungBetragStr(kWaehrungEUR, debitCents));
    SummenErsetze(text, "^1", CentsToWaehrungBetragStr(kWaehrungEUR, creditCents));
    SummenErsetze(text, "^2", CentsToSignedBetragWaehrungStr(kWaehrungEUR, creditCents - debitCents));
}

SummenZeilenLeser SetSummenZeilenLeser(SummenZeilenLeser reader) {
    SummenZeilenLeser before = gSummenLeser;
    gSummenLeser = reader ? reader : &SummenProgrammLeser;
    return before;
}

void TListItemCountAndSumView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                int32_t length, int32_t& position) {
    TListItemCountView::InitFromResource(document, superview, record, length, position);
    fListView = nullptr;
    fResting = false;
    fCounting = false;
    fRectangular = false;
    fLastRow = 0;
    fCurrentRow = 0;
    fRowsPerStep = kSummenZeilenJeSchritt;
    fRowsCounted = 0;
    fDebitCents = 0;
    fCreditCents = 0;
    fDate = Today();
    SetIdleFrequency(std::numeric_limits<int32_t>::max(), kNoIdle);
}

void TListItemCountAndSumView::SetListView(TEntityTextGridView* listView) { fListView = listView; }

// Clearing fCounting makes the next SumStep read the selection afresh and start from zero.
void TListItemCountAndSumView::Restart() {
    fResting = false;
    fCounting = false;
    SetIdleFrequency(kSummenSchrittTicks, kIdleAlways);
}

void TListItemCountAndSumView::Rest() {
    fResting = true;
    SetIdleFrequency(kSummenRuheTicks, kIdleAlways);
}

void TListItemCountAndSumView::Recount() {
    const bool finished = SumStep();
    // SumStep sets fCounting itself, so the flag is settled only after it returns; left true, it
    // would keep the dots in the text.
    fCounting = !finished;
    if (finished) {
        Invalidate();
        Rest();
    }
}

bool TListItemCountAndSumView::DoIdle() {
    TListItemCountView::DoIdle();
    // An online execution has the database; the sums wait for it.
    if (gHBCIOperationRunning)
        return false;
    // Also ends a rest or a pass begun the day before. Restart clears fResting, so the new pass
    // starts in this same call.
    if (fDate != Today())
        Restart();
    if (!fResting)
        Recount();
    return false;
}

void TListItemCountAndSumView::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (eventNumber == kSummenAuswahlGeaendert && source && source == fListView) {
        Restart();
        Invalidate();
        return;
    }
    TListItemCountView::DoEvent(source, eventNumber);
}

bool TListItemCountAndSumView::SumStep() {
    if (!fCounting) {
        fDebitCents = 0;
        fCreditCents = 0;
        fRowsCounted = 0;
        fLastRow = 0;
        fCurrentRow = 0;
        fRectangular = true;
        if (fListView) {
            const cg::Shape& selection = fListView->fSelection;
            if (!selection.IsEmpty()) {
                const cg::Rect bounds = selection.Bounds();
                const auto top = static_cast<int32_t>(bounds.origin.y);
                // fCurrentRow is the last row dealt with, hence one before the top: a selection
                // from row 3 with height 4 gives fCurrentRow 2 and fLastRow 6. Without a list or a
                // selection both stay 0 and the pass ends at once with zero totals.
                fLastRow = top + static_cast<int32_t>(bounds.size.height) - 1;
                fCurrentRow = top - 1;
            }
            // In a rectangular selection every row within the bounds is selected, which saves
            // asking the list about each one.
            fRectangular = selection.IsRectangular();
        }
        fCounting = true;
        fDate = Today();
    }
    // With 500 rows a step, 1200 selected rows take three calls: 500, 500 and 200. Unselected rows
    // passed over are not charged to the slice.
    int32_t left = fRowsPerStep;
    while (fCurrentRow < fLastRow && left > 0) {
        const int32_t row = fCurrentRow + 1;
        if (!fRectangular && !fListView->IsRowSelected(static_cast<int16_t>(row))) {
            fCurrentRow = row;
            continue;
        }
        // A row whose entry cannot be read now is tried again at the next
        // idle; the pass is not finished without it, so the figures never
        // show totals that leave an entry out.
        try {
            TEntity* entity = gSummenLeser(fListView, row);
            if (auto* entry = dynamic_cast<TKontoeintrag*>(entity)) {
                // The sums are built in a copy and stored only after Add succeeds, so a row that
                // fails leaves the totals untouched for its retry.
                EintragsSummen sums{fDebitCents, fCreditCents, 0};
                sums.Add(*entry);
                fDebitCents = sums.debitCents;
                fCreditCents = sums.creditCents;
            }
            if (entity)
                ReleaseEntity(entity);
        } catch (...) {
            (void)CaughtFailure(std::current_exception());
            return false;
        }
        // Moves on only once the row is summed, so a retry neither skips it nor adds it twice.
        // Rows without an entry still count here.
        fCurrentRow = row;
        ++fRowsCounted;
        --left;
    }
    return fCurrentRow >= fLastRow;
}

void TListItemCountAndSumView::SubstituteParameters(std::string& text) {
    TListItemCountView::SubstituteParameters(text);
    // A restarted count shows "..." before its first step too.
    const bool counting = fCounting || (!fResting && fIdleFreq == kSummenSchrittTicks);
    const std::string dots = "...";
    SummenErsetze(text, "^0", counting ? dots : CentsToWaehrungBetragStr(kWaehrungEUR, fDebitCents));
    SummenErsetze(text, "^1", counting ? dots : CentsToWaehrungBetragStr(kWaehrungEUR, fCreditCents));
    SummenErsetze(text, "^2",
                  counting ? dots : CentsToSignedBetragWaehrungStr(kWaehrungEUR, fCreditCents - fDebitCents));
    SummenErsetze(text, "^3", counting ? dots : std::to_string(fRowsCounted));
}

void InitUListItemCountAndSumView() { RegisterClassName(TListItemCountAndSumView::ClassRef()); }
