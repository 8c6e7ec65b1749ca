// The reporting records of foreign payments: the 378-byte record field by
// field, the round trip through file 130 under the entry's key, the text
// import with the limits of each kind, the checks with their message
// numbers, the column texts and titles, and the list's limit of eight.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "EntryTestSupport.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragMeldesatz.h"
#include "UTagtextList.h"

namespace reporttest {

using namespace entrytest;

class Reports : public EntryDatabaseTest {
public:
    // The caller holds one use of the record and gives it back with ReleaseEntity. The entry ID is
    // only a number here: no entry with that ID has to exist.
    static TKontoeintragMeldesatz* NewReport(int32_t entryID, int16_t kind)
    {
        auto* report = new TKontoeintragMeldesatz();
        report->InitKontoeintragMeldesatz(0, entryID, nullptr, kind);
        return report;
    }
    static void FillGoods(TKontoeintragMeldesatz* r) { FillGoodsReport(r); }
    // The message numbers of list 3802 that a text holds.
    static std::set<int16_t> Messages(const mm::Handle& handle)
    {
        // Each line of the text is compared with items 1 to 13 of the list, so the result is a
        // set: order and repetition are lost, and a line that equals none of the items leaves no
        // trace in it.
        std::set<int16_t> items;
        // Validate starts from a null handle, and a null handle afterwards is read as no message
        // at all.
        if (!handle)
            return items;
        // The length comes from the handle itself, so the text needs no closing zero byte.
        const std::string text(*handle, static_cast<size_t>(mm::GetHandleSize(handle)));
        for (const std::string& line : MessageLines(text))
            for (int16_t item = 1; item <= 13; ++item)
                if (res::GetIndString(kMeldesatzMessages, item) == line)
                    items.insert(item);
        return items;
    }
};

TEST_F(Reports, TheRecordHoldsEveryFieldAtItsOffset)
{
    TKontoeintragMeldesatz* report = NewReport(4711, kMeldeartWaren);
    FillGoods(report);
    report->SetID(99);
    // WriteImage gives the raw record, so the offsets below pin the stored layout itself. A field
    // that moved would still pass a round trip through the class, but not these lines.
    Image image = WriteImage(report, kMeldesatzRecordLength);
    EXPECT_EQ(Int16At(image.data(), 0), 0);
    EXPECT_EQ(Int32At(image.data(), 2), 99);
    EXPECT_EQ(Int32At(image.data(), 6), 4711);
    EXPECT_EQ(Int16At(image.data(), 10), 1);
    EXPECT_EQ(Int32At(image.data(), 12), 42);
    // The flags fill bytes 28 and 29, and all three that FillGoods sets lie in the second byte:
    // 0x80 + 0x40 + 0x20 is 0xE0.
    EXPECT_EQ(image[28], 0);
    EXPECT_EQ(image[29], 0xE0) << "bits 5, 6 and 7";
    EXPECT_EQ(Int32At(image.data(), 58), 17);
    // Amounts are doubles that count hundredths: 123456 is what the column text shows as 1.234,56,
    // and 6543 is 65,43.
    EXPECT_EQ(DoubleAt(image.data(), 62), 123456.0);
    EXPECT_EQ(DoubleAt(image.data(), 70), 6543.0);
    // The month of the second part is stored before its year, though the columns go the other way
    // round (12 is the year, 13 the month). The year has two digits.
    EXPECT_EQ(Int16At(image.data(), 118), 11);
    EXPECT_EQ(Int16At(image.data(), 120), 24);
    struct Text {
        int32_t offset;
        int width;
        const char* text;
    };
    // Each text takes its width plus one byte, which closes the gaps between the numbers: 16 + 8
    // is 24, 24 + 4 is 28, 30 + 28 is 58, 78 + 28 is 106, and 122 + 256 is 378, the length of the
    // record.
    for (const Text& t : {Text{16, 7, "Italien"}, Text{24, 3, "IT"}, Text{30, 27, "Maschinenteile"},
                          Text{78, 27, "Ersatzteile"}, Text{106, 7, "Spanien"}, Text{114, 3, "ES"},
                          Text{122, 255, "Lieferung nach Mailand"}})
        EXPECT_EQ(Unscramble(image.data(), t.offset, t.width), t.text) << "offset " << t.offset;

    // The second record starts with another entry ID and another kind on purpose. Its image can
    // equal the first one only if ReadRecord replaces both along with all the other fields.
    TKontoeintragMeldesatz* read = NewReport(0, kMeldeartKapital);
    read->ReadRecord(image.data());
    EXPECT_EQ(read->GetID(), 99);
    EXPECT_EQ(WriteImage(read, kMeldesatzRecordLength), image);
    report->fWarenKennzeichen = false;
    // From 0xE0 to 0xC0 just 0x20 is gone, so fWarenKennzeichen is bit 5 and the other two flags
    // keep bits 6 and 7.
    EXPECT_EQ(WriteImage(report, kMeldesatzRecordLength)[29], 0xC0);
    ReleaseEntity(read);
    ReleaseEntity(report);
}

TEST_F(Reports, TheRecordsOfAnEntryAreStoredUnderItsIDAndTheListTakesEight)
{
    auto* list = new TKontoeintragMeldesatzKartei();
    // The list is bound to its entry by the number 500 alone. Each record it makes carries that
    // number in fEintragID, which is the key it is found under later.
    list->InitKontoeintragMeldesatzKartei(nullptr, 500, nullptr);
    for (int i = 0; i < 8; ++i) {
        // The limit is asked before each record is made: with i from 0 to 7 there is still room,
        // and after the eighth Save the answer turns to false.
        ASSERT_TRUE(list->CanAddMeldesatz()) << i;
        TKontoeintragMeldesatz* report = list->NewMeldesatz(i % 2 == 0 ? kMeldeartWaren : kMeldeartKapital);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->fEintragID, 500);
        report->PrepareNew();
        report->fKennzahl = i + 1;
        report->Save(nullptr, 0);
        // The caller's use ends here, yet the list still counts the record afterwards, because
        // Save has put it into the database.
        ReleaseEntity(report);
    }
    EXPECT_EQ(list->GetSize(), 8);
    EXPECT_FALSE(list->CanAddMeldesatz());
    EXPECT_EQ(list->NewMeldesatz(kMeldeartWaren), nullptr) << "the ninth is refused";

