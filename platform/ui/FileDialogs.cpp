#include "ui/FileDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "ui/Alerts.h"

namespace ui {
namespace {
PutFileHook gPutFileHook;
GetFileHook gGetFileHook;
RevealHook gRevealHook;
OpenHook gOpenHook;

// One filter of all the patterns; empty for none (the dialog shows all files).
QString NameFilter(const std::vector<std::string>& filters) {
    QStringList patterns;
    for (const std::string& filter : filters)
        patterns << QString::fromStdString(filter);
    return patterns.isEmpty() ? QString() : patterns.join(' ');
}
} // namespace

void SetPutFileHook(PutFileHook hook) { gPutFileHook = std::move(hook); }
void SetGetFileHook(GetFileHook hook) { gGetFileHook = std::move(hook); }
void SetRevealHook(RevealHook hook) { gRevealHook = std::move(hook); }

void SetOpenHook(OpenHook hook) { gOpenHook = std::move(hook); }

namespace {
int32_t OpenLocalURL(const std::string& path) {
    if (!HasApplication())
        InitApplication();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))) ? 0 : -36;
}
} // namespace

int32_t RevealInFileManager(const std::string& folder) {
    if (gRevealHook)
        return gRevealHook(folder);
    return OpenLocalURL(folder);
}

int32_t OpenWithDesktop(const std::string& path) {
    if (gOpenHook)
        return gOpenHook(path);
    return OpenLocalURL(path);
}

int32_t PutFile(const PutFileRequest& request, PutFileAnswer& answer) {
    answer = PutFileAnswer{};
    if (gPutFileHook)
        return gPutFileHook(request, answer);
    if (!HasApplication())
        InitApplication();
    QString start = QString::fromStdString(request.folder);
    if (!request.defaultName.empty())
        start = start.isEmpty() ? QString::fromStdString(request.defaultName)
                                : start + "/" + QString::fromStdString(request.defaultName);
    // The dialog asks before a file is replaced; the answer says so.
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromStdString(request.prompt), start,
                                                        NameFilter(request.filters));
    if (chosen.isEmpty())
        return kUserCanceledErr;
    answer.path = chosen.toStdString();
    answer.replacing = QFileInfo::exists(chosen);
    return 0;
}

int32_t GetFile(const GetFileRequest& request, std::vector<std::string>& paths) {
    paths.clear();
    if (gGetFileHook)
        return gGetFileHook(request, paths);
    if (!HasApplication())
        InitApplication();
    const QString filter = NameFilter(request.filters);
    QStringList chosen;
    if (request.multiple) {
        chosen = QFileDialog::getOpenFileNames(nullptr, QString::fromStdString(request.prompt), QString(), filter);
    } else {
        const QString one = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(request.prompt), QString(), filter);
        if (!one.isEmpty())
            chosen << one;
    }
    for (const QString& path : chosen)
        paths.push_back(path.toStdString());
    return paths.empty() ? kUserCanceledErr : 0;
}

} // namespace ui
