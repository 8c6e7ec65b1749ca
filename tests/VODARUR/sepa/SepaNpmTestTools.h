// Documents of an independent generator, the npm package "sepa": installed
// into the build tree on first use (under a lock, so that test programs
// running at the same time install it once), then run by
// tools/sepa_npm_documents.cjs for the given payment counts. Without node,
// npm or the package, Problem() says why and the tests skip.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../xml/XMLTestTools.h"
#include "TestFiles.h"

namespace sepanpm {

inline constexpr const char* kPackage = "sepa@3.0.0";

inline std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class NpmDocuments {
public:
    // Writes <format>-<payments>-<bic|nobic>.xml and .txt for each count.
    explicit NpmDocuments(const std::vector<int>& counts)
    {
        namespace fs = std::filesystem;
        if (xmltest::RunCommand("command -v node && command -v npm && command -v flock").status != 0) {
            fProblem = "node, npm or flock is not installed";
            return;
        }
        // The build tree holds the package: the test program lies in <build>/tests.
        const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
        const std::string prefix = (build / "npm-sepa").string();
        const std::string script =
            (fs::path(ZENTAVO_TEST_DATA_DIR).parent_path().parent_path() / "tools" / "sepa_npm_documents.cjs").string();
        // Installed under a lock, and only when no other test program did it first.
        fs::create_directories(prefix);
        const std::string marker = prefix + "/node_modules/sepa/package.json";
        const auto install = xmltest::RunCommand("flock " + Quoted(prefix + ".lock") + " sh -c " +
                                                 Quoted("test -f \"$0\" || timeout 300 npm install --no-audit "
                                                        "--no-fund --silent --prefix \"$1\" \"$2\"") +
                                                 " " + Quoted(marker) + " " + Quoted(prefix) + " " + kPackage);
        if (install.status != 0) {
            fProblem = std::string("npm could not install ") + kPackage + ": " + install.output;
            return;
        }
        fFolder = fTemp.File("npm");
        fs::create_directories(fFolder);
        std::string arguments;
        for (const int count : counts)
            arguments += " " + std::to_string(count);
        const auto run = xmltest::RunCommand("TZ=UTC NODE_PATH=" + Quoted(prefix + "/node_modules") + " node " +
                                             Quoted(script) + " " + Quoted(fFolder) + arguments);
        if (run.status != 0)
            fProblem = "the generator failed: " + run.output;
    }

    const std::string& Folder() const { return fFolder; }
    const std::string& Problem() const { return fProblem; }

private:
    testfiles::TempFolder fTemp;
    std::string fFolder;
    std::string fProblem;
};

} // namespace sepanpm
