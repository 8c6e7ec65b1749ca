// The foreign-payment extension: its 552-byte record field by field, the
// round trip through file 125, the insert and update that fall back on each
// other, the texts carried shorter than stored, the copy and the titles.
#include <gtest/gtest.h>

#include <string>

#include "EntryTestSupport.h"
#include "UAuslandExtension.h"
#include "UKontoeintragArten.h"
#include "URecordTextFields.h"

namespace extensiontest {

using namespace entrytest;

// Gives the fields distinct, non-default values, so that two swapped offsets or a skipped field
// show up. The same literals stand again in the offset tables and in later checks, so a value
// changed here must be changed there too. The entry's id is not set here; it comes from the
// creation of the entry.
void FillExtension(TAuslandExtension* x)
{
    x->fZahlungsart = 21;
    x->fEigenZusatz = "Muster GmbH";
    x->fEigenStrasse = "Hauptstr. 1";
    x->fEigenOrt = "50667 Koeln";
    x->fKontoWaehrung = 0x55534400;
    x->fBankName = "First Bank of Nowhere";
    x->fBankZusatz = "Branch 7";
    x->fBankStrasse = "Main Street 9";
    x->fBankOrt = "Springfield";
    x->fBankLand = "US";
    x->fEntgeltKonto = "1234567";
    x->fEntgeltBankID = 37040044;
    x->fEntgeltWaehrung = kWaehrungEUR;
    x->fBankBIC = "FBNOUS33";
    x->fFirmennummer = 555;
    // Stored as four separate words at 362, 366, 370 and 374. The entry's getter counts from one,
    // so GetAuslandWeisungsschluessel(4) gives 14.
    x->fWeisungsschluessel = {11, 12, 13, 14};
    x->fWeisungszusatz = "bitte schnell";
    x->fEntgeltregelung = 2;
    x->fReferenz = "INV-2024-0815";
    x->fAnsprechpartner = "Frau Meier";
    x->fZusatzcode = 9;
    x->fBundesland = 5;
    x->fOrdervermerk1 = "Vermerk eins";
    x->fOrdervermerk2 = "Vermerk zwei";
}

class Extensions : public EntryDatabaseTest {
public:
    // The order type decides whether an extension exists: with kArtUeberweisung
    // GetAuslandExtension() returns null, and filling it would crash. The caller releases the
    // entry with ReleaseEntity and does not free the extension itself.
    TKontoeintrag* ForeignEntry(int32_t id)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, id, kArtAuslandUeberweisung);
        FillExtension(entry->GetAuslandExtension());
        return entry;
    }
};

