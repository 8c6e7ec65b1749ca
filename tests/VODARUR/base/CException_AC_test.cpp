/*
 * Checks how platform error numbers become the 32-bit codes that CException_AC carries, and how
 * those codes turn back into statuses. Fixed tables drive the mapping tests: kErrnoCases serves
 * both the errno test and the test of statuses above 100000, and kListedStatuses serves the status
 * test and the round trip, so a changed row affects both users. Error objects made by
 * cf::MakeError are mapped by domain, and their POSIX and OSStatus rows expect the same codes as
 * the direct mappings. The other tests cover throwing, copying, logging, the terminate handler and
 * the recorded throw site.
 */
#include <gtest/gtest.h>

#include "CException_AC.h"

#include <cerrno>
#include <string>

namespace CException_AC_test {

TEST(CException_AC, ThrowHelpersCarryTheirCodes)
{
    // The unary plus in the rows turns a captureless lambda into a plain function pointer, which
    // is what thrower can hold. A lambda with captures would not convert.
    struct Case { void (*thrower)(); int32_t code; };
    const Case cases[] = {
        {+[] { ThrowACError(707); }, 707},
        {+[] { ThrowACMemFullError(); }, 100},
        {+[] { ThrowACBadClassError(); }, -32587},
    };
    for (const auto& c : cases) {
        try {
            c.thrower();
            // FAIL returns from the test at once, so the helpers after one that did not throw are
            // not tried.
            FAIL() << "no throw";
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), c.code);
            EXPECT_EQ(e.GetSubCode(), 0);
            EXPECT_STREQ(e.what(), "CException_AC");
        }
    }
}

namespace {

TEST(CException_AC, CopyAndAssignment)
{
    // Assignment stores the code through SetError, so a subclass sees it.
    struct Recording : CException_AC {
        using CException_AC::CException_AC;
        using CException_AC::operator=;
        // Counts the calls that reach the override, which shows that the base class assignment
        // dispatches virtually.
        int calls = 0;
        void SetError(int32_t code) override
        {
            ++calls;
            CException_AC::SetError(code);
        }
    };
    const CException_AC source(301, 7);
    Recording target;
    // The inherited operator= is callable here because of the using declaration; the implicit
    // assignment operators of Recording would otherwise hide it.
    target = source;
    // Exactly one call is expected. SetError receives only the code, so the subcode 7 has to
    // arrive by another step of the assignment.
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.GetError(), 301);
    EXPECT_EQ(target.GetSubCode(), 7);

    const CException_AC copy(source);
    EXPECT_EQ(copy.GetError(), 301);
    EXPECT_EQ(copy.GetSubCode(), 7);
    EXPECT_EQ(CException_AC().GetError(), 0);
    for (int32_t code : {0, 100, -32000, 2000})
        EXPECT_STREQ(CException_AC(code, 1).what(), "CException_AC");
}

TEST(CException_AC, LogTextWritesExactlyTheGivenLength)
{
    // Capturing has to start before the two calls and ends in GetCapturedStdout. LogText takes 3
    // of the 6 characters, LogMessage formats like printf, and the newline after each text is in
    // neither argument, so the functions add it themselves.
    testing::internal::CaptureStdout();
    LogText(3, "abcdef");
    LogMessage("%d-%s", 5, "x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc\n5-x\n");
}

// One errno value in two roles: by number for MapErrnoToError, and by name for StatusErrnoNumber,
// because the numbers inside statuses are not those of the host. On Linux EAGAIN is 11, while its
// status number is 35.
struct ErrnoCase {
    // Labels a failed check and is also the lookup key for StatusErrnoNumber, so the spelling
    // matters.
    const char* name;
    int err;
    // Not unique: ENFILE and EMFILE share 710, and EBUSY and ETXTBSY share 510, so the original
    // errno cannot be recovered from a code.
    int32_t code;
};

