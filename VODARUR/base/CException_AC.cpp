/*
 * Raises failures as CException_AC and translates between local errno values, OS status codes,
 * Core Foundation error domains and the kernel's own codes. One table of POSIX errors serves the
 * errno and status lookups, and GetErrorCode picks the translation from the error's domain.
 * Several statuses can share a kernel code, so a status turned into a code and back may come out
 * as a different status. The shared state is small: the last failure site is kept per thread, and
 * the terminate handler is installed once during static initialization and chains to the handler
 * it replaced.
 */
#include "CException_AC.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

void ThrowACError(int32_t code)
{
    throw CException_AC(code, 0);
}

void ThrowACMemFullError()
{
    throw CException_AC(ACErr::kMemFull, 0);
}

void ThrowACBadClassError()
{
    throw CException_AC(ACErr::kBadClass, 0);
}

namespace {
// Where the last failure of this thread was raised. Recording it is cheap;
// whoever catches the failure decides whether it goes into a log.
thread_local ACFailureSite gLastFailureSite;
} // namespace

// The site is stored before the throw, so a catch block on the same thread can read it through
// LastACFailureSite. The three helpers above leave the site alone; after one of them throws, it
// still describes the last call made here.
void ThrowACErrorAt(int32_t code, const char* file, int line)
{
    gLastFailureSite = ACFailureSite{file ? file : "?", line, code};
    throw CException_AC(code, 0);
}

// Answers a copy for the calling thread. A failure raised on another thread does not show here,
// and reading does not clear the record.
ACFailureSite LastACFailureSite()
{
    return gLastFailureSite;
}

// The format is interpreted by vprintf, so the arguments must match it. Text that may itself
// contain percent signs belongs in LogText.
void LogMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
}

void LogText(long length, const char* text)
{
    // The precision bounds how many bytes are read, so text needs no terminating zero when it has
    // at least length bytes. Passing it as an argument keeps percent signs in it literal. A
    // negative precision counts as none at all, so length must not be negative and must fit an
    // int.
    LogMessage("%.*s", static_cast<int>(length), text ? text : "");
}

