// Import scripts come from shipped files, bank profiles, profile archives
// and the scripting channel: the compiler must take any bytes. The only
// failures allowed are its own (-108, 3, 2, 14); no stage may stay in front
// of a compiled script, and the pooled readers are free again afterwards.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include "FuzzResources.h"
#include "UAbrufScripts.h"
#include "UDataStreams.h"
#include "UFailure.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

void OpenNameLists()
{
    const std::vector<res::ResourceEntry> entries = {
        {res::MakeResType("STR#"), kAbrufVariableNames, std::nullopt,
         fuzzres::StringList({"Seite", "Var2", "Var3", "Var4", "Var5", "Var6", "Var7", "Var8", "Transaktionstext1"})},
        {res::MakeResType("STR#"), kAbrufStatusNames, std::nullopt,
         fuzzres::StringList({"Fertig", "Fehler", "Sprungmarke", "Syntax"})},
    };
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    if (!image || res::OpenResImage(*image) <= 0)
        std::abort();
}

bool IsCompilerFailure(int32_t code) { return code == -108 || code == 3 || code == 2 || code == 14; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitUDataStreams();
    OpenNameLists();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        TAbrufScript* script = CompileScriptText(nullptr, "Fuzz", text);
        if (script->fPrev != nullptr || script->fNext != nullptr)
            std::abort();
        script->Free();
    } catch (...) {
        if (!IsCompilerFailure(CaughtFailure(std::current_exception()).error))
            std::abort();
    }
    for (TSharedStream* pool : {static_cast<TSharedStream*>(gWordReaderPool), static_cast<TSharedStream*>(gWhiteSpacePool),
                                static_cast<TSharedStream*>(gNumReaderPool)})
        for (TSharedStream* reader = pool; reader != nullptr; reader = reader->fNextInstance)
            if (reader->fInUse)
                std::abort();
    return 0;
}
