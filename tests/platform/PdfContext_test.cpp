// PDF documents: pages counted and read back as text by pdftotext
// (poppler-utils), with y growing upwards on a page, and the "Courier" face
// that the printed statements need: monospaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cg/Context.h"
#include "cg/PdfContext.h"
#include "ui/Alerts.h"

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;

class PdfDocuments : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::InitApplication();
    }
};

std::string CommandOutput(const std::string& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return text;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), got);
    return text;
}

TEST_F(PdfDocuments, PagesAreA4WithTheOriginAtTheLowerLeftAndSaveThroughTheSafeWriter)
{
    if (!fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; scripts/install-deps installs it";
    const cg::Font courier{"Courier", 10, 0};
    cg::PdfDocument document;
    cg::Context& first = document.BeginPage();
    first.SetFillColor(cg::Color{0, 0, 0, 1});
    first.ShowTextAtPoint(u"Unten", courier, cg::Point{72, 40});
    first.ShowTextAtPoint(u"Oben", courier, cg::Point{72, 800});
    document.EndPage();
    cg::Context& second = document.BeginPage();
    EXPECT_EQ(&first, &second);
    second.ShowTextAtPoint(u"Zweite Seite \u00e4", courier, cg::Point{72, 400});
    EXPECT_EQ(document.PageCount(), 2);

    const fs::path path = fs::path(zentavo_test_paths::TestArtefactDir()) / "pdf_context.pdf";
    ASSERT_EQ(document.Save(path.string()), 0);
    EXPECT_EQ(document.Finish().substr(0, 5), "%PDF-");
    const std::string text = CommandOutput("/usr/bin/pdftotext -layout -enc UTF-8 '" + path.string() + "' -");
    EXPECT_NE(CommandOutput("/usr/bin/pdfinfo '" + path.string() + "'").find("(A4)"), std::string::npos);
    const size_t top = text.find("Oben"), bottom = text.find("Unten"), page = text.find('\f');
    ASSERT_NE(top, std::string::npos) << text;
    EXPECT_LT(top, bottom) << text;
    EXPECT_LT(bottom, page) << text;
    EXPECT_NE(text.find("Zweite Seite \xc3\xa4", page), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2) << text;
}

TEST_F(PdfDocuments, CourierIsMonospaced)
{
    const cg::Font courier{"Courier", 10, 0};
    const float narrow = cg::MeasureText(u"iiiiiiiiii", courier, 0, cg::TextBox{}).width;
    const float wide = cg::MeasureText(u"WWWWWWWWWW", courier, 0, cg::TextBox{}).width;
    EXPECT_GT(narrow, 0);
    EXPECT_FLOAT_EQ(narrow, wide);
}

} // namespace