namespace {

// The errno numbering that OS status codes carry (1 to 103) with each
// error's kernel code. These status numbers matter on every system: an OS
// status code carries a POSIX error as 100000 + status number. `local` is
// this system's value of the same name, -1 where this system lacks the error.
struct StatusErrno {
    const char* name;
    // Must equal the row's position plus one, because StatusErrnoCode indexes the table with it
    // instead of searching.
    int statusNumber;
    // Two names may share one value here, as ENOTSUP and EOPNOTSUPP do on Linux. The search by
    // local value takes the first such row, so rows like these need the same code (both have 809).
    int local;
    // Not unique: ENFILE and EMFILE both give 710, so a code does not identify a row.
    int32_t code;
};

#define ZV_NONE (-1)

// Errors that only some systems define.
#ifdef ENOTSUP
#define ZV_ENOTSUP ENOTSUP
#else
#define ZV_ENOTSUP ZV_NONE
#endif

constexpr StatusErrno kStatusErrnos[] = {
    {"EPERM", 1, EPERM, 521},
    {"ENOENT", 2, ENOENT, 701},
    {"ESRCH", 3, ESRCH, 500},
    {"EINTR", 4, EINTR, 501},
    {"EIO", 5, EIO, 502},
    {"ENXIO", 6, ENXIO, 503},
    {"E2BIG", 7, E2BIG, 504},
    {"ENOEXEC", 8, ENOEXEC, 505},
    {"EBADF", 9, EBADF, 707},
    {"ECHILD", 10, ECHILD, 506},
    {"EDEADLK", 11, EDEADLK, 507},
    {"ENOMEM", 12, ENOMEM, 100},
    {"EACCES", 13, EACCES, 702},
    {"EFAULT", 14, EFAULT, 508},
    {"ENOTBLK", 15, ENOTBLK, 509},
    {"EBUSY", 16, EBUSY, 510},
    {"EEXIST", 17, EEXIST, 706},
    {"EXDEV", 18, EXDEV, 511},
    {"ENODEV", 19, ENODEV, 512},
    {"ENOTDIR", 20, ENOTDIR, 708},
    {"EISDIR", 21, EISDIR, 709},
    {"EINVAL", 22, EINVAL, 101},
    {"ENFILE", 23, ENFILE, 710},
    {"EMFILE", 24, EMFILE, 710},
    {"ENOTTY", 25, ENOTTY, 513},
    {"ETXTBSY", 26, ETXTBSY, 510},
    {"EFBIG", 27, EFBIG, 711},
    {"ENOSPC", 28, ENOSPC, 514},
    {"ESPIPE", 29, ESPIPE, 300},
    {"EROFS", 30, EROFS, 515},
    {"EMLINK", 31, EMLINK, 516},
    {"EPIPE", 32, EPIPE, 517},
    {"EDOM", 33, EDOM, 600},
    {"ERANGE", 34, ERANGE, 601},
    {"EAGAIN", 35, EAGAIN, 518},
    {"EINPROGRESS", 36, EINPROGRESS, 519},
    {"EALREADY", 37, EALREADY, 520},
    {"ENOTSOCK", 38, ENOTSOCK, 802},
    {"EDESTADDRREQ", 39, EDESTADDRREQ, 803},
    {"EMSGSIZE", 40, EMSGSIZE, 804},
    {"EPROTOTYPE", 41, EPROTOTYPE, 805},
    {"ENOPROTOOPT", 42, ENOPROTOOPT, 806},
    {"EPROTONOSUPPORT", 43, EPROTONOSUPPORT, 807},
    {"ESOCKTNOSUPPORT", 44, ESOCKTNOSUPPORT, 808},
    {"ENOTSUP", 45, ZV_ENOTSUP, 809},
    {"EPFNOSUPPORT", 46, EPFNOSUPPORT, 810},
    {"EAFNOSUPPORT", 47, EAFNOSUPPORT, 811},
    {"EADDRINUSE", 48, EADDRINUSE, 812},
    {"EADDRNOTAVAIL", 49, EADDRNOTAVAIL, 813},
    {"ENETDOWN", 50, ENETDOWN, 814},
    {"ENETUNREACH", 51, ENETUNREACH, 815},
    {"ENETRESET", 52, ENETRESET, 816},
    {"ECONNABORTED", 53, ECONNABORTED, 817},
    {"ECONNRESET", 54, ECONNRESET, 818},
    {"ENOBUFS", 55, ENOBUFS, 819},
    {"EISCONN", 56, EISCONN, 820},
    {"ENOTCONN", 57, ENOTCONN, 821},
    {"ESHUTDOWN", 58, ESHUTDOWN, 822},
    {"ETOOMANYREFS", 59, ETOOMANYREFS, 823},
    {"ETIMEDOUT", 60, ETIMEDOUT, 824},
    {"ECONNREFUSED", 61, ECONNREFUSED, 825},
    {"ELOOP", 62, ELOOP, 703},
    {"ENAMETOOLONG", 63, ENAMETOOLONG, 704},
    {"EHOSTDOWN", 64, EHOSTDOWN, 826},
    {"EHOSTUNREACH", 65, EHOSTUNREACH, 827},
    {"ENOTEMPTY", 66, ENOTEMPTY, 705},
    {"EPROCLIM", 67, ZV_NONE, 1000},
    {"EUSERS", 68, EUSERS, 1001},
    {"EDQUOT", 69, EDQUOT, 1002},
    {"ESTALE", 70, ESTALE, 1003},
    {"EREMOTE", 71, EREMOTE, 1004},
    {"EBADRPC", 72, ZV_NONE, 1005},
    {"ERPCMISMATCH", 73, ZV_NONE, 1006},
    {"EPROGUNAVAIL", 74, ZV_NONE, 1007},
    {"EPROGMISMATCH", 75, ZV_NONE, 1008},
    {"EPROCUNAVAIL", 76, ZV_NONE, 1009},
    {"ENOLCK", 77, ENOLCK, 1010},
    {"ENOSYS", 78, ENOSYS, 1011},
    {"EFTYPE", 79, ZV_NONE, 1012},
    {"EAUTH", 80, ZV_NONE, 1013},
    {"ENEEDAUTH", 81, ZV_NONE, 1014},
    {"EPWROFF", 82, ZV_NONE, 1015},
    {"EDEVERR", 83, ZV_NONE, 1016},
    {"EOVERFLOW", 84, EOVERFLOW, 1017},
    {"EBADEXEC", 85, ZV_NONE, 1019},
    {"EBADARCH", 86, ZV_NONE, 1020},
    {"ESHLIBVERS", 87, ZV_NONE, 1021},
    {"EBADMACHO", 88, ZV_NONE, 1022},
    {"ECANCELED", 89, ECANCELED, 400},
    {"EIDRM", 90, EIDRM, 1023},
    {"ENOMSG", 91, ENOMSG, 1024},
    {"EILSEQ", 92, EILSEQ, 1025},
    {"ENOATTR", 93, ZV_NONE, 1026},
    {"EBADMSG", 94, EBADMSG, 1027},
    {"EMULTIHOP", 95, EMULTIHOP, 1028},
    {"ENODATA", 96, ENODATA, 1029},
    {"ENOLINK", 97, ENOLINK, 1030},
    {"ENOSR", 98, ENOSR, 1031},
    {"ENOSTR", 99, ENOSTR, 1032},
    {"EPROTO", 100, EPROTO, 1033},
    {"ETIME", 101, ETIME, 1034},
    {"EOPNOTSUPP", 102, EOPNOTSUPP, 809},
    {"ENOPOLICY", 103, ZV_NONE, 1035},
};
// Checks the number of rows only. Their order, on which the direct indexing depends, has to be
// kept by hand.
static_assert(std::size(kStatusErrnos) == 103);
#undef ZV_ENOTSUP
#undef ZV_NONE

// The answer for an errno that is not positive or that no row lists.
constexpr int32_t kErrnoWithoutCode = 2000;
constexpr int32_t kPosixStatusBase = 100000;
// Start of the block -131072 to -65537, which holds the low 16 bits of statuses that no table or
// range knows.
constexpr int32_t kUnknownStatusBase = -131072;
// The status given for a kernel code that has no listed status; it maps back to code 101.
constexpr int32_t kParamErr = -50;

// The code of the status errno number `statusNumber` (1 to 103).
int32_t StatusErrnoCode(int statusNumber)
{
    // There is no bounds check: the caller must have made sure that the number is between 1 and
    // 103.
    return kStatusErrnos[statusNumber - 1].code;
}

// 100000 + the status number of a named error: the status form of a POSIX error.
constexpr int32_t PosixStatus(const char* name)
{
    for (const auto& e : kStatusErrnos)
        if (std::string_view(e.name) == name)
            return kPosixStatusBase + e.statusNumber;
    // The tables that call this are constexpr, so a misspelled name in them stops compilation
    // instead of throwing at run time.
    throw "unknown errno name"; // not reachable in constant evaluation with a known name
}

struct StatusCode {
    int32_t status;
    int32_t code;
};

// OS status codes and the kernel code each gives.
constexpr StatusCode kStatusTable[] = {
    {-108, 100}, {-41, 100}, {-50, 101}, {-5019, 101}, {-40, 300}, {-1309, 300}, {-1412, 300}, {-39, 301},
    {-5009, 301}, {-128, 400}, {-9839, 400}, {-36, 502}, {-47, 510}, {-432, 510}, {-1311, 510}, {-5010, 510},
    {-1303, 511}, {-5036, 511}, {-33, 514}, {-34, 514}, {-5008, 514}, {-5031, 515}, {-5032, 515}, {-35, 701},
    {-43, 701}, {-120, 701}, {-5018, 701}, {-5029, 701}, {-5034, 701}, {-44, 702}, {-45, 702}, {-46, 702},
    {-54, 702}, {-61, 702}, {-5000, 702}, {-5013, 702}, {-1410, 704}, {-5007, 705}, {-48, 706}, {-1301, 706},
    {-5017, 706}, {-5035, 706}, {-51, 707}, {-435, 707}, {-1300, 707}, {-1401, 707}, {-1404, 707},
    {-5039, 707}, {-1407, 708}, {-1302, 709}, {-42, 710}, {-121, 710}, {-5026, 710}, {-1310, 711}, {-37, 712},
    {-433, 712}, {-1411, 712}, {-38, 713}, {-1425, 1002}, {-5001, 1013}, {-5002, 1013}, {-5006, 1013},
    {-5023, 1013}, {-5040, 1013}, {-5041, 1013}, {-5042, 1013}, {-5046, 1013}, {-53, 1015}, {-25291, 4000},
    {-25299, 4001}, {-25300, 4002}, {-25308, 4003},
};

// Statuses of the TLS layer.
constexpr StatusCode kTLSStatusTable[] = {
    {-9843, -32684}, {-9815, -32692}, {-9814, -32694}, {-9828, -32694}, {-9812, -32702}, {-9813, -32702},
    {-9807, -32705}, {-9827, -32706}, {-9831, -32707}, {-9808, -32710}, {-9825, -32710}, {-9826, -32710},
    {-9829, -32710},
};

// Private OS status codes for kernel codes that have no OS status of their own.
constexpr std::pair<int32_t, int32_t> kPrivateStatuses[] = {
    {32750, 700}, {32751, 714}, {32752, 800}, {32753, 2000}, {32754, 5000}, {32755, 6000}, {32756, 7000},
};

template <std::size_t N>
std::optional<int32_t> FindStatus(const StatusCode (&table)[N], int32_t status)
{
    // A linear search, so rows may stand in any order. The empty optional lets the caller go on to
    // its next table or range.
    for (const auto& entry : table)
        if (entry.status == status)
            return entry.code;
    return std::nullopt;
}

// Kernel codes with their OS status, in the order of the checks.
std::optional<int32_t> ListedStatusOf(int32_t code)
{
    // Each code has one chosen status even where several lead to it: -44 and -45 both become 702,
    // and 702 goes back as -54.
    struct Single { int32_t code; int32_t status; };
    static constexpr Single kSingles[] = {
        {100, -108}, {200, -618}, {201, -619}, {300, -40}, {301, -39}, {400, -128}, {500, -600},
        {513, PosixStatus("ENOTTY")}, {514, PosixStatus("ENOSPC")}, {517, -3231}, {521, PosixStatus("EPERM")},
        {600, PosixStatus("EDOM")}, {601, PosixStatus("ERANGE")}, {602, -210},
        {700, 32750}, {701, -43}, {702, -54}, {703, PosixStatus("ELOOP")}, {704, -1410},
        {705, PosixStatus("ENOTEMPTY")}, {706, -48}, {707, PosixStatus("EBADF")}, {708, -1407}, {709, -1302},
        {710, -42}, {711, PosixStatus("EFBIG")}, {712, -37}, {713, -38}, {714, 32751}, {715, -208},
        {800, 32752}, {801, -3213}, {826, -3263}, {827, -3264},
        {1018, -2804}, {1035, PosixStatus("ENOPOLICY")},
        {2000, 32753}, {4000, -25291}, {4001, -25299}, {4002, -25300}, {4003, -25308},
        {5000, 32754}, {6000, 32755}, {7000, 32756},
    };
    for (const auto& s : kSingles)
        if (s.code == code)
            return s.status;

    // Runs of codes whose statuses follow one another.
    struct Run { int32_t first; int32_t last; int32_t firstStatus; int32_t step; };
    // A step of -1 serves statuses that count downwards: 805 gives -3237 - 3 = -3240. With step 1,
    // 1005 gives 100067 + 5 = 100072, the status form of EBADRPC. Code 1018 breaks the numbering
    // between two runs and is therefore listed singly above.
    static constexpr Run kRuns[] = {
        {501, 505, PosixStatus("EINTR"), 1},
        {506, 507, PosixStatus("ECHILD"), 1},
        {508, 510, PosixStatus("EFAULT"), 1},
        {511, 512, PosixStatus("EXDEV"), 1},
        {515, 516, PosixStatus("EROFS"), 1},
        {518, 520, PosixStatus("EAGAIN"), 1},
        {802, 809, -3237, -1},
        {810, 811, PosixStatus("EPFNOSUPPORT"), 1},
        {812, 825, -3247, -1},
        {1000, 1017, PosixStatus("EPROCLIM"), 1},
        {1019, 1022, PosixStatus("EBADEXEC"), 1},
        {1023, 1034, PosixStatus("EIDRM"), 1},
    };
    for (const auto& r : kRuns)
        if (code >= r.first && code <= r.last)
            return r.firstStatus + (code - r.first) * r.step;
    return std::nullopt;
}

// Both this pointer and the flag below are constant-initialized, so they are ready even if another
// file's static initialization installs the handler first, and later initialization does not reset
// them.
std::terminate_handler gPreviousTerminateHandler = nullptr;
std::once_flag gTerminateHandlerOnce;

// Installs the terminate handler before main runs.
[[maybe_unused]] const bool gTerminateHandlerInstalled = (InstallTerminateHandler(), true);

} // namespace