TEST_F(Extensions, TheRecordHoldsEveryFieldAtItsOffset)
{
    TKontoeintrag* entry = ForeignEntry(4711);
    Image image(kAuslandExtensionRecordLength);
    entry->GetAuslandExtension()->WriteRecord(image.data());
    struct Word {
        int32_t offset;
        int32_t value;
    };
    // The id at offset 2 comes from the entry, not from FillExtension, and offset 122 is expected
    // to stay zero. Offsets such as 2 and 6 are not multiples of four, so the words are read
    // through Int32At.
    for (const Word& w : {Word{2, 4711}, Word{6, 21}, Word{118, 0x55534400}, Word{122, 0}, Word{338, 37040044},
                          Word{342, static_cast<int32_t>(kWaehrungEUR)}, Word{358, 555}, Word{362, 11},
                          Word{366, 12}, Word{370, 13}, Word{374, 14}, Word{404, 2}, Word{472, 9}, Word{476, 5}})
        EXPECT_EQ(Int32At(image.data(), w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(Int16At(image.data(), 0), 0);
    struct Text {
        int32_t offset;
        int width;
        const char* text;
    };
    // Each text takes one byte more than its width, and the fields follow each other without gaps:
    // 10 + 35 + 1 = 46, and the last one ends at 516 + 35 + 1 = 552, the record length. Widening
    // one text therefore moves every field behind it and breaks records already stored.
    for (const Text& t : {Text{10, 35, "Muster GmbH"}, Text{46, 35, "Hauptstr. 1"}, Text{82, 35, "50667 Koeln"},
                          Text{126, 55, "First Bank of Nowhere"}, Text{182, 35, "Branch 7"},
                          Text{218, 35, "Main Street 9"}, Text{254, 35, "Springfield"}, Text{290, 3, "US"},
                          Text{294, 43, "1234567"}, Text{346, 11, "FBNOUS33"}, Text{378, 25, "bitte schnell"},
                          Text{408, 27, "INV-2024-0815"}, Text{436, 35, "Frau Meier"},
                          Text{480, 35, "Vermerk eins"}, Text{516, 35, "Vermerk zwei"}})
        EXPECT_EQ(Unscramble(image.data(), t.offset, t.width), t.text) << "offset " << t.offset;

    // The second entry starts with id 1, so the images can match only if ReadRecord also takes
    // over the id 4711. Comparing whole images also covers bytes that the two tables do not name.
    TKontoeintrag* other = NewKontoeintrag(kKontoeintragType, 1, kArtAuslandUeberweisung);
    other->GetAuslandExtension()->ReadRecord(image.data());
    Image again(kAuslandExtensionRecordLength);
    other->GetAuslandExtension()->WriteRecord(again.data());
    EXPECT_EQ(again, image);
    ReleaseEntity(other);
    ReleaseEntity(entry);
}

// Reading a record keeps a text at the full width of its field, while the entry's getters and
// CopyFrom pass on one character less: 11 becomes 10 for the BIC, 55 becomes 54 for the bank name
// and 3 becomes 2 for the country.
TEST_F(Extensions, AnElevenCharacterBICIsReadWholeAndCarriedWithTen)
{
    TKontoeintrag* entry = ForeignEntry(1);
    TAuslandExtension* x = entry->GetAuslandExtension();
    Image image(kAuslandExtensionRecordLength);
    x->WriteRecord(image.data());
    // A record written by another version: full BIC, name and country.
    recordtext::PutScrambled(image.data(), 346, 11, "COBADEFFXXX");
    // Fills the field to its last character; a shorter name would come through the getter uncut
    // and prove nothing.
    recordtext::PutScrambled(image.data(), 126, 55, std::string(55, 'N'));
    recordtext::PutScrambled(image.data(), 290, 3, "USA");
    x->ReadRecord(image.data());
    EXPECT_EQ(x->fBankBIC, "COBADEFFXXX");
    EXPECT_EQ(x->fBankName, std::string(55, 'N'));
    EXPECT_EQ(x->fBankLand, "USA");
    EXPECT_EQ(entry->GetAuslandBankBIC(), "COBADEFFXX");
    EXPECT_EQ(entry->GetAuslandBankBIC().size(), 10u);
    EXPECT_EQ(entry->GetAuslandBankName(), std::string(54, 'N'));
    EXPECT_EQ(entry->GetAuslandBankLand(), "US");

    // A copy is therefore not identical to its source: the shortened texts land in the copy's own
    // fields, and its id stays 2.
    TKontoeintrag* copy = NewKontoeintrag(kKontoeintragType, 2, kArtAuslandUeberweisung);
    copy->GetAuslandExtension()->CopyFrom(x);
    EXPECT_EQ(copy->GetAuslandExtension()->fBankBIC, "COBADEFFXX");
    EXPECT_EQ(copy->GetAuslandExtension()->fBankName, std::string(54, 'N'));
    EXPECT_EQ(copy->GetAuslandExtension()->fBankLand, "US");
    EXPECT_EQ(copy->GetAuslandExtension()->fEintragID, 2) << "the id is not copied";
    ReleaseEntity(copy);
    ReleaseEntity(entry);
}

TEST_F(Extensions, InsertAndUpdateFallBackOnEachOther)
{
    TKontoeintrag* entry = ForeignEntry(300);
    TAuslandExtension* x = entry->GetAuslandExtension();
    x->Insert();
    // Looks at the stored bytes instead of asking x, which would still hold the text in memory
    // even if nothing had been written. Offset 408 with width 27 is fReferenz.
    EXPECT_EQ(Unscramble(StoredImage(kAuslandExtensionFile, 300, kAuslandExtensionRecordLength).data(), 408, 27),
              "INV-2024-0815");

    // A record left over for the id is overwritten by a new insert.
    x->fReferenz = "zweiter Versuch";
    x->Insert();
    EXPECT_EQ(Unscramble(StoredImage(kAuslandExtensionFile, 300, kAuslandExtensionRecordLength).data(), 408, 27),
              "zweiter Versuch");
    // A count of one shows that the second insert replaced the record and did not add another
    // under the same id.
    EXPECT_EQ(gCurrentDatabase->RecordCount(kAuslandExtensionFile), 1);

    // A record removed outside the entry is made again by an update.
    x->Delete();
    EXPECT_EQ(gCurrentDatabase->RecordCount(kAuslandExtensionFile), 0);
    x->fReferenz = "dritter Versuch";
    x->Update();
    EXPECT_EQ(gCurrentDatabase->RecordCount(kAuslandExtensionFile), 1);

    // A fresh entry with the same id has to fetch its values from the file. The defaults differ
    // from what is checked here (the currency would be kWaehrungEUR), so a Read that did nothing
    // would be noticed.
    TKontoeintrag* read = NewKontoeintrag(kKontoeintragType, 300, kArtAuslandUeberweisung);
    read->GetAuslandExtension()->Read();
    EXPECT_EQ(read->GetAuslandReferenz(), "dritter Versuch");
    EXPECT_EQ(read->GetAuslandWeisungsschluessel(4), 14);
    EXPECT_EQ(read->GetAuslandKontoWaehrung(), 0x55534400u);
    ReleaseEntity(read);

    // Other failures reach the caller: no record to delete.
    x->Delete();
    // Delete has no fallback such as Insert and Update have. The flag is needed because a Delete
    // that returned normally would skip the catch block and its check of error 101.
    bool failed = false;
    try {
        x->Delete();
    } catch (...) {
        failed = true;
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, 101);
    }
    EXPECT_TRUE(failed);
    ReleaseEntity(entry);
}

TEST_F(Extensions, DefaultsAndTitles)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 8, kArtAuslandUeberweisung);
    TAuslandExtension* x = entry->GetAuslandExtension();
    EXPECT_EQ(x->fEintragID, 8);
    EXPECT_EQ(x->fKontoWaehrung, kWaehrungEUR);
    EXPECT_EQ(x->fZahlungsart, 0);
    EXPECT_EQ(x->fBankName, "");
    // The field count and the titles belong together: field numbers start at 8001 and map to the
    // strings of list 2318 by subtracting 8000, so 8028 is string 28. A new field needs a title
    // there and a new count here.
    EXPECT_EQ(x->GetFieldCount(), 28);
    std::string title;
    x->GetFieldTitle(8028, title);
    EXPECT_EQ(title, res::GetIndString(2318, 28));
    EXPECT_FALSE(title.empty());
    x->GetFieldTitle(8001, title);
    EXPECT_EQ(title, res::GetIndString(2318, 1));
    // The first number past the end. title still holds the previous text at this point, so the
    // empty result shows that it is cleared and not left alone.
    x->GetFieldTitle(8029, title);
    EXPECT_EQ(title, "");
    // Initialising without an owner throws, and the object must still be freed afterwards, because
    // no entry has taken it over.
    auto* orphan = new TAuslandExtension();
    bool failed = false;
    try {
        orphan->InitAuslandExtension(1, nullptr);
    } catch (...) {
        failed = true;
    }
    EXPECT_TRUE(failed) << "an extension has an owner";
    orphan->Free();
    // An entry without an extension still answers the foreign-payment getters, with kWaehrungEUR
    // and empty text, so callers can use these two without testing for the extension first.
    TKontoeintrag* plain = NewKontoeintrag(kKontoeintragType, 9, kArtUeberweisung);
    EXPECT_EQ(plain->GetAuslandExtension(), nullptr);
    EXPECT_EQ(plain->GetAuslandKontoWaehrung(), kWaehrungEUR);
    EXPECT_EQ(plain->GetAuslandBankName(), "");
    ReleaseEntity(plain);
    ReleaseEntity(entry);
}

} // namespace extensiontest
