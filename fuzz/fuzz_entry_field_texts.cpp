// The fields of entries and templates come as texts from import files,
// pasted texts and database documents. The first byte chooses a field
// number, the second the entity (an entry of one of the kinds, or a
// template), the rest is the text. Whatever the text, the import must stay
// inside its buffers and raise nothing; a refused text leaves the record
// image as it was; every field text written afterwards fits 255
// characters; the completion of imported amounts runs on whatever marks
// the text left.
//
// The resources the fields read (yes/no texts, code maps and tag texts,
// the foreign-payment code maps) are a small set built here, so that the
// target needs no resource file. The own-account and counter-party names
// (fields 4 and 8) look up the database, which the fuzzer has not.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzEntryUnits.h"
#include "FuzzResources.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UTagtextList.h"
#include "UVorlageKontoeintrag.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

TTagtextList* gEntryTags = nullptr;

void OpenEntryResources()
{
    const res::ResType tmap = res::MakeResType("TMAP");
    const res::ResType pmap = res::MakeResType("PMAP");
    const std::vector<res::ResourceEntry> entries = {
        {res::MakeResType("STR#"), 2305, std::nullopt, fuzzres::StringList({"Nein", "Ja"})},
        {res::MakeResType("STR#"), 2314, std::nullopt, fuzzres::StringList({"keine", "folgt"})},
        {tmap, 2306, std::nullopt, fuzzres::PairMap({{1, 3001}, {105, 3105}})},
        {tmap, 2307, std::nullopt, fuzzres::PairMap({{0, 2150}, {6, 2156}})},
        {tmap, 2308, std::nullopt, fuzzres::PairMap({{0, 2000}, {46, 2046}})},
        {tmap, 2309, std::nullopt, fuzzres::PairMap({{1, 2101}, {4, 2104}})},
        {tmap, 2310, std::nullopt, fuzzres::PairMap({{2, 2202}, {11, 2211}, {22, 2222}})},
        {tmap, 2311, std::nullopt, fuzzres::PairMap({{2, 2142}})},
        {pmap, 2266, std::nullopt, fuzzres::PairMap({{0, 1}, {5, 3}})},
        {pmap, 2320, std::nullopt, fuzzres::PairMap({{0, 1}, {2, 2}})},
        {pmap, 2321, std::nullopt, fuzzres::PairMap({{0, 1}, {2, 2}})},
        {pmap, 2322, std::nullopt, fuzzres::PairMap({{0, 1}, {2, 2}})},
        {pmap, 2323, std::nullopt, fuzzres::PairMap({{0, 1}, {2, 2}})},
        {pmap, 2324, std::nullopt, fuzzres::PairMap({{0, 1}, {2, 3}})},
        {pmap, 2325, std::nullopt, fuzzres::PairMap({{0, 1}, {13, 4}})},
        {res::MakeResType("TAGs"), 2300, std::nullopt,
         fuzzres::TagTexts({{31, "Ja"}, {30, "Nein"}, {3001, "monatlich am 1."}, {3105, "quartalsweise"}, {2150, "ohne"},
               {2156, "Spende"}, {2000, "keine"}, {2046, "Dauer"}, {2101, "Beleg"}, {2104, "Online"},
               {2202, "Ueberweisung"}, {2211, "Lastschrift"}, {2222, "Auszug"}, {2142, "Folge"}})},
    };
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    if (!image || res::OpenResImage(*image) <= 0)
        std::abort();
}

const std::vector<int16_t>& FieldNumbers()
{
    static const std::vector<int16_t> fields = [] {
        std::vector<int16_t> list{0, -1, 143, 999, 5000, 8028, 9000};
        for (int16_t f = 1; f <= 60; ++f)
            list.push_back(f);
        for (int16_t f = 101; f <= 158; ++f)
            list.push_back(f);
        for (int16_t f = 5015; f <= 5018; ++f)
            list.push_back(f);
        for (int16_t f = 8001; f <= 8027; ++f)
            list.push_back(f);
        return list;
    }();
    return fields;
}

constexpr int16_t kKinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 20, 22};

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

std::vector<uint8_t> ImageOf(TKontoeintrag* entry, bool isTemplate)
{
    std::vector<uint8_t> image(isTemplate ? kVorlageRecordLength : kKontoeintragRecordLength);
    entry->WriteRecord(image.data());
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzEntryUnits();
    OpenEntryResources();
    gEntryTags = new TTagtextList();
    gEntryTags->InitTagtextList();
    gEntryTags->ReadTags(2300);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 600)
        return 0;
    const std::vector<int16_t>& fields = FieldNumbers();
    const int16_t field = fields[data[0] % fields.size()];
    const bool isTemplate = data[1] >= 224;
    const int16_t kind = kKinds[data[1] % std::size(kKinds)];
    // The names of accounts are looked up in the database.
    const int16_t entryField = isTemplate && field >= 3 && field <= 58 ? static_cast<int16_t>(field - 2) : field;
    if (entryField == 4 || entryField == 8)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    TKontoeintrag* entry = isTemplate ? static_cast<TKontoeintrag*>(NewVorlageKontoeintrag(kind))
                                      : NewKontoeintrag(kKontoeintragType, 0, kind);
    entry->fAenderungBeibehalten = true;
    const std::vector<uint8_t> before = ImageOf(entry, isTemplate);
    const bool taken = entry->ImportFieldText(field, text, gEntryTags);
    if (!taken)
        Require(ImageOf(entry, isTemplate) == before);
    (void)entry->CompleteImportBetraege();
    for (const int16_t each : fields)
        for (const int16_t format : {1, 2, 3, 4, 5}) {
            std::string written;
            entry->GetColumnText(each, format, written);
            Require(written.size() <= 255);
        }
    ReleaseEntity(entry);
    return 0;
}
