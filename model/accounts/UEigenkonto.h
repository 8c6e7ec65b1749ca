// The user's own bank account. Its own data live in one record of data
// file 35; its bank access (server address, user and customer id,
// procedure, allowed business transactions and the further settings) is
// kept per program user in a record of data file 42, keyed by the account
// id and the id of the logged-in user, read with the account and written
// whenever it is stored. Two users of one database share the account but
// not its bank access.
//
// Its account format is always national: `BankKennung` holds the bank
// code, `Kontonummer` the national number; IBAN and BIC are fields of
// their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UEigenkontoKernel.h"
#include "UKonto.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TEigenkonto;
class EigenkontoUPDDaten;
class TWindow;

inline constexpr uint32_t kEigenkontoType = 0x454B4F4E; // 'EKON'
inline constexpr int16_t kEigenkontoFile = 35;
inline constexpr int32_t kEigenkontoRecordLength = 1032;
inline constexpr int16_t kEigenkontoIDCounter = 2250;
inline constexpr int16_t kEigenkontoStrList = 2250;
inline constexpr int16_t kEigenkontoEditView = 2251;
inline constexpr int16_t kNewEigenkontoName = 2251;
inline constexpr int16_t kEigenkontoColumnCount = 80;
// Kind of bank access driven by the banking kernel.
inline constexpr int32_t kKernelZugangsart = 80;

// What the own account asks of the subsystems above it: the balance and
// the entries of the account, and the main window of the application
// database. The application installs its own; without one the balance is
// 0 in euro, the account has no entries and nothing is refreshed.
class EigenkontoNeighbours {
public:
    virtual ~EigenkontoNeighbours() = default;
    // The balance from the account's latest balance entry and the entries
    // after it, in cents, with its currency.
    virtual void CalcKontostand(TEigenkonto* konto, DMYLong today, double& balance, WaehrungCode& currency) = 0;
    // The number of entries of the account over all dates.
    virtual int32_t CountEntriesAllDates(TEigenkonto* konto) = 0;
    // Whether the account messenger's list of own accounts holds it.
    virtual bool IsListedAccount(TEigenkonto* konto) = 0;
    // The main window's total balance is computed anew.
    virtual void RefreshMainBalance() = 0;
    // The account messenger's refreshes of the main window: its entry sums
    // and its balance chart.
    virtual void RefreshMainEntrySums() {}
    virtual void RefreshMainChart() {}
    // Tells the main window's source list of a change of an own account,
    // when the window and its list exist; `entity` may be nil.
    virtual void SourceEntityChanged(uint32_t /*event*/, TEntity* /*entity*/, uint32_t /*typeCode*/, int32_t /*id*/) {}
    // The logged-in user's entity (nil before login), a user's name, and
    // the name shown in the main window.
    virtual TEntity* GetCurrentUser() { return nullptr; }
    virtual std::string GetUserName(TEntity* /*user*/) { return {}; }
    virtual void SetMainUserName(const std::string& /*name*/, bool /*redraw*/) {}
};
void SetEigenkontoNeighbours(EigenkontoNeighbours* neighbours);
EigenkontoNeighbours* GetEigenkontoNeighbours();

