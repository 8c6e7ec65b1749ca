// DTAUS payment files: the records against another writer's published
// records (../shared/data/dtaus, said there to be validated with a bank's
// software) and against the kernel's own DTAUS writer, files read back by an
// independent reader written from the public record description
// (tests/VODARUR/orders/dtaus_reader.py), the writer's files on disk when
// writes fail, and the rules of the file check as a table of damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "../../VODARUR/orders/PaymentFileReader.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "KernelDTARecords.h"
#include "TestFiles.h"
#include "UDTA.h"
#include "UFormPrinting.h"
#include "UFailure.h"
#include "UControl.h"
#include "UList.h"
#include "UMenus.h"
#include "UMultiLineText.h"
#include "UPaymentFileCommands.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/FileDialogs.h"

namespace UDTA_test {

namespace {

namespace fs = std::filesystem;

// The folder may be missing; tests that need it skip themselves and the others run without it.
const fs::path kDTAUSFolder = fs::path(zentavo_test_paths::SharedDataDir()) / "dtaus";
// The day used for creation and execution in the heads, and also the one KingRows writes into the
// samples, so both sides carry the same dates.
constexpr DMYLong kToday = MakeDMYLong(2026, 12, 16);

// Reads the file as it stands, without changing line ends. A missing file gives an empty string,
// so tests that care about the difference ask fs::exists.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Applies the character table that the writer uses for its files. Each byte is replaced by one
// byte, so lengths and offsets of a record stay as they were. The table comes from the
// application's resources, which SetUp has to open before.
std::string Mapped(std::string text)
{
    MapDTACharacters(text, kDTAWriteTable);
    return text;
}

// The other writer's rows by test name, dates filled in for kToday; empty
// when the folder is absent.
std::map<std::string, std::string> KingRows()
{
    std::map<std::string, std::string> rows;
    std::ifstream in(kDTAUSFolder / "king_dtaus-dtaus-expected.tsv");
    std::string line;
    // The first line holds the column titles and is dropped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::stringstream split(line);
        for (std::string column; std::getline(split, column, '\t');)
            columns.push_back(column);
        // A row is used only if it has the fourth column, which holds the record text; the first
        // column is its name.
        if (columns.size() < 4)
            continue;
        std::string text = columns[3];
        // The closing brace belongs to the mark, so the short mark cannot match inside the long
        // one. Each search starts from the front again and ends because the inserted dates contain
        // no mark.
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{DDMMYYYY}", "16122026"},
                                          {"{DDMMYY}", "161226"}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), value);
        rows[columns[0]] = text;
    }
    return rows;
}

// The other writer puts the ordering party's name (C field 15, bytes 129 to
// 155) right-aligned; the record layout has texts left-aligned and padded on
// the right, as the kernel's writer and ours do. That one field is compared
// without its blanks, every other byte as it stands.
std::string WithField15Trimmed(std::string file)
{
    // Walks from record to record. A and E records take one block each; the size of a C record
    // comes from its length field, so 0187 moves on by 256 bytes and 0274 by 384. It works for a
    // complete file as well as for a single record.
    size_t at = 0;
    while (at + 128 <= file.size()) {
        // The type letter follows the four digits of the length.
        if (file[at + 4] != 'C') {
            at += 128;
            continue;
        }
        // The field begins with the second block of the record, at offset 128. After trimming it
        // is padded again to 27 bytes, so the size of the file does not change.
        const std::string name = TrimBlanks(file.substr(at + 128, 27));
        file.replace(at + 128, 27, PadRight(name, 27, ' '));
        // Expects four digits at the start of a C record; stoi throws on text without a number.
        at += size_t(DTACRecordBlocks(std::stoi(file.substr(at, 4)))) * 128;
    }
    return file;
}

// The empty reference is written as ten zeros. The execution date equals the creation date, but
// the A record holds it with a four-digit year.
DTAKopf KingKopf(bool lastschrift)
{
    DTAKopf kopf;
    kopf.lastschrift = lastschrift;
    kopf.bankleitzahl = "37040044";
    kopf.kundenName = "Gimme your Money AG";
    kopf.erstellung = kToday;
    kopf.kontonummer = "7828970037";
    kopf.referenz = "";
    kopf.ausfuehrung = kToday;
    kopf.waehrung = kWaehrungEUR;
    return kopf;
}

// The purpose as the other writer cuts it: lines of 27 characters.
std::vector<std::string> Lines27(const std::string& text)
{
    // An empty text gives no line at all. 48 characters give two lines, 27 and 21 long: the first
    // goes into the fixed part of the record and the second into one extension part.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size(); at += 27)
        lines.push_back(text.substr(at, 27));
    return lines;
}

// The text key has five digits, two for the key and three for its supplement. The tests use 05000
// with debit heads and 51000 with credit heads. 22025 cents are 220.25.
DTAPosten KingPosten(const std::string& key, const std::string& purpose,
                     const std::string& owner = "Gimme your Money AG")
{
    DTAPosten p;
    p.empfaengerBLZ = "37040044";
    p.empfaengerKonto = "2787777";
    p.textschluessel = key;
    p.waehrung = kWaehrungEUR;
    p.cents = 22025;
    p.eigeneBLZ = "37040044";
    p.eigenesKonto = "7828970037";
    p.empfaengerName = "Peter & May GmbH";
    p.auftraggeberName = owner;
    p.verwendungszweck = Lines27(purpose);
    return p;
}

// ---- a writer over entries the test makes

class TTestEntry : public TMAObject {
    // Holds the data of a payment directly, so the writer can be run without accounts or a
    // database.
    MA_DECLARE_CLASS(TTestEntry)
public:
    DTAPosten posten;
};
MA_DEFINE_CLASS(TTestEntry, TMAObject)

class TTestOutputHandler : public TDTAOutputHandler {
    MA_DECLARE_CLASS(TTestOutputHandler)
public:
    // The head is the same whatever entry is passed, so a test sets fTestKopf before it starts the
    // writer.
    void GetKopf(TMAObject*, DTAKopf& kopf) override { kopf = fTestKopf; }
    void GetPosten(TMAObject* entry, DTAPosten& posten) override
    {
        // The cast to a reference throws if the list holds an object of another class, instead of
        // writing a wrong payment.
        posten = dynamic_cast<TTestEntry&>(*entry).posten;
    }
    // The beginning of the success text; the writer adds a blank and the ten-digit reference.
    std::string GetSetText(TMAObject*) override { return "Sammelauftrag offen"; }
    DTAKopf fTestKopf;
};
MA_DEFINE_CLASS(TTestOutputHandler, TDTAOutputHandler)

class TTestReporter : public TDTAReporter {
    MA_DECLARE_CLASS(TTestReporter)
public:
    // Keeps the entry beside its text. The pointers stay valid until TearDown, which frees the
    // entries.
    void ReportDTAFailure(TMAObject* entry, const std::string& text) override { failures.push_back({entry, text}); }
    void ReportDTASuccess(const std::string& text, TList* entries, WaehrungCode, const std::string&,
                          const std::string&, DMYLong) override
    {
        successes.push_back(text);
        successEntries = entries->GetSize();
        // What is on disk at the moment of the report.
        onDiskAtSuccess = ReadAll(path);
    }
    // One pair for each entry reported, so the size shows whether the whole set heard of a
    // failure.
    std::vector<std::pair<TMAObject*, std::string>> failures;
    std::vector<std::string> successes;
    int32_t successEntries = 0;
    // Has to be set before the writer runs, because the success report reads this file.
    std::string path;
    std::string onDiskAtSuccess;
};
MA_DEFINE_CLASS(TTestReporter, TDTAReporter)

class DTAFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitUNumbers();
        InitUZentavoDialogItems();
        InitUDTA();
        // Fixes the day for the heads and for date checks, and TearDown removes it again.
        SetTodayForTesting([] { return kToday; });
        // Message texts and the character tables are resources of the application, so neither
        // writer nor check can run before the file is open.
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(fResources, 0);
    }
    void TearDown() override
    {
        // The entries are freed here and the list separately, since a list does not own what is in
        // it.
        for (TTestEntry* entry : fEntries)
            entry->Free();
        if (fList != nullptr)
            fList->Free();
        // The hooks are global and would answer the dialogs and file writes of later tests.
        ui::SetPutFileHook({});
        ui::SetGetFileHook({});
        files::SetWriteStepHook({});
        SetTodayForTesting({});
        res::CloseResFile(fResources);
    }

    // Builds the list for one run. The list of an earlier run is freed, but its entries stay in
    // fEntries until TearDown, so a reporter of that run can still point to them.
    TList* Entries(const std::vector<DTAPosten>& postings)
    {
        if (fList != nullptr)
            fList->Free();
        fList = new TList();
        fList->InitList();
        for (const DTAPosten& p : postings) {
            auto* entry = new TTestEntry();
            entry->posten = p;
            fEntries.push_back(entry);
            fList->InsertLast(entry);
        }
        return fList;
    }

    // The save dialog answers `path` (new, replacing or appending); the
    // append dialog answers the same path.
    void Answer(const std::string& path, bool append, bool replacing = false)
    {
        // Path and flags are captured by value, because the hook is called after Answer has
        // returned.
        ui::SetPutFileHook([=](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
            EXPECT_EQ(request.formats.size(), 2u);
            answer.path = path;
            // True says that the user agreed to overwrite an existing file. Without it the writer
            // leaves a file found at the path alone and fails the set.
            answer.replacing = replacing;
            // The dialog offers two formats: 0 starts a new file and 1 adds the set to an existing
            // one.
            answer.format = append ? 1 : 0;
            return 0;
        });
        ui::SetGetFileHook([=](const ui::GetFileRequest&, std::vector<std::string>& paths) {
            paths = {path};
            return 0;
        });
    }

    // Writes one set; the reporter of the run.
    std::unique_ptr<TTestReporter, void (*)(TTestReporter*)> Write(const DTAKopf& kopf,
                                                                    const std::vector<DTAPosten>& postings,
                                                                    const std::string& path,
                                                                    TTestOutputHandler** keep = nullptr)
    {
        // The handler is freed after the run unless the caller asks for it through keep; then the
        // caller looks at its print handler and frees it.
        auto* handler = new TTestOutputHandler();
        handler->InitDTAOutputHandler();
        handler->fTestKopf = kopf;
        auto* reporter = new TTestReporter();
        reporter->path = path;
        handler->WriteDTAFile(Entries(postings), reporter);
        if (keep != nullptr)
            *keep = handler;
        else
            handler->Free();
        // The reporter ends through Free like other objects of its kind, so the pointer carries
        // its own deleter.
        return {reporter, [](TTestReporter* r) { r->Free(); }};
    }

    int16_t fResources = 0;
    TList* fList = nullptr;
    std::vector<TTestEntry*> fEntries;
    testfiles::TempFolder fFolder;
};

// ---- the check, run over bytes

struct CheckResult {
    // With error 0 the three texts stay empty; otherwise they hold the texts of the message.
    int32_t error = 0;
    std::string found, expected, field;
    std::vector<DTACheckedSet> sets;
};

// The check with its results kept as data, no windows.
class TQuietCheck : public TDTACheckCommand {
    MA_DECLARE_CLASS(TQuietCheck)
public:
    TWindow* OpenResultsWindow(DTACheckedSet&) override { return nullptr; }
};
MA_DEFINE_CLASS(TQuietCheck, TDTACheckCommand)

CheckResult Check(const std::string& bytes, int16_t table = kDTAReadTable1)
{
    // Runs the check over bytes in memory and turns a raised failure into data, so a test can
    // compare error, field and values.
    auto* check = new TQuietCheck();
    check->InitDTACheckCommand(cDTACheck);
    CheckResult result;
    try {
        check->CheckBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), table,
                          "DTAUS1");
    } catch (...) {
        result.error = CaughtFailure(std::current_exception()).error;
        // The texts are kept by the ui and not by the exception, so they are copied before another
        // failure can replace them.
        result.found = ui::GetParamText(0);
        result.expected = ui::GetParamText(1);
        result.field = ui::GetParamText(2);
    }
    // Copied before the command that holds the sets is freed.
    result.sets = check->fCheckedSets;
    check->Free();
    return result;
}

} // namespace

// ---------------------------------------------------------------- records

TEST_F(DTAFiles, RecordsMatchTheOtherWritersPublishedRecords)
{
    const auto rows = KingRows();
    if (rows.empty())
        GTEST_SKIP() << "the DTAUS samples are absent: " << kDTAUSFolder;
    // 48 characters, so each record with this text has one extension part and a length of 187 + 29
    // = 216.
    const std::string text = "SalesKing Monatsbeitrag 08/10 Freelancer Version";
    // Longer than the 27 characters of field 15, so the rest of the name has to go into an
    // extension part.
    const std::string longOwner = "A very long name exeeding 27 characters even longer 54 chars";
    // The row name is the key in the sample table. The records are built without the output
    // handler, so their characters are mapped here.
    struct Case {
        const char* row;
        std::string written;
    } cases[] = {
        {"should create header", Mapped(DTAARecord(KingKopf(true)))},
        {"should create c-sektion with default GK account_key", Mapped(DTACRecord(KingPosten("51000", text)))},
        {"should create c-sektion with booking text at 19", Mapped(DTACRecord(KingPosten("05000", text)))},
        {"should create c-sektion with long account owner name in extension",
         Mapped(DTACRecord(KingPosten("05000", text, longOwner)))},
        {"should create c-sektion with default booking text",
         Mapped(DTACRecord(KingPosten("05000", "Default verwendungszweck")))},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rows.count(c.row)) << c.row;
        EXPECT_EQ(WithField15Trimmed(c.written), WithField15Trimmed(rows.at(c.row))) << c.row;
    }
}

TEST_F(DTAFiles, WholeFilesMatchTheOtherWriterAndPassTheCheckWithItsSums)
{
    const auto rows = KingRows();
    if (rows.empty())
        GTEST_SKIP() << "the DTAUS samples are absent: " << kDTAUSFolder;
    // 89 characters make lines of 27, 27, 27 and 8. Three of them become extension parts, which
    // gives a length of 187 + 3 * 29 = 274 and a record of three blocks.
    const std::string longText =
        "Rgn R-3456-0102220 Monatsbeitrag 08/10 Freelancer Version Vielen Dank Ihre SalesKing GmbH";
    struct Case {
        const char* row;
        std::vector<DTAPosten> postings;
    } cases[] = {
        {"should create the whole dta string with a single booking",
         {KingPosten("05000", "Default verwendungszweck")}},
        {"should create whole dta string with long booking text in extension", {KingPosten("05000", longText)}},
        {"should create the whole dta string with a lot of bookings",
         std::vector<DTAPosten>(6, KingPosten("05000", "Default Verwendungszweck"))},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own file, since Answer does not allow replacing here. The first one is
        // read again below for its sums.
        const std::string path = fFolder.File("DTAUS1-" + std::to_string(++n));
        Answer(path, false);
        const auto reporter = Write(KingKopf(true), c.postings, path);
        ASSERT_EQ(reporter->successes.size(), 1u) << c.row;
        const std::string file = ReadAll(path);
        // Compares complete files, so the counts and sums of the E record are covered too.
        EXPECT_EQ(WithField15Trimmed(file), WithField15Trimmed(rows.at(c.row))) << c.row;
        // The file as written is checked, without the change made to field 15 for the comparison.
        const CheckResult checked = Check(file);
        EXPECT_EQ(checked.error, 0) << c.row << ": " << checked.field << " " << checked.found;
        ASSERT_EQ(checked.sets.size(), 1u);
        EXPECT_EQ(checked.sets[0].summen.count, int32_t(c.postings.size()));
    }
    // The checksum row: one booking of 220.25 to 2787777 at 37040044.
    const CheckResult single = Check(ReadAll(fFolder.File("DTAUS1-1")));
    ASSERT_EQ(single.sets.size(), 1u);
    // With a single payment the sums of account numbers and bank codes are simply the numbers of
    // that payment.
    EXPECT_EQ(single.sets[0].summen.konten, 2787777);
    EXPECT_EQ(single.sets[0].summen.blz, 37040044);
    EXPECT_EQ(single.sets[0].summen.cents, 22025);
    EXPECT_NE(rows.at("should create checksums").find("sum_bank_account_numbers=2787777"), std::string::npos);
}

