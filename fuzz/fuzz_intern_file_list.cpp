// The kernel's encrypted store files read from arbitrary bytes. A file that
// is not what a save writes must fail with one of the reader's codes: 301
// (truncated), -32003 (a malformed record) or -32527 (a payload that does
// not decrypt). Records reach the owner only when the whole file was read.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "CException_AC.h"
#include "CFile_AC.h"
#include "CHBCIInternFileList.h"
#include "FuzzKernelWiring.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"

namespace {

// Store files are small; the largest real one holds a few hundred records.
constexpr size_t kMaxInput = 65536;

class FuzzStore {
public:
    const CFile_AC& GetFile() const { return fFile; }
    int32_t GetCount() const { return 0; }
    void WriteItem(CHBCIInternFileListItem&, int32_t) { ThrowACMemFullError(); }
    void ReadItem(CHBCIInternFileListItem& item)
    {
        const HBCISecByteBlock* payload = item.GetPayload();
        if (payload && payload->size() != static_cast<size_t>(item.GetPayloadLength()))
            std::abort();
        ++fReceived;
    }

    int32_t fReceived = 0;

private:
    CFile_AC fFile;
};

std::string& InstallationFolder()
{
    static std::string folder;
    return folder;
}

void RemoveInstallationFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(InstallationFolder(), ignored);
}

bool IsDocumentedFailure(int32_t code)
{
    return code == ACErr::kEndOfData || code == kHBCIInternFileDamaged || code == HBCICryptErr::kInvalidDataFormat;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Key material of a throw-away installation.
    char folder[] = "/tmp/zentavo-fuzz-listfile-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        std::abort();
    InstallationFolder() = folder;
    std::atexit(RemoveInstallationFolder);
    HBCICryptSetConfigurationFolder(InstallationFolder() + "/kernel");
    // The core alone: the store files' reader is the core's own.
    fuzzkernel::StartOnce();
    (void)HBCICryptGetKeyMaterial();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput)
        return 0;
    FuzzStore store;
    try {
        HBCIReadStream stream(data, static_cast<int32_t>(size));
        CHBCIInternFileList<FuzzStore> list(&store, new CHBCIInternFileListItem(0, 0, nullptr),
                                            kHBCIInternFileRecordKind);
        list.ReadItemList(stream);
    } catch (const CException_AC& e) {
        if (!IsDocumentedFailure(e.GetError()) || store.fReceived != 0)
            std::abort();
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
