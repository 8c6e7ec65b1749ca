/*
 * Answers questions about a file specification by turning it into a path for std::filesystem and
 * access, and opens its folder in the file manager.
 */
#include "UFileServices.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "ui/FileDialogs.h"

int16_t GetNavFileInfo(const files::FSSpec& file, NavFileInfo& info) {
    info = NavFileInfo{};
    const std::string path = files::FSSpecPath(file);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return files::kFileNotFoundErr;
    info.isFolder = std::filesystem::is_directory(status);
    info.locked = access(path.c_str(), W_OK) != 0;
    // A folder stops here: its Finder information, date and length keep their defaults.
    if (info.isFolder)
        return 0;
    files::CatInfo catalog;
    if (const files::OSErr result = files::FSpGetCatInfo(file, catalog); result != 0)
        return result;
    info.finderInfo = catalog.finderInfo;
    info.modDate = catalog.modDate;
    info.dataLength = catalog.dataLength;
    return 0;
}

int16_t RevealFileInFinder(const files::FSSpec& file) {
    std::error_code error;
    // Passing the error code keeps exists from throwing; a lookup that fails counts as missing.
    if (!std::filesystem::exists(files::FSSpecPath(file), error))
        return files::kFileNotFoundErr;
    return ui::RevealInFileManager(files::FolderPath(file.parID)) == 0 ? 0 : files::kIOErr;
}
