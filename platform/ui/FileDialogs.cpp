#include "ui/FileDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <string>

#include "cf/TextEncoding.h"
#include "ui/Alerts.h"

namespace ui {
namespace {
PutFileHook gPutFileHook;
std::string gStartFolder;
GetFileHook gGetFileHook;
RevealHook gRevealHook;
OpenHook gOpenHook;
URLLauncherHook gURLLauncherHook;

// A Mac Roman text as the dialog shows it; every Mac Roman byte has a
// character, so nothing is lost.
QString DialogText(const std::string& macRoman) {
    const std::optional<std::u16string> text = cf::DecodeText(macRoman, cf::Encoding::MacRoman);
    return text ? QString::fromStdU16String(*text) : QString();
}

// What the user typed, in Mac Roman; none when it holds a character that
// Mac Roman lacks.
std::optional<std::string> DialogTextInMacRoman(const QString& text) {
    return cf::EncodeText(text.toStdU16String(), cf::Encoding::MacRoman);
}

// One filter of all the patterns; empty for none (the dialog shows all files).
QString NameFilter(const std::vector<std::string>& filters) {
    QStringList patterns;
    for (const std::string& filter : filters)
        patterns << QString::fromStdString(filter);
    return patterns.isEmpty() ? QString() : patterns.join(' ');
}
} // namespace

void SetPutFileHook(PutFileHook hook) { gPutFileHook = std::move(hook); }
void SetFileDialogStartFolder(std::string folder) { gStartFolder = std::move(folder); }
const std::string& FileDialogStartFolder() { return gStartFolder; }

std::string FileNameFromTitle(std::string_view name) {
    std::string result;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ':' && i + 1 < name.size() && name[i + 1] == ' ')
            result += " -";
        else if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
                 c == '|' || static_cast<unsigned char>(c) < 0x20)
            result += '-';
        else
            result += c;
    }
    // A leading dot would hide the file.
    while (!result.empty() && (result.front() == '.' || result.front() == ' '))
        result.erase(result.begin());
    return result;
}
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

void SetURLLauncherHook(URLLauncherHook hook) { gURLLauncherHook = std::move(hook); }

int32_t FindURLLauncher() {
    if (gURLLauncherHook)
        return gURLLauncherHook(std::string());
    // The desktop's URL handler of a Unix desktop hands URLs to this program.
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() ? kNoURLLauncher : 0;
}

int32_t LaunchURL(const std::string& url) {
    if (gURLLauncherHook)
        return gURLLauncherHook(url);
    if (!HasApplication())
        InitApplication();
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return kNoURLLauncher;
    return QDesktopServices::openUrl(parsed) ? 0 : kNoURLLauncher;
}

int32_t OpenWithDesktop(const std::string& path) {
    if (gOpenHook)
        return gOpenHook(path);
    return OpenLocalURL(path);
}

namespace {
// The dialog's own name field: the dialogs are not the desktop's, so that the
// name being edited can be read and changed while the dialog runs.
QLineEdit* FileNameField(QFileDialog& dialog) {
    if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit"))
        return edit;
    return dialog.findChild<QLineEdit*>();
}

// The format menu is the dialog's list of name filters. Every format matches
// every file; the pattern is kept out of sight so the menu shows the names.
QStringList FormatFilters(const std::vector<std::string>& formats) {
    QStringList entries;
    for (const std::string& format : formats)
        entries << DialogText(format) + " (*)";
    return entries;
}

// Hides the files (never the folders) that the request refuses.
class RefusedFilesHidden : public QSortFilterProxyModel {
public:
    RefusedFilesHidden(std::function<bool(const std::string&)> accept, QObject* parent)
        : QSortFilterProxyModel(parent), fAccept(std::move(accept)) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QModelIndex item = files->index(row, 0, parent);
        return files->isDir(item) || fAccept(files->filePath(item).toStdString());
    }

private:
    std::function<bool(const std::string&)> fAccept;
};
} // namespace

int32_t PutFile(const PutFileRequest& request, PutFileAnswer& answer) {
    answer = PutFileAnswer{};
    if (gPutFileHook)
        return gPutFileHook(request, answer);
    if (!HasApplication())
        InitApplication();
    QFileDialog dialog(nullptr, DialogText(request.prompt),
                       QString::fromStdString(request.folder.empty() ? gStartFolder : request.folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList formats = FormatFilters(request.formats);
    int32_t chosenFormat = -1;
    if (!formats.isEmpty()) {
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(formats);
        chosenFormat = request.initialFormat >= 0 && request.initialFormat < formats.size() ? request.initialFormat : 0;
        dialog.selectNameFilter(formats[chosenFormat]);
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
            // The menu reports the entry as it shows it: the name alone.
            auto index = int32_t(formats.indexOf(filter));
            if (index < 0)
                index = int32_t(formats.indexOf(filter + " (*)"));
            if (index < 0)
                return;
            chosenFormat = index;
            QLineEdit* field = FileNameField(dialog);
            if (!request.formatChosen || !field)
                return;
            const std::optional<std::string> typed = DialogTextInMacRoman(field->text());
            std::string name = typed.value_or(std::string());
            request.formatChosen(index, name);
            if (typed)
                field->setText(DialogText(name));
        });
    } else if (!request.filters.empty()) {
        dialog.setNameFilter(NameFilter(request.filters));
    }
    if (!request.defaultName.empty())
        dialog.selectFile(DialogText(request.defaultName));
    // The dialog asks before a file is replaced; the answer says so.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return kUserCanceledErr;
    const QString chosen = dialog.selectedFiles().constFirst();
    answer.path = chosen.toStdString();
    answer.replacing = QFileInfo::exists(chosen);
    answer.format = chosenFormat;
    return 0;
}

int32_t GetFile(const GetFileRequest& request, std::vector<std::string>& paths) {
    paths.clear();
    if (gGetFileHook)
        return gGetFileHook(request, paths);
    if (!HasApplication())
        InitApplication();
    const std::string& caption = request.title.empty() ? request.prompt : request.title;
    QFileDialog dialog(nullptr, DialogText(caption), QString::fromStdString(gStartFolder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QString filter = NameFilter(request.filters);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (request.accept)
        dialog.setProxyModel(new RefusedFilesHidden(request.accept, &dialog));
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& path : dialog.selectedFiles())
            paths.push_back(path.toStdString());
    return paths.empty() ? kUserCanceledErr : 0;
}

} // namespace ui