TEST_F(DTAFiles, TheByteMapsAreTheKernelsCharacterTable)
{
    // One table leads to the characters of the file and two lead back, one for each kind of file
    // to be read.
    struct Case {
        int16_t table;
        bool toDTA;
    } cases[] = {{kDTAWriteTable, true}, {kDTAReadTable1, false}, {kDTAReadTable0, false}};
    for (const Case& c : cases) {
        mm::Handle map = res::GetResource(res::MakeResType("STR "), c.table);
        ASSERT_NE(map, nullptr) << c.table;
        // The table has one entry for each possible byte, so the lookup needs no range check.
        ASSERT_EQ(mm::GetHandleSize(map), 256) << c.table;
        EXPECT_EQ(std::string(*map, *map + 256), kerneldta::CharacterTable(c.toDTA)) << c.table;
    }
    // Umlauts and small letters as the bank's character set has them.
    EXPECT_EQ(Mapped("M\x9F" "ller stra\xA7" "e"), "M]LLER STRA~E");
}

// Tolerance of the E record's amount sum: amounts read with a fraction of a
// cent of noise pass, a cent off fails.
class TNoisyCheck : public TDTACheckCommand {
    MA_DECLARE_CLASS(TNoisyCheck)
public:
    // The check reads amounts through this method. Noise is added only to field 12 of C records,
    // so the sum built from them moves away from the amount in the E record, which is read
    // unchanged.
    double GetAmount(const std::string& fieldName, int32_t width) override
    {
        const double amount = TDTACheckCommand::GetAmount(fieldName, width);
        // Searched with find because the name starts with the number of the record, as in "1. Satz
        // C Feld 12".
        return fieldName.find("Satz C Feld 12") != std::string::npos ? amount + fNoise : amount;
    }
    TWindow* OpenResultsWindow(DTACheckedSet&) override { return nullptr; }
    // In cents, added once for each C record; the test uses a single one, so the sum is off by
    // exactly this value.
    double fNoise = 0;
};
MA_DEFINE_CLASS(TNoisyCheck, TDTACheckCommand)

TEST_F(DTAFiles, TheSumPassesNoiseBelowFourThousandthsOfACent)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    Answer(path, false);
    ASSERT_EQ(Write(KingKopf(false), {KingPosten("51000", "Eins")}, path)->successes.size(), 1u);
    const std::string file = ReadAll(path);
    // 22025.003 and 22024.9961 still count as 22025, while 22025.01 and 22026 do not. The negative
    // value shows that the deviation is taken without its sign.
    for (const auto& [noise, error] : {std::pair{0.003, 0}, std::pair{-0.0039, 0}, std::pair{0.01, int(kDTACheckFailed)},
                                       std::pair{1.0, int(kDTACheckFailed)}}) {
        auto* check = new TNoisyCheck();
        check->InitDTACheckCommand(cDTACheck);
        check->fNoise = noise;
        int32_t raised = 0;
        try {
            check->CheckBytes(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), kDTAReadTable1,
                              "DTAUS1");
        } catch (...) {
            raised = CaughtFailure(std::current_exception()).error;
            // Reached only in the failing cases. The failure belongs to the sum in the E record
            // and not to the payment.
            EXPECT_EQ(ui::GetParamText(2), "Satz E Feld 8");
        }
        check->Free();
        EXPECT_EQ(raised, error) << noise;
    }
}

TEST_F(DTAFiles, BlockLayoutOfCRecordsForEveryExtensionCount)
{
    // k extension parts: record length, 128-byte blocks, blanks after the
    // last part.
    struct Row {
        // The length is 187 + 29k, but the blocks cannot be derived from it by plain division.
        // With k = 3 two parts end at 245, the third starts at the next block at 256 and ends at
        // 285, which leaves 384 - 285 = 99 blanks. The 11 bytes before 256 are not counted in the
        // length of 274.
        int k, length, blocks, padding;
    } rows[] = {{0, 187, 2, 69},  {1, 216, 2, 40},  {2, 245, 2, 11},  {3, 274, 3, 99},
                {4, 303, 3, 70},  {5, 332, 3, 41},  {6, 361, 3, 12},  {7, 390, 4, 99},
                {8, 419, 4, 70},  {9, 448, 4, 41},  {10, 477, 4, 12}, {11, 506, 5, 99},
                {12, 535, 5, 70}, {13, 564, 5, 41}, {14, 593, 5, 12}, {15, 622, 6, 99}};
    for (const Row& row : rows) {
        DTAPosten p = KingPosten("51000", "Zweck");
        // Payee rest (01), purpose parts (02), ordering rest (03).
        int parts = row.k;
        // The first part is spent on the rest of the payee's name, so this row has one purpose
        // part less.
        if (parts > 0) {
            p.empfaengerName = std::string(27, 'E') + "REST";
            --parts;
        }
        // At most 13 purpose parts fit. Only k = 15 goes beyond that: 1 for the payee, 13 for the
        // purpose and 1 for the ordering party.
        if (parts > 13) {
            p.auftraggeberName = std::string(27, 'A') + "REST";
            --parts;
        }
        // The numbers start at 2 because "Zweck" is the first line, which stands in the fixed part
        // and needs no extension.
        for (int i = 0; i < parts; ++i)
            p.verwendungszweck.push_back("ZEILE " + std::to_string(i + 2));
        const std::string record = DTACRecord(p);
        ASSERT_EQ(DTAExtensionCount(p), row.k);
        EXPECT_EQ(record.substr(0, 4), NumberToZeroPadded(row.length, 4)) << "k=" << row.k;
        EXPECT_EQ(DTACRecordBlocks(row.length), row.blocks) << "k=" << row.k;
        // The size is a whole number of blocks, while the length field counts only the fixed part
        // and the extension parts.
        ASSERT_EQ(record.size(), size_t(row.blocks * 128)) << "k=" << row.k;
        // Two parts fill the second block, four each further one.
        size_t end = 187;
        for (int i = 0; i < row.k; ++i) {
            // Parts 0 and 1 start at 187 and 216, part 2 at 256, part 5 at 343 and part 6 at 384.
            // A part does not cross the end of a block.
            const size_t at = i < 2 ? 187 + 29 * size_t(i) : 256 + 128 * size_t((i - 2) / 4) + 29 * size_t((i - 2) % 4);
            // Each part starts with a two-digit code, 01, 02 or 03, so its first byte is a zero.
            EXPECT_EQ(record[at], '0') << "k=" << row.k << " part " << i;
            end = at + 29;
        }
        // After the loop, end is the byte behind the last part, or 187 if there is none.
        EXPECT_EQ(record.size() - end, size_t(row.padding)) << "k=" << row.k;
        EXPECT_EQ(record.substr(end), std::string(size_t(row.padding), ' ')) << "k=" << row.k;
    }
}

TEST_F(DTAFiles, ExtensionPartsFollowNameAndPurposeLengths)
{
    DTAPosten p = KingPosten("51000", "");
    p.verwendungszweck.clear();
    for (int line = 1; line <= 16; ++line)
        p.verwendungszweck.push_back("Zeile " + std::to_string(line));
    // Exactly 27 characters fill the field and need no part; one more character below costs a part
    // of its own.
    p.empfaengerName = std::string(27, 'X');
    EXPECT_EQ(DTAExtensionCount(p), 13) << "lines 2 to 14, no payee rest";
    p.empfaengerName = std::string(27, 'X') + "Y";
    EXPECT_EQ(DTAExtensionCount(p), 14);
    const std::string record = DTACRecord(p);
    // A part is a two-digit code and 27 characters, 29 bytes in all, so the single Y is followed
    // by 26 blanks.
    EXPECT_NE(record.find("01Y" + std::string(26, ' ')), std::string::npos);
    // The record is not mapped here, so the text keeps its small letters.
    EXPECT_NE(record.find("02Zeile 14"), std::string::npos);
    EXPECT_EQ(record.find("Zeile 15"), std::string::npos);
    EXPECT_EQ(record.find("Zeile 16"), std::string::npos);
}

