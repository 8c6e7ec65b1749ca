/*
 * Presents account entries and templates as list views and turns menu commands, drops and entity
 * events into requests. DoSetupMenus gathers the state of selection and list with GetFreigabeLage,
 * lets EintragsFreigaben derive a map of enabled commands and applies it. DoMenuCommand and
 * NewDropCommand fill an EintragsBefehl, which MakeEintragsBefehl passes to a maker registered
 * under the class name or keeps in a placeholder command. Window lookups, alerts and account
 * questions go through the shared gDienste table, whose entries may be unset, so
 * InstallEintragsAnsichtDienste has to run before views can answer them. Subclasses differ mainly
 * in their account, their settings key and the entities they claim as their own.
 */
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragExportEntityCommand.h"
#include "UKontoeintragImportCommand.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "UEigenkonto.h"
#include "UEntityChooser.h"
#include "UEntityClipboard.h"
#include "UEntityView.h"
#include "UAbgleichZeitraum.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UIconFamilyView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragIconList.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragServices.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UUnsortedKontoeintragList.h"
#include "UVorlageKontoeintrag.h"
#include "UWaehrungCode.h"
#include "UWindow.h"
#include "UKontoeintragDropCommand.h"
#include "UMarkAsCommand.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TVorgemerkterEintragsBefehl, TCommand)
MA_DEFINE_CLASS(TKontoeintragIconKarteiView, TDragCopyEntityListView)
MA_DEFINE_CLASS(TKontoeintragKarteiView, TKontoeintragIconKarteiView)
MA_DEFINE_CLASS(TKontoeintragNoChangesKarteiView, TKontoeintragKarteiView)
MA_DEFINE_CLASS(TKontoeintragAssistentKarteiView, TKontoeintragNoChangesKarteiView)
MA_DEFINE_CLASS(TKontoeintragSepaXMLImportKarteiView, TKontoeintragNoChangesKarteiView)
MA_DEFINE_CLASS(TKontoeintragSichtKarteiView, TKontoeintragKarteiView)
MA_DEFINE_CLASS(TKontoeintragAuszugKarteiView, TKontoeintragKarteiView)
MA_DEFINE_CLASS(TKontoeintragOrdnerKarteiView, TKontoeintragAuszugKarteiView)
MA_DEFINE_CLASS(TKontoeintragSammlerKarteiView, TKontoeintragKarteiView)
MA_DEFINE_CLASS(TVorlageKarteiView, TKontoeintragIconKarteiView)
MA_DEFINE_CLASS(TKontoeintragIconKarteiChooserView, TEntityChooserListView)
MA_DEFINE_CLASS(TKontoeintragKarteiChooserView, TKontoeintragIconKarteiChooserView)

TEntityList* gVorlagenFensterListe = nullptr;

namespace {

// Each code packs four ASCII characters with the first in the highest byte, so 'K' (0x4B) leads
// 0x4B4F4E54. They are compared as plain integers with the type codes of lists, references and
// events.
constexpr uint32_t kTypeKONT = 0x4B4F4E54; // 'KONT'
constexpr uint32_t kTypeKNTA = 0x4B4E5441; // 'KNTA'
constexpr uint32_t kTypeKNTF = 0x4B4E5446; // 'KNTF'
constexpr uint32_t kTypeKATE = 0x4B415445; // 'KATE'
constexpr uint32_t kTypeKOKA = 0x4B4F4B41; // 'KOKA'
constexpr uint32_t kTypeEKON = 0x454B4F4E; // 'EKON'
constexpr uint32_t kTypeFKON = 0x464B4F4E; // 'FKON'
constexpr uint32_t kTypeTEXT = 0x54455854; // 'TEXT'
constexpr uint32_t kCreatorZTVo = 0x5A54566F; // 'ZTVo'
// These three arrive as the event argument of EntityChanged, next to a type code from the block
// above.
constexpr uint32_t kEventInsert = 0x45494E53; // 'EINS'
constexpr uint32_t kEventUpdate = 0x45555044; // 'EUPD'
constexpr uint32_t kEventDelete = 0x4544454C; // 'EDEL'

// String list for printing: items 7 to 12 serve the template list, 13 to 18 the statement and
// collector texts, 19 and 20 their titles.
constexpr int16_t kTexte = 2301;
constexpr int16_t kConfirmDeleteAlert = 2309;
constexpr int16_t kConfirmDuplicateAlert = 2315;
constexpr int16_t kMergeAlert = 3214;
constexpr int16_t kEintragDropCommand = 420;
constexpr int16_t kVorlagePasteCommand = 105;
// Counted in Mac ticks of a sixtieth of a second, 18000 is five minutes. DoIdle needs no finer
// pace because it only looks for a change of date.
constexpr int32_t kIdleTicks = 18000;
// Style bits that PrepareRow combines with a bitwise or, so an entry can be both at once (1 | 2 =
// 3).
constexpr uint8_t kFaceBold = 1;
constexpr uint8_t kFaceItalic = 2;

// The table is a local static, so it exists at the first registration even if that comes from
// another static initializer. std::less<> lets find take a string_view without building a string
// first.
std::map<std::string, EintragsBefehlMacher, std::less<>>& Macher() {
    static std::map<std::string, EintragsBefehlMacher, std::less<>> makers;
    return makers;
}

// Shared by all views here. An entry may be empty, so each use tests it before calling and has its
// own fallback.
EintragsAnsichtDienste gDienste;

// A missing view, a view without a window, or a window that is not a TWindow all end in a null
// window for StdAlert. The result is the number of the item chosen.
int16_t WindowAlert(int16_t alertID, TView* view) {
    TView* window = view ? view->GetWindow() : nullptr;
    auto* frameworkWindow = dynamic_cast<TWindow*>(window);
    return StdAlert(alertID, frameworkWindow ? frameworkWindow->fWindow : nullptr);
}

int16_t AskAlert(int16_t alertID, TView* view) {
    return gDienste.alert ? gDienste.alert(alertID, view) : WindowAlert(alertID, view);
}

// The tick count reaches an installed service; the AppBeep fallback takes no length.
void Beep(int16_t ticks) {
    if (gDienste.beep)
        gDienste.beep(ticks);
    else
        AppBeep();
}

// The statement or collector entry a window shows: the entity of the
// window's entity view, without a use.
TKontoeintrag* ShownEntry(TView* view) {
    // dynamic_cast of null yields null, so a missing view, a missing dialog view and an entity of
    // another class all give nullptr without further tests.
    auto* entityView = dynamic_cast<TEntityView*>(view ? view->GetDialogView() : nullptr);
    return entityView ? dynamic_cast<TKontoeintrag*>(entityView->fEntity) : nullptr;
}

// GetEigenkontoByID hands out a use, which passes to the caller; ShownAccount gives it back when
// it was not asked for. An account ID of 0 means there is none and skips the lookup.
TEigenkonto* AccountOfShownEntry(TView* view) {
    TKontoeintrag* shown = ShownEntry(view);
    const int32_t id = shown ? shown->GetEigenkontoID() : 0;
    return id != 0 ? GetEigenkontoByID(id) : nullptr;
}

// 0 stands for nothing shown. BelongsToShown compares this value with an entry's GetSammlerID, so
// with 0 it matches entries that have no collector ID.
int32_t IdOfShownEntry(TView* view) {
    TKontoeintrag* shown = ShownEntry(view);
    return shown ? shown->GetID() : 0;
}

bool AccountAllowsKind(TEigenkonto* account, int16_t kind, int16_t variant) {
    return account && account->IsZahlungsartErlaubt(kind, variant, 0);
}

// Rows of these kinds are drawn grey on screen, and in a saved view they are the only targets for
// dropped entries (17 and 22, not 20).
bool IsBalanceKind(int16_t kind) { return kind == 17 || kind == 20 || kind == 22; }
// Kind 16 is refused like the balance kinds as a template source and as a target for categories,
// but it is not greyed.
bool IsListOnlyKind(int16_t kind) { return kind == 16 || IsBalanceKind(kind); }

// Rows count from 1; 0 or less means no row and gives nullptr. Callers use the result in place and
// do not release it.
TKontoeintrag* EntryAtRow(TEntityList* list, int16_t row) {
    if (!list || row <= 0)
        return nullptr;
    return dynamic_cast<TKontoeintrag*>(list->EntityAt(row));
}

// A view without a list counts as not writable, so callers need no separate null test before they
// build a command.
bool ListWritable(TEntityList* list) { return list && !list->IsReadOnly(); }

// The limit counts bytes, not characters: 40 bytes become 31, and 31 stay as they are.
std::string Cut31(std::string text) {
    if (text.size() > 31)
        text.resize(31);
    return text;
}

// The references of the 'ENTI' flavours a drag carries.
std::vector<EntityReferenceRecord> DragReferences(ui::DragRef drag, bool& onlyReferences) {
    std::vector<EntityReferenceRecord> references;
    // Starts true for a real drag and is cleared by an entity flavour that is too short or by
    // finding no reference. Flavours of other types are passed over and leave it as it is.
    onlyReferences = drag != nullptr;
    if (!drag)
        return references;
    const std::string mime = FlavorToMimeType(kEntityReferenceFlavor);
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != mime)
            continue;
        EntityReferenceRecord reference;
        // Longer data is accepted and only its head is read; shorter data would make the copy
        // below run past the end of the buffer.
        if (bytes.size() < sizeof reference) {
            onlyReferences = false;
            continue;
        }
        // Copied rather than cast, because the flavour's bytes carry no promise of alignment for
        // the record.
        std::memcpy(&reference, bytes.data(), sizeof reference);
        references.push_back(reference);
    }
    // std::all_of is true for an empty range, so without this a drag that holds no references
    // would pass the tests in CanAcceptDrag and DragHasOnlyType.
    if (references.empty())
        onlyReferences = false;
    return references;
}

