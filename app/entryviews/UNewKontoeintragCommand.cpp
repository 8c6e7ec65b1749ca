// New entries of a kind, new statements and new transfers from payment
// codes.
#include "UNewKontoeintragCommand.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMarkAsCommand.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "UKontoMessenger.h"
#include "UKontoeintragView.h"
#include "UParseUeberweisung.h"
#include "UPopup.h"
#include "USepaCodeReader.h"
#include "UViewResources.h"
#include "UWaehrungCode.h"
#include "UWindow.h"
#include "UEntityRecordModel.h"
#include "UEntityView.h"
#include "cf/SystemVersion.h"
#include "cf/TextEncoding.h"
#include "ui/Clipboard.h"

// Turns menu commands into new account entries, the next statement or a transfer read from a
// payment code. Factory functions at the file's end are registered by class name; each unpacks the
// request's object list and passes the pieces to an Init method. The entry and statement commands
// do their work right in Init: they build the entry, fill in account, kind and currency, keep it
// in fEntity and open its editor. The payment code commands only store the account in Init and act
// in DoIt. Uses of accounts, counter-parties and entries are counted, so each path, failures
// included, has to give back what it took. Two replaceable hooks supply the saved view's defaults
// and stand in for the windows.
MA_DEFINE_CLASS(TNewKontoeintragCommand, TNewEntityCommand)
MA_DEFINE_CLASS(TNewKontoauszugCommand, TNewEntityCommand)
MA_DEFINE_CLASS(TNewSepaCodeCommand, TCommand)
MA_DEFINE_CLASS(TNewClipboardCommand, TNewSepaCodeCommand)

