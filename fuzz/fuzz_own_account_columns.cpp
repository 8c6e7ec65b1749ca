// The columns of an own account come from imported text files and
// database documents. The first byte chooses a column, the rest is its
// text. Whatever the text, the import must stay inside its buffers and
// raise nothing; a refused column leaves every column as it was; a taken
// column writes a text that, taken again by a fresh account, writes the
// same text (a code column's empty text for a code without one aside).
//
// The resources the columns read (yes/no texts, the code maps and their
// tag texts, the bank service codes) are a small set built here, so that
// the target needs no resource file.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UEigenkonto.h"
#include "FuzzResources.h"
#include "UEntity.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UTagtextList.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

TTagtextList* gOwnAccountTags = nullptr;

void OpenOwnAccountResources() {
    const res::ResType tmap = res::MakeResType("TMAP");
    const res::ResType tags = res::MakeResType("TAGs");
    const std::vector<res::ResourceEntry> entries = {
        {res::MakeResType("STR#"), 2254, std::nullopt, fuzzres::StringList({"Nein", "Ja"})},
        {res::MakeResType("PMAP"), 2266, std::nullopt, fuzzres::PairMap({{0, 1}, {9, 4}, {13, 6}})},
        {tmap, 2250, std::nullopt, fuzzres::PairMap({{0, 500}, {209, 524}, {5000, 527}})},
        {tmap, 2251, std::nullopt, fuzzres::PairMap({{0, 400}, {1, 401}, {3, 403}, {10, 410}})},
        {tmap, 2252, std::nullopt, fuzzres::PairMap({{0, 600}, {80, 601}})},
        {tmap, 2308, std::nullopt, fuzzres::PairMap({{1, 51}, {6, 56}})},
        {tmap, 2309, std::nullopt, fuzzres::PairMap({{2, 41}, {3, 42}})},
        {tags, 2300, std::nullopt,
         fuzzres::TagTexts({{41, "Ueberweisung"}, {42, "Lastschrift"}, {51, "Einzel"}, {56, "Dauer"}})},
        {tags, 2250, std::nullopt,
         fuzzres::TagTexts({{31, "Ja"}, {30, "Nein"}, {41, "Ueberweisung"}, {42, "Lastschrift"}, {51, "Einzel"},
                   {56, "Dauer"}, {400, "Kein Abruf"}, {401, "Abruf"}, {403, "Zweiter Abruf"}, {410, "camt"},
                   {500, "Kein Verfahren"}, {524, "Verfahren 209"}, {527, "Zahlungsdienst"}, {600, "Ohne"},
                   {601, "Kernel"}, {700, "Ohne Code"}})},
    };
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    if (!image || res::OpenResImage(*image) <= 0)
        std::abort();
}

TEigenkonto* NewOwnAccount() {
    auto* konto = new TEigenkonto();
    konto->IEigenkonto(0, nullptr);
    return konto;
}

// The stored columns and the two extra texts.
std::array<std::string, 82> AllColumns(TEigenkonto* konto) {
    std::array<std::string, 82> texts;
    for (int16_t column = 1; column <= 80; ++column)
        konto->GetColumnText(column, 0, texts[static_cast<std::size_t>(column - 1)]);
    konto->GetColumnText(100, 0, texts[80]);
    konto->GetColumnText(101, 0, texts[81]);
    return texts;
}

// Columns 1 to 80, a few beyond them and the never-taken 100 and 201.
int16_t ChosenColumn(uint8_t byte) {
    if (byte < 85)
        return static_cast<int16_t>(byte);
    if (byte < 170)
        return static_cast<int16_t>(byte - 85);
    return byte < 213 ? int16_t{100} : int16_t{201};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitUXMLUtils();
    InitUEntity();
    InitUNumbers();
    InitUMapPopup();
    InitUZentavoDialogItems();
    OpenOwnAccountResources();
    gOwnAccountTags = new TTagtextList();
    gOwnAccountTags->InitTagtextList();
    gOwnAccountTags->ReadTags(2250);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1024)
        return 0;
    const int16_t column = ChosenColumn(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    TEigenkonto* konto = NewOwnAccount();
    const auto before = AllColumns(konto);
    const bool taken = konto->ImportFieldText(column, text, gOwnAccountTags);
    if (!taken && AllColumns(konto) != before)
        std::abort();
    if (taken && column >= 1 && column <= 80) {
        std::string written;
        konto->GetColumnText(column, 0, written);
        // A code without a text of its own is written empty, which reads
        // as no code.
        const bool coded = column == 35 || column == 36 || column == 46 || column == 50 || column == 51;
        if (coded && written.empty()) {
            ReleaseEntity(konto);
            return 0;
        }
        TEigenkonto* again = NewOwnAccount();
        if (!again->ImportFieldText(column, written, gOwnAccountTags))
            std::abort();
        std::string rewritten;
        again->GetColumnText(column, 0, rewritten);
        if (rewritten != written)
            std::abort();
        ReleaseEntity(again);
    }
    ReleaseEntity(konto);
    return 0;
}
