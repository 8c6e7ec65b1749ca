// The reconciliation's matching engine: which downloaded booking belongs to
// which entry the user already has. A pair score and a match level for a
// booking and an entry, the tests of counter-party account, name, purpose
// lines and SEPA fields behind them, the searches that pick the best
// candidate of a list, the automatic pairing of a reconciliation, and the
// comparison of texts through cached word signatures.
//
// One instance (GetAbgleichHelper) serves the whole program; its caches
// live until ReleaseAbgleichHelper. The engine reads entries only through
// AbgleichEintrag, so it needs neither a window nor a database.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "UNumbers.h"
#include "UObject.h"

// Entry kinds as the engine tells them apart.
inline constexpr int16_t kAbgleichArtScheckAus = 4;
inline constexpr int16_t kAbgleichArtScheckEin = 5;
inline constexpr int16_t kAbgleichArtSammelauftrag = 16;
inline constexpr int16_t kAbgleichArtSaldo = 20;
inline constexpr int16_t kAbgleichArtKontoauszug = 22;
// The orders and entries the user makes.
bool IsUserEntryKind(int16_t kind);
// Downloaded turnovers.
bool IsBookingKind(int16_t kind);

// What the engine reads of an account entry (and of its own account).
// Missing texts are empty, missing dates 0.
class AbgleichEintrag {
public:
    virtual ~AbgleichEintrag() = default;
    virtual int32_t GetID() = 0;
    virtual int16_t GetKind() = 0;
    // Carries a value date and is not marked pre-noted.
    virtual bool IsValueDated() = 0;
    virtual bool IsGebucht() = 0;
    // The own account: whether there is one, its stored currency code, its
    // lead days for an entry kind.
    virtual bool HasEigenkonto() = 0;
    virtual uint32_t GetEigenkontoWaehrung() = 0;
    virtual int16_t GetVorlauftage(int16_t kind) = 0;
    virtual uint32_t GetWaehrung() = 0;
    // Rounded to cents, with the kind's sign.
    virtual double GetSignedAmount(uint32_t currency) = 0;
    // The amount less what was already booked of it at the date, signed.
    virtual double GetSignedOpenAmount(DMYLong date, uint32_t currency) = 0;
    // Unsigned; 0 for a balance entry.
    virtual double GetBetrag(uint32_t currency) = 0;
    virtual DMYLong GetEntryDate() = 0;
    virtual DMYLong GetPendingDate() = 0;
    virtual DMYLong GetDueDate() = 0;
    virtual DMYLong GetBookingDate() = 0;
    virtual std::string GetNummerText() = 0;
    // The cheque number of kinds 4 and 5.
    virtual double GetNummerWert() = 0;
    virtual std::string GetSepaReferenz() = 0;
    // 3 end-to-end reference, 4 second reference, 5 mandate reference,
    // 6 creditor identifier, 15 last reference field.
    virtual std::string GetSepaField(int16_t code) = 0;
    virtual bool HasFremdkonto() = 0;
    // 1 national, 2 IBAN, 3 other.
    virtual int16_t GetKontoFormat() = 0;
    // Mode 0: the bank code or BIC as held.
    virtual std::string GetFremdBankcode(int16_t mode) = 0;
    // Format 1002: the national account number.
    virtual std::string GetFremdKontonummer(int16_t format) = 0;
    // The account in the form of its format.
    virtual std::string GetFremdKontoText() = 0;
    virtual std::string GetFremdkontoName() = 0;
    // 0 the whole purpose text, 1 to 14 one of its lines.
    virtual std::string GetVerwendungszweck(int16_t line) = 0;
    virtual std::string GetBuchungstext() = 0;
    virtual std::string GetBuchungstextOhnePrimanota() = 0;
    // The window of one period of the pending entry the entry refers to
    // around the date; false when it has none or it cannot be read.
    virtual bool GetBezugsFenster(DMYLong date, DMYLong& low, DMYLong& high) = 0;
    // Appends to the memo text (the automatic passes' trace).
    virtual void AppendNotiz(std::string_view text) = 0;
};

// The rows of a list view that the user or a pass marked; 1-based.
class ZeilenAuswahl {
public:
    virtual ~ZeilenAuswahl() = default;
    virtual bool IsRowSelected(int32_t row) = 0;
    virtual void SelectRow(int32_t row) = 0;
};