namespace {

constexpr int16_t kNeuSepaEinzelUeberweisung = 34;
constexpr uint32_t kNeuZahlungsweg = 0x505A4547; // 'PZEG'
// The popup item DoIt of the clipboard command asks the editor for; 0 in the same argument leaves
// the popup as it is.
constexpr int16_t kNeuZweitesZahlungswegItem = 2;
// The next four are the field numbers under which UeberweisungAusText hands parsed texts to
// ImportFieldText.
constexpr int16_t kNeuFeldName = 11;
constexpr int16_t kNeuFeldZweck = 12;
constexpr int16_t kNeuFeldText = 29;
constexpr int16_t kNeuFeldSepaReferenz = 49;
constexpr int16_t kNeuEintragsTextLaenge = 255;

// Null until SetSichtVorgabenSuche is called; a saved view then contributes no defaults and the
// entry is set up as if there were none.
SichtVorgabenSuche gNeuSichtVorgabenSuche = nullptr;
// A member left empty here means that the program's own window is used for that step.
NeuerEintragOberflaeche gNeuOberflaeche;

// The entry's editor is opened first because the popup lives in its window. Any missing link on
// the way (no editor, no window, no such popup) leaves the editor as it opened, without an error.
void NeuProgrammEditor(TKontoeintrag* entry, TEntityList* list, int16_t popupItem) {
    entry->OpenEditWindow(list, false, nullptr);
    if (popupItem == 0)
        return;
    TView* editor = eintragsbefehl::EditorVon(entry);
    TView* window = editor ? editor->GetWindow() : nullptr;
    if (auto* popup = window ? dynamic_cast<TPopup*>(window->FindSubView(kNeuZahlungsweg)) : nullptr) {
        popup->SetCurrentItem(popupItem, true);
        // As if the user had chosen it: the editor follows the popup.
        popup->DoEvent(popup, popup->fEventNumber);
    }
}

// Takes over the caller's use of the account: it passes to the dialog on success and is released
// here on either failure. The account may be null.
void NeuProgrammLeser(int16_t viewID, TEigenkonto* account, bool picture) {
    TWindow* window = NewWindowFromViewResource(viewID, nullptr);
    if (!window) {
        // The release has to come before Failure, which leaves the function; the code below relies
        // on it not returning, since it goes on to use the window.
        if (account)
            ReleaseEntity(account);
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    }
    auto* dialog = dynamic_cast<TQRSepaCodeDialogView*>(window->FindSubView(eintragsbefehl::kDialogItem));
    if (!dialog) {
        // The window exists by now, so this path has to free it as well as the account.
        window->Free();
        if (account)
            ReleaseEntity(account);
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    }
    // The dialog holds the account from here on.
    dialog->fDefaultAccount = account;
    if (picture)
        dialog->StartPictureMode();
    else
        dialog->StartCameraMode();
}

// An installed replacement gets exactly the arguments the real editor would, so callers need not
// know which of the two runs.
void NeuOeffneEditor(TKontoeintrag* entry, TEntityList* list, int16_t popupItem) {
    if (gNeuOberflaeche.openEditor)
        gNeuOberflaeche.openEditor(entry, list, popupItem);
    else
        NeuProgrammEditor(entry, list, popupItem);
}

// The use of the account goes along to whichever reader runs. A replacement has to take it over
// just as NeuProgrammLeser does, because the callers have already let go of it.
void NeuStarteLeser(int16_t viewID, TEigenkonto* account, bool picture) {
    if (gNeuOberflaeche.startReader)
        gNeuOberflaeche.startReader(viewID, account, picture);
    else
        NeuProgrammLeser(viewID, account, picture);
}

// The default own account: the first of the account list, one use.
TEigenkonto* NeuStandardEigenkonto() {
    // Null without a messenger, so callers test the result before they set and release it.
    return gKontoMessenger ? gKontoMessenger->OwnAccountAt(1, true) : nullptr;
}

// The list keeps a use of its new entry while it holds its entities.
void NeuHalteFuerListe(TEntityList* list, TKontoeintrag* entry) {
    // Adds a use only if the list's model holds entities and this entry is the last one
    // registered. The answer therefore depends on when it is asked: the call belongs directly
    // after the list has created the entry.
    EntityViewModel* model = GetEntityViewModel();
    if (list && model && model->HoldsEntities(list) && model->IsLastRegistered(entry))
        entry->Retain();
}


// The clipboard's text (UTF-8) as the entries keep texts; bytes that are
// no UTF-8 text stay as they are.
std::string NeuZwischenablageText(const std::vector<uint8_t>& bytes) {
    // Two steps, UTF-8 to text and text to Mac Roman: "ü" arrives as the bytes C3 BC and leaves as
    // the single byte 9F. If either step yields nothing, the original bytes are returned
    // unchanged.
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto text = cf::DecodeText(raw, cf::Encoding::UTF8))
        if (const auto roman = cf::EncodeText(*text, cf::Encoding::MacRoman))
            return *roman;
    return std::string(raw);
}

// Accepts null, which lets the failure handlers call it for objects that were never given or
// already handed back and cleared.
void NeuGibFrei(TEntity* entity) {
    if (entity)
        ReleaseEntity(entity);
}

// A SEPA order type for the entry and account, as the account's default
// channel gives it; nothing when none can be derived.
void NeuNimmSepaAuftragsart(TKontoeintrag* entry, TEigenkonto* account) {
    // The results go into locals first, so the entry changes only when the mapping succeeds, and
    // then in both fields together. A null account leaves it untouched.
    int16_t state = 0;
    int16_t orderType = 0;
    if (account && MapToSepaAuftragsart(entry, account, state, orderType)) {
        entry->fStatus = state;
        entry->fAuftragsart = orderType;
    }
}

