// An entity as XML: element names made from column titles, the document an
// entity writes (checked by xmllint), field maps from 'IMAP' resources, and
// reading fields back by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EntityTestKinds.h"
#include "SchemaResourceFile.h"
#include "TestFiles.h"
#include "UEntity.h"
#include "UXMLUtils.h"
#include "XMLTestSupport.h"
#include "XMLTestTree.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"

namespace {

using namespace entitytest;
using namespace xmltest;

// Builds small TThing entities, has them write themselves through an in-memory writer or read
// themselves from a hand-built node tree, and compares names, order and values. Titles pass
// through MakeXMLTagName on the way out and are matched again by FindXMLFieldByName on the way in,
// so both directions depend on the same column titles. A field map from the resource file opened
// in SetUp can restrict and reorder the fields. The map is kept per type code, which is why the
// map test uses two codes of its own instead of kThing.
constexpr uint32_t kMappedThing = 0x54535444; // 'TSTD'
constexpr uint32_t kUnmappedThing = 0x5453544D; // 'TSTM'

class EntityXML : public XMLResourcesTest {
protected:
    // Type names are registered once for the suite, after the base class and the entity unit have
    // started. They become the element names of whole entities: "Testding" is later found as
    // <testding> and "Geordnetes Ding" as <geordnetes_ding>.
    static void SetUpTestSuite()
    {
        XMLResourcesTest::SetUpTestSuite();
        StartEntityUnit();
        gTypeNames->AddString(kThing, "Testding");
        gTypeNames->AddString(kMappedThing, "Geordnetes Ding");
    }
    void SetUp() override
    {
        XMLResourcesTest::SetUp();
        std::string error;
        // The map lists field numbers in the order wanted: field 3 first, then field 1. Field 2 is
        // left out on purpose, so the map test can show both reordering and omission.
        const std::string source = storetest::WriteText(
            fFolder, "maps.json", R"({"resources": [{"type": "IMAP", "id": 2962, "values": [3, 1]}]})");
        const std::string compiled = storetest::CompileResources(fFolder, {source}, error);
        ASSERT_FALSE(compiled.empty()) << error;
        fMaps = res::OpenResFile(compiled);
        ASSERT_GT(fMaps, 0);
    }
    // A failed assertion in SetUp can leave fMaps at -1, so the file is closed only when a
    // positive reference was returned. The things are released first, while the resource file is
    // still open.
    void TearDown() override
    {
        for (TThing* thing : fThings)
            ReleaseEntity(thing);
        if (fMaps > 0)
            res::CloseResFile(fMaps);
    }
    // The fixture keeps the thing in fThings and releases it in TearDown, so a test must not
    // release it itself. Tests that use several things pass different ids to tell them apart.
    TThing* NewThing(int32_t id = 7)
    {
        auto* thing = new TThing();
        thing->IThing(nullptr, id);
        fThings.push_back(thing);
        return thing;
    }
    // Mac Roman texts written here in UTF-8.
    static std::string Roman(const std::string& utf8)
    {
        // Each character becomes a single byte in Mac Roman, the form the titles take inside an
        // entity. The argument must have a Mac Roman form, because the result is dereferenced
        // directly.
        return *cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman);
    }

    testfiles::TempFolder fFolder;
    int16_t fMaps = -1;
    std::vector<TThing*> fThings;
};

// A run of blanks and punctuation collapses to one underscore and is dropped at the end: in
// "Konto-Nr. (alt)" the ". (" gives one underscore and the ")" none. An XML name cannot start with
// a digit, so "2. Rate" gains a leading underscore. Umlauts and ß turn into two letters, and an
// empty title stays empty, which the writer relies on to recognise a field without a name.
TEST_F(EntityXML, TagNamesFromTitles)
{
    const struct {
        const char* title;
        const char* tag;
    } cases[] = {
        {"Konto-Nr. (alt)", "konto_nr_alt"},
        {"2. Rate", "_2_rate"},
        {"Währung", "waehrung"},
        {"ß", "ss"},
        {"Ö", "oe"},
        {"ÄÖÜ äöü", "aeoeue_aeoeue"},
        {"Betrag/Soll?", "betrag_soll"},
        {"Überweisungen", "ueberweisungen"},
        {"", ""},
    };
    TThing* thing = NewThing();
    for (const auto& c : cases) {
        std::string tag;
        thing->MakeXMLTagName(Roman(c.title), tag);
        EXPECT_EQ(tag, c.tag) << c.title;
    }
    // Other letters stay, lower-cased as Mac Roman text.
    std::string tag;
    thing->MakeXMLTagName(Roman("Éinzug"), tag);
    EXPECT_EQ(tag, Roman("éinzug"));
    // Names are cut at 255 characters, so 300 letters lose their last 45.
    thing->MakeXMLTagName(std::string(300, 'A'), tag);
    EXPECT_EQ(tag, std::string(255, 'a'));
}

