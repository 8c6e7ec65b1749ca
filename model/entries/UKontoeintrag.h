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

class TAuslandExtension;
class TEigenkonto;
class TKonto;
class TKontoeintragKategorieKartei;
class TKontoeintragMeldesatzKartei;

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

    // provided with the field access code
    virtual DMYLong GetDatumNachAuftragsart();
    virtual DMYLong GetErwartetesBuchungsdatum();
    virtual int16_t GetWirksameArt();
    virtual bool IsSepaUeberweisungOrLastschriftEintrag();
    virtual void SetSepaReferenz(std::string_view text);
    virtual void SetSequenzTyp(int16_t type);
    virtual void SetKundenReferenz(std::string_view text);
    virtual void SetBankReferenz(std::string_view text);
    virtual void SetRueckgabeReferenz(std::string_view text);
    virtual void FreezeFremdkontoDaten();
    virtual std::string GetEmpfaengerTextFuer(TKonto* payee, int16_t kind, int16_t orderType);

    // provided with the amounts and collective code
    virtual double GetBetrag(WaehrungCode currency);
    virtual double GetBetragSigned(WaehrungCode currency);
    virtual double GetZahlbetrag(WaehrungCode currency, DMYLong date);
    virtual void SetSkonto(bool absolute, WaehrungCode currency, double value);
    virtual void SetBetraege(WaehrungCode currency, double eur, double dm);
    virtual void SetBetragInWaehrung(WaehrungCode currency, double amount);
    virtual void SetSaldoInWaehrung(WaehrungCode currency, double amount);
    virtual void KorrigiereSammler(double dm, double eur);
    virtual void ModifyStoredRecord(void (*change)(TKontoeintrag* entry, void* context), void* context);
    // The members, each with one use for the caller.
    virtual std::vector<TKontoeintrag*> GetSammlerMitglieder();
    virtual bool IsSammlerVonArt(int16_t kind);
    virtual void LoeseVomKontoauszug();
    virtual void SetEigenkontoDaten(TEigenkonto* account);
    virtual bool IsAuftrag();
    virtual bool IsVerknuepfteGegenbuchung();
    virtual void WechsleArtMitBetrag(int16_t kind);
    virtual void AktualisiereKategorieBetraege();
    virtual void SkaliereKategorieBetraege(double oldAmount, double newAmount);
    // The counter entry made from this entry for the receiving account.
    virtual void FuelleGegenbuchung(TKontoeintrag* counter, TEigenkonto* receiving);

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

// provided with the entry services code
// With one use for the caller; nil when there is no such record.
TKontoeintrag* GetKontoeintragByID(uint32_t typeCode, int32_t id);
DMYLong NaechsterBankarbeitstag(DMYLong date);
DMYLong VerschiebeDatum(DMYLong date, DMYLong newBase, DMYLong oldBase);
DMYLong DatumVorTagen(int32_t days, bool closingDaysOnly, DMYLong date);
