// What the tests of the parsing reader and the import driver share: the XML
// resources (the documents' and the import's) opened per suite, an error
// log without a window that records what is appended, a reader over bytes,
// and xmllint's line for a broken document.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "StoreTestSchema.h"
#include "TestFiles.h"
#include "UCFXMLReader.h"
#include "UFailure.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"
#include "XMLTestSupport.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"

namespace importtest {

// What a log window received, in order.
struct LogRecord {
    int made = 0;  // windows built
    int shown = 0; // Show calls
    int closed = 0;
    int deleted = 0;
    bool keepShown = true; // what IsShown answers
    std::vector<std::pair<std::string, bool>> appended; // text (UTF-8), italic

    // The italic messages, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& [text, italic] : appended)
            if (italic)
                texts.push_back(text);
        return texts;
    }
    // The plain headers, each after its leading CR.
    std::vector<std::string> Headers() const {
        std::vector<std::string> texts;
        for (const auto& [text, italic] : appended)
            if (!italic)
                texts.push_back(text.substr(text.empty() || text[0] != '\r' ? 0 : 1));
        return texts;
    }
};

inline LogRecord* gLogRecord = nullptr;

inline std::string RomanToUTF8(std::string_view roman) {
    return cf::ConvertText(roman, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("?");
}

class RecordingLog : public XMLImportLog {
public:
    ~RecordingLog() override {
        if (gLogRecord)
            ++gLogRecord->deleted;
    }
    void Append(std::string_view text, bool italic) override {
        if (gLogRecord)
            gLogRecord->appended.emplace_back(RomanToUTF8(text), italic);
    }
    void Show() override {
        if (gLogRecord)
            ++gLogRecord->shown;
    }
    bool IsShown() override { return gLogRecord && gLogRecord->keepShown; }
    void Close() override {
        if (gLogRecord)
            ++gLogRecord->closed;
    }
};

inline XMLImportLog* MakeRecordingLog() {
    if (gLogRecord)
        ++gLogRecord->made;
    return new RecordingLog();
}

// The documents', the import's and the toolkit's resources, opened for a suite.
inline xmltest::XMLResources* OpenImportResources() {
    if (!gKeyHandlePairs)
        InitUXMLUtils();
    return new xmltest::XMLResources({"XMLDocuments.json", "XMLImport.json", "Toolkit.json"});
}

// Suites with the resources open and every log recorded.
class ImportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sResources = OpenImportResources(); }
    static void TearDownTestSuite() {
        delete sResources;
        sResources = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sResources->Ready()) << sResources->Error();
        gLogRecord = &fLog;
        SetXMLImportLogMaker(&MakeRecordingLog);
    }
    void TearDown() override {
        SetXMLImportLogMaker(nullptr);
        gLogRecord = nullptr;
    }

    static inline xmltest::XMLResources* sResources = nullptr;
    LogRecord fLog;
};

template <class Reader>
struct FreeReader {
    void operator()(Reader* reader) const { reader->Free(); }
};
template <class Reader>
using ReaderPtr = std::unique_ptr<Reader, FreeReader<Reader>>;

template <class Reader = TCFXMLReader>
ReaderPtr<Reader> NewReaderOver(const std::string& bytes) {
    ReaderPtr<Reader> reader(new Reader());
    reader->InitCFXMLReader();
    reader->SetSourceData(bytes.data(), static_cast<int32_t>(bytes.size()));
    return reader;
}

// The line xmllint names first for a document ("file:LINE: ..."); 0 when
// it finds no fault.
inline int XmllintErrorLine(const std::string& document) {
    testfiles::TempFolder folder;
    const std::string path = folder.File("doc.xml");
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(document.data(), 1, document.size(), file);
        std::fclose(file);
    }
    const std::string out = OutputOf("xmllint --noout '" + path + "' 2>&1");
    std::smatch match;
    if (std::regex_search(out, match, std::regex(":([0-9]+): ")))
        return std::stoi(match[1]);
    return 0;
}

// "line N" in a logged parse error; 0 without one.
inline int LoggedErrorLine(const std::string& message) {
    std::smatch match;
    if (std::regex_search(message, match, std::regex("Zeile ([0-9]+):")))
        return std::stoi(match[1]);
    return 0;
}

inline bool HaveXmllint() { return !OutputOf("command -v xmllint").empty(); }

} // namespace importtest
