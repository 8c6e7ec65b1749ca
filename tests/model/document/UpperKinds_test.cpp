// The kinds of the database document that live above the model (saved
// views, category rules, forms) are made by the makers their units
// register: with a maker each kind's records are counted for the progress,
// written as the kind's section in the document's order, in the order of
// the section's index, and read back into the emptied file as the same
// records; without one the records are reported and the document is still
// complete. The kinds here are stand-ins with the real kinds' codes and
// data files: two numbers behind the id.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "DocumentTestSupport.h"

namespace upperkindstest {

using namespace doctest;

struct UpperKind {
    uint32_t kind;
    int16_t file;
    int16_t imageLength;
    const char* element; // the kind's type name as an element
};

const UpperKind kUpperKinds[] = {
    {kDocumentViewKind, kDocumentViewFile, kDocumentViewRecordLength, "sicht"},
    {kDocumentRuleKind, kDocumentRuleFile, kDocumentRuleRecordLength, "kategorieregel"},
    {kDocumentFormKind, kDocumentFormFile, kDocumentFormRecordLength, "vordruck"},
};

// A record of one of the kinds: the id at 2, then two numbers at 6 and 10
// (the second is the key of the views' and the rules' second index).
class TUpperThing : public TEverIdentEntity {
    MA_DECLARE_CLASS(TUpperThing)
public:
    void IUpperThing(const UpperKind& kind)
    {
        fKind = &kind;
        IEntity(kind.kind, 0, nullptr, kStoredEntityTag, false, true);
    }
    int16_t GetFileNo() override { return fKind->file; }
    int16_t GetIDCounterNo() override { return fKind->file; }
    void GetIDKeySpec(TKeySpec& key) override { key = TKeySpec{1, 4, fKind->imageLength, true}; }
    void* NewRecordBuffer() override { return NewRecordImage(fKind->imageLength); }
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        PutRecordInt32(bytes, 2, fID);
        PutRecordInt32(bytes, 6, fFirst);
        PutRecordInt32(bytes, 10, fSecond);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetRecordInt32(bytes, 2);
        fFirst = GetRecordInt32(bytes, 6);
        fSecond = GetRecordInt32(bytes, 10);
    }
    int16_t GetColumnCount() override { return 2; }
    void GetColumnTitle(int16_t field, std::string& text) override
    {
        text = field == 1 ? "Erstes" : field == 2 ? "Zweites" : "";
    }
    void GetColumnText(int16_t field, int16_t, std::string& text) override
    {
        text = field == 1 ? std::to_string(fFirst) : field == 2 ? std::to_string(fSecond) : "";
    }
    bool ImportFieldText(int16_t field, std::string_view text, void*) override
    {
        int32_t value = 0;
        if ((field != 1 && field != 2) || !StringToLongint(std::string(text), value))
            return false;
        (field == 1 ? fFirst : fSecond) = value;
        return true;
    }
    int16_t GetXMLNameListID() override { return -1; }

    const UpperKind* fKind = nullptr;
    int32_t fFirst = 0;
    int32_t fSecond = 0;
};
ENTITY_TEST_CLASS(TUpperThing, TEverIdentEntity)

template <size_t N>
TEntity* MakeUpperThing(TEntity*)
{
    auto* thing = new TUpperThing();
    thing->IUpperThing(kUpperKinds[N]);
    return thing;
}

constexpr DocumentEntityMaker kMakers[] = {&MakeUpperThing<0>, &MakeUpperThing<1>, &MakeUpperThing<2>};

class UpperKinds : public DocumentTest {
protected:
    void TearDown() override
    {
        for (const UpperKind& kind : kUpperKinds)
            SetDocumentEntityMaker(kind.kind, nullptr);
        DocumentTest::TearDown();
    }
    static void Register()
    {
        for (size_t i = 0; i < std::size(kUpperKinds); ++i)
            SetDocumentEntityMaker(kUpperKinds[i].kind, kMakers[i]);
    }
    // Stores a record of the kind with the two numbers.
    static void Store(const UpperKind& kind, int32_t first, int32_t second)
    {
        auto* thing = new TUpperThing();
        thing->IUpperThing(kind);
        thing->PrepareNew();
        thing->fFirst = first;
        thing->fSecond = second;
        thing->Save(nullptr, 0);
        ReleaseEntity(thing);
    }
    // The stored records of the kind without their ids, sorted.
    static std::vector<std::vector<uint8_t>> Records(const UpperKind& kind)
    {
        struct Walk {
            const UpperKind* kind;
            std::vector<std::vector<uint8_t>> records;
        } walk{&kind, {}};
        std::vector<uint8_t> image(static_cast<size_t>(kind.imageLength));
        gCurrentDatabase->EachRecord(
            kind.file, TKeySpec{1, 4, kind.imageLength, false}, 0, image.data(), true,
            [](void* record, int16_t, void* data) {
                auto* w = static_cast<Walk*>(data);
                const auto* bytes = static_cast<const uint8_t*>(record);
                std::vector<uint8_t> copy(bytes, bytes + w->kind->imageLength);
                std::fill(copy.begin() + 2, copy.begin() + 6, uint8_t{0});
                w->records.push_back(std::move(copy));
                return true;
            },
            &walk);
        std::sort(walk.records.begin(), walk.records.end());
        return walk.records;
    }
    int32_t CountedItems()
    {
        WriterPtr writer = NewDocumentWriter(fFolder.File("zaehlen.xml"), false);
        return writer->CountItems();
    }
};

