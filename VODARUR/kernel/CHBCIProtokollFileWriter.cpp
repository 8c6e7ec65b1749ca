/*
 * Writes a protocol file that mixes plain lines with sections encrypted under a random AES-256 key
 * made for that file. SetProtocolFile must come before Open, which creates the file, writes the
 * system info line and then the file key, enciphered with the RSA public key, as a record. After
 * that BeginSection, WriteCryptedBytes and EndSection produce the encrypted parts, while WriteLine
 * and WritePlainBytes go straight to the file. fStream tells whether a file is open; without it
 * the write methods put nothing into a file, so callers need not check whether Open succeeded.
 */
#include "CHBCIProtokollFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "CHBCICallback.h"
#include "HBCICryptEntries.h"
#include "HBCICryptSettings.h"
#include "files/SafeFile.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRDH.h"

namespace {

constexpr unsigned char kCR = 13;
constexpr uint32_t kProtocolKeyLength = 32;
// A 2048-bit key enciphers blocks of 256 bytes, of which the padding takes at least 11, so the
// 32-byte file key fits into one.
constexpr uint32_t kProtocolKeyBits = 2048;
// Key records are enciphered with PKCS #1 v1.5 padding.
constexpr int32_t kKeyRecordOperationMode = 18;
constexpr int32_t kOpenReadWrite = 2;
// Creating a unique name may race with another process; a few tries do.
constexpr int kCreateTries = 8;

std::string ConfigurationPath(const char* name)
{
    return HBCICryptGetConfigurationFolder() + "/" + name;
}

// Counting an unreadable file as present keeps EnsureProtocolKeyPair from generating a new pair
// over a mere access problem.
bool FileExists(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return errno != ENOENT; // present but unreadable counts as present
    std::fclose(file);
    return true;
}

// tm_year counts from 1900 and tm_mon from 0, so a month value of 3 is printed as "04". An empty
// base name gives the date alone, without a leading space.
std::string TodaysName(const CStr255_AC& baseName)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::snprintf(date, sizeof date, "%.4u%.2u%.2u", static_cast<unsigned>(local.tm_year + 1900),
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
    std::string name(baseName.View());
    if (!name.empty())
        name += ' ';
    return name + date;
}

} // namespace

// The public key file decides: if it is there, nothing is generated. Failures, exceptions
// included, come back as false, so a caller can go on without a key.
bool EnsureProtocolKeyPair()
{
    try {
        const std::string publicPath = ConfigurationPath(kProtocolPublicKeyFileName);
        if (FileExists(publicPath))
            return true;
        if (files::MakeFolders(HBCICryptGetConfigurationFolder()) != 0)
            return false;
        HBCISecByteBlock publicDER;
        HBCISecByteBlock privateDER;
        GenerateRSAKeyPairDER(kProtocolKeyBits, publicDER, privateDER);
        // The private half first: a public key of ours is never there
        // without the key that reads what it protects.
        const int privateResult =
            files::CreateFileOnce(ConfigurationPath(kProtocolPrivateKeyFileName), privateDER.data(), privateDER.size());
        if (privateResult != 0 && privateResult != EEXIST)
            return false;
        const int publicResult = files::CreateFileOnce(publicPath, publicDER.data(), publicDER.size());
        return publicResult == 0 || publicResult == EEXIST;
    } catch (...) {
        return false;
    }
}

CHBCIProtokollFileWriter::CHBCIProtokollFileWriter() = default;

CHBCIProtokollFileWriter::~CHBCIProtokollFileWriter()
{
    Close();
}

// Only stores the values; a file already open keeps its name until the next Open. With an empty
// folder, Open closes the current file and starts none.
void CHBCIProtokollFileWriter::SetProtocolFile(const std::string& folder, const CStr255_AC& baseName)
{
    fFolder = folder;
    fBaseName = baseName;
}

std::string CHBCIProtokollFileWriter::GetOpenPath() const
{
    return fFile ? fFile->GetPath() : std::string();
}

// Reports no failure. Whatever goes wrong, the writer ends up closed, which GetOpenPath shows by
// an empty string.
void CHBCIProtokollFileWriter::Open()
{
    Close();
    if (fFolder.empty())
        return;
    try {
        std::string path = fFolder;
        CFile_AC::AppendPathComponent(path, TodaysName(fBaseName));
        bool created = false;
        for (int attempt = 0; attempt < kCreateTries && !created; ++attempt) {
            // Each try starts from the plain path again, so a name lost to another process is not
            // built upon.
            std::string candidate = path;
            if (!CFile_AC::MakeUniquePathName(candidate))
                return;
            // Exclusive and mode 0600; another process may win the name.
            const int result = files::CreateFileOnce(candidate, nullptr, 0);
            if (result == 0) {
                path = candidate;
                created = true;
            } else if (result != EEXIST) {
                return;
            }
        }
        if (!created)
            return;
        auto file = std::make_unique<CFile_AC>(path);
        file->SetOpenFlags(kOpenReadWrite);
        if (file->Open() != 0)
            return;
        // Taken over only after opening succeeded, so a set fFile stands for an open file.
        fFile = std::move(file);
        // The stream works on *fFile, which is why Close drops the stream before the file.
        fStream = std::make_unique<CFileStream_AC>(*fFile);

        CStr255_AC info;
        if (CHBCICallback::GetInstance().GetSystemInfo(info) != 0)
            info = CStr255_AC();
        WriteLine(info.View(), 1, false);

        // Stirred with the current times (an entry that answers -32516
        // while the kernel is not started; the pool is good without it).
        HBCICryptAddTimeEntropy();
        const std::unique_ptr<HBCISecByteBlock> key(NewRandomBlock(kProtocolKeyLength));
        fProtocolKey = *key;
        // Written before Open returns, so the key record precedes the sections that need it.
        WriteProtocolKey();
    } catch (...) {
        Close();
    }
}

