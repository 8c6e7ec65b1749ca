// The local clock against the C library's own local time.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "cf/Calendar.h"

namespace {

// The local clock of one second, read right after the time zone is set
// anew: no local time of the zone before may stand in for it.
TEST(LocalClock, FollowsATimeZoneSetAnewWithinTheSameSecond)
{
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> savedZone = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York", "UTC", "Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The precise clock the local clock reads (time() may lag it by a
            // tick).
            timeval now{};
            ::gettimeofday(&now, nullptr);
            const std::time_t before = now.tv_sec;
            const cf::LocalClock clock = cf::CurrentLocalClock();
            ::gettimeofday(&now, nullptr);
            if (now.tv_sec != before)
                continue; // a second boundary passed: read again
            std::tm expected{};
            localtime_r(&before, &expected);
            EXPECT_EQ(clock.date.year, expected.tm_year + 1900);
            EXPECT_EQ(clock.date.month, expected.tm_mon + 1);
            EXPECT_EQ(clock.date.day, expected.tm_mday);
            EXPECT_EQ(clock.hour, expected.tm_hour);
            EXPECT_EQ(clock.minute, expected.tm_min);
            EXPECT_EQ(int(clock.second), expected.tm_sec);
            break;
        }
    }
    if (savedZone)
        ::setenv("TZ", savedZone->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
