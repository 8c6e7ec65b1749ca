// Entries leave as tab text with their category splits in one column and
// come back through the entry import: the split column's bytes, the title
// line once, a round trip through an empty database, Python's csv module
// reading the same columns; the split column's edge cases and the failing
// split that must not leave its fields to the next one; the scripting
// events' separators, templates, files and error codes; and an import
// request, as the scripting channel and `zentavo --import` hand it to the
// application, stored whole or not at all, failing or killed half-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ChildCase.h"
#include "UDialog.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UTEView.h"
#include "UIndicator.h"
#include "UKategorie.h"
#include "UKontoeintragExportEntityCommand.h"
#include "UKontoeintragImportCommand.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UVorlageKontoeintrag.h"
#include "UTagtextList.h"
#include "UKontobuchNachbarn.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"
#include "files/FileSpecs.h"
#include "ui/AppleEvents.h"
#include "ui/Events.h"

namespace entryimportexporttest {

using namespace entrytest;
namespace fs = std::filesystem;

constexpr char kSplitByte = static_cast<char>(0xD7);

struct SplitSpec {
    std::string category;
    double cents;
};

// Every entry of a file, by booking date.
TEntityList* AllEntries(uint32_t typeCode)
{
    if (typeCode == kVorlageKontoeintragType) {
        auto* templates = new TVorlageKartei();
        templates->InitVorlageKartei(nullptr);
        templates->Refresh();
        return templates;
    }
    auto* list = new TSubRangeKontoeintragKartei();
    list->InitSubRangeKontoeintragKartei(typeCode, kKontoeintragKeyBuchungsdatum, 4);
    std::vector<uint8_t> low(kKontoeintragRecordLength), high(kKontoeintragRecordLength);
    MakeBuchungsdatumKey(low.data(), 0);
    MakeBuchungsdatumKey(high.data(), 0x7FFFFFFF);
    list->SetBereich(low.data(), high.data());
    list->Refresh();
    return list;
}

// The stored splits of an entry as "category|amount" texts, in key order.
std::vector<std::string> SplitTexts(int32_t entryID)
{
    auto* splits = new TKontoeintragKategorieKartei();
    splits->IKontoeintragKategorieKartei(nullptr, entryID);
    uint8_t key[26] = {};
    PutRecordInt32(key, 6, entryID);
    splits->SetKeyRecord(key);
    splits->Refresh();
    std::vector<std::string> texts;
    for (int32_t i = 1; i <= splits->GetSize(); ++i) {
        TEntity* split = splits->GetEntity(i, 0);
        std::string category, amount;
        split->GetColumnText(1, 3, category);
        split->GetColumnText(2, 3, amount);
        texts.push_back(category + "|" + amount);
        ReleaseEntity(split);
    }
    splits->Free();
    return texts;
}

// The import of a file chosen without a dialog.
class FileImport : public TKontoeintragImportCommand {
public:
    std::string fPath;
    bool ChooseFiles() override
    {
        files::FSSpec file{};
        FailOSErr(files::MakeFSSpec(fPath, file));
        int16_t dataRef = kClosedFork, resourceRef = kClosedFork;
        FailOSErr(OpenFileForks(file, true, false, 1, 0, dataRef, resourceRef));
        CloseFile();
        fFileRef = dataRef;
        return true;
    }
};

class EntryImportExport : public EntryDatabaseTest {
public:
    void SetUp() override
    {
        // Offscreen unless the run chose a display: these cases may be the
        // first of their process to start the application's windows.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The views of earlier suites may leave the target behind.
        gTarget = nullptr;
        // The application's own resources, whichever file an earlier suite
        // left as the application's.
        fSavedResources = UseApplicationResources();
        try {
            EntryDatabaseTest::SetUp();
        } catch (...) {
            FAIL() << "the database does not open: " << CaughtFailure(std::current_exception()).error;
        }
        if (IsSkipped())
            return;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        static const bool started = [] {
            // Run after other suites of this program, some of these have
            // started already; a second start is refused, which is fine.
            for (void (*start)() : {+[] { ui::InitApplication(); }, &RegisterFrameworkClasses, &InitUTEView,
                                    &InitUDialog, &RegisterDialogClasses, &InitUIndicator, &InitUImportCommand,
                                    &InitUExportEntityCommand}) {
                try {
                    start();
                } catch (...) {
                }
            }
            return true;
        }();
        (void)started;
        char pattern[] = "/tmp/entryimportXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        if (!fFolder.empty())
            fs::remove_all(fFolder);
        // The windows of the run (progress, error log) leave the target
        // pointing at this test's objects.
        if (TLogErrorView* log = CurrentLogErrorView())
            if (auto* window = dynamic_cast<TWindow*>(log->GetWindow()))
                window->Close();
        gTarget = nullptr;
        EntryDatabaseTest::TearDown();
    }

