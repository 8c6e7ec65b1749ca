/*
 * Reads and writes the application's clipboard as raw bytes by MIME type, and counts its changes.
 * Each call checks first that an application object exists, since QClipboard needs one.
 */
#include "ui/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "ui/Alerts.h"

namespace ui {
namespace {

constexpr int32_t kParamErr = -50;

QString Mime(const std::string& type) { return QString::fromStdString(type); }

} // namespace

int32_t ClearClipboard() {
    if (!HasApplication())
        return kParamErr;
    QApplication::clipboard()->clear();
    return 0;
}

int32_t PutClipboardBytes(const std::string& mimeType, std::span<const uint8_t> data) {
    if (!HasApplication())
        return kParamErr;
    QClipboard* clipboard = QApplication::clipboard();
    // QClipboard replaces its whole contents: carry the other types over.
    auto* next = new QMimeData;
    // The replaced type is left out here and set afresh below, so it ends up with the new bytes
    // alone.
    if (const QMimeData* current = clipboard->mimeData())
        for (const QString& format : current->formats())
            if (format != Mime(mimeType))
                next->setData(format, current->data(format));
    next->setData(Mime(mimeType), QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
    // The clipboard takes ownership of `next`; it must not be deleted here.
    clipboard->setMimeData(next);
    return 0;
}

bool ClipboardHasType(const std::string& mimeType) {
    if (!HasApplication())
        return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(Mime(mimeType));
}

std::optional<std::vector<uint8_t>> GetClipboardBytes(const std::string& mimeType) {
    if (!ClipboardHasType(mimeType))
        return std::nullopt;
    // A type that is present without bytes gives an empty vector, which differs from nullopt.
    const QByteArray bytes = QApplication::clipboard()->mimeData()->data(Mime(mimeType));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

int32_t ClipboardChangeCount() {
    if (!HasApplication())
        return 0;
    static int32_t changes = 0;
    // The static initializer connects once, at the first call that finds an application object;
    // changes before that are not counted.
    static const bool connected = [] {
        QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, [] { ++changes; });
        return true;
    }();
    (void)connected;
    return changes;
}

} // namespace ui