TEST_F(DTAFiles, CRecordsAgreeWithTheKernelsWriter)
{
    // A fixed seed gives the same 300 payments in each run, so a reported round can be repeated.
    std::mt19937 random(138);
    // Makes a text of at most max characters without blanks at its ends. It can be empty, even
    // when max is large, and the callers then put in a single letter.
    auto text = [&](size_t max) {
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789.,&-/+*$%";
        std::string t(random() % (max + 1), ' ');
        for (char& c : t)
            c = letters[random() % (sizeof letters - 1)];
        return TrimBlanks(t);
    };
    for (int round = 0; round < 300; ++round) {
        DTAPosten p;
        // From 10000000 to 89999999, so a bank code has eight digits in each round.
        p.empfaengerBLZ = std::to_string(10000000 + random() % 80000000);
        // At least 1, because the check refuses an account number of zero, and not more than the
        // ten digits of the field.
        p.empfaengerKonto = std::to_string(1 + random() % 9999999999ull);
        p.textschluessel = round % 2 ? "51000" : "05000";
        // Every seventh round is in DM, which moves the amount from field 12 to field 9 of the
        // record.
        p.waehrung = round % 7 == 0 ? kWaehrungDEM : kWaehrungEUR;
        p.cents = double(random() % 100000000);
        p.eigeneBLZ = "37040044";
        p.eigenesKonto = "7828970037";
        p.empfaengerName = text(54);
        if (p.empfaengerName.empty())
            p.empfaengerName = "X";
        p.auftraggeberName = text(54);
        if (p.auftraggeberName.empty())
            p.auftraggeberName = "Y";
        // From 1 to 14 lines, the number a record can hold; what happens to further lines is
        // tested elsewhere.
        const size_t lines = 1 + random() % 14;
        for (size_t i = 0; i < lines; ++i) {
            std::string line = text(27);
            p.verwendungszweck.push_back(line.empty() ? "Z" : line);
        }

        kerneldta::Posten k;
        k.empfaengerBLZ = p.empfaengerBLZ;
        k.empfaengerKonto = p.empfaengerKonto;
        // The kernel keeps the two parts of the text key apart: 51000 becomes 51 and 000.
        k.textschluessel = p.textschluessel.substr(0, 2);
        k.ergaenzung = p.textschluessel.substr(2);
        // The amounts are whole cents, so nothing is lost when the double becomes an integer.
        k.cents = int64_t(p.cents);
        k.dem = p.waehrung == kWaehrungDEM;
        k.eigeneBLZ = p.eigeneBLZ;
        k.eigenesKonto = p.eigenesKonto;
        // The kernel wants a name as two fields of 27 characters. The second is trimmed and stays
        // empty for short names, so that no extension part is made for it.
        k.empfaengerName1 = p.empfaengerName.substr(0, 27);
        if (p.empfaengerName.size() > 27)
            k.empfaengerName2 = TrimBlanks(p.empfaengerName.substr(27, 27));
        k.auftraggeberName1 = p.auftraggeberName.substr(0, 27);
        if (p.auftraggeberName.size() > 27)
            k.auftraggeberName2 = TrimBlanks(p.auftraggeberName.substr(27, 27));
        k.verwendungszweck = p.verwendungszweck;
        const std::string kernel = kerneldta::CRecord(k);
        // The kernel's record already has the characters of the file, so only the other side is
        // mapped.
        ASSERT_EQ(Mapped(DTACRecord(p)), kernel) << "round " << round;
    }
}

// ---------------------------------------------------------------- files

TEST_F(DTAFiles, TheIndependentReaderReadsRandomSetsAsWritten)
{
    std::mt19937 random(2026);
    // The first character is always a letter, so a word is neither empty nor blank, though it may
    // end in blanks.
    auto word = [&](size_t max) {
        // There is no colon among these characters; the count of "02:" in the reader's output
        // depends on that.
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,&-/+";
        std::string t(1 + random() % max, 'A');
        for (char& c : t)
            c = letters[random() % (sizeof letters - 1)];
        t[0] = 'A' + char(random() % 26);
        return t;
    };
    // From a single payment to 200, so the sums of the E record are tested over many records as
    // well.
    const int sizes[] = {1, 2, 7, 40, 200};
    for (const int count : sizes) {
        std::vector<DTAPosten> postings;
        for (int i = 0; i < count; ++i) {
            DTAPosten p;
            p.empfaengerBLZ = std::to_string(10000000 + random() % 80000000);
            p.empfaengerKonto = std::to_string(1 + random() % 9999999999ull);
            p.textschluessel = "51000";
            p.cents = double(1 + random() % 99999999);
            p.eigeneBLZ = "37040044";
            p.eigenesKonto = "7828970037";
            // Up to 60 characters, so the names of many payments go beyond the 27 of their field.
            p.empfaengerName = word(60);
            p.auftraggeberName = word(60);
            // Up to 16 lines, two more than a record takes, so some payments lose their last
            // lines.
            const size_t lines = 1 + random() % 16;
            for (size_t l = 0; l < lines; ++l)
                p.verwendungszweck.push_back(word(27));
            postings.push_back(p);
        }
        const std::string path = fFolder.File("DTAUS1-random-" + std::to_string(count));
        Answer(path, false);
        DTAKopf kopf = KingKopf(false);
        // Four digits, to show that the reference is filled with zeros to ten: 0000004711.
        kopf.referenz = "4711";
        const auto reporter = Write(kopf, postings, path);
        ASSERT_EQ(reporter->successes.size(), 1u);
        const std::vector<std::string> lines = orderstest::RunPaymentFileReader("dtaus_reader.py", ReadAll(path));
        // The reader gives one line for each record: A, the payments in order, then E. Payment i
        // is therefore on line i + 1.
        ASSERT_EQ(lines.size(), size_t(count + 2)) << count;
        EXPECT_NE(lines[0].find("A G blz=37040044 konto=7828970037 ref=0000004711 created=161226 exec=16122026 "
                                "euro=True name=GIMME YOUR MONEY AG"),
                  std::string::npos)
            << lines[0];
        for (int i = 0; i < count; ++i) {
            const DTAPosten& p = postings[size_t(i)];
            std::string upper = Mapped(TrimBlanks(p.empfaengerName));
            // The line is compared from its start up to the currency. The length is that of the
            // record field, so two parts give 245 although the record takes 256 bytes.
            const std::string expected = "C len=" + std::to_string(187 + 29 * DTAExtensionCount(p)) +
                                         " blz=" + p.empfaengerBLZ + " konto=" + p.empfaengerKonto +
                                         " key=51000 cents=" + std::to_string(int64_t(p.cents)) + " euro=True";
            EXPECT_EQ(lines[size_t(i) + 1].substr(0, expected.size()), expected) << i;
            // Only the first 27 characters are in the name field, and a cut just after a blank
            // leaves a blank that the reader does not show.
            EXPECT_NE(lines[size_t(i) + 1].find(" name=" + TrimBlanks(upper.substr(0, 27)) + " own="),
                      std::string::npos)
                << lines[size_t(i) + 1];
            size_t purposeParts = 0;
            // The line at position 0 is in the fixed part and positions 1 to 13 are parts: 1 line
            // gives 0, 5 lines give 4, and 14 to 16 lines give 13.
            for (size_t l = 1; l < p.verwendungszweck.size() && l <= 13; ++l)
                ++purposeParts;
            size_t found = 0;
            for (size_t at = 0; (at = lines[size_t(i) + 1].find("02:", at)) != std::string::npos; ++at)
                ++found;
            EXPECT_EQ(found, purposeParts) << lines[size_t(i) + 1];
        }
        // The same file has to pass the program's own check, so writer, check and independent
        // reader agree on it.
        const CheckResult checked = Check(ReadAll(path));
        EXPECT_EQ(checked.error, 0) << count << ": " << checked.field << " " << checked.found << " "
                                    << checked.expected;
    }
}

