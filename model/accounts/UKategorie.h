// The booking category: a named node of the user's category tree, stored in
// data file 100, with an amount rule that proposes how much of an entry a
// new split of the category takes. Names are unique across the whole tree;
// a category's place is its parent's id (0 at the top).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UInMenue.h"
#include "UWaehrungCode.h"

inline constexpr uint32_t kKategorieType = 0x4B415445; // 'KATE'
inline constexpr int16_t kKategorieFile = 100;
inline constexpr int32_t kKategorieRecordLength = 184;
inline constexpr int16_t kKategorieIDCounter = 2400;
inline constexpr int16_t kKategorieStrList = 2400;
inline constexpr int16_t kNewKategorieName = 2401;
inline constexpr int16_t kKategorieEditView = 2401;
inline constexpr int16_t kKategorieMessages = 2402;
inline constexpr int16_t kKategorieColumnCount = 8;
inline constexpr std::size_t kKategorieNameLength = 51;
// The field of the nested children in the XML form.
inline constexpr int16_t kKategorieChildrenField = 5000;
// The export mode whose writer leaves the nested children out.
inline constexpr int16_t kKategorieFlatExportMode = 5;

// The automatic category rules live in a subsystem above this one; a
// category asks it to drop the rules of a deleted category and for the list
// of its rules that its editor shows. Without one installed there are no
// rules.
class KategorieAutoItems {
public:
    virtual ~KategorieAutoItems() = default;
    virtual void DeleteKategorieAutoItems(int32_t kategorieID) = 0;
    // A new list of the category's rules, owned by the caller; nil when
    // the rules have no list.
    virtual TEntityList* NewKategorieAutoItemList(int32_t) { return nullptr; }
};
void SetKategorieAutoItems(KategorieAutoItems* rules);

// Items of the category editor.
inline constexpr uint32_t kKategorieTextItem = 0x54455854; // 'TEXT'
inline constexpr uint32_t kKategorieInfoItem = 0x494E464F; // 'INFO'
inline constexpr uint32_t kKategorieISCHItem = 0x49534348; // 'ISCH'
inline constexpr uint32_t kKategoriePrioItem = 0x5052494F; // 'PRIO'
inline constexpr uint32_t kKategorieModsItem = 0x4D4F4453; // 'MODS'
inline constexpr uint32_t kKategorieTBDMItem = 0x5442444D; // 'TBDM'
inline constexpr uint32_t kKategorieRuleListItem = 0x4C495354; // 'LIST'

// The category editor shows the amount rule with the controls that fit
// the kind of rule; its dialog view offers this.
class KategorieRuleView {
public:
    virtual ~KategorieRuleView() = default;
    virtual void SetAmountRule(WaehrungCode currency, int16_t mode, double value) = 0;
};

class TKategorie : public TInMenueEntity {
    MA_DECLARE_CLASS(TKategorie)
public:
    // Frees the rule list along with the category.
    void Free() override;
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    void CopyFrom(TEntity* other) override;
    void Delete() override;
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
    // The editor: name, information, quick assignment, priority and the
    // amount rule (from 'MODS' and 'TBDM' with quick assignment on; rule 1
    // with 0 in euro with it off), then the in-menu item. The list 'LIST'
    // shows the category's rules.
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    // The name rules on the text of 'TEXT'.
    void CheckViewInputRemarks(std::string& remarks, bool& error) override;
    // The XML form nests the tree: field 5000 holds the elements of the
    // direct children, each written by itself inside its parent's element.
    int16_t GetXMLNameListID() override;
    // Field 5000 is left out by the writer of export mode 5.
    bool IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    void WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    // A category with a parent is written only inside its parent's element
    // (the context is the category that calls); a top-level one wherever
    // it is called.
    void WriteToXML(TXMLWriterElement* parent, void* context, TXMLWriter* writer) override;
    // Field 5000: the first pass asks for a second one, so that the category
    // is stored before its children; the second imports the nested elements
    // with the category as import parameter.
    bool ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                      void* context) override;

    virtual void IKategorie(int32_t id, int32_t parentID, TEntityList* ownerList);
    virtual std::string GetBezeichnung() { return fBezeichnung; }
    // The category's rule list, made at the first request and kept; nil
    // when no rules are installed.
    virtual TEntityList* GetAutoItems();
    virtual int32_t GetOberkategorieID() { return fOberkategorieID; }
    virtual bool UsesRestbetrag();
    virtual double ComputeBetrag(WaehrungCode currency, double entryAmount);
    virtual double ComputeBetragFrom(WaehrungCode currency, double remaining, double entryAmount);
    // The ids of the direct children, in key order.
    virtual std::vector<int32_t> SubKategorieIDs();
    // The ids of all descendants, each child followed by its own
    // descendants; the own id first when asked.
    virtual std::vector<int32_t> CollectKategorieIDs(bool includeSelf);
    // The messages of the name rules: item 2 for an empty name, item 1 for
    // a name another category has.
    virtual void CheckName(std::string_view name, std::string& messages, bool& ok);

    std::string fBezeichnung;
    std::string fInfo;
    int32_t fOberkategorieID = 0;
    bool fSchnellzuordnung = true;
    double fBetragsWert = 10000;
    int16_t fBetragsModus = 3;
    WaehrungCode fBetragsWaehrung = kWaehrungEUR;
    int16_t fPrioritaet = 100;
    TEntityList* fAutoItems = nullptr;
};

// Lookups; a category comes with one use for the caller (ReleaseEntity).
TKategorie* GetKategorieByID(int32_t id);
TKategorie* FindKategorieByName(std::string_view name);
// The id of the category of the name; a name no category has becomes a new
// top-level category with the defaults, stored at once.
int32_t FindOrInsertKategorieID(std::string_view name);
// A new top-level category of the name with the defaults, shown in the
// menus when asked, stored at once; its id.
int32_t InsertKategorie(std::string_view name, bool inMenu);
// The first stored name that begins with the typed text (compared without
// regard to case), skipping categories without quick assignment when
// asked; empty when the text is empty or no name begins with it.
std::string CompleteKategorieName(std::string_view text, bool onlyQuickAssignment);

void InitUKategorie();
