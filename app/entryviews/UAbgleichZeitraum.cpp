// The series search: where the previous or next occurrence of a recurring
// payment must lie, and the entry of the same amount and counter-party
// found there.
#include "UAbgleichZeitraum.h"

#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "UEintragDienste.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"

namespace {

constexpr uint32_t kEUR = 0x45555220; // 'EUR '
constexpr int32_t kParamErr = -50;
// The examined count belongs to the caller, so several searches can run against this one limit.
constexpr int32_t kExaminedLimit = 10000;

// The period table, by type 1 to 7.
struct Periode {
    int16_t days;
    int16_t months;
    int16_t years;
    int16_t tolerance;
};
constexpr std::array<Periode, 7> kPerioden{{
    {7, 0, 0, 2},  // weekly
    {14, 0, 0, 3}, // two-weekly
    {0, 1, 0, 5},  // monthly on a day
    {0, 3, 0, 7},  // quarterly
    {0, 6, 0, 10}, // half-yearly
    {0, 0, 1, 14}, // yearly
    {0, 1, 0, 5},  // monthly at the month's end
}};

// Must hold before a type is used as an index: kPerioden is read at type - 1 and fWindowDates at
// the type itself.
bool IsPeriodType(int16_t type) { return type >= 1 && type <= 7; }

// The entry files of this database order an account's entries of both
// files by one key: own account, collective id, booking date, position. Its
// first twelve bytes leave the position out, so a bound takes in the whole
// day.
constexpr int16_t kBereichSchluesselLaenge = 12;

int64_t SignedEuroCents(AbgleichEintrag& entry) {
    // Rounding matters because a product of doubles can fall just short: 19.99 * 100.0 gives about
    // 1998.9999999999998, which a bare cast would turn into 1998 instead of 1999. The sign is
    // kept, so 19.99 and -19.99 do not match.
    return static_cast<int64_t>(std::llround(entry.GetSignedAmount(kEUR) * 100.0));
}

// ---- an account entry as the engine reads it

class EintragAbgleich final : public AbgleichEintrag, public std::enable_shared_from_this<EintragAbgleich> {
public:
    // The wrapper takes its own use of the entry and gives it back in the destructor; the caller's
    // use is not touched. The pointer is used at once and must not be null. Copying is barred
    // because a copy would release the same use twice.
    explicit EintragAbgleich(TKontoeintrag* entry) : fEntry(entry) { fEntry->Retain(); }
    ~EintragAbgleich() override { ReleaseEntity(fEntry); }
    EintragAbgleich(const EintragAbgleich&) = delete;
    EintragAbgleich& operator=(const EintragAbgleich&) = delete;

    TKontoeintrag* Entry() const { return fEntry; }

