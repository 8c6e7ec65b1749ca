// The kernel's one failure type and the maps between the kernel's code space
// and POSIX errno, OS status codes and error objects.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "CStr255_AC.h"
#include "cf/CFError.h"

class CMacException_AC : public std::exception {};

class CException_AC : public CMacException_AC {
public:
    CException_AC() = default;
    CException_AC(int32_t code, int32_t subCode) : fError(code), fSubCode(subCode) {}
    CException_AC(const CException_AC& other) : CMacException_AC(other), fError(other.fError), fSubCode(other.fSubCode) {}
    CException_AC& operator=(const CException_AC& other)
    {
        SetError(other.fError);
        fSubCode = other.fSubCode;
        return *this;
    }
    ~CException_AC() override = default;

    const char* what() const noexcept override { return "CException_AC"; }
    virtual void SetError(int32_t code) { fError = code; }

    void SetSubCode(int32_t subCode) { fSubCode = subCode; }
    int32_t GetError() const { return fError; }
    int32_t GetSubCode() const { return fSubCode; }

private:
    int32_t fError = 0;
    int32_t fSubCode = 0;
};

// Well-known codes of the kernel's code space.
namespace ACErr {
inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kMemFull = 100;
inline constexpr int32_t kInvalidArgument = 101;
inline constexpr int32_t kThreadFailure = 200;
inline constexpr int32_t kThreadStart = 201;
inline constexpr int32_t kPosition = 300;
inline constexpr int32_t kEndOfData = 301;
inline constexpr int32_t kCancelled = 400;
inline constexpr int32_t kReadOnly = 521;
inline constexpr int32_t kTextTooLong = 602;
inline constexpr int32_t kForeign = -32000;
inline constexpr int32_t kBadLength = -32001;
inline constexpr int32_t kStringTooLong = -32002;
inline constexpr int32_t kAssertion = -32003;
inline constexpr int32_t kBadClass = -32587;
inline constexpr int32_t kNotStarted = -32516;
} // namespace ACErr

[[noreturn]] void ThrowACError(int32_t code);
[[noreturn]] void ThrowACMemFullError();
[[noreturn]] void ThrowACBadClassError();

// Failure trace: THROW_AC_ERROR records the source file and line of the
// failure it raises; the catcher reads them back for the protocol log.
struct ACFailureSite {
    const char* file = nullptr;
    int line = 0;
    int32_t code = 0;
};
[[noreturn]] void ThrowACErrorAt(int32_t code, const char* file, int line);
// The site of the last failure raised with THROW_AC_ERROR on this thread.
ACFailureSite LastACFailureSite();
#define THROW_AC_ERROR(code) ThrowACErrorAt((code), __FILE__, __LINE__)

// Kernel code of an errno value of this system; 2000 for 0 and for every
// value without a code of its own.
int32_t MapErrnoToError(int err);
// Kernel code of an OS status code. A status without a kernel equivalent
// becomes (status AND 0xFFFF) - 131072, which MapErrorToOSStatus turns back.
int32_t MapOSStatusToError(int32_t status);
// OS status code of a kernel code; -50 for a code without one.
int32_t MapErrorToOSStatus(int32_t code);

// The errno numbering that OS status codes carry (1 to 103), as 100000 +
// number whatever system the kernel runs on. Numbers by name; 0 when the
// name is not one of that numbering's errors.
int StatusErrnoNumber(const char* name);

// Holds one reference to a platform object; empty when given none.
template <class T>
class CCoreFoundationType {
public:
    CCoreFoundationType() = default;
    explicit CCoreFoundationType(std::shared_ptr<T> ref) : fRef(std::move(ref)) {}

    const std::shared_ptr<T>& Get() const { return fRef; }
    explicit operator bool() const { return fRef != nullptr; }

protected:
    std::shared_ptr<T> fRef;
};

// Holds a platform error object and maps it into the kernel's code space.
class CCoreFoundationError : public CCoreFoundationType<const cf::Error> {
public:
    using CCoreFoundationType::CCoreFoundationType;

    // The description as Mac OS Roman of at most 255 characters; "" when the
    // holder is empty or the description cannot be expressed so.
    CStr255_AC GetDescription() const;
    // Kernel code of the error by its domain; 0 when the holder is empty.
    int32_t GetErrorCode() const;
};

// Installed once during static initialisation: makes TerminateHandler the
// process's terminate handler and remembers the one it replaces.
void InstallTerminateHandler();
// Calls the remembered handler (std::abort when there was none).
[[noreturn]] void TerminateHandler();

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogText(long length, const char* text);
