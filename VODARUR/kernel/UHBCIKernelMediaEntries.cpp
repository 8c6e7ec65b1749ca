// The medium and bank-key entries of the kernel: the key aliases of an
// access, closing, deleting and readying its medium, the key file's
// password and creation, and the bank's keys: imported from a file,
// requested from the bank, and confirmed by their hash (INI letter).
#include "UHBCIKernel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIAnforderungPublicKey.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIKeyAliasAccess.h"
#include "CHBCIUser.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIKernelInternal.h"
#include "UHBCINachricht.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

using namespace hbcikernel;

namespace hbcikernel {
// The key file entries below reach the host's functions through this one object. A member may be
// null, so each entry here tests the function it needs before calling it.
HBCIKernelKeyFileHooks gKeyFileHooks;
} // namespace hbcikernel

namespace {

// Raised by the import when the file yields no encryption key, whether it was empty or held a
// signature key alone.
constexpr int32_t kNoEncryptionKey = -32513;
constexpr int16_t kTextOtherBank = 14;
constexpr int16_t kGetFileBankKeys = 1;
// An import file holds a few key segments; anything far larger is no such file.
constexpr std::uintmax_t kMaxImportFileSize = 1 << 20;

// Matched by IsAnonymousFirstKeyHost. While this list is empty, HBCIRequestBankKeys runs its
// anonymous job first just for two-step TAN procedures.
std::vector<std::string> gAnonymousFirstKeyHosts;

// Zeroes a password buffer of the host (length byte and characters) when
// the entry ends, also on a failure.
class HostSecretWiper {
public:
    // Keeps the pointer and not the bytes, so the buffer must stay valid and writable until the
    // wiper goes out of scope. Null is accepted and wipes nothing.
    explicit HostSecretWiper(unsigned char* secret) : fSecret(secret) {}
    ~HostSecretWiper()
    {
        // The wipe covers 256 bytes whatever the length byte says: that byte plus up to 255
        // characters. The host must pass a buffer of this full size, since with a shorter one the
        // wipe would run into the memory behind it.
        if (fSecret != nullptr)
            SecureWipe(fSecret, 256);
    }
    // A copy would wipe the same buffer at its own end, perhaps while the password is still
    // needed.
    HostSecretWiper(const HostSecretWiper&) = delete;
    HostSecretWiper& operator=(const HostSecretWiper&) = delete;

private:
    unsigned char* fSecret;
};

// Bank keys come from a file or a first request only for media that hold
// them: not DDV, and of PIN/TAN only two-step procedures.
void RefuseWithoutBankKeys(int16_t procedure)
{
    // A two-step PIN/TAN procedure makes the second half false and passes, as does a procedure
    // that is neither DDV nor PIN/TAN. Both callers ask this before they look up a medium or start
    // a job, so a refusal has no side effects there.
    if (IsDDVProcedure(procedure) || (IsPINTANProcedure(procedure) && !IsTwoStepTANProcedure(procedure)))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
}

bool IsMissingKey(const CHBCISchluesselName& name)
{
    // Number and version must both carry the missing mark; a name where just one of them does
    // counts as a key that is present.
    return name.fSchluesselNummer.GetValue() == kMissingKeyNumber &&
           name.fSchluesselVersion.GetValue() == kMissingKeyNumber;
}

std::vector<uint8_t> ReadImportFile(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path file{path};
    // The overload with an error code reports a bad path as a value instead of a std::filesystem
    // exception, so the failure can leave as a mapped kernel error.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        ThrowACError(MapErrnoToError(error.value()));
    // The limit is inclusive: 1048576 bytes pass, 1048577 do not. Testing it before the buffer is
    // allocated bounds the memory used, and it also keeps the cast of the size to int32_t in
    // ReadBankKeys within range.
    if (size > kMaxImportFileSize)
        ThrowACMemFullError();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        ThrowACError(MapErrnoToError(errno));
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Getting fewer bytes than were measured, for instance because the file was shortened in
    // between, sets the stream's fail state, so a partly filled buffer is not returned. An empty
    // file asks for zero bytes and gives an empty vector.
    if (!in)
        ThrowACError(ACErr::kEndOfData);
    return bytes;
}

// The bank's keys of an import file: every segment must be a key
// transmission; a later key of one type replaces an earlier one.
struct ImportedBankKeys {
    // Either pointer may stay null. The import insists on the encryption key and treats the
    // signature key as optional.
    CRefCountingPtr_AC<CHBCIUebermittlungPublicKey> encryption;
    CRefCountingPtr_AC<CHBCIUebermittlungPublicKey> signature;
};

ImportedBankKeys ReadBankKeys(const std::vector<uint8_t>& bytes)
{
    ImportedBankKeys keys;
    // The data pointer of an empty vector may be null, so no stream is built on it. The import
    // then reports the empty file as kNoEncryptionKey.
    if (bytes.empty())
        return keys;
    HBCIReadStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    while (stream.GetPosition() < stream.GetSize()) {
        int32_t start = 0;
        int32_t end = 0;
        CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
        // The cast gives null for a segment of another class, and a null segment stays null.
        // Either one ends the whole import instead of being skipped, and since the medium is
        // written only after the file has been read completely, it keeps its former keys.
        auto* key = dynamic_cast<CHBCIUebermittlungPublicKey*>(segment.Get());
        if (key == nullptr)
            ThrowACMemFullError();
        (key->IsSignaturSchluessel() ? keys.signature : keys.encryption) = key;
    }
    return keys;
}

// Asks when a key names another bank than the access's; the host's
// non-zero answer ends the import.
void ConfirmForeignBank(const Zugang& zugang, const CHBCIUebermittlungPublicKey& key)
{
    // A key of the access's own bank passes without a question. The import calls this once per
    // key, so a file with two foreign keys asks twice.
    if (key.fSchluesselName.IsSameBank(zugang.countryCode, zugang.bankCode))
        return;
    CStr255_AC text = GetHBCIText(kAlertGroup, kTextOtherBank);
    // The first placeholder takes the bank of the access and the second the bank named in the key;
    // exchanged, the question would name the banks the wrong way round.
    ReplacePlaceholder(text, zugang.bankCode.AsStr255(), "^0");
    ReplacePlaceholder(text, key.fSchluesselName.fBank.GetKreditinstitutsCode().AsStr255(), "^1");
    // The host's answer itself becomes the error code, so a refusal keeps the value the host
    // chose.
    if (const int32_t answer = CHBCICallback::GetInstance().AlertText(zugang.countryCode, zugang.bankCode,
                                                                      zugang.userID, kAlertCaution, text, true);
        answer != 0)
        ThrowACError(answer);
}

// A temporary anonymous job of the access stands in the created list while
// a key-hash callback runs and is deleted right after it.
class TemporaryAnonymJob {
public:
    // The constructor dereferences gKernelState, so the kernel state must exist by then. The
    // address handed over is an empty string, as the job serves the callback and is not run here.
    TemporaryAnonymJob(int32_t hbciVersion, const Zugang& zugang)
        : fJob(NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, zugang.countryCode, zugang.bankCode,
                                  CStr255_AC(), static_cast<uint16_t>(zugang.procedure)))
    {
    }
    // Deleting in the destructor removes the job also when the callback's result or another
    // failure leaves the entry as an exception.
    ~TemporaryAnonymJob() { HBCIJobDelete(fJob); }
    TemporaryAnonymJob(const TemporaryAnonymJob&) = delete;
    TemporaryAnonymJob& operator=(const TemporaryAnonymJob&) = delete;
    CHBCIJob& Job() const { return *fJob; }

private:
    CHBCIJob* fJob;
};

