// The account entry: one order, booking, bank turnover, balance or
// statement of one own account, stored as a 1754-byte record in data file
// 50 ("KONT", outside the account book) or 67 ("KNTA", the account book);
// templates ("KNTF", file 84) derive from it. The entry owns its split
// lines ("KOKA") and reporting records ("KOMS") as two sub-lists keyed by
// its id, and an entry of kind 10 its foreign-payment extension.
//
// The record image (little-endian numbers, texts scrambled with the
// database's field key table) is the stored format every database file of
// the user depends on: its offsets never move.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UEntity.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class SepaStichwortTabelle;
class TAuslandExtension;
class TBank;
class TEigenkonto;
class TKonto;
class TKontoeintragKategorieKartei;
class TKontoeintragMeldesatzKartei;
class TSammlerList;
class TTagtextList;

inline constexpr uint32_t kKontoeintragType = 0x4B4F4E54;        // 'KONT'
inline constexpr uint32_t kKontobuchEintragType = 0x4B4E5441;    // 'KNTA'
inline constexpr uint32_t kVorlageKontoeintragType = 0x4B4E5446; // 'KNTF'
inline constexpr int16_t kKontoeintragFile = 50;
inline constexpr int16_t kKontobuchEintragFile = 67;
inline constexpr int16_t kVorlageKontoeintragFile = 84;
inline constexpr int32_t kKontoeintragRecordLength = 1754;
inline constexpr int16_t kKontoeintragIDCounter = 2300;
// Titles of new entries: collectors, balances and cheques issued, and the
// rest.
inline constexpr int16_t kNeuerSammlerTitel = 2304;
inline constexpr int16_t kNeuerEintragTitel = 2301;
inline constexpr int32_t kUnbegrenztAusfuehrungen = 32767;
inline constexpr int16_t kMaxPlatzhalter = 6;
// Bits of the entry's marks word.
inline constexpr uint16_t kKennzeichenVorgemerkt = 0x0001;
// A link's share of the whole entry linked to, in thousandths.
inline constexpr int16_t kGanzerAnteil = 1000;

// Text capacities of the entry's fields.
inline constexpr int16_t kBankcodeLength = 11;
inline constexpr int16_t kKontonummerLength = 43;
inline constexpr int16_t kKontoNameLength = 55;
inline constexpr int16_t kKontoNameWritten = 54;
inline constexpr int16_t kTextLength = 255;
inline constexpr int16_t kAdresseLength = 131;
inline constexpr int16_t kErfassungsortLength = 35;
inline constexpr int16_t kZusatztextLength = 99;
inline constexpr int16_t kSepaTextLength = 35;
inline constexpr int16_t kDateTextLength = 35;

// One date placeholder of the purpose text.
struct TPlatzhalter {
    int16_t Position = 0;
    int16_t Laenge = 0;
    int16_t Code = 0;
    int32_t Flags = 0;
};
struct TPlatzhalterListe {
    int16_t Anzahl = 0;
    std::array<TPlatzhalter, kMaxPlatzhalter> Eintraege{};
};

// Whether the form printing has a pre-printed form for an entry's kind
// (the statement-retrieval side answers; none installed: no form).
class VordruckAuskunft {
public:
    virtual ~VordruckAuskunft() = default;
    virtual bool HatVordruck(int16_t kind, std::string& location) = 0;
};
void SetVordruckAuskunft(VordruckAuskunft* auskunft);

class TKontoeintrag : public TOwningEverIdentEntity {
    MA_DECLARE_CLASS(TKontoeintrag)
public:
    void Free() override;
    void SetID(int32_t id) override;
    void SetTypeCode(uint32_t typeCode) override;
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    int16_t GetIDCounterNo() override;
    int16_t GetStrListID() override;
    int16_t GetEditViewID() override;
    void GetDisplayName(std::string& text) override;
    void CopyFrom(TEntity* other) override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    void CreateOwnedLists() override;
    void BindOwnedLists() override;

    // Lifecycle.
    virtual void InitKontoeintrag(uint32_t typeCode, int32_t id, int16_t kind, TEntityList* ownerList);
    virtual void InitFromWerten(int32_t unused1, int32_t unused2, int16_t kind, DMYLong date, int16_t leadDays,
                                TEigenkonto* account, int16_t state, int16_t orderType, std::string_view purpose,
                                WaehrungCode currency);
    virtual void ReselectOwnedLists();
    virtual std::string MakeDateText();
    virtual bool IsGebucht();
    virtual bool IsKontobuchEintrag() { return fKontobuchDatum != 0; }
    virtual bool HatVordruck(std::string& location);
    virtual void ReduziereAusfuehrungen(int16_t count);
    virtual void KopiereKategorieSplits(TKontoeintrag* target);
    virtual void KopiereMeldesaetze(TKontoeintrag* target);
    virtual bool HasKategorieID(int32_t kategorieID);
    virtual bool HatKeineKategorieSplits();
    virtual bool HatKeineMeldesaetze();
    virtual TKontoeintragKategorieKartei* GetKategorieSplits() { return fKategorieSplits; }
    virtual TKontoeintragMeldesatzKartei* GetMeldesaetze() { return fMeldesaetze; }
    virtual TAuslandExtension* GetAuslandExtension() { return fAuslandExtension; }