    // Another entry's list is empty; a read-only list takes none.
    auto* other = new TKontoeintragMeldesatzKartei();
    // The eight records of entry 500 are in the same file at this point, so a size of 0 shows that
    // the list selects by entry ID.
    other->InitKontoeintragMeldesatzKartei(nullptr, 501, nullptr);
    EXPECT_EQ(other->GetSize(), 0);
    // This list is empty and far from its limit, so the null that follows can come only from the
    // read-only flag.
    other->SetReadOnly(true);
    EXPECT_EQ(other->NewMeldesatz(kMeldeartWaren), nullptr);
    other->Free();

    // GetEntity counts from 1 and hands out a use of its own, which is released before the list is
    // freed.
    TEntity* first = list->GetEntity(1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<TKontoeintragMeldesatz*>(first)->fEintragID, 500);
    ReleaseEntity(first);
    list->Free();
}

TEST_F(Reports, AnEntryCopiesItsRecordsAndAnswersWhetherItHasAny)
{
    // The test saves neither entry, only the report. The entry finds its reports in the database
    // through its ID.
    TKontoeintrag* source = NewKontoeintrag(kKontoeintragType, 0, kArtAuslandUeberweisung);
    source->PrepareNew();
    EXPECT_TRUE(source->HatKeineMeldesaetze());
    TKontoeintragMeldesatz* report = source->GetMeldesaetze()->NewMeldesatz(kMeldeartDienstleistung);
    report->PrepareNew();
    report->fKennzahl = 999;
    report->Save(nullptr, 0);
    // The ID is noted before the release, since the pointer must not be used after it.
    const int32_t reportID = report->GetID();
    ReleaseEntity(report);
    EXPECT_FALSE(source->HatKeineMeldesaetze());

    TKontoeintrag* target = NewKontoeintrag(kKontoeintragType, 0, kArtAuslandUeberweisung);
    target->PrepareNew();
    // Copying makes a new record: it gets an ID of its own and the target's entry ID, while kind
    // and fKennzahl come along. The source must still have its one record afterwards, so nothing
    // is moved.
    source->KopiereMeldesaetze(target);
    ASSERT_EQ(target->GetMeldesaetze()->GetSize(), 1);
    TEntity* copied = target->GetMeldesaetze()->GetEntity(1, 0);
    ASSERT_NE(copied, nullptr);
    auto* copy = static_cast<TKontoeintragMeldesatz*>(copied);
    EXPECT_NE(copy->GetID(), reportID);
    EXPECT_EQ(copy->fEintragID, target->GetID());
    EXPECT_EQ(copy->fKennzahl, 999);
    EXPECT_EQ(copy->fMeldeart, kMeldeartDienstleistung);
    ReleaseEntity(copied);
    EXPECT_EQ(source->GetMeldesaetze()->GetSize(), 1);
    ReleaseEntity(target);
    ReleaseEntity(source);
}