std::span<const uint8_t> BytesOf(const HBCISecByteBlock* block)
{
    // Turning a null block into an error here lets KeyHashRequest pass on the hash, exponent and
    // modulus without checks of its own.
    if (block == nullptr)
        ThrowACMemFullError();
    return {block->data(), block->size()};
}

// What the host is asked to show or check of a key's hash; the request
// points into `keyUserID` (the user id of the key's name, which the name
// gives only as a copy), `key`, `hash` and `profile`, which must outlive it.
HBCICallbackKeyHash KeyHashRequest(const CStr255_AC& keyUserID, const CHBCISchluesselName& name,
                                   const CHBCIPublicKey& key, const HBCISecByteBlock* hash, const CStr255_AC& profile,
                                   int32_t profileVersion)
{
    // The hbciVersion member is not set here. Both callers fill it in from their temporary job
    // before they hand the request to the callback.
    HBCICallbackKeyHash request;
    request.keyUserID = keyUserID;
    request.keyNumber = name.fSchluesselNummer.GetValue();
    request.keyVersion = name.fSchluesselVersion.GetValue();
    request.hash = BytesOf(hash);
    request.exponent = BytesOf(key.fExponent.GetBlock());
    request.modulus = BytesOf(key.fModulus.GetBlock());
    request.profile = profile;
    request.profileVersion = profileVersion;
    return request;
}