TEST_F(DTAFiles, AppendingWritesTheNextSetNumberAndKeepsEarlierSets)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    DTAKopf kopf = KingKopf(false);
    for (int set = 1; set <= 2; ++set) {
        // The first set creates the file and the second is appended to it.
        Answer(path, set > 1);
        const auto reporter = Write(kopf, {KingPosten("51000", "Satz " + std::to_string(set))}, path);
        ASSERT_EQ(reporter->successes.size(), 1u);
    }
    const std::string twoSets = ReadAll(path);
    // Only a view of twoSets, which therefore has to stay unchanged while it is used.
    const std::span<const uint8_t> two(reinterpret_cast<const uint8_t*>(twoSets.data()), twoSets.size());
    EXPECT_EQ(CountDTASets(two), 2);

    Answer(path, true);
    TTestOutputHandler* handler = nullptr;
    const auto reporter = Write(kopf, {KingPosten("51000", "Satz 3"), KingPosten("51000", "Satz 3b")}, path, &handler);
    ASSERT_EQ(reporter->successes.size(), 1u);
    ASSERT_NE(handler->fPrintHandler, nullptr);
    ASSERT_EQ(handler->fPrintHandler->fNotes.size(), 1u);
    // The number comes from the file, which already held two sets, and not from the handler, which
    // has written just this one.
    EXPECT_EQ(handler->fPrintHandler->fNotes[0].setNumber, 3);
    EXPECT_EQ(handler->fPrintHandler->fNotes[0].summen.count, 2);
    // The note print takes the handler over.
    handler->PrintNotes();
    // The handler has given its print handler away, so the Free that follows has nothing left of
    // it to release.
    EXPECT_EQ(handler->fPrintHandler, nullptr);
    handler->Free();
    const std::string threeSets = ReadAll(path);
    // Appending leaves every byte of the earlier sets as it was; the new set begins where the file
    // ended.
    EXPECT_EQ(threeSets.substr(0, twoSets.size()), twoSets);
    const CheckResult checked = Check(threeSets);
    EXPECT_EQ(checked.error, 0) << checked.field;
    ASSERT_EQ(checked.sets.size(), 3u);
    EXPECT_EQ(checked.sets[2].summen.count, 2);
}

TEST_F(DTAFiles, AFailedWriteLeavesTheOldFileByteForByte)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    DTAKopf kopf = KingKopf(false);
    // Two sets, so that the old contents are longer than one set and a partial overwrite would
    // show.
    for (int set = 1; set <= 2; ++set) {
        Answer(path, set > 1);
        ASSERT_EQ(Write(kopf, {KingPosten("51000", "Satz")}, path)->successes.size(), 1u);
    }
    const std::string before = ReadAll(path);
    // Every step of the write that can fail: the data, its flush, the rename.
    for (const files::WriteStep failing : {files::WriteStep::kWrite, files::WriteStep::kSync, files::WriteStep::kRename}) {
        for (const bool append : {true, false}) {
            // The hook is asked before each step of a write; a result other than 0 makes that step
            // fail with this error number. Steps before the chosen one go through, so the last
            // case fails with the new data already written.
            files::SetWriteStepHook([failing](files::WriteStep step, const std::string&) {
                return step == failing ? EIO : 0;
            });
            // When not appending, the overwrite is allowed. Otherwise the writer would refuse
            // because of the existing file and the failing step would not be reached.
            Answer(path, append, !append);
            const auto reporter = Write(kopf, {KingPosten("51000", "Neu"), KingPosten("51000", "Neu 2")}, path);
            // Removed at once, so that the next round starts with working writes.
            files::SetWriteStepHook({});
            EXPECT_TRUE(reporter->successes.empty());
            ASSERT_EQ(reporter->failures.size(), 2u) << "every entry hears of the failure";
            EXPECT_EQ(ReadAll(path), before) << "append " << append << " step " << int(failing);
            // New contents are prepared under the name with ".new" and then renamed over the old
            // file. After a failure this file must not stay behind.
            EXPECT_FALSE(fs::exists(path + ".new"));
        }
    }
}

TEST_F(DTAFiles, ReplacingWritesTheNewFileWhole)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    // Shorter than a block and no payment file, so anything left of it would change the size or
    // fail the check.
    WriteAll(path, "old contents");
    Answer(path, false, true);
    const auto reporter = Write(KingKopf(false), {KingPosten("51000", "Neu")}, path);
    ASSERT_EQ(reporter->successes.size(), 1u);
    EXPECT_EQ(Check(ReadAll(path)).error, 0);
    // One payment without extension parts makes 512 bytes, with nothing of the old text before or
    // after.
    EXPECT_EQ(ReadAll(path).size(), 128u + 256u + 128u);
}

TEST_F(DTAFiles, ANewFileDoesNotTakeThePlaceOfOneThatAppearedMeanwhile)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    // Replacing is false, as if the path had been free when the user chose it. The file is created
    // after that, so the writer has to notice it by itself when it puts its own file there.
    Answer(path, false, false);
    WriteAll(path, "written by someone else");
    const auto reporter = Write(KingKopf(false), {KingPosten("51000", "Neu")}, path);
    EXPECT_TRUE(reporter->successes.empty());
    EXPECT_EQ(reporter->failures.size(), 1u);
    EXPECT_EQ(ReadAll(path), "written by someone else");
}

TEST_F(DTAFiles, AnEntryInAnotherCurrencyFailsItsWholeSet)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    // Only the currency of this payment differs from the head, so nothing else can be the reason
    // for the failure.
    DTAPosten usd = KingPosten("51000", "Dollars");
    usd.waehrung = TextToWaehrungCode("USD");
    Answer(path, false);
    TTestOutputHandler* handler = nullptr;
    // The handler is kept because its notes are looked at after the run.
    const auto reporter = Write(KingKopf(false), {KingPosten("51000", "Euro"), usd}, path, &handler);
    ASSERT_NE(handler->fPrintHandler, nullptr);
    EXPECT_TRUE(handler->fPrintHandler->fNotes.empty()) << "no note for a set that is not in the file";
    handler->Free();
    EXPECT_TRUE(reporter->successes.empty());
    ASSERT_EQ(reporter->failures.size(), 2u);
    // The text of the valid euro payment names the currency too, since that is why it was not
    // written.
    for (const auto& [entry, text] : reporter->failures)
        EXPECT_NE(text.find("USD"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(path)) << "nothing of the set reaches a file";

    // Appended to a file of one set, the set leaves the file as it was.
    Answer(path, false);
    ASSERT_EQ(Write(KingKopf(false), {KingPosten("51000", "Euro")}, path)->successes.size(), 1u);
    const std::string before = ReadAll(path);
    Answer(path, true);
    // This set holds only the payment in dollars, so it fails for one entry.
    EXPECT_EQ(Write(KingKopf(false), {usd}, path)->failures.size(), 1u);
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(DTAFiles, SuccessIsReportedOnlyWithTheFileCompleteOnDisk)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    Answer(path, false);
    const auto reporter = Write(KingKopf(false), {KingPosten("51000", "Eins"), KingPosten("51000", "Zwei")}, path);
    ASSERT_EQ(reporter->successes.size(), 1u);
    // The set text of the handler followed by the reference; the empty reference of the head
    // appears as ten zeros.
    EXPECT_EQ(reporter->successes[0], "Sammelauftrag offen 0000000000");
    EXPECT_EQ(reporter->successEntries, 2);
    // The reporter read the file during its call. Equal bytes show that nothing was written after
    // success was announced.
    EXPECT_EQ(reporter->onDiskAtSuccess, ReadAll(path));
    EXPECT_EQ(reporter->onDiskAtSuccess.size(), 128u + 2 * 256u + 128u);
}