// Answers the fixed status number, not this system's errno: "EAGAIN" gives 35 on Linux too, where
// the local value is 11. Null and unknown names give 0, a number no row uses.
int StatusErrnoNumber(const char* name)
{
    if (name == nullptr)
        return 0;
    for (const auto& e : kStatusErrnos)
        if (std::strcmp(e.name, name) == 0)
            return e.statusNumber;
    return 0;
}

// Takes an errno of this system. On Linux 11 is EAGAIN and gives 518, while the status number 11
// means EDEADLK and gives 507, so the two numberings must not be mixed.
int32_t MapErrnoToError(int err)
{
    // Besides zero, this keeps out -1, which would otherwise match the first row whose error is
    // absent on this system.
    if (err <= 0)
        return kErrnoWithoutCode;
    for (const auto& e : kStatusErrnos)
        if (e.local == err)
            return e.code;
    return kErrnoWithoutCode;
}

// The order of the tests matters: exact entries come before the ranges that contain them, and the
// packing at the end takes whatever is left.
int32_t MapOSStatusToError(int32_t status)
{
    if (status == 0)
        return 0;
    // Accepts 100001 to 100103; 100002, for example, becomes 2 and gives 701. The bounds protect
    // the unchecked index in StatusErrnoCode.
    if (status > kPosixStatusBase && status <= kPosixStatusBase + static_cast<int32_t>(std::size(kStatusErrnos)))
        return StatusErrnoCode(status - kPosixStatusBase);
    for (const auto& [s, code] : kPrivateStatuses)
        if (s == status)
            return code;
    if (auto code = FindStatus(kStatusTable, status))
        return *code;
    if (status >= -67072 && status <= -67006)
        return 7000;
    if (auto code = FindStatus(kTLSStatusTable, status))
        return *code;
    // A general answer for the rest of this range. Statuses such as -9839 (400) and -9813 (-32702)
    // have already been answered by the tables, and the two excluded values go on to the packing
    // below.
    if (status >= -9849 && status <= -9800 && status != -9841 && status != -9842)
        return -32683;
    // Keeps the low 16 bits: -9999 becomes 55537 - 131072 = -75535. MapErrorToOSStatus can restore
    // any nonzero status that fits 16 signed bits; for wider ones the upper bits are lost.
    return (status & 0xFFFF) + kUnknownStatusBase;
}