    int32_t StoreEntry(uint32_t typeCode, int16_t kind, DMYLong date, double cents, const std::string& purpose,
                       const std::vector<SplitSpec>& splits)
    {
        if (fAccountID == 0)
            fAccountID = StoreAccount();
        TKontoeintrag* entry = typeCode == kVorlageKontoeintragType ? NewVorlageKontoeintrag(kind)
                                                                     : NewKontoeintrag(typeCode, 0, kind);
        entry->fEintragsart = kind;
        entry->SetEigenkontoID(fAccountID);
        entry->fBuchungsdatum = date;
        entry->fBetragDM = cents;
        entry->fBetragEUR = cents;
        entry->fVerwendungszweck = purpose;
        // A template needs a name to pass the import's check.
        if (auto* pattern = dynamic_cast<TVorlageKontoeintrag*>(entry))
            pattern->SetName(purpose);
        entry->fFremdkontoName = "Gegen\x8A" "ber";
        entry->PrepareNew();
        entry->Insert(0);
        const int32_t id = entry->GetID();
        for (const SplitSpec& spec : splits) {
            auto* split = new TKontoeintragKategorie();
            split->IKontoeintragKategorie(0, id, nullptr);
            split->fKategorieID = FindOrInsertKategorieID(spec.category);
            split->SetBetrag(kWaehrungEUR, spec.cents);
            split->PrepareNew();
            split->Insert(0);
            ReleaseEntity(split);
        }
        ReleaseEntity(entry);
        return id;
    }

    std::string Export(uint32_t typeCode, int16_t format, int16_t splitColumn, const std::string& name)
    {
        const std::string path = fFolder + "/" + name;
        files::FSSpec file{};
        files::MakeFSSpec(path, file);
        TEntityList* list = AllEntries(typeCode);
        auto* command = new TKontoeintragTabTextExportEntityCommand();
        command->InitKontoeintragTabTextExportEntityCommand(1012, list, '|', 0xD7, splitColumn, format, file, -1,
                                                            0x54455854, 0, 9, 13, false);
        try {
            command->DoIt();
        } catch (...) {
            ADD_FAILURE() << "the export failed with " << CaughtFailure(std::current_exception()).error;
        }
        command->Free();
        list->Free();
        return ReadFile(path);
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string WriteFile(const std::string& name, const std::string& contents)
    {
        const std::string path = fFolder + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // Imports the file into the file of the type; the import's failure
    // code, 0 when it ran through.
    int32_t Import(uint32_t typeCode, const std::string& path, int16_t splitColumn)
    {
        TEntityList* list = AllEntries(typeCode);
        auto* command = new FileImport();
        command->fPath = path;
        int32_t error = 0;
        try {
            command->InitKontoeintragImportCommand(1011, nullptr, '|', 0xD7, splitColumn, -1, 2300, 0x54455854, 9,
                                                   13, list, nullptr);
            command->fDuplicateRule = kDuplicateSkipAll;
            command->DoIt();
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        command->Free();
        list->Free();
        return error;
    }

    // The ids of the stored entries of a type, by date.
    std::vector<int32_t> EntryIDs(uint32_t typeCode)
    {
        TEntityList* list = AllEntries(typeCode);
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TEntity* e = list->GetEntity(i, 0);
            ids.push_back(e->GetID());
            ReleaseEntity(e);
        }
        list->Free();
        return ids;
    }

    // The book's own account.
    static int32_t StoreAccount()
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Giro");
        account->fKontonummer = "1111";
        account->Save(nullptr, 0);
        const int32_t id = account->GetID();
        ReleaseEntity(account);
        return id;
    }

    // An empty database in place of the one there, with the own account
    // the entries name.
    bool FreshDatabase()
    {
        fAccountID = 0;
        fDatabase.reset();
        fDatabase = std::make_unique<EntityDatabase>();
        if (!fDatabase->Ready())
            return false;
        fDatabase->Database().SetFieldKeyTable(TestFieldKeyTable());
        fAccountID = StoreAccount();
        return true;
    }

    std::string fFolder;
    int32_t fAccountID = 0;
    int16_t fSavedResources = 0;
};

// The line of the first entry whose purpose is the text.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line, '\r');)
        lines.push_back(line);
    return lines;
}

TEST_F(EntryImportExport, TheSplitColumnHoldsEachSplitEndedByTheSeparatorThenTheLinesTab)
{
    try {
    StoreEntry(kKontoeintragType, 3, MakeDMYLong(2026, 3, 2), 5000, "Einkauf",
               {{"Lebensmittel", 3000}, {"Getr\x8Anke", 2000}});
    } catch (...) { FAIL() << CaughtFailure(std::current_exception()).error; }
    const std::string text = Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "one.txt");
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> fields = Fields(lines[0]);
    ASSERT_GE(fields.size(), 38u);
    EXPECT_EQ(fields[37], std::string("Lebensmittel|EUR 30,00") + kSplitByte + "Getr\x8Anke|EUR 20,00" + kSplitByte);
}