bool IsAnonymousFirstKeyHost(const CStr255_AC& bankAddress)
{
    std::string upper(bankAddress.View());
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char above 127 can have.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The whole text must match, regardless of case: an entry abc fits the address ABC but not
    // ABCD. Each entry is taken by value, so raising its case leaves the stored list as the host
    // gave it.
    return std::any_of(gAnonymousFirstKeyHosts.begin(), gAnonymousFirstKeyHosts.end(), [&](std::string host) {
        std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::toupper(c); });
        return host == upper;
    });
}

} // namespace

void SetHBCIKernelKeyFileHooks(const HBCIKernelKeyFileHooks& hooks)
{
    // The set is replaced as a whole, so a member left null in the new one switches off the
    // function set before.
    gKeyFileHooks = hooks;
}

void SetHBCIAnonymousFirstKeyHosts(std::vector<std::string> hosts)
{
    // The new list replaces the old one and is not added to it; an empty vector clears it.
    gAnonymousFirstKeyHosts = std::move(hosts);
}

CHBCIErstschluesselanforderungJob* NewErstschluesselanforderungJob(TemplateAutoList_AC<CHBCIJob>& list,
                                                                   int32_t hbciVersion, int32_t countryCode,
                                                                   const CKreditinstitutsCode& bankCode,
                                                                   const CStr255_AC& bankAddress, uint16_t procedure)
{
    // The unique_ptr owns the job until the list has taken it, so a failure in SetAnonymUser or
    // AddJobToList frees it. Ownership is released only after the add; the returned pointer
    // belongs to the list and callers must not delete it.
    auto job = std::make_unique<CHBCIErstschluesselanforderungJob>(hbciVersion, bankAddress);
    job->SetAnonymUser(countryCode, bankCode, procedure);
    AddJobToList(list, job.get());
    return job.release();
}

int32_t HBCIMediumAliasExists(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIMediumAliasExists", [&] {
        const CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess();
        // A missing alias table answers 0, the same as a table without a matching alias. There is
        // no open check here, unlike in HBCIMediumAliasDelete.
        return aliases != nullptr && aliases->HasAliasForProcedure(countryCode, BankCodeFromHost(bankCode),
                                                                     FromHost(userID), procedure)
                   ? 1
                   : 0;
    });
}

int32_t HBCIMediumAliasDelete(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumAliasDelete", [&] {
        ThrowIfNotOpen();
        // Without an alias table there is nothing to remove, and the entry ends without an error.
        if (CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess())
            aliases->RemoveAliasForProcedure(countryCode, BankCodeFromHost(bankCode), FromHost(userID), procedure);
    });
}

int32_t HBCIMediumDelete(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                         int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumDelete", [&] {
        ThrowIfNotOpen();
        // The temporary counted pointer holds its reference until the end of the full expression,
        // so the medium outlives the DeleteMedium call.
        MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure))->DeleteMedium();
    });
}

