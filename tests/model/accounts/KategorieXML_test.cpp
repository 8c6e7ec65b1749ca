// The category tree in the XML form: exported nested (each child inside its
// parent's element, whatever order the records are walked in), checked by
// xmllint, and imported into a new database in two passes, so that every
// parent is stored before its children are created under it; the tree
// comes back with every field. The export mode that writes entries flat
// leaves the nested children out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../store/XMLTestSupport.h"
#include "AccountTestSupport.h"
#include "ProgramOutput.h"
#include "UCFXMLReader.h"
#include "UDBXMLWriter.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UNumbers.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"
#include "UZugangRecord.h"

namespace kategoriexmltest {

using namespace accounttest;

// Keeps what the import would show the user.
class RecordingImportLog : public XMLImportLog {
public:
    void Append(std::string_view text, bool) override { gText += std::string(text); }
    void Show() override {}
    bool IsShown() override { return false; }
    void Close() override {}
    static inline std::string gText;
};

XMLImportLog* MakeRecordingImportLog() { return new RecordingImportLog(); }

// The kinds' factory as the database document's reader has it for
// categories: a category element inside another category's element is made
// under that category.
class TCategoryDocumentReader : public TCFXMLReader {
    MA_DECLARE_CLASS(TCategoryDocumentReader)
public:
    TEntity* ImportEntity(std::string_view tag, XMLNode node, int32_t index, void* parameter) override
    {
        if (tag == "kategorien") {
            ImportChildren(node, parameter);
            return nullptr;
        }
        return TCFXMLReader::ImportEntity(tag, node, index, parameter);
    }
    TEntity* CreateEntityForElement(std::string_view tag, void* parameter, void*& context, bool& isNew) override
    {
        context = nullptr;
        isNew = false;
        if (tag != "kategorie")
            return nullptr;
        auto* owner = static_cast<TEntity*>(parameter);
        const int32_t parentID = owner && owner->GetTypeCode() == kKategorieType ? owner->GetID() : 0;
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(0, parentID, nullptr);
        isNew = true;
        return kategorie;
    }
};
MA_DEFINE_CLASS(TCategoryDocumentReader, TCFXMLReader)

struct Node {
    const char* name;
    const char* parent; // nullptr at the top
    int16_t modus;
    double wert;
    WaehrungCode waehrung;
    bool quick;
    const char* info;
    int16_t priority;
};

// Children stored before their parents' siblings and a grandchild whose
// id is lower than its parent's siblings', so that neither the walk in id
// order nor that by name writes the tree as it stands.
const Node kTree[] = {
    {"Haus", nullptr, 3, 10000, kWaehrungEUR, true, "", 100},
    {"Auto", nullptr, 1, 2500, kWaehrungEUR, true, "Kfz & Co", 50},
    {"Miete", "Haus", 2, 5000, kWaehrungEUR, false, "", 100},
    {"Benzin", "Auto", 4, 1900, kWaehrungEUR, true, "<Tank>", 7},
    {"Super", "Benzin", 1, 1000, kWaehrungDEM, true, "", 100},
    {"Strom", "Haus", 5, 700, kWaehrungEUR, true, "Gr\x9F" "n", 100}, // "Grün"
    {"Zinsen", nullptr, 3, 10000, kWaehrungEUR, true, "", 100},
};

// The ids of every stored category, in id order.
std::vector<int32_t> StoredKategorieIDs()
{
    std::vector<int32_t> ids;
    std::array<uint8_t, kKategorieRecordLength> image{};
    gCurrentDatabase->EachRecord(
        kKategorieFile, TKeySpec{1, 4, kKategorieRecordLength, false}, 0, image.data(), true,
        [](void* record, int16_t, void* context) {
            static_cast<std::vector<int32_t>*>(context)->push_back(
                GetRecordInt32(static_cast<const uint8_t*>(record), 2));
            return true;
        },
        &ids);
    return ids;
}

class CategoryXML : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        ASSERT_TRUE(InitUNumbers());
        AccountDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        if (gTypeNames->LookupString(kKategorieType).empty())
            gTypeNames->LoadTNMs(1);
        SetXMLImportLogMaker(&MakeRecordingImportLog);
        RecordingImportLog::gText.clear();
    }
    void StoreTree()
    {
        for (const Node& node : kTree) {
            int32_t parent = 0;
            if (node.parent) {
                TKategorie* owner = FindKategorieByName(node.parent);
                ASSERT_NE(owner, nullptr) << node.parent;
                parent = owner->GetID();
                ReleaseEntity(owner);
            }
            auto* kategorie = new TKategorie();
            kategorie->IKategorie(0, parent, nullptr);
            kategorie->PrepareNew();
            kategorie->fBezeichnung = node.name;
            kategorie->fBetragsModus = node.modus;
            kategorie->fBetragsWert = node.wert;
            kategorie->fBetragsWaehrung = node.waehrung;
            kategorie->fSchnellzuordnung = node.quick;
            kategorie->fInfo = node.info;
            kategorie->fPrioritaet = node.priority;
            kategorie->Save(nullptr, 0);
            ReleaseEntity(kategorie);
        }
    }
    // Every stored category, by its path of names, with its fields.
    std::vector<std::string> StoredTree()
    {
        const std::vector<int32_t> ids = StoredKategorieIDs();
        std::vector<std::string> rows;
        for (int32_t id : ids) {
            TKategorie* kategorie = GetKategorieByID(id);
            if (!kategorie)
                continue;
            std::string path = kategorie->fBezeichnung;
            for (int32_t up = kategorie->fOberkategorieID; up != 0;) {
                TKategorie* parent = GetKategorieByID(up);
                if (!parent) {
                    path = "?/" + path;
                    break;
                }
                path = parent->fBezeichnung + "/" + path;
                up = parent->fOberkategorieID;
                ReleaseEntity(parent);
            }
            char amount[32];
            std::snprintf(amount, sizeof amount, "%.2f", kategorie->fBetragsWert);
            rows.push_back(path + " | " + std::to_string(kategorie->fBetragsModus) + " " + amount + " " +
                           std::to_string(kategorie->fBetragsWaehrung) + " " +
                           (kategorie->fSchnellzuordnung ? "quick" : "-") + " " + kategorie->fInfo + " " +
                           std::to_string(kategorie->fPrioritaet));
            ReleaseEntity(kategorie);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Every category of the file, in id order and without caller, as the
    // database document walks a data file.
    std::string Export(xmltest::WriterPtr writer)
    {
        TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "kategorien", true);
        const std::vector<int32_t> ids = StoredKategorieIDs();
        for (int32_t id : ids) {
            TKategorie* kategorie = GetKategorieByID(id);
            kategorie->WriteToXML(root, nullptr, writer.get());
            ReleaseEntity(kategorie);
        }
        writer->FinishDocument();
        return writer->fOutput;
    }
    void ReopenEmpty()
    {
        // The old store goes first: it takes the store's registration with it.
        fDatabase.reset();
        fDatabase = std::make_unique<EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        fDatabase->Database().SetFieldKeyTable(TestFieldKeyTable());
    }
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST_F(CategoryXML, ANestedTreeComesBackTheSameInANewDatabase)
{
    StoreTree();
    const std::vector<std::string> before = StoredTree();
    ASSERT_EQ(before.size(), std::size(kTree));
    const std::string document = Export(xmltest::NewMemoryWriter());
    EXPECT_EQ(Count(document, "<kategorie>"), std::size(kTree)) << "each category once\n" << document;
    if (xmltest::HaveProgram("xmllint"))
        EXPECT_EQ(xmltest::XmllintComplaint(document), "") << document;
    // Super lies inside Benzin, which lies inside Auto.
    const size_t autoAt = document.find("<bezeichnung>Auto</bezeichnung>");
    const size_t benzinAt = document.find("<bezeichnung>Benzin</bezeichnung>");
    const size_t superAt = document.find("<bezeichnung>Super</bezeichnung>");
    const size_t hausAt = document.find("<bezeichnung>Haus</bezeichnung>");
    ASSERT_NE(superAt, std::string::npos) << document;
    EXPECT_LT(autoAt, benzinAt);
    EXPECT_LT(benzinAt, superAt);
    EXPECT_EQ(document.find("</kategorie>", autoAt) > superAt, true) << "Super inside Auto's element\n" << document;
    EXPECT_LT(document.find("</kategorie>", hausAt), autoAt < hausAt ? std::string::npos : autoAt);

    ReopenEmpty();
    auto* reader = new TCategoryDocumentReader();
    reader->InitCFXMLReader();
    reader->SetSourceData(document.data(), static_cast<int32_t>(document.size()));
    try {
        reader->ReadDocument();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        ADD_FAILURE() << "the import failed: " << failure.error << " " << failure.message << "\n" << document;
    }
    reader->Free();
    EXPECT_EQ(RecordingImportLog::gText, "");
    EXPECT_EQ(StoredTree(), before);
}

// An entity writer of an export mode whose document goes to memory.
class MemoryEntityXMLWriter : public TEntityXMLWriter {
public:
    void WriteBytes(const void* bytes, int32_t count) override
    {
        fOutput.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    std::string fOutput;
};

TEST_F(CategoryXML, TheFlatExportModeLeavesTheChildrenOut)
{
    StoreTree();
    for (int16_t mode : {0, 5}) {
        SCOPED_TRACE(mode);
        auto* writer = new MemoryEntityXMLWriter();
        writer->InitEntityXMLWriter(files::FSSpec{}, nullptr, mode, false);
        writer->fProgress = new xmltest::FakeProgress();
        writer->WriteDocument();
        TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "kategorien", true);
        TKategorie* haus = FindKategorieByName("Haus");
        ASSERT_NE(haus, nullptr);
        haus->WriteToXML(root, nullptr, writer);
        ReleaseEntity(haus);
        writer->FinishDocument();
        const std::string document = writer->fOutput;
        writer->Free();
        EXPECT_NE(document.find("<bezeichnung>Haus</bezeichnung>"), std::string::npos) << document;
        EXPECT_EQ(document.find("<unterkategorien>") != std::string::npos, mode != 5) << document;
        EXPECT_EQ(document.find("<bezeichnung>Miete</bezeichnung>") != std::string::npos, mode != 5) << document;
    }
}

} // namespace kategoriexmltest