    // The own account and the counter-party, with their entity caches.
    virtual void SetEigenkontoID(int32_t id);
    virtual void SetFremdkontoID(int32_t id, bool ownAccount);
    // The cached entity, loaded on first use; no use for the caller.
    virtual TEigenkonto* GetEigenkonto();
    virtual TKonto* GetFremdkonto();
    virtual void SetEigenkontoEntity(TEigenkonto* account);
    virtual int16_t GetEigenFormatFuerKind(std::string_view bank, std::string_view account);
    virtual int16_t GetFormatFuerKind(int16_t kind, std::string_view bank, std::string_view account);
    virtual int16_t GetFormatFuerEintrag(std::string_view bank, std::string_view account);
    // As stored (the requested format is not yet converted).
    virtual std::string GetEigenBankcode(int16_t format);
    virtual std::string GetEigenKontonummer(int16_t format);
    virtual std::string GetEigenkontoName();
    virtual std::string GetFremdBankcode(int16_t format);
    virtual std::string GetFremdKontonummer(int16_t format);
    virtual std::string GetFremdkontoName();
    virtual bool IsFremdIBANDeutsch();
    virtual bool IsFremdIBANDeutschCached();
    virtual int16_t GetVorzeichen();
    virtual WaehrungCode GetWaehrung();
    virtual void SetWaehrung(WaehrungCode currency);

    // The foreign-payment data: the extension's fields, or their defaults
    // without one; the setters do nothing without one.
    virtual int32_t GetAuslandZahlungsart();
    virtual std::string GetAuslandEigenZusatz();
    virtual std::string GetAuslandEigenStrasse();
    virtual std::string GetAuslandEigenOrt();
    virtual WaehrungCode GetAuslandKontoWaehrung();
    virtual std::string GetAuslandBankName();
    virtual std::string GetAuslandBankZusatz();
    virtual std::string GetAuslandBankStrasse();
    virtual std::string GetAuslandBankOrt();
    virtual std::string GetAuslandBankLand();
    virtual std::string GetAuslandEntgeltKonto();
    virtual int32_t GetAuslandEntgeltBankID();
    virtual WaehrungCode GetAuslandEntgeltWaehrung();
    virtual std::string GetAuslandBankBIC();
    virtual int32_t GetAuslandFirmennummer();
    virtual int32_t GetAuslandWeisungsschluessel(int16_t number);
    virtual std::string GetAuslandWeisungszusatz();
    virtual int32_t GetAuslandEntgeltregelung();
    virtual std::string GetAuslandReferenz();
    virtual std::string GetAuslandAnsprechpartner();
    virtual int32_t GetAuslandZusatzcode();
    virtual int32_t GetAuslandBundesland();
    virtual std::string GetAuslandOrdervermerk(int16_t line);

    // Storage: the record with its collective entry, counter entry, mandate,
    // extension and change broadcasts, as one unit.
    void Insert(int16_t lockMode) override;
    void Update(void* oldImage, int32_t previousIndex) override;
    void Delete() override;
    void AfterRead() override;
    // A copy of `original` before it is first stored.
    void PrepareCopy(TEntity* original) override;
    virtual bool UebertrageMandatAufFremdkonto();

    // The counter entry in the receiving own account.
    // With one use for the caller; nil without a link or record.
    virtual TKontoeintrag* GetGegenbuchung();
    virtual void SetGegenbuchungID(int32_t id);
    virtual void SetGegenbuchung(TKontoeintrag* entry);
    virtual bool HasGegenbuchung() { return fGegenbuchungID != 0; }
    virtual bool IsGegenbuchungVon(TKontoeintrag* entry);
    virtual void TrenneGegenbuchung(TKontoeintrag* other, bool automatic, bool storeThis, bool storeOther);
    virtual void TrenneVonGegenbuchung(bool automatic, bool storeThis, bool storeOther);
    virtual void LoescheGegenbuchung(bool storeThis);
    // With one use for the caller; nil when the payee is no own account.
    virtual TEigenkonto* FindeEigenkontoDesEmpfaengers();
    // Not stored; the caller saves it and gives its use back.
    virtual TKontoeintrag* ErzeugeGegenbuchung();
    virtual void AktualisiereGegenbuchung();

    // Repeating orders and their due executions.
    virtual void CreateDueInstances(bool store, DMYLong date);
    // The continuing order with one use for the caller, or nil.
    virtual TKontoeintrag* SpalteAusfuehrungAb(bool store, DMYLong date);
    virtual void WandleInEinzelauftragMitMitgliedern(bool store, DMYLong booked, DMYLong value);
    virtual void LoeseVomKontoauszugMitMitgliedern();
    virtual void AktualisierePlatzhalter();
    virtual std::string GetVerwendungszweckFuerDatum(DMYLong date);
    virtual void AutoReconcile();
    // The execution dates of `target` moved to `date`, keeping their
    // distances to this entry's booking date.
    virtual void UebertrageDaten(TKontoeintrag* target, DMYLong date);

