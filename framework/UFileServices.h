// File services of the toolkit for the application framework: the file
// information an open-dialog filter sees, and showing a file in the
// desktop's file manager.
#pragma once

#include <cstdint>

#include "files/FileSpecs.h"

// What a filter of the open dialog learns of a candidate.
struct NavFileInfo {
    bool isFolder = false;
    bool locked = false; // not writable for us
    files::FInfo finderInfo;
    uint32_t modDate = 0; // seconds since 1904, local time
    int32_t dataLength = 0;
};

// Fills the information of the file or folder; answers the file error
// (-43 when it is missing), and the record is not to be used then.
int16_t GetNavFileInfo(const files::FSSpec& file, NavFileInfo& info);

// Opens the file's folder in the desktop's file manager: -43 when the file
// is missing, -36 when nothing could show the folder.
int16_t RevealFileInFinder(const files::FSSpec& file);
