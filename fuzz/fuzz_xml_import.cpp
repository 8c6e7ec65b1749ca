// An imported database document comes from outside: the pull-reading node
// source and the import driver must take any bytes, stay inside their
// buffers, free every node and entity, and end either normally or with the
// one documented failure of a malformed document (error 0, message item 8
// of string list 1351). Elements "e" become entities of a test kind that
// reads three fields, validates, asks for a second pass when its first
// field begins with "2", and is stored nowhere; elements "t" have their
// text read in the three modes into a buffer whose size the first byte
// chooses; "r" is a root whose children are imported in turn.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "UCFXMLReader.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"

namespace {

constexpr uint32_t kFuzzKind = 0x46555A5A; // 'FUZZ'

class FuzzImportLog : public XMLImportLog {
public:
    void Append(std::string_view, bool) override {}
    void Show() override {}
    bool IsShown() override { return false; }
    void Close() override {}
};

XMLImportLog* MakeFuzzImportLog() { return new FuzzImportLog(); }

class TFuzzImportThing : public TEntity {
public:
    void Release() override { Free(); }
    void Save(void*, int32_t) override {}
    void DiscardXMLImport() override {}
    int16_t GetColumnCount() override { return 3; }
    void GetColumnTitle(int16_t field, std::string& text) override {
        static const char* const kTitles[] = {"Name", "Betrag", "Notiz"};
        text = field >= 1 && field <= 3 ? kTitles[field - 1] : "";
    }
    bool ImportFieldText(int16_t field, std::string_view text, void*) override {
        if (field < 1 || field > 3 || text.size() > 20)
            return false;
        fields[field - 1] = text;
        return true;
    }
    void Validate(mm::Handle& messages, bool& ok) override {
        ok = fields[1].find('x') == std::string::npos;
        if (!fields[2].empty())
            messages = mm::NewHandleFromBytes(fields[2].data(), static_cast<int32_t>(fields[2].size()));
    }
    bool ReadFromXML(XMLNode node, void* parameter, TXMLReader* reader, bool skip, bool& again, void* context,
                     mm::Handle map) override {
        const bool ok = TEntity::ReadFromXML(node, parameter, reader, skip, again, context, map);
        if (!skip && !fields[0].empty() && fields[0][0] == '2')
            again = true;
        return ok;
    }

    std::string fields[3];
};

class TFuzzImportReader : public TCFXMLReader {
public:
    int32_t capacity = 0;

    TEntity* CreateEntityForElement(std::string_view tag, void*, void*& context, bool& isNew) override {
        context = nullptr;
        isNew = false;
        if (tag != "e")
            return nullptr;
        auto* thing = new TFuzzImportThing();
        thing->IEntity(kFuzzKind, 0, nullptr, kStoredEntityTag, false, false);
        isNew = true;
        return thing;
    }
    TEntity* ImportEntity(std::string_view tag, XMLNode node, int32_t index, void* parameter) override {
        if (tag == "r") {
            ImportChildren(node, parameter);
            return nullptr;
        }
        if (tag == "t") {
            ReadInEveryMode(node);
            return nullptr;
        }
        return TCFXMLReader::ImportEntity(tag, node, index, parameter);
    }
    // Guard bytes on both sides of the buffer catch a write outside it.
    void ReadInEveryMode(XMLNode node) {
        for (int16_t mode = 0; mode <= 2; ++mode) {
            std::vector<uint8_t> text(static_cast<size_t>(capacity) + 16, 0xA5);
            int32_t count = -1;
            bool decrypted = false;
            if (ReadElementText(node, text.data() + 8, capacity, count, mode, decrypted) &&
                (count < 0 || count > capacity))
                std::abort();
            for (size_t i = 0; i < 8; ++i)
                if (text[i] != 0xA5 || text[text.size() - 1 - i] != 0xA5)
                    std::abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitUXMLUtils();
    InitUEntity();
    SetXMLImportLogMaker(&MakeFuzzImportLog);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024)
        return 0;
    auto* reader = new TFuzzImportReader();
    reader->InitCFXMLReader();
    reader->capacity = data[0] % 64;
    reader->SetSourceData(data + 1, static_cast<int32_t>(size - 1));
    try {
        reader->ReadDocument();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // A malformed document is refused by the check before the import;
        // one that fails only in the import's own read is logged.
        const bool refused = failure.error == kXMLDocumentUnreadable;
        const bool logged =
            failure.error == 0 && failure.message == MakeMessageNumber(kXMLParseErrorItem, kXMLImportTextList);
        if (!refused && !logged)
            std::abort();
    }
    if (reader->fSectionDepth != 0)
        std::abort();
    reader->Free();
    return 0;
}