int32_t HBCIMediumClose(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                        int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumClose", [&] {
        ThrowIfNotOpen();
        // This reference keeps the medium alive while the registry gives up its own;
        // RemoveSicherheitsMedium receives a reference to the object and must not be left with a
        // destroyed one.
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        // The verified state is dropped before the medium leaves the registry, so another holder
        // of the same object no longer sees it as verified.
        medium->MakeNotVerified();
        if (CHBCIInternSicherheitsMedienList* registry = CHBCIInternSicherheitsMedienList::GetInstance())
            registry->RemoveSicherheitsMedium(*medium.Get());
    });
}

int32_t HBCIMediumChangePassword(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int16_t procedure, unsigned char* newPassword)
{
    if (gKernelState == nullptr)
        return ACErr::kNotStarted;
    // Declared outside the guarded lambda, the wiper runs after the lambda has ended, when the
    // password has been copied and used. The host gets its buffer back zeroed and must not read
    // the password from it again.
    const HostSecretWiper wiper(newPassword);
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumChangePassword", [&] {
        RefuseDDV(procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        if (gKeyFileHooks.setPassword == nullptr || newPassword == nullptr)
            ThrowACMemFullError();
        // The hook works on this copy and not on the host's buffer.
        const CSecureStr255_AC password(newPassword);
        CheckHookResult(gKeyFileHooks.setPassword(*medium.Get(), password));
    });
}

int32_t HBCIMediumCheckBankKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumCheckBankKeys", [&] {
        ThrowIfNotOpen();
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        // Just the encryption key of the bank is tested for the missing mark; a missing signature
        // key of the bank is not reported here.
        if (IsMissingKey(medium->GetBankChiffrierSchluesselName()))
            ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
        // The results are dropped on purpose. What counts is an exception from either call, which
        // makes the check fail for the customer's keys.
        medium->GetKundenSignierSchluesselName();
        medium->GetKundenChiffrierSchluesselName();
    });
}

int32_t HBCIMediumCreateKeyFile(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure, unsigned char* password, int16_t rdhVersion, const char* location,
                                bool proposed)
{
    if (gKernelState == nullptr)
        return ACErr::kNotStarted;
    const HostSecretWiper wiper(password);
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumCreateKeyFile", [&] {
        // An alias already stored for this access is removed before MediumOf looks the medium up,
        // so that the lookup does not start from the old alias. Only the answer 1 leads to the
        // delete, and a failing delete stops the creation.
        if (HBCIMediumAliasExists(countryCode, bankCode, userID, procedure) == 1)
            CheckHookResult(HBCIMediumAliasDelete(countryCode, bankCode, userID, procedure));
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        if (gKeyFileHooks.createKeyFile == nullptr || password == nullptr)
            ThrowACMemFullError();
        // The version is set before the hook runs because the hook receives the medium, and with
        // it the version to create the file for.
        medium->SetRDHVersion(rdhVersion);
        const CSecureStr255_AC secret(password);
        CheckHookResult(gKeyFileHooks.createKeyFile(*medium.Get(), secret, location, proposed));
    });
}

int32_t HBCIMediumAssertReady(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumAssertReady", [&] {
        ThrowIfNotOpen();
        RefuseDDV(procedure);
        // The medium does the work and signals a failure by an exception; returning normally means
        // it is accessible and verified.
        MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure))->AssertAccessibleAndVerified();
    });
}

int32_t HBCIMediumGetCachedPassword(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                    int16_t procedure, unsigned char* password)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumGetCachedPassword", [&] {
        ThrowIfNotOpen();
        RefuseDDV(procedure);
        if (password == nullptr)
            ThrowACMemFullError();
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        // Without the hook the query is refused as not allowed for the procedure, whereas a null
        // target buffer was already rejected above as a bad call.
        if (gKeyFileHooks.getCachedPassword == nullptr)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        // The hook fills a local secret first. The host's buffer is written only after the hook's
        // result has been checked, so a failure leaves it unchanged.
        CSecureStr255_AC secret;
        CheckHookResult(gKeyFileHooks.getCachedPassword(*medium.Get(), secret));
        CStr255_AC::Assign(password, secret);
    });
}

