// The program started as its entry starts it knows every class its windows
// name: a window whose view names an unregistered class comes up half empty
// (the view is left out), and only when the user opens it. Every 'view'
// resource of the program's sources is asked at once, against the program
// that runs, not against a list kept beside it.
//
// Started without a file, the program shows its start assistant before any
// database is open: a first start greets the user and makes a new database
// with its administrator; a later start offers the database used last. A
// file given at the start opens without the assistant; a damaged one is
// named in its alert, left as it was, and the assistant's choice of a
// database comes in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UObject.h"
#include "UServiceTables.h"
#include "UUser.h"
#include "files/FileSpecs.h"

using namespace programuser;

// The system's font configuration keeps a cache for the process's life, as
// the X platform's D-Bus connection keeps its buffers (the journey runs once
// on an X server).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

// Every class a view of the program's resources names, with a view that
// names it.
std::map<std::string, std::string> ClassesOfTheViews()
{
    std::map<std::string, std::string> classes;
    for (const auto& file : std::filesystem::directory_iterator(ZENTAVO_RESOURCE_SOURCES)) {
        if (file.path().extension() != ".json")
            continue;
        std::ifstream in(file.path());
        const nlohmann::json sources = nlohmann::json::parse(in, nullptr, false);
        if (sources.is_discarded() || !sources.contains("resources"))
            continue;
        for (const nlohmann::json& resource : sources["resources"]) {
            if (resource.value("type", "") != "view" || !resource.contains("views"))
                continue;
            for (const nlohmann::json& view : resource["views"])
                if (view.contains("class"))
                    classes.emplace(view["class"].get<std::string>(), file.path().filename().string() + " view " +
                                                                          std::to_string(resource.value("id", 0)));
        }
    }
    return classes;
}

