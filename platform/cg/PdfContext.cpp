/*
 * Builds a PDF in memory: a QPdfWriter writes through a QBuffer into a byte array, and one painter
 * and one context serve all pages. The constructors set up the writer, BeginPage makes the painter
 * when the first page starts, and Finish takes the chain down and copies the bytes out. Save goes
 * through Finish, whose result is kept, so both can be called repeatedly.
 */
#include "cg/PdfContext.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "files/SafeFile.h"

namespace cg {
namespace {

// Fonts and the PDF engine need a QGuiApplication. The program makes its own
// before anything draws; a process without one (a tool, a test) gets one on
// the offscreen platform, kept for the rest of the process.
void EnsureGraphicsSession() {
    if (QCoreApplication::instance() != nullptr)
        return;
    // QGuiApplication keeps referring to argc and argv for as long as it lives, so they must be
    // static and not locals.
    static int argc = 3;
    static char name[] = "zentavo";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    static QGuiApplication* session = new QGuiApplication(argc, argv);
    (void)session;
}

} // namespace

// Each member uses ones declared above it: the context the painter, the painter the writer, the
// writer the buffer. Destruction runs in reverse, so keep this order.
struct PdfDocument::Impl {
    QByteArray bytes;
    QBuffer buffer{&bytes};
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<Context> context;
    Size pageSize = kA4PageSize;
    int pages = 0;
    bool pageOpen = false;
    bool finished = false;
    std::string result;
};

PdfDocument::PdfDocument() : impl_(new Impl) {
    EnsureGraphicsSession();
    impl_->buffer.open(QIODevice::WriteOnly);
    impl_->writer = std::make_unique<QPdfWriter>(&impl_->buffer);
    // At 72 dots per inch one device unit is one point, so the page transform needs no scaling
    // beyond the flip.
    impl_->writer->setResolution(72);
    impl_->writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

PdfDocument::PdfDocument(Size pageSize) : impl_(new Impl) {
    EnsureGraphicsSession();
    // A page needs some area; a view of no size still makes a valid file.
    const float width = std::isfinite(pageSize.width) ? std::clamp(pageSize.width, 1.f, 14400.f) : 1.f;
    // Infinity and NaN become 1, and the clamp handles the rest: 0 gives 1 and 20000 gives 14400.
    const float height = std::isfinite(pageSize.height) ? std::clamp(pageSize.height, 1.f, 14400.f) : 1.f;
    impl_->pageSize = Size{width, height};
    impl_->buffer.open(QIODevice::WriteOnly);
    impl_->writer = std::make_unique<QPdfWriter>(&impl_->buffer);
    impl_->writer->setResolution(72);
    // ExactMatch keeps Qt from replacing the size with a standard one that is nearly the same.
    const QPageSize size(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch);
    impl_->writer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

PdfDocument::~PdfDocument() {
    if (!impl_->finished)
        Finish();
}

Context& PdfDocument::BeginPage() {
    if (impl_->pageOpen)
        EndPage();
    if (impl_->painter == nullptr) {
        impl_->painter = std::make_unique<QPainter>(impl_->writer.get());
    } else {
        // Starting the painter already opened the first page, so a new one is asked for only from
        // the second page on.
        impl_->writer->newPage();
    }
    QPainter& p = *impl_->painter;
    // The painter is kept from page to page. Without the reset the next flip would be added to the
    // last one.
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing);
    // Points with the origin at the lower left corner, y upwards.
    p.translate(0, impl_->pageSize.height);
    // A point's y becomes the page height minus y: on A4, 0 lands at 841.8898, the bottom edge,
    // and 841.8898 at the top.
    p.scale(1, -1);
    if (impl_->context == nullptr)
        impl_->context = std::make_unique<Context>(static_cast<void*>(&p), TextUnits::Page);
    impl_->pageOpen = true;
    ++impl_->pages;
    return *impl_->context;
}

void PdfDocument::EndPage() {
    impl_->pageOpen = false;
}

int PdfDocument::PageCount() const { return impl_->pages; }

const std::string& PdfDocument::Finish() {
    if (impl_->finished)
        return impl_->result;
    EndPage();
    // The order matters: the context goes before its painter, and ending the painter completes the
    // file. The bytes are copied only after that.
    impl_->context.reset();
    // Starting a painter opens a page, which gives a document without pages its empty one.
    if (impl_->painter == nullptr)
        impl_->painter = std::make_unique<QPainter>(impl_->writer.get());
    impl_->painter->end();
    impl_->painter.reset();
    impl_->writer.reset();
    impl_->buffer.close();
    impl_->result.assign(impl_->bytes.constData(), static_cast<size_t>(impl_->bytes.size()));
    impl_->finished = true;
    return impl_->result;
}

int PdfDocument::Save(const std::string& path) {
    const std::string& bytes = Finish();
    // Returning here leaves a file already at the path untouched.
    if (bytes.empty())
        return EIO;
    return files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace cg
