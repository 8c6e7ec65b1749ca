// Reading a whole-database document: 100,000 entity elements (about 50 MB,
// written by our XML writer with CR line ends) walked through the pull-
// reading node source into an importer that reads every field's text and
// stores nothing, beside `xmllint --stream --noout` on the same file.
// Reported: MB/s and the peak resident memory of each side (ours beside
// this process's resident size before the walk). The document is written
// by a child process, so it never counts towards this process's peak; the
// walk's peak should stay far below the file's size.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "UCFXMLReader.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"
#include "UXMLWriter.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"

namespace {

constexpr int kEntities = 100000;

class StringXMLWriter : public TLinearXMLWriter {
public:
    void WriteBytes(const void* bytes, int32_t count) override {
        fOutput.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    // No progress window: the document is written without a screen.
    void BeginProgress() override {}
    std::string fOutput;
};

std::string WriteDocument(const std::string& path) {
    auto* writer = new StringXMLWriter();
    writer->InitLinearXMLWriter(files::FSSpec{});
    writer->WriteDocument();
    TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "bestand", true);
    // Every text fits its 255 bytes, as in a real document.
    const std::string filler(200, 'x');
    for (int i = 0; i < kEntities; ++i) {
        TXMLWriterElement* thing = writer->StartElement(root, "testding", true);
        writer->AddTextElement(thing, "nummer", true, std::to_string(i));
        writer->AddTextElement(thing, "name", true, "Eintrag " + std::to_string(i) + " & Co.");
        writer->AddTextElement(thing, "betrag", true, std::to_string(i * 7 % 100000));
        writer->AddTextElement(thing, "notiz", true, "Zeile eins\rZeile zwei " + filler);
        writer->AddTextElement(thing, "zweck", true, "Verwendungszweck " + filler);
        writer->CloseElement(thing, true);
    }
    writer->FinishDocument();
    const std::string document = std::move(writer->fOutput);
    writer->Free();
    if (files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(document.data()), document.size()) != 0)
        return "";
    return path;
}

// The walk: the root's children one by one, every field's text read in
// the normalised mode, each entity element discarded once read.
class WalkingReader : public TCFXMLReader {
public:
    TEntity* ImportEntity(std::string_view tag, XMLNode node, int32_t, void* parameter) override {
        if (tag == "bestand") {
            ImportChildren(node, parameter);
            return nullptr;
        }
        for (int32_t i = 1; XMLNode field = ChildAt(node, i); ++i) {
            uint8_t text[256];
            int32_t count = 0;
            bool decrypted = false;
            int16_t type = 0;
            GetNodeString(field, type);
            if (type == kXMLElementNode && ReadElementText(field, text, 255, count, kXMLNormalisedText, decrypted))
                fBytesRead += count;
        }
        ++fElements;
        return nullptr;
    }
    int64_t fBytesRead = 0;
    int fElements = 0;
};

class NoLog : public XMLImportLog {
public:
    void Append(std::string_view, bool) override {}
    void Show() override {}
    bool IsShown() override { return false; }
    void Close() override {}
};

struct Document {
    std::string folder;
    std::string path;
    long size = 0;
    Document() {
        char pattern[] = "/tmp/zentavo-xml-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        path = folder + "/bestand.xml";
        // Written by a child, so that the document text never counts
        // towards this process's peak memory.
        const pid_t child = fork();
        if (child == 0)
            _exit(WriteDocument(path).empty() ? 1 : 0);
        int status = 0;
        waitpid(child, &status, 0);
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fseek(file, 0, SEEK_END);
            size = std::ftell(file);
            std::fclose(file);
        }
    }
    ~Document() {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
};

Document& TheDocument() {
    static Document document;
    return document;
}

double PeakMB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// xmllint's streaming reader on the same file, one run per iteration under
// /usr/bin/time, which reports the peak of xmllint alone (a child of ours
// would start with this process's resident size).
void BM_XmllintStream(benchmark::State& state) {
    Document& document = TheDocument();
    if (document.size <= 0) {
        state.SkipWithError("the document could not be written");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        const std::string command = "/usr/bin/time -f %M xmllint --stream --noout '" + document.path + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("xmllint could not be started");
            return;
        }
        char line[256];
        std::string last;
        while (std::fgets(line, sizeof line, pipe))
            last = line;
        if (pclose(pipe) != 0) {
            state.SkipWithError("xmllint or /usr/bin/time is missing or failed");
            return;
        }
        peak = std::max(peak, std::atof(last.c_str()) / 1024.0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * document.size);
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_XmllintStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_NodeSourceWalk(benchmark::State& state) {
    Document& document = TheDocument();
    if (document.size <= 0) {
        state.SkipWithError("the document could not be written");
        return;
    }
    InitUXMLUtils();
    SetXMLImportLogMaker([]() -> XMLImportLog* { return new NoLog(); });
    const double baseline = PeakMB(RUSAGE_SELF);
    int elements = 0;
    for (auto _ : state) {
        auto* reader = new WalkingReader();
        reader->InitCFXMLReader();
        files::FSSpec spec{};
        files::MakeFSSpec(document.path, spec);
        reader->SetSourceFile(spec);
        reader->ReadDocument();
        elements = reader->fElements;
        benchmark::DoNotOptimize(reader->fBytesRead);
        reader->Free();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * document.size);
    state.counters["elements"] = elements;
    state.counters["file_MB"] = static_cast<double>(document.size) / (1024.0 * 1024.0);
    state.counters["baseline_MB"] = baseline;
    state.counters["peak_MB"] = PeakMB(RUSAGE_SELF);
}
BENCHMARK(BM_NodeSourceWalk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
