// Account entries in the XML document: 100,000 entries (every tenth with
// two date placeholders in its purpose text) written as entity elements
// through the entries' own field rules, and the same document read back
// through the parser reader into a new database, every entry validated
// and stored in one store scope; beside `xmllint --noout` and
// `xmllint --format` over the same document. Reported: MB/s of each side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "BenchDatabase.h"
#include "UCFXMLReader.h"
#include "UDBXMLWriter.h"
#include "UKontoeintrag.h"
#include "UKontoeintragSpaltentext.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "USystemGlue.h"
#include "UTagtextList.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"
#include "files/SafeFile.h"

namespace {

// Both sides of this file count on this number: WriteEntries runs n from 1 up to it, and the
// import run compares it with the entries read back. A change needs no second edit.
constexpr int32_t kEntries = 100000;

void StartUnits()
{
    // TheDocument and the export run both come through here, so the start may be asked for more
    // than once in a process. The type names are loaded only while the lookup of the entry type
    // still gives an empty string.
    benchdb::StartEntityUnits([] {
        InitUNumbers();
        InitUMapPopup();
        InitUZentavoDialogItems();
        InitUKontoeintrag();
        if (gTypeNames->LookupString(kKontoeintragType).empty())
            gTypeNames->LoadTNMs(1);
    });
}

// Collects the document in memory: WriteBytes is where the bytes end up, so the export is timed
// without file output of its own. The string grows until WriteEntries moves it out.
class StringEntityWriter : public TEntityXMLWriter {
public:
    void WriteBytes(const void* bytes, int32_t count) override
    {
        // The length is passed along because the bytes are a counted run and need no terminating
        // zero.
        fOutput.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    void BeginProgress() override {}
    std::string fOutput;
};

// Sets the same fields from n alone, so two passes over 1 to kEntries give the same values.
// WriteEntries hands in one object again and again, so a field not set here keeps what the entry
// before left in it.
void FillEntry(TKontoeintrag* entry, int32_t n)
{
    entry->SetID(n);
    entry->fEigenBankcode = "37040044";
    entry->fEigenKontonummer = "532013000";
    entry->fEigenkontoName = "Girokonto";
    entry->SetFremdBankcode("COBADEFFXXX");
    entry->SetFremdKontonummer("DE89370400440532013000");
    entry->fFremdkontoName = "Empfaenger " + std::to_string(n);
    entry->fVerwendungszweck = "Rechnung " + std::to_string(n) + "\rKundennummer 4711";
    if (n % 10 == 0) {
        entry->fVerwendungszweck = "Miete * und *";
        entry->fVerwendungszweckPlatzhalter.Anzahl = 2;
        // 6 and 12 are the zero-based places of the two asterisks in "Miete * und *". A change to
        // that text has to move them too.
        entry->fVerwendungszweckPlatzhalter.Eintraege[0] = TPlatzhalter{6, 1, 2362, PlatzhalterVorgabe(2362)};
        entry->fVerwendungszweckPlatzhalter.Eintraege[1] = TPlatzhalter{12, 1, 2365, 0x48020304};
    }
    // The amount runs from 0 to 99,900 and starts again every 1000 entries: n = 1234 gives 23,400,
    // n = 2000 gives 0. The DEM amount follows from it by the fixed rate of 1.95583.
    entry->fBetragEUR = 100.0 * (n % 1000);
    entry->fBetragDM = RoundDouble(entry->fBetragEUR * 1.95583);
    // Days stop at 28, so the date exists in any month: n = 27 gives 28 April.
    entry->fBuchungsdatum = MakeDMYLong(2024, 1 + n % 12, 1 + n % 28);
    entry->fSepaReferenz = "EREF-" + std::to_string(n);
    entry->fAenderungsdatum = MakeDMYLong(2024, 6, 1);
}

// The calls depend on their order: the root needs the header element that the open document holds,
// the entries need the root, and the text is complete only after FinishDocument.
std::string WriteEntries()
{
    auto* writer = new StringEntityWriter();
    writer->InitLinearXMLWriter(files::FSSpec{});
    writer->WriteDocument();
    // EntryReader looks for this very tag to find the entries, so the name has to be the same in
    // both places.
    TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "bestand", true);
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 9);
    for (int32_t n = 1; n <= kEntries; ++n) {
        FillEntry(entry, n);
        entry->WriteToXML(root, nullptr, writer);
    }
    ReleaseEntity(entry);
    writer->FinishDocument();
    // Moved out before Free, because the string is a member of the writer and goes with it.
    std::string document = std::move(writer->fOutput);
    writer->Free();
    return document;
}