// The retrieval document's trace mode: when on, the automatic passes note
// the level or score of each pair in the entry's memo.
class AbgleichProtokoll {
public:
    virtual ~AbgleichProtokoll() = default;
    virtual bool IsTraceMode() = 0;
};

// What the reconciliation view gives its automatic passes: the downloaded
// bookings and the user's entries with their row selections, the own
// account's settings and the run date.
class AbgleichSicht {
public:
    virtual ~AbgleichSicht() = default;
    virtual std::span<AbgleichEintrag* const> GetBuchungen() = 0;
    virtual std::span<AbgleichEintrag* const> GetEintraege() = 0;
    virtual ZeilenAuswahl& GetBuchungsAuswahl() = 0;
    virtual ZeilenAuswahl& GetEintragsAuswahl() = 0;
    // The own account's minimum match level, 0 to 7.
    virtual int16_t GetAbgleichStufe() = 0;
    virtual uint32_t GetKontoWaehrung() = 0;
    virtual DMYLong GetRunDate() = 0;
    // Nil: no trace.
    virtual AbgleichProtokoll* GetProtokoll() = 0;
};

// Text comparison modes; the mode is part of a signature's key.
inline constexpr int16_t kTextZweckUndName = 1;
inline constexpr int16_t kTextZweck = 2;
inline constexpr int16_t kTextName = 3;
inline constexpr int16_t kTextBuchungstext = 4;

inline constexpr int32_t kSignaturWorte = 60;
inline constexpr int32_t kSignaturKomposita = 25;
inline constexpr int32_t kWortLaenge = 35;
// A removed word or a disabled compound.
inline constexpr int32_t kEntfernt = 2147483647;
// Every search takes a pair score of this or more as certain.
inline constexpr int32_t kSichererScore = 530;

// A word joined from the pieces a bank cut at a line break.
struct TextKompositum {
    int32_t word = kEntfernt;
    int32_t phrase = 0;
    int16_t partCount = 0;
    std::array<int32_t, 3> parts{};
};

// A text as a sorted multiset of word numbers with its compounds.
struct TextSignatur {
    int32_t key = 0;
    int16_t wordCount = 0;
    double totalWeight = 0;
    std::array<int32_t, kSignaturWorte> words{};
    int16_t compoundCount = 0;
    std::array<TextKompositum, kSignaturKomposita> compounds{};
};

// A date named in a purpose text: where it stands (0-based), how long it is,
// its kind and the descriptor that writes it for a booking date (as
// FormatPlaceholder reads it).
struct Datumsbezug {
    int16_t position = 0;
    int16_t length = 0;
    int16_t kind = 0;
    int32_t descriptor = 0;
};
// The kind of the references the search finds.
inline constexpr int16_t kDatumsbezugArt = 2365;

// One list of the series search: the entries of one entry file between two
// bound records, loaded when the bounds are set.
class PeriodenListe {
public:
    using Besuch = bool (*)(AbgleichEintrag& entry, void* context);
    virtual ~PeriodenListe() = default;
    // The bounds are zeroed entry record images (1754 bytes) with the key
    // fields set; the key number names the key that orders the list.
    virtual void SetBounds(int16_t keyNumber, std::span<const uint8_t> low, std::span<const uint8_t> high) = 0;
    // Visits in key order the entries whose signed amount in euro cents is
    // `cents`, until the visit answers false.
    virtual void ForEachWithAmount(int64_t cents, Besuch visit, void* context) = 0;
    // A visited entry, held for the caller beyond the list's next load.
    virtual std::shared_ptr<AbgleichEintrag> Keep(AbgleichEintrag& entry) = 0;
};
// Where the lists come from: the database, or a stand-in in the tests.
class PeriodenQuelle {
public:
    virtual ~PeriodenQuelle() = default;
    // An empty list over the file of the type code ('KONT' or 'KNTA').
    virtual std::unique_ptr<PeriodenListe> NewList(uint32_t typeCode) = 0;
};