// Every error of the table that this system has, by name.
const ErrnoCase kErrnoCases[] = {
    {"EPERM", EPERM, 521}, {"ENOENT", ENOENT, 701}, {"ESRCH", ESRCH, 500}, {"EINTR", EINTR, 501},
    {"EIO", EIO, 502}, {"ENXIO", ENXIO, 503}, {"E2BIG", E2BIG, 504}, {"ENOEXEC", ENOEXEC, 505},
    {"EBADF", EBADF, 707}, {"ECHILD", ECHILD, 506}, {"EDEADLK", EDEADLK, 507}, {"ENOMEM", ENOMEM, 100},
    {"EACCES", EACCES, 702}, {"EFAULT", EFAULT, 508}, {"ENOTBLK", ENOTBLK, 509}, {"EBUSY", EBUSY, 510},
    {"EEXIST", EEXIST, 706}, {"EXDEV", EXDEV, 511}, {"ENODEV", ENODEV, 512}, {"ENOTDIR", ENOTDIR, 708},
    {"EISDIR", EISDIR, 709}, {"EINVAL", EINVAL, 101}, {"ENFILE", ENFILE, 710}, {"EMFILE", EMFILE, 710},
    {"ENOTTY", ENOTTY, 513}, {"ETXTBSY", ETXTBSY, 510}, {"EFBIG", EFBIG, 711}, {"ENOSPC", ENOSPC, 514},
    {"ESPIPE", ESPIPE, 300}, {"EROFS", EROFS, 515}, {"EMLINK", EMLINK, 516}, {"EPIPE", EPIPE, 517},
    {"EDOM", EDOM, 600}, {"ERANGE", ERANGE, 601}, {"EAGAIN", EAGAIN, 518}, {"EWOULDBLOCK", EWOULDBLOCK, 518},
    {"EINPROGRESS", EINPROGRESS, 519}, {"EALREADY", EALREADY, 520}, {"ENOTSOCK", ENOTSOCK, 802},
    {"EDESTADDRREQ", EDESTADDRREQ, 803}, {"EMSGSIZE", EMSGSIZE, 804}, {"EPROTOTYPE", EPROTOTYPE, 805},
    {"ENOPROTOOPT", ENOPROTOOPT, 806}, {"EPROTONOSUPPORT", EPROTONOSUPPORT, 807},
    {"ESOCKTNOSUPPORT", ESOCKTNOSUPPORT, 808}, {"ENOTSUP", ENOTSUP, 809}, {"EPFNOSUPPORT", EPFNOSUPPORT, 810},
    {"EAFNOSUPPORT", EAFNOSUPPORT, 811}, {"EADDRINUSE", EADDRINUSE, 812}, {"EADDRNOTAVAIL", EADDRNOTAVAIL, 813},
    {"ENETDOWN", ENETDOWN, 814}, {"ENETUNREACH", ENETUNREACH, 815}, {"ENETRESET", ENETRESET, 816},
    {"ECONNABORTED", ECONNABORTED, 817}, {"ECONNRESET", ECONNRESET, 818}, {"ENOBUFS", ENOBUFS, 819},
    {"EISCONN", EISCONN, 820}, {"ENOTCONN", ENOTCONN, 821}, {"ESHUTDOWN", ESHUTDOWN, 822},
    {"ETOOMANYREFS", ETOOMANYREFS, 823}, {"ETIMEDOUT", ETIMEDOUT, 824}, {"ECONNREFUSED", ECONNREFUSED, 825},
    {"ELOOP", ELOOP, 703}, {"ENAMETOOLONG", ENAMETOOLONG, 704}, {"EHOSTDOWN", EHOSTDOWN, 826},
    {"EHOSTUNREACH", EHOSTUNREACH, 827}, {"ENOTEMPTY", ENOTEMPTY, 705}, {"EUSERS", EUSERS, 1001},
    {"EDQUOT", EDQUOT, 1002}, {"ESTALE", ESTALE, 1003}, {"EREMOTE", EREMOTE, 1004}, {"ENOLCK", ENOLCK, 1010},
    {"ENOSYS", ENOSYS, 1011}, {"EOVERFLOW", EOVERFLOW, 1017}, {"ECANCELED", ECANCELED, 400},
    {"EIDRM", EIDRM, 1023}, {"ENOMSG", ENOMSG, 1024}, {"EILSEQ", EILSEQ, 1025}, {"EBADMSG", EBADMSG, 1027},
    {"EMULTIHOP", EMULTIHOP, 1028}, {"ENODATA", ENODATA, 1029}, {"ENOLINK", ENOLINK, 1030},
    {"ENOSR", ENOSR, 1031}, {"ENOSTR", ENOSTR, 1032}, {"EPROTO", EPROTO, 1033}, {"ETIME", ETIME, 1034},
    {"EOPNOTSUPP", EOPNOTSUPP, 809},
    // No code of their own: 0, errors this system has that the table lacks,
    // and numbers that are no error at all.
    {"0", 0, 2000}, {"ECHRNG", ECHRNG, 2000}, {"EKEYEXPIRED", EKEYEXPIRED, 2000}, {"-1", -1, 2000},
    {"4096", 4096, 2000},
};