    // Order execution and schedules.
    virtual void AddiereTurnus(int16_t n, DMYLong& date, DMYLong start);
    virtual void NaechsteAusfuehrung(DMYLong& date, DMYLong start);
    virtual int16_t ZaehleAusfuehrungen(DMYLong& last, DMYLong limit);
    virtual int16_t ZaehleAusfuehrungenBis(DMYLong limit);
    virtual void GetBruttoBetraege(double& dm, double& eur, DMYLong date);
    virtual void MacheKontobuchEintrag(DMYLong date);
    virtual void HebeKontobuchEintragAuf();
    virtual void MarkiereAusgefuehrt(TKontoeintrag* collective, int32_t n, DMYLong date, std::string_view text32,
                                     std::string_view text33);
    virtual void ZurueckZumAuftrag();
    virtual void WandleInEinzelauftrag(DMYLong booked, DMYLong value);
    virtual void SetAlleDaten(DMYLong date);
    virtual void InitMusterSaldo(WaehrungCode currency, DMYLong date);
    virtual void InitMusterBetrag(WaehrungCode currency, DMYLong date);
    // The lead days of the own account for the entry's category (4 without
    // an own account).
    virtual int16_t GetVorlauftage();

    // Field access and derived values: codes and the payment text key,
    // dates and the schedule, both accounts in requested formats with their
    // bank-code caches, the counter-party address, the purpose text and its
    // SEPA keyword lines, references and mandate, the foreign-payment
    // setters and the reference checks.
    virtual int16_t GetKind() { return fEintragsart; }
    virtual int16_t GetStatus() { return fStatus; }
    virtual bool IsSepaAuftragInStatus2() { return fStatus == 2 && fAuftragsart >= 34; }
    virtual int16_t GetAuftragsart() { return fAuftragsart; }
    virtual int16_t GetTextschluesselCode();
    virtual void SetTextschluesselCode(int16_t number) { fPurposeCode = number; }
    virtual std::string GetTextschluessel();
    virtual std::string GetTextschluesselErgaenzung(DMYLong date);
    virtual std::string GetTextschluesselText(DMYLong date);
    virtual int32_t GetISOPurposeCode();
    virtual void SetPurposeCodeText(std::string_view text);
    virtual std::string GetPurposeCode();
    virtual std::string GetISOPurposeCodeText();
    virtual void SetPurposeCode(int32_t code) { fPurposeCode = code; }
    virtual int32_t GetPurposeCodeValue() { return fPurposeCode; }
    virtual DMYLong GetDatumNachAuftragsart();
    virtual DMYLong GetTerminDatum();
    virtual DMYLong GetAusfuehrungsdatum() { return fAusfuehrungsdatum; }
    virtual DMYLong GetLetzteAusfuehrung() { return fLetzteAusfuehrung; }
    // Time unit ("M" monthly, "W" weekly), period and day (99 the last of
    // the month) of a standing order.
    virtual void GetTurnus(std::string& unit, int16_t& period, int16_t& day);
    virtual int32_t GetReserveID() { return fReserveID; }
    virtual int32_t GetSammlerID() { return fSammlerID; }
    virtual int32_t GetPosition() { return fPosition; }
    // A booked entry shows the account data stored with it.
    virtual bool NutztEigenkonto() { return !IsGebucht(); }
    virtual bool NutztFremdkonto() { return !IsGebucht(); }
    virtual int16_t GetFremdFormat() { return fFremdFormat; }
    virtual int32_t GetEigenkontoID() { return fEigenkontoID; }
    virtual int16_t GetEigenFormat() { return fEigenFormat; }
    virtual int32_t GetEigenBLZNummer();
    virtual int32_t GetEigenkontoBLZNummer();
    virtual std::string GetEigenBankcodeIBANForm() { return GetEigenBankcode(2); }
    virtual std::string GetEigenkontoNummer(int16_t format);
    virtual int16_t GetLaenderkennzeichen() { return 280; }
    virtual std::string GetEigenkontoUnterkonto();
    virtual void FreezeFremdkontoDaten();
    virtual TKonto* LoadFremdkonto();
    virtual bool IsFormatErlaubt(int16_t format);
    virtual void SetFremdBankcode(std::string_view text);
    virtual void SetFremdBLZNummer(int32_t code);
    virtual void SetFremdKontonummer(std::string_view text);
    virtual std::string GetEigenKontonummerNormiert();
    virtual std::string GetFremdKontonummerNormiert();
    virtual int32_t GetFremdBLZNummer();
    virtual bool HasFremdKontoangabe();
    virtual void SetFremdkontoName(std::string_view text);
    virtual void SetFremdZusatz(std::string_view text);
    virtual std::string GetFremdZusatz();
    virtual void SetFremdOrt(std::string_view text);
    virtual std::string GetFremdOrt();
    virtual void SetFremdStrasse(std::string_view text);
    virtual std::string GetFremdStrasse();
    virtual void SetFremdLand(std::string_view text);
    virtual std::string GetFremdLand();
    virtual int16_t GetFremdLaenderkennzeichen() { return 280; }
    virtual std::string GetVerwendungszweck(int16_t line);
    virtual bool CheckVerwendungszweckZeile(std::string& message);
    virtual void ExtractSepaTags();
    virtual std::string GetVerwendungszweckZeileMitTag(int16_t line, SepaStichwortTabelle* keywords, int16_t& tag);
    virtual void SetVerwendungszweck(std::string_view text);
    virtual void BerechneLetzteAusfuehrung();
    virtual DMYLong GetErfassungsdatum() { return fErfassungsdatum; }
    virtual DMYLong GetBuchungsdatum() { return fBuchungsdatum; }
    virtual DMYLong GetAusgefuehrtDatum() { return fAusgefuehrtDatum; }
    virtual DMYLong GetPendingDatum() { return fKontobuchDatum; }
    virtual DMYLong GetSkontoDatum() { return fSkontoDatum; }
    virtual DMYLong GetErwartetesBuchungsdatum();
    virtual DMYLong GetGebuchtDatum() { return fGebuchtDatum; }
    virtual DMYLong GetValutaDatum() { return fValutaDatum; }
    virtual int16_t GetAnzahlAusfuehrungen() { return fAnzahlAusfuehrungen; }
    virtual int16_t GetTurnusCode() { return fTurnusCode; }
    virtual std::string GetNotiz() { return fNotiz; }
    virtual bool IsWiederholung() { return fWiederholung; }
    virtual bool IsSkontoAbsolut() { return fSkontoAbsolut; }
    virtual bool IsGesperrt() { return fGesperrt; }
    virtual bool GetIstVorlage() { return fIstVorlage; }
    virtual bool IsEmphasized() { return fHervorgehoben; }
    virtual bool GetBadgeFlag() { return fBadge; }
    // Pending while it carries the day it became a pending entry.
    virtual bool IsPendingEntry() { return fKontobuchDatum != 0; }
    virtual void SetAuslandZahlungsart(int32_t value);
    virtual void SetAuslandEigenZusatz(std::string_view text);
    virtual void SetAuslandEigenStrasse(std::string_view text);
    virtual void SetAuslandEigenOrt(std::string_view text);
    virtual void SetAuslandKontoWaehrung(WaehrungCode currency);
    virtual void SetAuslandBankName(std::string_view text);
    virtual void SetAuslandBankZusatz(std::string_view text);
    virtual void SetAuslandBankStrasse(std::string_view text);
    virtual void SetAuslandBankOrt(std::string_view text);
    virtual void SetAuslandBankLand(std::string_view text);
    virtual void SetAuslandEntgeltKonto(std::string_view text);
    virtual void SetAuslandEntgeltBankID(int32_t value);
    virtual void SetAuslandEntgeltWaehrung(WaehrungCode currency);
    virtual void SetAuslandBankBIC(std::string_view text);
    virtual void SetAuslandFirmennummer(int32_t value);
    virtual void SetAuslandWeisungsschluessel(int16_t number, int32_t value);
    virtual void SetAuslandWeisungszusatz(std::string_view text);
    virtual void SetAuslandEntgeltregelung(int32_t value);
    virtual void SetAuslandReferenz(std::string_view text);
    virtual void SetAuslandAnsprechpartner(std::string_view text);
    virtual void SetAuslandZusatzcode(int32_t value);
    virtual void SetAuslandBundesland(int32_t value);
    virtual void SetAuslandOrdervermerk(int16_t line, std::string_view text);
    virtual std::string GetSepaReferenz() { return fSepaReferenz; }
    virtual void SetSepaReferenz(std::string_view text);
    virtual std::string GetKundenReferenz() { return fKundenReferenz; }
    virtual void SetKundenReferenz(std::string_view text);
    virtual std::string GetBankReferenz() { return fBankReferenz; }
    virtual void SetBankReferenz(std::string_view text);
    virtual std::string GetRueckgabeReferenz() { return fRueckgabeReferenz; }
    virtual void SetRueckgabeReferenz(std::string_view text);
    virtual std::string GetWeitereReferenz() { return fWeitereReferenz; }
    virtual void SetWeitereReferenz(std::string_view text);
    virtual std::string GetSepaFeld(int16_t tag);
    virtual void SetSepaFeld(int16_t tag, std::string_view text);
    virtual std::string GetMandatsreferenz();
    virtual void SetMandatsreferenz(std::string_view text);
    virtual DMYLong GetMandatsdatum();
    virtual void SetMandatsdatum(DMYLong date) { fMandatsdatum = date; }
    virtual int16_t GetSepaLastschriftTyp();
    virtual int16_t GetSequenzTyp() { return fSequenzTyp; }
    virtual void SetSequenzTyp(int16_t type) { fSequenzTyp = type; }
    virtual std::string GetGlaeubigerID();
    virtual void SetGlaeubigerID(std::string_view text);
    virtual bool IsMandatGueltigAm();
    virtual std::string GetFremdAdresse();
    virtual void SetFremdAdresse(std::string_view line1, std::string_view line2, std::string_view country);
    virtual std::string GetFremdAdresseStrasse();
    virtual std::string GetFremdAdresseOrt();
    virtual std::string GetFremdAdresseLand();
    virtual bool IsSepaUeberweisungEintrag();
    virtual bool IsSepaLastschriftEintrag();
    virtual bool IsSepaUeberweisungOrLastschriftEintrag();
    virtual bool HasKategorieSplit(int32_t kategorieID);
    virtual bool IsRFReferenzSyntax(std::string_view text);
    virtual bool IsRFReferenz(std::string_view text);
    virtual bool IsStrukturierteReferenzGueltig(int16_t type, std::string_view text);
    virtual bool IsSammlerArt();
    virtual bool HasFremdBankdaten();
    virtual bool HasFremdAngaben();
    virtual int16_t GetTerminSammelAnzahl();
    // The purpose-line format (lines, width): the bank's parameters for an
    // online order, else the defaults of kind and channel.
    virtual void GetVerwendungszweckFormat(int16_t& lines, int16_t& width);
    // The lead-day category: the kind, a collective order by sign and channel.
    virtual int16_t GetWirksameArt(DMYLong date);

