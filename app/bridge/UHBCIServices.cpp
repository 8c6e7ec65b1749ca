/*
 * Gives the bridge its folder lookups, currency conversion and view class registration by
 * forwarding to the file layer, the currency list and the init functions of other units, with file
 * error codes passed back as they come.
 */
#include "UHBCIServices.h"
#include "UHBCIKontoRequests.h"
#include "UHBCIReaderViews.h"
#include "UHBCITANDialogs.h"
#include "UDepotAbfrage.h"
#include "UHHDOpt.h"

#include "UFileUtilities.h"
#include "UProtokollHandler.h"
#include "UWaehrung.h"
#include "UWaehrungCode.h"
#include "UZentavoFolders.h"
#include "files/FileItems.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"

int16_t FindFolderIn(const std::string& parent, const std::string& name, bool create, bool checkWritable,
                     bool& created, bool& notWritable, bool& alias, std::string& path)
{
    created = notWritable = alias = false;
    // Empty names end here with -43, the Mac OS file-not-found code, before anything is created.
    if (parent.empty() || name.empty())
        return -43;
    // The parent has to exist before its ID is looked up, so with create it is made first; an ID
    // of 0 means there is none.
    if (create)
        files::MakeFolders(parent);
    const int32_t parentID = files::FolderID(parent);
    if (parentID == 0)
        return -43;
    int32_t folderID = 0;
    int16_t volume = 0;
    const int16_t error = FindOrCreateFolder(name, 0, parentID, create, checkWritable, created, notWritable, alias,
                                             folderID, volume);
    if (error == 0)
        path = files::FolderPath(folderID);
    return error;
}

int16_t LocateInstalledFolder(const std::string& installedFolder, const std::string& name, std::string& path)
{
    if (installedFolder.empty() || name.empty())
        return -43;
    int32_t id = 0;
    int16_t volume = 0;
    const int16_t error = LocateFolderItem(files::FileURLOfPath(installedFolder), name, true, true, id, volume);
    if (error == 0)
        path = files::FolderPath(id);
    return error;
}

std::string VersionedFolderPath()
{
    return GetVersionedFolder();
}

double ConvertCallbackCurrency(std::string_view from, std::string_view to, double amount)
{
    if (gWaehrungKartei == nullptr)
        return 0.0;
    // The list is handed hundredths and its result is scaled back: 12.34 goes in as 1234, and a
    // result of 1500 comes out as 15.00.
    return gWaehrungKartei->ConvertByCode(TextToWaehrungCode(from), TextToWaehrungCode(to), true, amount * 100.0) /
           100.0;
}

void InitBridgeViewClasses()
{
    InitUProtokollHandler();
    InitBridgeReaderViews();
    InitBridgeKontoViews();
    InitUHHDOpt();
    InitUHBCITANDialogs();
    InitUDepotAbfrage();
}