    int32_t GetID() override { return fEntry->GetID(); }
    int16_t GetKind() override { return fEntry->fEintragsart; }
    bool IsValueDated() override { return fEntry->fValutaDatum != 0 && !fEntry->IsPreNoted(); }
    bool IsGebucht() override { return fEntry->IsGebucht(); }
    bool HasEigenkonto() override { return fEntry->fEigenkontoID != 0; }
    uint32_t GetEigenkontoWaehrung() override { return fEntry->GetEigenkontoWaehrung(); }
    int16_t GetVorlauftage(int16_t) override { return fEntry->GetVorlauftage(); }
    uint32_t GetWaehrung() override { return fEntry->GetWaehrung(); }
    double GetSignedAmount(uint32_t currency) override { return fEntry->GetBetragSigned(currency); }
    double GetSignedOpenAmount(DMYLong date, uint32_t currency) override {
        return fEntry->GetZahlbetragSigned(currency, date);
    }
    double GetBetrag(uint32_t currency) override { return fEntry->GetBetrag(currency); }
    DMYLong GetEntryDate() override { return fEntry->fErfassungsdatum; }
    DMYLong GetPendingDate() override {
        // A date of 0 means unset, and the booking date stands in for it; GetBookingDate falls
        // back in the same way.
        return fEntry->fKontobuchDatum != 0 ? fEntry->fKontobuchDatum : fEntry->fBuchungsdatum;
    }
    DMYLong GetDueDate() override { return fEntry->GetDatumNachAuftragsart(); }
    DMYLong GetBookingDate() override {
        return fEntry->fGebuchtDatum != 0 ? fEntry->fGebuchtDatum : fEntry->fBuchungsdatum;
    }
    std::string GetNummerText() override {
        const int16_t kind = fEntry->fEintragsart;
        // Only kinds 4 and 5 with a positive number give text, while GetNummerWert hands out the
        // field for any kind.
        if ((kind != 4 && kind != 5) || fEntry->fSchecknummer <= 0)
            return {};
        return std::to_string(static_cast<long long>(fEntry->fSchecknummer));
    }
    double GetNummerWert() override { return fEntry->fSchecknummer; }
    std::string GetSepaReferenz() override { return fEntry->fSepaReferenz; }
    std::string GetSepaField(int16_t code) override { return fEntry->GetSepaFeld(code); }
    bool HasFremdkonto() override { return fEntry->HasFremdKontoangabe(); }
    int16_t GetKontoFormat() override { return fEntry->fFremdFormat; }
    std::string GetFremdBankcode(int16_t mode) override {
        return mode == 0 ? fEntry->fFremdBankcode : fEntry->GetFremdBankcode(mode);
    }
    std::string GetFremdKontonummer(int16_t format) override { return fEntry->GetFremdKontonummer(format); }
    std::string GetFremdKontoText() override { return fEntry->fFremdKontonummer; }
    std::string GetFremdkontoName() override { return fEntry->GetFremdkontoName(); }
    std::string GetVerwendungszweck(int16_t line) override { return fEntry->GetVerwendungszweck(line); }
    std::string GetBuchungstext() override { return fEntry->fBankText; }
    std::string GetBuchungstextOhnePrimanota() override { return fEntry->GetBankTextOhnePrimanota(); }
    bool GetBezugsFenster(DMYLong, DMYLong&, DMYLong&) override { return false; }
    void AppendNotiz(std::string_view text) override { fEntry->fNotiz.append(text); }

private:
    TKontoeintrag* fEntry;
};

// ---- the lists of the database

class KarteiPeriodenListe final : public PeriodenListe {
public:
    explicit KarteiPeriodenListe(uint32_t typeCode) : fTypeCode(typeCode) {}
    ~KarteiPeriodenListe() override {
        // The loaded entries give back their uses before the list they came from is freed. fKartei
        // is still null if no SetBounds call got as far as making it.
        fEntries.clear();
        if (fKartei)
            fKartei->Free();
    }
    KarteiPeriodenListe(const KarteiPeriodenListe&) = delete;
    KarteiPeriodenListe& operator=(const KarteiPeriodenListe&) = delete;

    // The first call creates the list and later ones only move its range, so the key number and
    // the type code take effect just once. Both bounds must be full records, although only the
    // leading key bytes are compared.
    void SetBounds(int16_t keyNumber, std::span<const uint8_t> low, std::span<const uint8_t> high) override {
        if (low.size() != kKontoeintragRecordLength || high.size() != kKontoeintragRecordLength)
            Failure(kParamErr, 0);
        if (!fKartei) {
            auto* list = new (std::nothrow) TSubRangeKontoeintragKartei();
            FailNil(list);
            // fKartei is set only after initialisation has succeeded. A throw frees the half-made
            // list here and leaves the pointer null, so the next call builds a new one.
            try {
                list->InitSubRangeKontoeintragKartei(fTypeCode, keyNumber, kBereichSchluesselLaenge);
            } catch (...) {
                list->Free();
                throw;
            }
            fKartei = list;
        }
        // The old entries go first and the new ones gather in a local vector, so an exception
        // while reading leaves this list empty rather than stale or partly filled.
        fEntries.clear();
        fKartei->SetBereich(low.data(), high.data());
        std::vector<Geladen> loaded;
        fKartei->EachEintrag(
            [](TEntity* entity, void* context) {
                auto* entry = dynamic_cast<TKontoeintrag*>(entity);
                if (!entry)
                    return;
                auto held = std::make_shared<EintragAbgleich>(entry);
                // The amount is worked out once, at loading; a later change to the entry's amount
                // is not seen until the next SetBounds.
                const int64_t cents = SignedEuroCents(*held);
                static_cast<std::vector<Geladen>*>(context)->push_back({cents, std::move(held)});
            },
            &loaded);
        fEntries = std::move(loaded);
    }