// The SEPA form of a new entry made from a national kind: a state from a
// saved view keeps its channel and takes the matching SEPA order type,
// otherwise the account's default channel gives both; a transfer without
// a SEPA order type takes the single SEPA transfer.
void NeuMacheSepa(TKontoeintrag* entry, TEigenkonto* account, bool keepState) {
    // Expects the entry to have its SEPA kind already, as the kind is read here. With keepState
    // only the order type is converted and fStatus stays as the saved view set it.
    if (keepState)
        entry->fAuftragsart = WandleAuftragsartNationalSepa(entry->GetKind(), entry->GetStatus(),
                                                             entry->GetAuftragsart(), 0, 0, 0);
    else
        NeuNimmSepaAuftragsart(entry, account);
    // Runs after both branches, so it also catches an account from which nothing could be derived.
    // Direct debits are left with whatever they have.
    if (entry->GetKind() == kArtSepaUeberweisung && !IsSepaUeberweisungArt(entry->GetAuftragsart()))
        entry->fAuftragsart = kNeuSepaEinzelUeberweisung;
}

// Brings the open editor in line with the account it shows; without an editor or an account
// nothing happens. A derived form is shown only if the saved view did not fix the state, since it
// would otherwise overwrite that choice. The foreign way is taken only by a SEPA transfer for
// which nothing was derived and which does not already count as one.
void ZeigeAbgeleiteteAuftragsart(TKontoeintragItemView* editor, TKontoeintrag* entry, bool stateFromSicht) {
    TEigenkonto* own = editor ? editor->GetEigenkonto() : nullptr;
    if (!own)
        return;
    int16_t state = 0;
    int16_t orderType = 0;
    const bool derived = MapToSepaAuftragsart(entry, own, state, orderType);
    if (derived && !stateFromSicht)
        editor->SetOrderForm(state, orderType, editor->GetTextKeyRaw(), true);
    else if (!derived && entry->GetKind() == kArtSepaUeberweisung && !entry->IsSepaUeberweisungEintrag())
        // A transfer the account cannot send in SEPA form goes the foreign
        // way the account offers.
        editor->ChooseForeignTransferType(false, true);
}

// The first byte is the length and the text follows: 3, 'E', 'U', 'R' gives "EUR". A length of 0
// gives an empty string.
std::string NeuPascalText(const unsigned char* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }

// The view's requests: (document, counter-party, saved view, account, list,
// view) from the entry lists, (document, saved view, list, view) from a
// saved view's list, (view, account) for a statement, (account) for the
// payment codes.
TCommand* MacheNeuenEintrag(const EintragsBefehl& request) {
    auto* document = request.objects.empty() ? nullptr : dynamic_cast<TEvtHandler*>(request.objects[0]);
    TFremdkonto* counterparty = nullptr;
    TSichtView* sicht = nullptr;
    TEigenkonto* account = nullptr;
    TEntityList* list = nullptr;
    TView* view = nullptr;
    // The number of objects tells the two request forms apart. In the shorter form counter-party
    // and account stay null, so the own account comes from the saved view's defaults or is the
    // standard one.
    if (request.objects.size() >= 6) {
        counterparty = BefehlsObjekt<TFremdkonto>(request, 1);
        account = BefehlsObjekt<TEigenkonto>(request, 3);
        list = BefehlsObjekt<TEntityList>(request, 4);
        view = BefehlsObjekt<TView>(request, 5);
    } else {
        // The saved view is not taken from the request directly but looked up from the view at
        // position 3.
        sicht = request.objects.size() > 1 ? FindSichtView(BefehlsObjekt<TView>(request, 3)) : nullptr;
        list = BefehlsObjekt<TEntityList>(request, 2);
        view = BefehlsObjekt<TView>(request, 3);
    }
    // Null without a saved view or without an installed lookup; the Init method then turns to the
    // given account or the standard one.
    SichtVorgaben* vorgaben = sicht && gNeuSichtVorgabenSuche ? gNeuSichtVorgabenSuche(sicht) : nullptr;
    auto* command = new TNewKontoeintragCommand();
    command->InitNewKontoeintragCommand(request.command, document, counterparty, vorgaben, account, list, view);
    return command;
}

