// The database and entity XML writers over a real store: data files that
// cannot be counted, a cancel in the progress window, the key search when
// the store gives no count, live entities, and selection-only exports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EntityTestKinds.h"
#include "UDBXMLWriter.h"
#include "UEntity.h"
#include "XMLTestSupport.h"
#include "ui/Alerts.h"
#include "ui/Events.h"

namespace dbxmlwritertest {

using namespace entitytest;

// The kind codes pick the entity side and the file numbers pick the store side. The file numbers
// must agree with the "file" and "id" values in BerrySchema, or the records go to a file the
// schema doesn't describe.
constexpr uint32_t kBerry = 0x5458424E; // 'TXBN'
constexpr uint32_t kNut = 0x54584E55;   // 'TXNU'
constexpr int16_t kBerryFile = 230, kNutFile = 235;
// Two bytes longer than the schema's recordLength of 28: the image carries two bytes in front of
// the record, so the key segment at record offset 0 is the id at image offset 2.
constexpr int16_t kBerryImage = 30;
// id @2, name @6 (20 characters)
const TKeySpec kBerryByID{1, 4, kBerryImage, true};

// A bare run of entries without enclosing brackets or a closing comma, because StartDatabase joins
// it to SchemaResources() with a comma. The ids link the entries: file 230 names index 230, which
// names segment 2301, the four bytes of the id.
std::string BerrySchema()
{
    return R"(
{"type": "ifil", "id": 230, "name": "Beeren", "file": 230, "recordLength": 28, "indexes": 230},
{"type": "iidx", "id": 230, "indexes": [{"segments": 2301}]},
{"type": "iseg", "id": 2301, "segments": [{"offset": 0, "length": 4}]},
{"type": "ifil", "id": 235, "name": "Nuesse", "file": 235, "recordLength": 28, "indexes": 235},
{"type": "iidx", "id": 235, "indexes": [{"segments": 2351}]},
{"type": "iseg", "id": 2351, "segments": [{"offset": 0, "length": 4}]})";
}

// Writes itself as one element with its name.
class TBerry : public TEntity {
    MA_DECLARE_CLASS(TBerry)
public:
    void IBerry(uint32_t kind) { IEntity(kind, 0, nullptr, kStoredEntityTag, false, true); }
    // One class serves both kinds. fTypeCode decides the file here and the element name in
    // WriteToXML, so a berry made with the wrong kind would show up under the wrong tag.
    int16_t GetFileNo() override { return fTypeCode == kNut ? kNutFile : kBerryFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = kBerryByID; }
    void* NewRecordBuffer() override { return NewRecordImage(kBerryImage); }
    // The offsets mirror those in AddRecord: id at 2, name at 6 with 20 bytes. Change both
    // together, or the names read back are shifted.
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        fName = GetText(bytes, 6, 20);
    }
    void WriteToXML(TXMLWriterElement* parent, void*, TXMLWriter* writer) override
    {
        writer->AddTextElement(parent, fTypeCode == kNut ? "nuss" : "beere", true, fName);
    }
    std::string fName;
};
ENTITY_TEST_CLASS(TBerry, TEntity)

TEntity* NewBerry(uint32_t kind)
{
    auto* berry = new TBerry();
    berry->IBerry(kind);
    return berry;
}

class TBerryList : public TEntityList {
    MA_DECLARE_CLASS(TBerryList)
public:
    // Passes on the list's own kind, so a list set up with kBerry produces entities that write
    // themselves as "beere".
    TEntity* NewEntity() override { return NewBerry(fTypeCode); }
};
ENTITY_TEST_CLASS(TBerryList, TEntityList)