class TEigenkonto : public TKonto {
    MA_DECLARE_CLASS(TEigenkonto)
public:
    // Whether repeating entries are proposed from the account's bookings.
    virtual bool ProposesSeries() { return !fKeineSerienvorschlaege; }
    virtual void SetNoSeriesProposals(bool none) { fKeineSerienvorschlaege = none; }
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    void CopyFrom(TEntity* other) override;
    void Insert(int16_t lockMode) override;
    void Read(int16_t lockMode) override;
    void Update(void* oldImage, int32_t previousIndex) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    int16_t GetColumnCount() override;
    int16_t MapFieldNo(int16_t field) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    void CheckViewInput(std::string& messages, bool& error) override;
    void GetDisplayName(std::string& text) override;
    int16_t GetStrListID() override;
    int16_t GetEditViewID() override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    int16_t GetXMLNameListID() override;
    // The XML document: fields 43 and 58 stay out, field 5000 carries the
    // bank access of every user the writer exports, field 5001 the
    // account-book layouts (when the document keeps any).
    bool IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    void WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    bool ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                      void* context) override;
    // The depot's sub-account characteristic not yet determined (the one
    // bullet byte) goes out as an empty text and comes back as the bullet:
    // the document holds no marker byte of the record's own.
    void GetXMLFieldText(int16_t field, std::string& text) override;
    bool ReadXMLFieldText(int16_t field, std::string_view text, void* context) override;
    int16_t GetIDCounterNo() override;
    std::string GetBankKennung(int16_t target) override;
    std::string GetKontonummer(int16_t target) override;
    int16_t CalcKontoformat(std::string_view bank, std::string_view account) override;

    virtual void IEigenkonto(int32_t id, TEntityList* ownerList);
    virtual void TakeZugangRecord(const uint8_t* record);
    // One user's bank access as a bank-access element under the parent:
    // the user's name, then the per-user fields ('IMAP' 2252).
    virtual void WriteZugangXML(TEntity* user, const uint8_t* record, TXMLWriterElement* parent, TXMLWriter* writer);
    // Reads a bank-access element and stores the access for its user: the
    // account's record, or, read by a prototype of id 0, the access's own
    // record under no account. An element without a known user, or for
    // another user while the current one is no administrator, is reported
    // and skipped.
    virtual void ReadZugangXML(XMLNode element, TXMLReader* reader, void* context);
    virtual void FillZugangRecord(uint8_t* record);
    virtual void MakeZugangKeyRecord(uint8_t* record);
    virtual bool IsOptionKSUM() { return !fOptionKSUMAus; }
    virtual bool IsOptionKILS() { return !fOptionKILSAus; }
    virtual int16_t GetDatumsRegel() { return fDatumsRegel; }
    virtual int16_t GetTageB(int16_t kind);
    virtual int16_t GetTageW(int16_t kind);
    virtual std::string GetDateiAnschrift() { return fDateiAnschrift; }
    virtual std::string GetDateiAnsprechpartner() { return fDateiAnsprechpartner; }
    virtual std::string GetDateiTelefon() { return fDateiTelefon; }
    virtual std::string GetLeererText() { return {}; }
    virtual bool GetSchalter13() { return fSchalter13; }
    virtual bool GetSchalter14() { return fSchalter14; }
    virtual int16_t GetOptionPAUT() { return fOptionPAUT; }
    virtual bool IsOptionKWVO() { return !fOptionKWVOAus; }
    virtual void GetStandDatum(DMYLong& date) { date = fStandDatum; }
    virtual void GetStandDatumAbruf(DMYLong& date) { date = fStandDatumAbruf; }
    virtual int16_t GetStandNummer() { return fStandNummer; }
    virtual void GetLetzterAbruf(DMYLong& date) { date = fLetzterAbruf; }
    virtual int32_t GetAnzahlEintraege();
    virtual void NextDateiReferenz(bool countUp, std::string& text);
    virtual void NextTagesnummer(std::string& text);
    virtual void MakeEindeutigeReferenz(std::string& text);
    virtual void NextDruckNummer(bool countUp, std::string& text);
    // Cheques are numbered by the printed-forms counter: the next cheque
    // number is its 13-digit text, and with `advance` the account counts up
    // and stores itself.
    virtual void GetNaechsteSchecknummer(bool advance, std::string& text) { NextDruckNummer(advance, text); }
    virtual int16_t GetVorgabeArt() { return fVorgabeArt; }
    virtual int16_t GetVorgabeAuftragsart() { return fVorgabeAuftragsart; }
    // The account's type value. The record keeps none, so every own
    // account is of type 0; from type 4 on a retrieval's review window is
    // not shown unless the run asks for it.
    virtual int16_t GetKontoTyp() { return 0; }
    virtual std::string GetZugangAdresse() { return fZugangAdresse; }
    virtual std::string GetBenutzerkennung() { return fBenutzerkennung; }
    virtual std::string GetKundenID() { return fKundenID; }
    virtual int16_t GetVerfahren() { return fVerfahren; }
    virtual int32_t GetHBCIVersion() { return fHBCIVersion; }
    virtual int32_t GetLaenderkennzeichen() { return 280; }
    virtual std::string GetUnterkontomerkmal();
    virtual BLZ GetZugangBLZ();
    virtual std::string GetZugangBLZText();
    virtual int16_t GetZusatztageSepaLastschrift() { return fZusatztageSepaLastschrift; }
    virtual int16_t GetZusatztageSepaGutschrift() { return fZusatztageSepaGutschrift; }
    virtual int32_t GetFilialnummer() { return fFilialnummer; }
    virtual int16_t GetOptionKBLS() { return fOptionKBLS; }
    virtual std::string GetGlaeubigerID() { return fGlaeubigerID; }
    virtual void ReadZugang(int16_t lockMode);
    virtual void SetZugangsart(int32_t zugangsart);
    virtual void InvalidateKontostand();
    virtual double GetKontostandIn(WaehrungCode currency);
    virtual void SetOptionKAQL(int16_t value);
    virtual int16_t GetOptionKAQL();
    virtual bool GetOptionKFVZ() { return fOptionKFVZ; }
    virtual bool GetOptionKSVZ() { return fOptionKSVZ; }
    virtual bool IsNegativFarbig() { return !fNegativFarbigAus; }
    virtual bool GetOptionKFKT() { return fOptionKFKT; }
    virtual bool GetOptionKMEM() { return fOptionKMEM; }

    // Payment kinds, lead times, currencies and amounts. The channel is 1
    // (printed forms), 2 (payment files), 3 (never allowed) or 4 (online).
    virtual bool IsZahlungsartErlaubt(int16_t kind, int16_t channel, int16_t orderType);
    virtual void UpdateEintragsarten();
    virtual bool IsSepaFormFuer(int16_t kind);
    virtual void GetVorlaufzeiten(int16_t kind, int16_t channel, int16_t orderType, int16_t sequenceType,
                                  int32_t& minimum, int32_t& maximum);
    virtual WaehrungCode GetKontowaehrung();
    virtual WaehrungCode GetWaehrungAm(DMYLong date);
    virtual void GetEuroDatum(DMYLong& date);
    virtual bool IsWaehrungErlaubt(WaehrungCode currency, int16_t kind, int16_t channel, int32_t unused);
    virtual WaehrungCode GetErlaubteWaehrung(WaehrungCode currency, int16_t kind, int16_t channel, int32_t unused);
    virtual double GetMaxBetrag(WaehrungCode currency, int16_t kind, int16_t channel, int32_t unused);
    virtual double GetHoechstbetragIn(WaehrungCode currency);
    virtual double GetZugangHoechstbetragIn(WaehrungCode currency);
    virtual double GetKreditlimitIn(WaehrungCode currency);
    // Questions to the bank and user parameter data; false without an
    // access run by the kernel.
    virtual bool BankErlaubtEinzelbuchung();
    virtual bool IsJobErlaubt(std::string_view code, bool& flag);
    virtual bool GetJobLimit(std::string_view code, bool& flag, EigenkontoJobLimit& limit);
    // Kinds of bank access.
    virtual bool IsHBCIVerfahren();
    virtual bool IsPayPalVerfahren();
    virtual bool HasKernelHBCIZugang();
    virtual bool HasKernelPayPalZugang();
    // The bank access: its check, the retrieval schedule and the alert
    // counters kept in the preferences under the account's name.
    virtual void ValidateZugang(mm::Handle& messages, bool& ok);
    virtual bool IsAbrufMoeglich();
    virtual bool IsAbrufFaellig();
    virtual void SetLetzterAbruf(bool store, DMYLong date);
    virtual void SetAbrufStand(int16_t number, bool store, DMYLong standDate, DMYLong retrievalDate);
    virtual bool ReachesAnzahlschwelle(int32_t count, bool byDefault);
    virtual int32_t GetDoppelteBuchungenAlertAnzahl();
    virtual void SetDoppelteBuchungenAlertAnzahl(int32_t count);
    virtual int32_t GetAusgleichbuchungAlertAnzahl();
    virtual void SetAusgleichbuchungAlertAnzahl(int32_t count);
    // The bank's user parameter data and SEPA account connection taken over
    // after the user confirmed them; the account-list assistant.
    virtual void PruefeUPDAenderungen(int32_t argument);
    virtual void UebernimmUPD(EigenkontoUPDDaten& upd);
    // The editor's panes of the bank access and the status of the business
    // transactions the bank's user parameter data (nil: none) allow.
    virtual void FillZugangView();
    virtual void FillZugangKurzView();
    virtual void FillUPDStatusView(EigenkontoUPDDaten* upd);
    // The account's entry in the bank's user parameter data; nil when the
    // bank has none.
    virtual std::unique_ptr<EigenkontoUPDDaten> FindUPDKonto();
    // The SEPA account connection the kernel stores for the account; false
    // when it has none or cannot answer.
    virtual bool GetSepaKontoverbindung(EigenkontoSepaVerbindung& verbindung);
    virtual void StartKontoListAssistent(bool startPanel);
    // The sub-account characteristic of the account's securities account:
    // empty below HBCI version 220; the stored one unless the option key
    // asks to determine it again; otherwise the one candidate of the user
    // parameter data, or what the user types (no candidate) or chooses
    // (several), stored with the account.
    virtual std::string GetDepotUnterkontomerkmal();
    // The dialogs of that choice; cancel raises the cancel failure.
    virtual std::string EnterUnterkontomerkmalDialog();
    virtual std::string ChooseUPDKontoDialog(const std::vector<EigenkontoUPDEintrag>& candidates);
    // The editor's retrieval method and the creditor identifier check.
    virtual void SetAbrufartInView(int16_t method, bool redraw);
    virtual int16_t GetAbrufartFromView();
    virtual bool IsGueltigeGlaeubigerID(std::string_view text);

    int16_t fDatumsRegel = 1;
    int32_t fEintragsarten = 255;
    std::array<int16_t, 5> fTageB{};
    std::array<int16_t, 5> fTageW{};
    int16_t fZusatztageSepaGutschrift = 1;
    int16_t fZusatztageSepaLastschrift = 1;
    // The account book's setting (bit 15 newest first, bits 0 to 14 the
    // range code) and its reference date (0: today).
    uint16_t fKontobuchSetting = 0;
    DMYLong fKontobuchDatum = 0;
    // The user asked for no more proposals of repeating entries from this
    // account's bookings.
    bool fKeineSerienvorschlaege = false;
    std::string fDateiAnschrift;
    std::string fDateiAnsprechpartner;
    std::string fDateiTelefon;
    double fDateiReferenz = 1;
    int32_t fDateiZahlungsarten = 126;
    double fDruckNummer = 1;
    int32_t fDruckZahlungsarten = 38;
    double fHoechstbetrag = 0;
    bool fSchalter13 = false;
    bool fSchalter14 = false;
    int16_t fAbrufart = 0;
    int32_t fKanal3Zahlungsarten = 0;
    DMYLong fStandDatum = 0;
    DMYLong fStandDatumAbruf = 0;
    int16_t fVorgabeArt = 1;
    int16_t fVorgabeAuftragsart = 0;
    int16_t fAnzahlschwelle = 1;
    DMYLong fLetzterAbruf = 0;
    int16_t fAbrufIntervall = 0;
    int16_t fStandNummer = 0;
    int16_t fSpalte42Wert = -1;
    WaehrungCode fWaehrung = kWaehrungEUR;
    DMYLong fEuroDatum = 0;
    WaehrungCode fHoechstbetragWaehrung = kWaehrungEUR;
    std::string fUnterkontomerkmal;
    int16_t fOptionKAQL = 7;
    double fKreditlimit = 0;
    WaehrungCode fKreditlimitWaehrung = kWaehrungEUR;
    int16_t fTagesnummer = 0;
    DMYLong fTagesnummerDatum = 0;
    int32_t fFilialnummer = 0;
    int16_t fOptionKBLS = 0;
    std::string fIBAN;
    std::string fBIC;
    bool fOptionCGBT = false;
    int16_t fOptionPAUT = 2;
    bool fOptionKWVOAus = true;
    int16_t fWert696 = 0;
    bool fOptionKSUMAus = false;
    bool fOptionKILSAus = false;
    bool fOptionKRED = false;
    bool fReserviert701 = false;
    bool fOptionKFVZ = true;
    bool fOptionKSVZ = false;
    bool fOptionKFKT = false;
    bool fNegativFarbigAus = false;
    bool fOptionKMEM = false;
    // The bank access of the logged-in user.
    std::string fZugangAdresse;
    std::string fBenutzerkennung;
    std::string fKundenID;
    int16_t fVerfahren = 0;
    int32_t fZugangsart = 0;
    uint64_t fGeschaeftsvorfaelle = 0;
    double fZugangHoechstbetrag = 0;
    WaehrungCode fZugangHoechstbetragWaehrung = kWaehrungEUR;
    int16_t fSammelAbAnzahl = -1;
    int32_t fHBCIVersion = 0;
    BLZ fZugangBLZ = 0;
    std::string fDepotUnterkontomerkmal;
    std::string fGlaeubigerID;
    // Memory only.
    double fKontostandCache = 0;
    WaehrungCode fKontostandCacheWaehrung = kWaehrungEUR;
    bool fKontostandCacheGueltig = false;

