// Statement files, kernel answers and import scripts fill the retrieval
// document's turnover record with whatever texts they carry; the document
// then makes a pending entry of it. The input is cut at line feeds: the
// first line holds the switches (debit flag, data centre 17, business code,
// booking key, text key), the next lines the record's variables in a fixed
// order, every further line is a purpose line. Whatever the texts, building
// must raise nothing and every text of the entry must keep within its
// width; a read beyond a field is the sanitizer's to catch.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzEntryUnits.h"
#include "UAbrufDocument.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UList.h"

namespace {

// The record's variables in the order of the input's lines.
constexpr int32_t kRecordVariables[] = {96, 97, 77, 188, 13, 11, 12, 14, 15, 146, 147, 79,  80,  102, 130,
                                        198, 202, 203, 204, 205, 206, 207, 208, 117, 9, 67, 199, 201};

TEigenkonto* gAccount = nullptr;
TAbrufDocument* gDocument = nullptr;

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzEntryUnits();
    gAccount = new TEigenkonto();
    gAccount->IEigenkonto(12, nullptr);
    gAccount->SetBezeichnung("Girokonto");
    gDocument = new TAbrufDocument();
    gDocument->InitAbrufDocument();
    gDocument->SetAccount(gAccount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > 2048)
        return 0;
    TAbrufDocument& doc = *gDocument;
    doc.ClearRecord();
    doc.fRecord.bookingText.clear();
    doc.fRecord.bookingKey.clear();
    doc.SetVariable(78, (data[0] & 1) != 0 ? "true" : "false");
    doc.fDataCentre = (data[0] & 2) != 0 ? 17 : 0;
    doc.fRecord.textKey = (data[0] & 4) != 0 ? static_cast<int16_t>(data[1] % 120) : -1;
    doc.fRecord.textKeyExtension = static_cast<int16_t>(data[2] * 4);
    doc.ApplyBusinessCode(static_cast<int16_t>(data[3] | (data[4] << 8)));
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::vector<std::string_view> lines = Lines(text);
    std::size_t line = 0;
    for (int32_t number : kRecordVariables) {
        if (line >= lines.size())
            break;
        doc.SetVariable(number, lines[line++]);
    }
    if (line < lines.size())
        doc.ApplyBookingKey(lines[line++]);
    for (; line < lines.size(); ++line)
        doc.AddPurposeLine(lines[line]);

    TList* list = NewList();
    DMYLong date = 0;
    TKontoeintrag* entry = doc.BuildEntry(0, date, 0, list);
    Require(entry->fVerwendungszweck.size() <= 255);
    Require(entry->fFremdkontoName.size() <= 54);
    Require(entry->fFremdKontonummer.size() <= 43);
    Require(entry->fFremdBankcode.size() <= 11);
    Require(entry->fNotiz.size() <= 255);
    Require(doc.fRecord.purposeLines.size() <= 255);
    Require(doc.fRecord.medium.size() <= 15);
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        ReleaseEntity(static_cast<TEntity*>(list->At(i)));
    list->Free();
    doc.ClearDayList();
    return 0;
}
