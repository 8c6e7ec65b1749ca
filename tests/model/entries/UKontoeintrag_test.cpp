// The account entry's record image checked word by word against the stored
// layout, its edge cases, the round trip of every kind through the
// database, the copy, and the lifecycle operations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "EntryTestSupport.h"
#include "UAuslandExtension.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"

namespace entryimagetest {

using namespace entrytest;

// A fixed "today", 14 March 2024, which the tests hand to SetTodayForTesting. FillDistinct uses
// none of it, so a day found in an image at the change stamp must come from the writer and not
// from a field that was set here.
constexpr DMYLong kDay = MakeDMYLong(2024, 3, 14);

// Every field of the entry set to a value of its own.
void FillDistinct(TKontoeintrag* entry)
{
    // The values differ from field to field wherever the type allows it, so two fields swapped in
    // the writer or the reader show up as a wrong value at an offset. A field added to the record
    // needs a value of its own here as well as a row in the tables below.
    entry->fStatus = 4;
    entry->fAuftragsart = 34;
    entry->fPurposeCode = 0x53414C41;
    entry->fSammlerID = 77;
    entry->fPosition = 9000;
    entry->fEigenkontoID = 35;
    entry->fEigenBankcode = "37040044";
    entry->fEigenKontonummer = "532013000";
    entry->fEigenkontoName = "Girokonto";
    entry->fFremdkontoID = 42;
    entry->fFremdBankcode = "COBADEFFXXX";
    entry->fFremdKontonummer = "DE89370400440532013000";
    entry->fFremdkontoName = "Erika Mustermann";
    entry->fVerwendungszweck = "Miete\rMaerz";
    entry->fBetragDM = 195583.0;
    entry->fErfassungsdatum = MakeDMYLong(2024, 1, 1);
    entry->fBuchungsdatum = MakeDMYLong(2024, 1, 2);
    entry->fAusgefuehrtDatum = MakeDMYLong(2024, 1, 3);
    entry->fKontobuchDatum = MakeDMYLong(2024, 1, 4);
    entry->fSkontoDatum = MakeDMYLong(2024, 1, 5);
    entry->fGebuchtDatum = MakeDMYLong(2024, 1, 6);
    // Left at 0 on purpose. A value date without the import mark makes the entry booked, and the
    // writer then stores 0 instead of the counter-party id, so the expected 42 at offset 144
    // depends on this line.
    entry->fValutaDatum = 0;
    entry->fSaldoDM = 250;
    entry->fAnzahlAusfuehrungen = 12;
    entry->fTurnusCode = 3;
    entry->fNotiz = "Notiz";
    // The repeating flag also keeps the placeholders alive. An entry that is neither template nor
    // repeating has its placeholder count reset to 0 on writing, and the two placeholders set
    // below would not reach the image.
    entry->fWiederholung = true;
    entry->fSkontoAbsolut = true;
    entry->fGesperrt = true;
    entry->fFremdIstEigenkonto = false;
    entry->fTerminSammelKennung = true;
    entry->fVonBank = true;
    entry->fZusatzkennzeichen = true;
    entry->fFremdAdresse = "c/o Muster\rHauptstr. 1\rKoeln\rDE";
    entry->fErfassungsort = "Koeln";
    entry->fSchecknummer = 1234567890.0;
    entry->fGegenbuchungID = 88;
    entry->fIstGegenbuchung = true;
    entry->fGegenbuchungAutomatisch = false;
    entry->fVerwendungszweckPlatzhalter.Anzahl = 2;
    // Each placeholder takes ten bytes in the image, three 16-bit words and one 32-bit word. The
    // first therefore starts at 1006 and the second at 1016. The negative last value of the second
    // shows that the sign survives.
    entry->fVerwendungszweckPlatzhalter.Eintraege[0] = {5, 7, 2360, 0x01020304};
    entry->fVerwendungszweckPlatzhalter.Eintraege[1] = {20, 10, 2361, -5};
    entry->fTAN = 123456;
    entry->fTANErweiterung = 654321;
    entry->fAngelegtVon = 3;
    entry->fPrimanota = 4242;
    entry->fBetragEUR = 100000.0;
    entry->SetWaehrung(0x55534400); // "USD"
    entry->fSaldoEUR = 128;
    entry->fBankText = "SEPA-GUTSCHRIFT Primanota 4242";
    entry->fZusatztext = "Zusatz";
    entry->fAusfuehrungsdatum = MakeDMYLong(2024, 2, 1);
    entry->fLetzteAusfuehrung = MakeDMYLong(2024, 2, 2);
    entry->fLetzteAusfuehrungID = 99;
    entry->fSepaReferenz = "EREF-1";
    entry->fMandatsreferenz = "MREF-2";
    entry->fMandatsdatum = MakeDMYLong(2023, 12, 24);
    entry->fSequenzTyp = 2;
    entry->fGlaeubigerID = "DE98ZZZ09999999999";
    entry->fBankReferenz = "BREF-3";
    entry->fKundenReferenz = "KREF-4";
    entry->fRueckgabeReferenz = "RREF-5";
}

struct WordCase {
    // Byte offset from the start of the record. Many are not multiples of the field's width, such
    // as the double at 990, so the values are fetched through the At helpers rather than by laying
    // a struct over the bytes.
    int32_t offset;
    int width; // 2, 4 or 8 (a double)
    // One type serves all three widths, because a double represents every 16-bit and 32-bit
    // integer exactly. The comparison with EXPECT_EQ is therefore exact.
    double expected;
};

TEST_F(EntryDatabaseTest, TheRecordImageHoldsEveryFieldAtItsOffset)
{
    // Day and user must be set before the image is written, because the writer stamps both into
    // it: kDay is expected at 1082 and user 5 at 1078. The creator at 1074 stays 3, since
    // FillDistinct gave the entry one.
    SetTodayForTesting([] { return kDay; });
    SetUser(5);
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 4711, kArtSepaUeberweisung);
    FillDistinct(entry);
    const Image image = WriteImage(entry, kKontoeintragRecordLength);