    // Comparing whole cents means that the visit, and with it the examined count, sees only
    // entries of the same signed amount. A visit that returns false ends the walk.
    void ForEachWithAmount(int64_t cents, Besuch visit, void* context) override {
        // The visit may load this list anew; it runs over what was loaded
        // when it began.
        const std::vector<Geladen> entries = fEntries;
        for (const Geladen& e : entries)
            if (e.cents == cents && !visit(*e.entry, context))
                return;
    }

    std::shared_ptr<AbgleichEintrag> Keep(AbgleichEintrag& entry) override {
        // The entry must come from such a list: the cast is unchecked, and shared_from_this needs
        // an object already owned by a shared_ptr. The result outlives a reload of the list.
        return static_cast<EintragAbgleich&>(entry).shared_from_this();
    }

private:
    struct Geladen {
        int64_t cents;
        std::shared_ptr<EintragAbgleich> entry;
    };
    uint32_t fTypeCode;
    TSubRangeKontoeintragKartei* fKartei = nullptr;
    std::vector<Geladen> fEntries;
};

class KarteiPeriodenQuelle final : public PeriodenQuelle {
public:
    std::unique_ptr<PeriodenListe> NewList(uint32_t typeCode) override {
        return std::make_unique<KarteiPeriodenListe>(typeCode);
    }
};

KarteiPeriodenQuelle gKarteiQuelle;

// ---- one search

struct Suche {
    TAbgleichHelper* helper;
    AbgleichEintrag* entry;
    int16_t mode;
    DMYLong lower;
    DMYLong upper;
    int32_t* examined;
    // Borrowed from the list; FindPeriodEntry turns it into a hold with Keep before returning it.
    AbgleichEintrag* found;
};

bool IsDownloadedKind(int16_t kind) { return kind == 6 || kind == 7 || kind == 8; }

// Decides everything but the amount, which the list has already matched. Kinds 17, 20 and 22 are
// out in every mode. Mode 1 wants kind 6, 7 or 8 with a value date and no pre-noting, mode 2 only
// the kind, and modes 3 and 4 add nothing. The name comparison runs last, on what is left.
bool Fits(Suche& s, AbgleichEintrag& x) {
    const int16_t kind = x.GetKind();
    if (kind == 20 || kind == 17 || kind == 22)
        return false;
    // Both ends of the window count as inside. The test is needed although the list has a range of
    // its own: that range goes by booking date, and in modes 3 and 4 it is far wider than one
    // window.
    const DMYLong due = x.GetDueDate();
    if (due < s.lower || due > s.upper)
        return false;
    if (s.mode == 1 && (!IsDownloadedKind(kind) || !x.IsValueDated()))
        return false;
    if (s.mode == 2 && !IsDownloadedKind(kind))
        return false;
    return s.helper->IsNameModeMatch(*s.entry, x);
}

bool VisitCandidate(AbgleichEintrag& x, void* context) {
    auto& s = *static_cast<Suche*>(context);
    const bool fits = Fits(s, x);
    // Hits and rejects both count. The limit is tested after the fit, so the 10000th entry can
    // still be the find.
    ++*s.examined;
    if (fits) {
        s.found = &x;
        return false;
    }
    return *s.examined < kExaminedLimit;
}

} // namespace

std::shared_ptr<AbgleichEintrag> AbgleichEintragOf(TKontoeintrag* entry) {
    if (!entry)
        return nullptr;
    // Each call makes a new wrapper, so two wrappers of one entry have different addresses;
    // compare IDs or the entries behind them.
    return std::make_shared<EintragAbgleich>(entry);
}

TKontoeintrag* KontoeintragOf(AbgleichEintrag& entry) {
    auto* held = dynamic_cast<EintragAbgleich*>(&entry);
    // The pointer is borrowed from the wrapper; whoever passes it on beyond the wrapper's life
    // must take a use first.
    return held ? held->Entry() : nullptr;
}

