// The import driver over a real store: documents read by the parsing
// reader give stored test things; unknown elements leave no trace,
// duplicate keys and validation texts are logged with line and path, a
// broken document keeps what came before the fault, a cancel takes back
// the entity it interrupts, and a kind asking for a second pass is read
// twice. Also the log window's lifetime, the tag-list cache, the progress
// rule and the continue alert driven by clicks.
#include <gtest/gtest.h>


#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "EntityTestKinds.h"
#include "UApplication.h"
#include "UCarbonPrinting.h"
#include "UImportCommand.h"
#include "UPrinting.h"
#include "UTagtextList.h"
#include "UDialog.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ProgramOutput.h"
#include "ui/Events.h"
#include "ui/PrintJob.h"
#include "ui/Views.h"
#include "XMLImportTestSupport.h"
#include "XMLTestSupport.h"

namespace {

using namespace importtest;
using namespace entitytest;

// A test thing with a number read from the document, validation texts by
// its note, and a second pass on request.
class TImportThing : public TThing {
public:
    // Title, column count and import have to agree that the number is field 4; the fields below it
    // stay with TThing.
    void GetColumnTitle(int16_t field, std::string& text) override {
        if (field == 4)
            text = "Nummer";
        else
            TThing::GetColumnTitle(field, text);
    }
    int16_t GetColumnCount() override { return 4; }
    // The number goes straight into fID, so a document chooses the key its thing is stored under,
    // and two things with the same number collide. std::stoi throws when the text does not begin
    // with a number, so the documents here keep to digits.
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override {
        if (field != 4)
            return TThing::ImportFieldText(field, text, context);
        fID = std::stoi(std::string(text));
        return true;
    }
    // The note picks one of three outcomes: "warnung" gives a text with ok true, so the thing is
    // stored with a warning; "fehler" gives a text with ok false, so it is rejected; any other
    // note leaves messages untouched and ok true.
    void Validate(mm::Handle& messages, bool& ok) override {
        ok = true;
        std::string text;
        if (fNote == "warnung")
            text = "Notiz zu kurz";
        if (fNote == "fehler") {
            text = "Notiz falsch";
            ok = false;
        }
        if (!text.empty())
            messages = mm::NewHandleFromBytes(text.data(), static_cast<int32_t>(text.size()));
    }
    // skip tells the passes apart: it is false in the first, where again asks for another, and
    // true in the second, which is counted here. The base reads first, so the id recorded in the
    // second pass is the one the thing has by then. The pass count goes out as the progress
    // position, which lets a test cancel inside the second pass of a chosen thing.
    bool ReadFromXML(XMLNode node, void* parameter, TXMLReader* reader, bool skip, bool& again, void* context,
                     mm::Handle map) override {
        const bool ok = TThing::ReadFromXML(node, parameter, reader, skip, again, context, map);
        if (!skip && sWantsSecondPass)
            again = true;
        if (skip) {
            ++sSecondPasses;
            sSecondPassIDs.push_back(GetID());
            reader->ReportProgress("testding", 0, static_cast<int32_t>(sSecondPasses));
        }
        return ok;
    }

