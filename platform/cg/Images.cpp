/*
 * Turns image files and byte buffers into shared bitmaps, and draws a bitmap plain, darkened or
 * faded. FromFile and FromData each set up a QImageReader and pass it to one reading loop, which
 * collects the decoded frames. The resources folder is process-wide state behind a mutex, worked
 * out at the first request unless it has been set.
 */
#include "cg/Images.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <filesystem>
#include <mutex>

namespace cg {

namespace {

std::mutex gFolderMutex;
std::string gResourcesFolder;

std::string ProgramFolder() {
    std::error_code error;
    // On Linux this link names the running binary, so the result does not depend on how the
    // program was started. If it can't be read, the working directory is used instead.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : program.parent_path().string();
}

Image BitmapOfImage(const QImage& decoded) {
    auto bitmap = std::make_shared<Bitmap>(decoded.width(), decoded.height());
    *static_cast<QImage*>(bitmap->NativeImage()) = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

} // namespace

struct ImageSourceReader {
    // Every image the reader can decode, in order; a frame that fails ends
    // the list (the rest of a damaged file is not trusted).
    static std::unique_ptr<ImageSource> ReadAll(QImageReader& reader) {
        auto source = std::unique_ptr<ImageSource>(new ImageSource());
        const int count = reader.imageCount();
        // A count of 0 or less means the reader cannot tell how many images there are, and then
        // one read is still tried. With a count of 3, i takes 0, 1 and 2.
        for (int i = 0; count <= 0 ? i == 0 : i < count; ++i) {
            // The reader starts at the first image, so only later ones need a jump. Stepping
            // forward is the second choice for formats that cannot jump to an index.
            if (i > 0 && !reader.jumpToImage(i) && !reader.jumpToNextImage())
                break;
            QImage decoded;
            if (!reader.read(&decoded) || decoded.isNull())
                break;
            source->images_.push_back(BitmapOfImage(decoded));
        }
        // A source that is returned holds at least one image.
        if (source->images_.empty())
            return nullptr;
        return source;
    }
};

std::unique_ptr<ImageSource> ImageSource::FromFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    return ImageSourceReader::ReadAll(reader);
}

std::unique_ptr<ImageSource> ImageSource::FromData(std::span<const uint8_t> data, std::string_view mimeType) {
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    // The buffer points at the byte array without copying it, so the array must outlive both
    // buffer and reader. The order of declaration sees to that.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray format;
    if (!mimeType.empty()) {
        // The reader wants a short format name, so image/png becomes "png". An unknown type leaves
        // the format empty.
        const QMimeType type = QMimeDatabase().mimeTypeForName(
            QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size())));
        if (type.isValid())
            format = type.preferredSuffix().toLatin1();
    }
    QImageReader reader(&buffer, format);
    // The format is a hint: content that says otherwise wins.
    reader.setDecideFormatFromContent(true);
    return ImageSourceReader::ReadAll(reader);
}

std::string MainBundleResourcesFolder() {
    std::lock_guard lock(gFolderMutex);
    // Empty marks the folder as not set, so setting an empty folder brings the default back.
    if (gResourcesFolder.empty())
        gResourcesFolder = ProgramFolder() + "/Resources";
    return gResourcesFolder;
}

void SetMainBundleResourcesFolder(std::string folder) {
    std::lock_guard lock(gFolderMutex);
    gResourcesFolder = std::move(folder);
}

void DrawImageWithTransform(Context& context, const Rect& rect, const Bitmap& image, ImageTransform transform) {
    if (transform == ImageTransform::kNone) {
        context.DrawImage(rect, image);
        return;
    }
    // A deep copy, because the bitmap is shared and must keep its pixels.
    QImage shown = static_cast<const QImage*>(image.NativeImage())->copy();
    {
        QPainter painter(&shown);
        // This mode keeps the alpha of the pixels below, so transparent parts stay clear and the
        // tint follows the image's outline.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // Selected: a third darker; disabled: half-way to white and half
        // transparent.
        if (transform == ImageTransform::kSelected) {
            // An alpha of 85 out of 255 is one third: a channel of 240 becomes 160.
            painter.fillRect(shown.rect(), QColor(0, 0, 0, 85));
        } else {
            painter.fillRect(shown.rect(), QColor(255, 255, 255, 128));
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            // Only the alpha of this fill counts here: an opaque pixel goes from 255 to 128.
            painter.fillRect(shown.rect(), QColor(0, 0, 0, 128));
        }
    }
    Bitmap transformed(shown.width(), shown.height());
    *static_cast<QImage*>(transformed.NativeImage()) = std::move(shown);
    context.DrawImage(rect, transformed);
}

} // namespace cg