// Period types of the series search.
inline constexpr int16_t kPeriodeWoechentlich = 1;
inline constexpr int16_t kPeriodeZweiwoechentlich = 2;
inline constexpr int16_t kPeriodeMonatlich = 3;
inline constexpr int16_t kPeriodeVierteljaehrlich = 4;
inline constexpr int16_t kPeriodeHalbjaehrlich = 5;
inline constexpr int16_t kPeriodeJaehrlich = 6;
inline constexpr int16_t kPeriodeMonatsende = 7;

struct AbgleichWort {
    std::string text;
    int16_t wordClass = 1;
};

class TAbgleichHelper : public TMAObject {
    MA_DECLARE_CLASS(TAbgleichHelper)
public:
    TAbgleichHelper() = default;
    virtual void InitAbgleichHelper();
    void Free() override;

    // ---- searches
    // Scans from `index` (1-based) for the best pair score with the element
    // as booking; stops at a certain score. True when the best is at least
    // 150; `index` then names the best element.
    virtual bool FindMatchFrom(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list, int32_t& index,
                               int32_t& best);
    // The stored entry of the list that matches best with a score above
    // 149, nil for none; the window is a year around the entry's due date,
    // or one period of the pending entry it refers to.
    virtual AbgleichEintrag* FindMatchingEntry(std::span<AbgleichEintrag* const> list, AbgleichEintrag& entry);
    // The element with the highest match level (up to `wanted`); 0 for none.
    virtual int32_t FindBestLevel(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                                  ZeilenAuswahl* exclusion, int16_t& level, int16_t wanted);
    // The element with the highest strict score; with `date` not 0 only
    // elements booked on that date. `date` becomes the best one's booking
    // date (0 for none).
    virtual int32_t FindStrictBest(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                                   ZeilenAuswahl* exclusion, int32_t& score, DMYLong& date);

    // ---- pair tests; A or X is the booking, B or Y the entry
    virtual bool NamesCompatible(AbgleichEintrag& x, AbgleichEintrag& y);
    virtual int16_t MatchLevel(AbgleichEintrag& x, AbgleichEintrag& y, int16_t wanted);
    virtual bool IsNameModeMatch(AbgleichEintrag& booking, AbgleichEintrag& entry);
    virtual bool SepaFieldCompatible(AbgleichEintrag& a, AbgleichEintrag& b, int16_t code);
    virtual bool SepaFieldsCompatible(AbgleichEintrag& a, AbgleichEintrag& b);
    virtual bool MandateFieldsCompatible(AbgleichEintrag& a, AbgleichEintrag& b);
    virtual int32_t Score(AbgleichEintrag& a, AbgleichEintrag& b, bool strict, bool nameMode);

    // ---- texts
    // 0 .. 160: how many of the second text's words the first holds,
    // weighted by class.
    virtual int32_t TextScore(int16_t mode, AbgleichEintrag& e1, std::string_view text1, AbgleichEintrag& e2,
                              std::string_view text2, bool strict);
    virtual bool TextsSimilar(int16_t mode, AbgleichEintrag& e1, std::string_view text1, AbgleichEintrag& e2,
                              std::string_view text2, double threshold);
    // The entry's signature for the mode, built from the text when there is
    // none yet (`isNew`); once built it is kept whatever the text.
    virtual const TextSignatur& GetSignature(int16_t mode, AbgleichEintrag& entry, std::string_view text, bool& isNew);
    virtual const TextSignatur* FindSignature(int32_t key);
    virtual const TextSignatur& InsertSignature(const TextSignatur& signature);
    // The word's number; a new word is classified and appended.
    virtual int32_t GetWordIndex(std::string_view word, bool dateCandidate, bool number);
    virtual bool TolerantEqual(std::string_view shortText, std::string_view longText);

    // ---- counter-party
    virtual bool SameFremdkonto(AbgleichEintrag& a, AbgleichEintrag& b);
    virtual bool FremdkontoCompatible(AbgleichEintrag& a, AbgleichEintrag& b);
    virtual bool SameFremdkontoName(AbgleichEintrag& a, AbgleichEintrag& b);
    virtual bool FremdkontoNameCompatible(AbgleichEintrag& a, AbgleichEintrag& b);
    virtual bool SameCounterparty(AbgleichEintrag& a, AbgleichEintrag& b);
    virtual bool CounterpartyCompatible(AbgleichEintrag& a, AbgleichEintrag& b);