    // Some rows are derived rather than copied. The booking date is stored at 528 and again
    // negated at 1482, and the position 9000 at 24 and again as -9000 at 1486, so that an
    // ascending order of these keys gives the latest or highest first. The account id 35 is
    // expected at 16 as well as at 28.
    const WordCase words[] = {
        {0, 2, 0},
        {2, 4, 4711},
        {6, 2, 9},
        {8, 2, 4},
        {10, 2, 34},
        {12, 4, 0x53414C41},
        {16, 4, 35},
        {20, 4, 77},
        {24, 4, 9000},
        {28, 4, 35},
        {144, 4, 42},
        {516, 8, 195583.0},
        {524, 4, MakeDMYLong(2024, 1, 1)},
        {528, 4, MakeDMYLong(2024, 1, 2)},
        {532, 4, MakeDMYLong(2024, 1, 3)},
        {536, 4, MakeDMYLong(2024, 1, 4)},
        {540, 4, MakeDMYLong(2024, 1, 5)},
        {544, 4, MakeDMYLong(2024, 1, 6)},
        {548, 4, 0},
        {552, 8, 250},
        {560, 2, static_cast<int16_t>(0xC000)},
        {562, 2, 12},
        {564, 2, 3},
        {990, 8, 1234567890.0},
        {998, 4, 88},
        // Flag word 2: absolute discount, locked, counter entry, from the
        // bank, additional mark; the automatic counter entry is off.
        {1002, 2, static_cast<int16_t>(0x8000 | 0x1000 | 0x0800 | 0x0200 | 0x0100)},
        {1004, 2, 2},
        {1006, 2, 5},
        {1008, 2, 7},
        {1010, 2, 2360},
        {1012, 4, 0x01020304},
        {1016, 2, 20},
        {1018, 2, 10},
        {1020, 2, 2361},
        {1022, 4, -5},
        {1066, 4, 123456},
        {1070, 4, 654321},
        {1074, 4, 3},
        {1078, 4, 5},
        {1082, 4, kDay},
        {1086, 4, 4242},
        {1090, 8, 100000.0},
        {1098, 4, static_cast<int32_t>(0x55534400)},
        {1102, 8, 128},
        {1466, 4, MakeDMYLong(2024, 2, 1)},
        {1470, 4, MakeDMYLong(2024, 2, 2)},
        {1474, 4, 0},
        {1478, 4, 99},
        {1482, 4, -MakeDMYLong(2024, 1, 2)},
        {1486, 4, -9000},
        {1562, 4, MakeDMYLong(2023, 12, 24)},
        {1566, 2, 2},
    };
    for (const WordCase& word : words) {
        double stored = 0;
        switch (word.width) {
        case 2:
            // The 16-bit read is signed, which is why the flag rows are cast to int16_t. 0xC000
            // comes back as -16384, and an uncast 49152 would not match although the bits are the
            // same.
            stored = Int16At(image.data(), word.offset);
            break;
        case 4:
            stored = Int32At(image.data(), word.offset);
            break;
        default:
            stored = DoubleAt(image.data(), word.offset);
            break;
        }
        EXPECT_EQ(stored, word.expected) << "offset " << word.offset;
    }

    struct TextCase {
        int32_t offset;
        int width;
        const char* expected;
    };
    // The width is the greatest number of characters, and each text takes one byte more than that
    // in the record. The account number at 44 with width 43 thus ends where the name at 88 begins,
    // and the last text, 1676 + 36, ends at 1712.
    const TextCase texts[] = {
        {32, 11, "37040044"},
        {44, 43, "532013000"},
        {88, 55, "Girokonto"},
        {148, 11, "COBADEFFXXX"},
        {160, 43, "DE89370400440532013000"},
        {204, 55, "Erika Mustermann"},
        {260, 255, "Miete\rMaerz"},
        {566, 255, "Notiz"},
        {822, 131, "c/o Muster\rHauptstr. 1\rKoeln\rDE"},
        {954, 35, "Koeln"},
        {1110, 255, "SEPA-GUTSCHRIFT Primanota 4242"},
        {1366, 99, "Zusatz"},
        {1490, 35, "EREF-1"},
        {1526, 35, "MREF-2"},
        {1568, 35, "DE98ZZZ09999999999"},
        {1604, 35, "BREF-3"},
        {1640, 35, "KREF-4"},
        {1676, 35, "RREF-5"},
    };
    // The texts do not stand in plain form in the image, so they are compared after Unscramble,
    // which needs the same offset and width the writer used.
    for (const TextCase& text : texts)
        EXPECT_EQ(Unscramble(image.data(), text.offset, text.width), text.expected) << "offset " << text.offset;
    // The fields checked above end at 1712. What follows belongs to the link, the marks, the
    // transaction code and the series mark, none of which FillDistinct sets. ASSERT ends the test
    // at the first stray byte instead of reporting each one.
    for (int32_t at = 1712; at < kKontoeintragRecordLength; ++at)
        ASSERT_EQ(image[static_cast<size_t>(at)], 0) << "the tail is zero at " << at;

    // Reading the image back gives the same image again.
    TKontoeintrag* copy = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    // The target starts with another id and another kind, so the checks below fail if reading
    // leaves either of them as it was.
    copy->ReadRecord(image.data());
    EXPECT_EQ(copy->GetID(), 4711);
    EXPECT_EQ(copy->fEintragsart, kArtSepaUeberweisung);
    // FillDistinct does not set this field. Its 35 comes out of the image, where the writer
    // repeated the account id.
    EXPECT_EQ(copy->fReserveID, 35);
    // Writing stamps day and user again. The images can be equal only because both are still the
    // ones set at the start of the test.
    EXPECT_EQ(WriteImage(copy, kKontoeintragRecordLength), image);
    ReleaseEntity(copy);
    ReleaseEntity(entry);
}