// Reads a resource as a row of 16-bit numbers. A missing resource and an empty one both give an
// empty vector, and an odd last byte is dropped: 7 bytes yield 3 numbers.
std::vector<int16_t> ItemMapOrEmpty(int16_t id) {
    mm::Handle map = res::GetResource(res::MakeResType("IMAP"), id);
    if (!map)
        return {};
    // Detaching makes the handle ours. Otherwise DisposeHandle below would free memory the
    // resource manager still keeps in its map.
    res::DetachResource(map);
    std::vector<int16_t> fields(static_cast<size_t>(mm::GetHandleSize(map) / 2));
    if (!fields.empty())
        std::memcpy(fields.data(), *map, fields.size() * 2);
    mm::DisposeHandle(map);
    return fields;
}

// Lists handed over are freed; entries give their use back.
void GebeAbgegebenesFrei(std::vector<TMAObject*>& owned) {
    // The entity test has to come first: an entity is also a TMAObject and would otherwise be
    // freed outright while others still hold uses of it. Null slots are skipped.
    for (TMAObject* object : owned) {
        if (auto* entity = dynamic_cast<TEntity*>(object))
            ReleaseEntity(entity);
        else if (object)
            object->Free();
    }
    // Emptying the vector keeps a second call on the same request from releasing the objects
    // twice.
    owned.clear();
}

// Takes a use for each entry it adds, which whoever receives the vector must give back. Entities
// of other classes are skipped.
void CollectSelected(TEntity* entity, std::vector<TKontoeintrag*>& into) {
    if (auto* entry = dynamic_cast<TKontoeintrag*>(entity)) {
        entry->Retain();
        into.push_back(entry);
    }
}

} // namespace

// ---- the commands

void RegisterEintragsBefehl(std::string_view className, EintragsBefehlMacher maker) {
    // A second registration under the same name replaces the first, and a null maker removes the
    // name, after which requests for it become placeholder commands again.
    if (maker)
        Macher()[std::string(className)] = maker;
    else if (auto at = Macher().find(className); at != Macher().end())
        Macher().erase(at);
}

// The request is taken by value so that its owned list can be emptied here. On success the command
// answers for those objects; a caller must not release them as well.
TCommand* MakeEintragsBefehl(EintragsBefehl request) {
    if (auto at = Macher().find(request.className); at != Macher().end()) {
        TCommand* command = at->second(request);
        if (!command) {
            // The maker delivered nothing, so no command will give the owned objects back. It has
            // to happen before Failure signals the error.
            GebeAbgegebenesFrei(request.owned);
            Failure(-108, 0);
        }
        return command;
    }
    // Without a maker the request is not lost: the placeholder keeps it whole, including the
    // objects it has to release.
    auto* command = new TVorgemerkterEintragsBefehl();
    command->InitVorgemerkterEintragsBefehl(request);
    return command;
}

// The first view among the objects becomes the command's view. The slots are positional and may be
// null, which the cast skips: in the merge request the view is found in the third slot, behind a
// list and a null.
void TVorgemerkterEintragsBefehl::InitVorgemerkterEintragsBefehl(const EintragsBefehl& request) {
    TView* view = nullptr;
    for (TMAObject* object : request.objects)
        if (auto* asView = dynamic_cast<TView*>(object); asView && !view)
            view = asView;
    InitCommand(request.command, nullptr, view, nullptr);
    // The copy includes the owned list, so from here on Free is responsible for releasing those
    // objects.
    fRequest = request;
}

// The owned objects go first, because the object must not be touched again once TCommand::Free has
// run.
void TVorgemerkterEintragsBefehl::Free() {
    GebeAbgegebenesFrei(fRequest.owned);
    TCommand::Free();
}

// Hands out the table itself, not a copy, so a changed entry takes effect for all views at their
// next call.
EintragsAnsichtDienste& GetEintragsAnsichtDienste() { return gDienste; }

// ---- rows

EintragsZeilenstil ZeilenstilFuer(TKontoeintrag* entry, bool printing, DMYLong referenceDate) {
    // A null entry gets the default style. Emphasis sets bold regardless of the other states, so
    // bold combines with italic and with either colour.
    EintragsZeilenstil style;
    if (!entry)
        return style;
    style.bold = entry->IsEmphasized();
    const bool pending = entry->IsPendingEntry();
    const bool templ = entry->GetIstVorlage();
    style.italic = pending && !templ && !entry->IsGebucht();
    // Balance rows leave here on screen and never reach the red test. In print they skip the grey
    // and are treated like other entries.
    if (IsBalanceKind(entry->GetKind()) && !printing) {
        style.grey = true;
        return style;
    }
    const DMYLong due = entry->GetAusgefuehrtDatum();
    // A date of 0 counts as no date, and an entry dated on the reference day itself is not red; it
    // turns red once the reference date has moved past it.
    style.red = !pending && !templ && due != 0 && due < referenceDate;
    return style;
}

// SEPA transfers and debits to a German account get the icon of the plain transfer or debit; other
// kinds keep their own. The entry must not be null, which both callers check.
int16_t IconArtFuer(TKontoeintrag* entry) {
    const int16_t kind = entry->GetKind();
    if (kind != kArtSepaUeberweisung && kind != kArtSepaLastschrift)
        return kind;
    const std::string account = entry->GetFremdKontonummer(entry->GetFremdFormat());
    // More than the bare country prefix is required: "DE1" counts as German, while "DE" alone and
    // numbers starting with "FR" keep the SEPA icon.
    if (account.size() > 2 && account.compare(0, 2, "DE") == 0)
        return kind == kArtSepaUeberweisung ? kArtUeberweisung : kArtLastschrift;
    return kind;
}

// Integer division drops small insets: inset 8 with line height 15 gives 2 + 15 = 17, inset 3 adds
// nothing, and a line height of 40 is capped at 32.
int16_t EintragsIconSeite(int16_t verticalInset, int16_t lineHeight) {
    return static_cast<int16_t>(std::min(32, verticalInset / 4 + lineHeight));
}

// ---- enabling