// Every name the kinds make from their titles is an XML name, and a field
// without a title becomes a comment that keeps the document well-formed
// even when its text holds "--".
TEST_F(EntityXML, AWrittenEntityIsAWellFormedDocument)
{
    if (!HaveProgram("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    TThing* thing = NewThing();
    // Field numbers count from 1 in this list, so the empty title belongs to field 4 and "Éinzug"
    // to the last field, number 11. The checks below rely on both positions.
    thing->fTitles = {"Name", "Betrag", "Notiz", "", "2. Rate", "Konto-Nr. (alt)", Roman("Währung"),
                      Roman("Straße"), Roman("Öl"), "Betrag/Soll?", Roman("Éinzug")};
    thing->fName = "Miete & Co";
    thing->fValue = 12;
    thing->fNote = "<Juni>";
    thing->fExtra = "a--b-";
    auto writer = NewMemoryWriter();
    // The entity needs an enclosing element here because the XPath query further down starts at
    // /liste. The output is read only after FinishDocument, when the open elements have been
    // closed.
    TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "liste", true);
    thing->WriteToXML(root, nullptr, writer.get());
    writer->FinishDocument();
    const std::string document = writer->fOutput;
    EXPECT_EQ(XmllintComplaint(document), "") << document;
    EXPECT_NE(document.find("<testding>"), std::string::npos) << document;
    EXPECT_NE(document.find("<name>Miete &amp; Co</name>"), std::string::npos) << document;
    EXPECT_NE(document.find("<notiz>&lt;Juni&gt;</notiz>"), std::string::npos) << document;
    // XML forbids two hyphens in a row inside a comment, so the writer puts a blank between them:
    // "a--b-" comes out beginning "a- -b-". The number 4 is the position of the empty title.
    EXPECT_NE(document.find("<!-- fieldIndex 4: <>a- -b-4</> -->"), std::string::npos) << document;
    EXPECT_NE(document.find("<_2_rate>"), std::string::npos);
    EXPECT_NE(document.find("<waehrung>"), std::string::npos);
    EXPECT_NE(document.find("<strasse>"), std::string::npos);
    // The names as an outside reader sees them, in UTF-8.
    testfiles::TempFolder folder;
    const std::string path = WriteTempFile(folder, "thing.xml", document);
    // last() picks the element of the eleventh title, whose accented letter is the one most likely
    // to suffer from a wrong encoding. Error output is merged in, so a complaint from xmllint
    // makes the comparison fail visibly.
    const std::string names = OutputOf("xmllint --encode UTF-8 --xpath 'name(/liste/testding/*[last()])' '" + path +
                                       "' 2>&1");
    EXPECT_EQ(names, "éinzug\n");
}

TEST_F(EntityXML, FieldMapsComeFromTheirResourceOnceAndOrderTheFields)
{
    TThing* thing = NewThing();
    // A type code not used by the other tests keeps the cached map away from them, and theirs away
    // from this one.
    thing->SetTypeCode(kMappedThing);
    thing->fFieldMapID = 2962;
    thing->fName = "Miete";
    thing->fNote = "Juni";
    mm::Handle map = thing->GetXMLFieldMap();
    ASSERT_NE(map, nullptr);
    // Two 16-bit field numbers make four bytes; the size of the handle is what tells how many
    // fields the map has.
    EXPECT_EQ(mm::GetHandleSize(map), 4);
    const auto* fields = reinterpret_cast<const int16_t*>(*map);
    EXPECT_EQ(fields[0], 3) << "host order";
    EXPECT_EQ(fields[1], 1);
    // The second call must return the very same handle, not an equal copy, so callers share it and
    // must not dispose of it.
    EXPECT_EQ(thing->GetXMLFieldMap(), map) << "kept for the kind";

    auto writer = NewMemoryWriter();
    thing->WriteToXML(writer->fHeaderElement, nullptr, writer.get());
    writer->FinishDocument();
    const std::string& document = writer->fOutput;
    const size_t note = document.find("<notiz>Juni</notiz>");
    const size_t name = document.find("<name>Miete</name>");
    ASSERT_NE(note, std::string::npos) << document;
    ASSERT_NE(name, std::string::npos) << document;
    // The map is {3, 1}, so Notiz precedes Name although Name has the lower field number.
    EXPECT_LT(note, name);
    EXPECT_EQ(document.find("betrag"), std::string::npos) << "a field the map leaves out is not written";
    EXPECT_NE(document.find("<geordnetes_ding>"), std::string::npos);

    // The result is the field number, not the place in the map: Name stands second in {3, 1} but
    // yields 1. Case is ignored and 0 means not found. Without a map the search covers the
    // entity's fields, and the whole name has to match, so "betrags" finds nothing.
    EXPECT_EQ(thing->FindXMLFieldByName("NAME", map), 1);
    EXPECT_EQ(thing->FindXMLFieldByName("betrag", map), 0) << "not in the map";
    EXPECT_EQ(thing->FindXMLFieldByName("Betrag", nullptr), 2);
    EXPECT_EQ(thing->FindXMLFieldByName("betrags", nullptr), 0);

    TThing* unmapped = NewThing(8);
    unmapped->SetTypeCode(kUnmappedThing);
    // The resource file holds only map 2962, so asking for 2963 is a failure and not an empty map.
    // An id of -1 asks for no map at all and gives null quietly.
    unmapped->fFieldMapID = 2963;
    EXPECT_EQ(storetest::FailureOf([&] { unmapped->GetXMLFieldMap(); }).error, -192);
    unmapped->fFieldMapID = -1;
    EXPECT_EQ(unmapped->GetXMLFieldMap(), nullptr);
}

TEST_F(EntityXML, ReadingTakesKnownFieldsIgnoresUnknownOnesAndStopsAtARefusedText)
{
    auto reader = NewTreeReader();
    bool again = false;

    // The tree mixes what a reader has to tolerate: a name in other case, blank text between
    // elements, an element no title matches, and a comment such as the writer leaves for untitled
    // fields. None of these may produce a report.
    NodePtr good = Element("testding", Nodes(Element("NAME", Nodes(Text("Miete"))), Blank("\n  "),
                                             Element("unbekannt", Nodes(Text("x"))),
                                             Element("Betrag", Nodes(Text("12"))), Comment("fieldIndex 4")));
    TThing* thing = NewThing();
    EXPECT_TRUE(thing->ReadFromXML(AsXML(good.get()), nullptr, reader.get(), false, again, nullptr, nullptr));
    EXPECT_EQ(thing->fName, "Miete");
    EXPECT_EQ(thing->fValue, 12);
    EXPECT_TRUE(reader->fReports.empty());

    NodePtr refused = Element("testding", Nodes(Element("name", Nodes(Text("Pacht"))),
                                                Element("betrag", Nodes(Text("12x"))),
                                                Element("notiz", Nodes(Text("nie")))));
    TThing* other = NewThing(9);
    EXPECT_FALSE(other->ReadFromXML(AsXML(refused.get()), nullptr, reader.get(), false, again, nullptr, nullptr));
    // The refused text is logged too, since the field was offered "12x" before it declined. The
    // missing third entry proves that reading ended there, while "Pacht", taken earlier, stays in
    // place.
    EXPECT_EQ(other->fImported, (std::vector<std::pair<int16_t, std::string>>{{1, "Pacht"}, {2, "12x"}}));
    EXPECT_EQ(other->fNote, "") << "the import stopped at the refused field";
    ASSERT_EQ(reader->fReports.size(), 1u);
    EXPECT_EQ(reader->fReports[0].kind, "unexpected");
    EXPECT_EQ(reader->fReports[0].node, "betrag");
    EXPECT_EQ(reader->fReports[0].text, "12x");
    EXPECT_FALSE(reader->fReports[0].warning);

    TThing* skipped = NewThing(10);
    // With the fourth argument true the element is passed over: the same tree that failed above
    // now succeeds because none of its fields is imported.
    EXPECT_TRUE(skipped->ReadFromXML(AsXML(refused.get()), nullptr, reader.get(), true, again, nullptr, nullptr));
    EXPECT_TRUE(skipped->fImported.empty());
}

} // namespace
