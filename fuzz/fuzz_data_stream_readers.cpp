// Import scripts and profile archives come from files: the token readers
// and the profile filter must take any bytes. The first bytes choose which
// readers a parser stage asks for, in turn, and how the rest is cut into
// deliveries. The only failures allowed are the readers' own (3 and -108);
// every token is at most what the readers allow, the pools are free again
// when the chain is gone, and the filter writes nothing but plain names
// into its own folder.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "UDataStreams.h"
#include "UFailure.h"
#include "UInStreams.h"
#include "files/FileSpecs.h"

namespace {

std::string gFilterFolder;
int32_t gFilterFolderID = 0;

class TFuzzParser : public TDataStream {
public:
    TFuzzParser(std::vector<uint8_t> plan, bool& freed) : fPlan(std::move(plan)), fFreed(&freed) {}
    void Start()
    {
        InitDataStream(0);
        AttachNext();
    }
    void Write(const uint8_t*, int32_t& count) override
    {
        fBytesIn += count;
        AttachNext();
    }
    void Free() override
    {
        *fFreed = true;
        TDataStream::Free();
    }

private:
    void AttachNext()
    {
        const uint8_t choice = fPlan.empty() ? 0 : fPlan[fTurn++ % fPlan.size()];
        if (choice & 0x10)
            AttachWhiteSpace((choice & 0x20) != 0);
        switch (choice & 0x3) {
        case 0: AttachWordReader(); break;
        case 1: AttachNumReader(); break;
        case 2: AttachFloatReader(); break;
        default:
            if (!(choice & 0x10))
                AttachWhiteSpace((choice & 0x20) != 0);
            break;
        }
    }
    std::vector<uint8_t> fPlan;
    size_t fTurn = 0;
    bool* fFreed;
};

bool PoolsFree()
{
    for (const TSharedStream* pool :
         {static_cast<const TSharedStream*>(gWordReaderPool), static_cast<const TSharedStream*>(gWhiteSpacePool),
          static_cast<const TSharedStream*>(gNumReaderPool), static_cast<const TSharedStream*>(gFloatReaderPool)})
        for (const TSharedStream* instance = pool; instance != nullptr; instance = instance->fNextInstance)
            if (instance->fInUse || instance->fPrev != nullptr || instance->fNext != nullptr)
                return false;
    return true;
}

void FeedInPieces(TDataStream& stage, const uint8_t* data, size_t size, size_t piece)
{
    for (size_t at = 0; at < size; at += piece)
        stage.Feed(data + at, static_cast<int32_t>(std::min(piece, size - at)));
}

void RunReaders(const uint8_t* data, size_t size)
{
    const size_t planLength = size > 0 ? 1 + data[0] % 8 : 0;
    if (size < 1 + planLength + 1)
        return;
    std::vector<uint8_t> plan(data + 1, data + 1 + planLength);
    const size_t piece = 1 + data[1 + planLength] % 64;
    const uint8_t* text = data + 2 + planLength;
    const size_t length = size - 2 - planLength;
    bool freed = false;
    auto* parser = new TFuzzParser(plan, freed);
    parser->Start();
    try {
        FeedInPieces(*parser, text, length, piece);
        const uint8_t end = kEndOfText;
        parser->Feed(&end, 1);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error != 3 && failure.error != -108)
            __builtin_trap();
    }
    if (!freed)
        parser->Close();
    if (!PoolsFree())
        __builtin_trap();
    // A parser that asks for readers one after another never needs more
    // than the two it attaches at once, plus the first pool instance.
    if (gWordReaderPool->PoolSize() > 2 || gNumReaderPool->PoolSize() > 2 || gFloatReaderPool->PoolSize() > 2 ||
        gWhiteSpacePool->PoolSize() > 2)
        __builtin_trap();
}

void RunFilter(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const size_t nameLength = 1 + data[0] % 8;
    if (size < 1 + nameLength)
        return;
    // The profile name is the program's (a bank code), not the archive's.
    std::string name;
    for (size_t i = 0; i < nameLength; ++i)
        name.push_back(static_cast<char>('0' + data[1 + i] % 10));
    auto* filter = new TFilterProfileStream();
    filter->InitFilterProfileStream(name, 0, gFilterFolderID);
    try {
        FeedInPieces(*filter, data + 1 + nameLength, size - 1 - nameLength, 1 + (data[0] >> 3));
    } catch (...) {
        // Only a refused creation of the output file fails the run.
        const int32_t error = CaughtFailure(std::current_exception()).error;
        if (error != -44 && error != -46 && error != -5000)
            __builtin_trap();
    }
    filter->Free();
    // Whatever was written lies in the filter's folder under a plain name.
    DIR* folder = opendir(gFilterFolder.c_str());
    if (folder == nullptr)
        __builtin_trap();
    while (const dirent* entry = readdir(folder)) {
        const std::string file = entry->d_name;
        if (file == "." || file == "..")
            continue;
        if (!IsPlainProfileFilePart(file))
            __builtin_trap();
        unlink((gFilterFolder + "/" + file).c_str());
    }
    closedir(folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitUDataStreams();
    char pattern[] = "/tmp/zentavo-fuzz-filter-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        abort();
    gFilterFolder = pattern;
    gFilterFolderID = files::FolderID(gFilterFolder);
    // Every run empties the folder; the folder goes with the process.
    atexit([] { rmdir(gFilterFolder.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    RunReaders(data, size);
    RunFilter(data, size);
    return 0;
}
