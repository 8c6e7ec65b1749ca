// What the entry tests share: a database with the application's schema and
// the test field key table (the account tests' fixture), the units the
// entries use, entries made and read back through the entity register, and
// an unscrambler of text fields written independently of the store's own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../accounts/AccountTestSupport.h"
#include "../accounts/CurrencyTestList.h"
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UKontoeintrag.h"
#include "UKontoeintragMeldesatz.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "UZugangRecord.h"

namespace entrytest {

using namespace accounttest;

inline void StartEntryUnits()
{
    static const bool started = [] {
        InitUNumbers();
        InitUZentavoDialogItems();
        InitUMapPopup();
        InitUKontoeintrag();
        return true;
    }();
    (void)started;
}

// The text of a scrambled field of capacity `width` at `offset`, undone
// with the test key table: byte i of the field XOR byte i of the table.
inline std::string Unscramble(const uint8_t* record, int32_t offset, int width)
{
    const auto table = TestFieldKeyTable();
    const uint8_t* field = record + offset;
    const size_t length = static_cast<uint8_t>(field[0] ^ table[0]);
    if (length > static_cast<size_t>(width))
        return "<length " + std::to_string(length) + ">";
    std::string text;
    for (size_t i = 1; i <= length; ++i)
        text += static_cast<char>(field[i] ^ table[i]);
    return text;
}

inline int32_t Int32At(const uint8_t* record, int32_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, record + offset, 4);
    return value;
}

inline int16_t Int16At(const uint8_t* record, int32_t offset)
{
    int16_t value = 0;
    std::memcpy(&value, record + offset, 2);
    return value;
}

inline double DoubleAt(const uint8_t* record, int32_t offset)
{
    double value = 0;
    std::memcpy(&value, record + offset, 8);
    return value;
}

using Image = std::vector<uint8_t>;

inline Image WriteImage(TEntity* entity, size_t length)
{
    Image image(length);
    entity->WriteRecord(image.data());
    return image;
}

// A goods report with both parts, its free text and every field set.
inline void FillGoodsReport(TKontoeintragMeldesatz* r)
{
    r->fMeldeBetrag = 123456;
    r->fKennzahl = 42;
    r->fWarenbezeichnung = "Maschinenteile";
    r->fLandName = "Italien";
    r->fLandCode = "IT";
    r->fFolgeLandName = "Spanien";
    r->fFolgeLandCode = "ES";
    r->fFolgeWarenbezeichnung = "Ersatzteile";
    r->fFolgeKennzahl = 17;
    r->fFolgeBetrag = 6543;
    r->fFolgeJahr = 24;
    r->fFolgeMonat = 11;
    r->fAngaben = "Lieferung nach Mailand";
    r->fWarenKennzeichen = true;
    r->fMitAngaben = true;
    r->fMitFolgeteil = true;
}

// The database with the entry units started and the clock left alone.
class EntryDatabaseTest : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        // The units take their resources from the application's file, which
        // a view test before may have left below its own.
        OpenApplicationResources();
        StartEntryUnits();
        AccountDatabaseTest::SetUp();
    }
    void TearDown() override
    {
        SetTodayForTesting({});
        AccountDatabaseTest::TearDown();
    }

    // A stored entry read anew from its record (the live one released
    // first), with one use for the caller.
    static TKontoeintrag* ReadEntry(uint32_t typeCode, int32_t id, int16_t kind)
    {
        return static_cast<TKontoeintrag*>(GetEntityByID(typeCode, id, [=] {
            return static_cast<TEntity*>(NewKontoeintrag(typeCode, id, kind));
        }));
    }

    // The stored image of an entry of the file by its id, straight from
    // the store.
    static Image StoredImage(int16_t fileNo, int32_t id, int32_t length = kKontoeintragRecordLength)
    {
        Image image(static_cast<size_t>(length));
        PutRecordInt32(image.data(), 2, id);
        int32_t position = 0;
        gCurrentDatabase->ReadRecord(fileNo, TKeySpec{1, 4, static_cast<int16_t>(length), true}, 0, position, image.data());
        return image;
    }
};

// The database with the program's currencies loaded for the amounts.
class EntryCurrencyTest : public EntryDatabaseTest {
public:
    void SetUp() override
    {
        EntryDatabaseTest::SetUp();
        if (!IsSkipped())
            fCurrencies = std::make_unique<accounttest::CurrencyList>();
    }
    void TearDown() override
    {
        fCurrencies.reset();
        EntryDatabaseTest::TearDown();
    }
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;
};

// The database with an own account (id 12, not stored) for the entries.
class EntryAccountTest : public EntryDatabaseTest {
public:
    void SetUp() override
    {
        EntryDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(12, nullptr);
        fAccount->SetBezeichnung("Girokonto");
    }
    void TearDown() override
    {
        if (fAccount)
            ReleaseEntity(fAccount);
        fAccount = nullptr;
        EntryDatabaseTest::TearDown();
    }
    TEigenkonto* fAccount = nullptr;
};

} // namespace entrytest