// The fixture book: transfers, credits and debits with 0, 1 and 3 splits, category texts with
// umlauts (Mac Roman).
void StoreFixtureBook(EntryImportExport& test, uint32_t typeCode)
{
    const struct {
        int16_t kind;
        int day;
        double cents;
        const char* purpose;
        std::vector<SplitSpec> splits;
    } rows[] = {
        {2, 1, 1250, "Miete M\x8Arz", {}},
        {3, 2, 9900, "Gehalt", {{"Einkommen", 9900}}},
        {9, 3, 4711, "Lastschrift Strom", {{"Geb\x9Fhren", 700}, {"Strom/\x9A" "ko", 3000}, {"Wohnen", 1011}}},
    };
    for (const auto& row : rows) {
        try {
            test.StoreEntry(typeCode, row.kind, MakeDMYLong(2026, 4, row.day), row.cents, row.purpose, row.splits);
        } catch (...) {
            ADD_FAILURE() << "kind " << row.kind << " is not stored: " << CaughtFailure(std::current_exception()).error;
        }
    }
}

// The columns an import takes as they were written: kind, own account,
// payee, purpose, amounts with their signs, booking date, the splits and
// the currency. The others (the dates and the text key the store fills
// in) an import sets anew. A template's line starts with its
// name and its menu flag, and the entry's columns follow two places on.
std::string KeptColumns(const std::string& text, bool templates = false)
{
    const size_t shift = templates ? 2 : 0;
    std::string out;
    for (const std::string& line : Lines(text)) {
        const std::vector<std::string> fields = Fields(line);
        if (templates)
            out += fields.at(0) + "\t" + (fields.size() > 1 ? fields[1] : "<none>") + "\t";
        for (size_t entryColumn : {1u, 4u, 11u, 12u, 13u, 15u, 38u, 39u, 40u}) {
            const size_t column = entryColumn + shift;
            out += (column <= fields.size() ? fields[column - 1] : std::string("<none>")) + "\t";
        }
        out += "\r";
    }
    return out;
}

// Entries through their split column 38, templates through 40.
TEST_F(EntryImportExport, EveryFormatComesBackWholeThroughAnEmptyDatabase)
{
    const struct {
        const char* name;
        uint32_t typeCode;
        int16_t splitColumn;
    } kinds[] = {{"entries", kKontoeintragType, kKontoeintragSplitSpalte},
                 {"templates", kVorlageKontoeintragType, kVorlageSplitSpalte}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(FreshDatabase());
        StoreFixtureBook(*this, kind.typeCode);
        std::map<int16_t, std::string> written;
        for (int16_t format : {1, 2, 3, 4})
            written[format] = Export(kind.typeCode, format, kind.splitColumn,
                                     std::string(kind.name) + std::to_string(format) + ".txt");
        for (const auto& [format, first] : written) {
            SCOPED_TRACE("format " + std::to_string(format));
            ASSERT_FALSE(first.empty());
            // The title line comes once, before the entries.
            EXPECT_EQ(Lines(first).size(), format >= 3 ? 4u : 3u);
            ASSERT_TRUE(FreshDatabase());
            // The title line of formats 3 and 4 is no entry; read without
            // it, the import must recreate the book.
            const std::string body = format >= 3 ? first.substr(first.find('\r') + 1) : first;
            const std::string name = std::string(kind.name) + "-in" + std::to_string(format) + ".txt";
            EXPECT_EQ(Import(kind.typeCode, WriteFile(name, body), kind.splitColumn), 0);
            ASSERT_EQ(EntryIDs(kind.typeCode).size(), 3u);
            const std::string second = Export(kind.typeCode, format, kind.splitColumn,
                                              std::string(kind.name) + "-again" + std::to_string(format) + ".txt");
            const bool templates = kind.typeCode == kVorlageKontoeintragType;
            EXPECT_EQ(KeptColumns(second, templates), KeptColumns(first, templates));
            // The splits (0, 1 and 3) travel in their own column, each
            // ended by 0xD7.
            size_t ends = 0;
            for (const std::string& line : Lines(first)) {
                const std::vector<std::string> fields = Fields(line);
                ASSERT_GE(fields.size(), size_t(kind.splitColumn));
                const std::string& column = fields[size_t(kind.splitColumn - 1)];
                ends += size_t(std::count(column.begin(), column.end(), kSplitByte));
            }
            EXPECT_EQ(ends, 4u);
        }
    }
}