TCommand* MacheNeuenAuszug(const EintragsBefehl& request) {
    TView* view = BefehlsObjekt<TView>(request, 0);
    auto* account = BefehlsObjekt<TEigenkonto>(request, 1);
    // Only an entity grid can name the list the statement belongs to; for any other view, or none,
    // the list is null.
    auto* grid = dynamic_cast<TEntityTextGridView*>(view);
    auto* command = new TNewKontoauszugCommand();
    command->InitNewKontoauszugCommand(request.command, nullptr, account, grid ? grid->fEntityList : nullptr, view);
    return command;
}

// The use of the account in the request passes to the command, which keeps it until DoIt or Free.
TCommand* MacheSepaCode(const EintragsBefehl& request) {
    auto* command = new TNewSepaCodeCommand();
    command->InitNewSepaCodeCommand(request.command, BefehlsObjekt<TEigenkonto>(request, 0));
    return command;
}

TCommand* MacheZwischenablage(const EintragsBefehl& request) {
    auto* command = new TNewClipboardCommand();
    command->InitNewClipboardCommand(request.command, BefehlsObjekt<TEigenkonto>(request, 0));
    return command;
}

} // namespace

// Several commands may lead to the same kind: 2330 and 2370 both give 2. A command without a kind
// of its own gives -1.
int16_t ArtFuerBefehl(int16_t command) {
    switch (command) {
    case 2330: case 2370: return 2;
    case 2332: case 2371: return 3;
    case 2334: case 2372: return 4;
    case 2336: case 2373: return 5;
    case 2338: return 7;
    case 2339: return 8;
    case 2340: return 6;
    case 2342: return 20;
    case 2343: return 17;
    case 2344: case 2381: return 9;
    case 2345: return 10;
    case 2346: case 2382: return 11;
    default: return -1;
    }
}

// Passing null switches the defaults of saved views off again.
void SetSichtVorgabenSuche(SichtVorgabenSuche lookup) { gNeuSichtVorgabenSuche = lookup; }
// The surface is copied, so the caller's object need not outlive the call; one with empty members
// brings back the program's own windows.
void SetNeuerEintragOberflaeche(const NeuerEintragOberflaeche& surface) { gNeuOberflaeche = surface; }

// ---- a new entry of a kind