TEST_F(EntryDatabaseTest, TheWriterKeepsTheEdgesOfTheImage)
{
    SetTodayForTesting([] { return kDay; });
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers. The check gets
        // the entry besides the image because writing can change the entry itself.
        void (*prepare)(TKontoeintrag*);
        void (*check)(TKontoeintrag*, const Image&);
    };
    const Case cases[] = {
        {"position 0 becomes the id",
         [](TKontoeintrag* e) { e->fPosition = 0; },
         [](TKontoeintrag* e, const Image& image) {
             // Writing resolves a position of 0 to the id 4711 and derives the descending key
             // -4711 from it. The resolved value also goes back into the entry, so a write is not
             // free of side effects.
             EXPECT_EQ(Int32At(image.data(), 24), 4711);
             EXPECT_EQ(Int32At(image.data(), 1486), -4711);
             EXPECT_EQ(e->fPosition, 4711);
         }},
        {"the smallest position read from a damaged record keeps its descending key",
         [](TKontoeintrag* e) { e->fPosition = INT32_MIN; },
         [](TKontoeintrag*, const Image& image) {
             EXPECT_EQ(Int32At(image.data(), 24), INT32_MIN);
             // The positive counterpart of INT32_MIN does not fit into 32 bits, so negating it
             // would overflow. The key keeps the value unchanged instead.
             EXPECT_EQ(Int32At(image.data(), 1486), INT32_MIN);
         }},
        {"a booked entry stores no counter-party id",
         [](TKontoeintrag* e) {
             e->fValutaDatum = kDay;
             e->fFremdkontoID = 42;
             e->fFremdkontoName = "Erika";
         },
         [](TKontoeintrag*, const Image& image) {
             // The id is dropped once the entry is booked, but the name written beside it remains,
             // so the counter-party can still be shown.
             EXPECT_EQ(Int32At(image.data(), 144), 0);
             EXPECT_EQ(Unscramble(image.data(), 204, 55), "Erika");
         }},
        {"a freshly imported entry with a value date keeps its counter-party id",
         [](TKontoeintrag* e) {
             e->fValutaDatum = kDay;
             // The import mark outweighs the value date. The entry does not count as booked yet,
             // and its id of 42 is still stored.
             e->fImportmarke = true;
             e->fFremdkontoID = 42;
         },
         [](TKontoeintrag*, const Image& image) { EXPECT_EQ(Int32At(image.data(), 144), 42); }},
        {"neither template nor repeating: no placeholders",
         [](TKontoeintrag* e) { e->fVerwendungszweckPlatzhalter.Anzahl = 3; },
         [](TKontoeintrag* e, const Image& image) {
             // The count is cleared in the image and in the entry. A caller that writes first and
             // sets the repeating flag afterwards has already lost its placeholders.
             EXPECT_EQ(Int16At(image.data(), 1004), 0);
             EXPECT_EQ(e->fVerwendungszweckPlatzhalter.Anzahl, 0);
         }},
        {"a repeating order keeps at most six placeholders",
         [](TKontoeintrag* e) {
             e->fWiederholung = true;
             // The record has room for six: six times ten bytes from 1006 end at 1066, where the
             // TAN begins. A count of 9 written unchecked would run into the fields behind.
             e->fVerwendungszweckPlatzhalter.Anzahl = 9;
         },
         [](TKontoeintrag*, const Image& image) { EXPECT_EQ(Int16At(image.data(), 1004), 6); }},
        {"a name of 55 characters is stored with 54",
         [](TKontoeintrag* e) {
             // The different last letter shows what is cut. Although the field's width is 55, the
             // 55th character, here Z or Y, is missing from the stored name and the 54 before it
             // are kept.
             e->fEigenkontoName = std::string(54, 'a') + "Z";
             e->fFremdkontoName = std::string(54, 'b') + "Y";
         },
         [](TKontoeintrag*, const Image& image) {
             EXPECT_EQ(Unscramble(image.data(), 88, 55), std::string(54, 'a'));
             EXPECT_EQ(Unscramble(image.data(), 204, 55), std::string(54, 'b'));
         }},
        {"the change stamp is today's and the current user's",
         [](TKontoeintrag* e) {
             e->fAenderungsdatum = MakeDMYLong(2020, 1, 1);
             e->fGeaendertVon = 9;
         },
         [](TKontoeintrag*, const Image& image) {
             EXPECT_EQ(Int32At(image.data(), 1082), kDay);
             // This test sets no user of its own, so the 1 is the one the fixture starts with. The
             // 9 set on the entry is replaced when the image is written.
             EXPECT_EQ(Int32At(image.data(), 1078), 1);
         }},
        {"a kept change stamp stays",
         [](TKontoeintrag* e) {
             // With this flag the writer leaves day and user of the last change alone. Other tests
             // set it on both entries when they compare two images and want the stamps compared as
             // they are.
             e->fAenderungBeibehalten = true;
             e->fAenderungsdatum = MakeDMYLong(2020, 1, 1);
             e->fGeaendertVon = 9;
         },
         [](TKontoeintrag*, const Image& image) {
             EXPECT_EQ(Int32At(image.data(), 1082), MakeDMYLong(2020, 1, 1));
             EXPECT_EQ(Int32At(image.data(), 1078), 9);
         }},
        {"a creator of 0 becomes the current user, a creator stays",
         [](TKontoeintrag* e) { e->fAngelegtVon = 0; },
         [](TKontoeintrag* e, const Image& image) {
             EXPECT_EQ(Int32At(image.data(), 1074), 1);
             // The first write has already put the current user into the entry, so the second half
             // sets a creator explicitly and writes again to show that a value other than 0 is
             // left alone.
             e->fAngelegtVon = 7;
             EXPECT_EQ(Int32At(WriteImage(e, kKontoeintragRecordLength).data(), 1074), 7);
         }},
        {"the currency's fourth byte is cleared",
         [](TKontoeintrag* e) { e->fWaehrung = 0x45555241; },
         [](TKontoeintrag*, const Image& image) {
             EXPECT_EQ(static_cast<uint32_t>(Int32At(image.data(), 1098)), kWaehrungEUR);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh entry for every case, because preparing and writing both leave traces in it that
        // would reach into the next case.
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 4711, kArtUeberweisung);
        c.prepare(entry);
        c.check(entry, WriteImage(entry, kKontoeintragRecordLength));
        ReleaseEntity(entry);
    }
}