// The store seam: data files whose count fails, or whose count is 0 while
// their records are there.
class TSeamDatabase : public TCTreeDatabase {
public:
    int32_t RecordCount(int16_t fileNo) override
    {
        // Checked before the uncounted set, so a file in both sets fails. The -5 comes back in the
        // output as "Fehler -5", which a test looks for.
        if (failing.count(fileNo))
            Failure(-5, 0);
        if (uncounted.count(fileNo))
            return 0;
        return TCTreeDatabase::RecordCount(fileNo);
    }
    // Both start empty, so filling the store and any test that leaves them alone get real counts.
    // Tests name their files here after SetUp.
    std::set<int16_t> failing, uncounted;
};

class TMemoryEntityWriter : public TEntityXMLWriter {
public:
    // Appends by length, not up to a terminator, so the output holds exactly the bytes the writer
    // handed over, across any number of calls.
    void WriteBytes(const void* bytes, int32_t count) override
    {
        fOutput.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    TEntity* NewEntityForRecord(uint32_t typeCode, int32_t) override { return NewBerry(typeCode); }
    std::string fOutput;
};

// Answers every alert that comes up with the key and counts them.
class AlertCounter {
public:
    // The alert is modal and blocks the call under test, so the answer has to come from a timer
    // that fires inside the alert's own event loop. Create this object before the call that may
    // raise the alert.
    explicit AlertCounter(int key)
    {
        fTimer.setInterval(20);
        QObject::connect(&fTimer, &QTimer::timeout, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // At 20 ms a tick, the same box can still be up on the next one. Comparing with fLast
            // keeps it from being counted and answered twice.
            if (!box || !box->isVisible() || box == fLast)
                return;
            // Noted and counted before the keys go out, since sendEvent delivers at once and may
            // close the box.
            fLast = box;
            ++shown;
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
        });
        fTimer.start();
    }
    int shown = 0;

private:
    QTimer fTimer;
    // A QPointer turns null when its box is deleted, so a later alert that happens to get the same
    // address still counts as new.
    QPointer<QMessageBox> fLast;
};

// Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct BerryRow {
    int32_t id;
    const char* name;
};
// The ids run from 1 without gaps, so list index 2 is also id 2, "Himbeere". The names are not in
// alphabetical order, which lets a test tell id order from name order.
constexpr BerryRow kBerries[] = {{1, "Erdbeere"}, {2, "Himbeere"}, {3, "Brombeere"}, {4, "Johannisbeere"}};
// These ids repeat those of the berries on purpose of lookup by kind: entities of the two files
// differ by kind, not by id.
constexpr BerryRow kNuts[] = {{1, "Haselnuss"}, {2, "Walnuss"}};

