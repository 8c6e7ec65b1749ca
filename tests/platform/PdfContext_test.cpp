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

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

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

// The width pdftotext gives the word on paper (points), -1 when it is not
// on the page.
double PdfWordWidth(const std::string& pdf, const std::string& word)
{
    const std::string boxes = CommandOutput("/usr/bin/pdftotext -bbox '" + pdf + "' -");
    const size_t at = boxes.find(">" + word + "</word>");
    if (at == std::string::npos)
        return -1;
    const size_t start = boxes.rfind("<word", at);
    const std::string tag = boxes.substr(start, at - start);
    auto attribute = [&tag](const std::string& name) {
        const size_t value = tag.find(name + "=\"");
        return value == std::string::npos ? 0.0 : std::stod(tag.substr(value + name.size() + 2));
    };
    return attribute("xMax") - attribute("xMin");
}

// While a page is drawn, text is measured in the page's points, which is
// what the page prints: a header fitted to the page's width then fits on
// paper too. Without a page, measuring is in screen units again.
TEST_F(PdfDocuments, TextIsMeasuredAsWideAsThePagePrintsIt)
{
    if (!fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; scripts/install-deps installs it";
    const std::u16string word = u"Zahlungsverkehrsabkommen";
    const cg::Font font{"DejaVu Sans", 12, 0};
    const float onScreen = cg::MeasureText(word, font, 0, cg::TextBox{}).width;
    const fs::path path = fs::path(zentavo_test_paths::TestArtefactDir()) / "pdf_context_widths.pdf";
    float onPage = 0;
    {
        cg::PdfDocument document;
        cg::Context& page = document.BeginPage();
        onPage = cg::MeasureText(word, font, 0, cg::TextBox{}).width;
        page.SetFillColor(cg::Color{0, 0, 0, 1});
        page.ShowTextAtPoint(word, font, cg::Point{72, 600});
        ASSERT_EQ(document.Save(path.string()), 0);
    }
    const double printed = PdfWordWidth(path.string(), "Zahlungsverkehrsabkommen");
    ASSERT_GT(printed, 0) << "the word is not on the page";
    EXPECT_NEAR(onPage, printed, printed * 0.02) << "measured on the page " << onPage << ", printed " << printed;
    EXPECT_FLOAT_EQ(cg::MeasureText(word, font, 0, cg::TextBox{}).width, onScreen);
}

// A printer's page has many dots per point; the page's user space is
// scaled to points, as the print session does. Text drawn there is as large
// in points as on a 72-dot page, not resolved for the dots and then scaled
// once more.
TEST_F(PdfDocuments, APageOfAFineDeviceDrawsTextInPointsToo)
{
    if (!fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; scripts/install-deps installs it";
    const std::u16string word = u"Dauerauftragsbestand";
    const cg::Font font{"DejaVu Sans", 11, 0};
    const fs::path path = fs::path(zentavo_test_paths::TestArtefactDir()) / "pdf_context_fine_device.pdf";
    float measured = 0;
    {
        QPdfWriter writer(QString::fromStdString(path.string()));
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        painter.scale(1200.0 / 72, 1200.0 / 72);
        painter.translate(0, cg::kA4PageSize.height);
        painter.scale(1, -1);
        cg::Context page(static_cast<void*>(&painter), cg::TextUnits::Page);
        measured = cg::MeasureText(word, font, 0, cg::TextBox{}).width;
        page.SetFillColor(cg::Color{0, 0, 0, 1});
        page.ShowTextAtPoint(word, font, cg::Point{72, 500});
    }
    const double printed = PdfWordWidth(path.string(), "Dauerauftragsbestand");
    ASSERT_GT(printed, 0) << "the word is not on the page";
    EXPECT_NEAR(measured, printed, printed * 0.02) << "measured " << measured << ", printed " << printed;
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