TEST_F(EntryImportExport, PythonsCsvReadsTheSameColumns)
{
    StoreFixtureBook(*this, kKontoeintragType);
    const std::string text = Export(kKontoeintragType, 3, kKontoeintragSplitSpalte, "csv.txt");
    const std::string path = fFolder + "/csv.txt";
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='latin-1'),delimiter='\\t',"
        "quoting=csv.QUOTE_NONE,lineterminator='\\r'))\n"
        "out=open(sys.argv[2],'w',encoding='latin-1',newline='')\n"
        "for r in rows:\n"
        "    out.write('\\x01'.join(r)+'\\x02')\n";
    const std::string scriptPath = WriteFile("read.py", script);
    const std::string result = fFolder + "/rows.out";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + scriptPath + " " + path + " " + result).c_str()), 0);
    const std::string rows = ReadFile(result);
    std::vector<std::vector<std::string>> python;
    std::stringstream in(rows);
    for (std::string row; std::getline(in, row, '\x02');) {
        std::vector<std::string> fields;
        std::stringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\x01');)
            fields.push_back(cell);
        if (!row.empty() && row.back() == '\x01')
            fields.push_back("");
        python.push_back(fields);
    }
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(python.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> ours = Fields(lines[i]);
        std::vector<std::string>& theirs = python[i];
        // A row ending in empty cells: csv keeps them, getline drops the last.
        theirs.resize(ours.size());
        EXPECT_EQ(theirs, ours) << "line " << i + 1;
    }
}

// ---- the split column read back

TEST(SplitColumnText, SplitsAndPiecesAsTheColumnHoldsThem)
{
    const struct {
        std::string column;
        std::vector<std::string> splits;
    } cases[] = {
        {"", {}},
        {"A|1\xD7", {"A|1"}},
        {"A|1\xD7" "B|2", {"A|1", "B|2"}},        // no final separator
        {"\xD7" "A|1\xD7" "B|2\xD7", {"A|1", "B|2"}}, // a leading separator
        {"\xD7", {}},
        {"A|1\xD7\xD7" "B|2", {"A|1", "", "B|2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        int32_t position = 0;
        std::string_view split;
        while (NaechsterSplit(c.column, position, 0xD7, split))
            found.emplace_back(split);
        EXPECT_EQ(found, c.splits) << c.column;
    }
    const std::string split = "Miete|" + std::string(300, 'x') + "|";
    const std::vector<std::string_view> pieces = SplitStuecke(split, '|');
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "Miete");
    EXPECT_EQ(pieces[1].size(), 255u);
    EXPECT_EQ(pieces[2], "");
}

// The line of one stored entry without splits, with its split column
// replaced.
std::string LineWithSplitColumn(const std::string& exported, const std::string& column, size_t index = 37)
{
    std::vector<std::string> fields = Fields(Lines(exported).at(0));
    fields.at(index) = column;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += fields[i] + (i + 1 < fields.size() ? "\t" : "\r");
    return line;
}

TEST_F(EntryImportExport, SplitColumnsImportAsThePiecesSay)
{
    StoreEntry(kKontoeintragType, 3, MakeDMYLong(2026, 3, 2), 5000, "Muster", {});
    const std::string exported = Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "muster.txt");
    const struct {
        const char* name;
        std::string column;
        std::vector<std::string> stored;
    } cases[] = {
        {"one split", "Miete|12,00\xD7", {"Miete|EUR 12,00"}},
        {"no final separator", "Miete|12,00\xD7Strom|3,00", {"Miete|EUR 12,00", "Strom|EUR 3,00"}},
        {"a leading separator", "\xD7Miete|12,00\xD7", {"Miete|EUR 12,00"}},
        // The failing split must leave nothing to the shorter one after it:
        // without a category of its own, that one is incomplete.
        {"a failing split before a shorter one", "Miete|1,00|x\xD7Strom\xD7", {"Strom|EUR 0,00"}},
        {"an incomplete split tolerated", "|5,00\xD7Strom|1,00\xD7", {"Strom|EUR 1,00"}},
        {"a bad amount", "Miete|zw\xA9lf\xD7Strom|2,00\xD7", {"Strom|EUR 2,00"}},
    };
    // One line a case, in one file: the import runs through them all.
    ASSERT_TRUE(FreshDatabase());
    std::string lines;
    for (const auto& c : cases)
        lines += LineWithSplitColumn(exported, c.column);
    EXPECT_EQ(Import(kKontoeintragType, WriteFile("split.txt", lines), kKontoeintragSplitSpalte), 0);
    const std::vector<int32_t> ids = EntryIDs(kKontoeintragType);
    ASSERT_EQ(ids.size(), std::size(cases)) << "every entry stays imported";
    // The entries share their date; their ids follow the lines.
    std::vector<int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SplitTexts(sorted[i]), cases[i].stored) << cases[i].name;
}

// ---- the scripting events