TEST_F(EntryDatabaseTest, TheChangeStampFollowsTheDayOfWriting)
{
    DMYLong day = kDay;
    // The lambda holds a reference to the local day, so assigning to day below moves the clock
    // without installing a new function.
    SetTodayForTesting([&day] { return day; });
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 4711, kArtUeberweisung);
    EXPECT_EQ(Int32At(WriteImage(entry, kKontoeintragRecordLength).data(), 1082), kDay);
    day = MakeDMYLong(2024, 3, 15);
    SetUser(2);
    const Image second = WriteImage(entry, kKontoeintragRecordLength);
    EXPECT_EQ(Int32At(second.data(), 1082), day);
    EXPECT_EQ(Int32At(second.data(), 1078), 2);
    // The first write turned the creator from 0 into user 1. Since it is no longer 0, the change
    // to user 2 affects the change stamp but not the creator.
    EXPECT_EQ(Int32At(second.data(), 1074), 1) << "the creator keeps its first value";
    ReleaseEntity(entry);
}

TEST_F(EntryDatabaseTest, ReadingAnImageLeavesTheBankCodeCachesUncomputed)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 4711, kArtUeberweisung);
    entry->fEigenBankcode = "37040044";
    entry->fFremdBankcode = "10020030";
    const Image image = WriteImage(entry, kKontoeintragRecordLength);
    // The caches are filled by hand with the matching numbers, and then the same bank codes are
    // read back. The -1, not yet computed, shows that reading resets them without looking whether
    // the text changed.
    entry->fEigenBLZNummer = 37040044;
    entry->fFremdBLZNummer = 10020030;
    entry->ReadRecord(image.data());
    EXPECT_EQ(entry->fEigenBLZNummer, -1);
    EXPECT_EQ(entry->fFremdBLZNummer, -1);
    EXPECT_EQ(entry->fEigenBankcode, "37040044");
    ReleaseEntity(entry);
}

TEST_F(EntryDatabaseTest, EveryKindRoundTripsThroughTheDatabaseUnderBothTypeCodes)
{
    const int16_t kinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 20, 22};
    for (uint32_t typeCode : {kKontoeintragType, kKontobuchEintragType}) {
        // The type code decides which file the record goes to, so the stored image has to be
        // fetched from the matching one.
        const int16_t fileNo = typeCode == kKontoeintragType ? kKontoeintragFile : kKontobuchEintragFile;
        for (int16_t kind : kinds) {
            SCOPED_TRACE("type " + std::to_string(typeCode) + " kind " + std::to_string(kind));
            TKontoeintrag* entry = NewKontoeintrag(typeCode, 0, kind);
            // The entry is created with id 0 and gets its real id here. FillDistinct does not
            // touch the id, so it is still the assigned one when the entry is saved.
            entry->PrepareNew();
            FillDistinct(entry);
            entry->fEintragsart = kind;
            // FillDistinct dates every entry into the account book. An order must carry 0 there
            // and an account book entry a day, so the date is set again to agree with the type
            // code.
            entry->fKontobuchDatum = typeCode == kKontobuchEintragType ? kDay : 0;
            entry->Save(nullptr, 0);
            const int32_t id = entry->GetID();
            ASSERT_NE(id, 0);
            ReleaseEntity(entry);

            const Image stored = StoredImage(fileNo, id);
            EXPECT_EQ(Int32At(stored.data(), 2), id);
            EXPECT_EQ(Int16At(stored.data(), 6), kind);
            TKontoeintrag* read = ReadEntry(typeCode, id, kind);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->fVerwendungszweck, "Miete\rMaerz");
            EXPECT_EQ(read->fBetragEUR, 100000.0);
            Image again = WriteImage(read, kKontoeintragRecordLength);
            Image expected = stored;
            // Bytes 1078 to 1085 hold the user and the day of the last change, four bytes each.
            // Writing the entry again stamps them anew, so they are blanked on both sides and the
            // remaining bytes must match exactly.
            for (int32_t at = 1078; at < 1086; ++at)
                again[static_cast<size_t>(at)] = expected[static_cast<size_t>(at)] = 0;
            EXPECT_EQ(again, expected);
            ReleaseEntity(read);
        }
    }
}

// ---- copy

TEST_F(EntryDatabaseTest, ACopyHasTheSameImageExceptTheFieldsNotCopied)
{
    SetTodayForTesting([] { return kDay; });
    TKontoeintrag* source = NewKontoeintrag(kKontoeintragType, 4711, kArtSepaUeberweisung);
    FillDistinct(source);
    // These four are set besides FillDistinct and compared as fields below, so that a copy that
    // dropped one is caught even where the image comparison would not show it.
    source->fIstVorlage = true;
    source->fWeitereReferenz = "weiter";
    source->fImportmarke = true;
    source->fAuslandExtensionID = 12;
    TKontoeintrag* copy = NewKontoeintrag(kKontoeintragType, 815, kArtUeberweisung);
    // Set on the target only. If CopyFrom carried the flag over, the source's false would replace
    // it.
    copy->fAenderungBeibehalten = true;
    copy->CopyFrom(source);
    EXPECT_EQ(copy->GetID(), 4711);
    EXPECT_EQ(copy->fIstVorlage, true);
    EXPECT_EQ(copy->fWeitereReferenz, "weiter");
    EXPECT_EQ(copy->fImportmarke, true);
    EXPECT_EQ(copy->fAuslandExtensionID, 12);
    EXPECT_TRUE(copy->fAenderungBeibehalten) << "not copied";
    // Both entries must keep their change stamps before the images are compared. Otherwise the
    // source would be stamped anew on writing while the copy keeps the copied values, and the two
    // could differ for that reason alone.
    source->fAenderungBeibehalten = true;
    EXPECT_EQ(WriteImage(copy, kKontoeintragRecordLength), WriteImage(source, kKontoeintragRecordLength));
    ReleaseEntity(copy);
    ReleaseEntity(source);
}

