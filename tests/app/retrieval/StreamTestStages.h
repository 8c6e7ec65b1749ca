// Stages the stream tests put at the end of a chain: a collector that asks
// for tokens with the attach operations as a parser stage does, and a sink
// that keeps every delivery. Both record into a log the test owns, because
// a failing chain frees its stages.
#pragma once

#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "UDataStreams.h"
#include "UFailure.h"

namespace streamtest {

enum class Reader { kWord, kNumber, kFloat, kWhiteSpace, kRequiredWhiteSpace };

struct Log {
    std::vector<std::string> deliveries; // every Write the collector got
    bool freed = false;
};

// A parser stage: it attaches the readers of one group at a time (the
// first attached farthest in front) and takes each token delivered; after
// the last group it keeps whatever arrives.
class TTokenCollector : public TDataStream {
public:
    TTokenCollector(Log& log, std::vector<std::vector<Reader>> groups) : fLog(&log), fGroups(std::move(groups)) {}
    void Start()
    {
        InitDataStream(0);
        AttachGroup();
    }
    void Write(const uint8_t* data, int32_t& count) override
    {
        fLog->deliveries.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
        fBytesIn += count;
        AttachGroup();
    }
    void Free() override
    {
        fLog->freed = true;
        TDataStream::Free();
    }

private:
    void AttachGroup()
    {
        if (fNextGroup >= fGroups.size())
            return;
        for (Reader reader : fGroups[fNextGroup]) {
            switch (reader) {
            case Reader::kWord: AttachWordReader(); break;
            case Reader::kNumber: AttachNumReader(); break;
            case Reader::kFloat: AttachFloatReader(); break;
            case Reader::kWhiteSpace: AttachWhiteSpace(false); break;
            case Reader::kRequiredWhiteSpace: AttachWhiteSpace(true); break;
            }
        }
        ++fNextGroup;
    }
    Log* fLog;
    std::vector<std::vector<Reader>> fGroups;
    size_t fNextGroup = 0;
};

// Keeps everything offered; at most `bite` bytes per Write when set (a
// stage that takes less and lets the offering loop come back).
class TByteSink : public TDataStream {
public:
    explicit TByteSink(Log& log, int32_t bite = 0) : fLog(&log), fBite(bite) { InitDataStream(0); }
    void Write(const uint8_t* data, int32_t& count) override
    {
        if (fBite > 0 && count > fBite)
            count = fBite;
        fLog->deliveries.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
        fBytesIn += count;
    }
    void Free() override
    {
        fLog->freed = true;
        TDataStream::Free();
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& piece : fLog->deliveries)
            all += piece;
        return all;
    }

private:
    Log* fLog;
    int32_t fBite;
};

// The failure code a call raises, 0 when it returns.
template <class F>
int32_t RaisedBy(F&& call)
{
    try {
        call();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempTree {
public:
    TempTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zentavo-streams-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            fRoot = pattern;
    }
    ~TempTree()
    {
        std::error_code error;
        std::filesystem::permissions(fRoot, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(fRoot, error);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    const std::filesystem::path& Root() const { return fRoot; }

private:
    std::filesystem::path fRoot;
};

} // namespace streamtest