    virtual bool BuchungstexteSimilar(AbgleichEintrag& a, AbgleichEintrag& b, double threshold);

    // ---- series search
    // Frees the nine lists and forgets the windows they were loaded for.
    virtual void FreePeriodLists();
    // The first entry of the mode's list that fits the entry within the
    // window; nil for none. The examined count grows by one per visited
    // entry; at 10000 the search ends.
    virtual std::shared_ptr<AbgleichEintrag> FindPeriodEntry(AbgleichEintrag& entry, int16_t mode,
                                                             int32_t& examined, DMYLong upper, DMYLong lower,
                                                             DMYLong expected, int16_t type);
    // Another own account drops the lists of the last one.
    virtual void SetAccount(int32_t accountID);
    // List `index` (-1 to 7) over the file of the type code, made on first
    // use, between the account's entries dated `lower` and `upper`.
    virtual void LoadRangeList(int16_t index, uint32_t typeCode, DMYLong upper, DMYLong lower, int16_t keyNumber);
    virtual void LoadPeriodList(int16_t mode, int16_t type, DMYLong upper, DMYLong lower, DMYLong expected);
    virtual bool IntervalCodeToType(int16_t code, int16_t& type);
    // One period of the type on from the date (direction +1) or back (-1),
    // and the days of tolerance around it.
    virtual void GetPeriodWindow(int16_t type, int16_t direction, DMYLong date, DMYLong& upper, DMYLong& lower,
                                 DMYLong& expected);
    virtual int16_t MakeIntervalCode(int16_t type, int16_t day);
    // The run date the account's fixed lists lie around: today until an
    // online run sets it.
    void SetRunDate(DMYLong date) { fRunDate = date; }
    DMYLong GetRunDate() const;
    int32_t GetAccount() const { return fAccountID; }
    // The expected date list `type` was last loaded for; 0 for none.
    DMYLong GetWindowDate(int16_t type) const;
    // Test seam: where the lists come from; nil is the database.
    void SetPeriodenQuelle(PeriodenQuelle* source);

    // ---- date references in purpose texts
    // Searches the text, which belongs to the reference date, for a date
    // derived from it by one rule that also explains the texts of the other
    // bookings of the series (either may be nil). The reference is handed
    // back also when nothing is found; only a find sets its place.
    virtual bool FindDateReference(std::string_view text, int16_t intervalCode, AbgleichEintrag* third,
                                   AbgleichEintrag* second, Datumsbezug& reference, DMYLong referenceDate);
    virtual bool TryYearShown();
    virtual bool TryYearDigits();
    virtual bool TryMonthShown();
    virtual bool TryDayShown();
    virtual bool TryStyles();
    virtual bool TryMonthName();
    virtual bool TryMonthLength();
    virtual bool TryDayDigits();
    virtual bool TryDayOffsets();
    virtual bool TryMonthOffsets();
    virtual bool TryYearOffsets();
    virtual bool SearchDateText(std::string_view text, Datumsbezug& reference, int16_t style, DMYLong date);
    virtual bool FindBoundedText(std::string_view text, Datumsbezug& reference, std::string_view dateText,
                                 int16_t style);
    // Position p is 1-based, as the occurrence was found.
    virtual bool IsBoundedMatch(std::string_view text, const Datumsbezug& reference, int32_t position,
                                std::string_view dateText, int16_t style);
    // Positions are 1-based; 0 and those past the end lie outside.
    virtual bool IsMonthAt(std::string_view text, int32_t position);
    virtual bool IsDayAt(std::string_view text, int32_t position);
    virtual bool IsSeparatorAt(std::string_view text, int32_t position);

    // Empties the dictionary and the signature cache.
    void ClearTextCaches();
    int32_t GetWordCount() const { return static_cast<int32_t>(fWords.size()); }
    const AbgleichWort& GetWord(int32_t number) const { return fWords.at(static_cast<size_t>(number)); }
    int32_t GetSignatureCount() const { return static_cast<int32_t>(fSignatures.size()); }
    // Test seam: the dictionary refuses to grow beyond this many words as
    // if memory were exhausted; 0 lifts the limit.
    void SetWordLimitForTesting(int32_t limit) { fWordLimit = limit; }