ae::Descriptor Text(const std::string& text)
{
    return ae::Descriptor::Of(ae::Code("TEXT"), text.data(), text.size());
}

int32_t RunEvent(int32_t message, const ae::AppleEvent& event)
{
    try {
        ImportKontoeintraegeFromEvent(message, event);
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

std::string Joined(const std::string& line, char separator)
{
    std::string joined = line;
    for (char& c : joined)
        if (c == '\t')
            c = separator;
    return joined;
}

TEST_F(EntryImportExport, EventsTakeTheirSeparatorFilesAndErrors)
{
    StoreEntry(kKontoeintragType, 3, MakeDMYLong(2026, 3, 2), 5000, "Muster", {});
    StoreEntry(kVorlageKontoeintragType, 3, 0, 5000, "Vorlage", {});
    const std::string entry = Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "e.txt");
    const std::string pattern = Export(kVorlageKontoeintragType, 1, kVorlageSplitSpalte, "v.txt");
    ASSERT_TRUE(FreshDatabase());
    // The cases run one after the other in one database: each either adds
    // one entry, whose splits are the newest, or none.
    size_t count = 0;
    const auto newest = [&] {
        std::vector<int32_t> ids = EntryIDs(kKontoeintragType);
        std::sort(ids.begin(), ids.end());
        return ids.empty() ? std::vector<std::string>{} : SplitTexts(ids.back());
    };
    {
        SCOPED_TRACE("';' from ZTTB");
        ae::AppleEvent event;
        event.PutParam(ae::keyDirectObject, Text(Joined(LineWithSplitColumn(entry, "Miete|1,00\xD7"), ';')));
        event.PutParam(ae::Code("ZTTB"), Text(";x"));
        EXPECT_EQ(RunEvent(2024, event), 0);
        EXPECT_EQ(EntryIDs(kKontoeintragType).size(), ++count);
        EXPECT_EQ(newest(), std::vector<std::string>{"Miete|EUR 1,00"});
    }
    {
        SCOPED_TRACE("0xB4 without a tab");
        ae::AppleEvent event;
        event.PutParam(ae::keyDirectObject, Text(Joined(LineWithSplitColumn(entry, "Strom|2,00\xD7"), '\xB4')));
        EXPECT_EQ(RunEvent(2024, event), 0);
        EXPECT_EQ(EntryIDs(kKontoeintragType).size(), ++count);
        EXPECT_EQ(newest(), std::vector<std::string>{"Strom|EUR 2,00"});
    }
    {
        SCOPED_TRACE("2026 into the templates through column 40");
        ae::AppleEvent event;
        event.PutParam(ae::keyDirectObject, Text(LineWithSplitColumn(pattern, "Pacht|4,00\xD7", 39)));
        EXPECT_EQ(RunEvent(2026, event), 0);
        EXPECT_EQ(EntryIDs(kKontoeintragType).size(), count) << "no entry";
        const std::vector<int32_t> templates = EntryIDs(kVorlageKontoeintragType);
        ASSERT_EQ(templates.size(), 1u);
        EXPECT_EQ(SplitTexts(templates[0]), std::vector<std::string>{"Pacht|EUR 4,00"});
    }
    {
        SCOPED_TRACE("an incomplete split in event text raises the event's code");
        ae::AppleEvent event;
        event.PutParam(ae::keyDirectObject, Text(LineWithSplitColumn(entry, "|1,00\xD7")));
        EXPECT_EQ(RunEvent(2024, event), kKontoeintragEventFehler);
        EXPECT_EQ(kKontoeintragEventFehler, static_cast<int16_t>(40136));
        // The entry itself was stored before its splits were read; the
        // request's scope, which the application opens around the import,
        // takes it back (see below).
        count = EntryIDs(kKontoeintragType).size();
    }
    {
        SCOPED_TRACE("a file that is not TEXT");
        const std::string path = WriteFile("entries.bin", LineWithSplitColumn(entry, ""));
        ae::AppleEvent event;
        event.PutParam(ae::keyDirectObject, ae::Descriptor::Of(ae::Code("furl"), path.data(), path.size()));
        EXPECT_EQ(RunEvent(2024, event), -20006);
        EXPECT_EQ(EntryIDs(kKontoeintragType).size(), count);
    }
    {
        SCOPED_TRACE("a text file named by the event");
        const std::string path = WriteFile("entries.txt", LineWithSplitColumn(entry, "Wasser|3,00\xD7"));
        ae::AppleEvent event;
        event.PutParam(ae::keyDirectObject, ae::Descriptor::Of(ae::Code("furl"), path.data(), path.size()));
        EXPECT_EQ(RunEvent(2024, event), 0);
        EXPECT_EQ(EntryIDs(kKontoeintragType).size(), ++count);
        EXPECT_EQ(newest(), std::vector<std::string>{"Wasser|EUR 3,00"});
    }
    {
        SCOPED_TRACE("a direct object that is neither");
        ae::AppleEvent event;
        const int32_t number = 5;
        event.PutParam(ae::keyDirectObject, ae::Descriptor::Of(ae::typeSInt32, &number, sizeof number));
        EXPECT_EQ(RunEvent(2024, event), ae::errAECoercionFail);
        EXPECT_EQ(EntryIDs(kKontoeintragType).size(), count);
    }
}

// The neighbours installed before keep answering what is not the entries'.
class EarlierNeighbours : public ZentavoCommandNeighbours {
public:
    bool ImportFromEvent(int32_t message, const ae::AppleEvent&) override
    {
        fMessages.push_back(message);
        return true;
    }
    bool PrintFormsAvailable() override { return true; }
    std::vector<int32_t> fMessages;
};

TEST_F(EntryImportExport, TheShellsEventImportReachesTheEntriesAndPassesTheRestOn)
{
    StoreEntry(kKontoeintragType, 3, MakeDMYLong(2026, 3, 2), 5000, "Muster", {});
    const std::string entry = Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "e.txt");
    ASSERT_TRUE(FreshDatabase());
    EarlierNeighbours earlier;
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(&earlier);
    InstallKontobuchNeighbours();
    ae::AppleEvent event;
    event.PutParam(ae::keyDirectObject, Text(LineWithSplitColumn(entry, "Miete|1,00\xD7")));
    EXPECT_TRUE(CommandNeighbours().ImportFromEvent(2024, event));
    EXPECT_TRUE(CommandNeighbours().ImportFromEvent(2031, event));
    EXPECT_TRUE(CommandNeighbours().PrintFormsAvailable());
    SetZentavoCommandNeighbours(previous);
    EXPECT_EQ(earlier.fMessages, std::vector<int32_t>{2031});
    const std::vector<int32_t> ids = EntryIDs(kKontoeintragType);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(SplitTexts(ids[0]), std::vector<std::string>{"Miete|EUR 1,00"});
}