    // Static because the reader makes the things itself and a test has no hold on them. They
    // outlast a test, so the fixtures set them back in SetUp.
    static inline bool sWantsSecondPass = false;
    static inline int sSecondPasses = 0;
    static inline std::vector<int32_t> sSecondPassIDs;
};

// The concrete reader of the test kind: "bestand" is the root, "testding"
// a thing, every other name no kind.
class TThingImportReader : public TCFXMLReader {
public:
    // A null result means that the name is no kind, and the element is then passed over with its
    // contents. A thing made here is reported as new and carries no context.
    TEntity* CreateEntityForElement(std::string_view tag, void*, void*& context, bool& isNew) override {
        context = nullptr;
        isNew = false;
        if (tag != "testding")
            return nullptr;
        auto* thing = new TImportThing();
        thing->IThing(nullptr);
        isNew = true;
        return thing;
    }
    // The root is no entity itself: its children are imported in its place and null is returned.
    // Other names take the base's way, which gets its entities from CreateEntityForElement.
    TEntity* ImportEntity(std::string_view tag, XMLNode node, int32_t index, void* parameter) override {
        if (tag == "bestand") {
            ImportChildren(node, parameter);
            return nullptr;
        }
        return TCFXMLReader::ImportEntity(tag, node, index, parameter);
    }
};

std::string Thing(const std::string& fields) { return "<testding>" + fields + "</testding>"; }

std::string Document(const std::vector<std::string>& lines) {
    std::string document = "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\r<bestand>";
    for (const std::string& line : lines)
        document += "\r" + line;
    return document + "\r</bestand>\r";
}

class XMLImportTest : public ImportTest {
protected:
    // The statics are reset here because an earlier test may have asked for second passes, and its
    // counts would still stand.
    void SetUp() override {
        ImportTest::SetUp();
        StartEntityUnit();
        fDatabase = std::make_unique<EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        TImportThing::sWantsSecondPass = false;
        TImportThing::sSecondPasses = 0;
        TImportThing::sSecondPassIDs.clear();
    }
    // The database goes before the base takes down what it set up ahead of it.
    void TearDown() override {
        fDatabase.reset();
        ImportTest::TearDown();
    }
    // Imports the document; the failure it ends with, error -1 for none.
    TMAException Import(const std::string& document, xmltest::FakeProgress* progress = nullptr) {
        auto reader = NewReaderOver<TThingImportReader>(document);
        // The progress object is only lent. FailureOf catches what the import throws, so the
        // pointer is taken back below even after a failure, before the reader goes; the caller
        // frees the object.
        reader->fProgress = progress;
        const TMAException failure = storetest::FailureOf([&] { reader->ReadDocument(); });
        reader->fProgress = nullptr;
        return failure;
    }
    // The stored things' name fields (20 bytes from offset 10), sorted.
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        for (const std::string& hex : fDatabase->Rows("Things", 10, 20)) {
            std::string name;
            // Two hex digits make one byte, and the first zero byte ends the name: "416E6E6100"
            // gives "Anna".
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                const char byte = static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
                if (byte == 0)
                    break;
                name += byte;
            }
            names.push_back(name);
        }
        // Sorting frees the expectations from the order of the rows, so the tests list names
        // alphabetically and not as the document has them.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<EntityDatabase> fDatabase;
};

// The unknown element holds a name element of its own, which must not reach a thing, and a nested
// one, so the whole subtree has to be passed over. The third thing has its fields in another
// order, and the comment between the entries must not disturb the import.
TEST_F(XMLImportTest, KnownElementsBecomeEntitiesAndUnknownOnesLeaveNoTrace) {
    const std::string document = Document({Thing("<name>Anna</name><betrag>1</betrag>"),
                                           "<fremd><name>x</name><tief><a/></tief></fremd>",
                                           Thing("<name>Berta</name>"), "<!-- Kommentar -->",
                                           Thing("<notiz>n</notiz><name>Carl</name>")});
    EXPECT_EQ(Import(document).error, -1);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Anna", "Berta", "Carl"}));
    EXPECT_TRUE(fLog.appended.empty());
    EXPECT_EQ(fLog.made, 0) << "no message, no window";
}

TEST_F(XMLImportTest, ADuplicateKeyIsOneErrorOnTheSecondElementsLineAndPath) {
    const std::string document = Document({Thing("<nummer>7</nummer><name>Erster</name>"),
                                           Thing("<nummer>8</nummer><name>Anderer</name>"),
                                           Thing("<nummer>7</nummer><name>Zweiter</name>"),
                                           Thing("<nummer>9</nummer><name>Letzter</name>")});
    EXPECT_EQ(Import(document).error, -1);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Anderer", "Erster", "Letzter"}));
    EXPECT_EQ(fLog.Headers(), std::vector<std::string>{"Fehler in Zeile 5 bei „bestand/testding“:"});
    // The expected text comes from the string resource, converted from Mac Roman because the log's
    // messages are compared as UTF-8.
    EXPECT_EQ(fLog.Messages(), std::vector<std::string>{RomanToUTF8(res::GetIndString(1351, 3))});
    EXPECT_EQ(fLog.made, 1);
    EXPECT_EQ(fLog.shown, 1) << "the first message opens the window once";
}

