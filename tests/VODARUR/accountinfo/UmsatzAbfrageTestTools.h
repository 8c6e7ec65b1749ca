// Shared by the account-query tests: a started kernel with the account
// queries registered, one bank in the parameter store, a host that knows (or
// does not know) IBAN and BIC of an account, and a job whose answers are
// segments read from wire text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIMT940Parser.h"
#include "CHBCIMT942Parser.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "CryptoTestTools.h"
#include "HBCICryptSettings.h"
#include "HBCIFakeHost.h"
#include "HBCIGroupTestTools.h"
#include "ZentavoKernelTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIKernel.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUmsatzAbfrage.h"
#include "ZentavoTestPaths.h"

namespace umsatztest {

inline constexpr int32_t kCountry = 280;
inline constexpr const char* kBank = "12030000";

inline CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

// The statement factories, as the program's start installs them for the
// kernel's first parse.
inline void RegisterStatementFactories()
{
    CGOInitialize();
    auto& registry = CGObjectFactoryHandler::GetInstance();
    registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT940ObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT942ObjectFactory::GetInstance());
}

inline std::string Field(const unsigned char* field)
{
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

// Answers kind 41 with IBAN and BIC when it knows them; keeps what it is
// told of the orders.
struct IBANHost : FakeHBCIHost {
    bool knowsIBAN = false;
    int requests = 0;
    std::vector<HBCIReportStatusRequest> statuses;
    int32_t ReportStatus(const HBCIReportStatusRequest& request) override
    {
        statuses.push_back(request);
        return 0;
    }
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind != kHBCICallbackGetInternationaleKontoverbindung)
            return 0;
        ++requests;
        if (knowsIBAN) {
            CStr255_AC::Assign(r.kontoverbindung.konto.iban, S("DE02120300000000202051"));
            CStr255_AC::Assign(r.kontoverbindung.konto.bic, S("BYLADEM1001"));
        }
        return 0;
    }
};

// The segment read from `wire`, or null.
inline CRefCountingPtr_AC<CHBCISegment> ReadSegmentText(const std::string& wire)
{
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    int32_t start = 0;
    int32_t end = 0;
    return CRefCountingPtr_AC<CHBCISegment>(ReadNextSegment(stream, start, end, nullptr));
}

inline std::string ReadWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A recorded message as its recorder loaded it: files whose form in the
// index is "lines" are joined from their lines without surrounding blanks.
inline std::string RecordedMessage(const std::filesystem::path& file)
{
    const std::string text = ReadWholeFile(file);
    std::istringstream index(ReadWholeFile(file.parent_path() / "index.tsv"));
    bool joinLines = false;
    for (std::string row; std::getline(index, row);) {
        if (row.rfind(file.filename().string() + "\t", 0) != 0)
            continue;
        std::istringstream columns(row);
        std::string column;
        for (int i = 0; i < 7 && std::getline(columns, column, '\t'); ++i) {
        }
        joinLines = column.rfind("lines", 0) == 0;
    }
    if (!joinLines)
        return text;
    std::string joined;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        const std::size_t last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos)
            joined += line.substr(first, last - first + 1);
    }
    return joined;
}

// Every segment with `code` in wire text, read in order, appended to `found`.
inline void ReadSegmentsOf(const std::string& text, const std::string& code,
                           std::vector<CRefCountingPtr_AC<CHBCISegment>>& found)
{
    HBCIReadStream stream(text.data(), static_cast<int32_t>(text.size()));
    while (stream.GetPosition() < static_cast<int32_t>(text.size())) {
        int32_t start = 0;
        int32_t end = 0;
        CRefCountingPtr_AC<CHBCISegment> segment;
        try {
            segment = CRefCountingPtr_AC<CHBCISegment>(ReadSegment(stream, start, end, nullptr));
        } catch (const CException_AC&) {
            break;
        }
        if (segment.Get() != nullptr && std::string(segment->GetSegmentCode().View()) == code)
            found.push_back(segment);
    }
}

// Every segment with `code` in a recorded message, read in order.
inline std::vector<CRefCountingPtr_AC<CHBCISegment>> ReadRecorded(const std::filesystem::path& file,
                                                                  const std::string& code)
{
    std::vector<CRefCountingPtr_AC<CHBCISegment>> found;
    ReadSegmentsOf(RecordedMessage(file), code, found);
    return found;
}

