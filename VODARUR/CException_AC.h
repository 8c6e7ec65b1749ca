// The kernel's one failure type and the maps between the kernel's code space
// and POSIX errno, host status codes and error objects.
#pragma once

#include <cstdint>
#include <exception>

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

// Failure trace: where a failure was raised, for the protocol and the console.
[[noreturn]] void ThrowACErrorAt(int32_t code, const char* file, int line);
#define THROW_AC_ERROR(code) ThrowACErrorAt((code), __FILE__, __LINE__)

int32_t MapErrnoToError(int err);
int32_t MapOSStatusToError(int32_t status);
int32_t MapErrorToOSStatus(int32_t code);

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogText(long length, const char* text);