    // Bank text, primanota and lookups: the bank's journal number cut out
    // of its booking text, the counter-party address for the kind, the bank
    // entities of both bank codes, the own account found from the stored
    // texts, and small readers.
    virtual void SetBankText(std::string_view text);
    // The position of the last " Primanota " marker with a valid number
    // (1 to 10 characters), else 0.
    virtual int16_t FindePrimanota(std::string& number, int16_t& after);
    virtual std::string GetPrimanota();
    virtual std::string GetBankTextOhnePrimanota();
    virtual std::string GetEmpfaengerText();
    // Each with one use for the caller; nil for none.
    virtual TBank* GetEigeneBank();
    virtual TBank* GetFremdeBank();
    virtual TEigenkonto* FindeEigenkontoNachTexten();
    virtual TEigenkonto* GetEigenkontoOderSuche();
    virtual std::string GetErfassungsort() { return fErfassungsort; }
    virtual double GetScheckNummer();
    virtual double GetFremdKontonummerWert();
    virtual int16_t GetVerwendungszweckZeilenzahl();


    // Amounts in any currency, the amount to pay, balances and the cash discount.
    virtual WaehrungCode GetEigenkontoWaehrung();
    virtual double GetBetrag(WaehrungCode currency);
    virtual double GetBetragSigned(WaehrungCode currency);
    virtual double GetBetragEinheiten(WaehrungCode currency);
    virtual double GetBetragEinheitenSigned(WaehrungCode currency);
    virtual double GetZahlbetrag(WaehrungCode currency, DMYLong date);
    virtual double GetZahlbetragSigned(WaehrungCode currency, DMYLong date);
    virtual double GetZahlbetragEinheiten(WaehrungCode currency, DMYLong date);
    virtual double GetZahlbetragEinheitenSigned(WaehrungCode currency, DMYLong date);
    virtual double GetBetragUngerundet(WaehrungCode currency);
    virtual double GetZahlbetragUngerundet(WaehrungCode currency, DMYLong date);
    virtual bool IsAndereWaehrung(WaehrungCode currency);
    virtual double GetSaldo(WaehrungCode currency);
    virtual double GetKontostandVor();
    virtual double GetKontostandBis();
    virtual void SetSaldoInWaehrung(WaehrungCode currency, double amount);
    virtual void SetSaldoBeide(WaehrungCode currency, double dm, double eur);
    virtual double GetSaldoRoh(WaehrungCode currency);
    virtual void SetSkonto(bool absolute, WaehrungCode currency, double value);
    virtual double GetSkontoBetrag(bool noRounding, WaehrungCode currency);
    virtual double GetSkontoEinheiten(bool noRounding, WaehrungCode currency);
    virtual void InitKontoauszug(TEigenkonto* account, std::string_view text, DMYLong date);
    virtual bool IsBetragImLimit(TEigenkonto* account, WaehrungCode currency, double amount, int16_t kind,
                                 int16_t state, int16_t orderType);
    virtual int16_t GetVorzeichenFuerArt(int16_t kind);
    virtual double GetBetragOhneSaldo(WaehrungCode currency);
    // The second balance of a balance entry (kind 20) or a statement
    // (kind 22, its closing balance), rounded; 0 for every other kind.
    virtual double GetBalanceValue(WaehrungCode currency);