int32_t HBCIMediumImportBankKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumImportBankKeys", [&] {
        ThrowIfNotOpen();
        RefuseWithoutBankKeys(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang);
        // The medium is resolved before the host is asked for a file, so a user is not made to
        // choose one for an access whose medium cannot be found.
        std::string path;
        if (const int32_t chosen = CHBCICallback::GetInstance().GetFile(countryCode, zugang.bankCode, zugang.userID,
                                                                        kGetFileBankKeys, path, 1);
            chosen != 0)
            ThrowACError(chosen);
        // The file is read and parsed completely before the first question is asked. The counted
        // pointers in this object own the keys that the structures below point into, so it must
        // live until SetBankPublicKeys has returned.
        const ImportedBankKeys keys = ReadBankKeys(ReadImportFile(path));
        if (keys.encryption.Get() == nullptr)
            ThrowACError(kNoEncryptionKey);
        ConfirmForeignBank(zugang, *keys.encryption.Get());
        if (keys.signature.Get() != nullptr)
            ConfirmForeignBank(zugang, *keys.signature.Get());
        const HBCIBankSchluesselDaten encryption{&keys.encryption->fSchluesselName, &keys.encryption->fPublicKey};
        HBCIBankSchluesselDaten signature{};
        if (keys.signature.Get() != nullptr)
            signature = {&keys.signature->fSchluesselName, &keys.signature->fPublicKey};
        // Keys from a file are confirmed by their hash as keys from the bank
        // are: the signature key when there is one, else the encryption key.
        const int32_t hbciVersion =
            CHBCIBPDListElementList::GetInstance().GetHBCIVersionInUse(countryCode, zugang.bankCode, 300);
        // The confirmation comes before the store: when it is denied the entry fails and
        // SetBankPublicKeys is not reached. With both keys in the file, the hash of the signature
        // key alone is confirmed, and both are then stored.
        if (!medium->AcceptBankSchluessel(keys.signature.Get() != nullptr ? &signature : &encryption, hbciVersion))
            ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
        // A null pointer stands for the signature key the file did not have, instead of the empty
        // structure built above.
        medium->SetBankPublicKeys(&encryption, true, keys.signature.Get() != nullptr ? &signature : nullptr, true);
    });
}

int32_t HBCIRequestBankKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            const unsigned char* bankAddress)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIRequestBankKeys", [&]() -> int32_t {
        ThrowIfNotOpen();
        RefuseWithoutBankKeys(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CStr255_AC address = FromHost(bankAddress);
        const CStr255_AC kunde = FromHost(kundenID);
        // One object spans both jobs of this entry, so it has to be declared before the first
        // RunOwnJob.
        const OwnRun run;
        if (IsAnonymousFirstKeyHost(address) || IsTwoStepTANProcedure(procedure)) {
            CHBCIJob* anonym = NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, countryCode,
                                                  zugang.bankCode, address, static_cast<uint16_t>(procedure));
            if (const int32_t result = RunOwnJob(anonym, zugang, kunde, OwnJobRole::kUser); result != 0)
                return result;
            // An error code of the anonymous job does not end the request. What does is a job
            // without an error code whose dialog was still not initialised.
            if (anonym->GetErrorCode() == 0 && !anonym->IsDialogInitOK(false))
                return ACErr::kAssertion;
            // The run state is reset between the two jobs, so that the key request does not start
            // on what the anonymous job left.
            OwnRun::ResetOrThrow();
        }
        CHBCIJob* job = NewErstschluesselanforderungJob(gKernelState->createdJobs, hbciVersion, countryCode,
                                                        zugang.bankCode, address, static_cast<uint16_t>(procedure));
        if (const int32_t result = RunOwnJob(job, zugang, kunde, OwnJobRole::kUser); result != 0)
            return result;
        // The job's own error code is examined before the dialog state, so the host gets the more
        // specific reason rather than kAssertion.
        if (job->GetErrorCode() != 0)
            return job->GetErrorCode();
        if (!job->IsDialogInitOK(true))
            return ACErr::kAssertion;
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
        // A job without a medium offers no key names to check, and the request counts as
        // successful.
        if (medium.Get() == nullptr)
            return 0;
        // A successful dialog does not prove that a key arrived, so the medium is asked. Two-step
        // TAN procedures are judged by the bank's signature key, the others by its encryption key.
        const CHBCISchluesselName& name = IsTwoStepTANProcedure(procedure) ? medium->GetBankSignierSchluesselName()
                                                                           : medium->GetBankChiffrierSchluesselName();
        return IsMissingKey(name) ? HBCIMediumErr::kBankSchluesselMissing : 0;
    });
}

