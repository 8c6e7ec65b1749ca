#include "UDatabaseSchema.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "resources/ResourceManager.h"

namespace {

constexpr res::ResType kIFIL = res::MakeResType("ifil");
constexpr res::ResType kIIDX = res::MakeResType("iidx");
constexpr res::ResType kISEG = res::MakeResType("iseg");
constexpr res::ResType kALTK = res::MakeResType("ALTK");

uint16_t BigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Flip16(uint8_t* p)
{
    const uint16_t v = BigEndian16(p);
    std::memcpy(p, &v, 2);
}

void Flip32(uint8_t* p)
{
    const uint32_t v = BigEndian32(p);
    std::memcpy(p, &v, 4);
}

// Checks the size against records of `recordSize` (exactly `exact` of
// them when not 0).
int16_t RecordsFit(size_t size, size_t recordSize, size_t exact)
{
    if (exact != 0)
        return size < recordSize * exact ? kSchemaDataTooShort : size > recordSize * exact ? kSchemaDataTooLong : 0;
    return size % recordSize != 0 ? kSchemaDataTooLong : 0;
}

// A detached, host-order copy of one schema resource.
struct LoadedResource {
    std::vector<uint8_t> bytes;
    std::string name;
};

LoadedResource LoadSchemaResource(res::ResType type, int16_t id, bool byIndex, int16_t (*flip)(std::span<uint8_t>))
{
    mm::Handle handle = byIndex ? res::Get1IndResource(type, id) : res::Get1Resource(type, id);
    FailNilResource(handle);
    LoadedResource loaded;
    const int32_t size = mm::GetHandleSize(handle);
    loaded.bytes.assign(reinterpret_cast<const uint8_t*>(*handle), reinterpret_cast<const uint8_t*>(*handle) + size);
    if (byIndex) {
        int16_t ignoredId = 0;
        res::ResType ignoredType = 0;
        res::GetResInfo(handle, &ignoredId, &ignoredType, &loaded.name);
    }
    res::ReleaseResource(handle);
    if (flip != nullptr)
        FailOSErr(flip(loaded.bytes));
    return loaded;
}

// Makes the schema's resource file current for a scope.
class SchemaFileScope {
public:
    SchemaFileScope() : fPrevious(res::CurResFile()) { res::UseResFile(SchemaResourceFile()); }
    ~SchemaFileScope() { res::UseResFile(fPrevious); }
    SchemaFileScope(const SchemaFileScope&) = delete;
    SchemaFileScope& operator=(const SchemaFileScope&) = delete;

private:
    int16_t fPrevious;
};

} // namespace

int16_t FlipIFILResource(std::span<uint8_t> data)
{
    if (int16_t fit = RecordsFit(data.size(), sizeof(TIFILResource), 1); fit != 0)
        return fit;
    uint8_t* p = data.data();
    Flip32(p);
    for (size_t at = 4; at < 20; at += 2)
        Flip16(p + at);
    for (size_t at = 20; at < 32; at += 4)
        Flip32(p + at);
    Flip16(p + 32);
    return 0;
}

int16_t FlipIIDXResource(std::span<uint8_t> data)
{
    if (int16_t fit = RecordsFit(data.size(), sizeof(TIIDXResource), 0); fit != 0)
        return fit;
    for (size_t record = 0; record < data.size(); record += sizeof(TIIDXResource)) {
        uint8_t* p = data.data() + record;
        for (size_t at = 0; at < 12; at += 2)
            Flip16(p + at);
        for (size_t at = 12; at < 32; at += 4)
            Flip32(p + at);
    }
    return 0;
}

int16_t FlipISEGResource(std::span<uint8_t> data)
{
    if (int16_t fit = RecordsFit(data.size(), sizeof(TISEGResource), 0); fit != 0)
        return fit;
    for (size_t at = 0; at < data.size(); at += 2)
        Flip16(data.data() + at);
    return 0;
}