// A warning keeps its thing, a failed validation loses it. The third thing is refused while a
// field is read, so its path goes down to betrag, where the validation messages name just the
// thing.
TEST_F(XMLImportTest, ValidationTextsWarnForAValidEntityAndRejectAnInvalidOne) {
    const std::string document = Document({Thing("<name>Gut</name><notiz>warnung</notiz>"),
                                           Thing("<name>Schlecht</name><notiz>fehler</notiz>"),
                                           Thing("<name>Refused</name><betrag>12x</betrag>")});
    EXPECT_EQ(Import(document).error, -1);
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"Gut"});
    EXPECT_EQ(fLog.Headers(), (std::vector<std::string>{"Warnung in Zeile 3 bei „bestand/testding“:",
                                                        "Fehler in Zeile 4 bei „bestand/testding“:",
                                                        "Fehler in Zeile 5 bei „bestand/testding/betrag“:"}));
    EXPECT_EQ(fLog.Messages(), (std::vector<std::string>{"Notiz zu kurz", "Notiz falsch",
                                                         "„12x“ gehört nicht an diese Stelle."}));
    // The CR at the front and the italics exclude each other: a header has the CR and is upright,
    // a message has none and is italic.
    for (const auto& [text, italic] : fLog.appended)
        EXPECT_EQ(!italic, text.rfind("\r", 0) == 0) << "headers open a paragraph, messages follow in italics";
}

TEST_F(XMLImportTest, ADocumentCutAfterSeveralEntitiesIsRefusedWithItsLineAndStoresNone) {
    std::string document = Document({Thing("<name>Eins</name>"), Thing("<name>Zwei</name>"),
                                     Thing("<name>Drei</name>"), Thing("<name>Vier</name>")});
    // The cut falls right before the fourth thing, so three things are complete but the root
    // element is still open.
    document.resize(document.find("<testding><name>Vier"));
    // The alert text is a global; emptied first, it can only hold what this import puts there.
    gExtraAlertText.clear();
    const TMAException failure = Import(document);
    EXPECT_EQ(failure.error, kXMLDocumentUnreadable);
    EXPECT_TRUE(StoredNames().empty()) << "the three complete things stay out too";
    EXPECT_TRUE(fLog.Messages().empty()) << "the alert says it";
    // The input ends after the line end that follows the third thing.
    EXPECT_EQ(LoggedErrorLine(gExtraAlertText), 6) << gExtraAlertText;
    EXPECT_NE(gExtraAlertText.find("Premature end of data"), std::string::npos) << gExtraAlertText;
}

// The second pass of a thing runs after it is stored and before the next one is read. The third
// thing therefore reports position 3 while its record already exists, and the cancel has to remove
// that record again; the fourth is not reached.
TEST_F(XMLImportTest, ACancelStopsTheImportAndTakesBackTheInterruptedEntity) {
    TImportThing::sWantsSecondPass = true;
    const std::string document = Document({Thing("<name>Eins</name>"), Thing("<name>Zwei</name>"),
                                           Thing("<name>Drei</name>"), Thing("<name>Vier</name>")});
    auto* progress = new xmltest::FakeProgress();
    // A maximum unlike the document's size, so the check below shows that the reader set its own.
    progress->fMaximum = 1000;
    progress->fCancelAtValue = 3;
    const TMAException failure = Import(document, progress);
    const int32_t maximum = progress->GetMaximum();
    progress->Free();
    EXPECT_EQ(maximum, static_cast<int32_t>(document.size())) << "the bar counts the document's bytes";
    // Error 0 with the cancel message sets a cancel apart from success, which FailureOf gives as
    // -1.
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kXMLCancelMessage);
    EXPECT_EQ(TImportThing::sSecondPasses, 3);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Eins", "Zwei"})) << "the third was stored, then taken back";
}

// The ids are noted during the second passes, so finding 41 and 42 in document order shows that
// the second pass works on the thing that was read and stored, not on a fresh one without its
// number.
TEST_F(XMLImportTest, AKindAskingForASecondPassIsReadTwiceWithItsStoredID) {
    TImportThing::sWantsSecondPass = true;
    const std::string document =
        Document({Thing("<nummer>41</nummer><name>Eins</name>"), Thing("<nummer>42</nummer><name>Zwei</name>")});
    EXPECT_EQ(Import(document).error, -1);
    EXPECT_EQ(TImportThing::sSecondPassIDs, (std::vector<int32_t>{41, 42}));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Eins", "Zwei"}));
}

// With a maximum of 100, positions up to 9 and from 91 redraw, while 10 and 90 just miss. 70
// redraws as the tenth call though it lies in the middle; 60 before it and 40 after it do not.
TEST_F(XMLImportTest, ProgressRedrawsNearBothEndsAndOnEveryTenthCall) {
    auto reader = NewReaderOver<TThingImportReader>("<bestand/>");
    auto* progress = new xmltest::FakeProgress();
    reader->fProgress = progress;
    reader->SetProgressMaximum(100);
    struct Case {
        int32_t position;
        bool redrawn;
    };
    // Calls 1 to 12; the tenth call redraws wherever it stands.
    const std::vector<Case> cases = {{0, true},   {9, true},   {10, false}, {50, false},
                                     {89, false}, {90, false}, {91, true},  {99, true},
                                     {60, false}, {70, true},  {40, false}, {100, true}};
    for (const Case& c : cases) {
        // Emptied before the call, so a value found afterwards comes from this call alone.
        progress->fValues.clear();
        reader->ReportProgress("", 0, c.position);
        EXPECT_EQ(!progress->fValues.empty(), c.redrawn) << "position " << c.position;
    }
    reader->fProgress = nullptr;
    progress->Free();
}