TEST_F(DTAFiles, ACancelledChoiceFailsEveryEntryAsCancelled)
{
    // The hook fills in no path and returns the error of a cancelled dialog, which the writer has
    // to treat as the end of the set.
    ui::SetPutFileHook([](const ui::PutFileRequest&, ui::PutFileAnswer&) { return ui::kUserCanceledErr; });
    const auto reporter = Write(KingKopf(false), {KingPosten("51000", "Eins")}, fFolder.File("x"));
    ASSERT_EQ(reporter->failures.size(), 1u);
    // The wording is taken from the resource, so the test follows a change of the text.
    EXPECT_NE(reporter->failures[0].second.find(res::GetString(kDTACancelText)), std::string::npos);
}

// ---------------------------------------------------------------- the check

TEST_F(DTAFiles, EachRuleOfTheCheckNamesItsFieldWithFoundAndExpected)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    Answer(path, false);
    DTAPosten second = KingPosten("51000", "Zweite");
    // The largest number of ten digits. With 2787777 it makes the account sum 10002787776, which
    // the E record holds with 17 digits as 00000010002787776.
    second.empfaengerKonto = "9999999999";
    ASSERT_EQ(Write(KingKopf(false), {KingPosten("51000", "Erste"), second}, path)->successes.size(), 1u);
    const std::string good = ReadAll(path);
    ASSERT_EQ(good.size(), 128u + 2 * 256u + 128u);
    ASSERT_EQ(Check(good).error, 0) << "9999999999 passes";

    // Offsets: A at 0, the first C at 128 (its second block at 256), the
    // second C at 384, E at 640.
    struct Case {
        // The bytes are written over the good file from offset at. They are as long as what they
        // replace, so later offsets stay valid. For the sums of the E record, found is what the
        // check counted and expected is what the record says: two payments against a damaged
        // 0000003.
        const char* what;
        size_t at;
        std::string bytes;
        const char* field;
        const char* found;
        const char* expected;
    } cases[] = {
        {"A length", 0, "0256", "Satz A Feld 1", "0256", "0128"},
        {"A type", 4, "X", "Satz A Feld 2", "X", "A"},
        {"A kind", 5, "X", "Satz A Feld 3", "X", "L oder G"},
        {"A bank", 6, "X", "Satz A Feld 3", "X", "B oder K"},
        {"A bank code", 7, "0000000 ", "Satz A Feld 4", "0000000 ", "Bankleitzahl"},
        {"A reserved", 15, "00000001", "Satz A Feld 5", "00000001", "00000000"},
        {"A date", 50, "321326", "Satz A Feld 7", "321326", "TTMMJJ"},
        {"A blanks", 56, "X", "Satz A Feld 8", "X   ", "    "},
        {"A execution", 95, "99999999", "Satz A Feld 11b", "99999999", "TTMMJJJJ"},
        {"A currency", 127, "2", "Satz A Feld 12", "2", "1 oder ' '"},
        {"C account zero", 128 + 21, "0000000000", "1. Satz C Feld 5", "0000000000", "nicht Null"},
        {"C bank code", 128 + 13, "ABCDEFGH", "1. Satz C Feld 4", "ABCDEFGH", "Bankleitzahl"},
        {"C DM cent in a euro set", 128 + 50, "00000000001", "1. Satz C Feld 9", "00000000001", "00000000000"},
        {"C payee blank", 128 + 93, std::string(16, ' '), "1. Satz C Feld 14a", "", "nicht leer"},
        {"C currency", 256 + 54, " ", "1. Satz C Feld 17a", " ", "1"},
        {"C sixteen parts", 128, "0651", "1. Satz C Feld 18", "16", "< 15"},
        {"C length", 128, "0216", "1. Satz C Feld 1", "0216", "0187"},
        {"C length not digits", 128, "01X7", "1. Satz C Feld 1", "01X7", "nur Ziffern"},
        {"E euro sum not digits", 640 + 64, "00000000440 0", "Satz E Feld 8", "00000000440 0", "nur Ziffern"},
        {"second C length", 384, "0216", "2. Satz C Feld 1", "0216", "0187"},
        {"E count", 640 + 10, "0000003", "Satz E Feld 4", "0000002", "0000003"},
        {"E sum one cent off", 640 + 64, "0000000044051", "Satz E Feld 8", "0000000044050", "0000000044051"},
        {"E account sum", 640 + 30, "1", "Satz E Feld 6", "00000010002787776", "10000010002787776"},
        {"E blanks", 640 + 100, "X", "Satz E Feld 9", "", ""},
    };
    for (const Case& c : cases) {
        // Each case starts again from the good file, so the reported field belongs to this damage
        // alone.
        std::string damaged = good;
        damaged.replace(c.at, c.bytes.size(), c.bytes);
        // 0651 is the length with sixteen parts, 187 + 16 * 29. The number of parts in the second
        // block has to say the same, or the check would stop at the length in field 1 as it does
        // for 0216.
        if (std::string(c.what) == "C sixteen parts")
            damaged.replace(256 + 57, 2, "16");
        if (std::string(c.what) == "C payee blank")
            damaged.replace(128 + 93, 27, std::string(27, ' '));
        const CheckResult result = Check(damaged);
        EXPECT_EQ(result.error, kDTACheckFailed) << c.what;
        EXPECT_EQ(result.field, c.field) << c.what;
        // An empty text in the table means that this value is not compared for the case.
        if (*c.found != 0)
            EXPECT_EQ(result.found, c.found) << c.what;
        if (*c.expected != 0)
            EXPECT_EQ(result.expected, c.expected) << c.what;
    }
}

TEST_F(DTAFiles, TheCheckPassesOptionalDatesOfBlanksOrZerosAndDMInDMSets)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    Answer(path, false);
    ASSERT_EQ(Write(KingKopf(false), {KingPosten("51000", "Erste")}, path)->successes.size(), 1u);
    const std::string good = ReadAll(path);
    // The execution date at offset 95 of the A record may be left open in either form.
    for (const std::string& date : {std::string(8, ' '), std::string(8, '0')}) {
        std::string file = good;
        file.replace(95, 8, date);
        EXPECT_EQ(Check(file).error, 0) << "[" << date << "]";
    }
    // A DM set: DM amounts in field 9 and the DM sum in E field 5.
    DTAKopf kopf = KingKopf(false);
    // Head and payment are both changed to DM, since a payment in another currency than its head
    // fails the set.
    kopf.waehrung = kWaehrungDEM;
    DTAPosten dm = KingPosten("51000", "Mark");
    dm.waehrung = kWaehrungDEM;
    const std::string dmPath = fFolder.File("DTAUS1-DM");
    Answer(dmPath, false);
    ASSERT_EQ(Write(kopf, {dm}, dmPath)->successes.size(), 1u);
    const CheckResult dmResult = Check(ReadAll(dmPath));
    EXPECT_EQ(dmResult.error, 0) << dmResult.field;
    // The largest amounts: the E sum has 13 digits, beyond what an amount
    // typed by a user may be.
    DTAPosten large = KingPosten("51000", "Gross");
    // Eleven nines, the most that the amount field of a C record holds.
    large.cents = 99999999999.0;
    const std::string largePath = fFolder.File("DTAUS1-large");
    Answer(largePath, false);
    ASSERT_EQ(Write(KingKopf(false), {large, large}, largePath)->successes.size(), 1u);
    const CheckResult largeResult = Check(ReadAll(largePath));
    EXPECT_EQ(largeResult.error, 0) << largeResult.field;
    // The E record starts at 128 + 2 * 256 = 640 and its euro sum at 64. Twice 99999999999 is
    // 199999999998, filled with one zero to 13 digits. The sum is a whole number small enough for
    // a double to hold exactly.
    EXPECT_EQ(ReadAll(largePath).substr(128 + 2 * 256 + 64, 13), "0199999999998");

    std::string dmWithEuro = ReadAll(dmPath);
    // Puts one cent into the euro field of a DM payment. The payment itself is reported before the
    // sums are compared.
    dmWithEuro.replace(128 + 79, 11, "00000000001");
    EXPECT_EQ(Check(dmWithEuro).field, "1. Satz C Feld 12");
}