std::string DocumentPath() { return benchdb::Folder() + "/eintraege.xml"; }

// The document once, for the readers and xmllint.
const std::string& TheDocument()
{
    // Built at the first call and kept until the program ends, so pointers into it stay good. The
    // same call writes the file, which is why a reader of DocumentPath has to come through here
    // first.
    static const std::string document = [] {
        StartUnits();
        std::string text = WriteEntries();
        files::ReplaceFile(DocumentPath(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return text;
    }();
    return document;
}

// Answers the import's log calls by doing nothing, so no log output enters the measured time.
class NoLog : public XMLImportLog {
public:
    void Append(std::string_view, bool) override {}
    void Show() override {}
    bool IsShown() override { return false; }
    void Close() override {}
};

// The root's children become entries of the document's kind, read with
// the entry tags and stored as the reader stores them.
class EntryReader : public TCFXMLReader {
public:
    TEntity* ImportEntity(std::string_view tag, XMLNode node, int32_t index, void* parameter) override
    {
        // The root is no entry: its children are imported and null is returned, so it isn't
        // counted. Other tags go to the base class, and only those that give an entity raise
        // fEntries.
        if (tag == "bestand") {
            ImportChildren(node, parameter);
            return nullptr;
        }
        TEntity* entity = TCFXMLReader::ImportEntity(tag, node, index, parameter);
        if (entity)
            ++fEntries;
        return entity;
    }
    TEntity* CreateEntityForElement(std::string_view, void*, void*& context, bool& isNew) override
    {
        // The tag is ignored: whatever element asks for an entity gets a fresh account entry, with
        // the tag list as its context. fTags therefore has to be set before ReadDocument.
        context = fTags;
        isNew = true;
        return NewKontoeintrag(kKontoeintragType, 0, 9);
    }
    // Belongs to the benchmark, which uses one list for its passes and frees it after the last.
    TTagtextList* fTags = nullptr;
    int32_t fEntries = 0;
};

void BM_EntriesXMLExport(benchmark::State& state)
{
    StartUnits();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string document = WriteEntries();
        // The size of the last pass stands for each pass, since they write the same entries.
        bytes = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.counters["MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_EntriesXMLExport)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EntriesXMLImport(benchmark::State& state)
{
    // Fetched before the loop, so building the document isn't part of the import time.
    const std::string& document = TheDocument();
    SetXMLImportLogMaker([]() -> XMLImportLog* { return new NoLog(); });
    auto* tags = new TTagtextList();
    tags->InitTagtextList();
    tags->ReadTags(2300);
    int32_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* database = benchdb::OpenNewDatabase("EintraegeXML.zdb");
        state.ResumeTiming();
        {
            // The commit and the end of the scope both fall before the clock stops, so the time
            // includes storing and not just parsing.
            TEntityStoreScope scope;
            auto* reader = new EntryReader();
            reader->InitCFXMLReader();
            reader->fTags = tags;
            // The length is handed over as a signed 32-bit number, so the document has to stay
            // below 2 GB.
            reader->SetSourceData(document.data(), static_cast<int32_t>(document.size()));
            reader->ReadDocument();
            // Taken before Free, as the count is a member of the reader.
            read = reader->fEntries;
            reader->Free();
            scope.Commit();
        }
        state.PauseTiming();
        database->Free();
        state.ResumeTiming();
    }
    tags->FreeAll();
    SetXMLImportLogMaker(nullptr);
    // Looks at the last pass. A short count turns the run into an error, so no rate is reported
    // for a partial import.
    if (read != kEntries)
        state.SkipWithError("not every entry was read back");
    state.counters["entries"] = double(read);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_EntriesXMLImport)->Unit(benchmark::kMillisecond)->Iterations(2);

void Xmllint(benchmark::State& state, const char* options)
{
    const std::string& document = TheDocument();
    // The output is thrown away, and the quotes keep a folder name with spaces in one piece. Each
    // pass times a whole process, with the start of the shell and the reading of the file.
    const std::string command = std::string("xmllint ") + options + " '" + DocumentPath() + "' > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("xmllint failed on the document");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
void BM_XmllintNoout(benchmark::State& state) { Xmllint(state, "--noout"); }
void BM_XmllintFormat(benchmark::State& state) { Xmllint(state, "--format"); }
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_XmllintFormat)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