TKontoeintrag* FindCounterpartInList(TEntityList* list, TKontoeintrag* entry) {
    if (!list || !entry)
        return nullptr;
    std::vector<std::shared_ptr<AbgleichEintrag>> held;
    const int32_t count = list->GetSize();
    // The list counts from 1. The use that comes with GetEntity is released in each pass, after a
    // wrapper has taken its own. The entry is skipped by its ID so that it cannot be paired with
    // itself.
    for (int32_t index = 1; index <= count; ++index) {
        TEntity* entity = list->GetEntity(index, 0);
        if (auto* other = dynamic_cast<TKontoeintrag*>(entity); other && other->GetID() != entry->GetID())
            held.push_back(AbgleichEintragOf(other));
        if (entity)
            ReleaseEntity(entity);
    }
    std::vector<AbgleichEintrag*> candidates;
    candidates.reserve(held.size());
    for (const auto& candidate : held)
        candidates.push_back(candidate.get());
    const std::shared_ptr<AbgleichEintrag> self = AbgleichEintragOf(entry);
    AbgleichEintrag* best = GetAbgleichHelper()->FindMatchingEntry(candidates, *self);
    TKontoeintrag* found = best ? KontoeintragOf(*best) : nullptr;
    // The caller's use must be taken before the return, because the wrappers in held give up
    // theirs when the function ends.
    if (found)
        found->Retain();
    return found;
}

PeriodenQuelle& DatenbankPeriodenQuelle() { return gKarteiQuelle; }

// ---- the operations of the engine

void TAbgleichHelper::FreePeriodLists() {
    for (PeriodenListe*& list : fPeriodLists) {
        delete list;
        list = nullptr;
    }
    // The dates must fall with the lists. Left standing, they would make LoadPeriodList take a
    // freed window as loaded, and the search would find no list.
    fWindowDates.fill(0);
}

void TAbgleichHelper::SetAccount(int32_t accountID) {
    // The same account keeps its loaded lists and saves reading them again; another one drops
    // them, as their bounds were built with the old account ID.
    if (accountID == fAccountID)
        return;
    FreePeriodLists();
    fAccountID = accountID;
}

void TAbgleichHelper::SetPeriodenQuelle(PeriodenQuelle* source) {
    // Lists made by the old source must not outlive the switch. With a null source the next load
    // turns to DatenbankPeriodenQuelle.
    FreePeriodLists();
    fPeriodenQuelle = source;
}

DMYLong TAbgleichHelper::GetRunDate() const { return fRunDate != 0 ? fRunDate : Today(); }

DMYLong TAbgleichHelper::GetWindowDate(int16_t type) const {
    return IsPeriodType(type) ? fWindowDates[static_cast<size_t>(type)] : 0;
}

bool TAbgleichHelper::IntervalCodeToType(int16_t code, int16_t& type) {
    // Reads back what MakeIntervalCode builds: 114 is quarterly on day 15 (114 - 99), 139
    // half-yearly on day 9, 170 yearly on day 8. The day itself is dropped. An unlisted code such
    // as 33 sets the type to 0 and returns false.
    if (code >= 1 && code <= 31)
        type = kPeriodeMonatlich;
    else if (code == 32)
        type = kPeriodeMonatsende;
    else if (code == 40)
        type = kPeriodeWoechentlich;
    else if (code == 41)
        type = kPeriodeZweiwoechentlich;
    else if (code == 90 || (code >= 100 && code <= 130))
        type = kPeriodeVierteljaehrlich;
    else if (code == 91 || (code >= 131 && code <= 161))
        type = kPeriodeHalbjaehrlich;
    else if (code == 92 || (code >= 162 && code <= 192))
        type = kPeriodeJaehrlich;
    else
        type = 0;
    return type != 0;
}

void TAbgleichHelper::GetPeriodWindow(int16_t type, int16_t direction, DMYLong date, DMYLong& upper,
                                      DMYLong& lower, DMYLong& expected) {
    if (!IsPeriodType(type)) {
        // A type the table does not hold moves nothing.
        expected = lower = upper = date;
        return;
    }
    const Periode& p = kPerioden[static_cast<size_t>(type - 1)];
    // Only the sign of the direction counts, and 0 goes forward. Monthly from 15 March with -1
    // expects 15 February, and the tolerance of 5 opens the window from 10 to 20 February.
    const int32_t d = direction < 0 ? -1 : 1;
    expected = AddToDate(d * p.days, d * p.months, d * p.years, date, false);
    lower = AddToDate(-p.tolerance, 0, 0, expected, false);
    upper = AddToDate(p.tolerance, 0, 0, expected, false);
}

