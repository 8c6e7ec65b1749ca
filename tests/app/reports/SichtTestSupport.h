// What the saved-view tests share: the entry database with the program's
// currencies, a three-level category tree, stored own accounts, entries made
// in memory with their category splits stored, and an editor that holds the
// criteria as the saved-view editor's controls would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "UKategorie.h"
#include "UKontoeintragKategorie.h"
#include "UBetragFelder.h"
#include "UDialog.h"
#include "UDisclosureIcon.h"
#include "UFormatNumber.h"
#include "UKategorieEditText.h"
#include "UKategorieAutoItem.h"
#include "UKategorieListViews.h"
#include "UKontoMessenger.h"
#include "UMapPopup.h"
#include "USearchDatePopup.h"
#include "USicht.h"
#include "USichtView.h"
#include "UView.h"

// The entry list views' classes (the program's start declares it so too).
void InitUKontoeintragKarteiViews();

namespace sichttest {

// The criteria as the editor's controls hold them.
class TTestSichtEditor : public TView, public SichtEditor {
public:
    int32_t GetKonto() override { return konto; }
    int32_t GetArt() override { return art; }
    int32_t GetDatumsbereich() override { return bereich; }
    int32_t GetStatus() override { return status; }
    int32_t GetDatei() override { return datei; }
    DMYLong GetVonDatum() override { return von; }
    DMYLong GetBisDatum() override { return bis; }
    int16_t CountRows() override { return static_cast<int16_t>(rows.size()); }
    SichtRow GetRow(int16_t row) override { return rows.at(static_cast<size_t>(row - 1)); }
    bool IsOptionsShown() override { return optionsShown; }
    bool IsAnyRowMode() override { return anyRow; }
    int16_t GetSortColumn(bool& descending) override {
        descending = sortDescending;
        return sortColumn;
    }
    bool IsDismissing() override { return dismissing; }
    TWindow* GetEditorWindow() override { return nullptr; }
    void ResetEntryList() override { ++listResets; }
    void RemoveAllRows() override { rows.clear(); }
    void AddRow(const SichtRow& row) override { rows.push_back(row); }
    void SetSort(int16_t column, bool ascending) override {
        sortColumn = column;
        sortDescending = !ascending;
    }
    void SetCriteria(int32_t account, int32_t kind, bool any, DMYLong to, DMYLong from, int32_t file, int32_t state,
                     int32_t range) override {
        konto = account;
        art = kind;
        anyRow = any;
        bis = to;
        von = from;
        datei = file;
        status = state;
        bereich = range;
    }
    void SetOptionsShown(bool shown) override { optionsShown = shown; }
    void UpdateAddRowButtons() override {}
    void RequestIdle() override { ++idleRequests; }

    int32_t konto = -1, art = 0, bereich = 0, status = 0, datei = 1;
    DMYLong von = 0, bis = 0;
    std::vector<SichtRow> rows;
    bool optionsShown = true, anyRow = false, sortDescending = false, dismissing = false;
    int16_t sortColumn = 15;
    int listResets = 0, idleRequests = 0;
};

// The classes the saved view's and the category rule's windows are built
// of, registered as the program's start does. The framework's registration
// forgets the dialog items' view types, so these come again every time.
inline void StartSichtWindowUnits() {
    RegisterDialogClasses();
    static const bool started = [] {
        InitUMapPopup();
        InitUSichtView();
        InitUSearchDatePopup();
        // The account popup's class alone: a messenger of the accounts
        // would keep their records alive from one case to the next.
        RegisterClassName(TEigenkontoPopup::ClassRef());
        InitUKontoeintragKarteiViews();
        InitUKategorieAutoItem();
        InitUKategorieListViews();
        // The criteria rows' value fields and the area's disclosure.
        InitUDisclosureIcon();
        RegisterClassName(TDateText::ClassRef());
        RegisterClassName(TBetragNumberText::ClassRef());
        RegisterClassName(TKategorieEditText::ClassRef());
        return true;
    }();
    (void)started;
}

class SichtDatabaseTest : public entrytest::EntryCurrencyTest {
public:
    void SetUp() override {
        // Some cases make Qt widgets; whichever suite runs first, Qt must
        // not look for a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        EntryCurrencyTest::SetUp();
        if (IsSkipped())
            return;
        static const bool started = [] {
            InitUSicht();
            return true;
        }();
        (void)started;
    }
    void TearDown() override {
        for (TEntity* entity : fEntities)
            ReleaseEntity(entity);
        fEntities.clear();
        EntryCurrencyTest::TearDown();
    }