TEST_F(EntryDatabaseTest, ACopyGainsOrLosesTheForeignPaymentExtension)
{
    TKontoeintrag* foreign = NewKontoeintrag(kKontoeintragType, 1, kArtAuslandUeberweisung);
    // The extension is there as soon as an entry of the foreign payment kind has been created,
    // without a separate call.
    ASSERT_NE(foreign->GetAuslandExtension(), nullptr);
    foreign->GetAuslandExtension()->fBankName = "Bank of Somewhere";
    TKontoeintrag* plain = NewKontoeintrag(kKontoeintragType, 2, kArtUeberweisung);
    ASSERT_EQ(plain->GetAuslandExtension(), nullptr);

    plain->CopyFrom(foreign);
    ASSERT_NE(plain->GetAuslandExtension(), nullptr);
    EXPECT_EQ(plain->GetAuslandBankName(), "Bank of Somewhere");
    // The extension must point to the entry that holds it. An owner left at the source would
    // dangle once the source is released.
    EXPECT_EQ(plain->GetAuslandExtension()->fOwner, plain);

    TKontoeintrag* other = NewKontoeintrag(kKontoeintragType, 3, kArtUeberweisung);
    // The opposite direction: the target has an extension and the source has none, so copying has
    // to remove it rather than leave the old bank data behind.
    foreign->CopyFrom(other);
    EXPECT_EQ(foreign->GetAuslandExtension(), nullptr);
    ReleaseEntity(other);
    ReleaseEntity(plain);
    ReleaseEntity(foreign);
}

TEST_F(EntryDatabaseTest, CopyingAnAccountBookEntryIntoAnOrderMovesItIntoTheAccountBook)
{
    SetTodayForTesting([] { return kDay; });
    TKontoeintrag* booked = NewKontoeintrag(kKontobuchEintragType, 1, kArtUeberweisung);
    booked->fKontobuchDatum = MakeDMYLong(2024, 2, 29);
    TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 2, kArtUeberweisung);
    ASSERT_EQ(order->fKontobuchDatum, 0);
    // The copy takes over type code, file and date together. The date is the source's 29 February
    // and not today, which is what a change of the type code alone would enter.
    order->CopyFrom(booked);
    EXPECT_EQ(order->GetTypeCode(), kKontobuchEintragType);
    EXPECT_EQ(order->GetFileNo(), kKontobuchEintragFile);
    EXPECT_EQ(order->fKontobuchDatum, MakeDMYLong(2024, 2, 29));

    // The type code alone dates the entry into the account book and out.
    TKontoeintrag* fresh = NewKontoeintrag(kKontoeintragType, 3, kArtUeberweisung);
    fresh->SetTypeCode(kKontobuchEintragType);
    EXPECT_EQ(fresh->fKontobuchDatum, kDay);
    fresh->SetTypeCode(kKontobuchEintragType);
    EXPECT_EQ(fresh->fKontobuchDatum, kDay);
    // Going back to an order clears the date, so the type code and an account book date of 0 agree
    // again.
    fresh->SetTypeCode(kKontoeintragType);
    EXPECT_EQ(fresh->fKontobuchDatum, 0);
    ReleaseEntity(fresh);
    ReleaseEntity(order);
    ReleaseEntity(booked);
}

// ---- lifecycle

TEST_F(EntryDatabaseTest, TheInitialiserSetsTheInitialValues)
{
    SetTodayForTesting([] { return kDay; });
    SetUser(6);
    TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kArtSepaUeberweisung);
    EXPECT_EQ(order->fStatus, 1);
    EXPECT_EQ(order->fErfassungsdatum, kDay);
    EXPECT_EQ(order->fBuchungsdatum, kDay);
    EXPECT_EQ(order->fKontobuchDatum, 0);
    EXPECT_EQ(order->fAngelegtVon, 6);
    EXPECT_EQ(order->fTAN, -1);
    EXPECT_EQ(order->fSchecknummer, 1.0);
    EXPECT_TRUE(order->fGegenbuchungAutomatisch);
    EXPECT_EQ(order->GetWaehrung(), kWaehrungEUR);
    // The format depends on the kind: 2 on both sides for the SEPA transfer here, 1 for the plain
    // transfer below.
    EXPECT_EQ(order->fEigenFormat, 2);
    EXPECT_EQ(order->fFremdFormat, 2);
    TKontoeintrag* booked = NewKontoeintrag(kKontobuchEintragType, 0, kArtUeberweisung);
    EXPECT_EQ(booked->fKontobuchDatum, kDay);
    EXPECT_EQ(booked->fEigenFormat, 1);
    ReleaseEntity(booked);
    ReleaseEntity(order);
}