int16_t TAbgleichHelper::MakeIntervalCode(int16_t type, int16_t day) {
    // The day is taken as 1 to 31 without a check, and the weekly types ignore it. Quarterly on
    // day 15 gives 114. Day 31 has codes of its own, so monthly on day 31 becomes 32 and reads
    // back as the month's-end type.
    switch (type) {
    case kPeriodeWoechentlich: return 40;
    case kPeriodeZweiwoechentlich: return 41;
    case kPeriodeMonatlich: return day == 31 ? 32 : day;
    case kPeriodeVierteljaehrlich: return day == 31 ? 90 : static_cast<int16_t>(day + 99);
    case kPeriodeHalbjaehrlich: return day == 31 ? 91 : static_cast<int16_t>(day + 130);
    case kPeriodeJaehrlich: return day == 31 ? 92 : static_cast<int16_t>(day + 161);
    case kPeriodeMonatsende: return 32;
    default: return 0;
    }
}

void TAbgleichHelper::LoadRangeList(int16_t index, uint32_t typeCode, DMYLong upper, DMYLong lower,
                                    int16_t keyNumber) {
    if (index < -1 || index > 7)
        Failure(kParamErr, 0);
    // A reference to the slot, so a new list is stored in the helper itself, which owns it until
    // FreePeriodLists deletes it. An existing list is reused, and the type code then has no
    // effect.
    PeriodenListe*& list = PeriodList(index);
    if (!list) {
        PeriodenQuelle& source = fPeriodenQuelle ? *fPeriodenQuelle : DatenbankPeriodenQuelle();
        list = source.NewList(typeCode).release();
        FailNil(list);
    }
    std::vector<uint8_t> low(kKontoeintragRecordLength, 0);
    std::vector<uint8_t> high(kKontoeintragRecordLength, 0);
    // Both keys carry collective id 0, which leaves entries with any other id out of the range.
    MakeKontoSammlerDatumKey(low.data(), fAccountID, 0, lower, 0);
    MakeKontoSammlerDatumKey(high.data(), fAccountID, 0, upper, 0);
    list->SetBounds(keyNumber, low, high);
}

void TAbgleichHelper::LoadPeriodList(int16_t mode, int16_t type, DMYLong upper, DMYLong lower, DMYLong expected) {
    switch (mode) {
    case 1:
    case 2:
        // Modes 1 and 2 share one list per type and differ only in Fits. It is loaded again when
        // the expected date is not the one it was loaded for.
        if (IsPeriodType(type) && fWindowDates[static_cast<size_t>(type)] != expected) {
            // The date is taken once the list holds its window, so that a
            // failed load is tried again by the next search.
            fWindowDates[static_cast<size_t>(type)] = 0;
            LoadRangeList(type, kKontobuchEintragType, upper, lower, kKontoeintragKeyKontoSammlerDatum);
            fWindowDates[static_cast<size_t>(type)] = expected;
        }
        break;
    case 3:
        // Loaded once and kept until FreePeriodLists; the window passed in plays no part. A run
        // date of 1 June gives 2 June to 15 June of the next year.
        if (!PeriodList(-1)) {
            const DMYLong run = GetRunDate();
            LoadRangeList(-1, kKontoeintragType, AddToDate(14, 0, 1, run, false), AddToDate(1, 0, 0, run, false),
                          kKontoeintragKeyKontoSammlerDatum);
        }
        break;
    case 4:
        // Ends like mode 3 but starts 14 days before the run date, so 1 June gives 18 May, and it
        // reads the other entry type.
        if (!PeriodList(0)) {
            const DMYLong run = GetRunDate();
            LoadRangeList(0, kKontobuchEintragType, AddToDate(14, 0, 1, run, false),
                          AddToDate(-14, 0, 0, run, false), kKontoeintragKeyKontoSammlerDatum);
        }
        break;
    default:
        break;
    }
}

std::shared_ptr<AbgleichEintrag> TAbgleichHelper::FindPeriodEntry(AbgleichEintrag& entry, int16_t mode,
                                                                  int32_t& examined, DMYLong upper, DMYLong lower,
                                                                  DMYLong expected, int16_t type) {
    LoadPeriodList(mode, type, upper, lower, expected);
    int16_t index = 0;
    if (mode == 1 || mode == 2) {
        if (!IsPeriodType(type))
            return nullptr;
        index = type;
    } else if (mode == 3) {
        index = -1;
    } else if (mode == 4) {
        index = 0;
    } else {
        return nullptr;
    }
    PeriodenListe* list = PeriodList(index);
    if (!list)
        return nullptr;
    Suche s{this, &entry, mode, lower, upper, &examined, nullptr};
    list->ForEachWithAmount(SignedEuroCents(entry), &VisitCandidate, &s);
    return s.found ? list->Keep(*s.found) : nullptr;
}