TEST_F(DTAFiles, ATruncatedLastBlockFailsAsBlockLength)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    Answer(path, false);
    ASSERT_EQ(Write(KingKopf(false), {KingPosten("51000", "Erste")}, path)->successes.size(), 1u);
    const std::string good = ReadAll(path);
    // Cutting 1 or 64 bytes leaves 127 or 64 bytes of the last block. Cutting 128 removes the E
    // record completely, so the check finds nothing where it still needs a block.
    for (const size_t cut : {size_t(1), size_t(64), size_t(128)}) {
        const CheckResult result = Check(good.substr(0, good.size() - cut));
        // The field name has its umlaut as one byte of the Mac Roman character set.
        EXPECT_EQ(result.field, "DTA-Block L\x8Ange") << cut;
        EXPECT_EQ(result.found, NumberToZeroPadded(int64_t(cut == 128 ? 0 : 128 - cut), 4)) << cut;
        EXPECT_EQ(result.expected, "0128");
    }
    // Without any bytes the check fails like a file whose first block is missing, and does not
    // accept an empty file.
    EXPECT_EQ(Check("").found, "0000");
}

TEST_F(DTAFiles, TwoSetsAreCheckedAsTwoResults)
{
    const std::string path = fFolder.File("DTAUS1.TXT");
    for (int set = 1; set <= 2; ++set) {
        Answer(path, set > 1);
        // The first set is a credit set and the second a debit set, each with a matching text key,
        // so a mix-up of the two results would show.
        ASSERT_EQ(Write(KingKopf(set == 2), {KingPosten(set == 2 ? "05000" : "51000", "Satz")}, path)->successes.size(),
                  1u);
    }
    const CheckResult result = Check(ReadAll(path));
    EXPECT_EQ(result.error, 0);
    ASSERT_EQ(result.sets.size(), 2u);
    EXPECT_EQ(result.sets[0].setNumber, 1);
    EXPECT_EQ(result.sets[1].setNumber, 2);
    EXPECT_TRUE(result.sets[1].kopf.lastschrift);
    ASSERT_EQ(result.sets[0].items.size(), 3u);
    EXPECT_NE(result.sets[0].items[1].find("PETER & MAY GMBH"), std::string::npos);
    // The text has a mark ^0 for the key. It is taken from the resource and filled in the same
    // way, so the test does not fix the wording.
    std::string keyName = res::GetIndString(kDTAItemTexts, 4);
    ReplaceSubstring(keyName, "^0", "51000");
    EXPECT_NE(result.sets[0].items[1].find(keyName), std::string::npos);
    // The number of text lines of each item, in the order A, C, E; the results window makes its
    // row heights from them.
    EXPECT_EQ(result.sets[0].itemLines, (std::vector<int16_t>{3, 4, 4}));
}