int32_t MapErrorToOSStatus(int32_t code)
{
    if (code == 0)
        return 0;
    // Undoes the packing of unknown statuses. The block ends at -65537, which is the packed form
    // of -1.
    if (code >= kUnknownStatusBase && code <= -65537) {
        // Here the low 16 bits were all zero, as for status 65536. Unpacking would give 0, which
        // means success, so a failing status is answered instead.
        if (code == kUnknownStatusBase)
            return -32768;
        // Going through 16 unsigned bits and then signed ones brings the sign back: -75535 gives
        // 55537, which reads as -9999.
        return static_cast<int16_t>(static_cast<uint16_t>(code - kUnknownStatusBase));
    }
    // Codes in this range serve as their own status and pass through unchanged, so -32702 stays
    // -32702 and does not turn back into -9812 or -9813.
    if (code >= -32766 && code <= -32500)
        return code;
    if (auto status = ListedStatusOf(code))
        return *status;
    return kParamErr;
}

CStr255_AC CCoreFoundationError::GetDescription() const
{
    CStr255_AC result;
    if (!fRef)
        return result;
    // When the description cannot be decoded, the default-constructed result is returned, the same
    // as for a missing error. Otherwise the text is converted to MacRoman with a limit of 255.
    if (auto text = cf::DecodeText(fRef->description, cf::Encoding::UTF8))
        CPascalStr_AC::AssignCFString(result, std::u16string_view(*text), cf::Encoding::MacRoman, 255);
    return result;
}

