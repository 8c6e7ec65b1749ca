// One category split of an account entry: an amount of the entry, in a
// currency, assigned to one booking category; stored in data file 95 and
// tied to its entry only by the entry's id. The list of an entry's splits
// knows the amount not yet split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UEntity.h"
#include "UWaehrungCode.h"

inline constexpr uint32_t kKontoeintragKategorieType = 0x4B4F4B41; // 'KOKA'
inline constexpr int16_t kKontoeintragKategorieFile = 95;
inline constexpr int32_t kKontoeintragKategorieRecordLength = 26;
inline constexpr int16_t kKontoeintragKategorieIDCounter = 3010;
inline constexpr int16_t kKontoeintragKategorieStrList = 3010;
inline constexpr int16_t kNewKontoeintragKategorieName = 3010;
inline constexpr int16_t kMissingKategorieText = 3011;
inline constexpr int16_t kKontoeintragKategorieEditView = 3011;
inline constexpr int16_t kKontoeintragKategorieListStrList = 3011;
inline constexpr int16_t kKontoeintragKategorieMessages = 3012;

class TKontoeintragKategorieKartei;

// What the splits ask of the account entries, which live in a subsystem
// above this one. The application installs its own; without one no entry
// and no editor is known.
class KontoeintragSplitHost {
public:
    virtual ~KontoeintragSplitHost() = default;
    // The amount of the entry editor that shows the list (its 'DMBT'):
    // false when the list is shown by no view; true with 0 in euro when
    // the view has no dialog.
    virtual bool GetEditorBetrag(TKontoeintragKategorieKartei* list, double& amount, WaehrungCode& currency) = 0;
    // The amount of the stored entry (the pending one of the id, else the
    // booking) in the currency: from its open editor when it has one, else
    // as stored. False when there is no such entry.
    virtual bool GetEintragBetragIn(int32_t entryID, WaehrungCode currency, double& amount) = 0;
};
void SetKontoeintragSplitHost(KontoeintragSplitHost* host);

// An entry amount in the currency a split list asks for, from the amount
// and currency its editor shows: converted through the currency list, to
// the target's unit. A currency the list lacks or holds without a rate
// fails with item 3 of the split messages: a typed amount is never taken
// as nothing, nor in the wrong currency.
double ConvertEintragBetrag(WaehrungCode from, WaehrungCode to, double cents);

// Items of the split editor.
inline constexpr uint32_t kSplitKategorieItem = 0x4B415445; // 'KATE'
inline constexpr uint32_t kSplitBetragItem = 0x42455452;    // 'BETR'
inline constexpr uint32_t kSplitOKWEItem = 0x4F4B5745;      // 'OKWE'
inline constexpr uint32_t kSplitOKItem = 0x4F4B2020;        // 'OK  '

// The category field of the split editor: a name field that knows the id
// of the category it shows.
class KategorieFieldView {
public:
    virtual ~KategorieFieldView() = default;
    // Shows the category; with `proposeAmount` the field may also propose
    // the category's amount to the editor.
    virtual void SetKategorie(int32_t kategorieID, bool proposeAmount) = 0;
    // 0 when the field names no category.
    virtual int32_t GetKategorieID() = 0;
};

class TKontoeintragKategorie : public TEverIdentEntity {
    MA_DECLARE_CLASS(TKontoeintragKategorie)
public:
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetDisplayName(std::string& text) override;
    int16_t GetColumnCount() override;
    int16_t GetStrListID() override;
    int16_t GetEditViewID() override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    int16_t MapFieldNo(int16_t field) override;
    int16_t GetIDCounterNo() override;
    // The split editor: 'KATE' and 'BETR'; a new split of an entry's split
    // list makes 'OKWE' (OK and next) the default button instead of 'OK  '.
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    // Item 1 of the split messages when 'KATE' names no category.
    void CheckViewInputRemarks(std::string& remarks, bool& error) override;

    virtual void IKontoeintragKategorie(int32_t id, int32_t entryID, TEntityList* ownerList);
    virtual double GetBetragIn(WaehrungCode currency);
    virtual void SetBetrag(WaehrungCode currency, double amount);
    virtual void AddBetrag(WaehrungCode currency, double amount);

    int32_t fKontoeintragID = 0;
    int32_t fKategorieID = 0;
    double fBetrag = 0;
    WaehrungCode fWaehrung = kWaehrungEUR;
};

// The splits of one entry, in the order of key 2 of file 95.
class TKontoeintragKategorieKartei : public TSubEntityList {
    MA_DECLARE_CLASS(TKontoeintragKategorieKartei)
public:
    void NewKeyRecord() override;
    TEntity* NewEntity() override;

    virtual void IKontoeintragKategorieKartei(TEntityTextGridView* listView, int32_t entryID);
    // The splits' amounts, each to the whole cent (halves away from zero)
    // and then converted, up to but not including the split given (all
    // with nil).
    virtual double SumSplits(TKontoeintragKategorie* stopAt, WaehrungCode currency);
    virtual double GetEintragBetrag(WaehrungCode& currency);
    virtual double GetRestBetrag(TKontoeintragKategorie* stopAt, WaehrungCode currency);

    int32_t fKontoeintragID = 0;
};

TKontoeintragKategorie* GetKontoeintragKategorieByID(int32_t id);
int32_t FindKontoeintragKategorieID(int32_t entryID, int32_t kategorieID);
int32_t FindKontoeintragKategorieIDIn(int32_t entryID, const std::vector<int32_t>& kategorieIDs);

void InitUKontoeintragKategorie();
