// A form list imported from a text file and the «n» placeholders of a form
// layout's texts come from outside: any bytes must give either a refused
// field or a form within its limits (a kind of 2 to 9 or 11, texts of at
// most 31 characters, a font size not below 0), and the placeholder scan
// must end, each placeholder lying inside the text and after the last.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "UFormPrintHandlers.h"
#include "UFormPrinting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    auto* form = new TVordruck();
    form->InitVordruck(2);
    for (size_t i = 0; i < fields.size() && i < 6; ++i) {
        const int32_t idBefore = form->GetID();
        const bool accepted = form->ImportFieldText(static_cast<int16_t>(i + 1), fields[i], nullptr);
        const int32_t id = form->GetID();
        if (i == 0 && accepted && (id < 2 || id > 11 || id == 10))
            std::abort();
        if (i == 0 && !accepted && id != idBefore)
            std::abort();
    }
    if (form->fName.size() > 31 || form->fFontName.size() > 31 || form->fFontSize < 0)
        std::abort();
    form->Free();

    auto* printer = new TVedaPrintHandler();
    size_t position = 0, last = 0;
    int16_t field = 0;
    std::string placeholder;
    int rounds = 0;
    while (printer->NextPlaceholder(text, field, position, placeholder)) {
        if (position <= last || position > text.size() || placeholder.size() < 2 ||
            placeholder.front() != kPlaceholderOpen || placeholder.back() != kPlaceholderClose || field < 0 ||
            ++rounds > static_cast<int>(size))
            std::abort();
        last = position;
    }
    if (position <= text.size())
        std::abort();
    printer->Free();
    return 0;
}
