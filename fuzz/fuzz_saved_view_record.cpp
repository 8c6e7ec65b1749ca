// A saved view's record comes from the user's database file and its columns
// from imported text files. The first byte chooses: a record image read into
// a view, or a column whose text (the rest) the import takes. Whatever the
// bytes, reading stays inside the record and the five rows, and raises
// nothing; the view written again and read back holds what it held; a
// refused column leaves every column as it was.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzResources.h"
#include "UEntity.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "USicht.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

void OpenSavedViewResources() {
    const std::vector<res::ResourceEntry> entries = {
        {res::MakeResType("STR#"), 1226, std::nullopt, fuzzres::StringList({"Nein", "Ja"})},
    };
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    if (!image || res::OpenResImage(*image) <= 0)
        std::abort();
}

TSicht* NewView() {
    auto* sicht = new TSicht();
    sicht->InitSicht(0, -1, nullptr);
    return sicht;
}

// The columns that need neither the database nor the menus.
std::vector<std::string> Columns(TSicht* sicht) {
    std::vector<std::string> texts;
    for (int16_t column = 1; column <= kSichtColumnCount; ++column) {
        if (column == 3 || column == 8)
            continue;
        std::string text;
        sicht->GetColumnText(column, 3, text);
        texts.push_back(text);
    }
    return texts;
}

std::vector<uint8_t> Image(TSicht* sicht) {
    std::vector<uint8_t> image(kSichtRecordLength);
    sicht->WriteRecord(image.data());
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitUXMLUtils();
    InitUEntity();
    InitUNumbers();
    InitUMapPopup();
    InitUZentavoDialogItems();
    OpenSavedViewResources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kSichtRecordLength + 1)
        return 0;
    TSicht* sicht = NewView();
    if (data[0] < 64) {
        std::vector<uint8_t> record(kSichtRecordLength);
        std::memcpy(record.data(), data + 1, size - 1);
        sicht->ReadRecord(record.data());
        if (sicht->fRowCount < 0 || sicht->fRowCount > kSichtMaxRows)
            std::abort();
        (void)Columns(sicht);
        const std::vector<uint8_t> written = Image(sicht);
        TSicht* again = NewView();
        again->ReadRecord(written.data());
        if (Image(again) != written)
            std::abort();
        ReleaseEntity(again);
    } else {
        const auto field = static_cast<int16_t>(data[0] - 64 < 32 ? data[0] - 64 : 500);
        if (field == 3 || field == 8) {
            ReleaseEntity(sicht);
            return 0;
        }
        const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
        const auto before = Columns(sicht);
        if (!sicht->ImportFieldText(field, text, nullptr) && Columns(sicht) != before)
            std::abort();
        if (sicht->fRowCount < 0 || sicht->fRowCount > kSichtMaxRows)
            std::abort();
    }
    ReleaseEntity(sicht);
    return 0;
}