// The XML resources alone (the application's file stays closed, so other
// suites see no more resources than before), and the offscreen user
// interface for the alert.
class DBXMLWriters : public xmltest::XMLResourcesTest {
public:
    static void SetUpTestSuite()
    {
        // Must come before InitApplication, because Qt chooses its platform when the application
        // object is created. A value already set in the environment wins.
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::InitEventCore();
        ui::InitApplication();
        // This static function hides the one in the base class, so the base setup has to be called
        // by name.
        xmltest::XMLResourcesTest::SetUpTestSuite();
    }
    void SetUp() override
    {
        xmltest::XMLResourcesTest::SetUp();
        // Turns a thrown store failure into a fatal test failure that shows its codes. After a
        // fatal failure in SetUp, googletest skips the test body but still runs TearDown.
        try {
            StartDatabase();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << "the store does not start: " << failure.error << ", message " << failure.message;
        }
    }
    void StartDatabase()
    {
        StartEntityUnit();
        fSchema = std::make_unique<storetest::SchemaResourceFile>(fFolder, std::string(SchemaResources()) + "," +
                                                                               BerrySchema());
        ASSERT_TRUE(fSchema->Ready()) << fSchema->Error();
        TKeyedStore::RegisterInstance("Zentavo");
        fDatabase = new TSeamDatabase();
        fDatabase->InitCTreeDatabase(0, 0, fFolder.Path());
        files::FSSpec spec{};
        files::MakeFSSpec(fFolder.File("Vorrat.zdb"), spec);
        fDatabase->Open(20, spec, 3, true, false, false);
        ASSERT_TRUE(fDatabase->IsOpen());
        // The rows go in through gCurrentDatabase rather than fDatabase, so this has to wait until
        // the store is open.
        for (const BerryRow& row : kBerries)
            AddRecord(kBerryFile, row);
        for (const BerryRow& row : kNuts)
            AddRecord(kNutFile, row);
        gTypePluralNames->AddString(kBerry, "Beeren");
        gTypePluralNames->AddString(kNut, "Nuesse");
    }
    // Takes things down in reverse: the writer was given the list, the list reads from the
    // database, and the database needs the schema. The null checks cover tests without a list or
    // writer and a start that failed halfway.
    void TearDown() override
    {
        if (fWriter)
            fWriter->Free();
        if (fList)
            fList->Free();
        if (fDatabase)
            fDatabase->Free();
        TKeyedStore::UnregisterInstance("Zentavo");
        fSchema.reset();
    }
    static void AddRecord(int16_t file, const BerryRow& row)
    {
        // Zeroed first, so the bytes that no field fills, 0 to 1 and 26 to 29, are the same in
        // every record.
        std::array<uint8_t, kBerryImage> image{};
        PutInt(image.data(), 2, row.id);
        PutText(image.data(), 6, 20, row.name);
        int32_t position = 0;
        gCurrentDatabase->AddRecord(file, position, image.data());
    }
    // A database list of the berries in id order.
    TBerryList* BerryList()
    {
        // The fixture keeps the list and frees it in TearDown; tests must not free it themselves.
        fList = new TBerryList();
        fList->InitEntityList(kBerry, nullptr, true, true, false, kBerryFile, kBerryFile, kBerryByID);
        return fList;
    }
    // A writer into memory, the document begun under an "export" root.
    TMemoryEntityWriter& NewWriter(TEntityList* list, bool selectionOnly)
    {
        // Overwrites fWriter without freeing the old one, so a test that loops over cases frees
        // the previous writer before calling this again.
        fWriter = new TMemoryEntityWriter();
        fWriter->InitEntityXMLWriter(files::FSSpec{}, list, 7, selectionOnly);
        fProgress = new xmltest::FakeProgress();
        // Put in place before the document begins. The fixture keeps its own pointer so that tests
        // can set the cancel point and read the values reported.
        fWriter->fProgress = fProgress;
        fWriter->WriteDocument();
        fWriter->fRootElement = fWriter->StartElement(fWriter->fHeaderElement, "export", true);
        return *fWriter;
    }
    static void ExpectWellFormed(const std::string& document)
    {
        // Without the program the check is skipped with a log line and the test can still pass.
        if (!xmltest::HaveProgram("xmllint")) {
            GTEST_LOG_(INFO) << "xmllint is not installed; the documents are not checked";
            return;
        }
        EXPECT_EQ(xmltest::XmllintComplaint(document), "") << document;
    }

    testfiles::TempFolder fFolder;
    std::unique_ptr<storetest::SchemaResourceFile> fSchema;
    TSeamDatabase* fDatabase = nullptr;
    TBerryList* fList = nullptr;
    TMemoryEntityWriter* fWriter = nullptr;
    xmltest::FakeProgress* fProgress = nullptr;
};

