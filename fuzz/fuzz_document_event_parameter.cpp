// What the database document's import takes from outside besides the
// document: the direct parameter of a scripting event (a file record, a
// list, a file path or text of any type) and the column codes of the list
// layouts, given as texts. The first byte chooses the descriptor's type,
// the rest is its data and also a column code's text. Whatever the bytes,
// the readers stay inside their buffers; 'TEXT' comes back unchanged, UTF-8
// text comes back no longer than it was, and a code that is taken is one of
// the four the list views know.
//
// The column codes' map and texts are built here, so that the target needs
// no resource file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzResources.h"
#include "UMapPopup.h"
#include "UZentavoXMLReader.h"
#include "files/FileSpecs.h"
#include "ui/AppleEvents.h"

namespace {

void OpenColumnCodeResources()
{
    fuzzres::OpenResources({
        {res::MakeResType("TMAP"), 2061, std::nullopt, fuzzres::PairMap({{0, 2061}, {1, 2062}, {-1, 2063}, {-2, 2064}})},
        {res::MakeResType("TAGs"), 2061, std::nullopt,
         fuzzres::TagTexts({{2061, "links"}, {2062, "zentriert"}, {2063, "rechts"}, {2064, "automatisch"}})},
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenColumnCodeResources();
    InitUMapPopup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    static const ae::DescType kTypes[] = {ae::Code("TEXT"), ae::typeUTF8Text, ae::typeFSS, ae::Code("furl"),
                                          ae::typeAEList, ae::typeSInt32};
    const ae::DescType type = kTypes[data[0] % std::size(kTypes)];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    ae::Descriptor descriptor = ae::Descriptor::Of(type, rest.data(), rest.size());
    if (type == ae::typeAEList) {
        // A list of the same bytes as a file path, once or twice.
        descriptor = ae::Descriptor::List();
        for (int i = 0; i < 1 + (data[0] & 1); ++i)
            descriptor.items.push_back(ae::Descriptor::Of(ae::Code("furl"), rest.data(), rest.size()));
    }
    files::FSSpec file{};
    (void)EventDescriptorFile(descriptor, file);
    std::string text;
    if (EventDescriptorText(descriptor, text)) {
        if (type == ae::Code("TEXT") && text != rest)
            std::abort();
        if (text.size() > rest.size())
            std::abort();
    }
    int16_t code = 99;
    if (ParseColumnCode(rest, code) && code != 0 && code != 1 && code != -1 && code != -2)
        std::abort();
    return 0;
}