void TNewKontoeintragCommand::InitNewKontoeintragCommand(int16_t command, TEvtHandler* document,
                                                         TFremdkonto* counterparty, SichtVorgaben* sicht,
                                                         TEigenkonto* account, TEntityList* list, TView* view) {
    // Takes over one use each of account and counterparty. Both are released on success as well as
    // on failure, and on failure the command also frees itself before the exception goes on, so
    // the caller must not touch it afterwards. The entry is declared outside the try block so that
    // the handler can reach it.
    TKontoeintrag* entry = nullptr;
    try {
        InitCommand(command, document, view, view ? view->GetScroller(false) : nullptr);
        fCanUndo = true;
        fCausesChange = true;
        fList = list;
        const int16_t kind = ArtFuerBefehl(command);
        if (list) {
            // The list decides which class of entry it creates, so the result is checked: an
            // entity that is no TKontoeintrag counts as a failure like null.
            entry = dynamic_cast<TKontoeintrag*>(list->CreateEntity());
            FailNil(entry);
            // Asked while the new entry is still the register's last one:
            // a change of kind, type or tag enters it anew, and a list that
            // holds its entities would later give back a use it never took.
            NeuHalteFuerListe(list, entry);
            entry->WechsleArtMitBetrag(kind);
        } else {
            entry = NewKontoeintrag(kKontoeintragType, 0, kind);
            FailNil(entry);
        }
        // A template made by the list keeps its type. Any other entry gets the type that goes with
        // its kind, whatever the list gave it.
        if (entry->GetTypeCode() != kVorlageKontoeintragType) {
            const bool kont = eintragsbefehl::IstKontArt(kind);
            entry->SetTypeCode(kont ? kKontoeintragType : kKontobuchEintragType);
        }
        entry->PrepareNew();
        // Own account and the saved view's defaults.
        if (sicht) {
            // An id of 0 or -1 names no particular account, so the standard one is used. If no
            // account is found, the entry simply keeps what it has.
            const int32_t id = sicht->GetSichtKontoID();
            TEigenkonto* chosen = id != 0 && id != -1 ? GetEigenkontoByID(id) : NeuStandardEigenkonto();
            if (chosen) {
                entry->SetEigenkontoEntity(chosen);
                ReleaseEntity(chosen);
            }
            // A balance never takes the saved view's state, and 0 means there is none to take.
            const int16_t state = sicht->GetSichtEintragsStatus();
            if (state != 0 && command != kNeuerSaldoCommand) {
                // The combination is tested with the order type the entry will really end up with:
                // for states 3 and 4 that is 1, otherwise its present one. State 3, for instance,
                // is tested as (kind, 3, 1) and, if valid, stored as status 3 with order type 1.
                // An invalid combination leaves both fields and fStateFromSicht alone.
                const int16_t orderType = state == 3 || state == 4 ? int16_t{1} : entry->GetAuftragsart();
                if (IsGueltigeKombination(entry->GetKind(), state, orderType)) {
                    entry->fStatus = state;
                    fStateFromSicht = true;
                    if (state == 3 || state == 4)
                        entry->fAuftragsart = 1;
                }
            }
            if (sicht->GetSichtDatumsWahl() == 2)
                entry->fBuchungsdatum = AddToDate(1, 0, 0, entry->fBuchungsdatum, false);
        } else if (account) {
            // The account of the request counts only when there is no saved view; the standard
            // account comes last.
            entry->SetEigenkontoEntity(account);
        } else if (TEigenkonto* chosen = NeuStandardEigenkonto()) {
            entry->SetEigenkontoEntity(chosen);
            ReleaseEntity(chosen);
        }
        // Cleared after the release so that a later failure does not release the account a second
        // time in the handler.
        NeuGibFrei(account);
        account = nullptr;
        TEigenkonto* own = entry->GetEigenkonto();
        if (own)
            entry->SetWaehrung(own->GetKontowaehrung());
        // National transfers and debits become SEPA ones where the account
        // takes those.
        if (own && (entry->GetKind() == kArtUeberweisung || entry->GetKind() == kArtLastschrift) &&
            own->IsSepaFormFuer(entry->GetKind())) {
            // The kind changes before NeuMacheSepa runs, because that derives the order type from
            // the entry's new kind.
            const int16_t sepaKind =
                entry->GetKind() == kArtUeberweisung ? kArtSepaUeberweisung : kArtSepaLastschrift;
            entry->WechsleArtMitBetrag(sepaKind);
            NeuMacheSepa(entry, own, fStateFromSicht);
        }
        // Comes after the change to SEPA, so that a national debit that has just become a SEPA one
        // also gets its sequence type. With a mandate valid today that is 2 if the mandate has
        // been used before and 1 if not; without a valid one it is left as it is.
        if (counterparty) {
            entry->SetFremdkontoID(counterparty->GetID(), false);
            if (entry->GetKind() == kArtSepaLastschrift && counterparty->IsMandatGueltigAm(Today()))
                entry->SetSequenzTyp(counterparty->GetMandatLetzteNutzung() != 0 ? 2 : 1);
            ReleaseEntity(counterparty);
            counterparty = nullptr;
        }
        if (command == kNeuerSaldoCommand) {
            // A balance is stored before its editor opens.
            entry->fGebuchtDatum = Today();
            entry->fValutaDatum = Today();
            entry->Save(nullptr, 0);
        }
        // From here on the command holds the entry; until this line only the local pointer does.
        fEntity = entry;
    } catch (...) {
        // The entry is released here and fEntity cleared before Free, so Free cannot come across
        // an entry that has already been given back.
        NeuGibFrei(account);
        NeuGibFrei(counterparty);
        if (entry)
            ReleaseEntity(entry);
        fEntity = nullptr;
        Free();
        throw;
    }
    NeuOeffneEditor(entry, list, 0);
    // EditorVon may give nothing or an editor of another class; the cast then yields null and the
    // call does nothing. It has to follow the opening, as it works on the account shown in the
    // editor.
    ZeigeAbgeleiteteAuftragsart(dynamic_cast<TKontoeintragItemView*>(eintragsbefehl::EditorVon(entry)), entry,
                                fStateFromSicht);
}