// Both messages go to one log, made once however often it is asked for. When the reader goes, a
// shown log is left open and an unshown one is closed; the deleted count is 1 either way.
TEST_F(XMLImportTest, AShownLogOutlivesTheReaderAndAnUnshownOneCloses) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        fLog = LogRecord{};
        fLog.keepShown = shown;
        auto reader = NewReaderOver<TThingImportReader>("<bestand/>");
        reader->ReportUnexpected(nullptr, "a", true);
        reader->ReportTooLong(nullptr, "", 7, false);
        EXPECT_EQ(reader->GetLogView(), reader->GetLogView());
        reader.reset();
        EXPECT_EQ(fLog.made, 1);
        EXPECT_EQ(fLog.closed, shown ? 0 : 1);
        EXPECT_EQ(fLog.deleted, 1);
        EXPECT_EQ(fLog.Headers(), std::vector<std::string>{}) << "no node, no header";
        EXPECT_EQ(fLog.Messages(), (std::vector<std::string>{"„a“ gehört nicht an diese Stelle.",
                                                             "Der Text ist länger als die 7 Zeichen, die das Feld "
                                                             "aufnehmen kann."}));
    }
}

// Tag lists made by the loader: the id they were loaded from.
class TTagListStandIn : public TMAObject {
public:
    int16_t fResourceId = 0;
};
int gTagListsLoaded = 0;
// A negative id stands for a list that cannot be loaded. The failure comes before the counter
// moves, so the counter holds successful loads.
TMAObject* LoadTagListStandIn(int16_t resourceId) {
    if (resourceId < 0)
        Failure(-192, 0);
    auto* list = new TTagListStandIn();
    list->fResourceId = resourceId;
    ++gTagListsLoaded;
    return list;
}

// The second request has another id but the same key and must give the same object, and so must a
// second reader with a third id; one load serves all three. A failed load must leave no entry, or
// a later request would find it in place of a list.
TEST_F(XMLImportTest, TagListsAreCachedByKeyWhateverTheResourceId) {
    SetXMLTagListLoader(&LoadTagListStandIn);
    gTagListsLoaded = 0;
    auto reader = NewReaderOver<TThingImportReader>("<bestand/>");
    constexpr uint32_t kKey = 0x54455354; // 'TEST'
    TMAObject* first = reader->GetTagList(kKey, 2060);
    EXPECT_EQ(static_cast<TTagListStandIn*>(first)->fResourceId, 2060);
    EXPECT_EQ(reader->GetTagList(kKey, 2061), first) << "the id is no part of the key";
    auto other = NewReaderOver<TThingImportReader>("<bestand/>");
    EXPECT_EQ(other->GetTagList(kKey, 9999), first) << "shared by all readers";
    EXPECT_EQ(gTagListsLoaded, 1);
    EXPECT_EQ(storetest::FailureOf([&] { reader->GetTagList(kKey + 1, -1); }).error, -192);
    EXPECT_EQ(gKeyObjectPairs->LookupObject(kKey + 1), nullptr) << "nothing cached after a failed load";
    // The loader is global, so it is taken out again before the next test.
    SetXMLTagListLoader(nullptr);
}

// The continue alert from the application's resources, answered by clicks
// on its buttons and box.
class XMLContinueAlertTest : public ToolkitViewTest {};

// Once the alert shows: clicks its box (when asked), then the button
// `button`, or closes the window without one. Runs from a timer of the
// modal loop the alert waits in.
struct AlertClicks {
    // The id of the button to click; 0 closes the window instead.
    uint32_t button = 0;
    bool checkBox = false;
    ui::EventLoopTimerRef timer = nullptr;
    std::string shownText;