protected:
    // The bank access's identity: no procedure, kind, version, server,
    // user or customer, and the securities characteristic undetermined.
    void ClearZugangsdaten();
};

// The largest amount in cents.
inline constexpr double kMaxBetrag = 99999999999.0;
// Bits of `Eintragsarten`: transfers and debits possible (derived).
inline constexpr int32_t kEintragsartUeberweisungBit = 1;
inline constexpr int32_t kEintragsartLastschriftBit = 2;

// One online business transaction: its bit of `Geschaeftsvorfaelle`, its
// segment code, the editor's check box and the status item.
struct Geschaeftsvorfall {
    int16_t bit;
    const char* segment;
    uint32_t checkBox;
    uint32_t statusItem;
};
inline constexpr int16_t kGeschaeftsvorfallCount = 37;
const Geschaeftsvorfall& GetGeschaeftsvorfall(int16_t bit);
// The bit of the online business transaction of an entry kind and order
// type; -1 when none.
int16_t GeschaeftsvorfallBit(int16_t kind, int16_t orderType);
// The segment code of an online order of the kind and order type; empty
// for another channel than 4 and for kinds and order types without one.
std::string GeschaeftsvorfallSegment(int16_t channel, int16_t kind, int16_t orderType);

// What the retrieval schedule asks of the application: the date of the
// current run (taken when the program, an order execution or a retrieval
// starts) and whether a progress window works on the account. Without one
// installed the run date is today and no window works.
class EigenkontoRunInfo {
public:
    virtual ~EigenkontoRunInfo() = default;
    virtual DMYLong GetRunDate() = 0;
    virtual bool HasProgressWindowForKonto(TEigenkonto* konto) = 0;
};
void SetEigenkontoRunInfo(EigenkontoRunInfo* info);

