// A whole-database document comes from outside (a backup from anywhere, an
// Apple event's text). The document's reader must take any bytes: find
// kinds by their element names (letter case aside), make the entity of each
// kind through its factory, let it read its fields, stay inside its
// buffers and free every node and entity. Without a database to store into
// it ends normally or with one of the documented failures: the malformed
// document (error 0, message item 8 of string list 1351), a split or
// reporting record outside its entry (-50), or the missing database (-1,
// -108) once something would be stored.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "UEntity.h"
#include "UFailure.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"
#include "UZentavoXMLReader.h"

namespace {

class FuzzDocumentLog : public XMLImportLog {
public:
    void Append(std::string_view, bool) override {}
    void Show() override {}
    bool IsShown() override { return false; }
    void Close() override {}
};

XMLImportLog* MakeFuzzDocumentLog() { return new FuzzDocumentLog(); }

// Any root element: the kinds' own elements stand as roots here, so that
// the import behind the document check is reached without the program's
// resources (which name the document's root).
class TFuzzDocumentReader : public TZentavoXMLReader {
public:
    bool TakesRootElement(std::string_view) override { return true; }
};

bool IsDocumentedFailure(const TMAException& failure)
{
    if (failure.error == kXMLDocumentUnreadable)
        return true;
    if (failure.error == 0)
        return failure.message == MakeMessageNumber(kXMLParseErrorItem, kXMLImportTextList);
    return failure.error == kOrphanPartError || failure.error == -1 || failure.error == -108;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitUXMLUtils();
    InitUEntity();
    SetXMLImportLogMaker(&MakeFuzzDocumentLog);
    // The kind names as the program's 'TNMs' 1 has them.
    const struct {
        uint32_t kind;
        const char* name;
    } kinds[] = {{0x42414E4B, "Bank"},         {0x55534552, "Benutzer"},   {0x464B4F4E, "Fremdkonto"},
                 {0x454B4F4E, "Eigenkonto"},   {0x4B4F4E54, "Kontoeintrag"}, {0x4B4E5441, "OffenerAuftrag"},
                 {0x4B4F4B41, "Aufteilung"},   {0x4B415445, "Kategorie"},  {0x4B4F4D53, "Meldesatz"}};
    for (const auto& k : kinds)
        gTypeNames->AddString(k.kind, k.name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    auto* reader = new TFuzzDocumentReader();
    reader->InitZentavoXMLReader();
    reader->SetSourceData(data, static_cast<int32_t>(size));
    try {
        reader->ReadDocument();
    } catch (...) {
        if (!IsDocumentedFailure(CaughtFailure(std::current_exception())))
            std::abort();
    }
    if (reader->fSectionDepth != 0)
        std::abort();
    reader->Free();
    return 0;
}