    // A void function of its own because ASSERT_NE returns from the function it stands in: a
    // missing view ends this click and is reported as a failure.
    static void Click(TView* view) {
        ASSERT_NE(view, nullptr);
        ui::SynthesizeClick(view->fHIView, cg::Point{6, 9}, ui::kMouseButtonPrimary, 0);
    }
    // The timer repeats, so a call before the alert is in front simply returns and the next one
    // looks again. The box "ALLE" tells the alert from another front window.
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<AlertClicks*>(data);
        TWindow* alert = FindFrameworkWindow(ui::FrontWindow());
        if (!alert || !alert->FindSubView(ui::FourCC("ALLE")))
            return;
        // The timer goes before the clicks, so no later firing answers the alert twice. The
        // exchange also clears the member, which keeps the destructor from removing it a second
        // time.
        ui::RemoveEventLoopTimer(std::exchange(self->timer, nullptr));
        // The text is copied now because the answer below ends the alert.
        if (auto* text = dynamic_cast<TStaticText*>(alert->FindSubView(ui::FourCC("TEXT")))) {
            text->GetText(self->shownText);
            // What the text shows: its "^0" filled in by the dialog.
            if (auto* dialog = dynamic_cast<TDialogView*>(alert->FindSubView(ui::FourCC("ALRT"))))
                dialog->SubstituteParameters(self->shownText);
        }
        // The box comes first: the button ends the alert, and its answer depends on the box's
        // state.
        if (self->checkBox)
            Click(alert->FindSubView(ui::FourCC("ALLE")));
        if (self->button)
            Click(alert->FindSubView(self->button));
        else
            alert->Close();
    }
    // The timer holds a pointer to this object, so the object has to stay in place until the timer
    // is removed. It is made before the alert opens, since the modal loop blocks the caller until
    // it is answered.
    AlertClicks(uint32_t b, bool box) : button(b), checkBox(box) {
        ui::InstallEventLoopTimer(0.01, 0.01, &Fire, this, &timer);
    }
    // Covers an alert that did not appear: the timer is then still installed and would fire on an
    // object that is gone.
    ~AlertClicks() {
        if (timer)
            ui::RemoveEventLoopTimer(timer);
    }
};

// The box changes what a button means: OK gives 1 without it and 4 with it, cancel gives 2 and 3.
// Closing the window without a button gives 0. One reader asks all five times, so an answer must
// not carry over into the next alert.
TEST_F(XMLContinueAlertTest, AnswersByButtonAndBox) {
    struct Case {
        uint32_t button; // 0: the window is closed
        bool box;
        int16_t answer;
    };
    const std::vector<Case> cases = {
        {ui::FourCC("OK  "), false, 1}, {ui::FourCC("CNCL"), false, 2}, {ui::FourCC("CNCL"), true, 3},
        {ui::FourCC("OK  "), true, 4},  {0, false, 0},
    };
    ReaderPtr<TCFXMLReader> reader(new TCFXMLReader());
    reader->InitCFXMLReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answer));
        AlertClicks clicks(c.button, c.box);
        EXPECT_EQ(reader->AskContinue("Weiter?"), c.answer);
        // The shared continue alert shows the text in place of its "^0".
        EXPECT_NE(clicks.shownText.find("Weiter?"), std::string::npos) << clicks.shownText;
        EXPECT_EQ(clicks.shownText.find("^0"), std::string::npos) << clicks.shownText;
    }
}

// The log of a real import: the toolkit's window of view 1021, offscreen,
// built by the hooks the XML reader's unit installs at start.
class XMLImportLogWindowTest : public ToolkitViewTest {
protected:
    // The resources are opened once for all tests of the suite; SetUp checks that this worked
    // before a test uses them.
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        sResources = OpenImportResources();
    }
    static void TearDownTestSuite() {
        delete sResources;
        sResources = nullptr;
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        ASSERT_TRUE(sResources->Ready()) << sResources->Error();
        StartEntityUnit();
        // Installs the hooks that build the real log window, where the tests above put a recording
        // log in its place. TearDown removes them again.
        InitUCFXMLReader();
        fDatabase = std::make_unique<EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        TImportThing::sWantsSecondPass = false;
    }
    // A shown log outlives its reader, so a test can leave its window behind. It is freed first,
    // while the toolkit is still up; otherwise the next test would find it as the current log and
    // count its window.
    void TearDown() override {
        if (TLogErrorView* log = CurrentLogErrorView())
            if (TWindow* window = dynamic_cast<TWindow*>(log->GetWindow()))
                window->Free();
        fDatabase.reset();
        SetXMLImportLogMaker(nullptr);
        SetXMLTagListLoader(nullptr);
        ToolkitViewTest::TearDown();
    }
    // Hands the reader back so that the caller decides when it goes, since the log window's fate
    // hangs on that moment.
    ReaderPtr<TThingImportReader> ReadAll(const std::string& document) {
        auto reader = NewReaderOver<TThingImportReader>(document);
        EXPECT_EQ(storetest::FailureOf([&] { reader->ReadDocument(); }).error, -1);
        return reader;
    }

    static inline xmltest::XMLResources* sResources = nullptr;
    std::unique_ptr<EntityDatabase> fDatabase;
};