namespace {

// Several results are codes that POSIX errors also give, so a caller can test one code for both
// sources: 302 gives 818 like ECONNRESET, and -72007 gives 824 like ETIMEDOUT. Unlisted codes give
// 800.
int32_t CFNetworkErrorCode(int64_t code)
{
    switch (code) {
    case 1: case 2: case 305:
        return 801;
    case 100: case 101: case 110: case 111: case 112: case 113:
    case 120: case 121: case 122: case 123: case 124:
        return 829;
    case 200:
        return 828;
    case 300: case 301: case 303: case 304: case 306: case 307:
        return -32721;
    case 302:
        return 818;
    case -72001: return 830;
    case -72002: return 806;
    case -72003: return 812;
    case -72004: return 831;
    case -72005: return 832;
    case -72006: return 809;
    case -72007: return 824;
    case -73000: return 833;
    default:
        return 800;
    }
}

int32_t CocoaErrorCode(int64_t signedCode)
{
    // As unsigned, a negative code becomes a huge number: it misses the cases and the range tests
    // below and ends at 6000 instead of passing the test for less than 1024.
    const auto code = static_cast<uint64_t>(signedCode);
    switch (code) {
    case 4: case 260: return 701;
    case 255: case 257: case 513: return 702;
    case 256: case 262: case 263: return 717;
    case 258: case 514: return 712;
    case 259: return 715;
    case 261: case 264: case 517: return 718;
    case 512: case 518: case 640: return 716;
    case 3072: return 400;
    default: break;
    }
    // From here on only codes without an exact case remain, and they are sorted by range. For
    // example 300 gives 700, 1500 gives 6002 and 2100 gives 6003, while 2600 lies between the
    // ranges and gives 6000.
    if (code < 1024)
        return 700;
    if (code <= 2047)
        return 6002;
    if (code >= 2048 && code <= 2559)
        return 6003;
    if (code >= 3584 && code <= 3839)
        return 1019;
    return 6000;
}

} // namespace