TEST_F(Reports, TheImportTakesEachFieldWithinItsLimits)
{
    // One tag list takes both sets of tags and serves all the imports below, which match words
    // such as "Kapitalverkehr" or "ja". It is freed only after the last import.
    auto* tags = new TTagtextList();
    tags->InitTagtextList();
    tags->ReadTags(1225);
    tags->ReadTags(kMeldesatzTMAP);
    struct Case {
        int16_t kindBefore;
        int16_t field;
        const char* text;
        bool accepted;
    };
    // The limit of field 3 hangs on the kind: kind 1 takes 99 and refuses 100, kind 3 takes 999,
    // and kind 2 refuses 1000. Field 10 stops at 99 without regard to that, field 12 at 99 and
    // field 13 at 12. Fields 0 and 18 lie just outside the valid range of 1 to 17.
    const Case cases[] = {
        {1, 1, "1", true},           {1, 1, "3", true},          {1, 1, "4", false},
        {1, 1, "0", false},          {1, 1, "Kapitalverkehr", true},
        {3, 3, "999", true},         {1, 3, "100", false},       {1, 3, "99", true},
        {2, 3, "1000", false},       {1, 3, "-1", false},        {1, 3, "x", false},
        {1, 2, "1.234,56", true},    {1, 2, "zwölf", false},     {1, 11, "EUR 12,00", true},
        {1, 10, "99", true},         {1, 10, "100", false},      {1, 12, "99", true},
        {1, 12, "100", false},       {1, 13, "12", true},        {1, 13, "13", false},
        {1, 15, "ja", true},         {1, 16, "1", true},         {1, 17, "vielleicht", false},
        {1, 4, "Kurz", true},        {1, 18, "x", false},        {1, 0, "x", false},
    };
    for (const Case& c : cases) {
        // Every case gets a fresh record, because an accepted field 1 changes the kind and with it
        // the limit of field 3.
        TKontoeintragMeldesatz* report = NewReport(1, c.kindBefore);
        EXPECT_EQ(report->ImportFieldText(c.field, c.text, tags), c.accepted)
            << "kind " << c.kindBefore << " field " << c.field << " '" << c.text << "'";
        ReleaseEntity(report);
    }

    TKontoeintragMeldesatz* report = NewReport(1, kMeldeartWaren);
    ASSERT_TRUE(report->ImportFieldText(1, "Kapitalverkehr", tags));
    EXPECT_EQ(report->fMeldeart, kMeldeartKapital);
    // The record began as a goods report, where 500 would be refused. The order of import
    // therefore matters: the kind has to come before field 3.
    ASSERT_TRUE(report->ImportFieldText(3, "500", tags)) << "after the kind, the kind's limit holds";
    EXPECT_EQ(report->fKennzahl, 500);
    ASSERT_FALSE(report->ImportFieldText(3, "1000", tags));
    EXPECT_EQ(report->fKennzahl, 500) << "a refused text leaves the field";
    // Texts that are too long are cut, not refused: 40 letters become 27, the country name keeps
    // 7, and the country code keeps 2 although its place in the record is 3 wide.
    ASSERT_TRUE(report->ImportFieldText(4, std::string(40, 'w'), tags));
    EXPECT_EQ(report->fWarenbezeichnung.size(), 27u);
    ASSERT_TRUE(report->ImportFieldText(5, "Vereinigtes Koenigreich", tags));
    EXPECT_EQ(report->fLandName, "Vereini");
    ASSERT_TRUE(report->ImportFieldText(6, "GBR", tags));
    EXPECT_EQ(report->fLandCode, "GB");
    // The point separates thousands and the comma the decimals, so "1.234,56" becomes 123456
    // hundredths. GetBetragInEinheiten divides by 100 again.
    ASSERT_TRUE(report->ImportFieldText(2, "1.234,56", tags));
    EXPECT_EQ(report->fMeldeBetrag, 123456.0);
    EXPECT_EQ(report->GetBetragInEinheiten(), 1234.56);
    ASSERT_TRUE(report->ImportFieldText(16, "ja", tags));
    EXPECT_TRUE(report->fMitAngaben);
    ReleaseEntity(report);
    tags->FreeAll();
}

