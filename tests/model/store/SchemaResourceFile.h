// The application's database schema compiled by the build's rescomp, with
// a test's own resources beside it, and opened on top of the resource
// chain, where the database object reads its schema.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "TestFiles.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace storetest {

inline std::string DatabaseSchemaSource()
{
    return std::string(zentavo_test_paths::NorvakResourceDir()) + "/../Database.json";
}

inline std::string WriteText(const testfiles::TempFolder& folder, const std::string& name, const std::string& text)
{
    std::ofstream(folder.File(name)) << text;
    return folder.File(name);
}

// Compiles JSON sources into `name` in the folder; empty on failure, with
// rescomp's message in `error`. A process compiles each set of sources once:
// most fixtures compile the same schema, and running the compiler for every
// case cost more than the cases themselves. Every caller still gets a copy
// of its own.
inline std::string CompileResources(const testfiles::TempFolder& folder, const std::vector<std::string>& sources,
                                    std::string& error, const std::string& name = "compiled.rsrc")
{
    static testfiles::TempFolder cacheFolder;
    static std::map<std::string, std::string> compiledBySources;

    const std::string out = folder.File(name);
    std::string key;
    for (const std::string& source : sources) {
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            key.clear();
            break;
        }
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Icon images are read relative to their source's folder.
        if (text.find("icns") != std::string::npos)
            key += source;
        key += std::to_string(text.size()) + ':' + text;
    }
    if (!key.empty()) {
        if (auto found = compiledBySources.find(key); found != compiledBySources.end()) {
            std::error_code copyError;
            std::filesystem::copy_file(found->second, out, std::filesystem::copy_options::overwrite_existing,
                                       copyError);
            if (!copyError) {
                error.clear();
                return out;
            }
        }
    }

    std::string command = std::string(zentavo_test_paths::RescompPath()) + " -o '" + out + "'";
    for (const std::string& source : sources)
        command += " '" + source + "'";
    error = OutputOf(command + " 2>&1");
    if (!std::filesystem::exists(out))
        return std::string();
    if (!key.empty() && error.empty()) {
        const std::string cached = cacheFolder.File(std::to_string(compiledBySources.size()) + ".rsrc");
        std::error_code copyError;
        std::filesystem::copy_file(out, cached, std::filesystem::copy_options::overwrite_existing, copyError);
        if (!copyError)
            compiledBySources.emplace(std::move(key), cached);
    }
    return out;
}

class SchemaResourceFile {
public:
    // `extraResources`: entries of a resource list, without the brackets.
    explicit SchemaResourceFile(const testfiles::TempFolder& folder, const std::string& extraResources = "")
    {
        std::vector<std::string> sources{DatabaseSchemaSource()};
        if (!extraResources.empty())
            sources.push_back(WriteText(folder, "extra.json", R"({"resources": [)" + extraResources + "]}"));
        const std::string compiled = CompileResources(folder, sources, fError, "schema.rsrc");
        if (!compiled.empty())
            fRef = res::OpenResFile(compiled);
    }
    ~SchemaResourceFile()
    {
        if (fRef > 0)
            res::CloseResFile(fRef);
    }
    SchemaResourceFile(const SchemaResourceFile&) = delete;
    SchemaResourceFile& operator=(const SchemaResourceFile&) = delete;

    bool Ready() const { return fRef > 0; }
    const std::string& Error() const { return fError; }

private:
    std::string fError;
    int16_t fRef = -1;
};

} // namespace storetest