// ---- the entries' renewal of their date references

namespace {

// The engine as the entries ask for it. A window handed out is remembered
// with its type and expected date, which the search of that window needs.
// The examined count runs over all searches of one renewal; at its limit
// the walk finds nothing more.
class ReihenHelfer final : public AbgleichHelfer {
public:
    bool GetPeriodenArt(int16_t turnusCode, int16_t& kind) override {
        return GetAbgleichHelper()->IntervalCodeToType(turnusCode, kind);
    }
    // A renewal starts by naming its account: its searches share one
    // examined count from here, which bounds the work of the whole walk.
    void SetEigenkonto(int32_t eigenkontoID) override {
        GetAbgleichHelper()->SetAccount(eigenkontoID);
        fExamined = 0;
    }
    void GetDatumsfenster(int16_t kind, int16_t periods, DMYLong date, DMYLong& from, DMYLong& to) override {
        DMYLong expected = 0;
        // GetPeriodWindow takes the upper bound before the lower, hence to before from.
        GetAbgleichHelper()->GetPeriodWindow(kind, periods, date, to, from, expected);
        fKind = kind;
        fLower = from;
        fUpper = to;
        fExpected = expected;
    }
    DMYLong GetErwartetesDatum(int16_t kind, int16_t periods, DMYLong date) override {
        DMYLong from = 0;
        DMYLong to = 0;
        // This replaces the remembered window and kind as well, so it affects a Suche that
        // follows.
        GetDatumsfenster(kind, periods, date, from, to);
        return fExpected;
    }
    TKontoeintrag* Suche(int16_t mode, TKontoeintrag* from, DMYLong low, DMYLong high) override {
        if (!from)
            return nullptr;
        DMYLong expected = fExpected;
        // For bounds other than the remembered ones the middle serves: 10 to 20 June gives 15
        // June. As the tolerance is equal on both sides, this is the expected date again, which
        // LoadPeriodList needs to tell one window from another.
        if (low != fLower || high != fUpper)
            expected = AddToDate(DaysBetween(low, high) / 2, 0, 0, low, false);
        const std::shared_ptr<AbgleichEintrag> entry = AbgleichEintragOf(from);
        // VisitCandidate tests the limit only after examining an entry, so without this check each
        // further search would still examine one.
        if (fExamined >= kExaminedLimit)
            return nullptr;
        const std::shared_ptr<AbgleichEintrag> found =
            GetAbgleichHelper()->FindPeriodEntry(*entry, mode, fExamined, high, low, expected, fKind);
        TKontoeintrag* result = found ? KontoeintragOf(*found) : nullptr;
        if (result)
            result->Retain();
        return result;
    }
    bool VergleicheZweck(const std::string& text, TKontoeintrag* b1, TKontoeintrag* b2, int16_t turnusCode,
                         DMYLong p, TPlatzhalter& run) override {
        const std::shared_ptr<AbgleichEintrag> second = AbgleichEintragOf(b1);
        const std::shared_ptr<AbgleichEintrag> third = AbgleichEintragOf(b2);
        Datumsbezug reference{run.Position, run.Laenge, run.Code, run.Flags};
        const bool found =
            GetAbgleichHelper()->FindDateReference(text, turnusCode, third.get(), second.get(), reference, p);
        // The run is written back whether or not a reference was found, so the caller sees what
        // the engine left in it.
        run = TPlatzhalter{reference.position, reference.length, reference.kind, reference.descriptor};
        return found;
    }

private:
    int16_t fKind = 0;
    DMYLong fLower = 0;
    DMYLong fUpper = 0;
    DMYLong fExpected = 0;
    int32_t fExamined = 0;
};

// One instance serves all renewals, so the remembered window and the count are shared state.
// SetEigenkonto must open each renewal, or the previous count runs on.
ReihenHelfer gReihenHelfer;

} // namespace

void InitUAbgleichZeitraum() { SetAbgleichHelfer(&gReihenHelfer); }