void CHBCIProtokollFileWriter::WriteProtocolKey()
{
    HBCISecByteBlock modulus;
    HBCISecByteBlock exponent;
    if (!ReadProtocolPublicKey(modulus, exponent)) {
        // The pair is made only when reading fails, and reading is then tried once more. If the
        // public file exists but cannot be read, EnsureProtocolKeyPair changes nothing and the
        // second attempt fails too.
        if (!EnsureProtocolKeyPair() || !ReadProtocolPublicKey(modulus, exponent))
            return; // no key record: the sections stay unreadable to everyone
    }
    const std::unique_ptr<HBCISecByteBlock> cryptogram(
        EncryptKeyRDH(0, kKeyRecordOperationMode, fProtocolKey, modulus, exponent));
    WriteKeyRecord("ICKE", 1, std::span<const unsigned char>(cryptogram->data(), cryptogram->size()));
}

// Takes things down from the inside out: the section writes its rest to the stream, the stream
// uses the file. Errors from finishing are swallowed because the destructor calls this too.
// Calling it twice does no harm, and the key is dropped so that it does not outlive its file.
void CHBCIProtokollFileWriter::Close()
{
    try {
        FinishSection();
    } catch (...) {
    }
    fStream.reset();
    if (fFile) {
        fFile->Close();
        fFile.reset();
    }
    fProtocolKey = HBCISecByteBlock();
}

void CHBCIProtokollFileWriter::WriteRaw(std::span<const unsigned char> bytes)
{
    if (fStream && !bytes.empty())
        fStream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void CHBCIProtokollFileWriter::WriteRaw(std::string_view text)
{
    WriteRaw(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

void CHBCIProtokollFileWriter::WriteLine(std::string_view line, int32_t, bool systemLog)
{
    // Goes to standard output even when no protocol file is open.
    if (systemLog)
        std::cout << line << std::endl;
    if (!fStream)
        return;
    WriteRaw(line);
    WriteRaw(std::span<const unsigned char>(&kCR, 1));
}

// Name "ICKE" and number 1 give "<BEGIN ICKE:1>" between two carriage returns. A null name is
// written as an empty one.
void CHBCIProtokollFileWriter::WriteHead(const char* name, int32_t number)
{
    char head[300];
    if (std::snprintf(head, sizeof head, "\r<BEGIN %s:%ld>\r", name != nullptr ? name : "",
                      static_cast<long>(number)) < 0)
        std::snprintf(head, sizeof head, "\r<BEGIN XXX:1>\r");
    WriteRaw(std::string_view(head));
}

void CHBCIProtokollFileWriter::BeginSection(const char* name, int32_t number)
{
    if (!fStream)
        return;
    // Finished before the new head is written, since the old section's last bytes must come before
    // it. This writes no "<END>" mark; only EndSection does that.
    FinishSection();
    WriteHead(name, number);
    fSection = std::make_unique<CCBC_AES256_EncryptStream>(*fStream, fProtocolKey);
}

// Without an open section the bytes are dropped and do not reach the file in plain form.
void CHBCIProtokollFileWriter::WriteCryptedBytes(std::span<const unsigned char> bytes)
{
    if (fSection && !bytes.empty())
        fSection->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void CHBCIProtokollFileWriter::FinishSection()
{
    if (!fSection)
        return;
    // Moved out first, so fSection is already null if Finish throws, and a later Close does not
    // finish the same section again.
    const std::unique_ptr<CCBC_AES256_EncryptStream> section = std::move(fSection);
    section->Finish();
}

void CHBCIProtokollFileWriter::EndSection()
{
    if (!fStream)
        return;
    FinishSection();
    WriteRaw("\r<END>\r");
}

// The cryptogram is written as raw binary between the marks. An open section is not finished here,
// so call this between sections, as Open does before the first one.
void CHBCIProtokollFileWriter::WriteKeyRecord(const char* name, int32_t number,
                                              std::span<const unsigned char> cryptogram)
{
    if (!fStream)
        return;
    WriteHead(name, number);
    WriteRaw(cryptogram);
    WriteRaw("\r<END>\r");
}

void CHBCIProtokollFileWriter::WritePlainBytes(std::span<const unsigned char> bytes)
{
    WriteRaw(bytes);
}