std::map<int16_t, bool> EintragsFreigaben(EintragsAnsicht view, const EintragsFreigabeLage& s) {
    // Only commands entered here are touched by DoSetupMenus. One that is absent keeps the state
    // the inherited setup gave it, which is different from an entry of false.
    std::map<int16_t, bool> on;
    const bool selection = s.selected > 0;
    const bool writable = s.writable;
    // Templates have a command set of their own and return before any account book command is
    // entered.
    if (view == EintragsAnsicht::Vorlage) {
        for (int16_t command : {2370, 2371, 2372, 2373, 2381, 2382, 2379})
            on[command] = writable;
        for (int16_t command : {2374, 2380})
            on[command] = selection;
        for (int16_t command : {2375, 2376, 2377, 2378, 2385, 103})
            on[command] = selection && writable;
        on[2300] = s.showsTemplateWindowList;
        // Clipboard state is filled in by the template view's DoSetupMenus, not by
        // GetFreigabeLage, so other callers must set it themselves.
        on[105] = writable && s.clipboardHasEntries;
        return on;
    }
    // Plain icon lists and choosers add nothing, so their menus stay as the base class left them.
    if (view == EintragsAnsicht::Icon || view == EintragsAnsicht::IconChooser || view == EintragsAnsicht::Chooser)
        return on;
    for (int16_t command : {2311, 2320, 2355, 2358, 2359})
        on[command] = selection;
    for (int16_t command : {2312, 2313, 2314, 2316, 2348})
        on[command] = selection && writable;
    on[2315] = selection && writable && s.typeCode == kTypeKNTA;
    for (int16_t command : {2321, 2347})
        on[command] = writable;
    // Statements and folders share these marks; the folder alone gets 2351 on top.
    if (view == EintragsAnsicht::Auszug || view == EintragsAnsicht::Ordner) {
        on[2352] = on[2350] = selection && writable && s.typeCode == kTypeKNTA;
        on[2354] = selection && writable;
        if (view == EintragsAnsicht::Ordner)
            on[2351] = selection && writable;
    }
    // Entries made here override the general ones above, since assigning to an existing key
    // replaces its value.
    if (view == EintragsAnsicht::Sicht) {
        const bool pending = writable && s.typeCode == kTypeKNTA;
        // The execution commands need a KONT list, while everything that depends on pending needs
        // a KNTA list, so the two groups are never enabled together.
        on[2650] = on[2652] = selection && !s.executionRunning && writable && s.typeCode == kTypeKONT;
        // Merging needs at least two entries; the counterpart search below needs exactly one.
        on[3230] = selection && pending && s.selected > 1;
        on[2384] = s.selected == 1 && pending;
        on[2351] = on[2352] = on[2350] = selection && pending;
        on[2354] = on[2348] = selection && writable;
        on[2357] = true;
        // Without a single account these keys stay out of the map altogether instead of being
        // entered as false.
        if (pending && s.restrictedToAccount) {
            on[2341] = s.accountAllowsBalance;
            for (int16_t command : {2343, 2342, 2356, 2349})
                on[command] = true;
        }
    }
    return on;
}

// ---- drops

bool NimmtReferenzAn(EintragsAnsicht view, uint32_t typeCode, TKontoeintrag* entry) {
    // Statement-like views and saved views judge by type code alone. Templates also look at the
    // entry: a null entry or one of the kinds 16, 17, 20 and 22 is refused. Plain lists and
    // choosers take nothing.
    switch (view) {
    case EintragsAnsicht::Sicht:
    case EintragsAnsicht::Auszug:
    case EintragsAnsicht::Ordner:
        return typeCode == kTypeKATE || typeCode == kTypeKNTA || typeCode == kTypeKNTF || typeCode == kTypeKONT;
    case EintragsAnsicht::Vorlage:
        return (typeCode == kTypeKONT || typeCode == kTypeKNTA) && entry && !IsListOnlyKind(entry->GetKind());
    default:
        return false;
    }
}

// Categories need a real row whose kind can carry one, while entries dropped on a saved view need
// a row of kind 17 or 22. So on a row of kind 17 in a saved view a category is refused and an
// entry is accepted. Other views accept entries even at row 0.
bool NimmtAblageAufZeile(EintragsAnsicht view, bool category, int16_t row, int16_t kind) {
    if (category)
        return row != 0 && !IsListOnlyKind(kind);
    if (view == EintragsAnsicht::Sicht)
        return row != 0 && (kind == 22 || kind == 17);
    return true;
}

// ---- merge

TCommand* MacheZusammenfuehrung(const std::vector<TKontoeintrag*>& selected, TView* view) {
    // Splits the selection into booked and other entries, because a merge joins one side with the
    // other. The two lists stay ours until the request takes them over in its owned list.
    auto* booked = new TUnsortedKontoeintragList();
    booked->InitUnsortedKontoeintragList();
    auto* others = new TUnsortedKontoeintragList();
    others->InitUnsortedKontoeintragList();
    double bookedSum = 0;
    for (TKontoeintrag* entry : selected) {
        // The uses held by the selection are given back by DoMenuCommand as soon as this returns,
        // so the lists need uses of their own.
        entry->Retain();
        if (entry->IsGebucht()) {
            // The kind supplies the sign, so entries in opposite directions offset each other:
            // 3000 and 2000, both with sign -1, add up to -5000.
            bookedSum += entry->GetBetrag(entry->GetWaehrung()) * VorzeichenFuerArt(entry->GetKind());
            booked->Add(entry);
        } else {
            others->Add(entry);
        }
    }
    // One side is empty, so there is nothing to join. No request will own the lists in this case,
    // and they are freed here before the user is told.
    if (booked->GetSize() == 0 || others->GetSize() == 0) {
        booked->Free();
        others->Free();
        AskAlert(kMergeAlert, view);
        return nullptr;
    }
    TKontoeintrag* collective = nullptr;
    // A single unbooked entry may be the collective of the booked ones. It qualifies when its
    // member count equals the number of booked entries and both sums agree once rounded: three
    // members and -5000 match booked entries of -3000, -1500 and -500. The rounding keeps
    // floating-point residue from spoiling the comparison.
    if (others->GetSize() == 1) {
        auto* candidate = static_cast<TKontoeintrag*>(others->At(1));
        const double amount =
            candidate->GetBetrag(candidate->GetWaehrung()) * VorzeichenFuerArt(candidate->GetKind());
        if (candidate->GetSammlerMitgliederAnzahl() == booked->GetSize() &&
            std::round(amount) == std::round(bookedSum)) {
            // The collective stands for its members: they are merged.
            collective = candidate;
            // The extra use has to be taken before DeleteAll, since the entry must outlive its
            // place in the list. It passes to the request through owned further down.
            collective->Retain();
            others->DeleteAll();
            if (TSammlerList* members = collective->GetSammlerMitglieder()) {
                const int32_t count = members->GetSize();
                for (int32_t i = 1; i <= count; ++i)
                    if (auto* member = static_cast<TKontoeintrag*>(members->GetEntity(i, 0)))
                        others->Add(member);
                members->Free();
            }
        }
    }
    // The objects are positional, with nulls for slots this command does not fill. The second list
    // names what the command has to give back when it is freed.
    EintragsBefehl request{"TMultiMergeCommand", 3230, {booked, nullptr, view, nullptr, nullptr, collective, others},
                           {}, {booked, others}};
    if (collective)
        request.owned.push_back(collective);
    return MakeEintragsBefehl(request);
}

// ---- the icon view

void TKontoeintragIconKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                   int32_t length, int32_t& position) {
    // The base call comes first because the icon size below is worked out from the row gap and
    // line height it leaves behind.
    TDragCopyEntityListView::InitFromResource(document, superview, record, length, position);
    fIconColumn = 1;
    fIconSize = EintragsIconSeite(fRowGap, fLineHeight);
    fIconColumnInset = static_cast<int16_t>(fIconSize + 10);
    fFitLastColumn = true;
    fAcceptsDropBetweenRows = false;
    // Every entry list keeps its columns per user under the key its class
    // names: the account book per account, a saved view's list per view.
    fSaveColumnSettings = true;
}

// The icon follows from the kind shown, the entry's status and whether its order type is a
// scheduled one. A row without an entry has no icon.
TIconFamily* TKontoeintragIconKarteiView::GetRowIcon(int16_t row) {
    TKontoeintrag* entry = EntryAtRow(fEntityList, row);
    if (!entry)
        return nullptr;
    return GetKontoeintragIconList()->FindIcon(IconArtFuer(entry), entry->GetStatus(),
                                              IsTerminAuftragsart(entry->GetAuftragsart()));
}