// ---- the next statement

void TNewKontoauszugCommand::InitNewKontoauszugCommand(int16_t command, TEvtHandler* document, TEigenkonto* account,
                                                       TEntityList* list, TView* view) {
    // Follows the same pattern as the new entry: on failure account and entry are released, the
    // command frees itself and the exception goes on.
    TKontoeintrag* entry = nullptr;
    try {
        InitCommand(command, document, view, view ? view->GetScroller(false) : nullptr);
        fCanUndo = true;
        fCausesChange = true;
        fList = list;
        entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
        FailNil(entry);
        entry->InitKontoauszug(account, "", Today());
        entry->PrepareNew();
        // The statement is stored before its editor opens, so it already exists in the database
        // when the user first sees it.
        entry->Save(nullptr, 0);
        fEntity = entry;
    } catch (...) {
        NeuGibFrei(account);
        if (entry)
            ReleaseEntity(entry);
        fEntity = nullptr;
        Free();
        throw;
    }
    NeuOeffneEditor(entry, list, 0);
    // The account is held until the editor is open and only then given back.
    NeuGibFrei(account);
}

// ---- payment codes

void TNewSepaCodeCommand::InitNewSepaCodeCommand(int16_t command, TEigenkonto* account) {
    // Neither undoable nor a change, since DoIt merely starts a reader; the clipboard command
    // inherits this.
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fAccount = account;
}

// Releases the account only if DoIt has not run: DoIt hands it on or releases it and clears the
// field.
void TNewSepaCodeCommand::Free() {
    NeuGibFrei(fAccount);
    fAccount = nullptr;
    TCommand::Free();
}

void TNewSepaCodeCommand::DoIt() {
    // The field is cleared before the reader starts. The reader owns the account from then on,
    // even if it fails, and Free must not release it again.
    TEigenkonto* account = fAccount;
    fAccount = nullptr;
    NeuStarteLeser(kSepaCodeView, account, false);
}

void TNewClipboardCommand::InitNewClipboardCommand(int16_t command, TEigenkonto* account) {
    InitNewSepaCodeCommand(command, account);
}

// Hands over the account exactly as the camera command's DoIt does, but starts the reader on its
// picture view.
void TNewClipboardCommand::ReadClipboardPicture() {
    TEigenkonto* account = fAccount;
    fAccount = nullptr;
    NeuStarteLeser(kSepaBildView, account, true);
}

