// Statement files come from anywhere: the MT940 reader must take any bytes,
// in any pieces. The first byte chooses the piece size and the stream kind
// (file or kernel data); the only failures allowed are the reader's own
// codes, and every filed booking carries amount parts that its statement
// text could hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "../tests/support/MT940StreamSupport.h"
#include "FuzzResources.h"
#include "UAbrufDocument.h"
#include "UFailure.h"
#include "UMT940Stream.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"


namespace {

// Receives what the stream files and aborts as soon as a text or an amount part is longer than
// allowed. Its answers depend only on the input byte and a call counter, so a failing input can be
// replayed.
class FuzzReceiver : public mt940support::PlainReceiver {
public:
    // Bit n modulo 8 answers for variable n. The flags come from the upper half of the plan byte,
    // so only bits 0 to 3 can be set: plan 0x50 gives flags 5, which is true for variables 0, 2, 8
    // and 10.
    bool GetVariableFlag(int32_t n) override { return (fFlags >> (n % 8)) & 1; }
    void SetVariable(int32_t, std::string_view text) override { Check(text); }
    void AppendToVariable(int32_t, std::string_view text) override { Check(text); }
    void AddPurposeLine(std::string& line) override { Check(line); }
    DMYLong BuildEntry(TList*, bool) override
    {
        for (const std::string* part : {&fRecord.amountDigits, &fRecord.euroDigits, &fRecord.amountDecimals,
                                        &fRecord.euroDecimals})
            if (part->size() > 15)
                std::abort();
        // Euro decimals are either absent or exactly two digits; a single digit must not arrive
        // here.
        if (!fRecord.euroDecimals.empty() && fRecord.euroDecimals.size() != 2)
            std::abort();
        return 0;
    }
    uintptr_t ImportFileForAccount(std::string_view, std::string_view, std::string_view) override
    {
        // Answers 1, 2, 0 and again from 1, so every third call gets a zero.
        return ++fAccounts % 3;
    }

    static void Check(std::string_view text)
    {
        if (text.size() > 255)
            std::abort();
    }

    uint8_t fFlags = 0;
    uintptr_t fAccounts = 0;
};

void OpenTagList()
{
    const std::vector<res::ResourceEntry> entries = {
        {res::MakeResType("STR#"), kMT940TagList, std::nullopt,
         fuzzres::StringList({"20", "21", "25", "28", "28C", "60F", "60M", "61", "62F", "62M", "64", "65", "86", "NS",
                              "13", "13D", "34F", "90C", "90D"})},
    };
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    if (!image || res::OpenResImage(*image) <= 0)
        std::abort();
}

bool IsReaderFailure(int32_t code)
{
    switch (code) {
    case 3: case 16: case 20: case 27: case 32: case 34: case -108: case -32532: return true;
    default: return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitUNumbers();
    OpenTagList();
    InitUMT940Stream();
    mt940support::UseKernelStatementFactories();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 14)
        return 0;
    // Bits 0 to 2 give the piece size, bit 3 clear means a file stream, and bits 4 to 7 are the
    // receiver's flags. Plan 0x1B is pieces of 3 bytes, kernel data, flags 1. Bit 4 also sets the
    // file stream's last init argument.
    const uint8_t plan = data[0];
    ++data;
    --size;
    FuzzReceiver receiver;
    receiver.fFlags = static_cast<uint8_t>(plan >> 4);
    const bool file = (plan & 8) == 0;
    // A size of 0 stands for one piece with everything. When no bytes follow the plan byte, piece
    // is 0 too, but the loop below then never runs.
    const size_t piece = (plan & 7) == 0 ? size : (plan & 7);
    TMT940Stream* stream = file ? new TMT940StreamFile() : new TMT940Stream();
    try {
        if (file)
            static_cast<TMT940StreamFile*>(stream)->InitMT940StreamFile(&receiver, nullptr, false, (plan & 0x10) != 0);
        else
            stream->InitMT940Stream(&receiver, nullptr, true, false);
        for (size_t at = 0; at < size; at += piece)
            stream->PutAtHead(data + at, static_cast<int32_t>(std::min(piece, size - at)));
        // The end mark goes in by its own call after the last piece and inside the try, since
        // ending the text may also fail.
        const uint8_t end = kEndOfText;
        stream->PutAtHead(&end, 1);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (!IsReaderFailure(failure.error))
            std::abort();
    }
    // This holds after a failure as well as after a full read. The names of the stages left over
    // are printed before the abort, and the check must come before Free, while the stream can
    // still be read.
    if (stream->fPrev != nullptr) {
        for (TDataStream* stage = stream->fPrev; stage != nullptr; stage = stage->fPrev) {
            std::string name;
            stage->GetClassName(name);
            std::fprintf(stderr, "left in front: %s (stream state %d, tag %d)\n", name.c_str(), stream->fState, stream->fTag);
        }
        std::abort();
    }
    stream->Free();
    return 0;
}