// Every segment with `code` of a recorded message, those inside its
// encrypted-data segment (HNVSD, recorded in the clear) included.
inline std::vector<CRefCountingPtr_AC<CHBCISegment>> ReadRecordedWithEnvelope(const std::filesystem::path& file,
                                                                              const std::string& code)
{
    std::vector<CRefCountingPtr_AC<CHBCISegment>> found = ReadRecorded(file, code);
    const std::string message = RecordedMessage(file);
    const std::size_t envelope = message.find("HNVSD:");
    const std::size_t open = envelope == std::string::npos ? envelope : message.find('@', envelope);
    const std::size_t close = open == std::string::npos ? open : message.find('@', open + 1);
    if (close == std::string::npos)
        return found;
    const std::size_t length = std::stoul(message.substr(open + 1, close - open - 1));
    ReadSegmentsOf(message.substr(close + 1, length), code, found);
    return found;
}

inline std::filesystem::path Recorded(const std::string& name)
{
    return std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints" / name;
}

// A job whose answers to the order with `reference` are given segments.
class AnswerJob : public CHBCIAuftragsJob {
public:
    AnswerJob() : CHBCIAuftragsJob(300) {}
    ~AnswerJob() override { answers.clear(); }

    CHBCISegment* FindAntwortForRefCon(void* refCon, bool isExtern, int32_t index) const override
    {
        if (refCon != Reference() || !isExtern || index < 1 || index > static_cast<int32_t>(answers.size()))
            return nullptr;
        return answers[static_cast<std::size_t>(index - 1)].Get();
    }
    void Add(const std::string& wire)
    {
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(wire);
        ASSERT_NE(segment.Get(), nullptr) << wire;
        answers.push_back(segment);
    }
    void Add(const CRefCountingPtr_AC<CHBCISegment>& segment) { answers.push_back(segment); }
    void* Reference() const { return const_cast<int*>(&reference); }

    int reference = 0;
    std::vector<CRefCountingPtr_AC<CHBCISegment>> answers;
};

// A started kernel with the account queries registered and one bank at
// HBCI 300 whose parameter segments a test adds.
class UmsatzAbfrageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fWiring.emplace(hbcitest::AppWithErrorLog());
        SetHBCISWIFTFactoryRegistrar(&RegisterStatementFactories);
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        fHost.emplace();
        fOldBook = CHBCIInternKommunikationsElementList::GetKommunikationsFilePath();
        CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(fData.File("Banken"));
        fEntry = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kBank), 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(fEntry);
        CHBCIElementErrorLog::Clear();
    }
    void TearDown() override
    {
        fJob.reset();
        CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kBank), 300);
        CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(fOldBook);
        fHost.reset();
        FreeElementReadBuffer();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldConfig);
        CHBCIElementErrorLog::Clear();
    }

    // Adds a parameter segment of `code` in `version` (the entry keeps its
    // own reference).
    CHBCIBPDGeschaeftsVorfall& AddParameter(const char* code, int32_t version)
    {
        CRefCountingPtr_AC<CHBCISegment> made(CreateRegisteredSegment(code, version, nullptr));
        auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(made.Get());
        EXPECT_NE(parameter, nullptr) << code << ":" << version;
        parameter->fMaxAuftraege.SetValue(1);
        parameter->fMinSignaturen.SetValue(1);
        parameter->fSicherheitsklasse.SetValue(0);
        fEntry->AddGeschaeftsVorfall(parameter);
        return *parameter;
    }

    CHBCIAuftragsJob& Job(int32_t hbciVersion = 300)
    {
        if (!fJob) {
            fJob = std::make_unique<CHBCIAuftragsJob>(hbciVersion);
            CRefCountingPtr_AC<CHBCIUser> user(
                new CHBCIUser(kCountry, CKreditinstitutsCode(kBank), S("user1"), S(""), 0));
            fJob->SetUser(user.Get());
        }
        return *fJob;
    }

    IBANHost& Host() { return fHost->host; }

    cryptotest::TempFolder fConfig;
    cryptotest::TempFolder fData;
    std::string fOldConfig;
    std::string fOldBook;
    std::optional<hbcitest::ZentavoKernelScope> fWiring;
    std::optional<FakeHBCIHostScope<IBANHost>> fHost;
    CHBCIBPDListElement* fEntry = nullptr;
    std::unique_ptr<CHBCIAuftragsJob> fJob;
};

} // namespace umsatztest
