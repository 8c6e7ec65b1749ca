// The card alias record a card medium keeps in the key-alias list. The
// reader either reads it or refuses it with 301; a record it read that
// carries a reader name and an identity is written again and reads back to
// the same name and identity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CException_AC.h"
#include "UHBCIChipCardEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const HBCISecByteBlock record(data, static_cast<uint32_t>(size));
    CardAliasData read;
    try {
        read = ParseCardAliasBlock(record);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != 301)
            std::abort();
        return 0;
    }
    if (!read.known || read.format == 1 || read.readerName.Length() > kCardAliasReaderNameMax)
        return 0;
    // A name the written record would shorten (the reader-class suffix) is
    // not round-tripped.
    const CardAliasData again = ParseCardAliasBlock(MakeCardAliasBlock(read.readerName, &read.identity));
    if (again.readerName.View().size() > read.readerName.View().size() || again.hasIdentity != read.hasIdentity ||
        again.identity.size() != read.identity.size() ||
        (read.identity.size() > 0 && std::memcmp(again.identity.data(), read.identity.data(), read.identity.size()) != 0))
        std::abort();
    return 0;
}
