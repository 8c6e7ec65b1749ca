/*
 * Loads the check-digit library at run time and passes account number, IBAN and ISO 7064 checks on
 * to it. Loading fills one handle and four function pointers, with a mutex guarding load and
 * unload; the check functions read just their own pointer and take no lock. Each of them copies
 * its text into a terminated string of limited length before the call. While its pointer is null,
 * a check returns a fixed value instead, so the program also runs without the library.
 */
#include "UNorvakBinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>

#include "NorvakIBAN.h"

namespace {

using ValidateFunction = decltype(&::ValidateAccountNumber);
using VerifyFunction = decltype(&::VerifyIBANNumber);
using CreateFunction = decltype(&::CreateIBANByRule);
using ISO7064Function = decltype(&::VerifyNumberWithISO7064);

// Bound at start before other threads run; atomics keep later reloads (the
// tests do that) free of torn reads.
std::atomic<ValidateFunction> gValidate{nullptr};
std::atomic<VerifyFunction> gVerify{nullptr};
std::atomic<CreateFunction> gCreate{nullptr};
std::atomic<ISO7064Function> gISO7064{nullptr};
std::mutex gLoadMutex;
void* gHandle = nullptr;

template <typename Function> Function Bind(void* handle, const char* name)
{
    // dlsym yields null for a name the library lacks, so one function can stay unbound while the
    // others work.
    return reinterpret_cast<Function>(dlsym(handle, name));
}

void UnbindLocked()
{
    // The pointers become null before dlclose, which may unmap the code they point to.
    gValidate = nullptr;
    gVerify = nullptr;
    gCreate = nullptr;
    gISO7064 = nullptr;
    if (gHandle != nullptr) {
        dlclose(gHandle);
        gHandle = nullptr;
    }
}

// Copies at most `limit` characters into a terminated string.
std::string Cut(std::string_view text, std::size_t limit)
{
    return std::string(text.substr(0, limit));
}

} // namespace

namespace zentavo {

bool LoadNorvakLibrary(const std::filesystem::path& folder)
{
    std::lock_guard lock(gLoadMutex);
    // The old library goes first, so an empty folder or a failed dlopen leaves nothing bound.
    UnbindLocked();
    if (folder.empty())
        return false;
    const std::filesystem::path library = folder / kNorvakLibraryName;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    gHandle = handle;
    gValidate = Bind<ValidateFunction>(handle, "ValidateAccountNumber");
    gVerify = Bind<VerifyFunction>(handle, "VerifyIBANNumber");
    gCreate = Bind<CreateFunction>(handle, "CreateIBANByRule");
    gISO7064 = Bind<ISO7064Function>(handle, "VerifyNumberWithISO7064");
    return true;
}

bool LoadNorvakLibraryBesideProgram()
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return false;
    return LoadNorvakLibrary(program.parent_path());
}

void UnloadNorvakLibrary()
{
    std::lock_guard lock(gLoadMutex);
    UnbindLocked();
}

bool IsNorvakLibraryLoaded()
{
    std::lock_guard lock(gLoadMutex);
    return gHandle != nullptr;
}

} // namespace zentavo

bool CheckDigitLibAvailable()
{
    // Depends on the IBAN creation function alone: a loaded library without that symbol gives
    // false here, though IsNorvakLibraryLoaded gives true.
    return gCreate.load() != nullptr;
}

int16_t ValidateKontonummer(std::string_view account, std::string_view methodCode, int32_t bankCode)
{
    // One read into a local, so that the null test and the call use the same pointer even if a
    // reload comes between them.
    const ValidateFunction validate = gValidate;
    if (validate == nullptr)
        return 0;
    const std::string accountText = Cut(account, 43);
    const std::string methodText = Cut(methodCode, 7);
    // Plain decimal without padding: 1234 becomes "1234".
    const std::string bankCodeText = std::to_string(bankCode);
    return static_cast<int16_t>(validate(accountText.c_str(), methodText.c_str(), bankCodeText.c_str()));
}

int32_t CheckIBAN(std::string_view iban)
{
    const VerifyFunction verify = gVerify;
    if (verify == nullptr)
        return 0;
    return verify(Cut(iban, 43).c_str());
}

int32_t CreateIBAN(std::string_view bankCode, std::string_view account, std::string& iban, std::string& bic)
{
    iban.clear();
    bic.clear();
    const CreateFunction create = gCreate;
    // Both strings are already empty when 6 is returned.
    if (create == nullptr)
        return 6;
    // The library writes at most 22 characters of IBAN and 11 of BIC; the
    // buffers are larger than it needs.
    char ibanBuffer[64] = {};
    char bicBuffer[12] = {};
    // The library takes the account before the bank code, the reverse of this function's
    // parameters.
    const int32_t result = create(Cut(account, 43).c_str(), Cut(bankCode, 11).c_str(), ibanBuffer, bicBuffer);
    ibanBuffer[43] = '\0';
    bicBuffer[11] = '\0';
    // Copied whatever the result is; an output the library leaves untouched comes out empty
    // because the buffers start zeroed.
    iban = ibanBuffer;
    bic = bicBuffer;
    return result;
}

int32_t CheckISO7064Number(std::string_view text)
{
    const ISO7064Function check = gISO7064;
    if (check == nullptr)
        return 0;
    return check(Cut(text, 255).c_str());
}
