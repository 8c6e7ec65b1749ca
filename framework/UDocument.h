// Documents: the unit a user opens, changes, saves, reverts and closes. A
// document knows its file, owns its windows and the list of its views,
// counts the changes since the last save and carries out the save
// protocol: a safe save through a temporary file that replaces the old one
// in a single rename when the volume has room for it, otherwise a save in
// place after asking.
//
// On this system a document's contents are written whole: DoWrite fills a
// byte buffer that goes to disk through platform/files, flushed with its
// folder before it takes the file's name.
#pragma once

#include <cstdint>
#include <string>

#include "UCommand.h"
#include "UEvtHandler.h"
#include "UList.h"
#include "UView.h"
#include "UWindow.h"
#include "files/FileSpec.h"

class TPrintHandler;

inline constexpr int16_t kSaveCommand = 30;
inline constexpr int16_t kSaveAsCommand = 32;
inline constexpr int16_t kSaveACopyCommand = 33;
inline constexpr int16_t kRevertCommand = 34;
inline constexpr int32_t kDiskFullErr = -34;
inline constexpr int32_t kRevertFileMissingErr = -20001;
inline constexpr int32_t kFileChangedErr = -20002;
inline constexpr int32_t kOtherDocumentErr = -20003;
inline constexpr int32_t kFileTypeChangedErr = -20004;
// The bytes counted for a resource fork.
inline constexpr int32_t kResourceForkBytes = 286;

// The catalog information of a file as the save reads and writes it back.
struct CatalogBlock {
    files::FSSpec spec{};
    uint32_t fileType = 0;
    uint32_t creator = 0;
    uint16_t finderFlags = 0;
};

class TDocument : public TEvtHandler, public ViewDocument, public WindowDocument {
    MA_DECLARE_CLASS(TDocument)
public:
    void Free() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    bool ChainBooleanQuery() override;

    virtual void InitDocument(uint32_t fileType, uint32_t secondType, uint32_t creator, bool usesDataFork,
                              bool usesResourceFork, bool keepsDataForkOpen, bool keepsResourceForkOpen);
    virtual void FreeData();
    virtual void DoInitialState();
    virtual void DoFinishOpen(bool forPrinting);
    virtual void DoMakeViews(bool forPrinting);
    // Reads the contents from the open data fork (kClosedFork when the
    // document uses none).
    virtual void DoRead(int16_t dataRef, bool hasResourceFork, bool forPrinting);
    // Appends the contents to `data`.
    virtual void DoWrite(std::string& data, bool makingCopy);
    virtual int16_t OpenFile(const files::FSSpec& spec, bool openData, bool openResource, int8_t dataPermission,
                             int8_t resourcePermission, int16_t& dataRef, int16_t& resourceRef);
    virtual void ReportAlreadyOpen(int16_t command, TMAObject* unused);
    virtual void ReadFromFile(files::FSSpec spec, bool forPrinting);
    virtual void OpenWindows();
    virtual void GetUntitledTitle(std::string& title);
    virtual void PrepareSave(int16_t command, files::FSSpec& target, bool& makingCopy);
    virtual void DoNeedDiskSpace(int64_t& dataBytes, int64_t& resourceBytes);
    virtual void CloseFile();
    virtual bool GetOldFileInfo(int16_t command, bool wanted, CatalogBlock& block);
    virtual void MakeTempFileName(std::string& name);
    virtual void WriteToFile(bool makingCopy, bool copyOldInfo, const CatalogBlock& block);
    virtual int16_t AskSaveChanges();
    // The save dialog: the chosen file; whether it replaces one that is
    // there (that file stays until the new one takes its place).
    virtual void ChooseSaveFile(int16_t command, bool makingCopy, files::FSSpec& target, bool& replacing);
    virtual int32_t GetChangeCount();
    virtual void SetChangeCount(int32_t count);
    virtual void Save(int16_t command, bool askForFile, bool makingCopy);
    virtual void CheckSameDocument(int16_t command, bool flag, TDocument* document);
    virtual void AdoptSavedFile(const files::FSSpec& spec);
    virtual void SaveInPlace(int16_t command, bool makingCopy, bool savingInPlace, const files::FSSpec& target);
    virtual void SaveViaTempFile(int16_t command, bool makingCopy, bool savingInPlace, const files::FSSpec& target);
    virtual void GetSaveDialogOptions(int16_t command, std::string& prompt, std::string& defaultName);
    virtual void Close();
    virtual void Revert();
    virtual void DiscardChanges();
    virtual void AdjustViews();
    virtual void CheckFileAndConfirm(int16_t list, int16_t item, bool checkType);
    virtual int32_t CheckFile(bool checkType);
    virtual void SetTitle(const std::string& title);
    void AddView(TView* view) override;
    void AddWindow(TWindow* window) override;
    void CloseWindow(TWindow* window) override;
    virtual void ForgetView(TView* view);
    virtual void ForgetWindow(TWindow* window);
    virtual void EachView(TView::ViewProc proc, void* data);
    virtual void EachWindow(TView::ViewProc proc, void* data);
    void GetTitle(std::string& title) override;
    virtual void SetFileName(const std::string& name);
    // The alerts of documents (131, 133, 134, 135): the button chosen.
    virtual int16_t AskAlert(int16_t alertId, const std::string& p0, const std::string& p1, const std::string& p2);

    void RemoveView(TView* view) override { ForgetView(view); }
    void RemoveWindow(TWindow* window) override { ForgetWindow(window); }

    TList* fWindowList = nullptr;
    TList* fViewList = nullptr;
    TPrintHandler* fPrintHandler = nullptr;
    int32_t fChangeCount = 0;
    bool fKeepsPrintInfo = false;
    bool fOwnsPrintInfo = true;
    TMAObject* fPrintInfo = nullptr;
    uint32_t fFileType = 0;
    uint32_t fSecondType = 0;
    uint32_t fCreator = 0;
    files::FSSpec fFileSpec{};
    uint32_t fModDate = 0;
    bool fReportAlreadyOpen = true;
    bool fHasFile = false;
    bool fCommitBeforeSave = true;
    bool fUsesDataFork = false;
    bool fUsesResourceFork = false;
    bool fKeepsDataForkOpen = false;
    bool fKeepsResourceForkOpen = false;
    int16_t fDataPermission = 1;
    int16_t fResourcePermission = 1;
    int16_t fDataRef = kClosedFork;
    int16_t fResourceRef = kClosedFork;
    int16_t fSaveInPlacePolicy = 2;
};

class TSaveDocCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TSaveDocCommand)
public:
    virtual void InitSaveDocCommand(int16_t command, TDocument* document);
    void DoIt() override;
};

class TRevertDocCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TRevertDocCommand)
public:
    virtual void InitRevertDocCommand(int16_t command, TDocument* document);
    void DoIt() override;
};

// The volume's allocation blocks for a byte count.
int64_t BlocksFor(int64_t bytes, int64_t blockSize);
