// The reporting records of a foreign payment: what the payment was for
// (goods with an optional second part and free text, capital transactions,
// or services) for the central bank's statistics. At most eight per entry,
// each a 378-byte record of data file 130 tied to its entry by the entry's
// id (a stored format; its offsets never move).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UEntity.h"
#include "UEntityCommands.h"
#include "UEntityView.h"

inline constexpr uint32_t kMeldesatzType = 0x4B4F4D53; // 'KOMS'
inline constexpr int16_t kMeldesatzFile = 130;
inline constexpr int32_t kMeldesatzRecordLength = 378;
inline constexpr int16_t kMeldesatzIDCounter = 3800;
inline constexpr int16_t kMeldesatzWarenListe = 3800;
inline constexpr int16_t kMeldesatzLeistungListe = 3801;
inline constexpr int16_t kMeldesatzMessages = 3802;
inline constexpr int16_t kMeldesatzNeuTitel = 3800;
inline constexpr int16_t kMeldesatzTMAP = 3800;
inline constexpr int16_t kMeldesatzColumnCount = 17;
inline constexpr int32_t kMaxMeldesaetze = 8;

// Kinds of report.
inline constexpr int16_t kMeldeartWaren = 1;
inline constexpr int16_t kMeldeartKapital = 2;
inline constexpr int16_t kMeldeartDienstleistung = 3;

class TKontoeintragMeldesatz : public TEverIdentEntity {
    MA_DECLARE_CLASS(TKontoeintragMeldesatz)
public:
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    int16_t GetIDCounterNo() override;
    int16_t GetStrListID() override;
    int16_t GetEditViewID() override;
    void GetDisplayName(std::string& text) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    int16_t GetColumnCount() override;
    void CopyFrom(TEntity* other) override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    // The edit view: goods reports with their second part and free text as
    // their check boxes say, capital and services reports with the kind as
    // the radio pair.
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    // The same checks as Validate on the view's items, before storing: the
    // first message, or every one a line.
    void CheckViewInput(int32_t& message, bool& error) override;
    void CheckViewInputRemarks(std::string& remarks, bool& error) override;
    // Which fields the database document writes: the second part only for
    // goods reports that have one, empty texts and zero codes not at all.
    bool IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;

    virtual void InitKontoeintragMeldesatz(int32_t id, int32_t entryID, TEntityList* ownerList, int16_t kind);
    virtual double GetBetragInEinheiten();
    virtual double GetFolgeBetragInEinheiten();
    // The message numbers (list 3802) of the view's missing items.
    virtual std::vector<int16_t> EingabeMeldungen();

    int32_t fEintragID = 0;
    double fMeldeBetrag = 0;
    int16_t fMeldeart = kMeldeartWaren;
    int32_t fKennzahl = 0;
    std::string fWarenbezeichnung;
    std::string fLandName;
    std::string fLandCode;
    std::string fFolgeLandName;
    std::string fFolgeLandCode;
    std::string fFolgeWarenbezeichnung;
    int32_t fFolgeKennzahl = 0;
    double fFolgeBetrag = 0;
    int16_t fFolgeJahr = 0;
    int16_t fFolgeMonat = 0;
    std::string fAngaben;
    bool fWarenKennzeichen = false;
    bool fMitAngaben = false;
    bool fMitFolgeteil = false;
};

// The records of one entry, over key 2 of file 130.
class TKontoeintragMeldesatzKartei : public TOwnedEntityList {
    MA_DECLARE_CLASS(TKontoeintragMeldesatzKartei)
public:
    void NewKeyRecord() override;
    TEntity* NewEntity() override;

    virtual void InitKontoeintragMeldesatzKartei(TEntityTextGridView* listView, int32_t entryID, TEntity* owner);
    // Points the list at another entry's records.
    virtual void SetEintragID(int32_t entryID);
    // Whether a new record may be made: writable and fewer than eight.
    virtual bool CanAddMeldesatz();
    // A new record of the kind through the list; nil when the list refuses
    // it (read-only or full).
    virtual TKontoeintragMeldesatz* NewMeldesatz(int16_t kind);

    int32_t fEintragID = 0;
};

// Commands of the record list inside the foreign-payment editor.
inline constexpr int16_t kNeueWarenmeldungCommand = 3800;
inline constexpr int16_t kNeueLeistungsmeldungCommand = 3801;
inline constexpr int16_t kOeffneMeldungCommand = 3802;
inline constexpr int16_t kLoescheMeldungCommand = 3803;

// The edit view of a record (view 3800 for goods, 3801 for capital and
// services): a check box opens its group to input, 'VFRM' the second part
// 'cFRM', 'VGAN' the free text 'TEIG'. Each part's country code and
// country text go together: the country button fills both, and a code or
// text the country table knows, once typed, fills the other.
class TKontoeintragMeldesatzView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TKontoeintragMeldesatzView)
public:
    void Opening() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // The item left was a country code or text: the other of its pair.
    virtual void KoppleLand(uint32_t item);
    // Every control inside the group takes the state, the group too.
    virtual void SetGruppeAktiv(uint32_t group, bool active);
    // Each group as its check box says.
    virtual void PasseGruppenAn();
};

// The records of an entry in its editor: new goods reports, new capital or
// services reports, open and delete.
class TKontoeintragMeldesatzKarteiView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TKontoeintragMeldesatzKarteiView)
public:
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    TCommand* MakeNewCommand(int16_t command) override;
};

// A new record through the list: a goods report by the list's prototype,
// a capital report for the command of capital and services reports.
class TNewKontoeintragMeldesatzCommand : public TNewEntityCommand {
    MA_DECLARE_CLASS(TNewKontoeintragMeldesatzCommand)
public:
    TEntity* NewEntity() override;
};

// Registers the record's view and command classes and the context-menu
// commands that count as delete and open.
void InitUKontoeintragMeldesatz();