// `zentavo --import` sends an entry export in the entries' own column
// order, with or without its title line, to the entry import; a database
// document to the document import, and any other file to the statements.
TEST_F(EntryImportExport, TheCommandLinesImportSendsEntryTextsToTheEntryImport)
{
    StoreEntry(kKontoeintragType, 3, MakeDMYLong(2026, 3, 2), 5000, "Muster", {{"Miete", 5000}});
    Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "plain.txt");
    Export(kKontoeintragType, 3, kKontoeintragSplitSpalte, "titled.txt");
    const std::string statement = WriteFile("umsatz.sta", ":20:STARTUMS\r\n:25:10020030/1234567\r\n:28C:1\r\n");
    const std::string few = WriteFile("few.txt", "Datum\tBetrag\r01.03.2026\t5,00\r");
    const std::string document = WriteFile("sicherung.xml", "<?xml version=\"1.0\"?>\n<zentavo/>\n");
    ASSERT_TRUE(FreshDatabase());
    EarlierNeighbours earlier;
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(&earlier);
    InstallKontobuchNeighbours();
    const struct {
        std::string path;
        uint32_t event;
    } cases[] = {
        {fFolder + "/plain.txt", kImportEntriesEventID},
        {fFolder + "/titled.txt", kImportEntriesEventID},
        {statement, kImportStatementEventID},
        {few, kImportStatementEventID},
        {document, kImportXMLEventID},
    };
    for (const auto& c : cases) {
        uint32_t eventClass = 0, eventID = 0;
        ChooseImportEvent(c.path, eventClass, eventID);
        EXPECT_EQ(eventClass, kScriptingEventClass) << c.path;
        EXPECT_EQ(eventID, c.event) << c.path;
    }
    SetZentavoCommandNeighbours(previous);
    uint32_t eventClass = 0, eventID = 0;
    ChooseImportEvent(fFolder + "/plain.txt", eventClass, eventID);
    EXPECT_NE(eventID, kImportEntriesEventID) << "without the entry units the shell knows no entry import";

    // The event the command line sends for the file imports its entry.
    const std::string path = fFolder + "/plain.txt";
    ae::AppleEvent event;
    event.PutParam(ae::keyDirectObject, ae::Descriptor::Of(ae::Code("furl"), path.data(), path.size()));
    EXPECT_EQ(RunEvent(kEintragsEvent, event), 0);
    const std::vector<int32_t> ids = EntryIDs(kKontoeintragType);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(SplitTexts(ids[0]), std::vector<std::string>{"Miete|EUR 50,00"});
}

// ---- one request, one store scope