    // The candidates of an automatic pass (1-based rows in row order): the
    // bookings whose signed amount equals the entry's, found through an
    // index by signed cents instead of a scan of the whole list.
    class BetragsIndex {
    public:
        explicit BetragsIndex(std::span<AbgleichEintrag* const> bookings);
        std::vector<int32_t> Candidates(AbgleichEintrag& entry) const;

    private:
        std::map<std::pair<uint32_t, int64_t>, std::vector<int32_t>> fRows;
        std::vector<uint32_t> fCurrencies;
        std::vector<int32_t> fWithoutAccount; // compared in the entry's currency
    };
    // FindBestLevel and FindStrictBest over some rows of the list only.
    int32_t FindBestLevelIn(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                            std::span<const int32_t> rows, ZeilenAuswahl* exclusion, int16_t& level, int16_t wanted);
    int32_t FindStrictBestIn(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                             std::span<const int32_t> rows, ZeilenAuswahl* exclusion, int32_t& score, DMYLong& date);

private:
    void SeedDictionary();
    int32_t AppendWord(std::string text, int16_t wordClass);
    TextSignatur BuildSignature(int32_t key, std::string_view text);
    bool CompareSignatures(int16_t mode, AbgleichEintrag& e1, std::string_view text1, AbgleichEintrag& e2,
                           std::string_view text2, TextSignatur& s1, TextSignatur& s2);
    bool LineTest(AbgleichEintrag& x, AbgleichEintrag& y, int kind);

    std::vector<AbgleichWort> fWords;
    std::unordered_map<std::string, int32_t> fWordIndex;
    std::map<int32_t, TextSignatur> fSignatures;
    int32_t fWordLimit = 0;

    // The series search: lists -1 to 7 at indexes 0 to 8, the expected
    // dates of lists 1 to 7 at indexes 1 to 7.
    PeriodenListe*& PeriodList(int16_t index) { return fPeriodLists[static_cast<size_t>(index + 1)]; }
    bool OfferDateReference(Datumsbezug& candidate);
    std::array<PeriodenListe*, 9> fPeriodLists{};
    std::array<DMYLong, 8> fWindowDates{};
    PeriodenQuelle* fPeriodenQuelle = nullptr;
    int32_t fAccountID = 0;
    DMYLong fRunDate = 0;

    // The date-reference search's work fields.
    std::string fBezugText;
    DMYLong fBezugDatum = 0;
    int16_t fBezugCode = 0;
    Datumsbezug fBezug;
    std::string fBezugText2;
    DMYLong fBezugDatum2 = 0;
    std::string fBezugText3;
    DMYLong fBezugDatum3 = 0;
    int16_t fBezugStil = 0;
};

// The shared instance, made on first use (failure -108 when it cannot be).
TAbgleichHelper* GetAbgleichHelper();
// Frees it; the next GetAbgleichHelper starts with empty caches.
void ReleaseAbgleichHelper();
// The unit start: clears the reference and registers the class.
void InitUKontoabgleich();

// The application's pending-work hook, given its turn once per pair score
// and once per automatic pass; none until the application installs one.
using PendingWorkHook = void (*)();
void SetPendingWorkHook(PendingWorkHook hook);

// 150 for equal amounts, else by the ratio of the smaller magnitude to the
// larger: ratio × 135 from 0.93, ratio × 40.5 from 0.75, else 0, rounded
// half to even. x is the entry's amount, y the booking's.
int32_t AmountScore(double x, double y, bool bookingNegative);
// Umlauts and ß of a Mac Roman text, each of which takes two characters in
// the domestic payment format.
int32_t CountUmlauts(std::string_view text);

// The automatic pairing of a reconciliation. Each pass gives every unpaired
// entry (in row order) its best still unpaired booking, selects both rows
// and appends booking and entry to the two lists.
//
// By level: from level 7 down to the own account's minimum; a minimum of 0
// ends after level 1, since a level-0 pass pairs nothing.
void AutoPairByLevel(AbgleichSicht& view, std::vector<AbgleichEintrag*>& bookings,
                     std::vector<AbgleichEintrag*>& entries);
// By strict score: from a certain score down through the highest scores
// found below the last threshold.
void AutoPairByScore(AbgleichSicht& view, std::vector<AbgleichEintrag*>& bookings,
                     std::vector<AbgleichEintrag*>& entries);