// One account of the bank's user parameter data.
class EigenkontoUPDDaten {
public:
    virtual ~EigenkontoUPDDaten() = default;
    virtual BLZ GetBLZ() = 0;
    virtual std::string GetKundenID() = 0;
    virtual std::string GetUnterkontomerkmal() = 0;
    virtual uint64_t GetGeschaeftsvorfaelle() = 0;
    // The nearest retrieval method the bank allows.
    virtual int16_t AdjustAbrufart(int16_t method) = 0;
    // The amount limit the bank sets on the account, in cents of its
    // currency; 0 when it sets none.
    virtual double GetLimitBetrag() { return 0; }
    virtual WaehrungCode GetLimitWaehrung() { return kWaehrungEUR; }
    // The status text of a business transaction; `variant` (1 to 3) counts
    // only when `hasVariant` is set.
    virtual std::string GetJobStatusText(std::string_view segment, bool allowed, bool hasVariant,
                                         int16_t variant) = 0;
};

// What the account asks of the online-banking bridge: the wrapper of an
// account of the user parameter data the kernel found, the
// question whether changed bank data are taken over, and the account-list
// assistant. Without one installed there are no bank data and the kernel
// counts as closed.
class EigenkontoBridge {
public:
    virtual ~EigenkontoBridge() = default;
    // The wrapper of the user parameter data's account with that index.
    virtual std::unique_ptr<EigenkontoUPDDaten> NewUPDKontoData(const EigenkontoUPDEintrag& eintrag, int16_t index,
                                                                const EigenkontoZugang& zugang) = 0;
    // The user's answer to the confirmation of changed bank data.
    virtual int16_t ConfirmZugangDialog(const std::string& bankCode, const std::string& empty,
                                        const std::string& account, const std::string& iban, const std::string& bic,
                                        int16_t alertID, const std::string& key, int16_t remembered,
                                        int32_t argument) = 0;
    virtual bool IsKernelOpen() = 0;
    // Runs the account-list assistant from its first panel with the views
    // 3300 and 3305 on the account's bank access; the assistant keeps one
    // use of the account.
    virtual void RunKontoListAssistent(int16_t firstPanel, TEigenkonto* konto) = 0;
    // The retrieval document is opened when none is open.
    virtual void EnsureAbrufDocument() = 0;
    // The account loses its bank access: the access fields are cleared, the
    // retrieval methods that need it reset, the account stored, its access
    // records of all users deleted and the own-account list refreshed.
    virtual void DetachEigenkontoZugang(TEigenkonto* konto) = 0;
};
void SetEigenkontoBridge(EigenkontoBridge* bridge);
EigenkontoBridge* GetEigenkontoBridge();