    // Kind change, own-account binding, sort positions and immediate writes.
    using RecordChange = void (*)(TKontoeintrag* entry, void* argument);
    virtual void StorePosition(int32_t position);
    virtual void ModifyStoredRecord(RecordChange change, void* argument);
    virtual void InitEigenkontoDaten(TEigenkonto* account);
    virtual void SetEigenkontoTexte(std::string_view bank, std::string_view account, std::string_view name);
    virtual void SetEigenkontoTexteMitFormat(std::string_view bank, std::string_view account, std::string_view name);
    virtual void SetEigenkontoDaten(TEigenkonto* account);
    virtual void PositionAmEnde(bool store);
    virtual void SetzePosition(TEntityList* members, int16_t index, bool store);
    virtual bool IsStatusErlaubt(bool accountBook, TEigenkonto* account, int16_t kind, int16_t state,
                                 int16_t orderType);
    virtual void BerechneArtwechsel(int16_t newKind, int16_t x, int16_t y, int16_t& state, int16_t& orderType,
                                    int32_t& purposeCode, bool& formatChanged, int32_t& result, std::string& account,
                                    std::string& bank);
    virtual void WechsleArt(int16_t newKind, int16_t x, int16_t y);
    virtual void SetGesperrt(bool locked);

    // Collective entries: their members and the correction of their amounts.
    virtual void KorrigiereSammler(double deltaDM, double deltaEUR);
    virtual void KorrigiereSammlerInWaehrung(WaehrungCode currency, double amount);
    virtual void SetBetragInWaehrung(WaehrungCode currency, double amount);
    virtual void SetBetraege(WaehrungCode currency, double eur, double dm);
    // A new list owned by the caller.
    virtual TSammlerList* GetSammlerMitglieder();
    virtual bool IsSammlerVonArt(int16_t kind);
    virtual void LoeseVomKontoauszug();