TEST_F(EntryDatabaseTest, AnAccountBookEntryFromValuesTakesItsDatesAndAccount)
{
    SetTodayForTesting([] { return kDay; });
    // The entry refers to this very object, as the pointer comparison below shows, so the account
    // is released after the entry.
    auto* account = new TEigenkonto();
    account->IEigenkonto(12, nullptr);
    account->SetBezeichnung("Haushaltskonto");
    auto* entry = new TKontoeintrag();
    // Friday 15 March 2024 with three lead days lands on Monday the 18th.
    const DMYLong friday = MakeDMYLong(2024, 3, 15);
    // The dates come from the argument and not from today, which is the 14th here. The 4 ends up
    // in the status and the 1 in the order type. The three lead days move only the booking date,
    // while the other dates checked stay on Friday.
    entry->InitFromWerten(0, 0, kArtBelastung, friday, 3, account, 4, 1, "Zweck", kWaehrungDEM);
    EXPECT_EQ(entry->GetTypeCode(), kKontobuchEintragType);
    EXPECT_EQ(entry->fEintragsart, kArtBelastung);
    EXPECT_EQ(entry->fErfassungsdatum, friday);
    EXPECT_EQ(entry->fBuchungsdatum, MakeDMYLong(2024, 3, 18));
    EXPECT_EQ(entry->fKontobuchDatum, friday);
    EXPECT_EQ(entry->fAusfuehrungsdatum, friday);
    EXPECT_EQ(entry->fLetzteAusfuehrung, friday);
    EXPECT_EQ(entry->GetWaehrung(), kWaehrungDEM);
    EXPECT_EQ(entry->fEigenkontoID, 12);
    EXPECT_EQ(entry->GetEigenkonto(), account);
    EXPECT_EQ(entry->fEigenkontoName, "Haushaltskonto");
    EXPECT_EQ(entry->fStatus, 4);
    EXPECT_EQ(entry->fAuftragsart, 1);
    EXPECT_EQ(entry->fVerwendungszweck, "Zweck");
    ReleaseEntity(entry);
    ReleaseEntity(account);
}

TEST_F(EntryDatabaseTest, AForeignPaymentsExtensionFollowsTheEntrysID)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 17, kArtAuslandUeberweisung);
    ASSERT_NE(entry->GetAuslandExtension(), nullptr);
    EXPECT_EQ(entry->GetAuslandExtension()->fEintragID, 17);
    // A new id is assigned while the extension already exists. The extension refers to its entry
    // by id, so it has to be moved along from 17 or it would belong to no entry.
    entry->PrepareNew();
    EXPECT_NE(entry->GetID(), 17);
    EXPECT_EQ(entry->GetAuslandExtension()->fEintragID, entry->GetID());
    ReleaseEntity(entry);
}

TEST_F(EntryDatabaseTest, TheDateTextBeginsWithTheIDAndKeepsTo35Characters)
{
    DMYLong day = kDay;
    SetTodayForTesting([&day] { return day; });
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 4711, kArtUeberweisung);
    const std::string first = entry->MakeDateText();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this prefix.
    EXPECT_EQ(first.rfind("4711-" + std::to_string(kDay) + "-", 0), 0u) << first;
    EXPECT_LE(first.size(), 35u);
    day = MakeDMYLong(2024, 3, 15);
    EXPECT_NE(entry->MakeDateText(), first);
    // The largest 32-bit id has ten digits instead of four. The limit of 35 characters has to hold
    // for it too.
    entry->SetID(2147483647);
    EXPECT_LE(entry->MakeDateText().size(), 35u);
    ReleaseEntity(entry);
}

TEST_F(EntryDatabaseTest, ReducingExecutionsStopsAtZeroAndLeavesUnlimited)
{
    struct Case {
        int16_t count;
        int16_t by;
        int16_t expected;
    };
    // 32767 stands for unlimited and is not counted down. The other counts stop at 0: 3 reduced by
    // 5 gives 0 and not -2, while 10 reduced by 4 gives 6.
    for (const Case& c : {Case{3, 5, 0}, Case{32767, 5, 32767}, Case{10, 4, 6}, Case{0, 1, 0}}) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 1, kArtUeberweisung);
        entry->fAnzahlAusfuehrungen = c.count;
        entry->ReduziereAusfuehrungen(c.by);
        EXPECT_EQ(entry->fAnzahlAusfuehrungen, c.expected) << c.count << " - " << c.by;
        ReleaseEntity(entry);
    }
}

TEST_F(EntryDatabaseTest, TheStringListOfAKindFollowsTheCounterPartysCountry)
{
    struct Case {
        int16_t kind;
        const char* iban;
        int16_t list;
    };
    // For kinds 9 and 11 the first two letters of the IBAN decide. With DE they share the lists of
    // kinds 2 and 3, 2300 and 2301, and with another country they have 2311 and 2313. Kind 12 has
    // no list and yields -1.
    const Case cases[] = {
        {2, "", 2300},   {3, "", 2301},  {4, "", 2302},  {5, "", 2303},  {6, "", 2304},
        {7, "", 2305},   {8, "", 2306},  {10, "", 2312}, {16, "", 2307}, {17, "", 2310},
        {20, "", 2309},  {22, "", 2308}, {12, "", -1},
        {9, "DE89370400440532013000", 2300},
        {9, "FR1420041010050500013M02606", 2311},
        {11, "DE89370400440532013000", 2301},
        {11, "AT611904300234573201", 2313},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 1, c.kind);
        entry->fFremdKontonummer = c.iban;
        EXPECT_EQ(entry->GetStrListID(), c.list) << "kind " << c.kind << " " << c.iban;
        ReleaseEntity(entry);
    }
}