const std::string kRefusingDocument = Document({Thing("<name>Gut</name>"),
                                                Thing("<name>Schlecht</name><notiz>fehler</notiz>")});

TEST_F(XMLImportLogWindowTest, ARefusedElementOpensTheLogWindowWithItsHeaderAndMessage) {
    const int32_t before = CountFrameworkWindows();
    // The reset destroys the reader at once, so everything checked below is the window living on
    // without it.
    ReadAll(kRefusingDocument).reset();
    EXPECT_EQ(CountFrameworkWindows(), before + 1) << "the shown log outlives its reader";
    TLogErrorView* log = CurrentLogErrorView();
    ASSERT_NE(log, nullptr);
    auto* window = dynamic_cast<TWindow*>(log->GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsShown());
    EXPECT_TRUE(window->fFreeOnClose) << "once the reader is gone, closing the window frees it";
    EXPECT_NE(log->fPrintHandler, nullptr);
    const std::string text = RomanToUTF8(log->GetTextString());
    const std::string header = "Fehler in Zeile 4 bei „bestand/testding“:";
    // The text view keeps a CR as a line feed.
    EXPECT_EQ(text, "\n" + header + "Notiz falsch");
}

// The log is made but not shown. Its window counts among the framework's windows from then on, and
// the count has to fall back when the reader goes.
TEST_F(XMLImportLogWindowTest, ALogNeverShownGoesWithItsReader) {
    const int32_t before = CountFrameworkWindows();
    auto reader = NewReaderOver<TThingImportReader>(Document({}));
    reader->CreateLogView();
    EXPECT_EQ(CountFrameworkWindows(), before + 1);
    reader.reset();
    EXPECT_EQ(CountFrameworkWindows(), before);
}

// Closing hides the window but does not free it while the reader holds the log. The count is taken
// after the close and still includes the hidden window, so it drops by one when the reader goes.
TEST_F(XMLImportLogWindowTest, AClosedLogStaysUntilTheReaderLetsGo) {
    auto reader = NewReaderOver<TThingImportReader>(Document({}));
    reader->ShowLogWindow();
    TLogErrorView* log = CurrentLogErrorView();
    ASSERT_NE(log, nullptr);
    auto* window = dynamic_cast<TWindow*>(log->GetWindow());
    window->Close();
    // Still the reader's: appending after the user closed it is safe.
    reader->ReportUnexpected(nullptr, "", false);
    EXPECT_FALSE(window->IsShown());
    const int32_t before = CountFrameworkWindows();
    reader.reset();
    EXPECT_EQ(CountFrameworkWindows(), before - 1);
}

TEST_F(XMLImportLogWindowTest, ThePrintedLogShowsItsTexts) {
    if (!std::filesystem::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    ReadAll(kRefusingDocument).reset();
    TLogErrorView* log = CurrentLogErrorView();
    ASSERT_NE(log, nullptr);
    ASSERT_NE(log->fPrintHandler, nullptr);
    // Printing must count as available, so this is set before the unit is initialised; the
    // assertion after it stops the test if there is none.
    ui::SetNoPrinterForTesting(false);
    InitUCarbonPrinting();
    ASSERT_TRUE(gPrintingAvailable);
    const std::string pdf = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/xml-import-log.pdf";
    // A file left by an earlier run would satisfy the text checks even if nothing was printed now.
    std::filesystem::remove(pdf);
    // Sends the print job to this file. The setting is global, so it is emptied again once the
    // command has run.
    SetDefaultPdfOutputFile(pdf);
    TCommand* print = log->fPrintHandler->DoMenuCommand(kPrintOneCommand);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(storetest::FailureOf([&] { print->DoIt(); }).error, -1);
    print->Free();
    SetDefaultPdfOutputFile("");
    // The printed page is read back as text, so the checks cover what reached the page and not
    // just that a file was written.
    const std::string text = OutputOf("/usr/bin/pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Fehler in Zeile 4"), std::string::npos) << text;
    EXPECT_NE(text.find("Notiz falsch"), std::string::npos) << text;
}

} // namespace
