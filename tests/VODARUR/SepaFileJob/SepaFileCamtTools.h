// What the reading and camt-writing tests of the SEPA-file job share: a
// whole kernel opened in a folder of its own, host short strings, the
// official schema's place and our own camt reader over written bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "CHBCIBookingDaysCreator.h"
#include "CHBCISepaCamtDocumentCreator.h"
#include "HBCICryptSettings.h"
#include "KernelFolderTestSupport.h"
#include "TestFiles.h"
#include "UHBCIKernel.h"
#include "ZentavoKernelTestSupport.h"

namespace sepafilecamt {

inline std::string SchemaPath()
{
    return std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/camt.052.001.02.xsd";
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <std::size_t N>
void SetShort(unsigned char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    const std::size_t length = std::min(text.size(), N - 1);
    field[0] = static_cast<unsigned char>(length);
    std::memcpy(field + 1, text.data(), length);
}

constexpr int32_t Packed(int year, int month, int day)
{
    return (year << 16) | (month << 8) | day;
}

// Reads a written report with our own camt reader.
struct ReadBack {
    explicit ReadBack(const std::string& bytes)
        : days(NewBookingDaysCreator(0)),
          creator(CHBCISepaCamtDocumentCreator::NewDocumentCreator("camt.052.001.02", days.get()))
    {
        creator->ReadDocument(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), container);
    }
    CHBCIBookingItemList* List() const
    {
        CHBCIBookingItems* items = container.fAccounts.At(1);
        return items != nullptr ? items->fLists.At(1) : nullptr;
    }
    std::unique_ptr<CHBCIBookingDaysCreator> days;
    std::unique_ptr<CHBCISepaCamtDocumentCreator> creator;
    CHBCIBookingItemsList container;
};

// The whole kernel, opened in a temporary folder for one test; reports go
// to "report.xml" in another.
class OpenedKernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fKernel.emplace(hbcitest::AppWithErrorLog());
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fFolder.Path()), 0);
        fOpened = true;
    }
    void TearDown() override
    {
        if (fOpened)
            HBCIKernelClose();
        fKernel.reset();
        HBCICryptSetConfigurationFolder(fOldConfig);
    }
    std::string Target() const { return fFolder.File("report.xml"); }

    testfiles::TempFolder fConfig;
    testfiles::TempFolder fFolder;
    std::string fOldConfig;
    std::optional<hbcitest::ZentavoKernelScope> fKernel;
    bool fOpened = false;
};

} // namespace sepafilecamt