TEST_F(EntryDatabaseTest, TheTitleOfANewEntryNamesItsKindAndID)
{
    const std::string collector = res::GetString(kNeuerSammlerTitel);
    const std::string other = res::GetString(kNeuerEintragTitel);
    // The title checks mean something only if the resource texts are present and differ. With
    // empty or equal texts, the wrong prefix would go unnoticed.
    ASSERT_FALSE(collector.empty());
    ASSERT_NE(collector, other);
    TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kArtSammelauftrag);
    order->PrepareNew();
    std::string title;
    order->GetDisplayName(title);
    // The kind reads as the lists write it, not as its number.
    EXPECT_EQ(title, collector + "Sammelauftrag Eintrag " + std::to_string(order->GetID()));
    TKontoeintrag* transfer = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    transfer->PrepareNew();
    transfer->GetDisplayName(title);
    // Record texts are Mac Roman: 0x86 is the "Ü".
    const std::string transferText = "\x86" "berweisung";
    EXPECT_EQ(title, other + transferText + " " + std::to_string(transfer->GetID()));

    TKontoeintrag* stored = NewKontoeintrag(kKontoeintragType, 9, kArtUeberweisung);
    stored->fFremdkontoName = "Erika";
    // This entry has an id but was not prepared as new, so its title is built from its contents.
    // Only the first line of the purpose is used, cut from 30 to 27 characters, and the text after
    // the carriage return does not appear.
    stored->fVerwendungszweck = std::string(30, 'x') + "\rzweite Zeile";
    stored->GetDisplayName(title);
    EXPECT_EQ(title, transferText + " Erika: " + std::string(27, 'x'));
    ReleaseEntity(stored);
    ReleaseEntity(transfer);
    ReleaseEntity(order);
}

TEST_F(EntryDatabaseTest, SplitLinesCopiedToAnotherEntryGetNewIDsAndItsID)
{
    TKontoeintrag* source = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    source->PrepareNew();
    // The source is prepared and saved before its split lines are made, because each line stores
    // the id of its entry.
    source->Save(nullptr, 0);
    std::vector<int32_t> splitIDs;
    for (int32_t kategorie : {11, 12}) {
        auto* split = new TKontoeintragKategorie();
        split->IKontoeintragKategorie(0, source->GetID(), nullptr);
        split->PrepareNew();
        split->fKategorieID = kategorie;
        // The amounts differ by category, 5500 for category 11 and 6000 for category 12.
        split->SetBetrag(kWaehrungEUR, 500.0 * kategorie);
        split->Save(nullptr, 0);
        splitIDs.push_back(split->GetID());
        ReleaseEntity(split);
    }
    EXPECT_FALSE(source->HatKeineKategorieSplits());
    EXPECT_TRUE(source->HasKategorieID(12));
    EXPECT_FALSE(source->HasKategorieID(13));

    TKontoeintrag* target = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    target->PrepareNew();
    target->Save(nullptr, 0);
    EXPECT_TRUE(target->HatKeineKategorieSplits());
    source->KopiereKategorieSplits(target);
    EXPECT_TRUE(target->HasKategorieID(11));
    EXPECT_TRUE(target->HasKategorieID(12));
    const int32_t copied = FindKontoeintragKategorieID(target->GetID(), 11);
    // The copied line must not reuse an id of the source's lines, or saving it would overwrite the
    // original. The next check confirms this from the other side: the source's line for category
    // 11 still has its first id.
    EXPECT_EQ(std::set<int32_t>(splitIDs.begin(), splitIDs.end()).count(copied), 0u) << "a new id";
    EXPECT_EQ(FindKontoeintragKategorieID(source->GetID(), 11), splitIDs[0]) << "the source keeps its lines";
    EXPECT_EQ(source->GetKategorieSplits()->GetSize(), 2);
    ReleaseEntity(target);
    ReleaseEntity(source);
}

TEST_F(EntryDatabaseTest, ThePackedTANHoldsSevenCharacters)
{
    int32_t tan = 0;
    int32_t extension = 0;
    ASSERT_TRUE(PackTANText("ABC1234", tan, extension));
    EXPECT_LT(tan, -1);
    // The top byte 0x80 marks a packed text and makes the number negative, well away from the -1
    // for no TAN. That leaves 24 bits here and 32 in the extension, room for exactly seven
    // characters of eight bits.
    EXPECT_EQ(static_cast<uint32_t>(tan) >> 24, 0x80u);
    EXPECT_EQ(PackedTANText(tan, extension), "ABC1234");
    // The variables still hold the longer text. Packing two characters must replace it completely,
    // or remains of ABC1234 would show up behind XY.
    ASSERT_TRUE(PackTANText("XY", tan, extension));
    EXPECT_EQ(PackedTANText(tan, extension), "XY");
    // Eight characters do not fit, and the function reports that by its result instead of cutting
    // the text.
    EXPECT_FALSE(PackTANText("12345678", tan, extension));
    EXPECT_EQ(PackedTANText(123456, -1), "") << "a number";
    EXPECT_EQ(PackedTANText(-5, -1), "") << "a code";
}

TEST_F(EntryDatabaseTest, BookedMeansAValueDateWithoutTheImportMark)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 1, kArtUeberweisung);
    EXPECT_FALSE(entry->IsGebucht());
    entry->fValutaDatum = kDay;
    EXPECT_TRUE(entry->IsGebucht());
    // The writer follows the same rule when it decides whether the counter-party id is stored, so
    // the two must be changed together.
    entry->fImportmarke = true;
    EXPECT_FALSE(entry->IsGebucht());
    ReleaseEntity(entry);
}

// Stands in for the forms service. It says yes to every kind and notes what it was asked, so a
// refusal in the test below must come from the entry itself.
class FakeForms : public VordruckAuskunft {
public:
    bool HatVordruck(int16_t kind, std::string& location) override
    {
        asked.push_back(kind);
        location = "Formular " + std::to_string(kind);
        return true;
    }
    std::vector<int16_t> asked;
};

TEST_F(EntryDatabaseTest, OnlyPayableKindsAskForAPrePrintedForm)
{
    FakeForms forms;
    SetVordruckAuskunft(&forms);
    std::string location;
    for (int16_t kind : {2, 9, 11, 10, 16, 22}) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 1, kind);
        const bool has = entry->HatVordruck(location);
        // Kinds 10, 16 and 22 are refused although the fake would agree. The list of questions
        // checked after the loop shows that the service was not even asked about them.
        EXPECT_EQ(has, kind == 2 || kind == 9 || kind == 11) << kind;
        ReleaseEntity(entry);
    }
    EXPECT_EQ(forms.asked, (std::vector<int16_t>{2, 9, 11}));
    // The fake lives on this test's stack, so it has to be taken out before the test ends. The
    // checks above use EXPECT, which lets the test run on to this line.
    SetVordruckAuskunft(nullptr);
}