TEST(ProgramStart, DISABLED_KnowsEveryClassItsViewsName)
{
    const std::map<std::string, std::string> classes = ClassesOfTheViews();
    ASSERT_GT(classes.size(), 100u);
    std::vector<std::string> unknown;
    const int status = RunProgram([&](TZentavoApplication&) {
        for (const auto& [name, where] : classes)
            if (FindClassByName(name) == nullptr)
                unknown.push_back(name + " (" + where + ")");
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(unknown.empty()) << ::testing::PrintToString(unknown);
}

TEST(ProgramStart, KnowsEveryClassItsViewsName)
{
    testfiles::TempFolder home;
    const ChildRun run = RunInChild("ProgramStart.DISABLED_KnowsEveryClassItsViewsName", home.Path(), "start.txt");
    EXPECT_EQ(run.status, 0) << run.output;
}

// The program's own start fills every service its layers ask of the units
// above them: a member left empty would be a stand-in only a test replaces.
TEST(ProgramStart, DISABLED_FillsEveryServiceOfItsTables)
{
    std::vector<std::string> unfilled{"(not asked)"};
    const int status = RunProgram([&](TZentavoApplication&) { unfilled = UnfilledServiceMembers(); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(unfilled.empty()) << ::testing::PrintToString(unfilled);
}

TEST(ProgramStart, FillsEveryServiceOfItsTables)
{
    testfiles::TempFolder home;
    const ChildRun run = RunInChild("ProgramStart.DISABLED_FillsEveryServiceOfItsTables", home.Path(), "start.txt");
    EXPECT_EQ(run.status, 0) << run.output;
}

bool RadioOn(const char (&code)[5])
{
    auto* radio = dynamic_cast<TRadio*>(StartAssistantItem(ui::FourCC(code)));
    return radio != nullptr && radio->IsOn();
}

std::string OpenDatabasePath()
{
    if (gCurrentDatabase == nullptr || !gCurrentDatabase->IsOpen())
        return {};
    files::FSSpec spec{};
    gCurrentDatabase->GetDatabaseSpec(spec);
    return files::FSSpecPath(spec);
}

TEST(ProgramStart, DISABLED_FirstStart)
{
    AnswersTheStart() = false;
    const int status = RunProgram([](TZentavoApplication&) {
        ASSERT_EQ(StartAssistantPage(), 3521) << "the welcome of a first start";
        EXPECT_EQ(OpenDatabasePath(), "") << "no database before the assistant chose one";
        EXPECT_EQ(MainWindow(), nullptr);
        ASSERT_TRUE(AnswerStartPage());
        ASSERT_EQ(StartAssistantPage(), 3522);
        EXPECT_TRUE(RadioOn("NEW ")) << "an empty database is proposed";
        ASSERT_TRUE(AnswerStartPage());
        ASSERT_EQ(StartAssistantPage(), 3523) << "the new database's administrator";
        EXPECT_EQ(OpenDatabasePath(), StartDatabasePath()) << "made where the save dialog said";
        ASSERT_TRUE(AnswerStartPage());
        Settle();
        EXPECT_EQ(StartAssistant(), nullptr) << "the last page closes the assistant";
        ASSERT_NE(LoggedInUser(), nullptr);
        EXPECT_EQ(LoggedInUser()->GetName(), "Verwalter");
        EXPECT_FALSE(LoggedInUser()->fNoPassword);
        EXPECT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
    });
    EXPECT_EQ(status, 0);
}

TEST(ProgramStart, DISABLED_LaterStart)
{
    AnswersTheStart() = false;
    const int status = RunProgram([](TZentavoApplication&) {
        ASSERT_EQ(StartAssistantPage(), 3520) << "the choice of a later start";
        EXPECT_EQ(OpenDatabasePath(), "");
        EXPECT_TRUE(RadioOn("REM ")) << "the database used last is proposed";
        auto* name = dynamic_cast<TStaticText*>(StartAssistantItem(ui::FourCC("sNAM")));
        ASSERT_NE(name, nullptr);
        std::string shown;
        name->GetText(shown);
        EXPECT_EQ(shown, "Zentavo");
        auto* remember = dynamic_cast<TCheckBox*>(StartAssistantItem(ui::FourCC("cREM")));
        ASSERT_NE(remember, nullptr);
        EXPECT_TRUE(remember->IsChecked());
        ASSERT_TRUE(AnswerStartPage());
        EXPECT_EQ(StartAssistant(), nullptr);
        EXPECT_EQ(OpenDatabasePath(), StartDatabasePath());
        EXPECT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
    });
    EXPECT_EQ(status, 0);
}

TEST(ProgramStart, DISABLED_StartWithAFile)
{
    AnswersTheStart() = false;
    AnsweringStartLogin() = true;
    const std::string file =
        std::string(std::getenv("ZENTAVO_PROGRAM_HOME")) + "/data/zentavo/Zentavo 9/Datenbank/Zentavo.zdb";
    const int status = RunProgram(
        [&file](TZentavoApplication&) {
            EXPECT_EQ(StartAssistant(), nullptr) << "page " << StartAssistantPage();
            (void)SettleUntil([] { return !OpenDatabasePath().empty(); });
            EXPECT_EQ(OpenDatabasePath(), file);
        },
        {"--open", file});
    EXPECT_EQ(status, 0);
}

// The damaged files a start is given, in its home.
const std::vector<std::pair<std::string, std::string>>& DamagedFiles()
{
    static const std::vector<std::pair<std::string, std::string>> files{
        {"Leer.zdb", ""}, {"Rauschen.zdb", testfiles::NoiseBytes(3 * 4096, 11)}};
    return files;
}

bool AlertShown(const std::string& part)
{
    for (const std::string& alert : ShownAlerts())
        if (alert.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(ProgramStart, DISABLED_StartWithDamagedFiles)
{
    AnswersTheStart() = false;
    std::vector<std::string> arguments;
    for (const auto& [name, bytes] : DamagedFiles())
        arguments.insert(arguments.end(), {"--open", std::string(std::getenv("ZENTAVO_PROGRAM_HOME")) + "/" + name});
    const int status = RunProgram(
        [](TZentavoApplication&) {
            EXPECT_TRUE(AlertShown("„Leer.zdb“ ist beschädigt")) << Joined(ShownAlerts());
            EXPECT_TRUE(AlertShown("Die Datei ist leer.")) << Joined(ShownAlerts());
            EXPECT_TRUE(AlertShown("„Rauschen.zdb“ ist beschädigt")) << Joined(ShownAlerts());
            EXPECT_TRUE(AlertShown("file is not a database")) << Joined(ShownAlerts());
            EXPECT_EQ(OpenDatabasePath(), "");
            ASSERT_EQ(StartAssistantPage(), 3520) << "the choice of a database in place of the damaged one";
            EXPECT_TRUE(RadioOn("OLD ") || RadioOn("NEW ")) << "another database or a new one";
            // The user goes on from there to a new database.
            Click(StartAssistantItem(kAssistentNext));
            ASSERT_EQ(StartAssistantPage(), 3522);
            EXPECT_NE(StartAssistantItem(ui::FourCC("IMP ")), nullptr) << "a new one from an XML backup";
            ASSERT_TRUE(AnswerStartPage());
            ASSERT_TRUE(AnswerStartPage());
            Settle();
            EXPECT_EQ(OpenDatabasePath(), StartDatabasePath());
            EXPECT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        },
        arguments);
    EXPECT_EQ(status, 0);
}

TEST(ProgramStart, ADamagedFileGivenAtTheStartIsNamedAndLeftAsItWas)
{
    testfiles::TempFolder home;
    for (const auto& [name, bytes] : DamagedFiles())
        testfiles::WriteFile(home.File(name), testfiles::Bytes(bytes.begin(), bytes.end()));
    const ChildRun run = RunInChild("ProgramStart.DISABLED_StartWithDamagedFiles", home.Path(), "damaged.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const auto& [name, bytes] : DamagedFiles()) {
        EXPECT_EQ(testfiles::ReadFile(home.File(name)), testfiles::Bytes(bytes.begin(), bytes.end())) << name;
        for (const char* companion : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(std::filesystem::exists(home.File(name) + companion)) << name << companion;
    }
}

TEST(ProgramStart, TheStartAssistantMakesTheFirstDatabaseAndOffersItLater)
{
    testfiles::TempFolder home;
    const ChildRun first = RunInChild("ProgramStart.DISABLED_FirstStart", home.Path(), "first.txt");
    EXPECT_EQ(first.status, 0) << first.output;
    const ChildRun later = RunInChild("ProgramStart.DISABLED_LaterStart", home.Path(), "later.txt");
    EXPECT_EQ(later.status, 0) << later.output;
    const ChildRun file = RunInChild("ProgramStart.DISABLED_StartWithAFile", home.Path(), "file.txt");
    EXPECT_EQ(file.status, 0) << file.output;
}

} // namespace