// Every kind's records become its elements, in the document's order (the
// views and rules after the orders, the templates between the rules and
// the forms, the user texts last); the views and rules in the order of
// their second index, the forms by id; each counted once for the progress.
// Read back into the emptied files they are the same records.
TEST_F(UpperKinds, EachKindIsWrittenInItsPlaceAndReadBack)
{
    Register();
    const int32_t before = CountedItems();
    const int32_t firsts[] = {30, 10, 20};
    for (const UpperKind& kind : kUpperKinds)
        for (const int32_t first : firsts)
            Store(kind, first, first + static_cast<int32_t>(kind.file));
    StoreUserText(fAnna->GetID(), 1, "Notiz");
    EXPECT_EQ(CountedItems(), before + 3 * static_cast<int32_t>(std::size(kUpperKinds)) + 1);

    const std::string document = Export();
    std::vector<std::string> sequence;
    for (const std::string& name : RootChildren(document))
        if (sequence.empty() || sequence.back() != name)
            sequence.push_back(name);
    auto at = [&](const std::string& name) {
        return std::find(sequence.begin(), sequence.end(), name) - sequence.begin();
    };
    EXPECT_LT(at("Kontoeintraege"), at("sicht")) << ::testing::PrintToString(sequence);
    EXPECT_EQ(at("sicht") + 1, at("kategorieregel")) << ::testing::PrintToString(sequence);
    EXPECT_LT(at("kategorieregel"), at("vordruck"));
    EXPECT_EQ(at("vordruck") + 1, at("Benutzertext"));

    std::map<int16_t, std::vector<std::vector<uint8_t>>> stored;
    for (const UpperKind& kind : kUpperKinds) {
        SCOPED_TRACE(kind.element);
        const std::regex element("<" + std::string(kind.element) + ">[\\s\\S]*?<erstes>([0-9]+)</erstes>[\\s\\S]*?</" +
                                 kind.element + ">");
        std::vector<std::string> order;
        for (auto it = std::sregex_iterator(document.begin(), document.end(), element); it != std::sregex_iterator();
             ++it)
            order.push_back((*it)[1]);
        // The forms by id, the others by their second index (the first
        // number's bytes, lowest byte first).
        const std::vector<std::string> expected = kind.kind == kDocumentFormKind
                                                      ? std::vector<std::string>{"30", "10", "20"}
                                                      : std::vector<std::string>{"10", "20", "30"};
        EXPECT_EQ(order, expected);
        EXPECT_NE(document.find("<zweites>" + std::to_string(10 + kind.file) + "</zweites>"), std::string::npos);
        stored[kind.file] = Records(kind);
        ASSERT_EQ(stored[kind.file].size(), 3u);
        gCurrentDatabase->DeleteAllRecords(kind.file);
    }

    Import(document);
    for (const UpperKind& kind : kUpperKinds) {
        SCOPED_TRACE(kind.element);
        EXPECT_EQ(Records(kind), stored[kind.file]);
    }
}

// Without the makers the records cannot become elements: each is reported
// in the document, which is complete all the same.
TEST_F(UpperKinds, WithoutAMakerTheRecordsAreReportedAndTheDocumentEnds)
{
    for (const UpperKind& kind : kUpperKinds)
        Store(kind, 5, 6);
    const std::string document = Export();
    for (const UpperKind& kind : kUpperKinds) {
        SCOPED_TRACE(kind.element);
        EXPECT_EQ(document.find("<" + std::string(kind.element) + ">"), std::string::npos);
    }
    EXPECT_NE(document.find("<!--"), std::string::npos) << "the records are reported";
    EXPECT_NE(document.find("</Zentavo>"), std::string::npos);
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(document), "");
}

} // namespace upperkindstest