// The size is worked out anew on each call, and fIconSize and fIconColumnInset follow it, so they
// stay right if gap or line height change. With row gap 8, line height 15, column gap 6 and a cell
// at (0, 100), the icon is 17 wide, sits at (3, 104) and the inset becomes 27.
CGRect TKontoeintragIconKarteiView::GetRowIconRect(int16_t row) {
    const VRect cell = GetCellRect({row, fIconColumn});
    const int16_t inset = static_cast<int16_t>(fRowGap);
    const int16_t side = EintragsIconSeite(inset, fLineHeight);
    fIconSize = side;
    fIconColumnInset = static_cast<int16_t>(side + 10);
    return CGRect{{static_cast<float>(cell.left + fColumnGap / 2), static_cast<float>(cell.top + inset / 2)},
                  {static_cast<float>(side), static_cast<float>(side)}};
}

void TKontoeintragIconKarteiView::DrawRowIcon(cg::Context* context, int16_t row, bool selected) {
    TIconFamily* icon = GetRowIcon(row);
    TKontoeintrag* entry = EntryAtRow(fEntityList, row);
    // All four are needed further down: the icon and its image are dereferenced for drawing, and
    // the entry decides on the second copy and the badge.
    if (!context || !icon || !icon->fIconRef || !entry)
        return;
    const CGRect square = GetRowIconRect(row);
    const auto transform = selected ? cg::ImageTransform::kSelected : cg::ImageTransform::kNone;
    cg::DrawImageWithTransform(*context, square, *icon->fIconRef, transform);
    if (entry->IsEmphasized()) {
        // The copy shows only beside and below the first icon.
        CGRect behind = square;
        behind.origin.x += 2;
        behind.origin.y += 2;
        // The clip is saved and restored around the second copy; left in place it would cut off
        // the badge and whatever is drawn afterwards.
        context->SaveState();
        cg::Shape outside(behind);
        context->ClipToShape(outside.Difference(cg::Shape(square)));
        cg::DrawImageWithTransform(*context, behind, *icon->fIconRef, transform);
        context->RestoreState();
    }
    if (entry->GetBadgeFlag()) {
        TIconFamilyFromFile* badge = GetKontoeintragIconList()->fBadgeIcon;
        if (badge && badge->fIconRef) {
            CGRect at = square;
            // The badge keeps the icon's size and starts 8 points before its right edge: an icon
            // at x 3 with width 17 puts it at x 12. It is drawn without the selected look even in
            // a selected row.
            at.origin.x += square.size.width - 8;
            at.origin.y += 2;
            cg::DrawImageWithTransform(*context, at, *badge->fIconRef, cg::ImageTransform::kNone);
        }
    }
}

int32_t TKontoeintragIconKarteiView::GetRowIconTransform(int16_t, TKontoeintrag*) { return 0; }

// Reads the entry from the list's prototype instead of fetching it by row number, and so relies on
// the base call having prepared the row first.
void TKontoeintragIconKarteiView::PrepareRow(int16_t row, int16_t firstColumn, int16_t lastColumn) {
    TDragCopyEntityListView::PrepareRow(row, firstColumn, lastColumn);
    TKontoeintrag* entry = fEntityList ? dynamic_cast<TKontoeintrag*>(fEntityList->fPrototype) : nullptr;
    if (!entry)
        return;
    // Either flag counts as printing: the view's own or the global one. Both keep balance rows
    // from being printed in grey.
    const EintragsZeilenstil style = ZeilenstilFuer(entry, fPrinting || gPrintingPages, GetReferenceDate());
    // The bits are added to the face the base class chose and do not replace it.
    if (style.bold)
        fMeasuringStyle.face |= kFaceBold;
    if (style.italic)
        fMeasuringStyle.face |= kFaceItalic;
    // ZeilenstilFuer sets at most one of the two colours. The components have 16 bits: 0x8000 is
    // half intensity, 0xCCCD about 80 percent.
    if (style.grey)
        fMeasuringStyle.color = RGBColor{0x8000, 0x8000, 0x8000};
    else if (style.red)
        fMeasuringStyle.color = RGBColor{0xCCCD, 0, 0};
}

std::string TKontoeintragIconKarteiView::GetTypeSelectText(int16_t row) {
    TKontoeintrag* entry = EntryAtRow(fEntityList, row);
    if (!entry)
        return {};
    std::string text;
    // Field 29 is the text that typing is matched against. FillTypeSelectPrototype puts the typed
    // text into fNotiz, so the two methods must stay with the same field, as the template view
    // does with its own pair.
    entry->GetColumnText(29, 1, text);
    return text;
}

void TKontoeintragIconKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    if (auto* entry = dynamic_cast<TKontoeintrag*>(prototype))
        entry->fNotiz = typed.substr(0, 255);
}

// Tries the view's own map, then map 2300, then the inherited order. A missing or empty map moves
// on to the next choice, so a view never ends up with an empty order from a resource.
std::vector<int16_t> TKontoeintragIconKarteiView::GetColumnOrder() {
    for (int16_t id : {GetColumnOrderID(), int16_t{2300}}) {
        std::vector<int16_t> order = ItemMapOrEmpty(id);
        if (!order.empty())
            return order;
    }
    return TDragCopyEntityListView::GetColumnOrder();
}

bool TKontoeintragIconKarteiView::AcceptsDroppedEntity(const EntityReferenceRecord& reference) {
    TKontoeintrag* entry = nullptr;
    // The entry is looked up for templates alone, since that is the one case where NimmtReferenzAn
    // asks for its kind. The lookup hands out a use, released below after the decision.
    if (GetAnsicht() == EintragsAnsicht::Vorlage && (reference.typeCode == kTypeKONT || reference.typeCode == kTypeKNTA))
        entry = GetKontoeintragByID(reference.typeCode, reference.id);
    const bool accepted = NimmtReferenzAn(GetAnsicht(), reference.typeCode, entry);
    if (entry)
        ReleaseEntity(entry);
    return accepted;
}

// The drag is taken as a whole or not at all: a single reference this view refuses turns it down.
bool TKontoeintragIconKarteiView::CanAcceptDrag(ui::DragRef drag) {
    if (!fEntityList || fEntityList->IsReadOnly())
        return false;
    bool onlyReferences = false;
    const std::vector<EntityReferenceRecord> references = DragReferences(drag, onlyReferences);
    if (!onlyReferences)
        return false;
    return std::all_of(references.begin(), references.end(),
                       [&](const EntityReferenceRecord& reference) { return AcceptsDroppedEntity(reference); });
}

// Chooses the command class by view and by what is dragged. The order of the values depends on the
// class: for row 5 a template drop sends {5, type code}, a statement {1, 5} and a folder {0, 5}.
TCommand* TKontoeintragIconKarteiView::NewDropCommand(ui::DragRef drag) {
    const EintragsAnsicht view = GetAnsicht();
    const bool categories = DragHasOnlyType(drag, kTypeKATE);
    const int16_t row = fDropTargetRow;
    TKontoeintrag* entry = EntryAtRow(fEntityList, row);
    // A row without an entry is judged as kind 0, which no rule here accepts as a special target.
    if (view != EintragsAnsicht::Vorlage && !NimmtAblageAufZeile(view, categories, row, entry ? entry->GetKind() : 0))
        return nullptr;
    EintragsBefehl request{"", kEintragDropCommand, {this}, {row}, {}, drag};
    switch (view) {
    case EintragsAnsicht::Vorlage:
        if (categories)
            return nullptr;
        request.className = "TDropInVorlageViewCommand";
        request.values.push_back(static_cast<int32_t>(kTypeKONT));
        break;
    case EintragsAnsicht::Icon:
    case EintragsAnsicht::IconChooser:
    case EintragsAnsicht::Chooser: return nullptr;
    default:
        // Categories go to the same command in all account book views; rows that cannot take one
        // have been turned away above.
        if (categories) {
            request.className = "TDropKategorieInKontoeintragCommand";
        } else if (view == EintragsAnsicht::Sicht) {
            request.className = "TInSichtDropCommand";
        } else if (view == EintragsAnsicht::Auszug || view == EintragsAnsicht::Ordner) {
            request.className = "TInKontoauszugDropCommand";
            request.values.insert(request.values.begin(), view == EintragsAnsicht::Auszug ? 1 : 0);
        } else {
            return nullptr;
        }
    }
    return MakeEintragsBefehl(request);
}