TEST_F(DBXMLWriters, TwoUncountableFilesAlertOnceLeaveTwoCommentsAndAreStillSearched)
{
    fDatabase->failing = {kBerryFile, kNutFile};
    TMemoryEntityWriter& writer = NewWriter(nullptr, false);
    // Has to be alive before the first write, which blocks in the alert until a key arrives.
    AlertCounter answer(Qt::Key_Return); // go on
    writer.WriteEntityFile(writer.fRootElement, kBerry, kBerryFile, kBerryByID);
    writer.WriteEntityFile(writer.fRootElement, kNut, kNutFile, kBerryByID);
    writer.FinishDocument();
    // The second failing file must not ask again: one answer covers the rest of the export, while
    // each file still leaves its own comment.
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(Occurrences(writer.fOutput, "<!--"), 2u) << writer.fOutput;
    EXPECT_EQ(Occurrences(writer.fOutput, "Fehler -5: Die Datei "), 2u) << writer.fOutput;
    EXPECT_LT(writer.fOutput.find("Beeren"), writer.fOutput.find("Nuesse"));
    // Without a count the key search still finds every record. The second
    // comment lands inside the last berry, whose end tag is still due.
    for (const BerryRow& row : kBerries)
        EXPECT_NE(writer.fOutput.find(std::string("<beere>") + row.name), std::string::npos) << writer.fOutput;
    for (const BerryRow& row : kNuts)
        EXPECT_NE(writer.fOutput.find(std::string("<nuss>") + row.name + "</nuss>"), std::string::npos);
    ExpectWellFormed(writer.fOutput);
}

TEST_F(DBXMLWriters, StoppingInTheAlertLeavesTheFileWithTheCancelFailure)
{
    fDatabase->failing = {kBerryFile};
    TMemoryEntityWriter& writer = NewWriter(nullptr, false);
    AlertCounter answer(Qt::Key_Escape); // stop
    // Starts with values that differ from the expected error 0, so the test fails if nothing is
    // thrown.
    TMAException failure{1, 1};
    try {
        writer.WriteEntityFile(writer.fRootElement, kBerry, kBerryFile, kBerryByID);
    } catch (...) {
        failure = CaughtFailure(std::current_exception());
    }
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kXMLCancelMessage);
    // The stop takes effect before the key search begins, so not even the first berry is out.
    EXPECT_EQ(writer.fOutput.find("<beere>"), std::string::npos) << writer.fOutput;
}

TEST_F(DBXMLWriters, ACancelDuringAListExportEndsTheDocumentWithTheCancelComment)
{
    TMemoryEntityWriter& writer = NewWriter(BerryList(), false);
    EXPECT_EQ(writer.CountItems(), 4);
    fProgress->fCancelAtValue = 3;
    // No berry is written by hand here; finishing the document runs the list export. The cancel
    // also has to be handled inside it, as nothing here catches an exception.
    writer.StartElement(writer.fRootElement, "beeren", true);
    writer.FinishDocument();
    const std::string& out = writer.fOutput;
    // From the last index on: two written, the third step cancels.
    EXPECT_NE(out.find("<beere>Johannisbeere</beere>"), std::string::npos) << out;
    EXPECT_NE(out.find("<beere>Brombeere</beere>"), std::string::npos) << out;
    EXPECT_EQ(out.find("<beere>Himbeere</beere>"), std::string::npos) << out;
    EXPECT_EQ(Occurrences(out, "<!-- Der Export wurde abgebrochen. -->"), 1u) << out;
    const std::string end = "\t</export>";
    // Guards the subtraction below: with a shorter output it would wrap around and substr would
    // throw.
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
    ExpectWellFormed(out);
}

// Static because Proc is passed as a plain function and gets a null context pointer here. The
// values outlive a case, so the test resets them before each run.
struct SearchStop {
    static inline std::vector<int32_t> seen;
    static inline std::vector<int32_t> indexes;
    static inline int32_t stopAt = 0;
    static bool Proc(void* record, int16_t, int32_t index, void*)
    {
        seen.push_back(GetInt(static_cast<const uint8_t*>(record), 2));
        indexes.push_back(index);
        // The record is noted before this answer, so the one that stops the search is still in the
        // lists. Indexes start at 1, so a stopAt of 0 never matches and the search runs to the
        // end.
        return index != stopAt;
    }
};

