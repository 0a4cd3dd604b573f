// Clock helpers of the sandbox.
#include "Tempo.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace reinf::sandbox {

namespace {
// Brasília has no summer time, so one fixed offset of minus three hours serves every date.
constexpr int64_t kOffsetBrasiliaMs = -3LL * 3600 * 1000;

std::tm partes(int64_t ms)
{
    // Shifting the instant by the offset before gmtime_r makes the UTC fields read as Brasília
    // wall time; for example, 02:10 UTC on the 16th becomes 23:10 on the 15th.
    const std::time_t t = static_cast<std::time_t>((ms + kOffsetBrasiliaMs) / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}
} // namespace

int64_t agoraMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string dataHoraBrasilia(int64_t ms)
{
    const std::tm tm = partes(ms);
    char buf[96];
    // The milliseconds come from the unshifted value, which gives the same result because the
    // offset is a whole number of seconds; 1234 ms past a second prints ".234".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d-03:00", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

std::string carimbo14(int64_t ms)
{
    const std::tm tm = partes(ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string anoMes(int64_t ms) { return carimbo14(ms).substr(0, 6); }

} // namespace reinf::sandbox
