/*
 * Keeps a typed category name, the category object behind it and the proposed split amount in
 * step. DoIdle completes the name during typing, and ValidateText settles the finished text. Both,
 * like the setters by id, go through SetKategorie, which puts in the new category together with
 * its text and fLastText. The lookups by id or name hand back a use that the caller releases once
 * SetKategorie has taken its own. fLastText holds the text last dealt with, so an unchanged field
 * causes no new search.
 */
#include "UKategorieEditText.h"

#include "UEntityView.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKategorieEditText, TEditText)

namespace {

constexpr std::size_t kKategorieFieldTextLength = 51;
// Any positive number tells an error with its message.
constexpr int32_t kKategorieFieldError = 1;

int32_t KategorieFieldError(int16_t item, std::string* message) {
    // A caller that wants no text passes nil and still gets the error number.
    if (message)
        *message = res::GetIndString(kKontoeintragKategorieMessages, item);
    return kKategorieFieldError;
}

} // namespace

void TKategorieEditText::InitKategorieEditText(TView* superview, VPoint location, VPoint size) {
    fKategorie = nullptr;
    fLastText.clear();
    fRequired = false;
    fOnlyQuickAssignment = true;
    InitEditText(superview, location, size, static_cast<int16_t>(kKategorieFieldTextLength));
    SetIdleFrequency(kKategorieFieldIdleTicks, kIdleWhileTarget);
}

void TKategorieEditText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    fKategorie = nullptr;
    fLastText.clear();
    fRequired = false;
    fOnlyQuickAssignment = true;
    TEditText::InitFromResource(document, superview, record, length, position);
    SetIdleFrequency(kKategorieFieldIdleTicks, kIdleWhileTarget);
}

void TKategorieEditText::Free() {
    // The field's own use of the category ends here, before the inherited Free ends the object.
    if (fKategorie)
        ReleaseEntity(fKategorie);
    fKategorie = nullptr;
    TEditText::Free();
}

// Finds the entry by way of the dialog: its edited split, then the list owning that split. If a
// link is missing or of another class, the field is not in a split editor and nothing happens.
void TKategorieEditText::ProposeBetrag(TKategorie* kategorie) {
    auto* editor = dynamic_cast<TEntityView*>(GetDialogView());
    TEntity* split = editor ? editor->fEntity : nullptr;
    auto* list = split ? dynamic_cast<TKontoeintragKategorieKartei*>(split->fOwnerList) : nullptr;
    if (!list)
        return;
    WaehrungCode currency = kWaehrungEUR;
    const double entry = list->GetEintragBetrag(currency);
    // A category that works on the remainder gets the list's remaining amount besides the entry's
    // amount; the others are computed from the entry alone.
    const double amount = kategorie->UsesRestbetrag()
                              ? kategorie->ComputeBetragFrom(currency, list->GetRestBetrag(nullptr, currency), entry)
                              : kategorie->ComputeBetrag(currency, entry);
    // A result of 0 proposes nothing and leaves an amount already entered as it is.
    if (amount == 0)
        return;
    auto* betrag = dynamic_cast<TEditText*>(editor->FindSubView(kSplitBetragItem));
    if (!betrag)
        return;
    betrag->SetText(CentsToWaehrungBetragStr(currency, amount), true);
    // The amount field tells its change, as typing into it does.
    betrag->DoEvent(betrag, kEditTextEvent);
}

void TKategorieEditText::SetKategorie(TKategorie* kategorie, bool proposeAmount, bool redraw) {
    // The proposal comes first, so a failure in it leaves the field's category and text unchanged.
    if (kategorie && proposeAmount)
        ProposeBetrag(kategorie);
    if (TView* dialog = GetDialogView())
        if (auto* info = dynamic_cast<TStaticText*>(dialog->FindSubView(kKategorieFieldInfoItem)))
            info->SetText(kategorie ? kategorie->fInfo : std::string(), redraw);
    const std::string name = kategorie ? kategorie->GetBezeichnung() : std::string();
    SetText(name, redraw);
    // Remembering the name as already seen keeps the next DoIdle from treating it as typing.
    fLastText = name.substr(0, kKategorieFieldTextLength);
    // The new use is taken before the old one is released. When the same category is set again and
    // the field holds its only use, the count goes 1, 2, 1 and never reaches 0.
    if (kategorie)
        kategorie->Retain();
    if (fKategorie)
        ReleaseEntity(fKategorie);
    fKategorie = kategorie;
}

void TKategorieEditText::SetKategorieByID(int32_t id, bool proposeAmount, bool redraw) {
    // Id 0, like an id for which no category is found, clears the field.
    TKategorie* kategorie = id != 0 ? GetKategorieByID(id) : nullptr;
    try {
        SetKategorie(kategorie, proposeAmount, redraw);
    } catch (...) {
        if (kategorie)
            ReleaseEntity(kategorie);
        throw;
    }
    if (kategorie)
        ReleaseEntity(kategorie);
}

void TKategorieEditText::SetKategorie(int32_t kategorieID, bool proposeAmount) {
    SetKategorieByID(kategorieID, proposeAmount, true);
}

int32_t TKategorieEditText::GetKategorieID() { return fKategorie ? fKategorie->GetID() : 0; }

bool TKategorieEditText::DoIdle() {
    if (!fFieldEditor)
        return false;
    std::string typed;
    GetText(typed);
    // Emptied text is left alone here; the held category stays until ValidateText clears it.
    if (typed.empty() || typed == fLastText)
        return false;
    // Only names that begin with the typed text complete it.
    const std::string name = CompleteKategorieName(typed, fOnlyQuickAssignment);
    TKategorie* kategorie = name.empty() ? nullptr : FindKategorieByName(name);
    if (!kategorie) {
        // Text without a match is remembered too, so it is not looked up again at each idle call.
        fLastText = typed.substr(0, kKategorieFieldTextLength);
        return false;
    }
    try {
        SetKategorie(kategorie, true, true);
    } catch (...) {
        ReleaseEntity(kategorie);
        throw;
    }
    ReleaseEntity(kategorie);
    // With "Mi" completed to "Miete" the selection runs from 2 to 5, over "ete", and the next key
    // replaces just that part.
    SetSelection(static_cast<int32_t>(typed.size()), static_cast<int32_t>(name.size()), false);
    return false;
}

int32_t TKategorieEditText::ValidateText(const std::string& text, std::string* message) {
    if (const int32_t error = TEditText::ValidateText(text, message))
        return error;
    if (text.empty()) {
        if (fRequired)
            return KategorieFieldError(kKategorieFieldRequiredMessage, message);
        SetKategorie(nullptr, false, false);
        return 0;
    }
    // An unchanged name returns early, so that checking the field again does not propose the
    // amount anew over one the user has altered.
    if (fKategorie && fKategorie->GetBezeichnung() == text)
        return 0;
    TKategorie* kategorie = FindKategorieByName(text);
    if (!kategorie) {
        // Completion is tried only after the exact name fails, so a full name wins over a longer
        // one that begins with it.
        const std::string completed = CompleteKategorieName(text, fOnlyQuickAssignment);
        if (!completed.empty())
            kategorie = FindKategorieByName(completed);
    }
    if (!kategorie)
        return KategorieFieldError(kKategorieFieldUnknownMessage, message);
    try {
        SetKategorie(kategorie, true, false);
    } catch (...) {
        ReleaseEntity(kategorie);
        throw;
    }
    ReleaseEntity(kategorie);
    return 0;
}

void InitUKategorieEditText() { RegisterClassName(TKategorieEditText::ClassRef()); }