TEST_F(DTAFiles, FilesOfTheSampleFolderAndOfUnknownKind)
{
    // The error of checking the file, its kind told by its type and name.
    auto checkFile = [](const std::string& path) {
        files::FSSpec spec{};
        EXPECT_EQ(files::MakeFSSpec(path, spec), 0) << path;
        auto* check = new TDTACheckCommandWithOutUser();
        check->InitWithFile(cDTACheck, spec);
        int32_t error = 0;
        try {
            check->DoIt();
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        check->Free();
        return error;
    };
    // A file of unknown kind is refused before it is read.
    const std::string unknown = fFolder.File("payments.bin");
    // Starts like the A record of a payment file, so the refusal comes from the name and not from
    // the contents.
    WriteAll(unknown, "0128A");
    EXPECT_EQ(checkFile(unknown), kDTAUnknownKind);

    const fs::path sample = kDTAUSFolder / "DTAUS0.TXT";
    if (!fs::exists(sample))
        GTEST_SKIP() << "the DTAUS samples are absent: " << kDTAUSFolder;
    // Named DTAUS0, it is read through table 2712; it is a DTAZV file.
    EXPECT_EQ(checkFile(sample.string()), kDTACheckFailed);
    // The length field is the first thing checked, so a record of another format is refused there:
    // 0256 where an A record has 0128.
    EXPECT_EQ(ui::GetParamText(2), "Satz A Feld 1");
    EXPECT_EQ(ui::GetParamText(0), "0256");
}

// The program's shell reaches the check through the commands installed at
// start: 2042 from the database menu chooses a file, a DTAUS file opened
// from the file manager is checked as given; the forms' change (2040) is
// offered once standard forms were found; other commands go on to the
// neighbours installed before, which keep answering.
class EarlierUnits : public ZentavoCommandNeighbours {
public:
    TCommand* MakeUnitCommand(int16_t command) override
    {
        // Writes down what it was asked and makes no command, so a test sees which numbers were
        // passed on.
        fAsked.push_back(command);
        return nullptr;
    }
    // An answer other than the usual "no", so that a passed-on question can be recognised.
    bool OnlineBankingAvailable() override { return true; }
    std::vector<int16_t> fAsked;
};

TEST_F(DTAFiles, TheMenuAndTheFileManagerReachTheCheck)
{
    EarlierUnits earlier;
    // Set before the payment commands are installed, since these pass on to whatever neighbours
    // they find at that moment. The object is local, so the earlier neighbours have to be put back
    // before the test ends.
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(&earlier);
    InstallPaymentFileCommands();
    TCommand* menu = CommandNeighbours().MakeUnitCommand(2042);
    // The two checks are told apart by class: the one for a given file derives from the one that
    // asks, so the next line has to rule it out.
    ASSERT_NE(dynamic_cast<TDTACheckCommand*>(menu), nullptr);
    EXPECT_EQ(dynamic_cast<TDTACheckCommandWithOutUser*>(menu), nullptr) << "the menu's check asks for its file";
    menu->Free();
    EXPECT_EQ(CommandNeighbours().MakeUnitCommand(2043), nullptr);
    // Only 2043 arrived here; 2042 was answered before and not passed on.
    EXPECT_EQ(earlier.fAsked, std::vector<int16_t>{2043});
    EXPECT_TRUE(CommandNeighbours().OnlineBankingAvailable()) << "the units installed before keep answering";
    // The print forms' change (2040) is there as soon as the start found
    // standard forms.
    const FormsFolderState savedForms = FormsFolder();
    // The state is read at each question and not once at installation, so both values are seen
    // through the same neighbours.
    for (const bool found : {false, true}) {
        FormsFolder().standardFormsAvailable = found;
        EXPECT_EQ(CommandNeighbours().PrintFormsAvailable(), found);
    }
    // The state is global and is put back for the tests that follow.
    FormsFolder() = savedForms;
    TCommand* forms = CommandNeighbours().MakeUnitCommand(2040);
    ASSERT_NE(dynamic_cast<TChangeVordruckeCommand*>(forms), nullptr);
    EXPECT_EQ(forms->fCommandNumber, 2040);
    forms->Free();

    const std::string unknown = fFolder.File("payments.bin");
    // A file of unknown kind gives an error of its own, which shows that the command used the
    // given file and did not ask for another one.
    WriteAll(unknown, "0128A");
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(unknown, spec), 0);
    TCommand* opened = CommandNeighbours().MakeFileCheckCommand(spec);
    auto* check = dynamic_cast<TDTACheckCommandWithOutUser*>(opened);
    ASSERT_NE(check, nullptr);
    int32_t error = 0;
    try {
        check->DoIt();
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    check->Free();
    EXPECT_EQ(error, kDTAUnknownKind) << "the given file itself is checked";
    // Takes the installed commands and the local object out of use again.
    SetZentavoCommandNeighbours(previous);
}

TEST_F(DTAFiles, FileKindsByTypeAndName)
{
    // A known file type decides whatever the name is. With type 0 the name decides: case and
    // extension do not matter, but DTAUS01 is not taken for DTAUS0 or DTAUS1.
    struct Case {
        uint32_t type;
        const char* name;
        int16_t kind;
    } cases[] = {{kDTAFileType1, "x", kDTAReadTable1}, {kDTAFileType0, "x", kDTAReadTable0},
                 {0, "DTAUS1", kDTAReadTable1},      {0, "dtaus0.txt", kDTAReadTable0},
                 {0, "DTAUS01", 0},                  {0, "payments", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GetDTAFileKind(c.type, c.name), c.kind) << c.name;
}

// ---------------------------------------------------------------- results windows

class DTAResultsWindows : public ToolkitViewTest {
protected:
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        InitUNumbers();
        InitUZentavoDialogItems();
        InitUMultiLineText();
        InitUDTA();
        SetTodayForTesting([] { return kToday; });
        // Menu 37 and its commands come from the application's resources.
        fSavedResources = UseApplicationResources();
        // The command table is loaded from the current resource file, so the application's file is
        // made current for the call and the earlier one is put back.
        const int16_t previous = res::CurResFile();
        res::UseResFile(GetAppResFile());
        LoadCommandTable();
        res::UseResFile(previous);
    }
    void TearDown() override
    {
        RestoreApplicationResources(fSavedResources);
        // The windows are freed before the command, because the list of them is kept in the
        // command. The pointer is null if a test ended before it made one.
        for (TWindow* window : fCheck != nullptr ? fCheck->fWindows : std::vector<TWindow*>{})
            window->Free();
        if (fCheck != nullptr)
            fCheck->Free();
        SetTodayForTesting({});
        ToolkitViewTest::TearDown();
    }
    // A file of two sets as our writer makes it: one credit set, one debit
    // set with a payment whose purpose takes extension parts.
    static std::string TwoSets()
    {
        // The sets are put together from single records without the output handler, so no dialog
        // or file is needed. Each one has a single payment, and its E record simply repeats the
        // numbers of that payment.
        DTAPosten credit = KingPosten("51000", "Miete Dezember");
        DTAPosten debit = KingPosten("05000", "Rgn R-3456-0102220 Monatsbeitrag 08/10 Freelancer Version");
        // 39 characters: the first 27 end after "Abteilung", and the rest goes into the 01 part.
        // With two more purpose lines the record has three parts and takes three blocks.
        debit.empfaengerName = "Peter & May GmbH, Abteilung Buchhaltung";
        std::string file = DTAARecord(KingKopf(false)) + DTACRecord(credit) +
                           DTAERecord({1, 2787777, 37040044, 22025}, kWaehrungEUR);
        file += DTAARecord(KingKopf(true)) + DTACRecord(debit) + DTAERecord({1, 2787777, 37040044, 22025}, kWaehrungEUR);
        // Mapped once at the end; the mapping keeps the lengths, so the records can be joined
        // before.
        return Mapped(file);
    }

    // Kept in the fixture so that TearDown frees the command and its windows even when an
    // assertion ends the test early.
    TDTACheckCommand* fCheck = nullptr;
    int16_t fSavedResources = 0;
};

TEST_F(DTAResultsWindows, TwoSetsOpenTwoWindowsWithTheirItemsAsRows)
{
    fCheck = new TDTACheckCommand();
    fCheck->InitDTACheckCommand(cDTACheck);
    const std::string file = TwoSets();
    fCheck->CheckBytes(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), kDTAReadTable1,
                       "DTAUS1.TXT");
    // One window for each set, in the order of the file.
    ASSERT_EQ(fCheck->fWindows.size(), 2u);
    std::string title;
    fCheck->fWindows[0]->GetTitle(title);
    // The title is the name of the file and the number of the set in it.
    EXPECT_EQ(title, "DTAUS1.TXT: 1");
    fCheck->fWindows[1]->GetTitle(title);
    EXPECT_EQ(title, "DTAUS1.TXT: 2");

    TWindow* window = fCheck->fWindows[1];
    auto* grid = dynamic_cast<TDTACheckGridView*>(window->FindSubView(res::MakeResType("GRID")));
    ASSERT_NE(grid, nullptr);
    // One row for each record of the set. Rows count from 1 and fCheckedSet.items from 0, so the
    // payment is row 2 of the grid and position 1 of the items.
    ASSERT_EQ(grid->fRowCount, 3);
    EXPECT_GT(grid->GetRowHeight(2), grid->GetRowHeight(1)) << "the C item has four lines, the A item three";
    // The debit key has its own text, at another position of the list than the credit key.
    std::string keyName = res::GetIndString(kDTAItemTexts, 12);
    ReplaceSubstring(keyName, "^0", "05000");
    EXPECT_NE(grid->GetItem(2)->GetTextString().find(keyName), std::string::npos) << "the text key named";
    // The payee's name beyond 27 characters, from its extension part.
    EXPECT_NE(grid->fCheckedSet.items[1].find(res::GetIndString(kDTAItemLabels, 1) + "BUCHHALTUNG"), std::string::npos)
        << grid->fCheckedSet.items[1];

    // 'ImpS' follows the selection; menu 37 is in the bar while the window
    // is active.
    auto* importSelected = dynamic_cast<TControl*>(window->FindSubView(res::MakeResType("ImpS")));
    ASSERT_NE(importSelected, nullptr);
    // Nothing is selected when the window opens.
    EXPECT_TRUE(importSelected->IsDimmed());
    auto* dialog = dynamic_cast<TDTACheckDialogView*>(window->FindSubView(res::MakeResType("DLOG")));
    ASSERT_NE(dialog, nullptr);
    // Activating the view puts menu 37 into the bar, and deactivating it below takes the menu out
    // again.
    dialog->Activate(true);
    EXPECT_NE(GetMenuByID(kDTACheckMenu), nullptr);
    // The commands get their state in this call, so it has to come before they are looked at.
    grid->DoSetupMenus();
    EXPECT_FALSE(IsCommandEnabled(cDTAImportSelected));
    // Printing the note needs neither a selection nor a database.
    EXPECT_TRUE(IsCommandEnabled(cDTAPrintNote));
    EXPECT_FALSE(IsCommandEnabled(cDTAImportAll)) << "no database is open";
    // Selects the payment; the button follows at once, without another setup of the menus.
    grid->SelectItem(2, false, true, true);
    EXPECT_FALSE(importSelected->IsDimmed());
    const QImage grab = GrabToolkitWindow(window);
    SaveToolkitArtefact(grab, "dtaus-check-results.png");
    EXPECT_FALSE(grab.isNull());
    dialog->Activate(false);
    EXPECT_EQ(GetMenuByID(kDTACheckMenu), nullptr);

    // The note command 2720 prints is the set's: its number and sums.
    const DTANoteData note = NoteFromCheckedSet(grid->fCheckedSet);
    // The number is the position of the set in the file, so the second window prints a note for
    // set 2.
    EXPECT_EQ(note.setNumber, 2);
    EXPECT_EQ(note.summen.count, grid->fCheckedSet.summen.count);
    EXPECT_EQ(note.referenz, grid->fCheckedSet.kopf.referenz);
}

TEST_F(DTAResultsWindows, AFailingSetLeavesTheWindowsOfEarlierSets)
{
    fCheck = new TDTACheckCommand();
    fCheck->InitDTACheckCommand(cDTACheck);
    std::string file = TwoSets();
    // The first set takes 128 + 256 + 128 = 512 bytes, so this damages the type letter of the
    // second A record.
    file.replace(512 + 4, 1, "X");
    EXPECT_EQ(FailureRaisedBy([&] {
                  fCheck->CheckBytes(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()),
                                     kDTAReadTable1, "DTAUS1.TXT");
              }),
              kDTACheckFailed);
    EXPECT_EQ(ui::GetParamText(2), "Satz A Feld 2");
    // The first set had been checked and shown before the second failed, and its window stays
    // open.
    EXPECT_EQ(fCheck->fWindows.size(), 1u);
}

} // namespace UDTA_test