// An errno without a code gives 2000, and that includes 0: passing errno when nothing failed does
// not yield the success code 0. The rows for -1 and 4096 require that numbers outside the table
// are handled as well.
TEST(MapErrnoToError, EveryErrorByName)
{
    for (const auto& c : kErrnoCases)
        EXPECT_EQ(MapErrnoToError(c.err), c.code) << c.name;
}

TEST(MapErrnoToError, StatusNumbersAreKeptByName)
{
    struct Case {
        const char* name;
        // 0 means that the name has no status number.
        int statusNumber;
    };
    // EPROCLIM and ENOPOLICY appear only as strings, which is enough because the lookup needs no
    // macro of that name. ENOTSUP and EOPNOTSUPP have separate numbers, 45 and 102, though both
    // end up as code 809. EWOULDBLOCK gives 0 even though its twin EAGAIN has 35.
    const Case cases[] = {{"EPERM", 1}, {"EDEADLK", 11}, {"EAGAIN", 35}, {"ENOTSUP", 45}, {"ECONNREFUSED", 61},
                          {"EPROCLIM", 67}, {"EOVERFLOW", 84}, {"ECANCELED", 89}, {"EOPNOTSUPP", 102},
                          {"ENOPOLICY", 103}, {"EWOULDBLOCK", 0}, {"ECHRNG", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(StatusErrnoNumber(c.name), c.statusNumber) << c.name;
    // A null name is a permitted argument and counts as unknown.
    EXPECT_EQ(StatusErrnoNumber(nullptr), 0);
}

// A pair used in both directions. In the MapErrorToOSStatus test the input code sits in status and
// the expected status in code, so the field names are swapped there.
struct StatusCase {
    int32_t status;
    int32_t code;
};

// Every listed status with its kernel code.
const StatusCase kListedStatuses[] = {
    {0, 0},
    {32750, 700}, {32751, 714}, {32752, 800}, {32753, 2000}, {32754, 5000}, {32755, 6000}, {32756, 7000},
    {-108, 100}, {-41, 100}, {-50, 101}, {-5019, 101}, {-40, 300}, {-1309, 300}, {-1412, 300}, {-39, 301},
    {-5009, 301}, {-128, 400}, {-9839, 400}, {-36, 502}, {-47, 510}, {-432, 510}, {-1311, 510}, {-5010, 510},
    {-1303, 511}, {-5036, 511}, {-33, 514}, {-34, 514}, {-5008, 514}, {-5031, 515}, {-5032, 515},
    {-35, 701}, {-43, 701}, {-120, 701}, {-5018, 701}, {-5029, 701}, {-5034, 701},
    {-44, 702}, {-45, 702}, {-46, 702}, {-54, 702}, {-61, 702}, {-5000, 702}, {-5013, 702},
    {-1410, 704}, {-5007, 705}, {-48, 706}, {-1301, 706}, {-5017, 706}, {-5035, 706},
    {-51, 707}, {-435, 707}, {-1300, 707}, {-1401, 707}, {-1404, 707}, {-5039, 707}, {-1407, 708},
    {-1302, 709}, {-42, 710}, {-121, 710}, {-5026, 710}, {-1310, 711}, {-37, 712}, {-433, 712}, {-1411, 712},
    {-38, 713}, {-1425, 1002}, {-5001, 1013}, {-5002, 1013}, {-5006, 1013}, {-5023, 1013}, {-5040, 1013},
    {-5041, 1013}, {-5042, 1013}, {-5046, 1013}, {-53, 1015},
    {-25291, 4000}, {-25299, 4001}, {-25300, 4002}, {-25308, 4003},
    {-67072, 7000}, {-67040, 7000}, {-67006, 7000},
    {-9843, -32684}, {-9815, -32692}, {-9814, -32694}, {-9828, -32694}, {-9812, -32702}, {-9813, -32702},
    {-9807, -32705}, {-9827, -32706}, {-9831, -32707}, {-9808, -32710}, {-9825, -32710}, {-9826, -32710},
    {-9829, -32710}, {-9849, -32683}, {-9840, -32683}, {-9800, -32683},
    // A POSIX error passed as a status, by the status errno numbering.
    {100001, 521}, {100002, 701}, {100004, 501}, {100024, 710}, {100035, 518}, {100045, 809}, {100067, 1000},
    {100089, 400}, {100102, 809}, {100103, 1035},
};

TEST(MapOSStatusToError, ListedStatuses)
{
    for (const auto& c : kListedStatuses)
        EXPECT_EQ(MapOSStatusToError(c.status), c.code) << c.status;
}

TEST(MapOSStatusToError, EveryStatusErrnoNumberAsStatus)
{
    // Reuses the expected codes of the errno test: a status of 100000 plus the status number must
    // give the same code as the host errno of that name. ECONNREFUSED has number 61, so 100061
    // must give 825.
    for (const auto& c : kErrnoCases) {
        // Names without a number are skipped. They would otherwise all test 100000 itself, which
        // is an unlisted status and gives -96608.
        if (const int statusNumber = StatusErrnoNumber(c.name)) {
            EXPECT_EQ(MapOSStatusToError(100000 + statusNumber), c.code) << c.name;
        }
    }
}

// An unlisted status becomes its low 16 bits minus 131072. For -9999 the low bits are 55537, and
// 55537 - 131072 = -75535. The results lie between -131072 and -65537, apart from the listed
// codes, and statuses wider than 16 bits lose their upper half: -65536 and INT32_MIN both give
// -131072.
TEST(MapOSStatusToError, UnlistedStatusesKeepTheirLowBits)
{
    // Many rows sit right beside a listed status or range, such as -67073 and -67005 around -67072
    // to -67006, or 100104 after 100103, to catch a range that is off by one.
    const StatusCase cases[] = {
        {-9999, -75535}, {-65536, -131072}, {-9841, -9841 + 65536 - 131072}, {-9842, -9842 + 65536 - 131072},
        {-9850, -9850 + 65536 - 131072}, {-9799, -9799 + 65536 - 131072}, {-67073, (-67073 & 0xFFFF) - 131072},
        {-67005, (-67005 & 0xFFFF) - 131072}, {100000, (100000 & 0xFFFF) - 131072},
        {100104, (100104 & 0xFFFF) - 131072}, {32757, 32757 - 131072}, {1, 1 - 131072}, {-32768, -98304},
        {INT32_MIN, -131072}, {INT32_MAX, 65535 - 131072},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapOSStatusToError(c.status), c.code) << c.status;
}

// Codes from -32766 to -32500 leave unchanged, with -32767 and -32499 as the first ones outside.
// Codes from -131072 to -65537 give back their low 16 bits as a signed number: -75535 + 131072 =
// 55537, which is -9999. The exception is -131072, whose low bits are 0: it gives -32768, since 0
// would read as success. Codes without a status of their own give -50.
TEST(MapErrorToOSStatus, ListedCodes)
{
    const StatusCase cases[] = {
        {0, 0}, {-32516, -32516}, {-32766, -32766}, {-32500, -32500}, {-32683, -32683}, {-32000, -50},
        {-32001, -50}, {-32002, -50}, {-32003, -50}, {-32767, -50}, {-32499, -50}, {-75535, -9999},
        {-131072, -32768}, {-65537, -1}, {-98304, -32768}, {-98305, 32767}, {-131073, -50}, {-65536, -50},
        {100, -108}, {101, -50}, {200, -618}, {201, -619}, {300, -40}, {301, -39}, {400, -128}, {500, -600},
        {501, 100004}, {505, 100008}, {506, 100010}, {507, 100011}, {508, 100014}, {510, 100016},
        {511, 100018}, {512, 100019}, {513, 100025}, {514, 100028}, {515, 100030}, {516, 100031},
        {517, -3231}, {518, 100035}, {520, 100037}, {521, 100001}, {600, 100033}, {601, 100034}, {602, -210},
        {700, 32750}, {701, -43}, {702, -54}, {703, 100062}, {704, -1410}, {705, 100066}, {706, -48},
        {707, 100009}, {708, -1407}, {709, -1302}, {710, -42}, {711, 100027}, {712, -37}, {713, -38},
        {714, 32751}, {715, -208}, {716, -50}, {717, -50}, {718, -50}, {800, 32752}, {801, -3213},
        {802, -3237}, {809, -3244}, {810, 100046}, {811, 100047}, {812, -3247}, {825, -3260}, {826, -3263},
        {827, -3264}, {828, -50}, {833, -50}, {1000, 100067}, {1017, 100084}, {1018, -2804}, {1019, 100085},
        {1022, 100088}, {1023, 100090}, {1034, 100101}, {1035, 100103}, {1036, -50}, {2000, 32753},
        {4000, -25291}, {4001, -25299}, {4002, -25300}, {4003, -25308}, {5000, 32754}, {6000, 32755},
        {6001, -50}, {6002, -50}, {6003, -50}, {7000, 32756}, {102, -50}, {999999, -50},
    };
    // Here c.status is the code passed in and c.code the status expected back.
    for (const auto& c : cases)
        EXPECT_EQ(MapErrorToOSStatus(c.status), c.code) << c.status;
}

TEST(MapOSStatusToError, RoundTrips)
{
    // A listed status gives a code whose own status gives that code again,
    // except for the kernel's own codes, which leave as themselves and have
    // no way back in, and the socket codes, which leave as transport statuses
    // (809 as -3244) that are not taken back either.
    for (const auto& c : kListedStatuses) {
        // Skips the kernel's own codes, the range that MapErrorToOSStatus passes through
        // unchanged.
        if (c.code >= -32766 && c.code <= -32500)
            continue;
        // The low bits of -3244 are 62292, so the code expected for 809 is 62292 - 131072 =
        // -68780.
        const int32_t expected = c.code == 809 ? (-3244 & 0xFFFF) - 131072 : c.code;
        // The trip starts from the code, not from the status, because several statuses share a
        // code: -41 gives 100, but 100 leaves as -108.
        EXPECT_EQ(MapOSStatusToError(MapErrorToOSStatus(c.code)), expected) << c.status;
    }
    // Every 16-bit status without a kernel equivalent comes back unchanged.
    int unlisted = 0;
    // The counter is wider than 16 bits on purpose. An int16_t could not exceed 32767, so the loop
    // would not end.
    for (int32_t status = -32768; status <= 32767; ++status) {
        const int32_t code = MapOSStatusToError(status);
        // Selects the codes made from low bits. Status 0 is listed and gives 0, so the special
        // code -131072 does not come up in this loop.
        if (code >= -131072 && code <= -65537) {
            ++unlisted;
            // ASSERT stops at the first mismatch; EXPECT could print tens of thousands of
            // failures.
            ASSERT_EQ(MapErrorToOSStatus(code), status);
        }
    }
    // Keeps the loop from passing without having checked anything. Of the 65536 statuses, at most
    // 535 may be listed.
    EXPECT_GT(unlisted, 65000);
}

TEST(CCoreFoundationError, ErrorCodeByDomain)
{
    using cf::ErrorDomain;
    struct Case {
        ErrorDomain domain;
        // 64 bits wide, so that a value such as 1 << 40 can be passed in without being cut.
        int64_t code;
        int32_t expected;
    };
    // Zero is treated differently by domain: 2000 for POSIX, 0 for OSStatus, 800 for CFNetwork,
    // 5000 for Mach. For Cocoa an exact number wins over its range: 260 gives 701, while 0 and
    // 1023, the ends of that range, give 700. The other Cocoa pairs, such as 1024 and 2047, mark
    // the first and last number of a range.
    const Case cases[] = {
        {ErrorDomain::POSIX, ENOENT, 701}, {ErrorDomain::POSIX, ECONNREFUSED, 825}, {ErrorDomain::POSIX, 0, 2000},
        {ErrorDomain::POSIX, int64_t(1) << 40, 2000},
        {ErrorDomain::OSStatus, -43, 701}, {ErrorDomain::OSStatus, -9999, -75535}, {ErrorDomain::OSStatus, 0, 0},
        {ErrorDomain::CFNetwork, 1, 801}, {ErrorDomain::CFNetwork, 2, 801}, {ErrorDomain::CFNetwork, 305, 801},
        {ErrorDomain::CFNetwork, 100, 829}, {ErrorDomain::CFNetwork, 101, 829}, {ErrorDomain::CFNetwork, 110, 829},
        {ErrorDomain::CFNetwork, 113, 829}, {ErrorDomain::CFNetwork, 120, 829}, {ErrorDomain::CFNetwork, 124, 829},
        {ErrorDomain::CFNetwork, 114, 800}, {ErrorDomain::CFNetwork, 125, 800}, {ErrorDomain::CFNetwork, 200, 828},
        {ErrorDomain::CFNetwork, 300, -32721}, {ErrorDomain::CFNetwork, 301, -32721},
        {ErrorDomain::CFNetwork, 303, -32721}, {ErrorDomain::CFNetwork, 304, -32721},
        {ErrorDomain::CFNetwork, 306, -32721}, {ErrorDomain::CFNetwork, 307, -32721},
        {ErrorDomain::CFNetwork, 302, 818}, {ErrorDomain::CFNetwork, -72001, 830},
        {ErrorDomain::CFNetwork, -72002, 806}, {ErrorDomain::CFNetwork, -72003, 812},
        {ErrorDomain::CFNetwork, -72004, 831}, {ErrorDomain::CFNetwork, -72005, 832},
        {ErrorDomain::CFNetwork, -72006, 809}, {ErrorDomain::CFNetwork, -72007, 824},
        {ErrorDomain::CFNetwork, -73000, 833}, {ErrorDomain::CFNetwork, 0, 800},
        {ErrorDomain::CFNetwork, -72008, 800},
        {ErrorDomain::Mach, 12345, 5000}, {ErrorDomain::Mach, 0, 5000},
        {ErrorDomain::Cocoa, 4, 701}, {ErrorDomain::Cocoa, 260, 701}, {ErrorDomain::Cocoa, 255, 702},
        {ErrorDomain::Cocoa, 257, 702}, {ErrorDomain::Cocoa, 513, 702}, {ErrorDomain::Cocoa, 256, 717},
        {ErrorDomain::Cocoa, 262, 717}, {ErrorDomain::Cocoa, 263, 717}, {ErrorDomain::Cocoa, 258, 712},
        {ErrorDomain::Cocoa, 514, 712}, {ErrorDomain::Cocoa, 259, 715}, {ErrorDomain::Cocoa, 261, 718},
        {ErrorDomain::Cocoa, 264, 718}, {ErrorDomain::Cocoa, 517, 718}, {ErrorDomain::Cocoa, 512, 716},
        {ErrorDomain::Cocoa, 518, 716}, {ErrorDomain::Cocoa, 640, 716}, {ErrorDomain::Cocoa, 3072, 400},
        {ErrorDomain::Cocoa, 0, 700}, {ErrorDomain::Cocoa, 1023, 700}, {ErrorDomain::Cocoa, 1024, 6002},
        {ErrorDomain::Cocoa, 2047, 6002}, {ErrorDomain::Cocoa, 2048, 6003}, {ErrorDomain::Cocoa, 2559, 6003},
        {ErrorDomain::Cocoa, 2560, 6000}, {ErrorDomain::Cocoa, 3583, 6000}, {ErrorDomain::Cocoa, 3584, 1019},
        {ErrorDomain::Cocoa, 3839, 1019}, {ErrorDomain::Cocoa, 3840, 6000}, {ErrorDomain::Cocoa, 5000, 6000},
        {ErrorDomain::Cocoa, -1, 6000}, // taken as unsigned: far above every range
        {ErrorDomain::Other, 1, -32000},
    };
    for (const auto& c : cases) {
        const CCoreFoundationError error(cf::MakeError(c.domain, c.code));
        // The domain is cast because a scoped enum has no stream output of its own.
        EXPECT_EQ(error.GetErrorCode(), c.expected) << int(c.domain) << " " << c.code;
    }
    // A holder without an error object reports 0, the same as OSStatus 0.
    EXPECT_EQ(CCoreFoundationError().GetErrorCode(), 0);
}

TEST(CCoreFoundationError, DescriptionAsShortString)
{
    struct Case {
        std::string description;
        std::string expected;
    };
    // Lengths count after conversion: the two UTF-8 bytes of the u with umlaut become 9F and the
    // three of the euro sign become DB. Text of 300 characters is cut to 255, the most a one-byte
    // length can express. Text that cannot be converted gives an empty string, not a partial one.
    const Case cases[] = {
        {"Datei nicht gefunden", "Datei nicht gefunden"},
        {"Zugriff verweigert: M\xC3\xBCller \xE2\x82\xAC", "Zugriff verweigert: M\x9Fller \xDB"},
        {std::string(300, 'x'), std::string(255, 'x')},
        {"\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0", ""}, // Cyrillic has no Mac OS Roman form
        {"\xC3", ""},                                              // not UTF-8
    };
    for (const auto& c : cases) {
        const CCoreFoundationError error(cf::MakeError(cf::ErrorDomain::POSIX, 2, c.description));
        EXPECT_EQ(CPascalStr_AC::ToStdString(error.GetDescription()), c.expected);
    }
    EXPECT_TRUE(CCoreFoundationError().GetDescription().IsEmpty());
    EXPECT_FALSE(CCoreFoundationError());
}

TEST(CCoreFoundationError, HolderSharesTheErrorObject)
{
    // This variable is the first owner, so the counts below are one plus the number of live
    // holders. Copying a holder adds a reference and does not clone the error object.
    auto ref = cf::MakeError(cf::ErrorDomain::Mach, 1);
    {
        const CCoreFoundationError holder(ref);
        EXPECT_EQ(ref.use_count(), 2);
        const CCoreFoundationError copy(holder);
        EXPECT_EQ(ref.use_count(), 3);
    }
    // The inner block has ended, so both holders must have given up their references.
    EXPECT_EQ(ref.use_count(), 1);
}

// The first check runs before this test has installed anything, so it depends on the installation
// done earlier. The death check runs in a child process, which lets the abort happen without
// ending the test program.
TEST(TerminateHandler, InstalledBeforeMainAndForwards)
{
    EXPECT_EQ(std::get_terminate(), &TerminateHandler);
    // The repeat matters because a handler that recorded itself as its predecessor would forward
    // to itself.
    InstallTerminateHandler(); // a second call changes nothing
    EXPECT_EQ(std::get_terminate(), &TerminateHandler);
    // The handler it replaced was the default one, which aborts.
    EXPECT_DEATH(std::terminate(), "");
}

} // namespace

TEST(CException_AC, ThrowMacroRecordsItsSourceSite)
{
    int line = 0;
    try {
        // The throwing macro must stay on the very next line, or the expected number is wrong.
        line = __LINE__ + 1;
        THROW_AC_ERROR(602);
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 602);
    }
    // Read after the handler has finished: the record is kept outside the exception object.
    const ACFailureSite site = LastACFailureSite();
    // ASSERT is needed here, since building a std::string from a null pointer on the next line
    // would be undefined.
    ASSERT_NE(site.file, nullptr);
    // Searches for the file name only, because the directory part of the recorded path depends on
    // how the compiler was called.
    EXPECT_NE(std::string(site.file).find("CException_AC_test.cpp"), std::string::npos);
    EXPECT_EQ(site.line, line);
    EXPECT_EQ(site.code, 602);
}

}  // namespace CException_AC_test