TCommand* TKontoeintragIconKarteiView::NewDragRowCommand(EventInfo& event) {
    return NeuerEintragsBefehl<TDragKontoeintragCommand>(
        [&](TDragKontoeintragCommand* command) { command->InitDragKontoeintragCommand(event, this); });
}

bool TKontoeintragIconKarteiView::DragHasOnlyType(ui::DragRef drag, uint32_t typeCode) {
    bool onlyReferences = false;
    const std::vector<EntityReferenceRecord> references = DragReferences(drag, onlyReferences);
    return onlyReferences && std::all_of(references.begin(), references.end(), [&](const EntityReferenceRecord& r) {
               return r.typeCode == typeCode;
           });
}

// Compares type codes alone. Statement, folder and collector views narrow this down to the account
// and the collector they show.
bool TKontoeintragIconKarteiView::BelongsToList(TEntity* entity) {
    return entity && fEntityList && entity->GetTypeCode() == fEntityList->GetTypeCode();
}

void TKontoeintragIconKarteiView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TDragCopyEntityListView::EntityChanged(event, entity, typeCode, id);
    // Account names and categories appear in rows although they are not entities of this list, so
    // the whole view is redrawn. For accounts an update or deletion counts, not an insertion;
    // category events count only while column 38 is shown.
    const bool accountNames = (typeCode == kTypeEKON || typeCode == kTypeFKON) &&
                              (event == kEventUpdate || event == kEventDelete);
    const bool categories = (typeCode == kTypeKATE || typeCode == kTypeKOKA) && IsColumnShown(38);
    if (accountNames || categories)
        Invalidate();
}

// Fills in what holds for any entry list. Account, clipboard and template window stay at their
// defaults until a subclass or DoSetupMenus sets them.
EintragsFreigabeLage TKontoeintragIconKarteiView::GetFreigabeLage() {
    EintragsFreigabeLage state;
    int32_t count = 0;
    // The callback is a plain function that cannot capture, so the counter travels through the
    // data pointer.
    EachSelectedRow([](int16_t, void* data) { ++*static_cast<int32_t*>(data); }, &count);
    state.selected = count;
    state.writable = ListWritable(fEntityList);
    state.typeCode = fEntityList ? fEntityList->GetTypeCode() : 0;
    state.executionRunning = gDienste.executionRunning && gDienste.executionRunning();
    return state;
}

// ---- the account book

void TKontoeintragKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    TKontoeintragIconKarteiView::InitFromResource(document, superview, record, length, position);
    // Set before the first drawing, because PrepareRow compares due dates with it; DoIdle keeps it
    // current from then on.
    fReferenceDate = Today();
    SetIdleFrequency(kIdleTicks, 2);
    // Called from here and not from a constructor, so the versions of the statement and collector
    // views take effect.
    InstallPrintHandler();
}

// The leading colons pick the global function; without them the method would call itself without
// end.
DMYLong TKontoeintragKarteiView::Today() { return ::Today(); }

// When the date changes while the window stays open, entries can become overdue without any event.
// The redraw lets PrepareRow colour them again.
bool TKontoeintragKarteiView::DoIdle() {
    const DMYLong today = Today();
    if (today != fReferenceDate) {
        fReferenceDate = today;
        Invalidate();
    }
    return TKontoeintragIconKarteiView::DoIdle();
}

void TKontoeintragKarteiView::InstallPrintHandler() {
    SetPrintHandler(NewStdHeaderFooterPrintHandler(fDocument, this, fTextStyle, 60, 0, 60, 40, kTexte));
}

// With true the caller receives a use it must release, with false a borrowed pointer. This view is
// not tied to an account and returns nullptr for both.
TEigenkonto* TKontoeintragKarteiView::GetAccount(bool) { return nullptr; }

// Receives the commands that DoMenuCommand finds in menus 30 to 35; a subclass that has such menus
// handles them here.
TCommand* TKontoeintragKarteiView::DoListMenuCommand(int16_t) { return nullptr; }

TCommand* TKontoeintragKarteiView::MakeViewCommand(const char* className, int16_t command) {
    return MakeEintragsBefehl(EintragsBefehl{className, command, {this}, {}, {}});
}

// The entries come back with a use each, which the caller must release, also when an exception
// passes through.
std::vector<TKontoeintrag*> TKontoeintragKarteiView::SelectedEntries() {
    std::vector<TKontoeintrag*> entries;
    EachSelectedEntity([&](TEntity* entity) { CollectSelected(entity, entries); }, true);
    return entries;
}

TCommand* TKontoeintragKarteiView::MakeNewCommand(int16_t command) {
    if (!ListWritable(fEntityList))
        return nullptr;
    return MakeEintragsBefehl(EintragsBefehl{
        "TNewKontoeintragCommand", command, {fDocument, nullptr, nullptr, nullptr, fEntityList, this}, {}, {}});
}

TCommand* TKontoeintragKarteiView::MakeDeleteCommand(int16_t command) {
    if (!ListWritable(fEntityList) || !HasSelection())
        return nullptr;
    // Deleting goes ahead on item 1 only, so any other way of leaving the alert keeps the entries.
    // Duplicating below is the reverse and stops only on item 2.
    if (AskAlert(kConfirmDeleteAlert, this) != 1)
        return nullptr;
    return MakeEintragsBefehl(
        EintragsBefehl{"TKontoeintragDeleteCommand", command, {fDocument, fEntityList, this}, {}, {}});
}

TCommand* TKontoeintragKarteiView::MakeDuplicateCommand(int16_t command, int16_t nameField, int16_t nameMaxLength) {
    if (!ListWritable(fEntityList))
        return nullptr;
    if (AskAlert(kConfirmDuplicateAlert, this) == 2)
        return nullptr;
    return TKontoeintragIconKarteiView::MakeDuplicateCommand(command, nameField, nameMaxLength);
}

// Looks for the entry that belongs to the first selected one, selects it and brings it into view.
// It beeps if there is none or if it is not in this list.
void TKontoeintragKarteiView::ShowCounterpart() {
    TEntity* first = FirstSelectedEntity();
    auto* entry = dynamic_cast<TKontoeintrag*>(first);
    TKontoeintrag* counterpart =
        entry && fEntityList && gDienste.findCounterpart ? gDienste.findCounterpart(fEntityList, entry) : nullptr;
    // Remembered before the selection changes, since the starting row is selected again at the
    // end.
    const int16_t firstRow = FirstSelectedRow();
    if (first)
        ReleaseEntity(first);
    if (!counterpart || !fEntityList) {
        if (counterpart)
            ReleaseEntity(counterpart);
        Beep(10);
        return;
    }
    // The index is needed before the use is given back. Rows count from 1, so 0 or less means the
    // counterpart is not in the list.
    const int32_t index = fEntityList->IdentityIndexOf(counterpart);
    ReleaseEntity(counterpart);
    if (index <= 0) {
        Beep(10);
        return;
    }
    // The counterpart is revealed before the starting row is added back; in the other order the
    // view would have two rows to bring into sight.
    SelectRow(static_cast<int16_t>(index), false, true, true);
    RevealSelection(true);
    SelectRow(firstRow, true, true, false);
}