    // Split lines as a whole, the filling of a counter entry and small queries.
    virtual void UebernimmKategorieSplits(TKontoeintrag* source, int16_t mode, double share);
    virtual void LoescheKategorieSplits();
    virtual void SkaliereKategorieBetraege(double newAmount, double oldAmount);
    virtual void GetKategorieText(int16_t format, std::string& text);
    virtual void FuelleGegenbuchung(TKontoeintrag* entry, TEigenkonto* account);
    virtual bool IsVerknuepfteGegenbuchung();
    virtual bool GetGegenbuchungAutomatisch() { return fGegenbuchungAutomatisch; }
    virtual int16_t GetArtVorzeichen();
    virtual bool IsBetragMitVorzeichen();
    virtual bool IsGebuchterUmsatz();
    virtual bool GetImportmarke() { return fImportmarke; }
    // The entry this one is linked to (a split entry that holds the rest of
    // a divided booking, a booking that paid part of it) and this entry's
    // share of it in thousandths; 0 for none.
    virtual int32_t GetLinkedEntryID() { return fVerknuepfungID; }
    virtual int16_t GetLinkShare() { return fVerknuepfungAnteil; }
    virtual void SetLink(int32_t id, int16_t share);
    // The statement import's marks of a booking (kKennzeichen...).
    virtual uint16_t GetKennzeichen() { return fKennzeichen; }
    virtual void SetKennzeichen(uint16_t flags) { fKennzeichen = flags; }
    // An announced turnover the bank has not booked yet; it counts as not
    // booked while it is in memory.
    virtual bool IsPreNoted() { return (fKennzeichen & kKennzeichenVorgemerkt) != 0; }
    virtual void SetPreNoted(bool preNoted);
    // The bank's business-transaction code of a booking (0 unknown).
    virtual int16_t GetTransactionCode() { return fGeschaeftsvorfallCode; }
    virtual void SetTransactionCode(int16_t code) { fGeschaeftsvorfallCode = code; }
    // The booking belongs to a series the user knows of: no repeating entry
    // is proposed from it.
    virtual bool HasRecurringMark() { return fSerienmarke; }
    virtual void SetRecurringMark(bool marked) { fSerienmarke = marked; }
    virtual int32_t GetSammlerMitgliederAnzahl();
    void GetTypeName(std::string& text) override;
    void GetTypePluralName(std::string& text) override;

    // Kind sets and the change of kind with its amounts and split lines.
    virtual bool IsAuftragArt(int16_t kind);
    virtual bool IsAuftrag() { return IsAuftragArt(fEintragsart); }
    virtual bool IsAuftragsArtMitSammler();
    // An order delivered as a SEPA file: the way of payment files (2) with
    // an order type of the SEPA range.
    virtual bool IsSepaDateiAuftrag() { return fStatus == 2 && GetAuftragsart() > 33; }
    virtual bool IsUmsatzArt();
    virtual void WechsleArtMitBetrag(int16_t newKind);
    virtual void AktualisiereKategorieBetraege();
    virtual void NegiereKategorieBetraege();
    // The purpose code made to fit the kind.
    virtual void NormalisierePurposeCode();

    // Order checks and validation: the checks against the bank's and the
    // target country's parameters, the validation before storing, and the
    // check of a stored order before it is executed. Each appends its
    // messages to the list and clears ok for a blocking finding.
    virtual void GetVerwendungszweckFormatFor(int16_t& lines, int16_t& width, int16_t orderType, int16_t kind,
                                              int16_t channel, TEigenkonto* account);
    virtual void CheckUeberweisungsDaten(TEigenkonto* account, std::string_view bic, bool& ok, mm::Handle& messages,
                                         std::string_view endToEnd, std::string_view payeeName,
                                         std::string_view purpose, WaehrungCode currency, double amount,
                                         int16_t orderType, std::string_view iban);
    virtual void CheckLastschriftDaten(TEigenkonto* account, std::string_view bic, bool& ok, mm::Handle& messages,
                                       bool repeat, std::string_view address, std::string_view creditorID,
                                       int16_t sequenceType, DMYLong mandateDate, std::string_view mandateReference,
                                       std::string_view endToEnd, std::string_view purpose, WaehrungCode currency,
                                       double amount, int16_t orderType, std::string_view iban);
    virtual bool IsMandatGeaendert(bool fromEditor);
    virtual bool IsValidMandatsreferenz(std::string_view text);
    virtual bool IsValidEndToEndReferenz(std::string_view text);
    virtual bool IsValidGlaeubigerID(std::string_view text);
    void Validate(mm::Handle& messages, bool& ok) override;
    virtual void ResolveMonatstagTurnus();
    virtual void ValidateKind17(mm::Handle& messages, bool& ok);
    virtual void ValidateKind16(mm::Handle& messages, bool& ok);
    virtual void ValidateKind22(mm::Handle& messages, bool& ok);
    virtual void ValidateKind20(mm::Handle& messages, bool& ok);
    virtual void ValidateVorlage(mm::Handle& messages, bool& ok);
    virtual void ValidateEintrag(mm::Handle& messages, bool& ok);
    virtual void ValidateFremdBankverbindung(mm::Handle& messages, bool& ok);
    virtual void ValidateEigenBankverbindung(mm::Handle& messages, bool& ok);
    virtual bool IsBetragDMEURAbweichend();
    virtual bool IsSaldoDMEURAbweichend();
    virtual bool IsFremdBankverbindungGueltig();
    virtual bool PruefeAuftrag(mm::Handle& messages, DMYLong date);
    virtual bool PruefeAuslandsAuftrag(mm::Handle& messages, DMYLong date);
    virtual bool IsStatusErlaubtMitEigenkonto(int16_t kind, int16_t channel, int16_t orderType);
    virtual bool IsStatusErlaubtFuerEintrag(TEigenkonto* account, int16_t kind, int16_t channel, int16_t orderType);
    // The ids of the members in list order, in a new array the caller owns.
    virtual TReferenceArray* GetMitgliederIDs();

