// The program started as its entry starts it knows every class its windows
// name: a window whose view names an unregistered class comes up half empty
// (the view is left out), and only when the user opens it. Every 'view'
// resource of the program's sources is asked at once, against the program
// that runs, not against a list kept beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ProgramUser.h"
#include "TestFiles.h"
#include "UObject.h"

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

} // namespace