// Several actions arrive under two numbers, a general one and one of the entry menu, such as 1011
// and 2321 for import. Both run into one case so that they behave alike.
TCommand* TKontoeintragKarteiView::DoMenuCommand(int16_t command) {
    const bool pendingList = fEntityList && fEntityList->GetTypeCode() == kTypeKNTA;
    switch (command) {
    case 1011:
    case 2321:
        return MakeEintragsBefehl(EintragsBefehl{"MakeImportCommand",
                                                 1011,
                                                 {fDocument, fEntityList, this},
                                                 {-1, 2300, static_cast<int32_t>(kTypeTEXT), 9, 13},
                                                 {}});
    case 1012:
    case 2320: return MakeExportCommand(1012, kCreatorZTVo, -1);
    case 1015:
    case 2313: return MakeDuplicateCommand(2313, 29, -1);
    case 2311: return MakeOpenCommand(1014);
    case 2312: return MakeDeleteCommand(1010);
    case 2314: return MakeViewCommand("TCreateVorlageCommand", command);
    case 2315: return MakeViewCommand("TWiederverwendenCommand", command);
    case 2316: return MakeViewCommand("TTransmitBackCommand", command);
    case 2330:
    case 2332:
    case 2334:
    case 2336:
    case 2338:
    case 2339:
    case 2340:
    case 2343:
    case 2344:
    case 2345:
    case 2346: return MakeNewCommand(command);
    case 2347: return MakeEintragsBefehl(EintragsBefehl{"TKategorieAutoItemCommand", command, {this}, {200}, {}});
    case 2348: return MakeViewCommand("TAddCategoryCommand", command);
    case 2349:
        // The account may be null and is passed on as such. The use taken by GetAccount(true) is
        // needed only during the call and is given back afterwards.
        if (gDienste.openSichtForKonto) {
            TEigenkonto* account = GetAccount(true);
            gDienste.openSichtForKonto(account, pendingList);
            if (account)
                ReleaseEntity(account);
        }
        return nullptr;
    case 2350: return MakeViewCommand("TMarkAsNichtAusgefuehrtCommand", command);
    case 2351: return MakeViewCommand("TMarkAsGebuchtCommand", command);
    case 2352: return MakeViewCommand("TMarkAsNichtGebuchtCommand", command);
    case 2354: return MakeViewCommand("TUmdisponierenCommand", command);
    case 2355: return MakeViewCommand("TSummeCommand", command);
    case 2356: {
        TEigenkonto* account = GetAccount(true);
        return MakeEintragsBefehl(EintragsBefehl{"TCalcKontostandCommand", command, {this, account}, {}, {}});
    }
    case 2358: return MakeViewCommand("TKategorieKontoeintragReport", command);
    case 2359: return MakeViewCommand("TBelegListCommand", command);
    case 2384: ShowCounterpart(); return nullptr;
    case 2386:
    case 2389: {
        TEigenkonto* account = GetAccount(true);
        return MakeEintragsBefehl(EintragsBefehl{
            command == 2386 ? "TNewSepaCodeCommand" : "TNewClipboardCommand", command, {account}, {}, {}});
    }
    case 2387:
    case 2388:
        return MakeEintragsBefehl(
            EintragsBefehl{"TCheckTerminOrDauerTransfersCommand", command, {nullptr, nullptr, this}, {}, {}});
    case 3230: {
        std::vector<TKontoeintrag*> selected = SelectedEntries();
        TCommand* merge = nullptr;
        // The uses in the vector must be given back whether the merge succeeds, is refused or
        // throws. The merge holds uses of its own, so releasing them here leaves its lists intact.
        try {
            merge = MacheZusammenfuehrung(selected, this);
        } catch (...) {
            for (TKontoeintrag* entry : selected)
                ReleaseEntity(entry);
            throw;
        }
        for (TKontoeintrag* entry : selected)
            ReleaseEntity(entry);
        return merge;
    }
    default: {
        // Starting at 0 means that a command LookupCommand cannot place falls outside 30 to 35 and
        // goes to the base class.
        int16_t menu = 0;
        int16_t item = 0;
        LookupCommand(command, menu, item);
        if (menu >= 30 && menu <= 35)
            return DoListMenuCommand(command);
        return TKontoeintragIconKarteiView::DoMenuCommand(command);
    }
    }
}

// The base class sets its defaults first and the map overrides them, so the order of the two steps
// matters.
void TKontoeintragKarteiView::DoSetupMenus() {
    TKontoeintragIconKarteiView::DoSetupMenus();
    for (const auto& [command, enabled] : EintragsFreigaben(GetAnsicht(), GetFreigabeLage()))
        EnableCommand(command, enabled);
}

// ---- the read-only lists

void TKontoeintragAssistentKarteiView::GetSettingsKey(ListSettingsKey& key) {
    // The fixed negative subkeys keep the column settings of the special lists apart: -1
    // statement, -2 collector, -3 folder, -4 and -5 the two read-only lists. A new list needs a
    // number of its own, or it would share another's columns.
    TKontoeintragNoChangesKarteiView::GetSettingsKey(key);
    key.listKind = kTypeKNTA;
    key.subKey = -4;
}

void TKontoeintragSepaXMLImportKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TKontoeintragNoChangesKarteiView::GetSettingsKey(key);
    key.listKind = kTypeKNTA;
    key.subKey = -5;
}

// ---- the saved view

void TKontoeintragSichtKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                    int32_t length, int32_t& position) {
    TKontoeintragKarteiView::InitFromResource(document, superview, record, length, position);
    SetSortColumn(15, true, false);
}

TSichtView* TKontoeintragSichtKarteiView::GetSichtView() { return FindSichtView(this); }

// The saved view does the sorting, so without one no column can be sorted, whatever its number.
bool TKontoeintragSichtKarteiView::CanSortByField(int16_t field) { return field > 0 && GetSichtView() != nullptr; }

void TKontoeintragSichtKarteiView::SortByField(int16_t field) {
    if (TSichtView* sicht = CanSortByField(field) ? GetSichtView() : nullptr)
        sicht->SortColumnClicked(field);
}

// The saved view's own ID is the subkey, so each keeps its own columns; 0 is used while no saved
// view is found.
void TKontoeintragSichtKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TKontoeintragKarteiView::GetSettingsKey(key);
    key.listKind = kTypeKONT;
    TSichtView* sicht = GetSichtView();
    key.subKey = sicht ? sicht->GetSichtID() : 0;
}

// The IDs 0 and -1 both mean that the view is not limited to one account. Without retain the use
// is given back at once, so the pointer is good only while something else holds the account.
TEigenkonto* TKontoeintragSichtKarteiView::GetAccount(bool retain) {
    TSichtView* sicht = GetSichtView();
    const int32_t id = sicht ? sicht->GetSichtKontoID() : 0;
    if (id == 0 || id == -1)
        return nullptr;
    TEigenkonto* account = GetEigenkontoByID(id);
    if (account && !retain)
        ReleaseEntity(account);
    return account;
}

// Adds the account state to the general one. Whether a balance entry is allowed is asked only for
// a view limited to one account, with kind 22 and variant 1; otherwise the answer keeps its
// default.
EintragsFreigabeLage TKontoeintragSichtKarteiView::GetFreigabeLage() {
    EintragsFreigabeLage state = TKontoeintragKarteiView::GetFreigabeLage();
    TSichtView* sicht = GetSichtView();
    const int32_t id = sicht ? sicht->GetSichtKontoID() : 0;
    state.restrictedToAccount = id != 0 && id != -1;
    if (state.restrictedToAccount && gDienste.accountAllowsKind) {
        TEigenkonto* account = GetAccount(true);
        state.accountAllowsBalance = account && gDienste.accountAllowsKind(account, 22, 1);
        if (account)
            ReleaseEntity(account);
    }
    return state;
}

bool TKontoeintragSichtKarteiView::CanDoCommand(int16_t command) {
    switch (command) {
    case 2384: {
        int32_t count = 0;
        EachSelectedRow([](int16_t, void* data) { ++*static_cast<int32_t*>(data); }, &count);
        return fEntityList && fEntityList->GetTypeCode() == kTypeKNTA && count == 1;
    }
    case 2387:
    case 2388: return true;
    // 2654 has no rule of its own and follows the answer for 2650.
    case 2654: return CanDoCommand(2650);
    default: return TKontoeintragKarteiView::CanDoCommand(command);
    }
}

TCommand* TKontoeintragSichtKarteiView::MakeNewCommand(int16_t command) {
    TSichtView* sicht = GetSichtView();
    if (!ListWritable(fEntityList) || !sicht)
        return nullptr;
    // A new statement needs one particular account, so it is refused for views over several. Other
    // commands work without one and receive the saved view itself.
    if (command == 2341) {
        const int32_t id = sicht->GetSichtKontoID();
        if (id == 0 || id == -1)
            return nullptr;
        TEigenkonto* account = GetEigenkontoByID(id);
        return MakeEintragsBefehl(EintragsBefehl{"TNewKontoauszugCommand", command, {this, account}, {}, {}});
    }
    // A cast across the class hierarchy: the request holds TMAObject pointers, and the saved view
    // is known here only by its TSichtView type.
    auto* sichtView = dynamic_cast<TMAObject*>(sicht);
    return MakeEintragsBefehl(
        EintragsBefehl{"TNewKontoeintragCommand", command, {fDocument, sichtView, fEntityList, this}, {}, {}});
}