bool ReadCIDResource(std::span<const uint8_t> data, TCIDResource& out)
{
    if (data.size() != 8)
        return false;
    out.kind = BigEndian32(data.data());
    out.fileNo = static_cast<int16_t>(BigEndian16(data.data() + 4));
    out.batch = static_cast<int16_t>(BigEndian16(data.data() + 6));
    return true;
}

bool ReadDFIDResource(std::span<const uint8_t> data, int32_t& out)
{
    if (data.size() != 4)
        return false;
    out = static_cast<int32_t>(BigEndian32(data.data()));
    return true;
}

int16_t SchemaResourceFile()
{
    const int16_t application = GetAppResFile();
    return application != 0 ? application : res::CurResFile();
}

void LoadAltSequence(TAlternateSequence table)
{
    SchemaFileScope scope;
    const LoadedResource loaded = LoadSchemaResource(kALTK, 0, false, nullptr);
    FailOSErr(RecordsFit(loaded.bytes.size(), 256, 1));
    for (size_t i = 0; i < 256; ++i)
        table[i] = loaded.bytes[i];
}

void LoadSchemaFrom(const char* hostPath, SchemaProc proc, void* context)
{
    SchemaFileScope scope;
    const int16_t count = res::Count1Resources(kIFIL);
    for (int16_t i = 1; i <= count; ++i) {
        const LoadedResource file = LoadSchemaResource(kIFIL, i, true, FlipIFILResource);
        TIFILResource form;
        std::memcpy(&form, file.bytes.data(), sizeof form);
        const std::string memberName = std::string(hostPath) + "!" + file.name;

        const LoadedResource indexes =
            LoadSchemaResource(kIIDX, static_cast<int16_t>(form.indexResourceId & 0xFFFF), false, FlipIIDXResource);
        const size_t indexCount = indexes.bytes.size() / sizeof(TIIDXResource);
        std::vector<TIndexDefinition> indexTable(indexCount);
        std::vector<std::vector<TSegmentDefinition>> segmentTables(indexCount);
        for (size_t x = 0; x < indexCount; ++x) {
            TIIDXResource indexForm;
            std::memcpy(&indexForm, indexes.bytes.data() + x * sizeof indexForm, sizeof indexForm);
            const LoadedResource segments = LoadSchemaResource(
                kISEG, static_cast<int16_t>(indexForm.segmentResourceId & 0xFFFF), false, FlipISEGResource);
            auto& table = segmentTables[x];
            table.resize(segments.bytes.size() / sizeof(TISEGResource));
            std::memcpy(table.data(), segments.bytes.data(), table.size() * sizeof(TISEGResource));
            int32_t keyLength = 0;
            for (TSegmentDefinition& segment : table) {
                segment.offset = static_cast<int16_t>(segment.offset + 2);
                keyLength += segment.length;
                if (segment.mode == 2)
                    segment.mode = kSegmentAlternateSequence;
            }
            TIndexDefinition& index = indexTable[x];
            index.keyLength = static_cast<int16_t>(keyLength + (indexForm.duplicates == 1 ? 4 : 0));
            index.word2 = indexForm.word2;
            index.duplicates = indexForm.duplicates;
            index.word6 = indexForm.word6;
            index.word8 = indexForm.word8;
            index.segmentCount = static_cast<int16_t>(table.size());
            index.segments = table.data();
            index.long16 = indexForm.long16;
            index.long20 = indexForm.long20;
            index.long24 = indexForm.long24;
            index.long28 = indexForm.long28;
        }

        TFileDefinition definition;
        definition.name = memberName.c_str();
        definition.fileNo = form.fileNo;
        definition.recordLength = static_cast<int16_t>(form.recordLength + 2);
        definition.word8 = form.word8;
        definition.word10 = form.word10;
        definition.indexCount = static_cast<int16_t>(indexCount);
        definition.word14 = form.word14;
        definition.word16 = form.word16;
        definition.word18 = form.word18;
        definition.indexes = indexTable.data();
        definition.long24 = form.long24;
        definition.long28 = form.long28;
        definition.rebuildOption = form.rebuildOption;
        proc(file.name.c_str(), definition, context);
    }
}