// Hears what the lists and menus hear of stored records: per record,
// +1 for an insert and -1 for a deletion.
class HeardRecords : public TEntityMessenger {
    MA_DECLARE_CLASS(HeardRecords)
public:
    void EntityChanged(uint32_t event, TEntity*, uint32_t typeCode, int32_t id) override
    {
        int& count = net[{typeCode, id}];
        count += event == kEntityInserted ? 1 : event == kEntityDeleted ? -1 : 0;
        if (count == 0)
            net.erase({typeCode, id});
    }
    std::map<std::pair<uint32_t, int32_t>, int> net;
};

} // namespace entryimportexporttest

ENTITY_TEST_CLASS(entryimportexporttest::HeardRecords, TEntityMessenger)

namespace entryimportexporttest {

// The request handed to the application as the scripting channel hands
// it; the failure code it answers, 0 when it went through.
int32_t Request(int32_t message, const ae::AppleEvent& event)
{
    ZentavoCommandNeighbours base;
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(&base);
    InstallKontobuchNeighbours();
    auto* application = new TZentavoApplication();
    int32_t error = 0;
    try {
        application->ImportFromEvent(message, event);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    application->Free();
    SetZentavoCommandNeighbours(previous);
    return error;
}

ae::AppleEvent TextRequest(const std::string& text)
{
    ae::AppleEvent event;
    event.PutParam(ae::keyDirectObject, Text(text));
    return event;
}

// The book of three entries with none, one and three splits, as the text
// export writes it, four times over: twelve lines, each of which an import
// stores as an entry of its own.
std::string FourBooks(EntryImportExport& test)
{
    StoreFixtureBook(test, kKontoeintragType);
    const std::string book = test.Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "book.txt");
    return book + book + book + book;
}

// The stored records of the files an entry import writes: entries, their
// splits and the categories the splits name.
size_t StoredImportRecords(EntityDatabase& database)
{
    size_t records = 0;
    for (const char* member : {"Kontoeintraege", "Kategoriezuordnungen", "Kategorien"})
        records += database.Rows(member, 0, 4).size();
    return records;
}

// Each kept line of the book once: the export lists the entries by date,
// the text in its own order.
std::vector<std::string> KeptLines(const std::string& text)
{
    std::vector<std::string> lines = Lines(KeptColumns(text));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A request whose last line's split is incomplete fails with the event's
// code; nothing of it stays stored, and no list keeps a row of what it had
// stored. The same text without the fault then stores each line once.
TEST_F(EntryImportExport, ARequestFailingHalfWayStoresNothingOfIt)
{
    const std::string text = FourBooks(*this);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 12u);
    std::string broken;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        broken += lines[i] + "\r";
    broken += LineWithSplitColumn(lines.back(), "|1,00\xD7");
    ASSERT_TRUE(FreshDatabase());
    const size_t before = StoredImportRecords(*fDatabase);
    auto* heard = new HeardRecords();
    heard->InitEntityMessenger();
    gEntityMessenger->RegisterReceiver(heard, true);
    EXPECT_EQ(Request(kEintragsEvent, TextRequest(broken)), kKontoeintragEventFehler);
    gEntityMessenger->RegisterReceiver(heard, false);
    EXPECT_TRUE(heard->net.empty()) << heard->net.size() << " records the lists heard of are gone again";
    heard->Free();
    EXPECT_EQ(StoredImportRecords(*fDatabase), before);
    EXPECT_TRUE(EntryIDs(kKontoeintragType).empty());

    EXPECT_EQ(Request(kEintragsEvent, TextRequest(text)), 0);
    EXPECT_EQ(EntryIDs(kKontoeintragType).size(), 12u);
    EXPECT_EQ(KeptLines(Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "again.txt")), KeptLines(text));
}

// The settings of a child's request.
constexpr const char* kChildDatabase = "ZENTAVO_IMPORT_DATABASE";
constexpr const char* kChildText = "ZENTAVO_IMPORT_TEXT";
constexpr const char* kChildNamesFile = "ZENTAVO_IMPORT_NAMES_FILE";
constexpr const char* kChildKillAt = "ZENTAVO_IMPORT_KILL_AT";

// The request with the text, or naming the file of it as `zentavo
// --import` does.
ae::AppleEvent RequestOf(const std::string& file, bool named)
{
    if (!named)
        return TextRequest(EntryImportExport::ReadFile(file));
    ae::AppleEvent event;
    event.PutParam(ae::keyDirectObject, ae::Descriptor::Of(ae::Code("furl"), file.data(), file.size()));
    return event;
}

// Kills its process as the lists hear of the chosen stored record.
class KillingHearer : public TEntityMessenger {
    MA_DECLARE_CLASS(KillingHearer)
public:
    void EntityChanged(uint32_t event, TEntity*, uint32_t, int32_t) override
    {
        if (event == kEntityInserted && --fLeft == 0)
            ::kill(::getpid(), SIGKILL);
    }
    int fLeft = 0;
};

} // namespace entryimportexporttest