// Returns a new transfer with one use for the caller; the account is only borrowed and may be
// null. Fields the parser left empty are not written, so the entry keeps what PrepareNew gave it
// there.
TKontoeintrag* UeberweisungAusText(std::string_view text, TEigenkonto* account) {
    std::string clean;
    clean.reserve(text.size());
    // Bytes of value 1A are dropped wherever they stand; everything else reaches the parser
    // unchanged.
    for (char c : text)
        if (c != 0x1A)
            clean += c;
    // Length-prefixed buffers, a length byte and up to 255 characters. Being zeroed, each reads as
    // empty unless the parser fills it, and the checks on the first byte below rest on that.
    std::array<unsigned char, 256> iban{}, bic{}, name{}, currency{}, purposeCode{}, remittance{}, reference{},
        normalised{};
    double amount = 0;
    // The currency alone starts with a value, so an amount without a stated currency counts as
    // euros.
    currency[0] = 3;
    std::copy_n("EUR", 3, currency.begin() + 1);
    // Length-prefixed as well: one character, the carriage return (13).
    const unsigned char separator[2] = {1, 13};
    // What the parser read is used whatever its result.
    (void)HBCIParseUeberweisung(reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int32_t>(clean.size()), separator, iban.data(), bic.data(), name.data(),
                                &amount, currency.data(), purposeCode.data(), remittance.data(), reference.data(),
                                normalised.data());
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtSepaUeberweisung);
    FailNil(entry);
    try {
        entry->PrepareNew();
        if (account)
            entry->SetEigenkontoEntity(account);
        if (iban[0] != 0)
            entry->SetFremdKontonummer(NeuPascalText(iban.data()).substr(0, kKontonummerLength));
        if (bic[0] != 0)
            entry->SetFremdBankcode(NeuPascalText(bic.data()).substr(0, kBankcodeLength));
        if (name[0] != 0)
            (void)entry->ImportFieldText(kNeuFeldName, NeuPascalText(name.data()), nullptr);
        // An amount of 0 is treated as not given. Others are passed on in hundredths, 12.34 as
        // 1234, and a currency text that maps to no code falls back to euros.
        if (amount != 0) {
            WaehrungCode code = TextToWaehrungCode(NeuPascalText(currency.data()));
            entry->SetBetragInWaehrung(code != 0 ? code : kWaehrungEUR, amount * 100.0);
        }
        if (purposeCode[0] != 0)
            entry->SetPurposeCodeText(NeuPascalText(purposeCode.data()));
        if (remittance[0] != 0)
            (void)entry->ImportFieldText(kNeuFeldZweck, NeuPascalText(remittance.data()), nullptr);
        if (reference[0] != 0)
            (void)entry->ImportFieldText(kNeuFeldSepaReferenz, NeuPascalText(reference.data()), nullptr);
        if (normalised[0] != 0)
            (void)entry->ImportFieldText(kNeuFeldText, NeuPascalText(normalised.data()).substr(0, kNeuEintragsTextLaenge),
                                         nullptr);
        // Done last, when kind, account and the parsed fields are in place for the mapping to look
        // at.
        NeuNimmSepaAuftragsart(entry, account);
    } catch (...) {
        // The entry has not reached the caller yet, so its use has to be given back here.
        ReleaseEntity(entry);
        throw;
    }
    return entry;
}

// A picture has precedence over text if the system is recent enough; the version is tested first,
// so older systems are never asked for the type. Without either, the empty text still goes through
// the parser and an editor opens on the resulting entry.
void TNewClipboardCommand::DoIt() {
    if (cf::SystemVersionBCD() >= kSystemMitBildZwischenablage && ui::ClipboardHasType("image/png")) {
        ReadClipboardPicture();
        return;
    }
    std::string text;
    if (const std::optional<std::vector<uint8_t>> bytes = ui::GetClipboardBytes("text/plain"))
        text = NeuZwischenablageText(*bytes);
    TKontoeintrag* entry = UeberweisungAusText(text, fAccount);
    // The command keeps the account while the text is parsed, so that Free can still release it if
    // that fails.
    NeuGibFrei(fAccount);
    fAccount = nullptr;
    // The command does not keep this entry in a field. Its own use is therefore given back on both
    // paths, whether the editor opened or not.
    try {
        NeuOeffneEditor(entry, nullptr, kNeuZweitesZahlungswegItem);
    } catch (...) {
        ReleaseEntity(entry);
        throw;
    }
    ReleaseEntity(entry);
}

void InitUNewKontoeintragCommand() {
    // The SEPA-code command reads the code in the reader's dialog, made by
    // class name from its view.
    InitUSepaCodeReader();
    // Each factory reads its objects by position, so whoever sends a request under one of these
    // names has to keep to the order that factory expects.
    RegisterEintragsBefehl("TNewKontoeintragCommand", &MacheNeuenEintrag);
    RegisterEintragsBefehl("TNewKontoauszugCommand", &MacheNeuenAuszug);
    RegisterEintragsBefehl("TNewSepaCodeCommand", &MacheSepaCode);
    RegisterEintragsBefehl("TNewClipboardCommand", &MacheZwischenablage);
}