TEST_F(DBXMLWriters, AFileWithoutCountIsWrittenThroughTheKeySearchUntilTheProcedureSaysNo)
{
    fDatabase->uncounted = {kBerryFile};
    const struct {
        int32_t stopAt;
        std::vector<int32_t> ids;
    } cases[] = {{0, {1, 2, 3, 4}}, {1, {1}}, {2, {1, 2}}, {4, {1, 2, 3, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt);
        if (fWriter)
            fWriter->Free();
        TMemoryEntityWriter& writer = NewWriter(nullptr, false);
        SearchStop::seen.clear();
        SearchStop::indexes.clear();
        SearchStop::stopAt = c.stopAt;
        writer.WriteFileRecords(writer.fRootElement, kBerryFile, kBerryByID, "Beeren", &SearchStop::Proc, nullptr);
        EXPECT_EQ(SearchStop::seen, c.ids);
        std::vector<int32_t> counted;
        for (size_t i = 1; i <= c.ids.size(); ++i)
            counted.push_back(int32_t(i));
        EXPECT_EQ(SearchStop::indexes, counted);
        // Progress moves one step per record handed to the procedure, the stopping one included,
        // even though the total is unknown.
        EXPECT_EQ(fProgress->fValues, counted);
        // A procedure that says no is a normal end, so it leaves no cancel or error comment.
        EXPECT_EQ(writer.fOutput.find("<!--"), std::string::npos);
    }
}

TEST_F(DBXMLWriters, AnEntityBeingEditedIsWrittenFromItsLiveObject)
{
    TBerryList* list = BerryList();
    auto* edited = static_cast<TBerry*>(list->GetEntity(2, 0));
    ASSERT_NE(edited, nullptr);
    edited->fName = "in Arbeit"; // not saved
    // Taken after GetEntity, so it includes the test's own use. The export may add uses but has to
    // give them all back.
    const int32_t uses = UsesOf(edited);
    // The writer gets no list, so it can't reach the edited object that way and has to find it
    // among the entities in use.
    TMemoryEntityWriter& writer = NewWriter(nullptr, false);
    writer.WriteEntityFile(writer.fRootElement, kBerry, kBerryFile, kBerryByID);
    writer.FinishDocument();
    EXPECT_NE(writer.fOutput.find("<beere>in Arbeit</beere>"), std::string::npos) << writer.fOutput;
    // The stored name must be absent: reading the record again would bring it back and lose the
    // unsaved edit.
    EXPECT_EQ(writer.fOutput.find("Himbeere"), std::string::npos) << writer.fOutput;
    EXPECT_NE(writer.fOutput.find("<beere>Erdbeere</beere>"), std::string::npos);
    EXPECT_EQ(UsesOf(edited), uses);
    // The others were read for the writing and let go again.
    EXPECT_EQ(gUsedEntities->Lookup(kBerry, 1, kStoredEntityTag), nullptr);
    // Gives back the use from GetEntity before TearDown frees the list.
    edited->Release();
}

TEST_F(DBXMLWriters, ItemCountsFollowTheListAndTheSelectionOnlyFlag)
{
    TBerryList* list = BerryList();
    // The same list serves two cases, so freeing a writer must leave its list usable.
    const struct {
        const char* what;
        TEntityList* list;
        bool selectionOnly;
        int32_t items;
        size_t written;
    } cases[] = {{"no list", nullptr, false, 0, 0},
                 {"the whole list", list, false, 4, 4},
                 {"selection only without window", list, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (fWriter)
            fWriter->Free();
        TMemoryEntityWriter& writer = NewWriter(c.list, c.selectionOnly);
        EXPECT_EQ(writer.CountItems(), c.items);
        writer.FinishDocument();
        EXPECT_EQ(Occurrences(writer.fOutput, "<beere>"), c.written) << writer.fOutput;
        // Also covers the two cases with no items, where the root element has no berries in it.
        ExpectWellFormed(writer.fOutput);
    }
}

} // namespace dbxmlwritertest
