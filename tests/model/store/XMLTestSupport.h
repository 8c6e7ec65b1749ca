// What the XML writer and reader tests share: the application's XML
// resources compiled and opened, a writer that writes into memory and
// encrypts through the kernel's entries, a progress handler without a
// window, a password asker that answers from a script, and the outside
// checks with xmllint and openssl.
#pragma once

#include <cstring>

#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HBCICryptEntries.h"
#include "KernelEntry.h"
#include "ProgramOutput.h"
#include "SchemaResourceFile.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UXMLPassword.h"
#include "UXMLWriter.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace xmltest {

// The section element's name and the other texts, from the application's
// own resource source.
class XMLResources {
public:
    // `names`: resource sources of the application's folder.
    explicit XMLResources(const std::vector<std::string>& names = {"XMLDocuments.json"}) {
        std::vector<std::string> sources;
        for (const std::string& name : names)
            sources.push_back(std::string(zentavo_test_paths::NorvakResourceDir()) + "/../" + name);
        const std::string compiled = storetest::CompileResources(fFolder, sources, fError, "xml.rsrc");
        if (!compiled.empty())
            fRef = res::OpenResFile(compiled);
    }
    ~XMLResources() {
        if (fRef > 0)
            res::CloseResFile(fRef);
    }
    XMLResources(const XMLResources&) = delete;
    XMLResources& operator=(const XMLResources&) = delete;
    bool Ready() const { return fRef > 0; }
    const std::string& Error() const { return fError; }

private:
    testfiles::TempFolder fFolder;
    std::string fError;
    int16_t fRef = -1;
};

// Test suites with the XML resources open, compiled once per suite.
class XMLResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sResources = new XMLResources(); }
    static void TearDownTestSuite() {
        delete sResources;
        sResources = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sResources->Ready()) << sResources->Error(); }

    static inline XMLResources* sResources = nullptr;
};

// The kernel's key derivation and triple-DES encryption, as the export's
// writer uses them; the counter stands for the writer's own.
inline constexpr uint32_t kTestKeyCounter = 1350;

class MemoryXMLWriter : public TLinearXMLWriter {
public:
    void WriteBytes(const void* bytes, int32_t count) override {
        fOutput.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
        if (fCopy)
            fCopy->append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    int32_t DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16]) override {
        return HBCICryptDeriveKey(password, length, kTestKeyCounter, key);
    }
    void EncryptBytes(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength) override {
        FailOSErr(HBCICryptEncrypt(bytes, count, fKey, &outputLength, output));
    }

    std::string fOutput;
    std::string* fCopy = nullptr; // also receives the bytes, past the writer's end
};

struct FreeWriter {
    void operator()(TXMLWriter* writer) const { writer->Free(); }
};
using WriterPtr = std::unique_ptr<MemoryXMLWriter, FreeWriter>;

// Records what the writer asks of its progress window.
class FakeProgress : public TIndicatorEvtHandler {
public:
    void SetValue(int32_t value, bool redraw) override { fValues.push_back(value), fRedrawn &= redraw; }
    void SetMaximum(int32_t maximum, bool) override { fMaximum = maximum; }
    int32_t GetMaximum() override { return fMaximum; }
    bool IsCancelled() override { return fCancelAtValue != 0 && !fValues.empty() && fValues.back() >= fCancelAtValue; }
    void SetMessage(const std::string&, bool) override {}
    void ShowProgressWindow() override {}
    void CloseProgressWindow() override {}

    std::vector<int32_t> fValues;
    bool fRedrawn = true;
    int32_t fCancelAtValue = 0;
};

// A memory writer with a window-less progress handler, its document begun.
inline WriterPtr NewMemoryWriter(FakeProgress** progress = nullptr) {
    WriterPtr writer(new MemoryXMLWriter());
    writer->InitLinearXMLWriter(files::FSSpec{});
    auto* fake = new FakeProgress();
    writer->fProgress = fake;
    if (progress)
        *progress = fake;
    writer->WriteDocument();
    return writer;
}

// Answers password questions with the scripted texts, one per question; a
// question beyond the script is cancelled.
struct PasswordScript {
    static inline std::vector<std::string> answers;
    static inline std::vector<XMLPasswordQuestion> questions;

    static bool Ask(XMLPasswordQuestion question, uint8_t (&password)[256]) {
        const size_t asked = questions.size();
        questions.push_back(question);
        if (asked >= answers.size() || answers[asked].empty())
            return false;
        password[0] = static_cast<uint8_t>(answers[asked].size());
        std::memcpy(password + 1, answers[asked].data(), answers[asked].size());
        return true;
    }
    explicit PasswordScript(std::vector<std::string> script) {
        answers = std::move(script);
        questions.clear();
        SetXMLPasswordAsker(&Ask);
    }
    ~PasswordScript() { SetXMLPasswordAsker(nullptr); }
};

struct KernelStarted {
    KernelStarted() { SetKernelStarted(true); }
    ~KernelStarted() { SetKernelStarted(false); }
};

// The key the test writer derives from a password, as hexadecimal digits.
inline std::string DerivedKeyHex(const std::string& password) {
    uint8_t key[16];
    if (HBCICryptDeriveKey(password.data(), static_cast<int32_t>(password.size()), kTestKeyCounter, key) != 0)
        return "";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : key)
        hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

inline std::string WriteTempFile(const testfiles::TempFolder& folder, const std::string& name,
                                 const std::string& bytes) {
    std::ofstream(folder.File(name), std::ios::binary) << bytes;
    return folder.File(name);
}

inline bool HaveProgram(const std::string& name) { return !OutputOf("command -v " + name).empty(); }

// xmllint's verdict on a document: empty when it is well-formed, else its
// complaint.
inline std::string XmllintComplaint(const std::string& document) {
    testfiles::TempFolder folder;
    const std::string path = WriteTempFile(folder, "doc.xml", document);
    return OutputOf("xmllint --noout '" + path + "' 2>&1");
}

} // namespace xmltest