TCommand* TKontoeintragSichtKarteiView::DoMenuCommand(int16_t command) {
    switch (command) {
    case 2341:
    case 2342: return MakeNewCommand(command);
    case 2357:
        if (TSichtView* sicht = GetSichtView())
            sicht->SearchAgain();
        return nullptr;
    case 2358: return MakeViewCommand("TKategorieReportSichtCommand", command);
    case 2650:
    case 2652:
    case 2654:
        // Asked again although the menu is disabled during a run, because a run can begin after
        // the menus were last set up.
        if (gDienste.executionRunning && gDienste.executionRunning())
            return nullptr;
        // The third value tells the variants apart: 2652 sends {0, 1, 1}, while 2650 and 2654 send
        // {0, 1, 0}.
        return MakeEintragsBefehl(
            EintragsBefehl{"TAusfuehrungsCommand", command, {this, nullptr}, {0, 1, command == 2652 ? 1 : 0}, {}});
    default: return TKontoeintragKarteiView::DoMenuCommand(command);
    }
}

// Entry events go straight to the list and skip the base class, which would otherwise handle the
// same event again. Insertions work with any list; deletions and updates need the ID-based list
// and fall through to the base class without it, as does an event without an entity.
void TKontoeintragSichtKarteiView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    if ((typeCode == kTypeKONT || typeCode == kTypeKNTA) && fEntityList && entity) {
        auto* saved = dynamic_cast<TSubRangeIDKontoeintragKartei*>(fEntityList);
        if (event == kEventInsert) {
            fEntityList->EntityAdded(entity, false, false);
            return;
        }
        if (saved && event == kEventDelete) {
            saved->EntityRemoved(entity, false);
            return;
        }
        if (saved && event == kEventUpdate) {
            saved->EntityChanged(entity, 0, false);
            return;
        }
    }
    // Category splits concern the saved view's own contents, so it gets the ID. Without a saved
    // view the base class decides on a redraw.
    if (typeCode == kTypeKOKA) {
        if (TSichtView* sicht = GetSichtView()) {
            sicht->KategorieSplitChanged(id);
            return;
        }
    }
    TKontoeintragKarteiView::EntityChanged(event, entity, typeCode, id);
}

// ---- statements, folders and collectors

void TKontoeintragAuszugKarteiView::InitFromResource(TEvtHandler* document, TView* superview,
                                                     const uint8_t* record, int32_t length, int32_t& position) {
    TKontoeintragKarteiView::InitFromResource(document, superview, record, length, position);
    // Has to follow the inherited setup, which switches drops between rows off.
    fAcceptsDropBetweenRows = true;
}

void TKontoeintragAuszugKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TKontoeintragKarteiView::GetSettingsKey(key);
    key.listKind = kTypeKNTA;
    key.subKey = -1;
}

void TKontoeintragOrdnerKarteiView::GetSettingsKey(ListSettingsKey& key) {
    // The parent's key is kept for the list kind and only the subkey is replaced, so folders do
    // not share columns with statements.
    TKontoeintragAuszugKarteiView::GetSettingsKey(key);
    key.subKey = -3;
}

namespace {

// Follows the rule of GetAccount: the service always hands out a use, and without retain it is
// given back here and the pointer is merely borrowed.
TEigenkonto* ShownAccount(TView* view, bool retain) {
    TEigenkonto* account = gDienste.accountOfShown ? gDienste.accountOfShown(view) : nullptr;
    if (account && !retain)
        ReleaseEntity(account);
    return account;
}

// Of the list's type, of the view's account and of the statement or
// collector the view shows.
bool BelongsToShown(TKontoeintragKarteiView* view, TEntity* entity) {
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry || !view->fEntityList || entity->GetTypeCode() != view->fEntityList->GetTypeCode())
        return false;
    // Borrowed, because the account is needed only for comparing its ID. A view without an account
    // claims no entry at all.
    TEigenkonto* account = view->GetAccount(false);
    if (!account || entry->GetEigenkontoID() != account->GetID())
        return false;
    const int32_t shown = gDienste.shownCollectorID ? gDienste.shownCollectorID(view) : 0;
    // With collector 40 shown, an entry whose collector ID is 40 belongs here. Without the service
    // or a shown entry the value is 0, which matches entries without a collector.
    return entry->GetSammlerID() == shown;
}

// Passes six texts, each cut to 31 bytes, and an uncut title. If no service is installed, the view
// gets no print handler from here.
void InstallSammlerPrinting(TView* view, int16_t titleItem) {
    if (!gDienste.installSammlerPrintHandler)
        return;
    std::vector<std::string> texts;
    for (int16_t item = 13; item <= 18; ++item)
        texts.push_back(Cut31(res::GetIndString(kTexte, item)));
    gDienste.installSammlerPrintHandler(view, texts, res::GetIndString(kTexte, titleItem));
}

} // namespace

TEigenkonto* TKontoeintragAuszugKarteiView::GetAccount(bool retain) { return ShownAccount(this, retain); }
bool TKontoeintragAuszugKarteiView::BelongsToList(TEntity* entity) { return BelongsToShown(this, entity); }
void TKontoeintragAuszugKarteiView::InstallPrintHandler() { InstallSammlerPrinting(this, 19); }

void TKontoeintragSammlerKarteiView::InitFromResource(TEvtHandler* document, TView* superview,
                                                      const uint8_t* record, int32_t length, int32_t& position) {
    TKontoeintragKarteiView::InitFromResource(document, superview, record, length, position);
    // Follows the base call so that the inherited setup cannot switch row dragging on again.
    SetRowDragAllowed(false);
}

void TKontoeintragSammlerKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TKontoeintragKarteiView::GetSettingsKey(key);
    key.listKind = kTypeKNTA;
    key.subKey = -2;
}

TEigenkonto* TKontoeintragSammlerKarteiView::GetAccount(bool retain) { return ShownAccount(this, retain); }
bool TKontoeintragSammlerKarteiView::BelongsToList(TEntity* entity) { return BelongsToShown(this, entity); }
void TKontoeintragSammlerKarteiView::InstallPrintHandler() { InstallSammlerPrinting(this, 20); }

// ---- templates

void TVorlageKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    TKontoeintragIconKarteiView::InitFromResource(document, superview, record, length, position);
    const int16_t items[kHFTextCount] = {12, 11, 10, 9, 8, 7};
    SetPrintHandler(NewHeaderFooterPrintHandler(document, this, fTextStyle, 60, 0, 60, 40, kTexte, items));
    SetSortColumn(1, true, false);
}

void TVorlageKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TKontoeintragIconKarteiView::GetSettingsKey(key);
    // The key follows the type of the list on display, so columns are kept per list type; KNTF
    // serves while there is no list yet.
    key.listKind = fEntityList ? fEntityList->GetTypeCode() : kTypeKNTF;
    key.subKey = 0;
}

std::string TVorlageKarteiView::GetTypeSelectText(int16_t row) {
    TKontoeintrag* entry = EntryAtRow(fEntityList, row);
    if (!entry)
        return {};
    std::string text;
    // Field 1 matches the name that FillTypeSelectPrototype sets from the typed text; both have to
    // refer to the same field.
    entry->GetColumnText(1, 1, text);
    return text;
}

void TVorlageKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    if (auto* templ = dynamic_cast<TVorlageKontoeintrag*>(prototype))
        templ->SetName(typed.substr(0, kVorlageNameLength));
}

EintragsFreigabeLage TVorlageKarteiView::GetFreigabeLage() {
    EintragsFreigabeLage state = TKontoeintragIconKarteiView::GetFreigabeLage();
    // Compared by identity, not by content. The null test matters because the global is null as
    // well when no template window is open.
    state.showsTemplateWindowList = fEntityList && fEntityList == gVorlagenFensterListe;
    return state;
}