// The list-window layouts of the account books in the database document
// (field 5001), which the document's writer and reader keep: the account
// names the kind 'KBUH' and its id, they write and read the layouts with an
// entry as the listed kind. Without one installed the field stays out and
// is ignored on reading.
class KontobuchLayoutDocument {
public:
    virtual ~KontobuchLayoutDocument() = default;
    virtual bool HasLayouts(TXMLWriter* writer, int32_t accountID) = 0;
    virtual void WriteLayouts(TXMLWriter* writer, TXMLWriterElement* element, int32_t accountID) = 0;
    virtual void ReadLayouts(TXMLReader* reader, XMLNode node, int32_t accountID) = 0;
};
void SetKontobuchLayoutDocument(KontobuchLayoutDocument* document);

// The dialogs of the securities sub-account characteristic and the alert
// of a choice without a selection.
inline constexpr int16_t kUnterkontomerkmalView = 2265;
inline constexpr int16_t kUPDKontoChoiceView = 2266;
inline constexpr int16_t kUPDKontoChoiceAlert = 2255;

// The messages of the own-account checks.
inline constexpr int16_t kEigenkontoMessages = 2253;
inline constexpr std::size_t kBenutzerkennungLength = 30;

// Carriage returns as character 215 for a one-line text, and back.
std::string ReturnToLozenge(std::string_view text);
std::string LozengeToReturn(std::string_view text);

// The messages of an own account's IBAN (none for an empty one): a format
// error, or the warnings of a foreign IBAN and of its check.
void CheckEigenkontoIBAN(std::string_view iban,
                         const std::function<void(int16_t list, int16_t item, bool error)>& report);

// The name of a security procedure: the text of the tag its code maps to;
// empty for a code without one.
std::string GetEigenkontoTagText(int16_t value);

// The open window of the own-account list; nil when none.
extern TWindow* gEigenkontoListWindow;
void SetEigenkontoListWindow(TWindow* window);

// Lookups; an own account comes with one use for the caller.
TEigenkonto* GetEigenkontoByID(int32_t id);
TEigenkonto* FindEigenkontoByName(std::string_view name);
// The id of the account with the bank code and the account number (written
// with or without separators and leading zeros); 0 when there is none, and
// without a search for code 0 or an empty number.
int32_t FindEigenkontoID(BLZ code, std::string_view account);
TEigenkonto* FindEigenkontoByBLZKonto(BLZ code, std::string_view account);

// Starts the unit: no list window, the list's commands in context menus.
void InitUEigenkonto();
