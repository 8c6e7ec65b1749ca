// Arbitrary bytes imported as delimited text into a small record kind of
// three fields (a name that is the stored key, a yes/no flag, a number
// of up to nine digits), read from a file with a small buffer or handed over as event
// text. What is stored must be exactly what a plain reference splitter
// finds: one record per line (CR, LF, CR LF), empty lines skipped, lines
// longer than the buffer left out whole, fields cut to 255 bytes, a
// record kept only when every field is taken, the first of each name kept.
// The import must end with no failure in file form and only with a field's
// or record's code in event form.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "NullEntityModel.h"
#include "UFailure.h"
#include "UImportCommand.h"
#include "UTagtextList.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"

namespace {

struct FuzzRecord {
    std::string name;
    bool flag = false;
    int32_t amount = 0;
};
FuzzRecord* AsFuzzRecord(TEntity* e) { return reinterpret_cast<FuzzRecord*>(e); }

bool FuzzAcceptsField(FuzzRecord& r, int16_t field, std::string_view text) {
    switch (field) {
    case 1:
        if (text.find('?') != std::string_view::npos)
            return false;
        r.name.assign(text);
        return true;
    case 2:
        return TextToBoolean(text, r.flag, nullptr);
    case 3:
        if (text.empty()) {
            r.amount = 0;
            return true;
        }
        // Up to nine digits.
        if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        r.amount = std::stoi(std::string(text));
        return true;
    default:
        return false;
    }
}

class FuzzKindModel : public NullEntityModel {
public:
    std::vector<std::unique_ptr<FuzzRecord>> made;
    std::vector<std::string> stored;
    std::set<std::string> names;

    void GetDisplayName(TEntity* e, std::string& name) override { name = AsFuzzRecord(e)->name; }
    void Save(TEntity*, void*, bool) override { abort(); } // the rule is skip all
    TEntity* CreateEntity(TEntityList*) override {
        made.push_back(std::make_unique<FuzzRecord>());
        return reinterpret_cast<TEntity*>(made.back().get());
    }
    bool ImportFieldText(TEntity* e, int16_t field, std::string_view text, TTagtextList*) override {
        if (text.size() > 255)
            abort();
        return FuzzAcceptsField(*AsFuzzRecord(e), field, text);
    }
    int16_t GetEntityColumnCount(TEntity*) override { return 3; }
    // No remarks text: nothing opens the log window.
    void Validate(TEntity* e, std::string& problems, bool& ok) override {
        problems.clear();
        ok = !AsFuzzRecord(e)->name.empty();
    }
    void CopyFrom(TEntity* e, TEntity* source) override { *AsFuzzRecord(e) = *AsFuzzRecord(source); }
    void Insert(TEntity* e) override {
        const std::string& name = AsFuzzRecord(e)->name;
        if (!names.insert(name).second)
            Failure(kDuplicateKeyError, 0);
        stored.push_back(name);
    }
};

// Refusals are counted here instead of opening the log window.
class TFuzzImportCommand : public TImportCommand {
public:
    int logged = 0;
    void ShowLogWindow() override { ++logged; }
    TLogErrorView* CreateLogView() override { return nullptr; }
    int16_t LogFieldError(int16_t column, std::string_view text) override {
        if (!fFileMode)
            return TImportCommand::LogFieldError(column, text);
        ++logged;
        return -1;
    }
};

// The plain reading of the same bytes.
struct ReferenceResult {
    std::vector<std::string> stored;
    int32_t error = 0; // event form: the code of the first refusal
};

ReferenceResult ReferenceImport(std::string_view text, int32_t bufferSize, bool fileForm) {
    ReferenceResult result;
    std::set<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        if (fileForm && static_cast<int32_t>(line.size()) > bufferSize)
            continue;
        FuzzRecord record;
        int16_t column = 1;
        size_t from = 0;
        bool refused = false;
        for (;;) {
            size_t stop = line.find('\t', from);
            if (stop == std::string_view::npos)
                stop = line.size();
            // A field runs at most 32767 bytes before the next one starts.
            stop = std::min(stop, from + 32767);
            std::string_view field = line.substr(from, stop - from);
            if (field.size() > 255)
                field = field.substr(0, 255);
            if (column <= 3 && !FuzzAcceptsField(record, column, field)) {
                refused = true;
                result.error = -1000 - column;
                break;
            }
            ++column;
            from = stop + 1;
            if (from >= line.size())
                break;
        }
        for (; !refused && column <= 3; ++column)
            if (!FuzzAcceptsField(record, column, "")) {
                refused = true;
                result.error = -1000 - column;
            }
        if (!refused && record.name.empty()) {
            refused = true;
            result.error = -1000;
        }
        if (refused) {
            if (!fileForm)
                return result;
            result.error = 0;
            continue;
        }
        if (names.insert(record.name).second)
            result.stored.push_back(record.name);
    }
    return result;
}

FuzzKindModel* gFuzzKinds = nullptr;
std::string gFuzzImportFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFuzzKinds = new FuzzKindModel();
    SetEntityViewModel(gFuzzKinds);
    SetEntityRecordModel(gFuzzKinds);
    char pattern[] = "/tmp/zentavo-fuzz-import-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        abort();
    gFuzzImportFile = std::string(folder) + "/lines.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    const bool fileForm = (data[0] & 0x80) == 0;
    const int32_t bufferSize = 4 + (data[0] & 0x3F);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    gFuzzKinds->stored.clear();
    gFuzzKinds->names.clear();
    gFuzzKinds->made.clear();

    auto* command = new TFuzzImportCommand();
    int32_t error = 0;
    try {
        command->InitImportCommand(kImportCommand, nullptr, nullptr, reinterpret_cast<TEntityList*>(gFuzzKinds), 13,
                                   9, kImportFileType, static_cast<int16_t>(bufferSize), -1, -1);
        command->fDuplicateRule = kDuplicateSkipAll;
        if (fileForm) {
            if (files::ReplaceFile(gFuzzImportFile, reinterpret_cast<const unsigned char*>(text.data()), text.size()))
                abort();
            files::FSSpec spec{};
            int16_t ref = 0;
            if (files::MakeFSSpec(gFuzzImportFile, spec) || files::FSpOpenDF(spec, 1, ref))
                abort();
            command->fFileRef = ref;
            command->CountRecords();
            for (int32_t n = 1; command->ImportRecord(n); ++n) {
            }
        } else {
            command->SetEventData(text, -1000, kDuplicateSkipAll);
            command->DoIt();
        }
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    command->Free();

    const ReferenceResult expected = ReferenceImport(text, bufferSize, fileForm);
    if (error != expected.error || gFuzzKinds->stored != expected.stored) {
        fprintf(stderr, "imported %zu records with %d, the reference %zu with %d\n", gFuzzKinds->stored.size(),
                error, expected.stored.size(), expected.error);
        abort();
    }
    return 0;
}