TEST_F(Reports, TheChecksReportTheirMessagesAndClearWhatIsNotGiven)
{
    struct Case {
        const char* name;
        int16_t kind;
        // A plain function pointer, so the lambdas of the cases cannot capture anything. Each gets
        // a filled goods report and takes away what its case is about.
        void (*prepare)(TKontoeintragMeldesatz*);
        std::set<int16_t> messages;
    };
    const Case cases[] = {
        {"complete goods report", 1, [](TKontoeintragMeldesatz*) {}, {}},
        {"empty goods report", 1,
         [](TKontoeintragMeldesatz* r) {
             // The flags for the second part and the free text stay set from FillGoods, so those
             // fields are demanded too. That is why all 13 messages come up.
             r->fMeldeBetrag = 0;
             r->fKennzahl = 0;
             r->fWarenbezeichnung.clear();
             r->fLandName.clear();
             r->fLandCode.clear();
             r->fFolgeLandName.clear();
             r->fFolgeLandCode.clear();
             r->fFolgeWarenbezeichnung.clear();
             r->fFolgeKennzahl = 0;
             r->fFolgeBetrag = 0;
             r->fFolgeJahr = 0;
             r->fFolgeMonat = 0;
             r->fAngaben.clear();
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"goods without second part or free text", 1,
         [](TKontoeintragMeldesatz* r) {
             // With both flags off, the same kind of gap brings no message, because the second
             // part and the free text are not asked for.
             r->fMitFolgeteil = false;
             r->fMitAngaben = false;
             r->fFolgeWarenbezeichnung.clear();
             r->fAngaben.clear();
         },
         {}},
        {"services without free text", 3, [](TKontoeintragMeldesatz* r) { r->fAngaben.clear(); }, {13}},
        {"capital report without goods text", 2,
         [](TKontoeintragMeldesatz* r) {
             // Two values are missing but only message 2 comes, as a goods text is not demanded of
             // a capital report.
             r->fWarenbezeichnung.clear();
             r->fKennzahl = 0;
         },
         {2}},
        {"second part missing its month", 1, [](TKontoeintragMeldesatz* r) { r->fFolgeMonat = 0; }, {11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintragMeldesatz* report = NewReport(1, c.kind);
        FillGoods(report);
        // The kind is set after FillGoods, so the case's kind holds whatever the helper has filled
        // in. The goods values left in the record must not disturb the checks of kinds 2 and 3.
        report->fMeldeart = c.kind;
        c.prepare(report);
        mm::Handle messages = nullptr;
        bool ok = true;
        report->Validate(messages, ok);
        // ok goes in as true, so Validate has to turn it to false itself whenever it reports a
        // message.
        EXPECT_EQ(ok, c.messages.empty());
        EXPECT_EQ(Messages(messages), c.messages);
        // The caller owns the handle that Validate has filled and disposes of it.
        if (messages)
            mm::DisposeHandle(messages);
        ReleaseEntity(report);
    }

    // A goods report without the second part loses the second part's values.
    TKontoeintragMeldesatz* report = NewReport(1, kMeldeartWaren);
    FillGoods(report);
    report->fMitFolgeteil = false;
    report->fMitAngaben = false;
    mm::Handle messages = nullptr;
    bool ok = true;
    // Validate changes the record as well as checking it. With fMitAngaben off too, the free text
    // goes along with the second part, so a caller that needs the old values must keep them before
    // this call.
    report->Validate(messages, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(report->fFolgeWarenbezeichnung, "");
    EXPECT_EQ(report->fFolgeKennzahl, 0);
    EXPECT_EQ(report->fFolgeBetrag, 0);
    EXPECT_EQ(report->fFolgeLandCode, "");
    EXPECT_EQ(report->fFolgeLandName, "");
    EXPECT_EQ(report->fFolgeMonat, 0);
    EXPECT_EQ(report->fFolgeJahr, 0);
    EXPECT_EQ(report->fAngaben, "");
    EXPECT_EQ(report->fMeldeBetrag, 123456) << "the first part stays";
    if (messages)
        mm::DisposeHandle(messages);
    ReleaseEntity(report);
}

TEST_F(Reports, TheDocumentWritesTheSecondPartOfGoodsReportsOnly)
{
    struct Case {
        const char* name;
        int16_t kind;
        bool mitFolgeteil;
        std::set<int16_t> written;
    };
    // Fields 4 and 15 to 17 are written for goods only, and 7 to 13 need goods together with
    // fMitFolgeteil. The capital case sets that flag as well and still writes none of 7 to 13.
    const Case cases[] = {
        {"goods with second part", 1, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"goods without second part", 1, false, {1, 2, 3, 4, 5, 6, 14, 15, 16, 17}},
        {"capital report with a second country", 2, true, {1, 2, 3, 5, 6, 14}},
        {"services", 3, false, {1, 2, 3, 5, 6, 14}},
    };
    for (const Case& c : cases) {
        TKontoeintragMeldesatz* report = NewReport(1, c.kind);
        FillGoods(report);
        report->fMeldeart = c.kind;
        report->fMitFolgeteil = c.mitFolgeteil;
        std::set<int16_t> written;
        // The loop goes one step past both ends of 1 to 17, so a number outside the range that was
        // answered with true would show up in the set.
        for (int16_t field = 0; field <= 18; ++field)
            if (report->IsXMLFieldWritten(field, nullptr, nullptr, nullptr))
                written.insert(field);
        EXPECT_EQ(written, c.written) << c.name;
        ReleaseEntity(report);
    }
    TKontoeintragMeldesatz* empty = NewReport(1, kMeldeartWaren);
    empty->fMitFolgeteil = true;
    std::set<int16_t> written;
    for (int16_t field = 0; field <= 18; ++field)
        if (empty->IsXMLFieldWritten(field, nullptr, nullptr, nullptr))
            written.insert(field);
    // Amounts 2 and 11 are written though none was set, while 3 and 10 stay out at zero. Year and
    // month, 12 and 13, are there because a new record starts with the current date.
    EXPECT_EQ(written, (std::set<int16_t>{1, 2, 11, 12, 13, 15, 16, 17})) << "empty texts and zero codes stay out";
    ReleaseEntity(empty);
}

TEST_F(Reports, ColumnsTitlesAndNames)
{
    // The date has to be fixed before NewReport, since the record takes year and month while it is
    // set up: 2024 becomes 24, July becomes 7.
    SetTodayForTesting([] { return MakeDMYLong(2024, 7, 9); });
    TKontoeintragMeldesatz* report = NewReport(1, kMeldeartWaren);
    EXPECT_EQ(report->fFolgeJahr, 24);
    EXPECT_EQ(report->fFolgeMonat, 7);
    FillGoods(report);
    struct Case {
        int16_t field;
        std::string text;
    };
    // Column 15 is a flag and shows a word from string list 2305, not a number. Column 18 lies
    // behind the last one and gives an empty text.
    const Case cases[] = {
        {1, "Waren"}, {2, "1.234,56"}, {3, "42"}, {4, "Maschinenteile"}, {5, "Italien"}, {6, "IT"},
        {7, "Spanien"}, {8, "ES"}, {9, "Ersatzteile"}, {10, "17"}, {11, "65,43"}, {12, "24"}, {13, "11"},
        {14, "Lieferung nach Mailand"}, {15, res::GetIndString(2305, 2)}, {18, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        report->GetColumnText(c.field, 0, text);
        EXPECT_EQ(text, c.text) << "field " << c.field;
    }
    report->fMeldeart = 7;
    std::string text;
    report->GetColumnText(1, 0, text);
    EXPECT_EQ(text, "") << "an unmapped kind";
    // The kind is still 7 here. The title comes from list 3800 even so, while GetStrListID answers
    // 3801 until the kind is goods again.
    report->GetColumnTitle(17, text);
    EXPECT_EQ(text, res::GetIndString(3800, 17));
    EXPECT_EQ(report->GetColumnCount(), 17);
    EXPECT_EQ(report->GetStrListID(), 3801);
    report->fMeldeart = kMeldeartWaren;
    EXPECT_EQ(report->GetStrListID(), 3800);

    report->PrepareNew();
    // The title is there only between PrepareNew and Save, and it is made of string 3800, a space
    // and the ID.
    report->GetDisplayName(text);
    EXPECT_EQ(text, res::GetString(3800) + " " + std::to_string(report->GetID()));
    report->Save(nullptr, 0);
    report->GetDisplayName(text);
    EXPECT_EQ(text, "") << "a stored record has no title";
    ReleaseEntity(report);
}

} // namespace reporttest