    // Editor transfer and input check: the entry's side of its editor
    // (KontoeintragEditorView), by kind.
    using TEntity::CheckViewInput;
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    virtual void WriteAuftragToView();
    // The editor's date panel for the entry's state (booked, in the
    // account book or an order), and the items that lose their colour.
    virtual void BaueDatumPanel();
    // The date panel switched by the editor's "not booked" box: booked
    // shows the booking and value dates (the entry's date where it has
    // none), not booked clears them.
    virtual void ZeigeDaten(bool booked);
    virtual void EntferneFeldfarben();
    virtual void WriteAuslandToView();
    virtual void WriteSammelauftragToView();
    virtual void WriteSammlerToView();
    virtual void WriteSaldoToView();
    virtual void WriteKontoauszugToView();
    // The text into the item, both dimmed when it is empty.
    virtual void SetReferenzItem(const std::string& text, uint32_t item, bool redraw, uint32_t label);
    virtual void ReadSammlerFromView();
    virtual void ReadKontoauszugFromView();
    virtual void ReadSammelauftragFromView();
    virtual void ReadSaldoFromView();
    virtual void ReadAuftragFromView();
    virtual void ReadAuslandFromView();
    virtual void ReadEigenkontoFromView();
    virtual std::string GetSepaReferenzFromView();
    virtual int16_t GetSequenzTypFromView();
    virtual void ReadMandatFromView();
    virtual bool IsMandatViewChanged();
    virtual void WriteMandatToView();
    // Whether the counter-party items differ from the account (not nil).
    virtual bool IsFremdkontoAnders(TKonto* account);
    virtual void ReadFremdkontoFromView();
    virtual bool IsEigenkontoViewChanged();
    virtual bool IsFremdkontoViewChanged();
    virtual bool IsSammlerViewChanged();
    virtual bool IsSammelauftragViewChanged();
    virtual bool IsKontoauszugViewChanged();
    virtual bool IsSaldoViewChanged();
    virtual bool IsAuftragViewChanged();
    virtual bool IsAuslandViewChanged();
    // The editor's input against the entry, the own account, the bank and
    // the order checks: messages of STR# 2303, one a line; the error flag
    // for the blocking ones. Changes nothing but an empty planned date.
    virtual void CheckViewInput(std::string& messages, bool& error);
    void CheckViewInputRemarks(std::string& remarks, bool& error) override;

    // Field texts, templates and XML: the numbered fields as texts and
    // their import (with the completion of imported amounts), the making
    // of templates and copies, and the entry's elements in the XML document.
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    int16_t GetColumnCount() override;
    // False when the text is not accepted; the field is then unchanged.
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    int16_t MapFieldNo(int16_t field) override;
    virtual void GetTANText(std::string& text);
    virtual bool TextToKind(std::string_view text, int16_t& code, TTagtextList* tags);
    virtual bool TextToPurposeCode(std::string_view text, int16_t& code, TTagtextList* tags);
    virtual bool TextToTurnus(std::string_view text, int16_t& code, TTagtextList* tags);
    virtual bool TextToSequenzTyp(std::string_view text, int16_t& code, TTagtextList* tags);
    // False for both amounts of an import without a currency column.
    virtual bool CompleteImportBetraege();
    // A new template (not stored, one use for the caller); nil for kinds
    // 16, 17, 20 and 22.
    virtual TKontoeintrag* ErzeugeVorlage();
    // A new order made from the entry for today (not stored); nil as above.
    virtual TKontoeintrag* Dupliziere();
    int16_t GetXMLNameListID() override;
    bool IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    void WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    void WriteToXML(TXMLWriterElement* parent, void* context, TXMLWriter* writer) override;
    int16_t FindXMLFieldByName(std::string_view name, mm::Handle fieldMap) override;
    bool ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                      bool& again, void* context) override;
    bool ReadFromXML(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                     void* context, mm::Handle fieldMap) override;
    void DiscardXMLImport() override;
    virtual bool ParsePlatzhalterCode(std::string_view text, int16_t& code, TTagtextList* tags);
    virtual bool ParsePlatzhalterAuswahl4(std::string_view text, bool& first, TTagtextList* tags, bool& second);
    virtual bool ParsePlatzhalterAuswahl3(std::string_view text, bool& first, TTagtextList* tags, bool& second);
    virtual bool ParsePlatzhalterAuswahl2(std::string_view text, bool& bit, TTagtextList* tags);

protected:
    bool ImportTANText(int16_t field, std::string_view text);
    bool ImportBetragText(int16_t field, std::string_view text);
    bool ImportSaldoText(int16_t field, std::string_view text);
    bool ImportSepaText(int16_t field, std::string_view text);
    void GetAuslandColumnText(int16_t field, std::string& text);
    bool ImportAuslandText(int16_t field, std::string_view text);
    // The entry's rule of field presence, for the field number as the
    // entry counts it.
    bool IsEintragXMLFieldWritten(int16_t field, TXMLWriter* writer);
    bool ReadZweckXML(XMLNode node, TXMLReader* reader, void* context);
    bool ReadPlatzhalterXML(XMLNode node, TXMLReader* reader, void* context, TPlatzhalter& run);
    void WriteZweckXML(TXMLWriterElement* element, void* context, TXMLWriter* writer);