// Without an error object the answer is 0, the value that the status mappings also use for no
// error.
int32_t CCoreFoundationError::GetErrorCode() const
{
    if (!fRef)
        return 0;
    switch (fRef->domain) {
    case cf::ErrorDomain::POSIX:
        // The code is 64 bits wide, so it is checked before being narrowed; otherwise a large
        // value could wrap round to a valid errno. It is looked up as a local errno, not as a
        // status number.
        return fRef->code < INT32_MIN || fRef->code > INT32_MAX ? kErrnoWithoutCode
                                                                : MapErrnoToError(static_cast<int>(fRef->code));
    case cf::ErrorDomain::OSStatus:
        return MapOSStatusToError(static_cast<int32_t>(fRef->code));
    case cf::ErrorDomain::CFNetwork:
        return CFNetworkErrorCode(fRef->code);
    case cf::ErrorDomain::Mach:
        // The Mach code itself is dropped; every error of this domain gives 5000.
        return 5000;
    case cf::ErrorDomain::Cocoa:
        return CocoaErrorCode(fRef->code);
    default:
        return ACErr::kForeign;
    }
}

void InstallTerminateHandler()
{
    // Runs once even if called again after static initialization. A second set_terminate would
    // return TerminateHandler itself and overwrite the saved handler, losing the one to chain to.
    std::call_once(gTerminateHandlerOnce, [] { gPreviousTerminateHandler = std::set_terminate(TerminateHandler); });
}

void TerminateHandler()
{
    // The comparison with this function prevents endless recursion should it ever be recorded as
    // its own predecessor.
    if (gPreviousTerminateHandler != nullptr && gPreviousTerminateHandler != &TerminateHandler)
        gPreviousTerminateHandler();
    // Reached when there is no earlier handler or when it returns; a terminate handler must not
    // return to its caller.
    std::abort();
}