    static int32_t NewCategory(const std::string& name, int32_t parent) {
        auto* category = new TKategorie();
        category->IKategorie(0, parent, nullptr);
        category->PrepareNew();
        category->fBezeichnung = name;
        category->Save(nullptr, 0);
        const int32_t id = category->GetID();
        ReleaseEntity(category);
        return id;
    }
    // A stored saved view of the name with the criteria rows; its id.
    static int32_t StoreNamedSicht(const std::string& name, const std::vector<SichtRow>& rows = {}) {
        auto* sicht = new TSicht();
        sicht->InitSicht(0, -1, nullptr);
        sicht->PrepareNew();
        sicht->fName = name;
        sicht->fRowCount = static_cast<int16_t>(rows.size());
        for (size_t i = 0; i < rows.size() && i < sicht->fRows.size(); ++i)
            sicht->fRows[i] = rows[i];
        sicht->Save(nullptr, 0);
        const int32_t id = sicht->GetID();
        ReleaseEntity(sicht);
        return id;
    }
    // A stored category rule of the category with the saved view; its id.
    static int32_t StoreKategorieRule(int32_t kategorie, int32_t sicht) {
        auto* rule = new TKategorieAutoItem();
        rule->InitKategorieAutoItem(0, kategorie, nullptr);
        rule->fSichtID = sicht;
        rule->PrepareNew();
        rule->Save(nullptr, 0);
        const int32_t id = rule->GetID();
        ReleaseEntity(rule);
        return id;
    }
    static int32_t NewOwnAccount(const std::string& name) {
        auto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        konto->PrepareNew();
        konto->SetBezeichnung(name);
        konto->SetBLZ(37040044);
        konto->SetKontonummer("532013000");
        konto->Save(nullptr, 0);
        const int32_t id = konto->GetID();
        ReleaseEntity(konto);
        return id;
    }
    // A split of the entry to the category, straight into data file 95.
    void AddSplit(int32_t entryID, int32_t categoryID) {
        std::vector<uint8_t> record(kKontoeintragKategorieRecordLength);
        PutRecordInt32(record.data(), 2, ++fSplitID);
        PutRecordInt32(record.data(), 6, entryID);
        PutRecordInt32(record.data(), 10, categoryID);
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kKontoeintragKategorieFile, position, record.data());
    }

    struct EntryData {
        int32_t id = 0;
        int16_t kind = 6;
        int16_t state = 1;
        DMYLong date = 0;
        bool pending = false;
        int32_t account = 0;
        WaehrungCode currency = kWaehrungEUR;
        double cents = 0;
        std::string purpose;
        std::string name;
    };
    // An entry in memory (not stored), released with the test.
    TKontoeintrag* NewEntry(const EntryData& data) {
        TKontoeintrag* entry = NewKontoeintrag(data.pending ? kKontobuchEintragType : kKontoeintragType, data.id, data.kind);
        fEntities.push_back(entry);
        entry->fStatus = data.state;
        entry->fBuchungsdatum = data.date;
        entry->fKontobuchDatum = data.pending ? data.date : 0;
        entry->fEigenkontoID = data.account;
        entry->SetBetragInWaehrung(data.currency, data.cents);
        entry->SetVerwendungszweck(data.purpose);
        entry->SetFremdkontoName(data.name);
        return entry;
    }
    TSicht* NewSicht() {
        auto* sicht = new TSicht();
        sicht->InitSicht(0, -1, nullptr);
        fEntities.push_back(sicht);
        return sicht;
    }

    std::vector<TEntity*> fEntities;
    int32_t fSplitID = 900000;
};

} // namespace sichttest