TCommand* TVorlageKarteiView::MakeNewCommand(int16_t command) {
    if (!ListWritable(fEntityList))
        return nullptr;
    return MakeEintragsBefehl(EintragsBefehl{
        "TNewKontoeintragCommand", command, {fDocument, nullptr, nullptr, nullptr, fEntityList, this}, {}, {}});
}

TCommand* TVorlageKarteiView::MakeDeleteCommand(int16_t command) {
    if (!ListWritable(fEntityList) || !HasSelection())
        return nullptr;
    // Asked before anything is made final, so cancelling leaves the last command still undoable.
    if (AskAlert(kConfirmDeleteAlert, this) != 1)
        return nullptr;
    // Deleting templates is not undone: the last undoable command that
    // refers to the view is made final first.
    if (TCommand* last = GetLastCommand(); last && last->fView == this)
        CommitLastCommand();
    return TKontoeintragIconKarteiView::MakeDeleteCommand(command);
}

TCommand* TVorlageKarteiView::MakePasteCommand(int16_t command) {
    if (!ListWritable(fEntityList))
        return nullptr;
    // KONT wins when the clipboard holds both flavours. KNTA is only a fallback, which is why the
    // next test asks again before anything is built.
    const uint32_t flavor = ClipboardHasFlavor(kTypeKONT) ? kTypeKONT : kTypeKNTA;
    if (!ClipboardHasFlavor(flavor))
        return nullptr;
    return MakeEintragsBefehl(
        EintragsBefehl{"TDropInVorlageViewCommand", kVorlagePasteCommand, {this, nullptr, nullptr}, {static_cast<int32_t>(flavor)}, {}});
    (void)command;
}

TCommand* TVorlageKarteiView::DoMenuCommand(int16_t command) {
    switch (command) {
    case 1011:
    case 2379:
        // Same request as in the account book, except for the sixth value 40.
        return MakeEintragsBefehl(EintragsBefehl{"MakeImportCommand",
                                                 1011,
                                                 {fDocument, fEntityList, this},
                                                 {-1, 2300, static_cast<int32_t>(kTypeTEXT), 9, 13, 40},
                                                 {}});
    case 1012:
    case 2380: return MakeExportCommand(1012, kCreatorZTVo, -1);
    case 1015:
    case 2377: return MakeDuplicateCommand(2313, 29, -1);
    case 2370:
    case 2371:
    case 2372:
    case 2373:
    case 2381:
    case 2382: return MakeNewCommand(command);
    case 2374: return MakeOpenCommand(1014);
    case 2375:
        return MakeEintragsBefehl(EintragsBefehl{"TAbreissVorlageCommand", 2375, {this, nullptr, nullptr}, {}, {}});
    case 2376: return MakeDeleteCommand(1010);
    case 2378: return MakeEintragsBefehl(EintragsBefehl{"TChangeVorlageNameCommand", command, {this}, {}, {}});
    case 2385: return MakeEintragsBefehl(EintragsBefehl{"TVorlageUmdisponierenCommand", command, {this}, {}, {}});
    default: return TKontoeintragIconKarteiView::DoMenuCommand(command);
    }
}

void TVorlageKarteiView::DoSetupMenus() {
    TKontoeintragIconKarteiView::DoSetupMenus();
    EintragsFreigabeLage state = GetFreigabeLage();
    // Added after GetFreigabeLage, which does not look at the clipboard; command 105 depends on
    // it.
    state.clipboardHasEntries = ClipboardHasFlavor(kTypeKONT) || ClipboardHasFlavor(kTypeKNTA);
    for (const auto& [command, enabled] : EintragsFreigaben(EintragsAnsicht::Vorlage, state)) {
        // Command 2300 carries a check mark as well, so it needs the call that sets both.
        if (command == 2300)
            EnableCheckCommand(2300, true, enabled);
        else
            EnableCommand(command, enabled);
    }
}

void TVorlageKarteiView::Closing() {
    // The global must not outlive the list it points to. It is cleared only if it refers to this
    // view's list, so closing another template list leaves it alone, and it happens before the
    // base class closes the view.
    if (fEntityList && fEntityList == gVorlagenFensterListe)
        gVorlagenFensterListe = nullptr;
    TKontoeintragIconKarteiView::Closing();
}

// ---- choosers

void TKontoeintragIconKarteiChooserView::InitFromResource(TEvtHandler* document, TView* superview,
                                                          const uint8_t* record, int32_t length, int32_t& position) {
    TEntityChooserListView::InitFromResource(document, superview, record, length, position);
    // Choosers descend from another base class than the icon view, so the icon column and saved
    // columns are set up again here.
    fIconColumn = 1;
    SetRowDragAllowed(true);
    fSaveColumnSettings = true;
}

// Has to choose the same icon as the icon view does, so a change to one belongs in the other as
// well.
TIconFamily* TKontoeintragIconKarteiChooserView::GetRowIcon(int16_t row) {
    TKontoeintrag* entry = EntryAtRow(fEntityList, row);
    if (!entry)
        return nullptr;
    return GetKontoeintragIconList()->FindIcon(IconArtFuer(entry), entry->GetStatus(),
                                              IsTerminAuftragsart(entry->GetAuftragsart()));
}

void TKontoeintragKarteiChooserView::GetSettingsKey(ListSettingsKey& key) {
    TKontoeintragIconKarteiChooserView::GetSettingsKey(key);
    // Keeps the columns of this chooser apart from those of the icon chooser it derives from.
    key.subKey = 1;
}

// Fills the services that can be answered from here. The execution check, opening a view for an
// account and collector printing are left as they are and must be supplied elsewhere; until then
// the callers take their fallbacks.
void InstallEintragsAnsichtDienste() {
    gDienste.alert = &WindowAlert;
    gDienste.beep = [](int16_t) { AppBeep(); };
    gDienste.accountOfShown = &AccountOfShownEntry;
    gDienste.shownCollectorID = &IdOfShownEntry;
    gDienste.accountAllowsKind = &AccountAllowsKind;
    gDienste.findCounterpart = &FindCounterpartInList;
}

// Registers the view classes and starts the import and export commands, then installs the test
// that decides whether an entity belongs to a list.
void InitUKontoeintragKarteiViews() {
    RegisterClassName(TKontoeintragIconKarteiView::ClassRef());
    RegisterClassName(TKontoeintragKarteiView::ClassRef());
    RegisterClassName(TKontoeintragNoChangesKarteiView::ClassRef());
    RegisterClassName(TKontoeintragAssistentKarteiView::ClassRef());
    RegisterClassName(TKontoeintragSepaXMLImportKarteiView::ClassRef());
    RegisterClassName(TKontoeintragSichtKarteiView::ClassRef());
    RegisterClassName(TKontoeintragAuszugKarteiView::ClassRef());
    RegisterClassName(TKontoeintragOrdnerKarteiView::ClassRef());
    RegisterClassName(TKontoeintragSammlerKarteiView::ClassRef());
    RegisterClassName(TVorlageKarteiView::ClassRef());
    RegisterClassName(TKontoeintragIconKarteiChooserView::ClassRef());
    RegisterClassName(TKontoeintragKarteiChooserView::ClassRef());
    InitUKontoeintragImportCommand();
    InitUKontoeintragExportEntityCommand();
    SetEintragsansichtTest([](TEntityTextGridView* view, TEntity* entity, bool& answered) {
        auto* entryView = dynamic_cast<TKontoeintragIconKarteiView*>(view);
        // An entry view gives a definite yes or no. For other grids, the choosers among them,
        // answered stays false, which marks the returned false as no verdict.
        answered = entryView != nullptr;
        return entryView && entryView->BelongsToList(entity);
    });
}

TCommand* TKontoeintragIconKarteiView::MakeTabTextExportCommand(int16_t command, int16_t columnMapId, int16_t format,
                                                               const files::FSSpec& destination, uint32_t creator) {
    // Templates and account entries split at different columns, so the column is chosen by the
    // kind of view before the export is built.
    const int16_t splitColumn = GetAnsicht() == EintragsAnsicht::Vorlage ? kVorlageSplitSpalte : kKontoeintragSplitSpalte;
    return NewKontoeintragTabTextExport(command, fEntityList, splitColumn, format, destination, columnMapId, creator);
}