public:

    int16_t fEintragsart = 0;
    int16_t fStatus = 1;
    int16_t fAuftragsart = 0;
    int32_t fPurposeCode = 0;
    int32_t fReserveID = 0;
    int32_t fSammlerID = 0;
    int32_t fPosition = 0;
    int32_t fEigenkontoID = 0;
    std::string fEigenBankcode;
    int32_t fEigenBLZNummer = -1;
    int16_t fEigenFormat = 1;
    std::string fEigenKontonummer;
    std::string fEigenkontoName;
    int32_t fFremdkontoID = 0;
    int32_t fFremdBLZNummer = -1;
    std::string fFremdBankcode;
    std::string fFremdKontonummer;
    int16_t fFremdFormat = 1;
    std::string fFremdkontoName;
    std::string fVerwendungszweck;
    double fBetragDM = 0;
    DMYLong fErfassungsdatum = 0;
    DMYLong fBuchungsdatum = 0;
    DMYLong fAusgefuehrtDatum = 0;
    DMYLong fKontobuchDatum = 0;
    DMYLong fSkontoDatum = 0;
    DMYLong fGebuchtDatum = 0;
    DMYLong fValutaDatum = 0;
    double fSaldoDM = 0;
    int16_t fAnzahlAusfuehrungen = 1;
    int16_t fTurnusCode = 1;
    std::string fNotiz;
    bool fWiederholung = false;
    bool fSkontoAbsolut = false;
    bool fGesperrt = false;
    bool fIstVorlage = false;
    bool fFremdIstEigenkonto = false;
    bool fTerminSammelKennung = false;
    bool fVonBank = false;
    bool fZusatzkennzeichen = false;
    // Shown bold and stacked in the entry lists; a badge beside the icon.
    bool fHervorgehoben = false;
    bool fBadge = false;
    std::string fFremdAdresse;
    std::string fErfassungsort;
    double fSchecknummer = 1.0;
    int32_t fGegenbuchungID = 0;
    bool fIstGegenbuchung = false;
    bool fGegenbuchungAutomatisch = true;
    WaehrungCode fWaehrung = kWaehrungEUR;
    TPlatzhalterListe fVerwendungszweckPlatzhalter;
    TEigenkonto* fEigenkonto = nullptr;
    TKonto* fFremdkonto = nullptr;
    int32_t fTAN = -1;
    int32_t fTANErweiterung = -1;
    int32_t fAngelegtVon = 0;
    int32_t fGeaendertVon = 0;
    DMYLong fAenderungsdatum = 0;
    int32_t fPrimanota = 0;
    double fBetragEUR = 0;
    double fSaldoEUR = 0;
    std::string fBankText;
    std::string fZusatztext;
    DMYLong fAusfuehrungsdatum = 0;
    DMYLong fLetzteAusfuehrung = 0;
    bool fAenderungBeibehalten = false;
    TAuslandExtension* fAuslandExtension = nullptr;
    int32_t fAuslandExtensionID = 0;
    int32_t fLetzteAusfuehrungID = 0;
    bool fFremdIBANDeutschGemerkt = false;
    std::string fSepaReferenz;
    std::string fKundenReferenz;
    std::string fMandatsreferenz;
    DMYLong fMandatsdatum = 0;
    int16_t fSequenzTyp = 0;
    std::string fGlaeubigerID;
    std::string fBankReferenz;
    std::string fRueckgabeReferenz;
    bool fImportmarke = false;
    std::string fWeitereReferenz;
    int32_t fVerknuepfungID = 0;
    int16_t fVerknuepfungAnteil = 0;
    uint16_t fKennzeichen = 0;
    int16_t fGeschaeftsvorfallCode = 0;
    bool fSerienmarke = false;

protected:
    TKontoeintragKategorieKartei* fKategorieSplits = nullptr;
    TKontoeintragMeldesatzKartei* fMeldesaetze = nullptr;

    void ReleaseEigenkonto();
    void ReleaseFremdkonto();
    void FreeAuslandExtension();
    // The plain texts of the fields the title shows.
    std::string ArtText();
};

// Packed TAN characters: a TAN below -1 whose top byte is 0x80 holds three
// characters, continued by up to four in the extension word; anything else
// below -1 is a code. Empty for a number or a code.
std::string PackedTANText(int32_t tan, int32_t extension);
// The two words of up to seven characters (false for a longer text).
bool PackTANText(std::string_view text, int32_t& tan, int32_t& extension);

// Makes an entry of the type code and kind with the id (a new one of id 0
// is prepared as new by the caller); the caller holds the one use.
TKontoeintrag* NewKontoeintrag(uint32_t typeCode, int32_t id, int16_t kind);

void InitUKontoeintrag();

// The purpose-format check of an order and of the editor's input: true when
// the text fits the line count and width (a single SEPA line is measured
// as the bank will send it); else false with the message naming both.
bool CheckVerwendungszweckFormat(bool sepa, int16_t lines, int16_t width, std::string_view text, std::string& message);
// True for an empty text or one of blanks only.
bool IsNurLeerzeichen(std::string_view text);

// The counter-party's address block for the kind and order type; empty
// without an account.
std::string GetEmpfaengerTextFuer(TKonto* account, int16_t kind, int16_t orderType);