int32_t HBCIMediumPrintIniLetter(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                 const unsigned char* userID, int16_t procedure, void* /*unused*/)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumPrintIniLetter", [&] {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        // Both customer keys must have status 2; if one has another status, the letter is refused
        // before a key or hash is fetched.
        if (medium->GetKundenSignierSchluesselStatus() != 2 || medium->GetKundenChiffrierSchluesselStatus() != 2)
            ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
        constexpr int32_t purpose = HBCIVerfahrenZweck::kSchluesselHash;
        const CHBCIPublicKey& key = medium->GetKundenSignierSchluesselWithModus(purpose, hbciVersion);
        const CHBCISchluesselName& name = medium->GetKundenSignierSchluesselName();
        const std::unique_ptr<HBCISecByteBlock> hash(medium->GetKundenSignierSchluesselHash(hbciVersion));
        const CStr255_AC profile = medium->GetVerfahrenText(purpose, hbciVersion);
        // GetValue returns a copy, so it needs a named variable that is declared before the
        // request and hence destroyed after it.
        const CStr255_AC keyUserID = name.fUserID.GetValue();
        HBCICallbackKeyHash request = KeyHashRequest(keyUserID, name, key, hash.get(), profile,
                                                     medium->GetVerfahrenVersion(purpose, hbciVersion));
        const TemporaryAnonymJob temporary(hbciVersion, zugang);
        // The callback is given the version reported by the job, which is not assumed to equal the
        // hbciVersion parameter.
        request.hbciVersion = temporary.Job().GetHBCIVersion();
        CheckHookResult(
            CHBCICallback::GetInstance().PrintIniHash(countryCode, zugang.bankCode, zugang.userID, request, false));
        // Reached only when the host's callback reported success, so a cancelled or failed letter
        // leaves the key change unfinished and it can be printed again.
        medium->FinishSchluesselAenderung();
    });
}

int32_t HBCIMediumVerifyBankKeyHash(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int16_t procedure, void* /*unused*/)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumVerifyBankKeyHash", [&] {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        const CHBCIPublicKey* key = nullptr;
        const CHBCISchluesselName* name = nullptr;
        // The signature key is preferred. If fetching it or its name throws, both pointers are set
        // anew from the encryption key, so key and name belong to the same pair even when just the
        // second call failed.
        try {
            key = &medium->GetBankSignierSchluessel();
            name = &medium->GetBankSignierSchluesselName();
        } catch (const CException_AC&) {
            key = &medium->GetBankChiffrierSchluessel();
            name = &medium->GetBankChiffrierSchluesselName();
        }
        const std::unique_ptr<HBCISecByteBlock> hash(medium->GetBankSchluesselHash(hbciVersion));
        constexpr int32_t purpose = HBCIVerfahrenZweck::kBankSchluesselPruefung;
        const CStr255_AC profile = medium->GetVerfahrenText(purpose, hbciVersion);
        const CStr255_AC keyUserID = name->fUserID.GetValue();
        HBCICallbackKeyHash request = KeyHashRequest(keyUserID, *name, *key, hash.get(), profile,
                                                     medium->GetVerfahrenVersion(purpose, hbciVersion));
        const TemporaryAnonymJob temporary(hbciVersion, zugang);
        request.hbciVersion = temporary.Job().GetHBCIVersion();
        // The host's answer is the result of this entry: CheckHookResult passes a refusal on as a
        // failure, and nothing is stored in the medium here.
        CheckHookResult(CHBCICallback::GetInstance().VerifyIniHash(countryCode, zugang.bankCode, zugang.userID, request));
    });
}