// ---- the link, the marks and the series mark

TEST_F(EntryDatabaseTest, TheLinkTheMarksAndTheSeriesMarkLiveInTheZeroTailOfTheRecord)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    struct Case {
        const char* name;
        void (*set)(TKontoeintrag*);
        // The five numbers are separated by single spaces in the order in which the script prints
        // them. The script appends the word for the remaining tail, which the comparison below
        // adds.
        const char* stored; // link share marks code series, as Python reads them
    };
    // The share counts in thousandths: 400 is two fifths and a whole link is 1000. Without a
    // linked entry the share of 500 is dropped. Pre-noted is the lowest bit of the marks, and
    // 0x8002, printed as 32770, checks that the highest bit is read without a sign.
    const Case cases[] = {
        {"none: the tail of an older record", [](TKontoeintrag*) {}, "0 0 0 0 0"},
        {"a split entry's part", [](TKontoeintrag* e) { e->SetLink(4712, 400); }, "4712 400 0 0 0"},
        {"a whole link", [](TKontoeintrag* e) { e->SetLink(99999, kGanzerAnteil); }, "99999 1000 0 0 0"},
        {"no share without a link", [](TKontoeintrag* e) { e->SetLink(0, 500); }, "0 0 0 0 0"},
        {"pre-noted", [](TKontoeintrag* e) { e->SetPreNoted(true); }, "0 0 1 0 0"},
        {"marks kept beside pre-noted", [](TKontoeintrag* e) { e->SetKennzeichen(0x8002); }, "0 0 32770 0 0"},
        {"a cash machine's code, known series",
         [](TKontoeintrag* e) {
             e->SetTransactionCode(83);
             e->SetRecurringMark(true);
         },
         "0 0 0 83 1"},
    };
    std::vector<int32_t> ids;
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
        entry->PrepareNew();
        entry->fKontobuchDatum = kDay;
        entry->fValutaDatum = kDay;
        // The setter runs on a prepared entry and before Save, so its values are part of the
        // record that is stored.
        c.set(entry);
        entry->Save(nullptr, 0);
        ids.push_back(entry->GetID());
        ReleaseEntity(entry);
    }
    // Python reads the stored records of the account book's file; the rest
    // of the tail stays zero.
    const std::string read = RunPythonScript(R"PY(
import sqlite3, struct, sys
db = sqlite3.connect('file:' + sys.stdin.read().strip() + '?mode=ro', uri=True)
rows = {}
for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'd:%'"):
    for (image,) in db.execute('SELECT image FROM "%s"' % name):
        image = bytes(image)
        if len(image) != 1754:
            continue
        link, share, marks, code, series = struct.unpack_from('<ihHhB', image, 1712)
        rest = 'zero' if not any(image[1723:]) else 'dirty'
        rows[struct.unpack_from('<i', image, 2)[0]] = '%d %d %d %d %d %s' % (link, share, marks, code, series, rest)
for key in sorted(rows):
    print(key, rows[key])
)PY",
                                             fDatabase->Path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Starting with the id ties the expectation to the entry saved for this case, and the
        // newline in the search makes sure that the line ends there.
        const std::string line = std::to_string(ids[i]) + " " + cases[i].stored + " zero";
        EXPECT_NE(read.find(line + "\n"), std::string::npos) << read;
        // Read back, the entry has what was stored.
        TKontoeintrag* again = ReadEntry(kKontobuchEintragType, ids[i], kArtGutschrift);
        ASSERT_NE(again, nullptr);
        TKontoeintrag* expected = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
        // The expected values come from the same setter on a fresh entry. Rules applied while
        // setting, such as no share without a link, therefore need no second table.
        cases[i].set(expected);
        EXPECT_EQ(again->GetLinkedEntryID(), expected->GetLinkedEntryID());
        EXPECT_EQ(again->GetLinkShare(), expected->GetLinkShare());
        EXPECT_EQ(again->GetKennzeichen(), expected->GetKennzeichen());
        EXPECT_EQ(again->IsPreNoted(), expected->IsPreNoted());
        EXPECT_EQ(again->GetTransactionCode(), expected->GetTransactionCode());
        EXPECT_EQ(again->HasRecurringMark(), expected->HasRecurringMark());
        // A copy carries them as well.
        TKontoeintrag* copy = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
        copy->CopyFrom(again);
        // Both entries keep their change stamps, so writing them does not add the day and user of
        // this moment and the images show only what was copied.
        again->fAenderungBeibehalten = copy->fAenderungBeibehalten = true;
        EXPECT_EQ(WriteImage(copy, kKontoeintragRecordLength), WriteImage(again, kKontoeintragRecordLength));
        ReleaseEntity(copy);
        ReleaseEntity(expected);
        ReleaseEntity(again);
    }
    // An older record, whose tail is zero, read into an entry that had a
    // link and marks leaves none of them.
    TKontoeintrag* linked = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    linked->SetLink(4712, 400);
    linked->SetPreNoted(true);
    linked->SetTransactionCode(83);
    linked->SetRecurringMark(true);
    // The first case sets nothing, so its stored record has the zero tail of an older one.
    const Image older = StoredImage(kKontobuchEintragFile, ids[0]);
    // Reading has to assign the zeros and not skip them as missing. Otherwise the link to 4712 and
    // the marks of the previous contents would stay attached to a different record.
    linked->ReadRecord(older.data());
    EXPECT_EQ(linked->GetLinkedEntryID(), 0);
    EXPECT_EQ(linked->GetLinkShare(), 0);
    EXPECT_FALSE(linked->IsPreNoted());
    EXPECT_EQ(linked->GetTransactionCode(), 0);
    EXPECT_FALSE(linked->HasRecurringMark());
    ReleaseEntity(linked);
}

} // namespace entryimagetest
