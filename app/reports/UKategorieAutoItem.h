// Automatic category rules: a rule ties one booking category to one saved
// view; every entry the view accepts is to get the category. The rule holds
// no criteria of its own. Rules are records of data file 110; a category
// and a saved view each list the rules that name them, and deleting either
// deletes those rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UEntity.h"

inline constexpr uint32_t kKategorieAutoItemType = 0x4B415349; // 'KASI'
inline constexpr int16_t kKategorieAutoItemFile = 110;
inline constexpr int32_t kKategorieAutoItemRecordLength = 14;
inline constexpr int16_t kKategorieAutoItemIDCounter = 2500;
// Resources of the kind.
inline constexpr int16_t kKategorieAutoItemColumnTitles = 2500; // 'STR#'
inline constexpr int16_t kKategorieAutoItemStrList = 2501;      // 'STR#': 1-3 the validation messages
inline constexpr int16_t kKategorieAutoItemNamePrefix = 2500;   // 'STR '
inline constexpr int16_t kKategorieAutoItemSichtName = 2501;    // 'STR ': "^0" rule id, "^1" category
inline constexpr int16_t kKategorieAutoItemEditView = 2501;
inline constexpr int16_t kKategorieAutoItemColumnMap = 2500;    // 'IMAP'

class TKategorieAutoItem : public TEverIdentEntity {
    MA_DECLARE_CLASS(TKategorieAutoItem)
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

    virtual void InitKategorieAutoItem(int32_t id, int32_t kategorieID, TEntityList* ownerList);
    // The name a saved view made for this rule gets: 'STR ' 2501 with the
    // rule id and the category's name, at most 31 characters.
    virtual void MakeSichtName(std::string& name);

    int32_t fSichtID = 0;
    int32_t fKategorieID = 0;
};

// Every rule, in the order of the category id (key 2); read-only.
class TKategorieAutoAllItemKartei : public TEntityList {
    MA_DECLARE_CLASS(TKategorieAutoAllItemKartei)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    TEntity* NewEntity() override;
    virtual void InitKategorieAutoAllItemKartei();
};

// The rules of one category (key 2).
class TKategorieAutoItemKartei : public TSubEntityList {
    MA_DECLARE_CLASS(TKategorieAutoItemKartei)
public:
    void NewKeyRecord() override;
    TEntity* NewEntity() override;
    virtual void InitKategorieAutoItemKartei(TEntityTextGridView* listView, int32_t kategorieID);

    int32_t fKategorieID = 0;
};

// The rules of one saved view (key 3).
class TKategorieAutoItemSichtKartei : public TSubEntityList {
    MA_DECLARE_CLASS(TKategorieAutoItemSichtKartei)
public:
    void NewKeyRecord() override;
    TEntity* NewEntity() override;
    virtual void InitKategorieAutoItemSichtKartei(TEntityTextGridView* listView, int32_t sichtID);

    int32_t fSichtID = 0;
};

// The id of the category's first rule with the saved view; 0 when none.
int32_t FindKategorieAutoItemID(int32_t kategorieID, int32_t sichtID);
// The live rule or one read from the database, with one use for the
// caller; nil for id 0 or a missing record.
TKategorieAutoItem* GetKategorieAutoItemByID(int32_t id);
void DeleteKategorieAutoItemsOfKategorie(int32_t kategorieID);
void DeleteKategorieAutoItemsOfSicht(int32_t sichtID);

// Registers the kind and hands the categories the deletion of their rules.
void InitUKategorieAutoItem();
