/*
 * Joins the data folder and the versioned folder's name into a path.
 */
#include "UZentavoFolders.h"

#include "files/SafeFile.h"

std::string GetVersionedFolder()
{
    return files::DataFolder() + "/" + kVersionedFolderName;
}