ENTITY_TEST_CLASS(entryimportexporttest::KillingHearer, TEntityMessenger)

namespace entryimportexporttest {

// The child's request: its own database set up as ours is, then the
// database the parent named opened in its place and the request sent.
TEST_F(EntryImportExport, DISABLED_SendTheRequestInAChild)
{
    if (!childcase::InChild())
        GTEST_SKIP() << "runs in a child of the kill trials";
    // What a killed child leaves is the parent's to remove.
    childcase::Report("folder " + fFolder);
    childcase::Report("folder " + fDatabase->Folder().Path());
    fDatabase->Database().CloseDatabase();
    files::FSSpec spec{};
    files::MakeFSSpec(childcase::Setting(kChildDatabase), spec);
    try {
        fDatabase->Database().Open(20, spec, 3, false, false, false);
    } catch (...) {
        childcase::Report("failed " + std::to_string(CaughtFailure(std::current_exception()).error));
        return;
    }
    auto* killer = new KillingHearer();
    killer->InitEntityMessenger();
    killer->fLeft = std::atoi(childcase::Setting(kChildKillAt).c_str());
    gEntityMessenger->RegisterReceiver(killer, true);
    const int32_t error =
        Request(kEintragsEvent, RequestOf(childcase::Setting(kChildText), childcase::Setting(kChildNamesFile) == "1"));
    childcase::Report("ended " + std::to_string(error));
    gEntityMessenger->RegisterReceiver(killer, false);
    killer->Free();
}

// The request killed (SIGKILL) in a child as the lists hear of a seeded
// one of the records it stores, carrying the text or naming its file (two
// trials to a case, one of each): the database is whole by SQLite's own
// check and holds nothing of the request; sent again, the request stores
// each line once.
constexpr std::array<unsigned, 4> kKilledRequestSeeds = {3u, 1789u, 64u, 20261u};

class KilledRequest : public EntryImportExport, public testing::WithParamInterface<int> {};

TEST_P(KilledRequest, StoresNothingAndTheRequestAgainStoresEachLineOnce)
{
    const std::string text = FourBooks(*this);
    const std::string file = WriteFile("four.txt", text);
    ASSERT_TRUE(FreshDatabase());
    const size_t before = StoredImportRecords(*fDatabase);
    // The entries and splits a whole request stores; the categories its
    // first lines make come on top, so that every draw falls inside it.
    const size_t records = 3 * 4 + 4 * 4;
    for (int trial = 2 * GetParam(); trial < 2 * GetParam() + 2; ++trial) {
        const unsigned seed = kKilledRequestSeeds[size_t(trial)];
        const bool named = trial % 2 == 1;
        std::seed_seq sequence{seed};
        std::mt19937 random(sequence);
        const int killAt = std::uniform_int_distribution<int>(1, int(records))(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + (named ? ", the file" : ", the text") +
                     ": killed at stored record " + std::to_string(killAt) + " of " + std::to_string(records));
        fDatabase->Database().CloseDatabase();
        int status = -1;
        {
            childcase::ChildCase child("EntryImportExport.DISABLED_SendTheRequestInAChild",
                                       {{kChildDatabase, fDatabase->Path()},
                                        {kChildText, file},
                                        {kChildNamesFile, named ? "1" : "0"},
                                        {kChildKillAt, std::to_string(killAt)}});
            ASSERT_TRUE(child.Started());
            std::vector<std::string> folders;
            for (std::string line; child.NextReport(line);) {
                if (line.rfind("folder ", 0) == 0)
                    folders.push_back(line.substr(7));
                else
                    ADD_FAILURE() << "the child's request " << line;
            }
            status = child.Wait();
            for (const std::string& folder : folders)
                fs::remove_all(folder);
        }
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_EQ(storetest::Sqlite3(fDatabase->Path(), "PRAGMA integrity_check"), "ok");
        files::FSSpec spec{};
        files::MakeFSSpec(fDatabase->Path(), spec);
        fDatabase->Database().Open(20, spec, 3, false, false, false);
        EXPECT_EQ(StoredImportRecords(*fDatabase), before);
        EXPECT_EQ(Request(kEintragsEvent, RequestOf(file, named)), 0);
        EXPECT_EQ(EntryIDs(kKontoeintragType).size(), 12u);
        EXPECT_EQ(KeptLines(Export(kKontoeintragType, 1, kKontoeintragSplitSpalte, "again.txt")), KeptLines(text));
        ASSERT_TRUE(FreshDatabase());
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(TwoEach, KilledRequest, testing::Range(0, int(kKilledRequestSeeds.size() / 2)),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Seeds" + std::to_string(kKilledRequestSeeds[size_t(2 * info.param)]) + "And" +
                                    std::to_string(kKilledRequestSeeds[size_t(2 * info.param + 1)]);
                         });

} // namespace entryimportexporttest
